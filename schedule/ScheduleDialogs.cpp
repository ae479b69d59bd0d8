#include "schedule/ScheduleDialogs.h"

namespace vl {

// Interim: the dialogs are not built yet; nothing is changed.
bool EditAlternatingSchedule(TSchedule &) { return false; }
bool EditAdvancedSchedule(TAdvancedSettings &) { return false; }
bool EditErrorActions(QPoint, const QString &, int &) { return false; }
TModalResult SelectScheduledTask(const QString &, TWinTaskScheduler &, const QString &, int &ATaskIndex, int &)
{
    ATaskIndex = -1;
    return mrNo;
}

} // namespace vl
