// An open file: a thin owner of a POSIX file descriptor on a losslessly
// encoded path. Errors are numbers of platform/SysErrors.h.
#pragma once

#include "platform/FileSystem.h"

#include <QString>

#include <cstdint>

namespace vl {

// Writes all Count bytes to Fd, going on after interruptions by signals;
// ERROR_SUCCESS, ERROR_DISK_FULL when nothing more is taken, or the error
// of the failed write.
uint32_t WriteAllBytes(int Fd, const char *Data, int64_t Count);

// Makes every TFile::StartWriteback fail with `error` (0: as the system
// answers).
void SetWritebackFailureForTesting(uint32_t error);

// Whether a file written without a name (TFile::OpenUnnamed) can be named
// in the folder ADir: the file system makes nameless files and links them
// (FUSE file systems are not relied on for that), and /proc/self/fd is
// there to link through. Tried with a nameless file. A file system may
// still refuse to link it (TFile::LinkAs).
bool UnnamedFilesWork(const QString &ADir);

class TFile {
public:
    enum TAccess { faRead, faWrite, faReadWrite };
    enum TCreate {
        fcOpenExisting,  // the file must exist
        fcCreateAlways,  // create or truncate
        fcCreateNew,     // create; fails with ERROR_FILE_EXISTS when it exists
    };

    TFile() = default;
    ~TFile();
    TFile(const TFile &) = delete;
    TFile &operator=(const TFile &) = delete;
    TFile(TFile &&other) noexcept;
    TFile &operator=(TFile &&other) noexcept;

    // Opens or creates; `mode` gives the permission bits of a new file
    // (before the umask). A missing parent folder gives ERROR_PATH_NOT_FOUND.
    // For reading only regular files and folders open, without waiting
    // (pipes, sockets and devices: ERROR_NOT_SUPPORTED).
    uint32_t Open(const QString &path, TAccess access, TCreate create = fcOpenExisting, uint32_t mode = 0666);
    // Creates a file without a name in the folder `dir`, open for reading
    // and writing: nothing of it is left should the program end before
    // LinkAs names it. ERROR_NOT_SUPPORTED where the file system makes no
    // nameless files.
    uint32_t OpenUnnamed(const QString &dir, uint32_t mode);
    // Names the file opened by OpenUnnamed; never replaces a file
    // (ERROR_FILE_EXISTS when the name is taken). ERROR_NOT_SUPPORTED where
    // the file system links no files: the file stays open and nameless.
    uint32_t LinkAs(const QString &path);
    void Close();
    bool IsOpen() const { return FFd >= 0; }
    int Handle() const { return FFd; }
    // Opened for reading, the file is a folder.
    bool IsDirectory() const { return FFd >= 0 && FIsDir; }
    // Opened for reading: the file's status as the open read it (the
    // caller needs no second look); otherwise null.
    const TStatInfo *OpenedStatus() const { return FFd >= 0 && FHasStatus ? &FStatus : nullptr; }
    // Hands the descriptor over to the caller, who closes it; the file
    // stays open (and its locks held) without a second descriptor.
    int TakeHandle();

    // Read and write retry on EINTR and partial transfers; a short count
    // with result 0 means end of file (read) or a full disk (write, then
    // the result is ERROR_DISK_FULL).
    uint32_t Read(void *buffer, int64_t count, int64_t &done);
    uint32_t Write(const void *buffer, int64_t count, int64_t &done);
    uint32_t Seek(int64_t offset, int whence, int64_t &newPos);
    uint32_t Size(int64_t &size);
    uint32_t Truncate(int64_t size);
    uint32_t Sync(); // fdatasync
    // Starts writing [offset, offset + count) to the device without
    // waiting for it (a failure of that write stays for the next Sync);
    // ERROR_NOT_SUPPORTED where the file system has no such control.
    uint32_t StartWriteback(int64_t offset, int64_t count);

private:
    int FFd = -1;
    bool FIsDir = false;
    bool FHasStatus = false;
    TStatInfo FStatus;
};

} // namespace vl
