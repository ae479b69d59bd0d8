// Qt view of the restore window; its widgets are laid out in
// RestoreDialogView.ui, each named after the control state of
// TRestoreDialog it shows. The view binds them; what every task window's view
// does besides is TTaskDialogView's.
#pragma once

#include "tasks/RestoreDialog.h"
#include "tasks/qt/TaskDialogView.h"

namespace vl {

class TRestoreDialogView : public TTaskDialogView<TRestoreDialog> {
public:
    explicit TRestoreDialogView(TRestoreDialog &ALogic, QWidget *AParent = nullptr);
    ~TRestoreDialogView() override;

private:
    void BindAll();
};

} // namespace vl
