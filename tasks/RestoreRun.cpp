// The local restore run, the Start button and the unattended run: from the
// checks of source and destination through scan, confirmation, restore and
// synchronisation to the status page, the task log, the mail report and
// the exit code.
#include "tasks/RestoreDialog.h"

#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/LinkInfo.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/NetShares.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "platform/PinnedDir.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/Thread.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/TaskRuns.h"
#include "tasks/ToolRunQuestions.h"
#include "ui/ProgressWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace vl {

namespace {

const QString kSyncMark = QStringLiteral("  ->  ");
const QString kFileIndent = QStringLiteral("      ");
const QString kGroup = QStringLiteral("R");

// A place files go to: the backup folder scanned for it and the folder it
// is restored into (both with a trailing "/").
struct TRestoreTarget {
    QString Backup;
    QString Target;
};

// The file system a restore writes to: that of the target, or of its
// nearest existing parent while the target is still to be made.
TFileSystem TargetFileSystem(const QString &ATarget)
{
    return GetFileSystemType(ExistingFolderOf(ATarget));
}

// A whole drive: "/" or the mount point of a file system.
bool IsWholeDrive(const QString &ADir)
{
    const QString dir = QDir::cleanPath(ADir);
    return dir == QStringLiteral("/") || IsMountPoint(dir);
}

// The folder a path names with every link resolved; the path as it is when
// that fails (it does not exist).
QString Resolved(const QString &APath)
{
    QString real;
    return RealPath(APath, real) == 0 ? real : QDir::cleanPath(APath);
}

QString RestoredCountText(int ACount)
{
    return CountText(Tr("No files restored"), Tr("1 file restored"), Tr("%u files restored"), ACount);
}

QString DeletedCountText(int ACount)
{
    return CountText(QString(), Tr("1 file deleted"), Tr("%u files deleted"), ACount);
}

// The paths this run wrote: files, and for link information files the
// links made from them. Synchronisation must never take them for stale.
QSet<QString> RestoredPaths(const TFileTransferList &AList)
{
    QSet<QString> paths;
    for (int i = 0; i < AList.Count(); ++i) {
        const TFileTransferInfo &e = AList.GetFileTransferInfo(i);
        if (!e.IsSelected || !IsFileEntry(e.FType))
            continue;
        paths.insert(QDir::cleanPath(e.FDest));
        if (e.FType == TFileType::ftLink)
            paths.insert(QDir::cleanPath(LinkNameOfInfoFile(e.FDest)));
    }
    return paths;
}

// APath lies below ATarget without a link or a dot element on the way, so
// deleting it cannot reach anything outside the target.
bool LiesPlainlyInside(const QString &ATarget, const QString &ARealTarget, const QString &APath)
{
    const QStringList parts = APath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral("..")))
        return false;
    const QString parent = ParentDirectory(QDir::cleanPath(APath));
    if (!DirContainsPath(ATarget, parent))
        return false;
    const QString relParent = RelativePathTo(QDir::cleanPath(ATarget), parent);
    return Resolved(parent) == QDir::cleanPath(JoinPath(ARealTarget, relParent));
}

// Whether the backup folder ADir holds files (links and link information
// files count): at a whole drive only such folders are synchronised.
bool BackupFolderHoldsFiles(const QString &ADir, QHash<QString, bool> &ACache)
{
    const auto it = ACache.constFind(ADir);
    if (it != ACache.constEnd())
        return *it;
    std::vector<TDirEntry> entries;
    bool holds = false;
    if (ListDirectory(ADir, entries) == 0)
        holds = std::any_of(entries.begin(), entries.end(), [](const TDirEntry &e) { return !e.Stat.IsDir(); });
    ACache.insert(ADir, holds);
    return holds;
}

} // namespace

// ---- Removing emptied folders --------------------------------------------------------

// Removes the file APath below ABase through its folder as reached without
// following links: a link swapped in after the scan leads nowhere.
static uint32_t RemoveBelow(const QString &ABase, const QString &APath)
{
    const QString base = QDir::cleanPath(ABase);
    const QString parent = ParentDirectory(QDir::cleanPath(APath));
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (parent != base && !parent.startsWith(prefix))
        return ERROR_PATH_NOT_FOUND;
    TPinnedDir folder;
    if (const uint32_t code = folder.Open(base, parent == base ? QString() : parent.mid(prefix.size())))
        return code;
    return RemoveFile(folder.PathOf(LastPathElement(APath)));
}

bool TRestoreDialog::RemoveEmptyDirs(const QString &ABase, const QString &ARelDir)
{
    return RemoveEmptyDirs(ABase, ARelDir, QString());
}

bool TRestoreDialog::RemoveEmptyDirs(const QString &ABase, const QString &ARelDir, const QString &ABackupBase)
{
    const QString dir = ARelDir.isEmpty() ? QDir::cleanPath(ABase) : JoinPath(WithTrailingDelimiter(ABase), ARelDir);
    TStatInfo st;
    if (StatPath(dir, false, st) != 0 || !st.IsDir())
        return false;
    if (ProgressWindow().Stopped())
        return false;
    std::vector<TDirEntry> entries;
    if (ListDirectory(dir, entries) != 0)
        return false;
    bool empty = true;
    for (const TDirEntry &e : entries) {
        if (ProgressWindow().Stopped())
            return false;
        if (!e.Stat.IsDir()) {
            // Files, and links of any kind: the folder keeps them.
            empty = false;
            continue;
        }
        const QString sub = ARelDir.isEmpty() ? e.Name : JoinPath(ARelDir, e.Name);
        const QString path = JoinPath(WithTrailingDelimiter(ABase), sub);
        // Another file system mounted here is not the target's.
        if (e.Stat.Dev != st.Dev || IsMountPoint(path)) {
            empty = false;
            continue;
        }
        // At a whole drive only the folders the backup holds are looked at.
        if (!ABackupBase.isEmpty() && !XlDirectoryExists(JoinPath(WithTrailingDelimiter(ABackupBase), sub), false)) {
            empty = false;
            continue;
        }
        if (!RemoveEmptyDirs(ABase, sub, ABackupBase))
            empty = false;
    }
    if (ProgressWindow().Stopped() || !empty)
        return false;
    // A drive root stays, also when it holds nothing.
    if (IsWholeDrive(dir))
        return false;
    return RemoveDir(dir) == 0;
}

// ---- Steps the local and the FTP run share ------------------------------------------

QString TRestoreDialog::OverwriteText(int AOverwrite)
{
    return AOverwrite == 1   ? Tr("overwrite older files")
           : AOverwrite == 2 ? Tr("overwrite no files")
                             : Tr("overwrite all files");
}

TAgeFilter TRestoreDialog::StartRunScan(bool AQuiet, const QString &ATitle, int &AOverwrite)
{
    UpdateControls();
    const TAgeFilter age = GetAgeFilter(AgeMode);
    AOverwrite = rgOverwrite.ItemIndex();
    if (!AQuiet)
        StatusWindow().ShowStatus(QPoint(), ATitle, QString(), true, 0);
    // Security copies play no part in restores from a server (the window
    // hides them): their masks must not fail such a run.
    if (RsFtp) {
        ScanErrors.clear();
        ScanNotes.clear();
        ScanPasswordDeclined = false;
    } else {
        BuildSecCopyFilter();
    }
    return age;
}

QString TRestoreDialog::DestinationText(bool AToOrigin, const QString &ATargets, const QString &ADest, int AShorten)
{
    const auto shown = [AShorten](const QString &AText) {
        return AShorten > 0 ? ShortenPath(AText, AShorten) : AText;
    };
    return AToOrigin ? Tr("to source directory") + QStringLiteral(" (") + shown(ATargets) + QLatin1Char(')')
                     : Tr("to: ") + shown(ADest);
}

bool TRestoreDialog::LinksAllowedAt(const QString &ATarget) const
{
    return cbJunctions.Checked() && TTaskHost::KeepsSymLinks(TargetFileSystem(ATarget));
}

void TRestoreDialog::ReportTargetFileSystems(const QStringList &ATargets, bool APrompt, bool ALinksOnly)
{
    // Each message once, when any target (several drives) lacks it.
    QStringList warnings;
    const auto warn = [&warnings](bool ALacks, const QString &AText) {
        if (ALacks && !warnings.contains(AText))
            warnings << AText;
    };
    for (const QString &target : ATargets) {
        const TFileSystem fs = TargetFileSystem(target);
        if (!ALinksOnly) {
            warn(cbPermissions.Checked() && !TTaskHost::KeepsPermissions(fs),
                 Tr("The file system at the %s does not support file permissions!"));
            warn(cbSummary.Checked(), Tr("The file system at the %s does not support document summaries!"));
            warn(cbAltStreams.Checked() && !TTaskHost::KeepsUserXattrs(fs),
                 Tr("The file system at the %s does not support extended attributes!"));
        }
        warn(cbJunctions.Checked() && !TTaskHost::KeepsSymLinks(fs),
             Tr("The file system at the %s does not support creating of symbolic links!"));
    }
    for (const QString &w : warnings) {
        const QString text = GuardedFormat(w, Tr("destination"));
        if (APrompt)
            ShowInfoBox(text, 0);
        BuForm.LastRun().WriteToLog(2, kRunErrorMark + text);
    }
}

bool TRestoreDialog::CloseScanStatus()
{
    IStatusWindow &status = StatusWindow();
    const bool stopped = status.Stopped();
    QElapsedTimer pause;
    pause.start();
    WaitUntil([&pause] { return pause.hasExpired(1000); }, 100);
    status.Close();
    return stopped;
}

bool TRestoreDialog::ConfirmRunList(TRunOutcome &ARun, TConfirmRequest &ARequest, TFileTransferList &AList,
                                    int AEntered, const QString &ADestText, const QString &AOverwriteText,
                                    const TAgeFilter &AAge)
{
    ARequest.Taskname = RJobName;
    ARequest.Anzahl = AEntered;
    ARequest.ShowEmpty = cbEmptyDirs.Checked();
    ARequest.sDest = ADestText;
    ARequest.sAlter = GuardedFormat(Tr("Mode: %s"), AOverwriteText) + QStringLiteral("\r\n") +
                      GuardedFormat(Tr("Age: %s"), AAge.Description);
    ARequest.sFilter = GuardedFormat(Tr("Filter: %s"), FilterDescription(RFilter));
    if (ConfirmFileList(ARequest, AList))
        return true;
    ARun.RunStatus = Tr("Canceled by user");
    ARun.ListDeclined = true;
    return false;
}

void TRestoreDialog::NoTargetOutcome(TRunOutcome &ARun, bool APrompt)
{
    ARun.RunStatus = Tr("No information found to which source the files are to be restored!");
    if (APrompt)
        ShowInfoBox(ARun.RunStatus, 0);
    // Nothing the task asked for could be done.
    BuMainForm().SetExitCode(6, 0);
    ARun.Failed = true;
}

void TRestoreDialog::ShowNoMatchBox(const TScanCounters &ACount, int AOverwrite)
{
    QString text = Tr("No matching files for Restore found!");
    if (ACount.Existing > 0)
        text += QStringLiteral("\r\n") + CountText(QString(), Tr("1 file is "), Tr("%u files are "), ACount.Existing) +
                (AOverwrite == 1 ? Tr("up to date!") : Tr("already existing!"));
    ShowInfoBox(text, 0);
}

void TRestoreDialog::NoteScanErrors(TRunOutcome &ARun, int AScanErrors, bool ARestore)
{
    if (AScanErrors == 0 || ARun.Failed)
        return;
    BuMainForm().SetExitCode(4, 0);
    ARun.Failed = !ARestore;
    if (ARun.Failed)
        ARun.RunStatus = GuardedFormat(Tr("%u error(s) during restore"), AScanErrors);
}

void TRestoreDialog::NoteNothingFound(TRunOutcome &ARun, const TScanCounters &ACount, int AScanErrors, bool &ARestore)
{
    if (ARun.Failed || AScanErrors > 0 || ACount.Entered > 0 || ACount.Existing > 0)
        return;
    // Synchronising with a backup that shows nothing would delete every
    // file of the target.
    ARestore = false;
    ARun.Failed = true;
    BuMainForm().SetExitCode(3, 0);
}

void TRestoreDialog::BeginRunLog(TRunOutcome &ARun)
{
    if (ARun.Begun)
        return;
    ARun.Begun = true;
    StartTime = Now();
    ARun.Title = LoadedTask ? Tr("Restore task") + QStringLiteral(": ") + RJobName : Tr("Restoring");
    BuForm.LastRun().BeginLog(StartTime, ARun.Title);
    BuForm.LastRun().InitMail(MailMode, StartTime, Tr("Restore files from backup"), ARun.Title);
}

void TRestoreDialog::WriteRunHead(const QString &ASource, const QString &ADestLine, const TAgeFilter &AAge)
{
    const QString fromLine = QStringLiteral("  ") + Tr("From: ") + ASource + QLatin1Char(' ') + ADestLine;
    BuForm.LastRun().WriteToLog(1, fromLine);
    BuForm.LastRun().AddToMail(MailMode, fromLine);
    QString selection = QStringLiteral("  ") + Tr("Selection: ") + AAge.Description;
    if (RFilter.Mode() != TFilterMode::fmOff)
        selection += QStringLiteral(" [") + FilterDescription(RFilter) + QLatin1Char(']');
    BuForm.LastRun().WriteToLog(1, selection);
    for (const QString &note : ScanNotes)
        BuForm.LastRun().WriteToLog(1, QStringLiteral("  *** ") + note);
    for (const QString &error : ScanErrors)
        BuForm.LastRun().WriteErrorToLog(1, kGroup, error);
}

bool TRestoreDialog::StartRunPass(TRunOutcome &ARun, bool APrompt, bool AToOrigin, const QString &ADest, int AWait)
{
    bool made = false;
    RunMadeDest.clear();
    if (!AToOrigin && MakeDirs(ADest, &made) != 0) {
        ARun.RunStatus = GuardedFormat(Tr("Could not create directory: \"%s\""), ADest);
        if (APrompt)
            ShowErrorBox(GuardedFormat(Tr("Could not create directory:\r\n\"%s\""), ADest), 0);
        BuForm.LastRun().WriteToLog(1, kRunErrorMark + ARun.RunStatus);
        BuMainForm().SetExitCode(2, 0);
        ARun.Failed = true;
        return false;
    }
    if (made)
        RunMadeDest = ADest;
    ProgressWindow().ShowProgress(RunControl(), ARun.Title, Tr("Destination"),
                                  AToOrigin ? Tr("to source directory") : ADest,
                                  ProgressOptions({TProgressOption::poAction, TProgressOption::poPause}), RsAction,
                                  AWait, false);
    ProcessMessages();
    BuForm.LastRun().LastAppToFront();
    return true;
}

void TRestoreDialog::ShowRunOutcome(TRunOutcome &ARun, int AProcessed, int AFileErrors, int AOtherErrors,
                                    int AWarnings, int ADeleted, bool AErrorState, int AWait)
{
    IProgressWindow &progress = ProgressWindow();
    // Files that failed are processed but not restored.
    const int restoredCount = std::max(0, AProcessed - AFileErrors);
    const int errors = AFileErrors + AOtherErrors;
    const QString hint = Tr("Restore finished");
    QString pageText;
    TResultStatus mode = TResultStatus::psError;
    if (AErrorState) {
        ARun.StatusText = Tr(" - Error on restore!");
        pageText = ARun.StatusText;
        BuMainForm().SetExitCode(4, 0);
    } else if (errors == 0 && AWarnings == 0 && progress.Stopped()) {
        ARun.StatusText = Tr("Canceled by user");
        pageText = ARun.StatusText + QStringLiteral(" - ") + RestoredCountText(restoredCount);
        mode = TResultStatus::psCancel;
        BuMainForm().SetExitCode(5, 0);
    } else if (errors == 0 && AWarnings == 0) {
        progress.SetTotalProgress(100);
        ARun.StatusText = Tr("OK");
        pageText = RestoredCountText(restoredCount);
        mode = TResultStatus::psOK;
    } else if (errors == 0) {
        ARun.StatusText = GuardedFormat(Tr("%u warning(s) during restore"), AWarnings);
        pageText = ARun.StatusText + QStringLiteral(" - ") + GuardedFormat(Tr("%u files restored"), restoredCount);
        mode = TResultStatus::psWarning;
        BuMainForm().SetExitCode(4, 0);
    } else {
        ARun.StatusText = GuardedFormat(Tr("%u error(s) during restore"), errors);
        pageText = RestoredCountText(restoredCount) + QStringLiteral(" - ") +
                   CountText(QString(), Tr("1 error"), Tr("%u errors"), errors);
        BuMainForm().SetExitCode(4, 0);
    }
    const QString second = ADeleted > 0 ? DeletedCountText(ADeleted) : QStringLiteral(" ");
    ARun.SubAction =
        progress.ShowStatus(mode, hint, second, pageText, mode == TResultStatus::psOK ? kRunColorOk : kRunColorFailed, AWait);
    ARun.PageShown = true;
    ARun.CountText = RestoredCountText(restoredCount);
    if (ADeleted > 0)
        ARun.CountText += QStringLiteral(" - ") + DeletedCountText(ADeleted);
}

void TRestoreDialog::NoteUnexpectedError(TRunOutcome &ARun, bool AProgressShown, bool AScanning)
{
    ARun.Unexpected = TBackupRun::CurrentExceptionText();
    if (AProgressShown)
        ProgressWindow().Terminate();
    ARun.PageShown = false;
    ARun.SubAction = 0;
    if (AScanning) {
        if (StatusWindow().Visible())
            StatusWindow().Close();
        BeginRunLog(ARun);
    }
}

TBuResult TRestoreDialog::FinishRun(TRunOutcome &ARun, bool APrompt)
{
    const QString statusHead = RunStatusHead();
    QString lastLine;
    if (!ARun.Unexpected.isEmpty()) {
        ARun.StatusText = Tr("Unexpected error");
        BuForm.LastRun().WriteToLog(1, kRunErrorMark + ARun.StatusText + QStringLiteral(" (") + ARun.Unexpected + QLatin1Char(')'));
        BuMainForm().SetExitCode(4, 0);
        lastLine = statusHead + ARun.StatusText;
        BuForm.LastRun().WriteToLog(1, lastLine);
        BuForm.LastRun().AddToMail(MailMode, lastLine);
    } else if (ARun.PageShown) {
        lastLine = statusHead + ARun.StatusText + QStringLiteral(" (") + ARun.CountText + QLatin1Char(')');
        if (WriteReportTail(lastLine, ARun.SubAction, true, false))
            ARun.SubAction &= ~prLogShown;
    } else {
        // Nothing restored.
        BuForm.LastRun().WriteErrorSummary();
        lastLine = kRunInfoMark + ARun.RunStatus;
        BuForm.LastRun().WriteToLog(1, lastLine);
        BuForm.LastRun().AddToMail(MailMode, lastLine);
        // A restore with nothing to do is done; one that could not find
        // its way is not.
        ARun.StatusText = ARun.Failed ? ARun.RunStatus : Tr("OK");
    }

    // The mail report.
    SendRunMail(BuForm, MailMode, MailData, StartTime, RJobName, Tr("Restore on "), lastLine,
                statusHead + ARun.StatusText,
                // A restore stopped on its way failed; a list the user
                // declined restored nothing and is no failure.
                ProgExitCode != 0 && !ARun.ListDeclined, APrompt ? TInteraction::iaPrompt : TInteraction::iaQuiet);
    return ARun.PageShown ? ProgressResultToBuResult(ARun.SubAction) : TBuResult::brOK;
}

// ---- The local run --------------------------------------------------------------------

TBuResult TRestoreDialog::RunLocalRestore(bool Prompt, bool Quiet, int &Err, int Wait)
{
    IProgressWindow &progress = ProgressWindow();
    IStatusWindow &status = StatusWindow();

    // 1. Source and destination texts.
    Err = 0;
    ShareFailure.clear();
    const QString sourceText = cbSource.Text();
    const QString destText = cbDest.Text();
    const bool toOrigin = rbOrigin.Checked();
    if (!destText.isEmpty())
        cbDest.AddItem(destText);
    if (sourceText.isEmpty())
        Err = 1;
    else if (!toOrigin && destText.isEmpty())
        Err = 2;
    if (Err != 0)
        return TBuResult::brError;

    // 2. The source made usable: the folder, and in the zip forms the
    // archive in it.
    QString sourceDir;
    QString archive;
    if (RestMode == kRestSeparate) {
        sourceDir = sourceText;
    } else {
        sourceDir = ParentDirectory(sourceText);
        archive = LastPathElement(sourceText);
    }
    if (!ConnectRunFolder(Tr("Restore files"), Quiet, sourceDir)) {
        Err = 1;
        return TBuResult::brError;
    }
    sourceDir = WithTrailingDelimiter(sourceDir);
    const bool sourceThere = RestMode == kRestSingleZip ? XlFileExists(sourceDir + archive, true)
                                                         : XlDirectoryExists(sourceDir, true);
    if (!sourceThere) {
        Err = 1;
        ReleaseNetworkShare();
        return TBuResult::brError;
    }

    TRunOutcome run;
    TScanCounters count;
    int targets = 0;
    QStringList targetNames;
    std::vector<TRestoreTarget> runTargets;
    const bool sync = cbSync.Checked() && RestMode == kRestSeparate;

    try {
        // 3-5. Controls, age filter, overwrite text, status window,
        // security-copy filter, a new list.
        int overwrite = 0;
        const TAgeFilter age = StartRunScan(
            Quiet, RestMode == kRestSingleZip ? Tr("Scanning zip archive") : Tr("Scanning directories"), overwrite);
        const QString overwriteText = OverwriteText(overwrite);
        TFileTransferList list;
        bool declined = false;

        // 6. Targets and scans.
        auto addTarget = [&](const QString &ABackup, const QString &ATarget) {
            list.AddItem(QStringLiteral("=> ") + ATarget, TFileType::ftTarget, ABackup, ATarget, 0, 0);
            runTargets.push_back({ABackup, ATarget});
            targetNames << ATarget;
            ++targets;
        };
        auto scanZipPerDir = [&](const QString &ATarget) {
            const int check = CheckZipPassword(sourceDir, archive);
            if (check == 3)
                targets = -1;
            else if (check != 1)
                declined = true;
            else {
                ScanZipPerDirectory(sourceDir, archive, count, list, age, overwrite, QString(), ATarget);
                KeepNewestPerName(list);
            }
        };
        if (toOrigin) {
            const QString inside = TargetInsideDriveFolder(sourceDir, DriveIdent);
            if (!inside.isEmpty()) {
                addTarget(sourceDir, inside);
                if (RestMode == kRestZipPerDir)
                    scanZipPerDir(inside);
                else
                    ScanDirectory(sourceDir, inside, count, list, LinksAllowedAt(inside), age, overwrite);
            } else if (RestMode == kRestSeparate) {
                std::vector<TDirEntry> entries;
                ListDirectory(sourceDir, entries, true);
                std::sort(entries.begin(), entries.end(),
                          [](const TDirEntry &a, const TDirEntry &b) { return a.Name < b.Name; });
                for (const TDirEntry &e : entries) {
                    if (!Quiet && status.Stopped())
                        break;
                    // A link in the backup folder is no drive folder of it.
                    if (!e.Stat.IsDir())
                        continue;
                    const QString drive = DriveLetterFromSubdir(e.Name, DriveIdent);
                    if (drive.isEmpty())
                        continue;
                    // A drive that is not mounted is no target.
                    const QString root = DriveRootFromName(drive);
                    if (root.isEmpty())
                        continue;
                    const QString backup = WithTrailingDelimiter(sourceDir + e.Name);
                    const QString target = WithTrailingDelimiter(root);
                    addTarget(backup, target);
                    ScanDirectory(backup, target, count, list, LinksAllowedAt(target), age, overwrite);
                }
            }
        } else {
            const QString target = WithTrailingDelimiter(destText);
            addTarget(sourceDir, target);
            if (RestMode == kRestZipPerDir)
                scanZipPerDir(target);
            else if (RestMode == kRestSingleZip)
                ScanZipArchive(sourceDir, archive, count, list, age, overwrite, target);
            else
                ScanDirectory(sourceDir, target, count, list, LinksAllowedAt(target), age, overwrite);
        }
        // Parts of the backup that could not be read are errors of the
        // run; a password declined for an archive is its cancel.
        const int scanErrors = int(ScanErrors.size());
        declined = declined || ScanPasswordDeclined;

        // 7. Options the target's file system cannot honour.
        if (targets > 0)
            ReportTargetFileSystems(targetNames, Prompt, false);

        // 8. End of the scan.
        if (!Quiet && CloseScanStatus()) {
            BuMainForm().SetExitCode(5, 0);
            ReleaseNetworkShare();
            return TBuResult::brError;
        }
        // A password declined for the archives leaves nothing to restore
        // from them: the run was cancelled, not done.
        if (declined) {
            BuMainForm().SetExitCode(5, 0);
            ReleaseNetworkShare();
            return TBuResult::brError;
        }

        // 9. Whether files are restored.
        const QString targetsText = targetNames.join(QStringLiteral(", "));
        bool restore = false;
        if (targets == 0) {
            NoTargetOutcome(run, Prompt);
        } else if (targets < 0) {
            run.RunStatus = GuardedFormat(Tr("File not found: \"%s\""), sourceDir + archive);
            if (Prompt)
                ShowInfoBox(Tr(" - Error on restore!"), 0);
            BuMainForm().SetExitCode(3, 0);
            run.Failed = true;
        } else if (Prompt && count.Entered > 0) {
            TConfirmRequest request;
            request.CMode = RestMode == kRestSingleZip ? TConfMode::cmRestoreZip : TConfMode::cmRestore;
            request.ContextMode = TContextMode::cmAll;
            request.CryptPwd = CryptPwd;
            request.KeyMode = KeyMode;
            request.Source = RestMode == kRestSingleZip ? sourceDir + archive
                             : RestMode == kRestZipPerDir ? sourceDir
                                                          : sourceText;
            restore = ConfirmRunList(run, request, list, count.Entered,
                                     DestinationText(toOrigin, targetsText, destText, 80), overwriteText, age);
        } else if (Prompt) {
            ShowNoMatchBox(count, overwrite);
            restore = sync;
            run.RunStatus = Tr("No matching files for Restore found!");
        } else {
            // Unattended: the scan's selection stands as it is (the newest
            // of equal names among per-folder archives, for one).
            restore = count.Entered > 0 || sync;
            if (count.Entered == 0)
                run.RunStatus = Tr("No matching files for Restore found!");
        }
        NoteScanErrors(run, scanErrors, restore);
        if (targets > 0)
            NoteNothingFound(run, count, scanErrors, restore);

        // 10. Start time, log and mail heads.
        BeginRunLog(run);
        const QString form = RestMode == kRestZipPerDir   ? Tr("Zip archives per directory")
                             : RestMode == kRestSingleZip ? Tr("Zip archive(s)")
                                                          : Tr("Separate files");
        BuForm.LastRun().WriteToLog(1, QStringLiteral("  ") + Tr("Restore from") + QLatin1Char(' ') + form);
        WriteRunHead(sourceDir, DestinationText(toOrigin, targetsText, destText, 0), age);

        // 11. The restore.
        if (restore) {
            int processed = 0;
            int warnings = 0;
            int errors = 0;       // files of the pass that failed
            int otherErrors = 0;  // deletions and unreadable parts of the backup
            int deleted = 0;
            bool errorState = false;
            const int wait = StatusPageWait(RunIaMode, Prompt, Quiet, Wait);
            bool progressShown = false;
            try {
                // 11.1, 11.2 The selected destination made, the progress
                // window.
                progressShown = StartRunPass(run, Prompt, toOrigin, destText, wait);
                if (progressShown) {

                    // 11.3 Contents of the selected destination deleted first
                    // (task files only). Never a destination that holds the
                    // backup or lies inside it: that would delete what is to
                    // be restored.
                    if (ClearDest && LoadedTask && !toOrigin) {
                        const QString realDest = Resolved(destText);
                        const QString realSource = Resolved(sourceDir);
                        const QString message =
                            GuardedFormat(Tr("Error deleting contents of directory: \"%s\""), destText);
                        if (DirContainsPath(realDest, realSource) || DirContainsPath(realSource, realDest)) {
                            BuForm.LastRun().WriteErrorToLog(1, kGroup, message, Tr("The backup to restore from lies there"),
                                                   QString());
                            errorState = true;
                        } else {
                            int clearErrors = 0;
                            int clearDeleted = 0;
                            if (BuForm.LastRun().ClearDirectory(destText, QString(), clearErrors, clearDeleted, 0, 0, true,
                                                      true, false, kGroup) &&
                                clearErrors == 0)
                                BuForm.LastRun().WriteToLog(
                                    2, kFileIndent + GuardedFormat(Tr("Contents of directory was deleted: \"%s\""),
                                                                   destText));
                            else {
                                BuForm.LastRun().WriteErrorToLog(1, kGroup, message);
                                errorState = true;
                            }
                        }
                    }

                    // 11.4 The files.
                    if (count.Entered > 0 && !errorState)
                        RestoreFiles(list, processed, warnings, errors);

                    // 11.5 Synchronisation.
                    if (sync && !errorState && !progress.Stopped()) {
                        if (count.Entered == 0)
                            BuForm.LastRun().WriteToLog(1, kSyncMark + Tr("No matching files for Restore found!"));
                        const QSet<QString> restored = RestoredPaths(list);
                        for (const TRestoreTarget &t : runTargets) {
                            if (progress.Stopped())
                                break;
                            BuForm.LastRun().WriteToLog(1, kSyncMark + Tr("Synchronize") + QStringLiteral(": ") + t.Target);
                            list.Clear();
                            progress.SetActionHint(Tr("Scanning directories for synchronizing"));
                            const TNewProgressBarStyle style = progress.StepStyle();
                            progress.SetStepStyle(TNewProgressBarStyle::npsContinuous);
                            int found = 0;
                            const qsizetype known = ScanErrors.size();
                            ScanForSync(t.Backup, t.Target, found, list);
                            for (qsizetype e = known; e < ScanErrors.size(); ++e) {
                                ++otherErrors;
                                BuForm.LastRun().WriteErrorToLog(1, kGroup, ScanErrors.at(e));
                            }
                            bool confirmed = found > 0;
                            if (found > 0 && Prompt) {
                                TConfirmRequest request;
                                request.CMode = TConfMode::cmCleanupFiles;
                                request.ContextMode = TContextMode::cmView;
                                request.Taskname = RJobName;
                                request.Anzahl = found;
                                request.sFilter = GuardedFormat(Tr("Filter: %s"), FilterDescription(RFilter));
                                request.Source = GuardedFormat(Tr("will be synchronized with \"%s\""),
                                                               ShortenPath(sourceText, 40));
                                request.sDest = t.Target;
                                confirmed = ConfirmFileList(request, list);
                            }
                            if (confirmed) {
                                progress.SetStepStyle(style);
                                progress.SetActionHint(Tr("Deleting files"));
                                const QString realTarget = Resolved(t.Target);
                                const bool wholeDrive = IsWholeDrive(t.Target);
                                QHash<QString, bool> holdsFiles;
                                for (int i = 0; i < list.Count() && !progress.Stopped(); ++i) {
                                    const TFileTransferInfo &e = list.GetFileTransferInfo(i);
                                    if (e.FType != TFileType::ftFile || !e.IsSelected)
                                        continue;
                                    const QString path = e.FDest;
                                    // What this run restored is never stale.
                                    if (restored.contains(QDir::cleanPath(path)))
                                        continue;
                                    // A whole drive is synchronised only
                                    // where the backup holds files.
                                    if (wholeDrive &&
                                        !BackupFolderHoldsFiles(
                                            JoinPath(t.Backup, RelativePathTo(QDir::cleanPath(t.Target),
                                                                              ParentDirectory(QDir::cleanPath(path)))),
                                            holdsFiles))
                                        continue;
                                    progress.UpdatePrompt(TSourceSelection::ssFile, Tr("is being deleted"),
                                                          RelativePathTo(t.Target, path), 0);
                                    const QString message =
                                        GuardedFormat(Tr("Error deleting file: \"%s\""), path);
                                    TStatInfo st;
                                    uint32_t code = StatPath(path, false, st);
                                    if (code == 0 && st.IsDir())
                                        continue;
                                    if (code == 0 && !LiesPlainlyInside(t.Target, realTarget, path)) {
                                        ++otherErrors;
                                        BuForm.LastRun().WriteErrorToLog(1, kGroup, message,
                                                               Tr("The path leads through a link"), QString());
                                        continue;
                                    }
                                    // Unlinking needs only the folder's
                                    // permission: a read-only file (or a
                                    // link, which goes as a name) is
                                    // deleted without touching its mode.
                                    if (code == 0)
                                        code = RemoveBelow(t.Target, path);
                                    if (code == 0) {
                                        ++deleted;
                                        BuForm.LastRun().WriteToLog(
                                            2, kFileIndent + GuardedFormat(Tr("File was deleted: \"%s\""), path));
                                    } else {
                                        ++otherErrors;
                                        BuForm.LastRun().WriteErrorToLog(1, kGroup, message, int(code));
                                    }
                                    ProcessMessages();
                                }
                                if (!cbEmptyDirs.Checked() && list.Count() > 0)
                                    // Restored into the source folders (a
                                    // drive or a folder on it), only the
                                    // folders the backup holds are looked at:
                                    // the user's other empty folders stay.
                                    RemoveEmptyDirs(t.Target, QString(),
                                                    IsWholeDrive(t.Target) || rbOrigin.Checked() ? t.Backup
                                                                                                 : QString());
                            }
                            progress.SetStepStyle(TNewProgressBarStyle::npsNormal);
                        }
                    }

                    // 11.6 Outcome.
                    ShowRunOutcome(run, processed, errors, otherErrors + scanErrors, warnings, deleted, errorState,
                                   wait);
                }
            } catch (...) {
                // 12. Anything unforeseen ends the restore as a failure.
                NoteUnexpectedError(run, progressShown, false);
            }
        }
    } catch (...) {
        // The scans and the checks come under the same rule.
        NoteUnexpectedError(run, false, true);
    }

    // 13, 14. Closing lines, mail report.
    const TBuResult result = FinishRun(run, Prompt);

    // 15. The source's network connection.
    ReleaseNetworkShare();
    return result;
}

// ---- Unattended run ---------------------------------------------------------------------

namespace {

// A restore from the server of the task's FTP settings: connected (the
// certificate judged as the settings say), run, and the connection freed
// however the run ends. AMessage: why a run that ended with brError did not
// come to its end ("Canceled by user" after a cancel, with exit code 5,
// else the failed connection); empty when the run has reported that itself.
TBuResult RunOnFtpServer(TRestoreDialog &ADialog, bool APrompt, bool AQuiet, int AWait, QString &AMessage)
{
    struct TConnection {
        std::unique_ptr<TExtFtp> &Ftp;
        ~TConnection() { Ftp.reset(); }
    } connection{ADialog.FTP};
    AMessage.clear();
    TBuResult result = TBuResult::brError;
    TFtpConnectFailure failure;
    const bool connected = ConnectFtpServer(ADialog.FtpPar, ADialog.FTP, false, TFtpDirUse::duEnter, &failure);
    if (connected)
        result = ADialog.RunFtpRestore(APrompt, AQuiet, AWait);
    if (result != TBuResult::brError)
        return result;
    if (connected && ProgExitCode == 5) {
        AMessage = Tr("Canceled by user");
    } else if (!connected || ProgExitCode == 0) {
        AMessage = FtpConnectFailureText(ADialog.FtpPar, failure);
    }
    return result;
}

} // namespace

TBuResult TRestoreDialog::StartRestore(const QString &tn, int WtDel, int SelAction, TInteraction IaMode)
{
    // The run hands events to the windows while it works: no second run
    // may start on the same settings.
    if (RunActive)
        return TBuResult::brError;
    const TFlagGuard active(RunActive);
    TBuResult result = TBuResult::brError;
    const auto [quiet, prompt] = QuietAndPrompt(IaMode);

    // What loading a task changes besides the window's own settings, put
    // back afterwards with them: the task must not become the window's.
    TWindowTaskFields kept(RJobName, LoadedTask, EditStatus, TaskLogName, UserAccount, UserPwd, Caption, ProtMode);

    // 1. Run state.
    RunIaMode = IaMode;
    CryptPwd.clear();
    KeyMode = 0;
    ProtMode = HasLogOption(16);
    if (quiet)
        BuMainForm().StartIconAnimate(QLatin1Char('R'));
    RsAction = SelAction;
    BuMainForm().SetExitCode(0, 0);
    SetKeepAwake(true, Tr("Restore is running"));

    TUnattendedStart start;
    QString &message = start.Message;
    int err = 0;
    {
        const TRunScope scope{FTP};
        const TToolRunQuestions questions(BuForm, IaMode);
        try {
            // 2. Task file and log; a task that cannot say where it reads
            // or writes is refused before anything changes.
            const bool loaded = OpenUnattendedTask(start, tn, Tr("Restore files from backup"), prompt, [&] {
                CheckRunKeys(tn);
                LoadTaskFile(tn);
            });
            if (loaded && RsFtp && !rbOrigin.Checked() && cbDest.Text().isEmpty()) {
                // A server restore needs its destination as much as a local one.
                message = GuardedFormat(Tr("Could not find directory: \"%s\""), QString()) + QStringLiteral(" (D)");
                BuMainForm().SetExitCode(3, 0);
            } else if (loaded && RsFtp) {
                // 3. FTP.
                result = RunOnFtpServer(*this, prompt, quiet, WtDel, message);
                if (!message.isEmpty() && ProgExitCode != 5)
                    BuMainForm().SetExitCode(3, 0);
            } else if (loaded) {
                // 4. Local.
                result = RunLocalRestore(prompt, quiet, err, WtDel);
                ClearDest = false;
                if (result == TBuResult::brError) {
                    if (ProgExitCode == 5)
                        message = Tr("Canceled by user");
                    else {
                        message = WithShareFailure(GuardedFormat(Tr("Could not find directory: \"%s\""),
                                                                 err == 2 ? cbDest.Text() : cbSource.Text()) +
                                                   (err == 2 ? QStringLiteral(" (D)") : QStringLiteral(" (S)")));
                        BuMainForm().SetExitCode(3, 0);
                    }
                }
            }
        } catch (...) {
            // A task that could not be loaded is an invalid task (6).
            UnattendedStartFailed(start, Tr("Restore files from backup"));
            result = TBuResult::brError;
        }
        ClearDest = false;
        Decryption.reset();
        // 5-7. The cause told, the log closed; the awake request ends with
        // the scope.
        EndUnattended(start, Tr("Restore files from backup"), Tr("Restore task") + QStringLiteral(": ") + tn, tn,
                      Tr("Restore on "), result);
    }
    // The window's own settings back.
    if (start.Loaded)
        kept.PutBack([this](const QString &) { RestoreSnapshot(); }, [this] { RestoreSnapshot(); });
    CryptPwd.clear();
    return result;
}

// ---- Start button ------------------------------------------------------------------------

void TRestoreDialog::StartBtnClick()
{
    // The run hands events to the windows while it works: a second click
    // must not start a second run on the same settings.
    if (RunActive)
        return;
    const TFlagGuard active(RunActive);
    // 1. Run state.
    RunIaMode = TInteraction::iaPrompt;
    RsFtp = rbFtp.Checked();
    CryptPwd.clear();
    KeyMode = 0;
    RsAction = 0;
    BuMainForm().SetExitCode(0, 0);
    if (EditStatus == TEditStatus::esNew)
        MarkChanged();

    // 2, 3. Awake for the run, log.
    OpenWindowRun(Tr("Restore is running"), RJobName, Tr("Restore files from backup"));

    TBuResult result = TBuResult::brOK;
    if (RsFtp && rbSelected.Checked() && cbDest.Text().isEmpty()) {
        ShowErrorBox(Tr("Please specify the directory you want to restore"), 0);
        result = TBuResult::brError;
    } else if (RsFtp) {
        // 4. FTP.
        QString message;
        try {
            result = RunOnFtpServer(*this, true, false, VlSettings.ViewSettings.AutoWaitTime, message);
        } catch (...) {
            message = UnexpectedErrorText();
            result = TBuResult::brError;
        }
        // A cancel needs no box.
        if (result == TBuResult::brError && ProgExitCode != 5 && !message.isEmpty())
            ShowErrorBox(message, 0);
    } else if (cbSource.Text().isEmpty()) {
        // 5. Local.
        ShowErrorBox(Tr("Please select the location from which to restore files!"), 0);
        result = TBuResult::brError;
    } else if (rbSelected.Checked() && cbDest.Text().isEmpty()) {
        ShowErrorBox(Tr("Please specify the directory you want to restore"), 0);
        result = TBuResult::brError;
    } else {
        cbSource.AddItem(cbSource.Text());
        cbDest.AddItem(cbDest.Text());
        int err = 0;
        try {
            result = RunLocalRestore(true, false, err, 0);
        } catch (...) {
            ShowErrorBox(UnexpectedErrorText(), 0);
            result = TBuResult::brError;
        }
        if (result == TBuResult::brError && err != 0)
            ShowErrorBox(WithShareFailure(GuardedFormat(Tr("Could not find directory: \"%s\""),
                                                        err == 2 ? cbDest.Text() : cbSource.Text())),
                         0);
    }

    // 6. End of the run.
    ClearKeepAwake();
    BuForm.LastRun().CloseLogFile(false);
    Decryption.reset();
    if (result != TBuResult::brOK && result != TBuResult::brError)
        BuMainForm().PerformAction(result);
}

} // namespace vl
