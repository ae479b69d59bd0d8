#include "schedule/TaskScheduleDialog.h"

#include "backup/BackupDialogViews.h"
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

TTaskScheduleDialogView &InstalledView()
{
    static TTaskScheduleDialogView View;
    return View;
}

constexpr double kSecondsPerDay = 86400.0;

// AValue rounded to the nearest whole minute.
TDateTime RoundToMinute(TDateTime AValue)
{
    const double day = std::floor(AValue);
    const int64_t seconds = std::llround((AValue - day) * kSecondsPerDay);
    const int64_t minutes = (seconds + 30) / 60;
    return day + double(minutes) / 1440.0;
}

// The account whose tasks run with full privileges.
bool IsRootAccount(const QString &AUser)
{
    return AUser.trimmed() == u"root";
}

// The programs a task may start; an imported path naming one of them is
// taken as the program beside the running one.
const QStringList &OwnPrograms()
{
    static const QStringList programs = {QStringLiteral("Velkor"), QStringLiteral("VlStarter"),
                                         QStringLiteral("Morvane")};
    return programs;
}

QString LastNameElement(const QString &APath)
{
    const qsizetype cut = std::max(APath.lastIndexOf(u'/'), APath.lastIndexOf(u'\\'));
    return APath.mid(cut + 1);
}

// The folder of a path with its trailing delimiter; empty without one.
QString FolderOf(const QString &APath)
{
    return APath.left(APath.lastIndexOf(u'/') + 1);
}

QString QuoteIfBlank(const QString &AText)
{
    return AText.contains(u' ') ? u'"' + AText + u'"' : AText;
}

QString RunningProgram()
{
    return ProgramPath + ProgramName;
}

// Bit i of the mask for each checked box i.
template <size_t N>
int BoxMask(const std::array<TCheckBoxState, N> &ABoxes)
{
    int mask = 0;
    for (size_t i = 0; i < N; ++i)
        if (ABoxes[i].Checked())
            mask |= 1 << i;
    return mask;
}

uint32_t ComboMask(const TCheckComboBox &ACombo)
{
    uint32_t mask = 0;
    for (int i = 0; i < ACombo.Count() && i < 32; ++i)
        if (ACombo.IsChecked(i))
            mask |= uint32_t(1) << i;
    return mask;
}

void SetComboMask(TCheckComboBox &ACombo, uint32_t AMask)
{
    for (int i = 0; i < ACombo.Count() && i < 32; ++i)
        ACombo.SetChecked(i, (AMask >> i) & 1);
}

// Sunday-first weekday bits (bit 0 Sunday) and Monday-first (bit 0 Monday).
int DaysToMondayFirst(int ASundayFirst)
{
    return ((ASundayFirst >> 1) & 0x3F) | ((ASundayFirst & 1) << 6);
}

int DaysToSundayFirst(int AMondayFirst)
{
    return ((AMondayFirst << 1) & 0x7E) | ((AMondayFirst >> 6) & 1);
}

bool LogonFailure(uint32_t ACode)
{
    const uint32_t low = ACode & 0xFFFF;
    return low >= 1326 && low <= 1332;
}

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
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
            s += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
        return s;
    }
    return QString::fromUtf8(bytes);
}

} // namespace

void SetTaskScheduleDialogView(TTaskScheduleDialogView AView)
{
    InstalledView() = std::move(AView);
}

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
constexpr TActionInfo kActions[] = {
    {"Backup", VL_TR_NOOP("Backup"), ".buj"},
    {"Restore", VL_TR_NOOP("Restore"), ".rsj"},
    {"Cleanup", VL_TR_NOOP("Cleanup"), ".cuj"},
    {"Schedule", VL_TR_NOOP("Alternating schedule"), ""},
    {"Verify", VL_TR_NOOP("Verify"), ".vfj"},
    {"Starter", VL_TR_NOOP("Start backups"), ""},
    {"Mv-Backup", VL_TR_NOOP("Thunderbird mail backup"), ".buj"},
};

static_assert(std::size(kActions) == size_t(TVlAction::paMorvane) + 1);

const TActionInfo &InfoOf(TVlAction AAction)
{
    return kActions[size_t(AAction)];
}

} // namespace

QString ActionWord(TVlAction AAction)
{
    return QString::fromLatin1(InfoOf(AAction).Word);
}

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

void TDelayControls::ChooseUnit(int AUnit)
{
    static constexpr int starts[] = {30, 1, 1};
    SetUnitRange(AUnit);
    Value.SetValue(starts[std::clamp(AUnit, 0, 2)]);
}

void TDelayControls::EnableValue()
{
    const bool on = Box.Checked() && Box.Enabled();
    Value.SetEnabled(on);
    UpDown.SetEnabled(on);
    Unit.SetEnabled(on);
}

void TDelayControls::Reset()
{
    FKept = 0;
    FShownUnit = -1;
    SetUnitRange(kUnitSeconds);
    Value.SetValue(30);
    Box.SetChecked(false);
    EnableValue();
}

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
    FShownValue = Value.Value();
    FShownUnit = unit;
    if (FShownValue * factors[unit] != Seconds)
        FKept = Seconds;
    Box.SetChecked(true);
    EnableValue();
}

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
    cbSubAction.OnChange = [this](TControlState &) { SubActionChange(); };

    cbKind.OnChange = [this](TControlState &) { KindChange(); };
    NextBtn.OnClick = [this](TControlState &) { Guarded([this] { Next(); }); };
    BackBtn.OnClick = [this](TControlState &) { Back(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    btnAddTask.OnClick = [this](TControlState &) { Guarded([this] { AddTaskClick(); }); };
    btnStartIn.OnClick = [this](TControlState &) { Guarded([this] { StartInClick(); }); };
    btnErrors.OnClick = [this](TControlState &) { Guarded([this] { ErrorsClick(); }); };
    btnAdvanced.OnClick = [this](TControlState &) { Guarded([this] { AdvancedClick(); }); };
    btnUserEvent.OnClick = [this](TControlState &) { Guarded([this] { UserEventClick(); }); };
    btnResetEvent.OnClick = [this](TControlState &) { wut = DefaultEventQuery(); };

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
        AFolder = AStart;
        return SelectDirectory(ATitle, false, false, AStart, AFolder);
    };
    OnEnterPassword = [](const QString &ATitle, const QString &APrompt, QString &APassword) {
        QByteArray password;
        if (EnterAnsiPassword(ATitle, APrompt, false, password) != mrOk)
            return false;
        APassword = AnsiToPassword(password);
        return true;
    };

    wut = DefaultEventQuery();
    rbLoggedOn.SetChecked(true);
    SetDefaults(Now());
    ShowOptions(TScheduleOptions());
    cbKind.SetItemIndex(kKindDaily);
    laTrigger.SetCaption(Tr("New schedule"));
    KindChange();
    SetCaptions();
}

TTaskScheduleDialog::~TTaskScheduleDialog() = default;

void TTaskScheduleDialog::InitTaskScheduler(TWinTaskScheduler *ATaskSchedule)
{
    TaskSchedule = ATaskSchedule;
}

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

// ---- Program page -------------------------------------------------------------------

TScheduleOptions TTaskScheduleDialog::CurrentOptions()
{
    TScheduleOptions o;
    o.Action = VlAction;
    o.HideSplash = cbNoSplash.Checked();
    o.Parallel = cbParallel.Checked();
    o.PromptMode = std::max(cbStatus.ItemIndex(), 0);
    o.CloseAfter = int(edCloseAfter.Value());
    o.ActErr = ActErr;
    o.Priority = std::max(cbPriority.ItemIndex(), 0);
    o.IniFile = edIniFile.Text().trimmed();
    o.LogMode = std::max(cbLogMode.ItemIndex(), 0);
    o.Subsequent = std::max(cbSubAction.ItemIndex(), 0);
    o.TaskList = edTasks.Text();
    o.UserParams = edUserParams.Text().trimmed();
    return o;
}

void TTaskScheduleDialog::ShowOptions(const TScheduleOptions &AOptions)
{
    VlAction = AOptions.Action;
    ActErr = AOptions.ActErr;
    cbNoSplash.SetChecked(AOptions.HideSplash);
    cbParallel.SetChecked(AOptions.Parallel);
    cbStatus.SetItemIndex(AOptions.PromptMode);
    edCloseAfter.SetValue(AOptions.CloseAfter);
    cbPriority.SetItemIndex(AOptions.Priority);
    edIniFile.SetText(AOptions.IniFile);
    cbLogMode.SetItemIndex(AOptions.LogMode);
    cbSubAction.SetItemIndex(AOptions.Subsequent);
    edTasks.SetText(AOptions.TaskList);
    edUserParams.SetText(AOptions.UserParams);
    SubActionChange();
}

void TTaskScheduleDialog::RecomposeCmdLine()
{
    const bool closeAfter = CloseAfterEnabled(cbStatus.ItemIndex());
    for (TControlState *control : std::initializer_list<TControlState *>{&laCloseAfter, &edCloseAfter, &udCloseAfter,
                                                                         &laSeconds})
        control->SetEnabled(closeAfter);
    edCmdLine.SetText(GetOptions(CurrentOptions(), false).trimmed());
}

void TTaskScheduleDialog::SubActionChange()
{
    const int action = cbSubAction.ItemIndex();
    btnErrors.SetEnabled(action > kSubNone);
    btnErrors.SetHint(GuardedFormat(Tr("Disable %s on errors"), cbSubAction.Items().value(std::max(action, 0))));
    RecomposeCmdLine();
}

void TTaskScheduleDialog::AddTaskClick()
{
    TOpenFileRequest request;
    request.Title = Tr("Select tasks to be executed");
    QString description;
    switch (VlAction) {
    case TVlAction::paRestore:
        description = Tr("Restore tasks");
        break;
    case TVlAction::paCleanup:
        description = Tr("Cleanup tasks");
        break;
    case TVlAction::paVerify:
        description = Tr("Verify tasks");
        break;
    default:
        description = Tr("Backup tasks");
        break;
    }
    const QString ext = VlAction == TVlAction::paRestore || VlAction == TVlAction::paCleanup
                                || VlAction == TVlAction::paVerify
                            ? ActionExtension(VlAction)
                            : QStringLiteral(".buj");
    request.Filter = description + QStringLiteral("|*") + ext;
    const QStringList items = SplitTaskList(edTasks.Text());
    request.InitialDir = !items.isEmpty() && HasAbsolutePath(items.first()) ? FolderOf(items.first()) : FPath;
    QStringList files;
    if (!OnOpenFiles || !OnOpenFiles(request, files) || files.isEmpty())
        return;
    QStringList list = items;
    for (const QString &file : files)
        list << RelativePathTo(FPath, file);
    edTasks.SetText(JoinTaskList(list));
}

void TTaskScheduleDialog::StartInClick()
{
    const QString start = edStartIn.Text().trimmed().isEmpty() ? ProgramPath : edStartIn.Text().trimmed();
    QString folder;
    if (!OnSelectFolder || !OnSelectFolder(Tr("Select backup directory"), start, folder))
        return;
    edStartIn.SetText(folder);
    edStartIn.SetHint(folder);
}

void TTaskScheduleDialog::ErrorsClick()
{
    int mask = ActErr;
    if (OnEditErrorActions
        && OnEditErrorActions(BottomLeftOf(btnErrors, 0, 0), cbSubAction.Items().value(cbSubAction.ItemIndex()), mask)) {
        ActErr = mask;
        RecomposeCmdLine();
    }
}

bool TTaskScheduleDialog::CheckTaskFiles()
{
    const QStringList items = SplitTaskList(edTasks.Text());
    if (items.isEmpty()) {
        ShowErrorBox(Tr("No tasks specified!"), 0);
        if (OnFocusControl)
            OnFocusControl(edTasks);
        return false;
    }
    if (VlAction == TVlAction::paSchedule || VlAction == TVlAction::paMorvane)
        return true;
    for (const QString &item : items) {
        const QString path = HasAbsolutePath(item) ? item : BuildFileName(FPath, item, ActionExtension(VlAction).mid(1));
        if (!XlFileExists(path, true)) {
            ShowErrorBox(Tr("File not found:") + QStringLiteral("\r\n") + path, 0);
            return false;
        }
    }
    return true;
}

// ---- Schedule page ------------------------------------------------------------

void TTaskScheduleDialog::SetDefaults(TDateTime At)
{
    cbEnabled.SetChecked(true);
    SetStart(At);
    rbEveryDay.SetChecked(true);
    edDays.SetValue(2);
    AdvSet = TAdvancedSettings();
    AdvSet.PowerOnly = true;
    AdvSet.StopBattery = true;
    AdvSet.MinutesInterval = 60;
    AdvSet.MinutesDuration = 480;
    AdvSet.MinutesLimit = 4320;
    AdvSet.EndDate = At;
    FReadAdv = AdvSet;
    FReadInterval = FReadDuration = FReadLimit = 0;
    ActErr = 0;
    RandomDelay.Reset();
    cbActivate.SetChecked(true);
    dtpEventDate.SetEnabled(true);
    dtpEventTime.SetEnabled(true);
    EventDelay.Reset();
    edWeeks.SetValue(1);
    for (size_t i = 0; i < cbWeekDay.size(); ++i)
        cbWeekDay[i].SetChecked(i == 0);
    rbDays.SetChecked(true);
    ccDays.CheckAll(false);
    ccDays.SetChecked(0, true);
    ccWeeks.CheckAll(false);
    ccWeeks.SetChecked(0, true);
    ccWeekdays.CheckAll(false);
    ccWeekdays.SetChecked(0, true);
    rbLoggedOn.SetChecked(true);
    AccountChange();
    cbHighest.SetChecked(false);
    edPassword.SetText(QString());
    for (TCheckBoxState &month : cbMonth)
        month.SetChecked(true);
}

void TTaskScheduleDialog::SetStart(TDateTime AStart)
{
    for (TDateTimePickerState *date : Dates())
        date->SetDateTime(DateOnly(AStart));
    for (TDateTimePickerState *time : Times())
        time->SetDateTime(TimeOnly(AStart));
}

void TTaskScheduleDialog::DateChange(TControlState &Sender)
{
    const TDateTime value = static_cast<TDateTimePickerState &>(Sender).DateTime();
    for (TDateTimePickerState *date : Dates())
        if (date != &Sender)
            date->SetDateTime(value);
}

void TTaskScheduleDialog::TimeChange(TControlState &Sender)
{
    const TDateTime value = static_cast<TDateTimePickerState &>(Sender).DateTime();
    for (TDateTimePickerState *time : Times())
        if (time != &Sender)
            time->SetDateTime(value);
}

TDateTime TTaskScheduleDialog::ChosenStart()
{
    const int kind = cbKind.ItemIndex();
    if ((kind == kKindLogon || kind == kKindWakeUp) && !cbActivate.Checked())
        return 0;
    return RoundToMinute(DateOnly(dtpDailyDate.DateTime()) + TimeOnly(dtpDailyTime.DateTime()));
}

TWinTaskTriggerType TTaskScheduleDialog::ChosenTriggerType() const
{
    switch (cbKind.ItemIndex()) {
    case kKindWeekly:
        return TWinTaskTriggerType::ttWeekly;
    case kKindMonthly:
        return rbOn.Checked() ? TWinTaskTriggerType::ttMonthlyDow : TWinTaskTriggerType::ttMonthly;
    case kKindOnce:
        return TWinTaskTriggerType::ttTime;
    case kKindLogon:
        return TWinTaskTriggerType::ttLogon;
    case kKindWakeUp:
        return TWinTaskTriggerType::ttEvent;
    default:
        return TWinTaskTriggerType::ttDaily;
    }
}

void TTaskScheduleDialog::WeekDayClick(TControlState &Sender)
{
    // A weekly trigger needs a day: the last one unchecked gives Monday.
    if (!static_cast<TCheckBoxState &>(Sender).UserChange())
        return;
    if (BoxMask(cbWeekDay) == 0)
        cbWeekDay[0].SetChecked(true);
}

void TTaskScheduleDialog::MonthClick(TControlState &Sender)
{
    if (!static_cast<TCheckBoxState &>(Sender).UserChange())
        return;
    if (BoxMask(cbMonth) == 0)
        cbMonth[0].SetChecked(true);
}

void TTaskScheduleDialog::KindChange()
{
    const bool logon = cbKind.ItemIndex() == kKindLogon;
    laEvent.SetCaption(logon ? Tr("On logon of:") : Tr("On waking up the computer:"));
    laEventHead.SetCaption(laEvent.Caption());
    laLogonUser.SetVisible(logon);
    btnUserEvent.SetVisible(!logon);
    btnResetEvent.SetVisible(!logon);
    if (pcWizard.ActivePage() == kPageSchedule)
        ShowStep();
}

void TTaskScheduleDialog::ShowStep()
{
    static constexpr int steps[] = {kStepDaily, kStepWeekly, kStepMonthly, kStepOnce, kStepEvent, kStepEvent};
    pcSchedule.SetActivePage(steps[std::clamp(cbKind.ItemIndex(), 0, 5)]);
    NextBtn.SetCaption(Tr("Next"));
    BackBtn.SetEnabled(ShowProgPage);
    btnAdvanced.SetVisible(true);
}

void TTaskScheduleDialog::AccountChange()
{
    const bool token = rbLoggedOn.Checked();
    if (token)
        edUserName.SetText(QualifiedUserName());
    edUserName.SetEnabled(!token);
    laPassword.SetVisible(!token);
    edPassword.SetVisible(!token);
    UserNameChange();
}

void TTaskScheduleDialog::UserNameChange()
{
    laLogonUser.SetCaption(edUserName.Text());
    // The agent starts a task with the rights of its account, so only
    // root's tasks have the highest privileges.
    const bool root = IsRootAccount(edUserName.Text());
    cbHighest.SetEnabled(root);
    if (!root)
        cbHighest.SetChecked(false);
    cbHighest.SetHint(root ? Tr("The task runs with the full privileges of root.")
                           : Tr("A task runs with the rights of its account; only tasks of the account root run "
                                "with the highest privileges."));
}

void TTaskScheduleDialog::AdvancedClick()
{
    TAdvancedSettings settings = AdvSet;
    if (OnEditAdvanced && OnEditAdvanced(settings))
        AdvSet = settings;
}

void TTaskScheduleDialog::UserEventClick()
{
    QString text = wut;
    text.replace(QStringLiteral("><"), QStringLiteral(">\r\n<"));
    if (!OnEditQuery || !OnEditQuery(BottomLeftOf(btnAdvanced, 0, 0), laEvent.Caption(),
                                     Tr("Query string to select the event:"), text))
        return;
    text.remove(u'\r');
    text.remove(u'\n');
    wut = text;
}

void TTaskScheduleDialog::Next()
{
    if (pcWizard.ActivePage() == kPageProgram) {
        if (!CheckTaskFiles())
            return;
        pcWizard.SetActivePage(kPageSchedule);
        ShowStep();
        return;
    }
    if (pcSchedule.ActivePage() != kStepAccount) {
        pcSchedule.SetActivePage(kStepAccount);
        NextBtn.SetCaption(Tr("Done"));
        BackBtn.SetEnabled(true);
        btnAdvanced.SetVisible(false);
        if (edPassword.Visible() && OnFocusControl)
            OnFocusControl(edPassword);
        return;
    }
    // A logon trigger always names the task's account.
    laLogonUser.SetCaption(edUserName.Text());
    CloseModal(mrOk);
}

void TTaskScheduleDialog::Back()
{
    if (pcWizard.ActivePage() != kPageSchedule)
        return;
    if (pcSchedule.ActivePage() != kStepAccount) {
        if (!ShowProgPage)
            return;
        pcWizard.SetActivePage(kPageProgram);
        BackBtn.SetEnabled(false);
        NextBtn.SetCaption(Tr("Next"));
        return;
    }
    ShowStep();
}

void TTaskScheduleDialog::SetCaptions()
{
    ActionText = ActionTextOf(VlAction);
    switch (VlAction) {
    case TVlAction::paSchedule:
        laTasks.SetCaption(Tr("Name of alternating schedule:"));
        break;
    case TVlAction::paStarter:
        laTasks.SetCaption(QString());
        break;
    case TVlAction::paMorvane:
        laTasks.SetCaption(Tr("Thunderbird mail profile:"));
        break;
    default:
        laTasks.SetCaption(GuardedFormat(Tr("Tasks (%s):"), ActionText));
        break;
    }
    Form.SetCaption(Tr("Scheduled Task Wizard") + QStringLiteral(" (") + ActionText + u')');
    btnErrors.SetVisible(VlAction == TVlAction::paBackup);
    const bool fixedList =
        VlAction == TVlAction::paSchedule || VlAction == TVlAction::paStarter || VlAction == TVlAction::paMorvane;
    btnAddTask.SetVisible(!fixedList);
    edTasks.SetEnabled(!fixedList);
}

// ---- Filling and applying -----------------------------------------------------

bool TTaskScheduleDialog::FillControls(TWinTask &ATask, int T, const QString &AName)
{
    TScheduleOptions defaults;
    defaults.Action = VlAction;
    ShowOptions(defaults);
    SetDefaults(Now());
    wut = DefaultEventQuery();
    edTaskName.SetText(AName);
    edDescription.SetText(ATask.Description());
    const TLogonType logon = ATask.LogonType();
    if (logon == TLogonType::ltToken || logon == TLogonType::ltNone)
        rbLoggedOn.SetChecked(true);
    else
        rbWithPassword.SetChecked(true);
    AccountChange();

    int actionIndex = ATask.IndexOfNextExecAction(0);
    TWinTaskAction *action = actionIndex >= 0 ? ATask.Actions(actionIndex) : ATask.NewAction(TWinTaskActionType::taExec);
    const QString workDir = DequotePath(action->WorkingDirectory());
    edStartIn.SetText(workDir);
    edStartIn.SetHint(workDir);
    if (ShowProgPage) {
        TScheduleOptions options = defaults;
        SetOptions(options, action->Arguments(), FPath);
        ShowOptions(options);
    }
    RecomposeCmdLine();

    const QString user = ATask.UserId();
    if (!user.isEmpty() || !rbLoggedOn.Checked())
        edUserName.SetText(user);
    cbHighest.SetChecked(cbHighest.Enabled() && ATask.HighestRunLevel());
    TWinTaskSettings *settings = ATask.Settings();
    AdvSet.ReRun = settings->RunIfMissed();
    AdvSet.PowerOnly = settings->DisallowOnBatteries();
    AdvSet.StopBattery = settings->StopOnBatteries();
    AdvSet.WakeUp = settings->WakeToRun();
    AdvSet.NetworkOnly = settings->RunOnlyIfNetwork();
    if (settings->Compatibility() < TWinTaskCompatibility::tcVista)
        settings->SetCompatibility(OsTaskCompatibility());

    if (T < 0) {
        laTrigger.SetCaption(Tr("New schedule"));
        cbKind.SetItemIndex(kKindDaily);
        FReadAdv = AdvSet;
        KindChange();
        return true;
    }
    TWinTaskTrigger *trigger = ATask.Triggers(T);
    const TWinTaskTriggerType type = trigger->TriggerType();
    const bool supported = (type >= TWinTaskTriggerType::ttEvent && type <= TWinTaskTriggerType::ttMonthlyDow)
                           || (type == TWinTaskTriggerType::ttLogon && !trigger->LogonUserId().isEmpty());
    if (!supported) {
        ShowErrorBox(Tr("The trigger mode ") + u'"' + trigger->TriggerTypeAsString() + u'"'
                         + Tr(" is not supported by Velkor."),
                     0);
        return false;
    }
    FillTrigger(ATask, T);
    return true;
}

void TTaskScheduleDialog::FillTrigger(TWinTask &ATask, int T)
{
    TWinTaskTrigger *trigger = ATask.Triggers(T);
    laTrigger.SetCaption(OrdinalText(T + 1) + Tr("Schedule"));
    cbEnabled.SetChecked(trigger->Enabled());
    const TDateTime stored = trigger->StartTime();
    const bool hasStart = stored >= 1;
    SetStart(hasStart ? stored : RoundToMinute(Now()));
    cbActivate.SetChecked(true);
    // An end still ahead is kept to the minute the user chose. One already
    // past is dropped: whoever edits an expired schedule wants it to run
    // again, and the advanced settings then offer a year from the task's
    // creation.
    const TDateTime end = trigger->EndTime();
    AdvSet.UseEndDate = end > Now();
    const TDateTime created = ATask.Date() >= 1 ? ATask.Date() : Now();
    AdvSet.EndDate = AdvSet.UseEndDate ? end : created + 366 - 1.0 / kSecondsPerDay;
    FReadInterval = trigger->Interval();
    FReadDuration = trigger->Duration();
    FReadLimit = trigger->ExecutionTimeLimit();
    AdvSet.RepeatTask = FReadInterval != 0;
    if (AdvSet.RepeatTask) {
        AdvSet.MinutesInterval = int(FReadInterval / 60);
        AdvSet.MinutesDuration = int(FReadDuration / 60);
    }
    AdvSet.StopEndDuration = trigger->StopAtDurationEnd();
    AdvSet.UseLimit = FReadLimit != 0;
    if (AdvSet.UseLimit)
        AdvSet.MinutesLimit = int(FReadLimit / 60);
    FReadAdv = AdvSet;

    switch (trigger->TriggerType()) {
    case TWinTaskTriggerType::ttEvent:
        wut = trigger->Subscription();
        cbKind.SetItemIndex(kKindWakeUp);
        cbActivate.SetChecked(hasStart);
        EventDelay.Show(trigger->Delay());
        break;
    case TWinTaskTriggerType::ttTime:
        cbKind.SetItemIndex(kKindOnce);
        RandomDelay.Show(trigger->RandomDelay());
        break;
    case TWinTaskTriggerType::ttDaily: {
        cbKind.SetItemIndex(kKindDaily);
        const int interval = trigger->DaysInterval();
        if (interval > 1) {
            rbEveryNDays.SetChecked(true);
            edDays.SetValue(interval);
        } else {
            rbEveryDay.SetChecked(true);
        }
        break;
    }
    case TWinTaskTriggerType::ttWeekly: {
        cbKind.SetItemIndex(kKindWeekly);
        edWeeks.SetValue(std::max<int>(trigger->WeeksInterval(), 1));
        const int days = DaysToMondayFirst(trigger->DaysOfWeek());
        for (size_t i = 0; i < cbWeekDay.size(); ++i)
            cbWeekDay[i].SetChecked((days >> i) & 1);
        break;
    }
    case TWinTaskTriggerType::ttMonthly:
        cbKind.SetItemIndex(kKindMonthly);
        rbDays.SetChecked(true);
        SetComboMask(ccDays, trigger->DaysOfMonth());
        for (size_t i = 0; i < cbMonth.size(); ++i)
            cbMonth[i].SetChecked((trigger->MonthsOfYear() >> i) & 1);
        break;
    case TWinTaskTriggerType::ttMonthlyDow:
        cbKind.SetItemIndex(kKindMonthly);
        rbOn.SetChecked(true);
        SetComboMask(ccWeeks, uint32_t(trigger->WeeksOfMonth()));
        SetComboMask(ccWeekdays, uint32_t(DaysToMondayFirst(trigger->DaysOfWeek())));
        for (size_t i = 0; i < cbMonth.size(); ++i)
            cbMonth[i].SetChecked((trigger->MonthsOfYear() >> i) & 1);
        break;
    case TWinTaskTriggerType::ttLogon:
        cbKind.SetItemIndex(kKindLogon);
        cbActivate.SetChecked(hasStart);
        EventDelay.Show(trigger->Delay());
        laLogonUser.SetCaption(trigger->LogonUserId());
        break;
    default:
        break;
    }
    KindChange();
}

void TTaskScheduleDialog::WriteTrigger(TWinTaskTrigger &ATrigger, TWinTaskTriggerType AType)
{
    const TDateTime start = ChosenStart();
    ATrigger.SetEnabled(cbEnabled.Checked());
    if (AdvSet.UseEndDate)
        ATrigger.SetEndTime(start != 0 && start >= AdvSet.EndDate ? start + 1.0 / 1440.0 : AdvSet.EndDate);
    else
        ATrigger.SetEndTime(0);
    // Durations the advanced settings show in whole minutes are written
    // back as read unless they were changed there.
    const auto seconds = [](int AMinutes, int AReadMinutes, int64_t AReadSeconds) {
        return AMinutes == AReadMinutes && AReadSeconds > 0 ? AReadSeconds : int64_t(AMinutes) * 60;
    };
    if (AdvSet.RepeatTask) {
        ATrigger.SetInterval(seconds(AdvSet.MinutesInterval, FReadAdv.MinutesInterval, FReadInterval));
        ATrigger.SetDuration(seconds(AdvSet.MinutesDuration, FReadAdv.MinutesDuration, FReadDuration));
        ATrigger.SetStopAtDurationEnd(AdvSet.StopEndDuration);
    } else {
        ATrigger.SetInterval(0);
    }
    ATrigger.SetExecutionTimeLimit(AdvSet.UseLimit ? seconds(AdvSet.MinutesLimit, FReadAdv.MinutesLimit, FReadLimit)
                                                   : 0);
    switch (AType) {
    case TWinTaskTriggerType::ttTime:
        ATrigger.SetRandomDelay(RandomDelay.Read());
        break;
    case TWinTaskTriggerType::ttDaily:
        ATrigger.SetDaysInterval(int16_t(rbEveryDay.Checked() ? 1 : edDays.Value()));
        break;
    case TWinTaskTriggerType::ttWeekly: {
        ATrigger.SetWeeksInterval(int16_t(edWeeks.Value()));
        const int days = BoxMask(cbWeekDay);
        ATrigger.SetDaysOfWeek(days != 0 ? DaysToSundayFirst(days) : 2);
        break;
    }
    case TWinTaskTriggerType::ttMonthly: {
        const uint32_t days = ComboMask(ccDays);
        ATrigger.SetDaysOfMonth(days != 0 ? days : 1);
        const int months = BoxMask(cbMonth);
        ATrigger.SetMonthsOfYear(months != 0 ? months : 1);
        break;
    }
    case TWinTaskTriggerType::ttMonthlyDow: {
        const uint32_t weeks = ComboMask(ccWeeks);
        ATrigger.SetWeeksOfMonth(weeks != 0 ? int(weeks) : 1);
        const uint32_t days = ComboMask(ccWeekdays);
        ATrigger.SetDaysOfWeek(days != 0 ? DaysToSundayFirst(int(days)) : 2);
        const int months = BoxMask(cbMonth);
        ATrigger.SetMonthsOfYear(months != 0 ? months : 1);
        break;
    }
    case TWinTaskTriggerType::ttEvent:
        ATrigger.SetSubscription(wut);
        ATrigger.SetDelay(EventDelay.Read());
        break;
    case TWinTaskTriggerType::ttLogon:
        ATrigger.SetLogonUserId(laLogonUser.Caption());
        ATrigger.SetDelay(EventDelay.Read());
        break;
    default:
        break;
    }
    ATrigger.SetStartTime(start);
}

TModalResult TTaskScheduleDialog::Apply(TWinTask &ATask, bool AExisting, int T, TWinTaskTriggerType APrevType,
                                        const QString &AName, const QString &ACmdLine, int &ATaskNr, int &ATrgNr)
{
    TWinTaskFolder *folder = Folder();
    if (!folder)
        return mrCancel;
    ATask.SetDescription(edDescription.Text());
    const bool ownData =
        VlAction == TVlAction::paSchedule || VlAction == TVlAction::paStarter || VlAction == TVlAction::paMorvane;
    ATask.SetUserData(ownData ? ActionWord(VlAction) + u'-' + FTaskArg : ActionWord(VlAction));
    ATask.SetLogonType(rbLoggedOn.Checked() ? TLogonType::ltToken : TLogonType::ltPassword);
    ATask.SetHighestRunLevel(cbHighest.Enabled() && cbHighest.Checked());
    TWinTaskSettings *settings = ATask.Settings();
    settings->SetRunIfMissed(AdvSet.ReRun);
    settings->SetDisallowOnBatteries(AdvSet.PowerOnly);
    settings->SetStopOnBatteries(AdvSet.StopBattery);
    settings->SetWakeToRun(AdvSet.WakeUp);
    settings->SetRunOnlyIfNetwork(AdvSet.NetworkOnly);

    int actionIndex = ATask.IndexOfNextExecAction(0);
    TWinTaskAction *action = actionIndex >= 0 ? ATask.Actions(actionIndex) : ATask.NewAction(TWinTaskActionType::taExec);
    const QString program = DequotePath(action->ProgramPath());
    if (!SameDirectory(FolderOf(program), ProgramPath)) {
        // A task made elsewhere (or imported) that starts one of the
        // programs starts the one beside the running program.
        QString name = LastNameElement(program);
        if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
            name.chop(4);
        for (const QString &own : OwnPrograms())
            if (own.compare(name, Qt::CaseInsensitive) == 0)
                action->SetProgramPath(QuoteIfBlank(JoinPath(ProgramPath, own)));
    }
    action->SetWorkingDirectory(QuoteIfBlank(edStartIn.Text().trimmed()));
    if (VlAction == TVlAction::paStarter || VlAction == TVlAction::paMorvane)
        action->SetArguments(ACmdLine);
    else
        action->SetArguments(TaskArguments(CurrentOptions(), FPath));

    const TWinTaskTriggerType type = ChosenTriggerType();
    TWinTaskTrigger *trigger = nullptr;
    if (T < 0) {
        trigger = ATask.NewTrigger(type);
    } else if (APrevType != type) {
        if (ATask.DeleteTrigger(T)) {
            trigger = ATask.NewTrigger(type);
        } else {
            ShowErrorBox(GuardedFormat(Tr("Could not delete trigger (%u)\r\nTask: "), T) + AName, 0);
            trigger = ATask.Triggers(T);
        }
    } else {
        trigger = ATask.Triggers(T);
    }
    for (int i = 0; i < ATask.TriggerCount(); ++i)
        if (ATask.Triggers(i) == trigger)
            ATrgNr = i;
    WriteTrigger(*trigger, type);

    const int index = folder->RegisterTask(AName, ATask, edUserName.Text(), edPassword.Text());
    if (index >= 0) {
        ATaskNr = index;
        if (!folder->Notice().isEmpty())
            ShowMessageBox(folder->Notice(), TMsgDialogType::mdtWarning);
        return mrOk;
    }
    const uint32_t code = folder->ErrorCode();
    const TModalResult result = LogonFailure(code) || (code & 0xFFFF) == 87 ? mrRetry : mrCancel;
    ShowErrorBox(Tr("Could not create or modify scheduled task!") + QStringLiteral("\r\n") + SystemErrorText(code)
                     + QStringLiteral(" - ") + folder->ErrorMessage(),
                 0);
    if (AExisting)
        TaskSchedule->Refresh();
    return result;
}

QString TTaskScheduleDialog::AskNewName(const QString &AProposed, bool &ACancelled)
{
    ACancelled = false;
    QString name = AProposed;
    for (;;) {
        if (!OnInputName || !OnInputName(ActionText, Tr("Name of new scheduled task:"), name)) {
            ACancelled = true;
            return QString();
        }
        name = name.trimmed();
        if (!name.isEmpty() && HasValidFileNameChars(name))
            return name;
        ShowErrorBox(Tr("Task Scheduler") + QStringLiteral("\r\n") + u'"' + name + u'"'
                         + GuardedFormat(Tr(" contains invalid characters (%s)!"), InvalidNameCharsText()),
                     0);
    }
}

// ---- Execute ---------------------------------------------------------------------

TModalResult TTaskScheduleDialog::Execute(int AIndex, int ATrgIndex, TVlAction AVlAction, const QString &APath,
                                          const QString &ATask, const QString &AOptions, int &ATaskNr, int &ATrgNr,
                                          bool Retry)
{
    ATaskNr = 0;
    if (!TaskSchedule) {
        ShowErrorBox(Tr("Scheduled tasks are not available on this computer!"), 0);
        return mrCancel;
    }
    TModalResult result = mrCancel;
    ShowErrorsOf([&] { result = Run(AIndex, ATrgIndex, AVlAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry); });
    return result;
}

TModalResult TTaskScheduleDialog::Run(int AIndex, int ATrgIndex, TVlAction AVlAction, const QString &APath,
                                      const QString &ATask, const QString &AOptions, int &ATaskNr, int &ATrgNr,
                                      bool Retry)
{
    FPath = APath.isEmpty() ? QString() : WithTrailingDelimiter(APath);
    FTaskArg = ATask;
    BackBtn.SetEnabled(false);
    pcSchedule.SetActivePage(kStepDaily);
    VlAction = AVlAction;
    if (!Retry)
        ActErr = 0;
    QString cmdLine;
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
    int T = -1;
    bool isNew = AIndex < 0;

    const auto takeTask = [&](int AFolderIndex, int ATrigger) {
        TWinRegisteredTask *task = folder->GetTask(AFolderIndex);
        taskIndex = AFolderIndex;
        name = task->TaskName();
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
                    action->SetArguments(args);
                    if (starterName != name) {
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
        if (AIndex == -2)
            name = ActionWord(AVlAction) + u'-' + StripExtension(LastNameElement(ATask));
        TaskSchedule->Refresh();
        folder = Folder();
        if (!folder)
            return mrCancel;
        const QString question = Tr("Task ") + u'"' + QStringLiteral("%1") + u'"' + Tr(" already exists - edit?");
        int existing = folder->IndexOfTask(name);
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

    TWinTask *definition = fresh ? fresh.get() : folder->GetTask(taskIndex)->Definition();
    TWinTaskTriggerType prevType = TWinTaskTriggerType::ttDaily;
    if (T >= 0)
        prevType = definition->Triggers(T)->TriggerType();
    if (!Retry) {
        if (!FillControls(*definition, T, name))
            return mrCancel;
    } else {
        edTaskName.SetText(name);
    }
    // Without a program page the wizard opens on the step of the chosen
    // kind, also when a repeat keeps the kind of the last run.
    if (!ShowProgPage)
        ShowStep();
    if (!ShowProgPage) {
        const int exec = definition->IndexOfNextExecAction(0);
        if (cmdLine.isEmpty() && exec >= 0)
            cmdLine = definition->Actions(exec)->Arguments();
    }
    ATaskNr = taskIndex;
    ATrgNr = ATrgIndex;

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
        const int index = folder->IndexOfTask(oldName.isEmpty() ? name : oldName);
        if (index < 0)
            return mrCancel;
        definition = folder->GetTask(index)->Definition();
        if (T >= definition->TriggerCount())
            T = -1;
    }
    const TModalResult result = Apply(*definition, !fresh, T, prevType, name, cmdLine, ATaskNr, ATrgNr);
    if (result == mrOk && !oldName.isEmpty() && oldName.compare(name, Qt::CaseInsensitive) != 0) {
        // The task was renamed: it runs under its new name only.
        folder = Folder();
        if (folder && !folder->DeleteTask(oldName))
            ShowErrorBox(folder->ErrorMessage(), 0);
        folder = Folder();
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
    const QString name = folder->GetTask(AIndex - 1)->TaskName();
    if (!folder->DeleteTask(name))
        ShowErrorBox(folder->ErrorMessage(), 0);
}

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
        if (logon != TLogonType::ltToken && logon != TLogonType::ltNone) {
            if (!OnEnterPassword
                || !OnEnterPassword(name, Tr("To change this scheduled task requires a password!"), password)) {
                TaskSchedule->Refresh();
                return mrCancel;
            }
        }
        if (folder->RegisterTask(name, *definition, definition->UserId(), password) >= 0)
            return mrOk;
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
