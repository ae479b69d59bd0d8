// The restore window: separate files restored into a selected folder with
// an age limit and security copies, a single zip archive, and separate
// files on an FTP server restored to their source folders.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/BackupForm.h"
#include "tasks/RestoreDialog.h"
#include "tasks/qt/RestoreDialogView.h"

namespace vl::shots {

// Each picture has a dialog of its own in its own block, so no setting carries over from one to
// the next; only form is shared by the three.
bool RenderRestoreWindow(const QString &ADir, const TShotTheme &ATheme)
{
    TBackupForm form;
    bool ok = true;
    {
        TRestoreDialog dialog(form);
        // FormCreate comes before the example values, so whatever it sets up cannot replace them.
        dialog.FormCreate();
        dialog.cbSource.AddItem(QStringLiteral("/media/ann/Backup/Daily"));
        dialog.cbSource.SetText(QStringLiteral("/media/ann/Backup/Daily"));
        dialog.rbSelected.SetChecked(true);
        dialog.cbDest.SetText(QStringLiteral("/home/ann/Restored"));
        dialog.SetAgeMode(5);
        // The count follows SetAgeMode, so the value set here stands whatever the change of mode
        // does to the field.
        dialog.edCount.SetValue(2);
        dialog.cbEmptyDirs.SetChecked(true);
        dialog.cbSecCopies.SetChecked(true);
        dialog.ProtMode = 2;
        // ProtMode is assigned as a plain field, so the text that depends on it is refreshed by a
        // call.
        dialog.UpdateLogModeText();
        TRestoreDialogView view(dialog);
        ok = ShootDialog(view, ADir, QStringLiteral("restore-separate"), ATheme);
    }
    {
        TRestoreDialog dialog(form);
        dialog.FormCreate();
        dialog.cbSource.SetText(QStringLiteral("/media/ann/Backup/VL-Zip.zip"));
        dialog.cbDest.SetText(QStringLiteral("/home/ann"));
        dialog.RestMode = kRestSingleZip;
        dialog.cbSendMail.SetChecked(true);
        TRestoreDialogView view(dialog);
        // ShootDialog is called before ok is tested, so this picture is made even if the first one
        // failed.
        ok = ShootDialog(view, ADir, QStringLiteral("restore-zip"), ATheme) && ok;
    }
    {
        TRestoreDialog dialog(form);
        dialog.FormCreate();
        dialog.FtpPar.Host = QStringLiteral("backup.example.org");
        dialog.FtpPar.Username = QStringLiteral("ann");
        dialog.FtpPar.Directory = QStringLiteral("/velkor/daily");
        dialog.FtpPar.SecureMode = 1;
        // The server data is filled in first, so that it is in place when the dialog switches to
        // the FTP source.
        dialog.SetFtpSource(true);
        dialog.cbArchBit.SetChecked(true);
        dialog.SetAgeMode(3);
        dialog.edCount.SetValue(14);
        TRestoreDialogView view(dialog);
        ok = ShootDialog(view, ADir, QStringLiteral("restore-ftp"), ATheme) && ok;
    }
    return ok;
}

} // namespace vl::shots
