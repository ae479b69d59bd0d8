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
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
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

struct TDirNamesReadAhead::TState {
    void Run()
    {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Changed.wait(lock, [&] { return Stop || Started != Finished; });
            if (Stop) {
                // A reading asked for and not begun is of no use now.
                Finished = Started;
                Changed.notify_all();
                return;
            }
            const QString dir = Dir;
            const uint64_t job = Started;
            const size_t maxNames = MaxNames;
            const TEntryAttr status = Status;
            const size_t minStatus = MinStatus;
            std::vector<QByteArray> names;
            lock.unlock();
            bool bytewise = false;
            bool complete = true;
            const uint32_t error = ReadDirNames(
                dir,
                [&](std::string_view AName) {
                    if (names.size() >= maxNames || CancelledUpTo.load(std::memory_order_relaxed) >= job) {
                        complete = false;
                        return false;
                    }
                    names.emplace_back(AName.data(), qsizetype(AName.size()));
                    return true;
                },
                bytewise);
            // The status of each entry, where the owner asked for it: its
            // own work (the source's listing) goes on meanwhile.
            std::vector<TDirEntry> entries;
            bool haveStatus = false;
            const auto statusAt = std::chrono::steady_clock::now();
            if (status != TEntryAttr::eaNone && complete && error == 0 && names.size() > minStatus
                && CancelledUpTo.load(std::memory_order_relaxed) < job)
                haveStatus = StatDirEntries(dir, names, entries, status) == 0;
            lock.lock();
            Names.swap(names);
            Entries.swap(entries);
            HaveStatus = haveStatus;
            StatusAt = statusAt;
            Bytewise = bytewise;
            Complete = complete;
            Error = error;
            Finished = job;
            Changed.notify_all();
        }
    }

    void Cancel(uint64_t AJob)
    {
        uint64_t seen = CancelledUpTo.load();
        while (seen < AJob && !CancelledUpTo.compare_exchange_weak(seen, AJob)) {
        }
    }

    const int Nice = ThreadNice();
    std::mutex Lock;
    std::condition_variable Changed;
    uint64_t Started = 0;
    uint64_t Finished = 0;
    bool Stop = false;
    std::atomic<uint64_t> CancelledUpTo{0};
    QString Dir;
    size_t MaxNames = 0;
    TEntryAttr Status = TEntryAttr::eaNone;
    size_t MinStatus = 0;
    std::vector<QByteArray> Names;
    std::vector<TDirEntry> Entries;
    bool HaveStatus = false;
    std::chrono::steady_clock::time_point StatusAt;
    bool Bytewise = false;
    bool Complete = false;
    uint32_t Error = 0;
    std::thread Worker;
};

TDirNamesReadAhead::~TDirNamesReadAhead()
{
    if (!F)
        return;
    bool busy;
    {
        std::unique_lock<std::mutex> lock(F->Lock);
        F->Stop = true;
        F->Cancel(F->Started);
        busy = !F->Changed.wait_for(lock, std::chrono::seconds(2), [&] { return F->Started == F->Finished; });
    }
    F->Changed.notify_all();
    if (busy)
        F->Worker.detach();
    else
        F->Worker.join();
}

uint64_t TDirNamesReadAhead::Start(const QString &ADir, size_t AMaxNames, TEntryAttr AStatus, size_t AMinStatus)
{
    if (FNoThread || std::thread::hardware_concurrency() < 2)
        return 0;
    if (!F) {
        try {
            auto state = std::make_shared<TState>();
            state->Worker = StartHelperThread([state] { state->Run(); });
            F = std::move(state);
        } catch (const std::system_error &) {
            FNoThread = true;
            return 0;
        }
    }
    if (F->Nice != ThreadNice())
        return 0;
    uint64_t job;
    {
        std::lock_guard<std::mutex> lock(F->Lock);
        if (F->Started != F->Finished)
            return 0;
        job = ++F->Started;
        F->Dir = ADir;
        F->MaxNames = AMaxNames;
        F->Status = AStatus;
        F->MinStatus = AMinStatus;
        F->Names.clear();
        F->Entries.clear();
        F->HaveStatus = false;
    }
    F->Changed.notify_all();
    return job;
}

void TDirNamesReadAhead::Cancel(uint64_t AJob)
{
    if (F)
        F->Cancel(AJob);
}

bool TDirNamesReadAhead::Take(uint64_t AJob, std::vector<QByteArray> &ANames, bool &ABytewise, uint32_t &AError,
                              std::vector<TDirEntry> &AEntries, bool &AHaveStatus,
                              std::chrono::steady_clock::time_point &AStatusAt)
{
    AEntries.clear();
    AHaveStatus = false;
    if (!F)
        return false;
    std::unique_lock<std::mutex> lock(F->Lock);
    if (F->Started != AJob)
        return false;
    F->Changed.wait(lock, [&] { return F->Finished == AJob; });
    if (!F->Complete)
        return false;
    ANames.swap(F->Names);
    std::vector<QByteArray>().swap(F->Names);
    AEntries.swap(F->Entries);
    std::vector<TDirEntry>().swap(F->Entries);
    AHaveStatus = F->HaveStatus;
    AStatusAt = F->StatusAt;
    ABytewise = F->Bytewise;
    AError = F->Error;
    return true;
}

} // namespace vl
