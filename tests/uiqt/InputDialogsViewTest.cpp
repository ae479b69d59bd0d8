// The input dialogs on the offscreen platform: they open with their
// values, and their buttons and keys give the results of the logic.
#include "ui/qt/InputDialogsView.h"
#include "ui/qt/QtInputDialogViews.h"

#include "core/MessageService.h"
#include "core/Placeholders.h"

#include "ModalDriver.h"
#include "common/WidgetChild.h"

#include "common/MessageRecorder.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace vl;
using test::Child;
using namespace Qt::StringLiterals;
using vl::test::WhenModal;

namespace {

using TBoxes = test::TMessageRecorder;

// The Qt views for one test.
struct TQtViews {
    // Keeps the views alive while they are registered. It is initialised before the constructor
    // body runs, so the pointer registered there is already set.
    std::unique_ptr<IInputDialogViews> Views = CreateQtInputDialogViews();
    TQtViews() { SetInputDialogViews(Views.get()); }
    // Clears the registration first; Views is destroyed only after this body, so no pointer to a
    // destroyed object stays registered.
    ~TQtViews() { SetInputDialogViews(nullptr); }
};

// The radio button of a radio group box with that text.
QRadioButton *Radio(QWidget *AGroup, const QString &AText)
{
    // The search covers nested children too and takes the first button whose text matches in full,
    // including a trailing colon.
    for (QRadioButton *button : AGroup->findChildren<QRadioButton *>())
        if (button->text() == AText)
            return button;
    // ASSERT macros need a function returning void, so the failure is only recorded here and the
    // caller gets null.
    ADD_FAILURE() << "no radio button " << AText.toStdString();
    return nullptr;
}

} // namespace

TEST(InputTextView, OpensWithItsHistoryAndEnterAnswersOk)
{
    TQtViews views;
    WhenModal(u"InputTextDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"New mail recipient"_s);
        EXPECT_EQ(Child<QLabel>(D, "Descriptor")->text(), u"Address:"_s);
        auto *combo = Child<QComboBox>(D, "TextFeld");
        EXPECT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->currentText(), u"a@x"_s);
        EXPECT_FALSE(Child<QPushButton>(D, "CharTabBtn")->isVisible());
        // The position passed in applies to the window frame, not to the client area inside it.
        EXPECT_EQ(D->frameGeometry().topLeft(), QPoint(100, 120));
        // With everything selected, the typed text replaces the old value instead of being added
        // to it.
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), u"c@z"_s);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    });
    TStringList list(QStringList{u"a@x"_s, u"b@y"_s});
    QString text = u"a@x"_s;
    ASSERT_TRUE(InputTextEx(QPoint(100, 120), u"New mail recipient"_s, u"Address:"_s, false, QString(), &list, false,
                            text));
    EXPECT_EQ(text, u"c@z"_s);
    // The accepted text goes to the front of the history and the older entries move down in their
    // order: a@x, b@y becomes c@z, a@x, b@y.
    EXPECT_EQ(list.Texts(), (QStringList{u"c@z"_s, u"a@x"_s, u"b@y"_s}));
}

TEST(InputTextView, TheCharacterTableAppendsAndEscapeCancels)
{
    TQtViews views;
    WhenModal(u"InputTextDialog"_s, [](QWidget *D) {
        // The inner handler must be in place before CharTabBtn is clicked, because that click does
        // not return until the character table closes.
        WhenModal(u"CharTableDialog"_s, [](QWidget *T) {
            EXPECT_EQ(T->windowTitle(), u"Character table"_s);
            auto *value = Child<QLineEdit>(T, "leValue");
            QTest::keyClicks(value, u"41"_s);
            auto *grid = Child<QTableWidget>(T, "CharGrid");
            // Row 0 and column 0 are headers, so each hex digit is shifted by one: 41 has high
            // digit 4 and low digit 1, which gives row 5 and column 2.
            EXPECT_EQ(grid->currentRow(), 5);
            EXPECT_EQ(grid->currentColumn(), 2);
            Child<QPushButton>(T, "OKBtn")->click();
        });
        // Without a history there is nothing to drop down: a plain field,
        // named by its label.
        EXPECT_TRUE(D->findChildren<QComboBox *>().isEmpty());
        auto *edit = Child<QLineEdit>(D, "TextFeld");
        EXPECT_EQ(Child<QLabel>(D, "Descriptor")->buddy(), edit);
        Child<QPushButton>(D, "CharTabBtn")->click();
        // The chosen A is added after the existing x and the cursor ends up behind it, at position
        // 2.
        EXPECT_EQ(edit->text(), u"xA"_s);
        EXPECT_EQ(edit->cursorPosition(), 2);
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    QString text = u"x"_s;
    EXPECT_FALSE(InputText(kDefaultPos, u"Title"_s, u"Text:"_s, true, text));
    // The field already held xA, so this shows that Escape leaves the caller's text alone.
    EXPECT_EQ(text, u"x"_s);
}

TEST(CharTableView, ADoubleClickedCellIsTheChoice)
{
    TQtViews views;
    WhenModal(u"CharTableDialog"_s, [](QWidget *D) {
        auto *grid = Child<QTableWidget>(D, "CharGrid");
        EXPECT_EQ(grid->item(0, 16)->text(), u"0F"_s);
        EXPECT_EQ(grid->item(5, 2)->text(), u"A"_s);
        // Cell (4, 1) stands for high digit 3 and low digit 0, that is 0x30, the character 0. The
        // rectangle is in viewport coordinates, and item views take their mouse events on the
        // viewport, so the clicks are sent there.
        const QRect cell = grid->visualItemRect(grid->item(4, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    });
    EXPECT_EQ(SelectCharacter(kDefaultPos, QString()), QChar(u'0'));
}

TEST(EditStringView, EnterTakesTheEditedLine)
{
    TQtViews views;
    WhenModal(u"InputStringDialog"_s, [](QWidget *D) {
        auto *edit = Child<QLineEdit>(D, "TextFeld");
        EXPECT_EQ(edit->text(), u"*.txt"_s);
        EXPECT_GE(D->width(), TInputStringDialog::kDefWidth);
        edit->selectAll();
        QTest::keyClicks(edit, u"*.log"_s);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QString text = u"*.txt"_s;
    ASSERT_TRUE(EditString(kDefaultPos, u"Add item"_s, u"Masks"_s, text));
    EXPECT_EQ(text, u"*.log"_s);
}

TEST(TextEingabeView, TwoFieldsAndTheSwitchOrOneFieldAlone)
{
    TQtViews views;
    WhenModal(u"TextEingabeDialog"_s, [](QWidget *D) {
        EXPECT_TRUE(Child<QLineEdit>(D, "Textfeld2")->isVisible());
        auto *option = Child<QCheckBox>(D, "Switch");
        EXPECT_TRUE(option->isVisible());
        EXPECT_EQ(option->text(), u"Remember"_s);
        // The switch starts unchecked from tsOff, so one click turns it on and mode comes back as
        // tsOn.
        option->click();
        auto *second = Child<QLineEdit>(D, "Textfeld2");
        EXPECT_EQ(second->text(), u"pw"_s);
        second->selectAll();
        QTest::keyClicks(second, u"changed"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    TTextEingabe dialog;
    QString a = u"user"_s;
    QString b = u"pw"_s;
    TSwitchMode mode = TSwitchMode::tsOff;
    ASSERT_TRUE(dialog.Execute(kDefaultPos, u"Logon"_s, u"User:"_s, u"Password:"_s, u"Remember"_s, a, b, mode));
    EXPECT_EQ(b, u"changed"_s);
    EXPECT_EQ(mode, TSwitchMode::tsOn);

    // The one-field form uses the same dialog: the second field and the switch still exist and can
    // be found, but are hidden.
    WhenModal(u"TextEingabeDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Drive identifier"_s);
        EXPECT_FALSE(Child<QLineEdit>(D, "Textfeld2")->isVisible());
        EXPECT_FALSE(Child<QCheckBox>(D, "Switch")->isVisible());
        QTest::keyClick(Child<QLineEdit>(D, "TextFeld1"), Qt::Key_Escape);
    });
    QString id = u"?:"_s;
    EXPECT_FALSE(EnterText(kDefaultPos, u"Drive identifier"_s, u"Use ? as placeholder"_s, id));
}

TEST(MemoView, CommaItemsShowAsLinesAndComeBackAsCommaText)
{
    TQtViews views;
    WhenModal(u"MemoDialog"_s, [](QWidget *D) {
        auto *memo = Child<QPlainTextEdit>(D, "Memo");
        // The quotes only keep the blank inside one item, so they are gone in the memo: two items
        // give two lines.
        EXPECT_EQ(memo->toPlainText(), u"first item\nsecond"_s);
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // The cursor goes to the end so that Return starts a new last line instead of splitting an
        // existing one. Return belongs to the text here, so the dialog is accepted with the
        // button.
        memo->moveCursor(QTextCursor::End);
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, u"third"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    QString text = u"\"first item\",second"_s;
    ASSERT_TRUE(EditCommaText(kDefaultPos, u"Task"_s, u"Description:"_s, text));
    // Quotes come back only where an item needs them: first item holds a blank, third does not.
    EXPECT_EQ(text, u"\"first item\",second,third"_s);
}

TEST(PlaceHolderView, PreExecutionOpensOnItsSecondItem)
{
    TQtViews views;
    WhenModal(u"PlaceHolderDialog"_s, [](QWidget *D) {
        auto *pages = Child<QStackedWidget>(D, "PageControl");
        QWidget *group = Child<QGroupBox>(D, "PreExPlaceHolderRG");
        EXPECT_TRUE(pages->currentWidget()->isAncestorOf(group));
        EXPECT_TRUE(Radio(group, u"Filename of task"_s)->isChecked());
        // Centred on the screen.
        const QRect screen = D->screen()->availableGeometry();
        // The centre of a rectangle is rounded to whole pixels, so a small distance is allowed.
        EXPECT_LE((D->frameGeometry().center() - screen.center()).manhattanLength(), 4);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    // Accepting the preselected button without a change gives entry 0 of ExecPlaceHolders.
    EXPECT_EQ(SelectPlaceholder(kDefaultPos, TPhType::ptPreEx, QString()), QString(ExecPlaceHolders[0]));
}

TEST(PlaceHolderView, OtherLeadsToTheTimePageWhereACycleIsTaken)
{
    TQtViews views;
    WhenModal(u"PlaceHolderDialog"_s, [](QWidget *D) {
        auto *pages = Child<QStackedWidget>(D, "PageControl");
        // Choosing Other turns to the page with the time placeholders without closing the dialog,
        // so one call can return a placeholder from another group.
        Radio(Child<QGroupBox>(D, "DaPlaceHolderRG"), u"Other"_s)->click();
        QGroupBox *time = Child<QGroupBox>(D, "TmPlaceHolderRG");
        EXPECT_TRUE(pages->currentWidget()->isAncestorOf(time));
        auto *cycle = Child<QWidget>(D, "CyclePanel");
        EXPECT_FALSE(cycle->isVisible());
        QRadioButton *weeks = Radio(time, u"Alternating weeks:"_s);
        weeks->click();
        EXPECT_TRUE(cycle->isVisible());
        EXPECT_GE(cycle->width(), Child<QLineEdit>(D, "reCycle")->width());
        // Both positions are relative to the parent widget, so the comparison relies on the panel
        // and the button sharing one. One pixel is allowed for rounding.
        EXPECT_LE(std::abs(cycle->geometry().center().y() - weeks->geometry().center().y()), 1);
        auto *edit = Child<QLineEdit>(D, "reCycle");
        EXPECT_EQ(edit->text(), u"2"_s);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, u"4"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    // The number typed replaces the preset 2 and lands between # and the closing %.
    EXPECT_EQ(SelectPlaceholder(QPoint(50, 60), TPhType::ptTime, QString()), u"%w#4%"_s);
}

TEST(PlaceHolderView, ACycleOutOfRangeIsReportedOnceAndKeepsTheDialogOpen)
{
    TQtViews views;
    // Collects the messages reported during the test, so the handler can wait for one and count
    // them.
    TBoxes boxes;
    WhenModal(u"PlaceHolderDialog"_s, [&boxes](QWidget *D) {
        Radio(Child<QGroupBox>(D, "DaPlaceHolderRG"), u"Other"_s)->click();
        Radio(Child<QGroupBox>(D, "TmPlaceHolderRG"), u"Alternating days:"_s)->click();
        auto *edit = Child<QLineEdit>(D, "reCycle");
        D->activateWindow();
        // Widgets get keyboard focus only in an active window, and this test depends on focus
        // leaving the edit and coming back.
        EXPECT_TRUE(QTest::qWaitForWindowActive(D));
        edit->setFocus();
        edit->selectAll();
        // 367 is one above the upper limit of 366.
        QTest::keyClicks(edit, u"367"_s);
        auto *ok = Child<QPushButton>(D, "OKBtn");
        QTest::mouseClick(ok, Qt::LeftButton); // the focus leaves the edit, then OK
        // EXPECT, not ASSERT: a failed wait must not leave the dialog open.
        EXPECT_TRUE(QTest::qWaitFor([&boxes] { return !boxes.Texts.isEmpty(); }));
        EXPECT_TRUE(QTest::qWaitFor([edit] { return edit->hasFocus(); }));
        // Lets pending events run, so that a second report caused by the focus change or by OK
        // would be recorded before the count is checked.
        QTest::qWait(10);
        EXPECT_EQ(boxes.Texts, QStringList{u"Range check error (2 .. 366)"_s});
        EXPECT_TRUE(D->isVisible());
        EXPECT_TRUE(edit->hasFocus());
        edit->selectAll();
        // The limit itself is accepted, so Return now closes the dialog and the result is %d#366%.
        QTest::keyClicks(edit, u"366"_s);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(SelectPlaceholder(kDefaultPos, TPhType::ptTime, QString()), u"%d#366%"_s);
    // Still one message after closing: the corrected value added none.
    EXPECT_EQ(boxes.Texts.size(), 1);
}
