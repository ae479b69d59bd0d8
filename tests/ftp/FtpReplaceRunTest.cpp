// Whole runs that replace a file on an FTP server without a security copy,
// where the server will not rename over an existing file or will not rename
// at all: the copy under the final name is never lost, neither in the run
// nor in the next one.
#include "backup/RunJobFixture.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"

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

} // namespace
} // namespace vl::test
