// Drives modal dialogs from tests: the action runs on the dialog as soon
// as it is the active modal window, inside the dialog's own event loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vl::test {

// Closes every visible modal window: a test that failed must not leave one
// waiting for input, or the test would hang instead of failing.
inline void CloseModalWindows()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !top->isModal())
            continue;
        if (auto *open = qobject_cast<QDialog *>(top))
            open->reject();
        else
            top->close();
    }
}

// Runs AAction on the active modal window named AName (any name when
// empty). The wait is generous, for a busy machine. When none opens in
// time the test fails, and every modal window open then or opening in the
// minute after is closed, so the test does not hang; so is the window when
// the action ends on a fatal failure without closing it.
inline void WhenModal(const QString &AName, std::function<void(QWidget *)> AAction)
{
    constexpr qint64 kWaitMs = 30000;
    constexpr qint64 kCleanUpMs = 60000;
    auto *timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    auto failed = std::make_shared<bool>(false);
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, failed, AName, AAction] {
        if (*failed) {
            CloseModalWindows();
            if (clock->elapsed() > kWaitMs + kCleanUpMs) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog && dialog->isVisible() && (AName.isEmpty() || dialog->objectName() == AName)) {
            timer->stop();
            timer->deleteLater();
            QPointer<QWidget> open = dialog;
            AAction(dialog);
            if (::testing::Test::HasFatalFailure() && open && open->isVisible()) {
                if (auto *d = qobject_cast<QDialog *>(open.data()))
                    d->reject();
                else
                    open->close();
            }
            return;
        }
        if (clock->elapsed() > kWaitMs) {
            *failed = true;
            ADD_FAILURE() << "no modal dialog " << AName.toStdString() << " opened";
            CloseModalWindows();
        }
    });
    timer->start();
}

// The visible top-level window named AName, or nullptr.
inline QWidget *VisibleWindow(const QString &AName)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == AName)
            return top;
    return nullptr;
}

} // namespace vl::test
