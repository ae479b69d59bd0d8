// A cleanup task on an FTP server started from its task file, as the
// command line and the schedules start it: the module's unattended start
// connects, runs the server cleanup and closes the log.
#include "backup/RunJobFixture.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/CleanUpTreeState.h"
#include "tasks/CleanUpTaskWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace vl::test {
namespace {

class CleanUpFtpStartTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        CleanUpModule().BackupForm = &Form;
        CleanUpModule().IniName = Settings + QStringLiteral("/Velkor.ini");
    }
    void TearDown() override
    {
        FreeCleanUpDialog();
        CleanUpModule() = TCleanUpModule();
        RunJobTest::TearDown();
    }
    TBackupForm Form;
};

TEST_F(CleanUpFtpStartTest, AServerTaskRunsFromItsFile)
{
    VL_START_PEER(peer, StartProftpd());
    const QString backup = peer->Root + QStringLiteral("/backup");
    QDir(backup).removeRecursively();
    for (const char *rel : {"a.txt", "sub/b.txt"}) {
        const QString path = backup + QLatin1Char('/') + QLatin1String(rel);
        QDir().mkpath(QFileInfo(path).path());
        WriteBytes(path, "data");
    }
    const QString task =
        WriteCleanUpTask(Tasks + QStringLiteral("/server.cuj"), QString(), [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "Mode", kCuAgeAll);
            SetCleanUpFtp(i, PeerParams(*peer, QStringLiteral("backup")));
        });
    ProgExitCode = 0;
    EXPECT_EQ(RunCleanupTask(task, 0, 0, TInteraction::iaQuiet), TBuResult::brOK);
    const QString log = QString::fromUtf8(ReadIfExists(TaskLog(task))).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(ProgExitCode, 0) << log.toStdString();
    EXPECT_FALSE(LineStarting(log, QStringLiteral("  Status: OK (2 files deleted)")).isEmpty()) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(backup + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(backup + QStringLiteral("/sub/b.txt")));
}

// A server folder that is the server's root, the login folder or above it
// would empty the whole account: the run is refused with exit code 6 and
// nothing on the server changes. The spellings that say so by themselves
// are refused before connecting, as an invalid key; the login folder by
// its own path and its parent once logged in.
TEST_F(CleanUpFtpStartTest, TheLoginFolderAndAboveAreRefused)
{
    const QString beforeLogin = QStringLiteral("missing or invalid key: Ftp/SubDir");
    const QString afterLogin = QStringLiteral("is the login directory or above it");
    const struct {
        const char *Label;
        bool Proftpd; // else the pyftpdlib peer, whose login folder is "/"
        QString Dir;  // "%1": the login folder's path
        QString Said;
    } cases[] = {
        {"root", false, QStringLiteral("/"), beforeLogin},
        {"empty", false, QString(), beforeLogin},
        {"dot", false, QStringLiteral("."), beforeLogin},
        {"double slash", false, QStringLiteral("//"), beforeLogin},
        {"climbing back", false, QStringLiteral("sub/.."), beforeLogin},
        {"login folder by its path", true, QStringLiteral("%1"), afterLogin},
        {"above the login folder", true, QStringLiteral("%1/.."), afterLogin},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        VL_START_PEER(peer, c.Proftpd ? StartProftpd() : StartPyFtpd());
        for (const char *rel : {"a.txt", "sub/b.txt"})
            PutFile(peer->Root + QLatin1Char('/') + QLatin1String(rel), "data");
        const QString before = TreeState(peer->Root);
        const QString dir = c.Dir.contains(QStringLiteral("%1")) ? c.Dir.arg(peer->LoginDir) : c.Dir;
        const QString task =
            WriteCleanUpTask(Tasks + QStringLiteral("/root.cuj"), QString(), [&](TUnicodeIniFile &i) {
                SetCleanUpKey(i, "Mode", kCuAgeAll);
                SetCleanUpFtp(i, PeerParams(*peer, dir));
            });
        QFile::remove(TaskLog(task));
        ProgExitCode = 0;
        EXPECT_EQ(RunCleanupTask(task, 0, 0, TInteraction::iaQuiet), TBuResult::brError);
        const QString log = QString::fromUtf8(ReadIfExists(TaskLog(task)));
        EXPECT_EQ(ProgExitCode, 6) << log.toStdString();
        EXPECT_TRUE(log.contains(c.Said)) << log.toStdString();
        EXPECT_EQ(TreeState(peer->Root), before);
        FreeCleanUpDialog();
    }
}

} // namespace
} // namespace vl::test
