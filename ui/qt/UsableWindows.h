// Windows opened while an application-modal window is up. A task window is
// application-modal: it blocks input to every window it did not open as
// its own, so a window shown beside it could be neither clicked, raised
// nor closed. Such a window is made modal itself, stacked above it.
#pragma once

#include <Qt>

#include <initializer_list>

class QWidget;

namespace vl {

// Shows AWindow where it can be used: modal above the application-modal
// window that is open, else an ordinary window.
void ShowUsableWindow(QWidget *AWindow);
// Gives AWindow AModality; a shown window is shown anew where it was, as
// modality takes effect when a window is shown.
void SetWindowModalityShown(QWidget *AWindow, Qt::WindowModality AModality);
// Whether a modal window other than AOwnWindows (themselves modal) is open
// above them: a message box or a dialog.
bool OtherModalWindowOpen(std::initializer_list<const QWidget *> AOwnWindows);

} // namespace vl
