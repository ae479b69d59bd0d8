// The security-copy and comparison dialogs on the offscreen platform: they
// open with their values, and their widgets reach the logic.
#include "backup/editor/CompareDialog.h"
#include "backup/editor/SecCopyDialogs.h"
#include "backup/editor/qt/QtBackupDialogViews.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/IniFile.h"
#include "ui/ValueTestViews.h"
#include "uiqt/ModalDriver.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace vl;
using vl::test::Child;
using vl::test::TMessageRecorder;
using vl::test::WhenModal;

namespace {

// Installs the Qt views for the length of a test and works on default settings. VlSettings is
// shared by the whole program, so it is saved before the change and put back afterwards; otherwise
// the outcome of a test could depend on those run before it.
class SecCopyDialogsView : public ::testing::Test {
protected:
    void SetUp() override
    {
        Saved = VlSettings;
        SetDefaultSettings(VlSettings);
        SetBackupDialogViews(Views.get());
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the registered raw pointer is cleared
        // while Views still owns a live object.
        SetBackupDialogViews(nullptr);
        VlSettings = Saved;
    }

    TVlSettings Saved;
    TMessageRecorder Messages;
    std::unique_ptr<IBackupDialogViews> Views = CreateQtBackupDialogViews();
};

} // namespace

// A "/" typed into the suffix is refused with the focus back on it; the
// history button then stores the suffix with its number mark.
TEST_F(SecCopyDialogsView, BackupDialogRefusesSlashThenStores)
{
    TSecSettings s;
    s.DirMode = TSecDirMode::sdSubDir;
    s.DirPrefix = QStringLiteral("~");
    s.DirSuffix = QStringLiteral("bak");
    s.FileSuffix = QStringLiteral("bak-#");
    s.MaxHist = 3;
    s.MinHist = 1;
    // The handler is set up before the dialog is opened, because EditBakSecSettings returns only
    // once the dialog is closed. What the handler does not close would keep the test waiting,
    // hence the OK at its end.
    WhenModal(QStringLiteral("SuffixDialog"), [this](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Security copies during backups"));
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbDir")->isChecked());
        EXPECT_EQ(Child<QLineEdit>(dialog, "edMaxCounter")->text(), QStringLiteral("3"));
        EXPECT_TRUE(Child<QLineEdit>(dialog, "edPrefix")->isVisible());
        EXPECT_FALSE(Child<QCheckBox>(dialog, "cbUseBuDate")->isVisible());
        auto *suffix = Child<QLineEdit>(dialog, "edtSuffix");
        EXPECT_EQ(suffix->text(), QStringLiteral("bak"));
        QTest::keyClicks(suffix, QStringLiteral("/x"));
        // click() does not move the focus, so it is first taken off the suffix by hand. Without
        // this step the later focus check would hold even if the refusal never set the focus.
        Child<QPushButton>(dialog, "OKBtn")->setFocus();
        Child<QPushButton>(dialog, "OKBtn")->click();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(Messages.Texts, QStringList{QStringLiteral("Invalid suffix for backup copies!")});
        EXPECT_EQ(dialog->focusWidget(), suffix);
        // The refused text is still in the edit and has to go before the new one is typed.
        suffix->clear();
        QTest::keyClicks(suffix, QStringLiteral(".old"));
        Child<QPushButton>(dialog, "OKBtn")->click();
    });
    ASSERT_TRUE(EditBakSecSettings(TBakOptions::boDefault, false, s));
    // ".old" is stored without its leading dot and with the number mark added, giving "old-#".
    EXPECT_EQ(s.FileSuffix, QStringLiteral("old-#"));
    EXPECT_EQ(s.MaxHist, 3);
}

// The two prefix edits mirror each other; a placeholder button appends to
// its edit; Cancel keeps the record.
TEST_F(SecCopyDialogsView, SyncDialogMirrorsPrefixAndCancels)
{
    // DirMode keeps its default, which opens the dialog with rbOrg checked. In that state
    // edPrefix1 is the visible prefix edit and edPrefix is hidden.
    TSecSettings s;
    s.DirPrefix = QStringLiteral("_");
    s.FileSuffix = QStringLiteral("sync");
    WhenModal(QStringLiteral("SyncSuffixDialog"), [](QWidget *dialog) {
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbOrg")->isChecked());
        EXPECT_FALSE(Child<QLineEdit>(dialog, "edPrefix")->isVisible());
        auto *prefix1 = Child<QLineEdit>(dialog, "edPrefix1");
        EXPECT_TRUE(prefix1->isVisible());
        // The typed "x" joins the "_" already there, and the hidden edit follows to "_x". Both
        // must stay equal because switching to rbDir below brings the other one into view.
        QTest::keyClicks(prefix1, QStringLiteral("x"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edPrefix")->text(), QStringLiteral("_x"));
        Child<QToolButton>(dialog, "btnBDate")->click();
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtSuffix")->text(), QStringLiteral("sync%bdate%"));
        Child<QRadioButton>(dialog, "rbDir")->click();
        EXPECT_TRUE(Child<QLineEdit>(dialog, "edPrefix")->isVisible());
        Child<QPushButton>(dialog, "CancelBtn")->click();
    });
    // By now the edits hold "_x" and "sync%bdate%", so the unchanged record shows that values are
    // written back on OK and not while typing.
    EXPECT_FALSE(EditSyncSecSettings(false, false, s));
    EXPECT_EQ(s.DirPrefix, QStringLiteral("_"));
    EXPECT_EQ(s.FileSuffix, QStringLiteral("sync"));
}

// The import button fills the edits from the task file the picker gives.
TEST_F(SecCopyDialogsView, RestBakDialogImports)
{
    // The inner block saves the task file and lets go of the ini object before the dialog reads
    // the file.
    const QString file = vl::test::MakeTempDir(QStringLiteral("restbakview")) + QStringLiteral("/t.buj");
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
        ini.WriteString(QStringLiteral("Global"), QStringLiteral("BakPrefix"), QStringLiteral("old_"));
        ini.WriteString(QStringLiteral("Global"), QStringLiteral("BakSuffix"), QStringLiteral("bak-#3/4/1"));
        ini.Save();
    }
    vl::test::TScriptedValueViews picker;
    // Stands in for the file picker: the import button gets this path without a second window
    // opening.
    picker.PickedFile = file;
    WhenModal(QStringLiteral("RestBakDialog"), [](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Cleanup"));
        EXPECT_TRUE(Child<QGroupBox>(dialog, "rgBakDirs")->isVisible());
        Child<QPushButton>(dialog, "btnImport")->click();
        // The prefix "old_" appears as "old_bak", and of the suffix entry "bak-#3/4/1" only the
        // part before the first slash reaches the edit.
        EXPECT_EQ(Child<QLineEdit>(dialog, "edBakPrefix")->text(), QStringLiteral("old_bak"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edBakSuffix")->text(), QStringLiteral("bak-#3"));
        Child<QPushButton>(dialog, "OKBtn")->click();
    });
    TSecSettings bak, sync;
    ASSERT_TRUE(EditRestBakSettings(TAction::taCleanup, QStringLiteral("Cleanup"), bak, sync, QString()));
    EXPECT_EQ(bak.FileSuffix, QStringLiteral("bak-#3"));
    // The task file has no entry for the sync suffix, and after import and OK it reads "sync".
    EXPECT_EQ(sync.FileSuffix, QStringLiteral("sync"));
}

// The comparison dialog shows the values; its spin buttons and choices
// reach what OK stores; without a backup the mode group is gone.
TEST_F(SecCopyDialogsView, CompareDialogShowsAndStores)
{
    WhenModal(QStringLiteral("TimeCompareDialog"), [](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Settings for file comparison"));
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbTimeSize")->isChecked());
        auto *diff = Child<QLineEdit>(dialog, "reTimeDiff");
        EXPECT_EQ(diff->text(), QStringLiteral("2"));
        QWidget *spin = Child<QWidget>(dialog, "udTimeDiff");
        // Clicks two pixels below the top edge, in the middle of the width, which hits the upper
        // arrow whatever the size of the control. One step takes the difference from 2 to 3.
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
        EXPECT_EQ(diff->text(), QStringLiteral("3"));
        Child<QRadioButton>(dialog, "rbSize")->click();
        Child<QPushButton>(dialog, "OKBtn")->click();
    });
    // These are passed by reference and serve as both input and result. The values left by the
    // first dialog, with diff now 3 and dlst still true, are what the second one opens with.
    int mode = kCompareTimeSize, diff = 2;
    bool dlst = true;
    ASSERT_TRUE(EditCompareSettings(QPoint(-1, -1), false, true, false, mode, diff, dlst));
    EXPECT_EQ(mode, kCompareSize);
    EXPECT_EQ(diff, 3);
    EXPECT_TRUE(dlst);

    WhenModal(QStringLiteral("TimeCompareDialog"), [](QWidget *dialog) {
        // EditTimeDifference takes no mode, so the group for choosing one has no purpose here and
        // is hidden.
        EXPECT_FALSE(Child<QGroupBox>(dialog, "gbMode")->isVisible());
        EXPECT_TRUE(Child<QCheckBox>(dialog, "cbDstIgnore")->isChecked());
        Child<QCheckBox>(dialog, "cbDstIgnore")->click();
        Child<QPushButton>(dialog, "OKBtn")->click();
    });
    ASSERT_TRUE(EditTimeDifference(QPoint(-1, -1), diff, dlst));
    // The box opened checked from the true passed in, so one click and OK must bring back false.
    EXPECT_FALSE(dlst);
}
