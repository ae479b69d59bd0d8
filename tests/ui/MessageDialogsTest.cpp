/*
 * Checks the logic of message boxes, standard dialogs and the text window without opening a
 * window. A box is first given its text, delay, kind and default button by Prepare; its buttons,
 * timer, keys and layout are then queried or driven directly, with timer ticks called by hand
 * instead of waiting. Text measurement is passed in as a function of 10 px per character, which
 * makes each expected size exact. Most tests walk a table of cases, each with a fresh object, so
 * no state carries over from one row to the next.
 */
#include "ui/MessageDialogs.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Lets GoogleTest show coordinates when a comparison fails. It stands outside the unnamed
// namespace because PrintTo is looked up in the namespace of its argument, here the global one.
static void PrintTo(const QPoint &p, std::ostream *os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

using namespace vl;

namespace {

using K = TMsgDialogType;
using B = TMsgDlgBtn;

// Counts UTF-16 units, so "abc" measures 30 px and a surrogate pair 20.
int TenPerChar(const QString &Text)
{
    return 10 * int(Text.size());
}

// A button as the test expects it: "" for a hidden one, else caption,
// result and whether it is the default button.
struct TButton {
    const char *Caption;
    TModalResult Result = mrNone;
    bool Default = false;
};

// For a hidden button only the visibility is compared; its caption, result and default flag may
// hold anything. AWhere names the button in the failure text.
void ExpectButton(const TMsgButtonState &AButton, const TButton &AExpected, const char *AWhere)
{
    // Looks at the first character, so Caption must point to a string, if only an empty one, and
    // never be null.
    const bool visible = *AExpected.Caption != 0;
    EXPECT_EQ(AButton.Visible(), visible) << AWhere;
    if (!visible)
        return;
    EXPECT_EQ(AButton.Caption(), QLatin1String(AExpected.Caption)) << AWhere;
    EXPECT_EQ(AButton.ModalResult, AExpected.Result) << AWhere;
    EXPECT_EQ(AButton.Default, AExpected.Default) << AWhere;
}

} // namespace

// The wanted default button counts only where the kind offers a choice with that button.
// mdtWarning asked for mbYes still has Close as default, and mdtConfirmRetry asked for mbYes ends
// up with no default at all. The caption does not fix the result either: "&Yes" gives mrOk for
// mdtConfirmError but mrYes for mdtConfirm.
TEST(MessageDialogsTest, KindsSetButtonsResultsDefaultsIconAndCaption)
{
    struct TCase {
        K Kind;
        B DefaultButton;
        TMsgIcon Icon;
        const char *Caption;
        TButton Left, Center, Close;
    };
    const TButton none{""};
    const TCase cases[] = {
        {K::mdtInformation, B::mbCancel, TMsgIcon::miInformation, "Information", none, none,
         {"&Close", mrCancel, true}},
        {K::mdtWarning, B::mbYes, TMsgIcon::miWarning, "Warning", none, none, {"&Close", mrCancel, true}},
        {K::mdtError, B::mbYes, TMsgIcon::miError, "Error", none, none, {"&Close", mrCancel, true}},
        {K::mdtConfirm, B::mbYes, TMsgIcon::miQuestion, "Confirm", none, {"&Yes", mrYes, true}, {"&No", mrNo, false}},
        {K::mdtConfirm, B::mbNo, TMsgIcon::miQuestion, "Confirm", none, {"&Yes", mrYes, false}, {"&No", mrNo, true}},
        {K::mdtConfirmError, B::mbYes, TMsgIcon::miError, "Error", none, {"&Yes", mrOk, true},
         {"Cancel", mrCancel, false}},
        {K::mdtConfirmRetry, B::mbYes, TMsgIcon::miError, "Error", none, {"&Retry", mrRetry, false},
         {"Cancel", mrCancel, false}},
        {K::mdtConfirmRetry, B::mbRetry, TMsgIcon::miError, "Error", none, {"&Retry", mrRetry, true},
         {"Cancel", mrCancel, false}},
        {K::mdtConfirmCancel, B::mbYes, TMsgIcon::miQuestion, "Confirm", none, {"&Yes", mrYes, true},
         {"Cancel", mrCancel, false}},
        {K::mdtConfirmYesNo, B::mbNo, TMsgIcon::miQuestion, "Confirm", {"&Yes", mrYes, false}, {"&No", mrNo, true},
         {"Cancel", mrCancel, false}},
        {K::mdtCustom, B::mbYes, TMsgIcon::miNone, "Information", none, none, none},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.Kind));
        TShowMsgDialog box;
        ASSERT_TRUE(box.Prepare(QStringLiteral("text"), 0, c.Kind, c.DefaultButton));
        EXPECT_EQ(box.Icon(), c.Icon);
        EXPECT_EQ(box.imgIcon.Visible(), c.Icon != TMsgIcon::miNone);
        EXPECT_EQ(box.Caption(), QLatin1String(c.Caption));
        ExpectButton(box.btLeft, c.Left, "btLeft");
        ExpectButton(box.btCenter, c.Center, "btCenter");
        ExpectButton(box.btClose, c.Close, "btClose");
        // The delay is 0 in all rows, so only mdtCustom, which has no buttons to close it, runs a
        // timer.
        EXPECT_EQ(box.RunTimer(), c.Kind == K::mdtCustom);
    }
}

TEST(MessageDialogsTest, EmptyTextShowsNothing)
{
    TShowMsgDialog box;
    // Neither the delay nor the error kind matters: without text Prepare refuses, and the caller
    // must not show the box.
    EXPECT_FALSE(box.Prepare(QString(), 5, K::mdtError, B::mbYes));
    EXPECT_EQ(box.ModalResult(), mrNone);
}

// A timed box is captioned "Information"; a hint stays 120 ms a character
// plus 2 s, a given delay that many seconds.
TEST(MessageDialogsTest, TimedBoxesCloseAfterDelayOrReadingTime)
{
    TShowMsgDialog hint;
    ASSERT_TRUE(hint.Prepare(QStringLiteral("12345"), 0, K::mdtCustom, B::mbYes));
    EXPECT_TRUE(hint.RunTimer());
    // Five characters: 5 x 120 + 2000 = 2600 ms.
    EXPECT_EQ(hint.TimerInterval(), 2600);
    EXPECT_EQ(hint.Caption(), QStringLiteral("Information"));

    TShowMsgDialog error;
    ASSERT_TRUE(error.Prepare(QStringLiteral("failed"), 5, K::mdtError, B::mbYes));
    EXPECT_TRUE(error.RunTimer());
    // The given 5 seconds replace the reading time, which for the six characters of "failed" would
    // be 2720 ms. The error kind keeps its icon and Close button and loses only its caption.
    EXPECT_EQ(error.TimerInterval(), 5000);
    EXPECT_EQ(error.Caption(), QStringLiteral("Information"));
    EXPECT_EQ(error.Icon(), TMsgIcon::miError);
    EXPECT_EQ(error.btClose.Caption(), QStringLiteral("&Close"));

    int calls = 0;
    TModalResult told = mrNone;
    // Counts the calls as well as keeping the value, to show that the result is reported once even
    // though a tick and a click both try to end the box.
    error.OnModalResult = [&](TModalResult r) {
        ++calls;
        told = r;
    };
    error.TimerTick();
    EXPECT_EQ(error.ModalResult(), mrCancel);
    // The first result ends the box; a late click changes nothing.
    error.btClose.ModalResult = mrOk;
    error.btClose.UserClick();
    EXPECT_EQ(error.ModalResult(), mrCancel);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(told, mrCancel);
}

// Escape answers No where the box has no Cancel button (mdtConfirm) and Cancel where it has one. A
// running timer overrides this: with a delay of 3 the same mdtConfirm box gives mrCancel on
// Escape.
TEST(MessageDialogsTest, KeysEndTheBoxAsTheKindSays)
{
    struct TCase {
        K Kind;
        int32_t Delay;
        int Key;
        TModalResult Expected;
    };
    const TCase cases[] = {
        {K::mdtConfirm, 0, Qt::Key_Escape, mrNo},
        {K::mdtConfirm, 0, Qt::Key_F11, mrCancel},
        {K::mdtConfirm, 0, Qt::Key_A, mrNone},
        {K::mdtConfirmYesNo, 0, Qt::Key_Escape, mrCancel},
        {K::mdtConfirmError, 0, Qt::Key_Escape, mrCancel},
        {K::mdtInformation, 0, Qt::Key_Return, mrNone},
        // While the timer runs any key closes the box.
        {K::mdtInformation, 3, Qt::Key_A, mrCancel},
        {K::mdtCustom, 0, Qt::Key_Shift, mrCancel},
        {K::mdtConfirm, 3, Qt::Key_Escape, mrCancel},
    };
    for (const TCase &c : cases) {
        TShowMsgDialog box;
        ASSERT_TRUE(box.Prepare(QStringLiteral("text"), c.Delay, c.Kind, B::mbYes));
        box.Shown();
        // KeyDown must claim a key exactly when it ends the box. Return on an untimed information
        // box is not claimed and leaves mrNone, while Shift alone on a timed box is claimed.
        EXPECT_EQ(box.KeyDown(c.Key), c.Expected != mrNone) << int(c.Kind) << " key " << c.Key;
        EXPECT_EQ(box.ModalResult(), c.Expected) << int(c.Kind) << " key " << c.Key;
        box.Closed();
    }
}

TEST(MessageDialogsTest, LayoutFitsTextButtonsAndIcon)
{
    struct TCase {
        QString Text;
        K Kind;
        QSize Client;
        QRect Text_;
    };
    // Line height 20; buttons need 87 + 112 (Yes/No/Cancel: + 87) px.
    const TCase cases[] = {
        // A short line still leaves room for the 32 px icon.
        {QStringLiteral("abc"), K::mdtInformation, {274, 109}, {45, 15, 199, 47}},
        {QStringLiteral("abc"), K::mdtConfirmYesNo, {361, 109}, {45, 15, 286, 47}},
        {QStringLiteral("abc"), K::mdtCustom, {274, 92}, {45, 15, 199, 30}},
        {QStringLiteral("one\r\ntwo\nthree and more words"), K::mdtError, {275, 122}, {45, 15, 200, 60}},
    };
    for (const TCase &c : cases) {
        TShowMsgDialog box;
        ASSERT_TRUE(box.Prepare(c.Text, 0, c.Kind, B::mbYes));
        // In each row the client area is 75 px wider and 62 px higher than the text area. "abc"
        // needs only 30 px, so the button minimum of 87 + 112 = 199 decides and the width is 274,
        // or 361 with the third button. In the last row the 20 characters of the longest line give
        // 200 px, just over that minimum, and three lines give 60 px in height.
        const TMsgBoxLayout layout = box.Layout(TenPerChar, 20);
        EXPECT_EQ(layout.Client, c.Client) << c.Text.toStdString();
        EXPECT_EQ(layout.Text, c.Text_) << c.Text.toStdString();
        EXPECT_EQ(layout.Margin, 10);
    }
}

// Lines wider than 10 characters (100 px) are broken: at blanks first,
// then after path delimiters, commas and semicolons, else between
// characters, never inside a surrogate pair; nothing but blanks at a break
// is lost.
TEST(MessageDialogsTest, WrapTextToWidth)
{
    // After "abcdefghi" (90 px) the pair would reach 110 px. Breaking after ten units would cut it
    // in half, so the whole pair moves to the next line.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    struct TCase {
        QString Text;
        QString Expected;
    };
    const TCase cases[] = {
        {QStringLiteral("fits"), QStringLiteral("fits")},
        {QStringLiteral("ten chars!"), QStringLiteral("ten chars!")},
        {QStringLiteral("one\r\ntwo\nthree\rfour"), QStringLiteral("one\ntwo\nthree\nfour")},
        {QStringLiteral("one two three four"), QStringLiteral("one two\nthree four")},
        {QStringLiteral("one   two three"), QStringLiteral("one   two\nthree")},
        {QStringLiteral("/home/ann/very/long/folder/name.rsj"),
         QStringLiteral("/home/ann/\nvery/long/\nfolder/\nname.rsj")},
        {QStringLiteral("key: UseArch,OnlyArch,Dir000/Regular"),
         QStringLiteral("key:\nUseArch,\nOnlyArch,\nDir000/\nRegular")},
        {QStringLiteral("abcdefghijklmnopqrstuvwxy"), QStringLiteral("abcdefghij\nklmnopqrst\nuvwxy")},
        {QStringLiteral("see abcdefghijklmnop end"), QStringLiteral("see\nabcdefghij\nklmnop end")},
        {QStringLiteral("abcdefghi") + face + QStringLiteral("x"),
         QStringLiteral("abcdefghi\n") + face + QStringLiteral("x")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // The limit is inclusive: "/home/ann/" is exactly 100 px and stays whole. In "one   two
        // three" the three inner blanks survive, and only the one at the break goes.
        const QString wrapped = WrapTextToWidth(c.Text, 100, TenPerChar);
        EXPECT_EQ(wrapped, c.Expected);
        // Checks the width on its own, so a wrong expected string in the table cannot hide a line
        // that is too long.
        for (const QString &line : wrapped.split(QLatin1Char('\n')))
            EXPECT_LE(TenPerChar(line), 100) << line.toStdString();
    }
}

// A box that may be at most so wide wraps its long lines (a path at its
// delimiters): it keeps within the width, and loses no character.
TEST(MessageDialogsTest, LayoutWrapsLinesWiderThanAllowed)
{
    const QString path = QStringLiteral("/home/ann/Documents/backups/restore/nightly/with/a/long/name.rsj");
    const QString text = QStringLiteral("Invalid task configuration: ") + path + QStringLiteral(" - [Restore] RestoreMode=1\r\nshort");
    TShowMsgDialog box;
    ASSERT_TRUE(box.Prepare(text, 0, K::mdtError, B::mbYes));
    // Unbounded: one line as long as the text's first.
    const TMsgBoxLayout wide = box.Layout(TenPerChar, 20);
    // The position of the first line break equals the length of the first line, which is the
    // longest; 75 px come on top for the icon and margins.
    EXPECT_EQ(wide.Client.width(), 75 + 10 * int(text.indexOf(u'\r')));
    EXPECT_EQ(wide.Lines, ToLfLines(text));
    // A limit of 400 leaves 325 px for text, or 32 characters a line; 600 leaves 525 px, or 52
    // characters.
    for (const int max : {400, 600}) {
        SCOPED_TRACE(max);
        const TMsgBoxLayout layout = box.Layout(TenPerChar, 20, max);
        EXPECT_LE(layout.Client.width(), max);
        EXPECT_EQ(layout.Text.width(), layout.Client.width() - 75);
        const QStringList lines = layout.Lines.split(u'\n');
        // The source has two lines, so more than two means the long one was broken. The short one
        // must still end the text on a line of its own.
        EXPECT_GT(lines.size(), 2);
        EXPECT_EQ(layout.Text.height(), 20 * int(lines.size()));
        EXPECT_EQ(lines.last(), QStringLiteral("short"));
        QString joined = layout.Lines;
        // Blanks at a break are dropped and others kept, so both sides are compared without blanks
        // and line breaks; any other lost or doubled character would show.
        EXPECT_EQ(joined.remove(u'\n').remove(u' '), QString(text).remove(QStringLiteral("\r\n")).remove(u' '));
    }
    // Never narrower than its buttons.
    EXPECT_EQ(box.Layout(TenPerChar, 20, 50).Client.width(), 75 + 87 + 112);
}

TEST(MessageDialogsTest, LineBreaksOfAnyKindCount)
{
    // A CR LF pair counts as one break. It is neither doubled here nor turned into two line feeds
    // below, and a lone CR counts too.
    EXPECT_EQ(ToCrLfLines(QStringLiteral("a\nb\r\nc\rd")), QStringLiteral("a\r\nb\r\nc\r\nd"));
    EXPECT_EQ(ToLfLines(QStringLiteral("a\nb\r\nc\rd")), QStringLiteral("a\nb\nc\nd"));
}

TEST(MessageDialogsTest, StandardDialogDefaultButtonAndResults)
{
    struct TCase {
        TMsgDlgButtons Buttons;
        B Expected;
    };
    // OK is preferred to Yes when both are there. With neither OK, Yes nor Retry the function
    // still returns mbRetry, so the result need not be one of the buttons passed in.
    const TCase cases[] = {
        {MsgDlgButtons({B::mbYes, B::mbNo, B::mbOK}), B::mbOK},
        {MsgDlgButtons({B::mbYes, B::mbNo}), B::mbYes},
        {MsgDlgButtons({B::mbRetry, B::mbCancel}), B::mbRetry},
        {MsgDlgButtons({B::mbAbort, B::mbIgnore}), B::mbRetry},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(AutoDefaultButton(c.Buttons), c.Expected) << c.Buttons;

    const std::pair<B, TModalResult> results[] = {
        {B::mbYes, mrYes},     {B::mbNo, mrNo},       {B::mbOK, mrOk},       {B::mbCancel, mrCancel},
        {B::mbAbort, mrAbort}, {B::mbRetry, mrRetry}, {B::mbIgnore, mrIgnore}, {B::mbClose, mrClose},
    };
    for (const auto &[button, result] : results)
        EXPECT_EQ(ButtonModalResult(button), result) << int(button);
}

// Both coordinates negative: centred on the screen; otherwise the point,
// moved into the work area (20 px margins).
TEST(MessageDialogsTest, StandardDialogPosition)
{
    const TMonitorList monitors = {{QRect(0, 0, 1920, 1040), 96}};
    const QSize size(400, 200);
    // No value means the caller has to centre the dialog.
    EXPECT_EQ(PositionedDialogPos(monitors, size, QPoint(-1, -1)), std::nullopt);
    // A single negative coordinate is a real position: x moves from -1 to the margin at 20, and y
    // stays at 100.
    EXPECT_EQ(PositionedDialogPos(monitors, size, QPoint(-1, 100)), QPoint(20, 100));
    EXPECT_EQ(PositionedDialogPos(monitors, size, QPoint(300, 400)), QPoint(300, 400));
    // Too far right and down: x becomes 1920 - 400 - 20 = 1500. At the bottom 30 px stay free, so
    // y becomes 1040 - 200 - 30 = 810.
    EXPECT_EQ(PositionedDialogPos(monitors, size, QPoint(1800, 1000)), QPoint(1500, 810));
}

TEST(MessageDialogsTest, StandardDialogIsWideEnoughForItsTitle)
{
    const QString title = QStringLiteral("A title of 25 characters.");
    // The title takes 25 x 10 = 250 px and gets 50 px more, which makes 300. A dialog that is
    // already wider keeps its width, and an empty title adds nothing.
    EXPECT_EQ(PositionedDialogWidth(200, title, TenPerChar), 300);
    EXPECT_EQ(PositionedDialogWidth(320, title, TenPerChar), 320);
    EXPECT_EQ(PositionedDialogWidth(200, QString(), TenPerChar), 200);
}

// Timed dialogs poll in passes of 100 ms: Seconds x 10 of them.
TEST(MessageDialogsTest, CountDownRunsOutAfterTenPassesASecond)
{
    TCountDown three(3);
    int passes = 0;
    // Tick returns true on the pass that uses up the time. The loop body counts the 29 passes
    // before it, hence the + 1 below.
    while (!three.Tick())
        ++passes;
    EXPECT_EQ(passes + 1, 30);
    EXPECT_TRUE(three.Expired());
    // Tick reports the end only once; code that asks later has to use Expired.
    EXPECT_FALSE(three.Tick());

    // Zero or negative seconds count as expired from the start, without a single pass.
    EXPECT_TRUE(TCountDown(0).Expired());
    EXPECT_TRUE(TCountDown(-2).Expired());

    // Running out without an answer counts as OK, while an answer already given is kept.
    EXPECT_EQ(TimedDialogResult(mrNone), mrOk);
    EXPECT_EQ(TimedDialogResult(mrNo), mrNo);
}

TEST(MessageDialogsTest, TextWindowModesByDelay)
{
    TfrmShow empty;
    EXPECT_FALSE(empty.Prepare(QStringLiteral("Output"), QString(), 0));

    struct TCase {
        int32_t Delay;
        bool Modal;
        int Passes;
    };
    // Zero makes the window modal with its button panel and no countdown. Any other delay makes it
    // modeless without the panel: 3 seconds give 3 x 10 = 30 passes, and -1 gives none.
    const TCase cases[] = {{0, true, 0}, {3, false, 30}, {-1, false, 0}};
    for (const TCase &c : cases) {
        TfrmShow window;
        ASSERT_TRUE(window.Prepare(QStringLiteral("Output"), QStringLiteral("line 1\r\nline 2"), c.Delay));
        EXPECT_EQ(window.Caption(), QStringLiteral("Output"));
        // The memo holds plain line feeds, so the CR LF of the input is converted on the way in.
        EXPECT_EQ(window.memShow.Caption(), QStringLiteral("line 1\nline 2"));
        EXPECT_EQ(window.Modal(), c.Modal) << c.Delay;
        EXPECT_EQ(window.panButtons.Visible(), c.Modal) << c.Delay;
        EXPECT_EQ(window.Wait().Remaining(), c.Passes) << c.Delay;
        EXPECT_EQ(window.btnOK.Caption(), QStringLiteral("OK"));
    }
}
