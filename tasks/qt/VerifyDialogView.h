// Qt view of the verify window; its widgets are laid out in
// VerifyDialogView.ui, each named after the control state of
// TVerifyDialog it shows. The view binds them; what every task window's view
// does besides is TTaskDialogView's.
#pragma once

#include "tasks/VerifyDialog.h"
#include "tasks/qt/TaskDialogView.h"

namespace vl {

class TVerifyDialogView : public TTaskDialogView<TVerifyDialog> {
public:
    explicit TVerifyDialogView(TVerifyDialog &ALogic, QWidget *AParent = nullptr);
    ~TVerifyDialogView() override;

private:
    void BindAll();
};

} // namespace vl
