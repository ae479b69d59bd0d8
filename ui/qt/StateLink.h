#pragma once
// Observing a control state from a widget when either may go first.

#include "ui/ControlState.h"

class QObject;

namespace vl {

// Subscribes AObserver to AState and unsubscribes it when AObject is
// destroyed, unless the state went first (its observers go with it).
void ObserveWhileBothLive(QObject *AObject, TControlState &AState, TStateObserver AObserver);

} // namespace vl
