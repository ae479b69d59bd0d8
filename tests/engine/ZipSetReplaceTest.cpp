// A split zip archive replaced as one set: at every step a kill may come,
// the final names hold one whole set (or none, with the journal that ends
// the replacement), and ending it leaves one whole set and nothing else.
#include "engine/ArchiveFiles.h"
#include "engine/ExtFileTools.h"
#include "engine/GzipTestHelpers.h"
#include "engine/ZipFormat.h"

#include "common/TestUtils.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace test;

// A set of ASegments segments and a .zip part whose end record counts them;
// every part holds ATag, so a mixed set shows.
void WriteSet(const QString &AZip, int ASegments, const QByteArray &ATag)
{
    for (int i = 0; i < ASegments; ++i)
        WriteFileRaw(ZipSegmentName(AZip, i), ATag + " segment " + QByteArray::number(i + 1));
    TZipEndRecord end;
    end.DiskNumber = uint16_t(ASegments);
    WriteFileRaw(AZip, ATag + " zip " + EncodeZipEndRecord(end));
}

// The tag of the whole set under AZip; "" when there is no .zip part,
// "mixed" when its segments are not all its own (or one too many stands).
QByteArray SetAt(const QString &AZip)
{
    const QByteArray zip = ReadFileRaw(AZip);
    if (!FileExists(AZip))
        return QByteArray();
    const QByteArray tag = zip.left(zip.indexOf(" zip "));
    const int count = GetZipSegmentCount(AZip);
    for (int i = 0; i < count; ++i)
        if (ReadFileRaw(ZipSegmentName(AZip, i)) != tag + " segment " + QByteArray::number(i + 1))
            return "mixed";
    if (FileExists(ZipSegmentName(AZip, count)))
        return "mixed";
    return tag;
}

QStringList SetNames(const QString &AZip, int ASegments)
{
    QStringList out{AZip.mid(AZip.lastIndexOf(QLatin1Char('/')) + 1)};
    for (int i = 0; i < ASegments; ++i) {
        const QString s = ZipSegmentName(AZip, i);
        out << s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return out;
}

TEST(ZipSetReplace, KillAtEveryStepLeavesOneWholeSetAndRecoveryEndsIt)
{
    struct TCase {
        const char *Name;
        int Old; // segments of the previous set, -1: no previous archive
        int New;
        bool Keep; // the previous set becomes a security copy
    };
    const TCase cases[] = {
        {"fewer segments", 3, 1, false},   {"more segments", 1, 3, false},
        {"split to single", 2, 0, false},  {"single to split", 0, 2, false},
        {"no previous archive", -1, 2, false}, {"kept as a copy", 2, 1, true},
    };
    const auto unhook = qScopeGuard([] { SetZipSetStepHookForTesting(nullptr); });
    for (const TCase &c : cases) {
        for (int kill = 0;; ++kill) {
            SCOPED_TRACE(testing::Message() << c.Name << ", kill before step " << kill);
            const QString dir = MakeTempDir();
            const QString final = dir + QStringLiteral("/Data.zip");
            const QString temp = TempCopyName(final);
            const QString keep = dir + QStringLiteral("/Data.bak.zip");
            if (c.Old >= 0)
                WriteSet(final, c.Old, "old");
            WriteSet(temp, c.New, "new");
            int steps = 0;
            SetZipSetStepHookForTesting([&] { return steps++ < kill; });
            bool placed = false;
            QString failed;
            const uint32_t error = ReplaceZipArchive(temp, final, 0, c.Keep ? keep : QString(), placed, failed);
            SetZipSetStepHookForTesting(nullptr);
            const bool killed = steps > kill;

            // At the kill: one whole set, or no .zip part and the journal.
            const QByteArray now = SetAt(final);
            if (now.isEmpty())
                EXPECT_TRUE(FileExists(ZipSetJournalName(final)));
            else
                EXPECT_TRUE(now == "new" || (now == "old" && c.Old >= 0)) << now.constData();
            if (!killed) {
                EXPECT_EQ(error, 0u) << failed.toStdString();
                EXPECT_TRUE(placed);
            }

            TZipSetRecovery outcome;
            EXPECT_EQ(RecoverZipSet(final, outcome, failed), 0u) << failed.toStdString();
            const QByteArray after = SetAt(final);
            QStringList expected;
            if (after == "new") {
                expected = SetNames(final, c.New);
                if (c.Keep) {
                    EXPECT_EQ(SetAt(keep), "old");
                    expected << SetNames(keep, c.Old);
                }
            } else {
                // Undone: the previous set stands, the new one under its
                // temporary names for the next run to remove.
                ASSERT_EQ(after, c.Old >= 0 ? QByteArray("old") : QByteArray()) << "after recovery";
                ASSERT_TRUE(killed);
                if (c.Old >= 0)
                    expected = SetNames(final, c.Old);
                expected << SetNames(temp, c.New);
                EXPECT_EQ(SetAt(temp), "new");
            }
            expected.sort();
            EXPECT_EQ(DirNames(dir), expected) << "nothing else is left";
            if (!killed)
                break;
            ASSERT_LT(kill, 20) << "the replacement never ended";
        }
    }
}

TEST(ZipSetReplace, RenameRefusedInTheMiddlePutsThePreviousSetBack)
{
    const QString dir = MakeTempDir();
    const QString final = dir + QStringLiteral("/Data.zip");
    const QString temp = TempCopyName(final);
    WriteSet(final, 1, "old");
    WriteSet(temp, 3, "new");
    // Another process takes the third segment's name after the others
    // were put in place.
    const QString third = ZipSegmentName(final, 2);
    int steps = 0;
    SetZipSetStepHookForTesting([&] {
        if (++steps == 5) {
            EXPECT_EQ(MakeDir(third), 0u);
        }
        return true;
    });
    const auto unhook = qScopeGuard([] { SetZipSetStepHookForTesting(nullptr); });
    bool placed = true;
    QString failed;
    EXPECT_NE(ReplaceZipArchive(temp, final, 0, QString(), placed, failed), 0u);
    EXPECT_FALSE(placed);
    EXPECT_EQ(failed, ZipSegmentName(temp, 2));
    EXPECT_EQ(SetAt(final).left(3), "old"); // the stranger folder is no segment of it
    EXPECT_EQ(ReadFileRaw(ZipSegmentName(final, 0)), "old segment 1");
    EXPECT_EQ(SetAt(temp), "new");
    EXPECT_FALSE(FileExists(ZipSetJournalName(final)));

    // A stranger under a name the new set needs refuses it before anything
    // moves.
    steps = 0;
    SetZipSetStepHookForTesting([&] { return ++steps > 0; });
    EXPECT_EQ(ReplaceZipArchive(temp, final, 0, QString(), placed, failed), uint32_t(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(failed, third);
    EXPECT_EQ(steps, 0);
}

TEST(ZipSetReplace, JournalOfAnotherArchiveOrDamagedIsNotActedOn)
{
    const QString dir = MakeTempDir();
    const QString final = dir + QStringLiteral("/Data.zip");
    WriteSet(final, 2, "old");
    const QString journal = ZipSetJournalName(final);
    const auto hex = [](const QString &p) { return p.toUtf8().toHex(); };
    // A whole journal, but of an archive elsewhere: nothing of it is moved.
    const QString elsewhere = MakeTempDir() + QStringLiteral("/Data.zip");
    WriteSet(elsewhere, 1, "foreign");
    WriteFileRaw(journal, "VelkorZipSet 1\nfinal " + hex(elsewhere) + "\ntemp " + hex(TempCopyName(elsewhere))
                              + "\nkeep 0\naside " + hex(elsewhere) + " " + hex(final) + "\ninstall "
                              + hex(TempCopyName(elsewhere)) + " " + hex(elsewhere) + "\nend\n");
    TZipSetRecovery outcome;
    QString failed;
    EXPECT_EQ(RecoverZipSet(final, outcome, failed), uint32_t(ERROR_INVALID_DATA));
    EXPECT_EQ(failed, journal);
    EXPECT_EQ(SetAt(final), "old");
    EXPECT_EQ(SetAt(elsewhere), "foreign");
    EXPECT_TRUE(FileExists(journal));
    // While it stands, no replacement starts.
    const QString temp = TempCopyName(final);
    WriteSet(temp, 1, "new");
    bool placed = true;
    EXPECT_EQ(ReplaceZipArchive(temp, final, 0, QString(), placed, failed), uint32_t(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(placed);
    EXPECT_EQ(SetAt(final), "old");

    // A journal of this archive whose moves are not those of its
    // replacement: a name aside outside its folder, or a move between
    // parts of different numbers. The new .zip part stands committed, so
    // acting on it would delete the name aside.
    ASSERT_EQ(RemoveFile(journal), 0u);
    const QString victim = MakeTempDir() + QStringLiteral("/precious");
    WriteFileRaw(victim, "keep me");
    const QString aside = dir + QStringLiteral("/.x-1.Data.zip.vlold");
    const QByteArray head = "VelkorZipSet 1\nfinal " + hex(final) + "\ntemp " + hex(temp) + "\nkeep 0\n";
    const QByteArray tail = "install " + hex(ZipSegmentName(temp, 0)) + " " + hex(ZipSegmentName(final, 0))
                            + "\ninstall " + hex(temp) + " " + hex(final) + "\nend\n";
    const QByteArray forged[] = {
        head + "aside " + hex(final) + " " + hex(victim) + "\n" + tail,
        head + "aside " + hex(final) + " " + hex(aside) + "\naside " + hex(ZipSegmentName(final, 1)) + " "
            + hex(victim) + "\n" + tail,
        head + "aside " + hex(final) + " " + hex(aside) + "\ninstall " + hex(ZipSegmentName(temp, 0)) + " "
            + hex(ZipSegmentName(final, 1)) + "\ninstall " + hex(temp) + " " + hex(final) + "\nend\n",
    };
    ASSERT_EQ(RemoveFile(ZipSegmentName(temp, 0)), 0u);
    ASSERT_EQ(MoveNoReplace(temp, dir + QStringLiteral("/moved.zip")), 0u); // the new .zip part is "placed"
    for (const QByteArray &text : forged) {
        WriteFileRaw(aside, "old zip");
        WriteFileRaw(journal, text);
        EXPECT_EQ(RecoverZipSet(final, outcome, failed), uint32_t(ERROR_INVALID_DATA)) << text.constData();
        EXPECT_EQ(ReadFileRaw(victim), "keep me");
        EXPECT_EQ(ReadFileRaw(aside), "old zip");
        EXPECT_EQ(SetAt(final), "old");
    }
    ASSERT_EQ(RemoveFile(aside), 0u);

    // One cut short before its end was never acted on.
    WriteFileRaw(journal, "VelkorZipSet 1\nfinal " + hex(final));
    EXPECT_EQ(RecoverZipSet(final, outcome, failed), 0u);
    EXPECT_EQ(outcome, TZipSetRecovery::zsRolledBack);
    EXPECT_FALSE(FileExists(journal));
    EXPECT_EQ(SetAt(final), "old");
}

} // namespace
} // namespace vl
