// The confirmation window without widgets: the folder tree of a list, its
// selection images, counts, search, sort and the refusal of an empty
// selection; the readable copies and the external programs, started as a
// script that records the arguments it gets.
#include "tasks/ConfirmFiles.h"
#include "tasks/ExternalViewerDialog.h"

#include "common/MessageRecorder.h"
#include "common/PasswordAnswers.h"
#include "common/TestUtils.h"

#include "core/Destinations.h"
#include "core/IniFile.h"
#include "engine/Encryption.h"
#include "engine/GzipThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace vl {
namespace {

using namespace Qt::StringLiterals;
using test::MakeTempDir;
using test::ReadBytes;
using test::TMessageRecorder;
using test::TPasswordAnswers;
using test::WriteBytes;

// One row of the Files() table. Size is the unpacked size, from which Files() derives the stored
// size by halving. Day sets the order that the date column must sort into.
struct TFileSpec {
    const char *Name;
    int64_t Size;
    int Day; // of December 2026
};

// A backup below /b: files in the top folder, in "Data", "Data/sub" and
// "data" (two folders whose names differ only in case).
class ConfirmFilesTest : public ::testing::Test {
protected:
    // Each folder entry goes into the list before its own files. The fixture holds 3 + 1 + 2 + 1 =
    // 7 files of 368 bytes in total, and the expected counts and sizes below are computed from
    // that, so changing a file here means recalculating them.
    void SetUp() override
    {
        List.AddItem(QStringLiteral("/b"), TFileType::ftRoot, QStringLiteral("/b"), QStringLiteral("/t"), 0, 0);
        Dir(QString());
        Files(QString(), {{"a.txt", 10, 3}, {"b.doc", 300, 1}, {"C.txt", 20, 2}});
        Dir(QStringLiteral("Data"));
        Files(QStringLiteral("Data"), {{"report.txt", 30, 4}});
        Dir(QStringLiteral("Data/sub"));
        Files(QStringLiteral("Data/sub"), {{"x1", 1, 5}, {"x2", 2, 5}});
        Dir(QStringLiteral("data"));
        Files(QStringLiteral("data"), {{"y", 5, 6}});
        Request.CMode = TConfMode::cmRestore;
        // Matches the 7 files added above. A request with a zero count ends in a "nothing found"
        // message, as the last step of ModesSetTheirTexts checks.
        Request.Anzahl = 7;
    }

    // Adds a selected folder entry with its place on both sides. An empty ARel stands for the top
    // folder and gives "./", "/b" and "/t"; "Data/sub" gives "./Data/sub", "/b/Data/sub" and
    // "/t/Data/sub". The two cases differ so that the top paths get no trailing slash.
    void Dir(const QString &ARel)
    {
        const QString source = ARel.isEmpty() ? QStringLiteral("/b") : QStringLiteral("/b/") + ARel;
        List.AddAndSelectItem(QStringLiteral("./") + ARel, TFileType::ftDir, source,
                              ARel.isEmpty() ? QStringLiteral("/t") : QStringLiteral("/t/") + ARel, 0, 0);
    }
    // Adds files to the folder ARel, all of them selected by the last argument, so a fresh Setup
    // starts from a full selection. The stored size is half the real one with integer division:
    // b.doc has 300 and 150, x1 has 1 and 0. That lets a test tell which of the two sizes was
    // summed.
    void Files(const QString &ARel, std::initializer_list<TFileSpec> AFiles)
    {
        for (const TFileSpec &f : AFiles) {
            const QString rel = ARel.isEmpty() ? QString::fromUtf8(f.Name) : ARel + u'/' + QString::fromUtf8(f.Name);
            const int i = List.AddItem(QString::fromUtf8(f.Name), TFileType::ftFile, QStringLiteral("/b/") + rel,
                                       QStringLiteral("/t/") + rel, EncodeDate(2026, 12, f.Day), 0, 0, f.Size,
                                       f.Size / 2, false, false, false, true);
            // The key is the path relative to /b and not the bare name, so that files are told
            // apart by their folder, including "Data" and "data".
            Index.insert(rel, i);
        }
    }
    // Finds a node by its exact, case-sensitive name and returns the first match. A miss records a
    // failure and returns -1, which callers would go on to use as an index, so AName has to be a
    // folder that is in the tree.
    int Node(const QString &AName) const
    {
        for (int i = 0; i < int(W.Nodes().size()); ++i)
            if (W.Nodes()[i].Name == AName)
                return i;
        ADD_FAILURE() << AName.toStdString();
        return -1;
    }
    int Image(const QString &AName) const { return W.Nodes()[Node(AName)].Image; }
    // Reads column 0 from top to bottom as displayed, so comparing the result checks the contents
    // of the chosen folder and the sort order at once.
    QStringList RowNames() const
    {
        QStringList names;
        for (int r = 0; r < W.RowCount(); ++r)
            names << W.CellText(r, 0);
        return names;
    }
    // Asks the list and not the window, which proves that a click was written through to what the
    // caller gets back. QHash::value returns 0 for an unknown key, so ARel must be spelt exactly
    // as Files() stored it.
    bool Selected(const char *ARel) const { return List.GetSelected(Index.value(QString::fromUtf8(ARel))); }
    // Gives the row within the folder shown at the moment, or -1 if the file is not among its
    // rows. The result changes with each sort or change of node, so look it up right before the
    // click.
    int RowOf(const char *AName) const { return int(RowNames().indexOf(QString::fromUtf8(AName))); }

    // Clicks in W change the selection in this list long after Setup has returned, so the list has
    // to outlive the window. Members are destroyed in reverse order, and declaring List before W
    // ensures that.
    TFileTransferList List;
    QHash<QString, int> Index;
    TConfirmRequest Request;
    TConfirmFiles W;
    TMessageRecorder Boxes;
};

// Without a window (unattended runs) the scan's selection stands: a list
// goes ahead when it selects an entry of its kind, files or, for root
// directories, folders.
TEST(ConfirmFileListTest, WithoutAWindowTheSelectionStands)
{
    // Removes the handler that would show a window, so ConfirmFileList has to decide from the
    // selection alone.
    SetConfirmFileListHandler(nullptr);
    // The second and third rows have the same selection, one folder and no file, and differ in the
    // mode alone: a file cleanup has nothing to do then, while a directory cleanup goes ahead.
    const struct {
        const char *Label;
        TConfMode Mode;
        bool SelectFile, SelectDir;
        bool Expected;
    } cases[] = {
        {"files selected", TConfMode::cmCleanupFiles, true, false, true},
        {"only a folder selected", TConfMode::cmCleanupFiles, false, true, false},
        {"root directories", TConfMode::cmCleanUpDirs, false, true, true},
        {"no root directory", TConfMode::cmCleanUpDirs, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TFileTransferList list;
        const int dir = list.AddItem(u"old"_s, TFileType::ftDir, u"/b/old"_s, QString(), 0, 0);
        const int file = list.AddItem(u"a.txt"_s, TFileType::ftFile, u"/b/a.txt"_s, QString(), 0, 0);
        list.SetSelected(dir, c.SelectDir);
        list.SetSelected(file, c.SelectFile);
        TConfirmRequest request;
        request.CMode = c.Mode;
        // The count stays at 1 in all cases, also where nothing is selected, so the differing
        // results come from the mode and the selection.
        request.Anzahl = 1;
        EXPECT_EQ(ConfirmFileList(request, list), c.Expected);
    }
}

TEST_F(ConfirmFilesTest, TreeKeepsFoldersThatDifferOnlyInCaseApartAndCountsFiles)
{
    ASSERT_TRUE(W.Setup(Request, List));
    const std::vector<TConfNode> &nodes = W.Nodes();
    ASSERT_EQ(nodes.size(), 4u);
    // The first number counts the files directly in the folder, the second those in all folders
    // below it: 3 in the top folder, and 1 + 2 + 1 = 4 below. A folder without subfolders shows a
    // single number, as "sub (2)" does.
    EXPECT_EQ(nodes[0].Text, QStringLiteral("/b (3+4)"));
    EXPECT_EQ(nodes[Node(QStringLiteral("Data"))].Text, QStringLiteral("Data (1+2)"));
    EXPECT_EQ(nodes[Node(QStringLiteral("sub"))].Text, QStringLiteral("sub (2)"));
    EXPECT_EQ(nodes[Node(QStringLiteral("data"))].Text, QStringLiteral("data (1)"));
    EXPECT_EQ(nodes[Node(QStringLiteral("sub"))].Parent, Node(QStringLiteral("Data")));
    // The first node is shown.
    EXPECT_EQ(RowNames(), (QStringList{u"a.txt"_s, u"b.doc"_s, u"C.txt"_s}));

    // Deselecting the lower-case folder leaves the other one's files alone.
    W.ClickNodeState(Node(QStringLiteral("data")));
    EXPECT_FALSE(Selected("data/y"));
    EXPECT_TRUE(Selected("Data/report.txt"));
    // "data" held a single file, so its image goes straight to none. "Data" stays whole, and the
    // top, which now has both kinds below it, becomes partly selected.
    EXPECT_EQ(Image(QStringLiteral("data")), kImageNone);
    EXPECT_EQ(Image(QStringLiteral("Data")), kImageAll);
    EXPECT_EQ(W.Nodes()[0].Image, kImagePart);
    W.SelectNode(Node(QStringLiteral("Data")));
    EXPECT_EQ(RowNames(), QStringList{u"report.txt"_s});
}

TEST_F(ConfirmFilesTest, ImagesFollowTheSelectionUpTheTree)
{
    ASSERT_TRUE(W.Setup(Request, List));
    // Every file of "sub" deselected: its parent, which has other selected
    // files, becomes partly selected, and so does the top.
    W.SelectNode(Node(QStringLiteral("sub")));
    // A row click toggles one file. Row 0 is x1 and leaves x2 selected, hence the partial image;
    // the click on row 1 then empties the folder.
    W.ClickRow(0);
    EXPECT_EQ(Image(QStringLiteral("sub")), kImagePart);
    W.ClickRow(1);
    EXPECT_EQ(Image(QStringLiteral("sub")), kImageNone);
    EXPECT_EQ(Image(QStringLiteral("Data")), kImagePart);
    EXPECT_EQ(W.Nodes()[0].Image, kImagePart);
    // The folder's own list entry follows its image: with no file left "sub" is deselected as an
    // entry too, while "Data" keeps its entry because report.txt is still selected.
    EXPECT_FALSE(List.GetSelected(W.Nodes()[Node(QStringLiteral("sub"))].DirIndex));
    EXPECT_TRUE(List.GetSelected(W.Nodes()[Node(QStringLiteral("Data"))].DirIndex));

    // Selecting "Data" as a whole selects everything below it again.
    W.ClickNodeState(Node(QStringLiteral("Data")));
    // A click on the state of a partly selected node selects everything below it. From a fully
    // selected node the same click deselects everything, which is what the click on node 0 further
    // down relies on.
    EXPECT_TRUE(Selected("Data/sub/x1"));
    EXPECT_EQ(Image(QStringLiteral("sub")), kImageAll);
    EXPECT_EQ(W.Nodes()[0].Image, kImageAll);

    // The top node deselects the whole tree, directories included.
    W.ClickNodeState(0);
    // The root entry is left out because it was added without being selected and is no part of
    // what the user chooses.
    for (int i = 0; i < List.Count(); ++i)
        if (List.GetFileType(i) != TFileType::ftRoot) {
            EXPECT_FALSE(List.GetSelected(i)) << i;
        }
    EXPECT_EQ(W.SelectCount(), 0);
}

TEST_F(ConfirmFilesTest, CountsAndTheirTextsFollowEachClick)
{
    ASSERT_TRUE(W.Setup(Request, List));
    EXPECT_EQ(W.SelectCount(), 7);
    // The real sizes of all seven files, 368 in total, since the request is a restore.
    EXPECT_EQ(W.SelectSize(), 10 + 300 + 20 + 30 + 1 + 2 + 5);
    EXPECT_EQ(W.laCount.Caption(), QStringLiteral("7 files selected"));
    // With nothing selected both captions become empty instead of showing a zero.
    W.bbNone.Click();
    EXPECT_EQ(W.laCount.Caption(), QString());
    EXPECT_EQ(W.laTotal.Caption(), QString());
    W.ClickRow(RowOf("b.doc"));
    EXPECT_EQ(W.laCount.Caption(), QStringLiteral("1 file selected"));
    EXPECT_EQ(W.SelectSize(), 300);

    // A cleanup counts the stored sizes.
    W.Finish();
    Request.CMode = TConfMode::cmCleanupFiles;
    ASSERT_TRUE(W.Setup(Request, List));
    // The click on b.doc is kept in the list across Finish and the new Setup, so one file is still
    // selected. Its stored size is 300 / 2 = 150; the whole list would give 183.
    EXPECT_EQ(W.SelectSize(), 150);
}

TEST_F(ConfirmFilesTest, NothingSelectedIsRefusedAndTheWindowStaysOpen)
{
    int shown = 0;
    // Execute calls this in place of the modal loop, so the clicks happen while the window counts
    // as open. A refused Yes has to leave ModalResult at mrNone, because any other value would
    // close the window. The final No is what makes Execute return false.
    W.OnShowModal = [&] {
        ++shown;
        W.bbNone.Click();
        W.bbYes.Click();
        EXPECT_EQ(W.ModalResult(), mrNone);
        EXPECT_EQ(Boxes.Texts.value(0), QStringLiteral("No files selected!"));
        W.bbNo.Click();
    };
    EXPECT_FALSE(W.Execute(Request, List));
    // Exactly one showing proves that the refusal kept the same window open and did not end and
    // restart it.
    EXPECT_EQ(shown, 1);

    // Yes with one file goes through; the caller sees only that one.
    W.OnShowModal = [&] {
        W.bbNone.Click();
        W.ClickRow(RowOf("C.txt"));
        W.bbYes.Click();
    };
    EXPECT_TRUE(W.Execute(Request, List));
    EXPECT_TRUE(Selected("C.txt"));
    EXPECT_FALSE(Selected("a.txt"));
    // No window answer from an earlier run counts for a new one.
    W.OnShowModal = nullptr;
    // C.txt is still selected and the previous run ended with Yes, so a result left over from that
    // run would come back as true here. Without the callback nobody answers, which has to count as
    // a refusal.
    EXPECT_FALSE(W.Execute(Request, List));
}

TEST_F(ConfirmFilesTest, SearchTakesTextsAsPartsAndMasksAndGoesOnAfterTheLastHit)
{
    ASSERT_TRUE(W.Setup(Request, List));
    // A text without wildcards matches anywhere in the name, so "report" works like "*report*". A
    // text with wildcards has to cover the whole name: "rep?rt" fails on "report.txt" because
    // nothing matches ".txt", while "REP?RT*" succeeds and shows that case is ignored.
    struct {
        const char *Text;
        const char *Hit; // null: none
    } cases[] = {{"report", "report.txt"}, {"*report*", "report.txt"}, {"rep?rt", nullptr},
                 {"REP?RT*", "report.txt"}, {"*.doc", "b.doc"},      {"nomatch", nullptr}};
    for (const auto &c : cases) {
        // Messages pile up in the recorder, so it is emptied before each search to compare the
        // message of this case alone.
        Boxes.Texts.clear();
        W.edFind.SetText(QString::fromUtf8(c.Text));
        const bool found = W.Find(false);
        EXPECT_EQ(found, c.Hit != nullptr) << c.Text;
        if (c.Hit) {
            // report.txt lies in "Data", not in the folder shown first, so a hit also has to
            // switch the rows to its folder. FoundRow is an index into those new rows.
            EXPECT_EQ(W.CellText(W.FoundRow(), 0), QString::fromUtf8(c.Hit)) << c.Text;
        } else {
            EXPECT_EQ(Boxes.Texts, QStringList{u"No matching files for Cleanup found!"_s}) << c.Text;
        }
    }

    // "Find next" walks on and starts over at the end.
    W.edFind.SetText(QStringLiteral("x?"));
    ASSERT_TRUE(W.Find(false));
    EXPECT_EQ(W.CellText(W.FoundRow(), 0), QStringLiteral("x1"));
    // A hit moves the tree selection to the folder of the file found.
    EXPECT_EQ(W.SelectedNode(), Node(QStringLiteral("sub")));
    ASSERT_TRUE(W.Find(true));
    EXPECT_EQ(W.CellText(W.FoundRow(), 0), QStringLiteral("x2"));
    ASSERT_TRUE(W.Find(true));
    EXPECT_EQ(W.CellText(W.FoundRow(), 0), QStringLiteral("x1"));

    // Folders are found by their shown text, counts included.
    W.rbDir.SetChecked(true);
    // The shown texts are "/b (3+4)", "Data (1+2)", "sub (2)" and "data (1)". The mask has to
    // match up to the end, so "data" is the one that fits.
    W.edFind.SetText(QStringLiteral("*(1)"));
    ASSERT_TRUE(W.Find(false));
    EXPECT_EQ(W.SelectedNode(), Node(QStringLiteral("data")));
}

TEST_F(ConfirmFilesTest, HeadersSortAscendingThenReversed)
{
    ASSERT_TRUE(W.Setup(Request, List));
    // Names sort without regard to case, which puts C.txt last. Column 1 is the date, days 1, 2, 3
    // for b.doc, C.txt, a.txt; column 2 is the size, 10, 20, 300 for a.txt, C.txt, b.doc. A second
    // click on the same column reverses the order, while a click on another column starts
    // ascending again, as {2, 0} shows.
    struct {
        std::vector<int> Clicks;
        QStringList Order;
    } cases[] = {
        {{}, {u"a.txt"_s, u"b.doc"_s, u"C.txt"_s}},
        {{0}, {u"C.txt"_s, u"b.doc"_s, u"a.txt"_s}},
        {{1}, {u"b.doc"_s, u"C.txt"_s, u"a.txt"_s}},
        {{1, 1}, {u"a.txt"_s, u"C.txt"_s, u"b.doc"_s}},
        {{2}, {u"a.txt"_s, u"C.txt"_s, u"b.doc"_s}},
        {{2, 0}, {u"a.txt"_s, u"b.doc"_s, u"C.txt"_s}},
    };
    for (const auto &c : cases) {
        W.SelectNode(0); // back to ascending names
        for (int column : c.Clicks)
            W.SortBy(column);
        EXPECT_EQ(RowNames(), c.Order) << c.Clicks.size();
    }
    // The state after the last case: column 2 was clicked, then column 0, and changing the column
    // must have dropped any reversal.
    EXPECT_TRUE(W.SortReversed() == false && W.SortColumn() == 0);
}

TEST_F(ConfirmFilesTest, ModesSetTheirTexts)
{
    Request.Taskname = QStringLiteral("Daily");
    Request.sDest = QStringLiteral("/t");
    // The line break is given as CR LF on purpose. The note has to show it as a plain LF, and the
    // filter text follows on a line of its own.
    Request.sAlter = QStringLiteral("Mode: all\r\nAge: any");
    Request.sFilter = QStringLiteral("Filter: none");
    // ToTrash changes the question of the two cleanup modes alone. The zip restore sets it as well
    // and must still ask about restoring.
    struct {
        TConfMode Mode;
        const char *Caption, *Source, *Question;
        bool Tree;
        bool ToTrash = false;
    } cases[] = {
        {TConfMode::cmRestore, "Restore files [Daily ]", "From directory:", "Should all selected files be restored?",
         true},
        {TConfMode::cmRestoreZip, "Restore files [Daily ]", "From zip archive:",
         "Should all selected files be restored?", true, true},
        {TConfMode::cmCleanupFiles, "Delete files [Daily ]", "Root directory:", "Should all selected files be deleted?",
         true},
        {TConfMode::cmCleanUpDirs, "Delete directories [Daily ]", "Root directory:",
         "Should all selected directories be deleted?", false},
        // A cleanup to the Trash asks what it will do.
        {TConfMode::cmCleanupFiles, "Delete files [Daily ]", "Root directory:",
         "Should all selected files be moved to the Trash?", true, true},
        {TConfMode::cmCleanUpDirs, "Delete directories [Daily ]", "Root directory:",
         "Should all selected directories be moved to the Trash?", false, true},
    };
    for (const auto &c : cases) {
        Request.CMode = c.Mode;
        Request.ToTrash = c.ToTrash;
        ASSERT_TRUE(W.Setup(Request, List));
        EXPECT_EQ(W.Form.Caption(), QString::fromUtf8(c.Caption));
        EXPECT_EQ(W.laSource.Caption(), QString::fromUtf8(c.Source));
        EXPECT_EQ(W.laQuestion.Caption(), QString::fromUtf8(c.Question));
        EXPECT_EQ(W.laNote.Caption(), QStringLiteral("Mode: all\nAge: any\nFilter: none"));
        EXPECT_EQ(W.TreeView.Visible(), c.Tree);
        // Ends this confirmation before the next round calls Setup again on the same window and
        // list.
        W.Finish();
    }

    // Root directories: one list of the directories, counted as such.
    Request.ToTrash = false;
    Request.CMode = TConfMode::cmCleanUpDirs;
    ASSERT_TRUE(W.Setup(Request, List));
    // The rows are the four folder entries of the list, the top folder among them; the files do
    // not appear.
    EXPECT_EQ(W.RowCount(), 4);
    EXPECT_EQ(W.laCount.Caption(), QStringLiteral("4 directories selected"));
    // Column 2 holds the sizes when files are listed. It has no heading here, where directories
    // are listed.
    EXPECT_EQ(W.ColumnCaption(2), QString());
    // All four directories start selected, so three clicks leave one and the caption has to switch
    // to the singular.
    W.ClickRow(0);
    W.ClickRow(1);
    W.ClickRow(2);
    EXPECT_EQ(W.laCount.Caption(), QStringLiteral("1 directory selected"));
    W.bbNone.Click();
    EXPECT_FALSE(W.Accept());
    EXPECT_EQ(Boxes.Texts.last(), QStringLiteral("No directories selected!"));
    W.Finish();

    // With a count of zero Execute ends with a message. Its false result alone would prove little,
    // since no callback is set to answer the window, so the text is what shows the reason. The
    // wording follows the directory mode set above.
    Request.Anzahl = 0;
    Boxes.Texts.clear();
    EXPECT_FALSE(W.Execute(Request, List));
    EXPECT_EQ(Boxes.Texts, QStringList{u"No matching directories found!"_s});
}

// A row click judges its folder by the rows: a folder with subfolders (or
// with empty folders counted) whose rows are all deselected stays partly
// selected and keeps its entry; all rows selected is "everything" only with
// whole subfolders.
TEST_F(ConfirmFilesTest, RowClicksJudgeTheFolderByItsRows)
{
    // In "Data" the click removes report.txt while "sub" is already deselected, so nothing below
    // is selected, yet the folder stays partial and keeps its entry. Selecting the row again is
    // still not "everything", because "sub" is not whole. "data" has no subfolder and goes cleanly
    // between none and all, unless empty folders are counted: then it stays partial with its entry
    // kept.
    const struct {
        const char *Node;
        bool EmptyDirs;
        int Deselected, Reselected;
        bool DirSelected;
    } cases[] = {
        {"Data", false, kImagePart, kImagePart, true},
        {"data", false, kImageNone, kImageAll, false},
        {"data", true, kImagePart, kImageAll, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Node) + (c.EmptyDirs ? " with empty folders" : ""));
        Request.ShowEmpty = c.EmptyDirs;
        ASSERT_TRUE(W.Setup(Request, List));
        // The cases share one list, so the selection left by the previous case is reset first. It
        // also makes "sub" fully selected, without which the next click would select it instead of
        // deselecting it.
        W.bbAll.Click();
        W.ClickNodeState(Node(u"sub"_s));
        const int node = Node(QString::fromUtf8(c.Node));
        W.SelectNode(node);
        W.ClickRow(0);
        EXPECT_EQ(W.Nodes()[node].Image, c.Deselected);
        EXPECT_EQ(List.GetSelected(W.Nodes()[node].DirIndex), c.DirSelected);
        // Holds in all cases, since "sub" remains deselected throughout.
        EXPECT_EQ(W.Nodes()[0].Image, kImagePart);
        W.ClickRow(0);
        EXPECT_EQ(W.Nodes()[node].Image, c.Reselected);
        EXPECT_TRUE(List.GetSelected(W.Nodes()[node].DirIndex));
        W.Finish();
    }
}

// Folders are placed below their root by their path on the side of the list
// the root folder is on: backup folders in a restore and a cleanup, target
// folders when a restore target is synchronised, also when the backup lies
// inside the target or the target inside the backup.
TEST(ConfirmFilesTreeTest, FoldersArePlacedBelowTheirRoot)
{
    struct TEntry {
        TFileType Type;
        const char *Text, *Source, *Dest;
    };
    using enum TFileType;
    // In the first case the backup paths lie below /t too, so placing by source would give "/t >
    // backup > docs". In the second the targets lie below /b, and placing by destination would
    // give "/b > r > x". The third has a root with a trailing slash and no entry for "s", which
    // must still appear as a node between "/c/" and "t".
    const struct {
        const char *Label;
        TConfMode Mode;
        std::vector<TEntry> Entries;
        QStringList Nodes;
    } cases[] = {
        {"synchronised target holding its backup",
         TConfMode::cmCleanupFiles,
         {{ftRoot, "/t", "/t", ""},
          {ftDir, "/t", "/t/backup", "/t"},
          {ftFile, "a", "/t/backup/a", "/t/a"},
          {ftDir, "./docs", "/t/backup/docs", "/t/docs"},
          {ftFile, "b", "/t/backup/docs/b", "/t/docs/b"},
          {ftDir, "./docs/old", "/t/backup/docs/old", "/t/docs/old"},
          {ftFile, "c", "/t/backup/docs/old/c", "/t/docs/old/c"}},
         {u"/t"_s, u"/t > docs"_s, u"/t > docs > old"_s}},
        {"restore into a folder of its backup",
         TConfMode::cmRestore,
         {{ftRoot, "/b", "/b", "/b/r"},
          {ftDir, "./", "/b", "/b/r"},
          {ftFile, "a", "/b/a", "/b/r/a"},
          {ftDir, "./x", "/b/x", "/b/r/x"},
          {ftFile, "b", "/b/x/b", "/b/r/x/b"}},
         {u"/b"_s, u"/b > x"_s}},
        {"cleanup",
         TConfMode::cmCleanupFiles,
         {{ftRoot, "/c/", "/c/", ""},
          {ftDir, "/c", "/c/", ""},
          {ftFile, "a", "/c/a", ""},
          {ftDir, "./s/t", "/c/s/t", ""},
          {ftFile, "b", "/c/s/t/b", ""}},
         {u"/c/"_s, u"/c/ > s"_s, u"/c/ > s > t"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TFileTransferList list;
        // Everything except the root entry is selected, by the last argument.
        for (const TEntry &e : c.Entries)
            list.AddItem(QString::fromUtf8(e.Text), e.Type, QString::fromUtf8(e.Source), QString::fromUtf8(e.Dest), 0,
                         0, 0, 1, 1, false, false, false, e.Type != ftRoot);
        TConfirmRequest request;
        request.CMode = c.Mode;
        request.Anzahl = 2;
        TConfirmFiles w;
        ASSERT_TRUE(w.Setup(request, list));
        QStringList nodes;
        // Builds each node's full path from that of its parent. This works because a parent comes
        // before its children in Nodes(), so the parent's path is already in the list. Name is
        // used because Text also carries the file counts.
        for (const TConfNode &n : w.Nodes())
            nodes << (n.Parent < 0 ? n.Name : nodes.at(n.Parent) + u" > "_s + n.Name);
        EXPECT_EQ(nodes, c.Nodes);
    }
}

TEST(ConfirmFilesLargeTest, ManyFoldersShowNoCountsAndSelectOnlyLowestBranches)
{
    TMessageRecorder boxes;
    TFileTransferList list;
    list.AddItem(QStringLiteral("/b"), TFileType::ftRoot, QStringLiteral("/b"), QString(), 0, 0);
    list.AddAndSelectItem(QStringLiteral("./"), TFileType::ftDir, QStringLiteral("/b"), QString(), 0, 0);
    // Each folder holds one file, so the number of selected files equals the number of selected
    // folders. "top" gets no entry of its own and has to come from the paths of the folders below
    // it.
    for (int d = 0; d < 7001; ++d) {
        const QString dir = QStringLiteral("/b/top/d%1").arg(d);
        list.AddAndSelectItem(dir, TFileType::ftDir, dir, QString(), 0, 0);
        list.AddAndSelectItem(QStringLiteral("f"), TFileType::ftFile, dir + QStringLiteral("/f"), QString(), 0, 0);
    }
    TConfirmRequest request;
    request.Anzahl = 7001;
    TConfirmFiles w;
    ASSERT_TRUE(w.Setup(request, list));
    EXPECT_FALSE(w.ShowCounts());
    const int top = w.Nodes()[0].Children.at(0);
    // The text is the bare name, without the counts in brackets that smaller trees show.
    EXPECT_EQ(w.Nodes()[top].Text, QStringLiteral("top"));
    w.ClickNodeState(top);
    EXPECT_EQ(boxes.Texts,
              QStringList{u"Since there are too many subdirectories\r\nonly selection of the lowest branch is possible!"_s});
    // The refused click on "top" has left the selection as it was.
    EXPECT_EQ(w.SelectCount(), 7001);
    // A lowest branch is selected as a whole.
    w.ClickNodeState(w.Nodes()[top].Children.at(5));
    // A folder without subfolders may still be toggled, and it takes its single file with it: 7001
    // - 1 = 7000.
    EXPECT_EQ(w.SelectCount(), 7000);
}

// ---- Readable copies and external programs ----

// A program that writes each of its arguments, NUL-terminated, to a file.
QString RecorderScript(const QString &ADir, const QString &ARecord)
{
    // Arguments are separated by NUL because it is the one byte they cannot contain, while spaces,
    // quotes and line breaks are all possible. ARecord is put between single quotes in the script,
    // so the path itself must not contain one.
    const QString script = ADir + QStringLiteral("/recorder");
    // The record is written under another name and then moved into place. The move within one
    // folder is a rename, so a reader that sees ARecord finds it complete.
    WriteBytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + ARecord.toUtf8() +
                           ".part'\nmv '" + ARecord.toUtf8() + ".part' '" + ARecord.toUtf8() + "'\n");
    ::chmod(script.toUtf8().constData(), 0755);
    return script;
}

// The program runs on its own, so the test polls for its record for up to 10 seconds. A record
// left from an earlier start would be read at once; remove it before starting the program again
// under the same record name.
QStringList WaitForRecord(const QString &ARecord)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(ARecord) && timer.elapsed() < 10000)
        QThread::msleep(20);
    QStringList args;
    QByteArray data = ReadBytes(ARecord);
    // "a\0b\0" splits into "a", "b" and an empty part after the last terminator, which is dropped
    // below. An empty argument in the middle is kept, so a wrongly passed empty name would show
    // up.
    for (const QByteArray &a : data.split('\0'))
        args << QString::fromUtf8(a);
    if (!args.isEmpty())
        args.removeLast(); // after the last terminator
    return args;
}

// Holds spaces, both kinds of quotes and two command substitutions. If a shell ever expanded the
// name, the argument would differ and the touch commands would run.
const QString kNastyName = QStringLiteral("it's a \"file\" $(touch PWNED) `touch PWNED2`.txt");

// APacked: a gzip file of AText, encrypted with APwd unless it is empty.
void PackFile(const QString &APacked, const QByteArray &AText, const QString &APwd)
{
    // The plain text lies beside the packed file only while packing and is removed at the end, so
    // the folder is left with the packed file.
    const QString plain = APacked + u".plain"_s;
    WriteBytes(plain, AText);
    // Stays null without a password, which gives a plain gzip file. The thread gets a bare
    // pointer, so this object has to live until the thread has finished.
    std::unique_ptr<TEncryption> crypt;
    if (!APwd.isEmpty())
        crypt = std::make_unique<TEncryption>(APwd, CryptModeForPassword(APwd), 0);
    auto zip = std::make_shared<TGZipThread>(plain, APacked, crypt.get(), 0);
    zip->Start();
    // Waits for the packing thread before its error code is read and before crypt goes out of
    // scope. A failed ASSERT leaves just this helper, not the calling test, which then runs on
    // with the failure recorded.
    ASSERT_TRUE(zip->WaitFor(60000));
    ASSERT_EQ(zip->ErrorCode(), 0);
    QFile::remove(plain);
}

TEST(ConfirmFilesProgramsTest, ViewerGetsExactlyTheFileName)
{
    TMessageRecorder boxes;
    const QString dir = MakeTempDir(QStringLiteral("view"));
    const QString record = dir + QStringLiteral("/args");
    const QString file = dir + u'/' + kNastyName;
    WriteBytes(file, "plain");
    TFileTransferList list;
    list.AddItem(dir, TFileType::ftRoot, dir, QString(), 0, 0);
    list.AddAndSelectItem(QStringLiteral("./"), TFileType::ftDir, dir, QString(), 0, 0);
    list.AddAndSelectItem(kNastyName, TFileType::ftFile, file, QString(), 0, 0);
    TConfirmRequest request;
    request.CMode = TConfMode::cmCleanupFiles;
    request.ContextMode = TContextMode::cmView;
    request.Anzahl = 1;

    TConfirmFiles w;
    // The programs are set directly, without Init, so no settings file takes part in the test.
    w.ViewProg = RecorderScript(dir, record);
    ASSERT_TRUE(w.Setup(request, list));
    w.FormShow();
    // The request allows viewing alone, so comparing is disabled.
    EXPECT_FALSE(w.miCompare.Enabled());
    w.ShowFile(0);
    // One argument, equal to the path byte for byte: the name was neither split at its spaces nor
    // expanded.
    EXPECT_EQ(WaitForRecord(record), QStringList{file});
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
    // A plain file is shown where it is.
    EXPECT_TRUE(w.TempFiles().isEmpty());
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/PWNED")));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/PWNED2")));

    // A file a synchronisation would delete has no backup: it is shown at
    // its destination.
    w.Finish();
    // The next start writes to the same record, and WaitForRecord would otherwise return the old
    // one at once.
    QFile::remove(record);
    const QString backup = MakeTempDir(QStringLiteral("viewbackup"));
    TFileTransferList sync;
    sync.AddItem(dir, TFileType::ftRoot, dir, QString(), 0, 0);
    sync.AddAndSelectItem(dir, TFileType::ftDir, backup, dir, 0, 0);
    // The backup path names a file that was never created, while the destination exists. The
    // viewer getting the destination proves that this is where it was looked for.
    sync.AddAndSelectItem(kNastyName, TFileType::ftFile, backup + u'/' + kNastyName, file, 0, 0);
    ASSERT_TRUE(w.Setup(request, sync));
    w.ShowFile(0);
    EXPECT_EQ(WaitForRecord(record), QStringList{file});
}

// A viewer or comparison program given by its command name is found in
// PATH, as the shell that starts it finds it; a name or path that names
// no program greys the commands.
TEST(ConfirmFilesProgramsTest, ProgramsNamedWithoutAFolderAreLookedUpInPath)
{
    TMessageRecorder boxes;
    const QString dir = MakeTempDir(QStringLiteral("viewpath"));
    const QString record = dir + QStringLiteral("/args");
    const QString file = dir + QStringLiteral("/saved.txt");
    WriteBytes(file, "plain");
    const QString script = RecorderScript(dir, record);
    // PATH belongs to the whole process, so it is put back when the scope ends, even if a failed
    // ASSERT returns early.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir) + ":" + oldPath);
    const auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });

    // Spaces around a name are ignored, and a full path works as well as a name. saved.txt does
    // lie in a folder of PATH but has no execute permission, so being found there is not enough.
    const struct {
        QString Program;
        bool Found;
    } cases[] = {
        {QStringLiteral("recorder"), true},
        {QStringLiteral(" recorder "), true},
        {script, true},
        {QStringLiteral("no-such-viewer-here"), false},
        {dir + QStringLiteral("/no-such-viewer-here"), false},
        {QStringLiteral("saved.txt"), false}, // not executable
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExternalProgramFile(c.Program).isEmpty(), !c.Found) << c.Program.toStdString();

    TFileTransferList list;
    list.AddItem(dir, TFileType::ftRoot, dir, dir, 0, 0);
    list.AddAndSelectItem(QStringLiteral("./"), TFileType::ftDir, dir, dir, 0, 0);
    list.AddAndSelectItem(QStringLiteral("saved.txt"), TFileType::ftFile, file, file, 0, 0);
    TConfirmRequest request;
    request.CMode = TConfMode::cmCleanupFiles;
    // Allows both commands, so when they are disabled below the cause is the program that cannot
    // be found and not the mode.
    request.ContextMode = TContextMode::cmAll;
    request.Anzahl = 1;
    TConfirmFiles w;
    w.ViewProg = QStringLiteral("no-such-viewer-here");
    w.CompProg = QStringLiteral("no-such-viewer-here");
    ASSERT_TRUE(w.Setup(request, list));
    w.FormShow();
    EXPECT_FALSE(w.miShow.Enabled());
    EXPECT_FALSE(w.miCompare.Enabled());
    w.Finish();

    w.ViewProg = QStringLiteral("recorder");
    w.CompProg = QStringLiteral("recorder");
    ASSERT_TRUE(w.Setup(request, list));
    // The menu items are checked after FormShow has run for this Setup, with the new program names
    // in place.
    w.FormShow();
    EXPECT_TRUE(w.miShow.Enabled());
    EXPECT_TRUE(w.miCompare.Enabled());
    w.ShowFile(0);
    EXPECT_EQ(WaitForRecord(record), QStringList{file});
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
    w.Finish();
}

TEST(ConfirmFilesProgramsTest, CompareGetsBothNamesAndADecryptedCopyWithoutAskingForAKnownPassword)
{
    TMessageRecorder boxes;
    TPasswordAnswers passwords;
    const QString dir = MakeTempDir(QStringLiteral("compare"));
    const QString record = dir + QStringLiteral("/args");
    const QString current = dir + QStringLiteral("/target/") + kNastyName;
    const QString backup = dir + QStringLiteral("/backup/") + kNastyName + QStringLiteral(".gz");
    QDir(dir).mkpath(QStringLiteral("target"));
    QDir(dir).mkpath(QStringLiteral("backup"));
    WriteBytes(current, "the current text");
    const QString pwd = QStringLiteral("s3cret");
    PackFile(backup, "the saved text", pwd);
    TFileTransferList list;
    // The root and folder entries carry both sides, so the current file and its backup can each be
    // located.
    list.AddItem(dir, TFileType::ftRoot, dir + QStringLiteral("/backup"), dir + QStringLiteral("/target"), 0, 0);
    list.AddAndSelectItem(QStringLiteral("./"), TFileType::ftDir, dir + QStringLiteral("/backup"),
                          dir + QStringLiteral("/target"), 0, 0);
    // Listed with its unpacked size of 14, the length of "the saved text", and flagged as packed
    // and encrypted, which makes a readable copy necessary before comparing.
    list.AddItem(kNastyName, TFileType::ftFile, backup, current, 0, 0, 0, 14, 40, true, false, true, true);
    TConfirmRequest request;
    request.ContextMode = TContextMode::cmAll;
    request.CryptPwd = pwd;
    request.Anzahl = 1;

    TConfirmFiles w;
    w.CompProg = RecorderScript(dir, record);
    // The options are shell text, so the quotes hold "old one" together and the program gets two
    // arguments from this string.
    w.CompOpt = QStringLiteral("--left-label \"old one\"");
    ASSERT_TRUE(w.Setup(request, list));
    w.FormShow();
    ASSERT_TRUE(w.miCompare.Enabled());
    w.CompareFile(0);
    const QStringList args = WaitForRecord(record);
    // The current file, the readable copy and the two options, in that order.
    ASSERT_EQ(args.size(), 4) << args.join(u'|').toStdString() << boxes.Texts.join(u'|').toStdString();
    EXPECT_EQ(args[0], current);
    EXPECT_EQ(args.mid(2), (QStringList{u"--left-label"_s, u"old one"_s}));
    // The copy: named by the entry's last name element, in a folder of
    // this user alone, decrypted without a question.
    const QString copy = args[1];
    // The copy has the name from the list, without the ".gz" of the backup file, so the program
    // sees the file's real name.
    EXPECT_EQ(copy.section(u'/', -1), kNastyName);
    EXPECT_EQ(ReadBytes(copy), QByteArray("the saved text"));
    struct stat st {};
    ASSERT_EQ(::stat(copy.section(u'/', 0, -2).toUtf8().constData(), &st), 0);
    // Decrypted text must not be readable by other users, so the folder grants access to its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_TRUE(passwords.Questions.isEmpty());
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
    // The program runs in the copy's folder: nothing there but the copy.
    EXPECT_EQ(QDir(copy.section(u'/', 0, -2)).entryList(QDir::Files | QDir::Hidden), QStringList{kNastyName});

    // The copies go when the confirmation ends.
    w.Finish();
    EXPECT_FALSE(QFile::exists(copy));

    // Without the current there is nothing to compare with.
    QFile::remove(current);
    ASSERT_TRUE(w.Setup(request, list));
    w.FormShow();
    w.CompareFile(0);
    // The message names the missing current file. This is checked when comparing and not in Setup,
    // which accepts the list as before.
    EXPECT_EQ(boxes.Texts, QStringList{u"Original file not found: \""_s + current + u'"'});
}

// A folder's archive: its entries are the folder's files, and a readable
// copy of one is extracted from the archive under the entry's last name.
TEST(ConfirmFilesProgramsTest, ArchiveEntriesAreTheirFoldersFilesAndCopiesComeOutOfTheArchive)
{
    TMessageRecorder boxes;
    const QString dir = MakeTempDir(QStringLiteral("zip"));
    QDir(dir).mkpath(QStringLiteral("backup/sub"));
    QDir(dir).mkpath(QStringLiteral("in"));
    WriteBytes(dir + QStringLiteral("/in/a b.txt"), "zipped text");
    const QString archive = dir + QStringLiteral("/backup/sub/sub.zip");
    // Changing into the folder first stores the entry as "a b.txt" without a path, which is the
    // name the list uses for it below. The assertion also fails if the zip program is missing,
    // since the shell then returns a nonzero status.
    ASSERT_EQ(std::system(("cd '" + dir.toStdString() + "/in' && zip -q '" + archive.toStdString() + "' 'a b.txt'")
                              .c_str()),
              0);
    TFileTransferList list;
    list.AddItem(dir, TFileType::ftRoot, dir + QStringLiteral("/backup"), dir + QStringLiteral("/t"), 0, 0);
    list.AddAndSelectItem(QStringLiteral("./"), TFileType::ftDir, dir + QStringLiteral("/backup"), QString(), 0, 0);
    list.AddAndSelectItem(QStringLiteral("./sub"), TFileType::ftDir, dir + QStringLiteral("/backup/sub"), QString(),
                          0, 0);
    // The archive comes right before its entry in the list. The entry's source is its name inside
    // the archive and no path on disk, so it is the archive's path that leads to the file.
    list.AddAndSelectItem(archive, TFileType::ftZipName, archive, QString(), 0, 0);
    list.AddItem(QStringLiteral("a b.txt"), TFileType::ftZipFile, QStringLiteral("a b.txt"),
                 dir + QStringLiteral("/t/sub/a b.txt"), 0, 0, 0, 11, 11, true, false, false, true);
    TConfirmRequest request;
    request.CMode = TConfMode::cmRestore;
    request.ContextMode = TContextMode::cmView;
    request.Anzahl = 1;
    TConfirmFiles w;
    ASSERT_TRUE(w.Setup(request, list));
    ASSERT_EQ(w.Nodes().size(), 2u);
    // The archive itself is selected in the list but is not counted as a file, and it gets no node
    // of its own.
    EXPECT_EQ(w.Nodes()[1].Text, QStringLiteral("sub (1)"));
    w.SelectNode(1);
    ASSERT_EQ(w.RowCount(), 1);
    const QString copy = w.PrepareSelectedFile(0);
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
    EXPECT_EQ(copy.section(u'/', -1), QStringLiteral("a b.txt"));
    EXPECT_EQ(ReadBytes(copy), QByteArray("zipped text"));
    EXPECT_EQ(w.TempFiles(), QStringList{copy});
}

// A list of one folder per entry of AFiles ("folder/name" of a gzip file in
// ABackup, encrypted when the entry says so): restored to ABackup/t.
void ListPackedFiles(TFileTransferList &AList, const QString &ABackup, const QStringList &AFiles, bool AEncrypted)
{
    // "one/same.txt" becomes the folder "./one" and a file with the source ABackup/one/same.txt.gz
    // and the destination ABackup/t/one/same.txt. There is no entry for the top folder, so the
    // folders are found as children of node 0.
    AList.AddItem(ABackup, TFileType::ftRoot, ABackup, ABackup + u"/t"_s, 0, 0);
    for (const QString &file : AFiles) {
        const QString folder = file.section(u'/', 0, -2);
        AList.AddAndSelectItem(u"./"_s + folder, TFileType::ftDir, ABackup + u'/' + folder,
                               ABackup + u"/t/"_s + folder, 0, 0);
        // The flags mark the file as packed, as encrypted if AEncrypted says so, and as selected.
        // The sizes are placeholders of 1, since the tests using this helper do not look at them.
        AList.AddItem(file.section(u'/', -1), TFileType::ftFile, ABackup + u'/' + file + u".gz"_s,
                      ABackup + u"/t/"_s + file, 0, 0, 0, 1, 1, true, false, AEncrypted, true);
    }
}

// Two entries of one name: each readable copy keeps the name and its own
// content, and both go when the confirmation ends.
TEST(ConfirmFilesProgramsTest, CopiesOfEntriesWithOneNameKeepTheirOwnContent)
{
    TMessageRecorder boxes;
    const QString dir = MakeTempDir(u"same"_s);
    for (const char *folder : {"one", "two"}) {
        QDir(dir).mkpath(QString::fromUtf8(folder));
        PackFile(dir + u'/' + QString::fromUtf8(folder) + u"/same.txt.gz"_s, QByteArray("text of ") + folder,
                 QString());
    }
    TFileTransferList list;
    ListPackedFiles(list, dir, {u"one/same.txt"_s, u"two/same.txt"_s}, false);
    TConfirmRequest request;
    request.ContextMode = TContextMode::cmView;
    request.Anzahl = 2;
    TConfirmFiles w;
    ASSERT_TRUE(w.Setup(request, list));
    QStringList copies;
    for (int node : w.Nodes()[0].Children) {
        // Row numbers refer to the folder shown, so it has to be chosen before row 0 means its
        // file.
        w.SelectNode(node);
        copies << w.PrepareSelectedFile(0);
    }
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
    ASSERT_EQ(copies.size(), 2);
    // The paths differ although the names are equal, so each copy lies in a folder of its own and
    // the second cannot overwrite the first.
    EXPECT_NE(copies[0], copies[1]);
    EXPECT_EQ(copies[0].section(u'/', -1), u"same.txt"_s);
    EXPECT_EQ(copies[1].section(u'/', -1), u"same.txt"_s);
    EXPECT_EQ(ReadBytes(copies[0]), QByteArray("text of one"));
    EXPECT_EQ(ReadBytes(copies[1]), QByteArray("text of two"));
    EXPECT_EQ(w.TempFiles(), copies);
    w.Finish();
    for (const QString &copy : copies) {
        EXPECT_FALSE(QFile::exists(copy));
        // The folder made for the copy has to go as well, not just the file in it.
        EXPECT_FALSE(QFile::exists(copy.section(u'/', 0, -2)));
    }
}

// A password typed for one task's encrypted file serves that confirmation
// only: the next task's file asks for its own, and one the caller knows is
// used without a question.
TEST(ConfirmFilesProgramsTest, ATypedPasswordServesOnlyItsOwnConfirmation)
{
    TMessageRecorder boxes;
    TPasswordAnswers passwords;
    // Two answers for three tasks: the third must get by without a question.
    passwords.Script = {{mrOk, u"first"_s}, {mrOk, u"second"_s}};
    const struct {
        const char *Task, *Password;
        bool Known;
    } cases[] = {{"A", "first", false}, {"B", "second", false}, {"C", "third", true}};
    // One window serves all three tasks, because a password kept from one confirmation to the next
    // could not show up with a fresh window for each.
    TConfirmFiles w;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Task);
        const QString dir = MakeTempDir(u"pwd"_s + QString::fromUtf8(c.Task));
        QDir(dir).mkpath(u"f"_s);
        PackFile(dir + u"/f/secret.txt.gz"_s, QByteArray("secret of ") + c.Task, QString::fromUtf8(c.Password));
        TFileTransferList list;
        ListPackedFiles(list, dir, {u"f/secret.txt"_s}, true);
        TConfirmRequest request;
        request.ContextMode = TContextMode::cmView;
        request.Taskname = QString::fromUtf8(c.Task);
        request.Anzahl = 1;
        if (c.Known)
            request.CryptPwd = QString::fromUtf8(c.Password);
        // Questions adds up over the tasks, so the number before this one is subtracted: 1 new
        // question for A and for B, 0 for C.
        const qsizetype asked = passwords.Questions.size();
        ASSERT_TRUE(w.Setup(request, list));
        w.SelectNode(w.Nodes()[0].Children.at(0));
        const QString copy = w.PrepareSelectedFile(0);
        // Each file has a different password, so the right text also proves that the right
        // password was used.
        EXPECT_EQ(ReadBytes(copy), QByteArray("secret of ") + c.Task);
        EXPECT_EQ(passwords.Questions.size() - asked, c.Known ? 0 : 1);
        w.Finish();
        // Finish clears the password in all cases, also the one the caller supplied for C.
        EXPECT_TRUE(w.Password().isEmpty());
    }
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
}

TEST(ConfirmFilesProgramsTest, CommandsQuoteEveryNameAndKeepTheOptionsAsShellText)
{
    // A single quote cannot be escaped inside single quotes, so it is written by closing them,
    // adding \' and opening them again: a'b becomes 'a'\''b'.
    EXPECT_EQ(ViewerCommand(QStringLiteral("/opt/my viewer"), QStringLiteral("/tmp/a'b")),
              QStringLiteral("'/opt/my viewer' '/tmp/a'\\''b'"));
    // The names are quoted, so "$(x)" stays plain text. The options are trimmed and appended
    // unquoted, which is why "| less" still works as a pipe.
    EXPECT_EQ(CompareCommand(QStringLiteral("/usr/bin/diff"), QStringLiteral("/t/$(x)"), QStringLiteral("/c/y z"),
                             QStringLiteral(" -u | less ")),
              QStringLiteral("'/usr/bin/diff' '/t/$(x)' '/c/y z' -u | less"));
    // Empty options leave no trailing space behind.
    EXPECT_EQ(CompareCommand(QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("b"), QString()),
              QStringLiteral("'d' 'a' 'b'"));
}

TEST(ConfirmFilesProgramsTest, ProgramsComeFromTheSettingsFileAndGoBackToIt)
{
    const QString ini = MakeTempDir(QStringLiteral("ini")) + QStringLiteral("/Velkor.ini");
    {
        TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, false);
        file.WriteString(QStringLiteral("Utilities"), QStringLiteral("Viewer"), QStringLiteral("/usr/bin/less"));
        file.WriteString(QStringLiteral("Utilities"), QStringLiteral("CompareProg"), QStringLiteral("/usr/bin/meld"));
        file.Save();
    }
    {
        TConfirmFiles w;
        w.Init(ini);
        EXPECT_EQ(w.ViewProg, QStringLiteral("/usr/bin/less"));
        EXPECT_EQ(w.CompProg, QStringLiteral("/usr/bin/meld"));
        // The second call is ignored entirely: the programs keep their values, and the changes
        // below still go to the first file.
        w.Init(QStringLiteral("/elsewhere.ini")); // only once
        w.CompOpt = QStringLiteral("-n");
        // Nothing is saved explicitly here; the values are written when w is destroyed at the end
        // of this block, so the file may be read only after it.
        w.ViewProg.clear();
    }
    const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
    // The default "?" would come back if the key were missing. An empty result therefore shows
    // that the cleared viewer was written as an empty value.
    EXPECT_EQ(file.ReadString(QStringLiteral("Utilities"), QStringLiteral("Viewer"), QStringLiteral("?")), QString());
    EXPECT_EQ(file.ReadString(QStringLiteral("Utilities"), QStringLiteral("CompareOptions"), QString()),
              QStringLiteral("-n"));
}

TEST(ExternalViewerDialogTest, CancelKeepsTheValuesAndAChosenProgramSetsItsOptions)
{
    // Choosing WinMergeU fills in its options. Choosing meld afterwards clears them again, so no
    // options of the first program are passed to the second. After Cancel the old "keep" has to
    // survive, although the choice had changed the dialog.
    struct {
        std::vector<QString> Chosen;
        bool Ok;
        const char *Options;
    } cases[] = {
        {{u"/opt/WinMergeU"_s}, true, "/e /x /s /u /wl /wr"},
        {{u"/opt/WinMergeU"_s, u"/usr/bin/meld"_s}, true, ""},
        {{u"/opt/WinMergeU"_s}, false, "keep"},
    };
    for (const auto &c : cases) {
        QString view = QStringLiteral("/usr/bin/less"), comp = QStringLiteral("/usr/bin/kompare"),
                opt = QStringLiteral("keep");
        // Plays the user: it is called with the open dialog while EditExternalViewers runs, and
        // the last click decides the result.
        ExternalViewerDialogView() = [&c](TExternalViewerDialog &D) {
            EXPECT_EQ(D.edViewer.Text(), QStringLiteral("/usr/bin/less"));
            // Browsing starts in the folder of the program set so far, /usr/bin for
            // /usr/bin/kompare. The true stands for the comparison program here and in
            // ProgramChosen, which is why comp changes below and view does not.
            EXPECT_EQ(D.BrowseRequest(true).InitialDir, QStringLiteral("/usr/bin"));
            for (const QString &program : c.Chosen)
                D.ProgramChosen(true, program);
            (c.Ok ? D.OKBtn : D.CancelBtn).Click();
        };
        EXPECT_EQ(EditExternalViewers(view, comp, opt), c.Ok);
        EXPECT_EQ(opt, QString::fromUtf8(c.Options));
        EXPECT_EQ(comp, c.Ok ? c.Chosen.back() : QStringLiteral("/usr/bin/kompare"));
        EXPECT_EQ(view, QStringLiteral("/usr/bin/less"));
    }
    // The callback outlives this test and refers to the loop's case data, which no longer exists,
    // so it has to be removed before another dialog could call it.
    ExternalViewerDialogView() = nullptr;
}

} // namespace
} // namespace vl
