// The processes of the scheduling agent's runs.
//
// Each run gets a session of its own (setsid), so a stop reaches the
// program and everything it started: SIGTERM to the session's process
// group, and SIGKILL after a grace time. The program is started directly
// (no shell) with its arguments as given, standard input and output on
// /dev/null and the agent's environment. A run under another account:
// as root "runuser -u <user> -- <program> <arguments>" in that same kind of
// session (runuser keeps the session and group, so stop and limits reach
// the program; HOME, USER and LOGNAME are the account's, the working
// folder defaults to its home; a program runuser cannot find ends with
// 127; runuser passes a SIGTERM on and ends 2 s after it). Without root through StartProcessAsUser (engine/WinExecute.h, su on
// a terminal) in a worker thread; there the program runs in a session su
// makes and under a uid we may not signal, so a stop reaches su, which
// passes SIGTERM on to the shell it started, and not always the program.
//
// Results: the exit code, 128 + n for a death by signal n, or the error
// number of a start that failed (2: program not found, 267: no such
// working folder, 1326: account or password refused).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace vl {

class TAgentRunner : public QObject {
    Q_OBJECT
public:
    struct TCommand {
        QString Program;        // a path, or a name looked up in PATH
        QStringList Arguments;
        QString WorkDir;        // empty: the home folder (of the account the run uses)
        bool OtherAccount = false;
        QString User;           // OtherAccount: the account and its password
        QString Password;
    };

    TAgentRunner();
    ~TAgentRunner() override;
    TAgentRunner(const TAgentRunner &) = delete;
    TAgentRunner &operator=(const TAgentRunner &) = delete;

    // Starts a run. 0 with Id set; or the error number of a start that
    // failed at once, with Message telling why. A start under another
    // account reports its failure through OnEnded instead. OnEnded is
    // never called from within Start.
    uint32_t Start(const TCommand &Command, uint64_t &Id, QString &Message);
    // SIGTERM to the run's process group; SIGKILL to the group after
    // KillAfterMs unless it is empty by then (negative: never), also when
    // the program itself has ended on SIGTERM before.
    void Stop(uint64_t Id, int KillAfterMs);
    bool IsRunning(uint64_t Id) const;
    int RunningCount() const { return int(FRuns.size()); }

    // A run ended: its result and, for a start that failed, why.
    std::function<void(uint64_t Id, int Result, const QString &Message)> OnEnded;

    // The command line that runs Command under another account: each item
    // quoted for /bin/sh, so blanks, commas, quotes and $ arrive as they
    // are.
    static QString OtherAccountCommandLine(const TCommand &Command);

private:
    struct TRun;
    struct TLink;
    void Watch(TRun &Run);
    void Reap(uint64_t Id);
    void Finish(uint64_t Id, int Result, const QString &Message);
    void PidKnown(uint64_t Id, pid_t Pid);
    void Signal(TRun &Run, int Sig);

    std::map<uint64_t, std::unique_ptr<TRun>> FRuns;
    // Kill timers of stopped runs whose leader ended before its group.
    std::vector<std::unique_ptr<QTimer>> FLeftGroups;
    std::shared_ptr<TLink> FLink;
    uint64_t FNextId = 1;
};

} // namespace vl
