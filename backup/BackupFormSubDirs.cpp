// The subdirectory tree of the current source entry, its tags and the directory filters.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitSubDirPage()
{
    DirFilterList.SetMultiSelect(true);
}

// Placeholders: filled in as the page is built.
void TBackupForm::ShowSubDirTree() {}
void TBackupForm::ShowSubDirTree(TExtensionList &, bool) {}
void TBackupForm::BuildSubDirTree(const QString &, TStringList &, bool, bool) {}
void TBackupForm::ClearSubDirTree() {}

} // namespace vl
