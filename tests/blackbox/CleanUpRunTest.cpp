// `Velkor /clean <task> /prompt:quiet` as the command line and the
// schedules start it: the real program without a display, cleanup task
// files written here. Checked: the exit code, what is left on disk, the
// task log, stderr and the event entries.
#include "blackbox/RestoreProgramFixture.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/CleanUpTaskWriter.h"
#include "tasks/CleanUpTreeState.h"
#include "tasks/ScanTestHelpers.h"

#include <QDir>
#include <QFileInfo>

#include <ctime>
#include <functional>

using namespace vl;
using namespace vl::test;

namespace {

class CleanUpProgramTest : public RestoreProgramTest {
protected:
    TOutcome CleanRun(const QString &ATask) { return ToolRun(QStringLiteral("/clean"), ATask); }

    // A task deleting files older than three weeks from ADir.
    QString Task(const QString &AName, const QString &ADir, const TCleanUpIniSetup &ASetup = {})
    {
        return WriteCleanUpTask(Tasks + QLatin1Char('/') + AName + QStringLiteral(".cuj"), ADir, ASetup);
    }

    // A fresh folder with one old and one new file.
    QString Folder()
    {
        const QString dir = MakeTempDir(QStringLiteral("clean"));
        WriteBytes(dir + QStringLiteral("/old.txt"), "old");
        SetMTime(dir + QStringLiteral("/old.txt"), int64_t(std::time(nullptr)) - 60 * 86400);
        WriteBytes(dir + QStringLiteral("/new.txt"), "new");
        return dir;
    }
};

// The exit codes of unattended cleanups, each with the line of the log
// that says why and whether the old file went; a missing task is named on
// stderr and in the event log.
TEST_F(CleanUpProgramTest, ExitCodesOfTheProgram)
{
    const QString trash = Root + QStringLiteral("/data/Trash");
    const struct {
        const char *Label;
        int Exit;
        std::function<QString(const QString &)> MakeTask;
        QString Line; // beginning of a log line (empty: none)
        bool OldGone;
    } cases[] = {
        {"old file deleted", 0, [&](const QString &d) { return Task(QStringLiteral("ok"), d); },
         QStringLiteral("  Status: OK (1 file deleted)"), true},
        {"nothing old enough", 0,
         [&](const QString &d) {
             return Task(QStringLiteral("young"), d, [](TUnicodeIniFile &i) { SetCleanUpKey(i, "TimeCount", 52); });
         },
         QStringLiteral("  ==> No matching files for Cleanup found!"), false},
        {"missing task", 1, [&](const QString &) { return Tasks + QStringLiteral("/absent.cuj"); }, QString(), false},
        {"missing directory", 3,
         [&](const QString &d) { return Task(QStringLiteral("nodir"), d + QStringLiteral("/gone")); },
         QStringLiteral("  *** Could not find directory: "), false},
        {"missing compare folder", 3,
         [&](const QString &d) {
             return Task(QStringLiteral("nosync"), d, [&](TUnicodeIniFile &i) {
                 SetCleanUpKey(i, "Sync", kCuSyncDir);
                 SetCleanUpKey(i, "SyncDir", Target + QStringLiteral("/gone"));
             });
         },
         QStringLiteral("  *** Could not find directory: \"%1/gone\"").arg(Target), false},
        {"a Trash that cannot take the file", 4,
         [&](const QString &d) {
             QDir(trash).removeRecursively();
             WriteBytes(trash, "no folder");
             return Task(QStringLiteral("notrash"), d, [](TUnicodeIniFile &i) { SetCleanUpKey(i, "UseRecycler", 1); });
         },
         QStringLiteral("  Status: 1 error(s) on deleting (No files deleted)"), false},
        {"no drive folder to compare with", 6,
         [&](const QString &d) {
             return Task(QStringLiteral("noorigin"), d, [](TUnicodeIniFile &i) { SetCleanUpKey(i, "Sync", kCuSyncOrigin); });
         },
         QStringLiteral("  ==> No info found for synchronizing with origin!"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString dir = Folder();
        const QString task = c.MakeTask(dir);
        const TOutcome r = CleanRun(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Err.toStdString() << "\n" << r.Log.toStdString();
        if (!c.Line.isEmpty()) {
            EXPECT_FALSE(LineStarting(r.Log, c.Line).isEmpty()) << r.Log.toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(dir + QStringLiteral("/old.txt")), !c.OldGone);
        EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/new.txt")));
        // A failed run without windows names the task and its failure on stderr.
        if (c.Exit != 0) {
            ExpectStderrLine(r.Err, task, c.Exit, c.Line);
        }
    }
    QFile::remove(trash);
    const QString events = QString::fromUtf8(ReadIfExists(Logs + QStringLiteral("/events.txt")));
    EXPECT_TRUE(events.contains(QStringLiteral(" 0xC0000010: ") + Tasks + QStringLiteral("/absent.cuj")))
        << events.toStdString();
}

// Unattended runs that must not delete anything, in the program as cron
// starts it (working folder: the home folder): the home folder itself, a
// folder above it, a relative folder, a task without its mode and a size
// that is no size end with exit code 6 and leave the home folder as it was.
TEST_F(CleanUpProgramTest, RefusedTasksLeaveTheHomeFolderAlone)
{
    const QString home = Root + QStringLiteral("/home");
    // The program's task folder, which its start makes when missing.
    QDir().mkpath(home + QStringLiteral("/Documents/Velkor"));
    for (const char *rel : {".ssh/id_ed25519", "Documents/letter.txt", "sub/old.txt"}) {
        const QString path = home + QLatin1Char('/') + QLatin1String(rel);
        QDir().mkpath(QFileInfo(path).path());
        WriteBytes(path, "private");
        SetMTime(path, int64_t(std::time(nullptr)) - 60 * 86400);
    }
    const struct {
        const char *Label;
        QString Dir;
        TCleanUpIniSetup Setup;
        QString Reason;
    } cases[] = {
        {"home folder", home, {}, QStringLiteral("refused: it is the home folder")},
        {"folder above the home folder", Root, {}, QStringLiteral("refused: it holds the home folder")},
        {"relative folder", QStringLiteral("sub"), {}, QStringLiteral("is no absolute path")},
        {"no mode", home + QStringLiteral("/sub"), [](TUnicodeIniFile &i) { i.DeleteKey(QStringLiteral("Cleanup"), QStringLiteral("Mode")); },
         QStringLiteral("missing or invalid key: Mode")},
        {"negative size", home + QStringLiteral("/sub"),
         [](TUnicodeIniFile &i) {
             SetCleanUpKey(i, "FreeSpace", 1);
             SetCleanUpKey(i, "SpaceSize", QStringLiteral("-5"));
         },
         QStringLiteral("Invalid size value!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString before = TreeState(home);
        const QString task = Task(QStringLiteral("refused"), c.Dir, c.Setup);
        const TOutcome r = CleanRun(task);
        EXPECT_EQ(r.Exit, 6) << r.Err.toStdString() << "\n" << r.Log.toStdString();
        EXPECT_TRUE(r.Log.contains(c.Reason)) << r.Log.toStdString();
        EXPECT_FALSE(LineStarting(r.Err, task + QStringLiteral(": exit code 6 - ")).isEmpty()) << r.Err.toStdString();
        EXPECT_EQ(TreeState(home), before);
    }
}

} // namespace
