// Items of a drop-down list drawn with one leading blank before their
// text, in the colours of the active style; grey when the item or the
// list is disabled.
#pragma once

#include <QStyledItemDelegate>

namespace vl {

class TLeadingBlankItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override;
};

} // namespace vl
