// The subdirectory page of the task window on real trees: tags set in the
// tree, directory filters, links, and a run of a task saved with tags.
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/ProgramTexts.h"
#include "core/WindowServices.h"
#include "platform/FileSystem.h"
#include "backup/RunJobFixture.h"
#include "ui/DirDialogViews.h"
#include "ui/FilesDialog.h"
#include "ui/ListTestViews.h"

#include <QMap>

#include <chrono>
#include <thread>

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

// Creates missing parents as well, and hands the path back for use in the same expression. EXPECT
// is used since the function returns a value.
QString Mk(const QString &APath)
{
    EXPECT_EQ(MakeDirs(APath), 0u) << APath.toStdString();
    return APath;
}

bool PrivateMounts()
{
    // Evaluated once per process, and a refusal is kept as well. The remount is tried only after
    // unshare has worked, so it cannot reach the mounts of the surrounding system.
    static const bool ready =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}

// The child of ANode named AText; nullptr when there is none.
TDirNode *Child(const TDirNode *ANode, const QString &AText)
{
    // The test of ANode in the loop condition makes a null parent give nullptr, so the result of
    // one lookup can go into the next. Names are compared with case.
    for (int i = 0; ANode && i < ANode->Count(); ++i)
        if (ANode->Item(i)->Text() == AText)
            return ANode->Item(i);
    return nullptr;
}

// Lists the direct children in the order of the tree. Unlike Child, it needs a node that exists.
QStringList ChildTexts(const TDirNode *ANode)
{
    QStringList out;
    for (int i = 0; i < ANode->Count(); ++i)
        out << ANode->Item(i)->Text();
    return out;
}

// Keeps one entry in the form and works its tree through the User... calls, the way mouse and
// keyboard would. Results are read back as compact texts, so that a whole tree can be compared at
// once.
class SubDirTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Root holds the resolved path, so a temporary folder that itself lies behind a link
        // cannot disturb the path comparisons. If this fails, GoogleTest does not run the test
        // body.
        ASSERT_EQ(RealPath(test::MakeTempDir(u"subdirs"_s), Root), 0u);
        // Gives a with a1 (holding a11 and a12) and a2, next to the empty folders b and c. Tests
        // rely on this shape in their expected states.
        for (const char *d : {"a/a1/a11", "a/a1/a12", "a/a2", "b", "c"})
            Mk(Root + u'/' + QString::fromLatin1(d));
        F.pcSelect.SetActivePage(TBackupForm::kSelPageSubDirs);
        // Tags alone are checked here, no rescans.
        F.NoAutoUpdate = true;
    }
    // The folder as the current entry, its tree shown.
    TExtensionList &Show(const QStringList &ATags = {}, bool ATaggedOnly = false,
                         TSubDirMode AMode = TSubDirMode::sdmNormal)
    {
        // Built completely before it is moved into the box; the local object must not be used
        // after that.
        TExtensionList list(F.NewPeriod, AMode);
        list.SPath = Root;
        list.VPath = Root;
        list.IsAvailable = true;
        list.IncludeDirs = ATaggedOnly;
        // Tags are given relative to Root and with their closing slash, as in "a/a1/".
        for (const QString &t : ATags)
            list.AddSubDir(Root + u'/' + t);
        // Leaves the shown entry as the only one, at index 0, where Tags looks for it.
        F.SelectedDirBox.Clear();
        F.SelectedDirBox.Add(Root, std::move(list));
        F.SelectedDirBox.SetItemIndex(0);
        F.ShowSubDirTree();
        // The reference points into the box and is good only until the next Show, which clears it.
        return F.SelectedDirBox.Objects(0);
    }
    // The node of a relative path, opened by the user.
    TDirNode *Open(const QString &APath)
    {
        // Node opens the folders above the wanted one but not that folder itself, so its children
        // need the extra expansion.
        TDirNode *node = Node(APath);
        F.DirTreeView.UserExpand(node);
        return node;
    }
    // The node of a relative path ("" the root), expanding on the way as
    // the user does.
    TDirNode *Node(const QString &APath)
    {
        TDirNode *node = F.DirTreeView.Root();
        if (APath.isEmpty())
            return node;
        for (const QString &name : APath.split(u'/')) {
            // Children are read when a folder is opened, so each level has to be expanded before a
            // name can be looked up in it.
            F.DirTreeView.UserExpand(node);
            node = Child(node, name);
            if (!node)
                ADD_FAILURE() << "no node " << APath.toStdString();
        }
        return node;
    }
    // "path=state" of every node read so far ("." the root).
    QString States() const
    {
        QStringList out;
        F.DirTreeView.ForEach([&](TDirNode &n) {
            // Removes Root and the slash behind it. For the root node nothing is left, which gives
            // "."; for others the closing slash goes as well, so Root/a/a1/ becomes "a/a1".
            const QString path = n.Data().Directory.mid(Root.length() + 1);
            out << (path.isEmpty() ? u"."_s : path.chopped(1)) + u'=' + QString::number(n.StateIndex());
        });
        return out.join(u' ');
    }
    QStringList Tags() const
    {
        QStringList out;
        // Closing slashes stay on, unlike in States. The result is sorted, so the order of clicks
        // has no influence on a comparison.
        for (const QString &t : F.SelectedDirBox.Objects(0).SubDirList.Texts())
            out << t.mid(Root.length() + 1);
        out.sort();
        return out;
    }

    QString Root;
    TBackupForm F;
};

// ---- Tags by hand ----

TEST_F(SubDirTreeTest, ClicksOnStateImagesTagAndUntagByTheRules)
{
    struct Case {
        const char *Name;
        bool TaggedOnly;
        QStringList Tags;   // before, relative with trailing "/"
        // Decides which nodes States can list at the end, since a folder never opened has no
        // children in the tree.
        QStringList Expand; // nodes opened before the click
        QString Click;      // the node clicked ("" the root)
        // A click on a folder covered by a tag further up splits that tag. With "a/" tagged, a
        // click on a/a1/a11 frees only that folder: the tag on a goes, and its siblings on the
        // way, a/a2 and a/a1/a12, get tags of their own.
        QStringList WantTags;
        // State numbers: 0 is untagged, 1 tagged and 2 partial when tagged folders are left out; 3
        // and 4 are tagged and partial in tagged-only mode. A folder below a tagged one shows as
        // tagged too, while the root with all its children tagged is still partial.
        QString WantStates;
    } cases[] = {
        {"root tags every first-level folder", false, {}, {u"a"_s}, u""_s,
         {u"a/"_s, u"b/"_s, u"c/"_s}, u".=2 a=1 a/a1=1 a/a2=1 b=1 c=1"_s},
        {"root in tagged-only mode", true, {}, {}, u""_s, {u"a/"_s, u"b/"_s, u"c/"_s}, u".=4 a=3 b=3 c=3"_s},
        {"a clicked root that is partial clears every tag", false, {u"a/a1/a11/"_s, u"b/"_s}, {}, u""_s, {},
         u".=0 a=0 b=0 c=0"_s},
        {"an untagged folder is tagged, its parents partial", false, {}, {u"a/a1"_s}, u"a/a1/a12"_s,
         {u"a/a1/a12/"_s}, u".=2 a=2 a/a1=2 a/a1/a11=0 a/a1/a12=1 a/a2=0 b=0 c=0"_s},
        {"tagged-only marks", true, {}, {u"a"_s}, u"a/a2"_s, {u"a/a2/"_s}, u".=4 a=4 a/a1=0 a/a2=3 b=0 c=0"_s},
        {"the parent's tag goes to the other children", false, {u"a/"_s}, {u"a"_s}, u"a/a2"_s, {u"a/a1/"_s},
         u".=2 a=2 a/a1=1 a/a2=0 b=0 c=0"_s},
        {"a tag two levels up is handed down level by level", false, {u"a/"_s}, {u"a/a1"_s}, u"a/a1/a11"_s,
         {u"a/a1/a12/"_s, u"a/a2/"_s}, u".=2 a=2 a/a1=2 a/a1/a11=0 a/a1/a12=1 a/a2=1 b=0 c=0"_s},
        {"the same in tagged-only mode", true, {u"a/"_s}, {u"a/a1"_s}, u"a/a1/a11"_s,
         {u"a/a1/a12/"_s, u"a/a2/"_s}, u".=4 a=4 a/a1=4 a/a1/a11=0 a/a1/a12=3 a/a2=3 b=0 c=0"_s},
        {"a partial click clears every tag inside", false, {u"a/a1/a11/"_s, u"a/a2/"_s, u"b/"_s}, {u"a/a1"_s},
         u"a"_s, {u"b/"_s}, u".=2 a=0 a/a1=0 a/a1/a11=0 a/a1/a12=0 a/a2=0 b=1 c=0"_s},
        {"also inside folders not opened yet", false, {u"a/a1/a11/"_s, u"b/"_s}, {}, u"a"_s, {u"b/"_s},
         u".=2 a=0 b=1 c=0"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Show(c.Tags, c.TaggedOnly);
        for (const QString &e : c.Expand)
            Open(e);
        TDirNode *node = Node(c.Click);
        ASSERT_NE(node, nullptr);
        // Reset only after the nodes have been opened, so that the change seen further down comes
        // from the click.
        F.EditStatus = TEditStatus::esSaved;
        ASSERT_TRUE(F.DirTreeView.UserMouseDown(node, true, true));
        EXPECT_EQ(Tags(), c.WantTags);
        EXPECT_EQ(States(), c.WantStates);
        // The press selects the node besides toggling it.
        EXPECT_EQ(F.DirTreeView.Selected(), node);
        EXPECT_TRUE(F.ExDirChanged);
        EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
        // The state images follow from the tags alone: a tree built anew
        // shows the same.
        Show(c.WantTags, c.TaggedOnly);
        // The new tree starts closed, so the same folders are opened again before the states are
        // compared.
        for (const QString &e : c.Expand)
            Open(e);
        EXPECT_EQ(States(), c.WantStates) << "rebuilt";
    }
}

TEST_F(SubDirTreeTest, OnlyALeftPressOnTheImageOfAnUnlockedNodeToggles)
{
    struct Case {
        const char *Name;
        TSubDirMode Mode;
        QString Node;
        // Where the press lands and with which button; the tag may change only if both are true
        // and the node is not locked.
        bool OnImage, Left;
    } cases[] = {
        {"on the text", TSubDirMode::sdmNormal, u"b"_s, false, true},
        {"right button", TSubDirMode::sdmNormal, u"b"_s, true, false},
        {"locked root of a file entry", TSubDirMode::sdmFiles, u""_s, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Show({}, false, c.Mode);
        F.EditStatus = TEditStatus::esSaved;
        F.DirTreeView.UserMouseDown(Node(c.Node), c.OnImage, c.Left);
        // Neither tags nor edit status may move, or a harmless click would mark the task as
        // changed.
        EXPECT_EQ(Tags(), QStringList());
        EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
    }
    // A file entry shows its root alone.
    EXPECT_EQ(F.DirTreeView.Root()->Count(), 0);
    // Relies on the last case of the loop having left a file entry on display; new cases belong
    // before it.
    EXPECT_FALSE(F.rbIncludeDirs.Visible());
}

TEST_F(SubDirTreeTest, SpaceTogglesTheSelectedNodeAndF11TellsItsState)
{
    // Catches the message boxes, so F11 does not wait for a user and its texts can be compared at
    // the end.
    test::TMessageRecorder boxes;
    Show({u"a/"_s});
    TDirNode *a = Node(u"a"_s);
    // Keys act on the selected node, so the selection has to come first.
    F.DirTreeView.UserSelect(a);
    F.DirTreeView.UserKey(Qt::Key_F11, {});
    F.DirTreeView.UserKey(Qt::Key_Space, Qt::ShiftModifier); // not with Shift
    EXPECT_EQ(Tags(), QStringList{u"a/"_s});
    F.DirTreeView.UserKey(Qt::Key_Space, {});
    EXPECT_EQ(Tags(), QStringList());
    F.DirTreeView.UserKey(Qt::Key_F11, {});
    // The first text was recorded while a was tagged, the second after Space had removed the tag,
    // when nothing follows the dash.
    EXPECT_EQ(boxes.Texts, (QStringList{u"Select subdirectories\r\nSubdirectory: a - excluded"_s,
                                        u"Select subdirectories\r\nSubdirectory: a - "_s}));
}

TEST_F(SubDirTreeTest, TheModeButtonsSwitchTheEntryAndItsImages)
{
    TExtensionList &list = Show({u"b/"_s});
    EXPECT_TRUE(F.rbExcludeDirs.Checked());
    EXPECT_EQ(States(), u".=2 a=0 b=1 c=0"_s);
    F.EditStatus = TEditStatus::esSaved;
    F.rbIncludeDirs.UserClick();
    EXPECT_TRUE(list.IncludeDirs);
    // The tag on b is the same as before; only its meaning has changed, so images 1 and 2 become 3
    // and 4.
    EXPECT_EQ(States(), u".=4 a=0 b=3 c=0"_s);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);

    // Showing an entry sets the buttons without changing anything.
    F.EditStatus = TEditStatus::esSaved;
    // Puts a new entry into the box, after which the reference taken at the start is no longer
    // usable. The checks that follow read the entry from the box again.
    Show({u"b/"_s}, false);
    EXPECT_TRUE(F.rbExcludeDirs.Checked());
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
    // While a task loads, a click is taken back.
    F.UpdateBusy = true;
    // The button would normally switch the entry. During loading both the button and the entry
    // have to stay as they were.
    F.rbIncludeDirs.UserClick();
    F.UpdateBusy = false;
    EXPECT_TRUE(F.rbExcludeDirs.Checked());
    EXPECT_FALSE(F.SelectedDirBox.Objects(0).IncludeDirs);
}

TEST_F(SubDirTreeTest, TagsAreCaseSensitive)
{
    // A second folder whose name differs from a1 in case alone, which needs a file system that
    // tells the two apart.
    Mk(Root + u"/a/A1"_s);
    Show({u"a/a1/"_s});
    Open(u"a"_s);
    EXPECT_EQ(States(), u".=2 a=2 a/A1=0 a/a1=1 a/a2=0 b=0 c=0"_s);
    // Tagging A1 must add a tag of its own and leave the one on a1 in place.
    F.DirTreeView.UserMouseDown(Node(u"a/A1"_s), true, true);
    EXPECT_EQ(Tags(), (QStringList{u"a/A1/"_s, u"a/a1/"_s}));
}

TEST_F(SubDirTreeTest, TheMenuListsTheSelectedFolderAndCollapsingKeepsASelectionInSight)
{
    // Stands in for the real dialog and only notes which folder it was asked to list.
    struct TViews : THeadlessDirDialogViews {
        void ExecuteShowFiles(TShowFilesDialog &D) override { Shown << D.lvFiles.Folder(); }
        QStringList Shown;
    } views;
    SetDirDialogViews(&views);
    Show();
    TDirNode *a = Open(u"a"_s);
    F.DirTreeView.UserSelect(Node(u"a/a1"_s));
    F.itmShowfiles->Click();
    // The selected a/a1 disappears from view with this, so the selection has to move up to a.
    F.DirTreeView.UserCollapse(a);
    EXPECT_EQ(F.DirTreeView.Selected(), a);
    // The views object is local, so it is taken out before the ASSERT, which could leave the test
    // early.
    SetDirDialogViews(nullptr);
    // Must stop the test if nothing was recorded, because the next line reads the first element.
    ASSERT_EQ(views.Shown.size(), 1);
    EXPECT_EQ(FolderPath(views.Shown.at(0)), Root + u"/a/a1"_s);
    // The next press on an image after a collapse still tags.
    F.DirTreeView.UserMouseDown(Node(u"b"_s), true, true);
    EXPECT_EQ(Tags(), QStringList{u"b/"_s});
}

// ---- Rescans ----

// Records what the status window is shown with.
class TStatusRecorder : public THeadlessStatusWindow {
public:
    // Installs itself for as long as it lives, so a test needs no clearing call and an early
    // return leaves no pointer to a dead object.
    TStatusRecorder() { SetStatusWindow(this); }
    ~TStatusRecorder() override { SetStatusWindow(nullptr); }
    // Copying is ruled out, because the destructor of a copy would remove the window while the
    // original is still in use.
    TStatusRecorder(const TStatusRecorder &) = delete;
    TStatusRecorder &operator=(const TStatusRecorder &) = delete;
    void ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak,
                    int32_t AInterval) override
    {
        Titles << Titel;
        // Passed on to the base class, which keeps track of whether the window is visible.
        THeadlessStatusWindow::ShowStatus(APos, Titel, Stat, AllowBreak, AInterval);
    }
    void SetInfo(const QString &AValue) override
    {
        Infos << AValue;
        THeadlessStatusWindow::SetInfo(AValue);
    }
    QStringList Titles, Infos;
};

TEST_F(SubDirTreeTest, TagsModesAndPatternsRescanTheEntry)
{
    // Sizes 1, 2, 4 and 8 make each sum unique: 15 is everything, 11 everything without b, 4 is b
    // alone, and 12 is b and c.
    for (const auto &[file, bytes] : {std::pair{"a/a1/a11/f", 1}, {"a/a2/f", 2}, {"b/f", 4}, {"c/f", 8}})
        test::WriteBytes(Root + u'/' + QString::fromLatin1(file), QByteArray(bytes, 'x'));
    TExtensionList &list = Show();
    // SetUp switches automatic updates off for the other tests; here each change has to start a
    // scan by itself.
    F.NoAutoUpdate = false;
    F.RefreshCurrentDir(false, true, false);
    // Reads through the reference on each call, so it shows the counters as they stand after the
    // latest scan.
    const auto counts = [&] { return std::pair{list.ICount, list.IBytes}; };
    EXPECT_EQ(counts(), std::pair(4, int64_t(15)));

    F.DirTreeView.UserMouseDown(Node(u"b"_s), true, true);
    EXPECT_EQ(counts(), std::pair(3, int64_t(11))) << "b left out";
    F.rbIncludeDirs.UserClick();
    EXPECT_EQ(counts(), std::pair(1, int64_t(4))) << "b alone";

    // Installed only now, so the first title and text recorded belong to applying the filters and
    // not to the scans before.
    TStatusRecorder status;
    F.MaskExprs = {u"c"_s};
    // The list control shows the form's patterns and has to be filled in step with MaskExprs. No
    // row is selected, so the button applies them all.
    F.DirFilterList.SetItems(TStringList(F.MaskExprs));
    F.ApplyDirFilterBtn.Click();
    EXPECT_EQ(counts(), std::pair(2, int64_t(12))) << "b and c";
    // value(0) yields an empty string if nothing was recorded, so the check fails without reading
    // past the end of the list.
    EXPECT_EQ(status.Titles.value(0), WindowCaption(F.ActTaskName, QString()));
    EXPECT_EQ(status.Infos.value(0), u"Applying directory filters"_s);
    EXPECT_FALSE(status.Visible());
}

// ---- Links ----

TEST_F(SubDirTreeTest, LinksAndPseudoMountsShowOnlyWithTheJunctionOption)
{
    // Leads to a folder inside the source, which is allowed as long as the path does not come back
    // to itself.
    ASSERT_EQ(CreateSymLink(Root + u"/lnk"_s, Root + u"/a"_s), 0u);
    ASSERT_EQ(CreateSymLink(Root + u"/a/a2/up"_s, Root), 0u); // a loop
    // The mount is an extra: without the right to mount, the test still checks the links.
    const bool mounted = PrivateMounts();
    if (mounted) {
        const QString proc = Mk(Root + u"/proc"_s);
        ASSERT_EQ(::mount("proc", proc.toUtf8().constData(), "proc", 0, nullptr), 0);
        // Waits up to 30 times 100 ms, as a new mount is not noticed at once.
        for (int i = 0; i < 30 && !IsPseudoMountPoint(proc); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(IsPseudoMountPoint(proc));
    }
    struct Case {
        bool Junctions;
        QStringList Top;
    } cases[] = {
        {false, {u"a"_s, u"b"_s, u"c"_s}},
        {true, {u"a"_s, u"b"_s, u"c"_s, u"lnk"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Junctions);
        F.UseJunctions = c.Junctions;
        Show();
        QStringList top = c.Top;
        // Comes last because the children are sorted by name. It is expected only where the mount
        // was made and the option is on.
        if (mounted && c.Junctions)
            top << u"proc"_s;
        EXPECT_EQ(ChildTexts(F.DirTreeView.Root()), top);
        // The loop back to the root is never shown, not even through the
        // link.
        EXPECT_EQ(ChildTexts(Open(u"a/a2"_s)), QStringList());
        if (c.Junctions) {
            // The same folder as a/a2, reached by another way. Its link "up" leads to Root here
            // too, so it must be recognised by its target and not by the path walked.
            EXPECT_EQ(ChildTexts(Open(u"lnk/a2"_s)), QStringList());
            // The node keeps the path through the link, so a tag on it names lnk/a1 and not the
            // target a/a1.
            EXPECT_EQ(Node(u"lnk/a1"_s)->Data().Directory, Root + u"/lnk/a1/"_s);
        }
    }
    if (mounted)
        ::umount2((Root + u"/proc"_s).toUtf8().constData(), MNT_DETACH);
}

TEST_F(SubDirTreeTest, ALinkUpOutOfTheSourceIsNeverShown)
{
    // The source one level down; "s" starts like "src" but is no parent.
    const QString top = Root;
    // Moves Root down one level, so that Show and Node work on the inner folder while top becomes
    // the parent of the source.
    Root = Mk(top + u"/src"_s);
    // A plain comparison of leading characters would take top/s for a parent of top/src and hide
    // the harmless link to it.
    Mk(top + u"/s"_s);
    Mk(Root + u"/d"_s);
    ASSERT_EQ(CreateSymLink(Root + u"/up"_s, top), 0u);
    ASSERT_EQ(CreateSymLink(Root + u"/d/upper"_s, top), 0u);
    ASSERT_EQ(CreateSymLink(Root + u"/sib"_s, top + u"/s"_s), 0u);
    F.UseJunctions = true;
    Show();
    // "sib" is shown because it leads to a neighbour, while "up" is missing because it leads to
    // the folder holding the source. The same link one level deeper, in d, is held back as well.
    EXPECT_EQ(ChildTexts(F.DirTreeView.Root()), (QStringList{u"d"_s, u"sib"_s}));
    EXPECT_EQ(ChildTexts(Open(u"d"_s)), QStringList());
}

// ---- Directory filters ----

TEST_F(SubDirTreeTest, PatternsAreAppliedToTheTreeAndRemoved)
{
    test::TScriptedViews views;
    // The last pattern matches no folder; it serves to show how a pattern without tags is kept and
    // later dropped.
    F.MaskExprs = {u"a1"_s, u"c"_s, u"gone"_s};
    F.DirFilterList.SetItems(TStringList(F.MaskExprs));
    // The tag on b is set by hand and has to survive applying and removing patterns.
    TExtensionList &list = Show({u"b/"_s});

    // Apply: the selected patterns, or all when none is selected.
    F.DirFilterList.SetSelected(0, true);
    F.ApplyDirFilterBtn.Click();
    EXPECT_EQ(list.DirMask, QStringList{u"a1"_s});
    EXPECT_EQ(Tags(), (QStringList{u"a/a1/"_s, u"b/"_s}));
    // a was not opened, so a1 is not listed, yet a already shows the partial state for the tag
    // inside it.
    EXPECT_EQ(States(), u".=2 a=2 b=1 c=0"_s);
    for (int i = 0; i < F.DirFilterList.Count(); ++i)
        F.DirFilterList.SetSelected(i, false);
    F.ApplyDirFilterBtn.Click();
    EXPECT_EQ(list.DirMask, F.MaskExprs);
    EXPECT_EQ(Tags(), (QStringList{u"a/a1/"_s, u"b/"_s, u"c/"_s}));

    // A pattern the task no longer has leaves the entry when it is shown.
    F.MaskExprs = {u"a1"_s, u"c"_s};
    F.DirFilterList.SetItems(TStringList(F.MaskExprs));
    // Showing the entry compares its patterns with those of the task and drops "gone".
    F.ShowSubDirTree();
    EXPECT_EQ(list.DirMask, (QStringList{u"a1"_s, u"c"_s}));
    // The selected rows mirror the patterns the entry uses, here both.
    EXPECT_EQ(F.DirFilterList.SelectedRows(), (QList<int>{0, 1}));

    // Remove takes the selected patterns and their tags away.
    F.DirFilterList.SetSelected(0, false);
    // Only row 1 is still selected, so "c" goes and "a1" stays. The tag on b does not belong to a
    // pattern and is kept.
    F.RemDirFilterBtn.Click();
    EXPECT_EQ(list.DirMask, QStringList{u"a1"_s});
    EXPECT_EQ(Tags(), (QStringList{u"a/a1/"_s, u"b/"_s}));
    EXPECT_EQ(States(), u".=2 a=2 b=1 c=0"_s);

    // A hand toggle makes every tag hand-made and drops the patterns.
    F.DirTreeView.UserMouseDown(Node(u"c"_s), true, true);
    EXPECT_TRUE(list.DirMask.isEmpty());
    for (int i = 0; i < list.SubDirList.Count(); ++i)
        EXPECT_FALSE(list.IsFilterMarked(i)) << list.SubDirList.Strings(i).toStdString();
    // The tag on a/a1 came from a pattern but remains when the patterns are dropped; only its mark
    // is gone.
    EXPECT_EQ(Tags(), (QStringList{u"a/a1/"_s, u"b/"_s, u"c/"_s}));
}

TEST_F(SubDirTreeTest, PatternsAreEditedInTheListDialogAndByDoubleClick)
{
    test::TScriptedViews views;
    F.MaskExprs = {u"a1"_s};
    F.DirFilterList.SetItems(TStringList(F.MaskExprs));
    // Plays the user in the list dialog: replaces the patterns, puts the cursor on the second and
    // confirms.
    views.OnSelectFromList = [](TSelectFromListDialog &D) {
        EXPECT_EQ(D.Form.Caption(), u"Patterns for directory selection"_s);
        D.lbxStringList.SetItems(TStringList(QStringList{u"a1"_s, u"##x"_s}));
        D.lbxStringList.SetItemIndex(1);
        D.OKBtn.Click();
    };
    F.EditDirFilterBtn.Click();
    EXPECT_EQ(F.MaskExprs, (QStringList{u"a1"_s, u"##x"_s}));
    EXPECT_EQ(F.DirFilterList.Texts(), F.MaskExprs);
    // The row chosen in the dialog is taken over along with the patterns.
    EXPECT_EQ(F.DirFilterList.ItemIndex(), 1);

    // The answer for the input box that the double click brings up.
    views.InputAnswers = {u"#^a"_s};
    F.DirFilterList.UserSelect({0}, 0);
    F.DirFilterList.UserDoubleClick(0);
    // Only the pattern under the cursor is replaced; its place in the list and its neighbour stay.
    EXPECT_EQ(F.MaskExprs, (QStringList{u"#^a"_s, u"##x"_s}));
    EXPECT_EQ(F.DirFilterList.Strings(0), u"#^a"_s);
}

TEST_F(SubDirTreeTest, PatternsNeverWalkALoopOfBindMounts)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs the right to mount";
    const QString loop = Mk(Root + u"/c/loop"_s);
    // The bind mount shows Root again below itself without a symbolic link, so a check for links
    // alone would not notice it.
    ASSERT_EQ(::mount(Root.toUtf8().constData(), loop.toUtf8().constData(), nullptr, MS_BIND, nullptr), 0);
    TExtensionList &list = Show();
    list.DirMask = {u"a12"_s};
    F.ApplyDirFilters(list, true, true);
    // A walk into the mount would find a12 a second time and add "c/loop/a/a1/a12/".
    EXPECT_EQ(Tags(), QStringList{u"a/a1/a12/"_s});
    ::umount2(loop.toUtf8().constData(), MNT_DETACH);
}

// ---- A run ----

class SubDirRunTest : public test::RunJobTest {};

TEST_F(SubDirRunTest, ARunLeavesOutExactlyTheTaggedFolders)
{
    // "a/b2" shares the start of its name with the tagged "a/b".
    test::TTree tree = SampleTree();
    tree[u"a/b2/keep.txt"_s] = "keep";
    test::WriteTree(Src, tree);
    // The callback works on the task's form, so the tags are in place before Run takes the task
    // up.
    const QString task = MakeTask(u"tags"_s, [&](TBackupForm &f) {
        f.pcSelect.SetActivePage(TBackupForm::kSelPageSubDirs);
        f.NoAutoUpdate = true;
        f.SelectedDirBox.SetItemIndex(0);
        f.ShowSubDirTree();
        TDirNode *root = f.DirTreeView.Root();
        TDirNode *a = Child(root, u"a"_s);
        // Without the expansion a would have no children yet, and the lookup of "b" would give
        // nullptr.
        f.DirTreeView.UserExpand(a);
        f.DirTreeView.UserMouseDown(Child(a, u"b"_s), true, true);
        f.DirTreeView.UserMouseDown(Child(root, u"c"_s), true, true);
        // Guards against a click that had no effect. Being inside the callback, a failure returns
        // from there and not from the test.
        ASSERT_EQ(f.SelectedDirBox.Objects(0).SubDirList.Count(), 2);
    });
    const TRun r = Run(task);
    ASSERT_EQ(r.Exit, 0) << r.Log.toStdString();
    // What has to arrive: all of the tree except the contents of a/b and c.
    const test::TTree want = test::Subset(tree, {u"top.txt"_s, u"a/one.txt"_s, u"a/b2/keep.txt"_s});
    // The run stores the source in a folder of its own below Dest. Its relative path is put in
    // front of the expected names so that both sides compare alike.
    const QString base = QDir(Dest).relativeFilePath(BuildTargetDir(1, QString(), Dest, Src));
    EXPECT_EQ(test::Describe(test::DestView(Dest)), test::Describe(test::Prefixed(base, want))) << r.Log.toStdString();
}

} // namespace
