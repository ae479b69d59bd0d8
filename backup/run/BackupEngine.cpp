// The per-directory engine: the walk over one source entry that decides
// for every directory and file what is backed up and how, and starts the
// copies (their preparation and completion: BackupCopy.cpp).
#include "backup/run/BackupEngine.h"
#include "backup/run/RunContext.h"

#include "backup/model/FileSelection.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/FileErrors.h"
#include "core/FileSearch.h"
#include "core/FileTimes.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/EncryptedFile.h"
#include "engine/ExtFileTools.h"
#include "engine/FtpUtils.h"
#include "engine/GzipThread.h"
#include "engine/WinCopyThread.h"
#include "engine/ZipWrite.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"

#include <QSet>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace vl {

namespace {

const QString kGroup = QStringLiteral("B");
const QString kBlanks6 = QStringLiteral("      ");
const QString kBlanks9 = QStringLiteral("         ");
const QString kAllFiles = QStringLiteral("*.*"); // every name of a folder

// Each file's copy decision asks about its name in the destination folder:
// a folder no other entry writes into is read once for all.
bool ReadsDestinationFolders(const TBackupTaskModel &ATask)
{
    const bool sharedFolder = ATask.IsOneFolder() && ATask.SelectedDirBox.Count() > 1;
    return ATask.IsFileMethod() && !ATask.BuFtp && !sharedFolder;
}

// Where the source folder is larger than one block of names (the size its
// parent's listing gave, a hint only), it holds enough files for the
// destination's reading, and that reading is done meanwhile.
bool LargeFolder(int64_t ASize)
{
    return ASize < 0 || ASize > 4096;
}
// The walk's search of a folder for its subfolders.
constexpr uint32_t kSubfolderSearch = faAnyFile | faOnlyDirectories;

QString UpperExt(const QString &AName)
{
    const QString ext = ExtensionOf(AName).toUpper();
    return ext.isEmpty() ? QStringLiteral("<ohne>") : ext;
}

// What a file entry of the walk is backed up as. Only regular files hold
// data to copy; a link to one is read through, with its target's size and
// times (every method copies what the link leads to). Anything else - a
// pipe would block the read forever, a device would give endless or no
// data - and a link that leads nowhere is named in a warning, never opened.
// AKind: the kind of what is left out, for that warning.
bool ResolveFileEntry(const QString &APath, uint32_t AMode, TFileInfo &AInfo, TFileTimestamps &ATimes, QString &AKind)
{
    if (S_ISREG(AMode))
        return true;
    if (S_ISLNK(AMode)) {
        TStatInfo target;
        const uint32_t code = StatPath(APath, true, target);
        if (code == ERROR_CANT_RESOLVE_FILENAME) {
            AKind = Tr("symbolic link loop");
            return false;
        }
        if (code != 0) {
            AKind = Tr("symbolic link without target");
            return false;
        }
        if (!target.IsRegular()) {
            AKind = Tr("symbolic link to a special file");
            return false;
        }
        AInfo.Size = target.Size;
        AInfo.FileTime = TimespecToFileTime(target.MTime);
        AInfo.DateTime = FileTimeToLocalDateTime(AInfo.FileTime);
        ATimes.LastWriteTime = AInfo.FileTime;
        ATimes.LastAccessTime = TimespecToFileTime(target.ATime);
        ATimes.CreationTime = target.HasBTime ? TimespecToFileTime(target.BTime) : AInfo.FileTime;
        AInfo.CreationTime = FileTimeToLocalDateTime(ATimes.CreationTime);
        return true;
    }
    switch (AMode & S_IFMT) {
    case S_IFIFO: AKind = Tr("named pipe"); break;
    case S_IFSOCK: AKind = Tr("socket"); break;
    case S_IFCHR: AKind = Tr("character device"); break;
    case S_IFBLK: AKind = Tr("block device"); break;
    default: AKind = Tr("special file"); break;
    }
    return false;
}

// The times a directory entry was found with.
TFileTimestamps TimestampsOf(const TFindData &AData)
{
    TFileTimestamps ts;
    ts.Valid = true;
    ts.CreationTime = AData.CreationTime;
    ts.LastAccessTime = AData.LastAccessTime;
    ts.LastWriteTime = AData.LastWriteTime;
    return ts;
}

// The directory is the run's own destination folder (which holds the zip
// archives of the zip methods too): a walk entering it would back up its
// own copies, again at every level.
bool IsRunDestination(const QString &ADir, const QString &ADest)
{
    if (ADest.isEmpty())
        return false;
    if (WithTrailingDelimiter(ADir) == WithTrailingDelimiter(ADest))
        return true;
    TStatInfo dir, dest;
    return StatPath(ADir, true, dir) == 0 && StatPath(ADest, true, dest) == 0 && dir.Dev == dest.Dev
           && dir.Ino == dest.Ino;
}

} // namespace

// ---- Nested steps ----

QString TBackupRun::DestFileName(const QString &ASourceName) const
{
    const QString name = ChangeTextCase(ASourceName, Task.FnMode);
    return Task.ReplMode == TCharRepl::cpSimple ? ReplaceInvalidFileNameChars(name, Task.ReplChar) : name;
}

QString TBackupRun::CopyFlagsText(bool Compressed, bool Encrypted) const
{
    QString s = Compressed ? QStringLiteral("C") : QStringLiteral("N");
    if (Encrypted)
        s += QLatin1Char('E');
    if (Task.cbVerify.Checked())
        s += QLatin1Char('V');
    if (Task.cbCopySummary.Checked())
        s += QLatin1Char('S');
    if (Task.cbAltStreams.Checked())
        s += QLatin1Char('A');
    if (Task.cbCopyPerms.Checked())
        s += QLatin1Char('P');
    if (Task.cbCreationTime.Checked())
        s += QLatin1Char('T');
    if (Task.cbNoAttributes.Checked())
        s += QLatin1Char('X');
    return s;
}

uint16_t TBackupRun::LocalCopyOptions(bool Compressed) const
{
    TCopyOptions o = FtpCopyOptions(Compressed);
    if (Task.cbVerify.Checked())
        o |= CopyOptionBit(TCopyOption::coVerify);
    if (Task.NoWriteCache)
        o |= CopyOptionBit(TCopyOption::coNoCache);
    return o;
}

uint16_t TBackupRun::FtpCopyOptions(bool Compressed) const
{
    TCopyOptions o = 0;
    if (Compressed)
        o |= CopyOptionBit(TCopyOption::coCompress);
    if (Task.cbZipCompress.Checked())
        o |= CopyOptionBit(TCopyOption::coZipCompress);
    return o;
}

int64_t TBackupRun::DestDataSize(const QString &AName, bool Compressed, bool AsZip, bool Encrypted,
                                  int64_t SizeOnDisk) const
{
    TGzFileInfo info;
    try {
        if (AsZip)
            return ReadZipFileInfo(AName, info) == 0 ? info.USize : 0;
        if (Compressed)
            return ReadGzFileInfo(AName, info) ? info.USize : 0;
        if (Encrypted)
            return ReadEncFileInfo(AName, info) ? info.USize : 0;
    } catch (const std::exception &) {
        return 0; // unreadable: no size to compare
    }
    return SizeOnDisk;
}

bool TBackupRun::ZipEncryptionChanged(const QString &AName) const
{
    if (!Task.EncChg)
        return false;
    TGzFileInfo info;
    try {
        if (ReadZipFileInfo(AName, info) != 0)
            return false;
    } catch (const std::exception &) {
        return false;
    }
    return info.Encrypted != (Run().Encryption != nullptr);
}

void TBackupRun::ShowTotalProgress(int FileCount, int64_t TotalBytes)
{
    if (Run().TotalSize <= 0)
        return;
    const double amount = VlSettings.ViewSettings.SizeProgress ? double(TotalBytes) : double(FileCount);
    const int progress = int(std::trunc(100.0 / double(Run().TotalSize) * amount));
    ProgressWindow().SetTotalProgress(progress);
    // The tray's text is made anew only when its percentage moves.
    if (progress == FShownProgress)
        return;
    FShownProgress = progress;
    BuMainForm().SetProgressInfo(Tr("Backup"), StripExtension(LastPathElement(Task.LoadedTaskName)), progress);
}

// ---- The walk ----

void TBackupRun::BackupDirectory(TWalk &AWalk, const TWalkFolder &AFolder)
{
    if (!EngineState)
        EngineState = std::make_shared<TEngineState>();
    TEngineState &eng = *EngineState;
    // What killed runs of the task left under temporary names goes before
    // anything is copied.
    if (!Task.BuFtp)
        TempCopies();

    TFolderPass P(AWalk, AFolder);
    P.IsRoot = P.Folder.SubDir.isEmpty();
    if (P.IsRoot && P.Folder.RealParent.isEmpty() && eng.Depth == 0) {
        eng.Ancestors = TWalkAncestors();
        eng.NewDestDirs.clear();
        eng.DestNames.Reset();
        eng.SourceAhead.Drop();
        eng.SubfoldersAhead.Drop();
        eng.SourceNamesDir.clear();
    }
    P.D = WithTrailingDelimiter(WithTrailingDelimiter(P.Folder.SourceRoot) + P.Folder.SubDir);
    P.DNoDelim = WithTrailingDelimiter(P.Folder.SourceRoot) + P.Folder.SubDir;
    // What was read ahead serves only the folder the walk comes to
    // straight from the one before, or the first subfolder of the folder
    // read ahead for: on the way through any other folder (one of its
    // subfolders) the run may write into it. (The walk writes into no
    // source folder: what it changes there waits for the entry's end.)
    if (!eng.SourceAhead.Leads(P.D + kAllFiles))
        eng.SourceAhead.Drop();
    if (!eng.SubfoldersAhead.Leads(P.D + kAllFiles))
        eng.SubfoldersAhead.Drop();
    if (!eng.DestNames.AheadOnWayTo(WithTrailingDelimiter(WithTrailingDelimiter(P.Folder.DestBase) + P.Folder.SubDir)))
        eng.DestNames.DropReadAhead();

    // 1. Selection.
    SelectWalkFolder(P);

    // 2. Junctions and symbolic links.
    if (!ResolveFolderLink(P))
        return;
    // A cycle the text test cannot see (through several links): the same
    // directory (device, inode) is already on the walk's path.
    // An unreadable directory is no cycle: its enumeration reports it.
    const bool entered = eng.Ancestors.Enter(P.Resolved);
    if (!entered && P.ViaJunction) {
        WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Symbolic link: \"%s\" => \"%s\""), P.D, P.Resolved)
                          + QStringLiteral(" - ") + Tr("recursive (skipped)"));
        return;
    }
    struct TLeave {
        TEngineState &E;
        TEngineState::TDir *Saved;
        bool Entered;
        ~TLeave()
        {
            if (Entered)
                E.Ancestors.Leave();
            E.Dir = Saved;
            --E.Depth;
        }
    } leave{eng, eng.Dir, entered};
    ++eng.Depth;

    // 3. Junction paths across drives.
    FollowJunctionAcrossDrives(P);
    EnterWalkFolder(P);

    // 4. Destination of the directory.
    if (!PrepareFolderDestination(P))
        return;

    // A folder its parent's listing shows without subfolders has its files
    // decided next: its destination, prepared now, is read while it is
    // searched for subfolders (where one was found after all, the walk's
    // way into it drops that reading, whose rest is read for nothing).
    if (P.Folder.Leaf && P.Ok && !Task.cbDelDir.Checked() && (!AWalk.List.IncludeDirs || !P.Folder.SubDir.isEmpty())
        && ReadsDestinationFolders(Task) && LargeFolder(P.Folder.DirSize) && !ProgressWindow().Stopped())
        EngineState->DestNames.ReadAhead(P.T, DestAttributesCompared());

    // 5. Subdirectories first.
    BackupSubfolders(P);

    // 6. Files of the directory.
    PrepareFolderFiles(P);

    // 7. The file loop.
    if (!BackupFolderFiles(P))
        return;

    // 10. End of the directory.
    if (!FinishWalkFolder(P))
        return;

    // Total amount.
    ShowWalkTotal(P.Walk.Count);
}

void TBackupRun::SelectWalkFolder(TFolderPass &P)
{
    const TExtensionList &List = P.Walk.List;
    P.PassIncluded = P.Folder.ParentIncluded;
    if (List.IncludeDirs) {
        // The root is walked for its subdirectories, but being the root
        // does not include them all.
        P.PassIncluded = P.Folder.ParentIncluded || List.SubDirList.IndexOf(P.D) >= 0;
        P.Selected = P.IsRoot || P.PassIncluded;
    } else {
        P.Selected = List.SubDirList.IndexOf(P.D) < 0;
    }
}

bool TBackupRun::ResolveFolderLink(TFolderPass &P)
{
    P.Resolved = P.D;
    if (P.IsRoot)
        return true;
    const QString &D = P.D;
    QString target;
    int kind = rkNone;
    P.IsReparse = ReadReparsePoint(P.DNoDelim, P.Folder.Attr, target, kind);
    if (P.IsReparse && P.Selected) {
        const QString M = GuardedFormat(kind == rkJunction ? Tr("Directory junction: \"%s\" => \"%s\"")
                                                           : Tr("Symbolic link: \"%s\" => \"%s\""),
                                        D, target);
        if (Task.UseJunctions) {
            if (!target.isEmpty() && !DirContainsPath(target, P.Folder.RealParent)) {
                WriteToLog(2, kBlanks6 + M);
                P.Resolved = WithTrailingDelimiter(target);
                P.ViaJunction = true;
                return true;
            }
            WriteToLog(3, kBlanks6 + M + QStringLiteral(" - ") + Tr("recursive (skipped)"));
            return false;
        }
        if (!Task.IgnoreJunctions && !target.isEmpty() && Task.IsFileMethod()) {
            const QString T = WithTrailingDelimiter(P.Folder.DestBase) + P.Folder.SubDir;
            if (Task.BuFtp) {
                if (Run().FTP)
                    WriteFtpJunctionInfo(*Run().FTP, T, target, uint8_t(kind));
            } else {
                WriteJunctionInfo(T, target, uint8_t(kind));
            }
            WriteToLog(3, kBlanks6 + M + QStringLiteral(" - ") + Tr("write info"));
        } else {
            WriteToLog(3, kBlanks6 + M + QStringLiteral(" - ") + Tr("ignored"));
        }
        return false;
    }
    if (!P.IsReparse && P.Selected && IsMountPoint(P.DNoDelim))
        WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Mounted file system: \"%s\""), D));
    return true;
}

void TBackupRun::FollowJunctionAcrossDrives(TFolderPass &P)
{
    if (!(P.Selected && P.ViaJunction && !Task.BuFtp && Task.FollowJunctions && Task.DestMethod() == TDestMethod::dmDrives))
        return;
    const QString target = P.Resolved;
    const QString drive = ExtractFileDrive(target);
    if (drive.isEmpty() || drive.startsWith(QStringLiteral("//")))
        return;
    const QString L = DriveRelativePath(target);
    if (!Task.IgnoreJunctions)
        WriteJunctionInfo(WithTrailingDelimiter(P.Folder.DestBase) + P.Folder.SubDir, target, rkJunction);
    P.Folder.DestBase = WithTrailingDelimiter(Run().BaseDir) + DriveSubdirName(Task.DriveId, drive) + L;
    P.Folder.SourceRoot = target;
    P.Folder.SubDir.clear();
    P.Folder.Attr = XlFileGetAttr(target, true);
    XlGetFileTimes(target, true, P.Folder.Times);
}

void TBackupRun::EnterWalkFolder(TFolderPass &P)
{
    TEngineState &eng = *EngineState;
    TRunCounters &C = P.Walk.Count;
    P.T = WithTrailingDelimiter(P.Folder.DestBase) + P.Folder.SubDir;
    P.LocalDest = !Task.BuFtp;
    TEngineState::TDir &dir = P.Dir;
    dir.SourceRoot = P.Folder.SourceRoot;
    dir.DestBase = P.Folder.DestBase;
    dir.SubDir = P.Folder.SubDir;
    dir.Interactive = P.Walk.Interactive;
    dir.FileCount = &C.FileCount;
    dir.CopiedCount = &C.CopiedCount;
    dir.ErrorCount = &C.ErrorCount;
    dir.WarningCount = &C.WarningCount;
    dir.CopiedBytes = &C.CopiedBytes;
    dir.TotalBytes = &C.TotalBytes;
    dir.ErrorBytes = &C.ErrorBytes;
    eng.Dir = &dir;
    if (P.IsRoot && eng.Depth == 1)
        eng.CaseInsensitive = FileNamesIgnoreCase(Task.TargetType, P.Folder.DestBase);
    if (P.LocalDest && !eng.DestDirs.contains(P.Folder.DestBase))
        eng.DestDirs.append(P.Folder.DestBase);
}

bool TBackupRun::PrepareFolderDestination(TFolderPass &P)
{
    const QString &D = P.D;
    const QString &SubDir = P.Folder.SubDir;
    int &ErrorCount = P.Walk.Count.ErrorCount;
    P.Ok = P.Selected;
    P.AttrText = QStringLiteral(" (") + FileAttrToText(uint16_t(P.Folder.Attr)) + QLatin1Char(')');
    if (!P.Selected) {
        WriteToLog(3, kBlanks6
                          + GuardedFormat(P.Walk.List.IncludeDirs ? Tr("Not selected: \"%s\"")
                                                                  : Tr("Excluded directory: \"%s\""),
                                          D)
                          + P.AttrText);
        return true;
    }
    WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Current directory: \"%s\""), D) + P.AttrText);
    if (Task.BuFtp && !Task.IsEntryZip()) {
        const TFtpDirEntry r = EnterFtpDirectory(P.Walk.FtpRoot, SubDir, P.FtpState, ErrorCount);
        if (r == TFtpDirEntry::feLost)
            return false;
        P.Ok = r == TFtpDirEntry::feEntered;
    } else if (Task.IsEntryZip()) {
        if (!(P.IsRoot && Task.cbDelDir.Checked()) && Run().ZipArchive) {
            try {
                Run().ZipArchive->AddDir(D);
            } catch (const EZipError &e) {
                WriteErrorToLog(1, kGroup, Tr("Error writing to zip archive"), e.Message(), e.SysErrorMsg());
                ++ErrorCount;
                P.Ok = false;
            }
        }
    } else if (!Task.cbDelDir.Checked()) {
        if (!ForceDestDirectory(P.T, kGroup, true, SourceFolderMode(P.Resolved))) {
            ++ErrorCount;
            P.Ok = false;
        }
    }
    return true;
}

void TBackupRun::BackupSubfolders(TFolderPass &P)
{
    IProgressWindow &pw = ProgressWindow();
    const TExtensionList &List = P.Walk.List;
    const QString &D = P.D;
    if (!((P.Ok || (List.IncludeDirs && !P.IsReparse)) && !pw.Stopped()))
        return;
    TSearchRec sr;
    uint32_t code = EngineState->SubfoldersAhead.FindFirst(D + kAllFiles, kSubfolderSearch, sr, TDestNames::kListedFor);
    QString last;
    while (code == 0 && !pw.Stopped()) {
        last = sr.Name;
        if ((sr.Attr & faDirectory) != 0 && IsRegularDirName(sr.Name) && !Task.BuFtp
            && IsRunDestination(D + sr.Name, Run().BaseDir)) {
            WriteToLog(2, kBlanks6
                              + GuardedFormat(Tr("Destination directory inside the source is skipped: \"%s\""),
                                              D + sr.Name));
        } else if ((sr.Attr & faDirectory) != 0 && IsRegularDirName(sr.Name)) {
            TWalkFolder sub;
            sub.SourceRoot = P.Folder.SourceRoot;
            sub.DestBase = P.Folder.DestBase;
            sub.SubDir = JoinPath(P.Folder.SubDir, sr.Name);
            sub.RealParent = P.Resolved;
            sub.Times = TimestampsOf(sr.FindData);
            sub.Attr = sr.Attr;
            sub.ParentIncluded = P.PassIncluded;
            sub.DirSize = sr.Stat.IsDir() ? sr.Stat.Size : -1;
            sub.Leaf = sr.Stat.IsDir() && sr.Stat.NLink == 2;
            // A next folder counted with subfolders of its own (a link count
            // above 2) has their files decided first: the first of them is
            // read ahead, not its own listing. After the last subfolder
            // this folder's files come, where it holds any: its source's
            // listing is read ahead (its destination may still be written by
            // the end of the subfolder), else whatever comes after it.
            QString next;
            TStatInfo nextStat;
            if (FindNextFolderHint(sr, next, nextStat)) {
                const QString nextSub = JoinPath(P.Folder.SubDir, next);
                const QString nextDir = WithTrailingDelimiter(WithTrailingDelimiter(P.Folder.SourceRoot) + nextSub);
                if (nextStat.NLink <= 2) {
                    sub.NextDirSize = nextStat.Size;
                    sub.NextDir = nextDir;
                    sub.NextDest = WithTrailingDelimiter(P.Folder.DestBase) + nextSub;
                } else {
                    sub.NextBranch = nextDir;
                }
            } else if (FindFileCount(sr) > 0) {
                sub.NextDir = D;
                sub.NextSearched = true;
            } else {
                sub.NextDir = P.Folder.NextDir;
                sub.NextSearched = P.Folder.NextSearched;
                sub.NextBranch = P.Folder.NextBranch;
            }
            BackupDirectory(P.Walk, sub);
            EngineState->Dir = &P.Dir;
        }
        code = FindNext(sr);
    }
    FindClose(sr);
    if (code != 0 && code != ERROR_NO_MORE_FILES && code != ERROR_FILE_NOT_FOUND && !pw.Stopped()) {
        if (P.Ok || !List.IncludeDirs) {
            WriteErrorToLog(1, kGroup,
                            GuardedFormat(DirectoryErrorText(int(code)), D) + QStringLiteral(" (") + last
                                + QLatin1Char(')'),
                            int(code));
            ++P.Walk.Count.ErrorCount;
        }
        P.Ok = false;
    }
}

void TBackupRun::PrepareFolderFiles(TFolderPass &P)
{
    IProgressWindow &pw = ProgressWindow();
    const QString &SubDir = P.Folder.SubDir;
    int &ErrorCount = P.Walk.Count.ErrorCount;
    const bool processFiles = P.Ok && (!P.Walk.List.IncludeDirs || !SubDir.isEmpty() || Task.IsZipPerFolder());
    P.FilesOk = processFiles;
    if (!processFiles || pw.Stopped())
        return;
    if (Task.IsZipPerFolder()) {
        QString zipPath;
        if (Task.BuFtp) {
            zipPath = WithTrailingDelimiter(WorkTempDir.isEmpty() ? GetProgramTempDir() : WorkTempDir)
                      + QStringLiteral("VlTemp.zip");
        } else if (!ForceDestDirectory(P.T, kGroup, true, SourceFolderMode(P.Resolved))) {
            ++ErrorCount;
            P.FilesOk = false;
        } else {
            RemoveLeftoverTempArchives(P.T, Request.ZipName);
            zipPath = TempCopyName(WithTrailingDelimiter(P.T) + Request.ZipName);
        }
        if (P.FilesOk) {
            WriteToLog(2, QStringLiteral("   => ") + Tr("Write to zip archive: ") + WithTrailingDelimiter(SubDir)
                              + Request.ZipName);
            try {
                Run().ZipArchive = std::make_shared<TZipWrite>(zipPath, P.D, Task.MaxZipSize, Request.ActPwd, Task.GetCryptKeyMode(Request.ActPwd),
                                                         Task.TaskBufferSize);
                Run().ZipArchive->SetTempDir(WorkTempDir.isEmpty() ? GetProgramTempDir() : WorkTempDir);
                Run().ZipArchive->SetIsTemp(Task.BuFtp);
                Run().ZipArchive->SetEncryptNames(Task.cbEncNames.Checked());
                // Progress and time-out handlers: CopySupervision.cpp.
                Run().ZipArchive->SetOnProgress([this](TFileAction AAction, int64_t ACount, bool ASpeedLimit) {
                    CopyProgress(AAction, ACount, ASpeedLimit);
                });
                Run().ZipArchive->OnTimeout = [this] { return CopyTimedOut(); };
                P.Dir.ZipPath = zipPath;
            } catch (const EZipError &e) {
                WriteErrorToLog(1, kGroup, e.Message(), e.SysErrorMsg(), QString());
                ++ErrorCount;
                Run().ZipArchive.reset();
                P.FilesOk = false;
            }
        }
    } else if (Task.BuFtp && Run().FTP && Task.IsFileMethod()) {
        if (Run().FTP->GetFileList()) {
            WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Current FTP directory: \"%s\""), Run().FTP->CurrentDir()));
        } else {
            WriteErrorToLog(1, kGroup, Tr("FTP connection lost!"), Run().FTP->GetIndyError(), QString());
            ++ErrorCount;
            pw.SetStopped(true);
            Request.BuStatus = TBuStatus::bsBroken;
        }
    }
}

void TBackupRun::DropFolderArchiveCommits(TFolderPass &P)
{
    TEngineState &eng = *EngineState;
    if (Task.IsZipPerFolder() && eng.Commits.size() > P.CommitMark) {
        eng.Commits.erase(eng.Commits.begin() + std::ptrdiff_t(P.CommitMark), eng.Commits.end());
        P.Dir.ArchiveKept = true;
    }
}

bool TBackupRun::BackupFolderFiles(TFolderPass &P)
{
    // Entries of a per-directory archive are backed up only once the
    // archive is written: their archive bits and source deletions wait
    // for it.
    TEngineState &eng = *EngineState;
    IProgressWindow &pw = ProgressWindow();
    const TExtensionList &List = P.Walk.List;
    TRunCounters &C = P.Walk.Count;
    const QString &D = P.D;
    const QString &T = P.T;
    const QString &SourceRoot = P.Folder.SourceRoot;
    const QString &SubDir = P.Folder.SubDir;
    TEngineState::TDir &dir = P.Dir;
    P.CommitMark = eng.Commits.size();
    if (!P.FilesOk || pw.Stopped())
        return true;
    P.Processed = true;
    dir.ArchiveKept = false;
    pw.UpdatePrompt(TSourceSelection::ssDir, Tr("is being scanned:"), WithTrailingDelimiter(SourceRoot) + SubDir, 0);
    WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Scan for files in \"%s\""), D));
    // Every file of this pass is looked up in these two folders.
    const TDirLookupScope sourceLookups(D);
    const TDirLookupScope destLookups(T);
    QSet<QString> foldedNames;
    const QString sourceDir = WithTrailingDelimiter(SourceRoot) + SubDir;
    const bool sharedFolder = Task.IsOneFolder() && Task.SelectedDirBox.Count() > 1;
    // Most files of an unchanged run are only compared: where neither the
    // comparison, a filter, the archive bit nor the log reads the source's
    // xattr-kept attributes, they are read only for a file that is copied
    // (whose copy takes them on).
    const TAttributes &af = List.Attributes;
    const bool attrsOnDemand = Task.cbNoAttributes.Checked() && !Task.UseArchivCB.Checked() && !Task.ResArchivCB.Checked()
                               && Task.IsFileMethod() && !Task.BuFtp && !LogWants(3) && af.Archive == TAttrMode::amIgnore
                               && af.ReadOnly == TAttrMode::amIgnore && af.Hidden == TAttrMode::amIgnore
                               && af.System == TAttrMode::amIgnore;
    const bool readDest = ReadsDestinationFolders(Task);
    if (readDest && LargeFolder(P.Folder.DirSize))
        eng.DestNames.ReadAhead(T, DestAttributesCompared());
    const uint32_t findAttr = faAnyFileNoDirs | faListAttrs | (attrsOnDemand ? faStatOnlyAttr : 0u);
    TSearchRec sr;
    uint32_t code = eng.SourceAhead.FindFirst(D + kAllFiles, findAttr, sr, TDestNames::kListedFor);
    if (code == 0)
        foldedNames.reserve(qsizetype(std::min<size_t>(FindFileCount(sr), 100000)));
    if (code == 0 && readDest)
        eng.DestNames.Expect(T, FindFileCount(sr), DestAttributesCompared());
    else
        eng.DestNames.DropReadAhead(T);
    // The folder whose files are likely decided next (TWalkFolder::NextDir,
    // NextBranch): its listing, and a next subfolder's destination once
    // this folder's reading is taken, are read while these files are
    // decided.
    if (code == 0 && !P.Folder.NextDir.isEmpty() && !pw.Stopped()) {
        eng.SourceAhead.Start(P.Folder.NextDir + kAllFiles, findAttr);
        // A next subfolder's own search for subfolders comes first; that of
        // a folder the walk is in is done.
        if (!P.Folder.NextSearched)
            eng.SubfoldersAhead.Start(P.Folder.NextDir + kAllFiles, kSubfolderSearch);
        // Where names fold, another spelling may name this very folder.
        if (readDest && !eng.CaseInsensitive && !P.Folder.NextDest.isEmpty() && LargeFolder(P.Folder.NextDirSize))
            eng.DestNames.ReadNextAhead(P.Folder.NextDest, DestAttributesCompared());
    } else if (code == 0 && !P.Folder.NextBranch.isEmpty() && !pw.Stopped()) {
        eng.SourceAhead.StartInFirstFolder(P.Folder.NextBranch, kAllFiles, findAttr);
    }
    // The destination of the next branch's first folder, once the search
    // ahead has chosen it: the folders the walk passes on its way there
    // hold no files (NextBranch), so only this folder is written meanwhile
    // (a security copy may go elsewhere).
    bool branchDest = code == 0 && readDest && !eng.CaseInsensitive && !Task.KeepBakCB.Checked()
                      && P.Folder.NextDir.isEmpty() && !P.Folder.NextBranch.isEmpty();
    const QString sourceBase = WithTrailingDelimiter(SourceRoot);
    size_t decided = 0;
    auto lastEvents = std::chrono::steady_clock::now();
    while (code == 0) {
        if (branchDest && ++decided % 32 == 0) {
            QString first;
            int64_t size = -1;
            if (eng.SourceAhead.FirstFolder(first, size)) {
                branchDest = false;
                if (first.startsWith(sourceBase) && LargeFolder(size))
                    eng.DestNames.ReadBranchAhead(WithTrailingDelimiter(P.Folder.DestBase) + first.mid(sourceBase.size()),
                                                  DestAttributesCompared());
            } else if (!eng.SourceAhead.Pending()) {
                branchDest = false;
            }
        }
        while (pw.Paused() && !pw.Stopped()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ProcessMessages();
        }
        if (IsRegularDirName(sr.Name) && (sr.Attr & faDirectory) == 0
            && sr.Name.compare(QLatin1String("Velkor.lock"), Qt::CaseInsensitive) != 0) {
            pw.SetStepProgress(0);
            const QString N = DestFileName(sr.Name);
            TFileInfo info;
            SearchRecToFileInfo(sr, info);
            TFileTimestamps ts = TimestampsOf(sr.FindData);
            const QString S = JoinPath(sourceDir, sr.Name);
            QString kind;
            const bool backedUp = ResolveFileEntry(S, sr.FindData.Mode, info, ts, kind);
            const QString attr = QLatin1Char(' ') + FileAttrToText(uint16_t(info.Attr));
            const bool archiveBit = (info.Attr & faArchive) != 0;
            const QString relpath = JoinPath(SubDir, sr.Name);
            // A name another entry took in the shared folder: its copy
            // there is that entry's backup, never to be replaced.
            auto takenByOtherEntry = [&] {
                if (!sharedFolder)
                    return false;
                const QString key = T
                    + (Task.BuFtp ? (Run().FTP ? Run().FTP->ModifyName(N) : N) : eng.CaseInsensitive ? N.toCaseFolded() : N);
                const auto owner = eng.SharedFolderOwners.constFind(key);
                if (owner == eng.SharedFolderOwners.constEnd()) {
                    eng.SharedFolderOwners.insert(key, &List);
                    return false;
                }
                return *owner != &List;
            };

            bool take = false;
            if (!(Task.IsZipPerFolder() && List.IncludeDirs && SubDir.isEmpty())) {
                take = IsFileTypeSelected(info.Name, List) && IsFileInfoSelected(info, List);
            }
            if (take && !backedUp) {
                pw.SetElapsedTime(Now() - Run().StartTime);
                WriteErrorToLog(6, kGroup, GuardedFormat(Tr("Not backed up (%s): \"%s\""), kind, relpath), QString(),
                                QString());
                ++C.WarningCount;
            } else if (take && !Request.ReplSourceDrv.isEmpty() && !XlFileExists(ApplyDriveMapping(S, Request.ReplSourceDrv), false)) {
                // A selected file the snapshot lacks is not backed up: the
                // run must not pass for a complete one.
                pw.SetElapsedTime(Now() - Run().StartTime);
                WriteErrorToLog(1, kGroup, GuardedFormat(Tr("File is missing from the snapshot: \"%s\""), relpath),
                                QString(), QString());
                ++C.FileCount;
                C.TotalBytes += info.Size;
                C.ErrorBytes += info.Size;
                ++C.ErrorCount;
            } else if (!take) {
                pw.SetElapsedTime(Now() - Run().StartTime);
                WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Not selected: \"%s\""), relpath) + QStringLiteral(" (")
                                  + ByteSizeText(false, info.Size) + attr + QLatin1Char(')'));
            } else if (Task.UseArchivCB.Checked() && (Task.cbArchFile.Checked() || Task.ClearDest || Task.IsZipMethod()) && !archiveBit) {
                // Not copied, but its earlier copy keeps the name.
                takenByOtherEntry();
                ++C.FileCount;
                C.TotalBytes += info.Size;
                pw.SetElapsedTime(Now() - Run().StartTime);
                WriteToLog(3, kBlanks6
                                  + GuardedFormat(Tr("Skipped - archive bit not set at source: \"%s\""), relpath));
            } else {
                const bool compressed =
                    Task.cbCompress.Checked() && !Task.AktNoComp.contains(UpperExt(sr.Name), Qt::CaseInsensitive);
                const bool encrypted = Run().Encryption != nullptr;
                TEngineFile f;
                f.Source = S;
                f.Name = N;
                f.RelPath = relpath;
                f.AttrText = attr;
                f.Info = info;
                f.Times = ts;
                f.ArchiveBit = archiveBit;
                f.Compressed = compressed;
                f.Encrypted = encrypted;
                f.DestDir = T;
                f.AttrPending = attrsOnDemand;
                f.HaveStat = S_ISREG(sr.Stat.Mode);
                if (f.HaveStat)
                    f.Stat = sr.Stat;
                // A file refused for its name: an error line, counted as
                // an error of the files found.
                auto refuse = [&](const QString &ALine) {
                    WriteErrorToLog(1, kGroup, ALine, QString(), QString());
                    ++C.FileCount;
                    C.TotalBytes += info.Size;
                    C.ErrorBytes += info.Size;
                    ++C.ErrorCount;
                };
                if (Task.IsFileMethod() && IsTempCopyName(N)) {
                    // Velkor writes its temporary copies under such names and
                    // removes what an interrupted run left of them, so a
                    // backup copy under one would be lost.
                    refuse(GuardedFormat(Tr("File name is reserved for temporary copies: \"%s\""), relpath));
                } else if (takenByOtherEntry()) {
                    refuse(GuardedFormat(Tr("Destination name is already used by a file of another source entry: "
                                            "\"%s\""),
                                         relpath));
                } else if (Task.IsFileMethod() && !Task.BuFtp) {
                    // The case change of FnMode and the replaced
                    // characters can give two files one destination
                    // name as well, and so can the extension of a form
                    // ("a" packed to "a.gz" beside a file "a.gz"): the
                    // first one found keeps its copy.
                    const QString E = N + BackupExtension(Task.cbZipCompress.Checked(), compressed, encrypted);
                    const QString folded = eng.CaseInsensitive ? E.toCaseFolded() : E;
                    if (foldedNames.contains(folded)) {
                        refuse(GuardedFormat(eng.CaseInsensitive ? Tr("File name differs only in case from a file "
                                                                      "already backed up to this directory: \"%s\"")
                                                                 : Tr("Destination name is already used by another "
                                                                      "file of this directory: \"%s\""),
                                             relpath));
                    } else {
                        foldedNames.insert(folded);
                        BackupLocalFile(f);
                    }
                } else if (Task.BuFtp && Task.IsFileMethod() && Run().FTP && !Run().FTP->CanSendName(N)) {
                    // A stand-in character would put two files onto one
                    // name, and the name listed afterwards would never
                    // match this file again.
                    refuse(GuardedFormat(Tr("The FTP connection's %s text encoding cannot carry this file "
                                            "name: \"%s\""),
                                         Run().FTP->EncodingName(), relpath));
                } else if (Task.BuFtp && Task.IsFileMethod() && Run().FTP
                           && foldedNames.contains(Run().FTP->ServerNameKey(N))) {
                    // The server's case change and replaced characters, and
                    // a server that ignores case or normalises Unicode, can
                    // give two files one name there.
                    refuse(GuardedFormat(Tr("Destination name is already used by another file of this "
                                            "directory: \"%s\""),
                                         relpath));
                } else if (Task.BuFtp && Task.IsFileMethod()) {
                    if (Run().FTP)
                        foldedNames.insert(Run().FTP->ServerNameKey(N));
                    TFtpFileJob job;
                    job.Source = S;
                    job.Name = N;
                    job.RelPath = relpath;
                    job.AttrText = attr;
                    job.SourceTime = info.DateTime;
                    job.Size = info.Size;
                    job.ArchiveBit = archiveBit;
                    job.Compressed = compressed;
                    job.Encrypted = encrypted;
                    ReportFtpNameProbes(C.WarningCount);
                    const int r = FtpBackupFile(job, C.FileCount, C.TotalBytes, C.ErrorCount);
                    TCopyProps cp;
                    cp.SName = S;
                    cp.RName = S;
                    cp.DName = N;
                    cp.EName = job.RemoteName;
                    cp.TName = job.TempName;
                    cp.DDir = T;
                    cp.ErrMsg = job.ErrMsg;
                    cp.SInfo = info;
                    cp.Timestamps = ts;
                    cp.DExist = job.Exists;
                    cp.RelPath = relpath;
                    cp.Compressed = compressed;
                    cp.Encrypted = encrypted;
                    cp.ArchiveBit = archiveBit;
                    if (FinishFileCopy(cp, r) == TCopyFollowUp::cfStop)
                        dir.StopLoop = true;
                    ShowTotalProgress(C.FileCount, C.TotalBytes);
                } else {
                    if (BackupZipEntry(f, P.FilesAdded) == TCopyFollowUp::cfStop)
                        dir.StopLoop = true;
                }
            }
        }
        BoundHeldLog();
        // The windows and the cancel button need their events every few
        // milliseconds, not after every one of many small files.
        if (const auto now = std::chrono::steady_clock::now(); now - lastEvents >= std::chrono::milliseconds(10)) {
            lastEvents = now;
            ProcessMessages();
        }
        if (pw.Stopped() || dir.StopLoop)
            break;
        code = FindNext(sr);
    }
    FindClose(sr);
    if (code != 0 && code != ERROR_NO_MORE_FILES && code != ERROR_FILE_NOT_FOUND && !pw.Stopped() && !dir.StopLoop) {
        WriteErrorToLog(1, kGroup, Tr("Error scanning directory: ") + D, int(code));
        ++C.ErrorCount;
    }
    ProcessMessages();
    if (Task.BuFtp && Run().FTP)
        Run().FTP->SetValidDirectoryListing(false);
    if (dir.StopLoop && pw.Stopped() && Request.BuStatus == TBuStatus::bsFull) {
        DropFolderArchiveCommits(P);
        return false;
    }
    return true;
}

bool TBackupRun::FinishWalkFolder(TFolderPass &P)
{
    TEngineState &eng = *EngineState;
    const QString &SourceRoot = P.Folder.SourceRoot;
    const QString &SubDir = P.Folder.SubDir;
    const uint32_t DirAttr = P.Folder.Attr;
    int &ErrorCount = P.Walk.Count.ErrorCount;
    if (P.Processed) {
        if (Task.IsEntryZip() && Task.cbDelDir.Checked() && P.FilesAdded == 0 && Run().ZipArchive) {
            const QString name = Run().ZipArchive->RemLastDir();
            if (!name.isEmpty())
                WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Empty directory was deleted: \"%s\""), name));
        }
        if (Task.IsZipPerFolder()) {
            bool archived = false;
            if (Run().ZipArchive) {
                const bool keep = P.FilesAdded > 0 || P.IsRoot;
                const int errorsBefore = ErrorCount;
                FinishDirArchive(keep, P.T, SubDir, ErrorCount);
                archived = keep && ErrorCount == errorsBefore;
            }
            if (!archived)
                DropFolderArchiveCommits(P); // abandoned or not written
        }
        if (Task.ResArchivCB.Checked() && !P.Dir.ArchiveKept && !SubDir.isEmpty()) {
            const QString srcDir = WithTrailingDelimiter(SourceRoot) + SubDir;
            const uint32_t a = XlFileGetAttr(srcDir, false);
            if (a != faInvalid && (a & faArchive) != 0) {
                TEngineState::TCommit c;
                c.Path = srcDir;
                c.IsDir = true;
                c.ResetArchive = true;
                eng.Commits.push_back(c);
            }
        }
    }
    if (P.LocalDest && !Task.IsEntryZip()) {
        if (!DrainCopies())
            return false;
        const QString X = WithTrailingDelimiter(WithTrailingDelimiter(P.Folder.DestBase) + SubDir);
        if (!SubDir.isEmpty() && XlDirectoryExists(X, false)) {
            bool stays = true;
            if (Task.cbDelDir.Checked() && XlDirectoryIsEmpty(X)) {
                if (!Task.cbNoAttributes.Checked())
                    XlFileSetAttr(X, faArchive, false);
                const uint32_t code = XlRemoveDirectory(X);
                if (code == 0) {
                    stays = false;
                    WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Empty directory was deleted: \"%s\""), X));
                } else {
                    WriteErrorToLog(1, kGroup, GuardedFormat(Tr("Error deleting directory: \"%s\""), X) + P.AttrText,
                                    int(code));
                    XlFileSetAttr(X, DirAttr, false);
                }
            }
            if (stays) {
                if (!Task.cbNoAttributes.Checked())
                    SetDestAttributes(X, int(DirAttr), kGroup, false);
                if (P.Folder.Times.Valid) {
                    const uint32_t code = XlSetFileTimes(X, P.Folder.Times, true, Task.cbCreationTime.Checked(), true);
                    if (code != 0)
                        WriteErrorToLog(6, kGroup, FileErrorMessage(527, X), int(code));
                }
                if (Task.cbCopyPerms.Checked() && Task.KeepsPermissions(Task.SourceType)) {
                    const uint32_t code = XlCopyPermissions(P.D, X);
                    if (code != 0)
                        WriteErrorToLog(6, kGroup, FileErrorMessage(531, X), int(code));
                }
            }
        }
    }
    if (Task.cbSourceDelete.Checked() && (Task.DelSourceDelDir & 1) != 0 && !SubDir.isEmpty()) {
        // Removed once the entry's deletions are committed (the files are
        // still there until then).
        TEngineState::TCommit c;
        c.Path = P.D;
        c.IsDir = true;
        c.DeleteSource = true;
        eng.Commits.push_back(c);
    }
    if (Task.BuFtp && !Task.IsEntryZip() && P.Selected && !SubDir.isEmpty())
        LeaveFtpDirectory(P.FtpState, ErrorCount);
    return true;
}

void TBackupRun::ShowWalkTotal(const TRunCounters &ACount)
{
    IProgressWindow &pw = ProgressWindow();
    if (VlSettings.ViewSettings.SizeProgress) {
        if (ACount.TotalBytes > Run().TotalSize) {
            Run().TotalSize = ACount.TotalBytes;
            pw.SetTotalAmount(ByteSizeText(false, Run().TotalSize));
        }
    } else if (ACount.FileCount > Run().TotalSize) {
        Run().TotalSize = ACount.FileCount;
        pw.SetTotalAmount(FileCountText(ACount.FileCount, false));
    }
}

} // namespace vl
