// The FTP connection and proxy dialogs on the offscreen platform: they open
// with their values on the page asked for, and their buttons reach the
// logic.
#include "backup/editor/qt/FtpDialogsView.h"
#include "backup/editor/qt/QtBackupDialogViews.h"

#include "common/MessageRecorder.h"
#include "uiqt/ModalDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Checks the FTP connection and proxy dialogs by building a logic object, filling it through Setup
// and laying a Qt view over it. Synthetic clicks and keys go to the view's widgets, found by
// object name, and the outcome is read both from the widgets and from the logic's result and
// parameters. Setup comes before the view is built, and the logic is declared first so that it
// outlives the view referring to it. The proxy dialog is also opened from the connection dialog,
// which needs the Qt views installed.
TFtpParams Sample()
{
    TFtpParams p;
    p.Host = u"ftp.example.org"_s;
    p.Username = u"backup"_s;
    p.Directory = u"/daily"_s;
    p.Port = 2121;
    p.SecureMode = 1;
    p.CertVerify = 2;
    p.Fingerprint = u"AA:BB"_s;
    p.ConnTimeout = 30000;
    return p;
}

// Reports a missing widget under its object name, which a bare null pointer would not tell. It
// uses EXPECT because gtest's ASSERT macros return without a value and so don't fit a function
// that returns one.
template <typename W>
W *Child(QWidget *AParent, const char *AName)
{
    auto *w = AParent->findChild<W *>(QLatin1String(AName));
    EXPECT_NE(w, nullptr) << AName;
    return w;
}

// Installs the Qt views of the backup dialogs for the test's lifetime.
class TQtViews {
public:
    TQtViews() : FViews(CreateQtBackupDialogViews()) { SetBackupDialogViews(FViews.get()); }
    // The registration holds a raw pointer to the object owned by FViews. The destructor body runs
    // before the members are destroyed, so the pointer is withdrawn while the object still exists.
    ~TQtViews() { SetBackupDialogViews(nullptr); }

private:
    std::unique_ptr<IBackupDialogViews> FViews;
};

} // namespace

TEST(FtpDialogView, OpensWithItsValuesOnTheAskedPage)
{
    struct TCase {
        int Page;
        bool Backup;
    };
    for (const TCase c : {TCase{kFtpPageGeneral, true}, TCase{kFtpPageAdvanced, false},
                          TCase{kFtpPageCertificate, true}}) {
        // The three rounds share the same checks, so a failure message needs the page to tell them
        // apart.
        SCOPED_TRACE(c.Page);
        TFtpDialog d;
        d.Setup(Sample(), c.Backup, c.Page);
        TFtpDialogView view(d);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_EQ(Child<QStackedWidget>(&view, "pcPages")->currentIndex(), c.Page);
        EXPECT_EQ(Child<QTabWidget>(&view, "pcOptions")->currentIndex(), 0);
        EXPECT_EQ(Child<QComboBox>(&view, "cbServer")->currentText(), u"ftp.example.org"_s);
        EXPECT_EQ(Child<QComboBox>(&view, "cbUser")->currentText(), u"backup"_s);
        EXPECT_EQ(Child<QComboBox>(&view, "cbDir")->currentText(), u"/daily"_s);
        EXPECT_EQ(Child<QComboBox>(&view, "cbSecure")->currentIndex(), 1);
        EXPECT_EQ(Child<QLineEdit>(&view, "edtPort")->text(), u"2121"_s);
        // The parameter is 30000 and the edit shows a thousandth of it, 30.
        EXPECT_EQ(Child<QLineEdit>(&view, "edConnTimeout")->text(), u"30"_s);
        // The sample's CertVerify of 2 selects this button.
        EXPECT_TRUE(Child<QRadioButton>(&view, "rbFingerprint")->isChecked());
        EXPECT_EQ(Child<QLineEdit>(&view, "edFingerprint")->text(), u"AA:BB"_s);
        // isHidden() tells whether the widget itself was hidden. isVisible() would also be false
        // for a widget that merely sits on a page not showing.
        EXPECT_EQ(!Child<QWidget>(&view, "btnPlaceholder")->isHidden(), c.Backup);
        // The way to the general page is open only if the dialog was opened there. The next test
        // opens on that page and can therefore move between all three.
        EXPECT_EQ(Child<QPushButton>(&view, "btnGeneral")->isEnabled(), c.Page == kFtpPageGeneral);
    }
}

TEST(FtpDialogView, ButtonsReachTheLogic)
{
    TMessageRecorder boxes;
    TFtpDialog d;
    TFtpParams p = Sample();
    // Without a host the first OK has to be refused.
    p.Host.clear();
    d.Setup(p, true, kFtpPageGeneral);
    TFtpDialogView view(d);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *pages = Child<QStackedWidget>(&view, "pcPages");

    QTest::mouseClick(Child<QPushButton>(&view, "btnAdvanced"), Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), kFtpPageAdvanced);
    QTest::mouseClick(Child<QPushButton>(&view, "btnGeneral"), Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), kFtpPageGeneral);
    QTest::mouseClick(Child<QPushButton>(&view, "btnCert"), Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), kFtpPageCertificate);

    // The security combo sets the port.
    auto *secure = Child<QComboBox>(&view, "cbSecure");
    secure->setCurrentIndex(3);
    // setCurrentIndex() doesn't emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself. The port then goes from the sample's 2121 to 990.
    Q_EMIT secure->activated(3);
    EXPECT_EQ(Child<QLineEdit>(&view, "edtPort")->text(), u"990"_s);

    // OK without a server: the message, the general page, the focus there.
    QTest::mouseClick(Child<QPushButton>(&view, "OKBtn"), Qt::LeftButton);
    EXPECT_EQ(boxes.Texts, QStringList{u"Please specify an FTP server!"_s});
    EXPECT_EQ(pages->currentIndex(), kFtpPageGeneral);
    auto *server = Child<QComboBox>(&view, "cbServer");
    QWidget *focus = QApplication::focusWidget();
    // In an editable combo box either the box or its inner edit may be the one reported as holding
    // the focus, so both are accepted.
    EXPECT_TRUE(focus == server || focus == server->lineEdit());
    EXPECT_EQ(d.ModalResult(), mrNone);

    QTest::keyClicks(server->lineEdit(), u"typed.example.org"_s);
    QTest::mouseClick(Child<QPushButton>(&view, "OKBtn"), Qt::LeftButton);
    EXPECT_EQ(d.ModalResult(), mrOk);
    EXPECT_EQ(d.CurrentParams().Host, u"typed.example.org"_s);
    // The port set by the security choice survived the refused OK.
    EXPECT_EQ(d.CurrentParams().Port, 990);
}

TEST(FtpDialogView, ProxyBoxOpensTheProxyView)
{
    // The check box opens the proxy dialog through the installed views, so they have to be in
    // place before it is clicked.
    TQtViews views;
    TFtpDialog d;
    d.Setup(Sample(), true, kFtpPageGeneral);
    TFtpDialogView view(d);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QString focused;
    WhenModal(u"FtpProxyDialog"_s, [&focused](QWidget *ADialog) {
        // The dialog is activated after it shows; its first focus comes
        // with the activation, which a loaded machine may deliver late.
        if (!QTest::qWaitFor([ADialog] {
                QWidget *w = QApplication::focusWidget();
                return w && ADialog->isAncestorOf(w);
            }, 30000))
            ADD_FAILURE() << "the proxy dialog never got the focus";
        // The wait above may have run out with no widget focused, so the pointer is tested before
        // its name is read.
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        QTest::keyClicks(ADialog->findChild<QLineEdit *>(u"edProxy"_s), u"gate"_s);
        auto *port = ADialog->findChild<QLineEdit *>(u"edtPort"_s);
        port->clear();
        QTest::keyClicks(port, u"3128"_s);
        QTest::mouseClick(ADialog->findChild<QPushButton *>(u"OKBtn"_s), Qt::LeftButton);
    });
    // The click returns after the proxy dialog has closed; the handler above is registered first
    // because it has to run during the click.
    QTest::mouseClick(Child<QCheckBox>(&view, "cbProxy"), Qt::LeftButton);
    EXPECT_EQ(focused, u"edProxy"_s);
    EXPECT_TRUE(Child<QCheckBox>(&view, "cbProxy")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(&view, "edProxyInfo")->text(), u"gate:3128"_s);
    EXPECT_TRUE(Child<QPushButton>(&view, "btnProxy")->isEnabled());
}

TEST(FtpProxyDialogView, OpensWithItsValuesAndRefusesABadPort)
{
    TMessageRecorder boxes;
    TFtpProxyDialog d;
    TFtpProxyParams proxy;
    proxy.Server = u"gate"_s;
    proxy.Port = 8021;
    proxy.Password = "pw";
    proxy.Mode = TIdFtpProxyType::fpcmOpen;
    d.Setup(proxy, true);
    TFtpProxyDialogView view(d);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(Child<QLineEdit>(&view, "edProxy")->text(), u"gate"_s);
    EXPECT_EQ(Child<QLineEdit>(&view, "edtPort")->text(), u"8021"_s);
    const auto radios = Child<QGroupBox>(&view, "rgMethod")->findChildren<QRadioButton *>();
    ASSERT_EQ(radios.size(), 6);
    // fpcmOpen belongs to the third button; further down, the fifth gives fpcmTransparent.
    EXPECT_TRUE(radios[2]->isChecked());

    // "Show password" shows it in clear while checked.
    EXPECT_EQ(view.PasswordEdit()->echoMode(), QLineEdit::Password);
    auto *show = Child<QCheckBox>(&view, "cbShowPwd");
    QTest::mouseClick(show, Qt::LeftButton, {}, QPoint(6, show->height() / 2)); // on the box itself
    EXPECT_TRUE(d.cbShowPwd.Checked());
    EXPECT_EQ(view.PasswordEdit()->echoMode(), QLineEdit::Normal);

    auto *port = Child<QLineEdit>(&view, "edtPort");
    port->clear();
    // 70000 is above 65535, the highest TCP port. OK then leaves the result at mrNone, quotes the
    // number in a box and puts the focus back on the edit.
    QTest::keyClicks(port, u"70000"_s);
    QTest::mouseClick(Child<QPushButton>(&view, "OKBtn"), Qt::LeftButton);
    EXPECT_EQ(boxes.Texts, QStringList{u"Invalid port number (70000)"_s});
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(QApplication::focusWidget(), port);

    radios[4]->click();
    port->clear();
    QTest::keyClicks(port, u"2121"_s);
    QTest::mouseClick(Child<QPushButton>(&view, "OKBtn"), Qt::LeftButton);
    ASSERT_EQ(d.ModalResult(), mrOk);
    // The edits reach the caller's parameters through Finish, which is called only after OK was
    // accepted.
    d.Finish(proxy);
    EXPECT_EQ(proxy.Port, 2121);
    EXPECT_EQ(proxy.Mode, TIdFtpProxyType::fpcmTransparent);
}
