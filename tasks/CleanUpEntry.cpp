// The cleanup window of the program: created by the first entry point that
// needs it, kept until the program ends.
#include "tasks/CleanUpDialog.h"

#include "tasks/TaskModule.h"

#include "backup/host/TaskHost.h"

namespace vl {

namespace {

std::unique_ptr<TCleanUpDialog> &Instance()
{
    static std::unique_ptr<TCleanUpDialog> instance;
    return instance;
}

TCleanUpDialog &GetCleanUpDialog()
{
    return ModuleDialog(Instance(), CleanUpModule(), "cleanup");
}

TCleanUpDialog *ShownCleanUpDialog()
{
    return DialogToShow(GetCleanUpDialog());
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
    if (TCleanUpDialog *dialog = CleanUpDialogInstance())
        dialog->ResetPosition();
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
