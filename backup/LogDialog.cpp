/*
 * Both calls return false and leave the caller's mode and name unchanged.
 */
#include "backup/LogDialog.h"

#include "backup/BackupDialogViews.h"

namespace vl {

bool EditLogSettings(QPoint, TLogKind, int &, QString &)
{
    return false;
}

bool EditLogMode(QPoint, TLogKind, int &)
{
    return false;
}

} // namespace vl
