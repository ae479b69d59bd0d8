// The file filter page of the current source entry (name filter, time slot,
// attributes and size).
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitFilesPage()
{
}

// Placeholders: filled in as the page is built.
void TBackupForm::ShowFileFilterPage() {}
void TBackupForm::ShowFilterMask() {}
void TBackupForm::AutoRescan() {}
void TBackupForm::FilterBtnClick() {}

} // namespace vl
