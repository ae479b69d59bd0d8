// The "Types" page and the preconfigured type lists of the task window:
// moving types between the two lists, the views' sorting and selection,
// presets made, updated, applied, deleted, loaded and saved, the size
// gauge and the list of types not compressed.
#include "backup/editor/BackupForm.h"
#include "backup/model/TypeListFile.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"
#include "ui/ListDialogViews.h"
#include "ui/ListDialogs.h"
#include "ui/ValueTestViews.h"

#include <QDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// Answers the name question with Name (nothing: cancelled).
class TNameInput : public THeadlessInputDialogViews {
public:
    // The object registers itself as the dialog views and sets them to none when it goes, without
    // restoring an earlier one. It must therefore live as long as the clicks that ask for a name,
    // and two at a time would disturb each other.
    TNameInput() { SetInputDialogViews(this); }
    ~TNameInput() override { SetInputDialogViews(nullptr); }
    // Copying is ruled out because the end of a copy would unregister the original.
    TNameInput(const TNameInput &) = delete;
    TNameInput &operator=(const TNameInput &) = delete;

    QString Name;
    QStringList Prompts;
    void ExecuteTextEingabe(TTextEingabe &D) override
    {
        Prompts << D.Descriptor1.Caption();
        // Returning without a click on OK is what cancels the dialog. A name of blanks is not
        // empty, so it is entered and confirmed, and the form has to reject it.
        if (Name.isEmpty())
            return;
        D.TextFeld1.SetText(Name);
        D.OKBtn.UserClick();
    }
};

struct TKey {
    const char *Key;
    int Files;
    int64_t Bytes;
};

// Appends to whatever the list already holds. The counters are set through the position Add
// returns, because Add itself takes nothing but the key.
void FillList(TTypeList &AList, std::initializer_list<TKey> AKeys)
{
    for (const TKey &k : AKeys) {
        const int i = AList.Add(QString::fromUtf8(k.Key));
        AList.Data(i).FileCount = k.Files;
        AList.Data(i).SizeCount = k.Bytes;
    }
}

// The texts come in the order of the view's rows, which follows its sorting and not the order of
// the type list.
QStringList Captions(const TTypeViewState &AView)
{
    return AView.Texts();
}

// Every key with its Index, which must equal its position.
void ExpectIndexesArePositions(const TTypeList &AList)
{
    for (int i = 0; i < AList.Count(); ++i)
        EXPECT_EQ(AList.Data(i).Index, i) << AList.Names(i).toStdString();
}

class TypeListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // VlSettings is shared by the whole program. The defaults make the tests independent of
        // each other, and TearDown puts the saved copy back.
        Saved = VlSettings;
        SetDefaultSettings(VlSettings);
        F.InitNewTask();
        TExtensionList l(F.NewPeriod, TSubDirMode::sdmNormal);
        l.SPath = Src;
        l.VPath = Src;
        l.IsAvailable = true;
        F.SelectedDirBox.Add(Src, std::move(l));
        F.SelectedDirBox.SetItemIndex(0);
        // ExtList points at the entry inside the box, so it can be set once Add has moved the list
        // there; the local l is used up by then.
        F.ExtList = &Entry();
        F.NoAutoUpdate = true;
        // Comes last so that the setup itself does not count as a change. An esChanged seen later
        // then comes from the action under test.
        F.SetEditStatus(TEditStatus::esSaved);
    }
    void TearDown() override { VlSettings = Saved; }

    TExtensionList &Entry() { return F.SelectedDirBox.Objects(0); }

    // Exclude A..F (Index 0-5) with 1..6 files of 10..60 bytes, Include X.
    void SixExcluded()
    {
        // The captions are in alphabetical order, so at first the row of a key in the exclude view
        // equals its Index.
        FillList(Entry().Exclude, {{"A", 1, 10}, {"B", 2, 20}, {"C", 3, 30}, {"D", 4, 40}, {"E", 5, 50}, {"F", 6, 60}});
        FillList(Entry().Include, {{"X", 100, 1000}});
        // The totals have to agree with the keys above, as a move shifts them by the counters of
        // the moved keys: 1+2+3+4+5+6 = 21 files and 10+20+30+40+50+60 = 210 bytes.
        Entry().ECount = 21;
        Entry().EBytes = 210;
        Entry().ICount = 100;
        Entry().IBytes = 1000;
        // Too many files for a rescan after each change: moves keep the
        // counters the test gave instead of rescanning the empty folder.
        Entry().TCount = 5001;
        F.FillTypeViews();
    }

    // Adds a preset as loading the settings does.
    void AddPreset(const QString &AName, TIncludeMode AMode, const QStringList &AKeys)
    {
        TExtensionList preset(F.NewPeriod, TSubDirMode::sdmNormal);
        preset.InclMode = AMode;
        // ActiveList follows InclMode, so the mode has to be set before the keys are added.
        for (const QString &key : AKeys)
            preset.ActiveList().Add(key);
        QStringList names = F.FilterListe.Items();
        names << AName;
        // Names and presets are two parallel lists in which the same position means the same
        // preset. Both grow at the end here, so a test that depends on name order must add its
        // presets in that order.
        F.FilterListeObjects.push_back(std::move(preset));
        F.FilterListe.SetItems(names);
    }

    TVlSettings Saved;
    TMessageRecorder Messages;
    // The folder starts without files. A rescan of the entry therefore finds nothing unless a test
    // writes files there first.
    QString Src = MakeTempDir(u"typesrc"_s);
    TBackupForm F;
};

} // namespace

// Moving the rows of Index 2 and 5: the higher goes first, the later keys
// are renumbered after each deletion, counters follow, and the source view
// then selects the row where the first (include) or last (exclude) moved
// row stood.
TEST_F(TypeListsTest, MovesRenumberIndexAndCarryCounters)
{
    SixExcluded();
    ASSERT_EQ(Captions(F.lvExclude), QStringList({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s}));
    ASSERT_TRUE(F.lvExclude.UserSelect({2, 5}, 5));
    F.AnBtn.Click();
    // F has the higher Index and is appended first, then C, so they arrive behind X in reverse
    // order. Removing 5 before 2 keeps the remaining Index valid.
    EXPECT_EQ(Entry().Include.NamesList(), QStringList({u"X"_s, u"F"_s, u"C"_s}));
    EXPECT_EQ(Entry().Exclude.NamesList(), QStringList({u"A"_s, u"B"_s, u"D"_s, u"E"_s}));
    ExpectIndexesArePositions(Entry().Include);
    ExpectIndexesArePositions(Entry().Exclude);
    EXPECT_EQ(Entry().Include.Data(1).FileCount, 6);
    EXPECT_EQ(Entry().Include.Data(2).SizeCount, 30);
    // C and F bring 3+6 = 9 files and 30+60 = 90 bytes. Include goes from 100 to 109 files and
    // from 1000 to 1090 bytes, while Exclude drops from 21 to 12 and from 210 to 120.
    EXPECT_EQ(Entry().ICount, 109);
    EXPECT_EQ(Entry().IBytes, 1090);
    EXPECT_EQ(Entry().ECount, 12);
    EXPECT_EQ(Entry().EBytes, 120);
    EXPECT_EQ(F.IncludeItem, 2); // the last key moved: C
    // A negative value means a row and is -1 minus the row: C stood in row 2, which gives -3. A
    // plain 2 would mean the key with Index 2.
    EXPECT_EQ(F.ExcludeItem, -3);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    // The move merely notes what to select; the refill turns the two notes into selected rows.
    F.FillTypeViews();
    EXPECT_EQ(F.lvExclude.SelectedRows(), QList<int>({2})); // D, where C stood
    EXPECT_EQ(F.lvInclude.SelectedRows(), QList<int>({0})); // C (Index 2), sorted first

    // Back again, by a double-click on the include view: rows C and F.
    F.SetEditStatus(TEditStatus::esSaved);
    ASSERT_EQ(Captions(F.lvInclude), QStringList({u"C"_s, u"F"_s, u"X"_s}));
    ASSERT_TRUE(F.lvInclude.UserSelect({0, 1}, 0));
    ASSERT_TRUE(F.lvInclude.UserDblClick(0));
    // Again the higher Index goes first. C has Index 2 and F has Index 1 in Include, so C is
    // appended before F.
    EXPECT_EQ(Entry().Exclude.NamesList(), QStringList({u"A"_s, u"B"_s, u"D"_s, u"E"_s, u"C"_s, u"F"_s}));
    EXPECT_EQ(Entry().Include.NamesList(), QStringList({u"X"_s}));
    ExpectIndexesArePositions(Entry().Exclude);
    // The 9 files and 90 bytes go back, so both sides return to the totals they started with.
    EXPECT_EQ(Entry().ICount, 100);
    EXPECT_EQ(Entry().EBytes, 210);
    EXPECT_EQ(F.ExcludeItem, 5); // the last key moved: F, at its new position
    EXPECT_EQ(F.IncludeItem, -2); // row 1, the last selected
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
}

TEST_F(TypeListsTest, MovesNeedAnEntryASelectionAndAnEnabledButton)
{
    // A refill selects the first row of each view.
    const struct {
        const char *Why;
        std::function<void(TBackupForm &)> Prepare;
    } cases[] = {
        {"nothing selected", [](TBackupForm &f) {
             // Both views are cleared, because each of the two buttons moves the selection of its
             // own view.
             ASSERT_TRUE(f.lvExclude.UserSelect({}, -1));
             ASSERT_TRUE(f.lvInclude.UserSelect({}, -1));
         }},
        {"no entry current", [](TBackupForm &f) { f.SelectedDirBox.SetItemIndex(-1); }},
        {"buttons disabled", [](TBackupForm &f) {
             f.AnBtn.SetEnabled(false);
             f.AusBtn.SetEnabled(false);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        // Each case gets a form of its own, since a disabled button or a lost selection would
        // otherwise carry over into the next one.
        TBackupForm f;
        f.InitNewTask();
        TExtensionList l(f.NewPeriod, TSubDirMode::sdmNormal);
        FillList(l.Exclude, {{"A", 1, 1}, {"B", 1, 1}});
        FillList(l.Include, {{"X", 1, 1}});
        f.SelectedDirBox.Add(Src, std::move(l));
        f.SelectedDirBox.SetItemIndex(0);
        f.ExtList = &f.SelectedDirBox.Objects(0);
        f.NoAutoUpdate = true;
        f.FillTypeViews();
        f.SetEditStatus(TEditStatus::esSaved);
        // Has to come after the refill, which would select a row again and undo the first case.
        c.Prepare(f);
        f.AnBtn.Click();
        f.AusBtn.Click();
        const TExtensionList &e = f.SelectedDirBox.Objects(0);
        EXPECT_EQ(e.Exclude.NamesList(), QStringList({u"A"_s, u"B"_s}));
        EXPECT_EQ(e.Include.NamesList(), QStringList({u"X"_s}));
        // A click that moves nothing must not mark the task as changed either.
        EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);
    }
}

TEST_F(TypeListsTest, AllMovesKeepOrderAndCounters)
{
    SixExcluded();
    // These are arbitrary old values. Moving everything must reset both to -1, the first row,
    // because an Index or row noted earlier no longer fits the new lists.
    F.IncludeItem = 3;
    F.ExcludeItem = 2;
    F.AlleAnBtn.Click();
    // The keys leave from the highest Index down, so F comes right after X and A last. Each key is
    // appended at the end of the target list.
    EXPECT_EQ(Entry().Include.NamesList(),
              QStringList({u"X"_s, u"F"_s, u"E"_s, u"D"_s, u"C"_s, u"B"_s, u"A"_s}));
    EXPECT_TRUE(Entry().Exclude.IsEmpty());
    ExpectIndexesArePositions(Entry().Include);
    // A is now at position 6 and still has its one file: the counters travel with the key.
    EXPECT_EQ(Entry().Include.Data(6).FileCount, 1);
    // The totals are added up and the emptied side falls to zero: 100+21 = 121 files and 1000+210
    // = 1210 bytes.
    EXPECT_EQ(Entry().ICount, 121);
    EXPECT_EQ(Entry().IBytes, 1210);
    EXPECT_EQ(Entry().ECount, 0);
    EXPECT_EQ(Entry().EBytes, 0);
    EXPECT_EQ(F.IncludeItem, -1);
    EXPECT_EQ(F.ExcludeItem, -1);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);

    F.AlleAusBtn.Click();
    // Include held X, F, E, D, C, B, A. Taken from the end, this gives A to F in the old order,
    // with X now last.
    EXPECT_EQ(Entry().Exclude.NamesList(),
              QStringList({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s, u"X"_s}));
    EXPECT_TRUE(Entry().Include.IsEmpty());
    ExpectIndexesArePositions(Entry().Exclude);
    EXPECT_EQ(Entry().ECount, 121);
    EXPECT_EQ(Entry().EBytes, 1210);
    EXPECT_EQ(Entry().ICount, 0);
    EXPECT_EQ(Entry().IBytes, 0);
}

TEST_F(TypeListsTest, ModeButtonsSetTheModeUnlessTheEntryIsBeingShown)
{
    // While UpdateBusy is set, the buttons are being changed to show an entry, and such a click
    // must neither write the mode back nor mark the task as changed.
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        Entry().InclMode = TIncludeMode::buExclude;
        // The other button is checked first, so that the click on IncludeRB really changes the
        // choice in both rounds.
        F.ExcludeRB.SetChecked(true);
        F.SetEditStatus(TEditStatus::esSaved);
        F.UpdateBusy = busy;
        ASSERT_TRUE(F.IncludeRB.UserClick());
        F.UpdateBusy = false;
        EXPECT_EQ(Entry().InclMode, busy ? TIncludeMode::buExclude : TIncludeMode::buInclude);
        EXPECT_EQ(F.EditStatus, busy ? TEditStatus::esSaved : TEditStatus::esChanged);
    }
    ASSERT_TRUE(F.ExcludeRB.UserClick());
    EXPECT_EQ(Entry().InclMode, TIncludeMode::buExclude);
}

// Sort order, direction bit and header images after a series of header
// clicks; the selected row stays selected.
TEST_F(TypeListsTest, ColumnClicksSortAndToggle)
{
    const struct {
        std::vector<int> Clicks;
        QStringList Order;
        // The low digit is the sorted column and 0x10 means descending. A click on another column
        // starts descending for count and size but ascending for the caption; a second click on
        // the same column flips the bit. So 0x00 becomes 0x12 by a click on column 2 and 0x02 by
        // the next.
        int Tag;
        // One image per column: 1 for descending, 0 for ascending, -1 for none. Before the first
        // click no column has one, although the rows are already sorted by caption.
        std::array<int, 3> Images;
    } cases[] = {
        {{}, {u"a"_s, u"B"_s, u"C"_s}, 0x00, {-1, -1, -1}},
        {{2}, {u"a"_s, u"C"_s, u"B"_s}, 0x12, {-1, -1, 1}},
        {{2, 2}, {u"B"_s, u"C"_s, u"a"_s}, 0x02, {-1, -1, 0}},
        {{1}, {u"B"_s, u"C"_s, u"a"_s}, 0x11, {-1, 1, -1}},
        {{1, 1}, {u"a"_s, u"C"_s, u"B"_s}, 0x01, {-1, 0, -1}},
        {{0}, {u"C"_s, u"B"_s, u"a"_s}, 0x10, {1, -1, -1}},
        {{2, 0}, {u"a"_s, u"B"_s, u"C"_s}, 0x00, {0, -1, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tag);
        // A new form starts at Tag 0x00, so each series of clicks is counted from the same state.
        TBackupForm f;
        TExtensionList l(f.NewPeriod, TSubDirMode::sdmNormal);
        // Captions a < B < C (case ignored); counts B > C > a; sizes a > C > B.
        FillList(l.Exclude, {{"C", 2, 30}, {"B", 3, 10}, {"a", 1, 60}});
        f.SelectedDirBox.Add(Src, std::move(l));
        f.ExtList = &f.SelectedDirBox.Objects(0);
        f.FillTypeViews();
        // The row of B is looked up by its caption, because the view is sorted and the row is not
        // the Index.
        ASSERT_TRUE(f.lvExclude.UserSelect({int(f.lvExclude.Texts().indexOf(u"B"_s))}, -1));
        for (int col : c.Clicks)
            ASSERT_TRUE(f.lvExclude.UserColumnClick(col));
        EXPECT_EQ(f.lvExclude.Texts(), c.Order);
        EXPECT_EQ(f.lvExclude.Tag(), c.Tag);
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(f.lvExclude.HeaderImage(col), c.Images[size_t(col)]) << col;
        ASSERT_EQ(f.lvExclude.SelCount(), 1);
        // The key is compared and not the row, since sorting moves B while its selection has to
        // follow it.
        EXPECT_EQ(f.lvExclude.Key(f.lvExclude.SelectedRows().first()), u"B"_s);
        EXPECT_EQ(f.lvInclude.Tag(), 0) << "the other view keeps its order";
    }
}

// A refill selects by Index (0 or more) or by position (negative, the last
// row when there are fewer), whatever the view's sort order.
TEST_F(TypeListsTest, RefillSelectsByIndexOrPosition)
{
    // The Index is C 0, A 1, B 2, but the sorted rows are A, B, C. The two ways of counting
    // therefore lead to different keys.
    FillList(Entry().Include, {{"C", 1, 1}, {"A", 1, 1}, {"B", 1, 1}});
    const struct {
        int Item;
        // 0 selects C by its Index, while -1 selects A as the first row. -3 is row 2 and thus C,
        // and -9 would be row 8, so the last row is taken.
        const char *Selected;
    } cases[] = {{0, "C"}, {1, "A"}, {-1, "A"}, {-3, "C"}, {-9, "C"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Item);
        F.IncludeItem = c.Item;
        F.FillTypeViews();
        ASSERT_EQ(F.lvInclude.SelectedRows().size(), 1);
        EXPECT_EQ(F.lvInclude.Strings(F.lvInclude.ItemIndex()), QString::fromUtf8(c.Selected));
        EXPECT_TRUE(F.lvInclude.Selected(F.lvInclude.ItemIndex()));
    }
}

TEST_F(TypeListsTest, RowsCarryKeyAndCounters)
{
    FillList(Entry().Exclude, {{"TXT", 2, 20}, {"<OHNE>", 7, 3 * 1024 * 1024}});
    F.FillTypeViews();
    ASSERT_EQ(F.lvExclude.Texts(), QStringList({u"<none>"_s, u"TXT"_s}));
    // The row keeps the raw key and the Index in the type list, so that a move finds the right
    // entry although the caption and the order differ. Row 0 leads to Index 1 here.
    EXPECT_EQ(F.lvExclude.Key(0), u"<OHNE>"_s);
    EXPECT_EQ(F.lvExclude.TypeIndex(0), 1);
    EXPECT_EQ(F.lvExclude.ColumnText(0, TTypeViewState::kColCount), u"7"_s);
    EXPECT_EQ(F.lvExclude.SizeCount(0), 3 * 1024 * 1024);
    EXPECT_EQ(F.lvExclude.Key(1), u"TXT"_s);
    EXPECT_EQ(F.lvExclude.TypeIndex(1), 0);
}

TEST_F(TypeListsTest, SizeGauge)
{
    using G = TBackupForm::TTypeGauge;
    // The 64-bit type carries over to the products in the table. The last size needs it as well,
    // because shifting a plain int by 40 is not defined.
    constexpr int64_t KiB = 1024, MiB = 1024 * KiB;
    const struct {
        int64_t Size;
        // The fields are Red, BarTop, BarBottom and L. Up to 1 MiB the bottom stays at 13 and the
        // top is 13 - L; above that the top stays at 3 and the bottom is 13 - L. With L = 5 this
        // gives 8 to 13 in green and 3 to 8 in red.
        G Gauge;
    } cases[] = {
        {0, {false, 13, 13, 0}},
        {KiB, {false, 13, 13, 0}},
        {2048, {false, 13, 13, 0}},           // 0.1 rounds to 0
        {30 * KiB, {false, 11, 13, 2}},       // 1.5 to the even 2
        {50 * KiB, {false, 11, 13, 2}},       // 2.5 to the even 2
        {100 * KiB, {false, 8, 13, 5}},
        {200 * KiB, {false, 7, 13, 6}},
        {MiB, {false, 3, 13, 10}},            // still green
        {MiB + 1, {true, 3, 12, 1}},
        {5 * MiB, {true, 3, 11, 2}},
        {10 * MiB, {true, 3, 8, 5}},
        {30 * MiB, {true, 3, 6, 7}},
        {int64_t(1) << 40, {true, 3, 3, 10}}, // at most 10
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Size);
        const G g = TBackupForm::TypeGauge(c.Size);
        EXPECT_EQ(g.Red, c.Gauge.Red);
        EXPECT_EQ(g.BarTop, c.Gauge.BarTop);
        EXPECT_EQ(g.BarBottom, c.Gauge.BarBottom);
        EXPECT_EQ(g.L, c.Gauge.L);
    }
}

TEST_F(TypeListsTest, NewPresetFromTheEntryInNameOrder)
{
    AddPreset(u"Alpha"_s, TIncludeMode::buExclude, {u"TMP"_s});
    AddPreset(u"Zulu"_s, TIncludeMode::buExclude, {u"EXE"_s, u"DLL"_s});
    Entry().InclMode = TIncludeMode::buInclude;
    FillList(Entry().Include, {{"PNG", 4, 400}, {"JPG", 3, 300}});
    FillList(Entry().Exclude, {{"TXT", 1, 1}});
    TNameInput input;
    // The blanks around the name must be trimmed, or the preset would neither sort between Alpha
    // and Zulu nor be found again by its name.
    input.Name = u" Mitte "_s;
    F.NeuFilterBtn.Click();
    EXPECT_EQ(input.Prompts, QStringList{u"Name of type list:"_s});
    EXPECT_EQ(F.FilterListe.Items(), QStringList({u"Alpha"_s, u"Mitte"_s, u"Zulu"_s}));
    EXPECT_EQ(F.FilterListe.ItemIndex(), 1);
    ASSERT_EQ(F.FilterListeObjects.size(), size_t(3));
    // The preset has to be inserted at the same position as its name. Appending it would pair
    // Mitte with the keys of Zulu.
    const TExtensionList &made = F.FilterListeObjects[1];
    EXPECT_EQ(made.InclMode, TIncludeMode::buInclude);
    EXPECT_EQ(made.Include.NamesList(), QStringList({u"PNG"_s, u"JPG"_s}));
    // TXT is left out because the entry's mode is include: a preset takes the list its mode uses
    // and nothing else.
    EXPECT_TRUE(made.Exclude.IsEmpty());
    // A preset holds keys, not results of a scan, so the entry's 4 files and 400 bytes are not
    // taken along.
    EXPECT_EQ(made.Include.Data(0).FileCount, 0);
    EXPECT_EQ(made.Include.Data(0).SizeCount, 0);
    EXPECT_EQ(F.FilterListeObjects[2].Exclude.NamesList(), QStringList({u"EXE"_s, u"DLL"_s})) << "lists in step";
    // The view sorts the keys, while the preset itself keeps the entry's order PNG, JPG.
    EXPECT_EQ(F.TypenListe.Texts(), QStringList({u"JPG"_s, u"PNG"_s}));
    EXPECT_EQ(F.FilterTyp.Caption(), u"only these file types"_s);

    // A name that exists (case ignored) updates that preset.
    Entry().Include.Add(u"GIF"_s);
    input.Name = u"zulu"_s;
    F.NeuFilterBtn.Click();
    ASSERT_EQ(F.FilterListeObjects.size(), size_t(3));
    EXPECT_EQ(F.FilterListe.ItemIndex(), 2);
    // Zulu was an exclude preset. The update replaces its mode along with its keys.
    EXPECT_EQ(F.FilterListeObjects[2].InclMode, TIncludeMode::buInclude);
    EXPECT_EQ(F.FilterListeObjects[2].Include.NamesList(), QStringList({u"PNG"_s, u"JPG"_s, u"GIF"_s}));
    EXPECT_EQ(F.TypenListe.Texts(), QStringList({u"GIF"_s, u"JPG"_s, u"PNG"_s}));

    // Cancelled or blank: nothing added.
    for (const QString &name : {QString(), u"  "_s}) {
        // The null name cancels the dialog. The blank one is confirmed and is empty after
        // trimming.
        input.Name = name;
        F.NeuFilterBtn.Click();
        EXPECT_EQ(F.FilterListeObjects.size(), size_t(3));
    }
}

TEST_F(TypeListsTest, UpdateOverwritesTheChosenPresetOrAsksForANewOne)
{
    AddPreset(u"Alpha"_s, TIncludeMode::buInclude, {u"TMP"_s});
    FillList(Entry().Exclude, {{"BAK", 2, 20}});
    Entry().InclMode = TIncludeMode::buExclude;
    // With a preset chosen its name is known, so the update goes straight to it without the name
    // question.
    F.FilterListe.SetItemIndex(0);
    F.UpdateFilterBtn.Click();
    // The mode comes from the entry as well, so the include preset turns into an exclude preset
    // and TMP is gone.
    EXPECT_EQ(F.FilterListeObjects[0].InclMode, TIncludeMode::buExclude);
    EXPECT_EQ(F.FilterListeObjects[0].Exclude.NamesList(), QStringList{u"BAK"_s});
    EXPECT_EQ(F.FilterListeObjects[0].Exclude.Data(0).FileCount, 0);
    EXPECT_EQ(F.TypenListe.Texts(), QStringList{u"BAK"_s});
    EXPECT_EQ(F.FilterTyp.Caption(), u"all except these file types"_s);

    TNameInput input;
    input.Name = u"Beta"_s;
    // Without a chosen preset there is nothing to overwrite, and the button behaves like the one
    // for a new preset, including the name question.
    F.FilterListe.SetItemIndex(-1);
    F.UpdateFilterBtn.Click();
    EXPECT_EQ(F.FilterListe.Items(), QStringList({u"Alpha"_s, u"Beta"_s}));
    EXPECT_EQ(F.FilterListe.ItemIndex(), 1);
}

// Applying takes the preset's mode and keys, discards the extension filter
// and switches the name filter off; the entry is to be rescanned, which a
// ticked entry is at once (its counters come from the folder).
TEST_F(TypeListsTest, ApplyPresetReplacesTheSelection)
{
    // The sizes give the totals expected below: EXE and DLL are 2 files with 5+1 = 6 bytes, the
    // two DOC files have 3+4 = 7 bytes.
    WriteBytes(Src + u"/a.exe"_s, "12345");
    WriteBytes(Src + u"/b.dll"_s, "1");
    WriteBytes(Src + u"/c.doc"_s, "123");
    WriteBytes(Src + u"/d.doc"_s, "1234");
    AddPreset(u"Programs"_s, TIncludeMode::buExclude, {u"EXE"_s, u"DLL"_s});
    // In the first row the rescan has already run, so DoUpdate is off again and DOC is found as a
    // type that is not excluded. In the second row the entry is just marked, with its counters at
    // zero and Include empty.
    const struct {
        bool Selected;
        bool DoUpdate;
        QStringList Include;
        int ICount, ECount;
        int64_t IBytes, EBytes;
    } rows[] = {
        {true, false, {u"DOC"_s}, 2, 2, 7, 6},
        {false, true, {}, 0, 0, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Selected);
        // The round before leaves its lists and counters in the same entry, so all of it is set
        // again.
        Entry().Include.Clear();
        Entry().Exclude.Clear();
        Entry().Selected = r.Selected;
        Entry().InclMode = TIncludeMode::buInclude;
        FillList(Entry().Include, {{"DOC", 5, 50}});
        FillList(Entry().Exclude, {{"TMP", 1, 5}});
        // These counters fit neither the folder nor zero, so keeping them by mistake would fail in
        // both rounds.
        Entry().ICount = 5;
        Entry().IBytes = 50;
        // Both filters are switched on beforehand, otherwise fmOff after the click would prove
        // nothing.
        Entry().FFilter.SetMode(TFilterMode::fmInclude);
        Entry().FFilter.SetFilter(u"*.doc"_s);
        Entry().EFilter.SetMode(TFilterMode::fmExclude);
        Entry().EFilter.SetFilter(u"TMP"_s);
        F.SetEditStatus(TEditStatus::esSaved);

        // First the click without a chosen preset, which must leave the entry and the status as
        // they are.
        F.FilterListe.SetItemIndex(-1);
        F.UseFilterBtn.Click();
        EXPECT_EQ(Entry().Include.NamesList(), QStringList({u"DOC"_s})) << "no preset chosen";
        EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);

        F.FilterListe.SetItemIndex(0);
        F.UseFilterBtn.Click();
        EXPECT_EQ(Entry().InclMode, TIncludeMode::buExclude);
        // The order is that of the preset, also after the rescan has filled in the counters.
        EXPECT_EQ(Entry().Exclude.NamesList(), QStringList({u"EXE"_s, u"DLL"_s}));
        EXPECT_EQ(Entry().Include.NamesList(), r.Include);
        EXPECT_EQ(Entry().ICount, r.ICount);
        EXPECT_EQ(Entry().IBytes, r.IBytes);
        EXPECT_EQ(Entry().ECount, r.ECount);
        EXPECT_EQ(Entry().EBytes, r.EBytes);
        EXPECT_EQ(Entry().FFilter.Mode(), TFilterMode::fmOff);
        EXPECT_EQ(Entry().EFilter.Mode(), TFilterMode::fmOff);
        EXPECT_EQ(Entry().DoUpdate, r.DoUpdate);
        EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    }
}

TEST_F(TypeListsTest, DeletePresetAsksAndChoosesThePreviousOne)
{
    // Deleting B chooses A before it. Deleting A, the first one, chooses nothing instead of moving
    // on to B. With the answer No the list and the choice stay.
    const struct {
        int Chosen;
        TModalResult Answer;
        QStringList Names;
        int ChosenAfter;
        QString FirstKey; // of the first remaining preset
    } cases[] = {
        {1, mrYes, {u"A"_s, u"C"_s}, 0, u"KA"_s},
        {0, mrYes, {u"B"_s, u"C"_s}, -1, u"KB"_s},
        {2, mrNo, {u"A"_s, u"B"_s, u"C"_s}, 2, u"KA"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Chosen);
        // Names and presets are cleared together, since AddPreset relies on both having the same
        // length.
        F.FilterListe.SetItems({});
        F.FilterListeObjects.clear();
        for (const char *n : {"A", "B", "C"})
            AddPreset(QString::fromUtf8(n), TIncludeMode::buInclude, {u"K"_s + QString::fromUtf8(n)});
        F.FilterListe.SetItemIndex(c.Chosen);
        // The view has to show the chosen preset before the question comes: after No it must still
        // hold that key, and after the first preset is deleted it must be empty.
        F.FilterListeChange();
        Messages.Answer = c.Answer;
        Messages.Texts.clear();
        F.DelFilterBtn.Click();
        EXPECT_EQ(Messages.Texts,
                  QStringList{u"Delete file type list:\r\n\""_s + QLatin1Char(char('A' + c.Chosen)) + u"\"?"_s});
        EXPECT_EQ(F.FilterListe.Items(), c.Names);
        // Stops the test on a wrong count before the first preset is accessed.
        ASSERT_EQ(F.FilterListeObjects.size(), size_t(c.Names.size()));
        EXPECT_EQ(F.FilterListeObjects[0].Include.Names(0), c.FirstKey);
        EXPECT_EQ(F.FilterListe.ItemIndex(), c.ChosenAfter);
        if (c.ChosenAfter < 0)
            EXPECT_EQ(F.TypenListe.Count(), 0);
        else
            EXPECT_EQ(F.TypenListe.Texts(), QStringList{u"K"_s + c.Names.at(c.ChosenAfter)});
    }
}

// A file that holds no list shows the error and adds no preset.
TEST_F(TypeListsTest, LoadRefusesFilesWithoutAList)
{
    AddPreset(u"Alpha"_s, TIncludeMode::buInclude, {u"TMP"_s});
    const QString dir = MakeTempDir(u"butload"_s);
    const QString folder = dir + u"/folder.but"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString noSection = dir + u"/nosection.but"_s;
    WriteBytes(noSection, "[Unicode]\r\nEncoding=UTF-16LE\r\n");
    const QString noName = dir + u"/noname.but"_s;
    WriteBytes(noName, "[Filter]\r\nMode=0\r\nInclude=DOC\r\n");
    for (const QString &file : {dir + u"/missing.but"_s, folder, noSection, noName}) {
        SCOPED_TRACE(file.toStdString());
        // Takes the place of the file dialog: it puts the path into AName, and true means that a
        // file was chosen. It refers to the loop's own variable, so it is set anew in each round.
        F.OnTypeListFile = [&file](bool ASave, QString &AName) {
            EXPECT_FALSE(ASave);
            AName = file;
            return true;
        };
        Messages.Texts.clear();
        F.LoadFilterBtn.Click();
        ASSERT_EQ(Messages.Texts.size(), 1);
        // The message has to name the file, since the user may have picked the wrong one.
        EXPECT_TRUE(Messages.Texts.first().contains(file)) << Messages.Texts.first().toStdString();
        EXPECT_EQ(F.FilterListe.Items(), QStringList{u"Alpha"_s});
        EXPECT_EQ(F.FilterListeObjects.size(), size_t(1));
    }
}

TEST_F(TypeListsTest, LoadAddsOrOverwritesAPreset)
{
    AddPreset(u"Alpha"_s, TIncludeMode::buInclude, {u"TMP"_s});
    AddPreset(u"Zulu"_s, TIncludeMode::buInclude, {u"OLD"_s});
    F.FilterListe.SetItemIndex(0);
    const QString file = MakeTempDir(u"butload"_s) + u"/list.but"_s;
    QString proposed;
    F.OnTypeListFile = [&](bool, QString &AName) {
        // The name passed in is what the dialog would propose; it has to be kept before it is
        // overwritten with the answer.
        proposed = AName;
        AName = file;
        return true;
    };
    // No Mode: a new preset counts as "all except".
    WriteBytes(file, "[Filter]\r\nName=Mitte\r\nInclude=DOC\r\nExclude=\"A B\" EXE\r\n");
    F.LoadFilterBtn.Click();
    // Loading proposes the task folder and no file name, unlike saving, which adds the name of the
    // preset.
    EXPECT_EQ(proposed, WithTrailingDelimiter(TaskFolder));
    EXPECT_EQ(F.FilterListe.Items(), QStringList({u"Alpha"_s, u"Mitte"_s, u"Zulu"_s}));
    EXPECT_EQ(F.FilterListe.ItemIndex(), 1);
    // The default for a new name decides here, so the keys come from Exclude and DOC is ignored.
    // The blank between "A B" and EXE separates them just as a comma would.
    EXPECT_EQ(F.FilterListeObjects[1].InclMode, TIncludeMode::buExclude);
    EXPECT_EQ(F.FilterListeObjects[1].Exclude.NamesList(), QStringList({u"A B"_s, u"EXE"_s}));
    // Zulu has moved from position 1 to 2, and its keys must have moved with it.
    EXPECT_EQ(F.FilterListeObjects[2].Include.NamesList(), QStringList{u"OLD"_s});
    EXPECT_EQ(F.TypenListe.Texts(), QStringList({u"A B"_s, u"EXE"_s}));

    // An existing name asks; without Mode the preset keeps its own.
    WriteBytes(file, "[Filter]\r\nName=zulu\r\nInclude=NEW\r\nExclude=EXE\r\n");
    // No comes first, because after Yes the old keys would be gone and a refusal could no longer
    // be seen.
    for (TModalResult answer : {mrNo, mrYes}) {
        SCOPED_TRACE(int(answer));
        Messages.Answer = answer;
        Messages.Texts.clear();
        F.LoadFilterBtn.Click();
        EXPECT_EQ(Messages.Texts, QStringList{u"Overwrite existing type list?"_s});
        EXPECT_EQ(F.FilterListe.Items().size(), 3);
        EXPECT_EQ(F.FilterListe.ItemIndex(), 1) << "the chosen preset stays";
        EXPECT_EQ(F.FilterListeObjects[2].InclMode, TIncludeMode::buInclude);
        // The name zulu matches Zulu without regard to case. As the file names no mode, the preset
        // stays an include preset and takes NEW; EXE in Exclude is ignored.
        EXPECT_EQ(F.FilterListeObjects[2].Include.NamesList(),
                  QStringList{answer == mrYes ? u"NEW"_s : u"OLD"_s});
    }
}

// The settings file keeps 100 presets: New and Load add no more, while
// an existing name is still updated.
TEST_F(TypeListsTest, NoPresetIsAddedBeyondWhatTheSettingsKeep)
{
    // The numbers are padded to three digits, P000 to P099, so that name order and number agree
    // and P005 stands at position 5.
    for (int i = 0; i < TBackupForm::kMaxTypeLists; ++i)
        AddPreset(u"P%1"_s.arg(i, 3, 10, QChar(u'0')), TIncludeMode::buExclude, {u"OLD"_s});
    Entry().Exclude.Add(u"NEW"_s);
    TNameInput input;
    const QString file = MakeTempDir(u"butload"_s) + u"/list.but"_s;
    F.OnTypeListFile = [&](bool, QString &AName) {
        AName = file;
        return true;
    };
    // Loading a file with an existing name asks before it overwrites, and Yes lets that step go
    // through.
    Messages.Answer = mrYes;
    // Both ways to add a preset take the name as their argument, so the same checks run for the
    // button and for the file.
    const std::function<void(const QString &)> actions[] = {
        [&](const QString &AName) {
            input.Name = AName;
            F.NeuFilterBtn.Click();
        },
        [&](const QString &AName) {
            WriteBytes(file, (u"[Filter]\r\nName="_s + AName + u"\r\nMode=1\r\nExclude=NEW\r\n"_s).toUtf8());
            F.LoadFilterBtn.Click();
        },
    };
    for (const auto &act : actions) {
        Messages.Texts.clear();
        act(u"Extra"_s);
        // The limit is reported instead of the name being dropped silently, and neither the names
        // nor the presets may grow.
        EXPECT_EQ(Messages.Texts, QStringList{u"The maximum number of 100 file type lists is reached!"_s});
        EXPECT_EQ(F.FilterListeObjects.size(), size_t(TBackupForm::kMaxTypeLists));
        EXPECT_EQ(F.FilterListe.Items().size(), TBackupForm::kMaxTypeLists);
        EXPECT_EQ(F.FilterListe.Items().indexOf(u"Extra"_s), -1);

        // Sets the keys back to OLD, since the first action has already written NEW there and the
        // second would otherwise pass without doing anything.
        F.FilterListeObjects[5].Exclude.SetCommaText(u"OLD"_s);
        act(u"P005"_s);
        EXPECT_EQ(F.FilterListeObjects[5].Exclude.NamesList(), QStringList{u"NEW"_s});
        EXPECT_EQ(F.FilterListeObjects.size(), size_t(TBackupForm::kMaxTypeLists));
    }
}

TEST_F(TypeListsTest, SavePresetWritesTheFileOrShowsTheError)
{
    AddPreset(u"Bilder"_s, TIncludeMode::buInclude, {u"JPG"_s, u"A B"_s});
    F.FilterListe.SetItemIndex(0);
    const QString dir = MakeTempDir(u"butsave"_s);
    QString proposed;
    // The name has no extension on purpose; the file is looked for below as pictures.but.
    QString answer = dir + u"/pictures"_s;
    F.OnTypeListFile = [&](bool ASave, QString &AName) {
        EXPECT_TRUE(ASave);
        proposed = AName;
        AName = answer;
        return true;
    };
    F.SaveFilterBtn.Click();
    // Saving proposes the preset's name in the task folder, without an extension.
    EXPECT_EQ(proposed, WithTrailingDelimiter(TaskFolder) + u"Bilder"_s);
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    TTypeListFileData data;
    QString error;
    ASSERT_TRUE(ReadTypeListFile(dir + u"/pictures.but"_s, data, error)) << "default extension added";
    EXPECT_EQ(data.Name, u"Bilder"_s);
    // The text is still in its file form, in the order of the preset and with the key that
    // contains a blank in quotes.
    EXPECT_EQ(data.IncludeText, u"JPG,\"A B\""_s);

    // The folder gone does not exist, so writing fails. The callback refers to answer, so the new
    // path takes effect without setting the callback again.
    answer = dir + u"/gone/pictures.but"_s;
    F.SaveFilterBtn.Click();
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts.first().contains(answer)) << Messages.Texts.first().toStdString();
    EXPECT_EQ(F.FilterListe.Items(), QStringList{u"Bilder"_s});
}

TEST_F(TypeListsTest, ExtensionFilterIsEditedOnlyOnOk)
{
    TScriptedValueViews views;
    // Cancel comes first, while the filter is still off; after the OK round an unchanged filter
    // could not be told from an edited one.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        views.OnFilter = [ok](TFilterDialog &D) {
            // Leaving without a click on OK cancels the dialog.
            if (!ok)
                return;
            ASSERT_TRUE(D.IncMaskBtn.UserClick());
            ASSERT_TRUE(D.cbFilter.UserEdit(u"JPG"_s));
            ASSERT_TRUE(D.OKBtn.UserClick());
        };
        F.SetEditStatus(TEditStatus::esSaved);
        F.ExtFilterBtn.Click();
        EXPECT_EQ(Entry().EFilter.Mode(), ok ? TFilterMode::fmInclude : TFilterMode::fmOff);
        EXPECT_EQ(F.EditStatus, ok ? TEditStatus::esChanged : TEditStatus::esSaved);
    }
}

// An empty entry of the list stands for names without extension.
TEST_F(TypeListsTest, TypesNotCompressedGetNoExtensionKey)
{
    struct TListScript : THeadlessListDialogViews {
        // Registers itself for the list dialogs in the same way as TNameInput does for the name
        // question, and has to live until the last click.
        TListScript() { SetListDialogViews(this); }
        ~TListScript() override { SetListDialogViews(nullptr); }
        bool Ok = true;
        void ExecuteSelectFromList(TSelectFromListDialog &D) override
        {
            if (!Ok)
                return;
            // The empty entry is added before iso, so the order of the result shows where the form
            // puts the key made from it.
            D.lbxStringList.Add(QString());
            D.lbxStringList.Add(u"iso"_s);
            D.OKBtn.UserClick();
        }
    } script;
    F.AktNoComp = {u"ZIP"_s};
    F.SetEditStatus(TEditStatus::esSaved);
    // The cancelled round runs first and must leave both the list and the status alone.
    script.Ok = false;
    F.TypBtn.Click();
    EXPECT_EQ(F.AktNoComp, QStringList{u"ZIP"_s});
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);

    script.Ok = true;
    F.TypBtn.Click();
    // ZIP was there before, iso is turned into upper case, and the empty entry becomes <ohne> and
    // moves to the end.
    EXPECT_EQ(F.AktNoComp, QStringList({u"ZIP"_s, u"ISO"_s, u"<ohne>"_s}));
    // The visible list must match the stored one, including the raw key <ohne>.
    EXPECT_EQ(F.NoCompList.Items(), F.AktNoComp);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
}
