/*
 * Both calls return false and leave the caller's security copy settings as they were.
 */
#include "backup/SecCopyDialogs.h"

#include "backup/BackupDialogViews.h"

namespace vl {

bool EditBakSecSettings(TBakOptions, bool, TSecSettings &)
{
    return false;
}

bool EditSyncSecSettings(bool, bool, TSecSettings &)
{
    return false;
}

} // namespace vl
