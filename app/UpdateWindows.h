// The windows of an update: the dialog that offers a newer version and the
// download window that fetches and verifies it.
#pragma once

#include "engine/HttpClient.h"

#include <QString>

namespace vl {

// The update dialog: "Yes" (mrYes), "Later" (mrCancel, also when it closes
// itself after 10 s with AutoClose) or "No" (mrNo, offered with ShowNeg).
// Only "Yes" takes over the dialog's choices into CheckHash (0 none, 1 MD5,
// 2 SHA-256) and CleanDownload. Without a display: mrCancel.
int ShowUpdateDialog(const QString &AVersion, bool ShowNeg, bool AutoClose, int &CheckHash, bool &CleanDownload);

// Downloads AURL into AFilename with the download window, verified by the
// hash file of CheckHash. The bytes go to AFilename + ".part", which is
// renamed to AFilename only after the download and the check succeeded and
// deleted otherwise, so a failed download never replaces AFilename nor
// leaves a file under it. False with ErrorMsg set on failure.
bool DownloadFile(const QString &ATitle, const QString &AURL, const QString &AFilename, QString &ErrorMsg,
                  int CheckHash, const THttpProxyParams &AProxyPar, const THttpSSLParams &ASSLParams);

} // namespace vl
