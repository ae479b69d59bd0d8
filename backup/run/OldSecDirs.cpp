// Removal of the date-named backup copy folders (one per backup day) once
// they are older than the task's age limit.
#include "backup/run/BackupRun.h"

#include "backup/run/BackupEngine.h"
#include "backup/run/DatedFolderRecord.h"
#include "backup/run/RunContext.h"
#include "backup/model/SecCopyNames.h"
#include "core/DateTime.h"
#include "core/DirUtils.h"
#include "core/FileSearch.h"
#include "core/Format.h"
#include "core/Masks.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"

#include <QHash>

#include <cmath>

namespace vl {

namespace {

QString DateDirMask(const TSecSettings &ASec)
{
    return ASec.DirPrefix + ASec.DirSuffix + QStringLiteral("-????" "-??" "-??");
}

// The mark earlier versions put on the date folders they made (a user
// xattr that holds the folder's device and inode): such folders still go
// where the mark still fits.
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
    // Only a date folder this task recorded as made here, and that holds
    // the mark of that entry, is ever removed by its age; one that was
    // there before (a copy of a source folder named alike, another task's)
    // is not. The entry comes first: a run killed before the mark is
    // written leaves an entry whose folder proves nothing, never a folder
    // of ours that no entry names.
    uint32_t markCode = 0;
    bool available = true;
    if (made) {
        const TDatedFolderRecord record(SettingsFolder, Run().TaskPath);
        const QByteArray markId = TDatedFolderRecord::NewMarkId();
        available = record.IsAvailable();
        record.RemoveWriterLeftovers();
        markCode = available ? record.AddIntent(dateDir, markId) : ERROR_INVALID_NAME;
        // The date folder by itself, marked before it has its name: a
        // folder made meanwhile by someone else gets no mark.
        if (markCode == 0)
            markCode = TDatedFolderRecord::MakeMarkedFolder(dateDir, markId);
        if (markCode == 0) {
            // ForceDestDirectory below finds it there and says nothing.
            if (WithTrailingDelimiter(dateDir) == WithTrailingDelimiter(ALocation)) {
                if (EngineState)
                    EngineState->NewDestDirs.insert(WithTrailingDelimiter(dateDir));
                WriteToLog(3, QStringLiteral("      ") + GuardedFormat(Tr("Creating subdirectory: \"%s\""), dateDir));
            }
        }
    }
    if (!ForceDestDirectory(ALocation, QStringLiteral("B"), true))
        return false;
    if (made && markCode != 0)
        WriteToLog(2, QStringLiteral("  ->  ")
                          + GuardedFormat(Tr("Directory cannot be marked for removal by age: \"%s\""), dateDir)
                          + (available ? QStringLiteral(" (") + SystemErrorText(markCode) + QLatin1Char(')')
                                       : QString()));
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
    const TDatedFolderRecord record(SettingsFolder, Run().TaskPath);
    record.RemoveWriterLeftovers();
    QList<TDatedFolderRecord::TEntry> entries = record.Read();
    bool recordChanged = false;
    int count = 0;
    int kept = 0;
    for (const QString &dir : ADirs) {
        const QString folder = WithTrailingDelimiter(dir);
        TStatInfo parent;
        if (StatPath(WithoutTrailingDelimiter(folder), false, parent) != 0)
            continue;
        // The entries of this folder that name none of its date folders
        // any more (removed, replaced, renamed out of the pattern) go from
        // the record once the folder has been listed, and so do entries
        // whose folder was never made or never got its mark. A folder can
        // only be an entry of its mark, or (entries of earlier versions) of
        // its own inode or name.
        QList<bool> found(entries.size(), false);
        // An entry proves one folder: a copy of a marked folder beside it
        // is not the task's.
        QList<bool> claimed(entries.size(), false);
        QMultiHash<QByteArray, qsizetype> byMark;
        QMultiHash<uint64_t, qsizetype> byIno;
        QMultiHash<QString, qsizetype> byPath;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (!TDatedFolderRecord::IsIn(entries[i], folder))
                continue;
            if (!entries[i].MarkId.isEmpty()) {
                byMark.insert(entries[i].MarkId, i);
            } else {
                byIno.insert(entries[i].Ino, i);
                byPath.insert(entries[i].Path, i);
            }
        }
        TSearchRec sr;
        const uint32_t listed = FindFirst(folder + DateDirMask(Task.BakSec), faDirectory, sr);
        if (listed == 0) {
            do {
                const QString path = folder + sr.Name;
                TStatInfo st;
                if (StatPath(path, false, st) != 0)
                    continue;
                const QByteArray mark = TDatedFolderRecord::ReadMark(path, st);
                qsizetype own = -1;
                for (const qsizetype i : byMark.values(mark) + byIno.values(st.Ino)
                                             + byPath.values(TDatedFolderRecord::CleanPath(path)))
                    if (own < 0 && !claimed[i] && TDatedFolderRecord::Matches(entries[i], path, st, mark))
                        own = i;
                if (own >= 0)
                    found[own] = claimed[own] = true;
                // A plain folder only: a link, or one the user marked, stays.
                if (XlFileGetAttr(path, false) != faDirectory)
                    continue;
                const qsizetype dash = sr.Name.indexOf(QLatin1Char('-'));
                TDateTime date = 0;
                if (dash < 0 || !ParseSecCopyDate(sr.Name, int(dash + 1), date) || !(date < limit))
                    continue;
                // Never another file system mounted there (whose tree is not
                // the backup's).
                if (st.Dev != parent.Dev || IsMountPoint(path) || IsPseudoMountPoint(path))
                    continue;
                // Only a folder this task's security copies made goes, never
                // a copy of a source folder named alike, the user's own or
                // another task's.
                if (own < 0 && !IsMadeFolder(path, kDateDirMark)) {
                    WriteToLog(2, QStringLiteral("  ->  ")
                                      + GuardedFormat(Tr("Old directory was kept, not known as made by this task: \"%s\""),
                                                      path));
                    ++kept;
                    continue;
                }
                if (::vl::DeleteDirectoryTree(path, true)) {
                    WriteToLog(2,
                               QStringLiteral("  ->  ") + GuardedFormat(Tr("Directory was deleted: \"%s\""), path));
                    ++count;
                    if (own >= 0)
                        found[own] = false;
                } else {
                    WriteErrorToLog(QStringLiteral("B"), GuardedFormat(Tr("Error deleting directory: \"%s\""), path));
                    ++Run().ErrorCnt;
                }
            } while (FindNext(sr) == 0);
        }
        FindClose(sr);
        if (listed != 0 && listed != ERROR_FILE_NOT_FOUND)
            continue;
        QList<TDatedFolderRecord::TEntry> left;
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (found[i] || !TDatedFolderRecord::IsIn(entries[i], folder))
                left << entries[i];
        recordChanged = recordChanged || left.size() != entries.size();
        entries = left;
    }
    if (recordChanged)
        record.Write(entries);
    if (count == 0) {
        WriteToLog(1, QStringLiteral("  ->  ") + Tr("No matching directories found"));
    } else if ((ActMode & 7) == 1) {
        const QString text = count == 1 ? Tr("1 directory deleted")
                                        : GuardedFormat(Tr("%u directories deleted"), count);
        WriteToLog(1, QStringLiteral("  ->  ") + text);
    }
    // Old folders of the pattern that stay because nothing shows them as
    // this task's own: the user sees why the destination keeps them.
    if (kept > 0)
        WriteToLog(1, QStringLiteral("  ->  ")
                          + (kept == 1 ? Tr("1 old directory was kept: not known as made by this task")
                                       : GuardedFormat(Tr("%u old directories were kept: not known as made by this task"),
                                                       kept)));
}

} // namespace vl
