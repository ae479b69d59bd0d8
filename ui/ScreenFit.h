// Fitting a window's frame to the work area of its monitor, without
// widgets.
#pragma once

#include "ui/Placement.h"

namespace vl {

// The outer frame a window gets on the work area of the monitor nearest
// to the frame's centre: no wider and no higher than that work area, and
// moved the least distance that brings it inside, so its title bar is
// never off the screen. A frame that fits stays as it is; without
// monitors nothing changes.
QRect FitFrameToWorkArea(const TMonitorList &Monitors, const QRect &Frame);
// A frame of FrameSize centred on the work area of the monitor nearest to
// ANear, no larger than that work area; without monitors one centred on
// ANear.
QRect CentreFrameInWorkArea(const TMonitorList &Monitors, QPoint ANear, QSize FrameSize);

} // namespace vl
