// Qt views of the FTP connection dialog (FtpDialogsView.ui) and of its
// proxy dialog (FtpProxyDialogView.ui).
#pragma once

#include "backup/editor/FtpDialogs.h"
#include "ui/qt/LogicDialog.h"

#include <QHash>

class QComboBox;
class QLineEdit;

namespace vl {

class TFtpDialogView : public TLogicDialog {
public:
    explicit TFtpDialogView(TFtpDialog &ALogic, QWidget *AParent = nullptr);
    ~TFtpDialogView() override;

    // The widget that shows a control of the logic (nullptr: none).
    QWidget *WidgetOf(const TControlState &AControl) const { return FWidgets.value(&AControl); }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    template <typename W, typename S>
    W *BindWidget(const char *AName, S &AState);
    void BindHistory(QComboBox *ACombo, TComboBoxState &AState);

    TFtpDialog &FLogic;
    QHash<const TControlState *, QWidget *> FWidgets;
};

class TFtpProxyDialogView : public TLogicDialog {
public:
    explicit TFtpProxyDialogView(TFtpProxyDialog &ALogic, QWidget *AParent = nullptr);
    ~TFtpProxyDialogView() override;

    QLineEdit *PasswordEdit() const { return FPwd; }

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    TFtpProxyDialog &FLogic;
    QLineEdit *FPwd = nullptr;
    QLineEdit *FServer = nullptr;
    QHash<const TControlState *, QWidget *> FWidgets;
};

} // namespace vl
