// What the main window does when the session ends, the computer sleeps or
// wakes, and file systems come and go.
//
// - Session end: while some own schedule entry runs at logoff, the first
//   request to end the session is refused; when the program is next idle it
//   runs the logoff backups, waits the shutdown delay of the settings, and
//   then ends and performs the logoff, shutdown or restart itself
//   (logind, or the dry-run file of VELKOR_POWER_DRYRUN).
// - While logoff entries exist a logind delay inhibitor is held. A
//   PrepareForShutdown that arrives before the logoff backups could run
//   leaves no time for them: the first due logoff entry is written to
//   [Config] LastError, so the next start tells the user.
// - Sleep: logind's PrepareForSleep(true) stops the schedule timer;
//   PrepareForSleep(false) starts it again after the start delay.
// - Devices: a change of the mount table calls OnDeviceChange.
//
// logind is asked on the system bus. The environment variable
// VELKOR_LOGIND_BUS may name the address of another bus to use in its place
// (tests, systems whose logind listens elsewhere).
#pragma once

#include "core/Settings.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace vl {

class TBuMainForm;
class TMountWatcher;
class TLogindReceiver;

class TSessionEvents {
public:
    explicit TSessionEvents(TBuMainForm &AMain);
    ~TSessionEvents();
    TSessionEvents(const TSessionEvents &) = delete;
    TSessionEvents &operator=(const TSessionEvents &) = delete;

    // ---- Session end ----
    // A request to end the session (ALogoff: a logoff, else a shutdown or
    // restart). True when the session may end now; false when it was
    // refused because logoff backups are due, which then run from AppIdle.
    bool QueryEndSession(bool ALogoff);
    // The desktop session manager's request to end the session. Without
    // permission to interact the end cannot be refused: nothing runs, and
    // the due logoff entry is noted as for a shutdown without time
    // (NoteMissedLogoffBackups). True when the session may end.
    bool SessionManagerRequest(bool AInteractionAllowed);
    // The session ends before the logoff backups could run: the first due
    // logoff entry is written to [Config] LastError, so the next start
    // tells the user.
    void NoteMissedLogoffBackups();
    // The idle handler: runs the due logoff backups and ends the program.
    void AppIdle();
    // The block reason for a mode: "is interrupting %s process ..." with
    // "shutdown", "restart" or "logoff".
    static QString BlockReason(TDownMode AMode);

    // ---- logind ----
    // Listens to logind's PrepareForSleep and PrepareForShutdown and takes
    // the delay inhibitor when logoff entries exist. False when the bus
    // cannot be reached.
    bool ConnectLogind();
    // Takes the delay inhibitor while logoff entries exist, releases it
    // otherwise (after schedule changes).
    void UpdateDelayInhibitor();
    bool DelayInhibitorHeld() const;
    void PrepareForSleep(bool AStart);
    void tmResumeTimer();
    void PrepareForShutdown(bool AStart);
    // The index of the first logoff or weekday entry that is due at ANow
    // (same rules as the logoff run), -1 when none.
    int FirstDueLogoffEntry(TDateTime ANow) const;

    // ---- Devices ----
    // Watches the mount table; a change calls DeviceChange.
    bool WatchMounts();
    // Reads the mount table now (for a caller without an event loop and for
    // tests); true when it changed.
    bool PollMounts();
    void DeviceChange();

    // ---- State ----
    bool IdleBackup = false;    // the logoff backups wait for the idle handler
    bool CanEndSession = false; // the session may end now
    QTimer tmResume;            // one shot after a resume: the start delay

    // ---- Hooks of the views (unset: nothing) ----
    // Closes the active form and then every visible form.
    std::function<void()> OnCloseForms;
    // Brings the application to the front.
    std::function<void()> OnBringToFront;
    // The automatic update check after a resume.
    std::function<void()> OnAutoUpdateCheck;
    // A file system came or went: the backup page refreshes the selected
    // task's display when the main window shows it.
    std::function<void()> OnDeviceChange;

private:
    TBuMainForm &FMain;
    std::unique_ptr<TLogindReceiver> FReceiver;
    std::unique_ptr<TMountWatcher> FMounts;
    std::unique_ptr<QObject> FMountNotifier;
    bool FBlockSet = false;
    bool FRunning = false;
    QObject FContext;
};

} // namespace vl
