// The scheduling agent as a real process (build/bin/VlScheduler) in a
// private tree, with a private bus and a clock offset instead of waiting.
#include "AgentHarness.h"

#include "platform/AtomicFile.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "schedule/StoredTask.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vl;
using namespace vl::test;

namespace {

// A whole second Seconds ahead of the agent's clock.
QDateTime Ahead(const TAgentHarness &H, int Seconds)
{
    const QDateTime now = H.AgentNow();
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() + Seconds);
}

QString WakeUpTrigger(const QString &Delay)
{
    return QStringLiteral("<EventTrigger><Enabled>true</Enabled><Subscription>%1</Subscription>"
                          "<Delay>%2</Delay></EventTrigger>")
        .arg(QString::fromLatin1(kWakeUpEventQuery).toHtmlEscaped(), Delay);
}

// Counts lines of the agent's log that contain every one of Parts.
int LogLines(const TAgentHarness &H, const QStringList &Parts)
{
    int n = 0;
    for (const QString &line : H.Log().split(u'\n')) {
        bool all = !line.isEmpty();
        for (const QString &p : Parts)
            all = all && line.contains(p);
        n += all;
    }
    return n;
}

// Lets the unprivileged test account run the marker script in the
// harness's folder and write its marker files.
void ShareWithNobody(const TAgentHarness &H)
{
    ::chmod(QFile::encodeName(H.Dir()).constData(), 0755);
    const QString marks = H.Dir() + QStringLiteral("/marks");
    QDir().mkpath(marks);
    ChownTree(marks);
}

// The uid a process runs under (-1 when it is gone).
unsigned UidOf(pid_t Pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return unsigned(-1);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toUInt();
    return unsigned(-1);
}

// The first child of a process, 0 when it has none.
pid_t FirstChild(pid_t Pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(Pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(children.readAll().simplified().split(' ').value(0).toLongLong());
}

} // namespace

// A start a few seconds ahead runs the task at its time, in the root
// folder and in a folder of the store; the run's result and times go to
// state.ini and agent.log.
TEST(AgentTest, AStartSecondsAheadRunsTheTask)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    const QDateTime start = Ahead(h, 3);
    TTestTask task;
    task.Triggers = TimeTrigger(start);
    task.Arguments = {QStringLiteral("exit=3")};
    const QString root = h.WriteTask(QString(), QStringLiteral("Soon"), task);
    const QString nested = h.WriteTask(QStringLiteral("Nightly"), QStringLiteral("Also Soon"), task);
    EXPECT_EQ(h.State(root).NextRun, start);
    EXPECT_TRUE(h.Runs(root).isEmpty());

    ASSERT_TRUE(h.WaitDone(root, 1));
    ASSERT_TRUE(h.WaitDone(nested, 1));
    EXPECT_GE(h.Runs(root)[0].StartedMs, start.toMSecsSinceEpoch());
    EXPECT_LT(h.Runs(root)[0].StartedMs, start.toMSecsSinceEpoch() + 3000);
    for (const QString &path : {root, nested}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(h.WaitLog(QStringLiteral("end %1 3").arg(path)));
        ASSERT_TRUE(h.WaitResult(path));
        const TTaskState state = h.State(path);
        EXPECT_EQ(state.LastResult, 3);
        EXPECT_LE(std::abs(state.LastRun.secsTo(start)), 2);
        EXPECT_EQ(state.MissedRuns, 0);
        EXPECT_FALSE(state.NextRun.isValid());
        EXPECT_EQ(LogLines(h, {QStringLiteral(" start %1 (trigger 1 at %2)").arg(path, Iso(start))}), 1) << h.Log().toStdString();
    }
    EXPECT_EQ(h.Runs(root).size(), 1);
}

// PT2S for PT7S: four starts, two seconds apart.
TEST(AgentTest, SlowRepetitionEveryTwoSecondsForSevenRunsFourTimes)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    const QDateTime start = Ahead(h, 2);
    TTestTask task;
    task.Triggers = TimeTrigger(start, QStringLiteral("<Repetition><Interval>PT2S</Interval><Duration>PT7S</Duration>"
                                                      "<StopAtDurationEnd>false</StopAtDurationEnd></Repetition>"));
    const QString path = h.WriteTask(QString(), QStringLiteral("Repeated"), task);
    ASSERT_TRUE(h.WaitRuns(path, 4, 15000));
    // Nothing after the duration.
    const qint64 wait = start.toMSecsSinceEpoch() + 9500 - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0)
        QThread::msleep(ulong(wait));
    const QList<TMarkerRun> runs = h.Runs(path);
    ASSERT_EQ(runs.size(), 4);
    for (int i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const qint64 due = start.toMSecsSinceEpoch() + 2000 * i;
        EXPECT_GE(runs[i].StartedMs, due);
        EXPECT_LT(runs[i].StartedMs, due + 1900);
    }
    EXPECT_EQ(h.State(path).MissedRuns, 0);
}

// The clock jumps over six starts: the task with RunIfMissed runs once,
// the other only counts; both count each missed start.
TEST(AgentTest, AJumpOverStartsRunsOnceWithRunIfMissedElseCountsMisses)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    const QDateTime start = Ahead(h, 600);
    TTestTask task;
    task.Triggers = TimeTrigger(start, QStringLiteral("<Repetition><Interval>PT10M</Interval><Duration>P1D</Duration>"
                                                      "</Repetition>"));
    task.Settings[QStringLiteral("StartWhenAvailable")] = QStringLiteral("true");
    const QString catchUp = h.WriteTask(QString(), QStringLiteral("CatchUp"), task);
    task.Settings[QStringLiteral("StartWhenAvailable")] = QStringLiteral("false");
    const QString skip = h.WriteTask(QString(), QStringLiteral("Skip"), task);

    // Starts at +600 .. +3600 lie more than a minute behind +3900.
    h.SetOffset(3900);
    ASSERT_TRUE(h.WaitDone(catchUp, 1));
    ASSERT_TRUE(h.WaitResult(catchUp));
    ASSERT_TRUE(test::PollFor([&] { return h.State(skip).MissedRuns == 6; }, 30000)) << h.Log().toStdString();
    EXPECT_EQ(h.State(catchUp).MissedRuns, 6);
    EXPECT_EQ(h.State(catchUp).LastResult, 0);
    EXPECT_EQ(h.State(skip).LastResult, kTaskHasNotRun);
    EXPECT_EQ(LogLines(h, {QStringLiteral(" missed %1 ").arg(skip)}), 6);
    EXPECT_EQ(LogLines(h, {QStringLiteral(" missed %1 %2").arg(catchUp, Iso(start))}), 1);
    EXPECT_EQ(LogLines(h, {QStringLiteral(" start %1 (missed start at %2)").arg(catchUp, Iso(start.addSecs(3000)))}), 1)
        << h.Log().toStdString();
    EXPECT_EQ(h.State(skip).NextRun, start.addSecs(3600));
    QThread::msleep(1000);
    EXPECT_EQ(h.Runs(catchUp).size(), 1);

    // Another hour forward: six more misses, one more catch-up run.
    h.SetOffset(3900 + 3600);
    ASSERT_TRUE(h.WaitDone(catchUp, 2));
    ASSERT_TRUE(test::PollFor([&] { return h.State(skip).MissedRuns == 12; }, 30000)) << h.Log().toStdString();
    EXPECT_EQ(h.State(catchUp).MissedRuns, 12);
    QThread::msleep(1000);
    EXPECT_EQ(h.Runs(catchUp).size(), 2);
    EXPECT_TRUE(h.Runs(skip).isEmpty());
}

// A start that ran is not repeated by a clock set back over it, nor by a
// restart of the agent; neither are logon, boot and registration starts.
TEST(AgentTest, ClockSetBackAndAgentRestartRepeatNothing)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    const QDateTime start = Ahead(h, 2);
    TTestTask timed;
    timed.Triggers = TimeTrigger(start);
    const QString once = h.WriteTask(QString(), QStringLiteral("Once"), timed);
    TTestTask events;
    events.Triggers = QStringLiteral("<RegistrationTrigger><Enabled>true</Enabled></RegistrationTrigger>"
                                     "<BootTrigger><Enabled>true</Enabled></BootTrigger>"
                                     "<LogonTrigger><Enabled>true</Enabled></LogonTrigger>");
    events.Settings[QStringLiteral("MultipleInstancesPolicy")] = QStringLiteral("Parallel");
    const QString registered = h.WriteTask(QString(), QStringLiteral("Events"), events);
    ASSERT_TRUE(h.WaitDone(once, 1));
    ASSERT_TRUE(h.WaitDone(registered, 1));

    // Three seconds back: the start lies ahead again, and still does not run.
    h.SetOffset(-3);
    ASSERT_TRUE(test::PollFor([&] { return h.AgentNow() < start; }, 30000));
    QThread::msleep(4000);
    EXPECT_EQ(h.Runs(once).size(), 1);

    h.StopAgent();
    h.SetOffset(0);
    ASSERT_TRUE(h.StartAgent());
    EXPECT_EQ(h.Request(QStringLiteral("reload")), 0u);
    QThread::msleep(1500);
    EXPECT_EQ(h.Runs(once).size(), 1);
    EXPECT_EQ(h.Runs(registered).size(), 1) << h.Log().toStdString();
    EXPECT_EQ(h.State(once).MissedRuns, 0);
    EXPECT_EQ(h.State(once).LastResult, 0);
}

// The wake-up event (PrepareForSleep false) runs the wake-up task after
// its delay; a start slept through counts as missed.
TEST(AgentTest, ResumeRunsTheWakeUpTaskAfterItsDelay)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    TTestTask wake;
    wake.Triggers = WakeUpTrigger(QStringLiteral("PT2S"));
    const QString woken = h.WriteTask(QString(), QStringLiteral("Woken"), wake);
    TTestTask timed;
    timed.Triggers = TimeTrigger(Ahead(h, 120));
    const QString slept = h.WriteTask(QString(), QStringLiteral("Slept"), timed);

    ASSERT_TRUE(h.Bus(QStringLiteral("sleep")));
    // Asleep for ten minutes.
    h.SetOffset(600);
    ASSERT_TRUE(test::PollFor([&] { return h.State(slept).MissedRuns == 1; }, 30000));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(h.Bus(QStringLiteral("wake")));
    ASSERT_TRUE(h.WaitRuns(woken, 1));
    EXPECT_GE(clock.elapsed(), 1800);
    EXPECT_TRUE(h.WaitLog(QStringLiteral("start %1 (wake-up)").arg(woken)));
    EXPECT_TRUE(h.Runs(slept).isEmpty());
}

// Two starts close together under each instance policy.
TEST(AgentTest, InstancePoliciesDecideAboutASecondStart)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    const QStringList policies{QStringLiteral("IgnoreNew"), QStringLiteral("Queue"), QStringLiteral("Parallel"),
                               QStringLiteral("StopExisting")};
    for (const QString &policy : policies) {
        TTestTask task;
        task.Settings[QStringLiteral("MultipleInstancesPolicy")] = policy;
        task.Arguments = {QStringLiteral("sleep=2")};
        h.WriteTask(QString(), policy, task);
    }
    for (const QString &policy : policies)
        ASSERT_EQ(h.Request(QStringLiteral("run\n\\") + policy), 0u);
    for (const QString &policy : policies)
        ASSERT_TRUE(h.WaitRuns(u'\\' + policy, 1));
    for (const QString &policy : policies)
        ASSERT_EQ(h.Request(QStringLiteral("run\n\\") + policy), 0u);

    {
        SCOPED_TRACE("IgnoreNew");
        ASSERT_TRUE(h.WaitLog(QStringLiteral("ignored \\IgnoreNew: already running")));
        ASSERT_TRUE(h.WaitDone(QStringLiteral("\\IgnoreNew"), 1));
    }
    {
        SCOPED_TRACE("Queue: one after the other");
        ASSERT_TRUE(h.WaitDone(QStringLiteral("\\Queue"), 2, 15000));
        const QList<TMarkerRun> runs = h.Runs(QStringLiteral("\\Queue"));
        ASSERT_EQ(runs.size(), 2);
        EXPECT_GE(runs[1].StartedMs, runs[0].EndedMs);
    }
    {
        SCOPED_TRACE("Parallel: side by side");
        ASSERT_TRUE(h.WaitDone(QStringLiteral("\\Parallel"), 2));
        const QList<TMarkerRun> runs = h.Runs(QStringLiteral("\\Parallel"));
        ASSERT_EQ(runs.size(), 2);
        EXPECT_LT(runs[1].StartedMs, runs[0].EndedMs);
    }
    {
        SCOPED_TRACE("StopExisting: the first is stopped, the second runs");
        ASSERT_TRUE(h.WaitDone(QStringLiteral("\\StopExisting"), 1));
        const QList<TMarkerRun> runs = h.Runs(QStringLiteral("\\StopExisting"));
        ASSERT_EQ(runs.size(), 2);
        EXPECT_FALSE(runs[0].Done);
        EXPECT_TRUE(runs[1].Done);
        EXPECT_TRUE(h.WaitLog(QStringLiteral("end \\StopExisting 143")));
        EXPECT_TRUE(h.WaitLog(QStringLiteral("stop \\StopExisting (a new instance)")));
    }
    QThread::msleep(500);
    EXPECT_EQ(h.Runs(QStringLiteral("\\IgnoreNew")).size(), 1);
    for (const QString &policy : policies)
        EXPECT_TRUE(h.WaitResult(u'\\' + policy)) << policy.toStdString();
    EXPECT_EQ(h.State(QStringLiteral("\\StopExisting")).LastResult, 0);
}

// A stop request, the time limits of task and trigger, the end of a
// repetition, and SIGKILL after the grace (only with AllowHardTerminate).
TEST(AgentTest, StopRequestsAndLimitsEndRuns)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    // The timed starts lie far ahead while the tasks are written (which
    // takes long on a busy machine); the clock is then put two seconds
    // before them.
    const QDateTime soon = Ahead(h, 600);
    struct TCase {
        const char *Name;
        QString Triggers;
        QMap<QString, QString> Settings;
        QStringList Arguments;
        bool OnRequest;
        int Result; // 0: still running
    } cases[] = {
        {"Stopped", {}, {}, {QStringLiteral("sleep=30")}, true, 128 + 15},
        {"TaskLimit", {}, {{QStringLiteral("ExecutionTimeLimit"), QStringLiteral("PT2S")}}, {QStringLiteral("sleep=30")},
         true, 128 + 15},
        {"TriggerLimit",
         QStringLiteral("<TimeTrigger><StartBoundary>%1</StartBoundary><ExecutionTimeLimit>PT1S</ExecutionTimeLimit>"
                        "</TimeTrigger>")
             .arg(Iso(soon)),
         {},
         {QStringLiteral("sleep=30")},
         false,
         128 + 15},
        {"DurationEnd",
         TimeTrigger(soon, QStringLiteral("<Repetition><Interval>PT1H</Interval><Duration>PT2S</Duration>"
                                          "<StopAtDurationEnd>true</StopAtDurationEnd></Repetition>")),
         {},
         {QStringLiteral("sleep=30")},
         false,
         128 + 15},
        {"HardKill", {}, {{QStringLiteral("ExecutionTimeLimit"), QStringLiteral("PT1S")}},
         {QStringLiteral("trap"), QStringLiteral("sleep=30")}, true, 128 + 9},
        {"NoHardKill", {},
         {{QStringLiteral("ExecutionTimeLimit"), QStringLiteral("PT1S")},
          {QStringLiteral("AllowHardTerminate"), QStringLiteral("false")}},
         {QStringLiteral("trap"), QStringLiteral("sleep=30")}, true, 0},
    };
    for (const TCase &c : cases) {
        TTestTask task;
        task.Triggers = c.Triggers;
        task.Settings = c.Settings;
        task.Arguments = c.Arguments;
        const QString path = h.WriteTask(QString(), QString::fromLatin1(c.Name), task);
        if (c.OnRequest) {
            ASSERT_EQ(h.Request(QStringLiteral("run\n") + path), 0u);
        }
    }
    h.SetOffset(soon.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch() - 2);
    ASSERT_TRUE(h.WaitRuns(QStringLiteral("\\Stopped"), 1));
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(h.Request(QStringLiteral("stop\n\\Stopped")), 0u);
    for (const TCase &c : cases) {
        if (!c.Result)
            continue;
        SCOPED_TRACE(c.Name);
        const QString path = u'\\' + QString::fromLatin1(c.Name);
        ASSERT_TRUE(h.WaitLog(QStringLiteral("end %1 %2").arg(path).arg(c.Result), 15000)) << h.Log().toStdString();
        ASSERT_TRUE(h.WaitResult(path));
        EXPECT_EQ(h.State(path).LastResult, c.Result);
        EXPECT_FALSE(h.Runs(path).isEmpty());
        EXPECT_FALSE(h.Runs(path).constFirst().Done);
    }
    EXPECT_LT(clock.elapsed(), 12000);
    // Without a hard end the run outlives its limit and the grace.
    EXPECT_TRUE(h.WaitLog(QStringLiteral("stop \\NoHardKill (time limit)")));
    EXPECT_EQ(h.State(QStringLiteral("\\NoHardKill")).State, TTaskRunState::rsRunning);
    EXPECT_EQ(h.State(QStringLiteral("\\NoHardKill")).LastResult, kTaskHasNotRun);
    EXPECT_EQ(LogLines(h, {QStringLiteral(" end \\NoHardKill")}), 0);
}

// A program that ends on SIGTERM while a child of it ignores SIGTERM: the
// kill after the grace still reaches the child.
TEST(AgentTest, StopKillsWhatOutlivesTheProgram)
{
    TAgentHarness h;
    // A grace long enough to see the child outlive the program first, also
    // on a machine busy with other tests.
    TScopedEnv grace{{"VELKOR_SCHEDULER_KILL_SECONDS", "10"}};
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    const QString script = h.Dir() + QStringLiteral("/leader.sh");
    // The child writes its own pid once its trap is set, so a stop can never
    // reach it before it ignores TERM.
    WriteBytes(script, "#!/bin/sh\n"
                       "sh -c 'trap \"\" TERM; echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 60' \"$1.child\" &\n"
                       "wait\n");
    ::chmod(QFile::encodeName(script).constData(), 0755);
    TTestTask task;
    task.Command = script;
    const QString path = h.WriteTask(QString(), QStringLiteral("Leader"), task);
    ASSERT_EQ(h.Request(QStringLiteral("run\n") + path), 0u);
    const QString childFile = h.MarkerFile(path) + QStringLiteral(".child");
    pid_t child = 0;
    ASSERT_TRUE(test::PollFor([&] {
        QByteArray text;
        ReadFileBytes(childFile, text);
        return (child = pid_t(text.trimmed().toLongLong())) > 0;
    }));
    ASSERT_EQ(h.Request(QStringLiteral("stop\n") + path), 0u);
    // The program ends at once; the child only with the kill after the grace.
    ASSERT_TRUE(h.WaitLog(QStringLiteral("end %1 %2").arg(path).arg(128 + 15)));
    EXPECT_FALSE(Gone(child));
    EXPECT_TRUE(test::PollFor([&] { return Gone(child); }, 20000)) << "child " << child;
}

// Limits and delays of many weeks do not end or start anything early.
TEST(AgentTest, LongLimitsAndDelaysDoNotFireEarly)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    // 4294969 s: as int milliseconds it would wrap to 1.7 s.
    const QString wrapping = QStringLiteral("P49DT17H2M49S");
    struct TCase {
        const char *Name;
        QString Limit;
        QString Delay; // of a registration trigger; empty: run on request
    } cases[] = {
        {"Limit50Days", QStringLiteral("P50D"), {}},
        {"LimitWrapping", wrapping, {}},
        {"DelayWrapping", QStringLiteral("PT1H"), wrapping},
    };
    for (const TCase &c : cases) {
        TTestTask task;
        task.Settings[QStringLiteral("ExecutionTimeLimit")] = c.Limit;
        task.Arguments = {QStringLiteral("sleep=3")};
        if (!c.Delay.isEmpty())
            task.Triggers = QStringLiteral("<RegistrationTrigger><Enabled>true</Enabled><Delay>%1</Delay>"
                                           "</RegistrationTrigger>")
                                .arg(c.Delay);
        const QString path = h.WriteTask(QString(), QString::fromLatin1(c.Name), task);
        if (c.Delay.isEmpty()) {
            ASSERT_EQ(h.Request(QStringLiteral("run\n") + path), 0u);
        }
    }
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = u'\\' + QString::fromLatin1(c.Name);
        if (!c.Delay.isEmpty())
            continue;
        ASSERT_TRUE(h.WaitDone(path, 1)) << h.Log().toStdString();
        ASSERT_TRUE(h.WaitResult(path));
        EXPECT_EQ(h.State(path).LastResult, 0);
    }
    EXPECT_EQ(LogLines(h, {QStringLiteral(" stop ")}), 0) << h.Log().toStdString();
    EXPECT_TRUE(h.Runs(QStringLiteral("\\DelayWrapping")).isEmpty());
}

// On batteries nothing with DisallowStartIfOnBatteries starts, neither by
// its trigger nor on request; going on batteries stops the runs with
// StopIfGoingOnBatteries.
TEST(AgentTest, NothingStartsOnBatteries)
{
    TAgentHarness h;
    TAgentHarness::TBusOptions bus;
    bus.OnBattery = true;
    ASSERT_TRUE(h.StartBus(bus));
    ASSERT_TRUE(h.StartAgent());
    const QDateTime start = Ahead(h, 2);
    TTestTask task;
    task.Triggers = TimeTrigger(start);
    task.Settings[QStringLiteral("DisallowStartIfOnBatteries")] = QStringLiteral("true");
    const QString battery = h.WriteTask(QString(), QStringLiteral("Battery"), task);
    task.Settings[QStringLiteral("DisallowStartIfOnBatteries")] = QStringLiteral("false");
    const QString mains = h.WriteTask(QString(), QStringLiteral("Anyway"), task);
    // A run request that a condition refuses says so.
    QString reply;
    EXPECT_EQ(h.Request(QStringLiteral("run\n\\Battery"), &reply), uint32_t(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(reply.contains(QStringLiteral("on batteries"))) << reply.toStdString();
    ASSERT_TRUE(h.WaitDone(mains, 1));
    ASSERT_TRUE(h.WaitLog(QStringLiteral("skipped %1: on batteries (trigger 1 at %2)").arg(battery, Iso(start))));
    EXPECT_EQ(LogLines(h, {QStringLiteral(" skipped %1: on batteries").arg(battery)}), 2);
    EXPECT_TRUE(h.Runs(battery).isEmpty());
    EXPECT_EQ(h.State(battery).LastResult, kTaskHasNotRun);
    EXPECT_EQ(h.State(battery).MissedRuns, 0);

    ASSERT_TRUE(h.Bus(QStringLiteral("battery 0")));
    TTestTask running;
    running.Arguments = {QStringLiteral("sleep=30")};
    running.Settings[QStringLiteral("StopIfGoingOnBatteries")] = QStringLiteral("true");
    const QString stops = h.WriteTask(QString(), QStringLiteral("Stops"), running);
    running.Settings[QStringLiteral("StopIfGoingOnBatteries")] = QStringLiteral("false");
    const QString goesOn = h.WriteTask(QString(), QStringLiteral("GoesOn"), running);
    ASSERT_EQ(h.Request(QStringLiteral("run\n") + stops), 0u);
    ASSERT_EQ(h.Request(QStringLiteral("run\n") + goesOn), 0u);
    ASSERT_TRUE(h.WaitRuns(stops, 1));
    ASSERT_TRUE(h.WaitRuns(goesOn, 1));
    ASSERT_TRUE(h.Bus(QStringLiteral("battery 1")));
    ASSERT_TRUE(h.WaitLog(QStringLiteral("end %1 143").arg(stops)));
    EXPECT_TRUE(h.WaitLog(QStringLiteral("stop %1 (on batteries)").arg(stops)));
    EXPECT_EQ(h.State(goesOn).State, TTaskRunState::rsRunning);
}

// Logon triggers: a session of this user present at the agent's start and
// not seen before, and a new session; not other users' sessions nor
// background ones, not a trigger for another user, and not again after a
// restart.
TEST(AgentTest, AFakeSessionFiresLogonTriggers)
{
    TAgentHarness h;
    TAgentHarness::TBusOptions bus;
    bus.Sessions << QStringLiteral("9:%1").arg(getuid() + 1);
    ASSERT_TRUE(h.StartBus(bus));
    TTestTask any;
    any.Triggers = QStringLiteral("<LogonTrigger><Enabled>true</Enabled><Delay>PT1S</Delay></LogonTrigger>");
    any.Settings[QStringLiteral("MultipleInstancesPolicy")] = QStringLiteral("Parallel");
    const QString logon = h.WriteTask(QString(), QStringLiteral("Logon"), any);
    TTestTask mine = any;
    mine.Triggers = QStringLiteral("<LogonTrigger><Enabled>true</Enabled><UserId>%1</UserId></LogonTrigger>")
                        .arg(LogonUserName().toHtmlEscaped());
    const QString named = h.WriteTask(QString(), QStringLiteral("Mine"), mine);
    TTestTask other = any;
    other.Triggers = QStringLiteral("<LogonTrigger><Enabled>true</Enabled><UserId>velkor-nobody-else</UserId>"
                                    "</LogonTrigger>");
    const QString others = h.WriteTask(QString(), QStringLiteral("Others"), other);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(h.StartAgent());
    ASSERT_TRUE(h.WaitRuns(logon, 1));
    EXPECT_GE(clock.elapsed(), 900);
    ASSERT_TRUE(h.WaitRuns(named, 1));

    ASSERT_TRUE(h.Bus(QStringLiteral("session 2 %1").arg(getuid())));
    ASSERT_TRUE(h.WaitRuns(logon, 2));
    ASSERT_TRUE(h.WaitRuns(named, 2));
    ASSERT_TRUE(h.Bus(QStringLiteral("session 3 %1").arg(getuid() + 1)));
    ASSERT_TRUE(h.Bus(QStringLiteral("session 4 %1 background").arg(getuid())));
    QThread::msleep(2000);
    h.StopAgent();
    ASSERT_TRUE(h.StartAgent());
    QThread::msleep(2000);
    EXPECT_EQ(h.Runs(logon).size(), 2);
    EXPECT_EQ(h.Runs(named).size(), 2);
    EXPECT_TRUE(h.Runs(others).isEmpty());
    EXPECT_EQ(LogLines(h, {QStringLiteral(" start %1 (logon)").arg(logon)}), 2);
}

// Registration runs a new or changed definition once; boot triggers run
// once per new boot id, not at the very first start of the agent.
TEST(AgentTest, RegistrationAndBootTriggersRunOncePerEvent)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    TTestTask boot;
    boot.Triggers = QStringLiteral("<BootTrigger><Enabled>true</Enabled></BootTrigger>");
    const QString booted = h.WriteTask(QString(), QStringLiteral("Boot"), boot);
    ASSERT_TRUE(h.StartAgent());
    TTestTask reg;
    reg.Triggers = QStringLiteral("<RegistrationTrigger><Enabled>true</Enabled><Delay>PT1S</Delay></RegistrationTrigger>");
    const QString registered = h.WriteTask(QString(), QStringLiteral("Registered"), reg);
    ASSERT_TRUE(h.WaitRuns(registered, 1));
    EXPECT_EQ(h.Request(QStringLiteral("reload")), 0u);
    reg.Arguments = {QStringLiteral("changed")};
    h.WriteTask(QString(), QStringLiteral("Registered"), reg);
    ASSERT_TRUE(h.WaitRuns(registered, 2));
    EXPECT_EQ(h.Runs(registered)[1].Arguments, QStringList{QStringLiteral("changed")});

    h.StopAgent();
    WriteBytes(h.BootIdFile(), "boot-2\n");
    ASSERT_TRUE(h.StartAgent());
    ASSERT_TRUE(h.WaitRuns(booted, 1));
    h.StopAgent();
    ASSERT_TRUE(h.StartAgent());
    QThread::msleep(2000);
    EXPECT_EQ(h.Runs(booted).size(), 1);
    EXPECT_EQ(h.Runs(registered).size(), 2);
}

// Arguments with blank, comma, quote and $ reach the program's argv as
// they were meant, under the agent's account and, as root, under another
// account with a stored password.
TEST(AgentTest, ArgumentsReachArgvIntact)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    TTestTask task;
    task.RawArguments = QStringLiteral("\"with blank\" \"comma,inside\" \"quote\"\"inside\" $HOME 'single' back\\slash \"\" "
                                       "\"$(id)\" tail");
    const QStringList expected{QStringLiteral("with blank"), QStringLiteral("comma,inside"),
                               QStringLiteral("quote\"inside"), QStringLiteral("$HOME"), QStringLiteral("'single'"),
                               QStringLiteral("back\\slash"), QStringLiteral("$(id)"), QStringLiteral("tail")};
    const QString own = h.WriteTask(QString(), QStringLiteral("Own"), task);
    ASSERT_EQ(h.Request(QStringLiteral("run\n") + own), 0u);
    ASSERT_TRUE(h.WaitDone(own, 1));
    EXPECT_EQ(h.Runs(own)[0].Arguments, expected);

    if (geteuid() != 0)
        GTEST_SKIP() << "runs under another account need root";
    ShareWithNobody(h);
    task.LogonType = QStringLiteral("Password");
    task.UserId = QStringLiteral("nobody");
    const QString other = h.WriteTask(QString(), QStringLiteral("Other account"), task);
    ASSERT_EQ(StoreTaskCredentials(other, QStringLiteral("nobody"), QStringLiteral("unused as root")), 0u);
    ASSERT_EQ(h.Request(QStringLiteral("run\n") + other), 0u);
    ASSERT_TRUE(h.WaitDone(other, 1, 20000)) << h.Log().toStdString();
    EXPECT_EQ(h.Runs(other)[0].Arguments, expected);
    ASSERT_TRUE(h.WaitResult(other, 20000));
    EXPECT_EQ(h.State(other).LastResult, 0);

    // Without stored credentials there is nobody to run it as.
    const QString none = h.WriteTask(QString(), QStringLiteral("No password"), task);
    ASSERT_EQ(h.Request(QStringLiteral("run\n") + none), 0u);
    ASSERT_TRUE(h.WaitLog(QStringLiteral("end %1 1326").arg(none)));
    EXPECT_TRUE(h.Runs(none).isEmpty());
}

// A run under another account really runs under that uid, and a stop
// request and a time limit end the program and the program it started.
TEST(AgentTest, OtherAccountRunsAreStoppedWithTheirChildren)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "runs under another account need root";
    TAgentHarness h;
    // runuser passes SIGTERM on and ends itself 2 s later: a grace longer
    // than that shows the stop's own result.
    TScopedEnv grace{{"VELKOR_SCHEDULER_KILL_SECONDS", "10"}};
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    ShareWithNobody(h);
    struct TCase {
        const char *Name;
        QMap<QString, QString> Settings;
        bool StopRequest;
    } cases[] = {
        {"Stopped", {}, true},
        {"Limited", {{QStringLiteral("ExecutionTimeLimit"), QStringLiteral("PT2S")}}, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TTestTask task;
        task.LogonType = QStringLiteral("Password");
        task.UserId = QStringLiteral("nobody");
        task.Settings = c.Settings;
        task.Arguments = {QStringLiteral("sleep=60")};
        const QString path = h.WriteTask(QString(), QString::fromLatin1(c.Name), task);
        ASSERT_EQ(StoreTaskCredentials(path, QStringLiteral("nobody"), QStringLiteral("unused as root")), 0u);
        ASSERT_EQ(h.Request(QStringLiteral("run\n") + path), 0u);
        ASSERT_TRUE(h.WaitRuns(path, 1, 20000)) << h.Log().toStdString();
        const pid_t script = pid_t(h.Runs(path)[0].Pid);
        pid_t child = 0;
        // The script's sleep, once it has been started.
        ASSERT_TRUE(test::PollFor([&] { return (child = FirstChild(script)) > 0; }, 30000));
        EXPECT_EQ(UidOf(script), test::kNobodyUid);
        EXPECT_EQ(UidOf(child), test::kNobodyUid);
        if (c.StopRequest) {
            ASSERT_EQ(h.Request(QStringLiteral("stop\n") + path), 0u);
        }
        EXPECT_TRUE(test::PollFor([&] { return Gone(script) && Gone(child); }, 10000))
            << "script " << script << " child " << child;
        ASSERT_TRUE(h.WaitResult(path, 10000)) << h.Log().toStdString();
        EXPECT_EQ(h.State(path).LastResult, 128 + 15);
        EXPECT_FALSE(h.Runs(path)[0].Done);
    }
}

// Requests and their errors; one agent per user; definitions that cannot
// run are logged and skipped, the others still run.
TEST(AgentTest, RequestsAndOneAgentPerUser)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    QString reply;
    EXPECT_EQ(h.Request(QStringLiteral("ping"), &reply), uint32_t(ERROR_SERVICE_NOT_ACTIVE));
    h.WriteRawTask(QString(), QStringLiteral("Broken"), "<Task><Triggers>");
    TTestTask idle;
    idle.Triggers = QStringLiteral("<IdleTrigger><Enabled>true</Enabled></IdleTrigger>");
    h.WriteTask(QString(), QStringLiteral("Idle"), idle);
    ASSERT_TRUE(h.StartAgent());

    EXPECT_EQ(h.Request(QStringLiteral("ping"), &reply), 0u);
    EXPECT_EQ(reply, u"ok");
    EXPECT_EQ(h.RunSecondAgent(), 0);
    EXPECT_TRUE(h.WaitLog(QStringLiteral("another agent runs")));
    EXPECT_EQ(h.Request(QStringLiteral("ping")), 0u);
    // Also one whose runtime folder is another: the store is the same.
    const QString otherRuntime = h.Dir() + QStringLiteral("/runtime2");
    QDir().mkpath(otherRuntime);
    ::chmod(QFile::encodeName(otherRuntime).constData(), 0700);
    EXPECT_EQ(h.RunSecondAgent(otherRuntime), 0);
    EXPECT_EQ(LogLines(h, {QStringLiteral("another agent runs")}), 2) << h.Log().toStdString();

    EXPECT_TRUE(h.Log().contains(QStringLiteral("skipped \\Broken: ")));
    EXPECT_TRUE(h.Log().contains(QStringLiteral("skipped \\Idle: ")));
    EXPECT_EQ(h.Request(QStringLiteral("run\n\\Idle"), &reply), uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(h.Request(QStringLiteral("run\n\\Nothing"), &reply), uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(reply.contains(QStringLiteral("\\Nothing"))) << reply.toStdString();
    EXPECT_EQ(h.Request(QStringLiteral("stop\n\\Nothing")), uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(h.Request(QStringLiteral("bogus")), uint32_t(ERROR_INVALID_PARAMETER));

    TTestTask locked;
    locked.Settings[QStringLiteral("AllowStartOnDemand")] = QStringLiteral("false");
    h.WriteTask(QString(), QStringLiteral("Locked"), locked);
    EXPECT_EQ(h.Request(QStringLiteral("run\n\\Locked"), &reply), uint32_t(ERROR_ACCESS_DENIED));

    // The actions of a task run one after the other; the last gives the
    // result.
    TTestTask two;
    two.Actions = 2;
    two.Arguments = {QStringLiteral("sleep=1"), QStringLiteral("exit=4")};
    const QString twice = h.WriteTask(QString(), QStringLiteral("Two actions"), two);
    ASSERT_EQ(h.Request(QStringLiteral("run\n") + twice), 0u);
    ASSERT_TRUE(h.WaitDone(twice, 2));
    ASSERT_TRUE(h.WaitResult(twice));
    const QList<TMarkerRun> runs = h.Runs(twice);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_GE(runs[1].StartedMs, runs[0].EndedMs);
    EXPECT_EQ(h.State(twice).LastResult, 4);
    // Status: the state and the last result, as the agent knows them.
    EXPECT_EQ(h.Request(QStringLiteral("status\n") + twice, &reply), 0u);
    EXPECT_EQ(reply, QStringLiteral("ok\nready 4"));
    EXPECT_EQ(h.Request(QStringLiteral("status\n\\Locked"), &reply), 0u);
    EXPECT_EQ(reply, QStringLiteral("ok\nready %1").arg(kTaskHasNotRun));
    EXPECT_EQ(h.Request(QStringLiteral("status\n\\Nothing"), &reply), uint32_t(ERROR_FILE_NOT_FOUND));
    TTestTask slow;
    slow.Arguments = {QStringLiteral("sleep=30")};
    const QString running = h.WriteTask(QString(), QStringLiteral("Running"), slow);
    ASSERT_EQ(h.Request(QStringLiteral("run\n") + running), 0u);
    ASSERT_TRUE(h.WaitRuns(running, 1));
    EXPECT_EQ(h.Request(QStringLiteral("status\n") + running, &reply), 0u);
    EXPECT_EQ(reply, QStringLiteral("ok\nrunning %1").arg(kTaskHasNotRun));
    EXPECT_EQ(h.Request(QStringLiteral("stop\n") + running), 0u);
    ASSERT_TRUE(h.WaitResult(running));
    EXPECT_EQ(h.Request(QStringLiteral("status\n") + running, &reply), 0u);
    EXPECT_EQ(reply, QStringLiteral("ok\nready 143"));
    EXPECT_EQ(LogLines(h, {QStringLiteral(" start %1 ").arg(twice)}), 1);
    EXPECT_EQ(LogLines(h, {QStringLiteral(" end %1 4").arg(twice)}), 2);

    // Found without case, and also when written without a reload.
    TTestTask plain;
    const QString path = h.WriteTask(QStringLiteral("Folder"), QStringLiteral("Plain"), plain, false);
    EXPECT_EQ(h.Request(QStringLiteral("run\n\\FOLDER\\plain")), 0u);
    ASSERT_TRUE(h.WaitDone(path, 1));
    EXPECT_EQ(h.Request(QStringLiteral("stop\n\\Locked")), 0u);
}

// A catch-up of missed starts that a condition holds back is not lost: it
// runs once when the condition allows it.
TEST(AgentTest, AHeldCatchUpRunsOnceTheConditionAllows)
{
    struct TCase {
        const char *Name;
        bool OnBattery;
        bool Session;
        QString Why;
        QString Release; // the bus command that lifts the condition
    } cases[] = {
        {"on batteries", true, true, QStringLiteral("on batteries"), QStringLiteral("battery 0")},
        {"no session", false, false, QStringLiteral("%1 has no session").arg(LogonUserName()),
         QStringLiteral("session 5 %1").arg(getuid())},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TAgentHarness h;
        TAgentHarness::TBusOptions bus;
        bus.OnBattery = c.OnBattery;
        bus.DefaultSession = c.Session;
        ASSERT_TRUE(h.StartBus(bus));
        ASSERT_TRUE(h.StartAgent());
        const QDateTime start = Ahead(h, 600);
        TTestTask task;
        task.Triggers = TimeTrigger(start);
        task.Settings[QStringLiteral("StartWhenAvailable")] = QStringLiteral("true");
        task.Settings[QStringLiteral("DisallowStartIfOnBatteries")] = QStringLiteral("true");
        const QString path = h.WriteTask(QString(), QStringLiteral("CatchUp"), task);
        h.SetOffset(900);
        ASSERT_TRUE(h.WaitLog(QStringLiteral("held %1: %2 (missed start at %3)").arg(path, c.Why, Iso(start))))
            << h.Log().toStdString();
        QThread::msleep(500);
        EXPECT_TRUE(h.Runs(path).isEmpty());
        ASSERT_TRUE(h.Bus(c.Release));
        ASSERT_TRUE(h.WaitDone(path, 1)) << h.Log().toStdString();
        EXPECT_EQ(LogLines(h, {QStringLiteral(" start %1 (missed start at %2)").arg(path, Iso(start))}), 1);
        QThread::msleep(500);
        EXPECT_EQ(h.Runs(path).size(), 1);
    }
}

// A run whose task is deleted or broken while it runs still ends in the
// log; a queued start still needs its conditions when its turn comes.
TEST(AgentTest, RunsOfChangedTasksEndAndQueuedStartsAreChecked)
{
    TAgentHarness h;
    ASSERT_TRUE(h.StartBus());
    ASSERT_TRUE(h.StartAgent());
    TTestTask task;
    task.Arguments = {QStringLiteral("sleep=2")};
    const QString deleted = h.WriteTask(QString(), QStringLiteral("Deleted"), task);
    const QString broken = h.WriteTask(QString(), QStringLiteral("Broken"), task);
    task.Settings[QStringLiteral("MultipleInstancesPolicy")] = QStringLiteral("Queue");
    task.Settings[QStringLiteral("DisallowStartIfOnBatteries")] = QStringLiteral("true");
    const QString queued = h.WriteTask(QString(), QStringLiteral("Queued"), task);
    for (const QString &path : {deleted, broken, queued})
        ASSERT_EQ(h.Request(QStringLiteral("run\n") + path), 0u);
    ASSERT_EQ(h.Request(QStringLiteral("run\n") + queued), 0u);
    ASSERT_TRUE(h.WaitLog(QStringLiteral("queued %1 (run request)").arg(queued)));
    for (const QString &path : {deleted, broken, queued})
        ASSERT_TRUE(h.WaitRuns(path, 1));

    ASSERT_TRUE(QFile::remove(TaskFilePath(QString(), QStringLiteral("Deleted"))));
    h.WriteRawTask(QString(), QStringLiteral("Broken"), "<Task><Triggers>");
    ASSERT_EQ(h.Request(QStringLiteral("reload")), 0u);
    ASSERT_TRUE(h.Bus(QStringLiteral("battery 1")));
    for (const QString &path : {deleted, broken, queued}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(h.WaitLog(QStringLiteral("end %1 0").arg(path))) << h.Log().toStdString();
    }
    EXPECT_TRUE(h.WaitLog(QStringLiteral("skipped %1: on batteries (run request)").arg(queued)))
        << h.Log().toStdString();
    QThread::msleep(500);
    EXPECT_EQ(h.Runs(queued).size(), 1);
    EXPECT_EQ(h.State(queued).State, TTaskRunState::rsReady);
}

// A task under the agent's own account runs only while the user has a
// session, as far as logind can tell; without logind it runs. A session
// that is closing is none.
TEST(AgentTest, OwnAccountTasksNeedASessionWhenLogindAnswers)
{
    struct TCase {
        const char *Name;
        bool Logind;
        bool Runs;
        QString Session; // "id:uid[:class[:state]]"
    } cases[] = {
        {"logind lists no session", true, false, QStringLiteral("8:%1").arg(getuid() + 1)},
        {"no logind", false, true, QStringLiteral("8:%1").arg(getuid() + 1)},
        {"only a closing session", true, false, QStringLiteral("9:%1:user:closing").arg(getuid())},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TAgentHarness h;
        TAgentHarness::TBusOptions bus;
        bus.DefaultSession = false;
        bus.Logind = c.Logind;
        bus.Sessions << c.Session;
        ASSERT_TRUE(h.StartBus(bus));
        ASSERT_TRUE(h.StartAgent());
        EXPECT_TRUE(h.WaitLog(QStringLiteral(" started (CanWake ")));
        TTestTask task;
        const QString path = h.WriteTask(QString(), QStringLiteral("Own"), task);
        QString reply;
        ASSERT_EQ(h.Request(QStringLiteral("run\n") + path, &reply), c.Runs ? 0u : uint32_t(ERROR_ACCESS_DENIED));
        if (c.Runs) {
            EXPECT_TRUE(h.WaitDone(path, 1));
            continue;
        }
        EXPECT_TRUE(reply.contains(QStringLiteral("has no session"))) << reply.toStdString();
        ASSERT_TRUE(h.WaitLog(QStringLiteral("skipped %1: %2 has no session").arg(path, LogonUserName())));
        EXPECT_TRUE(h.Runs(path).isEmpty());
        // A session of this user comes: now it runs.
        ASSERT_TRUE(h.Bus(QStringLiteral("session 5 %1").arg(getuid())));
        ASSERT_EQ(h.Request(QStringLiteral("run\n") + path), 0u);
        EXPECT_TRUE(h.WaitDone(path, 1));
    }
}

// A lingering user's agent starts at boot, before anyone logs on. A start
// missed while the machine was off then runs once for a task that runs
// without a session; one run as the logged-on user is held until a session
// comes, and then runs once.
TEST(AgentTest, AStartMissedWhileOffRunsOnceAtTheNextBoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a task with a password runs through runuser, which needs root";
    TAgentHarness h;
    TAgentHarness::TBusOptions bus;
    bus.DefaultSession = false;
    bus.Lingering = true;
    ASSERT_TRUE(h.StartBus(bus));
    ASSERT_TRUE(h.StartAgent());
    TTestTask task;
    task.Triggers = TimeTrigger(Ahead(h, 600));
    task.Settings[QStringLiteral("StartWhenAvailable")] = QStringLiteral("true");
    task.LogonType = QStringLiteral("Password");
    task.UserId = LogonUserName();
    ASSERT_EQ(StoreTaskCredentials(QStringLiteral("\\Night"), LogonUserName(), QStringLiteral("pw")), 0u);
    const QString night = h.WriteTask(QString(), QStringLiteral("Night"), task);
    task.LogonType = QStringLiteral("InteractiveToken");
    const QString day = h.WriteTask(QString(), QStringLiteral("Day"), task);

    // Off over the start, on again after a boot.
    h.StopAgent();
    h.SetOffset(1200);
    WriteBytes(h.BootIdFile(), "boot-2\n");
    ASSERT_TRUE(h.StartAgent());
    ASSERT_TRUE(h.WaitDone(night, 1)) << h.Log().toStdString();
    ASSERT_TRUE(h.WaitLog(QStringLiteral("held %1: ").arg(day))) << h.Log().toStdString();
    EXPECT_TRUE(h.Runs(day).isEmpty());
    ASSERT_TRUE(h.Bus(QStringLiteral("session 7 %1").arg(getuid())));
    ASSERT_TRUE(h.WaitDone(day, 1)) << h.Log().toStdString();
    QThread::msleep(1000);
    EXPECT_EQ(h.Runs(night).size(), 1);
    EXPECT_EQ(h.Runs(day).size(), 1);
}
