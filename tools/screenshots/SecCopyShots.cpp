// The security-copy dialogs and the comparison dialog, each with typical
// values of a task.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/CompareDialog.h"
#include "backup/editor/SecCopyDialogs.h"
#include "backup/editor/qt/CompareDialogView.h"
#include "backup/editor/qt/SecCopyDialogsView.h"
#include "platform/Thread.h"

namespace vl::shots {

// Fills four dialogs with fixed values and takes one picture of each. The blocks follow one path:
// values go into a logic object through Setup, a Qt view is built on that object, and ShootDialog
// shows, captures and hides the view. Each block is its own scope, so one dialog is gone before
// the next is built, and the view, declared last, is destroyed before its logic. The result is
// true only when all four pictures succeed.
bool RenderSecCopyDialogs(const QString &ADir, const TShotTheme &ATheme)
{
    bool ok = true;
    {
        TSecSettings bak;
        bak.DirMode = TSecDirMode::sdSepDir;
        bak.DirPrefix = QStringLiteral("~");
        bak.DirSuffix = QStringLiteral("bak");
        bak.FileSuffix = QStringLiteral("bak-#");
        bak.MaxHist = 3;
        bak.MinHist = 1;
        bak.AgeInWeeks = 8;
        TSuffixDialog logic;
        logic.Setup(TBakOptions::boDefault, true, bak);
        TSuffixDialogView view(logic);
        // The call stands left of && so that it runs even after an earlier failure; with ok first,
        // one failed picture would skip the later ones.
        ok = ShootDialog(view, ADir, QStringLiteral("seccopy"), ATheme) && ok;
    }
    {
        TSecSettings sync;
        sync.DirMode = TSecDirMode::sdSubDir;
        sync.DirPrefix = QStringLiteral("_");
        sync.DirSuffix = QStringLiteral("%bdate%");
        sync.FileSuffix = QStringLiteral("sync");
        TSyncSuffixDialog logic;
        logic.Setup(false, false, sync);
        TSyncSuffixDialogView view(logic);
        ok = ShootDialog(view, ADir, QStringLiteral("synccopy"), ATheme) && ok;
    }
    {
        // Neither set gets a DirMode here, so both keep the default of TSecSettings.
        TSecSettings bak, sync;
        bak.Selection = {TSecSelection::ssFiles};
        bak.DirPrefix = QStringLiteral("~bak");
        bak.FileSuffix = QStringLiteral("bak-#");
        sync.DirPrefix = QStringLiteral("_sync");
        sync.FileSuffix = QStringLiteral("sync");
        TRestBakDialog logic;
        logic.Setup(TAction::taRestore, QStringLiteral("Restore: security copies"), bak, sync,
                    QStringLiteral("/home/user/Documents/Velkor/Daily.buj"));
        TRestBakDialogView view(logic);
        ok = ShootDialog(view, ADir, QStringLiteral("restbak"), ATheme) && ok;
    }
    {
        TTimeCompareDialog logic;
        logic.Setup(kDefaultPos, false, true, false, kCompareTimeSize, 2, true);
        TTimeCompareDialogView view(logic);
        ok = ShootDialog(view, ADir, QStringLiteral("compare"), ATheme) && ok;
    }
    return ok;
}

} // namespace vl::shots
