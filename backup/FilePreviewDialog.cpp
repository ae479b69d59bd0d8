/*
 * Accepts the preview request and returns at once, showing nothing.
 */
#include "backup/FilePreviewDialog.h"

#include "backup/BackupDialogViews.h"

namespace vl {

void ShowFilePreviewDialog(const QString &, const QString &, const QString &, const TStringList &, int) {}

} // namespace vl
