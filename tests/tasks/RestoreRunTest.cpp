// Whole restore runs as the command line and the schedules start them:
// restore task files written here, run without windows through the
// module's RunRestoreTask, checked by the files in the target, the exit
// code and the lines the run added to its task log.
#include "backup/BehindMainForm.h"
#include "common/MessageRecorder.h"
#include "common/TcpListener.h"
#include "core/FakeVolumes.h"
#include "platform/FileSystem.h"
#include "tasks/ClosedFtpServer.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/RestoreRunFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <fcntl.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace vl::test {
namespace {

using TIniSetup = TRestoreIniSetup;

// Short for the writer's key setter.
template <class T>
void Set(TUnicodeIniFile &AIni, const char *AKey, const T &AValue)
{
    SetRestoreKey(AIni, AKey, AValue);
}

// ---- Outcomes and exit codes ----

// Each way a run can end: its exit code, a line of its log, and what the
// target holds afterwards.
TEST_F(RestoreRunTest, OutcomesEndWithTheirExitCodes)
{
    const TTree backup{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}};
    const uint16_t closed = ClosedPort();
    ASSERT_NE(closed, 0);
    const struct {
        const char *Label;
        int Exit;
        std::function<TIniSetup(RestoreRunTest &)> Task;
        std::function<QString(RestoreRunTest &)> Line; // a whole line of the log
        int Restored; // 1 the target holds the backup, 0 nothing of it, -1 only b.txt
    } cases[] = {
        {"restored", 0, [](RestoreRunTest &) { return TIniSetup(); },
         [](RestoreRunTest &) { return QStringLiteral("  Status: OK (2 files restored)"); }, 1},
        {"missing source", 3,
         [](RestoreRunTest &t) {
             return [&t](TUnicodeIniFile &i) { Set(i, "Source", t.Backup + QStringLiteral("/gone")); };
         },
         [](RestoreRunTest &t) {
             return QStringLiteral("  *** Could not find directory: \"%1/gone\" (S)").arg(t.Backup);
         },
         0},
        {"no drive folder for the source directories", 6,
         [](RestoreRunTest &) { return [](TUnicodeIniFile &i) { Set(i, "Origin", 1); }; },
         [](RestoreRunTest &) {
             return QStringLiteral("  ==> No information found to which source the files are to be restored!");
         },
         0},
        {"destination cannot be created", 2,
         [](RestoreRunTest &t) {
             return [&t](TUnicodeIniFile &i) {
                 WriteBytes(t.Target + QStringLiteral("/file"), "x");
                 Set(i, "DestDir", t.Target + QStringLiteral("/file/sub"));
             };
         },
         [](RestoreRunTest &t) {
             return QStringLiteral("  *** Could not create directory: \"%1/file/sub\"").arg(t.Target);
         },
         0},
        {"FTP server unreachable", 3,
         [closed](RestoreRunTest &) {
             return [closed](TUnicodeIniFile &i) { SetRestoreFtp(i, ClosedServer(closed)); };
         },
         [closed](RestoreRunTest &) {
             // The reason follows the address.
             return QStringLiteral("  *** Connection to FTP server failed: ftp://127.0.0.1:%1/backup (Reported error: ")
                 .arg(closed);
         },
         0},
        {"FTP task without its selected destination", 3,
         [closed](RestoreRunTest &) {
             return [closed](TUnicodeIniFile &i) {
                 SetRestoreFtp(i, ClosedServer(closed));
                 Set(i, "DestDir", QString());
             };
         },
         [](RestoreRunTest &) { return QStringLiteral("  *** Could not find directory: \"\" (D)"); }, 0},
        {"a file that cannot be written", 4,
         [](RestoreRunTest &t) {
             return [&t](TUnicodeIniFile &) { WriteTree(t.Target, {{QStringLiteral("a.txt/inside"), "dir"}}); };
         },
         [](RestoreRunTest &) { return QStringLiteral("  Status: 1 error(s) during restore (1 file restored)"); },
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Backup = MakeTempDir(QStringLiteral("backup"));
        Target = MakeTempDir(QStringLiteral("target"));
        WriteTree(Backup, backup);
        const QString task = RestoreTask(QStringLiteral("outcome"), c.Task(*this));
        const TRun r = Restore(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        const QString line = c.Line(*this);
        if (line.endsWith(QLatin1Char(' '))) {
            EXPECT_FALSE(LineStarting(r.Log, line).isEmpty()) << line.toStdString() << "\n" << r.Log.toStdString();
        } else {
            EXPECT_TRUE(HasLine(r.Log, line)) << line.toStdString() << "\n" << r.Log.toStdString();
        }
        if (c.Restored == 1) {
            EXPECT_EQ(Describe(Files(Target)), Describe(backup));
        } else {
            EXPECT_EQ(QFileInfo::exists(Target + QStringLiteral("/sub/b.txt")), c.Restored < 0);
        }
        // The folder in the file's way is the user's: it stays as it was.
        if (c.Restored < 0) {
            EXPECT_EQ(ReadIfExists(Target + QStringLiteral("/a.txt/inside")), QByteArray("dir"));
        }
    }
}

// A missing task file on the command line is a failure (exit code 1) and
// does not keep the next task from running; the code stays 1 after it.
TEST_F(RestoreRunTest, MissingTaskFileIsNotASuccess)
{
    WriteTree(Backup, {{QStringLiteral("a.txt"), "alpha\n"}});
    const QString task = RestoreTask(QStringLiteral("present"));
    const QString missing = Tasks + QStringLiteral("/absent.rsj");
    ProgExitCode = 0;
    const TBuResult r = RunRestoreTask(missing, 0, 0, TInteraction::iaQuiet);
    EXPECT_EQ(r, TBuResult::brError);
    EXPECT_EQ(ProgExitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(Target + QStringLiteral("/a.txt")));
    EXPECT_EQ(Restore(task).Exit, 0);
    EXPECT_EQ(ReadIfExists(Target + QStringLiteral("/a.txt")), QByteArray("alpha\n"));
}

// Archives that cannot serve the run end it as a failure: names that stay
// encrypted because the password was not given (the run's cancel), a
// per-folder archive that is not there (the source is missing) or that
// cannot be read (an error of the run).
TEST_F(RestoreRunTest, ArchivesThatCannotBeReadAreNoSuccess)
{
    WriteTree(Src, {{QStringLiteral("a.txt"), "alpha\n"}});
    const TRun backup = Run(MakeTask(QStringLiteral("names"), [](TBackupForm &f) {
        f.DestMode = 4;
        EncryptWithFixedPassword(f, "names pass");
        f.cbEncNames.SetChecked(true);
    }));
    ASSERT_EQ(backup.Exit, 0) << backup.Log.toStdString();
    const struct {
        const char *Label;
        QString Archive;
        int Mode;
        int Exit;
        QString Line;
        QByteArray Content; // written as the archive first, when set
    } cases[] = {
        {"encrypted names, no password", Dest + QStringLiteral("/Data.zip"), 2, 5,
         QStringLiteral("  *** Canceled by user"), {}},
        {"per-folder archive missing", Backup + QStringLiteral("/Data.zip"), 1, 3,
         QStringLiteral("  ==> File not found: \"%1/Data.zip\"").arg(Backup), {}},
        {"per-folder archive damaged", Backup + QStringLiteral("/sub/Data.zip"), 1, 4,
         QStringLiteral("  ==> 1 error(s) during restore"), "PK\x03\x04 not an archive"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        if (!c.Content.isEmpty())
            WriteTree(QFileInfo(c.Archive).path(), {{QFileInfo(c.Archive).fileName(), c.Content}});
        const TRun r = Restore(RestoreTask(QStringLiteral("archive"), [&](TUnicodeIniFile &i) {
            Set(i, "Source", c.Archive);
            Set(i, "RestoreMode", c.Mode);
        }));
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r.Log, c.Line)) << r.Log.toStdString();
        // The archive that could not be read has its error line.
        if (c.Exit == 4) {
            const QString error = LineStarting(r.Log, QStringLiteral("  *** "));
            EXPECT_TRUE(error.contains(c.Archive)) << r.Log.toStdString();
        }
        EXPECT_TRUE(Files(Target).empty());
    }
}

// ---- Clearing the destination ----

// ClearDest empties the selected destination first, never following a
// link out of it; a destination that holds the backup, or lies in it, is
// refused whole, and restoring to the source directories deletes nothing.
TEST_F(RestoreRunTest, ClearDestNeverDeletesTheBackupOrWhatLinksPointTo)
{
    const struct {
        const char *Label;
        const char *Where; // "apart", "holds", "inside", "origin"
        int Exit;
        bool Cleared;
    } cases[] = {
        {"destination apart from the backup", "apart", 0, true},
        {"destination holds the backup", "holds", 4, false},
        {"destination inside the backup", "inside", 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString where = QLatin1String(c.Where);
        const QString root = MakeTempDir(QStringLiteral("clear"));
        const QString outside = MakeTempDir(QStringLiteral("outside"));
        WriteBytes(outside + QStringLiteral("/keep.txt"), "not the target's");
        if (where == QStringLiteral("holds")) {
            Target = root;
            Backup = root + QStringLiteral("/backup");
        } else if (where == QStringLiteral("inside")) {
            Backup = root;
            Target = root + QStringLiteral("/restored");
        } else {
            Backup = root + QStringLiteral("/backup");
            Target = root + QStringLiteral("/target");
        }
        WriteTree(Backup, {{QStringLiteral("a.txt"), "alpha\n"}});
        WriteTree(Target, {{QStringLiteral("stale.txt"), "stale"}});
        ASSERT_EQ(CreateSymLink(Target + QStringLiteral("/out"), outside), 0u);
        const QString task = RestoreTask(QStringLiteral("clear"), [](TUnicodeIniFile &i) { Set(i, "ClearDest", 1); });

        const TRun r = Restore(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_EQ(ReadIfExists(Backup + QStringLiteral("/a.txt")), QByteArray("alpha\n"));
        EXPECT_EQ(ReadIfExists(outside + QStringLiteral("/keep.txt")), QByteArray("not the target's"));
        EXPECT_EQ(QFileInfo::exists(Target + QStringLiteral("/stale.txt")), !c.Cleared);
        if (c.Cleared) {
            EXPECT_TRUE(HasLine(r.Log, QStringLiteral("      Contents of directory was deleted: \"%1\"").arg(Target)))
                << r.Log.toStdString();
            EXPECT_EQ(ReadIfExists(Target + QStringLiteral("/a.txt")), QByteArray("alpha\n"));
        } else {
            EXPECT_FALSE(
                LineStarting(r.Log, QStringLiteral("  *** Error deleting contents of directory: \"%1\"").arg(Target))
                    .isEmpty())
                << r.Log.toStdString();
            EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  Status:  - Error on restore! (No files restored)")))
                << r.Log.toStdString();
        }
    }
}

// ---- Removing emptied folders ----

// Only folders that hold nothing go; a link (to a folder or dangling) keeps
// its folder, and what it points to is never entered. With a backup base,
// folders the backup does not hold are left alone.
TEST_F(RestoreRunTest, RemoveEmptyDirsKeepsLinksAndUnknownFolders)
{
    const QString outside = MakeTempDir(QStringLiteral("outside"));
    QDir().mkpath(outside + QStringLiteral("/empty"));
    auto make = [&](const QString &ABase) {
        for (const char *d : {"e1/e2/e3", "full/deep", "linked", "unknown/empty"})
            QDir().mkpath(ABase + QLatin1Char('/') + QLatin1String(d));
        WriteBytes(ABase + QStringLiteral("/full/deep/file"), "x");
        EXPECT_EQ(CreateSymLink(ABase + QStringLiteral("/linked/to"), outside), 0u);
    };
    TRestoreDialog dialog(Form);
    const QString known = MakeTempDir(QStringLiteral("known"));
    for (const char *d : {"e1/e2/e3", "full/deep", "linked"})
        QDir().mkpath(known + QLatin1Char('/') + QLatin1String(d));

    const struct {
        const char *Label;
        bool WithBackup;
        std::vector<const char *> Gone;
        std::vector<const char *> Kept;
    } cases[] = {
        {"whole tree", false, {"e1", "unknown"}, {"full/deep/file", "linked/to", ""}},
        {"only the backup's folders", true, {"e1"}, {"full/deep/file", "linked/to", "unknown/empty", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString base = MakeTempDir(QStringLiteral("empty"));
        make(base);
        EXPECT_FALSE(dialog.RemoveEmptyDirs(base, QString(), c.WithBackup ? known : QString()));
        for (const char *g : c.Gone)
            EXPECT_FALSE(QFileInfo::exists(base + QLatin1Char('/') + QLatin1String(g))) << g;
        for (const char *k : c.Kept) {
            const QFileInfo kept(base + QLatin1Char('/') + QLatin1String(k));
            EXPECT_TRUE(kept.isSymLink() || kept.exists()) << k;
        }
    }
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/empty")));

    // A folder that holds nothing at all goes itself.
    const QString lone = MakeTempDir(QStringLiteral("lone"));
    QDir().mkpath(lone + QStringLiteral("/a/b"));
    EXPECT_TRUE(dialog.RemoveEmptyDirs(lone, QString()));
    EXPECT_FALSE(QFileInfo::exists(lone));
}

// ---- Synchronisation ----

// Files of the target the backup does not hold go, read-only ones too;
// what the run restored stays, a link goes (if at all) as a name, and
// nothing it points to is touched. Folders left empty go.
TEST_F(RestoreRunTest, SynchronisationRemovesStaleFilesOnly)
{
    const QString outside = MakeTempDir(QStringLiteral("outside"));
    WriteBytes(outside + QStringLiteral("/keep.txt"), "not the target's");
    const TTree backup{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}};
    WriteTree(Backup, backup);
    WriteTree(Target, {{QStringLiteral("a.txt"), "old"},
                       {QStringLiteral("stale.txt"), "stale"},
                       {QStringLiteral("sub/stale2.txt"), "stale"},
                       {QStringLiteral("sub/ro.txt"), "read-only"},
                       {QStringLiteral("gone/only.txt"), "stale"}});
    ASSERT_EQ(Chmod(Target + QStringLiteral("/sub/ro.txt"), 0444), 0u);
    ASSERT_EQ(CreateSymLink(Target + QStringLiteral("/dirlink"), outside), 0u);
    ASSERT_EQ(CreateSymLink(Target + QStringLiteral("/sub/filelink"), outside + QStringLiteral("/keep.txt")), 0u);
    const QString task = RestoreTask(QStringLiteral("sync"), [](TUnicodeIniFile &i) { Set(i, "SyncMode", 1); });

    const TRun r = Restore(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    // The links stay links; the one to a file is read through by the view.
    EXPECT_TRUE(QFileInfo(Target + QStringLiteral("/sub/filelink")).isSymLink());
    TTree files = Files(Target);
    files.erase(QStringLiteral("sub/filelink"));
    EXPECT_EQ(Describe(files), Describe(backup));
    EXPECT_FALSE(QFileInfo::exists(Target + QStringLiteral("/gone")));
    EXPECT_EQ(ReadIfExists(outside + QStringLiteral("/keep.txt")), QByteArray("not the target's"));
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("      File was deleted: \"%1/stale.txt\"").arg(Target))) << r.Log.toStdString();
    EXPECT_FALSE(LineStarting(r.Log, QStringLiteral("  ->  Synchronize: ") + Target).isEmpty()) << r.Log.toStdString();
    EXPECT_FALSE(LineStarting(r.Log, QStringLiteral("  Status: OK (2 files restored - ")).isEmpty())
        << r.Log.toStdString();
}

// A folder of the target swapped for a link between the scan and the
// deletion (while the user looks at the list) does not lead the deletion
// out of the target: the file there stays, and the run reports it.
TEST_F(RestoreRunTest, SynchronisationNeverDeletesThroughALinkSwappedIn)
{
    const QString outside = MakeTempDir(QStringLiteral("outside"));
    WriteBytes(outside + QStringLiteral("/stale.txt"), "precious");
    WriteTree(Backup, {{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}});
    WriteTree(Target, {{QStringLiteral("sub/stale.txt"), "stale"}});
    SetConfirmFileListHandler([&](const TConfirmRequest &ARequest, TFileTransferList &) {
        if (ARequest.CMode == TConfMode::cmCleanupFiles) {
            EXPECT_TRUE(QDir().rename(Target + QStringLiteral("/sub"), Target + QStringLiteral("/moved")));
            EXPECT_EQ(CreateSymLink(Target + QStringLiteral("/sub"), outside), 0u);
        }
        return true;
    });
    const TRun r =
        Restore(RestoreTask(QStringLiteral("swap"), [](TUnicodeIniFile &i) { Set(i, "SyncMode", 1); }), TInteraction::iaPrompt);
    EXPECT_EQ(ReadIfExists(outside + QStringLiteral("/stale.txt")), QByteArray("precious"));
    EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
    EXPECT_FALSE(LineStarting(r.Log, QStringLiteral("  *** Error deleting file: \"%1/sub/stale.txt\"").arg(Target))
                     .isEmpty())
        << r.Log.toStdString();
}

// A backup separated by drives restored to the source directories: the
// drive folder names the whole drive ("/"), yet only the folders whose
// backup folder holds files are synchronised; the rest of the drive, even
// a folder on the backup's way, stays as it is.
TEST_F(RestoreRunTest, DriveRootTargetTouchesNothingElse)
{
    const TTree backup{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}};
    const struct {
        const char *Label;
        bool InsideDriveFolder; // the task names the drive folder's "src" itself
    } cases[] = {{"the backup's root folder", false}, {"a folder inside the drive folder", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString drive = MakeTempDir(QStringLiteral("drive"));
        const QString b = MakeTempDir(QStringLiteral("b"));
        const QString mirror = b + QStringLiteral("/Drvroot") + drive;
        WriteTree(mirror + QStringLiteral("/src"), backup);
        const TTree others{{QStringLiteral("loose.txt"), "on the way"},
                           {QStringLiteral("other/keep.txt"), "elsewhere"}};
        WriteTree(drive, others);
        WriteTree(drive + QStringLiteral("/src"), {{QStringLiteral("a.txt"), "old"}, {QStringLiteral("stale.txt"), "x"}});
        QDir().mkpath(drive + QStringLiteral("/emptyother"));
        // The user's own empty folder inside the restored folder.
        QDir().mkpath(drive + QStringLiteral("/src/emptymine"));
        // A folder on the backup's way ("/tmp" for a backup of a folder in
        // it) keeps its own mode and times: the backup's copy of it is only
        // the way there (made 0755 here).
        ASSERT_EQ(chmod(QFile::encodeName(drive).constData(), 01777), 0);
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(drive).constData(), old, 0), 0);
        const QString source = c.InsideDriveFolder ? mirror + QStringLiteral("/src") : b;
        const QString task = RestoreTask(QStringLiteral("drives"), [&](TUnicodeIniFile &i) {
            Set(i, "Source", source);
            Set(i, "Origin", 1);
            Set(i, "SyncMode", 1);
        });

        const TRun r = Restore(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_EQ(Describe(Files(drive + QStringLiteral("/src"))), Describe(backup));
        TTree expected = others;
        for (const auto &[path, data] : backup)
            expected[QStringLiteral("src/") + path] = data;
        EXPECT_EQ(Describe(Files(drive)), Describe(expected));
        EXPECT_TRUE(QFileInfo::exists(drive + QStringLiteral("/emptyother")));
        EXPECT_TRUE(QFileInfo::exists(drive + QStringLiteral("/src/emptymine")));
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(drive).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 01777u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    }
}

// A backup on a network share restored by its share path: the run reads
// it through the share's mount.
TEST_F(RestoreRunTest, BackupOnAShareIsRestoredByItsSharePath)
{
    const TTree backup{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}};
    TFakeShare share;
    WriteTree(share.Local(QStringLiteral("bak")), backup);
    const TRun r = Restore(RestoreTask(QStringLiteral("share"), [&](TUnicodeIniFile &i) {
        Set(i, "Source", share.Path(QStringLiteral("bak")));
    }));
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  Status: OK (2 files restored)"))) << r.Log.toStdString();
    EXPECT_EQ(Describe(Files(Target)), Describe(backup));
}

// A quiet restore from a share whose task names an account but keeps no
// password: a share that is mounted is read as the backup wrote it, one
// that cannot be mounted ends with the share's reason.
TEST_F(RestoreRunTest, QuietRunFromAShareWithAnAccountNeedsNoPassword)
{
    const TTree backup{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}};
    TFakeShare share;
    WriteTree(share.Local(QStringLiteral("bak")), backup);
    const struct {
        const char *Label;
        QString Source;
        int Exit;
        QString Line;
    } cases[] = {
        {"mounted", share.Path(QStringLiteral("bak")), 0, QStringLiteral("  Status: OK (2 files restored)")},
        {"not mounted", TFakeShare::Unmounted(QStringLiteral("bak")), 3,
         QStringLiteral("  *** Could not find directory: \"//server/gone/bak\" (S) - ") + TFakeShare::UnmountedReason()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const TRun r = Restore(RestoreTask(QStringLiteral("account"), [&](TUnicodeIniFile &i) {
            Set(i, "Source", c.Source);
            i.WriteString(QStringLiteral("User"), QStringLiteral("Username"), QStringLiteral("ann"));
        }));
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_FALSE(LineStarting(r.Log, c.Line).isEmpty()) << r.Log.toStdString();
    }
    EXPECT_EQ(Describe(Files(Target)), Describe(backup));
}

// Drive folders named by a task written in German ("Lwroot") or in English
// ("Drvroot") go back to their drive by a task written in the other
// language, from the backup's root and from a folder inside the drive
// folder.
TEST_F(RestoreRunTest, DriveFoldersOfEitherLanguageGoBackToTheirDrive)
{
    const TTree backup{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}};
    const struct {
        const char *Folder, *TaskMask;
        bool Inside;
    } cases[] = {{"Lwroot", "Drv?", false}, {"Lwroot", "Drv?", true}, {"Drvroot", "Lw?", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Folder) + (c.Inside ? " inside" : " root"));
        const QString drive = MakeTempDir(QStringLiteral("drive"));
        const QString b = MakeTempDir(QStringLiteral("b"));
        const QString mirror = b + QLatin1Char('/') + QString::fromUtf8(c.Folder) + drive + QStringLiteral("/src");
        WriteTree(mirror, backup);
        const TRun r = Restore(RestoreTask(QStringLiteral("masks"), [&](TUnicodeIniFile &i) {
            Set(i, "Source", c.Inside ? mirror : b);
            Set(i, "Origin", 1);
            Set(i, "DriveId", QString::fromUtf8(c.TaskMask));
        }));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  Status: OK (2 files restored)"))) << r.Log.toStdString();
        EXPECT_EQ(Describe(Files(drive + QStringLiteral("/src"))), Describe(backup));
    }
}

// ---- The confirmation ----

// A run from the window asks before it restores: only what stays selected
// is restored, and a declined list restores nothing.
TEST_F(RestoreRunTest, InteractiveRunRestoresWhatTheUserConfirms)
{
    const TTree backup{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}};
    WriteTree(Backup, backup);
    const struct {
        const char *Label;
        bool Confirm;
        TTree Restored;
        const char *Line;
    } cases[] = {
        {"a.txt deselected", true, {{QStringLiteral("sub/b.txt"), "beta\n"}}, "  Status: OK (1 file restored)"},
        {"declined", false, {}, "  ==> Canceled by user"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Target = MakeTempDir(QStringLiteral("target"));
        TConfirmRequest asked;
        SetConfirmFileListHandler([&](const TConfirmRequest &ARequest, TFileTransferList &AList) {
            asked = ARequest;
            for (int i = 0; i < AList.Count(); ++i)
                if (AList.GetFileTransferInfo(i).FName == QStringLiteral("a.txt"))
                    AList.SetSelected(i, false);
            return c.Confirm;
        });
        const TRun r = Restore(RestoreTask(QStringLiteral("asked")), TInteraction::iaPrompt);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_EQ(asked.Anzahl, 2);
        EXPECT_EQ(asked.CMode, TConfMode::cmRestore);
        EXPECT_EQ(asked.sDest, QStringLiteral("to: ") + Target);
        EXPECT_EQ(Describe(Files(Target)), Describe(c.Restored));
        EXPECT_TRUE(HasLine(r.Log, QLatin1String(c.Line))) << r.Log.toStdString();
    }
}

// Whatever goes wrong unforeseen ends the run as a failure with its cause
// in the log, never as a success.
TEST_F(RestoreRunTest, UnexpectedErrorEndsWithExitCode4)
{
    WriteTree(Backup, {{QStringLiteral("a.txt"), "alpha\n"}});
    SetConfirmFileListHandler([](const TConfirmRequest &, TFileTransferList &) -> bool {
        throw std::runtime_error("the list window failed");
    });
    const TRun r = Restore(RestoreTask(QStringLiteral("boom")), TInteraction::iaPrompt);
    EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
    EXPECT_FALSE(LineStarting(r.Log, QStringLiteral("  *** Unexpected error (")).isEmpty()) << r.Log.toStdString();
    EXPECT_TRUE(r.Log.contains(QStringLiteral("the list window failed"))) << r.Log.toStdString();
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  Status: Unexpected error"))) << r.Log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Target + QStringLiteral("/a.txt")));
}

// ---- The scan's selection ----

// Writes the archive APath with Python's zipfile, its entries in the order
// of AEntries: a Python list of (name, folder, data, year of the date).
void WriteZipWithPython(const QString &APath, const char *AEntries)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                  QStringLiteral("import ast, sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                 "    for name, folder, data, year in ast.literal_eval(sys.argv[2]):\n"
                                 "        i = zipfile.ZipInfo(name, (year, 3, 4, 10, 0, 0))\n"
                                 "        if folder:\n"
                                 "            i.external_attr = (0o40755 << 16) | 0x10\n"
                                 "        z.writestr(i, data)\n"),
                  APath, QString::fromLatin1(AEntries)});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// Per-folder archives may hold a name more than once (an archive updated
// by appending): of each name only the newest is selected, and an
// unattended run restores that selection as it stands, not every entry.
TEST_F(RestoreRunTest, UnattendedRunKeepsTheNewestOfEqualNames)
{
    // The newer entry first: restoring every entry in order would leave
    // the older one in place.
    WriteZipWithPython(Backup + QStringLiteral("/Data.zip"),
                       "[('a.txt', False, 'newer', 2021), ('a.txt', False, 'older', 2020), "
                       "('b.txt', False, 'only', 2020)]");
    const QString task = RestoreTask(QStringLiteral("newest"), [&](TUnicodeIniFile &i) {
        Set(i, "Source", Backup + QStringLiteral("/Data.zip"));
        Set(i, "RestoreMode", 1);
    });

    const TRun r = Restore(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_EQ(Describe(Files(Target)),
              Describe({{QStringLiteral("a.txt"), "newer"}, {QStringLiteral("b.txt"), "only"}}));
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  Status: OK (2 files restored)"))) << r.Log.toStdString();
}

// Entries named with a "." element ("a/.", "a/./b.txt", "./") name the
// folders they stand in: the files come back into those folders without
// an error line. A ".." element stays refused.
TEST_F(RestoreRunTest, DotElementsOfArchiveEntriesNameTheirFolders)
{
    const struct {
        const char *Label;
        const char *Entries; // for WriteZipWithPython
        int Exit;
        TTree Restored;
    } cases[] = {
        {"a folder entry a/.", "[('a/.', True, '', 2021), ('a/b.txt', False, 'beta', 2021)]", 0,
         {{QStringLiteral("a/b.txt"), "beta"}}},
        {"a folder a/./ and a file in it", "[('a/./', True, '', 2021), ('a/./b.txt', False, 'beta', 2021)]", 0,
         {{QStringLiteral("a/b.txt"), "beta"}}},
        {"a folder entry ./", "[('./', True, '', 2021), ('./c.txt', False, 'gamma', 2021)]", 0,
         {{QStringLiteral("c.txt"), "gamma"}}},
        {"an entry leading out", "[('a/../../x.txt', False, 'out', 2021), ('c.txt', False, 'gamma', 2021)]", 4,
         {{QStringLiteral("c.txt"), "gamma"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Backup = MakeTempDir(QStringLiteral("dots"));
        Target = MakeTempDir(QStringLiteral("dotted"));
        WriteZipWithPython(Backup + QStringLiteral("/Data.zip"), c.Entries);
        const QString task = RestoreTask(QStringLiteral("dots"), [&](TUnicodeIniFile &i) {
            Set(i, "Source", Backup + QStringLiteral("/Data.zip"));
            Set(i, "RestoreMode", 2);
        });

        const TRun r = Restore(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_EQ(Describe(Files(Target)), Describe(c.Restored));
        EXPECT_FALSE(r.Log.contains(QStringLiteral("Could not create directory"))) << r.Log.toStdString();
    }
}

// A task run unattended leaves the window's own settings as they were, so
// they, not the task's, are the defaults saved at the program's end.
TEST_F(RestoreRunTest, UnattendedRunLeavesTheInteractiveSettings)
{
    WriteTree(Backup, {{QStringLiteral("a.txt"), "alpha\n"}});
    const QString task = RestoreTask(QStringLiteral("defaults"), [](TUnicodeIniFile &i) { Set(i, "SyncMode", 1); });
    ASSERT_EQ(Restore(task).Exit, 0);
    TRestoreDialog *dialog = RestoreDialogInstance();
    ASSERT_NE(dialog, nullptr);
    const QString mine = MakeTempDir(QStringLiteral("mine"));
    dialog->cbSource.SetText(mine);
    dialog->rgOverwrite.SetItemIndex(1);
    // The run's log mode is its own, not the window's.
    dialog->ProtMode = 0x42;

    Target = MakeTempDir(QStringLiteral("target"));
    const TRun r = Restore(RestoreTask(QStringLiteral("defaults"), [](TUnicodeIniFile &i) { Set(i, "SyncMode", 1); }));
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_EQ(ReadIfExists(Target + QStringLiteral("/a.txt")), QByteArray("alpha\n"));
    EXPECT_EQ(dialog->cbSource.Text(), mine);
    EXPECT_EQ(dialog->rgOverwrite.ItemIndex(), 1);
    EXPECT_FALSE(dialog->cbSync.Checked());
    EXPECT_FALSE(dialog->LoadedTask);
    EXPECT_EQ(dialog->ProtMode, 0x42);

    SaveRestoreSettings();
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(RestoreModule().IniName);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Restore"), QStringLiteral("Source"), QString()), mine);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Restore"), QStringLiteral("Overwrite"), -1), 1);
}

// ---- The Start button ----

// The Start button says what is missing before it runs anything, and names
// a location or server it cannot reach; with both in place it restores.
TEST_F(RestoreRunTest, StartButtonNamesWhatIsMissing)
{
    WriteTree(Backup, {{QStringLiteral("a.txt"), "alpha\n"}});
    TMessageRecorder boxes;
    TRestoreDialog dialog(Form);
    dialog.FormCreate();
    const uint16_t closed = ClosedPort();
    ASSERT_NE(closed, 0);
    dialog.FtpPar.Host = QStringLiteral("127.0.0.1");
    dialog.FtpPar.Port = closed;
    dialog.FtpPar.Username = QStringLiteral("ann");
    dialog.FtpPar.Password = "pw";
    dialog.FtpPar.Directory = QStringLiteral("backup");
    const struct {
        const char *Label;
        QString Source, Dest;
        QString Box; // the box shown; empty: none
        bool Server = false;
        bool WithCause = false; // the box goes on with the cause in parentheses
    } cases[] = {
        {"server unreachable", Backup, Target,
         QStringLiteral("Connection to FTP server failed: ftp://127.0.0.1:%1/backup").arg(closed), true, true},
        {"server without destination", Backup, QString(),
         QStringLiteral("Please specify the directory you want to restore"), true},
        {"no location", QString(), Target, QStringLiteral("Please select the location from which to restore files!")},
        {"no destination", Backup, QString(), QStringLiteral("Please specify the directory you want to restore")},
        {"location not there", Backup + QStringLiteral("/gone"), Target,
         QStringLiteral("Could not find directory: \"%1/gone\"").arg(Backup)},
        {"restored", Backup, Target, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        boxes.Texts.clear();
        dialog.cbSource.SetText(c.Source);
        dialog.rbSelected.SetChecked(true);
        dialog.cbDest.SetText(c.Dest);
        dialog.rgOverwrite.SetItemIndex(0);
        dialog.SetFtpSource(c.Server);
        dialog.StartBtnClick();
        EXPECT_EQ(dialog.FTP, nullptr);
        if (c.Box.isEmpty()) {
            EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(QLatin1Char('\n')).toStdString();
        } else if (c.WithCause) {
            ASSERT_EQ(boxes.Texts.size(), 1) << boxes.Texts.join(QLatin1Char('\n')).toStdString();
            const QString &box = boxes.Texts.first();
            EXPECT_TRUE(box.startsWith(c.Box + QStringLiteral(" (")) && box.endsWith(QLatin1Char(')')) &&
                        box.size() > c.Box.size() + 3)
                << box.toStdString();
        } else {
            EXPECT_EQ(boxes.Texts, QStringList{c.Box});
        }
        EXPECT_EQ(QFileInfo::exists(Target + QStringLiteral("/a.txt")), c.Box.isEmpty());
    }
}

// While a run from the window works, neither a second Start nor closing the
// window acts on the settings it reads.
TEST_F(RestoreRunTest, RunningRestoreKeepsTheWindowFromActingAgain)
{
    WriteTree(Backup, {{QStringLiteral("a.txt"), "alpha\n"}});
    TRestoreDialog dialog(Form);
    dialog.FormCreate();
    dialog.cbSource.SetText(Backup);
    dialog.rbSelected.SetChecked(true);
    dialog.cbDest.SetText(Target);
    dialog.rgOverwrite.SetItemIndex(0);
    int asked = 0;
    bool closable = true;
    TBuResult unattended = TBuResult::brOK;
    int exitAfterUnattended = -1;
    SetConfirmFileListHandler([&](const TConfirmRequest &, TFileTransferList &) {
        ++asked;
        dialog.StartBtnClick();
        closable = dialog.FormCloseQuery();
        // An unattended start is refused too, before it touches anything
        // (a task file that is not there would set exit code 1).
        unattended = dialog.StartRestore(Backup + QStringLiteral("/none.rsj"), 0, 0, TInteraction::iaQuiet);
        exitAfterUnattended = ProgExitCode;
        return true;
    });
    dialog.StartBtnClick();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(closable);
    EXPECT_EQ(unattended, TBuResult::brError);
    EXPECT_EQ(exitAfterUnattended, 0);
    EXPECT_TRUE(QFileInfo::exists(Target + QStringLiteral("/a.txt")));
    EXPECT_FALSE(dialog.RunActive);
}

// With the status page behind, the window the user worked in comes back
// once the progress window is up, as for a backup.
TEST_F(RestoreRunTest, ProgressWindowGivesTheFrontBack)
{
    WriteTree(Backup, {{QStringLiteral("a.txt"), "alpha\n"}});
    TBehindMainForm main;
    SetBuMainForm(&main);
    int raised = 0;
    Form.OnLastAppToFront = [&raised] { ++raised; };
    const TRun r = Restore(RestoreTask(QStringLiteral("front")));
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_EQ(raised, 1);
    Form.OnLastAppToFront = nullptr;
    SetBuMainForm(&Main);
}

} // namespace
} // namespace vl::test
