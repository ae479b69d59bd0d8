// SIGTERM as an event of the owning thread's event loop: a scheduler, a
// service manager or kill(1) asks the program to end, and the program ends
// its work as a cancel instead of dying in the middle of a write.
#pragma once

#include <functional>
#include <initializer_list>

class QObject;

namespace vl {

// From now on the signals no longer end the process: one that comes is
// kept (TerminationRequested) until WatchTerminateSignal's handler takes
// it. Called first thing in main, so a signal during the start-up is a
// request to end, not a death. False when the signal pipe cannot be made
// (the default action then stays). Signals as for WatchTerminateSignal.
bool CatchTerminateSignals(std::initializer_list<int> Signals = {});

// From now on SIGTERM calls Handler in Context's thread (signals that
// come while it is pending, or that were caught before, are handled by
// that one call, once Context's event loop runs).
// A second installation replaces the handler. False when the signal pipe
// cannot be made (the default action then stays).
// Signals lists the signals that count as such a request (SIGTERM unless
// given).
bool WatchTerminateSignal(QObject *Context, std::function<void()> Handler, std::initializer_list<int> Signals = {});

// True once one of the watched signals has come: from then on every
// network wait ends at once (engine/Socket.h) and the walks over servers
// stop, also while the owning thread is blocked and its handler cannot run
// yet. Any thread may ask.
bool TerminationRequested();
// A descriptor that becomes readable when TerminationRequested() becomes
// true and stays readable (for poll(2) beside a socket); -1 before
// WatchTerminateSignal.
int TerminationWakeFd();

// Waits AMs milliseconds, or less when termination is requested before
// they are over (a pause between retries must not hold up the end). False
// when the program is to end.
bool PauseUnlessTerminated(int AMs);

} // namespace vl
