#include "schedule/AgentRunner.h"

#include "engine/WinExecute.h"
#include "platform/FileNames.h"
#include "platform/SysErrors.h"

#include <QDir>
#include <QMutex>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace vl {

struct TAgentRunner::TRun {
    uint64_t Id = 0;
    pid_t Pid = -1;       // the session leader; -1 while another account's start is under way
    int PidFd = -1;
    std::unique_ptr<QSocketNotifier> Notifier;
    std::unique_ptr<QTimer> KillTimer;
    bool StopPending = false; // a stop came before the pid was known
    int PendingKillMs = -1;
    ~TRun()
    {
        Notifier.reset();
        if (PidFd >= 0)
            ::close(PidFd);
    }
};

// Worker threads post to the runner through this link; the runner cuts it
// when it goes, so a late worker posts to nobody.
struct TAgentRunner::TLink {
    QMutex Mutex;
    TAgentRunner *Owner = nullptr;

    // Runs Fn(owner) in the runner's thread.
    void Post(std::function<void(TAgentRunner *)> Fn)
    {
        QMutexLocker lock(&Mutex);
        if (Owner)
            QMetaObject::invokeMethod(
                Owner, [owner = Owner, Fn = std::move(Fn)] { Fn(owner); }, Qt::QueuedConnection);
    }
};

namespace {

int ResultOfStatus(int Status)
{
    if (WIFEXITED(Status))
        return WEXITSTATUS(Status);
    if (WIFSIGNALED(Status))
        return 128 + WTERMSIG(Status);
    return 255;
}

uint32_t SpawnError(int Err)
{
    switch (Err) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    default: return ErrnoToError(Err);
    }
}

} // namespace

TAgentRunner::TAgentRunner() : FLink(std::make_shared<TLink>())
{
    FLink->Owner = this;
}

TAgentRunner::~TAgentRunner()
{
    QMutexLocker lock(&FLink->Mutex);
    FLink->Owner = nullptr;
}

QString TAgentRunner::OtherAccountCommandLine(const TCommand &Command)
{
    QByteArray line = ShellQuote(EncodeFileName(Command.Program));
    for (const QString &arg : Command.Arguments)
        line += ' ' + ShellQuote(EncodeFileName(arg));
    return DecodeFileName(line);
}

uint32_t TAgentRunner::Start(const TCommand &Command, uint64_t &Id, QString &Message)
{
    Id = 0;
    if (Command.Program.isEmpty()) {
        Message = QStringLiteral("The task names no program");
        return ERROR_FILE_NOT_FOUND;
    }
    auto run = std::make_unique<TRun>();
    run->Id = FNextId++;

    // As root the program runs through "runuser -u", which keeps the
    // session and process group we give it: a stop reaches the program
    // and what it started, not only runuser.
    const bool runUser = Command.OtherAccount && ::geteuid() == 0;
    if (Command.OtherAccount && !runUser) {
        const uint64_t id = run->Id;
        const QString cmdLine = OtherAccountCommandLine(Command);
        // Without a working folder the login shell starts in that
        // account's home.
        const QString workDir = Command.WorkDir;
        // Nothing thrown here may end the agent: every failure becomes the
        // run's result.
        const auto work = [link = FLink, id, cmdLine, Command, workDir] {
            try {
                TProcessHandle process =
                    StartProcessAsUser(Command.User, QString(), Command.Password, cmdLine, workDir);
                const pid_t pid = process->Pid();
                link->Post([id, pid](TAgentRunner *owner) { owner->PidKnown(id, pid); });
                const uint32_t r = WaitForProcess(process, -1, true);
                const int result = (r & kExitCodeBit) ? int(r & ~kExitCodeBit) : int(r);
                link->Post([id, result](TAgentRunner *owner) { owner->Finish(id, result, QString()); });
            } catch (const EProcessError &e) {
                const int code = int(e.Code() != 0 ? e.Code() : ERROR_LOGON_FAILURE);
                const QString message = e.Message();
                link->Post([id, code, message](TAgentRunner *owner) { owner->Finish(id, code, message); });
            } catch (const std::exception &e) {
                const QString message = QStringLiteral("The start failed: %1").arg(QString::fromLocal8Bit(e.what()));
                link->Post([id, message](TAgentRunner *owner) {
                    owner->Finish(id, int(ERROR_INVALID_FUNCTION), message);
                });
            } catch (...) {
                link->Post([id](TAgentRunner *owner) {
                    owner->Finish(id, int(ERROR_INVALID_FUNCTION), QStringLiteral("The start failed"));
                });
            }
        };
        try {
            std::thread(work).detach();
        } catch (const std::exception &e) {
            Message = QStringLiteral("Cannot start a thread for the run: %1").arg(QString::fromLocal8Bit(e.what()));
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        Id = run->Id;
        FRuns[Id] = std::move(run);
        return 0;
    }

    QString workDir = Command.WorkDir.isEmpty() ? QDir::homePath() : Command.WorkDir;
    QList<QByteArray> args;
    if (runUser) {
        const QByteArray user = Command.User.toUtf8();
        const passwd *pw = user.isEmpty() || user.startsWith('-') ? nullptr : ::getpwnam(user.constData());
        if (!pw) {
            Message = QStringLiteral("The account \"%1\" does not exist").arg(Command.User);
            return ERROR_LOGON_FAILURE;
        }
        if (Command.WorkDir.isEmpty())
            workDir = DecodeFileName(QByteArray(pw->pw_dir));
        args << QByteArrayLiteral("runuser") << QByteArrayLiteral("-u") << user << QByteArrayLiteral("--");
    }
    struct stat st {};
    if (::stat(EncodeFileName(workDir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Message = QStringLiteral("The working folder \"%1\" does not exist").arg(workDir);
        return ERROR_DIRECTORY;
    }

    args << EncodeFileName(Command.Program);
    for (const QString &a : Command.Arguments)
        args << EncodeFileName(a);
    pid_t pid = -1;
    // A relative path is taken from the working folder, which the child
    // enters first.
    const int err = SpawnInOwnSession(args, EncodeFileName(workDir), pid);
    if (err != 0) {
        Message = QStringLiteral("Cannot start \"%1\": %2")
                      .arg(runUser ? QStringLiteral("runuser") : Command.Program,
                           QString::fromLocal8Bit(strerror(err)));
        return SpawnError(err);
    }
    run->Pid = pid;
    Id = run->Id;
    TRun &ref = *run;
    FRuns[Id] = std::move(run);
    Watch(ref);
    return 0;
}

void TAgentRunner::Watch(TRun &Run)
{
    const uint64_t id = Run.Id;
#ifdef SYS_pidfd_open
    Run.PidFd = int(::syscall(SYS_pidfd_open, Run.Pid, 0));
#endif
    if (Run.PidFd >= 0) {
        ::fcntl(Run.PidFd, F_SETFD, FD_CLOEXEC);
        Run.Notifier = std::make_unique<QSocketNotifier>(Run.PidFd, QSocketNotifier::Read);
        // Readable once the program has ended, also when that was before
        // the descriptor was opened; never reaped here and now, so the end
        // is reported after Start has returned.
        QObject::connect(Run.Notifier.get(), &QSocketNotifier::activated, this, [this, id] { Reap(id); });
        return;
    }
    // Without process descriptors a thread waits for it.
    const pid_t pid = Run.Pid;
    try {
        std::thread([link = FLink, id, pid] {
            int status = 0;
            pid_t r;
            do {
                r = ::waitpid(pid, &status, 0);
            } while (r < 0 && errno == EINTR);
            const int result = r == pid ? ResultOfStatus(status) : 255;
            link->Post([id, result](TAgentRunner *owner) { owner->Finish(id, result, QString()); });
        }).detach();
    } catch (const std::exception &) {
        // Nobody could tell when it ends: it ends now, with its group.
        ::kill(-pid, SIGKILL);
        FLink->Post([id, pid](TAgentRunner *owner) {
            int status = 0;
            const int result = ::waitpid(pid, &status, 0) == pid ? ResultOfStatus(status) : 255;
            owner->Finish(id, result, QStringLiteral("The run could not be watched"));
        });
    }
}

void TAgentRunner::Reap(uint64_t Id)
{
    const auto it = FRuns.find(Id);
    if (it == FRuns.end())
        return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(it->second->Pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == it->second->Pid)
        Finish(Id, ResultOfStatus(status), QString());
    else if (r < 0)
        Finish(Id, 255, QString());
}

void TAgentRunner::PidKnown(uint64_t Id, pid_t Pid)
{
    const auto it = FRuns.find(Id);
    if (it == FRuns.end())
        return;
    it->second->Pid = Pid;
    if (it->second->StopPending)
        Stop(Id, it->second->PendingKillMs);
}

void TAgentRunner::Finish(uint64_t Id, int Result, const QString &Message)
{
    const auto it = FRuns.find(Id);
    if (it == FRuns.end())
        return;
    TRun &run = *it->second;
    // A stopped run whose leader has gone may leave members that ignore
    // SIGTERM: the kill after the grace still reaches the group.
    if (run.KillTimer && run.KillTimer->isActive() && run.Pid > 0 && ::kill(-run.Pid, 0) == 0) {
        const pid_t group = run.Pid;
        QTimer *timer = run.KillTimer.release();
        QObject::disconnect(timer, nullptr, this, nullptr);
        FLeftGroups.emplace_back(timer);
        QObject::connect(timer, &QTimer::timeout, this, [this, group, timer] {
            ::kill(-group, SIGKILL);
            for (auto left = FLeftGroups.begin(); left != FLeftGroups.end(); ++left) {
                if (left->get() == timer) {
                    // Not deleted within its own signal.
                    left->release()->deleteLater();
                    FLeftGroups.erase(left);
                    break;
                }
            }
        });
    }
    FRuns.erase(it);
    if (OnEnded)
        OnEnded(Id, Result, Message);
}

bool TAgentRunner::IsRunning(uint64_t Id) const
{
    return FRuns.count(Id) != 0;
}

void TAgentRunner::Signal(TRun &Run, int Sig)
{
    if (Run.Pid > 0 && ::kill(-Run.Pid, Sig) != 0 && errno == ESRCH)
        ::kill(Run.Pid, Sig); // not a group leader after all
}

void TAgentRunner::Stop(uint64_t Id, int KillAfterMs)
{
    const auto it = FRuns.find(Id);
    if (it == FRuns.end())
        return;
    TRun &run = *it->second;
    if (run.Pid <= 0) {
        run.StopPending = true;
        run.PendingKillMs = KillAfterMs;
        return;
    }
    run.StopPending = false;
    Signal(run, SIGTERM);
    if (KillAfterMs >= 0 && !run.KillTimer) {
        run.KillTimer = std::make_unique<QTimer>();
        run.KillTimer->setSingleShot(true);
        QObject::connect(run.KillTimer.get(), &QTimer::timeout, this, [this, Id] {
            const auto found = FRuns.find(Id);
            if (found != FRuns.end())
                Signal(*found->second, SIGKILL);
        });
        run.KillTimer->start(KillAfterMs);
    }
}

} // namespace vl
