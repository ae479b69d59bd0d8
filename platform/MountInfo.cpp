/*
 * Reads mount tables in the mountinfo format, takes mount points from fstab, and tells when the
 * process's own table has changed. ReadMountInfo cuts the file into lines, and each one that
 * ParseMountInfoLine accepts goes to the callback. Both formats write special bytes as octal
 * escapes, so they share UnescapeOctal, applied after the fields are split. TMountTableWatch
 * stands apart and keeps its descriptor open between calls, since the kernel tracks changes per
 * open file.
 */
#include "platform/MountInfo.h"

#include "platform/FileNames.h"
#include "platform/TestSwitches.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vl {

namespace {

// Turns escapes of three octal digits into bytes: "\040" is 4 << 3 = 32, a blank. The first digit
// may be at most 3, which keeps the value within 255. A backslash without such digits stays as it
// is.
QByteArray UnescapeOctal(QByteArrayView s)
{
    QByteArray out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0'
            && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.append(char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
            i += 3;
        } else {
            out.append(s[i]);
        }
    }
    return out;
}

uint64_t ParseDev(QByteArrayView field)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0 || field.indexOf(':', colon + 1) >= 0)
        return 0;
    return makedev(field.first(colon).toUInt(), field.sliced(colon + 1).toUInt());
}

} // namespace

// In "25 1 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw" the dash is field 7: field 6 before it is
// optional, and type, source and super options follow as 8, 9 and 10. On false, entry is left
// untouched.
bool ParseMountInfoLine(QByteArrayView line, TMountInfoLine &entry)
{
    // Fields are separated by single blanks; an empty source shows as two.
    QList<QByteArrayView> f;
    for (qsizetype start = 0;;) {
        const qsizetype blank = line.indexOf(' ', start);
        f.append(line.sliced(start, (blank < 0 ? line.size() : blank) - start));
        if (blank < 0)
            break;
        start = blank + 1;
    }
    // The number of optional fields varies, so the dash has to be searched for; starting here
    // keeps a "-" in an earlier field from being taken for it.
    constexpr qsizetype kFirstOptional = 6;
    qsizetype dash = -1;
    for (qsizetype i = kFirstOptional; i < f.size() && dash < 0; ++i) {
        if (f[i] == "-")
            dash = i;
    }
    // Type and source must follow the dash; the super options may be absent.
    if (dash < 0 || dash + 2 >= f.size())
        return false;
    entry = TMountInfoLine();
    entry.Dev = ParseDev(f[2]);
    entry.Root = UnescapeOctal(f[3]);
    entry.MountPoint = UnescapeOctal(f[4]);
    entry.Options = UnescapeOctal(f[5]);
    for (qsizetype i = kFirstOptional; i < dash; ++i)
        entry.Optional.append(UnescapeOctal(f[i]));
    entry.FsType = UnescapeOctal(f[dash + 1]);
    entry.Source = UnescapeOctal(f[dash + 2]);
    if (dash + 3 < f.size())
        entry.SuperOptions = UnescapeOctal(f[dash + 3]);
    return true;
}

bool ReadMountInfo(const QString &path, const std::function<void(const TMountInfoLine &)> &each)
{
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray line;
    bool overlong = false;
    const auto endLine = [&] {
        TMountInfoLine entry;
        // A line beyond the limit is dropped whole, never parsed from a part.
        if (!overlong && ParseMountInfoLine(line, entry))
            each(entry);
        line.clear();
        overlong = false;
    };
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A line may run across two reads: its first part waits in line until the end of line
        // turns up.
        for (ssize_t i = 0; i < n;) {
            const char *end = static_cast<const char *>(memchr(buffer + i, '\n', size_t(n - i)));
            const ssize_t stop = end ? end - buffer : n;
            if (!overlong && line.size() + (stop - i) <= kMaxMountInfoLine) {
                line.append(buffer + i, stop - i);
            } else {
                // Stays set until the end of line, so the rest of this line is skipped and the
                // next one is read normally.
                overlong = true;
                line.clear();
            }
            if (!end)
                break;
            endLine();
            i = stop + 1;
        }
    }
    // After a read error the unfinished line is dropped, but the entries before it have already
    // reached the callback.
    if (ok && !line.isEmpty())
        endLine(); // the last line without its end of line
    ::close(fd);
    return ok;
}

QList<QByteArray> ParseFstabMountPoints(QByteArrayView text)
{
    QList<QByteArray> out;
    for (const QByteArray &line : text.toByteArray().split('\n')) {
        // Blanks and tabs in any number separate the fields.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[0].startsWith('#'))
            continue;
        // Decoded only after the split, so "/mnt/my\040disk" remains one field.
        QByteArray point = UnescapeOctal(fields[1]);
        if (!point.startsWith('/'))
            continue; // "none", "swap" and the like
        // Trailing slashes go so that points compare equal, but "/" itself stays.
        while (point.size() > 1 && point.endsWith('/'))
            point.chop(1);
        out.append(point);
    }
    return out;
}

QString FstabPath()
{
    const QString test = TestSwitch("VELKOR_FSTAB");
    return test.isEmpty() ? QStringLiteral("/etc/fstab") : test;
}

bool IsFstabMountPoint(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    QFile file(FstabPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Far above any real fstab; a longer file is read only so far.
    constexpr qint64 kMaxFstab = 1024 * 1024;
    const QByteArray text = file.read(kMaxFstab);
    // Brought to the form of the parsed points: "/mnt/a/../b/" becomes "/mnt/b". This works on the
    // text alone and resolves no symlinks.
    const QByteArray wanted = EncodeFileName(QDir::cleanPath(path));
    return ParseFstabMountPoints(text).contains(wanted);
}

TMountTableWatch::TMountTableWatch()
    : FFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
{
}

TMountTableWatch::~TMountTableWatch()
{
    if (FFd >= 0)
        ::close(FFd);
}

// Returns at once, as poll gets a timeout of 0. A change is reported once per descriptor, so a
// caller that gets true has to read the table then; the next call no longer mentions it. A failed
// poll counts as a change.
bool TMountTableWatch::Changed()
{
    if (FFd < 0) {
        // Not open (out of descriptors, say): watched from now on, and read
        // anew this once.
        FFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        return true;
    }
    pollfd p{FFd, POLLPRI, 0};
    int n;
    do
        n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    // Unchanged: no event at all (the table is always readable, but only
    // a change raises POLLPRI and POLLERR).
    return n < 0 || (n > 0 && (p.revents & (POLLPRI | POLLERR | POLLNVAL)) != 0);
}

} // namespace vl
