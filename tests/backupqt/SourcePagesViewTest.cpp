// The source pages of the task window on the offscreen platform: the source
// list draws what the logic holds, and files dropped from a file manager
// reach the logic with their names' bytes.
#include "backup/editor/qt/BackupFormView.h"

#include "common/MessageRecorder.h"
#include "common/RawFs.h"
#include "common/TestUtils.h"
#include "core/FileNameMasks.h"
#include "core/Settings.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "ui/qt/Accessibility.h"
#include "ui/qt/DirTreeModel.h"
#include "ui/qt/FilePickerView.h"
#include "ui/qt/ShellFoldersView.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QPushButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vl;
using namespace vl::test;

namespace {

class TDropView : public TBackupFormView {
public:
    using TBackupFormView::TBackupFormView;
    QList<QStringList> Drops;
    QList<int> TabPresses;

protected:
    void FilesDropped(const QStringList &ANames) override { Drops << ANames; }
    void SelectionTabPressed(int ATab) override
    {
        TabPresses << ATab;
        TBackupFormView::SelectionTabPressed(ATab);
    }
};

class SourcePagesViewTest : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultSettings(VlSettings); }

    static void AddSource(TBackupForm &F, const QString &APath, bool AAvailable)
    {
        TExtensionList l(F.NewPeriod, TSubDirMode::sdmNormal);
        l.VPath = APath;
        l.SPath = APath;
        l.IsAvailable = AAvailable;
        const int row = F.SelectedDirBox.Add(APath, std::move(l));
        F.SelectedDirBox.SetItemEnabled(row, AAvailable);
    }

    TMessageRecorder Messages;
};

// Pixels of a row's text area (right of the check box).
struct TRowInk {
    int Dark = 0;     // text in black or navy, not grey
    int Selected = 0; // the light blue of a selected row
};

TRowInk InkOf(const QImage &AImage, const QRect &ARow)
{
    TRowInk ink;
    for (int y = ARow.top(); y <= ARow.bottom(); ++y)
        for (int x = ARow.left() + 30; x <= ARow.right(); ++x) {
            const QColor c = AImage.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) < 140)
                ++ink.Dark;
            if (c == QColor(166, 202, 240))
                ++ink.Selected;
        }
    return ink;
}

} // namespace

// An unavailable entry is drawn grey, an available one in the text colour;
// the current row in the light selection blue. The unavailable row can be
// selected but its box cannot be ticked.
TEST_F(SourcePagesViewTest, SourceListDrawsUnavailableRowsGrey)
{
    TBackupForm f;
    TDropView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AddSource(f, QStringLiteral("/srv/here"), true);
    AddSource(f, QStringLiteral("/media/gone"), false);
    f.SelectedDirBox.SetItemIndex(-1);
    auto *list = view.findChild<QListWidget *>(QStringLiteral("SelectedDirBox"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(1)->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(list->item(1)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(list->item(0)->flags() & Qt::ItemIsUserCheckable);

    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    // The list lays its rows out when events are processed.
    QTest::qWait(20);
    QImage image = list->viewport()->grab().toImage();
    const TRowInk here = InkOf(image, list->visualItemRect(list->item(0)));
    const TRowInk gone = InkOf(image, list->visualItemRect(list->item(1)));
    EXPECT_GT(here.Dark, 0);
    EXPECT_EQ(gone.Dark, 0);
    EXPECT_EQ(here.Selected, 0);

    // The entry coming back is drawn as the others.
    f.SelectedDirBox.SetItemEnabled(1, true);
    f.SelectedDirBox.SetItemIndex(1);
    QTest::qWait(20);
    image = list->viewport()->grab().toImage();
    const TRowInk back = InkOf(image, list->visualItemRect(list->item(1)));
    EXPECT_GT(back.Dark, 0);
    EXPECT_GT(back.Selected, 0);
    EXPECT_TRUE(list->item(1)->flags() & Qt::ItemIsUserCheckable);
}

// A click on a row reports it once, also on the row that is already the
// current one (which changes no row).
TEST_F(SourcePagesViewTest, EveryClickOnARowReachesTheLogicOnce)
{
    TBackupForm f;
    TDropView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AddSource(f, QStringLiteral("/srv/a"), true);
    AddSource(f, QStringLiteral("/srv/b"), true);
    f.SelectedDirBox.SetItemIndex(0);
    int clicks = 0;
    f.SelectedDirBox.OnClick = [&](TControlState &) { ++clicks; };
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    auto *list = view.findChild<QListWidget *>(QStringLiteral("SelectedDirBox"));
    ASSERT_NE(list, nullptr);
    QTest::qWait(20);
    const struct {
        int Row;
        int Clicks;
    } cases[] = {{0, 1}, {1, 2}, {1, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Row);
        const QRect rect = list->visualItemRect(list->item(c.Row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 5, rect.center().y()));
        EXPECT_EQ(clicks, c.Clicks);
        EXPECT_EQ(f.SelectedDirBox.ItemIndex(), c.Row);
    }
}

// A drop of files carries file URLs; the names reach the logic with their
// bytes, e-acute as the one byte 0xE9 it is on disk, whether the files land
// on the window or on the source list.
TEST_F(SourcePagesViewTest, DroppedFileNamesKeepTheirBytes)
{
    TBackupForm f;
    TDropView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *list = view.findChild<QListWidget *>(QStringLiteral("SelectedDirBox"));
    ASSERT_NE(list, nullptr);

    for (QWidget *target : {static_cast<QWidget *>(&view), list->viewport()}) {
        view.Drops.clear();
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), "file:///home/u/caf%E9.txt\r\nfile:///home/u/dir/\r\n");
        const QPoint at = target->rect().center();
        // With Shift held the drag proposes a move: the drop is a copy
        // all the same, else the file manager would remove the files.
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        // The logic hears of it after the drop event.
        EXPECT_TRUE(view.Drops.isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.Drops.isEmpty(); }));
        ASSERT_EQ(view.Drops.size(), 1);
        const QStringList names = view.Drops.first();
        ASSERT_EQ(names.size(), 2);
        EXPECT_EQ(EncodeFileName(names[0]), QByteArray("/home/u/caf\xE9.txt"));
        EXPECT_EQ(names[1], QStringLiteral("/home/u/dir"));
    }
}

// The subdirectory tree of the current entry: a click on a folder's state
// image tags it (and shows it excluded), a click on its expander opens it
// and leaves its tag alone.
TEST_F(SourcePagesViewTest, ClickOnAStateImageTagsAndTheExpanderOnlyOpens)
{
    TBackupForm f;
    TDropView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QString root;
    ASSERT_EQ(RealPath(MakeTempDir(QStringLiteral("tree")), root), 0u);
    for (const char *dir : {"a/a1", "b/b1"})
        ASSERT_EQ(MakeDirs(root + QLatin1Char('/') + QLatin1String(dir)), 0u);
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    f.pcSelect.SetActivePage(TBackupForm::kSelPageSubDirs);
    f.NoAutoUpdate = true; // tags only, no rescans
    AddSource(f, root, true);
    f.SelectedDirBox.SetItemIndex(0);
    f.ShowSubDirTree();
    auto *tree = view.findChild<QTreeView *>(QStringLiteral("DirTreeView"));
    ASSERT_NE(tree, nullptr);
    auto *model = static_cast<TDirTreeModel *>(tree->model());
    TDirNode *a = f.DirTreeView.FindDirectory(root + QStringLiteral("/a/"));
    TDirNode *b = f.DirTreeView.FindDirectory(root + QStringLiteral("/b/"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->visualRect(model->IndexOf(b)).isValid(); }));

    const QRect rowA = tree->visualRect(model->IndexOf(a));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rowA.left() + 12, rowA.center().y()));
    EXPECT_EQ(f.SelectedDirBox.Objects(0).SubDirList.Texts(), QStringList{root + QStringLiteral("/a/")});
    EXPECT_EQ(a->StateIndex(), 1);
    EXPECT_FALSE(a->Expanded());

    const QRect rowB = tree->visualRect(model->IndexOf(b));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(rowB.left() - tree->indentation() / 2, rowB.center().y()));
    EXPECT_TRUE(b->Expanded());
    EXPECT_TRUE(tree->isExpanded(model->IndexOf(b)));
    EXPECT_EQ(b->StateIndex(), 0);
    EXPECT_EQ(f.SelectedDirBox.Objects(0).SubDirList.Texts(), QStringList{root + QStringLiteral("/a/")});
    ASSERT_EQ(b->Count(), 1);
    EXPECT_EQ(b->Item(0)->Text(), QStringLiteral("b1"));
}

// Showing the window for a task fills the pages below the source list
// with its first entry: the subdirectory tree and the name filter; a
// file entry's filter box shows the picked names, and applying the links
// page shows the tree anew.
TEST_F(SourcePagesViewTest, ShowingTheWindowFillsThePagesOfTheFirstEntry)
{
    QString dir;
    ASSERT_EQ(RealPath(MakeTempDir(QStringLiteral("shown")), dir), 0u);
    const QString src = dir + QStringLiteral("/src");
    ASSERT_EQ(MakeDirs(src + QStringLiteral("/sub")), 0u);
    ASSERT_TRUE(QFile::link(MakeTempDir(QStringLiteral("linked")), src + QStringLiteral("/link")));
    const QString task = dir + QStringLiteral("/Weekly.buj");
    {
        TBackupForm maker;
        maker.InitNewTask();
        maker.BuZiel.SetText(dir + QStringLiteral("/dest"));
        AddSource(maker, src, true);
        TExtensionList &entry = maker.SelectedDirBox.Objects(0);
        entry.FFilter.SetMode(TFilterMode::fmInclude);
        entry.FFilter.SetFilter(QStringLiteral("*.txt"));
        ASSERT_TRUE(maker.SaveTask(task));
    }
    TBackupForm f;
    f.ActTaskName = task;
    TDropView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *tree = view.findChild<QTreeView *>(QStringLiteral("DirTreeView"));
    ASSERT_NE(tree, nullptr);
    const auto folders = [tree] {
        QStringList names;
        const QModelIndex root = tree->model()->index(0, 0);
        for (int i = 0; i < tree->model()->rowCount(root); ++i)
            names << tree->model()->index(i, 0, root).data().toString();
        return names;
    };
    EXPECT_EQ(folders(), QStringList{QStringLiteral("sub")});
    auto *filter = view.findChild<QLineEdit *>(QStringLiteral("edFilter"));
    EXPECT_EQ(filter->text(), QStringLiteral("only *.txt"));

    // A file entry shows the names its masks select.
    TExtensionList files(f.NewPeriod, TSubDirMode::sdmFiles);
    files.VPath = files.SPath = src;
    files.IsAvailable = true;
    files.FFilter.SetMode(TFilterMode::fmInclude);
    files.FFilter.SetFilter(FileNamesToFilter({QStringLiteral("Makefile")}, files.FFilter.IsFileFilter()));
    const int row = f.SelectedDirBox.Add(src, std::move(files));
    f.ShowDirSettings(row, false, true, false, false);
    EXPECT_EQ(filter->text(), QStringLiteral("only Makefile"));
    f.ShowDirSettings(0, false, true, true, false);

    f.IgnoreJunctions = false;
    f.pcMain.SetActivePage(TBackupForm::kMainPageOptions);
    f.ShowOptionPage(TBackupForm::kOptLinks);
    auto *links = view.findChild<QCheckBox *>(QStringLiteral("cbJunctions"));
    ASSERT_NE(links, nullptr);
    links->click();
    auto *apply = view.findChild<QPushButton *>(QStringLiteral("btnApply"));
    ASSERT_NE(apply, nullptr);
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_TRUE(f.UseJunctions);
    EXPECT_EQ(folders(), (QStringList{QStringLiteral("link"), QStringLiteral("sub")}));
}

// A folder dropped from a file manager on the window becomes an entry of
// the source list, a file one file-mode entry of its folder.
TEST_F(SourcePagesViewTest, DroppedFolderAndFileBecomeEntries)
{
    TBackupForm f;
    TBackupFormView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    QString root;
    ASSERT_EQ(RealPath(MakeTempDir(QStringLiteral("drop")), root), 0u);
    const QString folder = root + QStringLiteral("/photos");
    const QString file = root + QStringLiteral("/notes/todo.txt");
    ASSERT_EQ(MakeDirs(folder), 0u);
    ASSERT_EQ(MakeDirs(root + QStringLiteral("/notes")), 0u);
    WriteBytes(file, "x");

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(file)});
    const QPoint at = view.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    // The entries are added after the drop event, which may not open boxes.
    EXPECT_EQ(f.SelectedDirBox.Count(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&f] { return f.SelectedDirBox.Count() == 2; }));

    ASSERT_EQ(f.SelectedDirBox.Count(), 2) << Messages.Texts.join(u'|').toStdString();
    EXPECT_EQ(f.SelectedDirBox.Objects(0).SPath, folder);
    EXPECT_EQ(f.SelectedDirBox.Objects(1).SPath, root + QStringLiteral("/notes"));
    auto *list = view.findChild<QListWidget *>(QStringLiteral("SelectedDirBox"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
}

// The "Files" page's widgets carry the user's input to the entry shown: a
// click on an attribute box sets that attribute's mode, leaving a size
// field reads the limit typed into it.
TEST_F(SourcePagesViewTest, FilesPageInputReachesTheEntry)
{
    InstallAccessibility(); // as the program does before its first window
    TBackupForm f;
    TBackupFormView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QString root;
    ASSERT_EQ(RealPath(MakeTempDir(QStringLiteral("files")), root), 0u);
    f.NoAutoUpdate = true;
    AddSource(f, root, true);
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    f.SelectedDirBox.SetItemIndex(0);
    f.ExtList = &f.SelectedDirBox.Objects(0);
    f.ShowFileFilterPage();
    f.pcSelect.SetActivePage(TBackupForm::kSelPageFiles);
    QTest::qWait(20);
    TExtensionList &entry = f.SelectedDirBox.Objects(0);

    const struct {
        const char *Box;
        TAttrMode TAttributes::*Field;
        TAttrMode Mode;
    } clicks[] = {
        {"cbArcInclude", &TAttributes::Archive, TAttrMode::amInclude},
        {"cbRoExclude", &TAttributes::ReadOnly, TAttrMode::amExclude},
        {"cbHidInclude", &TAttributes::Hidden, TAttrMode::amInclude},
        {"cbSysExclude", &TAttributes::System, TAttrMode::amExclude},
        {"cbHidExclude", &TAttributes::Hidden, TAttrMode::amExclude},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.Box);
        auto *box = view.findChild<QCheckBox *>(QLatin1String(c.Box));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        EXPECT_EQ(entry.Attributes.*c.Field, c.Mode);
        EXPECT_TRUE(box->isChecked());
    }
    EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);

    // Each of the eight boxes has a name of its own for assistive
    // technology (they show no text), naming its attribute.
    QStringList names;
    for (const char *attr : {"Arc", "Ro", "Hid", "Sys"})
        for (const char *column : {"Include", "Exclude"}) {
            auto *box = view.findChild<QCheckBox *>(QStringLiteral("cb%1%2").arg(QLatin1String(attr), QLatin1String(column)));
            ASSERT_NE(box, nullptr);
            QAccessibleInterface *i = QAccessible::queryAccessibleInterface(box);
            ASSERT_NE(i, nullptr);
            names << i->text(QAccessible::Name);
        }
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 8) << names.join(u'|').toStdString();
    EXPECT_EQ(names.first(), QStringLiteral("Only files with the attribute \"Archive\""));
    EXPECT_EQ(names.last(), QStringLiteral("Not files with the attribute \"System\""));

    auto *larger = view.findChild<QRadioButton *>(QStringLiteral("rbSzLarger"));
    ASSERT_NE(larger, nullptr);
    QTest::mouseClick(larger, Qt::LeftButton, Qt::NoModifier, QPoint(8, larger->height() / 2));
    ASSERT_EQ(entry.SizeLimits.Mode, TSizeMode::szLarger);
    auto *lower = view.findChild<QLineEdit *>(QStringLiteral("edMin"));
    ASSERT_NE(lower, nullptr);
    ASSERT_TRUE(lower->isVisible());
    view.activateWindow();
    lower->setFocus(Qt::MouseFocusReason);
    lower->selectAll();
    QTest::keyClicks(lower, QStringLiteral("3KB"));
    EXPECT_NE(entry.SizeLimits.MinSize, 3000); // read only when left
    larger->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(entry.SizeLimits.MinSize, 3000);
}

// Load and save of the "File types" tools page pick their file in a picker
// that returns the name by its bytes; the hook goes with the view.
TEST_F(SourcePagesViewTest, TypeListFilesArePickedByTheirBytes)
{
    const QString top = MakeTempDir(QStringLiteral("typelists"));
    const QString odd = top + DecodeFileName(QByteArray("/caf\xE9.but"));
    WriteRaw(odd, "e");
    WriteRaw(top + QStringLiteral("/other.txt"), "o");
    TBackupForm f;
    {
        TDropView view(f);
        ASSERT_TRUE(f.OnTypeListFile);
        const struct {
            bool Save;
            QString Name;
            const char *Title;
            QString Proposed; // in the name field of a save
            QByteArray Result;
        } cases[] = {
            {false, top + QLatin1Char('/'), "Load type list from file", {}, N(odd)},
            {true, top + QStringLiteral("/My list"), "Save type list to file", QStringLiteral("My list"),
             N(top) + "/My list.but"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Title);
            QString title, filter, proposed;
            QStringList listed;
            // The picker runs modally: answer it from its own event loop.
            QTimer timer;
            QObject::connect(&timer, &QTimer::timeout, [&] {
                auto *picker = dynamic_cast<TFilePickerView *>(QApplication::activeModalWidget());
                if (!picker)
                    return;
                timer.stop();
                title = picker->windowTitle();
                filter = picker->FilterBox()->itemText(0);
                if (picker->NameEdit())
                    proposed = picker->NameEdit()->text();
                QListWidget *files = picker->FileList();
                for (int row = 0; row < files->count(); ++row)
                    listed << files->item(row)->data(Qt::UserRole).toString();
                if (!c.Save && files->count() > 0)
                    files->item(0)->setSelected(true);
                picker->accept();
            });
            timer.start(10);
            QString name = c.Name;
            EXPECT_TRUE(f.OnTypeListFile(c.Save, name));
            EXPECT_EQ(title, QLatin1String(c.Title));
            EXPECT_EQ(filter, QStringLiteral("Type lists (*.but)"));
            EXPECT_EQ(listed, QStringList{DecodeFileName(QByteArray("caf\xE9.but"))});
            EXPECT_EQ(proposed, c.Proposed);
            EXPECT_EQ(N(name), c.Result);
        }
    }
    EXPECT_FALSE(f.OnTypeListFile);
}

// F6 on the tools page's folder tree reads the tree anew and shows the
// selection.
TEST_F(SourcePagesViewTest, F6UpdatesTheFolderTree)
{
    TBackupForm f;
    QList<TShellChange> told;
    TShellObserver shown;
    TDropView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *tree = view.findChild<TShellTreeView *>(QStringLiteral("ShellTreeView"));
    ASSERT_NE(tree, nullptr);
    shown = f.ShellTreeView.ViewObserver;
    ASSERT_TRUE(shown);
    f.ShellTreeView.ViewObserver = [&](TShellChange AChange) {
        told << AChange;
        shown(AChange);
    };
    QTest::keyClick(tree, Qt::Key_F6);
    EXPECT_EQ(told, (QList<TShellChange>{TShellChange::scRefresh, TShellChange::scShow}));
    f.ShellTreeView.ViewObserver = shown;
}

// A press on the "Types" tab reaches the logic once.
TEST_F(SourcePagesViewTest, PressOnTheTypesTabCountsOnce)
{
    TBackupForm f;
    TDropView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    auto *pages = view.findChild<QTabWidget *>(QStringLiteral("pcSelect"));
    ASSERT_NE(pages, nullptr);
    int types = -1;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->objectName() == QLatin1String("tsTypes"))
            types = i;
    ASSERT_GE(types, 0);
    QTest::qWait(20);
    const QRect tab = pages->tabBar()->tabRect(types);
    ASSERT_TRUE(tab.isValid());
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, Qt::NoModifier, tab.center());
    EXPECT_EQ(view.TabPresses, QList<int>{types});
}

// The time slot's fields stand where they cannot cover a label: for a
// period beside "from:" and "to:", the date of the last backup in the
// place of "from:".
TEST_F(SourcePagesViewTest, TimeSlotFieldsCoverNoLabel)
{
    TBackupForm f;
    TDropView view(f);
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AddSource(f, QStringLiteral("/srv/here"), true);
    f.SelectedDirBox.SetItemIndex(0);
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    f.pcSelect.SetActivePage(TBackupForm::kSelPageFiles);
    auto *group = view.findChild<QGroupBox *>(QStringLiteral("gbTimeSlot"));
    ASSERT_NE(group, nullptr);
    auto *grid = qobject_cast<QGridLayout *>(group->layout());
    ASSERT_NE(grid, nullptr);
    auto widget = [&](const char *AName) { return group->findChild<QWidget *>(QLatin1String(AName)); };
    auto cell = [&](const char *AName) {
        int row = -1, col = -1, rows, cols;
        const int index = grid->indexOf(widget(AName));
        if (index >= 0)
            grid->getItemPosition(index, &row, &col, &rows, &cols);
        return QPoint(col, row);
    };

    f.cbTimeSlot.SetItemIndex(int(TTimeMode::tmSpan));
    f.ShowTimeSlotControls();
    QTest::qWait(20);
    const QWidget *from = widget("FromDate");
    const QWidget *to = widget("ToDate");
    const QWidget *laFrom = widget("laFrom");
    const QWidget *laTo = widget("laTo");
    ASSERT_TRUE(from && to && laFrom && laTo);
    ASSERT_TRUE(from->isVisible() && to->isVisible() && laFrom->isVisible() && laTo->isVisible());
    for (const QWidget *label : {laFrom, laTo})
        for (const QWidget *date : {from, to})
            EXPECT_FALSE(label->geometry().intersects(date->geometry()))
                << label->objectName().toStdString() << " " << date->objectName().toStdString();
    for (const auto &[label, date] : {std::pair{laFrom, from}, {laTo, to}}) {
        EXPECT_GE(date->x(), label->geometry().right());
        EXPECT_LT(label->geometry().center().y(), date->geometry().bottom());
        EXPECT_GT(label->geometry().center().y(), date->geometry().top());
    }

    f.cbTimeSlot.SetItemIndex(int(TTimeMode::tmUpdate));
    f.ShowTimeSlotControls();
    EXPECT_EQ(cell("laSince"), cell("laFrom"));
}

// A path too long for the row loses elements in front of its last one; the
// last element and the summary after the path stay whole.
TEST_F(SourcePagesViewTest, ALongSourceRowKeepsItsSummaryAndLastFolder)
{
    const QFontMetrics metrics(QApplication::font());
    const QString path = QStringLiteral("/home/user/a-rather-long-folder/and-another-one/documents-2026");
    const QString summary = QStringLiteral(" [+2] [from 01.02.2026] [E]");
    const QString text = path + summary;
    const int whole = metrics.horizontalAdvance(text);
    const int tail = metrics.horizontalAdvance(QStringLiteral("/.../documents-2026") + summary);
    const struct {
        int Width;
        bool Shortened;
    } cases[] = {{whole, false}, {whole - 10, true}, {tail + 2, true}};
    for (const auto &c : cases) {
        const QString shown = FitSourceRowText(text, int(path.size()), metrics, c.Width);
        EXPECT_EQ(shown != text, c.Shortened) << c.Width << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("/documents-2026") + summary)) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), c.Width) << shown.toStdString();
        EXPECT_EQ(shown.contains(QStringLiteral("...")), c.Shortened) << shown.toStdString();
    }

    // In the list such a row stays within the list's width, to be shortened
    // there, rather than widening the list.
    TBackupForm f;
    TDropView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    AddSource(f, path + path + path, true);
    auto *list = view.findChild<QListWidget *>(QStringLiteral("SelectedDirBox"));
    ASSERT_NE(list, nullptr);
    QTest::qWait(20);
    EXPECT_LE(list->visualItemRect(list->item(0)).right(), list->viewport()->width());
}

// A right click anywhere on the selection pages offers the source list's
// menu.
TEST_F(SourcePagesViewTest, SelectionPagesOfferTheSourceMenu)
{
    TBackupForm f;
    TDropView view(f);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    f.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    f.pcSelect.SetActivePage(TBackupForm::kSelPageSubDirs);
    auto *label = view.findChild<QLabel *>(QStringLiteral("lblDirTotal"));
    auto *menu = view.findChild<QMenu *>(QStringLiteral("pmFolder"));
    ASSERT_TRUE(label && menu);
    QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(label, &press);
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 30000));
    menu->hide();
}
