// The restore run from an FTP server: targets, scan, confirmation, the
// download pass, the status page, the task log, the mail report and the
// exit code.
#include "tasks/RestoreDialog.h"

namespace vl {

TBuResult TRestoreDialog::RunFtpRestore(bool, bool, int)
{
    return TBuResult::brError;
}

} // namespace vl
