// Qt view of VlStarter's dialog that starts an application or a file
// manager under another account (AppDialogView.ui).
#pragma once

#include "starter/AppDialog.h"
#include "ui/qt/LogicDialog.h"


namespace vl::StarterMain {

class TAppDialogQtView : public TLogicDialog {
public:
    explicit TAppDialogQtView(TAppDialog &ALogic, QWidget *AParent = nullptr);
    ~TAppDialogQtView() override;

    // The window's place and size into the logic, which stores them.
    void KeepGeometry();

private:
    TAppDialog &FLogic;
};

// Runs the dialog modally at its stored place and size, and keeps them.
void RunAppDialogView(TAppDialog &ADialog);
// Makes TAppDialog::Execute show this view; Release takes it back.
void InstallAppDialogView();
void ReleaseAppDialogView();

} // namespace vl::StarterMain
