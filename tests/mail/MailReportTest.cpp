// The mail report of a run as the SMTP peer receives it.
#include "backup/editor/BackupForm.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "engine/Mailer.h"
#include "engine/ZipRead.h"
#include "mail/SmtpPeer.h"
#include "platform/System.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::MakeTempDir;
using test::ReadBytes;
using test::StartSmtpPeer;
using test::TSmtpPeer;
using test::TSmtpPeerOptions;
using test::TSmtpTls;
using test::WriteBytes;

QString U(const char *AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

using test::Header;
using test::Rcpts;

// A message without this key gives an empty array, so the loops over the parts simply find
// nothing.
QJsonArray Parts(const QJsonObject &AMessage)
{
    return AMessage[QStringLiteral("parts")].toArray();
}

// CR LF becomes LF so that expectations can be written with "\n". This suits text parts only: in a
// zip the same two bytes may be data, so the zip test decodes its payload itself.
QByteArray Payload(const QJsonObject &APart)
{
    return QByteArray::fromBase64(APart[QStringLiteral("payload_b64")].toString().toLatin1()).replace("\r\n", "\n");
}

// The first text/plain part without a file name.
QStringList BodyLines(const QJsonObject &AMessage)
{
    // An attached log is text/plain as well, so the type alone does not find the body; the missing
    // file name does. isNull is true for a JSON null, not for an absent key, so the peer's parts
    // have to carry "filename" even when there is none.
    for (const QJsonValue v : Parts(AMessage)) {
        const QJsonObject p = v.toObject();
        if (p[QStringLiteral("content_type")].toString() == QStringLiteral("text/plain") &&
            p[QStringLiteral("filename")].isNull())
            return QString::fromUtf8(Payload(p)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Callers check the size or compare the whole list before they index into it.
    return {};
}

// Keeps the order of the parts in the message. The attachment test relies on that: the log comes
// first, the further files after it.
QList<QJsonObject> Attachments(const QJsonObject &AMessage)
{
    QList<QJsonObject> list;
    for (const QJsonValue v : Parts(AMessage))
        if (!v.toObject()[QStringLiteral("filename")].isNull())
            list << v.toObject();
    return list;
}

class MailReportTest : public ::testing::Test {
protected:
    // Closes the log of the shared Form. Tests that make a form of their own close its log
    // themselves.
    void TearDown() override { Form.LastRun().CloseLogFile(false); }

    // The run log of mode AMode, with the temporary log the mail attaches.
    void OpenLog(int AMode)
    {
        // A new folder on each call, so a test that opens a log per loop round reads only the
        // lines of that round.
        LogName = MakeTempDir(QStringLiteral("log")) + QStringLiteral("/run.log");
        // A failed ASSERT in this helper returns from the helper, not from the test that called
        // it.
        ASSERT_EQ(Form.LastRun().OpenLogFile(AMode, LogName, true), 0);
        ASSERT_TRUE(Form.LastRun().TempProt);
    }
    // Lines may still be held back by the open log, so it is flushed before the file is read. The
    // line ends are reduced to "\n" for the multi-line comparisons.
    QString Log()
    {
        Form.LastRun().FlushLogFile(1);
        return QString::fromUtf8(ReadBytes(LogName)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    // Complete settings for a plain delivery to one recipient. The log, zip and security modes
    // keep their defaults; each test changes its copy where it needs something else.
    static TMailData Aimed(const TSmtpPeer &APeer)
    {
        TMailData d;
        d.SMTP = APeer.Host;
        d.Port = APeer.Port;
        d.Username = APeer.User;
        d.Password = APeer.Password;
        d.Sender = QStringLiteral("backup@example.com");
        d.ReplyTo = QStringLiteral("admin@example.com");
        d.Recipients = QStringLiteral("a@example.com");
        return d;
    }
    // TDateTime counts days, so 3723 / 86400 is 3723 seconds: a run of 1:02:03 that ends at
    // 06:08:10. AError is independent of the status text, which is "OK" here even for a failed
    // run. The interaction is quiet; the test of the message box therefore calls SendMail itself.
    void Send(const TMailData &AData, bool AError, TMailMode AMode = TMailMode::mmAlways)
    {
        Form.LastRun().SendMail(AMode, AData, Start, Start + (3723.0 / 86400.0), QStringLiteral("/tasks/Daily.buj"),
                      QStringLiteral("Backup of Daily"), QStringLiteral("  ==> End"), QStringLiteral("OK"), AError,
                      TInteraction::iaQuiet);
    }

    TBackupForm Form;
    QString LogName;
    // A fixed time, so the subject's start, end and duration can be compared literally.
    const TDateTime Start = EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
};

// The calls before Send collect the report in the order of a run: title and start line, source,
// destination. SendMail adds the end line and delivers. With a subject configured, the title
// passed to SendMail does not show up in it.
TEST_F(MailReportTest, SubjectBodyAndHeaders)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    OpenLog(3);
    Form.MailMode = TMailMode::mmAlways;
    // Supplies the first two lines of the body: the program line ending in "Backup" and the start
    // line ending in "Daily task".
    Form.LastRun().InitMail(TMailMode::mmAlways, Start, QStringLiteral("Backup"), QStringLiteral("Daily task"));
    Form.LastRun().LogDirectoryHeader(1, QStringLiteral("/data"), QString());
    Form.LastRun().LogDestination(QStringLiteral("/mnt/backup"));
    TMailData data = Aimed(*peer);
    data.Sender = QStringLiteral("Backup Robot"); // a display name: the address is the reply-to one
    // The placeholders are written in mixed case on purpose, as they are replaced whatever their
    // case. %computername% and %computer% both give the computer's name.
    data.Subject = QStringLiteral("%TaskName% %STATUS% | %start% - %end% (%duration%) %computername%/%computer% "
                                  "%username%");
    Send(data, true);

    ASSERT_EQ(peer->MessageCount(), 1) << Log().toStdString();
    const QJsonObject m = peer->Message(1);
    const QString computer = LocalComputerName();
    // "Daily" is the task file's name without folder and extension, "OK" the status text. Start
    // and end drop their seconds, 05:06:07 to 05:06 and 06:08:10 to 06:08, while the duration
    // keeps them.
    EXPECT_EQ(Header(m, "Subject"), QStringLiteral("Daily OK | 2026-03-04 05:06 - 2026-03-04 06:08 (1:02:03) ") +
                                        computer + QLatin1Char('/') + computer + QLatin1Char(' ') + LogonUserName());
    EXPECT_EQ(Header(m, "From"), QStringLiteral("Backup Robot <admin@example.com>"));
    EXPECT_EQ(Header(m, "Sender"), QStringLiteral("admin@example.com"));
    EXPECT_EQ(Header(m, "Reply-To"), QStringLiteral("admin@example.com"));
    // Follows from the error flag given to Send, not from the status text, which says "OK" in the
    // same message.
    EXPECT_EQ(Header(m, "X-Priority"), QStringLiteral("2 (High)"));
    EXPECT_EQ(Header(m, "User-Agent"), TitleWithVersion(3).trimmed()); // header values lose leading blanks
    EXPECT_EQ(m[QStringLiteral("helo")].toString(), QStringLiteral("Velkor"));
    EXPECT_EQ(m[QStringLiteral("login")].toString(), peer->User);
    EXPECT_EQ(Rcpts(m), QStringList{QStringLiteral("a@example.com")});

    const QStringList body = BodyLines(m);
    // BodyLines skips blank lines, so five counts the filled ones: two from InitMail, then source,
    // destination and end. The ASSERT also protects the indexing below.
    ASSERT_EQ(body.size(), 5) << body.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(body[0].startsWith(QStringLiteral("Velkor - "))) << body[0].toStdString();
    EXPECT_TRUE(body[0].endsWith(QStringLiteral(") - Backup"))) << body[0].toStdString();
    EXPECT_TRUE(body[1].startsWith(QStringLiteral("  ==> Start: "))) << body[1].toStdString();
    EXPECT_TRUE(body[1].endsWith(QStringLiteral(" - Daily task"))) << body[1].toStdString();
    EXPECT_EQ(body.mid(2), (QStringList{QStringLiteral("  Source: /data"), QStringLiteral("  Dest.: /mnt/backup"),
                                        QStringLiteral("  ==> End")}));
    // LogMode none: no attachment.
    EXPECT_TRUE(Attachments(m).isEmpty());

    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Preparing mail delivery (Mode: 5 - SMTP: 127.0.0.1:%1 - Security: No)\n")
                                 .arg(peer->Port)))
        << log.toStdString();
    // After the destination line verbose lines carry their time.
    EXPECT_TRUE(log.contains(QStringLiteral(": ==> Mail notifications were sent to: a@example.com\n")))
        << log.toStdString();
}

// Each case has its own form and log but shares the peer. The report itself is always mailed;
// LogMode and the error flag together decide only whether the log travels with it.
TEST_F(MailReportTest, LogAttachedAsTextZipOrEncryptedZip)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    VlSettings.LogSettings.MailLogPrefix = QStringLiteral("VL");
    // The comma and the blank in the name check that it arrives whole as one file name and is not
    // split or cut.
    const QString extra = MakeTempDir(QStringLiteral("extra")) + QStringLiteral("/notes, 2.txt");
    WriteBytes(extra, "notes\n");
    const struct {
        const char *Label;
        TMailMode LogMode;
        TZipMode ZipMode;
        bool Error;
        // Used twice: as the settings' key for packing the log and as the key with which the test
        // opens the received zip. Empty means that the entry must not be encrypted.
        QByteArray Key;
        const char *Attached; // "", "text" or "zip"
    } cases[] = {
        {"plain", TMailMode::mmAlways, TZipMode::zmNo, false, QByteArray(), "text"},
        {"zipped", TMailMode::mmAlways, TZipMode::zmYes, false, QByteArray(), "zip"},
        {"encrypted", TMailMode::mmError, TZipMode::zmEncrypt, true, QByteArrayLiteral("s3cret"), "zip"},
        {"log only on errors", TMailMode::mmError, TZipMode::zmYes, false, QByteArray(), ""},
    };
    // The two escaped bytes are the UTF-8 form of one non-ASCII letter, so the check also covers
    // the encoding on the way through log, attachment and zip.
    const QString marker = U("  a log line \xc3\xbc");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TBackupForm form;
        const QString logName = MakeTempDir(QStringLiteral("log")) + QStringLiteral("/run.log");
        ASSERT_EQ(form.LastRun().OpenLogFile(1, logName, true), 0);
        form.LastRun().WriteToLog(1, marker);
        // Read before SendMail, which closes the temporary log.
        const QString tempLog = form.LastRun().TempLogName;
        ASSERT_FALSE(tempLog.isEmpty());
        // The zipped log lies beside the temporary log under the same base name. The path serves
        // to check that the file is gone afterwards and that the attachment bears its name.
        const QString zipName = ReplaceExtension(tempLog, QStringLiteral("zip"));
        TMailData data = Aimed(*peer);
        data.LogMode = c.LogMode;
        data.ZipMode = c.ZipMode;
        data.CryptKey = c.Key;
        // The second path does not exist. It must neither stop the mail nor add a part, which is
        // why only one further attachment is counted below.
        data.Attachments = QStringList{extra, QStringLiteral("/velkor-missing/file.txt")};
        form.LastRun().SendMail(TMailMode::mmAlways, data, Start, Start, QStringLiteral("/tasks/Daily.buj"), QString(),
                      QString(), QString(), c.Error, TInteraction::iaQuiet);
        form.LastRun().FlushLogFile(1);
        // One message per case, also where no log is attached, so the running number is the index
        // of the case's message too.
        ASSERT_EQ(peer->MessageCount(), ++n) << ReadBytes(logName).constData();
        EXPECT_FALSE(QFile::exists(zipName)) << "the zipped log is removed after sending";

        const QList<QJsonObject> att = Attachments(peer->Message(n));
        // With a log, text or zip, two attachments are expected; in the case "log only on errors"
        // just the notes file, so one.
        const int logParts = QByteArray(c.Attached).isEmpty() ? 0 : 1;
        // The further attachment that exists, after the log.
        ASSERT_EQ(att.size(), logParts + 1);
        EXPECT_EQ(att.last()[QStringLiteral("filename")].toString(), QStringLiteral("notes, 2.txt"));
        EXPECT_EQ(Payload(att.last()), QByteArray("notes\n"));
        // Wrapped in QByteArray because == on two const char pointers would compare addresses
        // instead of text.
        if (QByteArray(c.Attached) == "text") {
            EXPECT_EQ(att[0][QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
            EXPECT_EQ(att[0][QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
            EXPECT_EQ(att[0][QStringLiteral("filename")].toString(), LastPathElement(tempLog));
            EXPECT_TRUE(QString::fromUtf8(Payload(att[0])).contains(marker + QLatin1Char('\n')));
        } else if (QByteArray(c.Attached) == "zip") {
            EXPECT_EQ(att[0][QStringLiteral("content_type")].toString(), QStringLiteral("application/zip"));
            EXPECT_EQ(att[0][QStringLiteral("filename")].toString(), LastPathElement(zipName));
            const QString dir = MakeTempDir(QStringLiteral("zip"));
            const QString received = dir + QStringLiteral("/received.zip");
            // Decoded without Payload, whose replacement of line ends could change bytes of the
            // archive.
            WriteBytes(received, QByteArray::fromBase64(att[0][QStringLiteral("payload_b64")].toString().toLatin1()));
            TZipRead reader(received, c.Key, 0, 0);
            reader.ReadDirectory();
            ASSERT_EQ(reader.Count(), 1);
            EXPECT_EQ(reader.Filename(0), LastPathElement(tempLog));
            EXPECT_EQ(reader.IsEncrypted(0), !c.Key.isEmpty());
            // Listing the entries would not prove that the key fits; only the extracted text shows
            // that the content can be read.
            reader.ExtractToFile(0, dir + QStringLiteral("/log.txt"), false);
            EXPECT_TRUE(QString::fromUtf8(ReadBytes(dir + QStringLiteral("/log.txt"))).contains(marker));
        }
        form.LastRun().CloseLogFile(false);
    }
}

// A bare address gets every report, one with "#" only a report with errors, one with "*" neither.
// From "a, #b,*c" a run without errors mails to a, a run with errors to a and b. Blanks after a
// comma and empty entries do no harm.
TEST_F(MailReportTest, RecipientsByRunOutcome)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    const QString noRecipients =
        QStringLiteral("  *** No recipients specified to receive a mail after backup without errors");
    const struct {
        const char *Label;
        TMailMode Mode;
        QString Recipients;
        bool Error;
        QStringList Rcpts; // empty: nothing sent
        // Tells apart the two cases without a mail: if nobody is left in the list, the log says
        // so; if the report is wanted only on errors and there were none, the log stays silent
        // about recipients.
        bool NoRecipientLine;
    } cases[] = {
        {"without errors", TMailMode::mmAlways, QStringLiteral("a@example.com, #b@example.com,*c@example.com"), false,
         {QStringLiteral("a@example.com")}, false},
        {"with errors", TMailMode::mmAlways, QStringLiteral("a@example.com, #b@example.com,*c@example.com"), true,
         {QStringLiteral("a@example.com"), QStringLiteral("b@example.com")}, false},
        {"all only on errors", TMailMode::mmAlways, QStringLiteral("#b@example.com,,*c@example.com"), false, {}, true},
        {"user name", TMailMode::mmAlways, QStringLiteral("%UserName%@example.com"), false,
         {LogonUserName() + QStringLiteral("@example.com")}, false},
        {"report only on errors", TMailMode::mmError, QStringLiteral("a@example.com"), false, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TBackupForm form;
        const QString logName = MakeTempDir(QStringLiteral("log")) + QStringLiteral("/run.log");
        ASSERT_EQ(form.LastRun().OpenLogFile(1, logName, true), 0);
        // Some cases send nothing, so the expected count starts from the peer's present one
        // instead of the case's index.
        const int before = peer->MessageCount();
        TMailData data = Aimed(*peer);
        data.Recipients = c.Recipients;
        form.LastRun().SendMail(c.Mode, data, Start, Start, QStringLiteral("/tasks/Daily.buj"), QStringLiteral("Backup of Daily"),
                      QString(), QString(), c.Error, TInteraction::iaQuiet);
        // The temporary log is closed whether or not a report goes out.
        EXPECT_FALSE(form.LastRun().TempProt);
        form.LastRun().FlushLogFile(1);
        // The fixture's Log() reads the log of the shared Form, so this form's file is read here
        // directly.
        const QString log = QString::fromUtf8(ReadBytes(logName)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(log.contains(noRecipients), c.NoRecipientLine) << log.toStdString();
        ASSERT_EQ(peer->MessageCount(), before + (c.Rcpts.isEmpty() ? 0 : 1));
        if (!c.Rcpts.isEmpty()) {
            // The peer numbers its messages from 1, so the newest is the old count plus one.
            const QJsonObject m = peer->Message(before + 1);
            EXPECT_EQ(Rcpts(m), c.Rcpts);
            // No subject configured: the default one with the start time.
            EXPECT_TRUE(Header(m, "Subject").startsWith(QStringLiteral("Velkor: Backup of Daily 2026")))
                << Header(m, "Subject").toStdString();
        }
        form.LastRun().CloseLogFile(false);
    }
}

// Two failures go into the same log: first one of two recipients is refused, then no server
// answers. The run log stays open after the first SendMail, so one read at the end covers both.
TEST_F(MailReportTest, FailedDeliveryIsLogged)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    OpenLog(1); // the reasons show at the shortest log level too
    TMailData data = Aimed(*peer);
    data.Recipients = QStringLiteral("a@example.com,") + peer->Rejected;
    Send(data, false);
    // The accepted recipient still gets the report.
    ASSERT_EQ(peer->MessageCount(), 1);
    EXPECT_EQ(Rcpts(peer->Message(1)), QStringList{QStringLiteral("a@example.com")});

    TMailData unreachable = Aimed(*peer);
    // Nothing is expected to listen on port 1, so this attempt already fails on connecting and the
    // message count stays at 1.
    unreachable.Port = 1;
    Send(unreachable, false);
    EXPECT_EQ(peer->MessageCount(), 1);

    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("  *** Error during mail delivery (SMTP: 127.0.0.1:%1)\n"
                                            "      - Could not deliver mail to %2!\n")
                                 .arg(peer->Port)
                                 .arg(peer->Rejected)))
        << log.toStdString();
    // Only the heading and the start of the reason line are compared; the wording of a connection
    // failure is left open.
    EXPECT_TRUE(log.contains(QStringLiteral("  *** Error during mail delivery (SMTP: 127.0.0.1:1)\n      - ")))
        << log.toStdString();
    // The success line must be absent although one recipient got the first report: a partly failed
    // delivery is logged as an error only.
    EXPECT_FALSE(log.contains(QStringLiteral("Mail notifications were sent"))) << log.toStdString();
}

// A report that could not be delivered in a run with windows: the box
// names the reasons the log names, not only that delivery failed.
TEST_F(MailReportTest, FailedDeliveryBoxNamesTheCause)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    OpenLog(1);
    TMailData rejected = Aimed(*peer);
    rejected.Recipients = peer->Rejected;
    TMailData unreachable = Aimed(*peer);
    unreachable.Port = 1;
    const struct {
        const char *Label;
        TMailData Data;
        // Left empty for the unreachable server, where the wording is not fixed. There the checks
        // that the cause is not blank and that the log holds the same line do the work.
        QString Cause; // the beginning of the reason's line
    } cases[] = {
        {"recipient rejected", rejected, QStringLiteral("Could not deliver mail to %1!").arg(peer->Rejected)},
        {"server unreachable", unreachable, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        // A new recorder per case, so exactly one box can be expected each time.
        test::TMessageRecorder boxes;
        // Called directly because Send fixes the quiet interaction, and the box belongs to a run
        // that may prompt.
        Form.LastRun().SendMail(TMailMode::mmAlways, c.Data, Start, Start, QStringLiteral("/tasks/Daily.buj"),
                                QStringLiteral("Backup of Daily"), QStringLiteral("  ==> End"), QStringLiteral("OK"),
                                false, TInteraction::iaPrompt);
        const QString head = QStringLiteral("Error during mail delivery (SMTP: 127.0.0.1:%1)\r\n").arg(c.Data.Port);
        ASSERT_EQ(boxes.Texts.size(), 1) << boxes.Texts.join(u'|').toStdString();
        const QString box = boxes.Texts.first();
        ASSERT_TRUE(box.startsWith(head)) << box.toStdString();
        // What follows the heading. Its lines are separated by CR LF; the first one is looked up
        // in the log, where it stands after six blanks and a dash.
        const QString cause = box.mid(head.size());
        EXPECT_FALSE(cause.trimmed().isEmpty()) << box.toStdString();
        EXPECT_TRUE(cause.startsWith(c.Cause)) << box.toStdString();
        // The same reason as the log's line.
        EXPECT_TRUE(Log().contains(QStringLiteral("      - ") + cause.section(QStringLiteral("\r\n"), 0, 0)))
            << Log().toStdString();
    }
}

// The program's mail sender takes the client certificate files from the
// program folder when they are there.
TEST_F(MailReportTest, TlsWithTheShippedCertificateFiles)
{
    TSmtpPeerOptions options;
    options.Tls = TSmtpTls::StartTls;
    VL_START_SMTP(peer, StartSmtpPeer(options));
    const test::TSmtpCerts &certs = test::SmtpCerts();
    const QString saved = ProgramPath;
    // File names are appended to ProgramPath without a separator, hence the slash at the end.
    ProgramPath = MakeTempDir(QStringLiteral("prog")) + QLatin1Char('/');
    ASSERT_TRUE(QFile::copy(certs.Dir + QStringLiteral("/root.pem"), ProgramPath + QStringLiteral("velkorroot.pem")));
    ASSERT_TRUE(QFile::copy(certs.Dir + QStringLiteral("/client.crt"), ProgramPath + QStringLiteral("velkor.crt")));
    // The key again, under the pass phrase built into the program.
    QProcess openssl;
    // Reads the test key with its own pass phrase and writes it encrypted again with
    // kClientKeyPassword, the one the program uses to open velkor.key. A plain copy would keep the
    // other pass phrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("pkey"), QStringLiteral("-in"), certs.Dir + QStringLiteral("/client.key"),
                   QStringLiteral("-passin"), QStringLiteral("pass:") + certs.KeyPassword, QStringLiteral("-aes256"),
                   QStringLiteral("-passout"), QStringLiteral("pass:") + QString::fromLatin1(kClientKeyPassword),
                   QStringLiteral("-out"), ProgramPath + QStringLiteral("velkor.key")});
    // Waits at most 30 seconds. The result is also false if openssl could not be started, so a
    // missing tool stops the test here.
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();

    // Made only after ProgramPath names the folder with all three files. It is a local object, so
    // it has to be unregistered again before it goes out of scope.
    TNullBuMainForm withCerts;
    SetBuMainForm(&withCerts);
    OpenLog(1);
    TMailData data = Aimed(*peer);
    data.SecureMode = TSecTransfer::stRequired;
    Send(data, false);
    // Main form and program path are put back before the next ASSERT: if that fails, it leaves the
    // test at once, and later tests would run with a dangling form and the temporary folder.
    SetBuMainForm(nullptr);
    ProgramPath = saved;
    ASSERT_EQ(peer->MessageCount(), 1) << Log().toStdString();
    EXPECT_TRUE(peer->Message(1)[QStringLiteral("tls")].toBool());
}

// Without certificate files beside the program TLS runs without a client
// certificate, and without the root file the server must be trusted by
// the system (SSL_CERT_FILE stands in for it) or by the fingerprint the
// settings keep; otherwise the report is not sent and the log says why.
TEST_F(MailReportTest, TlsWithoutCertificateFiles)
{
    const test::TSmtpCerts &certs = test::SmtpCerts();
    const QString refused = QStringLiteral("      - The server certificate of 127.0.0.1 was not accepted: ");
    // Each case runs against both kinds of TLS, which makes eight deliveries. A fingerprint that
    // belongs to another certificate counts as none: the refusal gives the same reason as without
    // one.
    const struct {
        const char *Name;
        QByteArray SystemStore; // SSL_CERT_FILE; null: unset
        QString Fingerprint;    // kept by the settings
        QString Reason;         // empty: delivered
    } cases[] = {
        {"trusted by the system", certs.ServerCert.toUtf8(), QString(), QString()},
        {"trusted by nobody", QByteArray(), QString(), QStringLiteral("self-signed certificate")},
        {"its fingerprint kept", QByteArray(), test::Sha256Fingerprint(certs.ServerCert), QString()},
        {"another fingerprint kept", QByteArray(), test::Sha256Fingerprint(certs.UntrustedCert),
         QStringLiteral("self-signed certificate")},
    };
    const QString saved = ProgramPath;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A null value unsets the variable, so a setting from the environment of the test run
        // cannot make the server trusted. It holds for both server kinds of the case.
        const test::TScopedEnv env{{"SSL_CERT_FILE", c.SystemStore.isNull() ? test::TEnvValue(nullptr)
                                                                            : test::TEnvValue(c.SystemStore)}};
        // The settings' mode has to match the server: one side starts readable and switches to
        // TLS, the other speaks TLS from the first byte.
        for (const auto &[server, mode] : {std::pair{TSmtpTls::StartTls, TSecTransfer::stExplicit},
                                           std::pair{TSmtpTls::Implicit, TSecTransfer::stImplicit}}) {
            SCOPED_TRACE(int(mode));
            TSmtpPeerOptions options;
            options.Tls = server;
            // A new peer per round, so the counts below are simply 1 or 0 and the list of events
            // belongs to this round alone.
            VL_START_SMTP(peer, StartSmtpPeer(options));
            // A new, empty folder: neither root nor client certificate files can be found there.
            ProgramPath = MakeTempDir(QStringLiteral("prog")) + QLatin1Char('/');
            TNullBuMainForm withoutCerts;
            SetBuMainForm(&withoutCerts);
            OpenLog(1);
            TMailData data = Aimed(*peer);
            data.SecureMode = mode;
            data.Fingerprint = c.Fingerprint;
            Send(data, false);
            // Reset before the checks, since a failed ASSERT would otherwise leave the pointer to
            // this round's local form behind.
            SetBuMainForm(nullptr);
            ProgramPath = saved;
            const QString log = Log();
            if (c.Reason.isEmpty()) {
                ASSERT_EQ(peer->MessageCount(), 1) << log.toStdString();
                EXPECT_TRUE(peer->Message(1)[QStringLiteral("tls")].toBool());
            } else {
                EXPECT_EQ(peer->MessageCount(), 0);
                EXPECT_EQ(peer->Events(), QStringList()); // no AUTH, no MAIL
                // Heading and reason are searched as one text, so the reason has to stand directly
                // below its heading.
                EXPECT_TRUE(log.contains(QStringLiteral("  *** Error during mail delivery (SMTP: 127.0.0.1:%1)\n")
                                             .arg(peer->Port) + refused + c.Reason + QLatin1Char('\n')))
                    << log.toStdString();
            }
            // The rounds share Form, so its log is closed before OpenLog starts the next one.
            Form.LastRun().CloseLogFile(false);
        }
    }
}

// "TLS if available" on a server without TLS: the log says the report
// went without it, and a server that would only take the password
// readable gets no report and the reason is logged.
TEST_F(MailReportTest, TlsIfAvailableWithoutTls)
{
    // Expected in both cases: the missing encryption is logged whether or not the report can then
    // be delivered.
    const QString plain = QStringLiteral("  ==> Requested secure connection is not available on connection with "
                                         "\"127.0.0.1\"!\n");
    // CRAM-MD5 answers a challenge and never transmits the password itself, so it is acceptable
    // without TLS. LOGIN and PLAIN send it merely encoded. The first server offers LOGIN too, so
    // delivery there also shows that the better method is chosen.
    const struct {
        QStringList Offered;
        bool Delivered;
        QString Line;
    } cases[] = {
        {{QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5")}, true,
         QStringLiteral("  ==> Mail notifications were sent to: a@example.com\n")},
        {{QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}, false,
         QStringLiteral("      - The connection is not encrypted and the server offers only authentication that "
                        "sends the password readable (LOGIN PLAIN): the password was not sent\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Delivered);
        // The peer's TLS option keeps its default, a server without TLS; only the offered login
        // methods differ.
        TSmtpPeerOptions options;
        options.Mechanisms = c.Offered;
        VL_START_SMTP(peer, StartSmtpPeer(options));
        OpenLog(1);
        TMailData data = Aimed(*peer);
        data.SecureMode = TSecTransfer::stExplicit;
        Send(data, false);
        const QString log = Log();
        EXPECT_EQ(peer->MessageCount(), c.Delivered ? 1 : 0) << log.toStdString();
        EXPECT_TRUE(log.contains(plain)) << log.toStdString();
        EXPECT_TRUE(log.contains(c.Line)) << log.toStdString();
        // Checked for the delivered report as well: no event may show a readable password, even
        // where the server would have taken one through LOGIN.
        for (const QString &e : peer->Events())
            EXPECT_FALSE(e.startsWith(QStringLiteral("PASSWORD"))) << e.toStdString();
        Form.LastRun().CloseLogFile(false);
    }
}

} // namespace
} // namespace vl
