// The mail settings dialog of a task with a recipient of each kind, and
// the result window of a test mail that went out.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/MailDialog.h"
#include "backup/editor/qt/MailDialogView.h"
#include "platform/Thread.h"

namespace vl::shots {

namespace {

bool RenderMail(const QString &ADir, const TShotTheme &ATheme)
{
    TMailData data;
    data.SMTP = QStringLiteral("smtp.example.org");
    data.Port = 587;
    data.SecureMode = TSecTransfer::stRequired;
    data.Username = QStringLiteral("ann");
    data.Password = QStringLiteral("secret");
    data.Sender = QStringLiteral("Nightly backup");
    data.ReplyTo = QStringLiteral("ann@example.org");
    data.Recipients = QStringLiteral("ann@example.org,#admin@example.org,*bob@example.org");
    data.Subject = QStringLiteral("Backup of %taskname% on %computername%");
    data.LogMode = TMailMode::mmError;
    data.ZipMode = TZipMode::zmYes;
    data.Attachments = {QStringLiteral("/home/ann/backup/restore notes.txt")};
    TMailDialog logic;
    logic.cbServer.SetItems({QStringLiteral("smtp.example.org")});
    logic.Setup(QStringLiteral("Daily: /home/ann"), data, TMailMode::mmAlways);
    TMailDialogView view(logic);
    view.show();
    view.adjustSize();
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("mail"), ATheme);
    view.hide();
    return ok;
}

bool RenderMailTest(const QString &ADir, const TShotTheme &ATheme)
{
    TMailTestDialog logic;
    logic.Setup(QStringLiteral("Mail notifications were sent to:\r\nann@example.org,admin@example.org"),
                QStringLiteral("/home/ann/.config/Velkor6/VlSmtp.log"), TMsgDlgType::mtInformation);
    // The picture shows the window as it is after a test that wrote a log.
    logic.btnShow.SetEnabled(true);
    logic.btnDelete.SetEnabled(true);
    TMailTestDialogView view(logic);
    view.show();
    view.adjustSize();
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("mailtest"), ATheme);
    view.hide();
    return ok;
}

} // namespace

bool RenderMailDialogs(const QString &ADir, const TShotTheme &ATheme)
{
    return RenderMail(ADir, ATheme) && RenderMailTest(ADir, ATheme);
}

} // namespace vl::shots
