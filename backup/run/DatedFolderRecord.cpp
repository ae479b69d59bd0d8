#include "backup/run/DatedFolderRecord.h"

#include "core/Destinations.h"
#include "core/PathUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/SysErrors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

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

// A mark id as written: 32 lower-case hex digits.
bool IsMarkId(const QByteArray &AId)
{
    return AId.size() == 32 && std::all_of(AId.begin(), AId.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

QString RecordFileOf(const QString &AFolder, const QString &ATask)
{
    const QByteArray id = QCryptographicHash::hash(ATask.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return WithTrailingDelimiter(AFolder) + QStringLiteral("DatedFolders-") + QString::fromLatin1(id)
           + QStringLiteral(".txt");
}

// A writer's temporary file of ARecordName: "." + name + "." + hex + ".tmp".
bool IsWriterTemp(const QByteArray &AName, const QByteArray &ARecordName)
{
    const QByteArray front = '.' + ARecordName + '.';
    if (!AName.startsWith(front) || !AName.endsWith(".tmp"))
        return false;
    const QByteArray hex = AName.mid(front.size(), AName.size() - front.size() - 4);
    return !hex.isEmpty() && hex.size() <= 16 && std::all_of(hex.begin(), hex.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

} // namespace

// The resolved path of ATask: links in the file's name and on its way
// resolved; a file that is not there (yet) by its resolved folder.
QString ResolvedTaskPath(const QString &ATask)
{
    const QString absolute = QDir::cleanPath(QFileInfo(ATask).absoluteFilePath());
    auto resolved = [](const QString &APath, QString &AOut) {
        char *real = ::realpath(EncodeFileName(APath).constData(), nullptr);
        if (!real)
            return false;
        AOut = DecodeFileName(QByteArray(real));
        std::free(real);
        return true;
    };
    QString out;
    if (resolved(absolute, out))
        return out;
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && resolved(absolute.left(slash), out))
        return QDir::cleanPath(out + absolute.mid(slash));
    return absolute;
}

TDatedFolderRecord::TDatedFolderRecord(const QString &AFolder, const QString &ATask)
{
    if (AFolder.isEmpty() || ATask.isEmpty())
        return;
    // Named by the task file's resolved path: tasks of one name may live in
    // several folders, and a run started from another working folder or
    // through a link to the file is the same task.
    FTask = ResolvedTaskPath(ATask);
    FFile = RecordFileOf(AFolder, FTask);
    // Earlier versions named the record by the unresolved path.
    const QString legacy = RecordFileOf(AFolder, CleanPath(QFileInfo(ATask).absoluteFilePath()));
    if (legacy != FFile)
        FLegacyFile = legacy;
}

QList<TDatedFolderRecord::TEntry> TDatedFolderRecord::ReadFile(const QString &AFile) const
{
    QByteArray data;
    if (AFile.isEmpty() || ReadFileBytes(AFile, data) != 0)
        return {};
    QList<TEntry> out;
    for (const QByteArray &line : data.split('\n')) {
        if (line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split('\t');
        TEntry e;
        if (fields.size() == 4) {
            if (fields[0] != "-" || fields[1] != "-" || !IsMarkId(fields[3]))
                continue;
            e.MarkId = fields[3];
        } else if (fields.size() != 3 || !ParseUnsigned(fields[0], e.Ino) || !ParseBTime(fields[1], e)) {
            continue;
        }
        e.Path = DecodeRecordField(fields[2]);
        if (e.Path.startsWith(QLatin1Char('/')))
            out << e;
    }
    return out;
}

QList<TDatedFolderRecord::TEntry> TDatedFolderRecord::Read() const
{
    QList<TEntry> out = ReadFile(FFile);
    for (const TEntry &e : ReadFile(FLegacyFile))
        if (std::none_of(out.begin(), out.end(), [&](const TEntry &o) { return o.Path == e.Path; }))
            out << e;
    return out;
}

uint32_t TDatedFolderRecord::Write(const QList<TEntry> &AEntries) const
{
    if (FFile.isEmpty())
        return ERROR_INVALID_NAME;
    uint32_t code = 0;
    if (AEntries.isEmpty()) {
        code = RemoveFile(FFile);
        if (code == ERROR_FILE_NOT_FOUND)
            code = 0;
    } else {
        QByteArray data = "# " + EncodeRecordField(FTask) + '\n';
        for (const TEntry &e : AEntries) {
            if (!e.MarkId.isEmpty()) {
                data += "-\t-\t" + EncodeRecordField(e.Path) + '\t' + e.MarkId + '\n';
                continue;
            }
            data += QByteArray::number(qulonglong(e.Ino)) + '\t';
            if (e.HasBTime)
                data += QByteArray::number(qlonglong(e.BTimeSec)) + '.'
                        + QByteArray::number(qlonglong(e.BTimeNsec)).rightJustified(9, '0');
            else
                data += '-';
            data += '\t' + EncodeRecordField(e.Path) + '\n';
        }
        // The paths of the user's backups: the owner's only.
        code = WriteFileAtomically(FFile, data, 0600, 0600);
    }
    // Its entries are in the record now (Read merged them).
    if (code == 0 && !FLegacyFile.isEmpty())
        RemoveFile(FLegacyFile);
    return code;
}

uint32_t TDatedFolderRecord::AddIntent(const QString &APath, const QByteArray &AId) const
{
    if (FFile.isEmpty() || !IsMarkId(AId))
        return ERROR_INVALID_NAME;
    TEntry entry;
    entry.Path = CleanPath(APath);
    entry.MarkId = AId;
    QList<TEntry> entries = Read();
    entries.removeIf([&](const TEntry &e) { return e.Path == entry.Path; });
    entries << entry;
    return Write(entries);
}

void TDatedFolderRecord::RemoveWriterLeftovers() const
{
    if (FFile.isEmpty())
        return;
    const qsizetype slash = FFile.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = EncodeFileName(FFile.left(slash + 1));
    const QByteArray name = EncodeFileName(FFile.mid(slash + 1));
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    DIR *dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return;
    }
    // A writer's temporary file lives for the moment of one write; one
    // untouched for a minute has no writer any more.
    const time_t before = time_t(QDateTime::currentSecsSinceEpoch()) - 60;
    QList<QByteArray> leftovers;
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray entry(d->d_name);
        struct stat st {};
        if (IsWriterTemp(entry, name) && ::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 && st.st_mtime < before)
            leftovers << entry;
    }
    for (const QByteArray &entry : leftovers)
        ::unlinkat(dfd, entry.constData(), 0);
    ::closedir(dir);

    // A run killed before its marked folder took its name left it under
    // the temporary name, which holds the entry's id: nothing else makes
    // such a folder. It goes with its mark (or before it got one) while it
    // holds nothing else.
    for (const TEntry &e : Read()) {
        if (e.MarkId.isEmpty())
            continue;
        const QString unfinished = UnfinishedName(e.Path, e.MarkId);
        TStatInfo st;
        if (StatPath(unfinished, false, st) != 0 || !st.IsDir())
            continue;
        const bool marked = ReadMark(unfinished, st) == e.MarkId;
        const int ufd = ::open(EncodeFileName(unfinished).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (ufd < 0)
            continue;
        struct stat ust {};
        const bool same = ::fstat(ufd, &ust) == 0 && uint64_t(ust.st_dev) == st.Dev && uint64_t(ust.st_ino) == st.Ino;
        if (same && marked)
            ::unlinkat(ufd, kDatedFolderMarkName, 0);
        ::close(ufd);
        if (same)
            ::rmdir(EncodeFileName(unfinished).constData()); // fails, and stays, when anything else is in it
    }
}

QString TDatedFolderRecord::UnfinishedName(const QString &AFolder, const QByteArray &AId)
{
    const QString parent = ParentOf(CleanPath(AFolder));
    return (parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/')) + QStringLiteral(".vl-dated-")
           + QString::fromLatin1(AId) + QStringLiteral(".tmp");
}

uint32_t TDatedFolderRecord::MakeMarkedFolder(const QString &AFolder, const QByteArray &AId)
{
    if (!IsMarkId(AId))
        return ERROR_INVALID_PARAMETER;
    const QString folder = CleanPath(AFolder);
    if (const uint32_t code = MakeDirs(ParentOf(folder)); code != 0)
        return code;
    const QByteArray target = EncodeFileName(folder);
    const QString unfinished = UnfinishedName(folder, AId);
    const QByteArray temp = EncodeFileName(unfinished);
    const auto removeTemp = [&] {
        const int ufd = ::open(temp.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (ufd >= 0) {
            ::unlinkat(ufd, kDatedFolderMarkName, 0);
            ::close(ufd);
        }
        ::rmdir(temp.constData());
    };
    if (::mkdir(temp.constData(), 0777) != 0)
        return ErrnoToError(errno);
    if (const uint32_t code = WriteMark(unfinished, AId); code != 0) {
        removeTemp();
        return code;
    }
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    removeTemp();
    if (err == EEXIST || err == ENOTEMPTY)
        return ERROR_ALREADY_EXISTS;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return ErrnoToError(err);
    // No rename without replacing here: made in place, then marked.
    if (::mkdir(target.constData(), 0777) != 0)
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToError(errno);
    return WriteMark(folder, AId);
}

QByteArray TDatedFolderRecord::NewMarkId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

uint32_t TDatedFolderRecord::WriteMark(const QString &AFolder, const QByteArray &AId)
{
    if (!IsMarkId(AId))
        return ERROR_INVALID_PARAMETER;
    const int dfd = ::open(EncodeFileName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return ErrnoToError(errno);
    const int fd = ::openat(dfd, kDatedFolderMarkName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const QByteArray data = AId + '\n';
        if (::write(fd, data.constData(), size_t(data.size())) != data.size())
            err = errno ? errno : EIO;
        if (err == 0 && ::fsync(fd) != 0)
            err = errno;
        if (::close(fd) != 0 && err == 0)
            err = errno;
        // Half a mark proves nothing and blocks the next attempt.
        if (err != 0)
            ::unlinkat(dfd, kDatedFolderMarkName, 0);
    }
    ::close(dfd);
    return err == 0 ? 0 : ErrnoToError(err);
}

QByteArray TDatedFolderRecord::ReadMark(const QString &APath, const TStatInfo &ASt)
{
    if (!ASt.IsDir())
        return {};
    const int dfd =
        ::open(EncodeFileName(APath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (dfd < 0)
        return {};
    QByteArray out;
    struct stat dst {};
    if (::fstat(dfd, &dst) == 0 && uint64_t(dst.st_dev) == ASt.Dev && uint64_t(dst.st_ino) == ASt.Ino) {
        // Non-blocking: a fifo under the name must not stop the run.
        const int fd = ::openat(dfd, kDatedFolderMarkName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 64) {
            char buf[65];
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n > 0 && n <= 64) {
                const QByteArray text = QByteArray(buf, n).trimmed();
                if (IsMarkId(text))
                    out = text;
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    ::close(dfd);
    return out;
}

bool TDatedFolderRecord::Matches(const TEntry &AEntry, const QString &APath, const TStatInfo &ASt,
                                 const QByteArray &AMark)
{
    if (!ASt.IsDir())
        return false;
    const QString path = CleanPath(APath);
    if (ParentOf(path) != ParentOf(AEntry.Path))
        return false;
    // A mark holds the id only where this task wrote it; renamed within its
    // folder, the folder is still the one it made, unless its own name
    // still holds a folder of that mark (this one is a copy of it).
    if (!AEntry.MarkId.isEmpty()) {
        if (AMark.isEmpty() || AMark != AEntry.MarkId)
            return false;
        TStatInfo at;
        return path == AEntry.Path || StatPath(AEntry.Path, false, at) != 0
               || ReadMark(AEntry.Path, at) != AEntry.MarkId;
    }
    // An earlier version's entry: its creation time with its inode or name.
    // Without a creation time on both sides it proves nothing: the file
    // system hands inode numbers out again.
    if (!AEntry.HasBTime || !ASt.HasBTime)
        return false;
    return int64_t(ASt.BTime.tv_sec) == AEntry.BTimeSec && int64_t(ASt.BTime.tv_nsec) == AEntry.BTimeNsec
           && (ASt.Ino == AEntry.Ino || path == AEntry.Path);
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
