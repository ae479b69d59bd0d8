#include "platform/LocalFrames.h"
#include "platform/PrivateFolder.h"

#include "common/TestUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace vl;

namespace {

QByteArray Header(uint32_t Length)
{
    QByteArray h(4, Qt::Uninitialized);
    qToBigEndian<uint32_t>(Length, h.data());
    return h;
}

// Two connected local sockets of this process.
struct TSocketPair {
    TSocketPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            A.setSocketDescriptor(fds[0]);
            B.setSocketDescriptor(fds[1]);
        }
    }
    QLocalSocket A, B;
};

} // namespace

TEST(LocalFramesTest, FramesAreCheckedAsTheyArrive)
{
    EXPECT_EQ(EncodeFrame("abc"), Header(3) + "abc");
    struct TCase {
        const char *Name;
        QByteArray Received;
        TFrameParse Expected;
        QByteArray Payload;
    } cases[] = {
        {"nothing yet", "", TFrameParse::fpIncomplete, {}},
        {"part of the length", Header(3).left(2), TFrameParse::fpIncomplete, {}},
        {"part of the payload", Header(3) + "ab", TFrameParse::fpIncomplete, {}},
        {"complete", Header(3) + "abc", TFrameParse::fpComplete, "abc"},
        {"the largest allowed", Header(8) + "12345678", TFrameParse::fpComplete, "12345678"},
        {"zero length", Header(0), TFrameParse::fpInvalid, {}},
        {"above the maximum", Header(9), TFrameParse::fpInvalid, {}},
        {"a huge length", Header(0xFFFFFFFFu), TFrameParse::fpInvalid, {}},
        {"bytes after the frame", Header(1) + "ab", TFrameParse::fpInvalid, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray payload = "untouched";
        EXPECT_EQ(ParseFrame(c.Received, 8, payload), c.Expected);
        EXPECT_EQ(payload, c.Expected == TFrameParse::fpComplete ? c.Payload : QByteArray("untouched"));
    }
}

TEST(LocalFramesTest, BlockingReadAndWriteKeepTheirDeadline)
{
    TSocketPair pair;
    ASSERT_TRUE(pair.A.isOpen() && pair.B.isOpen());
    EXPECT_TRUE(PeerIsSelf(pair.A.socketDescriptor()));
    EXPECT_FALSE(PeerIsSelf(-1));

    // A frame and the start of the next: the rest stays in the socket.
    const QByteArray big(100000, 'x');
    std::thread writer([&] {
        int fd = dup(int(pair.A.socketDescriptor()));
        const QByteArray bytes = EncodeFrame(big) + Header(5);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        close(fd);
    });
    QByteArray payload;
    EXPECT_TRUE(ReadFrame(pair.B, 200000, 5000, payload));
    writer.join();
    EXPECT_EQ(payload, big);

    // Only the length of the second frame came: the wait ends at the
    // deadline, not at the first quiet moment nor never.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ReadFrame(pair.B, 200000, 300, payload));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 3000);

    // An announced length above the maximum is refused at once.
    TSocketPair second;
    ASSERT_TRUE(WriteFrame(second.A, "0123456789", 1000));
    clock.restart();
    EXPECT_FALSE(ReadFrame(second.B, 4, 5000, payload));
    EXPECT_LT(clock.elapsed(), 1000);

    TSocketPair third;
    ASSERT_TRUE(WriteFrame(third.A, "ping", 1000));
    EXPECT_TRUE(ReadFrame(third.B, 4, 1000, payload));
    EXPECT_EQ(payload, "ping");
}

TEST(LocalFramesTest, LockFilesAreExclusiveAndNeverFollowLinks)
{
    const QString dir = test::MakeTempDir(QStringLiteral("locks"));
    const QString path = dir + QStringLiteral("/a.lock");
    int first = OpenLockFile(path);
    ASSERT_GE(first, 0);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(LockWithin(first, 0));

    // flock belongs to the open file: a second open conflicts, also in one
    // process, and waits its time before giving up.
    int second = OpenLockFile(path);
    ASSERT_GE(second, 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(LockWithin(second, 150));
    EXPECT_GE(clock.elapsed(), 140);
    CloseLock(first);
    EXPECT_EQ(first, -1);
    EXPECT_TRUE(LockWithin(second, 0));
    CloseLock(second);

    const QString link = dir + QStringLiteral("/link.lock");
    ASSERT_EQ(symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_LT(OpenLockFile(link), 0);
}

TEST(InstanceFolderTest, XdgRuntimeDirElseTmpPerUser)
{
    const QString runtime = test::MakeTempDir(QStringLiteral("xdg"));
    ASSERT_EQ(chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const QString fallback = QStringLiteral("/tmp/velkor-%1").arg(getuid());
    const bool hadFallback = QFileInfo::exists(fallback);
    struct TCase {
        const char *Name;
        test::TEnvValue Value;
        QString Folder;
    } cases[] = {
        {"set", runtime, runtime + QStringLiteral("/velkor")},
        {"unset", nullptr, fallback},
        {"relative", "run/user", fallback},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        test::TScopedEnv env({{"XDG_RUNTIME_DIR", c.Value}});
        QString error;
        EXPECT_EQ(InstanceFolder(error), c.Folder) << error.toStdString();
        struct stat st {};
        ASSERT_EQ(lstat(QFile::encodeName(c.Folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    if (!hadFallback)
        rmdir(QFile::encodeName(fallback).constData());
}
