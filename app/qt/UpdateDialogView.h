// Qt view of the update dialog (TUpdateDialog); laid out in
// UpdateDialogView.ui, each widget named after its control.
#pragma once

#include "app/UpdateWindows.h"
#include "app/qt/AppDialogView.h"

#include <QTimer>

namespace vl {

class TUpdateDialogView : public TAppDialogView {
public:
    explicit TUpdateDialogView(TUpdateDialog &ALogic, QWidget *AParent = nullptr);

    // Runs modally; with AutoClose the timer ends it after the logic's
    // interval.
    void Run();

private:
    TUpdateDialog &FLogic;
    QTimer FAutoClose;
};

} // namespace vl
