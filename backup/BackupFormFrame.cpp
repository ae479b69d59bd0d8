// The frame of the task window: caption, layout, showing and closing.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitWindowFrame() {}

void TBackupForm::UpdateTaskCaption() {}

} // namespace vl
