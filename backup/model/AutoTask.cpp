/*
 * Turns schedule entries into INI values and back, works out when an entry is first due, and words
 * its state for the user interface. LoadFromIni brings damaged values back into range; SaveToIni
 * writes the whole section, SaveScheduleToIni just what a run changes. Times are TDateTime in
 * memory and a day number plus milliseconds in the file, converted by ToStamp and FromStamp. The
 * set functions reach entries through a callback that may return nullptr, and an empty TaskName
 * marks a free entry. A wizard's choice passes from StoreWizardSchedule through
 * FirstScheduledStart to NextScheduledDay.
 */
#include "backup/model/AutoTask.h"

#include "backup/model/WizardTask.h"
#include "core/MessageService.h"

#include "core/Format.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "ui/TimeSlotDialog.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Fractions of a day, the unit of TDateTime.
constexpr TDateTime kOneSecond = 1.0 / 86400;
constexpr TDateTime kTenthSecond = 0.1 / 86400;

// Day numbers of the stored time stamps count 0001-01-01 as day 1.
constexpr int64_t kDateDelta = 693594;    // 1899-12-30
// TDateTime 2. A stored last run before this day loads as no run, and WriteRunTimes writes 0 for
// such days.
constexpr int64_t kFirstLastDate = 693596; // 1900-01-01
constexpr int64_t kDefaultBackupMs = 28800000; // 08:00

// Both flags lie above the eight bits kept for the day mask, so one number carries them together:
// Monday to Friday with RunIfMissed is 31 + 512 + 256 = 799.
constexpr int kWeekDayCurrent = 512; // "WeekDay" written by this version
constexpr int kWeekDayRunIfMissed = 256;

// Drops the time of day without rounding, so a moment 0.1 ms before midnight still counts for its
// own day, where ToStamp would move it on.
int64_t DayNumber(TDateTime ADate)
{
    return int64_t(std::floor(ADate)) + kDateDelta;
}

// The TDateTime split into day number and milliseconds since midnight.
struct TStamp {
    int64_t Date = 0;
    int64_t Time = 0;
};

TStamp ToStamp(TDateTime T)
{
    // The whole value is rounded before it is split, so a time that rounds up to midnight carries
    // into the day. 1.5 gives 129600000 ms, thus day kDateDelta + 1 and 43200000 ms.
    const int64_t ms = std::llround(T * kMSecsPerDay);
    return {kDateDelta + ms / kMSecsPerDay, std::abs(ms) % kMSecsPerDay};
}

// Callers check AMs with ValidMs first, as a larger value would spill into the following day.
TDateTime FromStamp(int64_t ADate, int64_t AMs)
{
    return TDateTime(ADate - kDateDelta) + double(AMs) / kMSecsPerDay;
}

// The number before the ";" of a stored time stamp value; ADefault when it
// is missing or no number.
int64_t ReadStampNumber(const TMemIniFile &AIni, const QString &ASekt, const QString &AKey, int64_t ADefault)
{
    // "43200000 ; 12:00:00" gives 43200000. The second cut, at a blank, drops text that follows
    // the number without a ";".
    QString s = AIni.ReadString(ASekt, AKey, QString()).section(QLatin1Char(';'), 0, 0).trimmed();
    s = s.section(QLatin1Char(' '), 0, 0);
    bool ok = false;
    const int64_t v = s.toLongLong(&ok);
    return ok ? v : ADefault;
}

bool ValidMs(int64_t AMs)
{
    return AMs >= 0 && AMs < kMSecsPerDay;
}

// Day numbers beyond 9999-12-31 cannot be shown or computed with.
bool ValidDayNumber(int64_t ADate)
{
    return ADate <= DaysFromCivil(9999, 12, 31) + kDateDelta;
}

QString TimeText(TDateTime T)
{
    return FormatDateTime(QStringLiteral("hh:nn:ss"), T);
}

} // namespace

TAutoTask::TAutoTask(const QString &AName) : TaskName(StripExtension(LastPathElement(AName))), TaskPath(AName)
{
    // Reset leaves both names alone, so it can run after the initialisers have set them.
    Reset();
}

void TAutoTask::Reset()
{
    BuProcess = TAutoStart::asNone;
    AutoEnd = TInteraction::iaDelay;
    ErrStatus = 0;
    ThPr = TThreadPriority::tpNormal;
    SchedProps = TSchedule{};
    // StepMode 0 means no alternating schedule. The step values still describe a valid cycle of
    // one step, because NumZyk is used as a divisor.
    SchedProps.StepMode = 0;
    SchedProps.AktZyk = 1;
    SchedProps.WeekZyk = 0;
    SchedProps.NumZyk = 1;
    SchedProps.FullZyk = 0;
    SchedProps.SchedMode = TSchedMode::smNormal;
    SchedProps.LastZyk = 1000;
    WeekDay = 127;
    RunIfMissed = true;
    LastTime = 0;
    NextTime = 1.0 / 3; // 08:00
}

bool TAutoTask::WeekdayInSchedule(TDateTime dt) const
{
    // Wednesday is ISO day 3, so its bit is found by shifting right by 2.
    return (WeekDay >> (IsoWeekday(dt) - 1)) & 1;
}

void TAutoTask::LoadFromIni(const TMemIniFile &IniFile, const QString &Sekt)
{
    // An absent or empty caption keeps the name the entry was built with; an empty TaskName would
    // make FindFreeAutoTask hand the entry out again.
    const QString caption = IniFile.ReadString(Sekt, QStringLiteral("Caption"), TaskName);
    if (!caption.isEmpty())
        TaskName = caption;

    // A value that names no member (hand-edited or damaged file) gives the
    // default rather than an enum value nothing else expects.
    const int mode = IniFile.ReadInteger(Sekt, QStringLiteral("Mode"), 0);
    // asByRequest serves as the highest member. A mode added after it needs this bound and the one
    // in AutoStartTexts moved.
    BuProcess = mode >= 0 && mode <= int(TAutoStart::asByRequest) ? TAutoStart(mode) : TAutoStart::asNone;
    const int autoEnd = IniFile.ReadInteger(Sekt, QStringLiteral("AutoEnd"), 1);
    AutoEnd = autoEnd >= 0 && autoEnd <= int(TInteraction::iaQuietError) ? TInteraction(autoEnd)
                                                                         : TInteraction::iaDelay;
    // Only the priorities the schedules page offers (tpLowest .. tpHigher).
    const int priority = IniFile.ReadInteger(Sekt, QStringLiteral("Priority"), 3);
    ThPr = priority >= int(TThreadPriority::tpLowest) && priority <= int(TThreadPriority::tpHigher)
               ? TThreadPriority(priority)
               : TThreadPriority::tpNormal;
    ErrStatus = IniFile.ReadInteger(Sekt, QStringLiteral("ErrorStatus"), 0);

    TSchedule &s = SchedProps;
    s.StepMode = IniFile.ReadInteger(Sekt, QStringLiteral("StepMode"), 0);
    if (s.StepMode < 0 || s.StepMode > 3)
        s.StepMode = 0;

    // One number packs two values, FullZyk * 1000 + NumZyk. With StepMode 1, 3014 is a 14-day
    // cycle with the full backup on weekday 3, a Thursday since 0 is Monday.
    int cycles = IniFile.ReadInteger(Sekt, QStringLiteral("Cycles"), 1);
    if (cycles < 0)
        cycles = 1;
    // Needs StepMode to be settled already: outside StepMode 1 the thousands are dropped, so 3014
    // becomes 14 steps with FullZyk 0.
    if (s.StepMode != 1)
        cycles %= 1000;
    // Exactly 1000 is not split; it gives NumZyk 1000, which the range check below turns into 1.
    if (cycles > 1000) {
        s.FullZyk = cycles / 1000;
        s.NumZyk = cycles % 1000;
    } else {
        s.FullZyk = 0;
        s.NumZyk = cycles;
    }
    // The due logic divides by the step count, and the full-backup day is
    // a weekday.
    if (s.NumZyk < 1 || s.NumZyk > 999)
        s.NumZyk = 1;
    if (s.FullZyk > 6)
        s.FullZyk = 0;

    // Packed in the same way, as WeekZyk * 1000 + AktZyk, whatever the StepMode. In a cycle of
    // weeks 1003 is day 3 of the second week, since WeekZyk counts from 0.
    int actCycle = IniFile.ReadInteger(Sekt, QStringLiteral("ActCycle"), 1);
    if (actCycle < 0)
        actCycle = 1;
    if (actCycle > 1000) {
        s.WeekZyk = actCycle / 1000;
        s.AktZyk = actCycle % 1000;
    } else {
        s.WeekZyk = 0;
        s.AktZyk = actCycle;
    }

    const int schedMode = IniFile.ReadInteger(Sekt, QStringLiteral("SchedMode"), 0);
    s.SchedMode = schedMode >= 0 && schedMode <= int(TSchedMode::smIncr2) ? TSchedMode(schedMode)
                                                                          : TSchedMode::smNormal;
    s.LastZyk = IniFile.ReadInteger(Sekt, QStringLiteral("LastCycle"), 1000);
    if (s.LastZyk < 0 || s.LastZyk > 1000)
        s.LastZyk = 1000;

    // Needs BuProcess from above. 799 gives RunIfMissed and mask 31; a missing key gives every day
    // with RunIfMissed false.
    const int weekDay = IniFile.ReadInteger(Sekt, QStringLiteral("WeekDay"), 127);
    RunIfMissed = (weekDay & kWeekDayRunIfMissed) != 0;
    // Older versions stored no mask for "Daily at selected time" (every day).
    if ((weekDay & kWeekDayCurrent) == 0 && BuProcess == TAutoStart::asDailyAt)
        WeekDay = 127;
    else
        WeekDay = uint32_t(weekDay) & 0xFF;

    // Read once, so the checks of the last and the next run use the same day even if midnight
    // passes in between.
    const TDateTime today = Today();
    const int64_t lastDate = ReadStampNumber(IniFile, Sekt, QStringLiteral("LastDate"), 0);
    int64_t lastMs = ReadStampNumber(IniFile, Sekt, QStringLiteral("LastTime"), 0);
    if (!ValidMs(lastMs))
        lastMs = 0;
    LastTime = lastDate < kFirstLastDate ? 0 : FromStamp(lastDate, lastMs);
    // A last run later than the coming midnight counts as none. This also catches absurdly high
    // day numbers, so LastDate needs no upper limit of its own.
    if (LastTime > today + 1)
        LastTime = 0;

    const int64_t nextDate = ReadStampNumber(IniFile, Sekt, QStringLiteral("BackupDate"), DayNumber(today));
    int64_t nextMs = ReadStampNumber(IniFile, Sekt, QStringLiteral("BackupTime"), kDefaultBackupMs);
    if (!ValidMs(nextMs))
        nextMs = kDefaultBackupMs;
    // Unusable dates become today but keep the stored time: date 0 with time 72000000 gives today
    // at 20:00.
    if (nextDate <= kDateDelta + 1 || !ValidDayNumber(nextDate))
        NextTime = today + double(nextMs) / kMSecsPerDay;
    else
        NextTime = FromStamp(nextDate, nextMs);
}

void TAutoTask::SaveToIni(TUnicodeIniFile &IniFile, const QString &Sekt)
{
    // Changes the entry in memory too, not just the file; the cleared name leaves it free for
    // FindFreeAutoTask.
    if (TaskPath.isEmpty()) {
        Reset();
        TaskName.clear();
    }
    // Erased first, so keys left by an earlier write do not linger beside the new ones.
    IniFile.EraseSectionValues(Sekt);
    IniFile.WriteString(Sekt, QStringLiteral("Name"), TaskPath);
    IniFile.WriteString(Sekt, QStringLiteral("Caption"), TaskName);
    IniFile.WriteInteger(Sekt, QStringLiteral("Mode"), int(BuProcess));
    IniFile.WriteInteger(Sekt, QStringLiteral("AutoEnd"), int(AutoEnd));
    IniFile.WriteInteger(Sekt, QStringLiteral("Priority"), int(ThPr));
    IniFile.WriteInteger(Sekt, QStringLiteral("ErrorStatus"), ErrStatus);
    IniFile.WriteInteger(Sekt, QStringLiteral("StepMode"), SchedProps.StepMode);
    // LoadFromIni splits these sums at 1000, so NumZyk and AktZyk must stay below it or they would
    // spill into the other value.
    IniFile.WriteInteger(Sekt, QStringLiteral("Cycles"), SchedProps.FullZyk * 1000 + SchedProps.NumZyk);
    IniFile.WriteInteger(Sekt, QStringLiteral("ActCycle"), SchedProps.WeekZyk * 1000 + SchedProps.AktZyk);
    IniFile.WriteInteger(Sekt, QStringLiteral("SchedMode"), int(SchedProps.SchedMode));
    IniFile.WriteInteger(Sekt, QStringLiteral("LastCycle"), SchedProps.LastZyk);
    IniFile.WriteInteger(Sekt, QStringLiteral("WeekDay"),
                         int(WeekDay & 0xFF) | kWeekDayCurrent | (RunIfMissed ? kWeekDayRunIfMissed : 0));
    WriteRunTimes(IniFile, Sekt);
}

void TAutoTask::SaveScheduleToIni(TUnicodeIniFile &IniFile, const QString &Sekt, int ExitCode, bool BuSucceeded)
{
    // The exit code is stored for failed runs too, while the step and run times in the file keep
    // their old values. On success the entry is written as it stands, so the caller must have
    // advanced AktZyk, LastTime and NextTime before.
    ErrStatus = ExitCode;
    IniFile.WriteInteger(Sekt, QStringLiteral("ErrorStatus"), ErrStatus);
    if (!BuSucceeded)
        return;
    IniFile.WriteInteger(Sekt, QStringLiteral("ActCycle"), SchedProps.WeekZyk * 1000 + SchedProps.AktZyk);
    IniFile.WriteInteger(Sekt, QStringLiteral("LastCycle"), SchedProps.LastZyk);
    WriteRunTimes(IniFile, Sekt);
}

void TAutoTask::WriteRunTimes(TUnicodeIniFile &IniFile, const QString &Sekt) const
{
    const TStamp last = ToStamp(LastTime);
    IniFile.WriteString(Sekt, QStringLiteral("LastDate"),
                        QString::number(last.Date <= kDateDelta + 1 ? 0 : last.Date) + DateSuffixText(LastTime));
    // The clock time is there for human readers; ReadStampNumber stops at the ";", so editing it
    // alone has no effect.
    IniFile.WriteString(Sekt, QStringLiteral("LastTime"),
                        QString::number(last.Time) + QStringLiteral(" ; ") + TimeText(LastTime));
    const TStamp next = ToStamp(NextTime);
    IniFile.WriteString(Sekt, QStringLiteral("BackupDate"), QString::number(next.Date) + DateSuffixText(NextTime));
    // A start within the first second of a day is stored as midnight: the tenth of a second from
    // FirstScheduledStart is 100 ms and becomes 0.
    IniFile.WriteString(Sekt, QStringLiteral("BackupTime"),
                        QString::number(next.Time < 1000 ? 0 : next.Time) + QStringLiteral(" ; ") + TimeText(NextTime));
}

QString TAutoTask::GetScheduleDesc() const
{
    if (TaskPath.isEmpty())
        return QString();
    // The whole date: a start a week ahead falls on today's weekday too.
    const bool today = std::floor(NextTime) == Today();
    const QString time = FormatDateTime(DispTimeFormat, NextTime);
    const QString day = LongWeekDayName(IsoWeekday(NextTime));
    // Only asDailyAt and asWeekDay distinguish a start today; the other modes use fixed words, or
    // the time or weekday of NextTime.
    switch (BuProcess) {
    case TAutoStart::asLogon:
        return Tr("On next logon");
    case TAutoStart::asDaily:
        return Tr("Tomorrow on logon");
    case TAutoStart::asDailyAt:
        return today ? Tr("Today at ") + time : GuardedFormat(Tr("Next %s at %s"), day, time);
    case TAutoStart::asLogoff:
        return GuardedFormat(Tr("On logoff not before %s"), time);
    case TAutoStart::asWeekly:
        return Tr("On first logon on ") + day;
    case TAutoStart::asWeekDay:
        return today ? Tr("Today on next logoff") : Tr("On first logoff on ") + day;
    case TAutoStart::asByRequest:
        return Tr("By request");
    default:
        return Tr("Deactivated");
    }
}

QString TAutoTask::GetAltSchedDesc() const
{
    const TSchedule &s = SchedProps;
    if (s.StepMode < 1)
        return QString();
    static const char *const kSteps[] = {"D", "DW", "W"};
    static const char *const kModes[] = {"", "D", "I", "D2", "I2"};
    // The members are public and may hold more than LoadFromIni lets through, so the index is
    // capped. StepMode 3 with 8 steps and SchedMode 4 gives "W8-I2".
    QString text = QLatin1String(kSteps[std::min(s.StepMode, 3) - 1]) + QString::number(s.NumZyk);
    const int mode = int(s.SchedMode);
    if (mode > 0 && mode <= 4)
        text += QLatin1Char('-') + QLatin1String(kModes[mode]);
    return text;
}

QString TAutoTask::GetScheduleInfo() const
{
    const TSchedule &s = SchedProps;
    if (s.StepMode < 1)
        return Tr("No schedule configured!");
    const int schedMode = int(s.SchedMode);
    QString mode;
    // Modes 3 and 4 are the doubled forms of 1 and 2. They share the wording here and differ in
    // the cycle length shown below.
    if (schedMode == 1 || schedMode == 3)
        mode = Tr("As in task + Differential");
    else if (schedMode == 2 || schedMode == 4)
        mode = Tr("As in task + Incremental");
    else
        mode = Tr("As defined in task");
    const QString head = Tr("Mode: ") + mode + kCrLf;

    // A daily cycle of whole weeks is described by weekday instead of step number. FullZyk counts
    // from 0 and needs + 1 for the name, while AktZyk already counts from 1.
    if (schedMode != 0 && s.StepMode == 1 && s.NumZyk > 0 && s.NumZyk % 7 == 0) {
        const int weeks = s.NumZyk / 7;
        QString full = LongWeekDayName(s.FullZyk + 1);
        QString current = ShortWeekDayName(s.AktZyk);
        if (s.NumZyk > 7)
            current += QStringLiteral(", ") + OrdinalText(s.WeekZyk + 1) + Tr("week");
        // Doubled modes halve the interval between full backups: 14 days are 2 weeks, so SchedMode
        // 1 names every second weekday and SchedMode 3 each one. A doubled 7-day cycle gives 1 / 2
        // = 0, which the w <= 1 test covers.
        const int w = schedMode >= 3 ? weeks / 2 : weeks;
        full = w <= 1 ? Tr("each") + QLatin1Char(' ') + full : Tr("each") + QLatin1Char(' ') + OrdinalText(w) + full;
        return head + GuardedFormat(Tr("Daily - %u-week cycle\r\nFull on %s"), weeks, full) + kCrLf
               + GuardedFormat(Tr("Current step: %s"), current);
    }

    // The placeholders take the cycle length first and the current step second, so a translated
    // pattern has to keep that order.
    QString pattern;
    switch (s.StepMode) {
    case 2:
        pattern = Tr("Daily - weekly change (%s weeks)") + kCrLf + Tr("Current step: %s") + QLatin1Char(' ')
                  + Tr("week");
        break;
    case 3:
        pattern = Tr("Weekly change (%s weeks)") + kCrLf + Tr("Current step: %s") + Tr("week");
        break;
    default:
        pattern = Tr("Daily change (%s days)") + kCrLf + Tr("Current step: %s") + Tr("day");
        break;
    }
    // Doubled modes show half the cycle twice: 8 steps read "2x4".
    const QString n = schedMode < 3 ? QString::number(s.NumZyk) : QStringLiteral("2x") + QString::number(s.NumZyk / 2);
    return head + GuardedFormat(pattern, n, OrdinalText(s.AktZyk));
}

QString AutoTaskSection(int ANr)
{
    return QStringLiteral("AutoTask") + QString::number(ANr);
}

QString AutoStartText(TAutoStart AMode)
{
    // With no default branch a compiler can warn when a new member lacks a text; a value outside
    // the enum ends at the empty string.
    switch (AMode) {
    case TAutoStart::asNone:
        return Tr("Never");
    case TAutoStart::asLogon:
        return Tr("Always on logon");
    case TAutoStart::asDaily:
        return Tr("Daily on logon");
    case TAutoStart::asDailyAt:
        return Tr("Daily at selected time");
    case TAutoStart::asLogoff:
        return Tr("Always on logoff");
    case TAutoStart::asWeekly:
        return Tr("On first logon");
    case TAutoStart::asWeekDay:
        return Tr("On first logoff");
    case TAutoStart::asByRequest:
        return Tr("By request");
    }
    return QString();
}

// Item i is TAutoStart(i), so a list position converts by a plain cast.
QStringList AutoStartTexts()
{
    QStringList list;
    for (int i = 0; i <= int(TAutoStart::asByRequest); ++i)
        list.append(AutoStartText(TAutoStart(i)));
    return list;
}

QString InteractionText(TInteraction AMode)
{
    switch (AMode) {
    case TInteraction::iaPrompt:
        return Tr("Wait for prompt");
    case TInteraction::iaDelay:
        return Tr("Close automatically");
    case TInteraction::iaQuiet:
        return Tr("Not visible");
    case TInteraction::iaErrorPrompt:
        return Tr("Wait only on errors");
    case TInteraction::iaQuietError:
        return Tr("Not visible except on errors");
    default:
        return QString();
    }
}

// Positions follow kAutoEndChoices, not the enum values, so a chosen item must be mapped back
// through that array.
QStringList InteractionTexts()
{
    QStringList list;
    for (TInteraction i : kAutoEndChoices)
        list.append(InteractionText(i));
    return list;
}

QString ThreadPriorityText(TThreadPriority APriority)
{
    switch (APriority) {
    case TThreadPriority::tpNormal:
        return Tr("Normal");
    case TThreadPriority::tpLowest:
        return Tr("Very low");
    case TThreadPriority::tpLower:
        return Tr("Low");
    case TThreadPriority::tpHigher:
        return Tr("High");
    default:
        return QString();
    }
}

// Normal comes first, so position 0 is not the lowest priority; kPriorityChoices maps positions
// back.
QStringList ThreadPriorityTexts()
{
    QStringList list;
    for (TThreadPriority p : kPriorityChoices)
        list.append(ThreadPriorityText(p));
    return list;
}

QString SchedModeText(TSchedMode AMode)
{
    switch (AMode) {
    case TSchedMode::smNormal:
        return Tr("As defined in task");
    case TSchedMode::smDiff:
        return Tr("1x As defined in task + Differential");
    case TSchedMode::smIncr:
        return Tr("1x As defined in task + Incremental");
    case TSchedMode::smDiff2:
        return Tr("2x As defined in task + Differential");
    case TSchedMode::smIncr2:
        return Tr("2x As defined in task + Incremental");
    }
    return QString();
}

// Ordered by enum value. A new mode must also be let through by LoadFromIni and get a code in
// GetAltSchedDesc.
QStringList SchedModeTexts()
{
    QStringList list;
    for (int i = 0; i <= int(TSchedMode::smIncr2); ++i)
        list.append(SchedModeText(TSchedMode(i)));
    return list;
}

// ---- The program's set of entries ----

int FindAutoTask(const TAutoTaskAt &AAt, const QString &APath, int AFromIndex)
{
    if (APath.isEmpty())
        return -1;
    // A negative start counts as 0 and one past the end finds nothing, so a caller can walk
    // through several entries for one file by passing the last hit + 1.
    for (int i = std::max(AFromIndex, 0); i < kAutoTaskCount; ++i)
        if (const TAutoTask *e = AAt(i); e && !e->TaskName.isEmpty() && e->TaskPath == APath)
            return i;
    return -1;
}

bool UsesAlternatingSchedule(const TAutoTaskAt &AAt, const QString &ATaskPath)
{
    // One matching entry is enough, even if others for the same file have StepMode 0; deactivated
    // entries do not count.
    for (int i = 0; i < kAutoTaskCount; ++i)
        if (const TAutoTask *e = AAt(i); e && e->IsActive() && e->SchedProps.StepMode > 0 && e->TaskPath == ATaskPath)
            return true;
    return false;
}

int FindFreeAutoTask(const TAutoTaskAt &AAt)
{
    // An index where the callback gives nullptr is skipped, not reported as free, which lets
    // ClaimAutoTask dereference what it finds.
    for (int i = 0; i < kAutoTaskCount; ++i)
        if (const TAutoTask *e = AAt(i); e && e->TaskName.isEmpty())
            return i;
    return -1;
}

bool ConfirmNewSchedule(QPoint APos)
{
    return ConfirmBoxAt(APos, Tr("Add new schedule for this backup?"), TMsgDlgBtn::mbYes,
                        TDefaultMonitor::dmActiveForm);
}

int ClaimAutoTask(const TAutoTaskAt &AAt, QPoint APos, const QString &ATaskPath)
{
    const int i = FindFreeAutoTask(AAt);
    if (i < 0) {
        ShowErrorBoxAt(APos, Tr("The maximum number of 16 backup schedules is exceeded!"),
                       TDefaultMonitor::dmActiveForm);
        return -1;
    }
    TAutoTask &e = *AAt(i);
    // Only the path and name are set; mode, days and times stay as the free entry had them. The
    // name is what marks the entry as taken for the next search.
    e.TaskPath = ATaskPath;
    e.TaskName = StripExtension(LastPathElement(ATaskPath));
    return i;
}

TDateTime NextScheduledDay(uint32_t AMask, bool IncludeToday, TDateTime ADate)
{
    // The week of ADate + 1 s, as its weekday: a time a fraction of a second
    // before midnight belongs to the next day.
    const TDateTime t = ADate + kOneSecond;
    const int d = IsoWeekday(t);
    // k counts days from the Monday of this week and may run past 6 into the next. On a Wednesday
    // (d = 3) with mask 17, Monday and Friday, it goes from 2 to 4: two days on. With Monday alone
    // it reaches 7, bit 0 again: five days on.
    int k = IncludeToday ? d - 1 : d;
    // Stops after seven steps, so an empty mask ends as well, a week after the day the search
    // began with.
    for (int i = 0; i < 7 && !((AMask >> (k % 7)) & 1); ++i)
        ++k;
    return DateOnly(t) - (d - 1) + k + TimeOnly(ADate);
}

TDateTime FirstScheduledStart(TAutoStart AMode, TDateTime ATime, uint32_t AMask, TDateTime ANow)
{
    // asDailyAt uses both the time and the day mask, asLogoff the time alone; asLogon and asDaily
    // use neither.
    const bool timed = AMode == TAutoStart::asDailyAt || AMode == TAutoStart::asLogoff;
    const bool days = AMode == TAutoStart::asDailyAt || AMode == TAutoStart::asWeekly ||
                      AMode == TAutoStart::asWeekDay || AMode == TAutoStart::asByRequest;
    TDateTime t;
    if (timed) {
        // Whole minutes; a picker that cannot be read: noon.
        const TDateTime minute = std::isfinite(ATime) ? MinuteOfDay(ATime) : 0.5;
        t = DateOnly(ANow) + minute;
        // Equal counts as passed: set up at exactly 20:00 for 20:00, the first start is tomorrow.
        if (t <= ANow)
            t += 1;
    } else {
        // Untimed modes start just after midnight, so a start today can lie before ANow.
        t = DateOnly(ANow) + kTenthSecond;
        if (AMode == TAutoStart::asWeekly)
            t += 1;
    }
    // t is already on the first day allowed, so that day is included. Weekly on Mondays, set up on
    // a Monday, searches from Tuesday and lands seven days ahead.
    return days ? NextScheduledDay(AMask & 0x7F, true, t) : t;
}

void StoreWizardSchedule(TAutoTask &AEntry, const TBackupTask &ATask, TDateTime ANow)
{
    // Has to come first, as it would overwrite the mode, days and start set below. It also drops
    // the error status, last run and alternating schedule of an earlier use.
    AEntry.Reset();
    AEntry.TaskPath = ATask.NewTaskName;
    AEntry.TaskName = StripExtension(LastPathElement(ATask.NewTaskName));
    AEntry.BuProcess = ATask.AutoMode;
    AEntry.WeekDay = ATask.AutoDays;
    // A time of day alone would be a start on day 0, long passed: the first
    // start lies ahead of the moment the entry is made.
    AEntry.NextTime = FirstScheduledStart(ATask.AutoMode, ATask.AutoTime, ATask.AutoDays, ANow);
    AEntry.RunIfMissed = ATask.Resume;
}

QString ScheduleEntryText(const TAutoTask &ATask, const QString &ATimeFormat)
{
    // Shows the whole day mask, where GetScheduleDesc names just the weekday of the next start.
    const QString time = FormatDateTime(ATimeFormat, ATask.NextTime);
    const QString days = WeekdaysText(int(ATask.WeekDay));
    switch (ATask.BuProcess) {
    case TAutoStart::asLogon:
        return Tr("Always on logon");
    case TAutoStart::asDaily:
        return Tr("Once per day on logon");
    case TAutoStart::asDailyAt:
        return GuardedFormat(Tr("At %s on %s"), time, days);
    case TAutoStart::asLogoff:
        return GuardedFormat(Tr("On logoff not before %s"), time);
    case TAutoStart::asWeekly:
        return Tr("On first logon on ") + days;
    case TAutoStart::asWeekDay:
        return Tr("On first logoff on ") + days;
    case TAutoStart::asByRequest:
        return Tr("By request");
    default:
        return Tr("Deactivated");
    }
}

} // namespace vl
