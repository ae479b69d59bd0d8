#include "platform/PrivateFolder.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/LocalFrames.h"
#include "platform/XdgDirs.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

namespace {

// The folder that keeps the record of a folder made in place of a refused
// /tmp/velkor-<uid>: the user's own, which nobody else may write.
bool OwnStateFolder(const QString &Folder, bool Create, QString &Why)
{
    if (Create) {
        if (const uint32_t e = MakePrivateDirs(Folder); e != 0) {
            Why = QStringLiteral("cannot create \"%1\"").arg(Folder);
            return false;
        }
    }
    const int fd = ::open(EncodeFileName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Why = QStringLiteral("cannot open \"%1\": %2").arg(Folder, LastErrno());
        return false;
    }
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
    ::close(fd);
    if (!own)
        Why = QStringLiteral("\"%1\" may be written by other users").arg(Folder);
    return own;
}

// The folder the record names when it is one that this user made in /tmp
// (by name) and that is private to this user still; else empty.
QString RecordedFolder(const QString &Record, const QString &Prefix)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(EncodeFileName(Record).constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size())
        return QString();
    target.truncate(n);
    const QString folder = DecodeFileName(target);
    if (!folder.startsWith(Prefix) || folder.size() != Prefix.size() + 6 || folder.mid(Prefix.size()).contains(u'/'))
        return QString();
    QString ignored;
    return EnsurePrivateFolder(folder, ignored) ? folder : QString();
}

QString HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
        return QStringLiteral("localhost");
    return DecodeFileName(QByteArray(name)).replace(u'/', u'_');
}

// Without a runtime folder: /tmp/velkor-<uid>. Another user may have made
// that name first, and its owner alone can remove it from a sticky /tmp;
// then a folder of a fresh random name takes its place, recorded in the
// user's state folder (per host, as /tmp is) so that every process of the
// user finds the same one.
QString TmpInstanceFolder(QString &Error)
{
    const QString fixed = QStringLiteral("/tmp/velkor-%1").arg(getuid());
    const QString prefix = fixed + QLatin1Char('.');
    const QString state = XdgStateHome() + QStringLiteral("/velkor");
    const QString record = state + QStringLiteral("/runtime-") + HostName();
    QString why;
    // A recorded folder first, as long as it is valid: processes that
    // found the fixed name taken still listen there, even once the other
    // user's folder is gone.
    if (OwnStateFolder(state, false, why))
        if (const QString recorded = RecordedFolder(record, prefix); !recorded.isEmpty())
            return recorded;
    QString fixedWhy;
    if (EnsurePrivateFolder(fixed, fixedWhy))
        return fixed;

    QString folder;
    if (OwnStateFolder(state, true, why)) {
        int lock = OpenLockFile(record + QStringLiteral(".lock"));
        if (lock < 0 || !LockWithin(lock, 5000)) {
            why = QStringLiteral("cannot lock \"%1.lock\": %2").arg(record, LastErrno());
        } else if (folder = RecordedFolder(record, prefix); folder.isEmpty()) {
            // Made under the lock: two processes never make two folders.
            QByteArray made = EncodeFileName(prefix) + "XXXXXX";
            const QByteArray temp =
                EncodeFileName(record) + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
            if (!::mkdtemp(made.data())) {
                why = QStringLiteral("cannot create a folder in /tmp: %1").arg(LastErrno());
            } else if (::symlink(made.constData(), temp.constData()) != 0
                       || ::rename(temp.constData(), EncodeFileName(record).constData()) != 0) {
                why = QStringLiteral("cannot write \"%1\": %2").arg(record, LastErrno());
                ::unlink(temp.constData());
                ::rmdir(made.constData());
            } else {
                folder = DecodeFileName(made);
            }
        }
        CloseLock(lock);
    }
    if (folder.isEmpty())
        Error = QStringLiteral("%1, and no folder could be made in its place (%2). Set XDG_RUNTIME_DIR to a folder "
                               "of your own with mode 0700, or have \"%3\" removed.")
                    .arg(fixedWhy, why, fixed);
    return folder;
}

} // namespace

QString InstanceFolder(QString &Error)
{
    const QString runtime = XdgRuntimeDir();
    if (runtime.isEmpty())
        return TmpInstanceFolder(Error);
    const QString folder = runtime + QStringLiteral("/velkor");
    return EnsurePrivateFolder(folder, Error) ? folder : QString();
}

} // namespace vl
