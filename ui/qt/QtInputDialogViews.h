// The Qt IInputDialogViews that shows the input dialogs of ui/InputDialogs.h.
#pragma once

#include "ui/InputDialogViews.h"

#include <memory>

namespace vl {

// The views a GUI program installs at start with SetInputDialogViews
// (ui/InputDialogViews.h); uninstall them before destroying them.
std::unique_ptr<IInputDialogViews> CreateQtInputDialogViews();

} // namespace vl
