// The folder and file selection windows and the two confirmations on the
// offscreen platform: they open with their values, and their buttons give
// the results of the logic.
#include "backup/editor/SelectionDialogs.h"
#include "backup/editor/qt/QtBackupDialogViews.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vl;
using test::Child;
using test::WhenModal;
using namespace Qt::StringLiterals;

namespace {

// The registration is a raw pointer into Views, so it is taken back in TearDown, which runs before
// the members are destroyed.
class SelectionDialogsView : public testing::Test {
protected:
    void SetUp() override { SetBackupDialogViews(Views.get()); }
    void TearDown() override { SetBackupDialogViews(nullptr); }

    std::unique_ptr<IBackupDialogViews> Views = CreateQtBackupDialogViews();
    test::TMessageRecorder Messages;
};

// Keeps the row order, so a comparison with a list checks the content and the order at once.
QStringList Rows(const QListWidget *AList)
{
    QStringList rows;
    for (int i = 0; i < AList->count(); ++i)
        rows << AList->item(i)->text();
    return rows;
}

} // namespace

TEST_F(SelectionDialogsView, PlaceholderFolder)
{
    WhenModal(u"PhDirDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Select directory to be backed up"_s);
        auto *hint = Child<QLabel>(D, "laHint");
        EXPECT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->text(), u"Replace the folder"_s);
        auto *edit = Child<QLineEdit>(D, "edFolder");
        EXPECT_EQ(edit->text(), u"/data/old"_s);
        // The keys land behind the existing text, so "/data/old" becomes "/data/older".
        QTest::keyClicks(edit, u"er"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    QString dir = u"/data/old"_s;
    EXPECT_TRUE(SelectDirWithPlaceholders(QPoint(-1, -1), u"Replace the folder"_s, dir));
    EXPECT_EQ(dir, u"/data/older"_s);

    // No caption: no hint line, and the window is lower by its height.
    int withHint = 0;
    // This run is cancelled and serves only to measure the height with the hint line, for
    // comparison with the run that has none.
    WhenModal(u"PhDirDialog"_s, [&withHint](QWidget *D) {
        withHint = D->height();
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    EXPECT_FALSE(SelectDirWithPlaceholders(QPoint(-1, -1), u"Replace the folder"_s, dir));
    // withHint is captured by value, so this lambda must be created after the run above has filled
    // it in. Moved further up, it would compare with 0.
    WhenModal(u"PhDirDialog"_s, [withHint](QWidget *D) {
        EXPECT_FALSE(Child<QLabel>(D, "laHint")->isVisible());
        EXPECT_LT(D->height(), withHint);
        Child<QPushButton>(D, "CancelBtn")->click();
    });
    EXPECT_FALSE(SelectDirWithPlaceholders(QPoint(-1, -1), QString(), dir));
    EXPECT_EQ(dir, u"/data/older"_s);
}

// A placeholder picked with "Insert placeholder" replaces the text the
// user selected in the folder edit, although clicking the button takes the
// focus from the edit.
TEST_F(SelectionDialogsView, PlaceholderReplacesTheSelection)
{
    // The local object answers the placeholder question in place of a window. It is registered
    // from here to the end of the test, so it is ready when the button in the dialog is clicked.
    struct TPicker : THeadlessInputDialogViews {
        TPicker() { SetInputDialogViews(this); }
        ~TPicker() override { SetInputDialogViews(nullptr); }
        void ExecutePlaceHolder(TPlaceHolderDialog &D) override
        {
            EXPECT_TRUE(D.ActiveGroup().UserSelect(2)); // "%profile%"
            D.OKBtn.UserClick();
        }
    } picker;
    WhenModal(u"PhDirDialog"_s, [](QWidget *D) {
        // A widget only reports the focus while its window is active, so the checks below depend
        // on this wait.
        D->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(D));
        auto *edit = Child<QLineEdit>(D, "edFolder");
        auto *button = Child<QPushButton>(D, "bbPlaceholder");
        edit->setFocus();
        // Counted from 0, position 6 of "/data/OLD/x" is the "O", and three characters from there
        // are "OLD".
        edit->setSelection(6, 3);
        EXPECT_EQ(edit->selectedText(), u"OLD"_s);
        // A real mouse click is needed here: click() would leave the focus in the edit and the
        // case under test would not arise. The selection has to survive the loss of focus for
        // "OLD" to be replaced.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(button->hasFocus());
        EXPECT_EQ(edit->text(), u"/data/%profile%/x"_s);
        Child<QPushButton>(D, "OKBtn")->click();
    });
    QString dir = u"/data/OLD/x"_s;
    EXPECT_TRUE(SelectDirWithPlaceholders(QPoint(-1, -1), QString(), dir));
    EXPECT_EQ(dir, u"/data/%profile%/x"_s);
}

TEST_F(SelectionDialogsView, SelectFiles)
{
    const QString dir = test::MakeTempDir(u"selectview"_s);
    // The three names cover an ordinary file, a hidden one and one with a "|", which the dialog
    // will not take into its list.
    for (const QString &name : {u"a.txt"_s, u".hidden"_s, u"b|c"_s})
        test::WriteBytes(dir + u'/' + name, "x");
    WhenModal(u"SelectFilesDialog"_s, [&dir](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Files to be backed up"_s);
        EXPECT_EQ(Child<QLineEdit>(D, "lePath")->text(), dir);
        auto *picked = Child<QListWidget>(D, "lbFiles");
        auto *existing = Child<QListWidget>(D, "FileListBox");
        EXPECT_EQ(Rows(picked), QStringList{u"a.txt"_s});
        EXPECT_EQ(Rows(existing), (QStringList{u".hidden"_s, u"a.txt"_s, u"b|c"_s}));
        EXPECT_FALSE(Child<QCheckBox>(D, "cbInvert")->isChecked());
        // Rows 0 and 2 are ".hidden" and "b|c". Only the first is added; the other is left out and
        // named in the one message checked at the end.
        existing->item(0)->setSelected(true);
        existing->item(2)->setSelected(true);
        Child<QPushButton>(D, "btnAdd")->click();
        EXPECT_EQ(Rows(picked), (QStringList{u"a.txt"_s, u".hidden"_s}));
        picked->clearSelection();
        // Removes the name that was passed in, so the result consists only of what was picked in
        // the dialog.
        picked->item(0)->setSelected(true);
        Child<QPushButton>(D, "btnRemove")->click();
        EXPECT_EQ(Rows(picked), QStringList{u".hidden"_s});
        Child<QCheckBox>(D, "cbInvert")->click();
        Child<QPushButton>(D, "OKBtn")->click();
    });
    // names fills the picked list on opening and except sets the invert box; after OK both hold
    // what the dialog showed last.
    QStringList names{u"a.txt"_s};
    bool except = false;
    EXPECT_TRUE(SelectFilesAt(QPoint(20, 20), dir, names, except));
    EXPECT_EQ(names, QStringList{u".hidden"_s});
    EXPECT_TRUE(except);
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts.at(0).contains(u"b|c"_s));
}

TEST_F(SelectionDialogsView, ConfirmDirectoryRemoval)
{
    const QString source = u"/home/me/a/rather/long/path/of/folders/that/will/not/fit/on/the/line/photos"_s;
    WhenModal(u"ConfirmDelDirDialog"_s, [&source](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Confirmation"_s);
        auto *line = Child<QLabel>(D, "laSDir");
        // The path is too long for the label, so it is shortened to fit the width. The end must
        // survive, since the last folder is what tells the user which directory is meant.
        EXPECT_NE(line->text(), source);
        EXPECT_TRUE(line->text().endsWith(u"photos"_s));
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
        EXPECT_EQ(Child<QLabel>(D, "laDDir")->text(), u"/backups/photos"_s);
        auto *box = Child<QCheckBox>(D, "cbConfirm");
        EXPECT_TRUE(box->isVisible());
        box->click();
        Child<QPushButton>(D, "YesBtn")->click();
    });
    // The result depends on the box as well as on the button: Yes with the box ticked gives mrYes.
    EXPECT_EQ(ConfirmDirectoryRemoval(QPoint(-1, -1), source, u"/backups/photos"_s), mrYes);

    WhenModal(u"ConfirmDelDirDialog"_s, [](QWidget *D) {
        EXPECT_FALSE(Child<QCheckBox>(D, "cbConfirm")->isVisible());
        EXPECT_FALSE(Child<QLabel>(D, "laDDir")->isVisible());
        Child<QPushButton>(D, "YesBtn")->click();
    });
    // Without a target folder the box and the target line are hidden, and Yes gives mrNo. mrNo is
    // therefore not the No button, which gives mrCancel in the last case.
    EXPECT_EQ(ConfirmDirectoryRemoval(QPoint(-1, -1), u"/home/me/x"_s, QString()), mrNo);

    WhenModal(u"ConfirmDelDirDialog"_s, [](QWidget *D) { Child<QPushButton>(D, "NoBtn")->click(); });
    EXPECT_EQ(ConfirmDirectoryRemoval(QPoint(-1, -1), u"/home/me/x"_s, u"/b"_s), mrCancel);
}

TEST_F(SelectionDialogsView, ConfirmSourceDeletion)
{
    WhenModal(u"ConfirmDeleteDialog"_s, [](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Backup photos"_s);
        EXPECT_TRUE(Child<QCheckBox>(D, "cbDeleteDirs")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(D, "cbDelRootDir")->isChecked());
        Child<QCheckBox>(D, "cbDelRootDir")->click();
        Child<QPushButton>(D, "YesBtn")->click();
    });
    // Bit 1 stands for cbDeleteDirs and bit 2 for cbDelRootDir. Starting from 1 the first box is
    // ticked; ticking the second as well gives 1 + 2 = 3.
    int bits = 1;
    EXPECT_TRUE(ConfirmSourceDeletion(u"Backup photos"_s, bits));
    EXPECT_EQ(bits, 3);

    WhenModal(u"ConfirmDeleteDialog"_s, [](QWidget *D) {
        Child<QCheckBox>(D, "cbDeleteDirs")->click();
        Child<QPushButton>(D, "NoBtn")->click();
    });
    EXPECT_FALSE(ConfirmSourceDeletion(u"Backup photos"_s, bits));
    // The first box was unticked before No, yet the value stays 3: a refused dialog does not write
    // its boxes back.
    EXPECT_EQ(bits, 3);
}
