// The confirmation window on the offscreen platform: the tree and the rows
// show the logic's list, clicks on node check boxes, rows, headers and
// buttons reach the logic, Yes without a selection keeps the window open,
// and the external programs dialog hands its fields back on OK.
#include "tasks/qt/ConfirmFilesView.h"

#include "common/MessageRecorder.h"
#include "common/WidgetChild.h"
#include "common/WindowFit.h"
#include "core/DateTime.h"
#include "ui/qt/QtStyles.h"
#include "uiqt/ModalDriver.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

class ConfirmFilesViewTest : public ::testing::Test {
protected:
    ConfirmFilesViewTest()
    {
        List.AddItem(u"/b"_s, TFileType::ftRoot, u"/b"_s, u"/t"_s, 0, 0);
        for (const QString &dir : {u""_s, u"Data"_s, u"data"_s}) {
            const QString source = dir.isEmpty() ? u"/b"_s : u"/b/"_s + dir;
            List.AddAndSelectItem(u"./"_s + dir, TFileType::ftDir, source, u"/t/"_s + dir, 0, 0);
            for (int f = 0; f < 2; ++f)
                List.AddItem(u"f%1"_s.arg(f), TFileType::ftFile, source + u"/f%1"_s.arg(f),
                             u"/t/"_s + dir + u"/f%1"_s.arg(f), EncodeDate(2026, 12, 1 + f), 0, 0, 100 * (f + 1), 0,
                             false, false, false, true);
        }
        Request.Anzahl = 6;
        Request.Taskname = u"Daily"_s;
    }

    static void ClickRow(QTreeWidget *AFiles, int ARow)
    {
        const QRect rect = AFiles->visualItemRect(AFiles->topLevelItem(ARow));
        QTest::mouseClick(AFiles->viewport(), Qt::LeftButton, {}, rect.center());
    }

    TMessageRecorder Boxes;
    TFileTransferList List;
    TConfirmRequest Request;
    TConfirmFiles W;
};

TEST_F(ConfirmFilesViewTest, ShowsTheListAndTakesTheUsersChoice)
{
    TConfirmFilesView view(W);
    bool checked = false;
    WhenModal(u"ConfirmFilesView"_s, [&](QWidget *ADialog) {
        EXPECT_EQ(ADialog->windowTitle(), u"Restore files [Daily ]"_s);
        auto *tree = Child<QTreeWidget>(ADialog, "TreeView");
        auto *files = Child<QTreeWidget>(ADialog, "FileView");
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        EXPECT_EQ(top->text(0), u"/b (2+4)"_s);
        ASSERT_EQ(top->childCount(), 2);
        EXPECT_EQ(top->child(0)->text(0), u"Data (2)"_s);
        EXPECT_EQ(top->child(1)->text(0), u"data (2)"_s);
        EXPECT_EQ(files->topLevelItemCount(), 2);
        EXPECT_EQ(Child<QLabel>(ADialog, "laCount")->text(), u"6 files selected"_s);

        // The check box of "data" deselects that folder only.
        top->child(1)->setCheckState(0, Qt::Unchecked);
        EXPECT_EQ(Child<QLabel>(ADialog, "laCount")->text(), u"4 files selected"_s);
        EXPECT_EQ(top->checkState(0), Qt::PartiallyChecked);
        EXPECT_EQ(top->child(0)->checkState(0), Qt::Checked);

        // A row click toggles its file; a header click sorts.
        ClickRow(files, 0);
        EXPECT_EQ(files->topLevelItem(0)->checkState(0), Qt::Unchecked);
        EXPECT_EQ(Child<QLabel>(ADialog, "laCount")->text(), u"3 files selected"_s);
        QTest::mouseClick(files->header()->viewport(), Qt::LeftButton, {},
                          QPoint(files->header()->sectionViewportPosition(1) + 5, 5));
        QTest::mouseClick(files->header()->viewport(), Qt::LeftButton, {},
                          QPoint(files->header()->sectionViewportPosition(1) + 5, 5));
        EXPECT_EQ(files->topLevelItem(0)->text(0), u"f1"_s);
        EXPECT_EQ(files->header()->sortIndicatorOrder(), Qt::DescendingOrder);

        // Yes with nothing selected is refused; the window stays.
        Child<QPushButton>(ADialog, "bbNone")->click();
        Child<QPushButton>(ADialog, "bbYes")->click();
        EXPECT_EQ(Boxes.Texts.value(0), u"No files selected!"_s);
        EXPECT_TRUE(ADialog->isVisible());

        // Search by Enter in the field selects the folder of the hit.
        auto *find = Child<QLineEdit>(ADialog, "edFind");
        QTest::keyClicks(find, u"f1"_s);
        QTest::keyClick(find, Qt::Key_Return);
        EXPECT_TRUE(ADialog->isVisible());
        EXPECT_EQ(files->currentItem() ? files->currentItem()->text(0) : QString(), u"f1"_s);

        ClickRow(files, files->indexOfTopLevelItem(files->currentItem()));
        checked = true;
        Child<QPushButton>(ADialog, "bbYes")->click();
    });
    EXPECT_TRUE(W.Execute(Request, List));
    EXPECT_TRUE(checked);
    int selected = 0;
    for (int i = 0; i < List.Count(); ++i)
        if (List.GetFileType(i) == TFileType::ftFile && List.GetSelected(i))
            ++selected;
    EXPECT_EQ(selected, 1);
}

TEST_F(ConfirmFilesViewTest, RootDirectoriesShowAsOneListAndNoCloses)
{
    TConfirmFilesView view(W);
    Request.CMode = TConfMode::cmCleanUpDirs;
    WhenModal(u"ConfirmFilesView"_s, [](QWidget *ADialog) {
        EXPECT_FALSE(Child<QTreeWidget>(ADialog, "TreeView")->isVisible());
        auto *files = Child<QTreeWidget>(ADialog, "FileView");
        EXPECT_EQ(files->topLevelItemCount(), 3);
        EXPECT_TRUE(files->isColumnHidden(2));
        EXPECT_EQ(Child<QLabel>(ADialog, "laQuestion")->text(), u"Should all selected directories be deleted?"_s);
        Child<QPushButton>(ADialog, "bbNo")->click();
    });
    EXPECT_FALSE(W.Execute(Request, List));
}

// The window opens at its form's size, within the screen: names keep
// their column's width and no button is cut, also when it opens again.
TEST_F(ConfirmFilesViewTest, OpensAtItsFormsSizeWithinTheScreen)
{
    TConfirmFilesView view(W);
    for (int opening = 0; opening < 2; ++opening) {
        WhenModal(u"ConfirmFilesView"_s, [](QWidget *ADialog) {
            auto *files = Child<QTreeWidget>(ADialog, "FileView");
            EXPECT_GE(files->columnWidth(0), 150);
            EXPECT_GE(ADialog->width(), ADialog->sizeHint().width());
            EXPECT_EQ(CutButtons(ADialog), QStringList());
            EXPECT_TRUE(FitsItsScreen(ADialog));
            Child<QPushButton>(ADialog, "bbNo")->click();
        });
        EXPECT_FALSE(W.Execute(Request, List));
    }
}

// Under a dark palette an unchecked box in either list still shows its
// frame: some pixel of the box stands out from the list's background.
TEST_F(ConfirmFilesViewTest, UncheckedBoxesShowInADarkPalette)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
    ASSERT_TRUE(fusion);
    const QPalette dark = MakeDarkPalette();
    TConfirmFilesView view(W);
    ASSERT_TRUE(W.Setup(Request, List));
    W.ClickNodeState(2); // "data" and its files deselected
    view.resize(780, 540);
    for (QTreeWidget *list : {view.Tree(), view.Files()}) {
        list->setStyle(fusion.get());
        list->setPalette(dark);
    }
    // The box must not lie in a highlighted row: the folder whose box is
    // looked at is not the chosen one.
    const struct {
        const char *Label;
        int ShownNode;
        QTreeWidget *List;
        std::function<QTreeWidgetItem *()> Item;
    } cases[] = {
        {"file", 2, view.Files(), [&] { return view.Files()->topLevelItem(0); }},
        {"folder", 1, view.Tree(), [&] { return view.NodeItem(2); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        W.SelectNode(c.ShownNode);
        QTreeWidgetItem *item = c.Item();
        ASSERT_TRUE(item);
        ASSERT_EQ(item->checkState(0), Qt::Unchecked);
        ASSERT_FALSE(item->isSelected());
        QStyleOptionViewItem option;
        option.initFrom(c.List->viewport());
        option.rect = c.List->visualItemRect(item);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = fusion->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, c.List);
        const QImage shot = c.List->viewport()->grab().toImage();
        const int base = dark.color(QPalette::Base).lightness();
        int contrast = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                contrast = std::max(contrast, std::abs(shot.pixelColor(x, y).lightness() - base));
        EXPECT_GT(contrast, 40);
    }
    for (QTreeWidget *list : {view.Tree(), view.Files()})
        list->setStyle(nullptr);
    W.Finish();
}

TEST(ExternalViewerDialogViewTest, FieldsComeBackOnOk)
{
    InstallConfirmFilesViews();
    QString view = u"/usr/bin/less"_s, comp, opt;
    WhenModal(u"ExternalViewerDialogView"_s, [](QWidget *ADialog) {
        EXPECT_EQ(Child<QLineEdit>(ADialog, "edViewer")->text(), u"/usr/bin/less"_s);
        QTest::keyClicks(Child<QLineEdit>(ADialog, "edCompProg"), u"/usr/bin/meld"_s);
        QTest::keyClicks(Child<QLineEdit>(ADialog, "edCompOpt"), u"--diff"_s);
        Child<QPushButton>(ADialog, "OKBtn")->click();
    });
    EXPECT_TRUE(EditExternalViewers(view, comp, opt));
    EXPECT_EQ(comp, u"/usr/bin/meld"_s);
    EXPECT_EQ(opt, u"--diff"_s);
    ReleaseConfirmFilesViews();
}

} // namespace
