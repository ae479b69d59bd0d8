// Removal of the date-named backup copy folders (one per backup day) once
// they are older than the task's age limit.
#include "backup/BackupRun.h"

#include "backup/RunContext.h"
#include "backup/SecCopyNames.h"
#include "core/DateTime.h"
#include "core/DirUtils.h"
#include "core/FileSearch.h"
#include "core/Format.h"
#include "core/Masks.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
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

// The mark of the date folders the security copies make.
const QByteArray kDateDirMark = QByteArrayLiteral("security-copies");

} // namespace

bool TBackupRun::ForceSecurityCopyDir(const QString &ALocation, const QString &ADestDir)
{
    if (Task.BakSec.DirMode != TSecDirMode::sdRootDate)
        return ForceDestDirectory(ALocation, QStringLiteral("B"), true);
    // ALocation is <base>/<R1>/<date folder>/<rest> for the destination
    // folder <base>/<R1>/<rest>.
    const QString base = WithTrailingDelimiter(Run().BaseDir);
    const QString R = RelativePathTo(base, WithTrailingDelimiter(ADestDir));
    const qsizetype slash = R.indexOf(QLatin1Char('/'));
    const QString parent = WithTrailingDelimiter(base + (slash < 0 ? R : R.left(slash)));
    const QString inParent = RelativePathTo(parent, WithTrailingDelimiter(ALocation));
    const QString dateDir = parent + inParent.section(QLatin1Char('/'), 0, 0);
    const bool made = !inParent.isEmpty() && !XlDirectoryExists(dateDir, false);
    if (!ForceDestDirectory(ALocation, QStringLiteral("B"), true))
        return false;
    // Only a date folder marked as made here is ever removed by its age; one
    // that was there before (a copy of a source folder named alike) is not.
    if (made) {
        const uint32_t code = MarkMadeFolder(dateDir, kDateDirMark);
        if (code != 0)
            WriteToLog(2, QStringLiteral("  ->  ")
                              + GuardedFormat(Tr("Directory cannot be marked for removal by age: \"%s\""), dateDir)
                              + QStringLiteral(" (") + SystemErrorText(code) + QLatin1Char(')'));
    }
    return true;
}

QStringList TBackupRun::SecurityDateDirParents(const QString &ABaseDir, const QString &AEntryDest) const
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
    const TMask mask(DateDirMask(Task.BakSec));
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

void TBackupRun::DeleteOldSecurityDirs(const QStringList &ADirs)
{
    if (Task.BakSec.AgeInWeeks <= 0 || Task.BakSec.DirMode != TSecDirMode::sdRootDate)
        return;
    WriteToLog(1, QStringLiteral("    ")
                      + GuardedFormat(Tr("Delete directories with security backups older than %u weeks"),
                                      Task.BakSec.AgeInWeeks));
    const TDateTime limit = std::floor(Now()) - 7.0 * Task.BakSec.AgeInWeeks;
    int count = 0;
    for (const QString &dir : ADirs) {
        const QString folder = WithTrailingDelimiter(dir);
        TStatInfo parent;
        if (StatPath(WithoutTrailingDelimiter(folder), false, parent) != 0)
            continue;
        TSearchRec sr;
        if (FindFirst(folder + DateDirMask(Task.BakSec), faDirectory, sr) == 0) {
            do {
                const QString path = folder + sr.Name;
                // A plain folder only: a link, or one the user marked, stays.
                if (XlFileGetAttr(path, false) != faDirectory)
                    continue;
                const qsizetype dash = sr.Name.indexOf(QLatin1Char('-'));
                TDateTime date = 0;
                if (dash < 0 || !ParseSecCopyDate(sr.Name, int(dash + 1), date) || !(date < limit))
                    continue;
                // Only a folder the security copies made goes, never a
                // copy of a source folder named alike nor another file
                // system mounted there (whose tree is not the backup's).
                TStatInfo st;
                if (StatPath(path, false, st) != 0 || st.Dev != parent.Dev || IsMountPoint(path)
                    || IsPseudoMountPoint(path) || !IsMadeFolder(path, kDateDirMark))
                    continue;
                if (::vl::DeleteDirectoryTree(path, true)) {
                    WriteToLog(2,
                               QStringLiteral("  ->  ") + GuardedFormat(Tr("Directory was deleted: \"%s\""), path));
                    ++count;
                } else {
                    WriteErrorToLog(QStringLiteral("B"), GuardedFormat(Tr("Error deleting directory: \"%s\""), path));
                    ++Run().ErrorCnt;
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
