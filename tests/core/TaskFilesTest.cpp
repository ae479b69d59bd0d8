/*
 * Checks how task files are named, read, summarized and listed, which log file a task gets, and
 * which damaged files are refused. A typical test writes INI text to a temporary folder, hands the
 * path to a function and compares the result. SetUp changes global folders, the placeholder clock
 * and the format settings, which outlive a test, so TearDown has to reset them. The last three
 * tests deal with cut files: a saved file carries a count of its lines and an end mark, and what
 * ReadTaskFileText reports by its result, ReadCheckedTaskFile raises as an exception.
 */
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"

#include "FakeVolumes.h"
#include "common/QtPrinters.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/Placeholders.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/TextEncoding.h"

#include <QList>
#include <QStringList>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace vl;

namespace {

// Task files in a temporary task folder, the log folder left unset (so logs
// go to the settings folder), the date fixed at 30 Dec 2024 and a made-up
// machine with the stick "USB" at /media/ann/USB.
class TaskFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order here is the one in which TearDown reads FSaved[0] to FSaved[3]; a further
        // setting needs the same place in both. This has to run before the lines below overwrite
        // the globals.
        FSaved = {TaskFolder, ProgramLogName, SettingsFolder, VlSettings.Directories.LogDir};
        FDir = test::MakeTempDir(QStringLiteral("tasks"));
        TaskFolder = FDir;
        SettingsFolder = FDir + QStringLiteral("/settings");
        ProgramLogName = QStringLiteral("/logs/Velkor.log");
        VlSettings.Directories.LogDir.clear();
        // Noon on a Monday that ISO 8601 counts to week 1 of 2025, so the year of the week differs
        // from the calendar year.
        SetPlaceholderClock([] { return EncodeDate(2024, 12, 30) + 0.5; });
        TFormatSettings fs = TFormatSettings::Invariant();
        fs.ThousandSeparator = QLatin1Char(',');
        SetFormatSettings(fs);
    }
    void TearDown() override
    {
        SetPlaceholderClock({});
        // The format settings aren't among the saved values; they end at Invariant, whatever they
        // were before.
        SetFormatSettings(TFormatSettings::Invariant());
        TaskFolder = FSaved[0];
        ProgramLogName = FSaved[1];
        SettingsFolder = FSaved[2];
        VlSettings.Directories.LogDir = FSaved[3];
    }

    // A second call with the same name overwrites the file, which lets a table of cases share one
    // name. The bytes go in unchanged, without a line count unless the caller puts one in.
    QString WriteTask(const QString &name, const QByteArray &ini)
    {
        const QString path = FDir + QLatin1Char('/') + name;
        test::WriteBytes(path, ini);
        return path;
    }

    QString Logs(const QString &name) const { return SettingsFolder + QLatin1Char('/') + name; }

    test::TFakeVolumes FVolumes;
    QString FDir;
    QStringList FSaved;
};

TEST_F(TaskFilesTest, LogFileOfABackupTask)
{
    // The first text is the body of [Global]. An empty LogName falls back to the program's log.
    // With BackupCount=4, "%v#3%" counts in a cycle of three, so 4 comes out as 1 again. The label
    // ":usb:" finds the volume "USB" in spite of its case.
    const struct {
        QByteArray global;
        QString log;
    } cases[] = {
        {"LogName=%TaskName%.log\n", Logs(QStringLiteral("Docs.log"))},
        {"LogName=/var/log/%taskname%-%date%.log\n", QStringLiteral("/var/log/Docs-2024-12-30.log")},
        {"LogName=\n", QStringLiteral("/logs/Velkor.log")},
        // A destination named by a label that is mounted is resolved, and its
        // placeholders are expanded with the run counter.
        {"LogName=%dest%/%taskname%.log\nDestination=:usb:/Backup/%v#3%\nBackupCount=4\n",
         QStringLiteral("/media/ann/USB/Backup/1/Docs.log")},
        // A label that is not mounted stays in the name, which counts as
        // absolute.
        {"LogName=%dest%/log.txt\nDestination=:GONE:/Backup\n", QStringLiteral(":GONE:/Backup/log.txt")},
    };
    for (const auto &c : cases) {
        const QString task = WriteTask(QStringLiteral("Docs.buj"), "[Global]\n" + c.global);
        EXPECT_EQ(GetTaskLogFileName(task), c.log) << c.global.constData();
    }
    // A missing file and an empty name are no errors: both give the program's log.
    EXPECT_EQ(GetTaskLogFileName(FDir + QStringLiteral("/missing.buj")), QStringLiteral("/logs/Velkor.log"));
    EXPECT_EQ(GetTaskLogFileName(QString()), QStringLiteral("/logs/Velkor.log"));

    // 30 Dec 2024 falls in week 1 of 2025, so %yaw% gives 2025-01 and not 2024. LogName is looked
    // up in the section named by the first argument; this file has no [Verify], hence the
    // program's log.
    const QString restore = WriteTask(QStringLiteral("Old.rsj"), "[Restore]\nLogName=%taskname%-%yaw%.log\n");
    EXPECT_EQ(ReadLogFileName(QStringLiteral("Restore"), restore), Logs(QStringLiteral("Old-2025-01.log")));
    EXPECT_EQ(ReadLogFileName(QStringLiteral("Verify"), restore), QStringLiteral("/logs/Velkor.log"));
}

TEST_F(TaskFilesTest, LogNamesFromTemplates)
{
    const QString task = QStringLiteral("/t/Docs.buj");
    // Without a template or a task file the result is empty. A destination that is empty or not
    // mounted gives the program's log, whereas GetTaskLogFileName above keeps ":GONE:" in the
    // name. The absolute flag decides what happens to a relative result: false leaves it as it is,
    // true puts it in the log folder.
    const struct {
        const char *tmpl;
        QString taskFile;
        const char *dest;
        bool absolute;
        QString result;
    } cases[] = {
        {"", task, "", true, QString()},
        {"%taskname%_%date%.log", QString(), "", true, QString()},
        {"%taskname%_%date%.log", task, "", false, QStringLiteral("Docs_2024-12-30.log")},
        {"%taskname%_%date%.log", task, "", true, Logs(QStringLiteral("Docs_2024-12-30.log"))},
        {"/srv/%taskname%.log", task, "", true, QStringLiteral("/srv/Docs.log")},
        {"%dest%/run.log", task, ":USB:/Daily", true, QStringLiteral("/media/ann/USB/Daily/run.log")},
        {"%dest%/run.log", task, "/srv/backup", false, QStringLiteral("/srv/backup/run.log")},
        {"%dest%/run.log", task, ":GONE:/Daily", true, QStringLiteral("/logs/Velkor.log")},
        {"%dest%/run.log", task, "", true, QStringLiteral("/logs/Velkor.log")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExpandLogName(QString::fromUtf8(c.tmpl), c.taskFile, QString::fromUtf8(c.dest), c.absolute), c.result)
            << c.tmpl << " " << c.dest;
    }
    EXPECT_EQ(ExpandTaskLogName(QStringLiteral("%taskname%_%date%.log"), QString()), QString());
    EXPECT_EQ(ExpandTaskLogNameForDest(QStringLiteral("%dest%/a.log"), task, QStringLiteral("/d")),
              QStringLiteral("/d/a.log"));
    EXPECT_EQ(ExpandTaskLogNameAbs(QStringLiteral("a.log"), task, true), Logs(QStringLiteral("a.log")));
}

TEST_F(TaskFilesTest, SourcesSummary)
{
    const auto summary = [this](const QByteArray &ini) {
        return TaskSourcesSummary(TUnicodeIniFile::CreateForRead(WriteTask(QStringLiteral("s.buj"), ini)));
    };
    // The count rules, not the sections present: with DirCount=0 the enabled [Dir000] doesn't
    // appear in the summary.
    EXPECT_EQ(summary("[Global]\nDirCount=0\n[Dir000]\nEnabled=1\nSource=/a\n"), QStringLiteral("No directory specified!"));

    // The low part of the size is unsigned 32-bit (stored negative), a
    // disabled source counts for nothing, a source with a volume is shown
    // by its label.
    const QString text = summary("[Global]\nDirCount=3\n"
                                 "[Dir000]\nEnabled=1\nSource=/home/ann/\nFileCount=10000\nByteCountH=1\nByteCountL=-1\n"
                                 "[Dir001]\nEnabled=0\nSource=/srv\nFileCount=7\nByteCountL=100\n"
                                 "[Dir002]\nEnabled=1\nSource=/media/ann/USB/Photos/\nVolume=USB\nFileCount=5\n"
                                 "ByteCountL=1\n");
    // 4294967296 from ByteCountH=1, 4294967295 from the -1 read as unsigned, and 1 from [Dir002]
    // make 8589934592. The file count is 10000 + 5; the 7 of the disabled source stay out.
    const int64_t bytes = (int64_t(1) << 32) + 0xFFFFFFFFLL + 1;
    EXPECT_EQ(text, QStringLiteral("  /home/ann\r\n  :USB:/Photos\r\n  10,005 files totaling ")
                        + ByteSizeText(false, bytes));

    // "/home/ann/" above lost its trailing slash, but the root has to keep its own or nothing
    // would be left to show.
    EXPECT_EQ(summary("[Global]\nDirCount=1\n[Dir000]\nEnabled=1\nSource=/\nFileCount=1\nByteCountL=0\n"),
              QStringLiteral("  /\r\n  1 file totaling ") + ByteSizeText(false, 0));
    // Without an Enabled key a source counts as disabled, so its 3 files don't show.
    EXPECT_EQ(summary("[Global]\nDirCount=1\n[Dir000]\nSource=/a\nFileCount=3\n"), QStringLiteral("  No files"));

    // A damaged count reads only the sections that are there, at once.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(summary("[Global]\nDirCount=2000000000\n[Dir007]\nEnabled=1\nSource=/b\nFileCount=1\nByteCountL=0\n"),
              QStringLiteral("  /b\r\n  1 file totaling ") + ByteSizeText(false, 0));
    // Five seconds leave room for a slow machine; looking up two billion sections one by one would
    // take far longer.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(TaskFilesTest, ModeSummary)
{
    // ClearDest=1 selects the backup wording, even with SyncMode set. Without it a SyncMode other
    // than 0 selects the synchronize wording, where the unknown 9 reads "Off". In backup mode
    // ArchBit and UseArch form four pairs: neither is Update, ArchBit Full, UseArch Differential,
    // both Incremental. DestMode 4 and 6 override the other keys.
    const struct {
        const char *global;
        const char *text;
    } cases[] = {
        {"ClearDest=1\n", "Backup mode: Update"},
        {"ClearDest=1\nArchBit=1\n", "Backup mode: Full (new)"},
        {"ClearDest=1\nUseArch=1\n", "Backup mode: Differential"},
        {"ClearDest=1\nArchBit=1\nUseArch=1\nSyncMode=1\n", "Backup mode: Incremental"},
        {"SyncMode=1\n", "Update/Synchronize - All files"},
        {"SyncMode=2\n", "Update/Synchronize - Selected files, retain other"},
        {"SyncMode=3\n", "Update/Synchronize - Selected files, delete other"},
        {"SyncMode=9\n", "Update/Synchronize - Off"},
        {"", "Backup mode: Update"},
        // Zip methods make new archives on every run.
        {"DestMode=4\n", "Backup mode: Full (new)"},
        {"DestMode=6\nClearDest=1\nUseArch=1\nSyncMode=1\n", "Backup mode: Full (new)"},
        {"DestMode=3\n", "Backup mode: Update"},
    };
    for (const auto &c : cases) {
        const QString task = WriteTask(QStringLiteral("m.buj"), QByteArray("[Global]\n") + c.global);
        EXPECT_EQ(TaskModeSummary(TUnicodeIniFile::CreateForRead(task)), QString::fromUtf8(c.text)) << c.global;
    }
}

TEST_F(TaskFilesTest, TaskFileNamesAndKinds)
{
    // The extension is added unless the name already has it, in whatever case: "Daily.old" gets it
    // on top, and the bare dot of "Daily." isn't doubled. Relative names go under TaskFolder, and
    // an empty name stays empty instead of becoming the folder.
    const struct {
        const char *name;
        QString full;
    } names[] = {
        {"Daily", FDir + QStringLiteral("/Daily.buj")},
        {"Daily.buj", FDir + QStringLiteral("/Daily.buj")},
        {"Daily.BUJ", FDir + QStringLiteral("/Daily.BUJ")},
        {"Daily.old", FDir + QStringLiteral("/Daily.old.buj")},
        {"Daily.", FDir + QStringLiteral("/Daily.buj")},
        {"sub/Weekly", FDir + QStringLiteral("/sub/Weekly.buj")},
        {"/srv/Weekly", QStringLiteral("/srv/Weekly.buj")},
        {"%profile%/W", qEnvironmentVariable("HOME") + QStringLiteral("/W.buj")},
        {"", QString()},
    };
    for (const auto &n : names)
        EXPECT_EQ(ExpandTaskFileName(QString::fromUtf8(n.name), QStringLiteral("buj")), n.full) << n.name;

    EXPECT_EQ(TaskKindText(QStringLiteral("/t/a.VFJ,/t/b.buj")), QStringLiteral("Verify task"));
    EXPECT_EQ(TaskKindText(QStringLiteral("/t/a.rsj")), QStringLiteral("Restore task"));
    EXPECT_EQ(TaskKindText(QStringLiteral("/t/a.cuj")), QStringLiteral("Cleanup task"));
    EXPECT_EQ(TaskKindText(QStringLiteral("/t/a.buj,/t/b.cuj")), QStringLiteral("Backup task"));
    EXPECT_EQ(TaskKindText(QString()), QStringLiteral("Backup task"));

    const QString abc = QStringLiteral("a,bb,c");
    // Positions count from 1: in "a,bb,c" the a is at 1, the two b at 3 and 4, the c at 6.
    // Positions outside the text take the nearest field, so 0 gives "a" and 99 gives "c".
    const std::pair<int, const char *> fields[] = {{0, "a"}, {1, "a"}, {3, "bb"}, {4, "bb"}, {6, "c"}, {99, "c"}};
    for (const auto &[pos, field] : fields)
        EXPECT_EQ(CommaFieldAt(abc, pos), QString::fromUtf8(field)) << pos;
    EXPECT_EQ(CommaFieldAt(QString(), 1), QString());
    EXPECT_EQ(DefaultZipName(), QStringLiteral("VL-Zip-%date%"));
}

// The lists of the windows, reduced to what the task-list functions use.
struct THistory {
    QStringList Items;
    void AddString(const QString &s)
    {
        // Removing the text first keeps it unique, so adding a known name moves it to the top.
        Items.removeAll(s);
        Items.prepend(s);
    }
    void RemString(const QString &s) { Items.removeAll(s); }
    void ClearAll() { Items.clear(); }
};

struct TStrings {
    QList<std::pair<QString, const int *>> Items;
    int Count() const { return int(Items.size()); }
    QString Strings(int i) const { return Items[i].first; }
    const int *Objects(int i) const { return Items[i].second; }
    void Delete(int i) { Items.removeAt(i); }
    void InsertObject(int i, const QString &s, const int *obj) { Items.insert(i, {s, obj}); }
    QStringList Names() const
    {
        QStringList n;
        for (const auto &item : Items)
            n << item.first;
        return n;
    }
};

TEST_F(TaskFilesTest, TaskListsKeepNamesRelativeToTheTaskFolder)
{
    THistory history;
    history.Items = {QStringLiteral("b.buj"), QStringLiteral("x/a.buj")};
    // The path below the task folder is shortened to match the stored "x/a.buj", which moves up
    // instead of getting a second entry. The return value is the name as stored; a file outside
    // the folder keeps its absolute path.
    EXPECT_EQ(MoveTaskToHistoryTop(history, FDir + QStringLiteral("/x/a.buj")), QStringLiteral("x/a.buj"));
    EXPECT_EQ(history.Items, (QStringList{QStringLiteral("x/a.buj"), QStringLiteral("b.buj")}));
    EXPECT_EQ(MoveTaskToHistoryTop(history, QStringLiteral("/srv/c.buj")), QStringLiteral("/srv/c.buj"));
    EXPECT_EQ(history.Items.first(), QStringLiteral("/srv/c.buj"));

    const int obj = 1;
    TStrings strings;
    strings.Items = {{QStringLiteral("one"), nullptr}, {QStringLiteral("group"), &obj}, {QStringLiteral("two"), nullptr}};
    // Replaces what the history held and passes over entries with an object, here "group".
    LoadHistoryList(strings, history);
    EXPECT_EQ(history.Items, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    InsertTaskIntoList(strings, FDir + QStringLiteral("/new.buj"), 1, &obj);
    EXPECT_EQ(strings.Names(), (QStringList{QStringLiteral("one"), QStringLiteral("new.buj"), QStringLiteral("group"),
                                            QStringLiteral("two")}));
    EXPECT_EQ(strings.Objects(1), &obj);
    // Already listed further down: moved to the top only for Index < 0.
    InsertTaskIntoList(strings, FDir + QStringLiteral("/two"), 0, &obj);
    EXPECT_EQ(strings.Names().last(), QStringLiteral("two"));
    // The old entry goes as the new one is put on top: the list still has four names, and "two"
    // now carries &obj instead of null.
    InsertTaskIntoList(strings, FDir + QStringLiteral("/two"), -1, &obj);
    EXPECT_EQ(strings.Names(), (QStringList{QStringLiteral("two"), QStringLiteral("one"), QStringLiteral("new.buj"),
                                            QStringLiteral("group")}));
    EXPECT_EQ(strings.Objects(0), &obj);
    // Names are file names: another case is another task; an index past the
    // end appends.
    InsertTaskIntoList(strings, QStringLiteral("TWO"), 99, static_cast<const int *>(nullptr));
    EXPECT_EQ(strings.Names().last(), QStringLiteral("TWO"));
    EXPECT_EQ(strings.Count(), 5);
}

} // namespace

namespace {

QByteArray Utf16Le(const QString &AText)
{
    // The UTF-16 units are copied as they lie in memory, which puts the low byte first on a
    // little-endian machine. size() counts units, hence the doubling to get bytes.
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
}

QByteArray Utf16Be(const QString &AText)
{
    // Built byte by byte with the high one first, so the result doesn't depend on the machine: "D"
    // (U+0044) becomes 00 44.
    QByteArray out("\xFE\xFF", 2);
    for (const QChar c : AText)
        out += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xFF));
    return out;
}

} // namespace

// A task file the program saved counts its lines ([Unicode] Lines): one
// cut short has fewer whole ones. Files without the count (written by hand,
// by scripts, by older builds) are read as they are, in any encoding,
// without a final line break. A refused file raises with its name and
// cause.
TEST_F(TaskFilesTest, WholeAndCutTaskFiles)
{
    const QString byHand = QStringLiteral("[Restore]\r\nSource=/b\r\nDestDir=/t\r\n\r\n");
    // Lines counts the lines that aren't blank, those of [Unicode] included: 3 there and 3 in
    // byHand make 6, and the end mark in the next text makes 7. When the count decides, a file
    // needs at least that many lines, so an added one does no harm and a missing one is noticed.
    const QString saved = QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\nLines=6\r\n\r\n") + byHand;
    const QString marked = QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\nLines=7\r\n\r\n") + byHand
                           + QStringLiteral("; end of file\r\n");
    // Whole tells whether the bytes must be accepted. "; end of file" and its line break are 15
    // characters: chopped(15) takes the mark away, chopped(5) leaves "; end of f", chopped(2)
    // removes just the break. In the case with counted lines gone, 7 - 2 + 1 leaves 6 lines where
    // 7 are wanted. The NUL case passes its length, sizeof less the terminator, because the text
    // would otherwise end at the NUL.
    const struct {
        const char *Label;
        QByteArray Bytes;
        bool Whole;
    } cases[] = {
        {"UTF-16LE as saved", Utf16Le(saved), true},
        {"UTF-16LE of odd length", Utf16Le(saved).chopped(1), false},
        {"UTF-16LE cut inside the last value", Utf16Le(saved.left(saved.indexOf(QStringLiteral("/t")) + 1)), false},
        {"UTF-16LE cut before the last line break", Utf16Le(saved.left(saved.indexOf(QStringLiteral("/t")) + 2)), false},
        {"UTF-16BE cut inside a key", Utf16Be(saved.left(saved.indexOf(QStringLiteral("Dest")) + 2)), false},
        {"UTF-16BE as saved", Utf16Be(saved), true},
        {"saved, then copied as UTF-8", saved.toUtf8(), true},
        {"saved, then cut as UTF-8", saved.toUtf8().chopped(8), false},
        {"saved, a line added by hand", Utf16Le(saved + QStringLiteral("Timespan=2\r\n")), true},
        // Saved with the end mark: an edit before it reads by the defaults,
        // a file without it was cut.
        {"saved with its end mark", Utf16Le(marked), true},
        {"end mark, a line removed", Utf16Le(QString(marked).remove(QStringLiteral("DestDir=/t\r\n"))), true},
        {"end mark, two lines joined", Utf16Le(QString(marked).replace(QStringLiteral("/b\r\nDest"), QStringLiteral("/bDest"))), true},
        {"end mark, a line added", Utf16Le(QString(marked).replace(QStringLiteral("\r\n\r\n;"), QStringLiteral("\r\nTimespan=2\r\n\r\n;"))), true},
        {"end mark, sections moved", Utf16Le(byHand + QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\nLines=7\r\n\r\n; end of file\r\n")), true},
        {"end mark, line breaks made LF", QString(marked).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8(), true},
        {"end mark, blank lines after it", Utf16Le(marked + QStringLiteral("\r\n  \r\n")), true},
        // A section added after the end mark: an edit, checked by the count.
        {"end mark, a section added after it", Utf16Le(marked + QStringLiteral("[Notes]\r\nText=x\r\n")), true},
        // An end mark with lines after it ends nothing: the count decides.
        {"end mark, a section after it, counted lines gone",
         Utf16Le(QString(marked).remove(QStringLiteral("DestDir=/t\r\n")).remove(QStringLiteral("Source=/b\r\n"))
                 + QStringLiteral("[N]\r\n")),
         false},
        {"end mark lost", Utf16Le(marked.chopped(15)), false},
        {"end mark cut", Utf16Le(marked.chopped(5)), false},
        {"end mark without its line break", Utf16Le(marked.chopped(2)), false},
        {"end mark with half its line break", Utf16Le(marked.chopped(1)), false},
        {"a line removed, end mark lost", Utf16Le(QString(marked).remove(QStringLiteral("DestDir=/t\r\n")).chopped(15)), false},
        {"saved, a counted line taken out", Utf16Le(QString(saved).remove(QStringLiteral("DestDir=/t\r\n"))), false},
        {"a count that does not read", Utf16Le(QString(saved).replace(QStringLiteral("Lines=6"), QStringLiteral("Lines=6x"))), false},
        {"by hand, UTF-16LE without a final line break", Utf16Le(byHand.left(byHand.size() - 4)), true},
        {"by hand, UTF-16LE without a mark", Utf16Le(byHand).mid(2), true},
        {"by hand, UTF-16BE without a mark or a final line break", Utf16Be(byHand.chopped(4)).mid(2), true},
        {"UTF-8 without a final line break", "[Restore]\nSource=/b\nDestDir=/t", true},
        {"UTF-8 with its mark, no final line break", "\xEF\xBB\xBF[Restore]\r\nSource=/b", true},
        {"Windows-1252 without a final line break", "[Restore]\r\nSource=/caf\xE9", true},
        {"no section of the kind", "[Verify]\r\nSource=/b\r\n", false},
        {"empty", "", false},
        {"a NUL character", QByteArray("[Restore]\r\nSource=/b\0\r\n", sizeof "[Restore]\r\nSource=/b\0\r\n" - 1), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString file = WriteTask(QStringLiteral("t.rsj"), c.Bytes);
        QString text, error;
        EXPECT_EQ(ReadTaskFileText(file, QStringLiteral("Restore"), text, error), c.Whole) << error.toStdString();
        // The error has to name a refused file and must not name an accepted one.
        EXPECT_EQ(error.contains(file), !c.Whole) << error.toStdString();
        if (c.Whole) {
            const TUnicodeIniFile ini = ReadCheckedTaskFile(file, QStringLiteral("Restore"));
            // The leading slash shows that the value was decoded properly, not merely that no
            // exception came.
            EXPECT_TRUE(ini.ReadString(QStringLiteral("Restore"), QStringLiteral("Source"), QString()).startsWith(u'/'));
        } else {
            try {
                ReadCheckedTaskFile(file, QStringLiteral("Restore"));
                ADD_FAILURE() << "not refused";
            } catch (const ETaskFileInvalid &e) {
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Invalid task configuration: ") + file + QStringLiteral(" - ")))
                    << e.Message().toStdString();
            }
        }
    }

    // A missing file reads as empty, as it always did; a missing key is
    // refused by name.
    const TUnicodeIniFile none = ReadCheckedTaskFile(FDir + QStringLiteral("/absent.rsj"), QStringLiteral("Restore"));
    EXPECT_TRUE(none.ReadSections().isEmpty());
    const QString file = WriteTask(QStringLiteral("nokey.rsj"), Utf16Le(byHand));
    const TUnicodeIniFile ini = ReadCheckedTaskFile(file, QStringLiteral("Restore"));
    EXPECT_NO_THROW(RequireTaskKey(ini, file, QStringLiteral("Restore"), QStringLiteral("DestDir")));
    try {
        RequireTaskKey(ini, file, QStringLiteral("Restore"), QStringLiteral("Origin"));
        ADD_FAILURE() << "not refused";
    } catch (const ETaskFileInvalid &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid task configuration: ") + file
                                   + QStringLiteral(" - the key \"Origin\" of [Restore] is missing"));
    }
}

// Whatever the program saves, a cut at any byte that loses a line, or half
// a character, is refused; only the final empty line may go.
TEST_F(TaskFilesTest, SavedTaskFileCutAtAnyByteIsRefused)
{
    const QString file = FDir + QStringLiteral("/saved.buj");
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
        ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
        ini.WriteString(QStringLiteral("Global"), QStringLiteral("Destination"), QStringLiteral("/media/USB/Backup"));
        ini.WriteInteger(QStringLiteral("Global"), QStringLiteral("DirCount"), 1);
        ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("Source"), QStringLiteral("/home/ann/Documents"));
        ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("Filter"), QStringLiteral("*.tmp"));
        ini.Save();
    }
    const QByteArray bytes = test::ReadBytes(file);
    const QString cut = FDir + QStringLiteral("/cut.buj");
    // In UTF-16LE a zero byte follows each of these characters, so "Lines=" takes 12 bytes; the
    // length is given because the literal would otherwise end at its first zero. Adding 12 sets
    // countAt to the first byte of the number.
    const qsizetype countAt = bytes.indexOf(QByteArray("L\0i\0n\0e\0s\0=\0", 12)) + 12;
    // A failed search gives -1 + 12 = 11 and stops the test here.
    ASSERT_GT(countAt, 12);
    // n runs up to and including the full size, so the uncut file is tried as well and must be
    // accepted.
    for (qsizetype n = 0; n <= bytes.size(); ++n) {
        SCOPED_TRACE(n);
        test::WriteBytes(cut, bytes.left(n));
        QString text, error;
        // The file ends with the end mark and its line break: no byte of it
        // may go.
        const bool whole = n == bytes.size();
        EXPECT_EQ(ReadTaskFileText(cut, QStringLiteral("Global"), text, error), whole) << error.toStdString();
        // Without a section to look for, the count alone tells, once the
        // cut leaves any of it.
        if (n >= countAt) {
            EXPECT_EQ(ReadTaskFileText(cut, QString(), text, error), whole) << error.toStdString();
        }
    }
}

// A saved file of each kind: every edit a person makes in a text editor
// (a line removed, two joined, one added, the sections moved) reads by the
// defaults; a cut at any byte is refused, saying the file looks cut short
// and what to do.
TEST_F(TaskFilesTest, EditsOfASavedFileReadAndCutsAreRefused)
{
    // The same checks run for a section and key of each task kind. The section passed in tells the
    // kind, not the extension, which is ".task" for all four.
    const struct {
        const char *Section;
        const char *Key;
    } kinds[] = {{"Global", "Destination"}, {"Restore", "Source"}, {"Verify", "Source"}, {"Cleanup", "Directory"}};
    for (const auto &k : kinds) {
        const QString section = QString::fromLatin1(k.Section);
        SCOPED_TRACE(k.Section);
        const QString file = FDir + QStringLiteral("/saved.task");
        {
            TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
            ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
            ini.WriteString(section, QString::fromLatin1(k.Key), QStringLiteral("/media/USB/Backup"));
            ini.WriteInteger(section, QStringLiteral("FilterMode"), 1);
            ini.WriteString(section, QStringLiteral("Filter"), QStringLiteral("*.tmp"));
            ini.WriteBool(section, QStringLiteral("ChangeEnc"), false);
            ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("Source"), QStringLiteral("/home/ann"));
            ini.Save();
        }
        const QByteArray bytes = test::ReadBytes(file);
        const QString text = DecodeText(bytes);
        // The split below relies on this ending too: the last line break leaves an empty last item
        // in lines, so joining them again gives back the same text.
        ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n; end of file\r\n")));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        // Anchor for the edits, which change this line or the ones right behind it. A failed
        // search gives -1, which the assertion below stops before it is used as an index.
        const qsizetype filter = lines.indexOf(QStringLiteral("FilterMode=1"));
        ASSERT_GT(filter, 0);
        const qsizetype dirs = lines.indexOf(QStringLiteral("[Dir000]"));
        ASSERT_GT(dirs, filter);
        // Works on a copy, so an edit starts from the saved lines and not from the previous edit.
        // The Lines value is left alone: with a line removed the count is too high, and the end
        // mark alone shows that the file is whole.
        const auto edited = [&](const std::function<void(QStringList &)> &AEdit) {
            QStringList l = lines;
            AEdit(l);
            return EncodeText(l.join(QStringLiteral("\r\n")), TTextEncoding::teUtf16LE);
        };
        const struct {
            const char *Label;
            QByteArray Bytes;
        } edits[] = {
            {"a line removed", edited([&](QStringList &l) { l.removeAt(filter + 2); })},
            {"the filter key removed", edited([&](QStringList &l) { l.removeAt(filter); })},
            {"two lines joined", edited([&](QStringList &l) { l[filter] += l.takeAt(filter + 1); })},
            {"a line added", edited([&](QStringList &l) { l.insert(filter, QStringLiteral("Timespan=2")); })},
            {"a comment added", edited([&](QStringList &l) { l.insert(1, QStringLiteral("; my task")); })},
            {"sections moved", edited([&](QStringList &l) {
                 // [Dir000] and its blank line before the first section.
                 const QStringList moved = l.mid(dirs, 3);
                 // The three lines are [Dir000], its Source and the blank line. The end mark isn't
                 // moved, so it is still the last line of the text.
                 l.remove(dirs, 3);
                 l = moved + l;
             })},
        };
        for (const auto &e : edits) {
            SCOPED_TRACE(e.Label);
            test::WriteBytes(file, e.Bytes);
            QString read, error;
            EXPECT_TRUE(ReadTaskFileText(file, section, read, error)) << error.toStdString();
            const TUnicodeIniFile ini = ReadCheckedTaskFile(file, section);
            EXPECT_EQ(ini.ReadString(section, QString::fromLatin1(k.Key), QString()), QStringLiteral("/media/USB/Backup"));
        }
        // Stops one short of the full size, so each n is a real cut and has to be refused.
        // CheckTaskFileData gets the bytes directly, which spares writing a file for each n.
        for (qsizetype n = 0; n < bytes.size(); ++n) {
            QString read, error;
            ASSERT_FALSE(CheckTaskFileData(file, bytes.left(n), section, read, error)) << n;
        }
        // What a refused cut says: the file, that it looks cut short, and
        // the two ways out.
        test::WriteBytes(file, bytes.chopped(6));
        QString read, error;
        // The cut took six bytes, which are three UTF-16 characters: the line break and the last
        // letter of the mark, leaving "; end of fil".
        ASSERT_FALSE(ReadTaskFileText(file, section, read, error));
        for (const QString &part : {file, QStringLiteral("looks cut short"), QStringLiteral("\"; end of file\""),
                                    QStringLiteral("Restore the file from a copy"), QStringLiteral("\"Lines\"")})
            EXPECT_TRUE(error.contains(part)) << error.toStdString();
        try {
            ReadCheckedTaskFile(file, section);
            ADD_FAILURE() << "not refused";
        } catch (const ETaskFileInvalid &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("looks cut short"))) << e.Message().toStdString();
        }
    }
}
