// The per-directory engine on real folders: methods, comparison, archive
// bits, security copies, included directories, FAT limits and the commit
// of archive bits after the copies are on disk.
#include "backup/editor/BackupForm.h"
#include "FormLogFixture.h"

#include "backup/run/BackupEngine.h"
#include "backup/run/RunContext.h"
#include "core/FileInfo.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/Encryption.h"
#include "engine/GzipThread.h"
#include "engine/ZipRead.h"
#include "engine/ZipWrite.h"
#include "core/WindowServices.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <thread>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

constexpr int64_t kBaseTime = 1700000000; // Unix seconds of the sources

void SetMTime(const QString &APath, int64_t ASeconds)
{
    timespec ts{ASeconds, 0};
    ASSERT_EQ(SetFileTimes(APath, &ts, &ts, false), 0u);
}

void Put(const QString &APath, const QByteArray &AData, int64_t ATime = kBaseTime)
{
    QDir().mkpath(APath.left(APath.lastIndexOf(QLatin1Char('/'))));
    WriteBytes(APath, AData);
    SetMTime(APath, ATime);
}

class BackupEngineTest : public FormLogTest {
protected:
    void SetUp() override
    {
        FormLogTest::SetUp();
        Src = MakeTempDir(QStringLiteral("src"));
        Dst = Dir + QStringLiteral("/dst");
        QDir().mkpath(Dst);
        Form.Run().BaseDir = Dst;
        Form.TargetType = TFileSystem::fsExt4;
        Form.DestMode = 1;
        Form.ZipName = QStringLiteral("backup.zip");
    }

    void Walk()
    {
        TBackupRun::TWalk walk{List, Count, QString(), false};
        TBackupRun::TWalkFolder root;
        root.SourceRoot = Src;
        root.DestBase = Dst;
        root.Attr = faDirectory;
        Form.LastRun().BackupDirectory(walk, root);
    }

    TExtensionList List{TTimePeriod(), TSubDirMode::sdmNormal};
    QString Src, Dst;
    TBackupRun::TRunCounters Count;
    int &FileCount = Count.FileCount, &CopiedCount = Count.CopiedCount, &ErrorCount = Count.ErrorCount,
        &WarningCount = Count.WarningCount;
    int64_t &CopiedBytes = Count.CopiedBytes, &TotalBytes = Count.TotalBytes, &ErrorBytes = Count.ErrorBytes;
};

TEST_F(BackupEngineTest, SeparateFileMethodsWriteTheirFormAndRemoveOtherVariants)
{
    struct Case {
        bool Compress, Zip, Encrypt;
        const char *Ext;
    } cases[] = {{false, false, false, ""}, {true, false, false, ".gz"}, {false, false, true, ".enc"},
                 {true, false, true, ".gze"}, {true, true, false, ".zip"}};
    const QByteArray data(5000, 'x');
    Put(Src + u"/sub/report.doc"_s, data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Ext);
        Form.cbCompress.SetChecked(c.Compress);
        Form.cbZipCompress.SetChecked(c.Zip);
        Form.Run().Encryption.reset();
        if (c.Encrypt)
            Form.Run().Encryption = std::make_shared<TEncryption>(QByteArray("secret"), 3, 0);
        Form.Run().CurDir.clear();
        SetMTime(Src + u"/sub/report.doc"_s, kBaseTime + 100 * (&c - cases)); // newer each round
        Walk();
        const QString P = Dst + u"/sub/report.doc"_s;
        const QString E = P + QLatin1String(c.Ext);
        ASSERT_TRUE(XlFileExists(E, false)) << qPrintable(Log());
        // Only the current method's file remains.
        for (const char *x : {"", ".gz", ".enc", ".gze", ".zip"})
            if (QLatin1String(x) != QLatin1String(c.Ext)) {
                EXPECT_FALSE(XlFileExists(P + QLatin1String(x), false)) << x;
            }
        EXPECT_EQ(Form.LastRun().DestDataSize(E, c.Compress && !c.Zip, c.Zip, c.Encrypt, XlFileSize(E)), data.size());
    }
    EXPECT_EQ(ErrorCount, 0) << qPrintable(Log());
    EXPECT_EQ(CopiedCount, 5);
}

TEST_F(BackupEngineTest, FailedCopyLeavesThePreviousFormInPlace)
{
    Put(Src + u"/report.doc"_s, "new", kBaseTime + 100);
    Put(Dst + u"/report.doc"_s, "old plain copy");
    QDir().mkpath(Dst + u"/report.doc.gz"_s); // the new form cannot be written
    Form.cbCompress.SetChecked(true);
    Walk();
    EXPECT_EQ(ErrorCount, 1) << qPrintable(Log());
    EXPECT_EQ(ReadBytes(Dst + u"/report.doc"_s), "old plain copy");
}

TEST_F(BackupEngineTest, ComparisonDecidesByModeTimeToleranceAndSize)
{
    // Destination time offset from the source, sizes, and whether the
    // destination copy is replaced.
    struct Case {
        int Mode, DstIgnore;
        int64_t Offset;
        int SrcSize, DstSize;
        bool Copied;
    } cases[] = {
        {0, 0, -10, 4, 4, true},    {0, 0, 10, 4, 4, false},   {1, 0, 10, 4, 4, true},
        {0, 0, -2, 4, 4, false},    {0, 0, -3, 4, 4, true},    {1, 1, -3600, 4, 4, false},
        {1, 1, -3602, 4, 4, false}, {1, 1, -3603, 4, 4, true}, {0, 1, -3598, 4, 4, false},
        {3, 0, -500, 4, 4, false},  {3, 0, 0, 4, 5, true},     {3, 0, 0, 0, 5, false},
        {2, 0, 0, 4, 5, true},      {2, 0, 0, 4, 4, false},
    };
    Form.DeltaTime = 2;
    const QString root = Src, dest = Dst;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        Src = root + QStringLiteral("/c%1").arg(n);
        Dst = dest + QStringLiteral("/c%1").arg(n++);
        Put(Src + u"/f.txt"_s, QByteArray(c.SrcSize, 's'));
        Put(Dst + u"/f.txt"_s, QByteArray(c.DstSize, 'd'), kBaseTime + c.Offset);
        Form.CompareMode = c.Mode;
        Form.DstIgnore = c.DstIgnore;
        Walk();
        EXPECT_EQ(ReadBytes(Dst + u"/f.txt"_s), c.Copied ? QByteArray(c.SrcSize, 's') : QByteArray(c.DstSize, 'd'))
            << qPrintable(Log());
    }
    EXPECT_EQ(ErrorCount, 0);
}

// An unchanged file whose copy is marked hidden and system (kept in
// xattrs) where the source is not: the comparison of attributes sees the
// destination's marks and clears them without a copy; with "no attributes"
// they are left alone.
TEST_F(BackupEngineTest, UnchangedFileGetsItsAttributesBackUnlessTheyAreNotCopied)
{
    if (!UserXattrsSupported(Dir))
        GTEST_SKIP() << "no user xattrs here";
    const QString root = Src, dest = Dst;
    for (const bool noAttributes : {false, true}) {
        SCOPED_TRACE(noAttributes);
        Src = root + (noAttributes ? u"/plain"_s : u"/attrs"_s);
        Dst = dest + (noAttributes ? u"/plain"_s : u"/attrs"_s);
        Put(Src + u"/f.txt"_s, "same");
        Put(Dst + u"/f.txt"_s, "same");
        ASSERT_EQ(SetFileAttr(Dst + u"/f.txt"_s, faHidden | faSysFile, false), 0u);
        Form.cbNoAttributes.SetChecked(noAttributes);
        Walk();
        uint32_t attr = 0;
        ASSERT_EQ(GetFileAttr(Dst + u"/f.txt"_s, false, attr), 0u);
        EXPECT_EQ(attr & (faHidden | faSysFile), noAttributes ? uint32_t(faHidden | faSysFile) : 0u)
            << qPrintable(Log());
    }
    EXPECT_EQ(CopiedCount, 0) << qPrintable(Log());
    EXPECT_EQ(ErrorCount, 0);
}

// Without attributes to compare, an unchanged run reads no source
// xattrs; an attribute filter still sees the marks kept in them.
TEST_F(BackupEngineTest, AttributeFilterSeesXattrMarksWithoutComparison)
{
    if (!UserXattrsSupported(Src) || !UserXattrsSupported(Dst))
        GTEST_SKIP() << "no user xattrs here";
    // Not the most detailed log: that one names every file's attributes.
    Form.LastRun().CloseLogFile(false);
    ASSERT_EQ(Form.LastRun().OpenLogFile(0x82, LogName, false), 0);
    Form.cbNoAttributes.SetChecked(true);
    Put(Src + u"/marked.txt"_s, "marked");
    Put(Src + u"/plain.txt"_s, "plain");
    ASSERT_EQ(SetFileAttr(Src + u"/marked.txt"_s, faHidden | faSysFile | faArchive, false), 0u);

    struct Case {
        const char *name;
        TAttrMode system;
        bool markedCopied;
    };
    const Case cases[] = {
        {"no filter", TAttrMode::amIgnore, true},
        {"system files left out", TAttrMode::amExclude, false},
        {"only system files", TAttrMode::amInclude, true},
    };
    const QString root = Dst;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Dst = root + u"/"_s + QString::fromLatin1(c.name);
        QDir().mkpath(Dst);
        List.Attributes.System = c.system;
        Walk();
        EXPECT_EQ(XlFileExists(Dst + u"/marked.txt"_s, false), c.markedCopied) << qPrintable(Log());
        EXPECT_EQ(XlFileExists(Dst + u"/plain.txt"_s, false), c.system != TAttrMode::amInclude);
    }
    EXPECT_EQ(ErrorCount, 0) << qPrintable(Log());
}

TEST_F(BackupEngineTest, ArchiveBitSelectsAndIsResetOnlyAfterCommit)
{
    if (!UserXattrsSupported(Src) || !UserXattrsSupported(Dst))
        GTEST_SKIP() << "no user xattrs here";
    Put(Src + u"/a.txt"_s, "aaaa");
    Put(Src + u"/b.txt"_s, "bbbb");
    TStatInfo st;
    ASSERT_EQ(StatPath(Src + u"/b.txt"_s, true, st), 0u);
    ASSERT_EQ(ResetArchiveBit(Src + u"/b.txt"_s, st), 0u); // b was backed up before
    Form.UseArchivCB.SetChecked(true);
    Form.cbArchFile.SetChecked(true);
    Form.ResArchivCB.SetChecked(true);
    Walk();
    EXPECT_TRUE(XlFileExists(Dst + u"/a.txt"_s, false));
    EXPECT_FALSE(XlFileExists(Dst + u"/b.txt"_s, false));
    EXPECT_TRUE(Log().contains(u"Skipped - archive bit not set at source: \"b.txt\""_s));
    // Not yet on disk for sure: a run that dies now copies a.txt again.
    EXPECT_NE(XlFileGetAttr(Src + u"/a.txt"_s, false) & faArchive, 0u);
    int errors = 0;
    EXPECT_TRUE(Form.LastRun().CommitEntryCopies(errors));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(XlFileGetAttr(Src + u"/a.txt"_s, false) & faArchive, 0u);
    // A file changed after its copy keeps counting as changed.
    Put(Src + u"/a.txt"_s, "changed", kBaseTime + 50);
    EXPECT_NE(XlFileGetAttr(Src + u"/a.txt"_s, false) & faArchive, 0u);
}

TEST_F(BackupEngineTest, ReplacedCopyBecomesSecurityCopyOrDupWhenItCannotMove)
{
    Put(Src + u"/report.doc"_s, "new", kBaseTime + 100);
    Put(Dst + u"/report.doc"_s, "old", kBaseTime);
    Form.KeepBakCB.SetChecked(true);
    Form.BakSec.DirMode = TSecDirMode::sdNone;
    Form.BakSec.FileSuffix = QStringLiteral("bak");
    Form.BakSec.MaxHist = 1;
    Walk();
    EXPECT_EQ(ReadBytes(Dst + u"/report.doc"_s), "new") << qPrintable(Log());
    EXPECT_EQ(ReadBytes(Dst + u"/report.bak.doc"_s), "old");

    // The security copy's name is taken by a folder: the old copy stays and
    // the new one goes to the replacement name, replacing an older one.
    QFile::remove(Dst + u"/report.bak.doc"_s);
    QDir().mkpath(Dst + u"/report.bak.doc/x"_s);
    Put(Dst + u"/report-dup.doc"_s, "older dup");
    Put(Src + u"/report.doc"_s, "newest", kBaseTime + 200);
    Walk();
    EXPECT_EQ(ReadBytes(Dst + u"/report.doc"_s), "new");
    EXPECT_EQ(ReadBytes(Dst + u"/report-dup.doc"_s), "newest") << qPrintable(Log());
    EXPECT_TRUE(Log().contains(u"Copying to replacement file: "_s + Dst + u"/report-dup.doc"_s));
    for (const QString &name : QDir(Dst).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.endsWith(u".vltmp"_s)) << qPrintable(name);
}

// Numbered copies made while fewer than ten were kept have one digit; once
// ten or more are kept they have two. The one-digit copies are found and
// rotated on: none stays behind beside the two-digit ones.
TEST_F(BackupEngineTest, OneDigitCopiesJoinTheHistoryWhenMaxHistReachesTen)
{
    Form.KeepBakCB.SetChecked(true);
    Form.BakSec.DirMode = TSecDirMode::sdNone;
    Form.BakSec.FileSuffix = QStringLiteral("bak-#");
    const auto version = [&](int i, int AMaxHist) {
        Form.BakSec.MaxHist = AMaxHist;
        Put(Src + u"/a.txt"_s, "v" + QByteArray::number(i), kBaseTime + 100 * i);
        Walk();
    };
    for (int i = 1; i <= 5; ++i)
        version(i, 3);
    ASSERT_EQ(ReadBytes(Dst + u"/a.bak-3.txt"_s), "v2") << qPrintable(Log());
    for (int i = 6; i <= 7; ++i)
        version(i, 12);

    QStringList names = QDir(Dst).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{u"a.bak-01.txt"_s, u"a.bak-02.txt"_s, u"a.bak-03.txt"_s, u"a.bak-04.txt"_s,
                                  u"a.bak-05.txt"_s, u"a.txt"_s}))
        << qPrintable(Log());
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(ReadBytes(Dst + u"/a.bak-0%1.txt"_s.arg(n)), "v" + QByteArray::number(7 - n)) << n;
    EXPECT_EQ(ReadBytes(Dst + u"/a.txt"_s), "v7");

    // Aged out as well, beside a file that is not copied again.
    for (int i = 1; i <= 3; ++i)
        QFile::rename(Dst + u"/a.bak-0%1.txt"_s.arg(i), Dst + u"/a.bak-%1.txt"_s.arg(i));
    Form.BakSec.AgeInWeeks = 1; // the copies are from 2023
    Walk();
    names = QDir(Dst).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names, QStringList{u"a.txt"_s}) << qPrintable(Log());
}

// The destination folder is read once: a first run asks for no name, and
// an update run still decides every file as before.
TEST_F(BackupEngineTest, UpdateRunDecidesFromTheFolderReadOnce)
{
    for (int i = 0; i < 20; ++i)
        Put(Src + QStringLiteral("/f%1.txt").arg(i), "data");
    Put(Src + u"/same.txt"_s, "same");
    Put(Src + u"/newer.txt"_s, "v1");
    Walk();
    ASSERT_EQ(CopiedCount, 22) << qPrintable(Log());
    EXPECT_EQ(Form.LastRun().EngineState->DestNames.PathLookups(), 0);
    EXPECT_EQ(Form.LastRun().EngineState->DestNames.Readings(), 1);

    Put(Dst + u"/same.txt"_s, "kept copy"); // same time: up to date
    Put(Src + u"/newer.txt"_s, "v2", kBaseTime + 100);
    Put(Src + u"/fresh.txt"_s, "fresh");
    // Put there since the last run, by someone else: it is read anew.
    Put(Src + u"/later.txt"_s, "later");
    Put(Dst + u"/later.txt"_s, "their copy");
    Put(Src + u"/taken.txt"_s, "taken");
    QDir().mkpath(Dst + u"/taken.txt/inside"_s);
    CopiedCount = ErrorCount = 0;
    Walk();
    EXPECT_EQ(ReadBytes(Dst + u"/same.txt"_s), "kept copy");
    EXPECT_EQ(ReadBytes(Dst + u"/newer.txt"_s), "v2");
    EXPECT_EQ(ReadBytes(Dst + u"/fresh.txt"_s), "fresh");
    EXPECT_EQ(ReadBytes(Dst + u"/later.txt"_s), "their copy");
    EXPECT_EQ(CopiedCount, 2) << qPrintable(Log());
    EXPECT_EQ(ErrorCount, 1);
    EXPECT_TRUE(HasErrorLineWith(Log(), u"Could not create file: \""_s + Dst + u"/taken.txt\""_s))
        << qPrintable(Log());
    EXPECT_TRUE(XlDirectoryExists(Dst + u"/taken.txt/inside"_s, false));
    // Its files were decided from one reading of the folder with the status
    // of each entry: only the names the run had changed were asked again.
    EXPECT_GE(Form.LastRun().EngineState->DestNames.ListedAnswers(), 20);
}

// The order in which the walk takes the subfolders of ADir: the folder's own.
QStringList WalkOrder(const QString &ADir)
{
    QStringList order;
    TSearchRec sr;
    for (uint32_t code = FindFirst(ADir + u"/*.*"_s, faAnyFile | faOnlyDirectories, sr); code == 0;
         code = FindNext(sr))
        order << sr.Name;
    FindClose(sr);
    return order;
}

// The listing of the next subfolder, and its destination's, are read while
// the files of the one before are decided, and serve only where the walk
// comes straight to them: a folder with a subfolder of its own is read
// when its files come.
TEST_F(BackupEngineTest, NextFolderIsReadAheadOnlyWhereTheWalkComesStraightToIt)
{
    // More names than one block of a folder: the destination is read ahead.
    const QStringList folders{u"l0"_s, u"l1"_s, u"n"_s, u"l2"_s};
    for (const QString &f : folders)
        for (int i = 0; i < 300; ++i)
            Put(Src + u"/%1/%1-file%2.txt"_s.arg(f).arg(i), f.toLatin1() + QByteArray::number(i));
    Put(Src + u"/n/c/inner.txt"_s, "inner");
    const QStringList order = WalkOrder(Src);
    ASSERT_EQ(order.size(), 4);
    int straight = 0; // subfolders after the first without one of their own
    for (qsizetype i = 1; i < order.size(); ++i)
        straight += order[i] != u"n"_s;
    // Every folder's files but the first's are read ahead: a next subfolder
    // without one of its own, the first subfolder (c) of the next one that
    // has one, the parent (n) after its last subfolder. The root, which
    // holds no files, is not.
    const int readAhead = 4;
    TStatInfo st;
    ASSERT_EQ(StatPath(Src + u"/l0"_s, false, st), 0u);
    const bool largeFolders = st.Size > 4096;
    // Where folders count no subfolders in their link counts, n passes for
    // a folder without any: the counts below are of other ways.
    ASSERT_EQ(StatPath(Src + u"/n"_s, false, st), 0u);
    const bool linkCounts = st.NLink > 2;

    Walk();
    EXPECT_EQ(CopiedCount, 1201) << qPrintable(Log());
    TBackupRun::TEngineState &eng = *Form.LastRun().EngineState;
    const bool threads = std::thread::hardware_concurrency() > 1 && linkCounts;
    if (threads) {
        EXPECT_EQ(eng.SourceAhead.Taken(), readAhead);
        // Their searches for subfolders, where the next is a subfolder.
        EXPECT_EQ(eng.SubfoldersAhead.Taken(), straight);
    }

    // One file changed in one folder, one added to another: each is found
    // in its own folder, and nothing else is copied.
    const int takenBefore = eng.SourceAhead.Taken();
    const int subfoldersBefore = eng.SubfoldersAhead.Taken();
    const int destTakenBefore = eng.DestNames.NextAheadTaken();
    const QString changed = order[1], added = order[3];
    Put(Src + u"/%1/%1-file7.txt"_s.arg(changed), "changed", kBaseTime + 100);
    Put(Src + u"/%1/new.txt"_s.arg(added), "new");
    Put(Src + u"/n/c/inner.txt"_s, "inner changed", kBaseTime + 100);
    CopiedCount = 0;
    Walk();
    EXPECT_EQ(CopiedCount, 3) << qPrintable(Log());
    EXPECT_EQ(ErrorCount, 0);
    EXPECT_EQ(ReadBytes(Dst + u"/%1/%1-file7.txt"_s.arg(changed)), "changed");
    EXPECT_EQ(ReadBytes(Dst + u"/%1/new.txt"_s.arg(added)), "new");
    EXPECT_EQ(ReadBytes(Dst + u"/n/c/inner.txt"_s), "inner changed");
    if (threads) {
        EXPECT_EQ(eng.SourceAhead.Taken() - takenBefore, readAhead);
        EXPECT_EQ(eng.SubfoldersAhead.Taken() - subfoldersBefore, straight);
        // Their destinations too, the first run's being new and empty.
        if (largeFolders) {
            EXPECT_EQ(eng.DestNames.NextAheadTaken() - destTakenBefore, straight);
        }
    }
}

// Two subfolders whose destinations are one folder by links: the run
// writes into the next folder while it decides the one before, so that
// folder is not read ahead, and the second decides from what the first
// wrote.
TEST_F(BackupEngineTest, NextFolderThatIsTheCurrentOneByALinkIsNotReadAhead)
{
    QDir().mkpath(Src + u"/a"_s);
    QDir().mkpath(Src + u"/b"_s);
    const QStringList order = WalkOrder(Src);
    ASSERT_EQ(order.size(), 2);
    for (int k = 0; k < 2; ++k) {
        const QString &f = order[k];
        for (int i = 0; i < 300; ++i)
            Put(Src + u"/%1/%1-file%2.txt"_s.arg(f).arg(i), "data");
        Put(Src + u"/%1/x.txt"_s.arg(f), "x of " + f.toLatin1(), kBaseTime + 100 * (k + 1)); // the second newer
    }
    QDir().mkpath(Dst + u"/real"_s);
    ASSERT_EQ(::symlink("real", EncodeFileName(Dst + u"/a"_s).constData()), 0);
    ASSERT_EQ(::symlink("real", EncodeFileName(Dst + u"/b"_s).constData()), 0);

    Walk();
    EXPECT_EQ(ErrorCount, 0) << qPrintable(Log());
    EXPECT_EQ(ReadBytes(Dst + u"/real/x.txt"_s), "x of " + order[1].toLatin1()) << qPrintable(Log());
    EXPECT_EQ(Form.LastRun().EngineState->DestNames.NextAheadTaken(), 0);
}

// Branches b0..b2, each holding only a folder c of files: while the files
// of one c are decided, the destination of the next branch's c is read, as
// the walk passes only folders without files on its way there.
TEST_F(BackupEngineTest, NextBranchFirstFolderDestinationIsReadAhead)
{
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 300; ++i)
            Put(Src + u"/b%1/c/f%2.txt"_s.arg(b).arg(i), QByteArray::number(b * 1000 + i));
    TStatInfo st;
    ASSERT_EQ(StatPath(Src + u"/b0"_s, false, st), 0u);
    const bool linkCounts = st.NLink > 2;
    ASSERT_EQ(StatPath(Src + u"/b0/c"_s, false, st), 0u);
    const bool threads = std::thread::hardware_concurrency() > 1 && linkCounts && st.Size > 4096;

    Walk();
    EXPECT_EQ(CopiedCount, 900) << qPrintable(Log());
    TBackupRun::TEngineState &eng = *Form.LastRun().EngineState;
    const QStringList order = WalkOrder(Src);
    ASSERT_EQ(order.size(), 3);
    Put(Src + u"/%1/c/f7.txt"_s.arg(order[1]), "changed", kBaseTime + 100);
    Put(Src + u"/%1/c/new.txt"_s.arg(order[2]), "new");
    const int before = eng.DestNames.BranchAheadTaken();
    CopiedCount = 0;
    Walk();
    EXPECT_EQ(CopiedCount, 2) << qPrintable(Log());
    EXPECT_EQ(ErrorCount, 0);
    EXPECT_EQ(ReadBytes(Dst + u"/%1/c/f7.txt"_s.arg(order[1])), "changed");
    EXPECT_EQ(ReadBytes(Dst + u"/%1/c/new.txt"_s.arg(order[2])), "new");
    // The reading ahead is taken where the search ahead chose the next c
    // before the files of the one before were decided (ahead of a poll).
    if (threads)
        EXPECT_GE(eng.DestNames.BranchAheadTaken() - before, 1);
    EXPECT_LE(eng.DestNames.BranchAheadTaken() - before, 2);
}

// The same with the two branches' destinations one folder by links: the
// run writes into the next branch's folder while it decides the one
// before, so that is not read ahead, and the second decides from what the
// first wrote: its older files of the same names are not copied.
TEST_F(BackupEngineTest, NextBranchFolderThatIsTheCurrentOneByALinkIsNotReadAhead)
{
    QDir().mkpath(Src + u"/a/c"_s);
    QDir().mkpath(Src + u"/b/c"_s);
    const QStringList order = WalkOrder(Src);
    ASSERT_EQ(order.size(), 2);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 300; ++i)
            Put(Src + u"/%1/c/f%2.txt"_s.arg(order[k]).arg(i), "from " + order[k].toLatin1(),
                kBaseTime + 200 - 100 * k); // the first newer
    QDir().mkpath(Dst + u"/real"_s);
    for (const QString &f : order) {
        QDir().mkpath(Dst + u"/"_s + f);
        ASSERT_EQ(::symlink("../real", EncodeFileName(Dst + u"/%1/c"_s.arg(f)).constData()), 0);
    }

    Walk();
    EXPECT_EQ(ErrorCount, 0) << qPrintable(Log());
    EXPECT_EQ(CopiedCount, 300) << qPrintable(Log());
    for (int i : {0, 150, 299})
        EXPECT_EQ(ReadBytes(Dst + u"/real/f%1.txt"_s.arg(i)), "from " + order[0].toLatin1()) << i;
    EXPECT_EQ(Form.LastRun().EngineState->DestNames.BranchAheadTaken(), 0);
}

TEST_F(BackupEngineTest, IncludedDirectoriesLeaveRootFilesOut)
{
    Put(Src + u"/root.txt"_s, "r");
    Put(Src + u"/in/a.txt"_s, "a");
    Put(Src + u"/in/deeper/b.txt"_s, "b");
    Put(Src + u"/out/c.txt"_s, "c");
    List.IncludeDirs = true;
    List.AddSubDir(Src + u"/in/"_s);
    Walk();
    EXPECT_TRUE(XlFileExists(Dst + u"/in/a.txt"_s, false));
    EXPECT_TRUE(XlFileExists(Dst + u"/in/deeper/b.txt"_s, false));
    EXPECT_FALSE(XlFileExists(Dst + u"/root.txt"_s, false));
    EXPECT_FALSE(XlFileExists(Dst + u"/out/c.txt"_s, false));

    // Archives per directory: the root's is still written (without
    // entries), an excluded directory's empty one is deleted.
    Form.DestMode = 7;
    Walk();
    TZipRead root(Dst + u"/backup.zip"_s, QByteArray(), 0, 0);
    root.ReadDirectory();
    EXPECT_EQ(root.Count(), 0);
    EXPECT_TRUE(XlFileExists(Dst + u"/in/backup.zip"_s, false));
    EXPECT_FALSE(XlFileExists(Dst + u"/out/backup.zip"_s, false));
    EXPECT_EQ(ErrorCount, 0) << qPrintable(Log());
}

TEST_F(BackupEngineTest, ZipArchivesPerDirectoryAndForTheEntry)
{
    Put(Src + u"/a.txt"_s, "aaaa");
    Put(Src + u"/sub/b.txt"_s, "bbbb");
    Put(Src + u"/Velkor.LOCK"_s, "lock");
    const auto entries = [](const QString &AZip) {
        TZipRead z(AZip, QByteArray(), 0, 0);
        z.ReadDirectory();
        QStringList names;
        for (int i = 0; i < z.Count(); ++i)
            names << z.Filename(i);
        names.sort();
        return names;
    };
    // Method 4: the run opens one archive; the walk adds the entry to it.
    Form.DestMode = 4;
    const QString one = Dst + u"/backup.zip"_s;
    Form.Run().ZipArchive = std::make_shared<TZipWrite>(one, Src, 0, QByteArray(), 0, 0);
    Walk();
    Form.Run().ZipArchive->WriteDirectory();
    Form.Run().ZipArchive.reset();
    EXPECT_EQ(entries(one), QStringList({u"a.txt"_s, u"sub/"_s, u"sub/b.txt"_s})) << qPrintable(Log());

    // Method 7: one archive per directory.
    Form.DestMode = 7;
    QFile::remove(one);
    Walk();
    EXPECT_EQ(entries(Dst + u"/backup.zip"_s), QStringList({u"a.txt"_s})) << qPrintable(Log());
    EXPECT_EQ(entries(Dst + u"/sub/backup.zip"_s), QStringList({u"b.txt"_s}));
    EXPECT_EQ(ErrorCount, 0);
}

TEST_F(BackupEngineTest, SourcesOfAnArchiveThatWasNotWrittenAreKept)
{
    Put(Src + u"/a.txt"_s, "aaaa");
    Put(Src + u"/sub/b.txt"_s, "bbbb");
    Put(Dst + u"/sub/backup.zip/blocker"_s, "x"); // the archive's name is taken
    Form.DestMode = 7;
    Form.cbSourceDelete.SetChecked(true);
    Walk();
    ASSERT_EQ(ErrorCount, 1) << qPrintable(Log());
    int errors = 0;
    Form.LastRun().CommitEntryCopies(errors);
    EXPECT_TRUE(XlFileExists(Src + u"/sub/b.txt"_s, false)) << qPrintable(Log());
    EXPECT_FALSE(XlFileExists(Src + u"/a.txt"_s, false)); // the root archive was written
    EXPECT_EQ(errors, 0);
}

TEST_F(BackupEngineTest, FatDestinationRefusesFilesOfFourGiB)
{
    const QString big = Src + u"/big.bin"_s;
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(4294967296)); // sparse
    }
    Put(Src + u"/small.txt"_s, "s");
    Form.TargetType = TFileSystem::fsFat;
    Walk();
    EXPECT_TRUE(Log().contains(u"File size exceeds maximum of 4GB for FAT32 destinations: \"big.bin\""_s));
    EXPECT_TRUE(XlFileExists(Dst + u"/small.txt"_s, false));
    EXPECT_EQ(ErrorCount, 1);
    EXPECT_EQ(ErrorBytes, 4294967296);
    EXPECT_FALSE(XlFileExists(Dst + u"/big.bin"_s, false));
}

TEST_F(BackupEngineTest, NamesDifferingInCaseNeverOverwriteOnCaseInsensitiveDestinations)
{
    Put(Src + u"/Note.txt"_s, "first");
    Put(Src + u"/NOTE.txt"_s, "second");
    Form.TargetType = TFileSystem::fsExtFat;
    Walk();
    const int copies = int(XlFileExists(Dst + u"/Note.txt"_s, false)) + int(XlFileExists(Dst + u"/NOTE.txt"_s, false));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(ErrorCount, 1);
    EXPECT_TRUE(Log().contains(u"differs only in case"_s)) << qPrintable(Log());
}

TEST_F(BackupEngineTest, NamesMadeEqualByCaseChangeNeitherOverwriteNorLoseTheSource)
{
    Put(Src + u"/Note.txt"_s, "first");
    Put(Src + u"/NOTE.txt"_s, "second");
    Form.FnMode = TTextChange::tcLower;
    Form.cbSourceDelete.SetChecked(true);
    Walk();
    int errors = 0;
    ASSERT_TRUE(Form.LastRun().CommitEntryCopies(errors));
    // One copy, and exactly the source it holds went away.
    const QByteArray kept = ReadBytes(Dst + u"/note.txt"_s);
    ASSERT_TRUE(kept == "first" || kept == "second") << qPrintable(Log());
    const QString other = kept == "first" ? Src + u"/NOTE.txt"_s : Src + u"/Note.txt"_s;
    EXPECT_TRUE(XlFileExists(other, false)) << qPrintable(Log());
    EXPECT_EQ(CopiedCount, 1);
    EXPECT_EQ(ErrorCount, 1);
}

TEST_F(BackupEngineTest, SourceStaysWhenItsCopyIsGoneAtCommit)
{
    Put(Src + u"/a.txt"_s, "aaaa");
    Put(Src + u"/sub/b.txt"_s, "bbbb");
    Form.cbSourceDelete.SetChecked(true);
    Walk();
    ASSERT_TRUE(XlFileExists(Src + u"/a.txt"_s, false)); // not before the commit
    // The destination folder of b vanished meanwhile (a medium removed).
    ASSERT_TRUE(QDir(Dst + u"/sub"_s).removeRecursively());
    int errors = 0;
    Form.LastRun().CommitEntryCopies(errors);
    EXPECT_TRUE(XlFileExists(Src + u"/sub/b.txt"_s, false)) << qPrintable(Log());
    EXPECT_FALSE(XlFileExists(Src + u"/a.txt"_s, false)); // its copy is intact
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(Log().contains(u"Copy not found at the destination: \""_s + Dst + u"/sub/b.txt"_s));
}

TEST_F(BackupEngineTest, LinkCycleThroughTwoLinksIsNotFollowed)
{
    Put(Src + u"/a/f.txt"_s, "f");
    QDir().mkpath(Src + u"/b"_s);
    ASSERT_EQ(CreateSymLink(Src + u"/a/to_b"_s, Src + u"/b"_s), 0u);
    ASSERT_EQ(CreateSymLink(Src + u"/b/to_a"_s, Src + u"/a"_s), 0u);
    Form.UseJunctions = true;
    Walk();
    // a/to_b/to_a would be a again: not entered.
    EXPECT_TRUE(XlFileExists(Dst + u"/a/f.txt"_s, false));
    EXPECT_TRUE(XlDirectoryExists(Dst + u"/a/to_b"_s, false));
    EXPECT_FALSE(XlDirectoryExists(Dst + u"/a/to_b/to_a"_s, false)) << qPrintable(Log());
    EXPECT_TRUE(Log().contains(u"recursive (skipped)"_s));
}

// The run is cancelled as the copy of file At starts, while several copies
// may be in flight: by the window's button (which stops the window first)
// or by a signal (the run alone is told).
class TCancelAtWindow : public THeadlessProgressWindow {
public:
    TCancelAtWindow(TBackupForm &AForm, int AAt, bool ABySignal) : Form(AForm), At(AAt), BySignal(ABySignal) {}
    void UpdatePrompt(TSourceSelection ASource, const QString &, const QString &, int64_t) override
    {
        if (ASource == TSourceSelection::ssFile && ++Files == At) {
            if (!BySignal)
                SetStopped(true);
            Form.LastRun().CancelBackup(BySignal);
        }
    }
    TBackupForm &Form;
    int At;
    bool BySignal;
    int Files = 0;
};

TEST_F(BackupEngineTest, CancelWithCopiesInFlightLeavesWhatTheLogAndCountersSay)
{
    const QByteArray saved = qgetenv("VELKOR_COPY_THREADS");
    for (const auto &[threads, bySignal] : {std::pair{"1", false}, std::pair{"4", false}, std::pair{"4", true}}) {
        SCOPED_TRACE(std::string(threads) + (bySignal ? " signal" : " button"));
        qputenv("VELKOR_COPY_THREADS", threads);
        Form.LastRun().EngineState.reset();
        Count = TBackupRun::TRunCounters();
        Src = MakeTempDir(u"src"_s);
        Dst = MakeTempDir(u"dst"_s);
        Form.Run().BaseDir = Dst;
        Form.Run().CurDir.clear();
        for (int i = 0; i < 60; ++i)
            Put(Src + u"/f%1.bin"_s.arg(i, 2, 10, QLatin1Char('0')), QByteArray(300 * 1024, char('a' + i % 26)));
        TCancelAtWindow window(Form, 30, bySignal);
        SetProgressWindow(&window);
        const qsizetype logFrom = Log().size();
        Walk();
        SetProgressWindow(nullptr);
        const QString log = Log().mid(logFrom);
        // Every copy the log reports is in place and whole, and nothing else
        // is: the copies started behind the cancelled one were taken back.
        QStringList logged;
        const QRegularExpression copied(u"Copied: \"([^\"]+)\""_s);
        for (auto it = copied.globalMatch(log); it.hasNext();)
            logged << it.next().captured(1);
        QStringList present = QDir(Dst).entryList(QDir::Files | QDir::Hidden);
        logged.sort();
        present.sort();
        EXPECT_EQ(present, logged) << qPrintable(log);
        for (const QString &name : present)
            EXPECT_EQ(ReadBytes(Dst + u"/"_s + name), ReadBytes(Src + u"/"_s + name)) << qPrintable(name);
        EXPECT_EQ(CopiedCount, present.size());
        EXPECT_LE(FileCount, 30);
        EXPECT_GE(FileCount, CopiedCount);
        EXPECT_TRUE(Form.LastRun().EngineState->InFlight.empty());
    }
    if (saved.isNull())
        qunsetenv("VELKOR_COPY_THREADS");
    else
        qputenv("VELKOR_COPY_THREADS", saved);
}

TEST(BackupEngineSteps, CopyFlagsText)
{
    TBackupForm form;
    EXPECT_EQ(form.LastRun().CopyFlagsText(false, false), u"N"_s);
    form.cbVerify.SetChecked(true);
    form.cbCreationTime.SetChecked(true);
    EXPECT_EQ(form.LastRun().CopyFlagsText(true, true), u"CEVT"_s);
    form.cbNoAttributes.SetChecked(true);
    form.cbCopyPerms.SetChecked(true);
    EXPECT_EQ(form.LastRun().CopyFlagsText(false, false), u"NVPTX"_s);
}

} // namespace
} // namespace vl::test
