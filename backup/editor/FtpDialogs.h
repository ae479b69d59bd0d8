// The FTP connection dialogs: the whole connection and the proxy (the
// remote directory browser is in backup/editor/FtpDirDialog.h).
#pragma once

#include "engine/FtpUtils.h"
#include "ui/DialogLogic.h"
#include "ui/MenuState.h"
#include "ui/NumberEdits.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace vl {

// Pages of the FTP dialog (the page shown first is one of them).
inline constexpr int kFtpPageGeneral = 0;
inline constexpr int kFtpPageAdvanced = 1;
inline constexpr int kFtpPageCertificate = 2;
// Entries kept in each history of the FTP dialog.
inline constexpr int kFtpHistoryCount = 15;
// The INI sections of the histories in the program settings file.
inline constexpr const char *kFtpServerSection = "FtpServer";
inline constexpr const char *kFtpUserSection = "Usernames";
inline constexpr const char *kFtpDirSection = "FtpDirs";

// "FTP connection settings": every setting of a TFtpParams record.
class TFtpDialog : public TDialogLogic {
public:
    TFtpDialog();

    // The three pages, switched by buttons (no tabs).
    TPageControlState pcPages;

    // General page.
    TControlState laServer;
    TComboBoxState cbServer{true}; // history "FtpServer"
    TControlState laPort;
    TEditState edtPort;
    TControlState laUser;
    TComboBoxState cbUser{true}; // history "Usernames"
    TControlState laPassword;
    TEditState edPassword; // read-only: one U+25CF per character
    TButtonState btnPassword;
    TControlState laDir;
    TComboBoxState cbDir{true}; // history "FtpDirs"
    TButtonState btnDir;
    TButtonState btnPlaceholder; // backup tasks only
    TControlState laSecure;
    TComboBoxState cbSecure; // None, explicit if available, explicit required, implicit
    TButtonState btnCert;    // to the certificate page
    TCheckBoxState cbPassive;
    TCheckBoxState cbUtf8;
    TCheckBoxState cbIPv6;
    TCheckBoxState cbProxy;
    TEditState edProxyInfo; // read-only "server:port"
    TButtonState btnProxy;
    TButtonState btnAdvanced;

    // Advanced page: "Options" and "File names".
    TPageControlState pcOptions;
    TControlState tsOptions;
    TControlState tsFiles;
    TCheckBoxState cbOpts;
    TCheckBoxState cbExts;
    TCheckBoxState cbHost;
    TCheckBoxState cbWriteLog;
    TCheckBoxState cbKeepAlive;
    TCheckBoxState cbTimeOffset;
    TRangeEdit edOffset; // hours, -12 .. 12
    TNumUpDown udOffset;
    TControlState laHours;
    TControlState laConnTimeout;
    TRangeEdit edConnTimeout; // seconds, 1 .. 600
    TNumUpDown udConnTimeout;
    TControlState laRespTimeout;
    TRangeEdit edRespTimeout; // seconds, 1 .. 600
    TNumUpDown udRespTimeout;
    TControlState laAttempts;
    TRangeEdit edAttempts; // 1 .. 10
    TNumUpDown udAttempts;
    TControlState gbCase; // "Change to", backup tasks only
    TCheckBoxState cbLower;
    TCheckBoxState cbUpper;
    TControlState laInvalidChars;
    TEditState edInvalidChars;
    TCheckBoxState cbQuotes;
    TButtonState btnGeneral;

    // Certificate page.
    TCheckBoxState cbVerify;
    TRadioButtonState rbInteractive;
    TRadioButtonState rbFingerprint;
    TControlState laFingerprint;
    TEditState edFingerprint;
    TButtonState btnPaste;
    TButtonState btnCertGeneral;

    TButtonState OKBtn;
    TButtonState CancelBtn;
    // The popup of the history combos: "Edit list ...", a line, "Cancel".
    // The view tells which combo it opens on (PopupOn).
    TMenuItemState pmHistList;

    // Set by the view: puts the focus on a control.
    std::function<void(TControlState &AControl)> OnFocusControl;
    // Where the paste button takes its text from; the view installs the
    // clipboard.
    std::function<QString()> ClipboardText;

    // Only once, and only with a name: the histories are read from that
    // settings file and written back there on OK.
    void Init(const QString &AIniName);
    // Edits AFtpPar; ABackup offers the placeholders and the file-name
    // case; APage is the page shown first. True on OK with AFtpPar
    // changed; Cancel changes nothing.
    bool Execute(TFtpParams &AFtpPar, bool ABackup, int APage);

    // The steps of Execute, for the view and for tests.
    void Setup(const TFtpParams &AFtpPar, bool ABackup, int APage);
    // OK: an empty server or user name, or a number outside its range,
    // shows its message, focuses the control and keeps the dialog open.
    bool CheckOk();
    // After OK: the record from the controls, the histories updated and
    // written to the settings file.
    void Finish(TFtpParams &AFtpPar);
    // The record the controls describe now (the directory browser
    // connects with it).
    TFtpParams CurrentParams();

    // The buttons and boxes with more than a line of logic.
    void SecureChange();
    void PortChange();
    void TimeOffsetClick();
    void UpdateCertControls();
    void ProxyClick();
    void ProxyBtnClick();
    void DirBtnClick();
    void PlaceholderClick();
    void PasswordClick();
    void PasteClick();
    // The combo the popup is opened on, and "Edit list ..." on it.
    void PopupOn(TComboBoxState &ACombo) { FPopupCombo = &ACombo; }
    void EditHistList();

    // Whether the controls show their hints as tool tips (a setting).
    static bool ShowHints();
    // The help key: the help page of the FTP settings.
    static void ShowHelp();

    const QString &IniName() const { return FIniName; }
    const QByteArray &Password() const { return FPassword; }
    const TFtpProxyParams &Proxy() const { return FProxy; }

private:
    void FocusControl(TControlState &AControl);
    void ShowPassword();
    void ShowProxy();
    bool CheckRange(TRangeEdit &AEdit);
    // The port box and focus when the port text is not 1 .. 65535.
    bool CheckPort(const QPoint &AAt);

    QString FIniName;
    bool FInitDone = false;
    bool FBackup = true;
    QByteArray FPassword;
    TFtpProxyParams FProxy;
    // The record as it came in: values the controls show rounded (seconds,
    // hours) or clamped go back unchanged unless the user changed them.
    TFtpParams FLoaded;
    int FShownConnTimeout = 0;
    int FShownRespTimeout = 0;
    int FShownOffset = 0;
    int FShownSecure = 0;
    TComboBoxState *FPopupCombo = nullptr;
};

// "FTP proxy server options".
class TFtpProxyDialog : public TDialogLogic {
public:
    TFtpProxyDialog();

    TControlState laProxy;
    TEditState edProxy;
    TControlState laPort;
    TEditState edtPort;
    TControlState laUser;
    TEditState edUser;
    TControlState laPassword;
    TEditState edProxyPwd; // "*" unless "Show password" is checked
    TCheckBoxState cbShowPwd;
    TRadioGroupState rgMethod; // item i: proxy mode i + 1
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // Set by the view: puts the focus on a control.
    std::function<void(TControlState &AControl)> OnFocusControl;

    // True on OK with AProxyPar set (its mode then 1 to 6); Cancel changes
    // nothing.
    bool Execute(TFtpProxyParams &AProxyPar, bool AShowPwd);

    // The steps of Execute, for the view and for tests.
    void Setup(const TFtpProxyParams &AProxyPar, bool AShowPwd);
    // OK only with a port from 0 to 65535, else "Invalid port number (%s)".
    bool CheckOk();
    void Finish(TFtpProxyParams &AProxyPar) const;
};

// ABackup: the settings of a backup task (placeholders and file-name case
// offered); APage: the page shown first (0 general, 1 advanced, 2 server
// certificate). True on OK with AFtpPar changed.
bool EditFtpSettings(TFtpParams &AFtpPar, bool ABackup, int APage);
// True on OK with AProxyPar changed.
bool EditFtpProxy(TFtpProxyParams &AProxyPar, bool AShowPwd);

} // namespace vl
