/*
 * Holds back the end of a session until the logoff backups have run, and restarts scheduled work
 * after a sleep. QueryEndSession refuses the request, sets IdleBackup and posts AppIdle, which
 * runs the backups, sets CanEndSession and ends the program. TLogindReceiver passes D-Bus signals
 * on to TSessionEvents and owns the inhibitor; it is created in ConnectLogind, so
 * UpdateDelayInhibitor does nothing before that call. IdleBackup and FRunning together mark a
 * session end in progress.
 */
#include "app/SessionEvents.h"

#include "app/MainForm.h"
#include "core/DateTime.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/Translate.h"
#include "platform/MountWatcher.h"
#include "platform/System.h"
#include "platform/SystemBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QSocketNotifier>

#include <cmath>

namespace vl {

namespace {

// Exit code recorded for logoff entries the shutdown left no time for:
// "The backup was aborted by the user or due to an error".
constexpr int kAbortedExitCode = 5;
// The information entry that names the interrupted session end.
constexpr uint32_t kEventSessionEndDelayed = 0x4000000C;

QString SessionEndWord(TDownMode AMode)
{
    switch (AMode) {
    case TDownMode::dmPowerOff:
    case TDownMode::dmShutdown:
    case TDownMode::dmHybrid: return Tr("shutdown");
    case TDownMode::dmRestart: return Tr("restart");
    default: return Tr("logoff");
    }
}

} // namespace

// The receiver of logind's signals, and the owner of the delay inhibitor's
// file descriptor (logind keeps the lock until it is closed).
class TLogindReceiver : public QObject {
    Q_OBJECT
public:
    explicit TLogindReceiver(TSessionEvents &AOwner) : FOwner(AOwner), FBus(SystemBusOr("VELKOR_LOGIND_BUS")) {}
    ~TLogindReceiver() override
    {
        DisconnectLogindSignal(FBus, QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
        DisconnectLogindSignal(FBus, QStringLiteral("PrepareForShutdown"), this, SLOT(OnPrepareForShutdown(bool)));
    }

    bool Connect()
    {
        if (!FBus.isConnected())
            return false;
        // Both results are stored before they are combined, so a failed sleep subscription does
        // not keep the shutdown signal from being tried.
        const bool sleep = ConnectLogindSignal(FBus, QStringLiteral("PrepareForSleep"), this,
                                               SLOT(OnPrepareForSleep(bool)));
        const bool shutdown = ConnectLogindSignal(FBus, QStringLiteral("PrepareForShutdown"), this,
                                                  SLOT(OnPrepareForShutdown(bool)));
        return sleep && shutdown;
    }

    bool TakeDelayInhibitor()
    {
        // One lock is enough: repeated calls after schedule changes keep the descriptor already
        // held instead of asking logind again.
        if (FDelay.isValid())
            return true;
        QDBusMessage reply;
        if (CallLogind(FBus,
                       QStringLiteral("Inhibit"),
                       {QStringLiteral("shutdown"), QStringLiteral("Velkor"), Tr("Backups are due at logoff"),
                        QStringLiteral("delay")},
                       reply, nullptr, 5000) != 0 ||
            reply.arguments().isEmpty())
            return false;
        // The copy shares ownership of the descriptor, which therefore stays open after reply is
        // destroyed. An argument of another type yields an invalid object, and the call returns
        // false.
        FDelay = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        return FDelay.isValid();
    }
    void ReleaseDelayInhibitor() { FDelay = QDBusUnixFileDescriptor(); }
    bool DelayHeld() const { return FDelay.isValid(); }

public Q_SLOTS:
    void OnPrepareForSleep(bool AStart) { FOwner.PrepareForSleep(AStart); }
    void OnPrepareForShutdown(bool AStart) { FOwner.PrepareForShutdown(AStart); }

private:
    TSessionEvents &FOwner;
    QDBusConnection FBus;
    QDBusUnixFileDescriptor FDelay;
};

TSessionEvents::TSessionEvents(TBuMainForm &AMain) : FMain(AMain)
{
    tmResume.setSingleShot(true);
    // FContext is the last member declared and so the first destroyed: pending callbacks are
    // dropped before the members they use go away.
    QObject::connect(&tmResume, &QTimer::timeout, &FContext, [this] { tmResumeTimer(); });
}

// Defined here because the header only forward-declares the receiver and the watcher, and
// unique_ptr needs complete types to delete them.
TSessionEvents::~TSessionEvents() = default;

// ---- Session end ------------------------------------------------------------------

QString TSessionEvents::BlockReason(TDownMode AMode)
{
    const QString word = SessionEndWord(AMode);
    return GuardedFormat(Tr("is interrupting %s process to perform backups!\r\nThe %s will be continued automatically afterwards!"),
                         word, word);
}

bool TSessionEvents::QueryEndSession(bool ALogoff)
{
    if (!FMain.Schedules || !FMain.Schedules->LogOffActive || CanEndSession)
        return true;
    // Already on its way: a second request is refused as well.
    if (IdleBackup || FRunning)
        return false;
    // Set before the forms are closed, so that a further request arriving meanwhile is refused by
    // the check above.
    IdleBackup = true;
    FMain.WindowServices.FIdleBackup = true;
    FMain.Dispatch.DownTask = true;
    if (OnCloseForms)
        OnCloseForms();
    TDownMode mode = TDownMode::dmLogOff;
    if (!ALogoff) {
        mode = VlSettings.ShutdownSettings.DownMode;
        if (mode == TDownMode::dmHybrid && VlSettings.ShutdownSettings.LockComputer)
            mode = TDownMode::dmShutdown;
        // The user asked for the end of the system: a setting without an end
        // action must not swallow it.
        if (mode == TDownMode::dmNone || mode == TDownMode::dmIdleOff)
            mode = TDownMode::dmShutdown;
    }
    FMain.Cmd.LogOffMode = mode;
    // The result is kept so that AppIdle clears only a block reason that was really set.
    FBlockSet = SetShutdownBlockReason(BlockReason(mode));
    if (EventLogAvailable)
        WriteEventLog(QStringLiteral("Velkor"), eltInformation, 1, kEventSessionEndDelayed,
                      {QStringLiteral("Velkor ") + BlockReason(mode)});
    // The refusal reaches the session manager before the backups start.
    QTimer::singleShot(0, &FContext, [this] { AppIdle(); });
    return false;
}

bool TSessionEvents::SessionManagerRequest(bool AInteractionAllowed)
{
    // Passed on as a logoff, so the DownMode setting is not consulted on this path.
    if (AInteractionAllowed)
        return QueryEndSession(true);
    NoteMissedLogoffBackups();
    return true;
}

void TSessionEvents::AppIdle()
{
    if (!IdleBackup || FRunning)
        return;
    // FRunning takes over from IdleBackup, so QueryEndSession goes on refusing during the backups
    // and the wait, and a second AppIdle returns at once.
    IdleBackup = false;
    FRunning = true;
    if (OnBringToFront)
        OnBringToFront();
    if (VlSettings.ShutdownSettings.LockComputer)
        RequestPowerAction(TPowerAction::LockSession);
    FMain.RunLogoffBackups(FMain.Cmd.BuThPr, FMain.Cmd.InterActiveMode);
    const int delay = VlSettings.ShutdownSettings.ShutdownDelay;
    if (delay > 0) {
        // A nested event loop keeps the program responding during the delay, which is in seconds:
        // 30 waits 30000 ms.
        QEventLoop wait;
        QTimer::singleShot(delay * 1000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (FBlockSet)
        ClearShutdownBlockReason();
    FBlockSet = false;
    // Must precede EndProgram: from here on QueryEndSession agrees to the session end instead of
    // starting the backups again.
    CanEndSession = true;
    FRunning = false;
    // DownTask is set: the program ends and performs the session end.
    FMain.EndProgram(false);
}

// ---- logind -------------------------------------------------------------------------

bool TSessionEvents::ConnectLogind()
{
    if (!FReceiver)
        FReceiver = std::make_unique<TLogindReceiver>(*this);
    // The result covers the two signal subscriptions only; whether the lock was obtained is told
    // by DelayInhibitorHeld.
    const bool connected = FReceiver->Connect();
    UpdateDelayInhibitor();
    return connected;
}

void TSessionEvents::UpdateDelayInhibitor()
{
    if (!FReceiver)
        return;
    if (FMain.Schedules && FMain.Schedules->LogOffActive)
        FReceiver->TakeDelayInhibitor();
    else
        FReceiver->ReleaseDelayInhibitor();
}

bool TSessionEvents::DelayInhibitorHeld() const
{
    return FReceiver && FReceiver->DelayHeld();
}

void TSessionEvents::PrepareForSleep(bool AStart)
{
    if (AStart) {
        FMain.tmSchedule.stop();
        // A restart still pending from an earlier resume would otherwise start the schedule timer
        // after this sleep signal.
        tmResume.stop();
        return;
    }
    // Seconds to milliseconds, with negative settings taken as 0: 20 gives 20000, -5 gives 0.
    tmResume.setInterval(std::max(0, VlSettings.StartSettings.StartupDelay) * 1000);
    tmResume.start();
}

void TSessionEvents::tmResumeTimer()
{
    tmResume.stop();
    FMain.UpdateScheduleTimer();
    if (OnAutoUpdateCheck)
        OnAutoUpdateCheck();
}

int TSessionEvents::FirstDueLogoffEntry(TDateTime ANow) const
{
    // A TDateTime counts days, with the time as the fraction: 45000.75 splits into day 45000 and
    // 0.75, which is 18:00.
    const TDateTime today = std::floor(ANow);
    const TDateTime nowTime = ANow - today;
    const bool loggedOnBefore = FMain.Schedules && FMain.Schedules->LogonTime < today;
    for (int i = 0; i < int(FMain.Settings.AutoTasks.size()); ++i) {
        const TAutoTask &e = FMain.Settings.AutoTasks[size_t(i)];
        if (e.TaskPath.isEmpty())
            continue;
        if (e.BuProcess == TAutoStart::asLogoff) {
            // Only the time of day counts, not the date. With NextTime 45000.75 the entry is not
            // due at 12:00 (0.5) but is at 19:12 (0.8). Times in the first minute of the day, or a
            // logon before today, make it due at once.
            const TDateTime t = e.NextTime - std::floor(e.NextTime);
            if (t <= nowTime || t < 1.0 / 1440 || loggedOnBefore)
                return i;
        } else if (e.BuProcess == TAutoStart::asWeekDay) {
            // Due on its weekday from the start of the day.
            if (today + 1.0 / 86400 > e.NextTime)
                return i;
        }
    }
    return -1;
}

void TSessionEvents::NoteMissedLogoffBackups()
{
    if (CanEndSession || !FMain.Schedules || !FMain.Schedules->LogOffActive)
        return;
    const int entry = FirstDueLogoffEntry(Now());
    if (entry < 0)
        return;
    // Packs the entry's one-based number and the exit code into one value: index 0 gives 105,
    // index 2 gives 305.
    FMain.Settings.LastError = kAbortedExitCode + 100 * (entry + 1);
    FMain.Schedules->LastError = FMain.Settings.LastError;
    // A failed save is only logged; an exception leaving here would keep PrepareForShutdown from
    // releasing the inhibitor.
    try {
        FMain.Settings.SaveLastError();
    } catch (const std::exception &e) {
        WriteServiceLog(QString::fromLocal8Bit(e.what()));
    }
}

void TSessionEvents::PrepareForShutdown(bool AStart)
{
    if (!AStart) {
        // The shutdown was called off: guard the next one.
        UpdateDelayInhibitor();
        return;
    }
    // The note is written while the inhibitor still delays the shutdown; releasing it first would
    // let logind go on before the save is done.
    NoteMissedLogoffBackups();
    if (FReceiver)
        FReceiver->ReleaseDelayInhibitor();
}

// ---- Devices ------------------------------------------------------------------------

bool TSessionEvents::WatchMounts()
{
    if (!FMounts) {
        FMounts = std::make_unique<TMountWatcher>();
        FMounts->AddCallback([this] { DeviceChange(); });
    }
    // The watcher is kept even without a usable handle, so PollMounts can still be called
    // directly.
    if (FMounts->Handle() < 0)
        return false;
    if (!FMountNotifier) {
        // Waits for an exceptional condition, not for readable data. The notifier is declared
        // after FMounts and so destroyed before the watcher whose handle it uses.
        auto *notifier = new QSocketNotifier(FMounts->Handle(), QSocketNotifier::Exception);
        QObject::connect(notifier, &QSocketNotifier::activated, &FContext, [this] { PollMounts(); });
        FMountNotifier.reset(notifier);
    }
    return true;
}

bool TSessionEvents::PollMounts()
{
    return FMounts && FMounts->Poll();
}

void TSessionEvents::DeviceChange()
{
    if (OnDeviceChange)
        OnDeviceChange();
}

} // namespace vl

#include "SessionEvents.moc"
