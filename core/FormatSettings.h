// Locale conventions used when numbers and dates are turned into text.
//
// One process-wide record, taken from the system locale at first use; tests
// and the language selection may replace it. Date and time patterns use the
// program's own letters (see FormatDateTime): "d", "m", "y", "h", "n"
// (minutes), "s", "z", "ampm".
#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace vl {

struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    QString LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QString CurrencyString = QStringLiteral("$");
    int CurrencyDecimals = 2;
    QStringList ShortMonthNames; // 12 entries
    QStringList LongMonthNames;  // 12 entries
    QStringList ShortDayNames;   // 7 entries, Sunday first
    QStringList LongDayNames;    // 7 entries, Sunday first

    // English names, the separators and patterns above.
    static TFormatSettings Invariant();
    // The conventions of the system locale (LC_ALL/LC_NUMERIC/LC_TIME).
    static TFormatSettings FromSystemLocale();
    // The conventions of ALocale; short dates always with four-digit years
    // ("15.12.2026", not "15.12.26"): a backup log is read years later.
    static TFormatSettings FromLocale(const QLocale &ALocale);
};

// The process-wide settings; read from the system locale at first use.
const TFormatSettings &FormatSettings();
void SetFormatSettings(const TFormatSettings &settings);

// The separators and the date and time patterns of the program's language
// LangCode: a German window on an English or C desktop shows "65,91 GiB"
// and "15.12.2026" and reads values typed so. The system locale's own when
// LangCode is empty, of the locale's language, or English on the C
// locale. Month and day names stay the locale's: placeholders make folder
// names with them, and stored dates are read with them.
void UseLanguageFormats(const QString &LangCode);
// The locale whose patterns are in force (the system locale until
// UseLanguageFormats chose another).
QLocale FormatLocale();

// Converts a Qt date/time pattern ("dd.MM.yyyy HH:mm") to the program's
// letters ("dd.mm.yyyy hh:nn").
QString QtPatternToFormatPattern(const QString &qtPattern);

} // namespace vl
