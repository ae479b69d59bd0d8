#include "schedule/qt/QtScheduleViews.h"

#include "schedule/qt/ShortcutDialogView.h"
#include "schedule/qt/TaskScheduleDialogView.h"

namespace vl {

void InstallScheduleViews()
{
    SetTaskScheduleDialogView(RunTaskScheduleDialogView);
    SetShortcutDialogView(RunShortcutDialogView);
}

void ReleaseScheduleViews()
{
    SetTaskScheduleDialogView(nullptr);
    SetShortcutDialogView(nullptr);
}

} // namespace vl
