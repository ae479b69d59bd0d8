// Unattended runs of the real program against servers that misbehave on
// purpose (tests/ftp/hostile_ftpd.py, tests/mail/endless_smtpd.py): a reply
// that never ends, names in listings that lead out of their folder, a
// folder that holds itself without end. Each run must end by itself, with
// its memory and protocol logs bounded, and delete nothing outside its
// folder; a SIGTERM ends it at once.
#include "backup/model/MailSettings.h"
#include "blackbox/RestoreProgramFixture.h"
#include "common/ScriptPeer.h"
#include "platform/VisibleText.h"
#include "tasks/CleanUpTaskWriter.h"
#include "tasks/RestoreTaskWriter.h"
#include "tasks/VerifyTaskWriter.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vl;
using namespace vl::test;

namespace {

// What a real backup program may take at most, and a bound for any run
// here: both far above what a bounded run needs. A sanitized build keeps
// freed memory in quarantine (up to 256 MiB) and pads every block.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kMemoryLimitKiB = 400 * 1024;
#else
constexpr long kMemoryLimitKiB = 100 * 1024;
#endif
constexpr int kRunLimitMs = 60000;
// The most a protocol log may grow by in one run (its own limit and the
// line that says the rest is left out).
constexpr qint64 kLogLimitBytes = 32 * 1024 * 1024 + 4096;

// VmHWM of a running process in KiB (0 when it cannot be read).
long PeakKiBOf(pid_t APid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct TMeasuredRun {
    bool Exited = false;   // ended by itself (not killed here, no signal)
    int Exit = -1;
    int Signal = 0;        // the signal that ended it
    long PeakKiB = 0;      // its largest resident size
    bool TooBig = false;   // killed here for passing kMemoryLimitKiB
    bool TimedOut = false; // killed here after kRunLimitMs
    qint64 SinceTermMs = -1; // from the SIGTERM sent to its end
    QString Err;
};

// Runs the program as its own child (so that wait4 gives its own peak
// memory); sends SIGTERM once ATermWhen holds.
TMeasuredRun RunMeasured(const QString &ARoot, const QString &ALogs, const QStringList &AArgs,
                         const std::function<bool()> &ATermWhen = {})
{
    std::vector<std::string> args{VELKOR_BIN}, env;
    for (const QString &a : AArgs)
        args.push_back(a.toStdString());
    for (const QString &e : RunEnvironment(ARoot, ALogs).toStringList())
        env.push_back(e.toStdString());
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string home = (ARoot + QStringLiteral("/home")).toStdString();
    const std::string errFile = (ARoot + QStringLiteral("/stderr.txt")).toStdString();

    TMeasuredRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        if (::chdir(home.c_str()) == 0)
            ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return run;
    QElapsedTimer clock, sinceTerm;
    clock.start();
    for (;;) {
        int status = 0;
        rusage usage {};
        if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
            run.PeakKiB = std::max(run.PeakKiB, long(usage.ru_maxrss));
            if (sinceTerm.isValid())
                run.SinceTermMs = sinceTerm.elapsed();
            run.Exited = WIFEXITED(status) && !run.TooBig && !run.TimedOut;
            run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        run.PeakKiB = std::max(run.PeakKiB, PeakKiBOf(pid));
        if (!run.TooBig && run.PeakKiB > kMemoryLimitKiB) {
            run.TooBig = true;
            ::kill(pid, SIGKILL);
        }
        if (!run.TimedOut && clock.elapsed() > kRunLimitMs) {
            run.TimedOut = true;
            ::kill(pid, SIGKILL);
        }
        if (!sinceTerm.isValid() && ATermWhen && ATermWhen()) {
            ::kill(pid, SIGTERM);
            sinceTerm.start();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.Err = QString::fromUtf8(ReadIfExists(QString::fromStdString(errFile)));
    return run;
}

std::string DescribeRun(const TMeasuredRun &ARun)
{
    return QStringLiteral("exit %1, signal %2, peak %3 KiB%4%5\n%6")
        .arg(ARun.Exit)
        .arg(ARun.Signal)
        .arg(ARun.PeakKiB)
        .arg(ARun.TooBig ? QStringLiteral(", killed for its memory") : QString())
        .arg(ARun.TimedOut ? QStringLiteral(", killed after the time limit") : QString())
        .arg(ARun.Err)
        .toStdString();
}

class HostilePeerRunTest : public RestoreProgramTest {
protected:
    void SetUp() override
    {
        RestoreProgramTest::SetUp();
        // The program's settings switch the mail protocol log on.
        WriteBytes(Settings + QStringLiteral("/Velkor.ini"), "[Config]\nLogFiles=2\n");
        Record = Root + QStringLiteral("/commands.txt");
        Started = Root + QStringLiteral("/started");
        Tree = Root + QStringLiteral("/tree.json");
    }

    std::unique_ptr<TScriptPeer> StartFtp(const QStringList &AArgs)
    {
        return StartScriptPeer(QStringLiteral(VL_HOSTILE_FTP_SCRIPT),
                               QStringList{QStringLiteral("--record"), Record, QStringLiteral("--started"), Started}
                                   + AArgs);
    }

    // The settings of a connection to APeer's folder /backup, with the
    // protocol log on.
    static TFtpParams Server(const TScriptPeer &APeer)
    {
        TFtpParams p;
        p.Host = QStringLiteral("127.0.0.1");
        p.Port = APeer.Port;
        p.Username = QStringLiteral("velkor");
        p.Password = "secret";
        p.Directory = QStringLiteral("/backup");
        p.CaseMode = TTextChange::tcNone;
        p.ConnTimeout = 5000;
        p.ResponseTimeOut = 20000;
        p.WriteLog = true;
        return p;
    }

    QString CleanupTask(const TScriptPeer &APeer)
    {
        return WriteCleanUpTask(Tasks + QStringLiteral("/server.cuj"), QStringLiteral("/backup"),
                                [&](TUnicodeIniFile &i) { SetCleanUpFtp(i, Server(APeer)); });
    }

    TMeasuredRun Run(const QString &ASwitch, const QString &ATask, const std::function<bool()> &ATermWhen = {})
    {
        return RunMeasured(Root, Logs, QuietRunArgs(ASwitch, ATask, Settings, Logs), ATermWhen);
    }

    // The DELE and RMD commands the server received, with the paths they
    // resolved to.
    QStringList Deletions() const
    {
        return QString::fromUtf8(ReadIfExists(Record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString TaskLogText(const QString &ATask) const { return QString::fromUtf8(ReadIfExists(TaskLog(ATask))); }

    // The three runs over the server's /backup: verify (against a
    // reference holding old.txt), cleanup and restore (into Target).
    struct TServerRun {
        const char *Label;
        QString Switch, Task;
    };
    std::vector<TServerRun> ServerRuns(const TScriptPeer &APeer)
    {
        const QString reference = MakeTempDir(QStringLiteral("reference"));
        WriteBytes(reference + QStringLiteral("/old.txt"), "old\n");
        return {
            {"verify", QStringLiteral("/verify"),
             WriteVerifyTask(Tasks + QStringLiteral("/server.vfj"), QString(), reference,
                             [&](TUnicodeIniFile &i) { SetVerifyFtp(i, Server(APeer)); })},
            {"cleanup", QStringLiteral("/clean"), CleanupTask(APeer)},
            {"restore", QStringLiteral("/restore"),
             WriteRestoreTask(Tasks + QStringLiteral("/server.rsj"), QString(), Target,
                              [&](TUnicodeIniFile &i) { SetRestoreFtp(i, Server(APeer)); })},
        };
    }

    // The server's folders and files (--tree) as one digest.
    QByteArray TreeDigest() const
    {
        return QCryptographicHash::hash(ReadIfExists(Tree), QCryptographicHash::Sha256).toHex();
    }

    QString Record, Started, Tree;
};

// A server whose reply never ends (at the greeting, the feature list, the
// working folder; the mail server at its greeting and its EHLO): the run
// ends by itself with the error, without taking memory, and the protocol
// log stays within its limit.
TEST_F(HostilePeerRunTest, EndlessRepliesEndTheRun)
{
    const struct {
        const char *Label;
        bool Mail;
        const char *Endless;
    } cases[] = {
        {"FTP greeting", false, "greeting"}, {"FTP feature list", false, "feat"}, {"FTP PWD", false, "pwd"},
        {"SMTP greeting", true, "greeting"}, {"SMTP EHLO", true, "ehlo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString endless = QString::fromLatin1(c.Endless);
        std::unique_ptr<TScriptPeer> peer;
        QString task, log;
        if (c.Mail) {
            peer = StartScriptPeer(QStringLiteral(VL_ENDLESS_SMTP_SCRIPT), {QStringLiteral("--endless"), endless});
            ASSERT_TRUE(peer);
            const QString folder = MakeTempDir(QStringLiteral("clean"));
            task = WriteCleanUpTask(Tasks + QStringLiteral("/mailed.cuj"), folder, [&](TUnicodeIniFile &i) {
                TMailData mail;
                ResetMailData(mail);
                mail.SMTP = QStringLiteral("127.0.0.1");
                mail.Port = peer->Port;
                mail.Sender = QStringLiteral("cleanup@example.com");
                mail.Recipients = QStringLiteral("admin@example.com");
                SaveMailDataToIni(i, QStringLiteral("Mail"), mail);
                SetCleanUpKey(i, "SendMail", int(TMailMode::mmAlways));
            });
            log = Logs + QStringLiteral("/VlSmtp.log");
        } else {
            peer = StartFtp({QStringLiteral("--endless"), endless});
            ASSERT_TRUE(peer);
            task = CleanupTask(*peer);
            log = Logs + QStringLiteral("/VlFtp.log");
        }
        QFile::remove(log);
        const TMeasuredRun r = Run(QStringLiteral("/clean"), task);
        EXPECT_TRUE(r.Exited) << DescribeRun(r);
        EXPECT_LT(r.PeakKiB, kMemoryLimitKiB) << DescribeRun(r);
        if (!c.Mail) {
            EXPECT_EQ(r.Exit, 3) << DescribeRun(r);
        }
        // The reason: in the task log, or in the protocol log of the
        // connection that failed.
        const QString reasons = TaskLogText(task) + QString::fromUtf8(ReadIfExists(log));
        EXPECT_TRUE(reasons.contains(QStringLiteral("The server's reply is too long")))
            << TaskLogText(task).toStdString();
        EXPECT_TRUE(QFileInfo::exists(log));
        EXPECT_LE(QFileInfo(log).size(), kLogLimitBytes);
    }
}

// A SIGTERM while a server sends a reply line by line without end: the
// program ends at once, as cancelled, instead of waiting for the reply.
TEST_F(HostilePeerRunTest, TerminateSignalEndsAnEndlessReply)
{
    auto peer = StartFtp(
        {QStringLiteral("--endless"), QStringLiteral("feat"), QStringLiteral("--pace"), QStringLiteral("0.05")});
    ASSERT_TRUE(peer);
    const TMeasuredRun r = Run(QStringLiteral("/clean"), CleanupTask(*peer), [&] { return QFile::exists(Started); });
    EXPECT_TRUE(r.Exited) << DescribeRun(r);
    EXPECT_GE(r.SinceTermMs, 0) << DescribeRun(r);
    EXPECT_LT(r.SinceTermMs, 15000) << DescribeRun(r);
}

// Folder names in a listing that lead out of the folder ("../outside",
// "a/b", "x\y"), with and without a folder that lists itself without end:
// the cleanup deletes in its folder what it should, names each refused
// entry in an error line and deletes nothing outside.
TEST_F(HostilePeerRunTest, CleanupOfAHostileListingStaysInItsFolder)
{
    const struct {
        const char *Label;
        QStringList Args;
    } cases[] = {
        {"names that lead out", {QStringLiteral("--no-loop")}},
        {"names and a cycle", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QFile::remove(Record);
        auto peer = StartFtp(c.Args);
        ASSERT_TRUE(peer);
        const QString task = CleanupTask(*peer);
        const TMeasuredRun r = Run(QStringLiteral("/clean"), task);
        const QString log = TaskLogText(task);
        EXPECT_TRUE(r.Exited) << DescribeRun(r);
        EXPECT_EQ(r.Exit, 4) << DescribeRun(r) << log.toStdString();
        const QStringList deleted = Deletions();
        EXPECT_TRUE(deleted.contains(QStringLiteral("DELE /backup/old.txt"))) << deleted.join(u'\n').toStdString();
        EXPECT_TRUE(deleted.contains(QStringLiteral("RMD /backup/empty"))) << deleted.join(u'\n').toStdString();
        for (const QString &d : deleted)
            EXPECT_TRUE(d.section(QLatin1Char(' '), 1).startsWith(QStringLiteral("/backup/"))) << d.toStdString();
        for (const char *name : {"../outside", "a/b", "x\\y"})
            EXPECT_TRUE(HasErrorLineWith(log, QStringLiteral("Entry name leads outside the directory: \"/backup/")
                                                  + VisibleText(QLatin1String(name)) + QLatin1Char('"')))
                << name << "\n" << log.toStdString();
        EXPECT_EQ(HasErrorLineWith(log, QStringLiteral("levels deep, not entered: \"/backup/loop/loop/")),
                  c.Args.isEmpty())
            << log.toStdString();
    }
}

// The walks of a verify and of a restore over the same listing end by
// themselves, with the refused entries as errors; the restore writes
// nothing outside its target.
TEST_F(HostilePeerRunTest, VerifyAndRestoreOfAHostileListingEnd)
{
    auto peer = StartFtp({});
    ASSERT_TRUE(peer);
    const QString reference = MakeTempDir(QStringLiteral("reference"));
    WriteBytes(reference + QStringLiteral("/old.txt"), "old\n");
    const QString verify = WriteVerifyTask(Tasks + QStringLiteral("/server.vfj"), QString(), reference,
                                           [&](TUnicodeIniFile &i) { SetVerifyFtp(i, Server(*peer)); });
    const QString restore = WriteRestoreTask(Tasks + QStringLiteral("/server.rsj"), QString(), Target,
                                             [&](TUnicodeIniFile &i) { SetRestoreFtp(i, Server(*peer)); });
    const struct {
        const char *Label;
        QString Switch, Task, Refused;
    } cases[] = {
        {"verify", QStringLiteral("/verify"), verify, QStringLiteral("Entry name leads outside the directory: ")},
        {"restore", QStringLiteral("/restore"), restore, QStringLiteral("Entry name leads outside the destination: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const TMeasuredRun r = Run(c.Switch, c.Task);
        const QString log = TaskLogText(c.Task);
        EXPECT_TRUE(r.Exited) << DescribeRun(r);
        EXPECT_EQ(r.Exit, 4) << DescribeRun(r) << log.toStdString();
        for (const char *name : {"../outside", "a/b", "x\\y"})
            EXPECT_TRUE(log.contains(c.Refused + QLatin1Char('"') + QStringLiteral("/backup/") + VisibleText(QLatin1String(name))))
                << name << "\n" << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("levels deep, not entered: \"/backup/loop/loop/"))) << log.toStdString();
    }
    QStringList restored;
    for (QDirIterator it(Target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        restored << it.next().mid(Target.size() + 1);
    EXPECT_EQ(restored, QStringList{QStringLiteral("old.txt")});
    EXPECT_TRUE(Deletions().isEmpty()) << Deletions().join(u'\n').toStdString();
}

// A listing of the task's folder that fails (refused, its data connection
// reset, longer than the listing bound) is an error of every run, never an
// empty folder: no "OK (No files verified)", no "No matching files", and
// nothing on the server changes.
TEST_F(HostilePeerRunTest, AFailedListingIsAnErrorOfTheRun)
{
    for (const char *fault : {"refuse", "drop", "huge"}) {
        SCOPED_TRACE(fault);
        auto peer = StartFtp({QStringLiteral("--no-loop"), QStringLiteral("--tree"), Tree, QStringLiteral("--list-fault"),
                              QLatin1String(fault), QStringLiteral("--listing-bytes"),
                              QString::number(80 * 1024 * 1024)});
        ASSERT_TRUE(peer);
        const QByteArray before = TreeDigest();
        ASSERT_FALSE(ReadIfExists(Tree).isEmpty());
        for (const TServerRun &run : ServerRuns(*peer)) {
            SCOPED_TRACE(run.Label);
            // The memory a listing up to its bound takes is no matter here.
            const TOutcome r = ToolRun(run.Switch, run.Task);
            const QString &log = r.Log;
            EXPECT_TRUE(r.Exit == 3 || r.Exit == 4) << r.Exit << r.Err.toStdString() << log.toStdString();
            EXPECT_TRUE(HasErrorLineWith(log, QStringLiteral("Could not read directory: \"/backup\"")))
                << log.toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("Status: OK"))) << log.toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("No matching files"))) << log.toStdString();
            EXPECT_EQ(TreeDigest(), before);
            EXPECT_TRUE(Deletions().isEmpty()) << Deletions().join(u'\n').toStdString();
        }
    }
}

// A SIGTERM in the middle of a verify or restore walk deep down a server
// folder: the run reconnects nowhere and ends within two seconds, as
// cancelled (exit code 5).
TEST_F(HostilePeerRunTest, TerminateSignalEndsAServerWalkAtOnce)
{
    auto peer = StartFtp({QStringLiteral("--slow-from"), QStringLiteral("30"), QStringLiteral("--pace"),
                          QStringLiteral("0.5")});
    ASSERT_TRUE(peer);
    for (const TServerRun &run : ServerRuns(*peer)) {
        if (run.Switch == QStringLiteral("/clean"))
            continue; // the cleanup's walk: CleanupOfAHostileListingStaysInItsFolder
        SCOPED_TRACE(run.Label);
        QFile::remove(Started);
        const TMeasuredRun r = Run(run.Switch, run.Task, [&] { return QFile::exists(Started); });
        EXPECT_TRUE(r.Exited) << DescribeRun(r);
        EXPECT_EQ(r.Exit, 5) << DescribeRun(r) << TaskLogText(run.Task).toStdString();
        EXPECT_GE(r.SinceTermMs, 0) << DescribeRun(r);
        EXPECT_LT(r.SinceTermMs, 2000) << DescribeRun(r);
    }
}

// Control bytes in a server's reply (ESC, BEL, a bare CR) reach neither
// the task log nor the protocol log as they are: they are written as
// "\xNN".
TEST_F(HostilePeerRunTest, ControlBytesOfARepliesAreEscapedInTheLogs)
{
    auto peer = StartFtp({QStringLiteral("--no-loop"), QStringLiteral("--control-bytes")});
    ASSERT_TRUE(peer);
    const TServerRun verify = ServerRuns(*peer).front();
    const QString protocolLog = Logs + QStringLiteral("/VlFtp.log");
    QFile::remove(protocolLog);
    const TMeasuredRun r = Run(verify.Switch, verify.Task);
    const QString log = TaskLogText(verify.Task);
    EXPECT_EQ(r.Exit, 4) << DescribeRun(r) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("No\\x1B[2J access\\x07 here"))) << log.toStdString();
    for (const QString &file : {TaskLog(verify.Task), protocolLog}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray bytes = ReadIfExists(file);
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(bytes.contains('\x1b'));
        EXPECT_FALSE(bytes.contains('\x07'));
        EXPECT_FALSE(QByteArray(bytes).replace("\r\n", "\n").contains('\r'));
    }
    EXPECT_TRUE(ReadIfExists(protocolLog).contains("550 No\\x1B[2J access\\x07 here\\rNOW"));
}

} // namespace
