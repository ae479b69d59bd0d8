// VlStarter's main window on the offscreen platform: the widgets show the
// window logic's control states, what the user does reaches the logic, the
// lists draw their own items, and closing the window hands its geometry
// to the logic.
#include "starter/qt/MainFormView.h"

#include "starter/StarterMain.h"
#include "starter/qt/QtStarterViews.h"
#include "core/Language.h"

#include "common/FakeStyles.h"
#include "ui/qt/QtStyles.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace vl;
using namespace vl::StarterMain;
using namespace Qt::StringLiterals;
using test::Child;

namespace {

// Each test gets its own form, temporary folder and, on first use, window, so no test sees control
// states or files left by another.
class MainFormViewTest : public ::testing::Test {
protected:
    MainFormViewTest()
    {
        // Both file names lie in the temporary folder, so settings saved by a test land there and
        // vanish with it. Two tests later check that IniName exists to prove that a save took
        // place.
        Form.IniName = Dir.filePath(u"VlStarter.ini"_s);
        Form.MainIniName = Dir.filePath(u"Velkor.ini"_s);
        Form.lbTasks.SetCheckBoxes(true);
        Form.lbTasks.SetItems(TStringList(QStringList{u"/home/ann/Daily.buj"_s, u"/home/ann/Photos.buj"_s,
                                                      u"/home/ann/Mail.buj"_s}));
        // Only row 0 is checked; the task list test relies on row 1 starting unchecked.
        Form.lbTasks.SetChecked(0, true);
        Form.cbGroups.SetItems({u"Daily"_s, u"Weekly"_s});
        Form.cbGroups.SetItemIndex(0);
        // Siblings in the window, whether the logic joined them already or
        // not (joining is idempotent).
        JoinRadioButtons({&Form.rbPrompt, &Form.rbFixed});
    }

    // The view is made after the fixture's state, as the program does.
    TMainFormView &View()
    {
        // The first call builds and shows the window, later calls return the same one. State set
        // before that call therefore tests what the view takes over when it is built, and state
        // set afterwards tests live updates.
        if (!FView) {
            FView = std::make_unique<TMainFormView>(Form);
            FView->show();
            // Showing a window queues events; handling them here gives the widgets their final
            // geometry before a test clicks or measures.
            QApplication::processEvents();
        }
        return *FView;
    }

    // Members are destroyed in reverse order: the view first, then the form it was built on, then
    // the folder. Keep FView below Form, because the view clears its hooks in the form when it
    // goes.
    QTemporaryDir Dir;
    TMainForm Form;
    std::unique_ptr<TMainFormView> FView;
};

// The point of row ARow's check box, where the task list draws it.
QPoint CheckBoxPoint(QListWidget *AList, int ARow)
{
    // The option is filled by hand to repeat the layout the list uses for the row, so that the
    // style itself can say where the check box lies.
    QStyleOptionViewItem option;
    option.initFrom(AList->viewport());
    option.rect = AList->visualItemRect(AList->item(ARow));
    // The row's content starts kIndent pixels further right than in a plain list; without this
    // shift the point would miss the box by that amount.
    option.rect.setLeft(option.rect.left() + TTaskItemDelegate::kIndent);
    // The style reserves space for a check box only if HasCheckIndicator is set.
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = AList->item(ARow)->text();
    option.checkState = AList->item(ARow)->checkState();
    // The result is in viewport coordinates, as visualItemRect gives them, so clicks at this point
    // must be sent to the viewport and not to the list.
    return AList->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, AList).center();
}

} // namespace

TEST_F(MainFormViewTest, EveryButtonReachesItsControlState)
{
    const struct {
        const char *Name;
        TButtonState TMainForm::*State;
    } buttons[] = {{"btnAddGroup", &TMainForm::btnAddGroup},
                   {"btnEditGroups", &TMainForm::btnEditGroups},
                   {"btnPwd", &TMainForm::btnPwd},
                   {"btnAddTask", &TMainForm::btnAddTask},
                   {"btnRemoveTask", &TMainForm::btnRemoveTask},
                   {"btnUp", &TMainForm::btnUp},
                   {"btnDown", &TMainForm::btnDown},
                   {"btnEdit", &TMainForm::btnEdit},
                   {"btnLogDir", &TMainForm::btnLogDir},
                   {"btnShowLog", &TMainForm::btnShowLog},
                   {"btnShowStarterLog", &TMainForm::btnShowStarterLog},
                   {"btnMail", &TMainForm::btnMail},
                   {"btnStart", &TMainForm::btnStart},
                   {"btnShortcut", &TMainForm::btnShortcut},
                   {"btnNewSched", &TMainForm::btnNewSched},
                   {"btnEditSched", &TMainForm::btnEditSched},
                   {"btnApp", &TMainForm::btnApp},
                   {"btnInfo", &TMainForm::btnInfo},
                   {"btnHelp", &TMainForm::btnHelp},
                   {"btnQuit", &TMainForm::btnQuit}};
    TMainFormView &view = View();
    // Holds the address of the state that sent the last click. Comparing addresses shows that a
    // button reached its own state and not a neighbour's.
    const TControlState *clicked = nullptr;
    for (const auto &button : buttons) {
        // All handlers are replaced before the first click, so no real command runs. The view
        // already exists here, so a click must find the handler that is set at that moment.
        TButtonState &state = Form.*button.State;
        state.SetEnabled(true);
        state.OnClick = [&clicked](TControlState &ASender) { clicked = &ASender; };
    }
    for (const auto &button : buttons) {
        SCOPED_TRACE(button.Name);
        clicked = nullptr;
        auto *widget = Child<QAbstractButton>(&view, button.Name);
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isEnabled());
        widget->click();
        EXPECT_EQ(clicked, &(Form.*button.State));
        // ScreenRectOf gives the widget's place in global coordinates, so the widget's own corner
        // has to be mapped before comparing.
        EXPECT_EQ(Form.ScreenRectOf(Form.*button.State), QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
        // A disabled command does not run.
        (Form.*button.State).SetEnabled(false);
        EXPECT_FALSE(widget->isEnabled());
        // Cleared again because the click above left this state's address in it; otherwise the
        // null check below would fail even if nothing ran.
        clicked = nullptr;
        widget->click();
        EXPECT_EQ(clicked, nullptr);
    }
}

TEST_F(MainFormViewTest, ChecksRadiosEditsAndChoicesGoBothWays)
{
    TMainFormView &view = View();
    const struct {
        const char *Name;
        TCheckBoxState TMainForm::*State;
    } boxes[] = {{"cbNoSplash", &TMainForm::cbNoSplash}, {"cbPlaySound", &TMainForm::cbPlaySound},
                 {"cbParallel", &TMainForm::cbParallel}, {"cbRunAs", &TMainForm::cbRunAs},
                 {"cbStartDelay", &TMainForm::cbStartDelay}, {"cbMail", &TMainForm::cbMail}};
    for (const auto &box : boxes) {
        SCOPED_TRACE(box.Name);
        TCheckBoxState &state = Form.*box.State;
        // Without a handler the click can only change the check mark, so the form's own reaction
        // cannot disturb the comparison.
        state.OnClick = nullptr;
        state.SetEnabled(true);
        // The start value may be either one: the click must flip it, and setting it back must show
        // in the widget.
        const bool before = state.Checked();
        auto *widget = Child<QCheckBox>(&view, box.Name);
        ASSERT_NE(widget, nullptr);
        widget->click();
        EXPECT_EQ(state.Checked(), !before);
        state.SetChecked(before);
        EXPECT_EQ(widget->isChecked(), before);
    }

    Form.rbPrompt.OnClick = nullptr;
    Form.rbFixed.OnClick = nullptr;
    Form.rbPrompt.SetChecked(true);
    auto *fixed = Child<QRadioButton>(&view, "rbFixed");
    ASSERT_NE(fixed, nullptr);
    fixed->click();
    EXPECT_TRUE(Form.rbFixed.Checked());
    EXPECT_FALSE(Form.rbPrompt.Checked());
    // The other direction: the logic selects one button, and both widgets must follow, the one
    // that loses the mark too.
    Form.rbPrompt.SetChecked(true);
    EXPECT_FALSE(fixed->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbPrompt")->isChecked());

    auto *user = Child<QLineEdit>(&view, "edUser");
    ASSERT_NE(user, nullptr);
    QTest::keyClicks(user, u"ann"_s);
    EXPECT_EQ(Form.edUser.Text(), u"ann"_s);
    Form.edUser.SetText(u"backup"_s);
    EXPECT_EQ(user->text(), u"backup"_s);

    int chosen = -1;
    // The index is read inside the handler, so the test also proves that the state already holds
    // the new choice when OnChange runs. A value of -1 would mean that it never ran.
    Form.cbGroups.OnChange = [&chosen, this](TControlState &) { chosen = Form.cbGroups.ItemIndex(); };
    auto *groups = Child<QComboBox>(&view, "cbGroups");
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->count(), 2);
    groups->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it itself.
    Q_EMIT groups->activated(1);
    EXPECT_EQ(chosen, 1);
    // Index 2 exists only in the new list, so the items have to be replaced before it is selected.
    Form.cbGroups.SetItems({u"Daily"_s, u"Weekly"_s, u"Monthly"_s});
    Form.cbGroups.SetItemIndex(2);
    EXPECT_EQ(groups->count(), 3);
    EXPECT_EQ(groups->currentText(), u"Monthly"_s);
}

TEST_F(MainFormViewTest, ArrowKeysStepTheNumberEdits)
{
    Form.edWait.SetMinValue(1);
    Form.edWait.SetMaxValue(99);
    Form.edWait.SetValue(98);
    Form.edStartDelay.SetMinValue(0);
    Form.edStartDelay.SetMaxValue(3600);
    Form.edStartDelay.SetValue(0);
    TMainFormView &view = View();
    // The cases build on each other, as every one starts from the value the last one left. The
    // delay steps by 5: three up and one down give 0, 5, 10, 15, 10; three down then give 5, 0 and
    // stay at 0. The wait steps by 1: 98, 99, and stays at 99, then back to 98.
    const struct {
        const char *Name;
        TRangeEdit TMainForm::*State;
        QList<Qt::Key> Keys;
        int64_t Value; // after the keys, within the range
    } cases[] = {{"edStartDelay", &TMainForm::edStartDelay, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}, 10},
                 {"edStartDelay", &TMainForm::edStartDelay, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 0},
                 {"edWait", &TMainForm::edWait, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, 99},
                 {"edWait", &TMainForm::edWait, {Qt::Key_Down}, 98}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        auto *edit = Child<QLineEdit>(&view, c.Name);
        ASSERT_NE(edit, nullptr);
        for (Qt::Key key : c.Keys)
            QTest::keyClick(edit, key);
        EXPECT_EQ((Form.*c.State).Value(), c.Value);
        EXPECT_EQ(edit->text(), QString::number(c.Value));
    }
    // Typed, then stepped: from the typed value.
    auto *delay = Child<QLineEdit>(&view, "edStartDelay");
    // Selecting the old text makes the typed digits replace the 0 instead of joining it. One step
    // up from 100 then gives 105.
    delay->selectAll();
    QTest::keyClicks(delay, u"100"_s);
    QTest::keyClick(delay, Qt::Key_Up);
    EXPECT_EQ(Form.edStartDelay.Value(), 105);
}

TEST_F(MainFormViewTest, TaskListChecksAndDoubleClickReachTheLogic)
{
    TMainFormView &view = View();
    auto *tasks = Child<QListWidget>(&view, "lbTasks");
    ASSERT_NE(tasks, nullptr);
    ASSERT_EQ(tasks->count(), 3);
    EXPECT_EQ(tasks->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(tasks->item(1)->checkState(), Qt::Unchecked);

    // A click on the indented check box toggles the entry's check mark.
    QTest::mouseClick(tasks->viewport(), Qt::LeftButton, {}, CheckBoxPoint(tasks, 1));
    EXPECT_TRUE(Form.lbTasks.Checked(1));
    Form.lbTasks.SetChecked(1, false);
    EXPECT_EQ(tasks->item(1)->checkState(), Qt::Unchecked);

    // The counter shows that the single click does not count as a double click, and the row read
    // in the handler shows that the selection has moved before it runs.
    int edited = -1, calls = 0;
    Form.lbTasks.OnDblClick = [&edited, &calls, this](TControlState &) {
        ++calls;
        edited = Form.lbTasks.ItemIndex();
    };
    const QRect row = tasks->visualItemRect(tasks->item(2));
    // A point near the right end of the row, well away from the check box, so the clicks select
    // and open the entry without toggling it.
    const QPoint text(row.right() - 4, row.center().y());
    QTest::mouseClick(tasks->viewport(), Qt::LeftButton, {}, text);
    QTest::mouseDClick(tasks->viewport(), Qt::LeftButton, {}, text);
    EXPECT_EQ(Form.lbTasks.ItemIndex(), 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(edited, 2);
}

// A selected task on light blue in a light list; in a dark one on the
// style's own selection colour, not a light bar under light text.
TEST_F(MainFormViewTest, SelectedTaskIsDrawnOnLightBlueOrTheDarkStylesSelection)
{
    // Selected before the view exists, so the view has to take over the selection when it is
    // built.
    Form.lbTasks.SetItemIndex(1);
    TMainFormView &view = View();
    auto *tasks = Child<QListWidget>(&view, "lbTasks");
    ASSERT_NE(tasks, nullptr);
    // The palette belongs to the whole application, so it is kept here and put back after the loop
    // for the tests that follow.
    const QPalette before = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? MakeDarkPalette() : before);
        // Lets the widgets handle the palette change before the list is drawn into the image.
        QApplication::processEvents();
        const QImage image = tasks->viewport()->grab().toImage();
        const QRect selected = tasks->visualItemRect(tasks->item(1));
        // The unselected row is the counter-check: a list filled entirely with the expected colour
        // would fail on it.
        const QRect other = tasks->visualItemRect(tasks->item(2));
        // The right end of each row holds no text: only the background.
        const qreal dpr = image.devicePixelRatio();
        // Row rectangles are in logical pixels, the image in device pixels. With a ratio of 2, a
        // row whose right edge is 199 is sampled at x = (199 - 2) * 2 = 394.
        const auto pixel = [&](const QRect &ARow) {
            return image.pixelColor(int((ARow.right() - 2) * dpr), int(ARow.center().y() * dpr));
        };
        const QColor expected = dark ? tasks->palette().color(QPalette::Highlight) : QColor(0xA6, 0xCA, 0xF0);
        EXPECT_EQ(pixel(selected), expected);
        EXPECT_NE(pixel(other), expected);
        EXPECT_EQ(TTaskItemDelegate::SelectedBackground(tasks->palette()), expected);
    }
    QApplication::setPalette(before);
    // The indent widens every row.
    EXPECT_GE(tasks->sizeHintForColumn(0), tasks->fontMetrics().horizontalAdvance(u"/home/ann/Photos.buj"_s)
                                                 + TTaskItemDelegate::kIndent);
}

TEST_F(MainFormViewTest, F11HintOfTheFocusedControl)
{
    // The ampersand marks the shortcut letter and must not show up in the hint, which is expected
    // as "User:".
    Form.laUser.SetCaption(u"&User:"_s);
    Form.edUser.SetHint(QString());
    Form.edLogDir.SetHint(u"Folder of the backup logs"_s);
    TMainFormView &view = View();
    const struct {
        const char *Name;
        QString Hint;
    } cases[] = {{"edUser", u"User:"_s}, // no hint: the label's text
                 {"edLogDir", u"Folder of the backup logs"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(view.HintOf(Child<QWidget>(&view, c.Name)), c.Hint);
    }
    // Part of a control: the combo box's own hint.
    Form.cbGroups.SetHint(u"Backup groups"_s);
    auto *groups = Child<QComboBox>(&view, "cbGroups");
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(view.HintOf(groups), u"Backup groups"_s);
    // The drop-down list is a widget inside the combo box with no state of its own, so HintOf has
    // to find the control that contains it.
    EXPECT_EQ(view.HintOf(groups->view()), u"Backup groups"_s);
    // No widget may have the focus at all; the answer is then an empty text.
    EXPECT_EQ(view.HintOf(nullptr), QString());
}

TEST_F(MainFormViewTest, HooksPlaceCloseAndReportGeometry)
{
    Form.Left = 4;
    Form.Top = 30;
    TMainFormView &view = View();
    view.PlaceFromSettings();
    QApplication::processEvents();
    // At the stored place, unless that would leave the work area.
    const QRect area = view.screen()->availableGeometry();
    // The stored corner is the client area's, as StoreGeometry reads it.
    if (area.width() >= view.frameGeometry().width() + 4) {
        EXPECT_EQ(view.geometry().topLeft(), QPoint(4, 30));
    }
    EXPECT_TRUE(area.contains(view.frameGeometry().topLeft())) << view.pos().x() << "," << view.pos().y();
    ASSERT_TRUE(Form.ProcessMessages);

    // While a group runs, the window stays.
    Form.Running = true;
    // close returns false when the window refuses, and a refused close must not count as closed
    // either.
    EXPECT_FALSE(view.close());
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(view.Closed());

    Form.Running = false;
    // Not smaller than the minimum size, since the window would otherwise refuse the size and the
    // stored one could not equal it.
    const QSize size = view.minimumSizeHint() + QSize(20, 10);
    view.move(6, 5);
    view.resize(size);
    QApplication::processEvents();
    bool closed = false;
    view.OnClosed = [&closed] { closed = true; };
    ASSERT_TRUE(Form.OnClose);
    // This time the logic closes the window through its hook, whereas the refused attempt above
    // came from the window side.
    Form.OnClose();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(view.Closed());
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(QPoint(Form.Left, Form.Top), view.geometry().topLeft());
    EXPECT_EQ(QSize(Form.Width, Form.Height), size);
    // FormClose stored the settings.
    EXPECT_TRUE(QFileInfo::exists(Form.IniName));

    // Destroying the view must empty the hooks it set in the form. The form lives on, and a hook
    // left behind would call into a deleted window.
    FView.reset();
    EXPECT_FALSE(Form.OnClose);
    EXPECT_FALSE(Form.ScreenRectOf);
}

TEST_F(MainFormViewTest, StartReachesTheGroupRun)
{
    // A group without task entries: the run says so and starts nothing.
    Form.Groups.push_back(std::make_unique<TTaskProperties>(u"Empty"_s));
    Form.cbGroups.SetItems({u"Empty"_s});
    Form.ShowGroup(0);
    TMainFormView &view = View();
    // Must exist before the click, because the run reports its message while the click is being
    // handled.
    test::TMessageRecorder messages;
    auto *start = Child<QAbstractButton>(&view, "btnStart");
    ASSERT_NE(start, nullptr);
    start->click();
    EXPECT_TRUE(messages.Texts.contains(u"No backup tasks specified!"_s)) << messages.Texts.join(u" | "_s).toStdString();
    // The settings were saved before the run.
    EXPECT_TRUE(QFileInfo::exists(Form.IniName));
}

// The window starts in the dark style for "/dark"; otherwise, while the
// main program's DarkMode allows it (on when its file is missing), the
// desktop's preference decides.
TEST_F(MainFormViewTest, WindowStartsInTheStyleTheSwitchOrDesktopChooses)
{
    // The configuration file name is global, so it is restored at the end. The new name points
    // into the fresh temporary folder, where no such file exists, so DarkMode counts as on.
    const QString oldCfg = ConfigFileName();
    SetConfigFileName(Dir.filePath(u"Velkor.cfg"_s));
    const struct {
        bool UseDarkMode;
        TColorScheme Desktop;
        bool Dark;
    } cases[] = {{true, TColorScheme::csNoPreference, true},
                 {false, TColorScheme::csPreferDark, true},
                 {false, TColorScheme::csPreferLight, false}};
    for (const auto &c : cases) {
        test::TScopedStyles styles(c.Desktop);
        Form.UseDarkMode = c.UseDarkMode;
        // Stays empty if the window is never seen, which matches neither style name and fails the
        // case.
        QString shownIn;
        // Closes the window once it runs, noting the style it was shown in.
        QTimer closer;
        // RunStarterWindow returns only after the window is closed, so the test has to act from a
        // timer inside its event loop. The timer repeats until it finds the window visible.
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *view = dynamic_cast<TMainFormView *>(w); view && view->isVisible()) {
                    // The style is read while the window is still open, and the timer stops before
                    // the close so that no further tick acts on a closing window.
                    shownIn = ActiveStyleName();
                    closer.stop();
                    view->close();
                }
        });
        closer.start();
        RunStarterWindow(Form);
        // Covers a run that ended without the timer having found the window; stopping it twice
        // does no harm.
        closer.stop();
        EXPECT_EQ(shownIn, c.Dark ? kDarkStyleName : kSystemStyleName) << c.UseDarkMode << int(c.Desktop);
    }
    SetConfigFileName(oldCfg);
}
