// The source list of the task window (adding, replacing, moving and removing
// entries), the tools-page folder tree and the pages that show the current
// entry.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitSourceList()
{
}

// Placeholders: filled in as the page is built.
void TBackupForm::ShowDirSettings(int, bool, bool, bool, bool) {}
void TBackupForm::RefreshCurrentDir(bool, bool, bool) {}
void TBackupForm::SyncShellTree() {}
void TBackupForm::SetToolsPage(int APage) { pcTools.SetActivePage(APage); }
void TBackupForm::SetSelectionPage(int APage) { pcSelect.SetActivePage(APage); }

} // namespace vl
