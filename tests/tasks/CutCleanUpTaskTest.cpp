// A cleanup task file cut at each line boundary is refused with exit code 6
// as damaged, leaving every file where it was. Edited by hand (without its
// line count), one key taken out whose default would delete more than the
// file says is refused naming the key; without a key whose default deletes
// no more (FtpBackup, Subject, FreeSpace here) the file deletes exactly
// what the whole file deletes, and without UseRecycler the same files go,
// deleted instead of moved to the Trash.
#include "backup/RunJobFixture.h"
#include "common/CutTaskFiles.h"
#include "core/TaskFileCheck.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/CleanUpTreeState.h"
#include "tasks/ScanTestHelpers.h"
#include "tasks/TaskRuns.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <ctime>

namespace vl::test {
namespace {

class CutCleanUpTaskTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        CleanUpModule().BackupForm = &Form;
        CleanUpModule().IniName = Settings + QStringLiteral("/Velkor.ini");
        Box = MakeTempDir(QStringLiteral("cutclean"));
        Dir = Box + QStringLiteral("/clean");
        Compare = Box + QStringLiteral("/compare");
        Trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
        ASSERT_FALSE(Trash.startsWith(QStringLiteral("/Trash")));
        Old = int64_t(std::time(nullptr)) - 60 * 86400;
    }
    void TearDown() override
    {
        FreeCleanUpDialog();
        CleanUpModule() = TCleanUpModule();
        RunJobTest::TearDown();
    }

    // The tree of the task, made anew: old and new files of the type it
    // cleans and of others, one its filter leaves, one the compare folder
    // holds and a security copy; the Trash empty.
    void MakeTree()
    {
        QDir(Box).removeRecursively();
        QDir(Trash).removeRecursively();
        for (const char *rel : {"old.tmp", "old.doc", "sub/deep.doc", "sub/old2.tmp", "in-compare.tmp",
                                "copy.bak.tmp", "secret.tmp", "new.tmp"}) {
            const QString path = Dir + QLatin1Char('/') + QLatin1String(rel);
            QDir().mkpath(QFileInfo(path).path());
            WriteBytes(path, QByteArray("data of ") + rel);
            if (QLatin1String(rel) != QLatin1String("new.tmp"))
                SetMTime(path, Old);
        }
        QDir().mkpath(Compare);
        WriteBytes(Compare + QStringLiteral("/in-compare.tmp"), "its source");
    }

    // The files of the cleanup folder, the compare folder and the Trash
    // (whose records carry the time of the move) with their digests: what
    // a run selected.
    QString Selection() const
    {
        return (FilesWithDigests(Box) << QStringLiteral("Trash:") << FilesWithDigests(Trash + QStringLiteral("/files")))
            .join(QLatin1Char('\n'));
    }
    // The whole tree and the Trash: a refused run changes nothing at all.
    QString State() const { return TreeState(Box) + QLatin1Char('\n') + TreeState(Trash); }

    struct TResult {
        int Exit;
        QString Log;
    };
    TResult Run(const QString &ATask)
    {
        const QString log = Logs + QLatin1Char('/') + QFileInfo(ATask).completeBaseName() + QStringLiteral(".log");
        QFile::remove(log);
        QFile::remove(ProgramLogName);
        ProgExitCode = 0;
        RunCleanupTask(ATask, 0, 0, TInteraction::iaQuiet);
        return {ProgExitCode, QString::fromUtf8(ReadIfExists(log) + ReadIfExists(ProgramLogName))};
    }

    TBackupForm Form;
    QString Box, Dir, Compare, Trash;
    int64_t Old = 0;
};

TEST_F(CutCleanUpTaskTest, EveryCutIsRefusedAndEveryWideningKeyRequired)
{
    // "*.tmp older than 30 days, not in the compare folder, to the Trash,
    // keep security copies", the filter leaving secret files, as the
    // window saves it.
    const QString whole = Tasks + QStringLiteral("/whole.cuj");
    {
        TCleanUpDialog d(Form);
        d.FormCreate();
        d.cbDirectory.SetText(Dir);
        d.rgSubject.SetItemIndex(kCuFiles);
        d.reCount.SetValue(30);
        d.SetAgeMode(kCuAgeDays, true);
        d.edTypes.SetText(QStringLiteral("tmp"));
        d.SetTypeMode(kCuTypesOnly);
        d.SetSyncMode(kCuSyncDir);
        d.cbSyncDir.SetText(Compare);
        d.cbRecycle.SetChecked(true);
        d.BakSec.Selection = TSecSelections{TSecSelection::ssDirs, TSecSelection::ssFiles};
        d.BakSec.FileSuffix = QStringLiteral("bak");
        d.RFilter.SetMode(TFilterMode::fmExclude);
        d.RFilter.SetFilter(QStringLiteral("secret*"));
        d.ProtMode = 3;
        ASSERT_TRUE(d.SaveTask(whole));
    }
    const QStringList lines = TaskFileLines(whole);

    // What the whole file does: the two old files of its type go to the
    // Trash, nothing else.
    MakeTree();
    const TResult full = Run(whole);
    ASSERT_EQ(full.Exit, 0) << full.Log.toStdString();
    const QString selected = Selection();
    const QString deleted = (FilesWithDigests(Box) << QStringLiteral("Trash:")).join(QLatin1Char('\n'));
    EXPECT_FALSE(QFileInfo::exists(Dir + QStringLiteral("/old.tmp")));
    EXPECT_FALSE(QFileInfo::exists(Dir + QStringLiteral("/sub/old2.tmp")));
    EXPECT_EQ(FilesWithDigests(Trash + QStringLiteral("/files")).size(), 2) << selected.toStdString();
    EXPECT_EQ(FilesWithDigests(Trash + QStringLiteral("/info")).size(), 2) << selected.toStdString();
    for (const char *kept : {"old.doc", "sub/deep.doc", "in-compare.tmp", "copy.bak.tmp", "secret.tmp", "new.tmp"})
        EXPECT_TRUE(QFileInfo::exists(Dir + QLatin1Char('/') + QLatin1String(kept))) << kept;

    struct TCase {
        QString Label;
        QStringList Lines;
        QString Refusal; // what the refusal's log line holds; empty: it runs
        QString Runs;    // what a run leaves; empty: as the whole file
    };
    std::vector<TCase> cases;
    // Only the final empty line may go. A cut before the line count leaves
    // no count, and no key of the task either.
    qsizetype lastLine = lines.size();
    while (lastLine > 0 && lines.at(lastLine - 1).isEmpty())
        --lastLine;
    const qsizetype countLine = lines.indexOf(QRegularExpression(QStringLiteral("^Lines=\\d+$")));
    ASSERT_GT(countLine, 0);
    for (qsizetype k = 0; k < lastLine; ++k)
        cases.push_back({QStringLiteral("cut after line %1 (%2)").arg(k).arg(k ? lines.at(k - 1) : QString()),
                         lines.mid(0, k),
                         k > countLine ? QStringLiteral("damaged or incomplete") : QStringLiteral("missing or invalid key"),
                         QString()});
    // One key taken out of the middle of the file, as an editor would.
    const QStringList byHand = WithoutKey(lines, QLatin1String(kIniLineCountKey));
    for (const char *key : {"TypeList", "Types", "SyncDir", "Sync", "BakFiles", "FilterMode", "Filter"})
        cases.push_back({QStringLiteral("without ") + QLatin1String(key), WithoutKey(byHand, QLatin1String(key)),
                         QStringLiteral("missing or invalid key: ") + QLatin1String(key), QString()});
    for (const char *key : {"FtpBackup", "Subject", "FreeSpace"})
        cases.push_back({QStringLiteral("without ") + QLatin1String(key), WithoutKey(byHand, QLatin1String(key)), QString(),
                         QString()});
    cases.push_back(
        {QStringLiteral("without UseRecycler"), WithoutKey(byHand, QStringLiteral("UseRecycler")), QString(), deleted});
    const QString task = Tasks + QStringLiteral("/cut.cuj");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label.toStdString());
        MakeTree();
        const QString before = State();
        WriteBytes(task, TaskFileBytes(c.Lines, c.Lines.size()));
        const TResult r = Run(task);
        if (!c.Refusal.isEmpty()) {
            EXPECT_EQ(r.Exit, 6) << r.Log.toStdString();
            EXPECT_EQ(State(), before);
            EXPECT_TRUE(r.Log.contains(c.Refusal)) << r.Log.toStdString();
        } else {
            EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
            EXPECT_EQ(Selection(), c.Runs.isEmpty() ? selected : c.Runs);
        }
    }
}

} // namespace
} // namespace vl::test
