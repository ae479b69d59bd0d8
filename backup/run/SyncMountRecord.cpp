#include "backup/run/SyncMountRecord.h"

#include "core/PathUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace vl {

namespace {

QByteArray EncodeField(const QString &APath)
{
    return EncodeFileName(APath).replace('%', "%25").replace('\n', "%0A").replace('\r', "%0D").replace('\t', "%09");
}

QString DecodeField(const QByteArray &AField)
{
    return DecodeFileName(
        QByteArray(AField).replace("%09", "\t").replace("%0D", "\r").replace("%0A", "\n").replace("%25", "%"));
}

} // namespace

TSyncMountRecord::TSyncMountRecord(const QString &AFolder, const QString &ATask)
{
    if (AFolder.isEmpty() || ATask.isEmpty())
        return;
    // Named by the task file's full path, as a run started from another
    // working folder is the same task.
    FTask = CleanPath(QFileInfo(ATask).absoluteFilePath());
    const QByteArray id = QCryptographicHash::hash(FTask.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    FFile = WithTrailingDelimiter(AFolder) + QStringLiteral("SyncMounts-") + QString::fromLatin1(id)
            + QStringLiteral(".txt");
}

QStringList TSyncMountRecord::Read() const
{
    QByteArray data;
    if (FFile.isEmpty() || ReadFileBytes(FFile, data) != 0)
        return {};
    QStringList out;
    for (const QByteArray &line : data.split('\n')) {
        if (line.isEmpty() || line.startsWith('#') || line.contains('\t') || line.contains('\r'))
            continue;
        const QString path = DecodeField(line);
        if (path.startsWith(QLatin1Char('/')) && !out.contains(CleanPath(path)))
            out << CleanPath(path);
    }
    return out;
}

bool TSyncMountRecord::WasMountPoint(const QString &ASource) const
{
    return Read().contains(CleanPath(ASource));
}

uint32_t TSyncMountRecord::Set(const QString &ASource, bool AMountPoint) const
{
    if (FFile.isEmpty())
        return ERROR_INVALID_NAME;
    const QString path = CleanPath(ASource);
    QStringList paths = Read();
    if (paths.contains(path) == AMountPoint)
        return 0;
    if (AMountPoint)
        paths << path;
    else
        paths.removeAll(path);
    if (paths.isEmpty()) {
        const uint32_t code = RemoveFile(FFile);
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    QByteArray data = "# " + EncodeField(FTask) + '\n';
    for (const QString &p : std::as_const(paths))
        data += EncodeField(p) + '\n';
    // The paths of the user's folders: the owner's only.
    return WriteFileAtomically(FFile, data, 0600, 0600);
}

QString TSyncMountRecord::CleanPath(const QString &APath)
{
    return QDir::cleanPath(APath);
}

} // namespace vl
