// The restore window on the offscreen platform: it shows the logic's
// state, the user's clicks and entries reach the logic, and it runs
// modally until "Close".
#include "tasks/qt/RestoreDialogView.h"

#include "backup/editor/BackupForm.h"
#include "backupqt/QtBackupViews.h"
#include "FtpDialogAnswer.h"
#include "ModalTaskWindow.h"
#include "common/MessageRecorder.h"
#include "common/WidgetChild.h"
#include "tasks/RestoreDialog.h"
#include "uiqt/ModalDriver.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include "ui/AccessKeys.h"

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Members are built in the order they are declared and destroyed in reverse: W takes Form in its
// initializer, so Form has to stay above it. Each test builds its view as a local on top of W, so
// the view is gone before the logic it shows.
class RestoreDialogViewTest : public ::testing::Test {
protected:
    RestoreDialogViewTest() { W.FormCreate(); }

    TMessageRecorder Messages;
    TBackupForm Form;
    TRestoreDialog W{Form};
};

// Searches all levels below AGroup and gives the first checked button, or null when none is
// checked, so callers test the result before reading its text.
QRadioButton *CheckedRadio(QWidget *AGroup)
{
    for (QRadioButton *radio : AGroup->findChildren<QRadioButton *>())
        if (radio->isChecked())
            return radio;
    return nullptr;
}

TEST_F(RestoreDialogViewTest, ShowsTheLogicsState)
{
    TRestoreDialogView view(W);
    // isVisible() is false for every child of a window that is not shown, so the visibility checks
    // mean something only after this call.
    view.show();
    EXPECT_TRUE(W.Visible);
    EXPECT_EQ(view.windowTitle(), u"Restore files from backup"_s);
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbSeparate")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&view, "cbGz")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(&view, "cbSummary")->isEnabled());
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbFtp")->isEnabled());
    EXPECT_EQ(Child<QLabel>(&view, "lbBakSec")->text(), u"Disabled"_s);
    EXPECT_EQ(Child<QLineEdit>(&view, "edFilter")->text(), u"All files"_s);
    QRadioButton *overwrite = CheckedRadio(Child<QGroupBox>(&view, "rgOverwrite"));
    ASSERT_NE(overwrite, nullptr);
    EXPECT_EQ(WithoutAccessKey(overwrite->text()), u"existing files when older"_s);
    EXPECT_FALSE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());
    EXPECT_FALSE(Child<QStackedWidget>(&view, "pcAge")->isVisible());

    // The logic changes the form: the view follows.
    W.cbSource.SetText(u"/media/b/all.zip"_s);
    // No widget is touched here, so the checks below prove that the setter itself updates the
    // view. The mode acts in two ways: rbFtp is only disabled, while rbOrigin and cbGz disappear.
    W.SetRestMode(kRestSingleZip, true);
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbZipSingle")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(&view, "rbFtp")->isEnabled());
    EXPECT_FALSE(Child<QRadioButton>(&view, "rbOrigin")->isVisible());
    EXPECT_FALSE(Child<QCheckBox>(&view, "cbGz")->isVisible());
    EXPECT_EQ(Child<QComboBox>(&view, "cbSource")->currentText(), u"/media/b/all.zip"_s);
    W.cbSecCopies.SetChecked(true);
    EXPECT_NE(Child<QLabel>(&view, "lbBakSec")->text(), u"Disabled"_s);
}

TEST_F(RestoreDialogViewTest, UserActionsReachTheLogic)
{
    TRestoreDialogView view(W);
    view.show();
    // One click has to travel the whole way round: the check box sets the logic's state, that
    // marks the task as changed, and the changed status enables bbSave, which is off in a fresh
    // window.
    Child<QCheckBox>(&view, "cbEmptyDirs")->click();
    EXPECT_TRUE(W.cbEmptyDirs.Checked());
    EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    EXPECT_TRUE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());

    // AgeMode holds the kind of limit and its unit in one number: "older" starts at 3, two units
    // further down gives 7, and the date choice gives 11. The page of pcAge follows the kind, 0
    // for count and unit, 1 for the date.
    Child<QRadioButton>(&view, "rbAgeOlder")->click();
    EXPECT_EQ(W.AgeMode, 3);
    auto *age = Child<QStackedWidget>(&view, "pcAge");
    EXPECT_TRUE(age->isVisible());
    EXPECT_EQ(age->currentIndex(), 0);
    auto *unit = Child<QComboBox>(&view, "cbUnit");
    unit->setFocus();
    QTest::keyClick(unit, Qt::Key_Down);
    QTest::keyClick(unit, Qt::Key_Down);
    EXPECT_EQ(W.AgeMode, 7);
    Child<QRadioButton>(&view, "rbAgeDate")->click();
    EXPECT_EQ(W.AgeMode, 11);
    EXPECT_EQ(age->currentIndex(), 1);

    auto *dest = Child<QComboBox>(&view, "cbDest");
    EXPECT_FALSE(dest->isEnabled());
    // A disabled widget ignores key events, so the destination can be typed only after this choice
    // has enabled the field.
    Child<QRadioButton>(&view, "rbSelected")->click();
    EXPECT_TRUE(dest->isEnabled());
    dest->setFocus();
    QTest::keyClicks(dest, u"/srv/restore"_s);
    EXPECT_EQ(W.cbDest.Text(), u"/srv/restore"_s);

    auto *count = Child<QLineEdit>(&view, "edCount");
    count->setFocus();
    // Without the selection the digits would be inserted into the number already there instead of
    // replacing it.
    count->selectAll();
    QTest::keyClicks(count, u"42"_s);
    EXPECT_EQ(W.edCount.Value(), 42);
}

// "FTP server directory": a cancelled FTP settings dialog stays on the
// local page; a confirmed one shows the server page with the address and
// "FTP connection", and leaves out what only a local backup offers.
TEST_F(RestoreDialogViewTest, ServerLocationShowsTheFtpPage)
{
    TQtBackupViews dialogs;
    TRestoreDialogView view(W);
    view.show();
    auto *pages = Child<QStackedWidget>(&view, "pcLocation");
    auto *local = Child<QRadioButton>(&view, "rbLocal");
    auto *ftp = Child<QRadioButton>(&view, "rbFtp");
    auto *address = Child<QLineEdit>(&view, "edFtp");
    auto *connection = Child<QPushButton>(&view, "bbFtp");
    auto *archiveBit = Child<QCheckBox>(&view, "cbArchBit");
    EXPECT_EQ(pages->currentIndex(), 0);

    // The answer is set up before the click because the dialog is modal: click() returns only once
    // it has closed. An empty host makes the helper press Cancel.
    AnswerFtpDialog(QString());
    ftp->click();
    // The click had already moved the check mark to rbFtp, so after Cancel the logic has to put it
    // back on rbLocal.
    EXPECT_TRUE(local->isChecked());
    EXPECT_FALSE(ftp->isChecked());
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(Child<QComboBox>(&view, "cbSource")->isVisible());
    EXPECT_FALSE(address->isVisible());
    EXPECT_FALSE(archiveBit->isChecked());

    AnswerFtpDialog(u"ftp.example.org"_s);
    ftp->click();
    EXPECT_TRUE(ftp->isChecked());
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(address->isVisible());
    EXPECT_TRUE(address->isReadOnly());
    // The helper types only a host and a user; port 21 and the root path are filled in by the
    // program, and the user does not appear in the address.
    EXPECT_EQ(address->text(), u"ftp://ftp.example.org:21/"_s);
    EXPECT_TRUE(connection->isVisible());
    EXPECT_TRUE(archiveBit->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(&view, "rbZipDir")->isEnabled());
    EXPECT_FALSE(Child<QRadioButton>(&view, "rbZipSingle")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&view, "gbSecCopies")->isVisible());
    EXPECT_FALSE(Child<QCheckBox>(&view, "cbSync")->isVisible());

    AnswerFtpDialog(u"other.example.org"_s);
    connection->click();
    EXPECT_EQ(address->text(), u"ftp://other.example.org:21/"_s);

    // Going back to the local page opens no dialog, so no answer is prepared. It must undo what
    // the server page changed, including the archive bit box that was checked there.
    local->click();
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(archiveBit->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbZipSingle")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(&view, "gbSecCopies")->isVisible());
}

TEST_F(RestoreDialogViewTest, RunsModallyUntilClosed)
{
    TRestoreDialogView view(W);
    // The helper opens the window through W.OnShowModal and fails if that hook is empty, so the
    // view is built first and not shown here.
    ExpectRunsModallyUntilClosed(view, W, u"RestoreDialog"_s);
}

TEST_F(RestoreDialogViewTest, EscapeClosesTheUnchangedWindowWithoutAQuestion)
{
    TRestoreDialogView view(W);
    // The helper opens the window once per focusable field and compares only the texts added
    // during that opening, so it needs the live list in Messages.
    ExpectEscapeClosesTheUnchangedWindow(view, W, u"RestoreDialog"_s, Messages.Texts);
}

// At a remembered place near an edge of the screen the window still lies
// on it, title bar included.
TEST_F(RestoreDialogViewTest, FitsTheScreenWherePlaced)
{
    TRestoreDialogView view(W);
    // The same view is opened three times, with W.WindowPos set each time: near the bottom, above
    // the top and near the right edge.
    ExpectFitsTheScreenWherePlaced(view, W, u"RestoreDialog"_s);
}

} // namespace
