/*
 * Shows the update dialog and lets a timer answer it when the logic asks for that. The constructor
 * binds the controls and prepares the timer; Run starts it around the modal loop.
 */
#include "app/qt/UpdateDialogView.h"

#include "ui_UpdateDialogView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace vl {

TUpdateDialogView::TUpdateDialogView(TUpdateDialog &ALogic, QWidget *AParent)
    : TAppDialogView(ALogic, AParent), FLogic(ALogic)
{
    // The temporary only creates the widgets, which belong to the dialog; they are found by name
    // afterwards.
    Ui::UpdateDialogView().setupUi(this);
    setWindowTitle(FLogic.Form.Caption());
    FormChild<QLabel>(this, "imgInfo")->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32));
    BindForm<QLabel>("laUpdate", FLogic.laUpdate);
    BindForm<QLabel>("laQuestion", FLogic.laQuestion);
    BindForm<QCheckBox>("cbDelete", FLogic.cbDelete);
    BindForm<QGroupBox>("rgVerify", FLogic.rgVerify);
    BindForm<QPushButton>("btnYes", FLogic.btnYes);
    BindForm<QPushButton>("btnLater", FLogic.btnLater);
    BindForm<QPushButton>("btnNo", FLogic.btnNo);
    FAutoClose.setSingleShot(true);
    FAutoClose.setTimerType(Qt::PreciseTimer);
    connect(&FAutoClose, &QTimer::timeout, this, [this] { FLogic.AutoCloseTimer(); });
}

void TUpdateDialogView::Run()
{
    // Started before the modal call, which returns only once the dialog has ended.
    if (FLogic.AutoClose)
        FAutoClose.start(FLogic.AutoCloseInterval);
    TAppDialogView::Run();
    // A dialog answered early must not get a late AutoCloseTimer call.
    FAutoClose.stop();
}

} // namespace vl
