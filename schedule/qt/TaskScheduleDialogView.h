// Qt view of the scheduled-task wizard (TaskScheduleDialogView.ui): the
// program page and the schedule page in a stack without tabs, the steps of
// the schedule page in a stack of their own, Back, Next and Cancel below.
#pragma once

#include "schedule/TaskScheduleDialog.h"
#include "ui/qt/LogicDialog.h"

#include <QHash>

namespace vl {

class TTaskScheduleDialogQtView : public TLogicDialog {
public:
    explicit TTaskScheduleDialogQtView(TTaskScheduleDialog &ALogic, QWidget *AParent = nullptr);
    ~TTaskScheduleDialogQtView() override;

    // The widget that shows a control (nullptr: none).
    QWidget *WidgetOf(const TControlState &AState) const { return FWidgets.value(&AState); }

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    template <typename W, typename S>
    W *Named(const char *AName, S &AState);
    void Keep(QWidget *AWidget, TControlState &AState);
    void BindNumber(const char *AName, TRangeEdit &AEdit, TNumUpDown &AUpDown);
    void ShowNextGlyph();

    TTaskScheduleDialog &FLogic;
    QHash<const TControlState *, QWidget *> FWidgets;
};

// Runs the wizard modally (the view installed by InstallScheduleViews).
void RunTaskScheduleDialogView(TTaskScheduleDialog &ADialog);

} // namespace vl
