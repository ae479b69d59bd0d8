// `Velkor /clean <task> /prompt:quiet` as the command line and the
// schedules start it: the real program without a display, cleanup task
// files written here. Checked: the exit code, what is left on disk, the
// task log, stderr and the event entries.
#include "blackbox/RestoreProgramFixture.h"
#include "common/LocaleChild.h"
#include "core/FormatSettings.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/CleanUpTaskWriter.h"
#include "tasks/CleanUpTreeState.h"
#include "tasks/ScanTestHelpers.h"

#include <QDate>
#include <QDateTime>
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
         QStringLiteral("  Status: 1 error(s) on deleting (No files moved to the Trash)"), false},
        {"a date that does not read", 6,
         [&](const QString &d) {
             return Task(QStringLiteral("nodate"), d, [](TUnicodeIniFile &i) {
                 SetCleanUpKey(i, "Mode", kCuAgeBefore);
                 SetCleanUpKey(i, "Date", QStringLiteral("someday"));
             });
         },
         QString(), false},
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

constexpr const char *kTaskVar = "VELKOR_CLEANUP_TASK";
constexpr const char *kDirVar = "VELKOR_CLEANUP_DIR";
constexpr const char *kDateVar = "VELKOR_CLEANUP_DATE";

// In a child started in another locale: the cleanup window saves a task
// deleting the files of a folder older than a date.
TEST(CleanUpWindowInLocale, DISABLED_SaveOlderThanTask)
{
    ASSERT_EQ(LocaleInForce(), QString());
    SetFormatSettings(TFormatSettings::FromSystemLocale());
    const QDate date = QDate::fromString(qEnvironmentVariable(kDateVar), Qt::ISODate);
    ASSERT_TRUE(date.isValid());
    TBackupForm form;
    TCleanUpDialog d(form);
    d.FormCreate();
    d.Init(QString());
    d.cbDirectory.SetText(qEnvironmentVariable(kDirVar));
    d.SetAgeMode(kCuAgeBefore, true);
    d.dpDate.SetDateTime(EncodeDate(date.year(), date.month(), date.day()));
    ASSERT_TRUE(d.SaveTask(qEnvironmentVariable(kTaskVar)));
}

// A cleanup "older than" a date, saved by the window under de_DE.UTF-8
// and run as cron or a systemd unit starts it (`env -i`: no LANG, only
// the home and XDG folders): exactly the files before the date go.
TEST_F(CleanUpProgramTest, OlderThanDateSavedInGermanRunsWithoutLocale)
{
    const QDate date = QDate::currentDate().addDays(-10);
    const QString dir = MakeTempDir(QStringLiteral("clean"));
    const struct {
        const char *Name;
        int Day; // relative to the date, at noon
        bool Deleted;
    } files[] = {{"month-before.txt", -30, true}, {"day-before.txt", -1, true}, {"on-the-day.txt", 0, false},
                 {"day-after.txt", 1, false}, {"week-after.txt", 7, false}};
    for (const auto &f : files) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(f.Name);
        WriteBytes(path, f.Name);
        SetMTime(path, QDateTime(date.addDays(f.Day), QTime(12, 0)).toSecsSinceEpoch());
    }
    const QString task = Tasks + QStringLiteral("/older.cuj");
    RunTestInLocale("CleanUpWindowInLocale.DISABLED_SaveOlderThanTask", "de_DE.UTF-8",
                    {{QLatin1String(kTaskVar), task}, {QLatin1String(kDirVar), dir},
                     {QLatin1String(kDateVar), date.toString(Qt::ISODate)}});
    ASSERT_TRUE(QFileInfo::exists(task));

    QProcessEnvironment env; // nothing inherited: no LANG, no LC_*
    for (const char *sub : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        env.insert(QLatin1String(sub), RunEnvironment(Root, Logs).value(QLatin1String(sub)));
    env.insert(QStringLiteral("VELKOR_EVENTLOG"), Logs + QStringLiteral("/events.txt"));
    AddSanitizerOptions(env);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(Root + QStringLiteral("/home"));
    p.start(QStringLiteral(VELKOR_BIN), QuietRunArgs(QStringLiteral("/clean"), task, Settings, Logs));
    EXPECT_EQ(FinishRun(p), 0) << p.readAllStandardError().toStdString();
    for (const auto &f : files)
        EXPECT_EQ(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(f.Name)), !f.Deleted) << f.Name;
}

// Cleanup files written by hand or by older versions, with only some of
// the keys, run unattended with LANG unset and with LANG=C: each key the
// file lacks takes the format's default unless that default would delete
// more than the file says; then, and for a value that does not read, the
// run ends 6 naming exactly those keys and deletes nothing.
TEST_F(CleanUpProgramTest, OlderAndHandWrittenFilesRunByTheirDefaults)
{
    const struct {
        const char *Label;
        const char *Keys; // after Directory=
        QStringList Gone; // the files deleted; empty with Refused
        QString Refused;  // the keys the refusal names
    } cases[] = {
        {"older form: Mode 3 is six months", "Mode=3\n", {QStringLiteral("year.txt")}, QString()},
        {"older form: Mode 1 is one week", "Mode=1\n",
         {QStringLiteral("month.txt"), QStringLiteral("month.log"), QStringLiteral("quarter.txt"),
          QStringLiteral("year.txt")},
         QString()},
        {"a count: two months", "Mode=3\nTimeCount=2\n", {QStringLiteral("quarter.txt"), QStringLiteral("year.txt")},
         QString()},
        {"a type list with its choice", "Mode=3\nTimeCount=1\nTypes=1\nTypeList=log\n", {QStringLiteral("month.log")},
         QString()},
        {"no Mode", "TimeCount=1\n", {}, QStringLiteral("Mode")},
        {"a type list without its choice", "Mode=3\nTypeList=log\n", {}, QStringLiteral("Types")},
        {"all types except none", "Mode=3\nTypes=2\n", {}, QStringLiteral("TypeList")},
        {"a pattern without its mode", "Mode=3\nFilter=keep*\n", {}, QStringLiteral("FilterMode")},
        {"a compare folder without its use", "Mode=3\nSyncDir=/nowhere\n", {}, QStringLiteral("Sync")},
        {"a security-copy suffix without its choice", "Mode=3\nBakSuffix=log\n", {}, QStringLiteral("BakFiles")},
        {"values that do not read", "Mode=3\nSubject=files\nUseRecycler=yes\nEmptyDirs=1\n", {},
         QStringLiteral("Subject, UseRecycler")},
    };
    const int64_t now = int64_t(std::time(nullptr));
    const std::pair<const char *, int> files[] = {
        {"new.txt", 0}, {"month.txt", 40}, {"month.log", 40}, {"quarter.txt", 100}, {"year.txt", 250}};
    for (const bool lang : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(lang ? "LANG=C: " : "LANG unset: ") + c.Label);
            const QString dir = MakeTempDir(QStringLiteral("older"));
            for (const auto &[name, days] : files) {
                WriteBytes(dir + QLatin1Char('/') + QLatin1String(name), name);
                SetMTime(dir + QLatin1Char('/') + QLatin1String(name), now - int64_t(days) * 86400);
            }
            const QString task = Tasks + QStringLiteral("/older.cuj");
            WriteBytes(task, "[Cleanup]\nDirectory=" + dir.toUtf8() + "\n" + c.Keys);
            const QString log = TaskLog(task);
            const qint64 from = QFileInfo(log).size();
            QProcessEnvironment env = RunEnvironment(Root, Logs);
            if (lang)
                env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
            else
                env.remove(QStringLiteral("LANG"));
            QProcess p;
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(Root + QStringLiteral("/home"));
            p.start(QStringLiteral(VELKOR_BIN), QuietRunArgs(QStringLiteral("/clean"), task, Settings, Logs));
            const int exit = FinishRun(p);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            const QString added = QString::fromUtf8(ReadIfExists(log).mid(from));

            QStringList gone;
            for (const auto &[name, days] : files)
                if (!QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(name)))
                    gone << QLatin1String(name);
            gone.sort();
            QStringList expected = c.Gone;
            expected.sort();
            EXPECT_EQ(gone, expected);
            if (c.Refused.isEmpty()) {
                EXPECT_EQ(exit, 0) << err.toStdString() << added.toStdString();
                continue;
            }
            EXPECT_EQ(exit, 6) << err.toStdString() << added.toStdString();
            // Exactly these keys.
            const QString head = QStringLiteral("missing or invalid key: ");
            const QString line = LineStarting(err, task + QStringLiteral(": exit code 6 - "));
            const qsizetype at = line.indexOf(head);
            ASSERT_GE(at, 0) << err.toStdString();
            EXPECT_EQ(line.mid(at + head.size()).section(QStringLiteral(" - "), 0, 0).trimmed(), c.Refused)
                << err.toStdString();
            QFile::remove(task);
        }
    }
}

} // namespace
