#include "platform/DirNames.h"

#include "platform/FileSystemInternal.h"
#include "platform/SysErrors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace vl {

namespace {

// File systems known to compare names as bytes; those marked may hold
// folders that fold case. XFS is not among them: made case-insensitive, it
// folds Latin-1 bytes on some kernels.
bool BytewiseNames(int AFd)
{
    struct statfs fs;
    if (fstatfs(AFd, &fs) != 0)
        return false;
    bool foldableDirs = false;
    switch (fs.f_type) {
    case BTRFS_SUPER_MAGIC:
        break;
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        foldableDirs = true;
        break;
    default:
        return false;
    }
    if (!foldableDirs)
        return true;
    int flags = 0;
    if (ioctl(AFd, FS_IOC_GETFLAGS, &flags) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP; // no flags, so no folding either
    return (flags & FS_CASEFOLD_FL) == 0;
}

} // namespace

uint32_t ReadDirNames(const QString &ADir, const std::function<bool(std::string_view)> &AEach, bool &ABytewise)
{
    ABytewise = false;
    const fsi::TNativePath p = fsi::Native(ADir);
    const int fd = open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fsi::PathError(errno, p);
    ABytewise = BytewiseNames(fd);
    std::vector<char> buffer(32768);
    int err = 0;
    for (bool more = true; more;) {
        const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t at = 0; at < n && more;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer.data() + at);
            at += e->d_reclen;
            const std::string_view name(e->d_name);
            if (name != "." && name != "..")
                more = AEach(name);
        }
    }
    close(fd);
    return err ? fsi::PathError(err, p) : ERROR_SUCCESS;
}

} // namespace vl
