// Whole backup runs to an FTPS server, judged by the certificate it shows:
// one that leads to a trusted root (here the test root, trusted through
// SSL_CERT_FILE) and names the server, or whose fingerprint the task keeps,
// is accepted; any other ends a run that may not ask with a line that names
// the fingerprint and how to trust it, before the account or a file goes
// out. A run with windows asks.
#include "backup/RunJobFixture.h"
#include "common/Certificates.h"
#include "core/ProgramEnv.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "ui/ValueTestViews.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace vl::test {
namespace {

class BackupFtpCertTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        // No root file beside the program: trust comes from the system's
        // store only.
        SavedProgramPath = ProgramPath;
        ProgramPath = MakeTempDir(QStringLiteral("prog")) + QLatin1Char('/');
        WriteTree(Src, {{QStringLiteral("a.txt"), "alpha\n"}});
    }
    void TearDown() override
    {
        ProgramPath = SavedProgramPath;
        RunJobTest::TearDown();
    }

    // A task backing Src up to the folder "backup" of APeer over explicit
    // TLS with the certificate check ACertVerify and the fingerprint
    // AFingerprint kept.
    QString CertTask(const TFtpPeer &APeer, int32_t ACertVerify, const QString &AFingerprint)
    {
        return MakeTask(QStringLiteral("ftps"), [&](TBackupForm &f) {
            f.BuFtp = true;
            f.FtpPar = PeerParams(APeer, QStringLiteral("backup"), 1);
            f.FtpPar.CertVerify = ACertVerify;
            f.FtpPar.Fingerprint = AFingerprint;
            f.DestMode = 2;
        });
    }

    QString SavedProgramPath;
};

enum class TServerCert { TestRoot, SelfSigned, OtherName };

TEST_F(BackupFtpCertTest, QuietRunsTrustOnlyCheckedCertificates)
{
    const TFtpCerts &certs = FtpCerts();
    ASSERT_FALSE(certs.ServerFingerprint.isEmpty());
    const QString selfPrint = CertFingerprint(certs.SelfCert, QStringLiteral("md5"));
    const QString rootSigned = certs.ServerFingerprint;
    const QString trustedRoot = certs.Dir + QStringLiteral("/velkorroot.pem");
    const struct {
        const char *Label;
        TServerCert Cert;
        bool TrustRoot;      // SSL_CERT_FILE names the test root
        int32_t CertVerify;
        QString Fingerprint; // kept by the task
        QString Refusal;     // why it is refused; empty: the backup goes up
    } cases[] = {
        {"self-signed, nothing kept", TServerCert::SelfSigned, false, 0, {}, QStringLiteral("self-signed certificate")},
        {"self-signed, its fingerprint compared", TServerCert::SelfSigned, false, 2, selfPrint, {}},
        {"self-signed, its fingerprint kept by the default check", TServerCert::SelfSigned, false, 0,
         selfPrint.toUpper(), {}},
        {"self-signed, another fingerprint compared", TServerCert::SelfSigned, false, 2, rootSigned,
         QStringLiteral("its fingerprint is not the stored one")},
        {"test root trusted, right name", TServerCert::TestRoot, true, 0, {}, {}},
        {"test root not trusted", TServerCert::TestRoot, false, 0, {},
         QStringLiteral("unable to get local issuer certificate")},
        {"test root trusted, certificate for another name", TServerCert::OtherName, true, 0, {},
         QStringLiteral("IP address mismatch")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TPyFaults server;
        if (c.Cert == TServerCert::SelfSigned) {
            server.ServerCert = certs.SelfCert;
            server.ServerKey = certs.SelfKey;
        } else if (c.Cert == TServerCert::OtherName) {
            server.ServerCert = certs.OtherNameCert;
            server.ServerKey = certs.OtherNameKey;
        }
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::Explicit, server));
        const TScopedEnv trust{{"SSL_CERT_FILE", c.TrustRoot ? trustedRoot : QString()}};
        // A display with someone to answer: a quiet run still asks nobody.
        TScriptedValueViews views;
        int asked = 0;
        views.OnConfirmCert = [&](TConfirmCertDialog &D) {
            ++asked;
            D.btnYes.Click();
        };
        const TRun r = Run(CertTask(*peer, c.CertVerify, c.Fingerprint));
        EXPECT_EQ(asked, 0);
        const QString shown =
            CertFingerprint(server.ServerCert.isEmpty() ? certs.ServerCert : server.ServerCert, QStringLiteral("md5"));
        if (c.Refusal.isEmpty()) {
            EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
            EXPECT_TRUE(QFileInfo::exists(peer->Root + QStringLiteral("/backup/a.txt"))) << r.Log.toStdString();
            continue;
        }
        EXPECT_EQ(r.Exit, 2) << r.Log.toStdString();
        EXPECT_TRUE(HasErrorLineWith(r.Log, QStringLiteral("Reported error: Error verifying server certificate")))
            << r.Log.toStdString();
        const QString line = QStringLiteral("The server certificate of ftps://127.0.0.1:%1 was not accepted (%2). "
                                            "MD5 fingerprint: %3. To trust this certificate, enter its fingerprint in "
                                            "the task's FTP settings under \"Server certificate\" with \"Automatic "
                                            "comparison of fingerprints\".")
                                 .arg(peer->Port)
                                 .arg(c.Refusal, shown);
        EXPECT_TRUE(HasErrorLineWith(r.Log, line)) << line.toStdString() << "\n" << r.Log.toStdString();
        // Nothing went up: the run never logged in.
        EXPECT_FALSE(QFileInfo::exists(peer->Root + QStringLiteral("/backup"))) << r.Log.toStdString();
    }
}

// A data connection that shows another certificate than the accepted one
// (someone else answering) carries no file, and the log says so, naming
// that certificate, instead of a lost connection.
TEST_F(BackupFtpCertTest, DataConnectionWithAnotherCertificateIsNamedInTheLog)
{
    const TFtpCerts &certs = FtpCerts();
    ASSERT_FALSE(certs.ServerFingerprint.isEmpty());
    TPyFaults server;
    server.DataCert = certs.SelfCert;
    server.DataKey = certs.SelfKey;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::Explicit, server));
    const TScopedEnv trust{{"SSL_CERT_FILE", certs.Dir + QStringLiteral("/velkorroot.pem")}};
    const TRun r = Run(CertTask(*peer, 0, QString()));
    EXPECT_NE(r.Exit, 0) << r.Log.toStdString();
    const QString line = QStringLiteral("The data connection showed another server certificate than the connection "
                                        "(MD5 fingerprint: %1)")
                             .arg(CertFingerprint(certs.SelfCert, QStringLiteral("md5")));
    EXPECT_TRUE(r.Log.contains(line)) << r.Log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(peer->Root + QStringLiteral("/backup/a.txt"))) << r.Log.toStdString();
}

// A run with windows shows the certificate nothing trusts and goes on only
// when the user trusts it; a trusted certificate is not asked about.
TEST_F(BackupFtpCertTest, RunWithWindowsAsksForAnUntrustedCertificate)
{
    const TFtpCerts &certs = FtpCerts();
    ASSERT_FALSE(certs.ServerFingerprint.isEmpty());
    const QString selfPrint = CertFingerprint(certs.SelfCert, QStringLiteral("md5"));
    const struct {
        const char *Label;
        bool SelfSigned;
        TButtonState TConfirmCertDialog::*Answer;
        int Asked;
        int Exit;
    } cases[] = {
        {"trusted by the user", true, &TConfirmCertDialog::btnYes, 1, 0},
        {"refused by the user", true, &TConfirmCertDialog::btnNo, 1, 2},
        {"signed by a trusted root", false, &TConfirmCertDialog::btnNo, 0, 0},
    };
    const TScopedEnv trust{{"SSL_CERT_FILE", FtpCerts().Dir + QStringLiteral("/velkorroot.pem")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TPyFaults server;
        if (c.SelfSigned) {
            server.ServerCert = certs.SelfCert;
            server.ServerKey = certs.SelfKey;
        }
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::Explicit, server));
        TScriptedValueViews views;
        int asked = 0;
        views.OnConfirmCert = [&](TConfirmCertDialog &D) {
            ++asked;
            EXPECT_EQ(D.leFingerprint.Text(), selfPrint);
            (D.*c.Answer).Click();
        };
        const TRun r = Run(CertTask(*peer, 0, QString()), 0, TInteraction::iaPrompt);
        EXPECT_EQ(asked, c.Asked);
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_EQ(QFileInfo::exists(peer->Root + QStringLiteral("/backup/a.txt")), c.Exit == 0) << r.Log.toStdString();
    }
}

} // namespace
} // namespace vl::test
