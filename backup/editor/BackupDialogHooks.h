// Connects the task window's dialog hooks to the settings dialogs of
// backup/ (which show themselves through BackupDialogViews()). The window's
// view does this when it shows the window; tests of the window's logic
// leave the hooks unset (every dialog cancelled) or bind them to answer
// dialogs through a recording views object.
#pragma once

namespace vl {

class TBackupForm;

void BindDialogHooks(TBackupForm &AForm);
void UnbindDialogHooks(TBackupForm &AForm);

} // namespace vl
