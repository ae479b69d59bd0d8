// The file preview window on the offscreen platform: it opens with the
// rows of its lines, the filter and the search reach the logic, and OK
// closes it with its place and size kept in the settings file.
#include "backup/editor/FilePreviewDialog.h"
#include "backup/editor/qt/FilePreviewView.h"
#include "backup/editor/qt/QtBackupDialogViews.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "uiqt/ModalDriver.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

TStringList SampleLines()
{
    TStringList lines;
    lines.AddObject(u"*./"_s, 1);
    lines.Add(u" notes.txt|2026-01-02 10:00:00|1.2 KB"_s);
    lines.AddObject(u"*./empty"_s, 0);
    lines.Add(u"#./skipped"_s);
    lines.AddObject(u"*./docs"_s, 1);
    lines.Add(u" readme.txt|2026-05-06 12:00:00|700 B"_s);
    return lines;
}

QStringList Column(const QTreeView &ATree, int AColumn)
{
    QStringList texts;
    for (int row = 0; row < ATree.model()->rowCount(); ++row)
        texts << ATree.model()->index(row, AColumn).data().toString();
    return texts;
}

QRadioButton *Radio(QWidget *AForm, const QString &ACaption)
{
    for (QRadioButton *button : AForm->findChild<QGroupBox *>(u"rgDirs"_s)->findChildren<QRadioButton *>())
        if (button->text().remove(u'&') == ACaption)
            return button;
    return nullptr;
}

} // namespace

// The rows, headers and colours as the logic gives them; a filter chosen
// in the window and a search clicked in it change what the list shows.
TEST(FilePreviewView, ShowsRowsFilterAndSearch)
{
    TMessageRecorder messages;
    const TStringList lines = SampleLines();
    TShowFilePreview logic;
    logic.Setup(u"Preview of excluded files"_s, u"/data/home"_s, u"2 files totaling 1.9 KB"_s, poShowCrTm, lines);
    TFilePreviewView view(logic);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTreeView *tree = view.FileView();

    EXPECT_EQ(view.windowTitle(), u"Preview of excluded files"_s);
    EXPECT_EQ(view.findChild<QLabel *>(u"lblBase"_s)->text(), u"/data/home"_s);
    EXPECT_EQ(view.findChild<QLabel *>(u"lblHinweis1"_s)->text(), u"2 files totaling 1.9 KB"_s);
    EXPECT_EQ(tree->model()->headerData(1, Qt::Horizontal).toString(), u"Created"_s);
    // "Only selected": the "#" folder is not shown; the first row is selected.
    EXPECT_EQ(Column(*tree, 0), (QStringList{u"./"_s, u"notes.txt"_s, u"./empty"_s, u"./docs"_s, u"readme.txt"_s}));
    EXPECT_EQ(Column(*tree, 1), (QStringList{u"1 file"_s, u"2026-01-02 10:00:00"_s, u"No files"_s, u"1 file"_s,
                                              u"2026-05-06 12:00:00"_s}));
    EXPECT_EQ(Column(*tree, 2).value(1), u"1.2 KB"_s);
    EXPECT_EQ(tree->currentIndex().row(), 0);
    // Folders dark blue, files in the list's colour.
    EXPECT_EQ(tree->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0x00, 0x70, 0xA0));
    EXPECT_FALSE(tree->model()->index(1, 0).data(Qt::ForegroundRole).isValid());
    // The time and size columns keep their widths, the name takes the rest.
    EXPECT_GE(tree->header()->sectionSize(1), 120);
    EXPECT_GE(tree->header()->sectionSize(2), 70);

    QRadioButton *all = Radio(&view, u"All"_s);
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(logic.rgDirs.ItemIndex(), TShowFilePreview::kDirsAll);
    ASSERT_EQ(tree->model()->rowCount(), 6);
    EXPECT_EQ(tree->model()->index(3, 1).data().toString(), u"excluded"_s);
    EXPECT_EQ(tree->model()->index(3, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));

    auto *search = view.findChild<QLineEdit *>(u"edSearch"_s);
    search->setFocus();
    QTest::keyClicks(search, u"*.txt"_s);
    QTest::mouseClick(view.findChild<QPushButton *>(u"btnFind"_s), Qt::LeftButton);
    EXPECT_EQ(tree->currentIndex().row(), 1);
    QTest::mouseClick(view.findChild<QPushButton *>(u"btnFindNext"_s), Qt::LeftButton);
    EXPECT_EQ(tree->currentIndex().row(), 5);
    EXPECT_TRUE(tree->selectionModel()->isRowSelected(5, QModelIndex()));
    EXPECT_TRUE(messages.Texts.isEmpty());

    // A row the user picks is the logic's selection.
    tree->setCurrentIndex(tree->model()->index(2, 0));
    EXPECT_EQ(logic.lvwFiles.ItemIndex(), 2);
    logic.Release();
}

// Through the installed views: the window opens modally at its stored size;
// OK closes it and its place and size reach the settings file.
TEST(FilePreviewView, OkStoresPlaceAndSize)
{
    const QString ini = MakeTempDir(u"preview-view"_s) + u"/velkor.ini"_s;
    {
        TMemIniFile file(ini);
        file.WriteInteger(u"Preview"_s, u"Width"_s, 530);
        file.WriteInteger(u"Preview"_s, u"Height"_s, 410);
        file.UpdateFile();
    }
    const QString savedIni = IniFileName;
    IniFileName = ini;
    const std::unique_ptr<IBackupDialogViews> views = CreateQtBackupDialogViews();
    SetBackupDialogViews(views.get());

    QSize shown;
    int rows = -1;
    WhenModal(u"FilePreview"_s, [&](QWidget *ADialog) {
        shown = ADialog->size();
        rows = ADialog->findChild<QTreeView *>(u"lvwFiles"_s)->model()->rowCount();
        ADialog->resize(600, 450);
        QTest::mouseClick(ADialog->findChild<QPushButton *>(u"btnOk"_s), Qt::LeftButton);
    });
    ShowFilePreviewDialog(u"Preview of backup selection"_s, u"/data"_s, u"2 files"_s, SampleLines(), poNoDirSel);
    SetBackupDialogViews(nullptr);
    IniFileName = savedIni;

    EXPECT_EQ(shown, QSize(530, 410));
    EXPECT_EQ(rows, 4); // only non-empty folders, no "#" folder
    const TMemIniFile file(ini);
    EXPECT_EQ(file.ReadInteger(u"Preview"_s, u"Width"_s, 0), 600);
    EXPECT_EQ(file.ReadInteger(u"Preview"_s, u"Height"_s, 0), 450);
}
