// The schedules page on the offscreen platform: it opens on an entry, its
// widgets show the logic's controls and list, and the user's actions reach
// the logic.
#include "app/qt/SchedulesPageView.h"

#include "app/ControlPanel.h"
#include "app/MainForm.h"
#include "app/MainWindow.h"
#include "app/qt/MainWindowView.h"
#include "app/OwnSchedules.h"
#include "app/SchedulesPage.h"
#include "backup/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

class SchedulesPageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetBuMainForm(&Main);
        Main.Schedules = std::make_unique<TOwnSchedules>(Main.Settings.AutoTasks, Form);
        Use(1, u"Documents"_s, TAutoStart::asLogon);
        Use(4, u"Photos"_s, TAutoStart::asByRequest);
        Page.ShowAutoBackups(1);
    }
    void TearDown() override { SetBuMainForm(nullptr); }

    TAutoTask &Use(int AIndex, const QString &AName, TAutoStart AMode)
    {
        TAutoTask &e = Main.Settings.AutoTasks[size_t(AIndex)];
        e = TAutoTask(u"/srv/tasks/"_s + AName + u".buj"_s);
        e.BuProcess = AMode;
        return e;
    }

    TMessageRecorder Messages;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
    TSchedulesPage &Page = *Main.SchedulesPage;
};

TEST_F(SchedulesPageViewTest, OpensOnTheShownEntry)
{
    TSchedulesPageView view(Page);
    view.show();
    EXPECT_EQ(Child<QLineEdit>(&view, "edAutoName")->text(), u"Documents"_s);
    EXPECT_EQ(Child<QGroupBox>(&view, "gbAutoTask")->title(), OrdinalText(2) + u"Backup schedule"_s);
    EXPECT_TRUE(Child<QAbstractButton>(&view, "sbAutoNr2")->isChecked());
    EXPECT_FALSE(Child<QAbstractButton>(&view, "sbAutoNr1")->isChecked());
    EXPECT_EQ(Child<QComboBox>(&view, "cbAutoStart")->currentIndex(), int(TAutoStart::asLogon));
    EXPECT_FALSE(Child<QTimeEdit>(&view, "dtpAutoTime")->isVisible());
    auto *list = Child<QTreeWidget>(&view, "lvSchedules");
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(2)->text(1), u"Backup task: Photos"_s);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
}

TEST_F(SchedulesPageViewTest, CommandsReachTheLogic)
{
    TSchedulesPageView view(Page);
    view.show();
    // A number button shows its entry.
    QTest::mouseClick(Child<QAbstractButton>(&view, "sbAutoNr5"), Qt::LeftButton);
    EXPECT_EQ(Page.ShownEntry(), 4);
    EXPECT_EQ(Child<QLineEdit>(&view, "edAutoName")->text(), u"Photos"_s);
    EXPECT_TRUE(Child<QAbstractButton>(&view, "sbAutoNr5")->isChecked());

    // The second row of a pair selects the pair's first and shows its entry.
    auto *list = Child<QTreeWidget>(&view, "lvSchedules");
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(Page.ShownEntry(), 1);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));

    // A start mode chosen in the combo reaches the entry; its time shows.
    Messages.Answer = mrYes;
    auto *mode = Child<QComboBox>(&view, "cbAutoStart");
    // As a choice in the list does.
    mode->setCurrentIndex(int(TAutoStart::asLogoff));
    Q_EMIT mode->activated(int(TAutoStart::asLogoff));
    EXPECT_EQ(Main.Settings.AutoTasks[1].BuProcess, TAutoStart::asLogoff);
    EXPECT_TRUE(Child<QTimeEdit>(&view, "dtpAutoTime")->isVisible());
    EXPECT_EQ(Child<QTimeEdit>(&view, "dtpAutoTime")->time(), QTime(8, 0));

    // The copy button puts the logic's text on the clipboard.
    QTest::mouseClick(Child<QAbstractButton>(&view, "bbCopyList"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(),
              SchedulesClipboardText([this](int i) { return Main.AutoTask(i); }, TitleWithVersion(3)));
}

// In the control panel: a schedule-entry key shows the page's sheet at
// that entry, and the sheet's speed button fills it.
TEST_F(SchedulesPageViewTest, InstalledInTheControlPanel)
{
    TMainWindow window(Main);
    TMainWindowView frame(window);
    auto *page = new TSchedulesPageView(Page);
    frame.InstallPage(TMainPage::mpAutoBackup, page);
    TControlPanel panel(Main, window);
    frame.show();
    window.Execute({TMainCommand::mcScheduleEntry, 4, TMainPage::mpAutoBackup});
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(Child<QLineEdit>(page, "edAutoName")->text(), u"Photos"_s);
    EXPECT_TRUE(Child<QAbstractButton>(page, "sbAutoNr5")->isChecked());
    window.sbBackup.Click();
    EXPECT_FALSE(page->isVisible());
    window.sbAuto.Click();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(Page.ShownEntry(), 4);
}

} // namespace
