/*
 * Shows the folder tree and the file list of two state objects and keeps widget and state in step.
 * A state announces changes through its ViewObserver, which Show turns into the matching redraw.
 * User actions go the other way: the view passes the selection or the opened folder to the state,
 * and goes back to what the state holds if it refuses. In the tree, FUpdating separates the two
 * directions, so that rows selected by the code are not reported as the user's choice. Each
 * destructor removes the observer, because the state outlives the widget.
 */
#include "ui/qt/ShellFoldersView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/FolderTreeModel.h"

#include <QFileSystemModel>
#include <QHeaderView>

namespace vl {

int ListUnitsToPixels(int AUnits)
{
    return AUnits * kListUnitPixels;
}

// ---------------------------------------------------------------------------
// TShellTreeView

TShellTreeView::TShellTreeView(TShellTreeState &AState, QWidget *AParent)
    : QTreeView(AParent), FState(AState), FModel(new TFolderTreeModel(this))
{
    // Must come before the connections below: setModel gives the view a new selection model, and
    // signals connected to the old one would be lost.
    setModel(FModel);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSelectionMode(FState.MultiSelect() ? QAbstractItemView::ExtendedSelection
                                          : QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    BindControl(this, FState);

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (!FUpdating)
            ReportSelection();
    });
    // With multiple selection, Ctrl+click can add or remove a row while the current row stays the
    // same, so currentChanged alone would miss it. With single selection currentChanged is enough.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!FUpdating && FState.MultiSelect())
            ReportSelection();
    });
    FState.ViewObserver = [this](TShellChange AChange) { Show(AChange); };
    ShowOptions();
    ShowRoot();
}

TShellTreeView::~TShellTreeView()
{
    // The observer's lambda holds this view, so a later change of the state would call into a
    // destroyed widget.
    FState.ViewObserver = nullptr;
}

QString TShellTreeView::FolderOf(const QModelIndex &AIndex) const
{
    return FModel->FolderOf(AIndex);
}

QModelIndex TShellTreeView::IndexOf(const QString &AFolder) const
{
    return FModel->IndexOf(AFolder);
}

void TShellTreeView::ReportSelection()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    bool accepted;
    if (FState.MultiSelect()) {
        // The current row leads the list and the others follow. With A current and B also selected
        // this gives A, B; once the user deselects A, only B is left. The list is empty when the
        // last selected row is taken out.
        QStringList paths{FolderOf(current)};
        for (const QModelIndex &index : selectionModel()->selectedRows())
            if (index != current)
                paths << FolderOf(index);
        // A current row the user took out of the selection is not chosen.
        if (!selectionModel()->isSelected(current))
            paths.removeFirst();
        accepted = FState.UserSelectPaths(paths);
    } else {
        accepted = FState.UserSelect(FolderOf(current));
    }
    // The state refused the choice and still holds its former path, so the tree is set back to
    // that.
    if (!accepted)
        ShowPath();
}

void TShellTreeView::Show(TShellChange AChange)
{
    switch (AChange) {
    case TShellChange::scRoot:
        ShowRoot();
        break;
    case TShellChange::scPath:
        ShowPath();
        break;
    case TShellChange::scOptions:
        ShowOptions();
        break;
    case TShellChange::scRefresh: {
        const QModelIndex index = IndexOf(FState.Path());
        // Noted before the reload, which may collapse the row, so that it can be opened again
        // afterwards.
        const bool expanded = index.isValid() && isExpanded(index);
        FModel->Refresh(index);
        if (expanded)
            expand(index);
        ShowPath();
        break;
    }
    case TShellChange::scShow:
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        setFocus();
        break;
    }
}

void TShellTreeView::ShowRoot()
{
    // Replacing the tops can move the current row, which must not reach the state as a choice. The
    // flag is a plain bool that ShowPath sets and clears itself, so it is cleared here before that
    // call.
    FUpdating = true;
    FModel->SetTops(FState.TopFolders());
    // A single top shows its folders at once.
    if (FModel->rowCount() == 1)
        expand(FModel->index(0, 0));
    FUpdating = false;
    ShowPath();
}

void TShellTreeView::ShowPath()
{
    FUpdating = true;
    // Set again at each call because the state's MultiSelect may have changed since the view was
    // built.
    setSelectionMode(FState.MultiSelect() ? QAbstractItemView::ExtendedSelection
                                          : QAbstractItemView::SingleSelection);
    const QModelIndex index = IndexOf(FState.Path());
    clearSelection();
    if (index.isValid()) {
        // Opens the ancestors up to the top, as a row under a collapsed one could not be scrolled
        // to.
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            expand(up);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        const QStringList paths = FState.Paths();
        // Starts at 1 because the first path is taken to be Path(), which is already current and
        // selected. Select adds to the selection, where ClearAndSelect would drop the rows before
        // it. Folders the tree does not show are skipped.
        for (qsizetype i = 1; i < paths.size(); ++i) {
            const QModelIndex other = IndexOf(paths[i]);
            if (other.isValid())
                selectionModel()->select(other, QItemSelectionModel::Select);
        }
        scrollTo(index);
        expand(index);
    } else {
        // The state's folder is not in the tree, so no row stays current.
        setCurrentIndex(QModelIndex());
    }
    FUpdating = false;
}

void TShellTreeView::ShowOptions()
{
    FUpdating = true;
    FModel->SetShowHidden(FState.ShowHidden());
    FUpdating = false;
    // Changing the hidden folder setting can change the rows, so the selection is put back from
    // the state.
    ShowPath();
}

// ---------------------------------------------------------------------------
// TShellListView

TShellListView::TShellListView(TShellListState &AState, QWidget *AParent)
    : QTreeView(AParent), FState(AState), FModel(new QFileSystemModel(this))
{
    // Names can be edited in place.
    FModel->setReadOnly(false);
    setRootIsDecorated(false);
    // Keeps the list flat: a double click on a folder goes to the handler below instead of
    // unfolding the row.
    setItemsExpandable(false);
    setSortingEnabled(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The last column takes what is left, so the columns fill the list.
    header()->setStretchLastSection(true);
    BindControl(this, FState);

    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (FState.ShowFolders() && FModel->isDir(index))
            OpenFolder(PathOf(index));
    });
    FState.ViewObserver = [this](TShellChange AChange) { Show(AChange); };
    // The filter is set before a folder is listed. The view has no model yet, so the column widths
    // are skipped here and applied by ShowFolder when it attaches the model.
    ShowOptions();
    ShowFolder();
}

TShellListView::~TShellListView()
{
    FState.ViewObserver = nullptr;
}

QString TShellListView::PathOf(const QModelIndex &AIndex) const
{
    return AIndex.isValid() ? FModel->filePath(AIndex) : QString();
}

QModelIndex TShellListView::IndexOf(const QString &APath) const
{
    // While no folder is listed the view has no model, and an index of FModel would not belong to
    // it.
    return model() ? FModel->index(APath) : QModelIndex();
}

void TShellListView::OpenFolder(const QString &AFolder)
{
    const QString previous = FState.Folder();
    // The list shows the folder first; the state learns of it then.
    setRootIndex(FModel->setRootPath(AFolder));
    if (!FState.UserOpen(AFolder)) {
        // Refused by the state: the list returns to the folder the state still holds.
        setRootIndex(FModel->setRootPath(previous));
    }
}

void TShellListView::Show(TShellChange AChange)
{
    switch (AChange) {
    case TShellChange::scPath:
        ShowFolder();
        break;
    case TShellChange::scOptions:
        ShowOptions();
        break;
    case TShellChange::scRefresh:
        ShowFolder();
        break;
    case TShellChange::scRoot:
    // The list has no root of its own and does not react to a request to show itself.
    case TShellChange::scShow:
        break;
    }
}

void TShellListView::ShowFolder()
{
    const QString folder = FState.Folder();
    if (folder.isEmpty()) {
        // Nothing to list: no model, no rows.
        setModel(nullptr);
        return;
    }
    // Attaching the model builds the header's columns anew, so sorting by name and the widths have
    // to be applied again. A change from one folder to another skips this and keeps the user's
    // sorting and column sizes.
    if (model() != FModel) {
        setModel(FModel);
        sortByColumn(0, Qt::AscendingOrder);
        ShowColumns();
    }
    setRootIndex(FModel->setRootPath(folder));
}

void TShellListView::ShowOptions()
{
    QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
    if (FState.ShowFolders())
        filters |= QDir::AllDirs;
    // On Unix, System adds entries such as broken links, sockets and device files.
    if (FState.ShowHidden())
        filters |= QDir::Hidden | QDir::System;
    FModel->setFilter(filters);
    ShowColumns();
}

void TShellListView::ShowColumns()
{
    if (!model())
        return;
    const QList<int> widths = FState.ColumnWidths();
    // Stops at the shorter of the two lists: surplus widths are ignored and columns without a
    // width stay as they are.
    for (int column = 0; column < widths.size() && column < header()->count(); ++column) {
        // A positive width is a starting size the user can drag; zero or less makes the column
        // share the free space. Widths of 30, 0, 12 fix the first column's starting size and
        // stretch the second.
        if (widths[column] > 0) {
            header()->setSectionResizeMode(column, QHeaderView::Interactive);
            header()->resizeSection(column, ListUnitsToPixels(widths[column]));
        } else {
            header()->setSectionResizeMode(column, QHeaderView::Stretch);
        }
    }
}

} // namespace vl
