// `Velkor /verify <task>` and `Velkor /restore <task>` for backups on the
// FTP peers of tests/ftp: a server folder that is not there, a server that
// cannot be reached, and a backup whose names the server got in lower case.
// Checked: the exit code, the lines of the task log and the server's own
// command log.
#include "blackbox/RestoreProgramFixture.h"
#include "common/TcpListener.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "tasks/VerifyDialog.h"
#include "tasks/VerifyTaskWriter.h"

#include <QDir>
#include <QDirIterator>

#include <functional>

using namespace vl;
using namespace vl::test;

namespace {

class VerifyFtpProgramTest : public RestoreProgramTest {
protected:
    QString VerifyTask(const QString &AName, const TFtpParams &APar, const QString &ACompareWith)
    {
        return WriteVerifyTask(Tasks + QLatin1Char('/') + AName + QStringLiteral(".vfj"), QString(), ACompareWith,
                               [&](TUnicodeIniFile &i) { SetVerifyFtp(i, APar); });
    }
    QString RestoreTask(const QString &AName, const TFtpParams &APar)
    {
        return Task(AName, QString(), [&](TUnicodeIniFile &i) { SetRestoreFtp(i, APar); });
    }

    // Every file and folder below ARoot, relative, sorted.
    static QStringList Entries(const QString &ARoot)
    {
        QStringList names;
        for (QDirIterator it(ARoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            names << it.next().mid(ARoot.size() + 1);
        names.sort();
        return names;
    }
};

// A verification or restore reads from the server and makes nothing there:
// a server folder that is not there ends with exit code 3 and the line
// that names it with the server's reply, no MKD is sent; with the task's
// lower-casing of names a folder spelt as it is on the server is found.
TEST_F(VerifyFtpProgramTest, MissingServerFolderIsNeverMade)
{
    VL_START_PEER(peer, StartProftpd());
    const TTree tree{{QStringLiteral("a.txt"), "alpha\n"}};
    WriteTree(peer->Root + QStringLiteral("/Backup"), tree);
    WriteTree(Src, tree);
    const QStringList before = Entries(peer->Root);

    const struct {
        const char *Label;
        QString Dir;
        TTextChange Names;
        int Exit;
    } cases[] = {
        {"missing folder", QStringLiteral("Missing"), TTextChange::tcNone, 3},
        {"missing folder, lower-cased names", QStringLiteral("Missing"), TTextChange::tcLower, 3},
        {"missing folder below one that is there", QStringLiteral("Backup/Gone/Deeper"), TTextChange::tcNone, 3},
        {"folder there, lower-cased names", QStringLiteral("Backup"), TTextChange::tcLower, 0},
    };
    for (const auto &c : cases) {
        TFtpParams par = PeerParams(*peer, c.Dir);
        par.CaseMode = c.Names;
        const QString missing = QStringLiteral("  *** Could not find directory: \"ftp://127.0.0.1:%1/%2\" (Reported error: 550 ")
                                    .arg(peer->Port)
                                    .arg(c.Dir);
        for (const bool verify : {true, false}) {
            SCOPED_TRACE(std::string(c.Label) + (verify ? " - verify" : " - restore"));
            Target = MakeTempDir(QStringLiteral("target"));
            const QString task = verify ? VerifyTask(QStringLiteral("server"), par, Src)
                                        : RestoreTask(QStringLiteral("server"), par);
            const QByteArray logBefore = ReadIfExists(peer->LogFile);
            const TOutcome r = verify ? ToolRun(QStringLiteral("/verify"), task) : RestoreRun(task);
            const QString serverLog = QString::fromUtf8(ReadIfExists(peer->LogFile).mid(logBefore.size()));
            EXPECT_EQ(r.Exit, c.Exit) << r.Err.toStdString() << "\n" << r.Log.toStdString();
            ASSERT_TRUE(serverLog.contains(QStringLiteral("USER velkor"))) << serverLog.toStdString();
            EXPECT_FALSE(serverLog.contains(QStringLiteral("MKD "))) << serverLog.toStdString();
            EXPECT_EQ(Entries(peer->Root), before);
            if (c.Exit != 0) {
                EXPECT_FALSE(LineStarting(r.Log, missing).isEmpty()) << missing.toStdString() << "\n"
                                                                     << r.Log.toStdString();
                EXPECT_FALSE(r.Log.contains(QStringLiteral("Status: OK"))) << r.Log.toStdString();
            } else {
                EXPECT_FALSE(LineStarting(r.Log, verify ? QStringLiteral("  Status: OK (1 file verified)")
                                                        : QStringLiteral("  Status: OK (1 file restored)"))
                                 .isEmpty())
                    << r.Log.toStdString();
            }
        }
    }
}

// A server that cannot be reached: the verification and the restore name
// the cause after the server's address, as a backup does.
TEST_F(VerifyFtpProgramTest, FailedConnectionNamesItsCause)
{
    VL_START_PEER(peer, StartProftpd());
    const uint16_t closed = ClosedPort();
    ASSERT_NE(closed, 0);
    TFtpParams unreachable = PeerParams(*peer, QStringLiteral("plain"));
    unreachable.Port = closed;
    TFtpParams wrongPassword = PeerParams(*peer, QStringLiteral("plain"));
    wrongPassword.Password = "not the password";
    const struct {
        const char *Label;
        TFtpParams Par;
        QString Cause; // a part of the cause in parentheses
    } cases[] = {
        {"closed port", unreachable, QStringLiteral("refused")},
        {"wrong password", wrongPassword, QStringLiteral("530")},
    };
    for (const auto &c : cases) {
        const QString head =
            QStringLiteral("  *** Connection to FTP server failed: ftp://127.0.0.1:%1/plain (").arg(c.Par.Port);
        for (const bool verify : {true, false}) {
            SCOPED_TRACE(std::string(c.Label) + (verify ? " - verify" : " - restore"));
            const QString task = verify ? VerifyTask(QStringLiteral("unreachable"), c.Par, Src)
                                        : RestoreTask(QStringLiteral("unreachable"), c.Par);
            const TOutcome r = verify ? ToolRun(QStringLiteral("/verify"), task) : RestoreRun(task);
            EXPECT_EQ(r.Exit, 3) << r.Err.toStdString() << "\n" << r.Log.toStdString();
            const QString line = LineStarting(r.Log, head);
            ASSERT_FALSE(line.isEmpty()) << r.Log.toStdString();
            EXPECT_TRUE(line.endsWith(QLatin1Char(')'))) << line.toStdString();
            EXPECT_TRUE(line.mid(head.size()).contains(c.Cause, Qt::CaseInsensitive)) << line.toStdString();
        }
    }
}

// A backup whose server lower-cased the names ("Upper.TXT" became
// "upper.txt", the drive folder "Drvroot" "drvroot") is compared with the
// files the names came from: in the source folders through its drive
// folders and with a selected folder, whether the verify task keeps the
// backup's name change or none.
TEST_F(VerifyFtpProgramTest, NamesTheBackupChangedAreComparedWithTheirSources)
{
    VL_START_PEER(peer, StartProftpd());
    const TTree tree{{QStringLiteral("Upper.TXT"), "upper\n"},
                     {QStringLiteral("Sub Dir/Mixed.Txt"), "mixed\n"},
                     {QStringLiteral("lower.txt"), "lower\n"}};
    Src = MakeTempDir(QStringLiteral("Src"));
    WriteTree(Src, tree);
    const struct {
        const char *Folder;
        int DestMode;
    } backups[] = {{"bydrive", 0}, {"flat", 2}};
    for (const auto &b : backups) {
        SCOPED_TRACE(b.Folder);
        TFtpParams par = PeerParams(*peer, QLatin1String(b.Folder));
        par.CaseMode = TTextChange::tcLower;
        const TRun backup = Run(MakeTask(QLatin1String(b.Folder), [&](TBackupForm &f) {
            f.BuFtp = true;
            f.FtpPar = par;
            f.DestMode = b.DestMode;
        }));
        ASSERT_EQ(backup.Exit, 0) << backup.Log.toStdString();
    }
    // The server holds the names in lower case only.
    const QStringList flat = Entries(peer->Root + QStringLiteral("/flat"));
    ASSERT_TRUE(flat.contains(QStringLiteral("upper.txt"))) << flat.join(u'\n').toStdString();
    ASSERT_TRUE(flat.contains(QStringLiteral("sub dir/mixed.txt"))) << flat.join(u'\n').toStdString();
    ASSERT_TRUE(QFileInfo::exists(peer->Root + QStringLiteral("/bydrive/drvroot")))
        << Entries(peer->Root + QStringLiteral("/bydrive")).join(u'\n').toStdString();

    const struct {
        const char *Label;
        QString Dir;
        QString CompareWith; // empty: the source folders
    } modes[] = {
        {"source directory", QStringLiteral("bydrive"), QString()},
        {"selected directory", QStringLiteral("flat"), Src},
    };
    for (const auto &m : modes) {
        for (const TTextChange names : {TTextChange::tcLower, TTextChange::tcNone}) {
            SCOPED_TRACE(std::string(m.Label) + (names == TTextChange::tcNone ? " - task without name change" : ""));
            TFtpParams par = PeerParams(*peer, m.Dir);
            par.CaseMode = names;
            const QString task = VerifyTask(QStringLiteral("names"), par, m.CompareWith);
            const TOutcome r = ToolRun(QStringLiteral("/verify"), task);
            EXPECT_EQ(r.Exit, 0) << r.Err.toStdString() << "\n" << r.Log.toStdString();
            EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  Status: OK (3 files verified)"))) << r.Log.toStdString();
        }
    }
}

} // namespace
