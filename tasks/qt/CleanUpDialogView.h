// Qt view of the cleanup window; its widgets are laid out in
// CleanUpDialogView.ui, each named after the control state of
// TCleanUpDialog it shows. The view binds them; what every task window's
// view does besides is TTaskDialogView's.
#pragma once

#include "tasks/CleanUpDialog.h"
#include "tasks/qt/TaskDialogView.h"

namespace vl {

class TCleanUpDialogView : public TTaskDialogView<TCleanUpDialog> {
public:
    explicit TCleanUpDialogView(TCleanUpDialog &ALogic, QWidget *AParent = nullptr);
    ~TCleanUpDialogView() override;

private:
    void BindAll();
};

} // namespace vl
