#include "core/StoredDates.h"

#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/Translate.h"

#include <QLocale>
#include <QStringList>

namespace vl {

QString StoredDateText(TDateTime AValue)
{
    const TDateParts p = DecodeDateTime(AValue);
    return QString::asprintf("%04d-%02d-%02d", p.Year, p.Month, p.Day);
}

QString StoredTimeText(TDateTime AValue)
{
    const TDateParts p = DecodeDateTime(AValue);
    return QString::asprintf("%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
}

QString StoredDateTimeText(TDateTime AValue)
{
    return StoredDateText(AValue) + QLatin1Char(' ') + StoredTimeText(AValue);
}

namespace {

// A name compared without case and without a closing dot ("Dez." is "dez").
QString NameKey(const QString &AName)
{
    QString key = AName.trimmed().toLower();
    while (key.endsWith(QLatin1Char('.')))
        key.chop(1);
    return key;
}

// Month and day names a stored date may hold: English and German (where
// most stored files come from) in full, and the locale's own.
struct TCalendarNames {
    QStringList LongMonths[2];  // English, German: matched by a prefix of 3 letters or more
    QList<QStringList> Months;  // 12 lists of whole names (keys)
    QStringList LongDays[2];
    QStringList Days;           // whole day names (keys)
};

TCalendarNames CalendarNames()
{
    TCalendarNames n;
    n.Months.resize(12);
    const QLocale locales[2] = {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)};
    for (int l = 0; l < 2; ++l) {
        for (int m = 1; m <= 12; ++m) {
            n.LongMonths[l] << NameKey(locales[l].monthName(m, QLocale::LongFormat));
            n.Months[m - 1] << NameKey(locales[l].monthName(m, QLocale::ShortFormat))
                            << NameKey(locales[l].standaloneMonthName(m, QLocale::ShortFormat));
        }
        for (int d = 1; d <= 7; ++d) {
            n.LongDays[l] << NameKey(locales[l].dayName(d, QLocale::LongFormat));
            n.Days << NameKey(locales[l].dayName(d, QLocale::ShortFormat));
        }
    }
    const TFormatSettings &fs = FormatSettings();
    for (int m = 0; m < 12; ++m)
        n.Months[m] << NameKey(fs.ShortMonthNames.value(m)) << NameKey(fs.LongMonthNames.value(m));
    for (int d = 0; d < 7; ++d)
        n.Days << NameKey(fs.ShortDayNames.value(d)) << NameKey(fs.LongDayNames.value(d));
    return n;
}

// The month (1 to 12) a word names, 0 for none or more than one.
int MonthOfName(const TCalendarNames &ANames, const QString &AWord)
{
    const QString key = NameKey(AWord);
    int found = 0;
    for (int m = 0; m < 12; ++m) {
        bool match = !key.isEmpty() && ANames.Months[m].contains(key);
        for (int l = 0; l < 2 && !match; ++l)
            match = key.size() >= 3 && ANames.LongMonths[l].at(m).startsWith(key);
        if (match) {
            if (found != 0 && found != m + 1)
                return 0;
            found = m + 1;
        }
    }
    return found;
}

bool IsDayName(const TCalendarNames &ANames, const QString &AWord)
{
    const QString key = NameKey(AWord);
    if (key.isEmpty())
        return false;
    if (ANames.Days.contains(key))
        return true;
    for (int l = 0; l < 2; ++l)
        for (const QString &day : ANames.LongDays[l])
            if (key.size() >= 2 && day.startsWith(key))
                return true;
    return false;
}

// Runs of digits and runs of letters, with the text between them trimmed
// (Separators has one entry more than Words: before, between, after).
struct TDateWords {
    QStringList Words;
    QList<bool> Digits;
    QStringList Separators;
};

TDateWords SplitDateWords(const QString &AText)
{
    TDateWords w;
    QString separator;
    qsizetype i = 0;
    const qsizetype n = AText.size();
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    while (i < n) {
        const QChar c = AText.at(i);
        if (isDigit(c) || c.isLetter()) {
            const bool digits = isDigit(c);
            qsizetype k = i;
            while (k < n && (digits ? isDigit(AText.at(k)) : AText.at(k).isLetter()))
                ++k;
            w.Separators << separator.trimmed();
            separator.clear();
            w.Words << AText.mid(i, k - i);
            w.Digits << digits;
            i = k;
        } else {
            separator += c;
            ++i;
        }
    }
    w.Separators << separator.trimmed();
    return w;
}

// A year of four digits, or of two (2000 to 2049, 1950 to 1999).
bool YearOf(const QString &ADigits, int &AYear)
{
    const int v = ADigits.toInt();
    if (ADigits.size() == 4)
        AYear = v;
    else if (ADigits.size() == 2)
        AYear = v < 50 ? 2000 + v : 1900 + v;
    else
        return false;
    return true;
}

bool DayOrMonth(const QString &ADigits, int &AValue)
{
    if (ADigits.isEmpty() || ADigits.size() > 2)
        return false;
    AValue = ADigits.toInt();
    return true;
}

// "13 Dec 2026", "Dec 13, 2026", "Sunday, 13. Dezember 2026".
bool TryNamedMonthDate(const TDateWords &AWords, TDateTime &AValue)
{
    const TCalendarNames names = CalendarNames();
    int month = 0;
    QStringList numbers;
    for (qsizetype i = 0; i < AWords.Words.size(); ++i) {
        const QString &word = AWords.Words.at(i);
        if (AWords.Digits.at(i)) {
            numbers << word;
        } else if (const int m = MonthOfName(names, word); m != 0 && month == 0) {
            month = m;
        } else if (!IsDayName(names, word)) {
            return false;
        }
    }
    if (month == 0 || numbers.size() != 2)
        return false;
    // The day comes before the year unless the year is the one of four
    // digits.
    const int yearIndex = numbers.at(0).size() == 4 && numbers.at(1).size() <= 2 ? 0 : 1;
    int year = 0, day = 0;
    return YearOf(numbers.at(yearIndex), year) && DayOrMonth(numbers.at(1 - yearIndex), day)
           && TryEncodeDate(year, month, day, AValue);
}

// Three numbers: a year of four digits first, else day and month before
// the year (see TryStoredTextToDate for "/").
bool TryNumericDate(const TDateWords &AWords, TDateTime &AValue)
{
    const QStringList &w = AWords.Words;
    const QStringList &sep = AWords.Separators;
    if (w.size() != 3 || AWords.Digits.contains(false))
        return false;
    const QString joint = sep.at(1);
    if (!sep.at(0).isEmpty() || sep.at(2) != joint || (!sep.at(3).isEmpty() && sep.at(3) != QStringLiteral("."))
        || (joint != QStringLiteral("-") && joint != QStringLiteral("/") && joint != QStringLiteral(".")))
        return false;
    int year = 0, a = 0, b = 0;
    if (w.at(0).size() == 4) {
        return YearOf(w.at(0), year) && DayOrMonth(w.at(1), a) && DayOrMonth(w.at(2), b)
               && TryEncodeDate(year, a, b, AValue);
    }
    if (!sep.at(3).isEmpty() || !YearOf(w.at(2), year) || !DayOrMonth(w.at(0), a) || !DayOrMonth(w.at(1), b))
        return false;
    TDateTime dayFirst = 0, monthFirst = 0;
    const bool dayFirstValid = TryEncodeDate(year, b, a, dayFirst);
    if (joint != QStringLiteral("/")) {
        AValue = dayFirst;
        return dayFirstValid;
    }
    const bool monthFirstValid = TryEncodeDate(year, a, b, monthFirst);
    if (dayFirstValid && monthFirstValid && dayFirst != monthFirst)
        return false;
    AValue = dayFirstValid ? dayFirst : monthFirst;
    return dayFirstValid || monthFirstValid;
}

bool IsMarker(const QString &AWord, const QString &ALocaleText, const char *AEnglish)
{
    const QString key = AWord.toLower().remove(QLatin1Char('.')).remove(QLatin1Char(' '));
    return !key.isEmpty()
           && (key == QLatin1String(AEnglish)
               || key == ALocaleText.toLower().remove(QLatin1Char('.')).remove(QLatin1Char(' ')));
}

} // namespace

bool TryStoredTextToDate(const QString &AText, TDateTime &AValue)
{
    const QString s = AText.trimmed();
    if (s.isEmpty())
        return false;
    TDateTime value = 0;
    const TDateWords words = SplitDateWords(s);
    // The year first reads the same everywhere; the locale's own form
    // comes next, as earlier versions wrote it there.
    if (!(words.Words.size() == 3 && words.Words.at(0).size() == 4 && TryNumericDate(words, value))
        && !TryRegionalTextToDate(s, value) && !TryNamedMonthDate(words, value) && !TryNumericDate(words, value))
        return false;
    AValue = value;
    return true;
}

bool TryStoredTextToTime(const QString &AText, TDateTime &AValue)
{
    const TFormatSettings &fs = FormatSettings();
    const QString s = AText.trimmed();
    // The clock part: digits and separators; a marker may stand before or
    // after it.
    const auto inClock = [&](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(':') || c == QLatin1Char('.')
               || c == fs.TimeSeparator;
    };
    qsizetype first = 0;
    while (first < s.size() && !(s.at(first) >= QLatin1Char('0') && s.at(first) <= QLatin1Char('9')))
        ++first;
    qsizetype end = first;
    while (end < s.size() && inClock(s.at(end)))
        ++end;
    QString clock = s.mid(first, end - first);
    QString marker = (s.left(first) + QLatin1Char(' ') + s.mid(end)).trimmed();
    // A dot after the last digit belongs to a marker ("6:00 p.m.") or is
    // no part of the time.
    while (clock.endsWith(QLatin1Char('.')) || clock.endsWith(QLatin1Char(':')) || clock.endsWith(fs.TimeSeparator)) {
        marker.prepend(clock.back());
        clock.chop(1);
    }
    int pmShift = -1; // -1 no marker, 0 AM, 12 PM
    if (!marker.isEmpty()) {
        if (IsMarker(marker, fs.TimePMString, "pm"))
            pmShift = 12;
        else if (IsMarker(marker, fs.TimeAMString, "am"))
            pmShift = 0;
        else
            return false;
    }
    QChar joint;
    for (QChar c : clock)
        if (c == QLatin1Char(':') || c == QLatin1Char('.') || c == fs.TimeSeparator) {
            joint = c;
            break;
        }
    if (joint.isNull())
        return false;
    return TryEncodeClockParts(clock.split(joint), pmShift, AValue);
}

namespace {

// Where the "T" of "yyyy-m-dT..." lies, or -1. Read by hand: a pattern
// compiled for it cost more than the rest of a task's load.
qsizetype IsoDateTimeJoint(const QString &AText)
{
    const auto digits = [&](qsizetype &AAt, int AMin, int AMax) {
        int n = 0;
        while (n < AMax && AAt < AText.size() && AText[AAt] >= QLatin1Char('0') && AText[AAt] <= QLatin1Char('9')) {
            ++AAt;
            ++n;
        }
        return n >= AMin;
    };
    qsizetype at = 0;
    for (const auto &[least, most] : {std::pair{4, 4}, std::pair{1, 2}, std::pair{1, 2}}) {
        if (at > 0) {
            if (at >= AText.size() || AText[at] != QLatin1Char('-'))
                return -1;
            ++at;
        }
        if (!digits(at, least, most))
            return -1;
    }
    return at < AText.size() && AText[at] == QLatin1Char('T') ? at : -1;
}

} // namespace

bool TryStoredTextToDateTime(const QString &AText, TDateTime &AValue)
{
    QString s = AText.trimmed();
    // ISO's "T" between the date and the time.
    if (const qsizetype t = IsoDateTimeJoint(s); t > 0)
        s[t] = QLatin1Char(' ');
    const QStringList words = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    TDateTime date = 0, time = 0;
    // The date may hold blanks ("13 Dec 2026") and the time a marker
    // ("6:00:00 PM"): the first division where both read.
    for (qsizetype k = 1; k < words.size(); ++k) {
        if (TryStoredTextToDate(words.mid(0, k).join(QLatin1Char(' ')), date)
            && TryStoredTextToTime(words.mid(k).join(QLatin1Char(' ')), time)) {
            AValue = date < 0 ? date - time : date + time;
            return true;
        }
    }
    if (!TryStoredTextToDate(s, date))
        return false;
    AValue = date;
    return true;
}

QString UnreadableDateKeyText(const QString &ASection, const QString &AKey, const QString &AText, bool ATime)
{
    return Tr("Invalid task configuration") + QStringLiteral(": ")
           + GuardedFormat(ATime ? Tr("[%s] %s=\"%s\" is no valid time") : Tr("[%s] %s=\"%s\" is no valid date"),
                           ASection, AKey, AText);
}

} // namespace vl
