/*
 * Each call answers as a cancelled dialog would: false, or mrCancel for a folder removal, with the
 * reference arguments left untouched.
 */
#include "backup/SelectionDialogs.h"

#include "backup/BackupDialogViews.h"

namespace vl {

bool SelectDirWithPlaceholders(QPoint, const QString &, QString &)
{
    return false;
}

bool SelectFilesAt(QPoint, const QString &, QStringList &, bool &)
{
    return false;
}

TModalResult ConfirmDirectoryRemoval(QPoint, const QString &, const QString &)
{
    return mrCancel;
}

bool ConfirmSourceDeletion(const QString &, int &)
{
    return false;
}

} // namespace vl
