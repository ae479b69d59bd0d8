// What the views of the program's small dialogs share: a TLogicDialog
// whose form widgets are bound by name and remembered, so boxes opened
// next to a control find it and the logic can move the focus to it.
#pragma once

#include "ui/qt/Binding.h"
#include "ui/qt/LogicDialog.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace vl {

class TAppDialogView : public TLogicDialog {
public:
    // The widget that shows AState; null when the form has none.
    QWidget *WidgetOf(const TControlState &AState) const { return FShown.value(&AState); }

protected:
    using TLogicDialog::TLogicDialog;

    // Binds the form's widget AName to AState and remembers it.
    template <typename W, typename S>
    W *BindForm(const char *AName, S &AState)
    {
        W *widget = BindNamed<W>(this, AName, AState);
        Remember(widget, AState);
        return widget;
    }
    // For widgets bound otherwise.
    void Remember(QWidget *AWidget, const TControlState &AState)
    {
        Register(AWidget, AState);
        FShown.insert(&AState, AWidget);
    }

private:
    QHash<const TControlState *, QPointer<QWidget>> FShown;
};

} // namespace vl
