// A task made in the scheduled-task wizard, run by the scheduling agent at
// its time: the agent starts the real Velkor binary, which backs up.
#include "backup/RunJobFixture.h"
#include "core/ProgramEnv.h"
#include "schedule/SchedulerAgent.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"
#include "platform/System.h"
#include "schedule/AgentHarness.h"
#include "schedule/AgentSystem.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

using namespace vl;
using namespace vl::test;

namespace {

// What the user's service manager does when the last session ends: it
// stays, and the agent with it, only when logind says the user lingers.
bool UserManagerStays(const QString &BusAddress)
{
    // Asks the login service on the given bus in two steps: GetUser turns the uid into an object
    // path, then the Linger property is read from that object.
    QDBusConnection bus = QDBusConnection::connectToBus(BusAddress, QStringLiteral("user-manager-stand-in"));
    QDBusMessage getUser = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetUser"));
    // The uint matters: D-Bus matches argument types exactly and GetUser takes an unsigned 32-bit
    // uid, so a plain int would go out with the wrong signature.
    getUser.setArguments({uint(getuid())});
    const QDBusMessage user = bus.call(getUser, QDBus::Block, 5000);
    // An error reply, a timeout after five seconds or an empty reply counts as not lingering, so
    // the caller stops its agent and the test then fails while waiting for the result.
    if (user.type() != QDBusMessage::ReplyMessage || user.arguments().isEmpty())
        return false;
    return GetProperty(bus, QStringLiteral("org.freedesktop.login1"),
                       user.arguments().constFirst().value<QDBusObjectPath>().path(),
                       QStringLiteral("org.freedesktop.login1.User"), QStringLiteral("Linger"))
        .toBool();
}

// Gives each test its own directory tree, clock file and saved program globals. RunWizard
// registers a task through the dialog; the test then moves the agent's clock close to the start
// time instead of waiting the ten minutes.
class ScheduledWizardRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        // These names must match the ones Environment() hands out. The runtime folder is then
        // narrowed to its owner, as the XDG base directory rules demand.
        for (const char *sub : {"home", "config", "data", "cache", "runtime", "tmp", "state"})
            QDir().mkpath(Root + QLatin1Char('/') + QLatin1String(sub));
        ::chmod(QFile::encodeName(Root + QStringLiteral("/runtime")).constData(), 0700);
        Clock = Root + QStringLiteral("/clock");
        // The file holds an offset in seconds from real time, so the agent starts out on the true
        // time.
        WriteBytes(Clock, "0\n");
        // RunWizard overwrites both globals; TearDown puts them back so that later tests in this
        // process don't see the changed values.
        SavedPath = ProgramPath;
        SavedName = ProgramName;
        WriteTree(Src, SampleTree());
    }
    void TearDown() override
    {
        // The view refers to arguments of a RunWizard call that has long returned, so it must be
        // gone before another dialog could use it.
        SetTaskScheduleDialogView(nullptr);
        ProgramPath = SavedPath;
        ProgramName = SavedName;
        // Only a test that started this process has anything to stop. The agent gets up to ten
        // seconds to end before the base class tears down.
        if (Agent.state() != QProcess::NotRunning) {
            Agent.terminate();
            Agent.waitForFinished(10000);
        }
        RunJobTest::TearDown();
    }

    // Built from nothing rather than from the test's own environment, so that apart from PATH and
    // what AddSanitizerOptions adds, no setting of the calling user reaches the agent.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("HOME"), Root + QStringLiteral("/home"));
        // Only the first pair spells out its type; its literals decay to const char*, and the
        // remaining braces take the same type whatever their length.
        for (const auto &[name, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                        {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"},
                                        {"XDG_STATE_HOME", "state"}, {"TMPDIR", "tmp"}})
            env.insert(QLatin1String(name), Root + QLatin1Char('/') + QLatin1String(sub));
        env.insert(QStringLiteral("VELKOR_SCHEDULER_CLOCK"), Clock);
        AddSanitizerOptions(env);
        env.insert(QStringLiteral("VELKOR_POWER_DRYRUN"), Logs + QStringLiteral("/power.txt"));
        env.insert(QStringLiteral("VELKOR_EVENTLOG"), Logs + QStringLiteral("/events.txt"));
        return env;
    }

    static QDateTime TenMinutesAhead()
    {
        // Integer division drops the seconds, because the wizard is given only hours and minutes.
        // For example 1000030 / 60 = 16667, plus 10 is 16677, times 60 is 1000620: 590 seconds
        // ahead. The result lies between 541 and 600 seconds ahead, so the task can't fall due
        // while it is being set up.
        return QDateTime::fromSecsSinceEpoch((QDateTime::currentSecsSinceEpoch() / 60 + 10) * 60);
    }

    // The wizard as it runs inside "Velkor" (its tasks start the binary):
    // a quiet one-time backup of Task at Start; Account sets the account
    // page (empty: the logged-on user).
    TModalResult RunWizard(const QString &Task, const QDateTime &Start,
                           const std::function<void(TTaskScheduleDialog &)> &Account,
                           std::unique_ptr<TWinTaskScheduler> &Scheduler, int &TaskNr)
    {
        // Set before the wizard runs, since its tasks take the program from these globals. The
        // path keeps its trailing slash and the name is held separately.
        ProgramPath = QFileInfo(QStringLiteral(VELKOR_BIN)).absolutePath() + QLatin1Char('/');
        ProgramName = QStringLiteral("Velkor");
        if (OpenTaskScheduler(Scheduler) != 0)
            return mrAbort;
        TTaskScheduleDialog wizard;
        wizard.InitTaskScheduler(Scheduler.get());
        // Accepts the name by returning true and leaving the last argument untouched.
        wizard.OnInputName = [](const QString &, const QString &, QString &) { return true; };
        // Nothing is clicked yet: this stores the script that plays the user once Execute shows
        // the dialog. Each page is filled in before the Next click that leaves it.
        SetTaskScheduleDialogView([&](TTaskScheduleDialog &D) {
            D.cbStatus.UserSelect(kPromptQuiet);
            D.edIniFile.UserEdit(Settings + QStringLiteral("/Velkor.ini"));
            D.edUserParams.UserEdit(QStringLiteral("/logdir:") + Logs);
            D.NextBtn.Click();
            D.cbKind.UserSelect(kKindOnce);
            D.dtpOnceDate.UserChange(EncodeDate(Start.date().year(), Start.date().month(), Start.date().day()));
            // 30 December 1899 is day zero of a TDateTime, so the value is a bare time of day:
            // 06:00 gives 0.25.
            D.dtpOnceTime.UserChange(EncodeDateTime(1899, 12, 30, Start.time().hour(), Start.time().minute(), 0, 0));
            D.NextBtn.Click();
            // An empty std::function tests false, and calling it would throw; the account page
            // then keeps its defaults.
            if (Account)
                Account(D);
            D.NextBtn.Click();
        });
        int trgNr = -1;
        return wizard.Execute(-1, -1, TVlAction::paBackup, Tasks, Task, QString(), TaskNr, trgNr, false);
    }

    QString Root, Clock, SavedPath, SavedName;
    QProcess Agent;
};

} // namespace

// The wizard makes a one-time task ten minutes ahead; the agent's clock is
// then put three seconds before it. Velkor runs at that time and backs up.
TEST_F(ScheduledWizardRunTest, SlowWizardTaskRunsVelkorAtItsTime)
{
    const QString task = MakeTask(QStringLiteral("Nightly Job"));
    // The wizard runs in this process and the agent in another, so both must be pointed at the
    // same config, state and runtime folders.
    TScopedEnv scoped{{"XDG_CONFIG_HOME", Root + QStringLiteral("/config")},
                      {"XDG_STATE_HOME", Root + QStringLiteral("/state")},
                      {"XDG_RUNTIME_DIR", Root + QStringLiteral("/runtime")},
                      {"VELKOR_SCHEDULER_AGENT", QStringLiteral(VL_SCHEDULER_AGENT)}};
    Agent.setProcessEnvironment(Environment());
    Agent.start(QStringLiteral(VL_SCHEDULER_AGENT), {});
    ASSERT_TRUE(Agent.waitForStarted(10000));
    // A started process may not answer yet, so the wizard waits until the agent does.
    ASSERT_TRUE(test::PollFor([] { return AgentAnswers(); }, 20000)) << Agent.readAllStandardError().toStdString();

    std::unique_ptr<TWinTaskScheduler> scheduler;
    int taskNr = -1;
    const QDateTime start = TenMinutesAhead();
    ASSERT_EQ(RunWizard(task, start, {}, scheduler, taskNr), mrOk);
    const QString path = QStringLiteral("\\Backup-Nightly Job");
    const TWinTask *definition = scheduler->TaskFolder()->GetTask(taskNr)->Definition();
    EXPECT_TRUE(definition->Actions(0)->Arguments().contains(QStringLiteral("/prompt:quiet")));
    // Gives the agent time to start the task too early, which the next check would show.
    QThread::msleep(500);
    EXPECT_EQ(ReadTaskState(path).LastResult, kTaskHasNotRun);

    // The agent's "now" three seconds before the start.
    WriteBytes(Clock, QByteArray::number(start.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch() - 3) + '\n');
    // With the start 600 seconds ahead the offset written is 597, so the agent reaches the start
    // three seconds later. A changed result alone is not enough: the task must also be back in the
    // ready state.
    ASSERT_TRUE(test::PollFor(
        [&] {
            const TTaskState s = ReadTaskState(path);
            return s.LastResult != kTaskHasNotRun && s.State == TTaskRunState::rsReady;
        },
        90000))
        << ReadIfExists(Root + QStringLiteral("/state/velkor/scheduler/agent.log")).toStdString();
    EXPECT_EQ(ReadTaskState(path).LastResult, 0);
    bool found = false;
    QDirIterator it(Dest, {QStringLiteral("top.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found = found || ReadBytes(it.next()) == "top level\n";
    EXPECT_TRUE(found);
    EXPECT_TRUE(QFileInfo::exists(TaskLog(task)));
}

// A task set to run whether the user is logged on or not: registering it
// turns lingering on, the user's session ends, the user manager (a
// stand-in that keeps running only for a lingering user) keeps the agent,
// and at the task's minute Velkor backs up.
TEST_F(ScheduledWizardRunTest, SlowPasswordTaskBacksUpAfterTheSessionHasEnded)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to register a task with a password";
    const QString task = MakeTask(QStringLiteral("Nightly Job"));
    TAgentHarness agent;
    TAgentHarness::TBusOptions bus;
    // Must be set before StartBus, which receives the options.
    bus.LingerLog = agent.Dir() + QStringLiteral("/linger-calls");
    ASSERT_TRUE(agent.StartBus(bus));
    ASSERT_TRUE(agent.StartAgent());

    std::unique_ptr<TWinTaskScheduler> scheduler;
    int taskNr = -1;
    const QDateTime start = TenMinutesAhead();
    // Runs on the account page, between the second and third Next clicks.
    const auto withPassword = [](TTaskScheduleDialog &D) {
        D.rbWithPassword.UserClick();
        D.edUserName.UserEdit(LogonUserName());
        D.edPassword.UserEdit(QStringLiteral("night pass"));
    };
    ASSERT_EQ(RunWizard(task, start, withPassword, scheduler, taskNr), mrOk);
    const QString path = QStringLiteral("\\Backup-Nightly Job");
    EXPECT_EQ(scheduler->TaskFolder()->GetTask(taskNr)->Definition()->LogonType(), TLogonType::ltPassword);
    // The whole file is compared, so registering must log exactly one line; for uid 0 that is "0 1
    // 1".
    EXPECT_EQ(ReadBytes(bus.LingerLog), QByteArray::number(getuid()) + " 1 1\n");

    ASSERT_TRUE(agent.Bus(QStringLiteral("endsession 1")));
    // This makes the test depend on lingering: without it the agent is stopped here and no result
    // can arrive.
    if (!UserManagerStays(agent.BusAddress()))
        agent.StopAgent();

    // Moved only after the session has ended, so that the run falls into the time without one.
    agent.SetOffset(start.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch() - 3);
    ASSERT_TRUE(agent.WaitResult(path, 90000)) << agent.Log().toStdString();
    EXPECT_EQ(agent.State(path).LastResult, 0) << agent.Log().toStdString();
    EXPECT_FALSE(agent.Log().contains(QStringLiteral("has no session"))) << agent.Log().toStdString();
    bool found = false;
    QDirIterator it(Dest, {QStringLiteral("top.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found = found || ReadBytes(it.next()) == "top level\n";
    EXPECT_TRUE(found);
}
