// Qt views of the four scheduling dialogs of schedule/ScheduleDialogs.h;
// each form (XView.ui) names its widgets after the controls they show.
#pragma once

#include "schedule/ScheduleDialogs.h"
#include "ui/qt/LogicDialog.h"

#include <QHash>
#include <QPointer>

class QLineEdit;
class QTreeWidget;
class QTimer;

namespace vl {

// What the four views share: widgets bound by name and registered, and a
// number edit given its spin buttons.
class TScheduleDialogViewBase : public TLogicDialog {
protected:
    using TLogicDialog::TLogicDialog;

    template <typename W, typename S>
    W *BindForm(const char *AName, S &AState);
    // A group box: also its caption as title.
    void BindGroup(const char *AName, TControlState &AState);
    // The line edit AName gets its binding and, beside it, the spin buttons.
    void BindNumber(const char *AName, TRangeEdit &AEdit, TNumUpDown &AUpDown);
    // Gives the line edit bound to AEdit the focus (a refused number).
    void FocusNumber(const TControlState &AEdit);

private:
    QHash<const TControlState *, QPointer<QLineEdit>> FNumbers;
};

class TScheduleDialogView : public TScheduleDialogViewBase {
public:
    explicit TScheduleDialogView(TScheduleDialog &ALogic, QWidget *AParent = nullptr);
    ~TScheduleDialogView() override;

private:
    TScheduleDialog &FLogic;
};

class TAdvancedScheduleDialogView : public TScheduleDialogViewBase {
public:
    explicit TAdvancedScheduleDialogView(TAdvancedScheduleDialog &ALogic, QWidget *AParent = nullptr);
    ~TAdvancedScheduleDialogView() override;

private:
    TAdvancedScheduleDialog &FLogic;
};

class TErrorActionDialogView : public TScheduleDialogViewBase {
public:
    explicit TErrorActionDialogView(TErrorActionDialog &ALogic, QWidget *AParent = nullptr);
};

class TSelectSchedTaskDialogView : public TScheduleDialogViewBase {
public:
    explicit TSelectSchedTaskDialogView(TSelectSchedTaskDialog &ALogic, QWidget *AParent = nullptr);

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void ShowRows();
    void ShowSelection();
    void ShowRunGlyph();
    void ShowSwitch();
    void FitColumns();

    TSelectSchedTaskDialog &FLogic;
    QTreeWidget *FList = nullptr;
    QTimer *FTimer = nullptr;
};

} // namespace vl
