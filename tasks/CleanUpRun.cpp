// The cleanup runs: the steps every run shares (confirmation, log and mail,
// the deletion with its status page, the end), the local run with its
// deletion to the Trash or for good and the removal of emptied folders,
// and the starts (the unattended run of a task file, the Start button and
// the ways the window is opened).
#include "tasks/CleanUpDialog.h"
#include "tasks/TaskFtp.h"
#include "tasks/CleanUpFolderGuard.h"

#include "tasks/ConfirmFiles.h"
#include "tasks/FileTransferList.h"
#include "tasks/RestoreScanHelpers.h"
#include "tasks/TaskFileCommon.h"
#include "tasks/TaskRuns.h"
#include "tasks/ToolRunQuestions.h"

#include "backup/host/TaskHost.h"
#include "backup/model/FtpSettings.h"
#include "core/Destinations.h"
#include "core/DirUtils.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "platform/PinnedDir.h"
#include "platform/Shell.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/Thread.h"
#include "ui/ProgressWindow.h"
#include "ui/TextViewer.h"

#include <sys/stat.h>

#include <cmath>
#include <optional>
#include <vector>

namespace vl {

namespace {

const QString kGroup = QStringLiteral("C");
const QString kRunGlobal = QStringLiteral("Global");

QString RunAction()
{
    return Tr("Clean up backup directory");
}

// What became of the files and folders: deleted, or moved to the Trash
// where they can still be restored.
QString FileCount(int AFiles, bool ARecycle)
{
    return ARecycle ? CountText(Tr("No files moved to the Trash"), Tr("1 file moved to the Trash"),
                                Tr("%u files moved to the Trash"), AFiles)
                    : CountText(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), AFiles);
}

QString DirCount(int ADirs, bool ARecycle)
{
    return ARecycle ? CountText(Tr("No directory moved to the Trash"), Tr("1 directory moved to the Trash"),
                                Tr("%u directories moved to the Trash"), ADirs)
                    : CountText(Tr("No directory deleted"), Tr("1 directory deleted"),
                                Tr("%u directories deleted"), ADirs);
}

QString BeingRemovedText(bool ARecycle)
{
    return ARecycle ? Tr("is being moved to the Trash") : Tr("is being deleted");
}

} // namespace

// ---- What every cleanup run shares ------------------------------------------------------

void TCleanUpDialog::PrepareCleanupRun(TCleanupRun &ARun, bool Prompt, bool Quiet, int WtDel)
{
    ARun = TCleanupRun();
    ARun.Prompt = Prompt;
    ARun.Quiet = Quiet;
    GetAgeSelection(AgeMode, ARun.AgeText, ARun.AgeSel, ARun.DateLimit);
    ARun.SecLimit = GetSecCopyLimit();
    const int typeMode = TypeMode();
    ARun.TypesText = typeMode == kCuTypesExcept ? GuardedFormat(Tr("except for types \"%s\""), edTypes.Text())
                     : typeMode == kCuTypesOnly ? GuardedFormat(Tr("of type \"%s\""), edTypes.Text())
                                                : Tr("all");
    RefillTypeList();
    ARun.Wait = vl::StatusPageWait(RunIaMode, Prompt, Quiet, WtDel);
    ARun.Title = LoadedTask ? Tr("Cleanup task: ") + LastPathElement(CJobName) : Tr("Cleanup");
    RunFailure.clear();
}

void TCleanUpDialog::OpenScanStatus(bool Quiet)
{
    ScanQuiet = Quiet;
    if (!Quiet)
        StatusWindow().ShowStatus(QPoint(), Tr("Scanning directories"), QString(), true, 10);
}

bool TCleanUpDialog::CloseScanStatus(bool Quiet)
{
    ScanQuiet = false;
    // A quiet run showed no status window: nobody could stop its scan.
    if (Quiet)
        return false;
    IStatusWindow &status = StatusWindow();
    const bool stopped = status.Stopped();
    if (status.Visible())
        status.Close();
    if (OnToFront)
        OnToFront();
    if (!stopped)
        return false;
    RunFailure = Tr("Canceled by user");
    BuMainForm().SetExitCode(5, 0);
    return true;
}

bool TCleanUpDialog::CompareDirMissing()
{
    if (MissingCompareDirs.isEmpty())
        return false;
    // Without its compare folder every file would look deleted at the
    // source: nothing goes.
    RunFailure = GuardedFormat(Tr("Could not find directory: \"%s\""), MissingCompareDirs.first());
    BuMainForm().SetExitCode(3, 0);
    return true;
}

bool TCleanUpDialog::CleanupScanStopped() const
{
    const bool stopped = ScanStopped(); // also keeps the windows answering
    return stopped && !ScanQuiet;
}

QString TCleanUpDialog::CleanupSyncText() const
{
    // Only what the walk does: it compares files only under subject files.
    if (!ComparesWithSyncDir())
        return QString();
    switch (SyncMode()) {
    case kCuSyncOrigin: return Tr("will be synchronized with source directory");
    case kCuSyncDir: return GuardedFormat(Tr("will be synchronized with \"%s\""), ShortenPath(cbSyncDir.Text(), 40));
    default: return QString();
    }
}

void TCleanUpDialog::ConfirmCleanup(TCleanupRun &ARun, TFileTransferList &AList, const QString &ASource,
                                    bool AViewFiles)
{
    const bool dirs = rgSubject.ItemIndex() == kCuRootDirs;
    ARun.Proceed = false;
    if (ARun.Found == 0) {
        // Nothing told what to compare with: the task cannot do what it
        // says, which is no success.
        ARun.Reason = Tr("No info found for synchronizing with origin!");
        ARun.Status = ARun.Reason;
        ARun.MailError = true;
        BuMainForm().SetExitCode(6, 0);
        if (ARun.Prompt)
            ShowErrorBox(ARun.Reason, 0);
        return;
    }
    if (ARun.Count == 0) {
        ARun.Reason = dirs ? Tr("No matching directories found!") : Tr("No matching files for Cleanup found!");
        if (ARun.Prompt)
            ShowInfoBox(ARun.Reason, 0);
        return;
    }
    if (!ARun.Prompt) {
        for (int i = 0; i < AList.Count(); ++i)
            AList.SetSelected(i, true);
        ARun.Proceed = true;
        return;
    }
    TConfirmRequest request;
    request.CMode = dirs ? TConfMode::cmCleanUpDirs : TConfMode::cmCleanupFiles;
    request.ContextMode = !dirs && AViewFiles ? TContextMode::cmView : TContextMode::cmNone;
    request.Taskname = CJobName;
    request.Source = ASource;
    request.sDest = ARun.SyncText;
    request.sAlter = dirs ? Tr("Directories only") : GuardedFormat(Tr("Mode: %s"), ARun.TypesText);
    request.sTypen = GuardedFormat(Tr("Age: %s"), ARun.AgeText);
    request.sFilter = GuardedFormat(Tr("Filter: %s"), lbFilter.Text());
    request.ShowEmpty = false;
    // Local files go where the deletion will put them.
    request.ToTrash = AViewFiles && cbRecycle.Checked();
    request.Anzahl = ARun.Count;
    ARun.Proceed = ConfirmFileList(request, AList);
    if (!ARun.Proceed)
        ARun.Reason = Tr("Canceled by user");
}

void TCleanUpDialog::BeginCleanupReport(TCleanupRun &ARun)
{
    StartTime = Now();
    ARun.Reported = true;
    BuForm.LastRun().BeginLog(StartTime, ARun.Title);
    BuForm.LastRun().InitMail(MailMode, StartTime, RunAction(), ARun.Title);
}

void TCleanUpDialog::WriteCleanupHeader(const TCleanupRun &ARun, const QString &ADirectory)
{
    const QString directory = QStringLiteral("  ") + Tr("Directory: ") + ADirectory;
    BuForm.LastRun().AddToMail(MailMode, directory);
    const int subject = rgSubject.ItemIndex();
    const QString mode = subject == kCuRootDirs   ? Tr("Delete root directories")
                         : subject == kCuSecCopies ? Tr("Delete security backups")
                                                   : Tr("Delete files");
    BuForm.LastRun().WriteToLog(1, QStringLiteral("  ") + GuardedFormat(Tr("Mode: %s"), mode));
    QString selection = QStringLiteral("  ") + Tr("Selection: ") + ARun.AgeText;
    if (RFilter.Mode() != TFilterMode::fmOff)
        selection += QStringLiteral(" [") + FilterDescription(RFilter) + QLatin1Char(']');
    if (subject != kCuRootDirs && TypeMode() != kCuTypesAll)
        selection += QLatin1Char(' ') + ARun.TypesText;
    BuForm.LastRun().WriteToLog(1, selection);
    BuForm.LastRun().WriteToLog(1, directory);
    if (!ARun.SyncText.isEmpty()) {
        // The log names the whole compare folder.
        const QString sync = SyncMode() == kCuSyncDir
                                 ? GuardedFormat(Tr("will be synchronized with \"%s\""), cbSyncDir.Text())
                                 : ARun.SyncText;
        BuForm.LastRun().WriteToLog(1, QStringLiteral("    ") + sync);
    }
}

void TCleanUpDialog::RunCleanupDeletion(TCleanupRun &ARun, const QString &ADestination,
                                        const std::function<QString(TCleanupRun &)> &ADelete)
{
    IProgressWindow &progress = ProgressWindow();
    bool shown = false;
    try {
        progress.ShowProgress(nullptr, ARun.Title, Tr("Directory"), ADestination,
                              ProgressOptions({TProgressOption::poAction}), CuAction, ARun.Wait, false);
        shown = true;
        ProcessMessages();
        BuForm.LastRun().LastAppToFront();

        ARun.Files = ARun.Dirs = ARun.Errors = 0;
        ARun.PageResult = 2;
        const QString failure = ADelete(ARun);
        const bool dirs = rgSubject.ItemIndex() == kCuRootDirs;
        const QString files = FileCount(ARun.Files, ARun.Recycle);
        const QString hint = Tr("Cleanup completed");
        if (!failure.isEmpty()) {
            progress.Terminate();
            ARun.Status = failure;
        } else if (ARun.Errors > 0) {
            const QString errors = CountText(QString(), Tr("1 error"), Tr("%u errors"), ARun.Errors);
            const QString line = dirs ? DirCount(ARun.Dirs, ARun.Recycle) + QStringLiteral(" - ") + errors + QStringLiteral(" (") +
                                            files + QLatin1Char(')')
                                      : files + QStringLiteral(" - ") + errors;
            ARun.PageResult = progress.ShowStatus(TResultStatus::psError, hint, line, QString(), kRunColorFailed, ARun.Wait);
            ARun.Status = GuardedFormat(Tr("%u error(s) on deleting"), ARun.Errors);
            BuMainForm().SetExitCode(4, 0);
        } else if (progress.Stopped()) {
            progress.Terminate();
            ARun.Status = Tr("Canceled by user");
            BuMainForm().SetExitCode(5, 0);
        } else {
            const QString line = dirs ? DirCount(ARun.Dirs, ARun.Recycle) + QStringLiteral(" (") + files + QLatin1Char(')') : files;
            ARun.PageResult = progress.ShowStatus(TResultStatus::psOK, hint, line, QString(), kRunColorOk, ARun.Wait);
            ARun.Status = Tr("OK");
            ARun.MailError = false;
        }
        shown = false;

        ARun.StatusLine = RunStatusHead() + ARun.Status + QStringLiteral(" (") +
                          (dirs ? DirCount(ARun.Dirs, ARun.Recycle) + QStringLiteral(" - ") : QString()) + files + QLatin1Char(')');
        if (!WriteReportTail(ARun.StatusLine, ARun.PageResult, false, true) && OnToFront)
            OnToFront();
    } catch (...) {
        // Whatever broke the deletion ends it; the mail report still goes.
        if (shown)
            progress.Terminate();
        LogUnexpectedCleanupError(ARun);
    }
}

void TCleanUpDialog::LogUnexpectedCleanupError(TCleanupRun &ARun)
{
    const QString text = TBackupRun::CurrentExceptionText();
    ARun.PageResult = 0;
    ARun.Status = Tr("Unexpected error");
    ARun.MailError = true;
    BuForm.LastRun().WriteToLog(1, kRunErrorMark + ARun.Status + QStringLiteral(" (") + text + QLatin1Char(')'));
    ARun.StatusLine = RunStatusHead() + ARun.Status;
    BuForm.LastRun().WriteToLog(1, ARun.StatusLine);
    BuMainForm().SetExitCode(4, 0);
}

TBuResult TCleanUpDialog::FailCleanupRun(TCleanupRun &ARun)
{
    BuMainForm().SetExitCode(4, 0);
    if (!ARun.Reported) {
        RunFailure = UnexpectedErrorText();
        return TBuResult::brError;
    }
    try {
        LogUnexpectedCleanupError(ARun);
        // The status line is the mail's text, as after a deletion.
        ARun.Proceed = true;
        return EndCleanupRun(ARun);
    } catch (...) {
        // Even the report failed: the start tells it.
        RunFailure = UnexpectedErrorText();
        return TBuResult::brError;
    }
}

TBuResult TCleanUpDialog::EndCleanupRun(TCleanupRun &ARun)
{
    if (!ARun.Proceed) {
        const QString line = kRunInfoMark + ARun.Reason;
        BuForm.LastRun().AddToMail(MailMode, line);
        BuForm.LastRun().WriteToLog(1, line);
        if (ARun.Status.isEmpty()) {
            ARun.Status = Tr("OK");
            ARun.MailError = false;
        }
        ARun.StatusLine.clear();
    }
    SendRunMail(BuForm, MailMode, MailData, StartTime, CJobName, Tr("Cleanup on "), ARun.StatusLine,
                RunStatusHead() + ARun.Status, ARun.MailError,
                ARun.Prompt ? TInteraction::iaPrompt : TInteraction::iaQuiet);
    return ARun.Proceed ? ProgressResultToBuResult(ARun.PageResult) : TBuResult::brOK;
}

void TCleanUpDialog::ShowCleanupProgress(const QString &AStatus, int AIndex, int ACount)
{
    IProgressWindow &progress = ProgressWindow();
    progress.WriteStatus(1, AStatus);
    progress.SetStepProgress(0);
    const int percent = ACount > 0 ? int(std::lround(100.0 * AIndex / ACount)) : 0;
    progress.SetTotalProgress(percent);
    BuMainForm().SetProgressInfo(Tr("Cleanup"), StripExtension(LastPathElement(CJobName)), percent);
    progress.SetElapsedTime(Now() - StartTime);
    // The progress window's pause and cancel between entries: a paused run
    // waits here until it goes on or is cancelled.
    ProcessMessages();
    if (progress.Paused())
        WaitUntil([&progress] { return !progress.Paused() || progress.Stopped(); }, 100);
}

void TCleanUpDialog::LogCleanupError(const QString &AText, const QString &APath, const QString &AError)
{
    BuForm.LastRun().WriteErrorToLog(1, kGroup, GuardedFormat(AText, APath), AError, QString());
}

// ---- The local run ----------------------------------------------------------------------

namespace {

// APath below ABase ("/"-terminated), as the log shows it.
QString RelativeToBase(const QString &ABase, const QString &APath)
{
    return APath.startsWith(ABase) ? APath.mid(ABase.size()) : APath;
}

// The folder (relative to the cleanup folder, empty for itself) and the
// name of the list entry APath below ABase. Only the names are taken from
// the path: the folder is opened from the open cleanup folder.
bool SplitBelowBase(const QString &ABase, const QString &APath, QString &AFolder, QString &AName)
{
    const QString rel = WithoutTrailingDelimiter(RelativeToBase(ABase, APath));
    if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')))
        return false;
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    AFolder = slash < 0 ? QString() : rel.left(slash);
    AName = rel.mid(slash + 1);
    return true;
}

// A setting no run may use: for a task file with "Invalid task
// configuration" and the file's name in front, as unattended runs name it.
QString InvalidSettingText(const QString &ATask, const QString &AReason)
{
    return ATask.isEmpty() ? AReason
                           : Tr("Invalid task configuration") + QStringLiteral(": ") + ATask + QStringLiteral(" - ") +
                                 AReason;
}

// The free-space target of a size text: a size of zero bytes or more. An
// empty text is no size (the reader would take it for 0).
bool ReadSpaceTarget(const QString &AText, int64_t &ATarget)
{
    return !AText.trimmed().isEmpty() && TryStrToByteSize(AText, ATarget) && ATarget >= 0;
}

// Clears or sets the owner write bit of a folder; false when it cannot be
// changed (a folder of another user: what needs the bit then fails and
// counts).
bool SetFolderWritable(const TPinnedDir &ADir, const TStatInfo &ASt, bool AWritable)
{
    const uint32_t mode = AWritable ? (ASt.Mode | S_IWUSR) : (ASt.Mode & ~uint32_t(S_IWUSR));
    return (ASt.Mode & 07777) == (mode & 07777) || ADir.SetMode(mode) == 0;
}

} // namespace

TBuResult TCleanUpDialog::RunLocalCleanup(bool Prompt, bool Quiet, int WtDel)
{
    // The whole run under one catch: whatever breaks it ends it as a failed
    // run with its log line, mail and exit code.
    TCleanupRun run;
    const auto steps = [&]() -> TBuResult {
        // 1, 2. The settings.
        RunFailure.clear();
        if (cbDirectory.Text().isEmpty()) {
            RunFailure = Tr("No directory specified!");
            BuMainForm().SetExitCode(6, 0);
            return TBuResult::brError;
        }
        // A relative folder would be whatever the working folder happens
        // to be (the home folder under cron, "/" under systemd).
        if (!HasAbsolutePath(cbDirectory.Text())) {
            RunFailure = InvalidSettingText(LoadedTask ? CJobName : QString(),
                GuardedFormat(Tr("The directory \"%s\" is no absolute path"), cbDirectory.Text()));
            BuMainForm().SetExitCode(6, 0);
            return TBuResult::brError;
        }
        const bool freeSpace = SyncMode() == kCuSyncOff && cbFreeSpace.Checked();
        int64_t spaceTarget = 0;
        if (freeSpace && !ReadSpaceTarget(edSpace.Text(), spaceTarget)) {
            // A task file's reader is told which key to mend; the window
            // shows the field.
            RunFailure = Tr("Invalid size value!");
            if (LoadedTask)
                RunFailure += QLatin1Char(' ') + GuardedFormat(Tr("Key \"%s\" of \"%s\" holds \"%s\"."),
                                                               QStringLiteral("SpaceSize"), CJobName, edSpace.Text());
            BuMainForm().SetExitCode(6, 0);
            return TBuResult::brError;
        }

        // 3. The folder made usable and opened once, and never one that
        // holds the system, the user's own files or the program's settings.
        // The open folder is what is checked, scanned and deleted from: a
        // link swapped after the check changes nothing.
        QString dir = WithTrailingDelimiter(cbDirectory.Text());
        TPinnedDir root;
        if (!ConnectRunFolder(Tr("Delete files"), Quiet, dir) || !XlDirectoryExists(dir, true)
            || OpenCleanupFolder(dir, root) != ERROR_SUCCESS) {
            RunFailure = WithShareFailure(GuardedFormat(Tr("Could not find directory: \"%s\""), cbDirectory.Text()));
            BuMainForm().SetExitCode(3, 0);
            return TBuResult::brError;
        }
        dir = WithTrailingDelimiter(dir);
        if (const QString refused = RefusedCleanupFolder(dir, root); !refused.isEmpty()) {
            RunFailure = InvalidSettingText(LoadedTask ? CJobName : QString(), refused);
            BuMainForm().SetExitCode(6, 0);
            return TBuResult::brError;
        }

        // 4-9. Parameters and scan.
        PrepareCleanupRun(run, Prompt, Quiet, WtDel);
        TFileTransferList list;
        OpenScanStatus(Quiet);
        try {
            run.Found = ScanCleanupSelection(root, dir, run.DateLimit, run.SecLimit, run.AgeSel, list, run.Count);
        } catch (...) {
            CloseScanStatus(Quiet);
            throw;
        }
        if (CloseScanStatus(Quiet))
            return TBuResult::brError;
        if (CompareDirMissing())
            return TBuResult::brError;

        // 10. Free-space target. Root directories are no files: the target
        // leaves their list alone.
        if (freeSpace && rgSubject.ItemIndex() != kCuRootDirs) {
            ApplyFreeSpaceTarget(list, spaceTarget);
            run.Count = 0;
            for (int i = 0; i < list.Count(); ++i)
                run.Count += list.GetFileType(i) == TFileType::ftFile ? 1 : 0;
        }

        // 11-14. Confirmation, log and mail.
        run.SyncText = CleanupSyncText();
        ConfirmCleanup(run, list, cbDirectory.Text(), true);
        BeginCleanupReport(run);
        WriteCleanupHeader(run, dir);

        // 15. Deletion.
        if (run.Proceed) {
            const bool recycle = cbRecycle.Checked();
            run.Recycle = recycle;
            RunCleanupDeletion(run, dir, [&](TCleanupRun &ARun) {
                if (rgSubject.ItemIndex() == kCuRootDirs)
                    DeleteSelectedDirs(root, dir, list, ARun.Errors, ARun.Files, ARun.Dirs, recycle);
                else
                    DeleteSelectedFiles(root, dir, list, ARun.Errors, ARun.Files, recycle);
                return QString();
            });
        }
        // 16, 17.
        return EndCleanupRun(run);
    };
    try {
        return steps();
    } catch (...) {
        return FailCleanupRun(run);
    }
}

void TCleanUpDialog::DeleteSelectedFiles(const TPinnedDir &ARoot, const QString &Base, TFileTransferList &List,
                                         int &Errors, int &Files, bool Recycle)
{
    IProgressWindow &progress = ProgressWindow();
    const int count = List.Count();
    // The folder of the last file, kept open for the next one in it.
    TPinnedDir folder;
    QString folderRel;
    uint32_t folderCode = ERROR_PATH_NOT_FOUND;
    for (int i = 0; i < count && !progress.Stopped(); ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (e.FType != TFileType::ftFile || !e.IsSelected)
            continue;
        const QString rel = RelativeToBase(Base, e.FSource);
        progress.UpdatePrompt(TSourceSelection::ssFile, BeingRemovedText(Recycle), rel, e.FSize);
        QString parent, name;
        uint32_t code = ERROR_INVALID_NAME;
        if (SplitBelowBase(Base, e.FSource, parent, name)) {
            if (!folder.IsOpen() || parent != folderRel) {
                folderRel = parent;
                folderCode = folder.OpenBelow(ARoot, parent);
            }
            // A file that could not be moved to the Trash stays where it
            // is: never deleted in its place.
            code = folderCode ? folderCode
                   : Recycle  ? MoveToTrashAt(folder.Handle(), name)
                              : folder.RemoveEntry(name, false);
        }
        if (code == 0) {
            ++Files;
            BuForm.LastRun().WriteToLog(2, QStringLiteral("      ") +
                                     GuardedFormat(Recycle ? Tr("File was moved to Trash: \"%s\"")
                                                           : Tr("File was deleted: \"%s\""),
                                                   rel));
        } else {
            ++Errors;
            LogCleanupError(Tr("Error deleting file: \"%s\""), rel, SystemErrorText(code));
        }
        ShowCleanupProgress(FileCount(Files, Recycle), i + 1, count);
    }
    if (!cbRetainDirs.Checked()) {
        BuForm.LastRun().WriteToLog(2, QStringLiteral("   => ") + Tr("Delete empty directories"));
        RemoveEmptyDirectories(ARoot, nullptr, Base, QString(), Errors, !cbRetainRoot.Checked());
    }
}

bool TCleanUpDialog::RemoveEmptyDirectories(const TPinnedDir &AFolder, const TPinnedDir *AParent, const QString &Base,
                                            const QString &Rel, int &Errors, bool DelThis)
{
    IProgressWindow &progress = ProgressWindow();
    const QString dir = WithoutTrailingDelimiter(JoinPath(Base, Rel));
    // Below the cleanup folder a link is content, and a folder of another
    // file system is never entered.
    TStatInfo st;
    if (StatHandle(AFolder.Handle(), st) != ERROR_SUCCESS)
        return true;
    std::vector<TDirEntry> entries;
    if (!st.IsDir() || ListDirectory(AFolder.Self(), entries) != ERROR_SUCCESS)
        return false;
    int content = 0;
    for (const TDirEntry &e : entries) {
        if (progress.Stopped())
            return false;
        TPinnedDir sub;
        if (!e.Stat.IsDir() || e.Stat.Dev != st.Dev || IsMountPoint(AFolder.PathOf(e.Name))
            || sub.OpenBelow(AFolder, e.Name) != ERROR_SUCCESS
            || !RemoveEmptyDirectories(sub, &AFolder, Base, JoinPath(Rel, e.Name), Errors, true))
            ++content;
    }
    if (content > 0) {
        BuForm.LastRun().WriteToLog(3, QStringLiteral("      ") + GuardedFormat(Tr("Directory is not empty: \"%s\" (%s)"), dir,
                                                                       FileCountText(content, false)));
        return false;
    }
    if (!DelThis)
        return true;
    // The cleanup folder itself is removed from the folder that holds it,
    // and only while that still holds this very folder: a link or a mount
    // point chosen as the cleanup folder stays.
    TPinnedDir holder;
    if (!AParent) {
        TStatInfo own;
        if (holder.Open(ParentDirectory(dir), QString()) != ERROR_SUCCESS
            || StatPath(holder.PathOf(LastPathElement(dir)), false, own) != ERROR_SUCCESS || !own.IsDir()
            || own.Dev != st.Dev || own.Ino != st.Ino || IsMountPoint(AFolder.Self()))
            return true;
        AParent = &holder;
    }
    SetFolderWritable(AFolder, st, true);
    const uint32_t code = AParent->RemoveEntry(LastPathElement(dir), true);
    if (code == 0) {
        BuForm.LastRun().WriteToLog(3, QStringLiteral("      ") + GuardedFormat(Tr("Empty directory was deleted: \"%s\""), dir));
    } else {
        // Only a folder that was read-only gets its bit back; any other
        // keeps the mode it had.
        if (!(st.Mode & S_IWUSR))
            SetFolderWritable(AFolder, st, false);
        ++Errors;
        LogCleanupError(Tr("Error deleting directory: \"%s\""), dir, SystemErrorText(code));
    }
    return true;
}

void TCleanUpDialog::DeleteSelectedDirs(const TPinnedDir &ARoot, const QString &Base, TFileTransferList &List,
                                        int &Errors, int &Files, int &Dirs, bool Recycle)
{
    IProgressWindow &progress = ProgressWindow();
    const int count = List.Count();
    int handled = 0;
    for (int i = 0; i < count && !progress.Stopped(); ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (!e.IsSelected || !IsDirEntry(e.FType, true))
            continue;
        const QString source = WithoutTrailingDelimiter(e.FSource);
        const QString rel = RelativeToBase(Base, source);
        progress.UpdatePrompt(TSourceSelection::ssDir, BeingRemovedText(Recycle), rel, 0);
        BuForm.LastRun().WriteToLog(3, QStringLiteral("   => ") + Tr("Subdirectory: ") + rel);
        ++Dirs;
        QString parentRel, name;
        TPinnedDir parent;
        const bool opened =
            SplitBelowBase(Base, source, parentRel, name) && parent.OpenBelow(ARoot, parentRel) == ERROR_SUCCESS;
        TStatInfo st;
        const bool link = opened && StatPath(parent.PathOf(name), false, st) == ERROR_SUCCESS && st.IsLink();
        int n = 0;
        bool ok = false;
        QString message;
        if (!opened) {
            ++Errors;
        } else if (Recycle) {
            // A link goes to the Trash as itself, without its target's files.
            TPinnedDir folder;
            const int files =
                link || folder.OpenBelow(parent, name) != ERROR_SUCCESS ? 0 : CountDirFiles(folder.Self(), true, QString());
            ok = MoveToTrashAt(parent.Handle(), name) == 0;
            if (ok) {
                n = files;
                Files += n;
            } else {
                ++Errors;
            }
            message = Tr("Directory was moved to Trash: \"%s\"");
        } else {
            const int before = Files;
            ok = DeleteCleanupTree(parent, name, source, Base, Errors, Files, !cbRetainRoot.Checked(), true);
            n = Files - before;
            // A retained root directory (or one that kept something) is
            // still there: the log says so.
            TStatInfo after;
            message = StatPath(parent.PathOf(name), false, after) == ERROR_SUCCESS
                          ? Tr("Files were deleted, directory was kept: \"%s\"")
                          : Tr("Directory was deleted: \"%s\"");
        }
        if (!ok) {
            BuMainForm().SetExitCode(4, 0);
            LogCleanupError(Tr("Error deleting directory: \"%s\""), rel, QString());
        } else {
            BuForm.LastRun().WriteToLog(2, QStringLiteral("      ") + GuardedFormat(message, rel) + QStringLiteral(" (") +
                                     CountText(Tr("No files"), Tr("1 file"), Tr("%u files"), n) + QLatin1Char(')'));
        }
        ShowCleanupProgress(DirCount(handled, Recycle), i + 1, count);
        ++handled;
    }
}

bool TCleanUpDialog::DeleteCleanupTree(const TPinnedDir &AParent, const QString &AName, const QString &AShown,
                                       const QString &Base, int &Errors, int &Files, bool DelRoot, bool ATop)
{
    IProgressWindow &progress = ProgressWindow();
    const QString &dir = AShown;
    TStatInfo st;
    if (StatPath(AParent.PathOf(AName), false, st) != ERROR_SUCCESS)
        return true;
    if (st.IsLink()) {
        // A link as root directory goes itself, never its target's files.
        if (!ATop || !DelRoot)
            return true;
        const uint32_t code = AParent.RemoveEntry(AName, false);
        if (code != 0) {
            ++Errors;
            LogCleanupError(Tr("Error deleting directory: \"%s\""), RelativeToBase(Base, dir), SystemErrorText(code));
        }
        return code == 0;
    }
    if (!st.IsDir())
        return true;
    TPinnedDir folder;
    std::vector<TDirEntry> entries;
    uint32_t code = folder.OpenBelow(AParent, AName);
    if (code == 0)
        code = ListDirectory(folder.Self(), entries);
    if (code != 0) {
        ++Errors;
        LogCleanupError(Tr("Error deleting directory: \"%s\""), RelativeToBase(Base, dir), SystemErrorText(code));
        return false;
    }
    bool result = true;
    for (const TDirEntry &e : entries) {
        if (progress.Stopped())
            return result;
        // Folders of another file system mounted inside are not this
        // destination's: they stay, and so does the folder holding them.
        if (e.Stat.IsDir() && e.Stat.Dev == st.Dev && !IsMountPoint(folder.PathOf(e.Name))
            && !DeleteCleanupTree(folder, e.Name, JoinPath(dir, e.Name), Base, Errors, Files, true, false))
            result = false;
    }
    if (progress.Stopped())
        return result;
    progress.SetPrompt(RelativeToBase(Base, dir));
    for (const TDirEntry &e : entries) {
        if (progress.Stopped())
            return result;
        if (e.Stat.IsDir())
            continue;
        const QString rel = RelativeToBase(Base, JoinPath(dir, e.Name));
        if (const uint32_t removed = folder.RemoveEntry(e.Name, false)) {
            ++Errors;
            LogCleanupError(Tr("Error deleting file: \"%s\""), rel, SystemErrorText(removed));
            result = false;
        } else {
            ++Files;
            BuForm.LastRun().WriteToLog(3, QStringLiteral("      ") + GuardedFormat(Tr("File was deleted: \"%s\""), rel));
        }
    }
    if (!DelRoot)
        return result;
    const bool readOnly = (st.Mode & S_IWUSR) == 0;
    if (readOnly)
        SetFolderWritable(folder, st, true);
    code = AParent.RemoveEntry(AName, true);
    if (code == 0) {
        if (!ATop)
            BuForm.LastRun().WriteToLog(3, QStringLiteral("      ") + GuardedFormat(Tr("Empty directory was deleted: \"%s\""),
                                                                           RelativeToBase(Base, dir)));
        return result;
    }
    if (readOnly)
        SetFolderWritable(folder, st, false);
    if (code == ERROR_DIR_NOT_EMPTY) {
        BuForm.LastRun().WriteToLog(3, QStringLiteral("      ") +
                                 GuardedFormat(Tr("Directory is not empty: \"%s\""), RelativeToBase(Base, dir)));
        return result;
    }
    // Every failed removal counts: the run must not end as OK.
    ++Errors;
    LogCleanupError(Tr("Error deleting directory: \"%s\""), RelativeToBase(Base, dir), SystemErrorText(code));
    return false;
}

// ---- Starts -------------------------------------------------------------------------------

TBuResult TCleanUpDialog::StartClean(const QString &tn, int WtDel, int SelAction, TInteraction IaMode)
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
    TWindowTaskFields kept(CJobName, LoadedTask, EditStatus, TaskLogName, UserAccount, UserPwd, Caption, ProtMode);
    const int savedAction = CuAction;

    // 1, 3. Run state.
    RunIaMode = IaMode;
    ProtMode = HasLogOption(32);
    if (quiet)
        BuMainForm().StartIconAnimate(QLatin1Char('C'));
    CuAction = SelAction;
    BuMainForm().SetExitCode(0, 0);
    SetKeepAwake(true, Tr("Cleanup is running"));

    TUnattendedStart start;
    {
        const TRunScope scope{FTP};
        const TToolRunQuestions questions(BuForm, IaMode);
        try {
            // 2. Task file and log.
            const bool loaded = OpenUnattendedTask(start, tn, RunAction(), !quiet, [&] { LoadTask(tn); });
            if (loaded && !MissingTaskKeys.isEmpty()) {
                // A task without what says where and what to delete (a file
                // cut short, or written by hand) must not run on defaults.
                BuMainForm().SetExitCode(6, 0);
                start.Message = InvalidSettingText(
                    tn, GuardedFormat(Tr("missing or invalid key: %s"), MissingTaskKeys.join(QStringLiteral(", "))));
            } else if (loaded && CuFtp) {
                // 4. FTP.
                RunFailure.clear();
                const bool connected = ConnectFtpServer(FtpPar, FTP);
                if (connected)
                    result = RunFtpCleanup(prompt, quiet, WtDel);
                FTP.reset();
                if (result == TBuResult::brError)
                    start.Message = FtpFailureText(connected);
            } else if (loaded) {
                // 5. Local.
                result = RunLocalCleanup(prompt, quiet, WtDel);
                if (result == TBuResult::brError)
                    start.Message = LocalFailureText();
            }
        } catch (...) {
            UnattendedStartFailed(start, RunAction());
            result = TBuResult::brError;
        }
        if (!start.Message.isEmpty())
            result = TBuResult::brError;
        // 6-8. The cause told, the log closed; the awake request ends with
        // the scope.
        EndUnattended(start, RunAction(), Tr("Cleanup task: ") + LastPathElement(tn), tn, Tr("Cleanup on "), result);
    }
    if (start.Loaded)
        kept.PutBack([this](const QString &AFile) { LoadTask(AFile); }, [this] { RestoreDefaultOptions(); });
    CuAction = savedAction;
    RunIaMode = TInteraction::iaPrompt;
    return result;
}

QString TCleanUpDialog::LocalFailureText()
{
    if (!RunFailure.isEmpty())
        return RunFailure;
    if (ProgExitCode == 5)
        return Tr("Canceled by user");
    if (ProgExitCode == 6)
        return Tr("Invalid task configuration");
    BuMainForm().SetExitCode(3, 0);
    return GuardedFormat(Tr("Could not find directory: \"%s\""), cbDirectory.Text());
}

QString TCleanUpDialog::FtpFailureText(bool AConnected)
{
    if (ProgExitCode == 6 && !RunFailure.isEmpty())
        return RunFailure;
    if (AConnected && ProgExitCode == 5)
        return Tr("Canceled by user");
    if (AConnected && !RunFailure.isEmpty())
        return RunFailure;
    BuMainForm().SetExitCode(3, 0);
    return Tr("Connection to FTP server failed") + QStringLiteral(": ") + FtpDestinationUrl(FtpPar);
}

void TCleanUpDialog::StartBtnClick()
{
    // The window's commands are off while the run hands events to the
    // windows (the view greys them from RunActive); a second click does
    // nothing.
    if (RunActive)
        return;
    const TFlagGuard active(RunActive);

    // 1. Run state.
    RunIaMode = TInteraction::iaPrompt;
    CuFtp = rbFtp.Checked();
    CuAction = 0;
    BuMainForm().SetExitCode(0, 0);
    if (EditStatus == TEditStatus::esNew)
        SetEditStatus(TEditStatus::esChanged);

    TBuResult result = TBuResult::brError;
    bool ran = false;
    {
        const TRunScope scope{FTP};
        OpenWindowRun(Tr("Cleanup is running"), CJobName, RunAction());

        const int wait = VlSettings.ViewSettings.AutoWaitTime;
        try {
            if (CuFtp) {
                // 2. FTP; never the server's root or the login folder.
                RunFailure = RefusedFtpCleanupFolder(FtpPar.Directory);
                if (!RunFailure.isEmpty())
                    BuMainForm().SetExitCode(6, 0);
                const bool connected = RunFailure.isEmpty() && ConnectFtpServer(FtpPar, FTP);
                if (connected) {
                    result = RunFtpCleanup(true, false, wait);
                    ran = result != TBuResult::brError;
                }
                FTP.reset();
                if (result == TBuResult::brError)
                    ShowErrorBox(FtpFailureText(connected), 0);
            } else if (cbDirectory.Text().isEmpty()) {
                // 3. Local.
                ShowErrorBox(Tr("No directory specified!"), 0);
                result = TBuResult::brOK;
            } else {
                cbDirectory.AddItem(cbDirectory.Text());
                result = RunLocalCleanup(true, false, wait);
                ran = result != TBuResult::brError;
                if (!ran)
                    ShowErrorBox(LocalFailureText(), 0);
            }
        } catch (...) {
            ShowErrorBox(UnexpectedErrorText(), 0);
            result = TBuResult::brError;
        }

        // 4. End of the run.
        CloseWindowRun();
    }
    if (ran && result != TBuResult::brOK && result != TBuResult::brError)
        BuMainForm().PerformAction(result);
}

// ---- Opening the window -----------------------------------------------------------------

QString TCleanUpDialog::ShowModally()
{
    if (OnShowModal)
        OnShowModal();
    return CJobName;
}

void TCleanUpDialog::PrepareNewCleanup(const QString &DriveId)
{
    SetAgeMode(AgeMode, true);
    UpdateFilterText();
    SetDriveIdent(DriveId);
    SetTaskCaption(QString());
    MaxDate = Today();
    ProtMode = HasLogOption(32);
    TaskLogName.clear();
    CJobName.clear();
    LoadedTask = false;
    UpdateLogModeText();
}

QString TCleanUpDialog::CleanupDir(const QString &AVerz, const QString &DriveId)
{
    {
        // The window is not shown yet: nothing asks the user.
        const TFlagGuard loading(Loading);
        PrepareNewCleanup(DriveId);
        ResetFtpParams(FtpPar);
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
        SetFtpSource(false);
        if (!AVerz.isEmpty())
            SetDirectoryText(PathBeforePlaceHolder(AVerz), true);
    }
    return ShowModally();
}

QString TCleanUpDialog::CleanupFtp(const TFtpParams &AFtpPar, const QString &DriveId)
{
    {
        const TFlagGuard loading(Loading);
        PrepareNewCleanup(DriveId);
        FtpPar = AFtpPar;
        FtpPar.CaseMode = TTextChange::tcNone;
        if (!FtpPar.Directory.isEmpty())
            FtpPar.Directory = PathBeforePlaceHolder(FtpPar.Directory);
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
        SetFtpSource(true);
    }
    return ShowModally();
}

QString TCleanUpDialog::CleanupTask(const QString &CleanFile)
{
    ProtMode = HasLogOption(32);
    try {
        LoadTask(CleanFile);
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
        return QString();
    }
    SetTaskCaption(CleanFile);
    SetAgeMode(AgeMode, true);
    return ShowModally();
}

QString TCleanUpDialog::CleanUpNew(const QString &BuTask)
{
    BuJobName = BuTask;
    QString driveId = ProgramDriveId();
    QString directory = DocumentsDirectory();
    bool ftp = false;
    TFtpParams ftpPar;
    ResetFtpParams(ftpPar);
    UserAccount.clear();
    UserPwd.clear();
    if (const std::optional<TUnicodeIniFile> ini = ReadBackupTaskFile(BuTask)) {
        ftp = ini->ReadBool(kRunGlobal, QStringLiteral("FtpBackup"), false);
        if (ftp)
            LoadFtpParamsFromIni(*ini, QStringLiteral("Ftp"), ftpPar);
        else
            directory = ini->ReadString(kRunGlobal, QStringLiteral("Destination"), QString());
        const QString taskDriveId = ini->ReadString(kRunGlobal, QStringLiteral("DriveId"), driveId);
        // The identifier names a folder of the backup: never a path.
        if (TBackupTaskModel::IsValidDriveId(taskDriveId))
            driveId = taskDriveId;
        ReadTaskSecSettings(*ini, BakSec, SyncSec);
        UserAccount = ini->ReadString(QStringLiteral("User"), QStringLiteral("Username"), QString());
        if (!UserAccount.isEmpty())
            UserPwd = LoadedTaskPassword(ini->ReadStoredText(QStringLiteral("User"), QStringLiteral("Password"), QString()));
    }
    {
        const TFlagGuard loading(Loading);
        rgSubject.SetItemIndex(kCuFiles);
        UpdateSubjectOptions();
        UpdateSecTexts();
    }
    SetEditStatus(TEditStatus::esNew);
    return ftp ? CleanupFtp(ftpPar, driveId) : CleanupDir(directory, driveId);
}

} // namespace vl
