// VlStarter's mail settings and application dialogs on the offscreen
// platform: each opens with the logic's values, and its controls reach the
// logic.
#include "starter/qt/AppDialogView.h"
#include "starter/qt/MailDialogView.h"

#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vl;
using namespace Qt::StringLiterals;
using test::Child;
using test::WhenModal;

namespace {

// Installs the views of both dialogs before each test and releases them afterwards, so no test
// depends on what another left registered. Each test hands WhenModal its clicks and checks before
// it calls Execute: that call returns only once the dialog closes, and the closing click is part
// of those steps. What the user entered is then checked on the arguments passed to Execute and on
// the dialog object.
class StarterDialogViewsTest : public ::testing::Test {
protected:
    StarterDialogViewsTest()
    {
        MailDlg::InstallMailDialogView();
        StarterMain::InstallAppDialogView();
    }
    ~StarterDialogViewsTest() override
    {
        MailDlg::ReleaseMailDialogView();
        StarterMain::ReleaseAppDialogView();
    }
};

// The tests count on these values: two recipients separated by a comma give two list rows, and the
// six characters of the password give six masking dots.
MailDlg::TMailData Sample()
{
    MailDlg::TMailData data;
    data.SMTP = u"smtp.example.org"_s;
    data.Password = u"secret"_s;
    data.Recipients = u"a@example.org,b@example.org"_s;
    data.Port = 465;
    data.SecureMode = TSecTransfer::stImplicit;
    return data;
}

// Chooses an item as the user does.
void Choose(QComboBox *ACombo, int AIndex)
{
    ACombo->setCurrentIndex(AIndex);
    // setCurrentIndex alone does not emit activated, which Qt keeps for a user's choice, so a
    // handler connected to that signal would not run without this line.
    Q_EMIT ACombo->activated(AIndex);
}

} // namespace

TEST_F(StarterDialogViewsTest, MailDialogShowsAndTakesTheSettings)
{
    test::TNewPassword pwd;
    // Has to be set before Execute, because the click on btnPwd takes this text while the dialog
    // is open.
    pwd.Typed = u"new password"_s;
    WhenModal(u"StarterMailDialogView"_s, [](QWidget *w) {
        EXPECT_EQ(Child<QComboBox>(w, "cbServer")->currentText(), u"smtp.example.org"_s);
        EXPECT_EQ(Child<QListWidget>(w, "lbRecipients")->count(), 2);
        // The field shows one dot per character and not the password itself: 6 for "secret", later
        // 12 for "new password", its space included.
        EXPECT_EQ(Child<QLineEdit>(w, "edPwd")->text(), QString(6, QChar(0x25CF)));
        auto *enabled = Child<QCheckBox>(w, "cbEnabled");
        EXPECT_TRUE(enabled->isVisible());
        EXPECT_EQ(enabled->text(), u"Send mail on errors"_s);
        EXPECT_FALSE(Child<QCheckBox>(w, "cbShowPwd")->isVisible());
        enabled->click();
        // The enum value serves as the item index, so the list must keep the enum's order.
        // Choosing stNone also moves the port from 465 to 25.
        Choose(Child<QComboBox>(w, "cbSecure"), int(TSecTransfer::stNone));
        EXPECT_EQ(Child<QLineEdit>(w, "edPort")->text(), u"25"_s);
        Child<QPushButton>(w, "btnPwd")->click();
        EXPECT_EQ(Child<QLineEdit>(w, "edPwd")->text(), QString(12, QChar(0x25CF)));
        Child<QPushButton>(w, "OKBtn")->click();
    });
    MailDlg::TMailDialog dialog;
    MailDlg::TMailData data = Sample();
    ASSERT_TRUE(dialog.Execute(u"Send mail on errors"_s, false, data));
    EXPECT_TRUE(data.Enabled);
    EXPECT_EQ(data.SecureMode, TSecTransfer::stNone);
    EXPECT_EQ(data.Port, 25);
    EXPECT_EQ(data.Password, u"new password"_s);
}

TEST_F(StarterDialogViewsTest, MailDialogRefusalKeepsItOpen)
{
    test::TMessageRecorder boxes;
    bool focused = false;
    WhenModal(u"StarterMailDialogView"_s, [&focused](QWidget *w) {
        Child<QComboBox>(w, "cbServer")->setEditText(QString());
        // The focus elsewhere first, so that only the refusal can move it.
        Child<QLineEdit>(w, "edSubject")->setFocus();
        Child<QPushButton>(w, "OKBtn")->click();
        EXPECT_TRUE(w->isVisible());
        auto *server = Child<QComboBox>(w, "cbServer");
        // In an editable combo box the focus may be on the box or on a child such as its line
        // edit, so both count.
        focused = w->focusWidget() == server || server->isAncestorOf(w->focusWidget());
        // The refused OK left the dialog open, so Execute returns only through this click.
        Child<QPushButton>(w, "CancelBtn")->click();
    });
    MailDlg::TMailDialog dialog;
    MailDlg::TMailData data = Sample();
    EXPECT_FALSE(dialog.Execute(QString(), true, data));
    EXPECT_EQ(boxes.Texts, QStringList{u"Please specify an SMTP server!"_s});
    EXPECT_TRUE(focused);
    // The server text was emptied in the dialog, but cancelling must leave the caller's data as it
    // was.
    EXPECT_EQ(data.SMTP, u"smtp.example.org"_s);
}

TEST_F(StarterDialogViewsTest, AppDialogStartsTheApplicationText)
{
    const QString program = test::MakeTempDir() + u"/run"_s;
    test::PutFile(program, "#!/bin/sh\n");
    ::chmod(program.toUtf8().constData(), 0755);
    WhenModal(u"StarterAppDialogView"_s, [program](QWidget *w) {
        EXPECT_EQ(Child<QLineEdit>(w, "edUser")->text(), u"alice"_s);
        Child<QComboBox>(w, "cbApp")->setEditText(program + u" --now"_s);
        w->resize(640, 200);
        Child<QPushButton>(w, "btnStartApp")->click();
    });
    // One object serves both opens, since it carries Width and Height from the first to the
    // second.
    StarterMain::TAppDialog dialog;
    QString user = u"alice"_s, pwd = u"stored"_s, app;
    ASSERT_TRUE(dialog.Execute(user, pwd, app));
    EXPECT_EQ(dialog.Mode, StarterMain::TAppMode::amApp);
    EXPECT_EQ(app, program + u" --now"_s);
    EXPECT_EQ(pwd, u"stored"_s);
    // The size the window had is kept for the next start.
    EXPECT_EQ(dialog.Width, 640);
    EXPECT_EQ(dialog.Height, 200);

    // The next open shows that size, not the one the layout asks for.
    QSize shown, natural;
    WhenModal(u"StarterAppDialogView"_s, [&shown, &natural](QWidget *w) {
        shown = w->size();
        natural = w->sizeHint();
        Child<QPushButton>(w, "CloseBtn")->click();
    });
    EXPECT_FALSE(dialog.Execute(user, pwd, app));
    // If the layout asked for 640 x 200 by itself, the last check would pass even with the stored
    // size ignored.
    ASSERT_NE(natural, QSize(640, 200)) << "the stored size must differ from the layout's";
    EXPECT_EQ(shown, QSize(640, 200));
}
