// Whole verify runs without windows: backups made by the backup run of
// this process, verify task files written key by key and run through the
// module's RunVerifyTask, checked by the exit code and the lines the run
// added to its task log; the window's own start and its new tasks derived
// from backup tasks.
#include "backup/RunJobFixture.h"
#include "backup/model/FtpSettings.h"
#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/TcpListener.h"
#include "tasks/ClosedFtpServer.h"
#include "core/ProgramEnv.h"
#include "core/FakeVolumes.h"
#include "tasks/TaskFileCommon.h"
#include "tasks/VerifyDialog.h"
#include "tasks/VerifyTaskWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>

#include <sys/stat.h>
#include <sys/time.h>

#include <functional>
#include <vector>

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
    const uint16_t closed = ClosedPort();
    ASSERT_NE(closed, 0);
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
        {"server not reachable", 3,
         [&] {
             return VerifyTask(QStringLiteral("noserver"), QString(), Src,
                               [&](TUnicodeIniFile &i) { SetVerifyFtp(i, ClosedServer(closed)); });
         },
         QStringLiteral("  *** Connection to FTP server failed: ")},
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
        if (!c.Line.isEmpty()) {
            EXPECT_FALSE(LineStarting(r.Log, c.Line).isEmpty()) << r.Log.toStdString();
        }
        // A failed run without windows remembers which task failed and
        // where its log is.
        if (c.Exit != 0) {
            EXPECT_EQ(Form.FailedTaskPath, task);
        }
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

// Security copies in the backup are no files of the source: the task's
// suffixes leave such files out and its prefixes such folders; where the
// task names none, they count as files without a reference.
TEST_F(VerifyRunTest, SecurityCopiesAreLeftOut)
{
    BackUpSample();
    WriteTree(Dest, {{QStringLiteral("top.txt.bak"), "older top"},
                     {QStringLiteral("a/one.txt.sync"), "older one"},
                     {QStringLiteral("~bak2024/old.txt"), "old"},
                     {QStringLiteral("_sync/stale.txt"), "stale"}});
    const struct {
        const char *Label;
        const char *BakPrefix, *BakSuffix, *SyncPrefix, *SyncSuffix;
        int Exit;
        QString Status;
    } cases[] = {
        {"files and folders", "~bak", "bak", "_sync", "sync", 0, QStringLiteral("  Status: OK (4 files verified)")},
        {"a suffix with a history part", "~bak", "bak#3", "_sync", "sync", 0,
         QStringLiteral("  Status: OK (4 files verified)")},
        {"only folders", "~bak", "", "_sync", "", 4,
         QStringLiteral("  Status: 2 errors during verification (6 files verified)")},
        {"none", "", "", "", "", 4, QStringLiteral("  Status: 4 errors during verification (8 files verified)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const TRun r = Verify(VerifyTask(QStringLiteral("sec"), Dest, Src, [&](TUnicodeIniFile &i) {
            SetVerifyKey(i, "BakPrefix", QString::fromLatin1(c.BakPrefix));
            SetVerifyKey(i, "BakSuffix", QString::fromLatin1(c.BakSuffix));
            SetVerifyKey(i, "SyncPrefix", QString::fromLatin1(c.SyncPrefix));
            SetVerifyKey(i, "SyncSuffix", QString::fromLatin1(c.SyncSuffix));
        }));
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r.Log, c.Status)) << r.Log.toStdString();
    }
}

// Backups in drive folders compare with the drives themselves: the folder
// of one drive with the source folder it holds, a root of drive folders
// with each drive in turn (the counters add up), and a drive that is not
// mounted is a missing compare folder.
TEST_F(VerifyRunTest, DriveFoldersCompareWithTheirDrives)
{
    const QString stick = MakeTempDir(QStringLiteral("stick"));
    WriteTree(stick, {{QStringLiteral("photo.jpg"), "jpeg bytes"}, {QStringLiteral("docs/note.txt"), "note\n"}});
    WriteTree(Src, SampleTree());
    const QByteArray rootMount = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
    // The stick is the vfat volume labelled "USB".
    TFakeVolumes volumes(rootMount + "25 22 8:17 / " + stick.toUtf8() + " rw shared:4 - vfat /dev/sdb1 rw\n");
    const TRun backup = Run(MakeTask(QStringLiteral("drives"), [&](TBackupForm &f) {
        f.DestMode = 0;
        AddSource(f, stick);
    }));
    ASSERT_EQ(backup.Exit, 0) << backup.Log.toStdString();
    const QString srcBackup = Dest + QStringLiteral("/Drvroot") + Src;
    ASSERT_TRUE(QFileInfo(srcBackup).isDir());
    ASSERT_TRUE(QFileInfo(Dest + QStringLiteral("/DrvUSB/docs")).isDir());

    // One drive folder: the source folder it stands for.
    const TRun one = Verify(VerifyTask(QStringLiteral("one"), srcBackup, QString()));
    EXPECT_EQ(one.Exit, 0) << one.Log.toStdString();
    EXPECT_TRUE(HasLine(one.Log, QStringLiteral("  With: ") + Src + QLatin1Char('/'))) << one.Log.toStdString();
    EXPECT_TRUE(HasLine(one.Log, QStringLiteral("  Status: OK (4 files verified)"))) << one.Log.toStdString();

    // The root of both drive folders: each drive with its own header.
    const QString bothTask = VerifyTask(QStringLiteral("both"), Dest, QString());
    const TRun both = Verify(bothTask);
    EXPECT_EQ(both.Exit, 0) << both.Log.toStdString();
    const QStringList lines = both.Log.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^  Compare: "))).size(), 2) << both.Log.toStdString();
    EXPECT_TRUE(HasLine(both.Log, QStringLiteral("  With: /"))) << both.Log.toStdString();
    EXPECT_TRUE(HasLine(both.Log, QStringLiteral("  With: ") + stick + QLatin1Char('/'))) << both.Log.toStdString();
    EXPECT_TRUE(HasLine(both.Log, QStringLiteral("  Status: OK (6 files verified)"))) << both.Log.toStdString();

    // The stick unplugged: its files have nothing to be compared with.
    volumes.SetMountInfo(rootMount);
    const TRun unplugged = Verify(bothTask);
    EXPECT_EQ(unplugged.Exit, 4) << unplugged.Log.toStdString();
    EXPECT_EQ(unplugged.Log.split(QLatin1Char('\n')).filter(QStringLiteral("Directory \":USB:/\" not found!")).size(), 1)
        << unplugged.Log.toStdString();
    EXPECT_TRUE(HasLine(unplugged.Log, QStringLiteral("  Status: 1 error during verification (4 files verified)")))
        << unplugged.Log.toStdString();
}

// A backup on a network share named by its share path: the backup run and
// a verification of the same path both reach it through the share's
// mount, separate files compared with the source and drive folders with
// their drives.
TEST_F(VerifyRunTest, BackupOnAShareIsVerifiedByItsSharePath)
{
    TFakeShare share;
    const struct {
        const char *Label;
        int DestMode;
        bool FromOrigin;
    } cases[] = {{"separate files", 2, false}, {"drive folders", 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString folder = QStringLiteral("bak%1").arg(c.DestMode);
        Dest = share.Path(folder);
        BackUpSample([&](TBackupForm &f) { f.DestMode = c.DestMode; });
        // Drive folders: the folder of the source inside its drive folder.
        const QString below = c.FromOrigin ? QStringLiteral("/Drvroot") + Src : QString();
        EXPECT_EQ(Describe(DestView(share.Local(folder) + below)), Describe(SampleTree()));

        const TRun r = Verify(VerifyTask(folder, share.Path(folder) + below, c.FromOrigin ? QString() : Src));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  With: ") + Src + (c.FromOrigin ? QStringLiteral("/") : QString())))
            << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  Status: OK (4 files verified)"))) << r.Log.toStdString();
    }
}

// A quiet verification of a share whose task names an account but keeps
// no password: a share that is mounted is verified as the backup reached
// it, one that cannot be mounted ends with the share's reason.
TEST_F(VerifyRunTest, QuietRunOnAShareWithAnAccountNeedsNoPassword)
{
    TFakeShare share;
    Dest = share.Path(QStringLiteral("bak"));
    BackUpSample();
    const struct {
        const char *Label;
        QString Source;
        int Exit;
        QString Line;
    } cases[] = {
        {"mounted", share.Path(QStringLiteral("bak")), 0, QStringLiteral("  Status: OK (4 files verified)")},
        {"not mounted", TFakeShare::Unmounted(QStringLiteral("bak")), 3,
         QStringLiteral("  *** Could not find directory: \"//server/gone/bak\" (S) - ") + TFakeShare::UnmountedReason()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const TRun r = Verify(VerifyTask(QStringLiteral("account"), c.Source, Src, [](TUnicodeIniFile &i) {
            i.WriteString(QStringLiteral("User"), QStringLiteral("Username"), QStringLiteral("ann"));
        }));
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_FALSE(LineStarting(r.Log, c.Line).isEmpty()) << r.Log.toStdString();
    }
}

// A backup folder that cannot be read fails the verification with the
// reason, whether it names drive folders to be found ("Source directory")
// or is compared with a chosen folder. Root reads any folder: the runs go
// as an unprivileged user.
TEST_F(VerifyRunTest, AnUnreadableBackupFailsWithItsReason)
{
    BackUpSample();
    const QString locked = Dest + QStringLiteral("/locked");
    WriteTree(locked, {{QStringLiteral("Drvroot/top.txt"), "top level\n"}});
    const struct {
        const char *Label;
        QString Task;
    } cases[] = {
        {"source directory", VerifyTask(QStringLiteral("origin"), locked, QString())},
        {"selected directory", VerifyTask(QStringLiteral("selected"), locked, Src)},
    };
    for (const QString &dir : {Settings, Logs, Tasks, WorkTempDir, Src, Dest})
        ChownTree(dir);
    ASSERT_EQ(::chmod(locked.toUtf8().constData(), 0), 0);
    RunUnprivileged([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Label);
            const TRun r = Verify(c.Task);
            EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
            const QStringList lines = r.Log.split(QLatin1Char('\n'));
            const qsizetype at =
                lines.indexOf(QStringLiteral("  *** Could not read directory: \"%1/\"").arg(locked));
            EXPECT_GE(at, 0) << r.Log.toStdString();
            EXPECT_TRUE(at >= 0 && lines.value(at + 1).contains(QStringLiteral("-> System error: Access denied (0x00000005)")))
                << r.Log.toStdString();
            EXPECT_FALSE(LineStarting(r.Log, QStringLiteral("  Status: 1 error during verification")).isEmpty())
                << r.Log.toStdString();
        }
    });
    ::chmod(locked.toUtf8().constData(), 0700);
}

// A backup whose task was written in German keeps its files in "Lwroot",
// one written in English in "Drvroot": a verify task written in the other
// language finds them, from the backup's root and from a folder inside the
// drive folder.
TEST_F(VerifyRunTest, DriveFoldersOfEitherLanguageAreFound)
{
    const struct {
        const char *Label;
        const char *BackupMask, *VerifyMask, *Folder;
        bool Inside;
    } cases[] = {
        {"German backup, English task, root", "Lw?", "Drv?", "Lwroot", false},
        {"German backup, English task, inside", "Lw?", "Drv?", "Lwroot", true},
        {"English backup, German task, root", "Drv?", "Lw?", "Drvroot", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Dest = MakeTempDir(QStringLiteral("masks"));
        BackUpSample([&](TBackupForm &f) {
            f.DestMode = 0;
            f.DriveId = QString::fromUtf8(c.BackupMask);
        });
        const QString driveFolder = Dest + QLatin1Char('/') + QString::fromUtf8(c.Folder) + Src;
        ASSERT_TRUE(QFileInfo(driveFolder).isDir());
        const TRun r = Verify(VerifyTask(QStringLiteral("masks"), c.Inside ? driveFolder : Dest, QString(),
                                         [&](TUnicodeIniFile &i) {
                                             SetVerifyKey(i, "DriveId", QString::fromUtf8(c.VerifyMask));
                                         }));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        // The root of drive folders: each drive folder with its drive.
        const QString with = c.Inside ? Src + QLatin1Char('/') : QStringLiteral("/");
        EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  With: ") + with)) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  Status: OK (4 files verified)"))) << r.Log.toStdString();
    }
}

// What a verification may touch: the type, mode, times, size and bytes
// (or link target) of everything below ADir, by relative path.
QStringList TreeState(const QString &ADir)
{
    QStringList out;
    QDirIterator it(ADir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            out << path + QStringLiteral(" (gone)");
            continue;
        }
        QString line = QDir(ADir).relativeFilePath(path)
                       + QStringLiteral(" %1 %2 %3.%4").arg(st.st_mode, 0, 8).arg(st.st_size).arg(st.st_mtim.tv_sec)
                             .arg(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode))
            line += QLatin1Char(' ')
                    + QString::fromLatin1(QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha256).toHex());
        else if (S_ISLNK(st.st_mode))
            line += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
        out << line;
    }
    out.sort();
    return out;
}

// Backups a hand or another program changed, and backup roots that only
// look like drive folders: each ends with the exit code that says what was
// found, compares with the right reference, and changes nothing anywhere
// (a verification writes its log and nothing else).
TEST_F(VerifyRunTest, HostileBackupsChangeNothingAndEndWithTheirCodes)
{
    // A volume labelled "archive" is mounted: a folder "drvarchive" must not
    // lead to it.
    const QString archiveVolume = MakeTempDir(QStringLiteral("archivevol"));
    WriteTree(archiveVolume, {{QStringLiteral("unrelated.txt"), "not the source\n"}});
    TFakeVolumes volumes("22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                         "32 22 8:66 / " + archiveVolume.toUtf8() + " rw shared:11 - xfs /dev/sde2 rw\n");
    const auto gzBackup = [&] {
        BackUpSample([](TBackupForm &f) { f.cbCompress.SetChecked(true); });
        ASSERT_TRUE(QFileInfo::exists(Dest + QStringLiteral("/top.txt.gz")));
    };
    // Separate files in drive folders below a root named like one.
    const auto drivesBelow = [&](const QString &ARoot) {
        Dest = MakeTempDir(QStringLiteral("roots")) + QLatin1Char('/') + ARoot;
        QDir().mkpath(Dest);
        BackUpSample([](TBackupForm &f) { f.DestMode = 0; });
        ASSERT_TRUE(QFileInfo(Dest + QStringLiteral("/Drvroot") + Src).isDir());
    };
    const struct {
        const char *Label;
        std::function<void()> Prepare;
        bool FromOrigin; // compared with the source the backup names
        int Exit;
        QStringList Lines, NoLines;
    } cases[] = {
        {"a stray copy of a .gz under another name",
         [&] {
             gzBackup();
             ASSERT_TRUE(QFile::copy(Dest + QStringLiteral("/top.txt.gz"), Dest + QStringLiteral("/zz-added-top.txt.gz")));
         },
         false, 4,
         {QStringLiteral("  *** Backup file \"zz-added-top.txt.gz\" stores another name: \"top.txt\" - compared by its "
                         "own name"),
          QStringLiteral("  Status: 2 errors during verification (5 files verified)")},
         {}},
        {"a .gz that holds another file",
         [&] {
             gzBackup();
             const QString one = Dest + QStringLiteral("/a/one.txt.gz");
             ASSERT_TRUE(QFile::remove(one));
             ASSERT_TRUE(QFile::copy(Dest + QStringLiteral("/top.txt.gz"), one));
         },
         false, 4,
         {QStringLiteral("  *** Backup file \"a/one.txt.gz\" stores another name: \"top.txt\" - compared by its own "
                         "name"),
          QStringLiteral("  Status: 2 errors during verification (4 files verified)")},
         {}},
        {"a backup root named like a drive folder", [&] { drivesBelow(QStringLiteral("drvbak")); }, true, 0,
         {QStringLiteral("  With: /"), QStringLiteral("  Status: OK (4 files verified)")},
         {QStringLiteral("  With: :bak:/")}},
        {"a backup root named like the drive folder of a mounted volume",
         [&] { drivesBelow(QStringLiteral("drvarchive")); }, true, 0,
         {QStringLiteral("  With: /"), QStringLiteral("  Status: OK (4 files verified)")},
         {QStringLiteral("  With: ") + archiveVolume + QLatin1Char('/')}},
    };
    const QString src = Src;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Dest = MakeTempDir(QStringLiteral("dest"));
        c.Prepare();
        const QString task = VerifyTask(QStringLiteral("hostile"), Dest, c.FromOrigin ? QString() : Src,
                                        [](TUnicodeIniFile &i) { SetKey(i, "LogFile", 2); });
        const QStringList watched = {Src, Dest, Tasks, Settings, archiveVolume};
        std::vector<QStringList> before;
        for (const QString &dir : watched)
            before.push_back(TreeState(dir));
        const TRun r = Verify(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        for (const QString &line : c.Lines)
            EXPECT_TRUE(HasLine(r.Log, line)) << line.toStdString() << "\n" << r.Log.toStdString();
        for (const QString &line : c.NoLines)
            EXPECT_FALSE(r.Log.contains(line)) << line.toStdString() << "\n" << r.Log.toStdString();
        for (qsizetype i = 0; i < watched.size(); ++i)
            EXPECT_EQ(TreeState(watched[i]), before[size_t(i)]) << watched[i].toStdString();
        ASSERT_EQ(Src, src);
    }
}

// A new verify task from a backup task: where its backup lies and what it
// is compared with, for each destination layout and for a backup on a
// server; a missing backup task starts in the documents folder.
TEST_F(VerifyRunTest, NewTaskFromABackupTask)
{
    const QString below = Src.mid(1) + QLatin1Char('/');
    const QString parent = QFileInfo(Src).path();
    const struct {
        const char *Label;
        std::function<QString()> BackupTask;
        QString Source;
        QString Dest; // empty: "Source directory"
        int Mode;
        QString ZipBase;
    } cases[] = {
        {"drive folders", [&] { return MakeTask(QStringLiteral("m0"), [](TBackupForm &f) { f.DestMode = 0; }); },
         Dest, QString(), kVerifySeparate, QString()},
        {"below the drive", [&] { return MakeTask(QStringLiteral("m1")); }, Dest + QLatin1Char('/') + below, Src,
         kVerifySeparate, QString()},
        {"into the destination", [&] { return MakeTask(QStringLiteral("m2"), [](TBackupForm &f) { f.DestMode = 2; }); },
         Dest, Src, kVerifySeparate, QString()},
        {"with the last folder", [&] { return MakeTask(QStringLiteral("m3"), [](TBackupForm &f) { f.DestMode = 3; }); },
         Dest, parent, kVerifySeparate, QString()},
        {"one archive", [&] { return MakeTask(QStringLiteral("m4"), [](TBackupForm &f) { f.DestMode = 4; }); },
         Dest + QStringLiteral("/Data.zip"), QStringLiteral("/"), kVerifySingleZip, QString()},
        {"one archive with a dated name",
         [&] {
             return MakeTask(QStringLiteral("m4d"), [](TBackupForm &f) {
                 f.DestMode = 4;
                 f.ZipNameEdit.SetText(QStringLiteral("Data_%date%"));
             });
         },
         // The name is a pattern: the archive choice opens at once, and
         // cancelled it leaves no location.
         QString(), QStringLiteral("/"), kVerifySingleZip, QString()},
        {"an archive per source", [&] { return MakeTask(QStringLiteral("m5"), [](TBackupForm &f) { f.DestMode = 5; }); },
         Dest + QLatin1Char('/') + QFileInfo(Src).fileName() + QStringLiteral(".zip"), Src, kVerifySingleZip,
         QString()},
        {"archives per folder in drive folders",
         [&] { return MakeTask(QStringLiteral("m6"), [](TBackupForm &f) { f.DestMode = 6; }); },
         Dest + QStringLiteral("/Drvroot/") + below + QStringLiteral("Data.zip"), QString(), kVerifyZipPerDir, Dest},
        {"archives per folder below the drive",
         [&] { return MakeTask(QStringLiteral("m7"), [](TBackupForm &f) { f.DestMode = 7; }); },
         Dest + QLatin1Char('/') + below + QStringLiteral("Data.zip"), Src, kVerifyZipPerDir, Dest},
        {"no backup task", [&] { return Tasks + QStringLiteral("/absent.buj"); }, DocumentsDirectory(), QString(),
         kVerifySeparate, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        FreeVerifyDialog();
        EXPECT_TRUE(NewVerifyTask(c.BackupTask()).isEmpty());
        TVerifyDialog &d = *VerifyDialogInstance();
        EXPECT_EQ(QDir::cleanPath(d.cbSource.Text()), QDir::cleanPath(c.Source));
        EXPECT_EQ(d.rbtOrigin.Checked(), c.Dest.isEmpty());
        if (!c.Dest.isEmpty()) {
            EXPECT_EQ(QDir::cleanPath(d.cbDest.Text()), QDir::cleanPath(c.Dest));
        }
        EXPECT_EQ(d.VerifyMode, c.Mode);
        EXPECT_EQ(QDir::cleanPath(d.ZipBase), QDir::cleanPath(c.ZipBase));
        EXPECT_FALSE(d.rbFtp.Checked());
        EXPECT_EQ(d.EditStatus, TEditStatus::esNew);
    }

    // A backup on a server: the FTP location, its folder up to the first
    // placeholder, names compared as they are.
    const QString ftpTask = Tasks + QStringLiteral("/ftp.buj");
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(ftpTask, true);
        ini.WriteBool(QStringLiteral("Global"), QStringLiteral("FtpBackup"), true);
        ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("Source"), Src);
        TFtpParams par;
        ResetFtpParams(par);
        par.Host = QStringLiteral("ftp.example.com");
        par.Directory = QStringLiteral("backup/%date%/data");
        SaveFtpParamsToIni(ini, QStringLiteral("Ftp"), par);
        ini.Save();
    }
    FreeVerifyDialog();
    NewVerifyTask(ftpTask);
    TVerifyDialog &d = *VerifyDialogInstance();
    EXPECT_TRUE(d.rbFtp.Checked());
    EXPECT_EQ(d.VerifyMode, kVerifySeparate);
    EXPECT_EQ(d.FtpPar.Host, QStringLiteral("ftp.example.com"));
    EXPECT_EQ(d.FtpPar.Directory, QStringLiteral("backup/"));
    EXPECT_EQ(d.FtpPar.CaseMode, TTextChange::tcNone);
    EXPECT_TRUE(d.rbtOrigin.Checked());
}

// A backup whose archive name holds a date placeholder gives a pattern, not
// an archive: the new task asks for the archive at once in the backup
// folder, the newest match preselected. A plain name asks nothing.
TEST_F(VerifyRunTest, AnArchivePatternAsksForTheArchiveAtOnce)
{
    const auto archive = [this](const char *AName, time_t AMtime) {
        const QString path = Dest + QLatin1Char('/') + QLatin1String(AName);
        WriteBytes(path, "PK");
        const timeval times[2] = {{AMtime, 0}, {AMtime, 0}};
        EXPECT_EQ(::utimes(path.toUtf8().constData(), times), 0);
        return path;
    };
    const QString older = archive("Data_2026-01-05.zip", 1767600000);
    archive("Data_2026-03-01.zip", 1772300000);
    archive("Data_2026-02-01.zip", 1769900000);
    archive("Other.zip", 1780000000);
    EXPECT_EQ(TVerifyDialog::NewestMatchingArchive(Dest + QStringLiteral("/Data_*.zip")),
              Dest + QStringLiteral("/Data_2026-03-01.zip"));
    EXPECT_EQ(TVerifyDialog::NewestMatchingArchive(Dest + QStringLiteral("/None_*.zip")), QString());

    const QString dated = MakeTask(QStringLiteral("dated"), [](TBackupForm &f) {
        f.DestMode = 4;
        f.ZipNameEdit.SetText(QStringLiteral("Data_%date%"));
    });
    const QString plain = MakeTask(QStringLiteral("plain"), [](TBackupForm &f) {
        f.DestMode = 4;
        f.ZipNameEdit.SetText(QStringLiteral("Data"));
    });
    test::TFileDialogs files;
    files.OpenNames = {older};
    FreeVerifyDialog();
    NewVerifyTask(dated);
    ASSERT_EQ(files.OpenAsked.size(), 1u);
    EXPECT_EQ(files.OpenAsked[0].Title, QStringLiteral("Select zip archive for verification"));
    EXPECT_EQ(QDir::cleanPath(files.OpenAsked[0].InitialDir), QDir::cleanPath(Dest));
    EXPECT_EQ(files.OpenAsked[0].FileName, QStringLiteral("Data_2026-03-01.zip"));
    EXPECT_EQ(VerifyDialogInstance()->cbSource.Text(), older);
    EXPECT_EQ(VerifyDialogInstance()->VerifyMode, kVerifySingleZip);
    EXPECT_EQ(VerifyDialogInstance()->EditStatus, TEditStatus::esNew);

    files.OpenAsked.clear();
    FreeVerifyDialog();
    NewVerifyTask(plain);
    EXPECT_TRUE(files.OpenAsked.empty());
    EXPECT_EQ(QDir::cleanPath(VerifyDialogInstance()->cbSource.Text()), QDir::cleanPath(Dest + QStringLiteral("/Data.zip")));
}

// A task handed over while the window is shown (or runs) is not loaded
// into it: edits and a running verification keep their settings.
TEST_F(VerifyRunTest, AShownWindowTakesNoSecondTask)
{
    const QString other = WriteVerifyTask(Tasks + QStringLiteral("/other.vfj"), Dest, Src);
    FreeVerifyDialog();
    NewVerifyTask(Tasks + QStringLiteral("/absent.buj"));
    TVerifyDialog &d = *VerifyDialogInstance();
    d.cbSource.SetText(QStringLiteral("/edited"));
    int raised = 0;
    d.OnToFront = [&raised] { ++raised; };
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "shown");
        d.Visible = !running;
        d.RunActive = running;
        EXPECT_TRUE(EditVerifyTask(other).isEmpty());
        EXPECT_TRUE(NewVerifyTask(other).isEmpty());
        EXPECT_EQ(d.cbSource.Text(), QStringLiteral("/edited"));
        EXPECT_TRUE(d.VJobName.isEmpty());
    }
    EXPECT_EQ(raised, 4);
    d.Visible = d.RunActive = false;
}

// The main window's after-run actions, recorded.
class TActionRecorder : public TNullBuMainForm {
public:
    void PerformAction(TBuResult ABr) override { Actions.push_back(ABr); }
    std::vector<TBuResult> Actions;
};

// "Verify files" in the window: a start it refuses says why in a box and
// leaves no after-run action; a run compares, keeps both folders in the
// histories and leaves the window's commands on again.
TEST_F(VerifyRunTest, StartButtonRefusesWithABoxAndRuns)
{
    BackUpSample();
    TActionRecorder main;
    SetBuMainForm(&main);
    TMessageRecorder boxes;
    NewVerifyTask(QString());
    TVerifyDialog &d = *VerifyDialogInstance();
    const auto setUp = [&d](int AMode, const QString &ASource, const QString &ADest) {
        d.SetVerifyMode(AMode, true);
        d.cbSource.SetText(ASource);
        (ADest.isNull() ? d.rbtOrigin : d.rbtSelect).SetChecked(true);
        d.cbDest.SetText(ADest);
    };
    const struct {
        const char *Label;
        int Mode;
        QString Source, Dest; // a null Dest: "Source directory"
        QString Box;
    } refused[] = {
        {"no backup location", kVerifySeparate, QString(), Src, QStringLiteral("Please specify the directory to be verified!")},
        {"no compare folder", kVerifySeparate, Dest, QStringLiteral(""),
         QStringLiteral("Please specify the directory used for verification!")},
        {"backup folder missing", kVerifySeparate, Dest + QStringLiteral("/gone"), Src,
         QStringLiteral("Could not find directory: \"%1/gone\"").arg(Dest)},
        {"compare folder missing", kVerifySeparate, Dest, Src + QStringLiteral("/gone"),
         QStringLiteral("Could not find directory: \"%1/gone\"").arg(Src)},
        {"archive missing", kVerifySingleZip, Dest + QStringLiteral("/None.zip"), Src,
         QStringLiteral("File\r\n\"%1/None.zip\"\r\nnot found!").arg(Dest)},
    };
    // While a start is under way (its box is open) the window's commands
    // are off, and a second click starts nothing.
    QList<bool> activeAtBox;
    boxes.AnswerFor = [&](const QString &) {
        activeAtBox << d.RunActive;
        d.bbtStartClick();
        return mrOk;
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.Label);
        setUp(c.Mode, c.Source, c.Dest);
        boxes.Texts.clear();
        activeAtBox.clear();
        d.bbtStartClick();
        EXPECT_EQ(boxes.Texts, QStringList{c.Box});
        EXPECT_EQ(activeAtBox, QList<bool>{true});
        EXPECT_EQ(ProgExitCode, 0);
        EXPECT_FALSE(d.RunActive);
    }
    boxes.AnswerFor = {};
    EXPECT_TRUE(main.Actions.empty());

    // A source file changed since the backup: the run finds it.
    WriteBytes(Src + QStringLiteral("/top.txt"), "changed!!\n");
    setUp(kVerifySeparate, Dest, Src);
    boxes.Texts.clear();
    d.bbtStartClick();
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ProgExitCode, 4);
    EXPECT_FALSE(d.RunActive);
    EXPECT_TRUE(d.cbSource.Items().contains(Dest));
    EXPECT_TRUE(d.cbDest.Items().contains(Src));
    // A new task that ran is one to save when the window closes.
    EXPECT_EQ(d.EditStatus, TEditStatus::esChanged);
    EXPECT_TRUE(main.Actions.empty());
    SetBuMainForm(&Main);
}

// An encrypted single archive whose password nobody gives: the headless
// password prompt answers Cancel, which cancels the run (it never passes an
// archive it could not read).
TEST_F(VerifyRunTest, CancelAtThePasswordPromptCancelsTheRun)
{
    BackUpSample([](TBackupForm &f) {
        f.DestMode = 4;
        EncryptWithFixedPassword(f, "secret pass");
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
