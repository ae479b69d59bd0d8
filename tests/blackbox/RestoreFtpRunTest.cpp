// `Velkor /restore <task> /prompt:quiet` for backups on FTP servers: the
// test peers of tests/ftp serve folders written into their login folders
// (plain files, and the encrypted files of a real backup run), the program
// restores them without windows and ends with the exit code of the outcome.
#include "blackbox/RestoreProgramFixture.h"
#include "common/TcpListener.h"
#include "engine/PasswordCipher.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"

#include <QDirIterator>

#include <functional>

using namespace vl;
using namespace vl::test;

namespace {

class RestoreFtpProgramTest : public RestoreProgramTest {
protected:
    // A task restoring from the server of APar into Target.
    QString FtpTask(const QString &AName, const TFtpParams &APar, const TRestoreIniSetup &ASetup = {})
    {
        return Task(AName, QString(), [&](TUnicodeIniFile &i) {
            SetRestoreFtp(i, APar);
            if (ASetup)
                ASetup(i);
        });
    }

    const TTree Tree{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}};
};

// Each way an unattended restore from a server ends, with the line of its
// log that says why; a failed run also names its task on stderr.
TEST_F(RestoreFtpProgramTest, ExitCodesOfServerRestores)
{
    VL_START_PEER(peer, StartProftpd());
    WriteTree(peer->Root + QStringLiteral("/plain"), Tree);
    // What a broken upload leaves: temporary names only, no backup.
    WriteTree(peer->Root + QStringLiteral("/temps"), {{QStringLiteral(".a.txt.vltmp"), "alp"}});
    // Encrypted files of a real backup run, written straight into the
    // server's folder.
    WriteTree(Src, Tree);
    Dest = peer->Root + QStringLiteral("/crypt");
    const TRun backup = Run(MakeTask(QStringLiteral("crypt"), [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.CryptPwd = "secret pass";
        f.cbFixPwd.SetChecked(true);
    }));
    ASSERT_EQ(backup.Exit, 0) << backup.Log.toStdString();
    int encrypted = 0;
    for (QDirIterator it(Dest, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        encrypted += it.next().endsWith(QStringLiteral(".enc")) ? 1 : 0;
    ASSERT_EQ(encrypted, 2);

    const uint16_t closed = ClosedPort();
    ASSERT_NE(closed, 0);
    TFtpParams unreachable = PeerParams(*peer, QStringLiteral("plain"));
    unreachable.Port = closed;
    const QString wrongPassword = StoredPasswordText("not the password");

    const struct {
        const char *Label;
        int Exit;
        TFtpParams Par;
        TRestoreIniSetup Setup;
        QString Line; // the beginning of a log line
    } cases[] = {
        {"restored", 0, PeerParams(*peer, QStringLiteral("plain")), {}, QStringLiteral("  Status: OK (2 files restored)")},
        {"only temporary files in the folder", 3, PeerParams(*peer, QStringLiteral("temps")), {},
         QStringLiteral("  ==> No matching files for Restore found!")},
        {"server unreachable", 3, unreachable, {},
         QStringLiteral("  *** Connection to FTP server failed: ftp://127.0.0.1:%1/plain").arg(closed)},
        {"wrong fixed password", 4, PeerParams(*peer, QStringLiteral("crypt")),
         [&](TUnicodeIniFile &i) { SetRestoreKey(i, "Password", wrongPassword); },
         QStringLiteral("  Status: 2 error(s) during restore")},
        // Without a window nobody can give the password: the run stops.
        {"password not given", 5, PeerParams(*peer, QStringLiteral("crypt")), {},
         QStringLiteral("  Status: Canceled by user")},
        {"no drive folder for the source directories", 6, PeerParams(*peer, QStringLiteral("plain")),
         [](TUnicodeIniFile &i) { SetRestoreKey(i, "Origin", 1); },
         QStringLiteral("  ==> No information found to which source the files are to be restored!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Target = MakeTempDir(QStringLiteral("target"));
        const QString task = FtpTask(QStringLiteral("server"), c.Par, c.Setup);
        const TOutcome r = RestoreRun(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Err.toStdString() << "\n" << r.Log.toStdString();
        EXPECT_FALSE(LineStarting(r.Log, c.Line).isEmpty()) << c.Line.toStdString() << "\n" << r.Log.toStdString();
        if (c.Exit == 0) {
            EXPECT_EQ(Describe(DestView(Target)), Describe(Tree));
        } else {
            EXPECT_FALSE(LineStarting(r.Err, task + QStringLiteral(": exit code %1 - ").arg(c.Exit)).isEmpty())
                << r.Err.toStdString();
            // Nothing undecrypted or half written is left behind.
            EXPECT_TRUE(DestView(Target).empty()) << Describe(DestView(Target)).join(QLatin1Char('\n')).toStdString();
        }
    }
}

// A server folder that refuses to be entered is an error of the run; the
// folders beside it are restored.
TEST_F(RestoreFtpProgramTest, FolderThatCannotBeEnteredIsAnError)
{
    TPyFaults faults;
    faults.Refuse = {QStringLiteral("CWD locked=550 Permission denied"),
                     QStringLiteral("CWD /backup/locked=550 Permission denied")};
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    const TTree open{{QStringLiteral("top.txt"), "top\n"}, {QStringLiteral("open/y.txt"), "open\n"}};
    WriteTree(peer->Root + QStringLiteral("/backup"), open);
    WriteTree(peer->Root + QStringLiteral("/backup"), {{QStringLiteral("locked/x.txt"), "locked\n"}});

    const TOutcome r = RestoreRun(FtpTask(QStringLiteral("locked"), PeerParams(*peer, QStringLiteral("backup"))));
    EXPECT_EQ(r.Exit, 4) << r.Err.toStdString() << "\n" << r.Log.toStdString();
    EXPECT_TRUE(HasErrorLineWith(r.Log, QStringLiteral("locked"))) << r.Log.toStdString();
    EXPECT_EQ(Describe(DestView(Target)), Describe(open));
}

// FTPS, explicit and implicit: the log says the connection is secure, and
// the files come back as over a plain connection.
TEST_F(RestoreFtpProgramTest, SecureConnections)
{
    VL_START_PEER(explicitPeer, StartProftpd(TPeerTls::Explicit));
    VL_START_PEER(implicitPeer, StartProftpd(TPeerTls::Implicit));
    const struct {
        const char *Label;
        const TFtpPeer &Peer;
        int32_t Mode;
    } cases[] = {
        {"explicit if available", *explicitPeer, 1},
        {"explicit required", *explicitPeer, 2},
        {"implicit", *implicitPeer, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        WriteTree(c.Peer.Root + QStringLiteral("/plain"), Tree);
        Target = MakeTempDir(QStringLiteral("target"));
        // The program trusts no test root: the task keeps the server's
        // fingerprint.
        TFtpParams par = PeerParams(c.Peer, QStringLiteral("plain"), c.Mode);
        par.CertVerify = 2;
        par.Fingerprint = FtpCerts().ServerFingerprint;
        const TOutcome r = RestoreRun(FtpTask(QStringLiteral("tls"), par));
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString() << "\n" << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r.Log, QStringLiteral("      => Using secure connection (TLS)"))) << r.Log.toStdString();
        EXPECT_FALSE(LineStarting(r.Log, QStringLiteral("  From: ftps://127.0.0.1:%1/").arg(c.Peer.Port)).isEmpty())
            << r.Log.toStdString();
        EXPECT_EQ(Describe(DestView(Target)), Describe(Tree));
    }
}

// A server whose certificate the program does not trust (signed by a root
// it does not know) ends the unattended run before the login, with the
// line that names the fingerprint and how to trust it; the fingerprint the
// task keeps, with the default check or the comparison, lets it through.
TEST_F(RestoreFtpProgramTest, CertificateNothingTrustsEndsTheRun)
{
    VL_START_PEER(peer, StartProftpd(TPeerTls::Explicit));
    WriteTree(peer->Root + QStringLiteral("/plain"), Tree);
    const QString print = FtpCerts().ServerFingerprint;
    const struct {
        const char *Label;
        int32_t CertVerify;
        QString Fingerprint;
        int Exit;
    } cases[] = {
        {"nothing kept", 0, {}, 3},
        {"fingerprint kept", 0, print, 0},
        {"fingerprint compared", 2, print, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Target = MakeTempDir(QStringLiteral("target"));
        TFtpParams par = PeerParams(*peer, QStringLiteral("plain"), 1);
        par.CertVerify = c.CertVerify;
        par.Fingerprint = c.Fingerprint;
        const TOutcome r = RestoreRun(FtpTask(QStringLiteral("tls"), par));
        EXPECT_EQ(r.Exit, c.Exit) << r.Err.toStdString() << "\n" << r.Log.toStdString();
        const QString refused =
            QStringLiteral("  --> Error: The server certificate of ftps://127.0.0.1:%1 was not accepted (unable to get "
                           "local issuer certificate). MD5 fingerprint: %2. To trust this certificate, enter its "
                           "fingerprint in the task's FTP settings under \"Server certificate\" with \"Automatic "
                           "comparison of fingerprints\".")
                .arg(peer->Port)
                .arg(print);
        EXPECT_EQ(HasLine(r.Log, refused), c.Exit != 0) << r.Log.toStdString();
        EXPECT_EQ(Describe(DestView(Target)), Describe(c.Exit == 0 ? Tree : TTree()));
        if (c.Exit != 0) {
            // Refused in the handshake: the account never went out.
            EXPECT_FALSE(ReadIfExists(peer->LogFile).contains("USER velkor"));
        }
    }
}

} // namespace
