// Whole backup runs with names beyond Latin-1 towards FTP servers: a server
// that lists UTF8 gets them in UTF-8 with the task's default settings; a
// server without it (proftpd "LangEngine off") gets none of them, each an
// error line of the run, never a name with stand-in characters that a
// second file would overwrite; a task that forces UTF-8 sends them in UTF-8
// there too.
#include "backup/RunJobFixture.h"
#include "common/RawFs.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "platform/VisibleText.h"

#include <gtest/gtest.h>

namespace vl::test {
namespace {

const QString kAlpha = QStringLiteral(u"\u03b1\u03b2\u03b3.txt");
const QString kDelta = QStringLiteral(u"\u03b4\u03b5\u03b6.txt");
// A name that is no UTF-8 on the local side: the byte 0xE9.
const QString kRaw = DecodeFileName(QByteArray("caf\xE9.txt"));

class BackupFtpNamesTest : public RunJobTest {};

TEST_F(BackupFtpNamesTest, NamesBeyondLatin1GoUpOrAreErrors)
{
    const TTree tree{{QStringLiteral("a.txt"), "plain\n"},
                     {kAlpha, "first greek file\n"},
                     {kDelta, "second greek file\n"}};
    const struct {
        const char *Label;
        bool Proftpd;
        bool ServerUtf8;
        bool Force;
        bool Raw; // the source holds kRaw too
        int Exit;
        QString Status;       // the beginning of the status line of the first run
        QStringList Refused;  // names of the error lines
        QStringList OnServer; // afterwards
    } cases[] = {
        {"server lists UTF8", false, true, false, false, 0, QStringLiteral("  Status: OK"), {},
         {QStringLiteral("a.txt"), kAlpha, kDelta}},
        {"server without UTF8", true, false, false, true, 4, QStringLiteral("  Status: 3 errors"),
         {kAlpha, kDelta, kRaw}, {QStringLiteral("a.txt")}},
        {"server without UTF8, task forces it", true, false, true, true, 0, QStringLiteral("  Status: OK"), {},
         {QStringLiteral("a.txt"), kAlpha, kDelta, kRaw}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        VL_START_PEER(peer, c.Proftpd ? StartProftpd(TPeerTls::None, c.ServerUtf8) : StartPyFtpd());
        Src = MakeTempDir(QStringLiteral("src"));
        TTree source = tree;
        if (c.Raw)
            source[kRaw] = "raw name\n";
        for (const auto &[name, data] : source)
            WriteRaw(Src + QLatin1Char('/') + name, data);
        const QString task = MakeTask(QStringLiteral("names"), [&](TBackupForm &f) {
            f.BuFtp = true;
            f.FtpPar = PeerParams(*peer, QStringLiteral("backup"));
            f.FtpPar.ForceUtf8 = c.Force;
            f.DestMode = 2;
        });

        const TRun first = Run(task);
        EXPECT_EQ(first.Exit, c.Exit) << first.Log.toStdString();
        EXPECT_FALSE(LineStarting(first.Log, c.Status).isEmpty()) << first.Log.toStdString();
        // As the log shows the names (a byte that is no UTF-8 as \xHH).
        for (const QString &name : c.Refused)
            EXPECT_TRUE(HasErrorLineWith(first.Log, VisibleText(name)))
                << name.toStdString() << "\n" << first.Log.toStdString();
        TTree expected;
        for (const QString &name : c.OnServer)
            expected[name] = source.at(name);
        EXPECT_EQ(RawFiles(peer->Root + QStringLiteral("/backup")), expected);

        // The next run finds every file it put there under its own name.
        const TRun second = Run(task);
        EXPECT_EQ(second.Exit, c.Exit) << second.Log.toStdString();
        EXPECT_FALSE(LineStarting(second.Log, QStringLiteral("          Backup: 0 of ")).isEmpty()) << second.Log.toStdString();
        EXPECT_EQ(RawFiles(peer->Root + QStringLiteral("/backup")), expected);
    }
}

// A folder the connection cannot carry is never entered: its files must not
// land in the folder above (the reply before, a PWD naming that folder, is
// no answer to a command that could not be sent).
TEST_F(BackupFtpNamesTest, FolderBeyondTheEncodingIsAnErrorNotItsParent)
{
    VL_START_PEER(peer, StartProftpd(TPeerTls::None, false));
    const QString omega = QStringLiteral(u"\u03a9mega");
    Src = MakeTempDir(QStringLiteral("src"));
    WriteTree(Src, {{QStringLiteral("top.txt"), "top\n"}, {QStringLiteral("a/") + omega + QStringLiteral("/x.txt"), "inner\n"}});
    const QString task = MakeTask(QStringLiteral("folders"), [&](TBackupForm &f) {
        f.BuFtp = true;
        f.FtpPar = PeerParams(*peer, QStringLiteral("backup"));
        f.DestMode = 2;
    });

    const TRun run = Run(task);
    EXPECT_EQ(run.Exit, 4) << run.Log.toStdString();
    EXPECT_TRUE(HasErrorLineWith(run.Log, omega)) << run.Log.toStdString();
    EXPECT_EQ(RawFiles(peer->Root + QStringLiteral("/backup")), (TTree{{QStringLiteral("top.txt"), "top\n"}}));
}

// Two source names that one server file would hold - by case where the
// server ignores case, by Unicode form where it normalises, by a byte that
// is no UTF-8 where it replaces such bytes - never both go up: the first
// keeps its file, the second is an error line. The probe of the server
// needs neither SIZE nor names beyond ASCII to tell; what it cannot tell
// counts as taken for one. A server that tells them apart gets both, and
// the probe leaves no file behind. A name the server changed on the way
// is an error line too.
TEST_F(BackupFtpNamesTest, NamesTheServerTakesForOneAreAnErrorNotAReplacedFile)
{
    const QString nfc = QStringLiteral(u"caf\u00e9.txt");
    const QString nfd = QStringLiteral(u"cafe\u0301.txt");
    const QString rawE8 = DecodeFileName(QByteArray("caf\xE8.txt"));
    const struct {
        const char *Label;
        bool FoldCase, FoldNfc;
        QStringList Refuse;
        bool AsciiNames;
        QString First, Second; // the two names in the source
        bool Collide;
        bool Changed; // the name kept on the server is another
    } cases[] = {
        {"case-insensitive server", true, false, {}, false, QStringLiteral("Case.txt"), QStringLiteral("case.txt"), true,
         false},
        {"case-insensitive server without SIZE", true, false, {QStringLiteral("SIZE=502 Command not implemented.")},
         false, QStringLiteral("Case.txt"), QStringLiteral("case.txt"), true, false},
        {"case-insensitive server that takes ASCII names only", true, false, {}, true, QStringLiteral("Case.txt"),
         QStringLiteral("case.txt"), true, false},
        {"normalising server", false, true, {}, false, nfc, nfd, true, false},
        {"server that replaces bytes that are no UTF-8", false, false, {}, false, kRaw, rawE8, true, true},
        {"case-insensitive server, accents apart", true, false, {}, false, nfc, nfd, false, false},
        {"exact server", false, false, {}, false, QStringLiteral("Case.txt"), QStringLiteral("case.txt"), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TPyFaults server;
        server.FoldCase = c.FoldCase;
        server.FoldNfc = c.FoldNfc;
        server.Refuse = c.Refuse;
        server.AsciiNames = c.AsciiNames;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, server));
        Src = MakeTempDir(QStringLiteral("src"));
        const TTree source{{QStringLiteral("a.txt"), "plain\n"}, {c.First, "first\n"}, {c.Second, "second\n"}};
        for (const auto &[name, data] : source)
            WriteRaw(Src + QLatin1Char('/') + name, data);
        const QString task = MakeTask(QStringLiteral("folding"), [&](TBackupForm &f) {
            f.BuFtp = true;
            f.FtpPar = PeerParams(*peer, QStringLiteral("backup"));
            f.DestMode = 2;
        });

        const TRun run = Run(task);
        const TTree onServer = RawFiles(peer->Root + QStringLiteral("/backup"));
        if (!c.Collide) {
            EXPECT_EQ(run.Exit, 0) << run.Log.toStdString();
            EXPECT_EQ(onServer, source);
            continue;
        }
        EXPECT_EQ(run.Exit, 4) << run.Log.toStdString();
        // The walk's order decides which name comes first: its data is on
        // the server (under the name as the server keeps it), the other
        // name is refused.
        TTree others = onServer;
        ASSERT_EQ(others.erase(QStringLiteral("a.txt")), 1u) << run.Log.toStdString();
        ASSERT_EQ(others.size(), 1u) << run.Log.toStdString();
        EXPECT_EQ(onServer.at(QStringLiteral("a.txt")), "plain\n");
        const QByteArray data = others.begin()->second;
        ASSERT_TRUE(data == "first\n" || data == "second\n") << data.toStdString();
        // As the log shows the names (a byte that is no UTF-8 as \xHH).
        const auto shown = [](const QString &AName) { return VisibleText(AName); };
        const QString kept = shown(data == "first\n" ? c.First : c.Second);
        const QString refused = shown(data == "first\n" ? c.Second : c.First);
        const QString refusal = QStringLiteral("  *** Destination name is already used by another file of this "
                                               "directory: \"%1\"");
        EXPECT_TRUE(HasLine(run.Log, refusal.arg(refused))) << run.Log.toStdString();
        if (kept != refused) {
            EXPECT_FALSE(HasLine(run.Log, refusal.arg(kept))) << run.Log.toStdString();
        }
        if (c.Changed) {
            EXPECT_TRUE(HasErrorLineWith(run.Log, QStringLiteral("The FTP server changed the name of the uploaded "
                                                                 "file: \"/backup/")
                                                      + kept + QLatin1Char('"')))
                << run.Log.toStdString();
        }
    }
}

// What the probe of how a server compares names cannot settle, or leaves
// on the server, is a line of the run's log (each file left a warning of
// its own). A listing that does not show the probe's files (dot files or
// names beyond ASCII left out) is no sign of a server that takes names for
// one: the deletions tell, and where even they cannot, names are compared
// as they are, so "Case.txt" and "case.txt" both go up on an exact server.
TEST_F(BackupFtpNamesTest, NameProbeSaysWhatItCouldNotSettleOrLeft)
{
    const QString refuseDelete = QStringLiteral("DELE .velkor-names=550 Not allowed");
    const struct {
        const char *Label;
        bool HideDots, HideNonAscii;
        QStringList Refuse;
        QString DropCommand;
        int DropSkip;
        bool DropEndsServer;
        bool BothCases;  // Case.txt and case.txt both backed up
        int FilesLeft;   // probe files on the server afterwards
        int LinesLeft;   // log lines naming a probe file left
        QString Line;    // a line the log holds ("" none)
    } cases[] = {
        {"listing without dot files", true, false, {}, {}, 0, false, true, 0, 0, {}},
        {"listing without names beyond ASCII", false, true, {}, {}, 0, false, true, 0, 0, {}},
        // The bytes that are no UTF-8 land in one file on this server.
        {"probe files cannot be deleted", false, false, {refuseDelete}, {}, 0, false, true, 5, 5, {}},
        {"listing without dot files, probe files cannot be deleted", true, false, {refuseDelete}, {}, 0, false, true, 5,
         6, QStringLiteral("   => Undecided how the FTP server compares file names (letter case, Unicode form, bytes "
                           "that are no UTF-8) in \"/backup/\"")},
        {"connection dropped during the probe", false, false, {}, QStringLiteral("STOR .velkor-names"), 3, false,
         false, 0, 0,
         QStringLiteral("   => The test of how the FTP server compares file names broke off in \"/backup/\"")},
        {"server gone during the probe", false, false, {}, QStringLiteral("STOR .velkor-names"), 3, true, false, 3, 3,
         QStringLiteral("   => The test of how the FTP server compares file names broke off in \"/backup/\"")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TPyFaults server;
        server.HideDotFiles = c.HideDots;
        server.HideNonAscii = c.HideNonAscii;
        server.Refuse = c.Refuse;
        server.DropCommand = c.DropCommand;
        server.DropCommandSkip = c.DropSkip;
        server.DropEndsServer = c.DropEndsServer;
        VL_START_PEER(peer, StartPyFtpd(TPeerTls::None, server));
        Src = MakeTempDir(QStringLiteral("src"));
        const TTree source{{QStringLiteral("Case.txt"), "upper\n"}, {QStringLiteral("case.txt"), "lower\n"}};
        WriteTree(Src, source);
        const QString task = MakeTask(QStringLiteral("probe"), [&](TBackupForm &f) {
            f.BuFtp = true;
            f.FtpPar = PeerParams(*peer, QStringLiteral("backup"));
            f.FtpPar.ConnAttempts = 1;
            f.DestMode = 2;
        });

        const TRun run = Run(task);
        TTree copies, probeFiles;
        for (const auto &[name, data] : RawFiles(peer->Root + QStringLiteral("/backup")))
            (name.startsWith(QStringLiteral(".velkor-names-")) ? probeFiles : copies)[name] = data;
        if (c.BothCases) {
            EXPECT_EQ(run.Exit, 0) << run.Log.toStdString();
            EXPECT_EQ(copies, source) << run.Log.toStdString();
        } else {
            EXPECT_NE(run.Exit, 0) << run.Log.toStdString();
        }
        EXPECT_EQ(int(probeFiles.size()), c.FilesLeft) << run.Log.toStdString();
        // Lines of the run (the summary of errors repeats them elsewhere).
        const QString left = QStringLiteral("Test file of the FTP name comparison is left on the server: ");
        QStringList leftLines;
        for (const QString &line : run.Log.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("  *** ")) && line.contains(left + QStringLiteral("\"/backup/.velkor-names-")))
                leftLines << line;
        EXPECT_EQ(int(leftLines.size()), c.LinesLeft) << run.Log.toStdString();
        // A file left over is named as it is listed.
        if (!c.HideDots && !c.HideNonAscii) {
            for (const auto &[name, data] : probeFiles)
                EXPECT_TRUE(HasErrorLineWith(run.Log, left + QStringLiteral("\"/backup/") + name + QLatin1Char('"')))
                    << name.toStdString() << "\n" << run.Log.toStdString();
        }
        if (!c.Line.isEmpty()) {
            EXPECT_FALSE(LineStarting(run.Log, c.Line).isEmpty()) << run.Log.toStdString();
        }
    }
}

} // namespace
} // namespace vl::test
