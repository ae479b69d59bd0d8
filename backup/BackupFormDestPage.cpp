// The destination page of the task window.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitDestinationPage() {}

void TBackupForm::BuZielEnter() {}

void TBackupForm::BuZielExit(int) {}

void TBackupForm::BuZielKeyUp(int) {}

void TBackupForm::BuZielCloseUp() {}

void TBackupForm::paDriveIdClick() {}

void TBackupForm::UpdateDestinationPage()
{
    UpdateDestModeControls();
}

} // namespace vl
