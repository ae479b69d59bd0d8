/*
 * Runs a TBackupForm against real temporary directory trees and checks what it works out about
 * backup sources: scan counters, summary texts, availability, directory filter tags and preview
 * lines. A typical test writes files below Root, builds an entry with Entry and hands it to a form
 * method; where the method works on the form's own list, the entry is first moved into
 * SelectedDirBox. File sizes are mostly chosen so that the byte sum tells which files were
 * counted. Tests that install a local status window with SetStatusWindow take it out again before
 * it goes out of scope.
 */
#include "backup/editor/BackupForm.h"
#include "common/TestUtils.h"
#include "core/FormatSettings.h"
#include "core/ProgramTexts.h"
#include "core/WindowServices.h"
#include "platform/FileSystem.h"

#include "core/DateTime.h"
#include "core/FileInfo.h"

#include <QDir>
#include <QMap>

#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;
using vl::test::WriteBytes;

namespace {

// Returns the path so that a call can stand inside an expression. The check is an EXPECT because
// ASSERT macros work only in functions returning void.
QString Mk(const QString &APath)
{
    EXPECT_EQ(MakeDirs(APath), 0u) << APath.toStdString();
    return APath;
}

// A failed ASSERT returns from this helper only; the calling test goes on with the failure
// recorded.
void Link(const QString &ALink, const QString &ATarget)
{
    ASSERT_EQ(CreateSymLink(ALink, ATarget), 0u) << ALink.toStdString();
}

// Builds an entry that looks as if it had been added by hand: real path and display path are the
// same, and availability is set directly since no availability check runs here.
TExtensionList Entry(const TBackupForm &F, const QString &APath, TSubDirMode AMode = TSubDirMode::sdmNormal)
{
    TExtensionList list(F.NewPeriod, AMode);
    list.SPath = APath;
    list.VPath = APath;
    list.IsAvailable = true;
    return list;
}

// Key -> (files, bytes) of a type list.
QMap<QString, QPair<int, qint64>> Types(const TTypeList &AList)
{
    // QMap orders its keys, so a comparison with an expected map does not depend on the order in
    // which the scan met the types.
    QMap<QString, QPair<int, qint64>> m;
    for (int i = 0; i < AList.Count(); ++i) {
        // Each type's stored Index must match its position in the list, whatever was added or
        // moved before.
        EXPECT_EQ(AList.Data(i).Index, i);
        m.insert(AList.Names(i), {AList.Data(i).FileCount, AList.Data(i).SizeCount});
    }
    return m;
}

// A status window whose Cancel is pressed after a number of looks.
class TCancellingStatus : public IStatusWindow {
public:
    // ALooks is the number of Stopped calls answered with false; the call after them reports the
    // cancel.
    explicit TCancellingStatus(int ALooks) : FLooks(ALooks) {}
    void ShowStatus(QPoint, const QString &Titel, const QString &, bool AllowBreak, int32_t) override
    {
        Title = Titel;
        Break = AllowBreak;
        FVisible = true;
    }
    void SetStatus(const QString &) override {}
    void SetInfo(const QString &AValue) override { Info = AValue; }
    void SetProgress(int32_t) override {}
    // Counts down before comparing. With FLooks = 1 the first call gives 0 < 0, false, and the
    // second gives -1 < 0, true; later calls stay true.
    bool Stopped() const override { return --FLooks < 0; }
    bool Visible() const override { return FVisible; }
    // Closing only hides the window. Title, Info and Break keep their last values, so a test can
    // read them after the scan has ended.
    void Close() override { FVisible = false; }

    QString Title;
    QString Info;
    bool Break = false;

private:
    // Mutable because Stopped is const in the interface but has to use up one look per call.
    mutable int FLooks;
    bool FVisible = false;
};

// Mounts in a mount namespace of this process's own; nothing leaks.
bool PrivateMounts()
{
    // Static, so the namespace is set up once per process and a refusal is remembered too. The
    // order matters: the remount as private runs only after unshare has succeeded, otherwise it
    // would change the mounts of the surrounding system. MS_REC | MS_PRIVATE then stops later
    // mounts from spreading back to it.
    static const bool ready =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}

// GoogleTest makes a new fixture object for each test, so no entry, option or folder carries over
// from one test to the next.
class SourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = MakeTempDir(QStringLiteral("src"));
        // Expected texts contain pieces such as "12,002", "2024/01/02" and "12:00:00"; invariant
        // settings keep them independent of the user's locale.
        SetFormatSettings(TFormatSettings::Invariant());
    }
    // Root/name with AData.
    void File(const QString &AName, const QByteArray &AData)
    {
        const QString path = Root + QLatin1Char('/') + AName;
        // Makes the parent folder first. For "sub/deeper/c.doc" that is Root/sub/deeper; for
        // "a.txt" it is Root itself, so MakeDirs has to accept a folder that already exists.
        Mk(path.left(path.lastIndexOf(QLatin1Char('/'))));
        WriteBytes(path, AData);
    }
    // Gives the form in which tags are stored: "a" becomes Root/a/ with the closing slash.
    QString Dir(const QString &AName) const { return Root + QLatin1Char('/') + AName + QLatin1Char('/'); }

    TBackupForm F;
    QString Root;
};

} // namespace

// ---- Scanning ----

TEST_F(SourcesTest, ScanCountsEachTypeInTheListItsModeGivesIt)
{
    // Five files of 15 bytes together. Extensions are compared without case, so a.txt (3) and
    // B.Txt (5) make TXT {2, 8}. A name without a dot and one that ends in a dot both count as
    // having no type: noext (1) and dot. (2) make {2, 3}.
    File(u"a.txt"_s, "123");
    File(u"sub/B.Txt"_s, "12345");
    File(u"noext"_s, "1");
    File(u"dot."_s, "12");
    File(u"sub/deeper/c.doc"_s, "1234");
    using T = QMap<QString, QPair<int, qint64>>;
    struct Case {
        TIncludeMode Mode;
        QStringList Listed; // names in the mode's list before the scan
        // The type lists expected after the scan, with the number of files and bytes of each type.
        T Include, Exclude;
        // Files and bytes in the Include list. With "doc" excluded, 4 of the 5 files and 15 - 4 =
        // 11 bytes remain.
        int ICount;
        qint64 IBytes;
    } cases[] = {
        // "All except": every type met is backed up.
        {TIncludeMode::buExclude, {}, T{{u"TXT"_s, {2, 8}}, {u"<ohne>"_s, {2, 3}}, {u"DOC"_s, {1, 4}}}, T{}, 5, 15},
        {TIncludeMode::buExclude, {u"doc"_s}, T{{u"TXT"_s, {2, 8}}, {u"<ohne>"_s, {2, 3}}},
         T{{u"doc"_s, {1, 4}}}, 4, 11},
        // "Only these": a type met for the first time is not.
        {TIncludeMode::buInclude, {u"TXT"_s}, T{{u"TXT"_s, {2, 8}}}, T{{u"<ohne>"_s, {2, 3}}, {u"DOC"_s, {1, 4}}}, 2,
         8},
    };
    for (const Case &c : cases) {
        TExtensionList list = Entry(F, Root);
        // Has to be set before the names are added, because ActiveList picks the list by the mode:
        // Exclude for buExclude, Include for buInclude.
        list.InclMode = c.Mode;
        for (const QString &n : c.Listed)
            list.ActiveList().Add(n);
        ASSERT_TRUE(F.ScanSourceDir(list, false));
        EXPECT_EQ(Types(list.Include), c.Include) << int(c.Mode);
        // A type that was listed before keeps its spelling: the file c.doc is counted under the
        // existing "doc", while a type met for the first time is entered in capitals as "DOC".
        EXPECT_EQ(Types(list.Exclude), c.Exclude) << int(c.Mode);
        EXPECT_EQ(list.ICount, c.ICount);
        EXPECT_EQ(list.IBytes, c.IBytes);
        // Each file lands on exactly one side, so the two counters add up to the total in all
        // three cases.
        EXPECT_EQ(list.ICount + list.ECount, 5);
        EXPECT_EQ(list.TCount, 5);
    }
}

TEST_F(SourcesTest, UnselectedFilesAddTheirTypeWithoutCounts)
{
    File(u"a.txt"_s, "123");
    File(u"b.log"_s, "12");
    TExtensionList list = Entry(F, Root);
    // The name filter lets a.txt through and stops b.log. The type LOG still has to appear in the
    // list, so that the user can see it, but with {0, 0}.
    list.FFilter.SetMode(TFilterMode::fmInclude);
    list.FFilter.SetFilter(u"*.txt"_s);
    ASSERT_TRUE(F.ScanSourceDir(list, false));
    EXPECT_EQ(Types(list.Include), (QMap<QString, QPair<int, qint64>>{{u"TXT"_s, {1, 3}}, {u"LOG"_s, {0, 0}}}));
    EXPECT_EQ(list.ICount, 1);
    // TCount takes in the file the filter turned away, unlike ICount.
    EXPECT_EQ(list.TCount, 2);
}

TEST_F(SourcesTest, ExtensionFilterRebuildsBothListsAndStaysInForce)
{
    File(u"a.txt"_s, "123");
    File(u"b.log"_s, "12");
    TExtensionList list = Entry(F, Root);
    // No file has this type. Its absence from Exclude afterwards shows that the scan builds the
    // lists anew when an extension filter is set, instead of adding to them.
    list.Exclude.Add(u"OLD"_s);
    list.InclMode = TIncludeMode::buInclude;
    list.EFilter.SetMode(TFilterMode::fmInclude);
    list.EFilter.SetFilter(u"TXT"_s);
    ASSERT_TRUE(F.ScanSourceDir(list, false));
    EXPECT_EQ(list.Include.NamesList(), QStringList{u"TXT"_s});
    EXPECT_EQ(list.Exclude.NamesList(), QStringList{u"LOG"_s});
    // The filter has already split the types into both lists, and the entry comes out in "all
    // except" mode although it went in as "only these".
    EXPECT_EQ(list.InclMode, TIncludeMode::buExclude);
    EXPECT_EQ(list.EFilter.Mode(), TFilterMode::fmInclude);
    // LOG was sorted out by its type, so b.log is counted as excluded here; a file stopped by the
    // name filter would not be.
    EXPECT_EQ(list.ECount, 1);
}

TEST_F(SourcesTest, SubdirectorySelectionDecidesWhatIsCounted)
{
    File(u"top.txt"_s, "1");
    File(u"a/a.txt"_s, "12");
    File(u"a/x/ax.txt"_s, "123");
    File(u"b/b.txt"_s, "1234");
    File(u"b/y/by.txt"_s, "12345");
    struct Case {
        bool IncludeDirs;
        TSubDirMode Mode;
        // Relative folders with a closing slash; an empty list means that nothing is tagged.
        QStringList Tags;
        qint64 IBytes; // sizes are unique: the sum names the files
    } cases[] = {
        {false, TSubDirMode::sdmNormal, {}, 15},
        // A tagged directory and everything below it is left out.
        {false, TSubDirMode::sdmNormal, {u"a/"_s}, 1 + 4 + 5},
        // Tagged only: the top directory's own files never count; a tag
        // deep down is found.
        {true, TSubDirMode::sdmNormal, {u"a/x/"_s, u"b/"_s}, 3 + 4 + 5},
        {true, TSubDirMode::sdmNormal, {}, 0},
        // A file-mode entry counts its top directory only.
        {false, TSubDirMode::sdmFiles, {}, 1},
        {false, TSubDirMode::sdmPortable, {}, 1},
    };
    for (const Case &c : cases) {
        TExtensionList list = Entry(F, Root, c.Mode);
        list.IncludeDirs = c.IncludeDirs;
        // Dir appends a slash of its own, so the one in the case table is cut off first: "a/x/"
        // becomes "a/x" and then Root/a/x/.
        for (const QString &t : c.Tags)
            list.AddSubDir(Dir(t.chopped(1)));
        ASSERT_TRUE(F.ScanSourceDir(list, false));
        EXPECT_EQ(list.IBytes, c.IBytes) << c.IncludeDirs << c.Tags.join(u',').toStdString();
    }
}

TEST_F(SourcesTest, LinksAreFollowedOnlyWithTheJunctionOptionAndNeverBackUp)
{
    // A second temporary folder, so that o.txt can be reached only through the link.
    const QString outside = MakeTempDir(u"outside"_s);
    WriteBytes(outside + u"/o.txt"_s, "1234567");
    File(u"a/a.txt"_s, "12");
    Link(Root + u"/out"_s, outside);
    Link(Root + u"/a/up"_s, Root);        // to the source itself
    Link(Root + u"/a/parent"_s, Root + u"/.."_s); // above the source
    for (bool junctions : {false, true}) {
        F.UseJunctions = junctions;
        TExtensionList list = Entry(F, Root);
        ASSERT_TRUE(F.ScanSourceDir(list, false));
        // With the option on, only the link "out" adds anything: 2 + 7 = 9. Following "up" or
        // "parent" would come back to a.txt and count its 2 bytes again.
        EXPECT_EQ(list.IBytes, junctions ? 2 + 7 : 2) << junctions;
    }
}

TEST_F(SourcesTest, ACycleThroughTwoLinksEndsTheWalk)
{
    File(u"a/fa.txt"_s, "1");
    File(u"b/fb.txt"_s, "12");
    Link(Root + u"/a/l1"_s, Root + u"/b"_s);
    Link(Root + u"/b/l2"_s, Root + u"/a"_s);
    F.UseJunctions = true;
    TExtensionList list = Entry(F, Root);
    ASSERT_TRUE(F.ScanSourceDir(list, false));
    // Each file directly and once through the link into the other folder;
    // the link back into a folder on the path is not taken.
    EXPECT_EQ(list.ICount, 4);
    // fa.txt (1 byte) is met as a/fa.txt and b/l2/fa.txt, fb.txt (2 bytes) as b/fb.txt and
    // a/l1/fb.txt.
    EXPECT_EQ(list.IBytes, 2 * (1 + 2));
}

TEST_F(SourcesTest, PseudoMountsInsideASourceCountAsJunctions)
{
    // Has to come before the mount call, so that the mount lands in the private namespace.
    if (!PrivateMounts())
        GTEST_SKIP() << "needs the right to mount";
    File(u"f.txt"_s, "1");
    const QString proc = Mk(Root + u"/proc"_s);
    // If a check below returns early, the unmount at the end is not reached; the mount then lasts
    // until the process ends, as it belongs to its own namespace.
    ASSERT_EQ(::mount("proc", proc.toUtf8().constData(), "proc", 0, nullptr), 0);
    // The mount table is read again at most every two seconds.
    for (int i = 0; i < 30 && !IsPseudoMountPoint(proc); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The wait above may run out after three seconds. Going on without the recognition would let
    // the scan walk through the whole process file system.
    ASSERT_TRUE(IsPseudoMountPoint(proc));
    TExtensionList list = Entry(F, Root);
    F.UseJunctions = false;
    ASSERT_TRUE(F.ScanSourceDir(list, false));
    // Only f.txt is counted; nothing below the mount adds to the total.
    EXPECT_EQ(list.TCount, 1);
    // Directory filters do not look inside it either.
    list.DirMask = {u"self"_s};
    F.ApplyDirFilters(list, true, false);
    EXPECT_TRUE(list.SubDirList.IsEmpty());
    ::umount2(proc.toUtf8().constData(), MNT_DETACH);
}

TEST_F(SourcesTest, CancelledOrFailedScanLeavesTheEntryAsItWas)
{
    File(u"a.txt"_s, "123");
    File(u"b/b.doc"_s, "12");
    TExtensionList list = Entry(F, Root);
    ASSERT_TRUE(F.ScanSourceDir(list, false));
    // A separate copy of the entry after a good scan, against which the later state is compared
    // field by field.
    const TExtensionList before = TExtensionList::CreateAssign(list);
    // Two new files that a completed scan would show: c.log brings a new type, and d.txt raises
    // the count of TXT.
    File(u"c.log"_s, "1");
    File(u"d.txt"_s, "1");

    // One look is allowed, so the scan starts normally and is cancelled the second time it asks.
    TCancellingStatus status(1);
    SetStatusWindow(&status);
    EXPECT_FALSE(F.ScanSourceDir(list, true));
    // The window is a local object, so the global pointer is cleared as soon as the scan is over.
    SetStatusWindow(nullptr);
    // Break records that the window was opened with its cancel button allowed; the next check
    // shows that a cancelled scan closes the window too.
    EXPECT_TRUE(status.Break);
    EXPECT_FALSE(status.Visible());
    EXPECT_TRUE(status.Title.endsWith(u"Scanning directories"_s));

    // The second way to fail: the folder does not exist. The entry is given a list and a count
    // beforehand to see that the failed scan does not reset them.
    TExtensionList missing = Entry(F, Root + u"/gone"_s);
    missing.Include = list.Include;
    missing.ICount = 7;
    EXPECT_FALSE(F.ScanSourceDir(missing, false));
    EXPECT_EQ(missing.ICount, 7);
    EXPECT_EQ(missing.Include, list.Include);

    // The entry of the cancelled scan must equal its copy in lists and counters alike, so partial
    // results are thrown away.
    EXPECT_EQ(list.Include, before.Include);
    EXPECT_EQ(list.Exclude, before.Exclude);
    EXPECT_EQ(list.ICount, before.ICount);
    EXPECT_EQ(list.IBytes, before.IBytes);
    EXPECT_EQ(list.TCount, before.TCount);
}

TEST_F(SourcesTest, ScanShowsTheFoundTotals)
{
    File(u"a.txt"_s, "123");
    // Enough looks for a scan of one file to run to its end without a cancel.
    TCancellingStatus status(1000);
    SetStatusWindow(&status);
    TExtensionList list = Entry(F, Root);
    EXPECT_TRUE(F.ScanSourceDir(list, true));
    SetStatusWindow(nullptr);
    // Info holds the last text set, so this is the closing total, with "file" in the singular for
    // a count of one.
    EXPECT_EQ(status.Info, u"Found: 1 file totaling "_s + ByteSizeText(false, 3));
}

TEST_F(SourcesTest, ScanSourceDirsStopsAtTheFirstFailure)
{
    File(u"a/a.txt"_s, "1");
    File(u"c/c.txt"_s, "1");
    // The middle folder is never created; it is the failure at which the run has to stop.
    const QString paths[] = {Root + u"/a"_s, Root + u"/missing"_s, Root + u"/c"_s};
    for (const QString &p : paths) {
        TExtensionList list = Entry(F, p);
        // Both fields are preset so that a finished scan can be recognised: it clears DoUpdate and
        // sets SyncCount to 0.
        list.DoUpdate = true;
        list.SyncCount = 9;
        F.SelectedDirBox.Add(p, std::move(list));
    }
    F.ScanSourceDirs(false, false);
    const TExtensionList &a = F.SelectedDirBox.Objects(0);
    EXPECT_EQ(a.ICount, 1);
    EXPECT_FALSE(a.DoUpdate);
    EXPECT_EQ(a.SyncCount, 0u);
    // The failed entry keeps its request for an update, and so does the one behind it, although
    // that folder exists and could have been scanned.
    EXPECT_TRUE(F.SelectedDirBox.Objects(1).DoUpdate);
    EXPECT_TRUE(F.SelectedDirBox.Objects(2).DoUpdate);
    EXPECT_EQ(F.SelectedDirBox.Objects(2).ICount, 0);
}

TEST_F(SourcesTest, TotalsOfTickedEntriesAndTheCurrentOne)
{
    // Pairs of file count and bytes. They are written straight into the entries, so 12000 files
    // need not exist on disk.
    const std::pair<int, qint64> counts[] = {{2, 10}, {12000, 5}, {1, 0}};
    for (auto [n, b] : counts) {
        TExtensionList list = Entry(F, Root);
        list.ICount = n;
        list.IBytes = b;
        list.ECount = 1;
        list.EBytes = 1;
        list.TCount = n;
        F.SelectedDirBox.Add(Root, std::move(list));
    }
    // Takes the third entry out of the sum over ticked entries: 2 + 12000 = 12002 files and 10 + 5
    // = 15 bytes.
    F.SelectedDirBox.SetChecked(2, false);
    F.SelectedDirBox.SetItemIndex(1);
    F.UpdateFileTotals();
    EXPECT_EQ(F.lblSum.Caption(), u"12,002 files totaling "_s + ByteSizeText(false, 15));
    // The captions of the current entry show its own counters alone, here those of the second
    // entry.
    EXPECT_EQ(F.IncludeSumme.Caption(), u"12,000 files totaling "_s + ByteSizeText(false, 5));
    EXPECT_EQ(F.lblDirTotal.Caption(), F.IncludeSumme.Caption());
    EXPECT_EQ(F.ExcludeSumme.Caption(), u"1 file totaling "_s + ByteSizeText(false, 1));
    // The large current entry turns automatic updates off, and the update button is enabled for
    // it.
    EXPECT_TRUE(F.NoAutoUpdate);
    EXPECT_TRUE(F.btnUpdate.Enabled());
    // Moving to the entry with one file reverses the choice. NoAutoUpdate therefore follows the
    // current entry on each call and does not stay set once a large entry was shown.
    F.SelectedDirBox.SetItemIndex(2);
    F.UpdateFileTotals();
    EXPECT_FALSE(F.NoAutoUpdate);
    EXPECT_FALSE(F.btnTypesUpdate.Enabled());
    // An entry that is not ticked still shows its own totals; zero bytes with one file is a normal
    // text, while zero files has a wording of its own.
    EXPECT_EQ(F.IncludeSumme.Caption(), u"1 file totaling "_s + ByteSizeText(false, 0));
    EXPECT_EQ(TBackupForm::FilesTotalText(0, 0), u"No files"_s);
}

TEST_F(SourcesTest, SavedCountersComeBack)
{
    TExtensionList list = Entry(F, Root);
    list.ICount = 3;
    list.IBytes = 30;
    list.SyncCount = 4;
    F.SelectedDirBox.Add(Root, std::move(list));
    F.SaveDirCounters();
    // A reference into the box, so the changes and the later checks concern the stored entry and
    // not a copy.
    TExtensionList &l = F.SelectedDirBox.Objects(0);
    // Other values than the saved ones, so that a match further down can only come from the
    // restore.
    l.ICount = 99;
    l.IBytes = 990;
    l.SyncCount = 0;
    F.RestoreDirCounters();
    EXPECT_EQ(l.ICount, 3);
    EXPECT_EQ(l.IBytes, 30);
    EXPECT_EQ(l.SyncCount, 4u);
    // Sorting is switched on in the box and in the form, so that the clearing has something to
    // reset in both.
    F.SelectedDirBox.SetSorted(true);
    F.SortDirs = true;
    F.ClearDirList();
    EXPECT_EQ(F.SelectedDirBox.Count(), 0);
    EXPECT_FALSE(F.SelectedDirBox.Sorted());
    EXPECT_FALSE(F.SortDirs);
}

// ---- Summary and display line ----

TEST_F(SourcesTest, SelectionSummary)
{
    struct Case {
        // Applied to a fresh entry; whatever it leaves alone keeps its default and must not show
        // up in the text.
        std::function<void(TExtensionList &)> Set;
        TSubDirMode Mode;
        // Asks for the short form, in which a long filter text is cut.
        bool Short;
        QString Text;
    } cases[] = {
        {[](TExtensionList &) {}, TSubDirMode::sdmNormal, false, u" [all]"_s},
        {[&](TExtensionList &l) {
             // Three tags give "[-3]": minus for folders left out, followed by their number.
             for (const char *d : {"a", "b", "c"})
                 l.AddSubDir(Dir(QString::fromLatin1(d)));
             l.TmPeriod.Mode = TTimeMode::tmLastDays;
             l.TmPeriod.Days = 7;
             // The time reference adds a letter right after the period: "[C]" here, "[B]" for
             // trBoth in the next case.
             l.TmPeriod.TmRef = TTimeRef::trCreate;
             // A name in the Exclude list is enough for the closing "[E]".
             l.Exclude.Add(u"TMP"_s);
         },
         TSubDirMode::sdmNormal, false, u" [-3] [not older than 7 days[C]] [E]"_s},
        {[](TExtensionList &l) {
             l.TmPeriod.Mode = TTimeMode::tmSpan;
             l.TmPeriod.Dat1 = EncodeDate(2024, 1, 2);
             l.TmPeriod.Dat2 = EncodeDate(2024, 3, 4);
             l.TmPeriod.TmRef = TTimeRef::trBoth;
             // Period and name filter share one pair of brackets and are joined by a comma.
             l.FFilter.SetMode(TFilterMode::fmExclude);
             l.FFilter.SetFilter(u"*.bak"_s);
             // This mode gives "[I]" even while the Include list is empty.
             l.InclMode = TIncludeMode::buInclude;
         },
         TSubDirMode::sdmNormal, false, u" [from 2024/01/02 to 2024/03/04[B], all except *.bak] [I]"_s},
        {[](TExtensionList &l) {
             l.FFilter.SetMode(TFilterMode::fmInclude);
             // A regular expression is marked with "R:". In the short form 25 characters of this
             // one remain, followed by "..".
             l.FFilter.SetRegular(true);
             l.FFilter.SetFilter(u"^report-[0-9]+-final-version\\.txt$"_s);
         },
         TSubDirMode::sdmNormal, true, u" [only R:^report-[0-9]+-final-vers..]"_s},
        {[](TExtensionList &l) {
             // Attributes are written with their sign, so wanted archive and unwanted hidden
             // become "[+a-h]". As no name filter is set, the bracket starts with "all".
             l.Attributes.Archive = TAttrMode::amInclude;
             l.Attributes.Hidden = TAttrMode::amExclude;
             l.SizeLimits.Mode = TSizeMode::szBetween;
             l.SizeLimits.MinSize = 100;
             l.SizeLimits.MaxSize = 200;
             // Tagged-only mode turns the sign to plus; with no tag at all the number is still
             // shown, as "[+0]".
             l.IncludeDirs = true;
         },
         TSubDirMode::sdmNormal, false, u" [+0] [all [+a-h] 100 B..200 B]"_s},
        {[](TExtensionList &l) {
             l.TmPeriod.Mode = TTimeMode::tmToday;
             // Times of day are fractions of a day, so 0.5 reads 12:00:00.
             l.TmPeriod.DayTime = 0.5;
             l.SizeLimits.Mode = TSizeMode::szSmaller;
             l.SizeLimits.MaxSize = 50;
         },
         TSubDirMode::sdmFiles, false, u" [F] [today from 12:00:00 <50 B]"_s},
        {[](TExtensionList &l) {
             l.FFilter.SetMode(TFilterMode::fmInclude);
             // In a file entry the name filter is followed by "..", although the short form is not
             // asked for and nothing is cut.
             l.FFilter.SetFilter(u"a.txt"_s);
         },
         TSubDirMode::sdmFiles, false, u" [F] [only a.txt..]"_s},
    };
    for (const Case &c : cases) {
        TExtensionList list = Entry(F, Root, c.Mode);
        c.Set(list);
        QString text;
        F.GetSelectionSummary(list, c.Short, text);
        EXPECT_EQ(text, c.Text);
    }
}

TEST_F(SourcesTest, EntryLine)
{
    TExtensionList list = Entry(F, Root);
    // A placeholder nobody defines stays in the line as it is written.
    list.VPath = u"%nosuchplaceholder%/x"_s;
    list.ICount = 1;
    list.IBytes = 3;
    QString text;
    // The last argument asks for the second line with the totals.
    F.GetDirEntryText(list, true, text, true);
    EXPECT_EQ(text, u"%nosuchplaceholder%/x [all]\n   1 file totaling "_s + ByteSizeText(false, 3));
    // For an entry that cannot be reached the note takes the place of the summary.
    list.IsAvailable = false;
    F.GetDirEntryText(list, true, text, false);
    EXPECT_EQ(text, u"%nosuchplaceholder%/x (not available)"_s);
    list.VPath = Root;
    // A volume label is given as well, yet with NoVolCheck set the line consists of the path and
    // the note alone.
    list.VName = u"NOSUCHLABEL"_s;
    F.NoVolCheck = true;
    F.GetDirEntryText(list, false, text, false);
    EXPECT_EQ(text, Root + u" (not available)"_s);
}

TEST_F(SourcesTest, AvailabilityFollowsTheDirectory)
{
    Mk(Root + u"/here"_s);
    for (const QString &p : {Root + u"/here"_s, Root + u"/gone"_s}) {
        TExtensionList list = Entry(F, p);
        list.IsAvailable = !p.endsWith(u"here"_s); // both wrong at first
        F.SelectedDirBox.Add(p, std::move(list));
    }
    // Must correct the flag in both directions and carry the result on to the enabled state and
    // the text of each row.
    F.UpdateDirAvailability();
    EXPECT_TRUE(F.SelectedDirBox.Objects(0).IsAvailable);
    EXPECT_TRUE(F.SelectedDirBox.ItemEnabled(0));
    EXPECT_EQ(F.SelectedDirBox.Strings(0), Root + u"/here [all]"_s);
    EXPECT_FALSE(F.SelectedDirBox.Objects(1).IsAvailable);
    EXPECT_FALSE(F.SelectedDirBox.ItemEnabled(1));
    EXPECT_EQ(F.SelectedDirBox.Strings(1), Root + u"/gone (not available)"_s);
}

TEST_F(SourcesTest, TheOnlyEntryIsRescannedWhenItComesBack)
{
    // Only the path is fixed here; the folder itself appears later, when File writes into it.
    const QString dir = Root + u"/later"_s;
    TExtensionList list = Entry(F, dir);
    list.IsAvailable = false;
    F.SelectedDirBox.Add(dir, std::move(list));
    File(u"later/a.txt"_s, "12");
    F.UpdateDirAvailability();
    EXPECT_TRUE(F.SelectedDirBox.Objects(0).IsAvailable);
    // The count was 0 when the entry was added, so 1 shows that a scan ran as part of the
    // availability update.
    EXPECT_EQ(F.SelectedDirBox.Objects(0).ICount, 1);
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 0);

    ASSERT_TRUE(QDir(dir).removeRecursively());
    F.UpdateDirAvailability();
    EXPECT_FALSE(F.SelectedDirBox.Objects(0).IsAvailable);
    // A row that is no longer available loses the selection, even if it is the only one.
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), -1);
    EXPECT_EQ(F.SelectedDirBox.Objects(0).ICount, 1); // the last numbers stay
}

// ---- Directory filters ----

TEST_F(SourcesTest, DirectoryFiltersTagMatchingDirectories)
{
    // "cache" lies at three depths, "x/x" holds a match inside a match, "Build2" differs in case
    // and "#tmp" begins with the character that has a special meaning in patterns.
    for (const char *d : {"cache", "deep/cache", "deep/x/cache", "build", "Build2", "#tmp", "x/x", "keep"})
        Mk(Dir(QString::fromLatin1(d)));
    const QString other = MakeTempDir(u"other"_s);
    Mk(other + u"/cache"_s);
    // The target of the link contains a folder "cache", which would be tagged if the search went
    // through the link.
    Link(Root + u"/lnk"_s, other);
    struct Case {
        // A single "#" introduces a regular expression, which ignores case here: "#^b" finds build
        // and Build2. A doubled "#" stands for the character itself, so "##tmp" finds "#tmp". A
        // pattern with slashes is matched against the path.
        QStringList Patterns;
        QStringList Tagged; // relative, with trailing "/"
    } cases[] = {
        // A match is not searched further; a link is never searched.
        {{u"cache"_s}, {u"cache/"_s, u"deep/cache/"_s, u"deep/x/cache/"_s}},
        {{u"x"_s}, {u"deep/x/"_s, u"x/"_s}},
        {{u"##tmp"_s}, {u"#tmp/"_s}},
        {{u"#^b"_s}, {u"build/"_s, u"Build2/"_s}},
        {{u"*/deep/*"_s}, {u"deep/"_s}},
        // A refused pattern is skipped; the others still apply.
        {{u"#("_s, u""_s, u"#"_s, u"keep"_s}, {u"keep/"_s}},
    };
    for (const Case &c : cases) {
        TExtensionList list = Entry(F, Root);
        list.AddSubDir(Dir(u"keep"_s)); // by hand
        list.DirMask = c.Patterns;
        F.ApplyDirFilters(list, true, true);
        // The tag set by hand is there in each case. The loop skips "keep/" so that it is not
        // expected twice when a pattern finds it too.
        QStringList expected = {Dir(u"keep"_s)};
        for (const QString &t : c.Tagged)
            if (t != u"keep/"_s)
                expected.append(Root + QLatin1Char('/') + t);
        // Tags are kept in case-sensitive order, so "Build2/" comes before "build/".
        expected.sort(Qt::CaseSensitive);
        EXPECT_EQ(list.SubDirList.Texts(), expected) << c.Patterns.join(u',').toStdString();
        // A tag is marked exactly when a pattern matches its folder. In the last case this also
        // holds for "keep/", which was tagged by hand before the pattern was applied.
        for (int i = 0; i < list.SubDirList.Count(); ++i)
            EXPECT_EQ(list.IsFilterMarked(i), c.Tagged.contains(list.SubDirList.Strings(i).mid(Root.length() + 1)))
                << list.SubDirList.Strings(i).toStdString();

        // Removing takes every tag of the patterns away, also the hand-made
        // one they matched.
        F.ApplyDirFilters(list, false, false);
        EXPECT_EQ(list.SubDirList.Count(), c.Tagged.contains(u"keep/"_s) ? 0 : 1) << c.Patterns.join(u',').toStdString();
    }
}

TEST_F(SourcesTest, DirectoryFiltersDecideWhatAScanCounts)
{
    File(u"src/a.c"_s, "1");
    File(u"node_modules/m.js"_s, "12");
    File(u"lib/node_modules/n.js"_s, "123");
    TExtensionList list = Entry(F, Root);
    // Both folders of this name get a tag, the one at the top and the one below lib, which leaves
    // only a.c with its 1 byte.
    list.DirMask = {u"node_modules"_s};
    F.ApplyDirFilters(list, true, false);
    ASSERT_TRUE(F.ScanSourceDir(list, false));
    EXPECT_EQ(list.IBytes, 1);
    // The same tags now read the other way round: only m.js and n.js below the tagged folders
    // count.
    list.IncludeDirs = true;
    ASSERT_TRUE(F.ScanSourceDir(list, false));
    EXPECT_EQ(list.IBytes, 2 + 3);
}

// ---- Preview ----

TEST_F(SourcesTest, PreviewListsWhatARunTakes)
{
    File(u"a.txt"_s, "123");
    File(u"b.log"_s, "12");
    // This file appears in neither of the two listings below and in none of their counts.
    File(u"Velkor.LOCK"_s, "1");
    File(u"ex/e.txt"_s, "1");
    File(u"ex/deep/d.txt"_s, "1");
    File(u"in/i.txt"_s, "1234");
    TExtensionList list = Entry(F, Root);
    list.Exclude.Add(u"LOG"_s);
    list.AddSubDir(Dir(u"ex"_s));

    // AExcluded turns the question round to what a run leaves out; AFull writes folders with their
    // whole path instead of "./".
    auto Run = [&](bool AExcluded, bool AFull) {
        int count = 0;
        int64_t bytes = 0;
        TStringList lines;
        F.ScanPreview(Root, QString(), QString(), false, AExcluded, AFull, false, count, bytes, lines, list);
        QStringList names;
        for (int i = 0; i < lines.Count(); ++i) {
            const QString &s = lines.Strings(i);
            // File lines read " name|date|size". Cutting at the first bar removes the date, which
            // differs from run to run. The first character tells the kind: a blank for a file, "#"
            // for a tagged folder, "*" for a visited one.
            names.append(s.section(u'|', 0, 0));
            // The object stored with a folder line is the number of files listed for it, so
            // "*./in=1" means one file in "in".
            if (s.startsWith(u'*'))
                names.last() += u'=' + lines.Objects(i).toString();
        }
        // The order in which folders and files are read is not part of what is checked.
        std::sort(names.begin(), names.end());
        return std::make_tuple(names, count, bytes, lines);
    };
    {
        auto [names, count, bytes, lines] = Run(false, false);
        EXPECT_EQ(names, (QStringList{u" a.txt"_s, u" i.txt"_s, u"#./ex"_s, u"*./=1"_s, u"*./in=1"_s}));
        EXPECT_EQ(count, 2);
        // a.txt with 3 bytes and i.txt with 4.
        EXPECT_EQ(bytes, 7);
        // One line is compared in full here, date and size included, as the sorted names no longer
        // hold them.
        const int a = lines.IndexOf(u" a.txt|"_s + FormatDateTime(u"c"_s, GetFileAge(Root + u"/a.txt"_s, false))
                                    + u'|' + ByteSizeText(false, 3));
        EXPECT_GE(a, 0);
    }
    {
        // Excluded mode: the unselected file, and the tagged folder whole.
        auto [names, count, bytes, lines] = Run(true, true);
        // The tagged folder's subfolders are visited and stay whole too.
        QStringList expected = {u" b.log"_s, u"#"_s + Root + u"/ex"_s, u"#"_s + Root + u"/ex/deep"_s,
                                u"*"_s + Root + u"=1"_s, u"*"_s + Root + u"/in=0"_s};
        // Root is a temporary path, so the expected lines are sorted by the same rule as the
        // result.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        // Files inside the tagged folder are not counted one by one; b.log with its 2 bytes is all
        // that adds to the totals.
        EXPECT_EQ(count, 1);
        EXPECT_EQ(bytes, 2);
    }
}

TEST_F(SourcesTest, PreviewFollowsLinksOnlyWithTheOptionAndNotInCircles)
{
    File(u"a/fa.txt"_s, "1");
    File(u"b/fb.txt"_s, "12");
    Link(Root + u"/a/l1"_s, Root + u"/b"_s);
    Link(Root + u"/b/l2"_s, Root + u"/a"_s);
    Link(Root + u"/b/up"_s, Root);
    for (bool junctions : {false, true}) {
        F.UseJunctions = junctions;
        TExtensionList list = Entry(F, Root);
        int count = 0;
        int64_t bytes = 0;
        TStringList lines;
        F.ScanPreview(Root, QString(), QString(), false, false, false, false, count, bytes, lines, list);
        // With links followed, each of the two files is found once directly and once through the
        // link in the other folder.
        EXPECT_EQ(count, junctions ? 4 : 2) << junctions;
        EXPECT_EQ(lines.IndexOf(u"*./b/up"_s), -1);
    }
}

TEST_F(SourcesTest, PreviewByArchiveBit)
{
    File(u"a.txt"_s, "1");
    File(u"b.txt"_s, "1");
    File(u"c.log"_s, "1");
    if (!UserXattrsSupported(Root))
        GTEST_SKIP() << "no user xattrs here";
    uint32_t attr = 0;
    // The present attributes are read first, so that only the archive bit is taken away and the
    // others stay.
    ASSERT_EQ(GetFileAttr(Root + u"/b.txt"_s, false, attr), 0u);
    ASSERT_EQ(SetFileAttr(Root + u"/b.txt"_s, attr & ~uint32_t(faArchive), false), 0u);
    F.UseArchivCB.SetChecked(true);
    F.cbArchFile.SetChecked(true);
    TExtensionList list = Entry(F, Root);
    // c.log is out by its type and must not turn up in either listing, whatever its archive bit
    // says.
    list.Exclude.Add(u"LOG"_s);
    for (bool excluded : {false, true}) {
        int count = 0;
        int64_t bytes = 0;
        TStringList lines;
        F.ScanPreview(Root, QString(), QString(), false, excluded, false, true, count, bytes, lines, list);
        // Stops the test on a mismatch, because the next check reads the second line of the
        // listing.
        ASSERT_EQ(count, 1);
        // Only selected files count; the archive bit decides between them.
        EXPECT_TRUE(lines.Strings(1).startsWith(excluded ? u" b.txt|"_s : u" a.txt|"_s)) << excluded;
    }
}
