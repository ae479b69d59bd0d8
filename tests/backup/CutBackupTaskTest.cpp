// A backup task file the program saved, cut at each line boundary or at
// odd and even bytes inside its lines: each cut is refused with exit code 6
// as damaged or incomplete and backs up nothing. A cut must never run on
// defaults (an entry's exclusion filter lost would back up what it leaves
// out).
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

TEST_F(CutBackupTaskTest, EveryCutIsRefusedAndBacksUpNothing)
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

    std::vector<std::pair<QString, QByteArray>> cases;
    // Only the final empty line may go: a cut anywhere before it loses a line.
    qsizetype lastLine = lines.size();
    while (lastLine > 0 && lines.at(lastLine - 1).isEmpty())
        --lastLine;
    for (qsizetype k = 0; k < lastLine; ++k)
        cases.emplace_back(QStringLiteral("cut after line %1 (%2)").arg(k).arg(k ? lines.at(k - 1) : QString()),
                           TaskFileBytes(lines, k));
    // Inside lines: half a character, and whole characters of a key or value.
    const QByteArray bytes = ReadBytes(whole);
    for (qsizetype at = 3; at + 1 < bytes.size() - 4; at += 97)
        for (const qsizetype cut : {at, at + 1})
            cases.emplace_back(QStringLiteral("cut after byte %1").arg(cut), bytes.left(cut));
    const QString task = Tasks + QStringLiteral("/cut.buj");
    for (const auto &[label, data] : cases) {
        SCOPED_TRACE(label.toStdString());
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        QFile::remove(ProgramLogName);
        WriteBytes(task, data);
        const TRun r = Run(task);
        const QString log = r.Log + QString::fromUtf8(ReadIfExists(ProgramLogName));
        EXPECT_EQ(r.Exit, 6) << log.toStdString();
        EXPECT_EQ(FilesWithDigests(Dest), QStringList());
        EXPECT_TRUE(log.contains(QStringLiteral("damaged or incomplete"))) << log.toStdString();
    }
    // The whole file still runs as before.
    QDir(Dest).removeRecursively();
    QDir().mkpath(Dest);
    ASSERT_EQ(Run(whole).Exit, 0);
    EXPECT_EQ(FilesWithDigests(Dest), selected);
}

} // namespace
} // namespace vl::test
