// The tools page on the offscreen platform: it opens on each sub-page, its
// widgets show the logic's lists and summaries, and clicks reach the logic.
#include "app/qt/ToolPagesView.h"

#include "app/MainForm.h"
#include "app/ToolPages.h"
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/Settings.h"
#include "ui/qt/QtStyles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

class ToolPagesViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempDir(u"toolsview"_s);
        SavedTaskFolder = TaskFolder;
        TaskFolder = Dir + u"/"_s;
        SetBuMainForm(&Main);
        PutFile(Dir + u"/Photos.rsj"_s, "[Restore]\nSource=/media/b/Photos\nDestDir=/home/ann\n");
        PutFile(Dir + u"/Music.rsj"_s, "[Restore]\nSource=/media/b/Music.zip\nRestoreMode=2\n");
        PutFile(Dir + u"/Check.vfj"_s, "[Verify]\nSource=/media/b/Photos\n");
        PutFile(Dir + u"/Tidy.cuj"_s, "[Cleanup]\nDirectory=/media/b/old\n");
        Main.Settings.RestoreList = {{u"Photos"_s, false}, {u"Music"_s, false}};
        Main.Settings.VerifyList = {{u"Check"_s, false}};
        Main.Settings.CleanupList = {{u"Tidy"_s, false}};
    }
    void TearDown() override
    {
        SetBuMainForm(nullptr);
        TaskFolder = SavedTaskFolder;
    }

    QString Dir, SavedTaskFolder;
    TMessageRecorder Messages;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
};

TEST_F(ToolPagesViewTest, OpensOnEachSubPage)
{
    TToolPages &logic = *Main.ToolPages;
    TToolPagesView view(logic);
    view.show();
    auto *pages = Child<QStackedWidget>(&view, "pcTools");
    struct Case {
        int Index;
        const char *SpeedButton, *List, *TaskEdit, *FromEdit;
        QString Task, From;
    } cases[] = {
        {0, "sbRestore", "lbMyRestores", "edRestTask", "edRestFrom", u"Photos"_s, u"/media/b/Photos"_s},
        {1, "sbVerify", "lbMyVerify", "edVerifyTask", "edVerifyFrom", u"Check"_s, u"/media/b/Photos"_s},
        {2, "sbCleanup", "lbMyCleanup", "edCleanTask", "edCleanDir", u"Tidy"_s, u"/media/b/old"_s},
    };
    for (const Case &c : cases) {
        // A click on the speed button shows and refreshes the sub-page.
        QTest::mouseClick(Child<QAbstractButton>(&view, c.SpeedButton), Qt::LeftButton);
        EXPECT_EQ(pages->currentIndex(), c.Index);
        EXPECT_TRUE(Child<QAbstractButton>(&view, c.SpeedButton)->isChecked());
        auto *list = Child<QListWidget>(&view, c.List);
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(Child<QLineEdit>(&view, c.TaskEdit)->text(), c.Task);
        EXPECT_EQ(Child<QLineEdit>(&view, c.FromEdit)->text(), c.From);
    }
}

TEST_F(ToolPagesViewTest, ClicksReachTheLogic)
{
    TToolPages &logic = *Main.ToolPages;
    TToolPagesView view(logic);
    view.show();
    logic.ShowToolsPage(0);
    auto *list = Child<QListWidget>(&view, "lbMyRestores");
    ASSERT_EQ(list->count(), 2);

    // Selecting an entry shows its summary.
    list->setCurrentRow(1);
    EXPECT_EQ(Main.CurrentRest, Dir + u"/Music.rsj"_s);
    EXPECT_EQ(Child<QLabel>(&view, "laRestore")->text(), u"Restore from single zip archive:"_s);

    // A list command: its question is asked, the list follows.
    Messages.Answer = mrYes;
    QTest::mouseClick(Child<QAbstractButton>(&view, "bbRestSort"), Qt::LeftButton);
    EXPECT_EQ(Messages.Texts.value(0), u"Sort tasks alphabetically?"_s);
    EXPECT_EQ(list->item(0)->text(), u"Music"_s);
    EXPECT_EQ(list->currentRow(), 0);

    // Start runs the task through the window's entry point.
    QStringList runs;
    logic.Page(TToolKind::tkRestore).Calls.RunTask = [&runs](const QString &ATask) {
        runs << ATask;
        return TBuResult::brOK;
    };
    QTest::mouseClick(Child<QAbstractButton>(&view, "bbRestStart"), Qt::LeftButton);
    EXPECT_EQ(runs, QStringList{Dir + u"/Music.rsj"_s});
}

// A mouse click on an entry reaches the list click once, also on the entry
// already selected.
TEST_F(ToolPagesViewTest, EachClickOnAnEntryIsOneListClick)
{
    TToolPages &logic = *Main.ToolPages;
    TToolPagesView view(logic);
    view.show();
    logic.ShowToolsPage(0);
    auto *list = Child<QListWidget>(&view, "lbMyRestores");
    ASSERT_EQ(list->currentRow(), 0);
    TListBoxState &box = logic.lbMyRestores;
    int clicks = 0;
    box.OnClick = [&clicks, handler = box.OnClick](TControlState &ASender) {
        ++clicks;
        handler(ASender);
    };
    const auto clickRow = [list](int ARow) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(ARow)).center());
    };

    clickRow(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Main.CurrentRest, Dir + u"/Music.rsj"_s);
    clickRow(1);
    EXPECT_EQ(clicks, 2);
    // The selected entry's file is gone: the click reports it and the
    // entry leaves the list.
    QFile::remove(Dir + u"/Music.rsj"_s);
    clickRow(1);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(Messages.Texts.size(), 1);
    EXPECT_EQ(list->count(), 1);
}

// The lists select in sky blue with navy text on a light page; when the
// program switches to the dark style they take its selection colours, and
// back again.
TEST_F(ToolPagesViewTest, SelectedEntriesFollowTheStyle)
{
    TToolPagesView view(*Main.ToolPages);
    view.show();
    const QPalette light = QApplication::palette();
    const QColor sky(166, 202, 240);
    for (const char *name : {"lbMyRestores", "lbMyVerify", "lbMyCleanup"}) {
        auto *list = Child<QListWidget>(&view, name);
        ASSERT_NE(list, nullptr) << name;
        if (light.color(QPalette::Base).lightness() > 128) {
            EXPECT_EQ(list->palette().color(QPalette::Highlight), sky) << name;
        }
        QApplication::setPalette(MakeDarkPalette());
        QCoreApplication::processEvents();
        EXPECT_EQ(list->palette().color(QPalette::Highlight), MakeDarkPalette().color(QPalette::Highlight)) << name;
        EXPECT_NE(list->palette().color(QPalette::Highlight), sky) << name;
        QApplication::setPalette(light);
        QCoreApplication::processEvents();
        if (light.color(QPalette::Base).lightness() > 128) {
            EXPECT_EQ(list->palette().color(QPalette::Highlight), sky) << name;
        }
    }
}

} // namespace
