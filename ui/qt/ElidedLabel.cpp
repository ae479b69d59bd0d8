#include "ui/qt/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace vl {

TElidedLabel::TElidedLabel(QWidget *AParent) : QLabel(AParent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

QSize TElidedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    const int margins = contentsMargins().left() + contentsMargins().right() + std::max(indent(), 0) + 2 * margin();
    size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QStringLiteral("Mm\u2026")) + margins));
    return size;
}

QSize TElidedLabel::sizeHint() const
{
    return QSize(minimumSizeHint().width(), QLabel::sizeHint().height());
}

QRect TElidedLabel::TextRect() const
{
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int in = std::max(indent(), 0);
    if (alignment() & Qt::AlignRight)
        room.adjust(0, 0, -in, 0);
    else
        room.adjust(in, 0, 0, 0);
    return room;
}

QString TElidedLabel::ShownText() const
{
    // One line: line breaks of a pasted name read as blanks.
    QString whole = text();
    whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(whole, Qt::ElideRight, std::max(TextRect().width(), 0));
}

void TElidedLabel::paintEvent(QPaintEvent *)
{
    const QString shown = ShownText();
    // The whole text where it is cut, and no tooltip where it is not.
    const QString tip = shown == QString(text()).replace(QLatin1Char('\n'), QLatin1Char(' ')) ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
    QPainter painter(this);
    style()->drawItemText(&painter, TextRect(), alignment().toInt() | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}

TElidedLineEdit::TElidedLineEdit(QWidget *AParent) : QLineEdit(AParent) {}

QRect TElidedLineEdit::TextRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    // Where the field itself draws its text: its contents less its text
    // margins and the two pixels it keeps either side.
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins()).adjusted(2, 0, -2, 0);
}

QString TElidedLineEdit::ShownText() const
{
    if (hasFocus() || echoMode() != Normal)
        return displayText();
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(TextRect().width(), 0));
}

void TElidedLineEdit::paintEvent(QPaintEvent *AEvent)
{
    const QString shown = ShownText();
    if (shown == displayText()) {
        QLineEdit::paintEvent(AEvent);
        return;
    }
    // The field's own panel and frame, then the shortened text on it.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    style()->drawItemText(&painter, TextRect(), int(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, palette(),
                          isEnabled(), shown, QPalette::Text);
}

} // namespace vl
