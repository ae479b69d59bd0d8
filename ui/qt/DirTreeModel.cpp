/*
 * Shows a directory tree state in a QTreeView. The model keeps no copy of the tree: each valid
 * index carries a pointer to a node of the state, and rows, texts and images are read from there.
 * Changes of the state arrive as notices, which become Qt model signals or callbacks that move the
 * view. User input goes the other way, to the state's User methods, and the view is set back when
 * the state refuses. A shared flag tells the two directions apart.
 */
#include "ui/qt/DirTreeModel.h"

#include "ui/qt/Binding.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTreeView>

#include <memory>

namespace vl {

TDirTreeModel::TDirTreeModel(TDirTreeState &AState, QObject *AParent) : QAbstractItemModel(AParent), FState(AState)
{
    FObserver = FState.SubscribeNodes([this](TDirTreeState &, const TDirTreeNotice &ANotice) { Notice(ANotice); });
}

TDirTreeModel::~TDirTreeModel()
{
    // The subscribed function holds this model's pointer, so it must be removed here. The state
    // has to outlive the model, and with it the view that owns the model in BindDirTree.
    FState.UnsubscribeNodes(FObserver);
}

TDirNode *TDirTreeModel::NodeOf(const QModelIndex &AIndex) const
{
    return AIndex.isValid() ? static_cast<TDirNode *>(AIndex.internalPointer()) : nullptr;
}

// The row is the node's place among its siblings, and the pointer is what NodeOf reads back. A
// null node gives the invalid index, which Qt takes as the root above the top level.
QModelIndex TDirTreeModel::IndexOf(const TDirNode *ANode) const
{
    if (!ANode)
        return QModelIndex();
    return createIndex(ANode->Index(), 0, const_cast<TDirNode *>(ANode));
}

QIcon TDirTreeModel::StateImage(int AState)
{
    QPixmap pixmap(kImageWidth, kImageHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The box keeps to the right of the image; any width beyond 15 pixels stays blank on its left.
    const QRect box(kImageWidth - 15, 2, 12, 12);
    const QPalette palette = QApplication::palette();
    p.setPen(palette.color(QPalette::Text));
    p.setBrush(palette.color(QPalette::Base));
    p.drawRect(box);
    const QColor excluded(200, 30, 30);
    const QColor included(20, 150, 40);
    // A state other than 1 to 4 leaves the box empty.
    switch (AState) {
    case 1: // excluded: a cross
        p.setPen(QPen(excluded, 2));
        p.drawLine(box.topLeft() + QPoint(3, 3), box.bottomRight() - QPoint(2, 2));
        p.drawLine(box.topRight() + QPoint(-2, 3), box.bottomLeft() + QPoint(3, -2));
        break;
    case 3: // included: a tick
        p.setPen(QPen(included, 2));
        p.drawLine(box.left() + 2, box.center().y(), box.left() + 5, box.bottom() - 2);
        p.drawLine(box.left() + 5, box.bottom() - 2, box.right() - 2, box.top() + 3);
        break;
    case 2: // partly excluded, partly included: a filled square
    case 4:
        p.setPen(Qt::NoPen);
        p.setBrush(AState == 2 ? excluded : included);
        // Leaves a 7 by 7 square of the 12 by 12 box: 3 pixels go at the left and top, 2 at the
        // right and bottom.
        p.drawRect(box.adjusted(3, 3, -2, -2));
        break;
    default:
        break;
    }
    return QIcon(pixmap);
}

// Begin notices have to come before the state changes its nodes and end notices after, because Qt
// reads row counts and keeps its persistent indexes by these pairs.
void TDirTreeModel::Notice(const TDirTreeNotice &ANotice)
{
    TDirNode *node = ANotice.Node;
    switch (ANotice.Change) {
    case TDirTreeChange::dcBeginReset:
        beginResetModel();
        break;
    case TDirTreeChange::dcEndReset:
        // A reset makes the view forget its expanded and current items, so OnReset runs afterwards
        // to restore them from the nodes.
        endResetModel();
        if (OnReset)
            OnReset();
        break;
    case TDirTreeChange::dcBeginInsert:
        // A null node stands for the top level, as IndexOf turns it into the invalid index.
        beginInsertRows(IndexOf(node), ANotice.First, ANotice.Last);
        break;
    case TDirTreeChange::dcEndInsert:
        endInsertRows();
        break;
    case TDirTreeChange::dcBeginRemove:
        beginRemoveRows(IndexOf(node), ANotice.First, ANotice.Last);
        break;
    case TDirTreeChange::dcEndRemove:
        endRemoveRows();
        break;
    case TDirTreeChange::dcBeginSort: {
        // Sent before the indexes are collected, since views and selection models may store
        // persistent indexes in answer to it. Sorting changes rows but not node pointers, so the
        // nodes are remembered in place of the rows.
        Q_EMIT layoutAboutToBeChanged();
        FSortedNodes.clear();
        for (const QModelIndex &index : persistentIndexList())
            FSortedNodes.push_back(NodeOf(index));
        break;
    }
    case TDirTreeChange::dcEndSort: {
        // Pairs with FSortedNodes by position, so the list of persistent indexes must not change
        // between the two sort notices. A node that moved from row 0 to row 2 has row 0 in before
        // and row 2 in after, with the same pointer, and so stays expanded or current in the view.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        for (size_t i = 0; i < FSortedNodes.size(); ++i)
            after << IndexOf(FSortedNodes[i]);
        changePersistentIndexList(before, after);
        FSortedNodes.clear();
        Q_EMIT layoutChanged();
        break;
    }
    case TDirTreeChange::dcNode: {
        const QModelIndex index = IndexOf(node);
        Q_EMIT dataChanged(index, index);
        break;
    }
    case TDirTreeChange::dcExpanded:
        if (OnExpanded && node)
            OnExpanded(IndexOf(node), node->Expanded());
        break;
    case TDirTreeChange::dcSelected:
        // Unlike the expansion notice, a null node is passed on: its invalid index clears the
        // view's current item.
        if (OnSelected)
            OnSelected(IndexOf(node));
        break;
    case TDirTreeChange::dcShow:
        if (OnShow)
            OnShow(IndexOf(node));
        break;
    }
}

// Any row or column outside the tree gives an invalid index, so the state is not asked for a node
// it does not have.
QModelIndex TDirTreeModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    if (AColumn != 0 || ARow < 0)
        return QModelIndex();
    if (!AParent.isValid())
        return ARow < FState.TopCount() ? createIndex(ARow, 0, FState.Top(ARow)) : QModelIndex();
    TDirNode *parent = NodeOf(AParent);
    return ARow < parent->Count() ? createIndex(ARow, 0, parent->Item(ARow)) : QModelIndex();
}

QModelIndex TDirTreeModel::parent(const QModelIndex &AIndex) const
{
    const TDirNode *node = NodeOf(AIndex);
    // A node without a parent is a top-level row, so its parent is the invalid index.
    return node ? IndexOf(node->Parent()) : QModelIndex();
}

int TDirTreeModel::rowCount(const QModelIndex &AParent) const
{
    if (AParent.column() > 0)
        return 0;
    return AParent.isValid() ? NodeOf(AParent)->Count() : FState.TopCount();
}

int TDirTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TDirTreeModel::data(const QModelIndex &AIndex, int ARole) const
{
    const TDirNode *node = NodeOf(AIndex);
    if (!node)
        return QVariant();
    switch (ARole) {
    case Qt::DisplayRole:
        return node->Text();
    case Qt::DecorationRole:
        // A dummy node has no state to show and gets no image.
        return node->IsDummy() ? QVariant() : QVariant(StateImage(node->StateIndex()));
    case Qt::ToolTipRole:
        return node->Data().Directory;
    default:
        return QVariant();
    }
}

Qt::ItemFlags TDirTreeModel::flags(const QModelIndex &AIndex) const
{
    // Not user-checkable: the state image is a mere decoration, and clicks on it are recognised by
    // TDirTreeInput.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

namespace {

// Presses and keys of the tree's view, sent to the state before the view
// handles them.
class TDirTreeInput : public QObject {
public:
    TDirTreeInput(QTreeView *AView, TDirTreeModel *AModel) : QObject(AView), FView(AView), FModel(AModel) {}

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // The event's type first: a view being destroyed still sends its
        // focus-out here, and is no tree view any more by then.
        if (AEvent->type() == QEvent::MouseButtonPress && AWatched == FView->viewport()) {
            auto *mouse = static_cast<QMouseEvent *>(AEvent);
            const QPoint at = mouse->position().toPoint();
            const QModelIndex index = FView->indexAt(at);
            TDirNode *node = FModel->NodeOf(index);
            // The item's rectangle starts where the branch (the expander)
            // ends; the state image comes first in it.
            const QRect item = FView->visualRect(index);
            // The 4 extra pixels widen the target a little: with an item starting at 40 and icons
            // 20 wide, x from 40 to 63 counts as the image. A press beside all items has a null
            // node and is never on the image.
            const bool onImage = node && at.x() >= item.left() &&
                                 at.x() < item.left() + FView->iconSize().width() + 4;
            FModel->State().UserMouseDown(node, onImage, mouse->button() == Qt::LeftButton);
        } else if (AEvent->type() == QEvent::KeyPress && AWatched == FView) {
            auto *key = static_cast<QKeyEvent *>(AEvent);
            // Space toggles the selected node in the logic, not the view's
            // selection.
            if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_F11) &&
                FModel->State().UserKey(key->key(), key->modifiers()))
                return true;
        }
        // Returns false, so the view also handles the press, and any key the state did not take.
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QTreeView *FView;
    TDirTreeModel *FModel;
};

// The view's expansion and selection as the state holds them.
void ShowStateOfNodes(QTreeView *AView, TDirTreeModel *AModel)
{
    // Only expands and never collapses, so it needs a view whose items are all collapsed, as after
    // setModel or a reset.
    AModel->State().ForEach([AView, AModel](TDirNode &ANode) {
        if (ANode.Expanded())
            AView->expand(AModel->IndexOf(&ANode));
    });
    AView->setCurrentIndex(AModel->IndexOf(AModel->State().Selected()));
}

} // namespace

// The returned model belongs to AView. Both keep using AState, which must outlive them.
TDirTreeModel *BindDirTree(QTreeView *AView, TDirTreeState &AState)
{
    auto *model = new TDirTreeModel(AState, AView);
    // Gives the view a new selection model, so the connection to currentChanged further down has
    // to come after this.
    AView->setModel(model);
    AView->setIconSize(QSize(TDirTreeModel::kImageWidth, TDirTreeModel::kImageHeight));
    // Lets the view measure one row for all, which holds only while every row has the same height.
    AView->setUniformRowHeights(true);
    AView->setExpandsOnDoubleClick(false);
    BindControl(AView, AState);

    // Guards the state's own changes from coming back as the user's.
    auto updating = std::make_shared<bool>(false);
    model->OnExpanded = [AView, updating](const QModelIndex &AIndex, bool AExpanded) {
        *updating = true;
        // The view sends expanded or collapsed before this call returns, so the flag is up exactly
        // while the handlers below must ignore them.
        AView->setExpanded(AIndex, AExpanded);
        *updating = false;
    };
    model->OnSelected = [AView, updating](const QModelIndex &AIndex) {
        *updating = true;
        AView->setCurrentIndex(AIndex);
        *updating = false;
    };
    model->OnShow = [AView](const QModelIndex &AIndex) {
        if (AIndex.isValid())
            AView->scrollTo(AIndex);
    };
    model->OnReset = [AView, model, updating] {
        *updating = true;
        ShowStateOfNodes(AView, model);
        *updating = false;
    };
    // The view has already opened the item when this runs. If the node is expanded in the state
    // too, there is nothing to ask; otherwise the state decides, and a refusal closes the item
    // again.
    QObject::connect(AView, &QTreeView::expanded, AView, [AView, model, updating](const QModelIndex &AIndex) {
        TDirNode *node = model->NodeOf(AIndex);
        if (*updating || !node || node->Expanded())
            return;
        if (!model->State().UserExpand(node)) {
            *updating = true;
            AView->collapse(AIndex);
            *updating = false;
        }
    });
    // The mirror case: a collapse that the state refuses is undone by opening the item again.
    QObject::connect(AView, &QTreeView::collapsed, AView, [AView, model, updating](const QModelIndex &AIndex) {
        TDirNode *node = model->NodeOf(AIndex);
        if (*updating || !node || !node->Expanded())
            return;
        if (!model->State().UserCollapse(node)) {
            *updating = true;
            AView->expand(AIndex);
            *updating = false;
        }
    });
    QObject::connect(AView->selectionModel(), &QItemSelectionModel::currentChanged, AView,
                     [AView, model, updating](const QModelIndex &ACurrent) {
                         TDirNode *node = model->NodeOf(ACurrent);
                         // The comparison also ends the echo of a selection that the state already
                         // holds.
                         if (*updating || node == model->State().Selected())
                             return;
                         if (!model->State().UserSelect(node)) {
                             *updating = true;
                             // The view has already moved to the new item. If node A is selected
                             // and a move to B is refused, the current item goes back to what
                             // Selected() holds, here A.
                             AView->setCurrentIndex(model->IndexOf(model->State().Selected()));
                             *updating = false;
                         }
                     });
    // A child of the view, so it is destroyed with it.
    auto *input = new TDirTreeInput(AView, model);
    AView->viewport()->installEventFilter(input);
    AView->installEventFilter(input);
    // Shows what the state held before the binding. The flag is not needed here: the handlers find
    // each opened node already expanded in the state, and the current node already selected, and
    // return.
    ShowStateOfNodes(AView, model);
    return model;
}

} // namespace vl
