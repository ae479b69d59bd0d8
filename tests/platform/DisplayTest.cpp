/*
 * Probes display addresses against fake servers that run on threads inside the test process, so no
 * real display is needed. A test first clears the display variables, then binds a listener and
 * hands its descriptor to a fake server, and last points the environment at that socket and calls
 * the probe. The listener has to exist before the probe runs, since a connect made earlier would
 * be refused. Parsing of display names and the filtering of Xauthority entries are checked without
 * a server, from tables of inputs and expected results.
 */
#include "platform/Display.h"

#include "common/TestUtils.h"

#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

using namespace vl;
using vl::test::TScopedEnv;

namespace {

// How a fake display server treats the one connection it takes.
enum class TPeer {
    AcceptOnly, // accepts and closes (a Wayland compositor for the probe)
    Silent,     // accepts and never answers
    X11,        // reads the X11 setup; accepts it when the cookie matches
};

// Sixteen different bytes, so a shifted, cut or reordered copy cannot compare equal by chance.
const QByteArray kCookie = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// A listening socket with a thread that serves one connection the way Peer
// says. Cookie: the MIT cookie an X11 peer insists on (empty: any).
class TFakeServer {
public:
    TFakeServer(int listenFd, TPeer peer, QByteArray cookie = {})
        : FFd(listenFd), FPeer(peer), FCookie(std::move(cookie))
    {
        // A failed listen (-1) starts no thread, so the destructor has nothing to join and the
        // test can report it through Listening().
        if (FFd >= 0)
            FThread = std::thread([this] { Serve(); });
    }
    ~TFakeServer()
    {
        // The join comes before the close because the thread still polls and accepts on FFd;
        // closed early, the number could be reused for another file. It also means that leaving
        // the scope waits for Serve to end.
        if (FThread.joinable())
            FThread.join();
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Listening() const { return FFd >= 0; }

private:
    void Serve()
    {
        struct pollfd p = {FFd, POLLIN, 0};
        // The three second limit lets the destructor's join return even when the probe never
        // connects, which is the expected course in some failing cases.
        if (::poll(&p, 1, 3000) <= 0)
            return;
        const int c = ::accept(FFd, nullptr, nullptr);
        if (c < 0)
            return;
        // Bounds each read as well, so a client that connects and then sends too little cannot
        // hold the thread for good.
        struct timeval tv = {3, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        if (FPeer == TPeer::Silent) {
            // Reading on until the client closes, or until three seconds pass without data, keeps
            // the connection open. Closing it at once would show the probe an end of stream
            // instead of silence.
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
        } else if (FPeer == TPeer::X11) {
            unsigned char head[12];
            if (::recv(c, head, sizeof head, MSG_WAITALL) == 12) {
                // The fixed part of the setup request holds the length of the authorisation name
                // in bytes 6-7 and of its data in bytes 8-9. They are read low byte first, so the
                // client has to ask for little-endian order.
                const int nameLen = head[6] | head[7] << 8;
                const int dataLen = head[8] | head[9] << 8;
                // Name and data are each padded to a multiple of four. For MIT-MAGIC-COOKIE-1 (18
                // bytes) and a 16 byte cookie the padding is 2 + 0, so rest takes 36 bytes and the
                // cookie starts at offset 20.
                const int pad = (4 - nameLen % 4) % 4 + (4 - dataLen % 4) % 4;
                QByteArray rest(nameLen + dataLen + pad, '\0');
                // A client without authorisation sends two zero lengths: nothing more is read,
                // data stays empty, and only a server with no cookie of its own accepts it.
                if (rest.isEmpty() || ::recv(c, rest.data(), size_t(rest.size()), MSG_WAITALL) == rest.size()) {
                    const QByteArray data = rest.mid(nameLen + (4 - nameLen % 4) % 4, dataLen);
                    if (FCookie.isEmpty() || data == FCookie) {
                        // Status 1, protocol 11.0 and a length of zero for what follows: just the
                        // head of a success reply, which suffices for the probe but not for a
                        // client that wants to draw.
                        const char ok[8] = {1, 0, 11, 0, 0, 0, 0, 0};
                        ::send(c, ok, sizeof ok, MSG_NOSIGNAL);
                    } else {
                        const QByteArray reason("No protocol specified\n");
                        QByteArray no;
                        // A refusal is status 0, the length of the reason in bytes, then the
                        // version. The explicit 4 is needed because the literal contains zero
                        // bytes.
                        no.append(char(0)).append(char(reason.size())).append("\x0b\0\0\0", 4);
                        // The length of the rest counts units of four bytes: the reason has 22
                        // bytes, (22 + 3) / 4 = 6 units, and two zero bytes fill it up to 24.
                        no.append(char((reason.size() + 3) / 4)).append('\0');
                        no.append(reason).append((4 - reason.size() % 4) % 4, '\0');
                        ::send(c, no.constData(), size_t(no.size()), MSG_NOSIGNAL);
                    }
                }
            }
        }
        ::close(c);
    }

    // Owned from construction on and closed by the destructor; -1 when the listen failed.
    int FFd;
    TPeer FPeer;
    QByteArray FCookie;
    std::thread FThread;
};

// Returns a listening descriptor that the caller owns, or -1. The path and one more byte must fit
// into sun_path.
int ListenUnix(const QByteArray &path, bool abstract)
{
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.constData(), size_t(path.size()));
    // The extra byte is the leading zero of an abstract name or the closing zero of a file path.
    // An abstract name counts every byte of the given length, so passing sizeof addr would bind
    // another name, padded with zeros, that no client looks for.
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Binds to loopback only, so the fake server is not reachable from other machines. A port in use
// gives -1, on which FreeDisplay tries the next number.
int ListenTcp(int port)
{
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// A display number whose listener could be set up (abstract X11 socket or
// TCP port 6000+n), with that listener; nullopt when all were taken.
std::optional<std::pair<int, int>> FreeDisplay(bool tcp)
{
    // Starts well above the low numbers that real displays usually take. Binding is itself the
    // test for a free number, so there is no gap between finding it and holding it; with tcp the
    // ports run from 6047 to 6099.
    for (int n = 47; n < 100; ++n) {
        const int fd = tcp ? ListenTcp(6000 + n) : ListenUnix("/tmp/.X11-unix/X" + QByteArray::number(n), true);
        if (fd >= 0)
            return std::make_pair(n, fd);
    }
    return std::nullopt;
}

// One Xauthority entry in its big-endian file form.
QByteArray XauthEntry(quint16 family, const QByteArray &address, const QByteArray &number, const QByteArray &name,
                      const QByteArray &data)
{
    QByteArray b;
    // High byte first: a length of 18 is written as 00 12. The wild entry with a 16 byte cookie
    // thus takes 2 + 2 + 2 + (2 + 18) + (2 + 16) = 44 bytes.
    auto u16 = [&](int v) { b.append(char(v >> 8)).append(char(v & 0xff)); };
    u16(family);
    for (const QByteArray *f : {&address, &number, &name, &data}) {
        u16(int(f->size()));
        b.append(*f);
    }
    return b;
}

// Clears what the probe reads, so the machine's own display plays no part.
struct TCleanDisplayEnv {
    TScopedEnv Env{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr},
                   {"XAUTHORITY", nullptr}, {"XDG_RUNTIME_DIR", nullptr}};
};

} // namespace

TEST(Display, ParsesDisplayNames)
{
    using K = TX11Address::TKind;
    const struct {
        const char *Display;
        bool Ok;
        K Kind;
        const char *Where; // socket path or host
        int Number;
    } cases[] = {
        {":0", true, K::Local, "/tmp/.X11-unix/X0", 0},
        {":1.0", true, K::Local, "/tmp/.X11-unix/X1", 1},
        {"unix:12.3", true, K::Local, "/tmp/.X11-unix/X12", 12},
        {"unix/:5", true, K::Local, "/tmp/.X11-unix/X5", 5},
        {"localhost:10.0", true, K::Tcp, "localhost", 10},
        {"tcp/example.test:2", true, K::Tcp, "example.test", 2},
        {"[::1]:3", true, K::Tcp, "::1", 3},
        {"/no/such/dir/org.x:0", true, K::Socket, "/no/such/dir/org.x", 0},
        {"", false, K::Local, "", 0},
        {"foo", false, K::Local, "", 0},
        {":", false, K::Local, "", 0},
        {":x", false, K::Local, "", 0},
        {":0.x", false, K::Local, "", 0},
        {":-1", false, K::Local, "", 0},
        {"host::0", false, K::Local, "", 0},
        {"unix/host:0", false, K::Local, "", 0},
        {"tcp/:0", false, K::Local, "", 0},
        {"decnet/host:0", false, K::Local, "", 0},
    };
    for (const auto &c : cases) {
        TX11Address a;
        // An assertion, not an expectation: after a wrong verdict the fields of the address would
        // mean nothing. For rejected names they are not looked at.
        ASSERT_EQ(ParseX11Display(QString::fromUtf8(c.Display), a), c.Ok) << c.Display;
        if (!c.Ok)
            continue;
        EXPECT_EQ(a.Kind, c.Kind) << c.Display;
        // A TCP address is judged by its host, the two socket kinds by their path. The screen
        // after the dot is dropped: "unix:12.3" gives X12 and number 12.
        EXPECT_EQ(c.Kind == K::Tcp ? a.Host : a.SocketPath, QString::fromUtf8(c.Where)) << c.Display;
        EXPECT_EQ(a.Number, c.Number) << c.Display;
    }
}

TEST(Display, WaylandSocketAnswers)
{
    TCleanDisplayEnv clean;
    const QString dir = vl::test::MakeTempDir(QStringLiteral("run"));
    TFakeServer server(ListenUnix(QFile::encodeName(dir + QStringLiteral("/wayland-7")), false), TPeer::AcceptOnly);
    ASSERT_TRUE(server.Listening());
    TFakeServer absolute(ListenUnix(QFile::encodeName(dir + QStringLiteral("/abs")), false), TPeer::AcceptOnly);
    ASSERT_TRUE(absolute.Listening());

    const struct {
        const char *Name;
        bool Runtime;
        bool Answers;
    } cases[] = {
        {"wayland-7", true, true},
        {"wayland-7", false, false}, // a relative name needs XDG_RUNTIME_DIR
        {"wayland-8", true, false},
    };
    for (const auto &c : cases) {
        TScopedEnv env{{"WAYLAND_DISPLAY", c.Name}, {"XDG_RUNTIME_DIR", c.Runtime ? dir : QString()}};
        QString why;
        EXPECT_EQ(DisplayAnswers(&why), c.Answers) << c.Name << " " << why.toStdString();
        // The reason has to name the variable and its value exactly when the probe fails.
        EXPECT_EQ(why.contains(QStringLiteral("WAYLAND_DISPLAY=") + QLatin1String(c.Name)), !c.Answers) << why.toStdString();
    }
    // An absolute path has to work while XDG_RUNTIME_DIR is unset.
    TScopedEnv env{{"WAYLAND_DISPLAY", dir + QStringLiteral("/abs")}};
    EXPECT_TRUE(DisplayAnswers());
}

TEST(Display, StaleDisplayFailsFast)
{
    TCleanDisplayEnv clean;
    // A socket file of that name may belong to a real server, which would answer and spoil the
    // case.
    if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X97")))
        GTEST_SKIP() << "display :97 exists here";
    TScopedEnv env{{"DISPLAY", ":97"}};
    QElapsedTimer t;
    t.start();
    QString why;
    EXPECT_FALSE(DisplayAnswers(&why, 5000));
    // Far below the 5000 ms allowed: a display nobody listens on must fail at once instead of
    // using up the timeout.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(why.startsWith(QStringLiteral("DISPLAY=:97: "))) << why.toStdString();
}

TEST(Display, X11ServersAnswer)
{
    TCleanDisplayEnv clean;
    const QString dir = vl::test::MakeTempDir(QStringLiteral("x"));
    const QString path = dir + QStringLiteral("/X0");

    // File socket by path, the abstract socket of ":n", TCP port 6000+n.
    {
        // No cookie is given, so this server accepts whatever authorisation the probe finds, even
        // from the Xauthority file in the user's home.
        TFakeServer server(ListenUnix(QFile::encodeName(path), false), TPeer::X11);
        ASSERT_TRUE(server.Listening());
        TScopedEnv env{{"DISPLAY", path + QStringLiteral(":0")}};
        QString why;
        EXPECT_TRUE(DisplayAnswers(&why)) << why.toStdString();
    }
    if (auto free = FreeDisplay(false)) {
        TFakeServer server(free->second, TPeer::X11);
        TScopedEnv env{{"DISPLAY", QStringLiteral(":%1.0").arg(free->first)}};
        QString why;
        EXPECT_TRUE(DisplayAnswers(&why)) << why.toStdString();
    }
    if (auto free = FreeDisplay(true)) {
        TFakeServer server(free->second, TPeer::X11);
        TScopedEnv env{{"DISPLAY", QStringLiteral("127.0.0.1:%1").arg(free->first)}};
        QString why;
        EXPECT_TRUE(DisplayAnswers(&why)) << why.toStdString();
    } else {
        std::cout << "no free TCP display port: TCP form not tried\n";
    }
}

TEST(Display, X11AuthorisationDecides)
{
    TCleanDisplayEnv clean;
    const QString dir = vl::test::MakeTempDir(QStringLiteral("x"));
    const QString sock = dir + QStringLiteral("/X0");
    const QString xauth = dir + QStringLiteral("/xauth");
    const QByteArray mit("MIT-MAGIC-COOKIE-1");
    // Passing one byte less than the size keeps the last byte zero, so the name is terminated even
    // if it was cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);

    const struct {
        const char *What;
        QByteArray File;
        bool Answers;
    } cases[] = {
        {"wild entry", XauthEntry(65535, "", "", mit, kCookie), true},
        {"local entry for this host and display", XauthEntry(256, host, "0", mit, kCookie), true},
        {"entry for another display", XauthEntry(256, host, "1", mit, kCookie), false},
        {"entry for another host", XauthEntry(256, "elsewhere", "0", mit, kCookie), false},
        {"wrong cookie", XauthEntry(65535, "", "", mit, QByteArray(16, 'x')), false},
        {"no file", QByteArray(), false},
    };
    for (const auto &c : cases) {
        // Binding fails on a path that already exists, and closing the last server's socket left
        // its file behind. The old xauth file must go too, or the "no file" case would read the
        // cookie of the case before.
        QFile::remove(sock);
        QFile::remove(xauth);
        if (!c.File.isNull())
            vl::test::WriteBytes(xauth, c.File);
        TFakeServer server(ListenUnix(QFile::encodeName(sock), false), TPeer::X11, kCookie);
        ASSERT_TRUE(server.Listening());
        TScopedEnv env{{"DISPLAY", sock + QStringLiteral(":0")}, {"XAUTHORITY", xauth}};
        QString why;
        EXPECT_EQ(DisplayAnswers(&why), c.Answers) << c.What << ": " << why.toStdString();
        EXPECT_EQ(why.contains(QStringLiteral("No protocol specified")), !c.Answers) << c.What << ": " << why.toStdString();
    }
}

// What a program of another account gets of our Xauthority file: the
// entries a client of that display may pick, as stored, and none of other
// displays or hosts.
TEST(Display, XauthorityForADisplayHoldsOnlyItsEntries)
{
    TCleanDisplayEnv clean;
    const QString dir = vl::test::MakeTempDir(QStringLiteral("xa"));
    const QByteArray mit("MIT-MAGIC-COOKIE-1");
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // The length is given because the address contains zero bytes, at which a plain literal would
    // end.
    const QByteArray loopback("\x7f\x00\x00\x01", 4);
    const QByteArray local7 = XauthEntry(256, host, "7", mit, kCookie);
    const QByteArray local8 = XauthEntry(256, host, "8", mit, QByteArray(16, '8'));
    const QByteArray elsewhere7 = XauthEntry(256, "elsewhere", "7", mit, QByteArray(16, 'e'));
    const QByteArray wild = XauthEntry(65535, "", "", mit, QByteArray(16, 'w'));
    const QByteArray net7 = XauthEntry(0, loopback, "7", mit, QByteArray(16, 'n'));
    const QByteArray net8 = XauthEntry(0, loopback, "8", mit, QByteArray(16, 'm'));
    const QString xauth = dir + QStringLiteral("/xauth");
    // The cookies differ by fill byte, so a mismatch shows which entry was wrongly kept or
    // dropped. Expected results follow the order of this file.
    vl::test::WriteBytes(xauth, local7 + local8 + elsewhere7 + wild + net7 + net8);
    // Has no wild entry, so a result of local8 alone proves that HOME's file was read and not the
    // one above.
    vl::test::WriteBytes(dir + QStringLiteral("/.Xauthority"), local8 + elsewhere7);

    const struct {
        const char *Display;
        QString File; // XAUTHORITY; empty: unset, HOME's .Xauthority
        QByteArray Expected;
    } cases[] = {
        {":7", xauth, local7 + wild},
        {"unix:7.0", xauth, local7 + wild},
        {":8", xauth, local8 + wild},
        {":9", xauth, wild},
        {"127.0.0.1:7", xauth, local7 + wild + net7},
        {"not a display", xauth, QByteArray()},
        {":7", dir + QStringLiteral("/missing"), QByteArray()},
        {":8", QString(), local8},
    };
    for (const auto &c : cases) {
        TScopedEnv env{{"XAUTHORITY", c.File.isEmpty() ? nullptr : vl::test::TEnvValue(c.File)}, {"HOME", dir}};
        EXPECT_EQ(XauthorityFor(QString::fromLatin1(c.Display)).toHex(), c.Expected.toHex())
            << c.Display << " " << c.File.toStdString();
    }
}

TEST(Display, SilentServerTimesOut)
{
    TCleanDisplayEnv clean;
    const QString sock = vl::test::MakeTempDir(QStringLiteral("x")) + QStringLiteral("/X0");
    TFakeServer server(ListenUnix(QFile::encodeName(sock), false), TPeer::Silent);
    ASSERT_TRUE(server.Listening());
    // The bare socket path, without the ":0" that the other tests append, has to be accepted too.
    TScopedEnv env{{"DISPLAY", sock}};
    QElapsedTimer t;
    t.start();
    QString why;
    EXPECT_FALSE(DisplayAnswers(&why, 200));
    // The lower bound shows that the probe really waited, with some slack for timers. The upper
    // one lies below the server's own three seconds, so it was the probe's timeout that ended the
    // wait.
    EXPECT_GE(t.elapsed(), 150);
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_TRUE(why.contains(QStringLiteral("no answer"))) << why.toStdString();
}

TEST(Display, PlatformChoice)
{
    TCleanDisplayEnv clean;
    const QString dir = vl::test::MakeTempDir(QStringLiteral("run"));
    TFakeServer server(ListenUnix(QFile::encodeName(dir + QStringLiteral("/wayland-0")), false), TPeer::AcceptOnly);
    ASSERT_TRUE(server.Listening());

    const struct {
        const char *Qpa;
        bool Wayland;
        bool Answers;
    } cases[] = {
        {nullptr, false, false},
        {"offscreen", false, true},
        {"minimal", false, true},
        {"xcb;offscreen", false, true},
        {"xcb", true, false}, // Qt would not try the Wayland display that answers
        {"eglfs", false, false},
        {nullptr, true, true},
        {"wayland;xcb", true, true},
    };
    // Two cases connect, though the server's thread accepts once. The second connection waits in
    // the backlog of the still open listener, which is enough for its connect to succeed.
    for (const auto &c : cases) {
        TScopedEnv env{{"QT_QPA_PLATFORM", c.Qpa},
                       {"WAYLAND_DISPLAY", c.Wayland ? "wayland-0" : nullptr},
                       {"XDG_RUNTIME_DIR", dir}};
        QString why;
        EXPECT_EQ(DisplayAnswers(&why), c.Answers) << (c.Qpa ? c.Qpa : "(unset)") << " " << why.toStdString();
        EXPECT_EQ(why.isEmpty(), c.Answers);
    }
    QString why;
    // The variables of the last case are gone with its scope, so this sees the cleared environment
    // again.
    EXPECT_FALSE(DisplayAnswers(&why));
    EXPECT_EQ(why, QStringLiteral("neither WAYLAND_DISPLAY nor DISPLAY is set"));
}
