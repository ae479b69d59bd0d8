// The Qt side of VlStarter: the views of its dialogs and its main window.
#pragma once

namespace vl::StarterMain {

class TMainForm;

// Installs the views of the mail, application and starter-option dialogs,
// of the scheduled-task wizard and its dialogs; ReleaseStarterViews
// removes them again (before the dialogs' owner goes).
void InstallStarterViews();
void ReleaseStarterViews();

// Shows the main window for AForm (FormShow first) and runs the event loop
// until the window is closed (FormClose on the way). The process's exit
// code.
int RunStarterWindow(TMainForm &AForm);

} // namespace vl::StarterMain
