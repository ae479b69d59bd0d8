// A folder below a base folder, opened one level at a time without
// following symbolic links and then held by its handle.
//
// A write into a folder someone else may change (a restore run by root
// into a user's folder) must not land where a link planted on the way
// points, nor where a link swapped in after a check points. Every level
// below the base is opened with O_NOFOLLOW relative to the level above, and
// the paths this class hands out ("/proc/self/fd/<n>/<name>") are resolved
// by the kernel through the open handle, never through the folder's path
// again. The base itself is taken as the caller names it (links in it
// included): the caller chose it.
//
// Results are error numbers of platform/SysErrors.h.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace vl {

struct TStatInfo;

class TPinnedDir {
public:
    // The mode bits of a level the opening creates, by its path relative
    // to the base; a negative value: the default of a new folder.
    using TModeOf = std::function<int(const QString &ARelative)>;

    TPinnedDir() = default;
    ~TPinnedDir();
    TPinnedDir(const TPinnedDir &) = delete;
    TPinnedDir &operator=(const TPinnedDir &) = delete;
    TPinnedDir(TPinnedDir &&AOther) noexcept;
    TPinnedDir &operator=(TPinnedDir &&AOther) noexcept;

    // Opens ABase + "/" + ARelative (ARelative empty: the base). With
    // ACreate, missing levels (the base included) are made: each level
    // below the base with AModeOf's bits plus the owner's (so the caller
    // can fill it; the umask applies), and ACreated gets the full path of
    // each folder made. A symbolic link on the way below the base is never
    // followed: ERROR_CANT_RESOLVE_FILENAME, with its full path in ALink.
    // With FollowRootLinks, a link below the base that only root can
    // have made and changed (owned by root, in a folder of root's that
    // nobody else may write to) is followed, its target opened by the same
    // rules. A file on the way: ERROR_DIRECTORY. "." and ".." elements:
    // ERROR_INVALID_NAME.
    uint32_t Open(const QString &ABase, const QString &ARelative, bool ACreate = false, const TModeOf &AModeOf = {},
                  QString *ALink = nullptr, QStringList *ACreated = nullptr);
    // Opens ARelative below the folder AParent holds, every level (the
    // first too) without following a link; ARelative empty: AParent's folder
    // once more. Errors as Open's. The folder is reached through AParent's
    // handle, never by its path again.
    uint32_t OpenBelow(const TPinnedDir &AParent, const QString &ARelative);
    void Close();
    // Whether Open follows links only root can have made (see there): a
    // restore back to the original places goes through those a system
    // keeps there ("/home" on another volume), and through no other.
    void SetFollowRootLinks(bool AValue) { FFollowRootLinks = AValue; }
    // Gives up the handle without closing it: a worker that was given up on
    // may still use the paths, which must not come to name another folder.
    void Release();

    bool IsOpen() const { return FFd >= 0; }
    int Handle() const { return FFd; }
    // The folder's real path as opened (base + relative).
    const QString &RealPath() const { return FRealPath; }
    // The folder itself, as a path ending in "/." that the kernel resolves
    // through the handle.
    QString Self() const;
    // The entry AName of the folder, resolved through the handle (the name
    // itself is not followed by the functions that do not follow links).
    QString PathOf(const QString &AName) const;
    // AText with every pinned path of this folder turned back into the
    // folder's real path, for messages.
    QString Unpinned(const QString &AText) const;

    uint32_t Stat(TStatInfo &ASt) const;
    // Exactly these permission bits (the umask does not apply).
    uint32_t SetMode(uint32_t AMode) const;
    // Removes the entry AName of the folder: a file or a link itself (never
    // what the link points to), or with AFolder an empty folder.
    uint32_t RemoveEntry(const QString &AName, bool AFolder) const;

private:
    QString Prefix() const;
    // Opens AElements one below the other from AFd (taken over), the path
    // named APath at AFd.
    uint32_t OpenLevels(int AFd, QString APath, const QStringList &AElements, bool ACreate, const TModeOf &AModeOf,
                        QString *ALink, QStringList *ACreated);

    int FFd = -1;
    QString FRealPath;
    bool FFollowRootLinks = false;
};

} // namespace vl
