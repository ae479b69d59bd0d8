// The scheduling agent's clock: the system's wall clock, timers that fire
// at an absolute wall-clock time, and the news that the clock or the time
// zone changed.
//
// The timer is a timerfd on CLOCK_REALTIME, absolute, with
// TFD_TIMER_CANCEL_ON_SET: a clock set wakes it with ECANCELED. A second
// timer on CLOCK_REALTIME_ALARM wakes a sleeping computer for starts that
// ask for it; it needs CAP_WAKE_ALARM, and without it CanWake() is false.
// A change of /etc/localtime counts as a clock change.
//
// Tests: the environment variable VELKOR_SCHEDULER_CLOCK names a file that
// holds an offset in seconds (an integer, may be negative) added to the
// system clock. The file is watched; a change of the offset is a clock set.
#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace vl {

class TAgentClock : public QObject {
    Q_OBJECT
public:
    TAgentClock();
    ~TAgentClock() override;
    TAgentClock(const TAgentClock &) = delete;
    TAgentClock &operator=(const TAgentClock &) = delete;

    // Creates the timers and the watchers; false with Error when the main
    // timer cannot be made.
    bool Open(QString &Error);

    // Unix seconds of the agent's clock.
    int64_t Now() const;
    // The test offset in effect (0 without VELKOR_SCHEDULER_CLOCK).
    int64_t Offset() const { return FOffset; }
    bool CanWake() const { return FWakeTimer >= 0; }

    // Arms the timer for At (agent seconds). 0: nothing to wait for (the
    // timer still watches for clock sets). WakeAt: the earliest start that
    // may wake the computer (0: none).
    void Arm(int64_t At, int64_t WakeAt);

    // The offset a VELKOR_SCHEDULER_CLOCK file holds (0 when missing or
    // not an integer).
    static int64_t ReadOffsetFile(const QString &Path);

Q_SIGNALS:
    // A timer reached its time.
    void TimerFired();
    // The clock was set, the time zone changed or the test offset changed.
    void ClockChanged();

private:
    void OnTimer(int Fd);
    void OnWatched();
    void WatchFiles();
    QByteArray ZoneStamp() const;

    int FTimer = -1;
    int FWakeTimer = -1;
    std::unique_ptr<QSocketNotifier> FTimerNotifier;
    std::unique_ptr<QSocketNotifier> FWakeNotifier;
    QFileSystemWatcher FWatcher;
    QString FOffsetFile;
    int64_t FOffset = 0;
    QByteArray FZone;
};

} // namespace vl
