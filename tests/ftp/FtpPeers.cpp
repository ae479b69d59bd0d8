/*
 * Starts proftpd, a pyftpdlib server or a CONNECT proxy as child processes and hands a test an
 * object that owns the running one. Each Start function first checks that the program exists, then
 * writes the configuration or argument list, launches the child through TPeerProcess, and polls
 * until the child proves ready or kStartTimeoutMs runs out. Trouble is recorded through Skip or
 * Fail, and nullptr goes back to the caller. The TLS variants share one set of certificates, made
 * at the first FtpCerts() call. Destroying the returned object ends the child together with the
 * sessions it forked.
 */
#include "ftp/FtpPeers.h"

#include "common/Certificates.h"
#include "common/TcpListener.h"
#include "common/TestUtils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>


namespace vl::test {

namespace {

const QString kOpenssl = QStringLiteral("/usr/bin/openssl");
const QString kProftpd = QStringLiteral("/usr/sbin/proftpd");
const QString kProftpdModules = QStringLiteral("/usr/lib/proftpd");
const QString kPython = QStringLiteral("/usr/bin/python3");
// Applied separately to launching a process and to waiting until it is ready, so one start can
// take up to twice this long.
constexpr int kStartTimeoutMs = 15000;

// GTEST_SKIP contains a return statement, which here leaves only the lambda. Recording the skip
// therefore does not stop the caller, which has to return by itself, as the Start functions do
// with nullptr.
void Skip(const QString &why)
{
    [&] { GTEST_SKIP() << why.toStdString(); }();
}

// Works like Skip: the failure is recorded as fatal, but control comes back and the caller must
// still return.
void Fail(const QString &why)
{
    [&] { FAIL() << why.toStdString(); }();
}

// A file that cannot be opened reads as empty text. ProcessGroup relies on this when a process
// ends between the listing of /proc and the read of its stat file.
QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs a short tool to its end; false (with its output in *AOut) on failure.
bool RunTool(const QString &AProgram, const QStringList &AArgs, QString *AOut,
             const QByteArray &AInput = {})
{
    QProcess p;
    // Error output is merged in so that *AOut explains a failure. On success it also means that
    // anything the tool prints to stderr lands in the result.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AProgram, AArgs);
    if (!p.waitForStarted(kStartTimeoutMs)) {
        *AOut = AProgram + QStringLiteral(": ") + p.errorString();
        return false;
    }
    p.write(AInput);
    // Gives the tool end-of-file on its input; one that reads stdin to the end would otherwise
    // wait until the timeout.
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(60000);
    *AOut = QString::fromUtf8(p.readAll());
    // The exit code means something only after a normal exit, so a timeout and a crash are ruled
    // out first. A tool still running here is killed when p is destroyed.
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// ServerFingerprint is filled in last, so an empty one tells the Start functions that some earlier
// step did not succeed. Keep it last when adding steps.
TFtpCerts MakeCerts()
{
    TFtpCerts c;
    c.Dir = TestRoot() + QStringLiteral("/ftp-certs");
    c.ServerCert = c.Dir + QStringLiteral("/server.crt");
    c.ServerKey = c.Dir + QStringLiteral("/server.key");
    c.KeyPassword = "K3y pass!";
    const QString rootKey = c.Dir + QStringLiteral("/root.key"), root = c.Dir + QStringLiteral("/velkorroot.pem");
    const QString plainKey = c.Dir + QStringLiteral("/velkor.plain.key");
    c.SelfCert = c.Dir + QStringLiteral("/self.crt");
    c.SelfKey = c.Dir + QStringLiteral("/self.key");
    c.OtherNameCert = c.Dir + QStringLiteral("/other-name.crt");
    c.OtherNameKey = c.Dir + QStringLiteral("/other-name.key");
    // The root comes first because the entries signed by it name its key and certificate files.
    // The two entries with an empty issuer pair, the root and self.crt, are self-signed.
    if (!MakeCertificates(c.Dir, {{QStringLiteral("/CN=Velkor Test Root"), QStringLiteral("root_ext"),
                                   QStringLiteral("1"), rootKey, root, {}, {}},
                                  {QStringLiteral("/CN=127.0.0.1"), QStringLiteral("server_ext"),
                                   QStringLiteral("0x1234"), c.ServerKey, c.ServerCert, rootKey, root},
                                  {QStringLiteral("/CN=Velkor Test Client"), QStringLiteral("client_ext"),
                                   QStringLiteral("2"), plainKey, c.Dir + QStringLiteral("/velkor.crt"), rootKey,
                                   root},
                                  {QStringLiteral("/CN=127.0.0.1"), QStringLiteral("server_ext"),
                                   QStringLiteral("0x51"), c.SelfKey, c.SelfCert, {}, {}},
                                  {QStringLiteral("/CN=elsewhere.test"), QStringLiteral("wrong_ext"),
                                   QStringLiteral("0x52"), c.OtherNameKey, c.OtherNameCert, rootKey, root}}))
        return c;
    // Writes the client key again, encrypted with KeyPassword. The plain key is removed only after
    // this has worked, as it is the input here.
    if (const QString why = RunOpenssl({QStringLiteral("pkey"), QStringLiteral("-in"), plainKey,
                                        QStringLiteral("-aes256"), QStringLiteral("-passout"),
                                        QStringLiteral("pass:") + QString::fromLatin1(c.KeyPassword),
                                        QStringLiteral("-out"), c.Dir + QStringLiteral("/velkor.key")});
        !why.isEmpty()) {
        Fail(why);
        return c;
    }
    QFile::remove(plainKey);
    c.ServerFingerprint = CertFingerprint(c.ServerCert, QStringLiteral("md5"));
    return c;
}

// The greeting of a server on the port, or empty.
QByteArray Greeting(uint16_t APort)
{
    const int fd = ConnectLoopback(APort);
    if (fd < 0)
        return {};
    QByteArray line;
    {
        // The five seconds cover the whole line, not each read, so a server that trickles bytes
        // cannot prolong the wait. On timeout, error or close, whatever has arrived so far is
        // returned, even without a newline.
        QDeadlineTimer deadline(5000);
        while (!line.contains('\n') && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            line.append(buf, n);
        }
    }
    ::close(fd);
    return line;
}

// The processes of a process group, from /proc.
QList<pid_t> ProcessGroup(pid_t AGroup)
{
    QList<pid_t> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        // "pid (comm) state ppid pgrp ...": comm may hold anything, so
        // count from the last ')'.
        const QByteArray stat = ReadText(QStringLiteral("/proc/%1/stat").arg(pid)).toUtf8();
        // Skipping ") " leaves state, ppid and pgrp as fields 0, 1 and 2. For "12 (a b) S 1 12 0"
        // the rest is "S 1 12 0", so fields[2] is 12. If the process has gone, stat is empty, the
        // split yields a single field, and the size check drops it.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == AGroup)
            pids << pid;
    }
    return pids;
}

// Owns one child process and the process group it leads. Because the child calls setsid before the
// program runs, its pid is also its group id, which is what lets Stop find and kill the sessions
// by Pid. The log file and the output redirections must be set before Start.
class TPeerProcess final : public TFtpPeer {
public:
    TPeerProcess()
    {
        // Own process group (proftpd forks a child per session) that ends
        // with us even when the test process dies.
        Process.setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        Process.setStandardInputFile(QProcess::nullDevice());
    }

    ~TPeerProcess() override
    {
        // Looks at the test running at this moment, so failures recorded before the peer goes out
        // of scope count, including a Fail from the Start function that created it.
        if (::testing::Test::HasFailure())
            PrintLogTail();
        Stop();
    }

    // On false, Pid stays 0 and Stop has nothing to do; Process.errorString() then gives the
    // reason.
    bool Start(const QString &AProgram, const QStringList &AArgs)
    {
        Process.start(AProgram, AArgs);
        if (!Process.waitForStarted(kStartTimeoutMs))
            return false;
        Pid = Process.processId();
        return true;
    }

    void Stop()
    {
        if (Pid <= 0)
            return;
        // Sessions first, while their parent is there to reap them (an
        // orphan waits for init, which may take its time). Nothing of the
        // servers needs a clean exit, and proftpd is slow with SIGTERM.
        const QList<pid_t> sessions = ProcessGroup(pid_t(Pid));
        // The leader is left out here so that it survives to reap its children; the group kill
        // further down ends it.
        for (const pid_t p : sessions)
            if (p != Pid)
                ::kill(p, SIGKILL);
        // One deadline shared by all the sessions. Signal 0 only tests for existence, and it still
        // succeeds for a killed process that has not been reaped, so the loop really waits for the
        // reaping.
        QDeadlineTimer deadline(3000);
        for (const pid_t p : sessions)
            while (p != Pid && ::kill(p, 0) == 0 && !deadline.hasExpired())
                QThread::msleep(2);
        ::kill(-pid_t(Pid), SIGKILL);
        // Reaps the leader itself. Setting Pid to 0 afterwards makes a second Stop, such as the
        // one from the destructor, return at once.
        Process.waitForFinished(10000);
        Pid = 0;
    }

    // No event loop runs while a Start function polls, so state() alone could go on reporting a
    // dead child as running. The zero-length wait makes QProcess notice the exit.
    bool Exited() { return Process.state() == QProcess::NotRunning || Process.waitForFinished(0); }

    QString LogText() const
    {
        // Puts a note with the path in place of an empty log, so that a failure message still says
        // where to look.
        QString text = ReadText(LogFile);
        return text.isEmpty() ? QStringLiteral("(empty log %1)").arg(LogFile) : text;
    }

    void PrintLogTail() const
    {
        const QStringList lines = ReadText(LogFile).split(u'\n');
        // With 250 entries this starts at 50; with fewer than 200 it starts at 0. A trailing
        // newline yields an empty last entry, which counts as one of the 200.
        const qsizetype from = qMax<qsizetype>(0, lines.size() - 200);
        fprintf(stderr, "--- last lines of %s ---\n%s\n--- end ---\n", qPrintable(LogFile),
                qPrintable(lines.mid(from).join(u'\n')));
    }

    QProcess Process;
};

// The names proftpd runs as: the current user and group (needed when
// not running as root; as root the sessions stay root).
QString UserAndGroupLines()
{
    // Each line brings its own newline, because ProftpdConfig inserts the text directly in front
    // of "Umask". A name that cannot be looked up simply leaves its line out.
    QString lines;
    if (const passwd *pw = ::getpwuid(::getuid()))
        lines += QStringLiteral("User %1\n").arg(QString::fromLocal8Bit(pw->pw_name));
    if (const group *gr = ::getgrgid(::getgid()))
        lines += QStringLiteral("Group %1\n").arg(QString::fromLocal8Bit(gr->gr_name));
    return lines;
}

QString ProftpdConfig(const TFtpPeer &APeer, const QString &ADir, TPeerTls ATls, bool AUseUtf8)
{
    // Only a percent sign followed by a digit is a placeholder for arg(), so the LogFormat codes
    // such as %P and %r pass through unchanged. SystemLog, ExtendedLog and TLSLog all go to
    // APeer.LogFile, where StartProftpd looks for the startup line.
    QString conf = QStringLiteral(R"(ServerType standalone
ServerName "Velkor test"
Port %1
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
%2Umask 022
PidFile %3/proftpd.pid
ScoreboardFile %3/proftpd.scoreboard
DelayTable %3/proftpd.delay
DelayEngine off
WtmpLog off
UseReverseDNS off
RequireValidShell off
RootLogin on
AuthOrder mod_auth_file.c
AuthUserFile %3/passwd
AllowOverwrite on
AllowStoreRestart on
TimeoutIdle 300
SystemLog %4
TransferLog %3/xfer.log
LogFormat velkor "%{iso8601} [%P] %r -> %s %S"
ExtendedLog %4 ALL velkor
<IfModule mod_ctrls.c>
  ControlsEngine off
</IfModule>
)")
                       .arg(APeer.Port)
                       .arg(UserAndGroupLines(), ADir, APeer.LogFile);
    if (!AUseUtf8)
        conf += QStringLiteral("<IfModule mod_lang.c>\n  LangEngine off\n</IfModule>\n");
    if (ATls != TPeerTls::None) {
        // Asked for only when TLS is wanted, so plain servers do not cause certificates to be
        // made.
        const TFtpCerts &certs = FtpCerts();
        conf += QStringLiteral(R"(ModulePath %1
LoadModule mod_tls.c
TLSEngine on
TLSLog %2
TLSProtocol TLSv1.2 TLSv1.3
TLSECCertificateFile %3
TLSECCertificateKeyFile %4
TLSVerifyClient off
TLSRequired off
)")
                    .arg(kProftpdModules, APeer.LogFile, certs.ServerCert, certs.ServerKey);
        // Data connections must resume the control connection's TLS
        // session: NoSessionReuseRequired stays out on purpose.
        if (ATls == TPeerTls::Implicit)
            conf += QStringLiteral("TLSOptions UseImplicitSSL\n");
    }
    return conf;
}

// A fresh login folder, by its real path (proftpd reports that in PWD).
QString MakeRoot()
{
    return QFileInfo(MakeTempDir(QStringLiteral("ftp-root"))).canonicalFilePath();
}

} // namespace

TFtpPeer::~TFtpPeer() = default;

const TFtpCerts &FtpCerts()
{
    // Created by the first call, and by one thread only, as C++ guarantees for local statics. The
    // result is kept for the life of the process, whether or not MakeCerts got to its end.
    static const TFtpCerts certs = MakeCerts();
    return certs;
}

// Prepares the folder, the login directory and the password hash once, then tries up to five times
// to start the server, each time on a newly picked port. Both settings, ATls and AUseUtf8, act
// only through the generated configuration.
std::unique_ptr<TFtpPeer> StartProftpd(TPeerTls ATls, bool AUseUtf8)
{
    if (!QFileInfo(kProftpd).isExecutable()) {
        Skip(kProftpd + QStringLiteral(" is not installed"));
        return nullptr;
    }
    if (ATls != TPeerTls::None) {
        if (!QFileInfo::exists(kProftpdModules + QStringLiteral("/mod_tls.so"))) {
            Skip(QStringLiteral("proftpd's mod_tls is not installed"));
            return nullptr;
        }
        if (FtpCerts().ServerFingerprint.isEmpty())
            return nullptr; // MakeCerts failed the test
    }
    const QString dir = MakeTempDir(QStringLiteral("proftpd"));
    const QString root = MakeRoot();
    QString hash;
    // Read from a default-made peer because the real one is created only inside the loop; it has
    // to match the Password that TPeerProcess inherits.
    const QByteArray password = TFtpPeer().Password;
    // Feeds the password through stdin and gets back a salted SHA-512 crypt string. The output
    // ends in a newline, hence the trimmed() where the hash is written to the password file.
    if (!RunTool(kOpenssl, {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")}, &hash,
                 password + '\n')) {
        Fail(QStringLiteral("openssl passwd failed: ") + hash);
        return nullptr;
    }
    for (int attempt = 1;; ++attempt) {
        // A new object for each attempt; the one from the failed attempt is destroyed by the
        // continue, which stops whatever is left of its process.
        auto peer = std::make_unique<TPeerProcess>();
        peer->Root = root;
        peer->LoginDir = root; // no chroot: PWD shows the real folder
        peer->LogFile = dir + QStringLiteral("/proftpd.log");
        peer->Port = FreePort();
        const QString passwdFile = dir + QStringLiteral("/passwd");
        // The fields are name, hash, uid, gid, an empty comment, home and shell. Using the test
        // process's own ids lets the test and the server's sessions work on the same files.
        WriteBytes(passwdFile, QStringLiteral("%1:%2:%3:%4::%5:/bin/false\n")
                                   .arg(peer->User, hash.trimmed())
                                   .arg(::getuid())
                                   .arg(::getgid())
                                   .arg(root)
                                   .toUtf8());
        // Only the owner may read the hash. This has to happen before the server starts and reads
        // the file.
        QFile::setPermissions(passwdFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString conf = dir + QStringLiteral("/proftpd.conf");
        WriteBytes(conf, ProftpdConfig(*peer, dir, ATls, AUseUtf8).toUtf8());

        // Append mode matters because proftpd also writes its own log lines to this file, and
        // because later attempts share it; truncating would lose them.
        peer->Process.setStandardOutputFile(peer->LogFile, QIODevice::Append);
        peer->Process.setStandardErrorFile(peer->LogFile, QIODevice::Append);
        // With -n proftpd stays in the foreground, so Pid is the server itself and Exited()
        // notices when it ends.
        if (!peer->Start(kProftpd, {QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), conf})) {
            Fail(QStringLiteral("cannot run %1: %2").arg(kProftpd, peer->Process.errorString()));
            return nullptr;
        }
        // Ready once this very process has bound its port (another test's
        // server might have taken it) and, without implicit TLS, greets.
        const QString started = QStringLiteral("proftpd[%1]").arg(peer->Pid);
        QDeadlineTimer deadline(kStartTimeoutMs);
        bool exited = false;
        while (!deadline.hasExpired()) {
            if (peer->Exited()) {
                exited = true;
                break;
            }
            // Both texts must be on the same line. The log may hold lines from earlier attempts,
            // which the pid tells apart, and the closing bracket keeps pid 12 from matching
            // "proftpd[123]".
            const bool bound = peer->LogText().split(u'\n').filter(started).filter(QStringLiteral("STARTUP")).size() > 0;
            // An implicit TLS server waits for a handshake before it greets, so a plain probe
            // would only use up its five seconds; the startup line has to do there.
            if (bound && (ATls == TPeerTls::Implicit || Greeting(peer->Port).startsWith("220 ProFTPD Server (Velkor test)")))
                return peer;
            QThread::msleep(20);
        }
        // Someone took the port between our probe and proftpd's bind.
        if (exited && attempt < 5 && peer->LogText().contains(QStringLiteral("in use")))
            continue;
        // Reached after a timeout, which is not retried, after an exit for another reason, or when
        // the fifth attempt also found its port taken.
        Fail(QStringLiteral("proftpd did not start (%1):\n%2")
                 .arg(exited ? QStringLiteral("it exited") : QStringLiteral("no greeting"), peer->LogText()));
        return nullptr;
    }
}

// Turns the requested faults into options for the Python script, starts it, and learns the port
// from its standard output. A setting left at its default adds no option.
std::unique_ptr<TFtpPeer> StartPyFtpd(TPeerTls ATls, const TPyFaults &AFaults, const QString &AAddress)
{
    if (!QFileInfo(kPython).isExecutable()) {
        Skip(kPython + QStringLiteral(" is not installed"));
        return nullptr;
    }
    if (ATls != TPeerTls::None && FtpCerts().ServerFingerprint.isEmpty())
        return nullptr;
    auto peer = std::make_unique<TPeerProcess>();
    // Passing the folder of an earlier server keeps its files, so a test can go on against a
    // restarted server.
    peer->Root = AFaults.Root.isEmpty() ? MakeRoot() : AFaults.Root;
    peer->LoginDir = QStringLiteral("/");
    peer->Host = AAddress;
    peer->LogFile = MakeTempDir(QStringLiteral("pyftpd")) + QStringLiteral("/pyftpd.log");
    // The folder, user, password and port are positional, so their order has to agree with the
    // script; the options follow them.
    QStringList args{QStringLiteral(VL_FTP_PEER_SCRIPT), peer->Root, peer->User, QString::fromUtf8(peer->Password),
                     QString::number(AFaults.Port), QStringLiteral("--address"), AAddress};
    if (ATls != TPeerTls::None)
        args << QStringLiteral("--tls")
             << (ATls == TPeerTls::Explicit ? QStringLiteral("explicit") : QStringLiteral("implicit"))
             << QStringLiteral("--cert") << (AFaults.ServerCert.isEmpty() ? FtpCerts().ServerCert : AFaults.ServerCert)
             << QStringLiteral("--key") << (AFaults.ServerKey.isEmpty() ? FtpCerts().ServerKey : AFaults.ServerKey);
    if (ATls != TPeerTls::None && !AFaults.DataCert.isEmpty())
        args << QStringLiteral("--data-cert") << AFaults.DataCert << QStringLiteral("--data-key") << AFaults.DataKey;
    // DropTransfers travels only together with DropAfterBytes and has no effect alone;
    // FinalReplies and DropCommandSkip depend on their main setting in the same way.
    if (AFaults.DropAfterBytes > 0)
        args << QStringLiteral("--drop-after") << QString::number(AFaults.DropAfterBytes)
             << QStringLiteral("--drop-transfers") << QString::number(AFaults.DropTransfers);
    if (!AFaults.StorReply.isEmpty())
        args << QStringLiteral("--stor-reply") << AFaults.StorReply;
    if (AFaults.StallGreeting)
        args << QStringLiteral("--stall-greeting");
    if (!AFaults.FinalReply.isEmpty())
        args << QStringLiteral("--final-reply") << AFaults.FinalReply << QStringLiteral("--final-replies")
             << QString::number(AFaults.FinalReplies);
    if (!AFaults.DropCommand.isEmpty())
        args << QStringLiteral("--drop-command") << AFaults.DropCommand << QStringLiteral("--drop-skip")
             << QString::number(AFaults.DropCommandSkip);
    if (AFaults.DropEndsServer)
        args << QStringLiteral("--drop-ends-server");
    if (AFaults.HideDotFiles)
        args << QStringLiteral("--hide-dot-files");
    if (AFaults.HideNonAscii)
        args << QStringLiteral("--hide-non-ascii");
    if (!AFaults.MkdReply.isEmpty())
        args << QStringLiteral("--mkd-reply") << AFaults.MkdReply;
    if (AFaults.LocalTimes)
        args << QStringLiteral("--local-times");
    // The option is repeated for each rule, so a reply may contain spaces or commas without
    // needing a separator.
    for (const QString &rule : AFaults.Refuse)
        args << QStringLiteral("--refuse") << rule;
    if (AFaults.FoldCase)
        args << QStringLiteral("--fold") << QStringLiteral("case");
    if (AFaults.FoldNfc)
        args << QStringLiteral("--fold") << QStringLiteral("nfc");
    if (AFaults.NoRenameOver)
        args << QStringLiteral("--no-rename-over");
    if (AFaults.AsciiNames)
        args << QStringLiteral("--ascii-names");
    if (AFaults.ReadLimit > 0)
        args << QStringLiteral("--read-limit") << QString::number(AFaults.ReadLimit);

    // Only stderr goes to the log. Standard output must stay a pipe, because the port number
    // arrives on it.
    peer->Process.setStandardErrorFile(peer->LogFile);
    if (!peer->Start(kPython, args)) {
        Fail(QStringLiteral("cannot run %1: %2").arg(kPython, peer->Process.errorString()));
        return nullptr;
    }
    // The script binds port 0 and prints the port once it listens.
    QByteArray out;
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!out.contains('\n') && !deadline.hasExpired() && !peer->Exited()) {
        // Waits in slices of 50 ms so that the loop soon notices an exit or the deadline, and
        // collects the output in pieces in case the line arrives split.
        peer->Process.waitForReadyRead(50);
        out += peer->Process.readAllStandardOutput();
    }
    bool ok = false;
    // The whole output has to be one number. Empty output or an error text leaves ok false and
    // falls through to the checks below.
    peer->Port = uint16_t(out.trimmed().toUInt(&ok));
    if (ok && peer->Port != 0)
        return peer;
    // Exit code 77 is treated as the script's sign that pyftpdlib is missing, which skips the
    // test. Exited() comes first because the exit status is valid only once the process has ended.
    if (peer->Exited() && peer->Process.exitStatus() == QProcess::NormalExit && peer->Process.exitCode() == 77) {
        Skip(QStringLiteral("pyftpdlib is missing: ") + peer->LogText());
        return nullptr;
    }
    Fail(QStringLiteral("pyftpd_peer.py did not start (output \"%1\"):\n%2")
             .arg(QString::fromUtf8(out), peer->LogText()));
    return nullptr;
}

TConnectProxy::~TConnectProxy() = default;

namespace {

// Borrows the process handling of TPeerProcess through a member, so destroying the proxy stops the
// script. The port the tests use is the one in TConnectProxy; Peer.Port stays unset.
class TProxyProcess final : public TConnectProxy {
public:
    QStringList Tunnels() override
    {
        // Each line is printed before the proxy answers the CONNECT, so it
        // is there once the client has used the tunnel.
        while (Peer.Process.waitForReadyRead(50)) {
        }
        Output += Peer.Process.readAllStandardOutput();
        QStringList lines;
        for (const QByteArray &line : Output.split('\n'))
            if (line.startsWith("tunnel "))
                lines << QString::fromUtf8(line.mid(7));
        return lines;
    }

    TPeerProcess Peer;
    // Standard output received so far, without the port line once the start has succeeded. Kept as
    // raw bytes so that a line split over two reads joins up again.
    QByteArray Output;
};

} // namespace

std::unique_ptr<TConnectProxy> StartConnectProxy(bool ARefuse, const QByteArray &AAnswer)
{
    if (!QFileInfo(kPython).isExecutable()) {
        Skip(kPython + QStringLiteral(" is not installed"));
        return nullptr;
    }
    auto proxy = std::make_unique<TProxyProcess>();
    proxy->Peer.LogFile = MakeTempDir(QStringLiteral("proxy")) + QStringLiteral("/proxy.log");
    proxy->Peer.Process.setStandardErrorFile(proxy->Peer.LogFile);
    // ARefuse wins when both are given. The answer is passed as hex because it may hold bytes that
    // an argument cannot carry unchanged; a line end becomes "0d0a".
    QStringList args{QStringLiteral(VL_FTP_PROXY_SCRIPT)};
    if (ARefuse)
        args << QStringLiteral("--refuse");
    else if (!AAnswer.isEmpty())
        args << QStringLiteral("--answer") << QString::fromLatin1(AAnswer.toHex());
    if (!proxy->Peer.Start(kPython, args)) {
        Fail(QStringLiteral("cannot run %1: %2").arg(kPython, proxy->Peer.Process.errorString()));
        return nullptr;
    }
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!proxy->Output.contains('\n') && !deadline.hasExpired() && !proxy->Peer.Exited()) {
        proxy->Peer.Process.waitForReadyRead(50);
        proxy->Output += proxy->Peer.Process.readAllStandardOutput();
    }
    bool ok = false;
    const qsizetype end = proxy->Output.indexOf('\n');
    proxy->Port = uint16_t(proxy->Output.left(end).trimmed().toUInt(&ok));
    if (ok && proxy->Port != 0) {
        // Removes just the port line and its newline, keeping anything after it for Tunnels().
        // With "34567\n" end is 5 and six bytes go.
        proxy->Output.remove(0, end + 1);
        return proxy;
    }
    Fail(QStringLiteral("connect_proxy.py did not start (output \"%1\"):\n%2")
             .arg(QString::fromUtf8(proxy->Output), proxy->Peer.LogText()));
    return nullptr;
}

} // namespace vl::test
