// A process of user nobody (uid 65534) that holds an flock on a file for as
// long as the object lives: another user who can read a shared task file.
// Needs root; Ok() is false where the process could not be had.
#pragma once

#include "common/TestUtils.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl::test {

class TOtherUserLock {
public:
    // AOperation: LOCK_SH or LOCK_EX. The file is opened before the process
    // drops root, so it needs no access of nobody's own.
    TOtherUserLock(const QString &APath, int AOperation)
    {
        const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC);
        int ready[2], done[2];
        if (fd < 0 || ::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            // Only system calls here: the test process may have threads.
            char c = 'x';
            ::close(done[1]); // its end of the pipe: the test's close is the sign
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobodyGid, kNobodyGid, kNobodyGid) != 0
                || ::setresuid(kNobodyUid, kNobodyUid, kNobodyUid) != 0 || ::flock(fd, AOperation | LOCK_NB) != 0
                || ::write(ready[1], &c, 1) != 1)
                ::_exit(1);
            (void)!::read(done[0], &c, 1); // until the test lets go
            ::_exit(0);
        }
        ::close(fd);
        ::close(ready[1]);
        ::close(done[0]);
        FDone = done[1];
        char c = 0;
        FOk = FPid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~TOtherUserLock()
    {
        if (FDone >= 0)
            ::close(FDone);
        if (FPid > 0)
            ::waitpid(FPid, nullptr, 0);
    }
    TOtherUserLock(const TOtherUserLock &) = delete;
    TOtherUserLock &operator=(const TOtherUserLock &) = delete;

    bool Ok() const { return FOk; }
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
    int FDone = -1;
    bool FOk = false;
};

} // namespace vl::test
