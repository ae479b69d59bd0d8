// The Qt IBackupDialogViews: shows the settings dialogs of a backup task.
#pragma once

#include "backup/editor/BackupDialogViews.h"

#include <memory>

namespace vl {

// The views a GUI program installs at start with SetBackupDialogViews
// (backup/editor/BackupDialogViews.h); uninstall them before destroying them.
std::unique_ptr<IBackupDialogViews> CreateQtBackupDialogViews();

} // namespace vl
