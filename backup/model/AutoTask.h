// One of the program's own schedule entries: a backup task file bound to a
// start mode, an end behaviour, a priority and an optional alternating
// schedule. The main window owns sixteen of them (BuMainForm().AutoTask);
// a run started by entry n (1..16) finds its schedule in entry n - 1.
// Entry n is stored in the program INI in the section AutoTaskSection(n).
#pragma once

#include "core/DateTime.h"
#include "core/Settings.h"
#include "engine/ExtFileTools.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

namespace vl {

class TMemIniFile;
class TUnicodeIniFile;
struct TBackupTask;

class TAutoTask {
public:
    TAutoTask() { Reset(); }
    // An entry for the task file AName, named after its file name.
    explicit TAutoTask(const QString &AName);

    // The defaults of an unused entry; TaskName and TaskPath stay.
    void Reset();
    bool IsActive() const { return BuProcess != TAutoStart::asNone; }
    // Bit (ISO weekday of dt - 1) of WeekDay.
    bool WeekdayInSchedule(TDateTime dt) const;

    // Reads everything but TaskPath ("Name" is read by whoever creates the
    // entry); values out of range fall back to their defaults.
    void LoadFromIni(const TMemIniFile &IniFile, const QString &Sekt);
    // Replaces the section's values with this entry (a free entry is reset
    // first and written with empty names).
    void SaveToIni(TUnicodeIniFile &IniFile, const QString &Sekt);
    // After a scheduled run: ErrStatus := ExitCode and "ErrorStatus"; when
    // BuSucceeded also the cycle step and the last and next run times.
    void SaveScheduleToIni(TUnicodeIniFile &IniFile, const QString &Sekt, int ExitCode, bool BuSucceeded);

    // The next run in one line ("Today at 20:00"); empty for a free entry.
    QString GetScheduleDesc() const;
    // The alternating schedule in several lines, for the schedules page.
    QString GetScheduleInfo() const;
    // Short code of the alternating schedule for lists ("D7-D", "W8-I2").
    QString GetAltSchedDesc() const;

    TAutoStart BuProcess = TAutoStart::asNone;
    TThreadPriority ThPr = TThreadPriority::tpNormal;
    TInteraction AutoEnd = TInteraction::iaDelay;
    int ErrStatus = 0;
    TSchedule SchedProps;
    uint32_t WeekDay = 127; // bit 0 Monday .. bit 6 Sunday
    bool RunIfMissed = true;
    TDateTime LastTime = 0;        // start of the last run that did not fail
    TDateTime NextTime = 1.0 / 3;  // next due point (meaning by BuProcess)
    QString TaskName;
    QString TaskPath;

private:
    // "LastDate", "LastTime", "BackupDate", "BackupTime".
    void WriteRunTimes(TUnicodeIniFile &IniFile, const QString &Sekt) const;
};

// "AutoTask" + ANr (0..15).
QString AutoTaskSection(int ANr);

// ---- The program's set of entries ----
// Its entries, shown as 1..16.
inline constexpr int kAutoTaskCount = 16;
// Entry AIndex (0..15) of a set; nullptr when the set has none there.
using TAutoTaskAt = std::function<TAutoTask *(int AIndex)>;
// The first entry from AFromIndex on that has a name and whose task file
// is APath (task files whose paths differ only in case are different
// tasks); -1 when none.
int FindAutoTask(const TAutoTaskAt &AAt, const QString &APath, int AFromIndex);
// An active entry for ATaskPath takes its mode from an alternating
// schedule.
bool UsesAlternatingSchedule(const TAutoTaskAt &AAt, const QString &ATaskPath);
// The first entry without a task name; -1 when all are in use.
int FindFreeAutoTask(const TAutoTaskAt &AAt);
// "Add new schedule for this backup?" at APos; true on Yes.
bool ConfirmNewSchedule(QPoint APos);
// Gives the first free entry the task file ATaskPath (named after its file
// name without extension) and returns its index; -1, after an error box at
// APos, when all entries are in use.
int ClaimAutoTask(const TAutoTaskAt &AAt, QPoint APos, const QString &ATaskPath);
// The schedule the wizard chose (ATask.AutoMode, AutoTime, AutoDays,
// Resume, NewTaskName) as AEntry, the other values reset; its next start is
// the first one after ANow (FirstScheduledStart).
void StoreWizardSchedule(TAutoTask &AEntry, const TBackupTask &ATask, TDateTime ANow);

// The first day of AMask (bit 0 Monday) from the day of ADate on (without
// it unless IncludeToday), at the time of day of ADate.
TDateTime NextScheduledDay(uint32_t AMask, bool IncludeToday, TDateTime ADate);
// The first start of a schedule of mode AMode set up at ANow, on a day of
// AMask: timed modes at the time of day of ATime after ANow (a time that
// passed today is tomorrow's); weekly entries from tomorrow on, entries of
// the first logoff on a day from today on (at the day's start).
TDateTime FirstScheduledStart(TAutoStart AMode, TDateTime ATime, uint32_t AMask, TDateTime ANow);

// Texts of the choices on the schedules page. The lists hold them in the
// order of the page's combo boxes; the value arrays give the member of
// each combo item.
QString AutoStartText(TAutoStart AMode);
QStringList AutoStartTexts();
QString InteractionText(TInteraction AMode); // empty for iaNone
QStringList InteractionTexts();
inline constexpr std::array<TInteraction, 5> kAutoEndChoices = {
    TInteraction::iaPrompt, TInteraction::iaDelay, TInteraction::iaQuiet, TInteraction::iaErrorPrompt,
    TInteraction::iaQuietError};
QString ThreadPriorityText(TThreadPriority APriority); // empty for the ones not offered
QStringList ThreadPriorityTexts();
inline constexpr std::array<TThreadPriority, 4> kPriorityChoices = {
    TThreadPriority::tpNormal, TThreadPriority::tpLowest, TThreadPriority::tpLower, TThreadPriority::tpHigher};
QString SchedModeText(TSchedMode AMode);
// The one-line text of an entry's start ("Always on logon", "At 08:00 on
// Mon, Tue", ...), as the backup page and the start-up messages show it.
// The time is written in ATimeFormat: the task log keeps "hh:nn", the
// schedules page's clipboard list the program's short time format.
QString ScheduleEntryText(const TAutoTask &ATask, const QString &ATimeFormat = QStringLiteral("hh:nn"));
QStringList SchedModeTexts();

} // namespace vl
