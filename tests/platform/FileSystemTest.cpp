/*
 * Runs the file, attribute, listing, move and replace functions on real files and checks both the
 * returned code and what is left on disk. The file tests build their input under a temporary
 * directory with the small helpers at the top, and several results are confirmed by a second route
 * such as getxattr, getfacl or lstat. Process-wide test switches are put back by destructors,
 * because a failed ASSERT leaves a test early. Tests that need user xattrs, a second file system,
 * privileges or the lack of them skip themselves. The last two tests cover the parallel loop and
 * the watch on the mount table.
 */
#include "common/TestUtils.h"
#include "platform/File.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/FileSystemInternal.h"
#include "platform/ReplaceKeeping.h"
#include "platform/MountInfo.h"
#include "platform/ParallelFor.h"
#include "platform/SysErrors.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

using namespace vl;

namespace {

// Comparisons mask with this so that they depend on these four bits alone, not on faDirectory,
// faReparsePoint or others that GetFileAttr may report as well.
constexpr uint32_t kRHSA = faReadOnly | faHidden | faSysFile | faArchive;

// ExitCode stays -1 unless the program ended normally, so a test that compares it with 0 also
// catches a tool that is not installed, crashed or timed out.
struct TToolResult {
    int ExitCode = -1;
    QByteArray Out;
};

// Blocks for at most 20 seconds. A program that cannot be started makes waitForFinished return
// false and leaves ExitCode at -1. Standard output alone is returned, so a tool's error messages
// do not show up in Out.
TToolResult RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    TToolResult r;
    if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit)
        r.ExitCode = p.exitCode();
    r.Out = p.readAllStandardOutput();
    return r;
}

// Creates the file or overwrites the content of an existing one; the archive test relies on the
// second. An ASSERT that fails here returns from this helper and not from the calling test, which
// records the failure and runs on.
void PutFile(const QString &path, const QByteArray &data)
{
    TFile f;
    ASSERT_EQ(f.Open(path, TFile::faWrite, TFile::fcCreateAlways), ERROR_SUCCESS) << path.toStdString();
    int64_t done = 0;
    ASSERT_EQ(f.Write(data.constData(), data.size(), done), ERROR_SUCCESS);
}

// Uses EXPECT because ASSERT needs a function that returns void. Pass false for followLink to ask
// about a link itself instead of its target.
uint32_t Attr(const QString &path, bool followLink = true)
{
    uint32_t attr = 0;
    EXPECT_EQ(GetFileAttr(path, followLink, attr), ERROR_SUCCESS) << path.toStdString();
    return attr;
}

// Does not follow links, and the mask drops the file type: a regular file with st_mode 0100444
// gives 0444. Setuid, setgid and sticky bits stay in the result.
uint32_t ModeOf(const QString &path)
{
    TStatInfo st;
    EXPECT_EQ(StatPath(path, false, st), ERROR_SUCCESS);
    return st.Mode & 07777;
}

// Asks the kernel directly, so a test can see what was stored apart from how GetFileAttr reads it.
// A missing attribute, an empty one and one longer than the 512-byte buffer all come back as an
// empty array; isEmpty() therefore cannot tell them apart.
QByteArray RawXattr(const QString &path, const char *name)
{
    char buf[512];
    const ssize_t n = getxattr(EncodeFileName(path).constData(), name, buf, sizeof buf);
    return n < 0 ? QByteArray() : QByteArray(buf, n);
}

// Rebuilds the text expected in the archive stamp: inode, modification time in nanoseconds and
// size, joined by colons. Inode 12, time 5 s and 7 ns, size 3 give "12:5000000007:3". The seconds
// are widened to 64 bits before the multiplication, which would overflow 32 bits.
QByteArray StampText(const TStatInfo &st)
{
    return QByteArray::number(qulonglong(st.Ino)) + ':'
        + QByteArray::number(qint64(st.MTime.tv_sec) * 1000000000LL + st.MTime.tv_nsec) + ':'
        + QByteArray::number(qint64(st.Size));
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so in a helper function it
// would end the helper and let the test go on. Use it as a statement of its own in the test body.
#define REQUIRE_USER_XATTRS(dir)                                                                   \
    if (!UserXattrsSupported(dir))                                                                 \
    GTEST_SKIP() << "the file system of " << (dir).toStdString() << " has no user xattrs"

// Turns user xattrs off for as long as the object lives, also when an ASSERT leaves the scope. The
// destructor sets false instead of an earlier value, so these objects do not nest: the end of an
// inner one would end the outer one's effect too.
struct TXattrSwitchOff {
    TXattrSwitchOff() { SetUserXattrsDisabledForTesting(true); }
    ~TXattrSwitchOff() { SetUserXattrsDisabledForTesting(false); }
};

} // namespace

// The steps on f build on one another: the attribute is written, then read-only is set and
// cleared, and at the end foreign values are put over the stored one. By then f has its archive
// bit cleared, which the last table needs.
TEST(FileSystem, AttributesAreStoredInDosAttribAndModeBits)
{
    const QString dir = test::MakeTempDir();
    REQUIRE_USER_XATTRS(dir);
    const QString f = dir + QStringLiteral("/file.txt");
    PutFile(f, "data");
    ASSERT_EQ(Chmod(f, 0664), ERROR_SUCCESS);

    // faNormal is passed along and must not reach the stored value. What remains is 0x2 for
    // hidden, 0x4 for system and 0x20 for archive, together 0x26.
    ASSERT_EQ(SetFileAttr(f, faHidden | faSysFile | faArchive | faNormal, true), ERROR_SUCCESS);
    // With --only-values getfattr prints the bare value without a name or a line end, so the
    // output can be compared byte for byte.
    const TToolResult shown = RunTool(QStringLiteral("getfattr"),
                                      {QStringLiteral("--only-values"), QStringLiteral("-n"),
                                       QStringLiteral("user.DOSATTRIB"), f});
    EXPECT_EQ(shown.ExitCode, 0);
    EXPECT_EQ(shown.Out, QByteArray("0x26"));
    EXPECT_EQ(Attr(f) & kRHSA, uint32_t(faHidden | faSysFile | faArchive));

    // Read-only clears every write bit; the archive bit is cleared by a stamp.
    ASSERT_EQ(SetFileAttr(f, faReadOnly, true), ERROR_SUCCESS);
    // All three write bits go, not just the owner's: 0664 without 0222 is 0444.
    EXPECT_EQ(ModeOf(f), 0444u);
    EXPECT_EQ(Attr(f), uint32_t(faReadOnly));
    ASSERT_EQ(SetFileAttr(f, 0, true), ERROR_SUCCESS);
    // Only the owner's write bit comes back: 0444 becomes 0644 and not the 0664 the file started
    // with. Clearing read-only is thus no exact undo of setting it.
    EXPECT_EQ(ModeOf(f), 0644u);
    EXPECT_EQ(Attr(f), 0u);

    // A alone on a file without an archive stamp is how a file without our
    // value reads: the value goes (every fresh copy is such a file).
    const QString fresh = dir + QStringLiteral("/fresh.txt");
    PutFile(fresh, "x");
    // Setting hidden first makes sure there is a stored value to take away. Without this step the
    // check for an empty xattr would pass even if the next call removed nothing.
    ASSERT_EQ(SetFileAttr(fresh, faHidden | faArchive, true), ERROR_SUCCESS);
    ASSERT_EQ(SetFileAttr(fresh, faArchive, true), ERROR_SUCCESS);
    EXPECT_TRUE(RawXattr(fresh, kDosAttribXattr).isEmpty());
    EXPECT_EQ(Attr(fresh) & kRHSA, uint32_t(faArchive));

    // A mode without the owner write bit alone makes a file read-only, and
    // a leading dot alone makes it hidden.
    const QString dot = dir + QStringLiteral("/.profile");
    PutFile(dot, "x");
    ASSERT_EQ(Chmod(dot, 0464), ERROR_SUCCESS);
    EXPECT_EQ(Attr(dot) & (faReadOnly | faHidden), uint32_t(faReadOnly | faHidden));
    ASSERT_EQ(SetFileAttr(dot, 0, true), ERROR_SUCCESS);
    // Attributes were set to 0, yet hidden is still reported, since it follows from the leading
    // dot of the name. Only a rename could clear it.
    EXPECT_EQ(Attr(dot) & kRHSA, uint32_t(faHidden));
    // The owner's write bit is added to what was there: 0464 | 0200 is 0664. The group's write
    // bit, present all along, is kept.
    EXPECT_EQ(ModeOf(dot), 0664u);
    // Masking with three bits and expecting one also checks that the other two are absent: a
    // folder reports neither archive nor reparse point.
    EXPECT_EQ(Attr(dir) & (faDirectory | faArchive | faReparsePoint), uint32_t(faDirectory));

    // Values written by other programs: text with or without a trailing NUL,
    // the binary form that starts with the text, and junk.
    struct Case {
        QByteArray Value;
        uint32_t Bits;
    };
    // Values with NUL bytes are given with their length, since the constructor without one stops
    // at the first NUL. "32" has no 0x prefix and must yield nothing; read as decimal it would be
    // 0x20, the archive bit. Junk can give exactly 0 because the steps above cleared f's archive
    // bit and its content has not changed since.
    const Case cases[] = {
        {QByteArray("0x2"), faHidden},
        {QByteArray("0x6\0", 4), faHidden | faSysFile},
        {QByteArray("0X4"), faSysFile},
        {QByteArray("0x26\0\x03\0\x11\x22", 9), faHidden | faSysFile | faArchive},
        {QByteArray("\x01\x02\x03\x04", 4), 0},
        {QByteArray("0xzz"), 0},
        {QByteArray("32"), 0},
    };
    for (const Case &c : cases) {
        // Flag 0 creates or replaces the attribute, so each round overwrites the value of the one
        // before. Writing past SetFileAttr is what allows text it would not produce itself.
        ASSERT_EQ(setxattr(EncodeFileName(f).constData(), kDosAttribXattr, c.Value.constData(),
                           size_t(c.Value.size()), 0), 0);
        EXPECT_EQ(Attr(f) & kRHSA, c.Bits) << c.Value.toHex().constData();
    }
}

// ResetArchiveBit records the identity and state found in a TStatInfo the caller took, and the
// archive bit reads as clear while the file still matches that record. The test breaks the match
// by time, by a stale stat and by inode in turn, then overrides it with an explicit attribute.
TEST(FileSystem, ArchiveBitFollowsContentAndIdentity)
{
    const QString dir = test::MakeTempDir();
    REQUIRE_USER_XATTRS(dir);
    const QString f = dir + QStringLiteral("/f");
    PutFile(f, "first");
    EXPECT_TRUE(Attr(f) & faArchive) << "a file never backed up";

    TStatInfo st;
    ASSERT_EQ(StatPath(f, true, st), ERROR_SUCCESS);
    ASSERT_EQ(ResetArchiveBit(f, st), ERROR_SUCCESS);
    EXPECT_EQ(RawXattr(f, kArchiveStampXattr), StampText(st));
    EXPECT_FALSE(Attr(f) & faArchive);

    // Rewritten in place with the same size.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // "first" and "again" both have five bytes and the inode is the same, so the modification time
    // is the only part of the stamp that can differ. The pause gives the kernel's coarse file
    // clock time to move on; without it both writes could carry the same time.
    PutFile(f, "again");
    EXPECT_TRUE(Attr(f) & faArchive);

    // A stat taken before a later change keeps the file counted as changed.
    ASSERT_EQ(StatPath(f, true, st), ERROR_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PutFile(f, "changed while it was copied");
    // st still describes the file before the last write, as it would for a backup that took the
    // stat, copied, and then reset the bit. The call succeeds, but the stamp it stores no longer
    // fits the file. Passing a new stat here would hide the change.
    ASSERT_EQ(ResetArchiveBit(f, st), ERROR_SUCCESS);
    EXPECT_TRUE(Attr(f) & faArchive);

    // cp -a keeps xattrs and mtime but makes a new inode: a changed file.
    ASSERT_EQ(StatPath(f, true, st), ERROR_SUCCESS);
    ASSERT_EQ(ResetArchiveBit(f, st), ERROR_SUCCESS);
    // The copy below proves something only if the original counts as unchanged at this point,
    // hence ASSERT.
    ASSERT_FALSE(Attr(f) & faArchive);
    const QString copy = dir + QStringLiteral("/copy");
    ASSERT_EQ(RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), f, copy}).ExitCode, 0);
    TStatInfo cst;
    ASSERT_EQ(StatPath(copy, true, cst), ERROR_SUCCESS);
    // This check and the next set up the one after them: stamp and time were carried over and the
    // content is the same, which leaves the new inode as the reason why the copy counts as
    // changed.
    ASSERT_EQ(RawXattr(copy, kArchiveStampXattr), StampText(st)) << "cp -a kept the stamp";
    ASSERT_EQ(cst.MTime.tv_nsec, st.MTime.tv_nsec);
    EXPECT_TRUE(Attr(copy) & faArchive);

    // A set explicitly lives in DOSATTRIB until the next reset.
    ASSERT_EQ(SetFileAttr(f, faArchive, true), ERROR_SUCCESS);
    // The stamp from the reset above still fits the file, so this shows that an archive bit stored
    // explicitly outweighs a matching stamp.
    EXPECT_TRUE(Attr(f) & faArchive);
    ASSERT_EQ(ResetArchiveBit(f, st), ERROR_SUCCESS);
    EXPECT_FALSE(Attr(f) & faArchive);
    // The reset takes the archive bit out of the stored value but keeps the value itself, as
    // "0x0". Compare the first test, where setting archive alone on a file without a stamp removes
    // the value.
    EXPECT_EQ(RawXattr(f, kDosAttribXattr), QByteArray("0x0"));
}

// Covers the fallback in which only mode bits can hold attributes. Read-only has a home there,
// hidden and system have none, and archive cannot be cleared because there is nowhere to put a
// stamp.
TEST(FileSystem, WithoutUserXattrsArchiveStaysSetAndHiddenIsDropped)
{
    const QString dir = test::MakeTempDir();
    const bool xattrs = UserXattrsSupported(dir);
    const QString f = dir + QStringLiteral("/f");
    PutFile(f, "data");
    {
        // The inner block limits the switch: it has to be off again before the raw checks further
        // down, which look for anything written while xattrs were reported as unsupported.
        TXattrSwitchOff off;
        EXPECT_FALSE(UserXattrsSupported(dir));
        TStatInfo st;
        ASSERT_EQ(StatPath(f, true, st), ERROR_SUCCESS);
        EXPECT_EQ(ResetArchiveBit(f, st), ERROR_NOT_SUPPORTED);
        // Hidden and system are dropped without an error, whereas ResetArchiveBit just above does
        // report one. A caller that must know whether they were kept has to read the attributes
        // back or ask UserXattrsSupported.
        EXPECT_EQ(SetFileAttr(f, faReadOnly | faHidden | faSysFile, true), ERROR_SUCCESS);
        EXPECT_EQ(Attr(f) & kRHSA, uint32_t(faReadOnly | faArchive));
        EXPECT_EQ(SetFileAttr(f, 0, true), ERROR_SUCCESS);
        EXPECT_EQ(Attr(f) & kRHSA, uint32_t(faArchive));
        QStringList streams;
        EXPECT_EQ(ListStreams(f, streams, true), ERROR_SUCCESS);
        EXPECT_TRUE(streams.isEmpty());
    }
    // Where the file system keeps user xattrs: none was written meanwhile.
    if (!xattrs)
        return;
    QStringList names;
    ASSERT_EQ(ListStreams(f, names, true), ERROR_SUCCESS);
    EXPECT_TRUE(RawXattr(f, kDosAttribXattr).isEmpty());
    EXPECT_TRUE(RawXattr(f, kArchiveStampXattr).isEmpty());
}

TEST(FileSystem, LinksAndPseudoMountPointsAreReparsePoints)
{
    // The three spellings name the same folder: a trailing slash is ignored, and "/proc/sys/.."
    // leads back to /proc. A plain comparison of the text with the mount table would miss the last
    // two.
    for (const char *p : {"/proc", "/proc/", "/proc/sys/.."}) {
        const QString path = QString::fromLatin1(p);
        EXPECT_TRUE(IsPseudoMountPoint(path)) << p;
        EXPECT_EQ(Attr(path, false) & (faDirectory | faReparsePoint), uint32_t(faDirectory | faReparsePoint)) << p;
    }
    const QString dir = test::MakeTempDir();
    // These are the near misses: a folder inside a pseudo file system but not its root, a mount
    // point that is not a pseudo one, and an ordinary folder.
    for (const QString &p : {QStringLiteral("/proc/sys"), QStringLiteral("/"), dir})
        EXPECT_FALSE(IsPseudoMountPoint(p)) << p.toStdString();
    EXPECT_FALSE(Attr(dir) & faReparsePoint);
    EXPECT_TRUE(IsMountPoint(QStringLiteral("/proc")));
    EXPECT_TRUE(IsMountPoint(QStringLiteral("/")));
    EXPECT_FALSE(IsMountPoint(dir));

    const QString target = dir + QStringLiteral("/target");
    const QString link = dir + QStringLiteral("/link");
    PutFile(target, "t");
    ASSERT_EQ(CreateSymLink(link, QStringLiteral("target")), ERROR_SUCCESS);
    // The whole value is compared here without a mask, so a link that is not followed must report
    // the reparse bit and nothing else, not even archive.
    EXPECT_EQ(Attr(link, false), uint32_t(faReparsePoint));
    EXPECT_FALSE(Attr(link, true) & faReparsePoint);
    QString text;
    ASSERT_EQ(ReadSymLink(link, text), ERROR_SUCCESS);
    EXPECT_EQ(text, QStringLiteral("target"));
    QString real, realDir;
    ASSERT_EQ(RealPath(link, real), ERROR_SUCCESS);
    // The temporary directory may itself be reached through a link, so the expected path is built
    // from its resolved form and not from dir.
    ASSERT_EQ(RealPath(dir, realDir), ERROR_SUCCESS);
    EXPECT_EQ(real, realDir + QStringLiteral("/target"));
    // A taken name gives ERROR_FILE_EXISTS here, unlike MakeDir and MoveNoReplace, which answer
    // ERROR_ALREADY_EXISTS. Callers that test for one code have to keep them apart.
    EXPECT_EQ(CreateSymLink(link, QStringLiteral("x")), ERROR_FILE_EXISTS);
}

TEST(FileSystem, TimesAndBirthTime)
{
    const QString dir = test::MakeTempDir();
    const QString f = dir + QStringLiteral("/f");
    PutFile(f, "x");
    TStatInfo before;
    ASSERT_EQ(StatPath(f, true, before), ERROR_SUCCESS);
    const timespec mtime{1000000000, 123456789};
    // A null pointer for a time means that time is left as it is; the access time is compared with
    // the earlier stat below, down to the nanosecond.
    ASSERT_EQ(SetFileTimes(f, nullptr, &mtime, true), ERROR_SUCCESS);
    TStatInfo after;
    ASSERT_EQ(StatPath(f, true, after), ERROR_SUCCESS);
    EXPECT_EQ(after.MTime.tv_sec, mtime.tv_sec);
    EXPECT_EQ(after.MTime.tv_nsec, mtime.tv_nsec);
    EXPECT_EQ(after.ATime.tv_sec, before.ATime.tv_sec);
    EXPECT_EQ(after.ATime.tv_nsec, before.ATime.tv_nsec);
    // Not every file system records a birth time, so it is checked only where present. It must
    // stay near the real creation time, with one second of slack, and not follow the modification
    // time just set back to 2001.
    if (after.HasBTime) {
        EXPECT_GE(after.BTime.tv_sec, before.CTime.tv_sec - 1);
    }

    // Not following: the link's own time changes, the target's does not.
    const QString link = dir + QStringLiteral("/l");
    ASSERT_EQ(CreateSymLink(link, f), ERROR_SUCCESS);
    const timespec linkTime{2000000000, 0};
    // The final false makes the call act on the link. If it were followed, f would get the time
    // 2000000000 and the last check of this test would fail.
    ASSERT_EQ(SetFileTimes(link, nullptr, &linkTime, false), ERROR_SUCCESS);
    TStatInfo ls, fs;
    ASSERT_EQ(StatPath(link, false, ls), ERROR_SUCCESS);
    ASSERT_EQ(StatPath(f, true, fs), ERROR_SUCCESS);
    EXPECT_TRUE(ls.IsLink());
    EXPECT_EQ(ls.MTime.tv_sec, linkTime.tv_sec);
    EXPECT_EQ(fs.MTime.tv_sec, mtime.tv_sec);
}

// A stream is a user xattr listed without its "user." prefix, so "user.one" appears as "one". The
// attributes this layer stores for itself are kept out of both the listing and the copy.
TEST(FileSystem, StreamsAreTheOtherUserXattrs)
{
    const QString dir = test::MakeTempDir();
    REQUIRE_USER_XATTRS(dir);
    const QString src = dir + QStringLiteral("/src");
    const QString dst = dir + QStringLiteral("/dst");
    PutFile(src, "s");
    PutFile(dst, "d");
    // Gives src a stored attribute value, so there is something for ListStreams and CopyStreams to
    // leave out.
    ASSERT_EQ(SetFileAttr(src, faHidden, true), ERROR_SUCCESS);
    const QByteArray srcPath = EncodeFileName(src), dstPath = EncodeFileName(dst);
    ASSERT_EQ(setxattr(srcPath.constData(), "user.one", "1", 1, 0), 0);
    ASSERT_EQ(setxattr(srcPath.constData(), "user.two", "22", 2, 0), 0);
    // An attribute the source lacks: it must be gone afterwards, which makes CopyStreams a
    // replacement of the set and not a merge.
    ASSERT_EQ(setxattr(dstPath.constData(), "user.stale", "x", 1, 0), 0);

    QStringList names;
    ASSERT_EQ(ListStreams(src, names, true), ERROR_SUCCESS);
    // The kernel promises no order for xattr names, so the list is sorted before the comparison.
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("one"), QStringLiteral("two")}));

    ASSERT_EQ(Chmod(dst, 0444), ERROR_SUCCESS); // root writes anyway; see the unprivileged test
    ASSERT_EQ(CopyStreams(src, dst), ERROR_SUCCESS);
    // names still holds the source's list. The exact comparison after this call therefore also
    // requires ListStreams to replace the old content instead of appending to it.
    ASSERT_EQ(ListStreams(dst, names, true), ERROR_SUCCESS);
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(RawXattr(dst, "user.two"), QByteArray("22"));
    EXPECT_TRUE(RawXattr(dst, kDosAttribXattr).isEmpty()) << "attributes are no stream";
}

TEST(FileSystem, CopyPermissionsCopiesModeOwnerAndAcls)
{
    const QString dir = test::MakeTempDir();
    const QString src = dir + QStringLiteral("/src");
    const QString dst = dir + QStringLiteral("/dst");
    const QString srcDir = dir + QStringLiteral("/srcdir");
    const QString dstDir = dir + QStringLiteral("/dstdir");
    PutFile(src, "s");
    PutFile(dst, "d");
    ASSERT_EQ(MakeDir(srcDir), ERROR_SUCCESS);
    ASSERT_EQ(MakeDir(dstDir), ERROR_SUCCESS);
    ASSERT_EQ(Chmod(src, 0640), ERROR_SUCCESS);
    // These two calls prepare the source and also probe the system: a missing setfacl leaves the
    // exit code at -1 and a file system without ACLs makes it fail, and either way the test is
    // skipped.
    if (RunTool(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:rw"), src}).ExitCode != 0
        || RunTool(QStringLiteral("setfacl"), {QStringLiteral("-d"), QStringLiteral("-m"),
                                               QStringLiteral("u:nobody:rx"), srcDir}).ExitCode != 0)
        GTEST_SKIP() << "setfacl does not work on " << dir.toStdString();
    // A stale ACL on the destination goes when the source has none.
    ASSERT_EQ(RunTool(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:r"), dstDir}).ExitCode, 0);
    // Giving a file away needs root. For other users the owner check at the end expects the copy
    // to stay theirs.
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(EncodeFileName(src).constData(), test::kNobodyUid, test::kNobodyGid), 0);
    }

    ASSERT_EQ(CopyPermissions(src, dst), ERROR_SUCCESS);
    ASSERT_EQ(CopyPermissions(srcDir, dstDir), ERROR_SUCCESS);
    // The header holds the file name and owner, which would make the texts of two files differ, so
    // it is omitted. Numeric ids keep the output independent of how the system names user 65534.
    auto acl = [](const QString &p) {
        return RunTool(QStringLiteral("getfacl"), {QStringLiteral("--omit-header"), QStringLiteral("-n"), p}).Out;
    };
    EXPECT_TRUE(acl(dst).contains("user:65534:rw-")) << acl(dst).constData();
    EXPECT_EQ(acl(dst), acl(src));
    EXPECT_TRUE(acl(dstDir).contains("default:user:65534:r-x")) << acl(dstDir).constData();
    EXPECT_EQ(acl(dstDir), acl(srcDir));
    // With a named user in the ACL, the group bits of the mode show the ACL mask. The 0640 set
    // above and the entry u:nobody:rw give a mask of rw, so src now reads as 0660; comparing with
    // ModeOf(src) rather than a constant allows for that.
    EXPECT_EQ(ModeOf(dst), ModeOf(src));
    TStatInfo st;
    ASSERT_EQ(StatPath(dst, false, st), ERROR_SUCCESS);
    if (geteuid() == 0)
        EXPECT_EQ(st.Uid, test::kNobodyUid);
    else
        EXPECT_EQ(st.Uid, geteuid());
}

// Folders for settings, task files and logs: the one made is private, its
// missing parents are ordinary folders, an existing folder is not touched.
TEST(FileSystem, PrivateFoldersAreMadeForTheOwnerOnly)
{
    const QString dir = test::MakeTempDir();
    const auto mode = [](const QString &APath) {
        struct stat st {};
        EXPECT_EQ(::stat(APath.toUtf8().constData(), &st), 0) << APath.toStdString();
        return st.st_mode & 07777;
    };
    // The umask is pinned so that the results do not depend on the environment: an ordinary folder
    // gets 0777 without 022, which is 0755. A private one must come out as 0700, which this umask
    // alone would not give.
    const mode_t saved = ::umask(022);
    bool created = false;
    EXPECT_EQ(MakePrivateDirs(dir + QStringLiteral("/parent/Velkor6/"), &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    ASSERT_EQ(MakeDirs(dir + QStringLiteral("/shared")), ERROR_SUCCESS);
    // created is still true from the call before, so the next check shows that it is written also
    // when nothing was made. The existing folder is accepted as it is and keeps its 0755.
    EXPECT_EQ(MakePrivateDirs(dir + QStringLiteral("/shared"), &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    PutFile(dir + QStringLiteral("/file"), "x");
    EXPECT_EQ(MakePrivateDirs(dir + QStringLiteral("/file")), ERROR_ALREADY_EXISTS);
    ::umask(saved);
    EXPECT_EQ(mode(dir + QStringLiteral("/parent/Velkor6")), 0700u);
    EXPECT_EQ(mode(dir + QStringLiteral("/parent")), 0755u);
    EXPECT_EQ(mode(dir + QStringLiteral("/shared")), 0755u);

    // NarrowToOwner takes group and other bits off a file of ours only.
    const QString log = dir + QStringLiteral("/log");
    PutFile(log, "x");
    ASSERT_EQ(::chmod(log.toUtf8().constData(), 0664), 0);
    // Opening for reading is enough, since changing a mode depends on owning the file and not on
    // write access to it. 0664 loses its group and other bits and becomes 0600.
    const int fd = ::open(log.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    NarrowToOwner(fd);
    ::close(fd);
    EXPECT_EQ(mode(log), 0600u);
}

TEST(FileSystem, PlainOperationsReportProgramErrors)
{
    const QString dir = test::MakeTempDir();
    const QString file = dir + QStringLiteral("/file");
    const QString sub = dir + QStringLiteral("/sub");
    PutFile(file, "x");
    bool created = false;
    ASSERT_EQ(MakeDirs(sub + QStringLiteral("/a/b"), &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    // created starts out true here, so it must be actively reset when the folder already exists.
    ASSERT_EQ(MakeDirs(sub + QStringLiteral("/a/b"), &created), ERROR_SUCCESS);
    EXPECT_FALSE(created) << "a folder that was there is not one this call made";
    TStatInfo st;
    struct Case {
        const char *What;
        uint32_t Got;
        uint32_t Expected;
    };
    // The calls run in this order while the array is being built, and none of them changes the
    // tree. The two "not found" codes differ in where the path breaks: ERROR_FILE_NOT_FOUND when
    // the last name is missing, as in /none, and ERROR_PATH_NOT_FOUND when something before it is
    // missing or is no folder, as in /none/x or /file/x.
    const Case cases[] = {
        {"stat missing file", StatPath(dir + QStringLiteral("/none"), true, st), ERROR_FILE_NOT_FOUND},
        {"stat below missing folder", StatPath(dir + QStringLiteral("/none/x"), true, st), ERROR_PATH_NOT_FOUND},
        {"stat below a file", StatPath(file + QStringLiteral("/x"), true, st), ERROR_PATH_NOT_FOUND},
        {"mkdir existing", MakeDir(sub), ERROR_ALREADY_EXISTS},
        {"mkdir below missing", MakeDir(dir + QStringLiteral("/none/x")), ERROR_PATH_NOT_FOUND},
        {"mkdirs existing folder", MakeDirs(sub), ERROR_SUCCESS},
        {"mkdirs over a file", MakeDirs(file), ERROR_ALREADY_EXISTS},
        {"rmdir not empty", RemoveDir(sub), ERROR_DIR_NOT_EMPTY},
        {"rmdir a file", RemoveDir(file), ERROR_DIRECTORY},
        {"remove missing", RemoveFile(dir + QStringLiteral("/none")), ERROR_FILE_NOT_FOUND},
        {"list missing", [&] { std::vector<TDirEntry> e; return ListDirectory(dir + QStringLiteral("/none"), e); }(),
         ERROR_FILE_NOT_FOUND},
        {"space of missing", [&] { int64_t f, t; return DiskSpace(dir + QStringLiteral("/none/x"), f, t); }(),
         ERROR_PATH_NOT_FOUND},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Got, c.Expected) << c.What;

    int64_t freeBytes = -1, totalBytes = -1;
    ASSERT_EQ(DiskSpace(dir, freeBytes, totalBytes), ERROR_SUCCESS);
    EXPECT_GT(totalBytes, 0);
    EXPECT_GE(freeBytes, 0);
    EXPECT_LE(freeBytes, totalBytes);
}

TEST(FileSystem, MoveNoReplaceNeverReplaces)
{
    const QString dir = test::MakeTempDir();
    const QString a = dir + QStringLiteral("/a"), b = dir + QStringLiteral("/b");
    const QString d1 = dir + QStringLiteral("/d1"), d2 = dir + QStringLiteral("/d2");
    PutFile(a, "A");
    PutFile(b, "B");
    ASSERT_EQ(MakeDir(d1), ERROR_SUCCESS);
    ASSERT_EQ(MakeDir(d2), ERROR_SUCCESS);
    EXPECT_EQ(MoveNoReplace(a, b), ERROR_ALREADY_EXISTS);
    // d2 is empty on purpose: a plain rename replaces an empty folder without complaint, so this
    // case needs an explicit refusal. A folder with content would be refused by the system anyway.
    EXPECT_EQ(MoveNoReplace(d1, d2), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(test::ReadBytes(a), QByteArray("A"));
    EXPECT_EQ(test::ReadBytes(b), QByteArray("B"));
    EXPECT_TRUE(PathExists(d1, false));

    EXPECT_EQ(MoveNoReplace(dir + QStringLiteral("/none"), b + QStringLiteral("x")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(MoveNoReplace(a, dir + QStringLiteral("/none/a")), ERROR_PATH_NOT_FOUND);
    // The refused moves above must have left a in place, since this last one still has to find it.
    EXPECT_EQ(MoveNoReplace(a, d1 + QStringLiteral("/a")), ERROR_SUCCESS);
    EXPECT_FALSE(PathExists(a, false));
    EXPECT_EQ(test::ReadBytes(d1 + QStringLiteral("/a")), QByteArray("A"));
}

// The new file takes the final name, the old one stays under the keep
// name; any failure leaves all three names as they were.
TEST(FileSystem, ReplaceKeepingOldKeepsTheOldFileOrChangesNothing)
{
    // Each row sets up one obstacle and names the code it must give. In the rows that fail, all
    // three names are compared with their state before the call.
    const struct {
        const char *Name;
        bool NewThere;
        const char *AtKeep;  // a file already there, or nullptr
        bool FinalIsDir;
        uint32_t Error;
    } cases[] = {
        {"replaced, old kept", true, nullptr, false, ERROR_SUCCESS},
        {"keep name taken", true, "K", false, ERROR_ALREADY_EXISTS},
        {"no new file", false, nullptr, false, ERROR_FILE_NOT_FOUND},
        {"folder under the final name", true, nullptr, true, ERROR_ACCESS_DENIED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString dir = test::MakeTempDir();
        const QString n = dir + QStringLiteral("/.f.vltmp"), f = dir + QStringLiteral("/f"),
                      k = dir + QStringLiteral("/f.bak");
        if (c.NewThere)
            PutFile(n, "new");
        if (c.FinalIsDir)
            ASSERT_EQ(MakeDir(f), ERROR_SUCCESS);
        else
            PutFile(f, "old");
        if (c.AtKeep)
            PutFile(k, c.AtKeep);
        EXPECT_EQ(ReplaceKeepingOld(n, f, k), c.Error);
        if (c.Error == ERROR_SUCCESS) {
            EXPECT_FALSE(PathExists(n, false));
            EXPECT_EQ(test::ReadBytes(f), QByteArray("new"));
            EXPECT_EQ(test::ReadBytes(k), QByteArray("old"));
            continue;
        }
        EXPECT_EQ(PathExists(n, false), c.NewThere);
        TStatInfo st;
        if (c.FinalIsDir)
            EXPECT_TRUE(StatPath(f, false, st) == ERROR_SUCCESS && st.IsDir());
        else
            EXPECT_EQ(test::ReadBytes(f), QByteArray("old"));
        // The keep name may exist only if the test put it there. With the new file missing or a
        // folder under the final name, a second name made for the old file must not be left
        // behind.
        EXPECT_EQ(PathExists(k, false), c.AtKeep != nullptr);
        if (c.AtKeep) {
            EXPECT_EQ(test::ReadBytes(k), QByteArray(c.AtKeep));
        }
    }
}

// Replacing an earlier keep file: the old file's second name is made
// under the caller's temporary name and takes the keep name in one step;
// the temporary name is gone afterwards in every case, also when the keep
// name was a second name of the old file already (left by an interrupted
// replace), and a failure leaves the earlier keep file.
TEST(FileSystem, ReplaceKeepingOldOverReplacesTheEarlierKeepFileInOneStep)
{
    // SecondName makes the keep name a hard link to the old file. Folder puts a folder with
    // content there, which a rename cannot replace.
    enum class TAtKeep { None, Earlier, SecondName, Folder };
    const struct {
        const char *Name;
        TAtKeep AtKeep;
        bool TempTaken;
        uint32_t Error;
    } cases[] = {
        {"no earlier keep file", TAtKeep::None, false, ERROR_SUCCESS},
        {"earlier keep file replaced", TAtKeep::Earlier, false, ERROR_SUCCESS},
        {"keep name already a second name of the old file", TAtKeep::SecondName, false, ERROR_SUCCESS},
        {"folder under the keep name", TAtKeep::Folder, false, ERROR_ACCESS_DENIED},
        {"temporary name taken", TAtKeep::Earlier, true, ERROR_ALREADY_EXISTS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString dir = test::MakeTempDir();
        const QString n = dir + QStringLiteral("/.f.vltmp"), f = dir + QStringLiteral("/f"),
                      k = dir + QStringLiteral("/f.bak"), t = dir + QStringLiteral("/.f.bak.x.vltmp");
        PutFile(n, "new");
        PutFile(f, "old");
        if (c.AtKeep == TAtKeep::Earlier) {
            PutFile(k, "earlier");
        } else if (c.AtKeep == TAtKeep::SecondName) {
            // Renaming one hard link over another of the same file does nothing and reports
            // success, leaving both names. The temporary name would thus survive the step that
            // should consume it, which is why this case gets a row of its own and the check that t
            // is gone.
            ASSERT_EQ(::link(QFile::encodeName(f).constData(), QFile::encodeName(k).constData()), 0);
        } else if (c.AtKeep == TAtKeep::Folder) {
            ASSERT_EQ(MakeDirs(k + QStringLiteral("/x")), ERROR_SUCCESS);
        }
        if (c.TempTaken)
            PutFile(t, "someone else's");
        // Starts with a value other than the rsKeep expected on failure, so the check below proves
        // that the call wrote it.
        TReplaceStep step = TReplaceStep::rsReplace;
        const uint32_t code = ReplaceKeepingOldOver(n, f, k, t, &step);
        if (c.Error == ERROR_SUCCESS) {
            EXPECT_EQ(code, ERROR_SUCCESS);
            EXPECT_FALSE(PathExists(n, false));
            EXPECT_EQ(test::ReadBytes(f), QByteArray("new"));
            EXPECT_EQ(test::ReadBytes(k), QByteArray("old"));
            EXPECT_FALSE(PathExists(t, false));
            continue;
        }
        EXPECT_NE(code, ERROR_SUCCESS);
        EXPECT_EQ(step, TReplaceStep::rsKeep);
        EXPECT_EQ(test::ReadBytes(f), QByteArray("old"));
        EXPECT_EQ(test::ReadBytes(n), QByteArray("new"));
        if (c.AtKeep == TAtKeep::Earlier) {
            EXPECT_EQ(test::ReadBytes(k), QByteArray("earlier"));
        } else {
            TStatInfo st;
            EXPECT_TRUE(StatPath(k, false, st) == ERROR_SUCCESS && st.IsDir());
        }
        // The temporary name is left only where it existed beforehand, and then with its old
        // content: a file that belongs to someone else is neither used nor deleted.
        EXPECT_EQ(PathExists(t, false), c.TempTaken);
        if (c.TempTaken) {
            EXPECT_EQ(test::ReadBytes(t), QByteArray("someone else's"));
        }
    }
}

// Where no link can give the old file its keep name (here: the keep name
// lies on another file system), the old file is copied there, data, mode
// and time, before the new one takes the final name; nothing else is left.
TEST(FileSystem, ReplaceKeepingOldCopiesTheOldFileWhereNoLinkReachesTheKeepName)
{
    const QString dir = test::MakeTempDir();
    const QString other = QStringLiteral("/dev/shm");
    TStatInfo a, b;
    // Different device numbers mean different file systems, between which neither link nor rename
    // works. That is the condition this test needs, so it is skipped where both folders share one
    // device.
    if (StatPath(dir, true, a) != 0 || StatPath(other, true, b) != 0 || a.Dev == b.Dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    const QString keepDir = other + QStringLiteral("/velkor-keep-%1").arg(getpid());
    // Declared before the folder is made, so a failed ASSERT cannot leave it in /dev/shm. The
    // error_code form of remove_all reports failure without throwing, which a destructor must not
    // do.
    struct TCleanup {
        QString Path;
        ~TCleanup() { std::error_code ec; std::filesystem::remove_all(EncodeFileName(Path).toStdString(), ec); }
    } cleanup{keepDir};
    ASSERT_EQ(MakeDir(keepDir), ERROR_SUCCESS);
    const QString n = dir + QStringLiteral("/.f.vltmp"), f = dir + QStringLiteral("/f"),
                  k = keepDir + QStringLiteral("/f.bak");
    PutFile(n, "new");
    // 3 << 20 is 3145728 bytes. Mode and time are set after the writing, because writing would
    // change the time again.
    PutFile(f, QByteArray(3 << 20, 'o'));
    ASSERT_EQ(Chmod(f, 0640), ERROR_SUCCESS);
    const timespec mtime{1500000000, 0};
    ASSERT_EQ(SetFileTimes(f, nullptr, &mtime, true), ERROR_SUCCESS);

    // Preset to a step that failed, so that rsNone afterwards must come from the call.
    TReplaceStep step = TReplaceStep::rsKeep;
    ASSERT_EQ(ReplaceKeepingOld(n, f, k, &step), ERROR_SUCCESS);
    EXPECT_EQ(step, TReplaceStep::rsNone);
    EXPECT_FALSE(PathExists(n, false));
    EXPECT_EQ(test::ReadBytes(f), QByteArray("new"));
    EXPECT_EQ(test::ReadBytes(k), QByteArray(3 << 20, 'o'));
    EXPECT_EQ(ModeOf(k), 0640u);
    TStatInfo st;
    ASSERT_EQ(StatPath(k, false, st), ERROR_SUCCESS);
    EXPECT_EQ(st.MTime.tv_sec, mtime.tv_sec);
    // Hidden entries are included, so a temporary file left by the copy would show up, whatever
    // its name.
    EXPECT_EQ(QDir(keepDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("f.bak")});

    // A taken keep name is the failure of the first step, and changes
    // nothing; so is a missing new file of the second.
    PutFile(n, "newer");
    ASSERT_EQ(ReplaceKeepingOld(n, f, k, &step), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(step, TReplaceStep::rsKeep);
    EXPECT_EQ(test::ReadBytes(f), QByteArray("new"));
    ASSERT_EQ(RemoveFile(n), ERROR_SUCCESS);
    ASSERT_EQ(RemoveFile(k), ERROR_SUCCESS);
    // n is gone and the keep name is free, so the failure belongs to the second step and is
    // reported as rsReplace. The keep name must still be free afterwards, so a copy of the old
    // file may not outlive the failed replacement.
    EXPECT_EQ(ReplaceKeepingOld(n, f, k, &step), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(step, TReplaceStep::rsReplace);
    EXPECT_FALSE(PathExists(k, false));
}

TEST(FileSystem, MoveAcrossFileSystemsCopiesEverythingThenRemoves)
{
    const QString dir = test::MakeTempDir();
    const QString other = QStringLiteral("/dev/shm");
    TStatInfo a, b;
    if (StatPath(dir, true, a) != 0 || StatPath(other, true, b) != 0 || a.Dev == b.Dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    const QString dest = other + QStringLiteral("/velkor-move-%1").arg(getpid());
    struct TCleanup {
        QString Path;
        ~TCleanup() { std::error_code ec; std::filesystem::remove_all(EncodeFileName(Path).toStdString(), ec); }
    } cleanup{dest};

    const QString src = dir + QStringLiteral("/tree");
    const QString file = src + QStringLiteral("/sub/f");
    ASSERT_EQ(MakeDirs(src + QStringLiteral("/sub")), ERROR_SUCCESS);
    PutFile(file, QByteArray(300000, 'q'));
    ASSERT_EQ(Chmod(file, 0640), ERROR_SUCCESS);
    // The link text is relative and must arrive unchanged. A move that resolved it would leave a
    // link pointing into the removed source tree.
    ASSERT_EQ(CreateSymLink(src + QStringLiteral("/link"), QStringLiteral("sub/f")), ERROR_SUCCESS);
    const bool xattrs = UserXattrsSupported(dir) && UserXattrsSupported(other);
    if (xattrs) {
        ASSERT_EQ(setxattr(EncodeFileName(file).constData(), "user.stream", "v", 1, 0), 0);
    }
    const timespec mtime{1500000000, 5000};
    // The file's time comes first and the folder's last, each after the content it covers has been
    // written. The same order matters inside the move: creating an entry in a folder updates that
    // folder's time.
    ASSERT_EQ(SetFileTimes(file, nullptr, &mtime, true), ERROR_SUCCESS);
    ASSERT_EQ(SetFileTimes(src + QStringLiteral("/sub"), nullptr, &mtime, true), ERROR_SUCCESS);

    // An existing target is refused across file systems too.
    ASSERT_EQ(MakeDir(dest), ERROR_SUCCESS);
    EXPECT_EQ(MoveNoReplace(src, dest), ERROR_ALREADY_EXISTS);
    // The refused move must have left the empty folder as it was, and it has to go before the same
    // target name can be used for the move that succeeds.
    ASSERT_EQ(RemoveDir(dest), ERROR_SUCCESS);

    ASSERT_EQ(MoveNoReplace(src, dest), ERROR_SUCCESS);
    EXPECT_FALSE(PathExists(src, false));
    const QString moved = dest + QStringLiteral("/sub/f");
    EXPECT_EQ(test::ReadBytes(moved), QByteArray(300000, 'q'));
    EXPECT_EQ(ModeOf(moved), 0640u);
    TStatInfo st;
    ASSERT_EQ(StatPath(moved, true, st), ERROR_SUCCESS);
    EXPECT_EQ(st.MTime.tv_sec, mtime.tv_sec);
    EXPECT_EQ(st.MTime.tv_nsec, mtime.tv_nsec);
    ASSERT_EQ(StatPath(dest + QStringLiteral("/sub"), true, st), ERROR_SUCCESS);
    EXPECT_EQ(st.MTime.tv_sec, mtime.tv_sec) << "folder times are set after their content";
    QString target;
    ASSERT_EQ(ReadSymLink(dest + QStringLiteral("/link"), target), ERROR_SUCCESS);
    EXPECT_EQ(target, QStringLiteral("sub/f"));
    if (xattrs) {
        EXPECT_EQ(RawXattr(moved, "user.stream"), QByteArray("v"));
    }
}

TEST(FileSystem, MoveAcrossFileSystemsTellsWhenOnlyTheRemovalFailed)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root removes and reads anything";
    const QString dir = test::MakeTempDir();
    TStatInfo a, b;
    if (StatPath(dir, true, a) != 0 || StatPath(QStringLiteral("/dev/shm"), true, b) != 0 || a.Dev == b.Dev
        || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    const QString base = QStringLiteral("/dev/shm/velkor-partial-%1").arg(getpid());
    ASSERT_EQ(MakeDir(base), ERROR_SUCCESS);
    // Opens the locked folders again before deleting, in the source as well as in the target,
    // which may have taken over the mode. Without write access to a folder its entries cannot be
    // removed. Paths that do not exist just make chmod fail, which is ignored.
    struct TCleanup {
        QStringList Unlock;
        QString Path;
        ~TCleanup()
        {
            for (const QString &d : Unlock)
                chmod(EncodeFileName(d).constData(), 0700);
            std::error_code ec;
            std::filesystem::remove_all(EncodeFileName(Path).toStdString(), ec);
        }
    };

    // Each case: a source tree with one entry made unusable, what the move
    // returns, whether the target is whole, and what is left where.
    struct TCase {
        const char *Name;
        const char *Locked;   // chmod'ed entry below the source
        uint32_t LockedMode;
        uint32_t Error;
        bool Complete;        // the flag
        bool TargetKept;      // the target exists afterwards
    };
    // Deleting a file takes write access to its folder, not to the file. With "keep" at 0500 the
    // copy can be read in full but keep/f cannot be removed, so the target stays and the flag is
    // true. With keep/f at 0000 the copying itself fails, so no target remains. On full success
    // the flag is false: it marks a whole copy whose source could not be fully removed.
    const TCase cases[] = {
        {"everything moves", nullptr, 0, ERROR_SUCCESS, false, true},
        {"a folder whose file cannot be deleted", "keep", 0500, ERROR_ACCESS_DENIED, true, true},
        {"a file that cannot be read", "keep/f", 0000, ERROR_ACCESS_DENIED, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString src = dir + QStringLiteral("/") + QString::fromLatin1(c.Name).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QString dest = base + QStringLiteral("/") + QFileInfo(src).fileName();
        ASSERT_EQ(MakeDirs(src + QStringLiteral("/keep")), ERROR_SUCCESS);
        PutFile(src + QStringLiteral("/top"), "top");
        PutFile(src + QStringLiteral("/keep/f"), "kept");
        TCleanup cleanup{{src + QStringLiteral("/keep"), dest + QStringLiteral("/keep")}, dest};
        if (c.Locked) {
            ASSERT_EQ(Chmod(src + QStringLiteral("/") + QLatin1String(c.Locked), c.LockedMode), ERROR_SUCCESS);
        }

        bool complete = !c.Complete; // must be overwritten either way
        EXPECT_EQ(MoveNoReplace(src, dest, &complete), c.Error);
        EXPECT_EQ(complete, c.Complete);
        EXPECT_EQ(PathExists(dest, false), c.TargetKept);
        if (c.TargetKept) {
            chmod(EncodeFileName(dest + QStringLiteral("/keep")).constData(), 0700);
            EXPECT_EQ(test::ReadBytes(dest + QStringLiteral("/top")), QByteArray("top"));
            EXPECT_EQ(test::ReadBytes(dest + QStringLiteral("/keep/f")), QByteArray("kept"));
        }
        if (c.Complete) {
            // Only what could not be removed is left of the source.
            EXPECT_FALSE(PathExists(src + QStringLiteral("/top"), false));
            EXPECT_TRUE(PathExists(src + QStringLiteral("/keep/f"), false));
        }
        if (!c.TargetKept) {
            // A failed copy leaves the source whole.
            EXPECT_TRUE(PathExists(src + QStringLiteral("/top"), false));
        }
    }
}

TEST(FileSystem, MoveAcrossFileSystemsLeavesATargetMadeMeanwhile)
{
    const QString dir = test::MakeTempDir();
    TStatInfo a, b;
    if (StatPath(dir, true, a) != 0 || StatPath(QStringLiteral("/dev/shm"), true, b) != 0 || a.Dev == b.Dev
        || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    const QString dest = QStringLiteral("/dev/shm/velkor-raced-%1").arg(getpid());
    // Clears the hook before deleting anything. The hook captures locals of the test by reference
    // and would refer to dead objects if it outlived the test.
    struct TCleanup {
        QString Path;
        ~TCleanup()
        {
            SetBeforeCopyAcrossForTesting(nullptr);
            std::error_code ec;
            std::filesystem::remove_all(EncodeFileName(Path).toStdString(), ec);
        }
    } cleanup{dest};
    // Another process makes the target between the check and the copy:
    // a folder, or a file.
    for (const bool asDir : {true, false}) {
        SCOPED_TRACE(asDir ? "folder" : "file");
        std::error_code ec;
        // The target left by the first round would otherwise be found by the initial check of the
        // second, and the race would not be reached.
        std::filesystem::remove_all(EncodeFileName(dest).toStdString(), ec);
        const QString src = dir + (asDir ? QStringLiteral("/tree") : QStringLiteral("/file"));
        if (asDir) {
            ASSERT_EQ(MakeDir(src), ERROR_SUCCESS);
            PutFile(src + QStringLiteral("/f"), "mine");
        } else {
            PutFile(src, "mine");
        }
        SetBeforeCopyAcrossForTesting([&] {
            if (asDir) {
                MakeDir(dest);
                PutFile(dest + QStringLiteral("/theirs"), "theirs");
            } else {
                PutFile(dest, "theirs");
            }
        });
        bool complete = true;
        EXPECT_EQ(MoveNoReplace(src, dest, &complete), ERROR_ALREADY_EXISTS);
        EXPECT_FALSE(complete);
        // Both sides must survive: the other process's data under the target name, and the source,
        // which may not be removed when its copy did not take place.
        EXPECT_EQ(test::ReadBytes(asDir ? dest + QStringLiteral("/theirs") : dest), QByteArray("theirs"));
        EXPECT_EQ(test::ReadBytes(asDir ? src + QStringLiteral("/f") : src), QByteArray("mine"));
    }
}

TEST(FileSystem, LongPathsWork)
{
    QString deep = test::MakeTempDir();
    // Each round adds a slash and 60 characters until the folder's path has at least 300. With the
    // file name's slash and 20 characters it comes to at least 321, just over the limit asserted
    // below, while each single name stays far under the system's 255 bytes.
    while (deep.size() < 300)
        deep += QStringLiteral("/") + QString(60, QLatin1Char('d'));
    const QString file = deep + QStringLiteral("/") + QString(20, QLatin1Char('f'));
    const QString moved = deep + QStringLiteral("/moved");
    ASSERT_GT(file.size(), 320);
    ASSERT_EQ(MakeDirs(deep), ERROR_SUCCESS);
    PutFile(file, "long");
    TStatInfo st;
    ASSERT_EQ(StatPath(file, true, st), ERROR_SUCCESS);
    EXPECT_EQ(st.Size, 4);
    EXPECT_TRUE(Attr(file) & faArchive);
    ASSERT_EQ(MoveNoReplace(file, moved), ERROR_SUCCESS);
    EXPECT_FALSE(PathExists(file, false));
    ASSERT_EQ(RemoveFile(moved), ERROR_SUCCESS);
    EXPECT_EQ(RemoveDir(deep), ERROR_SUCCESS);
    EXPECT_FALSE(PathExists(deep, false));
}

// Paths longer than one system call takes (PATH_MAX) work as short ones,
// with the same error numbers; where a folder on the way is missing,
// nothing is made in its place.
TEST(FileSystem, PathsLongerThanOneCallWork)
{
    const QString dir = test::MakeTempDir();
    QString deep = dir;
    QString firstHalf; // a folder about half way down
    // Each level adds 201 characters. At 9000 the path is more than twice PATH_MAX (4096 on
    // Linux), so two pieces are not enough to walk it. firstHalf is the first folder longer than
    // 4500, so it is itself too long for one call.
    while (deep.size() < 9000) {
        deep += QStringLiteral("/") + QString(200, QLatin1Char('d'));
        if (firstHalf.isEmpty() && deep.size() > 4500)
            firstHalf = deep;
    }
    const QString file = deep + QStringLiteral("/file");
    bool created = false;
    ASSERT_EQ(MakeDirs(deep, &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    ASSERT_EQ(MakeDirs(deep, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    PutFile(file, "long");
    TStatInfo st;
    ASSERT_EQ(StatPath(file, true, st), ERROR_SUCCESS);
    EXPECT_EQ(st.Size, 4);
    EXPECT_TRUE(Attr(file) & faArchive);
    ASSERT_EQ(SetFileAttr(file, faReadOnly, true), ERROR_SUCCESS);
    EXPECT_TRUE(Attr(file) & faReadOnly);
    ASSERT_EQ(SetFileAttr(file, 0, true), ERROR_SUCCESS);
    {
        TFile f;
        ASSERT_EQ(f.Open(file, TFile::faRead, TFile::fcOpenExisting), ERROR_SUCCESS);
        char buf[8] = {};
        int64_t done = 0;
        ASSERT_EQ(f.Read(buf, sizeof buf, done), ERROR_SUCCESS);
        EXPECT_EQ(QByteArray(buf, int(done)), "long");
    }
    std::vector<TDirEntry> entries;
    ASSERT_EQ(ListDirectory(deep, entries), ERROR_SUCCESS);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, QStringLiteral("file"));
    // A listing reads the attributes of an entry whose path, in the form a
    // call takes, is too long for one call: a long name in a folder whose
    // own form is just short enough.
    if (UserXattrsSupported(dir)) {
        const QString longName = QString(250, QLatin1Char('n'));
        QString folder;
        for (QString base = dir + QStringLiteral("/attrs"); folder.isEmpty() && base.size() < 20000;
             base += QStringLiteral("/") + QString(200, QLatin1Char('d'))) {
            // Finds the shortest folder whose form for a call, plus a slash and the 250-character
            // name, reaches PATH_MAX. With 4096 that is a form of at least 3845 bytes: 3845 + 1 +
            // 250 = 4096. The base grows by 201 per round and k runs up to 255, so no length in
            // between is skipped, and both loops stop at the first hit.
            for (int k = 1; k <= 255 && folder.isEmpty(); ++k) {
                const QString candidate = base + QStringLiteral("/") + QString(k, QLatin1Char('e'));
                const qsizetype n = QByteArray(fsi::Native(candidate)).size();
                if (n + 1 + longName.size() >= PATH_MAX)
                    folder = candidate;
            }
        }
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_EQ(MakeDirs(folder), ERROR_SUCCESS);
        const QString marked = folder + QLatin1Char('/') + longName;
        PutFile(marked, "x");
        ASSERT_EQ(SetFileAttr(marked, faHidden | faSysFile, true), ERROR_SUCCESS);
        std::vector<TDirEntry> listed;
        ASSERT_EQ(ListDirectory(folder, listed, false, TEntryAttr::eaFull), ERROR_SUCCESS);
        ASSERT_EQ(listed.size(), 1u);
        // The listing must agree with a look-up of its own for the same path. The next line makes
        // sure that they do not agree merely because both missed the stored bits.
        EXPECT_EQ(listed[0].Attr, Attr(marked, false));
        EXPECT_EQ(listed[0].Attr & (faHidden | faSysFile), uint32_t(faHidden | faSysFile));
    }
    {
        // The same look-up once more, now with a scope open on the long folder, where the answer
        // must not change.
        const TDirLookupScope scope(deep);
        ASSERT_EQ(StatPath(file, false, st), ERROR_SUCCESS);
        EXPECT_EQ(st.Size, 4);
    }
    const int fd = OpenPath(file, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // A level missing far above the end: the path fails there, as a whole
    // path would, and the missing level is not made.
    const QString missing = firstHalf + QStringLiteral("x");
    const QString belowMissing = missing + deep.mid(firstHalf.size()) + QStringLiteral("/new");
    // deep has at least 9000 characters and firstHalf at most 4701, so the part below the missing
    // level is about 4300 long. That exceeds PATH_MAX by itself: the missing level and the end of
    // the path cannot fall into one call, and the failure has to be noticed on the way.
    ASSERT_GT(belowMissing.size() - missing.size(), 4200);
    struct Case {
        const char *What;
        uint32_t Got;
        uint32_t Expected;
    };
    const Case cases[] = {
        {"stat missing file", StatPath(deep + QStringLiteral("/none"), true, st), ERROR_FILE_NOT_FOUND},
        {"stat below missing folder", StatPath(belowMissing, true, st), ERROR_PATH_NOT_FOUND},
        {"stat below a file", StatPath(file + QStringLiteral("/x"), true, st), ERROR_PATH_NOT_FOUND},
        {"mkdir existing", MakeDir(deep), ERROR_ALREADY_EXISTS},
        {"mkdir below missing", MakeDir(belowMissing), ERROR_PATH_NOT_FOUND},
        {"mkdirs over a file", MakeDirs(file), ERROR_ALREADY_EXISTS},
        {"rmdir not empty", RemoveDir(deep), ERROR_DIR_NOT_EMPTY},
        {"remove missing", RemoveFile(deep + QStringLiteral("/none")), ERROR_FILE_NOT_FOUND},
        {"remove below missing", RemoveFile(belowMissing), ERROR_PATH_NOT_FOUND},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Got, c.Expected) << c.What;
    EXPECT_FALSE(PathExists(missing, false)) << "made in place of the missing level";
    EXPECT_FALSE(PathExists(belowMissing, false));

    // Made whole when asked, and taken apart again.
    ASSERT_EQ(MakeDirs(belowMissing, &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    ASSERT_EQ(StatPath(belowMissing, true, st), ERROR_SUCCESS);
    EXPECT_TRUE(st.IsDir());
    const QString moved = deep + QStringLiteral("/moved");
    ASSERT_EQ(MoveNoReplace(file, moved), ERROR_SUCCESS);
    EXPECT_FALSE(PathExists(file, false));
    ASSERT_EQ(RemoveFile(moved), ERROR_SUCCESS);
    EXPECT_EQ(RemoveDir(deep), ERROR_SUCCESS);
    EXPECT_FALSE(PathExists(deep, false));
    // RemoveDir takes away the last level alone; its parent must still be there.
    EXPECT_TRUE(PathExists(deep.left(deep.lastIndexOf(QLatin1Char('/'))), false));
}

TEST(FileSystem, NonUtf8NamesRoundTrip)
{
    const QString dir = test::MakeTempDir();
    // The byte E9 followed by a dot is not valid UTF-8. Decoding has to keep it in some form that
    // encodes to the same byte again, otherwise a listed file could not be opened, moved or
    // removed by its name.
    const QByteArray raw("caf\xe9.txt");
    const QString name = DecodeFileName(raw);
    PutFile(dir + QStringLiteral("/") + name, "e9");
    std::vector<TDirEntry> entries;
    ASSERT_EQ(ListDirectory(dir, entries), ERROR_SUCCESS);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, name);
    EXPECT_EQ(EncodeFileName(entries[0].Name), raw);
    EXPECT_TRUE(entries[0].Stat.IsRegular());
    EXPECT_EQ(entries[0].Stat.Size, 2);

    const QString movedName = DecodeFileName(QByteArray("\xe9\xe9"));
    ASSERT_EQ(MoveNoReplace(dir + QStringLiteral("/") + entries[0].Name, dir + QStringLiteral("/") + movedName),
              ERROR_SUCCESS);
    struct stat s;
    // Looks for the raw bytes on disk with lstat, so a mistake made alike by encoding and decoding
    // would still be noticed.
    EXPECT_EQ(lstat((EncodeFileName(dir) + "/\xe9\xe9").constData(), &s), 0);
    EXPECT_NE(lstat((EncodeFileName(dir) + '/' + raw).constData(), &s), 0);
    EXPECT_EQ(RemoveFile(dir + QStringLiteral("/") + movedName), ERROR_SUCCESS);
    // entries still holds the earlier result, so this also checks that an empty folder clears the
    // vector.
    ASSERT_EQ(ListDirectory(dir, entries), ERROR_SUCCESS);
    EXPECT_TRUE(entries.empty());
}

TEST(FileSystem, PermissionsForAnUnprivilegedUser)
{
    const QString dir = test::MakeTempDir();
    const bool xattrs = UserXattrsSupported(dir);
    const QString own = dir + QStringLiteral("/own");
    PutFile(own, "mine");
    // Must come before the root-owned folder is made: what exists now is handed to the
    // unprivileged user, and what is created afterwards stays with the account that runs the test.
    test::ChownTree(dir);
    // A folder and file the unprivileged user does not own.
    const QString rootDir = dir + QStringLiteral("/rootdir");
    const QString rootFile = rootDir + QStringLiteral("/rootfile");
    ASSERT_EQ(MakeDir(rootDir, 0755), ERROR_SUCCESS);
    // The mode passed to MakeDir can be narrowed by the umask. Setting it again makes sure that
    // others can enter the folder and are stopped by the missing write permission alone.
    ASSERT_EQ(Chmod(rootDir, 0755), ERROR_SUCCESS);
    PutFile(rootFile, "root");
    ASSERT_EQ(Chmod(rootFile, 0644), ERROR_SUCCESS);
    // Read before the switch of user, since inside the lambda geteuid would give the unprivileged
    // id. Without root the same user owns both files, and the refusals further down could not
    // happen.
    const bool asRoot = geteuid() == 0;

    test::RunUnprivileged([&] {
        ASSERT_EQ(SetFileAttr(own, faReadOnly, true), ERROR_SUCCESS);
        EXPECT_EQ(ModeOf(own) & 0222, 0u);
        // Xattrs of a read-only file the user owns: the write bit is lent.
        ASSERT_EQ(SetFileAttr(own, faReadOnly | faHidden, true), ERROR_SUCCESS);
        // Storing hidden needs write access for a moment; the bit must be gone again after the
        // call. The same holds for the stamp written below.
        EXPECT_EQ(ModeOf(own) & 0222, 0u);
        TStatInfo st;
        ASSERT_EQ(StatPath(own, true, st), ERROR_SUCCESS);
        EXPECT_EQ(ResetArchiveBit(own, st), xattrs ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED);
        EXPECT_EQ(ModeOf(own) & 0222, 0u);
        if (xattrs) {
            EXPECT_EQ(Attr(own) & kRHSA, uint32_t(faReadOnly | faHidden));
        }
        if (!asRoot)
            return;
        EXPECT_EQ(SetFileAttr(rootFile, faHidden, true), ERROR_ACCESS_DENIED);
        EXPECT_EQ(SetFileAttr(rootFile, faReadOnly, true), ERROR_ACCESS_DENIED);
        EXPECT_EQ(ResetArchiveBit(rootFile, st), xattrs ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
        // Removing and renaming are refused because of the folder's mode, 0755 and owned by root.
        // The file's own mode plays no part in that.
        EXPECT_EQ(RemoveFile(rootFile), ERROR_ACCESS_DENIED);
        EXPECT_EQ(MoveNoReplace(rootFile, dir + QStringLiteral("/stolen")), ERROR_ACCESS_DENIED);
        TFile f;
        EXPECT_EQ(f.Open(rootFile, TFile::faWrite), ERROR_ACCESS_DENIED);
        EXPECT_EQ(f.Open(rootDir + QStringLiteral("/new"), TFile::faWrite, TFile::fcCreateNew), ERROR_ACCESS_DENIED);
    });
    EXPECT_EQ(ModeOf(rootFile), 0644u);
    EXPECT_EQ(test::ReadBytes(rootFile), QByteArray("root"));
}

// Look-ups through a folder's open handle answer as look-ups by path do:
// for entries directly inside it, for links, for a name that is missing,
// and not for entries further down or after the scope has ended.
TEST(FileSystem, LookupScopeAnswersAsPathLookups)
{
    const QString dir = test::MakeTempDir();
    const bool xattrs = UserXattrsSupported(dir);
    const QString f = dir + QStringLiteral("/file.txt");
    PutFile(f, "data");
    if (xattrs) {
        ASSERT_EQ(SetFileAttr(f, faHidden | faSysFile, true), ERROR_SUCCESS);
    }
    ASSERT_EQ(::symlink("file.txt", QFile::encodeName(dir + QStringLiteral("/link")).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/sub")));
    PutFile(dir + QStringLiteral("/sub/inner"), "x");

    const QStringList paths = {f, dir + QStringLiteral("/link"), dir + QStringLiteral("/sub"),
                               dir + QStringLiteral("/sub/inner"), dir + QStringLiteral("/missing")};
    // Turns the error, inode, size and attributes of every path into text, so that whole sets of
    // answers can be compared before, during and after a scope. Links are not followed, and the
    // missing path takes part with its error code.
    const auto answers = [&] {
        QStringList out;
        for (const QString &p : paths) {
            TStatInfo st;
            const uint32_t err = StatPath(p, false, st);
            uint32_t attr = 0;
            GetFileAttr(p, false, attr);
            out << QStringLiteral("%1 %2 %3 %4").arg(err).arg(st.Ino).arg(st.Size).arg(attr);
        }
        return out;
    };
    const QStringList before = answers();
    {
        const TDirLookupScope scope(dir);
        // Opened while the first scope is active: a scope on a folder that does not exist must not
        // disturb the answers for the outer one.
        const TDirLookupScope missing(dir + QStringLiteral("/none")); // changes nothing
        EXPECT_EQ(answers(), before);
    }
    EXPECT_EQ(answers(), before);
    if (xattrs) {
        EXPECT_EQ(Attr(f) & (faHidden | faSysFile), uint32_t(faHidden | faSysFile));
    }
}

// A large folder is read on several threads: each entry comes with the
// status and attributes a look-up of its own gives, on one thread or many.
TEST(FileSystem, ListingWithAttributesAnswersAsLookUpsOnOneThreadOrMany)
{
    const QString dir = test::MakeTempDir();
    const bool xattrs = UserXattrsSupported(dir);
    // Sizes run from 0 to 6 and repeat, so neighbouring entries differ and a result stored with
    // the wrong entry would show.
    for (int i = 0; i < 300; ++i)
        PutFile(dir + QStringLiteral("/f%1").arg(i), QByteArray(i % 7, 'x'));
    PutFile(dir + QStringLiteral("/.hidden"), "h");
    PutFile(dir + QStringLiteral("/readonly"), "r");
    ASSERT_EQ(SetFileAttr(dir + QStringLiteral("/readonly"), faReadOnly, true), ERROR_SUCCESS);
    if (xattrs) {
        ASSERT_EQ(SetFileAttr(dir + QStringLiteral("/f150"), faHidden | faSysFile, true), ERROR_SUCCESS);
        ASSERT_EQ(SetFileAttr(dir + QStringLiteral("/f299"), faSysFile, true), ERROR_SUCCESS);
    }
    ASSERT_EQ(::symlink("f1", QFile::encodeName(dir + QStringLiteral("/link")).constData()), 0);
    // The target "sub" is created only afterwards; a symbolic link can be made before what it
    // points to exists.
    ASSERT_EQ(::symlink("sub", QFile::encodeName(dir + QStringLiteral("/dirlink")).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/sub")));

    const auto listed = [&](TEntryAttr attrs) {
        std::vector<TDirEntry> entries;
        EXPECT_EQ(ListDirectory(dir, entries, false, attrs), ERROR_SUCCESS);
        QStringList out;
        for (const TDirEntry &e : entries)
            out << QStringLiteral("%1 %2 %3 %4").arg(e.Name).arg(e.Stat.Ino).arg(e.Stat.Size).arg(e.Attr);
        out.sort();
        return out;
    };
    // Takes the names from QDir instead of ListDirectory, so an entry the listing leaves out is
    // noticed. The attributes come from the function that matches the requested level, and 0 is
    // expected when none were asked for. Both lists are sorted, since threads and directory order
    // may differ.
    const auto lookedUp = [&](TEntryAttr attrs) {
        QStringList out;
        for (const QString &name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QString p = dir + QLatin1Char('/') + name;
            TStatInfo st;
            EXPECT_EQ(StatPath(p, false, st), ERROR_SUCCESS);
            const uint32_t attr = attrs == TEntryAttr::eaFull       ? AttrFromStat(p, st, false)
                                  : attrs == TEntryAttr::eaStatOnly ? StatOnlyAttr(p, st)
                                                                    : 0u;
            out << QStringLiteral("%1 %2 %3 %4").arg(name).arg(st.Ino).arg(st.Size).arg(attr);
        }
        out.sort();
        return out;
    };
    struct TRestore {
        ~TRestore() { SetParallelHelpersForTesting(-1); }
    } restore;
    // 0 makes the calling thread work alone, and -1 is the ordinary setting that TRestore also
    // returns to. Both must give the same listing at all three attribute levels.
    for (const int helpers : {0, -1}) {
        SetParallelHelpersForTesting(helpers);
        for (const TEntryAttr attrs : {TEntryAttr::eaNone, TEntryAttr::eaStatOnly, TEntryAttr::eaFull}) {
            SCOPED_TRACE(testing::Message() << "helpers " << helpers << ", attrs " << int(attrs));
            const QStringList want = lookedUp(attrs);
            // 300 numbered files, .hidden, readonly, two links and the folder sub make 305. The
            // check guards against two lists that agree because both are incomplete.
            ASSERT_EQ(want.size(), 305);
            EXPECT_EQ(listed(attrs), want);
        }
    }
    SetParallelHelpersForTesting(-1);
    if (xattrs) {
        std::vector<TDirEntry> entries;
        ASSERT_EQ(ListDirectory(dir, entries, false, TEntryAttr::eaFull), ERROR_SUCCESS);
        const auto f150 = std::find_if(entries.begin(), entries.end(), [](const TDirEntry &e) { return e.Name == QStringLiteral("f150"); });
        ASSERT_NE(f150, entries.end());
        EXPECT_EQ(f150->Attr & (faHidden | faSysFile), uint32_t(faHidden | faSysFile));
    }
    // A folder that cannot be read fails as before.
    std::vector<TDirEntry> entries;
    EXPECT_EQ(ListDirectory(dir + QStringLiteral("/none"), entries, false, TEntryAttr::eaFull), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(entries.empty());
}

TEST(ParallelFor, EveryIndexOnceAndWorkOnlyAtTheCallersPriority)
{
    // The pairs cover the edges: no items at all, fewer than one block, a short last block (5 by
    // 4), 1001 blocks of one, and a grain of 0, which the size check below treats as 1.
    for (const auto &[count, grain] : {std::pair<size_t, size_t>{0, 4}, {1, 4}, {5, 4}, {1000, 16}, {1001, 1}, {7, 0}}) {
        SCOPED_TRACE(testing::Message() << count << " by " << grain);
        std::vector<std::atomic<int>> seen(count);
        std::atomic<bool> tooLong{false};
        // A block that is empty or too long only sets a flag, which is checked after the loop on
        // the test's own thread. The counters are atomic because several threads may add to them.
        ParallelFor(count, grain, [&](size_t begin, size_t end) {
            if (end <= begin || end - begin > std::max<size_t>(grain, 1))
                tooLong = true;
            for (size_t i = begin; i < end; ++i)
                seen[i].fetch_add(1);
        });
        EXPECT_FALSE(tooLong);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(seen[i].load(), 1) << i;
    }
    // Helpers of the pool do share the work of a large batch...
    if (std::thread::hardware_concurrency() > 1) {
        std::mutex m;
        std::set<std::thread::id> threads;
        // Nothing guarantees that a helper wakes up in time for one batch, so up to 50 are tried
        // and the loop ends once two threads were seen. The short sleep makes a batch last about
        // 51 ms on one thread (256 times 200 microseconds), which gives helpers time to join.
        for (int attempt = 0; attempt < 50 && threads.size() < 2; ++attempt) {
            ParallelFor(256, 1, [&](size_t, size_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard lock(m);
                threads.insert(std::this_thread::get_id());
            });
        }
        EXPECT_GE(threads.size(), 2u);
    }
    // ...but never the work of a caller at a lower priority: nice values
    // once raised stay raised, so that caller is a thread of its own.
    errno = 0;
    // -1 is a valid priority as well as the error result, so errno is cleared beforehand and
    // decides which it was. On Linux the nice value belongs to a thread, hence gettid. At 19 it
    // could not be raised further.
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    if (errno != 0 || nice >= 19)
        GTEST_SKIP() << "this test runs at the lowest priority already";
    std::set<std::thread::id> threads;
    std::thread::id caller;
    std::thread([&] {
        caller = std::this_thread::get_id();
        // A failed ASSERT leaves only this thread's function. The set of threads then stays empty
        // and the comparison at the end fails too, so the error is not lost.
        ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(gettid()), nice + 1), 0);
        std::mutex m;
        ParallelFor(256, 1, [&](size_t, size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
        });
    }).join();
    EXPECT_EQ(threads, std::set<std::thread::id>{caller});
}

// A mount in the process's namespace is noticed at the next question, and
// only once; a table that did not change is kept.
TEST(MountTableWatch, TellsOfAMountOnce)
{
    TMountTableWatch watch;
    EXPECT_FALSE(watch.Changed());
    const QString dir = test::MakeTempDir();
    const QByteArray point = QFile::encodeName(dir);
    // The child reports by exit code alone: 0 for success, 77 when the system does not allow the
    // set-up, 1 when a new watch claims a change at once, 2 when the mount was missed or told
    // twice. It leaves with _exit so that the test program's exit handlers and buffered output do
    // not run a second time.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A namespace of its own: the mount is seen by this child alone.
        // Without the privilege for one, a user namespace of its own gives
        // it (where the system allows those).
        if (unshare(CLONE_NEWNS) != 0) {
            // Both ids must be read before unshare: in a new user namespace without a mapping,
            // getuid and getgid return the overflow id instead.
            const uid_t uid = getuid();
            const gid_t gid = getgid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                _exit(77);
            const auto put = [](const char *path, const QByteArray &text) {
                const int fd = ::open(path, O_WRONLY);
                const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
                if (fd >= 0)
                    ::close(fd);
                return ok;
            };
            // The order matters: an unprivileged process may write gid_map only after setgroups
            // has been denied. For uid 1000 the map reads "0 1000 1", which makes that one user
            // root inside the namespace. The kernel takes a map in a single write, so put counts a
            // partial one as failure.
            if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
                || !put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
                _exit(77);
        }
        // Mounts may be shared between namespaces. Making the whole tree private keeps the tmpfs
        // below from spreading to the parent's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        // Created after the namespace is set up, so that those steps do not count as a change and
        // the mount below is the only thing left to tell.
        TMountTableWatch inner;
        if (inner.Changed())
            _exit(1);
        if (mount("tmpfs", point.constData(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        // The two questions are asked from left to right. The first must report the mount and the
        // second must not, since asking uses up the news.
        const bool seen = inner.Changed(), again = inner.Changed();
        umount(point.constData());
        _exit(seen && !again ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace of our own here (needs privileges)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
