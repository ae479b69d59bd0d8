/*
 * Keeps, per task, the list of source folders that were mount points, in a text file named from a
 * hash of the task file's path. Set reads the whole list, changes one entry and replaces the file,
 * while WasMountPoint just looks a path up. Paths are cleaned on storing, reading and lookup, so
 * two spellings of one path match.
 */
#include "backup/run/SyncMountRecord.h"

#include "backup/run/DatedFolderRecord.h"

#include "core/PathUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace vl {

TSyncMountRecord::TSyncMountRecord(const QString &AFolder, const QString &ATask)
{
    if (AFolder.isEmpty() || ATask.isEmpty())
        return;
    // Named by the task file's resolved path, as a run started from
    // another working folder or through a link to the file is the same
    // task.
    FTask = ResolvedTaskPath(ATask);
    const QByteArray id = QCryptographicHash::hash(FTask.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    FFile = WithTrailingDelimiter(AFolder) + QStringLiteral("SyncMounts-") + QString::fromLatin1(id)
            + QStringLiteral(".txt");
}

QStringList TSyncMountRecord::Read() const
{
    QByteArray data;
    // A file that cannot be read gives the same empty list as a missing one.
    if (FFile.isEmpty() || ReadFileBytes(FFile, data) != 0)
        return {};
    QStringList out;
    for (const QByteArray &line : data.split('\n')) {
        // EncodeRecordField escapes tabs and carriage returns, so a raw one marks a line that Set
        // did not write.
        if (line.isEmpty() || line.startsWith('#') || line.contains('\t') || line.contains('\r'))
            continue;
        const QString path = DecodeRecordField(line);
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
    // The list already says what is wanted, so the file is not touched.
    if (paths.contains(path) == AMountPoint)
        return 0;
    if (AMountPoint)
        paths << path;
    else
        paths.removeAll(path);
    if (paths.isEmpty()) {
        // The last entry takes the file with it; one that is already gone counts as success.
        const uint32_t code = RemoveFile(FFile);
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    QByteArray data = "# " + EncodeRecordField(FTask) + '\n';
    for (const QString &p : std::as_const(paths))
        data += EncodeRecordField(p) + '\n';
    // The paths of the user's folders: the owner's only.
    return WriteFileAtomically(FFile, data, 0600, 0600);
}

QString TSyncMountRecord::CleanPath(const QString &APath)
{
    return QDir::cleanPath(APath);
}

} // namespace vl
