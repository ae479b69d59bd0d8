#include "mailprofile/MvMain.h"

#include "engine/Mailer.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"

namespace vl::MvMain {

// Interim: the window's logic follows.
TMainForm::TMainForm() = default;
TMainForm::~TMainForm() = default;

} // namespace vl::MvMain
