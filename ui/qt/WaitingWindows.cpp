#include "ui/qt/WaitingWindows.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace vl {

namespace {

// A dialog that waits for an answer: run by exec(), or shown to wait for
// its own end (a box that closes after a time).
bool IsWaitingDialog(const QWidget *AWidget)
{
    const auto *dialog = qobject_cast<const QDialog *>(AWidget);
    return dialog && dialog->isVisible()
           && (dialog->isModal() || dialog->windowModality() != Qt::NonModal || dialog->inherits("QMessageBox"));
}

// Closes each waiting dialog as it shows, once the program must end.
class TClosingFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Show && AObject->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(AObject);
            // Queued: the dialog is in the middle of its own show.
            if (widget->isWindow() && IsWaitingDialog(widget))
                QMetaObject::invokeMethod(static_cast<QDialog *>(widget), &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

void CloseWaitingWindows()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    static QPointer<TClosingFilter> filter;
    if (!filter) {
        filter = new TClosingFilter(app);
        app->installEventFilter(filter);
    }
    // A popup menu runs an event loop of its own as well.
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (IsWaitingDialog(widget))
            static_cast<QDialog *>(widget)->reject();
}

} // namespace vl
