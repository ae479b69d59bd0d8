/*
 * Tests the password rating, the quality bar that draws it, and the dialogs that ask for an
 * existing or a new password. The rating runs in two steps: AnalysePassword fills a record of
 * counts, and the score made from them becomes a percentage from -1 to 99. The dialogs are used
 * without a window in a fixed order: Prepare sets them up, UserEdit and UserClick act for the
 * user, and Finish turns the modal result into output values. Finish must leave the caller's
 * variables alone unless the dialog was closed with OK.
 */
#include "ui/PasswordDialogs.h"

#include "ui/Styles.h"

#include "common/MessageRecorder.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace vl;

namespace {

// A flat 10 px per character makes the expected widths in the layout test plain arithmetic,
// independent of installed fonts.
int TenPerChar(const QString &Text)
{
    return 10 * int(Text.size());
}

} // namespace

TEST(PasswordDialogsTest, StrengthOfPasswords)
{
    struct TCase {
        QString Password;
        int32_t Percent;
    };
    // Runs and repeats cost as much as length earns: aaa and 12345 rate no better than an empty
    // password, and abc rates below a single a. Four characters of four different kinds reach 38.
    const TCase cases[] = {
        {QString(), -1},
        {QStringLiteral("a"), 2}, // score 3
        {QStringLiteral("a "), 2},
        {QStringLiteral("abc"), 1},   // a sequence
        {QStringLiteral("aaa"), -1},  // repeats
        {QStringLiteral("12345"), -1}, // numbers only, in a row
        {QStringLiteral("Ab1!"), 38},  // score 48: every kind of character
    };
    for (const TCase &c : cases)
        EXPECT_EQ(PasswordStrength(c.Password), c.Percent) << c.Password.toStdString();
}

TEST(PasswordDialogsTest, ScoreToPercentIsLimited)
{
    // Score 0 gives -1, 4 gives 3, and 500 or more 99.
    const std::pair<int32_t, int32_t> cases[] = {{0, -1}, {1, 3}, {125, 99}, {2000, 99}};
    for (const auto &[length, percent] : cases) {
        // The record is fresh for each row, so Length alone makes the score: 125 * 4 = 500 just
        // reaches the cap, and 2000 * 4 = 8000 must not go beyond it.
        TPasswordStats stats;
        stats.Length = length; // a score of 4 per character, nothing else
        EXPECT_EQ(PasswordScoreToPercent(stats), percent) << length;
    }
}

TEST(PasswordDialogsTest, AnalyseCountsKindsRunsRepeatsAndSequences)
{
    // The same record goes into all the calls below without being cleared, so AnalysePassword has
    // to start its counts afresh; otherwise the runs of aaa would show up in the later results.
    TPasswordStats s;
    AnalysePassword(QStringLiteral("Ab1!"), s);
    EXPECT_EQ(s.Length, 4);
    EXPECT_EQ(s.Upper + s.Lower + s.Digits + s.Symbols, 4);
    EXPECT_EQ(s.MidChars, 1); // the digit; the symbol ends the password
    EXPECT_EQ(s.Requirements, 4);
    EXPECT_EQ(s.ConsecUpper + s.ConsecLower + s.ConsecDigits + s.ConsecSymbols, 0);

    AnalysePassword(QStringLiteral("aaa"), s);
    // Runs are counted as neighbouring pairs of the same kind, so three lower-case letters give 2
    // and the five digits below give 4.
    EXPECT_EQ(s.ConsecLower, 2);
    EXPECT_EQ(s.RepeatChars, 3);
    EXPECT_EQ(s.UniqueChars, 0);
    // Each rounded result feeds the next step: 3 + 6 = 9, then 9 + 4.5 = 13.5. Rounding only once
    // at the end would give a different number, so the order of these steps must stay.
    EXPECT_EQ(s.RepeatInc, 14); // ceil(4.5 / 2) = 3, ceil(9 / 1) = 9, ceil(13.5) = 14
    EXPECT_EQ(s.AlphasOnly, 3);

    AnalysePassword(QStringLiteral("12345"), s);
    EXPECT_EQ(s.NumbersOnly, 5);
    // Only the digits 2, 3 and 4 count, because the first and last places are left out.
    EXPECT_EQ(s.MidChars, 3);
    EXPECT_EQ(s.ConsecDigits, 4);
    // Sequences are counted as windows of three characters: 123, 234 and 345.
    EXPECT_EQ(s.SeqDigits, 3);

    // Sequences count backwards too, letters regardless of case.
    AnalysePassword(QStringLiteral("CBa#@!x"), s);
    // CBa is abc backwards in mixed case, and #@! is !@# backwards. Each is one window of three,
    // which makes the total of 2 below.
    EXPECT_EQ(s.SeqAlpha, 1);
    EXPECT_EQ(s.SeqSymbols, 1);
    EXPECT_EQ(s.SeqChars, 2);
    EXPECT_EQ(s.Length, 7);
    EXPECT_EQ(s.ReqChars, 3); // upper, lower, symbols; too short for the length

    EXPECT_EQ(ReverseText(QStringLiteral("abc")), QStringLiteral("cba"));
}

// A bar of any width, even 0 or 1, gets colours without dividing by a zero
// half, and never runs past green.
TEST(PasswordDialogsTest, QualityBarColoursForAnyWidth)
{
    const TQualityBarColors c = DefaultQualityBarColors();
    struct TCase {
        int Column;
        int Width;
        TColor Expected;
    };
    // The first half of the bar blends red into yellow, the second yellow into green. At width 10
    // the half is 5, so column 2 is two fifths of the way and its green part is 255 * 2 / 5 = 102;
    // column 9 is four fifths into the second half, where red has dropped to 51. Widths 0 and 1
    // have a half of 0 and take yellow directly.
    const TCase cases[] = {
        {0, 0, c.Yellow},
        {0, 1, c.Yellow},
        {0, 2, c.Red},
        {1, 2, c.Yellow},
        {0, 10, c.Red},
        {2, 10, RGBColor(255, 102, 0)},
        {5, 10, c.Yellow},
        {9, 10, RGBColor(51, 153, 0)},
        {10, 11, c.Green},
        {11, 11, c.Green}, // outside: the nearest end
        {-3, 11, c.Red},
    };
    for (const TCase &t : cases)
        EXPECT_EQ(QualityBarColumnColor(t.Column, t.Width, c), t.Expected) << t.Column << " of " << t.Width;
}

// What is drawn is clamped: no "-1%" for an empty password.
TEST(PasswordDialogsTest, QualityBarFillAndTextAreClamped)
{
    struct TCase {
        int Width;
        int Percent;
        int FillStart;
        const char *Text;
    };
    // The start column is width times percent over 100, rounded down: 7 * 99 / 100 gives 6, and a
    // bar one pixel wide gives 0. Percentages outside 0 to 100 are limited first, for the column
    // and the text alike.
    const TCase cases[] = {
        {100, -1, 0, "0%"}, {100, 50, 50, "50%"}, {7, 99, 6, "99%"}, {1, 99, 0, "99%"}, {0, 50, 0, "50%"},
        {100, 120, 100, "100%"},
    };
    for (const TCase &t : cases) {
        EXPECT_EQ(QualityBarFillStart(t.Width, t.Percent), t.FillStart) << t.Width << " " << t.Percent;
        EXPECT_EQ(QualityBarText(t.Percent), QLatin1String(t.Text));
    }
}

TEST(PasswordDialogsTest, KeyLengthPresetAndAnswer)
{
    struct TCase {
        int32_t EncMode;
        bool Is128, Is256, IsAuto;
    };
    // Modes 2 and 3 both select the 256-bit button, and an unknown mode such as 7 falls back to
    // automatic.
    const TCase presets[] = {
        {0, false, false, true}, {1, true, false, false}, {2, false, true, false},
        {3, false, true, false}, {7, false, false, true},
    };
    for (const TCase &c : presets) {
        TPasswordDialog dialog;
        dialog.Prepare(QStringLiteral("T"), QStringLiteral("P"), false, true, c.EncMode);
        EXPECT_EQ(dialog.rbEnc128.Checked(), c.Is128) << c.EncMode;
        EXPECT_EQ(dialog.rbEnc256.Checked(), c.Is256) << c.EncMode;
        EXPECT_EQ(dialog.rbEncAuto.Checked(), c.IsAuto) << c.EncMode;
    }

    // The answer is not always the mode that was passed in: 256 bits comes back as 3 even when the
    // dialog was prepared with 2. The member pointers let one loop click each button in turn.
    const std::pair<TRadioButtonState TPasswordDialog::*, int32_t> choices[] = {
        {&TPasswordDialog::rbEnc256, 3}, {&TPasswordDialog::rbEnc128, 1}, {&TPasswordDialog::rbEncAuto, 0}};
    for (const auto &[radio, mode] : choices) {
        TPasswordDialog dialog;
        // Mode 2 preselects 256 bits, so clicking one of the other two buttons must also release
        // that one for the right answer to come out.
        dialog.Prepare(QStringLiteral("T"), QStringLiteral("P"), false, true, 2);
        (dialog.*radio).UserClick();
        dialog.edtPwd.UserEdit(QStringLiteral("secret"));
        EXPECT_TRUE(dialog.OKBtn.UserClick());
        EXPECT_EQ(dialog.ModalResult(), mrOk);
        QString pwd;
        int32_t encMode = -1;
        dialog.Finish(dialog.ModalResult(), pwd, encMode);
        EXPECT_EQ(pwd, QStringLiteral("secret"));
        EXPECT_EQ(encMode, mode);
    }
}

// Skip answers Yes, Cancel Cancel; only OK hands out the password, and the
// key mode only with the key-length choice.
TEST(PasswordDialogsTest, ButtonsGiveTheirResults)
{
    struct TCase {
        bool Skip;
        bool Enc;
        TButtonState TPasswordDialog::*Button;
        TModalResult Result;
        QString Pwd;
        int32_t EncMode;
    };
    const TCase cases[] = {
        {true, true, &TPasswordDialog::btnSkip, mrYes, QStringLiteral("old"), 9},
        {false, false, &TPasswordDialog::btnSkip, mrNone, QStringLiteral("old"), 9}, // no Skip button
        {true, true, &TPasswordDialog::CancelBtn, mrCancel, QStringLiteral("old"), 9},
        {false, false, &TPasswordDialog::OKBtn, mrOk, QStringLiteral("typed"), 9},
        {false, true, &TPasswordDialog::OKBtn, mrOk, QStringLiteral("typed"), 3},
    };
    for (const TCase &c : cases) {
        TPasswordDialog dialog;
        dialog.Prepare(QStringLiteral("T"), QStringLiteral("P"), c.Skip, c.Enc, 3);
        EXPECT_EQ(dialog.btnSkip.Visible(), c.Skip);
        EXPECT_EQ(dialog.gbEncrypt.Visible(), c.Enc);
        dialog.edtPwd.UserEdit(QStringLiteral("typed"));
        (dialog.*c.Button).UserClick();
        EXPECT_EQ(dialog.ModalResult(), c.Result);
        // The text old and the mode 9 are values the dialog never produces here, so finding them
        // afterwards proves that Finish did not write. Skip leaves both untouched although it
        // answers Yes, and OK without the key-length choice leaves only the mode.
        QString pwd = QStringLiteral("old");
        int32_t encMode = 9;
        dialog.Finish(dialog.ModalResult(), pwd, encMode);
        EXPECT_EQ(pwd, c.Pwd);
        EXPECT_EQ(encMode, c.EncMode);
    }
}

TEST(PasswordDialogsTest, PasteTakesTheClipboardsFirstLine)
{
    TPasswordDialog dialog;
    dialog.Prepare(QStringLiteral("T"), QStringLiteral("P"), false, false, 0);
    dialog.edtPwd.UserEdit(QStringLiteral("typed"));
    // The clipboard is reached through this replaceable function, so the test does not depend on
    // the system clipboard. The pasted line replaces the typed text as a whole, and the line break
    // is not taken along.
    dialog.ClipboardText = [] { return QStringLiteral("from clipboard\r\nsecond line"); };
    dialog.bbPaste.UserClick();
    EXPECT_EQ(dialog.edtPwd.Text(), QStringLiteral("from clipboard"));
}

// The top panel grows by one line per prompt line; a wide prompt widens
// the dialog.
TEST(PasswordDialogsTest, PromptLayout)
{
    struct TCase {
        QString Prompt;
        bool Enc;
        int TopPanel;
        int ClientWidth;
        int ClientHeight;
    };
    // Font height 13, margin 2: a line takes 15 px, the prompt 4 px more,
    // the panel another 4 px.
    const TCase cases[] = {
        {QStringLiteral("Password for backup"), false, 23, 360, 23 + 40 + 50},
        {QStringLiteral("one\r\ntwo\r\nthree"), false, 53, 360, 53 + 40 + 50},
        {QStringLiteral("one\ntwo\nthree"), true, 53, 360, 53 + 40 + 50 + 60},
        {QString(40, QLatin1Char('w')), false, 23, 416, 23 + 40 + 50},
    };
    for (const TCase &c : cases) {
        TPasswordDialog dialog;
        dialog.Prepare(QStringLiteral("T"), c.Prompt, false, c.Enc, 0);
        const TPasswordDialogLayout layout = dialog.Layout(TenPerChar, 13, 360, 8, 40, 50, 60);
        EXPECT_EQ(layout.TopPanelHeight, c.TopPanel) << c.Prompt.toStdString();
        EXPECT_EQ(layout.ClientWidth, c.ClientWidth) << c.Prompt.toStdString();
        EXPECT_EQ(layout.ClientHeight, c.ClientHeight) << c.Prompt.toStdString();
    }
}

// With the repeat field, OK closes only on two equal texts that are empty
// or long enough; otherwise an error box says why and the dialog stays.
TEST(PasswordDialogsTest, NewPasswordChecksOnOk)
{
    struct TCase {
        bool Confirm;
        QString Pwd;
        QString Repeat;
        bool Closes;
        const char *Message;
        TEditState TNewPwdDialog::*Focus;
    };
    const TCase cases[] = {
        {true, QStringLiteral("abcdefgh"), QStringLiteral("abcdefgx"), false, "Passwords do not match!",
         &TNewPwdDialog::edtRepPwd},
        {true, QStringLiteral("abc"), QStringLiteral("abc"), false, "Minimum length of password is 8 characters",
         &TNewPwdDialog::edtPwd},
        {true, QString(), QString(), true, "", nullptr},
        {true, QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"), true, "", nullptr},
        // Entered once: any length.
        {false, QStringLiteral("abc"), QString(), true, "", nullptr},
    };
    for (const TCase &c : cases) {
        // The recorder is created before the dialog so that it is in place when OK raises an error
        // box.
        test::TMessageRecorder messages;
        TNewPwdDialog dialog;
        dialog.Prepare(QStringLiteral("T"), QString(), c.Confirm, false, 8);
        EXPECT_EQ(dialog.paConfirm.Visible(), c.Confirm);
        dialog.edtPwd.UserEdit(c.Pwd);
        dialog.edtRepPwd.UserEdit(c.Repeat);
        dialog.OKBtn.UserClick();
        EXPECT_EQ(dialog.ModalResult(), c.Closes ? mrOk : mrNone) << c.Pwd.toStdString();
        // An empty expected message means that no box at all may have appeared.
        if (*c.Message)
            EXPECT_EQ(messages.Texts, QStringList{QLatin1String(c.Message)});
        else
            EXPECT_TRUE(messages.Texts.isEmpty());
        // After an error the focus goes to the field to correct: the repeat for a mismatch, the
        // password for a short entry. A dialog that closes asks for no focus.
        EXPECT_EQ(dialog.FocusControl(), c.Focus ? &(dialog.*c.Focus) : nullptr);
        QString pwd = QStringLiteral("old");
        EXPECT_EQ(dialog.Finish(dialog.ModalResult(), pwd), c.Closes);
        EXPECT_EQ(pwd, c.Closes ? c.Pwd : QStringLiteral("old"));
    }
}

TEST(PasswordDialogsTest, NewPasswordCancelKeepsThePassword)
{
    TNewPwdDialog dialog;
    dialog.Prepare(QStringLiteral("T"), QStringLiteral("old"), true, true, 0);
    // The edit holds a different text when Cancel is clicked, so an unchanged pwd shows that the
    // typed text was dropped.
    dialog.edtPwd.UserEdit(QStringLiteral("changed"));
    dialog.CancelBtn.UserClick();
    EXPECT_EQ(dialog.ModalResult(), mrCancel);
    QString pwd = QStringLiteral("old");
    EXPECT_FALSE(dialog.Finish(dialog.ModalResult(), pwd));
    EXPECT_EQ(pwd, QStringLiteral("old"));
}

// Show fills both edits and offers the show button; the bar rates the
// edit's text: 0 while it is shorter than the minimum, else its strength.
TEST(PasswordDialogsTest, NewPasswordShowAndQuality)
{
    TNewPwdDialog dialog;
    dialog.Prepare(QStringLiteral("T"), QStringLiteral("Ab1!"), true, true, 6);
    EXPECT_EQ(dialog.edtPwd.Text(), QStringLiteral("Ab1!"));
    EXPECT_EQ(dialog.edtRepPwd.Text(), QStringLiteral("Ab1!"));
    EXPECT_TRUE(dialog.btnShow.Visible());
    // The same text rates 38 when no minimum applies, as checked further down; here its 4
    // characters miss the minimum of 6.
    EXPECT_EQ(dialog.imgBar.Percent(), 0);
    dialog.edtPwd.UserEdit(QStringLiteral("Ab1!Ab"));
    EXPECT_EQ(dialog.imgBar.Percent(), PasswordStrength(QStringLiteral("Ab1!Ab")));
    // Equality alone would also hold if both sides were 0, so this makes sure the longer text
    // really gets a rating.
    EXPECT_GT(dialog.imgBar.Percent(), 0);

    TNewPwdDialog hidden;
    hidden.Prepare(QStringLiteral("T"), QStringLiteral("Ab1!"), false, false, 0);
    EXPECT_TRUE(hidden.edtPwd.Text().isEmpty());
    EXPECT_TRUE(hidden.edtRepPwd.Text().isEmpty());
    EXPECT_FALSE(hidden.btnShow.Visible());
    // The given password is not in the edit, so it is not rated; the
    // estimate keeps -1 for nothing, drawn as 0 %.
    EXPECT_EQ(hidden.imgBar.Percent(), -1);
    EXPECT_EQ(QualityBarText(hidden.imgBar.Percent()), QStringLiteral("0%"));
    hidden.edtPwd.UserEdit(QStringLiteral("Ab1!"));
    EXPECT_EQ(hidden.imgBar.Percent(), 38);
    hidden.edtPwd.UserEdit(QString());
    EXPECT_EQ(hidden.imgBar.Percent(), -1);
}

TEST(PasswordDialogsTest, CryptPasswordEntriesCheck)
{
    // The checks run in a fixed order: two empty entries pass, then the length of the first entry
    // is tested, then equality. That is why an empty password with a typed repeat is reported as
    // too short, while abc against an empty repeat with a minimum of 0 gets as far as the
    // mismatch. Exactly 8 characters satisfy a minimum of 8, and the comparison respects case.
    const struct {
        const char *pwd;
        const char *rep;
        int32_t minLen;
        bool ok;
        const char *error;
        TCryptPwdFocus focus;
    } cases[] = {
        // Two empty entries: an empty password, whatever the minimum.
        {"", "", 8, true, "", TCryptPwdFocus::cfNone},
        {"longenough", "longenough", 8, true, "", TCryptPwdFocus::cfNone},
        {"12345678", "12345678", 8, true, "", TCryptPwdFocus::cfNone},
        {"short", "short", 8, false, "Minimum length of password is 8 characters", TCryptPwdFocus::cfPassword},
        // Different and short: the length is reported, not the mismatch.
        {"abc", "abd", 6, false, "Minimum length of password is 6 characters", TCryptPwdFocus::cfPassword},
        {"", "typed", 4, false, "Minimum length of password is 4 characters", TCryptPwdFocus::cfPassword},
        {"longenough", "longenougH", 8, false, "Passwords do not match!", TCryptPwdFocus::cfRepeat},
        {"abc", "", 0, false, "Passwords do not match!", TCryptPwdFocus::cfRepeat},
    };
    for (const auto &c : cases) {
        const TCryptPwdCheck check =
            CheckCryptPasswordEntries(QString::fromUtf8(c.pwd), QString::fromUtf8(c.rep), c.minLen);
        EXPECT_EQ(check.Ok, c.ok) << c.pwd << "|" << c.rep;
        EXPECT_EQ(check.Error, QString::fromUtf8(c.error)) << c.pwd << "|" << c.rep;
        // The focus tells the caller which field to return to, and it must be cfNone when the
        // entries are accepted.
        EXPECT_EQ(check.Focus, c.focus) << c.pwd << "|" << c.rep;
    }
}
