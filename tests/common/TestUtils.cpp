/*
 * Implements the helpers tests use to wait, handle files, drop privileges and change process-wide
 * state. The scoped classes record the old environment when they change it and put it back on
 * destruction. RunUnprivileged isolates a change that cannot be undone in a forked child, whereas
 * PrivateMountNamespace changes the test process itself and remembers the outcome.
 */
#include "common/TestUtils.h"
#include "platform/LocalTime.h"
#include "common/TcpListener.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl::test {

// The condition is tested before the deadline, so it is tried at least once even with AMs of 0,
// and once more after the last sleep.
bool PollFor(const std::function<bool()> &ACondition, int AMs)
{
    const QDeadlineTimer deadline(AMs);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the sleep keeps the loop from
        // spinning.
        QThread::msleep(10);
    }
    return true;
}

bool CatchesSignals(qint64 APid, std::initializer_list<int> ASignals)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (!ok)
            return false;
        // Signal n is bit n-1 of the hexadecimal mask: SIGHUP (1) is 0x1 and SIGTERM (15) is
        // 0x4000, so a mask ending in 4001 has both.
        for (int sig : ASignals)
            if (!(mask & (1ull << (sig - 1))))
                return false;
        return true;
    }
    return false;
}

QString TestRoot()
{
    return QString::fromLocal8Bit(qgetenv("VELKOR_TEST_ROOT"));
}

QString MakeTempDir(const QString &name)
{
    static int counter = 0;
    // The counter is shared by all names and makes each path unique within the process: "t-1",
    // then "x-2".
    const QString dir = TestRoot() + QStringLiteral("/%1-%2").arg(name).arg(++counter);
    QDir().mkpath(dir);
    return dir;
}

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

void WriteBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A short write counts as a failure too.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

void PutFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteBytes(path, data);
}

} // namespace vl::test

#include <sys/types.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <filesystem>

namespace vl::test {

void RunUnprivileged(const std::function<void()> &body)
{
    // Empties the stdio buffers first; otherwise the child would inherit the pending output and
    // print it a second time.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) {
        if (geteuid() == 0) {
            // The groups go first, since after setuid the process no longer has the right to
            // change them. Exit code 3 is kept for this step so the parent can tell it from a
            // failed check.
            if (setgroups(0, nullptr) != 0 || setgid(kNobodyGid) != 0 || setuid(kNobodyUid) != 0)
                _exit(3);
        }
        body();
        // _exit skips the exit handlers inherited from the parent, and with them the stdio flush,
        // so the child's failure messages are flushed by hand.
        fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "child died by a signal";
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a check in the unprivileged child failed (see above)";
}

void ChownTree(const QString &path)
{
    if (geteuid() != 0)
        return;
    const std::string root = path.toStdString();
    if (chown(root.c_str(), kNobodyUid, kNobodyGid) != 0)
        ADD_FAILURE() << "chown " << root;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // lchown changes a symbolic link itself, not the file it points to, which may lie outside
        // the tree.
        if (lchown(it->path().c_str(), kNobodyUid, kNobodyGid) != 0)
            ADD_FAILURE() << "chown " << it->path();
    }
}

} // namespace vl::test

#include <ctime>

namespace vl::test {

TScopedTimeZone::TScopedTimeZone(const char *tz)
{
    const char *old = getenv("TZ");
    FHad = old != nullptr;
    // Copied, because the setenv below may invalidate the pointer from getenv. FHad tells an unset
    // TZ from an empty one.
    if (FHad)
        FSaved = old;
    setenv("TZ", tz, 1);
    // The C library rereads TZ here; the destructor repeats both calls after restoring it.
    tzset();
    LocalZoneChanged();
}

TScopedTimeZone::~TScopedTimeZone()
{
    if (FHad)
        setenv("TZ", FSaved.constData(), 1);
    else
        unsetenv("TZ");
    tzset();
    LocalZoneChanged();
}

int64_t LocalMidnight(int AYear, int AMonth, int ADay)
{
    std::tm tm{};
    tm.tm_year = AYear - 1900;
    tm.tm_mon = AMonth - 1;
    tm.tm_mday = ADay;
    // -1 lets mktime decide whether daylight saving time applies on that day.
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm));
}

} // namespace vl::test

namespace vl::test {

// qgetenv gives an empty value for an unset variable as well, hence the separate flag. Only the
// name's pointer is kept, so the string must outlive this object.
void TScopedEnv::Save(const char *name)
{
    FSaved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
}

TScopedEnv::TScopedEnv(std::initializer_list<std::pair<const char *, TEnvValue>> values)
{
    for (const auto &[name, value] : values)
        Set(name, value);
}

void TScopedEnv::Set(const char *name, const TEnvValue &value)
{
    Save(name);
    if (value.IsSet())
        qputenv(name, value.Value());
    else
        qunsetenv(name);
}

TScopedEnv::TScopedEnv(std::initializer_list<const char *> names)
{
    for (const char *name : names)
        Save(name);
}

TScopedEnv::~TScopedEnv()
{
    // Newest first, so a variable changed twice ends at its first state: with A set to B and then
    // C, the list holds A, B and the restore writes B, then A.
    for (auto it = FSaved.crbegin(); it != FSaved.crend(); ++it) {
        if (it->Set)
            qputenv(it->Name, it->Value);
        else
            qunsetenv(it->Name);
    }
}

} // namespace vl::test

#include <sched.h>
#include <sys/mount.h>

namespace vl::test {

bool PrivateMountNamespace()
{
    // The static runs this once and keeps the result. The new namespace starts with copies of the
    // mounts that may still be shared, so they are made private or later mounts could spread
    // outside.
    static const bool ready =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}

uint16_t FreePort()
{
    uint16_t port = 0;
    const int fd = BindLoopback(port);
    // Closed so that a server can bind the port; 0 is returned when no port could be bound.
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace vl::test
