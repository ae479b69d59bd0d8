/*
 * Checks the scheduler's calculations against tables of cases, then runs real /bin/sh children
 * through TAgentRunner inside the test process. The calculation tests pass every point in time in
 * as a number of seconds, so the expected values are fixed. The runner tests share a fixture:
 * OnEnded notes each ended run by its id, and WaitEnd keeps Qt events flowing until that note is
 * there. The last tests let a real shell take a quoted command line apart and check the answer to
 * a request when no agent runs.
 */
#include "schedule/CommandLines.h"
#include "schedule/AgentPlan.h"
#include "schedule/AgentRunner.h"
#include "schedule/SchedulerAgent.h"

#include "AgentHarness.h"
#include "common/TestUtils.h"

#include "platform/SysErrors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

using namespace vl;

namespace {

// The result is a local time, so the tests that build triggers from it set the time zone to UTC
// first.
QDateTime At(int64_t Seconds)
{
    return QDateTime::fromSecsSinceEpoch(Seconds);
}

// A time trigger at Start repeating every Interval seconds for Duration.
TStoredTrigger Repeating(int64_t Start, int64_t Interval, int64_t Duration)
{
    TStoredTrigger t;
    t.Kind = TTriggerKind::stTime;
    t.Start = At(Start);
    // An Interval of 0 means no repetition, and a Duration of 0 a repetition without end;
    // RepetitionEnd is expected to give 0 for both.
    t.RepInterval = Interval;
    t.RepDuration = Duration;
    return t;
}

} // namespace

TEST(AgentArgumentsTest, SplitsLikeTheStoredCommandLines)
{
    struct TCase {
        const char *Text;
        std::vector<const char *> Expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"\"with blank\" plain", {"with blank", "plain"}},
        {"\"comma,inside\" a,b", {"comma,inside", "a,b"}},
        {"\"quote\"\"inside\"", {"quote\"inside"}},
        {"x\"y z\"w", {"xy zw"}},
        {"$HOME 'single' back\\slash", {"$HOME", "'single'", "back\\slash"}},
        {"\"\" tail", {"tail"}},
        {"\"unclosed rest", {"unclosed rest"}},
        {"tab\tand\nline", {"tab", "and", "line"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        QStringList expected;
        for (const char *e : c.Expected)
            expected << QString::fromUtf8(e);
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.Text)), expected);
    }
}

TEST(AgentPlanTest, StartsAreDueWithinAMinuteAndMissedAfter)
{
    test::TScopedTimeZone zone("UTC");
    const int64_t s = 1714552200; // some start, whole minute
    // Every 30 s for 10 minutes: 20 starts, s .. s + 570.
    const TStoredTrigger t = Repeating(s, 30, 600);
    // A start counts when From < start <= Now, so one at From itself was dealt with before. It is
    // due up to 60 seconds late and missed after that: at s + 61 the start s is 61 seconds old and
    // missed, while s + 30 and s + 60 are due. Last is the latest start in the window, due or
    // missed; after the long sleep that is s + 19 * 30 = s + 570.
    struct TCase {
        const char *Name;
        int64_t From, Now;
        QList<int64_t> Due;
        int64_t Missed;
        int64_t Last;
    } cases[] = {
        {"before the first start", s - 100, s - 1, {}, 0, 0},
        {"at the first start", s - 1, s, {s}, 0, s},
        {"a start already dealt with", s, s + 10, {}, 0, 0},
        {"on time, twice", s, s + 30, {s + 30}, 0, s + 30},
        {"exactly a minute late", s - 1, s + 60, {s, s + 30, s + 60}, 0, s + 60},
        {"a minute and a second late", s - 1, s + 61, {s + 30, s + 60}, 1, s + 60},
        {"asleep for long", s - 1, s + 5000, {}, 20, s + 570},
        {"clock set back", s + 300, s + 100, {}, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The 5 limits only the list of missed starts, not their count: the long sleep counts 20
        // and lists 5.
        const TTriggerCheck check = CheckTriggerStarts(t, c.From, c.Now, 5);
        EXPECT_EQ(check.Due, c.Due);
        EXPECT_EQ(check.MissedCount, c.Missed);
        EXPECT_EQ(check.Missed.size(), std::min<int64_t>(c.Missed, 5));
        if (!check.Missed.isEmpty()) {
            EXPECT_GT(check.Missed.first(), c.From);
            EXPECT_LT(check.Missed.last(), c.Now - kMissedAfterSeconds);
        }
        EXPECT_EQ(check.Last, c.Last);
    }
    // The same window gives the enabled trigger the due start s.
    TStoredTrigger off = t;
    off.Enabled = false;
    EXPECT_TRUE(CheckTriggerStarts(off, s - 1, s + 10).Due.isEmpty());
}

TEST(AgentPlanTest, NextStartAndRepetitionEnd)
{
    test::TScopedTimeZone zone("UTC");
    const int64_t s = 1714552200;
    const TStoredTrigger t = Repeating(s, 30, 100); // s, s+30, s+60, s+90
    // The search is strictly after the given time, so asking at s gives s + 30. After s + 90 the
    // next step would be s + 120, past the end at s + 100, and 0 says that there is none.
    EXPECT_EQ(NextStartAfter(t, s - 50), s);
    EXPECT_EQ(NextStartAfter(t, s), s + 30);
    EXPECT_EQ(NextStartAfter(t, s + 90), 0);
    // The end is the start plus the duration, s + 100, and not the last start at s + 90.
    EXPECT_EQ(RepetitionEnd(t, s + 60), s + 100);
    EXPECT_EQ(RepetitionEnd(Repeating(s, 30, 0), s + 60), 0); // without end
    EXPECT_EQ(RepetitionEnd(Repeating(s, 0, 0), s), 0);       // no repetition

    // Daily with a repetition of two hours: the occurrence of each day.
    TStoredTrigger daily = Repeating(s, 3600, 7200);
    daily.Kind = TTriggerKind::stDaily;
    // The time asked for lies an hour into the second day's occurrence, so the two hours count
    // from s + 86400 and not from the trigger's first start.
    EXPECT_EQ(RepetitionEnd(daily, s + 86400 + 3600), s + 86400 + 7200);
}

TEST(AgentPlanTest, TheEarliestLimitEndsARun)
{
    TStoredTask task;
    task.ExecutionTimeLimit = 3600;
    TStoredTrigger trigger;
    // Each run starts at 1000 and ends at the earliest limit that applies; a limit of 0 is none.
    // With 3600 for the task and 60 for the trigger that is 1060. The repetition end 1500 comes
    // before 4600, but counts only when StopAtEnd is set.
    struct TCase {
        const char *Name;
        int64_t TaskLimit, TriggerLimit;
        bool StopAtEnd;
        int64_t RepEnd;
        bool ByTrigger;
        int64_t Expected;
    } cases[] = {
        {"task limit", 3600, 0, false, 0, true, 1000 + 3600},
        {"no limit at all", 0, 0, false, 0, true, 0},
        {"trigger limit shorter", 3600, 60, false, 0, true, 1000 + 60},
        {"trigger limit longer", 60, 3600, false, 0, true, 1000 + 60},
        {"repetition end, stopping", 3600, 0, true, 1500, true, 1500},
        {"repetition end, not stopping", 3600, 0, false, 1500, true, 1000 + 3600},
        {"on request no trigger counts", 0, 60, true, 1500, false, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        task.ExecutionTimeLimit = c.TaskLimit;
        trigger.ExecutionTimeLimit = c.TriggerLimit;
        trigger.StopAtDurationEnd = c.StopAtEnd;
        // A null trigger stands for a run on request: the trigger's 60 seconds and the repetition
        // end both drop out, and without a task limit the result is 0, no deadline.
        EXPECT_EQ(RunDeadline(task, c.ByTrigger ? &trigger : nullptr, 1000, c.RepEnd), c.Expected);
    }
}

// Limits and delays of weeks or more: the milliseconds do not overflow,
// and one timer is never armed beyond a day (a wait of 50 days must not
// wrap to a few hours, nor one of 2^32 ms + 1.7 s to 1.7 s).
TEST(AgentPlanTest, LongWaitsAreArmedInSafeSteps)
{
    constexpr int64_t day = 86400;
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    // Ms is the exact product while it fits; for the largest int64_t it is cut to the last whole
    // second that fits, big / 1000 * 1000. Step is the smaller of the wait and one day, 86400000
    // ms, which fits an int.
    struct TCase {
        const char *Name;
        int64_t Seconds;
        int64_t Ms;
        int Step;
    } cases[] = {
        {"two seconds", 2, 2000, 2000},
        {"negative", -5, 0, 0},
        {"a day", day, day * 1000, int(day * 1000)},
        {"50 days", 50 * day, 50 * day * 1000, int(day * 1000)},
        {"just past 2^32 ms", 4294969, int64_t(4294969) * 1000, int(day * 1000)},
        {"endless", big, big / 1000 * 1000, int(day * 1000)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SecondsToMs(c.Seconds), c.Ms);
        EXPECT_EQ(TimerStepMs(SecondsToMs(c.Seconds)), c.Step);
    }
    // A limit beyond the range of times ends at the last time, not before
    // the start.
    TStoredTask task;
    // The plain sum 1000 + (big - 10) would be 990 past the largest int64_t and wrap to a negative
    // time.
    task.ExecutionTimeLimit = big - 10;
    EXPECT_EQ(RunDeadline(task, nullptr, 1000, 0), big);
    task.ExecutionTimeLimit = 50 * day;
    EXPECT_EQ(RunDeadline(task, nullptr, 1000, 0), 1000 + 50 * day);
}

TEST(AgentPlanTest, DefaultRouteFromTheRouteTables)
{
    const QString dir = test::MakeTempDir(QStringLiteral("routes"));
    const QByteArray v4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray v4Local = "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray v4Default = "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    // Differs from v4Default only in the flags: 0002 lacks the bit 0001 that marks a route as up.
    const QByteArray v4DefaultDown = "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
    // Destination and prefix length are those of a default route, but the route is on lo and its
    // flags lack the up bit, so it must not count as a way out.
    const QByteArray v6LoReject = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                  "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
    const QByteArray v6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                 "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n";
    const QByteArray v6Link = "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                              "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n";
    struct TCase {
        const char *Name;
        QByteArray V4, V6;
        bool Expected;
    } cases[] = {
        {"no tables", {}, {}, false},
        {"only local routes", v4Header + v4Local, v6Link, false},
        {"IPv4 default", v4Header + v4Local + v4Default, v6Link, true},
        {"IPv4 default that is down", v4Header + v4DefaultDown, {}, false},
        {"the loopback reject route", v4Header, v6LoReject, false},
        {"IPv6 default", v4Header, v6LoReject + v6Default, true},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString v4 = dir + QStringLiteral("/route%1").arg(n);
        // Both files of a case share a number that no other case uses, so a table left out here
        // cannot be found from an earlier case.
        const QString v6 = dir + QStringLiteral("/ipv6_route%1").arg(n++);
        // A {} in the table is a null array and leaves the file missing, which differs from an
        // empty file.
        if (!c.V4.isNull())
            test::WriteBytes(v4, c.V4);
        if (!c.V6.isNull())
            test::WriteBytes(v6, c.V6);
        EXPECT_EQ(HasDefaultRoute(v4, v6), c.Expected);
    }
}

TEST(AgentPlanTest, LogonTriggerUsers)
{
    // An empty name matches whoever logs on. Otherwise the name is compared without regard to case
    // and without a host prefix, or the text is compared as a SID.
    struct TCase {
        const char *Wanted;
        bool Expected;
    } cases[] = {
        {"", true},
        {"eva", true},
        {"EVA", true},
        {"HOST\\eva", true},
        {"S-1-22-1-1000", true},
        {"jo", false},
        {"HOST\\jo", false},
        {"S-1-22-1-1001", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Wanted);
        EXPECT_EQ(LogonUserMatches(QString::fromUtf8(c.Wanted), QStringLiteral("eva"), QStringLiteral("S-1-22-1-1000")),
                  c.Expected);
    }
}

// The runner in this process: results, start failures and stops.
class AgentRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before a test can start anything, so no end goes unnoticed.
        Runner.OnEnded = [this](uint64_t Id, int Result, const QString &Message) {
            Ended[Id] = Result;
            Messages[Id] = Message;
        };
        Dir = test::MakeTempDir(QStringLiteral("runner"));
    }
    // Returns at once when the end is already noted. On a timeout it gives nullopt, which no exit
    // code can be mistaken for.
    std::optional<int> WaitEnd(uint64_t Id, int Ms = 10000)
    {
        QDeadlineTimer deadline(Ms);
        while (!Ended.contains(Id) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return Ended.contains(Id) ? std::optional<int>(Ended[Id]) : std::nullopt;
    }
    // Runs Script with /bin/sh -c, in Dir unless another folder is given. A failed start is only
    // noted as a test failure and the function goes on, so a caller that needs a real run checks
    // the id for 0.
    uint64_t Start(const QString &Script, QString WorkDir = {})
    {
        TAgentRunner::TCommand c;
        c.Program = QStringLiteral("/bin/sh");
        c.Arguments = {QStringLiteral("-c"), Script};
        c.WorkDir = WorkDir.isEmpty() ? Dir : WorkDir;
        uint64_t id = 0;
        QString message;
        EXPECT_EQ(Runner.Start(c, id, message), 0u) << message.toStdString();
        return id;
    }

    TAgentRunner Runner;
    QMap<uint64_t, int> Ended;
    QMap<uint64_t, QString> Messages;
    QString Dir;
};

TEST_F(AgentRunnerTest, ExitCodesAndSignalsBecomeResults)
{
    // An exit code is passed on as it is; a death by signal becomes 128 plus the signal's number,
    // so SIGTERM gives 143 and SIGKILL 137.
    struct TCase {
        const char *Script;
        int Expected;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", 128 + 15},
        {"kill -KILL $$", 128 + 9},
        // Its own session: the run is the leader of a new group.
        {"test \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ && test \"$PWD\" = \"$EXPECTED_DIR\" && exit 7", 7},
    };
    // The child inherits this, so it has to be set before the start; the last script compares its
    // working folder with it.
    test::TScopedEnv env({{"EXPECTED_DIR", Dir}});
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Script);
        const uint64_t id = Start(QString::fromUtf8(c.Script));
        ASSERT_NE(id, 0u);
        // A script this short may have been reported as ended already, so either state is
        // accepted.
        EXPECT_TRUE(Runner.IsRunning(id) || Ended.contains(id));
        EXPECT_EQ(WaitEnd(id), c.Expected);
        EXPECT_FALSE(Runner.IsRunning(id));
    }
}

TEST_F(AgentRunnerTest, StartFailuresGiveErrorNumbers)
{
    test::WriteBytes(Dir + QStringLiteral("/plain"), "not a program\n");
    struct TCase {
        const char *Name;
        QString Program;
        QString WorkDir;
        uint32_t Expected;
    } cases[] = {
        {"missing program", Dir + QStringLiteral("/nothing"), Dir, ERROR_FILE_NOT_FOUND},
        {"not in PATH", QStringLiteral("velkor-no-such-program"), Dir, ERROR_FILE_NOT_FOUND},
        {"not executable", Dir + QStringLiteral("/plain"), Dir, ERROR_ACCESS_DENIED},
        {"missing working folder", QStringLiteral("/bin/true"), Dir + QStringLiteral("/gone"), ERROR_DIRECTORY},
        {"no program", QString(), Dir, ERROR_FILE_NOT_FOUND},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TAgentRunner::TCommand command;
        command.Program = c.Program;
        command.WorkDir = c.WorkDir;
        // Not 0, so that the check below shows that a failed start sets the id itself.
        uint64_t id = 99;
        QString message;
        EXPECT_EQ(Runner.Start(command, id, message), c.Expected);
        EXPECT_EQ(id, 0u);
        EXPECT_FALSE(message.isEmpty());
    }
    EXPECT_EQ(Runner.RunningCount(), 0);
}

TEST_F(AgentRunnerTest, StopTermsTheGroupAndKillsAfterTheGrace)
{
    // A child of the run goes with it: the whole group gets the signal.
    const QString pidFile = Dir + QStringLiteral("/child");
    // The shell notes the pid of its background child and then waits, so that both are alive when
    // the stop comes.
    const uint64_t polite = Start(QStringLiteral("sleep 30 & echo $! > '%1'; wait").arg(pidFile));
    // The shell creates the file before echo fills it, so the file's existence alone is not
    // enough.
    ASSERT_TRUE(test::PollFor([&] { return QFile::exists(pidFile) && !test::ReadBytes(pidFile).trimmed().isEmpty(); }));
    const pid_t child = pid_t(test::ReadBytes(pidFile).trimmed().toLongLong());
    // The grace is far longer than the 5 seconds waited below, so the end can only come from
    // SIGTERM; a kill would also show as 137 instead of 143.
    Runner.Stop(polite, 60000);
    EXPECT_EQ(WaitEnd(polite, 5000), 128 + 15);
    EXPECT_TRUE(test::PollFor([&] { return test::Gone(child); }, 30000));

    // SIGTERM ignored: SIGKILL after the grace, not before.
    const uint64_t stubborn = Start(QStringLiteral("trap '' TERM; echo x > '%1/ready'; while :; do sleep 1; done").arg(Dir));
    // The file is written after the trap is set, so SIGTERM cannot arrive while it would still end
    // the shell.
    ASSERT_TRUE(test::PollFor([&] { return QFile::exists(Dir + QStringLiteral("/ready")); }));
    QElapsedTimer clock;
    clock.start();
    Runner.Stop(stubborn, 700);
    EXPECT_EQ(WaitEnd(stubborn, 5000), 128 + 9);
    // 50 ms below the grace of 700 leave room for a timer that fires a little early.
    EXPECT_GE(clock.elapsed(), 650);

    // Never hard: it keeps running.
    const uint64_t kept = Start(QStringLiteral("trap '' TERM; while :; do sleep 1; done"));
    QThread::msleep(200);
    // A negative grace means that SIGKILL never follows; the 0 further down sends it without a
    // grace, which also ends this run for good.
    Runner.Stop(kept, -1);
    EXPECT_EQ(WaitEnd(kept, 1500), std::nullopt);
    EXPECT_TRUE(Runner.IsRunning(kept));
    Runner.Stop(kept, 0);
    EXPECT_EQ(WaitEnd(kept, 5000), 128 + 9);
}

TEST(AgentRunnerQuotingTest, AnotherAccountsCommandLineKeepsEveryArgument)
{
    TAgentRunner::TCommand c;
    c.Program = QStringLiteral("/usr/bin/printf");
    // printf repeats its format for each further argument, so every argument comes out on a line
    // of its own. An argument that the shell split, expanded or unquoted would change the lines.
    c.Arguments = {QStringLiteral("%s\\n"), QStringLiteral("with blank"), QStringLiteral("comma,inside"),
                   QStringLiteral("quote\"inside"),     QStringLiteral("$HOME"),     QStringLiteral("it's"),
                   QStringLiteral("`id`;|&<>*"),         QStringLiteral("back\\slash")};
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), TAgentRunner::OtherAccountCommandLine(c)});
    ASSERT_TRUE(sh.waitForFinished(5000));
    const QStringList lines = QString::fromUtf8(sh.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The first argument is the format and is not printed.
    EXPECT_EQ(lines, c.Arguments.mid(1));
}

TEST(AgentRequestTest, NoAgentIsNotActive)
{
    // Needs an environment in which no agent answers.
    QString reply;
    EXPECT_EQ(AgentRequest(QStringLiteral("ping"), reply, 1000), uint32_t(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_FALSE(AgentAnswers());
}
