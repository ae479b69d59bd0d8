/*
 * Provides the text helpers for searching, splitting and quoting lists, wording counts and errors,
 * and parsing integers. The search functions take and return 1-based positions with 0 for "not
 * found", while the loops inside count from 0. The SplitNext functions consume the caller's
 * string: a call cuts one token and its separator off the front, so a caller can loop until the
 * string is empty. Quoted items are written by DoubleQuoted and read back by DequotedStr or by the
 * parser in SortCommaText. The Int64 token functions end in TryParseIntegerText, and count texts
 * are filled in by GuardedFormat.
 */
#include "core/StringUtils.h"

#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/Translate.h"
#include "platform/SysErrors.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace vl {

namespace {

const QChar kBlank = QLatin1Char(' ');
const QChar kDoubleQuote = QLatin1Char('"');

// Blanks and control characters, the set that trimming removes.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

QString TrimLeftBlanks(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && IsBlankOrControl(s[i]))
        ++i;
    return s.mid(i);
}

QString TrimRightBlanks(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && IsBlankOrControl(s[n - 1]))
        --n;
    return s.left(n);
}

QString TrimBlanks(const QString &s)
{
    return TrimRightBlanks(TrimLeftBlanks(s));
}

// Returns -1 for anything but 0-9, A-F and a-f; callers test for a negative value before they use
// the digit.
int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

bool ParseInt64(const QString &s, int64_t &value)
{
    return TryParseIntegerText(s, 64, value);
}

// Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b" and DequotedStr
// can restore it.
QString DoubleQuoted(const QString &s)
{
    QString r = s;
    r.replace(kDoubleQuote, QStringLiteral("\"\""));
    return kDoubleQuote + r + kDoubleQuote;
}

// Removes the outer quotes and makes doubled quotes single. Text after the
// closing quote is dropped; a text without its closing quote (or an empty
// quoted text that is not closed) is returned unchanged.
QString DequotedStr(const QString &s, QChar quote)
{
    if (s.isEmpty() || s[0] != quote)
        return s;
    QString r;
    qsizetype i = 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            // Two quotes in a row stand for one literal quote; a single one closes the text.
            if (i + 1 < s.size() && s[i + 1] == quote) {
                r += quote;
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        r += s[i];
        ++i;
    }
    // The index is at the end both when the closing quote is the last character and when there is
    // none, so the next test looks at the last character to tell them apart. An empty result
    // followed by more text, as in ""x, also fails that test and comes back unchanged.
    const bool atEnd = i >= s.size();
    if ((r.isEmpty() || atEnd) && (s[0] != quote || s[s.size() - 1] != quote))
        return s;
    return r;
}

// The integer specifiers ("%u", "%d", also with index and width) of a
// count text turned into "%.0n", so the count can be passed as a
// floating-point value and shown with thousands separators.
QString IntegerSpecsToThousands(const QString &fmt)
{
    QString r;
    qsizetype i = 0;
    while (i < fmt.size()) {
        if (fmt[i] != QLatin1Char('%')) {
            r += fmt[i++];
            continue;
        }
        // Both percent signs are copied together, or the second would be taken for the start of a
        // specifier.
        if (i + 1 < fmt.size() && fmt[i + 1] == QLatin1Char('%')) {
            r += QStringLiteral("%%");
            i += 2;
            continue;
        }
        // "%" [index ":"] ["-"] [width] ["." precision] type
        qsizetype j = i + 1;
        auto skipDigits = [&] {
            if (j < fmt.size() && fmt[j] == QLatin1Char('*'))
                ++j;
            else
                while (j < fmt.size() && IsDigitChar(fmt[j]))
                    ++j;
        };
        // These digits may be an index or the width; only a ":" after them shows that they were an
        // index, and then the width is still to come.
        skipDigits();
        if (j < fmt.size() && fmt[j] == QLatin1Char(':')) {
            ++j;
            skipDigits();
        }
        if (j < fmt.size() && fmt[j] == QLatin1Char('-'))
            ++j;
        skipDigits();
        // Marks where the precision starts, so that a given one is dropped: "%5.3d" becomes
        // "%5.0n" and "%1:d" becomes "%1:.0n".
        const qsizetype precision = j;
        if (j < fmt.size() && fmt[j] == QLatin1Char('.')) {
            ++j;
            skipDigits();
        }
        if (j < fmt.size()) {
            const char16_t type = fmt[j].toLower().unicode();
            if (type == u'u' || type == u'd') {
                r += QStringView(fmt).mid(i, precision - i);
                r += QStringLiteral(".0n");
                i = j + 1;
                continue;
            }
        }
        // Any other type stays as it is: the specifier is copied up to its type letter, which the
        // next round copies as plain text.
        r += QStringView(fmt).mid(i, j - i);
        i = j;
    }
    return r;
}

// Four-digit counts stay ungrouped: 9999 is shown plain, and separators start at 10000.
bool UseThousandsFor(int n, bool useThousands)
{
    return useThousands && n >= 10000;
}

} // namespace

// ---- Search, case and characters ----

int TextPos(const QString &subStr, const QString &s)
{
    return TextPosFrom(subStr, s, 1);
}

// The offset is 1-based and so is the result. Since indexOf gives -1 for no match, adding 1 turns
// that into 0, the same value an empty subStr or an offset outside the text returns.
int TextPosFrom(const QString &subStr, const QString &s, int offset)
{
    if (subStr.isEmpty() || offset < 1 || offset > s.size())
        return 0;
    return int(s.indexOf(subStr, offset - 1, Qt::CaseInsensitive)) + 1;
}

bool TextContainsAnyChar(const QString &s, const QString &chars)
{
    for (QChar c : chars)
        if (s.contains(c, Qt::CaseInsensitive))
            return true;
    return false;
}

QString RemoveChars(const QString &s, const QString &chars)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (!chars.contains(c))
            r += c;
    return r;
}

// Only a to z are raised; a text starting with any other letter, such as an umlaut, is returned
// unchanged.
QString UpperFirstChar(const QString &s)
{
    if (s.isEmpty() || s[0] < QLatin1Char('a') || s[0] > QLatin1Char('z'))
        return s;
    QString r = s;
    r[0] = r[0].toUpper();
    return r;
}

QString ChangeTextCase(const QString &s, TTextChange change)
{
    switch (change) {
    case TTextChange::tcLower: return s.toLower();
    case TTextChange::tcUpper: return s.toUpper();
    case TTextChange::tcNone: break;
    }
    return s;
}

QString Blanks(int count)
{
    return count > 0 ? QString(count, kBlank) : QString();
}

QString PadRightBlanks(const QString &s, int len)
{
    return s.size() >= len ? s : s + Blanks(len - int(s.size()));
}

QString RemoveBlanks(const QString &s)
{
    return RemoveChar(s, kBlank);
}

// Drops codes 0 to 31, which includes tabs and line breaks, and keeps blanks.
QString RemoveControlChars(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() >= 32)
            r += c;
    return r;
}

// The carriage return becomes ch and the line feed is then removed, so a CR LF pair yields one ch.
// A line feed alone vanishes without a replacement, and a ch below code 32 would be removed as
// well.
QString LineBreaksToChar(const QString &s, QChar ch)
{
    return RemoveControlChars(ReplaceChar(s, QLatin1Char('\r'), ch));
}

QString RepeatChar(QChar ch, int count)
{
    return count > 0 ? QString(count, ch) : QString();
}

bool IsEmptyText(const QString &s)
{
    return s.isEmpty();
}

bool IsNotEmptyText(const QString &s)
{
    return !s.isEmpty();
}

QString ReplaceChar(const QString &s, QChar oldChar, QChar newChar)
{
    QString r = s;
    r.replace(oldChar, newChar);
    return r;
}

QString StripLeadingChar(const QString &s, QChar ch)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == ch)
        ++i;
    return s.mid(i);
}

QString StripTrailingChar(const QString &s, QChar ch)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == ch)
        --n;
    return s.left(n);
}

QString RemoveChar(const QString &s, QChar ch)
{
    QString r = s;
    r.remove(ch);
    return r;
}

// Returns -1 for text that is no number and for a port below AMin or above 65535, so AMin decides
// whether 0 is accepted.
int PortFromText(const QString &text, int AMin)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port >= AMin && port <= 65535 ? port : -1;
}

bool IsDigitChar(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// Both start and result are 1-based; a start below 1 counts as 1, and 0 means that only digits
// follow.
int FindNonDigit(const QString &s, int start)
{
    for (qsizetype i = std::max(start, 1) - 1; i < s.size(); ++i)
        if (!IsDigitChar(s[i]))
            return int(i) + 1;
    return 0;
}

// Groups the digits on both sides of the decimal separator in threes. With "." as decimal
// separator and "," as sep, "-1234567.12345" becomes "-1,234,567.123,45"; fractionOnly leaves the
// integer part ungrouped.
QString GroupDigits(const QString &s, QChar sep, bool fractionOnly)
{
    QString r = TrimBlanks(s);
    if (r.isEmpty() || sep.isNull())
        return r;
    // The sign is taken off first, because without a decimal separator the digit scan starts at
    // the first character and would stop at a "-".
    const bool negative = r[0] == QLatin1Char('-');
    if (negative)
        r.remove(0, 1);
    const QString sign = negative ? QStringLiteral("-") : QString();

    // 0-based: d the decimal separator, e the end of the digits after it.
    qsizetype d = r.indexOf(FormatSettings().DecimalSeparator);
    if (d < 0 && fractionOnly)
        return sign + r;
    // Without a decimal separator d is -1, so this scan covers the leading digits and d is then
    // set to their end. Text after them, such as a unit, stays untouched.
    qsizetype e = d + 1;
    while (e < r.size() && IsDigitChar(r[e]))
        ++e;
    if (d < 0) {
        d = e;
    } else {
        // Right to left, so the positions still to do stay valid.
        const qsizetype digits = e - d - 1;
        // Using digits - 1 avoids a separator after the last full group: six decimals get one
        // separator, seven get two.
        for (qsizetype k = (digits - 1) / 3; k >= 1; --k)
            r.insert(d + 1 + 3 * k, sep);
    }
    if (!fractionOnly) {
        qsizetype b = d;
        while (b > 0 && IsDigitChar(r[b - 1]))
            --b;
        // The strict comparison keeps a separator from landing before the first digit: "123456"
        // gets one at 3 and none at 0.
        for (qsizetype i = d - 3; i > b; i -= 3)
            r.insert(i, sep);
    }
    return sign + r;
}

// Each listed character becomes "%" and four hex digits, ":" for example "%003A". The replacements
// run one after another over the same text, so a "%" in chars has to come first, or it would
// escape the signs that earlier replacements put in.
QString EscapeCharsAsHex(const QString &text, const QString &chars)
{
    QString r = text;
    for (QChar c : chars) {
        const QString code = QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        r.replace(c, QLatin1Char('%') + code);
    }
    return r;
}

QString UnescapeHexChars(const QString &s)
{
    QString r;
    r.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        // Four characters must follow the percent sign. A shorter or non-hex sequence is copied
        // literally, and decoded characters are not scanned again.
        if (s[i] == QLatin1Char('%') && i + 4 < s.size()) {
            int code = 0;
            qsizetype k = 1;
            for (; k <= 4; ++k) {
                const int d = HexDigitValue(s[i + k]);
                if (d < 0)
                    break;
                code = code * 16 + d;
            }
            if (k > 4) {
                r += QChar(char16_t(code));
                i += 5;
                continue;
            }
        }
        r += s[i++];
    }
    return r;
}

// The result includes ch itself and is empty when ch does not occur.
QString TextFromChar(const QString &s, QChar ch)
{
    const qsizetype i = s.indexOf(ch);
    return i < 0 ? QString() : s.mid(i);
}

// Each search resumes one character after the last match, so overlapping matches count separately.
// An empty subStr returns 0 early, as it would match at every position.
int CountSubstr(const QString &subStr, const QString &s)
{
    if (subStr.isEmpty())
        return 0;
    int n = 0;
    // 0-based: the first search starts at the second character.
    for (qsizetype i = s.indexOf(subStr, 1); i >= 0; i = s.indexOf(subStr, i + 1))
        ++n;
    return n;
}

// ---- Tokens and lists ----

QString SplitNextToken(QString &s, QChar sep)
{
    // The separator is removed with the token. Both "a" and "a," therefore give "a" and leave s
    // empty, so a loop that runs until s is empty sees no empty item after a final separator.
    const qsizetype i = s.indexOf(sep);
    QString token;
    if (i < 0) {
        token = s;
        s.clear();
    } else {
        token = s.left(i);
        s.remove(0, i + 1);
    }
    return token;
}

// The token is consumed even when it does not parse and def is returned, so the next call moves on
// to the next field. Blanks before the separator make the number invalid here, whereas
// FirstTokenInt64 trims them.
int64_t SplitNextInt64(QString &s, QChar sep, int64_t def)
{
    s = TrimLeftBlanks(s);
    if (s.isEmpty())
        return def;
    int64_t value;
    return ParseInt64(SplitNextToken(s, sep), value) ? value : def;
}

QString FirstToken(const QString &s, QChar sep)
{
    const qsizetype i = s.indexOf(sep);
    return i < 0 ? s : s.left(i);
}

QString FirstTokenTrimmed(const QString &s, QChar sep)
{
    return TrimBlanks(FirstToken(s, sep));
}

int64_t FirstTokenInt64(const QString &s, QChar sep, int64_t def)
{
    int64_t value;
    return ParseInt64(FirstTokenTrimmed(s, sep), value) ? value : def;
}

// A separator inside quotes does not split: from "a,b",c the call returns a,b and leaves c. A
// token that does not start with the quote character is cut at the first separator.
QString SplitNextQuotedToken(QString &s, QChar sep, QChar quote)
{
    s = TrimLeftBlanks(s);
    if (s.isEmpty())
        return QString();
    if (s[0] != quote)
        return SplitNextToken(s, sep);
    bool inQuotes = true;
    qsizetype i = 1;
    for (; i < s.size(); ++i) {
        // A doubled quote flips the state twice, so it leaves the scan inside the quoted text
        // without special handling.
        if (s[i] == quote)
            inQuotes = !inQuotes;
        else if (s[i] == sep && !inQuotes)
            break;
    }
    const QString part = s.left(i);
    // When the scan reached the end there is no separator to remove, so the count is capped at the
    // text's length.
    s.remove(0, std::min(i + 1, s.size()));
    // A part of one or two characters is a lone quote or an empty pair and gives an empty token;
    // DequotedStr would return the lone quote as it is.
    return part.size() > 2 ? DequotedStr(TrimRightBlanks(part), quote) : QString();
}

// An empty chars means to quote in any case, but an empty s is returned without quotes either way.
QString QuoteIfContainsChar(const QString &s, const QString &chars)
{
    if (s.isEmpty())
        return s;
    bool quote = chars.isEmpty();
    for (QChar c : chars)
        quote = quote || s.contains(c);
    return quote ? DoubleQuoted(s) : s;
}

QString QuoteIfHasBlank(const QString &s)
{
    return QuoteIfContainsChar(s, QString(kBlank));
}

QString ExpandEnvironmentVars(const QString &s)
{
    // Names are looked up in s and replaced in r, so the positions found in s stay valid while r
    // changes its length.
    QString r = s;
    const QChar percent = QLatin1Char('%');
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = s.indexOf(percent, from);
        if (open < 0)
            break;
        const qsizetype close = s.indexOf(percent, open + 1);
        if (close < 0)
            break;
        const QString name = s.mid(open + 1, close - open - 1);
        // A name with "=" would match the tail of another variable's entry.
        if (!name.isEmpty() && !name.contains(QLatin1Char('='))) {
            const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
            // An unset or empty variable leaves its %name% in the text. The replacement covers
            // every occurrence in r, whatever its case.
            if (!value.isEmpty())
                r.replace(s.mid(open, close - open + 1), value, Qt::CaseInsensitive);
        }
        // The closing percent sign is used up with its pair and cannot open the next name.
        from = close + 1;
    }
    return r;
}

// Splits the list, sorts it and drops duplicates regardless of case, then quotes items again where
// needed: b, "a c" B becomes "a c",b.
QString SortCommaText(const QString &s)
{
    // Split: items separated by a comma or by blanks/control characters;
    // a comma directly at the end adds an empty item.
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = s.size();
    const QChar comma = QLatin1Char(',');
    while (i < n && IsBlankOrControl(s[i]))
        ++i;
    while (i < n) {
        if (s[i] == kDoubleQuote) {
            QString item;
            ++i;
            while (i < n) {
                if (s[i] == kDoubleQuote) {
                    if (i + 1 < n && s[i + 1] == kDoubleQuote) {
                        item += kDoubleQuote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += s[i++];
            }
            items << item;
        } else {
            // When a comma stands right here the item is empty, so "a,,b" has three items.
            const qsizetype start = i;
            while (i < n && !IsBlankOrControl(s[i]) && s[i] != comma)
                ++i;
            items << s.mid(start, i - start);
        }
        while (i < n && IsBlankOrControl(s[i]))
            ++i;
        if (i < n && s[i] == comma) {
            if (i + 1 == n)
                items << QString();
            ++i;
            while (i < n && IsBlankOrControl(s[i]))
                ++i;
        }
    }

    // Sort ignoring case, keeping the first of equal items.
    QStringList upper;
    for (const QString &item : items)
        upper << item.toUpper();
    // Sorts indices instead of the items, so that the comparison can use the upper-case copies
    // while the output keeps the original spelling.
    std::vector<qsizetype> order(items.size());
    for (qsizetype k = 0; k < items.size(); ++k)
        order[k] = k;
    auto compare = [&](qsizetype a, qsizetype b) { return QString::localeAwareCompare(upper[a], upper[b]); };
    // The stable sort keeps equal items in input order, and std::unique then keeps the first of
    // each run; it compares neighbours only, so it has to come after the sort.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return compare(a, b) < 0; });
    order.erase(std::unique(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return compare(a, b) == 0; }),
                order.end());

    // Join: an item with a blank, control character, comma or quote is
    // quoted, and a single empty item is written as "" so it reads back.
    if (order.size() == 1 && items[order[0]].isEmpty())
        return QStringLiteral("\"\"");
    QStringList out;
    for (qsizetype k : order) {
        const QString &item = items[k];
        bool quote = false;
        for (QChar c : item)
            quote = quote || IsBlankOrControl(c) || c == comma || c == kDoubleQuote;
        out << (quote ? DoubleQuoted(item) : item);
    }
    return out.join(comma);
}

// Works on a copy, so s stays intact. "a," gives one line, but "a, " gives two, as the remaining
// blank is read as an empty item. count is the number of items, which differs from the number of
// lines if an item itself holds a line break.
QString QuotedListToLines(const QString &s, QChar sep, QChar quote, int &count)
{
    QString rest = s;
    QStringList lines;
    while (!rest.isEmpty())
        lines << SplitNextQuotedToken(rest, sep, quote);
    count = int(lines.size());
    return lines.join(QStringLiteral("\r\n"));
}

QString CommaListToLines(const QString &s)
{
    int count;
    return QuotedListToLines(s, QLatin1Char(','), kDoubleQuote, count);
}

// ---- Counts, options ----

QString CountText(const QString &zero, const QString &one, const QString &many, int n, bool useThousands)
{
    // The singular text is returned without formatting, so it must already contain its number. An
    // empty zero text lets 0 fall through to the plural form.
    if (n == 1)
        return one;
    if (n == 0 && !zero.isEmpty())
        return zero;
    // The rewritten specifier expects a floating-point value, so the count has to be passed as a
    // double here and as an int below.
    if (UseThousandsFor(n, useThousands))
        return GuardedFormat(IntegerSpecsToThousands(many), double(n));
    return GuardedFormat(many, n);
}

QString CountTextWithArg(const QString &zero, const QString &one, const QString &many, int n,
                         const QString &arg, bool useThousands)
{
    // The singular text receives only arg, while the plural one receives the count first and arg
    // second. The zero text is returned unformatted.
    if (n == 1)
        return GuardedFormat(one, arg);
    if (n == 0 && !zero.isEmpty())
        return zero;
    if (UseThousandsFor(n, useThousands))
        return GuardedFormat(IntegerSpecsToThousands(many), double(n), arg);
    return GuardedFormat(many, n, arg);
}

// Zero takes the plural noun, as in "0 files".
QString CountWithNoun(const QString &singular, const QString &plural, int n, bool useThousands)
{
    if (n == 1)
        return QStringLiteral("1 ") + singular;
    const QString number = UseThousandsFor(n, useThousands) ? GuardedFormat(QStringLiteral("%.0n"), double(n))
                                                            : QString::number(n);
    return number + kBlank + plural;
}

// Accepts any leading part of the keyword, even an empty arg. Only arg is lowered, so the keyword
// must be given in lower case; an arg longer than the keyword never matches.
bool IsOptionAbbrev(const QString &arg, const QString &keyword)
{
    return arg.toLower() == keyword.left(arg.size());
}

// Cuts arg down to its value only on success, so after false the caller can try the next keyword.
// The first colon splits, and later ones stay in the value.
bool IsOptionWithValue(QString &arg, const QString &keyword)
{
    const qsizetype i = arg.indexOf(QLatin1Char(':'));
    if (i < 0 || !IsOptionAbbrev(arg.left(i), keyword))
        return false;
    arg = arg.mid(i + 1);
    return true;
}

// ---- Errors and formatting ----

QString SystemErrorText(uint32_t code)
{
    // The whole code is looked up first; only if it has no text are the low 16 bits tried, so
    // 0x80070005 falls back to the text of 5.
    const char *text = SysErrorText(code);
    // A code that wraps a system error number in facility 7 (0x8007xxxx,
    // or 0x0007xxxx as the copy threads keep them) has that number's text.
    if (!text && ((code & 0xFFFF0000u) == 0x80070000u || (code & 0xFFFF0000u) == 0x00070000u))
        text = SysErrorText(code & 0xFFFFu);
    QString s = text ? Tr(text) : QString();
    // Final dots, blanks and line breaks are cut so that the code in parentheses follows the text
    // directly. The code shown is the full one, even when the text came from its low half.
    qsizetype n = s.size();
    while (n > 0 && (s[n - 1] == kBlank || s[n - 1] == QLatin1Char('\r') || s[n - 1] == QLatin1Char('\n')
                     || s[n - 1] == QLatin1Char('.')))
        --n;
    s.truncate(n);
    if (s.isEmpty())
        return Tr("Error code") + GuardedFormat(QStringLiteral(" = 0x%.8x"), code);
    return s + GuardedFormat(QStringLiteral(" (0x%.8x)"), code);
}

// Only the low 16 bits count, so a wrapped code such as 0x80070000 is no error either.
bool IsNoError(uint32_t code)
{
    return (code & 0xFFFF) == 0;
}

// value is compared with the low 16 bits, so it must be a plain error number; one above 0xFFFF
// never matches.
bool IsErrorCode(uint32_t code, uint32_t value)
{
    return (code & 0xFFFF) == value;
}

bool IsError(uint32_t code)
{
    return (code & 0xFFFF) != 0;
}

QString ToBackslashes(const QString &s)
{
    return ReplaceChar(s, QLatin1Char('/'), QLatin1Char('\\'));
}

QString ToForwardSlashes(const QString &s)
{
    return ReplaceChar(s, QLatin1Char('\\'), QLatin1Char('/'));
}

// Reads an optional sign and then decimal digits, or hex digits after "$", as a signed number of
// the given width. Leading blanks are skipped, but any other stray character, a trailing blank
// included, fails. result is written only on success.
bool TryParseIntegerText(const QString &s, int bits, int64_t &result)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        negative = s[i++] == QLatin1Char('-');
    // Shifting a 64-bit value by 64 is undefined in C++, so the full width needs its own case.
    const uint64_t allBits = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    uint64_t value = 0;
    if (i < n && s[i] == QLatin1Char('$')) {
        if (++i == n)
            return false;
        for (; i < n; ++i) {
            const int d = HexDigitValue(s[i]);
            // Tested before the shift, so no set bit can be pushed out of the width: a ninth digit
            // fails for 32 bits unless the digits before it fit into 28 bits.
            if (d < 0 || value > (allBits >> 4))
                return false;
            value = value << 4 | uint64_t(d);
        }
        // Two's complement in `bits` bits, then sign-extended.
        const uint64_t signBit = uint64_t(1) << (bits - 1);
        // With 32 bits, "$FFFFFFFF" has its sign bit set and becomes -1. The negation below is
        // done unsigned, because negating the smallest int64_t would overflow.
        int64_t v = (value & signBit) ? int64_t(value | ~allBits) : int64_t(value);
        result = negative ? int64_t(0 - uint64_t(v)) : v;
        return true;
    }
    if (i == n)
        return false;
    // The negative range reaches one further than the positive: for 32 bits the limit is
    // 2147483648 with a minus sign and 2147483647 without.
    const uint64_t limit = (uint64_t(1) << (bits - 1)) - (negative ? 0 : 1);
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const uint64_t d = c - u'0';
        // Checks before multiplying, so value cannot overflow. For the limit 2147483647 and value
        // 214748364, a next digit of 7 passes and 8 fails, since (2147483647 - 8) / 10 is
        // 214748363.
        if (value > (limit - d) / 10)
            return false;
        value = value * 10 + d;
    }
    result = negative ? int64_t(0 - value) : int64_t(value);
    return true;
}


} // namespace vl
