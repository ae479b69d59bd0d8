// Qt view of Morvane's profile choice (SelectProfileDialogView.ui): the
// display names in a list; OK or a double click on an entry takes it.
#pragma once

#include "mailprofile/SelectProfileDialog.h"
#include "ui/qt/LogicDialog.h"

class QListWidget;

namespace vl::MvMain {

class TSelectProfileDialogQtView : public TLogicDialog {
public:
    explicit TSelectProfileDialogQtView(TSelectProfileDialog &ALogic, QWidget *AParent = nullptr);

    QListWidget *List() const { return FList; }

private:
    TSelectProfileDialog &FLogic;
    QListWidget *FList;
};

// Runs the dialog modally at the logic's position.
void RunSelectProfileDialogView(TSelectProfileDialog &ADialog);

} // namespace vl::MvMain
