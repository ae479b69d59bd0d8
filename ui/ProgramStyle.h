// The window style a program starts with.
#pragma once

#include "ui/Styles.h"

namespace vl {

// Names kDarkStyleName as the dark style, then "/dark" (AUseDarkMode)
// switches to it; otherwise, while the setting allows it (AFollowDesktop),
// the desktop's preference decides. Without a style manager (no display)
// nothing switches and the desktop is not asked.
void ApplyProgramStyle(bool AUseDarkMode, bool AFollowDesktop);

} // namespace vl
