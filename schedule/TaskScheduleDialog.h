// The scheduled-task wizard without widgets: the one place where Velkor,
// VlStarter and Morvane create and change tasks of the own task store. Each
// task it makes starts the program that shows it, with a command line made
// from the wizard's choices (schedule/CommandLines.h), one trigger per run
// of the wizard and the advanced settings of schedule/ScheduleDialogs.h.
// The form is shown by an installable view.
//
// Two pages: the program page (task files and the switches of the command
// line) and the schedule page, whose steps are the six schedule kinds'
// settings (daily, weekly, monthly, one time, and the event step shared by
// logon and wake-up) and the user-account step. Back, Next (on the last
// step "Done") and Cancel move through them.
#pragma once

#include "core/DateTime.h"
#include "core/MessageService.h"
#include "schedule/CommandLines.h"
#include "schedule/ScheduleDialogs.h"
#include "schedule/ShortcutDialog.h"
#include "schedule/TaskDefinition.h"
#include "ui/CheckCombo.h"
#include "ui/DialogLogic.h"
#include "ui/NumberEdits.h"
#include "ui/TimeSlotDialog.h"
#include "ui/ValueDialogViews.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vl {

class TWinTaskScheduler;
class TWinTaskFolder;

// The text of a failed OpenTaskScheduler: "Error on connecting to the Task
// Scheduler:" and the error's text.
QString TaskSchedulerErrorText(uint32_t Code);

// Fixed attributes of the actions a scheduled task starts.
// The untranslated word kept in a task's user data ("Backup", "Mv-Backup").
QString ActionWord(TVlAction AAction);
// The translated action text ("Backup", "Start backups").
QString ActionTextOf(TVlAction AAction);
// The task-file extension with its dot (".buj"); empty where none.
QString ActionExtension(TVlAction AAction);

// Pages of pcWizard and steps of pcSchedule.
enum : int { kPageProgram = 0, kPageSchedule = 1 };
enum : int { kStepDaily = 0, kStepWeekly, kStepMonthly, kStepOnce, kStepEvent, kStepAccount };
// Items of cbKind ("Perform this task:").
enum : int { kKindDaily = 0, kKindWeekly, kKindMonthly, kKindOnce, kKindLogon, kKindWakeUp };
// Items of the time-unit combos of the delays.
enum : int { kUnitSeconds = 0, kUnitMinutes, kUnitHours };

// A delay in seconds shown as a check box, a number with spin buttons and a
// unit (the random delay of a one-time trigger, the delay of an event or
// logon trigger).
class TDelayControls {
public:
    TDelayControls();
    TDelayControls(const TDelayControls &) = delete;
    TDelayControls &operator=(const TDelayControls &) = delete;

    TCheckBoxState Box;
    TRangeEdit Value;
    TNumUpDown UpDown;
    TComboBoxState Unit;

    // Checked with Seconds in the unit that fits (hours for whole hours or
    // 12 hours and more, seconds for odd seconds below 30 minutes, else
    // minutes); 0 leaves the box unchecked with the values shown as they
    // were. A value the controls cannot show exactly (90000 s, 601 s) is
    // remembered and given back by Read as long as box, value and unit
    // stay as shown.
    void Show(int64_t Seconds);
    // 0 when unchecked, else the value in seconds.
    int64_t Read();
    // Box unchecked, 30 seconds.
    void Reset();
    // Sets a unit as a user choice does: its range, a start value and the
    // spin step.
    void ChooseUnit(int AUnit);

private:
    void SetUnitRange(int AUnit);
    void EnableValue();

    int64_t FKept = 0; // seconds not shown exactly, 0 for none
    int64_t FShownValue = 0;
    int FShownUnit = -1;
};

class TTaskScheduleDialog : public TDialogLogic {
public:
    TTaskScheduleDialog();
    ~TTaskScheduleDialog() override;

    // Keeps the program's scheduler (nullptr: not available); the caller
    // keeps ownership.
    void InitTaskScheduler(TWinTaskScheduler *ATaskSchedule);
    bool IsAvailable() const { return TaskSchedule != nullptr; }
    TWinTaskScheduler *TaskSchedule = nullptr;

    // The wizard. AIndex: -2 import the task of the XML file ATask, -1 new
    // task, 0 pick one of the program's tasks, n >= 1 the folder's task n.
    // ATrgIndex: the trigger to edit (-1 or none: add one). APath: the task
    // folder for relative task paths. ATask: task file(s), schedule name,
    // starter task name or mail profile. AOptions: for a new task the
    // preset option string (the whole command line for starter and
    // mail-profile tasks), for a starter task picked from the list the
    // groups the starter offers. ATaskNr, ATrgNr: the task's 0-based folder
    // index and the trigger's. Retry: show the values of the last run.
    // Results: mrOk registered, mrCancel cancelled or failed (shown),
    // mrRetry the account, password or a parameter was refused, mrYes and
    // mrNo from the task selection.
    TModalResult Execute(int AIndex, int ATrgIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                         const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry);
    TModalResult Execute(int AIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                         const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry);
    TModalResult Execute(int AIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                         const QString &AOptions, bool Retry);

    // 1-based index of the first task whose user data is the action word,
    // "-" and UserId (without case); 0 when none.
    int GetUserTask(TVlAction AVlAction, const QString &UserId);
    // Status, last and next run time of task AIndex (1-based); empty
    // outside 1..count.
    QString GetStatus(int AIndex);
    // Runs task AIndex (1-based) now; nothing outside 1..count. A failure
    // is shown in an error box.
    void RunTask(int AIndex);
    // Deletes task AIndex (1-based); a failure is shown in an error box.
    void DeleteTask(int AIndex);
    // Removes trigger ATrgIndex (0-based) of task AIndex (1-based) and
    // registers the task again (asking the password of a password task).
    // mrOk, mrRetry when the account was refused, else mrCancel.
    TModalResult DeleteTrigger(int AIndex, int ATrgIndex);
    // The names of the folder's tasks with an exec action whose program
    // path ends with AFilter, each with its 0-based folder index.
    void GetActiveTasks(const QString &AFilter, std::vector<std::pair<QString, int>> &AList);

    // ---- Controls ----------------------------------------------------------
    TPageControlState pcWizard;   // kPageProgram, kPageSchedule; no tabs
    TPageControlState pcSchedule; // kStepDaily .. kStepAccount; no tabs
    TButtonState BackBtn;
    TButtonState NextBtn;         // "Next", on the account step "Done"
    TButtonState CancelBtn;

    // Program page.
    TControlState laTaskName;
    TEditState edTaskName;        // read-only
    TControlState laTasks;        // "Tasks (%s):" ...
    TEditState edTasks;           // comma-separated task files
    TButtonState btnAddTask;      // "Add backup task"
    TControlState laCmdLine;
    TEditState edCmdLine;         // read-only: the option string
    TControlState laUserParams;
    TEditState edUserParams;
    TControlState laStartIn;
    TEditState edStartIn;
    TButtonState btnStartIn;
    TControlState laIniFile;
    TEditState edIniFile;
    TControlState laStatus;
    TComboBoxState cbStatus;      // prompt modes kPromptWait .. kPromptSilent
    TControlState laCloseAfter;
    TRangeEdit edCloseAfter;      // 1 .. 99
    TNumUpDown udCloseAfter;
    TControlState laSeconds;
    TCheckBoxState cbNoSplash;
    TControlState laSubAction;
    TComboBoxState cbSubAction;   // kSubNone .. kSubRestart
    TButtonState btnErrors;       // "Error handling", backups only
    TControlState laLogMode;
    TComboBoxState cbLogMode;
    TControlState laPriority;
    TComboBoxState cbPriority;
    TCheckBoxState cbParallel;

    // Schedule page, beside the steps.
    TControlState laKind;
    TComboBoxState cbKind;        // kKindDaily .. kKindWakeUp
    TCheckBoxState cbEnabled;     // "Schedule enabled"
    TControlState laTrigger;      // "New schedule", "2nd Schedule"
    TButtonState btnAdvanced;     // "Advanced settings ..."
    // The step headings.
    TControlState laDailyHead, laWeeklyHead, laMonthlyHead, laOnceHead, laEventHead, laAccountHead;

    // The start of the trigger: one date and one time picker per step, all
    // showing the same value.
    TDateTimePickerState dtpDailyDate, dtpDailyTime, dtpWeeklyDate, dtpWeeklyTime, dtpMonthlyDate,
        dtpMonthlyTime, dtpOnceDate, dtpOnceTime, dtpEventDate, dtpEventTime;
    TControlState laDailyStart, laWeeklyStart, laMonthlyStart, laOnceStart;

    // Daily.
    TRadioButtonState rbEveryDay;
    TRadioButtonState rbEveryNDays;
    TRangeEdit edDays;            // 2 .. 99
    TNumUpDown udDays;
    TControlState laDays;
    // Weekly.
    TControlState laEveryWeeks;
    TRangeEdit edWeeks;           // 1 .. 99
    TNumUpDown udWeeks;
    TControlState laWeeks;
    TControlState laWeekDays;
    std::array<TCheckBoxState, 7> cbWeekDay; // Monday first
    // Monthly.
    TRadioButtonState rbDays;     // "Days:"
    TCheckComboBox ccDays;        // "1" .. "31", "Last"
    TRadioButtonState rbOn;       // "On:"
    TCheckComboBox ccWeeks;       // First .. Last
    TCheckComboBox ccWeekdays;    // Monday .. Sunday
    TControlState laMonths;
    std::array<TCheckBoxState, 12> cbMonth; // January first
    // One time only.
    TDelayControls RandomDelay;   // cbRandomDelay, edRandomDelay, udRandomDelay, cbRandomUnit
    // Logon and wake-up.
    TControlState laEvent;        // "On logon of:" / "On waking up the computer:"
    TControlState laLogonUser;    // the user whose logon starts the task
    TButtonState btnUserEvent;    // "User defined event"
    TButtonState btnResetEvent;   // "Reset to default event"
    TCheckBoxState cbActivate;    // "Activate:"
    TDelayControls EventDelay;    // cbDelay, edDelay, udDelay, cbDelayUnit
    // User account.
    TControlState laDescription;
    TEditState edDescription;
    TControlState laStartAs;      // "Start this task:"
    TRadioButtonState rbLoggedOn; // "As logged-on user"
    TRadioButtonState rbWithPassword;
    TControlState laUserName;
    TEditState edUserName;
    TControlState laPassword;
    TEditState edPassword;
    TCheckBoxState cbHighest;     // "Run with highest privileges", root only

    // ---- State -------------------------------------------------------------
    TVlAction VlAction = TVlAction::paBackup;
    QString FPath;                // the task folder, with a trailing delimiter
    QString ActionText;
    TAdvancedSettings AdvSet;
    int ActErr = 0;
    QString wut;                  // the event query of the wake-up trigger
    bool ShowProgPage = true;

    // The wake-up query a new trigger gets.
    static QString DefaultEventQuery();

    // The dialogs the wizard opens, replaceable for tests.
    std::function<bool(TAdvancedSettings &)> OnEditAdvanced = EditAdvancedSchedule;
    std::function<bool(QPoint, const QString &, int &)> OnEditErrorActions = EditErrorActions;
    std::function<TModalResult(const QString &, TWinTaskScheduler &, const QString &, int &, int &)>
        OnSelectTask = SelectScheduledTask;
    // The name of a new task; true on OK.
    std::function<bool(const QString &ATitle, const QString &APrompt, QString &AName)> OnInputName;
    // The event query edit; true on OK.
    std::function<bool(QPoint APos, const QString &ATitle, const QString &APrompt, QString &AText)> OnEditQuery;
    // The starter dialog for a starter task picked from the list.
    std::function<bool(const QString &ATitle, const QString &ACaption, const QString &AGroups, QString &AName,
                       QString &ACmdLine, const QString &APrompt)>
        OnStarterOptions;
    // Task files to add and a start-in folder.
    std::function<bool(const TOpenFileRequest &, QStringList &)> OnOpenFiles;
    std::function<bool(const QString &ATitle, const QString &AStart, QString &AFolder)> OnSelectFolder;
    // The password of a password task whose trigger is removed; true on OK.
    std::function<bool(const QString &ATitle, const QString &APrompt, QString &APassword)> OnEnterPassword;
    // Puts the focus on a control; set by the view.
    std::function<void(TControlState &)> OnFocusControl;

    // ---- Steps, for the view and tests ------------------------------------
    // The values of the program page as the option-string writer takes them.
    TScheduleOptions CurrentOptions();
    void ShowOptions(const TScheduleOptions &AOptions);
    // Fills the schedule controls with their defaults for At.
    void SetDefaults(TDateTime At);
    // The start the controls give: date + time of day rounded to the
    // minute; 0 for an event step without "Activate:".
    TDateTime ChosenStart();
    // The trigger type of the chosen kind.
    TWinTaskTriggerType ChosenTriggerType() const;
    void SetStart(TDateTime AStart);
    void Next();
    void Back();
    bool OnAccountStep() const { return pcSchedule.ActivePage() == kStepAccount && pcWizard.ActivePage() == kPageSchedule; }

private:
    TWinTaskFolder *Folder() const;
    TModalResult Run(int AIndex, int ATrgIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                     const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry);
    void RecomposeCmdLine();
    void ShowStep();
    void KindChange();
    void AccountChange();
    void UserNameChange();
    void WeekDayClick(TControlState &Sender);
    void MonthClick(TControlState &Sender);
    void DateChange(TControlState &Sender);
    void TimeChange(TControlState &Sender);
    void SubActionChange();
    void AddTaskClick();
    void StartInClick();
    void ErrorsClick();
    void AdvancedClick();
    void UserEventClick();
    bool CheckTaskFiles();
    void SetCaptions();
    // Fills every control from definition ATask and its trigger T.
    bool FillControls(TWinTask &ATask, int T, const QString &AName);
    void FillTrigger(TWinTask &ATask, int T);
    // Applies the controls to ATask and registers it; the modal result.
    TModalResult Apply(TWinTask &ATask, bool AExisting, int T, TWinTaskTriggerType APrevType, const QString &AName,
                       const QString &ACmdLine, int &ATaskNr, int &ATrgNr);
    void WriteTrigger(TWinTaskTrigger &ATrigger, TWinTaskTriggerType AType);
    QString AskNewName(const QString &AProposed, bool &ACancelled);
    // Runs a handler, showing a failure of the task store in an error box.
    void Guarded(const std::function<void()> &AHandler);

    std::array<TDateTimePickerState *, 5> Dates() { return {&dtpDailyDate, &dtpWeeklyDate, &dtpMonthlyDate, &dtpOnceDate, &dtpEventDate}; }
    std::array<TDateTimePickerState *, 5> Times() { return {&dtpDailyTime, &dtpWeeklyTime, &dtpMonthlyTime, &dtpOnceTime, &dtpEventTime}; }

    // What the trigger held when it was read, so values the controls show
    // only approximately are written back unchanged.
    TAdvancedSettings FReadAdv;
    int64_t FReadInterval = 0, FReadDuration = 0, FReadLimit = 0;
    QString FLastName; // the name given to the last new task
    QString FTaskArg;  // ATask of the running Execute
};

// Shows the wizard modally and returns when it is closed; the outcome is
// the dialog's ModalResult. Installed by a GUI program; none installed
// (nullptr): the wizard cannot be shown.
using TTaskScheduleDialogView = std::function<void(TTaskScheduleDialog &ADialog)>;
void SetTaskScheduleDialogView(TTaskScheduleDialogView AView);

} // namespace vl
