/*
 * Checks functions that split, join, compare and shorten path texts, and then the search for an
 * existing folder. The text functions are tested in tables: a macro turns each call into a row
 * with its result, the expected value and the call's source text, and ExpectCases compares the
 * rows. The calls thus run while a table is built, before the first comparison. The search for a
 * folder needs real ones, so its fixture makes a small tree in a temporary folder; for network
 * paths a made-up mount table places a share on that tree.
 */
#include "core/PathUtils.h"

#include "core/Masks.h"
#include "common/TestUtils.h"
#include "core/FakeVolumes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

using namespace vl;

namespace {

QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// One call and its expected result; the call's text names a failing case.
struct Case {
    QString got;
    const char *expected;
    const char *call;
};
// The argument is used twice, once evaluated and once turned into text, so the call runs only once
// per row.
#define CASE(call, expected) Case{(call), (expected), #call}

// A mismatch does not end the loop, so one run shows all wrong rows of a table. The type of the
// rows selects between this function and the one for bool results.
void ExpectCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(c.got, S(c.expected)) << c.call;
}

// A type of its own, so that a list of BCASE rows finds the matching ExpectCases and failures
// print true or false.
struct BoolCase {
    bool got;
    bool expected;
    const char *call;
};
#define BCASE(call, expected) BoolCase{(call), (expected), #call}

void ExpectCases(const std::vector<BoolCase> &cases)
{
    for (const BoolCase &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.call;
}

} // namespace

TEST(PathUtilsTest, DelimitersAndDirectories)
{
    // An empty path gets no delimiter, because "/" would turn it into the root. The backslash is
    // an ordinary character: "a\" still gets its "/" and "/a\b" is a single element. A loop that
    // climbs with ParentDirectory must stop when the path no longer changes, since "/" and "a"
    // return themselves.
    ExpectCases({
        CASE(WithTrailingDelimiter(S("")), ""),
        CASE(WithTrailingDelimiter(S("/a")), "/a/"),
        CASE(WithTrailingDelimiter(S("/a/")), "/a/"),
        CASE(WithTrailingDelimiter(S("a\\")), "a\\/"),
        CASE(JoinPath(S("/t"), S("x")), "/t/x"),
        CASE(JoinPath(S("/t/"), S("x")), "/t/x"),
        CASE(JoinPath(S("/t"), S("")), "/t"),
        CASE(JoinPath(S(""), S("x")), "x"),
        CASE(ParentDirectory(S("/a/b/")), "/a"),
        CASE(ParentDirectory(S("/a/b")), "/a"),
        CASE(ParentDirectory(S("/a")), "/"),
        CASE(ParentDirectory(S("/")), "/"),
        CASE(ParentDirectory(S("a/b")), "a"),
        CASE(ParentDirectory(S("a")), "a"),
        CASE(ParentDirectory(S("//srv/share/dir")), "//srv/share"),
        CASE(ParentDirectory(S("/a\\b")), "/"),
        CASE(LastPathElement(S("/a/b/")), "b"),
        CASE(LastPathElement(S("/a/b")), "b"),
        CASE(LastPathElement(S("b")), "b"),
        CASE(LastPathElement(S("/")), ""),
    });
    // A trailing delimiter makes no difference between folders, but case does. Two empty paths are
    // the same folder for SameDirectory and not for SameDirectoryNonEmpty, so callers have to
    // choose what a missing path should mean.
    ExpectCases({
        BCASE(SameDirectory(S("/a/b"), S("/a/b/")), true),
        BCASE(SameDirectory(S("/a/b"), S("/a/B")), false),
        BCASE(SameDirectory(S(""), S("")), true),
        BCASE(SameDirectoryNonEmpty(S(""), S("")), false),
        BCASE(SameDirectoryNonEmpty(S("/a/"), S("/a")), true),
        BCASE(IsRegularDirName(S(".")), false),
        BCASE(IsRegularDirName(S("..")), false),
        BCASE(IsRegularDirName(S("...")), true),
        BCASE(IsRegularDirName(S(".git")), true),
    });
}

TEST(PathUtilsTest, Extensions)
{
    // Only a dot in the last element starts an extension, so "/a.b/file" has none, and the name
    // ".cfg" is nothing but extension. The last argument of ForceExtension sets the mode: 0
    // appends unless the extension is already there in any case, 1 replaces, 2 appends even to
    // "a.zip". An existing final dot is used and not doubled, so "a." gives "a.zip". An empty
    // extension changes nothing in ForceExtension, whereas ReplaceExtension then removes the old
    // one.
    ExpectCases({
        CASE(ExtensionOf(S("/a.b/file")), ""),
        CASE(ExtensionOf(S("x.tar.gz")), "gz"),
        CASE(ExtensionOf(S("/d/.cfg")), "cfg"),
        CASE(ExtensionOf(S("a.")), ""),
        CASE(StripExtension(S("/a.b/file")), "/a.b/file"),
        CASE(StripExtension(S("/d/x.tar.gz")), "/d/x.tar"),
        CASE(StripExtension(S(".cfg")), ""),
        CASE(ReplaceExtension(S(""), S("zip")), ""),
        CASE(ReplaceExtension(S("a.txt"), S("zip")), "a.zip"),
        CASE(ReplaceExtension(S("a.txt"), S(".zip")), "a.zip"),
        CASE(ReplaceExtension(S("a.txt"), S("")), "a"),
        CASE(ReplaceExtension(S("/d.x/a"), S("gz")), "/d.x/a.gz"),
        CASE(ForceExtension(S("backup.ZIP"), S(".zip"), 0), "backup.ZIP"),
        CASE(ForceExtension(S("backup"), S("zip"), 0), "backup.zip"),
        CASE(ForceExtension(S("a.txt"), S("zip"), 0), "a.txt.zip"),
        CASE(ForceExtension(S("/d.zip/a"), S("zip"), 0), "/d.zip/a.zip"),
        CASE(ForceExtension(S("a.txt"), S(".zip"), 1), "a.zip"),
        CASE(ForceExtension(S("a"), S("zip"), 2), "a.zip"),
        CASE(ForceExtension(S("a."), S("zip"), 2), "a.zip"),
        CASE(ForceExtension(S("a.zip"), S("zip"), 2), "a.zip.zip"),
        CASE(ForceExtension(S(""), S("zip"), 0), ""),
        CASE(ForceExtension(S("a.txt"), S(""), 1), "a.txt"),
        CASE(InsertSuffixWithExt(S("/d/a.txt"), S("_1"), S("log")), "/d/a_1.log"),
        CASE(InsertSuffixWithExt(S("/d/a.txt"), S("_1"), S(".log")), "/d/a_1.log"),
        CASE(InsertSuffixWithExt(S("a.txt"), S("_1"), S("")), "a_1"),
        CASE(InsertNameSuffix(S("a.txt"), S("_1")), "a_1.txt"),
        CASE(InsertNameSuffix(S("a"), S("_1")), "a_1"),
        CASE(InsertNameSuffix(S("/d.x/a"), S("_1")), "/d.x/a_1"),
        CASE(InsertNameSuffix(S("x.tar.gz"), S("_2")), "x.tar_2.gz"),
        CASE(InsertNameSuffix(S("a."), S("_1")), "a_1."),
    });
}

TEST(PathUtilsTest, BuildFileName)
{
    // The extension is only a default: "job.x" already has one and keeps it. A name that is itself
    // absolute, whether it starts with "/" or with a volume label such as ":DISK:/", drops the
    // folder given.
    ExpectCases({
        CASE(BuildFileName(S("/t"), S("job"), S("buj")), "/t/job.buj"),
        CASE(BuildFileName(S("/t"), S("*"), S("")), "/t/*"),
        CASE(BuildFileName(S("/t/"), S("job"), S(".buj")), "/t/job.buj"),
        CASE(BuildFileName(S("/t"), S("job.x"), S("buj")), "/t/job.x"),
        CASE(BuildFileName(S("/t"), S("sub/job"), S("buj")), "/t/sub/job.buj"),
        CASE(BuildFileName(S(""), S("job"), S("buj")), "job.buj"),
        CASE(BuildFileName(S("/t"), S("/u/job"), S("buj")), "/u/job.buj"),
        CASE(BuildFileName(S("/t"), S(":DISK:/job"), S("buj")), ":DISK:/job.buj"),
        // ":" alone makes no path absolute here.
        CASE(BuildFileName(S("/t"), S("a:b"), S("buj")), "/t/a:b.buj"),
        // No file named only ".buj" out of an empty name.
        CASE(BuildFileName(S("/t"), S(""), S("buj")), "/t/"),
    });
}

TEST(PathUtilsTest, DrivesAndAbsolutePaths)
{
    // For a network path the drive is server and share together, so "//srv/share/dir/x" splits
    // into "//srv/share" and "dir/x". Three slashes do not begin a network path. A path with a
    // volume label has no drive and DriveRelativePath returns it whole.
    ExpectCases({
        CASE(ExtractFileDrive(S("/home/a")), "/"),
        CASE(ExtractFileDrive(S("/")), "/"),
        CASE(ExtractFileDrive(S("//srv/share/dir/x")), "//srv/share"),
        CASE(ExtractFileDrive(S("//srv/share")), "//srv/share"),
        CASE(ExtractFileDrive(S("//srv/")), "//srv"),
        CASE(ExtractFileDrive(S("///x")), "/"),
        CASE(ExtractFileDrive(S("a/b")), ""),
        CASE(ExtractFileDrive(S(":DISK:/x")), ""),
        CASE(DriveRelativePath(S("/home/a")), "home/a"),
        CASE(DriveRelativePath(S("//srv/share/d/x")), "d/x"),
        CASE(DriveRelativePath(S("//srv/share")), ""),
        CASE(DriveRelativePath(S("a/b")), "a/b"),
        CASE(DriveRelativePath(S(":DISK:/x")), ":DISK:/x"),
        CASE(AbsolutePath(S("/t"), S("x/y")), "/t/x/y"),
        CASE(AbsolutePath(S("/t/"), S("/u")), "/u"),
        CASE(AbsolutePath(S("/t"), S(":DISK:/u")), ":DISK:/u"),
        CASE(AbsolutePath(S("/t"), S("a:b")), "/t/a:b"),
    });
    // A label path counts as absolute only if there is a name between two colons, without a "/" in
    // it, followed by "/" or the end. So ":DISK:" passes, while "::/x", ":DISK:x" and ":a/b:/x"
    // fail. Note that the empty path counts as a drive root but not as absolute.
    ExpectCases({
        BCASE(IsDriveRoot(S("")), true),
        BCASE(IsDriveRoot(S("/")), true),
        BCASE(IsDriveRoot(S("//srv/share")), true),
        BCASE(IsDriveRoot(S("//srv/share/")), true),
        BCASE(IsDriveRoot(S("//srv/share/d")), false),
        BCASE(IsDriveRoot(S("/home")), false),
        BCASE(IsDriveRoot(S("a")), false),
        BCASE(IsDriveRoot(S(":DISK:")), false),
        BCASE(HasAbsolutePath(S("")), false),
        BCASE(HasAbsolutePath(S("/a")), true),
        BCASE(HasAbsolutePath(S("//srv/share")), true),
        BCASE(HasAbsolutePath(S("a/b")), false),
        BCASE(HasAbsolutePath(S("a:b")), false),
        BCASE(HasAbsolutePath(S(":DISK:/x")), true),
        BCASE(HasAbsolutePath(S(":DISK:")), true),
        BCASE(HasAbsolutePath(S(":DISK:x")), false),
        BCASE(HasAbsolutePath(S("::/x")), false),
        BCASE(HasAbsolutePath(S(":a/b:/x")), false),
        BCASE(HasAbsolutePath(S("\\x")), false),
    });
}

TEST(PathUtilsTest, RelativePathsAndCommonBases)
{
    // A base matches only at a delimiter: "/tx/y" begins with "/t" but does not lie in it, and the
    // path comes back unchanged, as it does in every row without a match. CommonBasePath likewise
    // goes back to the last common delimiter: "/a/bc" and "/a/b" share the text "/a/b", but the
    // result is "/a/". Case matters in both.
    ExpectCases({
        CASE(RelativePathTo(S("/t"), S("/t/x/y.buj")), "x/y.buj"),
        CASE(RelativePathTo(S("/t/"), S("/t/x/")), "x/"),
        CASE(RelativePathTo(S("/t"), S("/t/")), ""),
        CASE(RelativePathTo(S("/t"), S("/T/")), "/T/"),
        CASE(RelativePathTo(S("/t"), S("/tx/y")), "/tx/y"),
        CASE(RelativePathTo(S("/t"), S("//srv/share/x")), "//srv/share/x"),
        CASE(RelativePathTo(S(""), S("/x")), "/x"),
        CASE(CommonBasePath(S("/Data/Photos/2020"), S("/Data/Music")), "/Data/"),
        CASE(CommonBasePath(S("/Data/Photos"), S("/data/Photos")), "/"),
        CASE(CommonBasePath(S("//srv/a"), S("//srv/b")), "//srv/"),
        CASE(CommonBasePath(S("/a/bc"), S("/a/b")), "/a/"),
        CASE(CommonBasePath(S("/a/b"), S("/a/b/")), "/a/b/"),
        CASE(CommonBasePath(S("/a"), S("b/a")), ""),
        CASE(CommonBasePath(S(""), S("/a")), ""),
    });
    // A folder contains itself, with or without the trailing delimiter. An empty folder contains
    // nothing, so an unset path does not match everything.
    ExpectCases({
        BCASE(DirContainsPath(S(""), S("/a")), false),
        BCASE(DirContainsPath(S("/"), S("/a")), true),
        BCASE(DirContainsPath(S("/a"), S("/a/")), true),
        BCASE(DirContainsPath(S("/a"), S("/a/b")), true),
        BCASE(DirContainsPath(S("/a"), S("/ab")), false),
        BCASE(DirContainsPath(S("/a"), S("/A/b")), false),
        BCASE(DirContainsPath(S("/a/b"), S("/a")), false),
    });
}

TEST(PathUtilsTest, CanonicalPath)
{
    // A second path that is absolute is returned as it stands, even with ".." in it. Otherwise it
    // is appended and resolved: "/t/a" with "../b/./c" loses "a" and the "." and gives "/t/b/c".
    // ".." cannot climb above the root, the share or the label, so "../../x" from "//srv/share/d"
    // ends at "//srv/share/x". A delimiter at the end is kept, and an empty second path yields
    // "/t/".
    ExpectCases({
        CASE(CanonicalPath(S("/t"), S("/u/../x")), "/u/../x"),
        CASE(CanonicalPath(S("/t"), S(":DISK:/../x")), ":DISK:/../x"),
        CASE(CanonicalPath(S("/t/a"), S("../b/./c")), "/t/b/c"),
        CASE(CanonicalPath(S("/t/./a/"), S("x//y/")), "/t/a/x/y/"),
        CASE(CanonicalPath(S("/t"), S("x/..")), "/t"),
        CASE(CanonicalPath(S("/t"), S("")), "/t/"),
        CASE(CanonicalPath(S(""), S("a/../b")), "/b"),
        CASE(CanonicalPath(S("/t"), S("../../../x")), "/x"),
        CASE(CanonicalPath(S("/t"), S("..")), "/"),
        CASE(CanonicalPath(S("//srv/share/d"), S("../../x")), "//srv/share/x"),
        CASE(CanonicalPath(S("//srv/share"), S("..")), "//srv/share"),
        CASE(CanonicalPath(S("//srv/share"), S("../")), "//srv/share/"),
        CASE(CanonicalPath(S(":DISK:/d"), S("../../x")), ":DISK:/x"),
        CASE(CanonicalPath(S("a/b"), S("../c")), "a/c"),
        CASE(CanonicalPath(S("a"), S("..")), "."),
        // Not resolvable: above a relative base, a share without a name.
        CASE(CanonicalPath(S("a"), S("../../c")), "../../c"),
        CASE(CanonicalPath(S("//srv"), S("../x")), "../x"),
        CASE(CanonicalPath(S("//srv/.."), S("x")), "x"),
    });

    // No length limit: a path of well over 300 characters resolves too.
    const QString deep = S("/t/") + QString(150, QLatin1Char('a')) + S("/") + QString(150, QLatin1Char('b'));
    EXPECT_EQ(CanonicalPath(deep, S("../c")), S("/t/") + QString(150, QLatin1Char('a')) + S("/c"));
}

TEST(PathUtilsTest, ShortenPath)
{
    // As many leading folders are kept as fit. The path has 24 characters, and with the third
    // folder replaced by "..." it has 23, so a limit of 22 loses the second folder as well. If
    // even ".../" and the name are too long, the end of the name is kept: for 10 that is "..." and
    // seven characters. A limit of 3 leaves the path as it is. The emoji takes two UTF-16 units;
    // at 8 only one of them would fit, so both go.
    ExpectCases({
        CASE(ShortenPath(S("/dir1/dir2/dir3/file.txt"), 20), "/dir1/.../file.txt"),
        CASE(ShortenPath(S("/dir1/dir2/dir3/file.txt"), 23), "/dir1/dir2/.../file.txt"),
        CASE(ShortenPath(S("/dir1/dir2/dir3/file.txt"), 22), "/dir1/.../file.txt"),
        CASE(ShortenPath(S("/dir1/dir2/dir3/file.txt"), 13), "/.../file.txt"),
        CASE(ShortenPath(S("/dir1/dir2/dir3/file.txt"), 12), ".../file.txt"),
        CASE(ShortenPath(S("/dir1/dir2/dir3/file.txt"), 24), "/dir1/dir2/dir3/file.txt"),
        CASE(ShortenPath(S("/dir1/dir2/dir3/file.txt"), 3), "/dir1/dir2/dir3/file.txt"),
        // A trailing delimiter stays with the last element.
        CASE(ShortenPath(S("/dir1/dir2/dir3/sub/"), 15), "/dir1/.../sub/"),
        CASE(ShortenPath(S("abcdefghijklmnopqrstuvwxyz0123"), 10), "...xyz0123"),
        CASE(ShortenPath(S("/a/a_very_long_file_name.txt"), 10), "...ame.txt"),
        CASE(ShortenPath(S("/a_very_long_file_name.txt"), 10), "...ame.txt"),
        CASE(ShortenPath(S("dir1\\dir2\\dir3\\file.txt"), 12), "...\\file.txt"),
        // The cut never splits a surrogate pair.
        CASE(ShortenPath(S("abcd\U0001F600efgh"), 8), "...efgh"),
        CASE(ShortenPath(S("abcd\U0001F600efgh"), 9), "...\U0001F600efgh"),
    });

    // The folder of 300 characters goes as a whole and is never cut in the middle. The limits 15
    // and 14 are the exact lengths of the two shorter results.
    const QString longPath = S("/home/") + QString(300, QLatin1Char('x')) + S("/report.txt");
    EXPECT_EQ(ShortenPath(longPath, 40), S("/home/.../report.txt"));
    EXPECT_EQ(ShortenPath(longPath, 15), S("/.../report.txt"));
    EXPECT_EQ(ShortenPath(longPath, 14), S(".../report.txt"));
    const QString manyDirs = S("/home/u") + S("/dir").repeated(80) + S("/report.txt");
    // "/home/u", "/..." and "/report.txt" take 22 characters, which leaves 18 of the 40: enough
    // for four "/dir" of four characters, giving 38.
    EXPECT_EQ(ShortenPath(manyDirs, 40), S("/home/u/dir/dir/dir/dir/.../report.txt"));
}

TEST(PathUtilsTest, FileNameCharacters)
{
    // An empty name passes, so a caller that needs a name has to check for that separately.
    // Control characters are refused like the reserved ones; letters outside ASCII are fine.
    ExpectCases({
        BCASE(HasValidFileNameChars(S("")), true),
        BCASE(HasValidFileNameChars(S("report 2024-01.txt")), true),
        BCASE(HasValidFileNameChars(S("Überblick")), true),
        BCASE(HasValidFileNameChars(S("a:b")), false),
        BCASE(HasValidFileNameChars(S("a/b")), false),
        BCASE(HasValidFileNameChars(S("a\\b")), false),
        BCASE(HasValidFileNameChars(S("a\tb")), false),
        BCASE(HasValidFileNameChars(S("a\x1f")), false),
        BCASE(HasValidFileNameChars(S("\"<>|")), false),
    });
    // Each invalid character gives one replacement, so the length stays the same: nine symbols and
    // one control character become ten dashes. The blank after \x01 also ends the escape in the
    // source text.
    ExpectCases({
        CASE(ReplaceInvalidFileNameChars(S("a?b*c"), QLatin1Char('_')), "a_b_c"),
        CASE(ReplaceInvalidFileNameChars(S("\"*/:<>?\\|\x01 ok"), QLatin1Char('-')), "---------- ok"),
        CASE(ReplaceInvalidFileNameChars(S(""), QLatin1Char('_')), ""),
    });
}

TEST(PathUtilsTest, MatchesFileMask)
{
    // The mask has to cover the whole name, so "*.txt" does not match "a.txt.gz". Case is ignored,
    // also inside a set. An empty mask matches nothing, not even an empty name.
    ExpectCases({
        BCASE(MatchesFileMask(S(""), S("a.txt")), false),
        BCASE(MatchesFileMask(S(""), S("")), false),
        BCASE(MatchesFileMask(S("*.txt"), S("a.txt")), true),
        BCASE(MatchesFileMask(S("*.txt"), S("A.TXT")), true),
        BCASE(MatchesFileMask(S("*.txt"), S("a.txt.gz")), false),
        BCASE(MatchesFileMask(S("a?c"), S("abc")), true),
        BCASE(MatchesFileMask(S("[a-c]*"), S("Bx")), true),
    });
    // A broken mask raises an exception and does not just fail to match, so callers with masks
    // typed by a user must be ready for it.
    EXPECT_THROW(MatchesFileMask(S("[a"), S("a")), EMaskException);
}

// Provides a folder with sub/deeper, a plain file and a link to sub. The assertions in SetUp end a
// test early if the tree could not be made.
class PathUtilsExistingParentDir : public testing::Test {
protected:
    void SetUp() override
    {
        FDir = test::MakeTempDir(QStringLiteral("parent"));
        ASSERT_TRUE(QDir().mkpath(FDir + S("/sub/deeper")));
        test::WriteBytes(FDir + S("/file"), "x");
        // The target is relative, so the link leads to the sub folder beside it, wherever the
        // temporary folder lies.
        ASSERT_EQ(symlink("sub", QFile::encodeName(FDir + S("/link")).constData()), 0);
    }

    // A local folder written as a network path: the kernel reads "//a/b"
    // as "/a/b".
    QString AsNetworkPath(const QString &localPath) const { return S("/") + localPath; }

    QString FDir;
    // Returned as given when nothing is found; the tests compare only its text.
    const QString FDefault = S("/default");
};

TEST_F(PathUtilsExistingParentDir, LocalPaths)
{
    EXPECT_EQ(ExistingParentDir(FDir + S("/sub/deeper"), FDefault), FDir + S("/sub/deeper"));
    // The link leads to a folder and is accepted, but it comes back under its own name and not as
    // its target.
    EXPECT_EQ(ExistingParentDir(FDir + S("/link"), FDefault), FDir + S("/link"));
    // In the first row FDir itself exists two levels up and is still not returned. An existing
    // file does not count, as a folder is wanted.
    ExpectCases({
        // No search upwards on a local drive.
        CASE(ExistingParentDir(FDir + S("/gone/deeper"), FDefault), "/default"),
        CASE(ExistingParentDir(FDir + S("/file"), FDefault), "/default"),
        CASE(ExistingParentDir(S(""), FDefault), "/default"),
        CASE(ExistingParentDir(S("sub"), FDefault), "/default"),
    });
}

TEST_F(PathUtilsExistingParentDir, VolumeLabelPathIsNotProbed)
{
    // Relative to the current folder this name exists; it must not be found.
    const QString label = S(":DISK:");
    // Made by its full path: Qt reads a name starting with ":" as a resource
    // path and would make it in the current folder.
    ASSERT_TRUE(QDir().mkpath(FDir + S("/") + label + S("/x")));
    // The current folder belongs to the whole process, so it has to be put back for the tests that
    // follow.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FDir));
    // Kept in a variable so that the old folder is restored before the result is compared.
    const QString result = ExistingParentDir(label + S("/x"), FDefault);
    QDir::setCurrent(saved);
    EXPECT_EQ(result, FDefault);
}

TEST_F(PathUtilsExistingParentDir, NetworkPathsSearchUpToTheShareThroughItsMount)
{
    // The share //srv/share mounted (cifs) on FDir.
    vl::test::TFakeVolumes volumes("22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                                   "40 22 0:50 / " + FDir.toUtf8() + " rw shared:12 - cifs //srv/share rw\n");
    // The process number makes it a name that should not exist in the folder.
    const QString unique = S("/gone-") + QString::number(getpid());
    // Each level is looked up below FDir, but the answer keeps the network form: for
    // "sub/gone/more" neither "more" nor "gone" exists, so the search climbs to "//srv/share/sub".
    // It goes no higher than the share itself.
    ExpectCases({
        CASE(ExistingParentDir(S("//srv/share/sub/deeper"), FDefault), "//srv/share/sub/deeper"),
        CASE(ExistingParentDir(S("//srv/share/sub/gone/more/"), FDefault), "//srv/share/sub"),
        // Only the share exists.
        CASE(ExistingParentDir(S("//srv/share") + unique + S("/deeper"), FDefault), "//srv/share"),
        // A share that is not mounted has nothing to find.
        CASE(ExistingParentDir(S("//srv/other/sub"), FDefault), "/default"),
    });
    // Read on the local disk, this share path would be FDir's folder: it is
    // no share that is mounted.
    EXPECT_EQ(ExistingParentDir(AsNetworkPath(FDir + S("/sub")), FDefault), FDefault);
}
