#include "backup/BackupForm.h"

#include "core/DateTime.h"
#include "core/Translate.h"

#include <cmath>

namespace vl {

TBackupForm::TBackupForm()
{
    JoinRadioButtons({&rbFtp, &rbWin});
    // Each method page keeps its own structure.
    JoinRadioButtons({&rbDrives, &rbOrigin, &rbOneDir, &rbRoot});
    JoinRadioButtons({&rbOneZip, &rbZipRoot, &rbZipDir, &rbZipOrg});
    JoinRadioButtons({&rbSingle, &rbZip});
    JoinRadioButtons({&rbSyncBefore, &rbSyncAfter});
    JoinRadioButtons({&rbExcludeDirs, &rbIncludeDirs});
    JoinRadioButtons({&IncludeRB, &ExcludeRB});
    // Each method page shows its first structure until one is chosen there
    // (set before the handlers are wired, so nothing runs).
    rbDrives.SetChecked(true);
    rbOneZip.SetChecked(true);

    NewPeriod.Days = 1;
    ResetNewPeriod();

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

void TBackupForm::ResetNewPeriod()
{
    // The time period handed to new source entries: the last four years,
    // from 06:00; Days keeps its value.
    const TDateTime today = std::floor(Now());
    NewPeriod.Mode = TTimeMode::tmAll;
    NewPeriod.TmRef = TTimeRef::trModify;
    NewPeriod.DayTime = 0.25;
    NewPeriod.Dat1 = today - 1461;
    NewPeriod.Dat2 = today;
}

TBackupForm::~TBackupForm()
{
    // The recent-task entries live in menus declared after the list, which
    // go first: take them out while those menus still exist.
    TaskList.SetMenu(nullptr);
    TaskList.SetMenu2(nullptr);
}

} // namespace vl
