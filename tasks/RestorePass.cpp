// The restore of the selected entries of a file transfer list.
#include "tasks/RestoreDialog.h"

namespace vl {

void TRestoreDialog::RestoreFiles(TFileTransferList &, int &, int &, int &) {}
int TRestoreDialog::RunCopyThread(bool, QString &) { return 0; }
void TRestoreDialog::CopyProgress(int, int64_t) {}
bool TRestoreDialog::RestoreLink(const QString &, const QString &) { return false; }

} // namespace vl
