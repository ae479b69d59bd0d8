/*
 * Checks whether the display server named by the environment takes a connection, and collects the
 * Xauthority entries that belong to an X display. DisplayAnswers chooses the platforms to try and
 * stops at the first that answers. For Wayland a successful connect is enough; for X11 the display
 * name is parsed, a socket connected and the connection setup sent with the matching cookie, since
 * an X server may accept the socket and still refuse the client. One deadline is handed down
 * through the connects and reads, so a slow step leaves less time for the next. Failures come back
 * as short texts that the callers prefix with the variable concerned.
 */
#include "platform/Display.h"

#include "platform/XdgDirs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

// Marks texts for the message catalogue; callers translate them.
#ifndef VL_TR_NOOP
#define VL_TR_NOOP(s) s
#endif

namespace vl {

namespace {

// Xauthority address families.
constexpr quint16 kFamilyInternet = 0;
constexpr quint16 kFamilyInternet6 = 6;
constexpr quint16 kFamilyLocal = 256;
// Matches whatever the address is; CookieFor and XauthorityFor test for it before comparing
// addresses.
constexpr quint16 kFamilyWild = 65535;

// The text is lower-cased because it follows a prefix, as in "DISPLAY=:0: connection refused".
// strerror answers in the locale's encoding, hence fromLocal8Bit.
QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(strerror(err)).toLower();
}

// Sole owner of a descriptor, with -1 for none. Copying is deleted because two owners would close
// the same number twice, and by the second time it may belong to another file.
class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return FFd; }
    // Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
    // nothing.
    int Release()
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    // Closes what it held before taking the new descriptor, so it must not be given the one it
    // already holds.
    void Reset(int fd)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

// Waits for events on fd until the deadline; 0 on time-out, -1 on error.
int PollUntil(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        struct pollfd p = {fd, events, 0};
        // The remaining time is worked out anew in each round, so signals do not lengthen the
        // wait: a 500 ms deadline interrupted after 200 ms polls again for about 300. An expired
        // deadline still polls once with 0 and sees what is already there. A deadline without end
        // reports -1 and would become 0 as well; the callers build theirs from a finite number of
        // milliseconds.
        const int r = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (r < 0 && errno == EINTR)
            continue;
        // A positive result can also mean an error or a hang-up, so callers must still ask the
        // socket what happened.
        return r;
    }
}

// A non-blocking connect that gives up at the deadline. The connected
// socket, or -1 with the reason in err.
int ConnectUntil(const sockaddr *addr, socklen_t len, const QDeadlineTimer &deadline, QString &err)
{
    TFd fd(::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) {
        err = ErrnoText(errno);
        return -1;
    }
    if (::connect(fd.Get(), addr, len) != 0) {
        // After EINTR the connection attempt goes on in the kernel, just as after EINPROGRESS, so
        // both are waited for below instead of calling connect again.
        if (errno != EINPROGRESS && errno != EINTR) {
            // A Unix socket whose backlog is full says EAGAIN: a server too
            // busy to take us is no display either.
            err = ErrnoText(errno);
            return -1;
        }
        const int r = PollUntil(fd.Get(), POLLOUT, deadline);
        if (r <= 0) {
            err = r == 0 ? QStringLiteral("no answer in time") : ErrnoText(errno);
            return -1;
        }
        // The socket becomes writable when the attempt ends, whether it worked or not; only
        // SO_ERROR tells which. If getsockopt itself fails, soErr is still 0 and errno has the
        // reason.
        int soErr = 0;
        socklen_t soLen = sizeof soErr;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soErr, &soLen) != 0 || soErr != 0) {
            err = ErrnoText(soErr ? soErr : errno);
            return -1;
        }
    }
    // The socket stays non-blocking, which is why X11SetupAccepted polls before each recv.
    return fd.Release();
}

// Fills a Unix socket address; abstract puts the leading NUL. False when the
// path does not fit.
bool UnixAddress(const QByteArray &path, bool abstract, sockaddr_un &addr, socklen_t &len)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    // A path needs a closing NUL and an abstract name a leading one, so either way one byte of
    // sun_path is taken: with Linux's 108 bytes, 107 are left for the name.
    if (path.isEmpty() || offset + path.size() + (abstract ? 0 : 1) > qsizetype(sizeof addr.sun_path))
        return false;
    std::memcpy(addr.sun_path + offset, path.constData(), size_t(path.size()));
    // For an abstract name the length is part of the name, so it must not count any unused bytes.
    // "/tmp/.X11-unix/X0" has 17 bytes: as a path that gives 2 + 0 + 17 + 1 = 20, as an abstract
    // name 2 + 1 + 17 + 0 = 20.
    len = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return true;
}

int ConnectUnix(const QString &path, bool abstract, const QDeadlineTimer &deadline, QString &err)
{
    sockaddr_un addr;
    socklen_t len = 0;
    if (!UnixAddress(QFile::encodeName(path), abstract, addr, len)) {
        err = QStringLiteral("socket path too long");
        return -1;
    }
    return ConnectUntil(reinterpret_cast<const sockaddr *>(&addr), len, deadline, err);
}

bool IsSocket(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// ---------------------------------------------------------------------------
// Xauthority

struct TXauthEntry {
    // One record of the file. Number is the display number as decimal text, and an empty one
    // stands for any display; Data is the key itself.
    quint16 Family = 0;
    QByteArray Address, Number, Name, Data;
};

// XAUTHORITY takes precedence over the file in HOME. A file that is missing or cannot be read
// gives an empty list, the same as one without entries.
QList<TXauthEntry> ReadXauthority()
{
    QString path = qEnvironmentVariable("XAUTHORITY");
    if (path.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return {};
        path = home + QStringLiteral("/.Xauthority");
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 1 MiB; a record cut off at that point is dropped by the loop below.
    const QByteArray bytes = f.read(1 << 20);
    QList<TXauthEntry> entries;
    qsizetype pos = 0;
    auto u16 = [&](quint16 &v) {
        if (pos + 2 > bytes.size())
            return false;
        // The file stores numbers high byte first: 01 00 is 256, kFamilyLocal. The casts to quint8
        // keep bytes from 0x80 up from being extended as negative numbers where char is signed.
        v = quint16((quint8(bytes[pos]) << 8) | quint8(bytes[pos + 1]));
        pos += 2;
        return true;
    };
    // A field is a 16-bit length followed by that many bytes. The length is checked against the
    // end of the data before anything is copied.
    auto field = [&](QByteArray &v) {
        quint16 n = 0;
        if (!u16(n) || pos + n > bytes.size())
            return false;
        v = bytes.mid(pos, n);
        pos += n;
        return true;
    };
    // Ends at the end of the data or at the first incomplete record. An entry is appended only
    // once all five parts are read, so no half-filled one gets into the list.
    for (;;) {
        TXauthEntry e;
        if (!u16(e.Family) || !field(e.Address) || !field(e.Number) || !field(e.Name) || !field(e.Data))
            break;
        entries.append(e);
    }
    return entries;
}

// The length must fit 16 bits, which holds for fields that came from ReadXauthority. 16 bytes are
// announced as 00 10.
void AppendField(QByteArray &b, const QByteArray &field)
{
    b.append(char(field.size() >> 8));
    b.append(char(field.size() & 0xff));
    b.append(field);
}

// Writes the layout that ReadXauthority reads, so several results put one after another form the
// content of a valid file.
QByteArray SerializeXauth(const TXauthEntry &e)
{
    QByteArray b;
    b.append(char(e.Family >> 8));
    b.append(char(e.Family & 0xff));
    AppendField(b, e.Address);
    AppendField(b, e.Number);
    AppendField(b, e.Name);
    AppendField(b, e.Data);
    return b;
}

// The network addresses of host as Xauthority stores them: family and the
// address bytes.
QList<QPair<quint16, QByteArray>> NetworkAddresses(const QString &host)
{
    QList<QPair<quint16, QByteArray>> list;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
        return list;
    for (auto *ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
            list.append({kFamilyInternet, QByteArray(reinterpret_cast<const char *>(&in->sin_addr), 4)});
        } else if (ai->ai_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr);
            list.append({kFamilyInternet6, QByteArray(reinterpret_cast<const char *>(&in6->sin6_addr), 16)});
        }
    }
    ::freeaddrinfo(found);
    return list;
}

QByteArray HostName()
{
    char buf[256] = {};
    // One byte less than the zeroed buffer is offered, so the name ends in NUL even if it was cut.
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QByteArray(buf);
}

// The family and address an Xauthority entry must have for the connection
// on fd: the host name for Unix sockets and loopback, else the peer address.
void AuthAddress(int fd, quint16 &family, QByteArray &address)
{
    // Set first as the answer for each early return below: a failed getpeername and the loopback
    // addresses. A Unix socket matches neither branch and keeps it too.
    family = kFamilyLocal;
    address = HostName();
    sockaddr_storage peer;
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
        return;
    if (peer.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&peer);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
            return;
        family = kFamilyInternet;
        address = QByteArray(reinterpret_cast<const char *>(&in->sin_addr), 4);
    } else if (peer.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&peer);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
            return;
        // An IPv4 peer seen through an IPv6 socket has the form ::ffff:a.b.c.d. Its last 4 of 16
        // bytes, from offset 12, are the IPv4 address, and it is treated like one, loopback
        // included.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            const char *v4 = reinterpret_cast<const char *>(&in6->sin6_addr) + 12;
            if (quint8(v4[0]) == 127)
                return;
            family = kFamilyInternet;
            address = QByteArray(v4, 4);
        } else {
            family = kFamilyInternet6;
            address = QByteArray(reinterpret_cast<const char *>(&in6->sin6_addr), 16);
        }
    }
}

// The first MIT-MAGIC-COOKIE-1 entry for the display, as the X client
// library picks it; empty when there is none.
QByteArray CookieFor(int fd, int number)
{
    quint16 family = 0;
    QByteArray address;
    AuthAddress(fd, family, address);
    const QByteArray num = QByteArray::number(number);
    for (const TXauthEntry &e : ReadXauthority()) {
        // Order matters: the first fitting entry in the file wins, even if a more specific one
        // follows.
        const bool addressMatches = e.Family == kFamilyWild || (e.Family == family && e.Address == address);
        if (addressMatches && (e.Number.isEmpty() || e.Number == num) && e.Name == "MIT-MAGIC-COOKIE-1")
            return e.Data;
    }
    return {};
}

// Low byte first, to agree with the 'l' that opens the request: 11 becomes 0b 00.
void AppendCard16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}

void AppendPadded(QByteArray &b, const QByteArray &data)
{
    b.append(data);
    // Fills up to a multiple of four: the 18-byte protocol name gets 2 zeros, a 16-byte cookie
    // none. The outer % 4 turns a filling of 4 into 0.
    b.append((4 - data.size() % 4) % 4, '\0');
}

// Sends the connection setup and reads the server's verdict: true when it
// accepts us; otherwise the reason in err.
bool X11SetupAccepted(int fd, int number, const QDeadlineTimer &deadline, QString &err)
{
    // Without a cookie the name and the data both go out empty, and the server decides whether it
    // lets us in anyway.
    const QByteArray cookie = CookieFor(fd, number);
    const QByteArray authName = cookie.isEmpty() ? QByteArray() : QByteArrayLiteral("MIT-MAGIC-COOKIE-1");
    QByteArray req;
    req.append('l'); // little-endian byte order for the numbers below
    req.append('\0');
    AppendCard16(req, 11);
    AppendCard16(req, 0);
    // The lengths count the bytes without their padding. With a 16-byte cookie they are 18 and 16,
    // and the request is 12 + 20 + 16 = 48 bytes long.
    AppendCard16(req, quint16(authName.size()));
    AppendCard16(req, quint16(cookie.size()));
    AppendCard16(req, 0);
    AppendPadded(req, authName);
    AppendPadded(req, cookie);
    // MSG_NOSIGNAL turns a connection closed by the server into an error here; otherwise SIGPIPE
    // would end the process.
    if (::send(fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL) != req.size()) {
        err = ErrnoText(errno);
        return false;
    }
    // The reply opens with the status; a refusal carries its reason from
    // byte 8 on, byte 1 giving its length.
    QByteArray reply;
    // Grows as the reply becomes known: 1 for the status, 2 once that says refused, then 8 plus
    // the reason's length, so 30 for a reason of 22 bytes. An acceptance returns at once and
    // leaves the rest unread.
    qsizetype want = 1;
    while (reply.size() < want) {
        const int r = PollUntil(fd, POLLIN, deadline);
        if (r <= 0)
            break;
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buf, n);
        if (quint8(reply[0]) == 1)
            return true;
        if (quint8(reply[0]) == 0)
            want = reply.size() >= 2 ? 8 + quint8(reply[1]) : 2;
        else
            break;
    }
    // Covers a time-out, a read error and a server that closed the connection without a word.
    if (reply.isEmpty()) {
        err = QStringLiteral("no answer to the connection setup");
        return false;
    }
    const quint8 status = quint8(reply[0]);
    QString reason;
    if (status == 0 && reply.size() >= 8 + qsizetype(quint8(reply[1])))
        reason = QString::fromLatin1(reply.mid(8, quint8(reply[1]))).trimmed();
    else if (status == 2)
        reason = QStringLiteral("further authentication required");
    err = QStringLiteral("connection refused by the server") + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    return false;
}

// ---------------------------------------------------------------------------

bool ProbeWayland(const QDeadlineTimer &deadline, QString &why)
{
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty()) {
        why = QStringLiteral("WAYLAND_DISPLAY is not set");
        return false;
    }
    QString path = name;
    // A relative name is looked up in the runtime directory, so wayland-0 with /run/user/1000
    // gives /run/user/1000/wayland-0; an absolute path is used as it stands.
    if (!QDir::isAbsolutePath(name)) {
        const QString runtime = XdgRuntimeDir();
        if (runtime.isEmpty()) {
            why = QStringLiteral("WAYLAND_DISPLAY=%1: XDG_RUNTIME_DIR is not set to an absolute path").arg(name);
            return false;
        }
        path = runtime + QLatin1Char('/') + name;
    }
    QString err;
    TFd fd(ConnectUnix(path, false, deadline, err));
    if (fd.Get() < 0) {
        why = QStringLiteral("WAYLAND_DISPLAY=%1: %2").arg(name, err);
        return false;
    }
    return true;
}

int ConnectTcp(const QString &host, int port, const QDeadlineTimer &deadline, QString &err)
{
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Leaves out addresses of a family for which this machine has no address configured.
    hints.ai_flags = AI_ADDRCONFIG;
    struct addrinfo *list = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &list);
    if (rc != 0) {
        err = QString::fromLocal8Bit(gai_strerror(rc)).toLower();
        return -1;
    }
    int fd = -1;
    // Tries the addresses in the resolver's order until one connects or the deadline passes; after
    // several failures err holds the last one.
    for (auto *ai = list; ai && fd < 0 && !deadline.hasExpired(); ai = ai->ai_next)
        fd = ConnectUntil(ai->ai_addr, ai->ai_addrlen, deadline, err);
    ::freeaddrinfo(list);
    return fd;
}

bool ProbeX11(const QDeadlineTimer &deadline, QString &why)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        why = QStringLiteral("DISPLAY is not set");
        return false;
    }
    TX11Address a;
    if (!ParseX11Display(display, a)) {
        why = QStringLiteral("DISPLAY=%1: not a display name").arg(display);
        return false;
    }
    QString err;
    TFd fd;
    switch (a.Kind) {
    case TX11Address::TKind::Local:
        // The abstract socket is tried first, then the file of the same name. If both fail, the
        // reason reported is the second one's.
        fd.Reset(ConnectUnix(a.SocketPath, true, deadline, err));
        if (fd.Get() < 0)
            fd.Reset(ConnectUnix(a.SocketPath, false, deadline, err));
        break;
    case TX11Address::TKind::Socket:
        fd.Reset(ConnectUnix(a.SocketPath, false, deadline, err));
        break;
    case TX11Address::TKind::Tcp:
        fd.Reset(ConnectTcp(a.Host, 6000 + a.Number, deadline, err));
        break;
    }
    // The setup is sent only over an open socket, and whichever step failed has filled err. The
    // probe's connection is closed on return in either case.
    if (fd.Get() < 0 || !X11SetupAccepted(fd.Get(), a.Number, deadline, err)) {
        why = QStringLiteral("DISPLAY=%1: %2").arg(display, err);
        return false;
    }
    return true;
}

} // namespace

// Sets address back to its defaults first, but a false result can leave it partly filled, so it is
// to be used only after true.
bool ParseX11Display(const QString &display, TX11Address &address)
{
    address = TX11Address();
    if (display.isEmpty())
        return false;
    // Tested before looking for a colon, because a socket's path may contain one. Whether this
    // applies depends on the socket existing at the time of the call.
    if (display.startsWith(QLatin1Char('/')) && IsSocket(display)) {
        address.Kind = TX11Address::TKind::Socket;
        address.SocketPath = display;
        return true;
    }
    // The last colon, since an IPv6 host has colons of its own: "[::1]:0" splits into "[::1]" and
    // "0".
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    QString host = display.left(colon);
    // Display number, then an optional ".screen".
    QString rest = display.mid(colon + 1);
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    // The screen has to be a number but is then dropped: "localhost:10.0" leaves display 10.
    if (dot >= 0) {
        bool screenOk = false;
        rest.mid(dot + 1).toUInt(&screenOk);
        if (!screenOk)
            return false;
        rest.truncate(dot);
    }
    bool ok = false;
    const uint number = rest.toUInt(&ok);
    // The bound keeps the TCP port valid: 6000 + 59535 = 65535. toUInt would take a leading plus
    // sign, so that is refused separately.
    if (!ok || rest.startsWith(QLatin1Char('+')) || number > 59535)
        return false;
    address.Number = int(number);

    if (host.startsWith(QLatin1Char('/'))) {
        address.Kind = TX11Address::TKind::Socket;
        address.SocketPath = host;
        return true;
    }
    if (host.endsWith(QLatin1Char(':')))
        return false; // DECnet "host::n"
    QString protocol;
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    // An explicit protocol stands before the slash: "tcp/box:1" gives "tcp" and "box". Without
    // one, the host decides below.
    if (slash >= 0) {
        protocol = host.left(slash);
        host = host.mid(slash + 1);
    }
    // The brackets only set an IPv6 address apart from the display number; getaddrinfo wants it
    // without them.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const bool local = host.isEmpty() || host == QLatin1String("unix");
    if (protocol.isEmpty())
        protocol = local ? QStringLiteral("unix") : QStringLiteral("tcp");
    if (protocol == QLatin1String("unix") || protocol == QLatin1String("local")) {
        if (!local)
            return false;
        address.Kind = TX11Address::TKind::Local;
        address.SocketPath = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        return true;
    }
    // The three are treated alike: inet and inet6 do not restrict the address family that
    // ConnectTcp tries.
    if (protocol == QLatin1String("tcp") || protocol == QLatin1String("inet") || protocol == QLatin1String("inet6")) {
        if (host.isEmpty() || host == QLatin1String("unix"))
            return false;
        address.Kind = TX11Address::TKind::Tcp;
        address.Host = host;
        return true;
    }
    return false;
}

// Looks at DISPLAY alone, whatever QT_QPA_PLATFORM says. A negative time-out counts as 0, and why
// may be null and is written only on failure.
bool X11DisplayAnswers(QString *why, int timeoutMs)
{
    QString reason;
    if (ProbeX11(QDeadlineTimer(qMax(timeoutMs, 0)), reason))
        return true;
    if (why)
        *why = reason;
    return false;
}

// Collects all fitting entries, where CookieFor takes the first, and makes no connection to the
// display. An unreadable display name gives an empty result, as does a file without a fitting
// entry.
QByteArray XauthorityFor(const QString &display)
{
    TX11Address a;
    if (!ParseX11Display(display, a))
        return {};
    const QByteArray number = QByteArray::number(a.Number);
    const QByteArray host = HostName();
    QList<QPair<quint16, QByteArray>> network;
    if (a.Kind == TX11Address::TKind::Tcp)
        network = NetworkAddresses(a.Host);
    QByteArray result;
    for (const TXauthEntry &e : ReadXauthority()) {
        if (!e.Number.isEmpty() && e.Number != number)
            continue;
        // Entries under this machine's host name are taken for TCP displays too, because a
        // loopback connection is looked up under that name, see AuthAddress. The check for an
        // empty host keeps a failed gethostname from matching entries with an empty address.
        const bool ours = e.Family == kFamilyWild || (e.Family == kFamilyLocal && !host.isEmpty() && e.Address == host)
                          || network.contains(qMakePair(e.Family, e.Address));
        if (ours)
            result += SerializeXauth(e);
    }
    return result;
}

bool DisplayAnswers(QString *why, int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(timeoutMs, 0));
    QStringList platforms;
    const QString qpa = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt accepts a list with plugin options after a colon: "wayland;xcb:opt" gives "wayland" and
    // "xcb", tried in that order.
    for (const QString &entry : qpa.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        platforms.append(entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower());
    if (platforms.isEmpty()) {
        // Left to Qt, only a display whose variable is set can be reached.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            platforms.append(QStringLiteral("wayland"));
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            platforms.append(QStringLiteral("xcb"));
        if (platforms.isEmpty()) {
            if (why)
                *why = QString::fromUtf8(VL_TR_NOOP("neither WAYLAND_DISPLAY nor DISPLAY is set"));
            return false;
        }
    }

    QStringList reasons;
    for (const QString &p : std::as_const(platforms)) {
        QString reason;
        // These platforms draw without a display server, so there is nothing to connect to.
        if (p == QLatin1String("offscreen") || p == QLatin1String("minimal"))
            return true;
        // The prefix also covers variants such as wayland-egl, which use the same socket.
        if (p.startsWith(QLatin1String("wayland"))) {
            if (ProbeWayland(deadline, reason))
                return true;
        } else if (p == QLatin1String("xcb")) {
            if (ProbeX11(deadline, reason))
                return true;
        } else {
            // For other plugins there is no probe; they count as not answering, and the next in
            // the list is tried.
            reason = QStringLiteral("QT_QPA_PLATFORM=%1: cannot be checked").arg(p);
        }
        reasons.append(reason);
    }
    // One reason for each platform tried, in the order of the attempts.
    if (why)
        *why = reasons.join(QStringLiteral("; "));
    return false;
}

} // namespace vl
