// Base of the Qt views of modal dialogs whose logic is a TDialogLogic
// (ui/DialogLogic.h): ends the modal loop when the logic closes the
// dialog, reports Esc and the close box as Cancel, tells the logic where
// its controls and the mouse are, and shows the focused control's hint
// with F11.
#pragma once

#include "ui/DialogLogic.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QStyle>
#include <QHash>
#include <QPointer>
#include <QSize>

#include <functional>

namespace vl {

class TLogicDialog : public QDialog {
public:
    TLogicDialog(TDialogLogic &ALogic, QWidget *AParent = nullptr);
    ~TLogicDialog() override;

    // Places the dialog at the logic's Position and runs it modally, at
    // the size set by SetStoredSize, else at the size its layout asks for.
    void Run();
    // Esc and the close box: the logic's Cancel.
    void reject() override;

protected:
    // Hints follow the program's tool-tip setting each time the dialog shows.
    void showEvent(QShowEvent *AEvent) override;
    // AWidget shows AControl: boxes opened next to the control use its
    // place on the screen.
    void Register(QWidget *AWidget, const TControlState &AControl);
    // The widget registered for AControl; null when none is (or it is gone).
    QWidget *WidgetOf(const TControlState &AControl) const;
    // Points AHook (a logic's OnFocusControl) at the registered widgets:
    // after a refused OK the named control's widget takes the focus. The
    // view clears the hook when it goes.
    void BindFocusHook(std::function<void(TControlState &)> &AHook);
    // A push button with a standard glyph, bound to AState and registered;
    // never the default button by itself (Enter is the dialog's OK).
    QPushButton *GlyphButton(const char *AName, TButtonState &AState, QStyle::StandardPixmap AGlyph);
    // The right-aligned row of OK (the default button) and Cancel, named
    // "OKBtn" and "CancelBtn", appended to ALayout.
    void AddOkCancelRow(QBoxLayout *ALayout, TButtonState &AOk, TButtonState &ACancel);
    // A size the user gave the dialog before; Run applies it after fitting
    // the layout, which would otherwise undo it.
    void SetStoredSize(QSize ASize);

private:
    TDialogLogic &FLogic;
    QHash<const TControlState *, QPointer<QWidget>> FWidgets;
    QSize FStoredSize;
};

} // namespace vl
