#include "schedule/AgentStart.h"

#include "core/ProgramEnv.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/XdgDirs.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "platform/SysErrors.h"
#include "schedule/SchedulerAgent.h"
#include "VelkorInstallDirs.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl {

namespace {

const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kManagerService = QStringLiteral("org.freedesktop.systemd1");
// Between two questions to an agent that gives no sign.
constexpr int kRecheckMs = 200;
constexpr int kManagerCallMs = 15000;

QString ConfigHome()
{
    return AppDataDirectory();
}

// A D-Bus address value: bytes outside the safe set as %xx.
QString DBusAddressValue(const QString &Path)
{
    QString out;
    for (const char c : EncodeFileName(Path)) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '-' || b == '_'
            || b == '/' || b == '.' || b == '\\' || b == '*')
            out += QLatin1Char(char(b));
        else
            out += QStringLiteral("%%1").arg(uint(b), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// The user's service manager: on the session bus when it is there, else
// through its private socket (as systemctl reaches it without a bus).
class TUserManager {
public:
    ~TUserManager()
    {
        if (FName.isEmpty())
            return;
        if (FPeer)
            QDBusConnection::disconnectFromPeer(FName);
        else
            QDBusConnection::disconnectFromBus(FName);
    }

    bool Connect()
    {
        const QString address = SessionBusAddress();
        if (!address.isEmpty()) {
            const QString name = QStringLiteral("vl-agent-start-bus");
            QDBusConnection bus = QDBusConnection::connectToBus(address, name);
            if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kManagerService)) {
                FName = name;
                return true;
            }
            QDBusConnection::disconnectFromBus(name);
        }
        const QString runtime = XdgRuntimeDir();
        if (runtime.isEmpty())
            return false;
        const QString socket = runtime + QStringLiteral("/systemd/private");
        if (!PathExists(socket, true))
            return false;
        const QString name = QStringLiteral("vl-agent-start-peer");
        QDBusConnection peer = QDBusConnection::connectToPeer(QStringLiteral("unix:path=") + DBusAddressValue(socket), name);
        if (!peer.isConnected()) {
            QDBusConnection::disconnectFromPeer(name);
            return false;
        }
        FName = name;
        FPeer = true;
        return true;
    }

    // Calls a method of the manager; false with Error set on failure.
    bool Call(const QString &Method, const QVariantList &Args, QString &Error)
    {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(FPeer ? QString() : kManagerService, kManagerPath, kManagerInterface, Method);
        msg.setArguments(Args);
        const QDBusConnection conn(FName);
        const QDBusMessage reply = conn.call(msg, QDBus::Block, kManagerCallMs);
        if (reply.type() != QDBusMessage::ErrorMessage)
            return true;
        Error = QStringLiteral("%1: %2").arg(Method, reply.errorMessage());
        return false;
    }

private:
    QString FName;
    bool FPeer = false;
};

uint32_t ErrorFromErrno(int Errno)
{
    return ErrnoToError(Errno);
}

// Another agent holds the one-agent lock: a started agent that ended may
// have found it taken, and the holder is still getting ready to answer.
bool AgentLockHeld()
{
    const int fd = ::open(EncodeFileName(AgentLockFile()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops a shared lock taken just now
    return held;
}

// The autostart entry is ours when it names our agent; only then is it
// removed in favour of the unit.
// A unit file's text: a regular file of at most 64 KiB (a FIFO put in a
// unit folder neither blocks nor feeds an endless read). False otherwise.
bool ReadUnitFile(const QString &APath, QByteArray &AText)
{
    constexpr qint64 kMaxUnitBytes = 64 * 1024;
    AText.clear();
    const QByteArray path = EncodeFileName(APath);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxUnitBytes;
    char buf[4096];
    while (ok) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        AText.append(buf, r);
        ok = AText.size() <= kMaxUnitBytes;
    }
    ::close(fd);
    return ok;
}

// The user's own unit shadows an installed one: a copy this program wrote
// there earlier (from the build folder or another layout) goes once an
// installed unit starts the agent.
void RemoveOurUserUnit()
{
    const QString unit = AgentUnitPath();
    QByteArray text;
    if (ReadUnitFile(unit, text) && text.startsWith("[Unit]\nDescription=Velkor scheduling agent\n"))
        RemoveFile(unit);
}

void RemoveOurAutostartEntry()
{
    const QString entry = AgentAutostartPath();
    QByteArray text;
    if (ReadFileBytes(entry, text) != 0)
        return;
    if (text.startsWith("[Desktop Entry]\n") && text.contains("\nName=Velkor scheduling agent\n"))
        RemoveFile(entry);
}

} // namespace

QString AgentProgramPath()
{
    const QByteArray over = qgetenv("VELKOR_SCHEDULER_AGENT");
    if (!over.isEmpty())
        return DecodeFileName(over);
    // An installation keeps the agent in <prefix>/libexec/velkor; the
    // build folder and a program folder copied as a whole beside the
    // programs.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString installed =
        QDir::cleanPath(dir + QStringLiteral("/") + QStringLiteral(VL_AGENT_FROM_BIN) + QStringLiteral("/VlScheduler"));
    return IsExecutableFile(installed) ? installed : dir + QStringLiteral("/VlScheduler");
}

QString AgentUnitPath()
{
    return ConfigHome() + QStringLiteral("/systemd/user/") + QLatin1String(kAgentUnitName);
}

QString InstalledAgentUnit(const QString &AgentPath)
{
    QStringList dirs;
    const QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (dir.startsWith(QLatin1Char('/')))
            dirs << dir + QStringLiteral("/systemd/user");
    dirs << QStringLiteral("/etc/systemd/user") << QStringLiteral("/usr/local/lib/systemd/user")
         << QStringLiteral("/usr/lib/systemd/user") << QStringLiteral("/lib/systemd/user");
    const QByteArray exec = "\nExecStart=" + SystemdExecWord(AgentPath).toUtf8() + '\n';
    for (const QString &dir : dirs) {
        const QString unit = dir + QLatin1Char('/') + QLatin1String(kAgentUnitName);
        QByteArray text;
        if (ReadUnitFile(unit, text) && text.contains(exec))
            return unit;
    }
    return QString();
}

QString AgentAutostartPath()
{
    return ConfigHome() + QStringLiteral("/autostart/velkor-scheduler.desktop");
}

QString SystemdExecWord(const QString &Arg)
{
    QString out;
    bool quote = Arg.isEmpty();
    for (QChar c : Arg) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            quote = true;
            break;
        case '\'':
            out += QLatin1String("\\'");
            quote = true;
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            quote = true;
            break;
        case '%':
            out += QLatin1String("%%");
            break;
        case '$':
            out += QLatin1String("$$");
            break;
        case ' ':
        case ';':
            out += c;
            quote = true;
            break;
        default:
            out += c;
        }
    }
    return quote ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

QString AgentUnitText(const QString &AgentPath)
{
    return QStringLiteral("[Unit]\n"
                          "Description=Velkor scheduling agent\n"
                          "\n"
                          "[Service]\n"
                          "Type=simple\n"
                          "ExecStart=")
           + SystemdExecWord(AgentPath)
           + QStringLiteral("\n"
                            "Restart=on-failure\n"
                            // The tasks an agent started run on when it
                            // is restarted or stopped.
                            "KillMode=process\n"
                            "\n"
                            "[Install]\n"
                            "WantedBy=default.target\n");
}

QString AgentAutostartText(const QString &AgentPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velkor scheduling agent\n"
                          "Exec=")
           + EscapeDesktopValue(DesktopExecWord(AgentPath))
           + QStringLiteral("\n"
                            "NoDisplay=true\n"
                            "X-GNOME-Autostart-enabled=true\n");
}

uint32_t WriteFileIfChanged(const QString &Path, const QByteArray &Data, bool &Changed)
{
    Changed = false;
    QByteArray old;
    if (ReadFileBytes(Path, old) == 0 && old == Data)
        return 0;
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        if (const uint32_t e = MakeDirs(Path.left(slash)); e != 0)
            return e;
    if (const uint32_t e = WriteFileAtomically(Path, Data, 0644); e != 0)
        return e;
    Changed = true;
    return 0;
}

QString SessionBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return QString::fromUtf8(address);
    // Never autolaunch a bus: without one there is no user manager to use.
    const QString runtime = XdgRuntimeDir();
    if (runtime.isEmpty())
        return QString();
    const QString socket = runtime + QStringLiteral("/bus");
    return PathExists(socket, true) ? QStringLiteral("unix:path=") + DBusAddressValue(socket) : QString();
}

uint32_t StartDetached(const QString &Program, int &ProcessFd, bool &Ended, QString &Error)
{
    ProcessFd = -1;
    Ended = false;
    // Everything the children need is made before fork: after it only
    // async-signal-safe calls are allowed.
    const QByteArray path = EncodeFileName(Program);
    char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
    const long openMax = sysconf(_SC_OPEN_MAX);
    const int lastFd = int(openMax > 0 && openMax < 65536 ? openMax : 65536) - 1;
    int pidPipe[2];
    int errPipe[2];
    if (pipe2(pidPipe, O_CLOEXEC) != 0) {
        Error = QString::fromLocal8Bit(strerror(errno));
        return ErrorFromErrno(errno);
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        close(pidPipe[0]);
        close(pidPipe[1]);
        Error = QString::fromLocal8Bit(strerror(e));
        return ErrorFromErrno(e);
    }
    const pid_t middle = fork();
    if (middle == 0) {
        const pid_t agent = fork();
        if (agent == 0) {
            setsid();
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int s = 1; s < NSIG; ++s)
                sigaction(s, &dfl, nullptr);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                if (null > 2)
                    close(null);
            }
            if (chdir("/") != 0) {
                // The agent uses absolute paths only; stay where we are.
            }
            // Descriptors of the program (lock files, sockets) must not
            // live on in the agent.
            if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
                for (int fd = 3; fd <= lastFd; ++fd)
                    fcntl(fd, F_SETFD, FD_CLOEXEC);
            execv(argv[0], argv);
            const int e = errno;
            [[maybe_unused]] const ssize_t n = write(errPipe[1], &e, sizeof e);
            _exit(127);
        }
        const int e = agent < 0 ? errno : 0;
        const pid_t sent[2] = {agent, pid_t(e)};
        [[maybe_unused]] const ssize_t n = write(pidPipe[1], sent, sizeof sent);
        _exit(agent < 0 ? 1 : 0);
    }
    const int forkErrno = errno;
    close(pidPipe[1]);
    close(errPipe[1]);
    if (middle < 0) {
        close(pidPipe[0]);
        close(errPipe[0]);
        Error = QString::fromLocal8Bit(strerror(forkErrno));
        return ErrorFromErrno(forkErrno);
    }
    pid_t got[2] = {-1, 0};
    ssize_t n;
    do
        n = read(pidPipe[0], got, sizeof got);
    while (n < 0 && errno == EINTR);
    close(pidPipe[0]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (n != ssize_t(sizeof got) || got[0] < 0) {
        close(errPipe[0]);
        const int e = n == ssize_t(sizeof got) && got[1] != 0 ? int(got[1]) : EAGAIN;
        Error = QString::fromLocal8Bit(strerror(e));
        return ErrorFromErrno(e);
    }
    // The pipe closes on a successful exec; else it brings the errno.
    int execErrno = 0;
    do
        n = read(errPipe[0], &execErrno, sizeof execErrno);
    while (n < 0 && errno == EINTR);
    close(errPipe[0]);
    if (n == ssize_t(sizeof execErrno)) {
        Error = QString::fromLocal8Bit(strerror(execErrno));
        return ErrorFromErrno(execErrno);
    }
    ProcessFd = int(syscall(SYS_pidfd_open, got[0], 0));
    // Gone already: its parent, the init process, has reaped it.
    Ended = ProcessFd < 0 && errno == ESRCH;
    return 0;
}

TAgentWait WaitForAgent(const std::function<bool()> &Answers, const QString &WatchFolder, int ProcessFd,
                        int TimeoutMs)
{
    const int watch = WatchFolder.isEmpty() ? -1 : inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0
        && inotify_add_watch(watch, EncodeFileName(WatchFolder).constData(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        // Without the watch the questions at intervals remain.
    }
    const QDeadlineTimer deadline(TimeoutMs);
    TAgentWait result = TAgentWait::awTimeout;
    bool ended = false;
    for (;;) {
        if (Answers()) {
            result = TAgentWait::awAnswered;
            break;
        }
        if (ended) {
            result = TAgentWait::awEnded;
            break;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        pollfd fds[2];
        nfds_t count = 0;
        if (watch >= 0)
            fds[count++] = {watch, POLLIN, 0};
        const nfds_t processSlot = count;
        if (ProcessFd >= 0)
            fds[count++] = {ProcessFd, POLLIN, 0};
        const int ready = poll(fds, count, int(std::min<qint64>(left, kRecheckMs)));
        if (ready <= 0)
            continue;
        if (watch >= 0 && (fds[0].revents & POLLIN)) {
            char buffer[4096];
            while (read(watch, buffer, sizeof buffer) > 0) {
            }
        }
        if (ProcessFd >= 0 && fds[processSlot].revents != 0)
            ended = true;
    }
    if (watch >= 0)
        close(watch);
    return result;
}

uint32_t EnsureAgentWith(const std::function<bool()> &Answers, int WaitMs, QString &Error)
{
    Error.clear();
    // An agent that answers needs no start, but the files that start it at
    // the next logon are still put in place; their failures then do not
    // matter now (the next write tries again).
    const bool answering = Answers();
    const auto fail = [&Error, answering](const QString &AReason) {
        if (answering)
            return uint32_t(0);
        Error = Tr("The scheduling agent could not be started") + QStringLiteral(": ") + AReason;
        return uint32_t(ERROR_SERVICE_NOT_ACTIVE);
    };
    const QString agent = AgentProgramPath();
    if (!IsExecutableFile(agent))
        return fail(Tr("\"%1\" is missing or not executable").arg(agent));
    // Unit and desktop entry files are UTF-8 text.
    if (HasEscapedBytes(agent))
        return fail(Tr("the path \"%1\" is not valid UTF-8").arg(agent));

    QString reason;
    int processFd = -1;
    bool ended = false;
    bool detached = false;
    TUserManager manager;
    bool changed = false;
    if (manager.Connect()) {
        // An installed unit that starts this agent is used as it is.
        const QString unit = AgentUnitPath();
        if (!InstalledAgentUnit(agent).isEmpty())
            RemoveOurUserUnit();
        else if (const uint32_t e = WriteFileIfChanged(unit, AgentUnitText(agent).toUtf8(), changed); e != 0)
            return fail(QStringLiteral("%1: %2").arg(unit, SystemErrorText(e)));
        // The unit starts the agent at logon; an entry of ours would start
        // a second one.
        RemoveOurAutostartEntry();
        const QString name = QLatin1String(kAgentUnitName);
        // Always reload first: the manager may not have loaded the unit
        // (written now, or by an earlier call it never read).
        if (!manager.Call(QStringLiteral("Reload"), {}, reason)
            || !manager.Call(QStringLiteral("EnableUnitFiles"), {QStringList{name}, false, true}, reason))
            return fail(reason);
        if (answering)
            return 0;
        if (!manager.Call(QStringLiteral("StartUnit"), {name, QStringLiteral("replace")}, reason))
            return fail(reason);
    } else {
        detached = true;
        const QString entry = AgentAutostartPath();
        if (const uint32_t e = WriteFileIfChanged(entry, AgentAutostartText(agent).toUtf8(), changed); e != 0)
            return fail(QStringLiteral("%1: %2").arg(entry, SystemErrorText(e)));
        if (answering)
            return 0;
        if (StartDetached(agent, processFd, ended, reason) != 0)
            return fail(QStringLiteral("%1: %2").arg(agent, reason));
    }
    QString folderError;
    const QString watchFolder = InstanceFolder(folderError);
    const QDeadlineTimer deadline(WaitMs);
    TAgentWait wait = ended ? (Answers() ? TAgentWait::awAnswered : TAgentWait::awEnded)
                            : WaitForAgent(Answers, watchFolder, processFd, WaitMs);
    if (processFd >= 0)
        close(processFd);
    // Ended because another agent holds the lock: that one is starting and
    // answers soon; wait for it as long as the lock is held.
    if (wait == TAgentWait::awEnded && AgentLockHeld()) {
        wait = WaitForAgent([&] { return Answers() || !AgentLockHeld(); }, watchFolder, -1,
                            int(std::max<qint64>(0, deadline.remainingTime())));
        if (wait == TAgentWait::awAnswered && !Answers())
            wait = TAgentWait::awEnded; // the lock was let go without an answer
    }
    switch (wait) {
    case TAgentWait::awAnswered:
        return 0;
    case TAgentWait::awEnded:
        return fail(Tr("\"%1\" ended without answering").arg(agent));
    case TAgentWait::awTimeout:
        break;
    }
    const QString seconds = QString::number(WaitMs / 1000.0);
    if (detached)
        return fail(Tr("\"%1\" did not answer within %2 seconds").arg(agent, seconds));
    return fail(Tr("the agent did not answer within %1 seconds (journalctl --user -u %2)")
                    .arg(seconds, QLatin1String(kAgentUnitName)));
}

uint32_t EnsureAgent(QString &Error)
{
    return EnsureAgentWith(AgentAnswers, kAgentAnswerWaitMs, Error);
}

} // namespace vl
