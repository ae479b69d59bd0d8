// The first size of a window and its fit to the screen it opens on.
#pragma once

#include "ui/Placement.h"

class QWidget;

namespace vl {

// Shrinks a top-level window to the work area of its screen and moves it
// inside (FitFrameToWorkArea), frame and title bar included; never below
// the window's minimum size. A window whose layout needs more room than
// the work area has shows its page in a scroll area (a closing row of
// buttons stays below it, in view), so it fits any screen.
void FitWindowToScreen(QWidget *AForm);
// The same on the monitors given.
void FitWindowToScreen(QWidget *AForm, const TMonitorList &AMonitors);
// The size of a top-level window's frame: the window manager's frame
// around it once framed, before that the frame it is expected to get (none
// for a frameless window).
QSize WindowFrameSize(const QWidget *AForm);
// Moves a top-level window so its frame's top-left corner lies at
// AFrameTopLeft, also before the window manager has framed it, then fits
// it to the work area (FitWindowToScreen).
void MoveFrameTo(QWidget *AForm, QPoint AFrameTopLeft);
// Centres a top-level window, frame included, on the work area of the
// screen it shows on, fitted into it.
void CentreWindowOnScreen(QWidget *AForm);
// The size a window with a Designer form first opens at: the form's size,
// grown where its layout needs more so no control's text is cut; a window
// the form gave no size takes the size its layout asks for.
void ApplyFirstSize(QWidget *AForm);

} // namespace vl
