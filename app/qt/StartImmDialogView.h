// Qt view of the start-now question (TStartImmDialog); its buttons are
// laid out in StartImmDialogView.ui, each named after its control.
#pragma once

#include "app/InfoDialogs.h"
#include "app/qt/AppDialogView.h"

namespace vl {

class TStartImmDialogView : public TAppDialogView {
public:
    explicit TStartImmDialogView(TStartImmDialog &ALogic, QWidget *AParent = nullptr);

    // Places the window where the logic says (near the tray click).
    void Arrange();
    // Arrange, then run modally.
    void Run();

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    TStartImmDialog &FLogic;
};

} // namespace vl
