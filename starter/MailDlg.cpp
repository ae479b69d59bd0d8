/*
 * Keeps the state of the mail settings dialog apart from its widgets: control objects hold the
 * texts and an installed view displays them until the dialog closes. LoadFromIni reads three
 * histories from the settings file, and the destructor writes back those that changed. Execute
 * runs the course: Setup fills the controls from a TMailData, the view shows them, OkClick checks
 * the input and closes with mrOk, and Data collects the values again. The password lives in
 * MailPwd, since the edit field usually holds dots. LoadFromIni has to come before Execute if the
 * combo boxes are to offer stored entries.
 */
#include "starter/MailDlg.h"

#include "starter/AppDialog.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/InputDialogs.h"
#include "ui/StringList.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vl::MailDlg {

namespace {

// LoadFromIni and the destructor share these names. A renamed section would leave the stored
// history behind unread.
const QString kServerSection = QStringLiteral("SmtpServer");
const QString kUserSection = QStringLiteral("MailUser");
const QString kAddressSection = QStringLiteral("MailTo");
const QString kAddressIdent = QStringLiteral("Address");
// Entries of the server and user combo boxes (their drop-down length) and
// of the address history; the main program keeps as many.
constexpr int kComboHistory = 15;
constexpr int kAddressHistory = 50;
// The port limits serve three places: the edit field, the clamping in Data and the refusal in
// OkClick.
constexpr int kMinPort = 1;
constexpr int kMaxPort = 32767;
// Ports put in when the security choice changes: 465 for the implicit mode, 25 for the others.
constexpr int kImplicitPort = 465;
constexpr int kPlainPort = 25;
const QChar kHiddenChar(0x25CF);

// The one view for all mail dialogs, empty until SetMailDialogView is called. As a static inside
// the function it is constructed at first use, so it exists even when a view is installed during
// static initialisation elsewhere.
TMailDialogView &View()
{
    static TMailDialogView view;
    return view;
}

QString Dlg(const char *AText)
{
    return TrDomain(kDialogsDomain, AText);
}

// A plain string list, so that the state at load and the state in the destructor can be compared
// with !=.
QStringList HistoryTexts(THistoryCombo &ACombo)
{
    return ACombo.HistoryList().Texts();
}

// Addresses are compared ignoring case, as mail systems do.
int FindAddress(const QStringList &AList, const QString &AAddress)
{
    // The first match wins: in a list of "ann" and "bob", the address "BOB" gives 1 and "eve"
    // gives -1.
    for (int i = 0; i < AList.size(); ++i)
        if (AList.at(i).compare(AAddress, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

void SetMailDialogView(TMailDialogView AView)
{
    View() = std::move(AView);
}

// Captions and hints are translated once, here. The handlers below capture this, so they belong to
// this very object; a copied dialog would call back into the original.
TMailDialog::TMailDialog()
{
    Form.SetCaption(Dlg("Mail settings"));
    laServer.SetCaption(Dlg("SMTP server:"));
    laUser.SetCaption(Dlg("User name:"));
    laPwd.SetCaption(Dlg("Password:"));
    laSender.SetCaption(Dlg("Sender:"));
    laReplyTo.SetCaption(Dlg("Reply to:"));
    laRecipients.SetCaption(Dlg("Recipients:"));
    laSecure.SetCaption(Dlg("Security:"));
    laPort.SetCaption(Dlg("Port:"));
    laSubject.SetCaption(Dlg("Subject:"));
    cbServer.SetHint(Dlg("SMTP server"));
    cbUser.SetHint(Dlg("User name for the SMTP server"));
    edPwd.SetHint(Dlg("Password for the SMTP server"));
    btnPwd.SetCaption(Dlg("Password ..."));
    btnPwd.SetHint(Dlg("Enter a new password"));
    cbShowPwd.SetCaption(Dlg("Show password"));
    cbSender.SetHint(Dlg("Sender (address or display name)"));
    cbReplyTo.SetHint(Dlg("Reply address"));
    lbRecipients.SetHint(Dlg("Addresses the mail is sent to"));
    btnAddRcpt.SetCaption(Dlg("Add"));
    btnAddRcpt.SetHint(Dlg("Add a recipient"));
    btnEditRcpt.SetCaption(Dlg("Edit"));
    btnEditRcpt.SetHint(Dlg("Edit the selected recipient"));
    btnRemRcpt.SetCaption(Dlg("Remove"));
    btnRemRcpt.SetHint(Dlg("Remove the selected recipient"));
    cbSecure.SetHint(Dlg("Secure connection"));
    // The item index is cast to TSecTransfer and back in Setup and Data, so the order of these
    // texts has to follow the order of that enumeration.
    cbSecure.SetItems(
        {Dlg("None"), Dlg("If available (explicit)"), Dlg("Require (explicit)"), Dlg("Always (implicit)")});
    edPort.SetHint(Dlg("Port of the SMTP server"));
    edPort.SetPrefix(false);
    edPort.SetMinValue(kMinPort);
    edPort.SetMaxValue(kMaxPort);
    // Out-of-range text is judged by OkClick, which shows its own message and puts the focus back
    // on the field.
    edPort.SetRangeCheck(false);
    edPort.SetValue(kPlainPort);
    edSubject.SetHint(Dlg("Subject of the mail"));
    cbWriteLog.SetCaption(Dlg("Write communication log to file"));
    // Both boxes stay hidden until Setup decides from its Prompt and ShowPwd arguments.
    cbEnabled.SetVisible(false);
    cbShowPwd.SetVisible(false);
    OKBtn.SetCaption(Dlg("OK"));
    CancelBtn.SetCaption(Dlg("Cancel"));

    // The limits are in place before LoadFromIni fills the combos.
    cbServer.SetMaxItems(kComboHistory);
    cbUser.SetMaxItems(kComboHistory);

    // Picking another mode replaces the port, even one typed by hand: with 2525 in the field, a
    // change between the two explicit modes puts 25 there. No selection, or the mode already
    // stored in fSecureMode, leaves the port alone.
    cbSecure.OnChange = [this](TControlState &) {
        const int index = cbSecure.ItemIndex();
        if (index < 0 || index == fSecureMode)
            return;
        fSecureMode = index;
        edPort.SetValue(index == int(TSecTransfer::stImplicit) ? kImplicitPort : kPlainPort);
    };
    btnPwd.OnClick = [this](TControlState &) { PasswordClick(); };
    cbShowPwd.OnClick = [this](TControlState &) { ShowPassword(); };
    // The commands that may raise an error run inside ShowErrorsOf, so that a failure ends in a
    // message and not in an exception passing through the view.
    btnAddRcpt.OnClick = [this](TControlState &) { ShowErrorsOf([this] { AddRecipient(); }); };
    btnEditRcpt.OnClick = [this](TControlState &) { ShowErrorsOf([this] { EditRecipient(); }); };
    lbRecipients.OnDblClick = [this](TControlState &) { ShowErrorsOf([this] { EditRecipient(); }); };
    btnRemRcpt.OnClick = [this](TControlState &) { ShowErrorsOf([this] { RemoveRecipient(); }); };
    OKBtn.OnClick = [this](TControlState &) { ShowErrorsOf([this] { OkClick(); }); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

// An empty FIniName means that nothing was loaded or that loading failed; then there is no history
// that could be written back. An exception that left a destructor would end the program, which is
// why failures below go to the service log.
TMailDialog::~TMailDialog()
{
    if (FIniName.isEmpty())
        return;
    const QStringList servers = HistoryTexts(cbServer);
    const QStringList users = HistoryTexts(cbUser);
    // The comparison includes the order, so an entry that merely moved to the top counts as a
    // change.
    const bool serversChanged = servers != FLoadedServers;
    const bool usersChanged = users != FLoadedUsers;
    const bool addressesChanged = FAddresses != FLoadedAddresses;
    // A history nobody changed is left as the file has it: the main program
    // may have added entries to it since we read it.
    if (!serversChanged && !usersChanged && !addressesChanged)
        return;
    // Histories that cannot be written are only lost; nobody is told.
    try {
        // Read afresh: the main program writes the same file, and whatever
        // it wrote meanwhile outside these sections must stay.
        TMemIniFile ini(FIniName);
        // The old section goes first, so that entries the new list no longer has do not stay in
        // the file.
        if (serversChanged) {
            ini.EraseSection(kServerSection);
            cbServer.SaveToIni(ini, kServerSection, true);
        }
        if (usersChanged) {
            ini.EraseSection(kUserSection);
            cbUser.SaveToIni(ini, kUserSection, true);
        }
        if (addressesChanged)
            WriteHistoryToIniEx(ini, kAddressSection, kAddressIdent, true, TStringList(FAddresses),
                                kAddressHistory, false);
        // The single write for all changed sections. An exception before this point skips it.
        ini.UpdateFile();
    } catch (const std::exception &e) {
        WriteServiceLog(QString::fromUtf8(e.what()));
    }
}

// The values come from the member initialisers of TMailData: port 25, no encryption, log and mail
// switched off.
TMailData TMailDialog::DefaultValues()
{
    return TMailData{};
}

// Later calls are ignored, because the histories in memory belong to the first file and the
// destructor writes them there.
void TMailDialog::LoadFromIni(const QString &AIniName)
{
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    try {
        const TMemIniFile ini(FIniName);
        cbServer.LoadFromIni(ini, kServerSection);
        cbUser.LoadFromIni(ini, kUserSection);
        TStringList addresses;
        ReadHistoryFromIniEx(ini, kAddressSection, kAddressIdent, addresses, kAddressHistory, false);
        FAddresses = addresses.Texts();
    } catch (const std::exception &e) {
        // An unreadable file gives empty histories, and they are not
        // written back over it.
        WriteServiceLog(QString::fromUtf8(e.what()));
        // Without a name the destructor writes nothing, and a later call may try again.
        FIniName.clear();
        return;
    }
    cbServer.UpdateList();
    cbUser.UpdateList();
    // Taken after the load and through the same function the destructor uses, so that an untouched
    // history compares equal there.
    FLoadedServers = HistoryTexts(cbServer);
    FLoadedUsers = HistoryTexts(cbUser);
    FLoadedAddresses = FAddresses;
}

// Fills every input control from AMailDat, so a dialog object used a second time shows nothing of
// its earlier run.
void TMailDialog::Setup(const QString &Prompt, bool ShowPwd, const TMailData &AMailDat)
{
    cbShowPwd.SetVisible(ShowPwd);
    // Each run starts with the password hidden. This has to precede ShowPassword, which reads the
    // box.
    cbShowPwd.SetChecked(false);
    cbEnabled.SetCaption(Prompt);
    cbEnabled.SetVisible(!Prompt.isEmpty());
    cbEnabled.SetChecked(AMailDat.Enabled);

    cbServer.UpdateList();
    cbServer.SetText(AMailDat.SMTP);
    cbUser.UpdateList();
    cbUser.SetText(AMailDat.Username);
    // Set before ShowPassword, which builds the field's text from MailPwd.
    MailPwd = AMailDat.Password;
    ShowPassword();
    cbSender.SetItems(FAddresses);
    cbSender.SetText(AMailDat.Sender);
    cbReplyTo.SetItems(FAddresses);
    cbReplyTo.SetText(AMailDat.ReplyTo);

    lbRecipients.Clear();
    // Blank pieces and repeated addresses drop out: "ann, ,bob,ANN" gives the two rows "ann" and
    // "bob".
    for (const QString &piece : AMailDat.Recipients.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString address = piece.trimmed();
        if (!address.isEmpty() && FindAddress(lbRecipients.Texts(), address) < 0)
            lbRecipients.Add(address);
    }
    lbRecipients.SetItemIndex(lbRecipients.Count() > 0 ? 0 : -1);

    // The stored item first, so that showing it does not count as a change
    // of the security choice (which would reset the port).
    const int secure = std::clamp(int(AMailDat.SecureMode), 0, int(TSecTransfer::stImplicit));
    // The value is clamped to the list, so a mode of -1 shows as the first item and one beyond
    // stImplicit as stImplicit.
    fSecureMode = secure;
    cbSecure.SetItemIndex(secure);
    // Set after the security item, so that the stored port is the one that remains.
    edPort.SetValue(AMailDat.Port);
    edSubject.SetText(AMailDat.Subject);
    cbWriteLog.SetChecked(AMailDat.WriteLog);
}

// Reads the controls without checking them, so it also works before OK. Server, user, sender and
// reply address are trimmed; password and subject keep their blanks.
TMailData TMailDialog::Data() const
{
    TMailData data;
    data.SMTP = cbServer.Text().trimmed();
    data.Username = cbUser.Text().trimmed();
    data.Password = MailPwd;
    data.Sender = cbSender.Text().trimmed();
    data.ReplyTo = cbReplyTo.Text().trimmed();
    data.Recipients = lbRecipients.Texts().join(QLatin1Char(','));
    data.Subject = edSubject.Text();
    // OK refuses a port outside the range; others see it clamped.
    bool number = false;
    const qlonglong port = edPort.Text().trimmed().toLongLong(&number);
    // "70000" gives 32767, "0" gives 1, and "abc" gives 25.
    data.Port = number ? int(std::clamp<qlonglong>(port, kMinPort, kMaxPort)) : kPlainPort;
    const int secure = cbSecure.ItemIndex();
    // No selection (-1) falls back to stNone.
    data.SecureMode = secure >= 0 && secure <= int(TSecTransfer::stImplicit) ? TSecTransfer(secure)
                                                                             : TSecTransfer::stNone;
    data.WriteLog = cbWriteLog.Checked();
    data.Enabled = cbEnabled.Checked();
    return data;
}

// AMailDat is assigned only after mrOk, so Cancel and a missing view leave the caller's values as
// they were.
bool TMailDialog::Execute(const QString &Prompt, bool ShowPwd, TMailData &AMailDat)
{
    // A result left from an earlier run must not count as this one's.
    CloseModal(mrNone);
    Setup(Prompt, ShowPwd, AMailDat);
    if (!View())
        return false;
    View()(*this);
    if (ModalResult() != mrOk)
        return false;
    AMailDat = Data();
    // Enter confirms a typed text without the combo losing the focus,
    // which is where the histories take it otherwise.
    cbServer.AddItem(AMailDat.SMTP);
    // Data has trimmed these texts, so the histories receive them without outer blanks.
    cbUser.AddItem(AMailDat.Username);
    TStringList addresses(FAddresses);
    // The reply address goes in first, so that the sender, added after it, ends up above it. Both
    // come from AMailDat, which already holds the new values.
    AddHistoryEntryEx(addresses, AMailDat.ReplyTo, kAddressHistory);
    AddHistoryEntryEx(addresses, AMailDat.Sender, kAddressHistory);
    FAddresses = addresses.Texts();
    return true;
}

// Without a handler, as in a test with no view, the request is dropped.
void TMailDialog::Focus(TControlState &AControl)
{
    if (OnFocusControl)
        OnFocusControl(AControl);
}

// The checks run in turn and the first failure ends the method, so the user sees one message at a
// time and the dialog stays open.
void TMailDialog::OkClick()
{
    if (cbServer.Text().trimmed().isEmpty()) {
        ShowErrorBox(Dlg("Please specify an SMTP server!"), 0);
        Focus(cbServer);
        return;
    }
    if (lbRecipients.Count() == 0) {
        ShowErrorBox(Dlg("Please specify at least one recipient!"), 0);
        Focus(lbRecipients);
        // The input opens at once, but an address entered there does not close the dialog: OK has
        // to be pressed again.
        AddRecipient();
        return;
    }
    // A text that reads as no port would otherwise be stored as some
    // other port without a word.
    const int port = PortFromText(edPort.Text(), kMinPort);
    if (port < kMinPort || port > kMaxPort) {
        ShowErrorBox(GuardedFormat(Dlg("Invalid port number (%s)"), edPort.Text()), 0);
        Focus(edPort);
        return;
    }
    CloseModal(mrOk);
}

void TMailDialog::ShowPassword()
{
    // Clear text needs the box to be both visible and checked, so a run without ShowPwd cannot
    // reveal the password. Otherwise "abc" shows as three dots, which gives away the length.
    edPwd.SetText(cbShowPwd.Visible() && cbShowPwd.Checked() ? MailPwd : QString(MailPwd.size(), kHiddenChar));
}

// pwd starts empty, so the old password is not handed to the prompt. Cancel keeps MailPwd.
void TMailDialog::PasswordClick()
{
    QString pwd;
    if (StarterMain::NewPasswordPrompt(Form.Caption(), pwd, BottomLeftOf(btnPwd, 0, 0))) {
        MailPwd = pwd;
        ShowPassword();
    }
}

bool TMailDialog::AskAddress(const QString &ATitle, QString &AAddress)
{
    // A copy: whatever the input does to its history does not reach FAddresses. That list grows in
    // Execute after OK.
    TStringList history(FAddresses);
    if (!InputTextEx(MousePos(), ATitle, Dlg("Address:"), false, QString(), &history, false, AAddress))
        return false;
    AAddress = AAddress.trimmed();
    return !AAddress.isEmpty();
}

void TMailDialog::AddRecipient()
{
    QString address;
    if (!AskAddress(Dlg("New mail recipient"), address))
        return;
    // An address already listed, in whatever case, is dropped without a message.
    if (FindAddress(lbRecipients.Texts(), address) >= 0)
        return;
    // Add returns the new row, which becomes the selected one.
    lbRecipients.SetItemIndex(lbRecipients.Add(address));
}

void TMailDialog::EditRecipient()
{
    const int index = lbRecipients.ItemIndex();
    if (index < 0 || index >= lbRecipients.Count())
        return;
    QString address = lbRecipients.Strings(index);
    if (!AskAddress(Dlg("Edit mail recipient"), address))
        return;
    // An edit that makes the entry equal to another one would list the
    // address twice: the edited entry goes instead.
    const int other = FindAddress(lbRecipients.Texts(), address);
    // A match at the edited row itself is no duplicate: changing "ann" to "Ann" finds its own row
    // and goes on to SetString.
    if (other >= 0 && other != index) {
        lbRecipients.Delete(index);
        // Rows below the deleted one move up. Editing row 1 into the text of row 3 selects row 2
        // afterwards; a match at row 0 stays at 0.
        lbRecipients.SetItemIndex(other > index ? other - 1 : other);
        return;
    }
    lbRecipients.SetString(index, address);
}

// Asks before deleting and does nothing without a valid selection.
void TMailDialog::RemoveRecipient()
{
    const int index = lbRecipients.ItemIndex();
    if (index < 0 || index >= lbRecipients.Count())
        return;
    if (!ConfirmBoxAt(MousePos(),
                      GuardedFormat(Dlg("Remove recipient:\r\n%s\r\nfrom list?"), lbRecipients.Strings(index)),
                      TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
        return;
    lbRecipients.Delete(index);
    // The row that moved up is selected, or the new last one: of three rows, deleting row 2
    // selects row 1. Deleting the only row gives -1, no selection.
    lbRecipients.SetItemIndex(std::min(index, lbRecipients.Count() - 1));
}

} // namespace vl::MailDlg
