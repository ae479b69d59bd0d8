/*
 * Runs real shell commands and small scripts through the process functions and compares result
 * codes, captured lines and shown messages with what was expected. Calls that wait return 0, a
 * plain system error or time-out code, or a program's exit code marked by an extra bit; starts
 * that hand out a handle raise EProcessError instead. Such a handle goes to WaitForProcess, which
 * empties it once the program has ended. Where su, pkexec or xdg-open would be needed, a script of
 * that name is put first on PATH. Several tests change state of the whole process, such as PATH,
 * descriptors 1 and 2 or the message service, and have to put it back.
 */
#include "engine/WinExecute.h"

#include "common/TestUtils.h"
#include "core/MessageService.h"
#include "platform/SysErrors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace vl {
namespace {

using namespace test;

// The extra bit keeps exit codes apart from system errors: a program ending with 2 gives
// kExitCodeBit | 2, while plain 2 is ERROR_FILE_NOT_FOUND. Success is plain 0 and does not go
// through here.
constexpr uint32_t Failed(uint32_t code)
{
    return kExitCodeBit | code;
}

QStringList Lines(std::initializer_list<const char *> lines)
{
    QStringList list;
    for (const char *l : lines)
        list << QString::fromUtf8(l);
    return list;
}

// The mode is set after writing, so the umask has no say in it. Passing 0644 gives a script that
// exists but cannot be executed.
QString WriteScript(const QString &dir, const QString &name, const QByteArray &body, int mode = 0755)
{
    const QString path = dir + QLatin1Char('/') + name;
    WriteBytes(path, body);
    ::chmod(path.toUtf8().constData(), mode);
    return path;
}

// Waits up to 5 s for a file a background program writes.
QByteArray AwaitFile(const QString &path)
{
    // A hundred rounds of 50 ms make up the 5 s.
    for (int i = 0; i < 100 && !QFile::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The name can appear before its content is complete, so the writer gets another 50 ms. An
    // empty result means that the file did not come or has nothing in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return QFile::exists(path) ? ReadBytes(path) : QByteArray();
}

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists, so
// true means that the process has ended and has also been reaped. Gives up after 100 rounds of 20
// ms, about 2 s.
bool ProcessGone(pid_t pid)
{
    for (int i = 0; i < 100; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Installs itself as the message service for as long as it lives and leaves none behind, so it
// must be created before the call under test and two of them must not overlap. Messages are kept
// as "title: text".
class TRecordingMessages : public THeadlessMessageService {
public:
    TRecordingMessages() { SetMessageService(this); }
    ~TRecordingMessages() override { SetMessageService(nullptr); }
    // Answers at once with mrOk, so a dialog that comes up in a test cannot wait for a user.
    TModalResult PositionedMessageDlg(const QString &ATitle, const QString &AMsg, TMsgDlgType, TMsgDlgButtons,
                                      TMsgDlgBtn, QPoint, int32_t, TDefaultMonitor) override
    {
        Dialogs << ATitle + QStringLiteral(": ") + AMsg;
        return mrOk;
    }
    void ShowTextWindow(const QString &ATitle, const QString &AText, int32_t) override
    {
        Texts << ATitle + QStringLiteral(": ") + AText;
    }
    QStringList Dialogs;
    QStringList Texts;
};

// ---------------------------------------------------------------------------
// Console programs

TEST(WinExecuteTest, ExitStatusAndOutput)
{
    // The first case mixes both line ends: \n and \r\n each end a line, the \r is dropped, and the
    // last line end adds no empty line. In the signal cases the shell kills itself through $$;
    // signal 9 gives 128 + 9 = 137 below the extra bit.
    struct Case {
        const char *cmd;
        uint32_t result;
        QStringList lines;
    } cases[] = {
        {"printf 'one\\ntwo\\r\\nthree\\n'", 0, Lines({"one", "two", "three"})},
        {"echo out; exit 2", Failed(2), Lines({"out"})},
        {"/bin/true", 0, {}},
        {"/bin/false", Failed(1), {}},
        {"exit 255", Failed(255), {}},
        // A death by a signal is a failure (128 + signal, as shells say).
        {"echo before; kill -9 $$", Failed(128 + SIGKILL), Lines({"before"})},
        {"exec /bin/sh -c 'kill -SEGV $$'", Failed(128 + SIGSEGV), {}},
    };
    for (const Case &c : cases) {
        // The list starts with an entry of its own to show that the call replaces the content and
        // does not append to it, even when the program prints nothing.
        QStringList out{QStringLiteral("stale")};
        EXPECT_EQ(ExecuteConsoleProcess(QString::fromUtf8(c.cmd), QString(), epCaptureOutput, 10000, false, &out),
                  c.result)
            << c.cmd;
        EXPECT_EQ(out, c.lines) << c.cmd;
    }
}

TEST(WinExecuteTest, StandardErrorOnlyWhenAsked)
{
    QStringList out;
    const QString cmd = QStringLiteral("echo o; echo e >&2");
    EXPECT_EQ(ExecuteConsoleProcess(cmd, QString(), epCaptureOutput, 10000, false, &out), 0u);
    EXPECT_EQ(out, Lines({"o"}));
    // The same list is used again: "o" from the first call must be gone, and the new lines come in
    // the order in which they were written.
    EXPECT_EQ(ExecuteConsoleProcess(cmd, QString(), epCaptureOutput | epCaptureErrors, 10000, false, &out), 0u);
    EXPECT_EQ(out, Lines({"o", "e"}));
}

TEST(WinExecuteTest, OutputDecoding)
{
    // The escapes are octal and are turned into bytes by the shell's printf. \202 is 0x82, which
    // is no valid UTF-8 by itself and is read as code page 850; \303\251 is C3 A9, a valid UTF-8
    // pair. Both have to give the same word.
    struct Case {
        const char *printf;
        QString line;
    } cases[] = {
        {"caf\\202", QStringLiteral("caf\u00e9")},     // code page 850
        {"caf\\303\\251", QStringLiteral("caf\u00e9")}, // UTF-8
        {"a\\000b", QStringLiteral("ab")},              // zero bytes dropped, nothing after them lost
    };
    for (const Case &c : cases) {
        QStringList out;
        EXPECT_EQ(ExecuteConsoleProcess(QStringLiteral("printf '%1\\n'").arg(QLatin1String(c.printf)), QString(),
                                        epCaptureOutput, 10000, false, &out),
                  0u);
        EXPECT_EQ(out, QStringList{c.line}) << c.printf;
    }
}

TEST(WinExecuteTest, MebibyteOfOutputDoesNotBlock)
{
    // 65536 lines of 16 bytes: sixteen times a pipe's buffer.
    QStringList out;
    QElapsedTimer timer;
    timer.start();
    // The program can only finish if its output is read while it runs: a wait that read the pipe
    // afterwards would leave it blocked at a full pipe until the 20 s are over.
    EXPECT_EQ(ExecuteConsoleProcess(QStringLiteral("yes 0123456789abcde | head -n 65536"), QString(), epCaptureOutput,
                                    20000, false, &out),
              0u);
    EXPECT_LT(timer.elapsed(), 10000);
    // Stops here on a wrong count, before first() and last() are asked of a list that may be
    // empty.
    ASSERT_EQ(out.size(), 65536);
    EXPECT_EQ(out.first(), QStringLiteral("0123456789abcde"));
    EXPECT_EQ(out.last(), QStringLiteral("0123456789abcde"));
}

TEST(WinExecuteTest, BackgroundChildHoldingThePipeDoesNotBlock)
{
    QStringList out;
    QElapsedTimer timer;
    timer.start();
    // The sleep in the background inherits the pipe, so its end of file comes only after 5 s. With
    // a time-out of 0, which sets no limit, returning within 3 s means that the end of the shell
    // decides and not the end of the output.
    EXPECT_EQ(ExecuteConsoleProcess(QStringLiteral("sleep 5 & echo done"), QString(), epCaptureOutput, 0, false, &out),
              0u);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(out, Lines({"done"}));
}

// A program that never stops writing neither defeats the time-out nor
// holds the caller after its shell has ended.
TEST(WinExecuteTest, EndlessOutputEndsTheWait)
{
    // In the first case exec puts yes in the shell's place, so the program itself has no end and
    // the 500 ms must stop the wait. In the second the shell ends after 0.3 s with 0 while yes
    // goes on writing in the background.
    struct Case {
        const char *cmd;
        int32_t timeout;
        uint32_t result;
    } cases[] = {
        {"exec yes", 500, WAIT_TIMEOUT},
        {"yes 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef & sleep 0.3", 10000, 0},
    };
    for (const Case &c : cases) {
        QStringList out;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(ExecuteConsoleProcess(QString::fromUtf8(c.cmd), QString(), epCaptureOutput, c.timeout, false, &out),
                  c.result)
            << c.cmd;
        // A wait held by the output would never end (the first case) or end
        // only at the time-out (the second, whose result tells); the bound
        // leaves room for turning up to 16 MiB of output into lines on a slow
        // or sanitized build.
        EXPECT_LT(timer.elapsed(), 60000) << c.cmd;
    }
}

TEST(WinExecuteTest, TimeOut)
{
    // A negative limit counts like its positive value here: -300 also ends after 300 ms. With
    // exitCodeOnTimeout the result is STILL_ACTIVE marked as an exit code, and the output read so
    // far comes with it.
    struct Case {
        int32_t timeout;
        bool exitCodeOnTimeout;
        uint32_t result;
    } cases[] = {
        {300, false, WAIT_TIMEOUT},
        {-300, false, WAIT_TIMEOUT},
        {300, true, Failed(STILL_ACTIVE)},
    };
    for (const Case &c : cases) {
        QStringList out{QStringLiteral("stale")};
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(ExecuteConsoleProcess(QStringLiteral("echo early; sleep 5"), QString(), epCaptureOutput, c.timeout,
                                        c.exitCodeOnTimeout, &out),
                  c.result)
            << c.timeout;
        // The lower bound leaves 10 ms for differences between clocks. The upper one lies well
        // below the command's 5 s, so waiting for its end would be noticed.
        EXPECT_GE(timer.elapsed(), 290);
        EXPECT_LT(timer.elapsed(), 3000);
        // Output only comes with an exit code.
        EXPECT_EQ(out, c.exitCodeOnTimeout ? Lines({"early"}) : QStringList()) << c.timeout;
    }
}

TEST(WinExecuteTest, OwnSessionProgramIsKilledAfterTheWait)
{
    const QString dir = MakeTempDir();
    QStringList out;
    // The shell writes its own number and then becomes sleep through exec, which keeps the number,
    // so the file names the very process that must be gone after the time-out.
    EXPECT_EQ(ExecuteConsoleProcess(QStringLiteral("echo $$ > pid; exec sleep 30"), dir,
                                    epCaptureOutput | epOwnSession, 300, false, &out),
              WAIT_TIMEOUT);
    const pid_t pid = ReadBytes(dir + QStringLiteral("/pid")).trimmed().toInt();
    // A missing or empty file would give 0, and kill with 0 addresses the caller's own process
    // group, so ProcessGone must not be asked about it.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcessGone(pid));
}

TEST(WinExecuteTest, CancelEndsAnUnlimitedWait)
{
    // A single-shot timer fires from the event loop of the thread that set it, so the cancel can
    // only arrive if the wait below keeps handling events. It has to be set before the wait, which
    // does not return until then.
    QTimer::singleShot(200, [] { CancelProcessWait(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ExecuteConsoleProcess(QStringLiteral("sleep 5"), QString(), 0, 0, false, nullptr), WAIT_TIMEOUT);
    EXPECT_GE(timer.elapsed(), 190);
    EXPECT_LT(timer.elapsed(), 4000); // well before the command's own end
    // The flag is cleared again: the next wait runs to the end.
    EXPECT_EQ(ExecuteConsoleProcess(QStringLiteral("sleep 0.1"), QString(), 0, 0, false, nullptr), 0u);
}

TEST(WinExecuteTest, ProgramsThatCannotStart)
{
    const QString dir = MakeTempDir();
    // Written without execute permission, so that ./plain is found but cannot be run.
    WriteScript(dir, QStringLiteral("plain"), "#!/bin/sh\n", 0644);
    // The results are plain system codes without the extra bit, so a start that failed differs
    // from a program that ran and failed. A bare name not found gives ERROR_FILE_NOT_FOUND, a path
    // through a missing folder ERROR_PATH_NOT_FOUND and a missing work folder ERROR_DIRECTORY.
    // Assignments in front of the name are skipped and its quotes are read.
    struct Case {
        const char *cmd;
        QString workDir;
        uint32_t result;
    } cases[] = {
        {"no-such-program-h6 arg", QString(), ERROR_FILE_NOT_FOUND},
        {"FOO=1 'no such program' arg", QString(), ERROR_FILE_NOT_FOUND},
        {"/no/such/folder/prog", QString(), ERROR_PATH_NOT_FOUND},
        {"./plain", dir, ERROR_ACCESS_DENIED},
        {"true", QStringLiteral("/no/such/folder"), ERROR_DIRECTORY},
    };
    for (const Case &c : cases) {
        QStringList out{QStringLiteral("stale")};
        EXPECT_EQ(ExecuteConsoleProcess(QString::fromUtf8(c.cmd), c.workDir, epCaptureOutput, 10000, false, &out),
                  c.result)
            << c.cmd;
        // The entry put in beforehand must go even though no program ran, so a caller does not
        // take old lines for output.
        EXPECT_TRUE(out.isEmpty()) << c.cmd;
    }
    EXPECT_EQ(ExecuteProcess(QStringLiteral("no-such-program-h6"), QString(), QString(), 0, 10000, false, nullptr, 850),
              ERROR_FILE_NOT_FOUND);
}

TEST(WinExecuteTest, CommandProgramCheck)
{
    // A name is reported only when it can be read from the text with certainty. Leading
    // assignments are skipped, quoted pieces are joined ("no-such" and -program-h6 make one word)
    // and > ends the word. Builtins, expansions, subshells and comments give 0 and are left to the
    // shell. The exit 1 of the sh case has no influence on the result.
    struct Case {
        const char *cmd;
        uint32_t result;
    } cases[] = {
        {"cd / && no-such-program-h6", 0}, // builtins are the shell's
        {"$PROGRAM", 0},                   // expansions too
        {"(no-such-program-h6)", 0},
        {"# comment", 0},
        {"  sh -c 'exit 1'", 0},
        {"A=1 B=2 no-such-program-h6", ERROR_FILE_NOT_FOUND},
        {"\"no-such\"-program-h6", ERROR_FILE_NOT_FOUND},
        {"no-such-program-h6>out", ERROR_FILE_NOT_FOUND},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckCommandProgram(QString::fromUtf8(c.cmd), QString()), c.result) << c.cmd;
}

TEST(WinExecuteTest, ProgramNameRunsWithArgumentsAndShowsItsOutput)
{
    // Has to exist before the call, since the output is shown through the service installed at
    // that moment.
    TRecordingMessages messages;
    // The arguments are one string in shell notation: the quotes keep both blanks of "a  b" and
    // are removed themselves. No list is passed, and the output is shown all the same.
    EXPECT_EQ(ExecuteProcess(QStringLiteral("/bin/echo"), QStringLiteral("'a  b' c"), QString(),
                             epCaptureOutput | epShowOutput, 10000, false, nullptr, 850),
              0u);
    // The program name is the title, and the text keeps its line end.
    EXPECT_EQ(messages.Texts, Lines({"/bin/echo: a  b c\n"}));
    // Nothing shown for an empty output.
    messages.Texts.clear();
    EXPECT_EQ(ExecuteProcess(QStringLiteral("/bin/true"), QString(), QString(), epCaptureOutput | epShowOutput, 10000,
                             false, nullptr, 850),
              0u);
    EXPECT_TRUE(messages.Texts.isEmpty());
}

TEST(WinExecuteTest, PipeFailureIsReportedThroughTheMessageService)
{
    // Text still in the stdio buffers would be copied by the fork and could be written by both
    // processes.
    fflush(nullptr);
    // The descriptor limit and the used-up descriptors would spoil every later test, so they are
    // confined to a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TRecordingMessages messages;
        // The undefined-behaviour checker tests an object's type through a pipe of its own the first time it
        // sees it; with no descriptor left it would take the message service for a broken object.
        ShowErrorDialog(QString(), QString(), TDefaultMonitor::dmDesktop);
        // Takes out the dialog of the warm-up call, since the comparison below expects exactly one
        // message.
        messages.Dialogs.clear();
        // A low limit is reached after a few opens; with the usual one the loop below would run
        // far longer.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // Takes every descriptor still free and keeps it, so the next attempt to create a pipe
        // must fail.
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        const uint32_t result =
            ExecuteConsoleProcess(QStringLiteral("true"), QString(), epCaptureOutput | epPipeErrorDialog, 1000, false,
                                  nullptr);
        // A failure recorded by the test framework in the child would not reach the parent, so the
        // verdict travels as the exit status. Leaving through _exit skips the exit handlers and
        // buffers inherited from the parent.
        const bool ok = result == kErrorPipeCreate
                        && messages.Dialogs == Lines({"Error executing process: Stdout pipe creation failed"});
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status only has a meaning if the child ended by itself; a child killed by a signal
    // stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------
// Started programs

TEST(WinExecuteTest, StartAndWait)
{
    const QString dir = MakeTempDir();
    TProcessHandle handle = StartProcess(QStringLiteral("pwd > where; exit 3"), dir);
    ASSERT_TRUE(handle);
    // Once the program has ended, its handle is used up: the wait empties the caller's variable,
    // so it cannot be waited for twice.
    EXPECT_EQ(WaitForProcess(handle, 0, false), Failed(3));
    EXPECT_FALSE(handle);
    // The folder in the file shows that the command ran in the given work folder.
    EXPECT_EQ(ReadBytes(dir + QStringLiteral("/where")), dir.toUtf8() + '\n');

    handle = StartProcess(QStringLiteral("sleep 5"), QString());
    // Noted now, because the handle is emptied below while the process is still running.
    const pid_t pid = handle->Pid();
    // Both waits run out, but they differ in what becomes of the handle: a plain time-out leaves
    // it with the caller, while asking for an exit code on time-out releases it.
    EXPECT_EQ(WaitForProcess(handle, 100, false), WAIT_TIMEOUT);
    ASSERT_TRUE(handle); // still ours to wait for
    EXPECT_EQ(WaitForProcess(handle, 100, true), Failed(STILL_ACTIVE));
    EXPECT_FALSE(handle);
    // Released while running, it is reaped when it ends: no zombie stays.
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(ProcessGone(pid));

    handle = StartProcess(QStringLiteral("kill -TERM $$"), QString());
    EXPECT_EQ(WaitForProcess(handle, 5000, false), Failed(128 + SIGTERM));

    // A negative time-out (-1: INFINITE) sets no limit.
    handle = StartProcess(QStringLiteral("sleep 0.3"), QString());
    EXPECT_EQ(WaitForProcess(handle, -1, false), 0u);
}

// Programs left running hold none of our descriptors: neither our output
// (a caller reading it would wait for them) nor a file opened without
// close-on-exec.
TEST(WinExecuteTest, ProgramsLeftRunningHoldNoneOfOurDescriptors)
{
    // Two pipes for two ways of inheriting: the first reaches programs only through descriptors 1
    // and 2, as dup2 does not pass on close-on-exec. The second is an ordinary pipe without that
    // flag, like a file opened carelessly elsewhere.
    int output[2], extra[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe(extra), 0);
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    // Three programs are still sleeping when the pipes are checked: one started without waiting
    // and two whose waits end after 100 ms, one of them with captured output.
    TProcessHandle started = StartProcess(QStringLiteral("sleep 5"), QString());
    const uint32_t plain = ExecuteConsoleProcess(QStringLiteral("sleep 5"), QString(), 0, 100, false, nullptr);
    const uint32_t captured =
        ExecuteConsoleProcess(QStringLiteral("sleep 5"), QString(), epCaptureOutput, 100, false, nullptr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    // The real output is back by now, so test messages appear again. After these closes this
    // process has no write end left, and only a program still running could hold one.
    for (int fd : {savedOut, savedErr, output[1], extra[1]})
        ::close(fd);
    EXPECT_EQ(plain, WAIT_TIMEOUT);
    EXPECT_EQ(captured, WAIT_TIMEOUT);
    for (int fd : {output[0], extra[0]}) {
        // End of file counts as ready for poll, so a pipe nobody holds answers at once. If a
        // program still has the write end, poll gives 0 after a second, and read is skipped
        // because it would block.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 1000);
        EXPECT_EQ(ready, 1) << "a program still holds pipe " << fd;
        char c;
        if (ready == 1) {
            // Zero bytes read is the end of file; anything else would mean that a program had
            // written into the pipe.
            EXPECT_EQ(::read(fd, &c, 1), 0);
        }
        ::close(fd);
    }
    ::kill(started->Pid(), SIGKILL);
}

TEST(WinExecuteTest, StartFailureRaises)
{
    // Failing to start is an exception here, where ExecuteConsoleProcess returns the same error as
    // its result. The message must be the system text for the code and nothing more.
    try {
        StartProcess(QStringLiteral("no-such-program-h6"), QString());
        FAIL() << "no exception";
    } catch (const EProcessError &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(SysErrorText(ERROR_FILE_NOT_FOUND)));
    }
}

TEST(WinExecuteTest, ShellExecuteAndWait)
{
    const QString dir = MakeTempDir();
    const QString tool = MakeTempDir(QStringLiteral("tools"));
    // The name contains a blank and the program ends with its first argument, so one script serves
    // for any exit code.
    const QString program = WriteScript(dir, QStringLiteral("my prog"), "#!/bin/sh\npwd > where\nexit \"$1\"\n");
    // Stands in for the desktop's opener and writes down what it was asked to open, without
    // launching anything.
    WriteScript(tool, QStringLiteral("xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/opened\"\n");
    WriteBytes(dir + QStringLiteral("/doc.txt"), "text");
    TScopedEnv env{{"PATH", (tool + QStringLiteral(":/usr/bin:/bin")).toUtf8()}};

    EXPECT_EQ(ShellExecuteAndWait(program, QStringLiteral("3"), dir, false, 5000, false), Failed(3));
    EXPECT_EQ(ReadBytes(dir + QStringLiteral("/where")), dir.toUtf8() + '\n');
    // The name has no path and its folder is not on PATH, so it has to be found in the work
    // folder. The limit of 0 waits without end.
    EXPECT_EQ(ShellExecuteAndWait(QStringLiteral("my prog"), QStringLiteral("0"), dir, false, 0, false), 0u);

    // A file that is no program goes to xdg-open, and the name arrives just as it was given,
    // without the folder in front.
    EXPECT_EQ(ShellExecuteAndWait(QStringLiteral("doc.txt"), QString(), dir, false, 5000, false), 0u);
    EXPECT_EQ(ReadBytes(TestRoot() + QStringLiteral("/home/opened")), "doc.txt");

    EXPECT_EQ(ShellExecuteAndWait(QStringLiteral("missing.txt"), QString(), dir, false, 5000, false),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ShellExecuteAndWait(QStringLiteral("/no/such/folder/x"), QString(), QString(), false, 5000, false),
              ERROR_PATH_NOT_FOUND);
    // A plain command name is found through PATH, and -200 limits the wait to 200 ms, as in
    // ExecuteConsoleProcess.
    EXPECT_EQ(ShellExecuteAndWait(QStringLiteral("sleep"), QStringLiteral("5"), QString(), false, -200, false),
              WAIT_TIMEOUT);
    if (::geteuid() == 0) { // already elevated: no pkexec needed
        EXPECT_EQ(ShellExecuteAndWait(program, QStringLiteral("6"), dir, false, 5000, true), Failed(6));
    }
}

TEST(WinExecuteTest, ShellQuoteSurvivesTheShell)
{
    // The words cover a single quote, expansions, a backslash, nothing at all and something that
    // looks like an option. The bar in the format marks the end of the word, so the empty word
    // still gives a line: "|".
    for (const char *word : {"plain", "it's", "$HOME `id` \\ \"q\"", "'", "", "-n"}) {
        QStringList out;
        EXPECT_EQ(ExecuteConsoleProcess(QStringLiteral("printf '%s|' ") + QString::fromUtf8(ShellQuote(word)),
                                        QString(), epCaptureOutput, 5000, false, &out),
                  0u);
        EXPECT_EQ(out, QStringList{QString::fromUtf8(word) + QLatin1Char('|')}) << word;
    }
}

TEST(WinExecuteTest, CodePageToUnicode)
{
    // The same byte depends on its code page: 0x80 is the euro sign in 1252 and the control
    // character U+0080 in 28591. Code page 0 is expected to read it like 1252, and 65001 is UTF-8,
    // where two bytes make one character.
    struct Case {
        QByteArray bytes;
        uint32_t codePage;
        QString text;
    } cases[] = {
        {"", 850, QString()},
        {"A\x82\xD5", 850, QStringLiteral("A\u00e9\u0131")},
        {"\x9E\xE0", 437, QStringLiteral("\u20a7\u03b1")},
        {"\x80", 1252, QStringLiteral("\u20ac")},
        {"\x80", 0, QStringLiteral("\u20ac")},
        {"\x80\xFF", 28591, QStringLiteral("\u0080\u00ff")},
        {"\xC3\xA9", 65001, QStringLiteral("\u00e9")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodePageToUnicode(c.bytes, c.codePage), c.text) << c.codePage;
}

// ---------------------------------------------------------------------------
// Another user, elevation

TEST(WinExecuteTest, OtherUserCommandShape)
{
    // The last argument says whether the caller is root: runuser changes the user without a
    // password, while su has to ask for one.
    const QList<QByteArray> root = OtherUserCommand(QStringLiteral("anna"), QStringLiteral("x"), QString(), true);
    const QList<QByteArray> user = OtherUserCommand(QStringLiteral("anna"), QStringLiteral("x"), QString(), false);
    EXPECT_EQ(root.first(), "runuser");
    EXPECT_EQ(user.first(), "su");
    // The user name after "--": a name starting with "-" is no option.
    EXPECT_EQ(user.mid(user.size() - 2), (QList<QByteArray>{"--", "anna"}));
    EXPECT_TRUE(user.contains("--login"));
    // The shell is named outright, so the command does not depend on the login shell of the
    // account, which for a service account may refuse to run anything.
    EXPECT_TRUE(user.contains("--shell=/bin/sh"));
    // Variables that pass the login environment's reset: named before "--".
    const QList<QByteArray> keep =
        OtherUserCommand(QStringLiteral("anna"), QStringLiteral("x"), QString(), true, {"DISPLAY", "VL_X"});
    // The names are joined by a comma into one option, and it must stand before "--", since
    // whatever follows that is no longer read as an option.
    EXPECT_EQ(keep.mid(keep.size() - 3), (QList<QByteArray>{"--whitelist-environment=DISPLAY,VL_X", "--", "anna"}));
}

// Variables given to the start reach the command as they are, in place of
// the caller's own, past the login environment's reset and without a shell
// reading them; the caller's other variables stay behind.
TEST(WinExecuteTest, OtherUserGetsTheGivenVariables)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const QString dir = MakeTempDir(QStringLiteral("vars"));
    ::chmod(dir.toUtf8().constData(), 0777);
    // One variable is set by both the caller and the start, the other by the caller alone; the
    // first must arrive with the start's value and the second not at all.
    TScopedEnv env{{"VL_GIVEN", "the caller's"}, {"VL_OTHER", "the caller's"}};
    // Quotes, both forms of command substitution and separators: any shell that read this value on
    // the way would change it or run a part of it.
    const QByteArray value = "a'b $(id) `id` \"q\" ;|&";
    TProcessHandle handle =
        StartProcessAsUser(QStringLiteral("nobody"), QString(), QString(),
                           QStringLiteral("printf '%s|%s' \"$VL_GIVEN\" \"${VL_OTHER-unset}\" > out"), dir,
                           {{"VL_GIVEN", value}});
    ASSERT_TRUE(handle);
    EXPECT_EQ(WaitForProcess(handle, 10000, false), 0u);
    EXPECT_EQ(ReadBytes(dir + QStringLiteral("/out")), value + "|unset");
}

TEST(WinExecuteTest, OtherUserAsRootThroughRunuser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // The apostrophe and the blank in the folder name make sure that the path is quoted on its way
    // to the other user's shell.
    const QString dir = MakeTempDir(QStringLiteral("it's shared"));
    ::chmod(dir.toUtf8().constData(), 0777);
    TProcessHandle handle = StartProcessAsUser(QStringLiteral("nobody"), QString(), QString(),
                                               QStringLiteral("id -u > out; pwd >> out; exit 4"), dir);
    ASSERT_TRUE(handle);
    EXPECT_EQ(WaitForProcess(handle, 10000, false), Failed(4));
    // 65534 is the usual number of the user nobody, so the command ran as that user and in the
    // given folder.
    EXPECT_EQ(ReadBytes(dir + QStringLiteral("/out")), "65534\n" + dir.toUtf8() + '\n');

    // A quick command is not mistaken for a refusal.
    handle = StartProcessAsUser(QStringLiteral("nobody"), QString(), QString(), QStringLiteral("true"), QString());
    // The command may be over before the start has finished looking for a refusal; it still has to
    // give a handle and the result 0.
    EXPECT_EQ(WaitForProcess(handle, 10000, false), 0u);

    // Belongs to root with mode 0700, so the folder exists but the other user cannot enter it. It
    // must give the same code as a missing one.
    const QString closed = MakeTempDir(QStringLiteral("closed"));
    ::chmod(closed.toUtf8().constData(), 0700);
    struct Case {
        QString user;
        QString workDir;
        const char *code;
    } cases[] = {
        {QStringLiteral("no-such-user-h6"), QString(), "(0x0000052E)"},
        {QStringLiteral("nobody"), QStringLiteral("/no/such/folder"), "(0x0000010B)"},
        {QStringLiteral("nobody"), closed, "(0x0000010B)"}, // nobody cannot enter it
    };
    for (const Case &c : cases) {
        try {
            StartProcessAsUser(c.user, QString(), QString(), QStringLiteral("true"), c.workDir);
            ADD_FAILURE() << "no exception for " << c.user.toStdString() << " " << c.workDir.toStdString();
        } catch (const EProcessError &e) {
            // The message ends with the code in hexadecimal: 0x52E is 1326, a failed logon, and
            // 0x10B is 267, an invalid directory.
            EXPECT_TRUE(e.Message().endsWith(QLatin1String(c.code))) << e.Message().toStdString();
        }
    }
}

// A refused start carries its error number, so callers need not read it
// out of the message.
TEST(WinExecuteTest, RefusedStartsCarryTheirErrorNumber)
{
    // These are the numbers that the messages show in hexadecimal, 1326 = 0x52E and 267 = 0x10B.
    // Wrapping each start in a function lets both ways of starting share one loop.
    const struct {
        const char *What;
        std::function<void()> Start;
        uint32_t Code;
    } cases[] = {
        {"unknown account",
         [] { StartProcessAsUser(QStringLiteral("no-such-user-h6"), QString(), QString(), QStringLiteral("true"), QString()); },
         1326},
        {"missing folder as another user",
         [] {
             StartProcessAsUser(QStringLiteral("nobody"), QString(), QString(), QStringLiteral("true"),
                                QStringLiteral("/no/such/folder"));
         },
         267},
        {"missing folder", [] { StartProcess(QStringLiteral("true"), QStringLiteral("/no/such/folder")); }, 267},
    };
    for (const auto &c : cases) {
        try {
            c.Start();
            ADD_FAILURE() << "no exception: " << c.What;
        } catch (const EProcessError &e) {
            EXPECT_EQ(e.Code(), c.Code) << c.What;
        }
    }
}

// su on its terminal, played by a script that asks for the password as su
// does: the right one starts the command, a wrong one is refused.
TEST(WinExecuteTest, OtherUserThroughSuOnATerminal)
{
    const QString tool = MakeTempDir(QStringLiteral("tools"));
    // Takes the command from --command=, asks for the password with the echo switched off and
    // reads one line, so the start has to answer the prompt. The right password runs the command
    // in the same process; any other prints the refusal and ends with 1.
    WriteScript(tool, QStringLiteral("su"),
                "#!/bin/sh\n"
                "for a; do case $a in --command=*) cmd=${a#--command=};; esac; done\n"
                "printf 'Password: '\n"
                "stty -echo\n"
                "read -r pw\n"
                "stty echo\n"
                "echo\n"
                "if [ \"$pw\" != 's3cret word' ]; then echo 'su: Authentication failure'; exit 1; fi\n"
                "exec /bin/sh -c \"$cmd\"\n");
    const QString dir = MakeTempDir(QStringLiteral("work"));
    ChownTree(dir);
    // As root the start would go through runuser, which asks for no password, so the scripted su
    // would not be used.
    RunUnprivileged([&] {
        TScopedEnv env{{"PATH", (tool + QStringLiteral(":/usr/bin:/bin")).toUtf8()}};
        // The password contains a blank and must arrive as one whole line.
        TProcessHandle handle = StartProcessAsUser(QStringLiteral("nobody"), QString(), QStringLiteral("s3cret word"),
                                                   QStringLiteral("pwd > out; exit 5"), dir);
        ASSERT_TRUE(handle);
        // The exit code is the command's own: the exchange on the terminal must neither replace it
        // nor end up in its output file.
        EXPECT_EQ(WaitForProcess(handle, 10000, false), Failed(5));
        EXPECT_EQ(ReadBytes(dir + QStringLiteral("/out")), dir.toUtf8() + '\n');
        // The script ends with 1 after a wrong password. That must come out as a failed logon and
        // not as a handle to a command that ended with 1.
        try {
            StartProcessAsUser(QStringLiteral("nobody"), QString(), QStringLiteral("wrong"), QStringLiteral("true"),
                               dir);
            ADD_FAILURE() << "no exception";
        } catch (const EProcessError &e) {
            EXPECT_TRUE(e.Message().endsWith(QLatin1String("(0x0000052E)"))) << e.Message().toStdString();
        }
    });
}

TEST(WinExecuteTest, SlowRealSuRefusesAWrongPassword)
{
    if (::access("/usr/bin/su", X_OK) != 0 && ::access("/bin/su", X_OK) != 0)
        GTEST_SKIP() << "no su";
    // su asks root for no password, so only an ordinary user can be refused. The real su commonly
    // holds back its answer to a wrong password for a while, and the start has to wait for it.
    RunUnprivileged([] {
        try {
            StartProcessAsUser(QStringLiteral("root"), QString(), QStringLiteral("surely-not-the-password"),
                               QStringLiteral("true"), QString());
            ADD_FAILURE() << "no exception";
        } catch (const EProcessError &e) {
            EXPECT_TRUE(e.Message().endsWith(QLatin1String("(0x0000052E)"))) << e.Message().toStdString();
        }
    });
}

TEST(WinExecuteTest, RunElevatedWhenAlreadyRootStartsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const QString dir = MakeTempDir();
    const QString program = WriteScript(dir, QStringLiteral("prog"), "#!/bin/sh\ntouch \"$1\"\n");
    // False tells the caller that no other process was started and that it should go on by itself,
    // since it already has the rights.
    EXPECT_FALSE(RunElevated(program, ChildCommandWord(dir + QStringLiteral("/ran"))));
    // A program started by mistake would run beside this test, so it gets 200 ms to leave its file
    // before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/ran")));
}

TEST(WinExecuteTest, SplitShellWordsKeepsEveryValueAWord)
{
    // Quotes group and vanish: 'it'\''s' gives it's, and '' gives an empty word that must not be
    // lost. Inside double quotes a backslash works only before ", \, $ and `, so \n stays as two
    // characters. A backslash at a line end joins the lines.
    struct Case {
        const char *params;
        QStringList words;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"/force task.buj", Lines({"/force", "task.buj"})},
        {"'a b' c", Lines({"a b", "c"})},
        {"\"/logdir:my logs\" x", Lines({"/logdir:my logs", "x"})},
        {"'it'\\''s' ''", Lines({"it's", ""})},
        {"'x; rm -rf ~ $(id) `id` \"q\" | & > <'", Lines({"x; rm -rf ~ $(id) `id` \"q\" | & > <"})},
        {"\"a \\\"q\\\" \\\\ \\$ \\` \\n\"", Lines({"a \"q\" \\ $ ` \\n"})},
        {"a\\ b \\'c", Lines({"a b", "'c"})},
        {"\"\" b", Lines({"", "b"})},
        {"a\\\nb", Lines({"ab"})},
    };
    for (const Case &c : cases) {
        // Success replaces what the list held, even when the text has no words; the second loop
        // shows that a refusal leaves the list alone.
        QStringList words{QStringLiteral("before")};
        EXPECT_TRUE(SplitShellWords(QString::fromUtf8(c.params), words)) << c.params;
        EXPECT_EQ(words, c.words) << c.params;
    }
    // What a shell would expand or act on, and unclosed quotes, are refused
    // as they stand: the words stay as they were.
    for (const char *refused : {"a;b", "$(id)", "`id`", "$HOME", "a|b", "a&", "a>b", "a<b", "(a)", "*.buj", "a?",
                                "[a]", "{a,b}", "#x", "~/t.buj", "!1", "\"$HOME\"", "\"`id`\"", "'open",
                                "\"open", "a\\", "a\x01"}) {
        QStringList words{QStringLiteral("before")};
        EXPECT_FALSE(SplitShellWords(QString::fromUtf8(refused), words)) << refused;
        EXPECT_EQ(words, QStringList{QStringLiteral("before")}) << refused;
    }
    // Every word ChildCommandWord writes comes back as it was.
    const QStringList values = Lines({"plain", "with blank", "x; touch pwned", "$(touch pwned)", "'q' \"d\"",
                                      "back\\slash", "-n", "/force", "tab\there", "\xc3\xa4 \xe2\x82\xac"});
    // The words are joined with a blank after each, the last one included, so the blank at the end
    // must not add an empty word. SplitShellWords has to accept all that ChildCommandWord writes,
    // or parameters could not be handed to an elevated program.
    QString params;
    for (const QString &v : values)
        params += ChildCommandWord(v) + QLatin1Char(' ');
    QStringList words;
    EXPECT_TRUE(SplitShellWords(params, words)) << params.toStdString();
    EXPECT_EQ(words, values);
}

TEST(WinExecuteTest, ElevatedCommandRunsTheProgramWithoutAShell)
{
    const QString program = QStringLiteral("/opt/my tools/Velkor");
    // The result is a list of arguments and not a command line: the blank in the program path
    // needs no quoting, and the semicolon inside quotes is plain text.
    EXPECT_EQ(ElevatedCommand(program, QStringLiteral("/force 'a; b' \"c d\"")),
              (QList<QByteArray>{"pkexec", "/opt/my tools/Velkor", "/force", "a; b", "c d"}));
    EXPECT_EQ(ElevatedCommand(program, QString()), (QList<QByteArray>{"pkexec", "/opt/my tools/Velkor"}));
    // An unquoted semicolon is refused by giving an empty list, so a caller has to check for that
    // before starting anything.
    EXPECT_TRUE(ElevatedCommand(program, QStringLiteral("a; touch pwned")).isEmpty());
}

// pkexec is played by scripts: one that lets everything through as pkexec
// does (the program in root's home folder, descriptors above 2 closed),
// recording what it was asked to run, and one that refuses.
TEST(WinExecuteTest, RunElevatedThroughPkexec)
{
    const QString grant = MakeTempDir(QStringLiteral("grant"));
    const QString refuse = MakeTempDir(QStringLiteral("refuse"));
    const QString dir = MakeTempDir(QStringLiteral("it's here"));
    const QString home = MakeTempDir(QStringLiteral("root home"));
    const QByteArray asked = (dir + QStringLiteral("/asked")).toUtf8();
    // The arguments are written one to a line before the program replaces the script, so the
    // record is complete once the program runs. Then the folder changes and descriptor 3 is
    // closed, so the program can use neither the caller's work folder nor a descriptor handed down
    // to it.
    WriteScript(grant, QStringLiteral("pkexec"),
                "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + ShellQuote(asked) + "\ncd " + ShellQuote(home.toUtf8())
                    + " || exit 127\nexec \"$@\" 3>&-\n");
    WriteScript(refuse, QStringLiteral("pkexec"), "#!/bin/sh\necho 'Not authorized' >&2\nexit 126\n");
    // The pause of 1 s lets the test tell a call that returns at the start from one that waits for
    // the end. The output is written under another name and then renamed, so whoever sees the .out
    // file sees all of it.
    const QString program =
        WriteScript(dir, QStringLiteral("my prog"),
                    "#!/bin/sh\nsleep 1\n{ pwd; printf '%s\\n' \"$@\"; } > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.out\"\n");
    const QString out = program + QStringLiteral(".out");
    ChownTree(dir);
    ChownTree(home);
    // As root RunElevated starts nothing, so neither script would be asked.
    RunUnprivileged([&] {
        {
            TScopedEnv env{{"PATH", (refuse + QStringLiteral(":/usr/bin:/bin")).toUtf8()}};
            // The same refusal shows in two ways: RunElevated gives false, while
            // ShellExecuteAndWait returns the 126 of pkexec as an exit code.
            EXPECT_FALSE(RunElevated(program, QStringLiteral("x")));
            EXPECT_EQ(ShellExecuteAndWait(program, QString(), dir, false, 5000, true), Failed(126));
        }
        {
            TScopedEnv env{{"PATH", (grant + QStringLiteral(":/usr/bin:/bin")).toUtf8()}};
            // A value with a command separator, a command substitution,
            // quotes and blanks arrives as one argument, and nothing of it
            // runs.
            const QString hostile = QStringLiteral("x; touch pwned1 $(touch pwned2) `touch pwned3` 'q' \"d\"");
            // True as soon as the program starts, not when it ends.
            EXPECT_TRUE(RunElevated(program, QStringLiteral("'a b' c ") + ChildCommandWord(hostile)));
            // The program is still in its pause, so a file here would mean that the call had
            // waited for its end.
            EXPECT_FALSE(QFile::exists(out));
            EXPECT_EQ(ReadBytes(QString::fromUtf8(asked)),
                      program.toUtf8() + "\na b\nc\n" + hostile.toUtf8() + '\n');
            // The first line is the folder set by the scripted pkexec, which shows that the
            // program did not run in the caller's folder; then come the arguments, unchanged.
            EXPECT_EQ(AwaitFile(out), home.toUtf8() + "\na b\nc\n" + hostile.toUtf8() + '\n');
            // The names in the value are relative, so a command run from it would leave its file
            // in the folder where it ran: that of the caller or that of the program.
            for (const QString &folder : {dir, home})
                for (const char *name : {"pwned1", "pwned2", "pwned3"})
                    EXPECT_FALSE(QFile::exists(folder + QLatin1Char('/') + QLatin1String(name))) << name;
            // Asked for its exit code, the call waits for the program's end
            // and gives its code: a script learns how the elevated run ended.
            const QString failing = WriteScript(dir, QStringLiteral("failing"), "#!/bin/sh\nsleep 1\nexit 3\n");
            // Starts at -1, which is no exit code, so the 3 must have been written by the call; it
            // is set back before the second run for the same reason.
            int code = -1;
            EXPECT_TRUE(RunElevated(failing, QStringLiteral("x"), &code));
            EXPECT_EQ(code, 3);
            code = -1;
            EXPECT_TRUE(RunElevated(program, QStringLiteral("again"), &code));
            EXPECT_EQ(code, 0);
            // Read without AwaitFile: the call waited for the program, so the file is complete,
            // and it replaces the one from the first run.
            EXPECT_EQ(ReadBytes(out), home.toUtf8() + "\nagain\n");
            // Text that would run something is refused before pkexec is asked.
            QFile::remove(QString::fromUtf8(asked));
            // The record was removed just before, so its absence afterwards shows that the
            // scripted pkexec did not run at all.
            EXPECT_FALSE(RunElevated(program, QStringLiteral("x; touch pwned1")));
            EXPECT_FALSE(QFile::exists(QString::fromUtf8(asked)));
            // A program given by name alone can be run elevated too, and with a grant the exit
            // code is the program's own.
            EXPECT_EQ(ShellExecuteAndWait(QStringLiteral("sh"), QStringLiteral("-c 'exit 7'"), dir, false, 5000, true),
                      Failed(7));
        }
        {
            // With no pkexec to be found the answer is false, as for a refusal, and no exception
            // is raised.
            TScopedEnv env{{"PATH", "/nonexistent"}};
            EXPECT_FALSE(RunElevated(program, QString()));
        }
    });
}

} // namespace
} // namespace vl
