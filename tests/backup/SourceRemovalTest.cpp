// Removing a source entry from the task window, with or without the
// folder its backups occupy, on real trees: which removals may offer the
// deletion at all, what a deletion takes, the answers of the question and
// the entry that is current afterwards.
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/FakeVolumes.h"
#include "core/PathUtils.h"
#include "platform/FileSystem.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

const QString kRemoveQuestion = u"Remove selected directory from task?"_s;

struct TAsked {
    QPoint Pos;
    QString Source;
    QString Dir;
};

class SourceRemovalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        F.InitNewTask();
        Root = MakeTempDir(u"removal"_s);
        Dest = Root + u"/dest"_s;
        ASSERT_TRUE(QDir().mkpath(Dest));
        F.BuZiel.SetText(Dest);
        F.ScreenRectOf = [this](const TControlState &AControl) {
            return &AControl == &F.RemBtn ? QRect(300, 200, 80, 24) : QRect();
        };
        F.OnConfirmDelDir = [this](QPoint APos, const QString &ASource, const QString &ADir) {
            Asked.push_back({APos, ASource, ADir});
            return DialogAnswer;
        };
    }

    void AddSource(const QString &APath, bool AAvailable = true)
    {
        TExtensionList list(F.NewPeriod, TSubDirMode::sdmNormal);
        list.SPath = APath;
        list.VPath = APath;
        list.IsAvailable = AAvailable;
        F.SelectedDirBox.Add(APath, std::move(list));
    }
    QStringList Sources() const
    {
        QStringList paths;
        for (int i = 0; i < F.SelectedDirBox.Count(); ++i)
            paths << F.SelectedDirBox.Objects(i).SPath;
        return paths;
    }
    // A backup tree of ACount files (one of them a level down).
    static void MakeTree(const QString &ADir, int ACount)
    {
        ASSERT_TRUE(QDir().mkpath(ADir + u"/sub"_s));
        for (int i = 0; i < ACount; ++i)
            WriteBytes(ADir + (i == 0 ? u"/sub/f0.txt"_s : u"/f%1.txt"_s.arg(i)), "data");
    }
    void Remove(int AIndex)
    {
        F.SelectedDirBox.SetItemIndex(AIndex);
        F.RemBtn.Click();
    }

    TMessageRecorder Messages;
    TBackupForm F;
    QString Root;
    QString Dest;
    std::vector<TAsked> Asked;
    TModalResult DialogAnswer = mrCancel;
};

// A mount point two levels down or deeper (one below "/" would put every
// source inside the destination), for a backup folder that is one.
QString DeepMountPoint()
{
    for (const TVolume &v : ListVolumes())
        if (v.MountPoint.count(u'/') >= 2 && IsMountPoint(v.MountPoint))
            return v.MountPoint;
    return QString();
}

} // namespace

// Where the backup folder may hold anything but this entry's backups, only
// the remove question comes: a zip method or a cleared destination, the
// destination itself (one folder for all, the source "/"), a name shared
// by two roots, folders nested in each other, a mount point, a relative
// destination, a source inside the destination or inside the folder; on
// a server the same by its paths.
TEST_F(SourceRemovalTest, OnlyTheRemoveQuestionWhereTheFolderIsNotTheEntrysAlone)
{
    const QString mount = DeepMountPoint();
    struct TCase {
        const char *Name;
        int Mode;
        bool ClearDest;
        QString Destination; // empty: Dest
        QStringList Sources;
        int Removed;
        bool Ftp = false;
    };
    const QString src = Root + u"/src"_s;
    const TCase cases[] = {
        {"zip archives", 6, false, {}, {src + u"/a"_s}, 0},
        {"cleared destination", 1, true, {}, {src + u"/a"_s}, 0},
        {"one folder for all", 2, false, {}, {src + u"/a"_s}, 0},
        {"the root as source", 1, false, {}, {u"/"_s}, 0},
        {"two roots of one name", 3, false, {}, {src + u"/one/docs"_s, src + u"/two/docs"_s}, 0},
        {"a folder above another's", 1, false, {}, {src + u"/a"_s, src + u"/a/b"_s}, 0},
        {"a folder inside another's", 1, false, {}, {src + u"/a"_s, src + u"/a/b"_s}, 1},
        {"a relative destination", 1, false, u"rel/dest"_s, {src + u"/a"_s}, 0},
        {"a source inside the destination", 1, false, {}, {Dest + u"/mine"_s}, 0},
        {"a source inside the folder", 3, false, {}, {src + u"/docs"_s, Dest + u"/docs/inner"_s}, 0},
        {"a mount point", 3, false, ParentDirectory(mount), {src + u"/"_s + LastPathElement(mount)}, 0},
        {"server, one folder for all", 2, false, {}, {src + u"/a"_s}, 0, true},
        {"server, two roots of one name", 3, false, {}, {src + u"/one/docs"_s, src + u"/two/docs"_s}, 1, true},
        {"server, nested folders", 1, false, {}, {src + u"/a"_s, src + u"/a/b"_s}, 0, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Name == std::string("a mount point") && mount.isEmpty())
            continue; // no mount point below the top level on this machine
        F.ClearDirList();
        for (const QString &s : c.Sources)
            AddSource(s);
        F.DestMode = c.Mode;
        F.ClearDest = c.ClearDest;
        F.BuFtp = c.Ftp;
        F.FtpPar.Directory = u"backups"_s;
        F.BuZiel.SetText(c.Destination.isEmpty() ? Dest : c.Destination);
        MakeTree(Dest + u"/kept"_s, 1);
        Asked.clear();
        Messages.Texts.clear();
        Messages.Answer = mrYes;
        DialogAnswer = mrOk; // never a deletion, should the rule fail

        Remove(c.Removed);

        EXPECT_TRUE(Asked.empty());
        EXPECT_EQ(Messages.Texts, QStringList{kRemoveQuestion});
        QStringList left = c.Sources;
        left.removeAt(c.Removed);
        EXPECT_EQ(Sources(), left);
        EXPECT_TRUE(QFileInfo::exists(Dest + u"/kept/sub/f0.txt"_s));
    }
    F.ClearDest = false;
    F.BuFtp = false;
    F.BuZiel.SetText(Dest);
    // No: the entry stays.
    F.ClearDirList();
    AddSource(src + u"/a"_s);
    F.DestMode = 6;
    Messages.Answer = mrNo;
    Remove(0);
    EXPECT_EQ(Sources(), QStringList{src + u"/a"_s});
}

// A medium's own root, backed up by root name, goes into the destination
// itself (it has no name below its drive): only the remove question.
TEST_F(SourceRemovalTest, MediumRootByRootNameFillsTheDestination)
{
    TFakeVolumes volumes;
    AddSource(u"/media/ann/USB"_s);
    F.DestMode = 3;
    Messages.Answer = mrYes;
    DialogAnswer = mrOk;
    Remove(0);
    EXPECT_TRUE(Asked.empty());
    EXPECT_EQ(Messages.Texts, QStringList{kRemoveQuestion});
    EXPECT_TRUE(Sources().isEmpty());
}

// Yes with the box ticked deletes the entry's backup folder, whatever is in
// it, and says how many files went; the folders of the other entries and
// the levels above stay. A folder that was never made is reported missing.
TEST_F(SourceRemovalTest, DeletesOnlyThatEntrysBackupFolder)
{
    struct TCase {
        const char *Name;
        int Mode;
        int Files; // -1: no backup folder
        QString Shown;
    };
    const TCase cases[] = {
        {"full path, three files", 1, 3, u"3 files deleted"_s},
        {"full path, one file", 1, 1, u"1 file deleted"_s},
        {"by root name, empty", 3, 0, u"No files deleted"_s},
        {"never backed up", 1, -1, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString src = MakeTempDir(u"src"_s);
        const QString mine = src + u"/docs"_s;
        const QString other = src + u"/music"_s;
        const auto backupOf = [&](const QString &ASource) {
            return c.Mode == 3 ? Dest + u"/"_s + LastPathElement(ASource) : Dest + ASource;
        };
        F.ClearDirList();
        AddSource(other);
        AddSource(mine);
        F.DestMode = c.Mode;
        if (c.Files >= 0)
            MakeTree(backupOf(mine), c.Files);
        MakeTree(backupOf(other), 2);
        Asked.clear();
        Messages.Texts.clear();
        DialogAnswer = mrYes;
        F.SetEditStatus(TEditStatus::esSaved);

        Remove(1);

        ASSERT_EQ(Asked.size(), 1u);
        EXPECT_EQ(Asked[0].Pos, QPoint(300, 200));
        EXPECT_EQ(Asked[0].Source, mine);
        EXPECT_EQ(Asked[0].Dir, backupOf(mine));
        EXPECT_FALSE(QFileInfo::exists(backupOf(mine)));
        EXPECT_TRUE(QFileInfo::exists(backupOf(other) + u"/f1.txt"_s));
        EXPECT_TRUE(QFileInfo(ParentDirectory(backupOf(mine))).isDir());
        const QString shown = c.Files < 0
                                  ? u"Directory \"%1\" not found!"_s.arg(backupOf(mine))
                                  : u"Directory was deleted: \"%1\"\r\n%2"_s.arg(backupOf(mine), c.Shown);
        EXPECT_EQ(Messages.Texts, QStringList{shown});
        EXPECT_EQ(Sources(), QStringList{other});
        EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    }
}

// The answers of the question: No (or a closed dialog) keeps everything;
// Yes without the box removes the entry and leaves its backups. Without
// the dialog the plain question decides.
TEST_F(SourceRemovalTest, AnswersOfTheQuestion)
{
    struct TCase {
        const char *Name;
        bool Dialog;
        TModalResult Answer; // of the dialog, else of the plain question
        bool Removed;
    };
    const TCase cases[] = {
        {"No", true, mrCancel, false},
        {"dialog closed", true, mrNone, false},
        {"Yes without the box", true, mrOk, true},
        {"no dialog, No", false, mrNo, false},
        {"no dialog, Yes", false, mrYes, true},
    };
    const QString src = Root + u"/src/docs"_s;
    const QString backup = Dest + src;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        F.ClearDirList();
        AddSource(src);
        F.DestMode = 1;
        MakeTree(backup, 2);
        if (!c.Dialog)
            F.OnConfirmDelDir = nullptr;
        DialogAnswer = c.Answer;
        Messages.Answer = c.Answer;
        Messages.Texts.clear();
        F.SetEditStatus(TEditStatus::esSaved);

        Remove(0);

        EXPECT_EQ(Sources(), c.Removed ? QStringList() : QStringList{src});
        EXPECT_EQ(F.EditStatus, c.Removed ? TEditStatus::esChanged : TEditStatus::esSaved);
        EXPECT_TRUE(QFileInfo::exists(backup + u"/sub/f0.txt"_s));
        EXPECT_EQ(Messages.Texts, c.Dialog ? QStringList() : QStringList{kRemoveQuestion});
    }
}

// The entry current afterwards: the same row, else the last; an
// unavailable one gives way to the first available; none when the list is
// empty. Nothing is left pointing at the entry that went.
TEST_F(SourceRemovalTest, CurrentEntryAfterwards)
{
    struct TCase {
        const char *Name;
        QList<bool> Available;
        int Removed;
        int Current;
    };
    const TCase cases[] = {
        {"first of three", {true, true, true}, 0, 0},
        {"last of three", {true, true, true}, 2, 1},
        {"the next is unavailable", {true, true, false}, 1, 0},
        {"the only one", {true}, 0, -1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        F.ClearDirList();
        for (int i = 0; i < c.Available.size(); ++i)
            AddSource(Root + u"/s%1"_s.arg(i), c.Available[i]);
        F.DestMode = 6;
        Messages.Answer = mrYes;
        F.LastIndex = c.Removed;
        F.ExtList = &F.SelectedDirBox.Objects(c.Removed);

        Remove(c.Removed);

        EXPECT_EQ(F.SelectedDirBox.Count(), c.Available.size() - 1);
        EXPECT_EQ(F.SelectedDirBox.ItemIndex(), c.Current);
        EXPECT_LT(F.LastIndex, F.SelectedDirBox.Count());
        bool live = F.ExtList == nullptr;
        for (int i = 0; i < F.SelectedDirBox.Count(); ++i)
            live = live || F.ExtList == &F.SelectedDirBox.Objects(i);
        EXPECT_TRUE(live);
    }
    // Without a current entry the button does nothing.
    F.ClearDirList();
    AddSource(Root + u"/s"_s);
    F.SelectedDirBox.SetItemIndex(-1);
    Messages.Texts.clear();
    F.RemBtn.Click();
    EXPECT_EQ(F.SelectedDirBox.Count(), 1);
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// Deleting an item (also several, as removing the missing entries does):
// the entry the selection pages show keeps its place, or is let go when it
// is the one deleted.
TEST_F(SourceRemovalTest, ShownEntryFollowsTheDeletedItem)
{
    struct TCase {
        const char *Name;
        int Shown;
        int Deleted;
        int ShownAfter;
    };
    const TCase cases[] = {
        {"the shown one", 1, 1, -1},
        {"one before it", 2, 0, 1},
        {"one after it", 0, 2, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        F.ClearDirList();
        for (int i = 0; i < 3; ++i)
            AddSource(Root + u"/s%1"_s.arg(i));
        F.LastIndex = c.Shown;
        F.ExtList = &F.SelectedDirBox.Objects(c.Shown);
        const QString shown = F.ExtList->SPath;

        F.DeleteSourceItem(c.Deleted);

        EXPECT_EQ(F.SelectedDirBox.Count(), 2);
        EXPECT_EQ(F.LastIndex, c.ShownAfter);
        if (c.ShownAfter < 0) {
            EXPECT_EQ(F.ExtList, nullptr);
        } else {
            EXPECT_EQ(F.ExtList, &F.SelectedDirBox.Objects(c.ShownAfter));
            EXPECT_EQ(F.ExtList->SPath, shown);
        }
    }
}
