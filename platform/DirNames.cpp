#include "platform/DirNames.h"

#include "platform/FileSystemInternal.h"
#include "platform/HelperThreads.h"
#include "platform/SysErrors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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

// What one reading found; shared with the work that reads it, which may
// outlive its owner.
struct TDirNamesReadAhead::TResult {
    std::atomic<bool> Cancelled{false};
    std::vector<QByteArray> Names;
    std::vector<TDirEntry> Entries;
    bool HaveStatus = false;
    std::chrono::steady_clock::time_point StatusAt;
    bool Bytewise = false;
    bool Complete = false;
    uint32_t Error = 0;
};

TDirNamesReadAhead::~TDirNamesReadAhead()
{
    // The reading under way stops at its next name; FWork then waits for it.
    if (FResult)
        FResult->Cancelled = true;
}

uint64_t TDirNamesReadAhead::Start(const QString &ADir, size_t AMaxNames, TEntryAttr AStatus, size_t AMinStatus)
{
    auto result = std::make_shared<TResult>();
    const uint64_t job = FWork.Start([result, ADir, AMaxNames, AStatus, AMinStatus] {
        TResult &r = *result;
        bool complete = true;
        r.Error = ReadDirNames(
            ADir,
            [&](std::string_view AName) {
                if (r.Names.size() >= AMaxNames || r.Cancelled.load(std::memory_order_relaxed)) {
                    complete = false;
                    return false;
                }
                r.Names.emplace_back(AName.data(), qsizetype(AName.size()));
                return true;
            },
            r.Bytewise);
        // The status of each entry, where the owner asked for it: its own
        // work (the source's listing) goes on meanwhile.
        r.StatusAt = std::chrono::steady_clock::now();
        if (AStatus != TEntryAttr::eaNone && complete && r.Error == 0 && r.Names.size() > AMinStatus
            && !r.Cancelled.load(std::memory_order_relaxed))
            r.HaveStatus = StatDirEntries(ADir, r.Names, r.Entries, AStatus) == 0;
        r.Complete = complete;
    });
    if (job != 0) {
        FJob = job;
        FResult = std::move(result);
    }
    return job;
}

void TDirNamesReadAhead::Cancel(uint64_t AJob)
{
    if (FResult && AJob == FJob)
        FResult->Cancelled = true;
}

bool TDirNamesReadAhead::Take(uint64_t AJob, std::vector<QByteArray> &ANames, bool &ABytewise, uint32_t &AError,
                              std::vector<TDirEntry> &AEntries, bool &AHaveStatus,
                              std::chrono::steady_clock::time_point &AStatusAt)
{
    AEntries.clear();
    AHaveStatus = false;
    if (!FResult || AJob != FJob || !FWork.Wait(AJob))
        return false;
    const std::shared_ptr<TResult> result = std::move(FResult);
    if (!result->Complete)
        return false;
    ANames.swap(result->Names);
    AEntries.swap(result->Entries);
    AHaveStatus = result->HaveStatus;
    AStatusAt = result->StatusAt;
    ABytewise = result->Bytewise;
    AError = result->Error;
    return true;
}

} // namespace vl
