// The list, choice and history windows on the offscreen platform: they
// open with their values, and their buttons give the results of the logic.
#include "ui/qt/ChoiceDialogsView.h"
#include "ui/qt/HistoryComboBinding.h"
#include "ui/qt/InputDialogsView.h"
#include "ui/qt/MenuBinding.h"
#include "ui/qt/QtInputDialogViews.h"
#include "ui/qt/QtListDialogViews.h"
#include "ui/qt/QtWindowMemory.h"

#include "ui/EditHistList.h"
#include "ui/ListDialogs.h"
#include "ui/ListWindows.h"

#include "ModalDriver.h"
#include "common/GermanCatalogue.h"
#include "common/WidgetChild.h"
#include "common/WindowFit.h"

#include "core/Format.h"
#include "core/Translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vl;
using test::Child;
using namespace Qt::StringLiterals;
using vl::test::VisibleWindow;
using vl::test::WhenModal;

namespace {

// Reads the texts from the top row down, so comparing the result checks the order of the rows as
// well as their content. An empty list gives an empty QStringList.
QStringList Rows(const QListWidget *AList)
{
    QStringList rows;
    for (int i = 0; i < AList->count(); ++i)
        rows << AList->item(i)->text();
    return rows;
}

// The Qt views for one test.
struct TQtViews {
    // The two view objects belong to this struct. The logic is handed the bare pointers, so they
    // have to be taken back before these members go.
    std::unique_ptr<IListDialogViews> Views = CreateQtListDialogViews();
    std::unique_ptr<IInputDialogViews> Inputs = CreateQtInputDialogViews();
    TQtViews()
    {
        SetListDialogViews(Views.get());
        SetInputDialogViews(Inputs.get());
    }
    // The body of a destructor runs before the members are destroyed, so the logic lets go of both
    // pointers while the views still exist. No test leaves a dangling view to the next one.
    ~TQtViews()
    {
        SetListDialogViews(nullptr);
        SetInputDialogViews(nullptr);
    }
};

} // namespace

// The result joins two answers in one number: the index of the clicked button, plus 256 when the
// option is ticked. Here Button0 is clicked with the option still ticked, so 0 + 256 = 256 comes
// back.
TEST(ChoiceDialogView, ShowsTheQuestionAndAnswersAndReturnsTheChoiceWithTheOption)
{
    TQtViews views;
    // The action has to be queued before SelectChoice is called. That call does not return until
    // the box closes, and the driver's timer fires inside the box's own event loop.
    WhenModal(u"SelectDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Progress"_s);
        // The question is passed with a CR LF line break and the label holds a plain LF.
        EXPECT_EQ(Child<QLabel>(D, "stCaption")->text(), u"Stop the run?\nNow"_s);
        EXPECT_EQ(Child<QPushButton>(D, "Button0")->text(), u"Only current"_s);
        EXPECT_EQ(Child<QPushButton>(D, "CancelBtn")->text(), u"Continue"_s);
        EXPECT_TRUE(Child<QCheckBox>(D, "cbOption")->isChecked());
        EXPECT_EQ(D->focusWidget(), Child<QPushButton>(D, "Button1"));
        Child<QPushButton>(D, "Button0")->click();
    });
    // 0x101 is 256 + 1, which agrees with the state the box opens in: the option is ticked and the
    // focus is on Button1. The test then clicks the other button, so the index in the result comes
    // from the click and not from the preset.
    EXPECT_EQ(SelectChoice(u"Progress"_s, u"Stop the run?\r\nNow"_s, TMsgDlgType::mtConfirmation, {},
                           {u"Only current"_s, u"Cancel all"_s}, u"Shut down afterwards"_s, 0, 0x101, u"Continue"_s),
              256);
}

// The click flips the option before Escape is pressed. The result is still exactly -1: the 256 for
// a ticked option is not added to a cancelled answer, so a caller can test for -1 alone.
TEST(ChoiceDialogView, EscapeGivesMinusOneWhateverTheOptionShows)
{
    TQtViews views;
    WhenModal(u"SelectDialog"_s, [](QWidget *D) {
        EXPECT_EQ(Child<QPushButton>(D, "CancelBtn")->text(), u"Cancel"_s);
        Child<QCheckBox>(D, "cbOption")->click();
        QTest::keyClick(D, Qt::Key_Escape);
    });
    EXPECT_EQ(SelectChoice(u"T"_s, u"Q"_s, TMsgDlgType::mtWarning, {TFontStyle::fsBold}, {u"a"_s}, u"o"_s), -1);
}

// The question before saving over a task file that could not be read, in
// German and with a long task name: the longest question and answers the
// program asks. The box wraps the question and keeps every button whole on
// the smallest screen.
TEST(ChoiceDialogView, TheLongestQuestionFitsTheScreenWithItsButtonsWhole)
{
    TQtViews views;
    // The catalogue must be in force before the first Tr call below, because the texts are
    // translated at the moment they are built.
    test::TGermanCatalogue german;
    const QString task = u"/home/anna/Dokumente/Velkor/Auftr\u00e4ge/Sicherung der Projektdokumente und Tabellen.vbk"_s;
    const QString text =
        GuardedFormat(Tr("The task \"%s\" could not be loaded."), task) + u"\r\n\r\n"_s
        + GuardedFormat(Tr("The window shows a new task, not what the file \"%s\" holds. Saving it there replaces "
                           "the whole file (its destination, sources and statistics)."),
                        task);
    // If the catalogue lacked this text, Tr would give back the English words and the test would
    // measure a different box. The assertion stands before WhenModal, so a failure here leaves no
    // timer waiting for a dialog.
    ASSERT_NE(Tr("Keep the file, save under another name"), u"Keep the file, save under another name"_s)
        << "the German catalogue is not in force";
    // The list starts with an entry, so the final check fails if the action never ran. An empty
    // start would pass without the window having been measured.
    QStringList faults{u"not shown"_s};
    WhenModal(u"SelectDialog"_s, [&faults](QWidget *D) {
        // The box is measured while it is open and laid out. The faults are carried out by
        // reference and judged after the call has returned, when the window may be gone.
        faults = test::WindowFaults(D);
        EXPECT_LE(D->frameGeometry().width(), 1024);
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    // The requested point is 124 px short of the 1024 checked above, so the place asked for leaves
    // little room to the right. The cancel button gives the same -1 as Escape.
    EXPECT_EQ(SelectChoiceAt(QPoint(900, 700), Tr("Save current task"), text, TMsgDlgType::mtWarning, TFontStyles(),
                             {Tr("Keep the file, save under another name"), Tr("Replace the file")}),
              -1);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u"; "_s).toStdString();
}

// The list goes in as a, b, c with row 1 current. Deleting b leaves a, c, and row 0 is chosen
// before OK. The caller gets back the edited list and, in the text argument, the chosen row.
TEST(SelectFromListView, OpensWithTheListAndReturnsTheEditedOne)
{
    TQtViews views;
    WhenModal(u"SelectFromListDialog"_s, [](QWidget *D) {
        auto *list = Child<QListWidget>(D, "lbxStringList");
        EXPECT_EQ(Rows(list), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_TRUE(list->item(1)->isSelected());
        // isVisible is true only when the parents are shown too, so these checks belong in the
        // running dialog.
        EXPECT_TRUE(Child<QGroupBox>(D, "gbxEdit")->isVisible());
        EXPECT_FALSE(Child<QPushButton>(D, "btnDefault")->isVisible());
        Child<QPushButton>(D, "btnDelete")->click(); // no question with soNoConfirm
        EXPECT_EQ(Rows(list), (QStringList{u"a"_s, u"c"_s}));
        list->setCurrentRow(0);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    TStringList list(QStringList{u"a"_s, u"b"_s, u"c"_s});
    QString text = u"B"_s;
    EXPECT_TRUE(SelectFromList(kDefaultPos, u"Servers"_s, u"Pick one"_s, u""_s,
                               {TSelectOption::soEdit, TSelectOption::soNoConfirm}, 1, TTextChange::tcUpper,
                               QString(), list, text));
    // tcUpper acts on what is returned and not on the display: the rows read a, c in the open
    // window and A, C here.
    EXPECT_EQ(list.Texts(), (QStringList{u"A"_s, u"C"_s}));
    EXPECT_EQ(text, u"A"_s);
}

// Two modal windows are nested here: the list dialog, and the input box that its insert button
// opens on top of it.
TEST(SelectFromListView, AddAsksForTheTextInAnInputBox)
{
    TQtViews views;
    WhenModal(u"SelectFromListDialog"_s, [](QWidget *D) {
        // The inner action is queued before the click on btnInsert, since that click returns only
        // after the input box has closed. Until then the active modal window is the list dialog,
        // and the driver passes it over because its name differs.
        WhenModal(u"InputStringDialog"_s, [](QWidget *Input) {
            EXPECT_EQ(Input->windowTitle(), u"Add item"_s);
            QTest::keyClicks(Child<QLineEdit>(Input, "TextFeld"), u"*.log"_s);
            Child<QPushButton>(Input, "OKBtn")->click();
        });
        Child<QPushButton>(D, "btnInsert")->click();
        EXPECT_EQ(Rows(Child<QListWidget>(D, "lbxStringList")), (QStringList{u"*.txt"_s, u"*.log"_s}));
        Child<QPushButton>(D, "OKBtn")->click();
    });
    TStringList list(QStringList{u"*.txt"_s});
    QString text;
    EXPECT_TRUE(SelectFromList(kDefaultPos, u"Masks"_s, u"Masks"_s, u""_s, {TSelectOption::soEdit}, 1,
                               TTextChange::tcNone, QString(), list, text));
    // No row is picked by hand after the insertion, so this also shows that the new row became the
    // selected one.
    EXPECT_EQ(text, u"*.log"_s);
}

// Bit 0 of the number stored with an item is its check mark, and the other bits must survive. For
// b, 3 is binary 11, so it opens ticked. For a, 6 is binary 110, so it opens clear, and ticking it
// gives 110 + 1 = 111, which is 7.
TEST(CheckListItemsView, ShowsTheCheckMarksAndSetsTheBits)
{
    TQtViews views;
    WhenModal(u"SelectListItemsDialog"_s, [](QWidget *D) {
        auto *list = Child<QListWidget>(D, "clItems");
        EXPECT_EQ(Rows(list), (QStringList{u"a"_s, u"b"_s}));
        EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
        list->item(0)->setCheckState(Qt::Checked);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    // The list is given as b, a but the window shows a, b. Row 0 on the screen is therefore index
    // 1 here, and the marks have to find their way back to the list's own order.
    TStringList list(QStringList{u"b"_s, u"a"_s});
    list.SetObject(0, 3);
    list.SetObject(1, 6);
    EXPECT_TRUE(CheckListItems(kDefaultPos, u"Items"_s, u""_s, u"Name"_s, list));
    EXPECT_EQ(list.Objects(0), QVariant(3));
    EXPECT_EQ(list.Objects(1), QVariant(7));
}

// Ticking changes the rows of the window alone until OK is pressed. The item had no number at the
// start, and after Cancel it still has an invalid QVariant, not a 0.
TEST(CheckListItemsView, CancelLeavesTheList)
{
    TQtViews views;
    WhenModal(u"SelectListItemsDialog"_s, [](QWidget *D) {
        Child<QPushButton>(D, "btSelAll")->click();
        EXPECT_EQ(Child<QListWidget>(D, "clItems")->item(0)->checkState(), Qt::Checked);
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    TStringList list(QStringList{u"a"_s});
    EXPECT_FALSE(CheckListItems(kDefaultPos, u"Items"_s, u""_s, u""_s, list));
    EXPECT_FALSE(list.Objects(0).isValid());
}

TEST(EditHistListView, RemovesAndReordersRows)
{
    TQtViews views;
    WhenModal(u"EditHistListDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Recent"_s);
        EXPECT_FALSE(Child<QPushButton>(D, "btnEdit")->isVisible());
        auto *list = Child<QListWidget>(D, "lbHistList");
        EXPECT_EQ(Rows(list), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        // The last row moves up one place, so a, b, c becomes a, c, b.
        list->setCurrentRow(2);
        Child<QPushButton>(D, "btnUp")->click();
        EXPECT_EQ(Rows(list), (QStringList{u"a"_s, u"c"_s, u"b"_s}));
        // ClearAndSelect makes row 0 the one selected row whatever the selection mode of the list
        // is. Without it the row just moved could stay selected and be removed as well.
        list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        Child<QPushButton>(D, "btnRemove")->click();
        EXPECT_EQ(Rows(list), (QStringList{u"c"_s, u"b"_s}));
        Child<QPushButton>(D, "OKBtn")->click();
    });
    TStringList list(QStringList{u"a"_s, u"b"_s, u"c"_s});
    EXPECT_TRUE(EditHistoryList(kDefaultPos, u"Recent"_s, u""_s, list));
    EXPECT_EQ(list.Texts(), (QStringList{u"c"_s, u"b"_s}));
}

// The same window serves two uses. ShowStrings blocks until it is closed, so its checks go through
// WhenModal. OpenStatusList returns at once, and its window is looked up and checked from the test
// itself.
TEST(StringListView, ModalListWithStatusAndNonModalStatusList)
{
    TQtViews views;
    WhenModal(u"ShowStringListDialog"_s, [](QWidget *D) {
        EXPECT_EQ(Rows(Child<QListWidget>(D, "lbStrings")), (QStringList{u"x"_s, u"y"_s}));
        EXPECT_EQ(Child<QLabel>(D, "laStatus")->text(), u"2 files"_s);
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    ShowStrings(kDefaultPos, u"Files"_s, u"Skipped"_s, u"2 files"_s, {u"x"_s, u"y"_s});

    OpenStatusList(TStatusListPos::spTopLeft, u"Status"_s, u"Now"_s);
    QWidget *window = VisibleWindow(u"ShowStringListDialog"_s);
    // The pointer is used on the next lines, so a missing window has to end the test here.
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(Child<QPushButton>(window, "CancelBtn")->isVisible());
    EXPECT_EQ(window->pos(), QPoint(5, 5));
    AddStatusListLine(u"line 1"_s);
    EXPECT_EQ(Rows(Child<QListWidget>(window, "lbStrings")), QStringList{u"line 1"_s});
    CloseStatusList();
    // One short turn of the event loop lets work that was put off until then finish before the
    // window is looked for again.
    QTest::qWait(1);
    EXPECT_EQ(VisibleWindow(u"ShowStringListDialog"_s), nullptr);

    // A bottom-right corner keeps 5 px to the work area's edges with the
    // window's laid-out size.
    OpenStatusList(TStatusListPos::spBottomRight, u"Status"_s, u"Now"_s);
    // The first status window has been closed, so the old pointer must not be used and the new
    // window is looked up afresh.
    window = VisibleWindow(u"ShowStringListDialog"_s);
    ASSERT_NE(window, nullptr);
    const QRect area = window->screen()->availableGeometry();
    // QRect counts its bottom-right corner as the last pixel inside. Both rectangles follow that
    // rule, so the difference is exactly the gap of 5 px, with the frame included.
    EXPECT_EQ(window->frameGeometry().bottomRight(), area.bottomRight() - QPoint(5, 5));
    CloseStatusList();
}

// The rows appear as first, second although they were added the other way round. OnSelect receives
// the number given to AddItem and not the row: a click on row 1 reports 20.
TEST(ListSelectPopupView, AClickChoosesAndCloses)
{
    TQtViews views;
    TListSelectDialog popup;
    popup.AddItem(u"second"_s, 20);
    popup.AddItem(u"first"_s, 10);
    // No item carries -1, so a handler that was never called would show up below.
    int chosen = -1;
    popup.OnSelect = [&](int Index) { chosen = Index; };
    popup.ShowList(QPoint(100, 100), 0);
    QWidget *window = VisibleWindow(u"ListSelectDialog"_s);
    ASSERT_NE(window, nullptr);
    // Two rows of 17 px and 6 px more make 40 px.
    EXPECT_EQ(window->height(), 2 * 17 + 6);
    auto *list = Child<QListWidget>(window, "lbSelect");
    EXPECT_EQ(Rows(list), (QStringList{u"first"_s, u"second"_s}));
    // An item view takes its mouse events through the viewport, and visualItemRect gives
    // coordinates in that same viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(chosen, 20);
    // The popup's state is hidden as soon as the click has been handled, while the lookup of the
    // window waits for a turn of the event loop.
    EXPECT_FALSE(popup.Form.Visible());
    QTest::qWait(1);
    EXPECT_EQ(VisibleWindow(u"ListSelectDialog"_s), nullptr);
}

// The history puts the newest text first, so adding b and then a gives 1 a, 2 b below a separator.
// The fixed item of the model stays on top.
TEST(HistoryMenuView, TheMenuShowsTheListAndItsActionsReachIt)
{
    TMenuItemState model;
    model.Add(u"Open..."_s);
    THistoryList history;
    history.SetRadioMenu(true);
    history.SetMenu(&model);
    history.AddString(u"b.vlt"_s);
    history.AddString(u"a.vlt"_s);
    QMenu menu;
    // The menu is bound after the model was filled, so the first comparison covers the initial
    // build. The trigger further down covers the update of a menu already bound.
    BindMenu(&menu, model);
    QStringList texts;
    for (QAction *action : menu.actions())
        texts << (action->isSeparator() ? u"-"_s : action->text());
    EXPECT_EQ(texts, (QStringList{u"Open..."_s, u"-"_s, u"1 a.vlt"_s, u"2 b.vlt"_s}));

    // Opening a recent task moves it to the top: the menu follows.
    history.OnAutoItemClick = [&](TMenuItemState &, const QString &Text) { history.AddString(Text); };
    // Action 3 is the entry 2 b.vlt. Its handler adds the text b.vlt again, which moves it to the
    // top and does not make a second entry, so the menu still has 4 actions.
    menu.actions().at(3)->trigger();
    // The menu gets a turn of the event loop to follow the model. The actions are read anew
    // afterwards, as the earlier ones may have been replaced.
    QTest::qWait(1);
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions().at(2)->text(), u"1 b.vlt"_s);
    EXPECT_TRUE(menu.actions().at(2)->isChecked());
    EXPECT_FALSE(menu.actions().at(3)->isChecked());
}

// The combo is never shown, so it gets no real focus. The two focus events are sent by hand, and
// sendEvent delivers each before it returns, which is why they can live on the stack.
TEST(HistoryComboView, LeavingTheComboAddsItsText)
{
    THistoryCombo state;
    QComboBox combo;
    // A new QComboBox is not editable and has no line edit. The binding has to come first, since
    // lineEdit() would return nullptr before it.
    BindHistoryCombo(&combo, state);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(combo.lineEdit(), &in);
    combo.lineEdit()->setText(u"ftp.example.org"_s);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(combo.lineEdit(), &out);
    EXPECT_EQ(state.Items(), QStringList{u"ftp.example.org"_s});
    EXPECT_EQ(combo.count(), 1);
    EXPECT_TRUE(state.Modified());
}

TEST(WindowMemoryView, AStoredWindowComesBackWhereItWas)
{
    QWidget form;
    form.resize(300, 200);
    form.move(60, 70);
    form.show();
    TFormPos pos;
    // The dpi is set before storing, and with the design value the width of 300 px is expected
    // back as 300.
    pos.dpi = DesignDpi;
    StoreFormPos(pos, &form);
    EXPECT_EQ(pos.w, 300);
    // The second window starts with another size and is not shown yet, so a match can only come
    // from the restored values.
    QWidget other;
    other.resize(100, 100);
    RestoreFormPos(pos, &other);
    EXPECT_EQ(other.size(), QSize(300, 200));
    // The same corner as it is read: the client area's, whether the frame
    // is known yet or not.
    EXPECT_EQ(other.geometry().topLeft(), form.geometry().topLeft());
    other.show();
    // pos() includes the window frame and geometry() leaves it out, so the two checks together
    // show that frame and client area both landed where they were.
    EXPECT_EQ(other.pos(), form.pos());
    EXPECT_EQ(other.geometry(), form.geometry());
}
