// The Qt IAppDialogViews: shows the utility list editor, the information
// window, the start-now question and the date selection on the screen, and
// installs the views of the preferences dialog, the update dialog and the
// download window while it lives.
#pragma once

#include "app/AppDialogViews.h"

#include <memory>

namespace vl {

// The views a GUI program installs at start with SetAppDialogViews
// (app/AppDialogViews.h); uninstall them before destroying them.
std::unique_ptr<IAppDialogViews> CreateQtAppDialogViews();

} // namespace vl
