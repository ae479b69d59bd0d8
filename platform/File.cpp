#include "platform/File.h"
#include "platform/FileSystemInternal.h"
#include "platform/SysErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace vl {

namespace {

// One read or write call moves at most this much (the kernel's own cap is
// just below 2 GiB).
constexpr int64_t kMaxTransfer = int64_t(1) << 30;

} // namespace

TFile::~TFile()
{
    Close();
}

TFile::TFile(TFile &&other) noexcept
    : FFd(other.FFd), FIsDir(other.FIsDir), FHasStatus(other.FHasStatus), FStatus(other.FStatus)
{
    other.FFd = -1;
}

TFile &TFile::operator=(TFile &&other) noexcept
{
    if (this != &other) {
        Close();
        FFd = other.FFd;
        FIsDir = other.FIsDir;
        FHasStatus = other.FHasStatus;
        FStatus = other.FStatus;
        other.FFd = -1;
    }
    return *this;
}

uint32_t TFile::Open(const QString &path, TAccess access, TCreate create, uint32_t mode)
{
    Close();
    FIsDir = false;
    FHasStatus = false;
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
    case faRead: flags |= O_RDONLY; break;
    case faWrite: flags |= O_WRONLY; break;
    case faReadWrite: flags |= O_RDWR; break;
    }
    switch (create) {
    case fcOpenExisting: break;
    case fcCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case fcCreateNew: flags |= O_CREAT | O_EXCL; break;
    }
    // What is read is a file's data: a pipe without a writer would block
    // the open and every read, a device gives endless or no data. So the
    // open does not wait, and only regular files (and folders, for their
    // sync) are kept. An open for writing does not wait either: a pipe
    // without a reader (put where a log or a copy goes) fails at once.
    const bool reading = access == faRead;
    flags |= O_NONBLOCK;
    const fsi::TNativePath p = fsi::Native(path);
    int fd;
    do
        fd = open(p.constData(), flags, mode_t(mode));
    while (fd < 0 && errno == EINTR);
    // ENXIO: a pipe that no one reads (or a socket) took the name.
    if (fd < 0 && errno == ENXIO)
        return ERROR_BAD_FILE_TYPE;
    if (fd < 0)
        return fsi::PathError(errno, p);
    if (reading) {
        // Kept for the caller: a copy needs size, mode and times of the
        // very file it reads.
        if (StatHandle(fd, FStatus) != ERROR_SUCCESS || !(FStatus.IsRegular() || FStatus.IsDir())) {
            close(fd);
            return ERROR_NOT_SUPPORTED;
        }
        FIsDir = FStatus.IsDir();
        FHasStatus = true;
    }
    // The status flags are the ones just given: no need to read them. Data
    // is then read and written as from any file, waiting where it must.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FFd = fd;
    return ERROR_SUCCESS;
}

uint32_t TFile::OpenUnnamed(const QString &dir, uint32_t mode)
{
    Close();
    FIsDir = false;
    FHasStatus = false;
    const fsi::TNativePath p = fsi::Native(dir.isEmpty() ? QStringLiteral(".") : dir);
    int fd;
    do
        fd = open(p.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_t(mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        return ERROR_NOT_SUPPORTED;
    if (fd < 0 && errno == ENOENT)
        return ERROR_PATH_NOT_FOUND; // the folder itself is missing
    if (fd < 0)
        return fsi::PathError(errno, p);
    FFd = fd;
    return ERROR_SUCCESS;
}

uint32_t TFile::LinkAs(const QString &path)
{
    if (FFd < 0)
        return ERROR_INVALID_HANDLE;
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", FFd);
    const fsi::TNativePath p = fsi::Native(path);
    if (linkat(AT_FDCWD, self, AT_FDCWD, p.constData(), AT_SYMLINK_FOLLOW) == 0)
        return ERROR_SUCCESS;
    const int err = errno;
    if (err == EEXIST)
        return ERROR_FILE_EXISTS;
    // No hard links on this file system (FUSE disks), or no /proc to link
    // through. Another file system under the folder's path by now (EXDEV)
    // is an error of its own: nothing is to be written there instead.
    if ((err != EXDEV && fsi::NoLinkHere(err)) || (err == ENOENT && access("/proc/self/fd", X_OK) != 0))
        return ERROR_NOT_SUPPORTED;
    return fsi::PathError(err, p);
}

bool UnnamedFilesWork(const QString &ADir)
{
    static const bool procFds = access("/proc/self/fd", X_OK) == 0;
    if (!procFds)
        return false;
    // A FUSE file system may make nameless files without linking them.
    constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
    struct statfs fs {};
    if (statfs(fsi::Native(ADir.isEmpty() ? QStringLiteral(".") : ADir).constData(), &fs) != 0
        || fs.f_type == kFuseMagic)
        return false;
    TFile probe; // a nameless file vanishes with its descriptor
    return probe.OpenUnnamed(ADir, 0600) == ERROR_SUCCESS;
}

int TFile::TakeHandle()
{
    const int fd = FFd;
    FFd = -1;
    return fd;
}

void TFile::Close()
{
    if (FFd >= 0) {
        close(FFd); // never retried: the descriptor is gone even on EINTR
        FFd = -1;
    }
}

uint32_t TFile::Read(void *buffer, int64_t count, int64_t &done)
{
    done = 0;
    if (count < 0)
        return ERROR_INVALID_PARAMETER;
    char *p = static_cast<char *>(buffer);
    while (done < count) {
        const ssize_t n = read(FFd, p + done, size_t(std::min(count - done, kMaxTransfer)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrnoToError(errno);
        }
        if (n == 0)
            break; // end of file
        done += n;
    }
    return ERROR_SUCCESS;
}

uint32_t WriteAllBytes(int Fd, const char *Data, int64_t Count)
{
    while (Count > 0) {
        const ssize_t n = write(Fd, Data, size_t(std::min(Count, kMaxTransfer)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrnoToError(errno);
        }
        if (n == 0)
            return ERROR_DISK_FULL;
        Data += n;
        Count -= n;
    }
    return ERROR_SUCCESS;
}

uint32_t TFile::Write(const void *buffer, int64_t count, int64_t &done)
{
    done = 0;
    if (count < 0)
        return ERROR_INVALID_PARAMETER;
    const char *p = static_cast<const char *>(buffer);
    while (done < count) {
        const ssize_t n = write(FFd, p + done, size_t(std::min(count - done, kMaxTransfer)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrnoToError(errno);
        }
        if (n == 0)
            return ERROR_DISK_FULL;
        done += n;
    }
    return ERROR_SUCCESS;
}

uint32_t TFile::Seek(int64_t offset, int whence, int64_t &newPos)
{
    const off_t pos = lseek(FFd, off_t(offset), whence);
    if (pos < 0) {
        newPos = -1;
        return ErrnoToError(errno);
    }
    newPos = pos;
    return ERROR_SUCCESS;
}

uint32_t TFile::Size(int64_t &size)
{
    struct stat s;
    if (fstat(FFd, &s) != 0) {
        size = -1;
        return ErrnoToError(errno);
    }
    size = s.st_size;
    return ERROR_SUCCESS;
}

uint32_t TFile::Truncate(int64_t size)
{
    int rc;
    do
        rc = ftruncate(FFd, off_t(size));
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? ERROR_SUCCESS : ErrnoToError(errno);
}

uint32_t TFile::Sync()
{
    return fdatasync(FFd) == 0 ? ERROR_SUCCESS : ErrnoToError(errno);
}

namespace {
std::atomic<uint32_t> GWritebackFailure{0};
} // namespace

void SetWritebackFailureForTesting(uint32_t error)
{
    GWritebackFailure = error;
}

uint32_t TFile::StartWriteback(int64_t offset, int64_t count)
{
    if (const uint32_t failure = GWritebackFailure.load())
        return failure;
    // Only the start is asked for: waiting would take a failure of the
    // write from the fdatasync that must report it.
    if (sync_file_range(FFd, offset, count, SYNC_FILE_RANGE_WRITE) == 0)
        return ERROR_SUCCESS;
    return errno == EINVAL || errno == ESPIPE || errno == ENOSYS || errno == EOPNOTSUPP ? ERROR_NOT_SUPPORTED
                                                                                        : ErrnoToError(errno);
}

} // namespace vl
