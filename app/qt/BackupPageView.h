// Qt view of the backup task page: a widget (not a window) that the main
// window puts into its page container. The widgets are laid out in
// BackupPageView.ui, each named after the control state of TBackupPage it
// shows; the task list draws comment lines and selections itself.
#pragma once

#include "app/BackupPage.h"

#include <QHash>
#include <QWidget>

namespace vl {

class TBackupPageView : public QWidget {
public:
    explicit TBackupPageView(TBackupPage &ALogic, QWidget *AParent = nullptr);
    ~TBackupPageView() override;

    // The widget that shows AState, or nullptr.
    QWidget *WidgetOf(const TControlState &AState) const { return FWidgets.value(&AState); }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BindAll();
    void ShowStatusLine();
    void ShowModeIcon();
    // The note of a task without schedule, readable in the disabled list.
    void ShowNoteColour();

    TBackupPage &FLogic;
    QHash<const TControlState *, QWidget *> FWidgets;
};

} // namespace vl
