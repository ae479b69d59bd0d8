// The Velkor program as its users start it: the real binary in a process of
// its own, with a private environment (no display, HOME, XDG folders and
// TMPDIR in the test's folder, power requests and event-log entries into
// files). Task files are written by the editor's SaveTask; what a start did
// shows in its exit code, the logs, the settings file, the power-request
// file and its messages on stderr.
#include "backup/RunJobFixture.h"
#include "core/IniFile.h"
#include "core/ProgramTexts.h"
#include "ui/ExternalProgramsDialog.h"
#include "schedule/CommandLines.h"
#include "schedule/SchedulerAgent.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"

#include <QDate>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

constexpr int kRunTimeoutMs = 60000;

QString Normalized(const QByteArray &AText)
{
    return QString::fromUtf8(AText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

int CountLinesStarting(const QString &ALog, const QString &AStart)
{
    int n = 0;
    for (const QString &line : ALog.split(QLatin1Char('\n')))
        n += line.startsWith(AStart) ? 1 : 0;
    return n;
}

// The processes whose parent is APid.
QList<qint64> ChildrenOf(qint64 APid)
{
    QList<qint64> out;
    const QByteArray parent = "PPid:\t" + QByteArray::number(APid) + '\n';
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly) && status.readAll().contains(parent))
            out << pid;
    }
    return out;
}

// The arguments of a process.
QStringList CommandLineOf(qint64 APid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList out;
    for (const QByteArray &arg : data.split('\0'))
        out << QString::fromUtf8(arg);
    return out;
}

// Some process holds the flock of AFile.
bool LockHeld(const QString &AFile)
{
    const int fd = ::open(QFile::encodeName(AFile).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd); // drops our lock, if we got it
    return held;
}

class VelkorTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        for (const char *sub : {"home", "config", "data", "cache", "runtime", "tmp"})
            QDir().mkpath(Root + QLatin1Char('/') + QLatin1String(sub));
        Home = Root + QStringLiteral("/home");
        Config = Root + QStringLiteral("/config");
        Runtime = Root + QStringLiteral("/runtime");
        ::chmod(Runtime.toUtf8().constData(), 0700);
        Ini = Settings + QStringLiteral("/Velkor.ini");
        Power = Logs + QStringLiteral("/power.txt");
        Events = Logs + QStringLiteral("/events.txt");
        WriteTree(Src, SampleTree());
    }

    // Nothing of the caller's environment but the program search path: no
    // display, and every folder the program writes to below the test's.
    QProcessEnvironment Environment(bool AWithRuntimeDir = true) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
        if (qEnvironmentVariableIsSet("LD_LIBRARY_PATH"))
            env.insert(QStringLiteral("LD_LIBRARY_PATH"), qEnvironmentVariable("LD_LIBRARY_PATH"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        AddSanitizerOptions(env);
        env.insert(QStringLiteral("HOME"), Home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), Root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), Root + QStringLiteral("/cache"));
        if (AWithRuntimeDir)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        env.insert(QStringLiteral("TMPDIR"), Root + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("VELKOR_POWER_DRYRUN"), Power);
        env.insert(QStringLiteral("VELKOR_EVENTLOG"), Events);
        return env;
    }

    std::unique_ptr<QProcess> Start(const QStringList &AArgs, bool AWithRuntimeDir = true,
                                    const QString &AExe = QStringLiteral(VELKOR_BIN)) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(Environment(AWithRuntimeDir));
        p->setWorkingDirectory(Home);
        p->start(AExe, AArgs);
        EXPECT_TRUE(p->waitForStarted(10000)) << "Velkor did not start: " << p->errorString().toStdString();
        return p;
    }

    struct TOutcome {
        int Exit = -1;
        QString Err;
    };

    // The end of a run, killed (and failed) after kRunTimeoutMs.
    static TOutcome Finish(QProcess &P)
    {
        TOutcome o;
        if (!P.waitForFinished(kRunTimeoutMs)) {
            P.kill();
            P.waitForFinished();
            ADD_FAILURE() << "Velkor did not end within " << kRunTimeoutMs / 1000 << " s: "
                          << P.arguments().join(QLatin1Char(' ')).toStdString();
        }
        o.Err = Normalized(P.readAllStandardError());
        if (P.exitStatus() == QProcess::NormalExit)
            o.Exit = P.exitCode();
        else
            ADD_FAILURE() << "Velkor crashed: " << o.Err.toStdString();
        return o;
    }

    TOutcome Velkor(const QStringList &AArgs, bool AWithRuntimeDir = true)
    {
        auto p = Start(AArgs, AWithRuntimeDir);
        return Finish(*p);
    }

    // A batch start: unattended, own settings file, logs into Logs.
    QStringList Batch(const QStringList &AArgs) const
    {
        return QStringList{QStringLiteral("/prompt:quiet"), QStringLiteral("/ini:") + Ini,
                           QStringLiteral("/logdir:") + Logs}
               + AArgs;
    }

    TOutcome Force(const QStringList &ATasks, const QStringList &AMore = {})
    {
        return Velkor(Batch(QStringList{QStringLiteral("/force")} + AMore + ATasks));
    }

    QString Read(const QString &AFile) const { return Normalized(ReadIfExists(AFile)); }
    QString DefaultLog() const { return Read(Logs + QStringLiteral("/Velkor.log")); }
    QString LogOf(const QString &ATask) const { return Read(TaskLog(ATask)); }
    // Runs that ended OK, by the status lines of the task's log.
    int OkRuns(const QString &ATask) const
    {
        return CountLinesStarting(LogOf(ATask), QStringLiteral("  Status: OK - Elapsed time: "));
    }

    // Power and session requests (inhibitor locks left out).
    QStringList PowerRequests() const
    {
        QStringList out;
        for (const QString &line : Read(Power).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.contains(QStringLiteral("Inhibit")))
                out << line;
        return out;
    }

    // An executable /bin/sh script in the task folder.
    QString Script(const QString &AName, const QByteArray &ABody) const
    {
        const QString path = Tasks + QLatin1Char('/') + AName;
        WriteBytes(path, "#!/bin/sh\n" + ABody + '\n');
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The task runs ACommand before its backup and waits for it.
    static std::function<void(TBackupForm &)> Before(const QString &ACommand)
    {
        return [ACommand](TBackupForm &f) {
            f.BuPreCmd.Command = ACommand;
            f.BuPreCmd.Wait = kWaitRun;
            f.BuPreCmd.ErrorLevel = 1;
            f.cbPreC.SetChecked(true);
        };
    }

    // A task whose destination is a path below a plain file: exit code 2.
    QString FailingTask(const QString &AName)
    {
        const QString plain = Dest + QStringLiteral("/plain");
        WriteBytes(plain, "a file, not a folder");
        return MakeTask(AName, [&](TBackupForm &f) { f.BuZiel.SetText(plain + QStringLiteral("/backup")); });
    }

    // A settings file with one schedule entry (#1) for ATask, run only on
    // request.
    void WriteScheduleIni(const QString &AFile, const QString &ATask) const
    {
        WriteBytes(AFile, "[Config]\nTaskCount=1\n\n[AutoTask0]\nName=" + ATask.toUtf8() + "\nMode=0\n");
    }

    static QString IniValue(const QString &AFile, const QString &ASection, const QString &AKey)
    {
        return TUnicodeIniFile::CreateForRead(AFile).ReadString(ASection, AKey, QStringLiteral("<none>"));
    }

    // Settings that delete logs older than one day when the control panel
    // shows (not a first start, so no choice box waits), and such a log:
    // its deletion tells that the panel was shown. Returns the log's path.
    QString SettingsWithAnOldLog(const QString &ASettings) const
    {
        QDir().mkpath(ASettings);
        WriteBytes(ASettings + QStringLiteral("/Velkor.ini"), "[Config]\r\nProtocolDelete=69633\r\n");
        const QString old = ASettings + QStringLiteral("/old.log");
        WriteBytes(old, "old\n");
        QFile f(old);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-10), QFileDevice::FileModificationTime));
        return old;
    }

    QString Root, Home, Config, Runtime, Ini, Power, Events;
};

// ---- Exit codes ----

// Each exit code from a real start, with the lines the program writes for
// it: the task's log (or the default log when the task cannot be read) and
// the error log's TaskErrorText.
TEST_F(VelkorTest, ExitCodesWithTheirLogLines)
{
    const struct {
        int Code;
        std::function<QString()> Task;
        bool InDefaultLog; // the text is in the default log, not the task's
        std::function<QString(const QString &ATask)> Text; // a part of the log
        // Why the run was refused, after the exit code's text on stderr
        // and on a line of its own in the error log; none if not set.
        std::function<QString(const QString &ATask)> Cause = {};
    } cases[] = {
        {0, [this] { return MakeTask(QStringLiteral("ok")); }, false,
         [](const QString &) { return QStringLiteral("\n  Status: OK - Elapsed time: "); }},
        {1, [this] { return Tasks + QStringLiteral("/absent.buj"); }, true,
         [](const QString &ATask) { return QStringLiteral(" - File not found: ") + ATask + QLatin1Char('\n'); }},
        {2, [this] { return FailingTask(QStringLiteral("nodest")); }, false,
         [this](const QString &) {
             return QStringLiteral("\n  *** Directory \"%1/plain/backup\" not available for backup!\n").arg(Dest);
         }},
        {3,
         [this] {
             const QString gone = Root + QStringLiteral("/gone");
             QDir().mkpath(gone);
             const QString task = MakeTask(QStringLiteral("nosource"), [&](TBackupForm &f) {
                 f.SelectedDirBox.Clear();
                 AddSource(f, gone);
             });
             QDir(gone).removeRecursively();
             return task;
         },
         false,
         [this](const QString &) {
             return QStringLiteral("\n  *** Directory \"%1/gone/\" not found!\n").arg(Root);
         }},
        {4,
         [this] {
             // A folder at the destination where a source file has to go.
             QDir().mkpath(Dest + QStringLiteral("/top.txt"));
             return MakeTask(QStringLiteral("errors"), [](TBackupForm &f) { f.DestMode = 2; });
         },
         false, [](const QString &) { return QStringLiteral("\n  Status: 1 error"); }},
        {5,
         [this] {
             // Unattended, the password question is answered Cancel.
             return MakeTask(QStringLiteral("crypt"), [](TBackupForm &f) {
                 f.cbEncrypt.SetChecked(true);
                 f.cbFixPwd.SetChecked(false);
             });
         },
         false, [](const QString &) { return QStringLiteral("\n  *** Canceled by user\n"); }},
        {6,
         [this] {
             const QString task = Tasks + QStringLiteral("/damaged.buj");
             WriteBytes(task, "\x7f"
                              "ELF binary data\x01\x02");
             return task;
         },
         true, [](const QString &ATask) { return QStringLiteral("\n  *** Invalid task configuration: ") + ATask + QLatin1Char('\n'); },
         [](const QString &ATask) { return QStringLiteral("Error: The task file \"%1\" is damaged or incomplete!").arg(ATask); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Code);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString task = c.Task();
        const QString errorsBefore = ErrorLog();
        const QString defaultBefore = DefaultLog();

        const TOutcome r = Force({task});
        EXPECT_EQ(r.Exit, c.Code) << r.Err.toStdString();
        const QString log = c.InDefaultLog ? DefaultLog().mid(defaultBefore.size()) : LogOf(task);
        const QString text = c.Text(task);
        EXPECT_TRUE(log.contains(text)) << text.toStdString() << "\n---\n" << log.toStdString();
        const QString errors = ErrorLog().mid(errorsBefore.size());
        if (c.Code == 0) {
            EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        } else {
            EXPECT_TRUE(HasLine(errors, QStringLiteral("  *** ") + TaskErrorText(c.Code))) << errors.toStdString();
        }
        const QString cause = c.Cause ? c.Cause(task) : QString();
        if (!cause.isEmpty()) {
            EXPECT_TRUE(HasLine(errors, QStringLiteral("  *** ") + cause)) << errors.toStdString();
        }
        // Without windows a failed run still names itself on stderr, with
        // its cause where it was refused.
        const QString logFile = c.InDefaultLog ? Logs + QStringLiteral("/Velkor.log") : TaskLog(task);
        const QString what = cause.isEmpty() ? TaskErrorText(c.Code) : TaskErrorText(c.Code) + QLatin1Char(' ') + cause;
        const QString stderrLine = QStringLiteral("%1: exit code %2 - %3 - log file: %4")
                                       .arg(task, QString::number(c.Code), what, logFile);
        EXPECT_EQ(HasLine(r.Err, stderrLine), c.Code != 0) << stderrLine.toStdString() << "\n---\n" << r.Err.toStdString();
    }
}

// A destination that cannot be had says why: a file where a folder has to
// be, a volume label no mounted volume has.
TEST_F(VelkorTest, UnavailableDestinationNamesItsCause)
{
    const struct {
        const char *Label;
        std::function<QString()> Task;
        std::function<QString()> Cause;
    } cases[] = {
        {"file in the path", [this] { return FailingTask(QStringLiteral("plainfile")); },
         [this] {
             return QStringLiteral("  *** Could not write to path \"%1/plain/backup\"! \"%1/plain\" is a file, not a folder.")
                 .arg(Dest);
         }},
        {"unknown label",
         [this] {
             return MakeTask(QStringLiteral("nolabel"),
                             [](TBackupForm &f) { f.BuZiel.SetText(QStringLiteral(":NOSUCHLABEL:/bu")); });
         },
         [] { return QStringLiteral("  *** No volume with the label \"NOSUCHLABEL\" is mounted."); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString task = c.Task();
        const TOutcome r = Force({task});
        EXPECT_EQ(r.Exit, 2) << r.Err.toStdString();
        EXPECT_TRUE(HasLine(LogOf(task), c.Cause())) << c.Cause().toStdString() << "\n---\n" << LogOf(task).toStdString();
    }
}

// A cleanup task that is not there is a failure of its own (exit code 1),
// named in the default log.
TEST_F(VelkorTest, AMissingCleanupTaskEndsWithExitCode1)
{
    const QString before = DefaultLog();
    const TOutcome r = Velkor(Batch({QStringLiteral("/clean"), QStringLiteral("x.cuj")}));
    EXPECT_EQ(r.Exit, 1) << r.Err.toStdString();
    const QString added = DefaultLog().mid(before.size());
    EXPECT_TRUE(added.contains(QStringLiteral(" - File not found: ")) && added.contains(QStringLiteral("x.cuj")))
        << added.toStdString();
}

// A one-click backup of a folder (/dir:) without a default task backs up
// nothing: exit code 1, and the default log and the error log say why.
TEST_F(VelkorTest, OneClickBackupWithoutADefaultTaskFails)
{
    const QString folder = MakeTempDir(QStringLiteral("oneclick"));
    WriteBytes(folder + QStringLiteral("/a.txt"), "a");
    const TOutcome r = Velkor(Batch({QStringLiteral("/hide"), QStringLiteral("/dir:") + folder}));
    EXPECT_EQ(r.Exit, 1) << r.Err.toStdString();
    EXPECT_TRUE(DefaultLog().contains(QStringLiteral("  *** No default task for one-click backup is specified! (")
                                      + folder + QLatin1Char(')')))
        << DefaultLog().toStdString();
    EXPECT_TRUE(Read(Logs + QStringLiteral("/VlErrors.log")).contains(QStringLiteral("Task not found!")))
        << Read(Logs + QStringLiteral("/VlErrors.log")).toStdString();
}

// ---- Several tasks ----

// Both tasks run, in the order given, whether as separate arguments or as
// lines of an argument file.
// A scheduler's stop or time limit (SIGTERM) ends the run as cancelled:
// exit code 5 at once, and no after-run action follows.
TEST_F(VelkorTest, TerminateSignalCancelsTheRun)
{
    const QString started = Root + QStringLiteral("/started");
    const QString wait = Script(QStringLiteral("wait.sh"), "touch '" + started.toUtf8() + "'; sleep 30");
    const QString task = MakeTask(QStringLiteral("long"), Before(wait));
    auto p = Start({QStringLiteral("/force"), task, QStringLiteral("/prompt:quiet"), QStringLiteral("/end:shutdown")});
    ASSERT_TRUE(test::PollFor([&] { return QFile::exists(started); }, 30000));
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(p->processId()), SIGTERM);
    const TOutcome o = Finish(*p);
    EXPECT_EQ(o.Exit, 5) << o.Err.toStdString();
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(PowerRequests().isEmpty()) << PowerRequests().join(u'|').toStdString();
}

// A task made through the scheduler's model, run by the agent: the agent
// starts "Velkor /force <task> /prompt:quiet" and keeps Velkor's exit code
// as the task's last result (a missing task file: 1).
TEST_F(VelkorTest, ScheduledTaskRunsTheBackup)
{
    const QString task = MakeTask(QStringLiteral("sched"));
    const QString state = Root + QStringLiteral("/state");
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    // The model in this process works on the same store as the agent.
    TScopedEnv scoped{{"XDG_CONFIG_HOME", Config},
                      {"XDG_STATE_HOME", state},
                      {"XDG_RUNTIME_DIR", Runtime},
                      {"VELKOR_SCHEDULER_AGENT", QStringLiteral(VL_SCHEDULER_AGENT)}};
    QProcess agent;
    agent.setProcessEnvironment(env);
    agent.start(QStringLiteral(VL_SCHEDULER_AGENT), {});
    ASSERT_TRUE(agent.waitForStarted(10000));
    ASSERT_TRUE(test::PollFor([] { return AgentAnswers(); }, 20000)) << agent.readAllStandardError().toStdString();

    std::unique_ptr<TWinTaskScheduler> scheduler;
    ASSERT_GE(int32_t(OpenTaskScheduler(scheduler)), 0);
    TWinTaskFolder *root = scheduler->TaskFolder();
    ASSERT_NE(root, nullptr);
    const struct {
        const char *Name;
        QString File;
        int Result;
    } cases[] = {{"Backup-sched", task, 0}, {"Backup-absent", Tasks + QStringLiteral("/absent.buj"), 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        auto definition = scheduler->NewTask();
        TWinTaskAction *action = definition->NewAction(TWinTaskActionType::taExec);
        action->SetProgramPath(QStringLiteral(VELKOR_BIN));
        action->SetArguments(QStringLiteral("/force ") + QuoteArgument(c.File) + QStringLiteral(" /prompt:quiet"));
        const int index = root->RegisterTask(QString::fromLatin1(c.Name), *definition, QString(), QString());
        ASSERT_GE(index, 0) << root->ErrorMessage().toStdString();
        root->GetTask(index)->Run();
        const QString path = QStringLiteral("\\") + QString::fromLatin1(c.Name);
        ASSERT_TRUE(test::PollFor(
            [&] {
                const TTaskState s = ReadTaskState(path);
                return s.LastResult != kTaskHasNotRun && s.State == TTaskRunState::rsReady;
            },
            kRunTimeoutMs))
            << Read(state + QStringLiteral("/velkor/scheduler/agent.log")).toStdString();
        EXPECT_EQ(ReadTaskState(path).LastResult, c.Result);
    }
    // The backup of the first task is there.
    bool found = false;
    QDirIterator it(Dest, {QStringLiteral("top.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found = found || ReadBytes(it.next()) == "top level\n";
    EXPECT_TRUE(found);
    agent.terminate();
    EXPECT_TRUE(agent.waitForFinished(10000));
}

TEST_F(VelkorTest, ForceRunsSeveralTasksInOrder)
{
    const QString order = Logs + QStringLiteral("/order.txt");
    const QString mark = Script(QStringLiteral("mark.sh"), "echo \"$2\" >> \"$1\"");
    const QString a = MakeTask(QStringLiteral("first"), Before(mark + QLatin1Char(' ') + order + QStringLiteral(" A")));
    const QString b = MakeTask(QStringLiteral("second"), Before(mark + QLatin1Char(' ') + order + QStringLiteral(" B")));
    const QString list = Settings + QStringLiteral("/list.txt");
    WriteBytes(list, a.toUtf8() + '\n' + b.toUtf8() + '\n');
    const struct {
        QStringList Args;
        QByteArray Order;
    } cases[] = {{{b, a}, "B\nA\n"}, {{QLatin1Char('@') + list}, "A\nB\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        QFile::remove(order);
        const TOutcome r = Force(c.Args);
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        EXPECT_EQ(ReadIfExists(order), c.Order);
    }
    EXPECT_EQ(OkRuns(a), 2);
    EXPECT_EQ(OkRuns(b), 2);
}

// A comma inside one argument belongs to the file name (names may hold
// commas): "a,b" is one task, which does not exist.
TEST_F(VelkorTest, CommaInAnArgumentIsPartOfTheName)
{
    const QString a = MakeTask(QStringLiteral("first"));
    const QString b = MakeTask(QStringLiteral("second"));
    const QString joined = a + QLatin1Char(',') + b;
    const TOutcome r = Force({joined});
    EXPECT_EQ(r.Exit, 1) << r.Err.toStdString();
    EXPECT_TRUE(DefaultLog().contains(QStringLiteral(" - File not found: ") + joined + QLatin1Char('\n')))
        << DefaultLog().toStdString();
    EXPECT_EQ(OkRuns(a) + OkRuns(b), 0);
}

// A failed task does not end the list, nor does one whose password
// question was answered Cancel; the exit code is the last failed task's.
// The programs before and after a real backup get the destination, the
// task file and the log as one argument each, byte for byte, though all
// three hold a blank and "$(touch M)": nothing of them runs.
TEST_F(VelkorTest, ExternalProgramsGetHostileNamesAsTheirArguments)
{
    Dest = Root + QStringLiteral("/dest $(touch M) x");
    QDir().mkpath(Dest);
    const QString pre = Script(QStringLiteral("pre.sh"), "printf '%s\\0' \"$@\" > '" + Logs.toUtf8() + "/pre.out'");
    const QString post = Script(QStringLiteral("post.sh"), "printf '%s\\0' \"$@\" > '" + Logs.toUtf8() + "/post.out'");
    const QString task = MakeTask(QStringLiteral("a$(touch M) b"), [&](TBackupForm &f) {
        Before(pre + QStringLiteral(" %dest% \"%taskname%\" '%dest%' --to=%dest%."))(f);
        f.BuPostCmd.Command = post + QStringLiteral(" %logfile% '%taskname%' \"[%logfile%]\"");
        f.BuPostCmd.Wait = kWaitRun;
        f.BuPostCmd.ErrorLevel = 0;
        f.cbPostC.SetChecked(true);
    });
    const TOutcome r = Force({task});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString() << LogOf(task).toStdString();

    const QString dest = Dest;
    const QString log = TaskLog(task);
    const auto argv = [](const QStringList &AArgs) {
        QByteArray bytes;
        for (const QString &a : AArgs)
            bytes += a.toUtf8() + '\0';
        return bytes;
    };
    EXPECT_EQ(ReadIfExists(Logs + QStringLiteral("/pre.out")),
              argv({dest, task, dest, QStringLiteral("--to=") + dest + QLatin1Char('.')}));
    EXPECT_EQ(ReadIfExists(Logs + QStringLiteral("/post.out")), argv({log, task, QLatin1Char('[') + log + QLatin1Char(']')}));
    // Wherever the programs ran.
    for (const QString &folder : {Root, Tasks, Logs, Settings}) {
        QDirIterator it(folder, {QStringLiteral("M")}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
    }
}

// A file name cannot write lines of its own into the task log: its control
// characters show as escapes within its line, a backslash is doubled (so
// the escapes cannot be forged), and other names (a blank, UTF-8) stay as
// they are.
TEST_F(VelkorTest, ControlCharactersOfNamesStayInTheirLogLine)
{
    const struct {
        QString Name;  // the source file
        QString Shown; // the name as its log line shows it
    } names[] = {
        {QStringLiteral("forged\n  Status: OK - Elapsed time: 0:00:01.txt"),
         QStringLiteral("forged\\n  Status: OK - Elapsed time: 0:00:01.txt")},
        {QStringLiteral("cr\rtab\tbell\x07.txt"), QStringLiteral("cr\\rtab\\tbell\\x07.txt")},
        {QStringLiteral(u"sep\u2028line.txt"), QStringLiteral("sep\\u{2028}line.txt")},
        {QStringLiteral(u"plain \\ caf\u00e9.txt"), QStringLiteral(u"plain \\\\ caf\u00e9.txt")},
    };
    QDir().mkpath(Src + QStringLiteral("/names"));
    for (const auto &n : names)
        WriteBytes(Src + QStringLiteral("/names/") + n.Name, "x");
    const QString task = MakeTask(QStringLiteral("names"), [](TBackupForm &f) { f.TaskProtMode = 3; });
    const TOutcome r = Force({task});
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString() << LogOf(task).toStdString();
    const QByteArray raw = ReadIfExists(TaskLog(task));
    const QString log = QString::fromUtf8(raw);
    // One run, one status line; every line ends in CR LF.
    EXPECT_EQ(CountLinesStarting(Normalized(raw), QStringLiteral("  Status: ")), 1) << log.toStdString();
    EXPECT_EQ(raw.count('\n'), raw.count("\r\n")) << log.toStdString();
    for (const auto &n : names) {
        EXPECT_TRUE(log.contains(QStringLiteral("\"names/") + n.Shown + QLatin1Char('"'))) << n.Shown.toStdString();
        EXPECT_EQ(ReadIfExists(Dest + Src + QStringLiteral("/names/") + n.Name), "x") << n.Shown.toStdString();
    }
}

TEST_F(VelkorTest, ForceExitCodeAfterFailedTasks)
{
    const QString ok = MakeTask(QStringLiteral("ok"));
    const QString nodest = FailingTask(QStringLiteral("nodest"));
    const QString crypt = MakeTask(QStringLiteral("crypt"), [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.cbFixPwd.SetChecked(false);
    });
    const QString gone = Root + QStringLiteral("/gone");
    QDir().mkpath(gone);
    const QString nosource = MakeTask(QStringLiteral("nosource"), [&](TBackupForm &f) {
        f.SelectedDirBox.Clear();
        AddSource(f, gone);
    });
    QDir(gone).removeRecursively();
    const struct {
        QStringList Tasks;
        int Exit;
        int OkRuns; // of "ok"
        QString Named; // the failed task the stderr line names
    } cases[] = {
        {{nodest, ok}, 2, 1, nodest},
        {{ok, nodest}, 2, 1, nodest},
        {{nosource, nodest}, 2, 0, nodest},
        {{nodest, nosource}, 3, 0, nosource},
        {{crypt, ok}, 5, 1, crypt},
    };
    int runs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tasks.join(QLatin1Char(' ')).toStdString());
        const TOutcome r = Force(c.Tasks);
        EXPECT_EQ(r.Exit, c.Exit) << r.Err.toStdString();
        // A good task after a failed one does not take its place.
        EXPECT_TRUE(r.Err.contains(c.Named + QStringLiteral(": exit code ") + QString::number(c.Exit)))
            << r.Err.toStdString();
        runs += c.OkRuns;
        EXPECT_EQ(OkRuns(ok), runs);
    }
}

// "/parallel": one child instance per task, with the common switches, its
// number and its task; the parent's exit code is the first failed child's.
TEST_F(VelkorTest, ParallelRunsOneChildPerTask)
{
    const QString gate = Logs + QStringLiteral("/gate");
    // Holds the run until the gate file exists (30 s at most).
    const QString wait = Script(QStringLiteral("gate.sh"),
                                "i=0; while [ ! -e \"$1\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done");
    const QString a = MakeTask(QStringLiteral("first"), Before(wait + QLatin1Char(' ') + gate));
    Dest = MakeTempDir(QStringLiteral("dest")); // the two run at the same time
    const QString b = MakeTask(QStringLiteral("second"), Before(wait + QLatin1Char(' ') + gate));

    auto p = Start(Batch({QStringLiteral("/force"), QStringLiteral("/parallel"), a, b}));
    // Each child is started through the shell: its command line is the
    // shell's argument (or the program's own once the shell has handed
    // over). Until a child has started its program, it still shows the
    // parent's command line: wait for both.
    QStringList lines;
    EXPECT_TRUE(test::PollFor(
        [&] {
            lines.clear();
            for (const qint64 pid : ChildrenOf(p->processId())) {
                QStringList argv = CommandLineOf(pid);
                if (argv.size() == 3 && argv[1] == QStringLiteral("-c"))
                    argv = {argv[2]};
                lines << argv.join(QLatin1Char(' '));
            }
            return lines.size() >= 2 && lines.filter(QStringLiteral(" /xinst:")).size() == lines.size();
        },
        20000))
        << lines.join(QLatin1Char('\n')).toStdString();
    WriteBytes(gate, "open");
    const TOutcome r = Finish(*p);
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();

    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    lines.sort(); // the one started with /xinst:1 is not always found first
    if (lines[0].contains(QStringLiteral(" /xinst:2 ")))
        lines.swapItemsAt(0, 1);
    const QString expectedTask[] = {QStringLiteral(" /xinst:1 ") + a, QStringLiteral(" /xinst:2 ") + b};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        for (const QString &part : {QStringLiteral(" /force"), QStringLiteral(" /noaction"),
                                    QStringLiteral(" /ini:") + Ini, QStringLiteral(" /hide"),
                                    QStringLiteral(" /prompt:quiet"), expectedTask[i]})
            EXPECT_TRUE(lines[i].contains(part)) << part.toStdString();
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral(VELKOR_BIN) + QLatin1Char(' ')));
    }
    EXPECT_EQ(OkRuns(a), 1);
    EXPECT_EQ(OkRuns(b), 1);
}

TEST_F(VelkorTest, ParallelEndsWithTheFailedChildsCode)
{
    const QString ok = MakeTask(QStringLiteral("ok"));
    const QString failing = FailingTask(QStringLiteral("failing"));
    const TOutcome r = Force({ok, failing}, {QStringLiteral("/parallel")});
    EXPECT_EQ(r.Exit, 2) << r.Err.toStdString();
    EXPECT_EQ(OkRuns(ok), 1);
}

// ---- Command line ----

// An argument file gives exactly its switch and its task: comment lines,
// blank lines and remarks after ";" are no arguments.
TEST_F(VelkorTest, ArgumentFileGivesSwitchAndTask)
{
    const QString a = MakeTask(QStringLiteral("listed"));
    const QString b = MakeTask(QStringLiteral("commented"));
    const QString args = Settings + QStringLiteral("/args.txt");
    WriteBytes(args, "; the nightly backup\n/force\n\n" + a.toUtf8() + " ; the remark\n;" + b.toUtf8() + "\n");
    const TOutcome r = Velkor(Batch({QLatin1Char('@') + args}));
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(OkRuns(a), 1) << LogOf(a).toStdString();
    EXPECT_EQ(OkRuns(b), 0);
}

// A missing argument file voids the whole command line: the start is an
// interactive one, which this program cannot show; nothing runs.
TEST_F(VelkorTest, MissingArgumentFileRunsNothing)
{
    const QString a = MakeTask(QStringLiteral("task"));
    const QString missing = Settings + QStringLiteral("/missing.txt");
    const TOutcome r = Velkor(Batch({QLatin1Char('@') + missing, QStringLiteral("/force"), a}));
    // A start that did nothing of what it was asked is no success.
    EXPECT_EQ(r.Exit, 5) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(missing)) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("no display answers"))) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(TaskLog(a)));
    EXPECT_TRUE(DestView(Dest).empty());
}

// A task named without /force asks for a window, which needs a display:
// refused with the name apart from the text, and exit code 5.
TEST_F(VelkorTest, InteractiveStartIsRefusedWithExitCode5)
{
    const QString a = MakeTask(QStringLiteral("task"));
    const TOutcome r = Velkor(Batch({a}));
    EXPECT_EQ(r.Exit, 5) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(a + QStringLiteral(": Velkor cannot show its windows"))) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(TaskLog(a)));
}

// The control panel and the editor without a display (no DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM): the message says that no display
// answers and names the variables that choose one; exit code 5.
TEST_F(VelkorTest, WindowsWithoutDisplaySaySoAndEndWith5)
{
    for (const QStringList &args : {QStringList{}, QStringList{QStringLiteral("/edit")}}) {
        const TOutcome r = Velkor(args);
        const std::string name = args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.Exit, 5) << name << ": " << r.Err.toStdString();
        for (const char *text : {"no display answers", "DISPLAY", "WAYLAND_DISPLAY"})
            EXPECT_TRUE(r.Err.contains(QLatin1String(text))) << name << ": " << r.Err.toStdString();
        EXPECT_FALSE(r.Err.contains(QStringLiteral("command line only"))) << name;
    }
}

// The windows are a module of their own: a plain run without a display
// loads no window library, and a program whose module is missing says so
// with a display, not that no display answers.
TEST_F(VelkorTest, LibrariesLoadOnlyWhenNeeded)
{
    {
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(Home);
        p->start(QStringLiteral(VELKOR_BIN), Batch({QStringLiteral("/force"), MakeTask(QStringLiteral("plain"))}));
        ASSERT_TRUE(p->waitForStarted(10000));
        const TOutcome r = Finish(*p);
        EXPECT_EQ(r.Exit, 0);
        // The loader's trace names every library it maps.
        ASSERT_TRUE(r.Err.contains(QStringLiteral("libQt6Core.so"))) << "no trace of the loader";
        for (const char *lib : {"libQt6Gui.so", "libQt6Widgets.so", "libQt6PrintSupport.so", "velkor-views.so"})
            EXPECT_FALSE(r.Err.contains(QLatin1String(lib))) << lib << " was loaded by a plain run without a display";
    }
    const QString folder = MakeTempDir(QStringLiteral("alone"));
    const QString exe = folder + QStringLiteral("/Velkor");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELKOR_BIN), exe));
    ASSERT_TRUE(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(Home);
    p->start(exe, {});
    ASSERT_TRUE(p->waitForStarted(10000));
    const TOutcome r = Finish(*p);
    EXPECT_EQ(r.Exit, 5) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("could not be loaded"))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(folder + QStringLiteral("/velkor-views.so"))) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains(QStringLiteral("no display answers"))) << r.Err.toStdString();
}

// A window module cut short (a broken copy or download) is refused with
// the reason and exit code 5 as a missing one is; mapped as it is, its
// pages beyond the end would kill the program with SIGBUS.
TEST_F(VelkorTest, ACutWindowModuleIsRefusedWithExitCode5)
{
    const QByteArray whole =
        ReadBytes(QFileInfo(QStringLiteral(VELKOR_BIN)).absolutePath() + QStringLiteral("/velkor-views.so"));
    for (const qsizetype cut : {qsizetype(4096), qsizetype(64 * 1024), qsizetype(1024 * 1024)}) {
        SCOPED_TRACE(cut);
        ASSERT_GT(whole.size(), cut);
        const QString folder = MakeTempDir(QStringLiteral("cut"));
        const QString exe = folder + QStringLiteral("/Velkor");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELKOR_BIN), exe));
        ASSERT_TRUE(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString module = folder + QStringLiteral("/velkor-views.so");
        WriteBytes(module, whole.left(cut));
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(Home);
        p->start(exe, {});
        ASSERT_TRUE(p->waitForStarted(10000));
        const TOutcome r = Finish(*p);
        EXPECT_EQ(r.Exit, 5) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(module + QStringLiteral(" could not be loaded: it is damaged: it is cut short")))
            << r.Err.toStdString();
    }
}

// Switches may be cut to any leading part, start with "-" and differ in
// case; a task argument may start with "/" as an absolute path does.
TEST_F(VelkorTest, SwitchAbbreviations)
{
    const QString a = MakeTask(QStringLiteral("task"));
    const struct {
        QStringList Args;
        bool Runs;
        bool QuietEvent; // the start entry of a quiet start in the event log
    } cases[] = {
        {{QStringLiteral("/fo"), a}, true, true},
        {{QStringLiteral("/f"), a}, true, true},
        {{QStringLiteral("-force"), a}, true, true},
        {{QStringLiteral("/FORCE"), a}, true, true},
        {{QStringLiteral("/forced"), a}, false, false},
    };
    int runs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        QFile::remove(Events);
        const TOutcome r = Velkor(Batch(c.Args));
        // An unknown switch leaves an interactive start, which is refused
        // without a display.
        EXPECT_EQ(r.Exit, c.Runs ? 0 : 5) << r.Err.toStdString();
        runs += c.Runs ? 1 : 0;
        EXPECT_EQ(OkRuns(a), runs);
        EXPECT_EQ(Read(Events).contains(QStringLiteral(" 0x4000000A: ") + a), c.QuietEvent) << Read(Events).toStdString();
    }

    // The interaction's value is cut too: "/prom:q" is quiet, "/prompt:w"
    // waits (no start entry).
    const struct {
        const char *Prompt;
        bool QuietEvent;
    } prompts[] = {{"/prom:q", true}, {"-PROMPT:qu", true}, {"/prompt:w", false}};
    for (const auto &c : prompts) {
        SCOPED_TRACE(c.Prompt);
        QFile::remove(Events);
        const TOutcome r = Velkor({QStringLiteral("/ini:") + Ini, QStringLiteral("/logdir:") + Logs,
                                   QStringLiteral("/force"), QLatin1String(c.Prompt), a});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        EXPECT_EQ(Read(Events).contains(QStringLiteral(" 0x4000000A: ") + a), c.QuietEvent) << Read(Events).toStdString();
    }
}

// A failed run without a display says so in one stderr line, also when no
// prompt mode was given, and the log it names is one the run wrote: not the
// task's log below a destination that is missing, nor one in a settings
// folder that is.
TEST_F(VelkorTest, FailedRunWithoutDisplayNamesTheLogItWrote)
{
    const QString missingFolder = Root + QStringLiteral("/no such folder");
    const struct {
        const char *Label;
        QString Task;
        QStringList Args;
    } cases[] = {
        {"no prompt mode", FailingTask(QStringLiteral("plain")),
         {QStringLiteral("/ini:") + Ini, QStringLiteral("/logdir:") + Logs}},
        {"log below the missing destination",
         MakeTask(QStringLiteral("indest"),
                  [&](TBackupForm &f) {
                      WriteBytes(Dest + QStringLiteral("/file"), "a file, not a folder");
                      f.BuZiel.SetText(Dest + QStringLiteral("/file/backup"));
                      f.TaskLogName = QStringLiteral("%dest%/%taskname%.log");
                  }),
         {QStringLiteral("/prompt:quiet"), QStringLiteral("/ini:") + Ini, QStringLiteral("/logdir:") + Logs}},
        {"missing settings folder", FailingTask(QStringLiteral("nosettings")),
         {QStringLiteral("/prompt:quiet"), QStringLiteral("/ini:") + missingFolder + QStringLiteral("/Velkor.ini")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const TOutcome r = Velkor(c.Args + QStringList{QStringLiteral("/force"), c.Task});
        EXPECT_NE(r.Exit, 0);
        const QStringList lines = r.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(c.Task + QStringLiteral(": "));
        ASSERT_EQ(lines.size(), 1) << r.Err.toStdString();
        const QString line = lines.first();
        EXPECT_TRUE(line.contains(QStringLiteral("exit code ") + QString::number(r.Exit))) << line.toStdString();
        const qsizetype at = line.indexOf(QStringLiteral(" - log file: "));
        if (at < 0) {
            EXPECT_TRUE(line.endsWith(QStringLiteral(" - no log file written"))) << line.toStdString();
            continue;
        }
        const QString log = line.mid(at + 13);
        EXPECT_TRUE(QFileInfo(log).isFile()) << line.toStdString();
        EXPECT_TRUE(Read(log).contains(QFileInfo(c.Task).completeBaseName())) << log.toStdString();
    }
}

// A failed run that cannot count itself in the settings file says so on
// stderr and in its log; the count is not dropped without a word.
TEST_F(VelkorTest, FailedRunCountThatCannotBeSavedIsSaid)
{
    const QString task = FailingTask(QStringLiteral("uncounted"));
    WriteBytes(Ini, "[Config]\nErrorCount=2\n");
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), Ini}) != 0)
        GTEST_SKIP() << "chattr +i does not work here";
    struct TUnlock {
        QString Path;
        ~TUnlock() { (void)QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), Path}); }
    } unlock{Ini};

    const TOutcome r = Force({task});
    EXPECT_EQ(r.Exit, 2) << r.Err.toStdString();
    const QString said = QStringLiteral("could not be saved to \"") + Ini + QLatin1Char('"');
    EXPECT_EQ(r.Err.split(QLatin1Char('\n')).filter(said).size(), 1) << r.Err.toStdString();
    // Said once, with the system's reason: no second line repeats the file.
    const QStringList named = r.Err.split(QLatin1Char('\n')).filter(Ini);
    ASSERT_EQ(named.size(), 1) << r.Err.toStdString();
    EXPECT_TRUE(named.first().contains(QStringLiteral("Error writing to \"") + Ini + QStringLiteral("\". ")))
        << named.first().toStdString();
    const QStringList logged = LogOf(task).split(QLatin1Char('\n')).filter(said);
    ASSERT_EQ(logged.size(), 1) << LogOf(task).toStdString();
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("  *** The count of failed runs"))) << logged.first().toStdString();
    EXPECT_EQ(IniValue(Ini, QStringLiteral("Config"), QStringLiteral("ErrorCount")), QStringLiteral("2"));
}

// A task log that cannot be made (a file stands in its folder's path): the
// backup is done, and an unattended run says on stderr, with exit code 4,
// that it went without its log and why.
TEST_F(VelkorTest, ARunWithoutItsLogSaysSoAndIsNoPlainSuccess)
{
    const QString plain = Root + QStringLiteral("/notafolder");
    WriteBytes(plain, "a file, not a folder");
    const QString task = MakeTask(QStringLiteral("nolog"), [&](TBackupForm &f) {
        f.TaskLogName = plain + QStringLiteral("/logs/nolog.log");
    });
    const TOutcome r = Force({task});
    EXPECT_EQ(r.Exit, 4) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Error opening log file! "))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(plain + QStringLiteral("/logs/nolog.log"))) << r.Err.toStdString();
    EXPECT_EQ(DestView(BuildTargetDir(1, QString(), Dest, Src)), SampleTree());
}

// An IniPath that names no usable folder (a file stands in its path): the
// settings move to the default folder, the error log goes with them, and
// stderr and the run's log say which folder could not be used and why.
TEST_F(VelkorTest, AnUnusableSettingsFolderIsSaidAndTheErrorLogFollowsTheSettings)
{
    const QString task = FailingTask(QStringLiteral("unusable"));
    const QString plain = Root + QStringLiteral("/plainfile");
    WriteBytes(plain, "a file, not a folder");
    const QString bad = plain + QStringLiteral("/settings");
    WriteBytes(Config + QStringLiteral("/velkor-registry.ini"),
               (QStringLiteral("[Software\\Velkor6]\nIniPath=") + bad + QLatin1Char('\n')).toUtf8());

    const TOutcome r = Velkor({QStringLiteral("/prompt:quiet"), QStringLiteral("/force"), task});
    EXPECT_EQ(r.Exit, 2) << r.Err.toStdString();
    const QString fallback = Config + QStringLiteral("/Velkor6");
    const QString said = QStringLiteral("The settings folder \"%1/\" cannot be used (").arg(bad);
    EXPECT_TRUE(r.Err.contains(said)) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("): the settings are kept in \"%1\"").arg(fallback))) << r.Err.toStdString();
    const QString errors = Read(fallback + QStringLiteral("/VlErrors.log"));
    EXPECT_TRUE(errors.contains(QStringLiteral("unusable"))) << errors.toStdString();
    EXPECT_TRUE(QFileInfo(fallback + QStringLiteral("/Velkor.ini")).isFile());
}

// An unknown switch or value is said on stderr, one line naming it; a
// quiet run still runs with the task's own settings and its log names it too. "-v" is no verify run.
TEST_F(VelkorTest, UnknownSwitchesAreWarnedAndTheRunGoesOn)
{
    const QString a = MakeTask(QStringLiteral("task"));
    const struct {
        QString Arg;
        QString Named;
    } cases[] = {
        {QStringLiteral("/frobnicate"), QStringLiteral("\"/frobnicate\"")},
        {QStringLiteral("--frobnicate"), QStringLiteral("\"--frobnicate\"")},
        {QStringLiteral("/end:shutdwon"), QStringLiteral("\"shutdwon\" of switch \"/end:shutdwon\"")},
        // "/log" abbreviates "/logmode": a folder there must not turn the log off.
        {QStringLiteral("/log:/tmp/logs"), QStringLiteral("\"/tmp/logs\" of switch \"/log:/tmp/logs\" ignored: /logmode")},
        {QStringLiteral("/prompt:quite"), QStringLiteral("\"quite\" of switch \"/prompt:quite\"")},
    };
    int runs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Arg.toStdString());
        const TOutcome r = Force({a}, {c.Arg});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        EXPECT_EQ(OkRuns(a), ++runs);
        const QStringList lines = r.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.filter(c.Named).size(), 1) << r.Err.toStdString();
        EXPECT_TRUE(lines.filter(c.Named).value(0).startsWith(QStringLiteral("Velkor: "))) << r.Err.toStdString();
        EXPECT_EQ(LogOf(a).split(QLatin1Char('\n')).filter(c.Named).size(), 1) << LogOf(a).toStdString();
    }
    // The misspelt action asked for nothing.
    EXPECT_TRUE(PowerRequests().isEmpty()) << PowerRequests().join(QLatin1Char('|')).toStdString();

    // "-v" verifies nothing and says so; the start is the interactive one,
    // refused without a display.
    const TOutcome v = Velkor(Batch({QStringLiteral("-v")}));
    EXPECT_NE(v.Exit, 0) << v.Err.toStdString();
    EXPECT_TRUE(v.Err.contains(QStringLiteral("\"-v\""))) << v.Err.toStdString();
}

// A relative destination would land below whatever folder the run was
// started in: the run refuses it before it writes anything, with exit 6.
TEST_F(VelkorTest, ARelativeDestinationIsRefusedWhereverTheRunStarts)
{
    const QString task = MakeTask(QStringLiteral("relative"), [](TBackupForm &f) { f.BuZiel.SetText(QStringLiteral("relbackup")); });
    const TOutcome r = Force({task});
    EXPECT_EQ(r.Exit, 6) << r.Err.toStdString();
    const QString line = QStringLiteral("Invalid task configuration: ") + task
                         + QStringLiteral(" - the destination \"relbackup\" is no absolute path");
    EXPECT_TRUE(LogOf(task).contains(line)) << LogOf(task).toStdString();
    EXPECT_FALSE(QFileInfo::exists(Home + QStringLiteral("/relbackup")));
    EXPECT_EQ(OkRuns(task), 0);
}

// A run from the command line stores no task: it makes no task folder in
// the user's documents, nor the scheduler's folder of stored tasks.
TEST_F(VelkorTest, ACommandLineRunMakesNoTaskFolders)
{
    const QString task = MakeTask(QStringLiteral("plain"));
    const TOutcome r = Force({task});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(OkRuns(task), 1);
    EXPECT_FALSE(QFileInfo::exists(Home + QStringLiteral("/Documents/Velkor")));
    EXPECT_FALSE(QFileInfo::exists(Config + QStringLiteral("/velkor/scheduler")));
}

// ---- Settings file and own schedules ----

// "#1" runs schedule entry 1; its run state goes to the settings file:
// the exit code always, the last run's date only after a good run.
TEST_F(VelkorTest, ForceOwnScheduleEntryUpdatesItsState)
{
    const struct {
        const char *Label;
        bool Ok;
    } cases[] = {{"ok", true}, {"failing", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString name = QStringLiteral("entry-") + QLatin1String(c.Label);
        const QString task = c.Ok ? MakeTask(name) : FailingTask(name);
        WriteScheduleIni(Ini, task);
        const QString dayBefore = QDate::currentDate().toString(Qt::ISODate);
        const TOutcome r = Force({QStringLiteral("#1")});
        const QString dayAfter = QDate::currentDate().toString(Qt::ISODate);
        EXPECT_EQ(r.Exit, c.Ok ? 0 : 2) << r.Err.toStdString();
        EXPECT_EQ(IniValue(Ini, QStringLiteral("AutoTask0"), QStringLiteral("ErrorStatus")),
                  c.Ok ? QStringLiteral("0") : QStringLiteral("2"));
        const QString last = IniValue(Ini, QStringLiteral("AutoTask0"), QStringLiteral("LastDate"));
        if (c.Ok)
            EXPECT_TRUE(last.endsWith(dayBefore) || last.endsWith(dayAfter))
                << last.toStdString();
        else
            EXPECT_EQ(last, QStringLiteral("0"));
        EXPECT_EQ(OkRuns(task), c.Ok ? 1 : 0);
    }
}

// "/ini:" names the settings file: its schedule entries are read from it
// and their state is written into it, not into the default settings.
TEST_F(VelkorTest, IniSwitchKeepsSettingsInThatFile)
{
    const QString task = MakeTask(QStringLiteral("entry"));
    const QString own = MakeTempDir(QStringLiteral("own")) + QStringLiteral("/my.ini");
    WriteScheduleIni(own, task);
    const TOutcome r = Velkor({QStringLiteral("/prompt:quiet"), QStringLiteral("/ini:") + own,
                               QStringLiteral("/logdir:") + Logs, QStringLiteral("/force"), QStringLiteral("#1")});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(OkRuns(task), 1);
    EXPECT_EQ(IniValue(own, QStringLiteral("AutoTask0"), QStringLiteral("ErrorStatus")), QStringLiteral("0"));
    EXPECT_NE(IniValue(own, QStringLiteral("AutoTask0"), QStringLiteral("LastDate")), QStringLiteral("<none>"));
    QDirIterator it(Config, {QStringLiteral("*.ini")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

// "/portable": settings, tasks and logs in the program's folder (a copy of
// the program, so the build folder stays untouched).
TEST_F(VelkorTest, PortableUsesTheProgramFolder)
{
    const QString folder = MakeTempDir(QStringLiteral("portable"));
    const QString exe = folder + QStringLiteral("/Velkor");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELKOR_BIN), exe));
    const QString task = MakeTask(QStringLiteral("entry"));
    WriteScheduleIni(folder + QStringLiteral("/Velkor.ini"), task);

    auto p = Start({QStringLiteral("/portable"), QStringLiteral("/prompt:quiet"), QStringLiteral("/force"),
                    QStringLiteral("#1")},
                   true, exe);
    const TOutcome r = Finish(*p);
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(IniValue(folder + QStringLiteral("/Velkor.ini"), QStringLiteral("AutoTask0"), QStringLiteral("ErrorStatus")),
              QStringLiteral("0"));
    const QString log = Read(folder + QStringLiteral("/logs/entry.log"));
    EXPECT_EQ(CountLinesStarting(log, QStringLiteral("  Status: OK - Elapsed time: ")), 1) << log.toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/tasks")).isDir());
    QDirIterator it(Config, {QStringLiteral("*.ini")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

// A folder named as the task is no missing task: exit code 6, and stderr
// says what stands there.
TEST_F(VelkorTest, AFolderGivenAsTheTaskIsSaidToBeOne)
{
    const QString folder = MakeTempDir(QStringLiteral("tasks")) + QStringLiteral("/daily.buj");
    ASSERT_TRUE(QDir().mkpath(folder));
    const TOutcome r = Force({folder});
    EXPECT_EQ(r.Exit, 6) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("A folder, not a task file: ") + folder)) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains(QStringLiteral("Task not found"))) << r.Err.toStdString();
}

// An empty switch name or value names nothing: "/end:" and "/suspend:"
// request no power action, a lone "-" or "/" is no "/portable" (nothing is
// written beside the program); each is warned about on stderr.
TEST_F(VelkorTest, AnEmptySwitchNameOrValueDoesNothing)
{
    const QString folder = MakeTempDir(QStringLiteral("program"));
    const QString exe = folder + QStringLiteral("/Velkor");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELKOR_BIN), exe));
    const QString task = MakeTask(QStringLiteral("empty"));
    for (const char *arg : {"/end:", "/e:", "/suspend:", "-", "/"}) {
        SCOPED_TRACE(arg);
        const QString empty = QString::fromLatin1(arg);
        auto p = Start(Batch({empty, QStringLiteral("/force"), task}), true, exe);
        const TOutcome r = Finish(*p);
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        EXPECT_TRUE(PowerRequests().isEmpty()) << PowerRequests().join(u'|').toStdString();
        EXPECT_TRUE(r.Err.contains(QStringLiteral("ignored"))) << r.Err.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("Velkor")});
    }
}

// ---- After-run actions ----

// The "end:" action is requested after the run, also after errors, unless
// "/erractions:" names the exit code (16: code 4).
TEST_F(VelkorTest, AfterRunActionRequests)
{
    const QString ok = MakeTask(QStringLiteral("ok"));
    Dest = MakeTempDir(QStringLiteral("dest"));
    QDir().mkpath(Dest + QStringLiteral("/top.txt"));
    const QString errors = MakeTask(QStringLiteral("errors"), [](TBackupForm &f) { f.DestMode = 2; });
    const struct {
        QStringList Switches;
        bool Ok;
        const char *Request; // nullptr: none
    } cases[] = {
        {{QStringLiteral("/end:shutdown")}, true, "PowerOff("},
        {{QStringLiteral("/end:poweroff")}, true, "PowerOff("},
        {{QStringLiteral("/end:standby")}, true, "Suspend("},
        {{QStringLiteral("/end:shutdown")}, false, "PowerOff("},
        {{QStringLiteral("/end:shutdown"), QStringLiteral("/erractions:16")}, false, nullptr},
        {{QStringLiteral("/end:shutdown"), QStringLiteral("/erractions:16")}, true, "PowerOff("},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.Switches.join(QLatin1Char(' ')) + (c.Ok ? QStringLiteral(" ok") : QStringLiteral(" errors")))
                         .toStdString());
        QFile::remove(Power);
        const TOutcome r = Force({c.Ok ? ok : errors}, c.Switches);
        EXPECT_EQ(r.Exit, c.Ok ? 0 : 4) << r.Err.toStdString();
        const QStringList requests = PowerRequests();
        if (c.Request) {
            ASSERT_EQ(requests.size(), 1) << requests.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(requests[0].startsWith(QLatin1String(c.Request))) << requests[0].toStdString();
        } else {
            EXPECT_TRUE(requests.isEmpty()) << requests.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// "/noaction" means no after-run action at all: an "end:" action given
// with it is not performed either.
TEST_F(VelkorTest, NoActionSwitchSuppressesTheEndAction)
{
    const QString ok = MakeTask(QStringLiteral("ok"));
    for (const char *end : {"/end:shutdown", "/end:standby"}) {
        SCOPED_TRACE(end);
        QFile::remove(Power);
        const TOutcome r = Force({ok}, {QLatin1String(end), QStringLiteral("/noaction")});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        EXPECT_TRUE(PowerRequests().isEmpty()) << PowerRequests().join(QLatin1Char('\n')).toStdString();
    }
}

// ---- Single instance ----

class VelkorInstanceTest : public VelkorTest {
protected:
    void SetUp() override
    {
        VelkorTest::SetUp();
        // The default settings: no start delay, so the automatic start
        // runs 3 s after the program started.
        QDir().mkpath(Config + QStringLiteral("/Velkor6"));
        WriteBytes(Config + QStringLiteral("/Velkor6/Velkor.ini"), "[Config]\nStartup=0\n");
    }

    // A first instance that stays (automatic start, nothing scheduled),
    // listening in AFolder: it holds the instance lock.
    std::unique_ptr<QProcess> StartFirst(const QString &AFolder, bool AWithRuntimeDir)
    {
        auto first = Start({QStringLiteral("/auto"), QStringLiteral("/stay"), QStringLiteral("/prompt:quiet")},
                           AWithRuntimeDir);
        EXPECT_TRUE(test::PollFor(
            [&] {
                return (LockHeld(AFolder + QStringLiteral("/instance.lock"))
                        && QFileInfo::exists(AFolder + QStringLiteral("/socket")))
                       || first->state() != QProcess::Running;
            },
            20000));
        return first;
    }

    // A second start with AFile ends with 0; the first instance, having no
    // display, names the file on stderr (Err collects what it wrote).
    void HandOver(QProcess &AFirst, const QString &AFile, bool AWithRuntimeDir)
    {
        const TOutcome second = Velkor({QStringLiteral("/prompt:quiet"), AFile}, AWithRuntimeDir);
        EXPECT_EQ(second.Exit, 0) << second.Err.toStdString();
        const QByteArray text = AFile.toUtf8() + ": Velkor cannot show its windows: no display answers";
        EXPECT_TRUE(test::PollFor(
            [&] {
                AFirst.waitForReadyRead(50);
                Err += AFirst.readAllStandardError();
                return Err.contains(text);
            },
            15000))
            << text.toStdString() << "\n---\n" << Err.toStdString();
    }

    // The automatic start has run.
    bool Dispatched() const { return Read(Events).contains(QStringLiteral(" 0x4000000B: ")); }

    void Stop(QProcess &AFirst)
    {
        ASSERT_EQ(AFirst.state(), QProcess::Running) << "the first instance must stay";
        const qint64 pid = AFirst.processId();
        ASSERT_GT(pid, 0);
        ::kill(pid_t(pid), SIGTERM);
        EXPECT_TRUE(AFirst.waitForFinished(10000));
    }

    QByteArray Err;
};

// A cleanup task handed over while the first instance still starts waits
// for its automatic start; a backup task handed over afterwards is taken
// at once. Neither runs.
TEST_F(VelkorInstanceTest, SecondStartHandsTheTaskFileOver)
{
    const QString folder = Runtime + QStringLiteral("/velkor");
    auto first = StartFirst(folder, true);
    ASSERT_EQ(first->state(), QProcess::Running) << Normalized(first->readAllStandardError()).toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/instance.lock")));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());

    const QString cleanup = Tasks + QStringLiteral("/tidy.cuj");
    WriteBytes(cleanup, "[Global]\n");
    HandOver(*first, cleanup, true);
    EXPECT_TRUE(test::PollFor([&] { return Dispatched(); }, 20000));
    const QString backup = MakeTask(QStringLiteral("nightly"));
    HandOver(*first, backup, true);
    Stop(*first);
    EXPECT_FALSE(QFileInfo::exists(TaskLog(backup))) << "a handed-over task never runs";
}

// A task file that is not there, given to a second start: the start says
// what a start without a running instance says of it (here, without a
// display: the same exit code and the same words naming the file), not
// nothing with exit code 0; the first instance is not bothered.
TEST_F(VelkorInstanceTest, SecondStartWithAMissingTaskFileSaysWhatAStartAloneSays)
{
    const QString missing = Tasks + QStringLiteral("/absent.buj");
    const TOutcome alone = Velkor({missing}, true);
    ASSERT_NE(alone.Exit, 0) << alone.Err.toStdString();
    ASSERT_TRUE(alone.Err.contains(missing)) << alone.Err.toStdString();

    const QString folder = Runtime + QStringLiteral("/velkor");
    auto first = StartFirst(folder, true);
    ASSERT_EQ(first->state(), QProcess::Running) << Normalized(first->readAllStandardError()).toStdString();
    const TOutcome second = Velkor({missing}, true);
    EXPECT_EQ(second.Exit, alone.Exit) << second.Err.toStdString();
    EXPECT_EQ(second.Err, alone.Err);
    Stop(*first);
}

// Without XDG_RUNTIME_DIR the private folder is /tmp/velkor-<uid>; it is
// removed afterwards only when this test made it.
TEST_F(VelkorInstanceTest, WithoutRuntimeDirTheFolderIsInTmp)
{
    const QString folder = QStringLiteral("/tmp/velkor-%1").arg(getuid());
    const bool existed = QFileInfo::exists(folder);
    if (LockHeld(folder + QStringLiteral("/instance.lock")))
        GTEST_SKIP() << "another instance of this user listens in " << folder.toStdString();
    auto first = StartFirst(folder, false);
    if (first->state() != QProcess::Running) {
        const TOutcome o = Finish(*first);
        GTEST_SKIP() << "another instance of this user listens in " << folder.toStdString() << ": " << o.Exit;
    }
    HandOver(*first, MakeTask(QStringLiteral("nightly")), false);
    Stop(*first);
    if (!existed)
        QDir(folder).removeRecursively();
}

// With a display (the offscreen one), a start without switches shows the
// control panel and stays: its showing deletes the logs older than the
// automatic log deletion allows, and a second start finds it answering.
TEST_F(VelkorTest, StartWithoutSwitchesShowsTheControlPanel)
{
    const QString settings = Config + QStringLiteral("/Velkor6");
    const QString old = SettingsWithAnOldLog(settings);
    const QString fresh = settings + QStringLiteral("/fresh.log");
    WriteBytes(fresh, "fresh\n");
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const auto start = [&env, this](const QStringList &AArgs) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(Home);
        p->start(QStringLiteral(VELKOR_BIN), AArgs);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    };
    auto panel = start({});
    EXPECT_TRUE(test::PollFor([&old] { return !QFileInfo::exists(old); }, 20000)) << "the control panel was not shown";
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_EQ(panel->state(), QProcess::Running);

    // A later start without a task asks the running one to show itself.
    auto second = start({});
    const TOutcome r = Finish(*second);
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(panel->state(), QProcess::Running);

    panel->terminate();
    if (!panel->waitForFinished(10000)) {
        panel->kill();
        panel->waitForFinished();
    }
    const QString err = Normalized(panel->readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("not available"))) << err.toStdString();
}

// A log-out ends the control panel by SIGTERM or SIGHUP: it saves the
// program's settings as "End" does, so the next start is no first start.
TEST_F(VelkorTest, ThePanelEndedByTheSessionSavesItsSettings)
{
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const QString settings = Config + QStringLiteral("/Velkor6");
        QDir(settings).removeRecursively();
        const QString old = SettingsWithAnOldLog(settings);
        const QString ini = settings + QStringLiteral("/Velkor.ini");
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess panel;
        panel.setProcessEnvironment(env);
        panel.setWorkingDirectory(Home);
        panel.start(QStringLiteral(VELKOR_BIN), {});
        ASSERT_TRUE(panel.waitForStarted(10000));
        // Shown: its start deleted the old log.
        ASSERT_TRUE(test::PollFor([&old] { return !QFileInfo::exists(old); }, 20000)) << "the control panel was not shown";
        ASSERT_EQ(IniValue(ini, QStringLiteral("Unicode"), QStringLiteral("Program")), QStringLiteral("<none>"));
        ::kill(pid_t(panel.processId()), sig);
        if (!panel.waitForFinished(20000)) {
            panel.kill();
            panel.waitForFinished();
            FAIL() << "the panel did not end";
        }
        EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(IniValue(ini, QStringLiteral("Unicode"), QStringLiteral("Program")), QStringLiteral("Velkor"));
        // What the settings held is kept (written in the program's own form).
        EXPECT_EQ(TUnicodeIniFile::CreateForRead(ini).ReadInteger(QStringLiteral("Config"), QStringLiteral("ProtocolDelete"), 0),
                  69633);
    }
}

} // namespace
