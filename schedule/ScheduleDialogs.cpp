/*
 * Holds the logic of four modal dialogs as state objects that do not draw themselves; a view
 * installed beforehand shows them and leaves a modal result. Setup copies the caller's data into
 * the controls, the view runs, and on mrOk the three editing dialogs write their result back,
 * while the task list returns a task and a trigger index. The two schedule dialogs keep a stored
 * number that their edits cannot show beside the edit, so that pressing OK without touching it
 * returns the same number. FUpdating is raised while code fills controls, so that the handlers
 * testing it do not take this for the user's input.
 */
#include "schedule/ScheduleDialogs.h"

#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "schedule/SchedulerAgent.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskTexts.h"
#include "ui/LiteralCaption.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vl {

namespace {

// One static slot for each type V, empty until a setter fills it. The type itself is the key, so
// two dialogs whose view types were the same type would share one view.
template <typename V>
V &Installed()
{
    static V view;
    return view;
}

// The number an edit stands for: what was typed, held in the edit's range
// (equal bounds leave only that one number).
int EditNumber(const TRangeEdit &AEdit)
{
    // std::clamp needs a minimum that is not above the maximum; the callers keep to that by
    // holding the cycle length at 1 or more.
    return int(std::clamp(AEdit.StoredValue(), AEdit.MinValue(), AEdit.MaxValue()));
}

// What leaving an edit does, for OK: a number outside the range of an
// edit the user can reach is refused with an error box, and the edit gets
// the focus. Edits out of reach are held in range by EditNumber.
bool NumbersInRange(std::initializer_list<TRangeEdit *> AEdits,
                    const std::function<void(TControlState &)> &AFocusControl)
{
    // Leaving an edit found a bad entry already: its box is coming.
    for (TRangeEdit *edit : AEdits)
        if (edit->ErrorPending())
            return false;
    // The first offender in list order gets the box and the focus, and the edits after it are not
    // looked at until OK is pressed again. Disabled and hidden edits are passed over because the
    // user could not correct them.
    for (TRangeEdit *edit : AEdits) {
        if (!edit->Enabled() || !edit->Visible() || edit->InRange(edit->Value()))
            continue;
        ShowErrorBox(EUserRangeError(edit->MinValue(), edit->MaxValue(), edit->NumMode()).Message(), 0);
        // The focus function is optional; without it the refusal still stands and just the box is
        // shown.
        if (AFocusControl)
            AFocusControl(*edit);
        return false;
    }
    return true;
}

} // namespace

// Replaces the view installed before. With an empty function Execute returns false and leaves the
// caller's data as it was; the setters below work the same way.
void SetScheduleDialogView(TRunScheduleDialog AView)
{
    Installed<TRunScheduleDialog>() = std::move(AView);
}

void SetAdvancedScheduleDialogView(TRunAdvancedScheduleDialog AView)
{
    Installed<TRunAdvancedScheduleDialog>() = std::move(AView);
}

void SetErrorActionDialogView(TRunErrorActionDialog AView)
{
    Installed<TRunErrorActionDialog>() = std::move(AView);
}

void SetSelectSchedTaskDialogView(TRunSelectSchedTaskDialog AView)
{
    Installed<TRunSelectSchedTaskDialog>() = std::move(AView);
}

// ---- "Alternating schedule" -------------------------------------------------

TScheduleDialog::TScheduleDialog()
{
    Form.SetCaption(Tr("Alternating schedule"));
    rgRecurrence.SetCaption(Tr("Recurrence"));
    rgRecurrence.SetItems({Tr("None"), Tr("Daily"), Tr("Weekly"), Tr("1 per week")});
    laMode.SetCaption(Tr("Backup mode"));
    cbMode.SetItems({Tr("As defined in task"), Tr("1x As defined in task + Differential"),
                     Tr("1x As defined in task + Incremental"), Tr("2x As defined in task + Differential"),
                     Tr("2x As defined in task + Incremental")});
    gbSteps.SetCaption(Tr("Steps"));
    laCurrentStep.SetCaption(Tr("Current step:"));
    laStepsPerCycle.SetCaption(Tr("Steps per cycle:"));
    // A starting range only: SetSteps sets the upper bound by recurrence, and UpdateCurrentStep
    // sets that of the current step by the length of the cycle.
    for (TRangeEdit *edit : {&reCurrentStep, &reStepsPerCycle}) {
        edit->SetMinValue(1);
        edit->SetMaxValue(366);
        edit->SetValue(1);
    }
    reCurrentStep.Name = QStringLiteral("reCurrentStep");
    reStepsPerCycle.Name = QStringLiteral("reStepsPerCycle");
    udCurrentStep.Name = QStringLiteral("udCurrentStep");
    udStepsPerCycle.Name = QStringLiteral("udStepsPerCycle");
    udCurrentStep.SetAssociate(&reCurrentStep);
    udStepsPerCycle.SetAssociate(&reStepsPerCycle);
    laFullDay.SetCaption(Tr("Full backup on"));
    QStringList days;
    for (int day = 1; day <= 7; ++day)
        days << LongWeekDayName(day);
    // Item 0 is weekday 1, so FullZyk runs from 0 to 6 while LongWeekDayName takes 1 to 7.
    cbFullDay.SetItems(days);
    cbFullDay.SetItemIndex(0);
    rgStartCycle.SetCaption(Tr("Start backup cycle"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));

    rgRecurrence.OnClick = [this](TControlState &) { RecurrenceClick(); };
    cbMode.OnChange = [this](TControlState &) { ModeChange(); };
    // A typed text counts at once (the value follows the text).
    reStepsPerCycle.OnChange = [this](TControlState &) {
        reStepsPerCycle.KeyUp();
        StepsChange();
    };
    // A step typed by the user replaces the kept one. Changes made by Setup and the other handlers
    // run under FUpdating and must not drop it here, since they decide about FKeepStep themselves.
    reCurrentStep.OnChange = [this](TControlState &) {
        reCurrentStep.KeyUp();
        if (!FUpdating)
            FKeepStep = false;
    };
    cbFullDay.OnChange = [this](TControlState &) { FullDayChange(); };
    // A refused number leaves the dialog open with its modal result unset.
    OKBtn.OnClick = [this](TControlState &) {
        if (Accept())
            CloseModal(mrOk);
    };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

// Compares item numbers with enum values, so the order of the items in cbMode has to stay that of
// TSchedMode.
bool TScheduleDialog::TwiceMode() const
{
    return cbMode.ItemIndex() == int(TSchedMode::smDiff2) || cbMode.ItemIndex() == int(TSchedMode::smIncr2);
}

// Length of the whole cycle in steps. A "2x" mode shows half of it: 7 in the edit stands for 14.
// While FKeepSteps is set the stored count is returned and the edit is ignored, so whoever needs
// the edit's own number must clear the flag first.
int TScheduleDialog::NumZykValue() const
{
    if (FKeepSteps)
        return FKeptSteps;
    return EditNumber(reStepsPerCycle) * (TwiceMode() ? 2 : 1);
}

// The order of the tests matters: in a cycle of whole weeks the step is today's weekday, whatever
// was stored or typed; after that a kept step goes before the edit.
int TScheduleDialog::AktZykValue() const
{
    if (WholeWeeks())
        return TodayWeekday();
    if (FKeepStep)
        return FKeptStep;
    return EditNumber(reCurrentStep);
}

// Steps are days in the daily recurrence alone, so 7 weekly steps are no whole week. The test
// takes the full cycle: 7 shown in a "2x" mode is 14 and still counts as whole weeks.
bool TScheduleDialog::WholeWeeks() const
{
    // A count below one is a single step, no week.
    return rgRecurrence.ItemIndex() == kRecurDaily && std::max(1, NumZykValue()) % 7 == 0;
}

void TScheduleDialog::SetSteps(int AValue, int AMaximum)
{
    // The maximum goes first so that the new value meets the range it belongs to, for example when
    // the recurrence goes from weekly (52) to daily (366).
    reStepsPerCycle.SetMaxValue(AMaximum);
    reStepsPerCycle.SetValue(AValue);
}

// AValue counts only where there is a choice: a cycle of whole weeks shows today's weekday
// instead, a single step shows 1. Recurrence, mode, step count and FKeepSteps must be settled
// before the call, because the range and both special cases come from NumZykValue.
void TScheduleDialog::UpdateCurrentStep(int AValue)
{
    const bool active = rgRecurrence.ItemIndex() > kRecurNone;
    // The range covers the whole cycle, also the second half of a "2x" one.
    const int steps = std::max(1, NumZykValue());
    // With 7 steps shown in a "2x" mode the maximum becomes 14; the range is set before the value
    // for the same reason as in SetSteps.
    reCurrentStep.SetMaxValue(steps);
    const bool whole = WholeWeeks();
    // A single step leaves nothing to choose; the edit could not hold it
    // either, equal bounds switch its range off.
    const bool fixed = whole || steps == 1;
    reCurrentStep.SetValue(whole ? TodayWeekday() : steps == 1 ? 1 : AValue);
    reCurrentStep.SetEnabled(active && !fixed);
    laCurrentStep.SetEnabled(active && !fixed);
    udCurrentStep.SetEnabled(active && !fixed);
}

// The weekday of the full backup has a meaning only when the mode mixes backup kinds and the cycle
// falls on fixed weekdays. Result reads this visibility to decide whether the start choice counts,
// so it must be up to date before OK.
void TScheduleDialog::UpdateFullDay()
{
    const bool visible = cbMode.ItemIndex() > int(TSchedMode::smNormal) && WholeWeeks();
    laFullDay.SetVisible(visible);
    cbFullDay.SetVisible(visible);
    rgStartCycle.SetVisible(visible);
}

// Leaves out the controls of the current step: UpdateCurrentStep switches those, as they depend on
// the length of the cycle too.
void TScheduleDialog::UpdateEnabled()
{
    const bool active = rgRecurrence.ItemIndex() > kRecurNone;
    for (TControlState *control :
         std::initializer_list<TControlState *>{&laMode, &cbMode, &laStepsPerCycle, &reStepsPerCycle, &udStepsPerCycle})
        control->SetEnabled(active);
}

// The order is fixed by what the helpers read: mode and recurrence first, then the step count,
// then the current step, whose range depends on the count, and last the visibility of the weekday
// controls.
void TScheduleDialog::Setup(const TSchedule &ASched)
{
    FUpdating = true;
    FSched = ASched;
    cbMode.SetItemIndex(std::clamp(int(ASched.SchedMode), 0, 4));
    FRecurrence = std::clamp(ASched.StepMode, 0, 3);
    rgRecurrence.SetItemIndex(FRecurrence);
    // Halving loses an odd count: 15 in a "2x" mode is shown as 7, which stands for 14. The
    // comparison below finds the difference and keeps the 15 for Result.
    const int shown = TwiceMode() ? ASched.NumZyk / 2 : ASched.NumZyk;
    // Cleared before the comparison; with the flag set NumZykValue would return the kept count,
    // and the edit would seem to match whatever it shows.
    FKeepSteps = false;
    SetSteps(shown, FRecurrence == kRecurDaily ? 366 : 52);
    FKeptSteps = ASched.NumZyk;
    FKeepSteps = NumZykValue() != ASched.NumZyk;
    UpdateCurrentStep(ASched.AktZyk);
    FKeptStep = ASched.AktZyk;
    // Keeps a step the edit does not show: with a single step and a stored 0 the edit is set to 1,
    // and the 0 is what Result returns. In whole weeks the weekday takes its place, so there is
    // nothing to keep.
    FKeepStep = !WholeWeeks() && reCurrentStep.StoredValue() != ASched.AktZyk;
    UpdateEnabled();
    cbFullDay.SetItemIndex(std::clamp(ASched.FullZyk, 0, 6));
    // Called by hand because the "On next" text has to name the weekday just set. It also rebuilds
    // the items, so the default choice can be set only after it.
    FullDayChange();
    // Keeping the running cycle is what OK does unless the user asks for a
    // new one.
    rgStartCycle.SetItemIndex(1);
    UpdateFullDay();
    // Goes back to the caller unchanged unless the recurrence is changed or a new cycle is to
    // start immediately.
    FLastStep = ASched.LastZyk;
    FUpdating = false;
}

void TScheduleDialog::RecurrenceClick()
{
    // A click on the recurrence already chosen must not reset the steps, so the last one handled
    // is remembered in FRecurrence.
    if (FUpdating || rgRecurrence.ItemIndex() == FRecurrence)
        return;
    FUpdating = true;
    FRecurrence = rgRecurrence.ItemIndex();
    // From here on the stored LastZyk is given up, even if the user returns to the first
    // recurrence; Result hands out this number unless an immediate start sets 0.
    FLastStep = 1000;
    switch (FRecurrence) {
    case kRecurNone: {
        // The steps stay as they are, also those the edits show clipped
        // or halved for a "2x" mode the mode change ends.
        const int steps = NumZykValue();
        // Both numbers are read before the mode goes back to normal. Afterwards a 7 that stood for
        // 14 in a "2x" mode would be read as 7.
        const int step = AktZykValue();
        cbMode.SetItemIndex(int(TSchedMode::smNormal));
        // The edit now has to hold the full count, but its maximum stays as it was. A weekly "2x"
        // cycle of 104 was shown as 52; the edit cannot stand for 104, so the count is kept beside
        // it.
        FKeepSteps = false;
        reStepsPerCycle.SetValue(steps);
        FKeptSteps = steps;
        FKeepSteps = NumZykValue() != steps;
        // The same pattern as for the count: clear the flag, fill the edit, then compare what the
        // dialog would return with what it should return.
        FKeepStep = false;
        UpdateCurrentStep(step);
        FKeptStep = step;
        FKeepStep = AktZykValue() != step;
        break;
    }
    case kRecurDaily:
        // The flags fall before UpdateCurrentStep; a kept count would otherwise still set the
        // range of the current step.
        FKeepSteps = FKeepStep = false;
        // Seven daily steps in a normal mode are a whole week, so the 1 passed below is not used:
        // the current step shows today's weekday and is locked.
        SetSteps(7, 366);
        UpdateCurrentStep(1);
        break;
    // Both weekly recurrences begin with a cycle of 4 at step 1; 52 is the most the edit takes,
    // and a "2x" mode doubles the number shown.
    default:
        FKeepSteps = FKeepStep = false;
        SetSteps(4, 52);
        UpdateCurrentStep(1);
        break;
    }
    UpdateEnabled();
    UpdateFullDay();
    FUpdating = false;
}

// A new length makes the old position meaningless, so the cycle starts at step 1, or at today's
// weekday if the new length is made of whole weeks. FLastStep stays as it is.
void TScheduleDialog::StepsChange()
{
    if (FUpdating)
        return;
    FUpdating = true;
    FKeepSteps = FKeepStep = false;
    UpdateCurrentStep(1);
    UpdateFullDay();
    FUpdating = false;
}

// Resets the number shown to 7 for each recurrence instead of converting it: daily with a "2x"
// mode then has a cycle of 14, which also brings up the weekday of the full backup.
void TScheduleDialog::ModeChange()
{
    if (FUpdating)
        return;
    FUpdating = true;
    FKeepSteps = FKeepStep = false;
    SetSteps(7, rgRecurrence.ItemIndex() == kRecurDaily ? 366 : 52);
    UpdateCurrentStep(1);
    UpdateFullDay();
    FUpdating = false;
}

void TScheduleDialog::FullDayChange()
{
    // New item texts clear the choice; it stays what it was.
    const int choice = rgStartCycle.ItemIndex();
    rgStartCycle.SetItems({Tr("Immediately"), Tr("On next ") + LongWeekDayName(cbFullDay.ItemIndex() + 1)});
    rgStartCycle.SetItemIndex(choice);
}

// Starts from the schedule given to Setup, so fields without a control here come back unchanged.
TSchedule TScheduleDialog::Result() const
{
    TSchedule r = FSched;
    r.StepMode = rgRecurrence.ItemIndex();
    // No item selected gives -1, which is taken as mode 0.
    r.SchedMode = TSchedMode(std::max(0, cbMode.ItemIndex()));
    r.NumZyk = NumZykValue();
    r.AktZyk = AktZykValue();
    // Outside the daily recurrence the weekday is stored as 0, whatever the hidden list still
    // holds.
    r.FullZyk = r.StepMode == kRecurDaily ? cbFullDay.ItemIndex() : 0;
    // The visibility test is needed because the start choice keeps its value when hidden:
    // "Immediately" picked earlier must not restart a cycle that no longer falls on weekdays. This
    // branch is the one place where WeekZyk changes.
    if (cbFullDay.Visible() && rgStartCycle.ItemIndex() == 0) {
        r.WeekZyk = 0;
        r.LastZyk = 0;
    } else {
        r.LastZyk = FLastStep;
    }
    return r;
}

bool TScheduleDialog::Accept()
{
    // The step count comes first, since the range of the current step follows from it.
    return NumbersInRange({&reStepsPerCycle, &reCurrentStep}, FocusControl);
}

// ASched is written only after mrOk; Cancel, a view that sets no result and a missing view leave
// it untouched.
bool TScheduleDialog::Execute(TSchedule &ASched)
{
    Setup(ASched);
    const auto &view = Installed<TRunScheduleDialog>();
    if (!view)
        return false;
    view(*this);
    if (ModalResult() != mrOk)
        return false;
    ASched = Result();
    return true;
}

bool EditAlternatingSchedule(TSchedule &ASched)
{
    TScheduleDialog dialog;
    return dialog.Execute(ASched);
}

// ---- "Advanced Schedule Options" ----------------------------------------------

TAdvancedScheduleDialog::TAdvancedScheduleDialog()
{
    Form.SetCaption(Tr("Advanced Schedule Options"));
    cbExpire.SetCaption(Tr("Expire:"));
    dpEndDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    dpEndTime.SetKind(TDateTimePickerState::TKind::dtkTime, PickerTimeFormat);
    cbRepeat.SetCaption(Tr("Repeat task:"));
    laEvery.SetCaption(Tr("Every:"));
    laDuration.SetCaption(Tr("for a duration of:"));
    cbStopAtEnd.SetCaption(Tr("Stop all running tasks at end of repetition duration"));
    cbLimit.SetCaption(Tr("Stop task if it runs longer than:"));
    cbReRun.SetCaption(Tr("Run task as soon as possible after a scheduled start is missed"));
    cbPowerOnly.SetCaption(Tr("Start the task only if the computer is on AC power"));
    cbStopBattery.SetCaption(Tr("Stop if the computer switches to battery power"));
    cbWakeUp.SetCaption(Tr("Wake the computer to run this task"));
    cbNetworkOnly.SetCaption(Tr("Start the task only if a network connection is available"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));
    // The item order has to match kRepeatHours and kRepeatMinutes, and that of the limit list its
    // own constants; the same item number means different units in the two lists.
    const QStringList repeatUnits{Tr("hour(s)"), Tr("minute(s)")};
    cbIntervalUnit.SetItems(repeatUnits);
    cbDurationUnit.SetItems(repeatUnits);
    cbLimitUnit.SetItems({Tr("day(s)"), Tr("hour(s)"), Tr("minute(s)")});
    for (auto [edit, name] : {std::pair{&FInterval, "reInterval"}, {&FDuration, "reDuration"}, {&FLimit, "reLimit"}}) {
        edit->Edit->Name = QString::fromLatin1(name);
        // Swaps the first two letters, so "reInterval" gives "udInterval".
        edit->UpDown->Name = QString::fromLatin1(name).replace(0, 2, QStringLiteral("ud"));
        edit->Edit->SetMinValue(0);
        edit->UpDown->SetAssociate(edit->Edit);
        // A plain pointer for the lambda to capture, in place of the structured binding. It points
        // to a member of the dialog, so it stays valid after the loop.
        TUnitEdit *unit = edit;
        // Typing ends the kept minutes; the test of FUpdating spares the value that Setup has just
        // placed.
        edit->Edit->OnChange = [this, unit](TControlState &) {
            unit->Edit->KeyUp();
            if (!FUpdating)
                unit->Keep = false;
        };
    }
    // A new dialog: today, 12:00, hours.
    const TDateTime today = DateOnly(Clock());
    dpEndDate.SetDateTime(today);
    dpEndTime.SetDateTime(0.5);
    cbIntervalUnit.SetItemIndex(kRepeatHours);
    cbDurationUnit.SetItemIndex(kRepeatHours);
    cbLimitUnit.SetItemIndex(kLimitHours);

    cbExpire.OnClick = [this](TControlState &) { UpdateEnabled(); };
    cbRepeat.OnClick = [this](TControlState &) { UpdateEnabled(); };
    cbLimit.OnClick = [this](TControlState &) { UpdateEnabled(); };
    // A click carries the state over to the battery box, so both go on or off together, and the
    // user may then untick the second. Setup is exempt because it sets the two boxes from the
    // stored settings.
    cbPowerOnly.OnClick = [this](TControlState &) {
        if (!FUpdating)
            cbStopBattery.SetChecked(cbPowerOnly.Checked());
        UpdateEnabled();
    };
    cbIntervalUnit.OnChange = [this](TControlState &) { RepeatUnitChange(FInterval); };
    cbDurationUnit.OnChange = [this](TControlState &) { RepeatUnitChange(FDuration); };
    cbLimitUnit.OnChange = [this](TControlState &) { LimitUnitChange(); };
    OKBtn.OnClick = [this](TControlState &) {
        if (Accept())
            CloseModal(mrOk);
    };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

// The unit has to be selected before the call, because the hint takes its current text. Callers
// set the value afterwards, so that it meets the new range.
void TAdvancedScheduleDialog::SetUnitRange(TUnitEdit &AEdit, int AMaximum, int AStep)
{
    AEdit.Edit->SetMaxValue(AMaximum);
    AEdit.UpDown->SetIncrement(AStep);
    const QString hint = Tr("Number of ") + AEdit.Unit->Text();
    AEdit.Edit->SetHint(hint);
    AEdit.UpDown->SetHint(hint);
}

// Minutes the edit stands for, or the stored ones while Keep is set. Limit tells which unit list
// applies: 3 days give 4320, 6 hours give 360.
int TAdvancedScheduleDialog::Minutes(const TUnitEdit &AEdit, bool Limit) const
{
    if (AEdit.Keep)
        return AEdit.Given;
    const int n = EditNumber(*AEdit.Edit);
    const int unit = AEdit.Unit->ItemIndex();
    if (Limit)
        return unit == kLimitDays ? n * 1440 : unit == kLimitHours ? n * 60 : n;
    return unit == kRepeatHours ? n * 60 : n;
}

void TAdvancedScheduleDialog::ShowRepeatValue(TUnitEdit &AEdit, int AMinutes)
{
    // Whole hours are shown as hours, anything else as minutes: 120 becomes 2 hours, 90 stays 90
    // minutes, and 0 becomes 0 hours.
    if (AMinutes % 60 != 0) {
        AEdit.Unit->SetItemIndex(kRepeatMinutes);
        SetUnitRange(AEdit, 1439, 10);
        AEdit.Edit->SetValue(AMinutes);
    } else {
        AEdit.Unit->SetItemIndex(kRepeatHours);
        SetUnitRange(AEdit, 167, 1);
        AEdit.Edit->SetValue(AMinutes / 60);
    }
    AEdit.Given = AMinutes;
    // Keep is cleared first so that Minutes reads the edit. 10080 minutes would be 168 hours,
    // above the 167 allowed, so the edit cannot stand for them and the given value is kept.
    AEdit.Keep = false;
    AEdit.Keep = Minutes(AEdit, false) != AMinutes;
}

void TAdvancedScheduleDialog::ShowLimitValue(int AMinutes)
{
    // Whole days are shown as days, and so is anything from 10080 minutes on, since that would be
    // 168 hours and the hours edit ends at 167. Thus 4320 shows as 3 days.
    if (AMinutes % 1440 == 0 || AMinutes >= 10080) {
        cbLimitUnit.SetItemIndex(kLimitDays);
        SetUnitRange(FLimit, 3650, 1);
        reLimit.SetValue(AMinutes / 1440);
    } else if (AMinutes % 60 != 0 && AMinutes < 1440) {
        cbLimitUnit.SetItemIndex(kLimitMinutes);
        SetUnitRange(FLimit, 1439, 10);
        reLimit.SetValue(AMinutes);
    } else {
        cbLimitUnit.SetItemIndex(kLimitHours);
        SetUnitRange(FLimit, 167, 1);
        reLimit.SetValue(AMinutes / 60);
    }
    FLimit.Given = AMinutes;
    FLimit.Keep = false;
    FLimit.Keep = Minutes(FLimit, true) != AMinutes;
}

// The value is not converted to the new unit but starts afresh, at 30 minutes or 1 hour, and the
// stored minutes are given up.
void TAdvancedScheduleDialog::RepeatUnitChange(TUnitEdit &AEdit)
{
    const bool minutes = AEdit.Unit->ItemIndex() == kRepeatMinutes;
    SetUnitRange(AEdit, minutes ? 1439 : 167, minutes ? 10 : 1);
    AEdit.Edit->SetValue(minutes ? 30 : 1);
    AEdit.Keep = false;
}

// As for the repeat units, a new unit brings its own starting value: 3 days, 6 hours or 30
// minutes.
void TAdvancedScheduleDialog::LimitUnitChange()
{
    switch (cbLimitUnit.ItemIndex()) {
    case kLimitDays:
        SetUnitRange(FLimit, 3650, 1);
        reLimit.SetValue(3);
        break;
    case kLimitHours:
        SetUnitRange(FLimit, 167, 1);
        reLimit.SetValue(6);
        break;
    default:
        SetUnitRange(FLimit, 1439, 10);
        reLimit.SetValue(30);
        break;
    }
    FLimit.Keep = false;
}

// Derives everything from the check boxes, so it can run after each change. The wake-up box is
// left out: whether it is enabled depends on the agent and is settled in Setup.
void TAdvancedScheduleDialog::UpdateEnabled()
{
    dpEndDate.SetEnabled(cbExpire.Checked());
    dpEndTime.SetEnabled(cbExpire.Checked());
    for (TControlState *control : std::initializer_list<TControlState *>{
             &laEvery, &reInterval, &udInterval, &cbIntervalUnit, &laDuration, &reDuration, &udDuration,
             &cbDurationUnit, &cbStopAtEnd})
        control->SetEnabled(cbRepeat.Checked());
    for (TControlState *control : std::initializer_list<TControlState *>{&reLimit, &udLimit, &cbLimitUnit})
        control->SetEnabled(cbLimit.Checked());
    cbStopBattery.SetEnabled(cbPowerOnly.Checked());
}

void TAdvancedScheduleDialog::Setup(const TAdvancedSettings &AdvSet)
{
    FUpdating = true;
    FSettings = AdvSet;
    const TDateTime today = DateOnly(Clock());
    int year = 0, month = 0, day = 0;
    CivilFromDays(int64_t(today), year, month, day);
    // Without a stored end date the proposal is noon about a year ahead. From 10 January of a leap
    // year the 366 days lead to 10 January of the next year. Result stores it only when expiry is
    // ticked.
    const TDateTime end = AdvSet.EndDate >= 1 ? AdvSet.EndDate : today + (IsLeapYear(year) ? 366 : 365) + 0.5;
    dpEndDate.SetDateTime(WholeDays(end));
    dpEndTime.SetDateTime(MinuteOfDay(end));
    cbExpire.SetChecked(AdvSet.UseEndDate);
    ShowRepeatValue(FInterval, AdvSet.MinutesInterval);
    ShowRepeatValue(FDuration, AdvSet.MinutesDuration);
    cbStopAtEnd.SetChecked(AdvSet.StopEndDuration);
    cbRepeat.SetChecked(AdvSet.RepeatTask);
    ShowLimitValue(AdvSet.MinutesLimit);
    cbLimit.SetChecked(AdvSet.UseLimit);
    cbReRun.SetChecked(AdvSet.ReRun);
    cbPowerOnly.SetChecked(AdvSet.PowerOnly);
    // Stopping on battery counts only together with the AC power condition, so it is shown
    // unticked without it.
    cbStopBattery.SetChecked(AdvSet.PowerOnly && AdvSet.StopBattery);
    cbWakeUp.SetChecked(AdvSet.WakeUp);
    // CanWake, when set, answers in place of the agent. A computer that cannot be woken merely
    // disables the box; its tick stays, so OK returns the stored WakeUp.
    const bool canWake = CanWake ? CanWake() : AgentCanWake();
    cbWakeUp.SetEnabled(canWake);
    cbWakeUp.SetHint(canWake ? QString()
                             : Tr("The scheduling agent cannot wake this computer: it lacks the right to set "
                                  "wake-up alarms (CAP_WAKE_ALARM)."));
    cbNetworkOnly.SetChecked(AdvSet.NetworkOnly);
    UpdateEnabled();
    FUpdating = false;
}

// Like the schedule's Result, it starts from the settings given to Setup and overwrites what the
// controls cover.
TAdvancedSettings TAdvancedScheduleDialog::Result() const
{
    TAdvancedSettings r = FSettings;
    r.UseEndDate = cbExpire.Checked();
    // With expiry off the stored EndDate remains, so the date proposed by Setup does not slip into
    // the settings.
    if (r.UseEndDate)
        r.EndDate = WholeDays(dpEndDate.DateTime()) + MinuteOfDay(dpEndTime.DateTime());
    r.MinutesInterval = Minutes(FInterval, false);
    r.RepeatTask = cbRepeat.Checked();
    r.MinutesDuration = Minutes(FDuration, false);
    r.StopEndDuration = cbStopAtEnd.Checked();
    r.MinutesLimit = Minutes(FLimit, true);
    r.UseLimit = cbLimit.Checked();
    r.ReRun = cbReRun.Checked();
    r.PowerOnly = cbPowerOnly.Checked();
    r.StopBattery = cbStopBattery.Checked();
    r.WakeUp = cbWakeUp.Checked();
    r.NetworkOnly = cbNetworkOnly.Checked();
    return r;
}

// Numbers behind an unticked box are disabled and therefore not refused; Minutes still holds them
// within their range.
bool TAdvancedScheduleDialog::Accept()
{
    return NumbersInRange({&reInterval, &reDuration, &reLimit}, FocusControl);
}

// Writes AdvSet under the same condition as the schedule dialog: after mrOk and not otherwise.
bool TAdvancedScheduleDialog::Execute(TAdvancedSettings &AdvSet)
{
    Setup(AdvSet);
    const auto &view = Installed<TRunAdvancedScheduleDialog>();
    if (!view)
        return false;
    view(*this);
    if (ModalResult() != mrOk)
        return false;
    AdvSet = Result();
    return true;
}

bool EditAdvancedSchedule(TAdvancedSettings &AdvSet)
{
    TAdvancedScheduleDialog dialog;
    return dialog.Execute(AdvSet);
}

// ---- "Subsequent action" ----------------------------------------------------

TErrorActionDialog::TErrorActionDialog()
{
    Form.SetCaption(Tr("Subsequent action"));
    cbTaskNotFound.SetCaption(Tr("Task file not found"));
    cbDestination.SetCaption(Tr("Destination not accessible"));
    cbSource.SetCaption(Tr("Source directory not found"));
    cbInvalidTask.SetCaption(Tr("Invalid task configuration"));
    cbOtherErrors.SetCaption(Tr("Other errors during backup"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

namespace {

// Ties each mask bit to its check box by member pointer. Setup and Mask both walk this table, so a
// further error kind needs its box and one entry here.
std::pair<int, TCheckBoxState TErrorActionDialog::*> const kErrorBoxes[] = {
    {kErrActTaskNotFound, &TErrorActionDialog::cbTaskNotFound},
    {kErrActDestination, &TErrorActionDialog::cbDestination},
    {kErrActSource, &TErrorActionDialog::cbSource},
    {kErrActInvalidTask, &TErrorActionDialog::cbInvalidTask},
    {kErrActOtherErrors, &TErrorActionDialog::cbOtherErrors},
};

} // namespace

void TErrorActionDialog::Setup(QPoint APos, const QString &SubAction, int CheckMask)
{
    Position = APos;
    gbErrors.SetCaption(GuardedFormat(Tr("No %s on these errors"), SubAction));
    for (const auto &[bit, box] : kErrorBoxes)
        (this->*box).SetChecked((CheckMask & bit) != 0);
}

// Built up from 0, so bits without an entry in kErrorBoxes are not carried over from the mask
// given to Setup.
int TErrorActionDialog::Mask() const
{
    int mask = 0;
    for (const auto &[bit, box] : kErrorBoxes)
        if ((this->*box).Checked())
            mask |= bit;
    return mask;
}

bool TErrorActionDialog::Execute(QPoint APos, const QString &SubAction, int &CheckMask)
{
    Setup(APos, SubAction, CheckMask);
    const auto &view = Installed<TRunErrorActionDialog>();
    if (!view)
        return false;
    view(*this);
    if (ModalResult() != mrOk)
        return false;
    CheckMask = Mask();
    return true;
}

bool EditErrorActions(QPoint APos, const QString &SubAction, int &CheckMask)
{
    TErrorActionDialog dialog;
    return dialog.Execute(APos, SubAction, CheckMask);
}

// ---- Task list ----------------------------------------------------------------

int CompareTaskListTexts(const QString &A, const QString &B, bool TimeColumn)
{
    // The sign is turned for the time columns. Since TaskListColumnClick starts them descending,
    // the two reversals cancel, and after the first click the rows stand in the order
    // CompareDateTimeTexts gives.
    if (TimeColumn)
        return -CompareDateTimeTexts(A, B);
    const int c = A.compare(B, Qt::CaseInsensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A second click on the same column turns the direction. A new column starts ascending only if it
// is the name column, so a first click on the status column sorts it descending.
void TaskListColumnClick(int AColumn, int &ASortColumn, bool &AAscending)
{
    if (AColumn == ASortColumn) {
        AAscending = !AAscending;
    } else {
        ASortColumn = AColumn;
        AAscending = AColumn == 0;
    }
}

QString TSchedTaskRow::Column(int AIndex) const
{
    switch (AIndex) {
    case kColName: return Name;
    case kColStatus: return Status;
    case kColLastRun: return LastRun;
    case kColNextRun: return NextRun;
    default: return QString();
    }
}

// A negative sort column leaves the rows in the order they were given. Rows change places here
// without FItemIndex following, so callers have to set the selection again.
void TSchedTaskListState::Sort()
{
    if (FSortColumn < 0)
        return;
    const int column = FSortColumn;
    const bool ascending = FAscending;
    // Stable, so rows with equal texts keep their previous order. Both directions use a strict
    // comparison; negating the ascending result instead would call equal rows smaller than each
    // other, which the sort does not permit.
    std::stable_sort(FRows.begin(), FRows.end(), [column, ascending](const TSchedTaskRow &a, const TSchedTaskRow &b) {
        const int c = CompareTaskListTexts(a.Column(column), b.Column(column), column >= kColLastRun);
        return ascending ? c < 0 : c > 0;
    });
}

// The selection is dropped because the old row number may now belong to another task. Views are
// told only after rows and selection agree.
void TSchedTaskListState::SetRows(std::vector<TSchedTaskRow> ARows)
{
    FRows = std::move(ARows);
    FItemIndex = -1;
    Sort();
    Notify(TStateAspect::saItems);
    Notify(TStateAspect::saItemIndex);
}

// Anything out of range means no selection, so asking for row 0 of an empty list gives -1. OnClick
// is not fired; code that selects a row has to refresh the details itself.
void TSchedTaskListState::SetItemIndex(int AValue)
{
    const int value = AValue >= 0 && AValue < Count() ? AValue : -1;
    if (value == FItemIndex)
        return;
    FItemIndex = value;
    Notify(TStateAspect::saItemIndex);
}

// Looks for the task's index in the folder, not for a row number. -1 finds nothing, as the rows
// carry indexes from 0 up.
int TSchedTaskListState::RowOfTask(int ATaskIndex) const
{
    for (int i = 0; i < Count(); ++i)
        if (FRows[size_t(i)].TaskIndex == ATaskIndex)
            return i;
    return -1;
}

void TSchedTaskListState::ColumnClick(int AColumn)
{
    if (AColumn < kColName || AColumn > kColNextRun)
        return;
    TaskListColumnClick(AColumn, FSortColumn, FAscending);
    // The selection follows the task, not the row: its folder index is noted before sorting and
    // looked up afterwards.
    const int task = FItemIndex >= 0 ? FRows[size_t(FItemIndex)].TaskIndex : -1;
    Sort();
    FItemIndex = task >= 0 ? RowOfTask(task) : -1;
    Notify(TStateAspect::saColumns);
    Notify(TStateAspect::saItems);
    Notify(TStateAspect::saItemIndex);
}

// Returns true for a row that is already selected as well, which a double click relies on; OnClick
// fires only when the selection really moves.
bool TSchedTaskListState::UserSelect(int ARow)
{
    if (!AcceptsUser() || ARow < 0 || ARow >= Count())
        return false;
    if (ARow != FItemIndex) {
        FItemIndex = ARow;
        Notify(TStateAspect::saItemIndex);
        Fire(OnClick);
    }
    return true;
}

bool TSchedTaskListState::UserDoubleClick(int ARow)
{
    // Selecting comes first, so the double-click handler finds the right task selected.
    if (!UserSelect(ARow))
        return false;
    Fire(OnDblClick);
    return true;
}

// ---- "Select Scheduled Task" --------------------------------------------------

TSelectSchedTaskDialog::TSelectSchedTaskDialog(TWinTaskScheduler &ATaskSchedule, const QString &AFilter)
    : FScheduler(ATaskSchedule), FFilter(AFilter)
{
    Form.SetCaption(Tr("Select Scheduled Task"));
    laEnabled.SetCaption(Tr("Enabled:"));
    laUser.SetCaption(Tr("User account:"));
    laDescription.SetCaption(Tr("Description:"));
    laCreator.SetCaption(Tr("Creator:"));
    laCreated.SetCaption(Tr("Created:"));
    laApplication.SetCaption(Tr("Application:"));
    laParameters.SetCaption(Tr("Command line parameters:"));
    laStartIn.SetCaption(Tr("Start in (optional):"));
    laTriggers.SetCaption(Tr("Time schedule:"));
    btDelete.SetCaption(Tr("Delete task"));
    OKBtn.SetCaption(Tr("Edit task"));
    CancelBtn.SetCaption(Tr("Close"));
    btRun.SetHint(Tr("Run task"));

    lvTasks.OnClick = [this](TControlState &) { Guarded([this] { ShowDetails(); }); };
    lvTasks.OnDblClick = [this](TControlState &) { CloseModal(mrOk); };
    swEnabled.OnClick = [this](TControlState &) { EnabledClick(); };
    btRun.OnClick = [this](TControlState &) { RunClick(); };
    btDelete.OnClick = [this](TControlState &) { DeleteClick(); };
    OKBtn.OnClick = [this](TControlState &) { OkClick(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

QStringList TSelectSchedTaskDialog::ColumnTitles()
{
    return {Tr("Name"), Tr("Status"), Tr("Last run time"), Tr("Next run time")};
}

// Asked anew each time instead of being stored; the callers here allow for null.
TWinTaskFolder *TSelectSchedTaskDialog::Folder() const
{
    return FScheduler.TaskFolder();
}

TWinRegisteredTask *TSelectSchedTaskDialog::SelectedTask() const
{
    const int index = SelectedTaskIndex();
    TWinTaskFolder *folder = Folder();
    // Checked against the folder's present count, since the rows may be older than the folder's
    // content.
    if (index < 0 || !folder || index >= folder->TaskCount())
        return nullptr;
    return folder->GetTask(index);
}

int TSelectSchedTaskDialog::SelectedTaskIndex() const
{
    const int row = lvTasks.ItemIndex();
    // The list is filtered and sorted, so the row number is not the folder index; the row carries
    // that index itself.
    return row >= 0 ? lvTasks.Rows()[size_t(row)].TaskIndex : -1;
}

int TSelectSchedTaskDialog::SelectedTrigger() const
{
    TWinRegisteredTask *task = SelectedTask();
    if (!task || task->Definition()->TriggerCount() == 0)
        return -1;
    // A task with triggers but none picked in the list yields the first one, 0; -1 is kept for no
    // task or no triggers.
    return std::max(0, lbTriggers.ItemIndex());
}

// False means that no task passed the filter; SelectScheduledTask then does not show the dialog.
bool TSelectSchedTaskDialog::Setup(const QString &ATitle)
{
    Form.SetCaption(Tr("Select Scheduled Task") + QStringLiteral(" (") + ATitle + u')');
    LoadTasks(true);
    return lvTasks.Count() > 0;
}

void TSelectSchedTaskDialog::LoadTasks(bool ARefresh)
{
    // After a refresh the folder indexes may have shifted, so the selection is kept only when the
    // rows are rebuilt from the tasks already loaded.
    const int keep = ARefresh ? -1 : SelectedTaskIndex();
    if (ARefresh) {
        if (Folder())
            Folder()->Refresh();
        else
            FScheduler.Refresh();
    }
    FLastStates.clear();
    std::vector<TSchedTaskRow> rows;
    if (TWinTaskFolder *folder = Folder()) {
        for (int i = 0; i < folder->TaskCount(); ++i) {
            TWinRegisteredTask *task = folder->GetTask(i);
            const TWinTaskStatus status = task->Status();
            // Noted before the filter is applied, so the entries stand at the same indexes as the
            // folder's tasks; UpdateTimer compares them by index.
            FLastStates.emplace_back(task->TaskName(), status);
            if (task->IndexOfApp(FFilter) < 0)
                continue;
            TSchedTaskRow row;
            row.Name = task->TaskName();
            row.Status = StatusText(status);
            row.LastRun = task->LastRunTimeAsString();
            if (row.LastRun.isEmpty())
                row.LastRun = Tr("Not yet run");
            row.NextRun = task->NextRunTimeAsString();
            TWinTask *definition = task->Definition();
            // Without a next run time the first trigger alone decides the text, and only the event
            // and logon kinds have one; for others the column stays empty.
            if (row.NextRun.isEmpty() && definition->TriggerCount() > 0) {
                const TWinTaskTriggerType first = definition->Triggers(0)->TriggerType();
                if (first == TWinTaskTriggerType::ttEvent)
                    row.NextRun = Tr("on wake up");
                else if (first == TWinTaskTriggerType::ttLogon)
                    row.NextRun = Tr("on logon");
            }
            row.TaskIndex = i;
            row.LastResult = task->LastResult();
            rows.push_back(row);
        }
    }
    lvTasks.SetRows(std::move(rows));
    const int row = lvTasks.RowOfTask(keep);
    // Falls back to the first row if the former task is gone or was not to be kept. The details
    // are then filled by hand, because SetItemIndex does not fire OnClick.
    lvTasks.SetItemIndex(row >= 0 ? row : 0);
    ShowDetails();
}

void TSelectSchedTaskDialog::SetDetail(TEditState &AEdit, const QString &AText) const
{
    // The hint carries the full text only when the path was shortened, so a text shown whole gets
    // no repeating hint.
    const QString shown = ShortenPath(AText, DetailChars);
    AEdit.SetText(shown);
    AEdit.SetHint(shown == AText ? QString() : AText);
}

void TSelectSchedTaskDialog::ShowDetails()
{
    TWinRegisteredTask *task = SelectedTask();
    // Setting the switch below must not pass for a click: EnabledClick would write the state back
    // to the task.
    FUpdating = true;
    QString program, arguments, folder;
    QStringList triggers;
    if (task) {
        TWinTask *definition = task->Definition();
        gbDetails.SetCaption(Tr("Properties of task: ") + LiteralCaption(task->TaskName()));
        SetDetail(edUser, definition->UserId());
        SetDetail(edDescription, definition->Description());
        SetDetail(edCreated, definition->DateAsString());
        SetDetail(edCreator, definition->Author());
        // The first action that fits the filter supplies program, arguments and folder; if none
        // does, the three fields are emptied.
        const int action = definition->IndexOfApp(FFilter);
        if (action >= 0) {
            program = definition->Actions(action)->ProgramPath();
            arguments = definition->Actions(action)->Arguments();
            folder = definition->Actions(action)->WorkingDirectory();
        }
        for (int i = 0; i < definition->TriggerCount(); ++i)
            triggers << QString::number(i + 1) + QStringLiteral(": ") + definition->Triggers(i)->TriggerString();
        const TWinTaskStatus status = task->Status();
        // A task that is running counts as enabled, but the switch is open only in the ready and
        // disabled states.
        swEnabled.SetChecked(status != TWinTaskStatus::tsDisabled);
        swEnabled.SetEnabled(status == TWinTaskStatus::tsReady || status == TWinTaskStatus::tsDisabled);
    } else {
        gbDetails.SetCaption(Tr("Properties of task: "));
        for (TEditState *edit : {&edUser, &edDescription, &edCreated, &edCreator})
            SetDetail(*edit, QString());
        swEnabled.SetChecked(false);
        swEnabled.SetEnabled(false);
    }
    swEnabled.SetCaption(swEnabled.Checked() ? Tr("Yes") : Tr("No"));
    SetDetail(edApplication, program);
    SetDetail(edParameters, arguments);
    SetDetail(edStartIn, folder);
    lbTriggers.SetItems(triggers);
    btDelete.SetEnabled(task != nullptr);
    FUpdating = false;
    UpdateRunButton();
}

void TSelectSchedTaskDialog::UpdateRunButton()
{
    TWinRegisteredTask *task = SelectedTask();
    // No selected task is treated like a disabled one, which turns the button off.
    const TWinTaskStatus status = task ? task->Status() : TWinTaskStatus::tsDisabled;
    btRun.SetEnabled(status != TWinTaskStatus::tsDisabled);
    const bool running = status == TWinTaskStatus::tsRunning;
    // The tag first: the view draws the glyph from it when the hint changes.
    btRun.SetTag(running ? 1 : 0);
    btRun.SetHint(running ? Tr("Stop task") : Tr("Run task"));
}

void TSelectSchedTaskDialog::Guarded(const std::function<void()> &AAction)
{
    ShowErrorsOf(AAction, MousePos());
}

void TSelectSchedTaskDialog::EnabledClick()
{
    if (FUpdating)
        return;
    TWinRegisteredTask *task = SelectedTask();
    if (!task)
        return;
    const bool enable = swEnabled.Checked();
    // Switching and reloading are guarded separately, so the list is reloaded after a failed
    // switch too and the control goes back to the task's real state.
    Guarded([task, enable] { task->SetEnabled(enable); });
    Guarded([this] { LoadTasks(false); });
}

void TSelectSchedTaskDialog::RunClick()
{
    TWinRegisteredTask *task = SelectedTask();
    if (!task)
        return;
    const QPoint at = BottomLeftOf(btRun, 0, 0);
    // Goes by the state at the moment of the click, not by the button's tag, which may be out of
    // date. Ready offers a start and running a stop; the list is reloaded in both cases, even if
    // the user declines.
    switch (task->Status()) {
    case TWinTaskStatus::tsReady:
        if (ConfirmBoxAt(at, Tr("Run selected task?"), TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
            Guarded([task] { task->Run(); });
        break;
    case TWinTaskStatus::tsRunning:
        if (ConfirmBoxAt(at, Tr("Stop selected task?"), TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
            Guarded([task] { task->Stop(); });
        break;
    default:
        return;
    }
    Guarded([this] { LoadTasks(false); });
}

void TSelectSchedTaskDialog::DeleteClick()
{
    TWinRegisteredTask *task = SelectedTask();
    TWinTaskFolder *folder = Folder();
    if (!task || !folder)
        return;
    const QPoint at = BottomLeftOf(btDelete, 0, 0);
    if (!ConfirmBoxAt(at, Tr("Delete selected task?"), TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm))
        return;
    // A copy taken beforehand; the task pointer is not used again once the deletion has begun.
    const QString name = task->TaskName();
    bool deleted = false;
    Guarded([&] { deleted = folder->DeleteTask(name); });
    // A deletion can fail with an error that Guarded reports, or by returning false with a message
    // left in the folder; the latter is shown here. The selection is kept in both cases.
    if (!deleted) {
        if (!folder->ErrorMessage().isEmpty())
            ShowErrorBoxAt(at, folder->ErrorMessage(), TDefaultMonitor::dmActiveForm);
        Guarded([this] { LoadTasks(false); });
        return;
    }
    // Remembered for SelectScheduledTask, which then answers mrYes however the dialog is closed.
    FChanged = true;
    // A full refresh, because the indexes of the tasks behind the deleted one have moved; an
    // emptied list closes the dialog.
    Guarded([this] { LoadTasks(true); });
    if (lvTasks.Count() == 0)
        CloseModal(mrYes);
}

// Answering yes goes back to the list. Answering no closes with mrOk and no task, which
// SelectScheduledTask turns into mrYes with a task index of -1.
void TSelectSchedTaskDialog::OkClick()
{
    if (lvTasks.ItemIndex() < 0 &&
        ConfirmBoxAt(TopLeftOf(OKBtn), Tr("No task selected - rectify?"), TMsgDlgBtn::mbYes,
                     TDefaultMonitor::dmActiveForm))
        return;
    CloseModal(mrOk);
}

// Compares the count first and then the states with those LoadTasks noted, and rebuilds the rows
// only on a difference. An unchanged list is left alone, so the trigger picked by the user is not
// lost at each tick.
void TSelectSchedTaskDialog::UpdateTimer()
{
    TWinTaskFolder *folder = Folder();
    if (!folder)
        return;
    Guarded([this, folder] {
        bool changed = folder->TaskCount() != int(FLastStates.size());
        for (int i = 0; !changed && i < folder->TaskCount(); ++i)
            changed = folder->GetTask(i)->Status() != FLastStates[size_t(i)].second;
        if (changed)
            LoadTasks(false);
    });
}

// A last result of 0 needs no hint, and a task that has not run gets its own text in place of a
// system error text.
QString TSelectSchedTaskDialog::ResultHint(int ARow) const
{
    if (ARow < 0 || ARow >= lvTasks.Count())
        return QString();
    const int result = lvTasks.Rows()[size_t(ARow)].LastResult;
    if (result == 0)
        return QString();
    if (result == kTaskHasNotRun)
        return Tr("The task has not yet run.");
    return WrapHintText(SystemErrorText(uint32_t(result)), 50);
}

// Gives mrNo when nothing could be listed, mrCancel without a view or a modal result, and mrYes
// when no task is selected or one was deleted, even after mrOk. ATaskIndex is set after Cancel
// too; ATrgIndex changes only when the dialog closed with mrOk.
TModalResult SelectScheduledTask(const QString &ATitle, TWinTaskScheduler &ATaskSchedule, const QString &AFilter,
                                 int &ATaskIndex, int &ATrgIndex)
{
    ATaskIndex = -1;
    TSelectSchedTaskDialog dialog(ATaskSchedule, AFilter);
    bool listed = false;
    // An error during Setup leaves listed false, so it ends as mrNo just like an empty list.
    ShowErrorsOf([&] { listed = dialog.Setup(ATitle); }, kDefaultPos);
    if (!listed)
        return mrNo;
    const auto &view = Installed<TRunSelectSchedTaskDialog>();
    if (!view)
        return mrCancel;
    view(dialog);
    TModalResult result = dialog.ModalResult();
    if (result == mrNone)
        result = mrCancel;
    ATaskIndex = dialog.SelectedTaskIndex();
    if (result == mrOk)
        ATrgIndex = dialog.SelectedTrigger();
    if (ATaskIndex < 0 || dialog.Changed())
        return mrYes;
    return result;
}

} // namespace vl
