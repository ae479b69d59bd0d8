/*
 * Answers each account request as not confirmed, changing neither name nor password.
 */
#include "backup/AccountDialog.h"

#include "backup/BackupDialogViews.h"

namespace vl {

bool EditAccount(const QString &, const QString &, QString &, QString &, bool, bool, int)
{
    return false;
}

} // namespace vl
