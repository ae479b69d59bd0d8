// Qt view of the account dialog; its widgets are laid out in
// AccountDialogView.ui.
#pragma once

#include "backup/editor/AccountDialog.h"
#include "ui/qt/LogicDialog.h"

class QLineEdit;
class QToolButton;

namespace vl {

class TAccountDialogView : public TLogicDialog {
public:
    explicit TAccountDialogView(TAccountDialog &ALogic, QWidget *AParent = nullptr);
    ~TAccountDialogView() override;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void ShowEchoMode();

    TAccountDialog &FLogic;
    QLineEdit *FName;
    QLineEdit *FPwd;
    QLineEdit *FRepPwd;
    QToolButton *FShow;
};

} // namespace vl
