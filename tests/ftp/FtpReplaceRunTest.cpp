// Whole runs that replace a file on an FTP server without a security copy,
// where the server will not rename over an existing file or will not rename
// at all: the copy under the final name is never lost, neither in the run
// nor in the next one.
#include "backup/RunJobFixture.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>

namespace vl::test {
namespace {

class FtpReplaceRunTest : public RunJobTest {};

TEST_F(FtpReplaceRunTest, OldCopyKeepsItsNameUntilTheNewOneHasIt)
{
    const struct {
        const char *Label;
        bool NoRenameOver;
        QStringList Refuse;
        int Exit;
        QByteArray OnServer; // a.txt after each run
    } cases[] = {
        {"server renames onto new names only", true, {}, 0, "new\n"},
        {"server refuses every rename", false, {QStringLiteral("RNFR=550 Not allowed")}, 4, "old\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TPyFaults faults;
        faults.NoRenameOver = c.NoRenameOver;
        faults.Refuse = c.Refuse;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
        Src = MakeTempDir(QStringLiteral("src"));
        WriteTree(Src, {{QStringLiteral("a.txt"), "new\n"}});
        const QString old = peer->Root + QStringLiteral("/backup/a.txt");
        WriteTree(peer->Root, {{QStringLiteral("backup/a.txt"), "old\n"}});
        SetTreeTimes(old, ::time(nullptr) - 86400); // older than the source: replaced
        const QString task = MakeTask(QStringLiteral("replace"), [&](TBackupForm &f) {
            f.BuFtp = true;
            f.FtpPar = PeerParams(*peer, QStringLiteral("backup"));
            f.DestMode = 2;
        });
        for (int n = 1; n <= 2; ++n) {
            SCOPED_TRACE(n);
            const TRun run = Run(task);
            EXPECT_EQ(run.Exit, c.Exit) << run.Log.toStdString();
            EXPECT_EQ(ReadIfExists(old), c.OnServer) << run.Log.toStdString();
        }
    }
}

// The server goes away right after the old copy stepped aside (before the
// new one could take its name), and the source file is deleted before the
// next run: that run still puts the old copy back under its name, and the
// run that broke off is no success.
TEST_F(FtpReplaceRunTest, OldCopyMovedAsideComesBackAfterItsSourceIsGone)
{
    TPyFaults faults;
    faults.NoRenameOver = true;
    // The first rename of the new copy is refused (the name is taken); the
    // second one, after the old copy stepped aside, never arrives.
    faults.DropCommand = QStringLiteral("RNFR .a.txt.vltmp");
    faults.DropCommandSkip = 1;
    faults.DropEndsServer = true;
    VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, faults));
    Src = MakeTempDir(QStringLiteral("src"));
    WriteTree(Src, {{QStringLiteral("a.txt"), "new\n"}, {QStringLiteral("b.txt"), "bee\n"}});
    const QString backup = peer->Root + QStringLiteral("/backup");
    WriteTree(peer->Root, {{QStringLiteral("backup/a.txt"), "old\n"}});
    SetTreeTimes(backup + QStringLiteral("/a.txt"), ::time(nullptr) - 86400);
    const QString task = MakeTask(QStringLiteral("aside"), [&](TBackupForm &f) {
        f.BuFtp = true;
        f.FtpPar = PeerParams(*peer, QStringLiteral("backup"));
        f.FtpPar.ConnAttempts = 1;
        f.DestMode = 2;
    });
    const QString aside = backup + QStringLiteral("/..a.txt.vltmp.vltmp");

    const TRun broken = Run(task);
    EXPECT_NE(broken.Exit, 0) << broken.Log.toStdString();
    ASSERT_EQ(ReadIfExists(aside), "old\n") << broken.Log.toStdString();
    ASSERT_FALSE(QFileInfo::exists(backup + QStringLiteral("/a.txt")));

    ASSERT_TRUE(QFile::remove(Src + QStringLiteral("/a.txt")));
    TPyFaults again;
    again.Root = peer->Root;
    again.Port = peer->Port;
    VL_START_PEER(back, StartPyFtpd(TPeerTls::None, again));
    const TRun next = Run(task);
    EXPECT_EQ(next.Exit, 0) << next.Log.toStdString();
    EXPECT_EQ(ReadIfExists(backup + QStringLiteral("/a.txt")), "old\n") << next.Log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(aside)) << next.Log.toStdString();
    EXPECT_TRUE(next.Log.contains(QStringLiteral("File was renamed: \"/backup/..a.txt.vltmp.vltmp\" to \"/backup/a.txt\"")))
        << next.Log.toStdString();
    EXPECT_EQ(ReadIfExists(backup + QStringLiteral("/b.txt")), "bee\n");
}

} // namespace
} // namespace vl::test
