/*
 * Builds the choice dialog's icon, question, option box and buttons, all in the constructor. The
 * view measures texts and buttons, the logic turns the measurements into rectangles and wrapped
 * texts, and the view places its widgets by them. The layout is therefore computed once, before
 * the widgets are placed, and the window size is fixed to it. Tab order, default button and focus
 * are set last, when the widgets exist.
 */
#include "ui/qt/ChoiceDialogsView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/MessageDialogsView.h"
#include "ui/qt/QtPlacement.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace vl {

namespace {

// Confirmation and custom dialogs share the question mark. There is no default label, so a
// compiler that checks enum switches can report a type added later.
QStyle::StandardPixmap IconOf(TMsgDlgType AType)
{
    switch (AType) {
    case TMsgDlgType::mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError:
        return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation:
        return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::mtConfirmation:
    case TMsgDlgType::mtCustom:
        break;
    }
    return QStyle::SP_MessageBoxQuestion;
}

// Sets all four attributes either way: a bold AFont loses its bold when AStyles lacks fsBold. The
// caller's font is untouched, as AFont is a copy.
QFont StyledFont(QFont AFont, TFontStyles AStyles)
{
    AFont.setBold(AStyles.Contains(TFontStyle::fsBold));
    AFont.setItalic(AStyles.Contains(TFontStyle::fsItalic));
    AFont.setUnderline(AStyles.Contains(TFontStyle::fsUnderline));
    AFont.setStrikeOut(AStyles.Contains(TFontStyle::fsStrikeOut));
    return AFont;
}

// Only the pair is replaced; a lone carriage return stays in the text.
QString LineFeeds(QString AText)
{
    return AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// ---------------------------------------------------------------------------
// TSelectDialogView

TSelectDialogView::TSelectDialogView(TSelectDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    setObjectName(QStringLiteral("SelectDialog"));
    // Set before the dialog is shown, because changing a window flag hides a visible window.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    FLogic.SetActiveScreenReader(QAccessible::isActive());
    const QFontMetrics metrics(font());
    // A button as wide as its caption needs, measured on a button of the style.
    QPushButton probe;
    // The probe needs the dialog's font for its widths to fit the real buttons. It and the metrics
    // are locals, so the functions passed to Layout are valid only during this constructor.
    probe.setFont(font());
    const auto buttonWidth = [&probe](const QString &ACaption) {
        probe.setText(ACaption);
        return probe.sizeHint().width();
    };
    const TChoiceLayout layout = FLogic.Layout(
        TChoiceMetrics{[&metrics](const QString &AText) { return metrics.horizontalAdvance(AText); },
                       metrics.height(), DesignDpi, MessageBoxMaxWidth(), buttonWidth});

    if (FLogic.ShowsIcon()) {
        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("imgIcon"));
        icon->setPixmap(style()->standardIcon(IconOf(FLogic.DlgType())).pixmap(layout.Icon.size()));
        icon->setGeometry(layout.Icon);
    }
    auto *question = new QLabel(this);
    question->setObjectName(QStringLiteral("stCaption"));
    // Markup in the question is shown as typed.
    question->setTextFormat(Qt::PlainText);
    question->setFont(StyledFont(font(), FLogic.CaptionFormat()));
    question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    BindLabel(question, FLogic.stCaption);
    // Set after BindLabel so that the layout's text, for which the rectangle was computed, is the
    // one shown.
    question->setText(LineFeeds(layout.CaptionText));
    question->setGeometry(layout.Caption);
    if (FLogic.CaptionTabStop())
        question->setFocusPolicy(Qt::StrongFocus);

    FOption = new QCheckBox(this);
    FOption->setObjectName(QStringLiteral("cbOption"));
    BindCheckBox(FOption, FLogic.cbOption);
    // An empty rectangle means the layout gives the option no place; the box still exists and
    // stays bound.
    if (!layout.Option.isEmpty()) {
        FOption->setText(layout.OptionText);
        FOption->setGeometry(layout.Option);
    }

    for (size_t i = 0; i < FLogic.Buttons.size(); ++i) {
        auto *button = new QPushButton(this);
        // The answers come first: with 3 answers, indexes 0 to 2 are Button0 to Button2 and index
        // 3 is CancelBtn.
        const bool cancel = int(i) == FLogic.AnswerCount();
        button->setObjectName(cancel ? QStringLiteral("CancelBtn") : QStringLiteral("Button%1").arg(i));
        // Keeps the default button the one chosen at the end, even when the focus moves to another
        // button.
        button->setAutoDefault(false);
        BindButton(button, *FLogic.Buttons[i]);
        // The layout must hold a rectangle for each button, in the same order as the logic's list.
        button->setGeometry(layout.Buttons[int(i)]);
        Register(button, *FLogic.Buttons[i]);
        FButtons << button;
    }
    // Tab order follows the answers; the option box comes last, or, for a
    // screen reader, first after the question.
    QList<QWidget *> order;
    if (FLogic.CaptionTabStop())
        order << question;
    if (FLogic.OptionFirstInTabOrder() && FLogic.cbOption.Visible())
        order << FOption;
    for (QPushButton *button : FButtons)
        order << button;
    if (!FLogic.OptionFirstInTabOrder() && FLogic.cbOption.Visible())
        order << FOption;
    // Links neighbours in pairs: question, Button0, Button1 gives question to Button0, then
    // Button0 to Button1. A single widget needs no link.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    setFixedSize(layout.Client);
    const int focus = FLogic.FocusButton();
    // An index outside the list leaves the dialog without a default button chosen here.
    if (focus >= 0 && focus < FButtons.size()) {
        FButtons[focus]->setDefault(true);
        FButtons[focus]->setFocus();
    }
}

} // namespace vl
