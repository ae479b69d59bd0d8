// The FTP directory browser on the offscreen platform with a stand-in
// server: the tree shows the folders read, opening a node reads its level,
// picking one fills the selected field, and the buttons reach the logic.
#include "backup/editor/FtpDirDialog.h"
#include "backup/editor/qt/BackupDialogViewsQt.h"
#include "backup/editor/qt/FtpDirDialogView.h"

#include "common/FakeFtpFolders.h"
#include "common/MessageRecorder.h"
#include "uiqt/ModalDriver.h"

#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Shows the FTP directory browser over a folder map held in memory instead of a server. The
// fixture prepares the logic with connection parameters and fills the tree; each test then puts
// the view on top and works it. Reading goes from the view through the logic to the folder map,
// one level at a time as nodes are opened, and the map object notes which folders were entered.
// The tests compare whole levels of the tree as lists of row texts.
QStringList Rows(const QAbstractItemModel *AModel, const QModelIndex &AParent)
{
    QStringList texts;
    for (int row = 0; row < AModel->rowCount(AParent); ++row)
        texts << AModel->index(row, 0, AParent).data().toString();
    return texts;
}

// Logic is handed a pointer to Folders, so Folders is declared before it and destroyed after it.
class FtpDirDialogView : public testing::Test {
protected:
    void SetUp() override
    {
        TFtpParams par;
        par.Host = u"ftp.example.org"_s;
        par.Port = 21;
        par.SecureMode = 1;
        par.Directory = u"backups"_s;
        // Maps a full path to the names of its direct subfolders. The names are deliberately
        // unlike the order expected in the tree: "office", "laptop" must come out as "laptop",
        // "office".
        Folders.Folders = {
            {u"/"_s, {u"backups"_s}},
            {u"/backups"_s, {u"office"_s, u"laptop"_s}},
            {u"/backups/office"_s, {u"daily"_s, u"2025"_s}},
        };
        Folders.Current = u"/backups"_s;
        Logic.Prepare(&Folders, par);
        // A fatal failure in SetUp makes gtest skip the test body, so no view is opened on a tree
        // that could not be filled.
        ASSERT_TRUE(Logic.FillTree());
    }
    TMessageRecorder Messages;
    TFakeFtpFolders Folders;
    TFtpDirDialog Logic;
};

TEST_F(FtpDirDialogView, TreeShowsTheFoldersAndOpensLevelByLevel)
{
    TFtpDirDialogView view(Logic);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.windowTitle(), u"Select FTP subdirectory"_s);
    const struct {
        const char *Name;
        QString Text;
    } labels[] = {{"laBaseDir", u"Root directory on FTP server"_s},
                  {"laSubDirs", u"Subdirectories:"_s},
                  {"laSubDir", u"Selected subdirectory:"_s}};
    for (const auto &l : labels) {
        auto *label = view.findChild<QLabel *>(QString::fromLatin1(l.Name));
        ASSERT_NE(label, nullptr) << l.Name;
        EXPECT_EQ(label->text(), l.Text) << l.Name;
    }
    QTreeView *tree = view.Tree();
    // The pointer is kept across the rebuild by "One directory up", so the view has to go on using
    // the same model object. Indexes are fetched afresh after that step, as a rebuild makes old
    // ones invalid.
    const QAbstractItemModel *model = tree->model();
    auto *base = view.findChild<QLineEdit *>(u"edBaseDir"_s);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->isReadOnly());
    // Secure mode 1 gives the ftps scheme; host, port and starting folder complete the address.
    EXPECT_EQ(base->text(), u"ftps://ftp.example.org:21/backups"_s);
    EXPECT_TRUE(view.SubDirEdit()->isReadOnly());
    EXPECT_EQ(view.SubDirEdit()->text(), u"/backups"_s);

    ASSERT_EQ(Rows(model, QModelIndex()), QStringList{u"/backups"_s});
    const QModelIndex root = model->index(0, 0);
    EXPECT_TRUE(tree->isExpanded(root));
    EXPECT_EQ(Rows(model, root), (QStringList{u"laptop"_s, u"office"_s}));

    // Opening a node in the view reads its folders through the logic.
    const QModelIndex office = model->index(1, 0, root);
    EXPECT_EQ(model->rowCount(office), 1); // the empty child only
    tree->expand(office);
    EXPECT_TRUE(Folders.Entered.contains(u"/backups/office"_s));
    EXPECT_EQ(Rows(model, office), (QStringList{u"2025"_s, u"daily"_s}));
    // Reading a level enters that folder, but the server's current folder must afterwards be what
    // it was before.
    EXPECT_EQ(Folders.Current, u"/backups"_s);

    // Picking a node shows its path.
    tree->setCurrentIndex(model->index(1, 0, office));
    EXPECT_EQ(view.SubDirEdit()->text(), u"/backups/office/daily"_s);
    EXPECT_EQ(Logic.edSubDir.Text(), u"/backups/office/daily"_s);

    // "One directory up" rebuilds the tree from the parent.
    auto *up = view.findChild<QToolButton *>(u"btnDirUp"_s);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->text(), u"One directory up"_s);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(base->text(), u"ftps://ftp.example.org:21/"_s);
    ASSERT_EQ(Rows(model, QModelIndex()), QStringList{u"/"_s});
    EXPECT_EQ(Rows(model, model->index(0, 0)), QStringList{u"backups"_s});
    EXPECT_EQ(view.SubDirEdit()->text(), u"/"_s);
}

TEST_F(FtpDirDialogView, OkAndCancelEndTheModalRun)
{
    const struct {
        const char *Button;
        TModalResult Result;
    } cases[] = {{"OKBtn", mrOk}, {"CancelBtn", mrCancel}};
    // Both rounds run the same logic object, so the second also proves that a new run replaces the
    // mrOk left by the first. The handler is registered anew for each run, before the blocking
    // call.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Button);
        WhenModal(u"FtpDirDialog"_s, [&](QWidget *ADialog) {
            auto *button = ADialog->findChild<QPushButton *>(QString::fromLatin1(c.Button));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        RunFtpDirView(Logic);
        EXPECT_EQ(Logic.ModalResult(), c.Result);
    }
}

} // namespace
