/*
 * Checks when a backup entry picks a file: by type, name filter, attributes, size and time, and
 * finally through a whole TBackupForm. The tests either call the selection functions directly or
 * put one changed criterion into a fresh entry from MakeEntry() and ask IsFileSelected(). The
 * criteria left alone let the sample files through, so a wrong answer points at the one under
 * test. The time tests take kToday as the day of the run and pass it in, which keeps the results
 * independent of the clock.
 */
#include "backup/editor/BackupForm.h"
#include "backup/model/FileSelection.h"
#include "core/DateTime.h"
#include "core/FileInfo.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace vl;

namespace {

// The neutral starting point: its default period takes files of any time, and its other criteria
// reject none of the samples. A default that began to reject files would fail tests that have
// nothing to do with it.
TExtensionList MakeEntry()
{
    return TExtensionList(TTimePeriod(), TSubDirMode::sdmNormal);
}

// The written time comes before the created time, and both have the same type, so swapped
// arguments still compile. MakeInfo("f", 1, 0, kToday - 100, kToday - 1) is a file written 100
// days ago and created yesterday.
TFileInfo MakeInfo(const QString &Name, int64_t Size = 10, uint32_t Attr = 0, TDateTime Written = 0,
                   TDateTime Created = 0)
{
    TFileInfo info;
    info.Name = Name;
    info.Size = Size;
    info.Attr = Attr;
    info.DateTime = Written;
    info.CreationTime = Created;
    return info;
}

// 2026-03-10, the day of the run in the time tests.
const TDateTime kToday = 46091;

} // namespace

// ---- Type test ----

TEST(FileSelectionTest, TypeTestByIncludeAndExcludeLists)
{
    // Ties the constant to the calendar: 46091 is the number of days from 1899-12-30 to
    // 2026-03-10. The other tests rely on the constant without checking it again.
    ASSERT_EQ(EncodeDate(2026, 3, 10), kToday);
    struct TCase {
        TIncludeMode Mode;
        std::initializer_list<const char *> Types;
        const char *FileName;
        bool Selected;
        const char *Key;
    };
    // The key is the last extension in upper case: src.tar.gz gives GZ, and .bashrc counts as all
    // extension. A name without one, or with nothing after its dot, gives <ohne>, which can be
    // listed like a type. Case is ignored on both sides, also for Ä. An empty include list selects
    // nothing, an empty exclude list rejects nothing.
    const TCase cases[] = {
        {TIncludeMode::buInclude, {"TXT", "DOC"}, "notes.txt", true, "TXT"},
        {TIncludeMode::buInclude, {"TXT"}, "Notes.Txt", true, "TXT"},
        {TIncludeMode::buInclude, {"txt"}, "notes.TXT", true, "TXT"},
        {TIncludeMode::buInclude, {"TXT"}, "photo.jpg", false, "JPG"},
        {TIncludeMode::buInclude, {"TXT"}, "Makefile", false, "<ohne>"},
        {TIncludeMode::buInclude, {"TXT", "<ohne>"}, "Makefile", true, "<ohne>"},
        {TIncludeMode::buInclude, {"<ohne>"}, "trailing.", true, "<ohne>"},
        {TIncludeMode::buInclude, {"GZ"}, "src.tar.gz", true, "GZ"},
        {TIncludeMode::buInclude, {"BASHRC"}, ".bashrc", true, "BASHRC"},
        {TIncludeMode::buInclude, {"ÄBC"}, "x.äbc", true, "ÄBC"},
        {TIncludeMode::buInclude, {}, "notes.txt", false, "TXT"},
        {TIncludeMode::buExclude, {}, "notes.txt", true, "TXT"},
        {TIncludeMode::buExclude, {"TMP"}, "cache.tmp", false, "TMP"},
        {TIncludeMode::buExclude, {"TMP"}, "cache.Tmp", false, "TMP"},
        {TIncludeMode::buExclude, {"TMP"}, "notes.txt", true, "TXT"},
        {TIncludeMode::buExclude, {"<ohne>"}, "README", false, "<ohne>"},
        {TIncludeMode::buExclude, {"<ohne>"}, "readme.md", true, "MD"},
    };
    for (const TCase &c : cases) {
        TExtensionList entry = MakeEntry();
        entry.InclMode = c.Mode;
        for (const char *t : c.Types)
            (c.Mode == TIncludeMode::buInclude ? entry.Include : entry.Exclude).Add(QString::fromUtf8(t));
        // The inactive list must not count.
        TTypeList &inactive = c.Mode == TIncludeMode::buInclude ? entry.Exclude : entry.Include;
        // The file's own key goes into the list that the mode does not use, so that consulting it
        // would show. With buInclude and TXT listed, notes.txt also stands in Exclude as TXT and
        // must still be selected; with buExclude, cache.tmp also stands in Include and must still
        // be refused.
        inactive.Add(FileTypeKey(QString::fromUtf8(c.FileName)));
        QString key;
        EXPECT_EQ(IsFileTypeSelected(QString::fromUtf8(c.FileName), entry, key), c.Selected) << c.FileName;
        // The key is reported for refused files as well: photo.jpg gives JPG although just TXT is
        // included.
        EXPECT_EQ(key, QString::fromUtf8(c.Key)) << c.FileName;
    }
}

// ---- Name filter, attributes, size ----

TEST(FileSelectionTest, NameFilterMasksAndRegularExpressions)
{
    struct TCase {
        TFilterMode Mode;
        bool Regular;
        const char *Filter;
        const char *Name;
        bool Selected;
    };
    // Masks are separated by | and one match is enough, but a mask with ! vetoes: abc.bak fits a*
    // and is still refused because of *.bak. Masks and regular expressions ignore case. An
    // expression may match a part of the name unless it is anchored, so ~$ looks at the end alone.
    // With fmOff the filter text has no effect.
    const TCase cases[] = {
        {TFilterMode::fmOff, false, "*.txt", "photo.jpg", true},
        {TFilterMode::fmInclude, false, "*.txt|report*", "notes.TXT", true},
        {TFilterMode::fmInclude, false, "*.txt|report*", "report.pdf", true},
        {TFilterMode::fmInclude, false, "*.txt|report*", "photo.jpg", false},
        {TFilterMode::fmExclude, false, "*.txt|report*", "report.pdf", false},
        {TFilterMode::fmExclude, false, "*.txt|report*", "photo.jpg", true},
        {TFilterMode::fmInclude, false, "+a*|!*.bak", "abc.txt", true},
        {TFilterMode::fmInclude, false, "+a*|!*.bak", "abc.bak", false},
        {TFilterMode::fmInclude, true, "^img_[0-9]+\\.jpg$", "IMG_0042.jpg", true},
        {TFilterMode::fmInclude, true, "^img_[0-9]+\\.jpg$", "img_x.jpg", false},
        {TFilterMode::fmExclude, true, "~$", "draft.doc~", false},
        {TFilterMode::fmExclude, true, "~$", "draft.doc", true},
    };
    for (const TCase &c : cases) {
        TExtensionList entry = MakeEntry();
        entry.FFilter.SetRegular(c.Regular);
        entry.FFilter.SetFilter(QString::fromUtf8(c.Filter));
        entry.FFilter.SetMode(c.Mode);
        const QString name = QString::fromUtf8(c.Name);
        // The entry's period takes any time, so default-built times are enough here and the name
        // alone decides.
        EXPECT_EQ(IsFileSelected(name, MakeInfo(name), entry, TSelectionTimes()), c.Selected)
            << c.Filter << " " << c.Name;
    }
}

// The text and the name in the info disagree on purpose. With both equal, as in the table above, a
// test could not tell which of the two the filter reads.
TEST(FileSelectionTest, FilterIsAppliedToTheGivenTextNotTheInfoName)
{
    TExtensionList entry = MakeEntry();
    entry.FFilter.SetFilter(QStringLiteral("*.txt"));
    entry.FFilter.SetMode(TFilterMode::fmInclude);
    const TFileInfo info = MakeInfo(QStringLiteral("a.jpg"));
    EXPECT_TRUE(IsFileSelected(QStringLiteral("a.txt"), info, entry, TSelectionTimes()));
    EXPECT_FALSE(IsFileSelected(QStringLiteral("a.jpg"), MakeInfo(QStringLiteral("a.txt")), entry, TSelectionTimes()));
}

TEST(FileSelectionTest, AttributeModes)
{
    // The four modes of TAttributes stand for archive, read-only, hidden and system, in this
    // order. Short names keep the table in columns.
    constexpr TAttrMode I = TAttrMode::amIgnore, In = TAttrMode::amInclude, Ex = TAttrMode::amExclude;
    struct TCase {
        TAttributes Attributes;
        uint32_t Attr;
        bool Selected;
    };
    // amInclude demands the bit, amExclude demands its absence, and all four conditions must hold:
    // a file with just the archive bit fails when archive and read-only are both demanded. Bits
    // without a mode of their own do not matter, so faNormal with faDirectory passes four
    // exclusions.
    const TCase cases[] = {
        {{I, I, I, I}, faArchive | faReadOnly | faHidden | faSysFile, true},
        {{I, I, I, I}, 0, true},
        {{In, I, I, I}, faArchive, true},
        {{In, I, I, I}, faReadOnly, false},
        {{I, In, I, I}, faReadOnly | faHidden, true},
        {{I, I, Ex, I}, faHidden, false},
        {{I, I, Ex, I}, faArchive, true},
        {{I, I, I, Ex}, faSysFile | faArchive, false},
        {{In, Ex, I, I}, faArchive, true},
        {{In, Ex, I, I}, faArchive | faReadOnly, false},
        {{In, In, I, I}, faArchive, false},
        {{Ex, Ex, Ex, Ex}, faNormal | faDirectory, true},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(IsAttrSelected(c.Attributes, c.Attr), c.Selected) << std::hex << c.Attr;
        // The same case again through IsFileSelected(), to show that the entry's attributes really
        // reach the attribute test.
        TExtensionList entry = MakeEntry();
        entry.Attributes = c.Attributes;
        EXPECT_EQ(IsFileSelected(QStringLiteral("f"), MakeInfo(QStringLiteral("f"), 1, c.Attr), entry,
                                 TSelectionTimes()),
                  c.Selected);
    }
}

TEST(FileSelectionTest, SizeModesWithTheirEdges)
{
    // The low 32 bits of this value are all zero. If a limit were cut to 32 bits it would become
    // 0, and the last case, size 1 against "larger than big", would wrongly be selected.
    const int64_t big = int64_t(5) << 32; // beyond 32 bits
    struct TCase {
        TSizeMode Mode;
        int64_t Min, Max, Size;
        bool Selected;
    };
    // szBetween includes both limits, while szSmaller and szLarger exclude theirs: with a limit of
    // 200, 199 is smaller and 200 is not. The limit a mode does not use stays 0 and must not
    // count, or szLarger with Max 0 could never select 101.
    const TCase cases[] = {
        {TSizeMode::szAll, 100, 200, big, true},
        {TSizeMode::szBetween, 100, 200, 99, false},
        {TSizeMode::szBetween, 100, 200, 100, true},
        {TSizeMode::szBetween, 100, 200, 200, true},
        {TSizeMode::szBetween, 100, 200, 201, false},
        {TSizeMode::szSmaller, 0, 200, 199, true},
        {TSizeMode::szSmaller, 0, 200, 200, false},
        {TSizeMode::szSmaller, 0, big, big - 1, true},
        {TSizeMode::szLarger, 100, 0, 100, false},
        {TSizeMode::szLarger, 100, 0, 101, true},
        {TSizeMode::szLarger, big, 0, big + 1, true},
        {TSizeMode::szLarger, big, 0, 1, false},
    };
    for (const TCase &c : cases) {
        TExtensionList entry = MakeEntry();
        entry.SizeLimits = {c.Mode, c.Min, c.Max};
        EXPECT_EQ(IsFileSelected(QStringLiteral("f"), MakeInfo(QStringLiteral("f"), c.Size), entry, TSelectionTimes()),
                  c.Selected)
            << int(c.Mode) << " " << c.Size;
    }
}

// ---- Time tests ----

TEST(FileSelectionTest, TimeModesAndTheirEdgeDays)
{
    const TDateTime lastRun = kToday - 2 + 0.75; // two days ago, 18:00
    // Steps just across an edge. A double near 46091 resolves far finer than a second, so the step
    // is not lost in rounding.
    const TDateTime eps = 1.0 / 86400;           // one second
    struct TCase {
        TTimeMode Mode;
        int Days;
        TDateTime DayTime, Dat1, Dat2;
        TDateTime Time;
        bool Selected;
    };
    const TDateTime d1 = kToday - 30, d2 = kToday - 10;
    // Lower edges belong to the period and upper ones do not, except that tmSpan runs to the end
    // of the day Dat2. tmToday starts at DayTime and has no upper end, so even kToday + 3 passes.
    // tmLastDays and tmPrevDays share one edge, the start of the day Days ago: with Days = 1,
    // kToday - 1 belongs to the first and not to the second. tmUpdate wants a time strictly after
    // the last run.
    const TCase cases[] = {
        {TTimeMode::tmAll, 0, 0, 0, 0, -700000, true},
        {TTimeMode::tmNewer, 0, 0, d1, 0, d1, true},
        {TTimeMode::tmNewer, 0, 0, d1, 0, d1 - eps, false},
        {TTimeMode::tmOlder, 0, 0, 0, d2, d2 - eps, true},
        {TTimeMode::tmOlder, 0, 0, 0, d2, d2, false},
        {TTimeMode::tmSpan, 0, 0, d1, d2, d1 - eps, false},
        {TTimeMode::tmSpan, 0, 0, d1, d2, d1, true},
        {TTimeMode::tmSpan, 0, 0, d1, d2, d2 + 1 - eps, true}, // last second of Dat2
        {TTimeMode::tmSpan, 0, 0, d1, d2, d2 + 1, false},
        {TTimeMode::tmToday, 0, 0.5, 0, 0, kToday + 0.5, true},
        {TTimeMode::tmToday, 0, 0.5, 0, 0, kToday + 0.5 - eps, false},
        {TTimeMode::tmToday, 0, 0.5, 0, 0, kToday + 3, true},
        {TTimeMode::tmLastDays, 0, 0, 0, 0, kToday, true},
        {TTimeMode::tmLastDays, 0, 0, 0, 0, kToday + 1 - eps, true},
        {TTimeMode::tmLastDays, 0, 0, 0, 0, kToday - eps, false},
        {TTimeMode::tmLastDays, 1, 0, 0, 0, kToday - 1, true},
        {TTimeMode::tmLastDays, 1, 0, 0, 0, kToday - 1 - eps, false},
        {TTimeMode::tmPrevDays, 1, 0, 0, 0, kToday - 1 - eps, true},
        {TTimeMode::tmPrevDays, 1, 0, 0, 0, kToday - 1, false},
        {TTimeMode::tmPrevDays, 0, 0, 0, 0, kToday - eps, true},
        {TTimeMode::tmPrevDays, 0, 0, 0, 0, kToday + 0.9, false},
        {TTimeMode::tmUpdate, 0, 0, 0, 0, lastRun, false},
        {TTimeMode::tmUpdate, 0, 0, 0, 0, lastRun + eps, true},
        {TTimeMode::tmOff, 0, 0, 0, 0, kToday, false},
        {TTimeMode::tmError, 0, 0, 0, 0, kToday, false},
        {TTimeMode::tmPrompt, 0, 0, 0, 0, kToday, false},
    };
    const TSelectionTimes times{TTimePeriod{TTimeMode::tmOff}, kToday, lastRun};
    for (const TCase &c : cases) {
        TTimePeriod p;
        p.Mode = c.Mode;
        p.Days = c.Days;
        p.DayTime = c.DayTime;
        p.Dat1 = c.Dat1;
        p.Dat2 = c.Dat2;
        // The message gives the time relative to today, so -1 reads as yesterday's midnight
        // instead of 46090.
        EXPECT_EQ(IsTimeInPeriod(c.Time, p, times), c.Selected)
            << "mode " << int(c.Mode) << " time " << (c.Time - kToday);
    }
}

TEST(FileSelectionTest, UpdateModeOfANeverRunTaskSelectsEveryDatedFile)
{
    TTimePeriod p;
    p.Mode = TTimeMode::tmUpdate;
    // A last run of 0 stands for a task that never ran. The comparison stays strict, so a file
    // time of 0, meaning no date, is not selected, while one second later is.
    const TSelectionTimes times{TTimePeriod{TTimeMode::tmOff}, kToday, 0};
    EXPECT_TRUE(IsTimeInPeriod(1.0 / 86400, p, times));
    EXPECT_TRUE(IsTimeInPeriod(kToday, p, times));
    EXPECT_FALSE(IsTimeInPeriod(0, p, times));
}

TEST(FileSelectionTest, TimeReferenceChoosesWriteCreationOrEither)
{
    TTimePeriod p;
    p.Mode = TTimeMode::tmNewer;
    p.Dat1 = kToday - 7;
    const TSelectionTimes times{TTimePeriod{TTimeMode::tmOff}, kToday, 0};
    // The limit is seven days ago. This file passes by its creation time alone, the next by its
    // write time alone, and the third by neither.
    const TFileInfo createdRecently = MakeInfo(QStringLiteral("f"), 1, 0, kToday - 100, kToday - 1);
    const TFileInfo writtenRecently = MakeInfo(QStringLiteral("f"), 1, 0, kToday - 1, kToday - 100);
    const TFileInfo old = MakeInfo(QStringLiteral("f"), 1, 0, kToday - 100, kToday - 100);
    struct TCase {
        TTimeRef Ref;
        bool Created, Written, Old;
    };
    // trBoth is satisfied by either time; it does not demand both.
    const TCase cases[] = {
        {TTimeRef::trModify, false, true, false},
        {TTimeRef::trCreate, true, false, false},
        {TTimeRef::trBoth, true, true, false},
    };
    for (const TCase &c : cases) {
        p.TmRef = c.Ref;
        EXPECT_EQ(IsFileTimeSelected(p, createdRecently, times), c.Created) << int(c.Ref);
        EXPECT_EQ(IsFileTimeSelected(p, writtenRecently, times), c.Written) << int(c.Ref);
        EXPECT_EQ(IsFileTimeSelected(p, old, times), c.Old) << int(c.Ref);
    }
}

TEST(FileSelectionTest, CommandLinePeriodReplacesTheEntrysAndAnInvalidOneSelectsNothing)
{
    TExtensionList entry = MakeEntry(); // tmAll
    TExtensionList recentOnly = MakeEntry();
    recentOnly.TmPeriod.Mode = TTimeMode::tmLastDays;
    recentOnly.TmPeriod.Days = 1;
    const TFileInfo old = MakeInfo(QStringLiteral("f"), 1, 0, kToday - 50);
    const TFileInfo fresh = MakeInfo(QStringLiteral("f"), 1, 0, kToday + 0.1);

    // tmOff means that no period was given on the command line, so the entry's own period decides.
    TSelectionTimes times{TTimePeriod{TTimeMode::tmOff}, kToday, 0};
    EXPECT_TRUE(IsFileSelected(QStringLiteral("f"), old, entry, times));
    EXPECT_FALSE(IsFileSelected(QStringLiteral("f"), old, recentOnly, times));

    // The old file is now refused although the entry takes any time.
    times.CmdTmPeriod.Mode = TTimeMode::tmNewer;
    times.CmdTmPeriod.Dat1 = kToday;
    EXPECT_FALSE(IsFileSelected(QStringLiteral("f"), old, entry, times));
    EXPECT_TRUE(IsFileSelected(QStringLiteral("f"), fresh, entry, times));

    // Replacing works in the other direction too: tmAll lets the old file through although the
    // entry asks for the last day. The two periods are not combined.
    times.CmdTmPeriod.Mode = TTimeMode::tmAll;
    EXPECT_TRUE(IsFileSelected(QStringLiteral("f"), old, recentOnly, times));

    // The fresh file would pass both entries' own periods, so the refusal comes from tmError alone
    // and there is no falling back to the entry.
    times.CmdTmPeriod.Mode = TTimeMode::tmError;
    EXPECT_FALSE(IsFileSelected(QStringLiteral("f"), fresh, entry, times));
    EXPECT_FALSE(IsFileSelected(QStringLiteral("f"), fresh, recentOnly, times));
}

TEST(FileSelectionTest, FormTestUsesItsNameCommandLinePeriodDateAndLastBackup)
{
    TBackupForm form;
    TExtensionList entry = MakeEntry();
    entry.FFilter.SetFilter(QStringLiteral("*.txt"));
    entry.FFilter.SetMode(TFilterMode::fmInclude);
    entry.TmPeriod.Mode = TTimeMode::tmToday;
    // A quarter of a day is 06:00. The file below is written at kToday + 0.3, which is 07:12, and
    // so lies inside.
    entry.TmPeriod.DayTime = 0.25;
    form.Heute = kToday;
    form.LastBackupTime = kToday - 1;

    TFileInfo info = MakeInfo(QStringLiteral("a.txt"), 1, 0, kToday + 0.3);
    EXPECT_TRUE(form.IsFileInfoSelected(info, entry));
    info.Name = QStringLiteral("a.jpg");
    EXPECT_FALSE(form.IsFileInfoSelected(info, entry));
    info.Name = QStringLiteral("a.txt");
    // The name fits again, so the date alone decides: the period now starts at 06:00 of the next
    // day, after the file was written.
    form.Heute = kToday + 1;
    EXPECT_FALSE(form.IsFileInfoSelected(info, entry));

    // The entry would still refuse the file, but the command-line period takes over, and the file
    // is newer than the last backup at kToday - 1.
    form.CmdTmPeriod.Mode = TTimeMode::tmUpdate;
    EXPECT_TRUE(form.IsFileInfoSelected(info, entry));
    form.LastBackupTime = kToday + 0.5;
    EXPECT_FALSE(form.IsFileInfoSelected(info, entry));
    form.CmdTmPeriod.Mode = TTimeMode::tmError;
    // With a last backup of 0, tmUpdate would select the file, so the refusal can come from
    // tmError alone.
    form.LastBackupTime = 0;
    EXPECT_FALSE(form.IsFileInfoSelected(info, entry));
}
