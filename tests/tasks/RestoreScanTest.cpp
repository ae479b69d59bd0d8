// The scans of a backup for a restore, on real trees in a temporary folder:
// backup files are written by the engine's own writers, and the list the
// scans fill is compared as readable lines.
#include "tasks/RestoreDialog.h"
#include "tasks/ScanTestHelpers.h"

#include "backup/editor/BackupForm.h"
#include "common/PasswordAnswers.h"
#include "common/TestUtils.h"
#include "core/Destinations.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "engine/Encryption.h"
#include "engine/WinCopyThread.h"
#include "engine/ZipWrite.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>

namespace vl {
namespace {

using namespace test;
using namespace Qt::StringLiterals;

// Parent folders are made first, so a test can write a nested path such as "/closed/secret"
// straight into an empty tree, or into one it has just removed. AMTime is in Unix seconds; 0 means
// that the file keeps the time of writing, so the epoch itself cannot be asked for.
void WriteFile(const QString &APath, const QByteArray &AData, int64_t AMTime = 0)
{
    QDir().mkpath(QFileInfo(APath).path());
    WriteBytes(APath, AData);
    if (AMTime)
        SetMTime(APath, AMTime);
}

// A copy that needs more than 60 seconds fails the test through a non-fatal check, so the error
// code is still read and reported by the caller as well.
int32_t RunCopy(const std::shared_ptr<TCopyThread> &AThread)
{
    AThread->Start();
    EXPECT_TRUE(AThread->WaitFor(60000));
    return AThread->ErrorCode();
}

// A backup copy of ASource at ADest in a form of the copy engine; with
// AStoredName, the name its header keeps instead of the source's.
void BackupCopy(const QString &ASource, const QString &ADest, TCopyOptions AForm, TEncryption *AEncryption = nullptr,
                const QString &AStoredName = QString())
{
    // Both extra options go with every form. Tests that weigh a packed copy by age set the time on
    // the source file only and rely on it reaching the scan through the copy.
    const TCopyOptions options = AForm | CopyOptionBit(TCopyOption::coOverwrite)
                                 | CopyOptionBit(TCopyOption::coTimeStamp);
    auto t = std::make_shared<TWinCopyThread>(ASource, ADest, AEncryption, options, 4096);
    // The test is for null, not for empty: the default argument is a null string, so a caller
    // could still store an empty name on purpose. The name has to be set before RunCopy starts the
    // thread that writes the header.
    if (!AStoredName.isNull())
        t->Filename = AStoredName;
    EXPECT_EQ(RunCopy(t), 0) << ADest.toStdString() << " " << t->SysErrorMsg().toStdString();
}

const TCopyOptions kGz = CopyOptionBit(TCopyOption::coCompress);
// A single-file zip needs both bits. The scan mirrors this: such a file gives an entry that is
// Compressed and ZipCompressed, while one made with kGz is only Compressed.
const TCopyOptions kSingleZip = CopyOptionBit(TCopyOption::coZipCompress) | CopyOptionBit(TCopyOption::coCompress);

// Replaces every occurrence of AFrom (same length) in a file: names in
// zip headers are stored as they are.
void PatchBytes(const QString &APath, const QByteArray &AFrom, const QByteArray &ATo)
{
    // Equal lengths keep the name lengths and offsets recorded in a zip true, so the patched
    // archive can still be read and differs in nothing but the name.
    ASSERT_EQ(AFrom.size(), ATo.size());
    QByteArray data = ReadBytes(APath);
    // Without this check a name that is not in the file would leave the archive unchanged, and the
    // test would go on with an ordinary entry. The assertion leaves only this helper, not the test
    // that called it.
    ASSERT_TRUE(data.contains(AFrom));
    data.replace(AFrom, ATo);
    WriteBytes(APath, data);
}

// Local midnight of a date as Unix seconds, by the C library.
class RestoreScanTest : public ::testing::Test {
protected:
    // VlSettings is global, so it is saved before the defaults overwrite it and put back in
    // TearDown. Tests then start from the same settings and leave none of their changes to the
    // next one.
    void SetUp() override
    {
        SavedSettings = VlSettings;
        SetDefaultSettings(VlSettings);
        Backup = MakeTempDir(QStringLiteral("backup"));
        Target = MakeTempDir(QStringLiteral("target"));
        // Tests change Caseless long after this call and expect the next scan to follow, without a
        // new dialog. The dialog therefore has to see the field itself and not just the value it
        // has here.
        D = NewScanDialog(Form, Caseless, true);
    }
    void TearDown() override { VlSettings = SavedSettings; }

    // The defaults take files of every age, overwrite existing targets and leave link files out.
    // Count and List are not reset here: a test that scans more than once has to clear List, and
    // Count too if it compares the counters, or the results of the rounds mix.
    void ScanFiles(int AOverwrite = 0, const TAgeFilter &AAge = TAgeFilter(), bool ALinks = false)
    {
        D->ScanDirectory(Backup, Target, Count, List, ALinks, AAge, AOverwrite);
    }

    // One line per entry: type, selection mark ("*"), text, and the
    // destination relative to the target (or as it is when outside).
    QStringList Lines() const
    {
        // The order of the list is kept, so a comparison with the full result also checks the
        // order in which folders and files were entered.
        QStringList out;
        for (int i = 0; i < List.Count(); ++i)
            out << EntryLine(List, i, Target, false);
        return out;
    }

    // The first entry with this text wins. Texts are plain file names, which can occur in several
    // folders, so ask only for names that are unique in the list or whose first entry is meant.
    const TFileTransferInfo &Entry(const QString &AText) const
    {
        for (int i = 0; i < List.Count(); ++i)
            if (List.Strings(i) == AText)
                return List.GetFileTransferInfo(i);
        // A missing entry is recorded as a failure, and the caller gets the list's empty item. The
        // checks that follow then still have an object to read and the test runs to its end.
        ADD_FAILURE() << "no entry " << AText.toStdString();
        return List.NoItem();
    }

    // No entry leads outside the target folder.
    void ExpectInsideTarget() const
    {
        for (int i = 0; i < List.Count(); ++i) {
            const QString dest = List.GetFileTransferInfo(i).FDest;
            // Entries without a destination have nothing to compare.
            if (dest.isEmpty())
                continue;
            // The path is cleaned before the comparison, because Target + "/../x" begins with the
            // target's path as text but lies beside it. Cleaning resolves the ".." and shows where
            // the file would really land.
            EXPECT_TRUE(DirContainsPath(Target, QDir::cleanPath(dest))) << dest.toStdString();
        }
    }

    TVlSettings SavedSettings;
    // D is built with this form. Members are destroyed in reverse order of declaration, so the
    // form has to stay declared before D to outlive it.
    TBackupForm Form;
    std::unique_ptr<TRestoreDialog> D;
    bool Caseless = false;
    QString Backup, Target;
    TFileTransferList List;
    TScanCounters Count;
};

// ---- Age filter ----

TEST(RestoreAgeFilterTest, TypesAndBoundaries)
{
    // Offsets are in seconds from the reference. Type 3 takes a day of 86400 seconds that starts
    // at the reference, so 86399 is the last second inside and 86400 already belongs to the next
    // day. Type 0 takes files on both sides, while the types 4 and -1, which the filter does not
    // know, reject even a file at the reference.
    const int64_t ref = 1700000000;
    const struct {
        int Type;
        int64_t Offset;
        bool Passes;
    } cases[] = {
        {0, -100000, true}, {0, 100000, true},
        {1, -1, true},      {1, 0, false},      // older than: the reference itself fails
        {2, -1, false},     {2, 0, true},       // since: the reference itself passes
        {3, -1, false},     {3, 0, true},       {3, 86399, true}, {3, 86400, false},
        {4, 0, false},      {-1, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchesAgeFilter(c.Type, ref + c.Offset, ref), c.Passes) << c.Type << " " << c.Offset;
}

TEST_F(RestoreScanTest, AgeReferencesAreLocalMidnightsEastAndWestOfUtc)
{
    // The sign in these zone strings is that of POSIX: "XST-9" lies nine hours east of UTC and
    // "YST+7" seven hours west. A midnight taken in UTC would miss the local one in both, once in
    // each direction.
    for (const char *tz : {"XST-9", "YST+7"}) {
        TScopedTimeZone zone(tz);
        SCOPED_TRACE(tz);
        // The added 0.75 is 18:00. In the western zone that is already 01:00 of 16 March in UTC,
        // so a conversion that mixed up the two would land on the wrong day.
        D->dtpDate.SetDateTime(EncodeDate(2024, 3, 15) + 0.75); // the time of day does not count
        // The counted modes below share this number: 2 days, 2 weeks (hence 14 days back) and 2
        // months.
        D->edCount.SetValue(2);
        const int64_t date = LocalMidnight(2024, 3, 15);
        const std::time_t now = std::time(nullptr);
        // The result is copied because localtime returns a pointer to storage that later calls may
        // overwrite. The call has to stay below the zone object, or "today" would be the day of
        // the machine's own zone.
        std::tm today = *std::localtime(&now);
        // The date parts may run out of range, so LocalMidnight has to carry them. On 1 March the
        // day is 1 - 2 = -1, the second last day of February. For two months back, the month
        // counted from 1 is tm_mon + 1 - 2 = tm_mon - 1; in January that is -1, November of the
        // year before.
        const struct {
            int Mode;
            int Type;
            int64_t Reference;
            const char *Text;
        } cases[] = {
            {1, 1, date, nullptr},
            {2, 2, date, nullptr},
            {11, 3, date, nullptr},
            {3, 1, LocalMidnight(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday - 2),
             "Only files older than 2 days"},
            {6, 2, LocalMidnight(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday - 14),
             "Only files not older than 2 weeks"},
            {8, 2, LocalMidnight(today.tm_year + 1900, today.tm_mon - 1, std::min(today.tm_mday, 28)),
             "Only files not older than 2 months"},
        };
        for (const auto &c : cases) {
            // Month arithmetic keeps the day where it exists; the table
            // only checks days that exist in every month.
            if (c.Mode == 8 && today.tm_mday > 28)
                continue;
            const TAgeFilter f = D->GetAgeFilter(c.Mode);
            EXPECT_EQ(f.Type, c.Type) << c.Mode;
            EXPECT_EQ(f.Reference, c.Reference) << c.Mode;
            // The modes with a fixed date have no text in the table, so only the start of their
            // description is checked, not how the date is written.
            if (c.Text)
                EXPECT_EQ(f.Description, QString::fromUtf8(c.Text));
            else
                EXPECT_TRUE(f.Description.startsWith(QStringLiteral("Only files "))) << f.Description.toStdString();
        }
        const TAgeFilter all = D->GetAgeFilter(0);
        EXPECT_EQ(all.Type, 0);
        EXPECT_EQ(all.Description, QStringLiteral("All files"));
    }
}

TEST_F(RestoreScanTest, DateModesTakeTheLocalDayOfTheFiles)
{
    // The names in Taken stand in the order of the scan, which is by name and not by time: "after"
    // comes first although it is the newest file.
    const struct {
        int Mode;
        QStringList Taken;
    } cases[] = {
        {1, {u"before"_s}},                           // older than the date
        {2, {u"after"_s, u"first"_s, u"last"_s}},     // since the date
        {11, {u"first"_s, u"last"_s}},                // only this date
    };
    for (const char *tz : {"XST-9", "YST+7"}) {
        TScopedTimeZone zone(tz);
        // Midnight is a different moment in each zone, so it is worked out again inside the loop,
        // after the zone is set. The four files then lie on both sides of the day's two edges:
        // 23:59:59 the day before, 00:00:00, 23:59:59 and 00:00:00 the day after.
        const int64_t day = LocalMidnight(2024, 3, 15);
        // The backup folder itself is removed too; the next WriteFile makes it again. Files left
        // from the first zone would carry times that are wrong for the second.
        QDir(Backup).removeRecursively();
        WriteFile(Backup + QStringLiteral("/before"), "b", day - 1);
        WriteFile(Backup + QStringLiteral("/first"), "f", day);
        WriteFile(Backup + QStringLiteral("/last"), "l", day + 86399);
        WriteFile(Backup + QStringLiteral("/after"), "a", day + 86400);
        D->dtpDate.SetDateTime(EncodeDate(2024, 3, 15));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(tz) + " mode " + std::to_string(c.Mode));
            List.Clear();
            // Matched is compared after each mode, so the counters have to start from zero along
            // with the list.
            Count = TScanCounters();
            ScanFiles(0, D->GetAgeFilter(c.Mode));
            QStringList taken;
            // The lines for the root and its folder are dropped first. The second field of a line
            // is the name: "file* after -> T/after" gives "after".
            for (const QString &line : Lines().filter(QRegularExpression(QStringLiteral("^file"))))
                taken << line.section(u' ', 1, 1);
            EXPECT_EQ(taken, c.Taken);
            EXPECT_EQ(Count.Matched, c.Taken.size());
        }
    }
}

// ---- Overwrite rule ----

TEST_F(RestoreScanTest, OverwriteRuleWithTimeToleranceAndSummerTime)
{
    const int64_t targetTime = 1700000000;
    const QString target = Target + QStringLiteral("/x");
    WriteFile(target, "old", targetTime);
    // Mode 0 overwrites whatever the times are, mode 2 not even with a far newer backup, and mode
    // 1 only if the backup is newer by more than DeltaTime. DstIgnore also treats a difference of
    // about one hour as no difference.
    const struct {
        int Mode;
        int64_t Newer; // backup time minus target time
        bool DstIgnore;
        bool Taken;
    } cases[] = {
        {0, -100, false, true},
        {1, 2, false, false},   {1, 3, false, true},    {1, -10, false, false},
        {1, 3601, true, false}, {1, 3603, true, true},  {1, 3599, true, false},
        {1, 3601, false, true}, {1, 3, true, true},
        {2, 100000, false, false},
    };
    // With a tolerance of 2 seconds, 2 counts as the same time and 3 as newer. Around the hour the
    // same tolerance spans 3598 to 3602, so with DstIgnore 3599 and 3601 are refused and 3603 is
    // taken. A difference of 3 is far from an hour and passes with or without DstIgnore.
    D->DeltaTime = 2;
    for (const auto &c : cases) {
        D->DstIgnore = c.DstIgnore;
        EXPECT_EQ(D->OverwriteAllows(target, targetTime + c.Newer, c.Mode), c.Taken)
            << c.Mode << " " << c.Newer << " " << c.DstIgnore;
    }
    // Where no target file exists there is nothing to protect, so even mode 2 allows the file, and
    // the backup time of 0 has no say.
    for (int mode : {1, 2})
        EXPECT_TRUE(D->OverwriteAllows(Target + QStringLiteral("/missing"), 0, mode));
}

TEST_F(RestoreScanTest, ScanCountsFilesLeftOutForExistingTargets)
{
    const int64_t t = 1700000000;
    // These two files sit on either side of the tolerance: 2 seconds newer still counts as the
    // same time and is left out, 3 seconds newer is restored.
    WriteFile(Backup + QStringLiteral("/same"), "new", t + 2);
    WriteFile(Backup + QStringLiteral("/newer"), "new", t + 3);
    WriteFile(Target + QStringLiteral("/same"), "old", t);
    WriteFile(Target + QStringLiteral("/newer"), "old", t);
    D->DeltaTime = 2;
    ScanFiles(1);
    // Matched counts files that pass the age filter, before the overwrite rule is asked. That is
    // why it is 2 here although one file is left out and shows up in Existing instead.
    EXPECT_EQ(Count.Matched, 2);
    EXPECT_EQ(Count.Existing, 1);
    EXPECT_EQ(Count.Entered, 1);
    EXPECT_EQ(Lines().last(), u"file* newer -> T/newer"_s);
}

// ---- Separate files ----

TEST_F(RestoreScanTest, SeparateFilesInEveryFormAndNothingButRegularFiles)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    const int64_t t = 1700000000;
    WriteFile(src + QStringLiteral("/packed.txt"), "packed data", t);
    WriteFile(src + QStringLiteral("/zipped.txt"), "zipped data", t + 10);
    WriteFile(src + QStringLiteral("/secret.txt"), "secret data", t + 20);
    BackupCopy(src + QStringLiteral("/packed.txt"), Backup + QStringLiteral("/packed.txt.gz"), kGz);
    BackupCopy(src + QStringLiteral("/zipped.txt"), Backup + QStringLiteral("/zipped.txt.zip"), kSingleZip);
    TEncryption enc(QByteArray("pw"), 3, 4096);
    // The form is 0, so the file is encrypted but not packed. The entry is later expected to be
    // Encrypted and not Compressed.
    BackupCopy(src + QStringLiteral("/secret.txt"), Backup + QStringLiteral("/secret.txt.enc"), 0, &enc);
    WriteFile(Backup + QStringLiteral("/plain.txt"), "plain", t + 30);
    // The time stamp file belongs to the backup and not to the user's data, so no line for it
    // appears in the expected list.
    WriteFile(Backup + QStringLiteral("/$TIMESTAMP.VLU"), "stamp");
    WriteFile(Backup + QStringLiteral("/docs.vllink"), "\xEF\xBB\xBF# Junction\r\n/elsewhere\r\n2\r\n");
    WriteFile(Backup + QStringLiteral("/docs/inner.txt"), "inner");
    // An empty folder holds no file that could bring it back, so it gets an entry of its own, of
    // the type "empty".
    QDir().mkpath(Backup + QStringLiteral("/empty"));
    // Not files of the backup: a pipe, a link to a file, a link to a folder.
    ASSERT_EQ(mkfifo((Backup + QStringLiteral("/pipe")).toUtf8().constData(), 0600), 0);
    ASSERT_EQ(CreateSymLink(Backup + QStringLiteral("/link.txt"), src + QStringLiteral("/packed.txt")), 0u);
    ASSERT_EQ(CreateSymLink(Backup + QStringLiteral("/linkdir"), src), 0u);

    // With links wanted, "docs.vllink" is listed, and the real folder "docs" is still scanned
    // beside it. The files of a folder come before its subfolders, and packed files are listed,
    // and sorted, by the name they have after the restore.
    ScanFiles(0, TAgeFilter(), true);
    EXPECT_EQ(Lines(), (QStringList{u"root "_s + ShortenPath(Backup, 50) + u" -> T"_s,
                                    u"dir* ./ -> T"_s,
                                    u"link* docs.vllink -> T/docs.vllink"_s,
                                    u"file* packed.txt -> T/packed.txt"_s,
                                    u"file* plain.txt -> T/plain.txt"_s,
                                    u"file* secret.txt -> T/secret.txt"_s,
                                    u"file* zipped.txt -> T/zipped.txt"_s,
                                    u"dir* ./docs -> T/docs"_s,
                                    u"file* inner.txt -> T/docs/inner.txt"_s,
                                    u"empty* ./empty -> T/empty"_s}));
    // USize is the size after unpacking: "packed data" has 11 bytes. FSource keeps the name with
    // ".gz", while the entry's text has already lost it.
    const TFileTransferInfo &gz = Entry(QStringLiteral("packed.txt"));
    EXPECT_TRUE(gz.Compressed);
    EXPECT_FALSE(gz.ZipCompressed);
    EXPECT_EQ(gz.USize, 11);
    EXPECT_EQ(gz.FSource, Backup + QStringLiteral("/packed.txt.gz"));
    // The entry keeps a local date and time. It goes back through a file time to Unix seconds, so
    // that it can be compared with the time set on the source.
    TFileTime ft = 0;
    ASSERT_TRUE(LocalDateTimeToFileTime(ft, gz.FTimeStamp));
    EXPECT_EQ(FileTimeToUnixSeconds(ft), t) << "the time the gzip header keeps";
    const TFileTransferInfo &zip = Entry(QStringLiteral("zipped.txt"));
    EXPECT_TRUE(zip.Compressed && zip.ZipCompressed);
    const TFileTransferInfo &secret = Entry(QStringLiteral("secret.txt"));
    EXPECT_TRUE(secret.Encrypted);
    EXPECT_FALSE(secret.Compressed);
    // Six entries are counted: the five files, "inner.txt" among them, and the link file. Root,
    // folder and empty-folder lines do not count.
    EXPECT_EQ(Count.Entered, 6);
    EXPECT_TRUE(D->ScanErrors.isEmpty()) << D->ScanErrors.join(u'\n').toStdString();

    // Without the unpack options the files come back as they are, and link
    // files only where links are made.
    D->cbGz.SetChecked(false);
    // The two switches are read by the scan itself; no filter has to be built again after changing
    // them. Count is not reset for this second scan, so it must not be compared below.
    D->cbZip.SetChecked(false);
    List.Clear();
    ScanFiles(0, TAgeFilter(), false);
    const QStringList lines = Lines();
    EXPECT_TRUE(lines.contains(u"file* packed.txt.gz -> T/packed.txt.gz"_s)) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(u"file* zipped.txt.zip -> T/zipped.txt.zip"_s));
    EXPECT_FALSE(lines.join(u'\n').contains(u"vllink"_s));
    EXPECT_FALSE(Entry(QStringLiteral("packed.txt.gz")).Compressed);
}

// A gzip file as other programs write it: no sizes subfield of our own.
QByteArray ForeignGzip(const QByteArray &AName)
{
    // The length is given because the header contains zero bytes; built from the bare literal, the
    // array would end at the first of them.
    QByteArray g("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03", 10);
    // The stored name ends with a zero byte, which has to be added by hand, since appending a
    // QByteArray brings only its own bytes.
    g += AName + '\0';
    g += QByteArray("\x03\x00", 2); // an empty final block
    g += QByteArray(8, '\0');       // CRC and size of no data
    return g;
}

TEST_F(RestoreScanTest, StoredNamesNeverNameAnotherFile)
{
    // One source serves all the gzip copies; what differs is the name of the backup file and the
    // name put into its header. An entry should take the name of the file on disk, whatever the
    // header says.
    const QString src = MakeTempDir(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/data"), "data", 1700000000);
    const struct {
        const char *File;  // the backup file
        const char *Stored; // the name its gzip header keeps
    } gz[] = {{"up.gz", "../x"},  {"deep.gz", "a/b"}, {"back.gz", "a\\b"},
              {"dots.gz", ".."}, {"fine.gz", "fine"}, {"a\\b.gz", "a\\b"}};
    // Only "fine.gz" and "a\b.gz" store the name they would have without ".gz". The other four
    // differ from it: two hold a path, one is the parent folder and one is a valid name, but of
    // another file.
    for (const auto &c : gz)
        BackupCopy(src + QStringLiteral("/data"), Backup + u'/' + QLatin1String(c.File), kGz, nullptr,
                   QString::fromLatin1(c.Stored));
    // A user's own .tar.gz, kept as it is by the backup.
    WriteFile(Backup + QStringLiteral("/x.tar.gz"), ForeignGzip("x.tar"));
    // A single-file zip whose entry name was changed to lead upwards.
    WriteFile(src + QStringLiteral("/ab.x"), "zip data");
    // The source is called "ab.x" because that has as many bytes as "../x", which PatchBytes
    // requires.
    BackupCopy(src + QStringLiteral("/ab.x"), Backup + QStringLiteral("/z.zip"), kSingleZip);
    PatchBytes(Backup + QStringLiteral("/z.zip"), "ab.x", "../x");

    ScanFiles();
    // A backslash is a character of a Linux name: a file of such a name comes back
    // as it was. A stored name the backup did not write for the file leads
    // nowhere: the file is unpacked under its own name, and the run gets a
    // line for it.
    EXPECT_EQ(Lines().mid(2), (QStringList{u"file* a\\b -> T/a\\b"_s, u"file* back -> T/back"_s,
                                           u"file* deep -> T/deep"_s, u"file* dots -> T/dots"_s,
                                           u"file* fine -> T/fine"_s, u"file* up -> T/up"_s,
                                           u"file* x.tar.gz -> T/x.tar.gz"_s, u"file* z -> T/z"_s}));
    // The entry has to lead back to its own backup file: the source must begin with the entry's
    // name and a dot, as "z.zip" does for "z".
    for (const char *name : {"back", "up", "z"}) {
        const TFileTransferInfo &e = Entry(QLatin1String(name));
        EXPECT_TRUE(e.Compressed) << name;
        EXPECT_TRUE(e.FSource.startsWith(Backup + u'/' + QLatin1String(name) + u'.')) << e.FSource.toStdString();
    }
    // Five files store another name: "up", "deep", "back" and "dots" from the table, and the
    // patched "z.zip". They are notes and not errors, since the files are restored all the same.
    EXPECT_EQ(D->ScanNotes.filter(u"stores another name"_s).size(), 5) << D->ScanNotes.join(u'\n').toStdString();
    EXPECT_FALSE(Entry(QStringLiteral("x.tar.gz")).Compressed);
    EXPECT_TRUE(Entry(QStringLiteral("fine")).Compressed);
    EXPECT_TRUE(Entry(QStringLiteral("a\\b")).Compressed);
    ExpectInsideTarget();
}

TEST_F(RestoreScanTest, EncryptedFilesAreDecryptedOnlyToARestorableName)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/x\\y"), "secret");
    TEncryption enc(QByteArray("pw"), 3, 4096);
    BackupCopy(src + QStringLiteral("/x\\y"), Backup + QStringLiteral("/x\\y.enc"), 0, &enc);
    // Files no encrypted backup of a file can have been: left as they are.
    for (const char *name : {".enc", "..enc"})
        WriteFile(Backup + u'/' + QLatin1String(name), "not decrypted");
    ScanFiles();
    const struct {
        const char *Text;
        const char *Source;
        bool Encrypted;
    } cases[] = {{"x\\y", "x\\y.enc", true}, {".enc", ".enc", false}, {"..enc", "..enc", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const TFileTransferInfo &e = Entry(QLatin1String(c.Text));
        EXPECT_EQ(e.FSource, Backup + u'/' + QLatin1String(c.Source));
        EXPECT_EQ(e.FDest, Target + u'/' + QLatin1String(c.Text));
        EXPECT_EQ(e.Encrypted, c.Encrypted);
    }
    ExpectInsideTarget();
}

TEST_F(RestoreScanTest, NamesThatDifferInCaseAreTwoFilesUnlessTheTargetFoldsCase)
{
    // "Readme" is the newer file by 100 seconds. On a target that folds case the first one still
    // keeps its place, so the clash is not settled by age as it is for two copies of the same
    // name.
    WriteFile(Backup + QStringLiteral("/README"), "upper", 1700000000);
    WriteFile(Backup + QStringLiteral("/Readme"), "mixed", 1700000100);
    for (const bool caseless : {false, true}) {
        SCOPED_TRACE(caseless);
        Caseless = caseless;
        List.Clear();
        Count = TScanCounters();
        // The test does not clear ScanErrors itself, yet it counts the errors of each round alone.
        // The filter is built again after Caseless has changed and before the scan uses it.
        D->BuildSecCopyFilter();
        ScanFiles();
        // The second file of a clash does not vanish: it turns into an error line, so both modes
        // give two lines here, and only their kind differs.
        const QStringList files = Lines().filter(QRegularExpression(QStringLiteral("^(file|error)")));
        if (!caseless) {
            EXPECT_EQ(files, (QStringList{u"file* README -> T/README"_s, u"file* Readme -> T/Readme"_s}));
            EXPECT_TRUE(D->ScanErrors.isEmpty());
        } else {
            ASSERT_EQ(files.size(), 2);
            EXPECT_EQ(files[0], u"file* README -> T/README"_s);
            EXPECT_TRUE(files[1].startsWith(u"error"_s)) << files[1].toStdString();
            EXPECT_TRUE(files[1].contains(Target + QStringLiteral("/Readme")));
            EXPECT_EQ(D->ScanErrors.size(), 1);
            EXPECT_EQ(Entry(QStringLiteral("README")).FSource, Backup + QStringLiteral("/README"))
                << "the first file keeps its entry, not overwritten by the second";
        }
        EXPECT_EQ(Count.Entered, caseless ? 1 : 2);
    }
}

TEST_F(RestoreScanTest, APackedCopyAndAPlainFileOfOneNameGiveOneEntryTheNewerOne)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    const int64_t t = 1700000000;
    const struct {
        int64_t Plain, Packed;
        const char *Source;
    } cases[] = {{t, t + 100, "a.txt.gz"}, {t + 100, t, "a.txt"}, {t, t, "a.txt"}};
    // Both backup files would be restored as "a.txt", so only one may stay. The newer one wins
    // whichever form it has; on equal times the plain file does.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Source);
        QDir(Backup).removeRecursively();
        WriteFile(Backup + QStringLiteral("/a.txt"), "plain", c.Plain);
        WriteFile(src + QStringLiteral("/a.txt"), "packed", c.Packed);
        BackupCopy(src + QStringLiteral("/a.txt"), Backup + QStringLiteral("/a.txt.gz"), kGz);
        List.Clear();
        Count = TScanCounters();
        ScanFiles();
        // The first two lines are the root and its folder. Comparing the whole rest shows that the
        // loser leaves no second line.
        EXPECT_EQ(Lines().mid(2), QStringList{u"file* a.txt -> T/a.txt"_s});
        EXPECT_EQ(Entry(QStringLiteral("a.txt")).FSource, Backup + u'/' + QLatin1String(c.Source));
        EXPECT_EQ(Count.Entered, 1);
    }
}

TEST_F(RestoreScanTest, TheNewerCopyWinsInTheRepeatedHourOfAutumn)
{
    // 2024-10-27 in central Europe: 02:30 summer time comes before 02:10
    // winter time.
    TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // These are 00:30 and 01:10 UTC, so the winter time is 40 minutes later. The local clock shows
    // 02:30 for the first and 02:10 for the second, and a comparison of local times would pick the
    // older file.
    const int64_t summer0230 = 1729989000, winter0210 = 1729991400;
    D->BakSec.DirPrefix = QStringLiteral("~bak");
    D->BakSec.Selection = {TSecSelection::ssDirs};
    D->cbSecCopies.SetChecked(true);
    const struct {
        int64_t Current, Copy;
        const char *Winner;
    } cases[] = {{winter0210, summer0230, "f.txt"}, {summer0230, winter0210, "~bak-1/f.txt"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Winner);
        QDir(Backup).removeRecursively();
        WriteFile(Backup + QStringLiteral("/f.txt"), "current", c.Current);
        WriteFile(Backup + QStringLiteral("/~bak-1/f.txt"), "copy", c.Copy);
        // The copy folder settings above take effect through this filter, so it has to be built
        // before the scan; otherwise "~bak-1" would not be treated as a copy folder.
        D->BuildSecCopyFilter();
        List.Clear();
        ScanFiles();
        // Both files lead to the same target, because the copy folder drops out of the path. Each
        // of the two rounds swaps the times, so the winner cannot be due to the order of the scan.
        EXPECT_EQ(Entry(QStringLiteral("f.txt")).FSource, Backup + u'/' + QLatin1String(c.Winner));
    }
}

// A status window whose Stop is pressed after a number of looks at it.
class TStoppingStatusWindow : public THeadlessStatusWindow {
public:
    // The window registers itself as the one in use and its destructor takes it out again. It has
    // to live in a block that ends before the test goes on, or later looks would go on counting.
    explicit TStoppingStatusWindow(int ALooks) : FLooks(ALooks) { SetStatusWindow(this); }
    ~TStoppingStatusWindow() override { SetStatusWindow(nullptr); }
    // The first ALooks calls answer false and the next ones true. With 2, the counter goes to 1
    // and 0, both not stopped, and then to -1, which is the stop.
    bool Stopped() const override { return --FLooks < 0; }

private:
    // Mutable because Stopped is const in the base class but has to count its calls.
    mutable int FLooks;
};

TEST_F(RestoreScanTest, StopEndsTheScanAndKeepsWhatWasFound)
{
    for (const char *f : {"a", "b", "c", "sub/d", "sub/e"})
        WriteFile(Backup + u'/' + QLatin1String(f), "x");
    {
        TStoppingStatusWindow status(2);
        ScanFiles();
    }
    const QStringList lines = Lines();
    // Nothing is rolled back on a stop: the folder line and the file "a" stay in the list and in
    // the count, while "b", "c" and "sub" were not reached.
    EXPECT_EQ(lines.mid(1), (QStringList{u"dir* ./ -> T"_s, u"file* a -> T/a"_s})) << "stopped at the third look";
    EXPECT_EQ(Count.Entered, 1);
}

TEST_F(RestoreScanTest, AnUnreadableFolderIsAnErrorAndTheScanGoesOn)
{
    WriteFile(Backup + QStringLiteral("/closed/secret"), "s");
    WriteFile(Backup + QStringLiteral("/open/file"), "f");
    // Root can read a folder whatever its mode, so the scan runs as another user, who has to own
    // the trees. The mode is taken away only after the files are written and handed over.
    ChownTree(Backup);
    ChownTree(Target);
    ASSERT_EQ(Chmod(Backup + QStringLiteral("/closed"), 0), 0u);
    RunUnprivileged([&] {
        ScanFiles();
        const QStringList lines = Lines();
        EXPECT_TRUE(lines.contains(u"file* file -> T/open/file"_s)) << lines.join(u'\n').toStdString();
        // An assertion that fails in here leaves only the lambda, so the mode of the folder is
        // still put back below.
        ASSERT_EQ(D->ScanErrors.size(), 1);
        EXPECT_TRUE(D->ScanErrors[0].contains(Backup + QStringLiteral("/closed")));
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^error"))).size(), 1);
    });
    // The rights are given back so that the temporary tree can be entered and removed.
    Chmod(Backup + QStringLiteral("/closed"), 0755);
}

// ---- Security copies ----

TEST(RestoreSecCopyTest, StripSecDirsRemovesEveryCopyFolderElement)
{
    // Only the beginning of a path element counts, and case does not: "~BAK-2024" is removed,
    // "x~bak" stays. A path that is nothing but a copy folder becomes empty, and the result tells
    // whether something was removed.
    TSecSettings sec;
    sec.DirPrefix = QStringLiteral("~bak");
    const struct {
        const char *Path;
        const char *Result;
        bool Applies;
    } cases[] = {
        {"~bak/a", "a", true},        {"a/~BAK-2024/b", "a/b", true}, {"~bak", "", true},
        {"a/b", "a/b", false},        {"a/x~bak", "a/x~bak", false},   {"", "", false},
    };
    for (const auto &c : cases) {
        QString path = QString::fromLatin1(c.Path);
        EXPECT_EQ(StripSecDirs(sec, path), c.Applies) << c.Path;
        EXPECT_EQ(path, QString::fromLatin1(c.Result)) << c.Path;
    }
    QString path = QStringLiteral("~bak/a");
    // An empty prefix is the beginning of every name. It has to mean "no copy folders", or each
    // element of the path would be removed.
    EXPECT_FALSE(StripSecDirs(TSecSettings(), path));
    EXPECT_EQ(path, QStringLiteral("~bak/a"));
}

TEST_F(RestoreScanTest, SecurityCopiesAreLeftOutUnlessIncluded)
{
    WriteFile(Backup + QStringLiteral("/a.txt"), "a");
    WriteFile(Backup + QStringLiteral("/a.bak.txt"), "old a");
    WriteFile(Backup + QStringLiteral("/b.txt.sync"), "removed b");
    WriteFile(Backup + QStringLiteral("/~bak/c.txt"), "old c");
    // The suffix is recognised in two places: before the extension, as in "a.bak.txt", and at the
    // very end, as in "b.txt.sync".
    D->BakSec.FileSuffix = QStringLiteral("bak");
    D->BakSec.DirPrefix = QStringLiteral("~bak");
    D->SyncSec.FileSuffix = QStringLiteral("sync");
    // Both kinds of copies get the same selection in a round. The switch and the selections are
    // set first, then the filter is built from them, then the scan runs; a filter built earlier
    // would still hold the choice of the last round.
    const auto scan = [&](bool secCopies, TSecSelections include) {
        D->cbSecCopies.SetChecked(secCopies);
        D->BakSec.Selection = include;
        D->SyncSec.Selection = include;
        D->BuildSecCopyFilter();
        List.Clear();
        ScanFiles();
        return Lines().filter(QRegularExpression(QStringLiteral("^file")));
    };
    // Copies are recognised but none are selected, so only "a.txt" is left of the four files.
    EXPECT_EQ(scan(true, {}), (QStringList{u"file* a.txt -> T/a.txt"_s}));
    EXPECT_EQ(scan(true, {TSecSelection::ssFiles}),
              (QStringList{u"file* a.bak.txt -> T/a.bak.txt"_s, u"file* a.txt -> T/a.txt"_s,
                           u"file* b.txt.sync -> T/b.txt.sync"_s}));
    // Included folders lose their element in the target path.
    EXPECT_EQ(scan(true, {TSecSelection::ssDirs}), (QStringList{u"file* a.txt -> T/a.txt"_s, u"file* c.txt -> T/c.txt"_s}));
    // Not taken into account: restored like any other file.
    EXPECT_EQ(scan(false, {}).size(), 4);
}

TEST_F(RestoreScanTest, AnInvalidCopyFolderPrefixIsAnErrorNotAnException)
{
    for (const char *f : {"f", "[sync-1/old", "sub/g"})
        WriteFile(Backup + u'/' + QLatin1String(f), "b");
    for (const char *f : {"f", "old", "sub/g"})
        WriteFile(Target + u'/' + QLatin1String(f), "t");
    // As a wildcard, "[sync*" opens a bracket that is not closed, so it is not a valid pattern.
    // The prefix as plain text is still usable.
    D->SyncSec.DirPrefix = QStringLiteral("[sync");
    D->cbSecCopies.SetChecked(true);
    D->BuildSecCopyFilter();
    // The error comes from building the filter, before any scan has run, and it quotes the pattern
    // so that the user can find the setting.
    ASSERT_EQ(D->ScanErrors.size(), 1);
    EXPECT_TRUE(D->ScanErrors[0].contains(u"[sync*"_s)) << D->ScanErrors[0].toStdString();
    EXPECT_NO_THROW(ScanFiles());
    EXPECT_EQ(Lines().filter(QRegularExpression(QStringLiteral("^file"))),
              (QStringList{u"file* f -> T/f"_s, u"file* g -> T/sub/g"_s}))
        << "the copy folder is still told by its prefix";
    List.Clear();
    int found = 0;
    // "old" is listed because the copy folder "[sync-1" is recognised but not selected: a restore
    // would not bring its file back, so the target's "old" has no counterpart. "f" and "sub/g"
    // have theirs.
    EXPECT_NO_THROW(D->ScanForSync(Backup, Target, found, List));
    EXPECT_EQ(Lines().filter(QRegularExpression(QStringLiteral("^file"))), QStringList{u"file* old -> T/old"_s});
}

TEST_F(RestoreScanTest, NewestCopyWithinTheAgeWindowWins)
{
    D->BakSec.DirPrefix = QStringLiteral("~bak");
    D->BakSec.Selection = {TSecSelection::ssDirs};
    D->cbSecCopies.SetChecked(true);
    const int64_t day = LocalMidnight(2024, 3, 15);
    D->dtpDate.SetDateTime(EncodeDate(2024, 3, 15));
    // The age filter is applied before the newest version is chosen. In mode 1 the current file at
    // +10 is out, and of the copies at -100 and -50 the later one wins. In mode 2 the current file
    // at -10 is out, and +20 wins over +10.
    const struct {
        const char *What;
        int AgeMode;
        int64_t Current, Copy1, Copy2; // times of the current file and two older versions
        const char *Winner;            // source folder of the entry, "" for none
    } cases[] = {
        {"all ages: the newest", 0, day + 300, day + 100, day + 200, ""},
        {"copy newer than the current file", 0, day + 100, day + 300, day + 200, "~bak-1"},
        {"before the date: the current file is too new", 1, day + 10, day - 100, day - 50, "~bak-2"},
        {"before the date, no version old enough", 1, day + 10, day + 20, day + 30, nullptr},
        {"since the date: the newest within", 2, day - 10, day + 20, day + 10, "~bak-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        QDir(Backup).removeRecursively();
        WriteFile(Backup + QStringLiteral("/f.txt"), "current", c.Current);
        WriteFile(Backup + QStringLiteral("/~bak-1/f.txt"), "version 1", c.Copy1);
        WriteFile(Backup + QStringLiteral("/~bak-2/f.txt"), "version 2", c.Copy2);
        D->BuildSecCopyFilter();
        List.Clear();
        Count = TScanCounters();
        ScanFiles(0, D->GetAgeFilter(c.AgeMode));
        // The entry is looked up by its destination, as all versions share it. An index is
        // expected even where no version fits the age: the scan then keeps an entry of type
        // ftNone, which is not counted.
        const int i = List.IndexOfDestFile(Target + QStringLiteral("/f.txt"));
        ASSERT_GE(i, 0);
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (!c.Winner) {
            EXPECT_EQ(e.FType, TFileType::ftNone) << "only a placeholder";
            EXPECT_EQ(Count.Entered, 0);
            continue;
        }
        EXPECT_EQ(e.FType, TFileType::ftFile);
        // An empty Winner means the current file, since joining it to the backup folder adds
        // nothing. It differs from a null Winner, which means that no version was taken and was
        // dealt with above.
        EXPECT_EQ(e.FSource, JoinPath(JoinPath(Backup, QLatin1String(c.Winner)), QStringLiteral("f.txt")));
        EXPECT_EQ(Count.Entered, 1);
        // The versions that lost must leave no line of their own, or the file would be restored
        // more than once.
        EXPECT_EQ(Lines().filter(QStringLiteral("f.txt")).size(), 1) << Lines().join(u'\n').toStdString();
    }
}

TEST(RestoreKeepNewestTest, OnlyTheNewestOfEachNameInAFolderStaysSelected)
{
    TFileTransferList list;
    // A folder entry opens a group, and the files after it belong to that folder until the next
    // one.
    list.AddAndSelectItem(QStringLiteral("./"), TFileType::ftDir, QString(), QStringLiteral("/t"), 0, 0);
    const int a1 = list.AddAndSelectItem(QStringLiteral("a"), TFileType::ftFile, QStringLiteral("1"), QStringLiteral("/t/a"), 10, 0);
    const int a2 = list.AddAndSelectItem(QStringLiteral("a"), TFileType::ftFile, QStringLiteral("2"), QStringLiteral("/t/a"), 30, 0);
    const int a3 = list.AddAndSelectItem(QStringLiteral("a"), TFileType::ftFile, QStringLiteral("3"), QStringLiteral("/t/a"), 20, 0);
    const int b1 = list.AddAndSelectItem(QStringLiteral("b"), TFileType::ftFile, QStringLiteral("1"), QStringLiteral("/t/b"), 5, 0);
    const int b2 = list.AddAndSelectItem(QStringLiteral("b"), TFileType::ftFile, QStringLiteral("2"), QStringLiteral("/t/b"), 5, 0);
    // Times of the same second are equal: the first one stays.
    const TDateTime second = EncodeDate(2024, 3, 15) + 10.0 / 86400;
    // The two times are 10.1 and 10.4 seconds into the minute. The second is later by 0.3 seconds,
    // but both fall into the same whole second, so the first entry stays selected.
    const int c1 = list.AddAndSelectItem(QStringLiteral("c"), TFileType::ftFile, QStringLiteral("1"),
                                         QStringLiteral("/t/c"), second + 0.1 / 86400, 0);
    const int c2 = list.AddAndSelectItem(QStringLiteral("c"), TFileType::ftFile, QStringLiteral("2"),
                                         QStringLiteral("/t/c"), second + 0.4 / 86400, 0);
    list.AddAndSelectItem(QStringLiteral("./s"), TFileType::ftDir, QString(), QStringLiteral("/t/s"), 0, 0);
    // This "a" is older than all of those above, but it lies in another folder. It has to stay
    // selected, because names are compared within one folder only.
    const int s1 = list.AddAndSelectItem(QStringLiteral("a"), TFileType::ftFile, QStringLiteral("s"), QStringLiteral("/t/s/a"), 1, 0);
    KeepNewestPerName(list);
    const struct {
        int Index;
        bool Selected;
    } expect[] = {{a1, false}, {a2, true}, {a3, false}, {b1, true}, {b2, false}, {c1, true}, {c2, false}, {s1, true}};
    for (const auto &e : expect)
        EXPECT_EQ(list.GetSelected(e.Index), e.Selected) << e.Index;
    // Index 0 is the first folder entry. Clearing the marks of older files must not touch the
    // folders they lie in.
    EXPECT_TRUE(list.GetSelected(0)) << "folders keep their mark";
}

// ---- Zip archives ----

// An archive AZip of the files below ADir (folders with their entries).
void WriteZip(const QString &AZip, const QString &ADir, const QStringList &AFiles, const QByteArray &APassword = {},
              bool AEncryptNames = false)
{
    // A key mode is given only together with a password; without one it is 0 and the archive is
    // written in the open.
    TZipWrite zip(AZip, ADir, APassword, APassword.isEmpty() ? 0 : 3, 4096);
    zip.SetEncryptNames(AEncryptNames);
    for (const QString &f : AFiles) {
        // A slash at the end of a name asks for an entry of the folder itself. It is cut off
        // before the path is joined, since AddDir is given the plain folder path.
        if (f.endsWith(u'/'))
            zip.AddDir(JoinPath(ADir, f.chopped(1)));
        else
            zip.AddFile(JoinPath(ADir, f), true);
    }
    // The directory of a zip comes after its entries and lists them, so it can be written only
    // when the last one has been added.
    zip.WriteDirectory();
}

TEST_F(RestoreScanTest, ZipPerDirectoryKeepsEmptyFilesAndStopsBelowAnUnreadableArchive)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/a.txt"), "a", 1700000000);
    WriteFile(src + QStringLiteral("/empty"), QByteArray(), 1700000000);
    WriteFile(src + QStringLiteral("/folder/inner"), "inner");
    QDir().mkpath(Backup + QStringLiteral("/good/deeper"));
    QDir().mkpath(Backup + QStringLiteral("/bad/deeper"));
    // This archive also holds a folder with a file in it. When each folder of the backup has its
    // own archive, only the entries at the top of an archive count, so neither of the two may
    // appear in the list.
    WriteZip(Backup + QStringLiteral("/Data.zip"), src, {u"a.txt"_s, u"empty"_s, u"folder/"_s, u"folder/inner"_s});
    WriteZip(Backup + QStringLiteral("/good/Data.zip"), src, {u"a.txt"_s});
    // All this archive holds is a file inside a folder, so nothing of it is taken. Both the folder
    // and the archive are then listed as "empty".
    WriteZip(Backup + QStringLiteral("/good/deeper/Data.zip"), src, {u"folder/inner"_s});
    WriteFile(Backup + QStringLiteral("/bad/Data.zip"), "no archive at all");
    // A good archive below a folder whose own archive cannot be read. It must not be reached: the
    // scan goes no deeper in "bad", but it does go on with "good".
    WriteZip(Backup + QStringLiteral("/bad/deeper/Data.zip"), src, {u"a.txt"_s});

    D->ScanZipPerDirectory(Backup, QStringLiteral("Data.zip"), Count, List, TAgeFilter(), 0, QString(), Target);
    const QStringList lines = Lines();
    const QString base = Backup + QStringLiteral("/");
    QStringList expected{u"root "_s + ShortenPath(Backup, 50) + u" -> T"_s,
                         u"dir* ./ -> T"_s,
                         u"zipname* "_s + base + u"Data.zip -> T"_s,
                         u"file* a.txt -> T/a.txt"_s,
                         u"file* empty -> T/empty"_s,
                         u"dir* ./bad -> T/bad"_s};
    // The lines are taken by index below, so a list that is too short has to end the test here.
    ASSERT_GE(lines.size(), 8) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.mid(0, 6), expected);
    EXPECT_TRUE(lines[6].startsWith(u"error"_s)) << lines[6].toStdString();
    EXPECT_TRUE(lines[6].contains(base + u"bad/Data.zip"_s));
    EXPECT_EQ(lines.mid(7), (QStringList{u"dir* ./good -> T/good"_s,
                                         u"zipname* "_s + base + u"good/Data.zip -> T/good"_s,
                                         u"file* a.txt -> T/good/a.txt"_s,
                                         u"empty* ./good/deeper -> T/good/deeper"_s,
                                         u"empty* "_s + base + u"good/deeper/Data.zip -> T/good/deeper"_s}))
        << "entries in folders of an archive are left out; nothing below bad/";
    EXPECT_EQ(D->ScanErrors.size(), 1);
    // Three files are entered: "a.txt" and "empty" from the first archive, and "a.txt" from the
    // one in "good".
    EXPECT_EQ(Count.Entered, 3);
}

TEST_F(RestoreScanTest, FolderArchivesAreFoundByTheirLiteralName)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    for (const char *f : {"a", "b", "c", "d"})
        WriteFile(src + u'/' + QLatin1String(f), f);
    // Read as a wildcard, "Set[a].zip" would match "Seta.zip" and not the archive of that name,
    // and "Bad[.zip" would be no valid pattern at all. Each archive holds a different file, so the
    // names taken tell which archives were opened.
    const struct {
        const char *Archive;
        std::vector<std::pair<const char *, const char *>> Zips; // archive path, the file it holds
        QStringList Taken;
    } cases[] = {
        {"Set[a].zip",
         {{"Set[a].zip", "a"}, {"Seta.zip", "b"}, {"set[a].zip", "c"}, {"sub/Set[a].ZIP", "d"}},
         {u"T/a"_s, u"T/sub/d"_s}},
        {"Bad[.zip", {{"Bad[.zip", "a"}, {"Bad.zip", "b"}}, {u"T/a"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Archive);
        QDir(Backup).removeRecursively();
        for (const auto &[zip, file] : c.Zips) {
            QDir().mkpath(QFileInfo(Backup + u'/' + QLatin1String(zip)).path());
            WriteZip(Backup + u'/' + QLatin1String(zip), src, {QLatin1String(file)});
        }
        // In the first folder both "Set[a].zip" and "set[a].zip" exist, and only the exact
        // spelling is used. In "sub" there is just "Set[a].ZIP", which is accepted although its
        // case differs.
        List.Clear();
        EXPECT_NO_THROW(D->ScanZipPerDirectory(Backup, QLatin1String(c.Archive), Count, List, TAgeFilter(), 0,
                                               QString(), Target));
        QStringList taken;
        // The destination begins at the fourth field: "file* a -> T/a" gives "T/a".
        for (const QString &line : Lines().filter(QRegularExpression(QStringLiteral("^file"))))
            taken << line.section(u' ', 3);
        EXPECT_EQ(taken, c.Taken);
        EXPECT_TRUE(D->ScanErrors.isEmpty()) << D->ScanErrors.join(u'\n').toStdString();
    }
}

TEST_F(RestoreScanTest, SingleArchiveEntriesGoBelowTheTargetOnly)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/Dir/a"), "a");
    WriteFile(src + QStringLiteral("/dir/b"), "b");
    WriteFile(src + QStringLiteral("/Dir/c"), "c");
    WriteFile(src + QStringLiteral("/zz/x"), "x");
    const QString zip = Backup + QStringLiteral("/All.zip");
    // "Dir" and "dir" are two folders, and the entries return to "Dir" after "dir". Each change of
    // folder starts a new folder line, so "Dir" appears twice.
    WriteZip(zip, src, {u"Dir/"_s, u"Dir/a"_s, u"dir/b"_s, u"Dir/c"_s, u"zz/x"_s});
    // Entry "zz/x" becomes "../x" in both headers.
    PatchBytes(zip, "zz/x", "../x");

    D->ScanZipArchive(Backup, QStringLiteral("All.zip"), Count, List, TAgeFilter(), 0, Target);
    const QStringList lines = Lines();
    // Nine lines: root, archive, three folder lines, three files, and the error for the entry that
    // would lead out of the target.
    ASSERT_EQ(lines.size(), 9) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.mid(0, 8), (QStringList{u"root All.zip -> T"_s, u"zipname* ./ -> T"_s, u"dir* ./Dir -> T/Dir"_s,
                                            u"file* a -> T/Dir/a"_s, u"dir* ./dir -> T/dir"_s,
                                            u"file* b -> T/dir/b"_s, u"dir* ./Dir -> T/Dir"_s,
                                            u"file* c -> T/Dir/c"_s}));
    EXPECT_TRUE(lines[8].startsWith(u"error"_s)) << lines[8].toStdString();
    EXPECT_EQ(D->ScanErrors.size(), 1);
    // DirIndex is not the position in the list, where the line "./dir" stands at 4.
    EXPECT_EQ(Entry(QStringLiteral("b")).DirIndex, 2);
    EXPECT_TRUE(Entry(QStringLiteral("b")).FromZip);
    ExpectInsideTarget();
}

TEST_F(RestoreScanTest, ArchiveEntriesThatDifferInCaseOnCaseFoldingTargets)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/README"), "upper");
    WriteFile(src + QStringLiteral("/Readme"), "mixed");
    WriteZip(Backup + QStringLiteral("/Data.zip"), src, {u"README"_s, u"Readme"_s});
    // Both ways of reading an archive run with and without folding of case, four rounds in all,
    // and have to agree. The first name is entered in each round; the second becomes an error only
    // where it would land on the first.
    for (const bool caseless : {false, true}) {
        for (const bool perFolder : {false, true}) {
            SCOPED_TRACE(QStringLiteral("caseless %1, per folder %2").arg(caseless).arg(perFolder).toStdString());
            Caseless = caseless;
            D->BuildSecCopyFilter();
            List.Clear();
            if (perFolder)
                D->ScanZipPerDirectory(Backup, QStringLiteral("Data.zip"), Count, List, TAgeFilter(), 0, QString(),
                                       Target);
            else
                D->ScanZipArchive(Backup, QStringLiteral("Data.zip"), Count, List, TAgeFilter(), 0, Target);
            const QStringList files = Lines().filter(QRegularExpression(QStringLiteral("^(file|error)")));
            ASSERT_EQ(files.size(), 2) << Lines().join(u'\n').toStdString();
            EXPECT_EQ(files[0], u"file* README -> T/README"_s);
            if (caseless)
                EXPECT_TRUE(files[1].startsWith(u"error"_s)) << files[1].toStdString();
            else
                EXPECT_EQ(files[1], u"file* Readme -> T/Readme"_s);
            EXPECT_EQ(D->ScanErrors.size(), caseless ? 1 : 0);
        }
    }
}

TEST_F(RestoreScanTest, ArchivePasswordsFixedAskedRetriedAndDeclined)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/a"), "a");
    WriteZip(Backup + QStringLiteral("/open.zip"), src, {u"a"_s});
    WriteZip(Backup + QStringLiteral("/names.zip"), src, {u"a"_s}, "right", true);
    // This object answers the password question in place of a user and keeps the text of each one.
    // Until an answer is set, it declines.
    TPasswordAnswers answers;
    // An archive that is missing gives 3 and one that can be read gives 1. Neither case may bring
    // up a question.
    EXPECT_EQ(D->CheckZipPassword(Backup, QStringLiteral("missing.zip")), 3);
    EXPECT_EQ(D->CheckZipPassword(Backup, QStringLiteral("open.zip")), 1);
    EXPECT_TRUE(answers.Questions.isEmpty());

    // The fixed password is tried before anyone is asked. If it fits, it becomes the password in
    // use, and KeyMode is taken over from the archive, which WriteZip wrote with mode 3.
    D->DefPwd = QStringLiteral("right");
    EXPECT_EQ(D->CheckZipPassword(Backup, QStringLiteral("names.zip")), 1);
    EXPECT_EQ(D->CryptPwd, QStringLiteral("right"));
    EXPECT_EQ(D->KeyMode, 3);
    EXPECT_TRUE(answers.Questions.isEmpty());

    // Both passwords are cleared, since the check above has filled CryptPwd with the right one and
    // the archive would open without a question.
    D->DefPwd.clear();
    D->CryptPwd.clear();
    EXPECT_NE(D->CheckZipPassword(Backup, QStringLiteral("names.zip")), 1);
    EXPECT_TRUE(D->ScanPasswordDeclined);
    ASSERT_EQ(answers.Questions.size(), 1);
    EXPECT_TRUE(answers.Questions[0].contains(u"has encrypted filenames"_s));

    // A wrong password is asked again; the right one reads the names.
    D->BuildSecCopyFilter();
    D->CryptPwd = QStringLiteral("wrong");
    answers.Answer = mrOk;
    answers.Typed = QStringLiteral("right");
    D->ScanZipArchive(Backup, QStringLiteral("names.zip"), Count, List, TAgeFilter(), 0, Target);
    EXPECT_TRUE(answers.Questions.last().contains(u"is invalid"_s));
    EXPECT_TRUE(Lines().contains(u"file* a -> T/a"_s)) << Lines().join(u'\n').toStdString();
    // The flag was still set from the refusal above, so this also shows that a scan that ends well
    // resets it.
    EXPECT_FALSE(D->ScanPasswordDeclined);

    // Declined: the archive is left out, and the run learns of it.
    List.Clear();
    // The last scan ended with the right password, so a wrong one is set again to bring up the
    // question.
    D->CryptPwd = QStringLiteral("wrong");
    answers.Answer = mrCancel;
    D->ScanZipArchive(Backup, QStringLiteral("names.zip"), Count, List, TAgeFilter(), 0, Target);
    EXPECT_TRUE(D->ScanPasswordDeclined);
    EXPECT_TRUE(Lines().filter(QRegularExpression(QStringLiteral("^(file|zipname)"))).isEmpty());
}

// ---- Synchronisation ----

TEST_F(RestoreScanTest, SyncListsOnlyTargetFilesWithoutCounterpart)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/renamed"), "r");
    // The contents are just one letter, neither packed nor encrypted. The target's files are
    // matched by name: "packed" has "packed.gz" and "secret" has "secret.enc", while "kept.enc" is
    // matched as it stands.
    for (const char *f : {"plain", "packed.gz", "secret.enc", "kept.enc", "sub/inner"})
        WriteFile(Backup + u'/' + QLatin1String(f), "b");
    BackupCopy(src + QStringLiteral("/renamed"), Backup + QStringLiteral("/other.gz"), kGz, nullptr,
               QStringLiteral("renamed"));
    WriteFile(Backup + QStringLiteral("/lnk.vllink"), "info");
    // "other.gz" comes back under its own name, whatever its header says.
    for (const char *f : {"plain", "packed", "secret", "kept.enc", "other", "stale", "sub/inner", "sub/stale2",
                          "only/stale3"})
        WriteFile(Target + u'/' + QLatin1String(f), "t");
    // Links in the target are not offered. "lnk" has its counterpart in "lnk.vllink", "filelink"
    // has none and is still left out, and the files behind "lnk" do not appear either.
    ASSERT_EQ(CreateSymLink(Target + QStringLiteral("/lnk"), src), 0u);
    ASSERT_EQ(CreateSymLink(Target + QStringLiteral("/filelink"), src + QStringLiteral("/renamed")), 0u);
    // The backup itself inside the target is never a candidate.
    const QString inner = Target + QStringLiteral("/inner-backup");
    ASSERT_EQ(CreateSymLink(inner, Backup), 0u);

    int found = 0;
    D->ScanForSync(Backup, Target, found, List);
    QStringList files = Lines().filter(QRegularExpression(QStringLiteral("^file")));
    // Only the three files without a counterpart are listed, first those of the folder itself,
    // then those of its subfolders.
    EXPECT_EQ(files, (QStringList{u"file* stale -> T/stale"_s, u"file* stale3 -> T/only/stale3"_s,
                                  u"file* stale2 -> T/sub/stale2"_s}));
    EXPECT_EQ(found, 3);

    // Restoring to the source folders: only folders the backup has, so a
    // drive's other folders are never looked into.
    List.Clear();
    found = 0;
    // In this mode "only/stale3" drops out, because the backup has no folder "only".
    D->rbOrigin.SetChecked(true);
    D->ScanForSync(Backup, Target, found, List);
    files = Lines().filter(QRegularExpression(QStringLiteral("^file")));
    EXPECT_EQ(files, (QStringList{u"file* stale -> T/stale"_s, u"file* stale2 -> T/sub/stale2"_s}));
}

TEST_F(RestoreScanTest, SyncNeverListsTheBackupInsideTheTargetNorFilesOfFoldersWithoutBackupFiles)
{
    // The backup lies in the target: a synchronisation must not offer it.
    const QString target = MakeTempDir(QStringLiteral("home"));
    const QString backup = target + QStringLiteral("/Backups/Drvroot");
    WriteFile(backup + QStringLiteral("/docs/a"), "a");
    WriteFile(target + QStringLiteral("/docs/a"), "a");
    WriteFile(target + QStringLiteral("/docs/mine"), "m");
    WriteFile(target + QStringLiteral("/top-file"), "t");
    int found = 0;
    D->rbOrigin.SetChecked(true);
    D->ScanForSync(backup, target, found, List);
    for (int i = 0; i < List.Count(); ++i)
        EXPECT_FALSE(List.GetFileTransferInfo(i).FDest.contains(u"/Backups/"_s)) << List.Strings(i).toStdString();
    // The one file is "docs/mine": "docs/a" has a counterpart, and "top-file" lies in a folder for
    // which the backup holds no files.
    EXPECT_EQ(found, 1) << Lines().join(u'\n').toStdString();
    EXPECT_EQ(List.IndexOfDestFile(target + QStringLiteral("/top-file")), -1)
        << "the backup's root holds no files: the target's root is not looked into";
    EXPECT_GE(List.IndexOfDestFile(target + QStringLiteral("/docs/mine")), 0);

    // A selected directory is synchronised as a whole, the backup aside.
    List.Clear();
    found = 0;
    D->rbOrigin.SetChecked(false);
    D->ScanForSync(backup, target, found, List);
    // Now "top-file" counts too, next to "docs/mine". The backup's own "a" below "Backups" would
    // be a third and must not appear.
    EXPECT_EQ(found, 2) << Lines().join(u'\n').toStdString();
    for (int i = 0; i < List.Count(); ++i)
        EXPECT_FALSE(List.GetFileTransferInfo(i).FDest.contains(u"/Backups/"_s)) << List.Strings(i).toStdString();
}

TEST_F(RestoreScanTest, SyncKeepsFilesRestoredFromSecurityCopyFolders)
{
    // Without the copy folder in their paths, these files are "old.txt", "sub/gone.txt" and
    // "sub/sep.txt" in the target, whether the copy folder lies at the top, inside a folder or
    // above one.
    for (const char *f : {"now.txt", "~bak-1/old.txt", "sub/~bak-2/gone.txt", "~bak-3/sub/sep.txt"})
        WriteFile(Backup + u'/' + QLatin1String(f), "b");
    for (const char *f : {"now.txt", "old.txt", "sub/gone.txt", "sub/sep.txt", "stale.txt"})
        WriteFile(Target + u'/' + QLatin1String(f), "t");
    D->BakSec.DirPrefix = QStringLiteral("~bak");
    D->BakSec.Selection = {TSecSelection::ssDirs};
    const struct {
        bool SecCopies;
        QStringList Listed;
    } cases[] = {
        {true, {u"stale.txt"_s}},
        {false, {u"old.txt"_s, u"stale.txt"_s, u"gone.txt"_s, u"sep.txt"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.SecCopies);
        // With the switch off, "~bak-1" is a folder like any other. Its file would be restored to
        // "~bak-1/old.txt", so the target's "old.txt" has no counterpart and is listed with the
        // other two.
        D->cbSecCopies.SetChecked(c.SecCopies);
        D->BuildSecCopyFilter();
        List.Clear();
        int found = 0;
        D->ScanForSync(Backup, Target, found, List);
        QStringList listed;
        for (const QString &line : Lines().filter(QRegularExpression(QStringLiteral("^file"))))
            listed << line.section(u' ', 1, 1);
        EXPECT_EQ(listed, c.Listed);
    }
}

TEST_F(RestoreScanTest, SyncComparesCaselessOnTargetsThatFoldCase)
{
    WriteFile(Backup + QStringLiteral("/Readme"), "b");
    WriteFile(Target + QStringLiteral("/README"), "t");
    for (const bool caseless : {false, true}) {
        Caseless = caseless;
        List.Clear();
        int found = 0;
        D->ScanForSync(Backup, Target, found, List);
        // "README" finds "Readme" as its counterpart only where the target folds case; otherwise
        // they are two files and the target's one is listed.
        EXPECT_EQ(found, caseless ? 0 : 1) << caseless;
    }
}


// Destinations of the files a synchronisation lists, relative to the target.
QStringList ListedFiles(const QStringList &ALines)
{
    // The fourth field and the rest are taken, counted by spaces, so the file names in these tests
    // must not contain any.
    QStringList out;
    for (const QString &line : ALines.filter(QRegularExpression(QStringLiteral("^file"))))
        out << line.section(u' ', 3);
    return out;
}

TEST_F(RestoreScanTest, SyncFindsBackupFoldersByTheirOwnSpellingOnCaselessTargets)
{
    const QString src = MakeTempDir(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/z.txt"), "z");
    // The backup lies on a file system that tells case apart, while the walk comes from the
    // target's "DOCS". The folder therefore has to be opened by the backup's own spelling, "Docs",
    // or nothing in it would be found.
    WriteFile(Backup + QStringLiteral("/Docs/a.txt"), "a");
    BackupCopy(src + QStringLiteral("/z.txt"), Backup + QStringLiteral("/Docs/z.txt.zip"), kSingleZip);
    for (const char *f : {"DOCS/a.txt", "DOCS/z.txt", "DOCS/stale"})
        WriteFile(Target + u'/' + QLatin1String(f), "t");
    const struct {
        bool Caseless;
        QStringList Listed;
    } cases[] = {
        {true, {u"T/DOCS/stale"_s}},
        {false, {u"T/DOCS/a.txt"_s, u"T/DOCS/stale"_s, u"T/DOCS/z.txt"_s}},
    };
    // With case folded, "a.txt" and the packed "z.txt" are found in "Docs" and only "stale" is
    // left. Without it, "DOCS" has no folder in the backup, so its three files are listed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Caseless);
        Caseless = c.Caseless;
        List.Clear();
        int found = 0;
        D->ScanForSync(Backup, Target, found, List);
        EXPECT_EQ(ListedFiles(Lines()), c.Listed);
    }
}

TEST_F(RestoreScanTest, SyncKeepsFilesOfSecurityCopyFoldersAtEveryLevel)
{
    // Backup file, and the target file it is restored to.
    const std::pair<const char *, const char *> copies[] = {
        {"r1/~bak-1/rest/f", "r1/rest/f"}, // a copy folder between two folders
        {"~bak-2/r1/rest/g", "r1/rest/g"}, // at the base
        {"r1/rest/~bak-3/h", "r1/rest/h"}, // beside the files
        {"r1/~sync-1/rest/i", "r1/rest/i"},
        {"e/~sync-2/sub/j", "e/sub/j"},
    };
    // Both sides are written from the same table, so each of the five target files has exactly one
    // source, and that source lies in a copy folder.
    for (const auto &[backup, target] : copies) {
        WriteFile(Backup + u'/' + QLatin1String(backup), "b");
        WriteFile(Target + u'/' + QLatin1String(target), "t");
    }
    WriteFile(Target + QStringLiteral("/r1/rest/stale"), "t");
    WriteFile(Target + QStringLiteral("/e/sub/stale"), "t");
    D->BakSec.DirPrefix = QStringLiteral("~bak");
    D->SyncSec.DirPrefix = QStringLiteral("~sync");
    D->cbSecCopies.SetChecked(true);
    const struct {
        TSecSelections Include;
        QStringList Listed;
    } cases[] = {
        {{TSecSelection::ssDirs}, {u"T/e/sub/stale"_s, u"T/r1/rest/stale"_s}},
        // Copy folders a restore leaves out are no counterparts.
        {{},
         {u"T/e/sub/j"_s, u"T/e/sub/stale"_s, u"T/r1/rest/f"_s, u"T/r1/rest/g"_s, u"T/r1/rest/h"_s,
          u"T/r1/rest/i"_s, u"T/r1/rest/stale"_s}},
    };
    // With the folders selected, only the two stale files are listed. With nothing selected the
    // five restored files lose their counterparts, which makes seven.
    for (const auto &c : cases) {
        D->BakSec.Selection = c.Include;
        D->SyncSec.Selection = c.Include;
        D->BuildSecCopyFilter();
        List.Clear();
        int found = 0;
        D->ScanForSync(Backup, Target, found, List);
        EXPECT_EQ(ListedFiles(Lines()), c.Listed);
        EXPECT_TRUE(D->ScanErrors.isEmpty()) << D->ScanErrors.join(u'\n').toStdString();
    }
}

TEST_F(RestoreScanTest, SyncToSourceFoldersSkipsFoldersWhoseBackupHoldsNoFiles)
{
    // Only the time stamp and a link's information: no files.
    for (const char *f : {"docs/$TimeStamp.vlu", "docs/l.vllink", "docs/sub/a"})
        WriteFile(Backup + u'/' + QLatin1String(f), "b");
    for (const char *f : {"docs/mine", "docs/sub/a", "docs/sub/stale"})
        WriteFile(Target + u'/' + QLatin1String(f), "t");
    // In this mode a folder counts only if the backup has files of its own in it. "docs" has none,
    // so "docs/mine" is not listed, but the walk still goes on to "docs/sub", which has "a". The
    // time stamp file is recognised here in another case than in the scan test above.
    D->rbOrigin.SetChecked(true);
    int found = 0;
    D->ScanForSync(Backup, Target, found, List);
    EXPECT_EQ(ListedFiles(Lines()), QStringList{u"T/docs/sub/stale"_s});
}

TEST_F(RestoreScanTest, SyncGivesNoVerdictWhereAnUnreadableCopyFolderBelongs)
{
    for (const char *f : {"now.txt", "sub/cur.txt", "sub/~bak-1/old.txt"})
        WriteFile(Backup + u'/' + QLatin1String(f), "b");
    // "sub/old.txt" is really in the copy folder, "sub/other.txt" and "sub/deeper/x" are not.
    // While that folder cannot be read, the three cannot be told apart, so none of them may be
    // listed.
    for (const char *f : {"now.txt", "stale.txt", "sub/cur.txt", "sub/old.txt", "sub/other.txt", "sub/deeper/x"})
        WriteFile(Target + u'/' + QLatin1String(f), "t");
    D->BakSec.DirPrefix = QStringLiteral("~bak");
    D->BakSec.Selection = {TSecSelection::ssDirs};
    D->cbSecCopies.SetChecked(true);
    D->BuildSecCopyFilter();
    ChownTree(Backup);
    ChownTree(Target);
    // The mode is changed last, after the trees have their new owner, and the check runs as that
    // user because root would read the folder all the same.
    ASSERT_EQ(Chmod(Backup + QStringLiteral("/sub/~bak-1"), 0), 0u);
    RunUnprivileged([&] {
        int found = 0;
        D->ScanForSync(Backup, Target, found, List);
        // Files from "sub/~bak-1" belong below "sub", so only that part of the target is left
        // without a verdict. "stale.txt" lies at the top, where the comparison is complete, and is
        // still listed.
        EXPECT_EQ(ListedFiles(Lines()), QStringList{u"T/stale.txt"_s});
        ASSERT_EQ(D->ScanErrors.size(), 1);
        EXPECT_TRUE(D->ScanErrors[0].contains(Backup + QStringLiteral("/sub/~bak-1")));
    });
    // Put back outside the lambda, so that it happens even when an assertion in there has failed
    // and the tree can be removed.
    Chmod(Backup + QStringLiteral("/sub/~bak-1"), 0755);
}

} // namespace
} // namespace vl
