// Process look-up over /proc and the in-use test of a mail profile, with
// helper processes forked here: one that only renames itself, one that
// runs a renamed copy of a program, one that holds a profile's lock.
#include "platform/Processes.h"

#include "common/ForkedHelper.h"
#include "common/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl {
namespace {

using test::MakeTempDir;

using THelper = test::TForkedHelper;

// A name no other test of the machine uses, at most 15 characters (the
// length of a comm).
QString UniqueName(const char *APrefix)
{
    return QString::fromLatin1(APrefix) + QString::number(::getpid() % 100000);
}

// A child whose comm is AName; its executable stays the test program.
std::unique_ptr<THelper> NamedChild(const QString &AName)
{
    const QByteArray name = AName.toUtf8();
    return std::make_unique<THelper>([name] { return ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0) == 0; });
}

TEST(Processes, ProcessRenamedByCommIsFoundIgnoringCase)
{
    const QString name = UniqueName("vlcomm");
    EXPECT_FALSE(IsProcessRunning(name, false));
    auto child = NamedChild(name);
    ASSERT_TRUE(child->Ready);
    EXPECT_TRUE(IsProcessRunning(name, false));
    EXPECT_TRUE(IsProcessRunning(name.toUpper(), false));
    // Only the executable's full path counts by path.
    EXPECT_FALSE(IsProcessRunning(name, true));
    child->Stop();
    EXPECT_FALSE(IsProcessRunning(name, false));
}

TEST(Processes, ThunderbirdByItsProcessName)
{
    // The real names: another test may run one too, so only what this
    // child makes true is checked.
    for (const char *name : {"thunderbird", "thunderbird-bin"}) {
        SCOPED_TRACE(name);
        auto child = NamedChild(QString::fromLatin1(name));
        ASSERT_TRUE(child->Ready);
        EXPECT_TRUE(IsThunderbirdRunning(QString()));
    }
}

TEST(Processes, ThunderbirdNamesOfTheTestReplaceTheDefaults)
{
    const QString name = UniqueName("vltb");
    SetThunderbirdProcessNames({name});
    EXPECT_EQ(ThunderbirdProcessNames(), QStringList{name});
    EXPECT_FALSE(IsThunderbirdRunning(QString()));
    {
        auto child = NamedChild(name);
        ASSERT_TRUE(child->Ready);
        EXPECT_TRUE(IsThunderbirdRunning(QString()));
    }
    SetThunderbirdProcessNames({});
    EXPECT_EQ(ThunderbirdProcessNames(), (QStringList{QStringLiteral("thunderbird"), QStringLiteral("thunderbird-bin")}));
}

TEST(Processes, ZombieDoesNotRun)
{
    const QString name = UniqueName("vlzomb");
    const QByteArray raw = name.toUtf8();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_NAME, raw.constData(), 0, 0, 0);
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    // The child has ended once waitid sees it; WNOWAIT leaves it a zombie.
    siginfo_t info {};
    ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(IsProcessRunning(name, false));
    ::waitpid(pid, nullptr, 0);
}

TEST(Processes, OtherUsersProcessesAreNotLookedAt)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to start a process of another user";
    const QString name = UniqueName("vlother");
    const QByteArray raw = name.toUtf8();
    THelper child([raw] {
        return ::setgid(test::kNobodyGid) == 0 && ::setuid(test::kNobodyUid) == 0
            && ::prctl(PR_SET_NAME, raw.constData(), 0, 0, 0) == 0;
    });
    ASSERT_TRUE(child.Ready);
    EXPECT_FALSE(IsProcessRunning(name, false));
}

// A copy of /bin/sleep under a long name runs: its comm is cut to 15
// characters, its executable's name and path are whole.
class RenamedProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempDir(QStringLiteral("bin"));
        Image = Dir + QStringLiteral("/vl-long-image-name-") + QString::number(::getpid());
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), Image));
        ASSERT_TRUE(QFile::setPermissions(Image, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QByteArray path = QFile::encodeName(Image);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        Pid = ::fork();
        if (Pid == 0) {
            ::close(fds[0]);
            char *const argv[] = {const_cast<char *>(path.constData()), const_cast<char *>("60"), nullptr};
            ::execv(path.constData(), argv);
            ::_exit(127);
        }
        ::close(fds[1]);
        // The pipe closes on exec (or at the child's end).
        char c;
        while (::read(fds[0], &c, 1) > 0) {
        }
        ::close(fds[0]);
        ASSERT_GT(Pid, 0);
    }
    void TearDown() override
    {
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }

    QString Dir, Image;
    pid_t Pid = -1;
};

TEST_F(RenamedProgram, FoundByExecutableNameAndPath)
{
    EXPECT_EQ(ProcessImagePath(Pid), Image);
    const QString file = QFileInfo(Image).fileName();
    EXPECT_TRUE(IsProcessRunning(file, false));
    EXPECT_TRUE(IsProcessRunning(file.toUpper(), false));
    EXPECT_TRUE(IsProcessRunning(Image, true));
    EXPECT_TRUE(IsProcessRunning(Image.toUpper(), true));
    // A file name is no path.
    EXPECT_FALSE(IsProcessRunning(file, true));
    EXPECT_FALSE(IsProcessRunning(Dir + QStringLiteral("/other"), true));
}

TEST_F(RenamedProgram, DeletedImageKeepsItsPath)
{
    ASSERT_TRUE(QFile::remove(Image));
    EXPECT_EQ(ProcessImagePath(Pid), Image);
    EXPECT_TRUE(IsProcessRunning(Image, true));
}

TEST(Processes, ImagePathOfNoProcessIsEmpty)
{
    EXPECT_TRUE(ProcessImagePath(0).isEmpty());
    EXPECT_TRUE(ProcessImagePath(-5).isEmpty());
    EXPECT_EQ(ProcessImagePath(::getpid()), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

TEST(ProfileInUse, ParentLockHeldByAnotherProcess)
{
    const QString dir = MakeTempDir(QStringLiteral("profile"));
    const QString lockFile = dir + QStringLiteral("/.parentlock");
    // No lock file, and a lock file nobody locks: not in use.
    EXPECT_FALSE(IsProfileInUse(dir));
    test::WriteBytes(lockFile, QByteArray());
    EXPECT_FALSE(IsProfileInUse(dir));
    const QByteArray path = QFile::encodeName(lockFile);
    {
        THelper holder([path] {
            const int fd = ::open(path.constData(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            return fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
        });
        ASSERT_TRUE(holder.Ready);
        EXPECT_TRUE(IsProfileInUse(dir));
        EXPECT_TRUE(IsProfileInUse(dir + QLatin1Char('/')));
        EXPECT_TRUE(IsThunderbirdRunning(dir));
        // Asking must not have disturbed the holder: it still owns the lock.
        int fd = ::open(path.constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        EXPECT_NE(::fcntl(fd, F_SETLK, &fl), 0);
        ::close(fd);
    }
    EXPECT_FALSE(IsProfileInUse(dir));
}

TEST(ProfileInUse, LockLink)
{
    THelper live([] { return true; });
    ASSERT_TRUE(live.Ready);
    // A child that has ended and been collected: its pid is dead.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);

    struct TCase {
        QString Target;
        bool InUse;
    };
    const QString livePid = QString::number(live.Pid), deadPid = QString::number(dead);
    const TCase cases[] = {
        {QStringLiteral("127.0.1.1:+") + livePid, true},
        {QStringLiteral("127.0.0.1:") + livePid, true},
        {QStringLiteral("::1:+") + livePid, true},
        {QString::fromUtf8(host) + QStringLiteral(":+") + livePid, true},
        {QStringLiteral("127.0.1.1:+") + deadPid, false},
        // Made on another machine: its pid means nothing here.
        {QStringLiteral("203.0.113.9:+") + livePid, false},
        {QStringLiteral("127.0.0.1:+"), false},
        {QStringLiteral("127.0.0.1:+x") + livePid, false},
        {livePid, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Target.toStdString());
        const QString dir = MakeTempDir(QStringLiteral("profile"));
        ASSERT_EQ(::symlink(c.Target.toUtf8().constData(), QFile::encodeName(dir + QStringLiteral("/lock")).constData()), 0);
        EXPECT_EQ(IsProfileInUse(dir), c.InUse);
    }
}

} // namespace
} // namespace vl
