/*
 * Passes the main form's schedule and error-action requests on to dialogs defined elsewhere, and
 * stands in for the schedule dialog while none is set.
 */
#include "app/MainForm.h"

#include "schedule/ScheduleDialogs.h"
#include "schedule/TaskScheduleDialog.h"

namespace vl {

bool TBuMainForm::TaskSchedulerAvailable() const
{
    return TaskScheduleDialog && TaskScheduleDialog->IsAvailable();
}

int TBuMainForm::ExecuteTaskSchedule(int AIndex, const QString &APath, const QString &ATask, const QString &AOptions,
                                     int &ATaskNr, bool ARetry)
{
    ATaskNr = 0;
    // ATaskNr is already 0 here, so the caller reads a defined number even on this cancel.
    if (!TaskScheduleDialog)
        return mrCancel;
    int trgNr = 0;
    return TaskScheduleDialog->Execute(AIndex, TVlAction::paBackup, APath, ATask, AOptions, ATaskNr, trgNr, ARetry);
}

bool TBuMainForm::EditErrorActions(QPoint APos, const QString &AAction, int &AMask)
{
    return vl::EditErrorActions(APos, AAction, AMask);
}

} // namespace vl
