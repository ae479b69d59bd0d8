// Message boxes, the standard dialog and the text window on the offscreen
// platform: they open with their values, buttons and keys give their
// results, time-outs close them with theirs.
#include "ui/qt/MessageDialogsView.h"
#include "ui/qt/QtMessageService.h"

#include "ModalDriver.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vl;
using vl::test::WhenModal;

namespace {

// The object name by which the driver recognises a message box. It is not the title, which changes
// with the kind of box.
const QString kBox = QStringLiteral("ShowMsgDialog");

// Looks through all levels of children by object name and gives nullptr when there is no match.
// The callers use the result directly, so the names must agree with those set in the dialog.
QPushButton *ButtonNamed(QWidget *ADialog, const char *AName)
{
    return ADialog->findChild<QPushButton *>(QLatin1String(AName));
}

// Finds a button by its caption, for the standard dialog whose buttons are looked up by text here.
// The text must match exactly, with the & of the shortcut: &Yes is found, Yes is not.
QPushButton *ButtonWithText(QWidget *ADialog, const QString &AText)
{
    for (QPushButton *button : ADialog->findChildren<QPushButton *>())
        if (button->text() == AText)
            return button;
    return nullptr;
}

} // namespace

// A confirm box uses two of its three buttons, with Yes in the centre and No in the place of
// Close. No is the default here and the test clicks Yes, so mrYes can only come from the click.
TEST(MessageDialogsView, ConfirmBoxShowsItsButtonsAndYesAnswers)
{
    TQtMessageService service;
    WhenModal(kBox, [](QWidget *box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm"));
        EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("stInfo"))->text(), QStringLiteral("Go on?\nReally?"));
        EXPECT_FALSE(ButtonNamed(box, "btLeft")->isVisible());
        EXPECT_EQ(ButtonNamed(box, "btCenter")->text(), QStringLiteral("&Yes"));
        EXPECT_EQ(ButtonNamed(box, "btClose")->text(), QStringLiteral("&No"));
        EXPECT_TRUE(ButtonNamed(box, "btClose")->isDefault());
        EXPECT_FALSE(ButtonNamed(box, "btCenter")->isDefault());
        ButtonNamed(box, "btCenter")->click();
    });
    EXPECT_EQ(service.ShowMessageForm(kDefaultPos, QStringLiteral("Go on?\r\nReally?"), 0,
                                      TMsgDialogType::mdtConfirm, TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm),
              mrYes);
}

// Escape means No in a plain confirm box but Cancel in the mdtConfirmYesNo kind, and F11 cancels
// the plain one. The default button is Yes in each case, so none of the expected results could
// come from the default.
TEST(MessageDialogsView, KeysGiveTheirResults)
{
    struct TCase {
        TMsgDialogType Kind;
        int Key;
        TModalResult Expected;
    };
    const TCase cases[] = {
        {TMsgDialogType::mdtConfirm, Qt::Key_Escape, mrNo},
        {TMsgDialogType::mdtConfirm, Qt::Key_F11, mrCancel},
        {TMsgDialogType::mdtConfirmYesNo, Qt::Key_Escape, mrCancel},
    };
    TQtMessageService service;
    for (const TCase &c : cases) {
        // Capturing the case by reference works because ShowMessageForm blocks until the box is
        // closed, within the same pass of the loop.
        WhenModal(kBox, [&c](QWidget *box) { QTest::keyClick(box, Qt::Key(c.Key)); });
        EXPECT_EQ(service.ShowMessageForm(kDefaultPos, QStringLiteral("Sure?"), 0, c.Kind, TMsgDlgBtn::mbYes,
                                          TDefaultMonitor::dmActiveForm),
                  c.Expected)
            << int(c.Kind);
    }
}

// With a time of 1 second and no click, the box must close itself and answer mrCancel. The action
// here only looks at the box and leaves it open.
TEST(MessageDialogsView, TimedErrorBoxClosesItselfWithCancel)
{
    TQtMessageService service;
    QElapsedTimer clock;
    // Making the box may take long on a busy machine: its second is
    // measured from the moment it is up.
    qint64 shown = -1;
    WhenModal(kBox, [&](QWidget *box) {
        shown = clock.elapsed();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Information"));
        EXPECT_EQ(ButtonNamed(box, "btClose")->text(), QStringLiteral("&Close"));
    });
    // The clock is started after the action is queued but before the box opens. The action runs
    // inside the box's event loop, so it finds the clock running.
    clock.start();
    EXPECT_EQ(service.ShowMessageForm(kDefaultPos, QStringLiteral("failed"), 1, TMsgDialogType::mdtError,
                                      TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm),
              mrCancel);
    // A value of -1 means that the box never appeared, and the difference two lines down would
    // then say nothing.
    ASSERT_GE(shown, 0);
    // The lower limit is under 1000 ms because a coarse Qt timer may fire up to 5 % early, at
    // about 950 ms.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed() - shown, 4000);
    // With an empty text the answer is mrNone, which differs from the mrCancel of a time-out. No
    // action is queued for this call.
    EXPECT_EQ(service.ShowMessageForm(kDefaultPos, QString(), 1, TMsgDialogType::mdtError, TMsgDlgBtn::mbYes,
                                      TDefaultMonitor::dmActiveForm),
              mrNone);
}

// Both halves use the same three buttons. The first answers with a click on No while Yes is the
// default, the second with Escape, which gives mrCancel although Yes is the default again.
TEST(MessageDialogsView, StandardDialogAnswersWithTheClickedButton)
{
    TQtMessageService service;
    const TMsgDlgButtons buttons = MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
    WhenModal(QStringLiteral("PositionedMessageDlg"), [](QWidget *box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Replace file"));
        // The box must stay above other windows.
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(ButtonWithText(box, QStringLiteral("&Yes"))->isDefault());
        ButtonWithText(box, QStringLiteral("&No"))->click();
    });
    // The default button is worked out from the set of buttons here. For Yes, No and Cancel it is
    // Yes, as checked in the open box.
    EXPECT_EQ(service.PositionedMessageDlg(QStringLiteral("Replace file"), QStringLiteral("Replace it?"),
                                           TMsgDlgType::mtConfirmation, buttons, AutoDefaultButton(buttons),
                                           kDefaultPos, 0, TDefaultMonitor::dmActiveForm),
              mrNo);

    WhenModal(QStringLiteral("PositionedMessageDlg"), [](QWidget *box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(service.PositionedMessageDlg(QString(), QStringLiteral("Replace it?"), TMsgDlgType::mtConfirmation,
                                           buttons, TMsgDlgBtn::mbYes, kDefaultPos, 0,
                                           TDefaultMonitor::dmActiveForm),
              mrCancel);
}

// A timed standard dialog lets other windows work and answers OK when
// nobody clicks; a click before the time runs out gives its own answer.
TEST(MessageDialogsView, TimedStandardDialogAnswersOkAfterItsTime)
{
    TQtMessageService service;
    const TMsgDlgButtons buttons = MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
    QElapsedTimer clock;
    clock.start();
    // mrOk is the answer of the time-out although the box has no OK button, so the caller can tell
    // it from a click on Yes or No.
    EXPECT_EQ(service.PositionedMessageDlg(QStringLiteral("Question"), QStringLiteral("Shut down?"),
                                           TMsgDlgType::mtConfirmation, buttons, TMsgDlgBtn::mbNo, QPoint(-1, 100),
                                           1, TDefaultMonitor::dmActiveForm),
              mrOk);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // WhenModal waits for a modal window and would not find this box. A single shot fires 200 ms
    // into the call instead, and the box is looked up by its name.
    QTimer::singleShot(200, [] {
        QWidget *box = test::VisibleWindow(QStringLiteral("PositionedMessageDlg"));
        // A failed assertion leaves only this lambda. The box then runs into its time-out, so the
        // test fails without hanging.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->x(), 20); // moved into the work area, at the point's row
        EXPECT_EQ(box->y(), 100);
        ButtonWithText(box, QStringLiteral("&No"))->click();
    });
    // With 5 seconds to run and the click after about 200 ms, mrNo shows that the click won. A box
    // that ignored it would answer mrOk.
    EXPECT_EQ(service.PositionedMessageDlg(QStringLiteral("Question"), QStringLiteral("Shut down?"),
                                           TMsgDlgType::mtConfirmation, buttons, TMsgDlgBtn::mbNo, QPoint(-1, 100),
                                           5, TDefaultMonitor::dmActiveForm),
              mrNo);
}

// The last argument decides how the window behaves: with 0 it is modal and waits for its button,
// with 1 it closes by itself after a second.
TEST(MessageDialogsView, TextWindowModalOrTimed)
{
    TQtMessageService service;
    WhenModal(QStringLiteral("frmShow"), [](QWidget *window) {
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Output"));
        EXPECT_EQ(window->findChild<QPlainTextEdit *>(QStringLiteral("memShow"))->toPlainText(),
                  QStringLiteral("line 1\nline 2"));
        ButtonNamed(window, "btnOK")->click();
    });
    service.ShowTextWindow(QStringLiteral("Output"), QStringLiteral("line 1\r\nline 2"), 0);
    EXPECT_EQ(test::VisibleWindow(QStringLiteral("frmShow")), nullptr);

    bool seen = false;
    // The look at 300 ms falls well inside the second for which the window is up. The flag proves
    // that it was really seen, as the elapsed time alone would not.
    QTimer::singleShot(300, [&seen] {
        QWidget *window = test::VisibleWindow(QStringLiteral("frmShow"));
        seen = window != nullptr;
        if (window) {
            // A window that closes by itself shows no button panel.
            EXPECT_FALSE(window->findChild<QWidget *>(QStringLiteral("panButtons"))->isVisible());
        }
    });
    QElapsedTimer clock;
    clock.start();
    service.ShowTextWindow(QStringLiteral("Output"), QStringLiteral("text"), 1);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_TRUE(seen);
    EXPECT_EQ(test::VisibleWindow(QStringLiteral("frmShow")), nullptr);

    clock.restart();
    // An empty text must return at once. No action is queued, so a modal window opened here would
    // wait for a click that never comes.
    service.ShowTextWindow(QStringLiteral("Output"), QString(), 0);
    EXPECT_LT(clock.elapsed(), 500);
}

// A worker's question opens its box in the GUI thread, which goes on
// processing events, and the worker gets the answer.
TEST(MessageDialogsView, QuestionFromAWorkerThreadOpensInTheGuiThread)
{
    TQtMessageService service;
    QThread *boxThread = nullptr;
    WhenModal(kBox, [&boxThread](QWidget *box) {
        // A widget belongs to the thread that created it, so this records where the box was made.
        boxThread = box->thread();
        ButtonNamed(box, "btCenter")->click();
    });
    // The worker writes the result while the GUI thread reads it in the loop below, hence the
    // atomic. mrNone stands for no answer yet.
    std::atomic<TModalResult> result{mrNone};
    std::thread worker([&] {
        result = service.ShowMessageForm(kDefaultPos, QStringLiteral("Go on?"), 0, TMsgDialogType::mdtConfirm,
                                         TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm);
    });
    QElapsedTimer clock;
    clock.start();
    // The GUI thread has to keep handling events here. If it went straight to join, it would wait
    // for the worker while the worker waits for a box that this thread has to open. The limit of
    // 10 seconds ends the loop when no answer comes.
    while (result == mrNone && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A std::thread that is still joinable when it is destroyed ends the program, so the join
    // comes before any check.
    worker.join();
    EXPECT_EQ(result, mrYes);
    EXPECT_EQ(boxThread, QCoreApplication::instance()->thread());
}
