// Synchronisation, clearing of destinations and removal of old copy
// folders, on real folders.
#include "FormLogFixture.h"
#include "common/LoopFileSystem.h"

#include "backup/run/DatedFolderRecord.h"
#include "backup/run/SyncMountRecord.h"
#include "backup/model/SecCopyNames.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/DirUtils.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <memory>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;
using vl::test::ReadBytes;
using vl::test::WriteBytes;

namespace {

bool PrivateMounts()
{
    static const bool ready =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}

void Put(const QString &ARoot, const QString &ARel, const QByteArray &AData = "x")
{
    const QString path = ARoot + u'/' + ARel;
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    WriteBytes(path, AData);
}

bool Has(const QString &ARoot, const QString &ARel)
{
    return QFileInfo::exists(ARoot + u'/' + ARel) || QFileInfo(ARoot + u'/' + ARel).isSymLink();
}

class SyncTest : public vl::test::FormLogTest {
protected:
    void SetUp() override
    {
        FormLogTest::SetUp();
        Src = MakeTempDir(u"source"_s);
        Form.Run().BaseDir = Dir;
        Form.SyncMode = 1;
        Form.Run().StartTime = Now();
        TVlSecCopySettings &cs = VlSettings.SecCopySettings;
        cs.BakPrefix = u"~"_s;
        cs.SyncPrefix = u"_"_s;
        cs.BakSuffix = u"bak"_s;
        cs.SyncSuffix = u"sync"_s;
        InitBakSecSettings(Form.BakSec);
        InitSyncSecSettings(Form.SyncSec);
        // A source that reads as empty keeps its whole backup: the source
        // of these tests holds a file.
        Put(Src, u"present.txt"_s);
    }
    TExtensionList Entry() const
    {
        TExtensionList list(Form.NewPeriod, TSubDirMode::sdmNormal);
        list.SPath = list.VPath = Src;
        list.IsAvailable = true;
        return list;
    }
    bool Sync(TExtensionList &AList) { return Form.LastRun().SynchronizeLocal(AList, Src, Dir); }

    QString Src;
};

} // namespace

// ---- Synchronisation ----

TEST_F(SyncTest, AllFilesModeRemovesWhatTheSourceLostAndKeepsTheRootTimeStamp)
{
    for (const QString &f : {u"a.txt"_s, u"sub/b.txt"_s, u"report.doc"_s})
        Put(Src, f);
    for (const QString &f : {u"a.txt"_s, u"old.txt"_s, u"sub/b.txt"_s, u"gone/x.txt"_s, u"gone/deep/y.txt"_s,
                             u"$TimeStamp.vlu"_s, u"VssBackupDoc.xml"_s, u"sub/$TimeStamp.vlu"_s,
                             u"report.doc"_s, u"report.bak.doc"_s, u"lost.bak.doc"_s})
        Put(Dir, f);
    Form.KeepBakCB.SetChecked(true);
    TExtensionList list = Entry();
    ASSERT_TRUE(Sync(list));
    for (const QString &f : {u"a.txt"_s, u"sub/b.txt"_s, u"$TimeStamp.vlu"_s, u"VssBackupDoc.xml"_s,
                             u"report.doc"_s, u"report.bak.doc"_s})
        EXPECT_TRUE(Has(Dir, f)) << f.toStdString();
    for (const QString &f : {u"old.txt"_s, u"gone"_s, u"sub/$TimeStamp.vlu"_s, u"lost.bak.doc"_s})
        EXPECT_FALSE(Has(Dir, f)) << f.toStdString();
    const QString log = Log();
    // old.txt, lost.bak.doc, sub/$TimeStamp.vlu and the two files of gone.
    EXPECT_TRUE(log.contains(u"    => Status: 5 files deleted"_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"Directory was deleted: \"gone\" (2 files)"_s)) << log.toStdString();
    // The count of files looked at, for the next run's progress.
    EXPECT_EQ(list.SyncCount, 9u);
}

TEST_F(SyncTest, CompressingTaskDeletesPlainCopiesOfCompressibleTypes)
{
    Put(Src, u"data.txt"_s);
    Put(Src, u"pic.jpg"_s);
    for (const QString &f : {u"data.txt"_s, u"data.txt.gz"_s, u"pic.jpg"_s, u"orphan.txt.gz"_s})
        Put(Dir, f);
    Form.cbCompress.SetChecked(true);
    Form.AktNoComp = {u"jpg"_s};
    TExtensionList list = Entry();
    ASSERT_TRUE(Sync(list));
    EXPECT_FALSE(Has(Dir, u"data.txt"_s));
    EXPECT_TRUE(Has(Dir, u"data.txt.gz"_s));
    EXPECT_TRUE(Has(Dir, u"pic.jpg"_s));
    EXPECT_FALSE(Has(Dir, u"orphan.txt.gz"_s));
}

// A file without extension listed as no-compress type is stored plain: its
// copy stays while the source has it.
TEST_F(SyncTest, PlainCopyOfANoCompressFileWithoutExtensionStays)
{
    Put(Src, u"Makefile"_s);
    Put(Dir, u"Makefile"_s);
    Put(Dir, u"README"_s);
    Form.cbCompress.SetChecked(true);
    Form.AktNoComp = {u"<ohne>"_s};
    TExtensionList list = Entry();
    ASSERT_TRUE(Sync(list));
    EXPECT_TRUE(Has(Dir, u"Makefile"_s));
    EXPECT_FALSE(Has(Dir, u"README"_s));
}

// The copies of a removed file are found by its name taken literally: a
// "*" in that name must not take the copies of other files with it.
TEST_F(SyncTest, WildcardInAFileNameRemovesOnlyItsOwnCopies)
{
    Put(Src, u"a.txt"_s);
    for (const QString &f : {u"a.txt"_s, u"*.txt"_s, u"~bak/a.bak.txt"_s, u"~bak/*.bak.txt"_s})
        Put(Dir, f);
    Form.KeepBakCB.SetChecked(true);
    Form.BakSec.DirMode = TSecDirMode::sdSubDir;
    Form.BakSec.DirPrefix = u"~"_s;
    Form.BakSec.DirSuffix = u"bak"_s;
    TExtensionList list = Entry();
    ASSERT_TRUE(Sync(list));
    EXPECT_FALSE(Has(Dir, u"*.txt"_s));
    EXPECT_FALSE(Has(Dir, u"~bak/*.bak.txt"_s));
    EXPECT_TRUE(Has(Dir, u"a.txt"_s));
    EXPECT_TRUE(Has(Dir, u"~bak/a.bak.txt"_s));
}

TEST_F(SyncTest, SelectedModesWithIncludeList)
{
    struct TCase {
        int Mode;
        QStringList Kept;
        QStringList Gone;
    };
    const TCase cases[] = {
        // Mode 2: root files stay, unlisted folders are not looked at, only
        // what is missing at the source and still selected goes.
        {2,
         {u"r.txt"_s, u"stale.txt"_s, u"inc/i.txt"_s, u"inc/keep.log"_s, u"other/old.txt"_s, u"gone/z.txt"_s},
         {u"inc/old.txt"_s}},
        // Mode 3: every root file goes, unselected types go, an unlisted
        // folder without subfolders and a lost folder go whole.
        {3,
         {u"inc/i.txt"_s},
         {u"r.txt"_s, u"stale.txt"_s, u"inc/old.txt"_s, u"inc/keep.log"_s, u"other"_s, u"gone"_s}},
    };
    for (const TCase &c : cases) {
        QDir(Src).removeRecursively();
        QDir(Dir).removeRecursively();
        for (const QString &f : {u"r.txt"_s, u"inc/i.txt"_s, u"inc/keep.log"_s, u"other/o.txt"_s})
            Put(Src, f);
        for (const QString &f : {u"r.txt"_s, u"stale.txt"_s, u"inc/i.txt"_s, u"inc/keep.log"_s, u"inc/old.txt"_s,
                                 u"other/o.txt"_s, u"other/old.txt"_s, u"gone/z.txt"_s})
            Put(Dir, f);
        Form.SyncMode = c.Mode;
        TExtensionList list = Entry();
        list.IncludeDirs = true;
        list.AddSubDir(Src + u"/inc/"_s);
        list.InclMode = TIncludeMode::buInclude;
        list.Include.Add(u"TXT"_s);
        EXPECT_TRUE(Sync(list)) << c.Mode;
        for (const QString &f : c.Kept)
            EXPECT_TRUE(Has(Dir, f)) << c.Mode << " " << f.toStdString();
        for (const QString &f : c.Gone)
            EXPECT_FALSE(Has(Dir, f)) << c.Mode << " " << f.toStdString();
    }
}

TEST_F(SyncTest, LinksAreRemovedAsNamesAndNeverFollowed)
{
    const QString outside = MakeTempDir(u"outside"_s);
    Put(outside, u"precious.txt"_s);
    Put(Dir, u"stale/keep-out.txt"_s);
    ASSERT_EQ(CreateSymLink(Dir + u"/lnk"_s, outside), 0u);
    ASSERT_EQ(CreateSymLink(Dir + u"/stale/inner"_s, outside), 0u);
    TExtensionList list = Entry();
    ASSERT_TRUE(Sync(list));
    EXPECT_FALSE(Has(Dir, u"lnk"_s));
    EXPECT_FALSE(Has(Dir, u"stale"_s));
    EXPECT_TRUE(Has(outside, u"precious.txt"_s));
}

TEST_F(SyncTest, DestinationOutsideTheBaseIsRefused)
{
    Put(Dir, u"x.txt"_s);
    Form.Run().BaseDir = MakeTempDir(u"base"_s);
    TExtensionList list = Entry();
    EXPECT_FALSE(Sync(list));
    EXPECT_TRUE(Has(Dir, u"x.txt"_s));
    EXPECT_EQ(Form.Run().ErrorCnt, 1);
}

TEST_F(SyncTest, MissingSourceTouchesNothing)
{
    Put(Dir, u"x.txt"_s);
    TExtensionList list = Entry();
    const QString src = Src;
    Src += u"/none"_s;
    EXPECT_FALSE(Sync(list));
    Src = src;
    EXPECT_TRUE(Has(Dir, u"x.txt"_s));
    EXPECT_TRUE(Log().contains(u"Synchronize - Directory \""_s));
}

TEST_F(SyncTest, SyncCopiesByTheSuffixForms)
{
    struct TCase {
        QString Suffix;
        TSecDirMode Mode;
        QString Copy;
    };
    const TCase cases[] = {
        {u"sync"_s, TSecDirMode::sdNone, u"old.sync.txt"_s},
        {u"+sync"_s, TSecDirMode::sdNone, u"old.txt.sync"_s},
        {u"sync"_s, TSecDirMode::sdSubDir, u"_sync/old.sync.txt"_s},
        {u"sync"_s, TSecDirMode::sdRootDir, u"_sync/old.sync.txt"_s},
    };
    for (const TCase &c : cases) {
        QDir(Dir).removeRecursively();
        Put(Dir, u"old.txt"_s, "data");
        Form.KeepSyncCB.SetChecked(true);
        Form.SyncSec.DirMode = c.Mode;
        Form.SyncSec.DirPrefix = u"_"_s;
        Form.SyncSec.FileSuffix = c.Suffix;
        TExtensionList list = Entry();
        EXPECT_TRUE(Sync(list)) << c.Suffix.toStdString();
        EXPECT_FALSE(Has(Dir, u"old.txt"_s));
        EXPECT_EQ(ReadBytes(Dir + u'/' + c.Copy), "data") << c.Copy.toStdString();
        // A copy is not copied again.
        list.SyncCount = 0;
        EXPECT_TRUE(Sync(list));
        EXPECT_TRUE(Has(Dir, c.Copy)) << c.Copy.toStdString();
    }
}

TEST_F(SyncTest, StaleDirectoryIsRenamedAndCopyFoldersAreProtected)
{
    Put(Dir, u"gone/a.txt"_s);
    Put(Dir, u"~bak/b.txt"_s);
    Form.KeepSyncCB.SetChecked(true);
    Form.SyncSec.DirMode = TSecDirMode::sdNone;
    Form.SyncSec.DirPrefix = u"_"_s;
    Form.KeepBakCB.SetChecked(true);
    Form.BakSec.DirMode = TSecDirMode::sdSubDir;
    Form.BakSec.DirPrefix = u"~"_s;
    TExtensionList list = Entry();
    ASSERT_TRUE(Sync(list));
    EXPECT_TRUE(Has(Dir, u"_gone/a.txt"_s));
    EXPECT_TRUE(Has(Dir, u"~bak/b.txt"_s));
    // The renamed folder carries the prefix and stays on the next run.
    ASSERT_TRUE(Sync(list));
    EXPECT_TRUE(Has(Dir, u"_gone/a.txt"_s));
}

// With no suffix left in place the copy name is the file's own name:
// replacing "the old copy" would delete the file. It stays, with an error.
TEST_F(SyncTest, CopyNamedLikeTheFileItselfIsRefused)
{
    for (const QString &suffix : {QString(), u"+"_s}) {
        Put(Dir, u"keep.txt"_s, "data");
        Put(Dir, u"dir/a.txt"_s, "data");
        Form.KeepSyncCB.SetChecked(true);
        Form.SyncSec.DirMode = TSecDirMode::sdNone;
        Form.SyncSec.DirPrefix.clear();
        Form.SyncSec.DirSuffix.clear();
        Form.SyncSec.FileSuffix = suffix;
        TExtensionList list = Entry();
        EXPECT_FALSE(Sync(list)) << suffix.toStdString();
        EXPECT_EQ(ReadBytes(Dir + u"/keep.txt"_s), "data");
        EXPECT_EQ(ReadBytes(Dir + u"/dir/a.txt"_s), "data");
        EXPECT_TRUE(Log().contains(u"The copy would replace the file itself"_s));
    }
}

TEST_F(SyncTest, RecycleBinTakesFilesAndAFailureKeepsThem)
{
    const QString data = MakeTempDir(u"data"_s);
    vl::test::TScopedEnv env{{"XDG_DATA_HOME", data.toUtf8()}};
    Put(Dir, u"old.txt"_s, "data");
    Put(Dir, u"gone/a.txt"_s, "data");
    Form.cbSyncRecycle.SetChecked(true);
    Form.TargetType = TFileSystem::fsExt4;
    TExtensionList list = Entry();
    ASSERT_TRUE(Sync(list));
    EXPECT_FALSE(Has(Dir, u"old.txt"_s));
    EXPECT_EQ(ReadBytes(data + u"/Trash/files/old.txt"_s), "data");
    EXPECT_TRUE(Has(data, u"Trash/files/gone/a.txt"_s));
    EXPECT_TRUE(Log().contains(u"File was moved to Trash: \"old.txt\""_s));

    // A trash that cannot be made: the file stays, an error is logged.
    QDir(data).removeRecursively();
    QDir().mkpath(data);
    WriteBytes(data + u"/Trash"_s, "not a folder");
    Put(Dir, u"old2.txt"_s, "data");
    EXPECT_FALSE(Sync(list));
    EXPECT_EQ(ReadBytes(Dir + u"/old2.txt"_s), "data");
    EXPECT_TRUE(Log().contains(u"Error deleting file: \""_s));
}

// A subfolder whose files are all gone at the source keeps its backup (a
// disk that is not mounted there looks the same); once the folder itself
// is gone at the source, its backup goes whole.
TEST_F(SyncTest, EmptiedSubdirectoryKeepsItsBackupUntilItIsRemoved)
{
    Put(Src, u"sub/keep.txt"_s);
    Put(Dir, u"sub/keep.txt"_s);
    Put(Dir, u"sub/old.txt"_s);
    Put(Dir, u"old.txt"_s);
    Form.cbDelDir.SetChecked(true);
    QFile::remove(Src + u"/sub/keep.txt"_s);
    TExtensionList list = Entry();
    EXPECT_FALSE(Sync(list));
    EXPECT_TRUE(Has(Dir, u"sub/keep.txt"_s));
    EXPECT_TRUE(Has(Dir, u"sub/old.txt"_s));
    // The rest of the entry is synchronised as usual.
    EXPECT_FALSE(Has(Dir, u"old.txt"_s));
    const QString log = Log();
    EXPECT_TRUE(log.contains(u"Synchronize - \""_s + Src + u"/sub\": the source folder is empty / not mounted: "
                                                          "nothing deleted in the backup"_s))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"If the folder was emptied on purpose, delete its backup by hand: \""_s + Dir
                             + u"/sub/\""_s))
        << log.toStdString();

    ASSERT_TRUE(QDir(Src + u"/sub"_s).removeRecursively());
    EXPECT_TRUE(Sync(list));
    EXPECT_FALSE(Has(Dir, u"sub"_s));
}

// An empty source root keeps every file and folder of the backup, whether
// the synchronisation deletes, moves to the trash or renames into copies.
TEST_F(SyncTest, EmptySourceKeepsItsBackupInEveryMode)
{
    const QString data = MakeTempDir(u"data"_s);
    vl::test::TScopedEnv env{{"XDG_DATA_HOME", data.toUtf8()}};
    QFile::remove(Src + u"/present.txt"_s);
    const struct {
        const char *Name;
        bool Recycle, Keep;
        TSecDirMode Mode;
    } cases[] = {
        {"delete", false, false, TSecDirMode::sdNone},
        {"trash", true, false, TSecDirMode::sdNone},
        {"copies in place", false, true, TSecDirMode::sdNone},
        {"copies in a subfolder", false, true, TSecDirMode::sdSubDir},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Put(Dir, u"old.txt"_s, "old");
        Put(Dir, u"gone/x.txt"_s, "x");
        Form.cbSyncRecycle.SetChecked(c.Recycle);
        Form.TargetType = TFileSystem::fsExt4;
        Form.KeepSyncCB.SetChecked(c.Keep);
        Form.SyncSec.DirMode = c.Mode;
        TExtensionList list = Entry();
        const qsizetype from = Log().size();
        EXPECT_FALSE(Sync(list));
        EXPECT_EQ(ReadBytes(Dir + u"/old.txt"_s), "old");
        EXPECT_EQ(ReadBytes(Dir + u"/gone/x.txt"_s), "x");
        EXPECT_EQ(QDir(Dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{u"gone"_s, u"old.txt"_s}));
        const QString log = Log().mid(from);
        EXPECT_TRUE(log.contains(u"nothing deleted in the backup"_s)) << log.toStdString();
        EXPECT_TRUE(log.contains(u"Status: No files deleted"_s)) << log.toStdString();
    }
}

// A source root that is no mount point now, while it was one at the last
// synchronisation or is one of the fstab, keeps its backup although files
// are left in it; a record line that does not read proves nothing.
TEST_F(SyncTest, UnmountedSourceKeepsItsBackup)
{
    const QString savedSettings = SettingsFolder;
    SettingsFolder = MakeTempDir(u"settings"_s) + u'/';
    const auto restore = qScopeGuard([&] { SettingsFolder = savedSettings; });
    Form.Run().TaskPath = Dir + u"/../task.buj"_s;
    const TSyncMountRecord record(SettingsFolder, Form.Run().TaskPath);
    const QString fstab = MakeTempDir(u"fstab"_s) + u"/fstab"_s;
    const struct {
        const char *Name;
        QByteArray Record;
        QByteArray Fstab;
        bool Held;
    } cases[] = {
        {"nothing recorded", {}, {}, false},
        {"recorded as a mount point", "# task\n" + Src.toUtf8() + "\n", {}, true},
        {"recorded among unreadable lines", "x\trelative\n" + Src.toUtf8() + "/\nno/path\n\n", {}, true},
        {"unreadable lines only", "garbage\n\t\t\n" + Src.toUtf8().mid(1) + "\n", {}, false},
        {"another folder recorded", Src.toUtf8() + "-other\n", {}, false},
        {"a mount point of the fstab", {}, "UUID=1 " + Src.toUtf8() + " ext4 noauto 0 0\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(record.FileName());
        if (!c.Record.isEmpty())
            WriteBytes(record.FileName(), c.Record);
        WriteBytes(fstab, c.Fstab);
        vl::test::TScopedEnv env{{"VELKOR_FSTAB", fstab.toUtf8()}};
        Put(Dir, u"present.txt"_s);
        Put(Dir, u"old.txt"_s);
        TExtensionList list = Entry();
        EXPECT_EQ(Sync(list), !c.Held) << Log().toStdString();
        EXPECT_EQ(Has(Dir, u"old.txt"_s), c.Held);
        EXPECT_TRUE(Has(Dir, u"present.txt"_s));
        // A synchronisation that held nothing records the folder as it is
        // now: no mount point.
        if (!c.Held) {
            EXPECT_FALSE(record.WasMountPoint(Src));
        }
    }
}

// The record of mount points: written owner-only and only when it
// changes; one record per task file.
TEST_F(SyncTest, MountRecordKeepsThePathsOfMountPoints)
{
    const QString folder = MakeTempDir(u"settings"_s);
    const TSyncMountRecord a(folder, u"/tasks/a.buj"_s);
    const TSyncMountRecord b(folder, u"/tasks/b.buj"_s);
    ASSERT_NE(a.FileName(), b.FileName());
    const QString odd = u"/media/ann/tab\tand\nnew line%"_s;
    EXPECT_EQ(a.Set(u"/media/usb/"_s, true), 0u);
    EXPECT_EQ(a.Set(odd, true), 0u);
    EXPECT_TRUE(a.WasMountPoint(u"/media/usb"_s));
    EXPECT_TRUE(a.WasMountPoint(odd));
    EXPECT_FALSE(b.WasMountPoint(u"/media/usb"_s));
    EXPECT_FALSE(a.WasMountPoint(u"/media"_s));
    struct stat st {};
    ASSERT_EQ(::stat(a.FileName().toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(a.Set(u"/media/usb"_s, false), 0u);
    EXPECT_EQ(a.Read(), QStringList{odd});
    EXPECT_EQ(a.Set(odd, false), 0u);
    EXPECT_FALSE(QFileInfo::exists(a.FileName()));
}

// A kept folder or file whose copy name is taken (here by the backup of a
// source folder or file of that very name) takes a free name: nothing is
// deleted to make room.
TEST_F(SyncTest, KeptFoldersAndFilesTakeAFreeName)
{
    const struct {
        const char *Name;
        TSecDirMode Mode;
        QString Kept;     // a source file, named like a copy
        QString Gone;     // a backup file without source
        QString Expected; // where the gone file ends up
    } cases[] = {
        {"folder in place", TSecDirMode::sdNone, u"_data/keep.txt"_s, u"data/old.txt"_s, u"_data (2)/old.txt"_s},
        {"file in place", TSecDirMode::sdNone, u"old.sync.txt"_s, u"old.txt"_s, u"old (2).sync.txt"_s},
        {"file in the copy folder", TSecDirMode::sdSubDir, u"_sync/old.sync.txt"_s, u"old.txt"_s,
         u"_sync/old (2).sync.txt"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Dir).removeRecursively();
        QDir(Src).removeRecursively();
        Put(Src, c.Kept, "source");
        Put(Dir, c.Kept, "backup of the source");
        Put(Dir, c.Gone, "gone");
        Form.KeepSyncCB.SetChecked(true);
        Form.SyncSec.DirMode = c.Mode;
        Form.SyncSec.DirPrefix = u"_"_s;
        Form.SyncSec.DirSuffix.clear();
        Form.SyncSec.FileSuffix = u"sync"_s;
        TExtensionList list = Entry();
        EXPECT_TRUE(Sync(list)) << Log().toStdString();
        EXPECT_EQ(ReadBytes(Dir + u'/' + c.Kept), "backup of the source");
        EXPECT_EQ(ReadBytes(Dir + u'/' + c.Expected), "gone") << Log().toStdString();
        EXPECT_FALSE(Has(Dir, c.Gone));
    }
}

// ---- Clearing ----

TEST_F(SyncTest, ClearDirectoryEmptiesTheTreeAndKeepsTheRoot)
{
    Put(Dir, u"a.txt"_s);
    Put(Dir, u"s/b.txt"_s);
    Put(Dir, u"s/t/ro.txt"_s);
    ASSERT_EQ(XlFileSetAttr(Dir + u"/s/t/ro.txt"_s, faReadOnly, false), 0u);
    int errors = 0, deleted = 0;
    EXPECT_TRUE(Form.LastRun().ClearDirectory(Dir, QString(), errors, deleted, 0, 3, true, true, false, u"B"_s));
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(QFileInfo(Dir).isDir());
    EXPECT_TRUE(QDir(Dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));

    const QString before = Log();
    EXPECT_TRUE(Form.LastRun().ClearDirectory(Dir + u"/none"_s, QString(), errors, deleted, 0, 0, true, true, false, u"B"_s));
    EXPECT_EQ(Log(), before);
}

// A tree to be removed whole that is a link: the link goes, the folder it
// names keeps its files.
TEST_F(SyncTest, DeletingATreeThatIsALinkRemovesOnlyTheLink)
{
    const QString outside = MakeTempDir(u"outside"_s);
    Put(outside, u"precious.txt"_s);
    const QString link = Dir + u"/lnk"_s;
    ASSERT_EQ(CreateSymLink(link, outside), 0u);
    int deleted = 0;
    EXPECT_TRUE(Form.LastRun().DeleteDirectoryTree(link, QString(), deleted, true, true, true, u"S"_s));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(Has(outside, u"precious.txt"_s));
    EXPECT_EQ(deleted, 0);
}

TEST_F(SyncTest, ClearingNeverEntersAnotherFileSystemMountedInside)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs the right to mount";
    const QString outside = MakeTempDir(u"bound"_s);
    struct TCase {
        const char *Kind;
        bool Bind;
    };
    for (const TCase c : {TCase{"tmpfs", false}, TCase{"bind", true}}) {
        const QString point = Dir + u"/m"_s;
        QDir().mkpath(point);
        const QByteArray p = point.toUtf8();
        const int rc = c.Bind ? ::mount(outside.toUtf8().constData(), p.constData(), nullptr, MS_BIND, nullptr)
                              : ::mount("tmpfs", p.constData(), "tmpfs", 0, nullptr);
        ASSERT_EQ(rc, 0) << c.Kind;
        Put(point, u"theirs.txt"_s);
        Put(Dir, u"ours.txt"_s);
        int errors = 0, deleted = 0;
        EXPECT_FALSE(Form.LastRun().ClearDirectory(Dir, QString(), errors, deleted, 0, 0, true, true, false, u"B"_s)) << c.Kind;
        EXPECT_TRUE(Has(point, u"theirs.txt"_s)) << c.Kind;
        EXPECT_TRUE(Log().contains(u"Another file system is mounted there"_s));
        // The plain tree deletion holds back the same way.
        EXPECT_FALSE(DeleteDirectoryTree(Dir, false)) << c.Kind;
        EXPECT_TRUE(Has(point, u"theirs.txt"_s)) << c.Kind;
        ::umount2(p.constData(), MNT_DETACH);
        QDir(Dir).removeRecursively();
        QDir().mkpath(Dir);
    }
}

TEST_F(SyncTest, CanClearDestinationRefusesAParentOfAnEarlierEntry)
{
    for (const QString &path : {u"/data/Work"_s, u"/data"_s, u"/other"_s}) {
        TExtensionList list = Entry();
        list.SPath = path;
        Form.SelectedDirBox.Add(path, std::move(list));
    }
    EXPECT_TRUE(Form.LastRun().CanClearDestination(u"/data/Work"_s, 0));
    EXPECT_FALSE(Form.LastRun().CanClearDestination(u"/data"_s, 1));
    EXPECT_FALSE(Form.LastRun().CanClearDestination(u"/DATA/"_s, 9));
    EXPECT_TRUE(Form.LastRun().CanClearDestination(u"/other"_s, 2));
}

// ---- Old security copy folders ----

TEST_F(SyncTest, OldDateFoldersGoByAge)
{
    const TDateTime today = std::floor(Now());
    auto name = [&](int ADaysAgo, const QString &APrefix = u"~bak"_s) {
        return APrefix + u'-' + FormatDateTime(u"yyyy-mm-dd"_s, today - ADaysAgo);
    };
    Form.BakSec.DirMode = TSecDirMode::sdRootDate;
    Form.BakSec.DirPrefix = u"~"_s;
    Form.BakSec.DirSuffix = u"bak"_s;
    Form.BakSec.AgeInWeeks = 2;
    // The security copies' folders carry their mark; a folder named alike
    // without one (a copy of a source folder), or with the mark of another
    // folder, is no candidate.
    for (const QString &d : {name(14), name(15), name(30), name(31), name(32)})
        Put(Dir, d + u"/f.txt"_s);
    QDir().mkpath(Dir + u'/' + name(20));
    for (const QString &d : {name(14), name(15), name(30), name(20)})
        ASSERT_EQ(MarkMadeFolder(Dir + u'/' + d, "security-copies"), 0u);
    {
        QByteArray mark(256, '\0');
        const ssize_t size = ::getxattr((Dir + u'/' + name(30)).toUtf8().constData(), kMadeFolderXattr,
                                        mark.data(), size_t(mark.size()));
        ASSERT_GT(size, 0);
        ASSERT_EQ(::setxattr((Dir + u'/' + name(32)).toUtf8().constData(), kMadeFolderXattr, mark.constData(),
                             size_t(size), 0),
                  0);
    }
    ASSERT_EQ(XlFileSetAttr(Dir + u'/' + name(20), faReadOnly, false), 0u);
    Form.LastRun().DeleteOldSecurityDirs({Dir});
    EXPECT_TRUE(Has(Dir, name(14)));
    EXPECT_FALSE(Has(Dir, name(15)));
    EXPECT_FALSE(Has(Dir, name(30)));
    EXPECT_TRUE(Has(Dir, name(31)));
    EXPECT_TRUE(Has(Dir, name(32)));
    EXPECT_TRUE(Has(Dir, name(20))); // not a plain folder
    EXPECT_TRUE(Log().contains(u"Delete directories with security backups older than 2 weeks"_s));

    // A "-" in the prefix hides the date: nothing ever goes.
    Form.BakSec.DirPrefix = u"~x-"_s;
    Put(Dir, name(40, u"~x-bak"_s) + u"/f.txt"_s);
    ASSERT_EQ(MarkMadeFolder(Dir + u'/' + name(40, u"~x-bak"_s), "security-copies"), 0u);
    Form.LastRun().DeleteOldSecurityDirs({Dir});
    EXPECT_TRUE(Has(Dir, name(40, u"~x-bak"_s)));
    EXPECT_TRUE(Log().contains(u"  ->  No matching directories found"_s));

    const QString before = Log();
    Form.BakSec.DirMode = TSecDirMode::sdRootDir;
    Form.LastRun().DeleteOldSecurityDirs({Dir});
    EXPECT_EQ(Log(), before);
}

// The date folders this task's security copies made go by their age also
// where a mark on the folder cannot prove them its own: on a file system
// without user xattrs (switched off, or ramfs, which has no creation time
// either), and once the disk came back as another device. What the task
// did not make stays, however its name reads, and the log says so: the
// user's own folder, one the user made again under the name of one of
// ours, a link in the place of a folder, another task's folder.
namespace {

enum class TDatedFs { Plain, NoXattrs, Ramfs, LoopRemounted, Ext4NoBTime };

// A settings folder of the test's own, for the records; date folders of
// two weeks' age limit.
class DatedRecordTest : public SyncTest {
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        SavedSettings = SettingsFolder;
        SettingsFolder = MakeTempDir(u"settings"_s) + u'/';
        Form.BakSec.DirMode = TSecDirMode::sdRootDate;
        Form.BakSec.DirPrefix = u"~"_s;
        Form.BakSec.DirSuffix = u"bak"_s;
        Form.BakSec.AgeInWeeks = 2;
    }
    void TearDown() override
    {
        SettingsFolder = SavedSettings;
        SyncTest::TearDown();
    }

    static QString DateName(int ADaysAgo)
    {
        return u"~bak-"_s + FormatDateTime(u"yyyy-mm-dd"_s, std::floor(Now()) - ADaysAgo);
    }
    // Today's run of the task ATask makes the date folder of ADaysAgo in
    // ABase, with a copy in it.
    void Make(const QString &ATask, const QString &ABase, int ADaysAgo)
    {
        Form.Run().TaskPath = ATask;
        Form.Run().BaseDir = ABase;
        ASSERT_TRUE(Form.LastRun().ForceSecurityCopyDir(ABase + u'/' + DateName(ADaysAgo) + u"/sub/"_s, ABase + u'/'));
        Put(ABase + u'/' + DateName(ADaysAgo), u"sub/old.txt"_s);
    }
    // The log lines of the removal of old folders in ABase by ATask.
    QString Remove(const QString &ATask, const QString &ABase)
    {
        Form.Run().TaskPath = ATask;
        Form.Run().BaseDir = ABase;
        const qsizetype from = Log().size();
        Form.LastRun().DeleteOldSecurityDirs({ABase});
        return Log().mid(from);
    }
    static QString KeptLine(const QString &APath)
    {
        return u"  ->  Old directory was kept, not known as made by this task: \"%1\""_s.arg(APath);
    }

    QString SavedSettings;
};

class DatedFolderTest : public DatedRecordTest, public ::testing::WithParamInterface<TDatedFs> {
protected:
    void TearDown() override
    {
        SetUserXattrsDisabledForTesting(false);
        if (Ramfs)
            ::umount2(Root.toUtf8().constData(), MNT_DETACH);
        Loop.reset();
        DatedRecordTest::TearDown();
    }

    // Root on the file system of the parameter; empty, or why not.
    QString PrepareRoot()
    {
        Root = MakeTempDir(u"dated"_s);
        switch (GetParam()) {
        case TDatedFs::Plain:
            break;
        case TDatedFs::NoXattrs:
            SetUserXattrsDisabledForTesting(true);
            break;
        case TDatedFs::Ramfs:
            if (!PrivateMounts() || ::mount("none", Root.toUtf8().constData(), "ramfs", 0, nullptr) != 0)
                return u"needs the right to mount"_s;
            Ramfs = true;
            break;
        case TDatedFs::LoopRemounted:
        case TDatedFs::Ext4NoBTime: {
            const bool small = GetParam() == TDatedFs::Ext4NoBTime;
            Loop = std::make_unique<vl::test::TLoopFileSystem>(Root,
                                                               small ? QStringList{u"-I"_s, u"128"_s} : QStringList());
            if (!Loop->Unready().isEmpty())
                return Loop->Unready();
            TStatInfo st;
            if (small && (StatPath(Root, false, st) != 0 || st.HasBTime))
                return u"the small inodes tell a creation time"_s;
            break;
        }
        }
        return {};
    }
    // Remounts a loop file system: another device number.
    void Remount()
    {
        if (Loop) {
            ASSERT_TRUE(Loop->Remount()) << "the file system did not come back with another device number";
        }
    }

    QString Root;
    bool Ramfs = false;
    std::unique_ptr<vl::test::TLoopFileSystem> Loop;
};

} // namespace

TEST_P(DatedFolderTest, TheTaskRemovesTheOldFoldersItMadeAndNoOthers)
{
    if (const QString why = PrepareRoot(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const TDateTime today = std::floor(Now());
    auto name = [&](int ADaysAgo) { return u"~bak-"_s + FormatDateTime(u"yyyy-mm-dd"_s, today - ADaysAgo); };
    auto path = [&](int ADaysAgo) { return Root + u'/' + name(ADaysAgo); };
    Form.BakSec.DirMode = TSecDirMode::sdRootDate;
    Form.BakSec.DirPrefix = u"~"_s;
    Form.BakSec.DirSuffix = u"bak"_s;
    Form.BakSec.AgeInWeeks = 2;
    Form.Run().BaseDir = Root;
    const QString task = MakeTempDir(u"tasks"_s) + u"/daily.buj"_s;
    const QString otherTask = QFileInfo(task).path() + u"/weekly.buj"_s;
    const QString outside = MakeTempDir(u"outside"_s);
    Put(outside, u"keep.txt"_s, "not the destination's");

    // Made by the security copies of this task, old and young; made by
    // this task and then replaced by the user; made by another task.
    auto make = [&](const QString &ATask, int ADaysAgo) {
        Form.Run().TaskPath = ATask;
        ASSERT_TRUE(Form.LastRun().ForceSecurityCopyDir(path(ADaysAgo) + u"/sub/"_s, Root + u'/'));
        Put(path(ADaysAgo), u"sub/old.txt"_s);
    };
    make(task, 30);
    make(task, 3);
    make(task, 33);
    make(otherTask, 32);
    ASSERT_TRUE(QDir(path(33)).removeRecursively());
    Put(path(33), u"mine.txt"_s);
    Put(path(31), u"mine.txt"_s);
    ASSERT_EQ(CreateSymLink(path(34), outside), 0u);
    Form.Run().TaskPath = task;
    ASSERT_NO_FATAL_FAILURE(Remount());

    const qsizetype from = Log().size();
    Form.LastRun().DeleteOldSecurityDirs({Root});
    const QString log = Log().mid(from);
    EXPECT_FALSE(Has(Root, name(30))) << log.toStdString();
    EXPECT_TRUE(log.contains(u"  ->  Directory was deleted: \"%1\""_s.arg(path(30)))) << log.toStdString();
    for (const int days : {3, 31, 32, 33})
        EXPECT_TRUE(Has(Root, name(days))) << days;
    EXPECT_TRUE(QFileInfo(path(34)).isSymLink());
    EXPECT_EQ(ReadBytes(outside + u"/keep.txt"_s), QByteArray("not the destination's"));
    for (const int days : {31, 32, 33})
        EXPECT_TRUE(
            log.contains(u"  ->  Old directory was kept, not known as made by this task: \"%1\""_s.arg(path(days))))
            << days << log.toStdString();
    EXPECT_TRUE(log.contains(u"  ->  3 old directories were kept: not known as made by this task"_s))
        << log.toStdString();
    EXPECT_FALSE(log.contains(name(3))) << log.toStdString();

    // The record is the owner's only; it keeps the young folder and forgets
    // the one that went and the one the user replaced.
    const TDatedFolderRecord record(SettingsFolder, task);
    struct stat st {};
    ASSERT_EQ(::stat(record.FileName().toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QStringList recorded;
    for (const TDatedFolderRecord::TEntry &e : record.Read())
        recorded << e.Path;
    EXPECT_EQ(recorded, QStringList{path(3)});
}

// The proof of a folder is the mark the task wrote into it, not a number
// the file system hands out: a folder of ours that comes back under a new
// inode (copied back; exFAT numbers its folders anew at every mount) still
// goes by its age, and one the user made again under the name of one of
// ours stays, also where it got the freed inode and the file system tells
// no creation time.
TEST_P(DatedFolderTest, TheMarkProvesTheFolderWhateverItsNumber)
{
    if (const QString why = PrepareRoot(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Below the top of the file system, where a freed inode is given out
    // again first.
    const QString base = Root + u"/backup"_s;
    ASSERT_TRUE(QDir().mkpath(base));
    auto path = [&](int ADaysAgo) { return base + u'/' + DateName(ADaysAgo); };
    const QString task = MakeTempDir(u"tasks"_s) + u"/daily.buj"_s;
    for (const int days : {30, 31})
        ASSERT_NO_FATAL_FAILURE(Make(task, base, days));

    TStatInfo before, after;
    ASSERT_EQ(StatPath(path(31), false, before), 0u);
    ASSERT_TRUE(QDir(path(31)).removeRecursively());
    Put(path(31), u"mine.txt"_s, "the user's");
    ASSERT_EQ(StatPath(path(31), false, after), 0u);
    if (GetParam() == TDatedFs::Ext4NoBTime) {
        ASSERT_EQ(after.Ino, before.Ino) << "ext4 gave the freed inode to no folder made next";
    }

    ASSERT_EQ(StatPath(path(30), false, before), 0u);
    ASSERT_TRUE(QDir().rename(path(30), base + u"/moved"_s));
    ASSERT_EQ(QProcess::execute(u"cp"_s, {u"-a"_s, base + u"/moved"_s, path(30)}), 0);
    ASSERT_TRUE(QDir(base + u"/moved"_s).removeRecursively());
    ASSERT_EQ(StatPath(path(30), false, after), 0u);
    ASSERT_NE(after.Ino, before.Ino);
    ASSERT_NO_FATAL_FAILURE(Remount());

    const QString log = Remove(task, base);
    EXPECT_FALSE(Has(base, DateName(30))) << log.toStdString();
    EXPECT_EQ(ReadBytes(path(31) + u"/mine.txt"_s), QByteArray("the user's")) << log.toStdString();
    EXPECT_TRUE(log.contains(KeptLine(path(31)))) << log.toStdString();
    // Nothing left to prove: the record is gone.
    EXPECT_FALSE(QFileInfo::exists(TDatedFolderRecord(SettingsFolder, task).FileName()));
}

// The entry is written before its folder is made: a run killed in between
// leaves an entry whose folder was never made, and a folder another made
// under that name holds no mark and stays as not known. Such entries go
// once their folder was listed; the folder a run made holds the mark of
// its entry, a plain file no one else could have written.
TEST_F(DatedRecordTest, EntriesWithoutTheirMarkedFolderAreDropped)
{
    const QString task = MakeTempDir(u"tasks"_s) + u"/daily.buj"_s;
    auto path = [&](int ADaysAgo) { return Dir + u'/' + DateName(ADaysAgo); };
    const TDatedFolderRecord record(SettingsFolder, task);
    ASSERT_NO_FATAL_FAILURE(Make(task, Dir, 3));
    const QList<TDatedFolderRecord::TEntry> made = record.Read();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0].Path, path(3));
    EXPECT_EQ(made[0].MarkId.size(), 32);
    const QString mark = path(3) + u'/' + QLatin1String(kDatedFolderMarkName);
    EXPECT_TRUE(QFileInfo(mark).isFile());
    EXPECT_EQ(ReadBytes(mark), made[0].MarkId + '\n');

    ASSERT_EQ(record.AddIntent(path(40), TDatedFolderRecord::NewMarkId()), 0u);
    ASSERT_EQ(record.AddIntent(path(41), TDatedFolderRecord::NewMarkId()), 0u);
    ASSERT_TRUE(QDir().mkpath(path(41)));
    const QString log = Remove(task, Dir);
    EXPECT_TRUE(Has(Dir, DateName(41)));
    EXPECT_TRUE(log.contains(KeptLine(path(41)))) << log.toStdString();
    QStringList left;
    for (const TDatedFolderRecord::TEntry &e : record.Read())
        left << e.Path;
    EXPECT_EQ(left, QStringList{path(3)});
}

// A date folder is marked before it takes its name: a folder a killed run
// left under its temporary name goes with the next run's look at the
// record (marked or not yet), unless it holds anything else; a folder
// that already has the date name is not the run's and gets no mark.
TEST_F(DatedRecordTest, UnfinishedFoldersOfTheRecordGoAndATakenNameStaysUnmarked)
{
    const QString task = MakeTempDir(u"tasks"_s) + u"/daily.buj"_s;
    auto path = [&](int ADaysAgo) { return Dir + u'/' + DateName(ADaysAgo); };
    const TDatedFolderRecord record(SettingsFolder, task);
    const QString markName = QLatin1String(kDatedFolderMarkName);
    const QByteArray marked = TDatedFolderRecord::NewMarkId(), bare = TDatedFolderRecord::NewMarkId(),
                     used = TDatedFolderRecord::NewMarkId(), foreign = TDatedFolderRecord::NewMarkId();
    for (const auto &[days, id] : {std::pair{50, marked}, std::pair{51, bare}, std::pair{52, used}})
        ASSERT_EQ(record.AddIntent(path(days), id), 0u);
    const auto unfinished = [&](int ADays, const QByteArray &AId) {
        return TDatedFolderRecord::UnfinishedName(path(ADays), AId);
    };
    for (const auto &[days, id] : {std::pair{50, marked}, std::pair{51, bare}, std::pair{52, used}, std::pair{53, foreign}})
        ASSERT_TRUE(QDir().mkpath(unfinished(days, id)));
    EXPECT_EQ(QFileInfo(unfinished(50, marked)).path(), Dir);
    ASSERT_EQ(TDatedFolderRecord::WriteMark(unfinished(50, marked), marked), 0u);
    ASSERT_EQ(TDatedFolderRecord::WriteMark(unfinished(52, used), used), 0u);
    WriteBytes(unfinished(52, used) + u"/mine.txt"_s, "the user's");
    ASSERT_EQ(TDatedFolderRecord::WriteMark(unfinished(53, foreign), foreign), 0u);

    record.RemoveWriterLeftovers();
    EXPECT_FALSE(QFileInfo::exists(unfinished(50, marked)));
    EXPECT_FALSE(QFileInfo::exists(unfinished(51, bare)));
    EXPECT_EQ(ReadBytes(unfinished(52, used) + u"/mine.txt"_s), QByteArray("the user's"));
    EXPECT_TRUE(QFileInfo::exists(unfinished(53, foreign) + u'/' + markName));

    ASSERT_TRUE(QDir().mkpath(path(54)));
    const QByteArray id = TDatedFolderRecord::NewMarkId();
    EXPECT_EQ(TDatedFolderRecord::MakeMarkedFolder(path(54), id), uint32_t(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(QFileInfo::exists(path(54) + u'/' + markName));
    EXPECT_FALSE(QFileInfo::exists(unfinished(54, id)));
    ASSERT_EQ(TDatedFolderRecord::MakeMarkedFolder(path(55), id), 0u);
    EXPECT_EQ(ReadBytes(path(55) + u'/' + markName), id + '\n');
    EXPECT_FALSE(QFileInfo::exists(unfinished(55, id)));
}

// A mark proves a folder only as a small plain file holding the entry's
// id in that very folder: a link to a marked folder's mark, a mark of
// another id, a folder of marks, or a copy of a marked folder beside it
// prove nothing.
TEST_F(DatedRecordTest, OnlyTheEntrysOwnMarkFileProvesAFolder)
{
    const QString task = MakeTempDir(u"tasks"_s) + u"/daily.buj"_s;
    auto path = [&](int ADaysAgo) { return Dir + u'/' + DateName(ADaysAgo); };
    const QString markName = QLatin1String(kDatedFolderMarkName);
    for (const int days : {30, 31, 32, 33, 34})
        ASSERT_NO_FATAL_FAILURE(Make(task, Dir, days));
    const QString outside = MakeTempDir(u"outside"_s);
    // 30: a link to the mark of 34, in place of its own.
    ASSERT_TRUE(QFile::rename(path(30) + u'/' + markName, outside + u"/mark30"_s));
    ASSERT_EQ(CreateSymLink(path(30) + u'/' + markName, path(34) + u'/' + markName), 0u);
    // 31: the id of another entry.
    WriteBytes(path(31) + u'/' + markName, ReadBytes(path(34) + u'/' + markName));
    // 32: a folder under the mark's name.
    ASSERT_TRUE(QFile::remove(path(32) + u'/' + markName));
    ASSERT_TRUE(QDir().mkpath(path(32) + u'/' + markName));
    // 33: its id, and a kilobyte after it.
    WriteBytes(path(33) + u'/' + markName, ReadBytes(path(33) + u'/' + markName) + QByteArray(1024, ' '));
    // A copy of 34 beside it.
    ASSERT_EQ(QProcess::execute(u"cp"_s, {u"-a"_s, path(34), path(35)}), 0);

    const QString log = Remove(task, Dir);
    EXPECT_FALSE(Has(Dir, DateName(34))) << log.toStdString();
    for (const int days : {30, 31, 32, 33, 35}) {
        EXPECT_TRUE(Has(Dir, DateName(days))) << days;
        EXPECT_TRUE(log.contains(KeptLine(path(days)))) << days << log.toStdString();
    }
}

// A killed writer of the record leaves its temporary file in the settings
// folder; the next run removes exactly such files of its own record: of
// the writer's name form, plain files of the user with one link, not
// touched for a minute (a writer of the moment keeps its file).
TEST_F(DatedRecordTest, AKilledWritersTemporaryFilesOfTheRecordGo)
{
    const QString task = MakeTempDir(u"tasks"_s) + u"/daily.buj"_s;
    const QString name = QFileInfo(TDatedFolderRecord(SettingsFolder, task).FileName()).fileName();
    const QString other = QFileInfo(TDatedFolderRecord(SettingsFolder, task + u'x').FileName()).fileName();
    const QString outside = MakeTempDir(u"outside"_s) + u"/target"_s;
    WriteBytes(outside, "not the record's");
    auto at = [&](const QString &AName) { return SettingsFolder + AName; };
    auto age = [&](const QString &AName) {
        const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, at(AName).toUtf8().constData(), old, AT_SYMLINK_NOFOLLOW), 0)
            << AName.toStdString();
    };
    const QString leftover = u'.' + name + u".1f3a9c.tmp"_s;
    const QStringList stay{
        u'.' + name + u".1F3A.tmp"_s,     // not the writer's digits
        u'.' + name + u".1f3a.tmp.x"_s,   // another name
        u'.' + name + u"..tmp"_s,         // no digits
        name + u".1f3a.tmp"_s,            // not hidden
        u'.' + other + u".1f3a.tmp"_s,    // another task's record
    };
    for (const QString &n : QStringList{leftover} + stay) {
        WriteBytes(at(n), "x");
        age(n);
    }
    const QString fresh = u'.' + name + u".77.tmp"_s;
    WriteBytes(at(fresh), "x");
    const QString link = u'.' + name + u".abc.tmp"_s;
    ASSERT_EQ(CreateSymLink(at(link), outside), 0u);
    age(link);
    const QString folder = u'.' + name + u".abd.tmp"_s;
    ASSERT_TRUE(QDir().mkpath(at(folder)));
    age(folder);
    const QString linked = u'.' + name + u".abe.tmp"_s;
    WriteBytes(at(linked), "x");
    ASSERT_EQ(::link(at(linked).toUtf8().constData(), (outside + u"2"_s).toUtf8().constData()), 0);
    age(linked);
    QString foreign;
    if (::geteuid() == 0) {
        foreign = u'.' + name + u".abf.tmp"_s;
        WriteBytes(at(foreign), "x");
        ASSERT_EQ(::chown(at(foreign).toUtf8().constData(), 4242, 4242), 0);
        age(foreign);
    }

    Remove(task, Dir);
    EXPECT_FALSE(QFileInfo::exists(at(leftover)));
    for (const QString &n : stay + QStringList{fresh, folder, linked})
        EXPECT_TRUE(QFileInfo::exists(at(n))) << n.toStdString();
    EXPECT_TRUE(QFileInfo(at(link)).isSymLink());
    EXPECT_EQ(ReadBytes(outside), QByteArray("not the record's"));
    if (!foreign.isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(at(foreign)));
    }
}

// A run through a symbolic link to the task file is a run of that task:
// the folders of runs through the link and of runs of the file itself are
// one task's, and so are those an earlier version recorded under the
// link's path, where their creation time proves them. Its entries proven
// by inode and name alone prove nothing any more: such a folder stays.
TEST_F(DatedRecordTest, ARunThroughALinkToTheTaskFileFindsItsFolders)
{
    const QString task = MakeTempDir(u"tasks"_s) + u"/daily.buj"_s;
    WriteBytes(task, "[Task]\n");
    const QString link = MakeTempDir(u"links"_s) + u"/daily.buj"_s;
    ASSERT_EQ(CreateSymLink(link, task), 0u);
    auto path = [&](int ADaysAgo) { return Dir + u'/' + DateName(ADaysAgo); };
    ASSERT_NO_FATAL_FAILURE(Make(link, Dir, 30));
    ASSERT_NO_FATAL_FAILURE(Make(task, Dir, 31));

    // The record of an earlier version, named by the link's path.
    for (const int days : {32, 33})
        Put(path(days), u"sub/old.txt"_s);
    TStatInfo st32, st33;
    ASSERT_EQ(StatPath(path(32), false, st32), 0u);
    ASSERT_EQ(StatPath(path(33), false, st33), 0u);
    const bool btime = st32.HasBTime;
    const QString earlier = SettingsFolder + u"DatedFolders-"_s
                            + QString::fromLatin1(
                                QCryptographicHash::hash(link.toUtf8(), QCryptographicHash::Sha256).toHex().left(16))
                            + u".txt"_s;
    QByteArray lines = "# " + link.toUtf8() + '\n';
    if (btime)
        lines += QByteArray::number(st32.Ino) + '\t' + QByteArray::number(qlonglong(st32.BTime.tv_sec)) + '.'
                 + QByteArray::number(qlonglong(st32.BTime.tv_nsec)).rightJustified(9, '0') + '\t'
                 + path(32).toUtf8() + '\n';
    lines += QByteArray::number(st33.Ino) + "\t-\t" + path(33).toUtf8() + '\n';
    WriteBytes(earlier, lines);

    const QString log = Remove(link, Dir);
    for (const int days : {30, 31})
        EXPECT_FALSE(Has(Dir, DateName(days))) << days << log.toStdString();
    if (btime) {
        EXPECT_FALSE(Has(Dir, DateName(32))) << log.toStdString();
    }
    EXPECT_TRUE(Has(Dir, DateName(33)));
    EXPECT_TRUE(log.contains(KeptLine(path(33)))) << log.toStdString();
    // Its entries are taken over into the record of the resolved path.
    EXPECT_FALSE(QFileInfo::exists(earlier));
}

namespace {

std::string DatedFsName(const ::testing::TestParamInfo<TDatedFs> &AInfo)
{
    const char *const names[] = {"Plain", "NoXattrs", "Ramfs", "LoopRemounted", "Ext4NoBTime"};
    return names[int(AInfo.param)];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(FileSystems, DatedFolderTest,
                         ::testing::Values(TDatedFs::Plain, TDatedFs::NoXattrs, TDatedFs::Ramfs,
                                           TDatedFs::LoopRemounted, TDatedFs::Ext4NoBTime),
                         DatedFsName);
