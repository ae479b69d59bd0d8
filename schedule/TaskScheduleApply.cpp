// The scheduled-task dialog between its controls and a task definition:
// the controls filled from a task and its trigger, the trigger written
// back, and the task applied to the scheduler.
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

using namespace task_schedule;

// ---- Filling and applying -----------------------------------------------------

bool TTaskScheduleDialog::FillControls(TWinTask &ATask, int T, const QString &AName)
{
    // Defaults go in before anything of the task is read, so a control that a later step skips
    // shows its default.
    TScheduleOptions defaults;
    defaults.Action = VlAction;
    ShowOptions(defaults);
    SetDefaults(Now());
    wut = DefaultEventQuery();
    edTaskName.SetText(AName);
    edDescription.SetText(ATask.Description());
    const TLogonType logon = ATask.LogonType();
    // ltNone, a principal without a LogonType that names no group, counts as the logged-on choice.
    // Each other type selects the password button, and Apply later stores only ltToken or
    // ltPassword.
    if (logon == TLogonType::ltToken || logon == TLogonType::ltNone)
        rbLoggedOn.SetChecked(true);
    else
        rbWithPassword.SetChecked(true);
    AccountChange();

    // A definition without a program action gets one here, in memory only, so the code below can
    // rely on action. Apply repeats the same search and thus finds the same action.
    int actionIndex = ATask.IndexOfNextExecAction(0);
    TWinTaskAction *action = actionIndex >= 0 ? ATask.Actions(actionIndex) : ATask.NewAction(TWinTaskActionType::taExec);
    const QString workDir = DequotePath(action->WorkingDirectory());
    edStartIn.SetText(workDir);
    edStartIn.SetHint(workDir);
    if (ShowProgPage) {
        TScheduleOptions options = defaults;
        SetOptions(options, action->Arguments(), FPath);
        // Shown a second time because the first ShowOptions only had the defaults; these options
        // come from the action's own arguments.
        ShowOptions(options);
        // The task's own arguments say what it runs: caption and wording
        // follow them.
        if (options.Action != defaults.Action)
            SetCaptions();
    }
    RecomposeCmdLine();

    const QString user = ATask.UserId();
    // An empty user in the task leaves edUserName as it is while rbLoggedOn is chosen. With the
    // password choice the field is overwritten even by an empty name.
    if (!user.isEmpty() || !rbLoggedOn.Checked())
        edUserName.SetText(user);
    // A disabled box stays unticked even if the task asks for the highest run level; Apply tests
    // the same pair when it writes the level back.
    cbHighest.SetChecked(cbHighest.Enabled() && ATask.HighestRunLevel());
    TWinTaskSettings *settings = ATask.Settings();
    AdvSet.ReRun = settings->RunIfMissed();
    AdvSet.PowerOnly = settings->DisallowOnBatteries();
    AdvSet.StopBattery = settings->StopOnBatteries();
    AdvSet.WakeUp = settings->WakeToRun();
    AdvSet.NetworkOnly = settings->RunOnlyIfNetwork();
    // Version "1.1", for example, reads tcXP and is raised to the newest level, while "1.2" reads
    // tcVista and stays. The change is made in ATask itself, not in a control.
    if (settings->Compatibility() < TWinTaskCompatibility::tcVista)
        settings->SetCompatibility(OsTaskCompatibility());

    // A negative T means a schedule to be added. There is no trigger to read, so it starts as a
    // daily one, and FReadAdv records the settings as they stand before editing.
    if (T < 0) {
        laTrigger.SetCaption(Tr("New schedule"));
        cbKind.SetItemIndex(kKindDaily);
        FReadAdv = AdvSet;
        KindChange();
        return true;
    }
    TWinTaskTrigger *trigger = ATask.Triggers(T);
    const TWinTaskTriggerType type = trigger->TriggerType();
    // The range test depends on the order of the enumeration: ttEvent to ttMonthlyDow must stay
    // adjacent. Logon triggers pass only with a named user; one for any user is refused, as are
    // idle, registration, boot, session and custom triggers.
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

// Shows trigger T, which must be a valid index because Items raises std::out_of_range otherwise.
// Besides the controls it fills FReadInterval, FReadDuration, FReadLimit and FReadAdv, which
// WriteTrigger needs to tell edited durations from untouched ones.
void TTaskScheduleDialog::FillTrigger(TWinTask &ATask, int T)
{
    TWinTaskTrigger *trigger = ATask.Triggers(T);
    laTrigger.SetCaption(OrdinalText(T + 1) + Tr("Schedule"));
    cbEnabled.SetChecked(trigger->Enabled());
    const TDateTime stored = trigger->StartTime();
    // StartTime gives 0 when the trigger has no start boundary. The controls then offer the
    // current minute, and hasStart decides below whether event and logon triggers show the start
    // as active.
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
    // The offered end is 366 days after creation less one second: a task created on 1 March 2024
    // at 00:00 gets 1 March 2025 23:59:59. A definition without a date counts from now.
    AdvSet.EndDate = AdvSet.UseEndDate ? end : created + 366 - 1.0 / kSecondsPerDay;
    // The exact seconds are kept because the division by 60 below drops the remainder: an interval
    // of 90 seconds appears as 1 minute.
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
    // The copy has to be taken after the last change to AdvSet above, or WriteTrigger would
    // mistake values read from the trigger for edits.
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
        // An interval of 0 or 1 both mean every day; only 2 and above select the day count.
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
        // The trigger stores Sunday in bit 0, but the check boxes start with Monday, so the mask
        // is reordered before bit i can stand for box i.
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
    // Both monthly types share one kind in the list; the choice between rbDays and rbOn is what
    // tells them apart.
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
        // The caption is also the storage for the user: WriteTrigger takes the name from it again.
        laLogonUser.SetCaption(trigger->LogonUserId());
        break;
    default:
        break;
    }
    KindChange();
}

// Writes the controls into ATrigger, the reverse of FillTrigger. AType should be the trigger's own
// type, since setters that do not apply to that type ignore the write.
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
        // With 90 seconds read and shown as 1 minute, an untouched 1 writes 90 again, while 2
        // writes 120. If no seconds were read, the minutes alone count.
        return AMinutes == AReadMinutes && AReadSeconds > 0 ? AReadSeconds : int64_t(AMinutes) * 60;
    };
    if (AdvSet.RepeatTask) {
        // The interval must come first: without one the trigger has no repetition element, and the
        // duration and stop flag would be ignored.
        ATrigger.SetInterval(seconds(AdvSet.MinutesInterval, FReadAdv.MinutesInterval, FReadInterval));
        ATrigger.SetDuration(seconds(AdvSet.MinutesDuration, FReadAdv.MinutesDuration, FReadDuration));
        ATrigger.SetStopAtDurationEnd(AdvSet.StopEndDuration);
    } else {
        // An interval of 0 removes the whole repetition, including its duration and stop flag.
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
        // With no day ticked, 2 stands for Monday (bit 1). SetDaysOfWeek ignores 0, so passing it
        // on would silently keep the previous days.
        ATrigger.SetDaysOfWeek(days != 0 ? DaysToSundayFirst(days) : 2);
        break;
    }
    case TWinTaskTriggerType::ttMonthly: {
        const uint32_t days = ComboMask(ccDays);
        // An empty choice becomes day 1, and below it January, because both setters ignore a mask
        // of 0. Bit 31 of the day mask is the last day of the month, hence the unsigned type.
        ATrigger.SetDaysOfMonth(days != 0 ? days : 1);
        const int months = BoxMask(cbMonth);
        ATrigger.SetMonthsOfYear(months != 0 ? months : 1);
        break;
    }
    case TWinTaskTriggerType::ttMonthlyDow: {
        const uint32_t weeks = ComboMask(ccWeeks);
        // The fallbacks here are the first week, Monday and January, again because a mask of 0
        // would not be taken.
        ATrigger.SetWeeksOfMonth(weeks != 0 ? int(weeks) : 1);
        const uint32_t days = ComboMask(ccWeekdays);
        ATrigger.SetDaysOfWeek(days != 0 ? DaysToSundayFirst(int(days)) : 2);
        const int months = BoxMask(cbMonth);
        ATrigger.SetMonthsOfYear(months != 0 ? months : 1);
        break;
    }
    case TWinTaskTriggerType::ttEvent:
        // wut holds the default query from FillControls unless FillTrigger replaced it with the
        // trigger's own.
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
    // A start of 0 removes the boundary, which FillTrigger shows as an unticked cbActivate for
    // event and logon triggers.
    ATrigger.SetStartTime(start);
}

// Writes the controls into ATask and registers it under AName. The result is mrOk on success,
// mrRetry when other input may help, else mrCancel. ATaskNr is set only on success, but ATrgNr
// already before registration, and ATask keeps its changes in memory even when registration fails.
TModalResult TTaskScheduleDialog::Apply(TWinTask &ATask, bool AExisting, int T, TWinTaskTriggerType APrevType,
                                        const QString &AName, const QString &ACmdLine, int &ATaskNr, int &ATrgNr)
{
    // Tested before the first write, so ATask is unchanged when there is no folder.
    TWinTaskFolder *folder = Folder();
    if (!folder)
        return mrCancel;
    ATask.SetDescription(edDescription.Text());
    const bool ownData =
        VlAction == TVlAction::paSchedule || VlAction == TVlAction::paStarter || VlAction == TVlAction::paMorvane;
    // For these three actions the data text is the action's word, a hyphen and FTaskArg; for
    // others it is the word alone.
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
        // The extension is cut off so that the name compares with the bare program names, without
        // regard to case. A program matching none of them keeps its path.
        if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
            name.chop(4);
        for (const QString &own : OwnPrograms())
            if (own.compare(name, Qt::CaseInsensitive) == 0)
                action->SetProgramPath(QuoteIfBlank(ProgramCommand(own)));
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
        // A trigger's type comes from its XML element and cannot be changed in place, so another
        // type needs a new element.
        if (ATask.DeleteTrigger(T)) {
            trigger = ATask.NewTrigger(type);
        } else {
            ShowErrorBox(GuardedFormat(Tr("Could not delete trigger (%u)\r\nTask: "), T) + AName, 0);
            trigger = ATask.Triggers(T);
        }
    } else {
        trigger = ATask.Triggers(T);
    }
    // The position is searched for because a replacement is appended: with three triggers and T 0,
    // the new one ends up at index 2.
    for (int i = 0; i < ATask.TriggerCount(); ++i)
        if (ATask.Triggers(i) == trigger)
            ATrgNr = i;
    WriteTrigger(*trigger, type);

    // Up to here only the tree in memory has changed; this call hands it to the scheduler. A
    // negative index means failure, with the details in ErrorCode and ErrorMessage.
    const int index = folder->RegisterTask(AName, ATask, edUserName.Text(), edPassword.Text());
    if (index >= 0) {
        ATaskNr = index;
        // Registration can succeed and still leave a notice, so it is shown as a warning and the
        // result stays mrOk.
        if (!folder->Notice().isEmpty())
            ShowMessageBox(folder->Notice(), TMsgDialogType::mdtWarning);
        return mrOk;
    }
    const uint32_t code = folder->ErrorCode();
    // The low 16 bits hold the system error number: 0x80070057 gives 0x57, which is 87, invalid
    // parameter. That and logon failures can be cured by different input, so they allow a retry.
    const TModalResult result = LogonFailure(code) || (code & 0xFFFF) == 87 ? mrRetry : mrCancel;
    ShowErrorBox(Tr("Could not create or modify scheduled task!") + QStringLiteral("\r\n") + SystemErrorText(code)
                     + QStringLiteral(" - ") + folder->ErrorMessage(),
                 0);
    if (AExisting)
        TaskSchedule->Refresh();
    return result;
}

// Asks until the name is valid or the user gives up. ACancelled tells the two apart, and the
// returned name is trimmed and not empty.
QString TTaskScheduleDialog::AskNewName(const QString &AProposed, bool &ACancelled)
{
    ACancelled = false;
    QString name = AProposed;
    for (;;) {
        // Without a handler in OnInputName the request counts as cancelled. The handler receives
        // name as the proposal and changes it, so a rejected entry is offered again, trimmed, in
        // the next round.
        if (!OnInputName || !OnInputName(ActionText, Tr("Name of new scheduled task:"), name)) {
            ACancelled = true;
            return QString();
        }
        name = name.trimmed();
        // A name of blanks only is empty after trimming and gets the same message as one with
        // forbidden characters.
        if (!name.isEmpty() && HasValidFileNameChars(name))
            return name;
        ShowErrorBox(Tr("Task Scheduler") + QStringLiteral("\r\n") + u'"' + name + u'"'
                         + GuardedFormat(Tr(" contains invalid characters (%s)!"), InvalidNameCharsText()),
                     0);
    }
}

} // namespace vl
