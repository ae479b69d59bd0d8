// The help navigation menu of the task window.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitHelpMenu() {}

} // namespace vl
