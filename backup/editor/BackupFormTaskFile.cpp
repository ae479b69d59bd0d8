// The task editor's side of the task file: the save button follows the
// edit status, and a new task starts from empty pages.
#include "backup/editor/BackupForm.h"

namespace vl {

void TBackupForm::SetEditStatus(TEditStatus AStatus)
{
    TTaskHost::SetEditStatus(AStatus);
    sbSaveTask.SetEnabled(AStatus != TEditStatus::esSaved);
}

void TBackupForm::InitNewTask()
{
    ResetTaskOptions();
    ClearDirList();
    IncludeItem = -1;
    ExcludeItem = -1;
    ActTaskName.clear();
    ACaptType = TACaptionType::ctNew;
    UpdateTaskCaption();
    pcMain.SetActivePage(kMainPageDirs);
    pcTools.SetActivePage(kToolsPageDirs);
    SetSelectionPage(kSelPageSubDirs);
    pcMethod.SetActivePage(kMethodPageFiles);
    ResetNewPeriod();
    UpdateReplaceMenu();
    ClearSubDirTree();
    BuModeCB.SetItemIndex(BackupModeIndex());
    UpdateOptionControls();
    UpdateDestinationPage();
}

} // namespace vl
