// One run of a task file at a time, however the file was reached (another
// path, a symbolic or hard link) and however it was saved since (an
// editor's save or the run's own write-back put a new file under the
// name): two lock files in the user's private runtime folder, one named
// after the task file's resolved path and one after its device and inode
// when the run starts, both held for the whole run, and a lock on the task
// file itself, which runs of other users meet too. A run that finds one of
// them held by a run of this program is a second run of the same task;
// one held by another program is named as such.
//
// The locks are flocks: the kernel drops them when the holder ends, also
// when it is killed. A lock file is removed by its holder while it still
// holds it; a taker that locked a file removed meanwhile tries again, so
// two takers never hold two files of one name.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace vl {

class TTaskLock {
public:
    enum class TResult {
        trTaken,     // the locks are held
        trRunning,   // another run of the task holds one (HolderPid)
        trForeign,   // another program holds one (HolderPid when known, LockPath)
        trUnguarded, // no lock can be had here (Error): the run goes on without
    };

    TTaskLock() = default;
    ~TTaskLock();
    TTaskLock(const TTaskLock &) = delete;
    TTaskLock &operator=(const TTaskLock &) = delete;
    TTaskLock(TTaskLock &&AOther) noexcept;
    TTaskLock &operator=(TTaskLock &&AOther) noexcept;

    // Takes the locks of the task file ATaskPath in AFolder (the private
    // runtime folder). Nothing is held unless trTaken.
    TResult Take(const QString &AFolder, const QString &ATaskPath);
    void Release();

    // After trRunning or trForeign: the process holding the lock (0 when
    // unknown) and the lock file it holds.
    int64_t HolderPid() const { return FHolderPid; }
    const QString &LockPath() const { return FLockPath; }
    // After trUnguarded: why.
    const QString &Error() const { return FError; }

    // The names of the two lock files of ATaskPath (tests).
    static QString PathLockName(const QString &ATaskPath);
    static QString FileLockName(uint64_t ADev, uint64_t AIno);

private:
    struct THeld {
        int Fd;
        QString Path;
    };
    TResult TakeOne(const QString &APath);
    TResult LockTaskFile(const QString &ATaskPath);

    std::vector<THeld> FHeld;
    int FTaskFd = -1; // the task file, locked
    int64_t FHolderPid = 0;
    QString FLockPath;
    QString FError;
};

} // namespace vl
