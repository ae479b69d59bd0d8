#include "AgentHarness.h"
#include "common/TestUtils.h"

#include "platform/AtomicFile.h"
#include "schedule/SchedulerAgent.h"
#include "schedule/TaskXml.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl::test {

namespace {

// Notes "run <pid> <ms>" and each argument as "arg <text>"; with an
// argument "sleep=N" it sleeps N seconds (in the foreground, so a SIGTERM
// to the group ends it), with "trap" it ignores SIGTERM; at its end it
// notes "done <pid> <ms>".
const char kMarkerScript[] = R"SH(#!/bin/sh
f=$1
shift
now() { echo $(($(date +%s%N) / 1000000)); }
printf 'run %s %s\n' "$$" "$(now)" >> "$f"
for a in "$@"; do printf 'arg %s\n' "$a" >> "$f"; done
for a in "$@"; do
  case "$a" in
    trap) trap '' TERM ;;
    sleep=*) sleep "${a#sleep=}" ;;
  esac
done
printf 'done %s %s\n' "$$" "$(now)" >> "$f"
for a in "$@"; do
  case "$a" in exit=*) exit "${a#exit=}" ;; esac
done
exit 0
)SH";

// An argument in the quoting of task argument texts.
QString Quoted(const QString &Arg)
{
    // An empty argument needs quotes too, or it would vanish from the text. Quotes inside are
    // doubled: say "hi" becomes "say ""hi""".
    if (!Arg.isEmpty() && !Arg.contains(u' ') && !Arg.contains(u',') && !Arg.contains(u'"'))
        return Arg;
    QString out = Arg;
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

// Replaces <, >, & and the double quote by entities that XML shares with HTML, so a command or
// argument holding them cannot break the task's markup.
QString Escaped(const QString &Text)
{
    return Text.toHtmlEscaped();
}

} // namespace

// A process that has ended but was not yet reaped by its parent (state Z) counts as gone, as does
// one without a readable stat file. The process name stands in parentheses and may hold a ")"
// itself, hence the search for the last one: in "12 (mark.sh) Z 1" it is at 11, and the state
// letter at 13.
bool Gone(pid_t Pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(Pid));
    const QByteArray stat = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

// Local time without a zone, cut to whole seconds: 12:00:00.900 becomes 12:00:00, so a boundary
// can lie up to a second before the time given.
QString Iso(const QDateTime &Time)
{
    return Time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Extra goes in unescaped after Enabled, so it must be finished XML or empty.
QString TimeTrigger(const QDateTime &Start, const QString &Extra)
{
    return QStringLiteral("<TimeTrigger><StartBoundary>%1</StartBoundary><Enabled>true</Enabled>%2</TimeTrigger>")
        .arg(Iso(Start), Extra);
}

TAgentHarness::TAgentHarness()
{
    FDir = MakeTempDir(QStringLiteral("agent"));
    // The runtime folder is set to mode 0700, as the XDG rules ask for a folder that only its
    // owner can enter.
    const QString runtime = FDir + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QDir().mkpath(FDir + QStringLiteral("/home"));
    FEnv.Set("HOME", FDir + QStringLiteral("/home"));
    FEnv.Set("XDG_CONFIG_HOME", FDir + QStringLiteral("/config"));
    FEnv.Set("XDG_STATE_HOME", FDir + QStringLiteral("/state"));
    FEnv.Set("XDG_RUNTIME_DIR", runtime);
    FClockFile = FDir + QStringLiteral("/clock");
    // The file holds an offset in seconds to the real time, so the tests begin without a shift;
    // SetOffset changes it later.
    WriteBytes(FClockFile, "0\n");
    FEnv.Set("VELKOR_SCHEDULER_CLOCK", FClockFile);
    WriteBytes(BootIdFile(), "boot-1\n");
    FEnv.Set("VELKOR_SCHEDULER_BOOT_ID_FILE", BootIdFile());
    FEnv.Set("VELKOR_SCHEDULER_KILL_SECONDS", "2");
    // Until a bus is started, logind and UPower are nowhere: never the
    // machine's own.
    const QString nowhere = QStringLiteral("unix:path=") + FDir + QStringLiteral("/no-bus");
    FEnv.Set("VELKOR_LOGIND_BUS", nowhere);
    FEnv.Set("VELKOR_UPOWER_BUS", nowhere);
    FScript = FDir + QStringLiteral("/mark.sh");
    WriteBytes(FScript, kMarkerScript);
    ::chmod(QFile::encodeName(FScript).constData(), 0755);
}

TAgentHarness::~TAgentHarness()
{
    StopAgent();
    // Runs left behind (a task that ignores SIGTERM) go with their group.
    QDir dir(FDir + QStringLiteral("/marks"));
    for (const QString &name : dir.entryList(QDir::Files)) {
        const QString text = QString::fromUtf8(ReadBytes(dir.filePath(name)));
        // A line "run 4711 1700000000000" yields 4711, the script's own pid. The negative number
        // sends the signal to the process group, which also reaches a sleep the script has
        // started.
        for (const QString &line : text.split(u'\n'))
            if (line.startsWith(QStringLiteral("run ")))
                ::kill(-pid_t(line.section(u' ', 1, 1).toLongLong()), SIGKILL);
    }
    if (FMock) {
        FMock->write("quit\n");
        FMock->closeWriteChannel();
        if (!FMock->waitForFinished(2000))
            FMock->kill();
        FMock->waitForFinished(2000);
    }
    FDaemon.reset();
}

bool TAgentHarness::StartBus(const TBusOptions &Options)
{
    FDaemon = std::make_unique<TPrivateBus>();
    const QString why = FDaemon->Start();
    if (!why.isEmpty()) {
        ADD_FAILURE() << "dbus-daemon is needed for the agent tests: " << why.toStdString();
        return false;
    }
    FBusAddress = FDaemon->Address();

    // With user id 1000 the default session becomes "--session 1:1000"; entries of
    // Options.Sessions are passed on as they are.
    QStringList args{QStringLiteral(VL_SCHEDULE_TEST_DIR "/fake_system_bus.py"), FBusAddress};
    if (Options.DefaultSession)
        args << QStringLiteral("--session") << QStringLiteral("1:%1").arg(getuid());
    for (const QString &s : Options.Sessions)
        args << QStringLiteral("--session") << s;
    if (!Options.Logind)
        args << QStringLiteral("--no-logind");
    if (!Options.UPower)
        args << QStringLiteral("--no-upower");
    if (Options.OnBattery)
        args << QStringLiteral("--on-battery");
    if (!Options.LingerLog.isEmpty())
        args << QStringLiteral("--linger-log") << Options.LingerLog;
    if (Options.RefuseLinger)
        args << QStringLiteral("--refuse-linger");
    if (Options.Lingering)
        args << QStringLiteral("--lingering") << QString::number(getuid());
    FMock = std::make_unique<QProcess>();
    FMock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The system's Python, which has the D-Bus bindings.
    FMock->start(QStringLiteral("/usr/bin/python3"), args);
    if (!FMock->waitForStarted(5000) || MockLine() != "ready") {
        ADD_FAILURE() << "the logind and UPower stand-ins did not start";
        return false;
    }
    // Switched only after "ready", so a failed start leaves both variables on the socket that does
    // not exist.
    FEnv.Set("VELKOR_LOGIND_BUS", FBusAddress);
    FEnv.Set("VELKOR_UPOWER_BUS", FBusAddress);
    return true;
}

// Sends one command and takes one answer. MockLine hands out the oldest unread line, so each
// command needs its answer read before the next is sent. Without a started bus the result is false
// and no test failure is recorded.
bool TAgentHarness::Bus(const QString &Command)
{
    if (!FMock)
        return false;
    FMock->write((Command + u'\n').toUtf8());
    FMock->waitForBytesWritten(2000);
    const QByteArray answer = MockLine();
    EXPECT_EQ(answer, "ok") << Command.toStdString();
    return answer == "ok";
}

QByteArray TAgentHarness::MockLine()
{
    QByteArray line;
    test::PollFor(
        [&] {
            FMockOut += FMock->readAllStandardOutput();
            // Blank lines carry nothing.
            while (FMockOut.startsWith('\n'))
                FMockOut.remove(0, 1);
            const qsizetype end = FMockOut.indexOf('\n');
            if (end < 0) {
                // Waiting here lets QProcess fetch bytes from the pipe without an event loop; the
                // short limit returns control to the poll, which watches the total time.
                FMock->waitForReadyRead(50);
                return false;
            }
            line = FMockOut.left(end).trimmed();
            FMockOut.remove(0, end + 1);
            return true;
        },
        10000);
    return line;
}

bool TAgentHarness::StartAgent()
{
    FAgent = std::make_unique<QProcess>();
    FAgent->setProcessChannelMode(QProcess::ForwardedChannels);
    FAgent->start(QStringLiteral(VL_SCHEDULER_AGENT), {});
    if (!FAgent->waitForStarted(5000)) {
        ADD_FAILURE() << "the agent did not start";
        return false;
    }
    // A started process may not be listening yet, and a request sent too early would fail, so
    // success means that the agent has answered.
    if (!test::PollFor([] { return AgentAnswers(); }, 10000)) {
        ADD_FAILURE() << "the agent does not answer";
        return false;
    }
    return true;
}

// Does nothing without an agent, so the destructor can call it after a test already has. An agent
// that outlasts SIGTERM by five seconds fails the test but is still killed, so it does not outlive
// the harness.
void TAgentHarness::StopAgent()
{
    if (!FAgent)
        return;
    if (FAgent->state() != QProcess::NotRunning) {
        FAgent->terminate();
        if (!FAgent->waitForFinished(5000)) {
            ADD_FAILURE() << "the agent did not end on SIGTERM";
            FAgent->kill();
            FAgent->waitForFinished(2000);
        }
    }
    FAgent.reset();
}

// Waits for the second agent to end and returns its exit code, or -1 if it crashed, did not start
// or was still running after ten seconds. A Runtime folder replaces XDG_RUNTIME_DIR for this
// process alone; an empty one leaves it the same folder as the first agent.
int TAgentHarness::RunSecondAgent(const QString &Runtime)
{
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!Runtime.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        second.setProcessEnvironment(env);
    }
    second.start(QStringLiteral(VL_SCHEDULER_AGENT), {});
    if (!second.waitForFinished(10000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

void TAgentHarness::SetOffset(int64_t Seconds)
{
    WriteFileAtomically(FClockFile, QByteArray::number(qint64(Seconds)) + '\n', 0600);
}

// With 3600 in the clock file this is one hour ahead of the real time. Text that is no number
// counts as 0. Triggers meant for the agent's clock should be built from this, not from the system
// time.
QDateTime TAgentHarness::AgentNow() const
{
    QByteArray text;
    ReadFileBytes(FClockFile, text);
    return QDateTime::currentDateTime().addSecs(text.trimmed().toLongLong());
}

// The backslashes become underscores, so \Folder\Job has its marks in the single file
// marks/_Folder_Job.
QString TAgentHarness::MarkerFile(const QString &TaskPath) const
{
    QString name = TaskPath;
    name.replace(u'\\', u'_');
    return FDir + QStringLiteral("/marks/") + name;
}

QString TAgentHarness::TaskXml(const QString &TaskPath, const TTestTask &Task) const
{
    QMap<QString, QString> settings{
        {QStringLiteral("MultipleInstancesPolicy"), QStringLiteral("IgnoreNew")},
        {QStringLiteral("DisallowStartIfOnBatteries"), QStringLiteral("false")},
        {QStringLiteral("StopIfGoingOnBatteries"), QStringLiteral("false")},
        {QStringLiteral("AllowHardTerminate"), QStringLiteral("true")},
        {QStringLiteral("StartWhenAvailable"), QStringLiteral("false")},
        {QStringLiteral("AllowStartOnDemand"), QStringLiteral("true")},
        {QStringLiteral("Enabled"), QStringLiteral("true")},
        {QStringLiteral("ExecutionTimeLimit"), QStringLiteral("PT1H")},
    };
    // A setting of the task replaces the default of the same name, so no element appears twice.
    // The map is sorted by key, which also fixes the order of the elements.
    for (auto it = Task.Settings.cbegin(); it != Task.Settings.cend(); ++it)
        settings[it.key()] = it.value();
    QString settingsXml;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        settingsXml += QStringLiteral("<%1>%2</%1>").arg(it.key(), Escaped(it.value()));

    // The marker file comes first because the script takes its first argument as the file to write
    // to and shifts it away. RawArguments follows without quoting, for tests of the argument
    // syntax itself; the entries of Arguments are quoted one by one.
    QString arguments = Quoted(MarkerFile(TaskPath));
    if (!Task.RawArguments.isEmpty())
        arguments += u' ' + Task.RawArguments;
    for (const QString &a : Task.Arguments)
        arguments += u' ' + Quoted(a);
    QString actions;
    // Each action is the same command with the same marker file, so with two actions one complete
    // start of the task leaves two runs there.
    for (int i = 0; i < Task.Actions; ++i)
        actions += QStringLiteral("<Exec><Command>%1</Command><Arguments>%2</Arguments>"
                                  "<WorkingDirectory>%3</WorkingDirectory></Exec>")
                       .arg(Escaped(Task.Command.isEmpty() ? FScript : Task.Command), Escaped(arguments),
                            Escaped(FDir));
    const QString user = Task.UserId.isEmpty() ? QString() : QStringLiteral("<UserId>%1</UserId>").arg(Task.UserId);
    // Triggers, UserId and LogonType go in unescaped. The texts are filled in by one arg call, so
    // a "%1" inside one of them is not replaced in turn.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                          "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
                          "<RegistrationInfo><Author>test</Author></RegistrationInfo>"
                          "<Triggers>%1</Triggers>"
                          "<Principals><Principal id=\"Author\">%2<LogonType>%3</LogonType>"
                          "<RunLevel>LeastPrivilege</RunLevel></Principal></Principals>"
                          "<Settings>%4</Settings>"
                          "<Actions Context=\"Author\">%5</Actions></Task>\n")
        .arg(Task.Triggers, user, Task.LogonType, settingsXml, actions);
}

// Stores the bytes unchecked, so a test can also plant a file that is no valid task. The agent is
// not told. Folder comes without a leading backslash, as one is added here.
void TAgentHarness::WriteRawTask(const QString &Folder, const QString &Name, const QByteArray &Bytes)
{
    const QString folderPath = u'\\' + Folder;
    EXPECT_EQ(EnsureStoreFolder(StoreFolderPath(folderPath)), 0u);
    EXPECT_EQ(WriteTaskFile(TaskFilePath(Folder, Name), Bytes), 0u);
}

// The XML is parsed and written out again by the program's own functions, so the stored file has
// the form they produce. The path is returned even if parsing failed; nothing is stored then, and
// the test has its failure recorded.
QString TAgentHarness::WriteTask(const QString &Folder, const QString &Name, const TTestTask &Task, bool Reload)
{
    const QString path = JoinTaskPath(Folder, Name);
    QDir().mkpath(FDir + QStringLiteral("/marks"));
    QString error;
    const std::unique_ptr<TXmlElement> root = ParseTaskXmlText(TaskXml(path, Task), error);
    EXPECT_TRUE(root) << error.toStdString();
    if (!root)
        return path;
    WriteRawTask(Folder, Name, TaskXmlToFile(*root));
    if (FAgent && Reload) {
        EXPECT_EQ(Request(QStringLiteral("reload")), 0u);
    }
    return path;
}

// A result of 0 means success, as the reload in WriteTask expects. Reply may be null if only the
// result matters.
uint32_t TAgentHarness::Request(const QString &Text, QString *Reply)
{
    QString reply;
    const uint32_t result = AgentRequest(Text, reply, 10000);
    if (Reply)
        *Reply = reply;
    return result;
}

// Rebuilds the runs from the marker lines, in the order they started. No file means no runs. A run
// without its "done" line keeps Done false: it is still going or was ended from outside.
QList<TMarkerRun> TAgentHarness::Runs(const QString &TaskPath) const
{
    QList<TMarkerRun> runs;
    QByteArray bytes;
    if (ReadFileBytes(MarkerFile(TaskPath), bytes) != 0)
        return runs;
    for (const QString &line : QString::fromUtf8(bytes).split(u'\n')) {
        if (line.startsWith(QStringLiteral("run "))) {
            TMarkerRun run;
            run.Pid = line.section(u' ', 1, 1).toLongLong();
            run.StartedMs = line.section(u' ', 2, 2).toLongLong();
            runs << run;
        } else if (line.startsWith(QStringLiteral("arg ")) && !runs.isEmpty()) {
            // Arguments of parallel runs may interleave; the tests that look
            // at them run one instance.
            runs.last().Arguments << line.mid(4);
        } else if (line.startsWith(QStringLiteral("done "))) {
            const qint64 pid = line.section(u' ', 1, 1).toLongLong();
            // Finished runs are skipped, so if a pid comes up again, its "done" line closes the
            // newer run and leaves the earlier times alone.
            for (TMarkerRun &run : runs)
                if (run.Pid == pid && !run.Done) {
                    run.Done = true;
                    run.EndedMs = line.section(u' ', 2, 2).toLongLong();
                    break;
                }
        }
    }
    return runs;
}

// Counts runs that have started, finished or not. More than Count also satisfies it, so a test for
// an exact number has to check Runs afterwards.
bool TAgentHarness::WaitRuns(const QString &TaskPath, int Count, int Ms) const
{
    return test::PollFor([&] { return Runs(TaskPath).size() >= Count; }, Ms);
}

// A run that was killed never writes "done" and is not counted; WaitResult suits such tasks
// better.
bool TAgentHarness::WaitDone(const QString &TaskPath, int Count, int Ms) const
{
    return test::PollFor(
        [&] {
            int done = 0;
            for (const TMarkerRun &run : Runs(TaskPath))
                done += run.Done;
            return done >= Count;
        },
        Ms);
}

TTaskState TAgentHarness::State(const QString &TaskPath) const
{
    return ReadTaskState(TaskPath);
}

bool TAgentHarness::WaitResult(const QString &TaskPath, int Ms) const
{
    return test::PollFor(
        [&] {
            const TTaskState s = State(TaskPath);
            // Both conditions are needed: a task that has not run yet may be ready too, and a
            // result may stem from an earlier run while a new one is going. After an earlier
            // finished run this holds at once.
            return s.LastResult != kTaskHasNotRun && s.State == TTaskRunState::rsReady;
        },
        Ms);
}

QString TAgentHarness::Log() const
{
    QByteArray bytes;
    ReadFileBytes(SchedulerStateFolder() + QStringLiteral("/agent.log"), bytes);
    return QString::fromUtf8(bytes);
}

// Searches the whole log, so a text written before the call counts as well.
bool TAgentHarness::WaitLog(const QString &Text, int Ms) const
{
    return test::PollFor([&] { return Log().contains(Text); }, Ms);
}

} // namespace vl::test
