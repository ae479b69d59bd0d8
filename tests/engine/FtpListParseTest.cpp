// The FTP client's layer without a real server: listing parsers, text
// encodings, the socket's time-outs and abort, and the protocol dialogue
// against a scripted peer (replies, login with proxies, TLS refusals).
#include "engine/FtpClient.h"

#include "common/TcpListener.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <atomic>
#include <mutex>
#include <thread>

namespace vl {
namespace {

using namespace std::chrono;
using TKind = ENetError::TKind;

// Omitted parts are zero, so a date given alone means midnight: At(2023, 1, 15) is 15 January at
// 00:00.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// TDateTime counts days, so the tolerance of 0.5 / 86400000 is half a millisecond. That absorbs
// floating-point rounding but still tells .123 from .124. The listing line goes into the message
// because all the cases of a table share this one check.
void ExpectTime(TDateTime AActual, TDateTime AExpected, const char *ALine)
{
    EXPECT_NEAR(AActual, AExpected, 0.5 / 86400000.0)
        << ALine << ": " << FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), AActual).toStdString();
}

// ---- LIST lines -------------------------------------------------------------

struct TListCase {
    const char *Line;
    const char *Name;
    TFtpItemType Type;
    int64_t Size;
    TDateTime When;
};

TEST(FtpListParse, UnixAndDosLines)
{
    // Passing a fixed "today" keeps the results independent of the clock. Lines with a time of day
    // carry no year, and this date decides it: "Mar  3 14:07" lies before 1 June and becomes 2024.
    const TDateTime today = At(2024, 6, 1, 12, 0);
    // Some details matter beyond the plain fields. 5000000000 needs more than 32 bits, a trailing
    // blank belongs to a Unix name, and a trailing CR is dropped. Link targets are cut at " -> ".
    // Two-digit years fall in both centuries (24 is 2024, 99 is 1999), 12:00AM is hour 0 and
    // 02:15PM is 14:15.
    const TListCase cases[] = {
        {"-rw-r--r--   1 owner    group        1234 Jan 15  2023 report.txt", "report.txt", TFtpItemType::ditFile, 1234,
         At(2023, 1, 15)},
        {"-rw-r--r--   1 owner    group     5000000000 Mar  3 14:07 big.iso", "big.iso", TFtpItemType::ditFile,
         5000000000LL, At(2024, 3, 3, 14, 7)},
        // A time of day later in the year than today: last year.
        {"-rw-r--r--   1 owner    group          10 Dec 24 10:00 xmas", "xmas", TFtpItemType::ditFile, 10,
         At(2023, 12, 24, 10, 0)},
        {"-rw-r--r--    1 1000     1000           42 Feb 29  2024 leap", "leap", TFtpItemType::ditFile, 42,
         At(2024, 2, 29)},
        {"-rw-------   1 ftp           999 jan  1  2020 nogroup.bin", "nogroup.bin", TFtpItemType::ditFile, 999,
         At(2020, 1, 1)},
        {"lrwxrwxrwx   1 root     root           11 Jan  1  2020 latest -> backup-2020", "latest",
         TFtpItemType::ditSymbolicLink, 11, At(2020, 1, 1)},
        {"-rw-r--r--   1 u        g              10 Jan  1  2020 my file  with blanks.txt ",
         "my file  with blanks.txt ", TFtpItemType::ditFile, 10, At(2020, 1, 1)},
        {"drwxr-xr-x+  2 u        g            4096 Feb  1 12:00 sub dir", "sub dir", TFtpItemType::ditDirectory, 4096,
         At(2024, 2, 1, 12, 0)},
        {"drwxr-xr-x   2 u        g            4096 Feb  1  2021 ..", "..", TFtpItemType::ditDirectory, 4096,
         At(2021, 2, 1)},
        // A group named like a month and a name that looks like a date.
        {"-rw-r--r--   1 u        Mar             7 Apr  2  2022 5 Jan 3 2020 x", "5 Jan 3 2020 x",
         TFtpItemType::ditFile, 7, At(2022, 4, 2)},
        {"-rw-r--r-- 1 u g 5 2023-07-04 09:30 iso.txt", "iso.txt", TFtpItemType::ditFile, 5, At(2023, 7, 4, 9, 30)},
        {"prw-r--r--   1 u        g               0 Jan  1  2020 fifo", "fifo", TFtpItemType::ditOther, 0,
         At(2020, 1, 1)},
        {"01-31-24  02:15PM       <DIR>          Backup Folder", "Backup Folder", TFtpItemType::ditDirectory, 0,
         At(2024, 1, 31, 14, 15)},
        {"12-05-99  12:00AM              12345 old file.zip\r", "old file.zip", TFtpItemType::ditFile, 12345,
         At(1999, 12, 5, 0, 0)},
        {"07-04-2023  23:59                  1 a", "a", TFtpItemType::ditFile, 1, At(2023, 7, 4, 23, 59)},
    };
    for (const TListCase &c : cases) {
        TFtpListItem item;
        // ASSERT ends the test at a refused line, so the checks below never compare the fields of
        // an item that was not filled in.
        ASSERT_TRUE(ParseListLine(QString::fromUtf8(c.Line), item, today)) << c.Line;
        EXPECT_EQ(item.FileName, QString::fromUtf8(c.Name)) << c.Line;
        EXPECT_EQ(item.ItemType, c.Type) << c.Line;
        EXPECT_EQ(item.Size, c.Size) << c.Line;
        ExpectTime(item.ModifiedDate, c.When, c.Line);
        // The server's zone is unknown: both times are the listed one.
        EXPECT_EQ(item.ModifiedDateGMT, item.ModifiedDate) << c.Line;
    }
}

TEST(FtpListParse, NonEntriesAreRefused)
{
    // Several of these differ from a valid line in just one field: a size that is no number, an
    // unknown month, nothing after the blank that ends the date, 30 February, month 13 with day
    // 45, or hour 13 together with PM. Each must be refused as a whole, not accepted with a
    // guessed value.
    const char *lines[] = {
        "total 12",
        "",
        "   ",
        "Hello world, this is no listing",
        "-rw-r--r--   1 u g abc Jan  1  2020 size-not-a-number",
        "drwxr-xr-x   2 u g 4096 Foo  1  2020 no-month",
        "-rw-r--r--   1 u g 10 Jan  1  2020 ",
        "-rw-r--r--   1 u g 10 Feb 30  2020 no-such-day",
        "13-45-24  02:15PM  <DIR>  bad-date",
        "01-31-24  13:15PM  <DIR>  bad-hour",
    };
    for (const char *line : lines) {
        TFtpListItem item;
        EXPECT_FALSE(ParseListLine(QString::fromUtf8(line), item, At(2024, 6, 1))) << line;
    }
}

// ---- MLSD lines -------------------------------------------------------------

TEST(FtpListParse, MlsdLines)
{
    // MLSD times are in UTC and the local column depends on the zone, so it is pinned before
    // anything is parsed. Berlin is one hour ahead in winter and two in summer: 14:25:30 UTC
    // becomes 15:25:30 on 31 January and 16:25:30 on 31 July.
    test::TScopedTimeZone tz("Europe/Berlin");
    struct TCase {
        const char *Line;
        const char *Name;
        TFtpItemType Type;
        int64_t Size;
        // Zero in both time columns means that the line gave no usable time. A shortened one such
        // as 2024013114 has the same result: the entry is still accepted, just without a date.
        TDateTime Gmt;
        TDateTime Local;
    };
    // The facts end at the first blank and the rest is the name, so "weird;name" keeps its
    // semicolon. Fact names and values match in any case, unknown facts are skipped, and "sizd"
    // gives a directory's size. A cdir entry is named "." whatever path the server sent. The line
    // end is removed, but a blank before it stays part of the name.
    const TCase cases[] = {
        {"type=file;size=1024;modify=20240131142530; file name.txt", "file name.txt", TFtpItemType::ditFile, 1024,
         At(2024, 1, 31, 14, 25, 30), At(2024, 1, 31, 15, 25, 30)},
        {"type=dir;sizd=4096;modify=20240731142530.123; dir", "dir", TFtpItemType::ditDirectory, 4096,
         At(2024, 7, 31, 14, 25, 30, 123), At(2024, 7, 31, 16, 25, 30, 123)},
        {"type=cdir;perm=el;modify=20240101000000; /home/velkor", ".", TFtpItemType::ditDirectory, 0,
         At(2024, 1, 1), At(2024, 1, 1, 1, 0)},
        {"type=pdir; ..", "..", TFtpItemType::ditDirectory, 0, 0, 0},
        {"type=OS.unix=slink:/srv/target;size=6; link", "link", TFtpItemType::ditSymbolicLink, 6, 0, 0},
        {"Type=File;Size=7;UNIX.mode=0644;unique=fd01g2;x.custom=a,b; weird;name", "weird;name",
         TFtpItemType::ditFile, 7, 0, 0},
        {"type=OS.unix=chr-4/1;size=0; tty", "tty", TFtpItemType::ditOther, 0, 0, 0},
        {"type=file;modify=2024013114; short-time", "short-time", TFtpItemType::ditFile, 0, 0, 0},
        {"type=file;size=3; trailing blank \r\n", "trailing blank ", TFtpItemType::ditFile, 3, 0, 0},
    };
    for (const TCase &c : cases) {
        TFtpListItem item;
        ASSERT_TRUE(ParseMlsdLine(QString::fromUtf8(c.Line), item)) << c.Line;
        EXPECT_EQ(item.FileName, QString::fromUtf8(c.Name)) << c.Line;
        EXPECT_EQ(item.ItemType, c.Type) << c.Line;
        EXPECT_EQ(item.Size, c.Size) << c.Line;
        ExpectTime(item.ModifiedDateGMT, c.Gmt, c.Line);
        ExpectTime(item.ModifiedDate, c.Local, c.Line);
    }
    // Two of these differ only by a blank: "size=1;" has no separator at all, while "size=1; " has
    // one but an empty name after it. "garbage;fact; x" has the right outline, but its facts lack
    // an equals sign.
    const char *garbage[] = {
        "total 3",
        "drwxr-xr-x   2 u g 4096 Jan  1  2020 unix-line",
        "type=file;size=1;",
        "type=file;size=1; ",
        "garbage;fact; x",
        "",
    };
    for (const char *line : garbage) {
        TFtpListItem item;
        EXPECT_FALSE(ParseMlsdLine(QString::fromUtf8(line), item)) << line;
    }
}

// ---- text encodings ---------------------------------------------------------

// Every name goes out as bytes that read back as the same name, or not at
// all: never with a stand-in character that two names could share.
TEST(FtpClientText, EncodingsOfTheCommandChannel)
{
    using E = TFtpTextEncoding;
    // A byte that cannot be decoded is held as a lone low surrogate, 0xDC00 plus the byte: 0xE9
    // becomes 0xDCE9. Such a code unit does not occur alone in valid text, so encoding can turn it
    // back into the single byte.
    const QString raw = QStringLiteral("caf") + QChar(char16_t(0xDCE9)); // the byte 0xE9 of a name that is no UTF-8
    const struct {
        E Encoding;
        QString Text;
        // False means that EncodeText has to throw; Bytes is then left empty and is not compared.
        bool Carried;
        QByteArray Bytes;
    } cases[] = {
        {E::Latin1, QString::fromUtf8("café ÿ"), true, "caf\xE9 \xFF"},
        {E::Latin1, QString::fromUtf8("αβγ.txt"), false, {}},
        {E::Latin1, QString::fromUtf8("€"), false, {}},
        // 0xE9 would read back as "é", a name of its own.
        {E::Latin1, raw, false, {}},
        {E::UTF8, QString::fromUtf8("αβγ.txt"), true, "\xCE\xB1\xCE\xB2\xCE\xB3.txt"},
        {E::UTF8, raw, true, "caf\xE9"},
        {E::UTF8, QString(QChar(char16_t(0xD800))), false, {}},
        {E::ASCII, QStringLiteral("plain.txt"), true, "plain.txt"},
        {E::ASCII, QString::fromUtf8("café"), false, {}},
        {E::ASCII, raw, true, "caf\xE9"},
    };
    // The client is never connected: encoding depends on the chosen mode alone, and the same
    // object is switched from case to case.
    TFtpClient c;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.Text.toStdString() + " in " + std::to_string(int(k.Encoding)));
        c.SetEncoding(k.Encoding);
        EXPECT_EQ(c.CanEncodeText(k.Text), k.Carried);
        if (k.Carried) {
            EXPECT_EQ(c.EncodeText(k.Text), k.Bytes);
            EXPECT_EQ(c.DecodeText(k.Bytes), k.Text);
        } else {
            try {
                c.EncodeText(k.Text);
                // ADD_FAILURE records the error and lets the loop go on to the remaining cases,
                // where FAIL would leave the test.
                ADD_FAILURE() << "sent";
            } catch (const ENetError &e) {
                EXPECT_EQ(e.Kind, TKind::Protocol);
                EXPECT_TRUE(e.Message.contains(k.Text)) << e.Message.toStdString();
            }
        }
    }
    // Whatever a listing holds decodes to a name that goes back byte for byte.
    QByteArray all;
    // NUL, CR and LF are left out, which leaves 253 byte values. CR and LF delimit lines on the
    // channel and so cannot be part of a name.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all.append(char(b));
    // In ascending order no byte above 0x7F starts a valid UTF-8 sequence, since each lead byte is
    // followed by a higher byte and not by a continuation byte. In UTF8 mode all 128 upper bytes
    // therefore have to survive as undecodable ones.
    for (const E e : {E::Latin1, E::UTF8, E::ASCII}) {
        c.SetEncoding(e);
        EXPECT_EQ(c.EncodeText(c.DecodeText(all)), all) << int(e);
    }
}

// ---- a scripted peer -------------------------------------------------------

// Listens on 127.0.0.1; for the first connection it sends the greeting,
// then answers each line received with the next scripted reply (and
// closes when the script ends). AStall: never send anything.
class TScriptedPeer {
public:
    explicit TScriptedPeer(QList<QByteArray> AReplies, bool AStall = false) : FReplies(std::move(AReplies))
    {
        // The socket is listening before the thread starts, so a test can connect as soon as the
        // constructor returns, even if the thread has not reached accept4 yet.
        FListen = test::ListenLoopback(Port, 4);
        FThread = std::thread([this, AStall] { Run(AStall); });
    }
    ~TScriptedPeer()
    {
        // Shutting down the listening socket wakes a thread still waiting in accept4, as happens
        // when a test never connects. The second shutdown ends a blocked recv. Without them the
        // join below could wait for ever.
        shutdown(FListen, SHUT_RDWR);
        if (FConn >= 0)
            shutdown(FConn, SHUT_RDWR);
        // The join comes before the closes, so no descriptor number is released, and perhaps
        // reused elsewhere, while the thread may still be using it.
        FThread.join();
        close(FListen);
        if (FConn >= 0)
            close(FConn);
    }
    // Returns a copy made under the lock, since the peer's thread may be appending at the same
    // moment.
    QList<QByteArray> Received()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FReceived;
    }
    uint16_t Port = 0;

private:
    void Send(const QByteArray &AReply)
    {
        // The final line break is added here, so a scripted multi-line reply holds only its inner
        // ones. MSG_NOSIGNAL keeps a client that has already gone from killing the test process
        // with SIGPIPE; the result is ignored for the same case.
        const QByteArray data = AReply + "\r\n";
        (void)!send(FConn, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
    }
    void Run(bool AStall)
    {
        FConn = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (FConn < 0)
            return;
        // Input is read and thrown away until the connection ends, so the client sees an open
        // connection on which nothing arrives.
        if (AStall) {
            char c;
            while (recv(FConn, &c, 1, 0) > 0) {
            }
            return;
        }
        qsizetype next = 0;
        Send(FReplies.value(next++));
        // A script holding only the greeting ends the connection at once, without waiting for a
        // command.
        if (next >= FReplies.size()) {
            shutdown(FConn, SHUT_RDWR);
            return;
        }
        // TCP keeps no line boundaries: one recv may bring half a command or several. Incomplete
        // text waits here until its CR LF arrives.
        QByteArray pending;
        char buf[512];
        for (;;) {
            const ssize_t n = recv(FConn, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            pending.append(buf, n);
            qsizetype end;
            while ((end = pending.indexOf("\r\n")) >= 0) {
                {
                    // The line is stored before its reply goes out. Once the client has read a
                    // reply, the command that caused it is sure to be in Received(), so tests can
                    // compare the list without waiting.
                    std::lock_guard<std::mutex> lock(FLock);
                    FReceived << pending.left(end);
                }
                pending.remove(0, end + 2);
                if (next >= FReplies.size()) {
                    // Only a shutdown, not a close: the descriptor stays valid for the destructor,
                    // which also shuts it down and closes it after the join.
                    shutdown(FConn, SHUT_RDWR);
                    return;
                }
                Send(FReplies.value(next++));
            }
        }
    }
    QList<QByteArray> FReplies;
    QList<QByteArray> FReceived;
    // Guards FReceived, which the peer's thread fills while the test's thread reads it. FReplies
    // needs no lock, since only the peer's thread uses it once that has started.
    std::mutex FLock;
    int FListen = -1;
    // Set by the peer's thread, read by the destructor before the join.
    std::atomic<int> FConn{-1};
    std::thread FThread;
};

// Feature lines inside the reply start with a blank, and "211 " with a blank after the code ends
// it. Capabilities() returns the lines between, without that blank.
const QByteArray kFeat = "211-Features:\r\n MDTM\r\n MLST type*;size*;modify*;\r\n UTF8\r\n211 End";

// Collects the dialogue as the protocol log would show it.
class TLines : public TProtocolSink {
public:
    void Sent(const QByteArray &ALine) override { Out << ALine; }
    void Received(const QByteArray &ALine) override { In << ALine; }
    QList<QByteArray> Out, In;
};

TEST(FtpClientDialogue, LoginFeaturesAndMultiLineReplies)
{
    // One greeting and six replies answer exactly USER, PASS, FEAT, TYPE I, PWD and QUIT. An
    // additional command would shift each later reply by one and close the connection early.
    TScriptedPeer peer({"220-Welcome\r\n220-to the test\r\n220 server", "331 Password please", "230 Logged in", kFeat,
                        "200 Binary", "257 \"/home/a \"\"quoted\"\" dir\" is current", "221 Bye"});
    TFtpClient c;
    TLines log;
    // Set before Connect, because the login itself is part of the dialogue checked below.
    c.SetProtocolSink(&log);
    c.Host = QStringLiteral("127.0.0.1");
    c.Port = peer.Port;
    c.Username = QStringLiteral("velkor");
    c.Password = "pa ss";
    c.Connect();
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(c.ServerDescription(), QStringLiteral("Welcome"));
    EXPECT_EQ(c.Capabilities(), QStringList({QStringLiteral("MDTM"), QStringLiteral("MLST type*;size*;modify*;"),
                                             QStringLiteral("UTF8")}));
    EXPECT_TRUE(c.HasFeatures());
    // The lookup ignores case and the parameters after the feature's name: "mlst" finds "MLST
    // type*;size*;modify*;". FeatureIndex counts from zero, so UTF8, the third entry, is 2.
    EXPECT_TRUE(c.SupportsFeature(QStringLiteral("mlst")));
    EXPECT_FALSE(c.SupportsFeature(QStringLiteral("MFMT")));
    EXPECT_EQ(c.FeatureIndex(QStringLiteral("utf8")), 2);
    EXPECT_TRUE(c.CanUseMLS());
    // The server's offer alone is not enough: clearing this option turns the MLS commands off
    // although MLST is still among the features.
    c.UseMLIS = false;
    EXPECT_FALSE(c.CanUseMLS());
    // Inside the quoted path of a 257 reply a doubled quote stands for one, and the text after the
    // closing quote is not part of the path.
    EXPECT_EQ(c.Pwd(), QStringLiteral("/home/a \"quoted\" dir"));
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(peer.Received(), QList<QByteArray>({"USER velkor", "PASS pa ss", "FEAT", "TYPE I", "PWD", "QUIT"}));
    // The password never reaches the protocol log.
    EXPECT_EQ(log.Out, QList<QByteArray>({"USER velkor", "PASS ***", "FEAT", "TYPE I", "PWD", "QUIT"}));
}

TEST(FtpClientDialogue, LoginThroughProxies)
{
    struct TCase {
        TIdFtpProxyType Mode;
        QList<QByteArray> Replies; // after the greeting
        QList<QByteArray> Expected;
    };
    // The modes differ in where the target server and the proxy's own login travel. Two log in to
    // the proxy first and then name the target in USER or SITE; the others pack both logins into
    // one exchange, with the proxy's password joined to PASS or sent as ACCT after a 332.
    const QList<TCase> cases = {
        {TIdFtpProxyType::fpcmUserSite,
         {"331 p", "230 proxy ok", "331 p", "230 ok"},
         {"USER puser", "PASS ppass", "USER velkor@ftp.example:2121", "PASS secret"}},
        {TIdFtpProxyType::fpcmSite,
         {"331 p", "230 proxy ok", "220 connected", "331 p", "230 ok"},
         {"USER puser", "PASS ppass", "SITE ftp.example:2121", "USER velkor", "PASS secret"}},
        {TIdFtpProxyType::fpcmUserPass,
         {"331 p", "230 ok"},
         {"USER velkor@puser@ftp.example:2121", "PASS secret@ppass"}},
        {TIdFtpProxyType::fpcmUserHostFireWallID,
         {"331 p", "332 account", "230 ok"},
         {"USER velkor@ftp.example:2121 puser", "PASS secret", "ACCT ppass"}},
    };
    for (const TCase &tc : cases) {
        QList<QByteArray> replies = {"220 proxy"};
        // After each login come FEAT, refused here, and TYPE I. The refusal must not fail the
        // connection; it only leaves HasFeatures() false.
        replies << tc.Replies << "500 no FEAT" << "200 ok";
        TScriptedPeer proxy(replies);
        TFtpClient c;
        c.Host = QStringLiteral("ftp.example");
        c.Port = 2121;
        c.Username = QStringLiteral("velkor");
        c.Password = "secret";
        c.UseHOST = true; // not sent through FTP proxies: the login names the server
        c.ProxySettings.ProxyType = tc.Mode;
        // The client connects to this address, so the target name ftp.example appears only inside
        // commands and never has to be resolved.
        c.ProxySettings.Host = QStringLiteral("127.0.0.1");
        c.ProxySettings.Port = proxy.Port;
        c.ProxySettings.UserName = QStringLiteral("puser");
        c.ProxySettings.Password = "ppass";
        c.Connect();
        EXPECT_FALSE(c.HasFeatures());
        // The whole list is compared, so a HOST command sent in spite of the proxy would show up
        // here.
        EXPECT_EQ(proxy.Received(), tc.Expected + QList<QByteArray>({"FEAT", "TYPE I"})) << int(tc.Mode);
    }

    TFtpClient custom;
    custom.Host = QStringLiteral("ftp.example");
    custom.ProxySettings.ProxyType = TIdFtpProxyType::fpcmCustomProxy;
    try {
        custom.Connect();
        FAIL() << "a custom proxy connected";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, TKind::Protocol);
        EXPECT_EQ(e.Message, QStringLiteral("Custom FTP proxies are not supported."));
    }
}

TEST(FtpClientDialogue, NegativeRepliesRaiseWithTheirCode)
{
    // The 530 answers the second command, so PASS goes out although no password is set. The code
    // must reach the caller as a number as well as in the text.
    TScriptedPeer peer({"220 hi", "331 p", "530 Login incorrect."});
    TFtpClient c;
    c.Host = QStringLiteral("127.0.0.1");
    c.Port = peer.Port;
    c.Username = QStringLiteral("velkor");
    try {
        c.Connect();
        FAIL() << "logged in";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, TKind::Protocol);
        EXPECT_EQ(e.ReplyCode, 530);
        EXPECT_EQ(e.Message, QStringLiteral("530 Login incorrect."));
    }
    // A refused login also drops the connection; the client is not left open but logged out.
    EXPECT_FALSE(c.Connected());
}

TEST(FtpClientDialogue, LineBreaksInNamesNeverReachTheServer)
{
    // The 230 directly after USER means that no password is wanted, so PASS is missing from the
    // expected commands. There is a single reply for DELE, because the two refused names must
    // cause no traffic.
    TScriptedPeer peer({"220 hi", "230 ok", "500 no FEAT", "200 ok", "250 deleted"});
    TFtpClient c;
    c.Host = QStringLiteral("127.0.0.1");
    c.Port = peer.Port;
    c.Username = QStringLiteral("velkor");
    c.Connect();
    EXPECT_THROW(c.Delete(QStringLiteral("a\r\nDELE important")), ENetError);
    // A bare LF is refused like CR LF, since some servers could take it as the end of a command.
    EXPECT_THROW(c.Delete(QStringLiteral("b\nRMD x")), ENetError);
    c.Delete(QStringLiteral("plain"));
    EXPECT_EQ(peer.Received(), QList<QByteArray>({"USER velkor", "FEAT", "TYPE I", "DELE plain"}));
}

TEST(FtpClientDialogue, TlsModesWithoutTlsOrRefusedByTheServer)
{
    QString error;
    const std::shared_ptr<TTlsContext> tls = TTlsContext::Create({}, {}, {}, {}, error);
    ASSERT_TRUE(tls) << error.toStdString();

    // No TLS context: no connection at all, never a silent plain one.
    for (TUseTls mode : {TUseTls::utUseExplicitTLS, TUseTls::utUseRequireTLS, TUseTls::utUseImplicitTLS}) {
        TScriptedPeer peer({"220 hi"});
        TFtpClient c;
        c.Host = QStringLiteral("127.0.0.1");
        c.Port = peer.Port;
        c.UseTLS = mode;
        try {
            c.Connect();
            FAIL() << "connected without TLS";
        } catch (const ENetError &e) {
            EXPECT_EQ(e.Message, QStringLiteral("Error creating SSL session."));
        }
        // The error has to come before any command is sent, so neither user name nor password
        // leaves in plain text.
        EXPECT_TRUE(peer.Received().isEmpty());
    }

    // Explicit TLS refused: goes on in plain text.
    {
        TScriptedPeer peer({"220 hi", "502 no TLS here", "331 p", "230 ok", "500 no FEAT", "200 ok"});
        TFtpClient c;
        c.SetTlsContext(tls);
        c.Host = QStringLiteral("127.0.0.1");
        c.Port = peer.Port;
        c.Username = QStringLiteral("u");
        c.Password = "p";
        c.UseTLS = TUseTls::utUseExplicitTLS;
        // Protected data connections are asked for, but with the control connection in plain text
        // no PBSZ or PROT may follow; the exact list below would show them.
        c.DataPortProtection = TDataPortProtection::ftpdpsPrivate;
        c.Connect();
        EXPECT_FALSE(c.ControlIsTls());
        EXPECT_EQ(peer.Received(), QList<QByteArray>({"AUTH TLS", "USER u", "PASS p", "FEAT", "TYPE I"}));
    }
    // Required TLS refused: no login.
    {
        // The 331 is there for a client that wrongly goes on: its USER would be answered and
        // recorded, and the list below would no longer match.
        TScriptedPeer peer({"220 hi", "502 no TLS here", "331 p"});
        TFtpClient c;
        c.SetTlsContext(tls);
        c.Host = QStringLiteral("127.0.0.1");
        c.Port = peer.Port;
        c.Username = QStringLiteral("u");
        c.UseTLS = TUseTls::utUseRequireTLS;
        try {
            c.Connect();
            FAIL() << "connected without TLS";
        } catch (const ENetError &e) {
            EXPECT_EQ(e.Kind, TKind::Protocol);
            EXPECT_EQ(e.ReplyCode, 502);
        }
        EXPECT_EQ(peer.Received(), QList<QByteArray>({"AUTH TLS"}));
    }
}

// ---- socket time-outs and abort ----------------------------------------------

TEST(FtpSocket, ReadTimesOutOnASilentPeer)
{
    TScriptedPeer peer({}, true);
    TSocket s;
    s.ReadTimeout = 300;
    s.Connect(QStringLiteral("127.0.0.1"), peer.Port, false);
    const auto start = steady_clock::now();
    try {
        s.ReadLine();
        FAIL() << "read something";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, TKind::ReadTimeout);
    }
    const auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // The lower bound lies a little under the 300 ms set, for timer rounding; the upper one is
    // wide so that a busy machine does not fail the test.
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 3000);
}

TEST(FtpSocket, AbortBreaksABlockedReadFromAnotherThread)
{
    TScriptedPeer peer({}, true);
    TSocket s; // no time-out: only the abort ends the read
    s.Connect(QStringLiteral("127.0.0.1"), peer.Port, false);
    std::thread aborter([&s] {
        // Gives the main thread time to block in Read, so that the abort hits a waiting call and
        // not one still to come.
        std::this_thread::sleep_for(milliseconds(200));
        s.Abort();
    });
    const auto start = steady_clock::now();
    try {
        char buf[16];
        s.Read(buf, sizeof buf);
        // Not FAIL, which would return while the aborter is still joinable; destroying such a
        // std::thread ends the program.
        ADD_FAILURE() << "read something";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, TKind::SocketError);
    }
    // The thread holds a reference to s, so it must have finished before s is closed, used again
    // or destroyed.
    aborter.join();
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 3000);
    EXPECT_FALSE(s.IsOpen());
    s.Close();
    // Usable again after Close.
    s.Connect(QStringLiteral("127.0.0.1"), peer.Port, false);
}

TEST(FtpSocket, RefusedConnectAndClosedPeer)
{
    int port;
    {
        TScriptedPeer gone({"220 bye"});
        // Kept beyond the block: when the peer is destroyed its listening socket closes, which
        // leaves a port number where a connect is refused.
        port = gone.Port;
        TSocket s;
        s.Connect(QStringLiteral("127.0.0.1"), gone.Port, false);
        EXPECT_EQ(s.ReadLine(), QByteArray("220 bye"));
        try {
            s.ReadLine();
            ADD_FAILURE() << "read past the end";
        } catch (const ENetError &e) {
            // An orderly end by the peer has its own kind, apart from the SocketError of the
            // refused connect below, and the socket closes itself on seeing it.
            EXPECT_EQ(e.Kind, TKind::ConnClosed);
        }
        EXPECT_FALSE(s.IsOpen());
    }
    TSocket s;
    try {
        s.Connect(QStringLiteral("127.0.0.1"), uint16_t(port), false);
        FAIL() << "connected to a closed port";
    } catch (const ENetError &e) {
        EXPECT_EQ(e.Kind, TKind::SocketError);
    }
}

} // namespace
} // namespace vl
