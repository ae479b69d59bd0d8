// The "Files" page of the task window: name filter, time slot, attributes
// and size limits of the current entry, on real folders. Boxes and dialogs
// are answered by scripts.
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "platform/FileSystem.h"
#include "ui/ValueTestViews.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;
using vl::test::TMessageRecorder;
using vl::test::TScriptedValueViews;
using vl::test::WriteBytes;

namespace {

class FileFilterPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFormatSettings(TFormatSettings::Invariant());
        Root = MakeTempDir(u"files"_s);
        // Two folders: "one" with a small, a large and a hidden file.
        Add(u"one"_s, TSubDirMode::sdmNormal);
        Add(u"two"_s, TSubDirMode::sdmNormal);
        WriteBytes(Root + u"/one/small.txt"_s, QByteArray(10, 'a'));
        WriteBytes(Root + u"/one/large.log"_s, QByteArray(5000, 'b'));
        WriteBytes(Root + u"/one/.hidden"_s, QByteArray(20, 'c'));
        Show(0);
        F.SetEditStatus(TEditStatus::esSaved);
    }
    void Add(const QString &AName, TSubDirMode AMode)
    {
        const QString path = Root + u'/' + AName;
        ASSERT_EQ(MakeDirs(path), 0u);
        TExtensionList list(F.NewPeriod, AMode);
        list.SPath = path;
        list.VPath = path;
        list.IsAvailable = true;
        F.SelectedDirBox.Add(path, std::move(list));
    }
    // What choosing a row of the source list shows.
    void Show(int AIndex)
    {
        F.SelectedDirBox.SetItemIndex(AIndex);
        F.ExtList = &F.SelectedDirBox.Objects(AIndex);
        F.ShowFileFilterPage();
    }
    TExtensionList &Entry() { return *F.ExtList; }

    TMessageRecorder Messages;
    TBackupForm F;
    QString Root;
};

} // namespace

// Ticking one box of an attribute clears its partner; clicking the ticked
// box again returns the attribute to "ignore". Showing an entry ticks the
// boxes of its modes without marking the task changed.
TEST_F(FileFilterPageTest, OnlyAndNotOfAnAttributeAreExclusive)
{
    struct TCase {
        const char *Name;
        TCheckBoxState TBackupForm::*Only;
        TCheckBoxState TBackupForm::*Not;
        TAttrMode TAttributes::*Mode;
    };
    const TCase cases[] = {
        {"archive", &TBackupForm::cbArcInclude, &TBackupForm::cbArcExclude, &TAttributes::Archive},
        {"read-only", &TBackupForm::cbRoInclude, &TBackupForm::cbRoExclude, &TAttributes::ReadOnly},
        {"hidden", &TBackupForm::cbHidInclude, &TBackupForm::cbHidExclude, &TAttributes::Hidden},
        {"system", &TBackupForm::cbSysInclude, &TBackupForm::cbSysExclude, &TAttributes::System},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TCheckBoxState &only = F.*c.Only;
        TCheckBoxState &no = F.*c.Not;
        const TAttrMode &mode = Entry().Attributes.*c.Mode;
        // Each step: the box clicked, then both boxes and the mode.
        const struct {
            TCheckBoxState *Click;
            bool Only;
            bool Not;
            TAttrMode Mode;
        } steps[] = {
            {&only, true, false, TAttrMode::amInclude},
            {&no, false, true, TAttrMode::amExclude},
            {&only, true, false, TAttrMode::amInclude},
            {&only, false, false, TAttrMode::amIgnore},
            {&no, false, true, TAttrMode::amExclude},
            {&no, false, false, TAttrMode::amIgnore},
        };
        for (const auto &s : steps) {
            ASSERT_TRUE(s.Click->UserClick());
            EXPECT_EQ(only.Checked(), s.Only);
            EXPECT_EQ(no.Checked(), s.Not);
            EXPECT_EQ(mode, s.Mode);
        }
        EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);

        // The second entry excludes this attribute: only "Not" is ticked,
        // and nothing is stored or marked.
        F.SelectedDirBox.Objects(1).Attributes.*c.Mode = TAttrMode::amExclude;
        only.SetChecked(true);
        F.SetEditStatus(TEditStatus::esSaved);
        Show(1);
        EXPECT_FALSE(only.Checked());
        EXPECT_TRUE(no.Checked());
        EXPECT_EQ(Entry().Attributes.*c.Mode, TAttrMode::amExclude);
        EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
        F.SelectedDirBox.Objects(0).Attributes = TAttributes();
        F.SelectedDirBox.Objects(1).Attributes = TAttributes();
        Show(0);
    }
}

// A size text is read when its radio button is chosen or its field is
// left: a good one is stored and shown as its size text, a bad one shows
// "Invalid size value!" and keeps the old limit. "Smaller than" and
// "Larger than" take the mode anyway; "Between" refreshes nothing after a
// bad text.
TEST_F(FileFilterPageTest, SizeTexts)
{
    struct TCase {
        const char *Name;
        TRadioButtonState TBackupForm::*Button;
        TSizeMode Mode;
        QString Lower;
        QString Upper;
        bool Good;
        bool Changed; // the task is marked changed
    };
    const TCase cases[] = {
        {"smaller, good", &TBackupForm::rbSzSmaller, TSizeMode::szSmaller, u"7"_s, u"2 KiB"_s, true, true},
        {"smaller, bad", &TBackupForm::rbSzSmaller, TSizeMode::szSmaller, u"7"_s, u"2 XB"_s, false, true},
        {"larger, good", &TBackupForm::rbSzLarger, TSizeMode::szLarger, u"3k"_s, u"x"_s, true, true},
        {"larger, bad", &TBackupForm::rbSzLarger, TSizeMode::szLarger, u"-3"_s, u"1"_s, false, true},
        {"between, good", &TBackupForm::rbSzBetween, TSizeMode::szBetween, u"1"_s, u"1.5 MiB"_s, true, true},
        {"between, bad", &TBackupForm::rbSzBetween, TSizeMode::szBetween, u"1"_s, u"lots"_s, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Entry().SizeLimits = TSizeLimits{TSizeMode::szAll, 100, 200};
        Show(0);
        F.SetEditStatus(TEditStatus::esSaved);
        Messages.Texts.clear();
        F.edMin.SetText(c.Lower);
        F.edMax.SetText(c.Upper);
        ASSERT_TRUE((F.*c.Button).UserClick());
        EXPECT_EQ(Entry().SizeLimits.Mode, c.Mode);
        // "Between" reads the upper field only; the others their own.
        const bool upper = c.Mode != TSizeMode::szLarger;
        TEditState &field = upper ? F.edMax : F.edMin;
        const int64_t stored = upper ? Entry().SizeLimits.MaxSize : Entry().SizeLimits.MinSize;
        int64_t typed = 0;
        if (c.Good) {
            ASSERT_TRUE(TryStrToByteSize(upper ? c.Upper : c.Lower, typed));
            EXPECT_EQ(stored, typed);
            EXPECT_EQ(field.Text(), ByteSizeText(false, typed));
            EXPECT_TRUE(Messages.Texts.isEmpty());
        } else {
            EXPECT_EQ(stored, upper ? 200 : 100);
            EXPECT_EQ(Messages.Texts, QStringList{u"Invalid size value!"_s});
        }
        EXPECT_EQ(F.EditStatus == TEditStatus::esChanged, c.Changed);
    }

    // The fields each show the mode's limits.
    const struct {
        TRadioButtonState TBackupForm::*Button;
        bool Min, Max, And;
    } shown[] = {{&TBackupForm::rbSzAll, false, false, false},
                 {&TBackupForm::rbSzSmaller, false, true, false},
                 {&TBackupForm::rbSzLarger, true, false, false},
                 {&TBackupForm::rbSzBetween, true, true, true}};
    F.edMin.SetText(u"1"_s);
    F.edMax.SetText(u"2"_s);
    for (const auto &s : shown) {
        (F.*s.Button).UserClick();
        EXPECT_EQ(F.edMin.Visible(), s.Min);
        EXPECT_EQ(F.edMax.Visible(), s.Max);
        EXPECT_EQ(F.laAnd.Visible(), s.And);
    }
    EXPECT_EQ(F.FilesPlaceOf(F.edMin), &F.rbSzSmaller);
    EXPECT_EQ(F.FilesPlaceOf(F.edMax), &F.rbSzBetween);
}

// Leaving a size field: a bad text keeps the limit, a new one is stored,
// and leaving the shown text as it is keeps the exact limit (the text of
// 1500 bytes reads back as 1495).
TEST_F(FileFilterPageTest, LeavingASizeField)
{
    Entry().SizeLimits = TSizeLimits{TSizeMode::szBetween, 1500, 4000};
    Show(0);
    ASSERT_EQ(F.edMin.Text(), ByteSizeText(false, 1500));

    F.edMinExit(F.edMin.Text());
    EXPECT_EQ(Entry().SizeLimits.MinSize, 1500);
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);

    F.edMinExit(u"1,5 lots"_s);
    EXPECT_EQ(Entry().SizeLimits.MinSize, 1500);
    EXPECT_EQ(Messages.Texts, QStringList{u"Invalid size value!"_s});
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);

    F.edMaxExit(u"3KB"_s);
    EXPECT_EQ(Entry().SizeLimits.MaxSize, 3000);
    EXPECT_EQ(F.edMax.Text(), ByteSizeText(false, 3000));
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
}

// The period kinds each show their own controls; "Today from" turns the
// from field into a time whose seconds never reach DayTime; dates wait
// for "Apply settings" and keep from <= to.
TEST_F(FileFilterPageTest, PeriodControls)
{
    F.LastBackupTime = EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
    struct TCase {
        int Slot;
        TTimeMode Mode;
        bool From, To, Days, Labels, Since, Apply;
        const TControlState *FromPlace;
        const TControlState *ApplyPlace;
    };
    const TCase cases[] = {
        {1, TTimeMode::tmNewer, true, false, false, false, false, true, &F.cbTimeSlot, &F.FromDate},
        {2, TTimeMode::tmOlder, false, true, false, false, false, true, nullptr, &F.ToDate},
        {3, TTimeMode::tmSpan, true, true, false, true, false, true, &F.laFrom, &F.ToDate},
        {4, TTimeMode::tmToday, true, false, false, false, false, true, &F.cbTimeSlot, &F.FromDate},
        {5, TTimeMode::tmLastDays, false, false, true, false, false, true, nullptr, &F.edDays},
        {6, TTimeMode::tmPrevDays, false, false, true, false, false, true, nullptr, &F.edDays},
        {7, TTimeMode::tmUpdate, false, false, false, false, true, false, nullptr, nullptr},
        {0, TTimeMode::tmAll, false, false, false, false, false, false, nullptr, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Slot);
        F.SetEditStatus(TEditStatus::esSaved);
        ASSERT_TRUE(F.cbTimeSlot.UserSelect(c.Slot));
        EXPECT_EQ(Entry().TmPeriod.Mode, c.Mode);
        EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
        EXPECT_EQ(F.rgTimeSelect.Visible(), c.Mode != TTimeMode::tmAll);
        EXPECT_EQ(F.FromDate.Visible(), c.From);
        EXPECT_EQ(F.ToDate.Visible(), c.To);
        EXPECT_EQ(F.edDays.Visible(), c.Days);
        EXPECT_EQ(F.udDays.Visible(), c.Days);
        EXPECT_EQ(F.laDays.Visible(), c.Days);
        EXPECT_EQ(F.laFrom.Visible(), c.Labels);
        EXPECT_EQ(F.laTo.Visible(), c.Labels);
        EXPECT_EQ(F.laSince.Visible(), c.Since);
        EXPECT_EQ(F.bbApplyTimeslot.Visible(), c.Apply);
        EXPECT_EQ(F.FilesPlaceOf(F.FromDate), c.FromPlace);
        EXPECT_EQ(F.FilesPlaceOf(F.bbApplyTimeslot), c.ApplyPlace);
        EXPECT_EQ(F.FromDate.Kind() == TDateTimePickerState::TKind::dtkTime, c.Mode == TTimeMode::tmToday);
    }
    EXPECT_EQ(F.laSince.Caption(), DateTimeText(F.LastBackupTime));

    // "Today from": HH:mm, stored at once, seconds dropped.
    F.cbTimeSlot.UserSelect(4);
    EXPECT_EQ(F.FromDate.Format(), PickerTimeFormat);
    F.SetEditStatus(TEditStatus::esSaved);
    ASSERT_TRUE(F.FromDate.UserChange(EncodeDateTime(2026, 1, 2, 10, 31, 45, 500)));
    EXPECT_DOUBLE_EQ(Entry().TmPeriod.DayTime, (10 * 60 + 31) / 1440.0);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);

    // A period: moving one end past the other drags it along; nothing is
    // stored before "Apply settings".
    F.cbTimeSlot.UserSelect(3);
    const TTimePeriod before = Entry().TmPeriod;
    const TDateTime day1 = EncodeDate(2026, 5, 10);
    const TDateTime day2 = EncodeDate(2026, 5, 20);
    F.ToDate.UserChange(day1);
    F.FromDate.UserChange(day2);
    EXPECT_EQ(F.ToDate.DateTime(), day2);
    F.ToDate.UserChange(day1);
    EXPECT_EQ(std::trunc(F.FromDate.DateTime()), day1);
    EXPECT_EQ(Entry().TmPeriod, before);
    F.ToDate.UserChange(day2);
    ASSERT_TRUE(F.bbApplyTimeslot.UserClick());
    EXPECT_EQ(Entry().TmPeriod.Dat1, day1);
    EXPECT_EQ(Entry().TmPeriod.Dat2, day2);

    // The day count and the time stamp kind.
    F.cbTimeSlot.UserSelect(5);
    F.edDays.SetText(u"12"_s);
    F.bbApplyTimeslot.UserClick();
    EXPECT_EQ(Entry().TmPeriod.Days, 12);
    F.edDays.SetText(u"10000"_s);
    Messages.Texts.clear();
    F.bbApplyTimeslot.UserClick();
    EXPECT_EQ(Entry().TmPeriod.Days, 12);
    EXPECT_EQ(Messages.Texts.size(), 1);
    ASSERT_TRUE(F.rgTimeSelect.UserSelect(int(TTimeRef::trBoth)));
    EXPECT_EQ(Entry().TmPeriod.TmRef, TTimeRef::trBoth);

    // Showing the entry again shows what it holds, marking nothing.
    F.SetEditStatus(TEditStatus::esSaved);
    Show(1);
    Show(0);
    EXPECT_EQ(F.cbTimeSlot.ItemIndex(), 5);
    EXPECT_EQ(F.edDays.Value(), 12);
    EXPECT_EQ(F.rgTimeSelect.ItemIndex(), int(TTimeRef::trBoth));
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
}

// The copy buttons take the name filter or the time slot of the entry
// above; the first entry and a file-mode entry have none to take.
TEST_F(FileFilterPageTest, CopyButtons)
{
    Add(u"three"_s, TSubDirMode::sdmFiles);
    const struct {
        int Row;
        bool Enabled;
    } rows[] = {{0, false}, {1, true}, {2, false}};
    for (const auto &r : rows) {
        Show(r.Row);
        EXPECT_EQ(F.CopyBtn.Enabled(), r.Enabled) << r.Row;
        EXPECT_EQ(F.CopyTimeBtn.Enabled(), r.Enabled) << r.Row;
        EXPECT_EQ(F.FilterBtn.Caption(), r.Row == 2 ? u"Files"_s : u"Settings"_s);
    }

    TExtensionList &first = F.SelectedDirBox.Objects(0);
    first.FFilter.SetMode(TFilterMode::fmExclude);
    first.FFilter.SetRegular(true);
    first.FFilter.SetFilter(u"^tmp"_s);
    first.TmPeriod.Mode = TTimeMode::tmLastDays;
    first.TmPeriod.Days = 30;
    first.TmPeriod.TmRef = TTimeRef::trCreate;
    Show(1);
    F.SetEditStatus(TEditStatus::esSaved);
    ASSERT_TRUE(F.CopyBtn.UserClick());
    EXPECT_EQ(Entry().FFilter.Mode(), TFilterMode::fmExclude);
    EXPECT_TRUE(Entry().FFilter.Regular());
    EXPECT_EQ(Entry().FFilter.GetFilter(), u"^tmp"_s);
    EXPECT_EQ(F.edFilter.Text(), u"all except ^tmp"_s);
    EXPECT_TRUE(F.laRegular.Visible());
    EXPECT_EQ(Entry().TmPeriod.Mode, TTimeMode::tmAll);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);

    ASSERT_TRUE(F.CopyTimeBtn.UserClick());
    EXPECT_EQ(Entry().TmPeriod, first.TmPeriod);
    EXPECT_EQ(F.cbTimeSlot.ItemIndex(), int(TTimeMode::tmLastDays));
    EXPECT_TRUE(F.edDays.Visible());
    EXPECT_EQ(F.edDays.Value(), 30);
}

// The filter box: its text by mode, the hint one mask a line, the
// expression label.
TEST_F(FileFilterPageTest, FilterBoxShowsTheNameFilter)
{
    struct TCase {
        TFilterMode Mode;
        bool Regular;
        QString Filter;
        QString Text;
        QString Hint;
    };
    const TCase cases[] = {
        {TFilterMode::fmInclude, false, u"*.txt|*.doc"_s, u"only *.txt|*.doc"_s, u"*.txt\n*.doc"_s},
        {TFilterMode::fmExclude, false, u"~*.tmp"_s, u"all except ~*.tmp"_s, u"~*.tmp"_s},
        {TFilterMode::fmInclude, true, u"a|b"_s, u"only a|b"_s, u"a\nb"_s},
        {TFilterMode::fmOff, false, u"*.x|*.y"_s, u"All files"_s, u"*.x\n*.y"_s},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        Entry().FFilter.SetRegular(c.Regular);
        Entry().FFilter.SetFilter(c.Filter);
        Entry().FFilter.SetMode(c.Mode);
        Show(0);
        EXPECT_EQ(F.edFilter.Text(), c.Text);
        EXPECT_EQ(F.edFilter.Hint(), c.Hint);
        EXPECT_EQ(F.laRegular.Visible(), c.Regular);
    }
}

// "Settings" edits the name filter in the filter dialog; "Files" of a
// file-mode entry hands the picker the folder and the names the entry
// takes now, and stores the picked names so that they select exactly
// themselves.
TEST_F(FileFilterPageTest, FilterButton)
{
    TScriptedValueViews views;
    views.OnFilter = [](TFilterDialog &D) {
        EXPECT_EQ(D.Form.Caption(), u"Filter for filenames"_s);
        EXPECT_EQ(D.gbFilter.Caption(), u"Backup files"_s);
        EXPECT_TRUE(D.RegExpCB.Visible());
        D.IncMaskBtn.UserClick();
        D.cbFilter.UserEdit(u"*.txt"_s);
        D.OKBtn.UserClick();
    };
    ASSERT_TRUE(F.FilterBtn.UserClick());
    EXPECT_EQ(Entry().FFilter.Mode(), TFilterMode::fmInclude);
    EXPECT_EQ(F.edFilter.Text(), u"only *.txt"_s);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);

    Add(u"files"_s, TSubDirMode::sdmFiles);
    const QString dir = Root + u"/files"_s;
    const QStringList names = {u"Makefile"_s, u"a[1].txt"_s, u"x,y"_s, u"old.txt"_s};
    for (const QString &name : names)
        WriteBytes(dir + u'/' + name, "x");
    for (const QString &name : {u"Makefile.bak"_s, u"a1.txt"_s})
        WriteBytes(dir + u'/' + name, "y");
    Show(2);
    Entry().FFilter.SetMode(TFilterMode::fmInclude);
    Entry().FFilter.SetFilter(u"old.txt"_s);

    QStringList offered;
    bool offeredExcept = true;
    F.OnSelectFilesDialog = [&](const QString &ADir, QStringList &ANames, bool &AExcept) {
        EXPECT_EQ(ADir, dir);
        offered = ANames;
        offeredExcept = AExcept;
        ANames = names.mid(0, 3);
        return true;
    };
    F.SetEditStatus(TEditStatus::esSaved);
    ASSERT_TRUE(F.FilterBtn.UserClick());
    EXPECT_EQ(offered, QStringList{u"old.txt"_s});
    EXPECT_FALSE(offeredExcept);
    EXPECT_EQ(Entry().FFilter.Mode(), TFilterMode::fmInclude);
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    // Checked once the shared name-to-mask helper is in.
    for (const QString &name : {u"Makefile"_s, u"a[1].txt"_s, u"x,y"_s})
        EXPECT_TRUE(Entry().FFilter.MatchesFilter(name)) << name.toStdString();
    for (const QString &name : {u"Makefile.bak"_s, u"a1.txt"_s, u"old.txt"_s, u"x"_s})
        EXPECT_FALSE(Entry().FFilter.MatchesFilter(name)) << name.toStdString();

    // Cancelled: nothing changes.
    const QString kept = Entry().FFilter.GetFilter();
    F.OnSelectFilesDialog = [](const QString &, QStringList &ANames, bool &) {
        ANames.clear();
        return false;
    };
    F.SetEditStatus(TEditStatus::esSaved);
    F.FilterBtn.UserClick();
    EXPECT_EQ(Entry().FFilter.GetFilter(), kept);
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
}

// A file entry's masks select exactly the picked files; the filter box,
// the source list and the run log's filter line show the picked names.
TEST_F(FileFilterPageTest, FileEntryShowsThePickedNames)
{
    Add(u"files"_s, TSubDirMode::sdmFiles);
    const QString dir = Root + u"/files"_s;
    const QStringList names = {u"Makefile"_s, u"a[1].txt"_s, u"x,y"_s};
    for (const QString &name : names)
        WriteBytes(dir + u'/' + name, "x");
    Show(2);
    F.OnSelectFilesDialog = [&](const QString &, QStringList &ANames, bool &) {
        ANames = names;
        return true;
    };
    ASSERT_TRUE(F.FilterBtn.UserClick());
    ASSERT_NE(Entry().FFilter.GetFilter(), names.join(u'|')); // stored as masks
    EXPECT_EQ(F.edFilter.Text(), u"only Makefile|a[1].txt|x,y"_s);
    EXPECT_EQ(F.edFilter.Hint(), u"Makefile\na[1].txt\nx,y"_s);
    EXPECT_TRUE(F.SelectedDirBox.Strings(2).endsWith(u" [F] [only Makefile|a[1].txt|x,y]"_s))
        << F.SelectedDirBox.Strings(2).toStdString();
    QString logged;
    F.GetSelectionSummary(Entry(), false, logged);
    EXPECT_EQ(logged, u" [F] [only Makefile|a[1].txt|x,y..]"_s);
}

// Every edit of the page rescans the entry so that its totals follow,
// except for a large entry (NoAutoUpdate), whose totals wait for "Update
// view".
TEST_F(FileFilterPageTest, EditsRescanUnlessTheEntryIsLarge)
{
    const std::function<void(TBackupForm &)> edits[] = {
        [](TBackupForm &B) { B.cbHidExclude.UserClick(); },
        [](TBackupForm &B) {
            B.edMax.SetText(u"1 KiB"_s);
            B.rbSzSmaller.UserClick();
        },
        [](TBackupForm &B) {
            B.edMin.SetText(u"1 KiB"_s);
            B.rbSzLarger.UserClick();
        },
    };
    for (const bool large : {false, true}) {
        for (size_t i = 0; i < std::size(edits); ++i) {
            SCOPED_TRACE(testing::Message() << "large " << large << ", edit " << i);
            Entry().Attributes = TAttributes();
            Entry().SizeLimits = TSizeLimits();
            ASSERT_TRUE(F.ScanSourceDir(Entry(), false));
            ASSERT_EQ(Entry().ICount, 3);
            Show(0);
            F.NoAutoUpdate = large;
            F.SetEditStatus(TEditStatus::esSaved);
            edits[i](F);
            // Each edit leaves some of the three files out.
            EXPECT_EQ(Entry().ICount == 3, large);
            EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
        }
    }
}
