#include "backup/run/DatedFolderRecord.h"

#include "core/PathUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/SysErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vl {

namespace {

// A path's bytes as the file system holds them (names need not be UTF-8);
// a line feed or tab in a name must not make two fields or two entries of
// one.
QByteArray EncodeField(const QString &APath)
{
    return EncodeFileName(APath).replace('%', "%25").replace('\n', "%0A").replace('\r', "%0D").replace('\t', "%09");
}

QString DecodeField(const QByteArray &AField)
{
    return DecodeFileName(
        QByteArray(AField).replace("%09", "\t").replace("%0D", "\r").replace("%0A", "\n").replace("%25", "%"));
}

QString ParentOf(const QString &APath)
{
    const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
    return slash == 0 ? QStringLiteral("/") : APath.left(std::max<qsizetype>(slash, 0));
}

bool ParseUnsigned(const QByteArray &AText, uint64_t &AValue)
{
    bool ok = false;
    AValue = AText.toULongLong(&ok, 10);
    return ok && !AText.startsWith('+');
}

bool ParseBTime(const QByteArray &AText, TDatedFolderRecord::TEntry &AEntry)
{
    if (AText == "-") {
        AEntry.HasBTime = false;
        return true;
    }
    const qsizetype dot = AText.indexOf('.');
    if (dot <= 0)
        return false;
    bool okSec = false, okNsec = false;
    AEntry.BTimeSec = AText.left(dot).toLongLong(&okSec, 10);
    AEntry.BTimeNsec = AText.mid(dot + 1).toLongLong(&okNsec, 10);
    AEntry.HasBTime = okSec && okNsec && AEntry.BTimeNsec >= 0 && AEntry.BTimeNsec < 1000000000;
    return AEntry.HasBTime;
}

} // namespace

TDatedFolderRecord::TDatedFolderRecord(const QString &AFolder, const QString &ATask)
{
    if (AFolder.isEmpty() || ATask.isEmpty())
        return;
    // Named by the task file's full path: tasks of one name may live in
    // several folders, and a run started from another working folder is
    // the same task.
    FTask = CleanPath(QFileInfo(ATask).absoluteFilePath());
    const QByteArray id = QCryptographicHash::hash(FTask.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    FFile = WithTrailingDelimiter(AFolder) + QStringLiteral("DatedFolders-") + QString::fromLatin1(id)
            + QStringLiteral(".txt");
}

QList<TDatedFolderRecord::TEntry> TDatedFolderRecord::Read() const
{
    QByteArray data;
    if (FFile.isEmpty() || ReadFileBytes(FFile, data) != 0)
        return {};
    QList<TEntry> out;
    for (const QByteArray &line : data.split('\n')) {
        if (line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split('\t');
        TEntry e;
        if (fields.size() != 3 || !ParseUnsigned(fields[0], e.Ino) || !ParseBTime(fields[1], e))
            continue;
        e.Path = DecodeField(fields[2]);
        if (e.Path.startsWith(QLatin1Char('/')))
            out << e;
    }
    return out;
}

uint32_t TDatedFolderRecord::Write(const QList<TEntry> &AEntries) const
{
    if (FFile.isEmpty())
        return ERROR_INVALID_NAME;
    if (AEntries.isEmpty()) {
        const uint32_t code = RemoveFile(FFile);
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    QByteArray data = "# " + EncodeField(FTask) + '\n';
    for (const TEntry &e : AEntries) {
        data += QByteArray::number(qulonglong(e.Ino)) + '\t';
        if (e.HasBTime)
            data += QByteArray::number(qlonglong(e.BTimeSec)) + '.'
                    + QByteArray::number(qlonglong(e.BTimeNsec)).rightJustified(9, '0');
        else
            data += '-';
        data += '\t' + EncodeField(e.Path) + '\n';
    }
    // The paths of the user's backups: the owner's only.
    return WriteFileAtomically(FFile, data, 0600, 0600);
}

uint32_t TDatedFolderRecord::Add(const QString &APath, const TStatInfo &ASt) const
{
    if (FFile.isEmpty())
        return ERROR_INVALID_NAME;
    const TEntry entry = EntryOf(APath, ASt);
    QList<TEntry> entries = Read();
    entries.removeIf([&](const TEntry &e) { return e.Path == entry.Path; });
    entries << entry;
    return Write(entries);
}

TDatedFolderRecord::TEntry TDatedFolderRecord::EntryOf(const QString &APath, const TStatInfo &ASt)
{
    TEntry e;
    e.Path = CleanPath(APath);
    e.Ino = ASt.Ino;
    e.HasBTime = ASt.HasBTime;
    if (ASt.HasBTime) {
        e.BTimeSec = int64_t(ASt.BTime.tv_sec);
        e.BTimeNsec = int64_t(ASt.BTime.tv_nsec);
    }
    return e;
}

bool TDatedFolderRecord::Matches(const TEntry &AEntry, const QString &APath, const TStatInfo &ASt)
{
    if (!ASt.IsDir())
        return false;
    const QString path = CleanPath(APath);
    if (ParentOf(path) != ParentOf(AEntry.Path))
        return false;
    const bool sameName = path == AEntry.Path;
    const bool sameIno = ASt.Ino == AEntry.Ino;
    if (AEntry.HasBTime && ASt.HasBTime)
        return int64_t(ASt.BTime.tv_sec) == AEntry.BTimeSec && int64_t(ASt.BTime.tv_nsec) == AEntry.BTimeNsec
               && (sameIno || sameName);
    // A creation time on one side only: the file system changed its ways
    // (another kernel); inode and name together still tell the folder.
    return sameIno && sameName;
}

QString TDatedFolderRecord::CleanPath(const QString &APath)
{
    return QDir::cleanPath(APath);
}

bool TDatedFolderRecord::IsIn(const TEntry &AEntry, const QString &AFolder)
{
    return ParentOf(AEntry.Path) == CleanPath(AFolder);
}

} // namespace vl
