#include "common/OtherUserLock.h"
#include "common/TestUtils.h"
#include "platform/TaskLock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace vl;
using namespace vl::test;
using TResult = TTaskLock::TResult;

namespace {

QByteArray N(const QString &APath) { return QFile::encodeName(APath); }

class TaskLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempDir(QStringLiteral("tasklock"));
        Folder = Dir + QStringLiteral("/locks");
        ASSERT_TRUE(QDir().mkpath(Folder));
        ::chmod(N(Folder).constData(), 0700);
        ASSERT_TRUE(QDir().mkpath(Dir + QStringLiteral("/tasks")));
        Task = Dir + QStringLiteral("/tasks/nightly.buj");
        WriteBytes(Task, "[Global]\n");
    }

    // An editor's save: a new file takes the task's name.
    void Save()
    {
        const QString temp = Dir + QStringLiteral("/tasks/.nightly.buj.saving");
        WriteBytes(temp, "[Global]\nBackupCount=1\n");
        ASSERT_EQ(::rename(N(temp).constData(), N(Task).constData()), 0);
    }

    QStringList LockFiles() const
    {
        QStringList names = QDir(Folder).entryList({QStringLiteral("task-*.lock")}, QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }

    QString Dir, Folder, Task;
};

// While a run holds the task, a second one is refused as a run of this
// program, by whatever name it reaches the file and also after a save put
// a new file under the task's name; another task is no second run, and
// once the first lets go the task can be taken again.
TEST_F(TaskLockTest, SecondTakeIsRefusedHoweverTheTaskIsReached)
{
    const QString symlink = Dir + QStringLiteral("/link.buj");
    ASSERT_EQ(::symlink(N(Task).constData(), N(symlink).constData()), 0);
    const QString hard = Dir + QStringLiteral("/hard.buj");
    ASSERT_EQ(::link(N(Task).constData(), N(hard).constData()), 0);
    const QString other = Dir + QStringLiteral("/tasks/other.buj");
    WriteBytes(other, "[Global]\n");

    TTaskLock first;
    ASSERT_EQ(first.Take(Folder, Task), TResult::trTaken) << first.Error().toStdString();
    const struct {
        const char *Name;
        std::function<QString()> Start;
    } cases[] = {
        {"the same path", [&] { return Task; }},
        {"a symbolic link", [&] { return symlink; }},
        {"a hard link", [&] { return hard; }},
        {"the path after a save", [&] { Save(); return Task; }},
        {"a hard link made to the saved file",
         [&] {
             Save();
             const QString savedHard = Dir + QStringLiteral("/saved-hard.buj");
             QFile::remove(savedHard);
             EXPECT_EQ(::link(N(Task).constData(), N(savedHard).constData()), 0);
             return savedHard;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString start = c.Start();
        TTaskLock second;
        EXPECT_EQ(second.Take(Folder, start), TResult::trRunning);
        EXPECT_EQ(second.HolderPid(), ::getpid());
    }
    TTaskLock another;
    EXPECT_EQ(another.Take(Folder, other), TResult::trTaken);
    first.Release();
    TTaskLock again;
    EXPECT_EQ(again.Take(Folder, Task), TResult::trTaken);
}

// A lock folder that cannot be used (none found, or one that is gone)
// leaves the task file's own lock, which still refuses a second run.
TEST_F(TaskLockTest, WithoutAUsableFolderTheTaskFileLockStillHolds)
{
    const QString missing = Dir + QStringLiteral("/gone/locks");
    const struct {
        const char *Name;
        QString First, Second;
    } cases[] = {{"the second without a folder", Folder, QString()},
                 {"the second with a missing folder", Folder, missing},
                 {"neither with a folder", QString(), missing}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TTaskLock first;
        const TResult r = first.Take(c.First, Task);
        EXPECT_EQ(r, c.First.isEmpty() ? TResult::trUnguarded : TResult::trTaken);
        TTaskLock second;
        EXPECT_EQ(second.Take(c.Second, Task), TResult::trRunning);
        first.Release();
        EXPECT_EQ(second.Take(c.Second, Task), TResult::trUnguarded);
        EXPECT_EQ(second.Error().isEmpty(), c.Second.isEmpty()) << second.Error().toStdString();
    }
}

// A lock on the task file taken by another user stops the run only when
// that user may change the task file anyway (its owner, or one its mode
// lets write); a user who can merely read it does not, and the run is then
// still guarded against a second run of its own user.
TEST_F(TaskLockTest, AnotherUsersLockCountsOnlyWhenThatUserMayChangeTheTask)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hold a lock as another user";
    const passwd *nobody = ::getpwuid(kNobodyUid);
    const QString nobodyName = nobody ? QString::fromLocal8Bit(nobody->pw_name) : QString::number(kNobodyUid);
    const struct {
        const char *Name;
        uid_t Owner;
        mode_t Mode;
        int Operation;
        TResult Expected;
    } cases[] = {{"a reader's shared lock", 0, 0644, LOCK_SH, TResult::trTaken},
                 {"a reader's exclusive lock", 0, 0644, LOCK_EX, TResult::trTaken},
                 {"the owner's lock", kNobodyUid, 0644, LOCK_SH, TResult::trOtherUser},
                 {"the lock of a user the mode lets write", 0, 0666, LOCK_EX, TResult::trOtherUser}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(::chown(N(Task).constData(), c.Owner, 0), 0);
        ASSERT_EQ(::chmod(N(Task).constData(), c.Mode), 0);
        TOtherUserLock holder(Task, c.Operation);
        if (!holder.Ok())
            GTEST_SKIP() << "no process of uid " << kNobodyUid << " could lock the file";
        TTaskLock lock;
        EXPECT_EQ(lock.Take(Folder, Task), c.Expected);
        if (c.Expected == TResult::trOtherUser) {
            EXPECT_EQ(lock.HolderUser(), nobodyName);
            EXPECT_EQ(lock.HolderPid(), holder.Pid());
            EXPECT_TRUE(lock.HolderIsRun()); // a fork of this very program
            EXPECT_EQ(lock.LockPath(), Task);
        } else {
            TTaskLock second;
            EXPECT_EQ(second.Take(Folder, Task), TResult::trRunning);
        }
    }
}

// A lock file nobody holds any more (its run was killed) is removed by the
// next taker of any task, and a task's file is used again by its next run;
// a file that another open file holds, and files not named as task locks,
// stay.
TEST_F(TaskLockTest, LeftoverLockFilesAreRemovedAndHeldOnesKept)
{
    const QString left = Dir + QStringLiteral("/tasks/killed.buj");
    const QString held = Dir + QStringLiteral("/tasks/held.buj");
    WriteBytes(left, "[Global]\n");
    WriteBytes(held, "[Global]\n");
    WriteBytes(Folder + QLatin1Char('/') + TTaskLock::LockName(left), "4194304\n0 0\n" + N(left));
    const QString heldFile = Folder + QLatin1Char('/') + TTaskLock::LockName(held);
    WriteBytes(heldFile, "");
    const int heldFd = ::open(N(heldFile).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(heldFd, F_OFD_SETLK, &fl), 0);
    const QString stranger = Folder + QStringLiteral("/task-notes.lock");
    WriteBytes(stranger, "");

    TTaskLock lock;
    ASSERT_EQ(lock.Take(Folder, Task), TResult::trTaken);
    QStringList whileHeld{TTaskLock::LockName(held), TTaskLock::LockName(Task), QStringLiteral("task-notes.lock")};
    whileHeld.sort();
    EXPECT_EQ(LockFiles(), whileHeld);
    lock.Release();
    QStringList after{TTaskLock::LockName(held), QStringLiteral("task-notes.lock")};
    after.sort();
    EXPECT_EQ(LockFiles(), after);
    ::close(heldFd);
}

} // namespace
