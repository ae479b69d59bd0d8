#include "app/AppList.h"

#include "app/AppDialogViews.h"
#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// An executable script that leaves a mark file when it runs.
void MakeProgram(const QString &APath, const QString &AMark = QString())
{
    // Creates the parent folders first, so a test can name a program in a folder that doesn't
    // exist yet, such as "opt" or "bin".
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QByteArray script = "#!/bin/sh\n";
    // The mark's path stands in single quotes in the script, so it may contain blanks but no
    // apostrophe. Without a mark the script does nothing when run.
    if (!AMark.isEmpty())
        script += "echo ran > '" + AMark.toUtf8() + "'\n";
    test::WriteBytes(APath, script);
    // Sets the execute permission that tells a program from a plain file;
    // StartingAProgramRunsItOrReportsWhyNot uses a file written without this step as its
    // counterexample.
    QFile::setPermissions(APath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of TAppDesc
// and outside the unnamed one. Failed comparisons then print entries as "caption|path".
void PrintTo(const TAppDesc &ADesc, std::ostream *AOut)
{
    *AOut << (ADesc.Caption + u"|"_s + ADesc.AppPath).toStdString();
}

namespace {

// Returns a copy, so a snapshot taken before an edit still holds the old entries when the list
// changes.
std::vector<TAppDesc> EntriesOf(const TAppList &AList)
{
    return AList.Entries();
}

QStringList CaptionsOf(const TMenuItemState &AMenu)
{
    QStringList captions;
    for (int i = 0; i < AMenu.Count(); ++i)
        captions << AMenu.Items(i).Caption();
    return captions;
}

// Gives each test a fresh folder with two existing programs. The editor's file name has a blank
// and an apostrophe, so quoting mistakes in storing or splitting paths show up in the ordinary
// tests as well.
class AppListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = test::MakeTempDir(u"apps"_s);
        Ini = Dir + u"/Velkor.ini"_s;
        Tool = Dir + u"/bin/tool"_s;
        Editor = Dir + u"/bin/my editor's.sh"_s;
        MakeProgram(Tool);
        MakeProgram(Editor);
    }

    QString Dir, Ini, Tool, Editor;
};

// Writes the section by hand, so that it can hold values that saving a list would not produce, and
// checks which of them survive loading and in which order.
TEST_F(AppListTest, LoadingKeepsOnlyUsableEntriesInOrder)
{
    const QString missing = Dir + u"/bin/gone"_s;
    struct Case {
        const char *name;
        QStringList values; // App00, App01, ...
        int count;
        std::vector<TAppDesc> expected;
    };
    // The value is split at its first bar. "B|C|<tool>" thus gives the caption "B" and the path
    // "C|<tool>", which is no existing program, and the entry is dropped rather than repaired.
    const std::vector<Case> cases = {
        {"missing program dropped", {u"Gone|"_s + missing, u"Tool|"_s + Tool}, 2, {{u"Tool"_s, Tool}}},
        {"no bar: caption without path", {u"Tool"_s, u"Edit|"_s + Editor}, 2, {{u"Edit"_s, Editor}}},
        {"empty value skipped", {u""_s, u"Edit|"_s + Editor, u"Tool|"_s + Tool}, 3,
         {{u"Edit"_s, Editor}, {u"Tool"_s, Tool}}},
        {"empty caption dropped", {u"|"_s + Tool, u"Edit|"_s + Editor}, 2, {{u"Edit"_s, Editor}}},
        {"a folder is no program", {u"Dir|"_s + Dir, u"Tool|"_s + Tool}, 2, {{u"Tool"_s, Tool}}},
        {"count bounds the keys", {u"Tool|"_s + Tool, u"Edit|"_s + Editor}, 1, {{u"Tool"_s, Tool}}},
        {"a huge count reads the keys there are", {u"Tool|"_s + Tool}, 2000000000, {{u"Tool"_s, Tool}}},
        {"first bar ends the caption", {u"A|"_s + Tool + u"|x"_s, u"B|C|"_s + Tool}, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Count is written apart from the number of values, so a case can claim fewer or far more
        // entries than there are keys. With 2000000000 the load must not try every number up to
        // it.
        QString text = u"[Utilities]\r\nViewer=/usr/bin/less\r\nCount=%1\r\n"_s.arg(c.count);
        // Keys have two digits with a leading zero: index 0 gives App00, index 1 gives App01.
        for (int i = 0; i < c.values.size(); ++i)
            text += u"App%1=%2\r\n"_s.arg(i, 2, 10, QLatin1Char('0')).arg(c.values[i]);
        test::WriteBytes(Ini, text.toUtf8());
        TAppList list;
        ASSERT_TRUE(list.LoadFromIni(Ini, u"Utilities"_s));
        EXPECT_EQ(EntriesOf(list), c.expected);
    }
    // A gap in the keys (an entry removed by hand) keeps the entries after it.
    test::WriteBytes(Ini, (u"[Utilities]\r\nCount=5\r\nApp00=Tool|"_s + Tool + u"\r\nApp04=Edit|"_s + Editor + u"\r\n"_s).toUtf8());
    // Count=5 covers App00 to App04. App01 to App03 are absent and skipped, and App04 becomes the
    // second entry; a load that stopped at the first absent key would lose it.
    TAppList gapped;
    ASSERT_TRUE(gapped.LoadFromIni(Ini, u"Utilities"_s));
    const std::vector<TAppDesc> both{{u"Tool"_s, Tool}, {u"Edit"_s, Editor}};
    EXPECT_EQ(EntriesOf(gapped), both);
}

// Loading drops App00, whose program is gone, and leaves one entry. Saving must then move the tool
// from App01 to App00 and lower Count from 2 to 1.
TEST_F(AppListTest, DroppedEntriesAreSavedAgainUnderConsecutiveKeys)
{
    test::WriteBytes(Ini, (u"[Config]\r\nLastError=3\r\n[Utilities]\r\nViewer=/usr/bin/less\r\nCount=2\r\n"
                           u"App00=Gone|"_s + Dir + u"/bin/gone\r\nApp01=Tool|"_s + Tool + u"\r\n"_s)
                              .toUtf8());
    TAppList list;
    ASSERT_TRUE(list.LoadFromIni(Ini, u"Utilities"_s));
    list.SaveToIni(Ini, u"Utilities"_s);

    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Ini);
    // The default of -1 can't be a real count, so an absent key fails the check instead of passing
    // by chance.
    EXPECT_EQ(ini.ReadInteger(u"Utilities"_s, u"Count"_s, -1), 1);
    EXPECT_EQ(ini.ReadString(u"Utilities"_s, u"App00"_s, {}), u"Tool|"_s + Tool);
    // The section's other keys and the other sections stay.
    EXPECT_EQ(ini.ReadString(u"Utilities"_s, u"Viewer"_s, {}), u"/usr/bin/less"_s);
    EXPECT_EQ(ini.ReadInteger(u"Config"_s, u"LastError"_s, 0), 3);

    TAppList again;
    ASSERT_TRUE(again.LoadFromIni(Ini, u"Utilities"_s));
    EXPECT_EQ(EntriesOf(again), EntriesOf(list));
}

TEST_F(AppListTest, SavedListReadsBackAndAMissingFileReadsNothing)
{
    TAppList list;
    list.AddApp(u"Editor ä"_s, Editor);
    list.AddApp(u"Tool"_s, Tool);
    list.SaveToIni(Ini, u"Utilities"_s);

    TAppList again;
    ASSERT_TRUE(again.LoadFromIni(Ini, u"Utilities"_s));
    EXPECT_EQ(EntriesOf(again), EntriesOf(list));

    TAppList none;
    // A missing file makes the load return false, while a file with unusable entries still loads
    // with true, as the cases above show.
    EXPECT_FALSE(none.LoadFromIni(Dir + u"/absent.ini"_s, u"Utilities"_s));
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(AppListTest, MenuEntriesFollowTheItemsTheMenuHadBefore)
{
    // Without items of its own the menu gets no separator. With nine, it holds 9 own items, the
    // line "-" and 2 programs, while MenuSize still tells the 9 it had before binding.
    for (int before : {0, 9}) {
        SCOPED_TRACE(before);
        TMenuItemState menu(u"Utilities"_s);
        for (int i = 0; i < before; ++i)
            menu.Add(u"own %1"_s.arg(i));
        const QStringList own = CaptionsOf(menu);
        TAppList list;
        list.AddApp(u"Tool"_s, Tool);
        list.AddApp(u"Editor"_s, Editor);
        list.SetMenu(&menu);
        const QStringList line = before > 0 ? QStringList{u"-"_s} : QStringList{};
        EXPECT_EQ(CaptionsOf(menu), (own + line + QStringList{u"Tool"_s, u"Editor"_s}));
        EXPECT_EQ(list.MenuSize(), before);

        // One entry goes and another comes, so the count stays 2. The update has to rebuild the
        // part after the line; adding to it would leave "Tool" behind.
        list.Delete(0);
        list.AddApp(u"Third"_s, Tool);
        list.UpdateMenu();
        EXPECT_EQ(CaptionsOf(menu), (own + line + QStringList{u"Editor"_s, u"Third"_s}));

        // Unbinding leaves the menu as it was before.
        list.SetMenu(nullptr);
        EXPECT_EQ(CaptionsOf(menu), own);
    }
}

TEST_F(AppListTest, AClickReportsTheEntrysProgram)
{
    TMenuItemState menu(u"Utilities"_s);
    menu.Add(u"own"_s);
    QStringList clicked;
    {
        // The inner block destroys the list while the menu lives on, which the last check of this
        // test needs.
        TAppList list;
        list.AddApp(u"Tool"_s, Tool);
        list.AddApp(u"Editor"_s, Editor);
        list.OnAppMenuClick = [&](TMenuItemState &, const QString &APath) { clicked << APath; };
        list.SetMenu(&menu);
        // The menu holds own (0), the line (1), Tool (2) and Editor (3). Clicking 3 before 2 shows
        // that the path belongs to the clicked item and not to the order of clicks.
        menu.Items(3).Click();
        menu.Items(2).Click();
        menu.Items(1).Click(); // the line
        EXPECT_EQ(clicked, (QStringList{Editor, Tool}));
    }
    // Items left in a menu that outlives the list do nothing.
    clicked.clear();
    menu.Items(2).Click();
    EXPECT_TRUE(clicked.isEmpty());
}

TEST_F(AppListTest, StartingAProgramRunsItOrReportsWhyNot)
{
    test::TMessageRecorder boxes;
    const QString mark = Dir + u"/ran"_s;
    const QString program = Dir + u"/bin/it's a tool"_s;
    MakeProgram(program, mark);
    // The call returns without waiting for the script, so the test polls for the mark file, at
    // most 100 times 50 ms, which is 5 seconds.
    ASSERT_TRUE(StartUtilityProgram(program));
    for (int i = 0; i < 100 && !QFile::exists(mark); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(mark));
    EXPECT_TRUE(boxes.Texts.isEmpty());

    const QString missing = Dir + u"/bin/gone"_s;
    EXPECT_FALSE(StartUtilityProgram(missing));
    const QString plain = Dir + u"/notes.txt"_s;
    // This file exists but has no execute permission, so the failure differs from that of a
    // missing one: the message starts with the path and a line break, followed by a reason that
    // isn't compared.
    test::WriteBytes(plain, "text");
    EXPECT_FALSE(StartUtilityProgram(plain));
    ASSERT_EQ(boxes.Texts.size(), 2);
    EXPECT_EQ(boxes.Texts[0], u"Program \"%1\" not found!"_s.arg(missing));
    EXPECT_TRUE(boxes.Texts[1].startsWith(plain + u"\r\n"_s)) << boxes.Texts[1].toStdString();
}

// ---------------------------------------------------------------------------
// The edit dialog

// Answers the caption question with the next text of its queue (none:
// Cancel), keeping the titles and presets it was shown.
class TCaptionAnswers : public THeadlessInputDialogViews {
public:
    // The object registers itself as the program's input views for as long as it lives. Two of
    // them at once would get in each other's way, as the destructor of one clears the registration
    // of the other.
    TCaptionAnswers() { SetInputDialogViews(this); }
    ~TCaptionAnswers() override { SetInputDialogViews(nullptr); }
    std::vector<std::optional<QString>> Answers;
    QStringList Titles, Presets;

    void ExecuteInputText(TInputTextDialog &D) override
    {
        Titles << D.Form.Caption();
        Presets << D.TextFeld.Text();
        // An empty queue and a front element without text both mean Cancel. The second is taken
        // off the queue, so a test can cancel one question and answer the next.
        if (Answers.empty() || !Answers.front()) {
            if (!Answers.empty())
                Answers.erase(Answers.begin());
            D.CancelBtn.Click();
            return;
        }
        D.TextFeld.SetText(*Answers.front());
        Answers.erase(Answers.begin());
        D.OKBtn.Click();
    }
};

// Runs the edit dialog: Body acts on it, then OK or Cancel.
class TAppListViews : public THeadlessAppDialogViews {
public:
    TAppListViews() { SetAppDialogViews(this); }
    ~TAppListViews() override { SetAppDialogViews(nullptr); }
    std::function<void(TAppListDialog &)> Body;
    bool Ok = true;

    // Body runs between the dialog's setup and its closing click, where a user would act. Without
    // a Body the dialog is closed at once.
    void ExecuteAppList(TAppListDialog &D) override
    {
        if (Body)
            Body(D);
        (Ok ? D.OKBtn : D.CancelBtn).Click();
    }
};

class AppListDialogTest : public AppListTest {
protected:
    void SetUp() override
    {
        AppListTest::SetUp();
        List.AddApp(u"Tool"_s, Tool);
        List.AddApp(u"Editor"_s, Editor);
    }

    // Opens D on List with entry ASelected selected.
    void Open(TAppListDialog &D, int ASelected = 0)
    {
        D.Setup(kDefaultPos, u"T"_s, Dir, List);
        D.lbApps.UserSelect(ASelected);
    }
    // The captions shown, the selection and its path.
    static void ExpectShown(const TAppListDialog &D, const QStringList &AItems, int ASelected)
    {
        EXPECT_EQ(D.lbApps.Items(), AItems);
        EXPECT_EQ(D.lbApps.ItemIndex(), ASelected);
        // Compares with D.List(), the dialog's own copy, because List stays unchanged while the
        // dialog is open. With an empty selection GetApp gets -1.
        EXPECT_EQ(D.edPath.Text(), D.List().GetApp(ASelected));
    }

    TAppList List;
    TAppListViews Views;
    TCaptionAnswers Captions;
    test::TFileDialogs Files;
    test::TMessageRecorder Boxes;
};

// The body really edits: Add brings the copy to 3 entries and Remove, confirmed by mrYes, takes it
// back to 2. Cancel must discard both, in the list and in the menu bound to it.
TEST_F(AppListDialogTest, CancelLeavesListAndMenuAsTheyWere)
{
    TMenuItemState menu(u"Utilities"_s);
    menu.Add(u"own"_s);
    List.SetMenu(&menu);
    const QStringList shown = CaptionsOf(menu);
    const std::vector<TAppDesc> before = EntriesOf(List);

    Files.OpenNames << Tool;
    Captions.Answers = {u"Another"_s};
    Boxes.Answer = mrYes;
    Views.Ok = false;
    Views.Body = [](TAppListDialog &D) {
        D.btnAdd.Click();
        D.lbApps.UserSelect(0);
        D.btnRemove.Click();
        EXPECT_EQ(D.List().Count(), 2);
    };
    EXPECT_FALSE(EditAppList(kDefaultPos, u"Edit list of utility programs"_s, Dir, List));
    EXPECT_EQ(EntriesOf(List), before);
    EXPECT_EQ(CaptionsOf(menu), shown);
}

TEST_F(AppListDialogTest, OkReplacesTheListWithTheEditedCopy)
{
    const QString third = Dir + u"/opt/third.sh"_s;
    MakeProgram(third);
    Files.OpenNames << third;
    Captions.Answers = {u"Third"_s};
    Views.Body = [&](TAppListDialog &D) {
        EXPECT_EQ(D.Form.Caption(), u"Edit list of utility programs"_s);
        EXPECT_EQ(D.lbApps.Items(), (QStringList{u"Tool"_s, u"Editor"_s}));
        EXPECT_EQ(D.lbApps.ItemIndex(), 0);
        EXPECT_EQ(D.edPath.Text(), Tool);
        D.btnAdd.Click();
        // A new entry goes to the end and becomes the selected one: index 2 after two existing
        // entries.
        EXPECT_EQ(D.lbApps.ItemIndex(), 2);
        EXPECT_EQ(D.edPath.Text(), third);
    };
    ASSERT_TRUE(EditAppList(kDefaultPos, u"Edit list of utility programs"_s, Dir, List));
    EXPECT_EQ(EntriesOf(List), (std::vector<TAppDesc>{{u"Tool"_s, Tool}, {u"Editor"_s, Editor}, {u"Third"_s, third}}));
    // The caption was asked for with the file's name, preset without extension.
    EXPECT_EQ(Captions.Titles, QStringList{u"Application (third.sh)"_s});
    EXPECT_EQ(Captions.Presets, QStringList{u"third"_s});
    // The picker started in the selected entry's folder, programs first.
    ASSERT_EQ(Files.OpenAsked.size(), 1u);
    EXPECT_EQ(Files.OpenAsked[0].Title, u"Select application"_s);
    EXPECT_EQ(Files.OpenAsked[0].InitialDir, Dir + u"/bin"_s);
    EXPECT_TRUE(Files.OpenAsked[0].ExecutablesFirst);
}

TEST_F(AppListDialogTest, AddingToAnEmptyListStartsInTheStartFolder)
{
    TAppList empty;
    TAppListDialog D;
    // Sets up the dialog directly, without the views. With nothing selected there is no program
    // folder to start in, so the request falls back to the start folder, which needn't exist.
    D.Setup(kDefaultPos, u"T"_s, Dir + u"/programs"_s, empty);
    EXPECT_EQ(D.lbApps.ItemIndex(), -1);
    EXPECT_EQ(D.edPath.Text(), QString());
    EXPECT_EQ(D.AddRequest().InitialDir, Dir + u"/programs"_s);
}

TEST_F(AppListDialogTest, CaptionsThatCouldNotBeStoredAreMendedOrRefused)
{
    struct Case {
        const char *name;
        std::optional<QString> answer;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"plain rename", u"Shell tool"_s, u"Shell tool"_s},
        {"a bar would split the stored value", u"A|B"_s, u"A B"_s},
        {"blank caption keeps the old one", u"   "_s, u"Tool"_s},
        {"cancel keeps the old one", std::nullopt, u"Tool"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new dialog on the same List. A rename changes the dialog's copy alone,
        // so the preset caption is "Tool" every time.
        TAppListDialog D;
        Open(D);
        Captions.Answers = {c.answer};
        Captions.Presets.clear();
        D.btnRename.Click();
        EXPECT_EQ(Captions.Presets, QStringList{u"Tool"_s});
        EXPECT_EQ(D.List().GetCaption(0), c.expected);
        EXPECT_EQ(D.lbApps.Items().at(0), c.expected);
        EXPECT_EQ(D.List().GetApp(0), Tool);
    }

    // What is saved reads back as it was edited.
    TAppListDialog D;
    // Setup alone selects the first entry, so the rename below acts on "Tool" without a
    // UserSelect.
    D.Setup(kDefaultPos, u"T"_s, Dir, List);
    Captions.Answers = {u"A|B"_s};
    D.btnRename.Click();
    // Finish carries the edited copy into List. Saved with its bar, "A|B" would read back as
    // caption "A" with a broken path; as "A B" it survives the round trip.
    D.Finish(List);
    List.SaveToIni(Ini, u"Utilities"_s);
    TAppList again;
    again.LoadFromIni(Ini, u"Utilities"_s);
    EXPECT_EQ(EntriesOf(again), EntriesOf(List));
}

TEST_F(AppListDialogTest, ChangeReplacesProgramAndCaption)
{
    const QString other = Dir + u"/opt/other.bin"_s;
    MakeProgram(other);
    TAppListDialog D;
    Open(D, 1);
    Files.OpenNames << other;
    Captions.Answers = {u"Other"_s};
    D.btnChange.Click();
    ASSERT_EQ(Files.OpenAsked.size(), 1u);
    EXPECT_EQ(Files.OpenAsked[0].InitialDir, Dir + u"/bin"_s);
    // Change presets the picker with the current file, unlike Add, which is checked for its folder
    // alone.
    EXPECT_EQ(Files.OpenAsked[0].FileName, u"my editor's.sh"_s);
    EXPECT_EQ(Captions.Presets, QStringList{u"other"_s});
    EXPECT_EQ(D.List().Items(1), TAppDesc(u"Other"_s, other));
    EXPECT_EQ(D.edPath.Text(), other);

    // No file chosen: nothing asked, nothing changed.
    D.btnChange.Click();
    // The queue of file names is used up, so the picker counts as cancelled. The preset list still
    // has its one element, so no caption was asked for.
    EXPECT_EQ(Captions.Presets.size(), 1);
    EXPECT_EQ(D.List().Items(1), TAppDesc(u"Other"_s, other));
}

TEST_F(AppListDialogTest, RemoveAsksAndSelectsTheNeighbour)
{
    const QString third = Dir + u"/bin/third"_s;
    MakeProgram(third);
    List.AddApp(u"Third"_s, third);
    struct Case {
        const char *name;
        int selected;
        TModalResult answer;
        QStringList left;
        int selectedAfter;
    };
    const std::vector<Case> cases = {
        {"middle: the next moves up", 1, mrYes, {u"Tool"_s, u"Third"_s}, 1},
        {"last: the new last", 2, mrYes, {u"Tool"_s, u"Editor"_s}, 1},
        {"no: kept", 1, mrNo, {u"Tool"_s, u"Editor"_s, u"Third"_s}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TAppListDialog D;
        Open(D, c.selected);
        Boxes.Texts.clear();
        Boxes.Answer = c.answer;
        D.btnRemove.Click();
        // The caption is read from List, which still has the entry after the dialog has removed it
        // from its copy.
        EXPECT_EQ(Boxes.Texts, QStringList{u"Remove application: \"%1\"?"_s.arg(List.GetCaption(c.selected))});
        ExpectShown(D, c.left, c.selectedAfter);
    }

    // Removing every entry leaves the path empty.
    Boxes.Answer = mrYes;
    TAppListDialog D;
    D.Setup(kDefaultPos, u"T"_s, Dir, List);
    // After each removal a neighbour is selected, so three clicks without any selecting in between
    // empty the list.
    for (int i = 0; i < 3; ++i)
        D.btnRemove.Click();
    EXPECT_EQ(D.List().Count(), 0);
    EXPECT_EQ(D.lbApps.ItemIndex(), -1);
    EXPECT_EQ(D.edPath.Text(), QString());
}

TEST_F(AppListDialogTest, MovingSwapsWithTheNeighbourAndStopsAtTheEdges)
{
    struct Case {
        const char *name;
        int selected;
        bool up;
        QStringList order;
        int selectedAfter;
    };
    // At an edge the click changes neither order nor selection. Elsewhere the selection moves with
    // its entry: Tool, moved down from 0, is selected at 1.
    const std::vector<Case> cases = {
        {"down", 0, false, {u"Editor"_s, u"Tool"_s}, 1},
        {"up", 1, true, {u"Editor"_s, u"Tool"_s}, 0},
        {"up at the top", 0, true, {u"Tool"_s, u"Editor"_s}, 0},
        {"down at the bottom", 1, false, {u"Tool"_s, u"Editor"_s}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TAppListDialog D;
        Open(D, c.selected);
        (c.up ? D.UpBtn : D.DownBtn).Click();
        ExpectShown(D, c.order, c.selectedAfter);
    }
}

} // namespace
} // namespace vl
