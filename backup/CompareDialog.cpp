/*
 * Both functions return false at once and leave the caller's values unchanged.
 */
#include "backup/CompareDialog.h"

#include "backup/BackupDialogViews.h"

namespace vl {

bool EditCompareSettings(QPoint, bool, bool, bool, int &, int &, bool &)
{
    return false;
}

bool EditTimeDifference(QPoint, int &, bool &)
{
    return false;
}

} // namespace vl
