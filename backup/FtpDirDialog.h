// The remote directory browser of the FTP settings: connects with the
// settings being edited and shows the server's folders level by level.
#pragma once

#include "engine/FtpUtils.h"

#include <QString>

namespace vl {

// Connects as a run does and lets the user pick a folder below the
// settings' directory; true with ASubDir set on OK.
bool SelectFtpSubDirectory(const TFtpParams &AFtpPar, QString &ASubDir);

} // namespace vl
