/*
 * Empty views for the two FTP dialogs: both return immediately, leaving them unchanged.
 */
#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunFtpView(TFtpDialog &) {}

void RunFtpProxyView(TFtpProxyDialog &) {}

} // namespace vl
