// The verify window of the program: created by the first entry point that
// needs it, kept until the program ends.
#include "tasks/VerifyDialog.h"

#include "backup/BackupForm.h"
#include "core/Exceptions.h"
#include "engine/Encryption.h"

namespace vl {

namespace {

std::unique_ptr<TVerifyDialog> &Instance()
{
    static std::unique_ptr<TVerifyDialog> instance;
    return instance;
}

TVerifyDialog &GetVerifyDialog()
{
    auto &instance = Instance();
    if (!instance) {
        TVerifyModule &module = VerifyModule();
        if (!module.BackupForm)
            throw Exception(QStringLiteral("The verify window has no task log"));
        instance = std::make_unique<TVerifyDialog>(*module.BackupForm);
        instance->FormCreate();
        instance->Init(module.IniName);
        if (module.OnCreated)
            module.OnCreated(*instance);
    }
    return *instance;
}

// The window for a start that shows it: "Scheduled tasks" only where the
// scheduler can be used. Null while the window is shown already (a task
// handed over by another program start, say): loading another task would
// drop its edits or pull the settings from under a running verification.
// It comes to the front instead.
TVerifyDialog *ShownVerifyDialog()
{
    TVerifyDialog &dialog = GetVerifyDialog();
    if (dialog.Visible || dialog.RunActive) {
        if (dialog.OnToFront)
            dialog.OnToFront();
        return nullptr;
    }
    dialog.bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());
    return &dialog;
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
        dialog->FIniName.clear();
    }
}

void ResetVerifyDialogPosition()
{
    if (TVerifyDialog *dialog = VerifyDialogInstance())
        dialog->ResetPosition();
}

void FreeVerifyDialog()
{
    Instance().reset();
}

} // namespace vl
