/*
 * Both calls return false; no mail is sent and the mail settings stay as passed.
 */
#include "backup/MailDialog.h"

#include "backup/BackupDialogViews.h"

namespace vl {

bool EditMailSettings(TmMailer &, const QString &, TMailData &, TMailMode &)
{
    return false;
}

bool ShowMailTestResult(const QString &, const QString &, const QString &, TMsgDlgType)
{
    return false;
}

} // namespace vl
