/*
 * Converts between calendar fields and day-count values, where day 0 is 1899-12-30 and the
 * fraction is the time of day. Encoding checks the fields and turns them into a day number plus a
 * time; decoding reverses this and feeds the pattern formatter. The regional readers split text by
 * the locale's separators and end in the same checked encoders. Before day 0 the fraction still
 * counts forward from midnight of its date, so such values are not a plain sum of date and time.
 */
#include "core/DateTime.h"

#include "core/Exceptions.h"
#include "platform/LocalTime.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vl {

bool IsLeapYear(int year)
{
    // Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
    return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A length of 0 for a bad month makes each day of it fail a range check, and keeps the index
    // within the table.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// Checks nothing: callers validate the date first or pass a known good one. Years are counted from
// March, which puts the leap day at the end of the year, so the month lengths before it follow one
// formula.
int64_t DaysFromCivil(int year, int month, int day)
{
    // Days from 1970-01-01 by the era method, then shifted to 1899-12-30.
    const int64_t y = int64_t(year) - (month <= 2);
    // C++ division rounds toward zero; the -399 turns it into a floor, so year -1 falls in era -1
    // and yoe stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March is month 0 here and February month 11; (153 * m + 2) / 5 gives the days before month
    // m: 0, 31, 61, 92 and so on.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080, so 4 * 146097 + 135080 -
    // 719468 gives 0, and the function returns 25569.
    const int64_t unixDays = era * 146097 + doe - 719468;
    return unixDays + 25569;
}

// The inverse of DaysFromCivil, with the same March-based years and eras of 400 years, which are
// 146097 days each.
void CivilFromDays(int64_t days, int &year, int &month, int &day)
{
    const int64_t z = days - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
    // slip into the next year. Day 25569 has doe 135080: (135080 - 92 + 3 - 0) / 365 gives 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    // Months 10 and 11 of the March-based year are January and February, which belong to the next
    // calendar year; hence the 1 added to the year below.
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

bool TryEncodeDate(int year, int month, int day, TDateTime &value)
{
    if (!IsValidDate(year, month, day))
        return false;
    value = TDateTime(DaysFromCivil(year, month, day));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // The sum is at most 86399999, so it fits an int; dividing by a double keeps the fraction:
    // 06:00 is 21600000 ms, or 0.25.
    value = (((hour * 60 + minute) * 60 + second) * 1000 + msec) / double(kMSecsPerDay);
    return true;
}

bool TryEncodeDateTime(const TDateParts &p, TDateTime &value)
{
    // Both halves go to locals first, so the caller's value stays untouched when either is
    // invalid.
    TDateTime d, t;
    if (!TryEncodeDate(p.Year, p.Month, p.Day, d) || !TryEncodeTime(p.Hour, p.Minute, p.Second, p.MSec, t))
        return false;
    // Before day 0 the time is subtracted, to push the magnitude up: 1899-12-29 06:00 is -1.25,
    // which DecodeDateTime reads back as day -1 and a quarter day.
    value = d < 0 ? d - t : d + t;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime v;
    if (!TryEncodeDate(year, month, day, v))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return v;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    TDateTime v;
    TDateParts p;
    p.Year = year, p.Month = month, p.Day = day;
    p.Hour = hour, p.Minute = minute, p.Second = second, p.MSec = msec;
    if (!TryEncodeDateTime(p, v))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return v;
}

namespace {
// Keeps the year within an int: 3.6e11 / 365.2425 is about 986 million, below 2147483647.
constexpr double kMaxDecodableDays = 3.6e11; // about a billion years
} // namespace

// Splits the value by truncation and reads the time from the size of the fraction, so -1.25 is
// 1899-12-29 06:00. NaN, infinities and values out of range return the parts as
// default-constructed.
TDateParts DecodeDateTime(TDateTime value)
{
    TDateParts p;
    // Far beyond any calendar in use; larger values would wrap the year
    // into a valid-looking date (or overflow the day count).
    if (!std::isfinite(value) || std::fabs(value) > kMaxDecodableDays)
        return p;
    int64_t days = int64_t(std::trunc(value));
    // Rounds to the nearest millisecond because most times have no exact binary fraction, and
    // truncation could lose one. Rounding can reach a full day: 1.9999999999 gives 86400000 ms,
    // which must move into the day, or the hour would be 24.
    int64_t ms = int64_t(std::llround(std::fabs(value - std::trunc(value)) * kMSecsPerDay));
    if (ms >= kMSecsPerDay) {
        ms -= kMSecsPerDay;
        days += value < 0 ? -1 : 1;
    }
    CivilFromDays(days, p.Year, p.Month, p.Day);
    p.Hour = int(ms / 3600000);
    p.Minute = int(ms / 60000 % 60);
    p.Second = int(ms / 1000 % 60);
    p.MSec = int(ms % 1000);
    // 1899-12-30 was a Saturday (7).
    p.DayOfWeek = int(((days % 7) + 7 + 6) % 7) + 1;
    return p;
}

namespace {

// A date the encoder refuses, such as that of an invalid QDateTime, leaves the result at 0.
TDateTime FromQDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    TDateParts p;
    p.Year = d.year(), p.Month = d.month(), p.Day = d.day();
    p.Hour = t.hour(), p.Minute = t.minute(), p.Second = t.second(), p.MSec = t.msec();
    TDateTime v = 0;
    TryEncodeDateTime(p, v);
    return v;
}

} // namespace

// Turns the Sunday-first number into Monday 1 to Sunday 7: Sunday 1 gives 6 % 7 + 1 = 7, Monday 2
// gives 7 % 7 + 1 = 1.
int IsoWeekday(TDateTime value)
{
    // The day as DecodeDateTime reads it (before day 0 the time of day
    // counts forward from the date), Sunday 1 .. Saturday 7.
    return (DecodeDateTime(value).DayOfWeek + 5) % 7 + 1;
}

TDateTime Now()
{
    // localtime_r keeps the zone it has read: asking Qt for the current
    // local time re-reads the zone file on every call, and runs ask for
    // the time once per file: within a second, the offset kept serves.
    static const int64_t firstDay = DaysFromCivil(1, 1, 1), lastDay = DaysFromCivil(9999, 12, 31);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The quick way: shift UTC seconds by the offset and split them into day and time of day.
    // Without a plain offset, or with a day outside the years 1 to 9999, control falls through to
    // localtime_r.
    if (TLocalOffset offset; LocalOffsetAt(ts.tv_sec, offset) && offset.Plain) {
        const int64_t l = int64_t(ts.tv_sec) + offset.Offset;
        const int64_t unixDay = FloorDiv(l, 86400);
        const int64_t days = unixDay + int64_t(kUnixDateDelta);
        if (days >= firstDay && days <= lastDay)
            return DayAndMSecToDateTime(days, (l - unixDay * 86400) * 1000 + ts.tv_nsec / 1000000);
    }
    tm local{};
    if (!localtime_r(&ts.tv_sec, &local))
        return FromQDateTime(QDateTime::currentDateTime());
    TDateParts p;
    p.Year = local.tm_year + 1900, p.Month = local.tm_mon + 1, p.Day = local.tm_mday;
    // tm_sec may be 60 in a leap second, which TryEncodeTime refuses; without the limit the
    // function would return 0 for that second.
    p.Hour = local.tm_hour, p.Minute = local.tm_min, p.Second = std::min(local.tm_sec, 59);
    p.MSec = int(ts.tv_nsec / 1000000);
    TDateTime v = 0;
    TryEncodeDateTime(p, v);
    return v;
}

TDateTime Today()
{
    return std::floor(Now());
}

TDateTime NowUtc()
{
    return FromQDateTime(QDateTime::currentDateTimeUtc());
}

namespace {

QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// Holds the state of one FormatDateTime call. Nested patterns append to the same output and share
// the decoded parts; fs is a reference, so the settings must outlive the formatter.
struct TFormatter {
    const TFormatSettings &fs;
    TDateTime value;
    TDateParts p;
    QString out;
    int depth = 0;

    // Quoted literals are left out: they are text, not specifiers.
    bool Uses12Hour(const QString &f) const
    {
        QString l;
        for (qsizetype i = 0; i < f.size(); ++i) {
            const QChar ch = f.at(i);
            if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
                const qsizetype end = f.indexOf(ch, i + 1);
                i = end < 0 ? f.size() : end;
                // The quote stands in for the skipped literal, so the text on either side cannot
                // join into a marker: a'x'/p becomes a'/p, not a/p.
                l += QLatin1Char('\'');
            } else {
                l += ch.toLower();
            }
        }
        return l.contains(QStringLiteral("am/pm")) || l.contains(QStringLiteral("a/p")) || l.contains(QStringLiteral("ampm"));
    }

    void Run(const QString &f)
    {
        // Allows the caller's pattern and one level of locale patterns below it; anything deeper
        // adds no text, which ends a recursion such as a short date format containing "ddddd".
        if (++depth > 2) { // a locale pattern that names itself again
            --depth;
            return;
        }
        // Found before the loop because the hour usually precedes its marker. It is decided for
        // each pattern alone: an am/pm beside "tt" does not make the nested time 12-hour.
        const bool twelve = Uses12Hour(f);
        QChar lastToken;
        const qsizetype n = f.size();
        qsizetype i = 0;
        // Length of the run of one letter from i on, in either case; c must be lower case to
        // match.
        auto count = [&](QChar c) {
            qsizetype k = i;
            while (k < n && f.at(k).toLower() == c)
                ++k;
            return int(k - i);
        };
        while (i < n) {
            const QChar ch = f.at(i);
            QChar token = ch.toUpper();
            if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
                // An M whose last letter token was H means minutes: "hh:mm" has minutes, "dd/mm" a
                // month. Separators and quoted text do not reset this. The token is stored as N,
                // so in "h:m m" the second m is the month again.
                if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                    token = QLatin1Char('N');
                lastToken = token;
            }
            switch (token.unicode()) {
            case 'Y': {
                const int c = count(QLatin1Char('y'));
                i += c;
                // One or two letters give the short year, three or more the full one: 2024 is "24"
                // for "yy" and "2024" for "yyy".
                out += c <= 2 ? Two(p.Year % 100) : QString::number(p.Year).rightJustified(4, QLatin1Char('0'));
                break;
            }
            case 'M':
            case 'N': {
                // Counts the letter as written, not the token, which may have been changed from M
                // to N just above.
                const int c = count(ch.toLower());
                i += c;
                const bool minutes = token == QLatin1Char('N');
                if (minutes) {
                    out += c == 1 ? QString::number(p.Minute) : Two(p.Minute);
                } else if (c == 1) {
                    out += QString::number(p.Month);
                } else if (c == 2) {
                    out += Two(p.Month);
                } else if (c == 3) {
                    // value() gives an empty string for an index outside the list, so parts
                    // without a valid month add no text instead of reading out of bounds.
                    out += fs.ShortMonthNames.value(p.Month - 1);
                } else {
                    out += fs.LongMonthNames.value(p.Month - 1);
                }
                break;
            }
            case 'D': {
                const int c = count(QLatin1Char('d'));
                i += c;
                switch (c) {
                case 1: out += QString::number(p.Day); break;
                case 2: out += Two(p.Day); break;
                case 3: out += fs.ShortDayNames.value(p.DayOfWeek - 1); break;
                case 4: out += fs.LongDayNames.value(p.DayOfWeek - 1); break;
                // Five letters stand for the whole short date pattern and six or more for the long
                // one.
                case 5: Run(fs.ShortDateFormat); break;
                default: Run(fs.LongDateFormat); break;
                }
                break;
            }
            case 'H': {
                const int c = count(QLatin1Char('h'));
                i += c;
                int h = p.Hour;
                if (twelve) {
                    // On the 12-hour clock both 0 and 12 show as 12, and 13 shows as 1.
                    h %= 12;
                    if (h == 0)
                        h = 12;
                }
                out += c == 1 ? QString::number(h) : Two(h);
                break;
            }
            case 'S': {
                const int c = count(QLatin1Char('s'));
                i += c;
                out += c == 1 ? QString::number(p.Second) : Two(p.Second);
                break;
            }
            case 'Z': {
                const int c = count(QLatin1Char('z'));
                i += c;
                out += c == 1 ? QString::number(p.MSec) : QString::number(p.MSec).rightJustified(3, QLatin1Char('0'));
                break;
            }
            case 'T': {
                const int c = count(QLatin1Char('t'));
                i += c;
                Run(c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat);
                break;
            }
            case 'C':
                ++i;
                Run(fs.ShortDateFormat);
                // The time is left out at exactly midnight, after rounding to milliseconds, so a
                // pure date prints without a time.
                if (p.Hour || p.Minute || p.Second || p.MSec) {
                    out += QLatin1Char(' ');
                    Run(fs.LongTimeFormat);
                }
                break;
            case 'A': {
                const QStringView rest = QStringView(f).mid(i);
                const bool pm = p.Hour >= 12;
                if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
                    // Keeps the case the pattern uses.
                    const QStringView word = pm ? rest.mid(3, 2) : rest.mid(0, 2);
                    out += word.toString();
                    // Steps over the whole marker, so that its m is not taken for a month and its
                    // slash not for the date separator.
                    i += 5;
                } else if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
                    out += (pm ? rest.mid(2, 1) : rest.mid(0, 1)).toString();
                    i += 3;
                } else if (rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive)) {
                    out += pm ? fs.TimePMString : fs.TimeAMString;
                    i += 4;
                } else {
                    out += ch;
                    ++i;
                }
                break;
            }
            case '/':
                out += fs.DateSeparator;
                ++i;
                break;
            case ':':
                out += fs.TimeSeparator;
                ++i;
                break;
            case '\'':
            case '"': {
                // Either quote character ends only at its own kind, so one can enclose the other.
                // An unclosed literal runs to the end of the pattern.
                const qsizetype end = f.indexOf(ch, i + 1);
                const qsizetype stop = end < 0 ? n : end;
                out += f.mid(i + 1, stop - i - 1);
                i = end < 0 ? n : end + 1;
                break;
            }
            default:
                out += ch;
                ++i;
            }
        }
        // Restores the level, so that patterns run one after the other, like the date and time of
        // "c", both stay within the limit.
        --depth;
    }
};

} // namespace

QString FormatDateTime(const QString &pattern, TDateTime value, const TFormatSettings &fs)
{
    // The initialisers go by position, so their order must match the fields of TFormatter.
    TFormatter f{fs, value, DecodeDateTime(value), {}};
    f.Run(pattern.isEmpty() ? QStringLiteral("c") : pattern);
    return f.out;
}

// Records each of d, m and y where it first appears: "M/d/yyyy" gives "mdy". A pattern lacking one
// of them gives "ymd", so callers can rely on three distinct letters.
QString DateOrderOf(const QString &APattern)
{
    QString order;
    for (QChar c : APattern) {
        const QChar l = c.toLower();
        if ((l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y')) && !order.contains(l))
            order += l;
    }
    return order.size() == 3 ? order : QStringLiteral("ymd");
}

// ---- Dates and times in the locale's short forms ----

namespace {

// Stricter than toInt, which also accepts a sign; an empty field is refused too.
bool AllDigits(const QString &S)
{
    if (S.isEmpty())
        return false;
    for (QChar c : S)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

bool TryRegionalTextToDate(const QString &AText, TDateTime &AValue)
{
    const TFormatSettings &fs = FormatSettings();
    const QStringList parts = AText.trimmed().split(fs.DateSeparator);
    if (parts.size() != 3)
        return false;
    const QString order = DateOrderOf(fs.ShortDateFormat);
    int year = 0, month = 0, day = 0;
    for (int i = 0; i < 3; ++i) {
        const QString &p = parts.at(i);
        if (!AllDigits(p))
            return false;
        const int n = p.toInt();
        switch (order.at(i).unicode()) {
        case 'y':
            if (p.size() != 2 && p.size() != 4)
                return false;
            // Two-digit years below 50 belong to 2000 and the rest to 1900: "49" is 2049, "50" is
            // 1950.
            year = p.size() == 2 ? (n < 50 ? 2000 + n : 1900 + n) : n;
            break;
        case 'm':
            if (p.size() > 2)
                return false;
            month = n;
            break;
        // Only d is left here, as the order holds y, m and d once each; that is also why all three
        // numbers are set after the loop.
        default:
            if (p.size() > 2)
                return false;
            day = n;
            break;
        }
    }
    return TryEncodeDate(year, month, day, AValue);
}

// Takes hours and minutes, with optional seconds that default to 0. A negative APmShift means a
// 24-hour clock, whose hour TryEncodeTime checks; otherwise it is the number of hours to add.
bool TryEncodeClockParts(const QStringList &AParts, int APmShift, TDateTime &AValue)
{
    if (AParts.size() < 2 || AParts.size() > 3)
        return false;
    int values[3] = {0, 0, 0};
    for (int i = 0; i < AParts.size(); ++i) {
        if (!AllDigits(AParts.at(i)) || AParts.at(i).size() > 2)
            return false;
        values[i] = AParts.at(i).toInt();
    }
    int hour = values[0];
    if (APmShift >= 0) {
        if (hour < 1 || hour > 12)
            return false;
        // The remainder makes 12 the start of its half day: 12 AM gives 0, 12 PM gives 12 and 1 PM
        // gives 13.
        hour = hour % 12 + APmShift;
    }
    return TryEncodeTime(hour, values[1], values[2], 0, AValue);
}

bool TryRegionalTextToTime(const QString &AText, TDateTime &AValue)
{
    const TFormatSettings &fs = FormatSettings();
    QString s = AText.trimmed();
    int pmShift = -1; // -1 no marker, 0 AM, 12 PM
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    // The text is trimmed, so a blank found here has something after it; an empty marker string in
    // the settings therefore cannot match.
    if (blank >= 0) {
        const QString marker = s.mid(blank + 1).trimmed();
        s = s.left(blank);
        if (marker.compare(fs.TimePMString, Qt::CaseInsensitive) == 0 || marker.compare(QStringLiteral("PM"), Qt::CaseInsensitive) == 0)
            pmShift = 12;
        else if (marker.compare(fs.TimeAMString, Qt::CaseInsensitive) == 0 || marker.compare(QStringLiteral("AM"), Qt::CaseInsensitive) == 0)
            pmShift = 0;
        else
            return false;
    }
    return TryEncodeClockParts(s.split(fs.TimeSeparator), pmShift, AValue);
}

bool TryRegionalTextToDateTime(const QString &AText, TDateTime &AValue)
{
    const QString s = AText.trimmed();
    // Splits at the first blank only: in "17.03.2024 1:30 PM" the time reader gets "1:30 PM" and
    // finds the marker itself. Without a blank the time stays midnight.
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    TDateTime date = 0, time = 0;
    if (!TryRegionalTextToDate(blank < 0 ? s : s.left(blank), date))
        return false;
    if (blank >= 0 && !TryRegionalTextToTime(s.mid(blank + 1), time))
        return false;
    AValue = date + time;
    return true;
}

QString RegionalDateText(TDateTime AValue)
{
    return FormatDateTime(QStringLiteral("ddddd"), AValue);
}

QString RegionalTimeText(TDateTime AValue)
{
    // Two letters choose the long time pattern; a single t would choose the short one.
    return FormatDateTime(QStringLiteral("tt"), AValue);
}

QString RegionalDateTimeText(TDateTime AValue)
{
    // At midnight this gives the date alone, a form TryRegionalTextToDateTime also accepts.
    return FormatDateTime(QStringLiteral("c"), AValue);
}

} // namespace vl
