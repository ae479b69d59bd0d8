// The scheduled-task dialog's pages: the program to start with its
// options, and the schedule (start, kind, step, account) with the wizard's
// Next and Back.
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

// ---- Program page -------------------------------------------------------------------

TScheduleOptions TTaskScheduleDialog::CurrentOptions()
{
    TScheduleOptions o;
    o.Action = VlAction;
    o.HideSplash = cbNoSplash.Checked();
    o.Parallel = cbParallel.Checked();
    // A combo box with nothing selected can report a negative index. It is raised to 0 here and
    // for the other combos below, so the option writer gets the first item instead.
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

// The counterpart of CurrentOptions: what is shown here is read back there, except that the ini
// file and user parameters come back trimmed and negative combo indexes come back as 0.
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
    // Has to stay last: it rebuilds the command line from the controls and ActErr, so a control
    // filled after this call would be missing from the shown text.
    SubActionChange();
}

// The command line is derived and never edited by hand. It is composed anew from the program
// page's current values, so a handler that changes one of them, or ActErr, has to end here.
void TTaskScheduleDialog::RecomposeCmdLine()
{
    // The prompt mode decides whether a closing delay makes sense. Disabling the number does not
    // clear it: CurrentOptions still passes the value on together with the prompt mode.
    const bool closeAfter = CloseAfterEnabled(cbStatus.ItemIndex());
    for (TControlState *control : std::initializer_list<TControlState *>{&laCloseAfter, &edCloseAfter, &udCloseAfter,
                                                                         &laSeconds})
        control->SetEnabled(closeAfter);
    edCmdLine.SetText(GetOptions(CurrentOptions(), false).trimmed());
}

void TTaskScheduleDialog::SubActionChange()
{
    const int action = cbSubAction.ItemIndex();
    // Error handling modifies the subsequent action, so the button needs a chosen action other
    // than kSubNone. An unselected combo (-1) is not greater either and disables it too.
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
    // Only restore, cleanup and verify filter by their own extension. Every other action falls
    // back to backup files, which matches the default description above and keeps the filter from
    // ending in a bare "*" for an action without an extension.
    const QString ext = VlAction == TVlAction::paRestore || VlAction == TVlAction::paCleanup
                                || VlAction == TVlAction::paVerify
                            ? ActionExtension(VlAction)
                            : QStringLiteral(".buj");
    request.Filter = description + QStringLiteral("|*") + ext;
    const QStringList items = SplitTaskList(edTasks.Text());
    // The file dialog opens where the first listed task lies if that entry has an absolute path.
    // With an empty list or a relative first entry it opens in the task folder.
    request.InitialDir = !items.isEmpty() && HasAbsolutePath(items.first()) ? FolderOf(items.first()) : FPath;
    QStringList files;
    if (!OnOpenFiles || !OnOpenFiles(request, files) || files.isEmpty())
        return;
    // The chosen files go behind the existing entries. They are stored relative to FPath, the same
    // folder CheckTaskFiles puts in front of an entry without an absolute path, so the two must
    // keep using the same base.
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
    // The dialog edits a copy, so ActErr and the command line stay as they were when it is
    // cancelled.
    int mask = ActErr;
    if (OnEditErrorActions
        && OnEditErrorActions(BottomLeftOf(btnErrors, 0, 0), cbSubAction.Items().value(cbSubAction.ItemIndex()), mask)) {
        ActErr = mask;
        RecomposeCmdLine();
    }
}

// Guards the way from the program page to the schedule page: Next stays where it is when this
// returns false, and the message has been shown by then.
bool TTaskScheduleDialog::CheckTaskFiles()
{
    const QStringList items = SplitTaskList(edTasks.Text());
    if (items.isEmpty()) {
        ShowErrorBox(Tr("No tasks specified!"), 0);
        if (OnFocusControl)
            OnFocusControl(edTasks);
        return false;
    }
    // For these two actions the edit holds the name of an alternating schedule or of a mail
    // profile, not files, so being non-empty is all that is checked.
    if (VlAction == TVlAction::paSchedule || VlAction == TVlAction::paMorvane)
        return true;
    for (const QString &item : items) {
        // ActionExtension gives the extension with its dot, and mid(1) drops it: ".buj" becomes
        // "buj". An empty extension stays empty.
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
    // Defaults in minutes: repeat every hour, for 480 / 60 = 8 hours, with a limit of 4320 / 60 =
    // 72 hours, which is three days.
    AdvSet.MinutesInterval = 60;
    AdvSet.MinutesDuration = 480;
    AdvSet.MinutesLimit = 4320;
    AdvSet.EndDate = At;
    // Forgets what an earlier trigger held. Otherwise its remembered values could be taken for the
    // ones behind the defaults now shown and be written back.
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
    // Selects the "Days:" variant with item 0, the first of the month. The "On:" lists also get
    // their first items, so switching to that variant starts with a valid choice.
    rbDays.SetChecked(true);
    ccDays.CheckAll(false);
    ccDays.SetChecked(0, true);
    ccWeeks.CheckAll(false);
    ccWeeks.SetChecked(0, true);
    ccWeekdays.CheckAll(false);
    ccWeekdays.SetChecked(0, true);
    rbLoggedOn.SetChecked(true);
    // Fills in the current user's name and hides the password, and through UserNameChange sets
    // whether the highest privileges can be chosen. The box itself is then cleared, even for root.
    AccountChange();
    cbHighest.SetChecked(false);
    edPassword.SetText(QString());
    for (TCheckBoxState &month : cbMonth)
        month.SetChecked(true);
}

// Splits the start into its date and its time of day and gives them to the pickers of all five
// steps, so the start stays the same whichever kind is chosen later.
void TTaskScheduleDialog::SetStart(TDateTime AStart)
{
    for (TDateTimePickerState *date : Dates())
        date->SetDateTime(DateOnly(AStart));
    for (TDateTimePickerState *time : Times())
        time->SetDateTime(TimeOnly(AStart));
}

// Keeps the date pickers of the steps equal, which ChosenStart relies on. Sender must be one of
// the date pickers because it is cast without a check; it is skipped in the loop as it already
// holds the value.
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
    // Reading the daily pair is enough for every kind, because SetStart, DateChange and TimeChange
    // keep the pickers in step. DateOnly and TimeOnly drop the half of the value that the other
    // picker is responsible for.
    return RoundToMinute(DateOnly(dtpDailyDate.DateTime()) + TimeOnly(dtpDailyTime.DateTime()));
}

TWinTaskTriggerType TTaskScheduleDialog::ChosenTriggerType() const
{
    switch (cbKind.ItemIndex()) {
    case kKindWeekly:
        return TWinTaskTriggerType::ttWeekly;
    case kKindMonthly:
        // One kind in the list stands for two trigger types: "On:" selects by week and weekday,
        // "Days:" by day numbers.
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
    // The mask already reflects the click, so 0 means the last checked day was just cleared.
    // Changes not made by the user return above, so code can set the boxes one after another
    // without Monday being checked in between.
    if (BoxMask(cbWeekDay) == 0)
        cbWeekDay[0].SetChecked(true);
}

void TTaskScheduleDialog::MonthClick(TControlState &Sender)
{
    if (!static_cast<TCheckBoxState &>(Sender).UserChange())
        return;
    // Same rule as for the weekdays: a monthly trigger keeps at least one month, and clearing the
    // last one checks January.
    if (BoxMask(cbMonth) == 0)
        cbMonth[0].SetChecked(true);
}

void TTaskScheduleDialog::KindChange()
{
    const bool logon = cbKind.ItemIndex() == kKindLogon;
    laEvent.SetCaption(logon ? Tr("On logon of:") : Tr("On waking up the computer:"));
    laEventHead.SetCaption(laEvent.Caption());
    laLogonUser.SetVisible(logon);
    // The scheduling agent starts a task on one event only, the computer
    // waking up: a query of the user's own could be entered but never
    // stored, so there is none to enter or reset.
    btnUserEvent.SetVisible(false);
    btnResetEvent.SetVisible(false);
    // While the program page is showing there is no step to switch, and ShowStep would change the
    // buttons of the wrong page. Next calls it when the schedule page is entered.
    if (pcWizard.ActivePage() == kPageSchedule)
        ShowStep();
}

void TTaskScheduleDialog::ShowStep()
{
    // Indexed by kind, so the order must follow kKindDaily to kKindWakeUp. Logon (4) and wake-up
    // (5) share the event step. An unselected kind (-1) is clamped to daily, as in
    // ChosenTriggerType.
    static constexpr int steps[] = {kStepDaily, kStepWeekly, kStepMonthly, kStepOnce, kStepEvent, kStepEvent};
    pcSchedule.SetActivePage(steps[std::clamp(cbKind.ItemIndex(), 0, 5)]);
    // Undoes what Next sets up for the account step. Back is enabled only if there is a program
    // page to return to.
    NextBtn.SetCaption(Tr("Next"));
    BackBtn.SetEnabled(ShowProgPage);
    btnAdvanced.SetVisible(true);
}

void TTaskScheduleDialog::AccountChange()
{
    const bool token = rbLoggedOn.Checked();
    // Only the logged-on choice replaces the name. Switching to an account with password leaves
    // the present name in the edit as a starting point.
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
    // Disabling alone would leave an earlier check mark in place. Typing root again enables the
    // box but does not bring the mark back.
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
    // Whatever the kind, its single step is followed by the account step, so the wizard needs no
    // table of successors.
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
    // Ends the dialog with the choices still in the controls; no task is registered here.
    CloseModal(mrOk);
}

void TTaskScheduleDialog::Back()
{
    if (pcWizard.ActivePage() != kPageSchedule)
        return;
    if (pcSchedule.ActivePage() != kStepAccount) {
        // Without a program page the kind's step is the first one, and Back has nowhere to go.
        if (!ShowProgPage)
            return;
        pcWizard.SetActivePage(kPageProgram);
        BackBtn.SetEnabled(false);
        NextBtn.SetCaption(Tr("Next"));
        return;
    }
    // From the account step the way back is found from the chosen kind, not from a remembered
    // page, and the button captions are restored along with it.
    ShowStep();
}

void TTaskScheduleDialog::SetCaptions()
{
    // The captions follow VlAction, so this has to run again after the action changes, for example
    // through ShowOptions.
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
    // For these actions the edit holds one given name instead of a list of task files, so it can
    // be neither extended nor edited.
    const bool fixedList =
        VlAction == TVlAction::paSchedule || VlAction == TVlAction::paStarter || VlAction == TVlAction::paMorvane;
    btnAddTask.SetVisible(!fixedList);
    edTasks.SetEnabled(!fixedList);
}

} // namespace vl
