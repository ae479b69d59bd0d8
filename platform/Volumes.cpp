/*
 * Turns the mount table into a list of volumes and answers questions about that list. Each mount
 * line is joined with the udev links and the sysfs disk flags through the kernel name of its block
 * device, and mounts hidden by later ones are dropped. The list for the system's own sources is
 * cached behind a lock and built again when a change shows, while replaced sources are read afresh
 * on each call. The Find functions work only on the list and the texts handed to them, so a caller
 * gets the list first and can use it for several look-ups.
 */
#include "platform/AtomicFile.h"
#include "platform/Volumes.h"

#include "platform/FileNames.h"
#include "platform/FileSystemInternal.h"
#include "platform/FileSystem.h"
#include "platform/MountInfo.h"
#include "platform/SysErrors.h"

#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace vl {

namespace {

// Guards gTestSources, both the pointer and the object it owns.
std::mutex gSourcesLock;
TVolumeSources *gTestSources = nullptr;

QByteArray ReadSmallFile(const QByteArray &path)
{
    QByteArray data;
    ReadFileBytes(DecodeFileName(path), data);
    return data;
}

QByteArray ReadLink(const QByteArray &path)
{
    // readlink writes no terminating NUL, so the length it returns sets the size of the result. An
    // error and an empty target both give an empty array.
    char buf[4096];
    const ssize_t n = readlink(path.constData(), buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

QByteArray LastElement(const QByteArray &path)
{
    // Without a "/" lastIndexOf gives -1, so the whole text comes back; a text ending in "/" gives
    // an empty one.
    return path.mid(path.lastIndexOf('/') + 1);
}

// udev writes unsafe characters of link names as \xHH.
QByteArray UnescapeHex(const QByteArray &s)
{
    QByteArray out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        bool ok = false;
        // Needs four characters from i on: "My\x20Disk" becomes "My Disk". When the two characters
        // after "\x" are no hexadecimal number, ok stays false and the backslash is copied as it
        // stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            const int value = s.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
            }
        }
        if (!ok)
            out.append(s[i]);
    }
    return out;
}

// Device name -> link name of a by-label or by-uuid folder.
QHash<QByteArray, QString> ReadDeviceLinks(const QString &dir)
{
    QHash<QByteArray, QString> names;
    const QByteArray native = EncodeFileName(dir);
    DIR *d = opendir(native.constData());
    if (!d)
        return names;
    while (const dirent *e = readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // Only the last element of the link's target counts: "../../sdb1" gives "sdb1", the key
        // that DeviceName produces for the same device. When several links lead to one device, the
        // first one readdir returns is kept.
        const QByteArray device = LastElement(ReadLink(native + '/' + name));
        if (!device.isEmpty() && !names.contains(device))
            names.insert(device, QString::fromUtf8(UnescapeHex(name)));
    }
    closedir(d);
    return names;
}

// The kernel name of a mount's block device: the device node's own name
// after following links (/dev/mapper/x is /dev/dm-0).
QByteArray DeviceName(const QByteArray &source)
{
    // Sources such as "tmpfs", "//srv/share" or "srv:/export" have no device node and give an
    // empty name, which makes ReadVolumes skip labels, UUIDs and disk flags for them.
    if (!source.startsWith("/dev/"))
        return {};
    const QByteArray real = fsi::RealPathNative(source);
    return LastElement(real.isEmpty() ? source : real);
}

struct TDiskFlags {
    bool Removable = false;
    bool Usb = false;
};

// The disk of a device (the parent of a partition) in the sysfs device
// tree: its removable flag, and a USB bus on the way to it.
TDiskFlags ReadDiskFlags(const QString &sysBlockDir, const QByteArray &device)
{
    TDiskFlags flags;
    QByteArray dev = fsi::RealPathNative(EncodeFileName(sysBlockDir) + '/' + device);
    if (dev.isEmpty())
        return flags;
    // A partition's folder lies inside that of its disk (.../block/sdb/sdb1), and the removable
    // flag belongs to the disk. Cutting the last element goes from sdb1 to sdb; a whole disk has
    // no "partition" file and stays as it is.
    if (access((dev + "/partition").constData(), F_OK) == 0)
        dev = dev.left(dev.lastIndexOf('/'));
    // The sysfs value ends in a line feed, so it is trimmed before the comparison.
    flags.Removable = ReadSmallFile(dev + "/removable").trimmed() == "1";
    for (const QByteArray &part : dev.split('/'))
        flags.Usb = flags.Usb || part.startsWith("usb");
    return flags;
}

bool IsNetworkType(const QByteArray &type)
{
    static const char *const kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"};
    for (const char *t : kTypes) {
        if (type == t)
            return true;
    }
    return false;
}

bool IsRemovableType(const QByteArray &type)
{
    return type == "vfat" || type == "exfat" || type == "msdos";
}

// Path elements of a text, without empty ones.
QStringList Elements(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Whether the elements of inner begin with those of outer.
bool StartsWithElements(const QStringList &inner, const QStringList &outer, Qt::CaseSensitivity cs)
{
    // Whole elements are compared, so "/home" contains "/home/ann" but not "/homework". An empty
    // outer list, which is what "/" gives, contains every path.
    if (outer.size() > inner.size())
        return false;
    for (qsizetype i = 0; i < outer.size(); ++i) {
        if (inner[i].compare(outer[i], cs) != 0)
            return false;
    }
    return true;
}

// A network mount's source as server and path elements: "//srv/share/sub"
// and "srv:/export/x" (also "user@srv:/x") give ("srv", [share, sub]).
bool SplitNetworkSource(const TVolume &v, QString &server, QStringList &parts)
{
    const QString &s = v.Source;
    if (s.startsWith(QStringLiteral("//"))) {
        QStringList all = Elements(s);
        if (all.isEmpty())
            return false;
        server = all.takeFirst();
        parts = all;
        return true;
    }
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    // A source without a colon, or with nothing before it, names no server. For
    // "user@srv:/export/x" the text before the colon is "user@srv", and the part after the last
    // "@" gives "srv".
    if (colon <= 0)
        return false;
    server = s.left(colon);
    server = server.mid(server.lastIndexOf(QLatin1Char('@')) + 1);
    parts = Elements(s.mid(colon + 1));
    return !server.isEmpty();
}

bool IsSmb(const TVolume &v)
{
    return v.FsType == QStringLiteral("cifs") || v.FsType == QStringLiteral("smb3")
        || v.FsType == QStringLiteral("smbfs");
}

} // namespace

TVolumeSources VolumeSources()
{
    std::lock_guard lock(gSourcesLock);
    // The copy is made while the lock is held, so a replacement on another thread cannot delete
    // the object halfway through.
    return gTestSources ? *gTestSources : TVolumeSources();
}

void SetVolumeSourcesForTesting(const TVolumeSources *sources)
{
    std::lock_guard lock(gSourcesLock);
    delete gTestSources;
    // Keeps a copy of its own, so the caller's object may go away after the call.
    gTestSources = sources ? new TVolumeSources(*sources) : nullptr;
}

namespace {

QList<TVolume> ReadVolumes(const TVolumeSources &src);

// A folder of device links as it stood: a link added, removed or replaced
// changes the folder's times.
struct TDirStamp {
    bool Exists = false;
    struct stat St {};
    bool operator==(const TDirStamp &o) const
    {
        // Two missing folders are equal whatever St holds. For existing ones device and inode are
        // compared too, so a folder that was deleted and made again counts as changed.
        return Exists == o.Exists
               && (!Exists
                   || (St.st_dev == o.St.st_dev && St.st_ino == o.St.st_ino
                       && St.st_mtim.tv_sec == o.St.st_mtim.tv_sec && St.st_mtim.tv_nsec == o.St.st_mtim.tv_nsec
                       && St.st_ctim.tv_sec == o.St.st_ctim.tv_sec && St.st_ctim.tv_nsec == o.St.st_ctim.tv_nsec));
    }
};

TDirStamp StampOfDir(const QString &dir)
{
    TDirStamp stamp;
    stamp.Exists = ::stat(EncodeFileName(dir).constData(), &stamp.St) == 0;
    return stamp;
}

} // namespace

QList<TVolume> ListVolumes()
{
    const TVolumeSources src = VolumeSources();
    const TVolumeSources system;
    // DiskSpace is left out of the comparison: a test that replaces only that query still gets the
    // cached system list.
    if (src.MountInfoFile != system.MountInfoFile || src.ByLabelDir != system.ByLabelDir
        || src.ByUuidDir != system.ByUuidDir || src.SysBlockDir != system.SysBlockDir)
        return ReadVolumes(src);
    // The system's own volumes: read again only when a mount, a label or a
    // file system identifier changed (a run asks at every check of a
    // source or destination).
    static std::mutex mutex;
    static TMountTableWatch watch;
    static QList<TVolume> cached;
    static bool valid = false;
    static TDirStamp labels, uuids;
    // Held during the read as well, so threads asking at the same time wait for one read and then
    // share its result.
    std::lock_guard lock(mutex);
    // The stamps are taken before the links are read. A link that changes during the read then
    // leaves an older stamp behind, and the next call reads again; stamps taken afterwards could
    // hide that change.
    const TDirStamp labelsNow = StampOfDir(src.ByLabelDir), uuidsNow = StampOfDir(src.ByUuidDir);
    // Changed() stands first so that it is asked on every call that gets here, even when another
    // condition would already force a read.
    if (watch.Changed() || !valid || !(labelsNow == labels) || !(uuidsNow == uuids)) {
        cached = ReadVolumes(src);
        // An empty list, which is also what a failed read gives, is not kept as valid, so the next
        // call tries again.
        valid = !cached.isEmpty();
        labels = labelsNow;
        uuids = uuidsNow;
    }
    return cached;
}

namespace {

QList<TVolume> ReadVolumes(const TVolumeSources &src)
{
    QList<TVolume> volumes;
    QHash<QByteArray, QString> labels, uuids;
    bool linksRead = false;
    const bool read = ReadMountInfo(src.MountInfoFile, [&](const TMountInfoLine &line) {
        TVolume v;
        v.FsRoot = DecodeFileName(line.Root);
        v.MountPoint = DecodeFileName(line.MountPoint);
        v.Dev = line.Dev;
        const QByteArray &type = line.FsType;
        v.FsType = QString::fromUtf8(type);
        v.Source = DecodeFileName(line.Source);
        v.Network = IsNetworkType(type);
        v.Ram = type == "tmpfs" || type == "ramfs";
        const QByteArray device = DeviceName(line.Source);
        if (!device.isEmpty()) {
            // The link folders are read at most once per table, and only when a mount with a
            // device node turns up.
            if (!linksRead) {
                labels = ReadDeviceLinks(src.ByLabelDir);
                uuids = ReadDeviceLinks(src.ByUuidDir);
                linksRead = true;
            }
            v.Device = QString::fromUtf8(device);
            v.Label = labels.value(device);
            v.Uuid = uuids.value(device);
            const TDiskFlags flags = ReadDiskFlags(src.SysBlockDir, device);
            v.Usb = flags.Usb;
            // Both the device and the type must fit: an ISO image mounted through loop0 is not
            // optical.
            v.Optical = device.startsWith("sr") && (type == "iso9660" || type == "udf");
            v.Removable = flags.Removable || flags.Usb || IsRemovableType(type);
        }
        volumes.append(v);
    });
    // Lines collected before a failure are dropped, so callers get a whole table or none.
    if (!read)
        return {};
    // A later mount on the same point hides the earlier one.
    QHash<QString, qsizetype> lastOnPoint;
    for (qsizetype i = 0; i < volumes.size(); ++i)
        lastOnPoint.insert(volumes[i].MountPoint, i);
    QList<TVolume> visible;
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        if (lastOnPoint.value(volumes[i].MountPoint) == i)
            visible.append(volumes[i]);
    }
    return visible;
}

} // namespace

bool FindPathVolume(const QList<TVolume> &volumes, const QString &path, TVolume &volume)
{
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("//")))
        return false;
    const QStringList parts = Elements(path);
    qsizetype best = -1;
    // Starts at -1 so that the root mount, whose depth is 0, can win when nothing deeper matches.
    qsizetype bestDepth = -1;
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const QStringList point = Elements(volumes[i].MountPoint);
        if (point.size() > bestDepth && StartsWithElements(parts, point, Qt::CaseSensitive)) {
            best = i;
            bestDepth = point.size();
        }
    }
    if (best < 0)
        return false;
    volume = volumes[best];
    return true;
}

bool FindMountPointVolume(const QList<TVolume> &volumes, const QString &mountPoint, TVolume &volume)
{
    if (!mountPoint.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = Elements(mountPoint);
    for (const TVolume &v : volumes) {
        if (Elements(v.MountPoint) == parts) {
            volume = v;
            return true;
        }
    }
    return false;
}

bool FindNetworkMount(const QList<TVolume> &volumes, const QString &networkPath, TVolume &volume,
                      QString &localPath)
{
    if (!networkPath.startsWith(QStringLiteral("//")))
        return false;
    QStringList parts = Elements(networkPath);
    if (parts.size() < 2)
        return false;
    const QString server = parts.takeFirst();
    qsizetype best = -1;
    qsizetype bestDepth = 0;
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const TVolume &v = volumes[i];
        QString vServer;
        QStringList vParts;
        // A source without a share or export path, such as "srv:/", is skipped: it has no elements
        // to match against the network path.
        if (!v.Network || !SplitNetworkSource(v, vServer, vParts) || vParts.isEmpty())
            continue;
        if (vServer.compare(server, Qt::CaseInsensitive) != 0)
            continue;
        // With "//nas/data" and "//nas/data/sub" both mounted, "//nas/data/sub/x" matches at
        // depths 1 and 2 and the second is taken. At equal depth the earlier mount stays.
        if (vParts.size() > bestDepth
            && StartsWithElements(parts, vParts, IsSmb(v) ? Qt::CaseInsensitive : Qt::CaseSensitive)) {
            best = i;
            bestDepth = vParts.size();
        }
    }
    if (best < 0)
        return false;
    volume = volumes[best];
    localPath = volume.MountPoint;
    // What the source did not cover is appended to the mount point: "//NAS/Data/sub/a.txt" on the
    // cifs source "//nas/data" at "/mnt/nas" leaves [sub, a.txt] and gives "/mnt/nas/sub/a.txt".
    const QStringList rest = parts.mid(bestDepth);
    if (!rest.isEmpty()) {
        if (!localPath.endsWith(QLatin1Char('/')))
            localPath += QLatin1Char('/');
        localPath += rest.join(QLatin1Char('/'));
    }
    // Elements() dropped a trailing "/", so it is put back here for a caller who wrote one.
    if (networkPath.endsWith(QLatin1Char('/')) && !localPath.endsWith(QLatin1Char('/')))
        localPath += QLatin1Char('/');
    return true;
}

QString NetworkShareName(const TVolume &volume)
{
    QString server;
    QStringList parts;
    // Gives an empty name for a source that is no network source, such as "/dev/sda1". A mounted
    // subfolder is part of the name: "//nas/data/sub" gives "nas_data_sub".
    if (!SplitNetworkSource(volume, server, parts))
        return QString();
    parts.prepend(server);
    return parts.join(QLatin1Char('_'));
}

uint32_t MaxNameLength(const QString &path, uint32_t &length)
{
    // Stays 0 when statvfs fails, so the length counts only together with ERROR_SUCCESS.
    length = 0;
    struct statvfs v;
    if (statvfs(EncodeFileName(path).constData(), &v) != 0)
        return ErrnoToError(errno);
    length = uint32_t(v.f_namemax);
    return ERROR_SUCCESS;
}

uint32_t VolumeDiskSpace(const QString &path, int64_t &freeBytes, int64_t &totalBytes)
{
    // Works on a copy, so the lock is already released when the query runs and a slow file system
    // does not hold up other users of the sources.
    const TVolumeSources src = VolumeSources();
    if (src.DiskSpace)
        return src.DiskSpace(path, freeBytes, totalBytes);
    return DiskSpace(path, freeBytes, totalBytes);
}

} // namespace vl
