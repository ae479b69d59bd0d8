// Qt view of the information window (TShowInfoDialog); its widgets are
// laid out in ShowInfoDialogView.ui, each named after the control it shows.
#pragma once

#include "app/InfoDialogs.h"
#include "app/qt/AppDialogView.h"

namespace vl {

class TShowInfoDialogView : public TAppDialogView {
public:
    explicit TShowInfoDialogView(TShowInfoDialog &ALogic, QWidget *AParent = nullptr);

    // Sizes the window for the text and places it as the logic says.
    void Arrange();
    // Arrange, then run modally.
    void Run();

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    TShowInfoDialog &FLogic;
};

} // namespace vl
