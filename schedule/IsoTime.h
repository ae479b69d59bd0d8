// Dates and durations as the task XML writes them (ISO 8601), and the
// date texts of the scheduler's lists.
#pragma once

#include "core/DateTime.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace vl {

// Cuts the next run of decimal digits, and everything before it, off Text;
// its value as a 16-bit number (0 when no digits remain).
uint16_t CutNextNumber(QString &Text);

// Local wall clock of "yyyy-mm-ddThh:nn:ss[zone]": six numbers read in
// turn by CutNextNumber. With a zone designator ("Z", "+hh:mm", "-hh:mm")
// the instant is turned into local time at that date; without one the time
// is taken as written. 0 when the text is empty or no valid date and time.
// HasZone tells whether a valid zone designator followed the six numbers
// (blanks or other text after them are no zone).
TDateTime IsoToDateTime(const QString &Text, bool *HasZone = nullptr);
// "yyyy-mm-ddThh:nn:ss", with WithZone followed by the offset of local time
// that is valid at that date ("Z" for zero, else "+hh:mm" / "-hh:mm");
// empty below 1.0.
QString DateTimeToIso(TDateTime Value, bool WithZone);
// The same text as a point in time for the agent: with a zone designator a
// QDateTime at that offset, without one a local wall-clock QDateTime;
// invalid when the text does not parse.
QDateTime IsoToQDateTime(const QString &Text);

// "PnDTnHnMnS" to seconds: 0 unless the text starts with "P" (without
// case); the day part and the time part are both read (P1DT12H is
// 129600).
int64_t IsoDurationToSeconds(const QString &Text);
// Seconds to "PnDTnHnMnS" with zero parts left out; 0 gives the empty text,
// 90000 gives P1DT1H.
QString SecondsToIsoDuration(int64_t Seconds);

// The locale's date and time text; empty before 1 January 2000.
QString DateTimeToText(TDateTime Value);

} // namespace vl
