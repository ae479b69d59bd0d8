// The folder tree's view on the offscreen platform: a press on a node's
// state image reaches the logic as such, a press on the expander does not
// and only expands, the logic's changes of nodes show, and its keys reach it.
#include "ui/qt/DirTreeModel.h"

#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <vector>

using namespace vl;

namespace {

TNodeData Folder(const QString &APath)
{
    return TNodeData{APath, APath, false};
}

struct TPress {
    TDirNode *Node;
    bool OnImage;
};

} // namespace

TEST(DirTreeModel, StateImageTogglesAndTheExpanderOnlyExpands)
{
    TDirTreeState tree;
    TDirNode *root = tree.AddChild(nullptr, QStringLiteral("/r"), Folder(QStringLiteral("/r/")));
    TDirNode *a = tree.AddChild(root, QStringLiteral("a"), Folder(QStringLiteral("/r/a/")));
    tree.AddDummy(a);
    tree.AddChild(root, QStringLiteral("b"), Folder(QStringLiteral("/r/b/")));
    tree.Expand(root);

    // The logic's side: a press on the image toggles the tag, an expansion
    // reads the node's folders in place of its empty child.
    std::vector<TPress> presses;
    tree.OnMouseDown = [&](TDirTreeState &, TDirNode *ANode, bool AOnImage, bool) {
        presses.push_back({ANode, AOnImage});
        if (ANode && AOnImage)
            tree.SetStateIndex(ANode, ANode->StateIndex() == 0 ? 1 : 0);
    };
    int expansions = 0;
    tree.OnExpanding = [&](TDirTreeState &, TDirNode *ANode) {
        ++expansions;
        tree.DeleteChildren(ANode);
        tree.AddChild(ANode, QStringLiteral("inner"), Folder(ANode->Data().Directory + QStringLiteral("inner/")));
    };

    QTreeView view;
    TDirTreeModel *model = BindDirTree(&view, tree);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QModelIndex indexA = model->IndexOf(a);
    ASSERT_TRUE(view.isExpanded(model->IndexOf(root)));
    const QRect rowA = view.visualRect(indexA);

    struct TCase {
        const char *Where;
        QPoint At;
        bool OnImage;
        int StateAfter;
        bool ExpandedAfter;
    };
    const std::vector<TCase> cases = {
        {"state image", QPoint(rowA.left() + 10, rowA.center().y()), true, 1, false},
        {"expander", QPoint(rowA.left() - view.indentation() / 2, rowA.center().y()), false, 1, true},
        {"state image again", QPoint(rowA.left() + 10, rowA.center().y()), true, 0, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Where);
        presses.clear();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, c.At);
        ASSERT_EQ(presses.size(), 1u);
        EXPECT_EQ(presses[0].Node, a);
        EXPECT_EQ(presses[0].OnImage, c.OnImage);
        EXPECT_EQ(a->StateIndex(), c.StateAfter);
        EXPECT_EQ(a->Expanded(), c.ExpandedAfter);
        EXPECT_EQ(view.isExpanded(indexA), c.ExpandedAfter);
    }
    EXPECT_EQ(expansions, 1);
    ASSERT_EQ(model->rowCount(indexA), 1);
    EXPECT_EQ(model->index(0, 0, indexA).data().toString(), QStringLiteral("inner"));

    // Code-side changes show: a sort keeps every index on its node, a new
    // selection is the view's current row.
    TDirNode *c = tree.AddChild(root, QStringLiteral("0first"), Folder(QStringLiteral("/r/0first/")));
    const QPersistentModelIndex keptA(model->IndexOf(a));
    tree.Sort();
    EXPECT_EQ(model->NodeOf(keptA), a);
    EXPECT_EQ(model->index(0, 0, model->IndexOf(root)).data().toString(), QStringLiteral("0first"));
    tree.SetSelected(c);
    EXPECT_EQ(model->NodeOf(view.currentIndex()), c);

    // Space and F11 are the logic's (toggle, state text); other keys are
    // the view's.
    std::vector<int> keys;
    tree.OnKeyDown = [&](TDirTreeState &, int AKey, Qt::KeyboardModifiers) { keys.push_back(AKey); };
    view.setFocus();
    for (int key : {int(Qt::Key_Space), int(Qt::Key_F11), int(Qt::Key_Down)})
        QTest::keyClick(&view, Qt::Key(key));
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Space, Qt::Key_F11}));
}
