/*
 * Checks how backup and sync copies are named, recognised and rotated. The first tests are pure
 * text checks: a suffix is expanded into a name or turned into a mask, a name is tested for its
 * suffix and stripped of it, and stored suffix text is parsed and composed. Most of them run
 * tables of cases, so a new rule is usually one more row. The later tests call RotateArchiveCopies
 * on real files in a temporary folder and compare the files, counters and log afterwards. Both
 * fixtures reset the shared VlSettings before a test, because settings changed by one test would
 * otherwise reach the next.
 */
#include "FormLogFixture.h"

#include "backup/model/SecCopyNames.h"
#include "core/DateTime.h"
#include "core/FileTimes.h"
#include "core/Masks.h"
#include "core/PathUtils.h"
#include "core/XlFileUtils.h"
#include "engine/ZipFormat.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace vl;
using vl::test::ReadBytes;
using vl::test::WriteBytes;

namespace {

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

class SecCopyNamesTest : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultSettings(VlSettings); }
};

// Seconds and milliseconds are zero, since the file time placeholder shows nothing finer than
// minutes. The check is an EXPECT because the ASSERT macros return without a value and do not
// compile in a function that returns one; after a failed conversion the test goes on, marked as
// failed.
TFileTime UtcFileTime(int y, int mo, int d, int h, int mi)
{
    TFileTime ft = 0;
    EXPECT_TRUE(UtcDateTimeToFileTime(ft, EncodeDateTime(y, mo, d, h, mi, 0, 0)));
    return ft;
}

} // namespace

// ---- Suffixes and masks ----

TEST_F(SecCopyNamesTest, DefaultsOfNewTasksComeFromTheProgramSettings)
{
    VlSettings.SecCopySettings.BakPrefix = S("=");
    VlSettings.SecCopySettings.BakSuffix = S("old");
    VlSettings.SecCopySettings.SyncPrefix = S("-");
    VlSettings.SecCopySettings.SyncSuffix = S("gone");
    // The fields get values that differ from the expected defaults, so a field the init functions
    // forget to set shows up. BDateSeparator is the opposite case: it is set to an underscore here
    // and must still be one after InitBakSecSettings.
    TSecSettings bak, sync;
    bak.DirMode = sync.DirMode = TSecDirMode::sdRootDate;
    bak.MaxHist = sync.MaxHist = bak.AgeInWeeks = 7;
    sync.DirSuffix = S("x");
    bak.BDateSeparator = QLatin1Char('_');
    InitBakSecSettings(bak);
    InitSyncSecSettings(sync);
    EXPECT_EQ(bak.DirMode, TSecDirMode::sdNone);
    EXPECT_EQ(bak.DirPrefix, S("="));
    EXPECT_EQ(bak.DirSuffix, S("old"));
    EXPECT_EQ(bak.FileSuffix, S("old"));
    EXPECT_EQ(bak.MaxHist, 1);
    EXPECT_EQ(bak.MinHist, 1);
    EXPECT_EQ(bak.AgeInWeeks, 0);
    EXPECT_EQ(bak.BDateSeparator, QLatin1Char('_'));
    EXPECT_EQ(sync.DirMode, TSecDirMode::sdNone);
    EXPECT_EQ(sync.DirPrefix, S("-"));
    // Backup settings use the one suffix for folders and files, but sync settings take it for
    // files only. The "x" set above must therefore be cleared, not replaced by "gone".
    EXPECT_TRUE(sync.DirSuffix.isEmpty());
    EXPECT_EQ(sync.FileSuffix, S("gone"));
    EXPECT_EQ(sync.MaxHist, 1);
}

TEST_F(SecCopyNamesTest, SuffixBasesAndMasks)
{
    // Base is the fixed text before the first placeholder or before a closing "#". In "x#%btime%"
    // the "#" is not at the end, so it stays part of the base. The two masks differ only for an
    // empty suffix, where the sync mask falls back to "sync".
    struct TCase {
        const char *Suffix, *Base, *BakMask, *SyncMask;
    };
    // The question marks are escaped because two of them followed by a dash form a trigraph, which
    // older C++ standards turn into a tilde. A date placeholder becomes one question mark per
    // digit with its dashes kept, so %fdate% gives 16 characters. An opening bracket becomes
    // "[[]", a set holding just the bracket, so that "[old]" matches literally and not as a choice
    // of letters.
    const TCase cases[] = {
        {"bak", "bak", "bak", "bak"},
        {"bak-#", "bak-", "bak-#", "bak-#"},
        {"bak-%fdate%", "bak-", "bak-\?\?\?\?-\?\?-\?\?-\?\?-\?\?", "bak-\?\?\?\?-\?\?-\?\?-\?\?-\?\?"},
        {"v%BDATE%_%BTime%#", "v", "v\?\?\?\?-\?\?-\?\?_\?\?-\?\?-\?\?#", "v\?\?\?\?-\?\?-\?\?_\?\?-\?\?-\?\?#"},
        {"%bdate%", "", "\?\?\?\?-\?\?-\?\?", "\?\?\?\?-\?\?-\?\?"},
        {"x#%btime%", "x#", "x#\?\?-\?\?-\?\?", "x#\?\?-\?\?-\?\?"},
        {"[old]", "[old]", "[[]old]", "[[]old]"},
        {"", "", "", "sync"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(GetSecSuffixBase(S(c.Suffix)), S(c.Base)) << c.Suffix;
        EXPECT_EQ(BakSuffixToMask(S(c.Suffix)), S(c.BakMask)) << c.Suffix;
        EXPECT_EQ(SyncSuffixToMask(S(c.Suffix)), S(c.SyncMask)) << c.Suffix;
    }
}

TEST_F(SecCopyNamesTest, MasksMatchTheNamesTheExpansionsMake)
{
    const TFileTime ft = UtcFileTime(2024, 5, 1, 10, 30);
    const char *suffixes[] = {"bak-%fdate%", "%bdate%_%btime%", "[1]-%FDATE%", "plain"};
    for (const char *suffix : suffixes) {
        // The dot is added here because ExpandBakSuffix returns the bare suffix. For the first
        // suffix the name is report.bak-2024-05-01-10-30.doc.
        const QString name = InsertNameSuffix(S("report.doc"), QLatin1Char('.') + ExpandBakSuffix(S(suffix), ft));
        EXPECT_TRUE(MatchesMask(name, S("report.") + BakSuffixToMask(S(suffix)) + S(".doc")))
            << name.toStdString();
        // The original must not match the mask of its own copies, or it would be taken for one of
        // them.
        EXPECT_FALSE(MatchesMask(S("report.doc"), S("report.") + BakSuffixToMask(S(suffix)) + S(".doc")));
    }
}

TEST_F(SecCopyNamesTest, ExpansionsOfPlaceholders)
{
    // %fdate% shows the given time as it stands, whatever the zone.
    vl::test::TScopedTimeZone zone("Pacific/Auckland");
    // Auckland is 12 hours ahead of UTC in May, so a conversion to local time would show 22-30
    // instead of 10-30.
    const TFileTime ft = UtcFileTime(2024, 5, 1, 10, 30);
    EXPECT_EQ(ExpandBakSuffix(S("bak-%FDate%"), ft), S("bak-2024-05-01-10-30"));
    EXPECT_EQ(ExpandBakSuffix(S("%fdate%%fdate%"), ft), S("2024-05-01-10-302024-05-01-10-30"));
    // An empty backup suffix falls back to "bak", while an empty sync suffix stays empty and gets
    // no separator either. The remote and FTP variants take no file time and leave %fdate% in the
    // text as it is. Sync file suffixes come with a leading dot, sync folder suffixes with a
    // leading dash.
    EXPECT_EQ(ExpandBakSuffix(QString(), ft), S("bak"));
    EXPECT_EQ(ExpandRemoteBakSuffix(QString()), S("bak"));
    EXPECT_EQ(ExpandRemoteBakSuffix(S("b-%fdate%")), S("b-%fdate%"));
    EXPECT_EQ(ExpandSyncSuffix(S("s-%fdate%"), ft), S(".s-2024-05-01-10-30"));
    EXPECT_EQ(ExpandSyncSuffix(QString(), ft), QString());
    EXPECT_EQ(ExpandSyncDirSuffix(S("d%fdate%"), ft), S("-d2024-05-01-10-30"));
    EXPECT_EQ(ExpandSyncDirSuffix(QString(), ft), QString());
    EXPECT_EQ(ExpandFtpSyncDirSuffix(QString()), QString());
    EXPECT_EQ(ExpandFtpSyncDirSuffix(S("d%fdate%")), S("-d%fdate%"));

    // %bdate% and %btime% are the current local date and time.
    const QString today = FormatDateTime(S("yyyy-mm-dd"), Now());
    // The date is one group, to be compared with today as a whole. Hours and minutes have their
    // own groups and are only checked for range, because the clock runs on between the expansion
    // and the check.
    const QRegularExpression stamp(S("^x(\\d{4}-\\d\\d-\\d\\d)_(\\d\\d)-(\\d\\d)-(\\d\\d)$"));
    // The two sync expansions start with their separator, a dot or a dash; mid(1) drops it so that
    // one pattern fits the four results.
    const QString expansions[] = {ExpandBakSuffix(S("x%bdate%_%BTIME%"), ft), ExpandRemoteBakSuffix(S("x%bdate%_%btime%")),
                                  ExpandSyncSuffix(S("x%bdate%_%btime%"), ft).mid(1),
                                  ExpandFtpSyncDirSuffix(S("x%bdate%_%btime%")).mid(1)};
    for (const QString &expanded : expansions) {
        const QRegularExpressionMatch m = stamp.match(expanded);
        // This has to be an ASSERT: without a match the captured groups below would be empty.
        ASSERT_TRUE(m.hasMatch()) << expanded.toStdString();
        EXPECT_EQ(m.captured(1), today);
        EXPECT_LT(m.captured(2).toInt(), 24);
        EXPECT_LT(m.captured(3).toInt(), 60);
    }
}

// ---- Recognising and stripping ----

TEST_F(SecCopyNamesTest, HasAndStripSecSuffix)
{
    struct TCase {
        const char *Name, *Suffix;
        bool Has;
        const char *Stripped;
    };
    // Has and Stripped are separate expectations because the two functions do not agree on each
    // name. With the extension left out of the search, data.bak does not count as having the
    // suffix, yet stripping it gives "data". A suffix that is only a placeholder has an empty base
    // and is not reported either, though its date is stripped. Only the last extension counts as
    // one, so x.tar.bak.gz has its suffix in the middle.
    const TCase cases[] = {
        {"file.bak.txt", "bak", true, "file.txt"},
        {"file.BAK.txt", "bak", true, "file.txt"},
        {"file.bak-2024-05-01-10-30.txt", "bak-%fdate%", true, "file.txt"},
        {"file.bak-03.txt", "bak-#", true, "file.txt"},
        {"data.bak", "bak", false, "data"}, // the extension is not searched
        {"a.2024-01-01.txt", "%bdate%", false, "a.txt"},
        {"plain.txt", "bak", false, "plain.txt"},
        {"backup.txt", "bak", false, "backup.txt"},
        {"x.tar.bak.gz", "bak", true, "x.tar.gz"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(HasSecSuffix(S(c.Name), S(c.Suffix), true), c.Has) << c.Name;
        EXPECT_EQ(StripSecSuffix(S(c.Name), S(c.Suffix)), S(c.Stripped)) << c.Name;
    }
    // With the last argument false the extension is searched too, so the same name that failed in
    // the table is now found.
    EXPECT_TRUE(HasSecSuffix(S("data.bak"), S("bak"), false));
}

TEST_F(SecCopyNamesTest, SyncCopyNamesAndTheirRecognition)
{
    const TFileTime ft = UtcFileTime(2023, 12, 24, 18, 5);
    struct TNameCase {
        const char *Name, *Suffix, *Copy;
    };
    // A leading "+" puts the suffix behind the whole name instead of before the extension, and the
    // "+" itself does not appear in the copy name. A name without an extension gets the suffix at
    // its end in either case.
    const TNameCase names[] = {
        {"report.doc", "sync", "report.sync.doc"},
        {"report.doc", "+sync", "report.doc.sync"},
        {"Makefile", "sync", "Makefile.sync"},
        {"report.doc", "s%fdate%", "report.s2023-12-24-18-05.doc"},
        {"report.doc", "+s%fdate%", "report.doc.s2023-12-24-18-05"},
    };
    for (const TNameCase &c : names)
        EXPECT_EQ(MakeSyncCopyName(S(c.Name), S(c.Suffix), ft), S(c.Copy)) << c.Name << " " << c.Suffix;

    struct TCase {
        const char *Name, *Suffix;
        bool IsZip, IsGz, IsEnc;
        bool NoCopy;
    };
    // NoCopy is true when the name is not a sync copy. Case is ignored, a date must be complete
    // (s2023-12 is not enough), and the position asked for by "+" must be kept. A packing flag
    // demands the matching extra extension: report.doc.sync is a copy without the zip flag, but
    // not with it. Brackets in a suffix stand for themselves, so "[1]" does not accept a.1.txt.
    const TCase cases[] = {
        {"report.sync.doc", "sync", false, false, false, false},
        {"report.SYNC.doc", "sync", false, false, false, false},
        {"Makefile.sync", "sync", false, false, false, false},
        {"report.doc", "sync", false, false, false, true},
        {"report.s2023-12-24-18-05.doc", "s%fdate%", false, false, false, false},
        {"report.s2023-12.doc", "s%fdate%", false, false, false, true},
        {"report.doc.sync", "+sync", false, false, false, false},
        {"report.sync.doc", "+sync", false, false, false, true},
        {"report.doc.sync.zip", "+sync", true, false, false, false},
        {"report.doc.sync", "+sync", true, false, false, true},
        {"report.doc.sync.gze", "+sync", false, true, false, false},
        {"report.doc.sync.enc", "+sync", false, false, true, false},
        {"a.[1].txt", "[1]", false, false, false, false},
        {"a.1.txt", "[1]", false, false, false, true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsNoSyncCopy(S(c.Name), S(c.Suffix), c.IsZip, c.IsGz, c.IsEnc), c.NoCopy)
            << c.Name << " " << c.Suffix;
    // A copy name made by MakeSyncCopyName is always recognised.
    for (const TNameCase &c : names)
        EXPECT_FALSE(IsNoSyncCopy(S(c.Copy), S(c.Suffix), false, false, false)) << c.Copy;
}

// ---- Stored suffix text ----

TEST_F(SecCopyNamesTest, ParseStoredSuffix)
{
    struct TCase {
        const char *Stored, *Suffix;
        int MaxHist, AgeInWeeks, MinHist;
    };
    // The stored form is the suffix, an optional count after "#", then "/age/MinHist". The count
    // takes at most two digits, so "#100" reads as 10, and a count of 0 or none becomes 1. The age
    // is read only if a second slash follows: "x#3/4" gives age 0, "x#3/4/" gives 4. After a "#"
    // without a count the rest is ignored. Unreadable numbers fall back to age 0 and MinHist 1.
    const TCase cases[] = {
        {"bak", "bak", 1, 0, 1},
        {"bak-#3", "bak-#", 3, 0, 1},
        {"bak-#12/4/2", "bak-#", 12, 4, 2},
        {"bak/4/1", "bak", 1, 4, 1},
        {"bak/4", "bak", 1, 0, 1},
        {"bak-#99/999/99", "bak-#", 99, 999, 99},
        {"bak-#100", "bak-#", 10, 0, 1},
        {"x#0", "x#", 1, 0, 1},
        {"x#/4/2", "x#", 1, 0, 1},
        {"x#3/4", "x#", 3, 0, 1},
        {"x#3/4/", "x#", 3, 4, 1},
        {"x#3/zz/q", "x#", 3, 0, 1},
        {"x#", "x#", 1, 0, 1},
        {"", "", 1, 0, 1},
    };
    for (const TCase &c : cases) {
        QString suffix = S(c.Stored);
        // No case expects -5, so an output that ParseBakSuffix leaves untouched fails the check.
        int maxHist = -5, minHist = -5, age = -5;
        ParseBakSuffix(suffix, maxHist, minHist, age);
        EXPECT_EQ(suffix, S(c.Suffix)) << c.Stored;
        EXPECT_EQ(maxHist, c.MaxHist) << c.Stored;
        EXPECT_EQ(age, c.AgeInWeeks) << c.Stored;
        EXPECT_EQ(minHist, c.MinHist) << c.Stored;
    }
}

TEST_F(SecCopyNamesTest, ComposeStoredSuffixAndReadItBack)
{
    struct TCase {
        const char *Suffix;
        int MaxHist, MinHist, AgeInWeeks;
        const char *Stored;
        bool RoundTrip;
    };
    // MinHist comes before the age in these columns, but after it in the stored text: 12, 2, 4 is
    // written as "#12/4/2". A MaxHist of 1 is not written, and the slash part is left out when the
    // age is 0 and MinHist is 1.
    const TCase cases[] = {
        {"bak", 1, 1, 0, "bak", true},
        {"bak-#", 5, 1, 0, "bak-#5", true},
        {"bak-#", 12, 2, 4, "bak-#12/4/2", true},
        {"bak", 1, 1, 4, "bak/4/1", true},
        {"bak-#", 99, 99, 999, "bak-#99/999/99", true},
        // A "#" without a count: the age is not read back.
        {"bak-#", 1, 1, 3, "bak-#/3/1", false},
    };
    for (const TCase &c : cases) {
        const QString stored = ComposeBakSuffix(S(c.Suffix), c.MaxHist, c.MinHist, c.AgeInWeeks);
        EXPECT_EQ(stored, S(c.Stored));
        QString suffix = stored;
        int maxHist = 0, minHist = 0, age = 0;
        ParseBakSuffix(suffix, maxHist, minHist, age);
        EXPECT_EQ(suffix, S(c.Suffix));
        // The three numbers are compared as one result, because RoundTrip is false as soon as a
        // single one is lost. For "bak-#/3/1" that is the age, which comes back as 0 instead of 3.
        EXPECT_EQ(maxHist == c.MaxHist && minHist == c.MinHist && age == c.AgeInWeeks, c.RoundTrip) << c.Stored;
    }
}

// ---- Dates in copy names ----

TEST_F(SecCopyNamesTest, DatesInCopyNames)
{
    struct TCase {
        const char *Name;
        int Pos;
        bool Ok;
        TDateTime Date;
        int64_t Unix;
    };
    // Pos is the index of the first digit of the year, 5 after "~bak-". 25570 is 2 January 1970
    // counted in days from 30 December 1899, and 86400 is the same midnight in Unix seconds.
    // "+024" must fail although a lenient number parser would accept the sign. A position outside
    // the name is refused as well.
    const TCase cases[] = {
        {"~bak-1970-01-02", 5, true, 25570, 86400},
        {"~bak-2024-02-29", 5, true, EncodeDate(2024, 2, 29), 1709164800},
        {"~bak_2024_02_29", 5, true, EncodeDate(2024, 2, 29), 1709164800}, // separators not checked
        {"~bak-2023-02-29", 5, false, 0, 0},
        {"~bak-2024-13-01", 5, false, 0, 0},
        {"~bak-2024-1a-01", 5, false, 0, 0},
        {"~bak-+024-01-01", 5, false, 0, 0},
        {"~bak-2024-01-0", 5, false, 0, 0},
        {"~bak-2024-01-01", 99, false, 0, 0},
        {"~bak-2024-01-01", -1, false, 0, 0},
    };
    for (const TCase &c : cases) {
        // Starting from -1 shows that a failed parse sets the output to 0 and does not leave the
        // old value; the same holds for the Unix time below.
        TDateTime date = -1;
        EXPECT_EQ(ParseSecCopyDate(S(c.Name), c.Pos, date), c.Ok) << c.Name;
        EXPECT_EQ(date, c.Date) << c.Name;
        int64_t unix = -1;
        EXPECT_EQ(GetSecCopyUnixDate(S(c.Name), c.Pos, unix), c.Ok) << c.Name;
        EXPECT_EQ(unix, c.Unix) << c.Name;
    }
}

// ---- Rotation of archive copies ----

namespace {

// The settings are reset first, so that the base class set-up already runs with the defaults.
class ArchiveRotationTest : public vl::test::FormLogTest {
protected:
    void SetUp() override
    {
        SetDefaultSettings(VlSettings);
        FormLogTest::SetUp();
    }
};

struct TFileSpec {
    const char *Name;
    const char *Content;
    int AgeDays; // last written this many days ago
};

// Every file below ADir by relative path, with its content.
QMap<QString, QString> Listing(const QString &ADir)
{
    QMap<QString, QString> files;
    // Folders are not listed themselves, so an empty copy folder left behind would not show in the
    // comparison. Hidden files are included so that they cannot go unnoticed.
    QDirIterator it(ADir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(ADir).relativeFilePath(path), QString::fromUtf8(ReadBytes(path)));
    }
    return files;
}

} // namespace

TEST_F(ArchiveRotationTest, RotationTable)
{
    // File ages are set below from Now(), which is local time, through a function that expects
    // UTC. In this zone the two are equal.
    vl::test::TScopedTimeZone zone("UTC");
    // After is the complete content of the folder, so a file that should have gone fails the case
    // just like a missing one. The contents tell which file moved where: "cur" is the archive just
    // written, c1 and c2 are earlier copies.
    struct TCase {
        const char *Title;
        TSecDirMode Mode;
        const char *FileSuffix;
        int MaxHist, MinHist, AgeInWeeks;
        bool WithArchive;
        std::vector<TFileSpec> Before;
        std::vector<std::pair<const char *, const char *>> After;
    };
    // The copy number is appended with two digits, and each kept copy moves up by one. A copy is
    // dropped if its new number exceeds MaxHist, or if it exceeds MinHist and the copy is older
    // than AgeInWeeks. With MinHist 1 and one week, c1 at 8 days would become 02 and goes, while
    // c2 at 6 days becomes 03, leaving 02 free. With MinHist 2, a 10 day old c1 may still become
    // 02. Age 0 means no age limit.
    const std::vector<TCase> cases = {
        {"one copy replaces the last one", TSecDirMode::sdNone, "bak", 1, 1, 0, true,
         {{"set.bak.zip", "old", 0}},
         {{"set.bak.zip", "cur"}}},
        {"numbered copies move up one", TSecDirMode::sdNone, "bak-#", 3, 1, 0, true,
         {{"set.bak-01.zip", "c1", 0}, {"set.bak-02.zip", "c2", 0}, {"set.bak-03.zip", "c3", 0}},
         {{"set.bak-01.zip", "cur"}, {"set.bak-02.zip", "c1"}, {"set.bak-03.zip", "c2"}}},
        {"a gap in the history stays", TSecDirMode::sdNone, "bak-#", 3, 1, 0, true,
         {{"set.bak-02.zip", "c2", 0}},
         {{"set.bak-01.zip", "cur"}, {"set.bak-03.zip", "c2"}}},
        {"old copies above MinHist go", TSecDirMode::sdNone, "bak-#", 3, 2, 1, true,
         {{"set.bak-01.zip", "c1", 10}, {"set.bak-02.zip", "c2", 10}},
         {{"set.bak-01.zip", "cur"}, {"set.bak-02.zip", "c1"}}},
        {"a young copy is kept, an old one goes", TSecDirMode::sdNone, "bak-#", 3, 1, 1, true,
         {{"set.bak-01.zip", "c1", 8}, {"set.bak-02.zip", "c2", 6}},
         {{"set.bak-01.zip", "cur"}, {"set.bak-03.zip", "c2"}}},
        {"copies beyond a lowered MaxHist go", TSecDirMode::sdNone, "bak-#", 2, 1, 0, true,
         {{"set.bak-01.zip", "c1", 0},
          {"set.bak-02.zip", "c2", 0},
          {"set.bak-03.zip", "c3", 0},
          {"set.bak-99.zip", "c99", 0},
          {"other.bak-03.zip", "keep", 0}},
         {{"set.bak-01.zip", "cur"}, {"set.bak-02.zip", "c1"}, {"other.bak-03.zip", "keep"}}},
        {"without an archive only the history moves", TSecDirMode::sdNone, "bak-#", 2, 1, 0, false,
         {{"set.bak-01.zip", "c1", 0}},
         {{"set.bak-02.zip", "c1"}}},
        {"placeholders stay as stored", TSecDirMode::sdNone, "%bdate%", 1, 1, 0, true,
         {},
         {{"set.%bdate%.zip", "cur"}}},
        {"copies go to the copy folder", TSecDirMode::sdSubDir, "bak", 1, 1, 0, true,
         {{"~bak/set.bak.zip", "old", 0}},
         {{"~bak/set.bak.zip", "cur"}}},
        {"numbered copies in the copy folder", TSecDirMode::sdRootDir, "v#", 2, 1, 0, true,
         {{"~bak/set.v01.zip", "c1", 0}},
         {{"~bak/set.v01.zip", "cur"}, {"~bak/set.v02.zip", "c1"}}},
        {"no copy folder, no copy", TSecDirMode::sdSubDir, "bak", 1, 1, 0, true,
         {{"~bak", "a file", 0}},
         {{"~bak", "a file"}, {"set.zip", "cur"}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title);
        const QString dir = vl::test::MakeTempDir(QStringLiteral("rot"));
        for (const TFileSpec &f : c.Before) {
            const QString path = dir + QLatin1Char('/') + S(f.Name);
            // Some names contain the copy folder "~bak", which must exist before the file can be
            // written.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            WriteBytes(path, f.Content);
            TFileTime ft = 0;
            // Date values count in days, so the age can be subtracted directly.
            ASSERT_TRUE(UtcDateTimeToFileTime(ft, Now() - f.AgeDays));
            // The time is set after the content, because writing the file would change it again.
            ASSERT_EQ(XlSetFileTime(path, ft, false), 0u);
        }
        if (c.WithArchive)
            WriteBytes(dir + S("/set.zip"), "cur");
        // The form is shared by the cases of this loop, so each setting and both counters are
        // assigned anew; otherwise values of the previous case would carry over.
        Form.BakSec.DirMode = c.Mode;
        Form.BakSec.DirPrefix = S("~");
        Form.BakSec.DirSuffix = S("bak");
        Form.BakSec.FileSuffix = S(c.FileSuffix);
        Form.BakSec.MaxHist = c.MaxHist;
        Form.BakSec.MinHist = c.MinHist;
        Form.BakSec.AgeInWeeks = c.AgeInWeeks;
        Form.Run().ErrorCnt = Form.Run().WarningCnt = 0;

        Form.LastRun().RotateArchiveCopies(dir + S("/set.zip"));

        QMap<QString, QString> expected;
        for (const auto &[name, content] : c.After)
            expected.insert(S(name), S(content));
        EXPECT_EQ(Listing(dir), expected);
        EXPECT_EQ(Form.Run().ErrorCnt, 0);
        EXPECT_EQ(Form.Run().WarningCnt, 0);
    }
    // This message belongs to the last case, where a file named ~bak stands in the way of the
    // folder. The archive then keeps its own name and neither counter goes up, so the log is the
    // only trace.
    EXPECT_TRUE(Log().contains(S("B: Could not create directory: \""))) << Log().toStdString();
}

TEST_F(ArchiveRotationTest, CopyThatCannotBeDeletedIsAnErrorOfTheRun)
{
    const QString dir = vl::test::MakeTempDir(QStringLiteral("rot"));
    const QString copy = dir + S("/set.bak.zip");
    WriteBytes(copy, "old");
    WriteBytes(dir + S("/set.zip"), "cur");
    const QByteArray path = copy.toUtf8();
    // The immutable flag stops even root from deleting the file, which plain permissions would
    // not. Setting it needs privileges and a file system that supports it, so the test is skipped
    // where the command fails.
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").constData()) != 0)
        GTEST_SKIP() << "chattr +i does not work here";
    // The destructor clears the flag however the test ends; otherwise the file could not be
    // removed afterwards. It is created only after the flag was set, so a skipped test does not
    // run it.
    struct TUnlock {
        QByteArray Path;
        ~TUnlock() { (void)std::system(("chattr -i '" + Path + "'").constData()); }
    } unlock{path};
    Form.BakSec.FileSuffix = S("bak");

    Form.LastRun().RotateArchiveCopies(dir + S("/set.zip"));

    // The failed deletion counts as one error and stops the replacement: the old copy and the new
    // archive both keep their names and contents.
    EXPECT_EQ(Form.Run().ErrorCnt, 1);
    EXPECT_EQ(ReadBytes(copy), QByteArray("old"));
    EXPECT_EQ(ReadBytes(dir + S("/set.zip")), QByteArray("cur"));
    EXPECT_TRUE(Log().contains(S("B: Error deleting file: \"") + copy + S("\""))) << Log().toStdString();
}

namespace {

// A split archive as the zip writer leaves it: segments .z01.. and the
// .zip part whose end record counts them.
void WriteSplitArchive(const QString &AZip, const QByteArray &AMark, int ASegments)
{
    vl::TZipEndRecord end;
    // Disks are numbered from 0 and the .zip part is the last one, so its number equals the count
    // of segments before it. With two segments these are disks 0 and 1, and the .zip part is disk
    // 2.
    end.DiskNumber = uint16_t(ASegments);
    for (int i = 0; i < ASegments; ++i)
        WriteBytes(vl::ZipSegmentName(AZip, i), AMark + QByteArray::number(i));
    WriteBytes(AZip, AMark + vl::EncodeZipEndRecord(end));
}

} // namespace

TEST_F(ArchiveRotationTest, SplitArchiveIsRotatedWithItsSegments)
{
    const QString dir = vl::test::MakeTempDir(QStringLiteral("rot"));
    const QString zip = dir + S("/set.zip");
    const QString copy = dir + S("/set.bak.zip");
    // The extra segment matters: moving two segments over three would replace the first two and
    // leave the third behind, next to a set it does not belong to.
    WriteSplitArchive(copy, "older", 3); // an older copy with more segments
    WriteSplitArchive(zip, "current", 2);
    Form.BakSec.FileSuffix = S("bak");

    Form.LastRun().RotateArchiveCopies(zip);

    EXPECT_EQ(Form.Run().ErrorCnt, 0) << Log().toStdString();
    // The current set is now the copy, whole; nothing of it or of the
    // older copy is left under the archive's or the copy's names.
    EXPECT_FALSE(XlFileExists(zip, false));
    EXPECT_FALSE(XlFileExists(vl::ZipSegmentName(zip, 0), false));
    EXPECT_EQ(vl::GetZipSegmentCount(copy), 2);
    EXPECT_EQ(ReadBytes(vl::ZipSegmentName(copy, 0)), QByteArray("current0"));
    EXPECT_EQ(ReadBytes(vl::ZipSegmentName(copy, 1)), QByteArray("current1"));
    // Index 2 existed only in the older copy, so this shows that the old set was removed by its
    // own segment count and not by that of the new one.
    EXPECT_FALSE(XlFileExists(vl::ZipSegmentName(copy, 2), false));
}
