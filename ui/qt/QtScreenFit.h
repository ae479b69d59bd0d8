// The first size of a window and its fit to the screen it opens on.
#pragma once

class QWidget;

namespace vl {

// Shrinks a top-level window to the work area of its screen and moves it
// inside (FitFrameToWorkArea), frame and title bar included; never below
// the window's minimum size.
void FitWindowToScreen(QWidget *AForm);
// The size a window with a Designer form first opens at: the form's size,
// grown where its layout needs more so no control's text is cut; a window
// the form gave no size takes the size its layout asks for.
void ApplyFirstSize(QWidget *AForm);

} // namespace vl
