// The file filter page of the current source entry (name filter, time slot,
// attributes and size).
#include "backup/editor/BackupForm.h"

#include "core/DateTime.h"
#include "core/FileNameMasks.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/NumberUtils.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "ui/FilterDialog.h"

#include <algorithm>

namespace vl {

namespace {

// Combo box items of the time slot, in TTimeMode order (tmAll .. tmUpdate).
constexpr int kLastSlotItem = int(TTimeMode::tmUpdate);

// The files of ADir a file filter takes, sorted: the names a picker shows
// as picked. A filter of a file-mode entry lists names, so its masks
// select the picked files whatever its mode says.
QStringList PickedNames(const QString &ADir, const TTextFilter &AFilter)
{
    // Works on a copy of the same kind, so the entry's own filter keeps its mode.
    TTextFilter masks(AFilter.IsFileFilter(), true);
    masks.Assign(AFilter);
    // Has to follow Assign, which brings AFilter's mode along.
    masks.SetMode(TFilterMode::fmInclude);
    std::vector<TDirEntry> entries;
    QStringList names;
    // A directory that cannot be listed gives no names, so the picker opens with nothing picked.
    if (ListDirectory(ADir, entries) != 0)
        return names;
    for (const TDirEntry &e : entries) {
        if (e.Stat.IsDir())
            continue;
        // Caught per name: an expression that fails on one name leaves out that name, and the loop
        // goes on.
        try {
            if (masks.MatchesFilter(e.Name))
                names << e.Name;
        } catch (const ERegularExpressionError &) {
        }
    }
    names.sort();
    return names;
}

} // namespace

// Texts and start values come first and handlers after them, so the start values trigger nothing.
// The two Show calls at the end bring the visible fields in line with the chosen "All" settings.
void TBackupForm::InitFilesPage()
{
    laRegular.SetCaption(Tr("As regular expression"));
    laRegular.SetVisible(false);
    edFilter.SetText(Tr("All files"));
    bbApplyTimeslot.SetCaption(Tr("Apply settings"));
    PreviewBtn.SetCaption(Tr("Preview"));
    gbTimeSlot.SetCaption(Tr("Time slot"));
    gbSize.SetCaption(Tr("File size"));
    // The item index is cast straight to TTimeMode and back, so the order here must match the
    // enum. Moving an item would store a different mode under the same text.
    cbTimeSlot.SetItems({Tr("All"), Tr("All since"), Tr("All before"), Tr("Time period"), Tr("Today from"),
                         Tr("Not older than"), Tr("Older than"), Tr("Since last backup")});
    cbTimeSlot.SetItemIndex(0);
    rgTimeSelect.SetCaption(Tr("Timestamp"));
    // The index is stored as TTimeRef by a cast, so this order is bound to that enum too.
    rgTimeSelect.SetItems({Tr("Modified"), Tr("Created"), Tr("Both")});
    rgTimeSelect.SetColumns(3);
    rgTimeSelect.SetItemIndex(0);
    FromDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    ToDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    laFrom.SetCaption(Tr("from:"));
    laTo.SetCaption(Tr("to:"));
    laDays.SetCaption(Tr("days"));
    edDays.Name = QStringLiteral("edDays");
    // The same range, 1 to 9999, is enforced again when bbApplyTimeslotClick stores the count.
    edDays.SetMinValue(1);
    edDays.SetMaxValue(9999);
    edDays.SetRangeCheck(true);
    edDays.SetValue(1);
    udDays.SetAssociate(&edDays);
    rbSzAll.SetCaption(Tr("All"));
    rbSzSmaller.SetCaption(Tr("Smaller than"));
    rbSzLarger.SetCaption(Tr("Larger than"));
    rbSzBetween.SetCaption(Tr("Between"));
    laAnd.SetCaption(Tr("and"));
    // Checked before the handlers are wired, so nothing runs.
    JoinRadioButtons({&rbSzAll, &rbSzSmaller, &rbSzLarger, &rbSzBetween});
    rbSzAll.SetChecked(true);

    FilterBtn.OnClick = [this](TControlState &) { FilterBtnClick(); };
    CopyBtn.OnClick = [this](TControlState &) { CopyBtnClick(); };
    CopyTimeBtn.OnClick = [this](TControlState &) { CopyTimeBtnClick(); };
    bbApplyTimeslot.OnClick = [this](TControlState &) { bbApplyTimeslotClick(); };
    cbTimeSlot.OnChange = [this](TControlState &) { cbTimeSlotCloseUp(); };
    rgTimeSelect.OnClick = [this](TControlState &) { rgTimeSelectClick(); };
    FromDate.OnChange = [this](TControlState &) { FromDateChange(); };
    ToDate.OnChange = [this](TControlState &) { ToDateChange(); };
    // Wires one box of an include/exclude pair. AField names the attribute as a member pointer,
    // which is resolved at the click against the entry current then, so changing the entry needs
    // no new wiring.
    const auto attr = [this](TCheckBoxState &AOwn, TCheckBoxState &AOther, bool AInclude,
                             TAttrMode TAttributes::*AField) {
        // The boxes show no text of their own (the grid's labels name row
        // and column): the hint names each for tool tips and assistive
        // technology.
        const QString name = AField == &TAttributes::Archive    ? Tr("Archive")
                             : AField == &TAttributes::ReadOnly ? Tr("Read-only")
                             : AField == &TAttributes::Hidden   ? Tr("Hidden")
                                                                : Tr("System");
        AOwn.SetHint(GuardedFormat(AInclude ? Tr("Only files with the attribute \"%s\"")
                                            : Tr("Not files with the attribute \"%s\""),
                                   name));
        // AOwn and AOther are references to the form's boxes, so capturing them by reference stays
        // valid after this helper returns.
        AOwn.OnClick = [this, &AOwn, &AOther, AInclude, AField](TControlState &) {
            // Gives the reference parameter something to bind to when there is no entry;
            // AttrBoxClick then returns before it uses it.
            TAttrMode dummy = TAttrMode::amIgnore;
            AttrBoxClick(AOwn, AOther, AInclude, ExtList ? ExtList->Attributes.*AField : dummy);
        };
    };
    // Each pair is wired twice with the roles swapped, because either box must be able to clear
    // the other.
    attr(cbArcInclude, cbArcExclude, true, &TAttributes::Archive);
    attr(cbArcExclude, cbArcInclude, false, &TAttributes::Archive);
    attr(cbRoInclude, cbRoExclude, true, &TAttributes::ReadOnly);
    attr(cbRoExclude, cbRoInclude, false, &TAttributes::ReadOnly);
    attr(cbHidInclude, cbHidExclude, true, &TAttributes::Hidden);
    attr(cbHidExclude, cbHidInclude, false, &TAttributes::Hidden);
    attr(cbSysInclude, cbSysExclude, true, &TAttributes::System);
    attr(cbSysExclude, cbSysInclude, false, &TAttributes::System);
    rbSzAll.OnClick = [this](TControlState &) { rbSzAllClick(); };
    rbSzSmaller.OnClick = [this](TControlState &) { rbSzSmallerClick(); };
    rbSzLarger.OnClick = [this](TControlState &) { rbSzLargerClick(); };
    rbSzBetween.OnClick = [this](TControlState &) { rbSzBetweenClick(); };
    ShowTimeSlotControls();
    ShowSizeEdits();
}

// ---- Filling the page ----

void TBackupForm::ShowFileFilterPage()
{
    // Filling the boxes runs their handlers; none may store or mark
    // anything.
    const bool busy = UpdateBusy;
    // Kept so that showing another entry does not make the task look edited.
    const TEditStatus status = EditStatus;
    UpdateBusy = true;

    // Without an entry the page is filled from default-constructed settings instead of being left
    // with the values of the last one.
    const TExtensionList *list = ExtList;
    const bool fileMode = list && list->SubDirMode == TSubDirMode::sdmFiles;
    FilterBtn.SetCaption(fileMode ? Tr("Files") : Tr("Settings"));
    ShowFilterMask();
    // Copying takes the settings of the entry above, so the first entry (index 0) and no selection
    // (-1) have no source.
    const bool canCopy = list && SelectedDirBox.ItemIndex() > 0 && !fileMode;
    CopyBtn.SetEnabled(canCopy);
    CopyTimeBtn.SetEnabled(canCopy);

    const TTimePeriod period = list ? list->TmPeriod : TTimePeriod();
    // One picker carries two stored values: the day from Dat1 and the time from DayTime. It shows
    // the one or the other depending on its kind.
    FromDate.SetDateTime(WholeDays(period.Dat1) + MinuteOfDay(period.DayTime));
    // Set after FromDate, whose handler may have raised the end date. With 5 still shown as the
    // end and an entry running from day 10 to 20, FromDate first lifts the end to 10, and this
    // line then makes it 20.
    ToDate.SetDateTime(WholeDays(period.Dat2));
    edDays.SetValue(period.Days);
    const int slot = int(period.Mode);
    // A stored mode beyond the last combo item is shown as item 0, "All"; the entry itself keeps
    // its mode.
    cbTimeSlot.SetItemIndex(slot <= kLastSlotItem ? slot : 0);
    rgTimeSelect.SetVisible(period.Mode != TTimeMode::tmAll);
    rgTimeSelect.SetItemIndex(int(period.TmRef));

    const TSizeLimits sizes = list ? list->SizeLimits : TSizeLimits();
    // These texts are rounded, while the entry keeps the exact byte counts. ReadSizeLimits relies
    // on the same formatting to recognise an untouched field.
    edMin.SetText(ByteSizeText(false, sizes.MinSize));
    edMax.SetText(ByteSizeText(false, sizes.MaxSize));
    switch (sizes.Mode) {
    case TSizeMode::szSmaller:
        rbSzSmaller.SetChecked(true);
        break;
    case TSizeMode::szLarger:
        rbSzLarger.SetChecked(true);
        break;
    case TSizeMode::szBetween:
        rbSzBetween.SetChecked(true);
        break;
    default:
        rbSzAll.SetChecked(true);
        break;
    }
    // Must come after the combo box is set, since the visible time fields are chosen by its index
    // and not by the entry.
    ShowTimeSlotControls();
    ShowSizeEdits();

    const TAttributes attrs = list ? list->Attributes : TAttributes();
    const std::pair<TCheckBoxState *, TCheckBoxState *> boxes[] = {
        {&cbArcInclude, &cbArcExclude}, {&cbRoInclude, &cbRoExclude},
        {&cbHidInclude, &cbHidExclude}, {&cbSysInclude, &cbSysExclude}};
    // Same order as the boxes above; the loops pair the two arrays by index.
    const TAttrMode modes[] = {attrs.Archive, attrs.ReadOnly, attrs.Hidden, attrs.System};
    for (int i = 0; i < 4; ++i) {
        boxes[i].first->SetChecked(false);
        boxes[i].second->SetChecked(false);
    }
    for (int i = 0; i < 4; ++i) {
        // amIgnore matches neither comparison, so both boxes of the pair stay off.
        boxes[i].first->SetChecked(modes[i] == TAttrMode::amInclude);
        boxes[i].second->SetChecked(modes[i] == TAttrMode::amExclude);
    }

    // Back to the former value rather than to false: if a caller was already filling the form, its
    // own guard has to stay in force.
    UpdateBusy = busy;
    if (EditStatus != status)
        SetEditStatus(status);
}

// Works the filter's mode into the shown phrase. A text a|b with fmInclude reads "only a|b", and
// the hint lists a and b on separate lines.
void TBackupForm::ShowFilterMask()
{
    if (!ExtList) {
        laRegular.SetVisible(false);
        edFilter.SetText(Tr("All files"));
        edFilter.SetHint(QString());
        return;
    }
    const TTextFilter &filter = ExtList->FFilter;
    const QString text = ExtList->ShownFileFilter();
    laRegular.SetVisible(filter.Regular());
    switch (filter.Mode()) {
    case TFilterMode::fmInclude:
        edFilter.SetText(GuardedFormat(Tr("only %s"), text));
        break;
    case TFilterMode::fmExclude:
        edFilter.SetText(GuardedFormat(Tr("all except %s"), text));
        break;
    default:
        edFilter.SetText(Tr("All files"));
        break;
    }
    // Replaces in a copy, because replace() changes the string it is called on.
    edFilter.SetHint(QString(text).replace(QLatin1Char('|'), QLatin1Char('\n')));
}

// The rescan after a change of time slot, attributes or size, which NoAutoUpdate turns off. The
// name filter buttons call RefreshCurrentDir themselves and so are not held back by that switch.
void TBackupForm::AutoRescan()
{
    if (!NoAutoUpdate)
        RefreshCurrentDir(false, true, true);
}

// ---- Name filter ----

void TBackupForm::FilterBtnClick()
{
    if (!ExtList)
        return;
    TExtensionList &list = *ExtList;
    bool ok = false;
    if (list.SubDirMode == TSubDirMode::sdmFiles) {
        // Picked names, not masks: each is written as the mask of exactly
        // that name.
        QStringList names = PickedNames(list.SPath, list.FFilter);
        // PickedNames ignores the mode, so it travels to the dialog and back separately.
        bool except = list.FFilter.Mode() == TFilterMode::fmExclude;
        if (OnSelectFilesDialog && OnSelectFilesDialog(list.SPath, names, except)) {
            // A filter of the entry's own kind: it reads the masks as
            // they are written for it.
            const bool fileMasks = list.FFilter.IsFileFilter();
            TTextFilter filter(fileMasks, true);
            filter.SetRegular(false);
            filter.SetMode(except ? TFilterMode::fmExclude : TFilterMode::fmInclude);
            try {
                // The masks are set on a separate filter because this can throw. The entry's
                // filter is replaced only after it succeeded, so a rejected filter leaves the
                // entry as it was.
                filter.SetFilter(FileNamesToFilter(names, fileMasks));
                list.FFilter.Assign(filter);
                ok = true;
            } catch (const EFilterError &e) {
                ShowErrorBoxAt(BottomLeftOf(FilterBtn), e.Message(), TDefaultMonitor::dmActiveForm);
            }
        }
    } else {
        ok = EditFilterAt(BottomLeftOf(FilterBtn), Tr("Filter for filenames"), Tr("Backup files"), true, false,
                          list.FFilter);
    }
    // A cancelled dialog and a rejected filter both end here, with no rescan and no change of the
    // edit status.
    if (!ok)
        return;
    // The entry's line in the list is built from its settings, so it is written anew after the
    // filter changed.
    const int index = SelectedDirBox.ItemIndex();
    if (index >= 0) {
        QString text;
        GetDirEntryText(list, true, text, false);
        SelectedDirBox.SetString(index, text);
    }
    ShowFilterMask();
    RefreshCurrentDir(btnFilesUpdate.Enabled(), true, false);
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::CopyBtnClick()
{
    // Takes over the name filter of the entry directly above, then does the same follow-up work as
    // FilterBtnClick: list text, shown mask, rescan, edit status.
    const int index = SelectedDirBox.ItemIndex();
    if (!ExtList || index <= 0)
        return;
    ExtList->FFilter.Assign(SelectedDirBox.Objects(index - 1).FFilter);
    QString text;
    GetDirEntryText(*ExtList, true, text, false);
    SelectedDirBox.SetString(index, text);
    ShowFilterMask();
    RefreshCurrentDir(btnFilesUpdate.Enabled(), true, false);
    SetEditStatus(TEditStatus::esChanged);
}

// ---- Time slot ----

void TBackupForm::cbTimeSlotCloseUp()
{
    if (!ExtList || UpdateBusy)
        return;
    const int index = cbTimeSlot.ItemIndex();
    // Index 0 and "nothing selected" (-1) both become tmAll, so the cast sees only 1 to
    // kLastSlotItem.
    const TTimeMode mode = index >= 1 && index <= kLastSlotItem ? TTimeMode(index) : TTimeMode::tmAll;
    // Choosing the present slot again causes no rescan and does not mark the task as changed.
    if (mode == ExtList->TmPeriod.Mode)
        return;
    // Stored before the settings are applied, because bbApplyTimeslotClick decides by this mode
    // whether the day count has to be valid.
    ExtList->TmPeriod.Mode = mode;
    rgTimeSelect.SetVisible(mode != TTimeMode::tmAll);
    bbApplyTimeslotClick();
}

void TBackupForm::bbApplyTimeslotClick()
{
    // Moves the values of the time controls into the entry. It runs for the button as well as
    // right after a new slot is chosen.
    if (!ExtList)
        return;
    TTimePeriod &period = ExtList->TmPeriod;
    // As when the focus leaves the day count: a count outside its range
    // is not stored (the rest is).
    bool daysRead = true;
    // The count is checked only in the two modes that show it; in the others a bad text in the
    // hidden field must not raise a message.
    if (period.Mode == TTimeMode::tmLastDays || period.Mode == TTimeMode::tmPrevDays) {
        daysRead = TakeRangeValue(edDays, [this](const QString &AMessage) {
            ShowErrorBoxAt(TopRightOf(edDays), AMessage, TDefaultMonitor::dmActiveForm);
        });
    }
    // With no item selected the stored reference stays, as -1 is not a valid value to cast.
    if (rgTimeSelect.ItemIndex() >= 0)
        period.TmRef = TTimeRef(rgTimeSelect.ItemIndex());
    period.Dat1 = WholeDays(FromDate.DateTime());
    period.Dat2 = WholeDays(ToDate.DateTime());
    period.DayTime = MinuteOfDay(FromDate.DateTime());
    // Clamped before the cast, so the 64-bit value fits: 0 becomes 1 and 12000 becomes 9999.
    if (daysRead)
        period.Days = int32_t(std::clamp<int64_t>(edDays.Value(), 1, 9999));
    TimeSlotChanged();
    // Done last because TimeSlotChanged hides the time fields and shows them again, and
    // FocusControl refuses a hidden control.
    if (!daysRead)
        FocusControl(edDays);
}

void TBackupForm::rgTimeSelectClick()
{
    // Unlike the dates, the choice of timestamp is stored at once.
    if (!ExtList || UpdateBusy || rgTimeSelect.ItemIndex() < 0)
        return;
    ExtList->TmPeriod.TmRef = TTimeRef(rgTimeSelect.ItemIndex());
    TimeSlotChanged();
}

void TBackupForm::FromDateChange()
{
    // For "Today from" the picker shows a time, which is stored at once and has no bearing on the
    // end date.
    if (FromDate.Kind() == TDateTimePickerState::TKind::dtkTime) {
        if (!ExtList || UpdateBusy)
            return;
        ExtList->TmPeriod.DayTime = MinuteOfDay(FromDate.DateTime());
        AutoRescan();
        SetEditStatus(TEditStatus::esChanged);
        return;
    }
    // Dates wait for "Apply settings"; only the range is kept in order.
    if (WholeDays(ToDate.DateTime()) < WholeDays(FromDate.DateTime()))
        ToDate.SetDateTime(WholeDays(FromDate.DateTime()));
}

void TBackupForm::ToDateChange()
{
    // Moves the start back to the new end but keeps its time of day, which is stored as DayTime. A
    // start on day 10 at 08:30 with the end set to day 7 becomes day 7 at 08:30. The days are then
    // equal, so FromDateChange finds nothing to correct and the two handlers do not keep calling
    // each other.
    if (WholeDays(ToDate.DateTime()) < WholeDays(FromDate.DateTime()))
        FromDate.SetDateTime(WholeDays(ToDate.DateTime()) + MinuteOfDay(FromDate.DateTime()));
}

void TBackupForm::CopyTimeBtnClick()
{
    const int index = SelectedDirBox.ItemIndex();
    if (!ExtList || index <= 0)
        return;
    ExtList->TmPeriod = SelectedDirBox.Objects(index - 1).TmPeriod;
    QString text;
    GetDirEntryText(*ExtList, true, text, false);
    SelectedDirBox.SetString(index, text);
    TimeSlotChanged();
    // While TimeSlotChanged ran, the combo box still showed the former slot. This fills the
    // controls from the copied period and chooses the visible fields again.
    ShowFileFilterPage();
    SetEditStatus(TEditStatus::esChanged);
}

// The common end of each change to the time slot. Callers store the new period in the entry first,
// so that the rescan can work with it.
void TBackupForm::TimeSlotChanged()
{
    ShowTimeSlotControls();
    AutoRescan();
    UpdateDirAvailability();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::ShowTimeSlotControls()
{
    // Everything is hidden first, so each case below names only what it needs and nothing remains
    // from the former slot.
    for (TControlState *control : std::initializer_list<TControlState *>{
             &bbApplyTimeslot, &edDays, &udDays, &laDays, &laFrom, &laTo, &laSince, &FromDate, &ToDate})
        control->SetVisible(false);
    // Only "Today from" switches to a time. Without this reset FromDateChange would go on treating
    // a date as a time of day.
    FromDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    switch (cbTimeSlot.ItemIndex()) {
    case int(TTimeMode::tmNewer):
        FromDate.SetVisible(true);
        bbApplyTimeslot.SetVisible(true);
        break;
    case int(TTimeMode::tmOlder):
        ToDate.SetVisible(true);
        bbApplyTimeslot.SetVisible(true);
        break;
    case int(TTimeMode::tmSpan):
        laFrom.SetVisible(true);
        laTo.SetVisible(true);
        FromDate.SetVisible(true);
        ToDate.SetVisible(true);
        bbApplyTimeslot.SetVisible(true);
        break;
    case int(TTimeMode::tmToday):
        FromDate.SetKind(TDateTimePickerState::TKind::dtkTime, PickerTimeFormat);
        FromDate.SetVisible(true);
        bbApplyTimeslot.SetVisible(true);
        break;
    case int(TTimeMode::tmLastDays):
    case int(TTimeMode::tmPrevDays):
        edDays.SetVisible(true);
        udDays.SetVisible(true);
        laDays.SetVisible(true);
        bbApplyTimeslot.SetVisible(true);
        break;
    case int(TTimeMode::tmUpdate):
        // Shows the time of the last backup; there is nothing to enter, hence no button to apply
        // it.
        laSince.SetCaption(DateTimeText(LastBackupTime));
        laSince.SetVisible(true);
        break;
    default:
        break;
    }
    // Runs after the visibility is settled, since FilesPlaceOf decides by it.
    if (OnArrangeFilesPage)
        OnArrangeFilesPage();
}

// Names the control next to which AControl is to be placed. Null means that it is hidden or has no
// such neighbour among the cases here.
const TControlState *TBackupForm::FilesPlaceOf(const TControlState &AControl) const
{
    if (!AControl.Visible())
        return nullptr;
    const int slot = cbTimeSlot.ItemIndex();
    // The fields of the time slot stand below the combo box, or, for a
    // period, beside "from:" and "to:".
    if (&AControl == &FromDate)
        return slot == int(TTimeMode::tmSpan) ? &laFrom : &cbTimeSlot;
    if (&AControl == &ToDate)
        return slot == int(TTimeMode::tmSpan) ? &laTo : &cbTimeSlot;
    if (&AControl == &edDays)
        return &cbTimeSlot;
    // laFrom serves as the anchor although it is itself hidden in this slot.
    if (&AControl == &laSince)
        return &laFrom;
    if (&AControl == &udDays || &AControl == &laDays)
        return &edDays;
    // The button follows the last field shown: the day count if visible, else the end date, else
    // the start date. In a period both dates are visible and the end date wins.
    if (&AControl == &bbApplyTimeslot) {
        if (edDays.Visible())
            return &edDays;
        return ToDate.Visible() ? &ToDate : &FromDate;
    }
    // The size fields: beside a size radio button.
    const TSizeMode mode = ExtList ? ExtList->SizeLimits.Mode : TSizeMode::szAll;
    if (&AControl == &edMin)
        return mode == TSizeMode::szLarger ? &rbSzLarger : &rbSzSmaller;
    if (&AControl == &edMax)
        return mode == TSizeMode::szBetween ? &rbSzBetween : &rbSzSmaller;
    if (&AControl == &laAnd)
        return &rbSzBetween;
    return nullptr;
}

// ---- Attributes ----

void TBackupForm::AttrBoxClick(TCheckBoxState &AOwn, TCheckBoxState &AOther, bool AOwnIsInclude, TAttrMode &AMode)
{
    if (UpdateBusy || !ExtList)
        return;
    // A file cannot be both required and barred by one attribute, so checking a box clears its
    // partner. If that runs the partner's handler, the nested call already stores the new mode,
    // and the outer call then finds it unchanged in SetAttrMode.
    if (AOwn.Checked())
        AOther.SetChecked(false);
    // Translates "clicked and other" back into "include and exclude". With both off, SetAttrMode
    // gets amIgnore.
    TCheckBoxState &include = AOwnIsInclude ? AOwn : AOther;
    TCheckBoxState &exclude = AOwnIsInclude ? AOther : AOwn;
    SetAttrMode(include.Checked(), exclude.Checked(), AMode);
}

void TBackupForm::SetAttrMode(bool AInclude, bool AExclude, TAttrMode &AMode)
{
    const TAttrMode mode =
        AInclude ? TAttrMode::amInclude : (AExclude ? TAttrMode::amExclude : TAttrMode::amIgnore);
    // Stops here when nothing changed, which spares the rescan and the edit mark.
    if (mode == AMode)
        return;
    AMode = mode;
    SetEditStatus(TEditStatus::esChanged);
    UpdateDirAvailability();
    AutoRescan();
}

// ---- Size limits ----

void TBackupForm::ShowSizeEdits()
{
    // "Larger than" needs only the lower limit, "Smaller than" only the upper one. The mode comes
    // from the entry and not from the radio buttons, so it must be stored before this call.
    const TSizeMode mode = ExtList ? ExtList->SizeLimits.Mode : TSizeMode::szAll;
    edMin.SetVisible(mode == TSizeMode::szLarger || mode == TSizeMode::szBetween);
    edMax.SetVisible(mode == TSizeMode::szSmaller || mode == TSizeMode::szBetween);
    laAnd.SetVisible(mode == TSizeMode::szBetween);
    if (OnArrangeFilesPage)
        OnArrangeFilesPage();
}

// Reads a size field into the entry's limit if AWhich asks for it and the mode uses it. Returns 0
// when the limit is valid or there was nothing to read, 1 when the lower limit does not read and 2
// when the upper one does not; the old limit then stays.
int TBackupForm::ReadSizeLimits(int AWhich)
{
    if (!ExtList)
        return 0;
    TSizeLimits &limits = ExtList->SizeLimits;
    const TSizeMode mode = limits.Mode;
    TEditState *field = nullptr;
    int64_t *value = nullptr;
    int failure = 0;
    if ((AWhich & kSizeUpper) && (mode == TSizeMode::szSmaller || mode == TSizeMode::szBetween)) {
        field = &edMax;
        value = &limits.MaxSize;
        failure = 2;
    } else if ((AWhich & kSizeLower) && (mode == TSizeMode::szLarger || mode == TSizeMode::szBetween)) {
        field = &edMin;
        value = &limits.MinSize;
        failure = 1;
    } else {
        return 0;
    }
    // The size text is rounded: a field still showing the text of its
    // limit keeps the limit exactly.
    if (field->Text() == ByteSizeText(false, *value))
        return 0;
    int64_t size = 0;
    // Negative sizes are refused like text that does not parse.
    if (TryStrToByteSize(field->Text().trimmed(), size) && size >= 0) {
        *value = size;
        // The field gets the standard text of the new limit, so the next call recognises it as
        // untouched.
        field->SetText(ByteSizeText(false, size));
        return 0;
    }
    ShowErrorBoxAt(TopRightOf(gbSize), Tr("Invalid size value!"), TDefaultMonitor::dmActiveForm);
    if (field->Visible())
        FocusControl(*field);
    return failure;
}

// The common end of a change of size mode. The mode must already be in the entry, because
// ShowSizeEdits reads it there.
void TBackupForm::SizeModeChanged()
{
    ShowSizeEdits();
    AutoRescan();
    UpdateDirAvailability();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::rbSzAllClick()
{
    // A click on the active mode does nothing. Switching to "All" leaves MinSize and MaxSize
    // stored, so a later return to a limit finds the old value.
    if (UpdateBusy || !ExtList || ExtList->SizeLimits.Mode == TSizeMode::szAll)
        return;
    ExtList->SizeLimits.Mode = TSizeMode::szAll;
    SizeModeChanged();
}

void TBackupForm::rbSzSmallerClick()
{
    if (UpdateBusy || !ExtList || ExtList->SizeLimits.Mode == TSizeMode::szSmaller)
        return;
    // Set first, because ReadSizeLimits skips a field that the current mode does not use.
    ExtList->SizeLimits.Mode = TSizeMode::szSmaller;
    // A text that does not read keeps the old limit, which then applies.
    ReadSizeLimits(kSizeUpper);
    SizeModeChanged();
}

void TBackupForm::rbSzLargerClick()
{
    if (UpdateBusy || !ExtList || ExtList->SizeLimits.Mode == TSizeMode::szLarger)
        return;
    ExtList->SizeLimits.Mode = TSizeMode::szLarger;
    ReadSizeLimits(kSizeLower);
    SizeModeChanged();
}

void TBackupForm::rbSzBetweenClick()
{
    if (UpdateBusy || !ExtList || ExtList->SizeLimits.Mode == TSizeMode::szBetween)
        return;
    ExtList->SizeLimits.Mode = TSizeMode::szBetween;
    if (ReadSizeLimits(kSizeLower | kSizeUpper) == 0)
        SizeModeChanged();
}

void TBackupForm::edMinExit(const QString &AText)
{
    if (!ExtList)
        return;
    // The view hands over the typed text; it goes into the field first, since ReadSizeLimits reads
    // it from there.
    edMin.SetText(AText);
    // Needed because a result of 0 also covers an untouched or unused field. With a lower limit of
    // 1024 and 1024 typed again, the values match and no rescan follows.
    const int64_t old = ExtList->SizeLimits.MinSize;
    // Leaving the field without a new limit changes nothing.
    if (ReadSizeLimits(kSizeLower) == 0 && ExtList->SizeLimits.MinSize != old) {
        AutoRescan();
        UpdateDirAvailability();
        SetEditStatus(TEditStatus::esChanged);
    }
}

// The counterpart for the upper limit. In a mode without one, such as "Larger than", nothing is
// read and the stored limit stays.
void TBackupForm::edMaxExit(const QString &AText)
{
    if (!ExtList)
        return;
    edMax.SetText(AText);
    const int64_t old = ExtList->SizeLimits.MaxSize;
    if (ReadSizeLimits(kSizeUpper) == 0 && ExtList->SizeLimits.MaxSize != old) {
        AutoRescan();
        UpdateDirAvailability();
        SetEditStatus(TEditStatus::esChanged);
    }
}

} // namespace vl
