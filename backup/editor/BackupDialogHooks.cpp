/*
 * Fills the task form's callback slots with the functions that run the settings dialogs, so the
 * form reaches them only through its hooks. Functions whose parameters fit are assigned directly,
 * while lambdas supply fixed arguments or adapt the rest. Binding and unbinding cover the same
 * slots, so a hook added to one belongs in the other.
 */
#include "backup/editor/BackupDialogHooks.h"

#include "backup/editor/AccountDialog.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/CompareDialog.h"
#include "backup/editor/FilePreviewDialog.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/editor/FtpDirDialog.h"
#include "backup/editor/LogDialog.h"
#include "backup/editor/MailDialog.h"
#include "backup/editor/SecCopyDialogs.h"
#include "backup/editor/SelectionDialogs.h"

namespace vl {

void BindDialogHooks(TBackupForm &AForm)
{
    AForm.OnEditBakSecSettings = EditBakSecSettings;
    AForm.OnEditSyncSecSettings = EditSyncSecSettings;
    AForm.OnEditCompareSettings = EditCompareSettings;
    AForm.OnEditLogSettings = EditLogSettings;
    AForm.OnEditAccount = EditAccount;
    // The task window edits a backup task, starting on the general page.
    AForm.OnEditFtpSettings = [](TFtpParams &AFtpPar) { return EditFtpSettings(AFtpPar, true, 0); };
    AForm.OnEditMailSettings = EditMailSettings;
    AForm.OnShowFilePreview = ShowFilePreviewDialog;
    AForm.OnPhDirDialog = [](QPoint APos, const QString &ACaption, const QString &AStart, QString &ADir) {
        // ADir carries the start folder in and the choice out, so it is overwritten even on
        // cancel; only the return value tells whether a folder was chosen.
        ADir = AStart;
        return SelectDirWithPlaceholders(APos, ACaption, ADir);
    };
    // The position is worked out at each call, so the dialog follows the button if the layout
    // moves it.
    AForm.OnSelectFilesDialog = [&AForm](const QString &ADir, QStringList &ANames, bool &AExcept) {
        return SelectFilesAt(AForm.BottomLeftOf(AForm.FilterBtn), ADir, ANames, AExcept);
    };
    AForm.OnConfirmDelDir = ConfirmDirectoryRemoval;
    AForm.OnConfirmSourceDeletion = ConfirmSourceDeletion;
}

// Assigning nullptr destroys the stored callable, so don't call this from inside a running hook.
void UnbindDialogHooks(TBackupForm &AForm)
{
    AForm.OnEditBakSecSettings = nullptr;
    AForm.OnEditSyncSecSettings = nullptr;
    AForm.OnEditCompareSettings = nullptr;
    AForm.OnEditLogSettings = nullptr;
    AForm.OnEditAccount = nullptr;
    AForm.OnEditFtpSettings = nullptr;
    AForm.OnEditMailSettings = nullptr;
    AForm.OnShowFilePreview = nullptr;
    AForm.OnPhDirDialog = nullptr;
    AForm.OnSelectFilesDialog = nullptr;
    AForm.OnConfirmDelDir = nullptr;
    AForm.OnConfirmSourceDeletion = nullptr;
}

} // namespace vl
