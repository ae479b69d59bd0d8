/*
 * Empty view for the FTP folder dialog: returns immediately, leaving it unchanged.
 */
#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunFtpDirView(TFtpDirDialog &) {}

} // namespace vl
