// What a server may make the client hold: a directory listing larger than
// any folder a backup keeps fails with a clear error instead of filling the
// memory, and a protocol log takes a bounded amount per run. What a name
// from a listing may make the client do: the tree operations do not enter
// a folder by a name that climbs out of the current one.
#include "engine/FtpUtils.h"

#include "common/ScriptPeer.h"
#include "common/TestUtils.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vl {
namespace {

using namespace vl::test;

// A connection of ftp to the hostile server APeer.
void ConnectTo(TExtFtp &ftp, const TScriptPeer &APeer)
{
    TFtpParams p;
    p.Host = QStringLiteral("127.0.0.1");
    p.Port = APeer.Port;
    p.Username = QStringLiteral("velkor");
    p.Password = "secret";
    p.CaseMode = TTextChange::tcNone;
    p.ConnTimeout = 5000;
    p.ResponseTimeOut = 20000;
    ftp.SetParams(p);
    ftp.Password = p.Password;
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.GetIndyError().toStdString();
}

// The listing of a folder on tests/ftp/hostile_ftpd.py is 80 MiB long:
// the listing fails and says why; the connection serves on.
TEST(HostileFtp, OverlongListingFailsWithItsReason)
{
    auto peer = StartScriptPeer(QStringLiteral(VL_HOSTILE_FTP_SCRIPT),
                                {QStringLiteral("--listing-bytes"), QString::number(80 * 1024 * 1024)});
    ASSERT_TRUE(peer);
    TExtFtp ftp;
    ASSERT_NO_FATAL_FAILURE(ConnectTo(ftp, *peer));
    ASSERT_TRUE(ftp.ChangeToDir(QStringLiteral("/backup/big"))) << ftp.GetIndyError().toStdString();
    TFileList files;
    EXPECT_FALSE(ftp.GetFileList(files));
    const QString error = ftp.GetIndyError();
    EXPECT_TRUE(error.contains(QStringLiteral("listing is too long"))) << error.toStdString();
    EXPECT_EQ(files.Count(), 0);
    // A normal folder still lists.
    ASSERT_TRUE(ftp.ChangeToDir(QStringLiteral("/outside"))) << ftp.GetIndyError().toStdString();
    ASSERT_TRUE(ftp.GetFileList(files)) << ftp.GetIndyError().toStdString();
    EXPECT_EQ(files.Count(), 1);
}

// DeleteTree, DeleteEmptyDirs and DirFiles given a name that climbs out of
// the current folder (as a server may list one): nothing is entered or
// deleted, the error names the entry, and the client stays where it was.
TEST(HostileFtp, TreeOperationsRefuseANameThatClimbsOut)
{
    const QString record = MakeTempDir(QStringLiteral("record")) + QStringLiteral("/commands.txt");
    auto peer = StartScriptPeer(QStringLiteral(VL_HOSTILE_FTP_SCRIPT),
                                {QStringLiteral("--no-loop"), QStringLiteral("--record"), record});
    ASSERT_TRUE(peer);
    TExtFtp ftp;
    ASSERT_NO_FATAL_FAILURE(ConnectTo(ftp, *peer));
    const struct {
        const char *Label;
        std::function<bool(TExtFtp &, const QString &)> Call; // true: the operation succeeded
    } cases[] = {
        {"DeleteTree", [](TExtFtp &f, const QString &n) { int32_t c = 0; return f.DeleteTree(n, true, c); }},
        {"DeleteEmptyDirs",
         [](TExtFtp &f, const QString &n) { int32_t c = 0; return f.DeleteEmptyDirs(n, true, c, {}); }},
        {"DirFiles", [](TExtFtp &f, const QString &n) { return f.DirFiles(n) > 0; }},
    };
    for (const auto &c : cases) {
        for (const QString &name : {QStringLiteral("../outside"), QStringLiteral("/backup/../outside")}) {
            SCOPED_TRACE(std::string(c.Label) + " " + name.toStdString());
            ASSERT_TRUE(ftp.ChangeToDir(QStringLiteral("/backup"))) << ftp.GetIndyError().toStdString();
            EXPECT_FALSE(c.Call(ftp, name));
            const QString error = ftp.GetIndyError();
            EXPECT_TRUE(error.contains(QStringLiteral("Entry name leads outside the directory: \"")) && error.contains(name))
                << error.toStdString();
            EXPECT_EQ(ftp.GetCurrentDir(), QStringLiteral("/backup"));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(record)) << ReadBytes(record).constData();
    // A safe name is still entered: "empty" goes.
    int32_t files = 0;
    EXPECT_TRUE(ftp.DeleteTree(QStringLiteral("empty"), true, files)) << ftp.GetIndyError().toStdString();
    EXPECT_EQ(ReadBytes(record), QByteArray("RMD /backup/empty\n"));
    EXPECT_EQ(ftp.GetCurrentDir(), QStringLiteral("/backup"));
}

// A protocol log takes at most 32 MiB per run and then one line that says
// the rest is left out; the next run has its own 32 MiB.
TEST(HostileFtp, ProtocolLogIsBoundedPerRun)
{
    const QString name = MakeTempDir(QStringLiteral("log")) + QStringLiteral("/VlFtp.log");
    TProtocolLogFile log(name);
    log.SetActive(true);
    const QByteArray line(1000, 'x');
    constexpr qint64 kLimit = 32 * 1024 * 1024;
    for (int i = 0; i < 40 * 1024; ++i)
        log.Received(line);
    const qint64 first = QFileInfo(name).size();
    EXPECT_GT(first, kLimit - 4096);
    EXPECT_LE(first, kLimit + 4096);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    f.seek(first - 200);
    EXPECT_TRUE(f.readAll().contains("the rest is left out")) << "no closing line";
    f.close();

    log.StartRun();
    log.Status(QStringLiteral("next run"));
    EXPECT_GT(QFileInfo(name).size(), first);
}

} // namespace
} // namespace vl
