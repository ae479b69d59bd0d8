// Installs the Qt views of the scheduled-task wizard, the starter dialog
// and the four scheduling dialogs (every program that schedules calls it
// once it has a QApplication), and removes them again before it ends.
#pragma once

namespace vl {

void InstallScheduleViews();
void ReleaseScheduleViews();

} // namespace vl
