// Synchronisation of a local or network destination with its source entry:
// what the source no longer holds (or, by mode, no longer selects) is
// deleted, moved to the trash or renamed into a synchronisation copy.
//
// Safety rules kept throughout: nothing outside the task's destination base
// is deleted; links are removed as names and never followed; another file
// system mounted inside the destination is never emptied; a copy whose name
// comes out as the file's own name is refused (the file stays); a failed
// move to the trash is an error, never a deletion.
#include "backup/run/BackupRun.h"
#include "backup/run/RunContext.h"
#include "backup/run/SyncMountRecord.h"

#include "backup/model/FileSelection.h"
#include "backup/model/SecCopyNames.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/DirUtils.h"
#include "core/FileInfo.h"
#include "core/FileSearch.h"
#include "core/FileTimes.h"
#include "core/Format.h"
#include "core/Masks.h"
#include "core/NetShares.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/MessageService.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/ExtFileTools.h"
#include "engine/GzipThread.h"
#include "platform/FileSystem.h"
#include "platform/MountInfo.h"
#include "platform/Shell.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vl {

namespace {

const QString kSix = QStringLiteral("      ");
const QString kEight = QStringLiteral("        ");
const QString kArrow = QStringLiteral("     -> ");
const QString kGroup = QStringLiteral("S");

// Root + sub with a trailing delimiter; sub is "" or "a/b".
QString SubPath(const QString &ARoot, const QString &ASub)
{
    const QString root = WithTrailingDelimiter(ARoot);
    return ASub.isEmpty() ? root : root + ASub + QLatin1Char('/');
}

QString JoinSub(const QString &ASub, const QString &AName)
{
    return ASub.isEmpty() ? AName : ASub + QLatin1Char('/') + AName;
}

QString NoDelimiter(const QString &APath)
{
    QString p = APath;
    // The size test keeps "/" itself, so the root does not turn into an empty path.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

bool SamePath(const QString &A, const QString &B)
{
    // A comparison of the texts alone, apart from trailing delimiters: no link is resolved and
    // case counts.
    return NoDelimiter(A) == NoDelimiter(B);
}

// By the type key the copy engine uses, so that a name without extension
// listed as "<ohne>" is found too.
bool InList(const QStringList &AList, const QString &AName)
{
    return AList.contains(FileTypeKey(AName), Qt::CaseInsensitive);
}

// The path with every link resolved, or as given when it cannot be.
QString Resolved(const QString &APath)
{
    QString real;
    return RealPath(NoDelimiter(APath), real) == 0 ? real : NoDelimiter(APath);
}

// R relative to BaseDir split into its first element and the rest; false
// when C is not below BaseDir.
bool SplitBaseRelative(const QString &ABaseDir, const QString &C, QString &R, QString &R1, QString &Rrest)
{
    if (ABaseDir.isEmpty() || !DirContainsPath(ABaseDir, C))
        return false;
    R = NoDelimiter(RelativePathTo(WithTrailingDelimiter(ABaseDir), WithTrailingDelimiter(C)));
    // A lone "/" stands for no relative part, so R, R1 and Rrest all come out empty.
    if (R == QLatin1String("/"))
        R.clear();
    while (R.endsWith(QLatin1Char('/')))
        R.chop(1);
    // With the base "/b" and C "/b/x/y/z/", R is "x/y/z", R1 is "x" and Rrest is "y/z". Without a
    // slash in R, all of it is R1 and Rrest is empty.
    const qsizetype slash = R.indexOf(QLatin1Char('/'));
    R1 = slash < 0 ? R : R.left(slash);
    Rrest = slash < 0 ? QString() : R.mid(slash + 1);
    return true;
}

// Dir + parts, each part "" or a relative path, with a trailing delimiter.
QString Compose(const QString &ADir, std::initializer_list<QString> AParts)
{
    QString out = WithTrailingDelimiter(ADir);
    for (const QString &p : AParts)
        if (!p.isEmpty())
            out += p + QLatin1Char('/');
    return out;
}

// A synchronisation leaves the folders a volume's root holds for the
// system alone.
bool IsSyncableDir(bool AtVolumeRoot, const QString &AName)
{
    return !(AtVolumeRoot && IsVolumeSystemFolder(AName));
}

void SortByName(std::vector<TDirEntry> &AEntries)
{
    // The order is by character code, whatever the file system returns. SourceNamesByDestName
    // relies on it to choose the same source name at each run.
    std::sort(AEntries.begin(), AEntries.end(),
              [](const TDirEntry &A, const TDirEntry &B) { return A.Name < B.Name; });
}

// The n-th free name tried for a kept file or folder: AName itself, then
// "name (2).ext", "name (3).ext", ... (AKeepExt off: "name (2)").
QString NumberedName(const QString &AName, int ANumber, bool AKeepExt)
{
    if (ANumber < 2)
        return AName;
    const QString number = QStringLiteral(" (%1)").arg(ANumber);
    const QString stem = AKeepExt ? StripExtension(AName) : AName;
    // When the whole name counts as extension, the number goes behind it, not in front of it.
    if (stem.isEmpty())
        return AName + number;
    // "a.txt" with number 2 has the stem "a" and becomes "a (2).txt"; whatever follows the stem is
    // taken over unchanged.
    return stem + number + AName.mid(stem.size());
}

// Free names tried for a kept file or folder before the rename gives up.
constexpr int kMaxKeepNumber = 1000;

// Every directory matching AMask (a real folder, not a link), with ASubPath
// appended.
QStringList CopyFolders(const QString &AMask, const QString &ASubPath)
{
    QStringList out;
    if (AMask.isEmpty())
        return out;
    // Wildcards belong in the last element of AMask alone, since the parent is put before each
    // found name as it stands. The result with ASubPath appended is not checked for existence.
    const QString parent = WithTrailingDelimiter(ParentDirectory(AMask));
    TSearchRec sr;
    if (FindFirst(AMask, faDirectory, sr) == 0) {
        do {
            if ((sr.Attr & faDirectory) && !(sr.Attr & faReparsePoint))
                out.append(Compose(parent + sr.Name, {ASubPath}));
        } while (FindNext(sr) == 0);
    }
    FindClose(sr);
    return out;
}

// Takes single entries out of the destination for SyncLocalFolder, which makes one object per
// folder it walks: files through RemoveFile, whole folders through StaleDirectory. Both return
// false only for an error; an entry that stays on purpose gives true, so callers must not read
// true as "removed".
class TSyncRun {
public:
    TSyncRun(TBackupRun &AForm, const QString &ASource, const QString &ADest, int &ACount, int &ADelCount)
        : F(AForm), S(ASource), D(ADest), Count(ACount), DelCount(ADelCount)
    {
    }

    // DF = C + AFile goes; ARemovedFromC: it is no longer in C afterwards.
    bool RemoveFile(const QString &C, const QString &ASubDir, const QString &AFile,
                    const TBackupRun::TSyncName &AName, bool AtOnce, bool &ARemovedFromC);
    bool StaleDirectory(const QString &C, const QString &ASubDir, const QString &AName);

private:
    // While the source reads as empty or unmounted, what would go stays
    // (and is counted).
    bool Held()
    {
        // Asked after the checks that keep security copies, so these are not counted as held, and
        // before the first change on disk, so a held entry leaves no new copy folder behind.
        if (!F.SyncHold.On)
            return false;
        ++F.SyncHold.Held;
        return true;
    }
    void LogRemoval(const QString &AText)
    {
        // In log mode 3 the file pass has already written lines about the file being examined, and
        // the arrow marks this one as the outcome.
        if (F.CurrentLogMode() == 3)
            F.WriteToLog(3, kArrow + AText);
        else
            F.WriteToLog(2, kSix + AText);
    }
    QString Rel(const QString &APath) const { return RelativePathTo(WithTrailingDelimiter(D), NoDelimiter(APath)); }
    bool RenameFailed(const QString &AKind, const QString &AFrom, const QString &ATo, int ACode, const QString &ADetail);

    TBackupRun &F;
    QString S;
    QString D;
    // These refer to the locals examined and deleted of SynchronizeLocal, handed down through the
    // recursion, so the status line shows the total of the step and not of one folder.
    int &Count;
    int &DelCount;
};

// Returns false in every case, so that a caller can log and leave in one statement. A detail text
// takes the place of the error code in the log.
bool TSyncRun::RenameFailed(const QString &AKind, const QString &AFrom, const QString &ATo, int ACode,
                            const QString &ADetail)
{
    // If something stands at the target its attributes are added to the message, which helps to
    // tell a taken name from other causes.
    const uint32_t attr = XlFileGetAttr(ATo, false);
    QString text = GuardedFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), AKind, Rel(AFrom), Rel(ATo));
    if (attr != faInvalid)
        text += QStringLiteral(" (") + FileAttrToText(uint16_t(attr)) + QLatin1Char(')');
    if (!ADetail.isEmpty())
        F.WriteErrorToLog(kGroup, text, ADetail, QString());
    else
        F.WriteErrorToLog(kGroup, text, ACode);
    return false;
}

// Takes one file out of C in one of two ways. With KeepSyncCB it is renamed into a synchronisation
// copy; otherwise its security copies in separate folders go first and then the file itself, to
// the trash or for good. AtOnce means that AName was not mapped from the source, so only AFile can
// be used to build the copy's name.
bool TSyncRun::RemoveFile(const QString &C, const QString &ASubDir, const QString &AFile,
                          const TBackupRun::TSyncName &AName, bool AtOnce, bool &ARemovedFromC)
{
    ARemovedFromC = false;
    const QString df = C + AFile;
    IProgressWindow &progress = ProgressWindow();
    if (F.Task.KeepSyncCB.Checked()) {
        const TSecSettings &sec = F.Task.SyncSec;
        // With sdNone the copies lie beside the files, so the pass meets earlier copies as well.
        // They are left as they are, or each run would make a copy of a copy.
        if (sec.DirMode == TSecDirMode::sdNone && !IsNoSyncCopy(AFile, sec.FileSuffix, AName.Zip, AName.Gz, AName.Enc))
            return true;
        if (Held())
            return true;
        const QString dir = F.SyncCopyDir(C, D, ASubDir, false);
        if (dir.isEmpty())
            return RenameFailed(Tr("File"), df, C, 0, Tr("The destination lies outside the destination base"));
        // With sdNone the copy folder is C itself, which exists already.
        if (!SamePath(dir, C) && !F.ForceDestDirectory(dir, kGroup, true))
            return false;
        TFileTime ft = 0;
        XlGetFileTime(df, ft);
        // A mapped "a.txt.gz" has the name "a.txt" and the extension ".gz". Number and suffix go
        // into "a.txt" and ".gz" is put back at the end, so the copy keeps the extension of its
        // packed form. An unmapped name is treated as one piece.
        const auto nameFor = [&](int ANumber) {
            return AtOnce ? MakeSyncCopyName(NumberedName(AFile, ANumber, true), sec.FileSuffix, int64_t(ft))
                          : MakeSyncCopyName(NumberedName(AName.Name, ANumber, true), sec.FileSuffix, int64_t(ft))
                                + AName.Ext;
        };
        QString target = dir + nameFor(1);
        // An empty suffix in place names the copy like the file itself.
        // It stays.
        if (SamePath(target, df))
            return RenameFailed(Tr("File"), df, target, 0, Tr("The copy would replace the file itself"));
        const uint32_t attr = XlFileGetAttr(df, false);
        // A name already taken (an earlier copy, or the backup of a source
        // file named like a copy) is never freed by deleting: the copy takes
        // the next free name, and the move itself never replaces.
        int32_t code = int32_t(ERROR_ALREADY_EXISTS);
        // The starting code lets the loop begin, and only a taken name keeps it going: any other
        // error ends it at once. If all the numbers are used up the code is still
        // ERROR_ALREADY_EXISTS and is reported below.
        for (int n = 1; n <= kMaxKeepNumber && code == int32_t(ERROR_ALREADY_EXISTS); ++n) {
            target = dir + nameFor(n);
            if (SamePath(target, df))
                continue;
            // Attributes that could not be read are not passed on; the file is then moved without
            // setting them.
            code = F.Task.cbNoAttributes.Checked() || attr == faInvalid ? int32_t(XlMoveFile(df, target))
                                                                       : XlMoveFileSetAttr(df, target, attr);
        }
        // Only a positive code is a failure; zero or a negative one passes as a completed move.
        if (code > 0)
            return RenameFailed(Tr("File"), df, target, code, QString());
        ++DelCount;
        // With sdNone the copy stays in C, and with sdSubDir its folder does. C is then not empty,
        // and the caller must not count the file as gone.
        ARemovedFromC = sec.DirMode != TSecDirMode::sdNone && sec.DirMode != TSecDirMode::sdSubDir;
        progress.WriteStatus(2, TBackupRun::DeletedFilesText(DelCount));
        F.WriteToLog(2, LogIndentText(F.CurrentLogMode())
                            + GuardedFormat(Tr("%s was renamed: \"%s\" to \"%s\""), Tr("File"), Rel(df), Rel(target)));
        return true;
    }

    if (Held())
        return true;
    // Security copies in folders of their own are not met by the pass over C, so they go together
    // with their file. With sdNone they lie in C and are judged there, under the name MapSyncName
    // strips of its suffix.
    if (F.Task.KeepBakCB.Checked() && F.Task.BakSec.DirMode != TSecDirMode::sdNone) {
        QString mask, subPath;
        F.BakCopyDirMask(C, D, ASubDir, mask, subPath);
        const QString suffixMask =
            F.Task.BakSec.FileSuffix.isEmpty() ? QString() : BakSuffixToMask(QLatin1Char('.') + F.Task.BakSec.FileSuffix);
        // This mask is only a first selection; isCopyOfFile decides on each name it finds.
        const QString fileMask = InsertNameSuffix(AName.Unstripped, suffixMask) + AName.Ext;
        // The name's own part is literal: a "*" or "?" in a file name must
        // not reach the copies of other files.
        const QString head = StripExtension(AName.Unstripped);
        const QString tail = (AName.Unstripped + AName.Ext).mid(head.size());
        // A file really named "a*.txt" has the head "a*" and the tail ".txt". The file mask also
        // finds names such as "abc.txt", but these do not start with "a*" and are left alone.
        auto isCopyOfFile = [&](const QString &AFound) {
            // The length test comes first, as head and tail may overlap in a short name: "a.b"
            // starts with "a.b" and ends with ".b", yet has no room for both.
            if (AFound.size() < head.size() + tail.size() || !AFound.startsWith(head, Qt::CaseInsensitive)
                || !AFound.endsWith(tail, Qt::CaseInsensitive))
                return false;
            // What lies between head and tail must be the suffix of a copy. Without a suffix
            // nothing may lie there, as the copy then has the file's own name.
            const QString middle = AFound.mid(head.size(), AFound.size() - head.size() - tail.size());
            try {
                return suffixMask.isEmpty() ? middle.isEmpty() : MatchesMask(middle, suffixMask);
            } catch (...) {
                // A mask that cannot be evaluated matches nothing, so the found file stays.
                return false;
            }
        };
        for (const QString &folder : CopyFolders(mask, subPath)) {
            TSearchRec sr;
            if (FindFirst(folder + fileMask, faAnyFileNoDirs, sr) == 0) {
                do
                    if (isCopyOfFile(sr.Name))
                        XlDeleteFileEx(folder + sr.Name, true);
                while (FindNext(sr) == 0);
            }
            FindClose(sr);
        }
    }
    QString text;
    uint32_t err;
    if (F.Task.cbSyncRecycle.Checked()) {
        // A failed move to the trash is reported; the file is not deleted
        // instead.
        err = MoveToTrash(df);
        text = Tr("File was moved to Trash: \"%s\"");
    } else {
        err = XlDeleteFileEx(df, true);
        text = Tr("File was deleted: \"%s\"");
    }
    if (err != 0) {
        F.WriteErrorToLog(kGroup, GuardedFormat(Tr("Error deleting file: \"%s\""), df), int(err));
        return false;
    }
    // Both the trash and the deletion take the file out of C, unlike the renaming above, where
    // this depends on the mode.
    ARemovedFromC = true;
    ++DelCount;
    progress.WriteStatus(2, TBackupRun::DeletedFilesText(DelCount));
    LogRemoval(GuardedFormat(text, Rel(df)));
    return true;
}

// Handles a destination folder that no longer belongs to the backup as one piece, without walking
// its files: renamed into a copy, moved to the trash or deleted as a tree. As the file pass never
// sees its contents, its files are added here to both totals, examined and deleted.
bool TSyncRun::StaleDirectory(const QString &C, const QString &ASubDir, const QString &AName)
{
    const QString p = C + AName;
    ProgressWindow().SetPrompt(p);
    if (F.Task.KeepSyncCB.Checked()) {
        const TSecSettings &sec = F.Task.SyncSec;
        // The start of the names that hold synchronisation copies. With sdNone a copied folder is
        // put beside the others with DirPrefix in front; in the other modes the copies share a
        // folder named DirPrefix plus SyncSuffix, as SyncCopyDir builds it.
        const QString dPrime = sec.DirMode != TSecDirMode::sdNone
                                   ? sec.DirPrefix + VlSettings.SecCopySettings.SyncSuffix
                                   : sec.DirPrefix;
        // Copy folders have no counterpart in the source and would look stale at each run. They
        // are told by their name's beginning alone.
        if (MatchesMask(AName, dPrime + QLatin1Char('*'))
            || (F.Task.KeepBakCB.Checked() && F.Task.BakSec.DirMode != TSecDirMode::sdNone
                && MatchesMask(AName, F.Task.BakSec.DirPrefix + QLatin1Char('*')))) {
            F.WriteToLog(3, kSix
                                + GuardedFormat(Tr("Directory \"%s\" contains security copies and was not deleted"),
                                                AName));
            return true;
        }
        if (Held())
            return true;
        TFileTime dirTime = 0;
        XlGetFileTime(p, dirTime);
        // The folder's own time is used to expand the suffix, not the time of the run.
        const QString suffix = ExpandSyncDirSuffix(sec.DirSuffix, int64_t(dirTime));
        QString target;
        if (sec.DirMode == TSecDirMode::sdNone) {
            target = C + sec.DirPrefix + AName + suffix;
        } else {
            const QString dir = F.SyncCopyDir(C, D, ASubDir, true);
            if (dir.isEmpty())
                return RenameFailed(Tr("Directory"), p, C, 0, Tr("The destination lies outside the destination base"));
            target = dir + AName + suffix;
            // A folder cannot be moved below itself. This is tested before the copy folder is
            // created, as that would already make new folders inside p.
            if (DirContainsPath(p, dir))
                return RenameFailed(Tr("Directory"), p, target, 0, Tr("The copy would lie inside the directory"));
            if (!F.ForceDestDirectory(dir, kGroup, true))
                return false;
        }
        // Without prefix and suffix the target is the directory itself,
        // whose "old copy" must not be deleted.
        if (SamePath(target, p))
            return RenameFailed(Tr("Directory"), p, target, 0, Tr("The copy would replace the directory itself"));
        // A folder of that name (an earlier copy, or the backup of a source
        // folder named so) stays: the copy takes the next free name, and
        // the move itself never replaces.
        const QString first = target;
        // Counted before the move, while the files can still be found under p.
        const int files = CountDirFiles(p, true, QString());
        const uint32_t attr = XlFileGetAttr(p, false);
        int32_t code = int32_t(ERROR_ALREADY_EXISTS);
        for (int n = 1; n <= kMaxKeepNumber && code == int32_t(ERROR_ALREADY_EXISTS); ++n) {
            // The first round gives the plain name. The extension is not kept apart: a folder
            // "v1.2" becomes "v1.2 (2)" and not "v1 (2).2".
            target = NumberedName(first, n, false);
            code = F.Task.cbNoAttributes.Checked() || attr == faInvalid ? int32_t(XlMoveFile(p, target))
                                                                       : XlMoveFileSetAttr(p, target, attr);
        }
        if (code > 0)
            return RenameFailed(Tr("Directory"), p, target, code, QString());
        Count += files;
        DelCount += files;
        ProgressWindow().WriteStatus(2, TBackupRun::DeletedFilesText(DelCount));
        F.WriteToLog(2, LogIndentText(F.CurrentLogMode())
                            + GuardedFormat(Tr("%s was renamed: \"%s\" to \"%s\""), Tr("Directory"), Rel(p), Rel(target))
                            + FileCountText(files, true));
        return true;
    }

    // Without synchronisation copies only the folders of the security copies need this protection,
    // again by the beginning of their name.
    if (F.Task.KeepBakCB.Checked() && MatchesMask(AName, F.Task.BakSec.DirPrefix + QLatin1Char('*'))) {
        F.WriteToLog(3, kSix
                            + GuardedFormat(Tr("Directory \"%s\" contains security copies and was not deleted"),
                                            Rel(p)));
        return true;
    }
    if (Held())
        return true;
    const int files = CountDirFiles(p, true, QString());
    // A kind of destination without a trash goes on to the deletion below. Once the trash has been
    // tried, both success and failure return from here.
    if (F.Task.cbSyncRecycle.Checked() && TBackupTaskModel::RecycleBinAvailable(F.Task.TargetType)) {
        const uint32_t err = MoveToTrash(p);
        if (err != 0) {
            F.WriteErrorToLog(kGroup, GuardedFormat(Tr("Error deleting directory: \"%s\""), p), int(err));
            return false;
        }
        Count += files;
        DelCount += files;
        ProgressWindow().WriteStatus(2, TBackupRun::DeletedFilesText(DelCount));
        LogRemoval(GuardedFormat(Tr("Directory was moved to Trash: \"%s\""), Rel(p)) + FileCountText(files, true));
        return true;
    }
    // The tree may be deleted in part before an error. What did go is counted in removed and
    // enters the totals before ok is looked at.
    int removed = 0;
    const bool ok = F.DeleteDirectoryTree(p, QString(), removed, false, true, true, kGroup);
    Count += removed;
    DelCount += removed;
    ProgressWindow().WriteStatus(2, TBackupRun::DeletedFilesText(DelCount));
    if (!ok) {
        F.WriteErrorToLog(kGroup, GuardedFormat(Tr("Error deleting directory: \"%s\""), p));
        return false;
    }
    LogRemoval(GuardedFormat(Tr("Directory was deleted: \"%s\""), Rel(p)) + FileCountText(removed, true));
    return true;
}

} // namespace

// Maps the names files have at the destination back to those in ASourceDir. An empty result means
// that no name is changed, so callers look names up with the name itself as the default.
QHash<QString, QString> TBackupRun::SourceNamesByDestName(const QString &ASourceDir) const
{
    // With a name change the backup of "Upper.TXT" is "upper.txt": a
    // destination name stands for the first source name that turns into it.
    QHash<QString, QString> sourceByDestName;
    if (Task.FnMode == TTextChange::tcNone && Task.ReplMode != TCharRepl::cpSimple)
        return sourceByDestName;
    std::vector<TDirEntry> sources;
    ListDirectory(ASourceDir, sources);
    SortByName(sources);
    // If "A.txt" and "a.txt" both turn into "a.txt", the sorted order puts "A.txt" first and that
    // one is kept. Folders are left out.
    for (const TDirEntry &e : sources)
        if (const QString dest = DestFileName(e.Name); !e.Stat.IsDir() && !sourceByDestName.contains(dest))
            sourceByDestName.insert(dest, e.Name);
    return sourceByDestName;
}

// Finds the source name a destination file stands for. Name is without packing extension and
// security suffix, Ext holds the extension taken off, Unstripped still has the security suffix,
// and Source is the name to look for in the source. With ALocal and security copies in use, the
// name of a packed file comes from its header; otherwise the extension decides alone and no file
// is opened.
TBackupRun::TSyncName TBackupRun::MapSyncName(const QString &ADir, const QString &AFile, bool ALocal) const
{
    TSyncName r;
    r.Name = AFile;
    const QString ext = ExtensionOf(AFile).toLower();
    // A name stored in a header is used as a plain name only.
    auto headerName = [](const QString &AStored) {
        // Only the last element of a stored path is used, and "." and ".." give an empty name,
        // which counts as no header name at all.
        const QString name = LastPathElement(AStored);
        return name == QLatin1String(".") || name == QLatin1String("..") ? QString() : name;
    };
    if (ALocal && Task.KeepBakCB.Checked()) {
        const QString path = WithTrailingDelimiter(ADir) + AFile;
        if (ext == QLatin1String("zip") && Task.cbZipCompress.Checked()) {
            TGzFileInfo info;
            int kind = 2;
            try {
                kind = ReadZipFileInfo(path, info);
            } catch (...) {
                // An archive that cannot be read keeps its own file name and Zip stays false, so
                // it is judged like a plain file of that name.
                kind = 2;
            }
            const QString name = headerName(info.Filename);
            if (kind == 0 && !name.isEmpty()) {
                r.Name = name;
                r.Zip = true;
            }
        } else if ((ext == QLatin1String("gz") || ext == QLatin1String("gze")) && Task.cbCompress.Checked()) {
            TGzFileInfo info;
            bool ok = false;
            try {
                ok = ReadGzFileInfo(path, info);
            } catch (...) {
                ok = false;
            }
            const QString name = headerName(info.Filename);
            if (ok && !name.isEmpty()) {
                r.Name = name;
                r.Gz = true;
                r.Enc = ext == QLatin1String("gze");
            }
        } else if (ext == QLatin1String("enc")) {
            // The extension alone sets Enc, but it is taken off only when the run encrypts.
            // Otherwise "x.enc" stands for a source file of just that name.
            r.Enc = true;
            if (Run().Encrypt)
                r.Name = StripExtension(AFile);
        }
    } else {
        // This way is also used by CountSyncFiles, which goes through the whole destination and
        // must not read each archive.
        if (ext == QLatin1String("zip") && Task.cbZipCompress.Checked()) {
            r.Name = StripExtension(AFile);
            r.Zip = true;
        } else if ((ext == QLatin1String("gz") || ext == QLatin1String("gze")) && Task.cbCompress.Checked()) {
            r.Name = StripExtension(AFile);
            r.Gz = true;
            r.Enc = ext == QLatin1String("gze");
        } else if (ext == QLatin1String("enc")) {
            r.Enc = true;
            if (Run().Encrypt)
                r.Name = StripExtension(AFile);
        }
    }
    // Taken from AFile and not from the lowered ext, so a new name keeps the spelling ".GZ" of
    // "a.txt.GZ".
    if (r.Name != AFile)
        r.Ext = QLatin1Char('.') + ExtensionOf(AFile);
    r.Unstripped = r.Name;
    // A security copy is judged by the file it was made from. Unstripped keeps the suffix, as
    // RemoveFile needs that name to build its mask.
    if (!r.Gz && !r.Zip && Task.KeepBakCB.Checked() && HasSecSuffix(r.Name, Task.BakSec.FileSuffix, true))
        r.Name = StripSecSuffix(r.Name, Task.BakSec.FileSuffix);
    // The caller may replace Source when names are changed on copying, while Name keeps the
    // destination's spelling for the copies.
    r.Source = r.Name;
    return r;
}

// Decides in two steps. First del tells whether the file has lost its source or lies there in a
// form the task does not produce. Then modes 2 and 3 weigh this against the selection: 2 deletes
// only selected files, 3 also those no longer selected. In the other modes del stands alone.
bool TBackupRun::IsSyncDeletion(const QString &ASourceDir, const QString &AFile, const TSyncName &AName,
                                 const TExtensionList &AList, bool RootOfIncludeList) const
{
    const QString sourceDir = WithTrailingDelimiter(ASourceDir);
    const QString sf = sourceDir + AName.Source;
    bool del;
    if (AName.Zip)
        del = XlFileNotFound(sf);
    else if (AName.Gz)
        del = XlFileNotFound(sf) && (!InList(Task.AktNoComp, AFile) || XlFileNotFound(sourceDir + AFile));
    else if ((Task.cbCompress.Checked() && !InList(Task.AktNoComp, AName.Source)) || (Run().Encrypt && !AName.Enc))
        del = true;
    else
        del = XlFileNotFound(sf);
    if (Task.SyncMode != 2 && Task.SyncMode != 3)
        return del;
    bool sel = false;
    try {
        QString key;
        sel = IsFileTypeSelected(AName.Source, AList, key) && AList.FFilter.MatchesFilter(AName.Source);
        // The properties can be tested only while the source file exists. Once it is gone, type
        // and name decide alone.
        TFileInfo info;
        if (sel && XlGetFileInfo(sf, info))
            sel = IsFileInfoSelected(info, AList);
    } catch (...) {
        // A filter that cannot decide deletes nothing.
        return false;
    }
    // With a list of included folders, the files directly in the root belong to no listed folder,
    // so mode 2 leaves them.
    if (Task.SyncMode == 2)
        return del && sel && !RootOfIncludeList;
    return del || !sel;
}

// Gives the folder for synchronisation copies of what lies in C, or an empty string when C is not
// below the destination base, which callers must treat as a refusal. With the base "/b", C
// "/b/x/y/" and the copy folder "~s", sdSubDir gives "/b/x/y/~s/", sdRootDir "/b/~s/x/y/" and
// sdRootDrive, for files, "/b/x/~s/y/".
QString TBackupRun::SyncCopyDir(const QString &C, const QString &ADest, const QString &ASubDir, bool ADirs) const
{
    const QString dPrime = Task.SyncSec.DirPrefix + VlSettings.SecCopySettings.SyncSuffix;
    QString r, r1, rest;
    switch (Task.SyncSec.DirMode) {
    case TSecDirMode::sdNone:
        return WithTrailingDelimiter(C);
    case TSecDirMode::sdSubDir:
        return Compose(C, {dPrime});
    case TSecDirMode::sdSepDir:
        return Compose(ADest, {dPrime, ASubDir});
    case TSecDirMode::sdRootDrive:
        // Whole folders do not use the place below the first element: for them this mode does the
        // same as sdRootDir.
        if (!ADirs) {
            if (!SplitBaseRelative(Run().BaseDir, C, r, r1, rest))
                return QString();
            return Compose(Run().BaseDir, {r1, dPrime, rest});
        }
        [[fallthrough]];
    case TSecDirMode::sdRootDir:
    case TSecDirMode::sdRootDate:
        if (!SplitBaseRelative(Run().BaseDir, C, r, r1, rest))
            return QString();
        return Compose(Run().BaseDir, {dPrime, r});
    }
    return QString();
}

// Describes where the security copies of files in C lie: AMask names the copy folder, possibly
// with wildcards, and ASubPath the way below it. CopyFolders turns both into real folders. An
// empty AMask means that there is no separate folder, or that C is outside the base.
void TBackupRun::BakCopyDirMask(const QString &C, const QString &ADest, const QString &ASubDir, QString &AMask,
                                 QString &ASubPath) const
{
    const QString b = Task.BakSec.DirPrefix + Task.BakSec.DirSuffix;
    QString r, r1, rest;
    AMask.clear();
    ASubPath.clear();
    switch (Task.BakSec.DirMode) {
    case TSecDirMode::sdNone:
        return;
    case TSecDirMode::sdSubDir:
        AMask = WithTrailingDelimiter(C) + b;
        return;
    case TSecDirMode::sdSepDir:
        AMask = WithTrailingDelimiter(ADest) + b;
        ASubPath = ASubDir;
        return;
    case TSecDirMode::sdRootDir:
        if (SplitBaseRelative(Run().BaseDir, C, r, r1, rest)) {
            AMask = WithTrailingDelimiter(Run().BaseDir) + b;
            ASubPath = r;
        }
        return;
    case TSecDirMode::sdRootDate:
    case TSecDirMode::sdRootDrive:
        if (SplitBaseRelative(Run().BaseDir, C, r, r1, rest)) {
            // With the base "/b", C "/b/x/y/" and b "~old", the mask is "/b/x/~old" and the sub
            // path "y"; sdRootDate adds a pattern for the date.
            AMask = Compose(Run().BaseDir, {r1}) + b;
            // The literal is in pieces because two question marks followed by "-" form a trigraph,
            // which a compiler may replace by "~".
            if (Task.BakSec.DirMode == TSecDirMode::sdRootDate)
                AMask += QStringLiteral("-????" "-??" "-??");
            ASubPath = rest;
        }
        return;
    }
}

// Adds up in AList.SyncCount how many files the synchronisation is likely to examine, which gives
// the progress display its scale. Nothing is deleted on the strength of this number, so it may
// differ from what the pass meets later.
void TBackupRun::CountSyncFiles(const QString &ASource, const QString &ADest, TExtensionList &AList,
                                 const QString &ASubDir)
{
    IProgressWindow &progress = ProgressWindow();
    const QString c = SubPath(ADest, ASubDir);
    std::vector<TDirEntry> entries;
    const uint32_t listErr = ListDirectory(c, entries);
    SortByName(entries);
    for (const TDirEntry &e : entries) {
        if (progress.Stopped())
            break;
        if (!e.Stat.IsDir())
            continue;
        const QString sub = JoinSub(ASubDir, e.Name);
        // SubPath ends in a delimiter, and the list is searched for the path in that form.
        const bool listed = AList.SubDirList.IndexOf(SubPath(ASource, sub)) >= 0;
        // Mode 1 ignores the list. Otherwise an include list admits the folders in it, and an
        // exclude list those not in it.
        if (Task.SyncMode == 1 || (AList.IncludeDirs ? listed : !listed))
            CountSyncFiles(ASource, ADest, AList, sub);
    }
    // The subfolders listed before an error have been counted, but the files of a folder not fully
    // read are not.
    if (progress.Stopped() || listErr != 0)
        return;
    for (const TDirEntry &e : entries) {
        if (e.Stat.IsDir() || e.Name.compare(QLatin1String(kTimeStampFileName), Qt::CaseInsensitive) == 0)
            continue;
        bool counts = Task.SyncMode == 1;
        if (!counts) {
            const QString name = MapSyncName(c, e.Name, false).Name;
            QString key;
            try {
                counts = IsFileTypeSelected(name, AList, key) && AList.FFilter.MatchesFilter(name);
            } catch (...) {
                // A filter that fails counts nothing, just as IsSyncDeletion then deletes nothing.
                counts = false;
            }
        }
        if (counts)
            ++AList.SyncCount;
    }
    progress.SetPrompt(ADest + QStringLiteral(" - ") + Tr("Found: ") + FileCountText(int(AList.SyncCount), false));
    progress.UpdateView();
}

bool TBackupRun::SyncLocalDirectory(const QString &ASource, const QString &ADest, TExtensionList &AList,
                                     int &ACount, int &ADelCount, bool AllFiles, bool AParentIncluded,
                                     const QString &ASubDir)
{
    // A source folder that reads as empty: a disk or share that is not
    // there gives the same picture as a folder whose files were all
    // deleted, so its backup keeps everything. A folder where some files
    // remain is synchronised as usual.
    const QString sourceDir = SubPath(ASource, ASubDir);
    // A hold that is already on covers the subfolders too: they neither report on their own nor
    // turn it off, which is left to the level that set it.
    if (SyncHold.On || !SourceReadsEmpty(sourceDir))
        return SyncLocalFolder(ASource, ADest, AList, ACount, ADelCount, AllFiles, AParentIncluded, ASubDir);
    SyncHold.On = true;
    // Comparing with this value shows whether anything in this folder or below would have gone. An
    // empty source whose backup has nothing to lose gives no message.
    const int before = SyncHold.Held;
    bool result = SyncLocalFolder(ASource, ADest, AList, ACount, ADelCount, AllFiles, AParentIncluded, ASubDir);
    // Turned off before returning, or the folders that follow would be held as well.
    SyncHold.On = false;
    if (SyncHold.Held > before) {
        ReportHeldSync(sourceDir, SubPath(ADest, ASubDir));
        // A held subfolder does not stop the walk of its parent.
        ++SyncHold.Folders;
        // At the root the result becomes false here. For a subfolder false would make
        // SyncLocalFolder skip the parent's files, so the failure is left to EndSyncHold, which
        // sees Folders above 0.
        result = result && !ASubDir.isEmpty();
    }
    return result;
}

// Works through one destination folder in two passes over the same listing: first the subfolders,
// by recursion or as stale, then the files. An error below or a stop leaves out the file pass. At
// the end, folders that the pass has emptied are removed. AParentIncluded tells that a folder
// above, or this one, is in the include list.
bool TBackupRun::SyncLocalFolder(const QString &ASource, const QString &ADest, TExtensionList &AList, int &ACount,
                                  int &ADelCount, bool AllFiles, bool AParentIncluded, const QString &ASubDir)
{
    // The root of the source is tested again at each level, as a source lost midway would make the
    // rest of its backup look stale.
    if (!CanGetDiskSpace(ASource) || !XlDirectoryExists(ASource, true))
        return false;
    IProgressWindow &progress = ProgressWindow();
    TSyncRun run(*this, ASource, ADest, ACount, ADelCount);
    const QString c = SubPath(ADest, ASubDir);
    WriteToLog(3, kSix + GuardedFormat(Tr("Current directory: \"%s\""), c));
    // Below the root, files are looked at only in an included branch. Elsewhere the walk just
    // searches for included folders further down.
    const bool scanFiles = ASubDir.isEmpty() || AParentIncluded;
    std::vector<TDirEntry> entries;
    const uint32_t listErr = ListDirectory(c, entries);
    SortByName(entries);
    const bool atVolumeRoot = IsMountPoint(NoDelimiter(c));
    bool result = true;
    // Counts the subfolders met, including those removed in this pass, so a folder that began with
    // subfolders is not deleted as empty in the same run.
    int k = 0;

    for (const TDirEntry &e : entries) {
        if (progress.Stopped())
            break;
        // A link is a name like a file: the file pass handles it.
        if (!e.Stat.IsDir() || !IsSyncableDir(atVolumeRoot, e.Name))
            continue;
        ++k;
        const QString sub = JoinSub(ASubDir, e.Name);
        const QString sd = SubPath(ASource, sub);
        // Unless the task follows links to folders, such a link in the source does not count as
        // present, and a real folder of that name at the destination is stale.
        const bool present = XlDirectoryExists(sd, true) && (Task.UseJunctions || !XlIsReparsePoint(NoDelimiter(sd)));
        const bool listed = AList.SubDirList.IndexOf(sd) >= 0;
        bool ok = true;
        if (Task.SyncMode == 1) {
            ok = present ? SyncLocalDirectory(ASource, ADest, AList, ACount, ADelCount, AllFiles, true, sub)
                         : run.StaleDirectory(c, ASubDir, e.Name);
        } else if (AList.IncludeDirs) {
            // A folder that is not listed is still walked, as a listed one may lie deeper. Once
            // one is listed, inc hands that down to everything below it.
            if (present) {
                const bool inc = AParentIncluded || listed;
                ok = SyncLocalDirectory(ASource, ADest, AList, ACount, ADelCount, AllFiles, inc, sub);
                // In mode 3 a folder outside the list goes as a whole when the walk has left no
                // subfolder in it; files in it were not scanned. The walk may have removed the
                // folder itself, hence the test for existence. StaleDirectory stands before "&&
                // ok" so that it runs even after an error.
                if (!inc && Task.SyncMode == 3 && XlDirectoryExists(c + e.Name, false) && HasNoSubDirs(c + e.Name))
                    ok = run.StaleDirectory(c, ASubDir, e.Name) && ok;
            } else if (AParentIncluded || listed || Task.SyncMode == 3) {
                // Gone from the source: in the other modes a folder outside the included branches
                // stays, in mode 3 it goes too.
                ok = run.StaleDirectory(c, ASubDir, e.Name);
            }
        } else if (!listed) {
            ok = present ? SyncLocalDirectory(ASource, ADest, AList, ACount, ADelCount, AllFiles, true, sub)
                         : run.StaleDirectory(c, ASubDir, e.Name);
        } else if (Task.SyncMode == 3) {
            // A folder excluded by the list goes even though the source may still have it. Outside
            // mode 3 nothing is done with it.
            ok = run.StaleDirectory(c, ASubDir, e.Name);
        }
        result = result && ok;
    }
    // Reported after the loop, so the subfolders that could be listed are still handled. The false
    // result then prevents a file pass over an incomplete listing.
    if (listErr != 0) {
        WriteErrorToLog(QStringLiteral("S"), GuardedFormat(DirectoryErrorText(int(listErr)), c), int(listErr));
        result = false;
    }
    if (!result || progress.Stopped() || !scanFiles)
        return result;

    WriteToLog(3, kSix + GuardedFormat(Tr("Scan for files in \"%s\""), c));
    progress.SetPrompt(c);
    const QString sourceDir = SubPath(ASource, ASubDir);
    const QHash<QString, QString> sourceByDestName = SourceNamesByDestName(sourceDir);
    // A name not in the map stands for itself, which also covers tasks that change no names.
    const auto sourceNameOf = [&](const QString &AName) { return sourceByDestName.value(AName, AName); };
    const bool atRoot = ASubDir.isEmpty();
    // i counts the files examined and j those no longer in c; with i equal to j and no subfolder,
    // the pass has left nothing behind.
    int i = 0;
    int j = 0;
    for (const TDirEntry &e : entries) {
        if (e.Stat.IsDir())
            continue;
        const QString &f = e.Name;
        // These names are special at the root of the destination only; in a subfolder they are
        // judged like other files.
        if (atRoot
            && (f.compare(QLatin1String(kTimeStampFileName), Qt::CaseInsensitive) == 0
                || f.compare(QLatin1String("VssBackupDoc.xml"), Qt::CaseInsensitive) == 0))
            continue;
        if (f.endsWith(QLatin1String(".vllink"), Qt::CaseInsensitive))
            continue;
        // A temporary file is no copy of a source file. What a killed run
        // of the task left goes by the task's record (TempCopies); a file
        // of the user's named alike stays.
        if (IsTempCopyName(f))
            continue;
        WriteToLog(3, kSix + GuardedFormat(Tr("File at destination is being examined: \"%s\""), c + f));
        const uint32_t attr = XlFileGetAttr(c + f, false);
        WriteToLog(3, kEight + ByteSizeText(true, e.Stat.Size) + QLatin1Char(' ')
                          + FileAttrToText(uint16_t(attr == faInvalid ? 0 : attr)) + QLatin1Char(' ')
                          + FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), XlFileAgeOrDefault(c + f, 0)));
        ++ACount;
        ++i;
        // Such files go without a look at the source. In mode 3 with an include list, files
        // directly in the root belong to no listed folder.
        const bool atOnce = AllFiles || (Task.SyncMode == 3 && AList.IncludeDirs && atRoot);
        TSyncName name;
        bool del = true;
        if (atOnce) {
            name.Name = name.Unstripped = f;
        } else {
            // With 200 files counted and 50 examined this gives 25 percent; the test avoids a
            // division by zero when the count found nothing.
            if (AList.SyncCount != 0)
                progress.SetStepProgress(int(std::lround(100.0 / AList.SyncCount * ACount)));
            progress.SetElapsedTime(Now() - Run().StartTime);
            ProcessMessages();
            name = MapSyncName(c, f, true);
            // When names are lowered on copying, "upper.txt" is looked up in the source as
            // "Upper.TXT".
            name.Source = sourceNameOf(name.Source);
            del = IsSyncDeletion(sourceDir, sourceNameOf(f), name, AList, AList.IncludeDirs && atRoot);
        }
        if (del) {
            bool gone = false;
            if (!run.RemoveFile(c, ASubDir, f, name, atOnce, gone))
                result = false;
            // A copy that stays in this folder is not counted, so the folder is not taken for
            // empty.
            if (gone)
                ++j;
        } else {
            WriteToLog(3, kEight + GuardedFormat(Tr("Existing source file: \"%s\""), sourceDir + name.Source));
        }
        // A stop also leaves out the removal of emptied folders below.
        if (progress.Stopped())
            return result;
        ProcessMessages();
    }

    // While files are held, the empty folders of the backup stay as well.
    if (SyncHold.On)
        return result;
    // RemoveFile deletes security copies only when no synchronisation copies are kept, so only
    // then can it have emptied their folders. A folder that is itself a copy folder by its name is
    // passed over.
    if (!Task.KeepSyncCB.Checked() && Task.KeepBakCB.Checked() && Task.BakSec.DirMode != TSecDirMode::sdNone
        && !MatchesMask(LastPathElement(NoDelimiter(c)), Task.BakSec.DirPrefix + QLatin1Char('*'))) {
        QString mask, subPath;
        BakCopyDirMask(c, ADest, ASubDir, mask, subPath);
        for (const QString &folder : CopyFolders(mask, subPath))
            if (IsDirectoryEmpty(folder))
                XlRemoveDirectory(NoDelimiter(folder));
    }

    // Only a folder that is really empty now goes (a link information
    // file, which the pass leaves alone, keeps it).
    if (!ASubDir.isEmpty() && k == 0 && i == j && Task.cbDelDir.Checked() && IsDirectoryEmpty(c)) {
        const QString dir = NoDelimiter(c);
        // Kept so that a folder that cannot be deleted gets its attributes back.
        const uint32_t attr = XlFileGetAttr(dir, false);
        const uint32_t err = XlDeleteDirectory(dir, true);
        if (err == 0) {
            WriteToLog(3, kSix + GuardedFormat(Tr("Empty directory was deleted: \"%s\""), c));
        } else {
            WriteErrorToLog(QStringLiteral("S"), GuardedFormat(Tr("Error deleting directory: \"%s\""), c), int(err));
            if (attr != faInvalid)
                XlFileSetAttr(dir, attr, false);
            result = false;
        }
    }
    return result;
}

QString TBackupRun::DeletedFilesText(int ACount)
{
    return CountText(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), ACount);
}

// Must come before any comparison, as an unreachable source would look like one whose files are
// all gone. A failure counts as an error of the run and goes to the mail and the log; the window
// shows it only when the run may prompt and the task does not skip missing folders.
bool TBackupRun::SyncSourceAvailable(const QString &ASource)
{
    const QString title = Tr("Synchronize");
    uint32_t code = 0;
    if (!IsDriveAvailable(ASource) || !XlCheckDirAccess(ASource, code)) {
        // The access check is not reached when the drive is unavailable, so there is no code yet
        // and a general one is used.
        if (code == 0)
            code = ERROR_PATH_NOT_FOUND;
        const QString text = title + QStringLiteral(" - ") + GuardedFormat(DirectoryErrorText(int(code)), ASource);
        if (Run().Prompting && !Task.SkipDir)
            ProgressWindow().ShowError(text);
        AddToMail(Task.MailMode, QStringLiteral("  *** ") + text);
        WriteErrorToLog(QStringLiteral("S"), text, int(code));
        ++Run().ErrorCnt;
        return false;
    }
    return true;
}

// Switches pausing off until EndSyncStep allows it again, so each call needs that one after it.
// SynchronizeLocal therefore makes its refusals before calling this.
void TBackupRun::OpenSyncStep(const QString &ADest)
{
    const QString line = QStringLiteral("  ->  ") + Tr("Synchronize") + QStringLiteral(": ") + ADest;
    AddToMail(Task.MailMode, line);
    WriteToLog(1, line);
    IProgressWindow &progress = ProgressWindow();
    progress.SetSourceType(TSourceSelection::ssDir);
    progress.SetActionHint(Tr("is being synchronized"));
    progress.SetStepProgress(0);
    progress.SetPauseEnabled(false);
}

bool TBackupRun::EndSyncStep(TExtensionList &AList, int AExamined, int ADeleted, bool AResult)
{
    // The number really examined replaces the estimate. As it stays in AList, a later call that
    // finds it above zero does without the counting.
    AList.SyncCount = uint32_t(AExamined);
    Run().SyncDelCount += ADeleted;
    const auto MailAndLog = [this](const QString &ALine) {
        AddToMail(Task.MailMode, ALine);
        WriteToLog(1, ALine);
    };
    MailAndLog(QStringLiteral("    => ") + Tr("Status: ") + DeletedFilesText(ADeleted));
    if (!AResult) {
        // An error of the run: a synchronisation with errors never ends OK.
        MailAndLog(QStringLiteral("  *** ") + Tr("Warning: There were errors during synchronization!"));
        ++Run().ErrorCnt;
    }
    IProgressWindow &progress = ProgressWindow();
    progress.SetStepProgress(0);
    progress.SetPauseEnabled(true);
    return AResult;
}

// Runs the whole step for one source and destination: check both ends, count, walk, report. The
// checks return before the display or the hold is changed. BeginSyncHold and EndSyncHold must
// enclose the walk, since it reads and changes the state they set up and clear.
bool TBackupRun::SynchronizeLocal(TExtensionList &AList, const QString &ASource, const QString &ADest)
{
    if (!SyncSourceAvailable(ASource))
        return false;
    // Everything deleted lies inside the destination base, also when the
    // destination path runs through a link.
    if (!Run().BaseDir.isEmpty() && !DirContainsPath(Resolved(Run().BaseDir), Resolved(ADest))) {
        WriteErrorToLog(QStringLiteral("S"), Tr("Synchronize") + QStringLiteral(" - ")
                                                 + GuardedFormat(Tr("Error accessing directory: \"%s\""), ADest),
                        Tr("The destination lies outside the destination base"), QString());
        ++Run().ErrorCnt;
        return false;
    }
    OpenSyncStep(ADest);
    IProgressWindow &progress = ProgressWindow();
    if (AList.SyncCount == 0) {
        progress.SetPrompt(Tr("Found: ") + Tr("No files"));
        CountSyncFiles(ASource, ADest, AList, QString());
    }
    progress.SetSpeed(QString());
    progress.SetActionHint(Tr("is being synchronized") + QStringLiteral(" (")
                           + FileCountText(int(AList.SyncCount), false) + QLatin1Char(')'));
    int examined = 0;
    int deleted = 0;
    BeginSyncHold(ASource);
    bool result = SyncLocalDirectory(ASource, ADest, AList, examined, deleted, false, false, QString());
    result = EndSyncHold(ASource, ADest, result);
    return EndSyncStep(AList, examined, deleted, result);
}

bool TBackupRun::SourceReadsEmpty(const QString &ADir)
{
    std::vector<TDirEntry> entries;
    // A folder that cannot be listed counts as empty, so a read error leads to holding back and
    // not to deleting.
    return ListDirectory(ADir, entries) != 0 || entries.empty();
}

// Tells whether the source should be a mount point but is not one now. Being mounted settles it;
// otherwise an fstab entry or the task's record of an earlier run is the evidence. fstab may name
// the path as given or its target, so both are tried.
bool TBackupRun::SyncSourceUnmounted(const QString &ASource) const
{
    const QString source = NoDelimiter(ASource);
    const QString real = Resolved(source);
    if (IsMountPoint(real))
        return false;
    if (IsFstabMountPoint(source) || IsFstabMountPoint(real))
        return true;
    // Asked with the unresolved path, the same form EndSyncHold stores.
    return TSyncMountRecord(SettingsFolder, Run().TaskPath).WasMountPoint(source);
}

void TBackupRun::BeginSyncHold(const QString &ASource)
{
    SyncHold = TSyncHold();
    SyncHold.Unmounted = SyncSourceUnmounted(ASource);
    // Set for the whole walk in this case: SyncLocalDirectory turns off only a hold it has turned
    // on itself.
    SyncHold.On = SyncHold.Unmounted;
}

bool TBackupRun::EndSyncHold(const QString &ASource, const QString &ADest, bool AResult)
{
    // Copied and cleared first, so that no way out of here leaves a hold on for the next source.
    const TSyncHold hold = SyncHold;
    SyncHold = TSyncHold();
    // If nothing was held, the backup has nothing that the unmounted source lacks. The step then
    // goes on, and the record is brought up to the present state below.
    if (hold.Unmounted && hold.Held > 0) {
        // The record keeps "mounted" until the backup and the source agree
        // again.
        ReportHeldSync(ASource, ADest);
        return false;
    }
    // Held subfolders were reported during the walk, but they must still make the step end with an
    // error.
    if (hold.Folders > 0)
        AResult = false;
    const QString source = NoDelimiter(ASource);
    const TSyncMountRecord record(SettingsFolder, Run().TaskPath);
    if (!record.IsAvailable())
        return AResult;
    // A record that cannot be written is noted in the log but does not change the result, as the
    // synchronisation itself is done.
    if (const uint32_t code = record.Set(source, IsMountPoint(Resolved(source))); code != 0)
        WriteToLog(2, QStringLiteral("  ->  ")
                          + GuardedFormat(Tr("Cannot record whether the source folder is a mount point: \"%s\""),
                                          source)
                          + QStringLiteral(" (") + SystemErrorText(code) + QLatin1Char(')'));
    return AResult;
}

// Both callers come here only when at least one removal was held back. The mail and the log get
// the same text and the hint on what to do if the source was emptied on purpose.
void TBackupRun::ReportHeldSync(const QString &ASourceDir, const QString &ABackup)
{
    const QString text = Tr("Synchronize") + QStringLiteral(" - \"") + NoDelimiter(ASourceDir) + QStringLiteral("\": ")
                         + Tr("the source folder is empty / not mounted: nothing deleted in the backup");
    const QString hint =
        GuardedFormat(Tr("If the folder was emptied on purpose, delete its backup by hand: \"%s\""), ABackup);
    AddToMail(Task.MailMode, QStringLiteral("  *** ") + text);
    AddToMail(Task.MailMode, kSix + hint);
    WriteErrorToLog(kGroup, text, QString(), QString());
    WriteToLog(1, kSix + hint);
}

} // namespace vl
