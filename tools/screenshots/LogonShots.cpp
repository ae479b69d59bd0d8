// The logon dialog asking for an FTP account, with an earlier user name.
#include "tools/screenshots/Screenshots.h"

#include "platform/Thread.h"
#include "ui/LogonDialog.h"
#include "ui/qt/LogonDialogView.h"

namespace vl::shots {

bool RenderLogonDialog(const QString &ADir, const TShotTheme &ATheme)
{
    TLogonDialog logic;
    logic.cbName.SetItems({QStringLiteral("alice"), QStringLiteral("backup")});
    logic.Setup(QStringLiteral("Connect to ftp.example.org"),
                QStringLiteral("The FTP server asks for a user name and a password."), true, QStringLiteral("alice"));
    TLogonDialogView view(logic);
    view.show();
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("logon"), ATheme);
    view.hide();
    return ok;
}

} // namespace vl::shots
