// The scheduling agent: one per user, runs the due tasks of the store.
//
// It reads every definition of the store (schedule/TaskStore.h; the root
// folder and one folder level) and keeps the run state in state.ini and
// one line per start, end, miss, stop and skip in agent.log. What it must
// remember beyond that (the boot it last saw, the sessions it has seen, a
// hash of each definition) is in agent.json beside them.
//
// Calendar starts: a start not fired within kMissedAfterSeconds of its
// time is missed (agent down, sleep, clock set forward). NumberOfMissedRuns
// counts every miss; with RunIfMissed the task runs once, as soon as
// possible, however many were missed. CheckedUntil and the last start of
// each trigger are kept, and no start at or before them runs again, so a
// clock set back and a restart of the agent repeat nothing.
//
// Event starts, each after the trigger's delay: logon (a new session of
// this user, also one present at the agent's start that it has not seen),
// boot (a new boot id), wake-up (logind's PrepareForSleep false) and
// registration (a definition new or changed since the agent last read it).
//
// Conditions: DisallowOnBatteries keeps a task from starting on batteries,
// StopOnBatteries stops its runs when the computer goes on batteries;
// RunOnlyIfNetwork needs a default route; a task under the agent's own
// account runs only while the user has a session (when logind can tell).
// A start that a condition keeps back is logged as skipped; a catch-up
// of missed starts (RunIfMissed) is held instead ("held" in the log) and
// runs once the conditions allow it: when the computer leaves batteries,
// a session of the user comes, or at the latest a minute after the
// network has come.
//
// Environment: VELKOR_SCHEDULER_CLOCK (schedule/AgentClock.h),
// VELKOR_SCHEDULER_BOOT_ID_FILE (the boot id; default
// /proc/sys/kernel/random/boot_id), VELKOR_SCHEDULER_KILL_SECONDS (the
// grace between SIGTERM and SIGKILL; default 30), VELKOR_LOGIND_BUS and
// VELKOR_UPOWER_BUS (schedule/AgentSystem.h).
#pragma once

#include "schedule/AgentClock.h"
#include "schedule/AgentRunner.h"
#include "schedule/AgentServer.h"
#include "schedule/AgentSystem.h"
#include "schedule/StoredTask.h"
#include "schedule/TaskStore.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace vl {

class TSchedulerAgent : public QObject {
    Q_OBJECT
public:
    TSchedulerAgent();
    ~TSchedulerAgent() override;
    TSchedulerAgent(const TSchedulerAgent &) = delete;
    TSchedulerAgent &operator=(const TSchedulerAgent &) = delete;

    enum class TStartResult { srServing, srAlreadyRunning, srFailed };
    // Takes the agent lock (AgentLockFile, schedule/SchedulerAgent.h) and
    // the socket ("scheduler.sock" in InstanceFolder), reads the store and the state and begins. Another agent of
    // this user holding the lock: srAlreadyRunning, nothing done but a log
    // line. srFailed with Error when the folders or the timer are unusable.
    TStartResult Start(QString &Error);
    // Saves the state; runs go on by themselves.
    void Shutdown();

    // The answer to one request of the protocol (schedule/SchedulerAgent.h).
    QByteArray Answer(const QByteArray &Request);

    // The grace between SIGTERM and SIGKILL, in seconds.
    static int KillSeconds();

private:
    struct TPending {
        int Trigger = -1;        // -1: a start on request
        QString Reason;
        int64_t RepetitionEnd = 0;
    };
    struct TTask {
        TStoredTask Stored;
        std::unique_ptr<QObject> Timers; // delayed starts of this definition
        QList<TPending> Queue;
        // A catch-up start that a condition holds back until it allows it.
        std::optional<TPending> CatchUp;
    };
    struct TRunInfo {
        QString Key;
        QString Path;            // for the log, also once the task is gone
        uint64_t Serial = 0;     // one per run, kept across its actions
        TPending Start;
        int Action = 0;
        bool Stopped = false;
        std::unique_ptr<QObject> Limit; // holds the time limit's timer
    };

    // Store and state
    void Reload(bool AtStart);
    void LoadAgentFile();
    void SaveAgentFile();
    void WriteState();
    TTaskState &StateOf(const TTask &Task);
    TTask *FindTask(const QString &Path);

    // Time
    void Check();
    void UpdateNextRuns(int64_t Now);
    void Log(const QString &Line);

    // Events
    void OnSleeping(bool Start);
    void OnSessionAdded(const QString &Id);
    void OnBatteryChanged(bool OnBattery);
    void CheckBoot();
    void CheckSessions();
    void FireEvent(TTriggerKind Kind, const QString &Reason);
    void ScheduleEventStart(const QString &Key, int Trigger, const QString &Reason);
    void EventStart(const QString &Key, int Trigger, const QString &Reason, int Repeat, int64_t RepetitionEnd);

    // Runs
    // False when a condition refuses the start, with Refused telling why.
    bool RequestStart(const QString &Key, const TPending &Start, bool OnRequest, QString *Refused = nullptr);
    // Starts the held catch-ups that the conditions now allow.
    void RetryCatchUps();
    bool MayStart(const TTask &Task, QString &Why);
    void Launch(const QString &Key, const TPending &Start);
    void StartAction(uint64_t RunKey, TRunInfo Info);
    void OnRunEnded(uint64_t Id, int Result, const QString &Message);
    void StopRun(uint64_t Id, const QString &Why);
    void StopTask(const QString &Key, const QString &Why);
    int RunsOf(const QString &Key) const;
    void AfterRun(const QString &Key);
    void UpdateRunState(const QString &Key);

    TAgentClock FClock;
    TAgentSystem FSystem;
    TAgentRunner FRunner;
    TAgentServer FServer;
    // Looks again at held catch-ups: nothing tells when a network comes.
    std::unique_ptr<QTimer> FRecheck;
    int FLock = -1;

    std::map<QString, TTask> FTasks;     // by task path in lower case
    QMap<QString, QByteArray> FKnown;    // hash of each definition read, by the same key
    QSet<QString> FBroken;               // definitions that cannot run, already logged
    std::map<uint64_t, TRunInfo> FRuns;  // by the runner's id
    TSchedulerState FState;
    QString FBootId;
    QStringList FSeenSessions;
    uint64_t FNextSerial = 1;
    bool FStateWriteFailed = false;
};

} // namespace vl
