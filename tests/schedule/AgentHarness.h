// The scheduling agent as a real process in a private tree: its own HOME
// and XDG folders, a private bus with stand-ins for logind and UPower, a
// clock offset file, a boot id file, and a marker script that the tasks
// run, which notes each run and its arguments in a file of its own.
#pragma once

#include "schedule/TaskStore.h"

#include "common/PrivateBus.h"
#include "common/TestUtils.h"

#include <QDateTime>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace vl::test {

// Gone, or a zombie nobody has reaped yet.
bool Gone(pid_t Pid);

// A task definition in the exported XML form.
struct TTestTask {
    QString Triggers;                 // the trigger elements
    QMap<QString, QString> Settings;  // Settings/<key> = text; defaults below
    QString LogonType = QStringLiteral("InteractiveToken");
    QString UserId;
    QStringList Arguments;            // after the marker file, each quoted as needed
    QString RawArguments;             // when set: the Arguments text after the marker file as it stands
    QString Command;                  // empty: the marker script
    int Actions = 1;                  // the marker action this many times
};

// "yyyy-MM-ddTHH:mm:ss" of a local time.
QString Iso(const QDateTime &Time);
// A TimeTrigger at Start, with extra elements (Repetition, ...).
QString TimeTrigger(const QDateTime &Start, const QString &Extra = {});

// What the marker script noted for a task: one entry per run.
struct TMarkerRun {
    qint64 Pid = 0;
    QStringList Arguments;
    bool Done = false;   // it ran to its end
    qint64 StartedMs = 0; // when its "run" line was written (ms since 1970)
    qint64 EndedMs = 0;
};

class TAgentHarness {
public:
    struct TBusOptions {
        bool Logind = true;
        bool UPower = true;
        bool OnBattery = false;
        QStringList Sessions; // "id:uid[:class[:state]]"; default: one session "1" of this user
        bool DefaultSession = true;
        QString LingerLog;    // where SetUserLinger calls are noted ("uid enable interactive")
        bool RefuseLinger = false;
        bool Lingering = false; // this user lingers from the start
    };

    TAgentHarness();
    ~TAgentHarness();
    TAgentHarness(const TAgentHarness &) = delete;
    TAgentHarness &operator=(const TAgentHarness &) = delete;

    // A private bus with the stand-ins; false (with a test failure) when it
    // cannot be started.
    bool StartBus(const TBusOptions &Options);
    bool StartBus() { return StartBus(TBusOptions()); }
    // Sends a command to the stand-ins and waits for its "ok".
    bool Bus(const QString &Command);

    // Starts the agent and waits until it answers.
    bool StartAgent();
    // Ends it with SIGTERM and waits.
    void StopAgent();
    // Starts a second agent process (with Runtime as its runtime folder
    // when given) and gives its exit code.
    int RunSecondAgent(const QString &Runtime = QString());

    // Sets the agent clock's offset (seconds added to the system clock).
    void SetOffset(int64_t Seconds);
    // The agent's "now".
    QDateTime AgentNow() const;

    // Writes \Folder\Name (Folder may be empty) and, with Reload, asks the
    // agent to read the store again when it runs. The task path.
    QString WriteTask(const QString &Folder, const QString &Name, const TTestTask &Task, bool Reload = true);
    void WriteRawTask(const QString &Folder, const QString &Name, const QByteArray &Bytes);
    // A request to the agent: 0 or the error code.
    uint32_t Request(const QString &Text, QString *Reply = nullptr);

    QString MarkerFile(const QString &TaskPath) const;
    QList<TMarkerRun> Runs(const QString &TaskPath) const;
    bool WaitRuns(const QString &TaskPath, int Count, int Ms = 10000) const;
    bool WaitDone(const QString &TaskPath, int Count, int Ms = 10000) const;
    TTaskState State(const QString &TaskPath) const;
    // Waits until the task's LastResult differs from kTaskHasNotRun and its
    // state is ready.
    bool WaitResult(const QString &TaskPath, int Ms = 10000) const;
    QString Log() const;
    bool WaitLog(const QString &Text, int Ms = 10000) const;

    QString Dir() const { return FDir; }
    QString BusAddress() const { return FBusAddress; }
    QString Script() const { return FScript; }
    QString BootIdFile() const { return FDir + QStringLiteral("/boot_id"); }

private:
    QString TaskXml(const QString &TaskPath, const TTestTask &Task) const;
    // The next line the stand-ins print (empty when none comes).
    QByteArray MockLine();

    QString FDir;
    QString FScript;
    QString FClockFile;
    QString FBusAddress;
    std::unique_ptr<TPrivateBus> FDaemon;
    std::unique_ptr<QProcess> FMock;
    QByteArray FMockOut;
    std::unique_ptr<QProcess> FAgent;
    TScopedEnv FEnv;
};

} // namespace vl::test
