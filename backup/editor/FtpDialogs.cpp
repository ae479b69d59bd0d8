/*
 * Edits the connection settings of an FTP destination and, in a second dialog, those of its proxy.
 * Each dialog runs the same course: Setup fills the controls from a record, the view shows them
 * modally, OK closes only when CheckOk passes, and Finish writes the record back, so a cancel
 * leaves the caller's data as it was. The FTP dialog also keeps the loaded record and the rounded
 * values it showed, so that a field left alone returns its exact old value. Password and proxy are
 * held in fields of their own, because their edits show only dots or a summary.
 */
#include "backup/editor/FtpDialogs.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/FtpDirDialog.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/EditHistList.h"
#include "ui/History.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"

#include <QDateTime>

#include <algorithm>
#include <tuple>

namespace vl {

namespace {

constexpr int kSecureNone = 0;
constexpr int kSecureImplicit = 3;
// The standard FTP control ports: 21 for plain connections and those that turn to TLS by command,
// 990 where TLS starts with the connection.
constexpr int kPlainPort = 21;
constexpr int kImplicitPort = 990;
// Must equal the number of items in rgMethod; item 0 stands for mode 1 and item 5 for mode 6.
constexpr int kProxyMethods = 6;

// One dot per character. The edit never holds the password itself, so it must be read from
// FPassword and not from the edit.
QString PasswordDots(const QByteArray &APassword)
{
    return QString(AnsiToPassword(APassword).size(), QChar(0x25CF));
}

// The spin control's name is derived from the edit's: "edOffset" loses its first two letters and
// becomes "udOffset". AName therefore needs a two-letter prefix.
void SetupRange(TRangeEdit &AEdit, TNumUpDown &ASpin, const char *AName, int AMin, int AMax)
{
    AEdit.Name = QLatin1String(AName);
    AEdit.SetMinValue(AMin);
    AEdit.SetMaxValue(AMax);
    ASpin.Name = QStringLiteral("ud") + QLatin1String(AName).mid(2);
    ASpin.SetAssociate(&AEdit);
}

// Limits the value on reading, since CurrentParams also runs for the directory browser, where
// CheckRange has not been called.
int RangeValue(TRangeEdit &AEdit)
{
    return int(std::clamp(AEdit.Value(), AEdit.MinValue(), AEdit.MaxValue()));
}

// Items of the security combo; the index is the record's mode.
QStringList SecureModeItems()
{
    return {Tr("None"), Tr("If available (explicit)"), Tr("Require (explicit)"), Tr("Always (implicit)")};
}

} // namespace

// ---- TFtpDialog -------------------------------------------------------------

TFtpDialog::TFtpDialog()
{
    Form.SetCaption(Tr("FTP connection settings"));

    laServer.SetCaption(Tr("FTP server:"));
    cbServer.SetHint(Tr("Name or address of the FTP server"));
    laPort.SetCaption(Tr("Port:"));
    edtPort.OnChange = [this](TControlState &) { PortChange(); };
    laUser.SetCaption(Tr("User name:"));
    cbUser.SetHint(Tr("User name on the FTP server"));
    laPassword.SetCaption(Tr("Password:"));
    btnPassword.SetHint(Tr("Specify password"));
    btnPassword.OnClick = [this](TControlState &) { PasswordClick(); };
    laDir.SetCaption(Tr("Directory:"));
    cbDir.SetHint(Tr("Directory on the FTP server"));
    btnDir.SetHint(Tr("Select FTP subdirectory"));
    btnDir.OnClick = [this](TControlState &) { DirBtnClick(); };
    btnPlaceholder.SetHint(Tr("Insert placeholder"));
    btnPlaceholder.OnClick = [this](TControlState &) { PlaceholderClick(); };
    laSecure.SetCaption(Tr("Security:"));
    cbSecure.SetItems(SecureModeItems());
    cbSecure.OnChange = [this](TControlState &) { SecureChange(); };
    btnCert.SetCaption(Tr("Server certificate"));
    btnCert.OnClick = [this](TControlState &) { pcPages.SetActivePage(kFtpPageCertificate); };
    cbPassive.SetCaption(Tr("Passive mode"));
    cbUtf8.SetCaption(Tr("Force UTF-8 encoding"));
    cbIPv6.SetCaption(Tr("Use IPv6"));
    cbProxy.SetCaption(Tr("Use Proxy-Server"));
    cbProxy.OnClick = [this](TControlState &) { ProxyClick(); };
    btnProxy.SetCaption(Tr("Proxy settings"));
    btnProxy.OnClick = [this](TControlState &) { ProxyBtnClick(); };
    btnAdvanced.SetCaption(Tr("Advanced settings"));
    btnAdvanced.OnClick = [this](TControlState &) { pcPages.SetActivePage(kFtpPageAdvanced); };

    tsOptions.SetCaption(Tr("Options"));
    tsFiles.SetCaption(Tr("File names"));
    cbOpts.SetCaption(Tr("Send OPTS command for UTF-8"));
    cbExts.SetCaption(Tr("Force EPRT/EPSV for IPv6"));
    cbHost.SetCaption(Tr("Use HOST command"));
    cbWriteLog.SetCaption(Tr("Write communication log to file"));
    cbKeepAlive.SetCaption(Tr("Keep connection alive"));
    cbTimeOffset.SetCaption(Tr("Add offset to timestamps"));
    cbTimeOffset.OnClick = [this](TControlState &) { TimeOffsetClick(); };
    // These limits and the ones below are repeated as clamps in Setup; change both together, or
    // Setup would show a value the edit refuses.
    SetupRange(edOffset, udOffset, "edOffset", -12, 12);
    laHours.SetCaption(Tr("hours"));
    laConnTimeout.SetCaption(Tr("Connection timeout (s):"));
    SetupRange(edConnTimeout, udConnTimeout, "edConnTimeout", 1, 600);
    laRespTimeout.SetCaption(Tr("Response timeout (s):"));
    SetupRange(edRespTimeout, udRespTimeout, "edRespTimeout", 1, 600);
    laAttempts.SetCaption(Tr("Connection attempts:"));
    SetupRange(edAttempts, udAttempts, "edAttempts", 1, 10);
    gbCase.SetCaption(Tr("Change to"));
    cbLower.SetCaption(Tr("lower case"));
    cbUpper.SetCaption(Tr("UPPER CASE"));
    // The two exclude each other.
    cbLower.OnClick = [this](TControlState &) {
        // Only a tick clears the other box, so both may be off, which means no change of case.
        // Clearing the other one cannot bounce back, as its handler then finds itself unticked.
        if (cbLower.Checked())
            cbUpper.SetChecked(false);
    };
    cbUpper.OnClick = [this](TControlState &) {
        if (cbUpper.Checked())
            cbLower.SetChecked(false);
    };
    laInvalidChars.SetCaption(Tr("Use encoding for these characters:"));
    cbQuotes.SetCaption(Tr("Allow filenames to be enclosed in quotes"));
    btnGeneral.SetCaption(Tr("General settings"));
    btnGeneral.OnClick = [this](TControlState &) { pcPages.SetActivePage(kFtpPageGeneral); };

    cbVerify.SetCaption(Tr("Verify server certificate"));
    cbVerify.OnClick = [this](TControlState &) { UpdateCertControls(); };
    rbInteractive.SetCaption(Tr("Interactively by user"));
    rbFingerprint.SetCaption(Tr("Automatic comparison of fingerprints"));
    JoinRadioButtons({&rbInteractive, &rbFingerprint});
    rbInteractive.SetChecked(true);
    rbInteractive.OnClick = [this](TControlState &) { UpdateCertControls(); };
    rbFingerprint.OnClick = [this](TControlState &) { UpdateCertControls(); };
    laFingerprint.SetCaption(Tr("MD5 fingerprint:"));
    btnPaste.SetHint(Tr("Paste from clipboard"));
    btnPaste.OnClick = [this](TControlState &) { PasteClick(); };
    btnCertGeneral.SetCaption(Tr("General settings"));
    btnCertGeneral.OnClick = [this](TControlState &) { pcPages.SetActivePage(kFtpPageGeneral); };

    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));
    OKBtn.OnClick = [this](TControlState &) {
        if (CheckOk())
            CloseModal(mrOk);
    };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };

    pmHistList.Add(Tr("Edit list ...")).OnClick = [this](TMenuItemState &) { EditHistList(); };
    pmHistList.Add(QStringLiteral("-"));
    pmHistList.Add(Tr("Cancel"));
}

void TFtpDialog::Init(const QString &AIniName)
{
    // An empty name does not count as the first call, so a later call with a name still loads the
    // lists.
    if (FInitDone || AIniName.isEmpty())
        return;
    FInitDone = true;
    FIniName = AIniName;
    // Has to run before Setup, which falls back on the first history entry when the record has no
    // server or user.
    for (auto [combo, section] : {std::pair{&cbServer, kFtpServerSection}, std::pair{&cbUser, kFtpUserSection},
                                  std::pair{&cbDir, kFtpDirSection}}) {
        TStringList entries;
        ReadHistoryFromIniFileEx(FIniName, QLatin1String(section), QString(), entries, kFtpHistoryCount, false);
        combo->SetItems(entries.Texts());
    }
}

void TFtpDialog::Setup(const TFtpParams &AFtpPar, bool ABackup, int APage)
{
    // CurrentParams starts from this copy, so members without a control survive the edit.
    FLoaded = AFtpPar;
    FBackup = ABackup;

    pcPages.SetActivePage(std::clamp(APage, kFtpPageGeneral, kFtpPageCertificate));
    pcOptions.SetActivePage(0);
    btnGeneral.SetEnabled(APage == kFtpPageGeneral);
    btnPlaceholder.SetVisible(ABackup);
    gbCase.SetVisible(ABackup);
    cbLower.SetVisible(ABackup);
    cbUpper.SetVisible(ABackup);

    for (auto [combo, text] : {std::pair{&cbServer, AFtpPar.Host}, std::pair{&cbUser, AFtpPar.Username}}) {
        // A new connection starts with the first server and user of the histories. The directory
        // further down is shown as stored, even when empty.
        if (text.isEmpty() && !combo->Items().isEmpty())
            combo->SetItemIndex(0);
        else
            combo->SetText(text);
    }
    // The shown mode is kept for comparison: a stored 5 appears as 3 and is written back as 5
    // unless the user picks another mode.
    FShownSecure = std::clamp(AFtpPar.SecureMode, kSecureNone, kSecureImplicit);
    cbSecure.SetItemIndex(FShownSecure);
    btnCert.SetEnabled(FShownSecure > kSecureNone);
    // Comes after the security combo is set: SecureChange writes 21 or 990 into this edit, and the
    // loaded port must be the one that stays.
    edtPort.SetText(QString::number(AFtpPar.Port));
    FPassword = AFtpPar.Password;
    ShowPassword();
    cbDir.SetText(AFtpPar.Directory);

    cbPassive.SetChecked(AFtpPar.Passive);
    cbUtf8.SetChecked(AFtpPar.ForceUtf8);
    cbIPv6.SetChecked(AFtpPar.UseIPv6);
    cbOpts.SetChecked(AFtpPar.UseOpts);
    cbExts.SetChecked(AFtpPar.UseExts);
    cbHost.SetChecked(AFtpPar.UseHost);
    cbWriteLog.SetChecked(AFtpPar.WriteLog);
    cbTimeOffset.SetChecked(AFtpPar.UseTimeOffset);
    // The record holds minutes, the edit whole hours: 90 / 60 shows 1, and -90 shows -1.
    FShownOffset = std::clamp(AFtpPar.TimeOffset / 60, -12, 12);
    edOffset.SetValue(FShownOffset);
    TimeOffsetClick();
    // The record holds milliseconds, the edit seconds: 2500 shows 2, and 0 is raised to the lowest
    // value, 1.
    FShownConnTimeout = std::clamp(AFtpPar.ConnTimeout / 1000, 1, 600);
    edConnTimeout.SetValue(FShownConnTimeout);
    FShownRespTimeout = std::clamp(AFtpPar.ResponseTimeOut / 1000, 1, 600);
    edRespTimeout.SetValue(FShownRespTimeout);
    edAttempts.SetValue(std::clamp(AFtpPar.ConnAttempts, 1, 10));
    cbKeepAlive.SetChecked(AFtpPar.KeepAlive > 0);
    cbLower.SetChecked(AFtpPar.CaseMode == TTextChange::tcLower);
    cbUpper.SetChecked(AFtpPar.CaseMode == TTextChange::tcUpper);
    edInvalidChars.SetText(AFtpPar.InvalidChars);
    cbQuotes.SetChecked(AFtpPar.Quotes);

    FProxy = AFtpPar.Proxy;
    // Must precede ShowProxy, which reads the box to decide whether the summary is shown.
    cbProxy.SetChecked(FProxy.Mode != TIdFtpProxyType::fpcmNone);
    ShowProxy();

    cbVerify.SetChecked(AFtpPar.CertVerify != 0);
    // 0 is no check, 2 the fingerprint comparison; other values count as asking the user, which is
    // written back as 1.
    if (AFtpPar.CertVerify == 2)
        rbFingerprint.SetChecked(true);
    else
        rbInteractive.SetChecked(true);
    edFingerprint.SetText(AFtpPar.Fingerprint);
    UpdateCertControls();
}

// AFtpPar is written by Finish alone, after an OK. Setup works on copies.
bool TFtpDialog::Execute(TFtpParams &AFtpPar, bool ABackup, int APage)
{
    Setup(AFtpPar, ABackup, APage);
    BackupDialogViews().ExecuteFtp(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(AFtpPar);
    return true;
}

void TFtpDialog::FocusControl(TControlState &AControl)
{
    if (OnFocusControl)
        OnFocusControl(AControl);
}

bool TFtpDialog::CheckRange(TRangeEdit &AEdit)
{
    // As when the focus leaves the edit: a value outside its range must
    // not be stored.
    if (!AEdit.Enabled()) {
        // A disabled edit, such as the offset while its box is off, must not hold up OK. Its text
        // is set again from its value instead of being checked.
        AEdit.SetValue(AEdit.Value());
        return true;
    }
    if (!TakeRangeValue(AEdit, [this](const QString &AMessage) {
            ShowErrorBoxAt(BottomLeftOf(OKBtn, 0, 0), AMessage, TDefaultMonitor::dmActiveForm);
        })) {
        FocusControl(AEdit);
        return false;
    }
    return true;
}

// Shared by OK and the directory button, which pass the place for the message. The page is
// switched first, because the port edit is on the general page and the user could be on another
// one.
bool TFtpDialog::CheckPort(const QPoint &AAt)
{
    // A port outside 1..65535 would be stored and fail every run.
    if (PortFromText(edtPort.Text(), 1) >= 0)
        return true;
    pcPages.SetActivePage(kFtpPageGeneral);
    ShowErrorBoxAt(AAt, GuardedFormat(Tr("Invalid port number (%s)"), edtPort.Text()), TDefaultMonitor::dmActiveForm);
    FocusControl(edtPort);
    return false;
}

// Stops at the first failure, so one click shows one message. Server and user are tested trimmed,
// so blanks alone count as empty.
bool TFtpDialog::CheckOk()
{
    const QPoint at = BottomLeftOf(OKBtn, 0, 0);
    if (cbServer.Text().trimmed().isEmpty()) {
        pcPages.SetActivePage(kFtpPageGeneral);
        ShowErrorBoxAt(at, Tr("Please specify an FTP server!"), TDefaultMonitor::dmActiveForm);
        FocusControl(cbServer);
        return false;
    }
    if (cbUser.Text().trimmed().isEmpty()) {
        pcPages.SetActivePage(kFtpPageGeneral);
        ShowErrorBoxAt(at, Tr("Please specify a user name!"), TDefaultMonitor::dmActiveForm);
        FocusControl(cbUser);
        return false;
    }
    if (!CheckPort(at))
        return false;
    for (TRangeEdit *edit : {&edOffset, &edConnTimeout, &edRespTimeout, &edAttempts}) {
        if (!CheckRange(*edit)) {
            // All four range edits are on the advanced page, while OK can be clicked from any
            // page.
            pcPages.SetActivePage(kFtpPageAdvanced);
            return false;
        }
    }
    return true;
}

// Builds a record from the controls as they stand, without storing it. Finish calls it after
// CheckOk, DirBtnClick after the port check only, so it has to cope with values not yet checked.
TFtpParams TFtpDialog::CurrentParams()
{
    TFtpParams par = FLoaded; // Caption and KeepAliveCmd are not edited here
    par.Host = cbServer.Text().trimmed();
    const int port = PortFromText(edtPort.Text(), 1);
    // A text that PortFromText refuses keeps the loaded port.
    par.Port = port > 0 ? port : FLoaded.Port;
    // User and folder names may hold blanks of their own.
    par.Username = cbUser.Text();
    par.Password = FPassword;
    // FTP paths use "/", so a typed "\backup\daily" is stored as "/backup/daily".
    par.Directory = QString(cbDir.Text()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a selection the index is -1, which counts as no security.
    const int secure = std::max(cbSecure.ItemIndex(), kSecureNone);
    par.SecureMode = secure == FShownSecure ? FLoaded.SecureMode : secure;
    par.Passive = cbPassive.Checked();
    par.ForceUtf8 = cbUtf8.Checked();
    par.UseIPv6 = cbIPv6.Checked();
    par.UseOpts = cbOpts.Checked();
    par.UseExts = cbExts.Checked();
    par.UseHost = cbHost.Checked();
    par.WriteLog = cbWriteLog.Checked();
    par.UseTimeOffset = cbTimeOffset.Checked();
    // Shown in whole seconds and hours: what the user left alone keeps its
    // exact value (a 0 connection time-out is the system's own limit).
    const int offset = RangeValue(edOffset);
    // With 90 minutes loaded the edit shows 1: left at 1 the record keeps 90, set to 2 it gets
    // 120.
    par.TimeOffset = offset == FShownOffset ? FLoaded.TimeOffset : offset * 60;
    const int connTimeout = RangeValue(edConnTimeout);
    // A loaded 2500 shown as 2 stays 2500, while a 3 is stored as 3000.
    par.ConnTimeout = connTimeout == FShownConnTimeout ? FLoaded.ConnTimeout : connTimeout * 1000;
    const int respTimeout = RangeValue(edRespTimeout);
    par.ResponseTimeOut = respTimeout == FShownRespTimeout ? FLoaded.ResponseTimeOut : respTimeout * 1000;
    par.ConnAttempts = RangeValue(edAttempts);
    par.KeepAlive = cbKeepAlive.Checked() ? 1 : 0;
    // The case boxes are hidden when the dialog is not opened for a backup, so their ticks must
    // not count.
    if (!FBackup)
        par.CaseMode = TTextChange::tcNone;
    else if (cbLower.Checked())
        par.CaseMode = TTextChange::tcLower;
    else if (cbUpper.Checked())
        par.CaseMode = TTextChange::tcUpper;
    else
        par.CaseMode = TTextChange::tcNone;
    par.InvalidChars = edInvalidChars.Text();
    par.Quotes = cbQuotes.Checked();
    par.Proxy = FProxy;
    // Only the mode is cleared. Server, port and login stay in the record and are there again when
    // the proxy is ticked later.
    if (!cbProxy.Checked())
        par.Proxy.Mode = TIdFtpProxyType::fpcmNone;
    // The counterpart of the choice in Setup: 0 unverified, 1 asked of the user, 2 compared by
    // fingerprint. The fingerprint text is stored in each case.
    par.CertVerify = !cbVerify.Checked() ? 0 : rbFingerprint.Checked() ? 2 : 1;
    par.Fingerprint = edFingerprint.Text().trimmed();
    return par;
}

void TFtpDialog::Finish(TFtpParams &AFtpPar)
{
    // The caller's record is complete before the histories are touched, so a failing settings file
    // cannot lose it. The histories take their texts from it, so they get the trimmed server and
    // the directory with "/".
    AFtpPar = CurrentParams();
    const std::tuple<TComboBoxState *, const char *, QString> histories[] = {
        {&cbServer, kFtpServerSection, AFtpPar.Host},
        {&cbUser, kFtpUserSection, AFtpPar.Username},
        {&cbDir, kFtpDirSection, AFtpPar.Directory}};
    for (const auto &[combo, section, text] : histories) {
        TStringList entries(combo->Items());
        AddHistoryEntryEx(entries, text, kFtpHistoryCount);
        combo->SetItems(entries.Texts());
    }
    if (FIniName.isEmpty())
        return;
    // The settings are stored; a lost history is not worth an error. One
    // read and one write of the settings file for all three.
    try {
        TMemIniFile ini(FIniName);
        for (const auto &[combo, section, text] : histories)
            WriteHistoryToIniEx(ini, QLatin1String(section), QString(), true, TStringList(combo->Items()),
                                kFtpHistoryCount, false);
        ini.UpdateFile();
    } catch (const Exception &e) {
        // Logged only: OK has already been accepted and the record written.
        WriteServiceLog(e.Message());
    }
}

// Moves the port along with the mode. The two explicit modes start as ordinary FTP connections and
// leave the port alone; the certificate page opens for each mode but "None".
void TFtpDialog::SecureChange()
{
    const int mode = cbSecure.ItemIndex();
    if (mode == kSecureNone)
        edtPort.SetText(QString::number(kPlainPort));
    else if (mode == kSecureImplicit)
        edtPort.SetText(QString::number(kImplicitPort));
    btnCert.SetEnabled(mode > kSecureNone);
}

void TFtpDialog::PortChange()
{
    bool ok = false;
    // A 0 turns into 21. An empty or non-numeric text is left alone (ok is false), so the user can
    // clear the field and type a new port.
    if (edtPort.Text().trimmed().toInt(&ok) == 0 && ok)
        edtPort.SetText(QString::number(kPlainPort));
}

// Runs from Setup too, to enable or disable the offset controls.
void TFtpDialog::TimeOffsetClick()
{
    const bool on = cbTimeOffset.Checked();
    for (TControlState *control : std::initializer_list<TControlState *>{&edOffset, &udOffset, &laHours})
        control->SetEnabled(on);
    // Only a user's tick proposes the system's present offset from UTC; a loaded offset must not
    // be overwritten. The seconds are cut to whole hours: 19800 (5:30) gives 5.
    if (on && cbTimeOffset.UserChange())
        edOffset.SetValue(QDateTime::currentDateTime().offsetFromUtc() / 3600);
}

void TFtpDialog::UpdateCertControls()
{
    const bool verify = cbVerify.Checked();
    rbInteractive.SetEnabled(verify);
    rbFingerprint.SetEnabled(verify);
    // The fingerprint controls need both the verify box and the fingerprint button. Disabling them
    // keeps the text, so it is back when the user switches on again.
    const bool fingerprint = verify && rbFingerprint.Checked();
    laFingerprint.SetEnabled(fingerprint);
    edFingerprint.SetEnabled(fingerprint);
    btnPaste.SetEnabled(fingerprint);
}

void TFtpDialog::ShowPassword()
{
    edPassword.SetText(PasswordDots(FPassword));
}

void TFtpDialog::ShowProxy()
{
    const bool on = cbProxy.Checked();
    edProxyInfo.SetEnabled(on);
    btnProxy.SetEnabled(on);
    // Shows "server:port", such as "proxy:8080". The text is for display only; FProxy keeps its
    // data while the box is off.
    edProxyInfo.SetText(on && !FProxy.Server.isEmpty() ? FProxy.Server + u':' + QString::number(FProxy.Port)
                                                        : QString());
}

void TFtpDialog::ProxyClick()
{
    // Only a user's tick opens the proxy dialog; the box then tells
    // whether a proxy is set.
    if (cbProxy.Checked() && cbProxy.UserChange()) {
        EditFtpProxy(FProxy, false);
        // An accepted proxy dialog always sets a mode from 1 to 6, so the tick stays. A cancel
        // leaves FProxy alone, and with no mode set before the box is unticked again.
        cbProxy.SetChecked(FProxy.Mode != TIdFtpProxyType::fpcmNone);
    }
    ShowProxy();
}

void TFtpDialog::ProxyBtnClick()
{
    if (EditFtpProxy(FProxy, false))
        ShowProxy();
}

void TFtpDialog::DirBtnClick()
{
    if (cbServer.Text().trimmed().isEmpty() || cbUser.Text().trimmed().isEmpty()) {
        ShowErrorBoxAt(BottomLeftOf(btnDir, 0, 0), Tr("Please specify FTP server and username"),
                       TDefaultMonitor::dmActiveForm);
        return;
    }
    // The browser connects with the port as typed, not the one loaded.
    if (!CheckPort(BottomLeftOf(btnDir, 0, 0)))
        return;
    QString subDir;
    // The browser gets the settings as typed, before they are stored. The directory changes only
    // when one was chosen.
    if (SelectFtpSubDirectory(CurrentParams(), subDir))
        cbDir.SetText(subDir);
}

void TFtpDialog::PlaceholderClick()
{
    // The placeholder is appended at the end of the text; an empty result changes nothing.
    const QString placeholder = SelectPlaceholder(BottomLeftOf(btnPlaceholder, 0, 0), TPhType::ptTime, QString());
    if (!placeholder.isEmpty())
        cbDir.SetText(cbDir.Text() + placeholder);
}

void TFtpDialog::PasswordClick()
{
    // The prompt works on a copy, so FPassword and its dots change only when it is accepted.
    QByteArray pwd = FPassword;
    if (SpecifyAnsiPasswordAt(BottomLeftOf(btnPassword, 0, 0), Form.Caption(), pwd)) {
        FPassword = pwd;
        ShowPassword();
    }
}

void TFtpDialog::PasteClick()
{
    // Emptied first, so the old fingerprint is gone even when the view has set no clipboard
    // function. Calling an unset std::function would throw, hence the test.
    edFingerprint.SetText(QString());
    if (ClipboardText)
        edFingerprint.SetText(ClipboardText().trimmed());
}

void TFtpDialog::EditHistList()
{
    if (!FPopupCombo)
        return;
    TComboBoxState &combo = *FPopupCombo;
    TStringList entries(combo.Items());
    if (EditHistoryList(BottomLeftOf(combo, 0, 0), QString(), combo.Hint(), entries)) {
        // The text is put back after the list is replaced, so editing the history does not alter
        // what is entered. Only the combo is changed here; Finish writes the lists to the settings
        // file.
        const QString text = combo.Text();
        combo.SetItems(entries.Texts());
        combo.SetText(text);
    }
}

bool TFtpDialog::ShowHints()
{
    return VlSettings.ViewSettings.ShowToolTips;
}

void TFtpDialog::ShowHelp()
{
    ShowHelpTopic(THelpTopic::htTaskFtp);
}

// ---- TFtpProxyDialog ---------------------------------------------------------

TFtpProxyDialog::TFtpProxyDialog()
{
    Form.SetCaption(TrDomain(kDialogsDomain, "FTP proxy server options"));
    laProxy.SetCaption(TrDomain(kDialogsDomain, "Server name:"));
    laPort.SetCaption(TrDomain(kDialogsDomain, "Port:"));
    laUser.SetCaption(TrDomain(kDialogsDomain, "User name:"));
    laPassword.SetCaption(TrDomain(kDialogsDomain, "Password:"));
    cbShowPwd.SetCaption(TrDomain(kDialogsDomain, "Show password"));
    rgMethod.SetCaption(TrDomain(kDialogsDomain, "Connection method"));
    // The order is the stored mode less one; a new method goes at the end, together with
    // kProxyMethods.
    rgMethod.SetItems({TrDomain(kDialogsDomain, "Send command USER user@hostname"),
                       TrDomain(kDialogsDomain, "Send command SITE (with logon)"),
                       TrDomain(kDialogsDomain, "Send command OPEN"),
                       TrDomain(kDialogsDomain, "USER user@firewalluser@hostname"),
                       TrDomain(kDialogsDomain, "Transparent"),
                       TrDomain(kDialogsDomain, "USER hostuserID@hostname firewallUsername")});
    OKBtn.SetCaption(TrDomain(kDialogsDomain, "OK"));
    CancelBtn.SetCaption(TrDomain(kDialogsDomain, "Cancel"));
    OKBtn.OnClick = [this](TControlState &) {
        if (CheckOk())
            CloseModal(mrOk);
    };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TFtpProxyDialog::Setup(const TFtpProxyParams &AProxyPar, bool AShowPwd)
{
    cbShowPwd.SetVisible(AShowPwd);
    edProxy.SetText(AProxyPar.Server);
    edtPort.SetText(QString::number(AProxyPar.Port));
    edUser.SetText(AProxyPar.Username);
    // Unlike the FTP dialog, this edit holds the password itself, and Finish converts it back with
    // PasswordToAnsi.
    edProxyPwd.SetText(AnsiToPassword(AProxyPar.Password));
    // No proxy, or a method this dialog does not offer: the first method.
    const int mode = int(AProxyPar.Mode) & 0x7F;
    // Only the low seven bits of the mode are looked at: 3 selects item 2, while 0 or 9 selects
    // item 0.
    rgMethod.SetItemIndex(mode >= 1 && mode <= kProxyMethods ? mode - 1 : 0);
}

bool TFtpProxyDialog::Execute(TFtpProxyParams &AProxyPar, bool AShowPwd)
{
    Setup(AProxyPar, AShowPwd);
    BackupDialogViews().ExecuteFtpProxy(*this);
    if (ModalResult() != mrOk)
        return false;
    Finish(AProxyPar);
    return true;
}

bool TFtpProxyDialog::CheckOk()
{
    // Uses the same second argument as Finish, so the text accepted here is read the same way when
    // it is stored.
    if (PortFromText(edtPort.Text(), 0) < 0) {
        ShowErrorBoxAt(BottomLeftOf(OKBtn, 0, 0),
                       GuardedFormat(TrDomain(kDialogsDomain, "Invalid port number (%s)"), edtPort.Text()),
                       TDefaultMonitor::dmActiveForm);
        if (OnFocusControl)
            OnFocusControl(edtPort);
        return false;
    }
    return true;
}

void TFtpProxyDialog::Finish(TFtpProxyParams &AProxyPar) const
{
    AProxyPar.Server = edProxy.Text().trimmed();
    AProxyPar.Port = PortFromText(edtPort.Text(), 0);
    AProxyPar.Username = edUser.Text();
    AProxyPar.Password = PasswordToAnsi(edProxyPwd.Text());
    // Without a selection the index -1 is raised to 0 and gives mode 1. An accepted dialog thus
    // never returns "no proxy"; switching it off is left to cbProxy in the FTP dialog.
    AProxyPar.Mode = TIdFtpProxyType(std::clamp(rgMethod.ItemIndex(), 0, kProxyMethods - 1) + 1);
}

// ---- Globals ------------------------------------------------------------------

bool EditFtpSettings(TFtpParams &AFtpPar, bool ABackup, int APage)
{
    TFtpDialog dialog;
    // Before Execute, whose Setup needs the histories and whose Finish needs the file name to
    // store them.
    dialog.Init(IniFileName);
    return dialog.Execute(AFtpPar, ABackup, APage);
}

bool EditFtpProxy(TFtpProxyParams &AProxyPar, bool AShowPwd)
{
    TFtpProxyDialog dialog;
    return dialog.Execute(AProxyPar, AShowPwd);
}

} // namespace vl
