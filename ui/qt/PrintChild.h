// The print copy's side of printing a log without a display
// (ui/PrintChild.h): it paints the job on the offscreen platform.
#pragma once

#include "ui/PrintChild.h"

namespace vl {

// First thing in main: when the arguments are a print copy's, prints its
// job and returns the exit code (0 printed, 1 not); otherwise -1.
int AnswerPrintChild(int &argc, char **argv);

} // namespace vl
