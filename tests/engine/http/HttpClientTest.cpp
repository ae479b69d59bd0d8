// The update client against local servers: plain replies of every body
// form with their progress, errors, time-outs, abort and redirects.
#include "engine/HttpClient.h"

#include "common/HttpPeers.h"
#include "common/TcpListener.h"
#include "common/TestUtils.h"
#include "VelkorVersion.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vl;
using namespace vl::test;

namespace {

QByteArray Pattern(int ASize)
{
    QByteArray data(ASize, Qt::Uninitialized);
    uint32_t x = 12345;
    for (int i = 0; i < ASize; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 16);
    }
    return data;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempDir(QStringLiteral("www"));
        WriteBytes(Dir + QStringLiteral("/vl-setup-63.ver"), "6.3.28\r\nsome notes");
        WriteBytes(Dir + QStringLiteral("/big.bin"), Big);
        WriteBytes(Dir + QStringLiteral("/Velkor Setup.ver"), "6.3.29");
    }
    QString Dir;
    const QByteArray Big = Pattern(300 * 1024 + 17);
};

// Progress events as one trace.
struct TProgress {
    int64_t Begin = -2;
    QList<int64_t> Work;
    int Ends = 0;
    void Attach(TExtHttp &AHttp)
    {
        AHttp.OnWorkBegin = [this](int64_t AExpected) { Begin = AExpected; };
        AHttp.OnWork = [this](int64_t AReceived) { Work << AReceived; };
        AHttp.OnWorkEnd = [this] { ++Ends; };
    }
};

TEST_F(HttpClientTest, GetTextFromHttpServer)
{
    VL_START_HTTP(server, StartHttpServer(Dir));
    TExtHttp http({}, {});
    EXPECT_EQ(http.GetText(server->BaseUrl + QStringLiteral("vl-setup-63.ver")), QStringLiteral("6.3.28\r\nsome notes"));
    EXPECT_EQ(http.ResponseCode(), 200);
}

TEST_F(HttpClientTest, BlanksInTheUrlAreSentEncoded)
{
    VL_START_HTTP(server, StartHttpServer(Dir));
    TExtHttp http({}, {});
    EXPECT_EQ(http.GetText(server->BaseUrl + QStringLiteral("Velkor Setup.ver")), QStringLiteral("6.3.29"));
}

TEST_F(HttpClientTest, TextIsDecodedByCharsetElseUtf8ElseWindows1252)
{
    WriteBytes(Dir + QStringLiteral("/utf8.txt"), "Gr\xc3\xbc\xc3\x9f" "e");
    WriteBytes(Dir + QStringLiteral("/cp1252.txt"), "Gr\xfc\xdf" "e \x80");
    VL_START_HTTP(server, StartHttpServer(Dir));
    const struct {
        const char *File;
        QString Text;
    } cases[] = {
        {"utf8.txt", QStringLiteral("Grüße")},
        {"cp1252.txt", QStringLiteral("Grüße €")},
    };
    TExtHttp http({}, {});
    for (const auto &c : cases)
        EXPECT_EQ(http.GetText(server->BaseUrl + QLatin1String(c.File)), c.Text) << c.File;
}

// Each body form: with its length, chunked and read to the close.
TEST_F(HttpClientTest, BodiesArriveWholeWithProgress)
{
    VL_START_HTTP(plain, StartHttpServer(Dir));
    VL_START_HTTP(peer, StartHttpPeer(Dir));
    const struct {
        const char *Name;
        QString Url;
        int64_t Expected;
    } cases[] = {
        {"length", plain->BaseUrl + QStringLiteral("big.bin"), Big.size()},
        {"chunked", peer->BaseUrl + QStringLiteral("chunked/big.bin"), -1},
        {"to close", peer->BaseUrl + QStringLiteral("close/big.bin"), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TExtHttp http({}, {});
        TProgress progress;
        progress.Attach(http);
        EXPECT_EQ(http.Get(c.Url), Big);
        EXPECT_EQ(progress.Begin, c.Expected);
        ASSERT_FALSE(progress.Work.isEmpty());
        EXPECT_EQ(progress.Work.last(), Big.size());
        EXPECT_TRUE(std::is_sorted(progress.Work.begin(), progress.Work.end()));
        EXPECT_EQ(progress.Ends, 1);
    }
}

TEST_F(HttpClientTest, BodyCutShortRaisesWithoutEndOfWork)
{
    VL_START_HTTP(peer, StartHttpPeer(Dir));
    TExtHttp http({}, {});
    TProgress progress;
    progress.Attach(http);
    try {
        http.Get(peer->BaseUrl + QStringLiteral("short/big.bin"));
        FAIL() << "no error";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, ENetError::TKind::ConnClosed) << e.Message.toStdString();
    }
    EXPECT_EQ(progress.Begin, Big.size() + 100);
    EXPECT_EQ(progress.Ends, 0);
}

TEST_F(HttpClientTest, StreamedGetHandsOverPiecesAndPassesTheWritersException)
{
    VL_START_HTTP(server, StartHttpServer(Dir));
    TExtHttp http({}, {});
    QByteArray got;
    int pieces = 0;
    http.Get(server->BaseUrl + QStringLiteral("big.bin"), [&](const char *AData, int64_t ACount) {
        got.append(AData, qsizetype(ACount));
        ++pieces;
    });
    EXPECT_EQ(got, Big);
    EXPECT_GT(pieces, 1);

    TProgress progress;
    progress.Attach(http);
    struct EFull : std::runtime_error {
        EFull() : std::runtime_error("disk full") {}
    };
    EXPECT_THROW(http.Get(server->BaseUrl + QStringLiteral("big.bin"), [](const char *, int64_t) { throw EFull(); }),
                 EFull);
    EXPECT_EQ(progress.Ends, 0);
}

TEST_F(HttpClientTest, ErrorReplyRaisesWithItsStatusLine)
{
    VL_START_HTTP(server, StartHttpServer(Dir));
    TExtHttp http({}, {});
    try {
        http.Get(server->BaseUrl + QStringLiteral("missing.ver"));
        FAIL() << "no error";
    } catch (const ENetError &e) {
        EXPECT_TRUE(e.Message.startsWith(QLatin1String("HTTP/1.0 404 "))) << e.Message.toStdString();
        EXPECT_EQ(e.ReplyCode, 404);
    }
    EXPECT_EQ(http.ResponseCode(), 404);
}

TEST_F(HttpClientTest, StoppedServerRaisesSocketError)
{
    VL_START_HTTP(server, StartHttpServer(Dir));
    const QString url = server->BaseUrl + QStringLiteral("vl-setup-63.ver");
    server->Stop();
    TExtHttp http({}, {});
    try {
        http.Get(url);
        FAIL() << "no error";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, ENetError::TKind::SocketError) << e.Message.toStdString();
    }
}

TEST_F(HttpClientTest, SilentServerRunsIntoTheReadTimeout)
{
    TListener silent; // accepts through its backlog, never answers
    TExtHttp http({}, {});
    http.ReadTimeout = 300;
    QElapsedTimer clock;
    clock.start();
    try {
        http.Get(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.Port));
        FAIL() << "no error";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, ENetError::TKind::ReadTimeout) << e.Message.toStdString();
    }
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(HttpClientTest, AbortBreaksARunningRequestAndTheClientWorksAgain)
{
    TListener silent;
    VL_START_HTTP(server, StartHttpServer(Dir));
    TExtHttp http({}, {});
    http.ReadTimeout = 30000;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        http.Abort();
    });
    QElapsedTimer clock;
    clock.start();
    try {
        http.Get(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.Port));
        ADD_FAILURE() << "no error";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, ENetError::TKind::SocketError) << e.Message.toStdString();
    }
    aborter.join();
    EXPECT_LT(clock.elapsed(), 10000);
    const QString url = server->BaseUrl + QStringLiteral("vl-setup-63.ver");
    EXPECT_EQ(http.GetText(url), QStringLiteral("6.3.28\r\nsome notes"));

    // An abort between requests breaks the next one only.
    http.Abort();
    EXPECT_THROW(http.Get(url), ENetError);
    EXPECT_EQ(http.GetText(url), QStringLiteral("6.3.28\r\nsome notes"));
}

TEST_F(HttpClientTest, RequestHeadNamesHostAgentAndClose)
{
    VL_START_HTTP(peer, StartHttpPeer(Dir));
    TExtHttp http({}, {});
    http.Get(peer->BaseUrl + QStringLiteral("vl-setup-63.ver?a=1"));
    const QStringList heads = peer->Requests();
    ASSERT_EQ(heads.size(), 1);
    const QStringList lines = heads.first().split(u'\n');
    EXPECT_EQ(lines.first(), QStringLiteral("GET /vl-setup-63.ver?a=1 HTTP/1.1"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Host: 127.0.0.1:%1").arg(peer->Port))) << heads.first().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("User-Agent: Velkor/" VL_VERSION)));
    EXPECT_TRUE(lines.contains(QStringLiteral("Connection: close")));
}

TEST_F(HttpClientTest, RedirectsAreFollowed)
{
    VL_START_HTTP(target, StartHttpServer(Dir));
    const QString absolute = target->BaseUrl + QStringLiteral("vl-setup-63.ver");
    VL_START_HTTP(peer, StartHttpPeer(Dir, THttpPeerOptions::Http(
                                            {QStringLiteral("/dir/rel=301 ../vl-setup-63.ver"),
                                             QStringLiteral("/abs=302 ") + absolute,
                                             QStringLiteral("/see=303 /abs"), QStringLiteral("/tmp=307 /dir/rel"),
                                             QStringLiteral("/perm=308 /tmp"), QStringLiteral("/loop=302 /loop")})));
    const struct {
        const char *Path;
        QString FinalUrl;
    } cases[] = {
        {"dir/rel", peer->BaseUrl + QStringLiteral("vl-setup-63.ver")},
        {"abs", absolute},
        {"see", absolute},
        {"perm", peer->BaseUrl + QStringLiteral("vl-setup-63.ver")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        TExtHttp http({}, {});
        EXPECT_EQ(http.GetText(peer->BaseUrl + QLatin1String(c.Path)), QStringLiteral("6.3.28\r\nsome notes"));
        EXPECT_EQ(http.Url(), c.FinalUrl);
        EXPECT_EQ(http.ResponseCode(), 200);
    }
    TExtHttp http({}, {});
    http.MaxRedirects = 3;
    try {
        http.Get(peer->BaseUrl + QStringLiteral("loop"));
        FAIL() << "no error";
    } catch (const ENetError &e) {
        EXPECT_TRUE(e.Message.contains(QLatin1String("redirect"), Qt::CaseInsensitive)) << e.Message.toStdString();
    }
    // The first request and three redirects, no more.
    EXPECT_EQ(peer->Requests().filter(QStringLiteral("GET /loop ")).size(), 4);
}

TEST_F(HttpClientTest, InvalidUrlsRaise)
{
    const QString urls[] = {QString(), QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("http:///x"),
                            QStringLiteral("no url")};
    TExtHttp http({}, {});
    for (const QString &url : urls)
        EXPECT_THROW(http.Get(url), ENetError) << url.toStdString();
}

TEST_F(HttpClientTest, AbortWhileConnectingEndsTheConnectAtOnce)
{
    TFullListener full;
    TExtHttp http({}, {});
    http.ConnectTimeout = 30000;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        http.Abort();
    });
    QElapsedTimer clock;
    clock.start();
    try {
        http.Get(QStringLiteral("http://127.0.0.1:%1/x").arg(full.Port));
        ADD_FAILURE() << "no error";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, ENetError::TKind::SocketError) << e.Message.toStdString();
    }
    aborter.join();
    EXPECT_GE(clock.elapsed(), 250); // it was connecting
    EXPECT_LT(clock.elapsed(), 5000);
}

// An abort that comes before a connect, on a closed socket, keeps when
// the socket is told to; else the connect starts afresh.
TEST(SocketAbort, AbortBeforeConnectIsKeptOnlyWhenAsked)
{
    TFullListener full;
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "afresh");
        TSocket socket;
        socket.KeepAbortOnConnect = keep;
        socket.ConnectTimeout = 400;
        socket.Abort();
        QElapsedTimer clock;
        clock.start();
        try {
            socket.Connect(QStringLiteral("127.0.0.1"), full.Port, false);
            ADD_FAILURE() << "no error";
        } catch (const ENetError &e) {
            EXPECT_EQ(e.Message.contains(QLatin1String("aborted")), keep) << e.Message.toStdString();
        }
        if (keep)
            EXPECT_LT(clock.elapsed(), 200);
        else
            EXPECT_GE(clock.elapsed(), 350);
    }
}

// An abort after the last byte was read is not lost: it breaks the next
// request, and only that one.
TEST_F(HttpClientTest, AbortTooLateForARequestBreaksTheNext)
{
    VL_START_HTTP(server, StartHttpServer(Dir));
    const QString url = server->BaseUrl + QStringLiteral("vl-setup-63.ver");
    TExtHttp http({}, {});
    http.OnWorkEnd = [&] { http.Abort(); };
    EXPECT_EQ(http.GetText(url), QStringLiteral("6.3.28\r\nsome notes"));
    http.OnWorkEnd = nullptr;
    try {
        http.Get(url);
        ADD_FAILURE() << "the abort was lost";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, ENetError::TKind::SocketError) << e.Message.toStdString();
    }
    EXPECT_EQ(http.GetText(url), QStringLiteral("6.3.28\r\nsome notes"));
}

TEST_F(HttpClientTest, ProxyPortOutOfRangeRaisesBeforeConnecting)
{
    for (const int port : {0, -1, 65536, 70000 + 80}) {
        SCOPED_TRACE(port);
        TExtHttp http({true, QStringLiteral("127.0.0.1"), {}, {}, port}, {});
        try {
            http.Get(QStringLiteral("http://127.0.0.1:1/x"));
            ADD_FAILURE() << "no error";
        } catch (const ENetError &e) {
            EXPECT_EQ(e.Kind, ENetError::TKind::Protocol) << e.Message.toStdString();
            EXPECT_EQ(e.Message, QStringLiteral("Invalid proxy port: %1").arg(port));
        }
    }
}

// Text replies are limited in size; the streamed body is not.
TEST_F(HttpClientTest, TextRepliesAreLimitedToOneMebibyte)
{
    constexpr int kMiB = 1024 * 1024;
    WriteBytes(Dir + QStringLiteral("/full.txt"), QByteArray(kMiB, 'a'));
    WriteBytes(Dir + QStringLiteral("/over.txt"), QByteArray(kMiB + 1, 'a'));
    VL_START_HTTP(server, StartHttpServer(Dir));
    TExtHttp http({}, {});
    const struct {
        const char *Name;
        std::function<qsizetype(const QString &)> Fetch;
    } forms[] = {
        {"Get", [&](const QString &AUrl) { return http.Get(AUrl).size(); }},
        {"GetText", [&](const QString &AUrl) { return http.GetText(AUrl).size(); }},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.Name);
        EXPECT_EQ(f.Fetch(server->BaseUrl + QStringLiteral("full.txt")), kMiB);
        try {
            f.Fetch(server->BaseUrl + QStringLiteral("over.txt"));
            ADD_FAILURE() << "no error";
        } catch (const ENetError &e) {
            EXPECT_EQ(e.Kind, ENetError::TKind::Protocol) << e.Message.toStdString();
            EXPECT_TRUE(e.Message.contains(QLatin1String("too large"))) << e.Message.toStdString();
        }
    }
    int64_t streamed = 0;
    http.Get(server->BaseUrl + QStringLiteral("over.txt"), [&](const char *, int64_t ACount) { streamed += ACount; });
    EXPECT_EQ(streamed, kMiB + 1);
}

// A server that trickles its text, or sends interim replies without end,
// cannot hold a text request.
TEST_F(HttpClientTest, TextRequestsEndInTime)
{
    WriteBytes(Dir + QStringLiteral("/slow.txt"), QByteArray(512 * 1024, 's'));
    VL_START_HTTP(peer, StartHttpPeer(Dir));
    const struct {
        const char *Path;
        ENetError::TKind Kind;
    } cases[] = {
        {"slow/slow.txt", ENetError::TKind::ReadTimeout},
        {"interim/vl-setup-63.ver", ENetError::TKind::Protocol},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        TExtHttp http({}, {});
        http.TextTimeout = 300;
        QElapsedTimer clock;
        clock.start();
        try {
            http.GetText(peer->BaseUrl + QLatin1String(c.Path));
            ADD_FAILURE() << "no error";
        } catch (const ENetError &e) {
            EXPECT_EQ(e.Kind, c.Kind) << e.Message.toStdString();
        }
        EXPECT_LT(clock.elapsed(), 1000);
    }
    // The streamed body has no overall limit.
    TExtHttp http({}, {});
    http.TextTimeout = 300;
    int64_t streamed = 0;
    http.Get(peer->BaseUrl + QStringLiteral("slow/slow.txt"), [&](const char *, int64_t ACount) { streamed += ACount; });
    EXPECT_EQ(streamed, 512 * 1024);
}

} // namespace

// The environment's proxy variables, per URL, as command-line tools read
// them; the program's own proxy is not involved.
TEST(HttpEnvironmentProxy, VariablesNameTheProxyPerSchemeAndNoProxyExempts)
{
    struct TCase {
        const char *Label;
        const char *Http, *Https, *HttpsUpper, *All, *NoProxy, *HttpUpper;
        const char *Url;
        bool Used;
        QString Server;
        int Port;
        QString User, Password;
    };
    const TCase cases[] = {
        {"http", "http://proxy.lan:3128/", nullptr, nullptr, nullptr, nullptr, nullptr, "http://example.org/v.ver",
         true, QStringLiteral("proxy.lan"), 3128, {}, {}},
        {"without scheme or port", "proxy.lan", nullptr, nullptr, nullptr, nullptr, nullptr, "http://example.org/",
         true, QStringLiteral("proxy.lan"), 1080, {}, {}},
        {"user and password", "http://ann:p%40ss@10.0.0.1:8080", nullptr, nullptr, nullptr, nullptr, nullptr,
         "http://example.org/", true, QStringLiteral("10.0.0.1"), 8080, QStringLiteral("ann"), QStringLiteral("p@ss")},
        {"https takes https_proxy", "http://a:1", "http://b:2", nullptr, nullptr, nullptr, nullptr,
         "https://example.org/", true, QStringLiteral("b"), 2, {}, {}},
        {"HTTPS_PROXY", nullptr, nullptr, "http://c:3", nullptr, nullptr, nullptr, "https://example.org/", true,
         QStringLiteral("c"), 3, {}, {}},
        {"all_proxy", nullptr, nullptr, nullptr, "d:4", nullptr, nullptr, "https://example.org/", true,
         QStringLiteral("d"), 4, {}, {}},
        {"HTTP_PROXY is not read", nullptr, nullptr, nullptr, nullptr, nullptr, "http://e:5", "http://example.org/",
         false, {}, 0, {}, {}},
        {"no proxy at all", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "http://example.org/", false, {}, 0,
         {}, {}},
        {"no_proxy host", "http://a:1", nullptr, nullptr, nullptr, "localhost, example.org", nullptr,
         "http://example.org/", false, {}, 0, {}, {}},
        {"no_proxy domain", "http://a:1", nullptr, nullptr, nullptr, ".example.org", nullptr,
         "http://www.example.org/", false, {}, 0, {}, {}},
        {"no_proxy is no suffix match", "http://a:1", nullptr, nullptr, nullptr, "example.org", nullptr,
         "http://badexample.org/", true, QStringLiteral("a"), 1, {}, {}},
        {"no_proxy star", "http://a:1", nullptr, nullptr, nullptr, "*", nullptr, "http://example.org/", false, {}, 0,
         {}, {}},
        {"no_proxy other port", "http://a:1", nullptr, nullptr, nullptr, "example.org:8080", nullptr,
         "http://example.org/", true, QStringLiteral("a"), 1, {}, {}},
        {"no_proxy same port", "http://a:1", nullptr, nullptr, nullptr, "example.org:80", nullptr,
         "http://example.org/", false, {}, 0, {}, {}},
        {"socks is not used", "socks5://a:1", nullptr, nullptr, nullptr, nullptr, nullptr, "http://example.org/",
         false, {}, 0, {}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        TScopedEnv env{{"http_proxy", c.Http},   {"https_proxy", c.Https}, {"HTTPS_PROXY", c.HttpsUpper},
                       {"all_proxy", c.All},     {"ALL_PROXY", nullptr},   {"no_proxy", c.NoProxy},
                       {"NO_PROXY", nullptr},    {"HTTP_PROXY", c.HttpUpper}};
        const THttpProxyParams p = EnvironmentProxyFor(QUrl(QString::fromLatin1(c.Url)));
        EXPECT_EQ(p.UseProxy, c.Used);
        EXPECT_EQ(p.Unusable.isEmpty(), c.Used || c.Label != std::string_view("socks is not used")) << p.Unusable.toStdString();
        if (!c.Used)
            continue;
        EXPECT_EQ(p.Server, c.Server);
        EXPECT_EQ(p.Port, c.Port);
        EXPECT_EQ(p.Username, c.User);
        EXPECT_EQ(p.Password, c.Password);
    }
}

// A proxy the client cannot use is named in the error, and the request
// does not go around it: the target hears nothing.
TEST_F(HttpClientTest, AnUnusableProxyFailsTheRequestInsteadOfGoingAroundIt)
{
    VL_START_HTTP(target, StartHttpPeer(Dir));
    const struct {
        const char *Label, *Http, *All;
        QString Named;
    } cases[] = {
        {"socks in all_proxy", nullptr, "socks5://ann:secret@127.0.0.1:9/", QStringLiteral("all_proxy=socks5://127.0.0.1:9/")},
        {"https proxy in http_proxy", "https://127.0.0.1:9", nullptr, QStringLiteral("http_proxy=https://127.0.0.1:9")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TScopedEnv env{{"http_proxy", c.Http}, {"all_proxy", c.All}, {"ALL_PROXY", nullptr}, {"no_proxy", nullptr},
                       {"NO_PROXY", nullptr}};
        TExtHttp http({}, {});
        try {
            http.Get(target->BaseUrl + QStringLiteral("vl-setup-63.ver"));
            ADD_FAILURE() << "the request went through";
        } catch (const ENetError &e) {
            EXPECT_TRUE(e.Message.contains(c.Named)) << e.Message.toStdString();
            EXPECT_FALSE(e.Message.contains(QStringLiteral("secret"))) << e.Message.toStdString();
        }
        EXPECT_TRUE(target->Requests().isEmpty());
    }
}

// A request goes through the proxy http_proxy names (absolute form), and
// past it for a host no_proxy names.
TEST_F(HttpClientTest, TheEnvironmentsProxyCarriesTheRequest)
{
    VL_START_HTTP(proxy, StartHttpPeer(Dir));
    const QString url = QStringLiteral("http://velkor-update.invalid/vl-setup-63.ver");
    {
        TScopedEnv env{{"http_proxy", proxy->BaseUrl}, {"all_proxy", nullptr}, {"no_proxy", nullptr}, {"NO_PROXY", nullptr}};
        TExtHttp http({}, {});
        try {
            http.Get(url);
        } catch (const ENetError &) {
            // The peer is no real proxy; only the request it got counts.
        }
        const QStringList heads = proxy->Requests();
        ASSERT_EQ(heads.size(), 1);
        EXPECT_EQ(heads.first().split(u'\n').first(), QStringLiteral("GET ") + url + QStringLiteral(" HTTP/1.1"));
    }
    {
        TScopedEnv env{{"http_proxy", proxy->BaseUrl}, {"all_proxy", nullptr}, {"no_proxy", "velkor-update.invalid"},
                       {"NO_PROXY", nullptr}};
        TExtHttp http({}, {});
        EXPECT_THROW(http.Get(url), ENetError);
        EXPECT_EQ(proxy->Requests().size(), 1);
    }
}
