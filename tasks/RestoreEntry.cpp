// The restore window of the program: created by the first entry point that
// needs it, kept until the program ends.
#include "tasks/RestoreDialog.h"

#include "backup/host/TaskHost.h"
#include "engine/Encryption.h"

namespace vl {

namespace {

std::unique_ptr<TRestoreDialog> &Instance()
{
    static std::unique_ptr<TRestoreDialog> instance;
    return instance;
}

TRestoreDialog &GetRestoreDialog()
{
    auto &instance = Instance();
    if (!instance) {
        TRestoreModule &module = RestoreModule();
        if (!module.BackupForm)
            throw Exception(QStringLiteral("The restore window has no task log"));
        instance = std::make_unique<TRestoreDialog>(*module.BackupForm);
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
// drop its edits or pull the settings from under a running restore.
TRestoreDialog *ShownRestoreDialog()
{
    TRestoreDialog &dialog = GetRestoreDialog();
    if (dialog.Visible || dialog.RunActive)
        return nullptr;
    dialog.bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());
    dialog.SavedTaskNames.clear();
    return &dialog;
}

} // namespace

TRestoreDialog::TRestoreDialog(TTaskHost &ABackupForm) : TTaskKindFrame(ABackupForm) {}

TRestoreDialog::~TRestoreDialog()
{
    // The last settings of the window become the program defaults.
    try {
        SaveToIni();
    } catch (...) {
    }
}

TRestoreModule &RestoreModule()
{
    static TRestoreModule module;
    return module;
}

TRestoreDialog *RestoreDialogInstance()
{
    return Instance().get();
}

TBuResult RunRestoreTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode)
{
    return GetRestoreDialog().StartRestore(tn, WtDel, SelAction, IaMode);
}

QString NewRestoreTask(const QString &BuTask)
{
    TRestoreDialog *dialog = ShownRestoreDialog();
    return dialog ? dialog->RestoreDir(BuTask) : QString();
}

QString EditRestoreTask(const QString &RestFile)
{
    TRestoreDialog *dialog = ShownRestoreDialog();
    return dialog ? dialog->RestoreTask(RestFile) : QString();
}

void SaveRestoreSettings()
{
    if (TRestoreDialog *dialog = RestoreDialogInstance()) {
        dialog->SaveToIni();
        dialog->FIniName.clear();
    }
}

void ResetRestoreDialogPosition()
{
    if (TRestoreDialog *dialog = RestoreDialogInstance())
        dialog->ResetPosition();
}

void FreeRestoreDialog()
{
    Instance().reset();
}

} // namespace vl
