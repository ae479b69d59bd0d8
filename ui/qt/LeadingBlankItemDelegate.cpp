/*
 * Alters the style option that QStyledItemDelegate measures and paints with, so the blank and the
 * grey reach the screen while the model's own text stays unchanged.
 */
#include "ui/qt/LeadingBlankItemDelegate.h"

#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace vl {

void TLeadingBlankItemDelegate::initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const
{
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    AOption->text = QLatin1Char(' ') + AOption->text;
    // An option without a widget leaves the decision to the item's state alone.
    const bool listEnabled = !AOption->widget || AOption->widget->isEnabled();
    if (!(AOption->state & QStyle::State_Enabled) || !listEnabled) {
        const QColor grey = AOption->palette.color(QPalette::Disabled, QPalette::Text);
        AOption->palette.setColor(QPalette::Text, grey);
        AOption->palette.setColor(QPalette::WindowText, grey);
    }
}

} // namespace vl
