// The Qt side of a file-type view (backup/editor/TypeViewState.h): a table model
// with the columns "Type", "Count" and "Size", the header images of the
// sort order, and a delegate that draws each row's size gauge in front of
// its size. Header clicks, the selection and double clicks go to the state.
#pragma once

#include "backup/editor/TypeViewState.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

class QTreeView;

namespace vl {

class TTypeViewModel : public QAbstractTableModel {
public:
    explicit TTypeViewModel(TTypeViewState &AState, QObject *AParent = nullptr);

    TTypeViewState &State() const { return FState; }
    // Rows and header images anew from the state.
    void Reload();
    void ShowHeader();

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

private:
    TTypeViewState &FState;
};

// Draws a type row: texts cut with "..." to their columns, and in the
// "Size" column the gauge of the size before its text.
class TTypeRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override;
};

// Shows AState in AView and reports the user's header clicks, selection
// and double clicks to it. The state must outlive the view.
TTypeViewModel *BindTypeView(QTreeView *AView, TTypeViewState &AState);

} // namespace vl
