/*
 * Drives TmMailer against a local SMTP peer and compares what the peer recorded with what the
 * mailer was given. The usual path is: start a peer, point a mailer at it with Aim, change the
 * fields under test, call Send, then read the peer's record as JSON or raw bytes and the mailer's
 * ErrorList. Most tests run a table of cases in a loop; where a peer or mailer outlives one case,
 * message counts carry over and every varied field is set again. Tree, Payload and ErrorsText
 * flatten results into plain strings or bytes, so one comparison covers structure, content or
 * errors.
 */
#include "engine/Mailer.h"

#include "common/TestUtils.h"
#include "mail/SmtpPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;
using test::StartSmtpPeer;
using test::TSmtpPeer;
using test::TSmtpPeerOptions;
using test::TSmtpTls;

// Non-ASCII text is written as escaped UTF-8 bytes, so the tests do not depend on the source
// file's encoding. A literal is split where the next letter is a hex digit: in "\x9f" "e" the e
// would otherwise join the escape.
QString U(const char *AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

// The MIME tree as the peer's parser saw it: "depth:type;charset;cte;filename"
// per part, joined by " | " (empty fields stay empty).
QString Tree(const QJsonObject &AMessage)
{
    QStringList parts;
    // The values are copied on purpose: iterating a JSON array yields lightweight references, not
    // QJsonValue objects.
    for (const QJsonValue v : AMessage[QStringLiteral("parts")].toArray()) {
        const QJsonObject p = v.toObject();
        // The depth fills %1 first; the four strings then go in through a single arg call, so a
        // percent sign in a file name is not taken for a placeholder. A lone UTF-8 text part gives
        // "0:text/plain;utf-8;8bit;", its empty file name leaving the last semicolon bare.
        parts << QStringLiteral("%1:%2;%3;%4;%5")
                     .arg(p[QStringLiteral("depth")].toInt())
                     .arg(p[QStringLiteral("content_type")].toString(), p[QStringLiteral("charset")].toString(),
                          p[QStringLiteral("cte")].toString(), p[QStringLiteral("filename")].toString());
    }
    return parts.join(QStringLiteral(" | "));
}

// The decoded content of part AIndex (0-based, in walk order), line
// breaks as LF.
QByteArray Payload(const QJsonObject &AMessage, int AIndex)
{
    // The index counts multipart containers too. In an alternative message part 0 is the
    // container, the plain text is part 1 and the HTML part 2.
    const QJsonObject p = AMessage[QStringLiteral("parts")].toArray()[AIndex].toObject();
    // The content travels through JSON as base64, so NUL and bytes above 0x7f survive. The line
    // break conversion applies to binary parts as well: the five bytes a, NUL, b, CR, LF come back
    // as four, which the expected values allow for.
    return QByteArray::fromBase64(p[QStringLiteral("payload_b64")].toString().toLatin1()).replace("\r\n", "\n");
}

using test::Header;
using test::Rcpts;

// A sender aimed at the peer with one recipient and a short body.
void Aim(TmMailer &AMailer, const TSmtpPeer &APeer)
{
    // Sets neither credentials, content type nor transfer security. Tests that need another host,
    // sender or recipient list must assign it after this call, or it is overwritten here.
    AMailer.Host = APeer.Host;
    AMailer.Port = APeer.Port;
    AMailer.From = TEmailAddressItem(QStringLiteral("backup@example.com"), QStringLiteral("Velkor"));
    AMailer.Recipients.SetEMailAddresses(QStringLiteral("user@example.com"));
    AMailer.Subject = QStringLiteral("Backup report");
    AMailer.Body = QStringList{QStringLiteral("All done.")};
}

// Gives "type:message" per error, joined by " / ", with the type as the enum's number. A test can
// so check the number of errors, their order, kind and wording in one comparison, and an empty
// list gives an empty string.
QString ErrorsText(const TSendErrors &AErrors)
{
    QStringList list;
    for (const TSendError &e : AErrors)
        list << QStringLiteral("%1:%2").arg(int(e.ErrType)).arg(e.ErrMsg);
    return list.join(QStringLiteral(" / "));
}

// ---- Message structure ----------------------------------------------------------

TEST(MailerTest, MimeStructureAsReceived)
{
    // The peer serves all cases of this test, so its messages are numbered through from 1 in the
    // order of the table.
    VL_START_SMTP(peer, StartSmtpPeer({}));
    const QString dir = test::MakeTempDir(QStringLiteral("att"));
    static const char pdfBytes[] = "%PDF-1.4\x00\x01\x02\xff binary";
    // The length is passed because the data holds a NUL after "%PDF-1.4"; as a C string it would
    // end there. Subtracting 1 drops only the terminator, leaving 19 bytes.
    const QByteArray pdf(pdfBytes, sizeof pdfBytes - 1);
    test::WriteBytes(dir + U("/Bericht \xc3\xa4.pdf"), pdf);
    test::WriteBytes(dir + QStringLiteral("/notes.log"), "line one\nline two\n");
    // Six bytes given by count, since the first one is NUL and a C string would be empty.
    test::WriteBytes(dir + QStringLiteral("/data.xyz"), QByteArray("\x00\x10 raw", 6));
    test::WriteBytes(dir + QStringLiteral("/nul.txt"), QByteArray("a\0b\r\n", 5)); // 8bit cannot carry NUL

    // The second and third lines test dot-stuffing: in SMTP a line holding a single dot ends the
    // message, so an unstuffed "." would cut the body off there.
    const QStringList latinBody{U("Gr\xc3\xbc\xc3\x9f" "e"), QStringLiteral(".hidden"), QStringLiteral(".")};
    struct TCase {
        const char *Name;
        TContentType Type;
        QStringList Body, Html, Attached;
        QString Tree;
        QList<QPair<int, QByteArray>> Payloads; // part index, decoded content
    };
    // Text and HTML together make a multipart/alternative with the text first; HTML alone stays a
    // single part. An attachment entry may carry a type after "|", and "octet-stream" without a
    // slash arrives as application/octet-stream. The 1500-character line is longer than the 998
    // characters mail allows, so it has to go out as quoted-printable, where the "=" in the text
    // must be escaped as well.
    const QList<TCase> cases{
        {"ascii", TContentType::ctAscii, latinBody, {}, {}, QStringLiteral("0:text/plain;iso-8859-1;8bit;"),
         {{0, "Gr\xfc\xdf" "e\n.hidden\n.\n"}}},
        {"utf8", TContentType::ctUtf8, {U("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x82\xac")}, {}, {},
         QStringLiteral("0:text/plain;utf-8;8bit;"),
         {{0, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x82\xac\n"}}},
        {"html and text", TContentType::ctHtml, {QStringLiteral("plain")}, {QStringLiteral("<p>html</p>")}, {},
         QStringLiteral("0:multipart/alternative;;; | 1:text/plain;iso-8859-1;8bit; | 1:text/html;iso-8859-1;8bit;"),
         {{1, "plain\n"}, {2, "<p>html</p>\n"}}},
        {"html only", TContentType::ctHtml, {}, {QStringLiteral("<p>html</p>")}, {},
         QStringLiteral("0:text/html;iso-8859-1;8bit;"), {{0, "<p>html</p>\n"}}},
        {"long line", TContentType::ctAscii, {QString(1500, u'a') + U("\xc3\xa9=")}, {}, {},
         QStringLiteral("0:text/plain;iso-8859-1;quoted-printable;"),
         {{0, QByteArray(1500, 'a') + "\xe9=\n"}}},
        {"attachments", TContentType::ctHtml, {QStringLiteral("plain")}, {QStringLiteral("<b>x</b>")},
         {dir + U("/Bericht \xc3\xa4.pdf"), dir + QStringLiteral("/notes.log|text/plain"),
          dir + QStringLiteral("/data.xyz|octet-stream"), dir + QStringLiteral("/nul.txt")},
         U("0:multipart/mixed;;; | 1:multipart/alternative;;; | 2:text/plain;iso-8859-1;8bit; | "
           "2:text/html;iso-8859-1;8bit; | 1:application/pdf;;base64;Bericht \xc3\xa4.pdf | "
           "1:text/plain;;8bit;notes.log | 1:application/octet-stream;;base64;data.xyz | "
           "1:text/plain;;base64;nul.txt"),
         {{2, "plain\n"}, {4, pdf}, {5, "line one\nline two\n"}, {6, QByteArray("\x00\x10 raw", 6)},
          {7, QByteArray("a\0b\n", 4)}}},
    };
    // The same mailer sends all cases, so the loop assigns type, both bodies and the attachments
    // each time, empty lists included. Leaving one out would let the HTML or files of an earlier
    // case slip into a later message.
    TmMailer mailer;
    Aim(mailer, *peer);
    int sent = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        mailer.ContentType = c.Type;
        mailer.Body = c.Body;
        mailer.HTMLBody = c.Html;
        mailer.Attachments.AttachedFiles = c.Attached;
        // Stops the test on failure, because without a new message the numbering in sent would no
        // longer match the peer's.
        ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
        const QJsonObject m = peer->Message(++sent);
        EXPECT_EQ(Tree(m), c.Tree);
        for (const auto &[index, content] : c.Payloads)
            EXPECT_EQ(Payload(m, index), content) << "part " << index;
    }
    // The attachments carry the disposition, not the message: its text stays inline.
    EXPECT_FALSE(peer->Message(sent)[QStringLiteral("headers")].toObject().contains(
        QStringLiteral("Content-Disposition")));
    // Relies on the attachments case being last in the table: sent still points at its message,
    // which has four files. The check that follows takes message 1, so the case with the dot lines
    // must stay first.
    EXPECT_EQ(peer->Raw(sent).count("Content-Disposition: attachment;"), 4);
    // Lines starting with a dot arrive as they were (dot-stuffed on the wire).
    EXPECT_TRUE(peer->Raw(1).contains("\r\n.hidden\r\n.\r\n"));
}

// Checks envelope and headers separately, since they differ by design: the envelope names every
// recipient, while the header block must not reveal the blind copies.
TEST(MailerTest, HeadersEnvelopeAndPriority)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    TmMailer mailer;
    Aim(mailer, *peer);
    mailer.From = TEmailAddressItem(QStringLiteral("backup@example.com"), U("J\xc3\xb6rg M\xc3\xbcller"));
    // The comma inside the quoted name must not split the entry, so two recipients result here,
    // not three.
    mailer.Recipients.SetEMailAddresses(QStringLiteral("\"Doe, Jane\" <jane@example.com>; bob@example.com"));
    mailer.CCList.SetEMailAddresses(QStringLiteral("Carol <carol@example.com>"));
    // The line breaks are dropped and the rest is kept as one address, with RSET in the middle of
    // it. Were they sent as they are, the server would read RSET as a command of its own.
    mailer.BCCList.Add(QStringLiteral("hid\r\nRSET\r\nden@example.com")); // no command smuggled in
    // The en dash and umlauts force an encoded header, and the 60 trailing letters make it too
    // long for one line. It must be folded, and still decode to exactly this text.
    const QString subject = U("Sicherung \xe2\x80\x93 Fehler in \xc3\xbc" "berwachung ") + QString(60, u'x');
    mailer.Subject = subject;
    mailer.Priority = TMessagePriority::mpHigh;
    mailer.AddExtraHeader(QStringLiteral("X-Velkor-Task"), QStringLiteral("first"));
    // Header names are matched without regard to case, so this replaces the value "first" instead
    // of adding a second header.
    mailer.AddExtraHeader(QStringLiteral("x-velkor-task"), U("T\xc3\xa4glich"));
    // An empty value sets no header and removes one set before.
    mailer.AddExtraHeader(QStringLiteral("Reply-To"), QStringLiteral("old@example.com"));
    mailer.AddExtraHeader(QStringLiteral("reply-to"), QString());
    // A value of blanks counts as empty, so no Sender header appears.
    mailer.AddExtraHeader(QStringLiteral("Sender"), QStringLiteral(" "));
    ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();

    const QJsonObject m = peer->Message(1);
    EXPECT_EQ(m[QStringLiteral("mail_from")].toString(), QStringLiteral("backup@example.com"));
    // The envelope order is To, then Cc, then Bcc, with display names stripped.
    EXPECT_EQ(Rcpts(m), (QStringList{QStringLiteral("jane@example.com"), QStringLiteral("bob@example.com"),
                                     QStringLiteral("carol@example.com"), QStringLiteral("hidRSETden@example.com")}));
    EXPECT_EQ(m[QStringLiteral("helo")].toString(), QStringLiteral("Test"));
    EXPECT_EQ(Header(m, "Subject"), subject);
    EXPECT_EQ(Header(m, "From"), U("J\xc3\xb6rg M\xc3\xbcller <backup@example.com>"));
    EXPECT_EQ(Header(m, "To"), QStringLiteral("\"Doe, Jane\" <jane@example.com>, bob@example.com"));
    EXPECT_EQ(Header(m, "Cc"), QStringLiteral("Carol <carol@example.com>"));
    // The blind copy recipient was in the envelope above, but no header may show it.
    EXPECT_EQ(Header(m, "Bcc"), QString());
    EXPECT_EQ(Header(m, "X-Priority"), QStringLiteral("2 (High)"));
    EXPECT_EQ(Header(m, "X-Velkor-Task"), U("T\xc3\xa4glich"));
    // The search text leaves out the first letter of the name, so it finds both spellings,
    // "X-Velkor" and "x-velkor". A count of 1 shows that the second call replaced the first
    // header.
    EXPECT_EQ(peer->Raw(1).count("elkor-Task:"), 1);
    EXPECT_FALSE(m[QStringLiteral("headers")].toObject().contains(QStringLiteral("Reply-To")));
    EXPECT_FALSE(m[QStringLiteral("headers")].toObject().contains(QStringLiteral("Sender")));
    // Every header line is ASCII and within the line limit.
    const QByteArray head = peer->Raw(1).left(peer->Raw(1).indexOf("\r\n\r\n"));
    // Splitting at LF leaves the CR on the lines, so the limit of 80 allows 79 characters plus
    // that CR.
    for (const QByteArray &line : head.split('\n')) {
        EXPECT_LE(line.size(), 80) << line.constData();
        // A byte above 0x7f is negative in a signed char, so this catches umlauts that went out
        // without being encoded.
        for (const char ch : line)
            EXPECT_GE(ch, 0) << line.constData();
    }
}

// One UTF-8 message must not change how later messages are encoded; text
// that the Latin-1 label cannot carry goes out as UTF-8 instead of "?".
TEST(MailerTest, CharsetIsChosenPerMessage)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    TmMailer mailer;
    Aim(mailer, *peer);
    // The order matters: a Latin-1 message follows the UTF-8 one, and another follows the euro
    // sign, which Latin-1 lacks and which switches that message to UTF-8 despite ctAscii. Moving
    // the cases apart into separate mailers would no longer show whether the choice sticks.
    const struct {
        TContentType Type;
        QString Text;
        QString Charset;
        QByteArray Bytes;
    } cases[] = {
        {TContentType::ctUtf8, U("caf\xc3\xa9"), QStringLiteral("utf-8"), "caf\xc3\xa9\n"},
        {TContentType::ctAscii, U("caf\xc3\xa9"), QStringLiteral("iso-8859-1"), "caf\xe9\n"},
        {TContentType::ctAscii, U("5 \xe2\x82\xac"), QStringLiteral("utf-8"), "5 \xe2\x82\xac\n"},
        {TContentType::ctAscii, U("caf\xc3\xa9"), QStringLiteral("iso-8859-1"), "caf\xe9\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        mailer.ContentType = c.Type;
        mailer.Body = QStringList{c.Text};
        ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
        const QJsonObject m = peer->Message(++n);
        SCOPED_TRACE(n);
        EXPECT_EQ(m[QStringLiteral("parts")].toArray()[0].toObject()[QStringLiteral("charset")].toString(),
                  c.Charset);
        // Checks the bytes as well as the label: é must be the two bytes c3 a9 under utf-8 but the
        // single byte e9 under iso-8859-1.
        EXPECT_EQ(Payload(m, 0), c.Bytes);
    }
}

// Saving needs no server, so neither host nor port is set.
TEST(MailerTest, SaveToFileWritesTheMessageAndFailsForAMissingAttachment)
{
    const QString dir = test::MakeTempDir();
    TmMailer mailer;
    mailer.From = TEmailAddressItem(QStringLiteral("a@example.com"));
    mailer.Recipients.Add(QStringLiteral("b@example.com"));
    mailer.Body = QStringList{QStringLiteral("hello")};
    ASSERT_TRUE(mailer.SaveToFile(dir + QStringLiteral("/m.eml")));
    const QByteArray saved = test::ReadBytes(dir + QStringLiteral("/m.eml"));
    // From comes first in the header block, and a sender without a display name is written as the
    // bare address, without angle brackets.
    EXPECT_TRUE(saved.startsWith("From: a@example.com\r\n"));
    // The blank line ends the headers; the body line given without a break gets its own CRLF.
    EXPECT_TRUE(saved.endsWith("\r\n\r\nhello\r\n"));

    mailer.Attachments.AttachedFiles = QStringList{dir + QStringLiteral("/missing.pdf")};
    EXPECT_FALSE(mailer.SaveToFile(dir + QStringLiteral("/m2.eml")));
    EXPECT_FALSE(mailer.Send());
    // Two calls have failed by now, yet the list holds one entry, and its type is the general one
    // rather than an SMTP error, as no server was involved.
    ASSERT_EQ(mailer.ErrorList().size(), 1);
    EXPECT_EQ(mailer.ErrorList()[0].ErrType, TSendErrorType::seUnknown);
}

// Comma and semicolon both separate entries, blanks around them are dropped, and a trailing
// separator adds no empty entry. Inside quotes a comma is plain text and a backslash escapes a
// quote.
TEST(MailerTest, AddressListsParse)
{
    // In the Names column "A|" means two entries, the second without a name; joining keeps the
    // empty one visible through the separator.
    const struct {
        const char *Text;
        const char *Addresses, *Names; // "|"-separated
    } cases[] = {
        {"a@x.org", "a@x.org", ""},
        {" A <a@x.org> , b@y.org;", "a@x.org|b@y.org", "A|"},
        {"\"Doe, Jane\" <j@x.org>; \"Q \\\"Q\\\"\" <q@x.org>", "j@x.org|q@x.org", "Doe, Jane|Q \"Q\""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        TEmailAddressList list;
        list.SetEMailAddresses(QString::fromLatin1(c.Text));
        QStringList addresses, names;
        for (const TEmailAddressItem &i : list) {
            addresses << i.Address;
            names << i.Name;
        }
        EXPECT_EQ(addresses.join(u'|'), QString::fromLatin1(c.Addresses)) << c.Text;
        EXPECT_EQ(names.join(u'|'), QString::fromLatin1(c.Names)) << c.Text;
    }
}

// ---- Authentication and the protocol log ---------------------------------------

TEST(MailerTest, EachSaslMechanismAuthenticates)
{
    // The peer offers a single mechanism per round, which leaves the mailer no other to fall back
    // on, so a successful login proves that very mechanism.
    for (const char *mech : {"LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1"}) {
        SCOPED_TRACE(mech);
        TSmtpPeerOptions options;
        options.Mechanisms = QStringList{QString::fromLatin1(mech)};
        VL_START_SMTP(peer, StartSmtpPeer(options));
        TmMailer mailer;
        Aim(mailer, *peer);
        mailer.UserId = peer->User;
        mailer.Password = peer->Password;
        // No log name is set here, so the log is read from its default place, SmtpLog.txt in the
        // mailer's temporary folder.
        mailer.SetWriteLogFile(true);
        ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();
        // The name comes from the server's side. It shows that a login took place and not merely
        // that the mail was accepted.
        EXPECT_EQ(peer->Message(1)[QStringLiteral("login")].toString(), peer->User);

        // The log shows the dialogue but no credentials in any form.
        const QByteArray log = test::ReadBytes(MailerTempPath() + QStringLiteral("SmtpLog.txt"));
        EXPECT_TRUE(log.contains(" Sent: EHLO Test\n")) << log.constData();
        // 235 is the SMTP reply for a successful login, so the log is known to cover the part of
        // the dialogue in which credentials were exchanged.
        EXPECT_TRUE(log.contains(" Recv: 235 ")) << log.constData();
        const QByteArray user = peer->User.toUtf8(), pass = peer->Password.toUtf8();
        // Covers the password in clear, password and user name in base64 as LOGIN sends them, and
        // the PLAIN form, which is base64 of NUL, user, NUL, password in one piece.
        for (const QByteArray &secret : {pass, pass.toBase64(), user.toBase64(),
                                         (QByteArray(1, '\0') + user + '\0' + pass).toBase64()})
            EXPECT_FALSE(log.contains(secret)) << secret.constData() << "\n" << log.constData();
        // The next round uses the same file name; removing the log keeps its checks from being met
        // by lines of this round.
        QFile::remove(MailerTempPath() + QStringLiteral("SmtpLog.txt"));
    }
}

// A login is attempted only when both user name and password are given. With one of them missing
// the mail goes out without AUTH, and a wrong password fails the send with a single error.
TEST(MailerTest, CredentialsDecideWhetherToAuthenticate)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    const struct {
        QString User, Password;
        bool Ok;
        QString Login; // as the server saw it; empty: no AUTH
    } cases[] = {
        {QStringLiteral("velkor"), QString(), true, QString()},
        {QString(), QStringLiteral("x"), true, QString()},
        {QStringLiteral("velkor"), peer->Password, true, QStringLiteral("velkor")},
        {QStringLiteral("velkor"), QStringLiteral("wrong"), false, QString()},
    };
    // Counts the messages that should have reached the shared peer. A refused login must leave the
    // peer's count at this value.
    int received = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE((c.User + QLatin1Char('/') + c.Password).toStdString());
        TmMailer mailer;
        Aim(mailer, *peer);
        mailer.UserId = c.User;
        mailer.Password = c.Password;
        EXPECT_EQ(mailer.Send(), c.Ok) << ErrorsText(mailer.ErrorList()).toStdString();
        if (!c.Ok) {
            ASSERT_EQ(mailer.ErrorList().size(), 1);
            EXPECT_EQ(mailer.ErrorList()[0].ErrType, TSendErrorType::seSmtp);
            EXPECT_EQ(mailer.ErrorList()[0].ErrMsg, QStringLiteral("Authentication Failed"));
            EXPECT_EQ(peer->MessageCount(), received);
            continue;
        }
        ASSERT_EQ(peer->MessageCount(), ++received);
        EXPECT_EQ(peer->Message(received)[QStringLiteral("login")].toString(), c.Login);
    }
}

// ---- Refused recipients ------------------------------------------------------------

TEST(MailerTest, RefusedRecipient)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    // The expected form of a refused recipient in ErrorsText: error type 2 with the bare address
    // as its message.
    const QString refused = QStringLiteral("2:") + peer->Rejected;
    // With GoOn the refused address is reported and the others still get the mail. Without it the
    // send stops, and a second error carries the server's reply. If nobody is left to deliver to,
    // GoOn does not help and a general error follows the address.
    const struct {
        bool GoOn;
        QString To, Cc;
        QString Errors;    // ErrorsText
        QStringList Rcpts; // delivered to; empty: nothing sent
    } cases[] = {
        {true, QStringLiteral("a@example.com, ") + peer->Rejected, QStringLiteral("c@example.com"), refused,
         {QStringLiteral("a@example.com"), QStringLiteral("c@example.com")}},
        {false, QStringLiteral("a@example.com, ") + peer->Rejected, QStringLiteral("c@example.com"),
         refused + QStringLiteral(" / 1:550 5.1.1 Mailbox unavailable"), {}},
        {true, peer->Rejected, QString(), refused + QStringLiteral(" / 1:No recipient was accepted."), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.To + QLatin1Char('/') + QString::number(c.GoOn)).toStdString());
        // The peer is shared, so the check is against the count before this case: one more if
        // somebody was accepted, else the same.
        const int before = peer->MessageCount();
        TmMailer mailer;
        Aim(mailer, *peer);
        mailer.ContinueOnFailedRecipient = c.GoOn;
        mailer.Recipients.SetEMailAddresses(c.To);
        mailer.CCList.SetEMailAddresses(c.Cc);
        // False in all three cases, even the first, where two recipients do get the mail. A caller
        // has to read the error list to tell a partial delivery from none.
        EXPECT_FALSE(mailer.Send());
        EXPECT_EQ(ErrorsText(mailer.ErrorList()), c.Errors);
        ASSERT_EQ(peer->MessageCount(), before + (c.Rcpts.isEmpty() ? 0 : 1));
        if (!c.Rcpts.isEmpty()) {
            EXPECT_EQ(Rcpts(peer->Message(before + 1)), c.Rcpts);
        }
    }
}

// ---- TLS ---------------------------------------------------------------------------

std::unique_ptr<TmMailer> TlsMailer(const QString &APwd = test::SmtpCerts().KeyPassword)
{
    // The file names are given apart from the folder they lie in. The pass phrase defaults to the
    // one that opens the client key; a test passes another to make loading the key fail.
    const test::TSmtpCerts &certs = test::SmtpCerts();
    return std::make_unique<TmMailer>(certs.Dir, QStringLiteral("root.pem"), QStringLiteral("client.crt"),
                                      QStringLiteral("client.key"), APwd);
}

TEST(MailerTest, TlsModes)
{
    // stExplicit takes TLS when the server offers it, stRequired insists on it, and stImplicit
    // starts with the handshake at once. The two cases against a server without TLS differ only in
    // the mode and show the difference: one delivers in plain text, the other sends nothing.
    const struct {
        TSmtpTls Server;
        TSecTransfer Mode;
        bool Ok, Tls;
    } cases[] = {
        {TSmtpTls::StartTls, TSecTransfer::stExplicit, true, true},
        {TSmtpTls::StartTls, TSecTransfer::stRequired, true, true},
        {TSmtpTls::Implicit, TSecTransfer::stImplicit, true, true},
        {TSmtpTls::None, TSecTransfer::stExplicit, true, false},  // STARTTLS not offered: plain
        {TSmtpTls::None, TSecTransfer::stRequired, false, false}, // ... but never when required
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Mode));
        TSmtpPeerOptions options;
        options.Tls = c.Server;
        VL_START_SMTP(peer, StartSmtpPeer(options));
        auto mailer = TlsMailer();
        ASSERT_TRUE(mailer->TLSAvail());
        Aim(*mailer, *peer);
        mailer->UserId = peer->User;
        mailer->Password = peer->Password;
        mailer->SetSecureTransfer(c.Mode);
        EXPECT_EQ(mailer->Send(), c.Ok) << ErrorsText(mailer->ErrorList()).toStdString();
        ASSERT_EQ(peer->MessageCount(), c.Ok ? 1 : 0);
        if (c.Ok) {
            EXPECT_EQ(peer->Message(1)[QStringLiteral("tls")].toBool(), c.Tls);
            // A login is expected in the plain text case too, which by the rule in
            // NoReadablePasswordWithoutTls needs a challenge mechanism among those the peer offers
            // by default.
            EXPECT_EQ(peer->Message(1)[QStringLiteral("login")].toString(), peer->User);
        } else {
            ASSERT_EQ(mailer->ErrorList().size(), 1);
            EXPECT_EQ(mailer->ErrorList()[0].ErrType, TSendErrorType::seSmtp);
        }
    }
}

// Without certificate files TLS runs without a client certificate; a
// certificate file that is named and there but unusable (its key missing,
// the key under another pass phrase) sends nothing, not even a connection
// attempt, and the error names the cause. Without the root file the
// server is trusted through the system's certificates (SSL_CERT_FILE
// stands in for them here).
TEST(MailerTest, TlsWithAndWithoutCertificateFiles)
{
    const test::TSmtpCerts &certs = test::SmtpCerts();
    // Has to be set before the first mailer is used and lasts until the test ends. It is what lets
    // the three cases that work without a root file accept the server's certificate.
    const test::TScopedEnv env{{"SSL_CERT_FILE", certs.ServerCert}};
    const QString empty = test::MakeTempDir(QStringLiteral("nocerts"));
    // In the "no files" case the names are set but the folder is empty, which counts as having no
    // certificate. In "key missing" the certificate itself is there, so the missing key is an
    // error instead of a silent go-ahead without one.
    const struct {
        const char *Name;
        QString Dir, Root, Cert, Key, Pwd;
        const char *Cause; // empty: delivered over TLS
    } cases[] = {
        {"no names", QString(), QString(), QString(), QString(), QString(), ""},
        {"no files", empty, u"root.pem"_s, u"client.crt"_s, u"client.key"_s, certs.KeyPassword, ""},
        {"no root", certs.Dir, QString(), u"client.crt"_s, u"client.key"_s, certs.KeyPassword, ""},
        {"key missing", certs.Dir, u"root.pem"_s, u"client.crt"_s, u"missing.key"_s, certs.KeyPassword,
         "Missing certificate file: "},
        {"wrong pass phrase", certs.Dir, u"root.pem"_s, u"client.crt"_s, u"client.key"_s, u"wrong"_s,
         "Could not load key "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Both ways into TLS are tried, since STARTTLS begins with a plain dialogue while implicit
        // TLS shakes hands first; the outcome must be the same.
        for (const auto &[server, mode] : {std::pair{TSmtpTls::StartTls, TSecTransfer::stRequired},
                                           std::pair{TSmtpTls::Implicit, TSecTransfer::stImplicit}}) {
            TSmtpPeerOptions options;
            options.Tls = server;
            VL_START_SMTP(peer, StartSmtpPeer(options));
            // Only the "no names" case has neither folder nor certificate name, and it uses the
            // default constructor to cover a mailer that was told nothing about certificates.
            auto mailer = c.Dir.isEmpty() && c.Cert.isEmpty() ? std::make_unique<TmMailer>()
                                                              : std::make_unique<TmMailer>(c.Dir, c.Root, c.Cert,
                                                                                           c.Key, c.Pwd);
            Aim(*mailer, *peer);
            mailer->SetSecureTransfer(mode);
            const bool sent = mailer->Send();
            if (*c.Cause == 0) {
                EXPECT_TRUE(sent) << ErrorsText(mailer->ErrorList()).toStdString();
                ASSERT_EQ(peer->MessageCount(), 1);
                EXPECT_TRUE(peer->Message(1)[QStringLiteral("tls")].toBool());
            } else {
                EXPECT_FALSE(sent);
                ASSERT_EQ(mailer->ErrorList().size(), 1);
                EXPECT_EQ(mailer->ErrorList()[0].ErrType, TSendErrorType::seNoSecure);
                // Compares only the beginning, as the message goes on with details of the file
                // concerned.
                EXPECT_TRUE(mailer->ErrorList()[0].ErrMsg.startsWith(u"Error creating SSL session. "_s +
                                                                     QString::fromUtf8(c.Cause)))
                    << mailer->ErrorList()[0].ErrMsg.toStdString();
                // Zero connections show that the certificate files are checked before the mailer
                // contacts the server.
                EXPECT_EQ(peer->Connections(), 0);
            }
        }
    }
}

// The server's certificate must lead to a trusted root and name the host:
// a certificate for another name, or one nobody vouches for, is refused
// inside the handshake with the reason, over STARTTLS ("TLS if
// available" too: a failed check is no reason to go on in plain text) and
// implicit TLS, and the server sees neither AUTH nor MAIL. A fingerprint
// the settings keep, or one the user confirms, lets such a server in.
TEST(MailerTest, ServerCertificateIsVerified)
{
    const test::TSmtpCerts &certs = test::SmtpCerts();
    const QString untrustedPrint = test::Sha256Fingerprint(certs.UntrustedCert);
    // A SHA-256 digest has 32 bytes: 64 hex digits and 31 separators make 95 characters. This
    // fails early if the helper returns nothing or another format, before the comparisons below
    // depend on it.
    ASSERT_EQ(untrustedPrint.size(), 95);
    // aNone installs no handler at all, which must refuse a bad certificate just as a handler
    // answering no does.
    enum TAsk { aNone, aYes, aNo };
    // For the wrong-name cases the root file trusts the certificate, so the name is the only thing
    // left to fail; the reason differs between an IP address and a host name. A stored fingerprint
    // is compared without regard to case, and it admits just the certificate it belongs to, not
    // whatever the server shows.
    const struct {
        const char *Name;
        QString Cert, Key, Host, Root, Stored;
        TAsk Ask;
        QString Refusal; // empty: delivered
    } cases[] = {
        {"trusted by the root file", certs.ServerCert, certs.ServerKey, u"127.0.0.1"_s, u"root.pem"_s, {}, aNone, {}},
        {"self-signed, trusted by nobody", certs.UntrustedCert, certs.UntrustedKey, u"127.0.0.1"_s, u"root.pem"_s,
         {}, aNone, u"self-signed certificate"_s},
        {"another name, asked for an address", certs.OtherCert, certs.OtherKey, u"127.0.0.1"_s, u"other.pem"_s, {},
         aNone, u"IP address mismatch"_s},
        {"another name, asked for a name", certs.OtherCert, certs.OtherKey, u"localhost"_s, u"other.pem"_s, {},
         aNone, u"hostname mismatch"_s},
        {"stored fingerprint", certs.UntrustedCert, certs.UntrustedKey, u"127.0.0.1"_s, u"root.pem"_s,
         untrustedPrint.toUpper(), aNone, {}},
        {"stored fingerprint of another certificate", certs.OtherCert, certs.OtherKey, u"127.0.0.1"_s,
         u"other.pem"_s, untrustedPrint, aNone, u"IP address mismatch"_s},
        {"confirmed by the user", certs.UntrustedCert, certs.UntrustedKey, u"127.0.0.1"_s, u"root.pem"_s, {}, aYes,
         {}},
        {"declined by the user", certs.UntrustedCert, certs.UntrustedKey, u"127.0.0.1"_s, u"root.pem"_s, {}, aNo,
         u"self-signed certificate"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto &[server, mode] : {std::pair{TSmtpTls::StartTls, TSecTransfer::stExplicit},
                                           std::pair{TSmtpTls::Implicit, TSecTransfer::stImplicit}}) {
            SCOPED_TRACE(int(mode));
            TSmtpPeerOptions options;
            options.Tls = server;
            options.Cert = c.Cert;
            options.Key = c.Key;
            VL_START_SMTP(peer, StartSmtpPeer(options));
            // A new mailer for each mode, so that a fingerprint confirmed in the first round
            // cannot admit the server in the second without asking.
            TmMailer mailer(certs.Dir, c.Root, u"client.crt"_s, u"client.key"_s, certs.KeyPassword);
            Aim(mailer, *peer);
            // Must come after Aim, which has just set the peer's own host.
            mailer.Host = c.Host;
            mailer.UserId = peer->User;
            mailer.Password = peer->Password;
            mailer.SetSecureTransfer(mode);
            mailer.PeerFingerprint = c.Stored;
            // Gathers the questions put to the user. Comparing it with a list of one entry checks
            // that the user is asked exactly once per send, with the right fingerprint and reason.
            QStringList asked;
            if (c.Ask != aNone)
                mailer.OnConfirmCert = [&](const TPeerCertificate &ACert, const QString &AReason) {
                    asked << ACert.Sha256 + u" "_s + AReason;
                    return c.Ask == aYes;
                };
            const bool sent = mailer.Send();
            if (c.Ask != aNone) {
                EXPECT_EQ(asked, QStringList{untrustedPrint + u" self-signed certificate"_s});
            }
            if (c.Refusal.isEmpty()) {
                EXPECT_TRUE(sent) << ErrorsText(mailer.ErrorList()).toStdString();
                ASSERT_EQ(peer->MessageCount(), 1);
                EXPECT_TRUE(peer->Message(1)[QStringLiteral("tls")].toBool());
                if (c.Ask == aYes) {
                    // A confirmed certificate leaves its fingerprint in the mailer, in the same
                    // form the helper gives, so a caller can store it and hand it back through
                    // PeerFingerprint next time.
                    EXPECT_EQ(mailer.PeerFingerprint, untrustedPrint); // for the settings to keep
                }
                continue;
            }
            EXPECT_FALSE(sent);
            EXPECT_EQ(ErrorsText(mailer.ErrorList()),
                      u"1:The server certificate of "_s + c.Host + u" was not accepted: "_s + c.Refusal);
            EXPECT_EQ(peer->MessageCount(), 0);
            // User name and password were set, so a login would have shown up here had the mailer
            // gone on after the failed check.
            EXPECT_EQ(peer->Events(), QStringList()); // no AUTH, no MAIL
            // A refusal leaves the stored fingerprint alone: it is neither cleared nor replaced by
            // that of the refused certificate.
            EXPECT_EQ(mailer.PeerFingerprint, c.Stored);
        }
    }
}

// "TLS if available" on a server without STARTTLS goes on in plain text
// and says so; the password then never goes out readable: a challenge
// mechanism when offered, else no login and no mail. Wherever offered,
// the challenge mechanisms come before LOGIN and PLAIN; only a task that
// asks for a plain connection sends LOGIN without TLS.
TEST(MailerTest, NoReadablePasswordWithoutTls)
{
    // The text in brackets lists the mechanisms as the server offered them, so it has to match the
    // Offered list of the first case.
    const QString refused = u"1:The connection is not encrypted and the server offers only authentication that "
                            u"sends the password readable (LOGIN PLAIN): the password was not sent"_s;
    // An event names the step, the mechanism and whether the connection was encrypted at that
    // moment. PASSWORD appears where the password itself was sent, so the CRAM-MD5 cases have
    // none. Fallback is set only where TLS was wanted and not offered; in the last case plain text
    // was asked for, so it stays false.
    const struct {
        const char *Name;
        TSmtpTls Server;
        TSecTransfer Mode;
        QStringList Offered;
        QString Errors;     // empty: delivered
        QStringList Events; // as the server saw them
        bool Fallback;
    } cases[] = {
        {"if available, plain, LOGIN PLAIN", TSmtpTls::None, TSecTransfer::stExplicit, {u"LOGIN"_s, u"PLAIN"_s},
         refused, {}, true},
        {"if available, plain, CRAM-MD5 too", TSmtpTls::None, TSecTransfer::stExplicit,
         {u"LOGIN"_s, u"PLAIN"_s, u"CRAM-MD5"_s}, {}, {u"AUTH CRAM-MD5 plain"_s, u"MAIL plain"_s}, true},
        {"if available, TLS, CRAM-MD5 first", TSmtpTls::StartTls, TSecTransfer::stExplicit,
         {u"LOGIN"_s, u"PLAIN"_s, u"CRAM-MD5"_s}, {}, {u"AUTH CRAM-MD5 tls"_s, u"MAIL tls"_s}, false},
        {"if available, TLS, LOGIN only", TSmtpTls::StartTls, TSecTransfer::stExplicit, {u"LOGIN"_s}, {},
         {u"AUTH LOGIN tls"_s, u"PASSWORD LOGIN tls"_s, u"MAIL tls"_s}, false},
        {"plain asked for, LOGIN only", TSmtpTls::None, TSecTransfer::stNone, {u"LOGIN"_s}, {},
         {u"AUTH LOGIN plain"_s, u"PASSWORD LOGIN plain"_s, u"MAIL plain"_s}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSmtpPeerOptions options;
        options.Tls = c.Server;
        options.Mechanisms = c.Offered;
        VL_START_SMTP(peer, StartSmtpPeer(options));
        auto mailer = TlsMailer();
        Aim(*mailer, *peer);
        mailer->UserId = peer->User;
        mailer->Password = peer->Password;
        mailer->SetSecureTransfer(c.Mode);
        // A fresh folder for each case, so the log checked below holds this send only.
        const QString logName = test::MakeTempDir() + u"/VlSmtp.log"_s;
        mailer->SetLogname(logName);
        mailer->SetWriteLogFile(true);
        EXPECT_EQ(mailer->Send(), c.Errors.isEmpty()) << ErrorsText(mailer->ErrorList()).toStdString();
        EXPECT_EQ(ErrorsText(mailer->ErrorList()), c.Errors);
        EXPECT_EQ(peer->MessageCount(), c.Errors.isEmpty() ? 1 : 0);
        EXPECT_EQ(peer->Events(), c.Events);
        EXPECT_EQ(mailer->PlainFallback(), c.Fallback);
        const QByteArray log = test::ReadBytes(logName);
        // Checks both directions: the notice must be there after a fallback and must be missing
        // when TLS was used or never asked for.
        EXPECT_EQ(log.contains("The server does not offer STARTTLS: the connection goes on without TLS"), c.Fallback)
            << log.constData();
    }
}

TEST(MailerTest, KeyPassPhraseFromPwdOrHandler)
{
    TSmtpPeerOptions options;
    options.Tls = TSmtpTls::Implicit;
    VL_START_SMTP(peer, StartSmtpPeer(options));
    const QString good = test::SmtpCerts().KeyPassword;
    // The third case starts with a wrong phrase as well, so its success can only come from the
    // handler's answer.
    const struct {
        QString Pwd;
        bool Handler; // OnSSLPassword answers `good`
        bool Ok;
    } cases[] = {
        {good, false, true},
        {QStringLiteral("wrong"), false, false},
        {QStringLiteral("wrong"), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Pwd.toStdString() + (c.Handler ? "+handler" : ""));
        // The peer is shared by all cases, so a failing one is checked against the number of
        // connections before it instead of zero.
        const int connections = peer->Connections();
        auto mailer = TlsMailer(c.Pwd);
        Aim(*mailer, *peer);
        mailer->SetLogname(test::MakeTempDir() + QStringLiteral("/VlSmtp.log"));
        mailer->SetWriteLogFile(true);
        mailer->SetSecureTransfer(TSecTransfer::stImplicit);
        if (c.Handler)
            mailer->OnSSLPassword = [&](QString &APassword) { APassword = good; };
        EXPECT_EQ(mailer->Send(), c.Ok) << ErrorsText(mailer->ErrorList()).toStdString();
        if (!c.Ok) {
            ASSERT_EQ(mailer->ErrorList().size(), 1);
            EXPECT_EQ(mailer->ErrorList()[0].ErrType, TSendErrorType::seNoSecure);
            EXPECT_TRUE(mailer->ErrorList()[0].ErrMsg.startsWith(QStringLiteral("Error creating SSL session.")));
            EXPECT_EQ(peer->Connections(), connections);
            const QByteArray log = test::ReadBytes(mailer->Logname());
            // The log is written even though no connection was made: the failure to set up TLS is
            // the first thing in it.
            EXPECT_TRUE(log.startsWith("Error ")) << log.constData();
            EXPECT_TRUE(log.contains("  Error creating SSL session.\n")) << log.constData();
        }
    }
    // Two of the three cases succeed, and the one with the wrong phrase must not have delivered
    // anything.
    EXPECT_EQ(peer->MessageCount(), 2);
}

// ---- Events ---------------------------------------------------------------------

// The size for the progress comes from the message in memory: a file of
// the same name in the temporary folder stays as it is.
TEST(MailerTest, WorkEventsCountTheMessage)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    const QString dir = test::MakeTempDir();
    // Large enough to be sent in several steps, which the check for more than one progress report
    // below depends on.
    test::WriteBytes(dir + QStringLiteral("/big.bin"), QByteArray(300 * 1024, 'z'));
    const QString foreign = MailerTempPath() + QStringLiteral("SendMail.tmp");
    test::WriteBytes(foreign, "someone else's file");

    TmMailer mailer;
    Aim(mailer, *peer);
    mailer.Attachments.AttachedFiles = QStringList{dir + QStringLiteral("/big.bin")};
    QStringList events;
    // Starting at -1 shows if OnBeginSend never came, as no size is negative. Starting last at 0
    // makes an initial report of zero bytes fail the rising check.
    int64_t total = -1, last = 0;
    int works = 0;
    mailer.OnConnected = [&](TmMailer &) { events << QStringLiteral("connected"); };
    mailer.OnDisconnected = [&](TmMailer &) { events << QStringLiteral("disconnected"); };
    mailer.OnBeginSend = [&](TmMailer &, TWorkMode, int64_t ATotal) {
        events << QStringLiteral("begin");
        total = ATotal;
    };
    mailer.OnSending = [&](TmMailer &, TWorkMode, int64_t ACount) {
        // The count is the running sum, not the size of the latest block, and it must grow with
        // each report.
        EXPECT_GT(ACount, last);
        last = ACount;
        ++works;
    };
    mailer.OnEndSend = [&](TmMailer &, TWorkMode) { events << QStringLiteral("end"); };
    ASSERT_TRUE(mailer.Send()) << ErrorsText(mailer.ErrorList()).toStdString();

    // Progress reports are left out of this list since their number depends on the block size.
    // Begin and end must lie between connecting and disconnecting.
    EXPECT_EQ(events, (QStringList{QStringLiteral("connected"), QStringLiteral("begin"), QStringLiteral("end"),
                                   QStringLiteral("disconnected")}));
    // The announced total is the size of the message as the peer received it, headers included.
    // Together with the next check this means that a progress bar ends at exactly 100 percent.
    EXPECT_EQ(total, peer->Raw(1).size());
    EXPECT_EQ(last, total);
    EXPECT_GT(works, 1);
    EXPECT_EQ(test::ReadBytes(foreign), QByteArray("someone else's file"));
}

} // namespace
} // namespace vl
