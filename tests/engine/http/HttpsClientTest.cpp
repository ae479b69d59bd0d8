// The update client over TLS and through proxies: the server certificate is
// verified against the system's trust store with the host name, a request
// begun over https never goes on over http, and proxies get absolute-form
// requests (http) or CONNECT tunnels (https) with basic authentication.
#include "engine/HttpClient.h"

#include "common/HttpPeers.h"
#include "common/TestUtils.h"

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;

namespace {

const QString kVersion = QStringLiteral("6.3.28\r\n");

class HttpsClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempDir(QStringLiteral("www"));
        WriteBytes(Dir + QStringLiteral("/vl-setup-63.ver"), kVersion.toUtf8());
    }
    // OpenSSL's default store then holds the test CA only.
    void TrustTestCa() { Env.Set("SSL_CERT_FILE", HttpsCerts().CaFile); }
    // A store without any certificate.
    void TrustNothing()
    {
        Env.Set("SSL_CERT_FILE", Dir + QStringLiteral("/none.pem"));
        Env.Set("SSL_CERT_DIR", Dir);
    }

    QString Dir;
    TScopedEnv Env{"SSL_CERT_FILE", "SSL_CERT_DIR"};
};

// The message of the ENetError AGet raises (empty when it succeeds).
template <typename F>
QString ErrorOf(F AGet)
{
    try {
        AGet();
    } catch (const ENetError &e) {
        return e.Message;
    }
    return QString();
}

TEST_F(HttpsClientTest, ServerIsAcceptedOnlyOnceItsCaIsTrusted)
{
    VL_START_HTTP(peer, StartHttpPeer(Dir, THttpPeerOptions::Https()));
    const QString url = peer->BaseUrl + QStringLiteral("vl-setup-63.ver");
    {
        TrustNothing();
        TExtHttp http({}, {});
        const QString error = ErrorOf([&] { http.Get(url); });
        EXPECT_TRUE(error.startsWith(QLatin1String("TLS handshake failed"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("local issuer"))) << error.toStdString();
    }
    TrustTestCa();
    // Client certificate files that are not there are not needed.
    const THttpSSLParams absent{Dir, QStringLiteral("velkorroot.pem"), QStringLiteral("velkor.crt"),
                                QStringLiteral("velkor.key"), "pwd"};
    for (const THttpSSLParams &ssl : {THttpSSLParams{}, absent}) {
        TExtHttp http({}, ssl);
        EXPECT_EQ(http.GetText(url), kVersion);
    }
}

TEST_F(HttpsClientTest, CertificateMustNameTheHost)
{
    VL_START_HTTP(right, StartHttpPeer(Dir, THttpPeerOptions::Https()));
    VL_START_HTTP(wrong, StartHttpPeer(Dir, THttpPeerOptions::HttpsWrongName()));
    TrustTestCa();
    const struct {
        const char *Name;
        QString Url;
        QString Error; // part of the message; empty: accepted
    } cases[] = {
        {"by address", QStringLiteral("https://127.0.0.1:%1/vl-setup-63.ver").arg(right->Port), QString()},
        {"by name", QStringLiteral("https://localhost:%1/vl-setup-63.ver").arg(right->Port), QString()},
        {"other name by address", QStringLiteral("https://127.0.0.1:%1/vl-setup-63.ver").arg(wrong->Port),
         QStringLiteral("IP address mismatch")},
        {"other name by name", QStringLiteral("https://localhost:%1/vl-setup-63.ver").arg(wrong->Port),
         QStringLiteral("hostname mismatch")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TExtHttp http({}, {});
        QString text;
        const QString error = ErrorOf([&] { text = http.GetText(c.Url); });
        if (c.Error.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(text, kVersion);
        } else {
            EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
        }
    }
}

TEST_F(HttpsClientTest, RedirectToHttpIsRefusedWithinHttpsFollowed)
{
    VL_START_HTTP(plain, StartHttpPeer(Dir));
    VL_START_HTTP(other, StartHttpPeer(Dir, THttpPeerOptions::Https()));
    const QString plainUrl = plain->BaseUrl + QStringLiteral("vl-setup-63.ver");
    const QString tlsUrl = other->BaseUrl + QStringLiteral("vl-setup-63.ver");
    VL_START_HTTP(peer, StartHttpPeer(Dir, THttpPeerOptions::Https(
                                            {QStringLiteral("/down=302 ") + plainUrl,
                                             QStringLiteral("/across=301 ") + tlsUrl,
                                             QStringLiteral("/near=307 vl-setup-63.ver")})));
    TrustTestCa();
    {
        TExtHttp http({}, {});
        const QString error = ErrorOf([&] { http.Get(peer->BaseUrl + QStringLiteral("down")); });
        EXPECT_TRUE(error.contains(QLatin1String("refused"))) << error.toStdString();
        EXPECT_TRUE(error.contains(plainUrl)) << error.toStdString();
        EXPECT_TRUE(plain->Requests().isEmpty());
    }
    const struct {
        const char *Path;
        QString FinalUrl;
    } cases[] = {
        {"across", tlsUrl},
        {"near", peer->BaseUrl + QStringLiteral("vl-setup-63.ver")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        TExtHttp http({}, {});
        EXPECT_EQ(http.GetText(peer->BaseUrl + QLatin1String(c.Path)), kVersion);
        EXPECT_EQ(http.Url(), c.FinalUrl);
    }
}

// The proxy prints "tunnel host:port" for CONNECT, "forward URL" for an
// absolute-form request and "auth VALUE" for a Proxy-Authorization header.
TEST_F(HttpsClientTest, ProxyCarriesBothSchemesWithBasicAuthentication)
{
    VL_START_HTTP(tls, StartHttpPeer(Dir, THttpPeerOptions::Https()));
    VL_START_HTTP(plain, StartHttpPeer(Dir));
    VL_START_HTTP(proxy, StartProxyPeer(QStringLiteral(VL_CONNECT_PROXY_SCRIPT), {QStringLiteral("--forward")}));
    TrustTestCa();
    const QString tlsUrl = tls->BaseUrl + QStringLiteral("vl-setup-63.ver");
    const QString plainUrl = plain->BaseUrl + QStringLiteral("vl-setup-63.ver");
    const QString auth = QStringLiteral("auth Basic ") + QString::fromLatin1(QByteArray("upd:s3cr\xc3\xa9t").toBase64());
    const struct {
        const char *Name;
        QString Url;
        QString User, Password;
        QStringList Lines; // what the proxy printed
    } cases[] = {
        {"https", tlsUrl, {}, {}, {QStringLiteral("tunnel 127.0.0.1:%1").arg(tls->Port)}},
        {"https with user", tlsUrl, QStringLiteral("upd"), QStringLiteral("s3cr\u00e9t"),
         {auth, QStringLiteral("tunnel 127.0.0.1:%1").arg(tls->Port)}},
        {"https user without password", tlsUrl, QStringLiteral("upd"), {},
         {QStringLiteral("tunnel 127.0.0.1:%1").arg(tls->Port)}},
        {"http", plainUrl, {}, {}, {QStringLiteral("forward ") + plainUrl}},
        {"http with user", plainUrl, QStringLiteral("upd"), QStringLiteral("s3cr\u00e9t"),
         {auth, QStringLiteral("forward ") + plainUrl}},
    };
    int seen = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TExtHttp http({true, QStringLiteral("127.0.0.1"), c.User, c.Password, proxy->Port}, {});
        EXPECT_EQ(http.GetText(c.Url), kVersion);
        const QStringList lines = proxy->Lines();
        EXPECT_EQ(lines.mid(seen), c.Lines);
        seen = int(lines.size());
    }
    // The origin servers saw no proxy credentials.
    for (const QString &head : tls->Requests() + plain->Requests())
        EXPECT_FALSE(head.contains(QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive)) << head.toStdString();
}

TEST_F(HttpsClientTest, ProxyIsUsedOnlyWhenSwitchedOn)
{
    VL_START_HTTP(plain, StartHttpPeer(Dir));
    VL_START_HTTP(proxy, StartProxyPeer(QStringLiteral(VL_CONNECT_PROXY_SCRIPT), {QStringLiteral("--forward")}));
    TExtHttp http({false, QStringLiteral("127.0.0.1"), QStringLiteral("u"), QStringLiteral("p"), proxy->Port}, {});
    EXPECT_EQ(http.GetText(plain->BaseUrl + QStringLiteral("vl-setup-63.ver")), kVersion);
    EXPECT_TRUE(proxy->Lines().isEmpty());
}

TEST_F(HttpsClientTest, RefusingProxyRaisesWithItsStatusLine)
{
    VL_START_HTTP(tls, StartHttpPeer(Dir, THttpPeerOptions::Https()));
    VL_START_HTTP(proxy, StartProxyPeer(QStringLiteral(VL_CONNECT_PROXY_SCRIPT), {QStringLiteral("--refuse")}));
    TrustTestCa();
    TExtHttp http({true, QStringLiteral("127.0.0.1"), {}, {}, proxy->Port}, {});
    const QString error = ErrorOf([&] { http.Get(tls->BaseUrl + QStringLiteral("vl-setup-63.ver")); });
    EXPECT_TRUE(error.contains(QLatin1String("403 Forbidden"))) << error.toStdString();
    EXPECT_TRUE(tls->Requests().isEmpty());
}

// The proxy's answer is judged by its status line before any header line,
// and its head is bounded. The proxy closes after its answer.
TEST_F(HttpsClientTest, TunnelAnswerIsJudgedFirstAndBounded)
{
    const struct {
        const char *Name;
        QByteArray Answer;
        QString Error;
    } cases[] = {
        {"refusal without header lines", "HTTP/1.1 407 Proxy Authentication Required\r\n",
         QStringLiteral("The HTTP proxy refused the connection: HTTP/1.1 407 Proxy Authentication Required")},
        {"head without end", "HTTP/1.1 200 OK\r\n" + QByteArray("X-Pad: 1\r\n").repeated(300) + "\r\n",
         QStringLiteral("Too many header lines in the HTTP reply")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        VL_START_HTTP(proxy, StartProxyPeer(QStringLiteral(VL_CONNECT_PROXY_SCRIPT),
                                            {QStringLiteral("--answer"), QString::fromLatin1(c.Answer.toHex())}));
        TExtHttp http({true, QStringLiteral("127.0.0.1"), {}, {}, proxy->Port}, {});
        const QString error = ErrorOf([&] { http.Get(QStringLiteral("https://127.0.0.1:9/vl-setup-63.ver")); });
        EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
    }
}

// A reply read to the end of the stream counts only when the server ended
// TLS properly; a connection that just goes is a cut.
TEST_F(HttpsClientTest, ReplyReadToTheCloseNeedsTheTlsClose)
{
    const QByteArray body(200 * 1024, 'b');
    WriteBytes(Dir + QStringLiteral("/body.bin"), body);
    VL_START_HTTP(peer, StartHttpPeer(Dir, THttpPeerOptions::Https()));
    TrustTestCa();
    const struct {
        const char *Path;
        bool Whole; // else ConnClosed
    } cases[] = {
        {"close/body.bin", true},
        {"drop/body.bin", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        TExtHttp http({}, {});
        bool ended = false;
        http.OnWorkEnd = [&] { ended = true; };
        QByteArray got;
        try {
            http.Get(peer->BaseUrl + QLatin1String(c.Path), [&](const char *AData, int64_t ACount) {
                got.append(AData, qsizetype(ACount));
            });
            EXPECT_TRUE(c.Whole) << "a cut reply was taken as complete, " << got.size() << " bytes";
            EXPECT_EQ(got, body);
        } catch (const ENetError &e) {
            EXPECT_FALSE(c.Whole) << e.Message.toStdString();
            EXPECT_EQ(e.Kind, ENetError::TKind::ConnClosed) << e.Message.toStdString();
        }
        EXPECT_EQ(ended, c.Whole);
    }
}

// Client certificate files that are there but cannot be used leave the
// requests to the verified connection without them.
TEST_F(HttpsClientTest, UnusableClientCertificateFilesAreLeftOut)
{
    const THttpsCerts &certs = HttpsCerts();
    VL_START_HTTP(peer, StartHttpPeer(Dir, THttpPeerOptions::Https()));
    TrustTestCa();
    QFile::copy(certs.ServerCert, Dir + QStringLiteral("/client.crt"));
    QFile::copy(certs.ServerKey, Dir + QStringLiteral("/client.key"));
    QFile::copy(certs.WrongNameKey, Dir + QStringLiteral("/other.key"));
    WriteBytes(Dir + QStringLiteral("/garbage.pem"), "not a certificate nor a key\n");
    QString out;
    ASSERT_TRUE(http_detail::RunTool(http_detail::kOpenssl,
                                     {QStringLiteral("pkey"), QStringLiteral("-in"), certs.ServerKey,
                                      QStringLiteral("-aes256"), QStringLiteral("-passout"), QStringLiteral("pass:right"),
                                      QStringLiteral("-out"), Dir + QStringLiteral("/locked.key")},
                                     &out))
        << out.toStdString();
    const struct {
        const char *Name;
        THttpSSLParams SSL;
    } cases[] = {
        {"usable files", {Dir, QStringLiteral("none.pem"), QStringLiteral("client.crt"), QStringLiteral("client.key"), ""}},
        {"key not a key", {Dir, QString(), QStringLiteral("client.crt"), QStringLiteral("garbage.pem"), ""}},
        {"key of another certificate", {Dir, QString(), QStringLiteral("client.crt"), QStringLiteral("other.key"), ""}},
        {"wrong pass phrase", {Dir, QString(), QStringLiteral("client.crt"), QStringLiteral("locked.key"), "wrong"}},
        {"root not a certificate", {Dir, QStringLiteral("garbage.pem"), QString(), QString(), ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TExtHttp http({}, c.SSL);
        QString text;
        const QString error = ErrorOf([&] { text = http.GetText(peer->BaseUrl + QStringLiteral("vl-setup-63.ver")); });
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(text, kVersion);
    }
}

// A download over TLS keeps its length and progress.
TEST_F(HttpsClientTest, SlowBodyArrivesWholeOverTls)
{
    QByteArray body(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    WriteBytes(Dir + QStringLiteral("/body.bin"), body);
    VL_START_HTTP(peer, StartHttpPeer(Dir, THttpPeerOptions::Https()));
    TrustTestCa();
    for (const char *path : {"slow/body.bin", "slowchunked/body.bin"}) {
        SCOPED_TRACE(path);
        TExtHttp http({}, {});
        EXPECT_EQ(http.Get(peer->BaseUrl + QLatin1String(path)), body);
    }
}

} // namespace
