/*
 * Holds the logic and geometry of a dialog that offers a row of answers, a cancel button and an
 * optional check box. The constructor builds the buttons with the cancel button last, and Layout
 * returns rectangles in that same order, so a view can pair them by index. A click stores the
 * choice and closes the dialog; Result then combines it with the check box. Layout takes its
 * measurements from the caller and works from top to bottom: button width, columns, question,
 * option, rows.
 */
#include "ui/ChoiceDialogs.h"

#include "core/Translate.h"
#include "ui/ListDialogViews.h"
#include "ui/MessageDialogs.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Breaks AText at blanks into lines no wider than AWidth; a word wider than
// that stands on a line of its own.
QStringList WrapWords(const QString &AText, int AWidth, const TTextWidthFunc &TextWidth)
{
    QStringList lines;
    QString line;
    for (const QString &word : AText.split(QLatin1Char(' '))) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // A first word is accepted whatever its width, else an empty line would precede it. At 10
        // units per character and a width of 50, "ab cd efg" gives "ab cd" and "efg".
        if (!line.isEmpty() && TextWidth(candidate) > AWidth) {
            lines << line;
            line = word;
        } else
            line = candidate;
    }
    // The last line is still open after the loop; an empty text thus gives one empty line.
    lines << line;
    return lines;
}

} // namespace

TSelectDialog::TSelectDialog(const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                             TFontStyles ACaptionFormat, const QStringList &AButtons, const QString &AOption,
                             int ButtonWidth, int PreSelection, const QString &DefaultButton,
                             bool AActiveScreenReader)
    : FDlgType(DlgType), FCaptionFormat(ACaptionFormat), FButtonWidth(ButtonWidth), FPreSelection(PreSelection),
      FActiveScreenReader(AActiveScreenReader)
{
    Form.SetCaption(ATitle);
    stCaption.SetCaption(ACaption);
    cbOption.SetCaption(AOption);
    cbOption.SetVisible(!AOption.isEmpty());
    // Bit 0x100 asks for a ticked option and the low byte names the answer: 0x101 is answer 1 with
    // the tick. The test for > 0 is needed because -1 has that bit set as well.
    cbOption.SetChecked(!AOption.isEmpty() && PreSelection > 0 && (PreSelection & 0x100) != 0);
    // Runs one step past the answers; that extra step makes the cancel button.
    for (int i = 0; i <= AButtons.size(); ++i) {
        auto button = std::make_unique<TButtonState>();
        const bool cancel = i == AButtons.size();
        if (!cancel)
            button->SetCaption(AButtons[i]);
        else
            button->SetCaption(DefaultButton.isEmpty() ? TrDomain(kDialogsDomain, "Cancel") : DefaultButton);
        // Captured by value, so each button keeps its own number after the loop has moved on.
        const int choice = cancel ? -1 : i;
        button->OnClick = [this, choice](TControlState &) {
            FSelection = choice;
            CloseModal(choice >= 0 ? mrOk : mrCancel);
        };
        Buttons.push_back(std::move(button));
    }
}

int TSelectDialog::FocusButton() const
{
    if (FActiveScreenReader)
        return -1;
    const int n = AnswerCount();
    int p = FPreSelection;
    if (p > 0) {
        p &= 0xFF;
        // With three answers, 0x102 focuses button 2, while 5 is out of range and falls to index
        // 3, the cancel button. A negative preselection ends there too.
        if (p > n)
            p = -1;
    }
    return p < 0 ? n : p;
}

int TSelectDialog::Result() const
{
    // The flag is added only to a real answer, so a cancelled dialog stays negative whatever the
    // box says.
    if (FSelection >= 0 && cbOption.Visible() && cbOption.Checked())
        return FSelection + kChoiceOptionChecked;
    return FSelection;
}

TChoiceLayout TSelectDialog::Layout(const TChoiceMetrics &Metrics) const
{
    const auto s = [&](int AValue) { return ScaleToFormDpi(AValue, Metrics.FormDpi); };
    const int fh = Metrics.FontHeight;
    const int lineHeight = int(std::lround(1.2 * fh));
    const int l = s(50);
    const int g = s(10);
    const int maxClient = Metrics.MaxClientWidth;
    // Buttons as wide as their longest caption needs, but never so wide
    // that one alone leaves the screen.
    int w = s(FButtonWidth > 0 ? FButtonWidth : 105);
    if (Metrics.ButtonWidth)
        for (const auto &button : Buttons)
            w = std::max(w, Metrics.ButtonWidth(button->Caption()));
    // Leaves more than the s(60) of margins that rowWidthOf adds, so a single column fits.
    if (maxClient > 0)
        w = std::min(w, maxClient - s(70));
    // Answers per row: three, fewer where three rows would not fit.
    const auto rowWidthOf = [&](int AColumns) { return s(60) + AColumns * w + (AColumns - 1) * s(5); };
    int columns = 3;
    // At scale 1 and w = 105, three columns need 60 + 315 + 10 = 385. A limit of 300 drops that to
    // two, which need 275. One column is the least; a limit of 0 or below means no limit.
    while (maxClient > 0 && columns > 1 && rowWidthOf(columns) > maxClient)
        --columns;
    const int rowWidth = rowWidthOf(columns);

    TChoiceLayout result;
    // The question, its lines wrapped where the box would outgrow the screen.
    QString question = stCaption.Caption();
    const bool bold = FCaptionFormat.Contains(TFontStyle::fsBold);
    const auto questionWidth = [&](const QString &AText) {
        const int width = Metrics.TextWidth(AText);
        // The measuring function gets only the text and not its style, so bold is allowed for with
        // a quarter more: 200 counts as 250.
        return bold ? width * 5 / 4 : width;
    };
    int t = MultiLineTextWidth(question, questionWidth);
    if (maxClient > 0 && l + t + g > maxClient) {
        question = ToCrLfLines(WrapTextToWidth(question, maxClient - l - g, questionWidth));
        // Measured again, since the wrapped lines are narrower and the width of the box follows
        // from them.
        t = MultiLineTextWidth(question, questionWidth);
    }
    result.CaptionText = question;
    const int n = CountTextLines(question);
    const int captionHeight = g + int(std::lround(n * 1.2 * fh));
    result.Caption = QRect(l, g, std::max(t, rowWidth - l - g), captionHeight);
    // The wider of the button row and the question decides. With l = 50, g = 10 and a row of 385,
    // a question of 200 leaves 385, and one of 400 gives 460.
    const int clientWidth = t < rowWidth - l - g ? rowWidth : l + t + g;
    if (ShowsIcon())
        result.Icon = QRect(s(10), g, s(32), s(32));

    const int h = int(std::lround(2.4 * fh));
    // Multiplied before dividing, as 30 / 26 alone would be 1 in integers. A button height of 26
    // gives a row step of 30.
    const int rowStep = h * 30 / 26;
    int y = result.Caption.top() + captionHeight + g;

    // The option box, its text wrapped to the dialog's width.
    if (cbOption.Visible()) {
        const int width = clientWidth - l - s(10);
        const QStringList lines = WrapWords(cbOption.Caption(), width - s(20), Metrics.TextWidth);
        const int height = int(lines.size()) * lineHeight + s(4);
        result.Option = QRect(l, y - s(5), width, height);
        result.OptionText = lines.join(QLatin1Char('\n'));
        // Moves the buttons down by the option's height; without an option they start right at y.
        y += height;
    }

    // Answers in rows (of three where they fit); the last row ends with the
    // cancel button in the last column.
    const int answers = AnswerCount();
    // Five answers in three columns fill one row and leave two, placed in columns 0 and 1 with
    // cancel in 2. With three answers nothing is left over, and cancel stands alone in the second
    // row.
    const int full = answers / columns * columns;
    const int rest = answers % columns;
    // Aligns the rows to the right: the last column ends s(10) before the edge, also when a long
    // question widens the box.
    const int x0 = clientWidth - (columns * w + (columns - 1) * s(5) + s(10));
    const auto place = [&](int ARow, int AColumn) {
        return QRect(x0 + AColumn * (w + s(5)), y + ARow * rowStep, w, h);
    };
    for (int i = 0; i < full; ++i)
        result.Buttons << place(i / columns, i % columns);
    const int lastRow = full / columns;
    // The rest is at most columns - 1, so these answers sit directly left of the cancel button and
    // never on its place.
    for (int k = 0; k < rest; ++k)
        result.Buttons << place(lastRow, columns - 1 - rest + k);
    result.Buttons << place(lastRow, columns - 1);

    result.Client = QSize(clientWidth, y + lastRow * rowStep + rowStep + s(5));
    return result;
}

int SelectChoiceAt(QPoint APos, const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                   TFontStyles ACaptionFormat, const QStringList &AButtons, const QString &AOption,
                   int ButtonWidth, int PreSelection, const QString &DefaultButton)
{
    TSelectDialog dialog(ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption, ButtonWidth, PreSelection,
                         DefaultButton);
    dialog.Position = APos;
    // The answer is stored in the dialog object, so Result is read after this call and before the
    // object goes.
    ListDialogViews().ExecuteSelectDialog(dialog);
    return dialog.Result();
}

int SelectChoice(const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType, TFontStyles ACaptionFormat,
                 const QStringList &AButtons, const QString &AOption, int ButtonWidth, int PreSelection,
                 const QString &DefaultButton)
{
    return SelectChoiceAt(kDefaultPos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption, ButtonWidth,
                          PreSelection, DefaultButton);
}

} // namespace vl
