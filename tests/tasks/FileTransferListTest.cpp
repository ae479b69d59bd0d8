/*
 * Exercises the transfer list, whose entries are addressed by the index that adding them returns.
 * Reads through an index outside the list end at one shared sentinel entry, so callers get ftNone
 * rather than a failure. The remaining tests cover how entries are updated, looked up by source or
 * destination path, sorted and turned into errors. Removing or sorting entries moves them, so an
 * index kept from before such a call may then name another entry.
 */
#include "tasks/FileTransferList.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

TEST(FileTransferListTest, InvalidIndexesReadTheSentinelAndChangeNothing)
{
    TFileTransferList list;
    list.AddAndSelectItem(QStringLiteral("a"), TFileType::ftFile, QStringLiteral("/b/a"), QStringLiteral("/t/a"), 1.0, 0);
    // With one entry only index 0 is valid, so -1 and 1 are the nearest misses on either side.
    for (int index : {-1, 1}) {
        const TFileTransferInfo &info = list.GetFileTransferInfo(index);
        // Comparing addresses proves that the sentinel itself is returned, not a copy or a
        // neighbouring entry.
        EXPECT_EQ(&info, &list.NoItem());
        EXPECT_EQ(info.FType, TFileType::ftNone);
        EXPECT_TRUE(info.FSource.isEmpty());
        EXPECT_TRUE(info.FDest.isEmpty());
        EXPECT_FALSE(list.GetSelected(index));
        EXPECT_EQ(list.GetFileType(index), TFileType::ftNone);
        list.SetFileType(index, TFileType::ftDir);
        list.SetSelected(index, true);
        // The sentinel is shared, so a write that reached it would show up in every later read
        // through a bad index.
        EXPECT_EQ(list.NoItem().FType, TFileType::ftNone);
        EXPECT_FALSE(list.NoItem().IsSelected);
    }
    EXPECT_EQ(list.GetFileType(0), TFileType::ftFile);
}

TEST(FileTransferListTest, ZipFileEntriesAreFilesFromAnArchive)
{
    TFileTransferList list;
    const int i = list.AddItem(QStringLiteral("x"), TFileType::ftZipFile, QStringLiteral("d\\x"),
                               QStringLiteral("/t/d/x"), 2.0, 0, 7, 10, 5, true, false, false, true);
    // The type ftZipFile is not kept: the entry reads back as ftFile, and FromZip records that it
    // came from an archive.
    EXPECT_EQ(list.GetFileType(i), TFileType::ftFile);
    EXPECT_TRUE(list.GetFileTransferInfo(i).FromZip);
    EXPECT_EQ(list.GetFileTransferInfo(i).FName, QStringLiteral("x"));
    EXPECT_EQ(list.GetFileTransferInfo(i).DirIndex, 7);
    const int j = list.AddItem(QStringLiteral("y"), TFileType::ftFile, QStringLiteral("/b/y"), QStringLiteral("/t/y"), 2.0, 0);
    EXPECT_FALSE(list.GetFileTransferInfo(j).FromZip);
    // AddItem leaves the entry unselected, unlike AddAndSelectItem.
    EXPECT_FALSE(list.GetSelected(j));
}

TEST(FileTransferListTest, UpdateItemTakesOnlyAStrictlyLaterTime)
{
    const TDateTime t = 45000.5;
    // TDateTime counts days, so a millisecond is 1/86400000. Near 45000 a double still resolves
    // far smaller steps, so t + oneMs really differs from t.
    const TDateTime oneMs = 1.0 / 86400000.0;
    TFileTransferList list;
    const int i = list.AddAndSelectItem(QStringLiteral("a"), TFileType::ftFile, QStringLiteral("/old"),
                                        QStringLiteral("/t/a"), t, 0);
    // An equal time is not later, so the whole update is dropped and the source stays "/old".
    list.UpdateItem(i, QStringLiteral("/same"), t, 1, 0, 1, 1, false, false, false);
    EXPECT_EQ(list.GetFileTransferInfo(i).FSource, QStringLiteral("/old"));
    list.UpdateItem(i, QStringLiteral("/new"), t + oneMs, 1, 3, 10, 4, true, false, true);
    const TFileTransferInfo &info = list.GetFileTransferInfo(i);
    EXPECT_EQ(info.FSource, QStringLiteral("/new"));
    EXPECT_EQ(info.USize, 10);
    EXPECT_TRUE(info.Compressed);
    EXPECT_TRUE(info.Encrypted);
    // An accepted update replaces the source, size and flags but keeps the destination and the
    // selection.
    EXPECT_EQ(info.FDest, QStringLiteral("/t/a"));
    EXPECT_TRUE(info.IsSelected);
}

TEST(FileTransferListTest, DestinationLookupIsExactUnlessCaseIsIgnored)
{
    TFileTransferList list;
    // The root takes index 0, so "Readme" gets 1, "README" 2 and the second "Readme" 3.
    list.AddItem(QStringLiteral("r"), TFileType::ftRoot, QStringLiteral("/b"), QStringLiteral("/t"), 0, 0);
    const int readme = list.AddItem(QStringLiteral("Readme"), TFileType::ftFile, QStringLiteral("/b/Readme"),
                                    QStringLiteral("/t/Readme"), 0, 0);
    EXPECT_EQ(list.IndexOfDestFile(QStringLiteral("/t/Readme")), readme);
    EXPECT_EQ(list.IndexOfDestFile(QStringLiteral("/t/README")), -1);
    EXPECT_EQ(list.IndexOfDestFile(QStringLiteral("/t/README"), true), readme);
    // Entries added after a lookup are found; the first of equal paths wins.
    const int upper = list.AddItem(QStringLiteral("README"), TFileType::ftFile, QStringLiteral("/b/README"),
                                   QStringLiteral("/t/README"), 0, 0);
    list.AddItem(QStringLiteral("Readme"), TFileType::ftFile, QStringLiteral("/b2/Readme"), QStringLiteral("/t/Readme"), 0, 0);
    EXPECT_EQ(list.IndexOfDestFile(QStringLiteral("/t/README")), upper);
    EXPECT_EQ(list.IndexOfDestFile(QStringLiteral("/t/Readme")), readme);
    // Ignoring case, entries 1, 2 and 3 all match, and the lowest index wins.
    EXPECT_EQ(list.IndexOfDestFile(QStringLiteral("/t/readme"), true), readme);
    // Removing and renaming keep the lookup right.
    list.RemoveEntry(readme);
    // Removing entry 1 shifts the rest down: "README" is now 1 and the duplicate, hidden until now
    // by the first match, is found at 2.
    EXPECT_EQ(list.IndexOfDestFile(QStringLiteral("/t/Readme")), 2);
    list.SetDest(2, QStringLiteral("/t/other"));
    EXPECT_EQ(list.IndexOfDestFile(QStringLiteral("/t/Readme")), -1);
    EXPECT_EQ(list.IndexOfDestFile(QStringLiteral("/t/other")), 2);
    // SetDest also takes the entry's name from the last part of the new path.
    EXPECT_EQ(list.GetFileTransferInfo(2).FName, QStringLiteral("other"));
}

TEST(FileTransferListTest, SourceLookupSearchesOnlyTheFirstEntries)
{
    TFileTransferList list;
    for (const char *s : {"/a", "/b", "/c"})
        list.AddItem(QString(), TFileType::ftFile, QString::fromLatin1(s), 0, 0, 0);
    // A limit of -1 searches the whole list; a limit of 2 covers only indexes 0 and 1, so "/c" at
    // index 2 is missed.
    EXPECT_EQ(list.IndexOfSourceFile(QStringLiteral("/c"), -1), 2);
    EXPECT_EQ(list.IndexOfSourceFile(QStringLiteral("/c"), 2), -1);
    EXPECT_EQ(list.IndexOfSourceFile(QStringLiteral("/b"), 2), 1);
}

TEST(FileTransferListTest, SortsBySizeAndDate)
{
    TFileTransferList list;
    list.AddItem(QStringLiteral("small"), TFileType::ftFile, QStringLiteral("/s"), 3.0, 10, 0);
    // This is 2147483648, one more than a signed 32-bit integer holds; a size cut to 32 bits would
    // turn negative and sort last.
    list.AddItem(QStringLiteral("huge"), TFileType::ftFile, QStringLiteral("/h"), 2.0, int64_t(2) << 30, 0);
    list.AddItem(QStringLiteral("old"), TFileType::ftFile, QStringLiteral("/o"), 1.0, 20, 0);
    // Sizes sort largest first, dates oldest first. "small" ends last both ways, so the first
    // place tells the two orders apart.
    list.SortBySize();
    EXPECT_EQ(list.Strings(0), QStringLiteral("huge"));
    EXPECT_EQ(list.Strings(2), QStringLiteral("small"));
    list.SortByDate();
    EXPECT_EQ(list.Strings(0), QStringLiteral("old"));
    EXPECT_EQ(list.Strings(2), QStringLiteral("small"));
}

TEST(FileTransferListTest, ErrorsReplaceTextAndType)
{
    TFileTransferList list;
    const int i = list.AddItem(QStringLiteral("a.zip"), TFileType::ftZipName, QStringLiteral("/b/a.zip"),
                               QStringLiteral("/t"), 0, 0);
    list.SetError(i, QStringLiteral("Error reading"));
    EXPECT_EQ(list.GetFileType(i), TFileType::ftError);
    EXPECT_EQ(list.Strings(i), QStringLiteral("Error reading"));
    const int e = list.AddError(QStringLiteral("bad"));
    EXPECT_EQ(list.GetFileType(e), TFileType::ftError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // After Clear even index 0 is out of range and reads the sentinel.
    EXPECT_EQ(list.GetFileType(0), TFileType::ftNone);
}

TEST(FileTransferListTest, EntryKinds)
{
    EXPECT_TRUE(IsFileEntry(TFileType::ftFile));
    EXPECT_TRUE(IsFileEntry(TFileType::ftLink));
    EXPECT_FALSE(IsFileEntry(TFileType::ftDir));
    EXPECT_TRUE(IsDirEntry(TFileType::ftDir, false));
    // An ftEmpty entry counts as a directory only when the second argument is true.
    EXPECT_FALSE(IsDirEntry(TFileType::ftEmpty, false));
    EXPECT_TRUE(IsDirEntry(TFileType::ftEmpty, true));
}

} // namespace
} // namespace vl
