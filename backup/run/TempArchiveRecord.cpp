/*
 * Keeps a list of strings in a small text file, one escaped entry a line. Adding, replacing and
 * removing all work alike: the whole file is read into a list, the list is edited in memory and
 * handed to the one writing method, which swaps in a new file by rename or deletes it when the
 * list is empty. No entries are held between calls, only the path and the durability flag. An
 * empty path marks a record that is switched off.
 */
#include "backup/run/TempArchiveRecord.h"

#include "core/PathUtils.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileNames.h"

#include <QCryptographicHash>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

// A line feed in a folder name must not make two entries of one.
QByteArray EncodeEntry(const QString &AEntry)
{
    // The percent sign goes first, or the escapes added for line breaks would be escaped again.
    return AEntry.toUtf8().replace('%', "%25").replace('\n', "%0A").replace('\r', "%0D");
}

QString DecodeEntry(const QByteArray &ALine)
{
    // Reverse order of the encoding, "%25" last: a name holding the text "%0A" is stored as
    // "%250A" and comes back as "%0A", not as a line feed.
    return QString::fromUtf8(QByteArray(ALine).replace("%0D", "\r").replace("%0A", "\n").replace("%25", "%"));
}

} // namespace

TTempArchiveRecord::TTempArchiveRecord(const QString &AFolder, const QString &ATask, const QString &AKind,
                                       bool ADurable)
    : FDurable(ADurable)
{
    if (AFolder.isEmpty() || ATask.isEmpty())
        return;
    // Named by the task file's path: tasks of one name may live in
    // several folders.
    const QByteArray id = QCryptographicHash::hash(ATask.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    // 16 hex digits, 64 bits of the hash: "/cfg" gives "/cfg/TempArchives-<16 digits>.txt".
    FFile = WithTrailingDelimiter(AFolder) + AKind + QLatin1Char('-') + QString::fromLatin1(id)
            + QStringLiteral(".txt");
}

QStringList TTempArchiveRecord::Entries() const
{
    QByteArray data;
    if (FFile.isEmpty() || ReadFileBytes(FFile, data) != 0)
        return {};
    QStringList out;
    // Each line ends in a line feed, so "a\nb\n" splits into "a", "b" and an empty piece, which is
    // skipped.
    for (const QByteArray &line : data.split('\n'))
        if (!line.isEmpty())
            out << DecodeEntry(line);
    return out;
}

bool TTempArchiveRecord::Add(const QString &AEntry)
{
    QStringList entries = Entries();
    if (FFile.isEmpty())
        return false;
    if (entries.contains(AEntry))
        return true;
    entries << AEntry;
    return Write(entries);
}

bool TTempArchiveRecord::Replace(const QString &AOld, const QString &ANew)
{
    if (FFile.isEmpty())
        return false;
    QStringList entries = Entries();
    // ANew is entered even when AOld was not there; if both are equal, the entry stays once.
    entries.removeAll(AOld);
    if (!entries.contains(ANew))
        entries << ANew;
    return Write(entries);
}

void TTempArchiveRecord::Remove(const QStringList &AEntries)
{
    const QStringList before = Entries();
    QStringList after = before;
    for (const QString &e : AEntries)
        after.removeAll(e);
    // An unchanged list costs no write; without a path both lists are empty, so Write is not
    // reached.
    if (after.size() != before.size())
        Write(after);
}

QString TTempArchiveRecord::FtpEntry(const QString &AUser, const QString &AHost, int APort, const QString &ARemotePath)
{
    // The path is joined after the placeholders are filled, so a "%1" in it stays as it is.
    // "a.zip" and "/a.zip" give the same entry.
    return QStringLiteral("ftp://%1@%2:%3").arg(AUser, AHost).arg(APort)
           + (ARemotePath.startsWith(QLatin1Char('/')) ? ARemotePath : QLatin1Char('/') + ARemotePath);
}

bool TTempArchiveRecord::Write(const QStringList &AEntries)
{
    QByteArray data;
    for (const QString &e : AEntries)
        data += EncodeEntry(e) + '\n';
    // Replaced whole, but not flushed: it changes with every archive of a
    // run, and a record lost to a power cut only leaves a leftover. Paths
    // of the user's backups: the owner's only.
    const QByteArray file = EncodeFileName(FFile);
    if (AEntries.isEmpty())
        return ::unlink(file.constData()) == 0 || errno == ENOENT;
    const QByteArray temp = file + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open counts only for a new file; a leftover ".new" keeps its old one until
    // fchmod. The data is synced before the rename, so the final name cannot outlast a power cut
    // without its content.
    const bool written = ::fchmod(fd, 0600) == 0 && WriteAllBytes(fd, data.constData(), data.size()) == 0
                         && (!FDurable || ::fdatasync(fd) == 0);
    // Close comes first in the condition, so the descriptor is released even when writing failed.
    if (::close(fd) == 0 && written && ::rename(temp.constData(), file.constData()) == 0) {
        if (!FDurable)
            return true;
        // The new name too.
        const int dir = ::open(EncodeFileName(ParentDirectory(FFile)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = dir >= 0 && ::fsync(dir) == 0;
        if (dir >= 0)
            ::close(dir);
        return synced;
    }
    ::unlink(temp.constData());
    return false;
}

} // namespace vl
