// Qt view of the utility list editor (TAppListDialog); its widgets are
// laid out in AppListDialogView.ui, each named after the control it shows.
#pragma once

#include "app/AppList.h"
#include "app/qt/AppDialogView.h"

namespace vl {

class TAppListDialogView : public TAppDialogView {
public:
    explicit TAppListDialogView(TAppListDialog &ALogic, QWidget *AParent = nullptr);

private:
    TAppListDialog &FLogic;
};

} // namespace vl
