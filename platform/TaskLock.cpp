#include "platform/TaskLock.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "platform/TestSwitches.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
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
#include <vector>

namespace vl {

namespace {

// Takers wait this long for their turn; the turn lasts a few system calls.
constexpr int kTurnWaitMs = 10000;
// Release waits less: without a turn the file stays for the next taker.
constexpr int kReleaseWaitMs = 2000;

const char kTurnFile[] = "take.lock";
const char kNamePrefix[] = "task-";
const char kNameSuffix[] = ".lock";
constexpr int kNameHashChars = 32;

QString ErrnoText(int AErr)
{
    return QString::fromLocal8Bit(std::strerror(AErr));
}

// An OFD write lock on the whole file without waiting: 0 or the errno
// (EAGAIN while another open file holds it).
int TryOfdLock(int fd)
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int err;
    do
        err = ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
    while (err == EINTR);
    return err == EACCES ? EAGAIN : err;
}

bool OfdLockWithin(int fd, int AWaitMs, int &AErr)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        AErr = TryOfdLock(fd);
        if (AErr != EAGAIN)
            return AErr == 0;
        if (clock.elapsed() >= AWaitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The process of a classic POSIX lock on fd's file; 0 for an OFD lock
// (which belongs to no process) or when none is held.
int64_t PosixLockHolder(int fd)
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK)
        return 0;
    return fl.l_pid > 0 ? fl.l_pid : 0;
}

// Removes the entry AName of the folder ADir while it is still the file
// open as fd.
void RemoveEntryIfSame(int ADir, const char *AName, int fd)
{
    struct stat open = {}, named = {};
    if (::fstat(fd, &open) == 0 && ::fstatat(ADir, AName, &named, AT_SYMLINK_NOFOLLOW) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino)
        ::unlinkat(ADir, AName, 0);
}

bool IsLockName(const QByteArray &AName)
{
    const qsizetype prefix = qsizetype(sizeof kNamePrefix - 1), suffix = qsizetype(sizeof kNameSuffix - 1);
    if (AName.size() != prefix + kNameHashChars + suffix || !AName.startsWith(kNamePrefix)
        || !AName.endsWith(kNameSuffix))
        return false;
    for (const char c : AName.mid(prefix, kNameHashChars))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The path a task file is known by in the lock folder: symbolic links
// resolved, also those of the file itself; for a file that is not there,
// its folder resolved and its name.
QByteArray CanonicalPath(const QByteArray &APath)
{
    if (char *real = ::realpath(APath.constData(), nullptr)) {
        QByteArray out(real);
        std::free(real);
        return out;
    }
    const qsizetype slash = APath.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : APath.left(slash);
    if (char *real = ::realpath(dir.constData(), nullptr)) {
        QByteArray out(real);
        std::free(real);
        if (!out.endsWith('/'))
            out += '/';
        return out + APath.mid(slash + 1);
    }
    return APath;
}

QByteArray NameOf(const QByteArray &ACanonical)
{
    return QByteArray(kNamePrefix)
           + QCryptographicHash::hash(ACanonical, QCryptographicHash::Sha256).toHex().left(kNameHashChars)
           + kNameSuffix;
}

// What a run writes into its lock file: "<pid>\n<dev> <ino>\n<task path>"
// (the path to the end, as it may hold any byte but NUL).
struct TRecord {
    int64_t Pid = 0;
    uint64_t Dev = 0, Ino = 0;
    QByteArray Path;
};

QByteArray RecordText(int64_t APid, uint64_t ADev, uint64_t AIno, const QByteArray &APath)
{
    return QByteArray::number(qint64(APid)) + '\n' + QByteArray::number(qulonglong(ADev)) + ' '
           + QByteArray::number(qulonglong(AIno)) + '\n' + APath;
}

TRecord ReadRecord(int fd)
{
    TRecord r;
    QByteArray buf(PATH_MAX + 128, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, buf.data(), size_t(buf.size()), 0);
    if (n <= 0)
        return r;
    buf.truncate(n);
    const qsizetype first = buf.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : buf.indexOf('\n', first + 1);
    if (second < 0)
        return r;
    const QList<QByteArray> id = buf.mid(first + 1, second - first - 1).split(' ');
    bool okPid = false, okDev = false, okIno = false;
    r.Pid = buf.left(first).toLongLong(&okPid);
    if (id.size() == 2) {
        r.Dev = id[0].toULongLong(&okDev);
        r.Ino = id[1].toULongLong(&okIno);
    }
    if (!okPid || !okDev || !okIno || r.Pid <= 0)
        return TRecord();
    r.Path = buf.mid(second + 1);
    return r;
}

// The processes holding an flock on the file of ADev/AIno, as the kernel
// lists them (shared locks have several); empty when none is listed or
// /proc is missing.
std::vector<int64_t> FlockHolders(uint64_t ADev, uint64_t AIno)
{
    std::vector<int64_t> out;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return out;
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
        if (f.size() >= 6 && f[1] == "FLOCK" && f[5] == id && f[4].toLongLong() > 0)
            out.push_back(f[4].toLongLong());
    }
    return out;
}

// The command name of process APid ("Velkor"); empty when it cannot be read.
QByteArray CommandName(const QString &APid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(APid));
    if (!comm.open(QIODevice::ReadOnly))
        return QByteArray();
    return comm.read(64).trimmed();
}

bool IsRunOfThisProgram(int64_t APid)
{
    const QByteArray own = CommandName(QStringLiteral("self"));
    return !own.isEmpty() && CommandName(QString::number(APid)) == own;
}

bool ProcessAlive(int64_t APid)
{
    return APid > 0 && (::kill(pid_t(APid), 0) == 0 || errno == EPERM);
}

// The file-system identity of a process, as file permissions see it.
struct TCredentials {
    uint32_t Uid = 0, Gid = 0;
    std::vector<uint32_t> Groups;
};

bool ReadCredentials(int64_t APid, TCredentials &ACred)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(APid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    bool uid = false, gid = false;
    for (const QByteArray &line : status.read(64 * 1024).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // "Uid:  real effective saved fs"
        if (f.size() == 5 && f[0] == "Uid:")
            ACred.Uid = f[4].toUInt(&uid);
        else if (f.size() == 5 && f[0] == "Gid:")
            ACred.Gid = f[4].toUInt(&gid);
        else if (!f.isEmpty() && f[0] == "Groups:")
            for (qsizetype i = 1; i < f.size(); ++i)
                ACred.Groups.push_back(f[i].toUInt());
    }
    return uid && gid;
}

// The holder could change the file anyway (write it, by its mode bits;
// an ACL's named entries are not looked at, so such a user's lock does
// not count), so its lock is no power it has over the task's owner.
bool MayWrite(const TCredentials &ACred, const struct stat &AFile)
{
    if (ACred.Uid == 0)
        return true;
    if (ACred.Uid == AFile.st_uid)
        return (AFile.st_mode & S_IWUSR) != 0;
    bool member = ACred.Gid == AFile.st_gid;
    for (const uint32_t g : ACred.Groups)
        member = member || g == AFile.st_gid;
    return (AFile.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

QString UserName(uint32_t AUid)
{
    struct passwd pw = {}, *found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(uid_t(AUid), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(AUid);
}

QString AccountHome()
{
    struct passwd pw = {}, *found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return DecodeFileName(QByteArray(found->pw_dir));
    return QString();
}

QString HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
        return QStringLiteral("localhost");
    return DecodeFileName(QByteArray(name)).replace(u'/', u'_');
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
        FLockFd = std::exchange(AOther.FLockFd, -1);
        FLockFile = std::move(AOther.FLockFile);
        FFolder = std::move(AOther.FFolder);
        FTaskFd = std::exchange(AOther.FTaskFd, -1);
        FTaskDev = std::exchange(AOther.FTaskDev, 0);
        FTaskIno = std::exchange(AOther.FTaskIno, 0);
        FTaskLinks = std::exchange(AOther.FTaskLinks, 0);
        FHolderPid = AOther.FHolderPid;
        FLockPath = std::move(AOther.FLockPath);
        FHolderUser = std::move(AOther.FHolderUser);
        FHolderIsRun = AOther.FHolderIsRun;
        FError = std::move(AOther.FError);
    }
    return *this;
}

QString TTaskLock::Folder(QString &AError)
{
    // The home folder of the account (a test switch stands in for the
    // user database in the build folder's programs). Per host, as the
    // processes whose ids the files record are. Where home is missing,
    // nothing is made: an account whose home is "/nonexistent" gets no such
    // folder made by a run as root.
    QString home = TestSwitch("VELKOR_ACCOUNT_HOME");
    if (home.isEmpty())
        home = AccountHome();
    QString why;
    struct stat st = {};
    if (!home.startsWith(QLatin1Char('/'))) {
        why = QStringLiteral("the user database names no home folder");
    } else if (::stat(EncodeFileName(home).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = QStringLiteral("the home folder \"%1\" is missing").arg(home);
    } else {
        const QString folder = home + QStringLiteral("/.local/state/velkor/task-locks-") + HostName();
        if (MakePrivateDirs(folder) != 0)
            why = QStringLiteral("Cannot create \"%1\"").arg(folder);
        else if (EnsurePrivateFolder(folder, why, true))
            return folder;
    }
    const QString tmp = QStringLiteral("/tmp/velkor-%1").arg(::geteuid());
    QString tmpWhy;
    if (EnsurePrivateFolder(tmp, tmpWhy) && EnsurePrivateFolder(tmp + QStringLiteral("/task-locks"), tmpWhy))
        return tmp + QStringLiteral("/task-locks");
    AError = why + QStringLiteral("; ") + tmpWhy;
    return QString();
}

QString TTaskLock::LockName(const QString &ATaskPath)
{
    return QString::fromLatin1(NameOf(CanonicalPath(EncodeFileName(ATaskPath))));
}

TTaskLock::TResult TTaskLock::Take(const QString &AFolder, const QString &ATaskPath)
{
    Release();
    FHolderPid = 0;
    FLockPath.clear();
    FHolderUser.clear();
    FHolderIsRun = false;
    FError.clear();
    const QByteArray native = EncodeFileName(ATaskPath);
    // Opened once and kept open for the whole run: the inode its lock file
    // records stays this file's (a number the file system cannot give to
    // another file meanwhile), and the flock below is on the very file.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            FTaskFd = fd;
            FTaskDev = uint64_t(st.st_dev);
            FTaskIno = uint64_t(st.st_ino);
            FTaskLinks = uint64_t(st.st_nlink);
        } else {
            ::close(fd);
        }
    }
    // The task file's own lock is taken also where the folder cannot be
    // used: it needs none, and it still stops a second run.
    TResult r = TResult::trUnguarded;
    if (!AFolder.isEmpty()) {
        r = TakeInFolder(AFolder, CanonicalPath(native));
        if (r != TResult::trTaken && r != TResult::trUnguarded) {
            Release();
            return r;
        }
    }
    const TResult t = LockTaskFile(ATaskPath);
    if (t != TResult::trTaken) {
        Release();
        return t;
    }
    return r;
}

TTaskLock::TResult TTaskLock::TakeInFolder(const QString &AFolder, const QByteArray &ACanonical)
{
    const QByteArray folder = EncodeFileName(AFolder);
    const auto fail = [&](const QByteArray &APath, int AErr) {
        FError = DecodeFileName(APath) + QStringLiteral(": ") + ErrnoText(AErr);
        return TResult::trUnguarded;
    };
    // One taker at a time: a taker sees every lock held when it looks, and
    // a file it finds unlocked is left over (no other taker is between
    // making and locking it), so it may be removed.
    const QByteArray turnPath = folder + '/' + kTurnFile;
    const int turn = ::open(turnPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (turn < 0)
        return fail(turnPath, errno);
    int err = 0;
    if (!OfdLockWithin(turn, kTurnWaitMs, err)) {
        ::close(turn);
        return fail(turnPath, err);
    }

    // The task's own file, made or reused: a killed run leaves at most
    // this one file per task, which its next run takes over.
    const QByteArray ownName = NameOf(ACanonical);
    const QByteArray ownPath = folder + '/' + ownName;
    const int own = ::open(ownPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (own < 0) {
        err = errno;
        ::close(turn);
        return fail(ownPath, err);
    }
    err = TryOfdLock(own);
    const auto holderOf = [&](int fd, const QByteArray &APath) {
        FLockPath = DecodeFileName(APath);
        // Only a run writes a record into this private folder, and the
        // holder of a lock is alive: a recorded process that lives is it.
        const TRecord rec = ReadRecord(fd);
        if (ProcessAlive(rec.Pid)) {
            FHolderPid = rec.Pid;
            return TResult::trRunning;
        }
        FHolderPid = PosixLockHolder(fd);
        return TResult::trForeign;
    };
    if (err != 0) {
        const TResult r = err == EAGAIN ? holderOf(own, ownPath) : fail(ownPath, err);
        ::close(own);
        ::close(turn);
        return r;
    }

    // The locks of other names: the same file under another name, or a
    // task path that names this file now; leftovers are removed.
    TResult r = TResult::trTaken;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        r = fail(folder, errno);
    while (dir && r == TResult::trTaken) {
        const dirent *e = ::readdir(dir);
        if (!e)
            break;
        const QByteArray name(e->d_name);
        if (name == ownName || !IsLockName(name))
            continue;
        const int fd = ::openat(::dirfd(dir), e->d_name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const int lockErr = TryOfdLock(fd);
            if (lockErr == 0) {
                RemoveEntryIfSame(::dirfd(dir), e->d_name, fd);
            } else if (lockErr == EAGAIN) {
                const TRecord rec = ReadRecord(fd);
                if (SameFileAs(rec.Dev, rec.Ino, rec.Path))
                    r = holderOf(fd, folder + '/' + name);
            }
        }
        ::close(fd);
    }
    if (dir)
        ::closedir(dir);

    if (r == TResult::trTaken) {
        const QByteArray text =
            RecordText(::getpid(), FTaskFd >= 0 ? FTaskDev : 0, FTaskFd >= 0 ? FTaskIno : 0, ACanonical);
        if (::ftruncate(own, 0) != 0 || ::pwrite(own, text.constData(), size_t(text.size()), 0) != text.size())
            r = fail(ownPath, errno);
    }
    if (r == TResult::trTaken) {
        FLockFd = own;
        FLockFile = DecodeFileName(ownPath);
        FFolder = AFolder;
    } else {
        // Not this run's: no file is left of it.
        ::unlink(ownPath.constData());
        ::close(own);
    }
    ::close(turn);
    return r;
}

bool TTaskLock::SameFileAs(uint64_t ADev, uint64_t AIno, const QByteArray &APath) const
{
    if (FTaskFd < 0 || AIno == 0 || ADev != FTaskDev)
        return false;
    // The holder keeps the file it recorded open, so its number is still
    // that file's.
    if (AIno == FTaskIno)
        return true;
    // The holder's task name may name this file now (a hard link to a file
    // saved after the holder started). Only a file with more names than
    // one can be, and only on its own file system. What stays apart: a run
    // started through a hard link whose other name was saved over since
    // holds the old file, and the saved one is a task of its own.
    struct stat st = {};
    return FTaskLinks > 1 && ::stat(APath.constData(), &st) == 0 && uint64_t(st.st_dev) == FTaskDev
           && uint64_t(st.st_ino) == FTaskIno;
}

TTaskLock::TResult TTaskLock::LockTaskFile(const QString &ATaskPath)
{
    // An flock, not an OFD lock: the kernel names its holder's process,
    // whose user decides whether the lock counts, and earlier builds'
    // runs take the same lock.
    if (FTaskFd < 0)
        return TResult::trTaken;
    int err;
    do
        err = ::flock(FTaskFd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    while (err == EINTR);
    if (err == 0)
        return TResult::trTaken;
    struct stat st = {};
    if (err != EWOULDBLOCK || ::fstat(FTaskFd, &st) != 0)
        return TResult::trTaken;
    // A lock of this user is honoured; of another user only when that user
    // may change the task file. A reader's lock, or one whose holder cannot
    // be told, does not stop the run: it goes on guarded by its lock file.
    const uid_t me = ::geteuid();
    TResult r = TResult::trTaken;
    for (const int64_t pid : FlockHolders(uint64_t(st.st_dev), uint64_t(st.st_ino))) {
        TCredentials cred;
        if (!ReadCredentials(pid, cred))
            continue;
        if (cred.Uid == me) {
            FHolderPid = pid;
            FLockPath = ATaskPath;
            FHolderUser.clear();
            return IsRunOfThisProgram(pid) ? TResult::trRunning : TResult::trForeign;
        }
        if (r == TResult::trTaken && MayWrite(cred, st)) {
            FHolderPid = pid;
            FLockPath = ATaskPath;
            FHolderUser = UserName(cred.Uid);
            FHolderIsRun = IsRunOfThisProgram(pid);
            r = TResult::trOtherUser;
        }
    }
    return r;
}

void TTaskLock::Release()
{
    if (FLockFd >= 0) {
        // Removed while held, in a turn of its own, so no taker ever locks a
        // file that has lost its name. Without a turn in time the file
        // stays, and the next taker removes it.
        const QByteArray folder = EncodeFileName(FFolder);
        const int turn = ::open((folder + '/' + kTurnFile).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        int err = 0;
        if (turn >= 0 && OfdLockWithin(turn, kReleaseWaitMs, err)) {
            const QByteArray name = EncodeFileName(FLockFile).mid(folder.size() + 1);
            if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
                RemoveEntryIfSame(dir, name.constData(), FLockFd);
                ::close(dir);
            }
        }
        ::close(FLockFd);
        if (turn >= 0)
            ::close(turn);
        FLockFd = -1;
        FLockFile.clear();
        FFolder.clear();
    }
    if (FTaskFd >= 0)
        ::close(FTaskFd);
    FTaskFd = -1;
    FTaskDev = FTaskIno = FTaskLinks = 0;
}

} // namespace vl
