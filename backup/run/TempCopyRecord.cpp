#include "backup/run/TempCopyRecord.h"

#include "core/PathUtils.h"
#include "platform/File.h"
#include "platform/FileNames.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

constexpr int kRandomChars = 16;
constexpr char kSuffix[] = ".vltmp";
constexpr qsizetype kSuffixSize = qsizetype(sizeof kSuffix) - 1;
// A record this large is no record of ours: it proves nothing.
constexpr int64_t kMaxRead = 16 * 1024 * 1024;
// Written anew once the journal has grown this much.
constexpr int64_t kRewriteAt = 256 * 1024;
// "-" lines held for the next write at most.
constexpr int kGoneHeld = 64;

bool IsAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The raw bytes of a path, with the bytes that would split or end a line
// escaped.
QByteArray EncodeEntry(const QString &APath)
{
    QByteArray raw = EncodeFileName(APath);
    // Most names hold none of these bytes: one look instead of three
    // searches and replacements.
    if (std::none_of(raw.cbegin(), raw.cend(), [](char c) { return c == '%' || c == '\n' || c == '\r'; }))
        return raw;
    return raw.replace('%', "%25").replace('\n', "%0A").replace('\r', "%0D");
}

// Empty when ALine is no entry.
QString DecodeEntry(const QByteArray &ALine)
{
    QByteArray raw = ALine;
    raw.replace("%0D", "\r").replace("%0A", "\n").replace("%25", "%");
    if (raw.contains('\0'))
        return QString();
    const QString path = DecodeFileName(raw);
    return TTempCopyRecord::HasRecordedForm(path) ? path : QString();
}

} // namespace

TTempCopyRecord::TTempCopyRecord(const QString &AFolder, const QString &ATask)
{
    if (AFolder.isEmpty() || ATask.isEmpty())
        return;
    // Named by the task file's path: tasks of one name may live in
    // several folders.
    const QByteArray id = QCryptographicHash::hash(ATask.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    FFile = WithTrailingDelimiter(AFolder) + QStringLiteral("TempCopies-") + QString::fromLatin1(id)
            + QStringLiteral(".txt");
    const int fd = ::open(EncodeFileName(FFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    QByteArray data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= kMaxRead) {
        data.resize(qsizetype(st.st_size));
        int64_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        data.truncate(qsizetype(got));
    }
    ::close(fd);
    // Only whole lines: the last one may have been cut by a kill.
    const qsizetype end = data.lastIndexOf('\n');
    for (const QByteArray &line : data.left(end + 1).split('\n')) {
        if (line.size() < 2 || (line[0] != '+' && line[0] != '-'))
            continue;
        const QString path = DecodeEntry(line.mid(1));
        if (path.isEmpty())
            continue;
        FLive.removeAll(path);
        if (line[0] == '+')
            FLive << path;
    }
}

TTempCopyRecord::~TTempCopyRecord()
{
    FlushGone();
    Close();
}

QString TTempCopyRecord::NewName(const QString &APath)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
    const QByteArray name = EncodeFileName(APath.mid(slash + 1));
    QByteArray temp;
    temp.append('.');
    // Whole characters only: a cut UTF-8 sequence would read back as
    // other bytes.
    QByteArray stem = name.left(NAME_MAX - 2 - kRandomChars - kSuffixSize);
    while (!stem.isEmpty() && stem.size() < name.size() && (uchar(name[stem.size()]) & 0xC0) == 0x80)
        stem.chop(1);
    temp.append(stem);
    temp.append('.');
    for (int i = 0; i < kRandomChars; ++i)
        temp.append(kChars[QRandomGenerator::system()->bounded(int(sizeof kChars - 1))]);
    temp.append(kSuffix);
    return APath.left(slash + 1) + DecodeFileName(temp);
}

bool TTempCopyRecord::HasRecordedForm(const QString &APath)
{
    if (!APath.startsWith(QLatin1Char('/')))
        return false;
    const QByteArray name = EncodeFileName(APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1));
    // ".", at least one byte of the name, ".", the random part, ".vltmp".
    const qsizetype fixed = 2 + kRandomChars + kSuffixSize;
    if (name.size() < fixed + 1 || name.size() > NAME_MAX || name[0] != '.' || !name.endsWith(kSuffix))
        return false;
    const qsizetype dot = name.size() - kSuffixSize - kRandomChars - 1;
    if (name[dot] != '.')
        return false;
    for (qsizetype i = dot + 1; i < dot + 1 + kRandomChars; ++i)
        if (!IsAlnum(name[i]))
            return false;
    return true;
}

void TTempCopyRecord::Add(const QStringList &APaths)
{
    if (FFile.isEmpty() || APaths.isEmpty())
        return;
    Append('+', APaths);
    FLive << APaths;
    if (FSize >= kRewriteAt)
        Rewrite();
}

void TTempCopyRecord::Forget(const QStringList &APaths)
{
    if (FFile.isEmpty())
        return;
    QStringList gone;
    for (const QString &p : APaths)
        if (FLive.removeAll(p) > 0)
            gone << p;
    if (gone.isEmpty())
        return;
    if (FLive.isEmpty()) {
        FGone.clear();
        FGoneCount = 0;
        Close();
        ::unlink(EncodeFileName(FFile).constData());
        return;
    }
    for (const QString &p : gone)
        FGone += '-' + EncodeEntry(p) + '\n';
    FGoneCount += int(gone.size());
    if (FGoneCount >= kGoneHeld)
        FlushGone();
}

void TTempCopyRecord::FlushGone()
{
    if (FGone.isEmpty())
        return;
    Append('-', {});
    if (FSize >= kRewriteAt)
        Rewrite();
}

void TTempCopyRecord::Append(char AOp, const QStringList &APaths)
{
    // The "-" lines held so far go first, in the same write.
    QByteArray data = FGone;
    FGone.clear();
    FGoneCount = 0;
    for (const QString &p : APaths)
        data += AOp + EncodeEntry(p) + '\n';
    if (FFd < 0) {
        FFd = ::open(EncodeFileName(FFile).constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FFd < 0)
            return;
        // Paths of the user's backups: the owner's only.
        (void)!::fchmod(FFd, 0600);
        struct stat st {};
        FSize = ::fstat(FFd, &st) == 0 ? int64_t(st.st_size) : 0;
        // A line cut by a kill is ended as no entry (a NUL byte never is
        // one): neither may it swallow the first line written now, nor
        // become an entry by it.
        if (FSize > 0) {
            char last = '\n';
            if (::pread(FFd, &last, 1, FSize - 1) == 1 && last != '\n')
                data.prepend(QByteArray("\0\n", 2));
        }
    }
    // One write: the lines are in the file before the files are made.
    if (WriteAllBytes(FFd, data.constData(), data.size()) == 0)
        FSize += data.size();
}

void TTempCopyRecord::Rewrite()
{
    QByteArray data;
    for (const QString &p : FLive)
        data += '+' + EncodeEntry(p) + '\n';
    const QByteArray file = EncodeFileName(FFile);
    const QByteArray temp = file + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // the journal goes on growing: nothing is lost
    const bool written = ::fchmod(fd, 0600) == 0 && WriteAllBytes(fd, data.constData(), data.size()) == 0;
    if (::close(fd) == 0 && written && ::rename(temp.constData(), file.constData()) == 0) {
        Close();
        return;
    }
    ::unlink(temp.constData());
}

void TTempCopyRecord::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FSize = 0;
}

} // namespace vl
