// What a cleanup of a local folder selects, on real trees: subjects, age
// limits east and west of UTC, types, the name filter, security copies by
// their names and folders, the comparison with a source folder (also
// through drive folders), links and mounted file systems, and the
// free-space target.
#include "tasks/CleanUpDialog.h"

#include "ScanTestHelpers.h"
#include "backup/editor/BackupForm.h"
#include "backup/model/SecCopyNames.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/FakeVolumes.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/WindowServices.h"
#include "platform/FileSystem.h"
#include "platform/PinnedDir.h"
#include "tasks/FileTransferList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// A file below ARoot, its folders made.
void Put(const QString &ARoot, const QString &ARel, const QByteArray &AData = "x")
{
    const QString path = ARoot + QLatin1Char('/') + ARel;
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    WriteBytes(path, AData);
}

// A gzip file whose header keeps the name AStored.
QByteArray GzWithName(const char *AStored)
{
    QByteArray gz("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10);
    gz += AStored;
    gz += '\0';
    gz += QByteArray("\x03\0\0\0\0\0\0\0\0\0", 10); // empty deflate stream, CRC and size
    return gz;
}

// yyyy-mm-dd of today minus ADays, local.
QString DateText(int ADays)
{
    return FormatDateTime(S("yyyy-mm-dd"), Today() - ADays);
}

class CleanUpScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultSettings(VlSettings);
        Dir = MakeTempDir(S("clean"));
        D = std::make_unique<TCleanUpDialog>(Form);
        D->FormCreate();
        D->SetAgeMode(kCuAgeAll, true);
        D->BakSec = TSecSettings();
        D->SyncSec = TSecSettings();
        D->DriveIdent = S("Drv?");
    }

    // Masks, or a regular expression when AMask starts with "^".
    void SetFilter(TFilterMode AMode, const char *AMask)
    {
        D->RFilter.SetRegular(AMask[0] == '^');
        D->RFilter.SetFilter(S(AMask));
        D->RFilter.SetMode(AMode);
    }

    // The list of a scan of ADir as "type* text" lines (root and folder
    // entries too), and in Count the number selected.
    QStringList Scan(const QString &ADir, int *AFound = nullptr)
    {
        QString text;
        int sel = 0;
        int64_t limit = 0;
        D->GetAgeSelection(D->AgeModeFromControls(), text, sel, limit);
        TFileTransferList list;
        Count = 0;
        TPinnedDir root; // a folder that is not there is scanned as empty
        root.Open(ADir, QString());
        const int found = D->ScanCleanupSelection(root, ADir, limit, D->GetSecCopyLimit(), sel, list, Count);
        if (AFound)
            *AFound = found;
        QStringList lines;
        for (int i = 0; i < list.Count(); ++i) {
            const TFileTransferInfo &e = list.GetFileTransferInfo(i);
            // A root shows its folder shortened; the top folder's entry shows it whole.
            QString t = e.FType == TFileType::ftRoot ? QString() : list.Strings(i);
            if (e.FType == TFileType::ftDir && t.startsWith(QLatin1Char('/')))
                t.replace(ADir, S("<dir>"));
            lines << (EntryTypeName(e.FType) + (e.IsSelected ? S("*") : QString()) + QLatin1Char(' ') + t).trimmed();
        }
        return lines;
    }

    // The selected files' texts only.
    QStringList Selected(const QString &ADir)
    {
        QStringList out;
        for (const QString &l : Scan(ADir))
            if (l.startsWith(S("file* ")) || (D->rgSubject.ItemIndex() == kCuRootDirs && l.startsWith(S("dir* "))))
                out << l.mid(l.indexOf(QLatin1Char(' ')) + 1);
        return out;
    }

    TBackupForm Form;
    std::unique_ptr<TCleanUpDialog> D;
    QString Dir;
    int Count = 0;
};

// ---- Subjects, types, filter ----

TEST_F(CleanUpScanTest, SubjectsTypesAndFilterChooseWhatGoes)
{
    for (const char *rel : {"a.txt", "b.DOC", "c", "sub/d.TXT", "sub/deep/e.doc", "old.dir/f.txt", "~bak1/g.txt",
                            "x.txt.bak.txt"})
        Put(Dir, S(rel));
    D->BakSec.Selection = TSecSelections{TSecSelection::ssDirs, TSecSelection::ssFiles};
    D->BakSec.DirPrefix = S("~bak");
    D->BakSec.FileSuffix = S("bak");
    const struct {
        const char *Label;
        int Subject;
        int Types;
        const char *TypeList;
        TFilterMode Filter;
        const char *Mask;
        QStringList Expected;
    } cases[] = {
        // The folder of security copies is not entered, the copy by name is kept.
        {"all files", kCuFiles, kCuTypesAll, "", TFilterMode::fmOff, "*",
         {S("a.txt"), S("b.DOC"), S("c"), S("f.txt"), S("d.TXT"), S("e.doc")}},
        {"only txt", kCuFiles, kCuTypesOnly, " txt ,", TFilterMode::fmOff, "*",
         {S("a.txt"), S("f.txt"), S("d.TXT")}},
        {"all except txt, doc", kCuFiles, kCuTypesExcept, "txt,doc", TFilterMode::fmOff, "*", {S("c")}},
        {"filter excludes doc", kCuFiles, kCuTypesAll, "", TFilterMode::fmExclude, "*.doc",
         {S("a.txt"), S("c"), S("f.txt"), S("d.TXT")}},
        // Root directories: their names without extension pass the filter.
        {"root directories", kCuRootDirs, kCuTypesAll, "", TFilterMode::fmOff, "*",
         {S("old.dir"), S("sub"), S("~bak1")}},
        {"root directories filtered", kCuRootDirs, kCuTypesAll, "", TFilterMode::fmInclude, "^(old|sub)$",
         {S("old.dir"), S("sub")}},
        // Only security copies: in their folder too, only files named as copies.
        {"security copies", kCuSecCopies, kCuTypesAll, "", TFilterMode::fmOff, "*", {S("x.txt.bak.txt")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        D->rgSubject.SetItemIndex(c.Subject);
        D->SetTypeMode(c.Types);
        D->edTypes.SetText(S(c.TypeList));
        SetFilter(c.Filter, c.Mask);
        QStringList got = Selected(Dir);
        EXPECT_EQ(got, c.Expected) << got.join(S(", ")).toStdString();
        EXPECT_EQ(Count, c.Expected.size());
    }
}

// Entries of a walk: root and folder entries, folders without selected
// files left out while their subfolders with files stay.
TEST_F(CleanUpScanTest, FoldersWithoutSelectedFilesAreLeftOut)
{
    Put(Dir, S("keep.doc"));
    Put(Dir, S("mid/keep.doc"));
    Put(Dir, S("mid/low/go.txt"));
    D->SetTypeMode(kCuTypesOnly);
    D->edTypes.SetText(S("txt"));
    EXPECT_EQ(Scan(Dir), (QStringList{S("root"), S("dir* ./mid/low"), S("file* go.txt")}));
}

// ---- Age ----

// Limits are the user's local midnights, whatever the zone: files a minute
// either side of the limit fall on the right side of it.
TEST_F(CleanUpScanTest, AgeLimitsAreLocalMidnightsEastAndWestOfUtc)
{
    for (const char *tz : {"XST-9", "YST+7"}) {
        TScopedTimeZone zone(tz);
        SCOPED_TRACE(tz);
        const std::time_t now = std::time(nullptr);
        const std::tm today = *std::localtime(&now);
        const int64_t threeDays = LocalMidnight(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday - 3);
        const int64_t chosen = LocalMidnight(2024, 3, 15);
        D->dpDate.SetDateTime(EncodeDate(2024, 3, 15) + 0.5);
        D->reCount.SetValue(3);
        const struct {
            int Mode;
            int64_t Limit;
            const char *Text;
        } cases[] = {
            {kCuAgeDays, threeDays, "Only files older than 3 days"},
            {kCuAgeBefore, chosen, nullptr},
            {kCuAgeSince, chosen, nullptr},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Mode);
            QDir(Dir).removeRecursively();
            Put(Dir, S("before.txt"));
            Put(Dir, S("after.txt"));
            SetMTime(Dir + S("/before.txt"), c.Limit - 60);
            SetMTime(Dir + S("/after.txt"), c.Limit + 60);
            D->SetAgeMode(c.Mode, true);
            QString text;
            int sel = 0;
            int64_t limit = 0;
            D->GetAgeSelection(c.Mode, text, sel, limit);
            EXPECT_EQ(limit, c.Limit);
            if (c.Text) {
                EXPECT_EQ(text, S(c.Text));
            }
            const QStringList expected{S(c.Mode == kCuAgeSince ? "after.txt" : "before.txt")};
            EXPECT_EQ(Selected(Dir), expected);
        }
    }
}

TEST_F(CleanUpScanTest, AgeTextsNameTheSubject)
{
    D->reCount.SetValue(2);
    const struct {
        int Subject;
        int Mode;
        const char *Text;
        int AgeSel;
    } cases[] = {
        {kCuFiles, 2, "Only files older than 2 weeks", 1},
        {kCuRootDirs, 3, "Only root directories older than 2 months", 1},
        {kCuFiles, 4, "Only files older than 2 years", 1},
        {kCuRootDirs, kCuAgeAll, "All files", 0},
    };
    for (const auto &c : cases) {
        D->rgSubject.SetItemIndex(c.Subject);
        QString text;
        int sel = -1;
        int64_t limit = 0;
        D->GetAgeSelection(c.Mode, text, sel, limit);
        EXPECT_EQ(text, S(c.Text));
        EXPECT_EQ(sel, c.AgeSel);
    }
}

// ---- Security copies ----

TEST_F(CleanUpScanTest, DatedSecurityCopiesByTheirNames)
{
    int64_t limit2024 = 0, limit2023 = 0;
    ASSERT_TRUE(GetSecCopyUnixDate(S("2024-01-01"), 0, limit2024));
    ASSERT_TRUE(GetSecCopyUnixDate(S("2023-01-01"), 0, limit2023));
    const struct {
        const char *Suffix;
        const char *Name;
        int64_t Limit;
        bool Old;
    } cases[] = {
        {"%bdate%.bak", "report.txt.2023-01-05.bak", limit2024, true},
        {"%bdate%.bak", "report.txt.2023-01-05.bak", limit2023, false},
        {"%bdate%.bak", "report.2023-01-05.bak.txt", limit2024, true},
        // Digits of the name before the suffix's text are no date.
        {"v%bdate%", "2019-01-01.notes.v2023-05-05.txt", limit2023, false},
        {"%bdate%", "x.2023-01-05", limit2024, true},
        {"%bdate%", "x.2023-01-05abc", limit2024, false},
        {"%bdate%_%btime%", "x.2023-01-05_10-20-30.bak", limit2024, true},
        {"%bdate%_%btime%", "x.2023-13-05_10-20-30.bak", limit2024, false},
        {"bak", "x.2023-01-05.bak", limit2024, false},
    };
    for (const auto &c : cases) {
        D->BakSec.Selection = TSecSelections{TSecSelection::ssFiles};
        D->BakSec.FileSuffix = S(c.Suffix);
        D->BakSec.GetBDateSeparator();
        EXPECT_EQ(D->IsOldSecurityCopy(S(c.Name), c.Limit), c.Old) << c.Suffix << " " << c.Name;
    }
    // The synchronisation copies take part too, but only with ssFiles.
    D->BakSec = TSecSettings();
    D->SyncSec.FileSuffix = S("%bdate%");
    EXPECT_FALSE(D->IsOldSecurityCopy(S("x.2023-01-05.txt"), limit2024));
    D->SyncSec.Selection = TSecSelections{TSecSelection::ssFiles};
    EXPECT_TRUE(D->IsOldSecurityCopy(S("x.2023-01-05.txt"), limit2024));
    EXPECT_TRUE(D->IsOldSecurityDir(S("docs-2023-01-05"), limit2024));
    EXPECT_FALSE(D->IsOldSecurityDir(S("docs-2023-01-05"), limit2023));
    EXPECT_FALSE(D->IsOldSecurityDir(S("docs-2023-1-05"), limit2024));
}

// A copy suffix that gives no valid mask recognises nothing: a cleanup of
// files then deletes nothing rather than the copies it should keep, and a
// cleanup of copies finds none.
TEST_F(CleanUpScanTest, UnusableCopySuffixDeletesNothing)
{
    Put(Dir, S("a.txt"));
    Put(Dir, S("a.txt.bak[1]"));
    D->BakSec.Selection = TSecSelections{TSecSelection::ssFiles};
    D->BakSec.FileSuffix = S("bak[#1"); // a fixed text is taken as it stands
    for (const int subject : {kCuFiles, kCuSecCopies}) {
        SCOPED_TRACE(subject);
        D->rgSubject.SetItemIndex(subject);
        EXPECT_EQ(Selected(Dir), QStringList());
    }
}

// Copies as the backup names them, by suffix and in folders of their own:
// the age option selects by the date in the name; a dated folder older than
// the limit goes whole, whatever its files are called or typed.
TEST_F(CleanUpScanTest, SecurityCopiesOnARealTree)
{
    const QString oldDay = DateText(100);
    const QString newDay = DateText(1);
    const QString bakOld = InsertNameSuffix(S("report.txt"), S(".") + oldDay + S(".bak"));
    const QString bakNew = InsertNameSuffix(S("report.txt"), S(".") + newDay + S(".bak"));
    const QString syncOld = S("notes.") + oldDay + S("_10-20-30.txt");
    for (const QString &rel : {bakOld, bakNew, S("plain.txt"), S("data/") + syncOld,
                               S("_sync/docs-") + oldDay + S("/any.odt"), S("_sync/docs-") + newDay + S("/any.odt"),
                               S("~bak/report.txt")})
        Put(Dir, rel);
    D->BakSec.Selection = TSecSelections{TSecSelection::ssFiles, TSecSelection::ssDirs};
    D->BakSec.FileSuffix = S("%bdate%.bak");
    D->BakSec.DirPrefix = S("~bak");
    D->SyncSec.Selection = TSecSelections{TSecSelection::ssFiles, TSecSelection::ssDirs};
    D->SyncSec.FileSuffix = S("%bdate%_%btime%");
    D->SyncSec.DirPrefix = S("_sync");
    const TSecSelections both{TSecSelection::ssFiles, TSecSelection::ssDirs};
    const struct {
        const char *Label;
        int Subject;
        bool AgeOption;
        TSecSelections SyncSelection;
        QStringList Expected;
    } cases[] = {
        {"older than a month", kCuSecCopies, true, both, {bakOld, S("any.odt"), syncOld}},
        // Inside a folder of copies, a file must carry the copy suffix too.
        {"every copy", kCuSecCopies, false, both, {bakOld, bakNew, syncOld}},
        {"folders of copies", kCuSecCopies, false, TSecSelections{TSecSelection::ssDirs},
         {bakOld, bakNew, S("any.odt"), S("any.odt")}},
        // Files: the copies stay, their folders are not even entered.
        {"files", kCuFiles, false, both, {S("plain.txt")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        D->rgSubject.SetItemIndex(c.Subject);
        D->SyncSec.Selection = c.SyncSelection;
        D->SetSecOptions((c.AgeOption ? kCuSecOptionOn : 0) | (1 << 12) | 1); // one month
        const QStringList got = Selected(Dir);
        EXPECT_EQ(got, c.Expected) << got.join(S(", ")).toStdString();
    }
    EXPECT_EQ(Scan(Dir), (QStringList{S("root"), S("dir* <dir>"), S("file* plain.txt")}));
}

// ---- Comparison with a source folder ----

TEST_F(CleanUpScanTest, SynchronisationWithAFolderSelectsWhatTheSourceLost)
{
    const QString src = MakeTempDir(S("src"));
    for (const char *rel : {"kept.txt", "gone.txt", "sub/kept.txt", "sub/gone.txt", "secret.txt.enc", "lost.txt.enc"})
        Put(Dir, S(rel));
    // Packed files count by the name their header keeps, when it is one
    // plain name.
    Put(Dir, S("k.gz"), GzWithName("kept.txt"));
    Put(Dir, S("m.gz"), GzWithName("moved.txt"));
    Put(Dir, S("up.gz"), GzWithName("../kept.txt"));
    for (const char *rel : {"kept.txt", "sub/kept.txt", "secret.txt"})
        Put(src, S(rel));
    D->SetSyncMode(kCuSyncDir);
    D->cbSyncDir.SetText(src);
    EXPECT_EQ(Selected(Dir), (QStringList{S("gone.txt"), S("lost.txt"), S("moved.txt"), S("up"), S("gone.txt")}));
    EXPECT_TRUE(D->MissingCompareDirs.isEmpty());
}

// A compare folder that cannot be used would make every file look deleted:
// that folder is not scanned and is reported.
TEST_F(CleanUpScanTest, UnusableCompareFolderSelectsNothing)
{
    Put(Dir, S("a.txt"));
    Put(Dir, S("sub/b.txt"));
    D->SetSyncMode(kCuSyncDir);
    for (const QString &compare : {Dir + S("/missing"), QString(), S("relative/src"), S(":NoSuchLabel:/data"),
                                   Dir + S("/a.txt")}) {
        SCOPED_TRACE(compare.toStdString());
        D->cbSyncDir.SetText(compare);
        EXPECT_EQ(Scan(Dir), QStringList());
        EXPECT_EQ(Count, 0);
        EXPECT_EQ(D->MissingCompareDirs, QStringList{compare});
    }
}

// Only files are compared with a source: a comparison left set from
// subject files (its page is hidden for copies) neither stops nor narrows a
// cleanup of security copies, even when its folder is gone.
TEST_F(CleanUpScanTest, ComparisonLeftFromFilesLeavesACleanupOfCopiesAlone)
{
    Put(Dir, S("a.txt.bak"));
    Put(Dir, S("plain.txt"));
    D->BakSec.Selection = TSecSelections{TSecSelection::ssFiles};
    D->BakSec.FileSuffix = S("bak");
    D->rgSubject.SetItemIndex(kCuSecCopies);
    D->cbSyncDir.SetText(Dir + S("/missing"));
    for (const int sync : {kCuSyncOrigin, kCuSyncDir}) {
        SCOPED_TRACE(sync);
        D->SetSyncMode(sync);
        EXPECT_EQ(Selected(Dir), QStringList{S("a.txt.bak")});
        EXPECT_TRUE(D->MissingCompareDirs.isEmpty());
    }
}

// Unreadable as an ordinary user: the whole compare folder stops the scan;
// a folder inside it that cannot be searched keeps its files.
TEST_F(CleanUpScanTest, UnreadableCompareFoldersDeleteNothing)
{
    const QString src = MakeTempDir(S("src"));
    Put(Dir, S("a.txt"));
    Put(Dir, S("locked/b.txt"));
    Put(src, S("locked/other.txt"));
    ChownTree(Dir);
    ChownTree(src);
    D->SetSyncMode(kCuSyncDir);
    D->cbSyncDir.SetText(src);
    RunUnprivileged([&] {
        ASSERT_EQ(::chmod(QFile::encodeName(src + S("/locked")).constData(), 0), 0);
        EXPECT_EQ(Selected(Dir), QStringList{S("a.txt")});
        ASSERT_EQ(::chmod(QFile::encodeName(src).constData(), 0), 0);
        EXPECT_EQ(Selected(Dir), QStringList());
        EXPECT_EQ(D->MissingCompareDirs, QStringList{src});
    });
}

// Drive folders: a folder inside one compares with the same folder on its
// drive ("Drvroot" is "/"); a root of drive folders compares each with its
// drive, and a drive that is not mounted is reported, its folder untouched.
TEST_F(CleanUpScanTest, SynchronisationWithTheSourceThroughDriveFolders)
{
    const QString src = MakeTempDir(S("src"));
    Put(src, S("kept.txt"));
    const QString inRoot = S("Drvroot") + src;
    Put(Dir, inRoot + S("/kept.txt"));
    Put(Dir, inRoot + S("/gone.txt"));
    Put(Dir, S("DrvUSB/photo.jpg"));
    Put(Dir, S("other/x.txt"));
    TFakeVolumes volumes("22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n");
    D->SetSyncMode(kCuSyncOrigin);

    int found = 0;
    EXPECT_EQ(Scan(Dir + QLatin1Char('/') + inRoot, &found),
              (QStringList{S("target ") + src + S("/ <=>"), S("root"), S("dir* <dir>"), S("file* gone.txt")}));
    EXPECT_EQ(found, 1);

    const QStringList all = Scan(Dir, &found);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(D->MissingCompareDirs, QStringList{S(":USB:/")});
    EXPECT_EQ(all.filter(S("file*")), QStringList{S("file* gone.txt")});
    EXPECT_EQ(all.first(), S("target / <=>"));

    // No drive folder at all: nothing is scanned, and the caller learns it.
    EXPECT_EQ(Scan(Dir + S("/other"), &found), QStringList());
    EXPECT_EQ(found, 0);
}

// The two masks the program chooses by language name the same drive
// folders: "Lwroot" is compared with its drive under "Drv?" and "Drvroot"
// under "Lw?"; a mask of the user's own takes only its own folders.
TEST_F(CleanUpScanTest, DriveFoldersOfEitherLanguageAreCompared)
{
    const QString src = MakeTempDir(S("src"));
    Put(src, S("kept.txt"));
    TFakeVolumes volumes("22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n");
    D->SetSyncMode(kCuSyncOrigin);
    const struct {
        const char *Folder, *Mask;
        bool Found;
    } cases[] = {{"Lwroot", "Drv?", true}, {"Drvroot", "Lw?", true}, {"Lwroot", "Disk?", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Folder) + " " + c.Mask);
        const QString backup = MakeTempDir(S("masks"));
        Put(backup, S(c.Folder) + src + S("/kept.txt"));
        Put(backup, S(c.Folder) + src + S("/gone.txt"));
        D->DriveIdent = S(c.Mask);
        int found = 0;
        const QStringList scanned = Scan(backup, &found);
        EXPECT_EQ(found, c.Found ? 1 : 0);
        EXPECT_EQ(scanned.filter(S("file*")), c.Found ? QStringList{S("file* gone.txt")} : QStringList());
    }
}

// ---- Links, other file systems, system folders ----

TEST_F(CleanUpScanTest, LinksAndOtherFileSystemsAreNeverEntered)
{
    const QString outside = MakeTempDir(S("outside"));
    Put(outside, S("theirs.txt"));
    Put(Dir, S("mine.txt"));
    ASSERT_EQ(CreateSymLink(Dir + S("/dirlink"), outside), 0u);
    ASSERT_EQ(CreateSymLink(Dir + S("/filelink.txt"), outside + S("/theirs.txt")), 0u);
    EXPECT_EQ(Selected(Dir), QStringList{S("mine.txt")});
    // As a root directory a link is listed (removing it leaves its target).
    D->rgSubject.SetItemIndex(kCuRootDirs);
    EXPECT_EQ(Selected(Dir), QStringList{S("dirlink")});
    D->rgSubject.SetItemIndex(kCuFiles);

    if (!PrivateMountNamespace())
        GTEST_SKIP() << "no private mount namespace here";
    const QString point = Dir + S("/mounted");
    QDir().mkpath(point);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(point).constData(), "tmpfs", 0, nullptr), 0);
    Put(point, S("theirs.txt"));
    EXPECT_EQ(Selected(Dir), QStringList{S("mine.txt")});
    D->rgSubject.SetItemIndex(kCuRootDirs);
    EXPECT_EQ(Selected(Dir), QStringList{S("dirlink")});

    // At the top of a file system its own folders stay out of sight.
    D->rgSubject.SetItemIndex(kCuFiles);
    Put(point, S("lost+found/piece"));
    Put(point, S(".Trash-0/files/old.txt"));
    Put(point, S("deep/lost+found/kept-here.txt"));
    EXPECT_EQ(Selected(point), (QStringList{S("theirs.txt"), S("kept-here.txt")}));
    D->rgSubject.SetItemIndex(kCuRootDirs);
    EXPECT_EQ(Selected(point), QStringList{S("deep")});
    ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
}

// ---- Free-space target ----

TEST_F(CleanUpScanTest, FreeSpaceTargetKeepsTheOldestFiles)
{
    // Sizes 0, 10, 20, 30 bytes, oldest first: a.txt, b.txt, c.txt, d.txt.
    const struct {
        const char *Name;
        int Size;
        int64_t Time;
    } files[] = {{"c.txt", 20, 3000}, {"a.txt", 0, 1000}, {"sub/d.txt", 30, 4000}, {"b.txt", 10, 2000}};
    for (const auto &f : files) {
        Put(Dir, S(f.Name), QByteArray(f.Size, 'x'));
        SetMTime(Dir + QLatin1Char('/') + S(f.Name), 1600000000 + f.Time);
    }
    const struct {
        int64_t Target;
        QStringList Kept;
    } cases[] = {
        // Oldest first until the sizes reach the target: nothing for 0,
        // and not one file more than that needs.
        {0, {}},
        {10, {S("a.txt"), S("b.txt")}},
        {29, {S("a.txt"), S("b.txt"), S("c.txt")}},
        {30, {S("a.txt"), S("b.txt"), S("c.txt")}},
        {1000, {S("a.txt"), S("b.txt"), S("c.txt"), S("d.txt")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Target);
        QString text;
        int sel = 0;
        int64_t limit = 0;
        D->GetAgeSelection(kCuAgeAll, text, sel, limit);
        TFileTransferList list;
        int count = 0;
        TPinnedDir root;
        ASSERT_EQ(root.Open(Dir, QString()), 0u);
        D->ScanCleanupSelection(root, Dir, limit, 0, sel, list, count);
        const int before = list.Count();
        TCleanUpDialog::ApplyFreeSpaceTarget(list, c.Target);
        QStringList kept;
        int dirs = 0;
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetFileType(i) == TFileType::ftFile)
                kept << list.Strings(i);
            else
                ++dirs;
        kept.sort();
        EXPECT_EQ(kept, c.Kept);
        // Root and folder entries stay.
        EXPECT_EQ(dirs, before - 4);
    }
}

} // namespace
