// The folder and file selection dialogs and the two confirmations.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/SelectionDialogs.h"
#include "backup/editor/qt/SelectionDialogsView.h"
#include "platform/Thread.h"

namespace vl::shots {

// Sets up four selection and confirmation dialogs with made-up paths and captures them one after
// the other. In each block Setup fills the logic object, the view is built on it and ShootDialog
// takes the picture. The file selection has an extra step in between: its list box is overwritten
// after Setup and before the view exists. A failed picture makes the result false but does not
// stop the later ones.
bool RenderSelectionDialogs(const QString &ADir, const TShotTheme &ATheme)
{
    bool ok = true;
    {
        TPhDirDialog logic;
        logic.Setup(kDefaultPos, QStringLiteral("Replace the folder of the selected entry"),
                    QStringLiteral("%Documents%/Projects"));
        TPhDirDialogView view(logic);
        ok = ShootDialog(view, ADir, QStringLiteral("phdir"), ATheme) && ok;
    }
    {
        TSelectFilesDialog logic;
        logic.Setup(kDefaultPos, QStringLiteral("/home/alice/Documents/Reports"),
                    {QStringLiteral("annual-2025.odt"), QStringLiteral("budget.ods")}, false);
        // A fixed listing, so the picture does not depend on this machine.
        logic.FileListBox.SetItems(TStringList({QStringLiteral(".directory"), QStringLiteral("annual-2024.odt"),
                                                QStringLiteral("annual-2025.odt"), QStringLiteral("budget.ods"),
                                                QStringLiteral("minutes.txt"), QStringLiteral("travel.pdf")}));
        // Indices count from 0 in the six names just set, so 1 is annual-2024.odt and 4 is
        // minutes.txt. The selection has to follow SetItems, and reordering the names moves it to
        // other files.
        logic.FileListBox.SetSelected(1, true);
        logic.FileListBox.SetSelected(4, true);
        TSelectFilesDialogView view(logic);
        ok = ShootDialog(view, ADir, QStringLiteral("selectfiles"), ATheme) && ok;
    }
    {
        TConfirmDelDirDialog logic;
        logic.Setup(kDefaultPos, QStringLiteral("/home/alice/Pictures/Holidays/2025/Mountains and lakes"),
                    QStringLiteral("/media/alice/Backup/Velkor/Pictures/Holidays/2025/Mountains and lakes"));
        TConfirmDelDirDialogView view(logic);
        ok = ShootDialog(view, ADir, QStringLiteral("confirmdeldir"), ATheme) && ok;
    }
    {
        TConfirmDeleteDialog logic;
        logic.Setup(QStringLiteral("Move documents to the archive"), kDelEmptySubDirs);
        TConfirmDeleteDialogView view(logic);
        ok = ShootDialog(view, ADir, QStringLiteral("confirmdelete"), ATheme) && ok;
    }
    return ok;
}

} // namespace vl::shots
