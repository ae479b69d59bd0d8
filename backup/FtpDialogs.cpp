/*
 * Both calls return false at once and leave the passed parameters unchanged.
 */
#include "backup/FtpDialogs.h"

#include "backup/BackupDialogViews.h"

namespace vl {

bool EditFtpSettings(TFtpParams &, bool, int)
{
    return false;
}

bool EditFtpProxy(TFtpProxyParams &, bool)
{
    return false;
}

} // namespace vl
