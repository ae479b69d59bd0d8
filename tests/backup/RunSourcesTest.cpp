// The source entry loop of a run on real folders: where each method puts an
// entry, unavailable sources, clearing (overlaps, once a day), removal of
// empty destinations, and the zip archives of methods 4 and 5 (names, a
// failed or cancelled archive never replacing the previous one, archive
// bits reset only once the archive is in place).
#include "backup/editor/BackupForm.h"
#include "FormLogFixture.h"

#include "backup/run/BackupEngine.h"
#include "backup/run/RunContext.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/ExtFileTools.h"
#include "engine/ZipRead.h"
#include "engine/ZipWrite.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

// Cuts the path at its last slash and creates that folder chain first, so a test can name a file
// in a folder that does not exist yet. The path must contain a slash: without one, left(-1)
// returns the whole string and a folder would take the file's own name.
void Put(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(APath.left(APath.lastIndexOf(QLatin1Char('/'))));
    WriteBytes(APath, AData);
}

// Holds a source tree and a destination tree for one test. A test fills Src, adds entries, sets
// Form.DestMode and other options, runs, then checks files, counters and log. Form, Dir and Log()
// come from the base fixture.
class RunSourcesTest : public FormLogTest {
protected:
    void SetUp() override
    {
        FormLogTest::SetUp();
        Src = MakeTempDir(u"src"_s);
        Dst = Dir + u"/dst"_s;
        QDir().mkpath(Dst);
        Form.Run().BaseDir = Dst;
        Form.TargetType = TFileSystem::fsExt4;
        Form.DriveId = u"Drv?"_s;
        Form.ZipName = u"backup.zip"_s;
        Form.Run().StartTime = Now();
        // Heute is the whole-day part of the start time, as a TDateTime counts days: 45000.75
        // gives 45000. It is derived once here, so the start time must stay the same for the rest
        // of the test.
        Form.Heute = std::floor(Form.Run().StartTime);
        // Starts from 0, so that the exit code 3 expected by the test of an unavailable source can
        // come from nothing but its own run.
        ProgExitCode = 0;
    }
    // The path goes in twice, as the item's text and as SPath of its list, and the two must agree.
    // The folder need not exist yet.
    int AddSource(const QString &APath)
    {
        TExtensionList list{TTimePeriod(), TSubDirMode::sdmNormal};
        list.SPath = APath;
        return Form.SelectedDirBox.Add(APath, std::move(list));
    }
    // Where methods 0 and 1 put APath below the destination.
    static QString Below(const QString &APath) { return WithTrailingDelimiter(PathBelowDrive(APath)); }
    // Derived from DriveId and the drive of the source. With the pattern "Drv?" a source on the
    // root drive gives "Drvroot", the name the method 5 test also expects.
    QString DriveFolder() const { return DriveSubdirName(Form.DriveId, DriveOfPath(Src)); }
    // A fresh run object, as every run starts with, on the same destination.
    void NewRun()
    {
        // Read before NewRun() and put back afterwards, so that the start time still matches the
        // day stored in Heute.
        const TDateTime started = R.StartTime;
        Form.LastRun().NewRun().BaseDir = Dst;
        R.StartTime = started;
    }
    // The two halves must run in this order: the first handles the entries, the second puts the
    // archive of method 4 under its final name. Some tests call the halves themselves to look at
    // or disturb the temporary file in between.
    void Run()
    {
        Form.LastRun().BackupSourceEntries(R);
        Form.LastRun().FinishRunArchive(R);
    }
    // ReadDirectory() has to come before Count() and Filename(). The names are returned as the
    // reader gives them, without converting the separators.
    QStringList ZipEntries(const QString &AZip)
    {
        TZipRead zip(AZip, QByteArray(), 0, 0);
        zip.ReadDirectory();
        QStringList names;
        for (int i = 0; i < zip.Count(); ++i)
            names << zip.Filename(i);
        return names;
    }

    // Bound once to the form's run object, so it relies on NewRun() renewing that object in place
    // and not swapping it for another.
    TBackupRun::TRunContext &R = Form.Run();
    QString Src, Dst;
};

// Methods 0 and 1 rebuild the source path, 0 with the drive folder in front. Method 2 puts the
// content straight into the destination and 3 below the entry's last folder name. Methods 6 and 7
// use the folders of 0 and 1 but place an archive there.
TEST_F(RunSourcesTest, EachMethodPutsTheEntryInItsDestination)
{
    const QString docs = Src + u"/Docs"_s;
    Put(docs + u"/a.txt"_s, "aaaa");
    struct Case {
        int Mode;
        QString Expected; // below Dst
    } cases[] = {
        {0, DriveFolder() + Below(docs) + u"a.txt"_s}, {1, Below(docs) + u"a.txt"_s},
        {2, u"a.txt"_s},                                 {3, u"Docs/a.txt"_s},
        {6, DriveFolder() + Below(docs) + u"backup.zip"_s}, {7, Below(docs) + u"backup.zip"_s},
    };
    AddSource(docs);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Mode);
        // Emptied for each method, so that a file left by the previous one cannot satisfy the
        // check.
        QDir(Dst).removeRecursively();
        QDir().mkpath(Dst);
        Form.DestMode = c.Mode;
        NewRun();
        Run();
        EXPECT_TRUE(XlFileExists(WithTrailingDelimiter(Dst) + c.Expected, false)) << qPrintable(Log());
        // A file packed into an archive counts as copied too, so the zip methods 6 and 7 also
        // expect 1.
        EXPECT_EQ(R.Count.CopiedCount, 1);
        EXPECT_EQ(R.Count.ErrorCount, 0) << qPrintable(Log());
    }
    EXPECT_TRUE(Log().contains(u"=> Status: 1 file copied"_s)) << qPrintable(Log());
    // Six runs have used this entry by now, each copying one file. The value 1 shows that the
    // entry's count belongs to the last run and does not add up to 6.
    EXPECT_EQ(Form.SelectedDirBox.Objects(0).ICount, 1);
}

// The missing folder is added first on purpose: b.txt can reach the destination only if the loop
// goes on after the error.
TEST_F(RunSourcesTest, UnavailableSourceSetsExitCodeThreeAndTheNextEntryRuns)
{
    Put(Src + u"/b/b.txt"_s, "bbbb");
    AddSource(Src + u"/missing"_s);
    AddSource(Src + u"/b"_s);
    Form.DestMode = 2;
    Run();
    EXPECT_EQ(ProgExitCode, 3);
    EXPECT_EQ(R.Count.ErrorCount, 1);
    EXPECT_TRUE(Log().contains(u"Directory \"%1/missing/\" not found!"_s.arg(Src))) << qPrintable(Log());
    EXPECT_FALSE(Form.SelectedDirBox.Objects(0).IsAvailable);
    EXPECT_FALSE(Form.SelectedDirBox.ItemEnabled(0));
    EXPECT_TRUE(XlFileExists(Dst + u"/b.txt"_s, false));
}

TEST_F(RunSourcesTest, FullBackupDoesNotClearADestinationOverlappingAnEarlierEntry)
{
    // Either way round the later entry would delete the earlier one's
    // fresh copies.
    Put(Src + u"/Docs/a.txt"_s, "a");
    Put(Src + u"/Docs/Work/b.txt"_s, "b");
    const QString outer = Src + u"/Docs"_s, inner = Src + u"/Docs/Work"_s;
    for (const QStringList &order : {QStringList{inner, outer}, QStringList{outer, inner}}) {
        SCOPED_TRACE(qPrintable(order.join(u" then "_s)));
        Form.SelectedDirBox.Clear();
        for (const QString &s : order)
            AddSource(s);
        QDir(Dst).removeRecursively();
        // The stale file lies in the destination of the second entry, the one whose clearing has
        // to be refused.
        const QString stale = Dst + u"/"_s + Below(order.at(1)) + u"stale.txt"_s;
        Put(stale, "from an earlier run");
        Form.DestMode = 1;
        Form.ClearDest = true;
        NewRun();
        const QString line = u"B: Overlapping directory was not deleted: \"%1/%2\""_s.arg(Dst, Below(order.at(1)));
        // Counted before the run, so that the check below measures what this run adds, whatever
        // the log already holds.
        const int before = int(Log().count(line));
        Run();
        // The error line and its repetition in the error summary.
        EXPECT_EQ(Log().count(line), before + 2) << qPrintable(Log());
        EXPECT_TRUE(XlFileExists(Dst + u"/"_s + Below(inner) + u"b.txt"_s, false));
        // The outer entry first: its clearing took the stale file already.
        EXPECT_EQ(XlFileExists(stale, false), order.at(0) == inner);
    }
}

TEST_F(RunSourcesTest, ArchiveBitFullBackupClearsOnlyOnceADay)
{
    Put(Src + u"/a.txt"_s, "a");
    AddSource(Src);
    Form.DestMode = 2;
    Form.ClearDest = true;
    Form.UseArchivCB.SetChecked(true);
    Form.cbArchFile.SetChecked(true);
    // Whole days make the cases independent of the time of day: 0 is the same date, 1 the day
    // before. Half a day would cross midnight only in a run before noon. A NaN time must not lead
    // to clearing, as deleting is the riskier choice when the last full backup is unknown.
    struct Case {
        double LastFullDaysAgo;
        bool Cleared;
    } cases[] = {{0, false}, {1, true}, {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.LastFullDaysAgo);
        Put(Dst + u"/stale.txt"_s, "x");
        NewRun();
        // Has to follow NewRun(), since the value belongs to the fresh run object.
        R.LastFullTime = Form.Run().StartTime - c.LastFullDaysAgo; // NaN: a damaged time stamp file
        Run();
        EXPECT_EQ(XlFileExists(Dst + u"/stale.txt"_s, false), !c.Cleared) << qPrintable(Log());
    }
}

TEST_F(RunSourcesTest, EmptyDestinationIsRemovedWithItsEmptyParentsUpToBaseDir)
{
    const QString empty = Src + u"/deep/empty"_s;
    QDir().mkpath(empty);
    AddSource(empty);
    Form.DestMode = 1;
    // The pass without the option comes first and leaves the empty folder behind, so the second
    // pass has to remove a folder that already existed, not merely avoid creating one.
    for (bool delDir : {false, true}) {
        SCOPED_TRACE(delDir);
        Form.cbDelDir.SetChecked(delDir);
        NewRun();
        Run();
        EXPECT_EQ(XlDirectoryExists(Dst + u"/"_s + Below(empty), false), !delDir) << qPrintable(Log());
        // With the option set, nothing of the source path may remain, "deep" and its parents
        // included, while the next check requires the base directory itself to survive.
        EXPECT_EQ(XlDirectoryIsEmpty(Dst), delDir);
        EXPECT_TRUE(XlDirectoryExists(Dst, false));
    }
}

// ---- Method 5 ----

TEST_F(RunSourcesTest, Method5NamesEachArchiveAfterItsRootDirectory)
{
    Put(Src + u"/Documents/a.txt"_s, "a");
    AddSource(Src + u"/Documents"_s);
    Form.DestMode = 5;
    Form.ZipNameEdit.SetText(u"<root directory>-%date%"_s);
    // Expanded by the program's own function because the date changes daily. The assertion after
    // it matters: if the placeholder stayed unexpanded, the expected and the real name would still
    // agree and the test would prove nothing.
    const QString tail = ExpandDestPlaceHolders(u"-%date%"_s, QString(), 1);
    ASSERT_FALSE(tail.contains(u'%'));
    Run();
    const QString zip = Dst + u"/Documents"_s + tail + u".zip"_s;
    ASSERT_TRUE(XlFileExists(zip, false)) << qPrintable(Log());
    EXPECT_EQ(ZipEntries(zip), QStringList{u"a.txt"_s});
    // A drive root takes the name of its drive folder.
    EXPECT_EQ(Form.EntryArchiveName(u"/"_s, QString()), u"Drvroot"_s + tail + u".zip"_s);
    EXPECT_FALSE(XlFileExists(TempCopyName(zip), false));
}

TEST_F(RunSourcesTest, Method5FailedOrCancelledArchiveLeavesThePreviousOne)
{
    // Archive bits are kept in user extended attributes here, so without them the last check of
    // the loop has nothing to look at.
    if (!UserXattrsSupported(Src))
        GTEST_SKIP() << "no user xattrs here";
    Put(Src + u"/Documents/a.txt"_s, "new data");
    AddSource(Src + u"/Documents"_s);
    Form.DestMode = 5;
    Form.ZipNameEdit.SetText(u"<root directory>"_s);
    Form.ResArchivCB.SetChecked(true);
    const QString zip = Dst + u"/Documents.zip"_s;
    enum { Cancelled, NotReplaceable };
    for (int kind : {Cancelled, NotReplaceable}) {
        SCOPED_TRACE(kind);
        QDir(Dst).removeRecursively();
        QDir().mkpath(Dst);
        if (kind == NotReplaceable)
            QDir().mkpath(zip + u"/in use"_s); // cannot be deleted
        else
            Put(zip, "previous archive");
        // Cancelled means the run is already cancelled when it starts. The status is set before
        // NewRun(), which therefore must leave it alone, and the second pass sets it back to bsOK.
        Form.BuStatus = kind == Cancelled ? TBuStatus::bsCanceled : TBuStatus::bsOK;
        NewRun();
        Run();
        if (kind == Cancelled) {
            EXPECT_EQ(ReadBytes(zip), "previous archive");
            EXPECT_FALSE(XlFileExists(TempCopyName(Dst + u"/Documents.zip"_s), false));
        } else {
            EXPECT_TRUE(XlDirectoryExists(zip, false));
            EXPECT_EQ(R.Count.ErrorCount, 1) << qPrintable(Log());
            EXPECT_TRUE(Log().contains(u"\"%1\""_s.arg(zip))) << qPrintable(Log());
        }
        // The source still counts as not backed up.
        EXPECT_NE(XlFileGetAttr(Src + u"/Documents/a.txt"_s, false) & faArchive, 0u);
    }
}

// Cancels the run as the user's Cancel does once the display names the
// entry's archive (the writer exists then).
class TCancelAtArchive : public THeadlessProgressWindow {
public:
    explicit TCancelAtArchive(TBackupForm &AForm) : FForm(AForm) {}
    // Reacts to the displayed text, so the cancel falls at a fixed point inside the run instead of
    // depending on timing.
    void SetDestination(const QString &AValue) override
    {
        if (AValue.contains(u".zip"_s)) {
            FForm.LastRun().CancelBackup(false);
            SetStopped(true);
        }
    }

private:
    TBackupForm &FForm;
};

// Unlike the test before, the cancel comes while the archive is already being set up, so there is
// a temporary file to clean away.
TEST_F(RunSourcesTest, Method5ArchiveCancelledRightAfterItsSetUpLeavesNoTemporaryFile)
{
    Put(Src + u"/Documents/a.txt"_s, "a");
    AddSource(Src + u"/Documents"_s);
    Form.DestMode = 5;
    Form.ZipNameEdit.SetText(u"<root directory>"_s);
    Put(Dst + u"/Documents.zip"_s, "previous archive");
    TCancelAtArchive window(Form);
    SetProgressWindow(&window);
    Run();
    // The window is a local object, so it must be unregistered before it goes out of scope, or
    // later code would use a dangling pointer.
    SetProgressWindow(nullptr);
    EXPECT_EQ(Form.BuStatus, TBuStatus::bsCanceled);
    EXPECT_FALSE(XlFileExists(TempCopyName(Dst + u"/Documents.zip"_s), false)) << qPrintable(Log());
    EXPECT_EQ(ReadBytes(Dst + u"/Documents.zip"_s), "previous archive");
}

TEST_F(RunSourcesTest, Method5ArchiveThatCannotBeCreatedIsAnErrorOfTheRun)
{
    Put(Src + u"/Documents/a.txt"_s, "a");
    Put(Src + u"/Later/b.txt"_s, "b");
    AddSource(Src + u"/Documents"_s);
    AddSource(Src + u"/Later"_s);
    Form.DestMode = 5;
    Form.ZipNameEdit.SetText(u"<root directory>"_s);
    // A folder with content stands where the temporary file should go, so it can be neither opened
    // as a file nor deleted as one.
    QDir().mkpath(TempCopyName(Dst + u"/Documents.zip"_s) + u"/x"_s); // the temporary name is taken
    Run();
    EXPECT_TRUE(R.ZipCreationFailed);
    EXPECT_EQ(R.Count.ErrorCount, 1) << qPrintable(Log());
    // The loop ended there.
    EXPECT_FALSE(XlFileExists(Dst + u"/Later.zip"_s, false));
}

// ---- Method 4 ----

TEST_F(RunSourcesTest, Method4WritesOneArchiveForAllEntriesAndResetsBitsOnlyWhenItIsInPlace)
{
    Put(Src + u"/one/a.txt"_s, "a");
    Put(Src + u"/two/b.txt"_s, "b");
    AddSource(Src + u"/one"_s);
    AddSource(Src + u"/two"_s);
    Form.DestMode = 4;
    const bool xattrs = UserXattrsSupported(Src);
    Form.ResArchivCB.SetChecked(xattrs);
    // The halves are called separately to look at the state in between: all entries are packed,
    // yet nothing has the final name and the bits are still set.
    Form.LastRun().BackupSourceEntries(R);
    const QString zip = Dst + u"/backup.zip"_s;
    EXPECT_FALSE(XlFileExists(zip, false));
    if (xattrs) {
        EXPECT_NE(XlFileGetAttr(Src + u"/one/a.txt"_s, false) & faArchive, 0u);
    }
    Form.LastRun().FinishRunArchive(R);
    ASSERT_TRUE(XlFileExists(zip, false)) << qPrintable(Log());
    EXPECT_FALSE(XlFileExists(TempCopyName(Dst + u"/backup.zip"_s), false));
    // Names are relative to the drive of the first entry.
    const QStringList names = ZipEntries(zip);
    const QString below = PathBelowDrive(Src);
    // Either separator is accepted in the stored names.
    EXPECT_TRUE(names.contains(QString(below + u"/one/a.txt"_s).replace(u'/', u'\\')) || names.contains(below + u"/one/a.txt"_s))
        << qPrintable(names.join(u", "_s));
    EXPECT_TRUE(names.contains(QString(below + u"/two/b.txt"_s).replace(u'/', u'\\')) || names.contains(below + u"/two/b.txt"_s));
    // Skips only here, so that the archive itself is still checked on file systems without
    // extended attributes.
    if (!xattrs)
        GTEST_SKIP() << "archive bits: no user xattrs here";
    EXPECT_EQ(XlFileGetAttr(Src + u"/one/a.txt"_s, false) & faArchive, 0u);
    EXPECT_EQ(XlFileGetAttr(Src + u"/two/b.txt"_s, false) & faArchive, 0u);
}

TEST_F(RunSourcesTest, Method4EmptyArchiveWithDeleteEmptyDirsLeavesThePreviousOne)
{
    // The source holds folders but no file, so with empty directories left out there is nothing
    // worth replacing the old archive for. The empty status text checked at the end shows that
    // this is not a failure.
    QDir().mkpath(Src + u"/nothing/sub"_s);
    AddSource(Src + u"/nothing"_s);
    Form.DestMode = 4;
    Form.cbDelDir.SetChecked(true);
    Put(Dst + u"/backup.zip"_s, "previous archive");
    Run();
    EXPECT_EQ(ReadBytes(Dst + u"/backup.zip"_s), "previous archive") << qPrintable(Log());
    EXPECT_FALSE(XlFileExists(TempCopyName(Dst + u"/backup.zip"_s), false));
    EXPECT_TRUE(R.StatusText.isEmpty());
}

TEST_F(RunSourcesTest, Method4VerifyFailureGivesTheStatusAndKeepsThePreviousArchive)
{
    // Random bytes do not compress, so the archive stays near 64 KiB and its middle lies in the
    // file's data, not in the headers or the directory. The size check below guards this.
    QByteArray data(64 * 1024, '\0');
    for (char &c : data)
        c = char(QRandomGenerator::global()->generate());
    Put(Src + u"/one/data.bin"_s, data);
    AddSource(Src + u"/one"_s);
    Form.DestMode = 4;
    Form.cbVerify.SetChecked(true);
    const bool xattrs = UserXattrsSupported(Src);
    Form.ResArchivCB.SetChecked(xattrs);
    Put(Dst + u"/backup.zip"_s, "previous archive");
    Form.LastRun().BackupSourceEntries(R);
    // The stored data are damaged on the medium before the verification.
    const QString temp = TempCopyName(Dst + u"/backup.zip"_s);
    {
        // The block closes the file, and so writes out the damage, before FinishRunArchive()
        // verifies it.
        QFile f(temp);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(f.size(), 32 * 1024);
        f.seek(f.size() / 2);
        const QByteArray b = f.read(1);
        // Reading moved the position on by one, so it is set back to hit the same byte. Inverting
        // its bits changes it whatever its value was.
        f.seek(f.size() / 2);
        f.write(QByteArray(1, char(~b.at(0))));
    }
    Form.LastRun().FinishRunArchive(R);
    EXPECT_EQ(R.StatusText, u"Error verifying zip archive!"_s) << qPrintable(Log());
    EXPECT_EQ(ReadBytes(Dst + u"/backup.zip"_s), "previous archive");
    EXPECT_FALSE(XlFileExists(temp, false));
    EXPECT_TRUE(Log().contains(u"Zip archive \"%1\" was not created!"_s.arg(Dst + u"/backup.zip"_s)));
    if (xattrs) {
        EXPECT_NE(XlFileGetAttr(Src + u"/one/data.bin"_s, false) & faArchive, 0u);
    }
}

TEST_F(RunSourcesTest, Method4PreviousArchiveStaysWhenTheNewOneCannotTakeItsPlace)
{
    Put(Src + u"/one/a.txt"_s, "a");
    AddSource(Src + u"/one"_s);
    Form.DestMode = 4;
    const bool xattrs = UserXattrsSupported(Src);
    Form.ResArchivCB.SetChecked(xattrs);
    const QString zip = Dst + u"/backup.zip"_s, temp = TempCopyName(Dst + u"/backup.zip"_s);
    enum { TempGone, NoSecurityCopy };
    for (int kind : {TempGone, NoSecurityCopy}) {
        SCOPED_TRACE(kind);
        QDir(Dst).removeRecursively();
        Put(zip, "previous archive");
        NewRun();
        Form.KeepBakCB.SetChecked(kind == NoSecurityCopy);
        Form.BakSec.MaxHist = 1;
        // With one generation and this suffix, the security copy of backup.zip is named
        // backup.bak.zip, the name blocked below by a folder with content.
        Form.BakSec.FileSuffix = u"bak"_s;
        if (kind == NoSecurityCopy)
            QDir().mkpath(Dst + u"/backup.bak.zip/x"_s); // the copy's name is taken
        Form.LastRun().BackupSourceEntries(R);
        ASSERT_TRUE(XlFileExists(temp, false));
        if (kind == TempGone)
            QFile::remove(temp); // removed by someone else before it is in place
        Form.LastRun().FinishRunArchive(R);
        EXPECT_EQ(ReadBytes(zip), "previous archive") << qPrintable(Log());
        // Either way the run does not end as a success.
        EXPECT_TRUE(!R.StatusText.isEmpty() || R.Count.ErrorCount > 0) << qPrintable(Log());
        if (kind == NoSecurityCopy) {
            EXPECT_TRUE(XlFileExists(temp, false)); // the new one is kept, not mixed in
        }
        if (xattrs) {
            EXPECT_NE(XlFileGetAttr(Src + u"/one/a.txt"_s, false) & faArchive, 0u);
        }
    }
}

TEST_F(RunSourcesTest, Method4VerifiedArchiveIsNamedByItsFinalName)
{
    Put(Src + u"/one/a.txt"_s, "a");
    AddSource(Src + u"/one"_s);
    Form.DestMode = 4;
    Form.cbVerify.SetChecked(true);
    Run();
    ASSERT_TRUE(XlFileExists(Dst + u"/backup.zip"_s, false)) << qPrintable(Log());
    EXPECT_TRUE(Log().contains(u"Zip archive \"%1\" was verified"_s.arg(Dst + u"/backup.zip"_s))) << qPrintable(Log());
    // Verification works on the temporary file, before it takes its final name, so its messages
    // could easily show a name the user never sees.
    EXPECT_FALSE(Log().contains(u".vltmp"_s)) << qPrintable(Log());
}

// A split set replaced by one of fewer segments: the new set stands whole
// under the archive's name, nothing of the previous set is left beside it,
// and a security copy holds the previous set whole.
TEST_F(RunSourcesTest, Method4SplitArchiveIsReplacedByASetOfFewerSegments)
{
    // Incompressible data make the number of segments follow the size. At 65536 bytes each, 300000
    // bytes need five segments (4.6 rounded up) and 100000 need two.
    const auto noise = [](int ASize) {
        QByteArray data(ASize, '\0');
        for (char &c : data)
            c = char(QRandomGenerator::global()->generate());
        return data;
    };
    AddSource(Src + u"/one"_s);
    Form.DestMode = 4;
    Form.MaxZipSize = 65536;
    Form.BakSec.MaxHist = 1;
    Form.BakSec.FileSuffix = u"bak"_s;
    const QString zip = Dst + u"/backup.zip"_s, copy = Dst + u"/backup.bak.zip"_s;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        QDir(Dst).removeRecursively();
        QDir().mkpath(Dst);
        Form.KeepBakCB.SetChecked(keep);
        Put(Src + u"/one/data.bin"_s, noise(300000));
        NewRun();
        Run();
        const int before = GetZipSegmentCount(zip);
        ASSERT_GE(before, 4) << qPrintable(Log());
        Put(Src + u"/one/data.bin"_s, noise(100000));
        NewRun();
        Run();
        EXPECT_EQ(R.Count.ErrorCount, 0) << qPrintable(Log());
        const int after = GetZipSegmentCount(zip);
        ASSERT_GE(after, 1);
        ASSERT_LT(after, before);
        // Runs over the old count, not the new one. With five segments before and two after,
        // indexes 0 and 1 must exist and 2 to 4 must be gone, since a leftover could be taken for
        // part of the new set.
        for (int i = 0; i < before; ++i)
            EXPECT_EQ(XlFileExists(ZipSegmentName(zip, i), false), i < after) << i;
        EXPECT_EQ(ZipEntries(zip).filter(u"data.bin"_s).size(), 1) << qPrintable(ZipEntries(zip).join(u' '));
        if (keep) {
            EXPECT_EQ(GetZipSegmentCount(copy), before);
            for (int i = 0; i < before; ++i)
                EXPECT_TRUE(XlFileExists(ZipSegmentName(copy, i), false)) << i;
        }
        // Hidden files are listed as well, so that a temporary file cannot escape the check by a
        // leading dot.
        for (const QString &name : QDir(Dst).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(IsTempCopyName(name)) << qPrintable(name);
    }
}

} // namespace
} // namespace vl::test
