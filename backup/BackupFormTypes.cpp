// The file type lists of the current source entry and the preconfigured type lists.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitTypesPage()
{
}

// Placeholders: filled in as the page is built.
void TBackupForm::FillTypeViews() {}
void TBackupForm::FilterListeChange() {}

} // namespace vl
