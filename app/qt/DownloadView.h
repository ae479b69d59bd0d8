// Qt view of the download window (TDownload); laid out in DownloadView.ui,
// each widget named after its control. It stays open, blocking the other
// windows, while the logic's download runs; Esc and the close box cancel
// the download.
#pragma once

#include "app/UpdateWindows.h"

#include <QDialog>

class QProgressBar;

namespace vl {

class TDownloadView : public QDialog {
public:
    explicit TDownloadView(TDownload &ALogic, QWidget *AParent = nullptr);
    ~TDownloadView() override;

    // Esc and the close box cancel a running download; the window goes
    // when the download has ended.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    TDownload &FLogic;
    QProgressBar *FProgress = nullptr;
};

} // namespace vl
