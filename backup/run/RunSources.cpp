// The loop of a run over its source entries: the destination of each entry
// by the method, clearing and synchronisation around the engine, the
// entry's status line, and the finishing of its destination folder.
#include "backup/run/BackupEngine.h"
#include "backup/model/FileSelection.h"
#include "backup/run/MainServices.h"
#include "backup/run/RunContext.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/FileErrors.h"
#include "core/FileTimes.h"
#include "core/NetShares.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "engine/FtpUtils.h"
#include "engine/ZipWrite.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

const QString kGroup = QStringLiteral("B");
const QString kBlanks6 = QStringLiteral("      ");

// A path without its trailing delimiters ("/" stays).
QString NoTrailingDelimiter(QString s)
{
    // The size test keeps a lone "/" and lets an empty string through: "a//" becomes "a", while
    // "//" is cut down to "/".
    while (s.size() > 1 && s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// A and B lie in each other (either way round), as folders.
bool Nested(const QString &A, const QString &B)
{
    return DirContainsPath(A, B) || DirContainsPath(B, A);
}

} // namespace

// Removes or matches remote files against the source by the connection's current folder, which
// SetUpFtpEntryDestination has already changed to; the caller passes the shown path as ADest.
// Without an available source or a connection it returns false before the step is opened, and
// BackupEntry turns false into R.SyncErrors.
bool TBackupRun::SynchronizeFtp(TExtensionList &AList, const QString &ASource, const QString &ADest)
{
    if (!SyncSourceAvailable(ASource) || !Run().FTP)
        return false;
    OpenSyncStep(ADest);
    IProgressWindow &progress = ProgressWindow();
    progress.SetSpeed(QString());
    if (AList.SyncCount != 0)
        progress.SetActionHint(Tr("is being synchronized") + QStringLiteral(" (")
                               + FileCountText(int(AList.SyncCount), false) + QLatin1Char(')'));
    int examined = 0;
    int deleted = 0;
    const QString remoteDir = Run().FTP->CurrentDir();
    // The hold has to be closed by EndSyncHold whatever the directory pass returns. EndSyncHold
    // takes that result and hands back the one that counts, so its return value, not the earlier
    // one, goes into EndSyncStep.
    BeginSyncHold(ASource);
    bool result = SyncFtpDirectory(ASource, ADest, AList, examined, deleted, false, false, remoteDir, QString());
    result = EndSyncHold(ASource, ADest, result);
    return EndSyncStep(AList, examined, deleted, result);
}

// Each entry passes through resolving, destination setup, clearing, the engine and the finishing
// steps, with TEntryPass carrying its paths from one to the next and TRunContext the state of the
// whole run. enSkip gives up one entry, enStop leaves the loop; in both cases the error summary
// after the loop is still written.
void TBackupRun::BackupSourceEntries(TRunContext &R)
{
    IProgressWindow &pw = ProgressWindow();
    // Destinations written by the entries of this run so far (local
    // folders or remote paths): a full backup never clears one that holds
    // (or lies in) an earlier entry's fresh copies.
    QStringList written;

    for (int i = 0; i < Task.SelectedDirBox.Count(); ++i) {
        // After a stop the remaining entries are passed over without even a log header. The state
        // is asked again after clearing, because a stop can come in during that step.
        if (pw.Stopped())
            continue;
        TEntryPass A(i, Task.SelectedDirBox.Objects(i));
        if (!Task.SelectedDirBox.Checked(i)) {
            // An unchecked entry is logged under its negative number, counted from one so that the
            // first entry is also distinct: index 0 gives -1 here and 1 in ResolveEntrySource.
            if (CurrentLogMode() >= 2)
                LogDirectoryHeader(-(i + 1), A.List.SPath, QString());
            continue;
        }

        // Source.
        TEntryNext next = ResolveEntrySource(R, A);
        if (next == TEntryNext::enStop)
            break;
        if (next == TEntryNext::enSkip)
            continue;

        // Destination of the entry.
        next = Task.BuFtp ? SetUpFtpEntryDestination(R, A) : SetUpLocalEntryDestination(R, A);
        if (next == TEntryNext::enStop)
            break;
        if (next == TEntryNext::enSkip)
            continue;
        // Set only once the destination stands, so a skipped entry leaves the previous entry's
        // folder in place here.
        R.LastEntryDest = A.E;

        // Clearing the destination.
        if (Task.ClearDest && !Task.IsEntryZip())
            ClearEntryDestination(R, A, written);
        if (pw.Stopped()) {
            // The entry's method 5 archive holds nothing: it goes with the
            // cancel (method 4's goes after the loop).
            if (Task.IsZipPerRoot() && R.ZipArchive) {
                // The segment count must be read before the reset, as the archive object is gone
                // afterwards. The reset itself comes before the deletion so that the archive is
                // closed when its files are removed.
                const int segs = R.ZipArchive->NumberOfSegments();
                try {
                    R.ZipArchive.reset();
                } catch (...) {
                }
                DeleteZipArchive(R.ZipTempPath, segs);
            }
            break;
        }
        // This has to follow the clearing. An FTP entry needs no counterpart, since its remote
        // folder was already made during setup.
        if (!Task.BuFtp && !Task.IsEntryZip())
            ForceDestDirectory(A.E, kGroup, true, SourceFolderMode(A.P));
        // Added only after ClearEntryDestination has run; otherwise the entry would be compared
        // with its own destination and could count as overlapping itself.
        written.append(A.E);

        // The engine, between the synchronisation steps.
        BackupEntry(R, A);

        // With an empty SubPath the entry went straight into the base folder, so there is no
        // subfolder to tidy and no change back to make.
        if (Task.BuFtp && R.FTP && !Task.IsEntryZip() && !A.SubPath.isEmpty())
            DeleteEmptyFtpDirs(R);

        if (Task.IsZipPerRoot())
            CompleteEntryArchive(R);

        // Finishing the destination folder (the archives of methods 4 and
        // 5 are files, put in place above or after the loop).
        if (!Task.BuFtp && !Task.IsEntryZip() && !PathBelowDrive(A.E).isEmpty() && XlDirectoryExists(A.E, false))
            FinishEntryFolder(R, A);

        // The emptied source root.
        RemoveEmptiedSourceRoot(A);

        // The test stands behind the finishing steps, so an entry that ended the run early still
        // has its folder finished. Old dated folders are not removed in that case.
        if (Request.BuStatus != TBuStatus::bsOK)
            break;
        // The removal works on local folders: an FTP entry's base names a
        // remote folder (and would be taken relative to the working
        // directory here). Archives keep their copies beside them, in no
        // date folder.
        if (Task.KeepBakCB.Checked() && !Task.BuFtp && !Task.IsEntryZip() && !A.E.isEmpty())
            DeleteOldSecurityDirs(SecurityDateDirParents(R.BaseDir, A.E));
    }

    WriteErrorSummary();
    WriteToLog(3, QString());
}

// Fills the entry's source path, drive and relative path, which the later steps rely on, and sets
// Task.SourceType for this entry. A cancelled resolving stops the run; any other failure is
// reported and skips just this entry.
TBackupRun::TEntryNext TBackupRun::ResolveEntrySource(TRunContext &R, TEntryPass &A)
{
    IProgressWindow &pw = ProgressWindow();
    TExtensionList &list = A.List;
    // Held only while the volume is being resolved. The matching 0 is set before the cancel check,
    // so the early return does not leave the status locked.
    pw.SetLockStatus(1);
    // Keeps the file count from before this run: BackupEntry overwrites list.ICount, and
    // ClearDirectory is given the kept value.
    A.SavedICount = list.ICount;
    const int resolved = Task.ResolveSourceVolume(list.SPath, list.VName, A.RelPath, A.Drive, A.P, R.MayAsk);
    pw.SetLockStatus(0);
    if (resolved == int(ERROR_CANCELLED))
        return TEntryNext::enStop;
    // A skipped entry is still counted and logged as an error below; the distinction only
    // suppresses the error window.
    const bool skipped = resolved == Task.kEntrySkipped;
    uint32_t accessCode = 0;
    // The access check runs only if resolving succeeded, so accessCode stays 0 when A.P was not
    // found in the first place. The error branch depends on this when it picks its code.
    const bool available = resolved == 0 && XlCheckDirAccess(A.P, accessCode);
    list.IsAvailable = available;
    Task.SelectedDirBox.SetItemEnabled(A.Index, available);
    Host.RefreshDirEntryTexts();

    R.ZipCreationFailed = false;
    Task.SourceType = GetFileSystemType(A.P);
    // Bit 2 switches the decision on and stays set in both results, so it is made afresh for each
    // entry. Equal file systems, or two of which neither is a FAT type, give 2; all else gives 3.
    // For example, fsFat to fsExtFat gives 3, although both are FAT types, because they differ.
    if ((Task.DstIgnore & 2) != 0) {
        const auto isFat = [](TFileSystem t) { return t == TFileSystem::fsExtFat || t == TFileSystem::fsFat; };
        Task.DstIgnore = Task.SourceType == Task.TargetType || (!isFat(Task.SourceType) && !isFat(Task.TargetType)) ? 2 : 3;
    }
    LogDirectoryHeader(A.Index + 1, A.P, list.VName);
    if (CurrentLogMode() >= 2) {
        QString summary;
        Task.GetSelectionSummary(list, false, summary);
        WriteToLog(2, QStringLiteral("    ") + GuardedFormat(Tr("Filter: %s"), summary));
    }
    // An include list without types selects no file: the entry is kept
    // as it is, but the run must not look like a plain success.
    if (available && list.InclMode == TIncludeMode::buInclude && list.Include.IsEmpty()) {
        const QString warning = Tr("Warning: No file type is selected for this directory!");
        AddToMail(Task.MailMode, QStringLiteral("  *** ") + warning);
        WriteToLog(1, QStringLiteral("  *** ") + warning);
        ++R.Count.WarningCount;
    }
    // A filter that could not be taken selects as "*" or "." would:
    // the run goes on, but as a failed one.
    if (available && !list.FilterError.isEmpty()) {
        AddToMail(Task.MailMode, QStringLiteral("  *** ") + list.FilterError);
        WriteToLog(1, QStringLiteral("  *** ") + list.FilterError);
        ++R.Count.ErrorCount;
    }

    if (!available) {
        const int C = resolved != 0 ? resolved : int(accessCode);
        const QString T = GuardedFormat(DirectoryErrorText(C), A.P);
        BuMainForm().SetExitCode(3, R.Nr);
        // The window appears only if the run may ask and the user has not already chosen to skip.
        // Exit code, mail, log and error count do not depend on it, so an unattended run still
        // records the failure.
        if (R.MayAsk && !skipped && !Task.SkipDir)
            pw.ShowError(T);
        AddToMail(Task.MailMode, QStringLiteral("  *** ") + T);
        WriteErrorToLog(1, kGroup, T, C);
        ++R.Count.ErrorCount;
        return TEntryNext::enSkip;
    }
    return TEntryNext::enGoOn;
}

// Sets three forms of the destination: A.E for the engine, A.ShownDest for log and window, and
// A.FtpDir for the walk. For folders it also moves the connection into A.E, which clearing and
// synchronisation later read back through CurrentDir.
TBackupRun::TEntryNext TBackupRun::SetUpFtpEntryDestination(TRunContext &R, TEntryPass &A)
{
    IProgressWindow &pw = ProgressWindow();
    A.RootAttr = 0;
    if (Task.IsEntryZip()) {
        // Without its archive the entry has nowhere to go, and the run stops. The archive's remote
        // folder is the base folder, while A.E merely carries the shown path of the archive.
        if (!SetUpEntryArchive(R, A.P, A.Drive, A.RelPath))
            return TEntryNext::enStop;
        A.ShownDest = R.BaseDir + QLatin1Char('/') + R.ZipArchiveName;
        LogDestination(A.ShownDest);
        A.FtpDir = R.FtpBaseDir;
        R.EntryFtpDir = A.FtpDir;
        pw.SetDestination(ShareDisplayPath(A.ShownDest));
        ProcessMessages();
        A.E = A.ShownDest;
        return TEntryNext::enGoOn;
    }
    const QString relNoDelim = NoTrailingDelimiter(A.RelPath);
    QString &subPath = A.SubPath;
    // For a relative path "docs/work", dmRoot keeps "work", dmOrigin and dmZipOrg keep
    // "docs/work", and the default puts the drive's folder name in front. No delimiter is inserted
    // in that last join, so the parts must bring their own.
    switch (Task.DestMethod()) {
    case TDestMethod::dmOneDir:
        break;
    case TDestMethod::dmRoot:
        subPath = LastPathElement(A.RelPath);
        break;
    case TDestMethod::dmOrigin:
    case TDestMethod::dmZipOrg:
        subPath = relNoDelim;
        break;
    default:
        subPath = DriveSubdirName(Task.DriveId, A.Drive) + relNoDelim;
        break;
    }
    subPath = NoTrailingDelimiter(ToForwardSlashes(subPath));
    // NoTrailingDelimiter leaves a lone "/" standing. Joined to a base of "/b" it would give
    // "/b//", so it is treated as no subfolder and the entry goes into the base itself.
    if (subPath == QLatin1String("/"))
        subPath.clear();
    A.E = subPath.isEmpty() ? R.FtpBaseDir : WithTrailingSlash(R.FtpBaseDir) + subPath;
    // A missing connection takes the same path as a folder that cannot be entered: the error is
    // counted and only this entry is skipped. The server's text is asked for only if there is a
    // connection.
    if (!R.FTP || !R.FTP->ForceDir(A.E)) {
        WriteErrorToLog(1, kGroup, Tr("Error changing to subdirectory on FTP server: ") + A.E,
                        R.FTP ? R.FTP->GetIndyError() : QString(), QString());
        ++R.Count.ErrorCount;
        return TEntryNext::enSkip;
    }
    WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Current FTP directory: \"%s\""), A.E));
    A.ShownDest = subPath.isEmpty() ? R.BaseDir : R.BaseDir + QLatin1Char('/') + subPath;
    pw.SetDestination(ShareDisplayPath(A.ShownDest));
    ProcessMessages();
    LogDestination(A.ShownDest);
    A.FtpDir = A.E;
    R.EntryFtpDir = A.FtpDir;
    // On FTP this is a name relative to the base folder, and empty unless drive folders are used;
    // SetUpLocalEntryDestination stores a full path in the same field.
    R.EntryDestBase =
        Task.IsDriveFolders() ? NoTrailingDelimiter(ToForwardSlashes(DriveSubdirName(Task.DriveId, A.Drive))) : QString();
    return TEntryNext::enGoOn;
}

// Works out the paths only; the folder itself is made later, after clearing. The one way to stop
// here is an archive that cannot be set up.
TBackupRun::TEntryNext TBackupRun::SetUpLocalEntryDestination(TRunContext &R, TEntryPass &A)
{
    IProgressWindow &pw = ProgressWindow();
    const QString B = WithTrailingDelimiter(R.BaseDir);
    if (Task.IsEntryZip()) {
        if (!SetUpEntryArchive(R, A.P, A.Drive, A.RelPath))
            return TEntryNext::enStop;
        A.ShownDest = R.ZipFinalPath;
        LogDestination(A.ShownDest);
        ProcessMessages();
        // The engine's destination: the folder of the archive.
        A.E = B;
    } else {
        const QString src = Tr("source");
        // These three checks only write a notice and the entry goes on. They go by
        // Task.SourceType, which ResolveEntrySource sets anew, so the answer can differ between
        // entries of one run.
        if (Task.cbAltStreams.Checked() && !Task.KeepsUserXattrs(Task.SourceType))
            WriteToLog(2, QStringLiteral("  *** ")
                              + GuardedFormat(Tr("The file system at the %s does not support alternate data "
                                                 "streams!"),
                                              src));
        if (Task.cbCopySummary.Checked() && !Task.KeepsUserXattrs(Task.SourceType))
            WriteToLog(2, QStringLiteral("  *** ")
                              + GuardedFormat(Tr("The file system at the %s does not support document "
                                                 "summaries!"),
                                              src));
        if (Task.cbCopyPerms.Checked() && !Task.KeepsPermissions(Task.SourceType))
            WriteToLog(2, QStringLiteral("  *** ")
                              + GuardedFormat(Tr("The file system at the %s does not support file "
                                                 "permissions!"),
                                              src));
        // With the base "/mnt/b" and the relative path "docs/work", dmOneDir gives "/mnt/b/",
        // dmRoot "/mnt/b/work/" and dmOrigin "/mnt/b/docs/work/"; the default puts the drive's
        // folder between base and path. EntryDestBase is the part above the entry's own path, so
        // only the default includes the drive folder in it.
        switch (Task.DestMethod()) {
        case TDestMethod::dmOneDir:
            A.E = B;
            R.EntryDestBase = R.BaseDir;
            break;
        case TDestMethod::dmRoot:
            A.E = WithTrailingDelimiter(B + LastPathElement(A.RelPath));
            R.EntryDestBase = R.BaseDir;
            break;
        case TDestMethod::dmOrigin:
        case TDestMethod::dmZipOrg:
            A.E = WithTrailingDelimiter(B + A.RelPath);
            R.EntryDestBase = R.BaseDir;
            break;
        default:
            A.E = WithTrailingDelimiter(B + DriveSubdirName(Task.DriveId, A.Drive) + A.RelPath);
            R.EntryDestBase = B + DriveSubdirName(Task.DriveId, A.Drive);
            break;
        }
        A.ShownDest = A.E;
        pw.SetDestination(ShareDisplayPath(R.BaseDir) + R.CycleDesc);
        ProcessMessages();
        LogDestination(A.E);
    }
    // An entry without a relative path is the root of its volume. Its times are marked invalid,
    // which keeps FinishEntryFolder from stamping the destination with them.
    if (!A.RelPath.isEmpty()) {
        A.RootAttr = XlFileGetAttr(A.P, true);
        // faInvalid is an error value, not a set of attributes; replacing it keeps it from being
        // applied to the destination folder later.
        if (A.RootAttr == faInvalid)
            A.RootAttr = faDirectory;
        XlGetFileTimes(A.P, true, A.RootTimes);
    } else {
        A.RootAttr = faDirectory;
        A.RootTimes.Valid = false;
    }
    return TEntryNext::enGoOn;
}

// Refuses an overlapping destination first, then applies the date rule, and only then deletes.
// With UseArchivCB the whole parts of the two times are compared: a last full backup at 100.2 and
// a start at 100.9 both give 100, so the destination is kept, while a start at 101.1 allows
// clearing.
void TBackupRun::ClearEntryDestination(TRunContext &R, TEntryPass &A, const QStringList &AWritten)
{
    IProgressWindow &pw = ProgressWindow();
    const QString &E = A.E;
    // Nesting counts in both directions. If an earlier entry wrote to "/b/docs/" and this one goes
    // to "/b/", clearing "/b/" would take the fresh copies with it.
    const bool overlaps =
        !CanClearDestination(A.P, A.Index)
        || std::any_of(AWritten.cbegin(), AWritten.cend(), [&](const QString &w) { return Nested(w, E); });
    const QString shown = Task.BuFtp ? (R.FTP ? R.FTP->CurrentDir() : E) : E;
    if (overlaps) {
        const QString text = GuardedFormat(Tr("Overlapping directory was not deleted: \"%s\""), shown);
        AddToMail(Task.MailMode, QStringLiteral("  *** ") + text);
        WriteErrorToLog(1, kGroup, text, QString(), QString());
        return;
    }
    // Written as "not later": a damaged time stamp (NaN) must keep the
    // destination, not clear it.
    if (Task.UseArchivCB.Checked() && !(std::floor(R.StartTime) > std::floor(R.LastFullTime)))
        return;
    const QString doneText = GuardedFormat(Tr("Contents of directory was deleted: \"%s\""), shown);
    const QString failText = GuardedFormat(Tr("Error deleting contents of directory: \"%s\""), shown);
    if (Task.BuFtp && R.FTP) {
        // Remembered before the deletion, so that the same folder can be entered again whatever
        // DeleteTree does to the connection's position.
        const QString G = R.FTP->CurrentDir();
        pw.UpdatePrompt(TSourceSelection::ssDir, Tr("is being deleted"), G, 0);
        pw.SetStepStyle(TNewProgressBarStyle::npsContinuous);
        ProcessMessages();
        int32_t n = 0;
        if (R.FTP->DeleteTree(G, true, n)) {
            R.Count.ClearDelCount += n;
            pw.WriteStatus(2, DeletedFilesText(R.Count.ClearDelCount));
            // An already empty destination is a success too, but leaves no line in log or mail.
            if (n > 0) {
                AddToMail(Task.MailMode, QStringLiteral("  ->  ") + doneText);
                WriteToLog(1, QStringLiteral("  ->  ") + doneText + QLatin1Char(' ') + FileCountText(n, true));
            }
        } else {
            pw.WriteStatus(2, failText);
            AddToMail(Task.MailMode, QStringLiteral("  *** ") + failText);
            WriteErrorToLog(1, kGroup, failText, R.FTP->GetIndyError(), QString());
            ++R.Count.ErrorCount;
        }
        // Done after success and failure alike: synchronisation and the removal of empty folders
        // start from the connection's current folder, which must again be the entry's.
        R.FTP->ForceDir(G);
        pw.SetStepStyle(TNewProgressBarStyle::npsNormal);
    } else if (!Task.BuFtp) {
        pw.UpdatePrompt(TSourceSelection::ssDir, Tr("is being deleted"), E, 0);
        ProcessMessages();
        int n = 0;
        if (ClearDirectory(E, QString(), R.Count.ErrorCount, n, R.Count.ClearDelCount, A.SavedICount, true, true,
                           false, kGroup)) {
            R.Count.ClearDelCount += n;
            if (n > 0) {
                AddToMail(Task.MailMode, QStringLiteral("  ->  ") + doneText);
                WriteToLog(1, QStringLiteral("  ->  ") + doneText + QLatin1Char(' ') + FileCountText(n, true));
            }
        } else {
            // Unlike the FTP branch this one does not raise the error count itself; the count is
            // passed to ClearDirectory.
            AddToMail(Task.MailMode, QStringLiteral("  *** ") + failText);
            WriteErrorToLog(1, kGroup, failText, QString(), QString());
        }
    }
}

// Expects the destination to be set up and, if wanted, cleared. It synchronises before or after
// the copying, lets the engine walk the tree from one root folder, and writes the status from the
// difference between R.Count and R.Prev.
void TBackupRun::BackupEntry(TRunContext &R, TEntryPass &A)
{
    TExtensionList &list = A.List;
    // A failed synchronisation is only noted in the run's state; the copying still goes ahead.
    const auto syncStep = [&] {
        const bool ok = Task.BuFtp ? SynchronizeFtp(list, A.P, A.ShownDest) : SynchronizeLocal(list, A.P, A.E);
        if (!ok)
            R.SyncErrors = true;
    };
    // SyncBefore is required here and excluded at the end of the method, so an entry is
    // synchronised at most once. With ClearDest neither step runs, as the emptying of the
    // destination takes its place.
    if (R.SyncOnly && !Task.ClearDest && Task.SyncBefore) {
        syncStep();
        const QString line = QStringLiteral("  ->  ") + Tr("Data backup");
        AddToMail(Task.MailMode, line);
        WriteToLog(1, line);
    }

    // Drops a copy thread left by the previous entry before the run's state moves on to this one.
    R.CopyThread.reset();
    R.CurDir = Task.IsEntryZip() && !Task.BuFtp ? R.ZipFinalPath : A.E;
    TWalk walk{list, R.Count, Task.BuFtp ? A.FtpDir : QString(), R.Prompting};
    TWalkFolder root;
    root.SourceRoot = A.P;
    root.DestBase = A.E;
    root.Times = A.RootTimes;
    root.Attr = A.RootAttr;
    BackupDirectory(walk, root);
    // Method 4 and 5 entries are committed once their archive is in
    // place; until then their resets and deletions stay queued.
    if (!Task.IsEntryZip())
        CommitEntryCopies(R.Count.ErrorCount);
    // Only a run that is still going, or one ended by bsFull, updates the entry's figures; any
    // other status leaves the stored ones. With a FileCount of 150 and 120 in R.Prev, the entry is
    // given 30.
    if (Request.BuStatus == TBuStatus::bsOK || Request.BuStatus == TBuStatus::bsFull) {
        list.ICount = R.Count.FileCount - R.Prev.FileCount;
        list.IBytes = R.Count.TotalBytes - R.Prev.TotalBytes;
    }
    QString status = QStringLiteral("    => ") + Tr("Status: ")
                     + CountText(Tr("No files copied"), Tr("1 file copied"), Tr("%u files copied"),
                                 R.Count.CopiedCount - R.Prev.CopiedCount);
    if (Task.cbVerify.Checked())
        status += Tr(" and verified");
    // The mail gets the status at this point, before the error count is appended; only the log
    // line carries the number of errors.
    AddToMail(Task.MailMode, status);
    const int entryErrors = R.Count.ErrorCount - R.Prev.ErrorCount;
    if (entryErrors > 0)
        status += QStringLiteral(" (") + CountText(QString(), Tr("1 error"), Tr("%u errors"), entryErrors)
                  + QLatin1Char(')');
    WriteToLog(1, status);
    // Must come after every difference above has been taken, since it makes the present totals the
    // starting point for the next entry.
    R.Prev = R.Count;

    // Requires bsOK, so that a copy pass that was broken off is not followed by a synchronisation.
    if (Request.BuStatus == TBuStatus::bsOK && R.SyncOnly && !Task.SyncBefore && !Task.ClearDest)
        syncStep();
}

// Uses R.FTP unchecked; the caller has to make sure of the connection.
void TBackupRun::DeleteEmptyFtpDirs(TRunContext &R)
{
    IProgressWindow &pw = ProgressWindow();
    if (Task.cbDelDir.Checked() && Task.IsFileMethod()) {
        pw.SetPrompt(Tr("Deleting empty directories"));
        pw.SetStepStyle(TNewProgressBarStyle::npsContinuous);
        ProcessMessages();
        WriteToLog(2, QStringLiteral("   => ") + Tr("Deleting empty directories"));
        int32_t n = 0;
        R.FTP->DeleteEmptyDirs(QString(), false, n, [this] { return RunCancelled(); });
        pw.SetStepStyle(TNewProgressBarStyle::npsNormal);
        WriteToLog(3, kBlanks6
                          + CountText(Tr("No directory deleted"), Tr("1 directory deleted"),
                                      Tr("%u directories deleted"), n));
    }
    // Runs even if no folders are to be deleted, because it also takes the connection out of the
    // entry's subfolder, back to the base.
    R.FTP->ChangeToDir(R.FtpBaseDir);
}

// An empty folder is either left alone or removed together with the parents this empties. A folder
// with content receives the source's attributes, times and permissions. It has to run after the
// engine, because creating files in a folder changes that folder's time.
void TBackupRun::FinishEntryFolder(TRunContext &R, TEntryPass &A)
{
    const QString &E = A.E;
    const QString &P = A.P;
    if (XlDirectoryIsEmpty(E)) {
        if (!Task.cbDelDir.Checked())
            return;
        QString X = E;
        // Read before the loop replaces the attributes, so that the error line can still show
        // them; an unreadable value is shown as 0.
        const uint32_t attr = XlFileGetAttr(X, false);
        // Climbs from the entry's folder towards the base. With the base "/mnt/b" and the folder
        // "/mnt/b/docs/work/", "work" goes first, then "docs" if nothing else is in it. The climb
        // ends at the base, at a parent with content, outside the base, or at the first failed
        // removal.
        for (;;) {
            if (!Task.cbNoAttributes.Checked())
                XlFileSetAttr(X, faArchive, false);
            const uint32_t code = XlRemoveDirectory(X);
            if (code != 0) {
                WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Error deleting directory: \"%s\""), X) + QStringLiteral(" (")
                                  + FileAttrToText(uint16_t(attr == faInvalid ? 0 : attr)) + QLatin1Char(')'));
                WriteToLog(3, kBlanks6 + QStringLiteral("=> ")
                                  + GuardedFormat(Tr("System error: %s"), SystemErrorText(code)));
                break;
            }
            WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Empty directory was deleted: \"%s\""), X));
            X = WithTrailingDelimiter(ParentDirectory(NoTrailingDelimiter(X)));
            if (SameDirectory(X, R.BaseDir) || !XlDirectoryIsEmpty(X) || !DirContainsPath(R.BaseDir, X))
                break;
        }
        return;
    }
    if (!Task.cbNoAttributes.Checked() && !Task.IsOneFolder())
        SetDestAttributes(E, int(A.RootAttr), kGroup, false);
    if (A.RootTimes.Valid) {
        // A time that cannot be set is logged but does not count as an error of the run. The
        // confirming line is written at log mode 3 only.
        const auto setTimes = [&](const QString &ADir, const TFileTimestamps &ATimes, bool AFutureCheck) {
            const uint32_t code = XlSetDirTimes(ADir, ATimes, AFutureCheck, Task.cbCreationTime.Checked());
            if (code != 0) {
                WriteErrorToLog(6, kGroup, FileErrorMessage(527, ADir), int(code));
            } else if (CurrentLogMode() == 3) {
                QString when;
                FileTimeToText(ATimes.LastWriteTime, when);
                WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Set timestamp: \"%s\" => %s"), ADir, when));
            }
        };
        setTimes(E, A.RootTimes, true);
        if (Task.KeepsFullPath()) {
            QString sp = NoTrailingDelimiter(P);
            QString dp = NoTrailingDelimiter(E);
            // Source and destination climb in step, so each parent gets the times of its own
            // counterpart: after "work" in ".../docs/work" comes "docs" from the source's "docs".
            // The base folder itself is never stamped.
            for (;;) {
                const QString sParent = ParentDirectory(sp);
                const QString dParent = ParentDirectory(dp);
                // A parent as long as its child means there is nothing further up; without this
                // test the loop would not end at a root. The others stop at the source's volume
                // root and at the limits of the base folder.
                if (sParent.size() == sp.size() || dParent.size() == dp.size() || PathBelowDrive(sParent).isEmpty()
                    || !DirContainsPath(R.BaseDir, dParent) || SameDirectory(dParent, R.BaseDir))
                    break;
                TFileTimestamps ts;
                // A parent whose times cannot be read is left as it is, and the climb goes on to
                // the next one.
                if (XlGetFileTimes(sParent, true, ts))
                    setTimes(dParent, ts, false);
                sp = sParent;
                dp = dParent;
            }
        }
    }
    if (Task.cbCopyPerms.Checked() && Task.KeepsPermissions(Task.SourceType)) {
        const uint32_t code = XlCopyPermissions(P, E);
        if (code != 0)
            WriteErrorToLog(6, kGroup, FileErrorMessage(531, E), int(code));
    }
}

// Acts only if source files are deleted after the backup and bit 2 of DelSourceDelDir is set.
// Otherwise the source root stays, even when empty.
void TBackupRun::RemoveEmptiedSourceRoot(TEntryPass &A)
{
    if (!Task.cbSourceDelete.Checked() || (Task.DelSourceDelDir & 2) == 0)
        return;
    // With method 4 its files go only once the run's archive is in place:
    // the removal waits in the same queue.
    if (Task.IsSingleZip() && EngineState) {
        // Appended after the engine has walked the entry, so the folder stands behind its files in
        // the queue and is empty by the time its turn comes.
        TEngineState::TCommit c;
        c.Path = A.P;
        c.IsDir = true;
        c.DeleteSource = true;
        EngineState->Commits.push_back(c);
    } else if (XlDirectoryExists(A.P, false)) {
        const uint32_t code = XlRemoveDirectory(A.P);
        if (code == 0)
            WriteToLog(3, kBlanks6 + GuardedFormat(Tr("Empty directory was deleted: \"%s\""), A.P));
        else
            WriteErrorToLog(1, kGroup,
                            GuardedFormat(Tr("Error deleting directory: \"%s\""), A.P) + QStringLiteral(" (")
                                + FileAttrToText(uint16_t(A.RootAttr)) + QLatin1Char(')'),
                            int(code));
    }
}

// Adds the run's time limits to the entry's filter: the period from the request, Heute and the
// time of the last backup. The decision itself is made by IsFileSelected.
bool TBackupRun::IsFileInfoSelected(const TFileInfo &Info, const TExtensionList &List) const
{
    return IsFileSelected(Info.Name, Info, List, TSelectionTimes{Request.CmdTmPeriod, Heute, Task.LastBackupTime});
}

} // namespace vl
