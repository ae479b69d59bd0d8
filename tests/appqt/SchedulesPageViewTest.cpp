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
#include "backup/editor/BackupForm.h"
#include "common/GermanCatalogue.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WindowFit.h"
#include "common/WidgetChild.h"
#include "core/ProgramTexts.h"
#include "core/DateTime.h"
#include "core/Settings.h"
#include "core/TaskFiles.h"
#include "ui/TimeSlotDialog.h"
#include "ui/qt/ElidedLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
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

    static void ClickRow(QTreeWidget *AList, int ARow)
    {
        const QRect rect = AList->visualItemRect(AList->topLevelItem(ARow));
        QTest::mouseClick(AList->viewport(), Qt::LeftButton, {}, rect.center());
    }

    TMessageRecorder Messages;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
    TSchedulesPage &Page = *Main.SchedulesPage;
};

// A long name and schedule are not cut in a narrow list: the text column
// is as wide as its longest text, the list scrolls sideways to it, and
// each row's whole text is its tooltip.
TEST_F(SchedulesPageViewTest, LongNamesAreReadInFull)
{
    Use(1, u"Monatliche Archivierung der Fotosammlung und Urlaubsvideos"_s, TAutoStart::asLogon);
    Page.UpdateSchedules(0);
    TSchedulesPageView view(Page);
    view.resize(700, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *list = Child<QTreeWidget>(&view, "lvSchedules");
    list->setFixedWidth(260);
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    ASSERT_GE(list->topLevelItemCount(), 2);
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = list->topLevelItem(row);
        if (item->text(1).isEmpty())
            continue;
        EXPECT_GE(list->columnWidth(1), list->sizeHintForIndex(list->model()->index(row, 1)).width())
            << qPrintable(item->text(1));
        EXPECT_EQ(item->toolTip(1), item->text(1));
    }
    EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
    EXPECT_EQ(CutTexts(&view), QStringList());
}

// The task field of a long name shows its beginning, ending in "…", while
// the user is elsewhere; focused, it holds the whole name to edit.
TEST_F(SchedulesPageViewTest, ALongTaskNameShowsItsBeginningInTheField)
{
    const QString name = u"Monatliche Archivierung der Fotosammlung und Urlaubsvideos der ganzen Familie"_s;
    Use(1, name, TAutoStart::asLogon);
    Page.ShowAutoBackups(1);
    TSchedulesPageView view(Page);
    view.resize(700, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *field = qobject_cast<TElidedLineEdit *>(Child<QLineEdit>(&view, "edAutoName"));
    ASSERT_NE(field, nullptr);
    field->setFixedWidth(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->text(), name);
    const QString shown = field->ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(name.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_GT(shown.size(), 5);
    field->setFocus();
    QCoreApplication::processEvents();
    if (field->hasFocus()) {
        EXPECT_EQ(field->ShownText(), name);
    }
}

// Going from entry to entry leaves the page where it is: the edit box and
// the list keep their places and widths, whatever the entry's mode, log
// and last result (an entry with a time of day and the longest status, one
// without, an empty one): the entry's texts wrap within the box.
TEST_F(SchedulesPageViewTest, ThePageStaysInPlaceFromEntryToEntry)
{
    TAutoTask &timed = Use(6, u"Music"_s, TAutoStart::asDailyAt);
    timed.ErrStatus = 5; // the longest status text
    Use(8, u"Archive"_s, TAutoStart::asWeekly);
    // In German, where the page has room to spare and where it is narrow.
    TGermanCatalogue german;
    for (const int width : {1000, 760, 600}) {
        SCOPED_TRACE(width);
        Page.ShowAutoBackups(1);
        TSchedulesPageView view(Page);
        view.resize(width, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto *edit = Child<QGroupBox>(&view, "gbEditSchedule");
        auto *list = Child<QTreeWidget>(&view, "lvSchedules");
        const auto place = [&] {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            return std::pair(edit->geometry(), list->mapTo(&view, QPoint(0, 0)).x());
        };
        const auto first = place();
        for (const char *button : {"sbAutoNr7", "sbAutoNr5", "sbAutoNr9", "sbAutoNr12", "sbAutoNr2"}) {
            QTest::mouseClick(Child<QAbstractButton>(&view, button), Qt::LeftButton);
            const auto now = place();
            EXPECT_EQ(now.first, first.first) << button;
            EXPECT_EQ(now.second, first.second) << button;
        }
    }
}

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
    // The green and red of active and idle entries stay readable.
    Use(6, u"Music"_s, TAutoStart::asNone);
    Page.ShowAutoBackups(1);
    ASSERT_EQ(list->topLevelItemCount(), 6);
    EXPECT_EQ(PoorContrastTexts(&view), QStringList());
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

    // A click on the second row of a pair selects the pair's first and
    // shows its entry.
    auto *list = Child<QTreeWidget>(&view, "lvSchedules");
    ClickRow(list, 1);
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

// Keyboard moves in the list move the selection row by row and show no
// entry; a click shows the row's entry.
TEST_F(SchedulesPageViewTest, KeyboardMovesAndClicksShow)
{
    TSchedulesPageView view(Page);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *list = Child<QTreeWidget>(&view, "lvSchedules");
    list->setFocus();
    ASSERT_EQ(list->currentItem(), list->topLevelItem(0));
    for (const int row : {1, 2, 3}) {
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentItem(), list->topLevelItem(row));
        EXPECT_EQ(Page.lvSchedules.ItemIndex(), row);
        EXPECT_EQ(Page.ShownEntry(), 1);
    }
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(2));
    // A click on the selected row shows its entry.
    ClickRow(list, 2);
    EXPECT_EQ(Page.ShownEntry(), 4);
    EXPECT_EQ(Child<QLineEdit>(&view, "edAutoName")->text(), u"Photos"_s);
}

// Every control of the page reaches the logic: the time picker and the
// weekday list move the entry's due point, the buttons run their commands.
TEST_F(SchedulesPageViewTest, ControlsReachTheLogic)
{
    TAutoTask &e = Main.Settings.AutoTasks[1];
    e.BuProcess = TAutoStart::asDailyAt;
    e.WeekDay = 127;
    e.NextTime = Now() + 2;
    Page.ShowAutoTask(1);
    TSchedulesPageView view(Page);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto *time = Child<QTimeEdit>(&view, "dtpAutoTime");
    ASSERT_TRUE(time->isVisible());
    time->setTime(QTime(21, 30));
    EXPECT_EQ(FormatDateTime(u"hh:nn"_s, e.NextTime), u"21:30"_s);

    // Friday unticked in the open list; the entry takes the days when the
    // list closes.
    auto *days = Child<QComboBox>(&view, "cbAutoDays");
    days->showPopup();
    QAbstractItemView *popup = days->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup->window()));
    const QPoint friday = popup->visualRect(days->model()->index(4, 0)).center();
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, friday);
    EXPECT_EQ(e.WeekDay, 127u);
    days->hidePopup();
    EXPECT_EQ(e.WeekDay, 127u & ~(1u << 4));

    QStringList reached;
    Page.OnOpenFile = [&reached](const TOpenFileRequest &ARequest, QString &) {
        reached << ARequest.Title;
        return false;
    };
    Page.OnShowLog = [&reached](const QString &ALog) { reached << ALog; };
    Page.OnEditAlternatingSchedule = [&reached](TSchedule &) {
        reached << u"alternating"_s;
        return false;
    };
    Main.OnEditBackupTask = [&reached](const QString &AFile) {
        reached << u"edit "_s + AFile;
        return QString();
    };
    Messages.Answer = mrNo;
    const struct {
        const char *Button;
        QString Reached; // the command's dialog, box or file
    } cases[] = {
        {"bbAutoSelect", u"Select backup task"_s}, // after the replace question, answered Yes
        {"bbAutoDelete", u"Do you really want to remove this automatic backup (Documents)?"_s},
        {"bbAutoRun", u"Run unscheduled backup"_s},
        {"bbAutoEdit", u"edit /srv/tasks/Documents.buj"_s},
        {"bbShowLog", GetTaskLogFileName(u"/srv/tasks/Documents.buj"_s)},
        {"bbAltSettings", u"alternating"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Button);
        reached.clear();
        Messages.Texts.clear();
        Messages.Answer = QByteArray(c.Button) == "bbAutoSelect" ? mrYes : mrNo;
        QTest::mouseClick(Child<QAbstractButton>(&view, c.Button), Qt::LeftButton);
        EXPECT_TRUE(reached.contains(c.Reached) || Messages.Texts.contains(c.Reached))
            << reached.join(u'|').toStdString() << " / " << Messages.Texts.join(u'|').toStdString();
    }
    // Nothing was answered Yes but the question before the file dialog.
    EXPECT_EQ(e.TaskPath, u"/srv/tasks/Documents.buj"_s);
    EXPECT_EQ(e.SchedProps.StepMode, 0);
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
    // The speed button shows the current task's first entry.
    Main.CurrentTask = Main.Settings.AutoTasks[4].TaskPath;
    window.sbAuto.Click();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(Page.ShownEntry(), 4);
    Main.CurrentTask = Main.Settings.AutoTasks[1].TaskPath;
    window.sbAuto.Click();
    EXPECT_EQ(Page.ShownEntry(), 1);
    EXPECT_EQ(Child<QLineEdit>(page, "edAutoName")->text(), u"Documents"_s);
}

} // namespace
