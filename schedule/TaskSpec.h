// A stored task as the agent runs it: the typed form of its XML
// (schedule/TaskXml.h) and the start times of its triggers.
//
// Time rules: starts are local wall clock; a start boundary with a zone
// designator is that instant. A wall-clock start that falls into a gap of a
// daylight-saving change runs at the end of the gap; one in a repeated hour
// runs once, at its first occurrence.
#pragma once

#include "schedule/TaskXml.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace vl {

// The event query of the wake-up trigger, as the programs write it.
inline constexpr const char *kWakeUpEventQuery =
    "<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">*[System[Provider[@Name='Microsoft-Windows-"
    "Kernel-Power'] and (EventID=107 or EventID=507)]]</Select></Query></QueryList>";
// Whether an event query asks for the wake-up of the computer (the query
// above, blanks aside, or any query for those two Kernel-Power events).
bool IsWakeUpQuery(const QString &Query);

enum class TSpecTrigger {
    stTime,         // TimeTrigger
    stDaily,        // CalendarTrigger/ScheduleByDay
    stWeekly,       // CalendarTrigger/ScheduleByWeek
    stMonthly,      // CalendarTrigger/ScheduleByMonth
    stMonthlyDow,   // CalendarTrigger/ScheduleByMonthDayOfWeek
    stLogon,        // LogonTrigger
    stBoot,         // BootTrigger
    stWakeUp,       // EventTrigger with the wake-up query
    stRegistration, // RegistrationTrigger
};

struct TTriggerSpec {
    TSpecTrigger Kind = TSpecTrigger::stTime;
    QString Id;
    bool Enabled = true;
    QDateTime Start;           // invalid: none (event triggers)
    QDateTime End;             // invalid: none
    int DaysInterval = 1;      // daily
    int WeeksInterval = 1;     // weekly
    uint32_t DaysOfWeek = 0;   // bit 0 Sunday .. bit 6 Saturday
    uint32_t DaysOfMonth = 0;  // bit 0 day 1 .. bit 30 day 31, bit 31 last day
    uint32_t MonthsOfYear = 0; // bit 0 January .. bit 11 December
    uint32_t WeeksOfMonth = 0; // bit 0 first .. bit 3 fourth, bit 4 last
    int64_t Delay = 0;         // seconds after the event (logon, boot, wake-up, registration)
    int64_t RandomDelay = 0;   // seconds, at most, added to a calendar start
    int64_t RepInterval = 0;   // repetition every .. seconds (0: none)
    int64_t RepDuration = 0;   // for .. seconds (0: indefinitely)
    bool StopAtDurationEnd = false;
    int64_t ExecutionTimeLimit = 0; // seconds, 0: none
    QString LogonUserId;       // logon: empty for any user
};

struct TExecSpec {
    QString Command;           // without surrounding quotes
    QString Arguments;
    QString WorkingDirectory;
};

enum class TSpecInstances { siParallel, siQueue, siIgnoreNew, siStopExisting };
enum class TSpecLogon { slToken, slPassword, slOther };

struct TTaskSpec {
    QString Path;              // "\Folder\Name"
    bool Enabled = true;       // Settings/Enabled
    QList<TTriggerSpec> Triggers;
    QList<TExecSpec> Actions;
    bool AllowDemandStart = true;
    bool AllowHardTerminate = true;
    bool RunIfMissed = false;  // StartWhenAvailable
    bool DisallowOnBatteries = true;
    bool StopOnBatteries = true;
    bool RunOnlyIfNetwork = false;
    bool WakeToRun = false;
    int64_t ExecutionTimeLimit = 72 * 3600; // seconds, 0: none
    TSpecInstances Instances = TSpecInstances::siIgnoreNew;
    TSpecLogon Logon = TSpecLogon::slToken;
    QString UserId;            // of the principal
    bool HighestRunLevel = false;
};

// Reads a task's XML. False with Error when the task cannot run here: a
// trigger of another kind ("the trigger type %s is not supported"), an
// event trigger with another query, an action other than Exec ("the action
// type %s is not supported"); Error names the element. Disabled triggers
// of an unsupported kind are refused too, so what is stored always runs.
bool ParseTaskSpec(const TXmlElement &Root, const QString &Path, TTaskSpec &Spec, QString &Error);

// The calendar starts of a trigger (time, daily, weekly, monthly, monthly
// on weekdays, with their repetitions) after After and up to and including
// Until, in order, at most Max; without random delay. Event triggers give
// none. Starts before the start boundary or after the end boundary are
// never given; a repetition with StopAtDurationEnd or a duration ends at
// its duration.
QList<QDateTime> TriggerStarts(const TTriggerSpec &Trigger, const QDateTime &After, const QDateTime &Until,
                               int Max = 1000);
// The first calendar start after After; invalid when there is none.
QDateTime NextTriggerStart(const TTriggerSpec &Trigger, const QDateTime &After);

} // namespace vl
