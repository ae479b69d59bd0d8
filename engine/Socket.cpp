/*
 * Gives blocking-style TCP and TLS connections on top of non-blocking descriptors: an operation is
 * tried first, and when it would block, the thread sleeps in TSocket::WaitFor until the descriptor
 * is ready, time runs out, Abort is called or the program is asked to end. Connect, or Listen
 * followed by Accept, provides the descriptor; StartTls can then lay a session made from a
 * TTlsContext over it, after which reads and writes go through OpenSSL. Read and ReadLine share
 * one buffer, so lines and raw bytes can follow each other. Socket failures are thrown as
 * ENetError, whose kind separates timeouts, closed connections, protocol and system errors, while
 * building a context reports by null and a text.
 */
#include "engine/Socket.h"

#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/TextEncoding.h"
#include "core/XlFileUtils.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/TermSignal.h"

#include <QDateTime>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/CryptoLibrary.h"

// After the OpenSSL headers: libssl is loaded when first needed.
#include "engine/SslLibrary.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

namespace vl {

namespace {

using TClock = std::chrono::steady_clock;

// Bound on what ReadLine collects without finding a line end. It is tested before each further
// read of up to 4096 bytes, so the buffer can grow to 65536 + 4096 = 69632 bytes before the line
// is refused.
constexpr qsizetype kMaxLine = 65536;

// A program asked to end (SIGTERM) waits for no server: every wait and read
// ends at once, in whatever thread it runs.
[[noreturn]] void ThrowTerminated()
{
    // Same kind as the error after Abort; only the text tells the two apart.
    throw ENetError(ENetError::TKind::SocketError, QStringLiteral("Connection aborted: the program is ending"));
}

// Writes to a socket the peer has closed raise SIGPIPE, which would end the
// program; OpenSSL writes with write(2), where MSG_NOSIGNAL cannot be
// given. A handler the program installed itself is left alone.
void IgnoreSigPipe()
{
    // The signal's disposition belongs to the whole process, so the first socket settles it and
    // later ones do not touch it again.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // With nullptr as the new action, sigaction only reports the current one; it is replaced
        // just when it is still the default.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);
    });
}

// The OpenSSL error queue as one text (and the queue emptied).
QString OpenSslErrors()
{
    QStringList parts;
    // Each call takes the oldest entry off the queue and 0 means empty, so the text runs from the
    // first error to the last.
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        parts << QString::fromLatin1(buf);
    }
    return parts.join(QStringLiteral("; "));
}

// Two lower-case digits per byte, joined by colons: the bytes 10 and 255 give "0a:ff".
QString HexPairs(const unsigned char *AData, size_t ACount)
{
    QStringList pairs;
    for (size_t i = 0; i < ACount; ++i)
        pairs << QStringLiteral("%1").arg(AData[i], 2, 16, QLatin1Char('0'));
    return pairs.join(QLatin1Char(':'));
}

// Numeric text of an address. The NUMERIC flags keep getnameinfo from asking a name server, which
// could block. On failure the result is empty and APort keeps its old value.
QString AddressText(const sockaddr *AAddr, socklen_t ALen, uint16_t *APort = nullptr)
{
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (getnameinfo(AAddr, ALen, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return QString();
    if (APort)
        *APort = uint16_t(atoi(serv));
    return QString::fromLatin1(host);
}

// Tells an address literal from a host name. An IPv6 literal has to come without its brackets, so
// StartTls calls WithoutBrackets first.
bool IsNumericAddress(const QByteArray &AHost)
{
    in6_addr a6;
    in_addr a4;
    return inet_pton(AF_INET, AHost.constData(), &a4) == 1 || inet_pton(AF_INET6, AHost.constData(), &a6) == 1;
}

// "[::1]" becomes "::1". "[]" stays as it is, since something must remain between the brackets.
QString WithoutBrackets(const QString &AHost)
{
    const QString h = AHost.trimmed();
    if (h.size() > 2 && h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        return h.mid(1, h.size() - 2);
    return h;
}

// Gives 0 for a missing or unreadable time.
TDateTime Asn1TimeToLocal(const ASN1_TIME *ATime)
{
    struct tm parts {};
    if (!ATime || ASN1_TIME_to_tm(ATime, &parts) != 1)
        return 0;
    // The certificate's time is UTC, hence timegm and not mktime, which would apply the local
    // zone. The seconds then become days (43200 s are 0.5) counted from kUnixDateDelta, and the
    // zone is applied only in the last step.
    const time_t secs = timegm(&parts);
    TFileTime ft;
    if (!UtcDateTimeToFileTime(ft, double(secs) / 86400.0 + kUnixDateDelta))
        return 0;
    return FileTimeToLocalDateTime(ft);
}

// Milliseconds left, never negative. Fractions are cut off, so 0.9 ms left already counts as 0,
// which the callers take as expired.
int32_t Remaining(TClock::time_point ADeadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - TClock::now()).count();
    return int32_t(std::max<int64_t>(left, 0));
}

} // namespace

// A callback takes precedence: once AAsk is set, its answer is used even if it is empty, and AKept
// matters only without one.
QByteArray ClientKeyPassword(const TGetPassword &AAsk, const QByteArray &AKept)
{
    if (!AAsk)
        return AKept;
    QString pwd;
    AAsk(pwd);
    return PassPhraseBytes(pwd);
}

// Windows-1252 is tried first and the whole text goes to UTF-8 when that fails: "é" becomes the
// single byte E9, while a password with a character outside that code page is encoded in UTF-8
// throughout, never in a mix of both.
QByteArray PassPhraseBytes(const QString &APassword)
{
    bool ok = true;
    const QByteArray b = EncodeWindows1252(APassword, &ok);
    return ok ? b : APassword.toUtf8();
}

// A file that does not exist comes back as an empty name and not as an error, so the caller
// decides which absences matter. With an empty APath the names are used just as given.
TClientTlsFiles FindClientTlsFiles(const QString &APath, const QString &ARoot, const QString &ACert,
                                   const QString &AKey)
{
    TClientTlsFiles files;
    files.Dir = APath.isEmpty() ? QString() : WithTrailingDelimiter(APath);
    auto present = [&](const QString &AName) {
        return !AName.isEmpty() && XlFileExists(files.Dir + AName, true) ? files.Dir + AName : QString();
    };
    files.Root = present(ARoot);
    files.Cert = present(ACert);
    files.Key = present(AKey);
    return files;
}

std::shared_ptr<TTlsContext> CreateClientTlsContext(const QString &APath, const QString &ARoot, const QString &ACert,
                                                    const QString &AKey,
                                                    const std::function<QByteArray()> &AKeyPassword,
                                                    QString &ACause, bool AVerifyServer)
{
    ACause.clear();
    const TClientTlsFiles f = FindClientTlsFiles(APath, ARoot, ACert, AKey);
    // Neither file present means a connection without a client certificate, which is fine. Exactly
    // one present is an error, and the text names the one that is missing.
    if (f.Cert.isEmpty() != f.Key.isEmpty()) {
        ACause = QStringLiteral("Missing certificate file: %1").arg(f.Dir + (f.Cert.isEmpty() ? ACert : AKey));
        return nullptr;
    }
    // The last argument defers the decision: a bad chain or name does not stop the handshake, but
    // its verdict reaches the caller's check through FPeerCert.
    if (AVerifyServer)
        return TTlsContext::CreateVerifying(f.Root, f.Cert, f.Key, AKeyPassword, ACause, true);
    return TTlsContext::Create(f.Root, f.Cert, f.Key, AKeyPassword, ACause);
}

QString SslSessionErrorText(const QString &ACause)
{
    const QString text = QStringLiteral("Error creating SSL session.");
    return ACause.isEmpty() ? text : text + QLatin1Char(' ') + ACause;
}

// ---- TProtocolLogFile ----

QString TProtocolLogFile::FileName() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FFileName;
}

void TProtocolLogFile::SetFileName(const QString &AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Setting the same name again keeps the open file. A new name only closes the old file; the
    // next Append opens the new one. The byte count of the run goes on across the change.
    if (AValue == FFileName)
        return;
    FFile.close();
    FFileName = AValue;
}

void TProtocolLogFile::SetActive(bool AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FActive = AValue;
    // Switching on opens nothing; the file is opened by the first Append that has something to
    // write.
    if (!AValue)
        FFile.close();
}

bool TProtocolLogFile::Active() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FActive;
}

QByteArray TProtocolLogFile::Stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8();
}

void TProtocolLogFile::Write(const char *ATag, const QByteArray &AText)
{
    // The line is put together before Append takes the lock and goes out in one piece, so lines
    // from several threads cannot mix.
    Append(Stamp() + ' ' + ATag + ": " + AText + '\n');
}

void TProtocolLogFile::StartRun()
{
    std::lock_guard<std::mutex> lock(FLock);
    // Both are reset together: after a run was cut, FRunCut makes Append drop everything until
    // this call.
    FRunBytes = 0;
    FRunCut = false;
}

void TProtocolLogFile::Append(const QByteArray &AText)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FActive || FFileName.isEmpty() || FRunCut)
        return;
    // Opened at the first text. If opening fails, this text is dropped without an error, and the
    // next Append tries again.
    if (!FFile.isOpen()) {
        FFile.setFileName(FFileName);
        // Protocol logs name hosts and accounts: the owner's only.
        if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return;
        // The permissions given to open count only when it creates the file; this covers a log
        // that was already there.
        NarrowToOwner(FFile.handle());
    }
    // Tested before writing, so a text that would cross the limit is left out whole. The notice
    // goes in its place, once per run, because FRunCut stops later calls at the top.
    if (FRunBytes + AText.size() > kMaxRunBytes) {
        FRunCut = true;
        FFile.write(Stamp() + " Stat: The protocol log of this run has reached " +
                    QByteArray::number(kMaxRunBytes / (1024 * 1024)) + " MiB; the rest is left out.\n");
        FFile.flush();
        return;
    }
    FRunBytes += AText.size();
    FFile.write(AText);
    // Flushed after each text, so the log holds everything up to the last entry even if the
    // program dies right after.
    FFile.flush();
}

// ---- TReplyLimit ----

bool TReplyLimit::Take(const QByteArray &ALine)
{
    // The counts add up over the life of the object, so one object has to serve one reply.
    ++FLines;
    // ReadLine has removed the line end, so 2 bytes are added back for CR LF: a line of 5
    // characters counts as 7. Empty lines thus use up the limit as well. Exactly kMaxLines lines
    // or kMaxBytes bytes still pass.
    FBytes += ALine.size() + 2;
    return FLines <= kMaxLines && FBytes <= kMaxBytes;
}

ENetError TReplyLimit::Error()
{
    // Only builds the error. Closing the connection that the text speaks of is up to the caller.
    return ENetError(ENetError::TKind::Protocol,
                     QStringLiteral("The server's reply is too long (more than %1 lines or %2 KiB); the connection "
                                    "was closed.")
                         .arg(kMaxLines)
                         .arg(kMaxBytes / 1024));
}

// ---- ENetError ----

ENetError::ENetError(TKind AKind, const QString &AMessage, int32_t AReplyCode)
    : std::runtime_error(AMessage.toStdString()), Kind(AKind), Message(AMessage), ReplyCode(AReplyCode)
{
}

// ---- TTlsContext ---------------------------------------------------------

int TTlsContext::PasswordCallback(char *ABuffer, int ASize, int, void *AUserData)
{
    auto *self = static_cast<TTlsContext *>(AUserData);
    // OpenSSL calls this only when the key file is encrypted, so a user is not asked for a
    // password that is not needed. Without a function the password is empty.
    const QByteArray pwd = self && self->FKeyPassword ? self->FKeyPassword() : QByteArray();
    // ABuffer holds ASize bytes, and a longer password is cut to that. OpenSSL goes by the
    // returned length, so no terminating zero is written.
    const int n = int(std::min<qsizetype>(pwd.size(), ASize));
    memcpy(ABuffer, pwd.constData(), size_t(n));
    return n;
}

std::shared_ptr<TTlsContext> TTlsContext::Create(const QString &ARoot, const QString &ACert, const QString &AKey,
                                                 const std::function<QByteArray()> &AKeyPassword, QString &AError)
{
    // Each failure below returns null with the reason in AError; the destructor frees FCtx, so the
    // early returns leak nothing.
    AError.clear();
    // The queue belongs to the thread and may hold entries of earlier calls, which would end up in
    // the error texts below.
    ERR_clear_error();
    std::shared_ptr<TTlsContext> ctx(new TTlsContext());
    ctx->FKeyPassword = AKeyPassword;
    ctx->FCtx = SSL_CTX_new(TLS_client_method());
    if (!ctx->FCtx) {
        AError = QStringLiteral("Error creating SSL context: %1").arg(OpenSslErrors());
        return nullptr;
    }
    SSL_CTX *c = ctx->FCtx;
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    // The chain is not judged by OpenSSL: the caller's TPeerCertCheck
    // decides (fingerprint or the user's confirmation).
    SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
    // Servers often end data connections without close_notify; the FTP
    // reply on the control connection tells whether a transfer completed.
    SSL_CTX_set_options(c, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // With partial writes SSL_write_ex may take less than it was given, say 16384 of 100000 bytes,
    // and TSocket::Write goes on with the remaining 83616. The second mode allows a retry from
    // another buffer address.
    SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_default_passwd_cb(c, &TTlsContext::PasswordCallback);
    // A plain pointer is enough: the object owns FCtx and frees it in its destructor.
    // PasswordCallback casts it back to TTlsContext, so nothing else may be passed here.
    SSL_CTX_set_default_passwd_cb_userdata(c, ctx.get());

    if (!ARoot.isEmpty() && SSL_CTX_load_verify_locations(c, EncodeFileName(ARoot).constData(), nullptr) != 1) {
        AError = QStringLiteral("Could not load root certificates from %1: %2").arg(ARoot, OpenSslErrors());
        return nullptr;
    }
    // Also covers callers that name the files directly and not through CreateClientTlsContext.
    if (ACert.isEmpty() != AKey.isEmpty()) {
        AError = QStringLiteral("A client certificate needs its key and a key its certificate.");
        return nullptr;
    }
    if (!ACert.isEmpty()) {
        // The certificate goes in before the key, because OpenSSL compares a key with the
        // certificate already loaded.
        if (SSL_CTX_use_certificate_chain_file(c, EncodeFileName(ACert).constData()) != 1) {
            AError = QStringLiteral("Could not load certificate %1: %2").arg(ACert, OpenSslErrors());
            return nullptr;
        }
        if (SSL_CTX_use_PrivateKey_file(c, EncodeFileName(AKey).constData(), SSL_FILETYPE_PEM) != 1) {
            AError = QStringLiteral("Could not load key %1: %2").arg(AKey, OpenSslErrors());
            return nullptr;
        }
        if (SSL_CTX_check_private_key(c) != 1) {
            AError = QStringLiteral("The key %1 does not match the certificate: %2").arg(AKey, OpenSslErrors());
            return nullptr;
        }
    }
    return ctx;
}

std::shared_ptr<TTlsContext> TTlsContext::CreateVerifying(const QString &ARoot, const QString &ACert,
                                                          const QString &AKey,
                                                          const std::function<QByteArray()> &AKeyPassword,
                                                          QString &AError, bool ADeferDecision)
{
    std::shared_ptr<TTlsContext> ctx = Create(ARoot, ACert, AKey, AKeyPassword, AError);
    if (!ctx)
        return nullptr;
    ERR_clear_error();
    // These come on top of the roots Create loaded from ARoot: a chain may end in either set.
    if (SSL_CTX_set_default_verify_paths(ctx->FCtx) != 1) {
        AError = QStringLiteral("Could not load the system's trusted certificates: %1").arg(OpenSslErrors());
        return nullptr;
    }
    // Deferred: OpenSSL still verifies chain and name in the handshake and
    // keeps its verdict (SSL_get_verify_result); StartTls's check decides.
    SSL_CTX_set_verify(ctx->FCtx, ADeferDecision ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
    // A reply read to the end of the stream is complete only when the
    // server ended TLS properly; a bare TCP close may be a cut.
    SSL_CTX_clear_options(ctx->FCtx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Read by StartTls: FVerifies makes it set the name to check and record the verdict, FDefers
    // leaves the refusal to its ACheck.
    ctx->FVerifies = true;
    ctx->FDefers = ADeferDecision;
    return ctx;
}

void TTlsContext::AllowEndWithoutClose()
{
    // A session copies the options when it is created, so this has to come before StartTls and
    // does not change connections already under TLS.
    SSL_CTX_set_options(FCtx, SSL_OP_IGNORE_UNEXPECTED_EOF);
}

TTlsContext::~TTlsContext()
{
    // Sessions hold their own reference to the OpenSSL context, so open ones keep working. Null,
    // left by a failed SSL_CTX_new, is ignored.
    SSL_CTX_free(FCtx);
}

// ---- TSocket -------------------------------------------------------------

TSocket::TSocket()
{
    IgnoreSigPipe();
    // The wake pipe: Abort writes a byte to one end and WaitFor polls the other beside the socket.
    // Non-blocking mode matters at both ends, as Abort must not hang on a full pipe and Close
    // reads it until it is empty.
    if (pipe2(FWakeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        ThrowSystem(QStringLiteral("Could not create a pipe"), errno);
}

TSocket::~TSocket()
{
    // Has to come before the pipe is closed, because Close still drains it.
    Close();
    ::close(FWakeFds[0]);
    ::close(FWakeFds[1]);
}

void TSocket::ThrowSystem(const QString &AWhat, int AErrno)
{
    const QString text = QStringLiteral("%1: %2").arg(AWhat, QString::fromLocal8Bit(strerror(AErrno)));
    throw ENetError(ENetError::TKind::SocketError, text);
}

void TSocket::ThrowTls(const QString &AWhat, int ASslError)
{
    // Saved first, since the OpenSSL calls below may change errno.
    const int err = errno;
    // Only looked at, not taken off the queue, so OpenSslErrors can still include it in the text.
    const unsigned long first = ERR_peek_error();
    const bool unexpectedEof = ASslError == SSL_ERROR_SSL && ERR_GET_LIB(first) == ERR_LIB_SSL
                               && ERR_GET_REASON(first) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    const QString details = OpenSslErrors();
    // Arises only where SSL_OP_IGNORE_UNEXPECTED_EOF is off, as in verifying contexts; with the
    // option on, OpenSSL reports the same event as a regular end.
    if (unexpectedEof)
        throw ENetError(ENetError::TKind::ConnClosed,
                        QStringLiteral("%1: the connection was closed without a TLS close").arg(AWhat));
    // A system error with neither errno nor a queue entry is how OpenSSL reports a bare end of the
    // stream.
    if (ASslError == SSL_ERROR_ZERO_RETURN || (ASslError == SSL_ERROR_SYSCALL && err == 0 && details.isEmpty()))
        throw ENetError(ENetError::TKind::ConnClosed, QStringLiteral("%1: the connection was closed").arg(AWhat));
    if (ASslError == SSL_ERROR_SYSCALL && details.isEmpty())
        ThrowSystem(AWhat, err);
    throw ENetError(ENetError::TKind::Protocol,
                    QStringLiteral("%1: %2").arg(AWhat, details.isEmpty() ? QStringLiteral("TLS error") : details));
}

void TSocket::CheckUsable() const
{
    // The order decides which error is seen: an aborted socket reports the abort, not "Not
    // connected.", until Close clears the flag.
    if (TerminationRequested())
        ThrowTerminated();
    if (FAborted)
        throw ENetError(ENetError::TKind::SocketError, QStringLiteral("Connection aborted"));
    if (FFd < 0)
        throw ENetError(ENetError::TKind::Protocol, QStringLiteral("Not connected."));
}

bool TSocket::WaitFor(short AEvents, int32_t ATimeout)
{
    // Returns true when the descriptor is ready and false when time ran out; abort and termination
    // throw. An ATimeout of 0 or less waits without limit, unless SetDeadline has set one.
    auto deadline = TClock::now() + std::chrono::milliseconds(ATimeout);
    // The earlier end wins: with ATimeout 30000 and 5000 ms left until FDeadline, the wait ends
    // after 5000 ms.
    if (FHasDeadline && (ATimeout <= 0 || FDeadline < deadline)) {
        deadline = FDeadline;
        // The value only has to be positive so that the loop works out its wait; the length comes
        // from the deadline.
        ATimeout = 1; // limited by the overall deadline
    }
    for (;;) {
        if (TerminationRequested())
            ThrowTerminated();
        if (FAborted)
            throw ENetError(ENetError::TKind::SocketError, QStringLiteral("Connection aborted"));
        int wait = -1;
        if (ATimeout > 0) {
            // Worked out anew in each round, so interruptions by signals do not lengthen the wait.
            wait = Remaining(deadline);
            if (wait == 0)
                return false;
        }
        // A negative descriptor (no signal watch) is left out by poll.
        pollfd fds[3] = {{FFd, AEvents, 0}, {FWakeFds[0], POLLIN, 0}, {TerminationWakeFd(), POLLIN, 0}};
        const int r = poll(fds, 3, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystem(QStringLiteral("poll"), errno);
        }
        // Checked again before the descriptor's own result, so that an abort wins over data
        // arriving at the same moment.
        if (TerminationRequested())
            ThrowTerminated();
        if (FAborted)
            throw ENetError(ENetError::TKind::SocketError, QStringLiteral("Connection aborted"));
        if (r == 0)
            return false;
        // Errors and hang-ups count as ready: the next call reports them.
        if (fds[0].revents != 0)
            return true;
    }
}

void TSocket::SetDeadline(int32_t AMs)
{
    // A value of 0 or less lifts the deadline. It spans all later waits and reads together, and
    // neither Connect nor Close resets it.
    FHasDeadline = AMs > 0;
    FDeadline = TClock::now() + std::chrono::milliseconds(AMs);
}

void TSocket::Connect(const QString &AHost, uint16_t APort, bool AIPv6)
{
    if (TerminationRequested())
        ThrowTerminated();
    // Close also clears an earlier abort. With KeepAbortOnConnect set and nothing open, Close is
    // skipped, so an Abort that came just before this call still stops the connection.
    if (!KeepAbortOnConnect || FFd >= 0 || FSsl)
        Close();
    else if (FAborted)
        throw ENetError(ENetError::TKind::SocketError, QStringLiteral("Connection aborted"));
    const QString host = WithoutBrackets(AHost);
    addrinfo hints {};
    // Only the chosen family is looked up; there is no fallback to the other one.
    hints.ai_family = AIPv6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    // The lookup blocks and does not watch the wake pipe; an abort during it takes effect at the
    // next wait or usability check.
    const int rc = getaddrinfo(host.toUtf8().constData(), QByteArray::number(APort).constData(), &hints, &found);
    if (rc != 0 || !found)
        throw ENetError(ENetError::TKind::SocketError,
                        QStringLiteral("Could not resolve host name %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
    // Frees the list on every way out, including the exceptions from WaitFor.
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> list(found, freeaddrinfo);

    int lastError = ECONNREFUSED;
    // Each address gets the full ConnectTimeout: with 10 s and three silent addresses this takes
    // up to 30 s, unless the overall deadline ends it earlier.
    for (addrinfo *ai = found; ai; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // Set before the connection stands, because WaitFor polls FFd.
        FFd = fd;
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            bool ready = false;
            try {
                ready = WaitFor(POLLOUT, ConnectTimeout);
            } catch (...) {
                ::close(fd);
                // Abort and termination leave through here; without the reset, FFd would name a
                // closed descriptor that Close would close a second time.
                FFd = -1;
                throw;
            }
            // Stays ETIMEDOUT when the wait ran out. Otherwise SO_ERROR replaces it with the
            // outcome of the connection attempt, 0 for success.
            int soError = ETIMEDOUT;
            socklen_t len = sizeof soError;
            if (ready && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                soError = errno;
            r = soError == 0 ? 0 : -1;
            // Puts the outcome where a direct failure of connect has it, so both cases share the
            // code below.
            errno = soError;
        }
        if (r == 0) {
            const int one = 1;
            // Short command lines go out at once and are not held back to be joined with later
            // data.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return;
        }
        lastError = errno;
        ::close(fd);
        FFd = -1;
    }
    ThrowSystem(QStringLiteral("Could not connect to %1:%2").arg(host).arg(APort), lastError);
}

void TSocket::Listen(const TSocket &AControl)
{
    Close();
    sockaddr_storage local {};
    socklen_t len = sizeof local;
    // The control connection's local address is reused, as that is the one through which the
    // server is reached. Port 0 lets the kernel choose; LocalPort then tells which port to
    // announce.
    if (AControl.FFd < 0 || getsockname(AControl.FFd, reinterpret_cast<sockaddr *>(&local), &len) != 0)
        throw ENetError(ENetError::TKind::Protocol, QStringLiteral("Not connected."));
    if (local.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(&local)->sin_port = 0;
    else
        reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port = 0;
    const int fd = socket(local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        ThrowSystem(QStringLiteral("Could not create a socket"), errno);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), len) != 0 || listen(fd, 1) != 0) {
        // Saved because close may change errno.
        const int err = errno;
        ::close(fd);
        ThrowSystem(QStringLiteral("Could not listen for a data connection"), err);
    }
    FFd = fd;
    FListening = true;
    // Remembered so that Accept can turn away connections from other addresses.
    FListenPeer = AControl.PeerAddress();
}

void TSocket::Accept(int32_t ATimeout)
{
    if (!FListening)
        throw ENetError(ENetError::TKind::Protocol, QStringLiteral("Not listening."));
    // One deadline for the whole call, so that turned-away connections do not start the time
    // again.
    const auto deadline = TClock::now() + std::chrono::milliseconds(ATimeout);
    for (;;) {
        // 0 stands for no limit, both here and in WaitFor; a remainder of 0 under a real limit is
        // caught separately in the next line.
        const int32_t wait = ATimeout > 0 ? Remaining(deadline) : 0;
        if ((ATimeout > 0 && wait == 0) || !WaitFor(POLLIN, ATimeout > 0 ? wait : 0))
            throw ENetError(ENetError::TKind::ReadTimeout, QStringLiteral("Timed out waiting for the data connection"));
        sockaddr_storage peer {};
        socklen_t len = sizeof peer;
        const int c = accept4(FFd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            // The connection may have vanished between poll and accept4; that is no reason to give
            // up waiting.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            ThrowSystem(QStringLiteral("Could not accept the data connection"), errno);
        }
        // Only the server may deliver the data.
        if (!FListenPeer.isEmpty() && AddressText(reinterpret_cast<sockaddr *>(&peer), len) != FListenPeer) {
            ::close(c);
            continue;
        }
        ::close(FFd);
        // The accepted connection takes the place of the listening descriptor, so one Listen
        // yields one connection, and the same object then reads and writes it.
        FFd = c;
        FListening = false;
        const int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return;
    }
}

bool TSocket::IsOpen() const
{
    if (FFd < 0 || FAborted)
        return false;
    // A listening descriptor has no peer that could have hung up.
    if (FListening)
        return true;
    // A look without waiting. POLLRDHUP is set as soon as the peer has finished sending, even if
    // its last bytes are still unread, so false does not mean that there is nothing left to read.
    pollfd p {FFd, short(POLLRDHUP), 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
        return false;
    return true;
}

QString TSocket::LocalAddress() const
{
    sockaddr_storage a {};
    socklen_t len = sizeof a;
    if (FFd < 0 || getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return QString();
    return AddressText(reinterpret_cast<sockaddr *>(&a), len);
}

uint16_t TSocket::LocalPort() const
{
    // 0 when there is no socket. After Listen this is the port the kernel chose.
    sockaddr_storage a {};
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (FFd >= 0 && getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        AddressText(reinterpret_cast<sockaddr *>(&a), len, &port);
    return port;
}

QString TSocket::PeerAddress() const
{
    sockaddr_storage a {};
    socklen_t len = sizeof a;
    // Empty when there is no peer, which is also the case for a listening socket.
    if (FFd < 0 || getpeername(FFd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return QString();
    return AddressText(reinterpret_cast<sockaddr *>(&a), len);
}

uint16_t TSocket::PeerPort() const
{
    sockaddr_storage a {};
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (FFd >= 0 && getpeername(FFd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        AddressText(reinterpret_cast<sockaddr *>(&a), len, &port);
    return port;
}

bool TSocket::IsIPv6() const
{
    sockaddr_storage a {};
    socklen_t len = sizeof a;
    return FFd >= 0 && getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len) == 0 && a.ss_family == AF_INET6;
}

void TSocket::StartTls(const std::shared_ptr<TTlsContext> &AContext, const QString &AServerName, SSL_SESSION *AReuse,
                       const TPeerCertCheck &ACheck)
{
    // Needs a connected socket. Whatever fails inside the try block closes the connection, so a
    // caller cannot go on in plain text on it.
    CheckUsable();
    FPeerCert = TPeerCertificate();
    try {
        // Plain text the peer sent ahead of the handshake would otherwise
        // be taken as if it had come through TLS.
        if (!FBuffer.isEmpty())
            throw ENetError(ENetError::TKind::Protocol, QStringLiteral("Unexpected data before the TLS handshake"));
        ERR_clear_error();
        if (!AContext || !AContext->Handle() || !(FSsl = SSL_new(AContext->Handle())))
            throw ENetError(ENetError::TKind::Protocol, QStringLiteral("Error creating SSL session."));
        SSL_set_fd(FSsl, FFd);
        const QByteArray name = WithoutBrackets(AServerName).toUtf8();
        // Server name indication is defined for host names only, so it is left out for address
        // literals.
        if (!name.isEmpty() && !IsNumericAddress(name))
            SSL_set_tlsext_host_name(FSsl, name.constData());
        if (AContext->Verifies()) {
            // Without a name to check against, any trusted certificate
            // would do: refuse instead.
            const int set = name.isEmpty()                ? 0
                            : IsNumericAddress(name) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), name.constData())
                                                     : SSL_set1_host(FSsl, name.constData());
            if (set != 1)
                throw ENetError(ENetError::TKind::Protocol,
                                QStringLiteral("Cannot verify the server certificate for \"%1\"").arg(AServerName));
        }
        // A copy: a connection that ends without close_notify marks its
        // session as not resumable, which must not spoil the original
        // (the FTP control connection's, shared by every data connection).
        if (AReuse) {
            SSL_SESSION *copy = SSL_SESSION_dup(AReuse);
            // SSL_set_session takes a reference of its own, so the copy is released right after.
            // If copying failed, the original is used and the release of null does nothing.
            SSL_set_session(FSsl, copy ? copy : AReuse);
            SSL_SESSION_free(copy);
        }
        for (;;) {
            ERR_clear_error();
            const int r = SSL_connect(FSsl);
            if (r == 1)
                break;
            const int e = SSL_get_error(FSsl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                // ReadTimeout limits each wait and not the handshake as a whole; an overall limit
                // comes from SetDeadline.
                if (!WaitFor(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, ReadTimeout))
                    throw ENetError(ENetError::TKind::ReadTimeout, QStringLiteral("TLS handshake timed out"));
                continue;
            }
            // Asked before ThrowTls, because the verdict gives the reason, such as an expired
            // certificate, more clearly than the error queue. With a deferred decision the failure
            // must have another cause.
            const long verified = SSL_get_verify_result(FSsl);
            if (AContext->Verifies() && !AContext->DefersDecision() && verified != X509_V_OK) {
                ERR_clear_error();
                throw ENetError(ENetError::TKind::Protocol,
                                QStringLiteral("TLS handshake failed: the server certificate was not accepted (%1)")
                                    .arg(QString::fromLatin1(X509_verify_cert_error_string(verified))));
            }
            ThrowTls(QStringLiteral("TLS handshake failed"), e);
        }
        ReadPeerCertificate();
        // The certificate's presence has to be tested first: without one, SSL_get_verify_result
        // also gives X509_V_OK, and a missing certificate would count as verified.
        if (AContext->Verifies() && SSL_get0_peer_certificate(FSsl)) {
            const long verified = SSL_get_verify_result(FSsl);
            FPeerCert.Verified = verified == X509_V_OK;
            if (!FPeerCert.Verified)
                FPeerCert.VerifyError = QString::fromLatin1(X509_verify_cert_error_string(verified));
        } else if (AContext->Verifies()) {
            FPeerCert.VerifyError = QStringLiteral("no certificate");
        }
        // Judged before a single byte of application data goes out.
        if (ACheck && !ACheck(FPeerCert))
            throw ENetError(ENetError::TKind::Protocol, QStringLiteral("Error verifying server certificate"));
    } catch (...) {
        Close();
        throw;
    }
}

void TSocket::ReadPeerCertificate()
{
    // Returns a reference of our own, released at the end. Without a certificate FPeerCert keeps
    // the empty values StartTls gave it.
    X509 *cert = SSL_get1_peer_certificate(FSsl);
    if (!cert)
        return;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    // Fingerprint is the MD5 digest and Sha256 the longer one; md has room for either.
    if (X509_digest(cert, EVP_md5(), md, &mdLen) == 1)
        FPeerCert.Fingerprint = HexPairs(md, mdLen);
    if (X509_digest(cert, EVP_sha256(), md, &mdLen) == 1)
        FPeerCert.Sha256 = HexPairs(md, mdLen);
    if (BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
        // The number 0 has no bytes at all, so at least one zero byte is kept and it shows as
        // "00". The serial 499 (hexadecimal 1F3) gives "01:f3".
        QByteArray bytes(std::max(BN_num_bytes(bn), 1), '\0');
        if (BN_num_bytes(bn) > 0)
            BN_bn2bin(bn, reinterpret_cast<unsigned char *>(bytes.data()));
        FPeerCert.SerialHex = HexPairs(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
        BN_free(bn);
    }
    // Certificates store the version counted from 0: a stored 2 means version 3.
    FPeerCert.Version = int32_t(X509_get_version(cert)) + 1;
    // Without a buffer the function allocates the text itself, so it has to be released with
    // OPENSSL_free.
    if (char *s = X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0)) {
        FPeerCert.Subject = QString::fromUtf8(s);
        OPENSSL_free(s);
    }
    if (char *s = X509_NAME_oneline(X509_get_issuer_name(cert), nullptr, 0)) {
        FPeerCert.Issuer = QString::fromUtf8(s);
        OPENSSL_free(s);
    }
    FPeerCert.ValidUntil = Asn1TimeToLocal(X509_get0_notAfter(cert));
    X509_free(cert);
}

SSL_SESSION *TSocket::GetSession() const
{
    // The caller gets a reference of its own and must release it with SSL_SESSION_free; null
    // without TLS. Under TLS 1.3 the server sends its tickets after the handshake, so a session
    // fetched before anything was read may not be resumable.
    return FSsl ? SSL_get1_session(FSsl) : nullptr;
}

int64_t TSocket::RawRead(char *ABuffer, int64_t ACount)
{
    for (;;) {
        // Repeated in each round, so that an abort is also seen when data keeps coming and no wait
        // takes place.
        CheckUsable();
        // A server that keeps sending never waits in WaitFor.
        if (FHasDeadline && Remaining(FDeadline) == 0)
            throw ENetError(ENetError::TKind::ReadTimeout, QStringLiteral("Read timed out"));
        if (FSsl) {
            size_t got = 0;
            ERR_clear_error();
            // Tried before any wait: OpenSSL may already hold decrypted bytes, for which poll on
            // the descriptor would not report anything.
            const int r = SSL_read_ex(FSsl, ABuffer, size_t(ACount), &got);
            if (r == 1)
                return int64_t(got);
            const int e = SSL_get_error(FSsl, r);
            // The regular end of the stream, given as 0 just like the end of a plain connection.
            if (e == SSL_ERROR_ZERO_RETURN)
                return 0;
            // TLS may have to send in order to read on, for instance during a key update, so the
            // direction of the wait follows what OpenSSL asks for.
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                if (!WaitFor(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, ReadTimeout))
                    throw ENetError(ENetError::TKind::ReadTimeout, QStringLiteral("Read timed out"));
                continue;
            }
            ThrowTls(QStringLiteral("Read failed"), e);
        }
        const ssize_t r = recv(FFd, ABuffer, size_t(ACount), 0);
        if (r >= 0)
            return r;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(POLLIN, ReadTimeout))
                throw ENetError(ENetError::TKind::ReadTimeout, QStringLiteral("Read timed out"));
            continue;
        }
        ThrowSystem(QStringLiteral("Read failed"), errno);
    }
}

int64_t TSocket::Read(char *ABuffer, int64_t ACount)
{
    // Keeps a request for 0 bytes away from RawRead, where the answer 0 would look like the end of
    // the stream.
    if (ACount <= 0)
        return 0;
    // Bytes that ReadLine fetched beyond its line come first, or they would be lost or out of
    // order. With 100 bytes buffered and 4096 asked for, 100 are returned without touching the
    // socket, so callers must expect short reads.
    if (!FBuffer.isEmpty()) {
        const qsizetype n = std::min<qsizetype>(FBuffer.size(), qsizetype(ACount));
        memcpy(ABuffer, FBuffer.constData(), size_t(n));
        FBuffer.remove(0, n);
        return n;
    }
    return RawRead(ABuffer, ACount);
}

QByteArray TSocket::ReadLine()
{
    for (;;) {
        const qsizetype end = FBuffer.indexOf('\n');
        if (end >= 0) {
            QByteArray line = FBuffer.left(end);
            FBuffer.remove(0, end + 1);
            // A line may end in CR LF or in LF alone: "220 ok" comes out the same either way.
            if (line.endsWith('\r'))
                line.chop(1);
            if (FSink)
                FSink->Received(line);
            return line;
        }
        if (FBuffer.size() > kMaxLine)
            throw ENetError(ENetError::TKind::Protocol, QStringLiteral("Reply line too long"));
        char chunk[4096];
        const int64_t n = RawRead(chunk, sizeof chunk);
        // An end of the stream in the middle of a line is an error too; the unfinished text is not
        // handed out.
        if (n == 0)
            throw ENetError(ENetError::TKind::ConnClosed, QStringLiteral("Connection closed gracefully."));
        FBuffer.append(chunk, qsizetype(n));
    }
}

void TSocket::Write(const char *AData, int64_t ACount)
{
    // Returns only when everything has been handed over. After an exception part of the data may
    // already be on its way, so repeating the call could send it twice.
    while (ACount > 0) {
        CheckUsable();
        if (FSsl) {
            size_t done = 0;
            ERR_clear_error();
            const int r = SSL_write_ex(FSsl, AData, size_t(ACount), &done);
            if (r == 1) {
                AData += done;
                ACount -= int64_t(done);
                continue;
            }
            const int e = SSL_get_error(FSsl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                // ReadTimeout serves for writing as well and starts anew with each wait, so a slow
                // transfer that keeps moving does not time out.
                if (!WaitFor(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, ReadTimeout))
                    throw ENetError(ENetError::TKind::ReadTimeout, QStringLiteral("Write timed out"));
                continue;
            }
            ThrowTls(QStringLiteral("Write failed"), e);
        }
        const ssize_t r = send(FFd, AData, size_t(ACount), MSG_NOSIGNAL);
        if (r >= 0) {
            AData += r;
            ACount -= r;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(POLLOUT, ReadTimeout))
                throw ENetError(ENetError::TKind::ReadTimeout, QStringLiteral("Write timed out"));
            continue;
        }
        // The peer has closed the connection. MSG_NOSIGNAL turns the signal into this error,
        // reported as ConnClosed so that callers can tell it from other failures.
        if (errno == EPIPE)
            throw ENetError(ENetError::TKind::ConnClosed, QStringLiteral("Write failed: the connection was closed"));
        ThrowSystem(QStringLiteral("Write failed"), errno);
    }
}

void TSocket::WriteLine(const QByteArray &ALine)
{
    // With a mask set, the log gets FMask while the real line goes to the server. The mask holds
    // for one line and is cleared before the write, so a failed write cannot leave it over the
    // next command.
    const QByteArray logged = FMasked ? FMask : ALine;
    FMasked = false;
    FMask.clear();
    if (FSink)
        FSink->Sent(logged);
    Write(ALine + "\r\n");
}

void TSocket::FinishWriting()
{
    CheckUsable();
    if (FSsl) {
        for (;;) {
            ERR_clear_error();
            const int r = SSL_shutdown(FSsl);
            // 0 means our close_notify is out and the peer's has not arrived; 1 means both are
            // done. Either is enough here.
            if (r >= 0)
                break; // close_notify sent
            const int e = SSL_get_error(FSsl, r);
            if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) {
                ThrowTls(QStringLiteral("Write failed"), e);
            }
            if (!WaitFor(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, ReadTimeout))
                throw ENetError(ENetError::TKind::ReadTimeout, QStringLiteral("Write timed out"));
        }
    }
    ::shutdown(FFd, SHUT_WR);
    // Whatever still arrives (the peer's close_notify, session tickets) is
    // read and dropped: unread data would make close() reset the
    // connection, which can cost the peer the last bytes of the upload.
    char chunk[4096];
    for (;;) {
        // Read directly from the descriptor, past OpenSSL, because the content no longer matters;
        // nothing more can be read through TLS after this.
        const ssize_t r = recv(FFd, chunk, sizeof chunk, 0);
        if (r == 0)
            return;
        if (r > 0)
            continue;
        if (errno == EINTR)
            continue;
        // Reached by a reset, for example; this is taken as the end and not reported as a failure.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return; // the peer is gone already: nothing left to wait for
        if (!WaitFor(POLLIN, ReadTimeout))
            throw ENetError(ENetError::TKind::ReadTimeout, QStringLiteral("Timed out waiting for the end of the transfer"));
    }
}

void TSocket::Close()
{
    if (FSsl) {
        // Left out after an abort, and when FinishWriting has already sent the close_notify.
        if (!FAborted && FFd >= 0 && !(SSL_get_shutdown(FSsl) & SSL_SENT_SHUTDOWN)) {
            ERR_clear_error();
            SSL_shutdown(FSsl); // one call: sends close_notify, does not wait
        }
        // Releases the session but not the descriptor, which SSL_set_fd left in our hands and
        // which is closed below.
        SSL_free(FSsl);
        FSsl = nullptr;
        ERR_clear_error();
    }
    if (FFd >= 0) {
        if (FAborted && !FListening) {
            // Lingering for 0 seconds makes close reset the connection and discard unsent data, so
            // that the peer does not take a broken-off transfer for a complete one. A listening
            // socket has no connection to reset.
            const linger reset {1, 0};
            setsockopt(FFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(FFd);
        FFd = -1;
    }
    FListening = false;
    FListenPeer.clear();
    FBuffer.clear();
    FMasked = false;
    FMask.clear();
    char drain[64];
    // Takes out the bytes left by Abort; one left behind would wake every later wait at once,
    // since WaitFor itself does not empty the pipe.
    while (FWakeFds[0] >= 0 && ::read(FWakeFds[0], drain, sizeof drain) > 0) {
    }
    // From here on the object can be used for a new connection.
    FAborted = false;
}

void TSocket::Abort()
{
    // The flag is set before the byte is written, so that a WaitFor woken by the pipe finds it
    // set. The descriptor and the session are left untouched; Close releases them.
    FAborted = true;
    const char c = 1;
    if (FWakeFds[1] >= 0 && ::write(FWakeFds[1], &c, 1) < 0) {
        // A full pipe still wakes the poll.
    }
}

void TSocket::SetKeepAlive(bool AOn, int32_t AIdleMs, int32_t AIntervalMs)
{
    if (FFd < 0)
        return;
    const int on = AOn ? 1 : 0;
    setsockopt(FFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (!AOn)
        return;
    // The kernel takes whole seconds and refuses 0: 45000 ms become 45, 1500 ms become 1, and 200
    // ms are raised to 1.
    const int idle = std::max(1, AIdleMs / 1000);
    const int interval = std::max(1, AIntervalMs / 1000);
    setsockopt(FFd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(FFd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
}

} // namespace vl
