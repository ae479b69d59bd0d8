// The backup wizard on the offscreen platform: it opens on the start page
// with the logic's values, and its buttons and widgets reach the logic.
#include "backup/editor/qt/BackupWizardView.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/Settings.h"
#include "ui/qt/CheckComboView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include "ui/AccessKeys.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

// The fixture gives each test its own task, logic and view: SetUp fills the logic from the task,
// then builds and shows the view on it. Tests act through widgets found by object name and read
// the outcome from Logic, or change Logic and look at the widgets.
class BackupWizardView : public testing::Test {
protected:
    void SetUp() override
    {
        Task.TargetDir = QStringLiteral("/srv/backup");
        // Takes the place of the save dialog. SaveName is read at the moment of the call, so a
        // test can change it midway: empty means the user cancelled, anything else is the chosen
        // file.
        Logic.SelectSaveName = [this](QString &AName) {
            AName = SaveName;
            return !SaveName.isEmpty();
        };
        Logic.Setup(Task);
        View = std::make_unique<TBackupWizardView>(Logic);
        View->show();
        // Checks with isVisible() hold only in a shown window. A fatal failure here makes gtest
        // skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    }

    void Click(const char *AName) { QTest::mouseClick(Child<QPushButton>(View.get(), AName), Qt::LeftButton); }
    // Reads the page from the widget, not from the logic, so a page change the view missed would
    // show up.
    int Page() { return Child<QStackedWidget>(View.get(), "pcWizard")->currentIndex(); }

    TMessageRecorder Messages;
    TBackupTask Task;
    QString SaveName;
    TWizardDialog Logic;
    // Declared last and so destroyed first, while the Logic it was built on still exists.
    std::unique_ptr<TBackupWizardView> View;
};

TEST_F(BackupWizardView, OpensOnTheStartPageWithTheLogicsValues)
{
    EXPECT_EQ(Page(), kWizPageStart);
    EXPECT_EQ(Child<QLabel>(View.get(), "laTitle")->text(), Logic.laTitle.Caption());
    EXPECT_FALSE(Child<QPushButton>(View.get(), "NextBtn")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(View.get(), "BackBtn")->isVisible());
    EXPECT_EQ(Child<QLineEdit>(View.get(), "edDest")->text(), QStringLiteral("/srv/backup"));
    for (int i = 0; i < kWizFolderCount; ++i) {
        const QByteArray name = "cbFolders" + QByteArray::number(i);
        auto *box = Child<QCheckBox>(View.get(), name.constData());
        ASSERT_NE(box, nullptr);
        // The button text carries an access key marker that the logic's caption lacks, so it is
        // stripped before comparing.
        EXPECT_EQ(WithoutAccessKey(box->text()), Logic.cbFolders[size_t(i)].Caption());
        // Only boxes 0 to 4 start ticked, and only where the logic shows them; which folders exist
        // depends on the machine.
        EXPECT_EQ(box->isChecked(), i < 5 && Logic.cbFolders[size_t(i)].Visible()) << i;
    }
    EXPECT_EQ(Child<QGroupBox>(View.get(), "rgMethod")->findChildren<QRadioButton *>().size(), 4);
    EXPECT_NE(View->Weekdays(), nullptr);
}

// Only the boxes of user folders that exist are shown, one after another
// from the first cell; ticking one and adding reaches the logic.
TEST(BackupWizardFolders, ShowsTheUserFoldersThatExist)
{
    const QString root = MakeTempDir(QStringLiteral("wizdirs"));
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    // With the variable unset the path is empty and mkpath fails, which ends the test before
    // anything is written to the root directory.
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME")));
    QByteArray lines;
    // MUSIC, for example, gives the line XDG_MUSIC_DIR="<root>/MUSIC", the format in which
    // desktops store user folders.
    for (const char *key : {"DESKTOP", "DOWNLOAD", "MUSIC", "PICTURES", "VIDEOS", "TEMPLATES", "PUBLICSHARE"})
        lines += "XDG_" + QByteArray(key) + "_DIR=\"" + root.toUtf8() + "/" + key + "\"\n";
    WriteBytes(userDirs, lines);
    // The destructor also runs when an ASSERT returns early, so the file can't redirect the user
    // folders for later tests.
    const struct TRemove {
        QString File;
        ~TRemove() { QFile::remove(File); }
    } remove{userDirs};
    // Of the seven folders listed in the file only these two are created; the other five must stay
    // hidden.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/PUBLICSHARE")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/DOWNLOAD")));
    const QString savedDocs = DocumentsDir;
    DocumentsDir = root + QStringLiteral("/Docs/");
    ASSERT_TRUE(QDir().mkpath(DocumentsDir));

    TMessageRecorder messages;
    TBackupTask task;
    TWizardDialog logic;
    logic.Setup(task);
    TBackupWizardView view(logic);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *group = Child<QGroupBox>(&view, "gbFolders");
    auto *grid = qobject_cast<QGridLayout *>(group->layout());
    ASSERT_NE(grid, nullptr);
    // Documents, Configuration, Downloads, Public.
    const int shown[] = {0, 1, 6, 8};
    int cell = 0;
    for (const int i : shown) {
        const QByteArray name = "cbFolders" + QByteArray::number(i);
        auto *box = Child<QCheckBox>(&view, name.constData());
        // isVisibleTo asks whether the box would show if the group did, so the page that is open
        // doesn't matter.
        EXPECT_TRUE(box->isVisibleTo(group)) << i;
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(box), &row, &column, &rows, &columns);
        // Cells fill downwards, six to a column. Downloads, index 6, is third among the shown
        // boxes and so sits in row 2, column 0: 2 + 0 * 6 = 2. Placed by its own index it would
        // give 6. A box missing from the grid leaves -1 and -1, which gives -7 and fails.
        EXPECT_EQ(row + column * 6, cell) << i;
        ++cell;
    }
    for (const int i : {2, 3, 4, 5, 7}) {
        const QByteArray name = "cbFolders" + QByteArray::number(i);
        EXPECT_FALSE(Child<QCheckBox>(&view, name.constData())->isVisibleTo(group)) << i;
    }
    auto *publicBox = Child<QCheckBox>(&view, "cbFolders8");
    EXPECT_EQ(WithoutAccessKey(publicBox->text()), QStringLiteral("Public"));
    publicBox->click();
    EXPECT_TRUE(logic.cbFolders[8].Checked());
    Child<QPushButton>(&view, "btnAddFolders")->click();
    EXPECT_TRUE(messages.Texts.isEmpty());
    // Boxes with lower indices may be ticked from the start and add their folders too, so only the
    // last entry is checked.
    EXPECT_EQ(logic.lbDirs.Texts().last(), root + QStringLiteral("/PUBLICSHARE"));
    DocumentsDir = savedDocs;
}

TEST_F(BackupWizardView, NextBackAndDoneReachTheLogic)
{
    Click("btnStart");
    EXPECT_EQ(Page(), kWizPageDest);
    EXPECT_EQ(Logic.pcWizard.ActivePage(), kWizPageDest);

    QLineEdit *dest = Child<QLineEdit>(View.get(), "edDest");
    // The field starts with the task's directory, and typed keys would be added to it.
    dest->clear();
    QTest::keyClicks(dest, QStringLiteral("/srv/safe"));
    EXPECT_EQ(Logic.edDest.Text(), QStringLiteral("/srv/safe"));
    Click("NextBtn");
    EXPECT_EQ(Page(), kWizPageDirs);
    EXPECT_TRUE(Child<QPushButton>(View.get(), "BackBtn")->isVisible());

    // Without a directory the page stays.
    Click("NextBtn");
    EXPECT_EQ(Messages.Texts, QStringList{QStringLiteral("You must select at least one directory for backup!")});
    EXPECT_EQ(Page(), kWizPageDirs);
    // Goes straight to the logic, so the list count below checks the other direction, from logic
    // to widget.
    Logic.AddDirectory(QStringLiteral("/home/ann/Work"));
    EXPECT_EQ(Child<QListWidget>(View.get(), "lbDirs")->count(), 1);
    Click("BackBtn");
    EXPECT_EQ(Page(), kWizPageDest);
    Click("NextBtn");
    // The same click that was refused before now passes, since the list holds a directory.
    Click("NextBtn");
    EXPECT_EQ(Page(), kWizPageMethod);

    Child<QRadioButton>(View.get(), "rbZip")->click();
    EXPECT_TRUE(Logic.rbZip.Checked());
    EXPECT_FALSE(Child<QGroupBox>(View.get(), "rgMethod")->isVisible());
    EXPECT_TRUE(Child<QLineEdit>(View.get(), "edZipName")->isVisible());
    QTest::keyClicks(Child<QLineEdit>(View.get(), "edZipName"), QStringLiteral("all"));
    Click("NextBtn");
    EXPECT_EQ(Page(), kWizPageSchedule);
    EXPECT_TRUE(Child<QPushButton>(View.get(), "DoneBtn")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(View.get(), "NextBtn")->isVisible());

    auto *mode = Child<QComboBox>(View.get(), "cbAutoMode");
    EXPECT_FALSE(mode->isEnabled());
    Child<QRadioButton>(View.get(), "rbSchedule")->click();
    EXPECT_TRUE(mode->isEnabled());
    // The mode was never touched, so this is its starting value, and the result below must carry
    // it.
    EXPECT_EQ(mode->currentIndex(), int(TAutoStart::asDailyAt));
    EXPECT_TRUE(View->Weekdays()->isVisible());

    // A cancelled save dialog keeps the wizard open.
    Click("DoneBtn");
    // SaveName is still empty, so the callback returns false and no result is set.
    EXPECT_EQ(Logic.ModalResult(), mrNone);
    SaveName = QStringLiteral("/home/ann/Documents/Velkor/All.buj");
    Click("DoneBtn");
    EXPECT_EQ(Logic.ModalResult(), mrYes);
    // A fresh task, so the values checked below come from the wizard and not from the fixture's
    // Task.
    TBackupTask task;
    Logic.GetResult(task);
    EXPECT_EQ(task.NewTaskName, SaveName);
    EXPECT_EQ(task.TargetMode, 4);
    EXPECT_EQ(task.ZipName, QStringLiteral("all"));
    EXPECT_EQ(task.AutoMode, TAutoStart::asDailyAt);
    // Still just the message about the missing directory; neither the cancelled nor the accepted
    // save added one.
    EXPECT_EQ(Messages.Texts.size(), 1);
}

// The keyboard alone: Return on a focused button presses it, Return in a
// field goes on with "Next"; every page's captions have access keys.
TEST_F(BackupWizardView, ReturnPressesTheFocusedButtonElseNext)
{
    auto *start = Child<QPushButton>(View.get(), "btnStart");
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_EQ(Page(), kWizPageDest);

    QLineEdit *dest = Child<QLineEdit>(View.get(), "edDest");
    dest->setFocus();
    QTest::keyClick(dest, Qt::Key_Return);
    EXPECT_EQ(Page(), kWizPageDirs);

    // Were Return taken as "Next" here, the page would stay on the directories, as none has been
    // added.
    auto *back = Child<QPushButton>(View.get(), "BackBtn");
    back->setFocus();
    QTest::keyClick(back, Qt::Key_Return);
    EXPECT_EQ(Page(), kWizPageDest);

    EXPECT_FALSE(AccessKeyOf(back->text()).isNull()) << back->text().toStdString();
    EXPECT_FALSE(AccessKeyOf(Child<QPushButton>(View.get(), "NextBtn")->text()).isNull());
}

TEST_F(BackupWizardView, ConfigureAndEscapeEndTheWizard)
{
    Click("btnConfigure");
    EXPECT_EQ(Logic.ModalResult(), mrNo);
    // Shown again so that Escape reaches a visible window; its mrCancel must replace the mrNo left
    // by the first ending.
    View->show();
    QTest::keyClick(View.get(), Qt::Key_Escape);
    EXPECT_EQ(Logic.ModalResult(), mrCancel);
}

} // namespace
