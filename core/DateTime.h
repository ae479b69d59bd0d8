// The program's date/time value and its calendar arithmetic.
//
// TDateTime counts days since 1899-12-30 00:00 as a double; the fraction is
// the time of day. It is what task files store and windows show, in local
// wall-clock time unless a name says UTC. A negative value counts days
// backwards, with the fraction still the time of day (-1.25 is 1899-12-29
// 06:00).
#pragma once

#include "core/FormatSettings.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>

namespace vl {

using TDateTime = double;

inline constexpr TDateTime kUnixDateDelta = 25569; // 1970-01-01
inline constexpr int kMSecsPerDay = 86400000;

struct TDateParts {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
    int DayOfWeek = 0; // 1 = Sunday ... 7 = Saturday
};

bool IsValidDate(int year, int month, int day);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Days between 1899-12-30 and the date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int &year, int &month, int &day);

// a / b rounded towards minus infinity (b > 0).
inline int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
// The value of a day (counted from 1899-12-30) at a time of day in
// milliseconds, as encoding its parts gives it.
inline TDateTime DayAndMSecToDateTime(int64_t day, int64_t msec)
{
    const TDateTime d = TDateTime(day), t = TDateTime(msec) / double(kMSecsPerDay);
    return d < 0 ? d - t : d + t;
}

// Years 1 to 9999 are valid dates.
bool TryEncodeDate(int year, int month, int day, TDateTime &value);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value);
bool TryEncodeDateTime(const TDateParts &parts, TDateTime &value);
// Raising forms (EConvertError).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

// Splits a value into its parts, rounded to the millisecond. A value that is
// not finite or lies beyond about a billion years gives all parts 0.
TDateParts DecodeDateTime(TDateTime value);

// The ISO weekday of a date: 1 = Monday .. 7 = Sunday.
int IsoWeekday(TDateTime value);
// The date of a value at midnight, and its time of day alone.
inline TDateTime DateOnly(TDateTime value) { return std::floor(value); }
inline TDateTime TimeOnly(TDateTime value) { return value - std::floor(value); }

// The current local date and time; and in UTC.
TDateTime Now();
TDateTime NowUtc();
// The current local date at midnight.
TDateTime Today();

// Formats a date/time with the program's pattern letters:
// d dd ddd dddd ddddd (short date) dddddd (long date); m mm mmm mmmm
// (months; "m"/"mm" after an hour specifier are minutes); yy yyyy; h hh;
// n nn (minutes); s ss; z zzz; t (short time) tt (long time); c (short date
// and long time, the time left out at midnight); am/pm a/p ampm (also make
// hours 12-hour); "/" and ":" the locale's date and time separators;
// '...' and "..." literals. Other characters are copied.
QString FormatDateTime(const QString &pattern, TDateTime value, const TFormatSettings &fs = FormatSettings());

// ---- Dates and times in the locale's short forms (FormatSettings()) ----
// The form task files keep dates and times in.

// The order of day, month and year in a date pattern ("dmy"); "ymd" when
// the pattern does not show all three.
QString DateOrderOf(const QString &APattern);
// "ddddd", "tt" and "c" of FormatDateTime.
QString RegionalDateText(TDateTime AValue);
QString RegionalTimeText(TDateTime AValue);
QString RegionalDateTimeText(TDateTime AValue);
// A date in the locale's short date form: three numbers joined by its date
// separator, in its order. Text of another locale (other separator or
// order) is refused instead of being read as a different date.
bool TryRegionalTextToDate(const QString &AText, TDateTime &AValue);
// A time of day: hours and minutes, optionally seconds, joined by the
// locale's time separator, optionally followed by its AM or PM text.
bool TryRegionalTextToTime(const QString &AText, TDateTime &AValue);
// The numbers of a clock already split at its separator: hours, minutes and
// optionally seconds, one or two digits each. APmShift -1 reads a 24-hour
// clock; 0 (AM) or 12 (PM) a 12-hour clock whose hours run 1..12.
bool TryEncodeClockParts(const QStringList &AParts, int APmShift, TDateTime &AValue);
// A date, optionally followed by a blank and a time.
bool TryRegionalTextToDateTime(const QString &AText, TDateTime &AValue);

} // namespace vl
