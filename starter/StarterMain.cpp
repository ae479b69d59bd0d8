#include "starter/StarterMain.h"

#include "engine/Mailer.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"

namespace vl::StarterMain {

TMainForm::TMainForm() : TaskScheduleDialog(std::make_unique<TTaskScheduleDialog>())
{
    InitControls();
}

TMainForm::~TMainForm() = default;

} // namespace vl::StarterMain
