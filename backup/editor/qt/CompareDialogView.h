// Qt view of the comparison dialog; its widgets are laid out in
// CompareDialogView.ui.
#pragma once

#include "backup/editor/CompareDialog.h"
#include "ui/qt/LogicDialog.h"

#include <QHash>

namespace vl {

class TTimeCompareDialogView : public TLogicDialog {
public:
    explicit TTimeCompareDialogView(TTimeCompareDialog &ALogic, QWidget *AParent = nullptr);
    ~TTimeCompareDialogView() override;

    // Runs the dialog at the logic's Position: its top left corner, or
    // with BottomPos its bottom left corner.
    void Run();

private:
    TTimeCompareDialog &FLogic;
    QHash<const TControlState *, QWidget *> FFocusable;
};

} // namespace vl
