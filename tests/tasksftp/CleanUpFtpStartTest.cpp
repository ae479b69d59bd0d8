// A cleanup task on an FTP server started from its task file, as the
// command line and the schedules start it: the module's unattended start
// connects, runs the server cleanup and closes the log.
#include "backup/RunJobFixture.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "tasks/CleanUpDialog.h"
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

} // namespace
} // namespace vl::test
