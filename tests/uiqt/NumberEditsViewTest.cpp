// The number edits, spin buttons, check-box combo and check group box on
// the offscreen platform: they show their state and what the user does
// reaches the logic.
#include "ui/qt/CheckComboView.h"
#include "ui/qt/NumberEditsView.h"

#include "core/MessageService.h"
#include "ui/qt/Binding.h"

#include "common/MessageRecorder.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

using TBoxes = test::TMessageRecorder;

// A window with a bound number edit and a button to move the focus to.
struct TEditWindow {
    // The window owns the edit and the button as its children, so the two pointers below are not
    // deleted here. The state bound to the edit belongs to the test and is declared before this
    // struct, so it outlives the widgets.
    QWidget Window;
    QLineEdit *Edit;
    QPushButton *Other;

    // The edit is bound before the window is shown, so it appears with the text of its state and
    // starts with the focus.
    explicit TEditWindow(TCustomNumEdit &AState)
    {
        auto *layout = new QVBoxLayout(&Window);
        Edit = new QLineEdit(&Window);
        BindNumberEdit(Edit, AState);
        Other = new QPushButton(u"other"_s, &Window);
        layout->addWidget(Edit);
        layout->addWidget(Other);
        Window.show();
        Window.activateWindow();
        // Focus moves between widgets only in an active window, and the tests depend on the edit
        // noticing that it is left. ASSERT macros return from the function and cannot be used in a
        // constructor, so this is an EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
        Edit->setFocus();
    }
};

} // namespace

// Of the keys 2a5x0 the letters are refused with a beep each, which leaves 250 and two beeps. With
// the range check off, leaving the edit pulls 250 down to the maximum of 99 and shows no box.
TEST(NumberEditView, RefusedKeysGoNowhereAndLeavingClampsTheEntry)
{
    TRangeEdit state;
    state.SetMinValue(1);
    state.SetMaxValue(99);
    state.SetRangeCheck(false);
    int beeps = 0;
    state.OnBeep = [&] { ++beeps; };
    TEditWindow w(state);
    EXPECT_EQ(w.Edit->text(), u"1"_s);
    w.Edit->selectAll();
    QTest::keyClicks(w.Edit, u"2a5x0"_s);
    EXPECT_EQ(w.Edit->text(), u"250"_s);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(state.StoredValue(), 250); // taken at key release
    w.Other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(w.Edit->text(), u"99"_s);
    EXPECT_EQ(state.Text(), u"99"_s);
}

// Here the range check keeps its default. Leaving with 250 reports the limits and brings the focus
// back, and the entry stays as typed so that the user can correct it.
TEST(NumberEditView, ARangeErrorShowsItsBoxAndTheFocusReturns)
{
    TBoxes boxes;
    TRangeEdit state;
    state.SetMinValue(1);
    state.SetMaxValue(99);
    state.OnBeep = [] {};
    TEditWindow w(state);
    w.Edit->selectAll();
    QTest::keyClicks(w.Edit, u"250"_s);
    w.Other->setFocus(Qt::TabFocusReason);
    // The box and the return of the focus may come after setFocus has returned, so both are waited
    // for.
    QTRY_COMPARE(boxes.Texts, QStringList{u"Range check error (1 .. 99)"_s});
    QTRY_VERIFY(w.Edit->hasFocus());
    EXPECT_EQ(w.Edit->text(), u"250"_s);
}

TEST(NumberEditView, AFloatTextThatDoesNotReadShowsOneBoxAtKeyReleaseAndTypingGoesOn)
{
    TBoxes boxes;
    TFloatEdit state;
    TEditWindow w(state);
    w.Edit->selectAll();
    QTest::keyClicks(w.Edit, u"1.5e"_s);
    QTRY_COMPARE(boxes.Texts, QStringList{u"'1.5e' is not a valid floating point value"_s});
    QTRY_VERIFY(w.Edit->hasFocus());
    QTest::keyClicks(w.Edit, u"3"_s);
    // A second box would need a moment to appear, so the count is taken after a short wait.
    QTest::qWait(20);
    EXPECT_EQ(boxes.Texts.size(), 1);
    EXPECT_EQ(state.StoredValue(), 1500.0);
}

// Both edits hold a bad entry. Leaving the first with 250 sends the focus back to it, and on the
// way the second edit is left with its x. That step must not bring up a second box.
TEST(NumberEditView, TheFocusReturningToAnEditWithAnErrorDoesNotReportTheEditItLeaves)
{
    TBoxes boxes;
    TRangeEdit first;
    first.SetMaxValue(99);
    first.OnBeep = [] {};
    TFloatEdit second;
    TEditWindow w(first);
    auto *secondEdit = new QLineEdit(&w.Window);
    BindNumberEdit(secondEdit, second);
    w.Window.layout()->addWidget(secondEdit);
    secondEdit->show();
    second.SetText(u"x"_s); // a bad entry the second edit was given
    w.Edit->selectAll();
    QTest::keyClicks(w.Edit, u"250"_s);
    secondEdit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.Edit->hasFocus());
    QTest::qWait(50);
    EXPECT_EQ(boxes.Texts, QStringList{u"Range check error (0 .. 99)"_s});
    EXPECT_TRUE(w.Edit->hasFocus());
}

// The value starts at 5. A click near the top edge steps it to 6, two near the bottom edge take it
// to 4, and the plus key brings it to 5 again. Each step reaches the line edit through the shared
// edit state.
TEST(NumUpDownView, ArrowsStepTheEditAndKeysToo)
{
    TRangeEdit edit;
    edit.SetMaxValue(10);
    edit.SetValue(5);
    TNumUpDown state;
    state.SetAssociate(&edit);
    QWidget window;
    auto *line = new QLineEdit;
    auto *spin = new TNumUpDownView(state);
    auto *layout = new QVBoxLayout(&window);
    QWidget *row = NumEditWithSpin(&window, line, spin);
    layout->addWidget(row);
    BindNumberEdit(line, edit);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(spin->width(), 16);
    EXPECT_GT(spin->x(), line->x()); // on the right by default
    // The view is 16 px wide, so x = 8 is its middle, and y alone decides between up and down.
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(8, 2));
    EXPECT_EQ(line->text(), u"6"_s);
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(8, spin->height() - 2));
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(8, spin->height() - 2));
    EXPECT_EQ(line->text(), u"4"_s);
    QTest::keyClick(spin, Qt::Key_Plus);
    EXPECT_EQ(line->text(), u"5"_s);
    state.SetAlignButton(TUDAlignButton::udLeft);
    QTest::qWait(1);
    // Layouts are normally recalculated later through the event loop. Activating the outer one and
    // then that of the row brings the positions up to date before they are compared.
    window.layout()->activate();
    row->layout()->activate();
    EXPECT_LT(spin->x(), line->x());
}

// An item text has two parts. The one before the bar is shown in the list and the tool tip, the
// one after it in the closed combo: with Monday and Wednesday ticked, the display reads Mo,We.
TEST(CheckComboView, AClickInTheListTogglesAndTheListStaysOpen)
{
    TCheckComboBox state;
    state.SetItems({u"Monday|Mo"_s, u"Tuesday|Tu"_s, u"Wednesday|We"_s});
    state.SetChecked(0, true);
    TCheckComboBoxView combo(state);
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    auto *model = qobject_cast<QStandardItemModel *>(combo.model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->item(0)->text(), u" Monday"_s);
    EXPECT_EQ(model->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(model->item(2)->checkState(), Qt::Unchecked);

    combo.showPopup();
    QAbstractItemView *list = combo.view();
    // The row rectangles can be relied on once the popup is on the screen, so the click waits for
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QPoint third = list->visualRect(model->index(2, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third);
    EXPECT_TRUE(state.IsChecked(2));
    EXPECT_EQ(model->item(2)->checkState(), Qt::Checked);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(state.DisplayText(), u"Mo,We"_s);

    int closed = 0;
    state.OnCloseUp = [&](TControlState &) { ++closed; };
    combo.hidePopup();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(combo.toolTip(), u"Monday,Wednesday"_s);
}

// The tick passes through several steps: the group box sets the check state, that enables the
// command state added to it, and the binding enables the line edit.
TEST(CheckGroupBoxView, TheCaptionBoxEnablesTheControlsInside)
{
    TCheckGroupBox state;
    state.CheckBox.SetCaption(u"Execute before backup:"_s);
    TEditState command;
    state.AddControl(command);
    QGroupBox group;
    auto *layout = new QVBoxLayout(&group);
    auto *edit = new QLineEdit(&group);
    BindEdit(edit, command);
    layout->addWidget(edit);
    BindCheckGroupBox(&group, state);
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    EXPECT_EQ(group.title(), u"Execute before backup:"_s);
    EXPECT_FALSE(group.isChecked());
    EXPECT_FALSE(edit->isEnabled());

    int clicks = 0;
    state.OnCheckClick = [&](TControlState &) { ++clicks; };
    group.setChecked(true);
    // setChecked emits toggled but not clicked, so the signal of a user's click is sent by hand.
    // The handler must count one click for the two steps together.
    Q_EMIT group.clicked(true);
    EXPECT_TRUE(state.Checked());
    EXPECT_TRUE(command.Enabled());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(clicks, 1);

    // Now the change starts in the state, and both the box and the edit inside have to follow.
    state.SetChecked(false);
    EXPECT_FALSE(group.isChecked());
    EXPECT_FALSE(edit->isEnabled());
}
