// The password dialogs on the offscreen platform: they open with their
// values, and their buttons and keys give the results of the logic.
#include "ui/qt/PasswordDialogsView.h"

#include "ui/qt/MessageDialogsView.h"
#include "ui/qt/QtMessageService.h"
#include "ui/qt/QtPasswordService.h"

#include "ModalDriver.h"
#include "common/WidgetChild.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vl;
using test::Child;
using vl::test::WhenModal;

namespace {

// Drives the password dialogs through their service calls, each of which returns only after its
// dialog has ended. A test therefore registers a handler with WhenModal first and makes the call
// second. The handler checks the widgets while the dialog is up and presses the button or key that
// ends it; the test then compares the result and the arguments passed by reference. The last test
// opens no dialog and paints the quality bar straight from the logic object.
const QString kPasswordDialog = QStringLiteral("PasswordDialog");
const QString kNewPwdDialog = QStringLiteral("NewPwdDialog");

// Installs the Qt message boxes for one test.
struct TQtMessages {
    TQtMessageService Service;
    TQtMessages() { SetMessageService(&Service); }
    // The destructor body runs before the members are destroyed, so the registered pointer is
    // cleared while Service still exists.
    ~TQtMessages() { SetMessageService(nullptr); }
};

} // namespace

TEST(PasswordDialogsView, OkHandsOutPasswordAndKeyLength)
{
    TQtPasswordService service;
    WhenModal(kPasswordDialog, [](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Backup"));
        // The prompt goes in with a CR LF break, and the label has to show it with a bare LF.
        EXPECT_EQ(Child<QLabel>(dialog, "lblPrompt")->text(), QStringLiteral("Password for\nthe archive"));
        EXPECT_TRUE(Child<QPushButton>(dialog, "btnSkip")->isVisible());
        // The mode 3 passed in below selects rbEnc256. Clicking rbEnc128 later in this handler
        // turns it into the 1 that the caller gets back.
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbEnc256")->isChecked());
        // The caller's pwd holds "old", yet the field starts empty: AskPassword does not show the
        // value it was given.
        EXPECT_TRUE(Child<QLineEdit>(dialog, "edtPwd")->text().isEmpty());
        QTest::keyClicks(Child<QLineEdit>(dialog, "edtPwd"), QStringLiteral("secret"));
        Child<QRadioButton>(dialog, "rbEnc128")->click();
        EXPECT_FALSE(Child<QRadioButton>(dialog, "rbEnc256")->isChecked());
        Child<QPushButton>(dialog, "OKBtn")->click();
    });
    // Both start values differ from the expected results, so the checks after the call prove that
    // OK wrote them.
    QString pwd = QStringLiteral("old");
    int32_t encMode = 3;
    EXPECT_EQ(service.AskPassword(kDefaultPos, QStringLiteral("Backup"), QStringLiteral("Password for\r\nthe archive"),
                                  true, true, pwd, encMode),
              mrOk);
    EXPECT_EQ(pwd, QStringLiteral("secret"));
    EXPECT_EQ(encMode, 1);
}

// Skip answers Yes, Escape Cancel; neither hands out anything.
TEST(PasswordDialogsView, SkipAndEscapeLeaveThePassword)
{
    TQtPasswordService service;
    // The actions pair up by index with the expected results. The index also sets the flag for the
    // encryption group: i == 0 asks for it, i == 1 does not, which is why only the second action
    // checks that gbEncrypt is hidden.
    const std::function<void(QWidget *)> actions[] = {
        [](QWidget *dialog) {
            QTest::keyClicks(Child<QLineEdit>(dialog, "edtPwd"), QStringLiteral("typed"));
            Child<QPushButton>(dialog, "btnSkip")->click();
        },
        [](QWidget *dialog) {
            EXPECT_FALSE(Child<QWidget>(dialog, "gbEncrypt")->isVisible());
            // Text is typed before the dialog is left, so an unchanged pwd shows that the entry
            // was dropped and not merely missing.
            QTest::keyClicks(Child<QLineEdit>(dialog, "edtPwd"), QStringLiteral("typed"));
            QTest::keyClick(Child<QLineEdit>(dialog, "edtPwd"), Qt::Key_Escape);
        },
    };
    const TModalResult expected[] = {mrYes, mrCancel};
    for (int i = 0; i < 2; ++i) {
        WhenModal(kPasswordDialog, actions[i]);
        QString pwd = QStringLiteral("old");
        int32_t encMode = 7;
        EXPECT_EQ(service.AskPassword(kDefaultPos, QStringLiteral("FTP"), QStringLiteral("Password"), true, i == 0,
                                      pwd, encMode),
                  expected[i]);
        EXPECT_EQ(pwd, QStringLiteral("old"));
        EXPECT_EQ(encMode, 7);
    }
}

// Two different entries: the error box, and the dialog stays open until
// they match.
TEST(PasswordDialogsView, NewPasswordStaysOpenUntilBothEntriesMatch)
{
    // With the Qt message boxes installed, the mismatch error comes up as a real dialog that the
    // inner handler can find and close.
    TQtMessages messages;
    TQtPasswordService service;
    WhenModal(kNewPwdDialog, [](QWidget *dialog) {
        EXPECT_TRUE(Child<QWidget>(dialog, "paConfirm")->isVisible());
        EXPECT_FALSE(Child<QWidget>(dialog, "btnShow")->isVisible());
        QTest::keyClicks(Child<QLineEdit>(dialog, "edtPwd"), QStringLiteral("abcd"));
        QTest::keyClicks(Child<QLineEdit>(dialog, "edtRepPwd"), QStringLiteral("abce"));
        QString shown;
        // This handler has to be registered before OK is clicked. The click returns only after the
        // error box is closed, so the captured local is still alive when the handler fills it and
        // is ready for the check that follows.
        WhenModal(QStringLiteral("ShowMsgDialog"), [&shown](QWidget *box) {
            shown = box->findChild<QLabel *>(QStringLiteral("stInfo"))->text();
            box->findChild<QPushButton *>(QStringLiteral("btClose"))->click();
        });
        Child<QPushButton>(dialog, "OKBtn")->click();
        EXPECT_EQ(shown, QStringLiteral("Passwords do not match!"));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->focusWidget(), Child<QLineEdit>(dialog, "edtRepPwd"));

        auto *repeat = Child<QLineEdit>(dialog, "edtRepPwd");
        // Emptying the field makes the second entry exactly "abcd", whatever text or selection the
        // failed attempt left behind.
        repeat->clear();
        QTest::keyClicks(repeat, QStringLiteral("abcd"));
        Child<QPushButton>(dialog, "OKBtn")->click();
    });
    QString pwd = QStringLiteral("old");
    EXPECT_TRUE(service.AskNewPassword(kDefaultPos, QStringLiteral("New password"), pwd, true, false, 4));
    EXPECT_EQ(pwd, QStringLiteral("abcd"));
}

TEST(PasswordDialogsView, NewPasswordShowsItInClearOnRequest)
{
    TQtPasswordService service;
    WhenModal(kNewPwdDialog, [](QWidget *dialog) {
        auto *edit = Child<QLineEdit>(dialog, "edtPwd");
        // Unlike AskPassword, this dialog starts with the caller's password in its field, masked
        // until btnShow is clicked.
        EXPECT_EQ(edit->text(), QStringLiteral("given"));
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(Child<QWidget>(dialog, "paConfirm")->isVisible());
        auto *show = Child<QAbstractButton>(dialog, "btnShow");
        ASSERT_TRUE(show->isVisible());
        show->click();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        show->click();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    QString pwd = QStringLiteral("given");
    EXPECT_FALSE(service.AskNewPassword(kDefaultPos, QStringLiteral("Password"), pwd, false, true, 0));
    EXPECT_EQ(pwd, QStringLiteral("given"));
}

// The bar paints at any width (a width under 2 once divided by zero) and
// covers the rest with the background from the percentage on.
TEST(PasswordDialogsView, QualityBarPaintsAtAnyWidth)
{
    // The logic is declared before the bar built on its imgBar, so it is destroyed after it.
    TNewPwdDialog logic;
    logic.Prepare(QStringLiteral("T"), QString(), false, false, 0);
    TQualityBarView bar(logic.imgBar);
    // At width 0 the grab is a null pixmap, whose width is 0 as well, so one check fits all three
    // sizes.
    for (int width : {0, 1, 2}) {
        bar.setFixedSize(width, 18);
        EXPECT_EQ(bar.grab().width(), width);
    }
    bar.setFixedSize(120, 18);
    // 38 % of 120 pixels is about 46, so x = 2 samples the coloured part and x = 110 the
    // background. Row 9 is the middle of the 18 pixel height.
    logic.edtPwd.UserEdit(QStringLiteral("Ab1!")); // 38 %
    const QImage image = bar.grab().toImage();
    const QColor start = image.pixelColor(2, 9);
    EXPECT_GT(start.red(), 200);
    EXPECT_LT(start.green(), 40);
    EXPECT_EQ(image.pixelColor(110, 9), bar.palette().color(QPalette::Window));
}
