/*
 * Runs the file and folder operations of a backup run against real files in temporary folders and
 * checks result code, file system and log text together. Most tests prepare a state, call one
 * operation through the form's LastRun() and read the log afterwards. Failures are provoked with
 * file system objects, such as a file where a folder has to be created. The last group resolves
 * source folders against a fake mount table and answers the question about an absent medium by
 * script.
 */
#include "backup/editor/BackupForm.h"
#include "FormLogFixture.h"

#include "backup/run/DestPreparation.h"
#include "core/FakeVolumes.h"
#include "core/FileTimes.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "ui/ListTestViews.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

using namespace vl;
using vl::test::ReadBytes;
using vl::test::WriteBytes;

namespace {

// Dir, the folder the tests work in, Form and Log() come from the base class. Later steps of a
// test see the log lines of earlier ones, so tests that expect silence compare the log before and
// after a call.
class DestOpsTest : public vl::test::FormLogTest {};

// Sets the last-write time of a file to a local date-time (the test zone
// is UTC, so local and UTC agree).
void SetAge(const QString &Name, TDateTime Time)
{
    // An ASSERT here leaves only this helper. The calling test carries on with a file of the wrong
    // age, though it is already marked as failed.
    TFileTime ft = 0;
    ASSERT_TRUE(UtcDateTimeToFileTime(ft, Time));
    ASSERT_EQ(XlSetFileTime(Name, ft, false), 0u);
}

} // namespace

// ---- Deleting ----

TEST_F(DestOpsTest, FileDeleteClearsReadOnlyAndTakesMissingFilesAsDeleted)
{
    // The file is read-only, so the delete has to take the attribute off before it can report
    // success.
    const QString name = Dir + QStringLiteral("/ro.txt");
    WriteBytes(name, "x");
    ASSERT_EQ(XlFileSetAttr(name, faReadOnly, false), 0u);
    EXPECT_TRUE(Form.LastRun().FileDelete(name));
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(Log().contains(QStringLiteral("      File was deleted: \"") + name + QLatin1Char('"')));

    // The second delete finds nothing. It still returns true but adds no line, which is why the
    // whole log is compared and not searched.
    const QString before = Log();
    EXPECT_TRUE(Form.LastRun().FileDelete(name));
    EXPECT_EQ(Log(), before);
}

TEST_F(DestOpsTest, FileDeleteFailureIsLoggedRelativeToDir)
{
    // A folder stands under the name to delete, so deleting it as a file fails whatever rights the
    // user has.
    ASSERT_TRUE(QDir().mkpath(Dir + QStringLiteral("/sub/x")));
    // The extra first argument is the base folder: the error line then shows "sub/x" and not the
    // full path.
    EXPECT_FALSE(Form.LastRun().FileDelete(Dir, Dir + QStringLiteral("/sub/x")));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("  *** (1) B: Error deleting file: \"sub/x\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("      -> System error: ")));
}

TEST_F(DestOpsTest, DeleteOldFilesRemovesMatchingFilesBeforeTheDate)
{
    // SetAge takes local times, so the zone has to be fixed before the first file is dated.
    test::TScopedTimeZone zone("UTC");
    // Dates count in days: limit - 1 is a day earlier and limit + 0.1 is 2 hours 24 minutes later.
    const TDateTime limit = 45000.5;
    struct Case {
        const char *Name;
        TDateTime Age;
        bool Kept;
    };
    // The comparison is strict: same.bak carries exactly the limit and stays. old.txt is old
    // enough but does not match the mask "*.bak", so it stays too.
    const Case cases[] = {
        {"old.bak", limit - 1, false}, {"older.bak", limit - 300, false}, {"same.bak", limit, true},
        {"new.bak", limit + 0.1, true}, {"old.txt", limit - 1, true},
    };
    for (const Case &c : cases) {
        WriteBytes(Dir + QLatin1Char('/') + QLatin1String(c.Name), "x");
        SetAge(Dir + QLatin1Char('/') + QLatin1String(c.Name), c.Age);
    }
    ASSERT_TRUE(QDir().mkdir(Dir + QStringLiteral("/dir.bak")));
    // older.bak is due for deletion and now read-only as well, so the sweep must get past the
    // attribute just as a single FileDelete does.
    ASSERT_EQ(XlFileSetAttr(Dir + QStringLiteral("/older.bak"), faReadOnly, false), 0u);

    Form.LastRun().DeleteOldFiles(Dir, QStringLiteral("*.bak"), limit);

    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(Dir + QLatin1Char('/') + QLatin1String(c.Name)), c.Kept) << c.Name;
    EXPECT_TRUE(QFileInfo(Dir + QStringLiteral("/dir.bak")).isDir());
    EXPECT_TRUE(Log().contains(QStringLiteral("      File was deleted: \"") + Dir + QStringLiteral("/old.bak\"")));
}

// ---- Renaming ----

TEST_F(DestOpsTest, RenameLogsNamesRelativeToDirAndKeepsAttributes)
{
    const QString from = Dir + QStringLiteral("/a.txt");
    const QString to = Dir + QStringLiteral("/b.txt");
    WriteBytes(from, "abc");
    // Read-only must neither stop the rename nor get lost by it; the new name is checked for it
    // below.
    ASSERT_EQ(XlFileSetAttr(from, faReadOnly | faArchive, false), 0u);
    int e = 0, w = 0;
    // On success the result is 0 and both counters, e for errors and w for warnings, stay as they
    // were.
    EXPECT_EQ(Form.LastRun().FileRename(Dir, from, to, e, w), 0);
    EXPECT_EQ(ReadBytes(to), QByteArray("abc"));
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_TRUE(XlFileGetAttr(to, false) & faReadOnly);
    EXPECT_EQ(e + w, 0);
    EXPECT_TRUE(Log().contains(QStringLiteral("      File was renamed: \"a.txt\" to \"b.txt\"")));
}

TEST_F(DestOpsTest, FailedRenameRetriesFiveTimesAndCountsAnError)
{
    const QString from = Dir + QStringLiteral("/a.txt");
    const QString to = Dir + QStringLiteral("/b.txt");
    WriteBytes(from, "new");
    // The existing target makes each attempt fail, and its content "old" proves afterwards that
    // nothing was overwritten.
    WriteBytes(to, "old"); // never replaced by a rename
    QString errText;
    const int rc = Form.LastRun().RenameDestFile(Dir, from, to, errText, 2, -1);
    EXPECT_GT(rc, 0);
    EXPECT_TRUE(errText.startsWith(QStringLiteral("System error: ")));
    // The number in brackets at the end of the error text is the count of attempts, here five.
    EXPECT_TRUE(errText.endsWith(QStringLiteral(" (5)"))) << errText.toStdString();
    EXPECT_EQ(ReadBytes(to), QByteArray("old"));
    const QString log = Log();
    // This error line gives both names in full, although Dir is passed; the line of a successful
    // FileRename shortens them.
    EXPECT_TRUE(log.contains(QStringLiteral("  *** (1) B: Error renaming File: \"") + from + QStringLiteral("\" to \"")
                             + to + QLatin1Char('"')));
    EXPECT_TRUE(log.contains(QStringLiteral("      -> ") + errText));

    // A missing file is no rename that happened in spite of an error,
    // even when the new name exists.
    int e = 0, w = 0;
    // The target still exists from the first part. Taking its existence as proof of a completed
    // rename would wrongly return 0 here, so the absent source has to decide.
    EXPECT_EQ(Form.LastRun().FileRename(Dir + QStringLiteral("/missing"), to, e, w), int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(e, 1);
    EXPECT_EQ(w, 0);
}

// ---- Folders and attributes ----

TEST_F(DestOpsTest, ForceDestDirectoryCreatesMissingFoldersAndLogsOnlyCreation)
{
    // Three levels are absent at once, and one call has to create them all.
    const QString sub = Dir + QStringLiteral("/a/b/Docs");
    EXPECT_TRUE(Form.LastRun().ForceDestDirectory(sub, true));
    EXPECT_TRUE(QFileInfo(sub).isDir());
    const QString top = Dir + QStringLiteral("/top");
    // The flag picks the wording: true logs an indented "Creating subdirectory", false starts a
    // new block with a line break and "Creating directory".
    EXPECT_TRUE(Form.LastRun().ForceDestDirectory(top, QStringLiteral("S"), false));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("      Creating subdirectory: \"") + sub + QLatin1Char('"')));
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n  Creating directory: \"") + top + QLatin1Char('"')));

    // The folder exists now: the call succeeds and leaves the log exactly as it was.
    EXPECT_TRUE(Form.LastRun().ForceDestDirectory(sub, true));
    EXPECT_EQ(Log(), log);
}

TEST_F(DestOpsTest, ForceDestDirectoryKeepsTheGivenNamesWithACaseChange)
{
    // Names are case-sensitive: a folder in another case would not be the
    // one the run writes into.
    Form.FnMode = TTextChange::tcUpper;
    EXPECT_TRUE(Form.LastRun().ForceDestDirectory(Dir + QStringLiteral("/Docs"), true));
    // The list must hold "Docs" alone. A folder "DOCS", in its place or beside it, would fail the
    // comparison.
    EXPECT_EQ(QDir(Dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList(QStringLiteral("Docs")));
}

TEST_F(DestOpsTest, ForceDestDirectoryFailureIsAnErrorLineOfTheGroup)
{
    // A plain file cannot have children, so creating "file/sub" fails. The "S" passed to the call
    // comes back as the group letter in the error line.
    WriteBytes(Dir + QStringLiteral("/file"), "x");
    const QString bad = Dir + QStringLiteral("/file/sub");
    EXPECT_FALSE(Form.LastRun().ForceDestDirectory(bad, QStringLiteral("S"), true));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("  *** (1) S: Could not create directory: \"") + bad + QLatin1Char('"')));
    EXPECT_TRUE(log.contains(QStringLiteral("      -> System error: ")));
}

TEST_F(DestOpsTest, SetDestAttributesKeepsAReadOnlyFolderReadOnly)
{
    const QString sub = Dir + QStringLiteral("/ro");
    ASSERT_TRUE(QDir().mkdir(sub));
    ASSERT_EQ(XlFileSetAttr(sub, faDirectory | faReadOnly, false), 0u);
    // The requested attributes lack read-only, yet a folder that has it keeps it and the call
    // reports 0.
    EXPECT_EQ(Form.LastRun().SetDestAttributes(sub, faDirectory, QStringLiteral("B"), false), 0);
    EXPECT_EQ(XlFileGetAttr(sub, false) & (faDirectory | faReadOnly), uint32_t(faDirectory | faReadOnly));
    // Takes read-only off again, so that the folder is left writable after the test.
    XlFileSetAttr(sub, faDirectory, false);
}

TEST_F(DestOpsTest, SetDestAttributesSetsAndLogsAndMissingGivesTwo)
{
    const QString name = Dir + QStringLiteral("/f.txt");
    WriteBytes(name, "x");
    EXPECT_EQ(Form.LastRun().SetDestAttributes(name, faReadOnly | faHidden, QStringLiteral("B"), false), 0);
    EXPECT_EQ(XlFileGetAttr(name, false) & (faReadOnly | faHidden), uint32_t(faReadOnly | faHidden));
    EXPECT_TRUE(Log().contains(QStringLiteral("     -> Attributes of \"") + name + QStringLiteral("\" were changed to ")));
    // A name that does not exist gives 2 and not 0, so callers can tell it from a change that
    // worked.
    EXPECT_EQ(Form.LastRun().SetDestAttributes(Dir + QStringLiteral("/none"), faArchive, QStringLiteral("B"), false), 2);
}

// ---- Destination preparation ----

TEST(ExpandModePlaceholder, ReplacesAnyCaseByTheModeWord)
{
    struct Case {
        const char *Text;
        int Mode;
        const char *Result;
    };
    // Modes 0 to 3 give Updt, Full, Diff and Incr, and each occurrence is replaced. Mode 4 has no
    // word and "%mode" lacks its closing percent sign, so both texts come back unchanged.
    for (const Case &c : {Case{"/bak/%mode%", 0, "/bak/Updt"}, Case{"/bak/%Mode%", 1, "/bak/Full"},
                          Case{"/bak/%MODE%", 2, "/bak/Diff"}, Case{"/b/%mode%/%mode%", 3, "/b/Incr/Incr"},
                          Case{"/bak/plain", 2, "/bak/plain"}, Case{"/bak/%mode", 1, "/bak/%mode"},
                          Case{"/bak/%mode%", 4, "/bak/%mode%"}})
        EXPECT_EQ(ExpandModePlaceholder(QLatin1String(c.Text), c.Mode), QLatin1String(c.Result)) << c.Text;
}

TEST(IsDestinationEmpty, OnlyTheExactTimeStampNameIsIgnored)
{
    const QString dir = test::MakeTempDir();
    EXPECT_TRUE(IsDestinationEmpty(dir));
    WriteBytes(dir + QStringLiteral("/$TimeStamp.vlu"), "12345678");
    EXPECT_TRUE(IsDestinationEmpty(dir));
    // Even an empty subfolder counts as content.
    ASSERT_TRUE(QDir().mkdir(dir + QStringLiteral("/empty")));
    EXPECT_FALSE(IsDestinationEmpty(dir));

    // Names are compared with their case: "$timestamp.vlu" is an ordinary file and makes the
    // folder non-empty. Dot files count as well, as the next folder shows.
    const QString other = test::MakeTempDir(QStringLiteral("o"));
    WriteBytes(other + QStringLiteral("/$timestamp.vlu"), "x");
    EXPECT_FALSE(IsDestinationEmpty(other));
    const QString hidden = test::MakeTempDir(QStringLiteral("h"));
    WriteBytes(hidden + QStringLiteral("/.x"), "x");
    EXPECT_FALSE(IsDestinationEmpty(hidden));

    // Missing: nothing there. Unreadable (a link to itself): unknown, so
    // not empty.
    EXPECT_TRUE(IsDestinationEmpty(dir + QStringLiteral("/none")));
    // The link points to its own name, so it can never be resolved and the folder cannot be
    // listed.
    ASSERT_TRUE(QFile::link(QStringLiteral("loop"), dir + QStringLiteral("/loop")));
    EXPECT_FALSE(IsDestinationEmpty(dir + QStringLiteral("/loop")));
}

TEST(TestDestinationAccess, TestsTheFolderOfTheMethod)
{
    // A file stands where the method's folder would be created, so only
    // that folder's test fails.
    struct Case {
        int Mode;
        const char *Source;
        const char *Blocker; // below the destination
    };
    for (const Case &c : {Case{0, "//srv/data/docs", "srv"}, Case{6, "/home/ann/Docs", "Drvroot"},
                          Case{3, "/home/ann/Docs", "Docs"}, Case{1, "/home/ann/Docs", "home"},
                          Case{7, "/home/ann/Docs", "home"}}) {
        // Each case gets its own destination, so a blocker from one case cannot disturb the next.
        const QString dest = test::MakeTempDir(QStringLiteral("d"));
        TBackupForm form;
        form.DestMode = c.Mode;
        // Mode 6 builds its folder from this identifier: for a source on "/" the expected name is
        // "Drvroot", with "root" in place of the "?".
        form.DriveId = QStringLiteral("Drv?");
        // This call must not leave the tested folder behind, or the blocker file of the same name
        // could not be written next.
        EXPECT_TRUE(form.LastRun().TestDestinationAccess(dest, QLatin1String(c.Source))) << c.Mode;
        WriteBytes(dest + QLatin1Char('/') + QLatin1String(c.Blocker), "x");
        EXPECT_FALSE(form.LastRun().TestDestinationAccess(dest, QLatin1String(c.Source))) << c.Mode;
        // The blocker still stands, but the folder of mode 2 does not lead through its name, so
        // the test passes again.
        form.DestMode = 2;
        EXPECT_TRUE(form.LastRun().TestDestinationAccess(dest, QLatin1String(c.Source))) << c.Mode;
    }
}

// ---- Source media ----

class ResolveSourceVolumeTest : public ::testing::Test {
protected:
    // Declared before Form, so the fake mounts exist before the form is built and outlast it.
    test::TFakeVolumes Volumes;
    TBackupForm Form;
    // Filled by the last Resolve call. In these tests Path ends in a slash, and RelPath is the
    // part below the volume.
    QString RelPath, Drive, Path;

    int Resolve(const QString &Dir, const QString &Volume, bool Prompt)
    {
        return Form.ResolveSourceVolume(Dir, Volume, RelPath, Drive, Path, Prompt);
    }
};

TEST_F(ResolveSourceVolumeTest, StickMountedElsewhereIsFoundByItsLabel)
{
    Form.DestMode = 1;
    // The stored path names another mount folder and the label differs in case. The volume is
    // still found, and the path is rebuilt on its present mount point.
    EXPECT_EQ(Resolve(QStringLiteral("/run/media/bob/USB/Docs"), QStringLiteral("usb"), false), 0);
    EXPECT_EQ(Path, QStringLiteral("/media/ann/USB/Docs/"));
    EXPECT_EQ(RelPath, QStringLiteral("Docs/"));
    EXPECT_EQ(Drive, QStringLiteral("/media/ann/USB/"));

    // The stick's own root has an empty relative path, and with DestMode 0 Drive holds the label
    // instead of the mount folder.
    Form.DestMode = 0;
    EXPECT_EQ(Resolve(QStringLiteral("/media/ann/USB"), QStringLiteral("USB"), false), 0);
    EXPECT_EQ(Path, QStringLiteral("/media/ann/USB/"));
    EXPECT_EQ(RelPath, QString());
    EXPECT_EQ(Drive, QStringLiteral("USB"));
}

TEST_F(ResolveSourceVolumeTest, PathWithoutLabelUsesItsDrive)
{
    EXPECT_EQ(Resolve(QStringLiteral("/home/ann/Docs"), QString(), false), 0);
    EXPECT_EQ(Path, QStringLiteral("/home/ann/Docs/"));
    // Drive and RelPath joined give Path again: "/" plus "home/ann/Docs/", and below
    // "/media/ann/USB/" plus "Pics/".
    EXPECT_EQ(Drive, QStringLiteral("/"));
    EXPECT_EQ(RelPath, QStringLiteral("home/ann/Docs/"));

    EXPECT_EQ(Resolve(QStringLiteral("/media/ann/USB/Pics"), QString(), false), 0);
    EXPECT_EQ(Drive, QStringLiteral("/media/ann/USB/"));
    EXPECT_EQ(RelPath, QStringLiteral("Pics/"));

    // With NoVolCheck the stored path is used as it is.
    Form.NoVolCheck = true;
    // No volume is called GONE, so this succeeds only because the label is not looked up.
    EXPECT_EQ(Resolve(QStringLiteral("/home/ann/Docs"), QStringLiteral("GONE"), false), 0);
    EXPECT_EQ(Path, QStringLiteral("/home/ann/Docs/"));
}

TEST_F(ResolveSourceVolumeTest, MissingLabelGivesDriveNotAvailableWithoutPrompt)
{
    EXPECT_EQ(Resolve(QStringLiteral("/media/ann/GONE/Docs"), QStringLiteral("GONE"), false), 15);
    // SkipDir suppresses the question even when prompting is allowed, and the result is the same
    // 15.
    Form.SkipDir = true;
    EXPECT_EQ(Resolve(QStringLiteral("/media/ann/GONE/Docs"), QStringLiteral("GONE"), true), 15);
}

TEST_F(ResolveSourceVolumeTest, MissingLabelAsksToSkipRetryOrCancel)
{
    test::TScriptedViews views;
    QStringList questions;
    std::function<void(TSelectDialog &)> answer;
    // The handler calls whatever answer holds at that moment, so each step below changes the
    // reaction by assigning it anew.
    views.OnSelectDialog = [&](TSelectDialog &D) {
        questions << D.Form.Caption() + QLatin1Char('|') + D.stCaption.Caption();
        answer(D);
    };
    const QString dir = QStringLiteral("/media/ann/GONE/Docs");

    // The first button gives 1246 and Cancel 1223, so the caller can tell the two decisions apart.
    answer = [](TSelectDialog &D) { D.Buttons[0]->Click(); };
    EXPECT_EQ(Resolve(dir, QStringLiteral("GONE"), true), 1246);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Backup of /media/ann/GONE/Docs/|Volume \"GONE\" (/media/ann/GONE) not found!\r\n"
                                           "Please insert medium!"));

    answer = [](TSelectDialog &D) { D.CancelBtn().Click(); };
    EXPECT_EQ(Resolve(dir, QStringLiteral("GONE"), true), 1223);

    // Retry asks again until the medium is there.
    QByteArray withoutStick = test::TFakeVolumes::DefaultMountInfo();
    // The text must match the default mount line byte for byte. Otherwise nothing is removed, the
    // stick is found at once and retries stays 0.
    withoutStick.replace("25 22 8:17 / /media/ann/USB rw,nosuid shared:4 - vfat /dev/sdb1 rw\n", "");
    Volumes.SetMountInfo(withoutStick);
    int retries = 0;
    answer = [&](TSelectDialog &D) {
        // The first retry still finds no stick. On the second the mounts are restored before the
        // click, so the following look succeeds.
        if (++retries == 2)
            Volumes.SetMountInfo(test::TFakeVolumes::DefaultMountInfo());
        D.Buttons[1]->Click();
    };
    EXPECT_EQ(Resolve(QStringLiteral("/media/ann/USB/Docs"), QStringLiteral("USB"), true), 0);
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(Path, QStringLiteral("/media/ann/USB/Docs/"));
}
