// The scan of a backup on an FTP server: the server folders walked with the
// connection's current folder, each file's restored name told by its
// extension.
#include "tasks/RestoreDialog.h"

namespace vl {

void TRestoreDialog::ScanFtpDirectory(const QString &, const QString &, TScanCounters &, TFileTransferList &, bool,
                                      const TAgeFilter &, int, const QString &)
{
}

int64_t TRestoreDialog::FtpListingTime(const TFtpFileInfo &) const
{
    return 0;
}

} // namespace vl
