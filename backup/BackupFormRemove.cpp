// Removing a source entry, optionally with the files backed up from it.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitSourceRemoval()
{
}

// Placeholder: filled in as the command is built.
void TBackupForm::RemBtnClick() {}

} // namespace vl
