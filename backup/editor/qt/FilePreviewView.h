// Qt view of the file preview window; its widgets are laid out in
// FilePreviewView.ui.
#pragma once

#include "backup/editor/FilePreviewDialog.h"
#include "ui/qt/LogicDialog.h"

class QTreeView;

namespace vl {

class TFilePreviewView : public TLogicDialog {
public:
    explicit TFilePreviewView(TShowFilePreview &ALogic, QWidget *AParent = nullptr);

    // Opens at the stored place and size and runs modally.
    void Execute();
    QTreeView *FileView() const { return FTree; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    void FitColumns();
    int TextWidthOnScreen(int AColumn) const;
    void ShowSelected();

    TShowFilePreview &FLogic;
    QTreeView *FTree;
};

} // namespace vl
