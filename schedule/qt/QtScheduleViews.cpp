/*
 * Connects the scheduling dialogs' logic to Qt by handing each of six setters a function that
 * shows the matching view. Four of them build the view on the spot and call Run() on it, so that
 * view lives only for the one call.
 */
#include "schedule/qt/QtScheduleViews.h"

#include "schedule/ScheduleDialogs.h"
#include "schedule/qt/ScheduleDialogViews.h"
#include "schedule/qt/ShortcutDialogView.h"
#include "schedule/qt/TaskScheduleDialogView.h"

namespace vl {

void InstallScheduleViews()
{
    SetScheduleDialogView([](TScheduleDialog &ADialog) { TScheduleDialogView(ADialog).Run(); });
    SetAdvancedScheduleDialogView([](TAdvancedScheduleDialog &ADialog) { TAdvancedScheduleDialogView(ADialog).Run(); });
    SetErrorActionDialogView([](TErrorActionDialog &ADialog) { TErrorActionDialogView(ADialog).Run(); });
    SetSelectSchedTaskDialogView([](TSelectSchedTaskDialog &ADialog) { TSelectSchedTaskDialogView(ADialog).Run(); });
    SetTaskScheduleDialogView(RunTaskScheduleDialogView);
    SetShortcutDialogView(RunShortcutDialogView);
}

void ReleaseScheduleViews()
{
    // Each setter used in InstallScheduleViews needs its counterpart here, or its function stays
    // installed.
    SetScheduleDialogView(nullptr);
    SetAdvancedScheduleDialogView(nullptr);
    SetErrorActionDialogView(nullptr);
    SetSelectSchedTaskDialogView(nullptr);
    SetTaskScheduleDialogView(nullptr);
    SetShortcutDialogView(nullptr);
}

} // namespace vl
