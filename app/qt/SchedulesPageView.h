// Qt view of the schedules page: a widget that the main window puts into
// its page container. The widgets are laid out in SchedulesPageView.ui,
// each named after the control state of TSchedulesPage it shows; the
// schedule list draws its two kinds of rows itself, and the clipboard is
// the view's.
#pragma once

#include "app/SchedulesPage.h"

#include <QHash>
#include <QWidget>

class QTreeWidget;

namespace vl {

class TCheckComboBoxView;

class TSchedulesPageView : public QWidget {
public:
    explicit TSchedulesPageView(TSchedulesPage &ALogic, QWidget *AParent = nullptr);
    ~TSchedulesPageView() override;

    // The widget that shows AState, or nullptr.
    QWidget *WidgetOf(const TControlState &AState) const { return FWidgets.value(&AState); }

protected:
    // A new palette (a live switch between light and dark) gives the rows
    // the colours made for it.
    void changeEvent(QEvent *AEvent) override;
    // The list's text column follows the width of the list.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BindAll();
    void ShowRows();
    void ShowSelection();
    void ShowNumberButtons();
    void FitTextColumn();

    TSchedulesPage &FLogic;
    QHash<const TControlState *, QWidget *> FWidgets;
    QTreeWidget *FList = nullptr;
    TCheckComboBoxView *FDays = nullptr;
};

} // namespace vl
