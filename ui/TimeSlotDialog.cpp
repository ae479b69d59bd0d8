/*
 * Turns a backup time slot into dialog control states and back, with no widgets involved. Setup
 * spreads the slot over the controls, a view runs the dialog, and Selected collects the result
 * once the modal result is mrOk. In between, a click on a mode button reaches ShowControls, which
 * decides the place and visibility of the movable controls, and a user's date change keeps start
 * and end in order. FromDate does double duty: its whole part is the start day and its fraction
 * the time of day for the "Today from" mode.
 */
#include "ui/TimeSlotDialog.h"

#include "core/MessageService.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "ui/ValueDialogViews.h"

#include <cmath>

namespace vl {

// Cuts the fraction toward zero, so 45000.75 becomes 45000.0.
TDateTime WholeDays(TDateTime AValue)
{
    return std::trunc(AValue);
}

// Rebuilds the fraction from hour and minute: 13:45:30 gives 825 / 1440.0, about 0.5729. The
// divisor must stay a floating-point number, because integer division would give 0 for every time.
TDateTime MinuteOfDay(TDateTime AValue)
{
    const TDateParts parts = DecodeDateTime(AValue);
    return (parts.Hour * 60 + parts.Minute) / 1440.0;
}

// ---------------------------------------------------------------------------
// TDateTimePickerState

void TDateTimePickerState::SetDateTime(TDateTime AValue)
{
    // An equal value sends no notification. OnChange is left to UserChange, so the two date
    // handlers can set each other's picker without calling each other in turn.
    if (AValue == FDateTime)
        return;
    FDateTime = AValue;
    Notify(TStateAspect::saText);
}

void TDateTimePickerState::SetKind(TKind AKind, const QString &AFormat)
{
    if (AKind == FKind && AFormat == FFormat)
        return;
    FKind = AKind;
    FFormat = AFormat;
    Notify(TStateAspect::saItems);
}

bool TDateTimePickerState::UserChange(TDateTime AValue)
{
    if (!AcceptsUser())
        return false;
    // Entering the value already held counts as accepted, but runs no handler. The value is stored
    // before OnChange fires, so handlers read the new one.
    if (AValue != FDateTime) {
        SetDateTime(AValue);
        Fire(OnChange);
    }
    return true;
}

// ---------------------------------------------------------------------------
// TTimeSlotDialog

TTimeSlotDialog::TTimeSlotDialog()
{
    Form.SetCaption(TrDomain(kDialogsDomain, "Select time slot for backup"));
    gbTimeSlot.SetCaption(TrDomain(kDialogsDomain, "Time slot"));
    rbTmAll.SetCaption(TrDomain(kDialogsDomain, "All"));
    rbTmNewer.SetCaption(TrDomain(kDialogsDomain, "All since"));
    rbTmOlder.SetCaption(TrDomain(kDialogsDomain, "All before"));
    rbTmSpan.SetCaption(TrDomain(kDialogsDomain, "Time period"));
    rbTmToday.SetCaption(TrDomain(kDialogsDomain, "Today from"));
    rbTmLastDays.SetCaption(TrDomain(kDialogsDomain, "Not older than"));
    rbTmPrevDays.SetCaption(TrDomain(kDialogsDomain, "Older than"));
    JoinRadioButtons({&rbTmAll, &rbTmNewer, &rbTmOlder, &rbTmSpan, &rbTmToday, &rbTmLastDays, &rbTmPrevDays});
    FromDate.SetHint(TrDomain(kDialogsDomain, "Select date"));
    ToDate.SetHint(TrDomain(kDialogsDomain, "Select date"));
    FromDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    ToDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    lbFrom.SetCaption(TrDomain(kDialogsDomain, "from:"));
    lbTo.SetCaption(TrDomain(kDialogsDomain, "to:"));
    lbDays.SetCaption(TrDomain(kDialogsDomain, "days"));
    reDays.Name = QStringLiteral("reDays");
    reDays.SetHint(TrDomain(kDialogsDomain, "Number of days"));
    reDays.SetMinValue(1);
    reDays.SetMaxValue(9999);
    reDays.SetRangeCheck(true);
    reDays.SetValue(1);
    udDays.Name = QStringLiteral("udDays");
    udDays.SetAssociate(&reDays);
    rgTimeSelect.SetCaption(TrDomain(kDialogsDomain, "Timestamp"));
    rgTimeSelect.SetItems({TrDomain(kDialogsDomain, "Modified"), TrDomain(kDialogsDomain, "Created"),
                           TrDomain(kDialogsDomain, "Both")});
    rgTimeSelect.SetColumns(3);
    OKBtn.SetCaption(TrDomain(kDialogsDomain, "OK"));
    CancelBtn.SetCaption(TrDomain(kDialogsDomain, "Cancel"));

    // The handlers capture this and are tied to the address of this dialog object.
    for (TRadioButtonState *button :
         {&rbTmAll, &rbTmNewer, &rbTmOlder, &rbTmSpan, &rbTmToday, &rbTmLastDays, &rbTmPrevDays})
        button->OnClick = [this](TControlState &) { ShowControls(); };
    FromDate.OnChange = [this](TControlState &) { FromDateChange(); };
    ToDate.OnChange = [this](TControlState &) { ToDateChange(); };
    OKBtn.OnClick = [this](TControlState &) {
        if (Accept())
            CloseModal(mrOk);
    };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    ShowControls();
}

TRadioButtonState &TTimeSlotDialog::ModeButton(TTimeMode AMode)
{
    switch (AMode) {
    case TTimeMode::tmNewer:
        return rbTmNewer;
    case TTimeMode::tmOlder:
        return rbTmOlder;
    case TTimeMode::tmSpan:
        return rbTmSpan;
    case TTimeMode::tmToday:
        return rbTmToday;
    case TTimeMode::tmLastDays:
        return rbTmLastDays;
    case TTimeMode::tmPrevDays:
        return rbTmPrevDays;
    default:
        return rbTmAll;
    }
}

void TTimeSlotDialog::Setup(const TTimePeriod &TimeSlot)
{
    // Adds day and time into one picker value: day 45000 with DayTime 0.25 gives 45000.25, which
    // Selected splits again. Setting the pickers here runs no date handler, so a slot whose start
    // lies after its end is loaded unchanged.
    FromDate.SetDateTime(WholeDays(TimeSlot.Dat1) + MinuteOfDay(TimeSlot.DayTime));
    ToDate.SetDateTime(WholeDays(TimeSlot.Dat2));
    reDays.SetValue(TimeSlot.Days);
    ModeButton(TimeSlot.Mode).SetChecked(true);
    rgTimeSelect.SetItemIndex(int(TimeSlot.TmRef));
    // Has to come after the mode button is checked, since the layout is derived from the checked
    // button.
    ShowControls();
}

// Reads hidden controls too, so the slot also carries dates and a day count that its mode does not
// use.
TTimePeriod TTimeSlotDialog::Selected()
{
    TTimePeriod slot;
    slot.Dat1 = WholeDays(FromDate.DateTime());
    slot.Dat2 = WholeDays(ToDate.DateTime());
    slot.DayTime = MinuteOfDay(FromDate.DateTime());
    slot.Days = int32_t(reDays.Value());
    const std::pair<const TRadioButtonState *, TTimeMode> modes[] = {
        {&rbTmNewer, TTimeMode::tmNewer},       {&rbTmOlder, TTimeMode::tmOlder},
        {&rbTmSpan, TTimeMode::tmSpan},         {&rbTmToday, TTimeMode::tmToday},
        {&rbTmLastDays, TTimeMode::tmLastDays}, {&rbTmPrevDays, TTimeMode::tmPrevDays},
    };
    // Stays tmAll when none of the six listed buttons is checked. A slot loaded as tmOff or
    // tmUpdate therefore comes back as tmAll after OK, unless another mode is chosen.
    slot.Mode = TTimeMode::tmAll;
    for (const auto &[button, mode] : modes)
        if (button->Checked())
            slot.Mode = mode;
    // The cast relies on the captions Modified, Created, Both being in TTimeRef order. With no
    // item selected, the index is negative and TmRef keeps its default, trModify.
    if (rgTimeSelect.ItemIndex() >= 0)
        slot.TmRef = TTimeRef(rgTimeSelect.ItemIndex());
    return slot;
}

// Checks the day count only while it is visible, so a leftover count cannot block OK in a mode
// without days.
bool TTimeSlotDialog::Accept()
{
    // As when the focus leaves the day count: a count outside its range
    // must not be stored.
    if (reDays.Visible() && !TakeRangeValue(reDays, [](const QString &AMessage) { ShowErrorBox(AMessage, 0); })) {
        if (FocusControl)
            FocusControl(reDays);
        return false;
    }
    return true;
}

bool TTimeSlotDialog::Execute(TTimePeriod &TimeSlot)
{
    Setup(TimeSlot);
    ValueDialogViews().ExecuteTimeSlot(*this);
    // Any result other than mrOk counts as a cancel; the edited controls are then not read.
    if (ModalResult() != mrOk) {
        TimeSlot.Mode = TTimeMode::tmOff;
        return false;
    }
    TimeSlot = Selected();
    return true;
}

// Works from places to visibility: the checked mode sets the anchor pointers, and a control is
// shown exactly when its anchor is not null. In the span mode the dates sit beside the two labels,
// otherwise beside the radio button itself.
void TTimeSlotDialog::ShowControls()
{
    reDays.SetVisible(false);
    udDays.SetVisible(false);
    lbDays.SetVisible(false);
    // Back to a date first, because only "Today from" shows a time; without this, FromDate would
    // remain a time picker after leaving that mode.
    FromDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    FFromPlace = nullptr;
    FToPlace = nullptr;
    FDaysPlace = nullptr;
    bool labels = false;
    if (rbTmNewer.Checked()) {
        FFromPlace = &rbTmNewer;
    } else if (rbTmOlder.Checked()) {
        FToPlace = &rbTmOlder;
    } else if (rbTmSpan.Checked()) {
        labels = true;
        FFromPlace = &lbFrom;
        FToPlace = &lbTo;
    } else if (rbTmToday.Checked()) {
        FFromPlace = &rbTmToday;
        FromDate.SetKind(TDateTimePickerState::TKind::dtkTime, PickerTimeFormat);
    } else if (rbTmLastDays.Checked()) {
        FDaysPlace = &rbTmLastDays;
    } else if (rbTmPrevDays.Checked()) {
        FDaysPlace = &rbTmPrevDays;
    }
    lbFrom.SetVisible(labels);
    lbTo.SetVisible(labels);
    FromDate.SetVisible(FFromPlace != nullptr);
    ToDate.SetVisible(FToPlace != nullptr);
    reDays.SetVisible(FDaysPlace != nullptr);
    udDays.SetVisible(FDaysPlace != nullptr);
    lbDays.SetVisible(FDaysPlace != nullptr);
    // Runs last, so that the view finds the new places through PlaceOf. It is still unset when the
    // constructor calls this method.
    if (OnArrange)
        OnArrange();
}

const TControlState *TTimeSlotDialog::PlaceOf(const TControlState &AControl) const
{
    if (&AControl == &FromDate)
        return FFromPlace;
    if (&AControl == &ToDate)
        return FToPlace;
    // Count, spin buttons and label move as one group.
    if (&AControl == &reDays || &AControl == &udDays || &AControl == &lbDays)
        return FDaysPlace;
    return nullptr;
}

// Moves the end along when the start passes it: start 45010 with end 45005 sets the end to 45010.
// Equal days are allowed. This also happens while ToDate is hidden, so a later switch to the span
// mode finds the dates in order.
void TTimeSlotDialog::FromDateChange()
{
    // As a time picker, FromDate is being edited for its time of day, which must not shift the end
    // date.
    if (FromDate.Kind() != TDateTimePickerState::TKind::dtkDate)
        return;
    if (WholeDays(ToDate.DateTime()) < WholeDays(FromDate.DateTime()))
        ToDate.SetDateTime(WholeDays(FromDate.DateTime()));
}

// The counterpart for the end date: start 45010.25 with a new end 45005 becomes 45005.25.
void TTimeSlotDialog::ToDateChange()
{
    // The start keeps its time of day (the time of "Today from").
    if (WholeDays(FromDate.DateTime()) > WholeDays(ToDate.DateTime()))
        FromDate.SetDateTime(WholeDays(ToDate.DateTime()) + MinuteOfDay(FromDate.DateTime()));
}

bool SelectTimeSlot(TTimePeriod &TimeSlot)
{
    TTimeSlotDialog dialog;
    return dialog.Execute(TimeSlot);
}

} // namespace vl
