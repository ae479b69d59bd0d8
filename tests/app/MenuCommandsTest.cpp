/*
 * Checks the menu actions on real files: settings go out to a zip archive and back in, and task
 * files, logs, window places and helper programs are handled in temporary folders. The actions
 * under test find their target partly through program globals, so a test points these at its own
 * folder before it calls anything. Questions and messages go to a recorder, which supplies the
 * answer and keeps the texts for comparison. Results are then read back from disk, from the
 * recorded texts and from the settings objects.
 */
#include "app/MenuCommands.h"

#include "app/BackupPage.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/ProgramSettings.h"
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "engine/ZipRead.h"
#include "engine/ZipWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Every file directly in ADir with its content.
std::map<QString, QByteArray> FilesOf(const QString &ADir)
{
    // A map sorts by name, so loops over the result give file names in a fixed order. The tests
    // that build a QStringList from it depend on that.
    std::map<QString, QByteArray> files;
    // Hidden files are listed too, so that a leftover whose name starts with a dot is noticed. A
    // folder that does not exist gives an empty map.
    for (const QString &name : QDir(ADir).entryList(QDir::Files | QDir::Hidden))
        files[name] = test::ReadBytes(JoinPath(ADir, name));
    return files;
}

// A home of its own: settings file, default task folder, the program's
// globals pointing there.
struct THome {
    // Ini and DefTaskDir must be set before Enter(), which copies both into the globals.
    explicit THome(const QString &AName)
    {
        Dir = test::MakeTempDir(AName);
        Ini = Dir + u"/Velkor.ini"_s;
        Settings.DefTaskDir = Dir + u"/tasks/"_s;
        Enter();
    }
    // Makes this home the current one. The constructor calls it, so of several homes in a test the
    // one built last is where ImportSettings and ExportSettings work. Resetting VlSettings also
    // drops what an earlier home left there, so values found later must have come from a file.
    void Enter()
    {
        SetDefaultSettings(VlSettings);
        ErrorCount = 0;
        IniFileName = Ini;
        // A copy taken at this moment: a later change of Settings.DefTaskDir does not reach the
        // global.
        TaskFolder = Settings.DefTaskDir;
    }
    // Passed to ImportSettings as its callback, so that the settings in memory follow the file
    // just imported. The empty command line keeps options of the test run out of it.
    void Reload() { Settings.ReadFromIni(Ini, TMainCommandLine{}); }
    QString Tasks() const { return Settings.DefTaskDir; }

    QString Dir, Ini;
    TProgramSettings Settings;
};

// Googletest builds a new fixture for each test, so recorded messages do not carry over. The
// program's globals do survive from one test to the next in the same process, so a test has to set
// those it depends on.
class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgDirIniName.clear();
        Msgs.Answer = mrYes;
    }
    // Texts grows with each message, so tests clear it before a step whose messages they compare
    // as a whole. Answer holds for all questions, while AnswerFor picks an answer by the
    // question's text.
    test::TMessageRecorder Msgs;
};

// A zip archive of named entries with the given contents, in that order.
void MakeArchive(const QString &AZip, const QList<std::pair<QString, QByteArray>> &AEntries)
{
    // The sources are plain files f0, f1 and so on, and the wanted name is given to the archive
    // alone. An entry such as "Tasks/../../evil.buj" can thus be stored without such a path being
    // used on disk.
    const QString src = test::MakeTempDir(u"src"_s);
    TZipWrite zip(AZip, src, QByteArray(), 0, 0);
    int n = 0;
    for (const auto &[name, data] : AEntries) {
        const QString file = src + u"/f"_s + QString::number(n++);
        test::PutFile(file, data);
        int32_t ratio = 0;
        zip.AddFile(file, name, ratio, true);
    }
    // A zip file keeps its table of entries at the end, so this has to follow the last AddFile.
    zip.WriteDirectory();
}

// Export in one home, import into a fresh one: the settings and every task
// file arrive unchanged, other files and subfolders stay behind.
TEST_F(MenuCommandsTest, ExportThenImportIntoAFreshHomeGivesTheSameFiles)
{
    THome from(u"from"_s);
    // Must come before the assignments below, since reading the settings would overwrite them.
    from.Reload();
    VlSettings.LogSettings.LogMode = 0x239;
    VlSettings.OtherSettings.DefaultTask = u"daily"_s;
    test::PutFile(from.Tasks() + u"daily.buj"_s, "[Global]\nDestination=/mnt/b\n");
    test::PutFile(from.Tasks() + u"back.rsj"_s, "restore");
    test::PutFile(from.Tasks() + u"check.vfj"_s, "verify");
    test::PutFile(from.Tasks() + u"old.cuj"_s, "cleanup");
    test::PutFile(from.Tasks() + u"notes.txt"_s, "not a task");
    test::PutFile(from.Tasks() + u"sub/deep.buj"_s, "below the folder");
    // This list reaches the settings file through SaveToIni in the export's callback, so the
    // comparison at the end also covers the task list.
    from.Settings.BackupList = {{u"daily"_s, false}};
    const QString out = test::MakeTempDir(u"stick"_s);
    ASSERT_TRUE(ExportSettings(out, [&] { from.Settings.SaveToIni(); }));
    const QString zip = out + u"/VlSave.zip"_s;
    ASSERT_TRUE(QFileInfo::exists(zip));
    // The one file is VlSave.zip itself.
    EXPECT_EQ(FilesOf(out).size(), 1u) << "no temporary file may stay behind";
    ASSERT_FALSE(Msgs.Texts.isEmpty());
    // The four are daily.buj, back.rsj, check.vfj and old.cuj. The settings file is not counted as
    // a task.
    EXPECT_EQ(Msgs.Texts.last(), u"4 tasks successfully exported to \"%1\""_s.arg(zip));

    // FilesOf does not go into subfolders, so sub/deep.buj is already absent and notes.txt is all
    // that has to be taken out.
    auto expected = FilesOf(from.Tasks());
    expected.erase(u"notes.txt"_s);
    const QByteArray ini = test::ReadBytes(from.Ini);

    // ImportSettings is not told a target folder. Building this home switches the globals, and
    // without it the import would write back into the first home.
    THome to(u"to"_s);
    Msgs.Texts.clear();
    EXPECT_EQ(ImportSettings(zip, true, [&] { to.Reload(); }), 4);
    EXPECT_EQ(test::ReadBytes(to.Ini), ini);
    EXPECT_EQ(FilesOf(to.Tasks()), expected);
    EXPECT_EQ(VlSettings.LogSettings.LogMode, 0x239);
    EXPECT_EQ(VlSettings.OtherSettings.DefaultTask, u"daily"_s);
    EXPECT_EQ(to.Settings.BackupList, from.Settings.BackupList);
    EXPECT_EQ(Msgs.Texts, QStringList{u"4 tasks successfully imported from \"%1\" to \"%2\""_s.arg(zip, to.Tasks())});
}

// Which entries an import takes, by the archive's layout and the choice
// of importing the settings.
TEST_F(MenuCommandsTest, ImportTakesOnlyTheTaskEntries)
{
    // In the first case "Velkor.INI" is accepted despite its case, "tasks/deeper/b.rsj" arrives as
    // b.rsj, and "Other/c.buj" is dropped because it is not below the task folder: two tasks. In
    // the second case first.buj is lost because it sits at index 0, the place of the settings,
    // even when these are not wanted.
    struct Case {
        const char *What;
        QList<std::pair<QString, QByteArray>> Entries;
        bool WithPrefs;
        bool IniReplaced;
        // Has to be in name order, as FilesOf returns it. Its length is also the count that
        // ImportSettings must return.
        QStringList Imported;
    } cases[] = {
        {"settings first, tasks after; a name keeps only its last part",
         {{u"Velkor.INI"_s, "[Config]\n"}, {u"Tasks/a.buj"_s, "a"}, {u"tasks/deeper/b.rsj"_s, "b"}, {u"Other/c.buj"_s, "c"}},
         true,
         true,
         {u"a.buj"_s, u"b.rsj"_s}},
        {"without the settings entry 0 is never a task",
         {{u"Tasks/first.buj"_s, "first"}, {u"Tasks/second.buj"_s, "second"}},
         false,
         false,
         {u"second.buj"_s}},
        {"an archive of another program imports nothing",
         {{u"readme.txt"_s, "hello"}, {u"Tasks/a.buj"_s, "a"}},
         true,
         false,
         {}},
        {"entries the reader refuses are skipped",
         {{u"Velkor.ini"_s, "[Config]\n"}, {u"Tasks/../../evil.buj"_s, "evil"}, {u"Tasks/ok.cuj"_s, "ok"}},
         true,
         true,
         {u"ok.cuj"_s}},
    };
    for (const Case &c : cases) {
        THome home(u"imp"_s);
        // The content differs from the "[Config]" alone in the archives, so a replaced settings
        // file can be told from an untouched one.
        test::PutFile(home.Ini, "[Config]\nkept=1\n");
        const QByteArray oldIni = test::ReadBytes(home.Ini);
        const QString zip = home.Dir + u"/in.zip"_s;
        MakeArchive(zip, c.Entries);
        // The callback does nothing, because this test looks at the files and not at the settings
        // in memory.
        const int count = ImportSettings(zip, c.WithPrefs, [] {});
        EXPECT_EQ(count, c.Imported.size()) << c.What;
        EXPECT_EQ(test::ReadBytes(home.Ini) != oldIni, c.IniReplaced) << c.What;
        QStringList got;
        for (const auto &[name, data] : FilesOf(home.Tasks()))
            got << name;
        // The list covers the whole task folder, so a refused entry that was cut to its last part
        // and written anyway would show up here as evil.buj.
        EXPECT_EQ(got, c.Imported) << c.What;
        EXPECT_FALSE(QFileInfo::exists(home.Dir + u"/evil.buj"_s)) << c.What;
        EXPECT_FALSE(QFileInfo::exists(home.Tasks() + u"../evil.buj"_s)) << c.What;
    }
}

// Imported settings and task files may hold enciphered passwords: they are
// the owner's only, whether the archive keeps no modes (as archivers of
// other systems write it) or wider ones.
TEST_F(MenuCommandsTest, ImportedFilesAreTheOwnersOnly)
{
    const QString dir = test::MakeTempDir(u"modes"_s);
    const QString zip = dir + u"/modes.zip"_s;
    QProcess p;
    // Python writes this archive because MakeArchive has no way to choose the system and mode of
    // an entry. QProcess uses no shell, so the script is one argument and the zip path arrives as
    // sys.argv[1]. The script puts the mode in the upper 16 bits of external_attr.
    p.start(u"/usr/bin/python3"_s,
            {u"-c"_s,
             u"import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
             "    for name, system, mode in (('Velkor.ini', 0, 0), ('Tasks/none.buj', 0, 0),\n"
             "                               ('Tasks/wide.buj', 3, 0o644), ('Tasks/all.rsj', 3, 0o777)):\n"
             "        i = zipfile.ZipInfo(name, (2024, 5, 1, 12, 0, 0))\n"
             "        i.create_system = system\n"
             "        i.external_attr = (mode << 16) | 0x20\n"
             "        z.writestr(i, '[Ftp]\\nPassword=enciphered\\n')\n"_s,
             zip});
    // Also false when python3 could not be started, in which case the exit code would mean
    // nothing.
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    THome home(u"modeshome"_s);
    // Three tasks: none.buj, wide.buj and all.rsj.
    EXPECT_EQ(ImportSettings(zip, true, [&] { home.Reload(); }), 3);
    for (const QString &file : {home.Ini, home.Tasks() + u"none.buj"_s, home.Tasks() + u"wide.buj"_s,
                                home.Tasks() + u"all.rsj"_s}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        // The mask drops the file type bits that st_mode also holds. The settings file and the
        // tasks must all end up as 0600, whether their entry said 0, 0644 or 0777.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file.toStdString();
    }
}

// An archive made by the zip command, with its folder entries.
TEST_F(MenuCommandsTest, ArchiveOfTheZipCommandImports)
{
    const QString zipTool = QStandardPaths::findExecutable(u"zip"_s);
    if (zipTool.isEmpty())
        GTEST_SKIP() << "zip is not installed";
    const QString src = test::MakeTempDir(u"zipsrc"_s);
    test::PutFile(src + u"/Velkor.ini"_s, "[Config]\nProtocol=$0239\n");
    test::PutFile(src + u"/Tasks/daily.buj"_s, "daily");
    test::PutFile(src + u"/Tasks/weekly.vfj"_s, "weekly");
    // The archive lies in the folder being packed, but the command names just Velkor.ini and
    // Tasks, so it does not pack itself.
    const QString zip = src + u"/made.zip"_s;
    QProcess p;
    // Relative arguments in this folder give the entry names "Velkor.ini" and "Tasks/daily.buj".
    // The settings file is named first because the import looks for it at index 0.
    p.setWorkingDirectory(src);
    p.start(zipTool, {u"-q"_s, u"-r"_s, zip, u"Velkor.ini"_s, u"Tasks"_s});
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0);

    THome home(u"zipcmd"_s);
    // The recursive option also stores an entry for the folder Tasks itself. It must not be
    // counted as a task, so the result is 2 and not 3.
    EXPECT_EQ(ImportSettings(zip, true, [&] { home.Reload(); }), 2);
    EXPECT_EQ(test::ReadBytes(home.Ini), test::ReadBytes(src + u"/Velkor.ini"_s));
    EXPECT_EQ(FilesOf(home.Tasks()), FilesOf(src + u"/Tasks"_s));
    EXPECT_EQ(VlSettings.LogSettings.LogMode, 0x239);
}

// A truncated archive leaves settings and task files as they were.
TEST_F(MenuCommandsTest, TruncatedArchiveChangesNothing)
{
    THome from(u"trfrom"_s);
    test::PutFile(from.Ini, "[Config]\nProtocol=$0239\n");
    test::PutFile(from.Tasks() + u"daily.buj"_s, QByteArray(5000, 'n'));
    // The settings file was written by hand above, so the callback is left empty and the file is
    // packed as it stands.
    ASSERT_TRUE(ExportSettings(from.Dir, {}));
    const QString zip = from.Dir + u"/VlSave.zip"_s;
    const QByteArray whole = test::ReadBytes(zip);

    // Each cut takes away the end of the file, where a zip archive has the record that leads to
    // its table of entries. Losing the last 10 bytes already damages that record, and 30 bytes
    // hold no more than the beginning of the first entry.
    for (const qsizetype keep : {whole.size() - 10, whole.size() / 2, qsizetype(30)}) {
        const QString cut = from.Dir + u"/cut.zip"_s;
        test::WriteBytes(cut, whole.left(keep));
        THome to(u"trto"_s);
        test::PutFile(to.Ini, "[Config]\nProtocol=$0001\n");
        // Same name as the task in the archive but other content, so even a partial overwrite
        // would be seen.
        test::PutFile(to.Tasks() + u"daily.buj"_s, "mine");
        const auto before = FilesOf(to.Tasks());
        Msgs.Texts.clear();
        EXPECT_EQ(ImportSettings(cut, true, [&] { to.Reload(); }), 0) << keep;
        EXPECT_EQ(test::ReadBytes(to.Ini), "[Config]\nProtocol=$0001\n") << keep;
        EXPECT_EQ(FilesOf(to.Tasks()), before) << keep;
        ASSERT_FALSE(Msgs.Texts.isEmpty());
        EXPECT_TRUE(Msgs.Texts.first().startsWith(u"Error reading from zip archive: "_s)) << Msgs.Texts.first().toStdString();
    }
}

// An export that fails keeps the archive of the last one, and says only
// that it failed; one refused at the question writes nothing at all.
TEST_F(MenuCommandsTest, FailedOrRefusedExportKeepsTheOldArchive)
{
    THome home(u"zerr"_s);
    test::PutFile(home.Tasks() + u"daily.buj"_s, "daily");
    const QString out = test::MakeTempDir(u"zerrout"_s);
    const QString zip = out + u"/VlSave.zip"_s;
    const QByteArray old = "an older archive";

    // The settings file cannot be added: a zip error.
    test::PutFile(zip, old);
    // The home has no settings file and the empty callback writes none, so the export fails when
    // it tries to add it.
    EXPECT_FALSE(ExportSettings(out, {}));
    EXPECT_EQ(test::ReadBytes(zip), old);
    EXPECT_EQ(FilesOf(out).size(), 1u);
    // The first text is the question about the existing archive, answered Yes by SetUp, and the
    // second is the error. No success message may follow.
    ASSERT_EQ(Msgs.Texts.size(), 2);
    EXPECT_TRUE(Msgs.Texts[0].startsWith(u"Archive \""_s));
    EXPECT_TRUE(Msgs.Texts[1].startsWith(u"Error writing to zip archive: "_s)) << Msgs.Texts[1].toStdString();

    // Answered No: not even the settings file is written.
    test::PutFile(home.Ini, "[Config]\n");
    Msgs.Texts.clear();
    Msgs.Answer = mrNo;
    // Shows whether the callback ran. It must not run before the question has been answered with
    // Yes.
    bool saved = false;
    EXPECT_FALSE(ExportSettings(out, [&] { saved = true; }));
    EXPECT_FALSE(saved);
    EXPECT_EQ(test::ReadBytes(zip), old);
    EXPECT_EQ(Msgs.Texts.size(), 1);

    // Answered Yes: replaced by a readable archive.
    Msgs.Answer = mrYes;
    EXPECT_TRUE(ExportSettings(out, {}));
    // Reads the new archive back. The settings must be entry 0 and tasks must start with "Tasks/",
    // since ImportSettings relies on both.
    TZipRead reader(zip, QByteArray(), 0, 0);
    reader.ReadDirectory();
    ASSERT_EQ(reader.Count(), 2);
    EXPECT_EQ(reader.Filename(0), u"Velkor.ini"_s);
    EXPECT_EQ(reader.Filename(1), u"Tasks/daily.buj"_s);
}

// The logs a deletion takes by its setting; the automatic one only for a
// relative setting, so a hand-edited mode never deletes by today's date.
TEST_F(MenuCommandsTest, OldLogsGoByTheSetting)
{
    const TDateTime now = Now();
    // The ages keep well away from the limits tested: 5 days falls between 2 and 10, 2 weeks and 1
    // month between 10 and 45, 1 year between 45 and 400. Neither the length of a month nor the
    // time the test takes can change a result.
    const std::map<QString, int> ageDays{{u"a.log"_s, 2}, {u"b.log"_s, 10}, {u"c.log"_s, 45}, {u"d.log"_s, 400}};
    struct Case {
        const char *What;
        // As the cases use it, the first value is the unit (1 days, 2 weeks, 3 months, 4 years, 0
        // a fixed date) and the second how many of them. The third must be 2 for the automatic
        // deletion to act, and the fourth is the fixed date.
        TDateSelection Sel;
        bool Automatic;
        QStringList Kept;
    } cases[] = {
        {"5 days", {1, 5, 1, 0}, false, {u"a.log"_s, u"other.txt"_s}},
        {"2 weeks", {2, 2, 1, 0}, false, {u"a.log"_s, u"b.log"_s, u"other.txt"_s}},
        {"1 month", {3, 1, 1, 0}, false, {u"a.log"_s, u"b.log"_s, u"other.txt"_s}},
        {"1 year", {4, 1, 1, 0}, false, {u"a.log"_s, u"b.log"_s, u"c.log"_s, u"other.txt"_s}},
        {"a fixed date", {0, 0, 1, now - 20}, false, {u"a.log"_s, u"b.log"_s, u"other.txt"_s}},
        {"automatic, 2 weeks", {2, 2, 2, 0}, true, {u"a.log"_s, u"b.log"_s, u"other.txt"_s}},
        {"automatic, on demand only", {2, 2, 1, 0}, true, {u"a.log"_s, u"b.log"_s, u"c.log"_s, u"d.log"_s, u"other.txt"_s}},
        {"automatic, hand-edited mode",
         DecodeLogDelSettings(0x17005, std::floor(now)),
         true,
         {u"a.log"_s, u"b.log"_s, u"c.log"_s, u"d.log"_s, u"other.txt"_s}},
    };
    for (const Case &c : cases) {
        const QString dir = test::MakeTempDir(u"logs"_s);
        for (const auto &[name, days] : ageDays) {
            test::PutFile(JoinPath(dir, name), "log");
            QFile f(JoinPath(dir, name));
            // Qt sets a file time only on an open file, and ReadWrite opens it without emptying
            // it. The time is set after the content, because writing would make the file new
            // again.
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime));
        }
        test::PutFile(JoinPath(dir, u"other.txt"_s), "old but no log");
        QFile(JoinPath(dir, u"other.txt"_s)).open(QIODevice::ReadWrite);
        const int n = c.Automatic ? AutoDeleteOldLogs(dir, c.Sel, now) : DeleteOldLogs(dir, c.Sel, now);
        QStringList kept;
        for (const auto &[name, data] : FilesOf(dir))
            kept << name;
        EXPECT_EQ(kept, c.Kept) << c.What;
        // Five files exist, four logs and other.txt, so 5 minus those kept is the number deleted:
        // with 2 weeks, 5 - 3 = 2. A negative result counts as nothing deleted.
        EXPECT_EQ(std::max(n, 0), 5 - c.Kept.size()) << c.What;
    }
}

// The offered date depends on the mode alone. The count of 3 passed below is not used: mode 1 goes
// back 7 days to 24 March, mode 2 goes back 28 days to 3 March. The last day of March is chosen as
// today because six months earlier there is no 31 September, so mode 3 must give the 30th.
TEST_F(MenuCommandsTest, DeleteLogsOffersADateByTheMode)
{
    const TDateTime now = EncodeDateTime(2026, 3, 31, 12, 0, 0, 0);
    struct Case {
        int Mode;
        TDateTime Expected;
    } cases[] = {
        {1, EncodeDateTime(2026, 3, 24, 12, 0, 0, 0)}, {2, EncodeDateTime(2026, 3, 3, 12, 0, 0, 0)},
        {3, EncodeDateTime(2025, 9, 30, 12, 0, 0, 0)}, {4, EncodeDateTime(2025, 3, 31, 12, 0, 0, 0)},
        // A stored fixed date is not offered again.
        {0, EncodeDateTime(2025, 9, 30, 12, 0, 0, 0)},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(PresetLogDeletionDate({c.Mode, 3, 1, now - 1000}, now), c.Expected) << c.Mode;
}

// Deleting task files: refused during a run, and for backup tasks of an
// own schedule; the others one by one after their question.
TEST_F(MenuCommandsTest, DeletingTaskFilesRespectsRunsAndSchedules)
{
    const QString dir = test::MakeTempDir(u"del"_s);
    const QString settings = dir + u"/settings/"_s;
    // One file for each way the deletion can go: a plain task, a scheduled one, an opened one, a
    // restore task and a file that is no task.
    const QStringList files{dir + u"/a.buj"_s, dir + u"/b.BUJ"_s, dir + u"/c.buj"_s, dir + u"/r.rsj"_s,
                            dir + u"/x.txt"_s};
    auto putAll = [&] {
        for (const QString &f : files)
            test::PutFile(f, "task");
    };
    putAll();
    QStringList deleted;
    // In order: the folder searched for the lock file, the tasks with a schedule, the opened
    // tasks, and a callback for each deleted file. The schedule names "B.buj" while the file is
    // "b.BUJ", so the match must ignore case.
    TTaskDeletion ctx{settings, {dir + u"/B.buj"_s}, {dir + u"/c.buj"_s}, [&](const QString &f) { deleted << f; }};

    // A run holds the lock file: nothing is asked, nothing deleted.
    test::PutFile(settings + u"Velkor.lock"_s, "run");
    EXPECT_EQ(DeleteTaskFiles(files, ctx), 0);
    EXPECT_EQ(Msgs.Texts, QStringList{u"A backup is currently running.\r\nDeleting a task is not possible!"_s});
    for (const QString &f : files)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    // With the lock file still there, the next call would be refused as well.
    QFile::remove(settings + u"Velkor.lock"_s);

    // No to the restore task.
    Msgs.Texts.clear();
    Msgs.AnswerFor = [](const QString &AText) { return AText.contains(u"r.rsj"_s) ? mrNo : mrYes; };
    // a.buj, c.buj and x.txt go. b.BUJ has a schedule and r.rsj was answered with No.
    EXPECT_EQ(DeleteTaskFiles(files, ctx), 3);
    // The refusal for scheduled tasks comes first, before any question. The questions then follow
    // in the order of the files, worded by the kind of file and by whether the task is open.
    const QStringList expectedTexts{
        u"The following selected backup tasks have associated time schedules\r\nand cannot be deleted:\r\n"_s +
            files[1],
        u"Delete Backup task\r\n\"%1\"?"_s.arg(files[0]),
        u"Delete currently opened Backup task:\r\n\"%1\"?"_s.arg(files[2]),
        u"Delete Restore task\r\n\"%1\"?"_s.arg(files[3]),
        u"Delete File\r\n\"%1\"?"_s.arg(files[4]),
    };
    EXPECT_EQ(Msgs.Texts, expectedTexts);
    EXPECT_EQ(deleted, (QStringList{files[0], files[2], files[4]}));
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(QFileInfo::exists(files[i]), i == 1 || i == 3) << files[i].toStdString();
}

// A bare program name is looked up in the program folder, while an absolute path is taken as it
// is. StartProgram gets no folder and uses the global ProgramPath, which is therefore saved and
// put back for the tests that follow.
TEST_F(MenuCommandsTest, CompanionProgramsStartFromTheProgramFolder)
{
    const QString dir = test::MakeTempDir(u"prog"_s);
    EXPECT_EQ(CompanionProgramPath(u"VlStarter"_s, dir), dir + u"/VlStarter"_s);
    EXPECT_EQ(CompanionProgramPath(u"/opt/tools/run"_s, dir), u"/opt/tools/run"_s);

    const QString saved = ProgramPath;
    ProgramPath = dir + u"/"_s;
    EXPECT_FALSE(StartProgram(u"Quessel"_s, QString()));
    EXPECT_EQ(Msgs.Texts, QStringList{u"Program \"Quessel\" not found!"_s});

    // The companion gets the options as one argument.
    const QString out = dir + u"/args"_s;
    // The script prints a bar after each argument, so the single bar at the end of the expected
    // text proves that the space in the path did not split it. Writing to a .part file and
    // renaming it means that the file waited for is complete as soon as it exists.
    test::PutFile(dir + u"/Morvane"_s,
        u"#!/bin/sh\nprintf '%s|' \"$@\" > %1.part && mv %1.part %1\n"_s.arg(out).toUtf8());
    QFile(dir + u"/Morvane"_s).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(StartProgram(u"Morvane"_s, u"/path:/mnt/my backups/"_s));
    // The program runs on its own after StartProgram returns, so its output is awaited for up to
    // 100 times 50 ms, about 5 seconds.
    for (int i = 0; i < 100 && !QFileInfo::exists(out); ++i)
        QThread::msleep(50);
    EXPECT_EQ(test::ReadBytes(out), "/path:/mnt/my backups/|");
    ProgramPath = saved;
}

// A destination is cut before the first folder with a placeholder, so "/mnt/b/%date%/x" leaves
// "/mnt/b/". The archive name is passed on with DestMode 5, but not with 3 or 4, although the task
// has a ZipName there too. An empty task file still yields both options, without values.
TEST_F(MenuCommandsTest, RestoreOptionsComeFromTheDestination)
{
    EXPECT_EQ(RestoreFilesOptions(u"/mnt/b/%date%/x"_s, false), u"/path:/mnt/b/"_s);
    EXPECT_EQ(RestoreFilesOptions(u"/srv/backup"_s, true), QString());

    const QString task = test::MakeTempDir(u"ropt"_s) + u"/t.buj"_s;
    struct Case {
        const char *Ini;
        const char *Options;
    } cases[] = {
        {"[Global]\nDestMode=5\nZipName=arch\nDestination=/mnt/b/%date%/x\n", "/zip arch/path:/mnt/b/"},
        {"[Global]\nDestMode=3\nZipName=arch\nDestination=/mnt/b\n", "/zip /path:/mnt/b"},
        {"[Global]\nDestMode=4\nZipName=arch-%date%\nDestination=/mnt/b\n", "/zip /path:/mnt/b"},
        {"", "/zip /path:"},
    };
    for (const Case &c : cases) {
        test::PutFile(task, c.Ini);
        EXPECT_EQ(RestoreZipOptions(task), QString::fromLatin1(c.Options)) << c.Ini;
    }
}

// The main window's deletion: a deleted task leaves the list of its kind
// and the recent backup tasks; a task of an own schedule stays listed.
TEST_F(MenuCommandsTest, DeletedTasksLeaveTheirLists)
{
    const QString dir = test::MakeTempDir(u"mdel"_s);
    TaskFolder = dir + u"/"_s;
    SettingsFolder = dir + u"/settings/"_s;
    for (const char *f : {"a.buj", "kept.buj", "r.rsj"})
        test::PutFile(TaskFolder + QString::fromLatin1(f), "task");
    // Declared before the main form, which is built with a reference to it, and so destroyed after
    // it.
    TBackupForm form;
    TBuMainForm main(form, nullptr);
    // The list holds "a" without its extension and must still match the file a.buj. The entry "--
    // a --", flagged true, contains the same name but has to stay.
    main.Settings.BackupList = {{u"a"_s, false}, {u"-- a --"_s, true}, {u"kept.buj"_s, false}};
    main.Settings.RestoreList = {{u"r"_s, false}};
    // The schedule protects kept.buj, so of the three files passed two are deleted.
    main.Settings.AutoTasks[3] = TAutoTask(TaskFolder + u"kept.buj"_s);
    form.TaskList.AddString(u"a.buj"_s);
    form.TaskList.AddString(u"kept.buj"_s);

    TMainMenuCommands commands(main);
    EXPECT_EQ(commands.DeleteTasks({TaskFolder + u"a.buj"_s, TaskFolder + u"kept.buj"_s, TaskFolder + u"r.rsj"_s}),
              2);
    const TTaskList backups{{u"-- a --"_s, true}, {u"kept.buj"_s, false}};
    EXPECT_EQ(main.Settings.BackupList, backups);
    EXPECT_TRUE(main.Settings.RestoreList.isEmpty());
    ASSERT_EQ(form.TaskList.Count(), 1);
    EXPECT_EQ(form.TaskList.Strings(0), u"kept.buj"_s);
    EXPECT_TRUE(QFileInfo::exists(TaskFolder + u"kept.buj"_s));
}

// Deleting the backup task the page shows: the page moves to the next task
// of the list, or shows none and offers no start.
TEST_F(MenuCommandsTest, DeletingTheShownBackupTaskLeavesThePage)
{
    const QString dir = test::MakeTempDir(u"mshown"_s);
    // Set before the cases, whose expected paths are built from it.
    TaskFolder = dir + u"/"_s;
    SettingsFolder = dir + u"/settings/"_s;
    struct Case {
        QStringList Listed;
        QString Shown; // after the deletion; empty: none
    } cases[] = {
        {{u"a.buj"_s}, QString()},
        {{u"a.buj"_s, u"b.buj"_s}, TaskFolder + u"b.buj"_s},
    };
    for (const Case &c : cases) {
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        for (const QString &name : c.Listed) {
            test::PutFile(TaskFolder + name, "[Global]\nDestination=/mnt/b\n");
            main.Settings.BackupList.append({name, false});
        }
        main.CurrentTask = TaskFolder + u"a.buj"_s;
        TBackupPage &page = *main.BackupPage;
        // Makes the page show a.buj with its start button enabled. Without these checks, an empty
        // caption and a disabled button after the deletion would prove nothing.
        ASSERT_TRUE(page.SelectCurrentBackupTask());
        ASSERT_TRUE(page.bbBuStart.Enabled());
        ASSERT_EQ(page.laBackupName.Caption(), u"a"_s);

        TMainMenuCommands commands(main);
        EXPECT_EQ(commands.DeleteTasks({TaskFolder + u"a.buj"_s}), 1);
        EXPECT_EQ(main.CurrentTask, c.Shown) << c.Listed.size();
        EXPECT_EQ(page.bbBuStart.Enabled(), !c.Shown.isEmpty()) << c.Listed.size();
        // The caption is the task's name without extension, "b" for b.buj, and is cleared when no
        // task is left.
        EXPECT_EQ(page.laBackupName.Caption(), c.Shown.isEmpty() ? QString() : u"b"_s) << c.Listed.size();
        EXPECT_EQ(page.lbMyBackups.Count(), c.Listed.size() - 1);
    }
}

// The single log deletions: asked for when the log exists, told when not.
TEST_F(MenuCommandsTest, LogDeletionsAskOrSayTheLogIsMissing)
{
    const QString dir = test::MakeTempDir(u"onelog"_s);
    const QString log = dir + u"/Daily.log"_s;
    struct Case {
        bool Ftp;
        bool Exists;
        TModalResult Answer;
        bool Deleted;
        QString Text;
    } cases[] = {
        {false, true, mrYes, true, u"Delete log file \"Daily.log\"?"_s},
        {false, true, mrNo, false, u"Delete log file \"Daily.log\"?"_s},
        {false, false, mrYes, false, u"No log available!"_s},
        {true, true, mrYes, true, u"Delete FTP communication log file?"_s},
        {true, false, mrYes, false, u"File\r\n\"%1\"\r\nnot found!"_s.arg(log)},
    };
    for (const Case &c : cases) {
        // The case answered with No leaves its log behind, so each case starts by removing it.
        QFile::remove(log);
        if (c.Exists)
            test::PutFile(log, "log");
        Msgs.Texts.clear();
        Msgs.Answer = c.Answer;
        // The two functions word their texts differently. DeleteTaskLog builds its question from
        // the file name alone, while DeleteProtocolLog takes the question from the caller and
        // names the full path when the log is missing.
        const bool done = c.Ftp ? DeleteProtocolLog(log, u"Delete FTP communication log file?"_s) : DeleteTaskLog(log);
        EXPECT_EQ(done, c.Deleted) << c.Text.toStdString();
        EXPECT_EQ(QFileInfo::exists(log), c.Exists && !c.Deleted) << c.Text.toStdString();
        EXPECT_EQ(Msgs.Texts, QStringList{c.Text});
    }
    EXPECT_EQ(DeletedLogsReport(dir, 0), dir + u"\r\nNo files deleted"_s);
    EXPECT_EQ(DeletedLogsReport(dir, 1), dir + u"\r\n1 file deleted"_s);
    EXPECT_EQ(DeletedLogsReport(dir, 12), dir + u"\r\n12 files deleted"_s);
}

// "Set to default position" moves without resizing, "Set to default
// size" the other way round; the program's reset does both.
TEST_F(MenuCommandsTest, ResetWindowsTouchesPlacesOrSizes)
{
    // The flags are bits: 1 resets the position, 2 the size, 3 both.
    for (const int flags : {1, 2, 3}) {
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        // The starting values differ from the defaults checked below, so both a reset and a
        // missing reset can be seen.
        main.Settings.FormPos = {700, 1900, 600, 80, 1234, 987, 0, 96};
        form.UForm.FormPos = {300, 300, 200, 200, 500, 400, 0, 96};
        form.UForm.UseDefault = false;
        TMainMenuCommands(main).ResetWindows(flags);
        const TFormPos &p = main.Settings.FormPos;
        const bool moved = flags & 1, sized = flags & 2;
        EXPECT_EQ(p.xprim == 50 && p.xmult == 50 && p.yprim == 50 && p.ymult == 50, moved) << flags;
        EXPECT_EQ(p.w == main.Settings.DefWidth && p.h == main.Settings.DefHeight, sized) << flags;
        EXPECT_EQ(form.UForm.FormPos.xprim == 50, moved) << flags;
        // For this form a size reset is seen in UseDefault turning true, not in its stored width
        // and height. That is why it is set to false above.
        EXPECT_EQ(form.UForm.UseDefault, sized) << flags;
    }
}

} // namespace
} // namespace vl
