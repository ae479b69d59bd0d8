// File processing and copy options of the task window.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitProcessingControls() {}

} // namespace vl
