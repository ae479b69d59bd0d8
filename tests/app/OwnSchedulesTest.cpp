/*
 * Checks when a schedule entry is due, which step of its backup cycle a run gets and what becomes
 * of the entry afterwards, with no real backup made. Fixture tests fill Tasks, queue outcomes in
 * Results and Statuses, call S at a made-up moment and then read Calls, Saved and the entries
 * themselves. The fake run stamps RunTime into LastTime, which later due checks read, so RunTime
 * must match the moment under test: Run sets it, while direct calls that lead to a run need it set
 * first. The mask and wizard tests need no fixture. Moments are day offsets from one Monday, so
 * At(-3, 20) is the Friday before at 20:00.
 */
#include "app/OwnSchedules.h"

#include "backup/editor/BackupForm.h"
#include "backup/editor/BackupWizard.h"
#include "common/GermanCatalogue.h"
#include "common/MessageRecorder.h"
#include "core/FormatSettings.h"
#include "core/Translate.h"
#include "schedule/TaskTexts.h"

#include <deque>
#include <vector>

namespace vl {
namespace {

using test::TMessageRecorder;

// 2026-12-07 is a Monday.
const TDateTime kMon = EncodeDate(2026, 12, 7);
// TDateTime counts in days. A bare 8 * kHour is therefore a time of day without a date, the form
// in which some tests fill NextTime.
constexpr TDateTime kHour = 1.0 / 24;
// Bit 0 is Monday, so Monday to Friday is 1 + 2 + 4 + 8 + 16.
constexpr uint32_t kMonToFri = 31;

// The time part is summed in whole seconds and divided once, which keeps rounding small. Offsets
// may be negative or go past the week: At(7, 20) is the following Monday at 20:00.
TDateTime At(int ADayOffset, int AHour, int AMinute = 0, int ASecond = 0)
{
    return kMon + ADayOffset + (AHour * 3600 + AMinute * 60 + ASecond) / 86400.0;
}

// Holds copies of what one backup run was given, because the entry behind it may have changed
// again by the time a test looks.
struct TJobCall {
    int Nr;
    TInteraction InterAct;
    TThreadPriority Priority;
    QString Path;
    int AktZyk; // the step the run was told
};

// The schedules with a recording backup run in place of DoBackupJob. The
// fake run acts as the real one does on the schedule entry: after a run
// that did not fail it stores the step (LastZyk) and its start time.
class OwnSchedulesTest : public ::testing::Test {
protected:
    // Both callbacks capture this, so they act on the members of the fixture that the tests read
    // afterwards.
    void SetUp() override
    {
        S.DoBackupJob = [this](int Nr, TInteraction Ia, TThreadPriority Pr, const QString &Path) {
            // Nr counts entries from 1, while Tasks counts from 0. For runs started by file name
            // Nr is 0 or -1, and there is no entry to read or update.
            TAutoTask *e = Nr > 0 ? &Tasks[size_t(Nr - 1)] : nullptr;
            // Recorded before the outcome is applied, since the step can be in AktZyk just for the
            // length of the run. With a 14-day cycle it may be 12 during the run and 5 afterwards.
            Calls.push_back({Nr, Ia, Pr, Path, e ? e->SchedProps.AktZyk : 0});
            const TBuResult r = Results.empty() ? TBuResult::brOK : Results.front();
            // Results and Statuses are separate queues that both move on by one per call. A queue
            // that has run out yields OK, so a test need not list outcomes beyond the last
            // interesting one.
            if (!Results.empty())
                Results.pop_front();
            Form.BuStatus = Statuses.empty() ? TBuStatus::bsOK : Statuses.front();
            if (!Statuses.empty())
                Statuses.pop_front();
            // Error and repeat leave LastZyk and LastTime as they were. The schedule code must go
            // on seeing the entry as not having run.
            if (r == TBuResult::brError)
                S.SetExitCode(1, Nr);
            else if (r == TBuResult::brRepeat) // cancelled, then "Repeat" on the status page
                S.SetExitCode(5, Nr);
            else if (e) {
                // LastZyk belongs to the step modes; with StepMode 0 it keeps its value, while
                // LastTime is stamped either way.
                if (e->SchedProps.StepMode > 0)
                    e->SchedProps.LastZyk = e->SchedProps.AktZyk;
                e->LastTime = RunTime;
            }
            return r;
        };
        // Records the index from 0, whereas TJobCall::Nr counts from 1: entry "#3" shows up as 2
        // here and as 3 in Calls.
        S.SaveAutoTaskState = [this](int i) { Saved.push_back(i); };
    }

    // Replaces the whole entry, so nothing of an earlier case survives in it. The reference
    // returned points into Tasks, and changes made through it are seen by S. Index 0 without a
    // path becomes "/t/task1.buj".
    TAutoTask &Entry(int i, TAutoStart AMode, const QString &APath = QString())
    {
        TAutoTask &e = Tasks[size_t(i)];
        e = TAutoTask(APath.isEmpty() ? QStringLiteral("/t/task%1.buj").arg(i + 1) : APath);
        e.BuProcess = AMode;
        return e;
    }

    // Stores ANow for the fake before starting, so that LastTime and the schedule agree on the
    // moment. With iaNone the caller states no wish, and an entry's own AutoEnd decides the
    // interaction.
    TBuResult Run(const QString &ATasks, int AKind, TDateTime ANow, TInteraction Ia = TInteraction::iaNone)
    {
        RunTime = ANow;
        return S.RunAutoTasks(ATasks, AKind, TThreadPriority::tpLower, Ia, ANow);
    }

    std::vector<int> Nrs() const
    {
        std::vector<int> nrs;
        for (const TJobCall &c : Calls)
            nrs.push_back(c.Nr);
        return nrs;
    }

    // The steps as they stood when each run began, extra full backups included.
    std::vector<int> Steps() const
    {
        std::vector<int> steps;
        for (const TJobCall &c : Calls)
            steps.push_back(c.AktZyk);
        return steps;
    }

    // Tasks and Form must stay declared before S: members are built in order of declaration, and S
    // receives both when it is built.
    TAutoTaskArray Tasks;
    TBackupForm Form;
    TOwnSchedules S{Tasks, Form};
    std::vector<TJobCall> Calls;
    std::vector<int> Saved;
    std::deque<TBuResult> Results;
    std::deque<TBuStatus> Statuses;
    TDateTime RunTime = 0;
};

// ---- Weekday masks ----

TEST(OwnSchedulesDays, FirstWeekdayOfMask)
{
    // The result counts from 1 for Monday, with 0 for no day. 12 is 4 + 8, so Wednesday (3) comes
    // first; bits above the seven days are ignored, so 128 gives 0 and 128 + 32 gives 6.
    const struct {
        uint32_t Mask;
        int Day;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {12, 3}, {64, 7}, {127, 1}, {128, 0}, {128 + 32, 6}};
    for (const auto &c : cases)
        EXPECT_EQ(TOwnSchedules::FirstWeekdayOfMask(c.Mask), c.Day) << c.Mask;
}

TEST(OwnSchedulesDays, NextScheduledDay)
{
    // The time of day of From is kept and just the date moves. An empty mask must still end the
    // search, which is why it has results of its own.
    const struct {
        uint32_t Mask;
        bool IncludeToday;
        TDateTime From, Expected;
    } cases[] = {
        {kMonToFri, true, At(5, 20), At(7, 20)}, // Saturday -> Monday
        {kMonToFri, true, At(0, 8), At(0, 8)},   // today is in the mask
        {kMonToFri, false, At(0, 8), At(1, 8)},  // from tomorrow
        {kMonToFri, false, At(4, 8), At(7, 8)},  // Friday -> Monday
        {2 | 8, false, At(1, 0), At(3, 0)},      // Tuesday -> Thursday
        {1, false, At(6, 12), At(7, 12)},        // Sunday -> Monday
        {64, true, At(6, 0) + 0.1 / 86400, At(6, 0) + 0.1 / 86400},
        {0, true, At(2, 10), At(9, 10)},   // empty: a week later
        {0, false, At(2, 10), At(10, 10)}, // empty: a week and a day later
        // Half a second before midnight counts as the next day.
        {kMonToFri, true, At(6, 23, 59, 59) + 0.5 / 86400, At(7, 23, 59, 59) + 0.5 / 86400},
    };
    // The tolerance of 1e-9 days is about 0.09 milliseconds. It absorbs rounding in the day
    // fractions, yet is far smaller than the tenth of a second (about 1.2e-6 days) that some
    // expected values carry.
    for (const auto &c : cases)
        EXPECT_NEAR(TOwnSchedules::NextScheduledDay(c.Mask, c.IncludeToday, c.From), c.Expected, 1e-9)
            << c.Mask << " " << c.IncludeToday << " " << (c.From - kMon);
}

// The wizard hands over a time of day alone; the entry it makes starts at
// that time on the first day of its mask after the moment it is made.
TEST(OwnSchedulesDays, WizardScheduleStartsAfterItWasMade)
{
    constexpr int kSaturdayBit = 5; // bit 0 is Monday
    // Hour and Minute are what the wizard supplies, Made is the moment of storing. The weekly and
    // weekday modes expect a tenth of a second past midnight, as they go by the day and not by a
    // time.
    const struct {
        TAutoStart Mode;
        int Hour, Minute;
        uint32_t Mask;
        TDateTime Made, Expected;
    } cases[] = {
        {TAutoStart::asDailyAt, 17, 5, 127, At(0, 17, 26), At(1, 17, 5)},          // passed today: tomorrow
        {TAutoStart::asDailyAt, 23, 50, 127, At(0, 17, 26), At(0, 23, 50)},        // still ahead today
        {TAutoStart::asDailyAt, 17, 26, 127, At(0, 17, 26, 30), At(1, 17, 26)},    // this very minute: tomorrow
        {TAutoStart::asDailyAt, 17, 5, kMonToFri, At(4, 17, 26), At(7, 17, 5)},    // Friday -> Monday
        {TAutoStart::asDailyAt, 23, 50, 1u << kSaturdayBit, At(0, 9), At(5, 23, 50)},       // Saturdays only
        {TAutoStart::asWeekly, 0, 0, 1, At(0, 9), At(7, 0) + 0.1 / 86400},          // from tomorrow on
        {TAutoStart::asWeekDay, 0, 0, 1, At(0, 9), At(0, 0) + 0.1 / 86400},         // today counts
        {TAutoStart::asLogoff, 8, 0, 127, At(0, 9), At(1, 8)},
    };
    for (const auto &c : cases) {
        TBackupTask task;
        task.NewTaskName = QStringLiteral("/t/Dokumente.buj");
        task.AutoMode = c.Mode;
        // The picker's value: a time on day 0 (1899-12-30, a Saturday).
        task.AutoTime = (c.Hour * 60 + c.Minute) / 1440.0;
        task.AutoDays = c.Mask;
        TAutoTask e;
        StoreWizardSchedule(e, task, c.Made);
        EXPECT_NEAR(e.NextTime, c.Expected, 1e-9) << int(c.Mode) << " " << c.Hour << ":" << c.Minute << " made "
                                                 << (c.Made - kMon);
        // A timed start never lies before the moment the entry was made.
        if (c.Mode == TAutoStart::asDailyAt) {
            // Not checked for the other modes: the asWeekDay case made on Monday at 9:00 rightly
            // starts at Monday's midnight, which lies before Made.
            EXPECT_GT(e.NextTime, c.Made);
        }
        // The name shown for the entry is the file name without folder and extension.
        EXPECT_EQ(e.TaskName, QStringLiteral("Dokumente"));
    }
}

// ---- Step codes ----

struct TStepCase {
    const char *Name;
    // The order of these fields differs from that of TSchedule, where LastZyk comes before AktZyk
    // and WeekZyk before NumZyk. The test puts them in the right order when it fills SchedProps.
    int StepMode, NumZyk, AktZyk, LastZyk, WeekZyk, FullZyk;
    TSchedMode SchedMode;
    TAutoStart Mode;
    uint32_t Mask;
    TDateTime LastTime;
    TAutoStart Kind;
    TDateTime Day;
    int Code;
    int WeekZykAfter;
};

// Codes: 0 means the entry has no steps, -1 means do not run now. A plain number is the step to
// store after the run, which itself uses the current AktZyk: with AktZyk 2, code 3 lets step 2 run
// and then moves on. kStepExplicit + n instead names the step this run must use.
TEST_F(OwnSchedulesTest, GetScheduleStep)
{
    using enum TSchedMode;
    using enum TAutoStart;
    const int X = kStepExplicit;
    // LastZyk 1000 marks a cycle that has not started. FullZyk counts weekdays from 0 and steps
    // count from 1, so FullZyk 2 (Wednesday) gives step 3. In cycles of whole weeks the step is
    // the weekday plus 7 x week: after Friday of the first week, the next Monday is 7 + 1 = 8.
    const TStepCase cases[] = {
        {"no steps", 0, 5, 2, 2, 0, 0, smDiff, asLogon, 127, At(-1, 8), asLogon, At(0, 0), 0, 0},
        {"daily next", 1, 5, 2, 2, 0, 0, smDiff, asDaily, 127, At(-1, 8), asDaily, At(0, 0), 3, 0},
        {"daily wraps", 1, 5, 5, 5, 0, 0, smDiff, asDaily, 127, At(-1, 8), asDaily, At(0, 0), 1, 0},
        {"daily ran today", 1, 5, 2, 2, 0, 0, smDiff, asDaily, 127, At(0, 8), asDaily, At(0, 0), -1, 0},
        {"daily by hand", 1, 5, 2, 2, 0, 0, smDiff, asDaily, 127, At(0, 8), asLogon, At(0, 0), 3, 0},
        {"daily logoff", 1, 5, 2, 2, 0, 0, smDiff, asLogoff, 127, At(0, 8), asLogoff, At(0, 0), 3, 0},
        {"week waits for full day", 1, 7, 1, 1000, 0, 2, smDiff, asDaily, 127, 0, asDaily, At(0, 0), -1, 0},
        {"week starts on full day", 1, 7, 1, 1000, 0, 2, smDiff, asDaily, 127, 0, asDaily, At(2, 0), X + 3, 0},
        {"week without mode starts", 1, 7, 1, 1000, 0, 2, smNormal, asDaily, 127, 0, asDaily, At(0, 0), X + 1, 0},
        {"week next day", 1, 7, 3, 3, 0, 0, smDiff, asDaily, 127, At(-5, 8), asDaily, At(3, 0), X + 4, 0},
        {"two weeks: second week", 1, 14, 5, 5, 0, 0, smDiff, asDaily, 127, At(-3, 8), asDaily, At(0, 0), X + 8, 1},
        {"two weeks: back to first", 1, 14, 5, 12, 1, 0, smDiff, asDaily, 127, At(-3, 8), asDaily, At(0, 0), X + 1, 0},
        {"week: ran after its time", 1, 7, 3, 3, 0, 0, smDiff, asDaily, 127, At(2, 9), asLogon, At(2, 0), -1, 0},
        {"weekly change same week", 2, 4, 2, 2, 0, 0, smDiff, asDaily, 127, At(2, 8), asDaily, At(4, 0), X + 2, 0},
        {"weekly change next week", 2, 4, 2, 2, 0, 0, smDiff, asDaily, 127, At(2, 8), asDaily, At(7, 0), X + 3, 0},
        {"weekly change weeks later", 2, 4, 2, 2, 0, 0, smDiff, asDaily, 127, At(2, 8), asDaily, At(30, 0), X + 3, 0},
        {"weekly change wraps", 2, 4, 4, 4, 0, 0, smDiff, asDaily, 127, At(2, 8), asDaily, At(7, 0), X + 1, 0},
        {"weekly change not started", 2, 4, 2, 1000, 0, 0, smDiff, asDaily, 127, At(2, 8), asDaily, At(7, 0), X + 2, 0},
        {"1 per week not started", 3, 4, 2, 1000, 0, 0, smDiff, asLogon, 127, At(2, 8), asLogon, At(3, 0), X + 2, 0},
        {"1 per week logon same week", 3, 4, 2, 2, 0, 0, smDiff, asLogon, 127, At(2, 8), asLogon, At(4, 0), -1, 0},
        {"1 per week logon next week", 3, 4, 2, 2, 0, 0, smDiff, asLogon, 127, At(2, 8), asLogon, At(7, 0), X + 3, 0},
        {"1 per week Tue/Thu on Wed", 3, 4, 2, 2, 0, 0, smDiff, asWeekly, 2 | 8, At(-6, 8), asWeekly, At(2, 0), -1, 0},
        {"1 per week Tue/Thu by hand", 3, 4, 2, 2, 0, 0, smDiff, asWeekly, 2 | 8, At(-6, 8), asLogon, At(2, 0), -1, 0},
        {"1 per week Tue/Thu on Tue", 3, 4, 2, 2, 0, 0, smDiff, asWeekly, 2 | 8, At(-6, 8), asWeekly, At(1, 0), X + 3,
         0},
        {"1 per week Tue/Thu on Mon", 3, 4, 4, 4, 0, 0, smDiff, asWeekly, 2 | 8, At(-6, 8), asWeekly, At(0, 0), X + 1,
         0},
        {"no steps in cycle", 1, 0, 1, 1, 0, 0, smDiff, asDaily, 127, At(-1, 8), asDaily, At(0, 0), 1, 0},
    };
    for (const TStepCase &c : cases) {
        TAutoTask &e = Entry(0, c.Mode);
        // Positional initialisation: a field added to or moved in TSchedule would shift these
        // values without an error, as most of them are plain ints.
        e.SchedProps = {c.StepMode, c.LastZyk, c.AktZyk, c.WeekZyk, c.NumZyk, c.FullZyk, c.SchedMode};
        e.WeekDay = c.Mask;
        e.LastTime = c.LastTime;
        // A start time of 8:00 for the cases that depend on it: in "week: ran after its time" the
        // last run at 9:00 on the same day already covers that day's start, so the code is -1.
        e.NextTime = 8 * kHour;
        EXPECT_EQ(S.GetScheduleStep(0, c.Kind, c.Day), c.Code) << c.Name;
        // The query itself may change WeekZyk. In "two weeks: second week" it goes from 0 to 1,
        // and from the second week it returns to 0.
        EXPECT_EQ(e.SchedProps.WeekZyk, c.WeekZykAfter) << c.Name;
    }
}

TEST_F(OwnSchedulesTest, ApplyAndSetScheduleStep)
{
    TSchedule &s = Entry(0, TAutoStart::asDaily).SchedProps;
    // StepMode 2, last step 1, current step 3, in a cycle of four steps.
    s = {2, 1, 3, 0, 4, 0, TSchedMode::smDiff};
    // Codes that name no explicit step, the bare kStepExplicit among them, pass through and leave
    // AktZyk alone.
    for (int code : {-1, 0, 3, kStepExplicit})
        EXPECT_EQ(S.ApplyScheduleStep(0, code), code);
    EXPECT_EQ(s.AktZyk, 3);
    EXPECT_EQ(S.ApplyScheduleStep(0, kStepExplicit + 4), kStepExplicit + 4);
    EXPECT_EQ(s.AktZyk, 4);
    // An explicit step is kept after the run, not advanced, because this mode changes steps with
    // the calendar week and not with each run.
    S.SetScheduleStep(0, kStepExplicit + 4);
    EXPECT_EQ(s.AktZyk, 4);
    S.SetScheduleStep(0, 5); // past the end of the cycle
    EXPECT_EQ(s.AktZyk, 1);
    S.SetScheduleStep(0, -1);
    EXPECT_EQ(s.AktZyk, 1);

    // Whole weeks: the step during the run is weekday + 7 x week.
    s = {1, 1, 1, 0, 14, 0, TSchedMode::smDiff};
    // Explicit step 12 is put into AktZyk for the run, and the plain code 13 comes back as the
    // step that follows it.
    EXPECT_EQ(S.ApplyScheduleStep(0, kStepExplicit + 12), 13);
    EXPECT_EQ(s.AktZyk, 12);
    // Code 13 means that step 12 has just run. 12 is 7 x 1 + 5, so the entry ends up with week 1
    // and weekday 5 (Friday).
    S.SetScheduleStep(0, 13);
    EXPECT_EQ(s.WeekZyk, 1);
    EXPECT_EQ(s.AktZyk, 5);
}

// A 14-day cycle of daily steps with a differential mode and the full
// backup on Monday, run at each day's first logon: it waits for Monday,
// counts 1..14 day by day, and a Monday missed in the third week brings an
// extra full backup before Tuesday's run.
TEST_F(OwnSchedulesTest, TwoWeekCycleDayByDay)
{
    // One entry lives through the whole loop, so each day starts from the state the day before
    // left behind. LastZyk 1000 stands for a cycle not yet begun.
    TAutoTask &e = Entry(0, TAutoStart::asDaily);
    e.SchedProps = {1, 1000, 1, 0, 14, 0, TSchedMode::smDiff};
    std::vector<std::pair<int, std::vector<int>>> ran;
    // Day -3 is a Friday. The three days before the first Monday must give no run, and since days
    // without calls are not recorded, they simply do not appear in ran.
    for (int day = -3; day <= 16; ++day) {
        if (day == 14) // the computer stays off on the third Monday
            continue;
        Calls.clear();
        Run(QString(), kRunAtStart, At(day, 8));
        if (!Calls.empty())
            ran.push_back({day, Steps()});
    }
    // Comparing the complete list also catches a run on a day that should have none. Days 0 to 13
    // give steps 1 to 14, one run per day.
    std::vector<std::pair<int, std::vector<int>>> expected;
    for (int day = 0; day < 14; ++day)
        expected.push_back({day, {day + 1}});
    expected.push_back({15, {1, 2}}); // extra full, then Tuesday's step
    expected.push_back({16, {3}});
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(e.SchedProps.WeekZyk, 0);
    // After Wednesday's run (day 16) AktZyk holds the weekday step 3, and the cycle is back in its
    // first week.
    EXPECT_EQ(e.SchedProps.AktZyk, 3);
}

// ---- Missed full backups ----

struct TMissedCase {
    const char *Name;
    // As in the step cases, FullZyk counts weekdays from 0 and the steps from 1.
    int NumZyk, AktZyk, LastZyk, WeekZyk, FullZyk;
    TSchedMode SchedMode;
    TDateTime LastTime;
    TDateTime Day;
    int FullStep; // 0: no extra run
};

TEST_F(OwnSchedulesTest, RunMissedFullBackup)
{
    using enum TSchedMode;
    // In the week cases F is the weekday of the full backup, L that of the last run and D today.
    // An extra run is due when F was passed since the last run: last Monday, full Wednesday, today
    // Friday gives step 2 + 1 = 3. The "2x" modes have a second full backup halfway: with 8 steps,
    // step 6 needs step 5 first. In "2x four weeks" the missed Friday was in the cycle's last
    // week, whose half begins after 14 days: 14 + 5 = 19.
    const TMissedCase cases[] = {
        {"mode as in task", 5, 3, 1000, 0, 0, smNormal, At(-1, 8), At(0, 0), 0},
        {"cycle not started", 5, 3, 1000, 0, 0, smDiff, At(-1, 8), At(0, 0), 1},
        {"not started, full step", 6, 1, 1000, 0, 0, smDiff, At(-1, 8), At(0, 0), 0},
        {"running cycle", 5, 3, 2, 0, 0, smIncr, At(-1, 8), At(0, 0), 0},
        {"2x second half", 8, 6, 1000, 0, 0, smDiff2, At(-1, 8), At(0, 0), 5},
        {"2x first half", 8, 3, 1000, 0, 0, smIncr2, At(-1, 8), At(0, 0), 1},
        {"2x short cycle", 4, 3, 1000, 0, 0, smDiff2, At(-1, 8), At(0, 0), 1},
        {"2x one step", 1, 1, 1000, 0, 0, smIncr2, At(-1, 8), At(0, 0), 1},
        {"week: today is full day", 7, 3, 3, 0, 2, smDiff, At(-1, 8), At(2, 0), 0},
        {"week: not started", 7, 3, 1000, 0, 0, smDiff, 0, At(2, 0), 0},
        {"week: start with full", 7, 3, 0, 0, 0, smDiff, 0, At(2, 0), 1},
        {"week: F < D < L", 7, 5, 5, 0, 0, smDiff, At(-3, 8), At(2, 0), 1},
        {"week: L < F < D", 7, 1, 1, 0, 2, smDiff, At(0, 8), At(4, 0), 3},
        {"week: F < L < D", 7, 2, 2, 0, 0, smDiff, At(1, 8), At(3, 0), 0},
        {"week: D < L < F", 7, 4, 4, 0, 5, smDiff, At(-4, 8), At(1, 0), 6},
        {"week: D < F < L", 7, 6, 6, 0, 2, smDiff, At(-2, 8), At(1, 0), 0},
        {"week: same weekday, same day", 7, 3, 3, 0, 0, smDiff, At(2, 8), At(2, 0), 0},
        {"week: same weekday, week later", 7, 3, 3, 0, 0, smDiff, At(-5, 8), At(2, 0), 1},
        {"week: more than a week", 7, 2, 2, 0, 5, smDiff, At(-13, 8), At(3, 0), 6},
        {"2x weeks: full day passed this week", 14, 2, 7, 1, 0, smDiff2, At(-1, 8), At(2, 0), 8},
        {"2x weeks: full day passed last week", 14, 2, 2, 0, 4, smDiff2, At(-13, 8), At(2, 0), 12},
        {"2x four weeks: last week of cycle", 28, 2, 2, 0, 4, smDiff2, At(-13, 8), At(2, 0), 19},
    };
    for (const TMissedCase &c : cases) {
        TAutoTask &e = Entry(0, TAutoStart::asDaily);
        e.SchedProps = {1, c.LastZyk, c.AktZyk, c.WeekZyk, c.NumZyk, c.FullZyk, c.SchedMode};
        e.LastTime = c.LastTime;
        e.AutoEnd = TInteraction::iaQuiet;
        e.ThPr = TThreadPriority::tpLowest;
        Calls.clear();
        // The fake writes this moment into LastTime. As it differs from the LastTime of each case,
        // the check further down proves that the old value was put back.
        RunTime = c.Day + 9 * kHour;
        S.RunMissedFullBackup(0, TInteraction::iaNone, c.Day);
        if (c.FullStep == 0) {
            EXPECT_TRUE(Calls.empty()) << c.Name;
            continue;
        }
        // An assertion that ends the test, since the checks after it read Calls[0].
        ASSERT_EQ(Calls.size(), 1u) << c.Name;
        EXPECT_EQ(Calls[0].AktZyk, c.FullStep) << c.Name;
        EXPECT_EQ(Calls[0].Nr, 1) << c.Name;
        EXPECT_EQ(Calls[0].InterAct, TInteraction::iaQuiet) << c.Name;
        EXPECT_EQ(Calls[0].Priority, TThreadPriority::tpLowest) << c.Name;
        // The step and the last run time are the regular run's again; the
        // extra run's step stays as the last one.
        EXPECT_EQ(e.SchedProps.AktZyk, c.AktZyk) << c.Name;
        EXPECT_EQ(e.LastTime, c.LastTime) << c.Name;
        EXPECT_EQ(e.SchedProps.LastZyk, c.FullStep) << c.Name;
    }
}

// A failed run neither advances the week of the cycle nor keeps the step
// it was given: the next day's run continues where the cycle stood.
TEST_F(OwnSchedulesTest, FailedRunKeepsTheStep)
{
    TAutoTask &e = Entry(0, TAutoStart::asLogon);
    // LastZyk 5 and week 0: Monday would be step 8 of the second week, and WeekZyk would become 1
    // if that run succeeded.
    e.SchedProps = {1, 5, 5, 0, 14, 0, TSchedMode::smDiff}; // last run: Friday of week 1
    e.LastTime = At(-3, 8);
    Results = {TBuResult::brError};
    EXPECT_EQ(Run(QString(), kRunAtStart, At(0, 8)), TBuResult::brError);
    EXPECT_EQ(e.SchedProps.AktZyk, 5);
    EXPECT_EQ(e.SchedProps.WeekZyk, 0);
    // Calls is not cleared in between, so Steps() shows Monday's failed run together with
    // Tuesday's two.
    Run(QString(), kRunAtStart, At(1, 8));
    // Monday and Tuesday of week 2; Monday's failure passed the full-backup
    // weekday, so an extra full backup comes first.
    EXPECT_EQ(Steps(), (std::vector<int>{8, 1, 9}));
    EXPECT_EQ(e.SchedProps.WeekZyk, 1);
    EXPECT_EQ(e.SchedProps.AktZyk, 2);
}

// ---- Runs of kind 1 and 4 ----

TEST_F(OwnSchedulesTest, EditOpensFirstTask)
{
    QStringList opened;
    S.EditBackupTask = [&opened](const QString &AFile, int AMode) { opened << AFile + QString::number(AMode); };
    // The quotes protect the comma within the first name, and the missing extension is added. The
    // 0 at the end of the expected text is the mode passed to EditBackupTask.
    EXPECT_EQ(Run(QStringLiteral("\"/t/a, b\",/t/c"), kRunEdit, At(0, 10)), TBuResult::brOK);
    EXPECT_EQ(opened, QStringList{QStringLiteral("/t/a, b.buj0")});
    EXPECT_TRUE(Calls.empty());
}

TEST_F(OwnSchedulesTest, EntryNumbersSelectEntries)
{
    const TDateTime mon = At(0, 10);
    Entry(0, TAutoStart::asByRequest).WeekDay = 1; // Mondays
    Entry(1, TAutoStart::asByRequest).WeekDay = 2; // Tuesdays
    Entry(2, TAutoStart::asLogon);
    Entry(3, TAutoStart::asNone);
    Entry(11, TAutoStart::asDailyAt);
    Tasks[4].TaskName = QStringLiteral("no path");
    // A bare "#" takes the active entries whatever their weekday, while "#0" yields the by-request
    // entry whose mask holds Monday. A number runs its entry even if deactivated (4). An entry
    // without a path (5) or a number out of range (17) runs nothing and is no error. Two digits
    // are read at most, so "#123" is entry 12, and what follows the first number is ignored.
    const struct {
        const char *Tasks;
        std::vector<int> Nrs;
    } cases[] = {
        {"#", {1, 2, 3, 12}}, {"#0", {1}},    {"#3", {3}},    {"#4", {4}},           {"#5", {}},
        {"#17", {}},          {"#123", {12}}, {"#1,#3", {1}}, {"#x", {1, 2, 3, 12}},
    };
    for (const auto &c : cases) {
        Calls.clear();
        EXPECT_EQ(Run(QString::fromLatin1(c.Tasks), kRunGiven, mon), TBuResult::brOK) << c.Tasks;
        EXPECT_EQ(Nrs(), c.Nrs) << c.Tasks;
    }
}

TEST_F(OwnSchedulesTest, EntryRunUsesEntrySettingsAndSavesState)
{
    TAutoTask &e = Entry(2, TAutoStart::asLogon);
    e.AutoEnd = TInteraction::iaQuietError;
    e.ThPr = TThreadPriority::tpHigher;
    e.SchedProps = {1, 2, 3, 0, 5, 0, TSchedMode::smDiff};
    S.ScheduleTimerEnabled = true;
    // Two repeats and then success make three calls for a single request, but the step moves on
    // once, from 3 to 4, and the state is saved once.
    Results = {TBuResult::brRepeat, TBuResult::brRepeat, TBuResult::brOK};
    EXPECT_EQ(Run(QStringLiteral("#3"), kRunGiven, At(0, 10)), TBuResult::brOK);
    ASSERT_EQ(Calls.size(), 3u); // repeated while the run asks for it
    EXPECT_EQ(Calls[0].InterAct, TInteraction::iaQuietError);
    EXPECT_EQ(Calls[0].Priority, TThreadPriority::tpHigher);
    EXPECT_EQ(Calls[0].Path, e.TaskPath);
    EXPECT_EQ(Calls[0].AktZyk, 3);
    EXPECT_EQ(e.SchedProps.AktZyk, 4);
    EXPECT_EQ(Saved, std::vector<int>{2});
    // The run was started with the timer on; after a run of this kind it must stay off.
    EXPECT_FALSE(S.ScheduleTimerEnabled);

    // An interaction given by the caller wins; a failed run keeps the step.
    Calls.clear();
    Results = {TBuResult::brError};
    EXPECT_EQ(Run(QStringLiteral("#3"), kRunGiven, At(1, 10), TInteraction::iaPrompt), TBuResult::brError);
    EXPECT_EQ(Calls[0].InterAct, TInteraction::iaPrompt);
    EXPECT_EQ(e.SchedProps.AktZyk, 4);
    // State is saved after the failure as well, hence the second 2.
    EXPECT_EQ(Saved, (std::vector<int>{2, 2}));
}

// A run cancelled and repeated from its status page ends with its repeat's
// exit code, not the cancel's; a failure of an earlier task stays.
TEST_F(OwnSchedulesTest, ARepeatedRunEndsWithTheRepeatsExitCode)
{
    Entry(0, TAutoStart::asLogon);
    const struct {
        const char *Tasks;
        // The fake sets exit code 5 for a repeat and 1 for an error. A repeat followed by success
        // must clear the 5, but the 1 left by task a must survive the repeat of task b.
        std::deque<TBuResult> Results;
        int Code;
    } cases[] = {
        {"#1", {TBuResult::brRepeat, TBuResult::brOK}, 0},
        {"/t/a", {TBuResult::brRepeat, TBuResult::brRepeat, TBuResult::brOK}, 0},
        {"/t/a,/t/b", {TBuResult::brOK, TBuResult::brRepeat, TBuResult::brError}, 1},
        {"/t/a,/t/b", {TBuResult::brError, TBuResult::brRepeat, TBuResult::brOK}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tasks);
        Results = c.Results;
        Run(QString::fromLatin1(c.Tasks), kRunGiven, At(0, 10));
        EXPECT_EQ(ProgExitCode, c.Code);
        // Proves that the queued outcomes were used up, so the run neither stopped early nor
        // skipped a repeat.
        EXPECT_TRUE(Results.empty());
    }
}

TEST_F(OwnSchedulesTest, AllEntriesStopAtCancelAllAndReportErrors)
{
    for (int i = 0; i < 4; ++i)
        Entry(i, TAutoStart::asLogon);
    Results = {TBuResult::brOK, TBuResult::brError, TBuResult::brOK, TBuResult::brOK};
    // The third run ends with bsCancelAll, so the fourth entry is never started, although the
    // third run's result is OK.
    Statuses = {TBuStatus::bsOK, TBuStatus::bsOK, TBuStatus::bsCancelAll};
    // The error of the second entry decides the overall result, even though the third succeeds
    // after it.
    EXPECT_EQ(Run(QStringLiteral("#"), kRunGiven, At(0, 10)), TBuResult::brError);
    EXPECT_EQ(Nrs(), (std::vector<int>{1, 2, 3}));
}

TEST_F(OwnSchedulesTest, TaskNamesRunInTurnUntilOneDoesNotEndNormally)
{
    // Call by call: /t/a asks to be repeated, then succeeds; "/t/b,c" returns brLogOff; /t/d fails
    // with status bsCanceled and ends the list. The fifth outcome stays unused because /t/e is not
    // reached.
    Results = {TBuResult::brRepeat, TBuResult::brOK, TBuResult::brLogOff, TBuResult::brError, TBuResult::brOK};
    Statuses = {TBuStatus::bsOK, TBuStatus::bsOK, TBuStatus::bsOK, TBuStatus::bsCanceled};
    // The empty item between the two commas is skipped. brLogOff remains the overall result
    // although the last run returned brError.
    EXPECT_EQ(Run(QStringLiteral("/t/a, \"/t/b,c.buj\",,/t/d,/t/e"), kRunGiven, At(0, 10)), TBuResult::brLogOff);
    std::vector<QString> paths;
    for (const TJobCall &c : Calls) {
        paths.push_back(c.Path);
        EXPECT_EQ(c.Nr, 0);
        EXPECT_EQ(c.InterAct, TInteraction::iaDelay);
        EXPECT_EQ(c.Priority, TThreadPriority::tpLower);
    }
    EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("/t/a.buj"), QStringLiteral("/t/a.buj"),
                                           QStringLiteral("/t/b,c.buj"), QStringLiteral("/t/d.buj")}));
    // Runs by file name have no schedule entry, so there is no state to save.
    EXPECT_TRUE(Saved.empty());

    Calls.clear();
    // With AllowAction the number passed is -1 instead of 0; both mean a run without an entry.
    S.AllowAction = true;
    Run(QStringLiteral("/t/x"), kRunGiven, At(0, 10), TInteraction::iaQuiet);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Nr, -1);
    EXPECT_EQ(Calls[0].InterAct, TInteraction::iaQuiet);
}

// Asked for a task and given none, the one-click backup backs up nothing:
// it fails as a missing task does, naming the folder.
TEST_F(OwnSchedulesTest, OneClickBackupWithoutDefaultTaskAsksAndRunsNothing)
{
    TMessageRecorder messages;
    messages.Answer = mrNo;
    Form.ReplSourceDir = QStringLiteral("/home/u/docs");
    // VlSettings does not belong to the fixture, so the test clears the default task itself and
    // does not depend on what was set before.
    VlSettings.OtherSettings.DefaultTask.clear();
    EXPECT_EQ(Run(QString(), kRunGiven, At(0, 10)), TBuResult::brError);
    EXPECT_EQ(messages.Texts.size(), 1);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(ProgExitCode, 1);
    EXPECT_EQ(Form.FailedTaskPath, QStringLiteral("/home/u/docs"));
}

// ---- Start, timer and logoff ----

TEST_F(OwnSchedulesTest, MissedDailyAtTimeAtStart)
{
    // RunIfMissed decides whether the missed start is made up for. The next start moves to Monday
    // 20:00 in both cases, since Saturday and Sunday are not in the mask.
    for (bool runIfMissed : {true, false}) {
        Calls.clear();
        TAutoTask &e = Entry(0, TAutoStart::asDailyAt);
        e.WeekDay = kMonToFri;
        e.RunIfMissed = runIfMissed;
        e.NextTime = At(4, 20); // Friday 20:00, seen on Saturday 10:00
        // brWait tells the caller that an entry with a time of day is still to be waited for.
        EXPECT_EQ(Run(QString(), kRunAtStart, At(5, 10)), TBuResult::brWait);
        EXPECT_NEAR(e.NextTime, At(7, 20), 1e-9);
        EXPECT_EQ(Calls.size(), runIfMissed ? 1u : 0u);
    }
    // A time already past today goes to tomorrow: the timer must not run
    // the missed start once more.
    TAutoTask &e = Entry(1, TAutoStart::asDailyAt);
    e.RunIfMissed = false;
    e.NextTime = At(-1, 8);
    Run(QString(), kRunAtStart, At(0, 9));
    EXPECT_NEAR(e.NextTime, At(1, 8), 1e-9);
}

TEST_F(OwnSchedulesTest, TimerRunsDailyAtTimeWhenDue)
{
    TAutoTask &e = Entry(0, TAutoStart::asDailyAt);
    e.WeekDay = kMonToFri;
    // Friday's start is long past on Monday. The first active tick moves it to Monday 20:00
    // without a run, and the tick five seconds after that time runs it.
    e.NextTime = At(-3, 20); // Friday 20:00
    S.TimerTick(At(0, 19));  // Monday: the timer is off without WaitActive
    EXPECT_NEAR(e.NextTime, At(-3, 20), 1e-9);
    // Sets WaitActive from the entries. Until then TimerTick leaves NextTime untouched, as the
    // check before this shows.
    S.UpdateScheduleFlags();
    ASSERT_TRUE(S.WaitActive);
    S.TimerTick(At(0, 19));
    EXPECT_NEAR(e.NextTime, At(0, 20), 1e-9);
    EXPECT_TRUE(Calls.empty());
    // TimerTick is called directly and not through Run, so the fake has to be told the time here.
    RunTime = At(0, 20, 0, 5);
    // A leftover interaction mode must not reach the timed run: the entry's AutoEnd is used, and
    // the mode is back at iaNone afterwards.
    S.InterActiveMode = TInteraction::iaPrompt;
    S.TimerTick(At(0, 20, 0, 5));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].InterAct, e.AutoEnd);
    EXPECT_NEAR(e.NextTime, At(1, 20), 1e-9);
    EXPECT_EQ(S.InterActiveMode, TInteraction::iaNone);
    EXPECT_TRUE(S.ScheduleTimerEnabled);
    EXPECT_FALSE(S.TaskActive);
    EXPECT_EQ(Saved, std::vector<int>{0});
}

// An entry holding a time of day without a date (made before its start was
// computed) has missed nothing: neither the timer nor the start or the
// logoff runs it; it gets the first start ahead instead.
TEST_F(OwnSchedulesTest, UndatedStartIsNoMissedStart)
{
    // 17:05 as a fraction of a day. Taken as a date it would lie on day 0, in 1899, and look like
    // a start missed long ago.
    const TDateTime at1705 = (17 * 60 + 5) / 1440.0;
    const TDateTime midnight = 0.1 / 86400;
    const struct {
        const char *Path;
        TAutoStart Mode;
        TDateTime Expected; // next start after Monday 17:30
    } cases[] = {
        {"timer", TAutoStart::asDailyAt, At(1, 17, 5)},
        {"start", TAutoStart::asDailyAt, At(1, 17, 5)},
        {"start", TAutoStart::asWeekly, At(1, 0) + midnight},
        {"logoff", TAutoStart::asWeekDay, At(1, 0) + midnight},
    };
    for (const auto &c : cases) {
        Calls.clear();
        TAutoTask &e = Entry(0, c.Mode);
        e.WeekDay = 2; // Tuesdays
        e.RunIfMissed = true;
        e.NextTime = at1705;
        const TDateTime now = At(0, 17, 30);
        RunTime = now;
        if (QLatin1String(c.Path) == QLatin1String("timer")) {
            // The timer acts when WaitActive is set, so the flags must be brought up to date after
            // the entry is made.
            e.WeekDay = 127;
            S.UpdateScheduleFlags();
            S.TimerTick(now);
        } else {
            Run(QString(), QLatin1String(c.Path) == QLatin1String("start") ? kRunAtStart : kRunAtLogoff, now);
        }
        EXPECT_TRUE(Calls.empty()) << c.Path << " " << int(c.Mode);
        EXPECT_NEAR(e.NextTime, c.Expected, 1e-9) << c.Path << " " << int(c.Mode) << " " << (e.NextTime - kMon);
    }
}

// Outcomes go to the runs in order: entry 1 (logon) and entry 3 (daily, last run two days ago)
// succeed, entry 4 (weekly) fails. Entry 2 already ran today, entry 5 missed Friday without
// RunIfMissed, and entry 6 waits for a request.
TEST_F(OwnSchedulesTest, StartRunsLogonDailyWeeklyEntries)
{
    Entry(0, TAutoStart::asLogon);
    Entry(1, TAutoStart::asDaily).LastTime = At(1, 7); // ran today
    Entry(2, TAutoStart::asDaily).LastTime = At(-1, 7);
    TAutoTask &weekly = Entry(3, TAutoStart::asWeekly);
    weekly.WeekDay = 2 | 8;
    weekly.NextTime = At(-6, 0) + 0.1 / 86400;
    TAutoTask &weekDay = Entry(4, TAutoStart::asWeekDay);
    weekDay.WeekDay = 16; // Fridays
    weekDay.RunIfMissed = false;
    weekDay.NextTime = At(-3, 0);
    Entry(5, TAutoStart::asByRequest);
    bool menuBuilt = false;
    S.BuildTaskMenu = [&menuBuilt] { menuBuilt = true; };
    Results = {TBuResult::brOK, TBuResult::brOK, TBuResult::brError};
    // Tuesday: the weekly entry is due, the "first logoff" entry only moves.
    EXPECT_EQ(Run(QString(), kRunAtStart, At(1, 9)), TBuResult::brError);
    EXPECT_TRUE(menuBuilt);
    EXPECT_EQ(Nrs(), (std::vector<int>{1, 3, 4}));
    // Keeping the old start makes the failed weekly entry due again at the next start of the
    // program.
    EXPECT_NEAR(weekly.NextTime, At(-6, 0) + 0.1 / 86400, 1e-9); // failed: stays
    EXPECT_NEAR(weekDay.NextTime, At(4, 0) + 0.1 / 86400, 1e-9);

    Calls.clear();
    EXPECT_EQ(Run(QString(), kRunAtStart, At(1, 10)), TBuResult::brOK);
    // Entry 3 is gone from the list because its success stamped LastTime with today. Entry 4 is
    // tried again and now moves to Thursday, the next day in its mask.
    EXPECT_EQ(Nrs(), (std::vector<int>{1, 4}));
    EXPECT_NEAR(weekly.NextTime, At(3, 0) + 0.1 / 86400, 1e-9);
}

TEST_F(OwnSchedulesTest, LogoffEntryHonoursItsTime)
{
    TAutoTask &e = Entry(0, TAutoStart::asLogoff);
    // A time without a date: logging off before 18:00 does not run the entry and does not save its
    // state either.
    e.NextTime = 18 * kHour;
    S.LogonTime = At(0, 8);
    EXPECT_EQ(Run(QString(), kRunAtLogoff, At(0, 17, 59)), TBuResult::brOK);
    EXPECT_TRUE(Calls.empty());
    EXPECT_TRUE(Saved.empty());

    // Logged on yesterday, logging off after midnight: yesterday's run.
    S.LogonTime = At(-1, 8);
    // 18:00 passed during the session that began yesterday, so the run is due although the clock
    // shows 0:30. The next start is then 18:00 of the new day.
    Run(QString(), kRunAtLogoff, At(0, 0, 30));
    EXPECT_EQ(Calls.size(), 1u);
    EXPECT_NEAR(e.NextTime, At(0, 18), 1e-9);
    EXPECT_EQ(Saved, std::vector<int>{0});
}

TEST_F(OwnSchedulesTest, LogoffRecordsFailedEntryAndWritesStateOfWeekDayEntry)
{
    // Wednesday 17:00.
    TAutoTask &due = Entry(0, TAutoStart::asWeekDay);
    due.NextTime = At(2, 0) + 0.1 / 86400;
    due.WeekDay = 1 | 4; // Monday, Wednesday
    TAutoTask &notDue = Entry(1, TAutoStart::asWeekDay);
    notDue.NextTime = At(-7, 0);
    // Due by its old NextTime, yet held back by its steps, as Wednesday is not in its mask.
    // NextTime must stay as it is, but the entry is still saved.
    notDue.SchedProps = {3, 2, 2, 0, 4, 0, TSchedMode::smDiff}; // "1 per week", Tuesdays only
    notDue.WeekDay = 2;
    Entry(2, TAutoStart::asLogoff).NextTime = 0; // any time
    Results = {TBuResult::brOK, TBuResult::brError};
    S.LogonTime = At(2, 8);
    EXPECT_EQ(Run(QString(), kRunAtLogoff, At(2, 17)), TBuResult::brError);
    EXPECT_EQ(Nrs(), (std::vector<int>{1, 3}));
    EXPECT_NEAR(due.NextTime, At(7, 0) + 0.1 / 86400, 1e-9);
    EXPECT_NEAR(notDue.NextTime, At(-7, 0), 1e-9);
    EXPECT_EQ(Saved, (std::vector<int>{0, 1, 2})); // the entry that was not due too
    // Exit code plus 100 times the entry number: code 1 from entry 3 gives 301.
    EXPECT_EQ(S.LastError, 1 + 3 * 100);
    EXPECT_FALSE(S.ScheduleTimerEnabled);
}

// ---- Entry list ----

TEST_F(OwnSchedulesTest, Flags)
{
    using enum TAutoStart;
    const struct {
        TAutoStart Mode;
        bool Auto, Wait, LogOff;
    } cases[] = {
        {asNone, false, false, false},  {asLogon, true, false, false},     {asDaily, true, false, false},
        {asDailyAt, true, true, false}, {asLogoff, true, true, true},      {asWeekly, true, false, false},
        {asWeekDay, true, true, true},  {asByRequest, true, false, false},
    };
    for (const auto &c : cases) {
        // Empties the list, since an entry left from the case before would keep its flags set.
        Tasks = {};
        Entry(5, c.Mode);
        // A logoff entry would set all three flags if it counted, so the asNone case shows that
        // the path is checked first.
        Tasks[6].BuProcess = asLogoff; // no task path: does not count
        S.UpdateScheduleFlags();
        EXPECT_EQ(S.AutoActive, c.Auto) << int(c.Mode);
        EXPECT_EQ(S.WaitActive, c.Wait) << int(c.Mode);
        EXPECT_EQ(S.LogOffActive, c.LogOff) << int(c.Mode);
    }
}

TEST_F(OwnSchedulesTest, EntryLookups)
{
    Entry(1, TAutoStart::asNone, QStringLiteral("/t/A.buj"));
    TAutoTask &active = Entry(4, TAutoStart::asDaily, QStringLiteral("/t/a.buj"));
    // Paths that differ only in case name two task files.
    const struct {
        const char *Path;
        int From, Index;
    } lookups[] = {
        {"/t/A.buj", 0, 1}, {"/t/a.buj", 0, 4}, {"/t/a.buj", 2, 4}, {"/t/A.buj", 2, -1},
        {"/T/a.BUJ", 0, -1}, {"/t/A.BUJ", 0, -1}, {"", 0, -1},
    };
    for (const auto &l : lookups)
        EXPECT_EQ(S.AutoTaskIndexOf(QString::fromUtf8(l.Path), l.From), l.Index) << l.Path << " from " << l.From;
    EXPECT_EQ(S.GetFreeAutoTask(), 0);
    EXPECT_FALSE(S.AutoTaskIsActive(1));
    EXPECT_TRUE(S.AutoTaskIsActive(4));
    // The list ends at index 15; an index beyond it counts as inactive.
    EXPECT_FALSE(S.AutoTaskIsActive(16));
    EXPECT_FALSE(S.CheckSchedule(QStringLiteral("/t/a.buj")));
    // CheckSchedule asks for an entry that works in steps. The same path gave false just before,
    // while StepMode was still 0.
    active.SchedProps.StepMode = 2;
    EXPECT_TRUE(S.CheckSchedule(QStringLiteral("/t/a.buj")));
    EXPECT_FALSE(S.CheckSchedule(QStringLiteral("/T/A.buj")));
    EXPECT_TRUE(S.GetSchedule(-1).isEmpty());
    EXPECT_EQ(S.GetSchedule(4), active.GetScheduleDesc());

    const QString text = S.GetSchedulesAsText();
    // Numbering is the index plus one, lines are joined with CRLF and the last one has no line
    // end. A deactivated entry is listed too.
    EXPECT_EQ(text, QStringLiteral("2nd Backup task: A\r\n     - "
                                   "Deactivated\r\n5th Backup task: a\r\n"
                                   "     - Next backup: Tomorrow on logon"));
    Tasks = {};
    EXPECT_EQ(S.GetSchedulesAsText(), QStringLiteral("No automatic backups configured"));
}

// A German window on an English desktop names the weekdays in German: in
// the schedule texts and in the lists of days.
TEST_F(OwnSchedulesTest, WeekdayNamesFollowTheLanguageInUse)
{
    // Number and date formats stay English while the catalogue is German, so German day names can
    // come from nowhere but the catalogue.
    SetFormatSettings(TFormatSettings::Invariant());
    test::TGermanCatalogue german;
    TAutoTask &weekly = Entry(2, TAutoStart::asWeekly);
    weekly.NextTime = EncodeDate(2026, 12, 15) + 0.5; // a Tuesday
    weekly.WeekDay = 0x11;                             // Monday, Friday
    EXPECT_EQ(weekly.GetScheduleDesc(), Tr("On first logon on ") + QStringLiteral("Dienstag"));
    // The two texts use different sources: GetScheduleDesc names the day of NextTime (Tuesday),
    // ScheduleEntryText lists the days in the mask (Monday and Friday).
    EXPECT_EQ(ScheduleEntryText(weekly), Tr("On first logon on ") + QStringLiteral("Mo,Fr"));
    // This mask starts with Sunday as bit 0, unlike WeekDay in the entries. 0x42 has bits 1 and 6,
    // which here are Monday and Saturday.
    EXPECT_EQ(DaysOfWeekText(0x42), QStringLiteral("Montag, Samstag"));
    // Every weekday is masculine in German: "Nächsten Mittwoch um ...".
    TAutoTask &daily = Entry(3, TAutoStart::asDailyAt);
    daily.NextTime = EncodeDate(2026, 12, 16) + 0.75; // a Wednesday
    // The wording depends on today's date. Seven days later is again a Wednesday, so the expected
    // text holds even if the test runs on that very day.
    if (std::floor(daily.NextTime) == Today())
        daily.NextTime += 7;
    EXPECT_EQ(daily.GetScheduleDesc(), QStringLiteral("Nächsten Mittwoch um 18:00"));
}

TEST_F(OwnSchedulesTest, AddSchedule)
{
    TMessageRecorder messages;
    // Answers No to the question asked when the last argument is false. Passing true adds the
    // entry without asking, so the same answer does no harm further down.
    messages.Answer = mrNo;
    S.AutoTaskNr = 3;
    EXPECT_FALSE(S.AddSchedule(kDefaultPos, QStringLiteral("/t/new.buj"), false));
    EXPECT_EQ(messages.Texts, QStringList{QStringLiteral("Add new schedule for this backup?")});
    EXPECT_TRUE(Tasks[0].TaskPath.isEmpty());

    int shown = -1;
    S.ShowAutoBackups = [&shown](int i) { shown = i; };
    Entry(0, TAutoStart::asLogon);
    EXPECT_TRUE(S.AddSchedule(kDefaultPos, QStringLiteral("/t/new.buj"), true));
    // The first free entry is taken: index 0 is in use by now, so the new task goes to index 1,
    // and ShowAutoBackups gets that index.
    EXPECT_EQ(Tasks[1].TaskPath, QStringLiteral("/t/new.buj"));
    EXPECT_EQ(Tasks[1].TaskName, QStringLiteral("new"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(S.AutoTaskNr, -1);
    EXPECT_FALSE(S.AddSchedule(kDefaultPos, QString(), true));

    // Fills the list completely, so that no free entry is left and the request ends with a message
    // instead.
    for (int i = 0; i < 16; ++i)
        Entry(i, TAutoStart::asLogon);
    messages.Texts.clear();
    EXPECT_FALSE(S.AddSchedule(kDefaultPos, QStringLiteral("/t/more.buj"), true));
    EXPECT_EQ(messages.Texts, QStringList{QStringLiteral("The maximum number of 16 backup schedules is exceeded!")});
}

} // namespace
} // namespace vl
