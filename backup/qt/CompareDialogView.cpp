/*
 * Empty view for the time comparison dialog: returns immediately, leaving it unchanged.
 */
#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunTimeCompareView(TTimeCompareDialog &) {}

} // namespace vl
