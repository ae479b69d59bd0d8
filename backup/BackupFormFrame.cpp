// The frame of the task window: caption, layout, showing and closing.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitWindowFrame() {}

void TBackupForm::UpdateTaskCaption() {}

void TBackupForm::FormShow() {}

void TBackupForm::FormResize() {}

bool TBackupForm::FormCloseQuery()
{
    return true;
}

void TBackupForm::FormClose() {}

bool TBackupForm::FormKeyDown(int, Qt::KeyboardModifiers, TControlState *)
{
    return false;
}

} // namespace vl
