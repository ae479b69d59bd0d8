// What a server may make the client hold: a directory listing larger than
// any folder a backup keeps fails with a clear error instead of filling the
// memory, and a protocol log takes a bounded amount per run. What a name
// from a listing may make the client do: the tree operations do not enter
// a folder by a name that climbs out of the current one, and a backup's
// synchronisation acts on nothing outside its folder.
#include "engine/FtpUtils.h"

#include "backup/RunJobFixture.h"
#include "common/ScriptPeer.h"
#include "common/TestUtils.h"
#include "platform/VisibleText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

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

// Whole backup runs (in this process, as the schedules start them) whose
// destination is the folder /backup of tests/ftp/hostile_ftpd.py.
class HostileSyncRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        const QString root = MakeTempDir(QStringLiteral("server"));
        Record = root + QStringLiteral("/commands.txt");
        Tree = root + QStringLiteral("/tree.json");
    }

    std::unique_ptr<TScriptPeer> StartServer()
    {
        QFile::remove(Record);
        return StartScriptPeer(QStringLiteral(VL_HOSTILE_FTP_SCRIPT),
                               {QStringLiteral("--no-loop"), QStringLiteral("--record"), Record,
                                QStringLiteral("--tree"), Tree});
    }

    // The server's folder APath and every folder below it as the server
    // holds them now (names, kinds and contents), hashed.
    QByteArray ServerTreeHash(const QString &APath) const
    {
        const QJsonObject all = QJsonDocument::fromJson(ReadIfExists(Tree)).object();
        QJsonObject part;
        for (auto it = all.begin(); it != all.end(); ++it)
            if (it.key() == APath || it.key().startsWith(APath + QLatin1Char('/')))
                part.insert(it.key(), it.value());
        const QByteArray json = QJsonDocument(part).toJson(QJsonDocument::Compact);
        return QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex() + ' ' + json;
    }

    // The DELE, RMD, RNFR and RNTO commands the server received, with the
    // paths they resolved to.
    QStringList Commands() const
    {
        return QString::fromUtf8(ReadIfExists(Record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString Record, Tree;
};

// A task that synchronises /backup, whose listing holds folder names that
// lead out ("../outside", "a/b", "x\y"), in every synchronisation mode, by
// deleting and by renaming: each refused name is an error line, the folder
// beside /backup keeps every entry, the stale file and folder of /backup
// are still dealt with (the sync keeps its place), and the run ends with
// exit code 4, never OK.
TEST_F(HostileSyncRunTest, SynchronisationStaysInItsFolder)
{
    const struct {
        const char *Label;
        int SyncMode;
        bool Rename;
    } cases[] = {
        {"all files", 1, false},
        {"selected files, retain other", 2, false},
        {"selected files, delete other", 3, false},
        {"all files, renamed into copies", 1, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        auto peer = StartServer();
        ASSERT_TRUE(peer);
        const QByteArray outside = ServerTreeHash(QStringLiteral("/outside"));
        ASSERT_TRUE(outside.contains("victim.txt")) << outside.constData();
        // The source holds one file of its own (one that reads as empty
        // would keep its backup whole): everything in /backup is stale.
        WriteBytes(Src + QStringLiteral("/present.txt"), "present\n");
        const QString task = MakeTask(QStringLiteral("sync%1").arg(n++), [&](TBackupForm &f) {
            f.BuFtp = true;
            TFtpParams &p = f.FtpPar;
            p.Host = QStringLiteral("127.0.0.1");
            p.Port = peer->Port;
            p.Username = QStringLiteral("velkor");
            p.Password = "secret";
            p.Directory = QStringLiteral("/backup");
            p.CaseMode = TTextChange::tcNone;
            p.ConnTimeout = 5000;
            p.ResponseTimeOut = 20000;
            f.DestMode = 2;
            f.SyncMode = c.SyncMode;
            f.SyncBefore = true;
            f.KeepSyncCB.SetChecked(c.Rename);
        });
        const TRun r = Run(task);
        EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
        for (const char *name : {"../outside", "a/b", "x\\y"})
            EXPECT_TRUE(HasErrorLineWith(r.Log, QStringLiteral("Entry name leads outside the directory: \"/backup/")
                                                    + VisibleText(QLatin1String(name)) + QLatin1Char('"')))
                << name << "\n" << r.Log.toStdString();
        EXPECT_TRUE(HasErrorLineWith(r.Log, QStringLiteral("Warning: There were errors during synchronization!")))
            << r.Log.toStdString();
        const QString status = LineStarting(r.Log, QStringLiteral("  Status: "));
        EXPECT_FALSE(status.isEmpty()) << r.Log.toStdString();
        EXPECT_FALSE(status.startsWith(QStringLiteral("  Status: OK"))) << status.toStdString();

        EXPECT_EQ(ServerTreeHash(QStringLiteral("/outside")), outside);
        const QStringList commands = Commands();
        for (const QString &d : commands)
            EXPECT_TRUE(d.section(QLatin1Char(' '), 1).startsWith(QStringLiteral("/backup/"))) << d.toStdString();
        // The stale file and the stale empty folder beside the refused names
        // are still dealt with, in /backup.
        const QString file = c.Rename ? QStringLiteral("RNFR ") : QStringLiteral("DELE ");
        const QString folder = c.Rename ? QStringLiteral("RNFR ") : QStringLiteral("RMD ");
        EXPECT_TRUE(commands.contains(file + QStringLiteral("/backup/old.txt"))) << commands.join(u'\n').toStdString();
        EXPECT_TRUE(commands.contains(folder + QStringLiteral("/backup/empty"))) << commands.join(u'\n').toStdString();
    }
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
