// The directory and files dialogs on the offscreen platform: they open
// with their values, and their buttons and keys give the logic's results.
#include "ui/qt/DirectoryDialogView.h"
#include "ui/qt/QtDirDialogViews.h"
#include "ui/qt/ShellFoldersView.h"

#include "ui/DirectoryDialog.h"
#include "ui/FilesDialog.h"

#include "ModalDriver.h"
#include "common/WidgetChild.h"
#include "common/TestUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vl;
using test::Child;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;
using vl::test::WhenModal;

namespace {

// Holds the Qt views for the length of one test. The object must be declared before a dialog is
// opened and outlive it, because only a raw pointer is registered while Views keeps the ownership.
struct TQtViews {
    std::unique_ptr<IDirDialogViews> Views = CreateQtDirDialogViews();
    TQtViews() { SetDirDialogViews(Views.get()); }
    ~TQtViews()
    {
        // The destructor body runs before Views is destroyed, so the registration is cleared while
        // the object still exists. The dialog logic is shared between calls and is freed here, so
        // settings loaded in one test do not reach the next.
        SetDirDialogViews(nullptr);
        FreeShellDirDialog();
    }
};

TShellTreeView *TreeOf(QWidget *ADialog)
{
    // The cast is unchecked: only the directory dialog's own widget may be passed in.
    return static_cast<TShellDirDialogView *>(ADialog)->Tree();
}

} // namespace

TEST(DirectoryDialogView, OpensOnTheFolderAndOkReturnsIt)
{
    TQtViews views;
    const QString dir = MakeTempDir(u"view"_s);
    QDir().mkpath(dir + u"/sub"_s);
    const QString ini = dir + u"/Velkor.ini"_s;
    test::WriteBytes(ini, "[Directories]\nHeight=480\n");
    // The settings have to be loaded before SelectDirectory opens the dialog, since the height of
    // 480 expected below comes from this file. The same file is written again on closing.
    CreateShellDirDialog().LoadFromIni(ini, u"Directories"_s);
    // The handler is set up first because SelectDirectory blocks until the dialog closes. It may
    // capture the locals by reference, as they outlive that call.
    WhenModal(u"ShellDirDialog"_s, [&](QWidget *D) {
        EXPECT_EQ(D->windowTitle(), u"Choose"_s);
        EXPECT_EQ(D->height(), 480);
        EXPECT_EQ(Child<QComboBox>(D, "cbxSelectedDir")->currentText(), dir);
        EXPECT_TRUE(Child<QToolButton>(D, "rbComputer")->isChecked());
        EXPECT_FALSE(Child<QToolButton>(D, "rbNetwork")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(D, "cbxFiles")->isVisible());
        TShellTreeView *tree = TreeOf(D);
        EXPECT_EQ(tree->FolderOf(tree->currentIndex()), dir);
        // Selecting in the tree reaches the path box.
        tree->setCurrentIndex(tree->IndexOf(dir + u"/sub"_s));
        EXPECT_EQ(Child<QComboBox>(D, "cbxSelectedDir")->currentText(), dir + u"/sub"_s);
        // The handler has to end the dialog itself, here with OK, or SelectDirectory would not
        // return.
        Child<QPushButton>(D, "btbOK")->click();
    });
    // The variable works both ways: it goes in as the folder to open on and comes out as the
    // choice, with a trailing delimiter added, so dir becomes dir/sub/.
    QString result = dir;
    EXPECT_TRUE(SelectDirectory(u"Choose"_s, false, false, QString(), result));
    EXPECT_EQ(result, dir + u"/sub/"_s);
    // Closing saved the history and the size.
    const QByteArray saved = test::ReadBytes(ini);
    // This looks for a substring, so it holds whether or not the saved entry ends with a
    // delimiter.
    EXPECT_TRUE(saved.contains("History0=" + dir.toUtf8() + "/sub")) << saved.constData();
    EXPECT_TRUE(saved.contains("Height=480")) << saved.constData();
}

TEST(DirectoryDialogView, EscapeLeavesTheFolderUnchanged)
{
    TQtViews views;
    const QString dir = MakeTempDir(u"esc"_s);
    WhenModal(u"ShellDirDialog"_s, [](QWidget *D) {
        // The path box is given another folder first, so an unchanged result shows that Escape
        // drops a pending edit.
        Child<QComboBox>(D, "cbxSelectedDir")->setEditText(QDir::homePath());
        QTest::keyClick(D, Qt::Key_Escape);
    });
    QString result = dir;
    EXPECT_FALSE(SelectDirectory(u"t"_s, false, false, QString(), result));
    EXPECT_EQ(result, dir);
}

TEST(DirectoryDialogView, RootButtonsAndTheFilePaneReachTheLogic)
{
    TQtViews views;
    const QString documents = QDir::homePath() + u"/Documents"_s;
    QDir().mkpath(documents + u"/letters"_s);
    test::WriteBytes(documents + u"/letters/a.txt"_s, "a");
    WhenModal(u"ShellDirDialog"_s, [&](QWidget *D) {
        TShellDirDialog &logic = *ShellDirDialog();
        Child<QToolButton>(D, "rbDocuments")->click();
        EXPECT_EQ(logic.ShellTreeView.Root(), TShellRoot::rfPersonal);
        EXPECT_TRUE(Child<QToolButton>(D, "rbDocuments")->isChecked());
        EXPECT_FALSE(Child<QToolButton>(D, "rbComputer")->isChecked());
        TShellTreeView *tree = TreeOf(D);
        // The documents folder is the tree's one top node.
        EXPECT_EQ(tree->FolderOf(tree->model()->index(0, 0, tree->rootIndex())), documents);
        EXPECT_EQ(tree->model()->rowCount(tree->rootIndex()), 1);

        // The width is taken before the file pane opens, to show that the dialog grows to make
        // room for it.
        const int narrow = D->width();
        Child<QCheckBox>(D, "cbxFiles")->click();
        EXPECT_TRUE(logic.FileViewOn());
        EXPECT_TRUE(Child<QWidget>(D, "PanelRight")->isVisible());
        EXPECT_GT(D->width(), narrow);
        auto *list = static_cast<TShellDirDialogView *>(D)->List();
        // The list fills while events are processed, so the row is polled for. Reading the path of
        // row 0 before that could meet an empty list.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 1; }));
        EXPECT_EQ(list->PathOf(list->model()->index(0, 0, list->rootIndex())), documents + u"/letters/a.txt"_s);

        // Alt+U climbs out of the documents root onto the computer.
        QTest::keyClick(D, Qt::Key_U, Qt::AltModifier);
        // The list was still showing letters, so one step up gives documents. The root changes
        // along with the path.
        EXPECT_EQ(logic.ShellTreeView.Root(), TShellRoot::rfMyComputer);
        EXPECT_EQ(logic.ShellTreeView.Path(), documents);
        QTest::keyClick(D, Qt::Key_Escape);
    });
    QString result = documents + u"/letters"_s;
    EXPECT_FALSE(SelectDirectory(u"t"_s, false, true, QString(), result));
}

TEST(FilesDialogView, ShowsTheDirectoryAndGoesBackUpToItOnly)
{
    TQtViews views;
    const QString dir = MakeTempDir(u"files"_s);
    QDir().mkpath(dir + u"/sub"_s);
    test::WriteBytes(dir + u"/sub/inner.txt"_s, "i");
    test::WriteBytes(dir + u"/top.txt"_s, "t");
    // Set inside the handler and checked at the end: if the dialog never opened, none of the
    // checks in the handler would run and the test would pass without testing anything.
    bool ran = false;
    WhenModal(u"ShowFilesDialog"_s, [&](QWidget *D) {
        ran = true;
        EXPECT_EQ(D->windowTitle(), u"Show files"_s);
        EXPECT_EQ(Child<QLabel>(D, "pnTop")->text(), dir);
        auto *up = Child<QToolButton>(D, "btnDirUp");
        EXPECT_FALSE(up->isEnabled());
        auto *list = static_cast<TShowFilesDialogView *>(D)->List();
        EXPECT_EQ(list->toolTip(), u"Directory: "_s + dir);
        // Two rows are expected, sub and top.txt; inner.txt lies one level down and is not
        // counted.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 2; }));

        list->OpenFolder(dir + u"/sub"_s);
        EXPECT_EQ(Child<QLabel>(D, "pnTop")->text(), dir + u"/sub"_s);
        // The up button follows the folder shown: enabled below the starting directory, disabled
        // on it, so the user cannot climb above dir.
        EXPECT_TRUE(up->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 1; }));
        up->click();
        EXPECT_EQ(Child<QLabel>(D, "pnTop")->text(), dir);
        EXPECT_FALSE(up->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 2; }));
        Child<QPushButton>(D, "OKBtn")->click();
    });
    ShowDirectoryFiles(QString(), dir);
    EXPECT_TRUE(ran);
}
