// The Qt side of Morvane: the views of its window and dialogs.
#pragma once

namespace vl::MvMain {

class TMainForm;

// Installs the views of the profile selection, the scheduled-task wizard
// and the other dialogs Morvane opens; ReleaseMorvaneViews removes them
// again (before the dialogs' owner goes).
void InstallMorvaneViews();
void ReleaseMorvaneViews();

// Shows the main window for AForm (FormShow first; it may close the
// window at once) and runs the event loop until the window is closed
// (FormClose on the way). The process's exit code.
int RunMorvaneWindow(TMainForm &AForm);

} // namespace vl::MvMain
