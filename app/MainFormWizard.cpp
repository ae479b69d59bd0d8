#include "app/MainForm.h"

#include "schedule/ScheduleDialogs.h"
#include "schedule/TaskScheduleDialog.h"

namespace vl {

bool TBuMainForm::TaskSchedulerAvailable() const
{
    return TaskScheduleDialog && TaskScheduleDialog->IsAvailable();
}

int TBuMainForm::ExecuteTaskSchedule(int AIndex, const QString &APath, const QString &ATask, const QString &AOptions,
                                     bool ARetry)
{
    if (!TaskScheduleDialog)
        return mrCancel;
    return TaskScheduleDialog->Execute(AIndex, TVlAction::paBackup, APath, ATask, AOptions, ARetry);
}

bool TBuMainForm::EditErrorActions(QPoint APos, const QString &AAction, int &AMask)
{
    return vl::EditErrorActions(APos, AAction, AMask);
}

} // namespace vl
