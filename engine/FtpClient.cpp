/*
 * Speaks FTP over one long-lived control connection and a fresh data connection for each transfer,
 * and turns directory listings into items. Connect runs the whole opening sequence: proxy,
 * greeting, TLS, login, feature list, data protection and binary type. Commands pass through
 * SendCmd and SendLine to ReadReply, which leaves the last complete reply in FReplyCode and
 * FReplyLines for the caller to judge. Put, Get and List open their data connection with OpenData
 * and end it with CloseData or AbandonData, then take the transfer's final reply, so that the next
 * command does not read an old answer. FDataLock guards the pointer FData because AbortIo reaches
 * for it from outside the running transfer.
 */
#include "engine/FtpClient.h"

#include "core/FileTimes.h"
#include "engine/HttpTunnel.h"
#include "platform/FileNames.h"
#include "platform/VisibleText.h"

#include <QRegularExpression>

#include <openssl/ssl.h>

// After the OpenSSL headers: libssl is loaded when first needed.
#include "engine/SslLibrary.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <stdexcept>

namespace vl {

namespace {

// The buffer size of Put and Get, and so also the largest step between two OnWork reports.
constexpr int64_t kDataBlock = 65536;
// How long a reply may take after a broken transfer or at QUIT; a server
// that says nothing by then is not waited for.
constexpr int32_t kShortReplyMs = 5000;

int32_t ShortTimeout(int32_t AReadTimeout)
{
    // A read timeout of 30000 becomes 5000 and one of 2000 stays 2000; zero or a negative value
    // gives 5000, so these waits always have an end.
    return AReadTimeout > 0 ? std::min(AReadTimeout, kShortReplyMs) : kShortReplyMs;
}

using TKind = ENetError::TKind;

// A listing is read into memory whole. A folder larger than these limits
// is none a backup keeps (a server that lists without end is broken or
// hostile): its listing fails with a clear error instead of taking the
// program's memory.
constexpr qsizetype kMaxListingBytes = 64 * 1024 * 1024;
constexpr int32_t kMaxListingEntries = 1000000;

ENetError ListingTooLong()
{
    // Both numbers come from the constants, so the text follows when a limit is changed: 67108864
    // bytes divided by 1048576 shows as 64.
    return ENetError(TKind::Protocol, QStringLiteral("The directory listing is too long (more than %1 entries or "
                                                     "%2 MiB)")
                                          .arg(kMaxListingEntries)
                                          .arg(kMaxListingBytes / (1024 * 1024)));
}

// ---- time helpers --------------------------------------------------------

TDateTime UtcToLocal(TDateTime AUtc)
{
    TFileTime ft;
    if (!UtcDateTimeToFileTime(ft, AUtc))
        return 0;
    TDateTime v;
    return TryFileTimeToLocalDateTime(ft, v) ? v : 0;
}

// A value that cannot be converted comes back unchanged, whereas UtcToLocal answers 0 in that
// case.
TDateTime LocalToUtc(TDateTime ALocal)
{
    TFileTime ft;
    if (!LocalDateTimeToFileTime(ft, ALocal))
        return ALocal;
    return FileTimeToUtcDateTime(ft);
}

// Accepts ASCII digits only, since QChar's own digit test would also take those of other scripts.
// Empty text is refused, so a caller that goes on to toInt has at least one digit.
bool AllDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// "YYYYMMDDHHMMSS[.fff...]" (MLSD modify fact, MDTM replies).
bool ParseStamp(const QString &AText, TDateTime &AValue)
{
    const QString t = AText.trimmed();
    if (t.size() < 14 || !AllDigits(QStringView(t).left(14)))
        return false;
    TDateParts p;
    p.Year = t.mid(0, 4).toInt();
    p.Month = t.mid(4, 2).toInt();
    p.Day = t.mid(6, 2).toInt();
    p.Hour = t.mid(8, 2).toInt();
    p.Minute = t.mid(10, 2).toInt();
    p.Second = t.mid(12, 2).toInt();
    if (t.size() > 14) {
        if (t[14] != QLatin1Char('.') || !AllDigits(QStringView(t).mid(15)))
            return false;
        // The fraction is padded on the right and cut to three digits: ".5" gives 500 ms, ".07"
        // gives 70 and ".1234" gives 123. A point with nothing behind it was refused above, as
        // AllDigits rejects empty text.
        p.MSec = (t.mid(15, 3) + QStringLiteral("00")).left(3).toInt();
    }
    if (p.Second == 60) // leap second
        p.Second = 59;
    return TryEncodeDateTime(p, AValue);
}

// The reverse of ParseStamp without the fraction: 5 March 2024, 07:08:09 becomes "20240305070809".
// The zero padding keeps each field at its fixed place.
QString FormatStamp(TDateTime AValue)
{
    const TDateParts p = DecodeDateTime(AValue);
    return QStringLiteral("%1%2%3%4%5%6")
        .arg(p.Year, 4, 10, QLatin1Char('0'))
        .arg(p.Month, 2, 10, QLatin1Char('0'))
        .arg(p.Day, 2, 10, QLatin1Char('0'))
        .arg(p.Hour, 2, 10, QLatin1Char('0'))
        .arg(p.Minute, 2, 10, QLatin1Char('0'))
        .arg(p.Second, 2, 10, QLatin1Char('0'));
}

// Gives 1 to 12 for an English three-letter month in any case, and 0 for anything else, which
// ParseUnixLine uses as "not a month column".
int MonthOf(QStringView s)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3)
        return 0;
    for (int i = 0; i < 12; ++i)
        if (s.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// Text is a view into the line given to Tokens, so that string must outlive the list. The offsets
// allow a caller to return to the original line, where the blanks inside a file name are still
// intact.
struct TToken {
    qsizetype Start, End; // [Start, End)
    QStringView Text;
};

QList<TToken> Tokens(const QString &ALine)
{
    QList<TToken> out;
    qsizetype i = 0;
    const qsizetype n = ALine.size();
    while (i < n) {
        while (i < n && ALine[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !ALine[i].isSpace())
            ++i;
        out.append({start, i, QStringView(ALine).mid(start, i - start)});
    }
    return out;
}

// Takes one or two hour digits and exactly two minute digits: "9:05" and "12:34:56" pass, "12:345"
// does not. For a time out of range such as "24:00" the outputs are already set when false is
// returned, so they count only after true.
bool ParseHourMinute(QStringView s, int &AHour, int &AMinute)
{
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (colon < 1 || colon > 2 || s.size() - colon - 1 < 2)
        return false;
    const QStringView h = s.left(colon), m = s.mid(colon + 1, 2);
    if (!AllDigits(h) || !AllDigits(m))
        return false;
    // "hh:mm:ss" or "hh:mm:ss.nnn" of long listings: the seconds are left out.
    if (s.size() > colon + 3 && s[colon + 3] != QLatin1Char(':'))
        return false;
    AHour = h.toInt();
    AMinute = m.toInt();
    return AHour < 24 && AMinute < 60;
}

// The number of columns before the date differs between servers, so the date is searched for and
// the size taken from the column before it. In "-rw-r--r-- 1 owner group 1234 Mar 5 10:20 a b.txt"
// the column "1" is also all digits, but "owner" after it is no date; the search stops at "Mar",
// with 1234 before it. AItem is written only on success.
bool ParseUnixLine(const QString &ALine, TFtpListItem &AItem, TDateTime AToday)
{
    // A type letter and nine permission characters, optionally followed by one mark such as "+"
    // for an access list. Lines such as "total 12" are already out by their number of columns.
    static const QRegularExpression kMode(QStringLiteral("^[-dlbcpsD][-rwxsStTlL?]{9}[.+@]?$"));
    const QList<TToken> t = Tokens(ALine);
    if (t.size() < 6 || !kMode.match(t[0].Text).hasMatch())
        return false;
    // Find the date columns: "<size> Mon dd hh:mm|yyyy" or
    // "<size> yyyy-mm-dd hh:mm"; the name follows after one blank.
    for (qsizetype i = 2; i + 1 < t.size(); ++i) {
        if (!AllDigits(t[i - 1].Text))
            continue;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        bool timeForm = false;
        qsizetype last = -1;
        if ((month = MonthOf(t[i].Text)) > 0 && i + 2 < t.size() && AllDigits(t[i + 1].Text)) {
            day = t[i + 1].Text.toInt();
            const QStringView third = t[i + 2].Text;
            // Four digits without a colon are a year, and the time of day then stays 00:00.
            // Otherwise the column must be a time, and the year is worked out below.
            if (third.size() == 4 && AllDigits(third))
                year = third.toInt();
            else if (ParseHourMinute(third, hour, minute))
                timeForm = true;
            else
                continue;
            last = i + 2;
        } else if (t[i].Text.size() == 10 && t[i].Text[4] == QLatin1Char('-') && t[i].Text[7] == QLatin1Char('-') &&
                   AllDigits(t[i].Text.left(4)) && AllDigits(t[i].Text.mid(5, 2)) && AllDigits(t[i].Text.mid(8, 2)) &&
                   ParseHourMinute(t[i + 1].Text, hour, minute)) {
            year = t[i].Text.left(4).toInt();
            month = t[i].Text.mid(5, 2).toInt();
            day = t[i].Text.mid(8, 2).toInt();
            last = i + 1;
        } else {
            continue;
        }
        // The name starts one character after the date column, counted in the original line, so
        // further blanks at its start, in its middle or at its end stay part of it. Rebuilding it
        // from the tokens would lose them.
        QString name = ALine.mid(t[last].End + 1);
        if (name.isEmpty())
            return false;
        TDateTime when = 0;
        TDateParts p;
        p.Year = year;
        p.Month = month;
        p.Day = day;
        p.Hour = hour;
        p.Minute = minute;
        if (timeForm) {
            // Listed with a time of day: within the last half year, so the
            // latest year that does not lie in the future.
            const TDateTime today = AToday > 0 ? AToday : Now();
            const int thisYear = DecodeDateTime(today).Year;
            bool found = false;
            // With today at 10 February 2024, "Dec 24 18:00" is tried as 2024, lies ahead and
            // becomes 2023. The margin of 1 admits a server whose clock or time zone is somewhat
            // ahead. Going back eight years matters for 29 February, as leap years can be eight
            // years apart around a century such as 2100.
            for (int y = thisYear; y >= thisYear - 8 && !found; --y) {
                TDateTime v;
                p.Year = y;
                if (TryEncodeDateTime(p, v) && v <= today + 1) {
                    when = v;
                    found = true;
                }
            }
            if (!found)
                return false;
        } else if (!TryEncodeDateTime(p, when)) {
            return false;
        }
        const QChar kind = t[0].Text[0];
        TFtpListItem item;
        item.ItemType = kind == QLatin1Char('d')   ? TFtpItemType::ditDirectory
                        : kind == QLatin1Char('l') ? TFtpItemType::ditSymbolicLink
                        : kind == QLatin1Char('-') ? TFtpItemType::ditFile
                                                   : TFtpItemType::ditOther;
        if (item.ItemType == TFtpItemType::ditSymbolicLink) {
            // Listings show a link as "current -> releases/7"; only "current" is its name. The cut
            // is at the first arrow, and an arrow at the very start is left alone so that the name
            // cannot become empty.
            const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow > 0)
                name.truncate(arrow);
        }
        item.FileName = name;
        item.Size = t[i - 1].Text.toLongLong();
        // The line does not tell its time zone, so both fields get the listed time as it stands.
        // Only ParseMlsdLine fills them with a real UTC and local pair.
        item.ModifiedDate = when;
        item.ModifiedDateGMT = when;
        AItem = item;
        return true;
    }
    return false;
}

// Reads the DOS form, month first: "03-05-24  02:15PM  <DIR>  My Files" is a folder dated 5 March
// 2024, 14:15. The name is all the rest of the line from its first nonblank character.
bool ParseDosLine(const QString &ALine, TFtpListItem &AItem)
{
    static const QRegularExpression kDos(QStringLiteral(
        R"(^(\d{2})-(\d{2})-(\d{2}|\d{4})\s+(\d{1,2}):(\d{2})\s*([AaPp][Mm])?\s+(<DIR>|\d+)\s+(\S.*)$)"));
    const QRegularExpressionMatch m = kDos.match(ALine);
    if (!m.hasMatch())
        return false;
    TDateParts p;
    p.Month = m.captured(1).toInt();
    p.Day = m.captured(2).toInt();
    p.Year = m.captured(3).toInt();
    // Two-digit years turn at 70: "69" is 2069 and "70" is 1970. A year given with four digits is
    // taken as it is.
    if (m.captured(3).size() == 2)
        p.Year += p.Year < 70 ? 2000 : 1900;
    p.Hour = m.captured(4).toInt();
    p.Minute = m.captured(5).toInt();
    const QString half = m.captured(6).toUpper();
    if (!half.isEmpty()) {
        if (p.Hour < 1 || p.Hour > 12)
            return false;
        // The remainder brings 12 to 0 before the afternoon's 12 hours are added: 12 AM is 0, 12
        // PM is 12 and 2 PM is 14. Without AM or PM the hour is left as a 24-hour value.
        p.Hour = p.Hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
    }
    TDateTime when;
    if (!TryEncodeDateTime(p, when))
        return false;
    TFtpListItem item;
    item.FileName = m.captured(8);
    if (m.captured(7) == QLatin1String("<DIR>")) {
        item.ItemType = TFtpItemType::ditDirectory;
    } else {
        item.ItemType = TFtpItemType::ditFile;
        item.Size = m.captured(7).toLongLong();
    }
    item.ModifiedDate = when;
    item.ModifiedDateGMT = when;
    AItem = item;
    return true;
}

// The family of a numeric address (brackets allowed); ADefault for names.
bool AddressFamilyIsIPv6(const QString &AHost, bool ADefault)
{
    // inet_pton accepts no brackets, so they go first. A host name parses as neither family and
    // gets ADefault; nothing is looked up here.
    QString host = AHost;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QByteArray text = host.toLatin1();
    unsigned char buffer[sizeof(in6_addr)];
    if (inet_pton(AF_INET, text.constData(), buffer) == 1)
        return false;
    if (inet_pton(AF_INET6, text.constData(), buffer) == 1)
        return true;
    return ADefault;
}

// Only line ends are removed. Other blanks at the end stay, since they may belong to a file name.
QString Chomp(const QString &ALine)
{
    QString s = ALine;
    while (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    return s;
}

} // namespace

bool ParseFtpTimeStamp(const QString &AText, TDateTime &AValue)
{
    return ParseStamp(AText, AValue);
}

TDateTime FtpUtcToLocal(TDateTime AUtc)
{
    return UtcToLocal(AUtc);
}

// ---- listing parsers -----------------------------------------------------

bool ParseMlsdLine(const QString &ALine, TFtpListItem &AItem)
{
    const QString line = Chomp(ALine);
    // "fact=value;fact=value; name": fact values hold no blanks, the name
    // may hold anything.
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    // For "type=file;size=12; a b.txt" the first blank ends the facts, and all after it is the
    // name. A line that begins with a blank has no facts and is still a valid entry with the
    // item's default values.
    if (blank < 0)
        return false;
    const QString facts = line.left(blank);
    TFtpListItem item;
    item.FileName = line.mid(blank + 1);
    if (item.FileName.isEmpty() || (!facts.isEmpty() && !facts.endsWith(QLatin1Char(';'))))
        return false;
    bool haveSize = false;
    for (const QString &fact : facts.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The first "=" separates key and value, so a value may hold more of them:
        // "type=OS.unix=slink:/data" gives the key "type" and the value "OS.unix=slink:/data".
        // Keys not handled below are passed over, but a fact without a key or without "=" rejects
        // the whole line.
        const qsizetype eq = fact.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return false;
        const QString key = fact.left(eq).toLower();
        const QString value = fact.mid(eq + 1);
        if (key == QLatin1String("type")) {
            const QString v = value.toLower();
            if (v == QLatin1String("file")) {
                item.ItemType = TFtpItemType::ditFile;
            } else if (v == QLatin1String("dir")) {
                item.ItemType = TFtpItemType::ditDirectory;
            } else if (v == QLatin1String("cdir")) {
                item.ItemType = TFtpItemType::ditDirectory;
                // The server may send a full path for the listed folder itself; the fixed names
                // "." and ".." make these two entries look as they do in a LIST -a listing.
                item.FileName = QStringLiteral(".");
            } else if (v == QLatin1String("pdir")) {
                item.ItemType = TFtpItemType::ditDirectory;
                item.FileName = QStringLiteral("..");
            } else if (v.startsWith(QLatin1String("os.unix=slink")) || v.startsWith(QLatin1String("os.unix=symlink"))) {
                item.ItemType = TFtpItemType::ditSymbolicLink;
            } else {
                item.ItemType = TFtpItemType::ditOther;
            }
        } else if (key == QLatin1String("size") || (key == QLatin1String("sizd") && !haveSize)) {
            // "size" wins over "sizd" in either order: haveSize stops a later "sizd", and a later
            // "size" overwrites an earlier "sizd". A value that is negative or no number leaves
            // the item's size as it was.
            bool ok = false;
            const qlonglong v = value.toLongLong(&ok);
            if (ok && v >= 0) {
                item.Size = v;
                haveSize = key == QLatin1String("size");
            }
        } else if (key == QLatin1String("modify")) {
            // A time that cannot be read costs the entry only its dates; the entry itself is kept.
            TDateTime utc;
            if (ParseStamp(value, utc)) {
                item.ModifiedDateGMT = utc;
                item.ModifiedDate = UtcToLocal(utc);
            }
        }
    }
    AItem = item;
    return true;
}

bool ParseListLine(const QString &ALine, TFtpListItem &AItem, TDateTime AToday)
{
    const QString line = Chomp(ALine);
    if (line.trimmed().isEmpty())
        return false;
    // The two forms exclude each other, as a DOS line begins with a digit and a Unix line with a
    // type letter or "-". A parser that fails leaves AItem untouched, so the second one starts
    // clean.
    return ParseDosLine(line, AItem) || ParseUnixLine(line, AItem, AToday);
}

// ---- TFtpClient ----------------------------------------------------------

TFtpClient::TFtpClient() : FControl(std::make_unique<TSocket>())
{
}

TFtpClient::~TFtpClient()
{
    {
        std::lock_guard<std::mutex> lock(FDataLock);
        FData.reset();
    }
    FControl->Close();
}

void TFtpClient::SetProtocolSink(TProtocolSink *ASink)
{
    FSink = ASink;
    FControl->SetProtocolSink(ASink);
}

bool TFtpClient::Connected() const
{
    return FControl->IsOpen();
}

bool TFtpClient::ControlIsTls() const
{
    return FControl->IsTls();
}

void TFtpClient::AbortIo()
{
    // The flag is set before the socket is aborted: the transfer may fail at once in its own
    // thread, and Transfer then reads FAbort to report an abort. While a data connection exists
    // only that one is cut, which leaves the control connection for the reply AbandonData waits
    // for. The lock keeps FData from being freed during the call.
    FAbort = true;
    std::lock_guard<std::mutex> lock(FDataLock);
    if (FData)
        FData->Abort();
    else
        FControl->Abort();
}

bool TFtpClient::TryEncodeText(const QString &AText, QByteArray &AOut) const
{
    if (FEncoding == TFtpTextEncoding::UTF8) {
        // Escaped bytes of file names go back as they were; a text that
        // would come back otherwise (a lone surrogate outside that range)
        // cannot go.
        AOut = EncodeFileName(AText);
        return DecodeFileName(AOut) == AText;
    }
    AOut.clear();
    AOut.reserve(AText.size());
    // In the ASCII mode the range U+DC80 to U+DCFF stands for raw bytes that DecodeText could not
    // read as ASCII: U+DCE9 goes out as byte 0xE9. On failure AOut may hold the part converted so
    // far, so it is of use only after true.
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (FEncoding == TFtpTextEncoding::Latin1 && u <= 0xFF))
            AOut.append(char(u));
        else if (FEncoding == TFtpTextEncoding::ASCII && u >= 0xDC80 && u <= 0xDCFF)
            AOut.append(char(u - 0xDC00));
        else
            return false;
    }
    return true;
}

bool TFtpClient::CanEncodeText(const QString &AText) const
{
    QByteArray bytes;
    return TryEncodeText(AText, bytes);
}

QString TFtpClient::EncodingName() const
{
    switch (FEncoding) {
    case TFtpTextEncoding::UTF8:
        return QStringLiteral("UTF-8");
    case TFtpTextEncoding::Latin1:
        return QStringLiteral("8-bit");
    case TFtpTextEncoding::ASCII:
        break;
    }
    return QStringLiteral("ASCII");
}

QByteArray TFtpClient::EncodeText(const QString &AText) const
{
    // A stand-in character would make two names one on the server, and the
    // name read back would differ from the one written.
    QByteArray out;
    if (!TryEncodeText(AText, out))
        throw ENetError(TKind::Protocol,
                        QStringLiteral("The connection's %1 text encoding cannot carry this name: %2")
                            .arg(EncodingName(), AText));
    return out;
}

QString ReplyTextForLog(const QString &AText)
{
    return VisibleText(AText);
}

QString TFtpClient::DecodeText(const QByteArray &ABytes) const
{
    switch (FEncoding) {
    case TFtpTextEncoding::UTF8:
        return DecodeFileName(ABytes);
    case TFtpTextEncoding::Latin1:
        return QString::fromLatin1(ABytes);
    case TFtpTextEncoding::ASCII:
        break;
    }
    // Bytes beyond ASCII as escaped bytes, so a name read goes back as it came.
    QString out;
    out.reserve(ABytes.size());
    // Byte 0xE9 becomes 0xDC00 + 0xE9 = U+DCE9, which TryEncodeText turns back into the same byte.
    for (char c : ABytes)
        out.append(QChar(char16_t(uchar(c) < 0x80 ? uchar(c) : 0xDC00 + uchar(c))));
    return out;
}

void TFtpClient::ThrowReply(int32_t ACode) const
{
    // The message is built from FReplyLines, so this must run before another command replaces
    // them. The code also travels in the exception: OpenData and List decide by its ReplyCode how
    // to go on.
    QString text = QString::number(ACode);
    QStringList lines;
    for (const QString &line : FReplyLines)
        lines << line;
    if (!lines.isEmpty())
        text += QLatin1Char(' ') + lines.join(QStringLiteral("\r\n"));
    throw ENetError(TKind::Protocol, text.trimmed(), ACode);
}

int32_t TFtpClient::ReadReply()
{
    // Blank lines before the reply count too: a server may send them
    // without end as well.
    TReplyLimit limit;
    // Once the limit is passed the control connection is closed, because the unread rest of the
    // reply would otherwise be taken for the answer to the next command.
    const auto readLine = [&] {
        QByteArray line = FControl->ReadLine();
        if (!limit.Take(line)) {
            FControl->Close();
            throw TReplyLimit::Error();
        }
        return line;
    };
    QByteArray first;
    do
        first = readLine();
    while (first.trimmed().isEmpty());
    // A reply begins with three digits, followed by nothing, a blank or "-"; the "-" announces
    // further lines.
    const bool valid = first.size() >= 3 && AllDigits(QString::fromLatin1(first.left(3))) &&
                       (first.size() == 3 || first[3] == ' ' || first[3] == '-');
    if (!valid)
        throw ENetError(TKind::Protocol,
                        QStringLiteral("Invalid reply from the server: %1").arg(DecodeText(first)));
    const QByteArray code = first.left(3);
    QStringList lines;
    lines << DecodeText(first.mid(4));
    if (first.size() > 3 && first[3] == '-') {
        // A reply of several lines ends only at the same code followed by a blank or standing
        // alone. "211-Features", " MLST", "211 End" is stored as "Features", " MLST", "End";
        // ReadFeatures relies on the first and last being the frame. Lines between may begin with
        // other digits without ending the reply.
        for (;;) {
            QByteArray line = readLine();
            if (line == code || line.startsWith(code + ' ')) {
                lines << DecodeText(line.mid(4));
                break;
            }
            if (line.startsWith(code + '-'))
                line = line.mid(4);
            lines << DecodeText(line);
        }
    }
    // Both fields change only when the whole reply has arrived. A reply that breaks off leaves the
    // previous one in place, which is how OpenData can still see that the server had accepted its
    // command.
    FReplyCode = code.toInt();
    FReplyLines = lines;
    return FReplyCode;
}

int32_t TFtpClient::SendLine(const QByteArray &ALine, const std::vector<int32_t> &AAllowed)
{
    // A line break inside a name would smuggle a second command in.
    if (ALine.contains('\r') || ALine.contains('\n'))
        throw ENetError(TKind::Protocol, QStringLiteral("Line breaks are not allowed in FTP commands."));
    // Set anew for each command, since the clean-up after a broken transfer leaves a short timeout
    // on the control connection.
    FControl->ReadTimeout = ReadTimeout;
    FControl->WriteLine(ALine);
    const int32_t code = ReadReply();
    // An empty list accepts whatever code came and leaves the judgement to the caller, as the
    // login and FEAT need.
    if (!AAllowed.empty() && std::find(AAllowed.begin(), AAllowed.end(), code) == AAllowed.end())
        ThrowReply(code);
    return code;
}

int32_t TFtpClient::SendCmd(const QString &ACommand, const std::vector<int32_t> &AAllowed)
{
    // A command that cannot be sent has no reply: the one before must not
    // be taken for its answer (a PWD reply would pass for a made folder).
    FReplyCode = 0;
    FReplyLines.clear();
    return SendLine(EncodeText(ACommand), AAllowed);
}

int32_t TFtpClient::SendPositive(const QString &ACommand)
{
    // Any 2xx counts as success, since servers differ in the exact code they send. A 3xx is a
    // failure here, as no further command would follow it; Rename therefore sends RNFR through
    // SendCmd.
    const int32_t code = SendCmd(ACommand);
    if (code / 100 != 2)
        ThrowReply(code);
    return code;
}

void TFtpClient::ConnectTo(TSocket &ASocket, const QString &AHost, uint16_t APort)
{
    ASocket.ConnectTimeout = ConnectTimeout;
    ASocket.ReadTimeout = ReadTimeout;
    const bool ipv6 = IPVersion == TIpVersion::Id_IPv6;
    // IPVersion is the server's family; a proxy given by its address has
    // its own (an IPv6 server is often reached through an IPv4 proxy).
    const bool proxyIpv6 = AddressFamilyIsIPv6(ProxySettings.Host, ipv6);
    switch (ProxySettings.ProxyType) {
    case TIdFtpProxyType::fpcmNone:
        ASocket.Connect(AHost, APort, ipv6);
        return;
    case TIdFtpProxyType::fpcmHttpProxyWithFtp:
        ASocket.Connect(ProxySettings.Host, ProxySettings.Port, proxyIpv6);
        // The socket has only reached the proxy so far; the tunnel makes the proxy connect on to
        // AHost and APort. Passive data connections come through here as well, with the data port.
        // Credentials are passed only when a proxy user name is set.
        OpenHttpTunnel(ASocket, AHost, APort,
                       ProxySettings.UserName.isEmpty()
                           ? QByteArray()
                           : HttpBasicCredentials(ProxySettings.UserName.toUtf8(), ProxySettings.Password));
        return;
    case TIdFtpProxyType::fpcmCustomProxy:
        throw ENetError(TKind::Protocol, QStringLiteral("Custom FTP proxies are not supported."));
    default:
        // FTP proxies: the proxy relays, the login names the server.
        ASocket.Connect(ProxySettings.Host, ProxySettings.Port, proxyIpv6);
        return;
    }
}

void TFtpClient::Connect()
{
    {
        std::lock_guard<std::mutex> lock(FDataLock);
        FData.reset();
    }
    FControl->Close();
    FAbort = false;
    // What was learned in an earlier session is dropped before the first byte of the new one: the
    // old feature list would steer CanUseMLS and SetModTimeUtc by what another server could do.
    FReplyCode = 0;
    FReplyLines.clear();
    FGreeting.clear();
    FCapabilities.clear();
    FFeatReplied = false;
    FDataTls = false;
    // A TLS mode never falls back to plain text for want of TLS.
    if (UseTLS != TUseTls::utNoTLSSupport && (!FTls || !FTls->Handle()))
        throw ENetError(TKind::Protocol, QStringLiteral("Error creating SSL session."));
    try {
        // With implicit TLS the handshake comes before the greeting, because the server speaks TLS
        // from its first byte. In the explicit modes the greeting is read in plain text and AUTH
        // TLS follows it.
        ConnectTo(*FControl, Host, Port);
        if (UseTLS == TUseTls::utUseImplicitTLS)
            FControl->StartTls(FTls, Host, nullptr, OnVerifyPeer);
        int32_t code = ReadReply();
        for (int i = 0; code == 120 && i < 10; ++i) // "service ready in n minutes", then 220
            code = ReadReply();
        if (code != 220)
            ThrowReply(code);
        FGreeting = LastReplyFirstLine();
        if (UseTLS == TUseTls::utUseExplicitTLS || UseTLS == TUseTls::utUseRequireTLS) {
            code = SendCmd(QStringLiteral("AUTH TLS"));
            if (code == 234)
                FControl->StartTls(FTls, Host, nullptr, OnVerifyPeer);
            else if (UseTLS == TUseTls::utUseRequireTLS)
                ThrowReply(code);
        }
        BeforeLogin();
        // HOST has to precede USER, since it selects the virtual host the login applies to. It is
        // sent only where the server itself is at the other end; an FTP proxy would receive the
        // command in the server's place.
        const TIdFtpProxyType proxy = ProxySettings.ProxyType;
        if (UseHOST && (proxy == TIdFtpProxyType::fpcmNone || proxy == TIdFtpProxyType::fpcmHttpProxyWithFtp))
            SendCmd(QStringLiteral("HOST ") + Host); // a server without virtual hosts may refuse it
        Login();
        ReadFeatures();
        AfterLogin();
        if (FControl->IsTls()) {
            // PBSZ must come before PROT, and with TLS its size is 0. FDataTls turns true only
            // after the server has accepted PROT P, so OpenData starts TLS just when the server
            // expects it.
            SendCmd(QStringLiteral("PBSZ 0"), {200});
            if (DataPortProtection == TDataPortProtection::ftpdpsPrivate) {
                SendCmd(QStringLiteral("PROT P"), {200});
                FDataTls = true;
            } else {
                SendCmd(QStringLiteral("PROT C"), {200});
            }
        }
        // Binary type: files pass without line end conversion, and the server's answer to SIZE
        // counts the bytes that are transferred.
        SendCmd(QStringLiteral("TYPE I"), {200});
    } catch (...) {
        // Any failure on the way, also one thrown by a callback, closes the control connection, so
        // no half logged in session remains.
        FControl->Close();
        throw;
    }
}

void TFtpClient::UserPass(const QString &AUser, const QByteArray &APassword)
{
    // The server steers the login: 230 may come right after USER, 331 asks for PASS, and 332,
    // after either of them, asks for ACCT. Only 230 and 202 at the end count as logged in.
    int32_t code = SendCmd(QStringLiteral("USER ") + AUser);
    if (code == 331) {
        FControl->MaskNextLine("PASS ***");
        // Sent as raw bytes through SendLine, so the connection's text encoding does not touch the
        // password. The check for line breaks still applies to it.
        code = SendLine("PASS " + APassword);
    }
    if (code == 332) {
        if (ProxySettings.Password.isEmpty())
            ThrowReply(code);
        FControl->MaskNextLine("ACCT ***");
        code = SendLine("ACCT " + ProxySettings.Password);
    }
    if (code != 230 && code != 202)
        ThrowReply(code);
}

void TFtpClient::Login()
{
    const TFtpProxySettings &p = ProxySettings;
    // The port is named only when it is not the usual one: "ftp.example" with port 21 stays as it
    // is, and with port 2121 becomes "ftp.example:2121". With the FTP proxy types this text is how
    // the proxy learns where to go, as ConnectTo has connected to the proxy alone.
    const QString target = Port == 21 ? Host : Host + QLatin1Char(':') + QString::number(Port);
    switch (p.ProxyType) {
    case TIdFtpProxyType::fpcmNone:
    case TIdFtpProxyType::fpcmHttpProxyWithFtp:
    case TIdFtpProxyType::fpcmCustomProxy:
        UserPass(Username, Password);
        break;
    case TIdFtpProxyType::fpcmUserSite:
    case TIdFtpProxyType::fpcmNovellBorder:
        // Here the proxy's own login is optional: without a proxy user name the first and only
        // login is the one that names the server.
        if (!p.UserName.isEmpty())
            UserPass(p.UserName, p.Password);
        UserPass(Username + QLatin1Char('@') + target, Password);
        break;
    case TIdFtpProxyType::fpcmSite:
        UserPass(p.UserName, p.Password);
        SendPositive(QStringLiteral("SITE ") + target);
        UserPass(Username, Password);
        break;
    case TIdFtpProxyType::fpcmOpen:
        if (!p.UserName.isEmpty())
            UserPass(p.UserName, p.Password);
        SendPositive(QStringLiteral("OPEN ") + target);
        UserPass(Username, Password);
        break;
    case TIdFtpProxyType::fpcmUserPass:
        UserPass(Username + QLatin1Char('@') + p.UserName + QLatin1Char('@') + target, Password + '@' + p.Password);
        break;
    case TIdFtpProxyType::fpcmTransparent:
        UserPass(p.UserName, p.Password);
        UserPass(Username, Password);
        break;
    case TIdFtpProxyType::fpcmUserHostFireWallID:
        // The server asks for ACCT (332), answered with the proxy password.
        UserPass(Username + QLatin1Char('@') + target + QLatin1Char(' ') + p.UserName, Password);
        break;
    }
}

void TFtpClient::ReadFeatures()
{
    FCapabilities.clear();
    FFeatReplied = false;
    if (SendCmd(QStringLiteral("FEAT")) != 211)
        return; // 500-class: the server lists no features
    FFeatReplied = true;
    // The first and last lines only frame the list: of four stored lines, numbers 1 and 2 are
    // features. A one-line reply gives an empty list, yet FFeatReplied still records that the
    // server answered.
    for (qsizetype i = 1; i + 1 < FReplyLines.size(); ++i) {
        const QString f = FReplyLines[i].trimmed();
        if (!f.isEmpty())
            FCapabilities << f;
    }
}

void TFtpClient::Disconnect()
{
    {
        std::lock_guard<std::mutex> lock(FDataLock);
        FData.reset();
    }
    if (FControl->IsOpen()) {
        // QUIT is a courtesy: a server that is gone or silent must not make the disconnect fail,
        // so network and protocol errors end here and the socket is closed in any case.
        try {
            FControl->ReadTimeout = ShortTimeout(ReadTimeout);
            FControl->WriteLine("QUIT");
            ReadReply();
        } catch (const ENetError &) {
        }
    }
    FControl->Close();
    FDataTls = false;
}

bool TFtpClient::SupportsFeature(const QString &AName) const
{
    // Only the first word is compared, as features carry parameters: "MLST type*;size*;" matches
    // "MLST". FeatureIndex compares the whole line instead.
    for (const QString &f : FCapabilities)
        if (f.section(QLatin1Char(' '), 0, 0).compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int32_t TFtpClient::FeatureIndex(const QString &ALine) const
{
    for (qsizetype i = 0; i < FCapabilities.size(); ++i)
        if (FCapabilities[i].compare(ALine.trimmed(), Qt::CaseInsensitive) == 0)
            return int32_t(i);
    return -1;
}

bool TFtpClient::CanUseMLS() const
{
    // Servers announce both commands with the one feature line MLST; a separate MLSD line is
    // accepted too.
    return UseMLIS && (SupportsFeature(QStringLiteral("MLST")) || SupportsFeature(QStringLiteral("MLSD")));
}

// ---- simple commands -------------------------------------------------------

QString TFtpClient::Pwd()
{
    SendCmd(QStringLiteral("PWD"), {257});
    const QString text = LastReplyFirstLine();
    const qsizetype open = text.indexOf(QLatin1Char('"'));
    if (open < 0)
        return text.section(QLatin1Char(' '), 0, 0);
    QString path;
    // Inside the quoted path a doubled quote stands for one: the reply text "/a""b" gives /a"b.
    // The first single quote ends the path, and the words after it are ignored.
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                path += QLatin1Char('"');
                ++i;
                continue;
            }
            break;
        }
        path += text[i];
    }
    return path;
}

void TFtpClient::ChangeDir(const QString &AName)
{
    SendPositive(QStringLiteral("CWD ") + AName);
}

void TFtpClient::ChangeDirUp()
{
    SendPositive(QStringLiteral("CDUP"));
}

void TFtpClient::MakeDir(const QString &AName)
{
    SendPositive(QStringLiteral("MKD ") + AName);
}

void TFtpClient::RemoveDir(const QString &AName)
{
    SendPositive(QStringLiteral("RMD ") + AName);
}

void TFtpClient::Delete(const QString &AName)
{
    SendPositive(QStringLiteral("DELE ") + AName);
}

void TFtpClient::Rename(const QString &AFrom, const QString &ATo)
{
    // The server must answer 350 before the new name is sent, and RNTO must be the very next
    // command, since it refers to this RNFR.
    SendCmd(QStringLiteral("RNFR ") + AFrom, {350});
    SendPositive(QStringLiteral("RNTO ") + ATo);
}

int64_t TFtpClient::Size(const QString &AName)
{
    // Gives -1 for every refusal and for an answer that is no number, so a missing file and a
    // server without SIZE look alike. A broken connection still throws.
    if (SendCmd(QStringLiteral("SIZE ") + AName) != 213)
        return -1;
    bool ok = false;
    const qlonglong v = LastReplyFirstLine().trimmed().toLongLong(&ok);
    return ok ? v : -1;
}

void TFtpClient::SetModTimeUtc(const QString &AName, TDateTime AUtc)
{
    // MFMT is the command meant for setting a time. Without it MDTM is sent with a time before the
    // name, a form many servers accept although the command is made for reading. Both take UTC:
    // "MFMT 20240305070809 name".
    const QString verb = SupportsFeature(QStringLiteral("MFMT")) ? QStringLiteral("MFMT ") : QStringLiteral("MDTM ");
    SendCmd(verb + FormatStamp(AUtc) + QLatin1Char(' ') + AName, {213, 253, 200});
}

void TFtpClient::SetModTimeLocal(const QString &AName, TDateTime ALocal)
{
    SetModTimeUtc(AName, LocalToUtc(ALocal));
}

// ---- data connections ------------------------------------------------------

uint16_t TFtpClient::PassivePort()
{
    const bool ipv6 = FControl->IsIPv6();
    if (UseExtensionDataPort || ipv6) {
        const int32_t code = SendCmd(QStringLiteral("EPSV"));
        if (code == 229) {
            // "229 Entering Extended Passive Mode (|||port|)"
            static const QRegularExpression kEpsv(QStringLiteral(R"(\((.)\1\1(\d+)\1\))"));
            // The delimiter may be any character, provided the same one stands three times before
            // the port and once after it: "(|||50021|)" gives 50021. No match, or a number too
            // large for an int, ends as port 0 and is refused.
            const QRegularExpressionMatch m = kEpsv.match(LastReplyFirstLine());
            const int port = m.hasMatch() ? m.captured(2).toInt() : 0;
            if (port <= 0 || port > 65535)
                throw ENetError(TKind::Protocol,
                                QStringLiteral("Invalid EPSV reply: %1").arg(LastReplyFirstLine()), code);
            return uint16_t(port);
        }
        // PASV can express only an IPv4 address, so on IPv6 a refused EPSV is final.
        if (ipv6)
            ThrowReply(code);
        // An IPv4 server without EPSV: PASV below.
    }
    SendCmd(QStringLiteral("PASV"), {227});
    static const QRegularExpression kPasv(QStringLiteral(R"((\d+),(\d+),(\d+),(\d+),(\d+),(\d+))"));
    const QRegularExpressionMatch m = kPasv.match(LastReplyFirstLine());
    // The last two numbers are the high and low byte of the port: "195,80" is 195 * 256 + 80 =
    // 50000.
    const int port = m.hasMatch() ? m.captured(5).toInt() * 256 + m.captured(6).toInt() : 0;
    if (port <= 0 || port > 65535)
        throw ENetError(TKind::Protocol,
                        QStringLiteral("Invalid PASV reply: %1").arg(LastReplyFirstLine()), 227);
    // The address of the reply is not used: the data connection goes to the
    // server of the control connection (no third host, and servers behind
    // NAT often name an inner address).
    return uint16_t(port);
}

TSocket &TFtpClient::OpenData(const QString &ACommand)
{
    // A name the connection cannot carry fails before a data connection.
    const QByteArray line = EncodeText(ACommand);
    auto socket = std::make_unique<TSocket>();
    // FData owns the socket and is set before connecting, so AbortIo can already reach it. The
    // work goes on through this plain pointer without the lock, which AbortIo needs; the reference
    // returned is valid until CloseData or AbandonData.
    TSocket *data = socket.get();
    {
        std::lock_guard<std::mutex> lock(FDataLock);
        FData = std::move(socket);
    }
    try {
        if (Passive) {
            const uint16_t port = PassivePort();
            // Through an HTTP proxy the peer of the control connection is the proxy, so the server
            // is named by Host. Otherwise the peer's address is used, which leads to the very
            // machine that gave the port, also when a host name stands for several.
            const QString host = ProxySettings.ProxyType == TIdFtpProxyType::fpcmHttpProxyWithFtp
                                     ? Host
                                     : FControl->PeerAddress();
            if (ProxySettings.ProxyType == TIdFtpProxyType::fpcmHttpProxyWithFtp) {
                ConnectTo(*data, host, port);
            } else {
                data->ConnectTimeout = ConnectTimeout;
                data->Connect(host, port, FControl->IsIPv6());
            }
        } else {
            if (ProxySettings.ProxyType == TIdFtpProxyType::fpcmHttpProxyWithFtp)
                throw ENetError(TKind::Protocol, QStringLiteral("Active data connections cannot pass an HTTP proxy."));
            // Listening has to come first, as the port announced to the server is known only
            // afterwards.
            data->Listen(*FControl);
            const QString address = data->LocalAddress();
            const uint16_t port = data->LocalPort();
            if (UseExtensionDataPort || FControl->IsIPv6()) {
                const QString family = FControl->IsIPv6() ? QStringLiteral("2") : QStringLiteral("1");
                SendCmd(QStringLiteral("EPRT |%1|%2|%3|").arg(family, address).arg(port), {200});
            } else {
                // PORT writes address and port as six numbers with commas: port 50000 ends in 195
                // and 80, the reverse of the sum in PassivePort.
                SendCmd(QStringLiteral("PORT %1,%2,%3")
                            .arg(QString(address).replace(QLatin1Char('.'), QLatin1Char(',')))
                            .arg(port >> 8)
                            .arg(port & 0xFF),
                        {200});
            }
        }
        data->ReadTimeout = DataTimeout();
        // The data connection is open (passive) before the command, so a
        // server may answer 150 before or after it sees the connection.
        const int32_t code = SendLine(line);
        // Only a 1xx reply means that data will flow and a second reply will follow it, which
        // Transfer and ReceiveText read. Any other code is the final answer to the command.
        if (code / 100 != 1)
            ThrowReply(code);
        // In active mode the server opens the connection only after it has taken the command, so
        // waiting for it earlier would block both sides.
        if (!Passive)
            data->Accept(ListenTimeout);
        if (FDataTls) {
            // Servers require the control connection's TLS session on data
            // connections; with TLS 1.3 its ticket arrives after the
            // handshake, so it is taken now, after the replies read so far.
            SSL_SESSION *session = FControl->GetSession();
            // The data connection must come from the server the control
            // connection's certificate was accepted for: a server that does
            // not resume the session shows its certificate anew.
            const QString accepted = FControl->PeerCertificate().Sha256;
            QString other; // the certificate the data connection showed instead
            const auto sameServer = [accepted, &other](const TPeerCertificate &ACert) {
                if (!accepted.isEmpty() && ACert.Sha256 == accepted)
                    return true;
                // The text is never empty after a refusal, "none" standing in for a missing
                // fingerprint. An empty value below therefore means that the handshake failed for
                // another reason, and that error is passed on as it is.
                other = ACert.Fingerprint.isEmpty() ? QStringLiteral("none") : ACert.Fingerprint;
                return false;
            };
            try {
                data->StartTls(FTls, Host, session, sameServer);
            } catch (const ENetError &) {
                SSL_SESSION_free(session);
                if (other.isEmpty())
                    throw;
                throw ENetError(TKind::Protocol,
                                QStringLiteral("The data connection showed another server certificate than the "
                                               "connection (MD5 fingerprint: %1)")
                                    .arg(other));
            } catch (...) {
                SSL_SESSION_free(session);
                throw;
            }
            SSL_SESSION_free(session);
        }
    } catch (const ENetError &e) {
        {
            std::lock_guard<std::mutex> lock(FDataLock);
            FData.reset();
        }
        // A failure after the server accepted the command leaves its reply
        // to the broken data connection on the control connection.
        if (FReplyCode / 100 == 1 && e.ReplyCode == 0) {
            // A nonzero ReplyCode means the server's answer is already in the exception and
            // nothing more is due. Otherwise, after a 1xx, the server still reports on the broken
            // transfer; if that does not arrive in the short time, the control connection is
            // closed instead of staying one reply behind.
            try {
                FControl->ReadTimeout = ShortTimeout(ReadTimeout);
                ReadReply();
            } catch (const ENetError &) {
                FControl->Close();
            }
        }
        throw;
    }
    return *data;
}

void TFtpClient::CloseData()
{
    // Called before the final reply is read: in FTP's stream mode the end of the data connection
    // marks the end of the file, and a server may wait for it before it answers.
    std::lock_guard<std::mutex> lock(FDataLock);
    if (FData)
        FData->Close();
    FData.reset();
}

void TFtpClient::AbandonData()
{
    {
        // The lock is held for this block only. While the reply is awaited below FData is already
        // empty, so a call of AbortIo in that time reaches the control connection and can end the
        // wait.
        std::lock_guard<std::mutex> lock(FDataLock);
        if (FData) {
            FData->Abort();
            FData->Close();
        }
        FData.reset();
    }
    // The reply to the broken transfer (426, or 226 when the server had
    // finished); without it the control connection is out of step and goes.
    try {
        if (FControl->IsOpen()) {
            FControl->ReadTimeout = ShortTimeout(ReadTimeout);
            ReadReply();
            return;
        }
    } catch (const ENetError &) {
    }
    FControl->Close();
}

int32_t TFtpClient::Transfer(const QString &ACommand, const std::function<void(TSocket &)> &AMoveData)
{
    // An abort asked for before this point is forgotten; only one that arrives during this
    // transfer counts.
    FAbort = false;
    if (NATKeepAliveUse)
        FControl->SetKeepAlive(true, NATKeepAliveIdleTimeMS, NATKeepAliveIntervalMS);
    // The destructor switches keep-alive off again on every way out, also when OpenData or
    // AMoveData throws. During a long transfer the control connection is silent, and a NAT router
    // could drop it without these probes.
    struct TKeepAliveOff {
        TFtpClient *Self;
        ~TKeepAliveOff()
        {
            if (Self->NATKeepAliveUse)
                Self->FControl->SetKeepAlive(false, 0, 0);
        }
    } keepAliveOff {this};

    TSocket &data = OpenData(ACommand);
    try {
        AMoveData(data);
    } catch (...) {
        AbandonData();
        // After an abort the exception that arrives here is just the broken socket's, so it is
        // replaced by a plain message. AbandonData has run by then in either case.
        if (FAbort)
            throw ENetError(TKind::SocketError, QStringLiteral("Transfer aborted"));
        throw;
    }
    CloseData();
    FControl->ReadTimeout = ReadTimeout;
    // The code is returned unchecked: a server may still report 426 or 552 after all the data has
    // passed, so the caller has to look at it.
    return ReadReply();
}

int32_t TFtpClient::Put(TStream &ASource, const QString &AName, bool AAppend)
{
    return Transfer((AAppend ? QStringLiteral("APPE ") : QStringLiteral("STOR ")) + AName, [&](TSocket &data) {
        QByteArray buffer(kDataBlock, '\0');
        int64_t total = 0;
        for (;;) {
            const int64_t n = ASource.Read(buffer.data(), kDataBlock);
            if (n < 0)
                throw std::runtime_error("Could not read the data to upload");
            if (n == 0)
                break;
            data.Write(buffer.constData(), n);
            total += n;
            // Runs in the middle of the transfer after each block, with the running total. An
            // exception from the handler stops the transfer like a failed write would.
            if (OnWork)
                OnWork(true, total);
        }
        // Reached only when the source has been read to its end, so a source that fails halfway
        // does not pass through the regular end of the data.
        data.FinishWriting();
    });
}

int32_t TFtpClient::Get(const QString &AName, TStream &ADest)
{
    return Transfer(QStringLiteral("RETR ") + AName, [&](TSocket &data) {
        QByteArray buffer(kDataBlock, '\0');
        int64_t total = 0;
        for (;;) {
            const int64_t n = data.Read(buffer.data(), kDataBlock);
            // The end of the connection looks the same for a complete file and one the server
            // broke off. Only the final reply code that Get returns tells them apart.
            if (n == 0)
                break;
            if (ADest.Write(buffer.constData(), n) != n)
                throw std::runtime_error("Could not write the downloaded data");
            total += n;
            if (OnWork)
                OnWork(false, total);
        }
    });
}

QByteArray TFtpClient::ReceiveText(const QString &ACommand)
{
    TSocket &data = OpenData(ACommand);
    QByteArray text;
    try {
        char buffer[16384];
        while (const int64_t n = data.Read(buffer, sizeof buffer)) {
            // Checked before the block is added, so the text in memory never grows past the limit,
            // however much the server sends.
            if (text.size() + n > kMaxListingBytes)
                throw ListingTooLong();
            text.append(buffer, qsizetype(n));
        }
    } catch (...) {
        AbandonData();
        throw;
    }
    CloseData();
    FControl->ReadTimeout = ReadTimeout;
    const int32_t code = ReadReply();
    // Unlike Transfer this throws on a late failure, because a listing cut short would pass for a
    // folder with fewer files.
    if (code >= 400)
        ThrowReply(code);
    return text;
}

void TFtpClient::List()
{
    // Emptied first, so that no failure below leaves the previous folder's entries to be taken for
    // this one's.
    FList.clear();
    const bool mlsd = CanUseMLS();
    QByteArray text;
    if (mlsd) {
        text = ReceiveText(QStringLiteral("MLSD"));
    } else {
        try {
            text = ReceiveText(QStringLiteral("LIST -a"));
        } catch (const ENetError &e) {
            // Some servers do not know the option and refuse it with a 5xx code; only then is a
            // plain LIST tried. Network errors and temporary 4xx refusals are passed on, as a
            // second attempt would not cure them.
            if (e.Kind != TKind::Protocol || e.ReplyCode < 500 || e.ReplyCode > 599)
                throw;
            text = ReceiveText(QStringLiteral("LIST"));
        }
    }
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = DecodeText(raw.endsWith('\r') ? raw.chopped(1) : raw);
        TFtpListItem item;
        // Lines that are no entry, such as "total 12" or the empty rest after the last line break,
        // are skipped without an error.
        if (mlsd ? ParseMlsdLine(line, item) : ParseListLine(line, item)) {
            // The limit counts parsed entries: 1000000 are accepted and the next one fails the
            // listing. The list is emptied before the throw, so a partial result is not left
            // behind.
            if (FList.size() >= size_t(kMaxListingEntries)) {
                FList.clear();
                throw ListingTooLong();
            }
            FList.push_back(item);
        }
    }
}

} // namespace vl
