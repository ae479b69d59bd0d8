#include "platform/LocalFrames.h"
#include "platform/LocalSockets.h"
#include "platform/PrivateFolder.h"

#include "common/TestUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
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
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) == 0) {
            A = std::make_unique<TLocalClient>(fds[0]);
            B = std::make_unique<TLocalClient>(fds[1]);
        }
    }
    std::unique_ptr<TLocalClient> A, B;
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
    ASSERT_TRUE(pair.A && pair.B);
    EXPECT_TRUE(PeerIsSelf(pair.A->Handle()));
    EXPECT_FALSE(PeerIsSelf(-1));

    // A frame and the start of the next: the rest stays in the socket.
    const QByteArray big(100000, 'x');
    std::thread writer([&] {
        int fd = dup(pair.A->Handle());
        const QByteArray bytes = EncodeFrame(big) + Header(5);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 1000);
                continue;
            }
            if (n <= 0)
                break;
            done += n;
        }
        close(fd);
    });
    QByteArray payload;
    EXPECT_TRUE(ReadFrame(*pair.B, 200000, 5000, payload));
    writer.join();
    EXPECT_EQ(payload, big);

    // Only the length of the second frame came: the wait ends at the
    // deadline, not at the first quiet moment nor never.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ReadFrame(*pair.B, 200000, 300, payload));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 3000);

    // An announced length above the maximum is refused at once.
    TSocketPair second;
    ASSERT_TRUE(WriteFrame(*second.A, "0123456789", 1000));
    clock.restart();
    EXPECT_FALSE(ReadFrame(*second.B, 4, 5000, payload));
    EXPECT_LT(clock.elapsed(), 1000);

    TSocketPair third;
    ASSERT_TRUE(WriteFrame(*third.A, "ping", 1000));
    EXPECT_TRUE(ReadFrame(*third.B, 4, 1000, payload));
    EXPECT_EQ(payload, "ping");
}

// The listener serves each connection one frame and one answer, on a
// socket file open to this user only, and removes no file it did not make.
TEST(LocalListenerTest, ServesFramesOnAnOwnerOnlySocketAndRemovesOnlyItsOwn)
{
    const QString dir = test::MakeTempDir(QStringLiteral("listen"));
    const QString path = dir + QStringLiteral("/a.sock");
    TLocalListener listener(8, 2000, [](TLocalConnection *AConnection, const QByteArray &APayload) {
        AConnection->Answer(EncodeFrame("re:" + APayload));
    });
    QString error;
    // Under a wide umask the socket must still be this user's only.
    const mode_t oldMask = umask(0);
    const bool listening = listener.Listen(path, error);
    umask(oldMask);
    ASSERT_TRUE(listening) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A client in another thread while this one serves.
    const auto ask = [&](const QByteArray &ABytes) {
        std::optional<QByteArray> answer;
        std::atomic<bool> done{false};
        std::thread client([&] {
            TLocalClient sock;
            QByteArray reply;
            if (sock.Connect(path, 2000) && sock.Write(ABytes, 2000) && ReadFrame(sock, 64, 3000, reply))
                answer = reply;
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        client.join();
        return answer;
    };
    EXPECT_EQ(ask(EncodeFrame("ping")), std::optional<QByteArray>("re:ping"));
    EXPECT_EQ(ask(EncodeFrame("too long a request")), std::nullopt);
    EXPECT_EQ(ask(EncodeFrame("a") + "more"), std::nullopt);
    EXPECT_EQ(ask(EncodeFrame("again")), std::optional<QByteArray>("re:again"));

    listener.Close();
    EXPECT_FALSE(listener.IsListening());
    EXPECT_NE(lstat(QFile::encodeName(path).constData(), &st), 0);

    // A file that is no socket is never replaced.
    QFile plain(path);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(listener.Listen(path, error));
    EXPECT_TRUE(QFileInfo::exists(path));
    ASSERT_TRUE(QFile::remove(path));

    // A socket that took the place of ours meanwhile stays at the close.
    ASSERT_TRUE(listener.Listen(path, error)) << error.toStdString();
    TLocalListener other(8, 2000, [](TLocalConnection *, const QByteArray &) {});
    ASSERT_TRUE(other.Listen(path, error)) << error.toStdString();
    listener.Close();
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(ask(EncodeFrame("x")), std::nullopt); // the other answers nothing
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
