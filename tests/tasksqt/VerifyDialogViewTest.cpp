// The verify window on the offscreen platform: it shows the logic's state,
// the user's clicks and entries reach the logic (verify modes, the server
// location, the age pages, the save question on closing), no command acts
// during a run, and it runs modally until "Close".
#include "tasks/qt/VerifyDialogView.h"

#include "backup/editor/BackupForm.h"
#include "backup/run/MainServices.h"
#include "backupqt/QtBackupViews.h"
#include "common/FileDialogs.h"
#include "FtpDialogAnswer.h"
#include "ModalTaskWindow.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "tasks/VerifyDialog.h"
#include "uiqt/ModalDriver.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

class VerifyDialogViewTest : public ::testing::Test {
protected:
    VerifyDialogViewTest()
    {
        SetDefaultSettings(VlSettings);
        W.FormCreate();
    }

    TMessageRecorder Messages;
    TBackupForm Form;
    TVerifyDialog W{Form};
};

TEST_F(VerifyDialogViewTest, ShowsTheLogicsState)
{
    TVerifyDialogView view(W);
    view.show();
    EXPECT_TRUE(W.Visible);
    EXPECT_EQ(view.windowTitle(), WindowCaption(u"Verify backed-up files"_s, QString()));
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbSeparate")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbLocal")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbtOrigin")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&view, "UnpackCB")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(&view, "cbDecrypt")->isChecked());
    EXPECT_FALSE(Child<QComboBox>(&view, "cbDest")->isEnabled());
    EXPECT_EQ(Child<QLabel>(&view, "lbFilter")->text(), u"All files"_s);
    EXPECT_TRUE(Child<QLabel>(&view, "lbBakSec")->text().startsWith(u"Directories with prefix"_s));
    EXPECT_FALSE(Child<QStackedWidget>(&view, "pcAge")->isVisible());
    EXPECT_FALSE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());
    // No scheduler here: "Scheduled tasks" stays off.
    EXPECT_FALSE(Child<QAbstractButton>(&view, "bbSchedule")->isEnabled());
    EXPECT_TRUE(Child<QAbstractButton>(&view, "bbStart")->isEnabled());
}

// The zip modes: a location that names an archive asks nothing; a folder
// asks for the archive. Either way the controls of separate files go.
TEST_F(VerifyDialogViewTest, ZipModesThroughTheView)
{
    TFileDialogs files;
    const QString dir = MakeTempDir(u"vview"_s);
    const QString zip = dir + u"/all.zip"_s;
    WriteBytes(zip, "PK");
    W.cbSource.SetText(zip);
    TVerifyDialogView view(W);
    view.show();
    auto *source = Child<QComboBox>(&view, "cbSource");
    auto *decrypt = Child<QCheckBox>(&view, "cbDecrypt");
    decrypt->click();
    EXPECT_TRUE(W.cbDecrypt.Checked());

    Child<QRadioButton>(&view, "rbZipSingle")->click();
    EXPECT_EQ(W.VerifyMode, kVerifySingleZip);
    EXPECT_TRUE(files.OpenAsked.empty());
    EXPECT_EQ(source->currentText(), zip);
    EXPECT_FALSE(decrypt->isVisible());
    EXPECT_FALSE(decrypt->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(&view, "UnpackCB")->isVisible());
    EXPECT_FALSE(Child<QRadioButton>(&view, "rbtOrigin")->isVisible());
    EXPECT_FALSE(Child<QWidget>(&view, "gbSecCopies")->isVisible());
    EXPECT_FALSE(Child<QRadioButton>(&view, "rbFtp")->isEnabled());

    Child<QRadioButton>(&view, "rbSeparate")->click();
    EXPECT_EQ(source->currentText(), dir);
    EXPECT_TRUE(decrypt->isVisible());

    files.OpenNames = {dir + u"/other.zip"_s};
    Child<QRadioButton>(&view, "rbZipSingle")->click();
    ASSERT_EQ(files.OpenAsked.size(), 1u);
    EXPECT_EQ(files.OpenAsked[0].Title, u"Select zip archive for verification"_s);
    EXPECT_EQ(source->currentText(), dir + u"/other.zip"_s);
    EXPECT_TRUE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());
}

// "FTP server directory": cancelled, the local page stays; confirmed, the
// server page shows the address and the security copies go.
TEST_F(VerifyDialogViewTest, ServerLocationCancelledStaysLocal)
{
    TQtBackupViews dialogs;
    TVerifyDialogView view(W);
    view.show();
    auto *pages = Child<QStackedWidget>(&view, "pcLocation");
    auto *local = Child<QRadioButton>(&view, "rbLocal");
    auto *ftp = Child<QRadioButton>(&view, "rbFtp");

    AnswerFtpDialog(QString());
    ftp->click();
    EXPECT_TRUE(local->isChecked());
    EXPECT_FALSE(ftp->isChecked());
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(Child<QComboBox>(&view, "cbSource")->isVisible());
    EXPECT_FALSE(W.VfFtp);
    EXPECT_FALSE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());

    AnswerFtpDialog(u"ftp.example.org"_s);
    ftp->click();
    EXPECT_TRUE(ftp->isChecked());
    EXPECT_EQ(pages->currentIndex(), 1);
    auto *address = Child<QLineEdit>(&view, "edtFtp");
    EXPECT_TRUE(address->isVisible());
    EXPECT_TRUE(address->isReadOnly());
    EXPECT_TRUE(address->text().startsWith(u"ftp://ftp.example.org:21/"_s));
    EXPECT_FALSE(Child<QWidget>(&view, "gbSecCopies")->isVisible());
    EXPECT_FALSE(Child<QRadioButton>(&view, "rbZipDir")->isEnabled());
    EXPECT_TRUE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());
}

TEST_F(VerifyDialogViewTest, AgePagesFollowTheChoice)
{
    TVerifyDialogView view(W);
    view.show();
    auto *age = Child<QStackedWidget>(&view, "pcAge");
    auto *unit = Child<QComboBox>(&view, "cbUnit");
    Child<QRadioButton>(&view, "rbAgeNewer")->click();
    EXPECT_EQ(W.AgeMode, 4);
    EXPECT_TRUE(age->isVisible());
    EXPECT_EQ(age->currentIndex(), 0);
    unit->setFocus();
    QTest::keyClick(unit, Qt::Key_Down);
    EXPECT_EQ(W.AgeMode, 6);
    EXPECT_EQ(Child<QLineEdit>(&view, "reCount")->toolTip(), u"Enter number of weeks"_s);
    // "All older than" starts again with days.
    Child<QRadioButton>(&view, "rbAgeOlder")->click();
    EXPECT_EQ(W.AgeMode, 3);
    EXPECT_EQ(unit->currentIndex(), 0);
    Child<QRadioButton>(&view, "rbAgeSince")->click();
    EXPECT_EQ(W.AgeMode, 2);
    EXPECT_EQ(age->currentIndex(), 1);
    Child<QRadioButton>(&view, "rbAgeAll")->click();
    EXPECT_FALSE(age->isVisible());

    auto *count = Child<QLineEdit>(&view, "reCount");
    Child<QRadioButton>(&view, "rbAgeOlder")->click();
    count->setFocus();
    count->selectAll();
    QTest::keyClicks(count, u"42"_s);
    EXPECT_EQ(W.reCount.Value(), 42);
}

// "Close" on a changed, unsaved task asks "Save verify task?": Cancel
// keeps the window open, No closes it.
TEST_F(VerifyDialogViewTest, CloseAsksToSaveTheChangedTask)
{
    TVerifyDialogView view(W);
    view.show();
    auto *source = Child<QComboBox>(&view, "cbSource");
    source->setFocus();
    QTest::keyClicks(source, u"/srv/backup"_s);
    EXPECT_EQ(W.cbSource.Text(), u"/srv/backup"_s);
    EXPECT_TRUE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());

    Messages.Answer = mrCancel;
    Child<QPushButton>(&view, "bbClose")->click();
    EXPECT_EQ(Messages.Texts, QStringList{u"Save verify task?"_s});
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(W.Visible);

    Messages.Answer = mrNo;
    Child<QPushButton>(&view, "bbClose")->click();
    EXPECT_EQ(Messages.Texts.size(), 2);
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(W.Visible);
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
}

// During a run the widgets of every command are off, Esc does not close
// the window; afterwards they are back.
TEST_F(VerifyDialogViewTest, CommandsAreOffDuringARun)
{
    TVerifyDialogView view(W);
    view.show();
    const char *const names[] = {"bbStart", "bbLoad", "bbSaveAs", "bbClose", "bbSelSource", "rbZipSingle",
                                 "rbAgeOlder", "cbSendMail", "UnpackCB", "cbSource"};
    W.RunActive = true;
    W.UpdateRunState();
    for (const char *name : names)
        EXPECT_FALSE(Child<QWidget>(&view, name)->isEnabled()) << name;
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(view.isVisible());
    W.RunActive = false;
    W.UpdateRunState();
    for (const char *name : names)
        EXPECT_TRUE(Child<QWidget>(&view, name)->isEnabled()) << name;
}

TEST_F(VerifyDialogViewTest, RunsModallyUntilClosed)
{
    TVerifyDialogView view(W);
    ExpectRunsModallyUntilClosed(view, W, u"VerifyDialog"_s);
}

TEST_F(VerifyDialogViewTest, EscapeClosesTheUnchangedWindowWithoutAQuestion)
{
    TVerifyDialogView view(W);
    ExpectEscapeClosesTheUnchangedWindow(view, W, u"VerifyDialog"_s, Messages.Texts);
}

// "Load verify task" and "Save verify task as new file" in the window put
// the file among the user's verify tasks.
TEST_F(VerifyDialogViewTest, LoadAndSaveAsListTheTask)
{
    struct TListingMain : TNullBuMainForm {
        void AddVerifyTask(const QString &AFileName) override { Added << AFileName; }
        QStringList Added;
    } main;
    SetBuMainForm(&main);
    const QString dir = MakeTempDir(u"vlist"_s);
    const QString task = dir + u"/Weekly.vfj"_s;
    WriteBytes(task, "[Verify]\r\nSource=/bak\r\n");
    TFileDialogs files;
    files.OpenNames = {task};
    files.SaveNames = {dir + u"/Copy.vfj"_s};
    TVerifyDialogView view(W);
    view.show();
    Child<QAbstractButton>(&view, "bbLoad")->click();
    EXPECT_EQ(Child<QComboBox>(&view, "cbSource")->currentText(), u"/bak"_s);
    Child<QAbstractButton>(&view, "bbSaveAs")->click();
    EXPECT_EQ(main.Added, (QStringList{task, dir + u"/Copy.vfj"_s}));
    SetBuMainForm(nullptr);
}

// A new task whose archive name is a pattern asks for the archive before
// the window opens; the window then shows the chosen archive.
TEST_F(VerifyDialogViewTest, ArchivePatternIsChosenBeforeTheWindowOpens)
{
    const QString dir = MakeTempDir(u"vpattern"_s);
    const QString zip = dir + u"/VL-Zip-2026-12-01.zip"_s;
    WriteBytes(zip, "PK");
    TFileDialogs files;
    files.OpenNames = {zip};
    TVerifyDialogView view(W);
    QString shown;
    WhenModal(u"VerifyDialog"_s, [&shown](QWidget *D) {
        shown = Child<QComboBox>(D, "cbSource")->currentText();
        Child<QPushButton>(D, "bbClose")->click();
    });
    Messages.Answer = mrNo;
    W.VerifyDir(QString(), dir + u"/VL-Zip-*.zip"_s, QString(), QString(), u"?"_s, 4, false);
    ASSERT_EQ(files.OpenAsked.size(), 1u);
    EXPECT_EQ(files.OpenAsked[0].FileName, u"VL-Zip-2026-12-01.zip"_s);
    EXPECT_EQ(shown, zip);
}

// At a remembered place near an edge of the screen the window still lies
// on it, title bar included.
TEST_F(VerifyDialogViewTest, FitsTheScreenWherePlaced)
{
    TVerifyDialogView view(W);
    ExpectFitsTheScreenWherePlaced(view, W, u"VerifyDialog"_s);
}

} // namespace
