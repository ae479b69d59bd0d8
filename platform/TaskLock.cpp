#include "platform/TaskLock.h"
#include "platform/FileNames.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace vl {

namespace {

QString ErrnoText(int AErr)
{
    return QString::fromLocal8Bit(std::strerror(AErr));
}

// The process holding an flock on the file of ADev/AIno, as the kernel
// lists it; 0 when it is not listed (or /proc is missing).
int64_t FlockHolder(uint64_t ADev, uint64_t AIno)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->".
    const QByteArray id = QByteArray::number(major(dev_t(ADev)), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(minor(dev_t(ADev)), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(qulonglong(AIno));
    // Bounded: the list of one machine's locks, never a peer's reply.
    const QByteArray all = locks.read(4 * 1024 * 1024);
    for (const QByteArray &line : all.split('\n')) {
        if (line.contains("->"))
            continue;
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && f[5] == id)
            return f[4].toLongLong();
    }
    return 0;
}

// The process id a run wrote into the lock file fd; 0 when none.
int64_t RecordedPid(int fd)
{
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    char *end = nullptr;
    const long long pid = std::strtoll(buf, &end, 10);
    return end != buf && *end == '\n' && pid > 0 ? pid : 0;
}

// The command name of process APid ("Velkor"); empty when it cannot be read.
QByteArray CommandName(const QString &APid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(APid));
    if (!comm.open(QIODevice::ReadOnly))
        return QByteArray();
    return comm.read(64).trimmed();
}

bool ProcessAlive(int64_t APid)
{
    return APid > 0 && (::kill(pid_t(APid), 0) == 0 || errno == EPERM);
}

} // namespace

TTaskLock::~TTaskLock()
{
    Release();
}

TTaskLock::TTaskLock(TTaskLock &&AOther) noexcept
{
    *this = std::move(AOther);
}

TTaskLock &TTaskLock::operator=(TTaskLock &&AOther) noexcept
{
    if (this != &AOther) {
        Release();
        FHeld = std::move(AOther.FHeld);
        AOther.FHeld.clear();
        FTaskFd = std::exchange(AOther.FTaskFd, -1);
        FHolderPid = AOther.FHolderPid;
        FLockPath = std::move(AOther.FLockPath);
        FError = std::move(AOther.FError);
    }
    return *this;
}

QString TTaskLock::PathLockName(const QString &ATaskPath)
{
    QByteArray path = EncodeFileName(ATaskPath);
    if (char *real = ::realpath(path.constData(), nullptr)) {
        path = real;
        std::free(real);
    }
    return QStringLiteral("task-path-")
           + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(32))
           + QStringLiteral(".lock");
}

QString TTaskLock::FileLockName(uint64_t ADev, uint64_t AIno)
{
    return QStringLiteral("task-file-%1-%2.lock").arg(ADev).arg(AIno);
}

TTaskLock::TResult TTaskLock::Take(const QString &AFolder, const QString &ATaskPath)
{
    Release();
    FHolderPid = 0;
    FLockPath.clear();
    FError.clear();
    QStringList names{PathLockName(ATaskPath)};
    struct stat st = {};
    if (::stat(EncodeFileName(ATaskPath).constData(), &st) == 0)
        names << FileLockName(uint64_t(st.st_dev), uint64_t(st.st_ino));
    for (const QString &name : names) {
        const TResult r = TakeOne(AFolder + QLatin1Char('/') + name);
        if (r != TResult::trTaken) {
            Release();
            return r;
        }
    }
    const TResult r = LockTaskFile(ATaskPath);
    if (r != TResult::trTaken)
        Release();
    return r;
}

TTaskLock::TResult TTaskLock::LockTaskFile(const QString &ATaskPath)
{
    // The task file itself as well: a run of another user (whose runtime
    // folder is not ours) holds the same file. A file that cannot be
    // opened or locked here is guarded by the lock files alone.
    const int fd = ::open(EncodeFileName(ATaskPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return TResult::trTaken;
    int err;
    do
        err = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    while (err == EINTR);
    if (err == 0) {
        FTaskFd = fd;
        return TResult::trTaken;
    }
    struct stat st = {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (err != EWOULDBLOCK)
        return TResult::trTaken;
    FLockPath = ATaskPath;
    FHolderPid = known ? FlockHolder(uint64_t(st.st_dev), uint64_t(st.st_ino)) : 0;
    // A run of this program (of any user) has its name.
    const QByteArray own = CommandName(QStringLiteral("self"));
    if (FHolderPid > 0 && !own.isEmpty() && CommandName(QString::number(FHolderPid)) == own)
        return TResult::trRunning;
    return TResult::trForeign;
}

TTaskLock::TResult TTaskLock::TakeOne(const QString &APath)
{
    const QByteArray path = EncodeFileName(APath);
    // A holder removes its file before it lets go: whoever locked the
    // removed file tries the name again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            FError = APath + QStringLiteral(": ") + ErrnoText(errno);
            return TResult::trUnguarded;
        }
        int err;
        do
            err = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        while (err == EINTR);
        struct stat open = {};
        if (::fstat(fd, &open) != 0) {
            err = errno;
            ::close(fd);
            FError = APath + QStringLiteral(": ") + ErrnoText(err);
            return TResult::trUnguarded;
        }
        if (err == EWOULDBLOCK) {
            FLockPath = APath;
            // The holder writes its process id just after it took the lock:
            // a moment to do so before another program is blamed.
            TResult r = TResult::trForeign;
            for (int look = 0; look < 5; ++look) {
                const int64_t holder = FlockHolder(uint64_t(open.st_dev), uint64_t(open.st_ino));
                const int64_t recorded = RecordedPid(fd);
                FHolderPid = holder;
                // Without the kernel's list, a recorded run still alive
                // is taken at its word.
                if ((holder != 0 && holder == recorded) || (holder == 0 && ProcessAlive(recorded))) {
                    FHolderPid = recorded;
                    r = TResult::trRunning;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(fd);
            return r;
        }
        if (err != 0) {
            ::close(fd);
            FError = APath + QStringLiteral(": ") + ErrnoText(err);
            return TResult::trUnguarded;
        }
        struct stat named = {};
        if (::lstat(path.constData(), &named) != 0 || named.st_dev != open.st_dev || named.st_ino != open.st_ino) {
            ::close(fd);
            continue;
        }
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
            err = errno;
            ::unlink(path.constData());
            ::close(fd);
            FError = APath + QStringLiteral(": ") + ErrnoText(err);
            return TResult::trUnguarded;
        }
        FHeld.push_back({fd, APath});
        return TResult::trTaken;
    }
    FError = APath + QStringLiteral(": ") + ErrnoText(EAGAIN);
    return TResult::trUnguarded;
}

void TTaskLock::Release()
{
    for (const THeld &h : FHeld) {
        // Removed while held, and only while the name is still this file.
        const QByteArray path = EncodeFileName(h.Path);
        struct stat open = {}, named = {};
        if (::fstat(h.Fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && open.st_dev == named.st_dev
            && open.st_ino == named.st_ino)
            ::unlink(path.constData());
        ::close(h.Fd);
    }
    FHeld.clear();
    if (FTaskFd >= 0)
        ::close(FTaskFd);
    FTaskFd = -1;
}

} // namespace vl
