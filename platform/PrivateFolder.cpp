#include "platform/PrivateFolder.h"

#include "platform/FileNames.h"
#include "platform/XdgDirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vl {

namespace {

QString LastErrno()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool EnsurePrivateFolder(const QString &Path, QString &Error, bool FixOwnMode)
{
    const QByteArray native = EncodeFileName(Path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        Error = QStringLiteral("Cannot create \"%1\": %2").arg(Path, LastErrno());
        return false;
    }
    // Checked through a descriptor of the folder itself: a symlink planted
    // in its place fails to open.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Error = QStringLiteral("Cannot open \"%1\" as a folder: %2").arg(Path, LastErrno());
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (!ok) {
        Error = QStringLiteral("\"%1\" is not a folder").arg(Path);
    } else if (st.st_uid != geteuid()) {
        Error = QStringLiteral("\"%1\" belongs to another user").arg(Path);
        ok = false;
    } else if ((st.st_mode & 077) != 0 && !(FixOwnMode && ::fchmod(fd, 0700) == 0)) {
        Error = QStringLiteral("\"%1\" is open to other users (mode %2)")
                    .arg(Path, QString::number(st.st_mode & 07777, 8));
        ok = false;
    }
    ::close(fd);
    return ok;
}

QString InstanceFolder(QString &Error)
{
    const QString runtime = XdgRuntimeDir();
    const QString folder = !runtime.isEmpty() ? runtime + QStringLiteral("/velkor")
                                              : QStringLiteral("/tmp/velkor-%1").arg(getuid());
    return EnsurePrivateFolder(folder, Error) ? folder : QString();
}

} // namespace vl
