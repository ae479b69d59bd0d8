// Qt views of the security-copy dialogs; their widgets are laid out in
// SuffixDialogView.ui, SyncSuffixDialogView.ui and RestBakDialogView.ui.
#pragma once

#include "backup/editor/SecCopyDialogs.h"
#include "ui/qt/LogicDialog.h"

#include <QHash>

namespace vl {

// What the three views share: focus by control, help on F1, tool tips as
// the program's setting says.
class TSecCopyDialogView : public TLogicDialog {
public:
    TSecCopyDialogView(TDialogLogic &ALogic, void (*AShowHelp)(), QWidget *AParent);

protected:
    // Binds the form's widget named after the control and registers it.
    template <typename W, typename S>
    W *Named(const char *AName, S &AState);
    // A group box: its caption as title, also when it changes.
    void Group(const char *AName, TControlState &AState);
    // A number edit with the spin buttons the form leaves out.
    void Spin(const char *AName, TRangeEdit &AEdit, TNumUpDown &AUpDown);
    // An edit whose hint is also its grey text while empty.
    void HintedEdit(const char *AName, TEditState &AState);
    void Focus(TControlState &AControl);
    void showEvent(QShowEvent *AEvent) override;

    QHash<const TControlState *, QWidget *> FFocusable;
};

class TSuffixDialogView : public TSecCopyDialogView {
public:
    explicit TSuffixDialogView(TSuffixDialog &ALogic, QWidget *AParent = nullptr);
    ~TSuffixDialogView() override;

private:
    TSuffixDialog &FLogic;
};

class TSyncSuffixDialogView : public TSecCopyDialogView {
public:
    explicit TSyncSuffixDialogView(TSyncSuffixDialog &ALogic, QWidget *AParent = nullptr);
    ~TSyncSuffixDialogView() override;

private:
    TSyncSuffixDialog &FLogic;
};

class TRestBakDialogView : public TSecCopyDialogView {
public:
    explicit TRestBakDialogView(TRestBakDialog &ALogic, QWidget *AParent = nullptr);
    ~TRestBakDialogView() override;

private:
    TRestBakDialog &FLogic;
};

} // namespace vl
