/*
 * Reads a task definition, given as an XML element tree, into a TStoredTask and works out when its
 * time-based triggers start. ReadStoredTask takes settings, principal, triggers and actions in
 * turn and gives up with a text in Error at the first part it cannot represent; optional parts
 * that are absent get defaults. TriggerStarts and NextTriggerStart put a TCalendar over one
 * trigger and ask it for the next start in whole epoch seconds. Days are counted as local dates
 * and turned into instants only at the end, so a daily start keeps its clock time across
 * daylight-saving changes.
 */
#include "schedule/StoredTask.h"

#include "schedule/IsoTime.h"
#include "schedule/TaskDefinition.h"
#include "schedule/TaskSchema.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

namespace vl {

namespace {

// ---------------------------------------------------------------------------
// Reading the element tree

// The element at a path of local names separated by "/".
const TXmlElement *Path(const TXmlElement *Parent, QStringView Steps)
{
    // A null parent gives null, so the readers can chain lookups through optional elements without
    // testing each step.
    return Parent ? Parent->Find(Steps.toString()) : nullptr;
}

const TXmlElement *Sub(const TXmlElement *Parent, QStringView Name)
{
    return Path(Parent, Name);
}

bool Has(const TXmlElement *Parent, QStringView Steps)
{
    return Path(Parent, Steps) != nullptr;
}

QString Text(const TXmlElement *Parent, QStringView Steps)
{
    // A missing element and an empty one both give an empty string; use Has where the difference
    // matters.
    const TXmlElement *found = Path(Parent, Steps);
    return found ? found->Text.trimmed() : QString();
}

bool Bool(const TXmlElement *Parent, QStringView Steps, bool Default)
{
    return ReadTaskBool(Parent, Steps.toString(), Default);
}

int64_t Seconds(const TXmlElement *Parent, QStringView Steps, int64_t Default)
{
    // Beyond a thousand years a duration is as good as endless; kept
    // there, sums with times and milliseconds cannot overflow.
    constexpr int64_t kLongest = int64_t(1000) * 366 * 86400;
    return std::min(ReadTaskDuration(Parent, Steps.toString(), Default), kLongest);
}

int Interval(const TXmlElement *Parent, QStringView Steps)
{
    const int value = ReadTaskInt(Parent, Steps.toString(), 1, 0);
    // Zero and negative values become 1, because the calendar divides by the interval; large ones
    // stop at 65535.
    return value > 0 ? std::min(value, 0xFFFF) : 1;
}

// A task file that names no months means every month.
uint32_t MonthsMask(const TXmlElement *Schedule)
{
    const TXmlElement *months = Sub(Schedule, u"Months");
    // Bit 0 is January, as MonthOn reads it. Only a missing element means all twelve months; one
    // that is present is taken at its word.
    return months ? ReadTaskNameMask(months, kTaskMonthNames, 12) : 0xFFFu;
}

QString Missing(QStringView Element, QStringView In)
{
    return QStringLiteral("The element %1 is missing in %2").arg(Element, In);
}

// A boundary date: zoned texts are that instant; others are the local wall
// clock as written, resolved by the daylight-saving rules. False when the
// element is there but holds no valid date.
bool ReadBoundary(const TXmlElement *Trigger, QStringView Name, QDateTime &Value, QTime *Clock, QString &Error)
{
    const TXmlElement *found = Sub(Trigger, Name);
    // A missing boundary is a success and leaves Value as it was. Whether one is required is for
    // ReadTrigger to decide.
    if (!found)
        return true;
    const QDateTime read = IsoToQDateTime(found->Text.trimmed());
    // A wall clock inside a daylight-saving gap reads as "invalid" but keeps
    // its date and time.
    if (!read.date().isValid() || !read.time().isValid()) {
        Error = QStringLiteral("The element %1 of %2 holds no valid date").arg(Name, LocalName(Trigger->Name));
        return false;
    }
    if (read.timeSpec() == Qt::LocalTime) {
        // Value and Clock can differ: a start written as 02:30 on the day the clocks skip that
        // hour is moved to an existing time, while the following days must still start at 02:30.
        // The clock is therefore kept as written.
        Value = LocalWallClockTime(read.date(), read.time());
        if (Clock)
            *Clock = read.time();
    } else {
        // Clock stays unset for a zoned text; TCalendar then takes the time of day from the
        // instant in local time.
        Value = read;
    }
    return true;
}

// The switch sets the kind and its schedule fields, the part after it reads what the kinds share.
// The calendar flag decides there whether a start is required and which delay element applies.
// After a false return Trigger may be partly filled.
bool ReadTrigger(const TXmlElement *Element, TStoredTrigger &Trigger, QString &Error)
{
    const QStringView name = LocalName(Element->Name);
    bool calendar = true;
    switch (TriggerTypeOfElement(*Element)) {
    case TWinTaskTriggerType::ttTime:
        Trigger.Kind = TTriggerKind::stTime;
        break;
    case TWinTaskTriggerType::ttDaily:
        Trigger.Kind = TTriggerKind::stDaily;
        Trigger.DaysInterval = Interval(Sub(Element, u"ScheduleByDay"), u"DaysInterval");
        break;
    case TWinTaskTriggerType::ttWeekly: {
        const TXmlElement *byWeek = Sub(Element, u"ScheduleByWeek");
        Trigger.Kind = TTriggerKind::stWeekly;
        Trigger.WeeksInterval = Interval(byWeek, u"WeeksInterval");
        // WeekdayOn expects Sunday in bit 0 and Saturday in bit 6, so kTaskDayNames has to list
        // the days in that order.
        Trigger.DaysOfWeek = ReadTaskNameMask(Sub(byWeek, u"DaysOfWeek"), kTaskDayNames, 7);
        break;
    }
    case TWinTaskTriggerType::ttMonthly: {
        const TXmlElement *byMonth = Sub(Element, u"ScheduleByMonth");
        Trigger.Kind = TTriggerKind::stMonthly;
        // TCalendar expects days 1 to 31 in bits 0 to 30 and the last day of the month in bit 31.
        Trigger.DaysOfMonth = ReadTaskValueMask(Sub(byMonth, u"DaysOfMonth"), QStringLiteral("Day"), 31, 31);
        Trigger.MonthsOfYear = MonthsMask(byMonth);
        break;
    }
    case TWinTaskTriggerType::ttMonthlyDow: {
        const TXmlElement *byDow = Sub(Element, u"ScheduleByMonthDayOfWeek");
        Trigger.Kind = TTriggerKind::stMonthlyDow;
        // TCalendar expects weeks 1 to 4 in bits 0 to 3 and the last week in bit 4.
        Trigger.WeeksOfMonth = ReadTaskValueMask(Sub(byDow, u"Weeks"), QStringLiteral("Week"), 4, 4);
        Trigger.DaysOfWeek = ReadTaskNameMask(Sub(byDow, u"DaysOfWeek"), kTaskDayNames, 7);
        Trigger.MonthsOfYear = MonthsMask(byDow);
        break;
    }
    case TWinTaskTriggerType::ttLogon:
        calendar = false;
        Trigger.Kind = TTriggerKind::stLogon;
        Trigger.LogonUserId = Text(Element, u"UserId");
        break;
    case TWinTaskTriggerType::ttBoot:
        calendar = false;
        Trigger.Kind = TTriggerKind::stBoot;
        break;
    case TWinTaskTriggerType::ttRegistration:
        calendar = false;
        Trigger.Kind = TTriggerKind::stRegistration;
        break;
    case TWinTaskTriggerType::ttEvent:
        calendar = false;
        // The one kind of event trigger accepted is the wake-up from sleep; another subscription
        // fails the whole task.
        if (!IsWakeUpQuery(Text(Element, u"Subscription"))) {
            Error = QStringLiteral("The event query of the EventTrigger is not supported");
            return false;
        }
        Trigger.Kind = TTriggerKind::stWakeUp;
        break;
    default:
        // A CalendarTrigger gets here when its schedule child is missing or is of no handled kind,
        // so the message names the actual cause instead of the trigger element.
        if (name != u"CalendarTrigger")
            Error = QStringLiteral("The trigger type %1 is not supported").arg(name);
        else if (Has(Element, u"ScheduleByYear"))
            Error = QStringLiteral("The trigger type %1 is not supported").arg(u"ScheduleByYear");
        else
            Error = QStringLiteral("The schedule element is missing in %1").arg(name);
        return false;
    }

    Trigger.Id = Element->Attribute(QStringLiteral("id"));
    Trigger.Enabled = Bool(Element, u"Enabled", true);
    // Without a start a calendar schedule has no first day, time of day or week to count from. The
    // event kinds do without it.
    if (calendar && !Has(Element, u"StartBoundary")) {
        Error = Missing(u"StartBoundary", name);
        return false;
    }
    if (!ReadBoundary(Element, u"StartBoundary", Trigger.Start, &Trigger.StartClock, Error) ||
        !ReadBoundary(Element, u"EndBoundary", Trigger.End, nullptr, Error))
        return false;
    Trigger.ExecutionTimeLimit = Seconds(Element, u"ExecutionTimeLimit", 0);
    if (calendar)
        Trigger.RandomDelay = Seconds(Element, u"RandomDelay", 0);
    else
        Trigger.Delay = Seconds(Element, u"Delay", 0);
    Trigger.RepInterval = Seconds(Element, u"Repetition/Interval", 0);
    // A duration means nothing without an interval. With an interval, a duration of 0 stands for
    // repeating without an end, as TCalendar::Next treats it.
    Trigger.RepDuration = Trigger.RepInterval > 0 ? Seconds(Element, u"Repetition/Duration", 0) : 0;
    Trigger.StopAtDurationEnd = Bool(Element, u"Repetition/StopAtDurationEnd", false);
    return true;
}

// Whitespace out, lower case: queries are compared as the program and the
// wizard's editor write them, line breaks and indentation aside.
QString Squeezed(const QString &Text)
{
    // Blanks inside quoted values go as well, so texts compared with the result must be lower case
    // and free of whitespace.
    QString out;
    out.reserve(Text.size());
    for (const QChar c : Text)
        if (!c.isSpace())
            out += c.toLower();
    return out;
}

// The quoted values of every Attribute=... in the squeezed query (Attribute
// lower case, with its "=").
QStringList QuotedValues(const QString &Query, const QString &Attribute)
{
    // A value that is unquoted or has no closing quote is reported as an empty string, not
    // skipped, so that the caller's comparison fails on it. For example path='system' gives
    // "system", but path=system gives "".
    QStringList values;
    qsizetype at = 0;
    while ((at = Query.indexOf(Attribute, at)) >= 0) {
        at += Attribute.size();
        if (at >= Query.size() || (Query[at] != u'\'' && Query[at] != u'"')) {
            values << QString(); // not a plain quoted value
            continue;
        }
        const QChar quote = Query[at];
        const qsizetype end = Query.indexOf(quote, at + 1);
        if (end < 0) {
            values << QString();
            break;
        }
        values << Query.mid(at + 1, end - at - 1);
        // Continues behind the closing quote, so an attribute name inside a quoted value is not
        // counted as another attribute.
        at = end + 1;
    }
    return values;
}

// ---------------------------------------------------------------------------
// The calendar

constexpr uint32_t kLastDayBit = 1u << 31;
// Days 29 to 31 form a fifth block that has no bit of its own; they are reached only through this
// one.
constexpr uint32_t kLastWeekBit = 1u << 4;

QDate LocalDate(int64_t Instant)
{
    return QDateTime::fromSecsSinceEpoch(Instant).date();
}

// Whole seconds of a wall clock or of an instant: a local value is a wall
// clock (as the task file wrote it); any other is that instant.
std::optional<int64_t> InstantOf(const QDateTime &Value)
{
    if (Value.timeSpec() == Qt::LocalTime) {
        // Tests date and time separately, because a wall clock inside a daylight-saving gap makes
        // the whole value invalid although both parts are usable.
        if (!Value.date().isValid() || !Value.time().isValid())
            return std::nullopt;
        return LocalWallClockTime(Value.date(), Value.time()).toSecsSinceEpoch();
    }
    if (!Value.isValid())
        return std::nullopt;
    return Value.toSecsSinceEpoch();
}

// Whole seconds at or before a point in time.
int64_t FloorSeconds(const QDateTime &Value)
{
    const int64_t ms = Value.toMSecsSinceEpoch();
    // Plain division would round negative values up: -1500 ms has to give -2, not -1, which would
    // be later than the instant. Here (1500 + 999) / 1000 is 2, then negated.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// The starts of one trigger, worked out on demand. It holds a reference, so the trigger must
// outlive it and stay unchanged, as the constructor derives its fields once. The constructor's
// early returns leave FUsable false, and Next then finds nothing for event kinds, disabled
// triggers and those without a valid start.
class TCalendar {
  public:
    explicit TCalendar(const TStoredTrigger &Trigger) : T(Trigger)
    {
        switch (T.Kind) {
        case TTriggerKind::stTime:
        case TTriggerKind::stDaily:
        case TTriggerKind::stWeekly:
        case TTriggerKind::stMonthly:
        case TTriggerKind::stMonthlyDow:
            break;
        default:
            return; // event triggers have no calendar
        }
        if (!T.Enabled)
            return;
        const std::optional<int64_t> start = InstantOf(T.Start);
        if (!start)
            return;
        FStart = *start;
        if (T.Start.timeSpec() == Qt::LocalTime) {
            FStartDate = T.Start.date();
            FClock = T.Start.time();
        } else {
            const QDateTime local = QDateTime::fromSecsSinceEpoch(FStart);
            FStartDate = local.date();
            FClock = local.time();
        }
        // Replaces the time taken from T.Start, which may have been moved out of a daylight-saving
        // gap on the first day.
        if (T.StartClock.isValid())
            FClock = T.StartClock;
        // Drops the milliseconds, since starts are compared in whole seconds.
        FClock = QTime(FClock.hour(), FClock.minute(), FClock.second());
        if (const std::optional<int64_t> end = InstantOf(T.End)) {
            FHasEnd = true;
            FEnd = *end;
        }
        // Qt counts Monday as 1 and Sunday as 7, so the remainder is the number of days since
        // Sunday: a Wednesday goes back 3 days, a Sunday none. Weekly intervals are counted from
        // this day.
        FStartSunday = FStartDate.addDays(-(FStartDate.dayOfWeek() % 7));
        // Limited again here because a trigger need not come from ReadTrigger, and both intervals
        // are used as divisors.
        FDaysInterval = std::max(1, T.DaysInterval);
        FWeeksInterval = std::max(1, T.WeeksInterval);
        // Rules out empty masks and an end before the start, so the searches need not run to their
        // limit for nothing.
        FUsable = CanMatch() && (!FHasEnd || FEnd >= FStart);
    }

    // The first start after After (whole seconds), repetitions included.
    std::optional<int64_t> Next(int64_t After) const
    {
        // There are two candidates, the next calendar start and the next repetition of the last
        // one at or before After; the earlier one is returned.
        if (!FUsable)
            return std::nullopt;
        const std::optional<int64_t> base = NextBase(After);
        if (T.RepInterval > 0) {
            // A repetition must lie after After and within the duration of its start, so older
            // starts cannot supply one. With After 10000 and a duration of 3600 the search can
            // stop at 6400.
            const int64_t notBefore =
                T.RepDuration > 0 ? After - T.RepDuration : std::numeric_limits<int64_t>::min();
            if (const std::optional<int64_t> last = LastBase(After, notBefore)) {
                // Rounds up to the next multiple strictly after After. With a last start of 1000,
                // an interval of 600 and After 2200, which is itself a repetition, 1200 / 600 + 1
                // gives 3 and the result is 2800.
                const int64_t repeat = *last + ((After - *last) / T.RepInterval + 1) * T.RepInterval;
                // The end of the duration is excluded: with a start of 1000 and a duration of 1800
                // a repetition at 2800 no longer runs. The end boundary below, in contrast, is
                // included.
                const bool inDuration = T.RepDuration <= 0 || repeat < *last + T.RepDuration;
                // The next calendar start begins a repetition of its own.
                const bool beforeNextBase = !base || repeat < *base;
                if (inDuration && beforeNextBase && (!FHasEnd || repeat <= FEnd))
                    return repeat;
            }
        }
        return base;
    }

  private:
    const TStoredTrigger &T;
    bool FUsable = false;
    int64_t FStart = 0;
    bool FHasEnd = false;
    int64_t FEnd = 0;
    QDate FStartDate;
    QDate FStartSunday;
    QTime FClock;
    int FDaysInterval = 1;
    int FWeeksInterval = 1;

    // Only finds masks that are empty. A pair such as February with day 30 passes and ends at the
    // range limit of the search instead.
    bool CanMatch() const
    {
        switch (T.Kind) {
        case TTriggerKind::stWeekly:
            return (T.DaysOfWeek & 0x7F) != 0;
        case TTriggerKind::stMonthly:
            return (T.MonthsOfYear & 0xFFF) != 0 && T.DaysOfMonth != 0;
        case TTriggerKind::stMonthlyDow:
            return (T.MonthsOfYear & 0xFFF) != 0 && (T.DaysOfWeek & 0x7F) != 0 && (T.WeeksOfMonth & 0x1F) != 0;
        default:
            return true;
        }
    }

    bool MonthOn(const QDate &Day) const { return (T.MonthsOfYear & (1u << (Day.month() - 1))) != 0; }
    bool WeekdayOn(const QDate &Day) const { return (T.DaysOfWeek & (1u << (Day.dayOfWeek() % 7))) != 0; }
    // Week 0 is the week of the start date. The division truncates towards zero, so Day must not
    // lie before FStartSunday; NextDay and PrevDay stay at or after the start date.
    int64_t WeekIndex(const QDate &Day) const { return FStartSunday.daysTo(Day) / 7; }

    // Whether Day has a calendar start; only for days from the start date on,
    // in a month of the mask (monthly kinds) and a running week (weekly).
    bool DayOn(const QDate &Day) const
    {
        switch (T.Kind) {
        case TTriggerKind::stTime:
            return Day == FStartDate;
        case TTriggerKind::stDaily:
            return FStartDate.daysTo(Day) % FDaysInterval == 0;
        case TTriggerKind::stWeekly:
            return WeekdayOn(Day);
        case TTriggerKind::stMonthly:
            // Day 31 does not match in a shorter month; a start at the end of each month needs the
            // last-day bit.
            return (T.DaysOfMonth & (1u << (Day.day() - 1))) != 0 ||
                   ((T.DaysOfMonth & kLastDayBit) && Day.day() == Day.daysInMonth());
        case TTriggerKind::stMonthlyDow: {
            if (!WeekdayOn(Day))
                return false;
            // Days 1 to 7 are week 0, days 8 to 14 week 1. The last week is the final seven days:
            // in a month of 30 days 24 + 7 exceeds 30 but 23 + 7 does not, so it begins on the
            // 24th.
            const int week = (Day.day() - 1) / 7;
            return (week < 4 && (T.WeeksOfMonth & (1u << week))) ||
                   ((T.WeeksOfMonth & kLastWeekBit) && Day.day() + 7 > Day.daysInMonth());
        }
        default:
            return false;
        }
    }

    // The first day in [From, Last] with a calendar start. Whole months and
    // weeks without starts are skipped, so sparse masks cost little.
    QDate NextDay(QDate From, const QDate &Last) const
    {
        // Never begins before the start date, which keeps the remainders below from becoming
        // negative. An invalid date means nothing was found.
        QDate day = std::max(From, FStartDate);
        if (T.Kind == TTriggerKind::stTime)
            return day == FStartDate && day <= Last ? day : QDate();
        while (day <= Last) {
            if (T.Kind == TTriggerKind::stDaily) {
                const int64_t off = FStartDate.daysTo(day) % FDaysInterval;
                if (off) {
                    // With an interval of 3 and a day one past a start, off is 1 and the jump is 2
                    // days.
                    day = day.addDays(FDaysInterval - off);
                    continue;
                }
            } else if (T.Kind == TTriggerKind::stWeekly) {
                const int64_t off = WeekIndex(day) % FWeeksInterval;
                if (off) {
                    // Goes to the Sunday of the next running week: with an interval of 2, week 3
                    // has off 1 and leads to week 3 + 2 - 1 = 4.
                    day = FStartSunday.addDays(7 * (WeekIndex(day) + FWeeksInterval - off));
                    continue;
                }
            } else if (!MonthOn(day)) {
                day = QDate(day.year(), day.month(), 1).addMonths(1);
                continue;
            }
            if (DayOn(day))
                return day;
            day = day.addDays(1);
        }
        return QDate();
    }

    // The last day in [First, From] with a calendar start.
    QDate PrevDay(QDate From, const QDate &First) const
    {
        // The mirror of NextDay with the same skipping, but each jump goes backwards and lands on
        // the latest day that could match, so no start is passed over.
        const QDate first = std::max(First, FStartDate);
        QDate day = From;
        if (T.Kind == TTriggerKind::stTime)
            return FStartDate >= first && FStartDate <= From ? FStartDate : QDate();
        while (day >= first) {
            if (T.Kind == TTriggerKind::stDaily) {
                const int64_t off = FStartDate.daysTo(day) % FDaysInterval;
                if (off) {
                    day = day.addDays(-off);
                    continue;
                }
            } else if (T.Kind == TTriggerKind::stWeekly) {
                const int64_t off = WeekIndex(day) % FWeeksInterval;
                if (off) {
                    // The Saturday of the last running week.
                    day = FStartSunday.addDays(7 * (WeekIndex(day) - off) + 6);
                    continue;
                }
            } else if (!MonthOn(day)) {
                // The last day of the month before, so the search enters that month from its end.
                day = QDate(day.year(), day.month(), 1).addDays(-1);
                continue;
            }
            if (DayOn(day))
                return day;
            day = day.addDays(-1);
        }
        return QDate();
    }

    int64_t BaseOn(const QDate &Day) const
    {
        // The first start uses the exact instant. Rebuilding it from the clock would be ambiguous
        // for a zoned start in the hour that occurs twice in autumn.
        return Day == FStartDate ? FStart : LocalWallClockTime(Day, FClock).toSecsSinceEpoch();
    }

    // Days between starts can be long: a daily interval of years.
    int64_t LongestGapDays() const
    {
        if (T.Kind == TTriggerKind::stDaily)
            return FDaysInterval;
        if (T.Kind == TTriggerKind::stWeekly)
            return 7 * int64_t(FWeeksInterval);
        // No widening for the other kinds. Ten years are enough for the monthly ones, even for 29
        // February, which can be eight years apart around a century year.
        return 0;
    }

    // The first calendar start after After, within the end boundary and ten
    // years from where the search begins.
    std::optional<int64_t> NextBase(int64_t After) const
    {
        // From the day before: a start that a daylight-saving gap moved past
        // midnight belongs to the day before.
        QDate from = std::max(FStartDate, LocalDate(After).addDays(-1));
        QDate last = from.addYears(10).addDays(1);
        // One spare day at the end, because this limit works on dates; the exact comparison with
        // FEnd is made on the instant below.
        if (FHasEnd)
            last = std::min(last, LocalDate(FEnd).addDays(1));
        while (true) {
            const QDate day = NextDay(from, last);
            if (!day.isValid())
                return std::nullopt;
            const int64_t base = BaseOn(day);
            // The first candidates may lie at or before After, since the search begins a day
            // early, and are passed over. The first later one settles it: if it is past the end,
            // so are those that follow.
            if (base > After && base >= FStart)
                return FHasEnd && base > FEnd ? std::nullopt : std::optional<int64_t>(base);
            from = day.addDays(1);
        }
    }

    // The last calendar start at or before At and at or after NotBefore.
    std::optional<int64_t> LastBase(int64_t At, int64_t NotBefore) const
    {
        // Before the first start there is nothing to repeat.
        if (At < FStart)
            return std::nullopt;
        // Begins a day after At; candidates that turn out later than At are dropped by the test in
        // the loop.
        const QDate from = LocalDate(At).addDays(1);
        QDate first = std::min(from.addYears(-10), from.addDays(-LongestGapDays()));
        // Shortens the search to the range that can still matter, with a day to spare for starts
        // moved across midnight.
        if (NotBefore > FStart)
            first = std::max(first, LocalDate(NotBefore).addDays(-1));
        QDate day = from;
        while (true) {
            day = PrevDay(day, first);
            if (!day.isValid())
                return std::nullopt;
            const int64_t base = BaseOn(day);
            // Going backwards, the first start not after At is the latest one. If it is older than
            // NotBefore, earlier ones are too, so the search ends.
            if (base <= At && base >= FStart)
                return base >= NotBefore ? std::optional<int64_t>(base) : std::nullopt;
            day = day.addDays(-1);
        }
    }
};

} // namespace

bool IsWakeUpQuery(const QString &Query)
{
    const QString query = Squeezed(Query);
    if (query.isEmpty())
        return false;
    // The program's own query is accepted as a whole; another text has to pass each of the checks
    // that follow.
    if (query == Squeezed(QString::fromLatin1(kWakeUpEventQuery)))
        return true;
    // Another wording of the same: only the System log, only Kernel-Power,
    // only its events 107 and 507, nothing suppressed.
    if (query.contains(u"<suppress"))
        return false;
    const QStringList paths = QuotedValues(query, QStringLiteral("path="));
    const QStringList providers = QuotedValues(query, QStringLiteral("@name="));
    // Both must be named at least once, or the loops below would pass without having checked
    // anything.
    if (paths.isEmpty() || providers.isEmpty())
        return false;
    for (const QString &path : paths)
        if (path != u"system")
            return false;
    for (const QString &provider : providers)
        if (provider != u"microsoft-windows-kernel-power")
            return false;
    // The equals sign and the number are optional so that other conditions are found too:
    // "eventid>=100" matches with an empty first group and is refused.
    static const QRegularExpression eventId(QStringLiteral("eventid(=?)(\\d*)"));
    int ids = 0;
    for (auto it = eventId.globalMatch(query); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1).isEmpty() || (match.captured(2) != u"107" && match.captured(2) != u"507"))
            return false;
        // "EventID=1070" is another event.
        const qsizetype after = match.capturedEnd(2);
        if (after < query.size() && query[after].isDigit())
            return false;
        ++ids;
    }
    // A query that names no event would fire for other events of the provider as well, so it is
    // not accepted.
    return ids > 0;
}

bool ReadStoredTask(const TXmlElement &Root, const QString &TaskPath, TStoredTask &Stored, QString &Error)
{
    // Cleared first, so nothing of an earlier task survives. After a false return Stored may hold
    // the parts read so far and should not be used.
    Stored = TStoredTask();
    Stored.Path = TaskPath;
    Error.clear();
    if (LocalName(Root.Name) != u"Task") {
        Error = QStringLiteral("The element Task is missing");
        return false;
    }

    // May be null when the element is missing; each setting below then takes its default.
    const TXmlElement *settings = Sub(&Root, u"Settings");
    Stored.Enabled = Bool(settings, u"Enabled", true);
    Stored.AllowDemandStart = Bool(settings, u"AllowStartOnDemand", true);
    Stored.AllowHardTerminate = Bool(settings, u"AllowHardTerminate", true);
    Stored.RunIfMissed = Bool(settings, u"StartWhenAvailable", false);
    Stored.DisallowOnBatteries = Bool(settings, u"DisallowStartIfOnBatteries", true);
    Stored.StopOnBatteries = Bool(settings, u"StopIfGoingOnBatteries", true);
    Stored.RunOnlyIfNetwork = Bool(settings, u"RunOnlyIfNetworkAvailable", false);
    Stored.WakeToRun = Bool(settings, u"WakeToRun", false);
    // Three days, 259200 seconds, unless the task says otherwise.
    Stored.ExecutionTimeLimit = Seconds(settings, u"ExecutionTimeLimit", 72 * 3600);
    // The numbers are positions in kTaskInstancesNames. Position 2 and whatever else the lookup
    // returns share the default branch.
    switch (TaskNumberOfName(kTaskInstancesNames, std::size(kTaskInstancesNames),
                             Text(settings, u"MultipleInstancesPolicy"))) {
    case 0:
        Stored.Instances = TInstancePolicy::siParallel;
        break;
    case 1:
        Stored.Instances = TInstancePolicy::siQueue;
        break;
    case 3:
        Stored.Instances = TInstancePolicy::siStopExisting;
        break;
    default:
        Stored.Instances = TInstancePolicy::siIgnoreNew;
        break;
    }

    // The principal the actions run under: the one Actions/@Context names,
    // else the first.
    const TXmlElement *actions = Sub(&Root, u"Actions");
    // Compared exactly with the id of each Principal. With no context, or one that matches none,
    // the first Principal is used.
    const QString context = actions ? actions->Attribute(QStringLiteral("Context")) : QString();
    const TXmlElement *principal = nullptr;
    if (const TXmlElement *principals = Sub(&Root, u"Principals")) {
        for (int i = 0; i < principals->ChildCount() && !principal; ++i) {
            const TXmlElement *item = principals->ChildAt(i);
            if (LocalName(item->Name) == u"Principal" && !context.isEmpty() &&
                item->Attribute(QStringLiteral("id")) == context)
                principal = item;
        }
        if (!principal)
            principal = Sub(principals, u"Principal");
    }
    Stored.UserId = Text(principal, u"UserId");
    const QString logon = Text(principal, u"LogonType");
    const int logonNumber = TaskNumberOfName(kTaskLogonNames, std::size(kTaskLogonNames), logon);
    // A task without a logon type counts as a token logon. Types other than token and password are
    // recorded as slOther and do not fail the task.
    if (logon.isEmpty() || logonNumber == LogonTypeToNumber(TLogonType::ltToken))
        Stored.Logon = TStoredLogon::slToken;
    else if (logonNumber == LogonTypeToNumber(TLogonType::ltPassword))
        Stored.Logon = TStoredLogon::slPassword;
    else
        Stored.Logon = TStoredLogon::slOther;
    Stored.HighestRunLevel = Text(principal, u"RunLevel") == u"HighestAvailable";

    // A task without triggers is valid and simply has no starts. One unreadable trigger fails the
    // whole task, so the list is not silently shorter than the definition.
    if (const TXmlElement *triggers = Sub(&Root, u"Triggers")) {
        for (int i = 0; i < triggers->ChildCount(); ++i) {
            TStoredTrigger trigger;
            if (!ReadTrigger(triggers->ChildAt(i), trigger, Error))
                return false;
            Stored.Triggers << trigger;
        }
    }

    if (actions) {
        for (int i = 0; i < actions->ChildCount(); ++i) {
            const TXmlElement *action = actions->ChildAt(i);
            const QStringView name = LocalName(action->Name);
            // Action elements other than Exec are refused, not skipped, so a task is not taken
            // over with part of its work missing.
            if (name != u"Exec") {
                Error = QStringLiteral("The action type %1 is not supported").arg(name);
                return false;
            }
            TStoredExec exec;
            exec.Command = DequotePath(Text(action, u"Command"));
            if (exec.Command.isEmpty()) {
                Error = Missing(u"Command", name);
                return false;
            }
            // Kept with its quotes, unlike the two paths, because they separate the arguments from
            // one another.
            exec.Arguments = Text(action, u"Arguments");
            exec.WorkingDirectory = DequotePath(Text(action, u"WorkingDirectory"));
            Stored.Actions << exec;
        }
    }
    // Covers both a missing Actions element and an empty one.
    if (Stored.Actions.isEmpty()) {
        Error = Missing(u"Exec", u"Actions");
        return false;
    }
    return true;
}

QList<QDateTime> TriggerStarts(const TStoredTrigger &Trigger, const QDateTime &After, const QDateTime &Until, int Max)
{
    QList<QDateTime> starts;
    if (Max <= 0 || !After.isValid() || !Until.isValid())
        return starts;
    const TCalendar calendar(Trigger);
    // Starts fall on whole seconds, so rounding down changes no comparison: a start at second 10
    // is not after 10.5, and one at 11 is. After itself is excluded, Until is included.
    const int64_t until = FloorSeconds(Until);
    int64_t at = FloorSeconds(After);
    while (starts.size() < Max) {
        const std::optional<int64_t> next = calendar.Next(at);
        if (!next || *next > until)
            break;
        starts << QDateTime::fromSecsSinceEpoch(*next);
        // Next returns only later times, so each round moves forward and the same start cannot
        // appear twice.
        at = *next;
    }
    return starts;
}

QDateTime NextTriggerStart(const TStoredTrigger &Trigger, const QDateTime &After)
{
    if (!After.isValid())
        return QDateTime();
    // Builds the calendar anew on each call; for several starts in a row TriggerStarts sets it up
    // once.
    const std::optional<int64_t> next = TCalendar(Trigger).Next(FloorSeconds(After));
    return next ? QDateTime::fromSecsSinceEpoch(*next) : QDateTime();
}

} // namespace vl
