/*
 * Builds a MIME mail from the mailer's properties and either saves it to a file or delivers it in
 * one SMTP dialogue. Send prepares the TLS context, then the whole message in memory, and only
 * then connects, so an unreadable attachment is noticed before the server is troubled. A session
 * object lives for one Send: it reads settings through a reference to the mailer, reports progress
 * and refused recipients back to it, and logs to the file the mailer owns. Its steps depend on
 * each other, since STARTTLS and authentication both rely on the capabilities the latest EHLO
 * brought. Failures end as entries of the error list.
 */
#include "engine/Mailer.h"

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "engine/Socket.h"
#include "platform/File.h"
#include "platform/System.h"
#include "platform/Thread.h"

#include <QDateTime>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/CryptoLibrary.h"

#include <algorithm>
#include <stdexcept>

namespace vl {

using TKind = ENetError::TKind;

// ---- Protocol log -----------------------------------------------------------

// The SMTP dialogue, one time-stamped line per command or reply. Lines
// that carry credentials arrive already masked (TSocket::MaskNextLine); an
// "AUTH <mechanism> <initial response>" line is masked here as well.
class TSmtpLogFile : public TProtocolLogFile {
public:
    using TProtocolLogFile::TProtocolLogFile;

    // A block headed "Error <date and time>" with one line per text.
    void ErrorEntry(const QStringList &ALines)
    {
        QByteArray text = "Error " + Stamp() + '\n';
        for (const QString &line : ALines)
            text += "  " + line.toUtf8() + '\n';
        Append(text);
    }

protected:
    QByteArray Masked(const QByteArray &ALine) const override
    {
        if (ALine.size() > 5 && ALine.left(5).toUpper() == "AUTH ") {
            // The search starts behind the blank that follows AUTH, so it finds the one after the
            // mechanism: "AUTH PLAIN AGEAYg==" is logged as "AUTH PLAIN ***", while "AUTH LOGIN"
            // has no second blank and stays whole.
            const int space = ALine.indexOf(' ', 5);
            if (space > 0)
                return ALine.left(space) + " ***";
        }
        return ALine;
    }
};

QString MailerTempPath()
{
    return WithTrailingDelimiter(TempDirectory());
}

// ---- Addresses ----------------------------------------------------------------

void TEmailAddressItem::SetText(const QString &AText)
{
    const QString text = AText.trimmed();
    const int open = text.lastIndexOf(QLatin1Char('<'));
    const int close = text.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open) {
        Address = text.mid(open + 1, close - open - 1).trimmed();
        QString name = text.left(open).trimmed();
        // The length check keeps a name that is a single quote mark from counting as both its
        // opening and its closing quote.
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
        Name = name;
    } else {
        Address = text;
        Name.clear();
    }
}

void TEmailAddressList::SetEMailAddresses(const QString &AText)
{
    // The new text replaces the list; nothing is added to earlier entries.
    clear();
    QString item;
    bool quoted = false, angle = false, escaped = false;
    const auto flush = [&] {
        if (!item.trimmed().isEmpty()) {
            TEmailAddressItem a;
            a.SetText(item);
            append(a);
        }
        item.clear();
    };
    for (const QChar ch : AText) {
        if (escaped)
            escaped = false;
        else if (quoted && ch == QLatin1Char('\\'))
            escaped = true;
        else if (ch == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && ch == QLatin1Char('<'))
            angle = true;
        else if (!quoted && ch == QLatin1Char('>'))
            angle = false;
        if (!quoted && !angle && (ch == QLatin1Char(',') || ch == QLatin1Char(';'))) {
            flush();
            continue;
        }
        // Quotes, backslashes and brackets stay in the piece, since SetText needs them to tell the
        // name from the address.
        item += ch;
    }
    // The last address has no separator behind it and would be lost without this call.
    flush();
}

// ---- MIME building ------------------------------------------------------------

namespace {

constexpr int kMaxLineBytes = 998; // RFC 5322 line limit without CR LF

// An address as it goes into headers and commands: line breaks and other
// control characters in settings must not smuggle in header lines or SMTP
// commands.
QString CleanAddress(const QString &AAddress)
{
    return RemoveControlChars(AAddress).trimmed();
}

bool IsPlainAscii(const QString &AText)
{
    for (const QChar ch : AText)
        if (ch.unicode() < 32 || ch.unicode() > 126)
            return false;
    // Text that holds "=?" counts as not plain although it is ASCII: a mail reader could take it
    // for an encoded word and show something else. Encoding it brings it through literally.
    return !AText.contains(QStringLiteral("=?"));
}

bool FitsLatin1(const QString &AText)
{
    // Characters beyond U+FFFF are stored as two surrogates, both above 255, so they fail this
    // test as well.
    for (const QChar ch : AText)
        if (ch.unicode() > 255)
            return false;
    return true;
}

// RFC 2047 encoded words (UTF-8, base64) of at most 75 characters each,
// split between characters, joined by folding white space.
QByteArray EncodedWords(const QString &AText)
{
    QList<QByteArray> words;
    QByteArray chunk;
    for (int i = 0; i < AText.size(); ++i) {
        int len = 1;
        // A surrogate pair is taken as one unit; converted singly, its halves would not give valid
        // UTF-8.
        if (AText.at(i).isHighSurrogate() && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate())
            len = 2;
        const QByteArray bytes = AText.mid(i, len).toUtf8();
        // With the 12 characters of the frame a full word has 60, well below the limit of 75.
        // Twenty letters of two bytes each make a first word of 18 letters (36 bytes) and a second
        // of 2.
        if (chunk.size() + bytes.size() > 36) { // 36 bytes -> 48 base64 characters
            words << "=?utf-8?B?" + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += bytes;
        // Steps over the low surrogate when a pair was taken.
        i += len - 1;
    }
    if (!chunk.isEmpty())
        words << "=?utf-8?B?" + chunk.toBase64() + "?=";
    // Decoders drop the white space between neighbouring encoded words, so these folds do not show
    // up as blanks in the text.
    return words.join("\r\n ");
}

// Unstructured header text: as it stands when plain ASCII (folded at
// blanks when long), else encoded words.
QByteArray HeaderText(const QString &AText)
{
    // A line break left in the text would end the header and let what follows pass for a header of
    // its own. Other control characters fail the ASCII test and leave encoded.
    const QString text = LineBreaksToChar(AText, QLatin1Char(' '));
    if (!IsPlainAscii(text))
        return EncodedWords(text);
    QByteArray out;
    int lineLen = 0;
    const QList<QByteArray> parts = text.toLatin1().split(' ');
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            // The fold's blank stands for the blank between the words, so unfolding restores the
            // text. With 70 characters on the line, a word of 6 makes 77 and moves to the next
            // line; one longer than a line is never cut.
            if (lineLen + 1 + parts[i].size() > 76) {
                out += "\r\n ";
                lineLen = 1;
            } else {
                out += ' ';
                ++lineLen;
            }
        }
        out += parts[i];
        lineLen += parts[i].size();
    }
    return out;
}

QByteArray Mailbox(const TEmailAddressItem &AItem)
{
    const QByteArray address = CleanAddress(AItem.Address).toUtf8();
    const QString name = AItem.Name.trimmed();
    // Without a display name the bare address is written, with no angle brackets.
    if (name.isEmpty())
        return address;
    QByteArray display;
    // This test comes before the one for special characters because an encoded word must not stand
    // inside quotes, where readers would not decode it.
    if (!IsPlainAscii(name)) {
        display = EncodedWords(name);
    } else if (name.contains(QRegularExpression(QStringLiteral("[()<>\\[\\]:;@\\\\,.\"]")))) {
        QString q = name;
        // Backslashes are doubled before the quotes are escaped; the other way round, the
        // backslashes just added would be doubled too. The name a"b\c becomes "a\"b\\c".
        q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        display = '"' + q.toLatin1() + '"';
    } else {
        display = name.toLatin1();
    }
    return display + " <" + address + '>';
}

QByteArray AddressList(const TEmailAddressList &AList)
{
    QByteArray out;
    // Starts with the four characters of "To: " or "Cc: ", the headers these lists go into.
    int lineLen = 4;
    for (const TEmailAddressItem &item : AList) {
        if (CleanAddress(item.Address).isEmpty())
            continue;
        const QByteArray box = Mailbox(item);
        // The comma depends on what has been written, not on the position in the list, so a
        // skipped entry without an address leaves no stray comma at the start.
        if (!out.isEmpty()) {
            out += ',';
            // The 2 stands for the comma and the blank: with 50 characters on the line, a mailbox
            // of 25 makes 77 and goes to a new line.
            if (lineLen + 2 + box.size() > 76) {
                out += "\r\n ";
                lineLen = 1;
            } else {
                out += ' ';
                lineLen += 2;
            }
        }
        out += box;
        // A long encoded name brings line breaks of its own, so only the part after the last one
        // counts for the current line. Without a break lastIndexOf gives -1, and the whole size is
        // added.
        lineLen += box.size() - std::max<int>(0, box.lastIndexOf('\n') + 1);
    }
    return out;
}

QByteArray Base64Lines(const QByteArray &AData)
{
    const QByteArray b64 = AData.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    // The last, shorter line gets its CR LF as well, which keeps the rule for TEntity bodies;
    // empty data gives an empty body.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// Every line break (CR LF, LF or CR) as CR LF.
QByteArray CrLfLines(const QByteArray &AData)
{
    QByteArray out;
    out.reserve(AData.size() + AData.size() / 40);
    for (qsizetype i = 0; i < AData.size(); ++i) {
        const char c = AData[i];
        if (c == '\r') {
            out += "\r\n";
            // CR LF counts as one break, not two: "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n".
            if (i + 1 < AData.size() && AData[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Data in CR LF form that may go as 8bit: no NUL and no line over the
// limit.
bool Fits8Bit(const QByteArray &ACrLfData)
{
    if (ACrLfData.contains('\0'))
        return false;
    qsizetype start = 0;
    while (start < ACrLfData.size()) {
        qsizetype end = ACrLfData.indexOf("\r\n", start);
        // A last line without a break is measured up to the end of the data; start then lands
        // beyond the size and ends the loop.
        if (end < 0)
            end = ACrLfData.size();
        if (end - start > kMaxLineBytes)
            return false;
        start = end + 2;
    }
    return true;
}

QByteArray QuotedPrintable(const QByteArray &ACrLfData)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Splitting at LF leaves a CR at the end of each line, removed below, and one more item behind
    // the last break. That item is empty when the data ends with a break, and the loop stops there
    // instead of adding a line.
    const QList<QByteArray> lines = ACrLfData.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        const bool hadBreak = n + 1 < lines.size();
        if (hadBreak && line.endsWith('\r'))
            line.chop(1);
        if (!hadBreak && line.isEmpty())
            break;
        int len = 0;
        for (int i = 0; i < line.size(); ++i) {
            const uchar c = uchar(line[i]);
            // A blank or tab at the end of a line is written as =20 or =09, since mail systems may
            // strip trailing white space. Within a line it stays readable.
            const bool last = i + 1 == line.size();
            QByteArray piece;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = QByteArray{"="} + hex[c >> 4] + hex[c & 15];
            // Stopping at 75 leaves room for the "=" of the soft break, which makes the 76 that
            // quoted-printable allows. Pieces move whole, so an escape such as =3D is never cut:
            // at 73 characters it goes to the next line.
            if (len + piece.size() > 75) {
                out += "=\r\n";
                len = 0;
            }
            out += piece;
            len += piece.size();
        }
        if (hadBreak)
            out += "\r\n";
    }
    return out;
}

// One MIME entity: its header lines and its body (ending with CR LF
// unless empty).
struct TEntity {
    QByteArray Headers;
    QByteArray Body;
};

// A text part from lines, one line break after each: ISO-8859-1 when
// every character fits it (and AUtf8 is off), else UTF-8, so no character
// turns into "?". Lines too long for 8bit go quoted-printable.
TEntity TextEntity(const QStringList &ALines, const QString &ASubtype, bool AUtf8)
{
    QString text;
    for (const QString &line : ALines) {
        text += line;
        text += QLatin1Char('\n');
    }
    // One character decides for the whole part: text with "é" still goes as ISO-8859-1, a single
    // "€" (U+20AC) turns it into UTF-8.
    const bool utf8 = AUtf8 || !FitsLatin1(text);
    const QByteArray data = CrLfLines(utf8 ? text.toUtf8() : text.toLatin1());
    TEntity e;
    e.Headers = "Content-Type: text/" + ASubtype.toLatin1() + "; charset=" + (utf8 ? "utf-8" : "iso-8859-1") + "\r\n";
    if (Fits8Bit(data)) {
        e.Headers += "Content-Transfer-Encoding: 8bit\r\n";
        e.Body = data;
    } else {
        e.Headers += "Content-Transfer-Encoding: quoted-printable\r\n";
        e.Body = QuotedPrintable(data);
    }
    return e;
}

QByteArray NewBoundary()
{
    // The start "=_" cannot occur in base64 or quoted-printable bodies: in the one "=" only pads
    // the end, in the other hex digits or a line break follow it.
    QByteArray b = "=_Velkor_";
    // Padding each number to 8 hex digits gives a fixed length of 41 characters, below the 70 that
    // MIME allows for a boundary.
    for (int i = 0; i < 4; ++i)
        b += QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    return b;
}

TEntity Multipart(const QByteArray &ASubtype, const QList<TEntity> &AParts)
{
    QByteArray boundary;
    bool clash = true;
    // Draws again until the boundary occurs in no part. Headers are searched too, because a nested
    // multipart names its own boundary there, and a clash would end the outer part too early.
    while (clash) {
        boundary = NewBoundary();
        clash = false;
        for (const TEntity &p : AParts)
            clash = clash || p.Body.contains(boundary) || p.Headers.contains(boundary);
    }
    TEntity e;
    e.Headers = "Content-Type: multipart/" + ASubtype + ";\r\n boundary=\"" + boundary + "\"\r\n";
    e.Body = "This is a multi-part message in MIME format.\r\n";
    // The CR LF before the dashes belongs to the delimiter, so a part keeps the line break at its
    // own end. The empty line after the part's headers starts its body.
    for (const TEntity &p : AParts)
        e.Body += "\r\n--" + boundary + "\r\n" + p.Headers + "\r\n" + p.Body;
    // The two dashes behind the boundary mark the end of the last part; without them a reader
    // would wait for another one.
    e.Body += "\r\n--" + boundary + "--\r\n";
    return e;
}

QByteArray ReadWholeFile(const QString &AFileName)
{
    TFile f;
    uint32_t err = f.Open(AFileName, TFile::faRead);
    int64_t size = 0;
    if (err == 0)
        err = f.Size(size);
    QByteArray data;
    if (err == 0) {
        data.resize(size);
        int64_t done = 0;
        err = f.Read(data.data(), size, done);
        // Cuts the buffer to the bytes really read, in case the file got shorter after its size
        // was taken; otherwise the attachment would end in bytes that are not from the file.
        data.resize(done);
    }
    if (err != 0)
        throw std::runtime_error(QStringLiteral("Could not read the attachment %1 (error %2)")
                                     .arg(AFileName)
                                     .arg(err)
                                     .toStdString());
    return data;
}

// "name" parameter value: quoted ASCII, or an encoded word.
QByteArray NameParam(const QString &AName)
{
    if (IsPlainAscii(AName)) {
        QString q = AName;
        q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return '"' + q.toLatin1() + '"';
    }
    // Inside the quoted parameter the folds between encoded words become plain blanks, which
    // leaves the value on one line.
    return '"' + EncodedWords(AName).replace("\r\n ", " ") + '"';
}

// Content-Disposition filename: quoted ASCII, or RFC 2231 UTF-8.
QByteArray FileNameParam(const QString &AName)
{
    if (IsPlainAscii(AName))
        return "filename=" + NameParam(AName);
    // Here the bytes are percent-encoded instead: "ä.txt" gives filename*=utf-8''%C3%A4.txt.
    return "filename*=utf-8''" + AName.toUtf8().toPercentEncoding();
}

TEntity AttachmentEntity(const QString &ALine)
{
    // An entry may carry a type behind a bar: "/tmp/a.log|text/plain" is taken as it stands,
    // "/tmp/a|pdf" becomes application/pdf, and without a type the file name's extension decides,
    // not the content.
    const int bar = ALine.indexOf(QLatin1Char('|'));
    const QString fileName = bar < 0 ? ALine : ALine.left(bar);
    const QString typeText = bar < 0 ? QString() : ALine.mid(bar + 1).trimmed();
    const QByteArray data = ReadWholeFile(fileName);
    QString type;
    if (typeText.isEmpty())
        type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    else if (typeText.contains(QLatin1Char('/')))
        type = typeText;
    else
        type = QStringLiteral("application/") + typeText;
    // Only the part behind the last slash is sent, so the mail does not show the sender's
    // directories. Without a slash the search gives -1 and the whole name stays.
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);

    TEntity e;
    e.Headers = "Content-Type: " + type.toLatin1() + ";\r\n name=" + NameParam(name) + "\r\n";
    // Compared by its beginning, so "text/plain; charset=utf-8" counts as well. Other types leave
    // this null and go as base64 below.
    const QByteArray text = type.startsWith(QStringLiteral("text/plain"), Qt::CaseInsensitive) ? CrLfLines(data)
                                                                                                : QByteArray();
    // Plain text goes as 8bit unless it holds what 8bit cannot carry.
    if (!text.isNull() && Fits8Bit(text)) {
        e.Headers += "Content-Transfer-Encoding: 8bit\r\n";
        e.Body = text;
    } else {
        // Base64 takes the bytes as read, not the form with changed line breaks, so the attachment
        // arrives identical to the file.
        e.Headers += "Content-Transfer-Encoding: base64\r\n";
        e.Body = Base64Lines(data);
    }
    e.Headers += "Content-Disposition: attachment;\r\n " + FileNameParam(name) + "\r\n";
    return e;
}

QByteArray RfcDate(const QDateTime &ATime)
{
    // The offset is in minutes, and its sign is split off before dividing: -12600 seconds are -210
    // minutes, 210 gives 3 hours and 30 minutes, written as -0330.
    const int offset = ATime.offsetFromUtc() / 60;
    const int absOffset = std::abs(offset);
    // The C locale gives the English day and month names the mail format requires, whatever
    // language the user has set.
    return QLocale::c().toString(ATime, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() +
           (offset < 0 ? '-' : '+') + QByteArray::number(absOffset / 60).rightJustified(2, '0') +
           QByteArray::number(absOffset % 60).rightJustified(2, '0');
}

QByteArray MessageId(const TEmailAddressItem &AFrom)
{
    const QString address = CleanAddress(AFrom.Address);
    const int at = address.lastIndexOf(QLatin1Char('@'));
    QByteArray domain = at >= 0 ? address.mid(at + 1).toUtf8() : QByteArray();
    // A sender without a domain, or with one that is not plain ASCII, gets a fixed substitute, so
    // the ID always has a part behind the "@".
    if (domain.isEmpty() || !IsPlainAscii(QString::fromUtf8(domain)))
        domain = "velkor.localhost";
    // The time alone would repeat for two mails in the same millisecond; the two random numbers
    // tell them apart.
    QByteArray id = QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + '.';
    for (int i = 0; i < 2; ++i)
        id += QByteArray::number(QRandomGenerator::global()->generate(), 36);
    return '<' + id + '@' + domain + '>';
}

} // namespace

// ---- SMTP dialogue ----------------------------------------------------------------

// One connection of TmMailer::Send: connect (TLS as set), greeting,
// EHLO/HELO, STARTTLS, SASL, the envelope and the data, QUIT.
class TSmtpSession {
public:
    TSmtpSession(TmMailer &AOwner, TSmtpLogFile &ALog, std::shared_ptr<TTlsContext> ATls)
        : FOwner(AOwner), FLog(ALog), FTls(std::move(ATls))
    {
        // The socket writes its dialogue to this log, so the log must outlive the session; Send
        // ensures it by passing the mailer's own.
        FSocket.SetProtocolSink(&FLog);
    }

    void Run(const QByteArray &AMessage)
    {
        try {
            Connect();
            Authenticate();
            SendMessage(AMessage);
        } catch (const ENetError &e) {
            // After a broken connection or a time-out there is nobody to say
            // goodbye to.
            Disconnect(e.Kind == TKind::Protocol);
            throw;
        } catch (...) {
            Disconnect(true);
            throw;
        }
        Disconnect(true);
    }

private:
    struct TReply {
        int32_t Code = 0;
        QList<QByteArray> Lines; // without code and separator
        QString Text() const
        {
            QStringList parts;
            for (const QByteArray &l : Lines)
                parts << QString::fromUtf8(l);
            return parts.join(QStringLiteral("\r\n"));
        }
        // For error texts: the code and all lines of the reply in one line, where Text keeps the
        // line breaks.
        QString Message() const
        {
            return QString::number(Code) + QLatin1Char(' ') +
                   Text().replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        }
    };

    TReply ReadReply()
    {
        TReply r;
        TReplyLimit limit;
        for (;;) {
            const QByteArray line = FSocket.ReadLine();
            if (!limit.Take(line)) {
                // Out of step with the server: no QUIT follows.
                FSocket.Close();
                throw TReplyLimit::Error();
            }
            bool ok = line.size() >= 3;
            const int32_t code = ok ? line.left(3).toInt(&ok) : 0;
            if (!ok || (line.size() > 3 && line[3] != '-' && line[3] != ' '))
                throw ENetError(TKind::Protocol, QStringLiteral("Invalid reply from the server: ") +
                                                     QString::fromUtf8(line.left(200)));
            // A reply may span lines: "250-mail.example.org", "250-SIZE" and "250 HELP" form one
            // reply with three lines. A hyphen after the code announces another line; a blank, or
            // nothing after the code, ends it. The code of the last line counts.
            r.Code = code;
            r.Lines << line.mid(4);
            if (line.size() <= 3 || line[3] == ' ')
                return r;
        }
    }

    TReply Command(const QByteArray &ALine)
    {
        // One command, then its complete reply before the next goes out, so replies cannot be
        // matched to the wrong command. A log mask has to be set right before this call, as it
        // applies to the next line.
        FSocket.WriteLine(ALine);
        return ReadReply();
    }

    [[noreturn]] static void Fail(const TReply &AReply)
    {
        throw ENetError(TKind::Protocol, AReply.Message(), AReply.Code);
    }

    void Connect()
    {
        const QString host = FOwner.Host.trimmed();
        const uint16_t port = uint16_t(FOwner.Port & 0xFFFF);
        const TUseTls mode = FOwner.fUseTLS;
        FSocket.ConnectTimeout = FOwner.ConnectTimeout;
        FSocket.ReadTimeout = FOwner.ReadTimeout;
        FLog.Status(QStringLiteral("Connecting to %1:%2").arg(host).arg(port));
        // The port is a setting of its own, so a colon in the host means an IPv6 address, not
        // "host:port".
        FSocket.Connect(host, port, host.contains(QLatin1Char(':')));
        // Set only once the socket is connected: after a failed attempt Disconnect does nothing,
        // and no disconnected event arrives without a connected one before it.
        FConnected = true;
        FLog.Status(QStringLiteral("Connected"));
        FOwner.SmtpConnected();
        // With implicit TLS the server sends its greeting inside the session, so the handshake has
        // to come before the first read.
        if (mode == TUseTls::utUseImplicitTLS)
            Handshake(host);
        const TReply greeting = ReadReply();
        if (greeting.Code != 220)
            Fail(greeting);
        Hello();
        // Both modes upgrade a plain connection and differ only when STARTTLS is missing or
        // refused: the required mode fails, the explicit one goes on unencrypted. Once the server
        // has agreed with 220, a failed handshake ends the run in both.
        if (mode == TUseTls::utUseExplicitTLS || mode == TUseTls::utUseRequireTLS) {
            if (HasCapability("STARTTLS")) {
                const TReply r = Command("STARTTLS");
                if (r.Code == 220) {
                    Handshake(host);
                    Hello(); // the capabilities may differ under TLS
                } else if (mode == TUseTls::utUseRequireTLS) {
                    Fail(r);
                } else {
                    GoOnPlain(QStringLiteral("STARTTLS was refused (%1)").arg(r.Message()));
                }
            } else if (mode == TUseTls::utUseRequireTLS) {
                throw ENetError(TKind::Protocol,
                                QStringLiteral("The server does not offer STARTTLS, but TLS is required."));
            } else {
                GoOnPlain(QStringLiteral("The server does not offer STARTTLS"));
            }
        }
    }

    // "TLS if available" without TLS: said in the protocol log, and the
    // caller tells its own log (TmMailer::PlainFallback).
    void GoOnPlain(const QString &ACause)
    {
        FOwner.fPlainFallback = true;
        FLog.Status(ACause + QStringLiteral(": the connection goes on without TLS"));
    }

    // Inside the handshake, before a byte of the dialogue goes out: a
    // verified certificate, else the one the user trusts (stored
    // fingerprint or confirmation), else a refusal naming the reason.
    bool JudgeCertificate(const QString &AHost, const TPeerCertificate &ACert)
    {
        if (ACert.Verified)
            return true;
        const QString reason = ACert.VerifyError.isEmpty() ? QStringLiteral("unknown reason") : ACert.VerifyError;
        const QString kept = FOwner.PeerFingerprint.trimmed();
        // The check for an empty fingerprint matters: an empty one would equal an empty setting,
        // and a certificate without a fingerprint would pass unasked.
        if (!ACert.Sha256.isEmpty() && ACert.Sha256.compare(kept, Qt::CaseInsensitive) == 0) {
            FLog.Status(QStringLiteral("Server certificate accepted by its stored fingerprint (%1)").arg(reason));
            return true;
        }
        // Without a handler the certificate is refused. A confirmed one is stored in the mailer,
        // so its next Send accepts the same certificate without asking again.
        if (FOwner.OnConfirmCert && FOwner.OnConfirmCert(ACert, reason)) {
            FOwner.PeerFingerprint = ACert.Sha256;
            FLog.Status(QStringLiteral("Server certificate accepted by the user (%1)").arg(reason));
            return true;
        }
        throw ENetError(TKind::Protocol,
                        QStringLiteral("The server certificate of %1 was not accepted: %2").arg(AHost, reason));
    }

    void Handshake(const QString &AHost)
    {
        try {
            FSocket.StartTls(FTls, AHost, nullptr,
                             [this, AHost](const TPeerCertificate &ACert) { return JudgeCertificate(AHost, ACert); });
        } catch (...) {
            // A refused certificate raises an error of kind Protocol, after which Run would
            // otherwise say QUIT; this flag holds it back.
            FHandshakeFailed = true; // no QUIT through a broken session
            throw;
        }
        FLog.Status(QStringLiteral("TLS session established"));
    }

    void Hello()
    {
        // The name comes from the settings and goes into a command line, so control characters are
        // removed; a line break would start a second command.
        const QString helo = RemoveControlChars(FOwner.HeloName).trimmed();
        const QByteArray name = helo.isEmpty() ? QByteArray("localhost") : helo.toUtf8();
        // Cleared before the answer is known: nothing learned before TLS survives the handshake,
        // and a server that only knows HELO ends up with an empty list, thus with neither STARTTLS
        // nor AUTH on offer.
        FCapabilities.clear();
        TReply r = Command("EHLO " + name);
        if (r.Code == 250) {
            // Starts at 1 because the first line of the EHLO reply holds the server's greeting.
            // Upper case lets later comparisons be exact.
            for (int i = 1; i < r.Lines.size(); ++i)
                FCapabilities << r.Lines[i].trimmed().toUpper();
            return;
        }
        r = Command("HELO " + name);
        if (r.Code != 250)
            Fail(r);
    }

    bool HasCapability(const QByteArray &AName) const
    {
        for (const QByteArray &c : FCapabilities)
            if (c == AName || c.startsWith(AName + ' '))
                return true;
        return false;
    }

    QList<QByteArray> OfferedMechanisms() const
    {
        QList<QByteArray> list;
        // Some servers announce the list as "AUTH=LOGIN PLAIN"; both prefixes have five
        // characters, so one cut fits them.
        for (const QByteArray &c : FCapabilities)
            if (c.startsWith("AUTH ") || c.startsWith("AUTH="))
                for (const QByteArray &m : c.mid(5).split(' '))
                    if (!m.isEmpty())
                        list << m;
        return list;
    }

    void Authenticate()
    {
        // Without a user name or a password the mail is sent with no login at all; whether that is
        // allowed is left to the server.
        if (FOwner.UserId.isEmpty() || FOwner.Password.isEmpty())
            return;
        const QList<QByteArray> offered = OfferedMechanisms();
        // LOGIN and PLAIN carry the password itself: only through TLS, or
        // where the settings ask for a plain connection.
        const bool passwordMayGo = FSocket.IsTls() || FOwner.fUseTLS == TUseTls::utNoTLSSupport;
        const QList<QByteArray> usable = passwordMayGo ? QList<QByteArray>{"CRAM-SHA1", "CRAM-MD5", "PLAIN", "LOGIN"}
                                                       : QList<QByteArray>{"CRAM-SHA1", "CRAM-MD5"};
        // Raised before any AUTH command, and only when the password mechanisms are all that could
        // have worked; the message then names the cause instead of a general failure.
        if (!passwordMayGo && std::none_of(usable.begin(), usable.end(),
                                           [&](const QByteArray &m) { return offered.contains(m); })
            && (offered.contains("LOGIN") || offered.contains("PLAIN")))
            throw ENetError(TKind::Protocol,
                            QStringLiteral("The connection is not encrypted and the server offers only "
                                           "authentication that sends the password readable (%1): the password "
                                           "was not sent")
                                .arg(QString::fromLatin1(offered.join(' '))));
        // Stays 0 when the server offers no usable mechanism; the error below then carries no
        // server code.
        int32_t code = 0;
        // The strongest offered first: the challenge mechanisms never send
        // the password.
        for (const QByteArray &mech : usable) {
            if (!offered.contains(mech))
                continue;
            // A 504 to CRAM-MD5 moves on to PLAIN, if that is usable and offered; a 535 ends the
            // loop at once.
            code = TryMechanism(mech);
            if (code == 235) {
                FLog.Status(QStringLiteral("Authenticated (%1)").arg(QString::fromLatin1(mech)));
                return;
            }
            // Only a mechanism refused as such lets the next one try; wrong
            // credentials are not offered to the server again and again.
            if (code != 504 && code != 534 && code != 538)
                break;
        }
        throw ENetError(TKind::Protocol, QStringLiteral("Authentication Failed"), code);
    }

    int32_t TryMechanism(const QByteArray &AMech)
    {
        const QByteArray user = FOwner.UserId.toUtf8();
        const QByteArray pass = FOwner.Password.toUtf8();
        if (AMech == "PLAIN") {
            FSocket.MaskNextLine("AUTH PLAIN ***");
            // The format is an empty authorization identity, a NUL, the user, a NUL and the
            // password, all in base64: user "a" and password "b" give AGEAYg==.
            return Command("AUTH PLAIN " + (QByteArray(1, '\0') + user + '\0' + pass).toBase64()).Code;
        }
        TReply r = Command("AUTH " + AMech);
        if (AMech == "LOGIN") {
            // The server asks for the user and the password in turn, each time with 334. Any other
            // code skips the remaining steps and is returned, so the password is not sent after a
            // refused user name.
            if (r.Code == 334) {
                FSocket.MaskNextLine("***");
                r = Command(user.toBase64());
            }
            if (r.Code == 334) {
                FSocket.MaskNextLine("***");
                r = Command(pass.toBase64());
            }
            return r.Code;
        }
        // No challenge came, so the refusal goes back to Authenticate, which decides whether
        // another mechanism may try.
        if (r.Code != 334)
            return r.Code;
        const QByteArray challenge = QByteArray::fromBase64(r.Lines.value(0).trimmed());
        const EVP_MD *md = AMech == "CRAM-MD5" ? EVP_md5() : EVP_sha1();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLen = 0;
        // The password is the key and the decoded challenge the data, so the answer proves
        // knowledge of the password and is of no use for another challenge.
        HMAC(md, pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char *>(challenge.constData()),
             size_t(challenge.size()), digest, &digestLen);
        // The user name, a blank and the digest in lower-case hex: 32 digits for MD5, 40 for
        // SHA-1.
        const QByteArray answer = user + ' ' + QByteArray(reinterpret_cast<const char *>(digest), digestLen).toHex();
        FSocket.MaskNextLine("***");
        return Command(answer.toBase64()).Code;
    }

    void SendMessage(const QByteArray &AMessage)
    {
        TReply r = Command("MAIL FROM:<" + CleanAddress(FOwner.From.Address).toUtf8() + '>');
        if (r.Code != 250)
            Fail(r);
        int accepted = 0;
        // The envelope names every recipient, including the BCC ones, who appear nowhere in the
        // message itself.
        for (const TEmailAddressList *list : {&FOwner.Recipients, &FOwner.CCList, &FOwner.BCCList}) {
            for (const TEmailAddressItem &item : *list) {
                const QString address = CleanAddress(item.Address);
                if (address.isEmpty())
                    continue;
                r = Command("RCPT TO:<" + address.toUtf8() + '>');
                // 251 also accepts: the server will forward the mail to an address elsewhere.
                if (r.Code == 250 || r.Code == 251) {
                    ++accepted;
                    continue;
                }
                bool goOn = false;
                // The mailer notes the failure either way and sets goOn from its
                // ContinueOnFailedRecipient. When it goes on, the others still get the mail, yet
                // Send returns false because the error list is no longer empty.
                FOwner.SmtpFailedRecipient(address, r.Code, r.Text(), goOn);
                if (!goOn)
                    Fail(r);
            }
        }
        // Also reached with empty lists; DATA without a recipient would be refused anyway.
        if (accepted == 0)
            throw ENetError(TKind::Protocol, QStringLiteral("No recipient was accepted."));
        r = Command("DATA");
        if (r.Code != 354)
            Fail(r);
        SendData(AMessage);
        // This second reply, after the closing dot, is the one that tells whether the server took
        // the mail.
        r = ReadReply();
        if (r.Code != 250)
            Fail(r);
    }

    // The message with dot-stuffing, in pieces that end at line ends so
    // every piece starts a line; the work events count message bytes.
    void SendData(const QByteArray &AMessage)
    {
        constexpr qsizetype kPiece = 64 * 1024;
        FLog.Status(QStringLiteral("Sending the message (%1 bytes)").arg(AMessage.size()));
        FOwner.SmtpWorkBegin(TWorkMode::wmWrite, AMessage.size());
        qsizetype pos = 0;
        while (pos < AMessage.size()) {
            // Looks for the first line end from the last byte of a full piece on: at position 0
            // the search starts at 65535, and a line end at 65600 makes a piece of 65601 bytes.
            // Without another line end the rest goes as one piece.
            qsizetype end = AMessage.indexOf('\n', std::min(pos + kPiece, AMessage.size()) - 1);
            end = end < 0 ? AMessage.size() : end + 1;
            QByteArray piece = AMessage.mid(pos, end - pos);
            // A line that is only a dot would end the message, so the server removes one leading
            // dot from each line and it is doubled here. The replacement below finds dots behind a
            // line end only, hence the separate look at the start.
            if (piece.startsWith('.'))
                piece.prepend('.');
            piece.replace("\n.", "\n..");
            FSocket.Write(piece);
            // Counts the message without the added dots, so the last progress value equals the
            // size announced at the beginning.
            pos = end;
            FOwner.SmtpWork(TWorkMode::wmWrite, pos);
        }
        // The closing dot needs a line to itself, so a message that does not end with CR LF gets
        // one first.
        FSocket.Write(AMessage.endsWith("\r\n") || AMessage.isEmpty() ? QByteArray(".\r\n") : QByteArray("\r\n.\r\n"));
        FOwner.SmtpWorkEnd(TWorkMode::wmWrite);
    }

    void Disconnect(bool APolite)
    {
        // A second call finds the flag cleared and does nothing, so the disconnected event comes
        // once for each connected one.
        if (!FConnected)
            return;
        FConnected = false;
        if (APolite && !FHandshakeFailed && FSocket.IsOpen()) {
            // A failing QUIT is ignored: after success the server has already accepted the mail,
            // and after an error Run passes on the first one, which tells more.
            try {
                Command("QUIT");
            } catch (const ENetError &) {
            }
        }
        FSocket.Close();
        FLog.Status(QStringLiteral("Disconnected"));
        FOwner.SmtpDisconnected();
    }

    TmMailer &FOwner;
    TSmtpLogFile &FLog;
    // Null when TLS is switched off; no handshake is started in that mode.
    std::shared_ptr<TTlsContext> FTls;
    TSocket FSocket;
    // From the latest EHLO, in upper case and without the greeting line.
    QList<QByteArray> FCapabilities;
    bool FConnected = false;
    bool FHandshakeFailed = false;
};

// ---- TmMailer ------------------------------------------------------------------

TmMailer::TmMailer() : TmMailer(QString(), QString(), QString(), QString(), QString()) {}

TmMailer::TmMailer(const QString &APath, const QString &ARoot, const QString &ACert, const QString &AKey,
                   const QString &APwd)
    : fCertPwd(APwd)
{
    // The certificate files are optional: without them TLS runs without a
    // client certificate.
    fCertDir = APath;
    fRoot = ARoot;
    fCert = ACert;
    fKey = AKey;
    // Created here once, since the log methods and Send use it without a check for null.
    fIdLogFile = std::make_unique<TSmtpLogFile>(MailerTempPath() + QStringLiteral("SmtpLog.txt"));
}

TmMailer::~TmMailer() = default;

// The result is kept for the mailer's lifetime, a failure as well, so the context is tried once.
bool TmMailer::TLSAvail() const
{
    // The TLS library is loaded with the first context; a bare one shows
    // that it loads and works.
    if (!fTLSAvail) {
        QString error;
        fTLSAvail = TTlsContext::Create(QString(), QString(), QString(), {}, error) != nullptr;
    }
    return *fTLSAvail;
}

QString TmMailer::About() const
{
    return QStringLiteral("TmMailer 1.0");
}

void TmMailer::SetSecureTransfer(TSecTransfer Value)
{
    switch (Value) {
    case TSecTransfer::stExplicit:
        fUseTLS = TUseTls::utUseExplicitTLS;
        break;
    case TSecTransfer::stRequired:
        fUseTLS = TUseTls::utUseRequireTLS;
        break;
    case TSecTransfer::stImplicit:
        fUseTLS = TUseTls::utUseImplicitTLS;
        break;
    // Any other value turns TLS off, and with it the ban on sending the password readable.
    default:
        fUseTLS = TUseTls::utNoTLSSupport;
    }
}

QString TmMailer::Logname() const
{
    return fIdLogFile->FileName();
}

void TmMailer::SetLogname(const QString &Value)
{
    fIdLogFile->SetFileName(Value);
}

void TmMailer::SetWriteLogFile(bool Value)
{
    fIdLogFile->SetActive(Value);
}

// An empty value removes the header: callers set optional headers such as
// "Reply-To" from settings that may be empty, and an empty address header
// is not a valid one.
void TmMailer::AddExtraHeader(const QString &AId, const QString &AContents)
{
    const bool remove = AContents.trimmed().isEmpty();
    for (qsizetype i = 0; i < fExtraHeaders.size(); ++i) {
        // Names are compared without regard to case, so each header exists at most once; a new
        // value takes the old one's place in the order.
        if (fExtraHeaders[i].first.compare(AId, Qt::CaseInsensitive) == 0) {
            if (remove)
                fExtraHeaders.removeAt(i);
            else
                fExtraHeaders[i].second = AContents;
            return;
        }
    }
    if (!remove)
        fExtraHeaders.append({AId, AContents});
}

void TmMailer::AddError(TSendErrorType AType, const QString &AText)
{
    fErrorList.append({AType, AText});
}

QByteArray TmMailer::SSLPasswordHandler()
{
    return ClientKeyPassword(OnSSLPassword, PassPhraseBytes(fCertPwd));
}

// The message from the current properties. The charset is chosen for
// each message (and part) anew, so one UTF-8 message leaves no trace in
// the next.
QByteArray TmMailer::BuildMessage()
{
    TEntity content;
    switch (ContentType) {
    case TContentType::ctUtf8:
        content = TextEntity(Body, QStringLiteral("plain"), true);
        break;
    case TContentType::ctHtml:
        // The plain text comes first and the HTML last, since readers show the last alternative
        // they can display.
        if (!Body.isEmpty())
            content = Multipart("alternative", {TextEntity(Body, QStringLiteral("plain"), false),
                                                TextEntity(HTMLBody, QStringLiteral("html"), false)});
        else
            content = TextEntity(HTMLBody, QStringLiteral("html"), false);
        break;
    default:
        content = TextEntity(Body, QStringLiteral("plain"), false);
    }
    // Each attachment part says "Content-Disposition: attachment" itself;
    // the message as a whole carries no disposition, since "attachment" on
    // it would tell mail readers not to show the report text inline.
    if (!Attachments.AttachedFiles.isEmpty()) {
        // The text built so far becomes the first part, so an HTML mail with files nests as
        // mixed(alternative(plain, html), files).
        QList<TEntity> parts{content};
        for (const QString &line : Attachments.AttachedFiles)
            if (!line.trimmed().isEmpty())
                parts << AttachmentEntity(line);
        content = Multipart("mixed", parts);
    }

    QByteArray head;
    head += "From: " + Mailbox(From) + "\r\n";
    if (!Subject.isEmpty())
        head += "Subject: " + HeaderText(Subject) + "\r\n";
    // A list without a usable address gives an empty string and then no header. BCCList is left
    // out on purpose, so these recipients stay hidden from the others.
    const QByteArray to = AddressList(Recipients);
    if (!to.isEmpty())
        head += "To: " + to + "\r\n";
    const QByteArray cc = AddressList(CCList);
    if (!cc.isEmpty())
        head += "Cc: " + cc + "\r\n";
    head += "Date: " + RfcDate(QDateTime::currentDateTime()) + "\r\n";
    head += "Message-ID: " + MessageId(From) + "\r\n";
    head += "MIME-Version: 1.0\r\n";
    // Both tables are indexed by the value of Priority, so their order must follow the
    // enumeration, from highest to lowest; a new value there needs an entry in each.
    static const char *const kPriorities[] = {"1 (Highest)", "2 (High)", "3 (Normal)", "4 (Low)", "5 (Lowest)"};
    static const char *const kImportance[] = {"high", "high", "normal", "low", "low"};
    if (Priority != TMessagePriority::mpNormal) {
        head += QByteArray("X-Priority: ") + kPriorities[int(Priority)] + "\r\n";
        head += QByteArray("Importance: ") + kImportance[int(Priority)] + "\r\n";
    }
    for (const auto &h : fExtraHeaders) {
        // Colons and control characters would break the header line, so "X:Y" is written as "XY";
        // a name with nothing left is skipped.
        const QByteArray name = RemoveControlChars(h.first).remove(QLatin1Char(':')).trimmed().toLatin1();
        if (!name.isEmpty())
            head += name + ": " + HeaderText(h.second) + "\r\n";
    }
    return head + content.Headers + "\r\n" + content.Body;
}

bool TmMailer::SaveToFile(const QString &AFilename)
{
    try {
        // Built before the file is opened, so a failure here, such as an unreadable attachment,
        // leaves an existing file as it was.
        const QByteArray message = BuildMessage();
        TFile f;
        if (f.Open(AFilename, TFile::faWrite, TFile::fcCreateAlways) != 0)
            return false;
        int64_t done = 0;
        // A short write counts as a failure too, even when no error is reported.
        return f.Write(message.constData(), message.size(), done) == 0 && done == message.size();
    } catch (...) {
        return false;
    }
}

bool TmMailer::Send()
{
    // Errors and the fallback flag describe the latest Send only, so callers must read them before
    // the next.
    fErrorList.clear();
    fPlainFallback = false;
    fIdLogFile->StartRun(); // each mail is a run of its own for the log's limit
    std::shared_ptr<TTlsContext> tls;
    if (fUseTLS != TUseTls::utNoTLSSupport) {
        QString error;
        tls = CreateClientTlsContext(fCertDir, fRoot, fCert, fKey, [this] { return SSLPasswordHandler(); }, error,
                                     true);
        // In each mode with TLS a missing context ends the call before any connection; even the
        // explicit mode does not turn to a plain one for this.
        if (!tls) {
            AddError(TSendErrorType::seNoSecure, SslSessionErrorText(error));
            if (!error.isEmpty())
                fIdLogFile->ErrorEntry({SslSessionErrorText(QString()), error});
            return false;
        }
    }
    try {
        const QByteArray message = BuildMessage();
        TSmtpSession session(*this, *fIdLogFile, tls);
        session.Run(message);
    } catch (const ENetError &e) {
        AddError(TSendErrorType::seSmtp, e.Message);
    } catch (...) {
        AddError(TSendErrorType::seUnknown,
                 QStringLiteral("Unknown or other error: Can not determine owner, other error, or the error can "
                                "not be revealed."));
    }
    // False does not mean that nobody got the mail: a single refused recipient is enough.
    return fErrorList.isEmpty();
}

void TmMailer::SmtpFailedRecipient(const QString &AAddress, int32_t, const QString &AText, bool &AContinue)
{
    AContinue = ContinueOnFailedRecipient;
    // The address is what the user can act on; the server's text, freed of control characters,
    // stands in when there is none.
    AddError(TSendErrorType::seFailedRecipient, AAddress.isEmpty() ? RemoveControlChars(AText) : AAddress);
}

void TmMailer::SmtpWorkBegin(TWorkMode AWorkMode, int64_t AMessageSize)
{
    if (OnBeginSend)
        OnBeginSend(*this, AWorkMode, AMessageSize);
}

void TmMailer::SmtpWork(TWorkMode AWorkMode, int64_t AWorkCount)
{
    // Called after every piece of the message; a handler takes the place of ProcessMessages.
    if (OnSending)
        OnSending(*this, AWorkMode, AWorkCount);
    else
        ProcessMessages();
}

void TmMailer::SmtpWorkEnd(TWorkMode AWorkMode)
{
    if (OnEndSend)
        OnEndSend(*this, AWorkMode);
}

void TmMailer::SmtpConnected()
{
    if (OnConnected)
        OnConnected(*this);
}

void TmMailer::SmtpDisconnected()
{
    if (OnDisconnected)
        OnDisconnected(*this);
}

} // namespace vl
