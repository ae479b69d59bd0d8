// Task files of every kind that were cut short or lack a key the run needs,
// run unattended as the schedules start them: each is refused with exit
// code 6 naming the file (and the key it lacks) before anything is read
// for the run, and nothing but the logs and the program's own state
// changes. A complete hand-written UTF-8 file (without the line count the
// program saves) and without a final line break still runs.
#include "blackbox/RestoreProgramFixture.h"
#include "common/QtPrinters.h"
#include "tasks/CleanUpTaskWriter.h"
#include "tasks/ScanTestHelpers.h"
#include "tasks/VerifyTaskWriter.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <map>

using namespace vl;
using namespace vl::test;

namespace {

// Every entry below ARoot (links not followed) by relative path: its type,
// mode and contents (a link's target), except below the folders of
// AExcluded.
std::map<QString, QByteArray> TreeState(const QString &ARoot, const QStringList &AExcluded)
{
    std::map<QString, QByteArray> out;
    const QDir base(ARoot);
    QDirIterator it(ARoot, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        bool excluded = false;
        for (const QString &dir : AExcluded)
            excluded = excluded || path == dir || path.startsWith(dir + QLatin1Char('/'));
        if (excluded)
            continue;
        struct stat st {};
        if (::lstat(path.toUtf8().constData(), &st) != 0)
            continue;
        QByteArray state = QByteArray::number(uint(st.st_mode), 8);
        if (S_ISLNK(st.st_mode))
            state += " -> " + QFile::symLinkTarget(path).toUtf8();
        else if (S_ISREG(st.st_mode))
            state += ' ' + QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Md5).toHex();
        out[base.relativeFilePath(path)] = state;
    }
    return out;
}

// The paths whose state differs between ABefore and AAfter.
QStringList Changed(const std::map<QString, QByteArray> &ABefore, const std::map<QString, QByteArray> &AAfter)
{
    QStringList out;
    for (const auto &[path, state] : ABefore) {
        const auto it = AAfter.find(path);
        if (it == AAfter.end())
            out << QStringLiteral("gone: ") + path;
        else if (it->second != state)
            out << QStringLiteral("changed: ") + path;
    }
    for (const auto &[path, state] : AAfter)
        if (!ABefore.count(path))
            out << QStringLiteral("new: ") + path;
    return out;
}

// AText as the program writes it: UTF-16LE with its mark.
QByteArray Utf16(const QString &AText)
{
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
    return out;
}

// AText without the line count the program saves (IniFile.h): as a file
// written by hand or by a script holds it.
QString WithoutLineCount(QString AText)
{
    static const QRegularExpression count(QStringLiteral("(^|\n)Lines=\\d+\r\n"));
    return AText.replace(count, QStringLiteral("\\1"));
}

// The program's mark in [Unicode], as its windows save every task: the
// edits below change the lines around it.
void MarkAsSaved(TUnicodeIniFile &AIni)
{
    AIni.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
}

// One kind of task: how a good task of it is written and run, which key
// names the folder a cut would turn into its parent, and the keys a run
// needs.
struct TKind {
    QString Switch;
    QString Ext;
    std::function<void(const QString &ATask)> Write;
    QString Section, FolderKey;
    QStringList RequiredKeys; // "Section/Key"
    bool NamesKey;            // the refusal names a missing key
    std::function<bool()> RanWell;
};

class DamagedTaskFileTest : public RestoreProgramTest {
protected:
    void SetUp() override
    {
        RestoreProgramTest::SetUp();
        // What a run might touch lies in a folder of its own, so that a
        // folder cut to its parent never reaches the test's other folders.
        Box = MakeTempDir(QStringLiteral("box"));
        Backup = Box + QStringLiteral("/backup/data");
        Target = Box + QStringLiteral("/target/data");
        Clean = Box + QStringLiteral("/clean/data");
        Src = Box + QStringLiteral("/src/data");
        Dest = Box + QStringLiteral("/dest/data");
        FillBox();
    }

    // The folders of the box as before any run: each run that should do
    // its work finds the same files (a cleanup removes its emptied folder).
    void FillBox()
    {
        QDir(Box).removeRecursively();
        for (const QString &dir : {Backup, Target, Clean, Src, Dest})
            QDir().mkpath(dir);
        WriteBytes(Backup + QStringLiteral("/a.txt"), "backed up");
        WriteBytes(Src + QStringLiteral("/a.txt"), "backed up");
        for (const QString &dir : {Clean, Clean + QStringLiteral("/..")}) {
            const QString old = dir + QStringLiteral("/old.txt");
            WriteBytes(old, "old");
            SetMTime(old, int64_t(std::time(nullptr)) - 90 * 86400);
        }
    }

    // The program's own state and what a run writes on purpose: logs,
    // settings, and the home and XDG folders of the environment.
    QStringList Expected() const { return {Logs, Settings, Root}; }

    // Every log of the runs, by name.
    std::map<QString, QByteArray> AllLogs() const
    {
        std::map<QString, QByteArray> out;
        QDirIterator it(Logs, QDir::Files);
        while (it.hasNext()) {
            const QString file = it.next();
            out[file] = ReadBytes(file);
        }
        return out;
    }

    // What the logs gained since ABefore.
    QString LogsAdded(const std::map<QString, QByteArray> &ABefore) const
    {
        QString out;
        for (const auto &[file, data] : AllLogs()) {
            const auto it = ABefore.find(file);
            out += QString::fromUtf8(data.mid(it == ABefore.end() ? 0 : it->second.size()));
        }
        return out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    void CheckKind(const TKind &AKind);

    QString Box, Backup, Clean;
};

void DamagedTaskFileTest::CheckKind(const TKind &AKind)
{
    const QString good = Tasks + QStringLiteral("/good.") + AKind.Ext;
    AKind.Write(good);
    const QByteArray written = ReadBytes(good);
    ASSERT_TRUE(written.startsWith("\xFF\xFE")) << "the program writes UTF-16";
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(written.constData() + 2),
                                            (written.size() - 2) / 2);
    ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    const QString folder = TUnicodeIniFile::CreateForRead(good).ReadString(AKind.Section, AKind.FolderKey, QString());
    ASSERT_TRUE(folder.contains(QLatin1Char('/'))) << AKind.FolderKey.toStdString();
    const QString folderLine = AKind.FolderKey + QLatin1Char('=') + folder;
    const qsizetype at = text.indexOf(folderLine);
    ASSERT_GE(at, 0);
    const QString parentCut = text.left(at + AKind.FolderKey.size() + 1 + folder.lastIndexOf(QLatin1Char('/')) + 1);
    const QString keyCut = text.left(at + AKind.FolderKey.size() / 2);
    QString unfinished = text;
    while (unfinished.endsWith(QLatin1Char('\n')) || unfinished.endsWith(QLatin1Char('\r')))
        unfinished.chop(1);

    struct TCase {
        QString Label;
        QByteArray Bytes;
        QString Key; // the key the refusal names, if any
        bool Cut = false; // refused as cut short
    };
    std::vector<TCase> cases = {
        {QStringLiteral("odd length"), written.chopped(1), QString(), true},
        {QStringLiteral("cut inside the folder, leaving its parent"), Utf16(parentCut), QString(), true},
        {QStringLiteral("cut inside a key"), Utf16(keyCut), QString(), true},
        {QStringLiteral("last line without its line break"), Utf16(unfinished), QString(), true},
        {QStringLiteral("UTF-8 by hand, cut inside a key"), WithoutLineCount(keyCut).toUtf8(), AKind.FolderKey},
        {QStringLiteral("UTF-8 cut inside a key"), keyCut.toUtf8(), QString(), true},
    };
    for (const QString &required : AKind.RequiredKeys) {
        const QString section = required.section(QLatin1Char('/'), 0, 0);
        const QString key = required.section(QLatin1Char('/'), 1);
        const QString path = Tasks + QStringLiteral("/nokey.") + AKind.Ext;
        AKind.Write(path);
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
        ini.DeleteKey(section, key);
        ini.Save();
        cases.push_back({QStringLiteral("without ") + required, ReadBytes(path), key});
        QFile::remove(path);
    }
    QFile::remove(good);

    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label.toStdString());
        const QString task = Tasks + QStringLiteral("/damaged.") + AKind.Ext;
        WriteBytes(task, c.Bytes);
        const auto before = TreeState(TestRoot(), Expected());
        const auto logsBefore = AllLogs();
        const TOutcome r = ToolRun(AKind.Switch, task);
        EXPECT_EQ(r.Exit, 6) << r.Err.toStdString();
        EXPECT_EQ(Changed(before, TreeState(TestRoot(), Expected())), QStringList());
        QFile::remove(task);
        EXPECT_FALSE(LineStarting(r.Err, task + QStringLiteral(": exit code 6 - ")).isEmpty()) << r.Err.toStdString();
        // A cut says so, and what to do, wherever the refusal is told.
        if (c.Cut) {
            const QString cutShort = QStringLiteral("looks cut short");
            EXPECT_TRUE(LineStarting(r.Err, task + QStringLiteral(": exit code 6 - ")).contains(cutShort))
                << r.Err.toStdString();
            EXPECT_TRUE(LogsAdded(logsBefore).contains(cutShort)) << LogsAdded(logsBefore).toStdString();
            const QString errors = Logs + QStringLiteral("/VlErrors.log");
            const auto was = logsBefore.find(errors);
            const QString added = QString::fromUtf8(ReadBytes(errors).mid(was == logsBefore.end() ? 0 : was->second.size()));
            EXPECT_TRUE(added.contains(cutShort)) << added.toStdString();
        }
        // A kind that does not check its keys here refuses a missing one
        // in its own words.
        if (!c.Key.isEmpty() && !AKind.NamesKey)
            continue;
        const QString added = LogsAdded(logsBefore);
        EXPECT_TRUE(added.contains(QStringLiteral("  *** Invalid task configuration: ") + task)) << added.toStdString();
        if (!c.Key.isEmpty()) {
            EXPECT_TRUE(added.contains(QLatin1Char('"') + c.Key + QLatin1Char('"'))) << added.toStdString();
        }
    }

    // Edits of the saved file before its end mark, as in a text editor:
    // each runs by the format's defaults.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    const qsizetype program = lines.indexOf(QStringLiteral("Program=Velkor"));
    ASSERT_GT(program, 0);
    const qsizetype firstBlank = lines.indexOf(QString());
    ASSERT_GT(firstBlank, program);
    ASSERT_EQ(lines.at(lines.size() - 2), QStringLiteral("; end of file"));
    const auto edited = [&](const std::function<void(QStringList &)> &AEdit) {
        QStringList l = lines;
        AEdit(l);
        return Utf16(l.join(QStringLiteral("\r\n")));
    };
    const std::pair<const char *, QByteArray> edits[] = {
        {"a line removed", edited([&](QStringList &l) { l.removeAt(program); })},
        {"two lines joined", edited([&](QStringList &l) { l[program] += l.takeAt(program + 1); })},
        {"a line added", edited([&](QStringList &l) { l.insert(program, QStringLiteral("; saved, then edited")); })},
        {"sections moved", edited([&](QStringList &l) {
             // [Unicode] with its blank line just before the end mark.
             const QStringList marker = l.mid(0, firstBlank + 1);
             l.remove(0, firstBlank + 1);
             const qsizetype at = l.size() - 2;
             for (qsizetype i = 0; i < marker.size(); ++i)
                 l.insert(at + i, marker.at(i));
         })},
    };
    for (const auto &[label, bytes] : edits) {
        SCOPED_TRACE(label);
        const QString task = Tasks + QStringLiteral("/edited.") + AKind.Ext;
        WriteBytes(task, bytes);
        FillBox();
        const TOutcome r = ToolRun(AKind.Switch, task);
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString() << r.Log.toStdString();
        EXPECT_TRUE(AKind.RanWell());
        QFile::remove(task);
    }

    // The same task written by hand: UTF-8, no final line break.
    SCOPED_TRACE("complete UTF-8 file without a final line break");
    const QString task = Tasks + QStringLiteral("/byhand.") + AKind.Ext;
    WriteBytes(task, WithoutLineCount(unfinished).toUtf8());
    FillBox();
    const TOutcome r = ToolRun(AKind.Switch, task);
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString() << r.Log.toStdString();
    EXPECT_TRUE(AKind.RanWell());
}

TEST_F(DamagedTaskFileTest, RestoreTasks)
{
    CheckKind({QStringLiteral("/restore"), QStringLiteral("rsj"),
               [&](const QString &ATask) { WriteRestoreTask(ATask, Backup, Target, MarkAsSaved); }, QStringLiteral("Restore"),
               QStringLiteral("DestDir"), {QStringLiteral("Restore/Source"), QStringLiteral("Restore/DestDir")}, true,
               [&] { return QFileInfo::exists(Target + QStringLiteral("/a.txt")); }});
}

TEST_F(DamagedTaskFileTest, VerifyTasks)
{
    CheckKind({QStringLiteral("/verify"), QStringLiteral("vfj"),
               [&](const QString &ATask) { WriteVerifyTask(ATask, Backup, Src, MarkAsSaved); }, QStringLiteral("Verify"),
               QStringLiteral("Source"), {QStringLiteral("Verify/Source"), QStringLiteral("Verify/DestDir")}, true,
               [&] { return true; }});
}

TEST_F(DamagedTaskFileTest, CleanupTasks)
{
    // The keys of a cleanup are its own checks; here the file as a whole.
    CheckKind({QStringLiteral("/clean"), QStringLiteral("cuj"),
               [&](const QString &ATask) { WriteCleanUpTask(ATask, Clean, MarkAsSaved); }, QStringLiteral("Cleanup"),
               QStringLiteral("Directory"), {QStringLiteral("Cleanup/Directory")}, false,
               [&] {
                   return !QFileInfo::exists(Clean + QStringLiteral("/old.txt"))
                          && QFileInfo::exists(Box + QStringLiteral("/clean/old.txt"));
               }});
}

TEST_F(DamagedTaskFileTest, BackupTasks)
{
    CheckKind({QStringLiteral("/force"), QStringLiteral("buj"),
               [&](const QString &ATask) {
                   const QString made = MakeTask(QStringLiteral("made"), [](TBackupForm &f) { f.DestMode = 2; });
                   QFile::remove(ATask);
                   QFile::rename(made, ATask);
               },
               QStringLiteral("Global"), QStringLiteral("Destination"),
               {QStringLiteral("Global/Destination"), QStringLiteral("Dir000/Source")}, false,
               [&] { return QFileInfo::exists(Dest + QStringLiteral("/a.txt")); }});
}

} // namespace

namespace {

// A saved backup task to which the user appended a section after its end
// mark runs, and its write-back keeps that section with one end mark, the
// last line: a copy cut where the old end mark stood (just before the added
// section) is refused as cut short, not run without the section.
TEST_F(DamagedTaskFileTest, SectionAddedAfterTheEndMarkStaysGuarded)
{
    const QString task = Tasks + QStringLiteral("/appended.buj");
    QFile::rename(MakeTask(QStringLiteral("made"), [](TBackupForm &f) { f.DestMode = 2; }), task);
    const auto textOf = [](const QByteArray &AData) {
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(AData.constData() + 2), (AData.size() - 2) / 2);
    };
    const QString endMark = QStringLiteral("; end of file\r\n");
    const QString saved = textOf(ReadBytes(task));
    ASSERT_TRUE(saved.endsWith(QStringLiteral("\r\n") + endMark));
    const QString added = QStringLiteral("[Notes]\r\nText=kept by hand\r\n");
    WriteBytes(task, Utf16(saved + added));

    const TOutcome first = ToolRun(QStringLiteral("/force"), task);
    ASSERT_EQ(first.Exit, 0) << first.Err.toStdString() << first.Log.toStdString();
    const QString written = textOf(ReadBytes(task));
    ASSERT_NE(written, saved + added) << "the run writes its statistics back";
    EXPECT_TRUE(written.contains(added)) << written.toStdString();
    EXPECT_TRUE(written.endsWith(QStringLiteral("\r\n") + endMark)) << written.toStdString();
    EXPECT_EQ(written.count(endMark), 1) << written.toStdString();

    // The copy cut where the first end mark stood.
    const qsizetype notes = written.indexOf(QStringLiteral("[Notes]"));
    ASSERT_GT(notes, 0);
    WriteBytes(task, Utf16(written.left(notes)));
    const TOutcome cut = ToolRun(QStringLiteral("/force"), task);
    EXPECT_EQ(cut.Exit, 6) << cut.Err.toStdString();
    EXPECT_TRUE(LineStarting(cut.Err, task + QStringLiteral(": exit code 6 - ")).contains(QStringLiteral("looks cut short")))
        << cut.Err.toStdString();
}

} // namespace
