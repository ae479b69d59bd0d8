// Removal of the date-named backup copy folders (one per backup day) once
// they are older than the task's age limit.
#include "backup/BackupForm.h"

#include "backup/SecCopyNames.h"
#include "core/DateTime.h"
#include "core/DirUtils.h"
#include "core/FileSearch.h"
#include "core/Format.h"
#include "core/Masks.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"

#include <cmath>

namespace vl {

namespace {

QString DateDirMask(const TSecSettings &ASec)
{
    return ASec.DirPrefix + ASec.DirSuffix + QStringLiteral("-????" "-??" "-??");
}

} // namespace

QStringList TBackupForm::SecurityDateDirParents(const QString &ABaseDir, const QString &AEntryDest) const
{
    // The copies of a file in <base>/<R1>/<rest> go to
    // <base>/<R1>/<prefix><suffix>-<date>/<rest>: the date folders of an
    // entry lie in the first folder below the base on its way.
    const QString base = WithTrailingDelimiter(ABaseDir);
    const QString dest = WithTrailingDelimiter(AEntryDest);
    if (!DirContainsPath(base, dest))
        return {};
    const QString rel = RelativePathTo(base, dest);
    if (!rel.isEmpty())
        return {base + rel.left(rel.indexOf(QLatin1Char('/')))};
    // An entry written into the base itself: every folder of the base can
    // be a first folder (the base's own date folders are no such folder).
    QStringList out{WithoutTrailingDelimiter(base)};
    const TMask mask(DateDirMask(BakSec));
    TSearchRec sr;
    if (FindFirst(base + QStringLiteral("*"), faDirectory | faHidden | faSysFile | faOnlyDirectories, sr) == 0) {
        do {
            // A link to a folder is no folder of the destination.
            if (!sr.Stat.IsDir() || mask.Matches(sr.Name))
                continue;
            out << base + sr.Name;
        } while (FindNext(sr) == 0);
    }
    FindClose(sr);
    return out;
}

void TBackupForm::DeleteOldSecurityDirs(const QStringList &ADirs)
{
    if (BakSec.AgeInWeeks <= 0 || BakSec.DirMode != TSecDirMode::sdRootDate)
        return;
    WriteToLog(1, QStringLiteral("    ")
                      + GuardedFormat(Tr("Delete directories with security backups older than %u weeks"),
                                      BakSec.AgeInWeeks));
    const TDateTime limit = std::floor(Now()) - 7.0 * BakSec.AgeInWeeks;
    int count = 0;
    for (const QString &dir : ADirs) {
        const QString folder = WithTrailingDelimiter(dir);
        TSearchRec sr;
        if (FindFirst(folder + DateDirMask(BakSec), faDirectory, sr) == 0) {
            do {
                const QString path = folder + sr.Name;
                // A plain folder only: a link, or one the user marked, stays.
                if (XlFileGetAttr(path, false) != faDirectory)
                    continue;
                const qsizetype dash = sr.Name.indexOf(QLatin1Char('-'));
                TDateTime date = 0;
                if (dash < 0 || !ParseSecCopyDate(sr.Name, int(dash + 1), date) || !(date < limit))
                    continue;
                if (::vl::DeleteDirectoryTree(path, true)) {
                    WriteToLog(2,
                               QStringLiteral("  ->  ") + GuardedFormat(Tr("Directory was deleted: \"%s\""), path));
                    ++count;
                } else {
                    WriteErrorToLog(QStringLiteral("B"), GuardedFormat(Tr("Error deleting directory: \"%s\""), path));
                }
            } while (FindNext(sr) == 0);
        }
        FindClose(sr);
    }
    if (count == 0) {
        WriteToLog(1, QStringLiteral("  ->  ") + Tr("No matching directories found"));
    } else if ((ActMode & 7) == 1) {
        const QString text = count == 1 ? Tr("1 directory deleted")
                                        : GuardedFormat(Tr("%u directories deleted"), count);
        WriteToLog(1, QStringLiteral("  ->  ") + text);
    }
}

} // namespace vl
