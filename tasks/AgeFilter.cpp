/*
 * Turns an age choice into a comparison type, a limit in Unix seconds and a description, then
 * tests file times against that limit. AgeFilterFor works out the limit as a local date first,
 * with MonthsBefore for months and years, and converts it once at the end through UnixOfLocalTime,
 * so MatchesAgeFilter only compares integers.
 */
#include "tasks/AgeFilter.h"

#include "core/FileTimes.h"
#include "core/Format.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

#include <algorithm>
#include <cmath>

namespace vl {

bool MatchesAgeFilter(int AType, int64_t AFileTime, int64_t AReference)
{
    switch (AType) {
    case 0: return true;
    case 1: return AFileTime < AReference;
    case 2: return AFileTime >= AReference;
    // Half-open range: a time exactly 86400 seconds after the reference no longer matches.
    case 3: return AFileTime >= AReference && AFileTime < AReference + 86400;
    // An unknown type matches no file.
    default: return false;
    }
}

int64_t UnixOfLocalTime(TDateTime AValue)
{
    TFileTime ft = 0;
    if (LocalDateTimeToFileTime(ft, AValue))
        return FileTimeToUnixSeconds(ft);
    return DateTimeToUnixSeconds(AValue);
}

TDateTime MonthsBefore(TDateTime ADate, int AMonths)
{
    const TDateParts p = DecodeDateTime(ADate);
    // Months are counted from year 0, so borrowing across years needs no special case: March 2024
    // less 5 is 24290 - 5 = 24285, giving year 2023, remainder 9, so October.
    const int months = p.Year * 12 + (p.Month - 1) - AMonths;
    const int year = std::max(1, months / 12);
    // A count below 12 would mean year 0; it becomes January of year 1.
    const int month = months < 12 ? 1 : months % 12 + 1;
    TDateTime v = 0;
    TryEncodeDate(year, month, std::min(p.Day, DaysInMonth(year, month)), v);
    return v;
}

TAgeFilter AgeFilterFor(int AAgeMode, int ACount, TDateTime ADate, const QString &AOnly)
{
    TAgeFilter f;
    const TDateTime today = Today();
    const TDateTime date = std::floor(ADate);
    const int n = std::clamp(ACount, 1, 999);
    const QString only = AOnly.isEmpty() ? Tr("Only files ") : AOnly;
    TDateTime reference = 0;
    switch (AAgeMode) {
    case 1:
        f.Type = 1;
        reference = date;
        f.Description = only + GuardedFormat(Tr("older than %s"), RegionalDateText(date));
        break;
    case 2:
        f.Type = 2;
        reference = date;
        f.Description = only + GuardedFormat(Tr("since %s"), RegionalDateText(date));
        break;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: {
        const bool older = AAgeMode % 2 == 1;
        QString count;
        // Modes pair up by unit, odd for older and even for not older: 7 and 8 both give 2,
        // months.
        switch ((AAgeMode - 3) / 2) {
        case 0:
            reference = today - n;
            count = CountWithNoun(Tr("day"), Tr("days"), n);
            break;
        case 1:
            reference = today - 7.0 * n;
            count = CountWithNoun(Tr("week"), Tr("weeks"), n);
            break;
        case 2:
            reference = MonthsBefore(today, n);
            count = CountWithNoun(Tr("month"), Tr("months"), n);
            break;
        default:
            reference = MonthsBefore(today, 12 * n);
            count = CountWithNoun(Tr("year"), Tr("years"), n);
            break;
        }
        f.Type = older ? 1 : 2;
        f.Description = only + GuardedFormat(older ? Tr("older than %s") : Tr("not older than %s"), count);
        break;
    }
    case 11:
        f.Type = 3;
        reference = date;
        f.Description = only + GuardedFormat(Tr("only this date %s"), RegionalDateText(date));
        break;
    default:
        f.Type = 0;
        // Type 0 ignores the reference.
        reference = Now() + 1;
        f.Description = Tr("All files");
        break;
    }
    f.Reference = UnixOfLocalTime(reference);
    return f;
}

} // namespace vl
