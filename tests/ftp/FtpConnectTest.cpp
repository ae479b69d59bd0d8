// TExtFtp connects that must not hand the account to a server whose
// certificate could not be checked, and connects to a server that never
// answers.
#include "backup/model/FtpSettings.h"
#include "core/ProgramEnv.h"
#include "engine/FtpUtils.h"

#include "common/TcpListener.h"
#include "common/TestUtils.h"
#include "ftp/FtpPeers.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl {
namespace {

using namespace vl::test;
using namespace Qt::Literals::StringLiterals;

std::unique_ptr<TExtFtp> MakeClient(bool AWithCerts)
{
    if (!AWithCerts)
        return std::make_unique<TExtFtp>();
    const TFtpCerts &c = FtpCerts();
    return std::make_unique<TExtFtp>(c.Dir, u"velkorroot.pem"_s, u"velkor.crt"_s, u"velkor.key"_s, c.KeyPassword);
}

TFtpParams Params(const TFtpPeer &APeer, int32_t ASecureMode, int32_t ACertVerify, const QString &AFingerprint)
{
    TFtpParams p;
    p.Host = APeer.Host;
    p.Port = APeer.Port;
    p.Username = APeer.User;
    p.SecureMode = ASecureMode;
    p.CertVerify = ACertVerify;
    p.Fingerprint = AFingerprint;
    p.ConnTimeout = 5000;
    p.ResponseTimeOut = 10000;
    p.WriteLog = true;
    return p;
}

void Prepare(TExtFtp &AFtp, const TFtpPeer &APeer, const TFtpParams &AParams)
{
    AFtp.SetParams(AParams);
    AFtp.Password = APeer.Password;
    AFtp.SetLogname(MakeTempDir(u"log"_s) + u"/VlFtp.log"_s);
}

struct TNoTlsCase {
    const char *Name;
    bool Certs;
    int32_t SecureMode;
    int32_t CertVerify;
    bool Verify;
    int Handler; // -1 none, 1 accepts whatever it is shown
    bool Connects;
};

// A server that refuses AUTH TLS: with a certificate check asked for there
// is no certificate to check, and the account stays with us.
TEST(FtpConnectCheck, ServerWithoutTlsGetsNoAccountWhenACheckIsAsked)
{
    VL_START_PEER(peer, StartProftpd(TPeerTls::None));
    const QString fp = FtpCerts().ServerFingerprint;
    const TNoTlsCase cases[] = {
        {"explicit, fingerprint", true, 1, 2, true, -1, false},
        {"explicit, confirmation", true, 1, 1, true, 1, false},
        {"explicit, client without certificate files", false, 1, 2, true, -1, false},
        {"plain task, fingerprint stored", true, 0, 2, true, -1, false},
        {"explicit, no check", true, 1, 0, true, -1, true},
        {"explicit, check not asked this time", true, 1, 2, false, -1, true},
    };
    for (const TNoTlsCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto ftp = MakeClient(c.Certs);
        bool asked = false;
        if (c.Handler >= 0)
            ftp->OnConfirmCert = [&](const TCerticateInfo &) {
                asked = true;
                return true;
            };
        Prepare(*ftp, *peer, Params(*peer, c.SecureMode, c.CertVerify, fp));
        EXPECT_EQ(ftp->DoConnect(3, c.Verify), c.Connects);
        const QByteArray log = ReadBytes(ftp->Logname());
        EXPECT_EQ(int(log.count("Sent: AUTH TLS")), c.SecureMode > 0 ? 1 : 0) << log.constData();
        if (c.Connects) {
            EXPECT_TRUE(ftp->Connected());
            EXPECT_FALSE(ftp->ControlIsTls());
            EXPECT_EQ(ftp->RemoteDir(), peer->LoginDir);
            EXPECT_TRUE(log.contains("Sent: PASS ***")) << log.constData();
            // The feature list as comma text reads back item by item, the
            // items with blanks (MLST facts) quoted.
            const QStringList caps = ftp->Capabilities();
            EXPECT_TRUE(caps.join(u'|').contains(u' ')) << caps.join(u'|').toStdString();
            EXPECT_EQ(CommaListToLines(ftp->GetCapabilitiesString()), caps.join(u"\r\n"_s));
            continue;
        }
        EXPECT_FALSE(asked);
        EXPECT_FALSE(ftp->Connected());
        EXPECT_EQ(ftp->GetIndyError(), u"Reported error: Error verifying server certificate"_s);
        // One attempt, ended before the login.
        EXPECT_EQ(int(log.count("Connection to FTP server: ")), 1);
        EXPECT_FALSE(log.contains("USER")) << log.constData();
        EXPECT_FALSE(log.contains("PASS")) << log.constData();
        EXPECT_TRUE(log.contains("Reported error: Error verifying server certificate")) << log.constData();
    }
}

// A reconnect after a checked TLS connect that meets a server without TLS
// (here: another server at the address) is refused before the login.
TEST(FtpConnectCheck, ReconnectWithoutTlsAfterACheckedConnectIsRefused)
{
    VL_START_PEER(tls, StartProftpd(TPeerTls::Explicit));
    VL_START_PEER(plain, StartProftpd(TPeerTls::None));
    auto ftp = MakeClient(true);
    Prepare(*ftp, *tls, Params(*tls, 1, 2, FtpCerts().ServerFingerprint));
    ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->GetIndyError().toStdString();
    ASSERT_TRUE(ftp->ControlIsTls());
    EXPECT_TRUE(ftp->ReConnect(QString(), false, false)) << ftp->GetIndyError().toStdString();
    EXPECT_TRUE(ftp->ControlIsTls());

    ftp->Port = plain->Port;
    EXPECT_FALSE(ftp->ReConnect(QString(), false, false));
    EXPECT_EQ(ftp->GetIndyError(), u"Reported error: Error verifying server certificate"_s);
    const QByteArray log = ReadBytes(ftp->Logname());
    const QByteArray last = log.mid(log.lastIndexOf("Connection to FTP server: "));
    EXPECT_TRUE(last.contains("Sent: AUTH TLS")) << last.constData();
    EXPECT_FALSE(last.contains("USER")) << last.constData();
}

// Browsing, deletion and the other tools connect through ConnectFtpServer:
// it judges the server certificate as the task's settings say, here
// without certificate files beside the program.
TEST(FtpConnectCheck, ConnectFtpServerJudgesTheCertificate)
{
    VL_START_PEER(peer, StartProftpd(TPeerTls::Explicit));
    const QString saved = ProgramPath;
    ProgramPath = MakeTempDir(u"prog"_s) + u'/';
    const struct {
        const char *Name;
        int32_t SecureMode;
        QString Fingerprint;
        bool Connects;
    } cases[] = {
        {"fingerprint matches", 2, FtpCerts().ServerFingerprint, true},
        {"fingerprint differs", 2, u"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"_s, false},
        {"TLS if available, fingerprint differs", 1, u"00:11"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TFtpParams p = Params(*peer, c.SecureMode, 2, c.Fingerprint);
        p.Password = peer->Password;
        p.CaseMode = TTextChange::tcNone;
        std::unique_ptr<TExtFtp> ftp;
        EXPECT_EQ(ConnectFtpServer(p, ftp), c.Connects);
        EXPECT_EQ(ftp != nullptr, c.Connects);
        if (ftp) {
            EXPECT_TRUE(ftp->ControlIsTls());
        }
    }
    ProgramPath = saved;
}

TEST(FtpConnectLimits, UnansweredConnectEndsWithinTheTimeOut)
{
    TFullListener server;
    TFtpPeer dead;
    dead.Port = server.Port;
    auto ftp = MakeClient(false);
    TFtpParams p = Params(dead, 0, 0, QString());
    p.ConnTimeout = 300;
    Prepare(*ftp, dead, p);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(ftp->DoConnect(3, true));
    // Three attempts of 300 ms with two pauses of 200 ms between them (the
    // clocks may differ by a millisecond or so).
    EXPECT_GE(timer.elapsed(), 3 * 300 + 2 * 200 - 20);
    EXPECT_LT(timer.elapsed(), 4000);
    const QByteArray log = ReadBytes(ftp->Logname());
    EXPECT_EQ(int(log.count("Connection to FTP server: 127.0.0.1:" + QByteArray::number(server.Port))), 1);
    EXPECT_EQ(int(log.count("Reported error: ")), 1) << log.constData();
    const QString error = ftp->GetIndyError();
    EXPECT_TRUE(error.startsWith(u"Reported error: Could not connect to 127.0.0.1:"_s)) << error.toStdString();
    EXPECT_TRUE(error.contains(u"timed out"_s)) << error.toStdString();
}

} // namespace
} // namespace vl
