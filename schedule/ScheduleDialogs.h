// The four small dialogs of scheduling, without widgets: the alternating
// schedule of an own schedule entry, the advanced options of a scheduled
// task, the errors that skip an after-run action, and the selection of one
// of a program's scheduled tasks. Each free function below runs its dialog
// through an installed view and returns when it is closed.
#pragma once

#include "core/DateTime.h"
#include "core/MessageService.h"
#include "core/Settings.h"
#include "schedule/TaskDefinition.h"
#include "ui/DialogLogic.h"
#include "ui/HelpTopics.h"
#include "ui/NumberEdits.h"
#include "ui/TimeSlotDialog.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace vl {

class TWinTaskScheduler;
class TWinTaskFolder;
class TWinRegisteredTask;

// What the advanced options of a scheduled task say.
struct TAdvancedSettings {
    bool UseEndDate = false;      // the task expires at EndDate
    bool RepeatTask = false;      // repeat after each start
    bool StopEndDuration = false; // stop running instances at the end of the repetition
    bool UseLimit = false;        // stop a run longer than MinutesLimit
    bool ReRun = false;           // run as soon as possible after a missed start
    bool PowerOnly = false;       // start only on mains power
    bool StopBattery = false;     // stop when running on battery
    bool WakeUp = false;          // wake the computer to run
    bool NetworkOnly = false;     // start only with a network connection
    TDateTime EndDate = 0;        // minute precision
    int MinutesLimit = 0;
    int MinutesInterval = 0;
    int MinutesDuration = 0;
    bool operator==(const TAdvancedSettings &) const = default;
};

// Bits of the error-action mask (the exit code each stands for).
enum : int {
    kErrActTaskNotFound = 1,  // exit code 1
    kErrActDestination = 2,   // 2
    kErrActSource = 4,        // 3
    kErrActInvalidTask = 8,   // 6
    kErrActOtherErrors = 16,  // 4
};

// ---------------------------------------------------------------------------
// "Alternating schedule"

// Items of rgRecurrence (TSchedule::StepMode).
enum : int { kRecurNone = 0, kRecurDaily, kRecurWeekly, kRecurOncePerWeek };

class TScheduleDialog : public TDialogLogic {
public:
    TScheduleDialog();

    TRadioGroupState rgRecurrence;  // "Recurrence": None, Daily, Weekly, 1 per week
    TControlState laMode;
    TComboBoxState cbMode;          // "Backup mode": the five TSchedMode texts
    TControlState gbSteps;          // "Steps"
    TControlState laCurrentStep;
    TRangeEdit reCurrentStep;       // "Current step:"
    TNumUpDown udCurrentStep;
    TControlState laStepsPerCycle;
    TRangeEdit reStepsPerCycle;     // "Steps per cycle:" (halved for the "2x" modes)
    TNumUpDown udStepsPerCycle;
    TControlState laFullDay;        // "Full backup on"
    TComboBoxState cbFullDay;       // Monday .. Sunday = FullZyk 0..6
    TRadioGroupState rgStartCycle;  // "Start backup cycle": "Immediately", "On next " + day
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // Today's date; tests fix it.
    std::function<TDateTime()> Clock = [] { return Now(); };
    // Gives a control the focus; set by the view.
    std::function<void(TControlState &AControl)> FocusControl;

    // Shows ASched; the values the dialog writes on OK (ASched's other
    // fields as they were).
    void Setup(const TSchedule &ASched);
    // Numbers taken from the edits are held in their current ranges.
    TSchedule Result() const;
    // OK: false (with an error box, the edit focused) while an edit the
    // user can reach holds a number outside its range.
    bool Accept();
    // Setup, run through the installed view, Result on OK.
    bool Execute(TSchedule &ASched);

private:
    int TodayWeekday() const { return IsoWeekday(Clock()); }
    bool TwiceMode() const;
    // NumZyk and AktZyk as OK writes them.
    int NumZykValue() const;
    int AktZykValue() const;
    // The whole-weeks rule: daily steps in whole weeks keep the weekday as
    // their step, and only they have a full-backup day.
    bool WholeWeeks() const;
    void SetSteps(int AValue, int AMaximum);
    // The current step's range follows the steps per cycle; whole weeks
    // show today's weekday, disabled, else step AValue.
    void UpdateCurrentStep(int AValue);
    void UpdateFullDay();
    void UpdateEnabled();
    void RecurrenceClick();
    void StepsChange();
    void ModeChange();
    void FullDayChange();

    TSchedule FSched;
    int FLastStep = 1000;   // the remembered last step
    int FRecurrence = 0;    // the index shown before a click
    bool FUpdating = false;
    // Values the edits could not show exactly: kept until the user (or a
    // handler) changes the edit.
    bool FKeepSteps = false;
    bool FKeepStep = false;
    int FKeptSteps = 0;
    int FKeptStep = 0;
};

// ---------------------------------------------------------------------------
// "Advanced Schedule Options"

// Items of the unit combos.
enum : int { kRepeatHours = 0, kRepeatMinutes };
enum : int { kLimitDays = 0, kLimitHours, kLimitMinutes };

class TAdvancedScheduleDialog : public TDialogLogic {
public:
    TAdvancedScheduleDialog();

    TCheckBoxState cbExpire;             // "Expire:"
    TDateTimePickerState dpEndDate;
    TDateTimePickerState dpEndTime;
    TCheckBoxState cbRepeat;             // "Repeat task:"
    TControlState laEvery;
    TRangeEdit reInterval;
    TNumUpDown udInterval;
    TComboBoxState cbIntervalUnit;       // hour(s), minute(s)
    TControlState laDuration;
    TRangeEdit reDuration;
    TNumUpDown udDuration;
    TComboBoxState cbDurationUnit;
    TCheckBoxState cbStopAtEnd;
    TCheckBoxState cbLimit;              // "Stop task if it runs longer than:"
    TRangeEdit reLimit;
    TNumUpDown udLimit;
    TComboBoxState cbLimitUnit;          // day(s), hour(s), minute(s)
    TCheckBoxState cbReRun;
    TCheckBoxState cbPowerOnly;
    TCheckBoxState cbStopBattery;
    TCheckBoxState cbWakeUp;             // disabled with a hint when the agent cannot wake the computer
    TCheckBoxState cbNetworkOnly;
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // Today's date; tests fix it.
    std::function<TDateTime()> Clock = [] { return Now(); };
    // Whether the scheduling agent can wake the computer (AgentCanWake).
    std::function<bool()> CanWake;
    // Gives a control the focus; set by the view.
    std::function<void(TControlState &AControl)> FocusControl;

    void Setup(const TAdvancedSettings &AdvSet);
    // Numbers taken from the edits are held in their current ranges.
    TAdvancedSettings Result() const;
    // OK: false (with an error box, the edit focused) while an edit the
    // user can reach holds a number outside its range.
    bool Accept();
    bool Execute(TAdvancedSettings &AdvSet);

private:
    struct TUnitEdit {
        TRangeEdit *Edit;
        TNumUpDown *UpDown;
        TComboBoxState *Unit;
        int Given = 0;  // minutes, kept while Keep
        bool Keep = false; // the edit does not show Given exactly
    };
    void ShowRepeatValue(TUnitEdit &AEdit, int AMinutes);
    void ShowLimitValue(int AMinutes);
    void SetUnitRange(TUnitEdit &AEdit, int AMaximum, int AStep);
    void RepeatUnitChange(TUnitEdit &AEdit);
    void LimitUnitChange();
    void UpdateEnabled();
    int Minutes(const TUnitEdit &AEdit, bool Limit) const;

    TUnitEdit FInterval{&reInterval, &udInterval, &cbIntervalUnit};
    TUnitEdit FDuration{&reDuration, &udDuration, &cbDurationUnit};
    TUnitEdit FLimit{&reLimit, &udLimit, &cbLimitUnit};
    TAdvancedSettings FSettings;
    bool FUpdating = false;
};

// ---------------------------------------------------------------------------
// "Subsequent action"

class TErrorActionDialog : public TDialogLogic {
public:
    TErrorActionDialog();

    TControlState gbErrors;            // Format("No %s on these errors", SubAction)
    TCheckBoxState cbTaskNotFound;     // kErrActTaskNotFound
    TCheckBoxState cbDestination;      // kErrActDestination
    TCheckBoxState cbSource;           // kErrActSource
    TCheckBoxState cbInvalidTask;      // kErrActInvalidTask
    TCheckBoxState cbOtherErrors;      // kErrActOtherErrors
    TButtonState OKBtn;
    TButtonState CancelBtn;

    void Setup(QPoint APos, const QString &SubAction, int CheckMask);
    // The five boxes as a mask.
    int Mask() const;
    bool Execute(QPoint APos, const QString &SubAction, int &CheckMask);
};

// ---------------------------------------------------------------------------
// "Select Scheduled Task"

// Order of two texts of a sortable task list, ascending: negative when A
// comes first. Text columns (names, states) compare without case; time
// columns as date-time texts of the locale, earlier first, where a text
// that is no date-time counts as the earliest.
int CompareTaskListTexts(const QString &A, const QString &B, bool TimeColumn);
// The sort order after a click on column AColumn of a task list whose
// column 0 holds the names: the sorted column again turns the direction;
// another column sorts names from A and every other column from the
// latest (descending).
void TaskListColumnClick(int AColumn, int &ASortColumn, bool &AAscending);

// One row of the task list.
struct TSchedTaskRow {
    QString Name;
    QString Status;
    QString LastRun;
    QString NextRun;
    int TaskIndex = -1;  // folder index
    int LastResult = 0;  // drawn as the result image
    QString Column(int AIndex) const;
};

// Columns of the task list.
enum : int { kColName = 0, kColStatus, kColLastRun, kColNextRun };

// The task list: rows, the selected row and the sort order. Observers hear
// saItems (rows), saItemIndex (selection) and saColumns (sort order).
class TSchedTaskListState : public TControlState {
public:
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    const std::vector<TSchedTaskRow> &Rows() const { return FRows; }
    int Count() const { return int(FRows.size()); }
    // Sorted by the sort order; the selection is cleared.
    void SetRows(std::vector<TSchedTaskRow> ARows);
    int ItemIndex() const { return FItemIndex; }
    // Runs no handler; outside the rows: none.
    void SetItemIndex(int AValue);
    // The row of the task with that folder index, -1 when none.
    int RowOfTask(int ATaskIndex) const;

    int SortColumn() const { return FSortColumn; } // -1: folder order
    bool Ascending() const { return FAscending; }
    // A click on a column header: the same column toggles the direction, a
    // new one sorts ascending for "Name" and descending for the others. The
    // selected row stays selected.
    void ColumnClick(int AColumn);

    bool UserSelect(int ARow);
    bool UserDoubleClick(int ARow);

private:
    void Sort();

    std::vector<TSchedTaskRow> FRows;
    int FItemIndex = -1;
    int FSortColumn = -1;
    bool FAscending = true;
};

class TSelectSchedTaskDialog : public TDialogLogic {
public:
    TSelectSchedTaskDialog(TWinTaskScheduler &ATaskSchedule, const QString &AFilter);

    TSchedTaskListState lvTasks;     // "Name", "Status", "Last run time", "Next run time"
    TControlState gbDetails;         // "Properties of task: " + name
    TControlState laEnabled;
    TCheckBoxState swEnabled;        // "Enabled:" switch; caption "Yes" / "No"
    TControlState laUser;
    TEditState edUser;
    TControlState laDescription;
    TEditState edDescription;
    TControlState laCreator;
    TEditState edCreator;
    TControlState laCreated;
    TEditState edCreated;
    TControlState laApplication;
    TEditState edApplication;
    TControlState laParameters;
    TEditState edParameters;
    TControlState laStartIn;
    TEditState edStartIn;
    TControlState laTriggers;
    TListBoxState lbTriggers;        // "Time schedule:", "n: " + trigger text
    TButtonState btRun;              // hint "Run task", or "Stop task" with Tag 1
    TButtonState btDelete;           // "Delete task"
    TButtonState OKBtn;              // "Edit task"
    TButtonState CancelBtn;          // "Close"

    static constexpr THelpTopic HelpTopic = THelpTopic::htSchedTasks;
    static QStringList ColumnTitles();
    // Characters each detail edit can show; the view sets what fits.
    int DetailChars = 60;

    // Caption, list loaded with a folder refresh, first item selected;
    // false when the program has no scheduled task.
    bool Setup(const QString &ATitle);
    // Fills the list: with ARefresh the folder is listed again; the
    // selected task stays selected when it is still listed, else the first.
    void LoadTasks(bool ARefresh);
    // Shows the details of the selected task.
    void ShowDetails();
    // The update timer: reloads the list when a task's state changed.
    void UpdateTimer();
    // The error text of a row's last result for the balloon hint, empty
    // when the last run succeeded.
    QString ResultHint(int ARow) const;

    // The folder index of the selected task (-1: none) and, for
    // SelectScheduledTask, the trigger line (-1: the task has no trigger).
    int SelectedTaskIndex() const;
    int SelectedTrigger() const;
    // Tasks were deleted.
    bool Changed() const { return FChanged; }

private:
    TWinTaskFolder *Folder() const;
    TWinRegisteredTask *SelectedTask() const;
    // Shortened to DetailChars (path-style); the full text as hint then.
    void SetDetail(TEditState &AEdit, const QString &AText) const;
    void UpdateRunButton();
    void EnabledClick();
    void RunClick();
    void DeleteClick();
    void OkClick();
    // Runs AAction and shows an error of the task store in an error box.
    void Guarded(const std::function<void()> &AAction);

    TWinTaskScheduler &FScheduler;
    QString FFilter;
    std::vector<std::pair<QString, TWinTaskStatus>> FLastStates;
    bool FChanged = false;
    bool FUpdating = false;
};

// ---------------------------------------------------------------------------
// Views: each shows its dialog modally and returns when it is closed (the
// outcome is the dialog's ModalResult). Installed by a GUI program; none
// installed (nullptr) means the dialog cannot be shown (the functions
// below then change nothing and report Cancel).
using TRunScheduleDialog = std::function<void(TScheduleDialog &)>;
using TRunAdvancedScheduleDialog = std::function<void(TAdvancedScheduleDialog &)>;
using TRunErrorActionDialog = std::function<void(TErrorActionDialog &)>;
using TRunSelectSchedTaskDialog = std::function<void(TSelectSchedTaskDialog &)>;
void SetScheduleDialogView(TRunScheduleDialog AView);
void SetAdvancedScheduleDialogView(TRunAdvancedScheduleDialog AView);
void SetErrorActionDialogView(TRunErrorActionDialog AView);
void SetSelectSchedTaskDialogView(TRunSelectSchedTaskDialog AView);

// "Alternating schedule": true on OK, ASched changed only then.
bool EditAlternatingSchedule(TSchedule &ASched);
// "Advanced Schedule Options": true on OK, AdvSet changed only then.
bool EditAdvancedSchedule(TAdvancedSettings &AdvSet);
// "Subsequent action" placed at APos: true on OK with CheckMask rebuilt
// from the five boxes (other bits dropped); Cancel leaves it.
bool EditErrorActions(QPoint APos, const QString &SubAction, int &CheckMask);
// "Select Scheduled Task": mrNo when no task of the root folder starts
// AFilter (nothing shown); mrYes when it closed without a selected task or
// after tasks were deleted; else mrOk ("Edit task") or mrCancel. ATaskIndex
// the folder index of the selected task (-1 none); ATrgIndex, on OK only,
// -1 for a task without triggers, else the selected trigger line.
TModalResult SelectScheduledTask(const QString &ATitle, TWinTaskScheduler &ATaskSchedule, const QString &AFilter,
                                 int &ATaskIndex, int &ATrgIndex);

} // namespace vl
