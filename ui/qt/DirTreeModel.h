// The Qt side of a folder tree state (ui/DirTree.h): a model whose indexes
// point at the state's nodes, and the binding of a QTreeView to it. The
// view shows each node's state image in front of its text; a press on that
// image reaches the logic as a press on the image, a press anywhere else
// (the expander among them) as a plain press, and the expander only
// expands: the logic reads a node's folders as it is expanded.
#pragma once

#include "ui/DirTree.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <vector>

class QTreeView;

namespace vl {

class TDirTreeModel : public QAbstractItemModel {
public:
    // Width and height of a state image.
    static constexpr int kImageWidth = 32;
    static constexpr int kImageHeight = 16;

    explicit TDirTreeModel(TDirTreeState &AState, QObject *AParent = nullptr);
    ~TDirTreeModel() override;

    TDirTreeState &State() const { return FState; }
    TDirNode *NodeOf(const QModelIndex &AIndex) const;
    QModelIndex IndexOf(const TDirNode *ANode) const;
    // The image of state AState (0-4): a box, crossed for an excluded
    // folder, ticked for an included one, half filled when the folder
    // holds tagged ones.
    static QIcon StateImage(int AState);

    // What the view has to follow: set by BindDirTree.
    std::function<void(const QModelIndex &AIndex, bool AExpanded)> OnExpanded;
    std::function<void(const QModelIndex &AIndex)> OnSelected;
    std::function<void(const QModelIndex &AIndex)> OnShow;
    std::function<void()> OnReset;

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &AIndex) const override;
    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

private:
    void Notice(const TDirTreeNotice &ANotice);

    TDirTreeState &FState;
    int FObserver = 0;
    // Nodes of the persistent indexes while their rows are reordered.
    std::vector<TDirNode *> FSortedNodes;
};

// Shows AState in AView (a model of its own, the state image size, the
// state's selection and expansion) and reports the user's presses, keys,
// expanding, collapsing and selecting to the state. The state must outlive
// the view.
TDirTreeModel *BindDirTree(QTreeView *AView, TDirTreeState &AState);

} // namespace vl
