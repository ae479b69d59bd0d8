/*
 * Shows a file-type state in a tree view and sends the user's actions back to it. The model stores
 * no rows: each cell and header is read from the state when the view asks. Changes of the state
 * arrive through an observer, which resets the model, restores the selection or refreshes the
 * header. Clicks and selections go the other way, and a selection the state does not accept is
 * replaced by the state's own. The delegate gets a row's size through a private role and draws the
 * gauge from it.
 */
#include "backup/editor/qt/TypeViewModel.h"

#include "backup/editor/BackupForm.h"
#include "core/Translate.h"
#include "ui/qt/Binding.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace vl {

namespace {

// Role of the "Size" cell: the bytes the gauge shows.
constexpr int kSizeRole = Qt::UserRole + 1;

} // namespace

TTypeViewModel::TTypeViewModel(TTypeViewState &AState, QObject *AParent) : QAbstractTableModel(AParent), FState(AState)
{
}

// Nothing happens between the two calls because the state has already changed and the model caches
// nothing. The reset drops the view's selection and current row, so ShowSelection() has to follow.
void TTypeViewModel::Reload()
{
    beginResetModel();
    endResetModel();
}

void TTypeViewModel::ShowHeader()
{
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, TTypeViewState::kColumnCount - 1);
}

// A valid parent is a cell, and cells have no children; without this test the tree view would find
// the whole list again below each row.
int TTypeViewModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : FState.Count();
}

int TTypeViewModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : TTypeViewState::kColumnCount;
}

QVariant TTypeViewModel::data(const QModelIndex &AIndex, int ARole) const
{
    // The row test also catches an index kept from a time when the state had more rows.
    if (!AIndex.isValid() || AIndex.row() >= FState.Count())
        return QVariant();
    const int row = AIndex.row();
    const int col = AIndex.column();
    switch (ARole) {
    case Qt::DisplayRole:
        return col == TTypeViewState::kColType ? FState.Strings(row) : FState.ColumnText(row, col);
    case Qt::TextAlignmentRole:
        return col == TTypeViewState::kColCount ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case kSizeRole:
        // Answers for any column of the row; the explicit 64-bit type keeps large sizes whole
        // inside the variant.
        return qint64(FState.SizeCount(row));
    default:
        return QVariant();
    }
}

QVariant TTypeViewModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    // The range test also protects the access to the caption array below.
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= TTypeViewState::kColumnCount)
        return QVariant();
    if (ARole == Qt::DisplayRole) {
        // Must stay in the order of the column constants. The captions are only marked here and
        // translated on each request.
        static const char *const captions[] = {VL_TR_NOOP("Type"), VL_TR_NOOP("Count"), VL_TR_NOOP("Size")};
        return Tr(captions[ASection]);
    }
    if (ARole == Qt::DecorationRole) {
        // 0 gives the up arrow and 1 the down arrow; any other value leaves the header without an
        // image.
        switch (FState.HeaderImage(ASection)) {
        case 0:
            return QApplication::style()->standardIcon(QStyle::SP_ArrowUp);
        case 1:
            return QApplication::style()->standardIcon(QStyle::SP_ArrowDown);
        default:
            return QVariant();
        }
    }
    return QVariant();
}

void TTypeRowDelegate::initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const
{
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    // Selected rows in a light blue with navy text, as in the source list;
    // a dark palette keeps its own highlight.
    QPalette &palette = AOption->palette;
    // Lightness runs from 0 to 255: a white window (255) gets the light blue, a dark grey one
    // (about 45) keeps its highlight.
    if (palette.color(QPalette::Window).lightness() >= 128) {
        palette.setColor(QPalette::Highlight, QColor(166, 202, 240));
        palette.setColor(QPalette::HighlightedText, QColor(0, 0, 128));
    }
}

void TTypeRowDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    // A copy, because the option passed in is constant and both its text and palette are changed
    // here.
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    option.textElideMode = Qt::ElideRight;
    if (AIndex.column() != TTypeViewState::kColSize) {
        QStyledItemDelegate::paint(APainter, option, AIndex);
        return;
    }
    // The row's background and selection as the other cells have them,
    // then the gauge and the size text after it.
    const QString text = option.text;
    // With the text emptied the style draws only background, selection and focus; the text follows
    // later, moved to the right of the gauge.
    option.text.clear();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, option.widget);

    const auto gauge = TBackupForm::TypeGauge(AIndex.data(kSizeRole).toLongLong());
    const int x = option.rect.left();
    const int y = option.rect.top() + 1;
    // Pen and brush are restored afterwards, since the same painter goes on to draw other cells.
    APainter->save();
    // Corners as pixel edges: the box spans x+2..x+8, y+2..y+14.
    const QRect box(x + 2, y + 2, 6, 12);
    APainter->setPen(Qt::black);
    APainter->setBrush(gauge.Red ? QColor(Qt::red) : QColor(Qt::green));
    // An outline of one pixel adds one to width and height, so a 5 by 11 rectangle fills exactly
    // the 6 by 12 pixels of the box.
    APainter->drawRect(box.adjusted(0, 0, -1, -1));
    // Equal ends mean no bar. Four pixels from x+3 stay inside the outline at x+2 and x+7; a top
    // of 5 and a bottom of 13 would fill the 8 rows from y+5 to y+12.
    if (gauge.BarTop != gauge.BarBottom)
        APainter->fillRect(QRect(x + 3, y + gauge.BarTop, 4, gauge.BarBottom - gauge.BarTop), Qt::yellow);
    APainter->restore();

    // Starts 4 pixels after the box, which ends at x+8. The text is shortened to this narrower
    // width, not to that of the cell.
    const QRect textRect = option.rect.adjusted(12, 0, 0, 0);
    const QPalette::ColorRole role = (option.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                            : QPalette::Text;
    style->drawItemText(APainter, textRect, Qt::AlignLeft | Qt::AlignVCenter, option.palette, true,
                        option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()), role);
}

namespace {

// Makes the view match the state: selected rows, current row and scroll position.
void ShowSelection(QTreeView *AView, const TTypeViewState &AState)
{
    QItemSelectionModel *selection = AView->selectionModel();
    // Without the block, selecting here would trigger the selectionChanged handler and report the
    // state's own selection back as the user's. The view hears nothing either, hence the explicit
    // repaint at the end.
    const QSignalBlocker block(selection);
    QItemSelection rows;
    // Each range spans all columns, because selectedRows() lists only rows that are selected
    // completely.
    for (int row : AState.SelectedRows())
        rows.select(AView->model()->index(row, 0),
                    AView->model()->index(row, TTypeViewState::kColumnCount - 1));
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
    const QModelIndex focus = AView->model()->index(AState.ItemIndex(), 0);
    // NoUpdate moves the current row without touching the selection just made. An item index of -1
    // gives an invalid index, which leaves no current row and skips the scrolling.
    selection->setCurrentIndex(focus, QItemSelectionModel::NoUpdate);
    if (focus.isValid())
        AView->scrollTo(focus);
    AView->viewport()->update();
}

} // namespace

TTypeViewModel *BindTypeView(QTreeView *AView, TTypeViewState &AState)
{
    auto *model = new TTypeViewModel(AState, AView);
    // The selection model comes into being here, so this must precede ShowSelection() and the
    // connection to it below. A model set later would bring a new selection model without that
    // connection.
    AView->setModel(model);
    AView->setItemDelegate(new TTypeRowDelegate(AView));
    AView->setRootIsDecorated(false);
    AView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AView->setSelectionBehavior(QAbstractItemView::SelectRows);
    QHeaderView *header = AView->header();
    header->setSectionsClickable(true);
    // The model's header images show the sort order, so Qt's own indicator stays off.
    header->setSortIndicatorShown(false);
    header->resizeSection(TTypeViewState::kColType, 75);
    BindControl(AView, AState);
    ShowSelection(AView, AState);

    ObserveState(AView, AState, [AView, model, &AState](TStateAspect AAspect) {
        switch (AAspect) {
        case TStateAspect::saItems:
            // Reload first: the reset would wipe out a selection made before it, and the row
            // numbers refer to the new list.
            model->Reload();
            ShowSelection(AView, AState);
            break;
        case TStateAspect::saItemIndex:
            ShowSelection(AView, AState);
            break;
        case TStateAspect::saColumns:
            model->ShowHeader();
            break;
        default:
            break;
        }
    });
    // Only reports the click; the view changes when the state announces new items or columns.
    QObject::connect(header, &QHeaderView::sectionClicked, AView,
                     [&AState](int ASection) { AState.UserColumnClick(ASection); });
    QObject::connect(AView->selectionModel(), &QItemSelectionModel::selectionChanged, AView, [AView, &AState] {
        QList<int> rows;
        for (const QModelIndex &index : AView->selectionModel()->selectedRows())
            rows << index.row();
        // selectedRows() promises no order, so clicking row 5 and then row 2 is still reported as
        // 2, 5.
        std::sort(rows.begin(), rows.end());
        // On false the view still shows the user's choice while the state holds another, so the
        // state's selection is put back. The row passed is -1 when there is no current cell.
        if (!AState.UserSelect(rows, AView->currentIndex().row()))
            ShowSelection(AView, AState);
    });
    QObject::connect(AView, &QAbstractItemView::doubleClicked, AView,
                     [&AState](const QModelIndex &AIndex) { AState.UserDblClick(AIndex.row()); });
    return model;
}

} // namespace vl
