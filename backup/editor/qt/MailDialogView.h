// Qt views of the mail settings dialog (MailDialogView.ui) and of the
// window with a test mail's result (MailTestDialogView.ui).
#pragma once

#include "backup/editor/MailDialog.h"
#include "ui/qt/LogicDialog.h"

#include <QHash>

class QListWidget;

namespace vl {

class TMailDialogView : public TLogicDialog {
public:
    explicit TMailDialogView(TMailDialog &ALogic, QWidget *AParent = nullptr);
    ~TMailDialogView() override;

    QListWidget *Recipients() const { return FRecipients; }

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    template <typename W, typename S>
    W *Named(const char *AName, S &AState);
    void ShowRecipients();

    TMailDialog &FLogic;
    QListWidget *FRecipients = nullptr;
    QHash<const TControlState *, QWidget *> FWidgets;
};

class TMailTestDialogView : public TLogicDialog {
public:
    explicit TMailTestDialogView(TMailTestDialog &ALogic, QWidget *AParent = nullptr);
};

} // namespace vl
