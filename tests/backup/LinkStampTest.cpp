/*
 * Checks the two kinds of small files a backup run leaves behind: link information files (a head
 * line, the target and a kind number) and the eight-byte time stamp file. The byte and parse
 * functions are tested alone on literal data, then the file functions on temporary folders, and
 * finally the run's own methods through the form fixture. Those last tests also look at the log
 * and at the error count, because a failed write has to come back as false with an error line and
 * not as an exception.
 */
#include "FormLogFixture.h"

#include "backup/run/LinkInfo.h"
#include "backup/run/TimeStampFile.h"
#include "core/XlFileUtils.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vl;
using vl::test::ReadBytes;
using vl::test::WriteBytes;

namespace {

class LinkStampTest : public vl::test::FormLogTest {};

} // namespace

// ---- Link information files ----

TEST(LinkInfoBytes, JunctionFileHoldsBomHeadTargetAndKind)
{
    EXPECT_EQ(LinkInfoBytes(QStringLiteral("/data/Daten"), kLinkKindJunction),
              QByteArray("\xEF\xBB\xBF# Junction\r\n/data/Daten\r\n1\r\n"));
    // The literal is split before the "e" because a hex escape takes every hex digit that follows,
    // so "\x9Fe" would be read as one oversized character.
    EXPECT_EQ(LinkInfoBytes(QString::fromUtf8("/srv/Grüße"), kLinkKindSymlink),
              QByteArray("\xEF\xBB\xBF# Junction\r\n/srv/Gr\xC3\xBC\xC3\x9F" "e\r\n2\r\n"));
}

// A lone E9 byte is not valid UTF-8. DecodeFileName has to map it to something that LinkInfoBytes
// can turn back into the same byte, and ParseLinkInfo must give the identical string again, or the
// link would point to another name after a restore.
TEST(LinkInfoBytes, TargetWithInvalidUtf8KeepsItsBytes)
{
    const QString target = DecodeFileName(QByteArray("/data/caf\xE9"));
    const QByteArray bytes = LinkInfoBytes(target, kLinkKindSymlink);
    EXPECT_TRUE(bytes.contains("/data/caf\xE9\r\n"));
    QString read;
    int kind = 0;
    ASSERT_TRUE(ParseLinkInfo(bytes, read, kind));
    EXPECT_EQ(read, target);
    EXPECT_EQ(kind, 2);
}

TEST(LinkInfoParse, ReadsTargetAndKindWhateverTheFirstLineSays)
{
    struct Case {
        const char *Data;
        const char *Target;
        int Kind;
    };
    // The target is taken from the second line and the kind from the third, with or without BOM,
    // with LF or CRLF, and with or without a final line end.
    const Case cases[] = {
        {"\xEF\xBB\xBF# Junction\r\n/a/b\r\n1\r\n", "/a/b", 1},
        {"# Junction\n/a/b\n1\n", "/a/b", 1},
        {"# Junction\r\n/a/b\r\n2\r\n", "/a/b", 2},
        // The first line is not relied on.
        {"# Link\r\n/c\r\n1\r\n", "/c", 1},
        {"\r\n/c\r\n1", "/c", 1},
        // No kind, or none that is a known number: a symbolic link.
        {"# Junction\r\n/d\r\n", "/d", 2},
        {"# Junction\r\n/d", "/d", 2},
        {"# Junction\r\n/d\r\nx\r\n", "/d", 2},
        {"# Junction\r\n/d\r\n7\r\n", "/d", 2},
        {"# Junction\r\n/d\r\n\r\n", "/d", 2},
    };
    for (const Case &c : cases) {
        QString target;
        int kind = 0;
        ASSERT_TRUE(ParseLinkInfo(c.Data, target, kind)) << c.Data;
        EXPECT_EQ(target, QString::fromUtf8(c.Target)) << c.Data;
        EXPECT_EQ(kind, c.Kind) << c.Data;
    }
}

TEST(LinkInfoParse, NoTargetIsNoLinkInformation)
{
    // Values that no input below contains, so that any write to the output arguments shows. On
    // failure the caller's variables must stay as they were.
    QString target = QStringLiteral("kept");
    int kind = 5;
    // The last input has an empty second line before a valid kind. The parser must not skip ahead
    // and take "1" as the target.
    for (const char *bad : {"", "# Junction\r\n", "# Junction", "# Junction\r\n\r\n1\r\n"})
        EXPECT_FALSE(ParseLinkInfo(bad, target, kind)) << bad;
    EXPECT_EQ(target, QStringLiteral("kept"));
    EXPECT_EQ(kind, 5);
}

TEST_F(LinkStampTest, LinkFilesOfDottedNamesDoNotCollide)
{
    // The folder Users/Me does not exist yet. The first write creates it, which the log line at
    // the end confirms.
    const QString base = Dir + QStringLiteral("/Users/Me/");
    ASSERT_TRUE(Form.LastRun().WriteJunctionInfo(base + QStringLiteral("My.Docs"), QStringLiteral("/d/docs"), 1));
    ASSERT_TRUE(Form.LastRun().WriteJunctionInfo(base + QStringLiteral("My.Pics"), QStringLiteral("/d/pics"), 2));
    ASSERT_TRUE(Form.LastRun().WriteJunctionInfo(base + QStringLiteral("Data"), QStringLiteral("/d/data"), 1));

    // The suffix is appended to the whole name. Replacing the part after the dot would turn both
    // My.Docs and My.Pics into My.vllink, and the second link would overwrite the first.
    EXPECT_EQ(QDir(base).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("Data.vllink"), QStringLiteral("My.Docs.vllink"),
                           QStringLiteral("My.Pics.vllink")}));
    EXPECT_EQ(ReadBytes(base + QStringLiteral("My.Docs.vllink")), LinkInfoBytes(QStringLiteral("/d/docs"), 1));
    EXPECT_EQ(ReadBytes(base + QStringLiteral("My.Pics.vllink")), LinkInfoBytes(QStringLiteral("/d/pics"), 2));
    EXPECT_EQ(LinkNameOfInfoFile(QStringLiteral("My.Docs.vllink")), QStringLiteral("My.Docs"));
    EXPECT_TRUE(Log().contains(QStringLiteral("Creating subdirectory: \"") + Dir + QStringLiteral("/Users/Me\"")));
}

TEST_F(LinkStampTest, ExistingLinkFileIsReplaced)
{
    const QString link = Dir + QStringLiteral("/Data");
    // The old content is longer than the new, 100 bytes against 24, so a write that did not cut
    // the file would leave a tail of x behind.
    WriteBytes(link + QStringLiteral(".vllink"), QByteArray(100, 'x'));
    ASSERT_TRUE(Form.LastRun().WriteJunctionInfo(link, QStringLiteral("/new"), 2));
    EXPECT_EQ(ReadBytes(link + QStringLiteral(".vllink")), LinkInfoBytes(QStringLiteral("/new"), 2));
    // Hidden entries are listed too, so that a leftover helper file would also be noticed.
    EXPECT_EQ(QDir(Dir).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("Data.vllink")));
}

TEST_F(LinkStampTest, ReaderFindsCurrentNameFirstThenTheOlderForm)
{
    const QString link = Dir + QStringLiteral("/My.Docs");
    // In the older form the suffix replaced the last extension: the link My.Docs was described by
    // My.vllink. Such files must still be found.
    WriteBytes(Dir + QStringLiteral("/My.vllink"), LinkInfoBytes(QStringLiteral("/old"), 1));
    EXPECT_EQ(FindLinkInfoFile(link), Dir + QStringLiteral("/My.vllink"));
    QString target;
    int kind = 0;
    ASSERT_TRUE(ReadLinkInfoFile(FindLinkInfoFile(link), target, kind));
    EXPECT_EQ(target, QStringLiteral("/old"));

    ASSERT_TRUE(Form.LastRun().WriteJunctionInfo(link, QStringLiteral("/new"), 2));
    // Both files exist now, and the full name wins. With neither present the result is an empty
    // string.
    EXPECT_EQ(FindLinkInfoFile(link), Dir + QStringLiteral("/My.Docs.vllink"));
    EXPECT_EQ(FindLinkInfoFile(Dir + QStringLiteral("/Other")), QString());
}

TEST_F(LinkStampTest, LinkFileThatCannotBeWrittenIsAnErrorLineNotTheEndOfTheRun)
{
    const QString link = Dir + QStringLiteral("/Data");
    ASSERT_TRUE(QDir().mkdir(link + QStringLiteral(".vllink"))); // a folder in the way
    // Starts as true so that the false expected below can only come from the call.
    bool ok = true;
    EXPECT_NO_THROW(ok = Form.LastRun().WriteJunctionInfo(link, QStringLiteral("/t"), 1));
    EXPECT_FALSE(ok);
    EXPECT_EQ(Form.Run().ErrorCnt, 1);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("  *** (1) B: Error - ")));
    EXPECT_TRUE(log.contains(link + QStringLiteral(".vllink")));
    EXPECT_TRUE(log.contains(QStringLiteral("      -> System error: ")));
}

TEST_F(LinkStampTest, LinkFileIsNotWrittenWhenItsFolderCannotBeMade)
{
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    WriteBytes(Dir + QStringLiteral("/file"), "x");
    EXPECT_FALSE(Form.LastRun().WriteJunctionInfo(Dir + QStringLiteral("/file/sub/Data"), QStringLiteral("/t"), 1));
    EXPECT_TRUE(Log().contains(QStringLiteral("Could not create directory: \"") + Dir + QStringLiteral("/file/sub\"")));
}

// ---- Time stamp file ----

TEST(TimeStampBytes, EightLittleEndianBytesOfTheDouble)
{
    // 45352.5 is the double 0x40E6251000000000, stored lowest byte first.
    EXPECT_EQ(TimeStampBytes(45352.5), QByteArray::fromHex("000000001025e640"));
    EXPECT_EQ(TimeStampFromBytes(QByteArray::fromHex("000000001025e640")), 45352.5);
    // A short file: the missing bytes count as zero.
    EXPECT_EQ(TimeStampFromBytes(QByteArray::fromHex("0000")), 0.0);
    // The bytes missing at the end are the high ones with sign and exponent, so a cut stamp reads
    // as a tiny number and not as something close to the original.
    EXPECT_EQ(TimeStampFromBytes(QByteArray::fromHex("000000001025")), TimeStampFromBytes(QByteArray::fromHex("0000000010250000")));
}

TEST(TimeStampFile, WritesValueAndLastWriteTimeInLocalTime)
{
    // The file time is compared as local time, so the zone is fixed to make the result independent
    // of the machine.
    test::TScopedTimeZone zone("Europe/Berlin");
    const QString dir = test::MakeTempDir();
    ASSERT_EQ(WriteTimeStampFile(dir, 45352.5), 0u); // 2024-03-01 12:00 local
    const QString name = dir + QStringLiteral("/$TimeStamp.vlu");
    EXPECT_EQ(ReadBytes(name), QByteArray::fromHex("000000001025e640"));
    EXPECT_DOUBLE_EQ(XlFileAge(name, false), 45352.5);
    EXPECT_EQ(ReadTimeStampFile(dir), 45352.5);

    ASSERT_EQ(WriteTimeStampFile(dir, 45400.25), 0u);
    EXPECT_EQ(ReadTimeStampFile(dir), 45400.25);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("$TimeStamp.vlu")));
}

TEST(TimeStampFile, MissingFileReadsZero)
{
    EXPECT_EQ(ReadTimeStampFile(test::MakeTempDir()), 0.0);
}

namespace {

// The bytes this process has read so far (any file, any thread).
int64_t BytesReadByProcess()
{
    // The rchar counter of Linux counts bytes returned by read calls, cached data included.
    // Reading this file adds a little to the counter itself, so callers must compare with some
    // slack.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

// The stamp holds eight bytes: whatever stands under its name is read no
// further, and only a regular file is read at all: a pipe would block the
// run, a device or a huge file would fill memory. Only a regular file is
// replaced: through a link the write would land on what the link names.
TEST(TimeStampFile, OnlyARegularFileIsReadAndNoFurtherThanTheStamp)
{
    const QByteArray stamp = TimeStampBytes(45352.5);
    const struct {
        const char *Label;
        // Puts the obstacle under the stamp's name and returns whether that worked.
        std::function<bool(const QString &AName, const QString &ADir)> Make;
        double Read;
        bool TryWrite; // never toward a device
        bool Written;
    } cases[] = {
        {"link to /dev/zero", [](const QString &n, const QString &) { return QFile::link(QStringLiteral("/dev/zero"), n); },
         0.0, false, false},
        {"pipe without a writer", [](const QString &n, const QString &) { return ::mkfifo(QFile::encodeName(n).constData(), 0600) == 0; },
         0.0, true, false},
        {"folder", [](const QString &n, const QString &) { return QDir().mkdir(n); }, 0.0, true, false},
        {"link to a stamp elsewhere", [&](const QString &n, const QString &d) {
             // The link is relative and so resolves inside the same folder. The target holds a
             // valid stamp, yet 0.0 is expected, which proves the link was not followed.
             WriteBytes(d + QStringLiteral("/elsewhere"), stamp);
             return QFile::link(QStringLiteral("elsewhere"), n);
         },
         0.0, true, false},
        {"huge file", [&](const QString &n, const QString &) {
             // Truncating upward keeps the eight stamp bytes and extends the file with zeros to 64
             // MiB, so the value is still readable from the start.
             WriteBytes(n, stamp);
             return ::truncate(QFile::encodeName(n).constData(), int64_t(64) << 20) == 0;
         },
         45352.5, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString dir = test::MakeTempDir();
        const QString name = dir + QStringLiteral("/$TimeStamp.vlu");
        ASSERT_TRUE(c.Make(name, dir));
        const int64_t before = BytesReadByProcess();
        ASSERT_GE(before, 0) << "/proc/self/io cannot be read";
        EXPECT_EQ(ReadTimeStampFile(dir), c.Read);
        // One MiB leaves room for buffering and for the counter's own reads, but is far below the
        // 64 MiB of the huge file.
        EXPECT_LT(BytesReadByProcess() - before, 1 << 20);
        if (!c.TryWrite)
            continue;
        // lstat describes the entry itself, where stat would describe the target of a link.
        struct stat was {};
        ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &was), 0);
        EXPECT_EQ(WriteTimeStampFile(dir, 45400.25) == 0, c.Written);
        struct stat now {};
        ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &now), 0);
        if (c.Written) {
            // The whole file is compared, so the 64 MiB must have shrunk to eight bytes.
            EXPECT_EQ(ReadBytes(name), TimeStampBytes(45400.25));
        } else {
            // The same inode and mode mean that the refused entry was neither removed and remade
            // nor changed in type or rights.
            EXPECT_EQ(now.st_ino, was.st_ino);
            EXPECT_EQ(now.st_mode, was.st_mode);
        }
        // Exists only in the link case. Its old stamp must survive the attempt to write 45400.25.
        if (QFileInfo::exists(dir + QStringLiteral("/elsewhere"))) {
            EXPECT_EQ(ReadBytes(dir + QStringLiteral("/elsewhere")), stamp);
        }
    }
}

TEST_F(LinkStampTest, StampThatCannotBeWrittenIsAnErrorLineNotTheEndOfTheRun)
{
    ASSERT_TRUE(QDir().mkdir(Dir + QStringLiteral("/$TimeStamp.vlu")));
    bool ok = true;
    EXPECT_NO_THROW(ok = Form.LastRun().WriteDestTimeStamp(Dir, 45352.5));
    EXPECT_FALSE(ok);
    EXPECT_EQ(Form.Run().ErrorCnt, 1);
    EXPECT_TRUE(Log().contains(QStringLiteral("  *** (1) B: Error - ")));

    // After the failure the same run can still write a stamp elsewhere, and the success leaves the
    // error count at 1.
    const QString good = test::MakeTempDir();
    EXPECT_TRUE(Form.LastRun().WriteDestTimeStamp(good, 45352.5));
    EXPECT_EQ(Form.Run().ErrorCnt, 1);
}
