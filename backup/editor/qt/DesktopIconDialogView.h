// Qt view of the desktop shortcut dialog; its widgets are laid out in
// DesktopIconDialogView.ui.
#pragma once

#include "backup/editor/DesktopIconDialog.h"
#include "ui/qt/LogicDialog.h"

class QMenu;
class QPushButton;

namespace vl {

class TDesktopIconDialogView : public TLogicDialog {
public:
    explicit TDesktopIconDialogView(TDesktopIconDialog &ALogic, QWidget *AParent = nullptr);
    ~TDesktopIconDialogView() override;

    // The list of schedule entries below "Select automatic task"; the
    // choice (or none) goes to the logic.
    void DropAutoTasks();

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    TDesktopIconDialog &FLogic;
    QPushButton *FAutoTask = nullptr;
    QMenu *FAutoTaskList = nullptr;
};

} // namespace vl
