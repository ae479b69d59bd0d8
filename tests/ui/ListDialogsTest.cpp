/*
 * Checks the choice dialog, the list selection, the check list, the popup and the string-list
 * window without a display. Layout tests feed fixed text metrics into the size calculations and
 * compare exact rectangles, while behaviour tests register scripted views whose callbacks press
 * the buttons during the call. Other tests set a dialog up and click its controls directly, with
 * message boxes recorded and answered by a helper. The string-list window is reached through free
 * functions that share one window, so its tests depend on the order of opening, adding and
 * closing.
 */
#include "ui/ChoiceDialogs.h"
#include "ui/ListDialogs.h"
#include "ui/ListWindows.h"

#include "ListTestViews.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::TRecordingMessages;
using vl::test::TScriptedViews;

namespace {

// Every character 7 px wide, font 16 px high.
TChoiceMetrics Metrics()
{
    // Sets no width limit and no measuring of button captions; the test of a long question adds
    // both to its own copy.
    return TChoiceMetrics{[](const QString &Text) { return 7 * int(Text.size()); }, 16, DesignDpi, 0, {}};
}

// AButtons holds the answers only; the dialog appends its cancel button itself, so a layout has
// one button more than the list passed here.
TSelectDialog Choice(const QStringList &AButtons, const QString &AOption = QString(), int APreSelection = 0,
                     const QString &ACaption = u"Proceed?"_s, TFontStyles AFormat = {})
{
    return TSelectDialog(u"Title"_s, ACaption, TMsgDlgType::mtConfirmation, AFormat, AButtons, AOption, 0,
                         APreSelection, QString());
}

} // namespace

// ---- Choice dialog ----------------------------------------------------------

TEST(ChoiceDialogTest, FourAnswersFillARowOfThreeThenAnswerAndCancelRightAligned)
{
    const TSelectDialog d = Choice({u"a"_s, u"b"_s, u"c"_s, u"d"_s});
    const TChoiceLayout l = d.Layout(Metrics());
    ASSERT_EQ(l.Buttons.size(), 5);
    // With columns of 105 px the client area is 70 + 315 = 385 wide and x0 is 385 - 335 = 50. The
    // columns then start at 50, 160 and 270, and the last one ends at 375, 10 px from the edge.
    const int w = 105;
    const int x0 = l.Client.width() - (3 * w + 20);
    // Whole-number division: 38 * 30 / 26 is 1140 / 26 = 43. The order of the factors matters,
    // since 30 / 26 taken first would be 1.
    const int rowStep = 38 * 30 / 26; // H = 2.4 * 16 rounded
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(l.Buttons[i].topLeft(), QPoint(x0 + i * (w + 5), l.Buttons[0].top()));
    // Only two buttons are left for the second row. They are set against the right edge, so the
    // first column stays empty and cancel takes the last one.
    EXPECT_EQ(l.Buttons[3].topLeft(), QPoint(x0 + (w + 5), l.Buttons[0].top() + rowStep)); // second column
    EXPECT_EQ(l.Buttons[4].topLeft(), QPoint(x0 + 2 * (w + 5), l.Buttons[0].top() + rowStep)); // cancel, third
    EXPECT_EQ(l.Client.width(), 70 + 3 * w);
    EXPECT_EQ(l.Client.height(), l.Buttons[4].top() + rowStep + 5);
    EXPECT_EQ(d.CancelBtn().Caption(), u"Cancel"_s);
}

TEST(ChoiceDialogTest, PreSelectionChecksTheOptionAndFocusesAnAnswer)
{
    // The value 0x100 checks the option and the rest is the index of the button to focus: 0x101
    // means checked and answer 1. An index above the answers, like the 5 in 0x105, falls back to
    // cancel but keeps the check mark. A negative value has to be caught first, because -1 has the
    // 0x100 bit set too and would otherwise check the option.
    struct Case {
        int preSelection;
        int focus;
        bool checked;
    } cases[] = {
        {0x101, 1, true}, {0, 0, false}, {2, 2, false}, {3, 2, false}, // 2 answers: index 2 is cancel
        {0x105, 2, true}, {-1, 2, false},                                  // above n or negative: cancel
    };
    for (const Case &c : cases) {
        const TSelectDialog d = Choice({u"a"_s, u"b"_s}, u"Apply to all"_s, c.preSelection);
        EXPECT_EQ(d.FocusButton(), c.focus) << c.preSelection;
        EXPECT_EQ(d.cbOption.Checked(), c.checked) << c.preSelection;
    }
    // Built without the helper, which doesn't offer the last argument. With it set, no button gets
    // the focus (-1) and the option comes first in the tab order.
    const TSelectDialog reader(u""_s, u"q"_s, TMsgDlgType::mtCustom, {}, {u"a"_s}, u"o"_s, 0, 0, QString(), true);
    EXPECT_EQ(reader.FocusButton(), -1);
    EXPECT_TRUE(reader.OptionFirstInTabOrder());
    EXPECT_FALSE(reader.ShowsIcon());
}

TEST(ChoiceDialogTest, ResultIsTheAnswerPlus256WithTheOptionAndMinusOneForCancel)
{
    TScriptedViews views;
    // A checked option adds 256 to the index of the answer, so answer 0 gives 256. Cancelling
    // yields -1 without that addition, whether by the button or by closing the window, so a caller
    // has to test for -1 before looking at the option.
    struct Case {
        int press; // -1: cancel button, -2: window closed
        bool check;
        int result;
    } cases[] = {{0, true, 256}, {1, false, 1}, {-1, true, -1}, {-2, true, -1}};
    for (const Case &c : cases) {
        views.OnSelectDialog = [&](TSelectDialog &D) {
            EXPECT_EQ(D.Form.Caption(), u"Task"_s);
            // The first click checks the box; the second takes the mark away again, so the
            // unchecked case also covers a change of mind.
            D.cbOption.UserClick();
            if (!c.check)
                D.cbOption.UserClick();
            if (c.press >= 0)
                D.Buttons[size_t(c.press)]->UserClick();
            else if (c.press == -1)
                D.CancelBtn().UserClick();
            else
                D.CloseModal(mrCancel);
        };
        EXPECT_EQ(SelectChoice(u"Task"_s, u"Which?"_s, TMsgDlgType::mtConfirmation, {}, {u"a"_s, u"b"_s},
                               u"All"_s),
                  c.result);
    }
}

TEST(ChoiceDialogTest, WithoutADisplayTheAnswerIsCancelAndTheQuestionIsLogged)
{
    // No scripted views are created in this test, so there is nothing that could show the
    // question.
    QStringList log;
    // The sink writes into a local list and has to be taken out before that list goes. This is
    // done ahead of the ASSERT below, which would leave the test early on failure.
    SetServiceLogSink([&](const QString &Line) { log << Line; });
    EXPECT_EQ(SelectChoiceAt(QPoint(10, 10), u"Run"_s, u"Only current or all?"_s, TMsgDlgType::mtConfirmation, {},
                             {u"Only current"_s, u"Cancel all"_s}, QString(), 0, 0, u"Continue"_s),
              -1);
    SetServiceLogSink(nullptr);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(u"Only current or all?"_s)) << log[0].toStdString();
}

TEST(ChoiceDialogTest, AWideQuestionWidensTheDialogAndBoldIsMeasuredWider)
{
    const QString narrow = u"Short"_s;
    // The longer of the two lines decides the width: 60 * 7 = 420, plus 50 on the left and 10 on
    // the right makes 480, more than the 385 of the button row. The short question needs only 95,
    // so there the row wins. Bold text is reckoned a quarter wider: 525 + 60 = 585.
    const QString wide = QString(60, u'x') + u"\r\n"_s + u"y"_s; // 420 px
    const int rowWidth = 70 + 3 * 105;
    EXPECT_EQ(Choice({u"a"_s}, {}, 0, narrow).Layout(Metrics()).Client.width(), rowWidth);
    const TChoiceLayout plain = Choice({u"a"_s}, {}, 0, wide).Layout(Metrics());
    EXPECT_EQ(plain.Client.width(), 50 + 420 + 10);
    // The height is rounded once for all lines together: 2 * 1.2 * 16 = 38.4 gives 38. Rounding
    // each line first would give the same here but not for every count.
    EXPECT_EQ(plain.Caption.height(), 10 + 38); // two lines of 1.2 x 16 px
    const TChoiceLayout bold = Choice({u"a"_s}, {}, 0, wide, {TFontStyle::fsBold}).Layout(Metrics());
    EXPECT_EQ(bold.Client.width(), 50 + 420 * 5 / 4 + 10);
}

// On a screen that allows 600 px: a question of one long line is wrapped
// at its blanks into lines that fit; answers whose captions need 250 px
// each stand two to a row, the cancel button last in the second column.
TEST(ChoiceDialogTest, ALongQuestionAndWideAnswersStayWithinTheScreen)
{
    TChoiceMetrics metrics = Metrics();
    metrics.MaxClientWidth = 600;
    // Three columns of 250 would need 750 px, more than the 600 allowed, so only two fit in a row.
    // The caption is ignored to make the width certain.
    metrics.ButtonWidth = [](const QString &) { return 250; };
    // 40 words of four letters with 39 blanks are 199 characters or 1393 px. A line may take 600 -
    // 60 = 540 px, which is 77 characters, so breaks are unavoidable.
    const QString question = QStringList(20, u"word"_s).join(u' ') + u" "_s + QStringList(20, u"more"_s).join(u' ');
    const TChoiceLayout l = Choice({u"a"_s, u"b"_s}, {}, 0, question).Layout(metrics);
    EXPECT_LE(l.Client.width(), 600);
    EXPECT_GT(l.CaptionText.count(u"\r\n"_s), 0) << l.CaptionText.toStdString();
    // Wrapping may trade blanks for line breaks but must not lose or reorder a letter, so both
    // texts are compared with blanks and breaks removed. The copies are needed because remove()
    // changes the string it is called on.
    EXPECT_EQ(QString(l.CaptionText).remove(u"\r\n"_s).remove(u' '), QString(question).remove(u' '));
    for (const QString &line : l.CaptionText.split(u"\r\n"_s))
        EXPECT_LE(50 + 7 * int(line.size()) + 10, 600) << line.toStdString();
    EXPECT_EQ(l.Caption.height(), 10 + int(std::lround((l.CaptionText.count(u"\r\n"_s) + 1) * 1.2 * 16)));
    ASSERT_EQ(l.Buttons.size(), 3);
    for (const QRect &button : l.Buttons) {
        EXPECT_EQ(button.width(), 250);
        EXPECT_GE(button.left(), 0);
        // QRect::right() is left + width - 1, so a button that ends exactly at the client edge
        // passes.
        EXPECT_LE(button.right(), l.Client.width());
        EXPECT_LE(button.bottom(), l.Client.height());
    }
    // Both answers share the first row. Cancel, alone in the second, stands under the second
    // answer and not under the first.
    EXPECT_EQ(l.Buttons[0].top(), l.Buttons[1].top());
    EXPECT_GT(l.Buttons[2].top(), l.Buttons[1].top());
    EXPECT_EQ(l.Buttons[2].left(), l.Buttons[1].left());
    // Without a limit the layout is as before.
    EXPECT_EQ(Choice({u"a"_s}, {}, 0, question).Layout(Metrics()).CaptionText, question);
}

TEST(ChoiceDialogTest, TheOptionBoxGoesBetweenQuestionAndButtons)
{
    const TChoiceLayout without = Choice({u"a"_s}).Layout(Metrics());
    const TChoiceLayout with = Choice({u"a"_s}, u"Remember"_s).Layout(Metrics());
    EXPECT_TRUE(without.Option.isEmpty());
    ASSERT_FALSE(with.Option.isEmpty());
    EXPECT_EQ(with.Option.left(), 50);
    // The box starts 5 px above the place the buttons have without it, and they move down by
    // exactly its height. The same dialog without an option serves as the reference for both.
    EXPECT_EQ(with.Option.top(), without.Buttons[0].top() - 5);
    EXPECT_EQ(with.Buttons[0].top(), without.Buttons[0].top() + with.Option.height());
}

// ---- Select from list ---------------------------------------------------------

TEST(SelectFromListTest, MultiSelectionReturnsTheEntriesInListOrder)
{
    TScriptedViews views;
    TStringList list(QStringList{u"a"_s, u"x"_s, u"b"_s, u"c"_s});
    views.OnSelectFromList = [](TSelectFromListDialog &D) {
        EXPECT_TRUE(D.lbxStringList.MultiSelect());
        EXPECT_TRUE(D.gbxEdit.Visible());
        EXPECT_FALSE(D.gbxMove.Visible());
        // The rows are picked out of order, with the focus on row 3. The result still follows the
        // list: rows 0, 2 and 3 give a|b|c, joined by a vertical bar, and the unselected x is left
        // out.
        D.lbxStringList.UserSelect({3, 0, 2}, 3);
        D.OKBtn.UserClick();
    };
    QString text;
    EXPECT_TRUE(SelectFromList(kDefaultPos, u"T"_s, u"D"_s, u""_s,
                               {TSelectOption::soEdit, TSelectOption::soMulti, TSelectOption::soNoConfirm}, 1,
                               TTextChange::tcNone, QString(), list, text));
    EXPECT_EQ(text, u"a|b|c"_s);
}

TEST(SelectFromListTest, CancelAndNoDisplayChangeNothing)
{
    TStringList list(QStringList{u"a"_s, u"b"_s});
    QString text = u"b"_s;
    // Called before the views exist, so nobody can answer. The call returns false and must not
    // touch the list or the text.
    EXPECT_FALSE(SelectFromList(kDefaultPos, u"T"_s, u""_s, u""_s, {TSelectOption::soEdit}, 1, TTextChange::tcUpper,
                                QString(), list, text));
    TScriptedViews views;
    views.OnSelectFromList = [](TSelectFromListDialog &D) {
        EXPECT_EQ(D.lbxStringList.ItemIndex(), 1); // the entry equal to AText
        // The dialog works on its own copy: clearing it and then cancelling leaves the caller's
        // list at two entries. The text isn't turned into upper case either, since tcUpper matters
        // only for an accepted choice.
        D.lbxStringList.Clear();
        D.CancelBtn.UserClick();
    };
    EXPECT_FALSE(SelectFromList(kDefaultPos, u"T"_s, u""_s, u""_s, {TSelectOption::soEdit}, 1, TTextChange::tcUpper,
                                QString(), list, text));
    EXPECT_EQ(list.Texts(), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(text, u"b"_s);
}

TEST(SelectFromListTest, EditedListIsConvertedAndReturnedOnlyWithEdit)
{
    TScriptedViews views;
    views.InputAnswers = {u"New"_s};
    views.OnSelectFromList = [](TSelectFromListDialog &D) {
        D.btnInsert.UserClick();
        D.OKBtn.UserClick();
    };
    // Without soEdit the insert click still adds the entry inside the dialog and the text comes
    // back as "new", but the caller's list keeps its one entry. With soEdit the list is written
    // back, converted to lower case as well.
    for (bool edit : {true, false}) {
        // Each pass uses up one answer for the input box behind the insert button, so it is
        // supplied again.
        views.InputAnswers = {u"New"_s};
        TStringList list(QStringList{u"a"_s});
        QString text;
        TSelectOptions options;
        if (edit)
            options.Include(TSelectOption::soEdit);
        TSelectFromListDialog dialog;
        EXPECT_EQ(dialog.Execute(kDefaultPos, u"T"_s, u""_s, u""_s, options, 1, TTextChange::tcLower, QString(),
                                 list, text, true, nullptr),
                  mrOk);
        EXPECT_EQ(text, u"new"_s); // the added entry has the focus
        EXPECT_EQ(list.Texts(), edit ? (QStringList{u"a"_s, u"new"_s}) : QStringList{u"a"_s});
    }
}

TEST(SelectFromListTest, PromptClosesWithYes)
{
    TScriptedViews views;
    views.OnSelectFromList = [](TSelectFromListDialog &D) {
        EXPECT_TRUE(D.btnPrompt.Visible());
        // The click closes the dialog with mrYes, which lets the caller tell it from OK. It counts
        // as acceptance all the same: the text is returned, in the spelling of the list, "a" for
        // the "A" passed in.
        EXPECT_TRUE(D.btnPrompt.UserClick());
    };
    TStringList list(QStringList{u"a"_s});
    QString text = u"A"_s;
    TSelectFromListDialog dialog;
    EXPECT_EQ(dialog.Select(kDefaultPos, u"T"_s, u""_s, u""_s, true, list, text), mrYes);
    EXPECT_EQ(text, u"a"_s);
}

TEST(SelectFromListTest, EntryCheckAppliesToAddChangeAndDoubleClick)
{
    TScriptedViews views;
    TRecordingMessages messages;
    TSelectFromListDialog d;
    // The last argument is the check for entries; here a text has to begin with an asterisk.
    d.Setup(kDefaultPos, u"T"_s, u"Masks"_s, u""_s, {TSelectOption::soEdit}, 1, QString(),
            TStringList(QStringList{u"*.txt"_s}), u"*.txt"_s, true,
            [](const QString &Text) { return Text.startsWith(u'*'); });

    // The answers are used in this order: one for adding, one for changing and one for each of the
    // two double clicks. The first three fail the check, leave the list as it was and produce one
    // message each; the fourth passes and replaces the entry.
    views.InputAnswers = {u"bad"_s, u"bad2"_s, u"bad3"_s, u"*.doc"_s};
    d.AddItem();
    d.ChangeItem();
    d.lbxStringList.UserDoubleClick(0); // refused like the button's change
    EXPECT_EQ(d.lbxStringList.Texts(), QStringList{u"*.txt"_s});
    EXPECT_EQ(messages.Texts, (QStringList{u"Invalid entry: \"bad\""_s, u"Invalid entry: \"bad2\""_s,
                                           u"Invalid entry: \"bad3\""_s}));
    d.lbxStringList.UserDoubleClick(0);
    EXPECT_EQ(d.lbxStringList.Texts(), QStringList{u"*.doc"_s});
}

TEST(SelectFromListTest, DoubleClickWithoutEditClosesWithOk)
{
    TSelectFromListDialog d;
    // Without soEdit a double click can't mean changing the entry, so it accepts the selected one
    // like the OK button.
    d.Setup(kDefaultPos, u"T"_s, u""_s, u""_s, {}, 1, QString(), TStringList(QStringList{u"a"_s}), u""_s, true,
            nullptr);
    d.lbxStringList.UserSelect({0}, 0);
    d.lbxStringList.UserDoubleClick(0);
    EXPECT_EQ(d.ModalResult(), mrOk);
}

TEST(SelectFromListTest, RemovingAsksUnlessNoConfirmAndSelectsTheNextEntry)
{
    // After removing, the same index is focused again, now holding the next entry: b at 1 gives
    // way to c. If the last entry goes, the focus moves to the new last one, and to -1 once the
    // list is empty. In the soNoConfirm cases the recorder would answer No, so an entry that is
    // gone proves that no question was asked.
    struct Case {
        TSelectOptions options;
        TModalResult answer;
        QStringList before;
        int focus;
        QStringList after;
        int newFocus;
        int questions;
    } cases[] = {
        {{}, mrYes, {u"a"_s, u"b"_s, u"c"_s}, 1, {u"a"_s, u"c"_s}, 1, 1},
        {{}, mrNo, {u"a"_s, u"b"_s, u"c"_s}, 1, {u"a"_s, u"b"_s, u"c"_s}, 1, 1},
        {{TSelectOption::soNoConfirm}, mrNo, {u"a"_s, u"b"_s, u"c"_s}, 2, {u"a"_s, u"b"_s}, 1, 0},
        {{TSelectOption::soNoConfirm}, mrNo, {u"a"_s}, 0, {}, -1, 0},
    };
    for (const Case &c : cases) {
        TRecordingMessages messages;
        messages.Answer = c.answer;
        TSelectFromListDialog d;
        // The focus isn't set as a number: the entry is passed as the current text and the dialog
        // selects the one equal to it.
        d.Setup(kDefaultPos, u"T"_s, u""_s, u""_s, c.options, 1, QString(), TStringList(c.before), c.before[c.focus],
                true, nullptr);
        d.btnDelete.UserClick();
        EXPECT_EQ(d.lbxStringList.Texts(), c.after);
        EXPECT_EQ(d.lbxStringList.ItemIndex(), c.newFocus);
        // The focus and the selection have to agree, so that a second click on remove hits the
        // entry shown as selected. An emptied list has neither.
        EXPECT_EQ(d.lbxStringList.SelCount(), c.newFocus >= 0 ? 1 : 0);
        EXPECT_EQ(messages.Texts.size(), c.questions);
    }
}

TEST(SelectFromListTest, RemoveAllDefaultAndMoving)
{
    TRecordingMessages messages;
    TSelectFromListDialog d;
    // The default values are given as comma text, so the quoted "y, z" is a single entry and the
    // reset list has two.
    d.Setup(kDefaultPos, u"T"_s, u""_s, u""_s, {TSelectOption::soOrder, TSelectOption::soDelAll}, 1,
            u"x,\"y, z\""_s, TStringList(QStringList{u"a"_s, u"b"_s}), u"a"_s, true, nullptr);
    EXPECT_TRUE(d.btnDefault.Visible());
    EXPECT_TRUE(d.btnDelAll.Visible());
    // The selection travels with the entry: a goes from 0 to 1 and stays selected, which is why
    // the next click finds it at the end.
    d.DownBtn.UserClick();
    EXPECT_EQ(d.lbxStringList.Texts(), (QStringList{u"b"_s, u"a"_s}));
    EXPECT_EQ(d.lbxStringList.ItemIndex(), 1);
    d.DownBtn.UserClick(); // at the end: nothing
    EXPECT_EQ(d.lbxStringList.ItemIndex(), 1);
    // Clearing and resetting each ask first, as soNoConfirm isn't set. The recorder's preset
    // answer lets both go ahead.
    d.btnDelAll.UserClick();
    EXPECT_EQ(d.lbxStringList.Count(), 0);
    d.btnDefault.UserClick();
    EXPECT_EQ(d.lbxStringList.Texts(), (QStringList{u"x"_s, u"y, z"_s}));
    EXPECT_EQ(messages.Texts, (QStringList{u"Clear whole list?"_s, u"Reset to default values?"_s}));
}

TEST(SelectFromListTest, DelimitedListComesBackSortedEvenWhenCancelled)
{
    for (bool ok : {true, false}) {
        TScriptedViews views;
        views.OnSelectFromList = [&](TSelectFromListDialog &D) {
            EXPECT_FALSE(D.gbxEdit.Visible());
            EXPECT_TRUE(D.CancelBtn.Visible());
            (ok ? D.OKBtn : D.CancelBtn).UserClick();
        };
        // The entries are separated by semicolons, and b;c is quoted because it contains one. It
        // has to keep its quotes on the way back, or it would be read as two entries next time.
        QString text = u"pear;\"b;c\";Apple"_s;
        TSelectFromListDialog d;
        EXPECT_EQ(d.Select(kDefaultPos, u"T"_s, u""_s, u""_s, 1, TTextChange::tcNone, QString(), text, u';', u'"'),
                  ok);
        // The sorted text is written back on both paths, so a caller can't detect a cancel by
        // comparing texts and has to use the return value.
        EXPECT_EQ(text, u"Apple;\"b;c\";pear"_s);
    }
}

// ---- Check list -------------------------------------------------------------

TEST(CheckListItemsTest, OnlyBitZeroOfEachObjectFollowsTheCheckMark)
{
    TScriptedViews views;
    TStringList list(QStringList{u"zeta"_s, u"Alpha"_s, u"mid"_s});
    // The objects carry more than the check mark. Bit 0 is the mark and the rest belongs to the
    // caller: 6 is unchecked with other bits set. Checking zeta gives 6 + 1 = 7, unchecking mid
    // turns 1 into 0, and the untouched Alpha stays at 6.
    list.SetObject(0, 6);
    list.SetObject(1, 6);
    list.SetObject(2, 1);
    views.OnSelectListItems = [](TSelectListItemsDialog &D) {
        EXPECT_EQ(D.clItems.Texts(), (QStringList{u"Alpha"_s, u"mid"_s, u"zeta"_s})); // sorted
        EXPECT_EQ(D.clItems.Hint(), u"Name"_s);
        EXPECT_TRUE(D.clItems.Checked(1));
        // Row 2 in the sorted dialog is entry 0 of the caller's list. The marks must find their
        // way back to the right entries, and the list keeps its own order.
        D.clItems.UserCheck(2, true);  // zeta
        D.clItems.UserCheck(1, false); // mid
        D.OKBtn.UserClick();
    };
    EXPECT_TRUE(CheckListItems(kDefaultPos, u"T"_s, u"D"_s, u"Name"_s, list));
    EXPECT_EQ(list.Objects(0), QVariant(7));
    EXPECT_EQ(list.Objects(1), QVariant(6));
    EXPECT_EQ(list.Objects(2), QVariant(0));
}

TEST(CheckListItemsTest, SelectAllAndNoneThenCancelKeepsTheList)
{
    TScriptedViews views;
    TStringList list(QStringList{u"a"_s, u"b"_s});
    // Only the first entry gets an object. Select none clears its mark in the dialog, so the 1
    // still found after cancelling shows that nothing was written back.
    list.SetObject(0, 1);
    views.OnSelectListItems = [](TSelectListItemsDialog &D) {
        D.btSelAll.UserClick();
        EXPECT_TRUE(D.clItems.Checked(0) && D.clItems.Checked(1));
        D.btSelNone.UserClick();
        EXPECT_FALSE(D.clItems.Checked(0) || D.clItems.Checked(1));
        D.CancelBtn.UserClick();
    };
    EXPECT_FALSE(CheckListItems(kDefaultPos, u"T"_s, u""_s, u""_s, list));
    EXPECT_EQ(list.Objects(0), QVariant(1));
}

// ---- List popup and string-list window ------------------------------------------

TEST(ListSelectPopupTest, SizeFollowsEntriesMinimumWidthAndHeightLimit)
{
    // Only the ten-character entry is 100 px wide, and it decides the popup's width: 100 + 22 =
    // 122.
    const auto width = [](const QString &Text) { return Text.size() == 10 ? 100 : 40; };
    // A minimum width counts only when it is above the 122 the entries need: 150 wins, 100
    // doesn't. A height of 0 means no limit. The limit is compared with the height of the entries
    // alone, so 51 isn't applied although the popup ends up 57 high.
    struct Case {
        int entries;
        int minWidth;
        int height;
        QSize size;
    } cases[] = {
        {30, 0, 200, {122, 200}},
        {3, 0, 200, {122, 57}},
        {3, 150, 0, {150, 57}},
        {3, 100, 0, {122, 57}},
        {3, 0, 51, {122, 57}}, // not smaller than all entries: no limit
    };
    for (const Case &c : cases) {
        TListSelectDialog popup;
        popup.SetWidth(c.minWidth);
        popup.Add(u"0123456789"_s);
        for (int i = 1; i < c.entries; ++i)
            popup.Add(QString::number(i));
        EXPECT_EQ(popup.ClientSize(width, c.height), c.size) << c.entries << " " << c.minWidth;
    }
}

TEST(ListSelectPopupTest, AClickReportsTheStoredNumberAndCloses)
{
    TScriptedViews views;
    TListSelectDialog popup;
    popup.ShowList(QPoint(5, 5), 0);
    EXPECT_EQ(views.PopupsShown, 0); // empty: nothing shown
    TStringList items(QStringList{u"gamma"_s, u"alpha"_s});
    // The objects become the numbers reported on a click. They stay with their entries when the
    // list is sorted, so gamma keeps 30 although it moves from the first row to the last.
    items.SetObject(0, 30);
    items.SetObject(1, 10);
    popup.Assign(items, -1);
    popup.AddItem(u"beta"_s, 20);
    EXPECT_EQ(popup.lbSelect.Texts(), (QStringList{u"alpha"_s, u"beta"_s, u"gamma"_s}));
    popup.ShowList(QPoint(5, 5), 0);
    EXPECT_EQ(views.PopupsShown, 1);
    EXPECT_TRUE(popup.Form.Visible());

    QList<int> chosen;
    popup.OnSelect = [&](int Index) { chosen << Index; };
    // Row 2 is gamma, and the callback gets its stored 30, not the row.
    popup.UserClick(2);
    EXPECT_EQ(chosen, QList<int>{30});
    EXPECT_FALSE(popup.Form.Visible());

    // Losing the focus hides the popup as well, but counts as no choice: the callback isn't called
    // again.
    popup.Form.SetVisible(true);
    popup.Deactivate();
    EXPECT_FALSE(popup.Form.Visible());
    EXPECT_EQ(chosen.size(), 1);
}

TEST(StringListWindowTest, StatusLinesNeedAnOpenedWindow)
{
    TScriptedViews views;
    // Adding and closing before anything was opened must do nothing, and above all must not create
    // the window. The null check needs a start without a window left over from earlier.
    AddStatusListLine(u"lost"_s);
    CloseStatusList();
    EXPECT_EQ(StringListWindow(), nullptr);

    OpenStatusList(TStatusListPos::spTopRight, u"Copying"_s, u"Files"_s);
    ASSERT_NE(StringListWindow(), nullptr);
    EXPECT_EQ(views.StatusListShown, 1);
    EXPECT_FALSE(StringListWindow()->paBottom.Visible());
    AddStatusListLine(u"one"_s);
    AddStatusListLine(u"two"_s);
    EXPECT_EQ(StringListWindow()->lbStrings.Items(), (QStringList{u"one"_s, u"two"_s}));
    CloseStatusList();
    // Closing only hides the window; the object stays and is used again by the next call.
    EXPECT_FALSE(StringListWindow()->Form.Visible());

    // The same window now runs as a modal dialog. Its bottom panel, hidden for the status list, is
    // back, and the lines one and two have given way to the new strings.
    views.OnStringList = [](TShowStringListDialog &D) {
        EXPECT_TRUE(D.paBottom.Visible());
        EXPECT_EQ(D.laStatus.Caption(), u"3 files"_s);
        EXPECT_EQ(D.lbStrings.Items(), QStringList{u"f"_s});
        D.CancelBtn.UserClick();
    };
    ShowStrings(kDefaultPos, u"T"_s, u"D"_s, u"3 files"_s, {u"f"_s});
    EXPECT_EQ(StringListWindow()->ModalResult(), mrCancel);
}

// An error naming a file shows as one entry of the list, whatever the
// name holds: a line feed, a character that turns the text around.
TEST(StringListWindowTest, StatusLinesShowNamesEscaped)
{
    TScriptedViews views;
    OpenStatusList(TStatusListPos::spTopRight, u"Copying"_s, u"Files"_s);
    ASSERT_NE(StringListWindow(), nullptr);
    AddStatusListLine(u"(1) /src/a\n(2) forged\u202Etxt.exe\\n"_s);
    EXPECT_EQ(StringListWindow()->lbStrings.Items(), QStringList{u"(1) /src/a\\n(2) forged\\u{202E}txt.exe\\\\n"_s});
    CloseStatusList();
}

TEST(StringListWindowTest, StatusListCornersStartAtTheWorkAreaOrigin)
{
    // A panel at the top and one at the left: the work area starts at
    // (100, 30), and a corner at (5, 5) would lie under the panels.
    const QSize window(200, 100);
    // The work area is passed as a size with a separate origin, so a calculation that forgets the
    // origin would be off by 100 and 30 here.
    const QSize workArea(1000, 700);
    const QPoint origin(100, 30);
    const QRect screen(0, 0, 1100, 800);
    // The corners keep 5 px to the work area: on the right 100 + 1000 - 200 - 5 = 895, at the
    // bottom 30 + 700 - 100 - 5 = 625. The centre is taken from the whole screen instead: (1100 -
    // 200) / 2 = 450 and (800 - 100) / 2 = 350, where the work area would give 500 and 330.
    struct Case {
        TStatusListPos pos;
        QPoint origin;
    } cases[] = {
        {TStatusListPos::spTopLeft, {105, 35}},
        {TStatusListPos::spTopRight, {100 + 1000 - 200 - 5, 35}},
        {TStatusListPos::spBottomLeft, {105, 30 + 700 - 100 - 5}},
        {TStatusListPos::spBottomRight, {895, 625}},
        {TStatusListPos::spCenter, {450, 350}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TShowStringListDialog::StatusListOrigin(c.pos, window, workArea, origin, screen), c.origin)
            << int(c.pos);
}
