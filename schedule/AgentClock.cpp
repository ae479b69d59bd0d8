/*
 * Gives wall-clock seconds shifted by an offset, and turns timer expiry and file changes into two
 * signals. Open creates the timers that Arm sets; from then on the notifiers lead to OnTimer and
 * the file watcher to OnWatched. FOffset links the two time scales: Now adds it, and Arm takes it
 * off before a time goes to the kernel. No timer is armed again after a signal, so the receiver
 * has to call Arm.
 */
#include "schedule/AgentClock.h"

#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/LocalTime.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace vl {

namespace {

const QString kLocalTime = QStringLiteral("/etc/localtime");

// Nothing due: the timer still waits, so that a clock set is noticed.
constexpr int64_t kIdleWaitSeconds = 366 * 86400;

int64_t RealNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}

void SetAbsolute(int Fd, int64_t RealSeconds, bool CancelOnSet)
{
    itimerspec timer{};
    // A zero time would disarm the timer. Times at or before the epoch become second 1, which is
    // long past and fires at once.
    timer.it_value.tv_sec = time_t(RealSeconds > 0 ? RealSeconds : 1);
    const int flags = TFD_TIMER_ABSTIME | (CancelOnSet ? TFD_TIMER_CANCEL_ON_SET : 0);
    timerfd_settime(Fd, flags, &timer, nullptr);
}

void Disarm(int Fd)
{
    itimerspec timer{};
    timerfd_settime(Fd, 0, &timer, nullptr);
}

} // namespace

TAgentClock::TAgentClock()
{
    QObject::connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, [this] { OnWatched(); });
    QObject::connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { OnWatched(); });
}

TAgentClock::~TAgentClock()
{
    // The notifiers go before the descriptors they watch are closed.
    FTimerNotifier.reset();
    FWakeNotifier.reset();
    if (FTimer >= 0)
        ::close(FTimer);
    if (FWakeTimer >= 0)
        ::close(FWakeTimer);
}

int64_t TAgentClock::ReadOffsetFile(const QString &Path)
{
    QByteArray text;
    if (Path.isEmpty() || ReadFileBytes(Path, text) != 0)
        return 0;
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? int64_t(value) : 0;
}

bool TAgentClock::Open(QString &Error)
{
    FTimer = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (FTimer < 0) {
        Error = QStringLiteral("Cannot create a timer: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Fails without CAP_WAKE_ALARM (or without an alarm-capable real-time
    // clock); starts then simply do not wake the computer.
    FWakeTimer = timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC);

    FTimerNotifier = std::make_unique<QSocketNotifier>(FTimer, QSocketNotifier::Read);
    QObject::connect(FTimerNotifier.get(), &QSocketNotifier::activated, this, [this] { OnTimer(FTimer); });
    if (FWakeTimer >= 0) {
        FWakeNotifier = std::make_unique<QSocketNotifier>(FWakeTimer, QSocketNotifier::Read);
        QObject::connect(FWakeNotifier.get(), &QSocketNotifier::activated, this, [this] { OnTimer(FWakeTimer); });
    }

    FOffsetFile = qEnvironmentVariable("VELKOR_SCHEDULER_CLOCK");
    FOffset = ReadOffsetFile(FOffsetFile);
    FZone = ZoneStamp();
    WatchFiles();
    Arm(0, 0);
    return true;
}

int64_t TAgentClock::Now() const
{
    return RealNow() + FOffset;
}

void TAgentClock::Arm(int64_t At, int64_t WakeAt)
{
    // At is in agent seconds: with an offset of 3600, At 10000 is armed as 6400. The idle wait
    // starts from RealNow and needs no correction.
    if (FTimer >= 0)
        SetAbsolute(FTimer, At > 0 ? At - FOffset : RealNow() + kIdleWaitSeconds, true);
    // This timer does not ask to be cancelled by a clock set, since the main timer already reports
    // that.
    if (FWakeTimer >= 0) {
        if (WakeAt > 0)
            SetAbsolute(FWakeTimer, WakeAt - FOffset, false);
        else
            Disarm(FWakeTimer);
    }
}

void TAgentClock::OnTimer(int Fd)
{
    // The read also clears the descriptor's readiness; without it the notifier would fire again
    // and again.
    uint64_t expirations = 0;
    const ssize_t n = ::read(Fd, &expirations, sizeof expirations);
    if (n < 0 && errno == ECANCELED) {
        Q_EMIT ClockChanged();
        return;
    }
    if (n == sizeof expirations)
        Q_EMIT TimerFired();
}

void TAgentClock::WatchFiles()
{
    // Files replaced by a rename drop out of the watch: their folders are
    // watched as well, and the files added again after every change.
    QStringList paths{kLocalTime, QFileInfo(kLocalTime).path()};
    if (!FOffsetFile.isEmpty())
        paths << FOffsetFile << QFileInfo(FOffsetFile).absolutePath();
    // Only paths that exist can be watched. A missing offset file is picked up later through its
    // folder.
    const QStringList watched = FWatcher.files() + FWatcher.directories();
    for (const QString &p : paths)
        if (!watched.contains(p) && QFileInfo::exists(p))
            FWatcher.addPath(p);
}

QByteArray TAgentClock::ZoneStamp() const
{
    // The link target and the file behind it: a new zone changes one.
    QByteArray stamp = QFileInfo(kLocalTime).symLinkTarget().toUtf8();
    // stat follows the link, so a zone file replaced behind an unchanged link still shows in
    // inode, time or size.
    struct stat st {};
    if (::stat(EncodeFileName(kLocalTime).constData(), &st) == 0)
        stamp += QByteArray::number(qint64(st.st_ino)) + ':' + QByteArray::number(qint64(st.st_mtime)) + ':' +
                 QByteArray::number(qint64(st.st_size));
    return stamp;
}

void TAgentClock::OnWatched()
{
    // The folder watch also reports unrelated files. Comparing with FOffset and FZone keeps those
    // quiet, and a change of both gives one signal.
    WatchFiles();
    bool changed = false;
    const int64_t offset = ReadOffsetFile(FOffsetFile);
    if (offset != FOffset) {
        FOffset = offset;
        changed = true;
    }
    const QByteArray zone = ZoneStamp();
    if (zone != FZone) {
        FZone = zone;
        // The C library reads the zone again.
        tzset();
        LocalZoneChanged();
        changed = true;
    }
    if (changed)
        Q_EMIT ClockChanged();
}

} // namespace vl
