// Qt view of the Task Scheduler page: a widget that the main window puts
// into its page container. The widgets are laid out in
// TaskSchedulerPageView.ui, each named after the control state of
// TTaskSchedulerPage it shows; the task list is drawn from the page's rows.
#pragma once

#include "app/TaskSchedulerPage.h"

#include <QHash>
#include <QWidget>

class QTreeWidget;

namespace vl {

class TTaskSchedulerPageView : public QWidget {
public:
    explicit TTaskSchedulerPageView(TTaskSchedulerPage &ALogic, QWidget *AParent = nullptr);
    ~TTaskSchedulerPageView() override;

    // The widget that shows AState, or nullptr.
    QWidget *WidgetOf(const TControlState &AState) const { return FWidgets.value(&AState); }
    QTreeWidget *TaskList() const { return FList; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BindAll();
    void ShowRows();
    void ShowSelection();
    void ShowPopup(const QPoint &APos);

    TTaskSchedulerPage &FLogic;
    QTreeWidget *FList = nullptr;
    QHash<const TControlState *, QWidget *> FWidgets;
};

} // namespace vl
