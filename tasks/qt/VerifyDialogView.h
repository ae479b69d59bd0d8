// Qt view of the verify window; its widgets are laid out in
// VerifyDialogView.ui, each named after the control state of
// TVerifyDialog it shows. The view binds them, tells the logic where its
// controls are, and runs the window modally for the logic's OnShowModal.
#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>

namespace vl {

class TControlState;
class TVerifyDialog;

class TVerifyDialogView : public QDialog {
public:
    explicit TVerifyDialogView(TVerifyDialog &ALogic, QWidget *AParent = nullptr);
    ~TVerifyDialogView() override;

    TVerifyDialog &Logic() const { return FLogic; }
    // The widget bound to AState; null when the form shows no such control.
    QWidget *WidgetOf(const TControlState &AState) const;

    // The close box, Esc and "Close": the window closes when the logic
    // agrees (asking to save a changed task).
    void reject() override;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    template <typename W, typename S>
    W *Bind(const char *AName, S &AState);
    void BindAll();
    void InstallHooks();
    void ShowPasswordGlyph();

    TVerifyDialog &FLogic;
    QHash<const TControlState *, QPointer<QWidget>> FWidgets;
};

} // namespace vl
