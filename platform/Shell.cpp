#include "platform/Shell.h"

#include "platform/File.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"

#include <QByteArray>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace vl {

namespace {

QString StripTrailingSlashes(QString s)
{
    while (s.size() > 1 && s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

QByteArray ReadSmallFile(const QByteArray &path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || data.size() > 1024 * 1024)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

// The value of key in user-dirs.dirs, with its shell quoting undone and
// "$HOME" replaced; null when the file does not set it (the last setting
// counts, as when a shell reads the file).
QString UserDirsValue(const QByteArray &key)
{
    const QByteArray data = ReadSmallFile(EncodeFileName(XdgConfigHome() + QStringLiteral("/user-dirs.dirs")));
    QString result;
    for (const QByteArray &rawLine : data.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith('#') || eq < 0 || line.left(eq).trimmed() != key)
            continue;
        const QByteArray raw = line.mid(eq + 1).trimmed();
        QByteArray value;
        if (raw.startsWith('"')) {
            qsizetype i = 1;
            for (; i < raw.size() && raw[i] != '"'; ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size())
                    ++i;
                value += raw[i];
            }
            if (i >= raw.size())
                continue; // quote not closed: not a valid setting
        } else {
            value = raw;
        }
        QString dir;
        if (value == "$HOME" || value.startsWith("$HOME/"))
            dir = UserProfileDirectory() + DecodeFileName(value.mid(5));
        else if (value.startsWith('/'))
            dir = DecodeFileName(value);
        else
            continue; // only these two forms are allowed
        result = StripTrailingSlashes(dir);
    }
    return result;
}

// mkdir that accepts an existing folder (not a link to one).
bool EnsureDir(QByteArray path, mode_t mode)
{
    // A trailing "/" would make lstat follow a link.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (::mkdir(path.constData(), mode) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// A Trash folder of a shared file system must belong to us: anyone could
// have planted a link or folder under that name to catch our files.
bool EnsureOwnDir(const QByteArray &path)
{
    if (!EnsureDir(path, 0700))
        return false;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }
    return true;
}

QByteArray DirName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The mount point of the file system (dev) that holds dir.
QByteArray TopDirOf(QByteArray dir, dev_t dev)
{
    while (dir != "/") {
        const QByteArray parent = DirName(dir);
        struct stat st;
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != dev)
            break;
        dir = parent;
    }
    return dir;
}

// The Trash of a file system other than that of the home Trash.
uint32_t TopDirTrash(const QByteArray &topDir, QByteArray &trashDir)
{
    const QByteArray base = topDir == "/" ? QByteArray() : topDir;
    const QByteArray uid = QByteArray::number(uint(::geteuid()));
    const QByteArray adminTrash = base + "/.Trash";
    struct stat st;
    // An administrator's shared .Trash counts only as a real folder with
    // the sticky bit, so no user can remove another's files from it.
    if (::lstat(adminTrash.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)
        && EnsureOwnDir(adminTrash + '/' + uid)) {
        trashDir = adminTrash + '/' + uid;
        return ERROR_SUCCESS;
    }
    trashDir = base + "/.Trash-" + uid;
    return EnsureOwnDir(trashDir) ? ERROR_SUCCESS : ErrnoToError(errno);
}

// name cut so that name + suffix + ".trashinfo" fits a file name, without
// splitting a UTF-8 sequence.
QByteArray TrashName(const QByteArray &name, const QByteArray &suffix)
{
    const qsizetype room = NAME_MAX - qsizetype(sizeof(".trashinfo") - 1) - suffix.size();
    QByteArray cut = name;
    if (cut.size() > room) {
        qsizetype n = room;
        while (n > 0 && (uchar(cut[n]) & 0xC0) == 0x80)
            --n;
        cut.truncate(n);
    }
    return cut + suffix;
}

QByteArray LocalTimeText(time_t t)
{
    struct tm local;
    char text[32];
    localtime_r(&t, &local);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return QByteArray(text);
}

bool WriteAll(int fd, const QByteArray &data)
{
    return WriteAllBytes(fd, data.constData(), data.size()) == ERROR_SUCCESS;
}

int RenameNoReplace(int fromDir, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(fromDir, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: the target was free a moment ago
    // and its info file reserves the name.
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromDir, from.constData(), AT_FDCWD, to.constData());
}

// The path of the open folder fd as the kernel knows it; empty (errno set)
// when it cannot tell.
QByteArray FolderPathOf(int fd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray buf(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), buf.data(), size_t(buf.size()));
    if (n <= 0 || n >= buf.size() || buf.at(0) != '/') {
        if (n >= 0)
            errno = ENAMETOOLONG;
        return QByteArray();
    }
    buf.truncate(n);
    return buf;
}

// Info files are written as pending files in a folder of ours inside info/
// (which Trash readers pass over: it holds no ".trashinfo" names) and
// linked to their real name only when complete. The pending file stays
// linked, and locked, until the item has moved: a run killed in between
// leaves it behind, and the next move into the same Trash knows from it
// which info file is its own. Trash folders on file systems without hard
// links get the info file written in place; a kill there can still leave
// it behind.
constexpr char kPendingDir[] = ".velkor-pending/";

bool LockWhole(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Our pending folder once it holds nothing: a folder of this user's, of
// our name, that rmdir takes only while empty (another move's pending file
// keeps it).
void RemoveEmptyPendingDir(const QByteArray &infoDir)
{
    QByteArray dir = infoDir + kPendingDir;
    dir.chop(1);
    struct stat st;
    if (::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::rmdir(dir.constData());
}

class TPendingInfo {
public:
    ~TPendingInfo()
    {
        if (FFd < 0)
            return;
        ::unlink(FPath.constData());
        ::close(FFd);
        RemoveEmptyPendingDir(FInfoDir);
    }

    uint32_t Write(const QByteArray &infoDir, const QByteArray &info)
    {
        FInfo = info;
        FInfoDir = infoDir;
        // Another move may remove the folder, empty, between our making
        // it and our file: made again then.
        for (int attempt = 0; FFd < 0; ++attempt) {
            if (!EnsureDir(infoDir + kPendingDir, 0700))
                return ErrnoToError(errno);
            QByteArray pattern = infoDir + kPendingDir + "XXXXXX";
            FFd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (FFd < 0 && (errno != ENOENT || attempt >= 5))
                return ErrnoToError(errno);
            FPath = pattern;
        }
        if (LockWhole(FFd) && WriteAll(FFd, info) && ::fsync(FFd) == 0)
            return ERROR_SUCCESS;
        return ErrnoToError(errno);
    }

    // Makes infoFile the complete info file, never replacing one; false
    // with errno set when that fails (EEXIST: the name is taken).
    bool Reserve(const QByteArray &infoFile)
    {
        if (::link(FPath.constData(), infoFile.constData()) == 0)
            return true;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return false;
        const int fd = ::open(infoFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool written = WriteAll(fd, FInfo) && ::fsync(fd) == 0;
        const int err = errno;
        ::close(fd);
        if (written)
            return true;
        ::unlink(infoFile.constData());
        errno = err;
        return false;
    }

private:
    int FFd = -1;
    QByteArray FPath;
    QByteArray FInfo;
    QByteArray FInfoDir;
};

// Removes the info file that is the pending file APending when its item
// never arrived in files/.
void RemoveInfoLinkedTo(const QByteArray &infoDir, const QByteArray &filesDir, const struct stat &APending)
{
    DIR *info = ::opendir(infoDir.constData());
    if (!info)
        return;
    const QByteArray suffix = ".trashinfo";
    while (const dirent *e = ::readdir(info)) {
        const QByteArray name(e->d_name);
        struct stat st;
        if (!name.endsWith(suffix) || ::fstatat(::dirfd(info), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || st.st_ino != APending.st_ino || st.st_dev != APending.st_dev)
            continue;
        struct stat item;
        const QByteArray itemPath = filesDir + name.chopped(suffix.size());
        if (::lstat(itemPath.constData(), &item) != 0 && errno == ENOENT)
            ::unlinkat(::dirfd(info), e->d_name, 0);
        break;
    }
    ::closedir(info);
}

// The info files that moves of ours killed before their item moved left
// behind: each pending file no living process holds goes, and with it the
// info file it is linked to when that info file's item never arrived.
void RemoveAbandonedInfoFiles(const QByteArray &infoDir, const QByteArray &filesDir)
{
    const int pendingFd = ::open((infoDir + kPendingDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pendingFd < 0)
        return;
    DIR *pending = ::fdopendir(pendingFd);
    if (!pending) {
        ::close(pendingFd);
        return;
    }
    while (const dirent *e = ::readdir(pending)) {
        if (e->d_name[0] == '.')
            continue;
        const int fd = ::openat(pendingFd, e->d_name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (LockWhole(fd) && ::fstat(fd, &st) == 0) { // else a move under way
            if (st.st_nlink > 1)
                RemoveInfoLinkedTo(infoDir, filesDir, st);
            ::unlinkat(pendingFd, e->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(pending);
    RemoveEmptyPendingDir(infoDir);
}

std::function<void()> gTrashStepHook;

QByteArray FindInPath(const QByteArray &program)
{
    QByteArray path = qgetenv("PATH");
    if (path.isEmpty())
        path = "/usr/local/bin:/usr/bin:/bin";
    for (const QByteArray &dir : path.split(':')) {
        const QByteArray candidate = (dir.isEmpty() ? QByteArray(".") : dir) + '/' + program;
        struct stat st;
        if (::stat(candidate.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.constData(), X_OK) == 0)
            return candidate;
    }
    return QByteArray();
}

} // namespace

QString XdgUserDir(TXdgUserDir dir)
{
    struct TEntry {
        const char *Key;
        const char *Default;
    };
    static const TEntry entries[] = {
        {"XDG_DESKTOP_DIR", "Desktop"}, {"XDG_DOCUMENTS_DIR", "Documents"}, {"XDG_DOWNLOAD_DIR", "Downloads"},
        {"XDG_MUSIC_DIR", "Music"},     {"XDG_PICTURES_DIR", "Pictures"},   {"XDG_VIDEOS_DIR", "Videos"},
        {"XDG_TEMPLATES_DIR", "Templates"}, {"XDG_PUBLICSHARE_DIR", "Public"},
    };
    const TEntry &entry = entries[int(dir)];
    const QString home = UserProfileDirectory();
    QString result = UserDirsValue(entry.Key);
    if (result.isNull())
        result = (home == QLatin1String("/") ? QString() : home) + QLatin1Char('/') + QLatin1String(entry.Default);
    return result == home ? QString() : result;
}

QString AutostartDirectory()
{
    return XdgConfigHome() + QStringLiteral("/autostart");
}

uint32_t MoveToTrash(const QString &path, QString *trashedPath)
{
    if (trashedPath)
        trashedPath->clear();
    QByteArray item = EncodeFileName(path);
    if (item.isEmpty())
        return ERROR_INVALID_PARAMETER;
    if (!item.startsWith('/')) {
        char *cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return ErrnoToError(errno);
        item = QByteArray(cwd) + '/' + item;
        std::free(cwd);
    }
    while (item.size() > 1 && item.endsWith('/'))
        item.chop(1);
    // The folder is resolved, the item itself not: trashing a link moves
    // the link.
    const QByteArray base = item.mid(item.lastIndexOf('/') + 1);
    if (base.isEmpty() || base == "." || base == "..")
        return ERROR_INVALID_PARAMETER;
    const int dirFd = ::open(DirName(item).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return ErrnoToError(errno, true);
    const uint32_t code = MoveToTrashAt(dirFd, DecodeFileName(base), trashedPath);
    ::close(dirFd);
    return code;
}

uint32_t MoveToTrashAt(int dirFd, const QString &name, QString *trashedPath)
{
    if (trashedPath)
        trashedPath->clear();
    const QByteArray base = EncodeFileName(name);
    if (base.isEmpty() || base.contains('/') || base == "." || base == "..")
        return ERROR_INVALID_PARAMETER;
    // The folder's path only names the item in its info file and finds the
    // file system's top folder; the item itself is reached through dirFd.
    const QByteArray realDir = FolderPathOf(dirFd);
    if (realDir.isEmpty())
        return ErrnoToError(errno);
    const QByteArray item = (realDir == "/" ? QByteArray() : realDir) + '/' + base;

    struct stat itemStat, dirStat;
    if (::fstatat(dirFd, base.constData(), &itemStat, AT_SYMLINK_NOFOLLOW) != 0)
        return ErrnoToError(errno);
    if (::fstat(dirFd, &dirStat) != 0)
        return ErrnoToError(errno);
    if (dirStat.st_dev != itemStat.st_dev)
        return ErrnoToError(EBUSY); // a mount point cannot be moved

    QByteArray trashDir;
    QByteArray infoPath = item; // absolute in the home Trash
    const QString dataHome = XdgDataHome();
    struct stat homeStat;
    const QByteArray dataHomeBytes = EncodeFileName(dataHome);
    bool haveHome = ::stat(dataHomeBytes.constData(), &homeStat) == 0;
    if (!haveHome && MakeDirs(dataHome) == ERROR_SUCCESS)
        haveHome = ::stat(dataHomeBytes.constData(), &homeStat) == 0;
    if (haveHome && homeStat.st_dev == itemStat.st_dev) {
        trashDir = dataHomeBytes + "/Trash";
        if (!EnsureDir(trashDir, 0700))
            return ErrnoToError(errno);
    } else {
        const QByteArray topDir = TopDirOf(realDir, itemStat.st_dev);
        if (const uint32_t code = TopDirTrash(topDir, trashDir))
            return code;
        infoPath = item.mid(topDir == "/" ? 1 : topDir.size() + 1);
    }
    const QByteArray filesDir = trashDir + "/files/";
    const QByteArray infoDir = trashDir + "/info/";
    if (!EnsureDir(filesDir, 0700) || !EnsureDir(infoDir, 0700))
        return ErrnoToError(errno);
    RemoveAbandonedInfoFiles(infoDir, filesDir);

    const QByteArray info = "[Trash Info]\nPath=" + infoPath.toPercentEncoding("/") + "\nDeletionDate="
                          + LocalTimeText(::time(nullptr)) + '\n';
    TPendingInfo pending;
    if (const uint32_t code = pending.Write(infoDir, info))
        return code;
    for (int n = 1; n < 100000; ++n) {
        const QByteArray trashName = TrashName(base, n == 1 ? QByteArray() : '.' + QByteArray::number(n));
        const QByteArray infoFile = infoDir + trashName + ".trashinfo";
        const QByteArray target = filesDir + trashName;
        struct stat st;
        if (::lstat(target.constData(), &st) == 0) // left over without its info file
            continue;
        // The info file comes first and exclusively: it reserves the name.
        if (!pending.Reserve(infoFile)) {
            if (errno == EEXIST)
                continue;
            return ErrnoToError(errno);
        }
        if (gTrashStepHook)
            gTrashStepHook();
        if (RenameNoReplace(dirFd, base, target) != 0) {
            const int err = errno;
            ::unlink(infoFile.constData());
            if (err == EEXIST)
                continue;
            return ErrnoToError(err);
        }
        if (trashedPath)
            *trashedPath = DecodeFileName(target);
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_EXISTS;
}

void SetTrashStepHookForTesting(std::function<void()> hook)
{
    gTrashStepHook = std::move(hook);
}

namespace {

// How xdg-open went when started by StartOpener.
struct TOpenerStart {
    uint32_t Error = ERROR_SUCCESS; // it could not be started
    bool Ended = false;             // it ended within the wait
    int Status = 0;                 // then its wait status
};

// Starts xdg-open with ATarget, detached: a middle child in a session of
// its own forks it and leaves, so xdg-open and what it starts belong to no
// one and leave no zombie. With AWaitMs > 0 the middle child first watches
// it until that deadline and hands its wait status back through a pipe.
// Everything is prepared before the fork: the children only call
// async-signal-safe functions.
TOpenerStart StartOpener(const QString &ATarget, int AWaitMs)
{
    TOpenerStart result;
    if (ATarget.isEmpty()) {
        result.Error = ERROR_INVALID_PARAMETER;
        return result;
    }
    const QByteArray program = FindInPath("xdg-open");
    if (program.isEmpty()) {
        result.Error = ERROR_FILE_NOT_FOUND;
        return result;
    }
    QByteArray argument = EncodeFileName(ATarget);
    if (argument.startsWith('-'))
        argument.prepend("./"); // a name, not an option
    char *argv[] = {const_cast<char *>("xdg-open"), argument.data(), nullptr};

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        result.Error = ErrnoToError(errno);
        return result;
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    struct timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += AWaitMs / 1000;
    deadline.tv_nsec += long(AWaitMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const pid_t grandChild = ::fork();
        if (grandChild == 0) {
            if (devNull >= 0) {
                ::dup2(devNull, STDIN_FILENO);
                ::dup2(devNull, STDOUT_FILENO);
            }
            ::execv(program.constData(), argv);
            ::_exit(127);
        }
        if (grandChild < 0)
            ::_exit(1);
        if (AWaitMs <= 0)
            ::_exit(0);
        for (;;) {
            int st = 0;
            const pid_t r = ::waitpid(grandChild, &st, WNOHANG);
            if (r == grandChild) {
                (void)!::write(status[1], &st, sizeof st);
                ::_exit(0);
            }
            struct timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if (r < 0 || now.tv_sec > deadline.tv_sec
                || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
                ::_exit(0); // still running: it shows the target
            const struct timespec step {0, 20 * 1000000L};
            ::nanosleep(&step, nullptr);
        }
    }
    const int forkErrno = errno;
    ::close(status[1]);
    if (devNull >= 0)
        ::close(devNull);
    if (pid < 0) {
        ::close(status[0]);
        result.Error = ErrnoToError(forkErrno);
        return result;
    }
    int middle = 0;
    while (::waitpid(pid, &middle, 0) < 0 && errno == EINTR) {
    }
    int st = 0;
    ssize_t got = 0;
    while ((got = ::read(status[0], &st, sizeof st)) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    if (!WIFEXITED(middle) || WEXITSTATUS(middle) != 0) {
        result.Error = ErrnoToError(EAGAIN);
        return result;
    }
    result.Ended = got == ssize_t(sizeof st);
    result.Status = st;
    return result;
}

} // namespace

uint32_t OpenWithPreferredAppWatched(const QString &target, int AWaitMs, int &AExitCode)
{
    AExitCode = 0;
    const TOpenerStart start = StartOpener(target, AWaitMs);
    if (start.Error != ERROR_SUCCESS)
        return start.Error;
    // Still running at the deadline, or ended well: it shows the target.
    const int st = start.Status;
    if (!start.Ended || (WIFEXITED(st) && WEXITSTATUS(st) == 0))
        return ERROR_SUCCESS;
    AExitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return ERROR_NOT_SUPPORTED;
}

uint32_t OpenWithPreferredApp(const QString &target)
{
    return StartOpener(target, 0).Error;
}

} // namespace vl
