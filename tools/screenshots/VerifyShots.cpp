// The verify window: separate files compared with a selected folder, with
// an age limit, a filter and a mail report.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/BackupForm.h"
#include "tasks/VerifyDialog.h"
#include "tasks/qt/VerifyDialogView.h"

namespace vl::shots {

bool RenderVerifyWindow(const QString &ADir, const TShotTheme &ATheme)
{
    TBackupForm form;
    TVerifyDialog dialog(form);
    dialog.FormCreate();
    dialog.cbSource.AddItem(QStringLiteral("/media/ann/Backup/Daily"));
    dialog.cbSource.SetText(QStringLiteral("/media/ann/Backup/Daily"));
    dialog.rbtSelect.SetChecked(true);
    dialog.cbDest.SetText(QStringLiteral("/home/ann/Documents"));
    dialog.SetAgeMode(6, true);
    dialog.reCount.SetValue(2);
    dialog.RFilter.SetMode(TFilterMode::fmExclude);
    dialog.RFilter.SetFilter(QStringLiteral("*.tmp|*.bak"));
    dialog.UpdateFilterText();
    dialog.ProtMode = 2;
    dialog.UpdateLogModeText();
    dialog.MailMode = TMailMode::mmError;
    dialog.cbSendMail.SetChecked(true);
    TVerifyDialogView view(dialog);
    return ShootDialog(view, ADir, QStringLiteral("verify"), ATheme);
}

} // namespace vl::shots
