// One scheduled task's definition as objects: registration information,
// principal, settings, triggers and actions, each a view onto the task's
// XML tree (schedule/TaskXml.h).
//
// A TWinTask owns its element tree; every other object here holds pointers
// into that tree and reads and writes it directly, so a property write
// changes the tree at once. Nothing reaches the store until the definition
// is registered (TWinTaskFolder::RegisterTask, schedule/TaskScheduler.h).
// The triggers are made in schedule/TaskTriggers.cpp; the schema's names,
// order and value forms they all share in schedule/TaskSchema.h.
//
// Values a task file leaves out read as the task schema's defaults
// (AllowStartOnDemand, AllowHardTerminate, DisallowStartIfOnBatteries,
// StopIfGoingOnBatteries and Enabled true, ExecutionTimeLimit 72 hours,
// Priority 7, MultipleInstancesPolicy IgnoreNew, idle Duration 10 minutes,
// WaitTimeout 1 hour, StopOnIdleEnd true). A write that keeps a missing
// value at its default adds nothing, so an imported file is only changed
// where a value really changes.
//
// Every enumeration has its number map, the numbers task tools exchange for
// it; reading is lenient (an unknown number gives the stated default).
#pragma once

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/ShellUtils.h"
#include "engine/ExtFileTools.h"
#include "schedule/TaskXml.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vl {

// ---- Enumerations and their numbers ----------------------------------------

enum class TWinTaskStatus { tsUnknown, tsReady, tsQueued, tsRunning, tsDisabled };
enum class TWinTaskCompatibility { tcAT, tcXP, tcVista, tcWin7, tcWin10 };
enum class TMultipleInstances { miParallel, miQueue, miIgnoreNew, miStopExisting };
enum class TWinTaskActionType { taExec, taCom, taMail, taMessage };
enum class TWinTaskTriggerType {
    ttEvent,
    ttTime,
    ttDaily,
    ttWeekly,
    ttMonthly,
    ttMonthlyDow,
    ttIdle,
    ttRegistration,
    ttBoot,
    ttLogon,
    ttSessionStateChange,
    ttCustom
};
enum class TLogonType { ltNone, ltPassword, ltS4U, ltToken, ltGroup, ltService, ltTokenPassword };

// State numbers: 1 disabled, 2 queued, 3 ready, 4 running, else unknown.
TWinTaskStatus StatusFromNumber(int Number);
int StatusToNumber(TWinTaskStatus Status);
// 0..4; read 0..3 as named, anything else tcWin10.
int CompatibilityToNumber(TWinTaskCompatibility Value);
TWinTaskCompatibility CompatibilityFromNumber(int Number);
// 0..3; read 1..3 as named, anything else miParallel.
int MultipleInstancesToNumber(TMultipleInstances Value);
TMultipleInstances MultipleInstancesFromNumber(int Number);
// 0, 5, 6, 7; read 5..7 as named, anything else taExec.
int ActionTypeToNumber(TWinTaskActionType Value);
TWinTaskActionType ActionTypeFromNumber(int Number);
// 0..9 for ttEvent..ttLogon, 11 ttSessionStateChange, 12 ttCustom; any
// other number reads ttCustom.
int TriggerTypeToNumber(TWinTaskTriggerType Value);
TWinTaskTriggerType TriggerTypeFromNumber(int Number);
// 0..6 in order; read 1..6 as named, anything else ltNone.
int LogonTypeToNumber(TLogonType Value);
TLogonType LogonTypeFromNumber(int Number);
// Task priority on the thread-priority scale: written 10, 9, 7, 5, 3, 1, 0
// for tpIdle..tpTimeCritical; read 0 tpTimeCritical, 1 tpHighest, 2-3
// tpHigher, 7-8 tpLower, 9 tpLowest, 10 tpIdle, anything else tpNormal.
int PriorityToNumber(TThreadPriority Value);
TThreadPriority PriorityFromNumber(int Number);

// The compatibility level of the platform the program runs on: always the
// newest level here (every feature of the task schema is available).
TWinTaskCompatibility OsTaskCompatibility();

// ---- Errors ----------------------------------------------------------------

// The scheduler's result codes (HRESULT form, as task tools show them).
// Bit 31 set means failure.
inline constexpr uint32_t kSchedulerNotRunning = 0x80041315;
// An error number as a result code: HResultFromError (core/ShellUtils.h).
inline bool SchedulerFailed(uint32_t HResult)
{
    return (HResult & 0x80000000u) != 0;
}
// The text of a result code: "The scheduling agent could not be started"
// for kSchedulerNotRunning, the system's text of the error number for the
// 0x8007xxxx codes.
QString SchedulerErrorText(uint32_t HResult);

// A failed call of the scheduler: its result code and message.
class ETaskSchedulerError : public Exception {
  public:
    ETaskSchedulerError(uint32_t ACode, const QString &Message) : Exception(Message), FCode(ACode) {}
    uint32_t Code() const { return FCode; }

  private:
    uint32_t FCode;
};

// Raises ETaskSchedulerError with SchedulerErrorText(HResult), or with
// Message when one is given.
[[noreturn]] void RaiseSchedulerError(uint32_t HResult, const QString &Message = QString());

// ---- Helpers ---------------------------------------------------------------

// A program path without the double quotes around it: one leading and one
// trailing quote are removed when both are there, quotes inside the path
// stay ("\"/opt/a \"b\"/run\"" gives "/opt/a \"b\"/run"). Blanks around
// the text go first.
QString DequotePath(const QString &Path);

// The trigger type an element of the Triggers list stands for.
TWinTaskTriggerType TriggerTypeOfElement(const TXmlElement &Trigger);
// The action type of an element of the Actions list.
TWinTaskActionType ActionTypeOfElement(const TXmlElement &Action);

class TWinTask;

// ---- Settings --------------------------------------------------------------

class TWinTaskIdleSettings {
  public:
    explicit TWinTaskIdleSettings(TWinTask &ATask) : FTask(ATask) {}

    // Seconds.
    uint32_t IdleDuration() const;
    void SetIdleDuration(uint32_t Value);
    uint32_t WaitTimeout() const;
    void SetWaitTimeout(uint32_t Value);
    bool RestartOnIdle() const;
    void SetRestartOnIdle(bool Value);
    bool StopOnIdleEnd() const;
    void SetStopOnIdleEnd(bool Value);

  private:
    TWinTask &FTask;
};

class TWinTaskSettings {
  public:
    explicit TWinTaskSettings(TWinTask &ATask);

    bool AllowDemandStart() const;
    void SetAllowDemandStart(bool Value);
    bool AllowHardTerminate() const;
    void SetAllowHardTerminate(bool Value);
    // The task's version attribute: "1.0" tcAT, "1.1" tcXP, "1.2" tcVista,
    // "1.3" tcWin7, "1.4" tcWin10; other versions read tcWin10.
    TWinTaskCompatibility Compatibility() const;
    void SetCompatibility(TWinTaskCompatibility Value);
    // Hours; -1 when the file holds no value. Writing a negative value
    // removes it, 0 stores "PT0S" (at once after expiry).
    int DeleteExpiredTaskAfter() const;
    void SetDeleteExpiredTaskAfter(int Hours);
    bool DisallowOnBatteries() const;
    void SetDisallowOnBatteries(bool Value);
    // The whole task on or off (Settings/Enabled).
    bool Enabled() const;
    void SetEnabled(bool Value);
    // Whole hours; 0 means no limit and is stored as "PT0S".
    uint32_t ExecutionTimeLimit() const;
    void SetExecutionTimeLimit(uint32_t Hours);
    bool Hidden() const;
    void SetHidden(bool Value);
    TWinTaskIdleSettings *IdleSettings() { return &FIdleSettings; }
    TMultipleInstances MultipleInstances() const;
    void SetMultipleInstances(TMultipleInstances Value);
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority Value);
    int RestartCount() const;
    void SetRestartCount(int Value);
    // Whole minutes.
    uint32_t RestartInterval() const;
    void SetRestartInterval(uint32_t Minutes);
    bool RunIfMissed() const;
    void SetRunIfMissed(bool Value);
    bool RunOnlyIfIdle() const;
    void SetRunOnlyIfIdle(bool Value);
    bool RunOnlyIfNetwork() const;
    void SetRunOnlyIfNetwork(bool Value);
    bool StopOnBatteries() const;
    void SetStopOnBatteries(bool Value);
    bool WakeToRun() const;
    void SetWakeToRun(bool Value);

  private:
    TWinTask &FTask;
    TWinTaskIdleSettings FIdleSettings;
};

// ---- Triggers --------------------------------------------------------------

class TWinTaskTriggers;

// One trigger. A property that does not apply to the trigger's type reads
// 0, false or empty, and a write to it is ignored. Durations are seconds.
class TWinTaskTrigger {
  public:
    explicit TWinTaskTrigger(TWinTaskTriggers &AOwner) : FOwner(AOwner) {}

    TXmlElement *TaskTrigger() const { return FTrigger; }
    // Takes the element, reads its type, and sets UseTimeZone when its
    // start boundary carries a zone designator.
    void SetTaskTrigger(TXmlElement *Value);
    // StartTime := now, LogonUserId := AUserId (logon triggers only).
    void SetToDefault(const QString &AUserId);

    TWinTaskTriggerType TriggerType() const { return FTriggerType; }
    QString TriggerTypeAsString() const;
    // The trigger in words (schedule/TaskTexts.h).
    QString TriggerString() const;
    // Start and end are written with the local offset valid at their date
    // when set.
    bool UseTimeZone() const { return FTimeZone; }
    void SetUseTimeZone(bool Value) { FTimeZone = Value; }

    // Local wall clock; 0 when none (writing 0 removes the boundary).
    TDateTime StartTime() const;
    void SetStartTime(TDateTime Value);
    TDateTime EndTime() const;
    void SetEndTime(TDateTime Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    QString Id() const;
    void SetId(const QString &Value);
    int64_t ExecutionTimeLimit() const;
    void SetExecutionTimeLimit(int64_t Seconds);
    // Repetition: the element exists exactly while Interval > 0.
    // SetInterval(0) removes it with Duration and StopAtDurationEnd;
    // SetDuration and SetStopAtDurationEnd without an interval are ignored
    // (set the interval first).
    int64_t Interval() const;
    void SetInterval(int64_t Seconds);
    int64_t Duration() const;
    void SetDuration(int64_t Seconds);
    bool StopAtDurationEnd() const;
    void SetStopAtDurationEnd(bool Value);
    // Event, boot and logon triggers.
    int64_t Delay() const;
    void SetDelay(int64_t Seconds);
    // Time and calendar triggers.
    int64_t RandomDelay() const;
    void SetRandomDelay(int64_t Seconds);
    // Daily: taken when above 0.
    int16_t DaysInterval() const;
    void SetDaysInterval(int16_t Value);
    // Weekly and monthly on weekdays: bit 0 Sunday .. bit 6 Saturday, taken
    // when 1..127.
    int DaysOfWeek() const;
    void SetDaysOfWeek(int Value);
    // Weekly: taken when above 0.
    int16_t WeeksInterval() const;
    void SetWeeksInterval(int16_t Value);
    // Monthly: bit 0 day 1 .. bit 30 day 31, bit 31 the last day; taken
    // when not 0.
    uint32_t DaysOfMonth() const;
    void SetDaysOfMonth(uint32_t Value);
    // Monthly and monthly on weekdays: bit 0 January .. bit 11 December,
    // taken when 1..4095.
    int MonthsOfYear() const;
    void SetMonthsOfYear(int Value);
    // Monthly on weekdays: bit 0 first .. bit 3 fourth week, bit 4 the last
    // week; taken when 1..31.
    int WeeksOfMonth() const;
    void SetWeeksOfMonth(int Value);
    // Monthly: the last day of the month (the same as bit 31 of
    // DaysOfMonth).
    bool RunOnLastDayOfMonth() const;
    void SetRunOnLastDayOfMonth(bool Value);
    // Monthly on weekdays: the last week (the same as bit 4 of
    // WeeksOfMonth).
    bool RunOnLastWeekOfMonth() const;
    void SetRunOnLastWeekOfMonth(bool Value);
    // Logon: the user whose logon starts the task; empty for any user.
    QString LogonUserId() const;
    void SetLogonUserId(const QString &Value);
    // Event: the event query.
    QString Subscription() const;
    void SetSubscription(const QString &Value);

  private:
    bool Is(std::initializer_list<TWinTaskTriggerType> Types) const;
    bool HasRepetition() const;
    // The ScheduleBy... element of a calendar trigger.
    TXmlElement *Schedule() const;

    TWinTaskTriggers &FOwner;
    TXmlElement *FTrigger = nullptr;
    TWinTaskTriggerType FTriggerType = TWinTaskTriggerType::ttCustom;
    bool FTimeZone = false;
};

// The wrapped triggers of a definition, in the order of the Triggers list.
class TWinTaskTriggers {
  public:
    explicit TWinTaskTriggers(TWinTask &ATask) : FTask(ATask) {}

    TWinTask &Task() const { return FTask; }
    int Count() const { return int(FItems.size()); }
    // Raises std::out_of_range for an index outside the list.
    TWinTaskTrigger *Items(int Index) const { return FItems.at(size_t(Index)).get(); }

    // A new trigger element of that type, appended and wrapped. ttCustom
    // cannot be made (ETaskSchedulerError, invalid parameter).
    TWinTaskTrigger *New(TWinTaskTriggerType ATriggerType);
    // Wraps an element that is already in the Triggers list.
    TWinTaskTrigger *Add(TXmlElement *ATrigger);
    // Removes every trigger element, then the wrappers.
    void ClearAll();
    // Removes trigger element AIndex and its wrapper.
    void Remove(int AIndex);
    // Drops the wrappers only.
    void Clear() { FItems.clear(); }

  private:
    TWinTask &FTask;
    std::vector<std::unique_ptr<TWinTaskTrigger>> FItems;
};

// ---- Actions ---------------------------------------------------------------

class TWinTaskActions;

// One action. ProgramPath, Arguments and WorkingDirectory belong to program
// actions; on others they read empty and writes are ignored.
class TWinTaskAction {
  public:
    explicit TWinTaskAction(TWinTaskActions &AOwner) : FOwner(AOwner) {}

    TXmlElement *TaskAction() const { return FAction; }
    void SetTaskAction(TXmlElement *Value);
    TWinTaskActionType ActionType() const { return FActionType; }
    QString ActionTypeAsString() const;
    QString Id() const;
    void SetId(const QString &Value);
    // The program without surrounding double quotes (DequotePath); written
    // as given.
    QString ProgramPath() const;
    void SetProgramPath(const QString &Value);
    QString Arguments() const;
    void SetArguments(const QString &Value);
    QString WorkingDirectory() const;
    void SetWorkingDirectory(const QString &Value);

  private:
    TWinTaskActions &FOwner;
    TXmlElement *FAction = nullptr;
    TWinTaskActionType FActionType = TWinTaskActionType::taExec;
};

class TWinTaskActions {
  public:
    explicit TWinTaskActions(TWinTask &ATask) : FTask(ATask) {}

    TWinTask &Task() const { return FTask; }
    int Count() const { return int(FItems.size()); }
    TWinTaskAction *Items(int Index) const { return FItems.at(size_t(Index)).get(); }

    TWinTaskAction *New(TWinTaskActionType AActionType);
    TWinTaskAction *Add(TXmlElement *AAction);
    void ClearAll();
    void Remove(int AIndex);
    void Clear() { FItems.clear(); }

  private:
    TWinTask &FTask;
    std::vector<std::unique_ptr<TWinTaskAction>> FItems;
};

// ---- Definition ------------------------------------------------------------

class TWinTask {
  public:
    // Takes over the tree (its root element "Task"); nullptr gives an
    // empty Task element.
    explicit TWinTask(std::unique_ptr<TXmlElement> ARoot);
    ~TWinTask();
    TWinTask(const TWinTask &) = delete;
    TWinTask &operator=(const TWinTask &) = delete;

    TXmlElement &Root() const { return *FRoot; }

    // Registration information.
    QString Author() const;
    void SetAuthor(const QString &Value);
    QString Description() const;
    void SetDescription(const QString &Value);
    QString Documentation() const;
    void SetDocumentation(const QString &Value);
    TDateTime Date() const;
    void SetDate(TDateTime Value);
    QString DateAsString() const;

    // The principal the actions run as (the one Actions/@Context names,
    // else the first).
    QString Id() const;
    void SetId(const QString &Value);
    QString DisplayName() const;
    void SetDisplayName(const QString &Value);
    QString UserId() const;
    void SetUserId(const QString &Value);
    QString GroupId() const;
    void SetGroupId(const QString &Value);
    // "InteractiveToken", "Password", "S4U", "InteractiveTokenOrPassword",
    // "Group", "ServiceAccount"; a principal without LogonType reads
    // ltGroup when it names a group, else ltNone.
    TLogonType LogonType() const;
    void SetLogonType(TLogonType Value);
    // RunLevel "HighestAvailable" against "LeastPrivilege".
    bool HighestRunLevel() const;
    void SetHighestRunLevel(bool Value);

    // The definition's Data text.
    QString UserData() const;
    void SetUserData(const QString &Value);

    // The whole definition as XML text. Writing replaces the tree and wraps
    // the triggers and actions anew; text that is no task XML raises
    // ETaskSchedulerError (invalid parameter) and changes nothing.
    QString XmlText() const;
    void SetXmlText(const QString &Value);

    TWinTaskSettings *Settings() { return FSettings.get(); }
    QString CompatibilityAsString() const;

    int SelectedAction() const { return FSelectedAction; }
    int ActionCount() const { return FActions->Count(); }
    int TriggerCount() const { return FTriggers->Count(); }
    TWinTaskAction *Actions(int Index) const { return FActions->Items(Index); }
    TWinTaskTrigger *Triggers(int Index) const { return FTriggers->Items(Index); }
    TWinTaskAction *GetAction(int Index) const { return FActions->Items(Index); }
    TWinTaskTrigger *GetTrigger(int Index) const { return FTriggers->Items(Index); }
    TWinTaskActions &ActionList() { return *FActions; }
    TWinTaskTriggers &TriggerList() { return *FTriggers; }

    // A new action; it becomes the selected one.
    TWinTaskAction *NewAction(TWinTaskActionType AActionType);
    // An index outside the list gives true and changes nothing; any error
    // gives false.
    bool DeleteAction(int AIndex);
    // A new trigger with SetToDefault(UserId()).
    TWinTaskTrigger *NewTrigger(TWinTaskTriggerType ATriggerType);
    bool DeleteTrigger(int AIndex);
    // Wraps the triggers and actions of the tree anew.
    void Refresh();
    // The first program action whose ProgramPath ends with AppFilter
    // (without case), -1 when none; becomes SelectedAction.
    int IndexOfApp(const QString &AppFilter);
    // The first program action at or after FromIndex, -1 when none; becomes
    // SelectedAction.
    int IndexOfNextExecAction(int FromIndex);

    // The principal element, created (id "Author") for a write.
    TXmlElement *Principal() const;
    TXmlElement &EnsurePrincipal();

  private:
    std::unique_ptr<TXmlElement> FRoot;
    std::unique_ptr<TWinTaskActions> FActions;
    int FSelectedAction = -1;
    std::unique_ptr<TWinTaskTriggers> FTriggers;
    std::unique_ptr<TWinTaskSettings> FSettings;
};

// A fresh definition with the task schema's defaults: root Task (version
// of OsTaskCompatibility, the task namespace), an empty RegistrationInfo,
// Principals/Principal id "Author" with LogonType InteractiveToken, the
// Settings the schema defaults to, written out, and Actions for "Author".
std::unique_ptr<TWinTask> NewTaskDefinition();

} // namespace vl
