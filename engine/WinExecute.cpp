/*
 * Starts programs on Linux and reports the outcome in Windows-style codes: 0, an ERROR_ value,
 * WAIT_TIMEOUT, or an exit code marked with kExitCodeBit. Most entry points first check the folder
 * and the program, since a shell would start anyway and only fail later by itself. They then fill
 * a TSpawn, pass it to Spawn and wrap the pid in a TProcess, which owns the reaping. WaitForEnd is
 * the shared wait loop: it reaps, drains an optional pipe and keeps messages flowing, so handlers
 * can run in the middle of a call. GCancelWait is the one piece of global state, set by
 * CancelProcessWait and cleared around each ExecuteProcess. The remaining functions quote, split
 * and assemble command lines for the shell, pkexec, su and runuser.
 */
#include "engine/WinExecute.h"

#include "core/MessageService.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/TextEncoding.h"
#include "core/Translate.h"
#include "platform/FileNames.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/TermSignal.h"
#include "platform/Thread.h"

#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

extern char **environ;

namespace vl {

using Clock = std::chrono::steady_clock;

// The code here reads and changes the fields of TProcess through this struct, so the rule that a
// pid is waited for until it is reaped, and not after, is kept in one place.
struct TProcessAccess {
    static TProcessHandle Make(pid_t pid)
    {
        TProcessHandle p(new TProcess);
        p->FPid = pid;
#ifdef SYS_pidfd_open
        // Fails with -1 on a kernel without this call. The waits then look for the end every 10 ms
        // instead of being woken by the descriptor.
        p->FPidFd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (p->FPidFd >= 0)
            ::fcntl(p->FPidFd, F_SETFD, FD_CLOEXEC);
#endif
        return p;
    }
    static int PidFd(const TProcess &p) { return p.FPidFd; }
    static void SetTerminal(TProcess &p, int fd) { p.FTerminalFd = fd; }
    static bool Reaped(const TProcess &p) { return p.FReaped; }
    // Means something only once Reaped is true, because TryReap stores the status in the same
    // step.
    static int Status(const TProcess &p) { return p.FStatus; }
    // Reaps the program when it has ended; true when it has.
    static bool TryReap(TProcess &p, bool block = false)
    {
        // A reaped pid may be given to a new process by the system, so waitpid must not be asked
        // about it again. The stored status answers from here on.
        if (p.FReaped)
            return true;
        int status = 0;
        pid_t r;
        do {
            // With WNOHANG a running program gives 0, which matches neither branch below and
            // leaves FReaped false. With block set the call returns only at the end of the
            // program, so it suits a process that was killed or is known to be finishing.
            r = ::waitpid(p.FPid, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == p.FPid) {
            p.FReaped = true;
            p.FStatus = status;
        } else if (r < 0) {
            // Reaped elsewhere: nothing left to wait for.
            p.FReaped = true;
            // The real status is lost, so a plain exit with code 255 is stored.
            // ResultFromWaitStatus turns it into kExitCodeBit | 255, a failure, and not into a
            // false success.
            p.FStatus = W_EXITCODE(255, 0);
        }
        return p.FReaped;
    }
};

TProcess::~TProcess()
{
    // Only this object uses the descriptor. The thread below waits by pid, so it can be closed in
    // both cases.
    if (FPidFd >= 0)
        ::close(FPidFd);
    // A result of 0 means still running. If the program has just ended, this same call reaps it
    // and control falls through to closing the terminal, so no zombie is left and no thread is
    // started.
    if (!FReaped && FPid > 0 && ::waitpid(FPid, nullptr, WNOHANG) == 0) {
        // Still running: reap it whenever it ends. The terminal of another
        // user's start stays open until then, so it gets no hang-up.
        std::thread([pid = FPid, fd = FTerminalFd] {
            // The pid and the terminal were copied into the thread because the TProcess is gone by
            // the time the program ends. A signal only interrupts the wait, so it is repeated.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            if (fd >= 0)
                ::close(fd);
        }).detach();
        // The thread owns the terminal descriptor now. Closing it here as well would hang up the
        // program, and the number could later be closed a second time after being reused.
        return;
    }
    if (FTerminalFd >= 0)
        ::close(FTerminalFd);
}

namespace {

// Atomic, so it may be set from another thread as well as from a message handler inside the wait.
// It is one flag for the whole process and not one per program.
std::atomic<bool> GCancelWait{false};

// Start errors never carry kExitCodeBit, so they cannot pass for an exit code.
uint32_t StartError(int err)
{
    // The cases listed here are given a fixed code before the general mapping is asked.
    switch (err) {
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case E2BIG: return ERROR_FILENAME_EXCED_RANGE;
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: {
        const uint32_t code = ErrnoToError(err);
        // An errno without a Windows counterpart comes back with ERROR_ERRNO_BIT. It is replaced
        // by a plain code, so callers of the start functions see ordinary error numbers only.
        return (code & ERROR_ERRNO_BIT) ? ERROR_INVALID_FUNCTION : code;
    }
    }
}

bool IsDirectory(const QByteArray &path)
{
    // stat follows links, so a link to a folder counts as a folder. A path that is missing or
    // cannot be examined counts as none.
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0 when WorkDir is empty or a folder, else ERROR_DIRECTORY.
uint32_t CheckWorkDir(const QString &WorkDir)
{
    return WorkDir.isEmpty() || IsDirectory(EncodeFileName(WorkDir)) ? 0u : uint32_t(ERROR_DIRECTORY);
}

// ---------------------------------------------------------------------------
// Starting

inline constexpr int kInheritFd = -1;
// Negative like kInheritFd, so the tests for ">= 0" in Spawn pick out real descriptors and this
// value is handled separately.
inline constexpr int kNullFd = -2; // /dev/null

// Describes one start. Spawn copies nothing out of it beyond the call, and the caller keeps and
// closes the descriptors named here. Standard input is not a choice: it is the terminal when there
// is one, else /dev/null.
struct TSpawn {
    QList<QByteArray> Argv;        // argv[0] is searched in PATH when it has no "/"
    QByteArray WorkDir;            // empty: the current folder
    int StdoutFd = kInheritFd;     // or kNullFd, or a descriptor
    int StderrFd = kInheritFd;
    // A descriptor the program gets as descriptor 3; -1: none.
    int Fd3 = -1;
    // When set, StdoutFd and StderrFd are not looked at, and a new session is made even if
    // NewSession is false, since only a session leader can acquire a controlling terminal.
    QByteArray Terminal;           // a pseudo-terminal for all three, and as controlling terminal
    // The program leads its own session and process group, so a kill of -pid reaches it together
    // with the children that stayed in its group.
    bool NewSession = false;
    QList<QByteArray> Environment; // empty: ours
};

// 0 or the errno of the start.
int Spawn(const TSpawn &s, pid_t &pid)
{
    // The file actions run in the child in the order they are added, so the order of the calls
    // below is part of the behaviour. When one of them fails, the program is not run.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    // Signals we ignore or block (SIGPIPE in network code) must not carry
    // over to the program.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // The signal sets above have no effect without these flags.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (s.NewSession || !s.Terminal.isEmpty())
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    // Done before the standard handles are touched, while the source descriptor is still what the
    // caller passed. The copy has no close-on-exec flag, so it survives into the program.
    if (s.Fd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, s.Fd3, 3);
    if (!s.Terminal.isEmpty()) {
        // Opened by the new session's leader, it becomes its controlling terminal.
        posix_spawn_file_actions_addopen(&actions, 0, s.Terminal.constData(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
    } else {
        // The pipe may itself sit on 0 to 2 when we were started without
        // them: duplicate it first, then open /dev/null over the rest.
        if (s.StdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, s.StdoutFd, 1);
        if (s.StderrFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, s.StderrFd, 2);
        // Comes after the copies above because it overwrites descriptor 0, which may be the pipe
        // itself. The /dev/null cases for 1 and 2 follow for the same reason.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (s.StdoutFd == kNullFd)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (s.StderrFd == kNullFd)
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Only the standard handles pass: a descriptor of ours opened without
    // close-on-exec (a lock file, a socket) must not live on in the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, s.Fd3 >= 0 ? 4 : 3);
    if (!s.WorkDir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, s.WorkDir.constData());

    // posix_spawn takes char * arrays ended by a null pointer. The pointers refer to the byte
    // arrays in s, which must stay unchanged until the call returns, and the const_cast only
    // satisfies the signature.
    std::vector<char *> argv;
    for (const QByteArray &a : s.Argv)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const QByteArray &e : s.Environment)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);

    // Only argv[0] is looked up in PATH. The result is the errno as return value, not in the
    // variable errno, and pid is meaningful only when it is 0.
    const int err = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(),
                                 s.Environment.isEmpty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return err;
}

// Pipe ends, closed on every way out (a message handler may throw).
struct TPipeFds {
    // -1 marks an end that is closed or was never opened. Code that closes an end by itself must
    // store -1 here, otherwise Close would close the number again after another file may have got
    // it.
    int Fd[2] = {-1, -1};
    TPipeFds() = default;
    TPipeFds(const TPipeFds &) = delete;
    TPipeFds &operator=(const TPipeFds &) = delete;
    ~TPipeFds() { Close(); }
    void Close()
    {
        for (int &fd : Fd)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
    }
};

// The script is one argument, so it needs no quoting at this level. Whatever is inside it is read
// by the shell and must already be quoted where it is meant literally.
QList<QByteArray> ShellArgv(const QByteArray &script)
{
    return {QByteArrayLiteral("/bin/sh"), QByteArrayLiteral("-c"), script};
}

// ---------------------------------------------------------------------------
// Waiting

enum class TWaitEnd { Ended, TimedOut, Cancelled };

// Output kept of one program; the rest is drained and dropped, so a
// runaway program cannot exhaust our memory.
inline constexpr qsizetype kMaxOutput = 16 << 20;

// Appends what the pipe holds now, at most 1 MiB per call so that a writer
// that never pauses cannot hold the caller; false at the pipe's end (or on
// an error).
bool ReadAvailable(int fd, QByteArray &out)
{
    // 16 reads of up to 64 KiB make the 1 MiB limit per call. The descriptor has to be
    // non-blocking, or the read after the last available byte would hold the caller.
    char buf[65536];
    for (int reads = 0; reads < 16;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            // Reading goes on past the limit but appends nothing more. With 10 KiB of room left, a
            // read of 64 KiB keeps the first 10 KiB. If reading stopped instead, the program would
            // block on a full pipe and not end.
            out.append(buf, std::min<qsizetype>(n, std::max<qsizetype>(kMaxOutput - out.size(), 0)));
            ++reads;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means empty for now with a writer still there, so the pipe stays open. A count of
        // 0 is the end of the pipe, and other errors are treated like it.
        return n < 0 && errno == EAGAIN;
    }
    return true;
}

// Waits for the program's end, up to timeoutMs (<= 0: no limit), draining
// pipeFd (a non-blocking read end; set to -1 at its end) into out and
// processing messages at least every 100 ms.
TWaitEnd WaitForEnd(TProcess &p, int64_t timeoutMs, bool honourCancel, int &pipeFd, QByteArray *out)
{
    // Measured on the steady clock, so a change of the system time neither shortens nor extends
    // the wait. The value is ignored when timeoutMs is 0 or less.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int pidFd = TProcessAccess::PidFd(p);
    for (;;) {
        // Checked before cancelling and the time-out, so a program that has already ended is
        // reported as Ended even if the limit passed in the same round.
        if (TProcessAccess::TryReap(p))
            return TWaitEnd::Ended;
        if (honourCancel && GCancelWait.load())
            return TWaitEnd::Cancelled;
        // Upper limit of one sleep. With a time-out of 250 ms the rounds last about 100, 100 and
        // 50 ms, because the time left caps the last one.
        int64_t step = 100;
        if (timeoutMs > 0) {
            const int64_t left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return TWaitEnd::TimedOut;
            step = std::min(step, left);
        }
        if (pidFd < 0)
            step = std::min<int64_t>(step, 10); // no exit notification: look more often
        // One slot for the end of the program and one for its output, both optional. With neither,
        // poll gets no descriptors and simply sleeps for the step.
        pollfd fds[2];
        nfds_t n = 0;
        if (pidFd >= 0)
            fds[n++] = {pidFd, POLLIN, 0};
        // The pipe's slot is 1 after a process descriptor and 0 without one, so its place has to
        // be remembered.
        const nfds_t pipeIndex = n;
        if (pipeFd >= 0)
            fds[n++] = {pipeFd, POLLIN, 0};
        const int r = ::poll(fds, n, int(step));
        // Any event counts, not just POLLIN: when the last writer closes, poll may report only a
        // hang-up, and the read is what finds the end. out may be null only if pipeFd is -1.
        if (r > 0 && pipeFd >= 0 && fds[pipeIndex].revents) {
            if (!ReadAvailable(pipeFd, *out)) {
                ::close(pipeFd);
                // The caller's variable is changed through the reference, so TPipeFds does not
                // close the number again, and RunElevated can see that the pipe has ended.
                pipeFd = -1;
            }
        }
        // Handlers run here may start or cancel other work, so no result from before this call is
        // relied on. The next round asks for everything again.
        ProcessMessages();
    }
}

// After the program's end: the rest of the output up to the pipe's end. A
// program left running in the background may hold the pipe open; what it
// writes after 200 ms is not waited for, even when it never stops writing.
void ReadRest(int &pipeFd, QByteArray &out)
{
    // One deadline for the whole function, not 200 ms per read, which is what bounds it against a
    // writer that never pauses.
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    while (pipeFd >= 0) {
        const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd fd{pipeFd, POLLIN, 0};
        const int r = ::poll(&fd, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        if (!ReadAvailable(pipeFd, out)) {
            ::close(pipeFd);
            pipeFd = -1;
        }
    }
}

// The wait result (0, 258) completed by the exit code where it is read.
uint32_t ExitResult(TProcess &p, uint32_t waitResult)
{
    // The program is still running, so there is no exit code to give. This value is reached only
    // where a caller asked for the code in spite of a time-out or a cancelled wait.
    if (!TProcessAccess::TryReap(p))
        return STILL_ACTIVE | kExitCodeBit;
    const uint32_t code = ResultFromWaitStatus(TProcessAccess::Status(p));
    // An exit code other than 0 replaces the wait result. A program that ended with 0 leaves the
    // wait result as it was, so one that finished just after the time-out still gives 258.
    return code != 0 ? code : waitResult;
}

// Splits at LF, CR and CR LF. "a\r\n\nb\n" gives "a", an empty line and "b": empty lines are kept,
// but a line break at the very end adds none.
QStringList TextToLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines << text.mid(start, i - start);
        // The LF of a CR LF pair is skipped, or it would count as a second, empty line.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// Programs write UTF-8 here; other bytes are read in the given code page.
QString DecodeOutput(QByteArray bytes, uint32_t CodePage)
{
    // Zero bytes are dropped before the encoding is judged, so they do not appear in the text.
    bytes.replace('\0', QByteArray());
    return IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : CodePageToUnicode(bytes, CodePage);
}

// ---------------------------------------------------------------------------
// The first program of a command line

bool IsShellWordEnd(QChar c)
{
    static const QString ends = QStringLiteral(" \t\n;&|<>()");
    return ends.contains(c);
}

// Words the shell handles itself, for which a search in PATH would wrongly report a missing
// program. CommandProgram gives up on them and leaves the verdict to the shell.
bool IsShellBuiltinOrKeyword(const QString &word)
{
    static const QStringList names = {
        QStringLiteral("."), QStringLiteral(":"), QStringLiteral("["), QStringLiteral("alias"),
        QStringLiteral("bg"), QStringLiteral("break"), QStringLiteral("cd"), QStringLiteral("command"),
        QStringLiteral("continue"), QStringLiteral("echo"), QStringLiteral("eval"), QStringLiteral("exec"),
        QStringLiteral("exit"), QStringLiteral("export"), QStringLiteral("false"), QStringLiteral("fc"),
        QStringLiteral("fg"), QStringLiteral("getopts"), QStringLiteral("hash"), QStringLiteral("jobs"),
        QStringLiteral("kill"), QStringLiteral("local"), QStringLiteral("printf"), QStringLiteral("pwd"),
        QStringLiteral("read"), QStringLiteral("readonly"), QStringLiteral("return"), QStringLiteral("set"),
        QStringLiteral("shift"), QStringLiteral("test"), QStringLiteral("times"), QStringLiteral("trap"),
        QStringLiteral("true"), QStringLiteral("type"), QStringLiteral("ulimit"), QStringLiteral("umask"),
        QStringLiteral("unalias"), QStringLiteral("unset"), QStringLiteral("wait"), QStringLiteral("!"),
        QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("case"), QStringLiteral("do"),
        QStringLiteral("done"), QStringLiteral("elif"), QStringLiteral("else"), QStringLiteral("esac"),
        QStringLiteral("fi"), QStringLiteral("for"), QStringLiteral("if"), QStringLiteral("in"),
        QStringLiteral("then"), QStringLiteral("until"), QStringLiteral("while"), QStringLiteral("function"),
    };
    return names.contains(word);
}

// Reads the shell word at pos (after blanks). literal is cleared when the
// shell would expand it; assignment is set for NAME=... .
QString NextShellWord(const QString &s, qsizetype &pos, bool &literal, bool &assignment)
{
    literal = true;
    assignment = false;
    // Only blanks and tabs are skipped. A line break or an operator stays in place and yields an
    // empty, non-literal word, which ends the search in CommandProgram.
    while (pos < s.size() && (s[pos] == QLatin1Char(' ') || s[pos] == QLatin1Char('\t')))
        ++pos;
    QString word;
    // Tells an empty quoted word such as '' from no word at all, and keeps a "=" after quoted text
    // from making an assignment.
    bool quoted = false;
    const qsizetype start = pos;
    while (pos < s.size() && !IsShellWordEnd(s[pos])) {
        const QChar c = s[pos];
        if (c == QLatin1Char('\'')) {
            quoted = true;
            for (++pos; pos < s.size() && s[pos] != QLatin1Char('\''); ++pos)
                word += s[pos];
            // Steps over the closing quote. When the quote is not closed, pos ends one past the
            // size, which is harmless as each use of it is preceded by a comparison with the size.
            ++pos;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            for (++pos; pos < s.size() && s[pos] != QLatin1Char('"'); ++pos) {
                if (s[pos] == QLatin1Char('$') || s[pos] == QLatin1Char('`'))
                    literal = false;
                // The backslash is stepped over before the next character is added, so that
                // character skips the test above: "\$x" stays literal, while "$x" does not.
                if (s[pos] == QLatin1Char('\\') && pos + 1 < s.size())
                    ++pos;
                word += s[pos];
            }
            ++pos;
        } else if (c == QLatin1Char('\\')) {
            quoted = true;
            if (pos + 1 < s.size())
                word += s[pos + 1];
            pos += 2;
        } else {
            if (QStringLiteral("$`*?[").contains(c) || (c == QLatin1Char('~') && pos == start)
                || (c == QLatin1Char('#') && pos == start))
                literal = false;
            // In FOO=1 the word collected so far is FOO, a valid variable name, so the word is an
            // assignment. In ./a=b it is ./a, which is not, so the word remains a program name.
            if (c == QLatin1Char('=') && !quoted && !word.isEmpty()) {
                static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
                assignment = name.match(word).hasMatch();
            }
            word += c;
            ++pos;
        }
    }
    if (word.isEmpty() && !quoted)
        literal = false; // an operator or nothing: nothing to judge
    return word;
}

// 0, 2, 3 or 5 for the program a command would run (see the header).
uint32_t CheckProgram(const QString &program, const QString &WorkDir)
{
    const QByteArray name = EncodeFileName(program);
    // Relative names are judged from WorkDir, because Spawn changes to that folder before the
    // program is looked up. Without a WorkDir they stay relative to the current folder.
    const QByteArray base = WorkDir.isEmpty() ? QByteArray() : EncodeFileName(WorkDir) + '/';
    auto judge = [](const QByteArray &path, int &err) {
        struct stat st;
        if (::stat(path.constData(), &st) != 0) {
            err = errno;
            return false;
        }
        // A folder usually has the execute bit too, so it has to be ruled out separately. Both
        // cases count as access denied.
        if (S_ISDIR(st.st_mode) || ::access(path.constData(), X_OK) != 0) {
            err = EACCES;
            return false;
        }
        return true;
    };
    int err = 0;
    // As in the shell, a name with a slash is a path and is not searched for in PATH.
    if (name.contains('/')) {
        const QByteArray path = name.startsWith('/') ? name : base + name;
        if (judge(path, err))
            return 0;
        if (err == ENOENT) {
            const qsizetype slash = path.lastIndexOf('/');
            const QByteArray parent = slash <= 0 ? QByteArray("/") : path.left(slash);
            // The second argument is true when the folder that should hold the program is missing
            // too, which separates a missing path from a missing file. For /foo the parent is the
            // root.
            return ErrnoToError(ENOENT, !IsDirectory(parent));
        }
        return ErrnoToError(err == ENOTDIR ? ENOTDIR : EACCES);
    }
    QByteArray pathVar = qgetenv("PATH");
    // Only an unset PATH gets this default.
    if (pathVar.isNull())
        pathVar = "/usr/local/bin:/usr/bin:/bin";
    bool denied = false;
    for (const QByteArray &dir : pathVar.split(':')) {
        // An empty entry in PATH stands for the current folder, here the one the program will run
        // in.
        const QByteArray d = dir.isEmpty() ? QByteArray(".") : dir;
        const QByteArray path = (d.startsWith('/') ? d : base + d) + '/' + name;
        if (judge(path, err))
            return 0;
        // A match that cannot be run does not stop the search, as a later folder may hold a usable
        // one. It is remembered so that the final answer is "denied" and not "not found".
        denied = denied || err == EACCES;
    }
    return denied ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
}

// The program of a command line; empty when it cannot be judged.
QString CommandProgram(const QString &CmdLine)
{
    qsizetype pos = 0;
    for (;;) {
        bool literal = false, assignment = false;
        const QString word = NextShellWord(CmdLine, pos, literal, assignment);
        // In "FOO=1 BAR=2 make all" the first two words are skipped and make is returned. The loop
        // ends because at the end of the text the word is empty and not literal.
        if (assignment)
            continue;
        // The empty result means "cannot tell", which CheckCommandProgram reports as 0, so such a
        // command is started and not refused.
        if (!literal || IsShellBuiltinOrKeyword(word))
            return QString();
        return word;
    }
}

// The display and language variables an elevated program needs
// (pkexec starts it with a clean environment).
QByteArray ElevatedEnvironment()
{
    QByteArray env;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "LC_ALL"}) {
        const QByteArray value = qgetenv(name);
        // Name and value are quoted as one word. With only DISPLAY set to :0 the result is "env
        // 'DISPLAY=:0' ", ready to be put in front of a command.
        if (!value.isEmpty())
            env += ' ' + ShellQuote(QByteArray(name) + '=' + value);
    }
    return env.isEmpty() ? QByteArray() : "env" + env + ' ';
}

// The script pkexec runs for a command line: into WorkDir, then the
// command.
QByteArray ElevatedScript(const QByteArray &command, const QString &WorkDir)
{
    // The cd stops the script when it fails, so the command does not run in a different folder.
    QByteArray script;
    if (!WorkDir.isEmpty())
        script += "cd -- " + ShellQuote(EncodeFileName(WorkDir)) + " || exit 1\n";
    // The command is already shell text. Quoting it once more makes it a single argument, which
    // the inner shell then reads as it was written. exec replaces the outer shell, so the exit
    // code comes through directly.
    return script + "exec " + ElevatedEnvironment() + "/bin/sh -c " + ShellQuote(command) + '\n';
}

// Only the file name is quoted. Params stays as it is, so the shell splits and expands it.
QByteArray ProgramCommand(const QString &FileName, const QString &Params)
{
    QByteArray command = ShellQuote(EncodeFileName(FileName));
    if (!Params.isEmpty())
        command += ' ' + EncodeFileName(Params);
    return command;
}

// Formats and throws in one place. With withCode set, code 5 adds " (0x00000005)" to the text, and
// the exception carries the number in both cases.
[[noreturn]] void ThrowProcessError(uint32_t code, bool withCode)
{
    QString message = SystemErrorMessage(code);
    if (withCode)
        message += QString::asprintf(" (0x%08X)", code);
    throw EProcessError(message, code);
}

// Control characters count as special, blanks do not: SplitShellWords treats them as separators
// beforehand, and ChildCommandWord leaves them to QuoteIfHasBlank.
bool IsShellSpecial(QChar c)
{
    static const QString specials = QStringLiteral("$`\\\"';&|<>()*?[]{}#~!");
    return c.unicode() < 0x20 || c.unicode() == 0x7F || specials.contains(c);
}

} // namespace

// Uses its own wording for a file that cannot be run, then the known system texts, and falls back
// to the bare number when there is none.
QString SystemErrorMessage(uint32_t Code)
{
    if (Code == ERROR_BAD_EXE_FORMAT)
        return Tr("The file is not a program that can be run");
    if (const char *text = SysErrorText(Code))
        return Tr(text);
    return Tr("System error %1").arg(Code);
}

// ---------------------------------------------------------------------------
// Building blocks

QByteArray ShellQuote(const QByteArray &Word)
{
    // Inside single quotes the shell takes everything literally except the quote itself. That one
    // is written by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'. An
    // empty word becomes '', which is still an argument.
    QByteArray quoted = "'";
    for (char c : Word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + '\'';
}

// Returns 0 both for a program that can run and for a command that cannot be judged, such as one
// starting with a builtin or a variable. So 0 does not promise that the program exists.
uint32_t CheckCommandProgram(const QString &CmdLine, const QString &WorkDir)
{
    const QString program = CommandProgram(CmdLine);
    return program.isEmpty() ? 0 : CheckProgram(program, WorkDir);
}

// Exit 0 is plain 0 and exit 3 is kExitCodeBit | 3. An end by a signal follows the shell's habit
// of 128 plus its number, so signal 9 gives kExitCodeBit | 137.
uint32_t ResultFromWaitStatus(int Status)
{
    if (WIFEXITED(Status))
        return WEXITSTATUS(Status) == 0 ? 0 : (kExitCodeBit | uint32_t(WEXITSTATUS(Status)));
    if (WIFSIGNALED(Status))
        return kExitCodeBit | uint32_t(128 + WTERMSIG(Status));
    return kExitCodeBit | 255u;
}

bool SplitShellWords(const QString &Params, QStringList &Words)
{
    QStringList words;
    QString word;
    // Kept apart from the text of the word, so that "" still produces an empty argument.
    bool inWord = false;
    const qsizetype n = Params.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Params[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        // Set before looking at the character, since a quote starts a word even when nothing is
        // between the quotes.
        inWord = true;
        if (c == QLatin1Char('\'')) {
            const qsizetype end = Params.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                return false;
            word += Params.mid(i + 1, end - i - 1);
            // Left on the closing quote, and the loop's own increment steps past it. Text
            // following directly joins the same word: 'a'b gives ab.
            i = end;
        } else if (c == QLatin1Char('"')) {
            for (++i;; ++i) {
                if (i >= n)
                    return false;
                const QChar d = Params[i];
                if (d == QLatin1Char('"'))
                    break;
                // These expand inside double quotes too, so the text is refused. Written as \$
                // they do not get here, because the backslash case below takes both characters.
                if (d == QLatin1Char('$') || d == QLatin1Char('`'))
                    return false;
                // Inside double quotes a backslash escapes only these characters. In front of
                // another one it stays in the word: "a\b" keeps all three characters.
                if (d == QLatin1Char('\\') && i + 1 < n) {
                    const QChar e = Params[i + 1];
                    if (e == QLatin1Char('\n')) {
                        ++i;
                        continue;
                    }
                    if (e == QLatin1Char('$') || e == QLatin1Char('`') || e == QLatin1Char('"')
                        || e == QLatin1Char('\\')) {
                        word += e;
                        ++i;
                        continue;
                    }
                }
                word += d;
            }
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 >= n)
                return false;
            ++i;
            // A backslash before a line break joins the lines and adds nothing. Between words it
            // must not start a word of its own, which is why inWord is taken back.
            if (Params[i] != QLatin1Char('\n'))
                word += Params[i];
            else if (word.isEmpty())
                inWord = false;
        } else if (IsShellSpecial(c)) {
            return false;
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    Words = words;
    return true;
}

// The program is run by pkexec directly, with no shell between, so the arguments have to be split
// here. The empty list says that the parameters cannot be passed this way.
QList<QByteArray> ElevatedCommand(const QString &FileName, const QString &Params)
{
    QStringList words;
    if (!SplitShellWords(Params, words))
        return {};
    QList<QByteArray> argv{QByteArrayLiteral("pkexec"), EncodeFileName(FileName)};
    for (const QString &w : words)
        argv << EncodeFileName(w);
    return argv;
}

QList<QByteArray> OtherUserCommand(const QString &User, const QString &CmdLine, const QString &WorkDir, bool AsRoot,
                                   const QList<QByteArray> &KeepVariables)
{
    // The markers are printed in two halves so the script text itself never
    // holds them.
    QByteArray script = "trap '' HUP\n";
    if (!WorkDir.isEmpty())
        script += "cd -- " + ShellQuote(EncodeFileName(WorkDir))
                  + " 2>/dev/null || { printf '%s-%s\\n' velkor no-folder; exit 1; }\n";
    // The marker has to come before the redirection, as it must reach the terminal that
    // StartProcessAsUser reads. After it the command has no connection to the terminal through its
    // standard handles.
    script += "printf '%s-%s\\n' velkor started\n"
              "exec </dev/null >/dev/null 2>&1\n"
              + EncodeFileName(CmdLine) + '\n';
    // runuser is for root and asks for no password, su does ask. Both take the same options, and
    // the whole script is a single argument.
    QList<QByteArray> args{AsRoot ? QByteArrayLiteral("runuser") : QByteArrayLiteral("su"), QByteArrayLiteral("--login"),
                           QByteArrayLiteral("--shell=/bin/sh"), "--command=" + script};
    // A login start clears the environment, so variables that should reach the command have to be
    // named here.
    if (!KeepVariables.isEmpty())
        args << "--whitelist-environment=" + KeepVariables.join(',');
    // The "--" ends the options, so a user name that starts with a dash is not read as one.
    args << QByteArrayLiteral("--") << User.toUtf8();
    return args;
}

QString CodePageToUnicode(const QByteArray &AText, uint32_t CodePage)
{
    // Holds the upper half only, indexed by the byte minus 0x80: byte 0x80 takes entry 0 and 0xFF
    // takes entry 127. The next table works the same way.
    static const char16_t kCp437[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    static const char16_t kCp850[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
        0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
        0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
        0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
    };
    if (AText.isEmpty())
        return QString();
    const char16_t *table = nullptr;
    switch (CodePage) {
    case 437: table = kCp437; break;
    case 850: table = kCp850; break;
    case 28591: return QString::fromLatin1(AText);
    case 65001: return QString::fromUtf8(AText);
    // A code page not listed here is read as Windows-1252 and is not an error.
    default: return DecodeWindows1252(AText);
    }
    // Each byte gives exactly one character in these code pages, so the size is known and the loop
    // fills every position.
    QString text(AText.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const uint8_t b = uint8_t(AText[i]);
        text[i] = QChar(b < 0x80 ? char16_t(b) : table[b - 0x80]);
    }
    return text;
}

// ---------------------------------------------------------------------------
// Console programs

uint32_t ExecuteConsoleProcess(const QString &CmdLine, const QString &WorkDir, uint8_t Flags, int32_t Timeout,
                               bool ExitCodeOnTimeout, QStringList *Output)
{
    // With an empty AppName the whole CmdLine is the shell command. 850 applies only to output
    // that is not valid UTF-8.
    return ExecuteProcess(QString(), CmdLine, WorkDir, Flags, Timeout, ExitCodeOnTimeout, Output, 850);
}

uint32_t ExecuteProcess(const QString &AppName, const QString &CmdLine, const QString &WorkDir, uint8_t Flags,
                        int32_t Timeout, bool ExitCodeOnTimeout, QStringList *Output, uint32_t CodePage)
{
    // A cancel request left from earlier must not end this wait at its first look.
    GCancelWait = false;
    // The two flags together do not capture: they start the program in its own session and have it
    // killed if it outlasts the wait. Only epCaptureOutput alone opens a pipe.
    const bool capture = (Flags & epCaptureOutput) && !(Flags & epOwnSession);
    const bool ownSession = (Flags & epCaptureOutput) && (Flags & epOwnSession);
    const QString title = Tr("Error executing process");
    // The later returns go through here. With epCaptureOutput set, Output is replaced even after a
    // failure, so the caller does not find lines of an earlier run. The text window is used only
    // when no Output was given.
    auto finish = [&](uint32_t result, const QString &text) {
        if (Flags & epCaptureOutput) {
            if (Output)
                *Output = TextToLines(text);
            else if ((Flags & epShowOutput) && !text.isEmpty())
                ShowTextWindow(AppName, text, 0);
        }
        GCancelWait = false;
        return result;
    };

    TPipeFds pipe;
    int(&pipeFds)[2] = pipe.Fd;
    if (capture) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            if (Flags & epPipeErrorDialog)
                ShowErrorDialog(title, Tr("Stdout pipe creation failed"), TDefaultMonitor::dmActiveForm);
            return finish(kErrorPipeCreate, QString());
        }
        ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    }
    uint32_t check = CheckWorkDir(WorkDir);
    if (check == 0)
        check = AppName.isEmpty() ? CheckCommandProgram(CmdLine, WorkDir) : CheckProgram(AppName, WorkDir);
    if (check != 0) {
        pipe.Close();
        return finish(check, QString());
    }

    TSpawn spawn;
    // With an AppName, CmdLine holds just its parameters. Both forms go through the shell, so
    // quoting and expansion in CmdLine work the same way.
    spawn.Argv = ShellArgv(AppName.isEmpty() ? EncodeFileName(CmdLine) : ProgramCommand(AppName, CmdLine));
    spawn.WorkDir = EncodeFileName(WorkDir);
    spawn.NewSession = ownSession;
    // What is not captured goes nowhere, so a program left running never
    // holds our own output (a caller's pipe) open.
    spawn.StdoutFd = capture ? pipeFds[1] : kNullFd;
    // Errors share the write end with the normal output, so both arrive in one text in the order
    // they were written.
    spawn.StderrFd = capture && (Flags & epCaptureErrors) ? pipeFds[1] : kNullFd;
    pid_t pid = -1;
    const int err = Spawn(spawn, pid);
    // Our copy of the write end goes at once, so the pipe ends with the program.
    bool closeFailed = false;
    if (pipeFds[1] >= 0) {
        // After EINTR the descriptor is gone on Linux, so this is not counted as a failure and the
        // close is not repeated.
        closeFailed = ::close(pipeFds[1]) != 0 && errno != EINTR;
        pipeFds[1] = -1;
    }
    if (err != 0) {
        pipe.Close();
        return finish(StartError(err), QString());
    }
    TProcessHandle process = TProcessAccess::Make(pid);

    QByteArray bytes;
    // The sign is dropped, so -5000 waits 5000 ms. Widening comes first because the absolute value
    // of the lowest int32_t does not fit into 32 bits. 0 waits without a limit.
    const int64_t timeoutMs = Timeout == 0 ? 0 : std::abs(int64_t(Timeout));
    const TWaitEnd end = WaitForEnd(*process, timeoutMs, true, pipeFds[0], &bytes);
    // A cancelled wait and a time-out both give WAIT_TIMEOUT, so the caller cannot tell them apart
    // by the result.
    uint32_t result = end == TWaitEnd::Ended ? 0 : WAIT_TIMEOUT;
    if (end == TWaitEnd::Ended || ExitCodeOnTimeout)
        result = ExitResult(*process, result);
    // Runs after the result was taken, so the caller gets the outcome of the wait and not the
    // signal sent here. The negative pid addresses the whole group, and the blocking reap is short
    // since SIGKILL cannot be ignored.
    if (ownSession && !TProcessAccess::Reaped(*process)) {
        ::kill(-pid, SIGKILL);
        TProcessAccess::TryReap(*process, true);
    }
    if (closeFailed) {
        result = kErrorPipeHandle;
        if (Flags & epPipeErrorDialog)
            ShowErrorDialog(title, Tr("Closing handle failed"), TDefaultMonitor::dmActiveForm);
    }
    QString text;
    // Output is returned when the program ended or its exit code was asked for. After a plain
    // time-out the text stays empty, although bytes may have been collected.
    if (capture && (result == 0 || (result & kExitCodeBit))) {
        // The end of the program can be noticed before its last output was read, as the pipe keeps
        // what was written.
        ReadRest(pipeFds[0], bytes);
        text = DecodeOutput(bytes, CodePage);
    }
    // Closed before finish, which may open a window, so the pipe is not held for as long as that
    // is shown.
    pipe.Close();
    return finish(result, text);
}

// Takes effect the next time WaitForEnd looks, and only in ExecuteProcess, as the other callers
// pass honourCancel as false. The program itself is not ended by it, except with its own session.
void CancelProcessWait()
{
    GCancelWait = true;
}

// ---------------------------------------------------------------------------
// Started programs

TProcessHandle StartProcess(const QString &CmdLine, const QString &WorkDir)
{
    uint32_t check = CheckWorkDir(WorkDir);
    if (check == 0)
        check = CheckCommandProgram(CmdLine, WorkDir);
    if (check != 0)
        ThrowProcessError(check, false);
    TSpawn spawn;
    spawn.Argv = ShellArgv(EncodeFileName(CmdLine));
    spawn.WorkDir = EncodeFileName(WorkDir);
    spawn.StdoutFd = kNullFd;
    spawn.StderrFd = kNullFd;
    pid_t pid = -1;
    if (const int err = Spawn(spawn, pid))
        ThrowProcessError(StartError(err), false);
    return TProcessAccess::Make(pid);
}

// Returns the errno of the start and makes no TProcess, so the caller is responsible for reaping
// Pid. The arguments are passed without a shell and nothing is checked beforehand.
int SpawnInOwnSession(const QList<QByteArray> &Argv, const QByteArray &WorkDir, pid_t &Pid)
{
    TSpawn spawn;
    spawn.Argv = Argv;
    spawn.WorkDir = WorkDir;
    spawn.StdoutFd = kNullFd;
    spawn.StderrFd = kNullFd;
    spawn.NewSession = true;
    return Spawn(spawn, Pid);
}

TProcessHandle StartProcessAsUser(const QString &User, const QString &Domain, const QString &Password,
                                  const QString &CmdLine, const QString &WorkDir,
                                  const QList<QPair<QByteArray, QByteArray>> &Environment)
{
    Q_UNUSED(Domain);
    const QByteArray user = User.toUtf8();
    // An unknown account is refused here, before a terminal is opened or su is started, with the
    // same error as a refused password.
    if (user.isEmpty() || !::getpwnam(user.constData()))
        ThrowProcessError(ERROR_LOGON_FAILURE, true);
    if (const uint32_t check = CheckWorkDir(WorkDir))
        ThrowProcessError(check, true);

    const bool asRoot = ::geteuid() == 0;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0
        || ::ptsname_r(master, slave, sizeof slave) != 0) {
        // Saved before the close below, which may change errno.
        const int err = errno;
        if (master >= 0)
            ::close(master);
        ThrowProcessError(StartError(err), true);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    // Used for two things in turn: first the names su has to keep, then, with two more added, the
    // names to leave out of the inherited environment. The command is built between these steps,
    // so LC_ALL and LANGUAGE are not added to su's list.
    QList<QByteArray> keep;
    for (const auto &variable : Environment)
        keep << variable.first;
    TSpawn spawn;
    spawn.Argv = OtherUserCommand(User, CmdLine, WorkDir, asRoot, keep);
    spawn.Terminal = slave;
    // Prompts in English, so the password question is recognised.
    keep << QByteArrayLiteral("LC_ALL") << QByteArrayLiteral("LANGUAGE");
    // Our own entries with these names are left out because new values are appended below, and a
    // name present twice would leave it open which one counts.
    for (char **e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        if (!keep.contains(entry.left(entry.indexOf('='))))
            spawn.Environment << entry;
    }
    spawn.Environment << QByteArrayLiteral("LC_ALL=C");
    for (const auto &variable : Environment)
        spawn.Environment << variable.first + '=' + variable.second;
    pid_t pid = -1;
    if (const int err = Spawn(spawn, pid)) {
        ::close(master);
        ThrowProcessError(StartError(err), true);
    }
    TProcessHandle process = TProcessAccess::Make(pid);
    // From here the handle owns the terminal, so the exceptions below close it through the
    // destructor. Before this point it has to be closed by hand.
    TProcessAccess::SetTerminal(*process, master);

    // The conversation on the terminal: answer the password question once,
    // then wait for the script's marker (started, or no folder) or su's end.
    const QByteArray started = kStartMarker;
    const QByteArray noFolder = kNoFolderMarker;
    QByteArray seen;
    // runuser asks nothing, so for root the question counts as answered from the start.
    bool passwordSent = asRoot;
    bool terminalOpen = true;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        // Taken before the read below and used after it. In the round that finds the end, the
        // remaining output is thus still searched for a marker before the logon counts as failed.
        const bool ended = TProcessAccess::TryReap(*process);
        if (!ended) {
            pollfd fds[2];
            nfds_t n = 0;
            if (terminalOpen)
                fds[n++] = {master, POLLIN, 0};
            const int pidFd = TProcessAccess::PidFd(*process);
            if (pidFd >= 0)
                fds[n++] = {pidFd, POLLIN, 0};
            ::poll(fds, n, pidFd >= 0 ? 100 : 10);
        }
        // After su's end this reads what it left in the terminal.
        if (terminalOpen)
            terminalOpen = ReadAvailable(master, seen); // EIO: no writer left
        // Checked before the end, because a very short command may have finished by the time its
        // marker is read, and that is a successful start.
        if (seen.contains(started))
            return process;
        if (seen.contains(noFolder) || ended) {
            // After the marker for the missing folder the script exits, so this wait is brief. If
            // su has already been reaped, it returns at once.
            TProcessAccess::TryReap(*process, true);
            ThrowProcessError(seen.contains(noFolder) ? ERROR_DIRECTORY : ERROR_LOGON_FAILURE, true);
        }
        // All output is kept in seen, so the question would still be at its end in the next round.
        // passwordSent keeps the answer from being sent twice.
        if (!passwordSent && seen.trimmed().endsWith(':')) {
            const QByteArray answer = Password.toUtf8() + '\n';
            if (::write(master, answer.constData(), size_t(answer.size())) != answer.size())
                break;
            passwordSent = true;
        }
        ProcessMessages();
    }
    ::kill(pid, SIGKILL);
    TProcessAccess::TryReap(*process, true);
    ThrowProcessError(ERROR_TIMEOUT, true);
}

uint32_t WaitForProcess(TProcessHandle &Handle, int32_t Timeout, bool ExitCodeOnTimeout)
{
    if (!Handle)
        return ERROR_INVALID_HANDLE;
    int noPipe = -1;
    // A negative time-out is a wait of weeks or more (-1 is INFINITE): no limit.
    const TWaitEnd end = WaitForEnd(*Handle, std::max<int64_t>(Timeout, 0), false, noPipe, nullptr);
    // The handle is kept here, so the caller can wait again for the same program.
    if (end != TWaitEnd::Ended && !ExitCodeOnTimeout)
        return WAIT_TIMEOUT;
    const uint32_t result = ExitResult(*Handle, end == TWaitEnd::Ended ? 0 : WAIT_TIMEOUT);
    // The result is final for the caller, so the handle is given up. If the program still runs, in
    // which case the result is STILL_ACTIVE with kExitCodeBit, the destructor takes care of the
    // reaping.
    Handle.reset();
    return result;
}

uint32_t ShellExecuteAndWait(const QString &FileName, const QString &Params, const QString &WorkDir,
                             bool ExitCodeOnTimeout, int32_t Timeout, bool RunAs)
{
    if (const uint32_t check = CheckWorkDir(WorkDir))
        return check;
    if (FileName.isEmpty())
        return ERROR_FILE_NOT_FOUND;

    // A program (by path or in PATH) runs itself; anything else that exists,
    // or an address, goes to the desktop's opener.
    const QByteArray name = EncodeFileName(FileName);
    // Where the name leads once the program runs in WorkDir. The checks below use this path,
    // because our own current folder may be a different one.
    const QByteArray path = name.startsWith('/') || WorkDir.isEmpty() ? name : EncodeFileName(WorkDir) + '/' + name;
    struct stat st;
    const bool exists = ::stat(path.constData(), &st) == 0;
    QByteArray command;
    if (exists && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0) {
        // By its path, so the shell does not look for the name in PATH.
        command = ProgramCommand(DecodeFileName(path.contains('/') ? path : "./" + path), Params);
    } else if (exists || FileName.contains(QLatin1String("://")) || FileName.startsWith(QLatin1String("mailto:"))) {
        // The name stays relative, since xdg-open is started in WorkDir. With "./" in front, a
        // file called -a is not taken for an option.
        QByteArray target = name;
        if (target.startsWith('-'))
            target.prepend("./");
        command = "xdg-open " + ShellQuote(target);
        if (CheckProgram(QStringLiteral("xdg-open"), WorkDir) != 0)
            return ERROR_FILE_NOT_FOUND;
    } else if (!name.contains('/') && CheckProgram(FileName, WorkDir) == 0) {
        command = ProgramCommand(FileName, Params);
    } else {
        const qsizetype slash = path.lastIndexOf('/');
        // Reports whether only the file is missing or its folder as well. For a bare name without
        // a folder part there is nothing more to test.
        return ErrnoToError(ENOENT, slash > 0 && !IsDirectory(path.left(slash)));
    }

    TSpawn spawn;
    spawn.WorkDir = EncodeFileName(WorkDir);
    // The script changes to WorkDir by itself and does not depend on the folder pkexec leaves it
    // in. Without RunAs, or when already elevated, the shell gets the command directly.
    if (RunAs && !IsProcessElevated())
        spawn.Argv = {QByteArrayLiteral("pkexec"), QByteArrayLiteral("/bin/sh"), QByteArrayLiteral("-c"),
                      ElevatedScript(command, WorkDir)};
    else
        spawn.Argv = ShellArgv(command);
    pid_t pid = -1;
    if (const int err = Spawn(spawn, pid))
        return StartError(err);
    TProcessHandle process = TProcessAccess::Make(pid);
    // Dropping the sign matters here, since WaitForProcess reads a negative value as no limit. The
    // lowest int32_t becomes 2147483648, one more than fits, and is cut to 2147483647.
    return WaitForProcess(process, int32_t(std::min<int64_t>(std::abs(int64_t(Timeout)), INT32_MAX)),
                          ExitCodeOnTimeout);
}

bool RunElevated(const QString &FileName, const QString &Params, int *ExitCode)
{
    // Returning false means nothing was started. That covers this case, parameters that need a
    // shell, and a failed pipe or start.
    if (IsProcessElevated())
        return false;
    const QList<QByteArray> argv = ElevatedCommand(FileName, Params);
    if (argv.isEmpty())
        return false;
    TPipeFds pipe;
    int(&pipeFds)[2] = pipe.Fd;
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    TSpawn spawn;
    spawn.Argv = argv;
    // Nothing is written to this pipe. Its closing is the signal: the read end reports the end
    // once the last copy of the write end is gone.
    spawn.Fd3 = pipeFds[1];
    pid_t pid = -1;
    const int err = Spawn(spawn, pid);
    ::close(pipeFds[1]);
    // Our own copy has to go first, or the read end would not see the end while this function
    // runs.
    pipeFds[1] = -1;
    if (err != 0)
        return false;
    TProcessHandle process = TProcessAccess::Make(pid);
    // pkexec holds descriptor 3 until it runs the program (every descriptor
    // above 2 closes there) or ends without it, refused (126) or failing
    // (127). The descriptor closes a moment before such an end.
    QByteArray none;
    // There is no overall limit, because the user may take any time to answer the password dialog.
    // WaitForEnd sets pipeFds[0] to -1 when the pipe ends, which stops the loop.
    while (pipeFds[0] >= 0) {
        if (WaitForEnd(*process, 100, false, pipeFds[0], &none) == TWaitEnd::Ended)
            break;
    }
    int closed = -1;
    // The further 100 ms separate a program that has started from pkexec about to end with 126 or
    // 127, as the pipe closes in both cases.
    if (!TProcessAccess::Reaped(*process) && WaitForEnd(*process, 100, false, closed, nullptr) != TWaitEnd::Ended) {
        if (!ExitCode)
            return true;
        // The program runs: its end is the caller's. A request to end this
        // process stops the wait (the program, root's now, goes on).
        while (!TerminationRequested())
            if (WaitForEnd(*process, 100, false, closed, nullptr) == TWaitEnd::Ended)
                break;
        if (!TProcessAccess::Reaped(*process)) {
            *ExitCode = 5;
            return true;
        }
    }
    const int status = TProcessAccess::Status(*process);
    // An end by a signal counts as started. ExitCode is written only in that case, so the caller's
    // value stays when the function returns false.
    const bool started = !WIFEXITED(status) || (WEXITSTATUS(status) != 126 && WEXITSTATUS(status) != 127);
    // Same convention as ResultFromWaitStatus but without kExitCodeBit: exit 3 gives 3 and signal
    // 15 gives 143.
    if (started && ExitCode)
        *ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return started;
}

QString ChildCommandWord(const QString &Word)
{
    // One special character is enough to quote the whole word for the shell: a$b becomes 'a$b'.
    // The detour through bytes is needed because ShellQuote works on the encoded name.
    for (const QChar c : Word) {
        if (IsShellSpecial(c))
            return DecodeFileName(ShellQuote(EncodeFileName(Word)));
    }
    return QuoteIfHasBlank(Word);
}

QString ChildCommandSwitch(const QString &Name, const QString &Value)
{
    // Name and value are tested and quoted as one word, so /log:a$b becomes '/log:a$b' with a
    // blank in front. Without special characters the usual form from CmdLineTextSwitch is used.
    const QString word = QLatin1Char('/') + Name + QLatin1Char(':') + Value;
    for (const QChar c : word) {
        if (IsShellSpecial(c))
            return QLatin1Char(' ') + ChildCommandWord(word);
    }
    return CmdLineTextSwitch(Name, Value);
}

} // namespace vl
