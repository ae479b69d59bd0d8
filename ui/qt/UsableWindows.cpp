/*
 * Picks a window's modality from the modal window active at the moment it is shown, and applies it
 * by hiding and showing the window again.
 */
#include "ui/qt/UsableWindows.h"

#include <QApplication>
#include <QWidget>

namespace vl {

void SetWindowModalityShown(QWidget *AWindow, Qt::WindowModality AModality)
{
    if (AWindow->windowModality() == AModality)
        return;
    // Both are read before hide(), as they decide whether and where the window reappears.
    const bool shown = AWindow->isVisible();
    const QPoint pos = AWindow->pos();
    if (shown)
        AWindow->hide();
    AWindow->setWindowModality(AModality);
    if (shown) {
        AWindow->move(pos);
        AWindow->show();
    }
}

void ShowUsableWindow(QWidget *AWindow)
{
    // A window already modal above another keeps its place in the stack.
    const bool modalShown = AWindow->isVisible() && AWindow->windowModality() == Qt::ApplicationModal;
    if (!modalShown) {
        QWidget *modal = QApplication::activeModalWidget();
        // With no other modal window open, a window left modal by earlier use becomes ordinary
        // again.
        SetWindowModalityShown(AWindow, modal && modal != AWindow ? Qt::ApplicationModal : Qt::NonModal);
    }
    AWindow->show();
    AWindow->raise();
    AWindow->activateWindow();
}

bool OtherModalWindowOpen(std::initializer_list<const QWidget *> AOwnWindows)
{
    const QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    // Only the active modal window is compared, not those beneath it.
    for (const QWidget *own : AOwnWindows)
        if (modal == own)
            return false;
    return true;
}

} // namespace vl
