// Backup method and mode of the task window.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitMethodPage() {}

void TBackupForm::ApplyDestMode()
{
    UpdateOptionControls();
}

} // namespace vl
