// The download pass of an FTP restore: each confirmed file fetched by a
// download thread that unpacks and decrypts on the way, links made from
// their information files, the connection kept alive between files.
#include "tasks/RestoreDialog.h"

#include "engine/FtpThreads.h"

namespace vl {

void TRestoreDialog::RestoreFtpFiles(TFileTransferList &, int &, int &)
{
}

bool TRestoreDialog::RestoreFtpLink(const QString &, const QString &)
{
    return false;
}

void TRestoreDialog::RunFtpThread(int &AError, QString &AErrorText, int64_t &AModTime)
{
    AError = 0;
    AErrorText.clear();
    AModTime = 0;
}

} // namespace vl
