// The verify run lives in a file of its own (VerifyRun.cpp); a test binary
// that does not link it still needs the start button's handler the window
// binds. Weak: the run's own definition wins wherever it is linked.
#pragma once

#include "tasks/VerifyDialog.h"

namespace vl {

__attribute__((weak)) void TVerifyDialog::bbtStartClick() {}

} // namespace vl
