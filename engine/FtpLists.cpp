// Remote listings as lists of local names, and the path helpers for
// remote paths (always "/" separated).
#include "engine/FtpUtils.h"

#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "platform/TermSignal.h"

namespace vl {

// Linear scan with exact, case-sensitive comparison. If a name was added twice, the first entry is
// found.
int32_t TFtpEntryList::IndexOf(const QString &AName) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].first == AName)
            return int32_t(i);
    return -1;
}

// Takes ownership of AInfo and appends without looking for a duplicate, so entries keep the order
// they were added in.
void TFtpEntryList::Add(const QString &AName, std::unique_ptr<TFtpFileInfo> AInfo)
{
    FItems.emplace_back(AName, std::move(AInfo));
}

QString WithTrailingSlash(const QString &Path)
{
    // An empty path stays empty: a slash added here would turn "no directory" into the root.
    if (Path.isEmpty() || Path.endsWith(QLatin1Char('/')))
        return Path;
    return Path + QLatin1Char('/');
}

QString WithLeadingSlash(const QString &Path)
{
    if (Path.startsWith(QLatin1Char('/')))
        return Path;
    return QLatin1Char('/') + Path;
}

// Drops one slash at most: "a//" becomes "a/", and the root "/" becomes empty.
QString WithoutTrailingSlash(const QString &Path)
{
    if (Path.endsWith(QLatin1Char('/')))
        return Path.left(Path.length() - 1);
    return Path;
}

bool HasLeadingSlash(const QString &Path)
{
    return Path.startsWith(QLatin1Char('/'));
}

QString ToSlashPath(const QString &Path)
{
    QString s = Path;
    return s.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Delimiters is a set of single characters, not one string: with "/\" the text "a/b\c" gives "c".
// A text ending in a delimiter gives an empty result.
QString TextAfterLastDelimiter(const QString &Delimiters, const QString &Text)
{
    for (qsizetype i = Text.length() - 1; i >= 0; --i)
        if (Delimiters.contains(Text.at(i)))
            return Text.mid(i + 1);
    return Text;
}

QString ExtractFtpDir(const QString &Path)
{
    // The later of the two separators wins, and -1 remains only when neither occurs.
    const qsizetype i = std::max(Path.lastIndexOf(QLatin1Char('/')), Path.lastIndexOf(QLatin1Char('\\')));
    return i < 0 ? QString() : Path.left(i);
}

QString JoinFtpPath(const QString &Dir, const QString &Name)
{
    if (Dir.isEmpty())
        return Name;
    return Dir + QLatin1Char('/') + Name;
}

// Compares text, not path segments: "/Data" and "/data/x" give "/x", leading slash kept. Empty
// means either no match or equal paths.
QString FtpRelativePath(const QString &Base, const QString &Path)
{
    const QString b = ToSlashPath(Base);
    const QString p = ToSlashPath(Path);
    if (p.startsWith(b, Qt::CaseInsensitive))
        return p.mid(b.length());
    return QString();
}

bool IsSafeFtpName(const QString &AName)
{
    return !AName.isEmpty() && IsRegularDirName(AName) && !AName.contains(QLatin1Char('/'))
           && !AName.contains(QLatin1Char('\\')) && !AName.contains(QChar(0));
}

QString FtpUnsafeNameText(const QString &APath)
{
    return GuardedFormat(Tr("Entry name leads outside the directory: \"%s\""), APath);
}

QString FtpTooDeepText(const QString &APath)
{
    return GuardedFormat(Tr("Directory nested more than %u levels deep, not entered: \"%s\""), kMaxFtpWalkDepth,
                         APath);
}

bool FtpWalkEnded(const std::function<bool()> &ACancelled)
{
    // An empty std::function throws when called, so it is tested first; a requested termination
    // ends the walk without asking the callback.
    return TerminationRequested() || (ACancelled && ACancelled());
}

} // namespace vl
