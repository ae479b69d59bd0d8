// `Velkor /force <task> /prompt:quiet` as a schedule starts it: the real
// program without a display, every folder it writes to below the test's.
#pragma once

#include "common/TestUtils.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vl::test {

inline constexpr int kForceRunTimeoutMs = 60000;

// The home and XDG folders of a run below AEnvRoot, and the home folder
// that stands in for the user database's (where the task locks are).
inline void MakeRunEnvironment(const QString &AEnvRoot)
{
    for (const char *sub : {"home", "config", "data", "cache", "runtime", "tmp", "account"})
        QDir().mkpath(AEnvRoot + QLatin1Char('/') + QLatin1String(sub));
    ::chmod((AEnvRoot + QStringLiteral("/runtime")).toUtf8().constData(), 0700);
}

// The environment of a run: home and XDG folders below AEnvRoot, power
// requests and event-log entries into files in ALogs.
inline QProcessEnvironment RunEnvironment(const QString &AEnvRoot, const QString &ALogs)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), AEnvRoot + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), AEnvRoot + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), AEnvRoot + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), AEnvRoot + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), AEnvRoot + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), AEnvRoot + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("VELKOR_POWER_DRYRUN"), ALogs + QStringLiteral("/power.txt"));
    env.insert(QStringLiteral("VELKOR_EVENTLOG"), ALogs + QStringLiteral("/events.txt"));
    env.insert(QStringLiteral("VELKOR_ACCOUNT_HOME"), AEnvRoot + QStringLiteral("/account"));
    AddSanitizerOptions(env);
    return env;
}

// Waits for a started program run: its exit code, -1 when it did not end
// in time (it is killed then).
inline int FinishRun(QProcess &AProcess)
{
    if (!AProcess.waitForFinished(kForceRunTimeoutMs)) {
        AProcess.kill();
        AProcess.waitForFinished();
        ADD_FAILURE() << "Velkor did not end in time";
        return -1;
    }
    EXPECT_EQ(AProcess.exitStatus(), QProcess::NormalExit) << AProcess.readAllStandardError().toStdString();
    return AProcess.exitCode();
}

// Starts the program (AExe, else the build's) with AArgs in the environment
// of AEnvRoot (power requests and event-log entries into ALogs) with the
// variables of AExtra added or replaced.
inline void StartVelkor(QProcess &AProcess, const QString &AEnvRoot, const QString &ALogs, const QStringList &AArgs,
                        const QProcessEnvironment &AExtra = {}, const QString &AExe = QString())
{
    QProcessEnvironment env = RunEnvironment(AEnvRoot, ALogs);
    for (const QString &name : AExtra.keys())
        env.insert(name, AExtra.value(name));
    AProcess.setProcessEnvironment(env);
    AProcess.setWorkingDirectory(AEnvRoot + QStringLiteral("/home"));
    AProcess.start(AExe.isEmpty() ? QStringLiteral(VELKOR_BIN) : AExe, AArgs);
}

// Runs the program as StartVelkor does; the exit code (-1 when it did not
// end in time), its stderr into AErr when given.
inline int RunVelkor(const QString &AEnvRoot, const QString &ALogs, const QStringList &AArgs, QString *AErr = nullptr,
                     const QProcessEnvironment &AExtra = {}, const QString &AExe = QString())
{
    QProcess p;
    StartVelkor(p, AEnvRoot, ALogs, AArgs, AExtra, AExe);
    const int code = FinishRun(p);
    if (AErr)
        *AErr = QString::fromUtf8(p.readAllStandardError());
    return code;
}

// An unattended start of ATask by ASwitch ("/force", "/restore") with the
// program settings ASettings/Velkor.ini and the log folder ALogs.
inline QStringList QuietRunArgs(const QString &ASwitch, const QString &ATask, const QString &ASettings,
                                const QString &ALogs)
{
    return {ASwitch, ATask, QStringLiteral("/prompt:quiet"), QStringLiteral("/ini:") + ASettings + QStringLiteral("/Velkor.ini"),
            QStringLiteral("/logdir:") + ALogs};
}

// Runs the backup task (with the variables of AExtra, by the program AExe
// or the build's); the exit code (-1 when it did not end in time).
inline int ForceRun(const QString &AEnvRoot, const QString &ATask, const QString &ASettings, const QString &ALogs,
                    const QProcessEnvironment &AExtra = {}, const QString &AExe = QString())
{
    return RunVelkor(AEnvRoot, ALogs, QuietRunArgs(QStringLiteral("/force"), ATask, ASettings, ALogs), nullptr, AExtra,
                     AExe);
}

// Stops the running program AProcess (SIGSTOP) at the first event of the
// inotify descriptor AWatch for which AStopHere says so, so that a test
// can change the world at that very moment and go on with SIGCONT. False
// when no such event came in time. AWatch is the caller's to close.
inline bool StopAtEvent(QProcess &AProcess, int AWatch, const std::function<bool(const inotify_event &)> &AStopHere)
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        pollfd pfd{AWatch, POLLIN, 0};
        if (::poll(&pfd, 1, kForceRunTimeoutMs) <= 0)
            return false;
        const ssize_t n = ::read(AWatch, buf, sizeof buf);
        for (ssize_t i = 0; i < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
            if (AStopHere(*e))
                return ::kill(pid_t(AProcess.processId()), SIGSTOP) == 0;
            i += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

} // namespace vl::test
