// The cleanup window on the offscreen platform: every control of the logic
// has its widget, the widgets show the logic's state (the subject's
// captions and groups included), clicks and entries reach the logic, no
// command acts during a run, and it runs modally until "Close".
#include "tasks/qt/CleanUpDialogView.h"

#include "backup/editor/BackupForm.h"
#include "ModalTaskWindow.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "tasks/CleanUpDialog.h"
#include "uiqt/ModalDriver.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>

#include "ui/AccessKeys.h"

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

class CleanUpDialogViewTest : public ::testing::Test {
protected:
    CleanUpDialogViewTest()
    {
        SetDefaultSettings(VlSettings);
        W.FormCreate();
    }

    // The radio button of the subject AIndex (kCu...), as the group made it.
    static QAbstractButton *SubjectButton(QWidget *AView, int AIndex)
    {
        auto *buttons = Child<QGroupBox>(AView, "rgSubject")->findChild<QButtonGroup *>();
        return buttons ? buttons->button(AIndex) : nullptr;
    }

    TMessageRecorder Messages;
    TBackupForm Form;
    TCleanUpDialog W{Form};
};

// Every control state the window has is shown by a widget of the form,
// under its own name.
TEST_F(CleanUpDialogViewTest, EveryControlHasItsWidget)
{
    TCleanUpDialogView view(W);
    const std::pair<const char *, const TControlState *> controls[] = {
        {"rbLocal", &W.rbLocal},         {"rbFtp", &W.rbFtp},
        {"pcLocation", &W.pcLocation},   {"cbDirectory", &W.cbDirectory},
        {"bbSelDir", &W.bbSelDir},       {"bbVolume", &W.bbVolume},
        {"bbAccount", &W.bbAccount},     {"edtFtp", &W.edtFtp},
        {"bbFtp", &W.bbFtp},             {"rgSubject", &W.rgSubject},
        {"gbAge", &W.gbAge},             {"rbAgeAll", &W.rbAgeAll},
        {"rbAgeOlder", &W.rbAgeOlder},   {"rbAgeBefore", &W.rbAgeBefore},
        {"rbAgeSince", &W.rbAgeSince},   {"pcAge", &W.pcAge},
        {"reCount", &W.reCount},         {"cbUnit", &W.cbUnit},
        {"dpDate", &W.dpDate},           {"gbTypes", &W.gbTypes},
        {"rbTypeAll", &W.rbTypeAll},     {"rbTypeOnly", &W.rbTypeOnly},
        {"rbTypeExcept", &W.rbTypeExcept}, {"edTypes", &W.edTypes},
        {"bbTypes", &W.bbTypes},         {"cbCompressed", &W.cbCompressed},
        {"cbIgnoreEnc", &W.cbIgnoreEnc}, {"gbFilter", &W.gbFilter},
        {"lbFilter", &W.lbFilter},       {"bbFilter", &W.bbFilter},
        {"pcOptions", &W.pcOptions},     {"rbSyncOff", &W.rbSyncOff},
        {"rbSyncOrigin", &W.rbSyncOrigin}, {"rbSyncDir", &W.rbSyncDir},
        {"pcSync", &W.pcSync},           {"bbDriveId", &W.bbDriveId},
        {"cbSyncDir", &W.cbSyncDir},     {"bbSelSyncDir", &W.bbSelSyncDir},
        {"cbFreeSpace", &W.cbFreeSpace}, {"edSpace", &W.edSpace},
        {"cbSecAge", &W.cbSecAge},       {"reSecCount", &W.reSecCount},
        {"cbSecUnit", &W.cbSecUnit},     {"gbSecCopies", &W.gbSecCopies},
        {"lbBakSec", &W.lbBakSec},       {"lbSyncSec", &W.lbSyncSec},
        {"bbSecSettings", &W.bbSecSettings}, {"gbOptions", &W.gbOptions},
        {"cbRetainDirs", &W.cbRetainDirs}, {"cbRecycle", &W.cbRecycle},
        {"cbRetainRoot", &W.cbRetainRoot}, {"bbLogSettings", &W.bbLogSettings},
        {"lbLogMode", &W.lbLogMode},     {"bbShowLog", &W.bbShowLog},
        {"cbSendMail", &W.cbSendMail},   {"bbMailEdit", &W.bbMailEdit},
        {"bbLoad", &W.bbLoad},           {"bbSave", &W.bbSave},
        {"bbSaveAs", &W.bbSaveAs},       {"bbSchedule", &W.bbSchedule},
        {"bbStart", &W.bbStart},         {"bbClose", &W.bbClose},
        {"bbVersion", &W.bbVersion},
    };
    for (const auto &[name, state] : controls) {
        QWidget *widget = view.WidgetOf(*state);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->objectName(), QString::fromLatin1(name));
    }
}

// The free-space size shows whole beside its long check box: the default
// size and one given in bytes, as the window first opens.
TEST_F(CleanUpDialogViewTest, FreeSpaceSizeShowsWhole)
{
    TCleanUpDialogView view(W);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *size = Child<QLineEdit>(&view, "edSpace");
    const int frame = size->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, size);
    for (const int64_t bytes : {kCuDefaultSpaceSize, int64_t(5000000000)}) {
        W.SetSpaceSize(bytes);
        const QString text = size->text();
        EXPECT_EQ(text, W.edSpace.Text());
        EXPECT_TRUE(text.front().isDigit()) << text.toStdString();
        // The line edit's own margins: 2 pixels a side inside its frame.
        EXPECT_GE(size->width(), size->fontMetrics().horizontalAdvance(text) + 2 * frame + 4) << text.toStdString();
        EXPECT_TRUE(size->isVisible());
    }
}

TEST_F(CleanUpDialogViewTest, ShowsTheLogicsState)
{
    TCleanUpDialogView view(W);
    view.show();
    EXPECT_TRUE(W.Visible);
    EXPECT_EQ(view.windowTitle(), WindowCaption(u"Clean up backup directory"_s, QString()));
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbLocal")->isChecked());
    ASSERT_NE(SubjectButton(&view, kCuFiles), nullptr);
    EXPECT_EQ(WithoutAccessKey(SubjectButton(&view, kCuSecCopies)->text()), u"Only security backups"_s);
    EXPECT_TRUE(SubjectButton(&view, kCuFiles)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbAgeOlder")->isChecked());
    EXPECT_EQ(Child<QComboBox>(&view, "cbUnit")->currentText(), u"weeks"_s);
    EXPECT_EQ(Child<QLineEdit>(&view, "reCount")->text(), u"4"_s);
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbTypeAll")->isChecked());
    EXPECT_FALSE(Child<QLineEdit>(&view, "edTypes")->isEnabled());
    EXPECT_TRUE(Child<QCheckBox>(&view, "cbCompressed")->isChecked());
    EXPECT_EQ(Child<QLabel>(&view, "lbFilter")->text(), u"All files"_s);
    EXPECT_EQ(WithoutAccessKey(Child<QGroupBox>(&view, "gbSecCopies")->title()), u"Preserve security copies"_s);
    EXPECT_EQ(WithoutAccessKey(Child<QPushButton>(&view, "bbStart")->text()), u"Show and delete\nselected files"_s);
    EXPECT_TRUE(Child<QRadioButton>(&view, "rbSyncOff")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&view, "cbFreeSpace")->isVisible());
    EXPECT_FALSE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());
    // No scheduler here: "Scheduled tasks" stays off.
    EXPECT_FALSE(Child<QAbstractButton>(&view, "bbSchedule")->isEnabled());
    EXPECT_TRUE(Child<QAbstractButton>(&view, "bbStart")->isEnabled());
}

// A subject clicked in the window changes what the window shows.
TEST_F(CleanUpDialogViewTest, SubjectClicksChangeTheWindow)
{
    TCleanUpDialogView view(W);
    view.show();
    SubjectButton(&view, kCuRootDirs)->click();
    EXPECT_EQ(W.rgSubject.ItemIndex(), kCuRootDirs);
    EXPECT_EQ(WithoutAccessKey(Child<QGroupBox>(&view, "gbAge")->title()), u"Age of root directories"_s);
    EXPECT_EQ(WithoutAccessKey(Child<QGroupBox>(&view, "gbFilter")->title()), u"Filter for directories"_s);
    EXPECT_EQ(WithoutAccessKey(Child<QPushButton>(&view, "bbStart")->text()), u"Show and delete\nselected directories"_s);
    EXPECT_FALSE(Child<QGroupBox>(&view, "gbTypes")->isVisible());
    EXPECT_FALSE(Child<QStackedWidget>(&view, "pcOptions")->isVisible());
    EXPECT_TRUE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());

    SubjectButton(&view, kCuSecCopies)->click();
    auto *options = Child<QStackedWidget>(&view, "pcOptions");
    EXPECT_TRUE(options->isVisible());
    EXPECT_EQ(options->currentIndex(), 1);
    EXPECT_EQ(WithoutAccessKey(Child<QGroupBox>(&view, "gbSecCopies")->title()), u"Delete security copies"_s);
    Child<QCheckBox>(&view, "cbSecAge")->click();
    EXPECT_TRUE(W.cbSecAge.Checked());
    EXPECT_FALSE(Child<QGroupBox>(&view, "gbAge")->isVisible());
    EXPECT_EQ(W.AgeMode, kCuAgeAll);
}

// The controls' clicks and entries reach the logic: the synchronisation
// pages, the retain boxes, the age unit and count.
TEST_F(CleanUpDialogViewTest, EntriesReachTheLogic)
{
    TCleanUpDialogView view(W);
    view.show();
    auto *sync = Child<QStackedWidget>(&view, "pcSync");
    Child<QRadioButton>(&view, "rbSyncDir")->click();
    EXPECT_EQ(W.SyncMode(), kCuSyncDir);
    EXPECT_EQ(sync->currentIndex(), 2);
    auto *syncDir = Child<QComboBox>(&view, "cbSyncDir");
    syncDir->setFocus();
    QTest::keyClicks(syncDir, u"/srv/source"_s);
    EXPECT_EQ(W.cbSyncDir.Text(), u"/srv/source"_s);
    Child<QRadioButton>(&view, "rbSyncOrigin")->click();
    EXPECT_EQ(sync->currentIndex(), 1);
    EXPECT_TRUE(Child<QPushButton>(&view, "bbDriveId")->isVisible());

    auto *root = Child<QCheckBox>(&view, "cbRetainRoot");
    Child<QCheckBox>(&view, "cbRetainDirs")->click();
    EXPECT_TRUE(root->isChecked());
    EXPECT_FALSE(root->isEnabled());

    auto *unit = Child<QComboBox>(&view, "cbUnit");
    unit->setFocus();
    QTest::keyClick(unit, Qt::Key_Down);
    EXPECT_EQ(W.AgeMode, 3);
    EXPECT_EQ(Child<QLineEdit>(&view, "reCount")->toolTip(), u"Enter number of months"_s);
    auto *count = Child<QLineEdit>(&view, "reSecCount");
    count->setFocus();
    count->selectAll();
    QTest::keyClicks(count, u"12"_s);
    EXPECT_EQ(W.reSecCount.Value(), 12);
    EXPECT_TRUE(Child<QAbstractButton>(&view, "bbSave")->isEnabled());
}

// "Show and delete selected files" starts the cleanup: without a folder
// it says so and deletes nothing.
TEST_F(CleanUpDialogViewTest, StartRunsTheCleanup)
{
    TCleanUpDialogView view(W);
    view.show();
    ASSERT_TRUE(W.cbDirectory.Text().isEmpty());
    Child<QPushButton>(&view, "bbStart")->click();
    EXPECT_EQ(Messages.Texts, QStringList{u"No directory specified!"_s});
    EXPECT_FALSE(W.RunActive);
    EXPECT_TRUE(Child<QPushButton>(&view, "bbStart")->isEnabled());
}

// The start button runs what the logic starts with; during a run the
// widgets of every command are off and Esc does not close the window;
// afterwards they are back.
TEST_F(CleanUpDialogViewTest, StartAndCommandsOffDuringARun)
{
    TCleanUpDialogView view(W);
    view.show();
    const char *const names[] = {"bbStart",   "bbLoad",     "bbSaveAs",     "bbClose",     "bbSelDir", "rbFtp",
                                 "rgSubject", "rbAgeOlder", "cbSendMail",   "cbRetainDirs", "cbDirectory",
                                 "reCount"};
    QStringList offDuringRun;
    W.OnStart = [&] {
        for (const char *name : names)
            if (!Child<QWidget>(&view, name)->isEnabled())
                offDuringRun << QString::fromLatin1(name);
        QTest::keyClick(&view, Qt::Key_Escape);
        EXPECT_TRUE(view.isVisible());
    };
    Child<QPushButton>(&view, "bbStart")->click();
    EXPECT_EQ(offDuringRun.size(), int(std::size(names)));
    for (const char *name : names)
        EXPECT_TRUE(Child<QWidget>(&view, name)->isEnabled()) << name;
}

// "Close" on a changed, unsaved task asks "Save cleanup task?": Cancel
// keeps the window open, No closes it.
TEST_F(CleanUpDialogViewTest, CloseAsksToSaveTheChangedTask)
{
    TCleanUpDialogView view(W);
    view.show();
    auto *dir = Child<QComboBox>(&view, "cbDirectory");
    dir->setFocus();
    QTest::keyClicks(dir, u"/srv/backup"_s);
    EXPECT_EQ(W.cbDirectory.Text(), u"/srv/backup"_s);

    Messages.Answer = mrCancel;
    Child<QPushButton>(&view, "bbClose")->click();
    EXPECT_EQ(Messages.Texts, QStringList{u"Save cleanup task?"_s});
    EXPECT_TRUE(view.isVisible());

    Messages.Answer = mrNo;
    Child<QPushButton>(&view, "bbClose")->click();
    EXPECT_EQ(Messages.Texts.size(), 2);
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(W.Visible);
    EXPECT_EQ(W.cbDirectory.Items().value(0), u"/srv/backup"_s);
}

TEST_F(CleanUpDialogViewTest, RunsModallyUntilClosed)
{
    TCleanUpDialogView view(W);
    ExpectRunsModallyUntilClosed(view, W, u"CleanUpDialog"_s);
}

TEST_F(CleanUpDialogViewTest, EscapeClosesTheUnchangedWindowWithoutAQuestion)
{
    TCleanUpDialogView view(W);
    ExpectEscapeClosesTheUnchangedWindow(view, W, u"CleanUpDialog"_s, Messages.Texts);
}

// At a remembered place near an edge of the screen the window still lies
// on it, title bar included.
TEST_F(CleanUpDialogViewTest, FitsTheScreenWherePlaced)
{
    TCleanUpDialogView view(W);
    ExpectFitsTheScreenWherePlaced(view, W, u"CleanUpDialog"_s);
}

} // namespace

namespace {

// Coming back from minimised is no new showing: an edited cleanup stays
// changed, so closing still asks to save it.
TEST_F(CleanUpDialogViewTest, RestoringFromMinimisedKeepsTheChanges)
{
    TCleanUpDialogView view(W);
    view.show();
    QCoreApplication::processEvents();
    W.SetEditStatus(TEditStatus::esChanged);
    view.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    view.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(W.EditStatus, TEditStatus::esChanged);
    view.hide();
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(W.EditStatus, TEditStatus::esSaved);
}

} // namespace
