// The "Age of files" choice of the task windows as a filter on file times.
// File times are UTC seconds; the choice names local dates, so the
// reference is converted with the zone's rules at that date.
#pragma once

#include "core/DateTime.h"

#include <QString>

#include <cstdint>

namespace vl {

// An age filter: type 0 all, 1 older than the reference, 2 not older, 3 on
// the reference day; the reference in Unix seconds.
struct TAgeFilter {
    int Type = 0;
    int64_t Reference = 0;
    QString Description; // "All files", "Only files older than ..."
};

bool MatchesAgeFilter(int AType, int64_t AFileTime, int64_t AReference);
inline bool MatchesAgeFilter(const TAgeFilter &AFilter, int64_t AFileTime)
{
    return MatchesAgeFilter(AFilter.Type, AFileTime, AFilter.Reference);
}

// The filter of age choice AAgeMode (0 "All", 1 before, 2 since, 3 to 10
// older / not older than ACount days, weeks, months or years, 11 only
// this date) with the chosen date ADate (its time is ignored). AOnly starts
// the description of a limited choice ("Only files " when empty).
TAgeFilter AgeFilterFor(int AAgeMode, int ACount, TDateTime ADate, const QString &AOnly = QString());

// A local date-time as Unix seconds, with the zone's rules at that date.
int64_t UnixOfLocalTime(TDateTime AValue);
// ADate AMonths calendar months earlier (the day kept where the month has
// it, else its last day).
TDateTime MonthsBefore(TDateTime ADate, int AMonths);

} // namespace vl
