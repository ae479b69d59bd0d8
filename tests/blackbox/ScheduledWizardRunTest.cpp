// A task made in the scheduled-task wizard, run by the scheduling agent at
// its time: the agent starts the real Velkor binary, which backs up.
#include "backup/RunJobFixture.h"
#include "core/ProgramEnv.h"
#include "schedule/SchedulerAgent.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

#include <cmath>

using namespace vl;
using namespace vl::test;

namespace {

bool AwaitCondition(const std::function<bool()> &ACondition, int AMs)
{
    QElapsedTimer t;
    t.start();
    while (!ACondition()) {
        if (t.hasExpired(AMs))
            return false;
        QThread::msleep(50);
    }
    return true;
}

class ScheduledWizardRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        for (const char *sub : {"home", "config", "data", "cache", "runtime", "tmp", "state"})
            QDir().mkpath(Root + QLatin1Char('/') + QLatin1String(sub));
        ::chmod(QFile::encodeName(Root + QStringLiteral("/runtime")).constData(), 0700);
        Clock = Root + QStringLiteral("/clock");
        WriteBytes(Clock, "0\n");
        SavedPath = ProgramPath;
        SavedName = ProgramName;
        WriteTree(Src, SampleTree());
    }
    void TearDown() override
    {
        SetTaskScheduleDialogView(nullptr);
        ProgramPath = SavedPath;
        ProgramName = SavedName;
        if (Agent.state() != QProcess::NotRunning) {
            Agent.terminate();
            Agent.waitForFinished(10000);
        }
        RunJobTest::TearDown();
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("HOME"), Root + QStringLiteral("/home"));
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

    QString Root, Clock, SavedPath, SavedName;
    QProcess Agent;
};

} // namespace

// The wizard makes a one-time task ten minutes ahead; the agent's clock is
// then put three seconds before it. Velkor runs at that time and backs up.
TEST_F(ScheduledWizardRunTest, SlowWizardTaskRunsVelkorAtItsTime)
{
    const QString task = MakeTask(QStringLiteral("Nightly Job"));
    TScopedEnv scoped{{"XDG_CONFIG_HOME", Root + QStringLiteral("/config")},
                      {"XDG_STATE_HOME", Root + QStringLiteral("/state")},
                      {"XDG_RUNTIME_DIR", Root + QStringLiteral("/runtime")},
                      {"VELKOR_SCHEDULER_AGENT", QStringLiteral(VL_SCHEDULER_AGENT)}};
    Agent.setProcessEnvironment(Environment());
    Agent.start(QStringLiteral(VL_SCHEDULER_AGENT), {});
    ASSERT_TRUE(Agent.waitForStarted(10000));
    ASSERT_TRUE(AwaitCondition([] { return AgentAnswers(); }, 20000)) << Agent.readAllStandardError().toStdString();

    // The wizard runs inside "Velkor": its tasks start the binary.
    ProgramPath = QFileInfo(QStringLiteral(VELKOR_BIN)).absolutePath() + QLatin1Char('/');
    ProgramName = QStringLiteral("Velkor");
    std::unique_ptr<TWinTaskScheduler> scheduler;
    ASSERT_EQ(OpenTaskScheduler(scheduler), 0u);
    TTaskScheduleDialog wizard;
    wizard.InitTaskScheduler(scheduler.get());
    wizard.OnInputName = [](const QString &, const QString &, QString &) { return true; };
    const QDateTime start = QDateTime::fromSecsSinceEpoch((QDateTime::currentSecsSinceEpoch() / 60 + 10) * 60);
    SetTaskScheduleDialogView([&](TTaskScheduleDialog &D) {
        D.cbStatus.UserSelect(kPromptQuiet);
        D.edIniFile.UserEdit(Settings + QStringLiteral("/Velkor.ini"));
        D.edUserParams.UserEdit(QStringLiteral("/logdir:") + Logs);
        D.NextBtn.Click();
        D.cbKind.UserSelect(kKindOnce);
        D.dtpOnceDate.UserChange(EncodeDate(start.date().year(), start.date().month(), start.date().day()));
        D.dtpOnceTime.UserChange(EncodeDateTime(1899, 12, 30, start.time().hour(), start.time().minute(), 0, 0));
        D.NextBtn.Click();
        D.NextBtn.Click();
    });
    int taskNr = -1, trgNr = -1;
    ASSERT_EQ(wizard.Execute(-1, -1, TVlAction::paBackup, Tasks, task, QString(), taskNr, trgNr, false), mrOk);
    const QString path = QStringLiteral("\\Backup-Nightly Job");
    const TWinTask *definition = scheduler->TaskFolder()->GetTask(taskNr)->Definition();
    EXPECT_TRUE(definition->Actions(0)->Arguments().contains(QStringLiteral("/prompt:quiet")));
    QThread::msleep(500);
    EXPECT_EQ(ReadTaskState(path).LastResult, kTaskHasNotRun);

    // The agent's "now" three seconds before the start.
    WriteBytes(Clock, QByteArray::number(start.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch() - 3) + '\n');
    ASSERT_TRUE(AwaitCondition(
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
