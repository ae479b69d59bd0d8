// The destination page of the task window.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitDestinationPage() {}

void TBackupForm::UpdateDestinationPage()
{
    UpdateDestModeControls();
}

} // namespace vl
