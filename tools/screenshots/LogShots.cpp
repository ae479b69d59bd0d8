// The log settings dialog of a backup task with a log of its own, and the
// account dialog of a network destination with the repeat field.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/AccountDialog.h"
#include "backup/editor/LogDialog.h"
#include "backup/editor/qt/AccountDialogView.h"
#include "backup/editor/qt/LogDialogView.h"
#include "platform/Thread.h"

namespace vl::shots {

bool RenderLogDialogs(const QString &ADir, const TShotTheme &ATheme)
{
    TLogDialog log;
    log.Setup(kDefaultPos, TLogKind::lkBackup, true);
    log.ShowSettings(0x1C2, QStringLiteral("%taskname%.log"));
    TLogDialogView logView(log);
    bool ok = ShootDialog(logView, ADir, QStringLiteral("logsettings"), ATheme);

    TAccountDialog account;
    account.Setup(QStringLiteral("Account for network destination"),
                  QStringLiteral("User name and password for //nas.example.org/backup"), QStringLiteral("backup"),
                  QStringLiteral("secret-pass"), true, true, 0);
    TAccountDialogView accountView(account);
    ok = ShootDialog(accountView, ADir, QStringLiteral("account"), ATheme) && ok;
    return ok;
}

} // namespace vl::shots
