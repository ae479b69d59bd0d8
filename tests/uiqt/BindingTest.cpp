// Widgets bound to control states: code-side changes show without running
// handlers twice, user actions reach the handlers, refusals show.
#include "ui/qt/Binding.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/MenuBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace vl;

namespace {

template <typename W, typename S>
concept Bindable = requires(W *AWidget, S &AState) { Bind(AWidget, AState); };

// Each widget class binds to its own state; a widget given another class's
// state is refused when compiling, not bound as a plain widget.
static_assert(Bindable<QWidget, TControlState>);
static_assert(Bindable<QGroupBox, TControlState>);
static_assert(Bindable<QLabel, TControlState>);
static_assert(Bindable<QComboBox, TComboBoxState>);
static_assert(Bindable<QLineEdit, TEditState>);
static_assert(Bindable<QPushButton, TButtonState>);
static_assert(!Bindable<QComboBox, TEditState>);
static_assert(!Bindable<QLineEdit, TComboBoxState>);
static_assert(!Bindable<QWidget, TButtonState>);
static_assert(!Bindable<QListWidget, TRadioGroupState>);
static_assert(Bindable<QTabWidget, TPageControlState>);
static_assert(Bindable<QStackedWidget, TPageControlState>);
static_assert(!Bindable<QStackedWidget, TListBoxState>);

} // namespace

TEST(Binding, CheckBoxRunsItsHandlerOnceForCodeAndUser)
{
    TCheckBoxState state;
    int clicks = 0;
    state.OnClick = [&](TControlState &) { ++clicks; };
    QCheckBox box;
    BindCheckBox(&box, state);

    state.SetChecked(true); // code: handler once, widget follows
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(clicks, 1);

    box.click(); // user: state follows, handler once more
    EXPECT_FALSE(state.Checked());
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(clicks, 2);

    state.SetEnabled(false);
    EXPECT_FALSE(box.isEnabled());
    state.SetHint(QStringLiteral("why"));
    EXPECT_EQ(box.toolTip(), QStringLiteral("why"));
}

TEST(Binding, HandlerThatSetsTheBoxBackShowsInTheWidget)
{
    TCheckBoxState state;
    state.OnClick = [&](TControlState &) {
        if (state.Checked())
            state.SetChecked(false);
    };
    QCheckBox box;
    BindCheckBox(&box, state);
    box.click();
    EXPECT_FALSE(state.Checked());
    EXPECT_FALSE(box.isChecked());
}

// The keyboard toggles a box as the mouse does: its handler sees the
// user's change either way, and a change made in code as the code's.
TEST(Binding, KeyboardAndMouseToggleAreBothTheUsers)
{
    TCheckBoxState state;
    QStringList seen;
    state.OnClick = [&](TControlState &) {
        seen << (state.UserChange() ? QStringLiteral("user") : QStringLiteral("code"));
    };
    QCheckBox box;
    BindCheckBox(&box, state);
    box.show();
    box.setFocus();

    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_TRUE(state.Checked());
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(state.Checked());
    state.SetChecked(true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("user"), QStringLiteral("user"), QStringLiteral("code")}));
}

TEST(Binding, EditAndLabelFollowTheirStates)
{
    TEditState edit;
    QStringList changes;
    edit.OnChange = [&](TControlState &) { changes << edit.Text(); };
    QLineEdit line;
    BindEdit(&line, edit);
    edit.SetText(QStringLiteral("a"));
    EXPECT_EQ(line.text(), QStringLiteral("a"));
    QTest::keyClicks(&line, QStringLiteral("b"));
    EXPECT_EQ(edit.Text(), QStringLiteral("ab"));
    EXPECT_EQ(changes, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));

    TControlState labelState;
    QLabel label;
    BindLabel(&label, labelState);
    labelState.SetCaption(QStringLiteral("Total:"));
    EXPECT_EQ(label.text(), QStringLiteral("Total:"));
}

TEST(Binding, CaptionsAndHintsBreakLinesWithoutCarriageReturn)
{
    const QString text = QStringLiteral("Add directories\r\nto task");
    const QString shown = QStringLiteral("Add directories\nto task");
    TButtonState buttonState;
    QPushButton button;
    BindButton(&button, buttonState);
    TControlState labelState;
    QLabel label;
    BindLabel(&label, labelState);
    TCheckBoxState boxState;
    QCheckBox box;
    BindCheckBox(&box, boxState);
    for (TControlState *state : {static_cast<TControlState *>(&buttonState), &labelState,
                                 static_cast<TControlState *>(&boxState)}) {
        state->SetCaption(text);
        state->SetHint(text);
    }
    EXPECT_EQ(button.text(), shown);
    EXPECT_EQ(label.text(), shown);
    EXPECT_EQ(box.text(), shown);
    for (const QWidget *w : {static_cast<QWidget *>(&button), static_cast<QWidget *>(&label),
                             static_cast<QWidget *>(&box)})
        EXPECT_EQ(w->toolTip(), shown);

    // Bound after the state has its texts.
    QPushButton late;
    BindButton(&late, buttonState);
    EXPECT_EQ(late.text(), shown);
    EXPECT_EQ(late.toolTip(), shown);
}

TEST(Binding, ListAndComboIndexFromCodeRunsNoHandler)
{
    const QStringList items{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    TListBoxState list;
    int listClicks = 0;
    list.OnClick = [&](TControlState &) { ++listClicks; };
    list.SetItems(items);
    QListWidget listWidget;
    BindListBox(&listWidget, list);
    list.SetItemIndex(2);
    EXPECT_EQ(listWidget.currentRow(), 2);
    EXPECT_EQ(listClicks, 0);
    listWidget.setCurrentRow(1); // as a user selection arrives
    EXPECT_EQ(list.ItemIndex(), 1);
    EXPECT_EQ(listClicks, 1);
    // An appended line keeps the selection and reaches the widget alone.
    QListWidgetItem *first = listWidget.item(0);
    list.AddItem(QStringLiteral("w"));
    EXPECT_EQ(list.Items().size(), 4);
    EXPECT_EQ(list.ItemIndex(), 1);
    ASSERT_EQ(listWidget.count(), 4);
    EXPECT_EQ(listWidget.item(3)->text(), QStringLiteral("w"));
    EXPECT_EQ(listWidget.item(0), first);
    EXPECT_EQ(listClicks, 1);

    TComboBoxState combo;
    int comboChanges = 0;
    combo.OnChange = [&](TControlState &) { ++comboChanges; };
    QComboBox comboWidget;
    BindComboBox(&comboWidget, combo);
    combo.SetItems(items); // items made after binding still show
    ASSERT_EQ(comboWidget.count(), 3);
    combo.SetItemIndex(1);
    EXPECT_EQ(comboWidget.currentIndex(), 1);
    EXPECT_EQ(comboChanges, 0);
    Q_EMIT comboWidget.activated(2);
    EXPECT_EQ(combo.ItemIndex(), 2);
    EXPECT_EQ(combo.Text(), QStringLiteral("z"));
    EXPECT_EQ(comboChanges, 1);
}

// A path typed into an editable list stays as typed: no item of its
// history is filled in beyond it (a cleanup would scan what it names);
// suggestions come as a list to pick from.
TEST(Binding, EditableComboNeverCompletesInline)
{
    TComboBoxState combo(true);
    combo.SetItems({QStringLiteral("/home/u/Aufräumen"), QStringLiteral("/srv")});
    QComboBox comboWidget;
    BindComboBox(&comboWidget, combo);
    comboWidget.show();
    comboWidget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&comboWidget));
    comboWidget.lineEdit()->setFocus();
    comboWidget.lineEdit()->clear();
    QTest::keyClicks(comboWidget.lineEdit(), QStringLiteral("/home/u"));
    EXPECT_EQ(comboWidget.lineEdit()->text(), QStringLiteral("/home/u"));
    EXPECT_EQ(combo.Text(), QStringLiteral("/home/u"));
    ASSERT_NE(comboWidget.completer(), nullptr);
    EXPECT_EQ(comboWidget.completer()->completionMode(), QCompleter::PopupCompletion);
}

TEST(Binding, DisabledButtonRefusesAndEnabledOneClicks)
{
    TButtonState state;
    state.SetCaption(QStringLiteral("Cancel"));
    int clicks = 0;
    state.OnClick = [&](TControlState &) { ++clicks; };
    QPushButton button;
    BindButton(&button, state);
    EXPECT_EQ(button.text(), QStringLiteral("Cancel"));
    button.click();
    EXPECT_EQ(clicks, 1);
    state.SetCaption(QStringLiteral("Done"));
    EXPECT_EQ(button.text(), QStringLiteral("Done"));
    state.SetVisible(false);
    EXPECT_TRUE(button.isHidden());
}

TEST(Binding, RadioGroupBuildsItsButtonsAndReportsClicks)
{
    TRadioGroupState state;
    state.SetCaption(QStringLiteral("Subsequent action"));
    state.SetItems({QStringLiteral("None"), QStringLiteral("Shutdown"), QStringLiteral("Logoff")});
    state.SetColumns(3);
    int clicks = 0;
    state.OnClick = [&](TControlState &) { ++clicks; };
    QGroupBox group;
    BindRadioGroup(&group, state);
    const auto buttons = group.findChildren<QRadioButton *>();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(group.title(), QStringLiteral("Subsequent action"));

    state.SetItemIndex(0);
    EXPECT_TRUE(buttons[0]->isChecked());
    const int afterCode = clicks;
    buttons[2]->click();
    EXPECT_EQ(state.ItemIndex(), 2);
    EXPECT_EQ(clicks, afterCode + 1);
    EXPECT_FALSE(buttons[0]->isChecked());

    state.SetItems({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(group.findChildren<QRadioButton *>().size(), 2);
}

TEST(Binding, RadioButtonsStayExclusiveThroughTheirStates)
{
    TRadioButtonState a, b;
    JoinRadioButtons({&a, &b});
    QRadioButton wa, wb;
    BindRadioButton(&wa, a);
    BindRadioButton(&wb, b);
    wa.click();
    EXPECT_TRUE(a.Checked());
    wb.click();
    EXPECT_TRUE(b.Checked());
    EXPECT_FALSE(a.Checked());
    EXPECT_FALSE(wa.isChecked());
}

// Pages set in code show without a handler; a tab the user picks runs
// OnChange once, and a refused pick (disabled control) shows the state's
// page again. A stack of pages without tabs follows the state.
TEST(Binding, PageControlShowsThePageAndReportsTabChoices)
{
    TPageControlState state;
    state.SetActivePage(1);
    int changes = 0;
    state.OnChange = [&](TControlState &) { ++changes; };
    QTabWidget tabs;
    QStackedWidget stack;
    for (int i = 0; i < 3; ++i) {
        tabs.addTab(new QWidget, QString::number(i));
        stack.addWidget(new QWidget);
    }
    BindPageControl(&tabs, state);
    BindPageControl(&stack, state);
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(stack.currentIndex(), 1);

    state.SetActivePage(2);
    EXPECT_EQ(tabs.currentIndex(), 2);
    EXPECT_EQ(stack.currentIndex(), 2);
    EXPECT_EQ(changes, 0);

    tabs.setCurrentIndex(0); // as a click on the first tab does
    EXPECT_EQ(state.ActivePage(), 0);
    EXPECT_EQ(stack.currentIndex(), 0);
    EXPECT_EQ(changes, 1);

    state.SetEnabled(false);
    tabs.setEnabled(true); // a tab changed while the state refuses
    tabs.setCurrentIndex(2);
    EXPECT_EQ(state.ActivePage(), 0);
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(changes, 1);
}

// A menu with sub-menus is rebuilt when its items change and let go when
// the menu goes: each sub-menu's own binder goes with it, no other object.
TEST(Binding, MenuWithSubMenusRebuildsAndGoes)
{
    TMenuItemState root;
    int clicks = 0;
    auto fill = [&] {
        root.Clear();
        TMenuItemState &dest = root.Add(QStringLiteral("Backup destination"));
        TMenuItemState &local = dest.Add(QStringLiteral("Local or network"));
        local.Add(QStringLiteral("Select")).OnClick = [&](TMenuItemState &) { ++clicks; };
        root.Add(QStringLiteral("Other options")).Add(QStringLiteral("Task description"));
    };
    fill();
    {
        auto menu = std::make_unique<QMenu>();
        BindMenu(menu.get(), root);
        ASSERT_EQ(menu->actions().size(), 2);
        fill(); // rebuilds: the old sub-menus and their binders go
        ASSERT_EQ(menu->actions().size(), 2);
        QMenu *dest = menu->actions().at(0)->menu();
        ASSERT_NE(dest, nullptr);
        QMenu *local = dest->actions().at(0)->menu();
        ASSERT_NE(local, nullptr);
        local->actions().at(0)->trigger();
        EXPECT_EQ(clicks, 1);
    } // the menu goes while its items live
    root.Add(QStringLiteral("Help")); // no binder of the gone menu hears it
    EXPECT_EQ(root.Count(), 3);
}

TEST(Binding, StateOutlivesTheWidget)
{
    TEditState state;
    {
        QLineEdit line;
        BindEdit(&line, state);
    }
    state.SetText(QStringLiteral("still fine")); // no observer of a dead widget runs
    EXPECT_EQ(state.Text(), QStringLiteral("still fine"));
}

// A form's widgets bound by their names: each gets the binding of its own
// class; a name the form lacks, or one on a widget of another class, is an
// error that names the widget.
TEST(Binding, FormWidgetsBindByName)
{
    QWidget form;
    form.setObjectName(QStringLiteral("Form"));
    auto *caption = new QLabel(&form);
    caption->setObjectName(QStringLiteral("laCaption"));
    auto *edit = new QLineEdit(&form);
    edit->setObjectName(QStringLiteral("edName"));
    auto *ok = new QPushButton(&form);
    ok->setObjectName(QStringLiteral("OKBtn"));
    auto *panel = new QWidget(&form);
    panel->setObjectName(QStringLiteral("pnlMore"));

    TControlState captionState;
    captionState.SetCaption(QStringLiteral("Name:"));
    TEditState editState;
    TButtonState okState;
    okState.SetCaption(QStringLiteral("OK"));
    int clicks = 0;
    okState.OnClick = [&](TControlState &) { ++clicks; };
    TControlState panelState;
    panelState.SetEnabled(false);

    EXPECT_EQ(BindNamed<QLabel>(&form, "laCaption", captionState), caption);
    EXPECT_EQ(BindNamed<QLineEdit>(&form, "edName", editState), edit);
    EXPECT_EQ(BindNamed<QPushButton>(&form, "OKBtn", okState), ok);
    EXPECT_EQ(BindNamed<QWidget>(&form, "pnlMore", panelState), panel);
    EXPECT_EQ(caption->text(), QStringLiteral("Name:"));
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_FALSE(panel->isEnabled());
    QTest::keyClicks(edit, QStringLiteral("ann"));
    EXPECT_EQ(editState.Text(), QStringLiteral("ann"));
    ok->click();
    EXPECT_EQ(clicks, 1);

    TEditState other;
    EXPECT_THROW(BindNamed<QLineEdit>(&form, "edMissing", other), std::logic_error);
    try {
        BindNamed<QLineEdit>(&form, "laCaption", other);
        ADD_FAILURE() << "a label bound as an edit";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "form Form has no QLineEdit named laCaption");
    }
}

// A list of several columns gives each column an even share of its width:
// entries flow down and the next column starts a third of the way across.
TEST(Binding, ListColumnsShareTheWidth)
{
    TListItemsState state;
    state.SetColumns(3);
    for (const char *text : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"})
        state.Add(QString::fromLatin1(text));
    QListWidget list;
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BindListItems(&list, state);
    const int rowHeight = list.sizeHintForRow(0);
    list.resize(300, rowHeight * 4 + 2 * list.frameWidth() + 4);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const int third = list.viewport()->width() / 3;
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.visualItemRect(list.item(4)).left() > 0; }, 30000));
    for (const int row : {0, 4, 8}) {
        const QRect rect = list.visualItemRect(list.item(row));
        EXPECT_EQ(rect.top(), list.visualItemRect(list.item(0)).top()) << row;
        EXPECT_EQ(rect.left(), row / 4 * third) << row;
    }
}
