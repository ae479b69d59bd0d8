// What the entry points of the task windows (restore, verify, cleanup)
// share: each window is made by the first entry point that needs it and
// kept until the program ends.
#pragma once

#include "backup/run/MainServices.h"
#include "core/Exceptions.h"

#include <QString>

#include <memory>

namespace vl {

// The window of AModule in AInstance, made on first use: FormCreate, Init
// with the module's settings file, then the module's OnCreated (where the
// view attaches itself). AKind names the window in the error of a module
// that has no task log.
template <class TDialog, class TModule>
TDialog &ModuleDialog(std::unique_ptr<TDialog> &AInstance, TModule &AModule, const char *AKind)
{
    if (!AInstance) {
        if (!AModule.BackupForm)
            throw Exception(QStringLiteral("The %1 window has no task log").arg(QLatin1String(AKind)));
        AInstance = std::make_unique<TDialog>(*AModule.BackupForm);
        AInstance->FormCreate();
        AInstance->Init(AModule.IniName);
        if (AModule.OnCreated)
            AModule.OnCreated(*AInstance);
    }
    return *AInstance;
}

// ADialog for a start that shows it: "Scheduled tasks" only where the
// scheduler can be used. Null while the window is shown already (a task
// handed over by another program start, say) or runs: loading another task
// would drop its edits or pull the settings from under a running task. It
// comes to the front instead.
template <class TDialog>
TDialog *DialogToShow(TDialog &ADialog)
{
    if (ADialog.Visible || ADialog.RunActive) {
        if (ADialog.OnToFront)
            ADialog.OnToFront();
        return nullptr;
    }
    ADialog.bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());
    ADialog.SavedTaskNames.clear();
    return &ADialog;
}

} // namespace vl
