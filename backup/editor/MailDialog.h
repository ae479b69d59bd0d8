// The mail settings dialog of a task, with its test mail and the window
// that shows the test's result.
#pragma once

#include "backup/model/MailSettings.h"
#include "core/MessageService.h"
#include "ui/DialogLogic.h"
#include "ui/History.h"
#include "ui/ListItemsState.h"
#include "ui/NumberEdits.h"
#include "ui/StringList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace vl {

class TmMailer;

// Entries of the server, user and subject histories, and of the address
// history shared by the sender and reply-to boxes.
inline constexpr int kMailComboHistory = 15;
inline constexpr int kMailAddressHistory = 50;

// A recipient's check mark: checked (every report), grayed (reports of
// runs with errors only, stored with "#") or unchecked (off, "*").
enum class TRecipientState { rsOn, rsOnError, rsOff };

// Items of rgSend and rgAttachLog.
enum { kSendNever, kSendOnError, kSendAlways };
enum { kAttachAlways, kAttachOnError, kAttachNever };

class TMailDialog : public TDialogLogic {
public:
    TMailDialog();
    // Writes the address history back to the settings file given to Init.
    ~TMailDialog() override;

    TControlState laTask;      // the task's caption
    TRadioGroupState rgSend;   // Never / Only on errors / As specified ...
    TControlState gbServer;    // "SMTP server"
    TControlState laServer;
    THistoryCombo cbServer;
    TControlState laUser;
    THistoryCombo cbUser;
    TControlState laPwd;
    TEditState edPwd;          // one black circle per character, read-only
    TButtonState btnPwd;
    TControlState gbMessage;   // "Message"
    TControlState laSender;
    TComboBoxState cbSender{true};
    TControlState laReplyTo;
    TComboBoxState cbReplyTo{true};
    TControlState gbRecipients;
    // One row per recipient; the object of a row is its TRecipientState.
    TListItemsState lbRecipients;
    TButtonState btnAddRcpt;
    TButtonState btnEditRcpt;
    TButtonState btnRemRcpt;
    TControlState laSecure;
    TComboBoxState cbSecure;   // in the order of TSecTransfer
    TControlState laPort;
    TRangeEdit edPort;
    TRadioGroupState rgAttachLog;
    TControlState gbZip;       // the group of the zip choice
    TComboBoxState cbZip;      // in the order of TZipMode
    TControlState laSubject;
    THistoryCombo cbSubject;
    TButtonState btnPh;
    TControlState gbAttachments; // "Further attachments"
    TListItemsState lbAttachments; // several rows can be selected
    TButtonState btnAddAtt;
    TButtonState btnEditAtt;
    TButtonState btnRemAtt;
    TButtonState btnTest;
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // The histories from the settings file AIniName; only the first call
    // with a name counts.
    void Init(const QString &AIniName);
    // Shows the dialog for AMailData and AMode; on OK both are changed and
    // true comes back. AMailer sends the test mail.
    bool Execute(TmMailer &AMailer, const QString &ATask, TMailData &AMailData, TMailMode &AMode);

    // The steps of Execute, for the view and for tests.
    void Setup(const QString &ATask, const TMailData &AMailData, TMailMode AMode);
    // The settings as the controls show them.
    TMailData Data();
    TMailMode Mode() const;
    // First failing rule: its box, the focus or the recipient question;
    // true when all pass.
    bool CheckSettings();
    // OK: CheckSettings, then the dialog closes with mrOk.
    void OkClick();
    // Sends the test mail through AMailer and shows its result. A server
    // certificate that cannot be verified is shown for the user to trust;
    // its fingerprint then goes into the settings (Data).
    void SendTestMail(TmMailer &AMailer);

    TRecipientState RecipientState(int AIndex) const;
    void SetRecipientState(int AIndex, TRecipientState AState);
    // The user set a recipient's check box; ignored while the list is
    // disabled.
    bool UserSetRecipientState(int AIndex, TRecipientState AState);
    // Adds AAddress checked and selected, or selects it when listed.
    void AddRecipient(const QString &AAddress);
    // Adds up to kMaxMailAttachments in all; the rest is refused with a
    // box. True when every file was taken.
    bool AddAttachments(const QStringList &AFiles);
    // The zip password kept for "Encrypted".
    const QByteArray &ZipPassword() const { return FZipPwd; }
    // Edits the history of a combo box ("Edit list ..."); the sender and
    // reply-to boxes share the address history. Other combo boxes without
    // a history are left alone.
    void EditHistory(TComboBoxState &ACombo);
    const TStringList &AddressHistory() const { return FAddresses; }
    // F1.
    void HelpKey();

    // The focus goes to a control after a failed check; set by the view.
    std::function<void(TControlState &)> OnFocusControl;
    // The selection (start, length) of the subject's edit, where a
    // placeholder goes; without it the placeholder is appended.
    std::function<std::pair<int, int>(const TControlState &)> SelectionOf;

private:
    void SecureChange();
    void AttachLogClick();
    void ZipChange();
    void PwdClick();
    void AddRcptClick();
    void EditRcptClick();
    void RemRcptClick();
    void AddAttClick();
    void EditAttClick();
    void RemAttClick();
    void PhClick();
    void ShowPassword();
    void Focus(TControlState &AControl);
    void ShowAttachmentLimit();

    TmMailer *FMailer = nullptr;
    QString FIniName;
    QString FAction;  // the task caption up to its first ":"
    TStringList FAddresses;
    QString FPassword;
    QByteArray FZipPwd;
    int FLastSecure = 0;
    int FLastZip = 0;
    // The accepted certificate fingerprint and the "server:port" it was
    // accepted for: it stays with the settings only while they name that
    // server.
    QString FFingerprint;
    QString FFingerprintServer;
};

// The window that shows the outcome of a test mail.
class TMailTestDialog : public TDialogLogic {
public:
    TMailTestDialog();

    TMsgDlgType IconType = TMsgDlgType::mtInformation; // mtCustom: no icon
    TControlState laText;
    TControlState gbLog;   // "SMTP communication log"
    TButtonState btnShow;
    TButtonState btnDelete;
    TButtonState OKBtn;

    // Always true.
    bool Execute(const QString &AText, const QString &ALogFile, TMsgDlgType AType);
    void Setup(const QString &AText, const QString &ALogFile, TMsgDlgType AType);
    const QString &LogFile() const { return FLogFile; }

private:
    void UpdateButtons();
    QString FLogFile;
};

// AMailer sends the test mail; ATask is shown in the dialog's head. True on
// OK with AMailData and AMode changed.
bool EditMailSettings(TmMailer &AMailer, const QString &ATask, TMailData &AMailData, TMailMode &AMode);
// The result of a test mail, with the protocol log ALogFile to show or
// delete; always true.
bool ShowMailTestResult(const QString &AText, const QString &ALogFile, TMsgDlgType AType);

} // namespace vl
