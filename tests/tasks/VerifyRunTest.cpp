// Whole verify runs without windows: backups made by the backup run of
// this process, verify task files written key by key and run through the
// module's RunVerifyTask, checked by the exit code and the lines the run
// added to its task log; the window's own start and its new tasks derived
// from backup tasks.
#include "backup/RunJobFixture.h"
#include "common/MessageRecorder.h"
#include "core/FakeVolumes.h"
#include "tasks/TaskFileCommon.h"
#include "tasks/VerifyDialog.h"
#include "tasks/VerifyTaskWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

namespace vl::test {
namespace {

class VerifyRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        VerifyModule().BackupForm = &Form;
        VerifyModule().IniName = Settings + QStringLiteral("/Velkor.ini");
    }
    void TearDown() override
    {
        FreeVerifyDialog();
        VerifyModule() = TVerifyModule();
        RunJobTest::TearDown();
    }

    QString VerifyTask(const QString &AName, const QString &ASource, const QString &ADest,
                       const TVerifyIniSetup &ASetup = {})
    {
        return WriteVerifyTask(Tasks + QLatin1Char('/') + AName + QStringLiteral(".vfj"), ASource, ADest, ASetup);
    }

    TRun Verify(const QString &ATask)
    {
        const QString log = TaskLog(ATask);
        const qint64 from = QFileInfo(log).size();
        ProgExitCode = 0;
        TRun r;
        r.Result = RunVerifyTask(ATask, 0, 0, 0, TInteraction::iaQuiet);
        r.Exit = ProgExitCode;
        r.Log = QString::fromUtf8(ReadIfExists(log).mid(from)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return r;
    }

    // The sample tree backed up by the real backup run into Dest as it
    // is (destination layout 2) with the fixture's task settings.
    void BackUpSample(const std::function<void(TBackupForm &)> &ASetup = {})
    {
        WriteTree(Src, SampleTree());
        const TRun backup = Run(MakeTask(QStringLiteral("backup"), [&](TBackupForm &f) {
            f.DestMode = 2;
            if (ASetup)
                ASetup(f);
        }));
        ASSERT_EQ(backup.Exit, 0) << backup.Log.toStdString();
    }

    static void SetKey(TUnicodeIniFile &AIni, const char *AKey, int AValue) { SetVerifyKey(AIni, AKey, AValue); }

    TBackupForm Form;
};

// Every way an unattended run ends: its exit code and the line of its log
// that says why.
TEST_F(VerifyRunTest, OutcomesEndWithTheirExitCodes)
{
    BackUpSample();
    const QString fakeZip = MakeTempDir(QStringLiteral("zips")) + QStringLiteral("/Data.zip");
    WriteBytes(fakeZip, "PK");
    const struct {
        const char *Label;
        int Exit;
        std::function<QString()> Task;
        QString Line;
    } cases[] = {
        {"every file verified", 0, [&] { return VerifyTask(QStringLiteral("ok"), Dest, Src); },
         QStringLiteral("  Status: OK (4 files verified)")},
        {"missing task file", 1, [&] { return Tasks + QStringLiteral("/absent.vfj"); }, QString()},
        {"backup folder missing", 3,
         [&] { return VerifyTask(QStringLiteral("nobackup"), Dest + QStringLiteral("/gone"), Src); },
         QStringLiteral("  *** Could not find directory: \"%1/gone\" (S)").arg(Dest)},
        {"compare folder missing", 3,
         [&] { return VerifyTask(QStringLiteral("nocompare"), Dest, Src + QStringLiteral("/gone")); },
         QStringLiteral("  *** Could not find directory: \"%1/gone\" (D)").arg(Src)},
        {"archive missing", 3,
         [&] {
             return VerifyTask(QStringLiteral("noarchive"), Dest + QStringLiteral("/None.zip"), Src,
                               [](TUnicodeIniFile &i) { SetKey(i, "VerifyMode", kVerifySingleZip); });
         },
         QStringLiteral("  *** File")},
        {"no backup location", 6, [&] { return VerifyTask(QStringLiteral("nosource"), QString(), Src); },
         QStringLiteral("  *** Please specify the directory to be verified!")},
        {"no compare folder", 6,
         [&] {
             return VerifyTask(QStringLiteral("nodest"), Dest, QString(),
                               [](TUnicodeIniFile &i) { SetKey(i, "Origin", 0); });
         },
         QStringLiteral("  *** Please specify the directory used for verification!")},
        {"no reference for archives outside drive folders", 6,
         [&] {
             return VerifyTask(QStringLiteral("noref"), fakeZip, QString(),
                               [](TUnicodeIniFile &i) { SetKey(i, "VerifyMode", kVerifyZipPerDir); });
         },
         QStringLiteral("  Status: Verification failed - No information found concerning with which source the "
                        "files are to be compared! (No files verified)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString task = c.Task();
        const TRun r = Verify(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        if (!c.Line.isEmpty())
            EXPECT_FALSE(LineStarting(r.Log, c.Line).isEmpty()) << r.Log.toStdString();
        // A failed run without windows remembers which task failed and
        // where its log is.
        if (c.Exit != 0)
            EXPECT_EQ(Form.FailedTaskPath, task);
    }
    // A run that ends before its walk logs nothing of one.
    EXPECT_TRUE(LineStarting(Verify(Tasks + QStringLiteral("/nosource.vfj")).Log, QStringLiteral("  Compare: "))
                    .isEmpty());
}

// After the backup, one file changes and one is deleted at the source:
// exactly those two fail and the status counts them.
TEST_F(VerifyRunTest, ChangedAndDeletedSourceFilesAreErrors)
{
    BackUpSample();
    WriteBytes(Src + QStringLiteral("/a/one.txt"), QByteArray(1000, 'x'));
    ASSERT_TRUE(QFile::remove(Src + QStringLiteral("/c/three.txt")));
    // Log level 2 with the summary of errors.
    const TRun r = Verify(VerifyTask(QStringLiteral("changed"), Dest, Src, [](TUnicodeIniFile &i) {
        SetKey(i, "LogFile", 2 | TBackupForm::kLogSummary);
    }));
    EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
    EXPECT_FALSE(LineStarting(r.Log, QStringLiteral("  Status: 2 errors during verification (4 files verified)"))
                     .isEmpty())
        << r.Log.toStdString();
    const QStringList lines = r.Log.split(QLatin1Char('\n'));
    const qsizetype summary = lines.indexOf(QStringLiteral("  *** Summary of errors:"));
    ASSERT_GE(summary, 0) << r.Log.toStdString();
    // The failed comparison is numbered into the summary; the missing
    // reference is a warning line of its own.
    const QStringList entries = lines.mid(summary + 1).filter(QRegularExpression(QStringLiteral("^      => ")));
    ASSERT_EQ(entries.size(), 1) << r.Log.toStdString();
    EXPECT_TRUE(entries.at(0).startsWith(QStringLiteral("      => (1) V: ")) && entries.at(0).contains(QStringLiteral("\"a/one.txt\"")))
        << entries.at(0).toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^  \\*\\*\\* .*\"c/three.txt\" \\(N\\)$"))).size(), 1)
        << r.Log.toStdString();
    for (const QString &name : {QStringLiteral("top.txt"), QStringLiteral("two.bin")})
        EXPECT_TRUE(lines.filter(QStringLiteral("  *** ")).filter(name).isEmpty()) << name.toStdString();
}

// An encrypted single archive whose password nobody gives: the headless
// password prompt answers Cancel, which cancels the run (it never passes an
// archive it could not read).
TEST_F(VerifyRunTest, CancelAtThePasswordPromptCancelsTheRun)
{
    BackUpSample([](TBackupForm &f) {
        f.DestMode = 4;
        f.cbEncrypt.SetChecked(true);
        f.CryptPwd = "secret pass";
        f.cbFixPwd.SetChecked(true);
    });
    const QString zip = Dest + QStringLiteral("/Data.zip");
    ASSERT_TRUE(QFileInfo::exists(zip));
    const auto singleZip = [](TUnicodeIniFile &i) { SetKey(i, "VerifyMode", kVerifySingleZip); };
    // The archive keeps the full paths: the compare folder is the drive.
    const TRun cancelled = Verify(VerifyTask(QStringLiteral("nopass"), zip, QStringLiteral("/"), singleZip));
    EXPECT_EQ(cancelled.Exit, 5) << cancelled.Log.toStdString();
    EXPECT_FALSE(LineStarting(cancelled.Log, QStringLiteral("  Status: Canceled by user")).isEmpty())
        << cancelled.Log.toStdString();
    // With the task's fixed password the same archive verifies.
    const TRun verified = Verify(VerifyTask(QStringLiteral("withpass"), zip, QStringLiteral("/"), [&](TUnicodeIniFile &i) {
        singleZip(i);
        SetVerifyKey(i, "Password", StoredTaskPassword(QStringLiteral("secret pass")));
    }));
    EXPECT_EQ(verified.Exit, 0) << verified.Log.toStdString();
    EXPECT_FALSE(LineStarting(verified.Log, QStringLiteral("  Status: OK (4 files verified)")).isEmpty())
        << verified.Log.toStdString();
}

} // namespace
} // namespace vl::test
