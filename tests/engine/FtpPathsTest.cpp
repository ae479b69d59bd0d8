// The FTP client's parts that need no server: remote path helpers, listing
// lists, the name mapping, error texts, settings, time comparison, the
// protocol log, and the refusals that must happen before any network
// traffic.
#include "engine/FtpUtils.h"

#include "common/TcpListener.h"
#include "common/TestUtils.h"

#include <QFile>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace vl {
namespace {

using namespace vl::test;
using namespace Qt::Literals::StringLiterals;

// The call is held as a lambda, so each helper runs inside the checking loop and a mismatch is
// reported with the name of its row.
struct TPathCase {
    QString Name;
    std::function<QString()> Call;
    QString Expected;
};

// The rows fix the edge cases callers lean on. An empty path gets no trailing slash, which would
// turn it into the root, but it does get a leading one. Just one trailing slash is removed, so
// "a//" becomes "a/". The relative path treats backslashes as slashes and ignores case: "\backup"
// against "/Backup/2024/x" leaves "/2024/x", while a path outside the base gives an empty string.
TEST(FtpPaths, Functions)
{
    const TPathCase cases[] = {
        {u"trailing empty"_s, [] { return WithTrailingSlash(u""_s); }, u""_s},
        {u"trailing added"_s, [] { return WithTrailingSlash(u"a/b"_s); }, u"a/b/"_s},
        {u"trailing kept"_s, [] { return WithTrailingSlash(u"a/"_s); }, u"a/"_s},
        {u"leading empty"_s, [] { return WithLeadingSlash(u""_s); }, u"/"_s},
        {u"leading added"_s, [] { return WithLeadingSlash(u"a"_s); }, u"/a"_s},
        {u"leading kept"_s, [] { return WithLeadingSlash(u"/a"_s); }, u"/a"_s},
        {u"without trailing"_s, [] { return WithoutTrailingSlash(u"a//"_s); }, u"a/"_s},
        {u"without trailing none"_s, [] { return WithoutTrailingSlash(u"a"_s); }, u"a"_s},
        {u"slashes"_s, [] { return ToSlashPath(u"\\a\\b/c"_s); }, u"/a/b/c"_s},
        {u"after last"_s, [] { return TextAfterLastDelimiter(u"/"_s, u"a/b/c.txt"_s); }, u"c.txt"_s},
        {u"after last of two"_s, [] { return TextAfterLastDelimiter(u"/\\"_s, u"a/b\\c"_s); }, u"c"_s},
        {u"after last none"_s, [] { return TextAfterLastDelimiter(u"/"_s, u"name"_s); }, u"name"_s},
        {u"dir of bare name"_s, [] { return ExtractFtpDir(u"name"_s); }, u""_s},
        {u"dir mixed"_s, [] { return ExtractFtpDir(u"a/b\\c"_s); }, u"a/b"_s},
        {u"join empty dir"_s, [] { return JoinFtpPath(u""_s, u"n"_s); }, u"n"_s},
        {u"join"_s, [] { return JoinFtpPath(u"/d"_s, u"n"_s); }, u"/d/n"_s},
        {u"relative"_s, [] { return FtpRelativePath(u"\\backup"_s, u"/Backup/2024/x"_s); }, u"/2024/x"_s},
        {u"relative outside"_s, [] { return FtpRelativePath(u"/backup"_s, u"/other/x"_s); }, u""_s},
    };
    for (const TPathCase &c : cases)
        EXPECT_EQ(c.Call(), c.Expected) << c.Name.toStdString();
    EXPECT_TRUE(HasLeadingSlash(u"/a"_s));
    EXPECT_FALSE(HasLeadingSlash(u""_s));
    EXPECT_FALSE(HasLeadingSlash(u"a/"_s));
}

TEST(FtpLists, CaseSensitiveInListingOrder)
{
    TFileList list;
    list.Clear(); // empty: nothing to do
    // Key and stored name differ on purpose: the object under "a.txt" carries "A.TXT", so the
    // lookups below show that IndexOf goes by the key. The names are added unsorted, and a list
    // that sorted them would no longer have "b.txt" at index 0.
    for (const QString &name : {u"b.txt"_s, u"A.txt"_s, u"a.txt"_s})
        list.Add(name, std::make_unique<TFtpFileInfo>(name.toUpper(), 5, 1, 2));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Strings(0), u"b.txt"_s);
    EXPECT_EQ(list.IndexOf(u"a.txt"_s), 2);
    EXPECT_EQ(list.IndexOf(u"A.txt"_s), 1);
    // Differs from the entry at index 0 in case alone, and must not match it.
    EXPECT_EQ(list.IndexOf(u"B.txt"_s), -1);
    EXPECT_EQ(list.Objects(2)->FFileName, u"A.TXT"_s);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOf(u"a.txt"_s), -1);
}

TEST(FtpNames, ModifyAndRetrieve)
{
    // A replaced character becomes a percent sign and four hex digits: ':' is 0x3A, so it turns
    // into "%003A". The case change covers these digits too, which is why the lower-case row
    // expects "%003a" followed by the "b" of the name.
    struct TCase {
        QString Repl;
        TTextChange Case;
        QString Local;
        QString Server;
    } cases[] = {
        {u":"_s, TTextChange::tcUpper, u"a:b"_s, u"A%003AB"_s},
        {u":"_s, TTextChange::tcLower, u"A:B"_s, u"a%003ab"_s},
        {u""_s, TTextChange::tcNone, u"a:b"_s, u"a:b"_s},
        {u":*"_s, TTextChange::tcNone, u"x*y:z"_s, u"x%002Ay%003Az"_s},
        // Paths keep their levels, and mapping a mapped name changes nothing.
        {u"/:%"_s, TTextChange::tcNone, u"d/a:b%c"_s, u"d/a%003Ab%c"_s},
    };
    for (const TCase &c : cases) {
        TExtFtp ftp;
        ftp.SetReplaceChars(c.Repl);
        ftp.SetCaseMode(c.Case);
        const QString server = ftp.ModifyName(c.Local);
        EXPECT_EQ(server, c.Server) << c.Local.toStdString();
        // A second pass must leave the name alone. That is why '%' stays as it is even when it is
        // listed for replacement: escaping it again would alter names that are already mapped.
        EXPECT_EQ(ftp.ModifyName(server), server) << c.Local.toStdString();
    }
    // Decoding accepts hex digits in either case and keeps the case of the other letters. With no
    // replacement characters set, the same text counts as an ordinary name and comes back
    // unchanged.
    TExtFtp ftp;
    ftp.SetReplaceChars(u":"_s);
    EXPECT_EQ(ftp.RetrieveName(u"a%003ab"_s), u"a:b"_s);
    EXPECT_EQ(ftp.RetrieveName(u"a%003AB"_s), u"a:B"_s);
    ftp.SetReplaceChars(u""_s);
    EXPECT_EQ(ftp.RetrieveName(u"a%003ab"_s), u"a%003ab"_s);
}

// Quotes are added when the option is on and the path has a space; "ab" stays bare even then. A
// quote inside a quoted path is doubled, so that it does not end the quoted text early.
TEST(FtpNames, MakeQuotedPath)
{
    TExtFtp ftp;
    EXPECT_EQ(ftp.MakeQuotedPath(u"a b"_s), u"a b"_s);
    ftp.SetUseQuotes(true);
    EXPECT_EQ(ftp.MakeQuotedPath(u"a b"_s), u"\"a b\""_s);
    EXPECT_EQ(ftp.MakeQuotedPath(u"say \"hi\" now"_s), u"\"say \"\"hi\"\" now\""_s);
    EXPECT_EQ(ftp.MakeQuotedPath(u"ab"_s), u"ab"_s);
}

// Serials are positive and reach 20 bytes: each shows as its whole number.
TEST(FtpCert, HexSerialToDecimal)
{
    // The first row is 0x0a * 256 + 0x1b = 2587. "ff:ff:ff:ff" must not come out as -1, and the
    // 20-byte row is 160 bits long, beyond the built-in integer types. Empty or malformed text
    // gives an empty result; "-3" is there because a number parser that accepts signs would let it
    // through.
    const std::pair<QString, QString> cases[] = {
        {u"0a:1b"_s, u"2587"_s},
        {u"00"_s, u"0"_s},
        {u"7f:ff:ff:ff"_s, u"2147483647"_s},
        {u"ff:ff:ff:ff"_s, u"4294967295"_s},
        {u"01:02:03:04:05"_s, u"4328719365"_s},
        {u"7F:3A:9C:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01"_s,
         u"726348860655522204156663909402237411567959211777"_s},
        {u""_s, QString()},
        {u"zz:01"_s, QString()},
        {u"12:-3"_s, QString()},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(HexSerialToDecimal(text), value) << text.toStdString();
}

TEST(FtpErrors, FirstErrorKeptUntilRead)
{
    TExtFtp ftp;
    // The outer blanks are trimmed and line breaks become visible marks, keeping the message on
    // one line. The pair "\r\n" must be matched before the single characters, or it would show as
    // "<CR><LF>" instead of "<EOL>".
    ftp.SetIndyError(u"  550 first\r\nsecond\rthird\nend  "_s);
    ftp.SetIndyError(u"421 later"_s);
    // LastResponseString only looks at the error: GetIndyError still finds it afterwards, and it
    // is that call which clears it.
    EXPECT_EQ(ftp.LastResponseString(), u" (550 first<EOL>second<CR>third<LF>end)"_s);
    EXPECT_EQ(ftp.GetIndyError(), u"Reported error: 550 first<EOL>second<CR>third<LF>end"_s);
    // Read once: now the last reply speaks (none yet).
    EXPECT_EQ(ftp.GetIndyError(), u"Last FTP response: "_s);
    ftp.SetIndyError(u"421 later"_s);
    EXPECT_EQ(ftp.GetIndyError(), u"Reported error: 421 later"_s);
}

TEST(FtpTimes, CompareTimeStamps)
{
    // Times count in days, so one second is 1/86400, while the tolerance is given in seconds. The
    // result is 2 for equal within the tolerance, 1 for an older remote time, 3 for a newer one
    // and 0 when the remote time is 0 or 1.0. With a tolerance of 2, a gap of exactly two seconds
    // is still equal and three seconds is not; such fractions are inexact in binary, so the limit
    // needs care with rounding.
    const TDateTime tm = 45000.5;
    const double sec = 1.0 / 86400;
    const std::tuple<TDateTime, int32_t, int32_t> cases[] = {
        {tm - 2 * sec, 2, 2}, {tm - 3 * sec, 2, 1}, {tm + 2 * sec, 2, 2}, {tm + 3 * sec, 2, 3},
        {tm, 0, 2},           {tm - sec, 0, 1},     {0, 2, 0},            {1.0, 2, 0},
    };
    for (const auto &[remote, delta, expected] : cases)
        EXPECT_EQ(CompareTimeStamps(remote, tm, delta), expected) << remote << " " << delta;
}

TEST(FtpSettings, SetParams)
{
    TExtFtp ftp;
    TFtpParams p;
    p.Host = u"example.org"_s;
    // Only the low 16 bits are kept: 67657 becomes port 2121.
    p.Port = 65536 + 2121;
    p.SecureMode = 1;
    p.TimeOffset = 90;
    p.ResponseTimeOut = 1234;
    p.ConnTimeout = 567;
    p.CertVerify = 2;
    p.Fingerprint = u"AB:CD"_s;
    p.InvalidChars = u":"_s;
    p.Quotes = true;
    p.Passive = false;
    ftp.SetParams(p);
    EXPECT_EQ(ftp.Port, 2121);
    EXPECT_EQ(ftp.Host, u"example.org"_s);
    EXPECT_TRUE(ftp.CanUseTls()); // no certificate files: TLS without a client certificate
    EXPECT_EQ(ftp.UseTLS, TUseTls::utUseExplicitTLS);
    EXPECT_EQ(ftp.DataPortProtection, TDataPortProtection::ftpdpsPrivate);
    EXPECT_EQ(ftp.TimeOffset(), 0); // not used without UseTimeOffset
    EXPECT_EQ(ftp.ReadTimeout, 1234);
    // The response timeout feeds both the read and the listen timeout; the transfer timeout is not
    // derived from it and stays 0.
    EXPECT_EQ(ftp.ListenTimeout, 1234);
    EXPECT_EQ(ftp.ConnectTimeout, 567);
    EXPECT_EQ(ftp.TransferTimeout, 0);
    EXPECT_EQ(ftp.VerifyPeerMode(), 2);
    EXPECT_EQ(ftp.PeerFingerprint(), u"AB:CD"_s);
    // No case setting was given above, so this is what the default in TFtpParams leads to.
    EXPECT_EQ(ftp.CaseMode(), TTextChange::tcLower);
    EXPECT_TRUE(ftp.UseQuotes());
    EXPECT_FALSE(ftp.Passive);
    EXPECT_EQ(ftp.ReplaceChars(), u":"_s);
    EXPECT_EQ(ftp.ServerName(), u"ftps://example.org:2121"_s);
    // The same client takes the changed settings, so a second SetParams must replace the earlier
    // values.
    p.UseTimeOffset = true;
    p.UseIPv6 = true;
    p.Host = u"::1"_s;
    ftp.SetParams(p);
    EXPECT_EQ(ftp.TimeOffset(), 90);
    EXPECT_TRUE(ftp.UseIPv6());
    // An IPv6 address needs brackets, otherwise its colons would run into the one before the port.
    EXPECT_EQ(ftp.ServerName(), u"ftps://[::1]:2121"_s);
    p.SecureMode = 0;
    ftp.SetParams(p);
    EXPECT_EQ(ftp.ServerName(), u"ftp://[::1]:2121"_s);
}

TEST(FtpSettings, TempDirAndTlsFiles)
{
    const QString dir = MakeTempDir();
    WriteBytes(dir + u"/velkorroot.pem"_s, "not a certificate");
    // A trust store OpenSSL cannot load, then certificate files it cannot
    // load: no TLS either way.
    TExtFtp missing(dir, u"velkorroot.pem"_s, u"velkor.crt"_s, u"velkor.key"_s, "pw");
    EXPECT_FALSE(missing.CanUseTls());
    WriteBytes(dir + u"/velkor.crt"_s, "x");
    WriteBytes(dir + u"/velkor.key"_s, "x");
    TExtFtp broken(dir, u"velkorroot.pem"_s, u"velkor.crt"_s, u"velkor.key"_s, "pw");
    EXPECT_FALSE(broken.CanUseTls());
    broken.SetTempDir(u"/tmp/x"_s);
    // The missing slash is added here, and the log name below does not take on the directory.
    EXPECT_EQ(broken.TempDir(), u"/tmp/x/"_s);
    EXPECT_EQ(broken.Logname(), u"FtpLog.txt"_s);
}

// A certificate without its key: TLS cannot be set up, and the error says
// why.
TEST(FtpConnect, TlsRequiredWithUnusableCertificatesFailsBeforeConnecting)
{
    const QString dir = MakeTempDir();
    WriteBytes(dir + u"/velkor.crt"_s, "x");
    const QByteArray expected = "Error creating SSL session. Missing certificate file: " + dir.toUtf8() + "/velkor.key";
    for (int mode : {2, 3}) {
        // A new listener and log for each mode keep one round's connection or text from counting
        // in the next.
        TListener server;
        const QString log = MakeTempDir() + u"/VlFtp.log"_s;
        TExtFtp ftp(dir, u"velkorroot.pem"_s, u"velkor.crt"_s, u"velkor.key"_s, "pw");
        TFtpParams p;
        p.Host = u"127.0.0.1"_s;
        p.Port = server.Port;
        p.SecureMode = mode;
        p.WriteLog = true;
        ftp.SetParams(p);
        ftp.SetLogname(log);
        EXPECT_FALSE(ftp.DoConnect(1, true)) << mode;
        EXPECT_EQ(ftp.GetIndyError(), u"Reported error: "_s + QString::fromUtf8(expected));
        EXPECT_FALSE(server.SomeoneConnected()) << mode;
        // The client still exists at this point, so log lines have to reach the disk as they are
        // written, not when it is destroyed.
        const QByteArray text = ReadBytes(log);
        EXPECT_TRUE(text.contains("Connection to FTP server: 127.0.0.1:" + QByteArray::number(server.Port)));
        EXPECT_TRUE(text.contains("Reported error: " + expected)) << text.constData();
    }
}

// CopyFile is called without connecting first. The listener is there to notice any attempt, and
// each call has just one bad argument, so each result code points to one check.
TEST(FtpConnect, CopyFileChecksLocalSideFirst)
{
    TListener server;
    TExtFtp ftp;
    ftp.Host = u"127.0.0.1"_s;
    ftp.Port = server.Port;
    const QString dir = MakeTempDir();
    EXPECT_EQ(ftp.CopyFile(dir + u"/missing.bin"_s, u"x.bin"_s), ftpSourceMissing);
    WriteBytes(dir + u"/there.bin"_s, "data");
    EXPECT_EQ(ftp.CopyFile(dir + u"/there.bin"_s, u""_s), ftpNoDestName);
    EXPECT_FALSE(server.SomeoneConnected());
}

TEST(FtpLog, SwitchedByWriteLogFile)
{
    const QString log = MakeTempDir() + u"/VlFtp.log"_s;
    TExtFtp ftp;
    ftp.SetLogname(log);
    ftp.LogReconnect(u"before"_s);
    // While logging is off, the file is not even created.
    EXPECT_FALSE(QFile::exists(log));
    ftp.SetWriteLogFile(true);
    ftp.LogReconnect(u"Reported error: 421 gone"_s);
    ftp.SetWriteLogFile(false);
    ftp.LogReconnect(u"after"_s);
    const QByteArray text = ReadBytes(log);
    EXPECT_TRUE(text.contains("Trying to reconnect - Reported error: 421 gone\n"));
    EXPECT_FALSE(text.contains("before"));
    EXPECT_FALSE(text.contains("after"));
}

} // namespace
} // namespace vl
