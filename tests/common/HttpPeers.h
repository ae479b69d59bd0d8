// HTTP servers for the tests, on 127.0.0.1 and a free port, stopped when
// the object goes:
//  - StartHttpServer: `python3 -m http.server` serving a folder;
//  - StartHttpPeer: a small scripted server (written below the test's
//    temporary folder) serving a folder over http or https, answering
//    configured redirects, with chunked, read-to-close and cut-short
//    replies on request and a log of every request head it received;
//  - StartProxyPeer: a proxy script (its path given) printing a line per
//    event on stdout, e.g. tests/ftp/connect_proxy.py.
// HttpsCerts() makes a test root CA and server certificates signed by it
// once per test process (openssl req). A missing python3/openssl skips the
// test; any other failure to start fails it. The Start functions then
// return nullptr and VL_START_HTTP returns from the test body.
#pragma once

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
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

namespace vl::test {

namespace http_detail {

inline const QString kPython = QStringLiteral("/usr/bin/python3");
inline const QString kOpenssl = QStringLiteral("/usr/bin/openssl");
constexpr int kStartMs = 15000;

inline void Skip(const QString &AWhy)
{
    [&] { GTEST_SKIP() << AWhy.toStdString(); }();
}

inline void Fail(const QString &AWhy)
{
    [&] { FAIL() << AWhy.toStdString(); }();
}

inline bool Answers(uint16_t APort)
{
    const int fd = ConnectLoopback(APort);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

inline bool RunTool(const QString &AProgram, const QStringList &AArgs, QString *AOut)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AProgram, AArgs);
    if (!p.waitForStarted(kStartMs)) {
        *AOut = AProgram + QStringLiteral(": ") + p.errorString();
        return false;
    }
    const bool finished = p.waitForFinished(60000);
    *AOut = QString::fromUtf8(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The scripted server. Arguments: --dir, --log (request heads appended,
// each ended by a line "."), --cert/--key (https), --redirect
// "PATH=CODE LOCATION" (repeatable). GET /chunked/NAME serves NAME with
// chunked encoding, /close/NAME without a length (read to close; over TLS
// ended by close_notify), /short/NAME announcing 100 bytes more than it
// sends before it closes, /drop/NAME without a length and only its first
// half before the connection goes without a TLS close, /slow/NAME (with
// its length) and /slowchunked/NAME in pieces of 4 KiB 10 ms apart,
// /interim/NAME after 20 interim "100 Continue" replies.
// Prints its port on stdout once it listens.
inline const char kPeerScript[] = R"PY(
import argparse, http.server, os, socketserver, ssl, sys, threading, time

p = argparse.ArgumentParser()
p.add_argument("--dir", required=True)
p.add_argument("--log")
p.add_argument("--cert")
p.add_argument("--key")
p.add_argument("--redirect", action="append", default=[])
args = p.parse_args()
redirects = {}
for r in args.redirect:
    path, _, rest = r.partition("=")
    code, _, location = rest.partition(" ")
    redirects[path] = (int(code), location)
lock = threading.Lock()

class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, *a, **kw):
        super().__init__(*a, directory=args.dir, **kw)

    def log_message(self, *a):
        pass

    def record(self):
        if args.log:
            with lock, open(args.log, "a", encoding="latin-1") as f:
                f.write(self.requestline + "\n" + str(self.headers).rstrip("\n") + "\n.\n")

    def body_of(self, name):
        try:
            with open(os.path.join(args.dir, name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def do_GET(self):
        self.record()
        self.close_connection = True
        if self.path in redirects:
            code, location = redirects[self.path]
            self.send_response(code)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            return
        for prefix in ("/chunked/", "/close/", "/short/", "/drop/", "/slow/", "/slowchunked/", "/interim/"):
            if self.path.startswith(prefix):
                data = self.body_of(self.path[len(prefix):])
                if data is None:
                    self.send_error(404)
                    return
                if prefix == "/interim/":
                    for _ in range(20):
                        self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Connection", "close")
                if prefix == "/slow/":
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    for i in range(0, len(data), 4096):
                        self.wfile.write(data[i:i + 4096])
                        time.sleep(0.01)
                elif prefix == "/slowchunked/":
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    for i in range(0, len(data), 4096):
                        part = data[i:i + 4096]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                        time.sleep(0.01)
                    self.wfile.write(b"0\r\n\r\n")
                elif prefix == "/drop/":
                    self.end_headers()
                    self.wfile.write(data[:len(data) // 2])
                elif prefix == "/interim/":
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                elif prefix == "/short/":
                    self.send_header("Content-Length", str(len(data) + 100))
                    self.end_headers()
                    self.wfile.write(data)
                elif prefix == "/chunked/":
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    for i in range(0, len(data), 1000):
                        part = data[i:i + 1000]
                        self.wfile.write(b"%x;ext=1\r\n%s\r\n" % (len(part), part))
                    self.wfile.write(b"0\r\nX-Trailer: t\r\n\r\n")
                else:
                    self.end_headers()
                    self.wfile.write(data)
                    if args.cert:
                        try:
                            self.connection.unwrap()
                        except (OSError, ValueError):
                            pass
                return
        super().do_GET()

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

server = Server(("127.0.0.1", 0), Handler)
if args.cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

} // namespace http_detail

// A server process; stopped (killed) when the object goes.
class THttpProcess {
public:
    THttpProcess() = default;
    ~THttpProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    THttpProcess(const THttpProcess &) = delete;
    THttpProcess &operator=(const THttpProcess &) = delete;

    uint16_t Port = 0;
    // "http://127.0.0.1:<port>/" (https for a TLS peer).
    QString BaseUrl;
    // The folder served.
    QString Dir;
    // The request log of StartHttpPeer.
    QString LogFile;

    // Stops the server now (a later request finds the port closed).
    void Stop()
    {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    // The request heads received so far (request line and header lines,
    // one text per request), of StartHttpPeer.
    QStringList Requests() const
    {
        QFile f(LogFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList heads = QString::fromLatin1(f.readAll()).split(QStringLiteral("\n.\n"), Qt::SkipEmptyParts);
        for (QString &h : heads)
            h = h.trimmed();
        heads.removeAll(QString());
        return heads;
    }
    // The lines the process printed on stdout so far (after its port).
    QStringList Lines()
    {
        FProcess.waitForReadyRead(50);
        FOut += FProcess.readAllStandardOutput();
        QStringList lines = QString::fromUtf8(FOut).split(u'\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty() && FPortFromStdout)
            lines.removeFirst();
        return lines;
    }

    QProcess FProcess;
    QByteArray FOut;
    bool FPortFromStdout = false;

    // Starts AProgram; the port is the first stdout line (APort 0) or
    // APort once a connection there succeeds. False after failing the test.
    bool Start(const QString &AProgram, const QStringList &AArgs, uint16_t APort)
    {
        FPortFromStdout = APort == 0;
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(AProgram, AArgs);
        if (!FProcess.waitForStarted(http_detail::kStartMs)) {
            http_detail::Fail(AProgram + QStringLiteral(" did not start: ") + FProcess.errorString());
            return false;
        }
        QDeadlineTimer deadline(http_detail::kStartMs);
        while (!deadline.hasExpired()) {
            if (FPortFromStdout) {
                FProcess.waitForReadyRead(100);
                FOut += FProcess.readAllStandardOutput();
                const qsizetype nl = FOut.indexOf('\n');
                if (nl > 0) {
                    Port = uint16_t(FOut.left(nl).trimmed().toUInt());
                    return Port != 0;
                }
            } else {
                if (http_detail::Answers(APort)) {
                    Port = APort;
                    return true;
                }
                FProcess.waitForFinished(100);
            }
            if (FProcess.state() == QProcess::NotRunning)
                break;
        }
        return false;
    }
    QString Errors() { return QString::fromUtf8(FProcess.readAllStandardError()); }
};

inline bool HaveHttpTools(bool AOpenssl = false)
{
    if (!QFileInfo::exists(http_detail::kPython)) {
        http_detail::Skip(QStringLiteral("python3 is not installed"));
        return false;
    }
    if (AOpenssl && !QFileInfo::exists(http_detail::kOpenssl)) {
        http_detail::Skip(QStringLiteral("openssl is not installed"));
        return false;
    }
    return true;
}

// `python3 -m http.server` serving ADir on 127.0.0.1.
inline std::unique_ptr<THttpProcess> StartHttpServer(const QString &ADir)
{
    if (!HaveHttpTools())
        return nullptr;
    QString errors;
    // The free port may be taken by someone else before the server binds it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto peer = std::make_unique<THttpProcess>();
        const uint16_t port = FreePort();
        if (peer->Start(http_detail::kPython,
                        {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                         QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("--directory"), ADir},
                        port)) {
            peer->Dir = ADir;
            peer->BaseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);
            return peer;
        }
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        errors = peer->Errors();
    }
    http_detail::Fail(QStringLiteral("http.server did not start: ") + errors);
    return nullptr;
}

// Certificates (EC P-256) in TestRoot()/http-certs: a root CA "Velkor Test
// HTTP Root" (CaFile), a server certificate for IP 127.0.0.1 and DNS
// localhost, and one for the DNS name "elsewhere.test" only, both signed by
// the CA; the keys have no pass phrase.
struct THttpsCerts {
    QString Dir, CaFile, ServerCert, ServerKey, WrongNameCert, WrongNameKey;
};

inline const THttpsCerts &HttpsCerts()
{
    static const THttpsCerts certs = [] {
        THttpsCerts c;
        c.Dir = TestRoot() + QStringLiteral("/http-certs");
        c.CaFile = c.Dir + QStringLiteral("/ca.pem");
        c.ServerCert = c.Dir + QStringLiteral("/server.crt");
        c.ServerKey = c.Dir + QStringLiteral("/server.key");
        c.WrongNameCert = c.Dir + QStringLiteral("/wrong.crt");
        c.WrongNameKey = c.Dir + QStringLiteral("/wrong.key");
        const QString caKey = c.Dir + QStringLiteral("/ca.key");
        MakeCertificates(c.Dir, {{QStringLiteral("/CN=Velkor Test HTTP Root"), QStringLiteral("root_ext"),
                                  QStringLiteral("1"), caKey, c.CaFile, {}, {}},
                                 {QStringLiteral("/CN=127.0.0.1"), QStringLiteral("server_ext"), QStringLiteral("2"),
                                  c.ServerKey, c.ServerCert, caKey, c.CaFile},
                                 {QStringLiteral("/CN=elsewhere.test"), QStringLiteral("wrong_ext"),
                                  QStringLiteral("3"), c.WrongNameKey, c.WrongNameCert, caKey, c.CaFile}});
        return c;
    }();
    return certs;
}

// What the scripted peer does besides serving its folder.
struct THttpPeerOptions {
    bool Tls = false;             // https with HttpsCerts().ServerCert
    bool WrongName = false;       // https with the "elsewhere.test" certificate
    QStringList Redirects;        // "PATH=CODE LOCATION", e.g. "/a=302 /b"

    static THttpPeerOptions Http(const QStringList &ARedirects)
    {
        THttpPeerOptions o;
        o.Redirects = ARedirects;
        return o;
    }
    static THttpPeerOptions Https(const QStringList &ARedirects = {})
    {
        THttpPeerOptions o = Http(ARedirects);
        o.Tls = true;
        return o;
    }
    static THttpPeerOptions HttpsWrongName()
    {
        THttpPeerOptions o;
        o.WrongName = true;
        return o;
    }
};

inline std::unique_ptr<THttpProcess> StartHttpPeer(const QString &ADir, const THttpPeerOptions &AOptions = {})
{
    const bool tls = AOptions.Tls || AOptions.WrongName;
    if (!HaveHttpTools(tls))
        return nullptr;
    const QString script = TestRoot() + QStringLiteral("/http_peer.py");
    if (!QFileInfo::exists(script))
        WriteBytes(script, http_detail::kPeerScript);
    static int serial = 0;
    auto peer = std::make_unique<THttpProcess>();
    peer->Dir = ADir;
    peer->LogFile = TestRoot() + QStringLiteral("/http_peer_%1.log").arg(++serial);
    QStringList args{script, QStringLiteral("--dir"), ADir, QStringLiteral("--log"), peer->LogFile};
    if (tls) {
        const THttpsCerts &c = HttpsCerts();
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        args << QStringLiteral("--cert") << (AOptions.WrongName ? c.WrongNameCert : c.ServerCert)
             << QStringLiteral("--key") << (AOptions.WrongName ? c.WrongNameKey : c.ServerKey);
    }
    for (const QString &r : AOptions.Redirects)
        args << QStringLiteral("--redirect") << r;
    if (!peer->Start(http_detail::kPython, args, 0)) {
        if (!::testing::Test::HasFatalFailure())
            http_detail::Fail(QStringLiteral("the HTTP peer did not start: ") + peer->Errors());
        return nullptr;
    }
    peer->BaseUrl = QStringLiteral("%1://127.0.0.1:%2/").arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(peer->Port);
    return peer;
}

// A proxy script that prints its port as its first stdout line (e.g.
// tests/ftp/connect_proxy.py); Lines() gives what it printed after that.
inline std::unique_ptr<THttpProcess> StartProxyPeer(const QString &AScript, const QStringList &AArgs = {})
{
    if (!HaveHttpTools())
        return nullptr;
    auto peer = std::make_unique<THttpProcess>();
    if (!peer->Start(http_detail::kPython, QStringList{AScript} + AArgs, 0)) {
        if (!::testing::Test::HasFatalFailure())
            http_detail::Fail(QStringLiteral("the proxy did not start: ") + peer->Errors());
        return nullptr;
    }
    return peer;
}

} // namespace vl::test

#define VL_START_HTTP(var, expr) \
    auto var = (expr);           \
    if (!var)                    \
    return
