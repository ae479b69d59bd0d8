// The program's message boxes and the text window on the screen, and the
// helpers every dialog shares. What they show and answer is decided in
// ui/MessageDialogs.h; the service that opens them is ui/qt/QtMessageService.h.
#pragma once

#include "platform/HandOver.h"
#include "ui/MessageDialogs.h"
#include "ui/Placement.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QIcon>
#include <QMetaObject>
#include <QPoint>
#include <QThread>
#include <QTimer>

#include <type_traits>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vl {

// ---------------------------------------------------------------------------
// Helpers of every dialog

// Runs AFunc in the GUI thread: dialogs belong there, and a call from
// another thread waits for the answer.
template <typename F>
auto InGuiThread(F AFunc) -> decltype(AFunc())
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return AFunc();
    using R = decltype(AFunc());
    if constexpr (std::is_void_v<R>) {
        RunBlockingIn(app, AFunc);
    } else {
        R result{};
        RunBlockingIn(app, [&] { result = AFunc(); });
        return result;
    }
}

// F11: the focused control's text hint (the grey text of an empty edit),
// else its tool tip, shown as a transient hint. False when it has none.
bool ShowFocusedControlHint(QWidget *AWindow);
QIcon MsgIconImage(TMsgIcon AIcon);
QIcon MsgGlyphImage(TMsgGlyph AGlyph);

// The widest a message box may be (frame included): a part of the work
// area of the screen it opens on; 0 without a screen.
int MessageBoxMaxWidth();
// Centred on the screen of the window AMonitor names, else the primary one.
void CentreOnScreen(QWidget *AForm, TDefaultMonitor AMonitor);

// Waits in the event loop until the count-down runs out or AStop fires.
template <typename Sender, typename Signal>
void WaitCountDown(TCountDown ACountDown, const Sender *AStopSender, Signal AStop)
{
    if (ACountDown.Expired())
        return;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(TCountDown::kPassMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (ACountDown.Tick())
            loop.quit();
    });
    QObject::connect(AStopSender, AStop, &loop, &QEventLoop::quit);
    tick.start();
    loop.exec();
}

// ---------------------------------------------------------------------------
// Views

// Shows a prepared TShowMsgDialog; the logic must outlive the view.
class TShowMsgDialogView : public QDialog {
    Q_OBJECT
public:
    explicit TShowMsgDialogView(TShowMsgDialog &ALogic, QWidget *AParent = nullptr);
    ~TShowMsgDialogView() override;

    TShowMsgDialog &Logic() { return FLogic; }
    // Runs the box modally; the logic's modal result (mrCancel when the box
    // closed otherwise).
    TModalResult Run(QPoint APos);

    void reject() override;

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void Arrange();

    TShowMsgDialog &FLogic;
    QLabel *FIcon;
    QLabel *FInfo;
    QPushButton *FLeft;
    QPushButton *FCenter;
    QPushButton *FClose;
};

// Shows a prepared TfrmShow; the logic must outlive the view.
class TfrmShowView : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShowView(TfrmShow &ALogic, QWidget *AParent = nullptr);
    ~TfrmShowView() override;

    // Modal until OK, or shown for the logic's wait and closed.
    void Run();

private:
    TfrmShow &FLogic;
    QPlainTextEdit *FMemo;
};

} // namespace vl
