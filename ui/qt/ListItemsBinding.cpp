/*
 * Keeps a QListWidget and a TListItemsState in step in both directions. BindListItems fills the
 * list, then subscribes to the state so that a reported change redraws the part concerned:
 * entries, selection, checks or columns. User actions travel the other way through UserSelect,
 * UserCheck and UserDoubleClick; when the state refuses a selection or a check, the list is
 * redrawn from the state.
 */
#include "ui/qt/ListItemsBinding.h"

#include "ui/qt/Binding.h"

#include <QEvent>
#include <QListWidget>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace vl {

namespace {

void ShowSelection(QListWidget *AList, const TListItemsState &AState)
{
    // Without the blocker, each restored row would emit a signal that runs SendSelection and
    // reports a half-restored selection as user input.
    const QSignalBlocker block(AList);
    AList->setSelectionMode(AState.MultiSelect() ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection);
    // Bounded by both counts, since the widget and the state may differ in length until the next
    // Fill.
    for (int i = 0; i < AList->count() && i < AState.Count(); ++i)
        AList->item(i)->setSelected(AState.Selected(i));
    // NoUpdate moves only the current row; a plain setCurrentRow may also change the selection set
    // by the loop.
    AList->setCurrentRow(AState.ItemIndex(), QItemSelectionModel::NoUpdate);
}

void ShowChecks(QListWidget *AList, const TListItemsState &AState)
{
    const QSignalBlocker block(AList);
    for (int i = 0; i < AList->count() && i < AState.Count(); ++i) {
        QListWidgetItem *item = AList->item(i);
        if (AState.CheckBoxes()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(AState.Checked(i) ? Qt::Checked : Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            // Qt draws a box as long as the check role holds a value, so clearing the flag alone
            // would leave a box that cannot be clicked.
            item->setData(Qt::CheckStateRole, QVariant());
        }
    }
}

// Several columns share the list's width evenly; one column: each entry as
// wide as it needs.
void FitColumns(QListWidget *AList, int AColumns)
{
    if (AColumns <= 1) {
        // An empty grid size turns the grid layout off.
        AList->setGridSize(QSize());
        return;
    }
    const int height = AList->count() > 0 ? AList->sizeHintForRow(0) : AList->fontMetrics().height() + 4;
    // Division rounds down so the columns fit: a viewport 200 wide with 3 columns gives cells of
    // 66. The minimum of 1 keeps the size from being empty, which would switch the grid off.
    AList->setGridSize(QSize(std::max(1, AList->viewport()->width() / AColumns), std::max(1, height)));
}

// Refits the columns whenever the list's viewport changes its size.
class TColumnFitter : public QObject {
public:
    // Owned by the list and deleted with it.
    TColumnFitter(QListWidget *AList, const TListItemsState &AState) : QObject(AList), FList(AList), FState(AState)
    {
        AList->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Resize)
            FitColumns(FList, FState.Columns());
        // The event is only observed; returning false lets the viewport handle it as usual.
        return false;
    }

private:
    QListWidget *FList;
    const TListItemsState &FState;
};

void ShowColumns(QListWidget *AList, const TListItemsState &AState)
{
    // Several columns: entries flow down and continue in the next column.
    const bool columns = AState.Columns() > 1;
    AList->setFlow(QListView::TopToBottom);
    AList->setWrapping(columns);
    AList->setResizeMode(columns ? QListView::Adjust : QListView::Fixed);
    FitColumns(AList, AState.Columns());
}

void Fill(QListWidget *AList, const TListItemsState &AState)
{
    {
        // Clearing a list with selected rows would otherwise reach the state as the user
        // deselecting them.
        const QSignalBlocker block(AList);
        AList->clear();
        AList->addItems(AState.Texts());
    }
    ShowChecks(AList, AState);
    ShowSelection(AList, AState);
}

void SendSelection(QListWidget *AList, TListItemsState &AState)
{
    // Rows are collected in ascending order and passed together with the current row, so the state
    // judges the selection as a whole.
    QList<int> rows;
    for (int i = 0; i < AList->count(); ++i)
        if (AList->item(i)->isSelected())
            rows << i;
    if (!AState.UserSelect(rows, AList->currentRow()))
        ShowSelection(AList, AState);
}

} // namespace

void BindListItems(QListWidget *AList, TListItemsState &AState)
{
    BindControl(AList, AState);
    new TColumnFitter(AList, AState);
    ShowColumns(AList, AState);
    Fill(AList, AState);
    QPointer<QListWidget> list(AList);
    const int id = AState.Subscribe([list, &AState](TControlState &, TStateAspect aspect) {
        if (!list)
            return;
        switch (aspect) {
        case TStateAspect::saItems:
            Fill(list, AState);
            // The cell height comes from the first row, so it is taken again once the entries have
            // changed.
            FitColumns(list, AState.Columns());
            break;
        case TStateAspect::saItemIndex:
            ShowSelection(list, AState);
            break;
        case TStateAspect::saChecked:
            ShowChecks(list, AState);
            break;
        case TStateAspect::saColumns:
            ShowColumns(list, AState);
            break;
        default:
            break;
        }
    });
    TListItemsState *state = &AState;
    // Ends the subscription with the widget; the state is used here, so it must still exist at
    // that moment.
    QObject::connect(AList, &QObject::destroyed, [state, id] { state->Unsubscribe(id); });

    QObject::connect(AList, &QListWidget::itemSelectionChanged, AList,
                     [AList, &AState] { SendSelection(AList, AState); });
    // A single selection moves with the selected row; several selected
    // rows keep their selection while the focus moves (Ctrl+arrows).
    QObject::connect(AList, &QListWidget::currentRowChanged, AList, [AList, &AState](int row) {
        if (AState.MultiSelect() && row != AState.ItemIndex())
            SendSelection(AList, AState);
    });
    QObject::connect(AList, &QListWidget::itemChanged, AList, [AList, &AState](QListWidgetItem *item) {
        const int row = AList->row(item);
        // itemChanged also fires for changes other than the check mark, hence the tests here and
        // the comparison with the state below.
        if (!AState.CheckBoxes() || row < 0 || row >= AState.Count())
            return;
        const bool checked = item->checkState() == Qt::Checked;
        if (checked != AState.Checked(row) && !AState.UserCheck(row, checked))
            ShowChecks(AList, AState);
    });
    QObject::connect(AList, &QListWidget::itemDoubleClicked, AList, [AList, &AState](QListWidgetItem *item) {
        AState.UserDoubleClick(AList->row(item));
    });
}

} // namespace vl
