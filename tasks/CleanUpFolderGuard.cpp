#include "tasks/CleanUpFolderGuard.h"

#include "core/Format.h"
#include "core/NetShares.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PinnedDir.h"
#include "platform/SysErrors.h"
#include "platform/System.h"

#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vl {

namespace {

// The folders at the top of the file system that belong to the system. A
// backup disk may well be mounted at another top-level folder (/backup,
// /mnt), so only these are named.
const char *const kSystemFolders[] = {"/bin",  "/boot", "/dev",  "/etc", "/home", "/lib", "/lib32",
                                      "/lib64", "/libx32", "/opt", "/proc", "/root", "/run", "/sbin",
                                      "/snap", "/srv",  "/sys",  "/tmp", "/usr",  "/var"};

// A folder as the kernel knows it, whatever path, link or mount reaches it.
struct TFolderId {
    uint64_t Dev = 0, Ino = 0;
    bool operator==(const TFolderId &) const = default;
};

bool IdOfHandle(int AFd, TFolderId &AId)
{
    TStatInfo st;
    if (StatHandle(AFd, st) != ERROR_SUCCESS || !st.IsDir())
        return false;
    AId = {st.Dev, st.Ino};
    return true;
}

// The folder APath names (links followed).
bool IdOfPath(const QString &APath, TFolderId &AId)
{
    TStatInfo st;
    if (StatPath(APath, true, st) != ERROR_SUCCESS || !st.IsDir())
        return false;
    AId = {st.Dev, st.Ino};
    return true;
}

// A protected folder and every folder above it up to the root, as the
// kernel walks up through "..": a cleanup of any of them would reach it.
// While the folder does not exist (yet), the chain starts at its deepest
// existing folder, which would then hold it.
struct TFolderChain {
    bool Exists = false; // Ids[0] is the folder itself
    std::vector<TFolderId> Ids;

    bool Holds(const TFolderId &AId) const
    {
        return std::find(Ids.begin() + (Exists ? 1 : 0), Ids.end(), AId) != Ids.end();
    }
    bool IsOrHolds(const TFolderId &AId) const { return std::find(Ids.begin(), Ids.end(), AId) != Ids.end(); }
};

TFolderChain ChainOf(const QString &AFolder)
{
    TFolderChain chain;
    if (!AFolder.startsWith(QLatin1Char('/')))
        return chain;
    int fd = -1;
    chain.Exists = true;
    for (QString path = WithoutTrailingDelimiter(AFolder);; chain.Exists = false) {
        fd = OpenPath(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        const QString parent = ParentDirectory(path);
        if (fd >= 0 || parent.isEmpty() || parent == path)
            break;
        path = WithoutTrailingDelimiter(parent);
    }
    // The depth bound only guards against a file system that never reaches
    // its top.
    for (int depth = 0; fd >= 0 && depth < 4096; ++depth) {
        TFolderId id;
        const bool known = IdOfHandle(fd, id);
        if (!known || (!chain.Ids.empty() && chain.Ids.back() == id))
            break; // ".." of the root is the root
        chain.Ids.push_back(id);
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
    }
    if (fd >= 0)
        ::close(fd);
    return chain;
}

QString LocalFolder(const QString &ADir)
{
    const QString local = ResolveSharePath(ADir);
    return local.isEmpty() ? ADir : local;
}

} // namespace

uint32_t OpenCleanupFolder(const QString &ADir, TPinnedDir &AFolder)
{
    const QString local = LocalFolder(ADir);
    if (!local.startsWith(QLatin1Char('/')))
        return ERROR_PATH_NOT_FOUND;
    return AFolder.Open(local, QString());
}

QString RefusedCleanupFolder(const QString &ADir, const TPinnedDir &AFolder)
{
    const auto refused = [&ADir](const QString &AWhy) {
        return GuardedFormat(Tr("Cleanup of \"%s\" refused: %s"), WithoutTrailingDelimiter(ADir), AWhy);
    };
    TFolderId dir;
    if (!IdOfHandle(AFolder.Handle(), dir))
        return GuardedFormat(Tr("Could not find directory: \"%s\""), ADir);
    TFolderId system;
    if (IdOfPath(QStringLiteral("/"), system) && dir == system)
        return refused(Tr("it is the root folder"));
    for (const char *folder : kSystemFolders) {
        if (IdOfPath(QString::fromLatin1(folder), system) && dir == system)
            return refused(Tr("it is a system folder"));
    }
    // The home folder of $HOME and the one the password database names:
    // with HOME=/ (or another folder) the account's own files stay
    // protected.
    std::vector<TFolderChain> homes;
    for (const QString &home : {UserProfileDirectory(), AccountHomeDirectory()})
        homes.push_back(ChainOf(home));
    for (const TFolderChain &home : homes) {
        if (home.Exists && !home.Ids.empty() && home.Ids.front() == dir)
            return refused(Tr("it is the home folder"));
    }
    for (const TFolderChain &home : homes) {
        if (home.Holds(dir))
            return refused(Tr("it holds the home folder"));
    }
    const struct {
        QString Folder;
        const char *Why;
    } own[] = {
        {SettingsFolder, VL_TR_NOOP("it holds the program's settings folder")},
        {IniFileName.isEmpty() ? QString() : ParentDirectory(IniFileName),
         VL_TR_NOOP("it holds the program's settings folder")},
        {TaskFolder, VL_TR_NOOP("it holds the task folder")},
        {ProgramPath, VL_TR_NOOP("it holds the program folder")},
    };
    for (const auto &o : own) {
        if (ChainOf(o.Folder).IsOrHolds(dir))
            return refused(Tr(o.Why));
    }
    return QString();
}

} // namespace vl
