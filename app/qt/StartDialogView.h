// Qt view of the start dialog (StartDialogView.ui, widgets named after the
// control states of TStartDialog) and of the start screen
// (StartScreenView.ui).
#pragma once

#include "app/StartDialog.h"
#include "ui/qt/LogicDialog.h"

#include <QTimer>
#include <QWidget>

namespace vl {

class TStartDialogView : public TLogicDialog {
public:
    explicit TStartDialogView(TStartDialog &ALogic, QWidget *AParent = nullptr);

private:
    TStartDialog &FLogic;
};

// The pictures of the status images (imlMode) by index, then the fixed
// images (5 security copies, 6 mail, 7 Task Scheduler, 8 programs) and the
// logo.
inline constexpr int kLogoImage = 9;
QPixmap StartDialogImage(int AIndex, int ASize);

// Installs the view as the start dialog's runner (a display is there).
void InstallStartDialogView();

class TStartScreenView : public QWidget {
public:
    explicit TStartScreenView(TStartScreen &ALogic, QWidget *AParent = nullptr);

protected:
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    // The screen's panel behind its texts: opaque, with rounded corners.
    void paintEvent(QPaintEvent *AEvent) override;

private:
    TStartScreen &FLogic;
    QTimer FTimer;
};

} // namespace vl
