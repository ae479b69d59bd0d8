/*
 * Turns numbers, dates, flags and settings into short texts for windows, logs and mail reports,
 * mostly by choosing translated fragments and joining them. Its functions keep no state of their
 * own; some read shared globals at the moment of the call, such as VlSettings.LogSettings,
 * ProgramInfo and the locale's format settings, so these must be filled beforehand. Larger texts
 * are built from smaller ones here: the file-copy and layout texts go through ByteSizeText, titles
 * through BitnessText. Some results are still formats whose "%s" the caller has to fill. Parsing
 * runs the other way only in TryReadDateTimeText, which serves the comparison of two displayed
 * dates.
 */
#include "core/ProgramTexts.h"

#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProjectAddresses.h"
#include "core/Settings.h"
#include "core/StoredDates.h"
#include "core/StringUtils.h"
#include "core/TextFilter.h"
#include "core/Translate.h"

#include <QRegularExpression>

#include <cstdlib>

namespace vl {

namespace {

const QChar kBlank = QLatin1Char(' ');

// Stand-in for a locale date-time reader of the text layer: a date of three
// numbers in the order of the locale's short date (a four-digit first
// number is always the year), then optionally hours, minutes, seconds and
// an AM/PM marker.
bool TryReadDateTimeText(const QString &text, TDateTime &value)
{
    // Stays 0 on every failing path, because the result is assigned only at the very end.
    // CompareDateTimeTexts relies on this and ignores the return value.
    value = 0;
    const QString s = text.trimmed();
    const qsizetype blank = s.indexOf(kBlank);
    const QString datePart = blank < 0 ? s : s.left(blank);
    const QString timePart = blank < 0 ? QString() : s.mid(blank + 1).trimmed();
    static const QRegularExpression digits(QStringLiteral("\\d+"));

    QStringList numbers;
    // Only the digit groups count, so "5.3.24" and "5/3/24" read alike. A month written as a word
    // leaves two numbers and the text is refused.
    for (auto it = digits.globalMatch(datePart); it.hasNext();)
        numbers.append(it.next().captured());
    if (numbers.size() != 3)
        return false;
    // The loop below indexes this text at 0, 1 and 2, so it must hold three letters. Whatever is
    // neither 'y' nor 'm' counts as the day.
    const QString order = numbers.first().size() == 4 ? QStringLiteral("ymd") : DateOrderOf(FormatSettings().ShortDateFormat);
    int year = 0, month = 0, day = 0;
    for (int i = 0; i < 3; ++i) {
        const int n = numbers.at(i).toInt();
        switch (order.at(i).unicode()) {
        case 'y':
            // The number of digits decides, not the value: "24" becomes 2024 and "99" becomes
            // 2099, while "1999" is taken as written.
            year = numbers.at(i).size() <= 2 ? 2000 + n : n;
            break;
        case 'm':
            month = n;
            break;
        default:
            day = n;
            break;
        }
    }
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        return false;

    TDateTime time = 0;
    if (!timePart.isEmpty()) {
        QList<int> parts;
        for (auto it = digits.globalMatch(timePart); it.hasNext();)
            parts.append(it.next().captured().toInt());
        // A lone hour or a fourth number, such as fractions of a second, rejects the whole text,
        // including a date that was read correctly.
        if (parts.size() < 2 || parts.size() > 3)
            return false;
        int hour = parts.at(0);
        const QString lower = timePart.toLower();
        const TFormatSettings &fs = FormatSettings();
        // The emptiness test is needed because contains() is true for an empty string, so a locale
        // without a PM text would make every time an afternoon one. The same holds for the AM text
        // below.
        const bool pm = lower.contains(QStringLiteral("pm")) || (!fs.TimePMString.isEmpty() && lower.contains(fs.TimePMString.toLower()));
        const bool am = lower.contains(QStringLiteral("am")) || (!fs.TimeAMString.isEmpty() && lower.contains(fs.TimeAMString.toLower()));
        // With the order "dmy", "5.3.24 2:07 pm" gives hour 2 + 12 = 14, thus 2024-03-05 14:07.
        // "12 pm" stays 12 and "12 am" becomes 0; when both markers match, PM wins.
        if (pm && hour < 12)
            hour += 12;
        else if (am && !pm && hour == 12)
            hour = 0;
        if (!TryEncodeTime(hour, parts.at(1), parts.size() > 2 ? parts.at(2) : 0, 0, time))
            return false;
    }
    // A TDateTime counts days, with the time of day as the fraction, so the two parts simply add
    // up.
    value = date + time;
    return true;
}

// Changes the first character only; capitals further on, as in translated nouns, are kept.
QString WithFirstUpper(const QString &s)
{
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

} // namespace

// The order of the arguments differs from FormatByteSize, which takes Trim last. The unit setting
// is read on each call, so a changed setting shows in the next text.
QString ByteSizeText(bool Trim, int64_t Size)
{
    return FormatByteSize(Size, VlSettings.LogSettings.DecimalSizes, Trim);
}

QString FormatTimeStamp(TDateTime T)
{
    if (T < 1 || T >= 219148)
        return Tr("Invalid timestamp");
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), T);
}

QString DateTimeText(TDateTime T)
{
    if (T < 36526) // 2000-01-01
        return QString();
    return FormatDateTime(DispDateFormat + kBlank + DispTimeFormat, T);
}

QString StoredDateTimeShown(const QString &AStored)
{
    TDateTime value = 0;
    if (!TryStoredTextToDateTime(AStored, value))
        return AStored;
    const QString shown = DateTimeText(value);
    // A date that was read but lies before 2000 comes back empty from DateTimeText; the stored
    // text is shown then too, so the field doesn't go blank.
    return shown.isEmpty() ? AStored : shown;
}

QString DateSuffixText(TDateTime T)
{
    if (T <= 0)
        return QString();
    return QStringLiteral(" ; ") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), T);
}

QString WeekdaysText(int Days)
{
    QStringList names;
    // ShortWeekDayName counts from 1, the bits from 0. Days = 21 (binary 10101) sets bits 0, 2 and
    // 4 and gives Monday, Wednesday and Friday; higher bits are ignored and 0 gives an empty text.
    for (int bit = 0; bit < 7; ++bit)
        if (Days & (1 << bit))
            names.append(ShortWeekDayName(bit + 1));
    return names.join(QLatin1Char(','));
}

QString FilesCopiedText(int Copied, int Total, int64_t CopiedSize, int64_t TotalSize)
{
    QString fmt = Tr("%u of %u files copied (%s of %s)");
    const QString copiedSize = ByteSizeText(false, CopiedSize);
    const QString totalSize = ByteSizeText(false, TotalSize);
    // One large count switches both placeholders, since replace() changes every "%u". "%.0n"
    // formats a floating-point number with thousands separators, hence the conversions to double;
    // passing the ints would not match the format.
    if (Copied > 9999 || Total > 9999) {
        fmt.replace(QStringLiteral("%u"), QStringLiteral("%.0n"));
        return GuardedFormat(fmt, double(Copied), double(Total), copiedSize, totalSize);
    }
    return GuardedFormat(fmt, Copied, Total, copiedSize, totalSize);
}

QString OrdinalText(int N)
{
    if (N == 0)
        return Tr("no ");
    // The last two digits decide first, so 111 gives 11 and "th", while 121 gives 21 and then 1,
    // "st". Taking the remainder before abs() keeps the smallest int from overflowing; -1 gives
    // "-1st ".
    const int n = std::abs(N % 100);
    QString suffix;
    if (n >= 11 && n <= 13) {
        suffix = Tr("th");
    } else {
        switch (n % 10) {
        case 1:
            suffix = Tr("st");
            break;
        case 2:
            suffix = Tr("nd");
            break;
        case 3:
            suffix = Tr("rd");
            break;
        default:
            suffix = Tr("th");
            break;
        }
    }
    return QString::number(N) + suffix + kBlank;
}

QString CmdLineSwitch(const QString &Name)
{
    return QStringLiteral(" /") + Name;
}

QString CmdLineTextSwitch(const QString &Name, const QString &Value)
{
    // The quotes enclose the whole switch, not just the value, and the separating blank stays
    // outside them: Name "ini" with Value "/a b/x.ini" gives a blank and then "/ini:/a b/x.ini" in
    // quotes.
    return kBlank + QuoteIfHasBlank(QLatin1Char('/') + Name + QLatin1Char(':') + Value);
}

QString CmdLineIntSwitch(const QString &Name, int Value)
{
    return CmdLineTextSwitch(Name, QString::number(Value));
}

QString FilterDescription(const TTextFilter &Filter)
{
    switch (Filter.Mode()) {
    case TFilterMode::fmOff:
        return Tr("All files");
    case TFilterMode::fmInclude:
    case TFilterMode::fmExclude:
        break;
    }
    const QString fmt = Filter.Mode() == TFilterMode::fmInclude ? Tr("only %s") : Tr("all except %s");
    const QString text = GuardedFormat(fmt, Filter.GetFilter());
    // The "RE: " mark is put on after formatting, so it is neither translated nor part of the
    // filter text.
    return Filter.Regular() ? QStringLiteral("RE: ") + text : text;
}

QString CopyOperationText(bool Restore, bool Compress, bool Encrypt)
{
    QString words;
    if (Compress) {
        words = Restore ? Tr("uncompressing") : Tr("compressing");
        if (Encrypt)
            words += Tr(" and ") + (Restore ? Tr("decrypting") : Tr("encrypting"));
    } else if (Encrypt) {
        words = Restore ? Tr("decrypting") : Tr("encrypting");
    } else {
        words = Tr("copying");
    }
    // The verbs are joined in lower case and capitalized once as a whole, so only the first gets a
    // capital: "Uncompressing and decrypting". The three "%s" remain for the caller to fill, in
    // the order source, size, destination.
    return WithFirstUpper(words) + kBlank + Tr("of \"%s\" (%s) to \"%s\"");
}

QString DirectoryErrorText(int Code)
{
    if (Code == 2 || Code == 3)
        return Tr("Directory \"%s\" not found!");
    return Tr("Error accessing directory: \"%s\"");
}

QString TaskErrorText(int Code)
{
    QString text;
    switch (Code) {
    case 1:
        text = Tr("Task not found");
        break;
    case 2:
        text = Tr("Destination path not found");
        break;
    case 3:
        text = Tr("Source directory not found");
        break;
    case 4:
        text = Tr("Errors during backup");
        break;
    case 5:
        text = Tr("The backup was aborted by the user or due to an error");
        break;
    case 6:
        text = Tr("Invalid task configuration");
        break;
    // Code 0 has no case of its own and would also read "Unexpected error!", so callers should ask
    // only for the codes of failed runs.
    default:
        text = Tr("Unexpected error");
        break;
    }
    return text + QLatin1Char('!');
}

QString ExtensionText(const QString &Ext)
{
    if (Ext.isEmpty() || Ext == QStringLiteral("."))
        return QStringLiteral("<ohne>");
    // Removes one leading dot only: ".tar.gz" becomes "tar.gz".
    return Ext.startsWith(QLatin1Char('.')) ? Ext.mid(1) : Ext;
}

// The sign is reversed against a usual comparison, so an ascending sort puts the latest date
// first: A of 2024 against B of 2023 gives -1. Unreadable texts count as 0, which places them
// after present-day dates and makes them equal to one another.
int CompareDateTimeTexts(const QString &A, const QString &B)
{
    TDateTime a = 0, b = 0;
    TryReadDateTimeText(A, a);
    TryReadDateTimeText(B, b);
    return b < a ? -1 : b > a ? 1 : 0;
}

QString FileCountText(int Count, bool InParens)
{
    const QString text = CountText(Tr("No files"), Tr("1 file"), Tr("%u files"), Count, true);
    return InParens ? QStringLiteral(" (") + text + QLatin1Char(')') : text;
}

int HasLogOption(int Flag)
{
    const int mode = VlSettings.LogSettings.LogMode;
    // Returns the masked mode, not the matching bits: Flag 0x40 with mode 0xC2 gives 0x42. Test
    // the result against 0 rather than comparing it with Flag.
    return (Flag & mode) != 0 ? mode & 0x47 : 0;
}

QString WindowCaption(const QString &Text, const QString &FileName)
{
    QString caption = ProgramInfo.InternalName;
    if (!Text.isEmpty())
        caption += QStringLiteral(" - ") + Text;
    if (!FileName.isEmpty())
        caption += QStringLiteral(" [") + LastPathElement(FileName) + QLatin1Char(']');
    return caption;
}

QString UserNameText()
{
    return Tr("User name: ") + CurrentUserName;
}

QString BitnessText()
{
    return Is64BitProgram ? Tr(" - 64-bit") : Tr(" - 32-bit");
}

QString TitleWithVersion(int Parts)
{
    QString title = ProgramInfo.InternalName + BitnessText();
    // Parts limits the version's length: with 2, version "6.3.24" appears as "(Version 6.3)". Zero
    // or a negative value leaves the parentheses out.
    if (Parts > 0)
        title += QStringLiteral(" (") + ProgramVersionCaption(Parts, QStringLiteral("0.0.0.0")) + QLatin1Char(')');
    return title;
}

QString CopyrightText()
{
    // The closing year follows the system clock at the time of the call.
    const int year = DecodeDateTime(Now()).Year;
    return QStringLiteral("\u00A9 2002-%1 ").arg(year) + Tr("the Velkor developers");
}

QString CopyrightAddressText()
{
    // No line for a home page the project does not have.
    const QString address = ProjectAddresses().Homepage;
    return (address.isEmpty() ? CopyrightText() : CopyrightText() + QLatin1Char('\n') + address) + QLatin1Char('\n')
           + LicenceText();
}

QString LicenceText()
{
    return Tr("License: GNU General Public License, version 3 or later (GPL-3.0-or-later)");
}

QString LogIndentText(int Level)
{
    return Level == 3 ? QStringLiteral("     -> ") : QStringLiteral("      ");
}

QString DestinationLayoutText(int Mode, int64_t SplitSize)
{
    QString text;
    // Every mode from 4 on counts as zip, so an unknown one such as 9 still gives "Zip
    // archive(s)", just without a detail. A negative mode falls through to plain "Separate files".
    if (Mode >= 4) {
        text = Tr("Zip archive(s)");
        QString part;
        switch (Mode) {
        case 4:
            part = Tr("All files into one zip archive");
            break;
        case 5:
            part = Tr("Separated by root directory");
            break;
        case 6:
            part = Tr("Separated by volume and subdirectory");
            break;
        case 7:
            part = Tr("Separated by subdirectory");
            break;
        default:
            break;
        }
        if (!part.isEmpty())
            text += QStringLiteral(" - ") + part;
        // The size limit appears only for zip layouts; modes below 4 ignore SplitSize.
        if (SplitSize > 0)
            text += QStringLiteral(" (<= ") + ByteSizeText(true, SplitSize) + QLatin1Char(')');
        return text;
    }
    text = Tr("Separate files");
    QString part;
    switch (Mode) {
    case 0:
        part = Tr("Separate directories for volumes");
        break;
    case 1:
        part = Tr("Full original directory structure");
        break;
    case 2:
        part = Tr("One directory without full path");
        break;
    case 3:
        part = Tr("Separated by root directory");
        break;
    default:
        break;
    }
    return part.isEmpty() ? text : text + QStringLiteral(" - ") + part;
}

QString LogModeText(uint8_t Mode)
{
    const int level = Mode & 3;
    // Level 0 wins over the option bits: 0xC4 gives just "Off".
    if (level == 0)
        return Tr("Off");
    QString letters;
    // Each letter is put in front of the earlier ones, so the tests run in the reverse of the
    // displayed order. Mode 0xC6 has level 2 and collects "P", "EP", "SEP", giving "Long (SEP)".
    if (Mode & 0x40)
        letters.prepend(QLatin1Char('P'));
    if (Mode & 0x80)
        letters.prepend(QLatin1Char('E'));
    // Bit 4 changes its meaning with the level: S for level 2, W for level 1, and no letter for
    // level 3.
    if (level == 2 && (Mode & 4))
        letters.prepend(QLatin1Char('S'));
    else if (level == 1 && (Mode & 4))
        letters.prepend(QLatin1Char('W'));
    const QString text = level == 1 ? Tr("Short") : level == 2 ? Tr("Long") : Tr("Verbose");
    return letters.isEmpty() ? text : text + QStringLiteral(" (") + letters + QLatin1Char(')');
}

} // namespace vl
