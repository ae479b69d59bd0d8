// TExtFtp against real servers: connects in every TLS mode with the
// certificate judged before the login, remote directories and files, name
// mapping, remote times, transfers, and recovery from dropped connections,
// refusals and dead servers.
#include "engine/FtpUtils.h"

#include "backup/run/TimeStampFile.h"
#include "common/RawFs.h"
#include "common/TcpListener.h"
#include "common/TestUtils.h"
#include "core/Destinations.h"
#include "core/FileTimes.h"
#include "ftp/FtpPeers.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace vl {
namespace {

using namespace vl::test;
using namespace Qt::Literals::StringLiterals;

// Chooses the server an ExtFtpOps test runs against. Test bodies branch on it just where the two
// behave differently, as RemoteTimes does for setting a file's time.
enum class TServer { Proftpd, PyFtpd };

// Supplies the last part of the parameterised test names. gtest wants these suffixes unique and
// free of punctuation, and a value other than Proftpd falls through to "PyFtpd", so a third server
// needs a branch of its own here.
std::string ServerName(const testing::TestParamInfo<TServer> &AInfo)
{
    return AInfo.param == TServer::Proftpd ? "Proftpd" : "PyFtpd";
}

// AFaults reaches the pyftpdlib peer alone: with Proftpd it is dropped silently, so a test that
// needs a fault has to start StartPyFtpd itself. The result can be null, which ExtFtpOps::SetUp
// checks for.
std::unique_ptr<TFtpPeer> Start(TServer AServer, TPeerTls ATls = TPeerTls::None, const TPyFaults &AFaults = {})
{
    return AServer == TServer::Proftpd ? StartProftpd(ATls) : StartPyFtpd(ATls, AFaults);
}

// A client that can use TLS: the client certificate set of the test peers.
std::unique_ptr<TExtFtp> MakeClient(bool AWithCerts = true)
{
    // A client built without files can still speak TLS, as TlsWithoutCertificateFiles shows; it
    // merely has no certificate of its own to present and no root file to judge the server by.
    if (!AWithCerts)
        return std::make_unique<TExtFtp>();
    const TFtpCerts &c = FtpCerts();
    return std::make_unique<TExtFtp>(c.Dir, u"velkorroot.pem"_s, u"velkor.crt"_s, u"velkor.key"_s, c.KeyPassword);
}

// Common settings for a peer on this machine. The password is not among them: Connect hands it to
// the client separately. A test changes single fields of the returned copy before it connects.
TFtpParams Params(const TFtpPeer &APeer, int32_t ASecureMode = 0)
{
    TFtpParams p;
    p.Host = APeer.Host;
    p.Port = APeer.Port;
    p.Username = APeer.User;
    p.SecureMode = ASecureMode;
    p.ConnTimeout = 5000;
    p.ResponseTimeOut = 10000;
    // Needed by every test that reads the protocol log through LogOf; without it the counts of
    // sent commands and reconnects would have nothing to count.
    p.WriteLog = true;
    p.CaseMode = TTextChange::tcNone;
    return p;
}

// Applies the settings as a run does and connects; the protocol log goes
// to a file of its own.
bool Connect(TExtFtp &AFtp, const TFtpPeer &APeer, const TFtpParams &AParams, int32_t ANRepeat = 1,
             bool AVerify = true)
{
    // Parameters, password and log name are all set before DoConnect, so that the log holds the
    // session from its first line. The remote directory is set only after a successful login, and
    // a failure of either step makes the result false.
    AFtp.SetParams(AParams);
    AFtp.Password = APeer.Password;
    AFtp.SetLogname(MakeTempDir(u"log"_s) + u"/VlFtp.log"_s);
    return AFtp.DoConnect(ANRepeat, AVerify) && AFtp.SetRemoteDir(AParams.Directory);
}

// Returns the whole log since Connect, not what was added since the last call. A check that a
// command was not sent must therefore come before a later step that sends it, as with MKD in
// ChangeToNewDirAndChangeToDir.
QByteArray LogOf(const TExtFtp &AFtp)
{
    return ReadBytes(AFtp.Logname());
}

// Counts occurrences of the text, not lines: a text found twice in one line counts twice. Callers
// pass texts such as "Sent: STOR up.bin", which stand once in the line they look for.
int CountLines(const QByteArray &ALog, const QByteArray &AText)
{
    return int(ALog.count(AText));
}

// The seed is fixed, so a failing transfer can be repeated with the same bytes, and a shorter
// result is the beginning of a longer one. Values run from 0 to 255, line ends included, so a
// transfer in text mode would show as changed data.
QByteArray RandomBytes(qsizetype ASize)
{
    QByteArray d(ASize, Qt::Uninitialized);
    QRandomGenerator gen(4711);
    for (qsizetype i = 0; i < ASize; ++i)
        d[i] = char(gen.bounded(256));
    return d;
}

// Local wall-clock time of a date, as a file dialogue would show it.
TDateTime LocalTime(int y, int mo, int d, int h, int mi, int s)
{
    return EncodeDateTime(y, mo, d, h, mi, s, 0);
}

// The result depends on the time zone in force, so it must be computed under the same
// TScopedTimeZone as the value it is compared with. In Europe/Berlin 2020-05-06 07:08:09 is
// 05:08:09 UTC, giving 1588741689. EXPECT is used because ASSERT cannot leave a function that
// returns a value.
int64_t UnixOfLocal(TDateTime ALocal)
{
    TFileTime ft = 0;
    EXPECT_TRUE(LocalDateTimeToFileTime(ft, ALocal));
    return FileTimeToUnixSeconds(ft);
}

// Reads the time from the server's disk, past the client and the FTP server, so an error the
// client made in both directions cannot cancel out. Whole seconds only; if stat fails the test is
// marked failed and the zeroed structure gives 0.
int64_t DiskMTime(const QString &APath)
{
    struct stat st {};
    EXPECT_EQ(::stat(APath.toUtf8().constData(), &st), 0) << APath.toStdString();
    return st.st_mtime;
}

// Sets access and modification time alike, with no fraction of a second, so that DiskMTime returns
// exactly the number given. A failed ASSERT leaves just this helper; the calling test goes on.
void SetDiskMTime(const QString &APath, int64_t AUnix)
{
    const timespec times[2] = {{time_t(AUnix), 0}, {time_t(AUnix), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, APath.toUtf8().constData(), times, 0), 0);
}

// ---- Connections (proftpd: explicit and implicit FTPS) --------------------

struct TConnectCase {
    const char *Name;
    // How the server is started, apart from SecureMode, which is what the client asks for. The two
    // must fit: mode 3 begins TLS at once and needs the implicit server, modes 0 to 2 begin in
    // plain text.
    TPeerTls Server;
    int32_t SecureMode;
    bool Tls;
};

TEST(ExtFtpConnect, PlainExplicitImplicitWithTransfers)
{
    // The plain case runs against the explicit server too, so it shows that mode 0 stays
    // unencrypted even where TLS is on offer. Each case gets a new server and a new client.
    const TConnectCase cases[] = {
        {"plain", TPeerTls::Explicit, 0, false},
        {"explicit", TPeerTls::Explicit, 1, true},
        {"required", TPeerTls::Explicit, 2, true},
        {"implicit", TPeerTls::Implicit, 3, true},
    };
    for (const TConnectCase &c : cases) {
        SCOPED_TRACE(c.Name);
        VL_START_PEER(peer, StartProftpd(c.Server));
        auto ftp = MakeClient();
        ASSERT_TRUE(ftp->CanUseTls());
        ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer, c.SecureMode))) << ftp->GetIndyError().toStdString();
        EXPECT_EQ(ftp->ControlIsTls(), c.Tls);
        EXPECT_EQ(ftp->RemoteDir(), peer->LoginDir);
        EXPECT_EQ(ftp->CurrentDir(), peer->LoginDir);
        if (c.Tls) {
            EXPECT_EQ(ftp->Fingerprint(), FtpCerts().ServerFingerprint);
            EXPECT_EQ(ftp->CertInfo().SerialNumber, u"4660"_s);
            EXPECT_TRUE(ftp->CertInfo().Issuer.contains(u"Velkor Test Root"_s));
            EXPECT_TRUE(ftp->ServerName().startsWith(u"ftps://127.0.0.1:"_s));
        }
        const QByteArray data = RandomBytes(300000);
        TMemoryStream up(data);
        EXPECT_EQ(ftp->Flush(up, u"t.bin"_s, false), ftpOk);
        // The upload is compared on the server's disk before it is downloaded again; a round trip
        // alone would miss a change that the download undoes.
        EXPECT_EQ(ReadBytes(peer->Root + u"/t.bin"_s), data);
        TMemoryStream down;
        EXPECT_EQ(ftp->Fill(u"t.bin"_s, down), ftpOk);
        EXPECT_EQ(down.Data(), data);
        ftp->Disconnect();
        const QByteArray log = LogOf(*ftp);
        EXPECT_TRUE(log.contains("Connection to FTP server: 127.0.0.1:" + QByteArray::number(peer->Port)));
        EXPECT_TRUE(log.contains("Sent: USER velkor"));
        // The masked line proves that the login was logged at all; only together with it does the
        // absence of the password further down mean something.
        EXPECT_TRUE(log.contains("Sent: PASS ***"));
        EXPECT_FALSE(log.contains(peer->Password)) << log.constData();
    }
}

struct TVerifyCase {
    const char *Name;
    // With 2 the server's fingerprint is compared with the stored one, with 1 the OnConfirmCert
    // handler decides. In both modes a missing answer, an empty fingerprint or no handler, counts
    // as a refusal.
    int32_t CertVerify;
    QString Fingerprint;
    int Handler; // -1 none, 0 refuses, 1 accepts
    bool Accepted;
};

TEST(ExtFtpConnect, CertificateJudgedBeforeTheLogin)
{
    VL_START_PEER(peer, StartProftpd(TPeerTls::Explicit));
    const QString fp = FtpCerts().ServerFingerprint;
    // The wrong fingerprint changes only the first two characters: "00" becomes "01" and anything
    // else becomes "00". It therefore differs from the real one whatever certificate the peers
    // use, and keeps its length and form.
    const TVerifyCase cases[] = {
        {"fingerprint as received", 2, fp, -1, true},
        {"fingerprint upper case", 2, fp.toUpper(), -1, true},
        {"wrong fingerprint", 2, QString(fp).replace(0, 2, fp.startsWith(u"00"_s) ? u"01"_s : u"00"_s), -1, false},
        {"no fingerprint stored", 2, QString(), -1, false},
        {"confirmation without handler", 1, QString(), -1, false},
        {"confirmation refused", 1, QString(), 0, false},
        {"confirmation given", 1, QString(), 1, true},
    };
    for (const TVerifyCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto ftp = MakeClient();
        TCerticateInfo shown;
        if (c.Handler >= 0)
            ftp->OnConfirmCert = [&](const TCerticateInfo &AInfo) {
                shown = AInfo;
                return c.Handler == 1;
            };
        TFtpParams p = Params(*peer, 1);
        p.CertVerify = c.CertVerify;
        p.Fingerprint = c.Fingerprint;
        // Three attempts are allowed on purpose: the single "AUTH TLS" counted below then shows
        // that a refused certificate ends the connecting, instead of being tried again like an
        // unreachable server.
        EXPECT_EQ(Connect(*ftp, *peer, p, 3), c.Accepted);
        const QByteArray log = LogOf(*ftp);
        // The handler must have been given the certificate whether it then accepts or refuses, so
        // this is checked before the accepted cases leave the loop.
        if (c.Handler >= 0) {
            EXPECT_EQ(shown.Fingerprint, fp);
            EXPECT_EQ(shown.SerialNumber, u"4660"_s);
            EXPECT_EQ(shown.Server, u"ftps://127.0.0.1:"_s + QString::number(peer->Port));
        }
        if (c.Accepted)
            continue;
        EXPECT_EQ(ftp->GetIndyError(), u"Reported error: Error verifying server certificate"_s);
        EXPECT_FALSE(ftp->Connected());
        // One attempt, ended in the handshake: the account never went out.
        EXPECT_EQ(CountLines(log, "Sent: AUTH TLS"), 1) << log.constData();
        EXPECT_FALSE(log.contains("USER")) << log.constData();
        EXPECT_FALSE(log.contains("PASS")) << log.constData();
        EXPECT_TRUE(log.contains("Reported error: Error verifying server certificate"));
    }
}

// A data connection must show the certificate the control connection's
// was accepted for: one that shows another (its own TLS session, answered
// by someone else) carries no file either way.
TEST(ExtFtpConnect, DataConnectionWithAnotherCertificateCarriesNothing)
{
    // Empty names leave the data connection with the certificate of the control connection. The
    // second case shows the self-signed pair on data connections only, so the login still succeeds
    // and just the transfers must fail.
    const TFtpCerts &certs = FtpCerts();
    const struct {
        const char *Name;
        QString DataCert, DataKey;
        bool Carried;
    } cases[] = {
        {"the control connection's certificate", {}, {}, true},
        {"another certificate", certs.SelfCert, certs.SelfKey, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TPyFaults faults;
        faults.DataCert = c.DataCert;
        faults.DataKey = c.DataKey;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::Explicit, faults));
        WriteBytes(peer->Root + u"/down.bin"_s, "server data");
        auto ftp = MakeClient();
        ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer, 1))) << ftp->GetIndyError().toStdString();
        const QByteArray data = RandomBytes(3000);
        TMemoryStream up(data);
        EXPECT_EQ(ftp->Flush(up, u"up.bin"_s, false) == ftpOk, c.Carried);
        QFile stored(peer->Root + u"/up.bin"_s);
        // A file that is missing, cannot be opened or holds other bytes counts as not carried, so
        // a refused upload may leave an empty file behind but not the data.
        EXPECT_EQ(stored.open(QIODevice::ReadOnly) && stored.readAll() == data, c.Carried);
        TMemoryStream down;
        EXPECT_EQ(ftp->Fill(u"down.bin"_s, down) == ftpOk, c.Carried);
        EXPECT_EQ(down.Data() == "server data", c.Carried);
    }
}

// Without certificate files beside the program every TLS mode runs TLS
// without a client certificate.
TEST(ExtFtpConnect, TlsWithoutCertificateFiles)
{
    // Two servers are started because a peer speaks one kind of TLS: modes 1 and 2 go to the
    // explicit one, mode 3 to the implicit one.
    VL_START_PEER(explicitPeer, StartProftpd(TPeerTls::Explicit));
    VL_START_PEER(implicitPeer, StartProftpd(TPeerTls::Implicit));
    // Without the root file the server is judged by the system's store,
    // here the test root.
    const TScopedEnv trust{{"SSL_CERT_FILE", FtpCerts().Dir + u"/velkorroot.pem"_s}};
    for (int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        const TFtpPeer &peer = mode == 3 ? *implicitPeer : *explicitPeer;
        auto ftp = MakeClient(false);
        EXPECT_TRUE(ftp->CanUseTls());
        ASSERT_TRUE(Connect(*ftp, peer, Params(peer, mode))) << ftp->GetIndyError().toStdString();
        EXPECT_TRUE(ftp->ControlIsTls());
        EXPECT_EQ(ftp->RemoteDir(), peer.LoginDir);
    }
}

TEST(ExtFtpConnect, UnreachableServerThreeAttempts)
{
    // No server is started: the peer is just a description whose port nobody listens on. Such a
    // connect is refused at once and does not wait for the time-out.
    TFtpPeer dead;
    dead.Port = ClosedPort();
    auto ftp = MakeClient(false);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Connect(*ftp, dead, Params(dead), 3));
    // Two pauses of 200 ms between three refused attempts.
    EXPECT_GE(timer.elapsed(), 400);
    // The bound equals the connection time-out of a single attempt in Params, so three attempts
    // fit below it only if each refusal is noticed at once.
    EXPECT_LT(timer.elapsed(), 5000);
    const QByteArray log = LogOf(*ftp);
    // The attempts are one connection for the log: one line announces it and one reports the error
    // after the last try, not three of each.
    EXPECT_EQ(CountLines(log, "Reported error: "), 1) << log.constData();
    EXPECT_EQ(CountLines(log, "Connection to FTP server: "), 1);
    EXPECT_TRUE(ftp->GetIndyError().startsWith(u"Reported error: "_s));
}

TEST(ExtFtpConnect, StallingServerEndsWithinTheTimeOut)
{
    TPyFaults faults;
    // The server takes the connection but holds back its greeting, so the connect itself succeeds
    // and only the wait for a reply can end the attempt.
    faults.StallGreeting = true;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    auto ftp = MakeClient(false);
    TFtpParams p = Params(*peer);
    // Two attempts of one second each and the pause between them stay well below the five seconds
    // checked. With the 10000 ms from Params a single attempt would already exceed them.
    p.ResponseTimeOut = 1000;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Connect(*ftp, *peer, p, 2));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(CountLines(LogOf(*ftp), "Reported error: "), 1);
}

// ---- Directories, files, listings: both servers ------------------------------

class ExtFtpOps : public testing::TestWithParam<TServer> {
protected:
    // Every test gets a fresh server and a connected client without TLS. A failed ASSERT in here
    // keeps gtest from running the test body, but a null Peer alone does not, which is why each
    // test looks at Peer first.
    void SetUp() override
    {
        Peer = Start(GetParam());
        if (!Peer)
            return;
        Ftp = MakeClient(false);
        ASSERT_TRUE(Connect(*Ftp, *Peer, Params(*Peer))) << Ftp->GetIndyError().toStdString();
    }
    // Path on the server's disk, for preparing and checking files behind the client's back. Remote
    // gives the same entry as the server names it over FTP; the two must not be mixed.
    QString Disk(const QString &ARel) const { return Peer->Root + u'/' + ARel; }
    void MakeDirs(const QStringList &ARels) const
    {
        for (const QString &r : ARels)
            ASSERT_TRUE(QDir().mkpath(Disk(r)));
    }
    void MakeFile(const QString &ARel, const QByteArray &AData = "x") const { WriteBytes(Disk(ARel), AData); }
    // A login directory of "/" already ends in the separator: "a/b" must become "/a/b", not
    // "//a/b", or the comparisons with CurrentDir fail. Below any other login directory a slash is
    // put between.
    QString Remote(const QString &ARel) const
    {
        return Peer->LoginDir == u"/"_s ? u'/' + ARel : Peer->LoginDir + u'/' + ARel;
    }

    // Declared before Ftp, so it is destroyed after it: the client goes while its server is still
    // running.
    std::unique_ptr<TFtpPeer> Peer;
    std::unique_ptr<TExtFtp> Ftp;
};

TEST_P(ExtFtpOps, ForceDirRelativeAndAbsolute)
{
    if (!Peer)
        return;
    MakeDirs({u"a"_s});
    const QString start = Ftp->CurrentDir();
    // Only "a" exists at this point: ForceDir enters it, makes "b" and "c", and remembers how many
    // levels it went down so that ForceDirUp can return by them.
    ASSERT_TRUE(Ftp->ForceDir(u"a/b/c"_s));
    EXPECT_EQ(Ftp->CurrentDir(), Remote(u"a/b/c"_s));
    EXPECT_TRUE(QFileInfo(Disk(u"a/b/c"_s)).isDir());
    ASSERT_TRUE(Ftp->ForceDirUp()); // three levels
    EXPECT_EQ(Ftp->CurrentDir(), start);

    ASSERT_TRUE(Ftp->ForceDir(Remote(u"x/y"_s)));
    EXPECT_TRUE(QFileInfo(Disk(u"x/y"_s)).isDir());
    ASSERT_TRUE(Ftp->ForceDirUp()); // nothing to climb after an absolute path
    EXPECT_EQ(Ftp->CurrentDir(), Remote(u"x/y"_s));
    // Existing now: entered at once, still nothing to climb.
    ASSERT_TRUE(Ftp->ChangeToDir(start));
    ASSERT_TRUE(Ftp->ForceDir(Remote(u"x/y"_s)));
    ASSERT_TRUE(Ftp->ForceDirUp());
    EXPECT_EQ(Ftp->GetCurrentDir(), Remote(u"x/y"_s));
    // An existing relative path counts its levels, doubled slashes aside.
    ASSERT_TRUE(Ftp->ChangeToDir(start));
    // Cut at its slashes the path has four parts, two of them empty. Just "a" and "b" are levels,
    // so ForceDirUp has two to climb and ends at the start.
    ASSERT_TRUE(Ftp->ForceDir(u"a//b/"_s));
    ASSERT_TRUE(Ftp->ForceDirUp());
    EXPECT_EQ(Ftp->GetCurrentDir(), start);
}

TEST_P(ExtFtpOps, ChangeToNewDirAndChangeToDir)
{
    if (!Peer)
        return;
    MakeDirs({u"old"_s});
    const QString start = Ftp->CurrentDir();
    // The result tells whether anything was made: 0 for a directory that was there, 1 for a new
    // one. Both end inside the directory.
    EXPECT_EQ(Ftp->ChangeToNewDir(u"old"_s), 0);
    EXPECT_EQ(Ftp->CurrentDir(), Remote(u"old"_s));
    // Has to stand before the next call, which sends the first MKD: an existing directory is
    // entered without trying to make it.
    EXPECT_FALSE(LogOf(*Ftp).contains("MKD"));
    EXPECT_EQ(Ftp->ChangeToNewDir(u"new"_s), 1);
    EXPECT_EQ(Ftp->CurrentDir(), Remote(u"old/new"_s));
    EXPECT_TRUE(Ftp->ChangeDirResponse().startsWith(u"250 "_s)) << Ftp->ChangeDirResponse().toStdString();
    EXPECT_TRUE(QFileInfo(Disk(u"old/new"_s)).isDir());
    EXPECT_TRUE(Ftp->ChangeOneDirUp());
    EXPECT_EQ(Ftp->CurrentDir(), Remote(u"old"_s));
    // A refused change must leave the client's idea of its directory as it was; otherwise the
    // relative names that follow would be looked for in the wrong place.
    EXPECT_FALSE(Ftp->ChangeToDir(u"missing"_s));
    EXPECT_TRUE(Ftp->GetIndyError().startsWith(u"Reported error: 550"_s));
    EXPECT_EQ(Ftp->CurrentDir(), Remote(u"old"_s));
    EXPECT_TRUE(Ftp->ChangeToDir(start));
    EXPECT_EQ(Ftp->CurrentDir(), start);
    EXPECT_TRUE(Ftp->FtpDirExists(u"old"_s));
    EXPECT_FALSE(Ftp->FtpDirExists(u"missing"_s));
}

TEST_P(ExtFtpOps, DeleteTreeAndEmptyDirs)
{
    if (!Peer)
        return;
    MakeDirs({u"t/s"_s, u"t/e"_s, u"e/a/a1"_s, u"e/b"_s, u"k/a"_s});
    MakeFile(u"t/f1"_s);
    MakeFile(u"t/s/f2"_s);
    MakeFile(u"t/s/f3"_s);
    MakeFile(u"k/a/f"_s);
    const QString start = Ftp->CurrentDir();

    int32_t files = 0;
    // Only files are counted: t/f1, t/s/f2 and t/s/f3 give 3, while the directories t, t/s and the
    // empty t/e go uncounted.
    EXPECT_TRUE(Ftp->DeleteTree(u"t"_s, true, files));
    EXPECT_EQ(files, 3);
    EXPECT_FALSE(QFileInfo::exists(Disk(u"t"_s)));

    int32_t dirs = 0;
    // The file in k/a keeps both k/a and k. That is no error: the call succeeds with nothing
    // removed, even though it was allowed to remove k itself.
    EXPECT_TRUE(Ftp->DeleteEmptyDirs(u"k"_s, true, dirs, {}));
    EXPECT_EQ(dirs, 0);
    EXPECT_TRUE(QFileInfo::exists(Disk(u"k/a/f"_s)));
    // With false the directory named is kept and only what lies below it goes: e/a/a1, e/a and e/b
    // make 3. The counter is added to, not reset, so the next call, which removes e as well,
    // brings it to 4.
    EXPECT_TRUE(Ftp->DeleteEmptyDirs(u"e"_s, false, dirs, {}));
    EXPECT_EQ(dirs, 3);
    EXPECT_TRUE(QFileInfo(Disk(u"e"_s)).isDir());
    EXPECT_FALSE(QFileInfo::exists(Disk(u"e/a"_s)));
    EXPECT_TRUE(Ftp->DeleteEmptyDirs(u"e"_s, true, dirs, {}));
    EXPECT_EQ(dirs, 4);
    EXPECT_FALSE(QFileInfo::exists(Disk(u"e"_s)));
    EXPECT_EQ(Ftp->GetCurrentDir(), start);

    MakeDirs({u"c/s/t"_s});
    MakeFile(u"c/f1"_s);
    MakeFile(u"c/s/f2"_s);
    MakeFile(u"c/s/t/f3"_s);
    // Counts through all levels, one file each in c, c/s and c/s/t; the empty-handed return to the
    // start directory is checked after it.
    EXPECT_EQ(Ftp->DirFiles(u"c"_s), 3);
    EXPECT_EQ(Ftp->GetCurrentDir(), start);
}

TEST_P(ExtFtpOps, RenameAndDelete)
{
    if (!Peer)
        return;
    MakeFile(u"r1"_s, "r");
    MakeFile(u"gone"_s);
    MakeDirs({u"d/e"_s});
    MakeFile(u"d/e/f"_s);
    EXPECT_TRUE(Ftp->RenameFile(u"r1"_s, u"r2"_s, true));
    EXPECT_EQ(ReadBytes(Disk(u"r2"_s)), "r");
    EXPECT_TRUE(Ftp->FtpFileExists(u"r2"_s));
    EXPECT_FALSE(Ftp->FtpFileExists(u"r1"_s));
    EXPECT_FALSE(Ftp->RenameFile(u"r1"_s, u"r3"_s, true));
    EXPECT_TRUE(Ftp->GetIndyError().startsWith(u"Reported error: 550"_s));

    EXPECT_TRUE(Ftp->DeleteFile(u"r2"_s, true));
    EXPECT_FALSE(QFileInfo::exists(Disk(u"r2"_s)));
    EXPECT_FALSE(Ftp->DeleteFile(u"r2"_s, true));
    EXPECT_TRUE(Ftp->GetIndyError().startsWith(u"Reported error: 550"_s));
    // A file that is not there is no failure for DeleteExistingFile, it just gives 0; DeleteFile
    // above treats the same situation as an error with the server's 550.
    EXPECT_EQ(Ftp->DeleteExistingFile(u"none"_s), 0);
    EXPECT_EQ(Ftp->DeleteExistingFile(u"gone"_s), 1);
    EXPECT_FALSE(QFileInfo::exists(Disk(u"gone"_s)));

    const QString start = Ftp->CurrentDir();
    // Three results are told apart: 1 when the file was deleted, 2 when the directory is there
    // without the file, 0 when the directory is missing. A refused deletion gives 0 as well, see
    // DeleteSubDirFileReturnsAfterAnError.
    EXPECT_EQ(Ftp->DeleteSubDirFile(u"d/e"_s, u"f"_s), 1);
    EXPECT_FALSE(QFileInfo::exists(Disk(u"d/e/f"_s)));
    EXPECT_EQ(Ftp->DeleteSubDirFile(u"d/e"_s, u"f"_s), 2);
    EXPECT_EQ(Ftp->DeleteSubDirFile(u"missing"_s, u"f"_s), 0);
    EXPECT_EQ(Ftp->GetCurrentDir(), start);
    EXPECT_EQ(Ftp->CurrentDir(), start);
}

// A deletion the server refuses inside the subdirectory: the client still
// returns to where it was.
TEST_P(ExtFtpOps, DeleteSubDirFileReturnsAfterAnError)
{
    if (!Peer)
        return;
    MakeDirs({u"d/e"_s});
    MakeFile(u"d/e/locked"_s);
    const QByteArray path = Disk(u"d/e/locked"_s).toUtf8();
    // The immutable flag stops even root, whom write-protected permissions would not. Setting it
    // needs privileges and a file system that supports it, so the test is skipped where the
    // command fails.
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").constData()) != 0)
        GTEST_SKIP() << "chattr +i does not work here";
    // Takes the flag off again on every way out of the test, a failed ASSERT included; otherwise
    // the temporary directory could not be removed. It is created only after the flag was set.
    struct TUnlock {
        QByteArray Path;
        ~TUnlock() { (void)std::system(("chattr -i '" + Path + "'").constData()); }
    } unlock{path};
    const QString start = Ftp->CurrentDir();
    EXPECT_EQ(Ftp->DeleteSubDirFile(u"d/e"_s, u"locked"_s), 0);
    EXPECT_TRUE(Ftp->GetIndyError().startsWith(u"Reported error: 550"_s));
    EXPECT_EQ(Ftp->GetCurrentDir(), start);
    EXPECT_EQ(Ftp->CurrentDir(), start);
}

TEST_P(ExtFtpOps, ListsHoldLocalNames)
{
    if (!Peer)
        return;
    // From here names change on their way to the server: "Big:One.TXT" is lower-cased and its
    // colon written as "%003a", giving "big%003aone.txt". Listings turn the colon back but cannot
    // restore the case, so the local name read is "big:one.txt".
    Ftp->SetReplaceChars(u":"_s);
    Ftp->SetCaseMode(TTextChange::tcLower);
    const QString local = MakeTempDir(u"src"_s) + u"/f.bin"_s;
    WriteBytes(local, "12345");
    EXPECT_EQ(Ftp->CopyFile(local, u"Big:One.TXT"_s), ftpOk);
    EXPECT_EQ(ReadBytes(Disk(u"big%003aone.txt"_s)), "12345");
    ASSERT_TRUE(Ftp->ForceDir(u"Sub:Dir"_s));
    ASSERT_TRUE(Ftp->ForceDirUp());
    EXPECT_TRUE(QFileInfo(Disk(u"sub%003adir"_s)).isDir());
    MakeFile(u"UPPER.txt"_s);

    ASSERT_TRUE(Ftp->GetFileList());
    QStringList names;
    for (int32_t i = 0; i < Ftp->FileList().Count(); ++i)
        names << Ftp->FileList().Strings(i);
    names.sort();
    EXPECT_EQ(names, QStringList({u"UPPER.txt"_s, u"big:one.txt"_s}));
    const int32_t i = Ftp->FileList().IndexOf(u"big:one.txt"_s);
    ASSERT_GE(i, 0);
    // The list is keyed by local names, while the entry behind each keeps the name as the server
    // has it.
    EXPECT_EQ(Ftp->FileList().Objects(i)->FFileName, u"big%003aone.txt"_s);
    EXPECT_EQ(Ftp->GetSize(u"Big:One.TXT"_s), 5);
    // The file does have 5 bytes: the answer is false for a matching size, so a true result must
    // not be read as "equal".
    EXPECT_FALSE(Ftp->CheckSize(u"big:one.txt"_s, 5));
    EXPECT_TRUE(Ftp->FtpFileExists(u"BIG:ONE.txt"_s));
    // Names are sent lower-cased: an upper-case name on the server is out
    // of reach.
    EXPECT_FALSE(Ftp->FtpFileExists(u"UPPER.txt"_s));

    TDirectoryList dirs;
    ASSERT_TRUE(Ftp->GetDirList(dirs));
    ASSERT_EQ(dirs.Count(), 1);
    EXPECT_EQ(dirs.Strings(0), u"sub:dir"_s);
    EXPECT_TRUE(Ftp->FtpDirExists(u"Sub:Dir"_s));

    EXPECT_EQ(Ftp->DeleteMatchingFiles(u"*.txt"_s), 2);
    EXPECT_FALSE(QFileInfo::exists(Disk(u"big%003aone.txt"_s)));
    EXPECT_TRUE(QFileInfo::exists(Disk(u"UPPER.txt"_s))); // sent as "upper.txt"
}

TEST_P(ExtFtpOps, TransfersRoundTrip)
{
    if (!Peer)
        return;
    const QByteArray data = RandomBytes(1 << 20);
    const QString dir = MakeTempDir(u"src"_s);
    WriteBytes(dir + u"/big.bin"_s, data);
    ASSERT_TRUE(Ftp->ForceDir(u"up"_s));
    EXPECT_EQ(Ftp->CopyFile(dir + u"/big.bin"_s, u"big.bin"_s), ftpOk);
    EXPECT_EQ(ReadBytes(Disk(u"up/big.bin"_s)), data);

    TMemoryStream small(QByteArray("second"));
    small.SetPosition(3); // STOR sends the whole stream
    EXPECT_EQ(Ftp->Flush(small, u"small.bin"_s, false), ftpOk);
    EXPECT_EQ(ReadBytes(Disk(u"up/small.bin"_s)), "second");

    TMemoryStream down;
    EXPECT_EQ(Ftp->Fill(u"big.bin"_s, down), ftpOk);
    // Fill leaves the stream at its beginning, ready to be read, and not at the end of what it
    // wrote.
    EXPECT_EQ(down.Position(), 0);
    EXPECT_EQ(down.Data(), data);

    TMemoryStream none;
    EXPECT_EQ(Ftp->Fill(u"missing.bin"_s, none), ftpReadError);
    EXPECT_TRUE(Ftp->GetIndyError().startsWith(u"Reported error: 550"_s));
    // A source missing on this side has a code of its own, so a caller can tell it from a refusal
    // by the server.
    EXPECT_EQ(Ftp->CopyFile(dir + u"/missing.bin"_s, u"x.bin"_s), ftpSourceMissing);
}

// The time-stamp file holds eight bytes: a huge file of that name on the
// server gives its first eight, and its download breaks off after them
// instead of filling memory; the connection goes on without a reconnect.
TEST_P(ExtFtpOps, StampDownloadEndsAfterTheStamp)
{
    if (!Peer)
        return;
    const QString stamp = QString::fromLatin1(kTimeStampFileName);
    MakeFile(stamp, TimeStampBytes(45352.5) + "more");
    // 256 MiB. The factor is widened before the shift, and the file is then stretched with
    // truncate, which keeps the stamp and "more" at the front and fills the rest with zeros,
    // normally without using disk space.
    const int64_t huge = int64_t(256) << 20;
    ASSERT_EQ(::truncate(QFile::encodeName(Disk(stamp)).constData(), huge), 0);
    int64_t received = 0;
    Ftp->OnWork = [&](bool AWrite, int64_t ACount) {
        if (!AWrite)
            received = ACount;
    };
    EXPECT_EQ(ReadFtpTimeStamp(*Ftp), 45352.5);
    // The handler writes to a local variable of this test, while the client belongs to the fixture
    // and lives on after the body ends.
    Ftp->OnWork = nullptr;
    // The bound is 1 MiB and not eight bytes, as blocks already under way still arrive before the
    // transfer stops; it is far below the size of the file all the same.
    EXPECT_LT(received, int64_t(1) << 20);
    EXPECT_TRUE(Ftp->Connected());
    TMemoryStream small;
    MakeFile(u"after.txt"_s, "after");
    EXPECT_EQ(Ftp->Fill(u"after.txt"_s, small), ftpOk);
    EXPECT_EQ(small.Data(), "after");
    // One connection line in the whole log means that breaking off the download cost no new login,
    // and that the transfer after it used the same session.
    EXPECT_EQ(CountLines(LogOf(*Ftp), "Connection to FTP server"), 1) << LogOf(*Ftp).toStdString();
}

TEST_P(ExtFtpOps, ForcedUtf8Names)
{
    if (!Peer)
        return;
    TFtpParams p = Params(*Peer);
    p.ForceUtf8 = true;
    p.UseOpts = true;
    // The client of the fixture is already connected with the default settings, and the encoding
    // is settled while connecting, so forced UTF-8 needs a client of its own.
    auto ftp = MakeClient(false);
    ASSERT_TRUE(Connect(*ftp, *Peer, p));
    EXPECT_EQ(ftp->GetEncoding(), TFtpEncoding::feUtf8);
    EXPECT_TRUE(LogOf(*ftp).contains("Sent: OPTS UTF8 ON"));
    TMemoryStream s(QByteArray("u"));
    EXPECT_EQ(ftp->Flush(s, u"\u00e9t\u00e9 \u20ac.txt"_s, false), ftpOk);
    EXPECT_EQ(ReadBytes(Disk(u"\u00e9t\u00e9 \u20ac.txt"_s)), "u");
    ASSERT_TRUE(ftp->GetFileList());
    EXPECT_GE(ftp->FileList().IndexOf(u"\u00e9t\u00e9 \u20ac.txt"_s), 0);
}

// Names beyond Latin-1 with the task's default settings: UTF-8 where the
// server lists it, else each such name is refused (never sent with a
// stand-in, so two names never become one); forcing UTF-8 still works.
TEST(ExtFtpNames, TextEncodingFollowsTheServer)
{
    const QString greek1 = u"\u03b1\u03b2\u03b3.txt"_s, greek2 = u"\u03b4\u03b5\u03b6.txt"_s;
    const QString latin = u"caf\u00e9.txt"_s;
    const struct {
        const char *Name;
        bool Proftpd;
        bool ServerUtf8;
        bool Force;
        TFtpEncoding Encoding;
        QByteArray LatinOnDisk; // the bytes of latin's name on the server
    } cases[] = {
        {"pyftpdlib lists UTF8", false, true, false, TFtpEncoding::feUtf8, "caf\xC3\xA9.txt"},
        {"proftpd lists UTF8", true, true, false, TFtpEncoding::feUtf8, "caf\xC3\xA9.txt"},
        {"proftpd without UTF8", true, false, false, TFtpEncoding::fe8Bit, "caf\xE9.txt"},
        {"proftpd without UTF8, forced", true, false, true, TFtpEncoding::feUtf8, "caf\xC3\xA9.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        VL_START_PEER(peer, c.Proftpd ? StartProftpd(TPeerTls::None, c.ServerUtf8) : StartPyFtpd());
        TFtpParams p = Params(*peer);
        p.ForceUtf8 = c.Force;
        auto ftp = MakeClient(false);
        ASSERT_TRUE(Connect(*ftp, *peer, p)) << ftp->GetIndyError().toStdString();
        EXPECT_EQ(ftp->GetEncoding(), c.Encoding);
        EXPECT_EQ(ftp->Capabilities().contains(u"UTF8"_s, Qt::CaseInsensitive), c.ServerUtf8);
        const bool utf8 = c.Encoding == TFtpEncoding::feUtf8;
        for (const QString &name : {greek1, greek2, latin}) {
            // Each file holds its own name as content, so a file that ended up under another name
            // is noticed on the disk and again in the download.
            TMemoryStream data(name.toUtf8());
            // The accented letter of the third name exists in Latin-1, as the single byte E9, so
            // that name goes through in either encoding; the Greek ones need UTF-8.
            const bool carried = utf8 || name == latin;
            EXPECT_EQ(ftp->CanSendName(name), carried) << name.toStdString();
            EXPECT_EQ(ftp->Flush(data, name, false), carried ? ftpOk : ftpWriteError) << name.toStdString();
            if (!carried) {
                EXPECT_TRUE(ftp->GetIndyError().contains(name)) << name.toStdString();
            }
        }
        // The server's folder by the bytes of its names.
        std::map<QString, QByteArray> expected{{DecodeFileName(c.LatinOnDisk), latin.toUtf8()}};
        if (utf8) {
            expected[greek1] = greek1.toUtf8();
            expected[greek2] = greek2.toUtf8();
        }
        // Compares the whole folder: a refused name must not have left a file under some altered
        // name either. Three files are expected with UTF-8, otherwise one.
        EXPECT_EQ(RawFiles(peer->Root), expected);
        // What the listing gives back is the name written, and fetches it.
        ASSERT_TRUE(ftp->GetFileList());
        EXPECT_EQ(size_t(ftp->FileList().Count()), expected.size());
        for (int i = 0; i < ftp->FileList().Count(); ++i) {
            const QString listed = ftp->FileList().Strings(i);
            TMemoryStream back;
            EXPECT_EQ(ftp->Fill(listed, back), ftpOk) << listed.toStdString();
            EXPECT_EQ(back.Data(), listed.toUtf8());
        }
    }
}

TEST_P(ExtFtpOps, RemoteTimes)
{
    if (!Peer)
        return;
    // A fixed zone two hours ahead of UTC on the date used below: mixing up local time and UTC
    // shows as a difference of two hours, on whatever machine the test runs.
    TScopedTimeZone zone("Europe/Berlin");
    MakeFile(u"t.bin"_s);
    const TDateTime t = LocalTime(2020, 5, 6, 7, 8, 9);
    // TDateTime counts in days, so a second is 1/86400. The comparisons allow half of one for
    // rounding in the floating-point values, too little to hide a wrong second.
    const double sec = 1.0 / 86400;
    if (GetParam() == TServer::Proftpd) {
        EXPECT_TRUE(Ftp->SetTimeStamp(u"t.bin"_s, t, false));
    } else {
        // This server cannot set times; they are set on its disk.
        EXPECT_FALSE(Ftp->SetTimeStamp(u"t.bin"_s, t, false));
        SetDiskMTime(Disk(u"t.bin"_s), UnixOfLocal(t));
    }
    EXPECT_EQ(DiskMTime(Disk(u"t.bin"_s)), UnixOfLocal(t));
    ASSERT_TRUE(Ftp->GetFileList());
    TFileTime ft = 0;
    ASSERT_TRUE(LocalDateTimeToFileTime(ft, t));
    const TDateTime utc = FileTimeToUtcDateTime(ft);
    EXPECT_NEAR(Ftp->GetTimeStamp(u"t.bin"_s, true), utc, 0.5 * sec);
    EXPECT_NEAR(Ftp->GetModTime(u"t.bin"_s, true), utc, 0.5 * sec);
    // Local times only where the server is known to speak UTC.
    const bool localToo = GetParam() == TServer::Proftpd;
    for (const bool gmt : {true, false}) {
        if (!gmt && !localToo)
            continue;
        SCOPED_TRACE(gmt ? "UTC" : "local");
        const TDateTime remote = gmt ? utc : t;
        // The remote time 2 s older, 3 s older, 3 s newer; tolerance 2 s.
        const std::pair<TDateTime, int32_t> cases[] = {{remote + 2 * sec, 2}, {remote + 3 * sec, 1}, {remote - 3 * sec, 3}};
        // The code is 2 when the times agree within the tolerance, its limit included, 1 when the
        // remote file is older and 3 when it is newer. With a tolerance of 2 s, a local time 2 s
        // later still gives 2 and one 3 s later gives 1.
        for (const auto &[tm, expected] : cases) {
            TDateTime fdt = 0;
            EXPECT_EQ(Ftp->CheckTimeStamp(u"t.bin"_s, tm, 2, fdt, gmt), expected);
            EXPECT_NEAR(fdt, remote, 0.5 * sec);
        }
    }
    if (localToo) {
        EXPECT_NEAR(Ftp->GetTimeStamp(u"t.bin"_s, false), t, 0.5 * sec);
        EXPECT_NEAR(Ftp->GetModTime(u"t.bin"_s, false), t, 0.5 * sec);
        TFileTime local = Ftp->GetLocalFileTime(u"t.bin"_s);
        TFileTime expected = 0;
        // The local wall-clock time is deliberately converted as if it were UTC, because
        // GetLocalFileTime returns a file time that carries local time. The division below drops
        // fractions of a second.
        ASSERT_TRUE(UtcDateTimeToFileTime(expected, t));
        EXPECT_EQ(local / kFileTimeTicksPerSecond, expected / kFileTimeTicksPerSecond);
    }
    // Starts at a value other than 0, so the last check proves that CheckTimeStamp clears the time
    // for a missing file and does not just leave it alone.
    TDateTime fdt = 5;
    EXPECT_EQ(Ftp->CheckTimeStamp(u"none.bin"_s, t, 2, fdt, true), 0);
    EXPECT_EQ(fdt, 0);
}

TEST(ExtFtpTimes, SetFromFileWithFutureRuleAndOffset)
{
    VL_START_PEER(peer, StartProftpd());
    TScopedTimeZone zone("Europe/Berlin");
    auto ftp = MakeClient(false);
    ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer)));
    WriteBytes(peer->Root + u"/f.bin"_s, "f");
    const QString local = MakeTempDir(u"src"_s) + u"/f.bin"_s;
    WriteBytes(local, "f");

    const int64_t now = QDateTime::currentSecsSinceEpoch();
    SetDiskMTime(local, now + 2 * 86400);
    // With true a time in the future is replaced by the present one; the local file is two days
    // ahead, so the server must show about now. The minute allowed covers the time the test itself
    // takes. With false, below, the future time is passed on unchanged.
    EXPECT_TRUE(ftp->SetTimeStampFromFile(local, u"f.bin"_s, true));
    EXPECT_NEAR(double(DiskMTime(peer->Root + u"/f.bin"_s)), double(now), 60);
    EXPECT_TRUE(ftp->SetTimeStampFromFile(local, u"f.bin"_s, false));
    EXPECT_EQ(DiskMTime(peer->Root + u"/f.bin"_s), now + 2 * 86400);

    TFtpParams p = Params(*peer);
    p.UseTimeOffset = true;
    p.TimeOffset = 90;
    // Applied to the connected client: the new offset holds from the next call on, without a new
    // login.
    ftp->SetParams(p);
    const TDateTime t = LocalTime(2021, 1, 2, 3, 4, 5);
    EXPECT_TRUE(ftp->SetTimeStamp(u"f.bin"_s, t, false));
    // The offset is in minutes and is added: 90 of them put the remote file 5400 seconds past the
    // local time given.
    EXPECT_EQ(DiskMTime(peer->Root + u"/f.bin"_s), UnixOfLocal(t) + 90 * 60);
    TFileTime ft = 0;
    ASSERT_TRUE(LocalDateTimeToFileTime(ft, t));
    EXPECT_TRUE(ftp->SetTimeStamp(u"f.bin"_s, FileTimeToUtcDateTime(ft), true)); // UTC form: no offset
    EXPECT_EQ(DiskMTime(peer->Root + u"/f.bin"_s), UnixOfLocal(t));
}

INSTANTIATE_TEST_SUITE_P(Servers, ExtFtpOps, testing::Values(TServer::Proftpd, TServer::PyFtpd), ServerName);

// ---- Broken connections and refusals (pyftpdlib faults) ---------------------

TEST(ExtFtpFaults, UploadDroppedMidwayIsRepeatedFromTheStart)
{
    TPyFaults faults;
    // Lower than the 600000 bytes sent, so the first attempt is cut with part of the file on the
    // server. The second runs through, which gives the one reconnect and the two STOR commands
    // counted below.
    faults.DropAfterBytes = 100000;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    auto ftp = MakeClient(false);
    ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer)));
    ASSERT_TRUE(ftp->ForceDir(u"sub"_s));
    const QByteArray data = RandomBytes(600000);
    TMemoryStream s(data);
    EXPECT_EQ(ftp->Flush(s, u"up.bin"_s, false), ftpOk);
    EXPECT_EQ(ReadBytes(peer->Root + u"/sub/up.bin"_s), data); // back in the directory after the reconnect
    EXPECT_EQ(ftp->CurrentDir(), u"/sub"_s);
    const QByteArray log = LogOf(*ftp);
    EXPECT_EQ(CountLines(log, "Err : Trying to reconnect - "), 1) << log.constData();
    EXPECT_EQ(CountLines(log, "Sent: STOR up.bin"), 2);
}

TEST(ExtFtpFaults, DownloadDroppedMidwayKeepsNoPartialData)
{
    TPyFaults faults;
    faults.DropAfterBytes = 100000;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    const QByteArray data = RandomBytes(600000);
    WriteBytes(peer->Root + u"/down.bin"_s, data);
    auto ftp = MakeClient(false);
    ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer)));
    // The stream already holds four bytes and stands at its end, so the download is appended.
    // Before the repeat it must be cut back to those four bytes: going back to 0 would lose
    // "HEAD", and cutting nothing would leave the partial data in front. The result has 600004
    // bytes.
    TMemoryStream s(QByteArray("HEAD"));
    s.Seek(0, TSeekOrigin::soEnd);
    EXPECT_EQ(ftp->Fill(u"down.bin"_s, s), ftpOk);
    EXPECT_EQ(s.Data().size(), data.size() + 4);
    EXPECT_TRUE(s.Data() == "HEAD" + data);
    EXPECT_EQ(s.Position(), 0);
    const QByteArray log = LogOf(*ftp);
    EXPECT_EQ(CountLines(log, "Trying to reconnect"), 1) << log.constData();
    EXPECT_EQ(CountLines(log, "Sent: RETR down.bin"), 2);
}

TEST(ExtFtpFaults, ConnectionThatKeepsBreakingGivesUp)
{
    TPyFaults faults;
    faults.DropAfterBytes = 50000;
    // More than the client will ever try, so each attempt is broken off after 50000 of its 200000
    // bytes and the loop can end only by the client's own limit.
    faults.DropTransfers = 100;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    auto ftp = MakeClient(false);
    ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer)));
    TMemoryStream s(RandomBytes(200000));
    EXPECT_EQ(ftp->Flush(s, u"up.bin"_s, false), ftpConnectionLost);
    const QByteArray log = LogOf(*ftp);
    // The first attempt comes on top of the repeats, and every repeat is preceded by one
    // reconnect.
    EXPECT_EQ(CountLines(log, "Sent: STOR up.bin"), 1 + kFtpMaxReconnects);
    EXPECT_EQ(CountLines(log, "Trying to reconnect"), kFtpMaxReconnects);
}

TEST(ExtFtpFaults, PermanentRefusalIsNotRepeated)
{
    // 452 belongs to the temporary replies, yet as a refusal of STOR it is not repeated either.
    // FinalReplyAfterTheData shows the contrast: there a 451 that follows the data is tried again.
    for (const QString &reply : {u"552 Quota exceeded"_s, u"452 Insufficient storage"_s}) {
        SCOPED_TRACE(reply.toStdString());
        TPyFaults faults;
        faults.StorReply = reply;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
        auto ftp = MakeClient(false);
        ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer)));
        TMemoryStream s(QByteArray("data"));
        EXPECT_EQ(ftp->Flush(s, u"up.bin"_s, false), ftpWriteError);
        EXPECT_EQ(ftp->GetIndyError(), u"Reported error: "_s + reply);
        const QByteArray log = LogOf(*ftp);
        EXPECT_EQ(CountLines(log, "Sent: STOR up.bin"), 1);
        EXPECT_FALSE(log.contains("Trying to reconnect"));
    }
}

TEST(ExtFtpFaults, AbortedTransferIsNotRepeated)
{
    VL_START_PEER(peer, StartPyFtpd());
    auto ftp = MakeClient(false);
    ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer)));
    // A plain pointer, as the handler is kept by the very client it aborts. It runs inside Flush,
    // once more than 100000 of the 2097152 bytes have been sent, so the transfer is certainly
    // still under way.
    TExtFtp *client = ftp.get();
    ftp->OnWork = [client](bool, int64_t ACount) {
        if (ACount > 100000)
            client->AbortTransfer();
    };
    TMemoryStream s(RandomBytes(1 << 21));
    EXPECT_EQ(ftp->Flush(s, u"up.bin"_s, false), ftpConnectionLost); // the broken attempt's code
    const QByteArray log = LogOf(*ftp);
    EXPECT_EQ(CountLines(log, "Sent: STOR up.bin"), 1);
    EXPECT_FALSE(log.contains("Trying to reconnect"));
}

// A final reply of 400 or more after all the data: a 4xx is tried again
// (within the bound), a 5xx is not.
struct TFinalReplyCase {
    const char *Name;
    bool Upload;
    QString Reply;
    int32_t Replies; // transfers that end with Reply
    int32_t Code;
    // Transfers started in all, the first included; the number of reconnects expected is therefore
    // one less. A single 451 gives two attempts and one reconnect.
    int Attempts;
};

TEST(ExtFtpFaults, FinalReplyAfterTheData)
{
    const TFinalReplyCase cases[] = {
        {"upload, 4xx once", true, u"451 Disk busy"_s, 1, ftpOk, 2},
        {"upload, 4xx always", true, u"451 Disk busy"_s, 100, ftpWriteError, 1 + kFtpMaxReconnects},
        {"upload, 5xx", true, u"552 Quota exceeded"_s, 100, ftpWriteError, 1},
        {"download, 4xx always", false, u"451 Disk busy"_s, 100, ftpReadError, 1 + kFtpMaxReconnects},
        {"download, 5xx", false, u"550 Gone"_s, 100, ftpReadError, 1},
    };
    const QByteArray data = RandomBytes(200000);
    for (const TFinalReplyCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TPyFaults faults;
        faults.FinalReply = c.Reply;
        faults.FinalReplies = c.Replies;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
        WriteBytes(peer->Root + u"/down.bin"_s, data);
        auto ftp = MakeClient(false);
        ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer)));
        // The same stream serves both directions: filled for an upload, empty for a download,
        // which then has to end with an error in each of its cases.
        TMemoryStream s(c.Upload ? data : QByteArray());
        const int32_t code = c.Upload ? ftp->Flush(s, u"up.bin"_s, false) : ftp->Fill(u"down.bin"_s, s);
        EXPECT_EQ(code, c.Code);
        if (code == ftpOk)
            EXPECT_EQ(ReadBytes(peer->Root + u"/up.bin"_s), data);
        else
            EXPECT_TRUE(ftp->GetIndyError().endsWith(c.Reply));
        const QByteArray log = LogOf(*ftp);
        EXPECT_EQ(CountLines(log, c.Upload ? "Sent: STOR up.bin" : "Sent: RETR down.bin"), c.Attempts) << log.constData();
        EXPECT_EQ(CountLines(log, "Trying to reconnect"), c.Attempts - 1);
    }
}

// The connection breaks while an operation works in a subdirectory: the
// reconnect comes back to that subdirectory, not to the directory the
// operation started in, which holds entries of the same names.
struct TSubDirDropCase {
    const char *Name;
    QString DropCommand;
    // How many commands that match DropCommand pass before the connection is cut: with 0 the first
    // one breaks it, with 3 the fourth.
    int32_t Skip;
    QStringList Files; // made below the server's root
    std::function<void(TExtFtp &AFtp, const QString &ARoot)> Run;
};

TEST(ExtFtpFaults, ReconnectInASubdirectoryReturnsThere)
{
    // The files are laid out so that coming back to the wrong directory gives a wrong result: the
    // root holds an "x" beside d/x, one file against the three of "c", and a "data" beside
    // old/data.
    const TSubDirDropCase cases[] = {
        {"DeleteSubDirFile", u"LIST"_s, 0, {u"x"_s, u"d/x"_s},
         [](TExtFtp &AFtp, const QString &ARoot) {
             EXPECT_EQ(AFtp.DeleteSubDirFile(u"d"_s, u"x"_s), 1);
             EXPECT_FALSE(QFileInfo::exists(ARoot + u"/d/x"_s));
             EXPECT_TRUE(QFileInfo::exists(ARoot + u"/x"_s));
         }},
        {"DirFiles", u"LIST"_s, 0, {u"r"_s, u"c/f1"_s, u"c/f2"_s, u"c/f3"_s},
         [](TExtFtp &AFtp, const QString &) { EXPECT_EQ(AFtp.DirFiles(u"c"_s), 3); }},
        // Broken at the deletion of old/o1; the PWD on entering old/data
        // reconnects.
        {"DeleteTree", u"DELE o1"_s, 0, {u"old/o1"_s, u"old/data/f1"_s, u"data/f2"_s},
         [](TExtFtp &AFtp, const QString &ARoot) {
             int32_t files = 0;
             EXPECT_FALSE(AFtp.DeleteTree(u"old"_s, true, files)); // old/o1 stays
             // Only old/data/f1 is counted, as the deletion of old/o1 was lost with the
             // connection. The tree goes on after that failure: old/data is emptied and removed,
             // while the directory of the same name in the root keeps its file.
             EXPECT_EQ(files, 1);
             EXPECT_FALSE(QFileInfo::exists(ARoot + u"/old/data"_s));
             EXPECT_TRUE(QFileInfo::exists(ARoot + u"/data/f2"_s));
         }},
        // Broken at the listing of e after removing e/a.
        {"DeleteEmptyDirs", u"LIST"_s, 3, {u"e/a/"_s},
         [](TExtFtp &AFtp, const QString &ARoot) {
             int32_t dirs = 0;
             EXPECT_TRUE(AFtp.DeleteEmptyDirs(u"e"_s, true, dirs, {}));
             // Counts e/a, removed before the break, and e, removed after it, so the reconnect
             // neither loses the count nor adds to it twice.
             EXPECT_EQ(dirs, 2);
             EXPECT_FALSE(QFileInfo::exists(ARoot + u"/e"_s));
         }},
        // The reconnect lists the directory with the file still in it.
        {"DeleteFile", u"DELE x"_s, 0, {u"x"_s},
         [](TExtFtp &AFtp, const QString &ARoot) {
             EXPECT_TRUE(AFtp.DeleteFile(u"x"_s, true));
             EXPECT_FALSE(QFileInfo::exists(ARoot + u"/x"_s));
             // The list fetched on reconnecting still contained "x"; the repeated deletion has to
             // take it out of what the client remembers, or the file would seem to exist.
             EXPECT_FALSE(AFtp.FtpFileExists(u"x"_s));
         }},
    };
    for (const TSubDirDropCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TPyFaults faults;
        faults.DropCommand = c.DropCommand;
        faults.DropCommandSkip = c.Skip;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
        for (const QString &f : c.Files) {
            // Makes the directory part first, so the file can be written into it. An entry that
            // ends in a slash, like "e/a/", stands for a directory alone and gets no file.
            ASSERT_TRUE(QDir().mkpath(peer->Root + u'/' + ExtractFtpDir(f)));
            if (!f.endsWith(u'/'))
                WriteBytes(peer->Root + u'/' + f, "f");
        }
        auto ftp = MakeClient(false);
        ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer)));
        c.Run(*ftp, peer->Root);
        EXPECT_EQ(ftp->CurrentDir(), u"/"_s);
        EXPECT_EQ(ftp->GetCurrentDir(), u"/"_s);
        const QByteArray log = LogOf(*ftp);
        // Exactly one reconnect proves that the planned break did take place; without it the case
        // could pass with no fault at all.
        EXPECT_EQ(CountLines(log, "Trying to reconnect"), 1) << log.constData();
    }
}

// A 257 reply that quotes more after the path: the path is the first quoted
// text.
TEST(ExtFtpFaults, NewDirectoryFromAReplyQuotingMore)
{
    TPyFaults faults;
    // The peer puts the real path in for {path}. Reading up to the last quotation mark would give
    // /new" created; "CWD as the directory, and the client would then work with a path that does
    // not exist.
    faults.MkdReply = u"257 \"{path}\" created; \"CWD\" enters it."_s;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    auto ftp = MakeClient(false);
    ASSERT_TRUE(Connect(*ftp, *peer, Params(*peer)));
    EXPECT_EQ(ftp->ChangeToNewDir(u"new"_s), 1);
    EXPECT_EQ(ftp->CurrentDir(), u"/new"_s);
    EXPECT_TRUE(QFileInfo(peer->Root + u"/new"_s).isDir());
}

} // namespace
} // namespace vl
