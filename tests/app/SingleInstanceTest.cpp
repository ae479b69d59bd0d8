/*
 * Plays a running first instance and later starts against each other in one process, over the real
 * local socket. StartFirst gives a manager the first role, and its callbacks record what arrives
 * in HandOvers and Shows. WhileServing then runs the later side in a thread while the test thread
 * pumps the event loop that answers it; without that pumping a later start would find nobody
 * answering. Malformed frames, another user's connection and refused folders go the same way from
 * start to outcome. The StartUpDecisionTest cases need no socket and check the decisions alone:
 * flags, plan and dialog style.
 */
#include "app/SingleInstance.h"

#include "app/CommandLine.h"
#include "platform/LocalSockets.h"

#include "common/FakeStyles.h"
#include "common/TestUtils.h"
#include "core/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace vl {
namespace {

using test::MakeTempDir;
using test::TScopedEnv;
using test::WriteBytes;

// Runs Fn (a later process's side) in a thread while this thread serves the
// first instance's event loop.
template <class F>
auto WhileServing(F &&Fn) -> decltype(Fn())
{
    // Empty until Fn returns, so the result type needs no default constructor. It cannot hold
    // void, so Fn has to return something.
    std::optional<decltype(Fn())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = Fn();
        // Set after result, so the loop below ends only once the value is there.
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    // Serving stops after 20 seconds even if Fn still runs; the join then waits unserved. Fn
    // therefore needs time limits of its own.
    while (!done && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The join comes before result is read. The extra processEvents after it delivers what arrived
    // between the last pass and the end of Fn.
    worker.join();
    QCoreApplication::processEvents();
    return *result;
}

struct TReceived {
    int Mode = -1;
    QString FileName;
};

// The callbacks write into this fixture through a captured this. The managers are locals of the
// test bodies, so they are gone before the fixture is.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros need that; the manager comes in by reference so that
    // the test owns it and decides when it ends.
    void StartFirst(TInstanceManager &First)
    {
        uint8_t flags = 0;
        ASSERT_EQ(First.StartUp(flags, {}), TStartOutcome::soFirst) << First.Error().toStdString();
        ASSERT_TRUE(First.IsListening()) << First.Error().toStdString();
        First.SetHandOverCallback([this](int Mode, const QString &FileName) {
            HandOvers.push_back({Mode, FileName});
        });
        First.SetShowCallback([this] { ++Shows; });
    }

    std::vector<TReceived> HandOvers;
    int Shows = 0;
};

// Name may contain folders, which mkpath creates first. The content is the same bare section
// header for each file, so only the extension tells the start-up code what kind of task it has.
QString MakeTaskFile(const QString &Dir, const QString &Name)
{
    const QString path = Dir + QLatin1Char('/') + Name;
    QDir().mkpath(QFileInfo(path).path());
    WriteBytes(path, "[Task]\n");
    return path;
}

// One first instance serves the whole table, so each case also shows that the one before left it
// in working order.
TEST_F(SingleInstanceTest, LaterStartsHandOverOrShowOrRunThemselves)
{
    TInstanceManager first;
    StartFirst(first);
    const QString dir = MakeTempDir(QStringLiteral("tasks"));
    const QString cuj = MakeTaskFile(dir, QStringLiteral("clean.cuj"));
    const QString buj = MakeTaskFile(dir, QStringLiteral("daily.buj"));
    const QString bak = MakeTaskFile(dir, QStringLiteral("daily.bak"));
    // The upper-case extension has to be recognised like a lower-case one.
    const QString vfj = MakeTaskFile(dir, QStringLiteral("check.VFJ"));
    MakeTaskFile(dir, QStringLiteral("sub/restore.rsj"));
    // Each folder name has 120 characters, within the usual limit of 255 for one name, while the
    // part below dir already has 120 + 1 + 120 + 9 = 250. With dir and its slash the path passes
    // 255.
    const QString deep = MakeTaskFile(dir, QString(120, QLatin1Char('d')) + QLatin1Char('/') +
                                               QString(120, QLatin1Char('e')) + QStringLiteral("/long.cuj"));
    ASSERT_GT(deep.size(), 255);
    // The working directory belongs to the process, so the later start in the worker thread
    // resolves "sub/restore.rsj" against it too.
    ASSERT_TRUE(QDir::setCurrent(dir));

    constexpr auto none = std::optional<TStartChoice>();
    struct TCase {
        const char *Name;
        QStringList Args;
        uint8_t Flags;
        std::optional<TStartChoice> Answer; // unset: no dialog (headless)
        TStartOutcome Outcome;
        // Differs from Flags only for "start backup", where the dialog's choice is passed on to
        // the caller as an added flag.
        uint8_t FlagsAfter;
        int Mode;          // -1: nothing handed over
        QString Received;  // file name the first instance gets
        // For daily.bak the dialog is asked with the daily.buj beside it, yet the .bak name itself
        // is what gets handed over, with mode 1.
        QString Asked;     // file name the dialog is asked with; empty: not asked
        // A start that ends without auto brings up the first instance's window, 1, unless the
        // dialog was cancelled. Under auto, and for starts that go on independently, it stays 0.
        int ShowsAfter;
    } cases[] = {
        {"plain start", {}, 0, none, TStartOutcome::soEnd, 0, -1, {}, {}, 1},
        {"plain auto start", {QStringLiteral("/auto")}, kPreScanAuto, none, TStartOutcome::soEnd, kPreScanAuto, -1,
         {}, {}, 0},
        {"cleanup task, no dialog", {cuj}, 0, TStartChoice::scCancel, TStartOutcome::soEnd, 0, 0, cuj, {}, 1},
        {"verify task under auto", {QStringLiteral("/auto"), vfj}, kPreScanAuto, none, TStartOutcome::soEnd,
         kPreScanAuto, 0, vfj, {}, 0},
        {"relative name made absolute", {QStringLiteral("sub/restore.rsj")}, 0, none, TStartOutcome::soEnd, 0, 0,
         dir + QStringLiteral("/sub/restore.rsj"), {}, 1},
        {"path over 255 characters", {deep}, 0, none, TStartOutcome::soEnd, 0, 0, deep, {}, 1},
        {"control panel", {bak}, 0, TStartChoice::scControlPanel, TStartOutcome::soEnd, 0, 1, bak, buj, 1},
        {"edit", {buj}, 0, TStartChoice::scEdit, TStartOutcome::soEnd, 0, 0, buj, buj, 1},
        {"headless: opened, never run", {buj}, 0, none, TStartOutcome::soEnd, 0, 0, buj, {}, 1},
        {"cancel", {buj}, 0, TStartChoice::scCancel, TStartOutcome::soEnd, 0, -1, {}, buj, 0},
        {"start backup", {buj}, 0, TStartChoice::scStartBackup, TStartOutcome::soIndependent, kPreScanStartBackup,
         -1, {}, buj, 0},
        // Not handed over into silence: this start says it is not found,
        // as a start without a running instance does.
        {"missing task file", {dir + QStringLiteral("/gone.cuj")}, 0, none, TStartOutcome::soIndependent, 0, -1, {},
         {}, 0},
        {"missing task file, dialog not asked", {dir + QStringLiteral("/gone.buj")}, 0, TStartChoice::scEdit,
         TStartOutcome::soIndependent, 0, -1, {}, {}, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        HandOvers.clear();
        Shows = 0;
        // Written by the dialog during the worker's StartUp and read after the join in
        // WhileServing, so it needs no lock.
        QString asked;
        const auto [outcome, flags] = WhileServing([&] {
            TInstanceManager later;
            // Ten seconds leave a slow machine time to answer, yet end before WhileServing stops
            // serving at 20.
            later.HandOverReplyMs = 10000;
            uint8_t flags = c.Flags;
            // Stays empty when the case has no answer; an empty function is how StartUp learns
            // that no dialog can be shown.
            TStartDialogFunc dialog;
            if (c.Answer)
                dialog = [&](const QString &FileName) {
                    asked = FileName;
                    return *c.Answer;
                };
            const TStartOutcome outcome = later.StartUp(flags, c.Args, dialog);
            return std::pair(outcome, flags);
        });
        EXPECT_EQ(outcome, c.Outcome);
        EXPECT_EQ(flags, c.FlagsAfter);
        EXPECT_EQ(asked, c.Asked);
        if (c.Mode < 0) {
            EXPECT_TRUE(HandOvers.empty());
        } else {
            // Exactly one: a repeated hand-over fails here, and the index below needs the entry to
            // exist.
            ASSERT_EQ(HandOvers.size(), 1u);
            EXPECT_EQ(HandOvers[0].Mode, c.Mode);
            EXPECT_EQ(HandOvers[0].FileName, c.Received);
        }
        // Posted: give the show message time to arrive.
        QElapsedTimer clock;
        clock.start();
        // Ends as soon as the expected count is reached, so a case expecting 0 does not wait.
        while (Shows < c.ShowsAfter && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(Shows, c.ShowsAfter);
        EXPECT_TRUE(first.IsListening());
    }
}

TEST_F(SingleInstanceTest, StaleSocketIsReplacedAndUnsetCallbacksStillAnswer)
{
    QString error;
    // The dead socket has to lie where a manager with the default folder will listen, otherwise it
    // would not be in the way.
    const QString folder = InstanceFolder(error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    // A dead instance's socket file: bound, never listened on, closed.
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/socket"));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less keeps one byte for the terminating zero, which the zeroed addr supplies.
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // bind creates the file and close does not remove it. The name stays taken with nobody
    // listening, so another bind to it would fail until the file is removed.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);

    TInstanceManager first;
    uint8_t flags = 0;
    ASSERT_EQ(first.StartUp(flags, {}), TStartOutcome::soFirst);
    ASSERT_TRUE(first.IsListening()) << first.Error().toStdString();
    // A .cuj file is handed over without asking, so the later start needs no dialog.
    const QString task = MakeTaskFile(MakeTempDir(), QStringLiteral("a.cuj"));
    // No callbacks yet: the hand-over is answered (the later start ends) and dropped.
    const TStartOutcome outcome = WhileServing([&] {
        TInstanceManager later;
        uint8_t f = 0;
        return later.StartUp(f, {task});
    });
    // soEnd proves that an answer came; a later start that nobody answers goes on as
    // soIndependent.
    EXPECT_EQ(outcome, TStartOutcome::soEnd);
}

// Each case writes raw bytes past the encoder and expects the connection to be closed without an
// answer byte. A proper hand-over at the end shows that the server survived them.
TEST_F(SingleInstanceTest, MalformedFramesAreDroppedAndServingGoesOn)
{
    TInstanceManager first;
    // The frames that stop short, such as 12 payload bytes where 40 are announced, end only
    // through this limit, because the client keeps its side open. It has to stay well below the
    // client's 5000 ms poll.
    first.ReadTimeoutMs = 300;
    StartFirst(first);
    // A frame is a four-byte big-endian length and then the payload: kind, mode, UTF-8 path. The
    // length is passed separately so that it can contradict the payload; 40 becomes the bytes 0,
    // 0, 0, 40.
    const auto frame = [](uint32_t length, const QByteArray &payload) {
        QByteArray f(4, Qt::Uninitialized);
        qToBigEndian(length, f.data());
        return f + payload;
    };
    const QByteArray path("/tmp/x.cuj");
    struct TCase {
        const char *Name;
        // Sizes are given explicitly because the zero bytes would end a C string. The oversized
        // case is consistent in itself, 3 + (kMaxInstanceMessage - 2) = kMaxInstanceMessage + 1,
        // so only the size limit can reject it. In the UTF-8 case 0xC3 announces a second byte
        // that 0x28 cannot be.
        QByteArray Bytes;
    } cases[] = {
        {"complete hand-over over 64 KiB",
         frame(kMaxInstanceMessage + 1, QByteArray("\1\0/", 3) + QByteArray(kMaxInstanceMessage - 2, 'a'))},
        {"huge length", frame(0xFFFFFFFFu, QByteArray("\1\0", 2) + path)},
        {"zero length", frame(0, {})},
        {"truncated", frame(40, QByteArray("\1\0", 2) + path)},
        {"length prefix cut", QByteArray("\0\0", 2)},
        {"trailing bytes", frame(1, "\2") + "junk"},
        {"unknown kind", frame(3, QByteArray("\x09\0/", 3))},
        {"mode out of range", frame(2 + path.size(), QByteArray("\1\2", 2) + path)},
        {"empty path", frame(2, QByteArray("\1\0", 2))},
        {"invalid UTF-8", frame(5, QByteArray("\1\0/\xC3\x28", 5))},
        {"zero inside the path", frame(6, QByteArray("\1\0/a\0b", 6))},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const auto [answered, closed] = WhileServing([&] {
            TLocalClient sock;
            if (!sock.Connect(first.SocketPath(), 2000))
                return std::pair(false, false);
            // The result is not looked at, since the server may close before it has taken
            // everything.
            sock.Write(c.Bytes, 2000);
            // An answer byte, or the server's end of the connection.
            pollfd p{sock.Handle(), POLLIN, 0};
            // A hang-up also wakes poll, although only POLLIN is asked for. A timeout gives false
            // for both values, so the check for closed fails.
            if (poll(&p, 1, 5000) != 1)
                return std::pair(false, false);
            char byte = 0;
            // One byte read is an answer. Zero is an orderly close and -1 a reset, which can
            // happen when the server closes with bytes still unread; both count as closed.
            const ssize_t n = recv(sock.Handle(), &byte, 1, 0);
            return std::pair(n > 0, n <= 0);
        });
        EXPECT_FALSE(answered);
        EXPECT_TRUE(closed) << "the server left a bad connection open";
        EXPECT_TRUE(HandOvers.empty());
        EXPECT_EQ(Shows, 0);
    }
    EXPECT_TRUE(first.IsListening());

    const QString task = MakeTaskFile(MakeTempDir(), QStringLiteral("ok.cuj"));
    // The manager sends to its own socket from the worker while this thread serves it. The wrong
    // frames left HandOvers empty, so the one entry below is this message.
    EXPECT_TRUE(WhileServing([&] { return first.SendMessage(TInstanceMessage::imHandOver, 0, task, 5000); }));
    ASSERT_EQ(HandOvers.size(), 1u);
    EXPECT_EQ(HandOvers[0].FileName, task);
}

// Only root can drop to another user for the connection, so the test is skipped for anyone else.
TEST_F(SingleInstanceTest, OtherUsersAreNotServed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    TInstanceManager first;
    StartFirst(first);
    // Open the way to the socket, so only the peer check stands.
    const QByteArray folder = QFile::encodeName(first.Folder());
    const QByteArray runtime = QFile::encodeName(QFileInfo(first.Folder()).path());
    // Done after StartFirst, because a folder with group or world bits is refused at start-up.
    // Connecting needs search permission on the folders and write permission on the socket.
    ASSERT_EQ(chmod(runtime.constData(), 0711), 0);
    ASSERT_EQ(chmod(folder.constData(), 0711), 0);
    ASSERT_EQ(chmod(QFile::encodeName(first.SocketPath()).constData(), 0777), 0);
    const QByteArray path = QFile::encodeName(first.SocketPath());
    // A well-formed message, so a refusal cannot come from the frame checks.
    const QByteArray message =
        EncodeInstanceMessage(TInstanceMessage::imHandOver, 0, QStringLiteral("/tmp/evil.cuj"));
    WhileServing([&] {
        test::RunUnprivileged([&] {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            // The connection itself has to succeed; that proves the file permissions no longer
            // keep the other user out.
            ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << std::strerror(errno);
            // The server may have closed already: no SIGPIPE for the child.
            (void)!send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
            pollfd p{fd, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 30000), 1) << "the server neither answered nor closed";
            char answer = 0;
            // End of stream gives 0 and a reset -1; a single byte would be an answer.
            EXPECT_LE(read(fd, &answer, 1), 0) << "answered another user";
            close(fd);
        });
        return 0;
    });
    // Back to private, or the next start in this folder would refuse it.
    chmod(folder.constData(), 0700);
    chmod(runtime.constData(), 0700);
    EXPECT_TRUE(HandOvers.empty());
    EXPECT_TRUE(first.IsListening());
}

TEST_F(SingleInstanceTest, EndStartClosesTheHandOverSocket)
{
    TInstanceManager first;
    StartFirst(first);
    const auto [outcome, answered] = WhileServing([&] {
        TInstanceManager ending;
        uint8_t flags = kPreScanEnd;
        const TStartOutcome o = ending.StartUp(flags, {QStringLiteral("/end:shutdown"), QStringLiteral("x.buj")});
        // Asked while the first instance's event loop is still being pumped, so false means that
        // it stopped answering and not that nobody served it.
        return std::pair(o, ending.FirstAnswers());
    });
    EXPECT_EQ(outcome, TStartOutcome::soBatch);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(first.IsListening());
    EXPECT_FALSE(QFileInfo::exists(first.SocketPath()));
    // The next interactive start is a first instance again.
    TInstanceManager next;
    uint8_t flags = 0;
    // The variable first still exists here, so the role was given up through the end start and not
    // by its destructor.
    EXPECT_EQ(next.StartUp(flags, {}), TStartOutcome::soFirst);
    EXPECT_TRUE(next.IsListening());
}

// Each folder breaks one rule and has to be refused both by EnsurePrivateFolder and by a manager
// given that folder, which then runs independently instead of failing.
TEST(InstanceFolderTest, UnsafeFoldersAreRefused)
{
    const QString base = MakeTempDir(QStringLiteral("unsafe"));
    const QString privateDir = base + QStringLiteral("/private");
    ASSERT_EQ(mkdir(QFile::encodeName(privateDir).constData(), 0700), 0);
    struct TCase {
        const char *Name;
        std::function<QString()> Make;
    } cases[] = {
        {"group and world readable", [&] {
             const QString p = base + QStringLiteral("/open");
             mkdir(QFile::encodeName(p).constData(), 0755);
             // The umask can take bits away from mkdir's mode; chmod sets exactly those the case
             // is about.
             chmod(QFile::encodeName(p).constData(), 0755);
             return p;
         }},
        {"group searchable", [&] {
             const QString p = base + QStringLiteral("/group");
             mkdir(QFile::encodeName(p).constData(), 0700);
             // One search bit for the group is already too much.
             chmod(QFile::encodeName(p).constData(), 0710);
             return p;
         }},
        {"symlink to a private folder", [&] {
             // The target would be accepted by itself, so the refusal is due to the link alone.
             const QString p = base + QStringLiteral("/link");
             (void)!symlink(QFile::encodeName(privateDir).constData(), QFile::encodeName(p).constData());
             return p;
         }},
        {"a file", [&] {
             const QString p = base + QStringLiteral("/file");
             WriteBytes(p, "x");
             // With 0600 no group or world bit is set, so only the file type is wrong.
             chmod(QFile::encodeName(p).constData(), 0600);
             return p;
         }},
        {"another user's", [&] {
             const QString p = base + QStringLiteral("/theirs");
             // Giving a folder away takes root; other users fall back to one they do not own.
             mkdir(QFile::encodeName(p).constData(), 0700);
             if (geteuid() == 0)
                 (void)!chown(QFile::encodeName(p).constData(), test::kNobodyUid, test::kNobodyGid);
             else
                 return QStringLiteral("/"); // root's folder: not ours either
             return p;
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = c.Make();
        QString error;
        EXPECT_FALSE(EnsurePrivateFolder(folder, error));
        EXPECT_FALSE(error.isEmpty());
        TInstanceManager manager(folder);
        uint8_t flags = 0;
        EXPECT_EQ(manager.StartUp(flags, {}), TStartOutcome::soIndependent);
        EXPECT_FALSE(manager.IsListening());
        EXPECT_FALSE(manager.Error().isEmpty());
        // No lock file may be left behind. For the symlink this looks through the link, so it also
        // covers the private folder behind it.
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/instance.lock")));
    }
    QString error;
    // The counter-check: a folder that breaks none of the rules is accepted.
    EXPECT_TRUE(EnsurePrivateFolder(privateDir, error)) << error.toStdString();
}

TEST(StartUpDecisionTest, FlagsWithoutSingleInstanceHandling)
{
    // Batch, own settings, end and edit each skip the handling, while auto and elevate do not,
    // even together. Auto does not cancel edit either.
    const std::pair<uint8_t, bool> cases[] = {
        {0, false},
        {kPreScanAuto, false},
        {kPreScanElevate, false},
        {kPreScanAuto | kPreScanElevate, false},
        {kPreScanBatch, true},
        {kPreScanOwnIni, true},
        {kPreScanEnd, true},
        {kPreScanEdit, true},
        {kPreScanAuto | kPreScanEdit, true},
    };
    for (const auto &[flags, skips] : cases)
        EXPECT_EQ(SkipsSingleInstance(flags), skips) << int(flags);
    // Through the pre-scan: "/p" (own settings) counts as a batch start, a
    // lone "-" names no switch.
    QString joined;
    EXPECT_TRUE(SkipsSingleInstance(PreScanCommandLine({QStringLiteral("/p")}, joined)));
    EXPECT_FALSE(SkipsSingleInstance(PreScanCommandLine({QStringLiteral("-")}, joined)));
    EXPECT_FALSE(SkipsSingleInstance(PreScanCommandLine({QStringLiteral("/au"), QStringLiteral("a.buj")}, joined)));
}

// Feeds PlanLaterInstance made-up facts, so a missing lock or a silent first instance needs no
// second process.
TEST(StartUpDecisionTest, LaterInstanceWithoutLockOrAnswer)
{
    int asked = 0;
    const TStartDialogFunc dialog = [&](const QString &) {
        ++asked;
        return TStartChoice(0); // closed without a choice
    };
    struct TCase {
        const char *Name;
        // Flags and task file come first. Of the three values after them, the second is false
        // where the lock was not obtained and the third where nobody answers.
        TLaterInstanceFacts Facts;
        TStartOutcome Outcome;
        bool HandOver, Show;
        // A .buj file normally leads to the question, but with nobody to answer it is not asked:
        // 0.
        int Asked;
    } cases[] = {
        {"lock not obtained: show only", {0, QStringLiteral("/t/a.cuj"), true, false, true}, TStartOutcome::soEnd,
         false, true, 0},
        {"lock not obtained under auto", {kPreScanAuto, QStringLiteral("/t/a.cuj"), true, false, true},
         TStartOutcome::soEnd, false, false, 0},
        {"nobody answers: run independently", {0, QStringLiteral("/t/a.buj"), true, true, false},
         TStartOutcome::soIndependent, false, false, 0},
        {"dialog closed otherwise: as cancel", {0, QStringLiteral("/t/a.buj"), true, true, true},
         TStartOutcome::soEnd, false, false, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        asked = 0;
        const TLaterInstancePlan plan = PlanLaterInstance(c.Facts, dialog);
        EXPECT_EQ(plan.Outcome, c.Outcome);
        EXPECT_EQ(plan.HandOver, c.HandOver);
        EXPECT_EQ(plan.Show, c.Show);
        EXPECT_EQ(plan.Flags, c.Facts.Flags);
        EXPECT_EQ(asked, c.Asked);
    }
}

// The start dialog of a later start shows in the program's style: "/dark",
// or the setting of the configuration file letting the desktop choose,
// applied before the dialog, as the main window would apply them.
TEST(StartUpDecisionTest, TheStartDialogShowsInTheProgramsStyle)
{
    const QString config = MakeTempDir(QStringLiteral("cfg")) + QStringLiteral("/Velkor.cfg");
    // The configuration file name is global, so it is put back at the end for the tests that
    // follow.
    const QString savedConfig = ConfigFileName();
    SetConfigFileName(config);
    struct TCase {
        const char *Name;
        QStringList Args;
        const char *Setting; // the configuration file's text
        TColorScheme Desktop;
        bool Dark;
    } cases[] = {
        {"dark switch", {QStringLiteral("/dark"), QStringLiteral("a.buj")}, "", TColorScheme::csPreferLight, true},
        {"desktop dark, setting default", {QStringLiteral("a.buj")}, "", TColorScheme::csPreferDark, true},
        {"desktop dark, setting off", {QStringLiteral("a.buj")}, "[Config]\nDarkMode=0\n", TColorScheme::csPreferDark,
         false},
        {"desktop light", {QStringLiteral("a.buj")}, "", TColorScheme::csPreferLight, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(config, c.Setting);
        // Made anew for each case, so a style activated by the previous one cannot pass for this
        // one's.
        test::TScopedStyles styles(c.Desktop);
        QString seen;
        const TStartDialogFunc dialog = InProgramStyle(
            [&](const QString &) {
                // Read inside the dialog, which shows that the style is active before the dialog
                // runs and not just afterwards.
                seen = styles.Manager.Active;
                return TStartChoice::scCancel;
            },
            c.Args);
        EXPECT_EQ(dialog(QStringLiteral("a.buj")), TStartChoice::scCancel);
        EXPECT_EQ(seen, c.Dark ? QString(kDarkStyleName) : QString(kSystemStyleName));
    }
    // Wrapping an empty function has to give an empty one, because StartUp takes emptiness as the
    // sign that there is no dialog.
    EXPECT_FALSE(InProgramStyle({}, {}));
    SetConfigFileName(savedConfig);
}

} // namespace
} // namespace vl
