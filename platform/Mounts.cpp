// Mount points from /proc/self/mountinfo: pseudo file systems count as
// junctions, so walks leave them out.
#include "platform/FileSystem.h"
#include "platform/FileSystemInternal.h"
#include "platform/MountInfo.h"

#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace vl {

namespace {

const char *const kPseudoTypes[] = {
    "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "autofs", "fuse.gvfsd-fuse",
    "securityfs", "debugfs", "tracefs", "pstore", "bpf", "configfs", "fusectl", "mqueue",
    "hugetlbfs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",
};

struct TMount {
    QByteArray Point;
    uint64_t Dev = 0;
    bool Pseudo = false;
};

struct TMountTable {
    std::vector<TMount> Mounts;
    QHash<QByteArray, int> ByPoint; // the mount visible on each point (the last one)
    QSet<uint64_t> PseudoDevs;
};

std::shared_ptr<const TMountTable> LoadTable()
{
    auto table = std::make_shared<TMountTable>();
    const bool read = ReadMountInfo(QStringLiteral("/proc/self/mountinfo"), [&](const TMountInfoLine &line) {
        TMount m;
        m.Dev = line.Dev;
        m.Point = line.MountPoint;
        for (const char *t : kPseudoTypes)
            m.Pseudo = m.Pseudo || line.FsType == t;
        if (m.Pseudo)
            table->PseudoDevs.insert(m.Dev);
        table->ByPoint.insert(m.Point, int(table->Mounts.size()));
        table->Mounts.push_back(std::move(m));
    });
    return read ? table : std::make_shared<TMountTable>();
}

// Mounts change rarely and a walk asks for every folder: the table is read
// again only when the kernel says it changed.
std::shared_ptr<const TMountTable> Table()
{
    static std::mutex mutex;
    static std::shared_ptr<const TMountTable> cached;
    static TMountTableWatch watch; // opened before the first reading
    std::lock_guard lock(mutex);
    if (watch.Changed() || !cached)
        cached = LoadTable();
    return cached;
}

// Absolute form without "." parts and extra slashes; empty when the path
// holds "..", which only the real path can settle.
QByteArray LexicalAbsolute(const QByteArray &path)
{
    QByteArray in = path;
    if (!in.startsWith('/')) {
        char *cwd = getcwd(nullptr, 0);
        if (!cwd)
            return {};
        in = QByteArray(cwd) + '/' + in;
        free(cwd);
    }
    QByteArray out;
    for (const QByteArray &part : in.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return {};
        out += '/' + part;
    }
    return out.isEmpty() ? QByteArray("/") : out;
}

const TMount *FindMount(const TMountTable &table, const QByteArray &point)
{
    const auto it = table.ByPoint.constFind(point);
    return it == table.ByPoint.cend() ? nullptr : &table.Mounts[size_t(*it)];
}

} // namespace

namespace fsi {

bool IsPseudoMountDir(const QByteArray &path, uint64_t dev)
{
    const auto table = Table();
    if (!table->PseudoDevs.contains(dev))
        return false;
    const QByteArray lexical = LexicalAbsolute(path);
    if (const TMount *m = lexical.isEmpty() ? nullptr : FindMount(*table, lexical))
        return m->Pseudo && m->Dev == dev;
    const TMount *m = FindMount(*table, fsi::RealPathNative(path));
    return m && m->Pseudo && m->Dev == dev;
}

} // namespace fsi

bool IsPseudoMountPoint(const QString &path)
{
    const fsi::TNativePath p = fsi::Native(path);
    TStatInfo st;
    return fsi::StatNative(p, false, st) == 0 && st.IsDir() && fsi::IsPseudoMountDir(p, st.Dev);
}

bool IsMountPoint(const QString &path)
{
    const fsi::TNativePath p = fsi::Native(path);
    struct statx sx;
    if (statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &sx) == 0
        && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Kernels without the attribute: look the real path up in the table.
    TStatInfo st;
    if (fsi::StatNative(p, false, st) != 0 || !st.IsDir())
        return false;
    return FindMount(*Table(), fsi::RealPathNative(p)) != nullptr;
}

} // namespace vl

namespace vl::fsi {

QByteArray RealPathNative(const QByteArray &path)
{
    char *r = realpath(path.constData(), nullptr);
    if (!r)
        return {};
    QByteArray out(r);
    free(r);
    return out;
}

} // namespace vl::fsi
