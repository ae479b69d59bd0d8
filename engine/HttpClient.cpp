/*
 * Fetches http and https URLs with GET over a new connection for each hop, following redirects and
 * going through a proxy where one applies. The public calls all end in Run, which connects, opens
 * a tunnel and TLS as needed, sends the request, reads the reply head and hands the body piecewise
 * to a callback. GetTextBody gathers those pieces in memory up to a limit, and GetText then
 * decodes them by the reply's charset. Errors travel as ENetError exceptions. Abort may come from
 * another thread: it shares the running socket and a flag with Run under one lock.
 */
#include "engine/HttpClient.h"

#include "core/TextEncoding.h"
#include "engine/HttpTunnel.h"
#include "VelkorVersion.h"

#include <QStringDecoder>
#include <QUrl>

#include <mutex>

namespace vl {

namespace {

// Interim (1xx) replies taken before the final one.
constexpr int kMaxInterimReplies = 16;

// ACode carries the HTTP status when the server's answer itself is the error; it stays 0 for
// malformed replies, bad URLs and refused proxies.
[[noreturn]] void Fail(const QString &AText, int32_t ACode = 0)
{
    throw ENetError(ENetError::TKind::Protocol, AText, ACode);
}

bool IsRedirect(int ACode)
{
    return ACode == 301 || ACode == 302 || ACode == 303 || ACode == 307 || ACode == 308;
}

// A reply head: the status line and the header fields (names lower case).
struct THead {
    QByteArray StatusLine;
    int Code = 0;
    // Kept in order of arrival with duplicates; a lookup gives the first match. The name asked for
    // must be lower case, because ReadHead lowers the stored names and the comparison is exact.
    QList<std::pair<QByteArray, QByteArray>> Fields;

    QByteArray Field(const char *AName) const
    {
        for (const auto &f : Fields)
            if (f.first == AName)
                return f.second;
        return {};
    }
    // Tells a missing field from an empty one, which Field cannot, as it returns an empty array
    // for both.
    bool Has(const char *AName) const
    {
        for (const auto &f : Fields)
            if (f.first == AName)
                return true;
        return false;
    }
};

// Consumes the status line and the fields up to and including the blank line, so the socket then
// stands at the body or, after an interim reply, at the next head. "HTTP/1.1 200 OK" gives Code
// 200.
THead ReadHead(TSocket &ASocket)
{
    THead head;
    head.StatusLine = ASocket.ReadLine();
    const QList<QByteArray> parts = head.StatusLine.split(' ');
    bool ok = false;
    if (parts.size() >= 2 && parts[0].startsWith("HTTP/"))
        head.Code = parts[1].toInt(&ok);
    if (!ok || head.Code < 100 || head.Code > 999)
        Fail(QStringLiteral("Invalid HTTP reply: %1").arg(QString::fromLatin1(head.StatusLine.left(200))));
    for (int i = 0;; ++i) {
        const QByteArray line = ASocket.ReadLine();
        if (line.isEmpty())
            break;
        // Checked after the test for the blank line, so a head with exactly kMaxHttpHeaderLines
        // lines still passes. Skipped lines count too, which keeps an endless head from holding
        // the loop.
        if (i >= kMaxHttpHeaderLines)
            Fail(QStringLiteral("Too many header lines in the HTTP reply"));
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue; // folded or malformed lines carry nothing we use
        head.Fields.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

// "host" or "host:port" as the Host header wants it.
QByteArray Authority(const QUrl &AUrl)
{
    QByteArray host = AUrl.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets, or its colons would run into the port: "::1" with port 8080
    // becomes "[::1]:8080". The scheme's default port is left out, so https on 443 gives the bare
    // host.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defPort = AUrl.scheme() == QLatin1String("https") ? 443 : 80;
    const int port = AUrl.port(defPort);
    if (port != defPort)
        host += ':' + QByteArray::number(port);
    return host;
}

// Uses the first charset parameter that Qt can decode, with or without quotes: text/html;
// charset="utf-8" gives utf-8. An unknown or missing charset leaves the choice to DecodeText.
QString DecodeBody(const QByteArray &ABody, const QByteArray &AContentType)
{
    for (const QByteArray &param : AContentType.split(';')) {
        const QByteArray p = param.trimmed();
        if (!p.toLower().startsWith("charset="))
            continue;
        QByteArray name = p.mid(8).trimmed();
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
            name = name.mid(1, name.size() - 2);
        const QByteArray lower = name.toLower();
        // Latin-1 and ASCII labels are read as Windows-1252, which differs from Latin-1 only in
        // 0x80-0x9F, where Latin-1 has control characters.
        if (lower == "windows-1252" || lower == "iso-8859-1" || lower == "latin1" || lower == "us-ascii")
            return DecodeWindows1252(ABody);
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(ABody);
    }
    return DecodeText(ABody);
}

} // namespace

namespace {

// The first of the variables that is set and not empty, and its name.
QByteArray FirstVariable(std::initializer_list<const char *> ANames, const char **AName = nullptr)
{
    for (const char *name : ANames) {
        const QByteArray value = qgetenv(name).trimmed();
        if (!value.isEmpty()) {
            if (AName)
                *AName = name;
            return value;
        }
    }
    return QByteArray();
}

// Whether no_proxy sends AHost (port APort) directly.
bool NoProxyFor(const QString &AHost, int APort)
{
    const QString list = QString::fromUtf8(FirstVariable({"no_proxy", "NO_PROXY"}));
    const QString host = AHost.toLower();
    for (QString entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return true;
        // "host:port" (not an IPv6 address without brackets).
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        // Only an entry with a single colon is split, so "::1" stays whole. "example.com:8080"
        // matches on port 8080 alone and is passed over for other ports.
        if (colon > 0 && entry.indexOf(QLatin1Char(':')) == colon) {
            bool ok = false;
            const int port = entry.mid(colon + 1).toInt(&ok);
            if (!ok || port != APort)
                continue;
            entry.truncate(colon);
        }
        if (entry.startsWith(QLatin1Char('[')) && entry.endsWith(QLatin1Char(']')))
            entry = entry.mid(1, entry.size() - 2);
        // Leading dots are dropped, so ".example.com" and "example.com" mean the same: the host
        // itself and its subdomains. The dot put in front for the suffix test keeps
        // "notexample.com" from matching.
        while (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        if (entry.isEmpty())
            continue;
        if (host == entry || host.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

} // namespace

// The result has three forms: UseProxy set, Unusable filled (the caller must refuse the request),
// or neither, which means a direct connection. The variable for the scheme goes before all_proxy,
// and no_proxy overrides both. Capital HTTP_PROXY is not consulted, though the other variables are
// read in both spellings.
THttpProxyParams EnvironmentProxyFor(const QUrl &AUrl)
{
    THttpProxyParams proxy;
    const bool https = AUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const char *variable = nullptr;
    QByteArray value = https ? FirstVariable({"https_proxy", "HTTPS_PROXY"}, &variable)
                             : FirstVariable({"http_proxy"}, &variable);
    if (value.isEmpty())
        value = FirstVariable({"all_proxy", "ALL_PROXY"}, &variable);
    if (value.isEmpty() || NoProxyFor(AUrl.host(), AUrl.port(https ? 443 : 80)))
        return proxy;
    // A bare "proxy.example:3128" would otherwise parse with "proxy.example" as its scheme. A
    // value without a port ends up with 1080 below.
    if (!value.contains("://"))
        value.prepend("http://");
    const QUrl url = QUrl::fromEncoded(value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("http") || url.host().isEmpty()) {
        // Going around a proxy the user set would send the request where
        // the user did not want it: the request fails instead.
        const QString shown = url.isValid() ? url.toString(QUrl::RemoveUserInfo) : QStringLiteral("(not a URL)");
        // This text goes into an error message, hence the user name and password are removed from
        // it, and a value that does not parse is not shown at all.
        proxy.Unusable = QString::fromLatin1(variable) + QLatin1Char('=') + shown;
        return proxy;
    }
    proxy.UseProxy = true;
    proxy.Server = url.host(QUrl::FullyEncoded);
    proxy.Port = url.port(1080);
    proxy.Username = url.userName(QUrl::FullyDecoded);
    proxy.Password = url.password(QUrl::FullyDecoded);
    return proxy;
}

struct TExtHttp::TImpl {
    THttpProxyParams Proxy;
    THttpSSLParams SSL;
    std::shared_ptr<TTlsContext> Tls;

    std::mutex Lock;
    // Guarded by Lock and null between requests. Run registers its socket here so that Abort can
    // reach it while Run is blocked in a read.
    TSocket *Current = nullptr; // the socket of the running request
    // Set by Abort, cleared only by the request it broke: an abort that
    // comes between requests or after the last read breaks the next one.
    std::atomic<bool> Aborted{false};

    void CheckAborted() const
    {
        if (Aborted)
            throw ENetError(ENetError::TKind::SocketError, QStringLiteral("Connection aborted"));
    }

    // Built at the first https hop and kept for the object's lifetime, so the certificate files
    // are not loaded again for later requests. A failed attempt leaves Tls null, and the next call
    // tries again.
    std::shared_ptr<TTlsContext> TlsContext()
    {
        if (Tls)
            return Tls;
        // The client certificate is optional: it is presented only when
        // both of its files are there; the server is always verified.
        const TClientTlsFiles files = FindClientTlsFiles(SSL.Path, SSL.Root, SSL.Cert, SSL.Key);
        QString cert = files.Cert, key = files.Key;
        if (cert.isEmpty() || key.isEmpty())
            cert.clear(), key.clear();
        const QString &root = files.Root;
        const QByteArray pwd = SSL.CertPwd;
        QString error;
        // The lambda holds its own copy of the pass phrase, so it does not depend on this object
        // still being there when it is called.
        Tls = TTlsContext::CreateVerifying(root, cert, key, [pwd] { return pwd; }, error);
        // Files that are there but unusable (a bad key or pass phrase, an
        // unreadable root) must not stop every request: the server is
        // still verified against the system's trust store.
        if (!Tls && (!root.isEmpty() || !cert.isEmpty()))
            Tls = TTlsContext::CreateVerifying(QString(), QString(), QString(), {}, error);
        if (!Tls)
            Fail(SslSessionErrorText(error));
        return Tls;
    }
};

TExtHttp::TExtHttp(const THttpProxyParams &AProxy, const THttpSSLParams &ASSLParams)
    : FImpl(std::make_unique<TImpl>())
{
    FImpl->Proxy = AProxy;
    FImpl->SSL = ASSLParams;
}

TExtHttp::~TExtHttp() = default;

void TExtHttp::Abort()
{
    std::lock_guard<std::mutex> lock(FImpl->Lock);
    FImpl->Aborted = true;
    if (FImpl->Current)
        FImpl->Current->Abort();
}

QByteArray TExtHttp::Get(const QString &AUrl)
{
    QByteArray body;
    QByteArray contentType;
    GetTextBody(AUrl, body, contentType);
    return body;
}

QString TExtHttp::GetText(const QString &AUrl)
{
    QByteArray body;
    QByteArray contentType;
    GetTextBody(AUrl, body, contentType);
    return DecodeBody(body, contentType);
}

void TExtHttp::GetTextBody(const QString &AUrl, QByteArray &ABody, QByteArray &AContentType)
{
    const int64_t limit = MaxTextSize;
    Run(
        AUrl,
        [&ABody, limit](const char *AData, int64_t ACount) {
            // Tested before appending, so the body never grows past the limit: with a limit of 10
            // and 8 bytes held, a piece of 3 fails and nothing of it is stored.
            if (ABody.size() + ACount > limit)
                Fail(QStringLiteral("The reply is too large: more than %1 bytes").arg(limit));
            ABody.append(AData, qsizetype(ACount));
        },
        &AContentType, TextTimeout);
}

void TExtHttp::Get(const QString &AUrl, const std::function<void(const char *AData, int64_t ACount)> &AWrite)
{
    Run(AUrl, AWrite, nullptr, 0);
}

void TExtHttp::Run(const QString &AUrl, const std::function<void(const char *, int64_t)> &AWrite,
                   QByteArray *AContentType, int32_t ATimeout)
{
    TSocket socket;
    socket.KeepAbortOnConnect = true;
    if (ATimeout > 0)
        socket.SetDeadline(ATimeout);
    {
        std::lock_guard<std::mutex> lock(FImpl->Lock);
        FImpl->Current = &socket;
        // Done under the same lock as the registration: an Abort either came earlier and is seen
        // here through the flag, or comes later and finds Current.
        if (FImpl->Aborted)
            socket.Abort();
    }
    // The socket goes with this call. An abort is used up by the request
    // it broke; one that came too late to break this request is kept for
    // the next.
    struct TRelease {
        TImpl *Impl;
        bool Completed = false;
        // Being declared after the socket, this object is destroyed before it. Current is
        // therefore cleared under the lock while the socket still exists, and Abort cannot reach a
        // dead one.
        ~TRelease()
        {
            std::lock_guard<std::mutex> lock(Impl->Lock);
            Impl->Current = nullptr;
            if (!Completed)
                Impl->Aborted = false;
        }
    } release{FImpl.get()};

    FResponseCode = 0;
    FUrl = AUrl;
    QUrl url(AUrl.trimmed());
    bool overTls = false;
    for (int hop = 0;; ++hop) {
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            Fail(QStringLiteral("Invalid URL: %1").arg(url.toString()));
        const bool https = scheme == QLatin1String("https");
        // A request begun over TLS never continues in clear text.
        if (overTls && !https)
            Fail(QStringLiteral("Redirect from https to http refused: %1").arg(url.toString()));
        overTls = https;
        FUrl = url.toString();

        // The program's own proxy, else the one the environment names for
        // this URL (each redirect decides anew).
        const bool own = FImpl->Proxy.UseProxy && !FImpl->Proxy.Server.trimmed().isEmpty();
        // A proxy set in the program wins outright: the environment is not read then, so no_proxy
        // has no effect on it.
        const THttpProxyParams proxy = own ? FImpl->Proxy : EnvironmentProxyFor(url);
        if (!proxy.Unusable.isEmpty())
            Fail(QStringLiteral("The proxy %1 is not used (only http:// proxies are); the request is not sent "
                                "without it").arg(proxy.Unusable));
        const bool proxied = proxy.UseProxy && !proxy.Server.trimmed().isEmpty();
        const bool proxyAuth = proxied && !proxy.Username.isEmpty() && !proxy.Password.isEmpty();
        const QByteArray proxyCredentials =
            proxyAuth ? HttpBasicCredentials(proxy.Username.toUtf8(), proxy.Password.toUtf8()) : QByteArray();

        socket.ConnectTimeout = ConnectTimeout;
        socket.ReadTimeout = ReadTimeout;
        FImpl->CheckAborted();
        // The ASCII form of an international host name.
        const QString host = url.host(QUrl::FullyEncoded);
        if (proxied && (proxy.Port < 1 || proxy.Port > 65535))
            Fail(QStringLiteral("Invalid proxy port: %1").arg(proxy.Port));
        if (proxied)
            Connect(socket, proxy.Server.trimmed(), uint16_t(proxy.Port));
        else
            Connect(socket, host, uint16_t(url.port(https ? 443 : 80)));
        FImpl->CheckAborted();

        // The tunnel comes first and TLS runs inside it, so the handshake is with the target host
        // and not with the proxy. The proxy credentials go out with the tunnel request only.
        if (https && proxied)
            OpenHttpTunnel(socket, host, uint16_t(url.port(443)), proxyCredentials);
        if (https)
            socket.StartTls(FImpl->TlsContext(), host);

        QByteArray target;
        if (proxied && !https) {
            target = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded();
        } else {
            target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
            if (target.isEmpty())
                target = "/";
        }
        // With "Connection: close" the server ends the connection after its reply, which is what
        // marks the end of a body sent without a length.
        QByteArray req = "GET " + target + " HTTP/1.1\r\nHost: " + Authority(url)
                         + "\r\nUser-Agent: Velkor/" VL_VERSION "\r\nAccept: */*\r\nConnection: close\r\n";
        if (proxied && !https && proxyAuth)
            req += "Proxy-Authorization: " + proxyCredentials + "\r\n";
        socket.Write(req + "\r\n");

        THead head = ReadHead(socket);
        for (int interim = 0; head.Code >= 100 && head.Code < 200; ++interim) {
            if (interim >= kMaxInterimReplies)
                Fail(QStringLiteral("Too many interim replies from the server"));
            head = ReadHead(socket);
        }
        FResponseCode = head.Code;

        // A redirect status without a Location field is not followed; it falls through to the
        // status test below and fails with its own code.
        if (IsRedirect(head.Code) && head.Has("location")) {
            // With MaxRedirects at 2, hops 0 and 1 may redirect and a redirect at hop 2 fails, so
            // at most three requests are sent.
            if (hop >= MaxRedirects)
                Fail(QStringLiteral("Too many redirects (last: %1)").arg(QString::fromLatin1(head.StatusLine)),
                     head.Code);
            const QUrl next = QUrl::fromEncoded(head.Field("location"));
            url = url.resolved(next);
            socket.Close();
            continue;
        }
        if (head.Code < 200 || head.Code > 299)
            Fail(QString::fromLatin1(head.StatusLine), head.Code);
        if (AContentType)
            *AContentType = head.Field("content-type");
        // A 204 reply has no body and usually no length either; the "0" stops ReadBody from
        // waiting for the connection to close.
        ReadBody(socket, head.Code == 204 ? QByteArray("0") : head.Field("content-length"),
                 head.Field("transfer-encoding").toLower().contains("chunked"), AWrite);
        socket.Close();
        release.Completed = true;
        return;
    }
}

void TExtHttp::Connect(TSocket &ASocket, const QString &AHost, uint16_t APort)
{
    if (AHost.contains(QLatin1Char(':'))) {
        ASocket.Connect(AHost, APort, true);
        return;
    }
    try {
        ASocket.Connect(AHost, APort, false);
    } catch (const ENetError &e) {
        // A name with only an IPv6 address.
        if (FImpl->Aborted || !e.Message.startsWith(QLatin1String("Could not resolve host name")))
            throw;
        try {
            ASocket.Connect(AHost, APort, true);
        } catch (const ENetError &) {
            // Throws the first error again; a bare throw here would pass on the one from the IPv6
            // attempt.
            throw e;
        }
    }
}

void TExtHttp::ReadBody(TSocket &ASocket, const QByteArray &AContentLength, bool AChunked,
                        const std::function<void(const char *, int64_t)> &AWrite)
{
    int64_t expected = -1;
    // Chunked coding takes precedence over Content-Length, which is then not even parsed. In that
    // case, and without a length, OnWorkBegin gets -1 for an unknown size.
    if (!AChunked && !AContentLength.isEmpty()) {
        bool ok = false;
        expected = AContentLength.trimmed().toLongLong(&ok);
        if (!ok || expected < 0)
            Fail(QStringLiteral("Invalid Content-Length: %1").arg(QString::fromLatin1(AContentLength)));
    }
    if (OnWorkBegin)
        OnWorkBegin(expected);
    int64_t received = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    // Reads up to ALimit bytes (-1: to the end of the stream); false at
    // the end of the stream.
    auto pass = [&](int64_t ALimit) {
        while (ALimit != 0) {
            // With a limit of 150000 and full reads, the 65536-byte buffer is asked for 65536,
            // 65536 and 18928 bytes. The received count runs on across chunks, so OnWork reports
            // the total so far.
            const int64_t want = ALimit < 0 ? buffer.size() : std::min<int64_t>(ALimit, buffer.size());
            const int64_t n = ASocket.Read(buffer.data(), want);
            if (n == 0)
                return false;
            AWrite(buffer.constData(), n);
            received += n;
            if (ALimit > 0)
                ALimit -= n;
            if (OnWork)
                OnWork(received);
        }
        return true;
    };
    const auto truncated = [] {
        throw ENetError(ENetError::TKind::ConnClosed,
                        QStringLiteral("The connection closed before the whole reply arrived"));
    };
    if (AChunked) {
        for (;;) {
            const QByteArray line = ASocket.ReadLine();
            bool ok = false;
            // The size is hexadecimal and may be followed by extensions after a semicolon:
            // "1A;x=y" means 26 bytes.
            const int64_t size = line.split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                Fail(QStringLiteral("Invalid chunk size in the HTTP reply"));
            if (size == 0)
                break;
            if (!pass(size))
                truncated();
            // Each chunk's data is followed by a line end of its own. Reading it as an empty line
            // takes it off the stream and shows that the size was right.
            if (!ASocket.ReadLine().isEmpty())
                Fail(QStringLiteral("Invalid chunk end in the HTTP reply"));
        }
        while (!ASocket.ReadLine().isEmpty()) {
            // trailer fields carry nothing we use
        }
    } else if (expected >= 0) {
        if (!pass(expected))
            truncated();
    } else {
        // Here the end of the stream is the regular end of the body, so a false result is not an
        // error as it is in the branches above.
        pass(-1);
    }
    if (OnWorkEnd)
        OnWorkEnd();
}

} // namespace vl
