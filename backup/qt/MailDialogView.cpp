/*
 * Empty views for the two mail dialogs: both return immediately, leaving them unchanged.
 */
#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunMailView(TMailDialog &) {}

void RunMailTestView(TMailTestDialog &) {}

} // namespace vl
