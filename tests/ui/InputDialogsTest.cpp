/*
 * Drives the input dialogs without a display. A script object registers itself as the global view,
 * and calls such as InputText or SelectPlaceholder hand their dialog to one of its callbacks,
 * which checks the opening state, edits fields and presses a button; the test then compares the
 * return value and the arguments passed by reference. Where no modal run is needed, tests call
 * Setup or ShowPage on a dialog and read its state directly. The registered view is shared state,
 * so a script has to stay alive for as long as dialogs are opened through it.
 */
#include "ui/InputDialogs.h"

#include "core/IniFile.h"
#include "core/Placeholders.h"
#include "ui/InputDialogViews.h"

#include "ListTestViews.h"
#include "common/GermanCatalogue.h"
#include "common/TestUtils.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::TRecordingMessages;

namespace {

// Runs the test's script on each dialog instead of showing it.
class TInputScript : public IInputDialogViews {
public:
    // Registration hands out a plain pointer to this object, so it must not be moved or destroyed
    // while a dialog call is running.
    TInputScript() { SetInputDialogViews(this); }
    // This resets the view to nullptr rather than to the one registered before. Two scripts alive
    // at once would therefore leave the outer one unregistered as soon as the inner one goes; the
    // tests below let a loop's script end before they create the next.
    ~TInputScript() override { SetInputDialogViews(nullptr); }

    // One callback per dialog kind. They may be replaced between two calls on the same script, and
    // one that is left empty means the dialog ends without any button pressed.
    std::function<void(TInputTextDialog &)> OnInputText;
    std::function<void(TCharTableDialog &)> OnCharTable;
    std::function<void(TInputStringDialog &)> OnInputString;
    std::function<void(TTextEingabe &)> OnTextEingabe;
    std::function<void(TMemoDialog &)> OnMemo;
    std::function<void(TPlaceHolderDialog &)> OnPlaceHolder;

    void ExecuteInputText(TInputTextDialog &D) override { Run(OnInputText, D); }
    void ExecuteCharTable(TCharTableDialog &D) override { Run(OnCharTable, D); }
    void ExecuteInputString(TInputStringDialog &D) override { Run(OnInputString, D); }
    void ExecuteTextEingabe(TTextEingabe &D) override { Run(OnTextEingabe, D); }
    void ExecuteMemo(TMemoDialog &D) override { Run(OnMemo, D); }
    void ExecutePlaceHolder(TPlaceHolderDialog &D) override { Run(OnPlaceHolder, D); }

private:
    // A template because every callback takes a different dialog class; the test for an empty
    // callback is then written once for all overrides above.
    template <class F, class D>
    static void Run(const F &AScript, D &ADialog)
    {
        // Calling an empty std::function throws std::bad_function_call, so a dialog the test has
        // no script for just returns to its caller.
        if (AScript)
            AScript(ADialog);
    }
};

// Every character 7 px wide.
int Width7(const QString &AText)
{
    // A fixed width makes the expected sizes plain arithmetic, independent of installed fonts: 44
    // characters give 308 px, 60 give 420 px.
    return 7 * int(AText.size());
}

// Returns the prefix followed by 0 to ACount - 1, so Numbered("e", 3) is e0, e1, e2. A count of
// zero gives an empty list.
QStringList Numbered(const QString &APrefix, int ACount)
{
    QStringList items;
    for (int i = 0; i < ACount; ++i)
        items << APrefix + QString::number(i);
    return items;
}

} // namespace

// ---- One line with a history --------------------------------------------------

TEST(InputTextTest, ANewTextGoesOnTopOfTheListAndTheOldLastDrops)
{
    // The list starts full with e0 to e19. "new" is not in it, so it goes on top and e19 falls
    // off: 1 + 19 entries. "E7" matches e7 in spite of the case, so the old entry is taken out and
    // the new spelling goes on top: 1 + 7 (e0 to e6) + 12 (e8 to e19) = 20, and e19 stays.
    struct Case {
        QString answer;
        QStringList expected;
    } cases[] = {
        {u"new"_s, QStringList{u"new"_s} + Numbered(u"e"_s, 19)},
        {u"E7"_s, QStringList{u"E7"_s} + Numbered(u"e"_s, 7) + Numbered(u"e"_s, 20).mid(8)},
    };
    for (const Case &c : cases) {
        TInputScript script;
        // The callback captures the loop's case by reference, which holds because it runs inside
        // InputTextEx, before the iteration ends.
        script.OnInputText = [&](TInputTextDialog &D) {
            EXPECT_EQ(D.TextFeld.Items().size(), 20);
            EXPECT_TRUE(D.DropDownStyle());
            D.TextFeld.UserEdit(c.answer);
            D.OKBtn.UserClick();
        };
        // Built anew for each case, because InputTextEx changes the list it is given. The text
        // starts as e3, an entry that is neither answer, so a text that was not written back would
        // show.
        TStringList list(Numbered(u"e"_s, 20));
        QString text = u"e3"_s;
        ASSERT_TRUE(InputTextEx(kDefaultPos, u"Servers"_s, u"Name:"_s, false, QString(), &list, false, text));
        EXPECT_EQ(text, c.answer);
        EXPECT_EQ(list.Texts(), c.expected) << c.answer.toStdString();
    }
}

TEST(InputTextTest, OpensWithTitleTextAndTableButtonAndCancelChangesNothing)
{
    TInputScript script;
    QPoint shownAt;
    script.OnInputText = [&](TInputTextDialog &D) {
        // The position is copied out because the dialog is gone by the time the test compares it
        // below.
        shownAt = D.Position;
        EXPECT_EQ(D.Form.Caption(), u"Edit comment"_s);
        EXPECT_EQ(D.Descriptor.Caption(), u"Description:"_s);
        EXPECT_EQ(D.TextFeld.Text(), u"==> "_s);
        EXPECT_EQ(D.TextFeld.Hint(), u"Description:"_s);
        EXPECT_TRUE(D.CharTabBtn.Visible());
        EXPECT_FALSE(D.DropDownStyle()); // no list: a plain edit
        D.TextFeld.UserEdit(u"changed"_s);
        D.CancelBtn.UserClick();
    };
    QString text = u"==> "_s;
    EXPECT_FALSE(InputText(kDefaultPos, u"Edit comment"_s, u"Description:"_s, true, text));
    EXPECT_EQ(text, u"==> "_s);
    EXPECT_EQ(shownAt, kDefaultPos); // the view centres it on the main window

    // No title keeps the form's own; no view at all answers nothing.
    TInputTextDialog dialog;
    dialog.Setup(QPoint(10, 20), QString(), u"d"_s, false, QString(), u"x"_s);
    EXPECT_EQ(dialog.Form.Caption(), u"Edit text"_s);
    EXPECT_FALSE(dialog.CharTabBtn.Visible());
    // Takes the view away while the script object still exists. With nobody to answer, InputText
    // has to return false as if cancelled; the script's destructor later sets the same nullptr
    // once more.
    SetInputDialogViews(nullptr);
    EXPECT_FALSE(InputText(kDefaultPos, u"t"_s, u"d"_s, false, text));
}

TEST(InputTextTest, ALongTextWidensTheDialogAndAShortOneKeepsTheDesignWidth)
{
    // The width needed is the text's width plus 20, but at least the design width. With 44
    // characters that is 328, still covered by the design width; with 60 it is 440, which wins.
    // Both dialogs are held to the same numbers, so a change to the margin or the design width of
    // one has to be made in the other too.
    struct Case {
        int length;
        int width;
    } cases[] = {
        {5, TInputTextDialog::kDefWidth},
        {44, TInputTextDialog::kDefWidth}, // 308 + 20 still fits
        {60, 60 * 7 + 20},
    };
    for (const Case &c : cases) {
        TInputTextDialog text;
        text.Setup(kDefaultPos, QString(), QString(), false, QString(), QString(c.length, u'x'));
        EXPECT_EQ(text.ClientWidth(Width7), c.width) << c.length;
        TInputStringDialog string;
        string.Setup(kDefaultPos, QString(), QString(), QString(c.length, u'x'));
        EXPECT_EQ(string.ClientWidth(Width7), c.width) << c.length;
    }
}

TEST(InputTextTest, TheCharacterTableAppendsTheChosenCharacter)
{
    TInputScript script;
    // Counts the openings of the table and also picks the script's answer: the first is accepted,
    // the second cancelled.
    int tables = 0;
    // Runs nested: the click on the table button inside the input dialog's script opens this
    // dialog through the same registered view, and returns only after this callback has ended.
    script.OnCharTable = [&](TCharTableDialog &D) {
        ++tables;
        EXPECT_EQ(D.GridFontName, u"Symbol"_s);
        if (tables == 1) {
            // Hex 41 is 4 * 16 + 1 = 65, the letter A, which is why "x" becomes "xA".
            D.leValue.UserEdit(u"41"_s);
            D.OKBtn.UserClick();
        } else {
            D.CancelBtn.UserClick();
        }
    };
    script.OnInputText = [](TInputTextDialog &D) {
        D.CharTabBtn.UserClick();
        D.CharTabBtn.UserClick(); // cancelled: nothing appended
        D.OKBtn.UserClick();
    };
    QString text = u"x"_s;
    // The font name given here reaches the table as its grid font. The null list means there is no
    // history to offer or to update.
    ASSERT_TRUE(InputTextEx(kDefaultPos, QString(), QString(), true, u"Symbol"_s, nullptr, false, text));
    EXPECT_EQ(text, u"xA"_s);
    EXPECT_EQ(tables, 2);
}

TEST(InputTextTest, HistoryFromAnIniSectionIsWrittenBackWhenTheDialogGoes)
{
    const QString ini = vl::test::MakeTempDir() + u"/hist.ini"_s;
    {
        // The block ends this file object before the dialog opens the same path, and UpdateFile
        // writes the entries out first so that they can be found there.
        TMemIniFile file(ini);
        file.WriteString(u"Names"_s, u"History0"_s, u"beta"_s);
        file.WriteString(u"Names"_s, u"History1"_s, u"alpha"_s);
        file.UpdateFile();
    }
    {
        TInputScript script;
        script.OnInputText = [](TInputTextDialog &D) {
            EXPECT_EQ(D.TextFeld.Items(), (QStringList{u"beta"_s, u"alpha"_s}));
            EXPECT_TRUE(D.DropDownStyle());
            EXPECT_TRUE(D.AutoComplete());
            // Picks the older entry, alpha. Choosing it has to move it to History0 and push beta
            // down to History1, without adding a third entry.
            D.TextFeld.UserSelect(1);
            D.OKBtn.UserClick();
        };
        // Declared after the script, so it is destroyed first, while the view is still registered.
        // The end of this block is also what the check below depends on: the history is read back
        // only after the dialog is gone.
        TInputTextDialog dialog;
        // Has to come before Execute, since the script already expects both entries in the field
        // when the dialog opens.
        dialog.LoadFromIni(ini, u"Names"_s);
        QString text;
        ASSERT_TRUE(dialog.Execute(kDefaultPos, QString(), QString(), false, QString(), text));
        EXPECT_EQ(text, u"alpha"_s);
    }
    // A new object reads the file afresh; the one that wrote the starting entries could not show
    // what the dialog stored.
    TMemIniFile file(ini);
    EXPECT_EQ(file.ReadString(u"Names"_s, u"History0"_s, QString()), u"alpha"_s);
    EXPECT_EQ(file.ReadString(u"Names"_s, u"History1"_s, QString()), u"beta"_s);
}

// ---- Character table ------------------------------------------------------------

TEST(CharTableTest, AHexValueMovesTheCurrentCellAndOkReturnsItsCode)
{
    // Input is read as hex, with an optional $ and in either case: $7e is 7 * 16 + 14 = 126. FF is
    // the last cell, 255. The value 100 would be 256, beyond the table, and zz and -1 are no valid
    // codes, so these three yield code 0 on OK.
    struct Case {
        QString typed;
        int code; // on OK
    } cases[] = {
        {u"41"_s, 65}, {u"$7e"_s, 126}, {u"FF"_s, 255}, {u"100"_s, 0}, {u"zz"_s, 0}, {u"-1"_s, 0},
    };
    for (const Case &c : cases) {
        TInputScript script;
        script.OnCharTable = [&](TCharTableDialog &D) {
            EXPECT_EQ(D.OKBtn.Caption(), u"Select"_s);
            D.leValue.UserEdit(c.typed);
            D.OKBtn.UserClick();
        };
        EXPECT_EQ(SelectCharacter(kDefaultPos, QString()), QChar(char16_t(c.code))) << c.typed.toStdString();
    }
    // Cancelling gives a null character even though the typed 41 had moved the current cell. QChar
    // with code 0 is null as well, so a caller can't tell a cancelled table from code 0 being
    // selected.
    TInputScript script;
    script.OnCharTable = [](TCharTableDialog &D) {
        D.leValue.UserEdit(u"41"_s);
        D.CancelBtn.UserClick();
    };
    EXPECT_TRUE(SelectCharacter(kDefaultPos, QString()).isNull());
}

TEST(CharTableTest, CellsHoldTheirCodesAndADoubleClickSelects)
{
    // The first index is the high hex digit plus one and the second the low digit plus one: cell
    // (5, 2) is 4 * 16 + 1 = 65. Index 0 is left for the headers, so (1, 1) is code 0 and (16, 16)
    // is 255.
    EXPECT_EQ(TCharGridState::CellCode(1, 1), 0);
    EXPECT_EQ(TCharGridState::CellCode(5, 2), 65);
    EXPECT_EQ(TCharGridState::CellCode(16, 16), 255);
    EXPECT_EQ(TCharGridState::HeaderText(1), u"00"_s);
    EXPECT_EQ(TCharGridState::HeaderText(16), u"0F"_s);
    TInputScript script;
    script.OnCharTable = [](TCharTableDialog &D) {
        EXPECT_FALSE(D.CharGrid.UserSelect(0, 3)); // a header
        // Cell (4, 1) is 3 * 16 + 0 = 48, the digit 0. The script presses no button, so the double
        // click alone has to select the cell and close the dialog.
        EXPECT_TRUE(D.CharGrid.UserDoubleClick(4, 1));
    };
    EXPECT_EQ(SelectCharacter(kDefaultPos, QString()), QChar(u'0'));
}

// ---- Plain line, one or two lines -------------------------------------------------

TEST(EditStringTest, OkReturnsTheEditedLine)
{
    TInputScript script;
    script.OnInputString = [](TInputStringDialog &D) {
        EXPECT_EQ(D.Form.Caption(), u"Add item"_s);
        EXPECT_EQ(D.Descriptor.Caption(), u"Masks"_s);
        EXPECT_EQ(D.TextFeld.Text(), u"*.txt"_s);
        D.TextFeld.UserEdit(u"*.log"_s);
        D.OKBtn.UserClick();
    };
    // The same variable carries the text both ways: it fills the field on opening and receives the
    // edited line on OK.
    QString text = u"*.txt"_s;
    ASSERT_TRUE(EditString(QPoint(100, 50), u"Add item"_s, u"Masks"_s, text));
    EXPECT_EQ(text, u"*.log"_s);
}

TEST(EnterTextTest, OneOrTwoFieldsAndTheSwitchAsAsked)
{
    // An empty second description means a single field. The mode has three states: tsNotVis hides
    // the switch, while tsOff and tsOn show it and set its check mark, and the user's choice comes
    // back through the same argument.
    struct Case {
        QString desc2;
        TSwitchMode mode;
        bool twoFields;
        bool switchShown;
        TSwitchMode modeAfter;
        QString bAfter;
    } cases[] = {
        {QString(), TSwitchMode::tsNotVis, false, false, TSwitchMode::tsNotVis, u"b"_s},
        {u"Password:"_s, TSwitchMode::tsOff, true, true, TSwitchMode::tsOn, u"B2"_s},
        {u"Password:"_s, TSwitchMode::tsOn, true, true, TSwitchMode::tsOff, u"B2"_s},
    };
    for (const Case &c : cases) {
        TInputScript script;
        script.OnTextEingabe = [&](TTextEingabe &D) {
            EXPECT_EQ(D.TwoFields(), c.twoFields);
            EXPECT_EQ(D.Switch.Visible(), c.switchShown);
            EXPECT_EQ(D.Switch.Checked(), c.mode == TSwitchMode::tsOn);
            D.TextFeld1.UserEdit(u"A2"_s);
            // The script edits the second field and clicks the switch in every case, even when
            // they are hidden. In the first case neither may leak out: b stays "b" and the mode
            // stays tsNotVis.
            D.Textfeld2.UserEdit(u"B2"_s);
            D.Switch.UserClick();
            D.OKBtn.UserClick();
        };
        QString a = u"a"_s;
        QString b = u"b"_s;
        TSwitchMode mode = c.mode;
        TTextEingabe dialog;
        ASSERT_TRUE(dialog.Execute(kDefaultPos, u"User"_s, u"Name:"_s, c.desc2, u"Remember"_s, a, b, mode));
        EXPECT_EQ(a, u"A2"_s);
        EXPECT_EQ(b, c.bAfter);
        EXPECT_EQ(mode, c.modeAfter);
    }
    // EnterText is the short form with one field and no switch. Cancelling must leave the
    // identifier as it was, although the field had been edited.
    TInputScript script;
    script.OnTextEingabe = [](TTextEingabe &D) {
        EXPECT_EQ(D.Form.Caption(), u"Drive identifier"_s);
        EXPECT_FALSE(D.Switch.Visible());
        EXPECT_FALSE(D.TwoFields());
        D.TextFeld1.UserEdit(u"changed"_s);
        D.CancelBtn.UserClick();
    };
    QString id = u"?:"_s;
    EXPECT_FALSE(EnterText(kDefaultPos, u"Drive identifier"_s, u"Use ? as placeholder for drive letter"_s, id));
    EXPECT_EQ(id, u"?:"_s);
}

// ---- Multi-line text ----------------------------------------------------------------

TEST(MemoDialogTest, CommaTextsRoundTripThroughLines)
{
    // Items with blanks, commas or quotes are written in quotes, with inner quotes doubled.
    // Unquoted blanks separate items on reading, so "one two, three" comes back normalised and not
    // as it was typed. A trailing comma means an empty last item. A single empty item is written
    // as a pair of quotes, because an empty text already stands for an empty list.
    struct Case {
        QString comma;
        QStringList items;
        QString written;
    } cases[] = {
        {u"a,b,c"_s, {u"a"_s, u"b"_s, u"c"_s}, u"a,b,c"_s},
        {u"\"My backup\",\"say \"\"hi\"\"\""_s, {u"My backup"_s, u"say \"hi\""_s}, u"\"My backup\",\"say \"\"hi\"\"\""_s},
        {u"one two, three"_s, {u"one"_s, u"two"_s, u"three"_s}, u"one,two,three"_s}, // blanks separate too
        {u"a,"_s, {u"a"_s, u""_s}, u"a,"_s},
        {u"\"\""_s, {u""_s}, u"\"\""_s},
        {QString(), {}, QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CommaTextToItems(c.comma), c.items) << c.comma.toStdString();
        EXPECT_EQ(ItemsToCommaText(c.items), c.written) << c.comma.toStdString();
    }
}

TEST(MemoDialogTest, CommaTextShowsOneItemPerLineAndMemoTextJoinsWithCrLf)
{
    TInputScript script;
    script.OnMemo = [](TMemoDialog &D) {
        EXPECT_EQ(D.Lines(), (QStringList{u"first item"_s, u"second"_s}));
        // The comma text counts 12 + 1 + 6 = 19 characters with its quotes and comma, while the
        // two lines shown, joined by a line feed, have only 17. The caret position is taken from
        // the text as passed in.
        EXPECT_EQ(D.CaretPos(), 19); // the length of the text given
        // The third line holds a comma and a blank, so it has to come back quoted as one item
        // instead of being split.
        D.Memo.UserEdit(u"first item\nsecond\nthird, too"_s);
        D.OKBtn.UserClick();
    };
    QString comma = u"\"first item\",second"_s;
    ASSERT_TRUE(EditCommaText(kDefaultPos, u"Backup task: x"_s, u"Description for backup task:"_s, comma));
    EXPECT_EQ(comma, u"\"first item\",second,\"third, too\""_s);

    script.OnMemo = [](TMemoDialog &D) {
        EXPECT_EQ(D.Memo.Text(), u"<a>\n<b>"_s);
        D.Memo.UserEdit(u"<a>\n<b>\n<c>"_s);
        D.OKBtn.UserClick();
    };
    // Line breaks change on the way: CR LF outside, a bare LF inside the memo, and CR LF again on
    // return, also for the break that was added by the edit.
    QString query = u"<a>\r\n<b>"_s;
    ASSERT_TRUE(EditMemoText(kDefaultPos, u"Event"_s, u"Query string to select the event:"_s, query));
    EXPECT_EQ(query, u"<a>\r\n<b>\r\n<c>"_s);
}

TEST(MemoDialogTest, WidensForTheWidestLineUpToHalfTheWorkArea)
{
    // The widest line plus 10 % is capped at half the work area, and the current width is the
    // lower bound, applied last. 200 characters need 1400 + 140 = 1540, which the cap cuts to 960;
    // with a work area of 400 the cap is 200, but the dialog keeps its 300. In the two-line text
    // only the longer line counts.
    struct Case {
        QString text;
        int current;
        int workArea;
        int width;
    } cases[] = {
        {u"short"_s, 300, 1920, 300},
        {QString(50, u'x') + u"\nab"_s, 300, 1920, 385}, // 350 + 10 %
        {QString(200, u'x'), 300, 1920, 960},            // half the work area
        {QString(200, u'x'), 300, 400, 300},             // never narrower than it is
    };
    for (const Case &c : cases) {
        TMemoDialog dialog;
        dialog.Setup(kDefaultPos, QString(), QString(), c.text, false);
        EXPECT_EQ(dialog.ClientWidth(c.current, Width7, c.workArea), c.width) << c.text.toStdString();
    }
}

// ---- Placeholders -------------------------------------------------------------------

TEST(PlaceholderTest, EachKindOpensItsPageWithItsFirstPlaceholder)
{
    // Pressing OK at once returns the item preselected on the page. The two exec pages share one
    // table, and so do the two log pages. On the exec pages item 0 leads to the date page, so item
    // 1 is preselected and stands for table entry 0.
    struct Case {
        TPhType type;
        TPhPage page;
        QString result;
    } cases[] = {
        {TPhType::ptTime, TPhPage::tsDateTime, DatePlaceHolders[0]},
        {TPhType::ptPath, TPhPage::tsPath, PathPlaceHolders[0]},
        {TPhType::ptMail, TPhPage::tsMail, MailPlaceHolders[0]},
        {TPhType::ptPreEx, TPhPage::tsPreExec, ExecPlaceHolders[0]}, // item 1 preselected
        {TPhType::ptPostEx, TPhPage::tsPostExec, ExecPlaceHolders[0]},
        {TPhType::ptBuLog, TPhPage::tsBuLog, LogPlaceHolders[0]},
        {TPhType::ptOtherLog, TPhPage::tsOtherLog, LogPlaceHolders[0]},
        {TPhType::ptPortable, TPhPage::tsPortable, DevicePlaceHolders[0]},
    };
    for (const Case &c : cases) {
        TInputScript script;
        script.OnPlaceHolder = [&](TPlaceHolderDialog &D) {
            EXPECT_EQ(D.ActivePage(), c.page);
            D.OKBtn.UserClick();
        };
        EXPECT_EQ(SelectPlaceholder(kDefaultPos, c.type, u"Backup"_s), c.result) << int(c.type);
    }
}

TEST(PlaceholderTest, ItemsGiveTheirTableEntriesAndCancelGivesNothing)
{
    // Items map to table entries of the same index, except on the exec pages, where the navigation
    // item on top shifts them by one: item 10 gives entry 9.
    struct Case {
        TPhType type;
        int item;
        QString result;
    } cases[] = {
        {TPhType::ptTime, 11, DatePlaceHolders[11]},
        {TPhType::ptPath, 8, PathPlaceHolders[8]},
        {TPhType::ptMail, 6, MailPlaceHolders[6]},
        {TPhType::ptPostEx, 10, ExecPlaceHolders[9]},
        {TPhType::ptPreEx, 8, ExecPlaceHolders[7]},
        {TPhType::ptBuLog, 9, LogPlaceHolders[9]},
        {TPhType::ptOtherLog, 6, LogPlaceHolders[6]},
        {TPhType::ptPortable, 12, DevicePlaceHolders[12]},
    };
    for (const Case &c : cases) {
        TInputScript script;
        script.OnPlaceHolder = [&](TPlaceHolderDialog &D) {
            // ActiveGroup is the radio group of the page on show, so one script serves all kinds.
            // A failing ASSERT leaves only this callback, before OK is pressed; the comparison
            // after the call still runs.
            ASSERT_TRUE(D.ActiveGroup().UserSelect(c.item));
            D.OKBtn.UserClick();
        };
        EXPECT_EQ(SelectPlaceholder(kDefaultPos, c.type, QString()), c.result) << int(c.type);
        script.OnPlaceHolder = [](TPlaceHolderDialog &D) { D.CancelBtn.UserClick(); };
        EXPECT_EQ(SelectPlaceholder(kDefaultPos, c.type, QString()), QString());
    }
}

TEST(PlaceholderTest, NavigationItemsSwitchPages)
{
    TPlaceHolderDialog d;
    d.Setup(kDefaultPos, TPhType::ptTime, QString());
    // Items 0 to 11 of the date page are placeholders and item 12 leads on to the time page.
    // Arriving on a page selects its item 0, so Result names a real placeholder at once and not
    // the link that was clicked.
    ASSERT_TRUE(d.DaPlaceHolderRG.UserSelect(12)); // "Other"
    EXPECT_EQ(d.ActivePage(), TPhPage::tsTime);
    EXPECT_EQ(d.TmPlaceHolderRG.ItemIndex(), 0);
    EXPECT_EQ(d.Result(), TimePlaceHolders[0]);
    ASSERT_TRUE(d.TmPlaceHolderRG.UserSelect(11)); // "Other"
    EXPECT_EQ(d.ActivePage(), TPhPage::tsDateTime);
    EXPECT_EQ(d.DaPlaceHolderRG.ItemIndex(), 0);

    TPlaceHolderDialog path;
    path.Setup(kDefaultPos, TPhType::ptPath, QString());
    // The path page has placeholders at 0 to 8 and its link at 9. From there Result reads the
    // table of the system page, since that is now the active one.
    ASSERT_TRUE(path.PaPlaceHolderRG.UserSelect(9)); // "Other environment variables"
    EXPECT_EQ(path.ActivePage(), TPhPage::tsSystem);
    ASSERT_TRUE(path.SyPlaceholderRG.UserSelect(8));
    EXPECT_EQ(path.Result(), SystemPlaceHolders[8]);

    TPlaceHolderDialog pre;
    pre.Setup(kDefaultPos, TPhType::ptPreEx, QString());
    ASSERT_TRUE(pre.PreExPlaceHolderRG.UserSelect(0)); // "Date and time"
    EXPECT_EQ(pre.ActivePage(), TPhPage::tsDateTime);

    TPlaceHolderDialog mail;
    // The subject given to Setup goes into the caption of the mail page; the date page keeps the
    // bare wording.
    mail.Setup(kDefaultPos, TPhType::ptMail, u"success"_s);
    EXPECT_EQ(mail.MaPlaceHolderRG.Caption(), u"Placeholder for success"_s);
    EXPECT_EQ(mail.DaPlaceHolderRG.Caption(), u"Placeholder for"_s);
}

// The items of every page come from the catalogue, and the folders are
// named as they are found here.
TEST(PlaceholderTest, ItemsFollowTheLanguageAndNameTheFoldersOfThisSystem)
{
    {
        // Checked in a block of its own, before the German catalogue exists, so these are the
        // untranslated texts.
        TPlaceHolderDialog d;
        EXPECT_EQ(d.PaPlaceHolderRG.Items().mid(0, 3),
                  (QStringList{u"Documents"_s, u"Configuration (~/.config)"_s, u"Home folder"_s}));
        EXPECT_EQ(d.SyPlaceholderRG.Items().value(8), u"Program data (/var/lib)"_s);
    }
    // Created before the dialog, so that the translation is in force when the dialog builds its
    // items, and destroyed after it.
    test::TGermanCatalogue german;
    TPlaceHolderDialog d;
    const struct {
        // A reference to the group inside the dialog above, so the table must not outlive that
        // dialog. Items are read with value(), which gives an empty string for a missing index, so
        // a short list fails the comparison instead of stopping the run.
        const TRadioGroupState &Group;
        int Item;
        QString German;
    } cases[] = {
        {d.DaPlaceHolderRG, 0, u"Datum (z. B. 2010-12-04)"_s},
        {d.PaPlaceHolderRG, 1, u"Konfiguration (~/.config)"_s},
        {d.SyPlaceholderRG, 8, u"Programmdaten (/var/lib)"_s},
        {d.MaPlaceHolderRG, 0, u"Auftragsname"_s},
        {d.TmPlaceHolderRG, 3, u"Wechselnde Tage:"_s},
        {d.PostExPlaceholderRG, 1, u"Dateiname des Auftrags"_s},
        {d.BuLogPlaceholderRG, 8, u"Datenträger des Ziels"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Group.Items().value(c.Item), c.German);
}

TEST(PlaceholderTest, AlternatingItemsTakeTheCycleWithinTheirLargestValue)
{
    // The cycle is put into the placeholder after a #: item 4 with 4 gives %w#4%. The lower bound
    // is 2, the upper one depends on the item: item 3 accepts 366 but not 367, and item 5 ends at
    // 12.
    struct Case {
        int item;
        QString cycle;
        QString result; // empty: refused with the range error
        QString error;
    } cases[] = {
        {4, u"4"_s, u"%w#4%"_s, QString()},
        {3, u"366"_s, u"%d#366%"_s, QString()},
        {3, u"367"_s, QString(), u"Range check error (2 .. 366)"_s},
        {5, u"13"_s, QString(), u"Range check error (2 .. 12)"_s},
        {6, u"99"_s, u"%v#99%"_s, QString()},
    };
    for (const Case &c : cases) {
        TRecordingMessages messages;
        TPlaceHolderDialog d;
        d.Setup(kDefaultPos, TPhType::ptTime, QString());
        // Item 12 leads to the time page, where item 0 is selected. That one takes no cycle, so
        // the edit and its up-down control stay hidden until one of the items 3 to 6 is chosen.
        d.DaPlaceHolderRG.UserSelect(12);
        EXPECT_FALSE(d.reCycle.Visible());
        ASSERT_TRUE(d.TmPlaceHolderRG.UserSelect(c.item));
        EXPECT_TRUE(d.reCycle.Visible());
        EXPECT_TRUE(d.udCycle.Visible());
        d.reCycle.UserEdit(c.cycle);
        d.OKBtn.UserClick();
        if (c.result.isEmpty()) {
            // mrNone means the dialog stays open so that the value can be corrected. Exactly one
            // message is expected, naming the bounds of the chosen item.
            EXPECT_EQ(d.ModalResult(), mrNone) << c.cycle.toStdString();
            EXPECT_EQ(messages.Texts, QStringList{c.error});
        } else {
            EXPECT_EQ(d.ModalResult(), mrOk);
            EXPECT_EQ(d.Result(), c.result);
            EXPECT_TRUE(messages.Texts.isEmpty());
        }
    }
    // A box already on its way from leaving the edit is not doubled.
    {
        TRecordingMessages messages;
        TPlaceHolderDialog d;
        d.ShowPage(TPhPage::tsTime);
        d.TmPlaceHolderRG.UserSelect(3);
        d.reCycle.UserEdit(u"400"_s);
        // Marks the range error as already being reported by the edit. OK must still refuse 400,
        // which is above 366, but without adding a message of its own.
        d.reCycle.SetErrorPending(true);
        d.OKBtn.UserClick();
        EXPECT_EQ(d.ModalResult(), mrNone);
        EXPECT_TRUE(messages.Texts.isEmpty());
    }
    // Another item hides the cycle again.
    TPlaceHolderDialog d;
    d.ShowPage(TPhPage::tsTime);
    d.TmPlaceHolderRG.UserSelect(3);
    d.TmPlaceHolderRG.UserSelect(1);
    EXPECT_FALSE(d.reCycle.Visible());
    EXPECT_FALSE(d.udCycle.Visible());
}
