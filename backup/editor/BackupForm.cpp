#include "backup/editor/BackupForm.h"

#include "core/DateTime.h"
#include "core/Translate.h"

#include <cmath>

namespace vl {

TBackupForm::TBackupForm()
{
    JoinRadioButtons({&rbExcludeDirs, &rbIncludeDirs});
    JoinRadioButtons({&IncludeRB, &ExcludeRB});
    InitWindowFrame();
    InitDestinationPage();
    InitMethodPage();
    InitOptionPages();
    InitProcessingControls();
    InitSyncMailControls();
    InitHelpMenu();
    InitSourceList();
    InitSubDirPage();
    InitFilesPage();
    InitTypesPage();
    InitSourceRemoval();
    InitPreviews();
    InitLogViewing();
    InitDestinationEditMenu();
    InitTaskCommands();
}

TBackupForm::~TBackupForm()
{
    // The recent-task entries live in menus declared after the list, which
    // go first: take them out while those menus still exist.
    TaskList.SetMenu(nullptr);
    TaskList.SetMenu2(nullptr);
}

} // namespace vl
