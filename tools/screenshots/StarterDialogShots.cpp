// VlStarter's mail settings dialog with a server and two recipients, and
// its dialog that starts a program under another account.
#include "tools/screenshots/Screenshots.h"

#include "starter/AppDialog.h"
#include "starter/MailDlg.h"
#include "starter/qt/AppDialogView.h"
#include "starter/qt/MailDialogView.h"

namespace vl::shots {

// Captures two VlStarter dialogs with sample entries, first the mail settings and then the program
// start. The mail values are collected in a data record and handed over by Setup, while the second
// dialog takes the account through Setup and gets its two command fields written afterwards. Both
// views live until the function returns, and ShootDialog hides the first before the second is
// built.
bool RenderStarterDialogs(const QString &ADir, const TShotTheme &ATheme)
{
    MailDlg::TMailDialog mail;
    MailDlg::TMailData data;
    data.SMTP = QStringLiteral("smtp.example.org");
    data.Username = QStringLiteral("backup@example.org");
    data.Password = QStringLiteral("password");
    data.Sender = QStringLiteral("VlStarter");
    data.ReplyTo = QStringLiteral("admin@example.org");
    data.Recipients = QStringLiteral("admin@example.org,ann@example.org");
    data.Subject = QStringLiteral("VlStarter error report");
    data.Port = 587;
    data.SecureMode = TSecTransfer::stRequired;
    data.Enabled = true;
    mail.Setup(QStringLiteral("Send mail on errors"), true, data);
    MailDlg::TMailDialogQtView mailView(mail);
    bool ok = ShootDialog(mailView, ADir, QStringLiteral("startermail"), ATheme);

    StarterMain::TAppDialog app;
    app.Setup(QStringLiteral("backupadmin"), QStringLiteral("password"));
    app.edFileMgr.SetText(QStringLiteral("/usr/bin/nautilus"));
    app.cbApp.SetText(QStringLiteral("/usr/bin/gnome-text-editor /etc/fstab"));
    StarterMain::TAppDialogQtView appView(app);
    // The picture is taken before ok is looked at, so a failed mail picture does not suppress this
    // one.
    ok = ShootDialog(appView, ADir, QStringLiteral("starterapp"), ATheme) && ok;
    return ok;
}

} // namespace vl::shots
