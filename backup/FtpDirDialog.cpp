/*
 * Returns false without connecting and leaves the caller's string unchanged.
 */
#include "backup/FtpDirDialog.h"

#include "backup/BackupDialogViews.h"

namespace vl {

bool SelectFtpSubDirectory(const TFtpParams &, QString &)
{
    return false;
}

} // namespace vl
