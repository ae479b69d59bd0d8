// Qt views of the confirmation window and of its external programs dialog;
// their widgets are laid out in ConfirmFilesView.ui and
// ExternalViewerDialogView.ui, each named after the control state it shows.
#pragma once

#include "tasks/ConfirmFiles.h"
#include "tasks/ExternalViewerDialog.h"
#include "ui/qt/LogicDialog.h"

#include <vector>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace vl {

class TConfirmFilesView : public TLogicDialog {
public:
    explicit TConfirmFilesView(TConfirmFiles &ALogic, QWidget *AParent = nullptr);
    ~TConfirmFilesView() override;

    QTreeWidget *Tree() const { return FTree; }
    QTreeWidget *Files() const { return FFiles; }
    // The tree item of a node.
    QTreeWidgetItem *NodeItem(int ANode) const;
    // The row menu at a point of the file list (tests call it directly).
    void ShowRowMenu(const QPoint &APos);

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void Refresh(TConfRefresh AWhat);
    void FillTree();
    void ShowImages();
    void ShowExpansion();
    void FillRows();

    TConfirmFiles &FLogic;
    QTreeWidget *FTree = nullptr;
    QTreeWidget *FFiles = nullptr;
    QLineEdit *FFind = nullptr;
    QWidget *FTreePanel = nullptr;
    std::vector<QTreeWidgetItem *> FNodeItems;
};

class TExternalViewerDialogView : public TLogicDialog {
public:
    explicit TExternalViewerDialogView(TExternalViewerDialog &ALogic, QWidget *AParent = nullptr);
};

// With a display: the confirmation window gets its view when it is made,
// the external programs dialog shows itself.
void InstallConfirmFilesViews();
// Before the window is freed: its view goes, and the dialog's hook.
void ReleaseConfirmFilesViews();

} // namespace vl
