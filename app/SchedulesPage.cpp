/*
 * Runs a page that edits one automatic backup entry at a time beside a list of the used ones.
 * ShowAutoTask fills the controls from a live entry and ApplyAutoTaskControls copies them back;
 * both go by FShown, so the shown entry has to be stored before another one is shown. TimeChanged
 * does not wait for that store: it writes weekdays and next start into the entry at once.
 * AtShowing keeps the change handlers quiet while the page is being filled. After a change,
 * UpdateSchedules rebuilds the list, and WaitActive is read only after UpdateScheduleFlags has
 * run.
 */
#include "app/SchedulesPage.h"

#include "app/BackupPage.h"
#include "app/MainForm.h"
#include "app/OwnSchedules.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "schedule/ScheduleDialogs.h"
#include "ui/TimeSlotDialog.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// One bit per item of the weekday combo, bit 0 Monday to bit 6 Sunday: 1 + 2 + 4 + 8 + 16 + 32 +
// 64 = 127. Wednesday and Friday together are 4 + 16 = 20.
constexpr uint32_t kAllDays = 127;
constexpr uint32_t kMondayOnly = 1;
// A tenth of a second: the due point of the logon and logoff entries lies
// just after midnight.
constexpr TDateTime kTenthSecond = 0.1 / 86400.0;

// Data is part of the key so that a row whose texts stay the same still counts as changed when its
// active or failed flag changes.
QString RowKey(const TScheduleRow &ARow)
{
    return ARow.Caption + QLatin1Char('\t') + ARow.SubText + ARow.AltText + QLatin1Char('\t') +
           QString::number(ARow.Data);
}

// The alternating schedule's code as lists show it beside an entry that
// is not "Never"; empty otherwise.
QString AltCode(const TAutoTask &AEntry)
{
    return AEntry.IsActive() ? AEntry.GetAltSchedDesc() : QString();
}

bool ShowsTime(TAutoStart AMode)
{
    return AMode == TAutoStart::asDailyAt || AMode == TAutoStart::asLogoff;
}

// A by-request entry has weekdays too, but ShowModeControls leaves out the run-if-missed box for
// it.
bool ShowsWeekdays(TAutoStart AMode)
{
    return AMode == TAutoStart::asDailyAt || AMode == TAutoStart::asWeekly || AMode == TAutoStart::asWeekDay ||
           AMode == TAutoStart::asByRequest;
}

// Today + the picker's time in whole minutes; a time not later than now
// means tomorrow.
TDateTime NextTimeOfDay(TDateTime APicker, TDateTime ANow)
{
    // A picker that cannot be read: tomorrow at noon.
    if (!std::isfinite(APicker))
        return std::floor(ANow) + 1.5;
    TDateTime t = std::floor(ANow) + MinuteOfDay(APicker);
    // With now = 45000.75 (18:00), a picker at 20:00 gives 45000.833 and stays today, while 08:00
    // gives 45000.333 and moves to 45001.333. A time equal to now also moves on by a day.
    if (t <= ANow)
        t += 1;
    return t;
}

// A priority that the combo does not offer shows as the first choice; the next
// ApplyAutoTaskControls then writes that first choice into the entry.
int PriorityIndex(TThreadPriority APriority)
{
    const auto it = std::find(kPriorityChoices.begin(), kPriorityChoices.end(), APriority);
    return it == kPriorityChoices.end() ? 0 : int(it - kPriorityChoices.begin());
}

int AutoEndIndex(TInteraction AMode)
{
    const auto it = std::find(kAutoEndChoices.begin(), kAutoEndChoices.end(), AMode);
    // Anything the combo does not offer shows as "Close automatically".
    return it == kAutoEndChoices.end() ? 1 : int(it - kAutoEndChoices.begin());
}

} // namespace

// ---- List and clipboard texts -------------------------------------------------------

void TScheduleListState::SetRows(const std::vector<TScheduleRow> &ARows)
{
    FRows = ARows;
    QStringList items;
    for (const TScheduleRow &r : FRows)
        items << RowKey(r);
    SetItems(items);
}

bool TScheduleListState::UserClick(int ARow)
{
    if (!AcceptsUser() || !IsItem(ARow))
        return false;
    // The row is selected before OnClick runs because lvSchedulesClick takes the clicked row from
    // ItemIndex().
    SetItemIndex(ARow);
    Fire(OnClick);
    return true;
}

// Undoes the numbering of ScheduleRows. The flags 128 and 256 are multiples of 128 and entry
// numbers end at 16, so masking with 127 strips the flags: 387 = 3 + 128 + 256 gives 386 & 127 =
// 2, the same index as the plain 3 of the pair's first row. A new flag has to be a multiple of 128
// as well.
int EntryOfRowData(int AData)
{
    if (AData <= 0)
        return -1;
    return AData < 2 ? AData - 1 : (AData - 1) & 127;
}

// Entries without a task file get no rows. Only the first row of a pair has a caption, which
// UpdateSchedules and lvSchedulesClick use to tell the two apart. The placeholder row has data 0,
// so it stands for no entry.
std::vector<TScheduleRow> ScheduleRows(const TAutoTaskAt &AAt)
{
    std::vector<TScheduleRow> rows;
    for (int i = 0; i < kAutoTaskCount; ++i) {
        const TAutoTask *e = AAt(i);
        if (!e || e->TaskPath.isEmpty())
            continue;
        const int n = i + 1;
        rows.push_back({OrdinalText(n), Tr("Backup task") + QStringLiteral(": ") + e->TaskName, QString(), n});
        const QString alt = AltCode(*e);
        // Numbers in the data are 1-based so that 0 stays free for the placeholder. The fifth
        // entry gives 5, or 133 when active.
        int data = e->IsActive() ? n + kRowActive : n;
        if (e->ErrStatus > 0)
            data += kRowFailed;
        rows.push_back({QString(), e->GetScheduleDesc(),
                        alt.isEmpty() ? QString() : QStringLiteral(" (") + alt + QLatin1Char(')'), data});
    }
    if (rows.empty())
        rows.push_back({Tr("No automatic backups configured"), QString(), QString(), 0});
    return rows;
}

// Goes over the entries twice: the widths must be known from all of them before the first line can
// be padded. The same test for an empty TaskPath is needed in both passes, so that skipped entries
// do not widen the columns.
QString SchedulesClipboardText(const TAutoTaskAt &AAt, const QString &ATitle)
{
    const QString title = ATitle + QStringLiteral(" - ") + Tr("Automatic backups");
    // Columns at least 25 and 35 wide, wider where a name or schedule
    // needs it: a blank always parts them.
    qsizetype nameWidth = std::max<qsizetype>(25, Tr("Backup task").size() + 1);
    qsizetype scheduleWidth = 35;
    for (int i = 0; i < kAutoTaskCount; ++i)
        if (const TAutoTask *e = AAt(i); e && !e->TaskPath.isEmpty()) {
            nameWidth = std::max(nameWidth, e->TaskName.size() + 1);
            scheduleWidth = std::max(scheduleWidth, ScheduleEntryText(*e, DispTimeFormat).size() + 1);
        }
    const QString header = QString(5, QLatin1Char(' ')) + Tr("Backup task").leftJustified(nameWidth) + Tr("Schedule");
    QStringList entries;
    for (int i = 0; i < kAutoTaskCount; ++i) {
        const TAutoTask *e = AAt(i);
        if (!e || e->TaskPath.isEmpty())
            continue;
        // The number column is five characters wide, such as " 3:  " or "12:  ", which matches the
        // five blanks that start the header.
        QString line = (QString::number(i + 1).rightJustified(2) + QLatin1Char(':')).leftJustified(5) +
                       e->TaskName.leftJustified(nameWidth);
        const QString schedule = ScheduleEntryText(*e, DispTimeFormat);
        const QString alt = AltCode(*e);
        // The schedule is padded only when a code follows it, so lines without one carry no
        // trailing blanks.
        line += alt.isEmpty() ? schedule : schedule.leftJustified(scheduleWidth) + alt;
        entries << line;
    }
    // The dashes are as long as the longest entry line; with no used entries the width stays 0 and
    // that line is empty.
    qsizetype width = 0;
    for (const QString &l : entries)
        width = std::max(width, l.size());
    QStringList lines{title, QString(title.size(), QLatin1Char('=')), header, QString(width, QLatin1Char('-'))};
    lines << entries;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// ---- The page -------------------------------------------------------------------------

TSchedulesPage::TSchedulesPage(TBuMainForm &AMain) : FMain(AMain)
{
    for (int i = 0; i < kAutoTaskCount; ++i) {
        TButtonState &b = sbAutoNr[size_t(i)];
        b.SetCaption(QString::number(i + 1));
        b.SetTag(i + 1);
        // The handler takes the entry from the tag, not from the loop variable: button "3" has tag
        // 3 and opens index 2.
        b.OnClick = [this](TControlState &ASender) {
            Guarded(ASender, [this, &ASender] { sbAutoNrClick(ASender.Tag() - 1); });
        };
    }
    // At this point FShown is still -1, so Translate sets texts only and reads no entries.
    Translate();
    dtpAutoTime.SetKind(TDateTimePickerState::TKind::dtkTime, QStringLiteral("HH:mm"));
    cbAutoDays.SetDefaultIndex(0);

    // Makes an event handler from a member function; an exception in it is reported at the control
    // that was used. The handlers hold this and a reference to the control, so the page must stay
    // at one address.
    const auto guard = [this](TControlState &AAt, void (TSchedulesPage::*AHandler)()) {
        return [this, &AAt, AHandler](TControlState &) { Guarded(AAt, [this, AHandler] { (this->*AHandler)(); }); };
    };
    bbAutoSelect.OnClick = guard(bbAutoSelect, &TSchedulesPage::bbAutoSelectClick);
    bbAutoDelete.OnClick = guard(bbAutoDelete, &TSchedulesPage::bbAutoDeleteClick);
    bbAutoEdit.OnClick = guard(bbAutoEdit, &TSchedulesPage::bbAutoEditClick);
    bbAutoRun.OnClick = guard(bbAutoRun, &TSchedulesPage::bbAutoRunClick);
    bbShowLog.OnClick = guard(bbShowLog, &TSchedulesPage::bbShowLogClick);
    bbAltSettings.OnClick = guard(bbAltSettings, &TSchedulesPage::bbAltSettingsClick);
    bbCopyList.OnClick = guard(bbCopyList, &TSchedulesPage::bbCopyListClick);
    lvSchedules.OnClick = guard(lvSchedules, &TSchedulesPage::lvSchedulesClick);
    lvSchedules.OnDblClick = guard(lvSchedules, &TSchedulesPage::lvSchedulesDblClick);
    // Has no AtShowing test of its own because ChangeAutoStartMode begins with one. Index -1, no
    // choice, is dropped here.
    cbAutoStart.OnChange = [this](TControlState &) {
        Guarded(cbAutoStart, [this] {
            if (cbAutoStart.ItemIndex() >= 0)
                ChangeAutoStartMode(cbAutoStart.ItemIndex(), false);
        });
    };
    dtpAutoTime.OnChange = [this](TControlState &) {
        Guarded(dtpAutoTime, [this] {
            if (!AtShowing)
                TimeChanged();
        });
    };
    cbAutoDays.OnCloseUp = [this](TControlState &) {
        Guarded(cbAutoDays, [this] {
            if (!AtShowing)
                TimeChanged();
        });
    };

    OnNow = [] { return Now(); };
    OnEditAlternatingSchedule = [](TSchedule &ASched) { return EditAlternatingSchedule(ASched); };
    OnOpenFile = [](const TOpenFileRequest &ARequest, QString &AName) {
        return ValueDialogViews().OpenFile(ARequest, AName);
    };
    OnShowLog = [this](const QString &ALogFile) {
        if (FMain.BackupPage)
            FMain.BackupPage->ShowLog(ALogFile, false);
    };
    // AutoMode is still asNone, so the time and weekday controls start hidden.
    ShowModeControls();
}

void TSchedulesPage::Translate()
{
    gbEditSchedule.SetCaption(Tr("Edit backup schedule"));
    gbAutoTask.SetCaption(OrdinalText(std::max(FShown, 0) + 1) + Tr("Backup schedule"));
    edAutoName.SetHint(Tr("Name of automatic backup"));
    bbAutoSelect.SetCaption(Tr("Select"));
    bbAutoSelect.SetHint(Tr("Select backup task"));
    bbAutoDelete.SetCaption(Tr("Delete"));
    bbAutoDelete.SetHint(Tr("Delete backup schedule"));
    bbAutoEdit.SetHint(Tr("Edit backup task"));
    bbAutoRun.SetHint(Tr("Run unscheduled backup"));
    cbAutoStart.SetHint(Tr("Time schedule for backup"));
    laAutoTime.SetCaption(Tr("at"));
    dtpAutoTime.SetHint(Tr("Time of day"));
    laAutoDays.SetCaption(Tr("on these days of the week"));
    cbAutoDays.SetHintPrefix(Tr("Selected days: "));
    cbRunIfMissed.SetCaption(Tr("Run on next logon if scheduled start was missed"));
    gbAltSchedule.SetCaption(Tr("Alternating schedule"));
    bbAltSettings.SetCaption(Tr("Settings"));
    laAutoEnd.SetCaption(Tr("Status window"));
    laPriority.SetCaption(Tr("Backup priority"));
    cbPriority.SetHint(Tr("Process priority for automatic backup"));
    laLastBackup.SetCaption(Tr("Last backed up:"));
    bbShowLog.SetCaption(Tr("Show log"));
    bbShowLog.SetHint(Tr("Show log file"));
    laSchedules.SetCaption(Tr("Schedule for coming backups"));
    bbCopyList.SetHint(Tr("Copy list of schedules to clipboard"));
    // The choices in the language in use, the chosen ones kept.
    for (auto [combo, texts] : {std::pair{&cbAutoStart, AutoStartTexts()}, {&cbAutoEnd, InteractionTexts()},
                                {&cbPriority, ThreadPriorityTexts()}}) {
        // The index is read before the items are replaced and set again afterwards, so a change of
        // language does not change what the next store writes into the entry.
        const int index = combo->ItemIndex();
        combo->SetItems(texts);
        combo->SetItemIndex(index);
    }
    // Taken as a mask before SetItems for the same reason: the mask goes by position and does not
    // depend on the translated names.
    const uint32_t days = cbAutoDays.Selected();
    // Long name for the list, short name for the closed combo.
    cbAutoDays.SetItems({Tr("Monday|Mo"), Tr("Tuesday|Tu"), Tr("Wednesday|We"), Tr("Thursday|Th"), Tr("Friday|Fr"),
                         Tr("Saturday|Sa"), Tr("Sunday|Su")});
    cbAutoDays.SetSelected(days);
    // The shown entry's facts and the coming schedules too.
    if (FShown >= 0) {
        ShowModeControls();
        EntryChanged(FShown);
    }
}

// Dereferences without a test: FMain.Schedules must be set before the page shows or changes an
// entry. The constructor gets by without it.
TOwnSchedules &TSchedulesPage::Schedules() const
{
    return *FMain.Schedules;
}

// Callers test the result for null, since they also pass FShown before an entry was shown and the
// -1 of the placeholder row.
TAutoTask *TSchedulesPage::Entry(int AIndex) const
{
    return FMain.AutoTask(AIndex);
}

TAutoTaskAt TSchedulesPage::Entries() const
{
    return [this](int AIndex) { return Entry(AIndex); };
}

QPoint TSchedulesPage::PosOf(const TControlState &AControl) const
{
    return ControlPos ? ControlPos(AControl) : kDefaultPos;
}

TDateTime TSchedulesPage::CurrentTime() const
{
    return OnNow ? OnNow() : Now();
}

void TSchedulesPage::Guarded(const TControlState &AAt, const std::function<void()> &AHandler)
{
    // A failed fill must not leave the page deaf to the user.
    if (!ShowErrorsOf(AHandler, PosOf(AAt)))
        AtShowing = false;
}

// The getter and the setter test their own hook separately. Set both KeepRunning and
// SetKeepRunning or neither, or the page reads the option from one place and writes it to another.
bool TSchedulesPage::KeepRunningNow() const
{
    return KeepRunning ? KeepRunning() : FMain.Settings.KeepRunning;
}

void TSchedulesPage::SetKeepRunningNow(bool AValue)
{
    if (SetKeepRunning)
        SetKeepRunning(AValue);
    else
        FMain.Settings.KeepRunning = AValue;
}

void TSchedulesPage::UpdateExitCaptions()
{
    if (OnUpdateExitCaptions)
        OnUpdateExitCaptions();
}

// With AKeep the option can only be switched on: if it is on and nothing waits, it stays on.
// Without AKeep it follows WaitActive and goes off in that case.
void TSchedulesPage::FlagsChanged(bool AKeep)
{
    Schedules().UpdateScheduleFlags();
    SetKeepRunningNow((AKeep && KeepRunningNow()) || Schedules().WaitActive);
}

// ---- Showing and storing an entry ---------------------------------------------------

void TSchedulesPage::ShowAutoBackups(int AIndex)
{
    Guarded(gbAutoTask, [this, AIndex] {
        const int n = AIndex < 0 || AIndex >= kAutoTaskCount ? 0 : AIndex;
        // What the page shows of another entry is kept before it shows
        // this one; the entry itself may just have been changed by whoever
        // opens the page, so its controls are not written back.
        if (FShown >= 0 && FShown != n)
            ApplyAutoTaskControls(FShown);
        if (FMain.OnShowMainWindow)
            FMain.OnShowMainWindow(TMainPage::mpAutoBackup);
        // Shown first: an entry that cannot be shown is not selected in
        // the list either.
        ShowAutoTask(n);
        UpdateSchedules(FShown);
    });
}

// Daily shows time, weekdays and run-if-missed; logoff shows only the time, as "not before";
// weekly and weekday show days and run-if-missed; by request shows only days; the other modes show
// none of them. TimeChanged and ChangeAutoStartMode read these visibilities to decide what to
// compute, so call this after AutoMode changes and before them.
void TSchedulesPage::ShowModeControls()
{
    const bool time = ShowsTime(AutoMode);
    laAutoTime.SetCaption(AutoMode == TAutoStart::asLogoff ? Tr("not before") : Tr("at"));
    laAutoTime.SetVisible(time);
    dtpAutoTime.SetVisible(time);
    const bool days = ShowsWeekdays(AutoMode);
    laAutoDays.SetVisible(days);
    cbAutoDays.SetVisible(days);
    cbRunIfMissed.SetVisible(days && AutoMode != TAutoStart::asByRequest);
}

void TSchedulesPage::ShowAutoTask(int ANr)
{
    if (ANr < 0)
        return;
    // There are sixteen entries; any other number shows the first.
    const int n = ANr < kAutoTaskCount ? ANr : 0;
    TAutoTask *e = Entry(n);
    if (!e)
        return;
    // The task file may be unreadable: read before anything changes, so a
    // failure leaves the page on the entry it shows, and a later store
    // never puts that entry's controls into this one.
    const QString logText = LogText(*e);
    // From here on the page belongs to entry n. FShown and the controls must change together,
    // because ApplyAutoTaskControls trusts FShown to name the entry the controls show.
    Schedules().AutoTaskNr = n;
    FShown = n;
    FPressed = n;
    AtShowing = true;
    gbAutoTask.SetCaption(OrdinalText(n + 1) + Tr("Backup schedule"));

    // An entry without a name is treated as unused: its start mode is reset in the live entry, not
    // just on the page.
    if (e->TaskName.isEmpty())
        e->BuProcess = TAutoStart::asNone;
    ShowEntryFacts(*e, logText);

    AutoMode = e->BuProcess;
    // The combo's items stand in the order of TAutoStart, so the enum value is the item index.
    cbAutoStart.SetItemIndex(int(AutoMode));
    // The picker gets only the fraction of the day: 45000.75 becomes 0.75, which is 18:00.
    dtpAutoTime.SetDateTime(e->NextTime - std::floor(e->NextTime));
    cbAutoDays.SetSelected(e->WeekDay & kAllDays);
    ShowModeControls();
    cbRunIfMissed.SetChecked(e->RunIfMissed);

    cbPriority.SetItemIndex(PriorityIndex(e->ThPr));
    cbAutoEnd.SetItemIndex(AutoEndIndex(e->AutoEnd));
    AtShowing = false;
}

// Reads the task file on each call and may throw. Both callers therefore fetch the text before
// they set AtShowing or touch a control.
QString TSchedulesPage::LogText(const TAutoTask &AEntry)
{
    return Tr("Log: ") + LogModeText(uint8_t(TBackupPage::ReadTaskLogMode(AEntry.TaskPath)));
}

void TSchedulesPage::ShowEntryFacts(const TAutoTask &AEntry, const QString &ALogText)
{
    edAutoName.SetText(AEntry.TaskName);
    edAutoName.SetHint(AEntry.TaskPath.isEmpty() ? Tr("Name of automatic backup") : AEntry.TaskPath);
    // Editing goes by the task's name, while running and the log go by its file.
    bbAutoEdit.SetEnabled(!AEntry.TaskName.isEmpty());
    // Without a task file there is nothing to run and no log to show.
    bbAutoRun.SetEnabled(!AEntry.TaskPath.isEmpty());
    bbShowLog.SetEnabled(!AEntry.TaskPath.isEmpty());
    laLastTime.SetCaption(AEntry.LastTime <= 0 ? Tr("Not yet run")
                                               : FormatDateTime(DispDateFormat, AEntry.LastTime) + QLatin1Char(' ') +
                                                     FormatDateTime(DispTimeFormat, AEntry.LastTime));
    // Any status other than 0 gets a text here, while the list flags a row as failed only for a
    // status above 0.
    laLastStatus.SetCaption(AEntry.ErrStatus != 0 ? TaskErrorText(AEntry.ErrStatus) : QString());
    laLogMode.SetCaption(ALogText);
    laAltSchedule.SetCaption(AEntry.GetScheduleInfo());
}

// Which fields are written depends on AutoMode. Time and weekdays that a mode does not use must
// not overwrite the entry from hidden controls without thought: a new mode needs its own case
// here, or it falls to the default one, which takes NextTime from the picker.
void TSchedulesPage::ApplyAutoTaskControls(int ANr)
{
    if (ANr < 0 || ANr != FShown)
        return;
    TAutoTask *e = Entry(ANr);
    if (!e)
        return;
    const TDateTime now = CurrentTime();
    e->TaskName = edAutoName.Text();
    const uint32_t mask = cbAutoDays.Selected() & kAllDays;
    // Compared before BuProcess and WeekDay are overwritten; afterwards the old values would be
    // gone and no change would ever be seen.
    const bool changed = e->BuProcess != AutoMode || mask != e->WeekDay;
    e->BuProcess = AutoMode;
    switch (AutoMode) {
    case TAutoStart::asWeekly:
    case TAutoStart::asWeekDay:
        e->WeekDay = mask;
        e->RunIfMissed = cbRunIfMissed.Checked();
        // Storing an unchanged weekly or weekday entry keeps its NextTime, so merely leaving the
        // page does not reschedule it.
        if (changed)
            e->NextTime = TOwnSchedules::NextScheduledDay(mask, AutoMode == TAutoStart::asWeekDay, now);
        break;
    // NextTime is not touched here because TimeChanged wrote it when the picker or the weekdays
    // changed.
    case TAutoStart::asDailyAt:
        e->WeekDay = mask;
        e->RunIfMissed = cbRunIfMissed.Checked();
        break;
    case TAutoStart::asByRequest:
        e->WeekDay = mask;
        e->RunIfMissed = false;
        break;
    default:
        e->RunIfMissed = false;
        e->NextTime = NextTimeOfDay(dtpAutoTime.DateTime(), now);
        break;
    }
    // Index -1 means no choice, and the entry then keeps its own value. The same holds for the
    // priority.
    if (cbAutoEnd.ItemIndex() >= 0)
        e->AutoEnd = kAutoEndChoices[size_t(cbAutoEnd.ItemIndex())];
    if (cbPriority.ItemIndex() >= 0)
        e->ThPr = kPriorityChoices[size_t(cbPriority.ItemIndex())];
}

void TSchedulesPage::StoreShownEntry()
{
    ApplyAutoTaskControls(FShown);
}

void TSchedulesPage::EntryChanged(int AIndex)
{
    if (AtShowing || FShown < 0)
        return;
    Guarded(gbAutoTask, [this, AIndex] {
        // The list is rebuilt for a change in any entry; the controls below follow only when the
        // changed entry is the shown one.
        UpdateSchedules(FShown);
        const TAutoTask *e = Entry(FShown);
        if (AIndex != FShown || !e)
            return;
        // Mode, times, days and the combos keep what the user set: they
        // go into the entry when it is left or the settings are written.
        const QString logText = LogText(*e);
        AtShowing = true;
        ShowEntryFacts(*e, logText);
        AtShowing = false;
    });
}

void TSchedulesPage::WizardEntryStored(int ANr)
{
    Guarded(gbAutoTask, [this, ANr] {
        if (!Entry(ANr))
            return;
        // Fills the page from the entry without storing the controls first, so the values just put
        // into the entry are not overwritten by older ones. If this throws, the list and flags
        // stay as they were.
        ShowAutoTask(ANr);
        UpdateSchedules(ANr);
        FlagsChanged(true);
        UpdateExitCaptions();
    });
}

// The list is filled before the entry is shown, so it is up to date even when the entry's task
// file cannot be read. The remembered number is clamped to 0..15 because it may lie outside the
// entries.
void TSchedulesPage::PageShown(bool AFresh)
{
    Guarded(gbAutoTask, [this, AFresh] {
        if (FShown < 0 || AFresh) {
            const int n = FShown >= 0 ? FShown : std::clamp(Schedules().AutoTaskNr, 0, kAutoTaskCount - 1);
            UpdateSchedules(n);
            ShowAutoTask(n);
            return;
        }
        UpdateSchedules(FShown);
    });
}

// Writes weekdays and NextTime into the entry immediately. As the stored mask then equals the
// combo's, a later ApplyAutoTaskControls sees no change and keeps the NextTime computed here.
void TSchedulesPage::TimeChanged()
{
    TAutoTask *e = Entry(FShown);
    if (!e)
        return;
    const TDateTime now = CurrentTime();
    TDateTime t;
    if (dtpAutoTime.Visible()) {
        t = NextTimeOfDay(dtpAutoTime.DateTime(), now);
    } else {
        // Modes without a picker start from just after midnight. With now = 45000.6 that is
        // 45000.0000012 today, and for weekly 45001.0000012, one day later.
        t = std::floor(now) + kTenthSecond;
        if (AutoMode == TAutoStart::asWeekly)
            t += 1;
    }
    if (cbAutoDays.Visible()) {
        const uint32_t mask = cbAutoDays.Selected() & kAllDays;
        e->WeekDay = mask;
        // With weekdays shown, t is only the starting point of the search for a day that the mask
        // allows.
        e->NextTime = TOwnSchedules::NextScheduledDay(mask, true, t);
    } else {
        e->NextTime = t;
    }
    UpdateSchedules(FShown);
}

// Stores the new mode first, then sets the controls to that mode's defaults, and finally lets
// TimeChanged compute the next start from them. NoPrompt skips the question and also the test for
// an unchanged mode, so the deletion of an entry runs all the steps even when its mode was "Never"
// already.
void TSchedulesPage::ChangeAutoStartMode(int AMode, bool NoPrompt)
{
    if (AtShowing)
        return;
    if (WindowVisible && !WindowVisible()) {
        // Refused: the combo shows the stored mode again.
        cbAutoStart.SetItemIndex(int(AutoMode));
        return;
    }
    if (AMode < 0 || AMode > int(TAutoStart::asByRequest))
        return;
    const TAutoStart mode = TAutoStart(AMode);
    if (!NoPrompt) {
        if (mode == AutoMode)
            return;
        // The question stays empty when an entry goes from "Never" to a real mode, as nothing set
        // up is lost then; switching off or changing an active mode asks.
        QString question;
        if (mode == TAutoStart::asNone)
            question = GuardedFormat(Tr("Do you really want to disable this automatic backup (%s)?"), edAutoName.Text());
        else if (AutoMode != TAutoStart::asNone)
            question = GuardedFormat(Tr("Do you really want to change this automatic backup (%s)?"), edAutoName.Text());
        if (!question.isEmpty() &&
            !ConfirmBoxAt(PosOf(cbAutoStart), question, TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm)) {
            // Refills all controls from the entry, which puts the combo back to the old mode.
            ShowAutoTask(FShown);
            return;
        }
    }
    AutoMode = mode;
    ApplyAutoTaskControls(FShown);
    UpdateSchedules(FShown);
    FlagsChanged(true);
    UpdateExitCaptions();

    const TDateTime now = CurrentTime();
    // The current minute is never later than now, so TimeChanged moves it to the next day: chosen
    // at 14:30:20, the first start is 14:30 tomorrow.
    if (mode == TAutoStart::asDailyAt)
        dtpAutoTime.SetDateTime(MinuteOfDay(now));
    else if (mode == TAutoStart::asLogoff)
        dtpAutoTime.SetDateTime(8.0 / 24.0);
    cbAutoDays.SetSelected(mode == TAutoStart::asDailyAt || mode == TAutoStart::asByRequest ? kAllDays : kMondayOnly);
    ShowModeControls();
    // The visibility comes from ShowModeControls just above, so modes with a run-if-missed box
    // start with it checked. The entry itself gets this value with the next store, as
    // ApplyAutoTaskControls already ran.
    cbRunIfMissed.SetChecked(cbRunIfMissed.Visible());
    if (ShowsTime(mode) && OnFocusControl)
        OnFocusControl(dtpAutoTime);

    // Must come after the picker, the weekdays and their visibility are set, since it reads all
    // three.
    TimeChanged();
    // Daily, logoff and weekday entries start with the delayed closing of the status window, the
    // other modes with the prompt. Like the check box, this choice waits for the next store.
    const bool closes =
        mode == TAutoStart::asDailyAt || mode == TAutoStart::asLogoff || mode == TAutoStart::asWeekDay;
    cbAutoEnd.SetItemIndex(AutoEndIndex(closes ? TInteraction::iaDelay : TInteraction::iaPrompt));
}

void TSchedulesPage::UpdateSchedules(int ASelIndex)
{
    const std::vector<TScheduleRow> rows = ScheduleRows(Entries());
    lvSchedules.SetRows(rows);
    int sel = -1;
    // Looks for the captioned first row of the pair. An unused entry has no row, so sel stays -1
    // and nothing is selected; the placeholder has a caption but data 0 and is passed over.
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].Caption.isEmpty() && rows[i].Data > 0 && EntryOfRowData(rows[i].Data) == ASelIndex) {
            sel = int(i);
            break;
        }
    lvSchedules.SetItemIndex(sel);
    // The number buttons name their entries' tasks.
    for (int i = 0; i < kAutoTaskCount; ++i) {
        const TAutoTask *e = Entry(i);
        sbAutoNr[size_t(i)].SetHint(e ? e->TaskName : QString());
    }
    // Told last, when the list and the button hints already match the entries.
    if (OnSchedulesChanged)
        OnSchedulesChanged();
}

// ---- Handlers ----------------------------------------------------------------------------

void TSchedulesPage::sbAutoNrClick(int ANr)
{
    // Must precede ShowAutoTask, which replaces the controls and moves FShown. The flags are then
    // worked out from the stored entry, and "Keep running" follows WaitActive in both directions.
    ApplyAutoTaskControls(FShown);
    Schedules().UpdateScheduleFlags();
    SetKeepRunningNow(Schedules().WaitActive);
    ShowAutoTask(ANr);
    UpdateSchedules(FShown);
}

void TSchedulesPage::lvSchedulesClick()
{
    int row = lvSchedules.ItemIndex();
    const std::vector<TScheduleRow> &rows = lvSchedules.Rows();
    if (row < 0 || row >= int(rows.size()))
        return;
    // The index is taken out of the row data first; both rows of a pair give the same one, and the
    // placeholder gives -1.
    const int n = EntryOfRowData(rows[size_t(row)].Data);
    if (n < 0)
        return;
    // The second row of a pair stands for its first.
    if (rows[size_t(row)].Caption.isEmpty() && row > 0)
        lvSchedules.SetItemIndex(row - 1);
    // The shown entry stays as the user set it, unsaved changes included.
    if (n == FShown)
        return;
    ApplyAutoTaskControls(FShown);
    Schedules().UpdateScheduleFlags();
    SetKeepRunningNow(Schedules().WaitActive);
    ShowAutoTask(n);
}

void TSchedulesPage::lvSchedulesDblClick()
{
    const int row = lvSchedules.ItemIndex();
    const std::vector<TScheduleRow> &rows = lvSchedules.Rows();
    if (row < 0 || row >= int(rows.size()))
        return;
    // Both rows of a pair lead to the same task, and the placeholder leads to none. A task whose
    // file is gone is not opened.
    const TAutoTask *e = Entry(EntryOfRowData(rows[size_t(row)].Data));
    if (!e || e->TaskPath.isEmpty() || !XlFileExists(e->TaskPath, true))
        return;
    const QString task = e->TaskPath;
    FMain.AddBackupTask(task);
    // The current task is set before the backup page is asked to select it.
    FMain.CurrentTask = task;
    if (FMain.BackupPage)
        FMain.BackupPage->SelectCurrentBackupTask();
    if (FMain.OnShowMainWindow)
        FMain.OnShowMainWindow(TMainPage::mpBackup);
}

void TSchedulesPage::bbAutoSelectClick()
{
    const int nr = FShown;
    TAutoTask *e = Entry(nr);
    if (!e)
        return;
    // Asks only when the name edit is filled; a free entry takes the new task directly. The number
    // in the question is 1-based, so index 4 reads as 5.
    if (!edAutoName.Text().isEmpty() &&
        !ConfirmBoxAt(PosOf(bbAutoSelect), GuardedFormat(Tr("Replace automatic task no. %u?"), nr + 1),
                      TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
        return;
    const QString ext = QStringLiteral("buj");
    TOpenFileRequest request;
    request.Title = Tr("Select backup task");
    request.InitialDir = TaskFolder;
    request.Filter = GuardedFormat(Tr("Backup tasks|*.%s"), ext) + QLatin1Char('|') + Tr("all|*.*");
    QString name;
    if (!OnOpenFile || !OnOpenFile(request, name) || name.isEmpty())
        return;
    // A name typed without an extension gets the task extension: "daily" becomes "daily.buj",
    // while "daily.txt" stays as it is.
    if (ExtensionOf(LastPathElement(name)).isEmpty())
        name += QLatin1Char('.') + ext;
    e->TaskPath = name;
    e->TaskName = StripExtension(LastPathElement(name));
    // The edit is set here although ShowAutoTask sets it again: if that call fails on an
    // unreadable file, a later store would otherwise copy the old name over the new one.
    edAutoName.SetText(e->TaskName);
    edAutoName.SetHint(e->TaskPath);
    UpdateSchedules(nr);
    ShowAutoTask(nr);
    FlagsChanged(true);
}

void TSchedulesPage::bbAutoDeleteClick()
{
    const int nr = FShown;
    TAutoTask *e = Entry(nr);
    if (!e)
        return;
    // Passes mbNo, where the page's other questions pass mbYes, because removing an entry cannot
    // be undone here.
    if (ConfirmBoxAt(PosOf(bbAutoDelete),
                     GuardedFormat(Tr("Do you really want to remove this automatic backup (%s)?"), e->TaskName),
                     TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm)) {
        e->TaskPath.clear();
        e->TaskName.clear();
        // The edit must be empty before ChangeAutoStartMode runs, because its
        // ApplyAutoTaskControls copies the edit into TaskName and would bring the removed name
        // back.
        edAutoName.SetText(QString());
        edAutoName.SetHint(Tr("Name of automatic backup"));
        e->Reset();
        cbAutoStart.SetItemIndex(int(TAutoStart::asNone));
        ChangeAutoStartMode(int(TAutoStart::asNone), true);
        // The page shows the free entry as such.
        ShowAutoTask(nr);
    }
    UpdateSchedules(nr);
    // Without AKeep, so "Keep running" goes off when no remaining entry needs it; the call inside
    // ChangeAutoStartMode could only keep it on. This and the list update also run when the user
    // declines.
    FlagsChanged(false);
}

void TSchedulesPage::bbAutoEditClick()
{
    const TAutoTask *e = Entry(FShown);
    if (!e || e->TaskName.isEmpty())
        return;
    const QString path = e->TaskPath;
    if (!FMain.OnEditBackupTask) {
        // Tells the user that there is no editor in this program.
        if (Schedules().EditBackupTask)
            Schedules().EditBackupTask(path, 0);
        return;
    }
    // An empty result means there is no saved task to go on with, so the current task stays.
    // Otherwise the returned path, which may differ from the one passed in, becomes the current
    // task.
    const QString saved = FMain.OnEditBackupTask(path);
    if (saved.isEmpty())
        return;
    FMain.CurrentTask = saved;
    FMain.AddBackupTask(saved);
    if (FMain.BackupPage)
        FMain.BackupPage->SelectCurrentBackupTask();
}

void TSchedulesPage::bbShowLogClick()
{
    const TAutoTask *e = Entry(FShown);
    if (!e || e->TaskPath.isEmpty())
        return;
    const QString log = GetTaskLogFileName(e->TaskPath);
    if (OnShowLog)
        OnShowLog(log);
}

void TSchedulesPage::bbAltSettingsClick()
{
    const int nr = FShown;
    // Stored first, so the list rebuilt at the end shows the entry as it stands on the page.
    ApplyAutoTaskControls(nr);
    TAutoTask *e = Entry(nr);
    if (!e || !OnEditAlternatingSchedule)
        return;
    // The dialog works on a copy; when it returns false, the entry's own schedule is untouched.
    TSchedule sched = e->SchedProps;
    if (!OnEditAlternatingSchedule(sched))
        return;
    e->SchedProps = sched;
    laAltSchedule.SetCaption(e->GetScheduleInfo());
    UpdateSchedules(nr);
}

void TSchedulesPage::bbAutoRunClick()
{
    const int nr = FShown;
    if (!Entry(nr) ||
        !ConfirmBoxAt(PosOf(bbAutoDelete), Tr("Run unscheduled backup"), TMsgDlgBtn::mbYes,
                      TDefaultMonitor::dmActiveForm))
        return;
    TOwnSchedules &s = Schedules();
    s.TaskActive = true;
    // Clears TaskActive when the method is left, also when RunAutoTasks throws; otherwise the flag
    // would stay set after a failed run.
    struct TClearActive {
        TOwnSchedules &S;
        ~TClearActive() { S.TaskActive = false; }
    } clear{s};
    // The entry is named by its 1-based number, so index 2 is passed as "#3".
    FMain.RunAutoTasks(QLatin1Char('#') + QString::number(nr + 1), kRunGiven, s.BuThPr, TInteraction::iaPrompt);
    // The run state changed; what the user set on the page stays.
    if (const TAutoTask *e = Entry(nr); e && FShown == nr) {
        laLastTime.SetCaption(e->LastTime <= 0 ? Tr("Not yet run")
                                               : FormatDateTime(DispDateFormat, e->LastTime) + QLatin1Char(' ') +
                                                     FormatDateTime(DispTimeFormat, e->LastTime));
        laLastStatus.SetCaption(e->ErrStatus != 0 ? TaskErrorText(e->ErrStatus) : QString());
    }
    UpdateSchedules(nr);
}

void TSchedulesPage::bbCopyListClick()
{
    if (OnCopyToClipboard)
        OnCopyToClipboard(SchedulesClipboardText(Entries(), TitleWithVersion(3)));
}

// Picks the entry in two steps: AEntry counts only if it still holds the current task's path,
// otherwise the first entry found for that task is used.
void TSchedulesPage::bbBuEditScheduleClick(int AEntry)
{
    Guarded(gbAutoTask, [this, AEntry] {
        const QString task = FMain.CurrentTask;
        const int first = task.isEmpty() ? -1 : Schedules().AutoTaskIndexOf(task, 0);
        if (first < 0)
            return;
        // The backup page's list may be older than the entries.
        const TAutoTask *listed = Entry(AEntry);
        const int nr = listed && listed->TaskPath == task ? AEntry : first;
        TAutoTask *e = Entry(nr);
        if (!e)
            return;
        // What the page shows goes into its entry first; the task's name
        // then wins over the name edit.
        ApplyAutoTaskControls(FShown);
        e->TaskPath = task;
        e->TaskName = StripExtension(LastPathElement(task));
        ShowAutoBackups(nr);
    });
}

void TSchedulesPage::bbBuAddScheduleClick(QPoint APos)
{
    if (!FMain.CurrentTask.isEmpty())
        FMain.AddSchedule(APos, FMain.CurrentTask, false);
}

} // namespace vl
