#include "ui/qt/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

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

} // namespace vl
