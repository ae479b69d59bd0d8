/*
 * Walks from a base folder down to a wanted one, holding one open handle at a time, and keeps the
 * last handle for later work. Open and OpenBelow check the elements and obtain a starting handle;
 * OpenLevels then does the descent for both, creating levels or passing through root links where
 * allowed. FFd and FRealPath are set together only once the whole descent has succeeded, so a
 * failed opening leaves the object closed. The paths built from FFd depend on that handle staying
 * open, so they must not be used after Close or a new Open.
 */
#include "platform/PinnedDir.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/FileSystemInternal.h"
#include "platform/SysErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A base of "/" and the name "etc" give "/etc", not "//etc".
QString JoinedPath(const QString &ADir, const QString &AName)
{
    if (ADir.endsWith(QLatin1Char('/')))
        return ADir + AName;
    return ADir + QLatin1Char('/') + AName;
}

// Opens AName below ADirFd without following a link at it: the new handle,
// or -1 with the error number in AErr (ERROR_CANT_RESOLVE_FILENAME for a
// link, ERROR_DIRECTORY for anything else that is no folder).
int OpenLevel(int ADirFd, const QByteArray &AName, uint32_t &AErr)
{
    int fd;
    do
        fd = ::openat(ADirFd, AName.constData(), kDirFlags | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        return fd;
    const int err = errno;
    // With O_DIRECTORY and O_NOFOLLOW together, Linux reports a link as ENOTDIR, the same as a
    // plain file. The entry itself is therefore looked at to tell the two apart. If that look
    // fails too, it counts as no folder.
    if (err == ELOOP || err == ENOTDIR) {
        struct stat st {};
        if (::fstatat(ADirFd, AName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            AErr = ERROR_CANT_RESOLVE_FILENAME;
        else
            AErr = ERROR_DIRECTORY;
        return -1;
    }
    AErr = ErrnoToError(err);
    return -1;
}

// Compares whole elements, so names such as ".config" or "..." pass.
bool HasDotElement(const QStringList &AElements)
{
    for (const QString &e : AElements)
        if (e == QLatin1String(".") || e == QLatin1String(".."))
            return true;
    return false;
}

// Links followed on the way to one level at most, as the kernel's bound.
constexpr int kMaxRootLinks = 40;

// A link that only root can have made and only root can change: owned by
// root, in a folder of root's that nobody else may write to.
bool IsRootLink(int ADirFd, const QByteArray &AName)
{
    struct stat link {}, dir {};
    // Mode 0755 & 022 is 0 and passes; a sticky 01777 & 022 is 022, so a link in a folder like
    // /tmp is refused even when root owns both.
    return ::fstatat(ADirFd, AName.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)
           && link.st_uid == 0 && ::fstat(ADirFd, &dir) == 0 && dir.st_uid == 0 && (dir.st_mode & 022) == 0;
}

// The folder the link AName below ADirFd leads to, each element of its
// target opened as a level is (a link on it followed only when it is a
// root link too). -1 with AErr: ERROR_CANT_RESOLVE_FILENAME when a link on
// the way is none to follow, else why the target cannot be opened.
int OpenThroughRootLink(int ADirFd, const QByteArray &AName, int &ALinks, uint32_t &AErr)
{
    // The count is shared by the nested calls, so links that lead to each other end here: starting
    // at 40, the 40th link brings it to 0 and is still followed, the 41st is refused.
    if (--ALinks < 0 || !IsRootLink(ADirFd, AName)) {
        AErr = ERROR_CANT_RESOLVE_FILENAME;
        return -1;
    }
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlinkat(ADirFd, AName.constData(), target.data(), size_t(target.size()));
    // readlinkat cuts a long target without an error, so a completely filled buffer is taken as
    // too long.
    if (n <= 0 || n >= target.size()) {
        AErr = n < 0 ? ErrnoToError(errno) : uint32_t(ERROR_CANT_RESOLVE_FILENAME);
        return -1;
    }
    target.truncate(n);
    // A relative target starts at the folder that holds the link. Opening "." gives a handle of
    // its own, which the loop may close while ADirFd stays the caller's.
    int fd = target.startsWith('/') ? ::open("/", kDirFlags) : ::openat(ADirFd, ".", kDirFlags);
    if (fd < 0) {
        AErr = ErrnoToError(errno, true);
        return -1;
    }
    for (const QByteArray &element : target.split('/')) {
        if (element.isEmpty() || element == ".")
            continue;
        uint32_t err = ERROR_SUCCESS;
        // ".." is the folder above the one held, never a link.
        int next = element == ".." ? ::openat(fd, "..", kDirFlags) : OpenLevel(fd, element, err);
        if (element == ".." && next < 0)
            err = ErrnoToError(errno, true);
        // A nested link is relative to the folder that holds it, so fd must stay open until this
        // call has returned.
        if (next < 0 && err == ERROR_CANT_RESOLVE_FILENAME)
            next = OpenThroughRootLink(fd, element, ALinks, err);
        ::close(fd);
        if (next < 0) {
            AErr = err == ERROR_FILE_NOT_FOUND ? uint32_t(ERROR_PATH_NOT_FOUND) : err;
            return -1;
        }
        fd = next;
    }
    return fd;
}

} // namespace

TPinnedDir::~TPinnedDir() { Close(); }

TPinnedDir::TPinnedDir(TPinnedDir &&AOther) noexcept
    : FFd(AOther.FFd), FRealPath(std::move(AOther.FRealPath)), FFollowRootLinks(AOther.FFollowRootLinks)
{
    AOther.FFd = -1;
}

TPinnedDir &TPinnedDir::operator=(TPinnedDir &&AOther) noexcept
{
    // Without this check, a self-assignment would close the handle and then lose it.
    if (this != &AOther) {
        Close();
        FFd = AOther.FFd;
        FRealPath = std::move(AOther.FRealPath);
        FFollowRootLinks = AOther.FFollowRootLinks;
        AOther.FFd = -1;
    }
    return *this;
}

// FFollowRootLinks is kept, so the setting survives the Close at the start of each opening.
void TPinnedDir::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FRealPath.clear();
}

// The descriptor stays open on purpose: while it does, its number cannot be given to another file,
// and "/proc/self/fd/<n>" goes on naming this folder.
void TPinnedDir::Release()
{
    FFd = -1;
    FRealPath.clear();
}

uint32_t TPinnedDir::Open(const QString &ABase, const QString &ARelative, bool ACreate, const TModeOf &AModeOf,
                          QString *ALink, QStringList *ACreated)
{
    Close();
    if (ALink)
        ALink->clear();
    if (ABase.isEmpty())
        return ERROR_PATH_NOT_FOUND;
    // Repeated and outer slashes vanish: "a//b/" gives "a" and "b". An empty ARelative gives no
    // elements, and the base itself is held.
    const QStringList elements = ARelative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (HasDotElement(elements))
        return ERROR_INVALID_NAME;

    int fd = ::open(fsi::Native(ABase).constData(), kDirFlags);
    if (fd < 0 && errno == ENOENT && ACreate) {
        bool made = false;
        if (const uint32_t err = MakeDirs(ABase, &made))
            return err;
        // ACreated is only appended to, and it keeps its entries when a later level fails, so a
        // caller can tell what was made before the error.
        if (made && ACreated)
            ACreated->append(ABase);
        fd = ::open(fsi::Native(ABase).constData(), kDirFlags);
    }
    if (fd < 0)
        return ErrnoToError(errno, true);

    return OpenLevels(fd, ABase, elements, ACreate, AModeOf, ALink, ACreated);
}

// Owns AFd from the first line: each step closes the level above, and a failure closes the last
// one held. FFd is overwritten without being closed, so callers must call Close first.
uint32_t TPinnedDir::OpenLevels(int AFd, QString APath, const QStringList &AElements, bool ACreate,
                                const TModeOf &AModeOf, QString *ALink, QStringList *ACreated)
{
    int fd = AFd;
    QString &path = APath;
    QString rel;
    for (const QString &e : AElements) {
        const QByteArray name = EncodeFileName(e);
        path = JoinedPath(path, e);
        // Grows as "a", "a/b", "a/b/c": the form AModeOf is asked with.
        rel = rel.isEmpty() ? e : rel + QLatin1Char('/') + e;
        uint32_t err = ERROR_SUCCESS;
        int next = OpenLevel(fd, name, err);
        if (next < 0 && err == ERROR_FILE_NOT_FOUND && ACreate) {
            const int wanted = AModeOf ? AModeOf(rel) : -1;
            // A wanted 0550 becomes 0750, as the owner needs write access to fill the folder.
            // SetMode can set the exact bits afterwards.
            const mode_t mode = wanted < 0 ? 0777 : (mode_t(wanted) & 0777) | 0700;
            if (::mkdirat(fd, name.constData(), mode) == 0) {
                if (ACreated)
                    ACreated->append(path);
            } else if (errno != EEXIST) {
                // Taken before close, which may change errno.
                err = ErrnoToError(errno, true);
                ::close(fd);
                return err;
            }
            // Made here, or by someone else just now: opened as any level.
            next = OpenLevel(fd, name, err);
        }
        // The level keeps the link's own name in path, so FRealPath shows the way as named and not
        // the link's target. Each level starts with a full count of links.
        if (next < 0 && err == ERROR_CANT_RESOLVE_FILENAME && FFollowRootLinks) {
            int links = kMaxRootLinks;
            next = OpenThroughRootLink(fd, name, links, err);
        }
        ::close(fd);
        if (next < 0) {
            if (err == ERROR_CANT_RESOLVE_FILENAME && ALink)
                *ALink = path;
            if (err == ERROR_FILE_NOT_FOUND)
                err = ERROR_PATH_NOT_FOUND;
            return err;
        }
        fd = next;
    }
    FFd = fd;
    FRealPath = path;
    return ERROR_SUCCESS;
}

// AParent must be another object, since this one is closed first. Root links are followed by this
// object's own setting, not by AParent's.
uint32_t TPinnedDir::OpenBelow(const TPinnedDir &AParent, const QString &ARelative)
{
    Close();
    if (AParent.FFd < 0)
        return ERROR_INVALID_HANDLE;
    const QStringList elements = ARelative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (HasDotElement(elements))
        return ERROR_INVALID_NAME;
    // A duplicate, because OpenLevels closes the handle it starts from, and AParent must keep its
    // own.
    const int fd = ::fcntl(AParent.FFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return ErrnoToError(errno);
    return OpenLevels(fd, AParent.FRealPath, elements, false, {}, nullptr, nullptr);
}

QString TPinnedDir::Prefix() const { return QStringLiteral("/proc/self/fd/") + QString::number(FFd); }

// The ending "/." makes the kernel pass through the /proc link, so even a call that does not
// follow links sees the folder instead of that link.
QString TPinnedDir::Self() const { return Prefix() + QStringLiteral("/."); }

QString TPinnedDir::PathOf(const QString &AName) const { return Prefix() + QLatin1Char('/') + AName; }

QString TPinnedDir::Unpinned(const QString &AText) const
{
    if (FFd < 0)
        return AText;
    QString text = AText;
    text.replace(Self(), FRealPath);
    const QString real = FRealPath.endsWith(QLatin1Char('/')) ? FRealPath : FRealPath + QLatin1Char('/');
    // The slash after the number keeps handle 7 from matching the start of handle 71.
    text.replace(Prefix() + QLatin1Char('/'), real);
    return text;
}

uint32_t TPinnedDir::Stat(TStatInfo &ASt) const
{
    if (FFd < 0)
        return ERROR_INVALID_HANDLE;
    return StatPath(Self(), false, ASt);
}

uint32_t TPinnedDir::SetMode(uint32_t AMode) const
{
    if (FFd < 0)
        return ERROR_INVALID_HANDLE;
    return ::fchmod(FFd, mode_t(AMode & 07777)) == 0 ? ERROR_SUCCESS : ErrnoToError(errno);
}

uint32_t TPinnedDir::RemoveEntry(const QString &AName, bool AFolder) const
{
    if (FFd < 0)
        return ERROR_INVALID_HANDLE;
    const QByteArray name = EncodeFileName(AName);
    // A slash or ".." would reach outside the held folder.
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return ERROR_INVALID_NAME;
    if (::unlinkat(FFd, name.constData(), AFolder ? AT_REMOVEDIR : 0) == 0)
        return ERROR_SUCCESS;
    const int err = errno;
    struct stat st {};
    // A file or link where a folder was to be removed gets the same error as one met while
    // opening.
    if (AFolder && err == ENOTDIR && ::fstatat(FFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && !S_ISDIR(st.st_mode))
        return ERROR_DIRECTORY;
    return ErrnoToError(err);
}

} // namespace vl
