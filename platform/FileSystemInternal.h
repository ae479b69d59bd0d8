// Helpers shared by the files of the file-system layer; not for other layers.
// Paths here are the encoded bytes (platform/FileNames.h); functions that
// return int give 0 or an errno value.
#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>

#include <functional>

namespace vl::fsi {

// A path as system calls take it. One longer than the kernel takes in one
// call (PATH_MAX) is reached through an open handle of a folder on the way,
// opened a part at a time, and named as "/proc/self/fd/<n>/<rest>": the
// handle lives as long as this object, so the native form must not outlive
// it. Where a folder on the way is missing (or no folder), the native form
// names that folder and one level below it, so that a call fails as it
// would on the whole path and never makes anything in its place. Shorter
// paths, and all paths where /proc is missing, stay as they are.
class TNativePath {
public:
    explicit TNativePath(QByteArray ARaw);
    ~TNativePath();
    TNativePath(TNativePath &&AOther) noexcept;
    TNativePath(const TNativePath &) = delete;
    TNativePath &operator=(const TNativePath &) = delete;
    TNativePath &operator=(TNativePath &&) = delete;

    // The path as named.
    const QByteArray &Raw() const { return FRaw; }
    // What system calls take.
    operator const QByteArray &() const { return FPath; }
    const char *constData() const { return FPath.constData(); }
    bool isEmpty() const { return FRaw.isEmpty(); }

private:
    QByteArray FRaw, FPath;
    int FFd = -1;
};

TNativePath Native(const QString &path);
// The error number for a failed call on path; ENOENT becomes
// ERROR_PATH_NOT_FOUND when the folder that should hold path is missing.
uint32_t PathError(int err, const QByteArray &path);

// link(2) errors that mean the file system (or this file) takes no second
// name (a FUSE disk, a FAT one), or the new name lies on another file system.
bool NoLinkHere(int err);

int StatNative(const QByteArray &path, bool followLink, TStatInfo &st);
// The same, with the look-ups of TDirLookupScope by the path as named.
int StatNative(const TNativePath &path, bool followLink, TStatInfo &st);
// The open folder of an active TDirLookupScope of this thread that holds
// path directly, and the entry's name within it; false when none does.
bool LookupInScope(const QByteArray &path, int &dirfd, const char *&name);
// realpath(3): the absolute path with every link resolved; empty on failure.
QByteArray RealPathNative(const QByteArray &path);

// Extended attributes (the l* forms when not following links). User xattrs
// answer ENOTSUP while the testing switch is on.
int XattrGet(const QByteArray &path, const char *name, bool followLink, QByteArray &value);
int XattrSet(const QByteArray &path, const char *name, const QByteArray &value, bool followLink);
int XattrRemove(const QByteArray &path, const char *name, bool followLink);
int XattrList(const QByteArray &path, bool followLink, QList<QByteArray> &names);
bool XattrUnsupported(int err);
// Runs write (which changes xattrs of path); when it fails with EACCES on a
// file the caller owns without the owner write bit, lends that bit for the
// moment and restores the mode afterwards.
int WithOwnerWrite(const QByteArray &path, const std::function<int()> &write);

// Copies every user xattr of source onto dest (includeOwn: also the two the
// program keeps for itself) and removes dest's others.
uint32_t CopyUserXattrs(const QByteArray &source, const QByteArray &dest, bool includeOwn);
uint32_t CopyPermissionsNative(const QByteArray &source, const QByteArray &dest);

// AttrFromStat and StatOnlyAttr of an encoded path. dirfd and name: the
// entry as its open folder holds it, for a thread without a look-up scope
// of that folder (dirfd -1: none).
uint32_t AttrFromStatNative(const QByteArray &path, const TStatInfo &st, bool followLink, int dirfd = -1,
                            const char *name = nullptr);
uint32_t StatOnlyAttrNative(const QByteArray &path, const TStatInfo &st);

// Whether the directory path (on device dev) is the mount point of a
// pseudo file system.
bool IsPseudoMountDir(const QByteArray &path, uint64_t dev);

} // namespace vl::fsi
