// The end of a run: what the destination keeps of it (time stamp file,
// snapshot document, no empty folder), then the outcome: state, end line,
// program after the backup, status page or event-log entry, status lines,
// log display, schedule state, mail report and the result.
#include "backup/run/LogWriter.h"
#include "backup/run/RunContext.h"

#include "backup/run/DestPreparation.h"
#include "backup/run/MainServices.h"
#include "backup/run/TimeStampFile.h"
#include "core/FileErrors.h"
#include "core/FileStream.h"
#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/FtpUtils.h"
#include "engine/VssUtils.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "ui/ProgressWindow.h"

#include <QDir>

namespace vl {

namespace {

const QString kErrorMark = QStringLiteral("  *** ");
const QString kExtMark = QStringLiteral("  ### ");
const QString kInfoMark = QStringLiteral("  ==> ");
const QString kGroup = QStringLiteral("B");
const QString kVssDocName = QStringLiteral("VssBackupDoc.xml");
// Cancelled runs and runs that did not complete without a status page.
constexpr uint32_t kEventRunFailed = 0xC0000011;
constexpr TColor kColorFailed = 255;
constexpr TColor kColorOk = 0x503000;

bool SameDir(const QString &A, const QString &B)
{
    return QDir::cleanPath(A) == QDir::cleanPath(B);
}

void WriteRunEvent(const QString &AText)
{
    if (EventLogAvailable && EventSourceExists(QStringLiteral("Velkor")))
        WriteEventLog(QStringLiteral("Velkor"), eltError, 1, kEventRunFailed, AText.split(QStringLiteral("\r\n")));
}

// Whether the program after the backup runs for this state and its
// condition bits.
bool PostProgramRuns(int AState, int ABits, int ACopied)
{
    if (AState == 0)
        return !(ACopied == 0 && (ABits & kSkipAfterIdle));
    if (AState == 2 || AState == 5)
        return !(ABits & kSkipAfterCancel);
    return !(ABits & kSkipAfterErrors);
}

} // namespace

// The status window shows the folder on a line of its own; the status
// line of the log and mail has no line break of the program's own, so only
// the folder's name, a value from outside, is ever escaped there.
void TBackupRun::SetDirNotCreatedStatus(TRunContext &R, const QString &ADir)
{
    R.StatusText = GuardedFormat(Tr("Could not create directory:\r\n\"%s\""), ADir);
    R.StatusLine = GuardedFormat(Tr("Could not create directory: \"%s\""), ADir);
}

void TBackupRun::FinishRunDestination(TRunContext &R)
{
    if (!R.DestReady)
        return;
    if (R.CycleFolderFailed) {
        const QString line = kErrorMark + GuardedFormat(Tr("Could not create directory: \"%s\""), R.BaseDir);
        AddToMail(Task.MailMode, line);
        WriteToLog(1, line);
        if (R.StatusText.isEmpty())
            SetDirNotCreatedStatus(R, R.BaseDir);
        return;
    }

    // The stamp says "everything up to the start time is in the
    // destination": a cancelled or incomplete run must not claim that.
    const bool complete = Request.BuStatus == TBuStatus::bsOK && R.StatusText.isEmpty();
    const bool withDoc = R.VssThread && !R.VssDocument.isEmpty() && !Task.IsSingleZip();

    if (Task.BuFtp) {
        if (!R.FTP)
            return;
        if ((Task.ClearDest || Task.WriteTsFile) && complete) {
            const int32_t code = WriteFtpTimeStamp(*R.FTP, R.StartTime);
            if (code != 0) {
                WriteErrorToLog(1, kGroup, FileErrorMessage(code, TimeStampFileName(QString())));
                ++R.Count.ErrorCount;
            }
        }
        if (withDoc) {
            if (!R.EntryDestBase.isEmpty())
                R.FTP->ChangeToNewDir(R.EntryDestBase);
            const int32_t code = R.FTP->CopyFile(R.VssDocument, kVssDocName);
            if (code != 0)
                WriteErrorToLog(1, kGroup, FileErrorMessage(code, kVssDocName));
        }
        return;
    }

    if (!XlDirectoryExists(R.BaseDir, true))
        return;
    const QString base = WithTrailingDelimiter(R.BaseDir);
    if (!R.Alternating && IsDestinationEmpty(R.BaseDir)) {
        const QString stamp = TimeStampFileName(base);
        if (XlFileExists(stamp, false))
            FileDelete(stamp);
        // An undated destination named by the user stays; dated folders
        // would pile up empty.
        if (!(SameDir(R.BaseDir, R.DestDir) && !HasDateTimePlaceHolder(Task.BuZiel.Text())))
            XlRemoveDirectory(R.BaseDir);
        return;
    }

    if ((R.Alternating || Task.ClearDest || Task.WriteTsFile) && complete) {
        // The entries' copies must be on disk before the stamp claims them.
        // Without the stamp the next full backup may clear once more:
        // an error of the run, not an OK with an error line.
        const uint32_t code = SyncFileSystem(R.BaseDir);
        if (code != 0) {
            WriteErrorToLog(1, kGroup, FileErrorMessage(MakeFileError(feCreateFile), TimeStampFileName(base)),
                            int(code));
            ++R.Count.ErrorCount;
        } else {
            WriteDestTimeStamp(base, R.StartTime); // a failure counts into ErrorCnt
        }
    }
    if (withDoc) {
        try {
            XlCopyFileWithAttributes(R.VssDocument, WithTrailingDelimiter(R.EntryDestBase) + kVssDocName, -1, 0);
        } catch (const ECopyError &e) {
            WriteErrorToLog(1, kGroup, QString::fromStdString(e.what()));
        }
    }
    if (!SameDir(R.LastEntryDest, R.BaseDir) || Task.IsOneFolder()) {
        TFileTime ft = 0;
        UtcDateTimeToFileTime(ft, R.StartTime); // the local time as it is
        const uint32_t code = SetDirectoryTime(R.BaseDir, ft, true);
        if (code != 0)
            WriteErrorToLog(
                6, kGroup,
                FileErrorMessage(MakeFileError(feSetTimestamp, ecWarning), R.BaseDir, FormatTimeStamp(R.StartTime)),
                int(code));
    }
}

void TBackupRun::CompleteRun(TRunContext &R)
{
    IProgressWindow &progress = ProgressWindow();

    // ---- End of the work ----
    if (R.VssThread) {
        Request.ReplSourceDrv.clear();
        WriteToLog(1, kExtMark + GuardedFormat(Tr("Deleting the snapshot of %s"), R.VssDrive));
        std::shared_ptr<TVssThread> thread = std::move(R.VssThread);
        R.VssThread.reset();
        // The thread goes with `thread`, also when the release raises.
        thread->DeleteShadowCopy();
    }
    if (Task.BuFtp && R.FTP) {
        try {
            R.FTP->Disconnect();
        } catch (...) {
            // The run's data is written; a failing goodbye changes nothing.
        }
        R.FTP->SetWriteLogFile(false);
    }
    R.EndTime = Now();

    // Errors and warnings counted outside the walk of the entries (link
    // information, archive rotation, synchronisation, time-stamp file) are
    // the run's as well.
    R.Count.ErrorCount += R.ErrorCnt;
    R.Count.WarningCount += R.WarningCnt;
    R.ErrorCnt = 0;
    R.WarningCnt = 0;

    const TRunContext::TCounters &c = R.Count;
    if (Request.BuStatus != TBuStatus::bsOK)
        R.State = 5;
    else {
        R.State = ProgExitCode;
        if (R.State == 0 && (!R.StatusText.isEmpty() || c.WarningCount + c.ErrorCount > 0))
            R.State = 4;
    }

    BuMainForm().RestoreApplication();
    const QString endLine = kInfoMark + Tr("End") + QStringLiteral(": ") +
        FormatDateTime(QStringLiteral("ddddd tt"), R.EndTime) + QStringLiteral(" - ") + R.Description;
    WriteToLog(1, endLine);
    R.EndLogged = true;
    AddToMail(Task.MailMode, endLine);

    // ---- Program after the backup ----
    if (Task.cbPostC.Checked()) {
        if (PostProgramRuns(R.State, Task.BuPostCmd.ErrorLevel, c.CopiedCount)) {
            ShowExtProgPrompt(Tr("External program after backup"), CommandLineForLog(Task.BuPostCmd.Command, -1));
            TExtProgResult res;
            RunExternalProgram(Task.BuPostCmd, R.IaMode, R.State, res);
            const QString forState = CommandLineForLog(Task.BuPostCmd.Command, R.State);
            switch (res.State) {
            case TExtProgState::epDone:
                AddToMail(Task.MailMode, kExtMark + GuardedFormat(Tr("External program was successful: %s"), forState));
                break;
            case TExtProgState::epFailed:
                AddToMail(Task.MailMode,
                          kExtMark + GuardedFormat(Tr("Error executing:%s%s"), QStringLiteral(" "), forState));
                break;
            case TExtProgState::epErrorLevel:
                AddToMail(Task.MailMode,
                          kExtMark +
                              GuardedFormat(Tr("Error executing:%s%s"), QStringLiteral(" "),
                                            CommandLineForLog(Task.BuPostCmd.Command, -1)) +
                              QStringLiteral(" (") + GuardedFormat(Tr("Returned errorlevel = %u"), unsigned(res.Code)) +
                              QLatin1Char(')'));
                break;
            case TExtProgState::epNotFound:
                AddToMail(Task.MailMode,
                          kExtMark +
                              GuardedFormat(Tr("External program not found:%s%s"), QStringLiteral(" "), forState));
                break;
            case TExtProgState::epNotRun: break;
            }
            // A program that was not started (no command) did not fail.
            if (res.State != TExtProgState::epDone && res.State != TExtProgState::epNotRun)
                R.ExtProgFailed = true;
            progress.SetLockStatus(0);
        } else {
            WriteToLog(1,
                       kExtMark + Tr("External program after backup") + QLatin1Char(' ') + Tr("was skipped") +
                           QStringLiteral(" [") + QString::number(R.State) + QLatin1Char(']'));
        }
    }

    ClearKeepAwake();
    R.SubAction = SubsequentActionResult(Request.BuAction);

    // ---- Final status ----
    const bool quiet = R.AutoClose == -1;
    QString T = FilesCopiedText(c.CopiedCount, c.FileCount, c.CopiedBytes, c.TotalBytes);
    QString S;
    if (Request.BuStatus != TBuStatus::bsOK) {
        const QString cause = Request.BuStatus == TBuStatus::bsFull ? Tr("Canceled because of full destination volume")
            : Request.BuStatus == TBuStatus::bsBroken               ? Tr("FTP connection lost!")
            : Request.BuStatus == TBuStatus::bsTimeout ? Tr("Canceled because of repeated time-outs while copying")
                                               : Tr("Canceled by user");
        S = cause;
        AddToMail(Task.MailMode, kErrorMark + cause);
        BuMainForm().SetExitCode(5, R.Nr);
        if (!quiet)
            R.SubAction =
                ShowRunStatus(TResultStatus::psCancel, Tr("Backup completed"), R.AutoClose, kColorFailed, c.TotalBytes,
                              c.FileCount, cause + QStringLiteral(" - ") + T, QStringLiteral(" "));
        else
            WriteRunEvent(cause);
    } else {
        const QString first =
            R.SyncErrors ? Tr("Warning: There were errors during synchronization!") : QStringLiteral(" ");
        if (R.StatusText.isEmpty() && c.WarningCount == 0 && c.ErrorCount == 0) {
            if (R.SyncOnly && R.SyncDelCount > 0)
                T += QStringLiteral(" (") + DeletedFilesText(R.SyncDelCount) + QLatin1Char(')');
            R.SubAction = ShowRunStatus(TResultStatus::psOK, Tr("Backup completed"), R.AutoClose, kColorOk,
                                        c.TotalBytes, c.FileCount, T, first);
            R.StatusText = Tr("OK");
            R.Result = TBuResult::brOK;
            R.BackedUp = R.DestReady;
        } else if (R.StatusText.isEmpty()) {
            if (c.ErrorCount == 0)
                R.StatusText = CountText(QString(), Tr("1 warning"), Tr("%u warnings"), c.WarningCount);
            else {
                R.StatusText = CountText(QString(), Tr("1 error"), Tr("%u errors"), c.ErrorCount);
                if (c.ErrorBytes > 0)
                    R.StatusText += QStringLiteral(" (") + ByteSizeText(false, c.ErrorBytes) + QLatin1Char(')');
            }
            R.StatusText += Tr(" during backup");
            if (c.ErrorCount > 0 && ProgExitCode == 0)
                BuMainForm().SetExitCode(4, R.Nr);
            if (quiet) {
                WriteRunEvent(R.StatusText);
                R.SubAction = progress.Terminate();
            } else
                R.SubAction = ShowRunStatus(c.ErrorCount == 0 ? TResultStatus::psWarning : TResultStatus::psError,
                                            Tr("Backup completed"), R.AutoClose, kColorFailed, c.TotalBytes,
                                            c.FileCount, R.StatusText + QStringLiteral(" - ") + T, first);
            R.Result = TBuResult::brOK;
            // Warnings name what is never backed up (a socket, a device);
            // an error leaves a selected file without its copy.
            R.BackedUp = R.DestReady && c.ErrorCount == 0;
        } else {
            if (ProgExitCode == 0)
                BuMainForm().SetExitCode(4, R.Nr);
            if (quiet)
                WriteRunEvent(R.StatusText);
            else
                R.SubAction = ShowRunStatus(TResultStatus::psError, Tr("Backup completed"), R.AutoClose, kColorFailed,
                                            0, 0, R.StatusText, QString());
        }
        S = R.StatusLine.isEmpty() ? R.StatusText : R.StatusLine;
    }

    // ---- Network share of the task's account ----
    QString share, user;
    if (GetConnectedUser(user)) {
        const int32_t code = DisconnectNetworkShare(share, user);
        if (code == 0)
            WriteToLog(1,
                       kInfoMark + GuardedFormat(Tr("Connection as \"%1:s\" to \"%0:s\" was terminated"), share, user));
        else if (code > 0)
            WriteToLog(1,
                       kErrorMark +
                           GuardedFormat(Tr("Error on terminating the connection as \"%1:s\" to "
                                            "\"%0:s\": %2:s"),
                                         share, user, SystemErrorText(uint32_t(code))));
    }

    // ---- Status lines ----
    const QString head = QStringLiteral("  ") + Tr("Status: ");
    const QString pad(head.length(), QLatin1Char(' '));
    QStringList lines;
    lines << head + S + QStringLiteral(" - ") + Tr("Elapsed time: ") + ElapsedTimeText(R.EndTime - R.StartTime);
    lines << pad + Tr("Backup: ") + T;
    if (R.SyncOnly)
        lines << pad + Tr("Synchronization: ") + DeletedFilesText(R.SyncDelCount);
    for (const QString &line : lines)
        WriteToLog(1, line);
    R.ResultLogged = true;
    const QString mailText = lines.join(QStringLiteral("\r\n"));

    if (R.SubAction & prLogShown) {
        if (CurrentLogMode() > 0) {
            FlushLogFile(1);
            Host.ProtView(false, false);
        } else
            ShowInfoBox(Tr("No log available!"), 0);
        R.SubAction &= ~prLogShown;
    }

    QString actionText;
    switch (R.SubAction) {
    case prShutdown: actionText = Tr("The system will be shut down!"); break;
    case prLogOff: actionText = Tr("The user will be logged off!"); break;
    case prStandby: actionText = Tr("The system will enter the standby state!"); break;
    case prHibernate: actionText = Tr("The system will enter the hibernate state!"); break;
    default: break;
    }
    if (!actionText.isEmpty()) {
        WriteToLog(1, kInfoMark + actionText);
        AddToMail(Task.MailMode, kInfoMark + actionText);
    }

    // ---- Last backup, schedule state ----
    Task.lblLastSave.SetVisible(true);
    if (R.Result == TBuResult::brError)
        Host.RestoreDirCounters();
    else {
        // The page's "last backup" is what a save of the task stores: it
        // moves only with a run that backed up what it selected.
        const QString started = FormatDateTime(QStringLiteral("ddddd tt"), R.StartTime);
        TAutoTask *entry = R.Nr > 0 ? (R.AutoTask ? R.AutoTask : ScheduleEntry(R.Nr)) : nullptr;
        if (R.Nr <= 0) {
            if (R.BackedUp)
                Task.LastBuTime.SetCaption(started);
        } else if (entry) {
            if (entry->SchedProps.StepMode > 0)
                entry->SchedProps.LastZyk = entry->SchedProps.AktZyk;
            entry->LastTime = R.StartTime;
            if (Task.LoadedTaskName == entry->TaskPath && R.BackedUp)
                Task.LastBuTime.SetCaption(started);
        }
    }

    if (R.ExtProgFailed)
        S += QStringLiteral(" (") + Tr("External program failed") + QLatin1Char(')');

    try {
        SendMail(Task.MailMode, Task.MailData, R.StartTime, R.EndTime, Task.LoadedTaskName, Tr("Backup on "), mailText, head + S,
                 c.ErrorCount > 0 || R.Result == TBuResult::brError, R.IaMode);
    } catch (const std::exception &e) {
        WriteToLog(
            1, kErrorMark + Tr("Sending mail") + QStringLiteral(" (") + QString::fromUtf8(e.what()) + QLatin1Char(')'));
    }

    R.Result = ProgressResultToBuResult(R.SubAction);
}

void TBackupRun::WriteTaskStatistics(const QString &AFileName)
{
    const QString failed = Task.WriteTaskStatistics(AFileName, Run().StartTime);
    if (failed.isEmpty())
        return;
    if (fProt && fProt->IsOpen()) {
        WriteToLog(failed);
        return;
    }
    // The run has closed its log by now: the line goes to its end, where
    // the user reads why the task file kept its counts.
    if (Request.JobLogFile.isEmpty())
        return;
    TLogWriter log;
    if (log.Open(Request.JobLogFile) == 0)
        log.WriteLine(failed);
}

} // namespace vl
