// The reading of a destination folder that answers the look-ups of an
// update run: the same answers as a look-up by path, without one for a
// name the folder does not hold.
#include "common/TestUtils.h"

#include "backup/run/DestNames.h"
#include "core/XlFileUtils.h"
#include "platform/DirNames.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

QString Name(const char *ABytes)
{
    return DecodeFileName(QByteArray(ABytes));
}

bool Bytewise(const QString &ADir)
{
    bool bytewise = false;
    ReadDirNames(ADir, [](std::string_view) { return true; }, bytewise);
    return bytewise;
}

// AFolder (with its trailing "/") gets ACount files "f<i>.txt" of i + AExtra
// bytes AFill; their names.
QStringList PutNumberedFiles(const QString &AFolder, int ACount, char AFill, int AExtra = 0)
{
    QStringList files;
    for (int i = 0; i < ACount; ++i) {
        files << u"f%1.txt"_s.arg(i);
        PutFile(AFolder + files.last(), QByteArray(i + AExtra, AFill));
    }
    return files;
}

// The first name found missing in a folder has it read.
void ReadAfresh(TDestNames &ANames, const QString &APath, bool ACaseInsensitive = false)
{
    ANames.Reset();
    TFileInfo info;
    ANames.FileInfo(APath.left(APath.lastIndexOf(u'/') + 1) + u"first-absent"_s, false, ACaseInsensitive, info);
}

// Asks ANames (whose folder is read) for APath, once for its status and
// once more, read afresh, with the attributes, and checks the answers
// against the look-ups by path; the result tells whether it looked the
// name up.
bool AskedByPath(TDestNames &ANames, const QString &APath, bool ACaseInsensitive = false)
{
    bool asked[2] = {false, false};
    for (const bool attributes : {false, true}) {
        TFileInfo byPath, listed;
        const bool expected = attributes ? XlGetFileInfo(APath, byPath) : GetFileStatusInfo(APath, byPath);
        const int before = ANames.PathLookups();
        EXPECT_EQ(ANames.FileInfo(APath, attributes, ACaseInsensitive, listed), expected) << qPrintable(APath);
        asked[attributes] = ANames.PathLookups() != before;
        EXPECT_EQ(listed.Attr, byPath.Attr) << qPrintable(APath);
        EXPECT_EQ(listed.Name, byPath.Name);
        if (expected) {
            EXPECT_EQ(listed.Size, byPath.Size);
            EXPECT_EQ(listed.FileTime, byPath.FileTime);
            EXPECT_EQ(listed.Res, byPath.Res);
        }
        ReadAfresh(ANames, APath, ACaseInsensitive);
    }
    EXPECT_EQ(asked[0], asked[1]);
    return asked[0];
}

TEST(DestNames, AnswersAsTheLookUpByPathAndAsksOnlyForNamesTheFolderHolds)
{
    const QString d = MakeTempDir(u"names"_s);
    PutFile(d + u"/file.txt"_s, "12345");
    PutFile(d + u"/Mixed.TXT"_s, "m");
    const int fd = ::open(EncodeFileName(d + u"/"_s + Name("caf\xE9")).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    QDir().mkpath(d + u"/sub"_s);
    ASSERT_EQ(CreateSymLink(d + u"/link"_s, u"file.txt"_s), 0u);
    ASSERT_EQ(CreateSymLink(d + u"/broken"_s, u"none"_s), 0u);
    ASSERT_EQ(CreateSymLink(d + u"/dirlink"_s, u"sub"_s), 0u);
    if (!Bytewise(d))
        GTEST_SKIP() << "the test folder's file system may fold names";
    const struct Case {
        QString Name;
        bool Asked;
    } cases[] = {
        {u"file.txt"_s, true},  {u"sub"_s, true},        {u"link"_s, true},         {u"broken"_s, true},
        {u"dirlink"_s, true},   {Name("caf\xE9"), true}, {Name("caf\xE8"), false},  {u"mixed.txt"_s, true},
        {u"missing.txt"_s, false}, {u"file.tx"_s, false},
    };
    TDestNames names;
    ReadAfresh(names, d + u"/x"_s);
    EXPECT_EQ(names.Readings(), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.Name));
        EXPECT_EQ(AskedByPath(names, d + u"/"_s + c.Name), c.Asked);
    }
}

TEST(DestNames, NamesTheRunWritesAreLookedUpAgain)
{
    const QString d = MakeTempDir(u"written"_s);
    PutFile(d + u"/old.txt"_s, "old");
    TDestNames names;
    ReadAfresh(names, d + u"/x"_s);
    TFileInfo info;
    EXPECT_FALSE(names.FileInfo(d + u"/new.txt"_s, false, false, info));
    EXPECT_EQ(names.PathLookups(), 1);
    EXPECT_FALSE(names.MayExist(d + u"/.new.txt.vltmp"_s));
    EXPECT_TRUE(names.MayExist(d + u"/old.txt"_s));
    EXPECT_TRUE(names.MayExist(d + u"/../elsewhere"_s));
    // The copy of new.txt is made; decided once, it is looked up again.
    PutFile(d + u"/new.txt"_s, "copy");
    EXPECT_TRUE(AskedByPath(names, d + u"/new.txt"_s));
    // A security copy beside a replaced copy: after Distrust every name is
    // asked.
    EXPECT_TRUE(names.FileInfo(d + u"/old.txt"_s, false, false, info));
    names.Distrust();
    PutFile(d + u"/old.bak.txt"_s, "old");
    EXPECT_TRUE(names.FileInfo(d + u"/old.bak.txt"_s, false, false, info));
    EXPECT_TRUE(names.MayExist(d + u"/.x.vltmp"_s));
}

// Where names may meet beyond ASCII case, or the folder is too large to
// keep, names are looked up; a folder not made yet holds nothing.
TEST(DestNames, FoldingDestinationsAndLargeFoldersAreLookedUp)
{
    const struct Case {
        bool CaseInsensitive;
        QStringList Names;
        size_t MaxNames;
        QString Asked;
        bool ByPath;
    } cases[] = {
        {true, {u"a.txt"_s}, 100, u"b.txt"_s, false},
        {true, {u"a.txt"_s}, 100, u"A.TXT"_s, true},
        {true, {u"a.txt"_s}, 100, u"\u00e9.txt"_s, true},
        {true, {u"\u00e9.txt"_s}, 100, u"b.txt"_s, true},
        {false, {u"\u00e9.txt"_s}, 100, u"\u00c9.txt"_s, false},
        {true, {u"abc"_s}, 100, u"abc."_s, true},
        {false, {u"abc"_s}, 100, u"abc. "_s, true},
        {true, {u"LongName.txt"_s}, 100, u"LONGNA~1.TXT"_s, true},
        {false, {u"LongName.txt"_s}, 100, u"LONGNA~1.TXT"_s, false},
        {false, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}, 3, u"e"_s, true},
        {false, {u"a"_s, u"b"_s, u"c"_s}, 4, u"e"_s, false},
        {false, {}, 100, u"e"_s, false},
    };
    const QString root = MakeTempDir(u"folding"_s);
    if (!Bytewise(root))
        GTEST_SKIP() << "the test folder's file system may fold names";
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        const QString d = root + QStringLiteral("/c%1").arg(n++);
        for (const QString &name : c.Names)
            PutFile(d + u"/"_s + name, "x");
        TDestNames names(c.MaxNames);
        ReadAfresh(names, d + u"/x"_s, c.CaseInsensitive);
        EXPECT_EQ(AskedByPath(names, d + u"/"_s + c.Asked, c.CaseInsensitive), c.ByPath);
    }
    // A missing folder: nothing to ask about.
    TDestNames names;
    ReadAfresh(names, root + u"/none/x.txt"_s);
    EXPECT_FALSE(AskedByPath(names, root + u"/none/x.txt"_s));
}

// A folder the walk announces is read with the status of each entry at the
// first question: each name is answered once from that reading as a
// look-up by path would, then looked up again, and so is every name the
// run may have changed meanwhile.
TEST(DestNames, AnnouncedFolderIsReadWithTheStatusOfEachEntry)
{
    const QString d = MakeTempDir(u"announced"_s);
    QStringList files;
    for (int i = 0; i < 40; ++i) {
        files << u"f%1.txt"_s.arg(i);
        PutFile(d + u"/"_s + files.last(), QByteArray(i, 'x'));
    }
    PutFile(d + u"/.hidden"_s, "h");
    ASSERT_EQ(SetFileAttr(d + u"/f3.txt"_s, faReadOnly, true), 0u);
    if (UserXattrsSupported(d)) {
        ASSERT_EQ(SetFileAttr(d + u"/f4.txt"_s, faHidden | faSysFile, true), 0u);
    }
    QDir().mkpath(d + u"/sub"_s);
    ASSERT_EQ(CreateSymLink(d + u"/link"_s, u"f1.txt"_s), 0u);
    ASSERT_EQ(CreateSymLink(d + u"/broken"_s, u"none"_s), 0u);
    if (!Bytewise(d))
        GTEST_SKIP() << "the test folder's file system may fold names";
    const QStringList asked = QStringList(files) << u".hidden"_s << u"sub"_s << u"link"_s << u"broken"_s << u"absent"_s;
    for (const bool attributes : {false, true}) {
        SCOPED_TRACE(attributes);
        TDestNames names;
        names.Expect(d + u"/"_s, size_t(files.size()), attributes);
        for (const QString &name : asked) {
            SCOPED_TRACE(qPrintable(name));
            const QString path = d + u"/"_s + name;
            TFileInfo byPath, listed;
            const bool expected = attributes ? XlGetFileInfo(path, byPath) : GetFileStatusInfo(path, byPath);
            const int lookups = names.PathLookups(), answers = names.ListedAnswers();
            EXPECT_EQ(names.FileInfo(path, attributes, false, listed), expected);
            EXPECT_EQ(names.PathLookups(), lookups) << "every name is answered from the reading";
            EXPECT_EQ(names.ListedAnswers(), answers + (name == u"absent"_s ? 0 : 1));
            EXPECT_EQ(listed.Attr, byPath.Attr);
            EXPECT_EQ(listed.Name, byPath.Name);
            EXPECT_EQ(listed.Size, byPath.Size);
            if (expected) {
                EXPECT_EQ(listed.FileTime, byPath.FileTime);
                EXPECT_EQ(listed.Res, byPath.Res);
            }
        }
        EXPECT_EQ(names.Readings(), 1);
    }

    // Asked again, a name is looked up: it may be the run's own new copy.
    TDestNames names;
    names.Expect(d, size_t(files.size()), false);
    TFileInfo info;
    ASSERT_TRUE(names.FileInfo(d + u"/f5.txt"_s, false, false, info));
    EXPECT_EQ(info.Size, 5);
    PutFile(d + u"/f5.txt"_s, "replaced by the run");
    ASSERT_TRUE(names.FileInfo(d + u"/f5.txt"_s, false, false, info));
    EXPECT_EQ(info.Size, 19);
    // A name a copy's completion may touch is looked up when first asked.
    names.Forget({d + u"/f6.txt"_s, d + u"/elsewhere/f7.txt"_s});
    ASSERT_TRUE(QFile::remove(d + u"/f6.txt"_s));
    const int lookups = names.PathLookups();
    EXPECT_FALSE(names.FileInfo(d + u"/f6.txt"_s, false, false, info));
    EXPECT_EQ(names.PathLookups(), lookups + 1);
    EXPECT_TRUE(names.FileInfo(d + u"/f7.txt"_s, false, false, info));
    EXPECT_EQ(names.PathLookups(), lookups + 1);
    // After Distrust (a security copy beside a copy) nothing is answered
    // from the reading.
    names.Distrust();
    ASSERT_TRUE(QFile::remove(d + u"/f8.txt"_s));
    EXPECT_FALSE(names.FileInfo(d + u"/f8.txt"_s, false, false, info));
    EXPECT_EQ(names.PathLookups(), lookups + 2);

    // A reading older than its time (a pause, a long copy) answers no
    // status: a copy removed meanwhile is missing, not up to date.
    TDestNames aged(1u << 18, std::chrono::milliseconds(200));
    aged.Expect(d, size_t(files.size()), false);
    ASSERT_TRUE(aged.FileInfo(d + u"/f9.txt"_s, false, false, info));
    EXPECT_EQ(aged.ListedAnswers(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(QFile::remove(d + u"/f10.txt"_s));
    EXPECT_FALSE(aged.FileInfo(d + u"/f10.txt"_s, false, false, info));
    EXPECT_EQ(aged.ListedAnswers(), 1);
    EXPECT_EQ(aged.PathLookups(), 1);
}

// The names read ahead while the source folder is read answer as a reading
// at the first question does; they serve only the Expect of their folder
// that follows, and only its first question.
TEST(DestNames, NamesReadAheadServeOnlyTheFirstQuestionOfTheirFolder)
{
    const QString d = MakeTempDir(u"ahead"_s) + u"/"_s;
    const QString other = MakeTempDir(u"ahead-other"_s) + u"/"_s;
    const QStringList files = PutNumberedFiles(d, 40, 'x');
    if (!Bytewise(d))
        GTEST_SKIP() << "the test folder's file system may fold names";
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: nothing is read ahead";

    ASSERT_EQ(SetFileAttr(d + u"f3.txt"_s, faReadOnly, true), 0u);
    if (UserXattrsSupported(d)) {
        ASSERT_EQ(SetFileAttr(d + u"f4.txt"_s, faHidden | faSysFile, true), 0u);
    }
    // The status is read ahead too, the way the walk will ask for it; read
    // ahead the other way, it is read again at the first question.
    for (const auto &[aheadAttributes, attributes] : {std::pair{false, false}, {true, true}, {false, true}}) {
        SCOPED_TRACE(testing::Message() << "ahead " << aheadAttributes << ", asked " << attributes);
        TDestNames names;
        names.ReadAhead(d, aheadAttributes);
        names.Expect(d, size_t(files.size()), attributes);
        const QStringList asked = QStringList(files) << u"absent"_s;
        for (const QString &name : asked) {
            SCOPED_TRACE(qPrintable(name));
            TFileInfo byPath, listed;
            const bool expected = attributes ? XlGetFileInfo(d + name, byPath) : GetFileStatusInfo(d + name, byPath);
            EXPECT_EQ(names.FileInfo(d + name, attributes, false, listed), expected);
            // An absent name's record holds no file's values (its time is
            // the moment of the question): only a found one is compared.
            if (expected) {
                EXPECT_EQ(listed.Size, byPath.Size);
                EXPECT_EQ(listed.FileTime, byPath.FileTime);
                EXPECT_EQ(listed.Attr, byPath.Attr);
            }
        }
        EXPECT_EQ(names.ReadAheadTaken(), 1);
        EXPECT_EQ(names.ReadAheadStatusTaken(), aheadAttributes == attributes ? 1 : 0);
        EXPECT_EQ(names.Readings(), 1);
        EXPECT_EQ(names.PathLookups(), 0);
        EXPECT_EQ(names.ListedAnswers(), files.size());
    }
    {
        // Another folder announced: read as before.
        TDestNames names;
        names.ReadAhead(other);
        names.Expect(d, size_t(files.size()), false);
        TFileInfo info;
        EXPECT_TRUE(names.FileInfo(d + u"f1.txt"_s, false, false, info));
        EXPECT_EQ(names.ReadAheadTaken(), 0);
        EXPECT_EQ(names.Readings(), 1);
    }
    {
        // A small folder is read at its first missing name, which may come
        // after the run wrote into it: a name written since the names were
        // read ahead is there.
        TDestNames names;
        names.ReadAhead(d);
        names.Expect(d, 2, false);
        TFileInfo info;
        EXPECT_TRUE(names.FileInfo(d + u"f1.txt"_s, false, false, info));
        PutFile(d + u"written-by-the-run"_s, "new");
        EXPECT_FALSE(names.FileInfo(d + u"absent"_s, false, false, info));
        EXPECT_EQ(names.Readings(), 1);
        EXPECT_EQ(names.ReadAheadTaken(), 0);
        EXPECT_TRUE(names.FileInfo(d + u"written-by-the-run"_s, false, false, info));
        EXPECT_EQ(info.Size, 3);
    }
    {
        // More names than the reading may hold: none of them passes for
        // missing.
        TDestNames names(10);
        names.ReadAhead(d);
        names.Expect(d, size_t(files.size()), false);
        for (const QString &name : files) {
            TFileInfo info;
            EXPECT_TRUE(names.FileInfo(d + name, false, false, info)) << qPrintable(name);
        }
        EXPECT_EQ(names.ReadAheadTaken(), 0);
    }
    {
        // Names read ahead longer ago than a reading answers for are read
        // again: a file written since is there.
        TDestNames names(1u << 18, std::chrono::milliseconds(200));
        names.ReadAhead(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PutFile(d + u"written-later"_s, "later");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        names.Expect(d, size_t(files.size()), false);
        TFileInfo info;
        EXPECT_TRUE(names.FileInfo(d + u"written-later"_s, false, false, info));
        EXPECT_EQ(names.ReadAheadTaken(), 0);
    }
    // A run that ends with a reading asked for, begun or not, does not
    // wait for the reader's time limit.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        TDestNames names;
        names.ReadAhead(d);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The next folder is read once the reading of the folder before is taken,
// and serves its Expect as a reading ahead of it would; dropped, it is not
// read.
TEST(DestNames, NextFolderIsReadOnceTheFolderBeforeIsTaken)
{
    const QString a = MakeTempDir(u"next-a"_s) + u"/"_s;
    const QString b = MakeTempDir(u"next-b"_s) + u"/"_s;
    const QStringList files = PutNumberedFiles(a, 30, 'a');
    PutNumberedFiles(b, 30, 'b', 1);
    if (!Bytewise(a) || !Bytewise(b))
        GTEST_SKIP() << "the test folder's file system may fold names";
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: nothing is read ahead";
    const auto askAll = [&](TDestNames &ANames, const QString &ADir) {
        const QStringList asked = QStringList(files) << u"absent"_s;
        for (const QString &name : asked) {
            TFileInfo byPath, listed;
            const bool expected = GetFileStatusInfo(ADir + name, byPath);
            EXPECT_EQ(ANames.FileInfo(ADir + name, false, false, listed), expected) << qPrintable(ADir + name);
            if (expected) {
                EXPECT_EQ(listed.Size, byPath.Size) << qPrintable(ADir + name);
                EXPECT_EQ(listed.FileTime, byPath.FileTime);
            }
        }
    };
    {
        TDestNames names;
        names.ReadAhead(a);
        names.Expect(a, size_t(files.size()), false);
        names.ReadNextAhead(b);
        EXPECT_EQ(names.AheadDir(), b);
        askAll(names, a);
        EXPECT_EQ(names.AheadDir(), b);
        names.ReadAhead(b); // the reading under way is kept
        names.Expect(b, size_t(files.size()), false);
        askAll(names, b);
        EXPECT_EQ(names.ReadAheadTaken(), 2);
        EXPECT_EQ(names.ReadAheadStatusTaken(), 2);
        EXPECT_EQ(names.Readings(), 2);
        EXPECT_EQ(names.PathLookups(), 0);
    }
    {
        TDestNames names;
        names.ReadAhead(a);
        names.Expect(a, size_t(files.size()), false);
        names.ReadNextAhead(b);
        names.DropReadAhead();
        EXPECT_TRUE(names.AheadDir().isEmpty());
        askAll(names, a);
        EXPECT_TRUE(names.AheadDir().isEmpty());
        names.Expect(b, size_t(files.size()), false);
        askAll(names, b);
        EXPECT_EQ(names.ReadAheadTaken(), 0);
    }
}

// A folder holding far more names than the walk will ask for, or a walk
// asking for few names, is not read with the status of each entry.
TEST(DestNames, FoldersOfOtherSizesAreNotReadWithStatus)
{
    const QString d = MakeTempDir(u"sizes"_s);
    for (int i = 0; i < 200; ++i)
        PutFile(d + u"/f%1"_s.arg(i), "x");
    for (const size_t expected : {size_t(16), size_t(2)}) {
        SCOPED_TRACE(expected);
        TDestNames names;
        names.Expect(d, expected, false);
        TFileInfo info;
        EXPECT_TRUE(names.FileInfo(d + u"/f1"_s, false, false, info));
        EXPECT_EQ(names.ListedAnswers(), 0);
        EXPECT_EQ(names.PathLookups(), 1);
    }
}

} // namespace
} // namespace vl::test
