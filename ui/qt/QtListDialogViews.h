// The Qt IListDialogViews that shows every list, choice and history dialog
// of ui/ on the screen.
#pragma once

#include "ui/ListDialogViews.h"

#include <memory>

namespace vl {

// The views a GUI program installs at start with SetListDialogViews
// (ui/ListDialogViews.h); uninstall them before destroying them. Windows
// still open (a status list) close with them.
std::unique_ptr<IListDialogViews> CreateQtListDialogViews();

} // namespace vl
