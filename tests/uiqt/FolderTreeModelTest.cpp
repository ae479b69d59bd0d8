// The folder tree reads folders through the platform layer: a folder whose
// name is not UTF-8 is shown and handed back byte for byte, which a model
// reading through QDir cannot do.
#include "ui/qt/FilePickerView.h"
#include "ui/qt/FolderTreeModel.h"
#include "ui/qt/ShellFoldersView.h"

#include "common/RawFs.h"
#include "common/TestUtils.h"
#include "platform/FileNames.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vl;
using namespace vl::test;

namespace {

void MakeDir(const QString &APath)
{
    ASSERT_EQ(::mkdir(N(APath).constData(), 0755), 0) << N(APath).constData();
}

QStringList ChildNames(const QAbstractItemModel &AModel, const QModelIndex &AParent)
{
    QStringList names;
    for (int row = 0; row < AModel.rowCount(AParent); ++row)
        names << AModel.index(row, 0, AParent).data().toString();
    return names;
}

} // namespace

TEST(FolderTreeModel, ListsFoldersByTheirBytes)
{
    const QString top = MakeTempDir(QStringLiteral("folders"));
    const QString odd = top + DecodeFileName(QByteArray("/caf\xE9"));
    MakeDir(odd);
    MakeDir(odd + QStringLiteral("/inner"));
    MakeDir(top + QStringLiteral("/Beta"));
    MakeDir(top + QStringLiteral("/alpha"));
    MakeDir(top + QStringLiteral("/.hidden"));
    WriteRaw(top + QStringLiteral("/file.txt"), "f");
    ASSERT_EQ(::symlink(N(top + QStringLiteral("/alpha")).constData(), N(top + QStringLiteral("/link")).constData()), 0);

    TFolderTreeModel model;
    model.SetTops({top});
    const QModelIndex root = model.index(0, 0);
    ASSERT_TRUE(model.hasChildren(root));
    model.fetchMore(root);
    // Folders only (a link to one counts), hidden ones left out, letters
    // sorted before case.
    EXPECT_EQ(ChildNames(model, root),
              QStringList({QStringLiteral("alpha"), QStringLiteral("Beta"), DecodeFileName(QByteArray("caf\xE9")),
                           QStringLiteral("link")}));

    // The path found for the odd folder is its own, byte for byte.
    const QModelIndex inner = model.IndexOf(odd + QStringLiteral("/inner"));
    ASSERT_TRUE(inner.isValid());
    EXPECT_EQ(N(model.FolderOf(inner)), N(odd) + "/inner");
    EXPECT_EQ(N(model.FolderOf(inner.parent())), N(odd));
    // A drag carries the bytes.
    std::unique_ptr<QMimeData> data(model.mimeData({inner.parent()}));
    EXPECT_EQ(TFolderTreeModel::FoldersOfMime(data.get()), QStringList{odd});

    model.SetShowHidden(true);
    model.fetchMore(model.index(0, 0));
    EXPECT_TRUE(ChildNames(model, model.index(0, 0)).contains(QStringLiteral(".hidden")));
    // A folder made since the last reading appears on a refresh.
    MakeDir(top + QStringLiteral("/gamma"));
    model.Refresh(model.index(0, 0));
    EXPECT_TRUE(ChildNames(model, model.index(0, 0)).contains(QStringLiteral("gamma")));
    EXPECT_FALSE(model.IndexOf(top + QStringLiteral("/missing")).isValid());
}

// The tools-page tree selects several folders; the state hears all of them
// with the current one first, and a selection made in code shows.
TEST(ShellTreeView, SeveralSelectedFoldersReachTheState)
{
    const QString top = MakeTempDir(QStringLiteral("multi"));
    const QString odd = top + DecodeFileName(QByteArray("/d\xE9j\xE0"));
    MakeDir(odd);
    MakeDir(top + QStringLiteral("/b"));
    TShellTreeState state;
    state.SetMultiSelect(true);
    state.SetRoot(TShellRoot::rfFolder, top);
    TShellTreeView view(state);
    view.resize(300, 300);
    view.show();

    QItemSelectionModel *selection = view.selectionModel();
    selection->setCurrentIndex(view.IndexOf(top + QStringLiteral("/b")), QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(view.IndexOf(odd), QItemSelectionModel::Select);
    EXPECT_EQ(state.Paths(), QStringList({odd, top + QStringLiteral("/b")}));
    EXPECT_EQ(N(state.Path()), N(odd));

    state.UserSelectPaths({top + QStringLiteral("/b")});
    EXPECT_EQ(view.FolderOf(view.currentIndex()), top + QStringLiteral("/b"));
    EXPECT_EQ(selection->selectedRows().size(), 1);
}

// The folder picker opens at the nearest existing folder and hands back
// every selected folder by its bytes, the focused one first.
TEST(FolderPickerView, ReturnsTheSelectedFolders)
{
    const QString top = MakeTempDir(QStringLiteral("folders"));
    const QString odd = top + DecodeFileName(QByteArray("/d\xE9j\xE0"));
    MakeDir(odd);
    MakeDir(top + QStringLiteral("/b"));
    TShellTreeState tree;
    TFolderPickerView picker(tree, QStringLiteral("Pick"), top + QStringLiteral("/gone/deeper"), nullptr);
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Pick"));
    EXPECT_EQ(picker.OkButton()->text(), QStringLiteral("Select"));
    EXPECT_EQ(tree.Path(), top);
    picker.show();
    TShellTreeView *view = picker.Tree();
    QItemSelectionModel *selection = view->selectionModel();
    selection->setCurrentIndex(view->IndexOf(top + QStringLiteral("/b")), QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(view->IndexOf(odd), QItemSelectionModel::Select);
    ASSERT_EQ(picker.Folders().size(), 2);
    EXPECT_EQ(N(picker.Folders().at(0)), N(odd));
    EXPECT_EQ(picker.Folders().at(1), top + QStringLiteral("/b"));
    EXPECT_TRUE(picker.OkButton()->isEnabled());
}

// The file picker lists the chosen folder's files by their bytes and hands
// back the full paths of those selected.
TEST(FilePickerView, ReturnsTheSelectedFilesByTheirBytes)
{
    const QString top = MakeTempDir(QStringLiteral("picker"));
    const QString odd = top + DecodeFileName(QByteArray("/caf\xE9.txt"));
    WriteRaw(odd, "e");
    WriteRaw(top + QStringLiteral("/b.txt"), "b");
    WriteRaw(top + QStringLiteral("/c.txt"), "c");
    MakeDir(top + QStringLiteral("/sub"));
    TShellTreeState tree;
    TFilePickerView picker(tree, QStringLiteral("Pick"), top + QStringLiteral("/gone/deeper"), nullptr);
    EXPECT_EQ(tree.Path(), top);
    QListWidget *files = picker.FileList();
    // Files only, sorted.
    ASSERT_EQ(files->count(), 3);
    files->item(2)->setSelected(true);
    files->item(0)->setSelected(true);
    const QStringList picked = picker.Files();
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(N(picked[0]), N(top) + "/b.txt");
    EXPECT_EQ(N(picked[1]), N(odd));
}

// The one-file picker lists what its filter lets through and returns the
// file chosen by its bytes; a save takes a typed name, with the default
// extension when it has none.
TEST(FilePickerView, PicksOneFileThroughItsFilter)
{
    const QString top = MakeTempDir(QStringLiteral("pickone"));
    const QString odd = top + DecodeFileName(QByteArray("/caf\xE9.but"));
    WriteRaw(odd, "e");
    WriteRaw(top + QStringLiteral("/b.BUT"), "b");
    WriteRaw(top + QStringLiteral("/c.txt"), "c");
    const struct {
        bool Save;
        int Filter;      // index in the filter box
        QString Name;    // typed into the name field; empty: none typed
        int Pick;        // row chosen in the list; -1: none
        QStringList Listed;
        QByteArray File; // what the picker returns, below top
    } cases[] = {
        {false, 0, {}, 1, {QStringLiteral("b.BUT"), DecodeFileName(QByteArray("caf\xE9.but"))}, "/caf\xE9.but"},
        {false, 1, {}, 1, {QStringLiteral("b.BUT"), QStringLiteral("c.txt"), DecodeFileName(QByteArray("caf\xE9.but"))},
         "/c.txt"},
        {true, 0, {}, 1, {QStringLiteral("b.BUT"), DecodeFileName(QByteArray("caf\xE9.but"))}, "/caf\xE9.but"},
        {true, 0, QStringLiteral("new"), 1, {QStringLiteral("b.BUT"), DecodeFileName(QByteArray("caf\xE9.but"))},
         "/new.but"},
        {true, 0, QStringLiteral("new.lst"), -1, {QStringLiteral("b.BUT"), DecodeFileName(QByteArray("caf\xE9.but"))},
         "/new.lst"},
        {true, 0, {}, -1, {QStringLiteral("b.BUT"), DecodeFileName(QByteArray("caf\xE9.but"))}, "/proposed.but"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "save " << c.Save << " filter " << c.Filter << " name "
                                        << c.Name.toStdString() << " pick " << c.Pick);
        TShellTreeState tree;
        TFilePickRequest request;
        request.Title = QStringLiteral("Pick");
        request.Filter = QStringLiteral("Lists|*.but|all|*.*");
        request.DefaultExt = QStringLiteral("but");
        request.Save = c.Save;
        request.FileName = c.Save ? top + QStringLiteral("/proposed") : top + QLatin1Char('/');
        TFilePickerView picker(tree, request, nullptr);
        EXPECT_EQ(tree.Path(), top);
        // Saving proposes a name; loading from a folder names no file yet.
        ASSERT_NE(picker.NameEdit(), nullptr);
        EXPECT_EQ(picker.NameEdit()->text(), c.Save ? QStringLiteral("proposed") : QString());
        picker.FilterBox()->setCurrentIndex(c.Filter);
        QStringList listed;
        for (int row = 0; row < picker.FileList()->count(); ++row)
            listed << picker.FileList()->item(row)->data(Qt::UserRole).toString();
        EXPECT_EQ(listed, c.Listed);
        if (c.Pick >= 0)
            picker.FileList()->item(c.Pick)->setSelected(true);
        if (!c.Name.isEmpty()) {
            picker.NameEdit()->setFocus();
            picker.NameEdit()->selectAll();
            QTest::keyClicks(picker.NameEdit(), c.Name);
        }
        EXPECT_EQ(N(picker.FileName()), N(top) + c.File);
    }
}

// A file to load is picked or named: a source that no longer exists opens
// the picker at its nearest existing folder; a typed folder is opened, a
// typed name or path of a file loads it, and one of no file loads nothing.
TEST(FilePickerView, ANameOrPathTypedToLoad)
{
    const QString top = MakeTempDir(QStringLiteral("picker-typed"));
    MakeDir(top + QStringLiteral("/sub"));
    WriteRaw(top + QStringLiteral("/sub/Data.zip"), "PK");
    WriteRaw(top + QStringLiteral("/Top.zip"), "PK");
    const struct {
        const char *Typed;     // %1: top
        bool Accepted;
        const char *Folder;    // shown afterwards, below top
        const char *File;      // what the picker returns, below top; "" none
    } cases[] = {
        {"sub", false, "/sub", ""},                              // a folder below: opened
        {"%1/sub", false, "/sub", ""},                           // its path likewise
        {"Top.zip", true, "", "/Top.zip"},                       // a file of the folder shown
        {"%1/sub/Data.zip", true, "", "/sub/Data.zip"},          // a file by its path
        {"Gone.zip", false, "", ""},                             // no such file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        TShellTreeState tree;
        TFilePickRequest request;
        request.Title = QStringLiteral("Pick");
        request.Filter = QStringLiteral("Zip archives|*.zip|all|*.*");
        // The current source, gone with the folders above it.
        request.FileName = top + QStringLiteral("/gone/deeper/Set.zip");
        TFilePickerView picker(tree, request, nullptr);
        EXPECT_EQ(tree.Path(), top);
        ASSERT_NE(picker.NameEdit(), nullptr);
        EXPECT_EQ(picker.NameEdit()->text(), QStringLiteral("Set.zip"));
        picker.NameEdit()->selectAll();
        QTest::keyClicks(picker.NameEdit(), QString::fromUtf8(c.Typed).arg(top));
        const bool okEnabled = picker.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled();
        EXPECT_EQ(okEnabled, *c.File || *c.Folder);
        picker.accept();
        EXPECT_EQ(picker.result() == QDialog::Accepted, c.Accepted);
        EXPECT_EQ(tree.Path(), top + QLatin1String(c.Folder));
        if (c.Accepted) {
            EXPECT_EQ(picker.FileName(), top + QLatin1String(c.File));
        }
    }
}

// Only regular files are offered, also through a link; links to folders,
// dangling links and special files are not.
TEST(FilePickerView, ListsRegularFilesOnly)
{
    const QString top = MakeTempDir(QStringLiteral("picker-kinds"));
    WriteRaw(top + QStringLiteral("/file"), "f");
    MakeDir(top + QStringLiteral("/sub"));
    const struct {
        const char *Name;
        const char *Target;
    } links[] = {{"to-file", "file"}, {"to-sub", "sub"}, {"dangling", "missing"}};
    for (const auto &l : links)
        ASSERT_EQ(::symlink(l.Target, N(top + QLatin1Char('/') + QLatin1String(l.Name)).constData()), 0) << l.Name;
    ASSERT_EQ(::mkfifo(N(top + QStringLiteral("/fifo")).constData(), 0644), 0);
    TShellTreeState tree;
    TFilePickerView picker(tree, QStringLiteral("Pick"), top, nullptr);
    QStringList names;
    for (int row = 0; row < picker.FileList()->count(); ++row)
        names << picker.FileList()->item(row)->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("file"), QStringLiteral("to-file")}));
}
