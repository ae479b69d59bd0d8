// The cleanup window: files older than three months in a local backup,
// compared with a folder, with a type list, a filter, the security copies
// kept and a mail report.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/BackupForm.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/qt/CleanUpDialogView.h"

namespace vl::shots {

bool RenderCleanUpWindow(const QString &ADir, const TShotTheme &ATheme)
{
    TBackupForm form;
    TCleanUpDialog dialog(form);
    dialog.FormCreate();
    dialog.cbDirectory.AddItem(QStringLiteral("/media/ann/Backup/Daily"));
    dialog.cbDirectory.SetText(QStringLiteral("/media/ann/Backup/Daily"));
    dialog.reCount.SetValue(3);
    dialog.SetAgeMode(3, true);
    dialog.edTypes.SetText(QStringLiteral("TMP,BAK,LOG"));
    dialog.SetTypeMode(kCuTypesExcept);
    dialog.SetSyncMode(kCuSyncDir);
    dialog.cbSyncDir.SetText(QStringLiteral("/home/ann/Documents"));
    dialog.RFilter.SetMode(TFilterMode::fmExclude);
    dialog.RFilter.SetFilter(QStringLiteral("*.kdbx"));
    dialog.UpdateFilterText();
    dialog.BakSec.Selection = TSecSelections{TSecSelection::ssDirs, TSecSelection::ssFiles};
    dialog.UpdateSecTexts();
    dialog.cbRecycle.SetChecked(true);
    dialog.ProtMode = 2;
    dialog.UpdateLogModeText();
    dialog.MailMode = TMailMode::mmError;
    dialog.cbSendMail.SetChecked(true);
    TCleanUpDialogView view(dialog);
    return ShootDialog(view, ADir, QStringLiteral("cleanup"), ATheme);
}

} // namespace vl::shots
