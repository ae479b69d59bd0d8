// The FTP connection dialogs: the whole connection and the proxy (the
// remote directory browser is in backup/FtpDirDialog.h).
#pragma once

#include "engine/FtpUtils.h"

namespace vl {

// ABackup: the settings of a backup task (placeholders and file-name case
// offered); APage: the page shown first (0 general, 1 advanced, 2 server
// certificate). True on OK with AFtpPar changed.
bool EditFtpSettings(TFtpParams &AFtpPar, bool ABackup, int APage);
// True on OK with AProxyPar changed.
bool EditFtpProxy(TFtpProxyParams &AProxyPar, bool AShowPwd);

} // namespace vl
