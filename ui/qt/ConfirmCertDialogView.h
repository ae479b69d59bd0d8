// Qt view of the server certificate dialog; its widgets are laid out in
// ConfirmCertDialogView.ui.
#pragma once

#include "ui/CertificateDialog.h"
#include "ui/qt/LogicDialog.h"

namespace vl {

class TConfirmCertDialogView : public TLogicDialog {
public:
    explicit TConfirmCertDialogView(TConfirmCertDialog &ALogic, QWidget *AParent = nullptr);
    ~TConfirmCertDialogView() override;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    TConfirmCertDialog &FLogic;
    QPushButton *FNo;
};

} // namespace vl
