// Qt view of the date selection (TSelectDateDialog); its widgets are laid
// out in SelectDateDialogView.ui, each named after the control it shows.
#pragma once

#include "app/InfoDialogs.h"
#include "app/qt/AppDialogView.h"

namespace vl {

class TSelectDateDialogView : public TAppDialogView {
public:
    explicit TSelectDateDialogView(TSelectDateDialog &ALogic, QWidget *AParent = nullptr);
    ~TSelectDateDialogView() override;

private:
    TSelectDateDialog &FLogic;
};

} // namespace vl
