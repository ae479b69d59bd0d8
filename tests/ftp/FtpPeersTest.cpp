// The FTP test servers themselves, driven by Python's ftplib: logins and
// transfers in every TLS mode, TLS session reuse on proftpd, the LIST-only
// server, its faults, certificates and clean shutdown.
#include "ftp/FtpPeers.h"

#include "common/TcpListener.h"
#include "common/TestUtils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vl {
namespace {

using namespace vl::test;

// Connects as the script's environment says and prints "key value" lines.
const char kPrelude[] = R"(
import ftplib, hashlib, io, os, socket, ssl, sys
HOST, PORT = os.environ['FTP_HOST'], int(os.environ['FTP_PORT'])
USER, PASSWORD, TLS = os.environ['FTP_USER'], os.environ['FTP_PASSWORD'], os.environ['FTP_TLS']
DATA = bytes(i * 7 % 251 for i in range(300000))

class Tls(ftplib.FTP_TLS):
    reuse = True
    def connect(self, host, port):
        if TLS != 'implicit':
            return super().connect(host, port)
        self.host, self.port = host, port
        self.sock = self.context.wrap_socket(socket.create_connection((host, port), self.timeout),
                                             server_hostname=host)
        self.af = self.sock.family
        self.file = self.sock.makefile('r', encoding=self.encoding)
        self.welcome = self.getresp()
        return self.welcome
    def ntransfercmd(self, cmd, rest=None):
        # ftplib alone does not resume the control session on data connections
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host,
                                            session=self.sock.session if self.reuse else None)
        return conn, size

def connect(reuse=True):
    if TLS == 'none':
        f = ftplib.FTP(timeout=10)
        f.connect(HOST, PORT)
        f.login(USER, PASSWORD)
        return f
    ctx = ssl.create_default_context(cafile=os.environ['FTP_CA'])  # checks IP 127.0.0.1 too
    f = Tls(context=ctx, timeout=10)
    f.reuse = reuse
    f.connect(HOST, PORT)
    f.login(USER, PASSWORD)
    f.prot_p()
    return f

def out(key, value):
    print(key, value, flush=True)

def error(e):
    return e.args[0] if isinstance(e, ftplib.Error) else type(e).__name__
)";

// The bytes DATA holds in the script.
QByteArray ScriptData(qsizetype size = 300000)
{
    // Leaving the buffer uninitialised is fine because the loop below writes every byte of it.
    QByteArray d(size, Qt::Uninitialized);
    // This must stay the same formula as DATA in the script prelude, or the disk comparisons fail.
    // 251 is a prime, so the pattern repeats only every 251 bytes (i = 36 gives 252 % 251 = 1),
    // and a lost or doubled block of, say, 4096 bytes shows up. Values above 127 keep their bit
    // pattern in char.
    for (qsizetype i = 0; i < size; ++i)
        d[i] = char(i * 7 % 251);
    return d;
}

// What a client script reported, parsed into values for the checks and kept whole for the failure
// messages.
struct TScriptResult {
    QMap<QString, QString> Values; // by key, the last one wins
    QString Output;
};

// Runs the prelude and ABody as one Python program against APeer and waits for it to end. ABody
// must start at column 0, since it continues the prelude's top level. AClientTls is what the
// client does and may differ from the server's mode. Failures here are not fatal: the caller goes
// on, and a key that was never printed reads as an empty string.
TScriptResult RunScript(const TFtpPeer &APeer, TPeerTls AClientTls, const char *ABody)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FTP_HOST"), APeer.Host);
    env.insert(QStringLiteral("FTP_PORT"), QString::number(APeer.Port));
    env.insert(QStringLiteral("FTP_USER"), APeer.User);
    env.insert(QStringLiteral("FTP_PASSWORD"), QString::fromUtf8(APeer.Password));
    // The prelude tests only for 'none' and 'implicit'; any other value takes the route of a plain
    // connect followed by the TLS upgrade at login.
    env.insert(QStringLiteral("FTP_TLS"), AClientTls == TPeerTls::None       ? QStringLiteral("none")
                                          : AClientTls == TPeerTls::Explicit ? QStringLiteral("explicit")
                                                                             : QStringLiteral("implicit"));
    // The prelude reads FTP_CA only after its plain branch has returned, so a plain client runs
    // without the variable.
    if (AClientTls != TPeerTls::None)
        env.insert(QStringLiteral("FTP_CA"), FtpCerts().Dir + QStringLiteral("/velkorroot.pem"));
    QProcess p;
    p.setProcessEnvironment(env);
    // A Python traceback goes to stderr; merging the channels puts it into Output, where the
    // failure messages can show it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromUtf8(kPrelude) + QString::fromUtf8(ABody)});
    // The limit lies well above the 10 seconds the prelude gives each socket operation, so a
    // single stalled reply ends as a Python exception first. If the script is still running after
    // it, the destructor of p kills it.
    EXPECT_TRUE(p.waitForFinished(60000)) << "the client script hangs";
    TScriptResult r;
    r.Output = QString::fromUtf8(p.readAll());
    // An exception the script does not catch makes Python exit with 1, so a body that stops half
    // way fails here even if the caller's own checks would not notice.
    EXPECT_EQ(p.exitCode(), 0) << r.Output.toStdString();
    // The first space ends the key and the rest is kept with its spaces: "STOR 552 Quota exceeded"
    // becomes STOR with the value "552 Quota exceeded". The newline at the end of the output
    // leaves an empty key that no test looks up.
    for (const QString &line : r.Output.split(u'\n'))
        r.Values[line.section(u' ', 0, 0)] = line.section(u' ', 1);
    return r;
}

enum class TServer { Proftpd, PyFtpd };

// The caller owns the server through the returned pointer. AFaults reaches only the Python server;
// with proftpd it is dropped without notice.
std::unique_ptr<TFtpPeer> Start(TServer AServer, TPeerTls ATls, const TPyFaults &AFaults = {})
{
    return AServer == TServer::Proftpd ? StartProftpd(ATls) : StartPyFtpd(ATls, AFaults);
}

// Server and client modes are separate so that a plain client can also be tried on a server that
// offers explicit TLS.
struct TLoginCase {
    const char *Name;
    TServer Server;
    TPeerTls ServerTls, ClientTls;
};

// googletest finds this overload by the argument's type and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const TLoginCase &c, std::ostream *os)
{
    *os << c.Name;
}

class FtpPeerLogin : public testing::TestWithParam<TLoginCase> {};

TEST_P(FtpPeerLogin, UploadsListsAndDownloads)
{
    const TLoginCase &c = GetParam();
    VL_START_PEER(peer, Start(c.Server, c.ServerTls));
    const TScriptResult r = RunScript(*peer, c.ClientTls, R"(
f = connect()
out('pwd', f.pwd())
f.storbinary('STOR up.bin', io.BytesIO(DATA))
out('names', ','.join(sorted(f.nlst())))
got = []
f.retrbinary('RETR up.bin', got.append)
out('same', b''.join(got) == DATA)
if TLS != 'none':
    out('tls', f.sock.version())
    out('fingerprint', ':'.join('%02x' % b for b in hashlib.md5(f.sock.getpeercert(True)).digest()))
f.quit()
)");
    // The expected directory comes from the peer object, so the check holds for servers that show
    // different directories after login.
    EXPECT_EQ(r.Values.value(QStringLiteral("pwd")), peer->LoginDir) << r.Output.toStdString();
    EXPECT_EQ(r.Values.value(QStringLiteral("names")), QStringLiteral("up.bin"));
    EXPECT_EQ(r.Values.value(QStringLiteral("same")), QStringLiteral("True"));
    // The script's own comparison only shows that upload and download agree with each other.
    // Reading the server's disk also catches a change made on the way in and undone on the way
    // out.
    EXPECT_EQ(ReadBytes(peer->Root + QStringLiteral("/up.bin")), ScriptData());
    // The client's mode decides, not the server's: a plain client on the explicit TLS server
    // prints neither of these keys.
    if (c.ClientTls != TPeerTls::None) {
        EXPECT_EQ(r.Values.value(QStringLiteral("tls")), QStringLiteral("TLSv1.3"));
        // The script hashes the certificate in its binary DER form and prints lowercase hex pairs
        // joined by colons, so the bytes 0a ff would read "0a:ff". ServerFingerprint has to use
        // the same form.
        EXPECT_EQ(r.Values.value(QStringLiteral("fingerprint")), FtpCerts().ServerFingerprint);
    }
}

// The names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Modes, FtpPeerLogin,
    testing::Values(TLoginCase{"ProftpdPlain", TServer::Proftpd, TPeerTls::None, TPeerTls::None},
                    TLoginCase{"ProftpdExplicit", TServer::Proftpd, TPeerTls::Explicit, TPeerTls::Explicit},
                    TLoginCase{"ProftpdExplicitServerPlainClient", TServer::Proftpd, TPeerTls::Explicit,
                               TPeerTls::None},
                    TLoginCase{"ProftpdImplicit", TServer::Proftpd, TPeerTls::Implicit, TPeerTls::Implicit},
                    TLoginCase{"PyPlain", TServer::PyFtpd, TPeerTls::None, TPeerTls::None},
                    TLoginCase{"PyExplicit", TServer::PyFtpd, TPeerTls::Explicit, TPeerTls::Explicit},
                    TLoginCase{"PyImplicit", TServer::PyFtpd, TPeerTls::Implicit, TPeerTls::Implicit}),
    [](const testing::TestParamInfo<TLoginCase> &i) { return std::string(i.param.Name); });

// Both rounds log in afresh and differ only in whether the data connection offers the control
// connection's TLS session. The second round shows that the refusal in the first comes from the
// missing session and not from the setup.
TEST(FtpPeers, ProftpdRefusesDataConnectionsWithoutSessionReuse)
{
    VL_START_PEER(peer, StartProftpd(TPeerTls::Explicit));
    const TScriptResult r = RunScript(*peer, TPeerTls::Explicit, R"(
for reuse in (False, True):
    f = connect(reuse)
    try:
        f.nlst()
        out('reuse%s' % reuse, 'ok')
    except Exception as e:
        out('reuse%s' % reuse, error(e))
)");
    // The script's error() gives the reply text for FTP errors but just the class name for others.
    // The leading "425 " therefore proves that the server answered with a refusal, rather than the
    // client running into a TLS error or a timeout.
    EXPECT_TRUE(r.Values.value(QStringLiteral("reuseFalse")).startsWith(QStringLiteral("425 ")))
        << r.Output.toStdString();
    EXPECT_EQ(r.Values.value(QStringLiteral("reuseTrue")), QStringLiteral("ok"));
}

TEST(FtpPeers, MachineListingsAndMfmtOnProftpdOnly)
{
    for (const TServer server : {TServer::Proftpd, TServer::PyFtpd}) {
        const bool full = server == TServer::Proftpd;
        SCOPED_TRACE(full ? "proftpd" : "pyftpd");
        VL_START_PEER(peer, Start(server, TPeerTls::None));
        WriteBytes(peer->Root + QStringLiteral("/a.txt"), "abc");
        // The slice [1:-1] cuts the opening and closing lines of the FEAT reply, and only the
        // first word of each feature is kept, so MLST's list of facts does not get in the way. The
        // commands are sent bare, and three characters of each reply are enough to compare codes.
        const TScriptResult r = RunScript(*peer, TPeerTls::None, R"(
f = connect()
feat = [l.strip().split(' ')[0] for l in f.sendcmd('FEAT').splitlines()[1:-1]]
out('feat', ','.join(sorted(feat)))
for cmd in ('MLSD', 'MFMT 20200102030405 a.txt'):
    try:
        out(cmd.split()[0], f.sendcmd(cmd)[:3])
    except ftplib.Error as e:
        out(cmd.split()[0], error(e)[:3])
lines = []
f.retrlines('LIST', lines.append)
out('list', lines[-1].split()[-1])
)");
        const QStringList feat = r.Values.value(QStringLiteral("feat")).split(u',');
        // FEAT announces MLSD under the name MLST, so this entry stands for both commands.
        EXPECT_EQ(feat.contains(QStringLiteral("MLST")), full) << r.Output.toStdString();
        EXPECT_EQ(feat.contains(QStringLiteral("MFMT")), full);
        EXPECT_TRUE(feat.contains(QStringLiteral("MDTM")));
        // MLSD without a data connection: proftpd asks for one, pyftpdlib
        // does not know the command.
        EXPECT_EQ(r.Values.value(QStringLiteral("MLSD")), full ? QStringLiteral("425") : QStringLiteral("500"));
        EXPECT_EQ(r.Values.value(QStringLiteral("MFMT")), full ? QStringLiteral("213") : QStringLiteral("500"));
        EXPECT_EQ(r.Values.value(QStringLiteral("list")), QStringLiteral("a.txt"));
        const qint64 mtime = QFileInfo(peer->Root + QStringLiteral("/a.txt")).lastModified().toSecsSinceEpoch();
        // 20200102030405 is 2 January 2020, 03:04:05: 1577923200 for midnight UTC plus 11045
        // seconds gives 1577934245. On the Python server the file must keep the time it was
        // written, so there the comparison has to be false.
        EXPECT_EQ(mtime == 1577934245, full); // MFMT's time is UTC
    }
}

// Command selects the script: "STOR" uploads, and any other value takes the download branch.
struct TDropCase {
    const char *Name;
    const char *Command;
    TPeerTls Tls;
};

void PrintTo(const TDropCase &c, std::ostream *os)
{
    *os << c.Name;
}

class FtpPeerDrop : public testing::TestWithParam<TDropCase> {};

// The first transfer breaks off after exactly DropAfterBytes; a new
// connection resumes it with REST and completes.
TEST_P(FtpPeerDrop, DropsOnceThenResumes)
{
    const TDropCase &c = GetParam();
    TPyFaults faults;
    // A third of the 300000 bytes. The resumed transfer still has at least 200000 to move, more
    // than this limit, so it could not complete if the fault struck a second time.
    faults.DropAfterBytes = 100000;
    VL_START_PEER(peer, StartPyFtpd(c.Tls, faults));
    // The QByteArray makes this a comparison of text; two char pointers would compare addresses.
    const bool upload = QByteArray(c.Command) == "STOR";
    if (!upload)
        WriteBytes(peer->Root + QStringLiteral("/up.bin"), ScriptData());
    const TScriptResult r = RunScript(*peer, c.Tls, upload ? R"(
f = connect()
try:
    f.storbinary('STOR up.bin', io.BytesIO(DATA))
    out('first', 'ok')
except Exception as e:
    out('first', error(e))
f = connect()
f.voidcmd('TYPE I')
n = f.size('up.bin')
out('partial', n)
f.storbinary('STOR up.bin', io.BytesIO(DATA[n:]), rest=n)
out('second', 'ok')
)"
                                                           : R"(
f = connect()
got = []
try:
    f.retrbinary('RETR up.bin', got.append)
    out('first', 'ok')
except Exception as e:
    out('first', error(e))
n = len(b''.join(got))
out('partial', n)
f = connect()
f.retrbinary('RETR up.bin', got.append, rest=n)
out('second', 'ok' if b''.join(got) == DATA else 'differs')
)");
    // Only "not ok" is required, because a broken transfer may surface as an FTP reply or as a
    // socket exception.
    EXPECT_NE(r.Values.value(QStringLiteral("first")), QStringLiteral("ok")) << r.Output.toStdString();
    const int partial = r.Values.value(QStringLiteral("partial")).toInt();
    if (upload)
        EXPECT_EQ(partial, 100000);
    else // a reset may discard what the client had not read yet
        EXPECT_LE(partial, 100000);
    EXPECT_EQ(r.Values.value(QStringLiteral("second")), QStringLiteral("ok"));
    // After an upload this proves that the two parts join without gap or overlap; after a
    // download, that the server's file was left alone.
    EXPECT_EQ(ReadBytes(peer->Root + QStringLiteral("/up.bin")), ScriptData());
}

INSTANTIATE_TEST_SUITE_P(Faults, FtpPeerDrop,
                         testing::Values(TDropCase{"StorPlain", "STOR", TPeerTls::None},
                                         TDropCase{"RetrPlain", "RETR", TPeerTls::None},
                                         TDropCase{"StorImplicit", "STOR", TPeerTls::Implicit},
                                         TDropCase{"RetrExplicit", "RETR", TPeerTls::Explicit}),
                         [](const testing::TestParamInfo<TDropCase> &i) { return std::string(i.param.Name); });

TEST(FtpPeers, StorReplyAnswersEveryUpload)
{
    TPyFaults faults;
    faults.StorReply = QStringLiteral("552 Quota exceeded");
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    // Both commands run in one session, so APPE also shows that the refused STOR left the
    // connection usable, and NOOP shows the same after APPE.
    const TScriptResult r = RunScript(*peer, TPeerTls::None, R"(
f = connect()
for cmd in ('STOR', 'APPE'):
    try:
        f.storbinary(cmd + ' up.bin', io.BytesIO(b'x' * 1000))
        out(cmd, 'ok')
    except ftplib.Error as e:
        out(cmd, error(e))
out('alive', f.sendcmd('NOOP')[:3])
)");
    EXPECT_EQ(r.Values.value(QStringLiteral("STOR")), QStringLiteral("552 Quota exceeded")) << r.Output.toStdString();
    EXPECT_EQ(r.Values.value(QStringLiteral("APPE")), QStringLiteral("552 Quota exceeded"));
    EXPECT_EQ(r.Values.value(QStringLiteral("alive")), QStringLiteral("200"));
    EXPECT_FALSE(QFileInfo::exists(peer->Root + QStringLiteral("/up.bin")));
}

// A server that renames only onto new names, and one that takes only ASCII
// names; and what the plain peer makes of a name that is no UTF-8.
TEST(FtpPeers, RenameOntoNewNamesOnlyAsciiNamesOnlyAndReplacedBytes)
{
    TPyFaults faults;
    faults.NoRenameOver = true;
    faults.AsciiNames = true;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    // Each file holds its own name, which later tells where its content went. The order matters:
    // the refused rename must leave a.txt in place for the next one to move. In UTF-8 the accented
    // letter goes out as the two bytes C3 A9, which are not ASCII.
    const TScriptResult r = RunScript(*peer, TPeerTls::None, R"(
f = connect()
f.encoding = 'utf-8'
for name in ('a.txt', 'b.txt'):
    f.storbinary('STOR ' + name, io.BytesIO(name.encode()))
def attempt(key, call):
    try:
        out(key, call()[:3])
    except ftplib.Error as e:
        out(key, error(e)[:3])
attempt('over', lambda: f.rename('a.txt', 'b.txt'))
attempt('new', lambda: f.rename('a.txt', 'c.txt'))
attempt('accent', lambda: f.storbinary('STOR caf\u00e9.txt', io.BytesIO(b'x')))
)");
    EXPECT_EQ(r.Values.value(QStringLiteral("over")), QStringLiteral("550")) << r.Output.toStdString();
    EXPECT_EQ(r.Values.value(QStringLiteral("new")), QStringLiteral("250"));
    EXPECT_EQ(r.Values.value(QStringLiteral("accent")), QStringLiteral("553"));
    EXPECT_EQ(ReadBytes(peer->Root + QStringLiteral("/b.txt")), "b.txt");
    EXPECT_EQ(ReadBytes(peer->Root + QStringLiteral("/c.txt")), "a.txt");

    // A second server without faults is needed, as the first one refuses names outside ASCII.
    VL_START_PEER(plain, StartPyFtpd());
    const TScriptResult raw = RunScript(*plain, TPeerTls::None, R"(
f = connect()
f.encoding = 'latin-1'
f.storbinary('STOR caf\xe9.txt', io.BytesIO(b'x'))
out('names', ' '.join(sorted(n.encode('latin-1').hex() for n in f.nlst())))
)");
    // The client sends the single byte E9, which is not valid UTF-8, and the name comes back with
    // U+FFFD in its place, the bytes EF BF BD. Latin-1 maps every byte to one character, so the
    // script recovers the raw bytes, and hex keeps them printable.
    EXPECT_EQ(raw.Values.value(QStringLiteral("names")), QString::fromLatin1(QByteArray("caf\xEF\xBF\xBD.txt").toHex())) << raw.Output.toStdString();
}

TEST(FtpPeers, StallGreetingKeepsConnectionsSilent)
{
    TPyFaults faults;
    faults.StallGreeting = true;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    // A bare socket is used because ftplib would itself wait for the greeting while connecting.
    // The script tells a closed connection ("closed") from a silent one ("timeout"), and only the
    // latter passes.
    const TScriptResult r = RunScript(*peer, TPeerTls::None, R"(
s = socket.create_connection((HOST, PORT), 5)
s.settimeout(1.5)
try:
    out('read', s.recv(100) or 'closed')
except socket.timeout:
    out('read', 'timeout')
)");
    EXPECT_EQ(r.Values.value(QStringLiteral("read")), QStringLiteral("timeout")) << r.Output.toStdString();
}

// proftpd forks a process per session: none may outlive the peer object.
TEST(FtpPeers, ProftpdStopsWithItsSessions)
{
    VL_START_PEER(peer, StartProftpd());
    // Port and process id are copied now because the peer object is gone when they are checked.
    const uint16_t port = peer->Port;
    const pid_t group = pid_t(peer->Pid);
    const int session = ConnectLoopback(port);
    ASSERT_GE(session, 0);
    char greeting[4] = {};
    // Waiting for the greeting makes sure that a session is being served before the server is
    // stopped. MSG_WAITALL collects all three bytes even if they arrive apart, and the zeroed
    // fourth one ends the string.
    ASSERT_EQ(::recv(session, greeting, 3, MSG_WAITALL), 3);
    EXPECT_STREQ(greeting, "220");
    // The client's socket stays open here, so the session cannot have ended merely because its
    // client left.
    peer.reset();
    // Signal 0 delivers nothing and only asks whether the target exists; the negative id addresses
    // the whole process group. As -1 could also mean a lack of permission, errno has to say ESRCH,
    // that no such process is left.
    EXPECT_EQ(::kill(-group, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "processes of the server are left";
    EXPECT_EQ(ConnectLoopback(port), -1);
    ::close(session);
}

TEST(FtpPeers, CertificatesChainToTheRootAndKeyNeedsPassword)
{
    const TFtpCerts &certs = FtpCerts();
    const QString dir = certs.Dir + u'/';
    const auto openssl = [](const QStringList &args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("/usr/bin/openssl"), args);
        p.waitForFinished(30000);
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAll()));
    };
    // Only the root is given as the trust anchor, and both certificates are checked in one call,
    // so exit code 0 needs both to chain to it.
    const auto verify = openssl({QStringLiteral("verify"), QStringLiteral("-CAfile"), dir + QStringLiteral("velkorroot.pem"),
                                 dir + QStringLiteral("velkor.crt"), certs.ServerCert});
    EXPECT_EQ(verify.first, 0) << verify.second.toStdString();
    // Passing the password as an argument keeps openssl from prompting for it, and -noout keeps
    // the key out of the output.
    const auto key = [&](const QByteArray &password) {
        return openssl({QStringLiteral("pkey"), QStringLiteral("-in"), dir + QStringLiteral("velkor.key"),
                        QStringLiteral("-passin"), QStringLiteral("pass:") + QString::fromLatin1(password),
                        QStringLiteral("-noout")})
            .first;
    };
    EXPECT_EQ(key(certs.KeyPassword), 0);
    // A key stored without encryption would load whatever password is given, so this failure is
    // what shows that the file is encrypted.
    EXPECT_NE(key("wrong"), 0);
}

} // namespace
} // namespace vl
