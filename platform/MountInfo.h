// The kernel's mount table in the form of /proc/self/mountinfo, one mount
// a line:
//   id parent major:minor root mountpoint options [optional...] - fstype source superoptions
// Paths and names in it write space, tab, newline and backslash as \ooo.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace vl {

struct TMountInfoLine {
    uint64_t Dev = 0;            // makedev(major, minor); 0 when that field is malformed
    QByteArray Root;             // the folder of the file system mounted here
    QByteArray MountPoint;
    QByteArray Options;          // per-mount options ("rw,relatime")
    QList<QByteArray> Optional;  // "shared:1", "master:2", ...; often none
    QByteArray FsType;
    QByteArray Source;           // may be empty
    QByteArray SuperOptions;     // empty when the line ends after the source
};

// The longest line read; a longer one is skipped whole, so a line cut
// short never passes for a mount.
inline constexpr qsizetype kMaxMountInfoLine = 256 * 1024;

// One line without its end of line, escapes undone. False when it lacks
// any of the fields up to the source or the "-" that ends the optional
// fields.
bool ParseMountInfoLine(QByteArrayView line, TMountInfoLine &entry);

// Each well-formed line of the table in the file, in its order, read a
// piece at a time. False when the file cannot be read; the lines before a
// read error were passed on then, and callers drop them.
bool ReadMountInfo(const QString &path, const std::function<void(const TMountInfoLine &)> &each);

// The mount points an fstab lists (its second field, escapes undone,
// trailing slashes dropped), in its order. Fields are separated by blanks
// or tabs; comment and blank lines, lines of fewer than two fields, swap
// entries ("none", "swap") and names that are not absolute are left out.
QList<QByteArray> ParseFstabMountPoints(QByteArrayView text);

// The system's fstab ("/etc/fstab"); the tests name another file through
// the test switch VELKOR_FSTAB.
QString FstabPath();

// Whether path (absolute; "." and ".." parts are cleaned away) is a mount
// point the fstab lists. False when the fstab cannot be read.
bool IsFstabMountPoint(const QString &path);

// Tells whether this process's mount table changed since the watch began
// or since the last question that said so (the kernel flags its table file
// for a reader on each mount and unmount), so that what was read of the
// table can be kept meanwhile. A watch that could not open the table says
// "changed" and tries again.
class TMountTableWatch {
public:
    TMountTableWatch();
    ~TMountTableWatch();
    TMountTableWatch(const TMountTableWatch &) = delete;
    TMountTableWatch &operator=(const TMountTableWatch &) = delete;

    bool Changed();

private:
    int FFd = -1;
};

} // namespace vl
