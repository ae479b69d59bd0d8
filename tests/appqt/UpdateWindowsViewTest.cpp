// The update dialog and the download window on the offscreen platform:
// they open with the logic's values, and their buttons, timer and
// progress reach the logic.
#include "app/qt/QtAppDialogViews.h"
#include "app/qt/QtUpdateViews.h"
#include "app/qt/DownloadView.h"
#include "app/UpdateWindows.h"

#include "common/HttpPeers.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace vl;
using namespace Qt::StringLiterals;
using test::Child;
using test::WhenModal;

namespace {

// The program's Qt dialogs installed for one test, the update windows with
// them.
class UpdateWindowsViewTest : public ::testing::Test {
protected:
    // Views is already built when the constructor body runs and still exists in the destructor
    // body, so the installed pointer is withdrawn before its object goes.
    UpdateWindowsViewTest() { SetAppDialogViews(Views.get()); }
    ~UpdateWindowsViewTest() override { SetAppDialogViews(nullptr); }

    std::unique_ptr<IAppDialogViews> Views = CreateQtAppDialogViews();
};

// Finds a choice by its position among the group's radio buttons. An index past the end gives
// nullptr, which the caller can assert on before clicking.
QRadioButton *VerifyButton(QWidget *ADialog, int AIndex)
{
    const auto buttons = Child<QGroupBox>(ADialog, "rgVerify")->findChildren<QRadioButton *>();
    return AIndex < buttons.size() ? buttons[AIndex] : nullptr;
}

} // namespace

TEST_F(UpdateWindowsViewTest, DialogClosesItselfWithLaterAfterItsTime)
{
    TUpdateDialog dialog;
    // The interval is in milliseconds; the elapsed time is checked against it below.
    dialog.AutoCloseInterval = 300;
    bool opened = false;
    // The callback has to be set up before Execute, which returns only when the dialog has ended.
    WhenModal(u"UpdateDialog"_s, [&](QWidget *w) {
        opened = true;
        EXPECT_EQ(Child<QLabel>(w, "laUpdate")->text(), u"There is an update available to\nVelkor Version 6.3.28"_s);
        EXPECT_EQ(w->windowTitle(), u"Velkor update"_s);
    });
    // Should the timer never fire, the dialog is ended after 20 s; the guard
    // goes with the test, so it never reaches a later test's dialog.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        // The guard ends the dialog with mrOk, not the expected mrCancel, so a timer that never
        // fires fails the test instead of hanging it.
        if (QWidget *open = QApplication::activeModalWidget())
            static_cast<QDialog *>(open)->done(mrOk);
    });
    guard.start(20000);
    // Starting from a value other than kHashNone shows that closing by time leaves the caller's
    // hash as it was.
    int hash = kHashMd5;
    bool clean = false;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(dialog.Execute(u"6.3.28"_s, false, true, hash, clean), mrCancel);
    guard.stop();
    EXPECT_GE(clock.elapsed(), 290); // timers may round by a few ms
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(opened);
    EXPECT_EQ(hash, kHashMd5);
}

TEST_F(UpdateWindowsViewTest, ButtonsReachTheLogic)
{
    // Hash and Clean are the values expected in the caller's variables afterwards. Just the Yes
    // case expects the choices made in the dialog; the other three expect the starting values.
    struct Case {
        const char *Name;
        bool ShowNeg;
        std::function<void(QWidget *)> End;
        int Result;
        int Hash;
        bool Clean;
    };
    const std::vector<Case> cases = {
        {"yes", false, [](QWidget *w) { Child<QPushButton>(w, "btnYes")->click(); }, mrYes, kHashSha256, false},
        {"later", true, [](QWidget *w) { Child<QPushButton>(w, "btnLater")->click(); }, mrCancel, kHashNone, true},
        {"no", true, [](QWidget *w) { Child<QPushButton>(w, "btnNo")->click(); }, mrNo, kHashNone, true},
        {"escape", true, [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }, mrCancel, kHashNone, true},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of what is expected, so a dialog that never opens fails the check
        // after the call.
        bool noShown = !c.ShowNeg;
        WhenModal(u"UpdateDialog"_s, [&](QWidget *w) {
            noShown = Child<QPushButton>(w, "btnNo")->isVisible();
            EXPECT_TRUE(Child<QCheckBox>(w, "cbDelete")->isChecked()) << c.Name;
            ASSERT_NE(VerifyButton(w, 2), nullptr);
            EXPECT_TRUE(VerifyButton(w, 0)->isChecked()) << c.Name;
            // Both settings are moved off their defaults before each ending. Yes must then hand
            // back kHashSha256 and false, while Later, No and Esc must drop these changes.
            VerifyButton(w, 2)->click();
            Child<QCheckBox>(w, "cbDelete")->click();
            c.End(w);
        });
        // These differ from what Yes returns, so a value written on any other ending would show.
        int hash = kHashNone;
        bool clean = true;
        EXPECT_EQ(ShowUpdateDialog(u"6.3.28"_s, c.ShowNeg, false, hash, clean), c.Result) << c.Name;
        EXPECT_EQ(noShown, c.ShowNeg) << c.Name;
        EXPECT_EQ(hash, c.Hash) << c.Name;
        EXPECT_EQ(clean, c.Clean) << c.Name;
    }
}

TEST_F(UpdateWindowsViewTest, DownloadWindowShowsItsFieldsAndProgress)
{
    // No transfer runs in this test: it fills the logic object itself and calls its progress
    // methods directly. The texts are set before ShowDownload, so the window must pick them up as
    // it opens.
    TDownload download;
    download.Form.SetCaption(u"Download Velkor Version 6.3.28"_s);
    download.edURL.SetText(u"https://h.example/velkor/download/vl-setup-6328.exe"_s);
    download.edFilename.SetText(u"/home/u/Documents/Velkor/Setup/vl-setup-6328.exe"_s);
    TQtUpdateViews views;
    views.ShowDownload(download);
    TDownloadView *window = views.DownloadWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Download Velkor Version 6.3.28"_s);
    EXPECT_EQ(Child<QLineEdit>(window, "edURL")->text(), download.edURL.Text());
    EXPECT_EQ(Child<QLineEdit>(window, "edFilename")->text(), download.edFilename.Text());
    EXPECT_EQ(Child<QLabel>(window, "laFilename")->text(), u"Save as:"_s);

    auto *bar = Child<QProgressBar>(window, "pbProgress");
    // Work takes the running total, not an increment: of 800, a total of 200 gives 25 and a total
    // of 600 gives 75. WorkEnd fills the bar to 100 although the last total was below the maximum.
    struct Step {
        std::function<void()> Act;
        int Value;
    } steps[] = {
        {[&] { download.WorkBegin(800); }, 0},
        {[&] { download.Work(200); }, 25},
        {[&] { download.Work(600); }, 75},
        {[&] { download.WorkEnd(); }, 100},
    };
    for (const Step &s : steps) {
        s.Act();
        EXPECT_EQ(bar->value(), s.Value);
    }

    // F11 on an edit without a hint names its label.
    test::TMessageRecorder messages;
    // The key goes to the edit with the focus on it, and the help text arrives as a message in the
    // recorder created just above.
    Child<QLineEdit>(window, "edURL")->setFocus();
    QTest::keyClick(Child<QLineEdit>(window, "edURL"), Qt::Key_F11);
    EXPECT_EQ(messages.Texts, QStringList{u"Download from URL:"_s});

    // After this the views object no longer has a window, so the window and bar pointers must not
    // be used any more.
    views.CloseDownload(download);
    EXPECT_EQ(views.DownloadWindow(), nullptr);
}

TEST_F(UpdateWindowsViewTest, WindowStaysAliveDuringARealDownload)
{
    const QString serverDir = test::MakeTempDir(u"updsrv"_s);
    // About 1.5 s at the peer's pace, so the bar is seen on its way.
    QByteArray setup(600 * 1024, 'v');
    test::WriteBytes(serverDir + u"/vl-setup-6328.exe"_s, setup);
    VL_START_HTTP(server, test::StartHttpPeer(serverDir));

    // A timer of the window's thread samples the window while the download
    // runs: it only fires when events are processed meanwhile.
    std::vector<int> values;
    bool shownWithTitle = false;
    QTimer sampler;
    sampler.setInterval(1);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        // There is no window on ticks before it opens, and those add no sample.
        QWidget *window = test::VisibleWindow(u"Download"_s);
        if (!window)
            return;
        // Each sample overwrites the flag, so it tells whether the title was right at the last
        // sample taken.
        shownWithTitle = window->windowTitle() == u"Download Velkor Version 6.3.28"_s;
        values.push_back(Child<QProgressBar>(window, "pbProgress")->value());
    });
    sampler.start();
    const QString target = test::MakeTempDir(u"updsave"_s) + u"/vl-setup-6328.exe"_s;
    QString error;
    // The call blocks until the transfer ends, so the sampler has to be running before it and its
    // results are read afterwards.
    EXPECT_TRUE(DownloadFile(u"Download Velkor Version 6.3.28"_s, server->BaseUrl + u"slow/vl-setup-6328.exe"_s, target,
                             error, kHashNone, THttpProxyParams(), THttpSSLParams()))
        << error.toStdString();
    sampler.stop();
    EXPECT_TRUE(shownWithTitle);
    // Values of 0 and 100 do not count, since they could be seen even if the bar jumped from start
    // to end.
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }))
        << "no value on the way among " << values.size();
    EXPECT_EQ(test::VisibleWindow(u"Download"_s), nullptr);
    // The whole content is compared, so a short or damaged file fails even when the call reports
    // success.
    EXPECT_EQ(test::ReadBytes(target), setup);
}

// The close box and Esc cancel a running download.
TEST_F(UpdateWindowsViewTest, ClosingTheWindowCancelsTheDownload)
{
    const QString serverDir = test::MakeTempDir(u"updsrv"_s);
    test::WriteBytes(serverDir + u"/vl-setup-6328.exe"_s, QByteArray(8 * 1024 * 1024, 'v')); // about 20 s
    VL_START_HTTP(server, test::StartHttpPeer(serverDir));
    const struct {
        const char *Name;
        std::function<void(QWidget *)> Close;
    } cases[] = {
        {"close box", [](QWidget *w) { w->close(); }},
        {"escape", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case saves into a new directory, so a file left by the case before cannot trigger
        // the close or upset the checks at the end.
        const QString target = test::MakeTempDir(u"updsave"_s) + u"/vl-setup-6328.exe"_s;
        // Closes the window once the download is under way.
        bool closed = false;
        QTimer user;
        user.setInterval(20);
        // Polls every 20 ms until data has reached the ".part" file. QFileInfo gives size 0 for a
        // file that does not exist, so one test covers both a missing and an empty file.
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget *window = test::VisibleWindow(u"Download"_s);
            if (closed || !window || QFileInfo(target + u".part"_s).size() == 0)
                return;
            // Set before closing, so that a tick served while the window closes cannot close it a
            // second time.
            closed = true;
            c.Close(window);
        });
        user.start();
        QString error;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(DownloadFile(u"Download Velkor Version 6.3.28"_s, server->BaseUrl + u"slowchunked/vl-setup-6328.exe"_s,
                                  target, error, kHashNone, THttpProxyParams(), THttpSSLParams()));
        user.stop();
        EXPECT_TRUE(closed);
        EXPECT_EQ(error, u"Download cancelled"_s);
        // Far below the roughly 20 s of the full transfer, so a pass means the download was cut
        // short and did not run to its end.
        EXPECT_LT(clock.elapsed(), 8000);
        EXPECT_EQ(test::VisibleWindow(u"Download"_s), nullptr);
        // A cancelled download leaves neither the partial file nor the target behind.
        EXPECT_FALSE(QFileInfo::exists(target + u".part"_s));
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}
