#include "platform/AtomicFile.h"

#include "platform/FileNames.h"
#include "platform/SysErrors.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vl {

namespace {

QByteArray DirectoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// Follows symbolic links to the file they finally name (which need not
// exist yet), so a save replaces the target and keeps the link.
int ResolveLinks(QByteArray &path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return n < 0 ? errno : ENAMETOOLONG;
        target.truncate(n);
        path = target.startsWith('/') ? target : DirectoryOf(path) + '/' + target;
    }
    return ELOOP;
}

int WriteAll(int fd, const char *p, qsizetype n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += w;
        n -= w;
    }
    return 0;
}

} // namespace

uint32_t ReadFileBytes(const QString &path, QByteArray &data)
{
    data.clear();
    if (path.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    const QByteArray p = EncodeFileName(path);
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ErrnoToError(errno, errno == ENOTDIR);
    int err = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    char buf[65536];
    while (err == 0) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            err = errno;
        else if (r == 0)
            break;
        else
            data.append(buf, r);
    }
    ::close(fd);
    if (err != 0) {
        data.clear();
        return ErrnoToError(err);
    }
    return ERROR_SUCCESS;
}

uint32_t ReadRegularFileBytes(const QString &path, QByteArray &data, qint64 maxSize)
{
    data.clear();
    if (path.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    const QByteArray p = EncodeFileName(path);
    // A pipe without a writer would hold the open for ever, a device give
    // endless data: the open does not wait, and only a regular file is read.
    int fd;
    do
        fd = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return ErrnoToError(errno, errno == ENOTDIR);
    uint32_t code = ERROR_SUCCESS;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        code = ErrnoToError(errno);
    else if (S_ISDIR(st.st_mode))
        code = ERROR_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
        code = ERROR_BAD_FILE_TYPE;
    else if (st.st_size > maxSize)
        code = ERROR_FILE_TOO_LARGE;
    if (code == ERROR_SUCCESS)
        data.reserve(qsizetype(st.st_size));
    // The file may grow while it is read: never more than the bound.
    char buf[65536];
    while (code == ERROR_SUCCESS) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            code = ErrnoToError(errno);
        else if (r == 0)
            break;
        else if (data.size() + r > maxSize)
            code = ERROR_FILE_TOO_LARGE;
        else
            data.append(buf, r);
    }
    ::close(fd);
    if (code != ERROR_SUCCESS)
        data.clear();
    return code;
}

namespace {

bool MayReplace(const QByteArray &ATarget, const struct stat &AStat)
{
    return (AStat.st_mode & S_IWUSR) && ::faccessat(AT_FDCWD, ATarget.constData(), W_OK, AT_EACCESS) == 0;
}

} // namespace

bool MayReplaceFile(const QString &path)
{
    struct stat st;
    const QByteArray target = EncodeFileName(path);
    return !path.isEmpty() && ::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode) && MayReplace(target, st);
}

uint32_t WriteFileAtomically(const QString &path, const QByteArray &data, uint32_t newFileMode,
                             uint32_t keptModeMask)
{
    if (path.isEmpty())
        return ERROR_INVALID_NAME;
    QByteArray target = EncodeFileName(path);
    if (const int err = ResolveLinks(target))
        return ErrnoToError(err);

    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return S_ISDIR(st.st_mode) ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED;
        if (!MayReplace(target, st))
            return ERROR_ACCESS_DENIED;
    } else if (errno != ENOENT) {
        return ErrnoToError(errno);
    }

    const QByteArray dir = DirectoryOf(target);
    // Hidden, and short enough for NAME_MAX whatever the target's length.
    const QByteArray base = target.mid(target.lastIndexOf('/') + 1).left(200);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/." + base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    exists ? 0600 : mode_t(newFileMode));
        if (fd < 0 && errno != EEXIST)
            return ErrnoToError(errno, errno == ENOENT);
    }
    if (fd < 0)
        return ERROR_FILE_EXISTS;

    int err = 0;
    if (exists) {
        // A file that would change hands is not replaced: its owner
        // could lose access to it (the mode is kept for the owner).
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
            err = st.st_uid != ::geteuid() ? EACCES : 0;
        if (err == 0 && ::fchmod(fd, st.st_mode & 07777 & keptModeMask) != 0)
            err = errno;
    }
    if (err == 0)
        err = WriteAll(fd, data.constData(), data.size());
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.constData(), target.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.constData());
        return ErrnoToError(err);
    }
    // Makes the rename itself durable; some file systems cannot sync a
    // folder, which is no failure of the save.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ERROR_SUCCESS;
}

namespace {

void (*UpdateStepHook)(int, const QByteArray &) = nullptr;

void UpdateStep(int step, const QByteArray &temp)
{
    if (UpdateStepHook)
        UpdateStepHook(step, temp);
}

constexpr const char *kAclAccess = "system.posix_acl_access";

bool XattrUnsupported(int err)
{
    return err == ENOTSUP || err == EOPNOTSUPP;
}

// The value of one xattr of fd; 0, ENODATA when it has none, or the errno.
int GetXattr(int fd, const char *name, QByteArray &value)
{
    value.clear();
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return errno;
        value.resize(size);
        const ssize_t got = ::fgetxattr(fd, name, value.data(), size_t(size));
        if (got >= 0) {
            value.resize(got);
            return 0;
        }
        if (errno != ERANGE) // grew in between: ask again
            return errno;
    }
}

// The names of fd's xattrs; a file system without xattrs has none.
int ListXattrs(int fd, QList<QByteArray> &names)
{
    names.clear();
    QByteArray buf;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return XattrUnsupported(errno) ? 0 : errno;
        buf.resize(size);
        const ssize_t got = ::flistxattr(fd, buf.data(), size_t(size));
        if (got >= 0) {
            buf.resize(got);
            break;
        }
        if (errno != ERANGE)
            return errno;
    }
    for (const QByteArray &n : buf.split('\0'))
        if (!n.isEmpty())
            names.append(n);
    return 0;
}

// The new file of an update, written before any name leads to it where
// the file system allows (O_TMPFILE); else under a new random name made
// exclusively. Either way nothing another put into the folder is opened.
struct TNewFile {
    int Fd = -1;
    QByteArray Name; // empty while the file has no name
    bool Unnamed = false;
};

int CreateNewFile(const QByteArray &dir, const QByteArray &base, TNewFile &f)
{
    // Naming an unnamed file later needs /proc (or a privilege).
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (procFds) {
        f.Fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (f.Fd >= 0) {
            f.Unnamed = true;
            return 0;
        }
        // EISDIR, EOPNOTSUPP, EINVAL: the kernel or the file system has no
        // unnamed files. Every other error is the folder's own.
        if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL)
            return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        f.Name = dir + "/." + base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        f.Fd = ::open(f.Name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (f.Fd >= 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    f.Name.clear();
    return err;
}

// Gives the unnamed file f a new random name beside the target.
int NameNewFile(const QByteArray &dir, const QByteArray &base, TNewFile &f)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(f.Fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name =
            dir + "/." + base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            f.Name = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// The rights of the old file src (status st) on the new file fd: its user
// xattrs, its owner and group, its mode and its access ACL; an error
// number when any of them cannot be given exactly, since the new file
// would then grant other rights than the old one.
int CopyRights(int src, const struct stat &st, int fd)
{
    QList<QByteArray> names;
    if (const int err = ListXattrs(src, names))
        return err;
    // While the new file is still the caller's and writable: the user
    // xattrs of a file without the owner's write bit cannot be set later.
    for (const QByteArray &name : names) {
        if (!name.startsWith("user."))
            continue;
        QByteArray value;
        int err = GetXattr(src, name.constData(), value);
        if (err == ENODATA)
            continue; // removed meanwhile
        if (err == 0 && ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            err = errno;
        if (err)
            return err;
    }
    QByteArray acl;
    const int aclErr = GetXattr(src, kAclAccess, acl);
    if (aclErr != 0 && aclErr != ENODATA && !XattrUnsupported(aclErr))
        return aclErr;
    const bool hasAcl = aclErr == 0;

    struct stat now;
    if (::fstat(fd, &now) != 0)
        return errno;
    if (st.st_gid != now.st_gid && ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
        // A group the caller cannot give stays the caller's; that group
        // must then get nothing the old one had.
        if (hasAcl || (st.st_mode & S_IRWXG) != 0)
            return EPERM;
    }
    if (st.st_uid != now.st_uid && ::fchown(fd, st.st_uid, uid_t(-1)) != 0)
        return EACCES;
    if (hasAcl) {
        // The ACL gives the group class and the others their bits; until
        // it is set they get none, so that no step grants more. (A mode
        // set first would be the ACL's mask, and the owning group would
        // get the mask's rights.)
        if (::fchmod(fd, st.st_mode & (07000 | S_IRWXU)) != 0)
            return errno;
        if (::fsetxattr(fd, kAclAccess, acl.constData(), size_t(acl.size()), 0) != 0)
            return errno;
    } else {
        // An ACL the folder's default gave the new file goes: the old
        // file had none.
        if (::fremovexattr(fd, kAclAccess) != 0 && errno != ENODATA && !XattrUnsupported(errno))
            return errno;
        if (::fchmod(fd, st.st_mode & 07777) != 0)
            return errno;
    }
    if (::fstat(fd, &now) != 0)
        return errno;
    if ((now.st_mode & 0777) != (st.st_mode & 0777) || now.st_uid != st.st_uid)
        return EPERM;
    return 0;
}

} // namespace

void SetUpdateStepHook(void (*hook)(int step, const QByteArray &tempPath))
{
    UpdateStepHook = hook;
}

uint32_t UpdateFileKeepingMode(const QString &path, const QByteArray &data)
{
    if (path.isEmpty())
        return ERROR_INVALID_NAME;
    QByteArray target = EncodeFileName(path);
    if (const int err = ResolveLinks(target))
        return ErrnoToError(err);
    // The old file itself, held open: its rights are read from it, and
    // a pipe or device is refused without waiting on it.
    const int src = ::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (src < 0)
        return ErrnoToError(errno == ELOOP ? EACCES : errno, errno == ENOENT);
    struct stat st;
    uint32_t code = ERROR_SUCCESS;
    if (::fstat(src, &st) != 0)
        code = ErrnoToError(errno);
    else if (!S_ISREG(st.st_mode))
        code = S_ISDIR(st.st_mode) ? ERROR_DIRECTORY : ERROR_BAD_FILE_TYPE;
    else if (st.st_uid != ::geteuid() && !MayReplace(target, st))
        code = ERROR_ACCESS_DENIED;
    if (code != ERROR_SUCCESS) {
        ::close(src);
        return code;
    }

    const QByteArray dir = DirectoryOf(target);
    // Hidden, and short enough for NAME_MAX whatever the target's length.
    const QByteArray base = target.mid(target.lastIndexOf('/') + 1).left(200);
    TNewFile f;
    if (const int err = CreateNewFile(dir, base, f)) {
        ::close(src);
        return ErrnoToError(err, err == ENOENT);
    }
    UpdateStep(1, f.Name);
    int err = WriteAll(f.Fd, data.constData(), data.size());
    if (err == 0)
        UpdateStep(2, f.Name);
    if (err == 0)
        err = CopyRights(src, st, f.Fd);
    ::close(src);
    if (err == 0 && ::fsync(f.Fd) != 0)
        err = errno;
    if (err == 0)
        UpdateStep(3, f.Name);
    if (err == 0 && f.Unnamed)
        err = NameNewFile(dir, base, f);
    // The name still names the file written (not one put there since).
    struct stat mine, now;
    if (err == 0 && ::fstat(f.Fd, &mine) != 0)
        err = errno;
    if (err == 0 && (::lstat(f.Name.constData(), &now) != 0 || now.st_dev != mine.st_dev || now.st_ino != mine.st_ino))
        err = EACCES;
    if (err == 0 && ::rename(f.Name.constData(), target.constData()) != 0)
        err = errno;
    if (err != 0) {
        if (!f.Name.isEmpty() && ::fstat(f.Fd, &mine) == 0 && ::lstat(f.Name.constData(), &now) == 0
            && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino)
            ::unlink(f.Name.constData());
        ::close(f.Fd);
        return ErrnoToError(err, err == ENOENT);
    }
    ::close(f.Fd);
    UpdateStep(4, f.Name);
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ERROR_SUCCESS;
}

} // namespace vl
