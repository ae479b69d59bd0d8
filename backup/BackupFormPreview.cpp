// Previews of the files a task selects or leaves out.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitPreviews()
{
}

// Placeholders: filled in as the previews are built.
void TBackupForm::ShowSelectionPreview(const QString &, bool, bool, bool) {}
void TBackupForm::PreviewBtnClick() {}
void TBackupForm::pmiExludePreviewClick() {}
void TBackupForm::pmiBackupPreviewClick() {}
void TBackupForm::pmiNoBackupPreviewClick() {}

} // namespace vl
