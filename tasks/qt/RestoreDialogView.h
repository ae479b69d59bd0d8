// The restore window's view.
#pragma once

#include <QDialog>

namespace vl {

class TRestoreDialog;

class TRestoreDialogView : public QDialog {
    Q_OBJECT
public:
    TRestoreDialogView(TRestoreDialog &ALogic, QWidget *AParent = nullptr);

private:
    TRestoreDialog &FLogic;
};

} // namespace vl
