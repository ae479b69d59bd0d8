// VlStarter's error-report mail settings and their dialog, without
// widgets. The address histories are shared with the main program: they
// live in its settings file (sections "SmtpServer", "MailUser", "MailTo").
#pragma once

#include "engine/Mailer.h"
#include "ui/DialogLogic.h"
#include "ui/History.h"
#include "ui/ListItemsState.h"
#include "ui/NumberEdits.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vl::MailDlg {

struct TMailData {
    QString SMTP;
    QString Username;
    QString Password;
    QString Sender;
    QString ReplyTo;
    QString Recipients; // comma-separated
    QString Subject;
    int Port = 25;
    TSecTransfer SecureMode = TSecTransfer::stNone;
    bool WriteLog = false; // "Write communication log to file"; never stored
    bool Enabled = false;
};

class TMailDialog;

// Shows the dialog modally and returns when it is closed (outcome: the
// dialog's ModalResult). Installed by a GUI program; without one the dialog
// cannot be shown and Execute answers false.
using TMailDialogView = std::function<void(TMailDialog &ADialog)>;
void SetMailDialogView(TMailDialogView AView);

class TMailDialog : public TDialogLogic {
public:
    TMailDialog();
    // Writes the three histories back to the file given to LoadFromIni
    // (re-read first; only their sections are replaced; atomic).
    ~TMailDialog() override;

    TCheckBoxState cbEnabled; // caption: the Execute prompt; hidden without one
    TControlState laServer;
    THistoryCombo cbServer;   // history "SmtpServer", 15 entries
    TControlState laUser;
    THistoryCombo cbUser;     // history "MailUser", 15 entries
    TControlState laPwd;
    TEditState edPwd;         // read-only: one U+25CF per character, or clear text
    TButtonState btnPwd;
    TCheckBoxState cbShowPwd; // visible only when Execute's ShowPwd
    TControlState laSender;
    TComboBoxState cbSender{true};  // items: the address history
    TControlState laReplyTo;
    TComboBoxState cbReplyTo{true}; // items: the address history
    TControlState laRecipients;
    TListItemsState lbRecipients;
    TButtonState btnAddRcpt;
    TButtonState btnEditRcpt;
    TButtonState btnRemRcpt;
    TControlState laSecure;
    TComboBoxState cbSecure;  // "None", "If available (explicit)", "Require (explicit)", "Always (implicit)"
    TControlState laPort;
    TRangeEdit edPort;        // 1..32767
    TControlState laSubject;
    TEditState edSubject;
    TCheckBoxState cbWriteLog;
    TButtonState OKBtn;
    TButtonState CancelBtn;

    static TMailData DefaultValues();
    // Only the first call with a name counts: the histories from AIniName.
    void LoadFromIni(const QString &AIniName);
    // On OK: AMailDat set, sender and reply-to at the top of the address
    // history, true. Cancel (or no view): false, AMailDat unchanged.
    bool Execute(const QString &Prompt, bool ShowPwd, TMailData &AMailDat);

    // The steps of Execute, for the view and tests.
    void Setup(const QString &Prompt, bool ShowPwd, const TMailData &AMailDat);
    TMailData Data() const;
    // Refuses an empty server or recipient list (box, focus, the add input
    // for recipients); else closes with mrOk.
    void OkClick();
    void AddRecipient();
    void EditRecipient();
    void RemoveRecipient();
    void PasswordClick();

    const QStringList &AddressHistory() const { return FAddresses; }
    const QString &IniName() const { return FIniName; }
    // Puts the focus on a control after a refused OK; set by the view.
    std::function<void(TControlState &)> OnFocusControl;

private:
    void ShowPassword();
    void Focus(TControlState &AControl);
    // The address input (history as choices); false on Cancel or an empty
    // address.
    bool AskAddress(const QString &ATitle, QString &AAddress);
    QString FIniName;
    QString MailPwd;
    QStringList FAddresses; // "MailTo", up to 50
    int fSecureMode = 0;
    // The histories as read, so that only changed ones are written back.
    QStringList FLoadedServers, FLoadedUsers, FLoadedAddresses;
};

} // namespace vl::MailDlg
