/*
 * Checks how mount tables and fstab files are read. Single lines go through ParseMountInfoLine
 * first, then whole files through ReadMountInfo, which hands each entry it could parse to a
 * callback, and then ListVolumes runs on a table swapped in for the test. The fstab part parses
 * text directly and then asks about single paths through a file named by an environment variable.
 * Inputs are written to temporary folders, so the machine's own tables have no effect on the
 * results.
 */
#include "platform/MountInfo.h"

#include "common/TestUtils.h"
#include "platform/Volumes.h"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

using namespace vl;

namespace {

QByteArray Joined(const QList<QByteArray> &parts)
{
    // A bar keeps the fields apart, so one field holding a blank cannot pass for two; an empty
    // list gives an empty string.
    return parts.join('|');
}

QByteArray Short(const QByteArray &point)
{
    // The size is kept beside the first eight bytes because the long points differ only in length:
    // "/" and 70000 times "a" becomes "/aaaaaaa 70001".
    return point.left(8) + ' ' + QByteArray::number(point.size());
}

} // namespace

TEST(MountInfoTest, TrickyLines)
{
    // Escapes are three octal digits for one byte: \040 is a blank, \134 a backslash. \481 has a
    // digit that is not octal and \400 would be 256, so both stay as written. The separator is a
    // bare "-" after the sixth field, looked for before decoding; hence a mount point written \055
    // is no separator. Two blanks in a row enclose an empty field, here the source.
    const struct {
        const char *Name;
        QByteArray Line;
        bool Ok;
        // The defaults let the refused lines end after Ok; the fields of a refused line are not
        // compared.
        QByteArray Root = {}, Point = {}, Optional = {}, Type = {}, Source = {}, Super = {};
    } cases[] = {
        {"plain", "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro", true, "/", "/",
         "shared:1", "ext4", "/dev/sda2", "rw,errors=remount-ro"},
        {"blank in the mount point", "26 22 8:33 / /media/ann/My\\040Disk rw - ext4 /dev/sdc1 rw", true, "/",
         "/media/ann/My Disk", "", "ext4", "/dev/sdc1", "rw"},
        {"newline, tab and backslash", "26 22 8:33 /a\\134b /mnt/x\\012y\\011z\\134 rw - ext4 /dev/sdc1 rw", true,
         "/a\\b", "/mnt/x\ny\tz\\", "", "ext4", "/dev/sdc1", "rw"},
        {"escape cut short at the end", "26 22 8:33 / /mnt/a\\04 rw - ext4 /dev/x rw", true, "/", "/mnt/a\\04", "",
         "ext4", "/dev/x", "rw"},
        {"not an octal escape", "26 22 8:33 / /mnt/\\481\\400 rw - ext4 /dev/x rw", true, "/", "/mnt/\\481\\400", "",
         "ext4", "/dev/x", "rw"},
        {"several optional fields", "31 30 0:52 / /srv rw shared:7 master:3 propagate_from:2 unbindable - cifs //nas/d rw",
         true, "/", "/srv", "shared:7|master:3|propagate_from:2|unbindable", "cifs", "//nas/d", "rw"},
        {"a mount point named -", "40 22 0:60 / /mnt/- rw - tmpfs tmpfs rw", true, "/", "/mnt/-", "", "tmpfs", "tmpfs",
         "rw"},
        {"an escaped - before the separator", "40 22 0:60 / \\055 rw - tmpfs none rw", true, "/", "-", "", "tmpfs",
         "none", "rw"},
        {"empty source", "41 22 0:61 / /run/x rw - tmpfs  rw,mode=755", true, "/", "/run/x", "", "tmpfs", "",
         "rw,mode=755"},
        {"no super options", "42 22 0:62 / /y rw - ext4 /dev/y", true, "/", "/y", "", "ext4", "/dev/y", ""},
        {"no separator", "22 1 8:2 / / rw shared:1 ext4 /dev/sda2 rw", false},
        {"separator in the options' place", "22 1 8:2 / / - ext4 /dev/sda2 rw", false},
        {"cut after the separator", "22 1 8:2 / / rw shared:1 -", false},
        {"cut after the type", "22 1 8:2 / / rw shared:1 - ext4", false},
        {"cut in the mount point", "22 1 8:2 / /mnt/da", false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh entry for each case, so no optional field or option of an earlier line can
        // satisfy a later check.
        TMountInfoLine entry;
        ASSERT_EQ(ParseMountInfoLine(c.Line, entry), c.Ok);
        if (!c.Ok)
            continue;
        EXPECT_EQ(entry.Root, c.Root);
        EXPECT_EQ(entry.MountPoint, c.Point);
        EXPECT_EQ(Joined(entry.Optional), c.Optional);
        EXPECT_EQ(entry.FsType, c.Type);
        EXPECT_EQ(entry.Source, c.Source);
        EXPECT_EQ(entry.SuperOptions, c.Super);
    }
}

TEST(MountInfoTest, DeviceNumbers)
{
    // A malformed device field does not refuse the line, it only leaves Dev at 0, the same value
    // that 0:0 gives. The minor 65537 needs more than 16 bits, so a number packed into a narrower
    // field would fail here.
    const struct {
        QByteArray Field;
        uint64_t Dev;
    } cases[] = {
        {"8:2", makedev(8, 2)}, {"259:65537", makedev(259, 65537)}, {"0:0", 0}, {"8", 0}, {"8:2:1", 0}, {"x:y", 0},
    };
    for (const auto &c : cases) {
        TMountInfoLine entry;
        ASSERT_TRUE(ParseMountInfoLine("1 0 " + c.Field + " / / rw - ext4 /dev/a rw", entry)) << c.Field.constData();
        EXPECT_EQ(entry.Dev, c.Dev) << c.Field.constData();
    }
}

// The file is read a piece at a time: lines across the pieces, the last
// line without its end of line, and a line too long to hold, which is
// skipped whole rather than cut into a mount.
TEST(MountInfoTest, ReadsLineByLineAndSkipsOverlongLines)
{
    const QString file = test::MakeTempDir(QStringLiteral("mountinfo")) + QStringLiteral("/mountinfo");
    const auto line = [](const QByteArray &point) { return "1 0 8:1 / " + point + " rw - ext4 /dev/a rw"; };
    const QByteArray fill = QByteArray(70000, 'a');
    // Swapping "/" for this point adds exactly the bytes still lacking, so the whole line is
    // kMaxMountInfoLine long: the longest one accepted. One more "X" makes tooLong the shortest
    // one skipped.
    const QByteArray longest = "/" + QByteArray(kMaxMountInfoLine - line("/").size(), 'L');
    const QByteArray tooLong = longest + "X";
    ASSERT_EQ(line(longest).size(), kMaxMountInfoLine);
    // The overlong line and the garbage each stand before a good line, so the reader must find the
    // next start of line after both. No newline follows the last entry.
    test::WriteBytes(file, line("/first") + "\n" + line("/" + fill) + "\n" + line(tooLong) + "\n" + "garbage\n"
                               + line(longest) + "\n" + line("/last"));
    // Each mount point as its start and its length, to keep failures short.
    QList<QByteArray> points;
    const auto add = [&](const TMountInfoLine &e) { points.append(Short(e.MountPoint)); };
    // Lines that are skipped do not make the read fail; false is kept for a file that cannot be
    // read.
    ASSERT_TRUE(ReadMountInfo(file, add));
    EXPECT_EQ(points, (QList<QByteArray>{Short("/first"), Short("/" + fill), Short(longest), Short("/last")}));

    points.clear();
    EXPECT_FALSE(ReadMountInfo(file + QStringLiteral(".missing"), add));
    // A folder may be opened for reading, but reading bytes from it fails, and that too must come
    // back as an error rather than as an empty table.
    EXPECT_FALSE(ReadMountInfo(test::MakeTempDir(QStringLiteral("dir")), add));
    EXPECT_TRUE(points.isEmpty());
}

// A line too long to hold is no volume: the table is never read whole, so
// no size of it costs memory without bound.
TEST(MountInfoTest, VolumesSkipAnOverlongLine)
{
    const QString dir = test::MakeTempDir(QStringLiteral("volumes"));
    TVolumeSources sources;
    sources.MountInfoFile = dir + QStringLiteral("/mountinfo");
    // This folder holds nothing but the table, so no label, UUID or block device of the machine
    // gets into the result.
    sources.ByLabelDir = sources.ByUuidDir = sources.SysBlockDir = dir;
    test::WriteBytes(sources.MountInfoFile, "1 0 0:1 / / rw - tmpfs none rw\n2 1 0:2 / /" + QByteArray(kMaxMountInfoLine, 'x')
                                                + " rw - tmpfs none rw\n3 1 0:3 / /b rw - tmpfs none rw\n");
    SetVolumeSourcesForTesting(&sources);
    const QList<TVolume> volumes = ListVolumes();
    // Taken back before sources goes out of scope and before any check, so that later tests see
    // the real system again.
    SetVolumeSourcesForTesting(nullptr);
    QStringList points;
    for (const TVolume &v : volumes)
        points.append(QString::fromUtf8(Short(v.MountPoint.toUtf8())));
    EXPECT_EQ(points, (QStringList{QString::fromUtf8(Short("/")), QString::fromUtf8(Short("/b"))}));
}

// The mount points of an fstab: what a disk that is not plugged in leaves
// as an empty folder.
TEST(MountInfoTest, FstabMountPoints)
{
    const QByteArray fstab = "# <file system> <mount point> <type> <options> <dump> <pass>\n"
                             "UUID=1234 / ext4 errors=remount-ro 0 1\n"
                             "\n"
                             "   # an indented comment /not/this\n"
                             "UUID=5678\t/media/backup\text4\tnoauto,user\t0\t2\n"
                             "//nas/share   /mnt/My\\040Share/  cifs  credentials=/x  0  0\n"
                             "/swapfile none swap sw 0 0\n"
                             "LABEL=x swap swap sw 0 0\n"
                             "tmpfs /tmp tmpfs defaults 0 0\r\n"
                             "only-one-field\n"
                             "/dev/sdb1 relative/point ext4 defaults 0 0";
    // Points come in file order, with escapes decoded and the closing slash dropped. "none",
    // "swap" and the relative point do not start with a slash and are left out, as is the line
    // with a single field.
    EXPECT_EQ(ParseFstabMountPoints(fstab),
              (QList<QByteArray>{"/", "/media/backup", "/mnt/My Share", "/tmp"}));

    const QString dir = vl::test::MakeTempDir(QStringLiteral("fstab"));
    const QString file = dir + QStringLiteral("/fstab");
    vl::test::WriteBytes(file, fstab);
    vl::test::TScopedEnv env{{"VELKOR_FSTAB", file.toUtf8()}};
    // Makes sure the lookups below read this file and not the system's fstab.
    ASSERT_EQ(FstabPath(), file);
    const struct {
        const char *Path;
        bool Listed;
    } cases[] = {
        {"/media/backup", true},
        {"/media/backup/", true},
        {"/media/./backup", true},
        {"/mnt/My Share", true},
        {"/media", false},
        {"/media/backup/docs", false},
        {"/swapfile", false},
        {"none", false},
        {"relative/point", false},
    };
    // The path is tidied before it is compared, so a closing slash or a "/./" makes no difference,
    // but the match is exact: neither the parent nor a folder inside a mount point counts.
    for (const auto &c : cases)
        EXPECT_EQ(IsFstabMountPoint(QString::fromUtf8(c.Path)), c.Listed) << c.Path;
    // An fstab that cannot be read lists nothing.
    vl::test::TScopedEnv missing{{"VELKOR_FSTAB", (dir + QStringLiteral("/none")).toUtf8()}};
    // The same path was listed a moment ago, so the answer must follow the variable's present
    // value and not an earlier reading.
    EXPECT_FALSE(IsFstabMountPoint(QStringLiteral("/media/backup")));
}
