// The local restore run, the Start button and the unattended run.
#include "tasks/RestoreDialog.h"

namespace vl {

TBuResult TRestoreDialog::StartRestore(const QString &, int, int, TInteraction) { return TBuResult::brError; }
void TRestoreDialog::StartBtnClick() {}
TBuResult TRestoreDialog::RunLocalRestore(bool, bool, int &, int) { return TBuResult::brError; }
bool TRestoreDialog::RemoveEmptyDirs(const QString &, const QString &) { return false; }

} // namespace vl
