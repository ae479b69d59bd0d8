#include "platform/FileSystem.h"
#include "platform/FileLock.h"
#include "platform/FileNames.h"
#include "platform/FileSystemInternal.h"
#include "platform/ParallelFor.h"
#include "platform/ReplaceKeeping.h"
#include "platform/SysErrors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vl {

bool TStatInfo::IsDir() const { return S_ISDIR(Mode); }
bool TStatInfo::IsRegular() const { return S_ISREG(Mode); }
bool TStatInfo::IsLink() const { return S_ISLNK(Mode); }

namespace fsi {

namespace {

// Room for "/proc/self/fd/<n>/" in front of what is left of a long path.
constexpr qsizetype kProcPrefixRoom = 32;
// The bytes of a path one call takes, with that room left.
constexpr qsizetype kCallBudget = PATH_MAX - 1 - kProcPrefixRoom;

bool ProcFdsUsable()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

int OpenFolderAt(int dirFd, const QByteArray &path)
{
    return openat(dirFd, path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void SwapFd(int &fd, int next)
{
    if (fd >= 0)
        close(fd);
    fd = next;
}

// Where a part of the path fails to open, the level that fails: from the
// folder fd (AT_FDCWD: the current one), one level at a time from pos up to
// end. fd and pos end at the deepest level reached; false when a level fails.
bool DescendLevels(const QByteArray &raw, qsizetype end, int &fd, qsizetype &pos)
{
    if (raw.at(pos) == '/') {
        SwapFd(fd, open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        while (pos < end && raw.at(pos) == '/')
            ++pos;
    }
    while (pos < end) {
        qsizetype stop = raw.indexOf('/', pos);
        if (stop < 0 || stop > end)
            stop = end;
        const int next = OpenFolderAt(fd, raw.mid(pos, stop - pos));
        if (next < 0)
            return false;
        SwapFd(fd, next);
        pos = stop;
        while (pos < raw.size() && raw.at(pos) == '/')
            ++pos;
    }
    return true;
}

} // namespace

TNativePath::TNativePath(QByteArray ARaw)
    : FRaw(std::move(ARaw)), FPath(FRaw)
{
    if (FRaw.size() < PATH_MAX || !ProcFdsUsable())
        return;
    int fd = AT_FDCWD;
    qsizetype from = 0; // what is not opened yet starts here
    bool reached = true;
    while (FRaw.size() - from > kCallBudget) {
        // The longest leading part that one call takes, up to a "/".
        const qsizetype end = FRaw.lastIndexOf('/', from + kCallBudget);
        if (end <= from) {
            SwapFd(fd, -1);
            return; // a name longer than any file system keeps: as it is
        }
        const int next = OpenFolderAt(fd, FRaw.mid(from, end - from));
        if (next >= 0) {
            SwapFd(fd, next);
            from = end + 1;
            continue;
        }
        if (fd == AT_FDCWD)
            fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (!DescendLevels(FRaw, end, fd, from)) {
            reached = false;
            break;
        }
    }
    if (fd < 0)
        return;
    qsizetype restEnd = FRaw.size();
    if (!reached && restEnd - from > kCallBudget) {
        // The failing level and at least one below it, as much as fits.
        restEnd = FRaw.lastIndexOf('/', from + kCallBudget);
    }
    FFd = fd;
    FPath = "/proc/self/fd/" + QByteArray::number(fd) + '/' + FRaw.mid(from, restEnd - from);
}

TNativePath::TNativePath(TNativePath &&AOther) noexcept
    : FRaw(std::move(AOther.FRaw)), FPath(std::move(AOther.FPath)), FFd(std::exchange(AOther.FFd, -1))
{
}

TNativePath::~TNativePath()
{
    if (FFd >= 0) {
        const int err = errno; // callers read the errno of their own call after this
        close(FFd);
        errno = err;
    }
}

TNativePath Native(const QString &path)
{
    return TNativePath(EncodeFileName(path));
}

namespace {

QByteArray ParentOf(const QByteArray &path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const qsizetype slash = end > 0 ? path.lastIndexOf('/', end - 1) : -1;
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

int StatAt(int dirFd, const char *path, bool followLink, TStatInfo &st, int extraFlags = 0)
{
    static std::atomic<bool> noStatx{false};
    st = TStatInfo();
    const int flags = AT_NO_AUTOMOUNT | (followLink ? 0 : AT_SYMLINK_NOFOLLOW) | extraFlags;
    if (!noStatx.load(std::memory_order_relaxed)) {
        struct statx sx;
        if (statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            st.Dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
            st.Ino = sx.stx_ino;
            st.Mode = sx.stx_mode;
            st.Uid = sx.stx_uid;
            st.Gid = sx.stx_gid;
            st.NLink = sx.stx_nlink;
            st.Size = int64_t(sx.stx_size);
            st.ATime = {sx.stx_atime.tv_sec, long(sx.stx_atime.tv_nsec)};
            st.MTime = {sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec)};
            st.CTime = {sx.stx_ctime.tv_sec, long(sx.stx_ctime.tv_nsec)};
            st.HasBTime = (sx.stx_mask & STATX_BTIME) != 0;
            if (st.HasBTime)
                st.BTime = {sx.stx_btime.tv_sec, long(sx.stx_btime.tv_nsec)};
            return 0;
        }
        if (errno != ENOSYS)
            return errno;
        noStatx = true;
    }
    struct stat s;
    if (fstatat(dirFd, path, &s, flags) != 0)
        return errno;
    st.Dev = s.st_dev;
    st.Ino = s.st_ino;
    st.Mode = s.st_mode;
    st.Uid = s.st_uid;
    st.Gid = s.st_gid;
    st.NLink = s.st_nlink;
    st.Size = s.st_size;
    st.ATime = s.st_atim;
    st.MTime = s.st_mtim;
    st.CTime = s.st_ctim;
    return 0;
}

struct TNativeEntry {
    QByteArray Name;
    TStatInfo Stat;
    uint32_t Attr = 0; // as the listing was asked to read it
    int Err = 0;       // of the entry's stat
};

// Folders with fewer entries are read by the calling thread alone; larger
// ones in ranges of this many entries, spread over the cores.
constexpr size_t kStatGrain = 16;

// The entries of dir as a stream: null with err set when it cannot be read.
DIR *OpenDirStream(const QByteArray &dir, int &err)
{
    err = 0;
    const int fd = open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return nullptr;
    }
    DIR *d = fdopendir(fd);
    if (!d) {
        err = errno;
        close(fd);
    }
    return d;
}

// The next entry other than "." and "..": null at the end (err 0) or on a
// failure (err set).
const dirent *NextEntry(DIR *d, int &err)
{
    for (;;) {
        errno = 0;
        const dirent *e = readdir(d);
        if (!e) {
            err = errno;
            return nullptr;
        }
        if (!(e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))))
            return e;
    }
}

// Looks up each entry of the folder open as fd (dir: its native form,
// rawDir: as named) with its status and the attributes asked for, on as
// many threads as the folder is worth. Entries removed since the folder
// was read are left out; any other failure fails the whole, as the first
// one in the entries' order (entries empty then).
int StatEntries(int fd, const QByteArray &dir, const QByteArray &rawDir, std::vector<TNativeEntry> &entries,
                TEntryAttr attrs)
{
    // Each entry is looked up from the open folder: one name to resolve each.
    const QByteArray prefix = dir.endsWith('/') ? dir : dir + '/';
    ParallelFor(entries.size(), kStatGrain, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            TNativeEntry &entry = entries[i];
            entry.Err = StatAt(fd, entry.Name.constData(), false, entry.Stat);
            if (entry.Err != 0 || attrs == TEntryAttr::eaNone)
                continue;
            // Joined to the folder's form for one call, the path may be too
            // long for one: it is then shortened on its own.
            std::optional<TNativePath> longPath;
            if (prefix.size() + entry.Name.size() >= PATH_MAX && !rawDir.isEmpty())
                longPath.emplace((rawDir.endsWith('/') ? rawDir : rawDir + '/') + entry.Name);
            const QByteArray path = longPath ? QByteArray(*longPath) : prefix + entry.Name;
            entry.Attr = attrs == TEntryAttr::eaStatOnly
                             ? StatOnlyAttrNative(path, entry.Stat)
                             : AttrFromStatNative(path, entry.Stat, false, fd, entry.Name.constData());
        }
    });
    size_t kept = 0;
    for (TNativeEntry &entry : entries) {
        if (entry.Err == ENOENT)
            continue;
        if (entry.Err != 0) {
            entries.clear();
            return entry.Err;
        }
        if (&entry != &entries[kept])
            entries[kept] = std::move(entry);
        ++kept;
    }
    entries.resize(kept);
    return 0;
}

// rawDir: dir as named, where dir is its native form (TNativePath).
int ListNative(const QByteArray &dir, std::vector<TNativeEntry> &entries, bool onlyDirectories = false,
               TEntryAttr attrs = TEntryAttr::eaNone, const QByteArray &rawDir = QByteArray(), size_t *leftOut = nullptr)
{
    entries.clear();
    if (leftOut)
        *leftOut = 0;
    int err = 0;
    DIR *d = OpenDirStream(dir, err);
    if (!d)
        return err;
    while (const dirent *e = NextEntry(d, err)) {
        if (onlyDirectories && e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) {
            if (leftOut)
                ++*leftOut;
            continue;
        }
        entries.push_back(TNativeEntry{QByteArray(e->d_name), {}, 0, 0});
    }
    if (err == 0)
        err = StatEntries(dirfd(d), dir, rawDir, entries, attrs);
    closedir(d);
    if (err)
        entries.clear();
    return err;
}

QByteArray Join(const QByteArray &dir, const QByteArray &name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// Removes path and, for a directory, everything below it; never follows a
// link (a link is removed itself).
int RemoveTreeNative(const QByteArray &path)
{
    struct stat s;
    if (lstat(path.constData(), &s) != 0)
        return errno;
    if (!S_ISDIR(s.st_mode))
        return unlink(path.constData()) == 0 ? 0 : errno;
    std::vector<TNativeEntry> entries;
    if (const int err = ListNative(path, entries))
        return err;
    for (const TNativeEntry &e : entries) {
        if (const int err = RemoveTreeNative(Join(path, e.Name)))
            return err;
    }
    return rmdir(path.constData()) == 0 ? 0 : errno;
}

int CopyData(const QByteArray &source, const QByteArray &dest, mode_t mode)
{
    const int in = open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    // Private until the permissions of the source are applied.
    const int out = open(dest.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0700);
    if (out < 0) {
        const int err = errno;
        close(in);
        return err;
    }
    int err = 0;
    static constexpr size_t kBuffer = 1 << 20;
    std::unique_ptr<char[]> buf(new char[kBuffer]);
    for (;;) {
        const ssize_t n = read(in, buf.get(), kBuffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t off = 0; off < n && !err;) {
            const ssize_t w = write(out, buf.get() + off, size_t(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                err = w < 0 ? errno : ENOSPC;
            else
                off += w;
        }
        if (err)
            break;
    }
    close(in);
    if (close(out) != 0 && !err)
        err = errno;
    return err;
}

// Copies one entry (a directory with everything below it) to dest, which
// must not exist: data, xattrs, permissions and times. Links are copied as
// links. *created tells whether dest itself was made by this call, so a
// caller cleans up only its own work (never an entry someone else made).
uint32_t CopyTree(const QByteArray &source, const QByteArray &dest, bool *created = nullptr)
{
    if (created)
        *created = false;
    struct stat s;
    if (lstat(source.constData(), &s) != 0)
        return PathError(errno, source);
    const timespec times[2] = {s.st_atim, s.st_mtim};
    if (S_ISLNK(s.st_mode)) {
        QString target;
        if (const uint32_t err = ReadSymLink(DecodeFileName(source), target))
            return err;
        if (symlink(EncodeFileName(target).constData(), dest.constData()) != 0)
            return PathError(errno, dest);
        if (created)
            *created = true;
        if (geteuid() == 0 && lchown(dest.constData(), s.st_uid, s.st_gid) != 0)
            return PathError(errno, dest);
        utimensat(AT_FDCWD, dest.constData(), times, AT_SYMLINK_NOFOLLOW);
        return ERROR_SUCCESS;
    }
    if (S_ISDIR(s.st_mode)) {
        if (mkdir(dest.constData(), 0700) != 0)
            return PathError(errno, dest);
        if (created)
            *created = true;
        std::vector<TNativeEntry> entries;
        if (const int err = ListNative(source, entries))
            return PathError(err, source);
        for (const TNativeEntry &e : entries) {
            if (const uint32_t err = CopyTree(Join(source, e.Name), Join(dest, e.Name)))
                return err;
        }
    } else if (S_ISREG(s.st_mode)) {
        if (const int err = CopyData(source, dest, s.st_mode)) {
            // CopyData creates with O_EXCL: only EEXIST means the file was not ours.
            if (created)
                *created = err != EEXIST;
            return PathError(err, dest);
        }
        if (created)
            *created = true;
    } else if (mknod(dest.constData(), s.st_mode, s.st_rdev) != 0) {
        return PathError(errno, dest);
    } else if (created) {
        *created = true;
    }
    uint32_t err = CopyUserXattrs(source, dest, true);
    if (err && err != ERROR_NOT_SUPPORTED)
        return err;
    err = CopyPermissionsNative(source, dest);
    if (err && err != ERROR_NOT_SUPPORTED)
        return err;
    if (utimensat(AT_FDCWD, dest.constData(), times, 0) != 0)
        return PathError(errno, dest);
    return ERROR_SUCCESS;
}

std::function<void()> gBeforeCopyAcross;

uint32_t MoveAcross(const QByteArray &oldPath, const QByteArray &newPath, bool *targetComplete)
{
    struct stat s;
    if (lstat(newPath.constData(), &s) == 0)
        return ERROR_ALREADY_EXISTS;
    if (newPath.startsWith(oldPath + '/'))
        return ERROR_INVALID_PARAMETER; // into itself
    if (gBeforeCopyAcross)
        gBeforeCopyAcross();
    bool created = false;
    if (const uint32_t err = CopyTree(oldPath, newPath, &created)) {
        // Another process may have made the target since the check above:
        // then it is theirs and stays.
        if (!created)
            return err == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : err;
        RemoveTreeNative(newPath);
        return err;
    }
    // The copy must be on disk before the source is forgotten.
    const int fd = open(newPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const int fsFd = fd >= 0 ? fd : open(ParentOf(newPath).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fsFd < 0 || syncfs(fsFd) != 0) {
        const int err = errno;
        if (fsFd >= 0)
            close(fsFd);
        RemoveTreeNative(newPath);
        return PathError(err, newPath);
    }
    close(fsFd);
    if (const int err = RemoveTreeNative(oldPath)) {
        if (targetComplete)
            *targetComplete = true;
        return PathError(err, oldPath);
    }
    return ERROR_SUCCESS;
}

// For file systems without RENAME_NOREPLACE: a hard link refuses an
// existing target atomically; directories (and file systems without hard
// links) get a rename after checking that the target is free.
int MoveWithoutFlag(const QByteArray &oldPath, const QByteArray &newPath)
{
    struct stat s;
    if (lstat(oldPath.constData(), &s) != 0)
        return errno;
    if (!S_ISDIR(s.st_mode)) {
        if (link(oldPath.constData(), newPath.constData()) == 0) {
            if (unlink(oldPath.constData()) == 0)
                return 0;
            const int err = errno;
            unlink(newPath.constData());
            return err;
        }
        if (errno == EEXIST || errno == EXDEV || errno == ENOENT || errno == ENOTDIR || errno == EACCES)
            return errno;
    }
    if (lstat(newPath.constData(), &s) == 0)
        return EEXIST;
    return rename(oldPath.constData(), newPath.constData()) == 0 ? 0 : errno;
}

} // namespace

uint32_t PathError(int err, const QByteArray &path)
{
    bool parentMissing = false;
    if (err == ENOENT) {
        struct stat s;
        parentMissing = stat(ParentOf(path).constData(), &s) != 0;
    }
    return ErrnoToError(err, parentMissing);
}

namespace {

struct TLookupScope {
    QByteArray Dir; // with its trailing "/"
    int Fd;
};
thread_local std::vector<TLookupScope> gLookupScopes;

} // namespace

bool LookupInScope(const QByteArray &path, int &dirfd, const char *&name)
{
    for (auto it = gLookupScopes.rbegin(); it != gLookupScopes.rend(); ++it) {
        const QByteArray &d = it->Dir;
        if (path.size() > d.size() && path.startsWith(d) && path.indexOf('/', d.size()) < 0) {
            const char *rest = path.constData() + d.size();
            if (std::strcmp(rest, ".") == 0 || std::strcmp(rest, "..") == 0)
                return false;
            dirfd = it->Fd;
            name = rest;
            return true;
        }
    }
    return false;
}

int StatNative(const QByteArray &path, bool followLink, TStatInfo &st)
{
    int dirfd = AT_FDCWD;
    const char *name = path.constData();
    LookupInScope(path, dirfd, name);
    return StatAt(dirfd, name, followLink, st);
}

int StatNative(const TNativePath &path, bool followLink, TStatInfo &st)
{
    int dirfd = AT_FDCWD;
    const char *name = path.constData();
    LookupInScope(path.Raw(), dirfd, name);
    return StatAt(dirfd, name, followLink, st);
}

} // namespace fsi

using namespace fsi;

TDirLookupScope::TDirLookupScope(const QString &Dir)
{
    const TNativePath native = Native(Dir);
    QByteArray d = native.Raw();
    if (d.isEmpty() || d.at(0) != '/')
        return; // only absolute folders: the current folder may change
    if (!d.endsWith('/'))
        d += '/';
    FFd = open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFd >= 0)
        gLookupScopes.push_back({d, FFd});
}

TDirLookupScope::~TDirLookupScope()
{
    if (FFd < 0)
        return;
    for (auto it = gLookupScopes.begin(); it != gLookupScopes.end(); ++it) {
        if (it->Fd == FFd) {
            gLookupScopes.erase(it);
            break;
        }
    }
    close(FFd);
}

uint32_t StatPath(const QString &path, bool followLink, TStatInfo &st)
{
    const TNativePath p = Native(path);
    const int err = StatNative(p, followLink, st);
    return err ? PathError(err, p) : ERROR_SUCCESS;
}

uint32_t StatHandle(int fd, TStatInfo &st)
{
    const int err = StatAt(fd, "", true, st, AT_EMPTY_PATH);
    return err ? ErrnoToError(err, false) : ERROR_SUCCESS;
}

uint32_t StatPathOnly(const QString &path, bool followLink, TStatInfo &st)
{
    const int err = StatNative(Native(path), followLink, st);
    return err ? ErrnoToError(err, false) : ERROR_SUCCESS;
}

bool PathExists(const QString &path, bool followLink)
{
    TStatInfo st;
    return StatNative(Native(path), followLink, st) == 0;
}

bool IsExecutableFile(const QString &path)
{
    const TNativePath p = Native(path);
    TStatInfo st;
    return StatNative(p, true, st) == 0 && st.IsRegular() && access(p.constData(), X_OK) == 0;
}

uint32_t ReadSymLink(const QString &path, QString &target)
{
    target.clear();
    const TNativePath p = Native(path);
    QByteArray buf(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = readlink(p.constData(), buf.data(), size_t(buf.size()));
        if (n < 0)
            return PathError(errno, p);
        if (n < buf.size()) {
            target = DecodeFileName(buf.constData(), n);
            return ERROR_SUCCESS;
        }
        buf.resize(buf.size() * 2);
    }
}

uint32_t CreateSymLink(const QString &linkPath, const QString &target)
{
    const TNativePath p = Native(linkPath);
    return symlink(EncodeFileName(target).constData(), p.constData()) == 0 ? ERROR_SUCCESS : PathError(errno, p);
}

uint32_t RealPath(const QString &path, QString &resolved)
{
    resolved.clear();
    const TNativePath p = Native(path);
    char *r = realpath(p.constData(), nullptr);
    if (!r)
        return PathError(errno, p);
    resolved = DecodeFileName(QByteArray(r));
    free(r);
    return ERROR_SUCCESS;
}

uint32_t SetFileTimes(const QString &path, const timespec *atime, const timespec *mtime, bool followLink)
{
    const TNativePath p = Native(path);
    timespec times[2];
    times[0] = atime ? *atime : timespec{0, UTIME_OMIT};
    times[1] = mtime ? *mtime : timespec{0, UTIME_OMIT};
    if (utimensat(AT_FDCWD, p.constData(), times, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return PathError(errno, p);
    return ERROR_SUCCESS;
}

uint32_t RemoveFile(const QString &path)
{
    const TNativePath p = Native(path);
    return unlink(p.constData()) == 0 ? ERROR_SUCCESS : PathError(errno, p);
}

uint32_t RemoveDir(const QString &path)
{
    const TNativePath p = Native(path);
    if (rmdir(p.constData()) == 0)
        return ERROR_SUCCESS;
    const int err = errno;
    struct stat s;
    if (err == ENOTDIR && lstat(p.constData(), &s) == 0 && !S_ISDIR(s.st_mode))
        return ERROR_DIRECTORY; // the path itself is no directory
    return PathError(err, p);
}

uint32_t MakeDir(const QString &path, uint32_t mode)
{
    const TNativePath p = Native(path);
    if (mkdir(p.constData(), mode) == 0)
        return ERROR_SUCCESS;
    return errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToError(errno, true);
}

uint32_t MakeDirs(const QString &path, bool *created)
{
    if (created)
        *created = false;
    const QByteArray raw = EncodeFileName(path);
    if (raw.isEmpty())
        return ERROR_PATH_NOT_FOUND;
    if (mkdir(TNativePath(raw).constData(), 0777) == 0) {
        if (created)
            *created = true;
        return ERROR_SUCCESS;
    }
    int err = errno;
    if (err == ENOENT) {
        // Parents come from the path as named, and the path is looked up
        // again once they are there: the native form of a long path names
        // only the first missing level.
        const QByteArray parent = ParentOf(raw);
        if (parent == raw)
            return ERROR_PATH_NOT_FOUND;
        if (const uint32_t perr = MakeDirs(DecodeFileName(parent)))
            return perr;
        if (mkdir(TNativePath(raw).constData(), 0777) == 0) {
            if (created)
                *created = true;
            return ERROR_SUCCESS;
        }
        err = errno;
    }
    struct stat s;
    if (err == EEXIST)
        return stat(TNativePath(raw).constData(), &s) == 0 && S_ISDIR(s.st_mode) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
    return ErrnoToError(err, true);
}

uint32_t MakePrivateDirs(const QString &path, bool *created)
{
    if (created)
        *created = false;
    QByteArray raw = EncodeFileName(path);
    while (raw.size() > 1 && raw.endsWith('/'))
        raw.chop(1);
    if (raw.isEmpty())
        return ERROR_PATH_NOT_FOUND;
    struct stat s;
    if (stat(TNativePath(raw).constData(), &s) == 0)
        return S_ISDIR(s.st_mode) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
    const QByteArray parent = ParentOf(raw);
    if (parent != raw)
        if (const uint32_t err = MakeDirs(DecodeFileName(parent)))
            return err;
    const TNativePath p(raw); // looked up once the parents are there
    if (mkdir(p.constData(), 0700) == 0) {
        if (created)
            *created = true;
        return ERROR_SUCCESS;
    }
    if (errno == EEXIST)
        return stat(p.constData(), &s) == 0 && S_ISDIR(s.st_mode) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
    return ErrnoToError(errno, true);
}

void NarrowToOwner(int fd)
{
    struct stat s;
    if (fd >= 0 && fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && s.st_uid == geteuid() && (s.st_mode & 077) != 0)
        (void)!fchmod(fd, s.st_mode & 0700);
}

uint32_t RenameReplace(const QString &oldPath, const QString &newPath)
{
    const TNativePath n = Native(newPath);
    if (::rename(Native(oldPath).constData(), n.constData()) != 0)
        return PathError(errno, n);
    return ERROR_SUCCESS;
}

bool fsi::NoLinkHere(int err)
{
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV;
}

namespace {

// The open file AIn (whose status is AOld) copied to the free name AKeep:
// data, times and what the file system takes of its permissions, on disk
// before it gets that name. The copy is written as ".<name>.vltmp" beside
// AKeep, locked while written, so that one a kill left behind is known as
// such (no writer holds it) and goes. *AKept: device and inode of the copy.
//
// With AWriteAt the copy is written under that free name (the caller's own
// temporary name) and stays there: nothing found under it is removed.
uint32_t CopyToKeepName(int AIn, const struct stat &AOld, const TNativePath &AKeep, struct stat &AKept,
                        const TNativePath *AWriteAt = nullptr)
{
    const QByteArray &raw = AKeep.Raw();
    const qsizetype slash = raw.lastIndexOf('/');
    const QByteArray name = raw.mid(slash + 1);
    static const QByteArray kSuffix = QByteArrayLiteral(".vltmp");
    const QByteArray temp =
        AWriteAt ? AWriteAt->Raw() : raw.left(slash + 1) + '.' + name.left(NAME_MAX - 1 - kSuffix.size()) + kSuffix;
    const TNativePath t(temp);
    int out = -1;
    for (int attempt = 0; attempt < 2 && out < 0; ++attempt) {
        out = open(t.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out >= 0 || errno != EEXIST || attempt > 0 || AWriteAt)
            break;
        // A copy of this form that no writer holds is what a killed run left.
        const int old = open(t.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (old < 0)
            break;
        struct stat s {};
        const bool stale = fstat(old, &s) == 0 && S_ISREG(s.st_mode) && TryLockRange(old, 0, 0, false) == 0
                           && RemoveIfSameFile(DecodeFileName(temp), old) == 0;
        close(old);
        if (!stale) {
            errno = EEXIST;
            break;
        }
    }
    if (out < 0)
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : PathError(errno, t);
    int err = 0;
    if (TryLockRange(out, 0, 0, true) != 0)
        err = EAGAIN;
    off_t offset = 0;
    if (lseek(AIn, 0, SEEK_SET) != 0)
        err = errno;
    static constexpr size_t kBuffer = 1 << 20;
    std::unique_ptr<char[]> buf(new char[kBuffer]);
    while (!err) {
        const ssize_t n = read(AIn, buf.get(), kBuffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n && !err;) {
            const ssize_t w = write(out, buf.get() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                err = w < 0 ? errno : ENOSPC;
            else
                done += w;
        }
        offset += n;
    }
    if (!err && offset != AOld.st_size)
        err = EIO; // the file changed while it was read
    if (!err) {
        // What the file system cannot store (vfat keeps no modes, owners
        // or xattrs) does not fail the copy: its data and time are what
        // makes it the previous version.
        (void)!fchmod(out, AOld.st_mode & 0777);
        const timespec times[2] = {AOld.st_atim, AOld.st_mtim};
        (void)!futimens(out, times);
        if (fsync(out) != 0)
            err = errno;
    }
    if (!err && fstat(out, &AKept) != 0)
        err = errno;
    if (!err && AWriteAt) {
        close(out);
        return ERROR_SUCCESS;
    }
    if (!err) {
        const uint32_t code = MoveNoReplace(DecodeFileName(temp), DecodeFileName(raw));
        if (code != ERROR_SUCCESS) {
            RemoveIfSameFile(DecodeFileName(temp), out);
            close(out);
            return code;
        }
        // The new name on disk as well before the old file's name changes.
        const int dir = open(slash > 0 ? raw.left(slash).constData() : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)!fsync(dir);
            close(dir);
        }
        close(out);
        return ERROR_SUCCESS;
    }
    RemoveIfSameFile(DecodeFileName(temp), out);
    close(out);
    return PathError(err, temp);
}

} // namespace

uint32_t ReplaceKeepingOld(const QString &newPath, const QString &finalPath, const QString &keepPath)
{
    return ReplaceKeepingOld(newPath, finalPath, keepPath, nullptr);
}

uint32_t ReplaceKeepingOld(const QString &newPath, const QString &finalPath, const QString &keepPath,
                           TReplaceStep *failedStep)
{
    return ReplaceKeepingOldOver(newPath, finalPath, keepPath, QString(), failedStep);
}

uint32_t ReplaceKeepingOldOver(const QString &newPath, const QString &finalPath, const QString &keepPath,
                               const QString &keepTemp, TReplaceStep *failedStep)
{
    const bool over = !keepTemp.isEmpty();
    TReplaceStep step = TReplaceStep::rsKeep;
    const auto fail = [&](uint32_t code) {
        if (failedStep)
            *failedStep = step;
        return code;
    };
    if (failedStep)
        *failedStep = TReplaceStep::rsNone;
    const TNativePath n = Native(newPath);
    const TNativePath f = Native(finalPath);
    const TNativePath k = Native(keepPath);
    struct stat s;
    if (lstat(n.constData(), &s) != 0) {
        step = TReplaceStep::rsReplace;
        return fail(PathError(errno, n));
    }
    // The old file is linked, read and checked through one handle.
    const int in = open(f.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return fail(PathError(errno, f));
    struct stat old {};
    if (fstat(in, &old) != 0 || S_ISDIR(old.st_mode)) {
        close(in);
        return fail(ERROR_ACCESS_DENIED); // no file replaces a folder
    }
    if (!over && lstat(k.constData(), &s) == 0) {
        close(in);
        return fail(ERROR_ALREADY_EXISTS);
    }
    // Replacing: the second name is made under the caller's free name and
    // then takes the keep name in one step, so the keep name holds the
    // earlier file until the old one holds it.
    const TNativePath t = Native(over ? keepTemp : keepPath);
    const TNativePath &second = over ? t : k;
    struct stat kept = old;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", in);
    // A second name keeps the old file as it is; made through the handle
    // for a file, so it is the file looked at whatever took its name since.
    const bool viaHandle = S_ISREG(old.st_mode) && access("/proc/self/fd", F_OK) == 0;
    const int linked = viaHandle ? linkat(AT_FDCWD, self, AT_FDCWD, second.constData(), AT_SYMLINK_FOLLOW)
                                 : link(f.constData(), second.constData());
    if (linked != 0) {
        const int err = errno;
        if (err == EEXIST) {
            close(in);
            return fail(ERROR_ALREADY_EXISTS);
        }
        if (!NoLinkHere(err) || !viaHandle) {
            close(in);
            return fail(PathError(err, second));
        }
        // Without a second name the old file is copied to the keep name
        // before the new one takes its name: a kill at any moment leaves
        // the final name holding a whole file, old or new.
        const int data = open(self, O_RDONLY | O_CLOEXEC);
        if (data < 0) {
            const uint32_t code = PathError(errno, f);
            close(in);
            return fail(code);
        }
        const uint32_t code = CopyToKeepName(data, old, k, kept, over ? &t : nullptr);
        close(data);
        if (code) {
            close(in);
            return fail(code);
        }
    }
    close(in);
    if (over) {
        if (::rename(t.constData(), k.constData()) != 0) {
            // A file system that cannot replace in one step: the earlier
            // file keeps the keep name and the old file its own.
            const int err = errno;
            RemoveIfSameId(keepTemp, uint64_t(kept.st_dev), uint64_t(kept.st_ino));
            return fail(PathError(err, k));
        }
        // The keep name held this very file already (a second name of it
        // left by an interrupted replace): rename(2) then leaves both.
        if (lstat(t.constData(), &s) == 0)
            RemoveIfSameId(keepTemp, uint64_t(kept.st_dev), uint64_t(kept.st_ino));
    }
    step = TReplaceStep::rsReplace;
    if (::rename(n.constData(), f.constData()) == 0)
        return ERROR_SUCCESS;
    const int err = errno;
    // The keep name made here goes again: the old file stays where it was.
    // One that replaced an earlier file stays: it is the only copy of the
    // old file under that name now, and the old file keeps its own.
    if (!over)
        RemoveIfSameId(keepPath, uint64_t(kept.st_dev), uint64_t(kept.st_ino));
    return fail(PathError(err, n));
}

uint32_t MoveNoReplace(const QString &oldPath, const QString &newPath, bool *targetComplete)
{
    if (targetComplete)
        *targetComplete = false;
    const TNativePath o = Native(oldPath);
    const TNativePath n = Native(newPath);
    int err = 0;
    if (renameat2(AT_FDCWD, o.constData(), AT_FDCWD, n.constData(), RENAME_NOREPLACE) != 0) {
        err = errno;
        if (err == EINVAL || err == ENOSYS || err == ENOTSUP)
            err = MoveWithoutFlag(o, n);
    }
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case EEXIST:
    case ENOTEMPTY:
        return ERROR_ALREADY_EXISTS;
    case EXDEV:
        return MoveAcross(o, n, targetComplete);
    default: {
        struct stat s;
        if (err == ENOENT && lstat(o.constData(), &s) == 0)
            return PathError(err, n); // the target's folder is missing
        return PathError(err, o);
    }
    }
}

void SetBeforeCopyAcrossForTesting(std::function<void()> hook)
{
    gBeforeCopyAcross = std::move(hook);
}

int OpenPath(const QString &path, int flags, uint32_t mode)
{
    int fd;
    do
        fd = open(Native(path).constData(), flags, mode_t(mode));
    while (fd < 0 && errno == EINTR);
    return fd;
}

uint32_t Chmod(const QString &path, uint32_t mode)
{
    const TNativePath p = Native(path);
    return chmod(p.constData(), mode) == 0 ? ERROR_SUCCESS : PathError(errno, p);
}

namespace {

void ToDirEntries(const std::vector<TNativeEntry> &native, std::vector<TDirEntry> &entries)
{
    entries.reserve(native.size());
    for (const TNativeEntry &e : native)
        entries.push_back(TDirEntry{DecodeFileName(e.Name), e.Stat, e.Attr, e.Name});
}

} // namespace

uint32_t ListDirectory(const QString &dir, std::vector<TDirEntry> &entries, bool onlyDirectories, TEntryAttr attrs,
                       size_t *leftOut)
{
    entries.clear();
    const TNativePath p = Native(dir);
    std::vector<TNativeEntry> native;
    if (const int err = ListNative(p, native, onlyDirectories, attrs, p.Raw(), leftOut))
        return PathError(err, p);
    ToDirEntries(native, entries);
    return ERROR_SUCCESS;
}

uint32_t StatDirEntries(const QString &dir, const std::vector<QByteArray> &names, std::vector<TDirEntry> &entries,
                        TEntryAttr attrs)
{
    entries.clear();
    const TNativePath p = Native(dir);
    const int fd = open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return PathError(errno, p);
    std::vector<TNativeEntry> native;
    native.reserve(names.size());
    for (const QByteArray &name : names)
        native.push_back(TNativeEntry{name, {}, 0, 0});
    const int err = StatEntries(fd, p, p.Raw(), native, attrs);
    close(fd);
    if (err)
        return PathError(err, p);
    ToDirEntries(native, entries);
    return ERROR_SUCCESS;
}

uint32_t ProbeDirectory(const QString &dir, bool &empty)
{
    empty = true;
    const TNativePath p = Native(dir);
    int err = 0;
    DIR *d = OpenDirStream(p, err);
    if (!d) {
        const uint32_t code = PathError(err, p);
        return code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code;
    }
    while (const dirent *e = NextEntry(d, err)) {
        TStatInfo st;
        err = StatAt(dirfd(d), e->d_name, false, st);
        if (err == ENOENT) { // removed since the folder was read
            err = 0;
            continue;
        }
        empty = err != 0;
        break;
    }
    closedir(d);
    return err ? PathError(err, p) : ERROR_SUCCESS;
}

uint32_t DiskSpace(const QString &path, int64_t &freeBytes, int64_t &totalBytes)
{
    freeBytes = totalBytes = 0;
    const TNativePath p = Native(path);
    struct statvfs v;
    if (statvfs(p.constData(), &v) != 0)
        return PathError(errno, p);
    freeBytes = int64_t(v.f_bavail) * int64_t(v.f_frsize);
    totalBytes = int64_t(v.f_blocks) * int64_t(v.f_frsize);
    return ERROR_SUCCESS;
}

uint32_t SyncFileSystem(const QString &path)
{
    const TNativePath p = Native(path);
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return PathError(errno, p);
    const int rc = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    return rc == 0 ? ERROR_SUCCESS : ErrnoToError(err);
}

} // namespace vl
