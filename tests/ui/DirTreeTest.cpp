/*
 * Makes folders, symbolic links and a mount under a temporary root and compares the child nodes
 * the tree reads from them with the expected names and link targets. The disk tests go from Fill
 * through Child to Reread: Fill clears the tree, so node pointers taken before it are stale, and
 * Reread reads one more level below a node. Two tests at the end need no disk: they build nodes by
 * hand and compare the logged notices and handler calls as lines of text.
 */
#include "ui/DirTree.h"

#include "common/TestUtils.h"
#include "platform/FileSystem.h"

#include <QStringList>

#include <chrono>
#include <thread>

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

// Returns the path so that a folder can be made and named in one expression. EXPECT is used
// because ASSERT cannot stand in a function that returns a value; a failure is recorded and the
// test goes on.
QString Mk(const QString &APath)
{
    EXPECT_EQ(MakeDirs(APath), 0u) << APath.toStdString();
    return APath;
}

// The link comes first, its target second. A relative target counts from the folder that holds the
// link. A failed ASSERT leaves this helper, not the calling test.
void Link(const QString &ALink, const QString &ATarget)
{
    ASSERT_EQ(CreateSymLink(ALink, ATarget), 0u) << ALink.toStdString();
}

bool PrivateMounts()
{
    // Evaluated once per process, since the new namespace stays in force for later calls. Making
    // the mounts private after unshare keeps a mount made here from spreading back to the machine.
    static const bool ready =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}

// "text=LinkName" of the real children of ANode, in tree order; each must
// carry a dummy child.
QStringList Children(const TDirNode *ANode)
{
    QStringList out;
    for (int i = 0; i < ANode->Count(); ++i) {
        const TDirNode *c = ANode->Item(i);
        EXPECT_EQ(c->Count(), 1) << c->Text().toStdString();
        // A failed EXPECT does not return, so Item(0) is read only where that one child exists.
        if (c->Count() == 1) {
            EXPECT_TRUE(c->Item(0)->IsDummy());
        }
        // For the link toB this gives "toB=" and the path of b with a trailing slash; a plain
        // folder below the root shows its own path.
        out << c->Text() + u'=' + c->Data().LinkName;
    }
    return out;
}

TDirNode *Child(const TDirNode *ANode, const QString &AText)
{
    // Case counts here, so "B" and "b" are told apart. Without a match the result is null, so
    // callers must ask for a text that is in the tree.
    for (int i = 0; i < ANode->Count(); ++i)
        if (ANode->Item(i)->Text() == AText)
            return ANode->Item(i);
    return nullptr;
}

class DirTreeTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // Root.
    void SetUp() override
    {
        // Link targets come back resolved.
        ASSERT_EQ(RealPath(test::MakeTempDir(u"tree"_s), Root), 0u);
    }
    // A root node for the folder and its children read.
    TDirNode *Fill(bool AWithJunctions)
    {
        Tree.Clear();
        // The root is no link, so both of its paths are the same folder. They end in a slash, as
        // the paths expected for the children do.
        TDirNode *root = Tree.AddChild(nullptr, Root, {Root + u'/', Root + u'/', false});
        Tree.AddSubDirectories(root, AWithJunctions);
        Tree.Sort();
        return root;
    }
    // Replaces the children of a node by those on the disk.
    void Reread(TDirNode *ANode, bool AWithJunctions)
    {
        // Takes away the dummy child first, so that Children afterwards finds just the nodes read
        // from the disk.
        Tree.DeleteChildren(ANode);
        Tree.AddSubDirectories(ANode, AWithJunctions);
        Tree.Sort();
    }

    QString Root;
    TDirTreeState Tree;
};

TEST_F(DirTreeTest, LinksAreShownOnlyWithJunctionsAndNeverLeadBackIntoThePath)
{
    Mk(Root + u"/b/inner"_s);
    Mk(Root + u"/a"_s);
    Mk(Root + u"/B"_s);
    test::WriteBytes(Root + u"/file"_s, "x");
    Link(Root + u"/toFile"_s, Root + u"/file"_s);
    Link(Root + u"/dangling"_s, Root + u"/missing"_s);
    Link(Root + u"/toB"_s, Root + u"/b"_s);
    Link(Root + u"/b/up"_s, Root);          // back to the root
    Link(Root + u"/b/inner/upB"_s, u"../"_s); // back to b, relative

    // Sorted alphabetically, case ignored; "B" and "b" in a fixed order.
    EXPECT_EQ(Children(Fill(false)), (QStringList{u"a="_s + Root + u"/a/"_s, u"B="_s + Root + u"/B/"_s,
                                                   u"b="_s + Root + u"/b/"_s}));
    // With junctions on, toB joins the list. toFile leads to a file and dangling to nothing, so
    // neither becomes a node.
    TDirNode *root = Fill(true);
    EXPECT_EQ(Children(root), (QStringList{u"a="_s + Root + u"/a/"_s, u"B="_s + Root + u"/B/"_s,
                                           u"b="_s + Root + u"/b/"_s, u"toB="_s + Root + u"/b/"_s}));
    // A link node has two paths: Directory goes through the link, LinkName names the folder it
    // leads to.
    EXPECT_EQ(Child(root, u"toB"_s)->Data().Directory, Root + u"/toB/"_s);

    // Below the link the shown path goes on through it; links back to a
    // folder on the path are left out, also when reached through the link.
    TDirNode *toB = Child(root, u"toB"_s);
    // Of the two entries in b, "up" leads to the root, which is on the path, so "inner" alone
    // remains. Its LinkName still runs through toB, because inner itself is no link.
    Reread(toB, true);
    EXPECT_EQ(Children(toB), (QStringList{u"inner="_s + Root + u"/toB/inner/"_s}));
    TDirNode *inner = toB->Item(0);
    Reread(inner, true);
    // upB leads from b/inner to b. The path shown holds toB, not b, so the repeat is found by the
    // link's target and not by the shown name.
    EXPECT_EQ(Children(inner), QStringList());
    TDirNode *b = Child(root, u"b"_s);
    Reread(b, true);
    EXPECT_EQ(Children(b), (QStringList{u"inner="_s + Root + u"/b/inner/"_s}));
}

TEST_F(DirTreeTest, ACycleThroughTwoLinksEndsAtTheFirstRepeat)
{
    Mk(Root + u"/x"_s);
    Mk(Root + u"/y"_s);
    Link(Root + u"/x/toY"_s, Root + u"/y"_s);
    Link(Root + u"/y/toX"_s, Root + u"/x"_s);
    TDirNode *root = Fill(true);
    TDirNode *x = Child(root, u"x"_s);
    Reread(x, true);
    // Fatal on purpose: the next step reads Item(0) of x.
    ASSERT_EQ(Children(x), (QStringList{u"toY="_s + Root + u"/y/"_s}));
    Reread(x->Item(0), true);
    // y/toX leads back to x, which is on the path.
    EXPECT_EQ(Children(x->Item(0)), QStringList());
}

TEST_F(DirTreeTest, PseudoMountsAreShownOnlyWithJunctions)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs the right to mount";
    Mk(Root + u"/plain"_s);
    const QString proc = Mk(Root + u"/proc"_s);
    ASSERT_EQ(::mount("proc", proc.toUtf8().constData(), "proc", 0, nullptr), 0);
    // The mount table is read again at most every two seconds.
    for (int i = 0; i < 30 && !IsPseudoMountPoint(proc); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop above waits up to 30 times 100 ms, three seconds, which outlasts the two. This
    // check tells a mount table not yet read again from a wrong tree.
    ASSERT_TRUE(IsPseudoMountPoint(proc));
    EXPECT_EQ(Children(Fill(false)), (QStringList{u"plain="_s + Root + u"/plain/"_s}));
    EXPECT_EQ(Children(Fill(true)),
              (QStringList{u"plain="_s + Root + u"/plain/"_s, u"proc="_s + Root + u"/proc/"_s}));
    ::umount2(proc.toUtf8().constData(), MNT_DETACH);
}

TEST_F(DirTreeTest, AnUnreadableFolderAddsNothing)
{
    TDirNode *root = Tree.AddChild(nullptr, u"gone"_s, {Root + u"/gone/"_s, Root + u"/gone/"_s, false});
    // The folder does not exist, so no node is counted and not even a dummy is added; the node has
    // nothing to expand.
    EXPECT_EQ(Tree.AddSubDirectories(root, true), 0);
    EXPECT_FALSE(root->HasChildren());
}

// "change node first last" of each notice.
struct TNoticeLog {
    explicit TNoticeLog(TDirTreeState &ATree)
    {
        // The observer holds a pointer to this log, so the log must neither move nor go while the
        // tree still sends notices.
        ATree.SubscribeNodes([this](TDirTreeState &, const TDirTreeNotice &n) {
            Lines << u"%1 %2 %3 %4"_s.arg(int(n.Change)).arg(n.Node ? n.Node->Text() : u"-"_s).arg(n.First).arg(n.Last);
        });
    }
    // The -1 defaults match notices that carry no range, such as dcNode, dcSelected and
    // dcBeginSort. A null node is written as "-".
    static QString Line(TDirTreeChange AChange, const QString &ANode, int AFirst = -1, int ALast = -1)
    {
        return u"%1 %2 %3 %4"_s.arg(int(AChange)).arg(ANode).arg(AFirst).arg(ALast);
    }
    QStringList Lines;
};

TEST(DirTreeState, ObserversHearChangesBeforeAndAfterTheyHappen)
{
    using C = TDirTreeChange;
    using L = TNoticeLog;
    TDirTreeState tree;
    TNoticeLog log(tree);
    TDirNode *root = tree.AddChild(nullptr, u"r"_s, {});
    TDirNode *b = tree.AddChild(root, u"b"_s, {});
    tree.AddChild(root, u"a"_s, {});
    tree.SetStateIndex(b, 3);
    tree.SetStateIndex(b, 3); // no change, no notice
    // Sorting moves "a" before "b". One pair of notices is expected, for "r", the only place with
    // two nodes to order.
    tree.Sort();
    EXPECT_EQ(b->Index(), 1);
    tree.SetSelected(b);
    tree.Delete(root->Item(0));
    // The selection is dropped before the removal starts: dcSelected with "-" comes ahead of
    // dcBeginRemove, so observers let go of b while it is still in the tree.
    tree.DeleteChildren(root); // b, the selected node
    EXPECT_EQ(tree.Selected(), nullptr);
    EXPECT_EQ(log.Lines,
              (QStringList{L::Line(C::dcBeginInsert, u"-"_s, 0, 0), L::Line(C::dcEndInsert, u"-"_s, 0, 0),
                           L::Line(C::dcBeginInsert, u"r"_s, 0, 0), L::Line(C::dcEndInsert, u"r"_s, 0, 0),
                           L::Line(C::dcBeginInsert, u"r"_s, 1, 1), L::Line(C::dcEndInsert, u"r"_s, 1, 1),
                           L::Line(C::dcNode, u"b"_s), L::Line(C::dcBeginSort, u"r"_s),
                           L::Line(C::dcEndSort, u"r"_s), L::Line(C::dcSelected, u"b"_s),
                           L::Line(C::dcBeginRemove, u"r"_s, 0, 0), L::Line(C::dcEndRemove, u"r"_s, 0, 0),
                           L::Line(C::dcSelected, u"-"_s), L::Line(C::dcBeginRemove, u"r"_s, 0, 0),
                           L::Line(C::dcEndRemove, u"r"_s, 0, 0)}));

    // Inside an update only its start and end are told.
    log.Lines.clear();
    // Updates nest: the outer pair gives one dcBeginReset and one dcEndReset, and the inner pair,
    // the added node and the clearing give none.
    tree.BeginUpdate();
    tree.BeginUpdate();
    tree.AddChild(root, u"c"_s, {});
    tree.EndUpdate();
    tree.Clear();
    tree.EndUpdate();
    EXPECT_EQ(log.Lines, (QStringList{L::Line(C::dcBeginReset, u"-"_s), L::Line(C::dcEndReset, u"-"_s)}));
    EXPECT_EQ(tree.Root(), nullptr);
}

TEST(DirTreeState, TheUserExpandsAfterTheHandlerAndOnlyWhileEnabled)
{
    TDirTreeState tree;
    TDirNode *root = tree.AddChild(nullptr, u"r"_s, {});
    // The dummy makes the root expandable before its children are read; a node without children
    // refuses, as "real" does below.
    tree.AddDummy(root);
    QStringList events;
    // Runs while the node is still collapsed, hence "r 0" in the log, and may replace the children
    // before they are shown.
    tree.OnExpanding = [&](TDirTreeState &, TDirNode *n) {
        events << u"expanding %1 %2"_s.arg(n->Text()).arg(n->Expanded());
        tree.DeleteChildren(n);
        tree.AddChild(n, u"real"_s, {});
    };
    tree.OnCollapsing = [&](TDirTreeState &, TDirNode *n) { events << u"collapsing %1"_s.arg(n->Expanded()); };
    tree.OnMouseDown = [&](TDirTreeState &, TDirNode *n, bool AOnImage, bool ALeft) {
        events << u"down %1 %2 %3"_s.arg(n ? n->Text() : u"-"_s).arg(AOnImage).arg(ALeft);
    };
    tree.OnKeyDown = [&](TDirTreeState &, int AKey, Qt::KeyboardModifiers AMods) {
        events << u"key %1 %2"_s.arg(AKey).arg(int(AMods));
    };

    EXPECT_TRUE(tree.UserExpand(root));
    EXPECT_TRUE(root->Expanded());
    EXPECT_EQ(root->Item(0)->Text(), u"real"_s);
    EXPECT_FALSE(tree.UserExpand(root)); // expanded already
    EXPECT_FALSE(tree.UserExpand(root->Item(0))); // nothing to show
    EXPECT_TRUE(tree.UserMouseDown(root, true, false));
    EXPECT_TRUE(tree.UserKey(Qt::Key_Space, Qt::ShiftModifier));
    EXPECT_TRUE(tree.UserCollapse(root));
    EXPECT_FALSE(root->Expanded());
    // The root is collapsed and has a child at this point, so the refusals below come from the
    // disabled state alone. Refused actions run no handler and leave no line in events.
    tree.SetEnabled(false);
    EXPECT_FALSE(tree.UserExpand(root));
    EXPECT_FALSE(tree.UserMouseDown(root, true, true));
    EXPECT_FALSE(tree.UserKey(Qt::Key_Space, {}));
    EXPECT_FALSE(root->Expanded());
    EXPECT_EQ(events, (QStringList{u"expanding r 0"_s, u"down r 1 0"_s,
                                   u"key %1 %2"_s.arg(int(Qt::Key_Space)).arg(int(Qt::ShiftModifier)),
                                   u"collapsing 1"_s}));
}

} // namespace
