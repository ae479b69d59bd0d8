// `Velkor /restore <task> /prompt:quiet` as the command line and the
// schedules start it: the real program without a display, restore task
// files written here (and one by the restore window's own SaveTaskFile),
// backups made by the backup run of this process. Checked: the exit code,
// the files restored, the task log and stderr.
#include "blackbox/RestoreProgramFixture.h"
#include "engine/ZipWrite.h"
#include "tasks/RestoreDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace vl;
using namespace vl::test;

namespace {

// The exit codes of unattended restores, each with the line of the task's
// log that says why (a missing task has none: stderr and the default log
// name it).
TEST_F(RestoreProgramTest, ExitCodesOfTheProgram)
{
    const TTree tree{{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("sub/b.txt"), "beta\n"}};
    const QString plain = MakeTempDir(QStringLiteral("plain"));
    WriteTree(plain, tree);
    // An encrypted zip archive whose password only the backup task knows.
    WriteTree(Src, tree);
    const QString zip = EncryptedZipBackup();
    ASSERT_FALSE(zip.isEmpty());

    const struct {
        const char *Label;
        int Exit;
        std::function<QString()> MakeTask;
        const char *Line; // beginning of a log line ("" none)
    } cases[] = {
        {"restored", 0, [&] { return Task(QStringLiteral("ok"), plain); }, "  Status: OK (2 files restored)"},
        {"missing task", 1, [&] { return Tasks + QStringLiteral("/absent.rsj"); }, ""},
        // A backup folder with nothing in it (a disk not mounted there)
        // restores nothing that was asked for; a target that holds every
        // file already is a restore with nothing to do.
        {"empty backup folder", 3, [&] { return Task(QStringLiteral("empty"), MakeTempDir(QStringLiteral("nobackup"))); },
         "  ==> No matching files for Restore found!"},
        {"every file already there", 0,
         [&] {
             WriteTree(Target, tree);
             // Existing files are never replaced.
             return Task(QStringLiteral("there"), plain, [](TUnicodeIniFile &i) { SetRestoreKey(i, "Overwrite", 2); });
         },
         "  ==> No matching files for Restore found!"},
        {"missing source", 3, [&] { return Task(QStringLiteral("nosource"), plain + QStringLiteral("/gone")); },
         "  *** Could not find directory: "},
        {"errors", 4,
         [&] {
             WriteTree(Target, {{QStringLiteral("a.txt/inside"), "in the way"}});
             return Task(QStringLiteral("errors"), plain);
         },
         "  Status: 1 error(s) during restore"},
        {"a date that does not read", 6,
         [&] {
             return Task(QStringLiteral("nodate"), plain, [](TUnicodeIniFile &i) {
                 SetRestoreKey(i, "Mode", 1);
                 SetRestoreKey(i, "Date", QStringLiteral("someday"));
             });
         },
         ""},
        {"encrypted zip without a stored password", 5,
         [&] {
             return Task(QStringLiteral("crypt"), zip, [](TUnicodeIniFile &i) { SetRestoreKey(i, "RestoreMode", 2); });
         },
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Target = MakeTempDir(QStringLiteral("target"));
        const QString task = c.MakeTask();
        const TOutcome r = RestoreRun(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Err.toStdString() << "\n" << r.Log.toStdString();
        if (*c.Line) {
            EXPECT_FALSE(LineStarting(r.Log, QLatin1String(c.Line)).isEmpty()) << r.Log.toStdString();
        }
        if (c.Exit == 0) {
            EXPECT_EQ(Describe(DestView(Target)), Describe(tree));
        } else {
            // A failed run without windows names the task and its failure on stderr.
            ExpectStderrLine(r.Err, task, c.Exit, QLatin1String(c.Line));
        }
    }
}

// A task saved by the restore window's own SaveTaskFile is what the
// program runs: its form, destination, overwrite mode and synchronisation
// come back from the file.
TEST_F(RestoreProgramTest, TaskSavedByTheWindowRuns)
{
    const QString plain = MakeTempDir(QStringLiteral("plain"));
    WriteTree(plain, {{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("b.txt"), "beta\n"}});
    WriteTree(Target, {{QStringLiteral("a.txt"), "kept: no overwrite"}, {QStringLiteral("stale.txt"), "stale"}});
    const QString task = Tasks + QStringLiteral("/saved.rsj");
    {
        TBackupForm form;
        TRestoreDialog dialog(form);
        dialog.FormCreate();
        dialog.cbSource.SetText(plain);
        dialog.SetRestMode(kRestSeparate, true);
        dialog.rbSelected.SetChecked(true);
        dialog.cbDest.SetText(Target);
        dialog.rgOverwrite.SetItemIndex(2);
        dialog.cbSync.SetChecked(true);
        dialog.ProtMode = 2;
        dialog.TaskLogName = QStringLiteral("%taskname%.log");
        ASSERT_TRUE(dialog.SaveTaskFile(task));
    }
    const TOutcome r = RestoreRun(task);
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString() << "\n" << r.Log.toStdString();
    EXPECT_EQ(Describe(DestView(Target)),
              Describe({{QStringLiteral("a.txt"), "kept: no overwrite"}, {QStringLiteral("b.txt"), "beta\n"}}));
    EXPECT_FALSE(LineStarting(r.Log, QStringLiteral("  Status: OK (1 file restored - 1 file deleted)")).isEmpty())
        << r.Log.toStdString();
}

// A restore as the program runs it unattended (as root in CI, where this
// is the escalation it guards against) into a target where a user has put
// a link in place of a folder: what the link points to stays untouched,
// the link stays, and the run ends with exit 4 naming the link.
TEST_F(RestoreProgramTest, ALinkInTheTargetIsNotWrittenThrough)
{
    const QString plain = MakeTempDir(QStringLiteral("plain"));
    WriteTree(plain, {{QStringLiteral("a.txt"), "alpha\n"},
                      {QStringLiteral("sub/b.txt"), "beta\n"},
                      {QStringLiteral("sub/deeper/c.txt"), "gamma\n"}});
    const QString outside = MakeTempDir(QStringLiteral("outside"));
    WriteTree(outside, {{QStringLiteral("b.txt"), "kept\n"}});
    const QString link = Target + QStringLiteral("/sub");
    ASSERT_TRUE(QFile::link(outside, link));

    const TOutcome r = RestoreRun(Task(QStringLiteral("linked"), plain));
    EXPECT_EQ(r.Exit, 4) << r.Err.toStdString() << "\n" << r.Log.toStdString();
    EXPECT_TRUE(r.Log.contains(QStringLiteral("the path goes through the link \"%1\"").arg(link)))
        << r.Log.toStdString();
    EXPECT_EQ(Describe(DestView(outside)), Describe({{QStringLiteral("b.txt"), "kept\n"}}));
    EXPECT_FALSE(QDir(outside + QStringLiteral("/deeper")).exists());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), outside);
    EXPECT_EQ(ReadIfExists(Target + QStringLiteral("/a.txt")), "alpha\n");
}

// A zip archive holding an empty folder ("leer/", made by the archive
// writer) and a folder with a file: the empty one comes back with "Restore
// empty directories" only, the other either way.
TEST_F(RestoreProgramTest, EmptyFoldersOfAZipArchive)
{
    const QString src = MakeTempDir(QStringLiteral("zipsrc"));
    WriteTree(src, {{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("voll/b.txt"), "beta\n"}});
    ASSERT_TRUE(QDir(src).mkpath(QStringLiteral("leer")));
    ASSERT_TRUE(QDir(src).mkpath(QStringLiteral("tief/leer")));
    const QString zip = MakeTempDir(QStringLiteral("zipped")) + QStringLiteral("/Data.zip");
    {
        TZipWrite writer(zip, src, QByteArray(), 0, 4096);
        writer.AddFile(src + QStringLiteral("/a.txt"), true);
        writer.AddDir(src + QStringLiteral("/leer"));
        writer.AddDir(src + QStringLiteral("/voll"));
        writer.AddFile(src + QStringLiteral("/voll/b.txt"), true);
        writer.AddDir(src + QStringLiteral("/tief"));
        writer.AddDir(src + QStringLiteral("/tief/leer"));
        writer.WriteDirectory();
    }
    for (const bool emptyDirs : {false, true}) {
        SCOPED_TRACE(emptyDirs ? "with empty directories" : "without");
        Target = MakeTempDir(QStringLiteral("target"));
        const TOutcome r = RestoreRun(Task(QStringLiteral("leer"), zip, [emptyDirs](TUnicodeIniFile &i) {
            SetRestoreKey(i, "RestoreMode", 2);
            SetRestoreKey(i, "EmptyDirs", emptyDirs ? 1 : 0);
        }));
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString() << "\n" << r.Log.toStdString();
        EXPECT_EQ(Describe(DestView(Target)),
                  Describe({{QStringLiteral("a.txt"), "alpha\n"}, {QStringLiteral("voll/b.txt"), "beta\n"}}));
        EXPECT_EQ(QFileInfo(Target + QStringLiteral("/leer")).isDir(), emptyDirs);
        EXPECT_EQ(QFileInfo(Target + QStringLiteral("/tief/leer")).isDir(), emptyDirs);
        if (emptyDirs) {
            EXPECT_TRUE(QDir(Target + QStringLiteral("/leer")).isEmpty());
        }
    }
}

} // namespace
