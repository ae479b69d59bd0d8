// The desktop shortcut dialog for one task with schedule entries offered,
// a status window and an after-run action chosen.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/DesktopIconDialog.h"
#include "backup/editor/qt/DesktopIconDialogView.h"

namespace vl::shots {

bool RenderShortcutDialog(const QString &ADir, const TShotTheme &ATheme)
{
    TDesktopIconDialog dialog;
    dialog.Setup(QStringLiteral("Create Desktop shortcut to start backups"),
                 QStringLiteral("\"/home/ann/Documents/Velkor/Daily.buj\""),
                 QStringLiteral("\"1: Daily\",\"2: Weekly photos\""), QStringLiteral("Vl-Bu-Daily"),
                 QStringLiteral("Backup: Daily"), 0);
    dialog.LoadOptions(QStringLiteral("/prompt:error /end:shutdown /hide"));
    TDesktopIconDialogView view(dialog);
    return ShootDialog(view, ADir, QStringLiteral("shortcut"), ATheme);
}

} // namespace vl::shots
