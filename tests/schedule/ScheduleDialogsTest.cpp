/*
 * Drives the schedule dialogs as a user would and checks what they show and what they hand back.
 * The dialogs are plain state objects: a test sets their hooks, such as the clock, calls Setup
 * with a record, calls the User... methods of the controls and reads Result. The free functions
 * that edit a record run the same dialogs modally; there a callback installed beforehand plays the
 * user and has to end the dialog with a button. That callback outlives a single call, so the tests
 * take it away again when they are done. The task list tests go further and work against a store
 * in a test environment, most of them with a live agent.
 */
#include "schedule/ScheduleDialogs.h"

#include "schedule/SchedulerAgent.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"
#include "core/StringUtils.h"
#include "ui/AccessKeys.h"

#include "AgentHarness.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace vl;
using namespace vl::test;

namespace {

// Wednesday, so today's weekday is 3.
const TDateTime kWednesday = EncodeDateTime(2026, 12, 16, 9, 30, 0, 0);

// The last three parameters have defaults because many cases do not touch them. Where both the
// input and the expected record leave them out, the comparison still proves that 5, 1 and 0 come
// through unchanged.
TSchedule Sched(int StepMode, int NumZyk, int AktZyk, TSchedMode Mode, int LastZyk = 5, int WeekZyk = 1,
                int FullZyk = 0)
{
    TSchedule s;
    s.StepMode = StepMode;
    s.NumZyk = NumZyk;
    s.AktZyk = AktZyk;
    s.SchedMode = Mode;
    s.LastZyk = LastZyk;
    s.WeekZyk = WeekZyk;
    s.FullZyk = FullZyk;
    return s;
}

// Flattens a record into ints, so that one EXPECT_EQ compares the seven values and a failure
// prints them. The order here differs from the parameters of Sched: in a failure message the
// number of steps stands fifth and the current step third.
std::array<int, 7> Fields(const TSchedule &S)
{
    return {S.StepMode, S.LastZyk, S.AktZyk, S.WeekZyk, S.NumZyk, S.FullZyk, int(S.SchedMode)};
}

} // namespace

// ---- "Alternating schedule" -------------------------------------------------

// Each case opens the dialog on a record, lets the user act, checks what
// the dialog shows and what OK writes.
TEST(ScheduleDialogTest, WhatIsShownAndWhatOkWrites)
{
    using TAct = std::function<void(TScheduleDialog &)>;
    // For cases where the record is opened and confirmed untouched. They show which values Setup
    // and Result carry through although the edits cannot display them: 400 daily steps appear as
    // 366 and still come back as 400.
    const TAct none = [](TScheduleDialog &) {};
    // In the 2x modes the edit shows half of what NumZyk holds, while the current step counts
    // through the whole cycle. So a weekly record with 8 steps at step 6 shows 4 and 6, and a
    // change to smDiff2 that presets 7 steps stores 14.
    const struct {
        const char *Name;
        TSchedule In;
        TAct Act;
        int Steps;        // steps per cycle shown
        // In a daily cycle of whole weeks with a backup mode this follows the weekday and not the
        // record: the clock stands on a Wednesday, so a stored step 2 of 14 is shown and written
        // as 3.
        int Step;         // current step shown
        // False where the user has no say in the step: when the weekday gives it, when the cycle
        // has a single step, or when there is no recurrence.
        bool StepEnabled;
        // Applies to the full-backup day and to the start choice alike. Both need a daily cycle in
        // whole weeks together with a backup mode, so a weekly cycle of 14 steps does not show
        // them, nor does a daily record with 0 steps.
        bool FullVisible;
        // Values the user did not change come back from the input, even those shown clipped.
        // Choosing no recurrence on 60 steps at step 55 shows 52 steps but writes 60 and 55, along
        // with smNormal and a LastZyk of 1000.
        TSchedule Out;
    } cases[] = {
        {"daily, then a backup mode, immediately: a full backup now",
         Sched(0, 1, 1, TSchedMode::smNormal),
         [](TScheduleDialog &d) {
             // The recurrence has to be chosen first, since the mode box is disabled without one.
             // The full-backup day and the start choice in turn appear only once a backup mode is
             // set.
             d.rgRecurrence.UserSelect(kRecurDaily);
             d.cbMode.UserSelect(int(TSchedMode::smIncr));
             // The item index goes into FullZyk as it is, so 4 here is the last number of the
             // expected record.
             d.cbFullDay.UserSelect(4);
             // The first start choice writes 0 to both LastZyk and WeekZyk. The second one, in the
             // next case, writes 1000 and 1.
             d.rgStartCycle.UserSelect(0);
         },
         7, 3, false, true, Sched(1, 7, 3, TSchedMode::smIncr, 0, 0, 4)},
        {"daily, then a backup mode, on the next full day: a new cycle waits",
         Sched(0, 1, 1, TSchedMode::smNormal),
         [](TScheduleDialog &d) {
             d.rgRecurrence.UserSelect(kRecurDaily);
             d.cbMode.UserSelect(int(TSchedMode::smDiff));
             d.rgStartCycle.UserSelect(1);
         },
         7, 3, false, true, Sched(1, 7, 3, TSchedMode::smDiff, 1000, 1, 0)},
        {"a running daily cycle opened and confirmed keeps its last step",
         Sched(1, 14, 2, TSchedMode::smIncr, 4, 1, 6), none, 14, 3, false, true,
         Sched(1, 14, 3, TSchedMode::smIncr, 4, 1, 6)},
        {"2x mode: four steps shown, eight stored, a step in the second half kept",
         Sched(2, 8, 6, TSchedMode::smIncr2), none, 4, 6, true, false, Sched(2, 8, 6, TSchedMode::smIncr2)},
        {"weekly cycle of 14 steps keeps its current step",
         Sched(2, 14, 9, TSchedMode::smDiff), none, 14, 9, true, false, Sched(2, 14, 9, TSchedMode::smDiff)},
        {"1 per week cycle of 7 steps keeps its current step",
         Sched(3, 7, 5, TSchedMode::smIncr), none, 7, 5, true, false, Sched(3, 7, 5, TSchedMode::smIncr)},
        {"daily steps not in whole weeks: the step is the user's",
         Sched(1, 5, 2, TSchedMode::smNormal),
         [](TScheduleDialog &d) { d.reCurrentStep.UserEdit(QStringLiteral("4")); }, 5, 4, true, false,
         Sched(1, 5, 4, TSchedMode::smNormal)},
        {"more daily steps than the edit shows are kept",
         Sched(1, 400, 380, TSchedMode::smNormal), none, 366, 380, true, false,
         Sched(1, 400, 380, TSchedMode::smNormal)},
        {"more weekly steps than the edit shows: the user's new count is taken",
         Sched(2, 60, 55, TSchedMode::smNormal),
         [](TScheduleDialog &d) { d.reStepsPerCycle.UserEdit(QStringLiteral("10")); }, 10, 1, true, false,
         Sched(2, 10, 1, TSchedMode::smNormal)},
        {"weekly: a new cycle of four steps from step 1",
         Sched(1, 7, 2, TSchedMode::smIncr2),
         [](TScheduleDialog &d) { d.rgRecurrence.UserSelect(kRecurWeekly); }, 4, 1, true, false,
         Sched(2, 8, 1, TSchedMode::smIncr2, 1000, 1, 0)},
        {"none: the mode goes back to the task's own",
         Sched(3, 4, 2, TSchedMode::smDiff),
         [](TScheduleDialog &d) { d.rgRecurrence.UserSelect(kRecurNone); }, 4, 2, false, false,
         Sched(0, 4, 2, TSchedMode::smNormal, 1000, 1, 0)},
        {"a mode change on a weekly cycle gives seven steps from step 1",
         Sched(2, 4, 3, TSchedMode::smNormal),
         [](TScheduleDialog &d) { d.cbMode.UserSelect(int(TSchedMode::smDiff2)); }, 7, 1, true, false,
         Sched(2, 14, 1, TSchedMode::smDiff2)},
        {"a single weekly step: the current step is 1 and cannot be typed; the stored one is kept",
         Sched(2, 1, 5, TSchedMode::smNormal),
         [](TScheduleDialog &d) { EXPECT_FALSE(d.reCurrentStep.UserEdit(QStringLiteral("40"))); }, 1, 1, false,
         false, Sched(2, 1, 5, TSchedMode::smNormal)},
        {"steps cut to one: the current step becomes 1 and fixed",
         Sched(2, 4, 3, TSchedMode::smNormal),
         [](TScheduleDialog &d) {
             // The cut to one step has to come first: it sets the current step to 1 and locks its
             // edit, which is why typing 40 afterwards is refused.
             d.reStepsPerCycle.UserEdit(QStringLiteral("1"));
             EXPECT_FALSE(d.reCurrentStep.UserEdit(QStringLiteral("40")));
         },
         1, 1, false, false, Sched(2, 1, 1, TSchedMode::smNormal)},
        {"no daily steps stored: a single step, not whole weeks, no full-backup day",
         Sched(1, 0, 4, TSchedMode::smIncr, 5, 1, 2), none, 1, 1, false, false,
         Sched(1, 0, 4, TSchedMode::smIncr, 5, 1, 2)},
        {"none keeps weekly steps the edits show clipped",
         Sched(2, 60, 55, TSchedMode::smDiff),
         [](TScheduleDialog &d) { d.rgRecurrence.UserSelect(kRecurNone); }, 52, 55, false, false,
         Sched(0, 60, 55, TSchedMode::smNormal, 1000, 1, 0)},
        {"none keeps a current step beyond the cycle",
         Sched(2, 14, 20, TSchedMode::smDiff),
         [](TScheduleDialog &d) { d.rgRecurrence.UserSelect(kRecurNone); }, 14, 14, false, false,
         Sched(0, 14, 20, TSchedMode::smNormal, 1000, 1, 0)},
        {"none keeps a 2x cycle whole",
         Sched(2, 8, 6, TSchedMode::smIncr2),
         [](TScheduleDialog &d) { d.rgRecurrence.UserSelect(kRecurNone); }, 8, 6, false, false,
         Sched(0, 8, 6, TSchedMode::smNormal, 1000, 1, 0)},
        {"none after the steps were changed takes the new ones",
         Sched(2, 60, 55, TSchedMode::smDiff),
         [](TScheduleDialog &d) {
             // A real change of the steps ends the protection of the clipped values 60 and 55. The
             // 10 is taken, the current step starts again at 1, and choosing no recurrence
             // afterwards keeps these new numbers.
             d.reStepsPerCycle.UserEdit(QStringLiteral("10"));
             d.rgRecurrence.UserSelect(kRecurNone);
         },
         10, 1, false, false, Sched(0, 10, 1, TSchedMode::smNormal, 1000, 1, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new dialog for each case, so that no choice or typed number carries over from the case
        // before.
        TScheduleDialog d;
        // Set before Setup, so the step that follows the weekday does not depend on the day the
        // test runs.
        d.Clock = [] { return kWednesday; };
        d.Setup(c.In);
        c.Act(d);
        EXPECT_EQ(d.reStepsPerCycle.Value(), c.Steps);
        EXPECT_EQ(d.reCurrentStep.Value(), c.Step);
        EXPECT_EQ(d.reCurrentStep.Enabled(), c.StepEnabled);
        EXPECT_EQ(d.cbFullDay.Visible(), c.FullVisible);
        EXPECT_EQ(d.rgStartCycle.Visible(), c.FullVisible);
        // Result is read without a click on OK. That OK writes the same values to the caller's
        // record is checked by the tests that go through EditAlternatingSchedule.
        EXPECT_EQ(Fields(d.Result()), Fields(c.Out));
    }
}

// Walks one dialog through several recurrences. The checks build on each other, because the mode
// and the presets of one step are still in place at the next.
TEST(ScheduleDialogTest, ControlsFollowTheRecurrence)
{
    TScheduleDialog d;
    d.Clock = [] { return kWednesday; };
    d.Setup(Sched(0, 1, 1, TSchedMode::smNormal));
    EXPECT_FALSE(d.cbMode.Enabled());
    EXPECT_FALSE(d.reStepsPerCycle.Enabled());
    EXPECT_FALSE(d.reCurrentStep.Enabled());
    // The mode can be chosen, but the full-backup day only with one.
    d.rgRecurrence.UserSelect(kRecurDaily);
    EXPECT_TRUE(d.cbMode.Enabled());
    EXPECT_EQ(d.reStepsPerCycle.MaxValue(), 366);
    // Still hidden, as the mode is smNormal at this point although the daily recurrence allows one
    // to be chosen.
    EXPECT_FALSE(d.cbFullDay.Visible());
    d.rgRecurrence.UserSelect(kRecurOncePerWeek);
    EXPECT_EQ(d.reStepsPerCycle.MaxValue(), 52);
    // A change to a weekly kind of recurrence presets four steps.
    EXPECT_EQ(d.reStepsPerCycle.Value(), 4);
    // The second start choice names the full-backup day.
    d.rgRecurrence.UserSelect(kRecurDaily);
    d.cbMode.UserSelect(int(TSchedMode::smDiff));
    // Kept for the comparison below: choosing another day rewrites the text of the second start
    // item, and that must not move the selection.
    const int choice = d.rgStartCycle.ItemIndex();
    d.cbFullDay.UserSelect(6);
    // The combo box counts its days from 0 and LongWeekDayName from 1, so item 6 has to appear as
    // day 7.
    EXPECT_EQ(d.rgStartCycle.Items().value(1), QStringLiteral("On next ") + LongWeekDayName(7));
    EXPECT_EQ(d.rgStartCycle.ItemIndex(), choice);
    // 2x mode: the current step's range is the whole cycle.
    d.rgRecurrence.UserSelect(kRecurWeekly);
    d.cbMode.UserSelect(int(TSchedMode::smIncr2));
    // The mode change on a weekly cycle presets 7 steps, and a 2x mode stores twice that, so the
    // current step may go up to 14.
    EXPECT_EQ(d.reCurrentStep.MaxValue(), 14);
}

// Cancel comes first on purpose: both passes share one record, and the OK pass can only start from
// 8 steps if the cancelled one left it alone.
TEST(ScheduleDialogTest, EditChangesTheRecordOnlyOnOk)
{
    TSchedule sched = Sched(2, 8, 6, TSchedMode::smIncr2);
    for (const TModalResult result : {mrCancel, mrOk}) {
        SCOPED_TRACE(result);
        // The callback takes the place of the user while the dialog is modal. It has to click one
        // of the buttons, since that gives the dialog its modal result.
        SetScheduleDialogView([result](TScheduleDialog &d) {
            d.reStepsPerCycle.UserEdit(QStringLiteral("3"));
            (result == mrOk ? d.OKBtn : d.CancelBtn).UserClick();
        });
        const bool ok = EditAlternatingSchedule(sched);
        EXPECT_EQ(ok, result == mrOk);
        // The typed 3 is the number shown, and in a 2x mode the record takes twice that, hence 6
        // after OK. After Cancel the 8 has to be unchanged.
        EXPECT_EQ(sched.NumZyk, result == mrOk ? 6 : 8);
    }
    // With no callback installed the edit function reports that nothing was accepted, which the
    // next line checks.
    SetScheduleDialogView(nullptr);
    EXPECT_FALSE(EditAlternatingSchedule(sched));
}

// A number typed outside its edit's range is not stored: OK refuses it
// with the range error and focuses the edit, as leaving the edit does. An
// edit out of the user's reach is held in its range. Result holds every
// number in range also while a refused entry stands.
TEST(ScheduleDialogTest, OkRefusesNumbersOutsideTheirRange)
{
    using TEdit = TRangeEdit TScheduleDialog::*;
    const struct {
        const char *Name;
        TSchedule In;
        std::function<void(TScheduleDialog &)> Act;
        const char *Error; // nullptr: OK closes
        // A pointer to member, because the dialog exists only while the callback runs and the
        // table is built before that. It is null where no edit is expected to be focused.
        TEdit Edit;        // the edit refused
        // What Result gives right after the click on OK, also while the refused text still stands.
        // The numbers are held at the nearer end of the range: 500 becomes 52, 0 becomes 1, and
        // step 9 of 5 becomes 5. In the cases that change the number of steps the current step is
        // 1.
        int NumZyk, AktZyk;
    } cases[] = {
        {"500 weekly steps", Sched(2, 4, 2, TSchedMode::smNormal),
         [](TScheduleDialog &d) { d.reStepsPerCycle.UserEdit(QStringLiteral("500")); }, "Range check error (1 .. 52)",
         &TScheduleDialog::reStepsPerCycle, 52, 1},
        {"no steps", Sched(2, 4, 2, TSchedMode::smNormal),
         [](TScheduleDialog &d) { d.reStepsPerCycle.UserEdit(QStringLiteral("0")); }, "Range check error (1 .. 52)",
         &TScheduleDialog::reStepsPerCycle, 1, 1},
        {"a step beyond the cycle", Sched(1, 5, 2, TSchedMode::smNormal),
         [](TScheduleDialog &d) { d.reCurrentStep.UserEdit(QStringLiteral("9")); }, "Range check error (1 .. 5)",
         &TScheduleDialog::reCurrentStep, 5, 5},
        {"a step beyond a 2x cycle", Sched(2, 8, 6, TSchedMode::smIncr2),
         [](TScheduleDialog &d) { d.reCurrentStep.UserEdit(QStringLiteral("9")); }, "Range check error (1 .. 8)",
         &TScheduleDialog::reCurrentStep, 8, 8},
        {"steps typed, then no recurrence: out of reach, held in range", Sched(2, 4, 2, TSchedMode::smNormal),
         [](TScheduleDialog &d) {
             // The number has to be typed while the edit can still be reached. Choosing no
             // recurrence then locks it, and as the user could not correct it any more, 500 is
             // held at 52 and OK closes without an error.
             d.reStepsPerCycle.UserEdit(QStringLiteral("500"));
             d.rgRecurrence.UserSelect(kRecurNone);
         },
         nullptr, nullptr, 52, 1},
        {"steps in range", Sched(2, 4, 2, TSchedMode::smNormal),
         [](TScheduleDialog &d) { d.reStepsPerCycle.UserEdit(QStringLiteral("52")); }, nullptr, nullptr, 52, 1},
    };
    TMessageRecorder messages;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The recorder serves all cases, so the texts of the previous one have to go before the
        // exact comparison below.
        messages.Texts.clear();
        const TControlState *focused = nullptr;
        TSchedule result;
        SetScheduleDialogView([&](TScheduleDialog &d) {
            // Replaces the focusing of a control by a note of its address, so the refused edit can
            // be identified. If OK closes, nothing calls this and the pointer stays null.
            d.FocusControl = [&focused](TControlState &AControl) { focused = &AControl; };
            c.Act(d);
            d.OKBtn.UserClick();
            // Has to be taken inside the callback, the only place where the dialog can be reached.
            result = d.Result();
            EXPECT_EQ(focused, c.Edit ? &(d.*c.Edit) : nullptr);
            // A refused OK leaves the modal result at mrNone and the dialog open. Cancel then ends
            // it, and EditAlternatingSchedule returns false.
            if (d.ModalResult() == mrNone)
                d.CancelBtn.UserClick();
        });
        TSchedule sched = c.In;
        // Works on a copy, so that the input in the table stays available for the comparison with
        // the record after a refusal.
        EXPECT_EQ(EditAlternatingSchedule(sched), c.Error == nullptr);
        EXPECT_EQ(messages.Texts, c.Error ? QStringList{QString::fromUtf8(c.Error)} : QStringList());
        EXPECT_EQ(result.NumZyk, c.NumZyk);
        EXPECT_EQ(result.AktZyk, c.AktZyk);
        // Refused: the record stays as it was.
        EXPECT_EQ(Fields(sched), Fields(c.Error ? c.In : result));
    }
    // The last callback refers to variables of the loop above that no longer exist, so it must not
    // stay installed for a later test.
    SetScheduleDialogView(nullptr);
}

// ---- "Advanced Schedule Options" ----------------------------------------------

namespace {

// The three numbers are minutes, whatever unit the dialog picks for them. Repetition and limit are
// switched on so that their edits are within the user's reach; an edit out of reach would be held
// in range instead of refused by OK.
TAdvancedSettings Adv(int Interval, int Duration, int Limit)
{
    TAdvancedSettings s;
    s.RepeatTask = true;
    s.UseLimit = true;
    s.MinutesInterval = Interval;
    s.MinutesDuration = Duration;
    s.MinutesLimit = Limit;
    return s;
}

// Opens the dialog with a fixed clock and a fixed answer on waking, so a test depends neither on
// today's date nor on the recorded state of an agent. Both hooks have to be in place before Setup,
// which fills the end date and the wake box from them.
struct TAdvFixture {
    TAdvancedScheduleDialog D;
    explicit TAdvFixture(const TAdvancedSettings &S, bool CanWake = true, TDateTime Clock = kWednesday)
    {
        D.Clock = [Clock] { return Clock; };
        D.CanWake = [CanWake] { return CanWake; };
        D.Setup(S);
    }
};

} // namespace

// Setup picks the largest unit that divides the minutes evenly: 4320 is 3 days, 1500 is no whole
// number of days but 25 hours, and 90 stays in minutes. Interval and duration know no days, so
// 1440 becomes 24 hours. Zero is shown in hours.
TEST(AdvancedScheduleDialogTest, UnitsAndValuesShown)
{
    const struct {
        int Interval, Duration, Limit;
        // The upper limit depends on the unit chosen: 1439 for minutes and 167 for hours, one less
        // than a day and a week hold.
        int IntervalUnit, IntervalValue, IntervalMax;
        int DurationUnit, DurationValue;
        // 11000 minutes divide into neither hours nor days and exceed the 1439 the minutes edit
        // can hold, so they are shown as 7 days, rounded down. The exact number survives in Result
        // all the same.
        int LimitUnit, LimitValue;
    } cases[] = {
        {90, 120, 4320, kRepeatMinutes, 90, 1439, kRepeatHours, 2, kLimitDays, 3},
        {120, 45, 10080, kRepeatHours, 2, 167, kRepeatMinutes, 45, kLimitDays, 7},
        {60, 1440, 1500, kRepeatHours, 1, 167, kRepeatHours, 24, kLimitHours, 25},
        {30, 0, 90, kRepeatMinutes, 30, 1439, kRepeatHours, 0, kLimitMinutes, 90},
        {10080, 600, 11000, kRepeatHours, 167, 167, kRepeatHours, 10, kLimitDays, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Interval);
        TAdvFixture f(Adv(c.Interval, c.Duration, c.Limit));
        EXPECT_EQ(f.D.cbIntervalUnit.ItemIndex(), c.IntervalUnit);
        EXPECT_EQ(f.D.reInterval.Value(), c.IntervalValue);
        EXPECT_EQ(f.D.reInterval.MaxValue(), c.IntervalMax);
        EXPECT_EQ(f.D.cbDurationUnit.ItemIndex(), c.DurationUnit);
        EXPECT_EQ(f.D.reDuration.Value(), c.DurationValue);
        EXPECT_EQ(f.D.cbLimitUnit.ItemIndex(), c.LimitUnit);
        EXPECT_EQ(f.D.reLimit.Value(), c.LimitValue);
        // Unchanged, OK gives back what came in, also what the edits
        // could not show exactly.
        EXPECT_EQ(f.D.Result(), Adv(c.Interval, c.Duration, c.Limit));
    }
}

// A value shown clipped is replaced by what the control shows once the
// user changes that control, and only that one.
TEST(AdvancedScheduleDialogTest, ClippedValuesAreKeptUntilTheUserChangesThem)
{
    const int limit = 5000 * 1440; // beyond the days the edit holds
    {
        // 168 hours is one more than the edit holds, and 200 hours and 5000 days are beyond their
        // edits too, so none of the three values is shown exactly.
        TAdvFixture f(Adv(168 * 60, 200 * 60, limit));
        EXPECT_EQ(f.D.reInterval.Value(), 167);
        EXPECT_EQ(f.D.reLimit.Value(), 3650);
        f.D.reInterval.UserEdit(QStringLiteral("5"));
        const TAdvancedSettings r = f.D.Result();
        EXPECT_EQ(r.MinutesInterval, 5 * 60);
        // The 12000 minutes of the duration come back whole: typing into the interval must not
        // make the dialog read the other clipped edits.
        EXPECT_EQ(r.MinutesDuration, 200 * 60);
        EXPECT_EQ(r.MinutesLimit, limit);
    }
    {
        TAdvFixture f(Adv(168 * 60, 60, limit));
        f.D.cbLimitUnit.UserSelect(kLimitHours);
        // Choosing another unit counts as a change by the user. It presets 6 hours, so 360 minutes
        // replace the 5000 days.
        EXPECT_EQ(f.D.Result().MinutesLimit, 6 * 60);
        EXPECT_EQ(f.D.Result().MinutesInterval, 168 * 60);
    }
}

TEST(AdvancedScheduleDialogTest, UnitChangesPresetValueAndStep)
{
    // Shown as 1 hour, 1 hour and 2 hours. The rows below therefore begin with a unit other than
    // hours, so that each selection is a real change.
    TAdvFixture f(Adv(60, 60, 120));
    // Nothing below touches the interval's unit. Its step is kept here to prove that the changes
    // to limit and duration leave it alone.
    const int intervalStep = f.D.udInterval.Increment();
    const struct {
        TComboBoxState *Unit;
        int Item;
        TRangeEdit *Edit;
        TNumUpDown *UpDown;
        // The preset belongs to the control as well as to the unit: hours give 6 for the limit but
        // 1 for the duration. Minutes move in steps of 10, the larger units in steps of 1.
        int Value, Max, Step;
    } cases[] = {
        {&f.D.cbLimitUnit, kLimitMinutes, &f.D.reLimit, &f.D.udLimit, 30, 1439, 10},
        {&f.D.cbLimitUnit, kLimitDays, &f.D.reLimit, &f.D.udLimit, 3, 3650, 1},
        {&f.D.cbLimitUnit, kLimitHours, &f.D.reLimit, &f.D.udLimit, 6, 167, 1},
        {&f.D.cbDurationUnit, kRepeatMinutes, &f.D.reDuration, &f.D.udDuration, 30, 1439, 10},
        {&f.D.cbDurationUnit, kRepeatHours, &f.D.reDuration, &f.D.udDuration, 1, 167, 1},
    };
    // The rows run on the same dialog, so their order matters: each one picks a unit that is not
    // selected at that moment, and the last row for each control decides what Result gives below.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Item);
        ASSERT_TRUE(c.Unit->UserSelect(c.Item));
        EXPECT_EQ(c.Edit->Value(), c.Value);
        EXPECT_EQ(c.Edit->MaxValue(), c.Max);
        EXPECT_EQ(c.UpDown->Increment(), c.Step);
        EXPECT_EQ(c.Edit->Hint(), QStringLiteral("Number of ") + c.Unit->Text());
    }
    EXPECT_EQ(f.D.udInterval.Increment(), intervalStep);
    const TAdvancedSettings r = f.D.Result();
    // Both controls end on hours, with the presets 6 and 1, which makes 360 and 60 minutes.
    EXPECT_EQ(r.MinutesLimit, 6 * 60);
    EXPECT_EQ(r.MinutesDuration, 60);
}

// As with the alternating schedule: OK refuses a number outside its edit's
// range, an edit out of reach is held in range.
TEST(AdvancedScheduleDialogTest, OkRefusesNumbersOutsideTheirRange)
{
    using TEdit = TRangeEdit TAdvancedScheduleDialog::*;
    const struct {
        const char *Name;
        std::function<void(TAdvancedScheduleDialog &)> Act;
        const char *Error; // nullptr: OK closes
        TEdit Edit;
        int Interval, Duration, Limit; // minutes Result gives
    } cases[] = {
        {"999 hours", [](TAdvancedScheduleDialog &d) { d.reInterval.UserEdit(QStringLiteral("999")); },
         "Range check error (0 .. 167)", &TAdvancedScheduleDialog::reInterval, 167 * 60, 120, 3 * 1440},
        {"2000 minutes",
         [](TAdvancedScheduleDialog &d) {
             // The unit comes first, because a change of unit presets the value to 30 and would
             // overwrite the typed number. It also sets the range of 0 to 1439 that the error
             // names.
             d.cbDurationUnit.UserSelect(kRepeatMinutes);
             d.reDuration.UserEdit(QStringLiteral("2000"));
         },
         "Range check error (0 .. 1439)", &TAdvancedScheduleDialog::reDuration, 120, 1439, 3 * 1440},
        {"5000 days", [](TAdvancedScheduleDialog &d) { d.reLimit.UserEdit(QStringLiteral("5000")); },
         "Range check error (0 .. 3650)", &TAdvancedScheduleDialog::reLimit, 120, 120, 3650 * 1440},
        {"999 hours, then no repetition: held in range",
         [](TAdvancedScheduleDialog &d) {
             // Repetition is on in the input, so the click switches it off and puts the interval
             // out of reach. The 999 is then held at 167 hours and gives 10020 minutes.
             d.reInterval.UserEdit(QStringLiteral("999"));
             d.cbRepeat.UserClick();
         },
         nullptr, nullptr, 167 * 60, 120, 3 * 1440},
    };
    TMessageRecorder messages;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        messages.Texts.clear();
        const TControlState *focused = nullptr;
        TAdvancedSettings result;
        SetAdvancedScheduleDialogView([&](TAdvancedScheduleDialog &d) {
            d.FocusControl = [&focused](TControlState &AControl) { focused = &AControl; };
            c.Act(d);
            d.OKBtn.UserClick();
            result = d.Result();
            EXPECT_EQ(focused, c.Edit ? &(d.*c.Edit) : nullptr);
            if (d.ModalResult() == mrNone)
                d.CancelBtn.UserClick();
        });
        // Shown as 2 hours, 2 hours and 3 days. These units give the upper limits 167 and 3650 in
        // the errors, and the values that stay when another edit is refused.
        const TAdvancedSettings in = Adv(120, 120, 3 * 1440);
        TAdvancedSettings adv = in;
        EXPECT_EQ(EditAdvancedSchedule(adv), c.Error == nullptr);
        EXPECT_EQ(messages.Texts, c.Error ? QStringList{QString::fromUtf8(c.Error)} : QStringList());
        EXPECT_EQ(result.MinutesInterval, c.Interval);
        EXPECT_EQ(result.MinutesDuration, c.Duration);
        EXPECT_EQ(result.MinutesLimit, c.Limit);
        // Only an accepted OK may change the record, and then it has to match what Result gave
        // while the dialog was open.
        EXPECT_EQ(adv, c.Error ? in : result);
    }
    SetAdvancedScheduleDialogView(nullptr);
}

TEST(AdvancedScheduleDialogTest, EndDateAndSwitches)
{
    // No end date: a year ahead (a day more in a leap year) at 12:00.
    for (const auto &[clock, days] : {std::pair{EncodeDateTime(2027, 3, 1, 8, 0, 0, 0), 365},
                                      {EncodeDateTime(2028, 3, 1, 8, 0, 0, 0), 366}}) {
        // The number of days goes by the clock's own year and not by the span ahead. 1 March 2027
        // plus 365 days is 29 February 2028, and 1 March 2028 plus 366 days is 2 March 2029.
        TAdvFixture f(TAdvancedSettings{}, true, clock);
        // A TDateTime counts days with the time as the fraction, so floor takes off the 8:00 of
        // the clock and 0.5 below is noon. The pickers are filled although they are disabled,
        // ready for when the end date is switched on.
        EXPECT_DOUBLE_EQ(f.D.dpEndDate.DateTime(), std::floor(clock) + days);
        EXPECT_DOUBLE_EQ(f.D.dpEndTime.DateTime(), 0.5);
        EXPECT_FALSE(f.D.dpEndDate.Enabled());
    }
    TAdvancedSettings s;
    s.UseEndDate = true;
    s.EndDate = EncodeDateTime(2027, 5, 4, 18, 30, 0, 0);
    s.PowerOnly = false;
    s.StopBattery = true; // not shown without mains power
    TAdvFixture f(s);
    EXPECT_TRUE(f.D.dpEndTime.Enabled());
    EXPECT_FALSE(f.D.reInterval.Enabled());
    EXPECT_FALSE(f.D.cbStopBattery.Enabled());
    EXPECT_FALSE(f.D.cbStopBattery.Checked());
    // 30 December 1899 is day zero of TDateTime, so the value is a bare time. Result has to join
    // 7:15 to the date from the other picker and drop the 42.5 seconds.
    f.D.dpEndTime.UserChange(EncodeDateTime(1899, 12, 30, 7, 15, 42, 500));
    // With mains power required, the battery box becomes available and shows the stored true that
    // Setup had kept back. The user has not touched the box itself.
    f.D.cbPowerOnly.UserClick();
    EXPECT_TRUE(f.D.cbStopBattery.Enabled());
    EXPECT_TRUE(f.D.cbStopBattery.Checked());
    f.D.cbRepeat.UserClick();
    EXPECT_TRUE(f.D.reDuration.Enabled());
    const TAdvancedSettings r = f.D.Result();
    EXPECT_DOUBLE_EQ(r.EndDate, EncodeDateTime(2027, 5, 4, 7, 15, 0, 0));
    EXPECT_TRUE(r.PowerOnly);
    EXPECT_TRUE(r.StopBattery);
    EXPECT_TRUE(r.RepeatTask);
    // Switched off again, the battery option is given as false although its box was ticked a
    // moment ago.
    f.D.cbPowerOnly.UserClick();
    EXPECT_FALSE(f.D.Result().StopBattery);
}

TEST(AdvancedScheduleDialogTest, WakeNeedsAnAgentThatCanWake)
{
    for (const bool can : {false, true}) {
        SCOPED_TRACE(can);
        TAdvancedSettings s;
        s.WakeUp = true;
        TAdvFixture f(s, can);
        EXPECT_EQ(f.D.cbWakeUp.Enabled(), can);
        EXPECT_EQ(f.D.cbWakeUp.Hint().isEmpty(), can);
        EXPECT_EQ(f.D.cbWakeUp.UserClick(), can);
        // If the agent can wake, the click is accepted and clears the stored true. If not, the box
        // is disabled and the click refused, so the stored wish is kept. The value is therefore
        // the opposite of the ability in both cases.
        EXPECT_EQ(f.D.Result().WakeUp, !can);
    }
}

// The run state records whether the agent can wake the computer; no record
// counts as cannot.
TEST(AdvancedScheduleDialogTest, WakeAbilityComesFromTheRunState)
{
    const QString dir = MakeTempDir(QStringLiteral("wake"));
    // Moves the run state into an empty folder. Without it the test would read and overwrite the
    // state of the user's own agent, and the check below for a missing record would depend on the
    // machine.
    TScopedEnv env({{"XDG_STATE_HOME", dir}});
    EXPECT_FALSE(AgentCanWake());
    for (const bool can : {true, false}) {
        TSchedulerState state;
        state.CanWake = can;
        ASSERT_EQ(WriteSchedulerState(state), 0u);
        EXPECT_EQ(AgentCanWake(), can);
        // Opened without the fixture, because here the dialog has to find out about waking by
        // itself, from the state just written.
        TAdvancedScheduleDialog d;
        d.Setup(TAdvancedSettings{});
        EXPECT_EQ(d.cbWakeUp.Enabled(), can);
    }
}

// ---- "Subsequent action" ----------------------------------------------------

TEST(ErrorActionDialogTest, MaskBitsAndBoxes)
{
    TErrorActionDialog d;
    const struct {
        int Bit;
        TCheckBoxState *Box;
    } boxes[] = {{kErrActTaskNotFound, &d.cbTaskNotFound}, {kErrActDestination, &d.cbDestination},
                 {kErrActSource, &d.cbSource}, {kErrActInvalidTask, &d.cbInvalidTask},
                 {kErrActOtherErrors, &d.cbOtherErrors}};
    for (const auto &b : boxes) {
        // The dialog is set up again for each bit without being rebuilt, so the checks also prove
        // that Setup clears the boxes of the round before. The 32 belongs to none of the boxes and
        // has to be missing from Mask.
        d.Setup(QPoint(10, 20), QStringLiteral("shutdown"), b.Bit | 32);
        for (const auto &other : boxes)
            EXPECT_EQ(other.Box->Checked(), other.Bit == b.Bit) << b.Bit << " " << other.Bit;
        EXPECT_EQ(d.Mask(), b.Bit);
    }
    EXPECT_EQ(d.gbErrors.Caption(), u"No shutdown on these errors");
    EXPECT_EQ(d.Position, QPoint(10, 20));
    d.cbSource.UserClick();
    // The last round left only the box for other errors ticked, so the click on the source box
    // gives exactly these two bits.
    EXPECT_EQ(d.Mask(), kErrActOtherErrors | kErrActSource);
}

TEST(ErrorActionDialogTest, OkRebuildsTheMaskCancelLeavesIt)
{
    for (const TModalResult result : {mrOk, mrCancel}) {
        SCOPED_TRACE(result);
        SetErrorActionDialogView([result](TErrorActionDialog &d) {
            (result == mrOk ? d.OKBtn : d.CancelBtn).UserClick();
        });
        // OK builds the mask from the boxes alone, which turns 33 into 1, as no box stands for 32.
        // Cancel leaves the 33, including that bit.
        int mask = 32 + 1;
        EXPECT_EQ(EditErrorActions(QPoint(), QStringLiteral("standby"), mask), result == mrOk);
        EXPECT_EQ(mask, result == mrOk ? 1 : 33);
    }
    SetErrorActionDialogView(nullptr);
}

// ---- Task list order ------------------------------------------------------------

TEST(TaskListTest, ComparisonAndSortOrder)
{
    EXPECT_LT(CompareTaskListTexts(QStringLiteral("alpha"), QStringLiteral("Beta"), false), 0);
    EXPECT_EQ(CompareTaskListTexts(QStringLiteral("READY"), QStringLiteral("ready"), false), 0);
    EXPECT_LT(CompareTaskListTexts(QStringLiteral("2024-01-05 10:00"), QStringLiteral("2024-01-06 09:00"), true), 0);
    // The last argument asks for the order of times. As plain text the letter would sort after the
    // digits; in a time column a task that has not run counts as earlier than a date.
    EXPECT_LT(CompareTaskListTexts(QStringLiteral("Not yet run"), QStringLiteral("2024-01-06 09:00"), true), 0);

    TSchedTaskListState list;
    auto row = [](const char *Name, const char *Status, const char *Last, int Index) {
        TSchedTaskRow r;
        r.Name = QString::fromUtf8(Name);
        r.Status = QString::fromUtf8(Status);
        r.LastRun = QString::fromUtf8(Last);
        r.TaskIndex = Index;
        return r;
    };
    // The last number is the task's own index and stays with the row when the list is sorted. It
    // tells below which task is selected, whatever its position.
    list.SetRows({row("b", "Running", "2024-01-05 10:00", 0), row("C", "disabled", "2024-03-01 10:00", 1),
                  row("a", "Ready", "Not yet run", 2)});
    list.SetItemIndex(1);
    auto order = [&list] {
        QString names;
        for (const TSchedTaskRow &r : list.Rows())
            names += r.Name;
        return names;
    };
    // The clicks act on one list in turn, so each result depends on the column and direction left
    // by the one before. The status order at the end is Running, Ready, disabled: descending and
    // without regard to case.
    const struct {
        int Column;
        const char *Order;
        bool Ascending;
    } clicks[] = {
        {kColName, "abC", true},      {kColName, "Cba", false}, // again: the other way
        {kColLastRun, "Cba", false},  // a new time column: latest first
        {kColLastRun, "abC", true},   {kColStatus, "bac", false},
    };
    for (const auto &c : clicks) {
        list.ColumnClick(c.Column);
        // The table may write the third name in either case; the expected text is brought to the
        // capital C that the row has.
        EXPECT_EQ(order(), QString::fromUtf8(c.Order).replace(u'c', u'C')) << c.Column;
        EXPECT_EQ(list.Ascending(), c.Ascending);
        EXPECT_EQ(list.SortColumn(), c.Column);
        // The selection moves with its row.
        EXPECT_EQ(list.Rows()[size_t(list.ItemIndex())].TaskIndex, 1);
    }
}

// The balloon hint over a row's result image: nothing after success, the
// error's text in lines of at most 50 characters.
TEST(TaskListTest, ResultHints)
{
    TWinTaskScheduler scheduler;
    // The rows are put in by hand and Setup is not called, so the hints can be tested without a
    // store or an agent.
    TSelectSchedTaskDialog d(scheduler, QStringLiteral("Velkor"));
    std::vector<TSchedTaskRow> rows(3);
    rows[0].LastResult = 0;
    rows[1].LastResult = kTaskHasNotRun;
    // The code is above the range of a signed int, so the row holds it as a negative number. The
    // hint still has to find the text of the unsigned code.
    rows[2].LastResult = int(0x80070005);
    d.lvTasks.SetRows(rows);
    EXPECT_TRUE(d.ResultHint(0).isEmpty());
    EXPECT_EQ(d.ResultHint(1), u"The task has not yet run.");
    const QString hint = d.ResultHint(2);
    // With the line breaks turned back into spaces the text has to equal the original, so the
    // wrapping may break only between words and may not lose or add anything.
    EXPECT_EQ(QString(hint).replace(QStringLiteral("\r\n"), QStringLiteral(" ")),
              SystemErrorText(0x80070005).simplified());
    for (const QString &line : hint.split(QStringLiteral("\r\n")))
        EXPECT_LE(line.size(), 50) << line.toStdString();
    // There are three rows, so index 3 is just past the end and has to give an empty hint.
    EXPECT_TRUE(d.ResultHint(3).isEmpty());
}

// ---- "Select Scheduled Task" --------------------------------------------------

namespace {

// A store with a running agent; tasks start the marker script (the
// program the dialog lists) unless told otherwise.
class SelectTaskTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on a live
    // agent. Filter becomes the bare file name of the script, which is how the dialog tells the
    // program's tasks from others.
    void SetUp() override
    {
        ASSERT_TRUE(H.StartBus());
        ASSERT_TRUE(H.StartAgent());
        Filter = QFileInfo(H.Script()).fileName();
    }
    // Runs also when an assertion ends a test early, so a callback that refers to the variables of
    // that test cannot remain installed.
    void TearDown() override { SetSelectSchedTaskDialogView(nullptr); }

    // Writes a task straight into the store and returns its path, the key under which the harness
    // reports its runs and state. An empty Command leaves the marker script as the program;
    // another command makes a task that the filter passes over.
    QString Put(const QString &Name, const QStringList &Args = {}, const QString &Command = QString(),
                int Triggers = 1)
    {
        TTestTask task;
        for (int i = 0; i < Triggers; ++i)
            task.Triggers += QStringLiteral("<LogonTrigger><Enabled>true</Enabled></LogonTrigger>");
        task.Arguments = Args;
        task.Command = Command;
        return H.WriteTask(QString(), Name, task);
    }
    // Uses EXPECT because an ASSERT cannot be used in a function that returns a value. After a
    // failure the result may therefore be null. Each call opens the store anew, so a second object
    // shows what was really stored.
    std::unique_ptr<TWinTaskScheduler> Open()
    {
        std::unique_ptr<TWinTaskScheduler> scheduler;
        EXPECT_EQ(OpenTaskScheduler(scheduler), 0u);
        return scheduler;
    }
    QStringList Names(const TSelectSchedTaskDialog &D)
    {
        QStringList names;
        for (const TSchedTaskRow &r : D.lvTasks.Rows())
            names << r.Name;
        return names;
    }

    TAgentHarness H;
    QString Filter;
    TMessageRecorder Messages;
};

} // namespace

TEST_F(SelectTaskTest, NoTaskOfTheProgramShowsNothing)
{
    Put(QStringLiteral("Other"), {}, QStringLiteral("/bin/true"));
    auto scheduler = Open();
    ASSERT_NE(scheduler, nullptr);
    bool shown = false;
    SetSelectSchedTaskDialogView([&shown](TSelectSchedTaskDialog &) { shown = true; });
    // Values that the call would not give by chance: the 5 has to turn into -1 to show that no
    // task was chosen.
    int task = 5, trigger = 7;
    // With nothing to list the answer is mrNo, and the callback does not run because the dialog is
    // not opened.
    EXPECT_EQ(SelectScheduledTask(QStringLiteral("Backup"), *scheduler, Filter, task, trigger), mrNo);
    EXPECT_FALSE(shown);
    EXPECT_EQ(task, -1);
}

TEST_F(SelectTaskTest, ListsTheProgramsTasksWithDetails)
{
    Put(QStringLiteral("Other"), {}, QStringLiteral("/bin/true"));
    Put(QStringLiteral("Nightly"), {QStringLiteral("/force")});
    Put(QStringLiteral("Weekly"));
    auto scheduler = Open();
    TSelectSchedTaskDialog d(*scheduler, Filter);
    // Set before Setup, which already fills the details of the first row. It is large enough that
    // the script's path is compared in full.
    d.DetailChars = 1000;
    ASSERT_TRUE(d.Setup(QStringLiteral("Velkor")));
    EXPECT_EQ(d.Form.Caption(), u"Select Scheduled Task (Velkor)");
    EXPECT_EQ(Names(d), QStringList({QStringLiteral("Nightly"), QStringLiteral("Weekly")}));
    for (const TSchedTaskRow &r : d.lvTasks.Rows()) {
        EXPECT_EQ(r.Status, u"Ready");
        EXPECT_EQ(r.LastRun, u"Not yet run");
        EXPECT_EQ(r.NextRun, u"on logon");
        // TaskIndex counts in the store's folder, where the task of the other program is present
        // too, so it need not equal the row number. Going back through the folder proves that the
        // row points to the right task.
        EXPECT_EQ(scheduler->TaskFolder()->GetTask(r.TaskIndex)->TaskName(), r.Name);
    }
    EXPECT_EQ(d.lvTasks.ItemIndex(), 0);
    EXPECT_EQ(d.gbDetails.Caption(), u"Properties of task: Nightly");
    EXPECT_EQ(d.edApplication.Text(), H.Script());
    EXPECT_TRUE(d.edParameters.Text().endsWith(QStringLiteral("/force")));
    EXPECT_EQ(d.lbTriggers.Items().size(), 1);
    EXPECT_TRUE(d.lbTriggers.Items().value(0).startsWith(QStringLiteral("1: ")));
    EXPECT_TRUE(d.swEnabled.Checked());
    EXPECT_TRUE(d.btRun.Enabled());
    EXPECT_EQ(d.btRun.Hint(), u"Run task");
    // A long value is shortened, the whole of it in the hint.
    d.DetailChars = 12;
    // The new length applies only when the details are filled again, so this has to be called
    // after the field is changed.
    d.ShowDetails();
    EXPECT_LE(d.edApplication.Text().size(), 12);
    EXPECT_EQ(d.edApplication.Hint(), H.Script());
    // Another row shows its own details.
    ASSERT_TRUE(d.lvTasks.UserSelect(1));
    EXPECT_EQ(d.gbDetails.Caption(), u"Properties of task: Weekly");
    EXPECT_EQ(d.SelectedTaskIndex(), scheduler->TaskFolder()->IndexOfTask(QStringLiteral("Weekly")));
}

TEST_F(SelectTaskTest, DisableAndEnableAreStored)
{
    const QString path = Put(QStringLiteral("Nightly"));
    auto scheduler = Open();
    TSelectSchedTaskDialog d(*scheduler, Filter);
    ASSERT_TRUE(d.Setup(QStringLiteral("Velkor")));
    // The task starts enabled and each pass clicks the switch once, so the order has to be off and
    // then on.
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        ASSERT_TRUE(d.swEnabled.UserClick());
        EXPECT_EQ(d.swEnabled.Checked(), enabled);
        EXPECT_EQ(d.swEnabled.Caption(), enabled ? u"Yes" : u"No");
        EXPECT_EQ(d.lvTasks.Rows()[0].Status, enabled ? u"Ready" : u"Disabled");
        EXPECT_EQ(d.btRun.Enabled(), enabled);
        // What a fresh look at the store sees.
        auto fresh = Open();
        // Read through a second scheduler object, because the dialog's own one could show the
        // change without its having been stored.
        EXPECT_EQ(fresh->TaskFolder()->GetTask(0)->Enabled(), enabled);
    }
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    (void)path;
}

TEST_F(SelectTaskTest, RunAndStopAfterAsking)
{
    // Half a minute is long enough for the test to see the task running and to stop it before it
    // ends by itself.
    const QString path = Put(QStringLiteral("Long"), {QStringLiteral("sleep=30")});
    auto scheduler = Open();
    TSelectSchedTaskDialog d(*scheduler, Filter);
    ASSERT_TRUE(d.Setup(QStringLiteral("Velkor")));
    // Refused: nothing runs.
    Messages.Answer = mrNo;
    ASSERT_TRUE(d.btRun.UserClick());
    EXPECT_EQ(Messages.Texts.value(0), u"Run selected task?");
    EXPECT_TRUE(H.Runs(path).isEmpty());
    EXPECT_EQ(H.State(path).State, TTaskRunState::rsReady);
    // The tag tells what the button does: 0 starts the task, 1 stops it. After a refused question
    // it has to be 0 still.
    EXPECT_EQ(d.btRun.Tag(), 0);
    Messages.Answer = mrYes;
    ASSERT_TRUE(d.btRun.UserClick());
    ASSERT_TRUE(H.WaitRuns(path, 1));
    EXPECT_EQ(H.Runs(path).size(), 1);
    // The timer notices the new state and the button turns into a stop.
    ASSERT_TRUE(test::PollFor([&] {
        // The test calls the timer's method itself. It has to do so repeatedly, because the agent
        // changes the state in its own time.
        d.UpdateTimer();
        return d.btRun.Tag() == 1;
    }));
    EXPECT_EQ(d.lvTasks.Rows()[0].Status, u"Running");
    EXPECT_EQ(d.btRun.Hint(), u"Stop task");
    // The task cannot be enabled or disabled while it runs.
    EXPECT_FALSE(d.swEnabled.Enabled());
    ASSERT_TRUE(d.btRun.UserClick());
    EXPECT_EQ(Messages.Texts.last(), u"Stop selected task?");
    ASSERT_TRUE(test::PollFor([&] {
        d.UpdateTimer();
        return d.btRun.Tag() == 0;
    }));
    EXPECT_EQ(d.lvTasks.Rows()[0].Status, u"Ready");
    // The run has to be recorded as not done: it shows that the script was cut off and did not
    // simply finish.
    EXPECT_FALSE(H.Runs(path)[0].Done);
}

// A name with '&' shows in the details' caption as written: it marks no
// access key and does not vanish.
TEST_F(SelectTaskTest, AnAmpersandInATaskNameShowsAsWritten)
{
    Put(QStringLiteral("Fotos & Videos"));
    auto scheduler = Open();
    TSelectSchedTaskDialog d(*scheduler, Filter);
    ASSERT_TRUE(d.Setup(QStringLiteral("Velkor")));
    // The caption is compared after the access key markup has been taken out, since an '&' in a
    // caption can be markup and the raw text need not equal the name.
    EXPECT_EQ(WithoutAccessKey(d.gbDetails.Caption()), u"Properties of task: Fotos & Videos");
    EXPECT_TRUE(AccessKeyOf(d.gbDetails.Caption()).isNull()) << qPrintable(d.gbDetails.Caption());
}

TEST_F(SelectTaskTest, DeletingTheLastTaskClosesWithYes)
{
    Put(QStringLiteral("First"));
    Put(QStringLiteral("Second"));
    auto scheduler = Open();
    Messages.Answer = mrYes;
    QStringList seen;
    SetSelectSchedTaskDialogView([&](TSelectSchedTaskDialog &d) {
        // Each deletion has to select the next task by itself, as the loop only clicks the button.
        // It ends when the dialog has set its result or no row is left.
        while (d.ModalResult() == mrNone && d.lvTasks.Count() > 0) {
            seen << d.gbDetails.Caption();
            d.btDelete.UserClick();
        }
    });
    int task = 0, trigger = 3;
    EXPECT_EQ(SelectScheduledTask(QStringLiteral("Velkor"), *scheduler, Filter, task, trigger), mrYes);
    // The chosen task no longer exists, so the index has to become -1. The trigger keeps the value
    // it was called with.
    EXPECT_EQ(task, -1);
    EXPECT_EQ(trigger, 3);
    EXPECT_EQ(seen, QStringList({QStringLiteral("Properties of task: First"),
                                 QStringLiteral("Properties of task: Second")}));
    EXPECT_EQ(scheduler->TaskFolder()->TaskCount(), 0);
}

TEST_F(SelectTaskTest, EditTaskGivesTheTaskAndTrigger)
{
    Put(QStringLiteral("First"));
    // Two triggers, so that there is a second line to choose in the trigger list below.
    Put(QStringLiteral("Second"), {}, QString(), 2);
    auto scheduler = Open();
    const struct {
        const char *Name;
        std::function<void(TSelectSchedTaskDialog &)> Act;
        TModalResult Result;
        const char *Task;
        int Trigger;
    } cases[] = {
        {"double click", [](TSelectSchedTaskDialog &d) { d.lvTasks.UserDoubleClick(1); }, mrOk, "Second", 0},
        {"edit with a trigger line",
         [](TSelectSchedTaskDialog &d) {
             // The row comes before the trigger line, because the list of triggers belongs to the
             // selected task and selecting a row fills it anew.
             d.lvTasks.UserSelect(1);
             d.lbTriggers.UserSelect(1);
             d.OKBtn.UserClick();
         },
         mrOk, "Second", 1},
        {"close", [](TSelectSchedTaskDialog &d) { d.CancelBtn.UserClick(); }, mrCancel, "First", 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        SetSelectSchedTaskDialogView(c.Act);
        // Start values that show what is written. Close still gives the index of the selected
        // first task but leaves the trigger at 9, while a double click gives trigger 0.
        int task = -1, trigger = 9;
        EXPECT_EQ(SelectScheduledTask(QStringLiteral("Velkor"), *scheduler, Filter, task, trigger), c.Result);
        // Looked up by name, so the test does not depend on the order in which the store lists its
        // tasks.
        EXPECT_EQ(task, scheduler->TaskFolder()->IndexOfTask(QString::fromUtf8(c.Task)));
        EXPECT_EQ(trigger, c.Trigger);
    }
}

TEST_F(SelectTaskTest, OkWithoutSelectionAsks)
{
    Put(QStringLiteral("First"));
    auto scheduler = Open();
    TSelectSchedTaskDialog d(*scheduler, Filter);
    ASSERT_TRUE(d.Setup(QStringLiteral("Velkor")));
    d.lvTasks.SetItemIndex(-1);
    Messages.Answer = mrYes; // rectify: stays open
    d.OKBtn.UserClick();
    EXPECT_EQ(Messages.Texts.value(0), u"No task selected - rectify?");
    EXPECT_EQ(d.ModalResult(), mrNone);
    Messages.Answer = mrNo;
    // Answering no accepts that nothing is selected: the dialog closes with mrOk, so this result
    // alone does not mean that a task was chosen.
    d.OKBtn.UserClick();
    EXPECT_EQ(d.ModalResult(), mrOk);
}

// The agent records at its start whether it can set wake-up alarms; the
// clients read that record.
TEST_F(SelectTaskTest, TheAgentRecordsWhetherItCanWake)
{
    // The log line shows that the agent has finished starting; reading its state before that could
    // miss the record.
    ASSERT_TRUE(H.WaitLog(QStringLiteral(" started (CanWake ")));
    const bool logged = H.Log().contains(QStringLiteral("(CanWake true)"));
    const QString state = QString::fromUtf8(ReadBytes(SchedulerStateFolder() + QStringLiteral("/state.ini")));
    EXPECT_TRUE(state.contains(QStringLiteral("CanWake="))) << state.toStdString();
    // Whether waking is possible depends on the machine, so the test expects no fixed value, only
    // that the log and the record agree.
    EXPECT_EQ(AgentCanWake(), logged);
}

// Without an agent every write fails: each failure is an error box with
// the store's message, and the dialog stays open on what is stored.
TEST(SelectTaskFailureTest, FailuresShowTheirMessageAndChangeNothing)
{
    const QString dir = MakeTempDir(QStringLiteral("select"));
    // The first two entries keep the test out of the user's own configuration and state. The third
    // lets the task below be registered although no agent is running.
    TScopedEnv env({{"XDG_CONFIG_HOME", dir + QStringLiteral("/config")},
                    {"XDG_STATE_HOME", dir + QStringLiteral("/state")},
                    {"VELKOR_SCHEDULER_NO_AGENT", "1"}});
    std::unique_ptr<TWinTaskScheduler> scheduler;
    ASSERT_EQ(OpenTaskScheduler(scheduler), 0u);
    auto definition = scheduler->NewTask();
    definition->NewTrigger(TWinTaskTriggerType::ttLogon);
    // The file name has to match the filter given to the dialog below, or Setup would find no task
    // to list.
    definition->NewAction(TWinTaskActionType::taExec)->SetProgramPath(QStringLiteral("/opt/velkor/Velkor"));
    ASSERT_GE(scheduler->TaskFolder()->RegisterTask(QStringLiteral("Kept"), *definition, QString(), QString()), 0);
    // Must come after the registration. From here on a write needs an agent again, and the path
    // set next leads to no program, so starting one fails.
    env.Set("VELKOR_SCHEDULER_NO_AGENT", nullptr);
    env.Set("VELKOR_SCHEDULER_AGENT", "/nonexistent/VlScheduler");

    TMessageRecorder messages;
    // The questions are answered with yes, so that the actions get as far as the write that is to
    // fail.
    messages.Answer = mrYes;
    TSelectSchedTaskDialog d(*scheduler, QStringLiteral("Velkor"));
    ASSERT_TRUE(d.Setup(QStringLiteral("Velkor")));
    const struct {
        const char *Name;
        std::function<void()> Act;
        const char *Question; // asked before the write, else nullptr
    } actions[] = {
        {"disable", [&] { d.swEnabled.UserClick(); }, nullptr},
        {"run", [&] { d.btRun.UserClick(); }, "Run selected task?"},
        {"delete", [&] { d.btDelete.UserClick(); }, "Delete selected task?"},
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.Name);
        messages.Texts.clear();
        a.Act();
        const QStringList expected = a.Question ? QStringList{QString::fromUtf8(a.Question)} : QStringList();
        // Exactly one message beyond the question. This has to be an ASSERT, as the checks below
        // read the last text.
        ASSERT_EQ(messages.Texts.size(), expected.size() + 1) << messages.Texts.join(u'|').toStdString();
        EXPECT_EQ(messages.Texts.mid(0, expected.size()), expected);
        EXPECT_TRUE(messages.Texts.last().startsWith(QStringLiteral("The scheduling agent could not be started")))
            << messages.Texts.last().toStdString();
        EXPECT_EQ(d.ModalResult(), mrNone);
        ASSERT_EQ(d.lvTasks.Count(), 1);
        // The click on the switch has to be taken back after the failure, so that the dialog shows
        // what is stored and the next action starts from an enabled task.
        EXPECT_TRUE(d.swEnabled.Checked());
        EXPECT_EQ(d.lvTasks.Rows()[0].Status, u"Ready");
    }
    // None of the three writes succeeded, so the dialog must not report a change to its caller.
    EXPECT_FALSE(d.Changed());
}
