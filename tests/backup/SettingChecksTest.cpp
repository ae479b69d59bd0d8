/*
 * Exercises the checks a backup task goes through before it is saved: the form of the destination
 * path, overlap of source and destination, the limits some methods put on several sources, and the
 * questions asked about risky options. Two tests call plain path functions; the others fill a
 * TBackupForm and compare what a check returns. Where messages matter, a TMessageRecorder created
 * ahead of the form collects the box texts and supplies the answer, so a result and its messages
 * are checked together. Tests that depend on drives first create TTwoSticks, whose mount table has
 * to be in place before a path is checked.
 */
#include "backup/host/SettingChecks.h"

#include "backup/editor/BackupForm.h"
#include "backup/model/FtpSettings.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/FakeVolumes.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::MakeTempDir;
using test::TMessageRecorder;

// These texts are compared whole with the recorded boxes, so a change of wording or of a line
// break in the program has to be repeated here.
const QString kOverlap = QStringLiteral("Overlapping of source and destination directories is not allowed!");
const QString kUnique = QStringLiteral("The selected method \"Separated by root directory\" requires\r\n"
                                       "unique names of the last subdirectory of each selected path!");
const QString kOneDrive =
    QStringLiteral("If a task contains more than one source drive, you must use\r\n"
                   "either the method \"Separate files\" and \"Separate directories for volumes\"\r\n"
                   "or \"Zip archive(s)\" and \"Separated by volume and subdirectory\"!");

// Puts an entry straight into the list. Nothing is created on disk, so a test may list folders
// that do not exist; IsAvailable is set by hand for that reason. Entries are numbered in the order
// of the calls, and tests rely on this when they pass an index to leave out.
void AddSource(TBackupForm &F, const QString &APath, const QString &AVolume = QString(),
               TSubDirMode AMode = TSubDirMode::sdmNormal)
{
    TExtensionList list(F.NewPeriod, AMode);
    list.SPath = APath;
    list.VPath = APath;
    list.VName = AVolume;
    list.IsAvailable = true;
    F.SelectedDirBox.Add(APath, std::move(list));
}

// Creates missing parents too and accepts a folder that already exists. It returns the path so
// that a call can stand inside an expression, and for that it must use EXPECT: the ASSERT macros
// work only in functions returning void.
QString MakeDir(const QString &APath)
{
    EXPECT_TRUE(QDir().mkpath(APath));
    return APath;
}

// Two vfat sticks mounted in the test's temporary folder: each a drive of
// its own, beside the root drive "/".
struct TTwoSticks {
    // Members are initialised in the order of their declaration. Base must stay before A and B,
    // and these before Volumes, because each is built from the ones above it.
    QString Base = MakeTempDir(QStringLiteral("mnt"));
    QString A = MakeDir(Base + QStringLiteral("/stickA"));
    QString B = MakeDir(Base + QStringLiteral("/stickB"));
    // The lines have the layout of Linux mountinfo: mount id, parent id, device number, root,
    // mount point and options, then after the dash the file system and device. Both sticks have
    // mount 22, the root, as parent, and different device numbers make them separate drives.
    test::TFakeVolumes Volumes{"22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                               "25 22 8:17 / " + A.toUtf8() + " rw - vfat /dev/sdb1 rw\n"
                               "29 22 8:81 / " + B.toUtf8() + " rw - vfat /dev/sdf1 rw\n"};
};

// Blanks at the end of an element go, and an element left empty between two slashes is named
// NewDir: in "/a/ /b" the middle element is a single blank, so the result is "/a/NewDir/b". A
// closing slash is dropped unless it is the root itself, as in "/" or ":USB:/". The double slash
// opening a network path is no empty element.
TEST(SettingChecks, TidyDestinationPath)
{
    const struct {
        const char *In;
        const char *Out;
    } cases[] = {
        {"/backup /x//last/", "/backup/x/NewDir/last"},
        {"/a/ /b", "/a/NewDir/b"},
        {"/data/", "/data"},
        {"/", "/"},
        {":USB:/", ":USB:/"},
        {":USB:/set  /", ":USB:/set"},
        {"//nas/share /dir/", "//nas/share/dir"},
        {"rel /x ", "rel /x"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TidyDestinationPath(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

// An empty path counts as valid here; CheckTaskSettings is what asks for a missing destination. A
// colon passes around a volume label at the start and between two percent signs. In "/data/%d:t"
// the percent sign is never closed, so the colon is judged like any other character and the path
// is refused.
TEST(SettingChecks, IsValidDestinationPath)
{
    const struct {
        const char *Path;
        bool Valid;
    } cases[] = {
        {"", true},
        {"/data/backup/", true},
        {"//nas/share/x", true},
        {":USB:/backup", true},
        {":USB:", true},
        {":US|B:/backup", false},
        {"::/backup", false},  // no label
        {":USB/backup", false}, // label not closed
        {"/data/a|b", false},
        {"/data/a?b", false},
        {"/data/\"x\"", false},
        {"/data/a\\b", false},
        {"/data/a\tb", false},
        {"/data/C:", false}, // no drive elements here
        {"/data/%date%/x", true},
        {"/data/%d:t?%/x", true}, // placeholder text is replaced before use
        {"/data/%d:t", false},    // no closing percent sign
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidDestinationPath(QString::fromUtf8(c.Path)), c.Valid) << c.Path;
}

// A source taken with its subfolders would contain its own backup, whatever the method. With
// sdmFiles the entry holds just the files directly in the folder, so a destination in a subfolder
// does not collide with it.
TEST(SettingChecks, DestinationInsideSourceRefusedForEveryMethodUnlessFilesOnly)
{
    const QString src = MakeDir(MakeTempDir() + QStringLiteral("/src"));
    for (int mode = 0; mode < 8; ++mode) {
        for (TSubDirMode sub : {TSubDirMode::sdmNormal, TSubDirMode::sdmFiles}) {
            TMessageRecorder boxes;
            TBackupForm f;
            AddSource(f, src, QString(), sub);
            f.DestMode = mode;
            // The blank at the end is deliberate: reading the edit back shows that the check
            // itself writes the tidied path into it, turning "/bak " into "/bak". The folder is
            // never created, so the overlap is found from the path alone.
            f.BuZiel.SetText(src + QStringLiteral("/bak /"));
            const bool refused = sub == TSubDirMode::sdmNormal;
            EXPECT_EQ(f.CheckTaskSettings(), !refused) << mode;
            EXPECT_EQ(boxes.Texts, refused ? QStringList{kOverlap} : QStringList()) << mode;
            // Tidied whatever the outcome.
            EXPECT_EQ(f.BuZiel.Text(), src + QStringLiteral("/bak"));
        }
    }
}

TEST(SettingChecks, SourceInsideDestinationAcceptedOnlyForMethods0And4)
{
    const QString dest = MakeDir(MakeTempDir() + QStringLiteral("/dest"));
    const QString src = MakeDir(dest + QStringLiteral("/src"));
    for (int mode = 0; mode < 8; ++mode) {
        TMessageRecorder boxes;
        TBackupForm f;
        // sdmFiles excuses a destination below the source, but not this opposite nesting: the six
        // other methods still refuse it.
        AddSource(f, src, QString(), TSubDirMode::sdmFiles);
        f.DestMode = mode;
        f.BuZiel.SetText(dest);
        const bool accepted = mode == 0 || mode == 4;
        EXPECT_EQ(f.CheckTaskSettings(), accepted) << mode;
        EXPECT_EQ(boxes.Texts.size(), accepted ? 0 : 1) << mode;
    }
    // A sibling whose name merely begins like the destination is no overlap.
    TMessageRecorder boxes;
    TBackupForm f;
    // "/dest2" starts with the text "/dest", but no slash follows, so comparing bare prefixes
    // would refuse it wrongly. Method 1 is used because the loop above showed that it refuses real
    // nesting.
    AddSource(f, MakeDir(dest + QStringLiteral("2")));
    f.DestMode = 1;
    f.BuZiel.SetText(dest);
    EXPECT_TRUE(f.CheckTaskSettings());
}

// The last names differ in case, "photos" and "Photos", and still count as equal. Methods 3 and 5
// object to the equal names, 1 and 7 to the second drive, while 0 and 6 accept both.
TEST(SettingChecks, EqualLastNamesOnTwoDrivesByMethod)
{
    TTwoSticks sticks;
    const struct {
        int Mode;
        const QString *Message; // nullptr: accepted
    } cases[] = {{3, &kUnique}, {5, &kUnique}, {0, nullptr}, {6, nullptr}, {1, &kOneDrive}, {7, &kOneDrive}};
    for (const auto &c : cases) {
        TMessageRecorder boxes;
        TBackupForm f;
        AddSource(f, MakeDir(sticks.A + QStringLiteral("/photos")));
        AddSource(f, MakeDir(sticks.B + QStringLiteral("/Photos")));
        f.DestMode = c.Mode;
        // An empty new path and -1 mean that no entry is being added or replaced, so the listed
        // sources are checked among themselves.
        EXPECT_EQ(f.CheckSourcesForDestMode(QString(), QString(), -1), c.Message == nullptr) << c.Mode;
        EXPECT_EQ(boxes.Texts, c.Message ? QStringList{*c.Message} : QStringList()) << c.Mode;
    }
}

TEST(SettingChecks, NewSourceAgainstTheListExceptTheReplacedEntry)
{
    TTwoSticks sticks;
    TMessageRecorder boxes;
    TBackupForm f;
    AddSource(f, sticks.A + QStringLiteral("/photos"));
    AddSource(f, sticks.A + QStringLiteral("/music"));
    f.DestMode = 3;
    const QString newPath = sticks.B + QStringLiteral("/music");
    // The new "music" on stick B meets row 1, "music" on stick A, and method 3 wants unique last
    // names. Leaving out row 1, as when that entry is being replaced, removes the clash in the
    // next call.
    EXPECT_FALSE(f.CheckSourcesForDestMode(newPath, QString(), -1));
    EXPECT_TRUE(f.CheckSourcesForDestMode(newPath, QString(), 1));
    f.DestMode = 1;
    // Under method 1 the drives decide, not the names: both rows lie on stick A and the new path
    // on stick B.
    EXPECT_FALSE(f.CheckSourcesForDestMode(newPath, QString(), -1));
    // Replacing the only other-drive entry leaves one drive.
    AddSource(f, newPath);
    EXPECT_TRUE(f.CheckSourcesForDestMode(sticks.A + QStringLiteral("/x"), QString(), 2));
    // Four checks ran, but just the two refusals left a message, in the order they happened.
    EXPECT_EQ(boxes.Texts, (QStringList{kUnique, kOneDrive}));
}

// Sources that carry the same volume name count as one drive for method 1, although the sticks are
// mounted at different places.
TEST(SettingChecks, RemovableSourcesWithTheSameVolumeNamePassTheOneDriveRule)
{
    TTwoSticks sticks;
    TMessageRecorder boxes;
    TBackupForm f;
    f.DestMode = 1;
    AddSource(f, sticks.A + QStringLiteral("/x"), QStringLiteral("BACKUP"));
    AddSource(f, sticks.B + QStringLiteral("/y"), QStringLiteral("BACKUP"));
    EXPECT_TRUE(f.CheckSourcesForDestMode(QString(), QString(), -1));
    EXPECT_TRUE(f.CheckSourcesForDestMode(sticks.B + QStringLiteral("/z"), QStringLiteral("BACKUP"), -1));
    // The path is the one accepted just before; without the volume name it counts as a second
    // drive. So the name, not the mount point, made the earlier calls pass.
    EXPECT_FALSE(f.CheckSourcesForDestMode(sticks.B + QStringLiteral("/z"), QString(), -1));
    EXPECT_EQ(boxes.Texts.size(), 1);
}

TEST(SettingChecks, DestinationAtTheRootOfASourceDrive)
{
    TTwoSticks sticks;
    // The root is given with and without its closing slash, and both spellings must be recognised
    // as the same folder.
    for (const QString &dest : {sticks.A, sticks.A + QLatin1Char('/')}) {
        TMessageRecorder boxes;
        TBackupForm f;
        AddSource(f, sticks.A + QStringLiteral("/photos"));
        f.SelectedDirBox.SetItemIndex(0);
        f.BuZiel.SetText(dest);
        f.DestMode = 1;
        EXPECT_TRUE(f.DestinationIsSourceRoot()) << dest.toStdString();
        EXPECT_FALSE(f.CheckBeforeSave(QStringLiteral("Save?")));
        // ASSERT ends the test here if no box came, since reading the first text of an empty list
        // would crash. Only the beginning of that text is compared.
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("Your destination is the root directory of the source "
                                                              "drive!\r\nSelect another destination path or the "
                                                              "backup method \"Separate directories for volumes\"")));
        f.DestMode = 0;
        EXPECT_FALSE(f.DestinationIsSourceRoot());
        // The root of a drive holding no source, or a folder below it.
        f.DestMode = 1;
        f.BuZiel.SetText(sticks.B);
        EXPECT_FALSE(f.DestinationIsSourceRoot());
        f.BuZiel.SetText(sticks.A + QStringLiteral("/bak"));
        EXPECT_FALSE(f.DestinationIsSourceRoot());
    }
}

// The question about deleting source files comes first, and "No" ends the check there. After
// "Yes", method 0 with an incremental backup brings a second question; method 4 does not, so one
// "Yes" is enough.
TEST(SettingChecks, SourceDeleteAndIncrementalAskTwoQuestions)
{
    const QString question = QStringLiteral("Do you really want to save this task?");
    const struct {
        int DestMode;
        TModalResult Answer;
        bool Result;
        int Questions;
    } cases[] = {{0, mrNo, false, 1}, {0, mrYes, true, 2}, {4, mrYes, true, 1}};
    for (const auto &c : cases) {
        TMessageRecorder boxes;
        boxes.Answer = c.Answer;
        TBackupForm f;
        f.cbSourceDelete.SetChecked(true);
        f.BuModeCB.SetItemIndex(3); // Incremental
        f.DestMode = c.DestMode;
        EXPECT_EQ(f.ConfirmDestructiveOptions(kDefaultPos, question), c.Result);
        ASSERT_EQ(boxes.Texts.size(), c.Questions);
        EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("You selected the option \"Delete source files")));
        // Each warning closes with the question passed in by the caller, on a line of its own, so
        // the same check can serve other occasions than saving.
        for (const QString &text : boxes.Texts)
            EXPECT_TRUE(text.endsWith(QStringLiteral("!\r\n") + question)) << text.toStdString();
    }
}

// Each case breaks one rule while the others hold. Comparing the whole list of texts also proves
// that the check stops at the first failure and shows no second box.
TEST(SettingChecks, CheckBeforeSaveShowsOneMessagePerFailure)
{
    const QString base = MakeTempDir();
    const QString src = MakeDir(base + QStringLiteral("/src"));
    const struct {
        const char *Dest; // relative to base
        bool Source;
        QString Message;
    } cases[] = {
        {"/bak|1", true, QStringLiteral("Illegal character in destination directory!")},
        {"/bak", false, QStringLiteral("You must select at least one directory for backup!")},
        {"/src/bak", true, kOverlap},
    };
    for (const auto &c : cases) {
        TMessageRecorder boxes;
        TBackupForm f;
        if (c.Source)
            AddSource(f, src);
        f.DestMode = 1;
        f.BuZiel.SetText(base + QString::fromUtf8(c.Dest));
        EXPECT_FALSE(f.CheckBeforeSave(QStringLiteral("Save?")));
        EXPECT_EQ(boxes.Texts, QStringList{c.Message}) << c.Dest;
    }
    TMessageRecorder boxes;
    TBackupForm f;
    AddSource(f, src);
    f.BuZiel.SetText(base + QStringLiteral("/bak"));
    // With nothing to object to, the question passed in is not shown at all; the empty list of
    // texts confirms it.
    EXPECT_TRUE(f.CheckBeforeSave(QStringLiteral("Save?")));
    EXPECT_TRUE(boxes.Texts.isEmpty());
}

TEST(SettingChecks, MissingFtpServerOrDestinationAsksForIt)
{
    TMessageRecorder boxes;
    boxes.Answer = mrYes;
    TBackupForm f;
    AddSource(f, MakeTempDir());
    f.BuFtp = true;
    // Starting from the saved state makes it visible that accepting the server data marks the task
    // as changed.
    f.SetEditStatus(TEditStatus::esSaved);
    // No dialog to enter the server: as cancelled.
    EXPECT_FALSE(f.CheckTaskSettings());
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Please specify FTP server and username")});
    f.OnEditFtpSettings = [](TFtpParams &p) {
        p.Host = QStringLiteral("ftp.example.org");
        p.Username = QStringLiteral("ann");
        return true;
    };
    EXPECT_TRUE(f.CheckTaskSettings());
    EXPECT_EQ(f.edtFtp.Text(), FtpDestinationUrl(f.FtpPar));
    // If both sides were empty the comparison above would hold too, so the address is also checked
    // for content.
    EXPECT_FALSE(f.edtFtp.Text().isEmpty());
    EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
    EXPECT_TRUE(f.CheckTaskSettings()); // configured now: no question
    // One question came from the cancelled attempt and one from the attempt that entered the
    // server; the third call added none.
    EXPECT_EQ(boxes.Texts.size(), 2);

    // An empty folder destination: the directory dialog cannot open here.
    f.BuFtp = false;
    boxes.Answer = mrOk;
    EXPECT_FALSE(f.CheckTaskSettings());
    EXPECT_EQ(boxes.Texts.last(), QStringLiteral("Please select a destination directory for your backup!"));
    EXPECT_TRUE(f.BuZiel.Text().isEmpty());
}

// The result is the row of the first entry that contains the path, or -1. With BothWays, entries
// below the path count as well: "/s" gives row 0, and row 1 once row 0 is left out. "/s/ab" is not
// inside "/s/a", because a match must end at a whole element.
TEST(SettingChecks, IndexOfNestedSource)
{
    TBackupForm f;
    AddSource(f, QStringLiteral("/s/a"));
    AddSource(f, QStringLiteral("/s/b"), QString(), TSubDirMode::sdmFiles);
    const struct {
        const char *Path;
        bool BothWays;
        int Except;
        int Index;
    } cases[] = {
        {"/s/a/x", false, -1, 0},
        {"/s/a", false, -1, 0},
        {"/s/ab", false, -1, -1},
        {"/s/a/x", false, 0, -1},
        {"/s/b/x", false, -1, -1}, // entry holds only its own files
        {"/s/b/x", true, -1, -1},
        {"/s", false, -1, -1},
        {"/s", true, -1, 0},
        {"/s", true, 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(f.IndexOfNestedSource(QString::fromUtf8(c.Path), c.BothWays, c.Except), c.Index)
            << c.Path << " " << c.BothWays << " " << c.Except;
    // The very folder of a files-only entry does overlap with it, although a subfolder such as
    // "/s/b/x" is not nested in it.
    EXPECT_EQ(f.IndexOfOverlappingSource(QStringLiteral("/s/b"), -1), 1);
}

} // namespace
} // namespace vl
