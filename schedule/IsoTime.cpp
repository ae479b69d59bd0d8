/*
 * Converts dates and durations between ISO 8601 text and the program's values. Both date readers
 * go through ReadIso, which cuts six numbers off the front of the text and leaves the remainder
 * for ParseZone. When a zone is found, IsoToDateTime moves the time to local time, while
 * IsoToQDateTime keeps the written clock time with its offset. Unusable input is reported through
 * the result: 0, an empty string or an invalid QDateTime.
 */
#include "schedule/IsoTime.h"

#include "core/FileTimes.h"

#include <QTimeZone>

namespace vl {

namespace {

// Reads a zone designator; false when the text is none.
bool ParseZone(const QString &Rest, int &OffsetMinutes)
{
    const QString zone = Rest.trimmed();
    if (zone.compare(u"Z", Qt::CaseInsensitive) == 0) {
        OffsetMinutes = 0;
        return true;
    }
    if (zone.size() < 3 || (zone[0] != u'+' && zone[0] != u'-'))
        return false;
    // Without the colon +05:30 and +0530 are alike, and +05 simply has no minutes. For -03:30 the
    // digits 0330 give 3 * 60 + 30 = 210, and the sign makes it -210.
    QString digits = zone.mid(1);
    digits.remove(u':');
    if (digits.size() != 2 && digits.size() != 4)
        return false;
    bool okH = false;
    bool okM = true;
    const int hours = digits.left(2).toInt(&okH);
    const int minutes = digits.size() == 4 ? digits.mid(2).toInt(&okM) : 0;
    if (!okH || !okM || hours > 23 || minutes > 59)
        return false;
    OffsetMinutes = (hours * 60 + minutes) * (zone[0] == u'-' ? -1 : 1);
    return true;
}

// The six numbers and what follows them.
bool ReadIso(const QString &Text, TDateParts &Parts, QString &Rest)
{
    QString text = Text;
    // Each call removes what it read, so these lines must stay in the order of the fields. A
    // missing number reads as 0: a bare date gets the time 00:00:00.
    Parts.Year = CutNextNumber(text);
    Parts.Month = CutNextNumber(text);
    Parts.Day = CutNextNumber(text);
    Parts.Hour = CutNextNumber(text);
    Parts.Minute = CutNextNumber(text);
    Parts.Second = CutNextNumber(text);
    Parts.MSec = 0;
    // Fractions of a second belong to the time, not to the zone.
    if (text.startsWith(u'.')) {
        // The remainder .250Z becomes Z; with the fraction left in front, ParseZone would not
        // recognise the zone.
        qsizetype i = 1;
        while (i < text.size() && text[i].isDigit())
            ++i;
        text.remove(0, i);
    }
    Rest = text;
    return true;
}

} // namespace

uint16_t CutNextNumber(QString &Text)
{
    qsizetype i = 0;
    while (i < Text.size() && !(Text[i] >= u'0' && Text[i] <= u'9'))
        ++i;
    if (i == Text.size()) {
        Text.clear();
        return 0;
    }
    uint32_t value = 0;
    while (i < Text.size() && Text[i] >= u'0' && Text[i] <= u'9') {
        // The mask keeps the low 16 bits after each digit, so a long run of digits wraps without
        // overflowing value: 65537 gives 1.
        value = (value * 10 + uint32_t(Text[i].unicode() - u'0')) & 0xFFFF;
        ++i;
    }
    Text.remove(0, i);
    return uint16_t(value);
}

TDateTime IsoToDateTime(const QString &Text, bool *HasZone)
{
    // Set first, so that the early returns leave it false too.
    if (HasZone)
        *HasZone = false;
    if (Text.trimmed().isEmpty())
        return 0;
    TDateParts parts;
    QString rest;
    ReadIso(Text, parts, rest);
    TDateTime value = 0;
    if (!TryEncodeDateTime(parts, value))
        return 0;
    int offset = 0;
    if (!rest.isEmpty() && ParseZone(rest, offset)) {
        if (HasZone)
            *HasZone = true;
        // The instant in UTC, then local time at that instant.
        TFileTime ft = 0;
        // A TDateTime counts days, hence the division by 1440 minutes: 12:00 at +02:00 is 10:00
        // UTC, which then becomes local time. If the conversion fails, the written time stays.
        if (UtcDateTimeToFileTime(ft, value - offset / 1440.0))
            value = FileTimeToLocalDateTime(ft);
    }
    return value;
}

QString DateTimeToIso(TDateTime Value, bool WithZone)
{
    // Values below 1 count as no date, among them the 0 that IsoToDateTime returns for unusable
    // text.
    if (Value < 1.0)
        return QString();
    // In this format mm is the month and nn the minute.
    QString text = FormatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss"), Value);
    if (WithZone) {
        const int offset = LocalUtcOffsetMinutes(Value);
        if (offset == 0)
            text += u'Z';
        else
            text += QStringLiteral("%1%2:%3")
                        .arg(QChar(offset < 0 ? u'-' : u'+'))
                        .arg(std::abs(offset) / 60, 2, 10, QChar(u'0'))
                        .arg(std::abs(offset) % 60, 2, 10, QChar(u'0'));
    }
    return text;
}

QDateTime IsoToQDateTime(const QString &Text)
{
    TDateParts parts;
    QString rest;
    if (Text.trimmed().isEmpty())
        return QDateTime();
    ReadIso(Text, parts, rest);
    const QDate date(parts.Year, parts.Month, parts.Day);
    const QTime time(parts.Hour, parts.Minute, parts.Second);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    int offset = 0;
    if (!rest.isEmpty() && ParseZone(rest, offset))
        return QDateTime(date, time, QTimeZone(offset * 60));
    return QDateTime(date, time);
}

int64_t IsoDurationToSeconds(const QString &Text)
{
    if (!Text.startsWith(u'P', Qt::CaseInsensitive))
        return 0;
    int64_t seconds = 0;
    bool inTime = false;
    // -1 means that no digits are pending, so a unit letter without a number adds nothing.
    int64_t number = -1;
    for (qsizetype i = 1; i < Text.size(); ++i) {
        const QChar c = Text[i].toUpper();
        if (c.isDigit()) {
            number = (number < 0 ? 0 : number) * 10 + (c.unicode() - u'0');
            // The limit of 2^40 keeps even the largest single product, weeks times 604800, within
            // 64 bits.
            if (number > (int64_t(1) << 40))
                return 0;
            continue;
        }
        if (c == u'T') {
            inTime = true;
        } else if (number >= 0) {
            // M counts only after T, as minutes; years and months have no fixed length and add
            // nothing. P1DT2H30M gives 86400 + 7200 + 1800 = 95400.
            if (!inTime && c == u'D')
                seconds += number * 86400;
            else if (!inTime && c == u'W')
                seconds += number * 7 * 86400;
            else if (inTime && c == u'H')
                seconds += number * 3600;
            else if (inTime && c == u'M')
                seconds += number * 60;
            else if (inTime && c == u'S')
                seconds += number;
        }
        number = -1;
    }
    return seconds;
}

QString SecondsToIsoDuration(int64_t Seconds)
{
    if (Seconds <= 0)
        return QString();
    QString text = QStringLiteral("P");
    if (Seconds >= 86400)
        text += QString::number(Seconds / 86400) + u'D';
    const int64_t rest = Seconds % 86400;
    // T is written only when a time part follows: 86400 gives P1D, while 95400 leaves 9000 and
    // gives P1DT2H30M.
    if (rest > 0) {
        text += u'T';
        if (rest / 3600)
            text += QString::number(rest / 3600) + u'H';
        if (rest % 3600 / 60)
            text += QString::number(rest % 3600 / 60) + u'M';
        if (rest % 60)
            text += QString::number(rest % 60) + u'S';
    }
    return text;
}

QString DateTimeToText(TDateTime Value)
{
    // Dates before 2000 count as unset, so the 0 of a failed conversion shows as empty text.
    if (Value < EncodeDate(2000, 1, 1))
        return QString();
    return RegionalDateTimeText(Value);
}

} // namespace vl
