/*
 * Turns file times into calendar dates, day-count values, DOS stamps, Unix seconds and timespecs,
 * and back. Calendar and DOS conversions meet in TDateParts, while zone shifts work on tick
 * counts, so a local result comes from shifting first and reformatting after. UTC and local ticks
 * share one type, and nothing at run time tells them apart: the caller must know which it holds.
 * Failure is reported as false by some functions and as a substitute value by others.
 * LocalWallClockTime stands apart, searching Qt's zone offsets for a wall clock's instant.
 */
#include "core/FileTimes.h"

#include "platform/LocalTime.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vl {

namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kTicksPerDay = int64_t(kMSecsPerDay) * kTicksPerMs;
// Days from 1601-01-01 to 1899-12-30.
const int64_t kDays1601 = -DaysFromCivil(1601, 1, 1);
// The last day a date-time holds (9999-12-31).
const int64_t kLastDay = DaysFromCivil(9999, 12, 31);

// The signed tick range ends during the year 30828, so the limit of 30827 admits whole years only,
// the same range PartsToFileTime accepts. p is already overwritten when the year test fails.
bool FileTimeToParts(TFileTime ft, TDateParts &p)
{
    if (ft > TFileTime(INT64_MAX))
        return false;
    // Shifts the day count from 1601 to the day zero of TDateTime. For 1970-01-01,
    // 116444736000000000 ticks are 134774 days, less 109205 gives day 25569.
    const int64_t days = int64_t(ft / kTicksPerDay) - kDays1601;
    const int64_t ms = int64_t(ft % kTicksPerDay) / kTicksPerMs;
    CivilFromDays(days, p.Year, p.Month, p.Day);
    p.Hour = int(ms / 3600000);
    p.Minute = int(ms / 60000 % 60);
    p.Second = int(ms / 1000 % 60);
    p.MSec = int(ms % 1000);
    return p.Year <= 30827;
}

bool PartsToFileTime(const TDateParts &p, TFileTime &ft)
{
    // The year bounds also protect the arithmetic below: they keep the day count from going
    // negative and the tick product within 63 bits.
    if (p.Year < 1601 || p.Year > 30827 || p.Month < 1 || p.Month > 12 || p.Day < 1
        || p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0
        || p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.MSec < 0 || p.MSec > 999)
        return false;
    const int64_t days = DaysFromCivil(p.Year, p.Month, p.Day) + kDays1601;
    const int64_t ms = ((int64_t(p.Hour) * 60 + p.Minute) * 60 + p.Second) * 1000 + p.MSec;
    ft = TFileTime(days) * TFileTime(kTicksPerDay) + TFileTime(ms * kTicksPerMs);
    return true;
}

// Offset of local time from UTC, in seconds, at the UTC instant t.
bool UtcOffsetAt(time_t t, long &offset)
{
    TLocalOffset local;
    if (!LocalOffsetAt(t, local))
        return false;
    offset = local.Offset;
    return true;
}

// The high word holds the date. 0x00210000 has date 0x0021: year bits 0, month 1, day 1, so
// 1980-01-01 at midnight. The five second bits can reach 31, which doubles to 62, hence the check
// for less than 60.
bool DosToParts(uint32_t dos, TDateParts &p)
{
    const uint32_t date = dos >> 16, time = dos & 0xFFFF;
    p.Year = int(date >> 9) + 1980;
    p.Month = int((date >> 5) & 0x0F);
    p.Day = int(date & 0x1F);
    p.Hour = int(time >> 11);
    p.Minute = int((time >> 5) & 0x3F);
    p.Second = int(time & 0x1F) * 2;
    p.MSec = 0;
    return IsValidDate(p.Year, p.Month, p.Day) && p.Hour < 24 && p.Minute < 60 && p.Second < 60;
}

bool FileTimeToDos(TFileTime ft, uint32_t &dos)
{
    TDateParts p;
    if (!FileTimeToParts(ft, p) || p.Year < 1980 || p.Year > 2107)
        return false;
    // Seconds are halved downwards: 59 is stored as 29 and reads back as 58. The year has seven
    // bits, which is why 1980 + 127 = 2107 is the last one accepted.
    dos = (uint32_t(p.Year - 1980) << 25) | (uint32_t(p.Month) << 21) | (uint32_t(p.Day) << 16)
        | (uint32_t(p.Hour) << 11) | (uint32_t(p.Minute) << 5) | uint32_t(p.Second / 2);
    return true;
}

} // namespace

void TFileTimestamps::Reset()
{
    Valid = false;
    CreationTime = LastAccessTime = LastWriteTime = 0;
}

void TFileTimestamps::SetTimeStamps(TDateTime CTime, TDateTime MTime)
{
    Valid = true;
    LocalDateTimeToFileTime(CreationTime, CTime);
    LocalDateTimeToFileTime(LastAccessTime, MTime);
    // Copied rather than converted again, so both fields hold identical ticks.
    LastWriteTime = LastAccessTime;
}

bool FileTimeToLocalFileTime(TFileTime utc, TFileTime &local)
{
    if (utc > TFileTime(INT64_MAX))
        return false;
    // Rounds down, not towards zero, so half a second before 1970 belongs to second -1 and gets
    // the offset in force then.
    const int64_t secs = FloorDiv(int64_t(utc) - int64_t(kFileTimeUnixEpoch), int64_t(kFileTimeTicksPerSecond));
    long offset;
    if (!UtcOffsetAt(time_t(secs), offset))
        return false;
    const int64_t l = int64_t(utc) + int64_t(offset) * int64_t(kFileTimeTicksPerSecond);
    if (l < 0)
        return false;
    local = TFileTime(l);
    return true;
}

bool LocalFileTimeToFileTime(TFileTime local, TFileTime &utc)
{
    if (local > TFileTime(INT64_MAX))
        return false;
    // The offset depends on the UTC instant we are looking for: take the
    // offset at the local reading taken as UTC, then correct once (this
    // settles on a consistent answer across the daylight-saving switch).
    const int64_t secsLocal = FloorDiv(int64_t(local) - int64_t(kFileTimeUnixEpoch), int64_t(kFileTimeTicksPerSecond));
    long off1, off2;
    // With +1 in winter, +2 in summer and the autumn change at 01:00 UTC, local 01:30 first finds
    // +1, giving 00:30 UTC. There +2 still holds, so the answer is 23:30 UTC the day before. A
    // local 02:30, which occurs twice, yields the second occurrence, unlike LocalWallClockTime.
    if (!UtcOffsetAt(time_t(secsLocal), off1) || !UtcOffsetAt(time_t(secsLocal - off1), off2))
        return false;
    const int64_t u = int64_t(local) - int64_t(off2) * int64_t(kFileTimeTicksPerSecond);
    if (u < 0)
        return false;
    utc = TFileTime(u);
    return true;
}

bool TryFileTimeToDateTime(TFileTime ft, TDateTime &value)
{
    // The value encoding the calendar parts gives, without the calendar:
    // runs convert two times of every file they look at.
    if (ft <= TFileTime(INT64_MAX)) {
        const int64_t days = int64_t(ft / kTicksPerDay) - kDays1601;
        // Ticks reach far past the year 9999, so a valid file time can still be too late for a
        // date-time.
        if (days <= kLastDay) {
            value = DayAndMSecToDateTime(days, int64_t(ft % kTicksPerDay) / kTicksPerMs);
            return true;
        }
    }
    // Callers that ignore the result, such as FileTimeToUtcDateTime and FileTimeToUnixSeconds,
    // rely on value being set here.
    value = Now();
    return false;
}

TDateTime FileTimeToUtcDateTime(TFileTime ft)
{
    TDateTime v;
    TryFileTimeToDateTime(ft, v);
    return v;
}

bool TryFileTimeToLocalDateTime(TFileTime ft, TDateTime &value)
{
    TFileTime local;
    if (!FileTimeToLocalFileTime(ft, local))
        return false;
    return TryFileTimeToDateTime(local, value);
}

TDateTime FileTimeToLocalDateTime(TFileTime ft)
{
    TDateTime v;
    if (!TryFileTimeToLocalDateTime(ft, v))
        return kDosMinDate;
    return v;
}

TDateTime FileDateToDateTimeDef(uint32_t dosDateTime)
{
    TDateParts p;
    TDateTime v;
    // An invalid stamp gives the same result as a genuine 1980-01-01 00:00:00. A caller that must
    // tell them apart has to look at the DOS value too.
    if (!DosToParts(dosDateTime, p) || !TryEncodeDateTime(p, v))
        return kDosMinDate;
    return v;
}

// Applies no zone shift: a local date-time gives local ticks, which is how LocalDateTimeToFileTime
// uses it. NaN and infinities are refused before decoding, and ft changes only on success.
bool UtcDateTimeToFileTime(TFileTime &ft, TDateTime value)
{
    if (!std::isfinite(value))
        return false;
    return PartsToFileTime(DecodeDateTime(value), ft);
}

bool LocalDateTimeToFileTime(TFileTime &ft, TDateTime value)
{
    TFileTime local;
    return UtcDateTimeToFileTime(local, value) && LocalFileTimeToFileTime(local, ft);
}

int32_t FileTimeToLocalFileDate(TFileTime ft)
{
    TFileTime local;
    uint32_t dos;
    // From 2044 on the year sets the top bit and a valid result is negative, so test for -1
    // exactly. No valid stamp equals -1, since its month bits would read 15.
    if (!FileTimeToLocalFileTime(ft, local) || !FileTimeToDos(local, dos))
        return -1;
    return int32_t(dos);
}

int32_t FileTimeToFileDate(TFileTime ft)
{
    uint32_t dos;
    if (!FileTimeToDos(ft, dos))
        return 0;
    return int32_t(dos);
}

int64_t DateTimeToUnixSeconds(TDateTime value)
{
    // Day fractions are seldom exact in binary, so cutting off could lose a whole second. Rounding
    // also means that 0.7 seconds becomes 1.
    return int64_t(std::nearbyint((value - kUnixDateDelta) * 86400.0));
}

TDateTime UnixSecondsToDateTime(uint32_t seconds)
{
    return seconds / 86400.0 + kUnixDateDelta;
}

int64_t FileTimeToUnixSeconds(TFileTime ft)
{
    TDateTime v;
    TryFileTimeToDateTime(ft, v);
    return DateTimeToUnixSeconds(v);
}

void UnixSecondsToFileTime(uint32_t seconds, TFileTime &ft)
{
    UtcDateTimeToFileTime(ft, UnixSecondsToDateTime(seconds));
}

uint32_t FileDateToUnixSeconds(uint32_t dosDateTime)
{
    TDateParts p;
    TFileTime local, utc;
    if (!DosToParts(dosDateTime, p) || !PartsToFileTime(p, local) || !LocalFileTimeToFileTime(local, utc))
        return 0;
    return uint32_t(FileTimeToUnixSeconds(utc));
}

void ClearFileTime(TFileTime &ft)
{
    ft = 0;
}

void FileTimeToText(TFileTime ft, QString &text)
{
    // Shows the ticks as they stand; for local text the caller passes a local file time.
    TDateTime v;
    if (!TryFileTimeToDateTime(ft, v)) {
        text = QStringLiteral("???");
        return;
    }
    text = FormatDateTime(QStringLiteral("c"), v);
}

QString FileAttrToText(uint16_t attr)
{
    QString s;
    s.reserve(5);
    s += (attr & 0x01) ? QLatin1Char('r') : QLatin1Char('-');
    s += (attr & 0x20) ? QLatin1Char('a') : QLatin1Char('-');
    s += (attr & 0x02) ? QLatin1Char('h') : QLatin1Char('-');
    s += (attr & 0x04) ? QLatin1Char('s') : QLatin1Char('-');
    if (attr & 0x400)
        s += QLatin1Char('L');
    return s;
}

TFileTime TimespecToFileTime(const timespec &ts)
{
    // A file system may hold seconds far beyond what ticks can count: such
    // a time saturates instead of overflowing.
    int64_t ticks = 0;
    // Fractions below 100 ns are dropped: 1.5 seconds after 1970 adds 15000000 ticks to the epoch.
    // On overflow the sign of the seconds picks the end to saturate at.
    if (__builtin_mul_overflow(int64_t(ts.tv_sec), int64_t(kFileTimeTicksPerSecond), &ticks) ||
        __builtin_add_overflow(ticks, int64_t(ts.tv_nsec / 100) + int64_t(kFileTimeUnixEpoch), &ticks))
        return ts.tv_sec < 0 ? 0 : TFileTime(INT64_MAX);
    return ticks < 0 ? 0 : TFileTime(ticks);
}

timespec FileTimeToTimespec(TFileTime ft)
{
    // Beyond the signed tick range (an invalid time): the latest one, so the
    // difference below cannot overflow.
    const int64_t ticks = ft > TFileTime(INT64_MAX) ? INT64_MAX : int64_t(ft);
    const int64_t rel = ticks - int64_t(kFileTimeUnixEpoch);
    timespec ts{};
    // Rounding down keeps the nanoseconds between 0 and 999999999, as a timespec requires. Half a
    // second before 1970 is -5000000 ticks, giving second -1 and 500000000 ns.
    ts.tv_sec = time_t(FloorDiv(rel, int64_t(kFileTimeTicksPerSecond)));
    ts.tv_nsec = long((rel - int64_t(ts.tv_sec) * int64_t(kFileTimeTicksPerSecond)) * 100);
    return ts;
}

TFileTime NowFileTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return TimespecToFileTime(ts);
}

namespace {

int OffsetAt(int64_t Instant)
{
    return QDateTime::fromSecsSinceEpoch(Instant).offsetFromUtc();
}

} // namespace

QDateTime LocalWallClockTime(const QDate &Date, const QTime &Time)
{
    if (!Date.isValid() || !Time.isValid())
        return QDateTime();
    // The clock reading counted as if it were UTC; subtracting the right offset gives the true
    // instant.
    const int64_t wall =
        QDateTime(Date, QTime(Time.hour(), Time.minute(), Time.second()), Qt::UTC).toSecsSinceEpoch();
    // The offsets a day before and a day after: at most one change lies
    // between them.
    const int before = OffsetAt(wall - int64_t(86400));
    const int after = OffsetAt(wall + int64_t(86400));
    // An offset fits when the instant it leads to really has that offset. In a repeated hour both
    // fit, in a gap neither does.
    const bool beforeFits = OffsetAt(wall - before) == before;
    const bool afterFits = OffsetAt(wall - after) == after;
    int64_t instant = wall - before;
    if (beforeFits && afterFits)
        instant = std::min(wall - before, wall - after); // repeated hour: the first
    else if (afterFits)
        instant = wall - after;
    else if (!beforeFits && after > before) {
        // In the gap: the change itself, which the clock shows as the gap's end.
        int64_t lo = wall - after;
        // For a change from +1 to +2 at 01:00 UTC, a clock reading of 02:30 gives lo 00:30 and hi
        // 01:30 UTC.
        int64_t hi = wall - before;
        if (OffsetAt(hi) == after) {
            // Halves the range while hi keeps the new offset and lo stays before the change. They
            // end one second apart with hi on the first second of the new offset: 01:00 UTC in the
            // example, shown as 03:00.
            while (hi - lo > 1) {
                const int64_t mid = lo + (hi - lo) / 2;
                (OffsetAt(mid) == after ? hi : lo) = mid;
            }
        }
        instant = hi;
    }
    return QDateTime::fromSecsSinceEpoch(instant);
}

int LocalUtcOffsetMinutes(TDateTime Value)
{
    TFileTime local = 0;
    TFileTime utc = 0;
    // The same reading is encoded without and with the zone shift, and the difference is the
    // offset: 12:00 against 10:00 UTC gives 120. West of Greenwich it is negative, hence the
    // signed subtraction.
    if (!UtcDateTimeToFileTime(local, Value) || !LocalDateTimeToFileTime(utc, Value))
        return 0;
    return int((int64_t(local) - int64_t(utc)) / int64_t(kFileTimeTicksPerSecond) / 60);
}

} // namespace vl
