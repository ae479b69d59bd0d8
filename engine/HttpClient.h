// A small HTTP/1.1 client for the update check and download: GET only,
// over TSocket. An https URL always gets TLS verified against the system's
// trust store (OpenSSL's default paths, so SSL_CERT_FILE/SSL_CERT_DIR apply)
// with the URL's host name; a request begun over https never continues over
// plain http (a redirect to http is refused). Redirects are followed, a
// proxy is used for both schemes (absolute-form requests for http, CONNECT
// tunnels for https) with basic authentication sent at once when a user
// name and a password are given.
//
// Errors raise ENetError (engine/Socket.h) with a message for the user: a
// socket or TLS failure, a read time-out, or the status line of an HTTP
// error reply ("HTTP/1.1 404 Not Found").
#pragma once

#include "engine/Socket.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace vl {

// The proxy of the update requests. Without one of the program's own
// (UseProxy), the usual environment variables name it, per request: for an
// http URL http_proxy, for https https_proxy (or HTTPS_PROXY), else
// all_proxy (ALL_PROXY), each "[http://][user:password@]host[:port]"
// (port 1080 when none is given); a proxy of another scheme (socks5://,
// https://) or a value that does not parse is not used and the request is
// not sent directly either: it fails, naming the variable; no_proxy
// (NO_PROXY) lists hosts and domains reached directly ("*" for all,
// "example.org" and ".example.org" take its subdomains too, "host:port"
// only that port). HTTP_PROXY is not read: a web server's CGI sets it from
// a request's "Proxy:" header.
struct THttpProxyParams {
    bool UseProxy = false;
    QString Server;
    QString Username;
    QString Password;
    int Port = 80;
    // Set by EnvironmentProxyFor when the environment names a proxy that
    // cannot be used: the variable and its value without credentials.
    QString Unusable;
};

// The proxy the environment names for AUrl (UseProxy false when none).
THttpProxyParams EnvironmentProxyFor(const QUrl &AUrl);

// Client certificate of update requests, named relative to Path. TLS does
// not need them: they are presented only when Cert and Key both exist
// (with Root added to the trusted certificates when it exists too).
struct THttpSSLParams {
    QString Path, Root, Cert, Key;
    QByteArray CertPwd;
};

class TExtHttp {
public:
    TExtHttp(const THttpProxyParams &AProxy, const THttpSSLParams &ASSLParams);
    ~TExtHttp();
    TExtHttp(const TExtHttp &) = delete;
    TExtHttp &operator=(const TExtHttp &) = delete;

    int32_t ConnectTimeout = 10000; // ms
    int32_t ReadTimeout = 10000;    // ms
    int MaxRedirects = 15;
    // Limits of the text requests (Get returning the body, GetText): the
    // body's size (bytes; more fails with an ENetError of kind Protocol)
    // and the whole request's time (ms; ReadTimeout when over), so a
    // server that trickles or never ends cannot hold a check.
    int64_t MaxTextSize = 1024 * 1024;
    int32_t TextTimeout = 60000;

    // Progress of a body: its announced size at the start (-1 unknown),
    // the bytes received so far while reading, and its end (not called
    // when the read fails).
    std::function<void(int64_t AExpected)> OnWorkBegin;
    std::function<void(int64_t AReceived)> OnWork;
    std::function<void()> OnWorkEnd;

    // The body of AUrl after redirects (within the text limits).
    QByteArray Get(const QString &AUrl);
    // The body as text: the charset of the reply when given, else UTF-8
    // when valid, else Windows-1252.
    QString GetText(const QString &AUrl);
    // The body handed piece by piece to AWrite; an exception AWrite throws
    // ends the request and passes on.
    void Get(const QString &AUrl, const std::function<void(const char *AData, int64_t ACount)> &AWrite);

    // Breaks a running request from any thread (it then fails with an
    // ENetError of kind SocketError); one that comes between requests, or
    // too late to break the running one, breaks the next. Each abort
    // breaks one request; the client can be used again afterwards.
    void Abort();

    // Of the last request: the final status code and URL.
    int ResponseCode() const { return FResponseCode; }
    QString Url() const { return FUrl; }

private:
    // One request with its redirects; AContentType receives the reply's
    // Content-Type when given.
    // ATimeout: the whole request's limit in ms (0: none).
    void Run(const QString &AUrl, const std::function<void(const char *, int64_t)> &AWrite, QByteArray *AContentType,
             int32_t ATimeout);
    void GetTextBody(const QString &AUrl, QByteArray &ABody, QByteArray &AContentType);
    void Connect(TSocket &ASocket, const QString &AHost, uint16_t APort);
    void ReadBody(TSocket &ASocket, const QByteArray &AContentLength, bool AChunked,
                  const std::function<void(const char *, int64_t)> &AWrite);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    int FResponseCode = 0;
    QString FUrl;
};

} // namespace vl
