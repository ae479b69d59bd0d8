// The option pages of the task window ("Other options", "Miscellaneous").
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitOptionPages() {}

void TBackupForm::ShowOptionPage(int AIndex)
{
    lbOptions.SetItemIndex(AIndex);
}

} // namespace vl
