// The Qt side of the program's start (app/ProgramViews.h): the application
// on the display and every window of the program, wired to the main form.
#pragma once

#include "app/ProgramViews.h"

#include <memory>

namespace vl {

// argc and argv outlive the views (Qt keeps them); the display has been
// asked and answers.
std::unique_ptr<IProgramViews> CreateQtProgramViews(int &argc, char **argv, bool ANoScale);

} // namespace vl
