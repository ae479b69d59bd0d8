/*
 * Edits the mail settings of a task and can try them out with a test mail before they are
 * accepted. Setup spreads a TMailData over the controls and private fields, Data and Mode gather
 * them again, and Execute puts the view in between and hands results back after OK. Passwords, the
 * zip key and the certificate fingerprint live in fields beside the controls. Sender, reply
 * address and recipient input share one address history, which Init loads and the destructor
 * saves. The test mail borrows the caller's mailer, and its outcome appears in a second small
 * dialog that can show or delete the SMTP log.
 */
#include "backup/editor/MailDialog.h"

#include "backup/editor/BackupDialogViews.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/FtpUtils.h"
#include "engine/Mailer.h"
#include "ui/CertificateDialog.h"
#include "ui/EditHistList.h"
#include "ui/InputDialogs.h"
#include "ui/TextViewer.h"
#include "ui/WindowMemory.h"

#include <algorithm>
#include <exception>

namespace vl {

namespace {

const QString kProductName = QStringLiteral("Velkor");
const QString kAddressSection = QStringLiteral("MailTo");
const QString kAddressIdent = QStringLiteral("Address");

// The state travels as a plain number in the row's object; RecipientState turns it back.
int RecipientObject(TRecipientState AState)
{
    return int(AState);
}

} // namespace

// ---- TMailDialog ----

TMailDialog::TMailDialog()
{
    Form.SetCaption(Tr("E-Mail configuration"));
    rgSend.SetCaption(Tr("Send mail after action"));
    rgSend.SetItems({Tr("Never"), Tr("Only on errors"), Tr("As specified in list of recipients")});
    gbServer.SetCaption(Tr("SMTP server"));
    laServer.SetCaption(Tr("Server:"));
    laSecure.SetCaption(Tr("Security:"));
    laPort.SetCaption(Tr("Port:"));
    laUser.SetCaption(Tr("User name:"));
    laPwd.SetCaption(Tr("Password:"));
    gbMessage.SetCaption(Tr("Message"));
    laSender.SetCaption(Tr("Sender:"));
    laReplyTo.SetCaption(Tr("Reply to:"));
    laSubject.SetCaption(Tr("Subject:"));
    gbRecipients.SetCaption(Tr("Recipients"));
    gbAttachments.SetCaption(Tr("Further attachments"));
    cbServer.SetHint(Tr("SMTP server"));
    cbUser.SetHint(Tr("User name"));
    edPwd.SetHint(Tr("Password"));
    btnPwd.SetCaption(Tr("Password ..."));
    cbSender.SetHint(Tr("Sender (address or display name)"));
    cbReplyTo.SetHint(Tr("Reply address"));
    lbRecipients.SetHint(Tr("Recipients: checked - always, grayed - only on errors, unchecked - off"));
    btnAddRcpt.SetCaption(Tr("Add"));
    btnEditRcpt.SetCaption(Tr("Edit"));
    btnRemRcpt.SetCaption(Tr("Remove"));
    cbSecure.SetHint(Tr("Secure connection"));
    cbSecure.SetItems({Tr("None"), Tr("If available (explicit)"), Tr("Require (explicit)"), Tr("Always (implicit)")});
    edPort.SetHint(Tr("Port"));
    edPort.SetPrefix(false);
    edPort.SetMinValue(1);
    edPort.SetMaxValue(65535);
    edPort.SetRangeCheck(false);
    rgAttachLog.SetCaption(Tr("Attach log file"));
    rgAttachLog.SetItems({Tr("Always"), Tr("Only on errors"), Tr("Never")});
    gbZip.SetCaption(Tr("Pack as zip file"));
    cbZip.SetItems({Tr("No"), Tr("Plain text"), Tr("Encrypted")});
    cbSubject.SetHint(Tr("Subject (empty: the default subject)"));
    btnPh.SetHint(Tr("Insert placeholder"));
    lbAttachments.SetHint(Tr("Further files sent with every mail"));
    lbAttachments.SetMultiSelect(true);
    btnAddAtt.SetCaption(Tr("Add"));
    btnEditAtt.SetCaption(Tr("Edit"));
    btnRemAtt.SetCaption(Tr("Remove"));
    btnTest.SetCaption(Tr("Test"));
    btnTest.SetHint(Tr("Send a test mail to all recipients"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));

    // Sender and reply address are missing here because they have no history of their own: both
    // are filled from FAddresses, which has its own limit.
    for (THistoryCombo *combo : {&cbServer, &cbUser, &cbSubject})
        combo->SetMaxItems(kMailComboHistory);

    cbSecure.OnChange = [this](TControlState &) { SecureChange(); };
    rgAttachLog.OnClick = [this](TControlState &) { AttachLogClick(); };
    cbZip.OnChange = [this](TControlState &) { ZipChange(); };
    btnPwd.OnClick = [this](TControlState &) { PwdClick(); };
    btnAddRcpt.OnClick = [this](TControlState &) { AddRcptClick(); };
    btnEditRcpt.OnClick = [this](TControlState &) { EditRcptClick(); };
    lbRecipients.OnDblClick = [this](TControlState &) { EditRcptClick(); };
    btnRemRcpt.OnClick = [this](TControlState &) { RemRcptClick(); };
    btnAddAtt.OnClick = [this](TControlState &) { AddAttClick(); };
    btnEditAtt.OnClick = [this](TControlState &) { EditAttClick(); };
    lbAttachments.OnDblClick = [this](TControlState &) { EditAttClick(); };
    btnRemAtt.OnClick = [this](TControlState &) { RemAttClick(); };
    btnPh.OnClick = [this](TControlState &) { PhClick(); };
    // FMailer is set while Execute shows the dialog; in a dialog prepared by Setup alone the
    // button does nothing.
    btnTest.OnClick = [this](TControlState &) {
        if (FMailer)
            SendTestMail(*FMailer);
    };
    OKBtn.OnClick = [this](TControlState &) { OkClick(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

// Saves the address history after a cancel as well as after OK, since ModalResult is not asked. An
// empty FIniName means that Init never loaded a history, and writing then could replace the stored
// one with nothing.
TMailDialog::~TMailDialog()
{
    if (FIniName.isEmpty())
        return;
    // A destructor cannot pass the failure on; the history is only lost.
    try {
        WriteHistoryToIniFileEx(FIniName, kAddressSection, kAddressIdent, true, FAddresses, kMailAddressHistory,
                                false);
    } catch (const Exception &e) {
        WriteServiceLog(e.Message());
    }
}

// The first call with a file name wins and later ones are ignored, so entries collected since are
// not read over. It belongs before Setup, which fills the address lists from FAddresses.
void TMailDialog::Init(const QString &AIniName)
{
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    cbServer.LoadFromIni(FIniName, QStringLiteral("SmtpServer"));
    cbUser.LoadFromIni(FIniName, QStringLiteral("MailUser"));
    cbSubject.LoadFromIni(FIniName, QStringLiteral("Subjects"));
    FAddresses.Clear();
    ReadHistoryFromIniFileEx(FIniName, kAddressSection, kAddressIdent, FAddresses, kMailAddressHistory, false);
}

namespace {

// The server a certificate was accepted for.
QString ServerText(const QString &AHost, int APort)
{
    // Trimming makes the stored and the typed host comparable: " host " with port 465 gives
    // "host:465". Upper and lower case still count as different.
    return AHost.trimmed() + QLatin1Char(':') + QString::number(APort);
}

} // namespace

// Fills every control from the stored settings. The order matters in places: lists come before
// texts, and a value that a change handler may overwrite comes after the control that triggers it.
void TMailDialog::Setup(const QString &ATask, const TMailData &AMailData, TMailMode AMode)
{
    laTask.SetCaption(ATask);
    // The part before the first colon, or the whole text without one: "Backup: Docs" gives
    // "Backup". PhClick passes it on when a placeholder is chosen.
    FAction = ATask.section(QLatin1Char(':'), 0, 0);
    rgSend.SetItemIndex(AMode == TMailMode::mmAlways  ? kSendAlways
                        : AMode == TMailMode::mmError ? kSendOnError
                                                      : kSendNever);
    cbServer.UpdateList();
    cbServer.SetText(AMailData.SMTP);
    cbUser.UpdateList();
    cbUser.SetText(AMailData.Username);
    // The real password stays in this field; the edit control gets dots from ShowPassword.
    FPassword = AMailData.Password;
    ShowPassword();
    cbSender.SetItems(FAddresses.Texts());
    cbSender.SetText(AMailData.Sender);
    cbReplyTo.SetItems(FAddresses.Texts());
    cbReplyTo.SetText(AMailData.ReplyTo);

    lbRecipients.Clear();
    // A leading "#" means only on errors and "*" means off. "one, #two,, *three" gives three rows:
    // one on, two on error, three off; Data joins them again as "one,#two,*three".
    for (QString piece : AMailData.Recipients.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        piece = piece.trimmed();
        TRecipientState state = TRecipientState::rsOn;
        if (piece.startsWith(QLatin1Char('#')))
            state = TRecipientState::rsOnError;
        else if (piece.startsWith(QLatin1Char('*')))
            state = TRecipientState::rsOff;
        // The second trim accepts a blank after the mark, so "# two" is read as "two". A mark with
        // nothing behind it leaves an empty piece, which is skipped.
        if (state != TRecipientState::rsOn)
            piece = piece.mid(1).trimmed();
        if (!piece.isEmpty())
            lbRecipients.Add(piece, RecipientObject(state));
    }
    lbRecipients.SetItemIndex(lbRecipients.Count() > 0 ? 0 : -1);

    cbSecure.SetItemIndex(int(AMailData.SecureMode));
    // SecureChange compares with this value, so choosing the stored mode again does not touch the
    // port.
    FLastSecure = cbSecure.ItemIndex();
    FFingerprint = AMailData.Fingerprint;
    // Remembers which server the fingerprint belongs to. Data compares this with the server typed
    // by then.
    FFingerprintServer = ServerText(AMailData.SMTP, AMailData.Port);
    // Set after the security mode, whose change handler writes 465 or 25 into this field; the
    // other order could lose a stored port such as 587.
    edPort.SetValue(AMailData.Port);
    rgAttachLog.SetItemIndex(AMailData.LogMode == TMailMode::mmAlways  ? kAttachAlways
                             : AMailData.LogMode == TMailMode::mmError ? kAttachOnError
                                                                       : kAttachNever);
    // Called directly so that the zip box is enabled or disabled correctly even when the stored
    // choice equals the one already shown.
    AttachLogClick();
    FZipPwd = AMailData.CryptKey;
    cbZip.SetItemIndex(int(AMailData.ZipMode));
    // With the stored choice noted here, ZipChange asks for a key on a switch to encryption and
    // not when encryption was already chosen.
    FLastZip = cbZip.ItemIndex();
    cbSubject.UpdateList();
    cbSubject.SetText(AMailData.Subject);
    lbAttachments.Clear();
    for (const QString &file : AMailData.Attachments)
        lbAttachments.Add(file);
}

// Collects the settings as they stand now, without checking them. CheckSettings runs before it on
// both OK and Test, so unusable input is stopped there.
TMailData TMailDialog::Data()
{
    TMailData data;
    data.SMTP = cbServer.Text().trimmed();
    // The control has its range check switched off, so the limits are applied here: 0 becomes 1
    // and 70000 becomes 65535.
    data.Port = int(std::clamp<int64_t>(edPort.Value(), 1, 65535));
    data.Username = cbUser.Text().trimmed();
    data.Password = FPassword;
    data.Sender = cbSender.Text().trimmed();
    data.ReplyTo = cbReplyTo.Text().trimmed();
    QStringList recipients;
    for (int i = 0; i < lbRecipients.Count(); ++i) {
        switch (RecipientState(i)) {
        case TRecipientState::rsOnError:
            recipients << QLatin1Char('#') + lbRecipients.Strings(i);
            break;
        case TRecipientState::rsOff:
            recipients << QLatin1Char('*') + lbRecipients.Strings(i);
            break;
        case TRecipientState::rsOn:
            recipients << lbRecipients.Strings(i);
            break;
        }
    }
    data.Recipients = recipients.join(QLatin1Char(','));
    // The index is cast straight to the enum, so the captions set in the constructor must keep the
    // order of the TSecTransfer values. No selection counts as no security. The zip box below
    // works the same way with TZipMode.
    data.SecureMode = cbSecure.ItemIndex() >= 0 ? TSecTransfer(cbSecure.ItemIndex()) : TSecTransfer::stNone;
    switch (rgAttachLog.ItemIndex()) {
    case kAttachAlways:
        data.LogMode = TMailMode::mmAlways;
        break;
    case kAttachOnError:
        data.LogMode = TMailMode::mmError;
        break;
    default:
        data.LogMode = TMailMode::mmNone;
    }
    data.ZipMode = cbZip.ItemIndex() >= 0 ? TZipMode(cbZip.ItemIndex()) : TZipMode::zmNo;
    // The key leaves the dialog for an encrypted zip alone. FZipPwd itself is kept, so switching
    // to plain text and back does not lose it.
    if (data.ZipMode == TZipMode::zmEncrypt)
        data.CryptKey = FZipPwd;
    data.Subject = cbSubject.Text();
    data.Attachments = lbAttachments.Texts();
    // An accepted certificate is valid for one host and port. If it was accepted for "host:25" and
    // the port is now 465, the settings leave without a fingerprint; typing 25 again brings it
    // back.
    if (ServerText(data.SMTP, data.Port) == FFingerprintServer)
        data.Fingerprint = FFingerprint;
    return data;
}

TMailMode TMailDialog::Mode() const
{
    switch (rgSend.ItemIndex()) {
    case kSendOnError:
        return TMailMode::mmError;
    case kSendAlways:
        return TMailMode::mmAlways;
    default:
        return TMailMode::mmNone;
    }
}

// Lends the mailer to the Test button for as long as the dialog is shown; the pointer is cleared
// right after, so it cannot outlive the caller's object. On cancel the caller's data and mode stay
// unchanged.
bool TMailDialog::Execute(TmMailer &AMailer, const QString &ATask, TMailData &AMailData, TMailMode &AMode)
{
    FMailer = &AMailer;
    Setup(ATask, AMailData, AMode);
    BackupDialogViews().ExecuteMail(*this);
    FMailer = nullptr;
    if (ModalResult() != mrOk)
        return false;
    AMailData = Data();
    AMode = Mode();
    // Enter confirms a typed text without the combo losing the focus,
    // which is where the histories take it otherwise.
    cbServer.AddItem(AMailData.SMTP);
    cbUser.AddItem(AMailData.Username);
    cbSubject.AddItem(AMailData.Subject);
    // These go into FAddresses in memory; the destructor writes them to the ini file.
    AddHistoryEntryEx(FAddresses, AMailData.Sender, kMailAddressHistory);
    AddHistoryEntryEx(FAddresses, AMailData.ReplyTo, kMailAddressHistory);
    return true;
}

void TMailDialog::Focus(TControlState &AControl)
{
    if (OnFocusControl)
        OnFocusControl(AControl);
}

// Stops at the first problem, reports it and moves the focus to the field concerned. OK and Test
// both depend on it, so a test mail needs the same complete settings as a saved task.
bool TMailDialog::CheckSettings()
{
    if (cbServer.Text().trimmed().isEmpty()) {
        ShowErrorBox(Tr("Please specify an SMTP server!"), 0);
        Focus(cbServer);
        return false;
    }
    if (cbUser.Text().trimmed().isEmpty()) {
        ShowErrorBox(Tr("Please specify a user name!"), 0);
        Focus(cbUser);
        return false;
    }
    // Rows that are switched off count as well. The input for a new recipient opens at once, but
    // the result is still false, so the user has to press OK or Test again after adding one.
    if (lbRecipients.Count() == 0) {
        ShowErrorBox(Tr("Please specify at least one recipient!"), 0);
        AddRcptClick();
        return false;
    }
    const QChar at = QLatin1Char('@');
    // The sender may be a mere display name, so one address in either of the two fields is enough.
    if (!cbSender.Text().contains(at) && !cbReplyTo.Text().contains(at)) {
        ShowErrorBox(Tr("Please specify a valid reply address!"), 0);
        Focus(cbReplyTo);
        return false;
    }
    // A text that does not read as a port would be stored as port 1.
    if (PortFromText(edPort.Text()) < 0) {
        ShowErrorBox(GuardedFormat(Tr("Invalid port number (%s)"), edPort.Text()), 0);
        Focus(edPort);
        return false;
    }
    return true;
}

void TMailDialog::OkClick()
{
    if (CheckSettings())
        CloseModal(mrOk);
}

// One dot for each character of FPassword. Nothing reads the control's text back, so whoever
// changes FPassword has to call this to keep the display in step.
void TMailDialog::ShowPassword()
{
    edPwd.SetText(QString(FPassword.size(), QChar(0x25CF)));
}

// Puts in the usual port of the new mode: 465 for implicit TLS, 25 for all others. A port typed by
// hand, say 587, is replaced on a real change of mode but survives when the same mode is picked
// again.
void TMailDialog::SecureChange()
{
    const int index = cbSecure.ItemIndex();
    if (index == FLastSecure)
        return;
    FLastSecure = index;
    edPort.SetValue(index == int(TSecTransfer::stImplicit) ? 465 : 25);
}

// The zip choice is merely disabled when no log is attached. It keeps its value, and Data still
// returns it.
void TMailDialog::AttachLogClick()
{
    cbZip.SetEnabled(rgAttachLog.ItemIndex() != kAttachNever);
}

// A switch to encryption asks for a new key. If the user cancels, an earlier key stays in use;
// with no earlier key the box returns to its last choice.
void TMailDialog::ZipChange()
{
    if (cbZip.ItemIndex() == int(TZipMode::zmEncrypt) && FLastZip != int(TZipMode::zmEncrypt)) {
        // Without a usable rectangle for the group, the password dialog opens at the default
        // position.
        const QRect group = ControlScreenRect(gbZip);
        const QPoint at = group.isEmpty() ? kDefaultPos : group.topRight();
        QByteArray pwd;
        if (EnterNewAnsiPasswordAt(at, Tr("File encryption"), pwd, true, false,
                                   VlSettings.OtherSettings.MinPwdLength))
            FZipPwd = pwd;
        else if (FZipPwd.isEmpty()) {
            // Encryption without a key would be stored as a plain zip.
            cbZip.SetItemIndex(FLastZip);
            return;
        }
    }
    FLastZip = cbZip.ItemIndex();
}

// The input works on a copy, so a cancelled dialog leaves the password as it was.
void TMailDialog::PwdClick()
{
    QString pwd = FPassword;
    if (SpecifyPasswordAt(BottomLeftOf(btnPwd, 0, 0), Form.Caption(), pwd)) {
        FPassword = pwd;
        ShowPassword();
    }
}

// A value that is neither on-error nor off reads as on, including a row without an object, whose
// number is 0 or not set.
TRecipientState TMailDialog::RecipientState(int AIndex) const
{
    const int value = lbRecipients.Objects(AIndex).toInt();
    return value == int(TRecipientState::rsOnError) ? TRecipientState::rsOnError
           : value == int(TRecipientState::rsOff)   ? TRecipientState::rsOff
                                                    : TRecipientState::rsOn;
}

// The state is changed in a copy of the whole list, which then replaces the rows. Focus and
// selection are noted first and put back afterwards, because replacing the rows may reset them.
void TMailDialog::SetRecipientState(int AIndex, TRecipientState AState)
{
    if (AIndex < 0 || AIndex >= lbRecipients.Count())
        return;
    TStringList rows = lbRecipients.ItemList();
    rows.SetObject(AIndex, RecipientObject(AState));
    const QList<int> selected = lbRecipients.SelectedRows();
    const int focus = lbRecipients.ItemIndex();
    lbRecipients.SetItems(rows);
    // The focused row comes first and the selected rows after it, so that setting the index cannot
    // undo the restored selection.
    lbRecipients.SetItemIndex(focus);
    for (int row : selected)
        lbRecipients.SetSelected(row, true);
}

// The way in for a user's click: it refuses where the list is disabled or hidden, or the row does
// not exist, and the result tells whether the state was set.
bool TMailDialog::UserSetRecipientState(int AIndex, TRecipientState AState)
{
    if (!lbRecipients.Enabled() || !lbRecipients.Visible() || AIndex < 0 || AIndex >= lbRecipients.Count())
        return false;
    SetRecipientState(AIndex, AState);
    return true;
}

// An address that is already listed is selected instead of added twice, and its state stays as it
// is. The comparison is exact, so another spelling in upper or lower case makes a new row.
void TMailDialog::AddRecipient(const QString &AAddress)
{
    const QString address = AAddress.trimmed();
    if (address.isEmpty())
        return;
    int index = lbRecipients.Texts().indexOf(address);
    if (index < 0)
        index = lbRecipients.Add(address, RecipientObject(TRecipientState::rsOn));
    lbRecipients.SetItemIndex(index);
}

void TMailDialog::AddRcptClick()
{
    QString address;
    if (InputTextEx(MousePos(), Tr("New mail recipient"), Tr("Address:"), false, QString(), &FAddresses, false,
                    address))
        AddRecipient(address);
}

// A blank input is treated like a cancel: the old address stays, and removing a recipient is left
// to RemRcptClick.
void TMailDialog::EditRcptClick()
{
    const int index = lbRecipients.ItemIndex();
    if (index < 0 || index >= lbRecipients.Count())
        return;
    QString address = lbRecipients.Strings(index);
    if (InputTextEx(MousePos(), Tr("Edit mail recipient"), Tr("Address:"), false, QString(), &FAddresses, false,
                    address) &&
        !address.trimmed().isEmpty())
        lbRecipients.SetString(index, address.trimmed());
}

void TMailDialog::RemRcptClick()
{
    const int index = lbRecipients.ItemIndex();
    if (index < 0 || index >= lbRecipients.Count())
        return;
    if (!ConfirmBoxAt(MousePos(),
                      GuardedFormat(Tr("Remove recipient:\r\n%s\r\nfrom list?"), lbRecipients.Strings(index)),
                      TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
        return;
    lbRecipients.Delete(index);
    // Keeps a row selected for the next click. Deleting row 2 of three gives min(2, 1) = 1;
    // deleting the single row gives min(0, -1) = -1, no selection.
    lbRecipients.SetItemIndex(std::min(index, lbRecipients.Count() - 1));
}

void TMailDialog::ShowAttachmentLimit()
{
    ShowErrorBoxAt(MousePos(), GuardedFormat(Tr("The maximum number of attachments is %u!"),
                                             unsigned(kMaxMailAttachments)),
                   TDefaultMonitor::dmActiveForm);
}

// Takes files in their order until the list is full. With room for two and five files given, the
// first two are added, the limit is reported and the result is false. An empty list gives true.
bool TMailDialog::AddAttachments(const QStringList &AFiles)
{
    int taken = 0;
    for (const QString &file : AFiles) {
        if (lbAttachments.Count() >= kMaxMailAttachments)
            break;
        lbAttachments.Add(file);
        ++taken;
    }
    if (taken < AFiles.size()) {
        ShowAttachmentLimit();
        return false;
    }
    return true;
}

void TMailDialog::AddAttClick()
{
    // Tested before the file dialog opens, so that nobody selects files that cannot be added.
    if (lbAttachments.Count() >= kMaxMailAttachments) {
        ShowAttachmentLimit();
        return;
    }
    TOpenFileRequest request;
    request.Title = Tr("Select files to be attached");
    request.Filter = Tr("All files") + QStringLiteral("|*.*");
    const int index = lbAttachments.ItemIndex();
    // Starts in the folder of the current attachment, since further files are often beside it;
    // without one, in the task folder.
    request.InitialDir = index >= 0 && index < lbAttachments.Count()
                             ? ParentDirectory(lbAttachments.Strings(index))
                             : TaskFolder;
    QStringList files;
    if (BackupDialogViews().OpenFiles(request, files) && !files.isEmpty())
        AddAttachments(files);
}

// Without a current row this adds a typed path, which allows paths the file dialog cannot offer.
// The limit matters in that branch alone, as editing a row does not change the count.
void TMailDialog::EditAttClick()
{
    const int index = lbAttachments.ItemIndex();
    if (index < 0 || index >= lbAttachments.Count()) {
        if (lbAttachments.Count() >= kMaxMailAttachments) {
            ShowAttachmentLimit();
            return;
        }
        QString path;
        if (InputText(MousePos(), Tr("Add attachment"), Tr("File path:"), false, path) && !path.trimmed().isEmpty())
            lbAttachments.Add(path.trimmed());
        return;
    }
    QString path = lbAttachments.Strings(index);
    if (InputText(MousePos(), Tr("Edit attachment"), Tr("File path:"), false, path) && !path.trimmed().isEmpty())
        lbAttachments.SetString(index, path.trimmed());
}

void TMailDialog::RemAttClick()
{
    const QList<int> rows = lbAttachments.SelectedRows();
    if (rows.isEmpty())
        return;
    if (!ConfirmBoxAt(MousePos(), Tr("Remove selected attachments?"), TMsgDlgBtn::mbYes,
                      TDefaultMonitor::dmActiveForm))
        return;
    // Deletes from the highest row down, which relies on SelectedRows being in ascending order.
    // With rows 1 and 3, deleting 1 first would move the other to row 2 and the next deletion
    // would hit the wrong file.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        lbAttachments.Delete(*it);
}

void TMailDialog::PhClick()
{
    const QString placeholder = SelectPlaceholder(BottomLeftOf(btnPh, 0, 0), TPhType::ptMail, FAction);
    if (placeholder.isEmpty())
        return;
    QString text = cbSubject.Text();
    // Asks the view for caret and selection; without that callback the placeholder goes to the end
    // of the subject.
    auto [start, length] = SelectionOf ? SelectionOf(cbSubject) : std::pair<int, int>(int(text.size()), 0);
    // The reported range may not fit the text, so it is cut to size: for 7 characters, start 5 and
    // length 10 become 5 and 2.
    start = std::clamp(start, 0, int(text.size()));
    length = std::clamp(length, 0, int(text.size()) - start);
    text.replace(start, length, placeholder);
    cbSubject.SetText(text);
}

// Lets the user edit the entries behind a combo box. Address boxes work on the shared FAddresses,
// history combos on their own list, and any other combo is ignored. The changes are made in a
// copy, so a cancel leaves everything alone.
void TMailDialog::EditHistory(TComboBoxState &ACombo)
{
    const bool address = &ACombo == &cbSender || &ACombo == &cbReplyTo;
    auto *history = dynamic_cast<THistoryCombo *>(&ACombo);
    if (!address && !history)
        return;
    TStringList entries = address ? FAddresses : TStringList(ACombo.Items());
    if (!EditHistoryList(BottomLeftOf(ACombo, 0, 0), QString(), ACombo.Hint(), entries))
        return;
    if (address) {
        FAddresses = entries;
        // Both boxes show the same list, so both are refilled. The typed text is saved around it
        // because new items may change it.
        for (TComboBoxState *combo : {&cbSender, &cbReplyTo}) {
            const QString text = combo->Text();
            combo->SetItems(FAddresses.Texts());
            combo->SetText(text);
        }
        return;
    }
    const QString text = history->Text();
    history->AssignList(entries);
    history->UpdateList();
    history->SetText(text);
}

void TMailDialog::HelpKey()
{
    ShowHelpTopic(THelpTopic::htOptionsMail);
}

// Sends with the settings on screen, whether or not they are ever confirmed with OK. The mailer is
// shared with real runs, so everything left from an earlier mail is replaced first, and the
// certificate question and log switch are taken back afterwards.
void TMailDialog::SendTestMail(TmMailer &AMailer)
{
    if (!CheckSettings())
        return;
    const TMailData data = Data();
    StatusWindow().ShowStatus(QPoint(-1, -1), Tr("Checking mail settings"), Tr("Sending mail"), false, 5);
    Form.SetEnabled(false);

    AMailer.ClearBody();
    AMailer.Subject = kProductName + QStringLiteral(": ") + Tr("Mail delivery test on ") +
                      FormatDateTime(QStringLiteral("ddddd tt"), Now());
    AMailer.AddToBody(Tr("This is a test mail from ") + kProductName + QStringLiteral(" (") +
                      ProgramVersionCaption(4, QStringLiteral("0.0.0.0")) + QLatin1Char(')'));
    // Every listed address, whatever its check mark.
    AMailer.Recipients.SetEMailAddresses(lbRecipients.Texts().join(QLatin1Char(',')));
    // Copies set for an earlier mail must not receive the test.
    AMailer.CCList.clear();
    AMailer.BCCList.clear();
    SetMailServer(AMailer, data);
    AMailer.Priority = TMessagePriority::mpNormal;
    // One refused address does not stop the rest. It ends up in ErrorList, which is why success
    // below is judged by that list as well as by the result of Send.
    AMailer.ContinueOnFailedRecipient = true;
    // Handlers a run bound belong to its window, not to this test.
    AMailer.OnBeginSend = nullptr;
    AMailer.OnSending = nullptr;
    AMailer.OnEndSend = nullptr;
    AMailer.SetWriteLogFile(true);
    AMailer.Attachments.Clear();
    AMailer.ClearExtraHeaders();
    AMailer.AddExtraHeader(QStringLiteral("User-Agent"), TitleWithVersion(3));
    AMailer.AddExtraHeader(QStringLiteral("Sender"), AMailer.From.Address);
    AMailer.AddExtraHeader(QStringLiteral("Reply-To"), data.ReplyTo);
    const QString server = ServerText(data.SMTP, data.Port);
    // The server text is captured by value. The reason for the question is added to it in
    // brackets, and the user's answer is returned to the mailer.
    AMailer.OnConfirmCert = [server](const TPeerCertificate &ACert, const QString &AReason) {
        TCerticateInfo info;
        info.Server = server + QStringLiteral(" (") + AReason + QLatin1Char(')');
        info.Version = ACert.Version;
        info.SerialNumber = HexSerialToDecimal(ACert.SerialHex);
        info.Issuer = ACert.Issuer;
        info.Fingerprint = ACert.Fingerprint;
        info.ValidUntil = ACert.ValidUntil;
        return ConfirmServerCertificate(info);
    };
    Form.SetEnabled(true);

    bool sent = false;
    // An exception counts as a failed delivery and goes no further, so the clean-up below still
    // runs: handler removed, status window closed, log switched off.
    try {
        sent = AMailer.Send();
    } catch (const std::exception &) {
        sent = false;
    }
    // The sender serves the runs too: no question is left behind for them.
    AMailer.OnConfirmCert = nullptr;
    // A certificate seen for the first time, or a changed one, is kept together with its server
    // even if the delivery failed later. It reaches the task's settings through Data after OK; a
    // cancel forgets it.
    if (!AMailer.PeerFingerprint.isEmpty() && AMailer.PeerFingerprint != data.Fingerprint) {
        FFingerprint = AMailer.PeerFingerprint;
        FFingerprintServer = server;
    }
    StatusWindow().Close();
    AMailer.SetWriteLogFile(false);

    QString text;
    TMsgDlgType type;
    if (sent && AMailer.ErrorList().isEmpty()) {
        text = GuardedFormat(Tr("Mail notifications were sent to: %s"), lbRecipients.Texts().join(QLatin1Char(',')));
        // Moves the address list to a line of its own below the message.
        text.replace(QStringLiteral(": "), QStringLiteral(":\r\n"));
        type = TMsgDlgType::mtInformation;
    } else {
        text = GuardedFormat(Tr("Error during mail delivery (SMTP: %s:%u)"), data.SMTP, unsigned(data.Port));
        for (const TSendError &e : AMailer.ErrorList())
            text += QStringLiteral("\r\n - ") + (e.ErrType == TSendErrorType::seFailedRecipient
                                                     ? GuardedFormat(Tr("Could not deliver mail to %s!"), e.ErrMsg)
                                                     : e.ErrMsg);
        type = TMsgDlgType::mtError;
    }
    // Added after a success as well, so the user learns that the mail went out without the
    // requested encryption. The first %s of the text sits between two words and gets a plain
    // space.
    if (AMailer.PlainFallback())
        text += QStringLiteral("\r\n - ") +
                GuardedFormat(Tr("Requested secure connection is not available%son connection with \"%s\"!"),
                              QStringLiteral(" "), data.SMTP);
    ShowMailTestResult(text, SmtpLogFileName(), type);
}

// ---- TMailTestDialog ----

TMailTestDialog::TMailTestDialog()
{
    Form.SetCaption(Tr("Mail delivery status"));
    gbLog.SetCaption(Tr("SMTP communication log"));
    btnShow.SetCaption(Tr("Show"));
    btnDelete.SetCaption(Tr("Delete"));
    OKBtn.SetCaption(Tr("OK"));
    // The viewer has an erase button of its own, so the log may be gone when it closes; the
    // buttons are checked again for that reason.
    btnShow.OnClick = [this](TControlState &) {
        ShowTextFile(FLogFile, FLogFile, BottomLeftOf(btnShow, 0, 0), TShowDlgType::stModal,
                     ShowDlgButtons({TShowDlgBtn::sbOpen, TShowDlgBtn::sbErase, TShowDlgBtn::sbPrint,
                                     TShowDlgBtn::sbSearch}),
                     VlSettings.PrinterSettings, true, 0);
        UpdateButtons();
    };
    // The buttons follow the file and not the answer: after a refusal or a failed deletion the log
    // still exists and both stay enabled.
    btnDelete.OnClick = [this](TControlState &) {
        if (ConfirmBoxAt(BottomLeftOf(btnDelete, 0, 0), GuardedFormat(Tr("Delete log file \"%s\"?"), FLogFile),
                         TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
            XlDeleteFile(FLogFile, true);
        UpdateButtons();
    };
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
}

void TMailTestDialog::UpdateButtons()
{
    // Nothing to show or delete once the log is gone.
    const bool exists = !FLogFile.isEmpty() && XlFileExists(FLogFile, true);
    btnShow.SetEnabled(exists);
    btnDelete.SetEnabled(exists);
}

void TMailTestDialog::Setup(const QString &AText, const QString &ALogFile, TMsgDlgType AType)
{
    laText.SetCaption(AText);
    IconType = AType;
    FLogFile = ALogFile;
    UpdateButtons();
}

// There is nothing to decide in this dialog, so the result is true however it was closed.
bool TMailTestDialog::Execute(const QString &AText, const QString &ALogFile, TMsgDlgType AType)
{
    Setup(AText, ALogFile, AType);
    BackupDialogViews().ExecuteMailTest(*this);
    return true;
}

// ---- Globals ----

bool EditMailSettings(TmMailer &AMailer, const QString &ATask, TMailData &AMailData, TMailMode &AMode)
{
    // Lives for one call. Init must come before Execute so that the lists are filled, and the
    // address history is saved when the dialog goes out of scope on return.
    TMailDialog dialog;
    dialog.Init(IniFileName);
    return dialog.Execute(AMailer, ATask, AMailData, AMode);
}

bool ShowMailTestResult(const QString &AText, const QString &ALogFile, TMsgDlgType AType)
{
    TMailTestDialog dialog;
    return dialog.Execute(AText, ALogFile, AType);
}

} // namespace vl
