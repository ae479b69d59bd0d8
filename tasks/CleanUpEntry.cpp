// The cleanup window of the program: created by the first entry point that
// needs it, kept until the program ends.
#include "tasks/CleanUpDialog.h"

#include "backup/BackupForm.h"
#include "core/Exceptions.h"

namespace vl {

namespace {

std::unique_ptr<TCleanUpDialog> &Instance()
{
    static std::unique_ptr<TCleanUpDialog> instance;
    return instance;
}

TCleanUpDialog &GetCleanUpDialog()
{
    auto &instance = Instance();
    if (!instance) {
        TCleanUpModule &module = CleanUpModule();
        if (!module.BackupForm)
            throw Exception(QStringLiteral("The cleanup window has no task log"));
        instance = std::make_unique<TCleanUpDialog>(*module.BackupForm);
        instance->FormCreate();
        instance->Init(module.IniName);
        if (module.OnCreated)
            module.OnCreated(*instance);
    }
    return *instance;
}

// The window for a start that shows it: "Scheduled tasks" only where the
// scheduler can be used. Null while the window is shown already or runs:
// loading another task would drop its edits or pull the settings from
// under a running cleanup. It comes to the front instead.
TCleanUpDialog *ShownCleanUpDialog()
{
    TCleanUpDialog &dialog = GetCleanUpDialog();
    if (dialog.Visible || dialog.RunActive) {
        if (dialog.OnToFront)
            dialog.OnToFront();
        return nullptr;
    }
    dialog.bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());
    return &dialog;
}

} // namespace

TCleanUpModule &CleanUpModule()
{
    static TCleanUpModule module;
    return module;
}

TCleanUpDialog *CleanUpDialogInstance()
{
    return Instance().get();
}

TBuResult RunCleanupTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode)
{
    return GetCleanUpDialog().StartClean(tn, WtDel, SelAction, IaMode);
}

QString NewCleanupTask(const QString &BuTask)
{
    TCleanUpDialog *dialog = ShownCleanUpDialog();
    return dialog ? dialog->CleanUpNew(BuTask) : QString();
}

QString EditCleanupTask(const QString &CleanFile)
{
    TCleanUpDialog *dialog = ShownCleanUpDialog();
    return dialog ? dialog->CleanupTask(CleanFile) : QString();
}

void ResetCleanupDialogPosition()
{
    TCleanUpDialog *dialog = CleanUpDialogInstance();
    if (dialog && dialog->OnMoveWindow)
        dialog->OnMoveWindow();
}

void SaveCleanupSettings()
{
    TCleanUpDialog *dialog = CleanUpDialogInstance();
    if (!dialog)
        return;
    // A task still loaded (the window open on it) is not the window's own.
    if (dialog->LoadedTask)
        dialog->RestoreDefaultOptions();
    dialog->SaveToIni();
    dialog->FIniName.clear();
}

void FreeCleanUpDialog()
{
    Instance().reset();
}

} // namespace vl
