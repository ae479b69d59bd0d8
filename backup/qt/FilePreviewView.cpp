/*
 * Empty view for the file preview: returns immediately, leaving it unchanged.
 */
#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunFilePreviewView(TShowFilePreview &) {}

} // namespace vl
