// Registering and deleting tasks that run whether the user is logged on or
// not turns logind's lingering on and off, through the logind stand-in.
#include "schedule/Lingering.h"
#include "platform/System.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"

#include "AgentHarness.h"
#include "common/TestUtils.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vl;
using namespace vl::test;

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

class LingeringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only root may start a program as another account without knowing
        // its password, which registering a password task checks.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to register a task with a password";
        Calls = H.Dir() + S("/linger-calls");
        Env.Set("VELKOR_SCHEDULER_NO_AGENT", "1");
    }

    bool Start(TAgentHarness::TBusOptions Options = {})
    {
        Options.LingerLog = Calls;
        if (!H.StartBus(Options) || OpenTaskScheduler(Scheduler) != 0 || !Scheduler)
            return false;
        return true;
    }
    TWinTaskFolder *Root() const { return Scheduler->TaskFolder(); }

    int Register(const QString &Name, TLogonType Logon)
    {
        auto task = Scheduler->NewTask();
        task->NewAction(TWinTaskActionType::taExec)->SetProgramPath(S("/bin/true"));
        task->NewTrigger(TWinTaskTriggerType::ttDaily);
        task->SetLogonType(Logon);
        const int index = Root()->RegisterTask(Name, *task, S("nobody"), S("pw"));
        EXPECT_GE(index, 0) << Root()->ErrorMessage().toStdString();
        return index;
    }
    // The SetUserLinger calls so far, "uid enable interactive" each.
    QStringList CallLines() const
    {
        return QString::fromUtf8(QFileInfo::exists(Calls) ? ReadBytes(Calls) : QByteArray()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString Call(bool Enable) const { return QStringLiteral("%1 %2 1").arg(getuid()).arg(Enable ? 1 : 0); }

    TAgentHarness H;
    TScopedEnv Env;
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    QString Calls;
};

} // namespace

// Turned on once for the first password task, off with the last; tasks run
// as the logged-on user never ask for it.
TEST_F(LingeringTest, OnWithTheFirstPasswordTaskOffWithTheLast)
{
    ASSERT_TRUE(Start());
    ASSERT_GE(Register(S("Token"), TLogonType::ltToken), 0);
    EXPECT_TRUE(CallLines().isEmpty());

    ASSERT_GE(Register(S("Night"), TLogonType::ltPassword), 0);
    EXPECT_TRUE(Root()->Notice().isEmpty()) << Root()->Notice().toStdString();
    EXPECT_EQ(CallLines(), QStringList{Call(true)});
    EXPECT_TRUE(QFileInfo::exists(LingerRecordPath()));

    ASSERT_GE(Register(S("Second night"), TLogonType::ltPassword), 0);
    ASSERT_TRUE(Root()->DeleteTask(S("Night")));
    EXPECT_EQ(CallLines(), QStringList{Call(true)});

    // The last one made a token task: lingering goes.
    ASSERT_GE(Register(S("Second night"), TLogonType::ltToken), 0);
    EXPECT_EQ(CallLines(), (QStringList{Call(true), Call(false)}));
    EXPECT_FALSE(QFileInfo::exists(LingerRecordPath()));

    ASSERT_GE(Register(S("Again"), TLogonType::ltPassword), 0);
    ASSERT_TRUE(Root()->DeleteTask(S("Again")));
    EXPECT_EQ(CallLines(), (QStringList{Call(true), Call(false), Call(true), Call(false)}));
    ASSERT_TRUE(Root()->DeleteTask(S("Token")));
    EXPECT_EQ(CallLines().size(), 4);
}

// Lingering the user had before is theirs: neither turned on again nor off
// when Velkor's last password task goes.
TEST_F(LingeringTest, LingeringSetByOthersIsLeftAlone)
{
    TAgentHarness::TBusOptions options;
    options.Lingering = true;
    ASSERT_TRUE(Start(options));
    ASSERT_GE(Register(S("Night"), TLogonType::ltPassword), 0);
    ASSERT_TRUE(Root()->DeleteTask(S("Night")));
    EXPECT_TRUE(CallLines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(LingerRecordPath()));
}

// Refused, or no logind at all: the task is saved and the notice says what
// that means and how to allow it; nothing is recorded as Velkor's doing.
TEST_F(LingeringTest, RefusalOrNoLogindSavesTheTaskWithANotice)
{
    const struct {
        const char *Name;
        bool Logind;
        const char *Why;
    } cases[] = {{"refused", true, "Access denied"}, {"no logind", false, "no login manager answers"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TAgentHarness::TBusOptions options;
        options.RefuseLinger = true;
        options.Logind = c.Logind;
        TAgentHarness own;
        TScopedEnv env{{"VELKOR_SCHEDULER_NO_AGENT", "1"}};
        options.LingerLog = own.Dir() + S("/linger-calls");
        ASSERT_TRUE(own.StartBus(options));
        if (!c.Logind) // nothing answers at that address at all
            env.Set("VELKOR_LOGIND_BUS", S("unix:path=") + own.Dir() + S("/no-such-bus"));
        std::unique_ptr<TWinTaskScheduler> scheduler;
        ASSERT_EQ(OpenTaskScheduler(scheduler), 0u);
        Scheduler = std::move(scheduler);
        ASSERT_GE(Register(S("Night"), TLogonType::ltPassword), 0);
        EXPECT_TRUE(Root()->Notice().contains(S(c.Why))) << Root()->Notice().toStdString();
        EXPECT_TRUE(Root()->Notice().contains(S("loginctl enable-linger ") + LogonUserName()));
        EXPECT_GE(Root()->IndexOfTask(S("Night")), 0);
        EXPECT_FALSE(QFileInfo::exists(LingerRecordPath()));
        Scheduler.reset();
    }
}

// Deleting a task never asks to turn lingering on, even where a password
// task still needs it: a deletion is no moment for an authorisation.
TEST_F(LingeringTest, ADeletionNeverAsksToTurnItOn)
{
    TAgentHarness::TBusOptions options;
    options.RefuseLinger = true;
    ASSERT_TRUE(Start(options));
    ASSERT_GE(Register(S("Day"), TLogonType::ltToken), 0);
    ASSERT_GE(Register(S("Night"), TLogonType::ltPassword), 0);
    EXPECT_EQ(CallLines(), QStringList{Call(true)});
    ASSERT_TRUE(H.Bus(S("refuselinger 0")));
    ASSERT_TRUE(Root()->DeleteTask(S("Day")));
    EXPECT_EQ(CallLines(), QStringList{Call(true)});
}
