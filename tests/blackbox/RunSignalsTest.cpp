// Runs that meet a request to end (SIGTERM from a scheduler, Ctrl+C), a
// second run of the same task, and a destination that fills up: the real
// program, its exit code, its log and what it leaves in the destination and
// the settings folder.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "common/OtherUserLock.h"
#include "core/Destinations.h"
#include "core/IniFile.h"
#include "core/LockFile.h"
#include "engine/ExtFileTools.h"
#include "platform/TaskLock.h"
#include "ui/ExternalProgramsDialog.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vl;
using namespace vl::test;

namespace {

// Data that does not compress, different for each seed.
QByteArray Noise(qsizetype ASize, uint64_t ASeed)
{
    QByteArray b(ASize, Qt::Uninitialized);
    uint64_t x = 0x9e3779b97f4a7c15u ^ (ASeed * 0x2545F4914F6CDD1Du);
    for (qsizetype i = 0; i < b.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b[i] = char(x);
    }
    return b;
}

// Files below ADir that are temporary copies, or Velkor's lock file.
QStringList Leftovers(const QString &ADir)
{
    QStringList out;
    QDirIterator it(ADir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (IsTempCopyName(it.fileName()) || it.fileName() == QLatin1String(kLockFileName))
            out << file;
    }
    return out;
}

// A copy of AName is being written below ADir (under its own or a
// temporary name).
bool Writing(const QString &ADir, const QString &AName)
{
    QDirIterator it(ADir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (IsTempCopyName(it.fileName()) || it.fileName() == AName)
            return true;
    }
    return false;
}

// The process catches ASignal (its handler is installed).
bool Catches(qint64 APid, int ASignal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(APid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (ASignal - 1)) & 1;
    return false;
}

class RunSignalsTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
    }

    QStringList Args(const QString &ATask) const
    {
        return QuietRunArgs(QStringLiteral("/force"), ATask, Settings, Logs);
    }

    QString Log(const QString &ATask) const
    {
        return QString::fromUtf8(ReadIfExists(TaskLog(ATask))).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    // What runs leave behind anywhere they write.
    QStringList AllLeftovers() const { return Leftovers(Dest) + Leftovers(Settings) + Leftovers(Root); }

    QString Root;
};

const struct {
    int Signal;
    const char *Name;
} kEndSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT (Ctrl+C)"}};

// Writes a program to run before a backup, at Tasks/<AName>: it makes
// AStarted (when given) and then waits while AHold exists; with AFirstOnly
// a run that finds AStarted made ends at once.
QString WaitingProgram(const QString &ATasks, const QString &AName, const QString &AStarted, const QString &AHold,
                       bool AFirstOnly = false)
{
    const QString path = ATasks + QLatin1Char('/') + AName;
    QByteArray body = "#!/bin/sh\n";
    if (AFirstOnly)
        body += "[ -e '" + AStarted.toUtf8() + "' ] && exit 0\n";
    if (!AStarted.isEmpty())
        body += "touch '" + AStarted.toUtf8() + "'\n";
    body += "while [ -e '" + AHold.toUtf8() + "' ]; do sleep 0.05; done\n";
    WriteBytes(path, body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A scheduler's stop and Ctrl+C in the middle of a copy: the run ends as
// cancelled, with its temporary copy and its lock file gone.
TEST_F(RunSignalsTest, SignalDuringACopyCancelsTheRun)
{
    // Slow enough (256 kByte/s) that the signal comes while the big file
    // is written.
    const TTree tree{{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("big.bin"), Noise(6 * 1024 * 1024, 1)}};
    WriteTree(Src, tree);
    for (const auto &s : kEndSignals) {
        SCOPED_TRACE(s.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString task = MakeTask(QStringLiteral("slow"), [](TBackupForm &f) { f.MaxRate = 256; });
        QProcess p;
        StartVelkor(p, Root, Logs, Args(task));
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(PollFor([&] { return Writing(Dest, QStringLiteral("big.bin")) || p.state() == QProcess::NotRunning; },
                            kForceRunTimeoutMs));
        ASSERT_EQ(p.state(), QProcess::Running) << Log(task).toStdString();
        ::kill(pid_t(p.processId()), s.Signal);
        EXPECT_EQ(FinishRun(p), 5) << Log(task).toStdString();
        EXPECT_TRUE(LineStarting(Log(task), QStringLiteral("  Status: Canceled by user - "))
                        .startsWith(QStringLiteral("  Status: ")))
            << Log(task).toStdString();
        EXPECT_EQ(AllLeftovers(), QStringList());
        // No cut file under a final name.
        for (const auto &[path, data] : DestView(Dest))
            EXPECT_EQ(data, tree.at(QFileInfo(path).fileName())) << path.toStdString();
    }
}

// A signal as soon as the program can take it, long before the run would
// start: the program ends as cancelled (exit code 5), instead of dying by
// the signal or ending as if it had run.
TEST_F(RunSignalsTest, SignalWhileStartingEndsTheProgramAsCancelled)
{
    WriteTree(Src, SampleTree());
    for (const auto &s : kEndSignals) {
        SCOPED_TRACE(s.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString task = MakeTask(QStringLiteral("early"));
        const QString ini = Settings + QStringLiteral("/Velkor.ini");
        QFile::remove(ini);
        QProcess p;
        StartVelkor(p, Root, Logs, Args(task));
        ASSERT_TRUE(p.waitForStarted());
        const qint64 pid = p.processId();
        // The handler is there before the start-up reads or writes its
        // settings, the first thing of the program's own.
        bool caught = false;
        bool settingsWritten = false;
        QElapsedTimer clock;
        clock.start();
        while (!caught && p.state() == QProcess::Running && clock.elapsed() < kForceRunTimeoutMs) {
            caught = Catches(pid, s.Signal);
            settingsWritten = QFileInfo::exists(ini);
            if (!caught)
                ::usleep(200);
        }
        ASSERT_TRUE(caught) << "the program never caught the signal";
        EXPECT_FALSE(settingsWritten) << "the handler came only after the start-up had written its settings";
        ::kill(pid_t(pid), s.Signal);
        EXPECT_EQ(FinishRun(p), 5) << Log(task).toStdString();
        EXPECT_EQ(AllLeftovers(), QStringList());
    }
}

// A signal at any instant of the start: a log that was begun ends with
// the run's status lines, and the program ends as cancelled (or, when
// the run was already done, with its result).
TEST_F(RunSignalsTest, SignalAtAnyInstantOfTheStartLeavesAWholeLog)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("instant"));
    for (int delayUs = 0; delayUs <= 80000; delayUs += 2500) {
        SCOPED_TRACE(testing::Message() << "SIGTERM after " << delayUs << " us");
        QFile::remove(TaskLog(task));
        QProcess p;
        StartVelkor(p, Root, Logs, Args(task));
        ASSERT_TRUE(p.waitForStarted());
        // From the moment the program takes the signal.
        ASSERT_TRUE(PollFor([&] { return Catches(p.processId(), SIGTERM) || p.state() != QProcess::Running; },
                            kForceRunTimeoutMs));
        ::usleep(useconds_t(delayUs));
        ::kill(pid_t(p.processId()), SIGTERM);
        const int exit = FinishRun(p);
        const QString log = Log(task);
        EXPECT_TRUE(exit == 5 || (exit == 0 && log.contains(QStringLiteral("\n  Status: OK - "))))
            << exit << "\n" << log.toStdString();
        if (!log.isEmpty()) {
            EXPECT_TRUE(log.contains(QStringLiteral("\n  Status: "))) << log.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("  ==> End: "))) << log.toStdString();
        }
    }
}

// A request to end during the start delay (/delay:) ends the wait: the
// program ends as cancelled at once, the task not run, instead of keeping
// a scheduler's stop waiting for the rest of the delay.
TEST_F(RunSignalsTest, SignalDuringTheStartDelayEndsTheProgramAtOnce)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("delayed"));
    QProcess p;
    StartVelkor(p, Root, Logs, Args(task) << QStringLiteral("/delay:3600"));
    ASSERT_TRUE(p.waitForStarted());
    const qint64 pid = p.processId();
    // Well into the delay: the start-up is over and the wait has begun.
    ::usleep(1500000 * kSanitizerSlowdown);
    ASSERT_EQ(p.state(), QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_EQ(FinishRun(p), 5) << Log(task).toStdString();
    EXPECT_LT(clock.elapsed(), 10000 * kSanitizerSlowdown);
    EXPECT_TRUE(DestView(Dest).empty()) << Describe(DestView(Dest)).join(u'\n').toStdString();
}

// A request to end while the run waits for its program before the backup
// ends the wait and cancels the run: the log says so (no time-out of the
// program, no error of the run), nothing is copied, exit code 5.
TEST_F(RunSignalsTest, SignalDuringTheProgramBeforeCancelsTheRun)
{
    WriteTree(Src, SampleTree());
    const QString started = Root + QStringLiteral("/started");
    const QString hold = Root + QStringLiteral("/hold");
    // The program is the user's: a cancelled run stops waiting for it but
    // leaves it running, so it ends once the test lets it.
    const QString script = WaitingProgram(Tasks, QStringLiteral("before.sh"), started, hold);
    for (const auto &s : kEndSignals) {
        SCOPED_TRACE(s.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        QFile::remove(started);
        const QString task = MakeTask(QStringLiteral("before"), [&](TBackupForm &f) {
            f.BuPreCmd.Command = script;
            f.BuPreCmd.Wait = kWaitRun;
            f.cbPreC.SetChecked(true);
        });
        QFile::remove(TaskLog(task));
        WriteBytes(hold, "");
        const auto release = qScopeGuard([&] { QFile::remove(hold); });
        QProcess p;
        StartVelkor(p, Root, Logs, Args(task));
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(PollFor([&] { return QFileInfo::exists(started) || p.state() == QProcess::NotRunning; }));
        ASSERT_EQ(p.state(), QProcess::Running) << Log(task).toStdString();
        ::kill(pid_t(p.processId()), s.Signal);
        EXPECT_EQ(FinishRun(p), 5) << Log(task).toStdString();
        const QString log = Log(task);
        EXPECT_TRUE(HasLine(log, QStringLiteral("  *** Canceled by user"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Time out"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("\n  Status: Canceled by user - "))) << log.toStdString();
        EXPECT_TRUE(DestView(Dest).empty()) << Describe(DestView(Dest)).join(u'\n').toStdString();
        EXPECT_EQ(AllLeftovers(), QStringList());
    }
}

// One run of a task at a time: a second start of the task, also under
// another name of the same file (a symbolic or a hard link), after an
// editor's save put a new file under the task's name (as the run's own
// write-back of its statistics does), from another session (another
// runtime folder and home, as cron beside the desktop), and without a
// usable runtime folder, is refused at once with exit code 5 and a line
// saying why, and the first run goes on undisturbed; another task runs
// beside it. A killed run's lock blocks no later run.
TEST_F(RunSignalsTest, SecondRunOfARunningTaskIsRefused)
{
    WriteTree(Src, SampleTree());
    const QString hold = Root + QStringLiteral("/hold");
    const QString started = Root + QStringLiteral("/started");
    // Only the run that comes first waits: a second run that is let through
    // ends at once (and fails the test) rather than waiting for the first.
    const QString script = WaitingProgram(Tasks, QStringLiteral("wait.sh"), started, hold, true);
    const QString task = MakeTask(QStringLiteral("nightly"), [&](TBackupForm &f) {
        f.BuPreCmd.Command = script;
        f.BuPreCmd.Wait = kWaitRun;
        f.BuPreCmd.ErrorLevel = 1;
        f.cbPreC.SetChecked(true);
    });
    const QString link = Root + QStringLiteral("/nightly-link.buj");
    ASSERT_TRUE(QFile::link(task, link));
    const QString hardLink = Root + QStringLiteral("/nightly-hard.buj");
    ASSERT_EQ(::link(QFile::encodeName(task).constData(), QFile::encodeName(hardLink).constData()), 0);
    const QString firstDest = Dest;
    Dest = MakeTempDir(QStringLiteral("other"));
    const QString other = MakeTask(QStringLiteral("other"));
    Dest = firstDest;

    // The first run waits in its program before the backup.
    WriteBytes(hold, "");
    QProcess first;
    StartVelkor(first, Root, Logs, Args(task));
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(PollFor([&] { return QFileInfo::exists(started) || first.state() == QProcess::NotRunning; }));
    ASSERT_EQ(first.state(), QProcess::Running) << Log(task).toStdString();

    // An editor saves the task while the first run waits: a new file
    // takes the name; the hard link keeps the file the first run started.
    const QByteArray saved = ReadIfExists(task);
    const QString save = Tasks + QStringLiteral("/.nightly.buj.saving");
    // A hard link made to the saved file, under a name of its own.
    const QString savedLink = Root + QStringLiteral("/nightly-saved.buj");
    // Another session: its own runtime folder, home and state folder.
    QProcessEnvironment otherSession;
    otherSession.insert(QStringLiteral("XDG_RUNTIME_DIR"), MakeTempDir(QStringLiteral("runtime2")));
    otherSession.insert(QStringLiteral("HOME"), MakeTempDir(QStringLiteral("home2")));
    otherSession.insert(QStringLiteral("XDG_STATE_HOME"), MakeTempDir(QStringLiteral("state2")));
    // A runtime folder that cannot be used: its "velkor" is open to others.
    const QString badRuntime = MakeTempDir(QStringLiteral("runtime3"));
    ASSERT_TRUE(QDir().mkpath(badRuntime + QStringLiteral("/velkor")));
    ::chmod(QFile::encodeName(badRuntime + QStringLiteral("/velkor")).constData(), 0755);
    QProcessEnvironment noRuntime;
    noRuntime.insert(QStringLiteral("XDG_RUNTIME_DIR"), badRuntime);
    enum TBefore { Nothing, Save, SaveAndLink };
    const struct {
        QString Start; // the task file as named on the command line
        QString Log;   // the log the refusal goes to
        TBefore Before; // what is done before this start
        QProcessEnvironment Env = {};
        const char *Name = "";
    } seconds[] = {{task, TaskLog(task), Nothing},
                   {link, Logs + QStringLiteral("/nightly-link.log"), Nothing},
                   {hardLink, Logs + QStringLiteral("/nightly-hard.log"), Nothing},
                   {task, TaskLog(task), Nothing, noRuntime, " without a usable runtime folder"},
                   {task, TaskLog(task), Save},
                   {hardLink, Logs + QStringLiteral("/nightly-hard.log"), Save},
                   {task, TaskLog(task), Save, otherSession, " from another session"},
                   {savedLink, Logs + QStringLiteral("/nightly-saved.log"), SaveAndLink}};
    for (const auto &c : seconds) {
        SCOPED_TRACE(c.Start.toStdString() + (c.Before != Nothing ? " after a save" : "") + c.Name);
        if (c.Before != Nothing) {
            struct stat before = {}, after = {};
            ASSERT_EQ(::stat(QFile::encodeName(task).constData(), &before), 0);
            WriteBytes(save, saved);
            ASSERT_EQ(::rename(QFile::encodeName(save).constData(), QFile::encodeName(task).constData()), 0);
            ASSERT_EQ(::stat(QFile::encodeName(task).constData(), &after), 0);
            ASSERT_NE(after.st_ino, before.st_ino) << "the save left the file the first run locked";
        }
        if (c.Before == SaveAndLink) {
            ASSERT_EQ(::link(QFile::encodeName(task).constData(), QFile::encodeName(savedLink).constData()), 0);
        }
        QString err;
        EXPECT_EQ(RunVelkor(Root, Logs, Args(c.Start), &err, c.Env), 5) << err.toStdString();
        const QString log = QString::fromUtf8(ReadIfExists(c.Log)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // The first run holds the task log: the refusal may go to "<name>-1.log".
        const QString held = QString::fromUtf8(ReadIfExists(QString(c.Log).replace(QStringLiteral(".log"), QStringLiteral("-1.log"))));
        const QString line = QStringLiteral("  *** The task is already running: ") + c.Start;
        const QString refused = QString(HasLine(log, line) ? log : held).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_TRUE(HasLine(refused, line)) << log.toStdString() << "\n---\n" << held.toStdString();
        // Its status line says why, not that a user cancelled it.
        EXPECT_TRUE(refused.contains(QStringLiteral("\n  Status: The task is already running - Elapsed time: ")))
            << refused.toStdString();
        EXPECT_TRUE(err.contains(c.Start + QStringLiteral(": exit code 5 - "))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("The task is already running"))) << err.toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);
    }
    // Another task is no second run.
    EXPECT_EQ(ForceRun(Root, other, Settings, Logs), 0) << Log(other).toStdString();

    QFile::remove(hold);
    EXPECT_EQ(FinishRun(first), 0) << Log(task).toStdString();
    EXPECT_EQ(DestView(BuildTargetDir(1, QString(), Dest, Src)), SampleTree());

    // A run killed while it holds the task: the next run takes it.
    QFile::remove(started);
    WriteBytes(hold, "");
    QProcess killed;
    StartVelkor(killed, Root, Logs, Args(task));
    ASSERT_TRUE(killed.waitForStarted());
    ASSERT_TRUE(PollFor([&] { return QFileInfo::exists(started) || killed.state() == QProcess::NotRunning; }));
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished());
    QFile::remove(hold);
    EXPECT_EQ(ForceRun(Root, task, Settings, Logs), 0) << Log(task).toStdString();
    EXPECT_EQ(AllLeftovers(), QStringList());
}

// A request to end that comes once a run has logged its result (its status
// lines are in its log, or it writes its statistics back into the task
// file, its last step) cancels nothing of it: the program ends with the
// run's own exit code, the log says what was done and the task file gets
// its counts. A task of the list not begun yet is not begun: it is
// cancelled, and says so. The program is stopped a moment after the
// watched event, so on a busy machine the next task may have begun by
// then: it waits in its program before the backup until the signal has
// come, and is cancelled there without copying anything.
TEST_F(RunSignalsTest, SignalAfterTheWorkIsDoneKeepsTheResult)
{
    WriteTree(Src, SampleTree());
    const QString hold = Root + QStringLiteral("/hold");
    const QString script = WaitingProgram(Tasks, QStringLiteral("wait.sh"), QString(), hold);
    enum TStop { StatusLogged, StatisticsWritten };
    const struct {
        TStop Stop;
        const char *Name;
    } stops[] = {{StatusLogged, "status lines logged"}, {StatisticsWritten, "statistics renamed into the task file"}};
    const auto backupCount = [](const QString &ATask) {
        return TUnicodeIniFile::CreateForRead(ATask).ReadInteger(QStringLiteral("Global"), QStringLiteral("BackupCount"), -1);
    };
    for (const auto &stop : stops) {
        for (const auto &s : kEndSignals) {
            for (const bool second : {false, true}) {
                SCOPED_TRACE(testing::Message() << stop.Name << ", " << s.Name << (second ? ", a second task listed" : ""));
                Dest = MakeTempDir(QStringLiteral("dest"));
                const QString task = MakeTask(QStringLiteral("late"));
                const QString firstDest = Dest;
                const QString nextDest = MakeTempDir(QStringLiteral("next"));
                Dest = nextDest;
                const QString next = MakeTask(QStringLiteral("next"), [&](TBackupForm &f) {
                    f.BuPreCmd.Command = script;
                    f.BuPreCmd.Wait = kWaitRun;
                    f.cbPreC.SetChecked(true);
                });
                Dest = firstDest;
                WriteBytes(hold, "");
                QFile::remove(TaskLog(task));
                QFile::remove(TaskLog(next));
                const int countBefore = backupCount(task);
                const int watch = ::inotify_init1(IN_CLOEXEC);
                ASSERT_GE(watch, 0);
                const bool statusStop = stop.Stop == StatusLogged;
                const QString watched = statusStop ? Logs : Tasks;
                const QString name = QFileInfo(task).fileName();
                ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(watched).constData(),
                                              statusStop ? IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO : IN_MOVED_TO),
                          0);
                // Each task of a list is an argument of its own (a comma
                // belongs to a file name).
                QStringList args = Args(task);
                if (second)
                    args.insert(args.indexOf(task) + 1, next);
                QProcess p;
                StartVelkor(p, Root, Logs, args);
                ASSERT_TRUE(p.waitForStarted());
                const bool stopped = StopAtEvent(p, watch, [&](const inotify_event &e) {
                    // The log may be written under another name first.
                    if (statusStop)
                        return Log(task).contains(QStringLiteral("\n  Status: "));
                    return e.len > 0 && QFile::decodeName(e.name) == name;
                });
                ::close(watch);
                ASSERT_TRUE(stopped) << Log(task).toStdString();
                ::kill(pid_t(p.processId()), s.Signal);
                ::kill(pid_t(p.processId()), SIGCONT);
                QFile::remove(hold);
                EXPECT_EQ(FinishRun(p), second ? 5 : 0) << Log(task).toStdString();
                const QString log = Log(task);
                EXPECT_TRUE(LineStarting(log, QStringLiteral("  Status: ")).startsWith(QStringLiteral("  Status: OK - ")))
                    << log.toStdString();
                EXPECT_FALSE(log.contains(QStringLiteral("Canceled"))) << log.toStdString();
                EXPECT_EQ(backupCount(task), countBefore + 1);
                EXPECT_EQ(DestView(BuildTargetDir(1, QString(), Dest, Src)), SampleTree());
                if (second) {
                    const QString nextLog = Log(next);
                    // Not begun: its log has the line of a run cancelled
                    // before its start; begun: it is cancelled in its
                    // program before the backup.
                    if (!HasLine(nextLog, QStringLiteral("  *** Canceled by user"))) {
                        EXPECT_TRUE(nextLog.contains(QStringLiteral("\n  Status: Canceled by user - "))) << nextLog.toStdString();
                    }
                    EXPECT_TRUE(QDir(nextDest).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
                }
                EXPECT_EQ(AllLeftovers(), QStringList());
            }
        }
    }
}

// A lock that another program holds is no run of the task: the run is
// refused with a line naming that program's process and the file it
// locks, never "The task is already running"; once it lets go the task
// runs. Both the task file itself and the task's own lock file.
TEST_F(RunSignalsTest, LockOfAnotherProgramIsNamedAsSuch)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("held"));
    QString folder, error;
    {
        const TScopedEnv env{{"VELKOR_ACCOUNT_HOME", Root + QStringLiteral("/account")}};
        folder = TTaskLock::Folder(error);
    }
    ASSERT_TRUE(folder.startsWith(Root + QStringLiteral("/account/"))) << folder.toStdString() << error.toStdString();
    const QString lockFile = folder + QLatin1Char('/') + TTaskLock::LockName(task);
    // A program may lock by flock or by a classic byte-range lock.
    const auto flockIt = [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; };
    const auto rangeLockIt = [](int fd) {
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        return ::fcntl(fd, F_SETLK, &fl) == 0;
    };
    const struct {
        const char *Name;
        QString Locked;
        QString Line; // after the locked file's name
        std::function<bool(int)> Lock;
    } cases[] = {{"the task file", task, QString(), flockIt},
                 {"the task's lock file", lockFile, QStringLiteral(" - ") + task, rangeLockIt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(TaskLog(task));
        const int fd = ::open(QFile::encodeName(c.Locked).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(c.Lock(fd));
        EXPECT_EQ(ForceRun(Root, task, Settings, Logs), 5) << Log(task).toStdString();
        const QString line = QStringLiteral("  *** The task is locked by another program (process %1): %2")
                                 .arg(::getpid())
                                 .arg(c.Locked)
                             + c.Line;
        EXPECT_TRUE(HasLine(Log(task), line)) << line.toStdString() << "\n" << Log(task).toStdString();
        EXPECT_FALSE(Log(task).contains(QStringLiteral("already running"))) << Log(task).toStdString();
        ::close(fd);
        EXPECT_EQ(ForceRun(Root, task, Settings, Logs), 0) << Log(task).toStdString();
    }
}

// A lock another user holds on a shared task file stops the owner's run
// only when that user may change the task file anyway, and the refusal
// names that user; a user who can merely read the file stops nothing.
TEST_F(RunSignalsTest, LockOfAnotherUserCountsOnlyWhenThatUserMayChangeTheTask)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hold a lock as another user";
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("shared"));
    const passwd *nobody = ::getpwuid(kNobodyUid);
    const QString nobodyName = nobody ? QString::fromLocal8Bit(nobody->pw_name) : QString::number(kNobodyUid);
    const struct {
        const char *Name;
        mode_t Mode;
        int Operation;
        int Code;
    } cases[] = {{"a reader's shared lock", 0644, LOCK_SH, 0}, {"a writer's lock", 0666, LOCK_EX, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(::chmod(QFile::encodeName(task).constData(), c.Mode), 0);
        TOtherUserLock holder(task, c.Operation);
        if (!holder.Ok())
            GTEST_SKIP() << "no process of uid " << kNobodyUid << " could lock the file";
        QFile::remove(TaskLog(task));
        EXPECT_EQ(ForceRun(Root, task, Settings, Logs), c.Code) << Log(task).toStdString();
        const QString line = QStringLiteral("  *** The task is locked by a program of user %1 (process %2): %3")
                                 .arg(nobodyName)
                                 .arg(holder.Pid())
                                 .arg(task);
        EXPECT_EQ(HasLine(Log(task), line), c.Code == 5) << Log(task).toStdString();
    }
}

// Runs killed while they hold their tasks leave no pile of lock files: a
// run removes what killed runs left, so twenty killed runs of twenty tasks
// leave at most one, and the next run that ends leaves none.
TEST_F(RunSignalsTest, KilledRunsLeaveAtMostOneLockFile)
{
    WriteTree(Src, SampleTree());
    const QString started = Root + QStringLiteral("/started");
    const QString script = Tasks + QStringLiteral("/wait.sh");
    WriteBytes(script, "#!/bin/sh\ntouch '" + started.toUtf8() + "'\nexec sleep 20\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto lockFiles = [&] {
        QStringList out;
        QDirIterator it(Root, {QStringLiteral("task-*.lock")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    };
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const QString task = MakeTask(QStringLiteral("killed-%1").arg(i), [&](TBackupForm &f) {
            f.BuPreCmd.Command = script;
            f.BuPreCmd.Wait = kWaitRun;
            f.cbPreC.SetChecked(true);
        });
        QFile::remove(started);
        QProcess run;
        StartVelkor(run, Root, Logs, Args(task));
        ASSERT_TRUE(run.waitForStarted());
        ASSERT_TRUE(PollFor([&] { return QFileInfo::exists(started) || run.state() == QProcess::NotRunning; }));
        ASSERT_EQ(run.state(), QProcess::Running) << Log(task).toStdString();
        ::kill(pid_t(run.processId()), SIGKILL);
        ASSERT_TRUE(run.waitForFinished());
    }
    EXPECT_LE(lockFiles().size(), 1) << lockFiles().join(QLatin1Char('\n')).toStdString();
    const QString next = MakeTask(QStringLiteral("next"));
    EXPECT_EQ(ForceRun(Root, next, Settings, Logs), 0) << Log(next).toStdString();
    EXPECT_EQ(lockFiles(), QStringList());
}

// A destination that fills up: the write's own error decides, so the run
// stops with the same exit code and line whether one file is copied at a
// time or eight, although the copies that failed beside it have freed
// their space again by the time the run looks, and whether the volume ran
// out of bytes or of files (then its free space says nothing).
TEST_F(RunSignalsTest, FullDestinationStopsTheRunWhateverTheNumberOfCopies)
{
    if (!PrivateMountNamespace())
        GTEST_SKIP() << "no mount namespace of our own";
    // 2 MiB take six of the 300 KiB files; the seventh fails part-way. 12
    // inodes take the destination's folders and a few files.
    TTree tree;
    for (int i = 0; i < 16; ++i)
        tree[QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'))] = Noise(300 * 1024, uint64_t(i + 2));
    WriteTree(Src, tree);
    const struct {
        const char *Name;
        const char *Options;
    } volumes[] = {{"out of bytes", "size=2m"}, {"out of files", "size=64m,nr_inodes=12"}};
    for (const auto &v : volumes) {
        for (const int copies : {1, 8}) {
            SCOPED_TRACE(testing::Message() << v.Name << ", " << copies << " copies at once");
            Dest = MakeTempDir(QStringLiteral("full"));
            if (::mount("tmpfs", QFile::encodeName(Dest).constData(), "tmpfs", 0, v.Options) != 0)
                GTEST_SKIP() << "mounting a tmpfs is not permitted: " << strerror(errno);
            const QString task = MakeTask(QStringLiteral("full%1").arg(copies));
            QProcessEnvironment env;
            env.insert(QStringLiteral("VELKOR_COPY_THREADS"), QString::number(copies));
            EXPECT_EQ(ForceRun(Root, task, Settings, Logs, env), 5) << Log(task).toStdString();
            const QString log = Log(task);
            EXPECT_TRUE(HasLine(log, QStringLiteral("  *** Canceled because of full destination volume")))
                << log.toStdString();
            EXPECT_TRUE(LineStarting(log, QStringLiteral("  Status: "))
                            .contains(QStringLiteral("Canceled because of full destination volume")))
                << log.toStdString();
            EXPECT_EQ(Leftovers(Dest), QStringList());
            ::umount2(QFile::encodeName(Dest).constData(), MNT_DETACH);
        }
    }
}

} // namespace
