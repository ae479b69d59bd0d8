// The test mail of the mail settings dialog against the SMTP peer: the
// message as it arrives, the result window's text, and its protocol log
// shown and deleted from there.
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/MailDialog.h"

#include "common/MessageRecorder.h"
#include "common/RecordingViewer.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/XlFileUtils.h"
#include "engine/Mailer.h"
#include "mail/SmtpPeer.h"
#include "ui/TextViewer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vl {
namespace {

using test::StartSmtpPeer;
using test::TSmtpPeerOptions;

// Records the result window; Script acts inside it.
class TResultViews : public THeadlessBackupDialogViews {
public:
    TResultViews() { SetBackupDialogViews(this); }
    ~TResultViews() override { SetBackupDialogViews(nullptr); }
    TResultViews(const TResultViews &) = delete;
    TResultViews &operator=(const TResultViews &) = delete;

    void ExecuteMailTest(TMailTestDialog &ADialog) override
    {
        ++Shown;
        Caption = ADialog.Form.Caption();
        Text = ADialog.laText.Caption();
        Icon = ADialog.IconType;
        LogFile = ADialog.LogFile();
        if (Script)
            Script(ADialog);
    }

    // The settings dialog's own script (Execute); unset: cancelled.
    void ExecuteMail(TMailDialog &ADialog) override
    {
        if (MailScript)
            MailScript(ADialog);
    }

    int Shown = 0;
    QString Caption;
    QString Text;
    TMsgDlgType Icon = TMsgDlgType::mtCustom;
    QString LogFile;
    std::function<void(TMailTestDialog &)> Script;
    std::function<void(TMailDialog &)> MailScript;
};

QByteArray Payload(const QJsonObject &APart)
{
    return QByteArray::fromBase64(APart[QStringLiteral("payload_b64")].toString().toLatin1()).replace("\r\n", "\n");
}

// The text parts of a message, each split into its lines; and how many
// parts carry a file name.
QList<QStringList> TextParts(const QJsonObject &AMessage, int &AFiles)
{
    QList<QStringList> texts;
    AFiles = 0;
    for (const QJsonValue v : AMessage[QStringLiteral("parts")].toArray()) {
        const QJsonObject p = v.toObject();
        if (!p[QStringLiteral("filename")].isNull())
            ++AFiles;
        else if (p[QStringLiteral("content_type")].toString() == QStringLiteral("text/plain"))
            texts << QString::fromUtf8(Payload(p)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return texts;
}

class MailDialogPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OldLogDir = VlSettings.Directories.LogDir;
        LogDir = test::MakeTempDir(QStringLiteral("smtplog"));
        VlSettings.Directories.LogDir = LogDir;
        SetTextViewerViewFactory([this](TShowTextDialog &ADialog) {
            return std::make_unique<test::TRecordingViewer>(
                ADialog, [this](const TShowTextDialog &D) { Viewed = D.Memo.Text(); });
        });
    }
    void TearDown() override
    {
        VlSettings.Directories.LogDir = OldLogDir;
        FreeTextViewer();
        SetTextViewerViewFactory(nullptr);
    }

    static TMailData Settings(const QString &AHost, int APort, const QString &AUser, const QString &APassword,
                              const QString &ARecipients)
    {
        TMailData data;
        data.SMTP = AHost;
        data.Port = APort;
        data.Username = AUser;
        data.Password = APassword;
        data.Sender = QStringLiteral("Nightly");
        data.ReplyTo = QStringLiteral("ann@example.org");
        data.Recipients = ARecipients;
        return data;
    }

    // The dialog's test mail to ARecipients on AHost:APort.
    void SendTest(const QString &AHost, int APort, const QString &AUser, const QString &APassword,
                  const QString &ARecipients)
    {
        const TMailData data = Settings(AHost, APort, AUser, APassword, ARecipients);
        TMailDialog dialog;
        dialog.Setup(QStringLiteral("Daily"), data, TMailMode::mmAlways);
        dialog.SendTestMail(Mailer);
    }

    TResultViews Views;
    test::TMessageRecorder Messages;
    TmMailer Mailer;
    QString OldLogDir, LogDir;
    QString Viewed;
};

TEST_F(MailDialogPeerTest, SuccessListsEveryRecipientAndKeepsItsLog)
{
    VL_START_SMTP(peer, StartSmtpPeer(TSmtpPeerOptions{}));
    Views.Script = [this](TMailTestDialog &d) {
        ASSERT_TRUE(d.btnShow.Enabled());
        d.btnShow.Click();
        Messages.Answer = mrYes;
        d.btnDelete.Click();
        EXPECT_FALSE(d.btnShow.Enabled());
        d.OKBtn.Click();
    };
    // Every listed address receives the test, whatever its check mark.
    SendTest(peer->Host, peer->Port, peer->User, peer->Password,
             QStringLiteral("a@example.org,#b@example.org,*c@example.org"));

    ASSERT_EQ(Views.Shown, 1);
    EXPECT_EQ(Views.Caption, QStringLiteral("Mail delivery status"));
    EXPECT_EQ(Views.Text,
              QStringLiteral("Mail notifications were sent to:\r\na@example.org,b@example.org,c@example.org"));
    EXPECT_EQ(Views.Icon, TMsgDlgType::mtInformation);
    EXPECT_EQ(Views.LogFile, LogDir + QStringLiteral("/VlSmtp.log"));
    ASSERT_EQ(peer->MessageCount(), 1);
    const QJsonObject message = peer->Message(1);
    EXPECT_EQ(test::Rcpts(message), (QStringList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org"),
                                                 QStringLiteral("c@example.org")}));
    EXPECT_TRUE(test::Header(message, "Subject").startsWith(QStringLiteral("Velkor: Mail delivery test on ")));
    // A sender without "@" is the display name of the reply address.
    EXPECT_EQ(test::Header(message, "From"), QStringLiteral("Nightly <ann@example.org>"));
    EXPECT_EQ(test::Header(message, "Sender"), QStringLiteral("ann@example.org"));
    EXPECT_EQ(test::Header(message, "Reply-To"), QStringLiteral("ann@example.org"));
    EXPECT_EQ(test::Header(message, "User-Agent"), TitleWithVersion(3).trimmed()); // the parser drops leading blanks
    EXPECT_EQ(message[QStringLiteral("helo")].toString(), QStringLiteral("Velkor"));
    int files = -1;
    const QList<QStringList> texts = TextParts(message, files);
    EXPECT_EQ(files, 0);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.first(), QStringList{QStringLiteral("This is a test mail from Velkor (%1)")
                                             .arg(ProgramVersionCaption(4, QStringLiteral("0.0.0.0")))});
    // The log was written during the test and shown from the window...
    EXPECT_TRUE(Viewed.contains(QStringLiteral("RCPT TO:<b@example.org>"), Qt::CaseInsensitive))
        << Viewed.toStdString();
    // ...and deleted after the question.
    EXPECT_EQ(Messages.Texts.last(), QStringLiteral("Delete log file \"%1\"?").arg(Views.LogFile));
    EXPECT_FALSE(XlFileExists(Views.LogFile, true));
}

TEST_F(MailDialogPeerTest, RefusedRecipientAndUnreachableServerAreReported)
{
    VL_START_SMTP(peer, StartSmtpPeer(TSmtpPeerOptions{}));
    SendTest(peer->Host, peer->Port, peer->User, peer->Password,
             QStringLiteral("a@example.org,") + peer->Rejected);
    EXPECT_EQ(Views.Text, QStringLiteral("Error during mail delivery (SMTP: 127.0.0.1:%1)\r\n - "
                                         "Could not deliver mail to %2!")
                              .arg(peer->Port)
                              .arg(peer->Rejected));
    EXPECT_EQ(Views.Icon, TMsgDlgType::mtError);

    // A port nobody listens on: the peer's, once it has stopped.
    const int port = peer->Port;
    peer.reset();
    SendTest(QStringLiteral("127.0.0.1"), port, QStringLiteral("velkor"), QStringLiteral("pw"),
             QStringLiteral("a@example.org"));
    ASSERT_EQ(Views.Shown, 2);
    const QString head = QStringLiteral("Error during mail delivery (SMTP: 127.0.0.1:%1)\r\n - ").arg(port);
    EXPECT_TRUE(Views.Text.startsWith(head)) << Views.Text.toStdString();
    EXPECT_GT(Views.Text.size(), head.size());
    EXPECT_EQ(Views.Icon, TMsgDlgType::mtError);
}

// The Test button of a running dialog sends through the mail sender given
// to Execute, with the settings as edited, and leaves the dialog open.
TEST_F(MailDialogPeerTest, TestButtonSendsThroughTheDialogsMailer)
{
    VL_START_SMTP(peer, StartSmtpPeer(TSmtpPeerOptions{}));
    TMailData data =
        Settings(QStringLiteral("unused.invalid"), 25, peer->User, peer->Password, QStringLiteral("a@example.org"));
    TMailMode mode = TMailMode::mmAlways;
    const TMailData before = data;
    Views.MailScript = [&peer](TMailDialog &d) {
        d.cbServer.UserEdit(peer->Host);
        d.edPort.UserEdit(QString::number(peer->Port));
        d.btnTest.Click();
        EXPECT_EQ(d.ModalResult(), mrNone);
        d.CancelBtn.Click();
    };
    TMailDialog dialog;
    EXPECT_FALSE(dialog.Execute(Mailer, QStringLiteral("Daily"), data, mode));
    EXPECT_EQ(data, before);
    ASSERT_EQ(Views.Shown, 1);
    EXPECT_EQ(Views.Text, QStringLiteral("Mail notifications were sent to:\r\na@example.org"));
    EXPECT_EQ(peer->MessageCount(), 1);
    EXPECT_EQ(Mailer.HeloName, QStringLiteral("Velkor"));
}

// A test mail to a server whose certificate cannot be verified shows the
// certificate; trusted, its fingerprint goes into the settings (for as
// long as they name that server) and the next test asks no more; refused,
// nothing is sent and the result names the reason.
TEST_F(MailDialogPeerTest, UnverifiedServerCertificateIsConfirmed)
{
    TSmtpPeerOptions options;
    options.Tls = test::TSmtpTls::Implicit;
    VL_START_SMTP(peer, StartSmtpPeer(options));
    const QString print = test::Sha256Fingerprint(test::SmtpCerts().ServerCert);
    const QString question = QStringLiteral("Server: 127.0.0.1:%1 (self-signed certificate)\r\n").arg(peer->Port);
    for (const bool trust : {true, false}) {
        SCOPED_TRACE(trust);
        Messages.Texts.clear();
        Messages.Answer = trust ? mrYes : mrNo;
        const int before = peer->MessageCount();
        TMailData data = Settings(peer->Host, peer->Port, peer->User, peer->Password, QStringLiteral("a@example.org"));
        data.SecureMode = TSecTransfer::stImplicit;
        TMailDialog dialog;
        dialog.Setup(QStringLiteral("Daily"), data, TMailMode::mmAlways);
        dialog.SendTestMail(Mailer);
        ASSERT_EQ(Messages.Texts.size(), 1);
        EXPECT_TRUE(Messages.Texts[0].startsWith(question)) << Messages.Texts[0].toStdString();
        EXPECT_FALSE(Mailer.OnConfirmCert); // nothing left for the runs
        if (!trust) {
            EXPECT_EQ(peer->MessageCount(), before);
            EXPECT_TRUE(Views.Text.endsWith(QStringLiteral(
                "\r\n - The server certificate of 127.0.0.1 was not accepted: self-signed certificate")))
                << Views.Text.toStdString();
            EXPECT_EQ(dialog.Data().Fingerprint, QString());
            continue;
        }
        EXPECT_EQ(peer->MessageCount(), before + 1);
        EXPECT_EQ(dialog.Data().Fingerprint, print);
        // Kept: the next test goes through without a question.
        dialog.SendTestMail(Mailer);
        EXPECT_EQ(Messages.Texts.size(), 1);
        EXPECT_EQ(peer->MessageCount(), before + 2);
        // Another server: the fingerprint is not for it.
        dialog.edPort.UserEdit(QString::number(peer->Port + 1));
        EXPECT_EQ(dialog.Data().Fingerprint, QString());
    }
}

} // namespace
} // namespace vl
