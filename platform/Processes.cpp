/*
 * Tells whether a program runs or a profile folder is in use, by reading /proc and the lock files
 * afresh at each call. Questions about names go through AnyProcessRunning, which walks /proc,
 * keeps this user's processes and compares each with the wanted names. The profile check asks for
 * a file lock first and then examines the process named by the lock link. What cannot be read
 * counts as not running, and an answer may be outdated as soon as it is given. The list of
 * Thunderbird names is the only shared state and has its own mutex.
 */
#include "platform/Processes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace vl {

namespace {

QByteArray ProcFile(int64_t APid, const char *AName)
{
    return QByteArray("/proc/") + QByteArray::number(qlonglong(APid)) + '/' + AName;
}

QString ReadLink(const QByteArray &APath)
{
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(APath.constData(), buf, PATH_MAX);
    if (n <= 0)
        return QString();
    // readlink writes no ending zero, so the length must come from n.
    return QFile::decodeName(QByteArray(buf, int(n)));
}

// The first line of a small /proc file; empty when it cannot be read.
QByteArray ReadProcLine(const QByteArray &APath)
{
    const int fd = ::open(APath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0)
        return QByteArray();
    QByteArray line(buf, int(n));
    const qsizetype nl = line.indexOf('\n');
    return nl >= 0 ? line.left(nl) : line;
}

// A zombie has ended; only its parent has not collected it yet.
bool IsZombie(int64_t APid)
{
    const QByteArray stat = ReadProcLine(ProcFile(APid, "stat"));
    // The name in brackets may hold anything, ")" too: the state follows
    // the last one.
    const qsizetype close = stat.lastIndexOf(')');
    // In "42 (x)) Z 1" the last bracket is at index 6 and the state at 8. An unreadable file gives
    // an empty line and so counts as no zombie.
    return close >= 0 && close + 2 < stat.size() && stat.at(close + 2) == 'Z';
}

bool IsOwnProcess(const struct dirent *AEntry, int64_t &APid)
{
    const char *name = AEntry->d_name;
    // Skips "self", "." and the other entries that are no process numbers before anything is
    // parsed.
    if (*name < '1' || *name > '9')
        return false;
    char *end = nullptr;
    const long long pid = std::strtoll(name, &end, 10);
    if (!end || *end != '\0' || pid <= 0)
        return false;
    struct stat st {};
    // The owner of "/proc/<pid>" tells whose process it is; the ending slash from ProcFile is cut
    // off. The call also fails when the process has ended since the folder was read. APid is set
    // only on success.
    if (::stat(ProcFile(pid, "").chopped(1).constData(), &st) != 0 || st.st_uid != ::getuid())
        return false;
    APid = pid;
    return true;
}

bool ProcessMatches(int64_t APid, const QStringList &ANames, bool ByPath)
{
    if (IsZombie(APid))
        return false;
    // Empty when the link cannot be read; a match by comm is then still possible, but none by
    // path.
    const QString image = ProcessImagePath(APid);
    for (const QString &name : ANames) {
        if (ByPath) {
            if (!image.isEmpty() && image.compare(name, Qt::CaseInsensitive) == 0)
                return true;
            continue;
        }
        // The kernel cuts comm to 15 characters. "thunderbird-bin" just fits; a longer name can
        // match only through the executable's file name below.
        const QString comm = QString::fromUtf8(ReadProcLine(ProcFile(APid, "comm")));
        if (!comm.isEmpty() && comm.compare(name, Qt::CaseInsensitive) == 0)
            return true;
        if (!image.isEmpty() && QFileInfo(image).fileName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool AnyProcessRunning(const QStringList &ANames, bool ByPath)
{
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return false;
    bool found = false;
    while (const struct dirent *e = ::readdir(dir)) {
        int64_t pid = 0;
        // The order matters: IsOwnProcess fills pid, which ProcessMatches then uses.
        if (IsOwnProcess(e, pid) && ProcessMatches(pid, ANames, ByPath)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// A lock of another process on the file, asked without taking one.
bool FileCarriesLock(const QString &AFile)
{
    const int fd = ::open(QFile::encodeName(AFile).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock fl {};
    // A write lock conflicts with both read and write locks, so either kind is reported. Start and
    // length 0 cover the whole file, however long it is. F_GETLK changes l_type to F_UNLCK when
    // nothing is in the way, and it does not report locks of this process itself.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    const bool locked = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// Whether AHost (as a lock link writes it: an address, or a name) is this
// machine: its host name, a loopback address or an address of one of its
// interfaces.
bool IsThisHost(const QString &AHost)
{
    if (AHost.isEmpty())
        return false;
    char name[256] = {};
    // One byte less than the buffer, so that the name ends with a zero even when it is cut.
    if (::gethostname(name, sizeof name - 1) == 0 && AHost.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray host = AHost.toLatin1();
    in_addr a4 {};
    in6_addr a6 {};
    const bool is4 = ::inet_pton(AF_INET, host.constData(), &a4) == 1;
    const bool is6 = !is4 && ::inet_pton(AF_INET6, host.constData(), &a6) == 1;
    // A name other than this machine's own is not looked up on the network; it counts as another
    // host.
    if (!is4 && !is6)
        return false;
    if (is4 && (ntohl(a4.s_addr) >> 24) == 127)
        return true;
    if (is6 && IN6_IS_ADDR_LOOPBACK(&a6))
        return true;
    struct ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const struct ifaddrs *i = list; i && !found; i = i->ifa_next) {
        // An interface may have no address at all.
        if (!i->ifa_addr)
            continue;
        if (is4 && i->ifa_addr->sa_family == AF_INET)
            found = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == a4.s_addr;
        else if (is6 && i->ifa_addr->sa_family == AF_INET6)
            found = std::memcmp(&reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr)->sin6_addr, &a6, sizeof a6) == 0;
    }
    ::freeifaddrs(list);
    return found;
}

bool ProcessAlive(int64_t APid)
{
    // kill takes 0 and negative numbers as process groups, and a number beyond int would be cut to
    // another pid: 4294967297 would become 1.
    if (APid <= 0 || APid > INT_MAX)
        return false;
    // Signal 0 only asks whether the process exists. EPERM means that it does, but belongs to
    // someone else.
    if (::kill(pid_t(APid), 0) != 0 && errno != EPERM)
        return false;
    return !IsZombie(APid);
}

// The "lock" link: "<host>:+<pid>" or "<host>:<pid>" of a live process on
// this machine. The pid of a link made elsewhere says nothing here (and
// this machine's own address may have changed since); a client running
// elsewhere on a shared home still shows through ".parentlock".
bool LockLinkInUse(const QString &AProfileDir)
{
    const QString target = ReadLink(QFile::encodeName(AProfileDir + QStringLiteral("/lock")));
    const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString pidText = target.mid(colon + 1);
    if (pidText.startsWith(QLatin1Char('+')))
        pidText.remove(0, 1);
    bool ok = false;
    const qlonglong pid = pidText.toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    const QString host = target.left(colon);
    return IsThisHost(host) && ProcessAlive(pid);
}

// Guards gNames, where an empty list stands for the defaults.
QMutex gNamesLock;
QStringList gNames;

} // namespace

QString ProcessImagePath(int64_t APid)
{
    if (APid <= 0)
        return QString();
    QString path = ReadLink(ProcFile(APid, "exe"));
    static const QString deleted = QStringLiteral(" (deleted)");
    // Linux adds this once the file is removed or replaced, as by an update; without the cut, a
    // program still running from it would no longer match its name.
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

bool IsProcessRunning(const QString &AName, bool ByPath)
{
    if (AName.isEmpty())
        return false;
    return AnyProcessRunning(QStringList{AName}, ByPath);
}

bool IsProfileInUse(const QString &AProfileDir)
{
    if (AProfileDir.isEmpty())
        return false;
    QString dir = AProfileDir;
    // "/home/a/p//" becomes "/home/a/p", while "/" alone stays.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return FileCarriesLock(dir + QStringLiteral("/.parentlock")) || LockLinkInUse(dir);
}

QStringList ThunderbirdProcessNames()
{
    // The list is returned as a copy, so the walk through /proc runs without the mutex held.
    QMutexLocker lock(&gNamesLock);
    if (!gNames.isEmpty())
        return gNames;
    return {QStringLiteral("thunderbird"), QStringLiteral("thunderbird-bin")};
}

void SetThunderbirdProcessNames(const QStringList &ANames)
{
    QMutexLocker lock(&gNamesLock);
    gNames = ANames;
}

bool IsThunderbirdRunning(const QString &AProfileDir)
{
    // A matching process counts whichever profile it uses; the folder is checked only when none is
    // found. An empty AProfileDir leaves just the process check.
    return AnyProcessRunning(ThunderbirdProcessNames(), false) || IsProfileInUse(AProfileDir);
}

} // namespace vl
