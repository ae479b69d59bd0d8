// The windows of other programs on the X11 desktop, and ending the
// programs behind them.
//
// A window is listed when the window manager shows it in a task bar: a
// managed client (_NET_CLIENT_LIST) without _NET_WM_STATE_SKIP_TASKBAR, of
// the type normal or dialog (no type counts as normal), and not transient
// for another window. Its process is the one _NET_WM_PID names on the
// machine WM_CLIENT_MACHINE names.
//
// Wayland offers clients no list of other clients' windows, so under a
// Wayland compositor without an X server nothing can be listed.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace vl {

struct TAppWindow {
    uintptr_t Handle = 0; // the X11 window id
    QString Caption;      // _NET_WM_NAME, else WM_NAME
    qint64 Pid = 0;       // _NET_WM_PID; 0 when the window names none
    QString Machine;      // WM_CLIENT_MACHINE; empty when not set
};

enum class TAppWindowSystem {
    awX11,         // an X server answers $DISPLAY
    awWaylandOnly, // no X server answers, $WAYLAND_DISPLAY is set
    awNone,        // no display at all
};

// Which of the three holds now (the X server is probed with a short,
// bounded time-out, see DisplayAnswers).
TAppWindowSystem AppWindowSystem();

// The task-bar windows of the X display, the topmost first. False with
// nothing listed when no X server answers or no window manager lists the
// windows (_NET_CLIENT_LIST); why then tells which.
bool ListAppWindows(QList<TAppWindow> &Windows, QString *why = nullptr);

// How long EndAppPrograms waits, in milliseconds: for the programs to close
// their windows, then after SIGTERM, then after SIGKILL.
struct TEndWaits {
    int CloseMs = 10000;
    int TermMs = 5000;
    int KillMs = 5000;
};

enum class TEndOutcome {
    eoSkipped,    // not ours to end (this program, one it runs under) or handled with an earlier window
    eoGone,       // the process had ended before
    eoClosed,     // it ended after its windows were asked to close
    eoTerminated, // it ended after SIGTERM or SIGKILL
    eoFailed,     // see Failure
};

enum class TEndFailure {
    efNone,
    efNoProcess,    // the window names no process (no _NET_WM_PID)
    efOtherMachine, // the program runs on another machine (TAppWindow::Machine)
    efOtherUser,    // the process belongs to another user
    efSignal,       // a signal could not be sent (Errno)
    efStillRunning, // it was still there after SIGKILL and the wait
};

struct TEndResult {
    TEndOutcome Outcome = TEndOutcome::eoSkipped;
    TEndFailure Failure = TEndFailure::efNone;
    int Errno = 0;
    QString ImagePath; // the process's executable (/proc/<pid>/exe); empty when unreadable
};

// Ends the programs of Windows (as ListAppWindows gave them), one result
// per window in the same order: asks every window to close
// (_NET_CLOSE_WINDOW, which the window manager turns into WM_DELETE_WINDOW),
// waits for the processes to end, sends SIGTERM to those left, waits, then
// SIGKILL, and waits once more. A window that names no process is asked to
// close as well and counts as closed when it leaves the window list within
// the first wait (efNoProcess otherwise). Every wait ends as soon as the processes
// have ended. This process, the processes it runs under (its parent
// chain: ending the terminal it was started from would end it too),
// processes of other users, and programs on other machines are never
// signalled; a process with several windows is handled with its first.
QList<TEndResult> EndAppPrograms(const QList<TAppWindow> &Windows, const TEndWaits &Waits = TEndWaits());

} // namespace vl
