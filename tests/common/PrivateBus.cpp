/*
 * Runs dbus-daemon as a foreground child process and takes the bus address from the first line it
 * prints, so Start blocks until that line is complete, the daemon ends or the time is up.
 */
#include "common/PrivateBus.h"

#include <QDeadlineTimer>
#include <QDir>

#include <algorithm>

namespace vl::test {

namespace {

// Generous: a loaded machine may take long to start a process.
constexpr int kStartMs = 30000;

} // namespace

TPrivateBus::~TPrivateBus()
{
    Stop();
}

QString TPrivateBus::Start(const QProcessEnvironment &AEnv)
{
    // A second Start ends the earlier daemon and clears its address, so a failed start leaves
    // Address() empty.
    Stop();
    const QString tmp = AEnv.value(QStringLiteral("TMPDIR"), QDir::tempPath());
    FDaemon = std::make_unique<QProcess>();
    FDaemon->setProcessEnvironment(AEnv);
    FDaemon->start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:tmpdir=") + tmp});
    if (!FDaemon->waitForStarted(kStartMs))
        return QStringLiteral("dbus-daemon did not start: ") + FDaemon->errorString();
    const QDeadlineTimer deadline(kStartMs);
    QByteArray out;
    while (!out.contains('\n') && FDaemon->state() == QProcess::Running && !deadline.hasExpired()) {
        // Short waits let the loop check the daemon's state again: with 40 ms left it waits 40,
        // with 5000 left 100.
        FDaemon->waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
        out += FDaemon->readAllStandardOutput();
    }
    // Picks up what a daemon that ended before the loop's first pass had printed.
    out += FDaemon->readAllStandardOutput();
    if (!out.contains('\n'))
        return QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(FDaemon->readAllStandardError());
    FAddress = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    return FAddress.isEmpty() ? QStringLiteral("dbus-daemon gave an empty address") : QString();
}

void TPrivateBus::Stop()
{
    if (FDaemon && FDaemon->state() != QProcess::NotRunning) {
        FDaemon->kill();
        // Reaps the process before reset() destroys its QProcess.
        FDaemon->waitForFinished(kStartMs);
    }
    FDaemon.reset();
    FAddress.clear();
}

} // namespace vl::test
