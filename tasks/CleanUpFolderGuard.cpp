#include "tasks/CleanUpFolderGuard.h"

#include "core/Format.h"
#include "core/NetShares.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"

#include <QStringList>

namespace vl {

namespace {

// The folders at the top of the file system that belong to the system. A
// backup disk may well be mounted at another top-level folder (/backup,
// /mnt), so only these are named.
const char *const kSystemFolders[] = {"/bin",  "/boot", "/dev",  "/etc", "/home", "/lib", "/lib32",
                                      "/lib64", "/libx32", "/opt", "/proc", "/root", "/run", "/sbin",
                                      "/snap", "/srv",  "/sys",  "/tmp", "/usr",  "/var"};

// APath with every link and "." and ".." resolved. A path that does not
// exist (yet) is resolved up to its deepest existing folder, the rest
// appended as written.
QString ResolvedFolder(const QString &APath)
{
    QString real;
    if (RealPath(APath, real) == ERROR_SUCCESS)
        return real;
    const QString path = CanonicalPath(QStringLiteral("/"), WithoutTrailingDelimiter(APath));
    const QString parent = ParentDirectory(path);
    if (parent == path || !path.startsWith(QLatin1Char('/')))
        return path;
    return JoinPath(ResolvedFolder(parent), LastPathElement(path));
}

} // namespace

QString RefusedCleanupFolder(const QString &ADir)
{
    QString local = ResolveSharePath(ADir);
    if (local.isEmpty())
        local = ADir;
    if (!local.startsWith(QLatin1Char('/')))
        return GuardedFormat(Tr("The directory \"%s\" is no absolute path"), ADir);
    const QString dir = ResolvedFolder(local);
    const auto refused = [&ADir](const QString &AWhy) {
        return GuardedFormat(Tr("Cleanup of \"%s\" refused: %s"), WithoutTrailingDelimiter(ADir), AWhy);
    };
    if (dir == QLatin1String("/"))
        return refused(Tr("it is the root folder"));
    for (const char *system : kSystemFolders) {
        const QString folder = QString::fromLatin1(system);
        if (dir == folder || dir == ResolvedFolder(folder))
            return refused(Tr("it is a system folder"));
    }
    const QString home = ResolvedFolder(UserProfileDirectory());
    if (dir == home)
        return refused(Tr("it is the home folder"));
    if (DirContainsPath(dir, home))
        return refused(Tr("it holds the home folder"));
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
        if (o.Folder.startsWith(QLatin1Char('/')) && DirContainsPath(dir, ResolvedFolder(o.Folder)))
            return refused(Tr(o.Why));
    }
    return QString();
}

} // namespace vl
