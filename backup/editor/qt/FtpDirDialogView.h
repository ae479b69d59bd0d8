// Qt view of the FTP directory browser; its widgets are laid out in
// FtpDirDialogView.ui.
#pragma once

#include "backup/editor/FtpDirDialog.h"
#include "ui/qt/LogicDialog.h"

class QLineEdit;
class QTreeView;

namespace vl {

class TFtpDirDialogView : public TLogicDialog {
public:
    explicit TFtpDirDialogView(TFtpDirDialog &ALogic, QWidget *AParent = nullptr);

    QTreeView *Tree() const { return FTree; }
    QLineEdit *SubDirEdit() const { return FSubDir; }

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    TFtpDirDialog &FLogic;
    QTreeView *FTree;
    QLineEdit *FSubDir;
};

} // namespace vl
