// Previews of what the entries of a task select, leave out, or what a run
// would back up, on real folders; the preview window is a recorder.
#include "backup/editor/BackupForm.h"
#include "common/TestUtils.h"
#include "core/FormatSettings.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"

#include <QDir>

#include <functional>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;
using vl::test::WriteBytes;

namespace {

struct TShown {
    int Calls = 0;
    QString Title;
    QString Base;
    QString Totals;
    QStringList Files; // folder + "/" + name, sorted
    QStringList Unreadable; // folders marked missing or unreadable
    int Flags = -1;
};

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFormatSettings(TFormatSettings::Invariant());
        Root = MakeTempDir(u"preview"_s);
        File(u"one/a.txt"_s, 3);
        File(u"one/b.log"_s, 4);
        File(u"one/sub/c.txt"_s, 5);
        File(u"two/d.txt"_s, 6);
        File(u"three/e.txt"_s, 7);
        File(u"three/f.log"_s, 8);
        for (const QString &name : {u"one"_s, u"two"_s, u"three"_s}) {
            TExtensionList list(F.NewPeriod, TSubDirMode::sdmNormal);
            list.SPath = Root + u'/' + name;
            list.VPath = list.SPath;
            list.IsAvailable = true;
            F.SelectedDirBox.Add(list.SPath, std::move(list));
        }
        Current(0);
        F.OnShowFilePreview = [this](const QString &ATitle, const QString &ABase, const QString &ATotals,
                                     const TStringList &ALines, int AFlags) {
            ++Shown.Calls;
            Shown.Title = ATitle;
            Shown.Base = ABase;
            Shown.Totals = ATotals;
            Shown.Flags = AFlags;
            Shown.Files.clear();
            Shown.Unreadable.clear();
            QString dir;
            for (int i = 0; i < ALines.Count(); ++i) {
                const QString &line = ALines.Strings(i);
                if (line.startsWith(u'*'))
                    dir = line.mid(1);
                if (line.startsWith(u'*') && ALines.Objects(i).toInt() == kPreviewDirUnreadable)
                    Shown.Unreadable << dir;
                else if (line.startsWith(u' '))
                    Shown.Files << (dir.endsWith(u'/') ? dir : dir + u'/') + line.mid(1).section(u'|', 0, 0);
            }
            Shown.Files.sort(); // folders list in no particular order
        };
    }
    void File(const QString &AName, int ASize)
    {
        const QString path = Root + u'/' + AName;
        ASSERT_EQ(MakeDirs(path.left(path.lastIndexOf(u'/'))), 0u);
        WriteBytes(path, QByteArray(ASize, 'x'));
    }
    // The item of AMenu captioned ACaption, or null.
    static TMenuItemState *Item(TMenuItemState &AMenu, const QString &ACaption)
    {
        for (int i = 0; i < AMenu.Count(); ++i)
            if (AMenu.Items(i).Caption() == ACaption)
                return &AMenu.Items(i);
        return nullptr;
    }
    void Current(int AIndex)
    {
        F.SelectedDirBox.SetItemIndex(AIndex);
        F.ExtList = &F.SelectedDirBox.Objects(AIndex);
    }
    static void Include(TExtensionList &AList, const QString &AMasks)
    {
        AList.FFilter.SetMode(TFilterMode::fmInclude);
        AList.FFilter.SetFilter(AMasks);
    }

    TBackupForm F;
    QString Root;
    TShown Shown;
};

} // namespace

// Each preview of the current entry: its title and flags (1 excluded
// files of a "tagged only" entry, 2 run previews, 8 creation times).
TEST_F(PreviewTest, TitlesAndFlags)
{
    const std::function<void(TBackupForm &)> selected = [](TBackupForm &B) { B.PreviewBtn.Click(); };
    const std::function<void(TBackupForm &)> excluded = [](TBackupForm &B) { B.pmiExludePreviewClick(); };
    const std::function<void(TBackupForm &)> backup = [](TBackupForm &B) { B.pmiBackupPreviewClick(); };
    const std::function<void(TBackupForm &)> noBackup = [](TBackupForm &B) { B.pmiNoBackupPreviewClick(); };
    struct TCase {
        const std::function<void(TBackupForm &)> *Run;
        bool TaggedOnly;
        TTimeRef Ref;
        QString Title;
        int Flags;
    };
    const TCase cases[] = {
        {&selected, false, TTimeRef::trModify, u"Preview of backup selection"_s, 0},
        {&selected, true, TTimeRef::trCreate, u"Preview of backup selection"_s, 8},
        {&excluded, true, TTimeRef::trModify, u"Preview of excluded files"_s, 1},
        {&excluded, false, TTimeRef::trBoth, u"Preview of excluded files"_s, 0},
        {&backup, true, TTimeRef::trModify, u"Preview of files to be backed up"_s, 2},
        {&noBackup, true, TTimeRef::trCreate, u"Preview of files not to be backed up"_s, 11},
        {&noBackup, false, TTimeRef::trModify, u"Preview of files not to be backed up"_s, 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title.toStdString());
        F.ExtList->IncludeDirs = c.TaggedOnly;
        F.ExtList->TmPeriod.TmRef = c.Ref;
        Shown = TShown();
        (*c.Run)(F);
        EXPECT_EQ(Shown.Calls, 1);
        EXPECT_EQ(Shown.Title, c.Title);
        EXPECT_EQ(Shown.Base, Root + u"/one"_s);
        EXPECT_EQ(Shown.Flags, c.Flags);
    }

    // No current entry: no preview.
    F.ExtList = nullptr;
    Shown = TShown();
    F.PreviewBtn.Click();
    EXPECT_EQ(Shown.Calls, 0);
}

// The selected and the excluded files of an entry with their totals;
// an entry that selects nothing shows "No files".
TEST_F(PreviewTest, FilesAndTotals)
{
    Include(*F.ExtList, u"*.txt"_s);
    F.PreviewBtnClick();
    EXPECT_EQ(Shown.Files, (QStringList{u"./a.txt"_s, u"./sub/c.txt"_s}));
    EXPECT_EQ(Shown.Totals, u"2 files totaling 8 B"_s);

    F.pmiExludePreviewClick();
    EXPECT_EQ(Shown.Files, QStringList{u"./b.log"_s});
    EXPECT_EQ(Shown.Totals, u"1 file totaling 4 B"_s);

    Current(1);
    Include(*F.ExtList, u"*.none"_s);
    F.PreviewBtnClick();
    EXPECT_TRUE(Shown.Files.isEmpty());
    EXPECT_EQ(Shown.Totals, u"No files"_s);
}

// A source folder that is gone is said to be gone, in the entry's preview
// and in the preview over all entries; it is no folder without files.
TEST_F(PreviewTest, MissingSourceIsNotShownAsEmpty)
{
    ASSERT_TRUE(QDir(Root + u"/two"_s).removeRecursively());
    Current(1);
    F.PreviewBtnClick();
    EXPECT_EQ(Shown.Totals, u"Directory \"%1/two\" not found or not readable!"_s.arg(Root));
    EXPECT_EQ(Shown.Unreadable, QStringList{u"./"_s});

    F.pmiBackupInfoClick();
    EXPECT_EQ(Shown.Unreadable, QStringList{Root + u"/two"_s});
    EXPECT_EQ(Shown.Files.size(), 5);

    // An empty folder still has no files, and is readable.
    Current(0);
    Include(*F.ExtList, u"*.none"_s);
    F.PreviewBtnClick();
    EXPECT_TRUE(Shown.Unreadable.isEmpty());
    EXPECT_EQ(Shown.Totals, u"No files"_s);
}

// The preview over all entries takes the ticked ones only, each by its
// own selection, with full paths.
TEST_F(PreviewTest, AllEntriesPreviewTakesTickedEntriesOnly)
{
    Include(F.SelectedDirBox.Objects(2), u"*.log"_s);
    F.SelectedDirBox.SetChecked(1, false);
    F.pmiBackupInfoClick();
    EXPECT_EQ(Shown.Calls, 1);
    EXPECT_EQ(Shown.Title, u"Preview of files to be backed up"_s);
    EXPECT_EQ(Shown.Base, u"All selected directories"_s);
    EXPECT_EQ(Shown.Flags, 6);
    EXPECT_EQ(Shown.Files, (QStringList{Root + u"/one/a.txt"_s, Root + u"/one/b.log"_s,
                                        Root + u"/one/sub/c.txt"_s, Root + u"/three/f.log"_s}));
    EXPECT_EQ(Shown.Totals, u"4 files totaling 20 B"_s);
}

// The preview items of the source list's and the subdirectory tree's
// popups: each shows its own preview and leaves the window enabled. Under
// a plain folder method (no archive bit) the run previews are hidden, the
// selection previews always shown.
TEST_F(PreviewTest, PopupItemsOfTheListAndTheTree)
{
    F.DestMode = 1;
    F.UpdateOptionControls();
    const QString backedUp = u"Preview of files to be backed up"_s;
    const struct {
        TMenuItemState *Menu;
        QString Caption;
        QString Title;
        bool Visible;
    } cases[] = {
        {&F.pmFolder, u"Show all selected files ..."_s, u"Preview of backup selection"_s, true},
        {&F.pmFolder, u"Show all excluded files ..."_s, u"Preview of excluded files"_s, true},
        {&F.pmFolder, u"Show all files to be backed up ..."_s, backedUp, false},
        {&F.pmFolder, u"Show all files not to be backed up ..."_s, u"Preview of files not to be backed up"_s, false},
        {&F.pmTree, u"Show all selected files ..."_s, u"Preview of backup selection"_s, true},
        {&F.pmTree, u"Show all excluded files ..."_s, u"Preview of excluded files"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Caption.toStdString());
        TMenuItemState *item = Item(*c.Menu, c.Caption);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Visible(), c.Visible);
        Shown = TShown();
        item->Click();
        EXPECT_EQ(Shown.Calls, 1);
        EXPECT_EQ(Shown.Title, c.Title);
        EXPECT_EQ(Shown.Base, Root + u"/one"_s);
        EXPECT_TRUE(F.Form.Enabled());
    }
}

// The destination panel's popup previews all entries; it is offered
// exactly when the task's options allow run previews.
TEST_F(PreviewTest, DestinationPopupPreviewsAllEntries)
{
    TMenuItemState *item = Item(F.pmDest, u"Show all files to be backed up ..."_s);
    ASSERT_NE(item, nullptr);
    for (const int mode : {1, int(TDestMethod::dmOneZip)}) {
        SCOPED_TRACE(mode);
        F.DestMode = mode;
        F.UpdateOptionControls();
        EXPECT_EQ(item->Visible(), F.IsZipMethod());
        EXPECT_EQ(item->Visible(), F.miPreviewAll.Visible());
    }
    Shown = TShown();
    item->Click();
    EXPECT_EQ(Shown.Calls, 1);
    EXPECT_EQ(Shown.Base, u"All selected directories"_s);
    EXPECT_EQ(Shown.Flags, 6);
    EXPECT_TRUE(F.Form.Enabled());
}

// The run previews apply the archive bit when "Use" is ticked, under a
// folder method too; the selection preview never does.
TEST_F(PreviewTest, ArchiveBitOfTheRunPreviews)
{
    ASSERT_EQ(XlFileSetAttr(Root + u"/one/a.txt"_s, 0, false), 0u);
    ASSERT_EQ(XlFileSetAttr(Root + u"/one/b.log"_s, faArchive, false), 0u);
    ASSERT_EQ(XlFileSetAttr(Root + u"/one/sub/c.txt"_s, faArchive, false), 0u);
    struct TCase {
        int DestMode;
        bool UseArchive;
        bool ForRun;
        bool Listed; // a.txt, whose bit is clear
    };
    // A folder method takes only files whose bit is set (a zip method
    // goes by "Use" alone).
    F.UpdateBusy = true;
    F.cbArchFile.SetChecked(true);
    F.UpdateBusy = false;
    const int zip = int(TDestMethod::dmOneZip);
    const TCase cases[] = {
        {zip, false, true, true}, {zip, true, true, false}, {zip, true, false, true}, {1, true, true, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.DestMode << c.UseArchive << c.ForRun);
        F.DestMode = c.DestMode;
        F.UpdateBusy = true; // the box alone, without its rules
        F.UseArchivCB.SetChecked(c.UseArchive);
        F.UpdateBusy = false;
        if (c.ForRun)
            F.pmiBackupPreviewClick();
        else
            F.PreviewBtnClick();
        EXPECT_EQ(Shown.Files.contains(u"./a.txt"_s), c.Listed);
        EXPECT_TRUE(Shown.Files.contains(u"./b.log"_s));
    }
}
