// The program's small dialogs on the offscreen platform: each opens with
// the logic's values, and its buttons and edits reach the logic.
#include "ui/AccessKeys.h"
#include "app/qt/QtAppDialogViews.h"

#include "app/AppList.h"
#include "app/InfoDialogs.h"
#include "ui/InputDialogViews.h"
#include "ui/qt/QtInputDialogViews.h"

#include "common/MessageRecorder.h"
#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace vl;
using namespace Qt::StringLiterals;
using test::Child;
using test::WhenModal;

namespace {

// The Qt dialogs installed for one test.
class AppDialogViewsTest : public ::testing::Test {
protected:
    // Both members are already created when this body runs. The setters get plain pointers and the
    // fixture keeps ownership.
    AppDialogViewsTest()
    {
        SetAppDialogViews(Views.get());
        SetInputDialogViews(Input.get());
    }
    // The body of a destructor runs before the members are destroyed, so the global pointers are
    // cleared while the views still exist.
    ~AppDialogViewsTest() override
    {
        SetInputDialogViews(nullptr);
        SetAppDialogViews(nullptr);
    }

    std::unique_ptr<IAppDialogViews> Views = CreateQtAppDialogViews();
    // Needed by the utility list, whose rename button opens an input box of its own.
    std::unique_ptr<IInputDialogViews> Input = CreateQtInputDialogViews();
};

} // namespace

// ---------------------------------------------------------------------------
// Information window

TEST_F(AppDialogViewsTest, InfoWindowShowsTheTextAndEachButtonGivesItsResult)
{
    // One way to leave the window: the action carried out in it, the result the caller must get,
    // and how often the file list may be asked for.
    struct Case {
        const char *name;
        std::function<void(QWidget *)> act;
        TModalResult result;
        int listed; // calls of the file list
    };
    // The list is fetched on demand: closing without looking at it costs no call, while showing it
    // or starting the backup costs one. Showing the files leaves the window open, so that case
    // still needs a click on "Close".
    const std::vector<Case> cases = {
        {"control panel", [](QWidget *w) { Child<QPushButton>(w, "btOpen")->click(); }, mrOpenPanel, 0},
        {"close", [](QWidget *w) { Child<QPushButton>(w, "btClose")->click(); }, mrCancel, 0},
        {"escape", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }, mrCancel, 0},
        {"start immediate backup", [](QWidget *w) { Child<QToolButton>(w, "btStart")->click(); }, mrStartBackup, 1},
        {"show files, then close",
         [](QWidget *w) {
             Child<QToolButton>(w, "btShowList")->click();
             EXPECT_TRUE(w->isVisible());
             Child<QPushButton>(w, "btClose")->click();
         },
         mrCancel, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The action is registered before the window opens, because ShowInfoWindow blocks until
        // the window is closed. The lambda may hold c by reference, as it has run by the time the
        // loop moves on.
        WhenModal(u"ShowInfoDialog"_s, [&c](QWidget *dialog) {
            EXPECT_EQ(dialog->windowTitle(), u"Schedules"_s);
            // The text is handed in with CR LF line ends and arrives in the label with plain LF.
            EXPECT_EQ(Child<QLabel>(dialog, "laInfo")->text(), u"Daily: 10:00\nWeekly: Monday"_s);
            EXPECT_EQ(Child<QPushButton>(dialog, "btOpen")->text(), u"Control Panel"_s);
            EXPECT_TRUE(Child<QPushButton>(dialog, "btOpen")->isVisible());
            EXPECT_TRUE(Child<QToolButton>(dialog, "btStart")->isVisible());
            // The status line stays hidden as long as no status has been given.
            EXPECT_FALSE(Child<QLabel>(dialog, "laStatus")->isVisible());
            // Enter and the focus are on the default button, "Close".
            auto *close = Child<QPushButton>(dialog, "btClose");
            EXPECT_TRUE(close->isDefault());
            EXPECT_EQ(dialog->focusWidget(), close);
            c.act(dialog);
        });
        int listed = 0;
        const TModalResult result =
            ShowInfoWindow(u"Schedules"_s, u"Daily: 10:00\r\nWeekly: Monday"_s, u"Control Panel"_s, kDefaultPos,
                           false, true, false, [&listed](QStringList &AList) {
                               ++listed;
                               AList << u"/home/ann/a.txt"_s;
                           });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(listed, c.listed);
    }
}

// Without a file list and without the panel button only "Close" shows; the
// window's lower right corner lies at the point given.
TEST_F(AppDialogViewsTest, InfoWindowHidesUnusedButtonsAndOpensAtItsCorner)
{
    const QPoint corner(600, 500);
    WhenModal(u"ShowInfoDialog"_s, [corner](QWidget *dialog) {
        for (const char *name : {"btShowList", "btStart"})
            EXPECT_FALSE(Child<QToolButton>(dialog, name)->isVisible()) << name;
        EXPECT_FALSE(Child<QPushButton>(dialog, "btOpen")->isVisible());
        EXPECT_TRUE(Child<QPushButton>(dialog, "btClose")->isVisible());
        // QRect::bottomRight lies one pixel inside the true corner, hence the added point: for the
        // corner (600, 500) it returns (599, 499). The frame is measured, so the title bar and
        // border count as part of the window.
        EXPECT_EQ(dialog->frameGeometry().bottomRight() + QPoint(1, 1), corner);
        Child<QPushButton>(dialog, "btClose")->click();
    });
    EXPECT_EQ(ShowInfoWindow(u"Info"_s, u"One line"_s, QString(), corner, true, false, false, nullptr), mrCancel);
}

// The status lines follow ShowStatus while the window is open.
TEST_F(AppDialogViewsTest, InfoWindowShowsStatusLines)
{
    // The test keeps the logic object itself instead of calling ShowInfoWindow, since ShowStatus
    // has to be called on it while Execute is still running.
    TShowInfoDialog info;
    WhenModal(u"ShowInfoDialog"_s, [&info](QWidget *dialog) {
        info.ShowStatus(u"Next: 10:00"_s, u"3 files"_s);
        EXPECT_TRUE(Child<QLabel>(dialog, "laStatus")->isVisible());
        EXPECT_EQ(Child<QLabel>(dialog, "laStatus")->text(), u"Next: 10:00"_s);
        EXPECT_EQ(Child<QLabel>(dialog, "laFiles")->text(), u"3 files"_s);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(info.Execute(u"Info"_s, u"Text"_s, QString(), kDefaultPos, false, false, true, nullptr), mrCancel);
}

// ---------------------------------------------------------------------------
// Start-now question

TEST_F(AppDialogViewsTest, StartNowButtonsGiveTheirResults)
{
    // The three ways to go ahead reuse the standard results: mrOk for the backup alone, mrYes for
    // standby afterwards and mrNo for hibernation. So mrNo is not a refusal here; that is
    // mrCancel.
    const std::vector<std::pair<const char *, TModalResult>> cases = {
        {"bbBackup", mrOk}, {"bbStandby", mrYes}, {"bbHibernate", mrNo}, {"bbCancel", mrCancel}};
    const QPoint click(700, 550);
    for (const auto &[button, result] : cases) {
        SCOPED_TRACE(button);
        // The button name is copied into a variable of its own because C++17 does not let a lambda
        // capture a structured binding directly.
        WhenModal(u"StartImmDialog"_s, [name = button, click](QWidget *dialog) {
            EXPECT_EQ(dialog->windowTitle(), u"Backup task: Daily"_s);
            // The access key mark is taken out first, so the wording can be checked whatever
            // letter carries the key.
            EXPECT_EQ(WithoutAccessKey(Child<QPushButton>(dialog, "bbStandby")->text()), u"Perform backup,\nthen standby"_s);
            // Each answer has its own key.
            QSet<QChar> keys;
            // A set drops duplicates, so four entries mean four different keys. A button without a
            // key would add the null character, which the check after the count rules out.
            for (const char *answer : {"bbBackup", "bbStandby", "bbHibernate", "bbCancel"})
                keys.insert(AccessKeyOf(Child<QPushButton>(dialog, answer)->text()));
            EXPECT_EQ(keys.size(), 4);
            EXPECT_FALSE(keys.contains(QChar()));
            // The window opens with its lower right corner 20 pixels left of and above the click:
            // for (700, 550) the corner is at (680, 530).
            EXPECT_EQ(dialog->frameGeometry().bottomRight() + QPoint(1, 1), click - QPoint(20, 20));
            Child<QPushButton>(dialog, name)->click();
        });
        EXPECT_EQ(AskStartImmediate(click, u"Daily"_s), result);
    }
}

// ---------------------------------------------------------------------------
// Date selection

TEST_F(AppDialogViewsTest, DateSelectionOpensOnTheStoredUnitAndStoresTheEnteredOne)
{
    const TDateTime now = EncodeDateTime(2026, 8, 15, 9, 30, 0, 0);
    TSelectDateDialog dialog;
    // A fixed clock makes the dates shown predictable; with the real one the expected texts below
    // would change from day to day.
    dialog.Clock = [now] { return now; };
    WhenModal(u"SelectDateDialog"_s, [now](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), u"Delete old log files"_s);
        EXPECT_TRUE(Child<QRadioButton>(w, "rbRelative")->isChecked());
        EXPECT_TRUE(Child<QWidget>(w, "tsRelative")->isVisible());
        EXPECT_FALSE(Child<QWidget>(w, "tsFixed")->isVisible());
        // The unit list counts from 0 and the stored mode from 1, as mode 0 is the fixed date.
        // Mode 3 therefore selects entry 2, the months.
        EXPECT_EQ(Child<QComboBox>(w, "cbTimeUnit")->currentIndex(), 2);
        EXPECT_EQ(Child<QLineEdit>(w, "reCount")->text(), u"6"_s);
        // Six months back from 15 August 2026 is 15 February 2026.
        EXPECT_EQ(Child<QLabel>(w, "laDate")->text(), u"< "_s + RegionalDateText(EncodeDate(2026, 2, 15)));
        // Two years instead.
        auto *count = Child<QLineEdit>(w, "reCount");
        // With the old number selected, typing replaces it; otherwise the 2 would be added to the
        // 6.
        count->selectAll();
        QTest::keyClicks(count, u"2"_s);
        // The key moves the unit from months to years without opening the list, and the label must
        // follow at once: two years back from 15 August 2026 is 15 August 2024.
        QTest::keyClick(Child<QComboBox>(w, "cbTimeUnit"), Qt::Key_Down);
        EXPECT_EQ(Child<QComboBox>(w, "cbTimeUnit")->currentIndex(), 3);
        EXPECT_EQ(Child<QLabel>(w, "laDate")->text(), u"< "_s + RegionalDateText(EncodeDate(2024, 8, 15)));
        EXPECT_EQ(count->toolTip(), u"Number of year(s)"_s);
        Child<QPushButton>(w, "OKBtn")->click();
    });
    TDateSelection sel{3, 6, 2, EncodeDate(2026, 1, 1)};
    ASSERT_TRUE(dialog.Execute(kDefaultPos, u"Delete old log files"_s, sel));
    // Entry 3 of the unit list is stored as mode 4. Auto has no part in what was changed and comes
    // back as it was given.
    EXPECT_EQ(sel.Mode, 4);
    EXPECT_EQ(sel.Count, 2);
    EXPECT_EQ(sel.Auto, 2);
}

// A number of weeks out of range, then a click on OK: one box, and the
// label shows no date reckoned from the refused number.
TEST_F(AppDialogViewsTest, DateSelectionReportsANumberOutOfRangeOnceAndShowsNoDateForIt)
{
    // Takes the place of the message boxes, so the refusal is recorded and no second window waits
    // for an answer.
    test::TMessageRecorder messages;
    TSelectDateDialog dialog;
    dialog.Clock = [] { return EncodeDateTime(2026, 8, 15, 9, 30, 0, 0); };
    QString label;
    WhenModal(u"SelectDateDialog"_s, [&label](QWidget *w) {
        auto *count = Child<QLineEdit>(w, "reCount");
        // A widget has the keyboard focus only in an active window. Without this step the edit
        // would not lose the focus later, and that is one of the two moments at which the number
        // can be refused.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        count->setFocus();
        count->selectAll();
        QTest::keyClicks(count, u"1000"_s);
        ASSERT_TRUE(count->hasFocus());
        // Read while the refused number is still in the edit, before OK is pressed, and kept for
        // the checks after the dialog has closed.
        label = Child<QLabel>(w, "laDate")->text();
        // As a click does: the press takes the focus to OK, then OK acts.
        auto *ok = Child<QPushButton>(w, "OKBtn");
        // Moving the focus first makes the edit report its loss before OK is clicked. Both events
        // could check the number, but the user may see just one box.
        ok->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(ok, Qt::LeftButton);
        // Gives a late second box time to appear, so that the count below would include it.
        QTest::qWait(100);
        // The dialog is still open because OK did not accept the number; Cancel ends it, and
        // Execute returns false.
        Child<QPushButton>(w, "CancelBtn")->click();
    });
    TDateSelection sel{2, 6, 0, EncodeDate(2026, 1, 1)};
    EXPECT_FALSE(dialog.Execute(kDefaultPos, u"Delete old log files"_s, sel));
    ASSERT_EQ(messages.Texts.size(), 1) << messages.Texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(messages.Texts[0].contains(u"1 .. 999"_s)) << messages.Texts[0].toStdString();
    EXPECT_FALSE(label.contains(u"1943"_s)) << label.toStdString();
    // Any digit would mean that a date was worked out from 1000, whatever the unit or the regional
    // date format.
    EXPECT_FALSE(label.contains(QRegularExpression(u"\\d"_s))) << label.toStdString();
}

TEST_F(AppDialogViewsTest, DateSelectionFixedDateAndCancel)
{
    // The fixed page: the picked date, the stored number kept.
    WhenModal(u"SelectDateDialog"_s, [](QWidget *w) {
        Child<QRadioButton>(w, "rbFixed")->click();
        EXPECT_TRUE(Child<QWidget>(w, "tsFixed")->isVisible());
        EXPECT_FALSE(Child<QWidget>(w, "tsRelative")->isVisible());
        Child<QDateEdit>(w, "dpDate")->setDate(QDate(2025, 3, 9));
        Child<QPushButton>(w, "OKBtn")->click();
    });
    // Starts on the relative page with 30 as the number, so the switch to the fixed date is a real
    // change.
    TDateSelection sel{1, 30, 0, EncodeDate(2026, 1, 1)};
    ASSERT_TRUE(SelectDate(kDefaultPos, u"Older than"_s, sel));
    // Mode 0 stands for the fixed date. The number 30 has no use in that mode but is kept for a
    // later return to the relative page.
    EXPECT_EQ(sel.Mode, 0);
    EXPECT_EQ(sel.Count, 30);
    EXPECT_EQ(sel.Date, EncodeDate(2025, 3, 9));

    // Cancel after changes leaves the selection alone.
    WhenModal(u"SelectDateDialog"_s, [](QWidget *w) {
        // The second opening starts from what the first one stored, which shows that mode 0 and
        // the date also find their way back into the dialog.
        EXPECT_TRUE(Child<QRadioButton>(w, "rbFixed")->isChecked());
        EXPECT_EQ(Child<QDateEdit>(w, "dpDate")->date(), QDate(2025, 3, 9));
        Child<QRadioButton>(w, "rbRelative")->click();
        Child<QPushButton>(w, "CancelBtn")->click();
    });
    // Copied before the dialog runs, since the same variable is handed to SelectDate and could be
    // changed by it.
    const TDateSelection before = sel;
    EXPECT_FALSE(SelectDate(kDefaultPos, u"Older than"_s, sel));
    EXPECT_EQ(sel.Mode, before.Mode);
    EXPECT_EQ(sel.Count, before.Count);
    EXPECT_EQ(sel.Date, before.Date);
}

// ---------------------------------------------------------------------------
// Utility list

namespace {

// The order matters: the tests rely on Editor at row 0 and Viewer at row 1.
void FillList(TAppList &AList)
{
    AList.AddApp(u"Editor"_s, u"/usr/bin/editor"_s);
    AList.AddApp(u"Viewer"_s, u"/opt/view/viewer"_s);
}

// Gives the captions in list order, so one comparison checks names, number and order together.
QStringList Captions(const TAppList &AList)
{
    QStringList captions;
    for (const TAppDesc &desc : AList.Entries())
        captions << desc.Caption;
    return captions;
}

} // namespace

TEST_F(AppDialogViewsTest, UtilityListEditsReachTheListOnOk)
{
    TAppList list;
    FillList(list);
    WhenModal(u"AppListDialog"_s, [](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), u"Edit list of utility programs"_s);
        auto *apps = Child<QListWidget>(w, "lbApps");
        auto *path = Child<QLineEdit>(w, "edPath");
        ASSERT_EQ(apps->count(), 2);
        EXPECT_EQ(apps->currentRow(), 0);
        EXPECT_EQ(path->text(), u"/usr/bin/editor"_s);
        EXPECT_TRUE(path->isReadOnly());
        // Selecting shows the entry's program; Up moves it first.
        apps->setCurrentRow(1);
        EXPECT_EQ(path->text(), u"/opt/view/viewer"_s);
        // The selection moves along with the entry: Viewer goes from row 1 to row 0 and stays the
        // current one, so the rename below applies to it.
        Child<QToolButton>(w, "UpBtn")->click();
        EXPECT_EQ(apps->item(0)->text(), u"Viewer"_s);
        EXPECT_EQ(apps->currentRow(), 0);
        // Rename asks for the caption in a box of its own.
        WhenModal(u"InputTextDialog"_s, [](QWidget *input) {
            // The title names the program file, "viewer" from /opt/view/viewer, and not the
            // caption "Viewer" that is being changed.
            EXPECT_EQ(input->windowTitle(), u"Application (viewer)"_s);
            auto *text = Child<QLineEdit>(input, "TextFeld");
            text->selectAll();
            QTest::keyClicks(text, u"Picture viewer"_s);
            Child<QPushButton>(input, "OKBtn")->click();
        });
        // Blocks until the input box is closed, which is why the action for that box had to be
        // registered before this click.
        Child<QPushButton>(w, "btnRename")->click();
        EXPECT_EQ(apps->item(0)->text(), u"Picture viewer"_s);
        Child<QPushButton>(w, "OKBtn")->click();
    });
    ASSERT_TRUE(EditAppList(kDefaultPos, u"Edit list of utility programs"_s, u"/opt"_s, list));
    EXPECT_EQ(Captions(list), (QStringList{u"Picture viewer"_s, u"Editor"_s}));
    // The path stays with its entry through the move and the rename: the first entry is now
    // "Picture viewer" and still starts the viewer.
    EXPECT_EQ(list.GetApp(0), u"/opt/view/viewer"_s);
}

TEST_F(AppDialogViewsTest, UtilityListCancelKeepsTheList)
{
    TAppList list;
    FillList(list);
    WhenModal(u"AppListDialog"_s, [](QWidget *w) {
        Child<QListWidget>(w, "lbApps")->setCurrentRow(0);
        Child<QToolButton>(w, "DownBtn")->click();
        // Shows that the move did take effect in the dialog. Otherwise the unchanged list at the
        // end would prove nothing about Cancel.
        EXPECT_EQ(Child<QListWidget>(w, "lbApps")->item(1)->text(), u"Editor"_s);
        Child<QPushButton>(w, "CancelBtn")->click();
    });
    EXPECT_FALSE(EditAppList(kDefaultPos, u"Utilities"_s, u"/opt"_s, list));
    // The dialog's changes reach the caller's list on OK, so after Cancel the order is the one
    // FillList made.
    EXPECT_EQ(Captions(list), (QStringList{u"Editor"_s, u"Viewer"_s}));
}
