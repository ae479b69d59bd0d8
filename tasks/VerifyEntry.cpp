// The verify window of the program: created by the first entry point that
// needs it, kept until the program ends.
#include "tasks/VerifyDialog.h"

#include "tasks/TaskModule.h"

#include "backup/host/TaskHost.h"
#include "engine/Encryption.h"

namespace vl {

namespace {

// Keeps the one verify window in a function-local static and passes each entry point's arguments
// on to it. Starting a run or opening a task goes through GetVerifyDialog, which gives
// ModuleDialog this holder and the module object. Saving settings, resetting the position and
// freeing look only at the holder, so they do nothing when no window exists.
std::unique_ptr<TVerifyDialog> &Instance()
{
    static std::unique_ptr<TVerifyDialog> instance;
    return instance;
}

TVerifyDialog &GetVerifyDialog()
{
    return ModuleDialog(Instance(), VerifyModule(), "verify");
}

// Can return null; the four callers that open the window then return an empty string.
TVerifyDialog *ShownVerifyDialog()
{
    return DialogToShow(GetVerifyDialog());
}

} // namespace

TVerifyModule &VerifyModule()
{
    static TVerifyModule module;
    return module;
}

TVerifyDialog *VerifyDialogInstance()
{
    return Instance().get();
}

// Skips DialogToShow, so an unattended run takes the window object without asking to show it.
TBuResult RunVerifyTask(const QString &tn, int PMode, int WtDel, int SelAction, TInteraction IaMode)
{
    return GetVerifyDialog().StartVerify(tn, PMode, WtDel, SelAction, IaMode);
}

QString VerifyBackupDir(const QString &BuTask, const QString &ASource, const QString &ABase, const QString &ADest,
                        const QString &DriveId, int DestMode, bool UnComp)
{
    TVerifyDialog *dialog = ShownVerifyDialog();
    return dialog ? dialog->VerifyDir(BuTask, ASource, ABase, ADest, DriveId, DestMode, UnComp) : QString();
}

QString VerifyBackupFtp(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest, const QString &DriveId)
{
    TVerifyDialog *dialog = ShownVerifyDialog();
    return dialog ? dialog->VerifyFTP(AFtpPar, BuTask, ADest, DriveId) : QString();
}

QString NewVerifyTask(const QString &BuTask)
{
    TVerifyDialog *dialog = ShownVerifyDialog();
    return dialog ? dialog->VerifyNew(BuTask) : QString();
}

QString EditVerifyTask(const QString &VerFile)
{
    TVerifyDialog *dialog = ShownVerifyDialog();
    return dialog ? dialog->VerifyTask(VerFile) : QString();
}

void SaveVerifySettings()
{
    if (TVerifyDialog *dialog = VerifyDialogInstance()) {
        dialog->SaveToIni();
        // Must follow the save: SaveToIni writes nothing without a file name, so a second call
        // leaves the settings file alone.
        dialog->FIniName.clear();
    }
}

void ResetVerifyDialogPosition()
{
    if (TVerifyDialog *dialog = VerifyDialogInstance())
        dialog->ResetPosition();
}

// Pointers taken from VerifyDialogInstance dangle after this; the emptied holder makes later calls
// to it return null.
void FreeVerifyDialog()
{
    Instance().reset();
}

} // namespace vl
