// Dates and times that task and settings files store.
//
// Cron, systemd units and the scheduling agent start the programs in the
// "C" locale or none at all, so what a file stores must read the same
// whatever locale wrote it and whatever locale reads it.
#pragma once

#include "core/DateTime.h"
#include "core/Exceptions.h"

#include <QString>

namespace vl {

// "yyyy-mm-dd", "hh:nn:ss" and "yyyy-mm-dd hh:nn:ss", in every locale.
QString StoredDateText(TDateTime AValue);
QString StoredTimeText(TDateTime AValue);
QString StoredDateTimeText(TDateTime AValue);
// Reads those forms and the regional ones earlier versions wrote:
// - a four-digit year first: year, month, day ("2026-12-13", "2026/12/13",
//   "2026. 12. 13.");
// - the locale's own short date (TryRegionalTextToDate);
// - a month name (English, German or the locale's, long or short, with or
//   without its dot) with a day and a year, any day name left aside
//   ("13 Dec 2026", "13. Dez. 2026", "Sunday, December 13, 2026");
// - day, month and year joined by "." or "-" ("13.12.26", "13-12-2026");
//   by "/", where both the month-first and the day-first reading give the
//   same valid date, or only one of them is valid ("12/13/26", "13/12/2026",
//   "5/5/26"). "1/2/26" is refused there: it is another day in other
//   locales, and a run must not guess which.
// Two-digit years are 2000 to 2049 and 1950 to 1999.
bool TryStoredTextToDate(const QString &AText, TDateTime &AValue);
// Hours and minutes, optionally seconds, joined by ":" or "." (or the
// locale's separator), optionally with an AM/PM marker (English or the
// locale's) before or after them.
bool TryStoredTextToTime(const QString &AText, TDateTime &AValue);
// A date as above, optionally followed by a time (after a blank, or after
// "T" in ISO form).
bool TryStoredTextToDateTime(const QString &AText, TDateTime &AValue);

// A value of a task file that a run must not guess (a date that does not
// read): the run ends as an invalid task configuration (exit code 6), and
// a window refuses to load the file. The message names the key.
class ETaskConfigError : public Exception {
public:
    using Exception::Exception;
};

// "Invalid task configuration: [ASection] AKey="AText" is no valid date"
// ("... time" with ATime).
QString UnreadableDateKeyText(const QString &ASection, const QString &AKey, const QString &AText, bool ATime = false);

} // namespace vl
