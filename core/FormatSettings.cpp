/*
 * Supplies the separators, patterns and names used for numbers and dates, and holds the
 * process-wide copy. FromLocale builds a record from a QLocale, passing its patterns through
 * QtPatternToFormatPattern. The shared record is created from the system locale by whichever of
 * FormatSettings and UseLanguageFormats first finds it empty; SetFormatSettings replaces it whole,
 * while UseLanguageFormats overwrites only some fields. One mutex guards the record and the locale
 * chosen for it.
 */
#include "core/FormatSettings.h"

#include <QLocale>

#include <mutex>
#include <optional>

namespace vl {

namespace {

std::mutex gMutex;
// Empty until first use, so the system locale is not queried during static initialization.
std::optional<TFormatSettings> gSettings;
// Empty until UseLanguageFormats has run; SetFormatSettings leaves it as it is.
std::optional<QLocale> gFormatLocale;

QStringList Names(const QLocale &loc, bool months, QLocale::FormatType type)
{
    QStringList out;
    if (months) {
        for (int m = 1; m <= 12; ++m)
            out << loc.monthName(m, type);
    } else {
        // Sunday first, then Monday to Saturday.
        out << loc.dayName(7, type);
        for (int d = 1; d <= 6; ++d)
            out << loc.dayName(d, type);
    }
    return out;
}

} // namespace

// Fills in only the names; separators, patterns and currency come from the member defaults of
// TFormatSettings.
TFormatSettings TFormatSettings::Invariant()
{
    TFormatSettings fs;
    const QLocale c = QLocale::c();
    fs.ShortMonthNames = Names(c, true, QLocale::ShortFormat);
    fs.LongMonthNames = Names(c, true, QLocale::LongFormat);
    fs.ShortDayNames = Names(c, false, QLocale::ShortFormat);
    fs.LongDayNames = Names(c, false, QLocale::LongFormat);
    return fs;
}

TFormatSettings TFormatSettings::FromSystemLocale()
{
    return FromLocale(QLocale::system());
}

TFormatSettings TFormatSettings::FromLocale(const QLocale &loc)
{
    // The C locale gets the program's own defaults rather than Qt's patterns for it.
    if (loc.language() == QLocale::C)
        return Invariant();
    TFormatSettings fs;
    // Qt returns these as strings; the record has room for one character, so the first is taken.
    // Without a group separator the field becomes a null QChar, which number formatting reads as
    // no grouping.
    fs.DecimalSeparator = loc.decimalPoint().isEmpty() ? QLatin1Char('.') : loc.decimalPoint().at(0);
    fs.ThousandSeparator = loc.groupSeparator().isEmpty() ? QChar() : loc.groupSeparator().at(0);
    fs.ShortDateFormat = QtPatternToFormatPattern(loc.dateFormat(QLocale::ShortFormat));
    // The test keeps a four-digit year from being doubled: "dd.mm.yy" becomes "dd.mm.yyyy", but
    // replacing "yy" inside "yyyy" would give eight letters.
    if (!fs.ShortDateFormat.contains(QStringLiteral("yyy")))
        fs.ShortDateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    fs.LongDateFormat = QtPatternToFormatPattern(loc.dateFormat(QLocale::LongFormat));
    fs.ShortTimeFormat = QtPatternToFormatPattern(loc.timeFormat(QLocale::ShortFormat));
    fs.LongTimeFormat = QtPatternToFormatPattern(loc.timeFormat(QLocale::LongFormat));
    // A long time pattern may name the time zone ("t" in Qt); drop it.
    fs.LongTimeFormat = fs.LongTimeFormat.trimmed();
    // The separator is derived from the pattern: "dd.mm.yyyy" yields ".". If none is found, the
    // member default stays.
    for (QChar ch : fs.ShortDateFormat)
        if (!ch.isLetter() && ch != QLatin1Char('\'') && ch != QLatin1Char('"')) {
            fs.DateSeparator = ch;
            break;
        }
    for (QChar ch : fs.LongTimeFormat)
        if (!ch.isLetter() && !ch.isSpace()) {
            fs.TimeSeparator = ch;
            break;
        }
    fs.TimeAMString = loc.amText();
    fs.TimePMString = loc.pmText();
    fs.CurrencyString = loc.currencySymbol();
    fs.ShortMonthNames = Names(loc, true, QLocale::ShortFormat);
    fs.LongMonthNames = Names(loc, true, QLocale::LongFormat);
    fs.ShortDayNames = Names(loc, false, QLocale::ShortFormat);
    fs.LongDayNames = Names(loc, false, QLocale::LongFormat);
    return fs;
}

const TFormatSettings &FormatSettings()
{
    std::lock_guard lock(gMutex);
    if (!gSettings)
        gSettings = TFormatSettings::FromSystemLocale();
    return *gSettings;
}

void SetFormatSettings(const TFormatSettings &settings)
{
    std::lock_guard lock(gMutex);
    gSettings = settings;
}

void UseLanguageFormats(const QString &LangCode)
{
    const QLocale system = QLocale::system();
    const QLocale language(LangCode);
    // Keeps the system's regional variant when only the language matches: "de" on an Austrian
    // desktop keeps the Austrian patterns. A code Qt does not know becomes the C locale and also
    // falls back to the system.
    const bool own = LangCode.isEmpty() || language.language() == system.language() ||
                     language.language() == QLocale::C ||
                     (system.language() == QLocale::C && language.language() == QLocale::English);
    const QLocale chosen = own ? system : language;
    const TFormatSettings from = TFormatSettings::FromLocale(chosen);
    std::lock_guard lock(gMutex);
    // Repeats the first-use step of FormatSettings, because calling that function here would lock
    // the non-recursive gMutex twice. The record must exist first, since names and currency are
    // not copied below and stay as they were.
    if (!gSettings)
        gSettings = TFormatSettings::FromSystemLocale();
    gFormatLocale = chosen;
    TFormatSettings &fs = *gSettings;
    fs.DecimalSeparator = from.DecimalSeparator;
    fs.ThousandSeparator = from.ThousandSeparator;
    fs.DateSeparator = from.DateSeparator;
    fs.TimeSeparator = from.TimeSeparator;
    fs.ShortDateFormat = from.ShortDateFormat;
    fs.LongDateFormat = from.LongDateFormat;
    fs.ShortTimeFormat = from.ShortTimeFormat;
    fs.LongTimeFormat = from.LongTimeFormat;
    fs.TimeAMString = from.TimeAMString;
    fs.TimePMString = from.TimePMString;
}

QLocale FormatLocale()
{
    std::lock_guard lock(gMutex);
    return gFormatLocale ? *gFormatLocale : QLocale::system();
}

QString QtPatternToFormatPattern(const QString &qtPattern)
{
    QString out;
    const qsizetype n = qtPattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = qtPattern.at(i);
        if (c == QLatin1Char('\'')) {
            // Qt literal: '...' with '' for a quote; our literals use "..."
            QString lit;
            ++i;
            // Stops on the closing quote, which the outer loop's increment then steps over; a
            // literal without one runs to the end of the pattern.
            while (i < n) {
                if (qtPattern.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < n && qtPattern.at(i + 1) == QLatin1Char('\'')) {
                        lit += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    break;
                }
                lit += qtPattern.at(i++);
            }
            if (!lit.isEmpty())
                out += QLatin1Char('"') + lit + QLatin1Char('"');
            continue;
        }
        // The letters differ in meaning: Qt has "M" for months and "m" for minutes, the program
        // "m" and "n". Each character is mapped once from the input, so an "m" made from "M" is
        // not turned into "n" afterwards.
        switch (c.unicode()) {
        case 'M': out += QLatin1Char('m'); break;
        case 'm': out += QLatin1Char('n'); break;
        case 'H': out += QLatin1Char('h'); break;
        case 'A':
        case 'a':
            out += QStringLiteral("ampm");
            // Qt writes the marker as "AP" or "ap"; the second letter is consumed here, or it
            // would come out as a quoted literal.
            if (i + 1 < n && (qtPattern.at(i + 1) == QLatin1Char('P') || qtPattern.at(i + 1) == QLatin1Char('p')))
                ++i;
            break;
        case 't': break; // time zone: not shown
        case 'd':
        case 'y':
        case 'h':
        case 's':
        case 'z':
            out += c;
            break;
        default:
            // Other letters are quoted so that they stay plain text and are not read as pattern
            // letters; punctuation and blanks pass unchanged.
            if (c.isLetter())
                out += QLatin1Char('"') + c + QLatin1Char('"');
            else
                out += c;
        }
    }
    return out;
}

} // namespace vl
