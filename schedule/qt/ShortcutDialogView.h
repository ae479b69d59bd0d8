// Qt view of the starter dialog (ShortcutDialogView.ui): the name, the
// backup groups, the settings path, the action after the backups and its
// options.
#pragma once

#include "schedule/ShortcutDialog.h"
#include "ui/qt/LogicDialog.h"


namespace vl {

class TShortcutDialogQtView : public TLogicDialog {
public:
    explicit TShortcutDialogQtView(TShortcutDialog &ALogic, QWidget *AParent = nullptr);
    ~TShortcutDialogQtView() override;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void FitIniPath();

    TShortcutDialog &FLogic;
};

// Runs the dialog modally (the view installed by InstallScheduleViews).
void RunShortcutDialogView(TShortcutDialog &ADialog);

} // namespace vl
