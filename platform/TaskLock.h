// One run of a task file at a time, however the run was started (another
// path, a symbolic or hard link, another runtime folder, cron beside the
// desktop session, `su` with another user's environment) and however the
// file was saved since (an editor's save or the run's own write-back put a
// new file under the name). Two locks:
//
// - A lock file of the task in the user's task-lock folder (Folder()),
//   found from the user database and not from the environment, so every
//   start of the user meets the same folder. It is named after the task
//   file's resolved path and records the run's process id, the task file's
//   device and inode and that path. The takers of one folder take turns
//   (a short lock of "take.lock"), so a taker sees every lock held: one of
//   its own name, one of the same file (a hard link), or one whose task
//   path names this file now (a hard link to a file saved meanwhile) is the
//   same task. Files of runs that ended without letting go are removed by
//   the next taker; at most one file per task is ever left.
// - An flock on the task file itself, which runs of other users meet. A
//   lock on it is honoured only when its holder is this user or a user who
//   may change the task file anyway: a user who can merely read a shared
//   task file cannot stop its owner's runs.
//
// All locks go with the holder's open files, also when it is killed.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vl {

class TTaskLock {
public:
    enum class TResult {
        trTaken,     // the locks are held
        trRunning,   // another run of the task by this user holds one (HolderPid)
        trForeign,   // another program of this user holds one (HolderPid when known, LockPath)
        trOtherUser, // a process of another user who may change the task file holds it
                     // (HolderUser, HolderPid, HolderIsRun, LockPath)
        trUnguarded, // the task-lock folder cannot be used (Error): the run goes on, with
                     // the task file's own lock when that could be had
    };

    TTaskLock() = default;
    ~TTaskLock();
    TTaskLock(const TTaskLock &) = delete;
    TTaskLock &operator=(const TTaskLock &) = delete;
    TTaskLock(TTaskLock &&AOther) noexcept;
    TTaskLock &operator=(TTaskLock &&AOther) noexcept;

    // The task-lock folder of this user: below the home folder the user
    // database names (not $HOME, not an XDG variable: a cron job, `su` or
    // `sudo` give other values), else /tmp/velkor-<uid>/task-locks; both
    // the user's own with mode 0700. Empty with AError when neither can be
    // used.
    static QString Folder(QString &AError);

    // Takes the locks of the task file ATaskPath, the lock file in AFolder
    // (Folder(); empty when it cannot be used: then only the task file's
    // own lock is taken and the result is trUnguarded unless that lock is
    // refused). Nothing is held after a refusal.
    TResult Take(const QString &AFolder, const QString &ATaskPath);
    void Release();

    // After a refusal: the process holding the lock (0 when unknown) and
    // the file it holds; for trOtherUser also that process's user and
    // whether it is a run of this program.
    int64_t HolderPid() const { return FHolderPid; }
    const QString &LockPath() const { return FLockPath; }
    const QString &HolderUser() const { return FHolderUser; }
    bool HolderIsRun() const { return FHolderIsRun; }
    // After trUnguarded with a folder: why it could not be used.
    const QString &Error() const { return FError; }

    // The name of the lock file of ATaskPath in the task-lock folder.
    static QString LockName(const QString &ATaskPath);

private:
    TResult TakeInFolder(const QString &AFolder, const QByteArray &ACanonical);
    TResult LockTaskFile(const QString &ATaskPath);
    // A lock file's record (device, inode, task path) is of the task file
    // this run holds open.
    bool SameFileAs(uint64_t ADev, uint64_t AIno, const QByteArray &APath) const;

    int FLockFd = -1;   // the task's lock file in FFolder, locked
    QString FLockFile;  // its path
    QString FFolder;
    int FTaskFd = -1;   // the task file, open for the whole run (flocked when that could be had)
    uint64_t FTaskDev = 0, FTaskIno = 0, FTaskLinks = 0; // of FTaskFd; 0 when not open
    int64_t FHolderPid = 0;
    QString FLockPath;
    QString FHolderUser;
    bool FHolderIsRun = false;
    QString FError;
};

} // namespace vl
