#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunLogView(TLogDialog &) {}

} // namespace vl
