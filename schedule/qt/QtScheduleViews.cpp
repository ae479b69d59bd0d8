#include "schedule/qt/QtScheduleViews.h"

#include "schedule/ScheduleDialogs.h"
#include "schedule/qt/ScheduleDialogViews.h"

namespace vl {

void InstallScheduleViews()
{
    SetScheduleDialogView([](TScheduleDialog &ADialog) { TScheduleDialogView(ADialog).Run(); });
    SetAdvancedScheduleDialogView([](TAdvancedScheduleDialog &ADialog) { TAdvancedScheduleDialogView(ADialog).Run(); });
    SetErrorActionDialogView([](TErrorActionDialog &ADialog) { TErrorActionDialogView(ADialog).Run(); });
    SetSelectSchedTaskDialogView([](TSelectSchedTaskDialog &ADialog) { TSelectSchedTaskDialogView(ADialog).Run(); });
}

void ReleaseScheduleViews()
{
    SetScheduleDialogView(nullptr);
    SetAdvancedScheduleDialogView(nullptr);
    SetErrorActionDialogView(nullptr);
    SetSelectSchedTaskDialogView(nullptr);
}

} // namespace vl
