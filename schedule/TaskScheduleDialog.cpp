/*
 * Drives the wizard that creates or edits scheduled tasks, plus services that run, delete and
 * query them by index. The constructor wires captions, item lists and handlers. Execute then
 * passes to Run, which picks or builds a task definition, fills the controls, hands the dialog to
 * the installed view and, after OK, gives the result to Apply. InitTaskScheduler has to come
 * first, because each folder access goes through the scheduler pointer it stores. Run keeps
 * control state, the last name and the path between calls, so that a retry can continue where the
 * user stopped.
 */
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduleParts.h"

#include "backup/editor/BackupDialogViews.h"
#include "core/CommandLine.h"
#include "core/Format.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/System.h"
#include "schedule/StoredTask.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskTexts.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogs.h"

#include <QFile>

#include <cmath>
#include <exception>

namespace vl {

namespace {

// Holds the one view function shared by every dialog. As a function-local static it is built on
// first use, so a view may be installed during start-up regardless of the order of static objects.
// It stays empty until SetTaskScheduleDialogView is called, and Run answers mrCancel while it is
// empty.
TTaskScheduleDialogView &InstalledView()
{
    static TTaskScheduleDialogView View;
    return View;
}

QString RunningProgram()
{
    return ProgramCommand(ProgramName);
}

// Reads a whole file and picks the decoder from its first two bytes. AOk tells only whether the
// file could be opened; an empty file gives an empty string with AOk true, so callers must test
// AOk and not the text.
QString ReadTextFile(const QString &APath, bool &AOk)
{
    QFile file(APath);
    AOk = file.open(QIODevice::ReadOnly);
    if (!AOk)
        return QString();
    const QByteArray bytes = file.readAll();
    // Exported definitions are UTF-16 with a byte-order mark; others UTF-8.
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    if (bytes.startsWith("\xFE\xFF")) {
        QString s;
        // Builds each character from high byte then low byte, so the result does not depend on the
        // byte order of the machine: FE FF 00 41 gives "A". The test i + 1 < size drops an odd
        // last byte instead of reading past the end.
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
            s += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
        return s;
    }
    return QString::fromUtf8(bytes);
}

} // namespace

namespace task_schedule {

// Rounds a date-time to the nearest full minute, with half minutes going up. Only the part after
// the day is rounded, as whole seconds, so the small errors of a floating-point day fraction
// cannot push a time into the wrong minute.
TDateTime RoundToMinute(TDateTime AValue)
{
    const double day = std::floor(AValue);
    const int64_t seconds = std::llround((AValue - day) * kSecondsPerDay);
    // 10:15:30 is 36930 seconds; adding 30 and dividing by 60 gives 616 minutes, which is 10:16.
    // 23:59:30 gives 1440 minutes, so the sum below becomes midnight of the next day without
    // special handling.
    const int64_t minutes = (seconds + 30) / 60;
    return day + double(minutes) / 1440.0;
}

// Ignores blanks around the name but not its case: " root " matches, "Root" does not.
bool IsRootAccount(const QString &AUser)
{
    return AUser.trimmed() == u"root";
}

const QStringList &OwnPrograms()
{
    static const QStringList programs = {QStringLiteral("Velkor"), QStringLiteral("VlStarter"),
                                         QStringLiteral("Morvane")};
    return programs;
}

// Accepts both kinds of slash and cuts after the later one. With neither present both searches
// give -1, so mid(0) returns the whole text; a path ending in a slash gives an empty string.
QString LastNameElement(const QString &APath)
{
    const qsizetype cut = std::max(APath.lastIndexOf(u'/'), APath.lastIndexOf(u'\\'));
    return APath.mid(cut + 1);
}

// Keeps the closing slash, so a file name can be appended directly. Only '/' counts here, unlike
// in LastNameElement, and a text without one gives an empty string.
QString FolderOf(const QString &APath)
{
    return APath.left(APath.lastIndexOf(u'/') + 1);
}

// Only a space triggers the quotes. Text that already carries quotes and contains a space gets a
// second pair, so pass the bare path.
QString QuoteIfBlank(const QString &AText)
{
    return AText.contains(u' ') ? u'"' + AText + u'"' : AText;
}

// Packs the ticked items into bits, item 0 in bit 0. The limit of 32 keeps the shift within the
// width of the mask. The list of month days uses it fully: days 1 to 31 take bits 0 to 30 and
// "Last" takes bit 31.
uint32_t ComboMask(const TCheckComboBox &ACombo)
{
    uint32_t mask = 0;
    for (int i = 0; i < ACombo.Count() && i < 32; ++i)
        if (ACombo.IsChecked(i))
            mask |= uint32_t(1) << i;
    return mask;
}

// Reverse of ComboMask. It writes each item up to the 32nd, so ticks left from an earlier mask are
// cleared as well.
void SetComboMask(TCheckComboBox &ACombo, uint32_t AMask)
{
    for (int i = 0; i < ACombo.Count() && i < 32; ++i)
        ACombo.SetChecked(i, (AMask >> i) & 1);
}

// Sunday-first weekday bits (bit 0 Sunday) and Monday-first (bit 0 Monday).
int DaysToMondayFirst(int ASundayFirst)
{
    // Moves Monday to Saturday down one bit and Sunday from bit 0 to bit 6. Sunday plus Monday is
    // 3 on the way in: 3 >> 1 gives 1, the Sunday bit gives 64, together 65.
    return ((ASundayFirst >> 1) & 0x3F) | ((ASundayFirst & 1) << 6);
}

int DaysToSundayFirst(int AMondayFirst)
{
    // Undoes the conversion above: 65 shifted left and masked with 0x7E gives 2, bit 6 comes back
    // as 1, together 3. The mask removes the old Sunday bit, which the shift has moved to bit 7.
    return ((AMondayFirst << 1) & 0x7E) | ((AMondayFirst >> 6) & 1);
}

// Looks at the low 16 bits only, so a plain Windows error code and the same code wrapped in an
// HRESULT are treated alike: 0x8007052E has the low word 0x052E, which is 1326. DeleteTrigger uses
// the answer to choose between mrRetry and mrCancel.
bool LogonFailure(uint32_t ACode)
{
    const uint32_t low = ACode & 0xFFFF;
    return low >= 1326 && low <= 1332;
}

} // namespace task_schedule

using namespace task_schedule;

void SetTaskScheduleDialogView(TTaskScheduleDialogView AView)
{
    InstalledView() = std::move(AView);
}

// kSchedulerNotRunning gets its text from the scheduler module; other codes are looked up as
// system errors.
QString TaskSchedulerErrorText(uint32_t Code)
{
    const QString reason = Code == kSchedulerNotRunning ? SchedulerErrorText(Code) : SystemErrorText(Code);
    return GuardedFormat(Tr("Error on connecting to task scheduler:\r\n%s"), reason);
}

namespace {

// The fixed attributes of each action, in the order of TVlAction.
struct TActionInfo {
    const char *Word;      // kept in a task's user data, never translated
    const char *Text;      // translated where shown
    const char *Extension; // of its task files; empty where none
};
// Indexed directly by the value of TVlAction, so the rows have to follow the order of the
// enumeration. A new action needs its row at the same position.
constexpr TActionInfo kActions[] = {
    {"Backup", VL_TR_NOOP("Backup"), ".buj"},
    {"Restore", VL_TR_NOOP("Restore"), ".rsj"},
    {"Cleanup", VL_TR_NOOP("Cleanup"), ".cuj"},
    {"Schedule", VL_TR_NOOP("Alternating schedule"), ""},
    {"Verify", VL_TR_NOOP("Verify"), ".vfj"},
    {"Starter", VL_TR_NOOP("Start backups"), ""},
    {"Mv-Backup", VL_TR_NOOP("Thunderbird mail backup"), ".buj"},
};

// Stops the build when the number of rows and the enumeration differ. It cannot notice two rows
// that were swapped.
static_assert(std::size(kActions) == size_t(TVlAction::paMorvane) + 1);

const TActionInfo &InfoOf(TVlAction AAction)
{
    return kActions[size_t(AAction)];
}

} // namespace

// The untranslated word goes into task names and into the user data that GetUserTask compares, so
// a task is found again after the language of the program was changed. Changing a word here would
// cut the link to tasks already stored.
QString ActionWord(TVlAction AAction)
{
    return QString::fromLatin1(InfoOf(AAction).Word);
}

// Translates at each call, because the table holds only the marked source text.
QString ActionTextOf(TVlAction AAction)
{
    return Tr(InfoOf(AAction).Text);
}

QString ActionExtension(TVlAction AAction)
{
    return QString::fromLatin1(InfoOf(AAction).Extension);
}

// ---- TDelayControls ---------------------------------------------------------

TDelayControls::TDelayControls()
{
    Unit.SetItems({Tr("seconds"), Tr("minutes"), Tr("hours")});
    Value.SetMinValue(1);
    Value.SetRangeCheck(false);
    UpDown.SetAssociate(&Value);
    Box.OnClick = [this](TControlState &) { EnableValue(); };
    Unit.OnChange = [this](TControlState &) { ChooseUnit(Unit.ItemIndex()); };
    Reset();
}

// Sets the unit together with the limit, step width and hint that belong to it, but leaves the
// number alone; callers set the value afterwards, when the new limit is in place. An index outside
// 0 to 2 is clamped.
void TDelayControls::SetUnitRange(int AUnit)
{
    static constexpr int maxima[] = {599, 719, 24};
    static constexpr int steps[] = {10, 10, 1};
    const int unit = std::clamp(AUnit, 0, 2);
    Unit.SetItemIndex(unit);
    Value.SetMaxValue(maxima[unit]);
    UpDown.SetIncrement(steps[unit]);
    Value.SetHint(Tr("Number of ") + Unit.Items().value(unit));
}

// Runs when the user picks another unit. The number is replaced by a starting value and not
// converted: 90 minutes switched to hours becomes 1, since the old number would mean a different
// time or exceed the new limit.
void TDelayControls::ChooseUnit(int AUnit)
{
    static constexpr int starts[] = {30, 1, 1};
    SetUnitRange(AUnit);
    Value.SetValue(starts[std::clamp(AUnit, 0, 2)]);
}

void TDelayControls::EnableValue()
{
    // The fields follow the box only while the box itself can be used, so code that enables or
    // disables the box has to call this again.
    const bool on = Box.Checked() && Box.Enabled();
    Value.SetEnabled(on);
    UpDown.SetEnabled(on);
    Unit.SetEnabled(on);
}

// Returns to an unticked box with 30 seconds behind it and forgets any kept value, so that Read
// cannot return the delay of a task shown earlier.
void TDelayControls::Reset()
{
    FKept = 0;
    FShownUnit = -1;
    SetUnitRange(kUnitSeconds);
    Value.SetValue(30);
    Box.SetChecked(false);
    EnableValue();
}

// Shows a delay in the unit that fits it best and remembers the exact number of seconds when the
// unit cannot express it. Zero or a negative delay just clears the box and leaves the number and
// unit as they were.
void TDelayControls::Show(int64_t Seconds)
{
    FKept = 0;
    FShownUnit = -1;
    if (Seconds <= 0) {
        Box.SetChecked(false);
        EnableValue();
        return;
    }
    int unit = kUnitMinutes;
    int64_t value = Seconds / 60;
    // Full hours are shown as hours, and so is anything from 43200 seconds on, because 720 minutes
    // would pass the limit of 719. 5400 seconds stays with 90 minutes, 45 becomes 45 seconds, and
    // 2000 falls to 33 minutes because seconds are used only below 1800.
    if (Seconds % 3600 == 0 || Seconds >= 43200) {
        unit = kUnitHours;
        value = Seconds / 3600;
    } else if (Seconds % 60 != 0 && Seconds < 1800) {
        unit = kUnitSeconds;
        value = Seconds;
    }
    SetUnitRange(unit);
    Value.SetValue(value);
    static constexpr int64_t factors[] = {1, 60, 3600};
    // Reads the number back from the control instead of trusting the one just set, so the
    // comparisons here and in Read use what the field really holds.
    FShownValue = Value.Value();
    FShownUnit = unit;
    // 2000 seconds appear as 33 minutes, which is only 1980, so 2000 is kept. Without this,
    // opening a task and confirming it unchanged would shorten its delay by 20 seconds.
    if (FShownValue * factors[unit] != Seconds)
        FKept = Seconds;
    Box.SetChecked(true);
    EnableValue();
}

// Gives the delay in seconds, or 0 when the box is not ticked. If number and unit are still those
// Show displayed, the exact original is returned; after a change to either, the delay is computed
// from the fields.
int64_t TDelayControls::Read()
{
    if (!Box.Checked())
        return 0;
    const int64_t value = Value.Value();
    if (FKept > 0 && value == FShownValue && Unit.ItemIndex() == FShownUnit)
        return FKept;
    static constexpr int64_t factors[] = {1, 60, 3600};
    return value * factors[std::clamp(Unit.ItemIndex(), 0, 2)];
}

// ---- TTaskScheduleDialog: creation ---------------------------------------------

QString TTaskScheduleDialog::DefaultEventQuery()
{
    // The query the agent knows as "the computer woke up".
    return QString::fromLatin1(kWakeUpEventQuery);
}

// Builds the complete control state once; Run reuses it for later calls. The handlers capture
// this, so the object must stay at its address and cannot simply be copied or moved.
TTaskScheduleDialog::TTaskScheduleDialog()
{
    Form.SetCaption(Tr("Scheduled Task Wizard"));
    BackBtn.SetCaption(Tr("Back"));
    NextBtn.SetCaption(Tr("Next"));
    CancelBtn.SetCaption(Tr("Cancel"));

    laTaskName.SetCaption(Tr("Name of task:"));
    btnAddTask.SetCaption(Tr("Add backup task"));
    laCmdLine.SetCaption(Tr("Command line parameters:"));
    laUserParams.SetCaption(Tr("User defined parameters"));
    laStartIn.SetCaption(Tr("Start in (optional):"));
    btnStartIn.SetHint(Tr("Select backup directory"));
    laIniFile.SetCaption(Tr("Ini file:"));
    laStatus.SetCaption(Tr("Status window"));
    cbStatus.SetItems({Tr("Wait for prompt"), Tr("Close automatically"), Tr("Not visible"), Tr("Wait only on errors"),
                       Tr("Not visible except on errors")});
    laCloseAfter.SetCaption(Tr("Close after:"));
    edCloseAfter.Name = QStringLiteral("edCloseAfter");
    edCloseAfter.SetMinValue(1);
    edCloseAfter.SetMaxValue(99);
    edCloseAfter.SetRangeCheck(false);
    udCloseAfter.SetAssociate(&edCloseAfter);
    laSeconds.SetCaption(Tr("seconds"));
    cbNoSplash.SetCaption(Tr("No splash screen"));
    laSubAction.SetCaption(Tr("Subsequent action"));
    cbSubAction.SetItems({Tr("None"), Tr("Standby"), Tr("Hibernate"), Tr("Logoff"), Tr("Shutdown"), Tr("Restart")});
    btnErrors.SetCaption(Tr("Error handling"));
    laLogMode.SetCaption(Tr("Log mode"));
    cbLogMode.SetItems({Tr("As in task"), Tr("Short"), Tr("Long"), Tr("Verbose")});
    laPriority.SetCaption(Tr("Process priority"));
    cbPriority.SetItems({Tr("Normal"), Tr("Low"), Tr("High")});
    cbParallel.SetCaption(Tr("Parallel processing of tasks"));

    laKind.SetCaption(Tr("Perform this task:"));
    cbKind.SetItems({Tr("Daily"), Tr("Weekly"), Tr("Monthly"), Tr("One time only"), Tr("On logon"),
                     Tr("On waking up the computer")});
    cbEnabled.SetCaption(Tr("Schedule enabled"));
    btnAdvanced.SetCaption(Tr("Advanced settings ..."));
    laDailyHead.SetCaption(Tr("Settings for daily schedule:"));
    laWeeklyHead.SetCaption(Tr("Settings for weekly schedule:"));
    laMonthlyHead.SetCaption(Tr("Settings for monthly schedule:"));
    laOnceHead.SetCaption(Tr("Settings for one-time trigger:"));
    laAccountHead.SetCaption(Tr("User account"));
    for (TControlState *label : {&laDailyStart, &laWeeklyStart, &laMonthlyStart, &laOnceStart})
        label->SetCaption(Tr("Start:"));
    for (TDateTimePickerState *date : Dates()) {
        date->SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
        date->OnChange = [this](TControlState &Sender) { DateChange(Sender); };
    }
    for (TDateTimePickerState *time : Times()) {
        time->SetKind(TDateTimePickerState::TKind::dtkTime, PickerTimeFormat);
        time->OnChange = [this](TControlState &Sender) { TimeChange(Sender); };
    }

    rbEveryDay.SetCaption(Tr("Every day"));
    rbEveryNDays.SetCaption(Tr("Every"));
    JoinRadioButtons({&rbEveryDay, &rbEveryNDays});
    edDays.Name = QStringLiteral("edDays");
    // Starts at 2 because an interval of one day has its own button, "Every day".
    edDays.SetMinValue(2);
    edDays.SetMaxValue(99);
    edDays.SetRangeCheck(false);
    udDays.SetAssociate(&edDays);
    laDays.SetCaption(Tr("days"));
    const auto dailyClick = [this](TControlState &) {
        edDays.SetEnabled(rbEveryNDays.Checked());
        udDays.SetEnabled(rbEveryNDays.Checked());
    };
    rbEveryDay.OnClick = dailyClick;
    rbEveryNDays.OnClick = dailyClick;

    laEveryWeeks.SetCaption(Tr("Every"));
    edWeeks.Name = QStringLiteral("edWeeks");
    edWeeks.SetMinValue(1);
    edWeeks.SetMaxValue(99);
    edWeeks.SetRangeCheck(false);
    udWeeks.SetAssociate(&edWeeks);
    laWeeks.SetCaption(Tr("weeks"));
    laWeekDays.SetCaption(Tr("On the following days of the week"));
    // Monday comes first, both for the check boxes and for the weekday list below, which is the
    // order DaysToMondayFirst produces. Reordering the names would shift the meaning of each
    // weekday bit.
    const QStringList days = {Tr("Monday"), Tr("Tuesday"), Tr("Wednesday"), Tr("Thursday"), Tr("Friday"),
                              Tr("Saturday"), Tr("Sunday")};
    for (size_t i = 0; i < cbWeekDay.size(); ++i) {
        cbWeekDay[i].SetCaption(days[qsizetype(i)]);
        cbWeekDay[i].OnClick = [this](TControlState &Sender) { WeekDayClick(Sender); };
    }

    rbDays.SetCaption(Tr("Days:"));
    rbOn.SetCaption(Tr("On:"));
    JoinRadioButtons({&rbDays, &rbOn});
    const auto monthlyClick = [this](TControlState &) {
        ccDays.SetEnabled(rbDays.Checked());
        ccWeeks.SetEnabled(rbOn.Checked());
        ccWeekdays.SetEnabled(rbOn.Checked());
    };
    rbDays.OnClick = monthlyClick;
    rbOn.OnClick = monthlyClick;
    QStringList monthDays;
    for (int i = 1; i <= 31; ++i)
        monthDays << QString::number(i);
    // "Last" is item 31, straight after day 31 at item 30, and therefore the highest bit that
    // ComboMask can hold.
    monthDays << Tr("Last");
    ccDays.SetItems(monthDays);
    ccDays.SetDefaultIndex(0);
    ccDays.SetHintPrefix(Tr("Days:") + u' ');
    ccWeeks.SetItems({Tr("First"), Tr("Second"), Tr("Third"), Tr("Fourth"), Tr("Last")});
    ccWeeks.SetDefaultIndex(0);
    QStringList weekdayItems;
    for (const QString &day : days)
        weekdayItems << day + u'|' + day.left(2);
    ccWeekdays.SetItems(weekdayItems);
    ccWeekdays.SetDefaultIndex(0);
    laMonths.SetCaption(Tr("of the following months:"));
    const QStringList months = {Tr("Jan"), Tr("Feb"), Tr("Mar"), Tr("Apr"), Tr("May"), Tr("Jun"),
                                Tr("Jul"), Tr("Aug"), Tr("Sep"), Tr("Oct"), Tr("Nov"), Tr("Dec")};
    for (size_t i = 0; i < cbMonth.size(); ++i) {
        cbMonth[i].SetCaption(months[qsizetype(i)]);
        cbMonth[i].OnClick = [this](TControlState &Sender) { MonthClick(Sender); };
    }

    RandomDelay.Box.SetCaption(Tr("Delay task for up to (random delay):"));
    EventDelay.Box.SetCaption(Tr("Delay task for:"));
    btnUserEvent.SetCaption(Tr("User defined event"));
    btnResetEvent.SetCaption(Tr("Reset to default event"));
    cbActivate.SetCaption(Tr("Activate:"));
    cbActivate.OnClick = [this](TControlState &) {
        dtpEventDate.SetEnabled(cbActivate.Checked());
        dtpEventTime.SetEnabled(cbActivate.Checked());
    };

    laDescription.SetCaption(Tr("Description:"));
    laStartAs.SetCaption(Tr("Start this task:"));
    rbLoggedOn.SetCaption(Tr("As logged-on user"));
    rbWithPassword.SetCaption(Tr("As any user with password"));
    JoinRadioButtons({&rbLoggedOn, &rbWithPassword});
    rbLoggedOn.OnClick = [this](TControlState &) { AccountChange(); };
    rbWithPassword.OnClick = [this](TControlState &) { AccountChange(); };
    laUserName.SetCaption(Tr("User name:"));
    laPassword.SetCaption(Tr("Password:"));
    edUserName.OnChange = [this](TControlState &) { UserNameChange(); };
    cbHighest.SetCaption(Tr("Run with highest privileges"));

    // Every option control recomposes the command line shown.
    const auto recompose = [this](TControlState &) { RecomposeCmdLine(); };
    cbNoSplash.OnClick = recompose;
    cbParallel.OnClick = recompose;
    cbStatus.OnChange = recompose;
    edCloseAfter.OnChange = recompose;
    cbLogMode.OnChange = recompose;
    cbPriority.OnChange = recompose;
    // The subsequent action has its own handler instead of the shared recompose.
    cbSubAction.OnChange = [this](TControlState &) { SubActionChange(); };

    cbKind.OnChange = [this](TControlState &) { KindChange(); };
    // Handlers that open other dialogs or work on tasks run inside Guarded, so an exception is
    // shown to the user and does not leave the click handler.
    NextBtn.OnClick = [this](TControlState &) { Guarded([this] { Next(); }); };
    BackBtn.OnClick = [this](TControlState &) { Back(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    btnAddTask.OnClick = [this](TControlState &) { Guarded([this] { AddTaskClick(); }); };
    btnStartIn.OnClick = [this](TControlState &) { Guarded([this] { StartInClick(); }); };
    btnErrors.OnClick = [this](TControlState &) { Guarded([this] { ErrorsClick(); }); };
    btnAdvanced.OnClick = [this](TControlState &) { Guarded([this] { AdvancedClick(); }); };
    btnUserEvent.OnClick = [this](TControlState &) { Guarded([this] { UserEventClick(); }); };
    btnResetEvent.OnClick = [this](TControlState &) { wut = DefaultEventQuery(); };

    // The hooks from here on default to the real dialogs and can be replaced by the owner.
    // OnSelectTask gets no default here; without it Run treats the selection as cancelled.
    OnInputName = [](const QString &ATitle, const QString &APrompt, QString &AName) {
        return InputText(kDefaultPos, ATitle, APrompt, false, AName);
    };
    OnEditQuery = [](QPoint APos, const QString &ATitle, const QString &APrompt, QString &AText) {
        return EditMemoText(APos, ATitle, APrompt, AText);
    };
    OnStarterOptions = [](const QString &ATitle, const QString &ACaption, const QString &AGroups, QString &AName,
                          QString &ACmdLine, const QString &APrompt) {
        TShortcutDialog dialog;
        return dialog.Execute(ATitle, ACaption, false, AGroups, AName, ACmdLine, APrompt);
    };
    OnOpenFiles = [](const TOpenFileRequest &ARequest, QStringList &AFiles) {
        return BackupDialogViews().OpenFiles(ARequest, AFiles);
    };
    OnSelectFolder = [](const QString &ATitle, const QString &AStart, QString &AFolder) {
        // The start folder is put into the result first, so the directory dialog begins with it as
        // its current value.
        AFolder = AStart;
        return SelectDirectory(ATitle, false, false, AStart, AFolder);
    };
    OnEnterPassword = [](const QString &ATitle, const QString &APrompt, QString &APassword) {
        QByteArray password;
        // On cancel the caller's password stays untouched, and false tells it to stop.
        if (EnterAnsiPassword(ATitle, APrompt, false, password) != mrOk)
            return false;
        APassword = AnsiToPassword(password);
        return true;
    };

    wut = DefaultEventQuery();
    rbLoggedOn.SetChecked(true);
    // Brings the controls into a complete state before the first Execute. The kind is chosen
    // before KindChange is called, because that handler works from the chosen item.
    SetDefaults(Now());
    ShowOptions(TScheduleOptions());
    cbKind.SetItemIndex(kKindDaily);
    laTrigger.SetCaption(Tr("New schedule"));
    KindChange();
    SetCaptions();
}

TTaskScheduleDialog::~TTaskScheduleDialog() = default;

// Stores the pointer without taking ownership; the scheduler has to outlive its use by this
// dialog. Passing null makes Execute report that tasks are not available.
void TTaskScheduleDialog::InitTaskScheduler(TWinTaskScheduler *ATaskSchedule)
{
    TaskSchedule = ATaskSchedule;
}

// Returns the task folder and lists it on first need. Null means that there is no scheduler or
// that the refresh gave no folder. Callers fetch it again after a refresh or an open dialog
// instead of holding on to an old pointer.
TWinTaskFolder *TTaskScheduleDialog::Folder() const
{
    if (!TaskSchedule)
        return nullptr;
    if (!TaskSchedule->TaskFolder())
        TaskSchedule->Refresh();
    return TaskSchedule->TaskFolder();
}

void TTaskScheduleDialog::Guarded(const std::function<void()> &AHandler)
{
    ShowErrorsOf(AHandler);
}

// ---- Execute ---------------------------------------------------------------------

TModalResult TTaskScheduleDialog::Execute(int AIndex, int ATrgIndex, TVlAction AVlAction, const QString &APath,
                                          const QString &ATask, const QString &AOptions, int &ATaskNr, int &ATrgNr,
                                          bool Retry)
{
    // Cleared before anything can fail, so the caller finds a defined number even when no
    // scheduler is set.
    ATaskNr = 0;
    if (!TaskSchedule) {
        ShowErrorBox(Tr("Scheduled tasks are not available on this computer!"), 0);
        return mrCancel;
    }
    // Stays mrCancel if Run throws, because the assignment inside the lambda is then never
    // reached.
    TModalResult result = mrCancel;
    ShowErrorsOf([&] { result = Run(AIndex, ATrgIndex, AVlAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry); });
    return result;
}

// AIndex selects the mode: 1 or more is the one-based number of an existing task, 0 lets the user
// select, a negative value creates a task, and -2 creates it from the definition file named by
// ATask. ATrgIndex and the index returned in ATaskNr count from zero. While a new task is being
// edited ATaskNr is -1.
TModalResult TTaskScheduleDialog::Run(int AIndex, int ATrgIndex, TVlAction AVlAction, const QString &APath,
                                      const QString &ATask, const QString &AOptions, int &ATaskNr, int &ATrgNr,
                                      bool Retry)
{
    FPath = APath.isEmpty() ? QString() : WithTrailingDelimiter(APath);
    FTaskArg = ATask;
    BackBtn.SetEnabled(false);
    pcSchedule.SetActivePage(kStepDaily);
    VlAction = AVlAction;
    // A retry keeps the error of the last attempt, together with the controls the user has already
    // filled in.
    if (!Retry)
        ActErr = 0;
    QString cmdLine;
    // Starter and Morvane tasks skip the program page; their command line comes from the options
    // or from the existing task.
    ShowProgPage = AVlAction != TVlAction::paStarter && AVlAction != TVlAction::paMorvane;
    pcWizard.SetActivePage(ShowProgPage ? kPageProgram : kPageSchedule);
    NextBtn.SetCaption(Tr("Next"));
    btnAdvanced.SetVisible(true);
    SetCaptions();

    TWinTaskFolder *folder = Folder();
    if (!folder) {
        ShowErrorBox(TaskSchedulerErrorText(TaskSchedule->Refresh()), 0);
        return mrCancel;
    }
    QString name, oldName;
    std::unique_ptr<TWinTask> fresh;
    int taskIndex = -1;
    // T is the zero-based trigger being edited; -1 means that the task has none yet or that a new
    // one is being made.
    int T = -1;
    bool isNew = AIndex < 0;

    const auto takeTask = [&](int AFolderIndex, int ATrigger) {
        TWinRegisteredTask *task = folder->GetTask(AFolderIndex);
        taskIndex = AFolderIndex;
        name = task->TaskName();
        // A trigger number past the end is pulled back to the last one: asking for 5 in a task
        // with two triggers gives 1. A task without triggers gives -1.
        T = task->Definition()->TriggerCount() > 0 ? std::min(ATrigger, task->Definition()->TriggerCount() - 1) : -1;
    };

    if (AIndex >= 1) {
        if (AIndex > folder->TaskCount())
            return mrCancel;
        takeTask(AIndex - 1, ATrgIndex);
    } else if (AIndex == 0) {
        int selTask = -1, selTrigger = -1;
        const TModalResult r = OnSelectTask ? OnSelectTask(ActionText, *TaskSchedule, ProgramName, selTask, selTrigger)
                                            : mrCancel;
        // The selection dialog worked with the same scheduler, so the folder is fetched again
        // before the selected index is checked against it.
        folder = Folder();
        if (!folder)
            return mrCancel;
        if (r == mrOk && selTask >= 0 && selTask < folder->TaskCount()) {
            takeTask(selTask, selTrigger);
            if (AVlAction == TVlAction::paStarter) {
                TWinTask *definition = folder->GetTask(selTask)->Definition();
                const int exec = definition->IndexOfNextExecAction(0);
                if (exec >= 0) {
                    TWinTaskAction *action = definition->Actions(exec);
                    QString starterName = name;
                    QString args = action->Arguments();
                    if (!OnStarterOptions
                        || !OnStarterOptions(Tr("Edit Scheduled Task"), Tr("Name of task:"), AOptions, starterName,
                                             args, Tr("Next"))) {
                        ATaskNr = selTask;
                        ATrgNr = 0;
                        return mrCancel;
                    }
                    // Another task of the new name would be replaced by
                    // this one: only when the user says so.
                    if (starterName.compare(name, Qt::CaseInsensitive) != 0 && folder->IndexOfTask(starterName) >= 0
                        && !ConfirmBox(Tr("Task ") + u'"' + starterName + u'"' + Tr(" already exists - replace?"))) {
                        ATaskNr = selTask;
                        ATrgNr = 0;
                        return mrCancel;
                    }
                    // Changes the definition in memory only. The text reaches Apply through
                    // cmdLine, which is read from this action further down, before the view opens.
                    action->SetArguments(args);
                    if (starterName != name) {
                        // A new name that differs at all is taken over, even if only in case. The
                        // old one is kept because the folder still lists the task under it until
                        // Apply has stored the new name.
                        oldName = name;
                        name = starterName;
                    }
                }
            }
        } else if (r == mrNo) {
            if (AVlAction == TVlAction::paStarter) {
                ShowErrorBox(GuardedFormat(Tr("No scheduled tasks using %s found!"), QStringLiteral("VlStarter")), 0);
                return mrNo;
            }
            const QString program = AVlAction == TVlAction::paSchedule  ? QStringLiteral("ZuVivaze")
                                    : AVlAction == TVlAction::paMorvane ? QStringLiteral("Morvane")
                                                                        : QStringLiteral("Velkor");
            if (!ConfirmBox(GuardedFormat(Tr("No scheduled tasks using %s found!\r\nCreate new task?"), program)))
                return mrCancel;
            isNew = true;
        } else if (r == mrYes) {
            return mrYes;
        } else {
            ATaskNr = selTask;
            ATrgNr = 0;
            return mrCancel;
        }
    }

    if (isNew) {
        // Quotes at a comma as well as at a space, unlike QuoteIfBlank, so that a name such as
        // a,b.buj remains one item on the command line.
        const auto quoted = [](const QString &AItem) {
            return AItem.contains(u' ') || AItem.contains(u',') ? u'"' + AItem + u'"' : AItem;
        };
        switch (AVlAction) {
        case TVlAction::paSchedule:
            name = QStringLiteral("Schedule-") + ATask;
            cmdLine = quoted(ATask) + u' ' + AOptions;
            break;
        case TVlAction::paStarter:
            name = QStringLiteral("Starter-") + ATask;
            cmdLine = AOptions;
            break;
        case TVlAction::paMorvane:
            name = QStringLiteral("Morvane Backup-") + ATask;
            cmdLine = AOptions;
            break;
        case TVlAction::paBackup: {
            // Several backup tasks can go into one scheduled task. For a.buj and "my docs.buj" the
            // line becomes a.buj "my docs.buj" followed by the options, while the proposed name is
            // taken from the first item only.
            QStringList items;
            for (const QString &item : SplitTaskList(ATask))
                items << RelativePathTo(FPath, item);
            // Joined by blanks, each quoted where needed.
            for (const QString &item : items)
                cmdLine += (cmdLine.isEmpty() ? QString() : QStringLiteral(" ")) + quoted(item);
            cmdLine += u' ' + AOptions;
            name = QStringLiteral("Backup-")
                   + StripExtension(LastNameElement(items.isEmpty() ? QString() : items.first()));
            break;
        }
        default:
            cmdLine = quoted(RelativePathTo(FPath, ATask)) + u' ' + AOptions;
            name = ActionWord(AVlAction) + u'-' + StripExtension(LastNameElement(ATask));
            break;
        }
        // For an imported definition the name comes from the file, replacing whatever the switch
        // has chosen.
        if (AIndex == -2)
            name = ActionWord(AVlAction) + u'-' + StripExtension(LastNameElement(ATask));
        // Lists the folder anew so that the test for an existing name also sees tasks registered
        // since the last listing.
        TaskSchedule->Refresh();
        folder = Folder();
        if (!folder)
            return mrCancel;
        const QString question = Tr("Task ") + u'"' + QStringLiteral("%1") + u'"' + Tr(" already exists - edit?");
        int existing = folder->IndexOfTask(name);
        // Agreeing turns the creation into an edit of the existing task, starting at its first
        // trigger. Refusing ends the run here, as this name was proposed by the code and not typed
        // by the user.
        if (existing >= 0) {
            if (!ConfirmBox(question.arg(name)))
                return mrCancel;
            takeTask(existing, 0);
            isNew = false;
        } else if (AVlAction != TVlAction::paStarter && AVlAction != TVlAction::paSchedule) {
            QString proposal = Retry && !FLastName.isEmpty() ? FLastName : name;
            for (;;) {
                bool cancelled = false;
                name = AskNewName(proposal, cancelled);
                if (cancelled)
                    return mrCancel;
                existing = folder->IndexOfTask(name);
                if (existing < 0)
                    break;
                // A name given that exists: that task is not replaced
                // without asking; No asks for another name.
                if (ConfirmBox(question.arg(name))) {
                    takeTask(existing, 0);
                    isNew = false;
                    break;
                }
                proposal = name;
            }
        }
    }

    if (isNew) {
        // Remembered before the task is created, so that a retry after a failure offers the name
        // the user has already settled on.
        FLastName = name;
        try {
            fresh = TaskSchedule->NewTask();
        } catch (const std::exception &e) {
            const auto *scheduler = dynamic_cast<const Exception *>(&e);
            ShowErrorBox(Tr("Error creating new scheduled task!") + QStringLiteral("\r\n- ")
                             + (scheduler ? scheduler->Message() : QString::fromLocal8Bit(e.what())),
                         0);
            return mrCancel;
        }
        T = -1;
        if (AIndex == -2) {
            bool ok = false;
            const QString xml = ReadTextFile(ATask, ok);
            if (!ok) {
                ShowErrorBox(Tr("File not found:") + QStringLiteral("\r\n") + ATask, 0);
                return mrCancel;
            }
            // The file supplies the whole definition, including program and triggers, so none of
            // the defaults in the other branch are set. Its first trigger, if there is one, is
            // opened for editing.
            fresh->SetXmlText(xml);
            T = fresh->TriggerCount() > 0 ? 0 : -1;
        } else {
            fresh->SetDescription(Tr("This task was created by Velkor"));
            fresh->SetAuthor(LogonUserName());
            fresh->SetUserId(QualifiedUserName());
            fresh->SetDate(Now());
            TWinTaskAction *action = fresh->NewAction(TWinTaskActionType::taExec);
            action->SetProgramPath(QuoteIfBlank(RunningProgram()));
            action->SetWorkingDirectory(QString());
            action->SetArguments(cmdLine);
        }
    }

    // From here on a new and an existing task are handled alike through this pointer. A new one is
    // owned by fresh and vanishes with it if the user cancels; an existing one belongs to the
    // folder.
    TWinTask *definition = fresh ? fresh.get() : folder->GetTask(taskIndex)->Definition();
    TWinTaskTriggerType prevType = TWinTaskTriggerType::ttDaily;
    if (T >= 0)
        prevType = definition->Triggers(T)->TriggerType();
    if (!Retry) {
        if (!FillControls(*definition, T, name))
            return mrCancel;
    } else {
        // On a retry only the name is set. Filling the controls from the definition would discard
        // the entries the user wants to correct.
        edTaskName.SetText(name);
    }
    // Without a program page the wizard opens on the step of the chosen
    // kind, also when a repeat keeps the kind of the last run.
    if (!ShowProgPage)
        ShowStep();
    if (!ShowProgPage) {
        const int exec = definition->IndexOfNextExecAction(0);
        // Taken before the view opens, since the definition may be fetched again afterwards.
        // Arguments edited in the starter options are kept this way. A command line already
        // composed for a new task has priority.
        if (cmdLine.isEmpty() && exec >= 0)
            cmdLine = definition->Actions(exec)->Arguments();
    }
    ATaskNr = taskIndex;
    ATrgNr = ATrgIndex;

    // Works on a copy, so installing another view while this one is open does not replace the
    // function being executed.
    const TTaskScheduleDialogView view = InstalledView();
    if (!view)
        return mrCancel;
    // The dialog is reused: forget the result of the last run without
    // telling a view to close.
    const auto onClose = std::exchange(OnCloseModal, nullptr);
    CloseModal(mrNone);
    OnCloseModal = onClose;
    view(*this);
    if (ModalResult() != mrOk)
        return mrCancel;

    // The folder may have been listed again while the dialog was open.
    folder = Folder();
    if (!folder)
        return mrCancel;
    if (!fresh) {
        // Searches by name because an index may have moved in the meantime. A renamed task is
        // still stored under its old name at this point. If it has disappeared, the run ends
        // without creating it again.
        const int index = folder->IndexOfTask(oldName.isEmpty() ? name : oldName);
        if (index < 0)
            return mrCancel;
        definition = folder->GetTask(index)->Definition();
        // The task may have lost triggers while the dialog was open; an index past the end would
        // reach outside the list.
        if (T >= definition->TriggerCount())
            T = -1;
    }
    const TModalResult result = Apply(*definition, !fresh, T, prevType, name, cmdLine, ATaskNr, ATrgNr);
    // Only after the new name has been stored is the old task removed, so a failure in Apply
    // leaves the original in place. The comparison ignores case: going from "Backup-a" to
    // "backup-a" still means the same task, and deleting the old name would delete the result.
    if (result == mrOk && !oldName.isEmpty() && oldName.compare(name, Qt::CaseInsensitive) != 0) {
        // The task was renamed: it runs under its new name only.
        folder = Folder();
        if (folder && !folder->DeleteTask(oldName))
            ShowErrorBox(folder->ErrorMessage(), 0);
        folder = Folder();
        // Removing the old entry can shift the ones behind it, so the index reported to the caller
        // is looked up again.
        if (folder)
            ATaskNr = folder->IndexOfTask(name);
    }
    return result;
}

TModalResult TTaskScheduleDialog::Execute(int AIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                                          const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry)
{
    return Execute(AIndex, 0, AVlAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
}

TModalResult TTaskScheduleDialog::Execute(int AIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                                          const QString &AOptions, bool Retry)
{
    int taskNr = 0, trgNr = 0;
    return Execute(AIndex, AVlAction, APath, ATask, AOptions, taskNr, trgNr, Retry);
}

// ---- Services ---------------------------------------------------------------------

int TTaskScheduleDialog::GetUserTask(TVlAction AVlAction, const QString &UserId)
{
    TWinTaskFolder *folder = Folder();
    if (!folder)
        return 0;
    const QString wanted = ActionWord(AVlAction) + u'-' + UserId;
    for (int i = 0; i < folder->TaskCount(); ++i)
        if (folder->GetTask(i)->Definition()->UserData().compare(wanted, Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// Takes a one-based index and gives three lines of text: state, last run and next run. An index
// out of range or a missing folder gives an empty string instead of an error.
QString TTaskScheduleDialog::GetStatus(int AIndex)
{
    TWinTaskFolder *folder = Folder();
    if (!folder || AIndex < 1 || AIndex > folder->TaskCount())
        return QString();
    const TWinRegisteredTask *task = folder->GetTask(AIndex - 1);
    return Tr("Status") + QStringLiteral(": ") + task->StatusAsString() + QStringLiteral("\r\n") + Tr("Last run time")
           + QStringLiteral(": ") + task->LastRunTimeAsString() + QStringLiteral("\r\n") + Tr("Next run time")
           + QStringLiteral(": ") + task->NextRunTimeAsString();
}

void TTaskScheduleDialog::RunTask(int AIndex)
{
    TWinTaskFolder *folder = Folder();
    if (!folder || AIndex < 1 || AIndex > folder->TaskCount())
        return;
    Guarded([&] { folder->GetTask(AIndex - 1)->Run(); });
}

void TTaskScheduleDialog::DeleteTask(int AIndex)
{
    TWinTaskFolder *folder = Folder();
    if (!folder || AIndex < 1 || AIndex > folder->TaskCount())
        return;
    // The name is copied first, as the task object belongs to the folder that is about to drop it.
    const QString name = folder->GetTask(AIndex - 1)->TaskName();
    if (!folder->DeleteTask(name))
        ShowErrorBox(folder->ErrorMessage(), 0);
}

// Removes one trigger by changing the definition in memory and registering the whole task again
// under its own name. AIndex counts from one and ATrgIndex from zero, which is why the message
// adds 1. mrRetry tells the caller that the logon was refused and another password may help.
TModalResult TTaskScheduleDialog::DeleteTrigger(int AIndex, int ATrgIndex)
{
    TWinTaskFolder *folder = Folder();
    if (!folder || AIndex < 1 || AIndex > folder->TaskCount())
        return mrCancel;
    try {
        TWinRegisteredTask *task = folder->GetTask(AIndex - 1);
        const QString name = task->TaskName();
        TWinTask *definition = task->Definition();
        if (ATrgIndex < 0 || ATrgIndex >= definition->TriggerCount() || !definition->DeleteTrigger(ATrgIndex)) {
            ShowErrorBox(GuardedFormat(Tr("Error deleting schedule %u"), ATrgIndex + 1), 0);
            return mrCancel;
        }
        QString password;
        const TLogonType logon = definition->LogonType();
        // Tasks that run with the logged-on user's token, or with no logon type, are registered
        // without a password; for any other type the user is asked.
        if (logon != TLogonType::ltToken && logon != TLogonType::ltNone) {
            if (!OnEnterPassword
                || !OnEnterPassword(name, Tr("To change this scheduled task requires a password!"), password)) {
                // The trigger is already gone from the definition in memory while the stored task
                // still has it, so the folder is listed again. The failure path below does the
                // same.
                TaskSchedule->Refresh();
                return mrCancel;
            }
        }
        if (folder->RegisterTask(name, *definition, definition->UserId(), password) >= 0)
            return mrOk;
        // Saved before the refresh below, which talks to the scheduler again.
        const uint32_t code = folder->ErrorCode();
        TModalResult result = mrCancel;
        if (LogonFailure(code)) {
            ShowErrorBox(SystemErrorText(code) + QStringLiteral("\r\n") + Tr("Could not create or modify scheduled task!"),
                         0);
            result = mrRetry;
        } else {
            ShowErrorBox(SystemErrorText(code) + QStringLiteral(" - \"") + folder->ErrorMessage() + u'"', 0);
        }
        TaskSchedule->Refresh();
        return result;
    } catch (const std::exception &e) {
        const auto *own = dynamic_cast<const Exception *>(&e);
        ShowErrorBox(own ? own->Message() : QString::fromLocal8Bit(e.what()), 0);
        return mrCancel;
    }
}

// Lists name and index of the tasks that start the given program. The indexes count from zero, so
// add 1 before passing one to GetStatus, RunTask or DeleteTask. They hold only until the folder
// changes.
void TTaskScheduleDialog::GetActiveTasks(const QString &AFilter, std::vector<std::pair<QString, int>> &AList)
{
    AList.clear();
    TWinTaskFolder *folder = Folder();
    if (!folder)
        return;
    for (int i = 0; i < folder->TaskCount(); ++i) {
        TWinRegisteredTask *task = folder->GetTask(i);
        if (task->Definition()->IndexOfApp(AFilter) >= 0)
            AList.emplace_back(task->TaskName(), i);
    }
}

} // namespace vl
