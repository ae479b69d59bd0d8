#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunFtpView(TFtpDialog &) {}

void RunFtpDirView(TFtpDirDialog &) {}

void RunFtpProxyView(TFtpProxyDialog &) {}

} // namespace vl
