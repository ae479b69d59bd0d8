// What assistive technology reads of buttons: radio buttons whose states
// keep them exclusive are radio buttons, and buttons that show only an
// icon are named by their tool tip, in the language in use.
#include "ui/qt/Accessibility.h"
#include "ui/qt/Binding.h"

#include "ui/ControlState.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface *Accessible(QWidget *AWidget)
{
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(AWidget);
    EXPECT_NE(i, nullptr);
    return i;
}

QString AccessibleName(QWidget *AWidget)
{
    QAccessibleInterface *i = Accessible(AWidget);
    return i ? i->text(QAccessible::Name) : QString();
}

} // namespace

TEST(Accessibility, BoundRadioButtonsAreRadioButtons)
{
    InstallAccessibility();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    TRadioButtonState first, second;
    first.SetCaption(u"&Daily"_s);
    second.SetCaption(u"Weekly"_s);
    // The logic keeps the two exclusive.
    first.OnClick = [&](TControlState &) { second.SetChecked(false); };
    second.OnClick = [&](TControlState &) { first.SetChecked(false); };
    first.SetChecked(true);
    auto *a = new QRadioButton(&window);
    auto *b = new QRadioButton(&window);
    BindRadioButton(a, first);
    BindRadioButton(b, second);
    layout->addWidget(a);
    layout->addWidget(b);
    window.show();

    QAccessibleInterface *ia = Accessible(a);
    QAccessibleInterface *ib = Accessible(b);
    ASSERT_TRUE(ia && ib);
    EXPECT_EQ(ia->role(), QAccessible::RadioButton);
    EXPECT_EQ(ib->role(), QAccessible::RadioButton);
    EXPECT_EQ(ia->text(QAccessible::Name), u"Daily"_s);
    EXPECT_TRUE(ia->state().checked);
    EXPECT_FALSE(ib->state().checked);

    // Chosen through the accessibility bus, as a screen reader user does.
    QAccessibleActionInterface *action = ib->actionInterface();
    ASSERT_NE(action, nullptr);
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(second.Checked());
    EXPECT_FALSE(first.Checked());
    EXPECT_TRUE(ib->state().checked);
    EXPECT_FALSE(ia->state().checked);
}

// A bound check box hears every change the user makes, through the
// accessibility interface too (its toggle emits no clicked), exactly once;
// a handler that sets the box back shows in the widget.
TEST(Accessibility, BoundCheckBoxHearsEveryToggleOnce)
{
    InstallAccessibility();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    TCheckBoxState state;
    state.SetCaption(u"Keep running in background"_s);
    QList<bool> heard;
    bool refuse = false;
    state.OnClick = [&](TControlState &) {
        heard << state.UserChange();
        if (refuse)
            state.SetChecked(false);
    };
    auto *box = new QCheckBox(&window);
    BindCheckBox(box, state);
    layout->addWidget(box);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface *i = Accessible(box);
    ASSERT_NE(i, nullptr);
    QAccessibleActionInterface *action = i->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    const struct {
        const char *Way;
        std::function<void()> Change;
        bool Expected;
    } cases[] = {
        {"accessible toggle", [&] { action->doAction(QAccessibleActionInterface::toggleAction()); }, true},
        {"accessible toggle back", [&] { action->doAction(QAccessibleActionInterface::toggleAction()); }, false},
        {"mouse click", [&] { QTest::mouseClick(box, Qt::LeftButton); }, true},
        {"space key", [&] { QTest::keyClick(box, Qt::Key_Space); }, false},
    };
    for (const auto &c : cases) {
        heard.clear();
        c.Change();
        EXPECT_EQ(heard, QList<bool>{true}) << c.Way;
        EXPECT_EQ(state.Checked(), c.Expected) << c.Way;
        EXPECT_EQ(box->isChecked(), c.Expected) << c.Way;
        EXPECT_EQ(i->state().checked, c.Expected) << c.Way;
    }

    // The program refuses: the box shows unticked again. The handler hears
    // the user's toggle once, and its own setting back as the code's.
    refuse = true;
    heard.clear();
    action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(heard, (QList<bool>{true, false}));
    EXPECT_FALSE(state.Checked());
    EXPECT_FALSE(box->isChecked());
    // A change made by the program reaches the widget and no handler.
    refuse = false;
    heard.clear();
    state.SetChecked(true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(heard, QList<bool>{false});
}

TEST(Accessibility, IconButtonsAreNamedByTheirToolTips)
{
    InstallAccessibility();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    const QIcon icon = window.style()->standardIcon(QStyle::SP_MediaPause);
    auto *pause = new QToolButton(&window);
    pause->setIcon(icon);
    pause->setToolTip(u"Pause"_s);
    auto *named = new QToolButton(&window);
    named->setIcon(icon);
    named->setToolTip(u"Hint"_s);
    named->setAccessibleName(u"Own name"_s);
    auto *text = new QPushButton(u"&Start"_s, &window);
    text->setToolTip(u"Starts the backup"_s);
    for (QWidget *w : {static_cast<QWidget *>(pause), static_cast<QWidget *>(named), static_cast<QWidget *>(text)})
        layout->addWidget(w);
    window.show();

    const struct {
        QWidget *Button;
        QString Name;
    } cases[] = {{pause, u"Pause"_s}, {named, u"Own name"_s}, {text, u"Start"_s}};
    for (const auto &c : cases)
        EXPECT_EQ(AccessibleName(c.Button), c.Name) << c.Name.toStdString();

    // Another language: the name follows the tool tip.
    pause->setToolTip(u"Anhalten"_s);
    EXPECT_EQ(AccessibleName(pause), u"Anhalten"_s);
    // A button made later is named as it shows.
    auto *later = new QToolButton(&window);
    later->setIcon(icon);
    later->setToolTip(u"Minimize"_s);
    layout->addWidget(later);
    later->show();
    EXPECT_EQ(AccessibleName(later), u"Minimize"_s);
}

// Text that assistive technology sets in an edit reaches the window's
// logic as typed text does; a value the logic refuses is put back.
TEST(Accessibility, TextSetThroughAccessibilityReachesTheLogic)
{
    InstallAccessibility();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    TEditState state;
    QStringList changes;
    state.OnChange = [&](TControlState &) { changes << state.Text(); };
    auto *edit = new QLineEdit(&window);
    BindEdit(edit, state);
    layout->addWidget(edit);
    window.show();

    QAccessibleInterface *i = Accessible(edit);
    ASSERT_NE(i, nullptr);
    i->setText(QAccessible::Value, u"/srv/backup"_s);
    EXPECT_EQ(state.Text(), u"/srv/backup"_s);
    EXPECT_EQ(changes, QStringList{u"/srv/backup"_s});

    // Text the logic sets shows, and comes back as nothing else.
    state.SetText(u"/home"_s);
    EXPECT_EQ(edit->text(), u"/home"_s);
    EXPECT_EQ(changes, (QStringList{u"/srv/backup"_s, u"/home"_s}));

    // A refused value: the edit shows the logic's text again.
    state.SetEnabled(false);
    i->setText(QAccessible::Value, u"/tmp"_s);
    EXPECT_EQ(state.Text(), u"/home"_s);
    EXPECT_EQ(edit->text(), u"/home"_s);
}

// A list or tree that a label names as its buddy is read with the label's
// text, as a field is; one the program named itself keeps its name.
TEST(Accessibility, ListsAreNamedByTheirBuddyLabels)
{
    InstallAccessibility();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(u"&Backup tasks:"_s, &window);
    auto *list = new QListWidget(&window);
    label->setBuddy(list);
    auto *own = new QLabel(u"Schedules:"_s, &window);
    auto *named = new QTreeWidget(&window);
    named->setAccessibleName(u"Times"_s);
    own->setBuddy(named);
    auto *alone = new QListWidget(&window);
    for (QWidget *w : std::initializer_list<QWidget *>{label, list, own, named, alone})
        layout->addWidget(w);
    window.show();
    EXPECT_EQ(AccessibleName(list), u"Backup tasks"_s);
    EXPECT_EQ(AccessibleName(named), u"Times"_s);
    EXPECT_EQ(AccessibleName(alone), QString());
    // The label's text in another language: the name follows.
    label->setText(u"&Sicherungsaufträge:"_s);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(list, &change);
    EXPECT_EQ(AccessibleName(list), u"Sicherungsaufträge"_s);
}
