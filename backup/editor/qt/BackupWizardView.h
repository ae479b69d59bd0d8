// Qt view of the backup wizard (BackupWizardView.ui): five pages in a stack
// without tabs, the navigation buttons below them.
#pragma once

#include "backup/editor/BackupWizard.h"
#include "ui/qt/LogicDialog.h"

#include <QHash>

class QListWidget;

namespace vl {

class TCheckComboBoxView;

class TBackupWizardView : public TLogicDialog {
public:
    explicit TBackupWizardView(TWizardDialog &ALogic, QWidget *AParent = nullptr);
    ~TBackupWizardView() override;

    TCheckComboBoxView *Weekdays() const { return FWeekdays; }

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    template <typename W, typename S>
    W *Named(const char *AName, S &AState);
    void Keep(QWidget *AWidget, TControlState &AState);
    // A tool tip with the whole text of an entry the list shows cut off.
    bool ShowEntryHint(QEvent *AEvent);

    TWizardDialog &FLogic;
    QListWidget *FDirs = nullptr;
    TCheckComboBoxView *FWeekdays = nullptr;
    QHash<const TControlState *, QWidget *> FWidgets;
};

} // namespace vl
