#include "platform/LocalFrames.h"
#include "platform/LocalSockets.h"
#include "platform/PrivateFolder.h"

#include "common/TestUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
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

namespace {

// A /tmp of this test's own (a tmpfs in a mount namespace of its own), so
// that folders made there in another user's name touch nobody else's. The
// test root, where it lies below /tmp, is seen through it as before.
bool PrivateTmp(QString &Why)
{
    if (!test::PrivateMountNamespace()) {
        Why = QStringLiteral("no mount namespace of our own");
        return false;
    }
    const QByteArray root = QFile::encodeName(test::TestRoot());
    const int keep = open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool ok = keep >= 0 && mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
    if (ok && root.startsWith("/tmp/"))
        ok = QDir().mkpath(test::TestRoot())
             && mount(("/proc/self/fd/" + QByteArray::number(keep)).constData(), root.constData(), nullptr, MS_BIND,
                      nullptr) == 0;
    if (!ok)
        Why = QString::fromLocal8Bit(strerror(errno));
    if (keep >= 0)
        close(keep);
    return ok;
}

// InstanceFolder as the unprivileged user without a runtime folder.
QString FolderWithoutRuntimeDir(const QString &State, QString &Error)
{
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_STATE_HOME", QFile::encodeName(State).constData(), 1);
    return InstanceFolder(Error);
}

} // namespace

// Another user made /tmp/velkor-<uid> first (its owner alone can remove
// it from a sticky /tmp), or put a link or a file there: the user gets a
// private folder of its own in its place, and every process of the user,
// those that start at once and those that start once the other user's
// folder is gone, finds the same one.
TEST(InstanceFolderTest, ANameAnotherUserTookInTmpStopsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a folder in another user's name needs root";
    QString why;
    if (!PrivateTmp(why))
        GTEST_SKIP() << "no /tmp of the test's own: " << why.toStdString();
    const QString fixed = QStringLiteral("/tmp/velkor-%1").arg(test::kNobodyUid);
    const QByteArray fixedName = QFile::encodeName(fixed);
    const QString notes = test::MakeTempDir(QStringLiteral("notes"));
    test::ChownTree(notes);
    const struct {
        const char *Name;
        std::function<void()> Plant;
    } cases[] = {
        {"a folder of another user's, closed", [&] { ASSERT_EQ(mkdir(fixedName.constData(), 0700), 0); }},
        {"a folder of another user's, open to all",
         [&] {
             ASSERT_EQ(mkdir(fixedName.constData(), 0777), 0);
             ASSERT_EQ(chmod(fixedName.constData(), 0777), 0);
         }},
        {"a link to a private folder of the user",
         [&] {
             const QByteArray own = "/tmp/own-private";
             ASSERT_EQ(mkdir(own.constData(), 0700), 0);
             ASSERT_EQ(chown(own.constData(), test::kNobodyUid, test::kNobodyGid), 0);
             ASSERT_EQ(symlink(own.constData(), fixedName.constData()), 0);
         }},
        {"a file", [&] { test::WriteBytes(fixed, ""); }},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString &name :
             QDir(QStringLiteral("/tmp")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (!name.startsWith(QStringLiteral("velkor-%1").arg(test::kNobodyUid)) && name != u"own-private")
                continue;
            if (!QFile::remove(QStringLiteral("/tmp/") + name))
                QDir(QStringLiteral("/tmp/") + name).removeRecursively();
        }
        const QString state = test::MakeTempDir(QStringLiteral("state"));
        test::ChownTree(state);
        ASSERT_NO_FATAL_FAILURE(c.Plant());
        const QString found = notes + QStringLiteral("/found-%1").arg(++round);
        test::RunUnprivileged([&] {
            // Four processes ask at once, each for the first time.
            constexpr int kAtOnce = 4;
            pid_t kids[kAtOnce];
            for (int i = 0; i < kAtOnce; ++i) {
                kids[i] = fork();
                if (kids[i] == 0) {
                    QString error;
                    const QByteArray folder = QFile::encodeName(FolderWithoutRuntimeDir(state, error)) + '\n';
                    const int fd = open(QFile::encodeName(found + QStringLiteral(".%1").arg(i)).constData(),
                                        O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    _exit(fd >= 0 && write(fd, folder.constData(), size_t(folder.size())) == folder.size() ? 0 : 1);
                }
            }
            for (const pid_t kid : kids) {
                int status = 0;
                ASSERT_EQ(waitpid(kid, &status, 0), kid);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            QString error;
            const QString folder = FolderWithoutRuntimeDir(state, error);
            ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
            EXPECT_TRUE(folder.startsWith(fixed + QLatin1Char('.'))) << folder.toStdString();
            for (int i = 0; i < kAtOnce; ++i)
                EXPECT_EQ(QString::fromUtf8(test::ReadBytes(found + QStringLiteral(".%1").arg(i))), folder + u'\n');
            struct stat st {};
            ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, getuid());
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            test::WriteBytes(found, QFile::encodeName(folder));
        });
        const QString folder = QString::fromUtf8(test::ReadBytes(found));
        ASSERT_FALSE(folder.isEmpty());
        // The other user's folder gone, a later process still meets those
        // that listen in the folder made in its place.
        if (!QFile::remove(fixed)) {
            ASSERT_TRUE(QDir(fixed).removeRecursively());
        }
        test::RunUnprivileged([&] {
            QString error;
            EXPECT_EQ(FolderWithoutRuntimeDir(state, error), folder) << error.toStdString();
        });
    }

    // No folder can be made in its place (the state folder is not the
    // user's): the error says how to mend it.
    ASSERT_EQ(mkdir(fixedName.constData(), 0700), 0);
    const QString rootsState = test::MakeTempDir(QStringLiteral("root's state"));
    test::RunUnprivileged([&] {
        QString error;
        EXPECT_EQ(FolderWithoutRuntimeDir(rootsState, error), QString());
        EXPECT_TRUE(error.contains(fixed)) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Set XDG_RUNTIME_DIR to a folder of your own"))) << error.toStdString();
    });
}
