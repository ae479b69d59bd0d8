// A backup task file cut at each line boundary, or without one key that
// narrows what it backs up: each cut either is refused with exit code 6
// (naming a missing key, or the file as damaged where [Global] is gone),
// backing up nothing, or backs up exactly what the whole file backs up. A
// cut must never lose an entry's exclusion filter and back up what it
// leaves out.
#include "backup/RunJobFixture.h"
#include "common/CutTaskFiles.h"

#include <gtest/gtest.h>

#include <QDir>

namespace vl::test {
namespace {

class CutBackupTaskTest : public RunJobTest {
protected:
    // Two sources, each with files the task leaves out.
    void MakeSources()
    {
        Second = MakeTempDir(QStringLiteral("second"));
        for (const QString &root : {Src, Second}) {
            WriteBytes(root + QStringLiteral("/keep.txt"), "kept");
            WriteBytes(root + QStringLiteral("/skip.tmp"), "left out by name");
            QDir().mkpath(root + QStringLiteral("/sub"));
            WriteBytes(root + QStringLiteral("/sub/deep.txt"), "deep");
            WriteBytes(root + QStringLiteral("/sub/deep.tmp"), "left out by name");
        }
    }
    QString Second;
};

TEST_F(CutBackupTaskTest, EveryCutIsRefusedOrSelectsWhatTheWholeFileSelects)
{
    MakeSources();
    const QString whole = MakeTask(QStringLiteral("whole"), [&](TBackupForm &f) {
        AddSource(f, Second);
        for (int i = 0; i < f.SelectedDirBox.Count(); ++i) {
            TExtensionList &l = f.SelectedDirBox.Objects(i);
            l.FFilter.SetMode(TFilterMode::fmExclude);
            l.FFilter.SetFilter(QStringLiteral("*.tmp"));
        }
    });
    const QStringList lines = TaskFileLines(whole);

    const TRun full = Run(whole);
    ASSERT_EQ(full.Exit, 0) << full.Log.toStdString();
    const QStringList selected = FilesWithDigests(Dest);
    ASSERT_FALSE(selected.isEmpty());
    const QString listed = selected.join(QLatin1Char('\n'));
    EXPECT_FALSE(listed.contains(QStringLiteral(".tmp"))) << listed.toStdString();

    struct TCase {
        QString Label;
        QStringList Lines;
        QString Key; // the key the refusal must name; empty: any
    };
    std::vector<TCase> cases;
    for (qsizetype k = 0; k < lines.size(); ++k)
        cases.push_back({QStringLiteral("cut after line %1 (%2)").arg(k).arg(k ? lines.at(k - 1) : QString()),
                         lines.mid(0, k), QString()});
    // One key of the middle entry's selection taken out of the whole file.
    for (const char *key : {"FilterMode", "Filter", "ExtFilterMode", "TimeMode", "IncludeDirs", "DirFilter"}) {
        QStringList without = lines;
        const qsizetype second = without.indexOf(QStringLiteral("[Dir001]"));
        ASSERT_GT(second, 0);
        for (qsizetype i = second; i < without.size(); ++i)
            if (without.at(i).startsWith(QLatin1String(key) + QLatin1Char('='))) {
                without.removeAt(i);
                break;
            }
        cases.push_back({QStringLiteral("without ") + QLatin1String(key), without,
                         QStringLiteral("Dir001/") + QLatin1String(key)});
    }
    const QString task = Tasks + QStringLiteral("/cut.buj");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label.toStdString());
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        QFile::remove(ProgramLogName);
        WriteBytes(task, TaskFileBytes(c.Lines, c.Lines.size()));
        const TRun r = Run(task);
        const QString log = r.Log + QString::fromUtf8(ReadIfExists(ProgramLogName));
        if (r.Exit == 6) {
            EXPECT_EQ(FilesWithDigests(Dest), QStringList());
            const bool named = log.contains(QStringLiteral("missing or invalid key: ") + c.Key);
            EXPECT_TRUE(named || (c.Key.isEmpty() && log.contains(QStringLiteral("damaged or incomplete"))))
                << log.toStdString();
        } else {
            EXPECT_TRUE(c.Key.isEmpty()) << "ran without " << c.Key.toStdString();
            EXPECT_EQ(FilesWithDigests(Dest), selected) << log.toStdString();
        }
    }
}

} // namespace
} // namespace vl::test
