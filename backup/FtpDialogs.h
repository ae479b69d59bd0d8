// The FTP connection dialogs: the whole connection, the remote directory
// browser and the proxy.
#pragma once

#include "engine/FtpUtils.h"

namespace vl {

// ABackup: the settings of a backup task (placeholders and file-name case
// offered); APage: the page shown first (0 general, 1 advanced, 2 server
// certificate). True on OK with AFtpPar changed.
bool EditFtpSettings(TFtpParams &AFtpPar, bool ABackup, int APage);
// Connects as a run does and lets the user pick a folder below the
// settings' directory; true with ASubDir set on OK.
bool SelectFtpSubDirectory(const TFtpParams &AFtpPar, QString &ASubDir);
// True on OK with AProxyPar changed.
bool EditFtpProxy(TFtpProxyParams &AProxyPar, bool AShowPwd);

} // namespace vl
