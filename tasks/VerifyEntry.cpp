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
// scheduler can be used.
TVerifyDialog &ShownVerifyDialog()
{
    TVerifyDialog &dialog = GetVerifyDialog();
    dialog.bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());
    return dialog;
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
    return ShownVerifyDialog().VerifyDir(BuTask, ASource, ABase, ADest, DriveId, DestMode, UnComp);
}

QString VerifyBackupFtp(const TFtpParams &AFtpPar, const QString &BuTask, const QString &ADest, const QString &DriveId)
{
    return ShownVerifyDialog().VerifyFTP(AFtpPar, BuTask, ADest, DriveId);
}

QString NewVerifyTask(const QString &BuTask)
{
    return ShownVerifyDialog().VerifyNew(BuTask);
}

QString EditVerifyTask(const QString &VerFile)
{
    return ShownVerifyDialog().VerifyTask(VerFile);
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
