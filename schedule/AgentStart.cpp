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
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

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

constexpr qint64 kMaxUnitBytes = 64 * 1024;

// The whole text of an open file of at most 64 KiB; false otherwise.
bool ReadSmallFile(int Fd, QByteArray &AText)
{
    AText.clear();
    struct stat st {};
    bool ok = ::fstat(Fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxUnitBytes;
    char buf[4096];
    while (ok) {
        const ssize_t r = ::read(Fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        AText.append(buf, r);
        ok = AText.size() <= kMaxUnitBytes;
    }
    return ok;
}

// A unit file's text: a regular file of at most 64 KiB (a FIFO put in a
// unit folder neither blocks nor feeds an endless read). False otherwise.
bool ReadUnitFile(const QString &APath, QByteArray &AText)
{
    AText.clear();
    const int fd = ::open(EncodeFileName(APath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = ReadSmallFile(fd, AText);
    ::close(fd);
    return ok;
}

// The argument SystemdExecWord made Word from; false when Word is none of
// its results.
bool UnquoteSystemdExecWord(const QString &Word, QString &Arg)
{
    Arg.clear();
    QStringView w(Word);
    if (w.startsWith(QLatin1Char('"'))) {
        if (w.size() < 2 || !w.endsWith(QLatin1Char('"')))
            return false;
        w = w.mid(1, w.size() - 2);
    }
    for (qsizetype i = 0; i < w.size(); ++i) {
        const QChar c = w[i];
        const QChar next = i + 1 < w.size() ? w[i + 1] : QChar();
        if (c == QLatin1Char('\\')) {
            switch (next.unicode()) {
            case '\\':
            case '"':
            case '\'':
                Arg += next;
                break;
            case 'n':
                Arg += QLatin1Char('\n');
                break;
            case 't':
                Arg += QLatin1Char('\t');
                break;
            default:
                return false;
            }
            ++i;
        } else if (c == QLatin1Char('%') || c == QLatin1Char('$')) {
            if (next != c)
                return false;
            Arg += c;
            ++i;
        } else {
            Arg += c;
        }
    }
    return SystemdExecWord(Arg) == Word;
}

// Whether Text is, byte for byte, a unit this program writes (for any
// agent path; also the form before KillMode was written). A user's copy
// that changed anything, "systemctl --user edit --full" among them, is not.
bool IsOurUnitText(const QByteArray &Text)
{
    // The fixed parts around the ExecStart word.
    const QStringList parts = AgentUnitText(QString(QChar(1))).split(QChar(1));
    if (parts.size() != 2)
        return false;
    QString withoutKillMode = parts[1];
    withoutKillMode.remove(QStringLiteral("KillMode=process\n"));
    const QString text = QString::fromUtf8(Text);
    for (const QString &suffix : {parts[1], withoutKillMode}) {
        if (!text.startsWith(parts[0]) || !text.endsWith(suffix) || text.size() < parts[0].size() + suffix.size())
            continue;
        const QString word = text.mid(parts[0].size(), text.size() - parts[0].size() - suffix.size());
        QString agent;
        if (!word.contains(QLatin1Char('\n')) && UnquoteSystemdExecWord(word, agent)
            && (parts[0] + SystemdExecWord(agent) + suffix).toUtf8() == Text)
            return true;
    }
    return false;
}

// A file the agent start keeps (the unit, the autostart entry), held open
// from its inspection to its change: what is replaced or removed is what
// was read.
struct TKeptFile {
    enum TState { ksMissing, ksOurs, ksForeign };
    TState State = ksMissing;
    int Fd = -1;
    struct stat St {};
    QByteArray Text;
    QString Why; // for ksForeign: why it is not ours
    TKeptFile() = default;
    TKeptFile(const TKeptFile &) = delete;
    TKeptFile &operator=(const TKeptFile &) = delete;
    ~TKeptFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    // The file still is the one read, unchanged: Path names it, and
    // neither its size nor its modification time moved (not the change
    // time: a rename alone sets that).
    bool StillAt(const QByteArray &Path) const
    {
        struct stat now {};
        struct stat named {};
        return Fd >= 0 && ::fstat(Fd, &now) == 0 && ::lstat(Path.constData(), &named) == 0
               && named.st_dev == St.st_dev && named.st_ino == St.st_ino && now.st_size == St.st_size
               && now.st_mtim.tv_sec == St.st_mtim.tv_sec && now.st_mtim.tv_nsec == St.st_mtim.tv_nsec;
    }
};

// What lies at Path: nothing, a regular file whose whole text Ours
// accepts, or anything else (a link, which is never followed, a folder,
// a file of the user's own).
void InspectKeptFile(const QString &Path, const std::function<bool(int, const QByteArray &)> &Ours, TKeptFile &File)
{
    const QByteArray path = EncodeFileName(Path);
    File.State = TKeptFile::ksForeign;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT)
            File.State = TKeptFile::ksMissing;
        else
            File.Why = QString::fromLocal8Bit(strerror(errno));
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        File.Why = Tr("it is a link");
        return;
    }
    File.Fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (File.Fd < 0) {
        File.Why = errno == ELOOP ? Tr("it is a link") : QString::fromLocal8Bit(strerror(errno));
        return;
    }
    if (::fstat(File.Fd, &File.St) != 0 || !S_ISREG(File.St.st_mode)) {
        File.Why = Tr("it is not a regular file");
        return;
    }
    if (!ReadSmallFile(File.Fd, File.Text) || !Ours(File.Fd, File.Text)) {
        File.Why = Tr("Velkor did not write it");
        return;
    }
    File.State = TKeptFile::ksOurs;
}

void InspectUserUnit(TKeptFile &File)
{
    InspectKeptFile(AgentUnitPath(), [](int, const QByteArray &Text) { return IsOurUnitText(Text); }, File);
}

// An autostart entry of ours: the text written for the agent it names.
void InspectAutostartEntry(TKeptFile &File)
{
    InspectKeptFile(
        AgentAutostartPath(),
        [](int Fd, const QByteArray &Text) {
            // Read again through the open file itself, not its name.
            QString target, arguments, workDir, description;
            return ReadShellLink(QStringLiteral("/proc/self/fd/%1").arg(Fd), target, arguments, workDir, description)
                   && AgentAutostartText(target).toUtf8() == Text;
        },
        File);
}

// Something else took a kept file's name while it was being replaced.
constexpr uint32_t kNameTaken = ERROR_FILE_EXISTS;

// Puts Data at Path in place of File (inspected there; ksMissing or
// ksOurs): written under a new name in the same folder and renamed in,
// never through a link, never over anything but File. kNameTaken when
// something else holds the name by then (left as it is).
uint32_t ReplaceKeptFile(const QString &Path, const QByteArray &Data, const TKeptFile &File)
{
    const QByteArray path = EncodeFileName(Path);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray dir = path.left(slash);
    if (const uint32_t e = MakeDirs(DecodeFileName(dir)); e != 0)
        return e;
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/." + path.mid(slash + 1) + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16)
               + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return ErrorFromErrno(errno);
    }
    if (fd < 0)
        return ERROR_FILE_EXISTS;
    int err = 0;
    for (qsizetype done = 0; err == 0 && done < Data.size();) {
        const ssize_t w = ::write(fd, Data.constData() + done, size_t(Data.size() - done));
        if (w < 0 && errno != EINTR)
            err = errno;
        else if (w > 0)
            done += w;
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    uint32_t result = 0;
    if (err != 0) {
        result = ErrorFromErrno(err);
    } else if (File.State == TKeptFile::ksMissing) {
        // Only where the name is still free.
        if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) == 0)
            temp.clear();
        else if (errno != EINVAL && errno != ENOSYS)
            result = errno == EEXIST ? kNameTaken : ErrorFromErrno(errno);
        else if (::link(temp.constData(), path.constData()) != 0)
            result = errno == EEXIST ? kNameTaken : ErrorFromErrno(errno);
    } else if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE) == 0) {
        // The old file now under the new one's name: was it the one read?
        if (!File.StillAt(temp)) {
            ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE);
            result = kNameTaken;
        }
    } else if (errno != EINVAL && errno != ENOSYS) {
        result = ErrorFromErrno(errno);
    } else if (!File.StillAt(path)) {
        result = kNameTaken;
    } else if (::rename(temp.constData(), path.constData()) == 0) {
        temp.clear();
    } else {
        result = ErrorFromErrno(errno);
    }
    if (!temp.isEmpty())
        ::unlink(temp.constData());
    if (result == 0) {
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return result;
}

// Makes Path hold Data when it is missing or ours; when it is another's
// (or became one meanwhile) it is left as it is and Why says why. 0 or
// the error number of the write.
uint32_t PutKeptFile(const QString &Path, const QByteArray &Data, const TKeptFile &File, bool &Changed,
                     QString &Why)
{
    Changed = false;
    Why.clear();
    if (File.State == TKeptFile::ksForeign) {
        Why = File.Why;
        return 0;
    }
    if (File.State == TKeptFile::ksOurs && File.Text == Data)
        return 0;
    const uint32_t e = ReplaceKeptFile(Path, Data, File);
    if (e == kNameTaken) {
        Why = Tr("it changed while Velkor was replacing it");
        return 0;
    }
    Changed = e == 0;
    return e;
}

// Removes File, inspected at Path and found ours, unless something else
// holds the name by now.
void RemoveKeptFile(const QString &Path, const TKeptFile &File)
{
    const QByteArray path = EncodeFileName(Path);
    if (File.State == TKeptFile::ksOurs && File.StillAt(path))
        ::unlink(path.constData());
}

// A unit or entry of another's in the way: said on stderr (the session's
// log), since the start goes on by the other way.
void SayLeftAlone(const QString &Path, const QString &Why, const QString &Then)
{
    const QString text = Tr("Velkor: \"%1\" is left as it is: %2. %3").arg(Path, Why, Then);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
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
    bool managed = manager.Connect();
    if (managed) {
        const QString unit = AgentUnitPath();
        TKeptFile own;
        InspectUserUnit(own);
        if (!InstalledAgentUnit(agent).isEmpty()) {
            // An installed unit that starts this agent is used as it is. A
            // unit of ours would shadow it and goes; a user's own there is
            // the user's change of it and stays.
            RemoveKeptFile(unit, own);
        } else {
            QString why;
            if (const uint32_t e = PutKeptFile(unit, AgentUnitText(agent).toUtf8(), own, changed, why); e != 0)
                return fail(QStringLiteral("%1: %2").arg(unit, SystemErrorText(e)));
            // A unit of the user's own (or a link) is neither replaced nor
            // started: the agent starts as without a user manager.
            if (!why.isEmpty()) {
                SayLeftAlone(unit, why,
                             Tr("The scheduling agent starts through the autostart entry \"%1\" instead.")
                                 .arg(AgentAutostartPath()));
                managed = false;
            }
        }
    }
    if (managed) {
        // The unit starts the agent at logon; an entry of ours would start
        // a second one.
        TKeptFile entry;
        InspectAutostartEntry(entry);
        RemoveKeptFile(AgentAutostartPath(), entry);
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
        TKeptFile own;
        InspectAutostartEntry(own);
        QString why;
        if (const uint32_t e = PutKeptFile(entry, AgentAutostartText(agent).toUtf8(), own, changed, why); e != 0)
            return fail(QStringLiteral("%1: %2").arg(entry, SystemErrorText(e)));
        // The user's own entry may start the agent at logon; it is not
        // replaced, and the agent is started now all the same.
        if (!why.isEmpty())
            SayLeftAlone(entry, why, Tr("The scheduling agent is started now; at logon only that entry can start it."));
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
