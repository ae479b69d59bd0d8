// A stored task as the agent runs it: the typed form of its XML
// (schedule/TaskXml.h) and the start times of its triggers.
//
// Time rules: starts are local wall clock (the zone of the process, TZ); a
// start boundary with a zone designator is that instant, and the recurring
// starts of its trigger keep the local time of day of that instant. A
// wall-clock start that falls into a gap of a daylight-saving change runs at
// the end of the gap; one in a repeated hour runs once, at its first
// occurrence.
//
// The calendar rules:
// - daily: every DaysInterval days counted from the date of the start
//   boundary;
// - weekly: weeks begin on Sunday; the week of the start boundary is the
//   first, then every WeeksInterval-th week, on the days of DaysOfWeek;
// - monthly: the days of DaysOfMonth in the months of MonthsOfYear; a day
//   the month lacks (31 in April) does not run, the last-day bit runs on
//   the month's last day;
// - monthly on weekdays: the days of DaysOfWeek in the weeks of
//   WeeksOfMonth (first = days 1-7 .. fourth = days 22-28; last = the last
//   seven days of the month) of the months of MonthsOfYear;
// - repetition: from each calendar start every RepInterval seconds of real
//   time while less than RepDuration has passed (0: without that limit); the
//   next calendar start of the trigger begins a new repetition, ending the
//   one before;
// - no start before the start boundary or after the end boundary; the
//   calendar looks ten years ahead at most.
#pragma once

#include "core/FileTimes.h"
#include "schedule/TaskXml.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <cstdint>

namespace vl {

// The event query of the wake-up trigger, as the programs write it.
inline constexpr const char *kWakeUpEventQuery =
    "<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">*[System[Provider[@Name='Microsoft-Windows-"
    "Kernel-Power'] and (EventID=107 or EventID=507)]]</Select></Query></QueryList>";
// Whether an event query asks for the wake-up of the computer (the query
// above, blanks aside, or any query for those two Kernel-Power events).
bool IsWakeUpQuery(const QString &Query);

enum class TTriggerKind {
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

struct TStoredTrigger {
    TTriggerKind Kind = TTriggerKind::stTime;
    QString Id;
    bool Enabled = true;
    QDateTime Start;           // the first possible start; invalid: none (event triggers)
    QTime StartClock;          // local time of day of the recurring starts; null: that of Start
    QDateTime End;             // invalid: none
    int DaysInterval = 1;      // daily
    int WeeksInterval = 1;     // weekly
    uint32_t DaysOfWeek = 0;   // bit 0 Sunday .. bit 6 Saturday
    uint32_t DaysOfMonth = 0;  // bit 0 day 1 .. bit 30 day 31, bit 31 last day
    uint32_t MonthsOfYear = 0; // bit 0 January .. bit 11 December (a task file without
                               // Months: all twelve)
    uint32_t WeeksOfMonth = 0; // bit 0 first .. bit 3 fourth, bit 4 last
    int64_t Delay = 0;         // seconds after the event (logon, boot, wake-up, registration)
    int64_t RandomDelay = 0;   // seconds, at most, added to a calendar start
    int64_t RepInterval = 0;   // repetition every .. seconds (0: none)
    int64_t RepDuration = 0;   // for .. seconds (0: indefinitely)
    bool StopAtDurationEnd = false;
    int64_t ExecutionTimeLimit = 0; // seconds, 0: none (durations read end at 1000 years)
    QString LogonUserId;       // logon: empty for any user
};

struct TStoredExec {
    QString Command;           // without surrounding quotes
    QString Arguments;
    QString WorkingDirectory;
};

enum class TInstancePolicy { siParallel, siQueue, siIgnoreNew, siStopExisting };
enum class TStoredLogon { slToken, slPassword, slOther };

struct TStoredTask {
    QString Path;              // "\Folder\Name"
    bool Enabled = true;       // Settings/Enabled
    QList<TStoredTrigger> Triggers;
    QList<TStoredExec> Actions;
    bool AllowDemandStart = true;
    bool AllowHardTerminate = true;
    bool RunIfMissed = false;  // StartWhenAvailable
    bool DisallowOnBatteries = true;
    bool StopOnBatteries = true;
    bool RunOnlyIfNetwork = false;
    bool WakeToRun = false;
    int64_t ExecutionTimeLimit = 72 * 3600; // seconds, 0: none
    TInstancePolicy Instances = TInstancePolicy::siIgnoreNew;
    TStoredLogon Logon = TStoredLogon::slToken;
    QString UserId;            // of the principal
    bool HighestRunLevel = false;
};

// Reads a task's XML (element names with or without a namespace prefix).
// False with Error when the task cannot run here: a trigger of another kind
// ("The trigger type %s is not supported"), an event trigger with another
// query ("The event query of the EventTrigger is not supported"), an action
// other than Exec ("The action type %s is not supported"), an Exec without
// Command, no Exec at all, a calendar trigger without its schedule, a time
// or calendar trigger without a valid start boundary; Error names the
// element. Disabled triggers of an unsupported kind are refused too, so
// what is stored always runs. A start boundary without zone designator is
// the local wall clock as written (Start resolved by the rules above,
// StartClock its time of day).
bool ReadStoredTask(const TXmlElement &Root, const QString &Path, TStoredTask &Stored, QString &Error);

// The calendar starts of a trigger (time, daily, weekly, monthly, monthly
// on weekdays, with their repetitions) after After and up to and including
// Until, in order, at most Max; whole seconds, local time; without random
// delay. Event triggers and disabled triggers give none. Starts before the
// start boundary or after the end boundary are never given; a repetition
// ends at its duration. A boundary in local time (Qt::LocalTime) counts as
// the wall clock its date and time show, resolved by the rules above.
QList<QDateTime> TriggerStarts(const TStoredTrigger &Trigger, const QDateTime &After, const QDateTime &Until,
                               int Max = 1000);
// The first calendar start after After; invalid when there is none.
QDateTime NextTriggerStart(const TStoredTrigger &Trigger, const QDateTime &After);

} // namespace vl
