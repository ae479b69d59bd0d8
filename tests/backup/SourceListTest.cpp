/*
 * Drives the list of source folders in a TBackupForm through adding, dropping, replacing,
 * removing, sorting, clicking and pulling out a stick, with real folders on disk but a made-up
 * mount table. Two positions matter throughout: the current row, SelectedDirBox.ItemIndex(), and
 * the shown entry, held as the pair F.LastIndex and F.ExtList. They can differ, and an operation
 * that moves rows has to keep both right. Many tests set the edit status to esSaved just before
 * the step under test, so that the status afterwards tells whether that step changed the task.
 * Message boxes are answered and recorded by Messages, while dialogs are answered by callbacks
 * that must be set before the click that opens them.
 */
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/FakeVolumes.h"
#include "core/FormatSettings.h"
#include "core/Settings.h"
#include "core/TextFilter.h"
#include "platform/FileSystem.h"
#include "platform/MountWatcher.h"
#include "ui/ListTestViews.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;
using vl::test::WriteBytes;

namespace {

// The members are built in the order of declaration and before SetUp runs, so the form exists
// before the fake mount table does. They are destroyed in reverse: F goes first, while the message
// recorder and the volumes still stand.
class SourceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Expected texts are compared literally, so the formatting must not depend on the locale
        // of the machine.
        SetFormatSettings(TFormatSettings::Invariant());
        Root = MakeTempDir(u"srclist"_s);
        // Needs Root to be set already, because Table() writes it into the mount lines.
        Volumes = std::make_unique<test::TFakeVolumes>(Table(true));
        // Yes is the default, so a question lets the action go on; a test that wants a refusal
        // sets mrNo itself.
        Messages.Answer = mrYes;
        F.SetEditStatus(TEditStatus::esSaved);
    }
    // The machine: the test folder on a fixed disk, the stick "USB" at
    // Root/USB while plugged in; nothing else is mounted.
    QByteArray Table(bool AStick) const
    {
        // The lines have the form of /proc/self/mountinfo. Root goes in as it is, so it must hold
        // no spaces, which separate the fields there. The stick's second number, 22, is the first
        // number of the disk's line, which makes the stick a child mount of the test folder.
        QByteArray table = "22 1 8:2 / " + Root.toUtf8() + " rw - ext4 /dev/sda2 rw\n";
        if (AStick)
            table += "25 22 8:17 / " + Root.toUtf8() + "/USB rw - vfat /dev/sdb1 rw\n";
        return table;
    }
    // Root/AName with AData (folders made as needed).
    QString File(const QString &AName, const QByteArray &AData = "x")
    {
        const QString path = Root + u'/' + AName;
        // EXPECT and not ASSERT: the ASSERT macros return without a value, so they compile only in
        // void functions, and this one returns the path. MakeDirs reports success as 0.
        EXPECT_EQ(MakeDirs(path.left(path.lastIndexOf(u'/'))), 0u);
        WriteBytes(path, AData);
        return path;
    }
    QString Dir(const QString &AName)
    {
        const QString path = Root + u'/' + AName;
        EXPECT_EQ(MakeDirs(path), 0u);
        return path;
    }
    // An entry that is not available (its medium is away).
    void AddMissing(const QString &APath)
    {
        // Goes round AddSourceDir and appends straight to the list box, so there is no scan, no
        // question and no look at the disk. Form state that depends on missing entries is not
        // refreshed here; a test that needs it calls UpdateReplaceMenu() itself.
        TExtensionList list(F.NewPeriod, TSubDirMode::sdmNormal);
        list.VPath = list.SPath = APath;
        list.IsAvailable = false;
        F.SelectedDirBox.Add(APath, std::move(list));
    }
    QStringList Paths() const
    {
        // Reads SPath and not the row text, because the text of an unavailable row can carry the
        // suffix " (not available)".
        QStringList paths;
        for (int i = 0; i < F.SelectedDirBox.Count(); ++i)
            paths << F.SelectedDirBox.Objects(i).SPath;
        return paths;
    }
    // Index and pointer must name the same entry. The address is compared, not the path, so a
    // pointer left on another object fails even if the paths are equal. With -1 nothing may be
    // shown and the pointer must be null.
    void ExpectShown(int AIndex) const
    {
        EXPECT_EQ(F.LastIndex, AIndex);
        if (AIndex >= 0)
            EXPECT_EQ(F.ExtList, &F.SelectedDirBox.Objects(AIndex));
        else
            EXPECT_EQ(F.ExtList, nullptr);
    }

    QString Root;
    std::unique_ptr<test::TFakeVolumes> Volumes;
    test::TMessageRecorder Messages;
    TBackupForm F;
};

} // namespace

// ---- Adding ----

TEST_F(SourceListTest, AddingInsertsAfterTheCurrentEntryAndAsksAboutOverlaps)
{
    File(u"a/1.txt"_s);
    File(u"a/sub/2.txt"_s);
    File(u"b/3.doc"_s);
    EXPECT_EQ(F.AddSourceDir(Root + u"/b"_s, TSubDirMode::sdmNormal), 0);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    // A new entry goes to the current row plus one. With no current row that is -1 + 1 = 0, so "a"
    // lands above "b"; it then becomes current itself, which is why "a/sub" later goes to 0 + 1 =
    // 1, between the two.
    F.SelectedDirBox.SetItemIndex(-1);
    EXPECT_EQ(F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal), 0); // none current: at the top
    EXPECT_EQ(Paths(), QStringList({Root + u"/a"_s, Root + u"/b"_s}));
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 0);
    ExpectShown(0);
    // Both a/1.txt and a/sub/2.txt count, as sdmNormal takes in the subdirectories.
    EXPECT_EQ(F.SelectedDirBox.Objects(0).ICount, 2);
    EXPECT_TRUE(F.SelectedDirBox.Checked(0));
    EXPECT_TRUE(Messages.Texts.isEmpty());

    // Inside an entry with subdirectories: asked, and No adds nothing.
    Messages.Answer = mrNo;
    EXPECT_EQ(F.AddSourceDir(Root + u"/a/sub"_s, TSubDirMode::sdmNormal), -1);
    ASSERT_EQ(Messages.Texts.size(), 1);
    // The message counts entries from 1, so "existing entry 1" is row 0.
    EXPECT_EQ(Messages.Texts.at(0), u"Overlapping directories:\r\n%1/a/sub\r\noverlaps existing entry 1:\r\n"
                                    u"%1/a\r\n=> Add directory anyway?"_s.arg(Root));
    EXPECT_EQ(F.SelectedDirBox.Count(), 2);
    Messages.Answer = mrYes;
    EXPECT_EQ(F.AddSourceDir(Root + u"/a/sub"_s, TSubDirMode::sdmNormal), 1);
    EXPECT_EQ(Paths(), QStringList({Root + u"/a"_s, Root + u"/a/sub"_s, Root + u"/b"_s}));
    ExpectShown(1);
    EXPECT_EQ(F.ExtList->SPath, Root + u"/a/sub"_s);

    // A folder that is not there is not added.
    Messages.Texts.clear();
    // The recorder still answers Yes, so the -1 comes from the missing folder and not from a
    // refused question.
    EXPECT_EQ(F.AddSourceDir(Root + u"/nope"_s, TSubDirMode::sdmNormal), -1);
    EXPECT_EQ(Messages.Texts, QStringList(u"Directory \"%1/nope\" not found!"_s.arg(Root)));
    EXPECT_EQ(F.SelectedDirBox.Count(), 3);
}

TEST_F(SourceListTest, AFolderOfNoMountedVolumeIsAddedUnavailableAndTicked)
{
    File(u"a/1.txt"_s);
    ASSERT_EQ(F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal), 0);
    // No mount in the table covers this path, so the folder may merely be away and is accepted as
    // unavailable. "/nope" in the test before lies on the mounted disk, where its absence is
    // certain, and is refused with a message.
    const QString away = u"/media/away/docs"_s;
    EXPECT_EQ(F.AddSourceDir(away, TSubDirMode::sdmNormal), 1);
    EXPECT_FALSE(F.SelectedDirBox.Objects(1).IsAvailable);
    EXPECT_FALSE(F.SelectedDirBox.ItemEnabled(1));
    EXPECT_TRUE(F.SelectedDirBox.Checked(1));
    EXPECT_EQ(F.SelectedDirBox.Strings(1), away + u" (not available)"_s);
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 0); // the current entry stays
    ExpectShown(0);
    EXPECT_TRUE(F.miReplaceMissing.Enabled());
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

TEST_F(SourceListTest, FilesOfSeveralFoldersBecomeOneEntryPerFolder)
{
    const QString folder = Dir(u"folder"_s);
    File(u"folder/f.txt"_s);
    // One folder and three files from two folders give three entries: the folder itself, "one"
    // with two files and "two" with one. The space and the comma in the names check that the
    // filter takes a name whole and does not split it.
    const QStringList dropped{folder, File(u"one/Makefile"_s, "12"), File(u"one/a b.txt"_s, "1"),
                              File(u"two/x,y"_s, "123")};
    // Neighbours that must stay out: a case twin, another extension, and
    // in the second folder names like those of the first.
    File(u"one/MAKEFILE"_s);
    File(u"one/Makefile.bak"_s);
    File(u"two/Makefile"_s);
    File(u"two/a b.txt"_s);

    F.DropFiles(dropped);
    ASSERT_EQ(Paths(), QStringList({folder, Root + u"/one"_s, Root + u"/two"_s}));
    // The references are taken after the drop, when the list no longer changes in this test.
    const TExtensionList &one = F.SelectedDirBox.Objects(1);
    const TExtensionList &two = F.SelectedDirBox.Objects(2);
    EXPECT_EQ(F.SelectedDirBox.Objects(0).SubDirMode, TSubDirMode::sdmNormal);
    EXPECT_EQ(one.SubDirMode, TSubDirMode::sdmFiles);
    EXPECT_EQ(two.SubDirMode, TSubDirMode::sdmFiles);
    EXPECT_EQ(one.FFilter.Mode(), TFilterMode::fmInclude);
    EXPECT_FALSE(one.FFilter.Regular());
    // The scans count exactly the dropped files of each folder.
    EXPECT_EQ(one.ICount, 2);
    // "12" and "1" make 2 + 1 = 3 bytes. Counting any of the neighbours written above, one byte
    // each, would raise the sum.
    EXPECT_EQ(one.IBytes, 3);
    EXPECT_EQ(two.ICount, 1);
    EXPECT_EQ(two.IBytes, 3);
    for (const char *name : {"Makefile", "a b.txt"})
        EXPECT_TRUE(one.FFilter.MatchesFilter(QString::fromUtf8(name))) << name;
    // The names match with their case, so "MAKEFILE" is no match for "Makefile". "x,y" belongs to
    // the other folder, so its name must not leak into this entry's filter.
    for (const char *name : {"MAKEFILE", "Makefile.bak", "x,y"})
        EXPECT_FALSE(one.FFilter.MatchesFilter(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(two.FFilter.MatchesFilter(u"x,y"_s));
    EXPECT_FALSE(two.FFilter.MatchesFilter(u"Makefile"_s));
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 2);
    ExpectShown(2);
}

TEST_F(SourceListTest, SeveralTreeFoldersAreAddedAsTheUserTicksThem)
{
    const QString a = Dir(u"a"_s), b = Dir(u"b"_s), c = Dir(u"c"_s);
    test::TScriptedViews views;
    QStringList offered;
    views.OnSelectListItems = [&](TSelectListItemsDialog &D) {
        offered = D.clItems.Texts();
        // The row number refers to the dialog's sorted list a, b, c, not to the order of selection
        // c, a, b. The boxes start ticked: "a" and "c" are added without being touched.
        D.clItems.UserCheck(1, false); // b
        D.OKBtn.UserClick();
    };
    ASSERT_TRUE(F.ShellTreeView.UserSelectPaths({c, a, b}));
    EXPECT_EQ(F.edFolder.Text(), u"3 directories selected!"_s);
    F.AddBtnClick();
    EXPECT_EQ(offered, QStringList({a, b, c}));
    // The dialog decides which folders are added, the tree decides their order: c, a, b without b
    // gives c, a.
    EXPECT_EQ(Paths(), QStringList({c, a})); // in the order selected
    EXPECT_EQ(F.ShellTreeView.Paths(), QStringList(c));
    EXPECT_EQ(F.pcSelect.ActivePage(), TBackupForm::kSelPageSubDirs);
}

// ---- Replacing ----

TEST_F(SourceListTest, MissingEntriesAreReplacedAsTheUserTicksThem)
{
    File(u"a/1.txt"_s);
    File(u"USB/new/1.txt"_s);
    F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal);
    AddMissing(u"/media/y"_s);
    AddMissing(u"/media/x"_s);
    // The two missing entries were added behind the form's back, so the menu state has to be
    // brought up to date by hand.
    F.UpdateReplaceMenu();
    test::TScriptedViews views;
    views.OnSelectListItems = [&](TSelectListItemsDialog &D) {
        // The dialog sorts the paths, while the list holds y in row 1 and x in row 2. Ticking
        // dialog row 0 must therefore replace list row 2, which the paths checked below confirm.
        // Unlike the dialog for adding, this one starts with nothing ticked.
        EXPECT_EQ(D.clItems.Texts(), QStringList({u"/media/x"_s, u"/media/y"_s}));
        EXPECT_FALSE(D.clItems.Checked(0) || D.clItems.Checked(1));
        D.clItems.UserCheck(0, true); // x
        D.OKBtn.UserClick();
    };
    QStringList captions;
    // Stands in for the folder dialog: it writes the choice to ADir and returns true for accepted.
    // The captions are collected to show that the unticked entry was not asked about.
    F.OnPhDirDialog = [&](QPoint, const QString &ACaption, const QString &, QString &ADir) {
        captions << ACaption;
        ADir = Root + u"/USB/new"_s;
        return true;
    };
    F.pmiReplDirClick();
    EXPECT_EQ(captions, QStringList(u"Replacement for /media/x"_s));
    EXPECT_EQ(Paths(), QStringList({Root + u"/a"_s, u"/media/y"_s, Root + u"/USB/new"_s}));
    const TExtensionList &replaced = F.SelectedDirBox.Objects(2);
    EXPECT_EQ(replaced.VName, u"USB"_s); // a removable medium keeps its label
    EXPECT_TRUE(replaced.IsAvailable);
    EXPECT_TRUE(F.SelectedDirBox.ItemEnabled(2));
    EXPECT_FALSE(F.SelectedDirBox.ItemEnabled(1));
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 0); // the earlier current entry
}

TEST_F(SourceListTest, AFailedReplacementLeavesTheEntryAsItWas)
{
    File(u"old/a.txt"_s, "1");
    File(u"old/b.doc"_s, "22");
    File(u"new/c.pdf"_s, "333");
    ASSERT_EQ(F.AddSourceDir(Root + u"/old"_s, TSubDirMode::sdmNormal), 0);
    // The reference is used across both replacements below, which relies on the entry being
    // changed in place and not removed and added again.
    TExtensionList &entry = F.SelectedDirBox.Objects(0);
    // With the filter on TXT the scan counts a.txt and leaves out b.doc, so ICount is 1. Together
    // with the include mode set below, this gives the entry settings that a failed replacement
    // could lose.
    entry.EFilter.SetMode(TFilterMode::fmInclude);
    entry.EFilter.SetFilter(u"TXT"_s);
    ASSERT_TRUE(F.ScanSourceDir(entry, false));
    entry.InclMode = TIncludeMode::buInclude;
    const int includeCount = entry.Include.Count();
    ASSERT_GT(includeCount, 0);
    F.SetEditStatus(TEditStatus::esSaved);

    QString answer;
    QString caption;
    // "answer" is captured by reference, so one callback serves both the failing and the
    // succeeding call.
    F.OnPhDirDialog = [&](QPoint, const QString &ACaption, const QString &, QString &ADir) {
        caption = ACaption;
        ADir = answer;
        return true;
    };
    answer = Root + u"/gone"_s;
    F.ReplaceSourceDir(QString(), 0);
    EXPECT_EQ(caption, u"Replacement for %1/old"_s.arg(Root));
    EXPECT_EQ(Messages.Texts, QStringList(u"Directory \"%1/gone\" not found!"_s.arg(Root)));
    EXPECT_EQ(entry.VPath, Root + u"/old"_s);
    EXPECT_EQ(entry.SPath, Root + u"/old"_s);
    // The folder was refused, so the include list, both modes, the filter text and the count must
    // all survive, and the task must still count as saved.
    EXPECT_EQ(entry.Include.Count(), includeCount);
    EXPECT_EQ(entry.InclMode, TIncludeMode::buInclude);
    EXPECT_EQ(entry.EFilter.Mode(), TFilterMode::fmInclude);
    EXPECT_EQ(entry.EFilter.GetFilter(), u"TXT"_s);
    EXPECT_EQ(entry.ICount, 1);
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);

    answer = Root + u"/new"_s;
    F.ReplaceSourceDir(QString(), 0);
    EXPECT_EQ(entry.SPath, Root + u"/new"_s);
    // A successful replacement drops the settings made for the old folder. With the TXT filter
    // still on, c.pdf would not count; the 1 file of 3 bytes shows that the scan ran without it.
    EXPECT_EQ(entry.EFilter.Mode(), TFilterMode::fmOff);
    EXPECT_EQ(entry.InclMode, TIncludeMode::buExclude);
    EXPECT_EQ(entry.ICount, 1);
    EXPECT_EQ(entry.IBytes, 3);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    ExpectShown(0);
}

// ---- Removing unavailable entries ----

TEST_F(SourceListTest, RemovingUnavailableEntriesKeepsOrClampsTheCurrentIndex)
{
    const struct {
        int Current;
        // The list is a, x, b, y, and removing x and y leaves a in row 0 and b in row 1. The row
        // number is kept, not the entry: current row 1 was x and is b afterwards. Row 3 is past
        // the new end and is cut to the last row, 1; with -1 there is still no current row.
        int Expected;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {-1, -1}};
    File(u"a/1.txt"_s);
    File(u"b/1.txt"_s);
    for (const auto &c : cases) {
        F.ClearDirList();
        F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal);
        AddMissing(u"/media/x"_s);
        // Makes x current so that b goes in behind it, at row 2; otherwise the order checked below
        // would not come about.
        F.SelectedDirBox.SetItemIndex(1);
        F.AddSourceDir(Root + u"/b"_s, TSubDirMode::sdmNormal);
        AddMissing(u"/media/y"_s);
        ASSERT_EQ(Paths(), QStringList({Root + u"/a"_s, u"/media/x"_s, Root + u"/b"_s, u"/media/y"_s}));
        // Puts the shown entry on one that is about to go, apart from the current row set next, so
        // the removal has to let go of it.
        F.ShowDirSettings(3, false, true, false, false); // the pages show a missing one
        F.SelectedDirBox.SetItemIndex(c.Current);
        F.SetEditStatus(TEditStatus::esSaved);

        F.pmiRemoveClick();
        EXPECT_EQ(Paths(), QStringList({Root + u"/a"_s, Root + u"/b"_s})) << c.Current;
        EXPECT_EQ(F.SelectedDirBox.ItemIndex(), c.Expected) << c.Current;
        ExpectShown(c.Expected);
        EXPECT_FALSE(F.miRemoveMissing.Enabled());
        EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    }
}

// ---- Order ----

TEST_F(SourceListTest, MovingAndSortingKeepTheShownEntry)
{
    for (const char *name : {"c", "a", "b"})
        File(QString::fromUtf8(name) + u"/1.txt"_s);
    for (const char *name : {"c", "a", "b"})
        F.AddSourceDir(Root + u'/' + QString::fromUtf8(name), TSubDirMode::sdmNormal);
    // The rows are c, a, b at this point. Sorting takes the shown c from row 0 to row 2, and
    // LastIndex and ExtList have to go with it.
    F.ShowDirSettings(0, false, true, false, false); // c
    F.SetEditStatus(TEditStatus::esSaved);

    F.SortBtnClick();
    EXPECT_TRUE(F.SortDirs);
    EXPECT_EQ(F.SortBtn.Tag(), 1);
    EXPECT_EQ(Paths(), QStringList({Root + u"/a"_s, Root + u"/b"_s, Root + u"/c"_s}));
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 2);
    ExpectShown(2);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    // Switching off does not bring back the order c, a, b from before.
    F.SortBtnClick(); // off again: the order stays
    EXPECT_EQ(F.SortBtn.Tag(), 0);
    EXPECT_EQ(Paths(), QStringList({Root + u"/a"_s, Root + u"/b"_s, Root + u"/c"_s}));

    // Moves the current row to "a" without showing it: the pages stay on c in row 2, so the moves
    // below can tell the two positions apart.
    F.SelectedDirBox.SetItemIndex(0);
    F.UpBtnClick(); // nothing above
    EXPECT_EQ(Paths().first(), Root + u"/a"_s);
    F.DownBtnClick(); // a passes b
    EXPECT_EQ(Paths(), QStringList({Root + u"/b"_s, Root + u"/a"_s, Root + u"/c"_s}));
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 1);
    ExpectShown(2);
    F.DownBtnClick(); // a passes the shown c, which takes its place
    EXPECT_EQ(Paths(), QStringList({Root + u"/b"_s, Root + u"/c"_s, Root + u"/a"_s}));
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 2);
    ExpectShown(1);
    // Now the current and the shown row are both 1, where c stands.
    F.SelectedDirBox.SetItemIndex(1);
    F.UpBtnClick(); // the shown entry moves: the pages follow it
    EXPECT_EQ(Paths(), QStringList({Root + u"/c"_s, Root + u"/b"_s, Root + u"/a"_s}));
    ExpectShown(0);
    EXPECT_EQ(F.ExtList->SPath, Root + u"/c"_s);
    EXPECT_FALSE(F.SortDirs);
}

// ---- The list ----

TEST_F(SourceListTest, ATickedBoxActsOnItsOwnRow)
{
    File(u"a/1.txt"_s, "1");
    File(u"b/1.txt"_s, "22");
    F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal);
    F.AddSourceDir(Root + u"/b"_s, TSubDirMode::sdmNormal);
    F.SelectedDirBox.SetItemIndex(0);
    F.SetEditStatus(TEditStatus::esSaved);

    // Row 0 stays current while the box of row 1 is changed, so code that took the current row
    // instead of the ticked one would untick "a".
    ASSERT_TRUE(F.SelectedDirBox.UserCheck(1, false));
    EXPECT_FALSE(F.SelectedDirBox.Objects(1).Selected);
    EXPECT_TRUE(F.SelectedDirBox.Objects(0).Selected);
    EXPECT_TRUE(F.SelectedDirBox.Checked(0));
    // With "b" unticked, the total is the 1 file of 1 byte in "a"; with both it would be 2 files
    // and 3 bytes.
    EXPECT_EQ(F.lblSum.Caption(), TBackupForm::FilesTotalText(1, 1));
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
}

TEST_F(SourceListTest, AClickedEntryIsShownAndAVanishedOneIsRefused)
{
    File(u"a/1.txt"_s);
    File(u"b/1.txt"_s);
    F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal);
    F.AddSourceDir(Root + u"/b"_s, TSubDirMode::sdmNormal);
    std::vector<std::function<void()>> posted;
    // Holds back the calls the form wants run later, so the test can change the list between the
    // click and the showing.
    F.OnPostCall = [&](std::function<void()> ACall) { posted.push_back(std::move(ACall)); };

    ASSERT_TRUE(F.SelectedDirBox.UserSelect(0));
    ASSERT_EQ(posted.size(), 1u);
    // "a" was clicked in row 0 and now stands in row 1. The posted call has to show it there and
    // must not go by the row number of the click.
    F.SelectedDirBox.Exchange(0, 1); // the list changes before the call runs
    posted.front()();
    ExpectShown(1);
    EXPECT_EQ(F.ExtList->SPath, Root + u"/a"_s);

    ASSERT_TRUE(QDir(Root + u"/b"_s).removeRecursively());
    ASSERT_TRUE(F.SelectedDirBox.UserSelect(0));
    // Still the one call from before: a vanished folder is refused during the selection itself,
    // and no showing is posted.
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_FALSE(F.SelectedDirBox.Objects(0).IsAvailable);
    EXPECT_FALSE(F.SelectedDirBox.ItemEnabled(0));
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 1); // back to the shown one
    EXPECT_TRUE(F.miReplaceMissing.Enabled());
}

// Showing an entry fills each of its pages, also without a new tree; the
// showing changes nothing in the task. Removing the shown last entry
// empties the tree.
TEST_F(SourceListTest, ShowingAnEntryFillsEveryPageOfIt)
{
    File(u"a/sub/1.txt"_s);
    File(u"f/2.txt"_s);
    ASSERT_EQ(F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal), 0);
    ASSERT_EQ(F.AddSourceDir(Root + u"/f"_s, TSubDirMode::sdmFiles), 1);
    TExtensionList &normal = F.SelectedDirBox.Objects(0);
    // These fields are set on the entry directly, so the controls can get the values only by the
    // showing. The days differ, 7 and 3, so that a value left over from the other entry is
    // noticed.
    normal.IncludeDirs = true;
    normal.InclMode = TIncludeMode::buInclude;
    normal.TmPeriod.Days = 7;
    F.SelectedDirBox.Objects(1).TmPeriod.Days = 3;
    F.SetEditStatus(TEditStatus::esSaved);
    const struct {
        int Index;
        const char16_t *FilterCaption;
        bool DirModes, IncludeDirs, Only;
        // The folder entry comes twice, before and after the files entry, to see that what the
        // files entry hides or resets comes back.
        int Days;
    } rows[] = {
        {0, u"Settings", true, true, true, 7},
        {1, u"Files", false, false, false, 3},
        {0, u"Settings", true, true, true, 7},
    };
    for (const auto &r : rows) {
        F.ShowDirSettings(r.Index, false, true, false, false);
        ExpectShown(r.Index);
        EXPECT_EQ(F.FilterBtn.Caption(), QString::fromUtf16(r.FilterCaption)) << r.Index;
        EXPECT_EQ(F.rbIncludeDirs.Visible(), r.DirModes) << r.Index;
        EXPECT_EQ(F.rbIncludeDirs.Checked(), r.IncludeDirs) << r.Index;
        EXPECT_EQ(F.IncludeRB.Checked(), r.Only) << r.Index;
        EXPECT_EQ(F.ExcludeRB.Checked(), !r.Only) << r.Index;
        EXPECT_EQ(F.edDays.Value(), r.Days) << r.Index;
        EXPECT_EQ(F.EditStatus, TEditStatus::esSaved) << r.Index;
    }
    // Filling the controls must not write back into the entry, even after the files entry has set
    // them differently.
    EXPECT_TRUE(normal.IncludeDirs);
    EXPECT_EQ(normal.InclMode, TIncludeMode::buInclude);

    // The loop above passed false as the fourth argument; with true, a tree must be there
    // afterwards, which gives the removals below something to empty.
    F.ShowDirSettings(0, false, true, true, false);
    ASSERT_NE(F.DirTreeView.Root(), nullptr);
    // The higher row goes first, so the shown entry keeps row 0 and is the last one left when it
    // is removed.
    F.RemoveSourceItem(1);
    F.RemoveSourceItem(0);
    EXPECT_EQ(F.DirTreeView.Root(), nullptr);
    ExpectShown(-1);
}

TEST_F(SourceListTest, TheHoverHintAddsWhatTheRowCannotShow)
{
    File(u"a/1.txt"_s, "1");
    F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal);
    AddMissing(u"/media/x"_s);
    const QString counts = TBackupForm::FilesTotalText(1, 1);
    // VlSettings is shared by the whole program, so the value is kept and put back at the end. The
    // loop uses EXPECT and not ASSERT, so a failed case does not skip the restoring.
    const bool hints = VlSettings.ViewSettings.ShowToolTips;
    const struct {
        int Row;
        bool Elided;
        bool Hints;
        bool Busy;
        QString Hint;
    } cases[] = {
        {0, false, true, false, u"   "_s + counts},
        {0, true, true, false, Root + u"/a [all]\n   "_s + counts},
        {1, false, true, false, QString()},
        {1, true, true, false, u"not available"_s},
        {2, false, true, false, QString()},
        // Hints switched off in the program settings, or an entry being shown.
        {0, true, false, false, QString()},
        {0, true, true, true, QString()},
    };
    for (const auto &c : cases) {
        VlSettings.ViewSettings.ShowToolTips = c.Hints;
        F.UpdateBusy = c.Busy;
        EXPECT_EQ(F.EntryHintText(c.Row, c.Elided), c.Hint) << c.Row << c.Elided << c.Hints << c.Busy;
    }
    VlSettings.ViewSettings.ShowToolTips = hints;
    F.UpdateBusy = false;
}

// ---- Availability ----

TEST_F(SourceListTest, AnEntryOnAStickFollowsTheMountTable)
{
    File(u"USB/docs/1.txt"_s, "1");
    const QString docs = Root + u"/USB/docs"_s;
    ASSERT_EQ(F.AddSourceDir(docs, TSubDirMode::sdmNormal), 0);
    EXPECT_EQ(F.SelectedDirBox.Objects(0).VName, u"USB"_s);
    TMountWatcher watcher;
    // The callback holds the fixture; the watcher is local to the test and is gone before the
    // fixture is.
    watcher.AddCallback([this] { F.MountsChanged(); });

    // Just the mount table changes: USB/docs is still there on the disk. The entry must become
    // unavailable because of the table, not because its folder cannot be found.
    Volumes->SetMountInfo(Table(false)); // pulled out
    ASSERT_TRUE(watcher.Poll());
    EXPECT_FALSE(F.SelectedDirBox.Objects(0).IsAvailable);
    EXPECT_FALSE(F.SelectedDirBox.ItemEnabled(0));
    // The sole entry is unavailable, so no row is left that could be current.
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), -1);

    // Written while the stick counts as away, so the file count of 2 further down can come only
    // from a new scan.
    File(u"USB/docs/2.txt"_s, "22");
    Volumes->SetMountInfo(Table(true)); // back: rescanned and shown
    ASSERT_TRUE(watcher.Poll());
    EXPECT_TRUE(F.SelectedDirBox.Objects(0).IsAvailable);
    EXPECT_TRUE(F.SelectedDirBox.ItemEnabled(0));
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), 0);
    EXPECT_EQ(F.SelectedDirBox.Objects(0).ICount, 2);
    ExpectShown(0);
}

// ---- The window while a long operation runs ----

TEST_F(SourceListTest, NestedStatusWindowsKeepTheWindowDisabledUntilTheLastCloses)
{
    F.OpenStatusWindow(u"outer"_s, QString(), 10, false);
    F.OpenStatusWindow(u"inner"_s, QString(), 10, true);
    EXPECT_FALSE(F.Form.Enabled());
    // Two windows were opened, so the first close leaves one open and the form must stay disabled;
    // a plain on/off flag would enable it here.
    F.CloseStatusWindow();
    EXPECT_FALSE(F.Form.Enabled());
    F.CloseStatusWindow();
    EXPECT_TRUE(F.Form.Enabled());
}

// The "Types" tab follows the shown entry however it comes to be shown: a
// files entry has none, a folder entry has it back.
TEST_F(SourceListTest, TheTypesTabFollowsTheShownEntry)
{
    File(u"a/1.txt"_s);
    const QString file = File(u"b/2.txt"_s);
    ASSERT_EQ(F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal), 0);
    F.SetSelectionPage(TBackupForm::kSelPageTypes);
    ASSERT_TRUE(F.tsTypes.Visible());
    ASSERT_EQ(F.pcSelect.ActivePage(), TBackupForm::kSelPageTypes);

    // The dropped file becomes a files entry in row 1 and is shown at once. The "Types" page was
    // active and is now hidden, so the selection has to move to another page.
    F.DropFiles({file});
    ASSERT_EQ(F.SelectedDirBox.ItemIndex(), 1);
    EXPECT_FALSE(F.tsTypes.Visible());
    EXPECT_EQ(F.pcSelect.ActivePage(), TBackupForm::kSelPageSubDirs);

    F.ShowDirSettings(0, false, true, true, false);
    EXPECT_TRUE(F.tsTypes.Visible());
}

// Replacing a missing entry while none is current leaves none current.
TEST_F(SourceListTest, ReplacingWithNoCurrentEntryLeavesNoneCurrent)
{
    File(u"new/1.txt"_s);
    AddMissing(u"/media/x"_s);
    // Set explicitly, so the starting point does not depend on what adding does to the current
    // row.
    F.SelectedDirBox.SetItemIndex(-1);
    F.OnPhDirDialog = [&](QPoint, const QString &, const QString &, QString &ADir) {
        ADir = Root + u"/new"_s;
        return true;
    };
    // There is one missing entry, and no answer for a selection dialog is prepared: the click
    // leads straight to the folder dialog.
    F.pmiReplDirClick();
    EXPECT_EQ(Paths(), QStringList(Root + u"/new"_s));
    EXPECT_TRUE(F.SelectedDirBox.ItemEnabled(0));
    EXPECT_EQ(F.SelectedDirBox.ItemIndex(), -1);
}

// A click on the current entry checks it again: one whose folder has gone
// is marked unavailable.
TEST_F(SourceListTest, AClickOnTheCurrentEntryRechecksIt)
{
    File(u"a/1.txt"_s);
    ASSERT_EQ(F.AddSourceDir(Root + u"/a"_s, TSubDirMode::sdmNormal), 0);
    ASSERT_TRUE(QDir(Root + u"/a"_s).removeRecursively());
    // Makes sure that the click below hits the row that is already current, so the check cannot
    // come from a change of selection.
    ASSERT_EQ(F.SelectedDirBox.ItemIndex(), 0);
    ASSERT_TRUE(F.SelectedDirBox.UserClick(0));
    EXPECT_FALSE(F.SelectedDirBox.Objects(0).IsAvailable);
}
