// A window program ended by the session: started on the offscreen platform,
// sent a signal once it handles SIGTERM and SIGHUP itself (so the signal is
// a request, never the default death), and waited for.
#pragma once

#include "common/TestUtils.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>
#include <utility>

namespace vl::test {

// Empty when the program took the signal and ended normally with exit code
// 0; otherwise what went wrong. AEnv is added to the system's environment.
inline QString EndWindowBySignal(const QString &AProgram, const QStringList &AArgs, const QString &ACwd, int ASig,
                                 const QList<std::pair<QString, QString>> &AEnv = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto &[name, value] : AEnv)
        env.insert(name, value);
    QProcess window;
    window.setProcessEnvironment(env);
    window.setWorkingDirectory(ACwd);
    window.start(AProgram, AArgs);
    if (!window.waitForStarted(10000))
        return QStringLiteral("the program did not start");
    const bool ready = PollFor([&] { return CatchesSignals(window.processId(), {SIGTERM, SIGHUP}); }, 20000);
    ::kill(pid_t(window.processId()), ASig);
    if (!window.waitForFinished(20000)) {
        window.kill();
        window.waitForFinished();
        return QStringLiteral("the window did not end");
    }
    if (!ready)
        return QStringLiteral("the window never took the session's signals");
    if (window.exitStatus() != QProcess::NormalExit || window.exitCode() != 0)
        return QStringLiteral("ended with %1: %2")
            .arg(window.exitStatus() == QProcess::NormalExit ? window.exitCode() : -1)
            .arg(QString::fromUtf8(window.readAllStandardError()));
    return QString();
}

} // namespace vl::test
