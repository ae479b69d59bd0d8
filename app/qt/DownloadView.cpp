/*
 * Shows a download's address, file name and progress, and turns attempts to close the window into
 * a cancel while the download runs. Changes of the logic's title and progress reach the widgets
 * through observers set up in the constructor. Esc arrives in reject() and the close box in
 * closeEvent(); both ask Running() first.
 */
#include "app/qt/DownloadView.h"

#include "ui/qt/Binding.h"

#include "ui_DownloadView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace vl {

TDownloadView::TDownloadView(TDownload &ALogic, QWidget *AParent) : QDialog(AParent), FLogic(ALogic)
{
    Ui::DownloadView().setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(FLogic.Form.Caption());
    ObserveState(this, FLogic.Form, [this](TStateAspect) { setWindowTitle(FLogic.Form.Caption()); });
    BindNamed<QLabel>(this, "laURL", FLogic.laURL);
    BindNamed<QLineEdit>(this, "edURL", FLogic.edURL);
    BindNamed<QLabel>(this, "laFilename", FLogic.laFilename);
    BindNamed<QLineEdit>(this, "edFilename", FLogic.edFilename);
    FProgress = FormChild<QProgressBar>(this, "pbProgress");
    BindControl(FProgress, FLogic.pbProgress);
    // The range has to be set before the value, since a progress bar ignores a value outside its
    // range. Max is read only here; later changes update the position alone.
    FProgress->setRange(0, FLogic.pbProgress.Max);
    FProgress->setValue(FLogic.pbProgress.Position());
    ObserveState(FProgress, FLogic.pbProgress,
                 [this](TStateAspect) { FProgress->setValue(FLogic.pbProgress.Position()); });
}

TDownloadView::~TDownloadView() = default;

void TDownloadView::reject()
{
    if (FLogic.Running())
        FLogic.Cancel(); // the window closes once the download has ended
    else
        QDialog::reject();
}

void TDownloadView::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_F11) {
        const QWidget *focused = focusWidget();
        // Stays null when the focus is on neither edit field; the logic is still told of the key.
        const TControlState *state = nullptr;
        if (focused && focused->objectName() == QLatin1String("edURL"))
            state = &FLogic.edURL;
        else if (focused && focused->objectName() == QLatin1String("edFilename"))
            state = &FLogic.edFilename;
        FLogic.FormKeyDown(Qt::Key_F11, state);
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

void TDownloadView::closeEvent(QCloseEvent *AEvent)
{
    if (FLogic.Running()) {
        // Ignoring the event keeps the window open, so the logic can still report to it while the
        // cancel takes effect.
        AEvent->ignore();
        FLogic.Cancel();
    } else
        QDialog::closeEvent(AEvent);
}

} // namespace vl
