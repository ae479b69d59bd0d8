/*
 * Defines the account dialog's view function, which returns at once.
 */
#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunAccountView(TAccountDialog &) {}

} // namespace vl
