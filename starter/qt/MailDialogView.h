// Qt view of VlStarter's mail settings dialog (MailDialogView.ui; its form
// class is StarterMailDialogView, apart from the main program's mail form).
#pragma once

#include "starter/MailDlg.h"
#include "ui/qt/LogicDialog.h"


namespace vl::MailDlg {

class TMailDialogQtView : public TLogicDialog {
public:
    explicit TMailDialogQtView(TMailDialog &ALogic, QWidget *AParent = nullptr);
    ~TMailDialogQtView() override;

private:
    TMailDialog &FLogic;
};

// Runs the dialog modally.
void RunMailDialogView(TMailDialog &ADialog);
// Makes TMailDialog::Execute show this view; Release takes it back.
void InstallMailDialogView();
void ReleaseMailDialogView();

} // namespace vl::MailDlg
