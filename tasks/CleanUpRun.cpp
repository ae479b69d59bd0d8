// The cleanup runs: the steps every run shares (confirmation, log and mail,
// the deletion with its status page, the end), the local run with its
// deletion to the Trash or for good and the removal of emptied folders,
// and the starts (the unattended run of a task file, the Start button and
// the ways the window is opened).
#include "tasks/CleanUpDialog.h"

#include "tasks/ConfirmFiles.h"
#include "tasks/FileTransferList.h"
#include "tasks/TaskRuns.h"

#include "backup/BackupForm.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "ui/ProgressWindow.h"

#include <cmath>

namespace vl {

namespace {

const QString kErrorMark = QStringLiteral("  *** ");
const QString kInfoMark = QStringLiteral("  ==> ");
const QString kGroup = QStringLiteral("C");
constexpr TColor kColorOk = 0xA07000;
constexpr TColor kColorFailed = 255;

QString StatusHead()
{
    return QStringLiteral("  ") + Tr("Status: ");
}

QString RunAction()
{
    return Tr("Clean up backup directory");
}

QString FileCount(int AFiles)
{
    return CountText(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), AFiles);
}

QString DirCount(int ADirs)
{
    return CountText(Tr("No directory deleted"), Tr("1 directory deleted"), Tr("%u directories deleted"), ADirs);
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
    if (!Quiet)
        StatusWindow().ShowStatus(QPoint(), Tr("Scanning directories"), QString(), true, 10);
}

bool TCleanUpDialog::CloseScanStatus(bool Quiet)
{
    IStatusWindow &status = StatusWindow();
    const bool stopped = status.Stopped();
    if (!Quiet && status.Visible())
        status.Close();
    if (OnToFront)
        OnToFront();
    if (!stopped)
        return false;
    RunFailure = Tr("Canceled by user");
    BuMainForm().SetExitCode(5, 0);
    return true;
}

QString TCleanUpDialog::CleanupSyncText() const
{
    const int subject = rgSubject.ItemIndex();
    if (subject == kCuRootDirs || (subject == kCuSecCopies && cbSecAge.Checked()))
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
    request.Anzahl = ARun.Count;
    ARun.Proceed = ConfirmFileList(request, AList);
    if (!ARun.Proceed)
        ARun.Reason = Tr("Canceled by user");
}

void TCleanUpDialog::BeginCleanupReport(TCleanupRun &ARun)
{
    StartTime = Now();
    BuForm.BeginLog(StartTime, ARun.Title);
    BuForm.InitMail(MailMode, StartTime, RunAction(), ARun.Title);
}

void TCleanUpDialog::WriteCleanupHeader(const TCleanupRun &ARun, const QString &ADirectory)
{
    const QString directory = QStringLiteral("  ") + Tr("Directory: ") + ADirectory;
    BuForm.AddToMail(MailMode, directory);
    const int subject = rgSubject.ItemIndex();
    const QString mode = subject == kCuRootDirs   ? Tr("Delete root directories")
                         : subject == kCuSecCopies ? Tr("Delete security backups")
                                                   : Tr("Delete files");
    BuForm.WriteToLog(1, QStringLiteral("  ") + GuardedFormat(Tr("Mode: %s"), mode));
    QString selection = QStringLiteral("  ") + Tr("Selection: ") + ARun.AgeText;
    if (RFilter.Mode() != TFilterMode::fmOff)
        selection += QStringLiteral(" [") + FilterDescription(RFilter) + QLatin1Char(']');
    if (subject != kCuRootDirs && TypeMode() != kCuTypesAll)
        selection += QLatin1Char(' ') + ARun.TypesText;
    BuForm.WriteToLog(1, selection);
    BuForm.WriteToLog(1, directory);
    if (!ARun.SyncText.isEmpty()) {
        // The log names the whole compare folder.
        const QString sync = SyncMode() == kCuSyncDir
                                 ? GuardedFormat(Tr("will be synchronized with \"%s\""), cbSyncDir.Text())
                                 : ARun.SyncText;
        BuForm.WriteToLog(1, QStringLiteral("    ") + sync);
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
        BuForm.LastAppToFront();

        ARun.Files = ARun.Dirs = ARun.Errors = 0;
        ARun.PageResult = 2;
        const QString failure = ADelete(ARun);
        const bool dirs = rgSubject.ItemIndex() == kCuRootDirs;
        const QString files = FileCount(ARun.Files);
        const QString hint = Tr("Cleanup completed");
        if (!failure.isEmpty()) {
            progress.Terminate();
            ARun.Status = failure;
        } else if (ARun.Errors > 0) {
            const QString errors = CountText(QString(), Tr("1 error"), Tr("%u errors"), ARun.Errors);
            const QString line = dirs ? DirCount(ARun.Dirs) + QStringLiteral(" - ") + errors + QStringLiteral(" (") +
                                            files + QLatin1Char(')')
                                      : files + QStringLiteral(" - ") + errors;
            ARun.PageResult = progress.ShowStatus(TResultStatus::psError, hint, line, QString(), kColorFailed, ARun.Wait);
            ARun.Status = GuardedFormat(Tr("%u error(s) on deleting"), ARun.Errors);
            BuMainForm().SetExitCode(4, 0);
        } else if (progress.Stopped()) {
            progress.Terminate();
            ARun.Status = Tr("Canceled by user");
            BuMainForm().SetExitCode(5, 0);
        } else {
            const QString line = dirs ? DirCount(ARun.Dirs) + QStringLiteral(" (") + files + QLatin1Char(')') : files;
            ARun.PageResult = progress.ShowStatus(TResultStatus::psOK, hint, line, QString(), kColorOk, ARun.Wait);
            ARun.Status = Tr("OK");
            ARun.MailError = false;
        }
        shown = false;

        BuForm.WriteErrorSummary();
        const QString end =
            kInfoMark + Tr("End") + QStringLiteral(": ") + FormatDateTime(QStringLiteral("ddddd tt"), Now());
        BuForm.AddToMail(MailMode, end);
        BuForm.WriteToLog(1, end);
        ARun.StatusLine = StatusHead() + ARun.Status + QStringLiteral(" (") +
                          (dirs ? DirCount(ARun.Dirs) + QStringLiteral(" - ") : QString()) + files + QLatin1Char(')');
        BuForm.WriteToLog(1, ARun.StatusLine);
        if (ARun.PageResult & prLogShown) {
            BuForm.FlushLogFile(1);
            BuForm.ProtView(true, false);
        } else if (OnToFront) {
            OnToFront();
        }
    } catch (...) {
        // Whatever broke the deletion ends it; the mail report still goes.
        const QString text = TBackupForm::CurrentExceptionText();
        if (shown)
            progress.Terminate();
        ARun.PageResult = 0;
        ARun.Status = Tr("Unexpected error");
        ARun.MailError = true;
        BuForm.WriteToLog(1, kErrorMark + ARun.Status + QStringLiteral(" (") + text + QLatin1Char(')'));
        ARun.StatusLine = StatusHead() + ARun.Status;
        BuForm.WriteToLog(1, ARun.StatusLine);
        BuMainForm().SetExitCode(4, 0);
    }
}

TBuResult TCleanUpDialog::EndCleanupRun(TCleanupRun &ARun)
{
    if (!ARun.Proceed) {
        const QString line = kInfoMark + ARun.Reason;
        BuForm.AddToMail(MailMode, line);
        BuForm.WriteToLog(1, line);
        if (ARun.Status.isEmpty()) {
            ARun.Status = Tr("OK");
            ARun.MailError = false;
        }
        ARun.StatusLine.clear();
    }
    SendRunMail(BuForm, MailMode, MailData, StartTime, CJobName, Tr("Cleanup on "), ARun.StatusLine,
                StatusHead() + ARun.Status, ARun.MailError,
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
    // The progress window's pause and cancel between entries.
    ProcessMessages();
}

void TCleanUpDialog::LogCleanupError(const QString &AText, const QString &APath, const QString &AError)
{
    BuForm.WriteErrorToLog(1, kGroup, GuardedFormat(AText, APath), AError, QString());
}

} // namespace vl
