// The type views of the task window on the offscreen platform: header
// clicks sort the rows as the logic orders them, with the header image of
// the direction.
#include "backup/editor/qt/BackupFormView.h"

#include "common/MessageRecorder.h"
#include "core/Settings.h"

#include <QHeaderView>
#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

QStringList Column0(const QTreeView &AView)
{
    QStringList keys;
    for (int row = 0; row < AView.model()->rowCount(); ++row)
        keys << AView.model()->index(row, 0).data().toString();
    return keys;
}

// The light selection blue, give or take the style's tint of the focused cell.
bool NearSelectionBlue(const QColor &AColor)
{
    return std::abs(AColor.red() - 166) <= 4 && std::abs(AColor.green() - 202) <= 4 && std::abs(AColor.blue() - 240) <= 4;
}

// The window shown on its types page; Tree is the include view.
class TypeViewsView : public testing::Test {
protected:
    void SetUp() override
    {
        View.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
        f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
        f.tsTypes.SetVisible(true);
        f.pcSelect.SetActivePage(TBackupForm::kSelPageTypes);
        Tree = View.findChild<QTreeView *>(QStringLiteral("lvInclude"));
        ASSERT_NE(Tree, nullptr);
    }
    // Default settings before the window is made, as it reads them.
    bool Defaults = (SetDefaultSettings(VlSettings), true);
    TMessageRecorder Messages;
    TBackupForm f;
    TBackupFormView View{f};
    QTreeView *Tree = nullptr;
};

} // namespace

TEST_F(TypeViewsView, HeaderClicksSortTheRows)
{
    QTreeView *tree = Tree;
    f.lvInclude.AddType(QStringLiteral("TXT"), TExtListData{0, 5, 100});
    f.lvInclude.AddType(QStringLiteral("doc"), TExtListData{1, 2, 5000});
    f.lvInclude.AddType(QStringLiteral("<ohne>"), TExtListData{2, 9, 10});
    TBackupForm::SortTypeView(f.lvInclude, 0);
    ASSERT_EQ(tree->model()->rowCount(), 3);
    ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->isVisible() && tree->header()->width() > 0; }));
    ASSERT_TRUE(f.lvInclude.Visible() && f.lvInclude.Enabled());

    struct TCase {
        int Column;
        QStringList Order;
        int Image; // header image of the column: 0 ascending, 1 descending
    };
    const std::vector<TCase> cases = {
        {2, {u"doc"_s, u"TXT"_s, u"<none>"_s}, 1}, // "Size" starts descending
        {2, {u"<none>"_s, u"TXT"_s, u"doc"_s}, 0}, // a second click turns it round
        {1, {u"<none>"_s, u"TXT"_s, u"doc"_s}, 1}, // "Count" starts descending
        {0, {u"<none>"_s, u"doc"_s, u"TXT"_s}, 0}, // "Type" ascending, case ignored
    };
    QHeaderView *header = tree->header();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Column);
        const QPoint at(header->sectionViewportPosition(c.Column) + header->sectionSize(c.Column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(Column0(*tree), c.Order);
        EXPECT_EQ(f.lvInclude.HeaderImage(c.Column), c.Image);
        EXPECT_FALSE(tree->model()->headerData(c.Column, Qt::Horizontal, Qt::DecorationRole).isNull());
        for (int other = 0; other < 3; ++other) {
            if (other != c.Column) {
                EXPECT_TRUE(tree->model()->headerData(other, Qt::Horizontal, Qt::DecorationRole).isNull());
            }
        }
    }
}

// A selected type row is drawn in the light selection blue in each of its
// columns, the size column with its gauge included.
TEST_F(TypeViewsView, SelectedRowsUseTheSelectionBlue)
{
    QTreeView *tree = Tree;
    f.lvInclude.AddType(QStringLiteral("txt"), TExtListData{0, 5, 100});
    f.lvInclude.AddType(QStringLiteral("doc"), TExtListData{1, 2, 5000});
    TBackupForm::SortTypeView(f.lvInclude, 0);
    ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->isVisible() && tree->header()->width() > 0; }));
    if (tree->palette().color(QPalette::Window).lightness() < 128)
        GTEST_SKIP() << "a dark palette keeps its own highlight";
    const QRect first = tree->visualRect(tree->model()->index(0, 0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QTest::qWait(20);
    const QImage image = tree->viewport()->grab().toImage();
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 2; ++row) {
            const QRect cell = tree->visualRect(tree->model()->index(row, column));
            int blue = 0;
            for (int x = std::max(cell.left(), 0); x <= std::min(cell.right(), image.width() - 1); ++x)
                if (NearSelectionBlue(image.pixelColor(x, cell.center().y())))
                    ++blue;

            EXPECT_EQ(blue > 0, row == 0) << "row " << row << " column " << column;
        }
    }
}
