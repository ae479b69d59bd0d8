// `Velkor /verify <task> /prompt:quiet` as the command line and the
// schedules start it: the real program without a display, verify task
// files written here, backups made by the backup run of this process.
// Checked: the exit code, the task log, stderr and the event entries.
#include "blackbox/RestoreProgramFixture.h"
#include "tasks/TaskFileCommon.h"
#include "tasks/VerifyDialog.h"
#include "tasks/VerifyTaskWriter.h"

#include <QFileInfo>

#include <functional>

using namespace vl;
using namespace vl::test;

namespace {

// The program runs of the restore tests, with "/verify".
class VerifyProgramTest : public RestoreProgramTest {
protected:
    TOutcome VerifyRun(const QString &ATask) { return ToolRun(QStringLiteral("/verify"), ATask); }

    QString Task(const QString &AName, const QString &ASource, const QString &ADest, const TVerifyIniSetup &ASetup = {})
    {
        return WriteVerifyTask(Tasks + QLatin1Char('/') + AName + QStringLiteral(".vfj"), ASource, ADest, ASetup);
    }
};

// The exit codes of unattended verifications, each with the line of the
// log that says why; a missing task is named in the default log, on
// stderr and in the event log.
TEST_F(VerifyProgramTest, ExitCodesOfTheProgram)
{
    // A plain backup of the sample, and an encrypted archive of it whose
    // password only the backup task knows.
    WriteTree(Src, SampleTree());
    const QString plain = Dest;
    ASSERT_EQ(Run(MakeTask(QStringLiteral("plain"), [](TBackupForm &f) { f.DestMode = 2; })).Exit, 0);
    Dest = MakeTempDir(QStringLiteral("crypt"));
    const QString zip = EncryptedZipBackup();
    ASSERT_FALSE(zip.isEmpty());

    const struct {
        const char *Label;
        int Exit;
        std::function<QString()> MakeTask;
        QString Line; // beginning of a log line (empty: none)
    } cases[] = {
        {"verified", 0, [&] { return Task(QStringLiteral("ok"), plain, Src); },
         QStringLiteral("  Status: OK (4 files verified)")},
        {"missing task", 1, [&] { return Tasks + QStringLiteral("/absent.vfj"); }, QString()},
        {"missing backup folder", 3, [&] { return Task(QStringLiteral("nobackup"), plain + QStringLiteral("/gone"), Src); },
         QStringLiteral("  *** Could not find directory: ")},
        {"a date that does not read", 6,
         [&] {
             return Task(QStringLiteral("nodate"), plain, Src, [](TUnicodeIniFile &i) {
                 SetVerifyKey(i, "Mode", 11);
                 SetVerifyKey(i, "Date", QStringLiteral("someday"));
             });
         },
         QString()},
        {"a changed source file", 4,
         [&] {
             const QString changed = MakeTempDir(QStringLiteral("changed"));
             WriteTree(changed, SampleTree());
             WriteBytes(changed + QStringLiteral("/top.txt"), "top level?");
             return Task(QStringLiteral("changed"), plain, changed);
         },
         QStringLiteral("  Status: 1 error during verification (4 files verified)")},
        {"encrypted archive without a stored password", 5,
         [&] {
             return Task(QStringLiteral("nopass"), zip, QStringLiteral("/"),
                         [](TUnicodeIniFile &i) { SetVerifyKey(i, "VerifyMode", kVerifySingleZip); });
         },
         QStringLiteral("  Status: Canceled by user")},
        {"no backup location", 6, [&] { return Task(QStringLiteral("empty"), QString(), Src); },
         QStringLiteral("  *** Please specify the directory to be verified!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString task = c.MakeTask();
        const TOutcome r = VerifyRun(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Err.toStdString() << "\n" << r.Log.toStdString();
        if (!c.Line.isEmpty()) {
            EXPECT_FALSE(LineStarting(r.Log, c.Line).isEmpty()) << r.Log.toStdString();
        }
        // A failed run without windows names the task and its failure on stderr.
        if (c.Exit != 0) {
            ExpectStderrLine(r.Err, task, c.Exit, c.Line);
        }
    }
    // The missing task is named in the default log, which stderr names.
    const TOutcome missing = VerifyRun(Tasks + QStringLiteral("/absent.vfj"));
    const qsizetype at = missing.Err.indexOf(QStringLiteral(" - log file: "));
    ASSERT_GE(at, 0) << missing.Err.toStdString();
    const QString defaultLog = missing.Err.mid(at + 13).trimmed();
    EXPECT_TRUE(QString::fromUtf8(ReadIfExists(defaultLog))
                    .contains(QStringLiteral(" - File not found: ") + Tasks + QStringLiteral("/absent.vfj")))
        << defaultLog.toStdString();
    // The missing task is an error entry of its own in the event log.
    const QString events = QString::fromUtf8(ReadIfExists(Logs + QStringLiteral("/events.txt")));
    EXPECT_TRUE(events.contains(QStringLiteral(" 0xC0000014: ") + Tasks + QStringLiteral("/absent.vfj")))
        << events.toStdString();
}

// A verification that compared no file has not shown the backup to be
// sound: an empty backup folder (the mount point of a disk not mounted)
// and a filter that takes none of its files end with exit code 3, the line
// that says which, and no "OK".
TEST_F(VerifyProgramTest, NothingVerifiedIsNoSuccess)
{
    WriteTree(Src, SampleTree());
    const QString plain = Dest;
    ASSERT_EQ(Run(MakeTask(QStringLiteral("plain"), [](TBackupForm &f) { f.DestMode = 2; })).Exit, 0);
    const QString mountPoint = MakeTempDir(QStringLiteral("mountpoint"));
    const QString status =
        QStringLiteral("  Status: Verification failed - No backed-up files found to verify (No files verified)");

    const struct {
        const char *Label;
        std::function<QString()> MakeTask;
        QString Line; // why nothing was verified
    } cases[] = {
        {"empty backup folder", [&] { return Task(QStringLiteral("unmounted"), mountPoint, Src); },
         QStringLiteral("  *** The backup folder is empty: \"%1/\"").arg(mountPoint)},
        {"filter that takes no file",
         [&] {
             return Task(QStringLiteral("nomatch"), plain, Src, [](TUnicodeIniFile &i) {
                 SetVerifyKey(i, "FilterMode", int(TFilterMode::fmInclude));
                 SetVerifyKey(i, "Filter", QStringLiteral("*.nomatch"));
             });
         },
         QStringLiteral("  *** No file of the backup folder is selected for verification: \"%1/\"").arg(plain)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString task = c.MakeTask();
        const TOutcome r = VerifyRun(task);
        EXPECT_EQ(r.Exit, 3) << r.Err.toStdString() << "\n" << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r.Log, c.Line)) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r.Log, status)) << r.Log.toStdString();
        EXPECT_FALSE(r.Log.contains(QStringLiteral("Status: OK"))) << r.Log.toStdString();
        ExpectStderrLine(r.Err, task, 3, status);
    }
}

} // namespace
