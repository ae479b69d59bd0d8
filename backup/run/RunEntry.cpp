// The ways into a backup run from outside the task window: DoBackupJob for
// the main window, the command line and the schedules, and the small
// helpers around a run (zip name, log destination, command text for logs).
#include "backup/run/BackupRun.h"
#include "backup/model/BackupTaskKeys.h"
#include "backup/run/MainServices.h"
#include "backup/run/RunContext.h"

#include "core/DateTime.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/RunQuestions.h"
#include "core/Settings.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/CryptoLibrary.h"
#include "platform/System.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"

#include <QStringList>

namespace vl {

namespace {

// Event entries of a task file that cannot be run (syslog carries the text:
// there are no message resources).
constexpr uint32_t kEventTaskFileMissing = 0xC000000E;
constexpr uint32_t kEventTaskFileInvalid = 0xC0000015;

} // namespace

// Opens the default log (level 1) for a task file that cannot be run and
// writes its header and start line; Nr and the path give the description.
void TBackupRun::OpenJobErrorLog(int Nr, const QString &ATaskPath, TInteraction InterAct)
{
    CheckLogError(OpenLogFile(1, QString(), false), IsPromptInteraction(InterAct));
    InitLog(Tr("Data backup"));
    BeginLog(Now(), RunDescription(Nr, ATaskPath));
}

TBuResult TBackupRun::DoBackupJob(int Nr, TInteraction InterAct, TThreadPriority Priority, const QString &ATaskPath)
{
    TBuResult result = TBuResult::brError;
    const bool quiet = IsQuietInteraction(InterAct);
    Request.JobTaskPath = ATaskPath;
    Request.JobLogFile.clear();
    Request.JobFailed = false;
    Request.JobFailCause.clear();
    struct TKeepFailedJob {
        TRunRequest &Form;
        ~TKeepFailedJob()
        {
            if (Form.JobFailed) {
                Form.FailedTaskPath = Form.JobTaskPath;
                Form.FailedLogFile = Form.JobLogFile;
                Form.FailedCauseTask = Form.JobTaskPath;
                Form.FailedCause = Form.JobFailCause;
            }
            Form.JobFailCause.clear();
        }
    } keepFailed{Request};
    // The task stays locked until its statistics are written back.
    const struct TLetGo {
        TBackupRun &Owner;
        ~TLetGo() { Owner.ReleaseTaskLock(); }
    } letGo{*this};
    try {
        Request.DoBackup = true;
        Host.ClearDirList();

        if (!XlFileExists(ATaskPath, true)) {
            // A folder named as the task is there, but is no task file.
            const bool folder = XlDirectoryExists(ATaskPath, true);
            BuMainForm().SetExitCode(folder ? 6 : 1, Nr);
            OpenJobErrorLog(Nr, ATaskPath, InterAct);
            const QString what = folder ? Tr("A folder, not a task file") : Tr("File not found");
            if (folder)
                Request.JobFailCause = what + QStringLiteral(": ") + ATaskPath;
            WriteToLog(1, QStringLiteral("  *** ") + FormatDateTime(QStringLiteral("ddddd tt"), Now()) +
                              QStringLiteral(" - ") + what + QStringLiteral(": ") + ATaskPath);
            if (InterAct == TInteraction::iaQuiet) {
                if (EventLogAvailable)
                    WriteEventLog(QStringLiteral("Velkor"), eltError, 1, kEventTaskFileMissing,
                                  {what + QStringLiteral(": ") + ATaskPath});
            } else {
                const QString prefix = Nr > 0 ? GuardedFormat(Tr("Automatic backup %u: "), Nr) : QString();
                ShowErrorBox(prefix + (folder ? what + QStringLiteral(":\r\n") + ATaskPath
                                              : GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), ATaskPath)),
                             IsPromptInteraction(InterAct) ? 0 : VlSettings.ViewSettings.AutoWaitTime);
            }
            CloseLogFile(true);
            return TBuResult::brError;
        }

        // From here on the prompt mode decides what the services may ask:
        // loading the task may ask as much as the run.
        const TRunQuestions questions(InterAct);
        if (quiet)
            BuMainForm().StartIconAnimate(QLatin1Char('B'));

        // What the services answer while the task loads (a damaged file, a
        // missing medium) has no log yet: it is kept for the log of a task
        // that cannot be run.
        QStringList loadLines;
        SetServiceLogSink([&loadLines](const QString &ALine) { loadLines << ALine; });
        bool loaded = false;
        try {
            // A task without a destination or a source has nothing to run;
            // every other key takes the format's default.
            loaded = BackupTaskHasRunKeys(ATaskPath) && Host.LoadTask(ATaskPath, true, InterAct);
        } catch (...) {
            // A file the loader cannot get through is as unusable as a
            // damaged one; and the sink must not outlive loadLines.
            loadLines << CurrentExceptionText();
        }
        SetServiceLogSink({});
        if (!loaded) {
            BuMainForm().StopIconAnimate(true);
            // A file that exists but cannot be run is an invalid task
            // configuration, not a success.
            BuMainForm().SetExitCode(6, Nr);
            OpenJobErrorLog(Nr, ATaskPath, InterAct);
            const QString line = Tr("Invalid task configuration") + QStringLiteral(": ") + ATaskPath;
            WriteToLog(1, QStringLiteral("  *** ") + line);
            for (const QString &cause : loadLines)
                WriteToLog(1, ServiceLogLine(cause));
            // The error log and stderr say why, not only that it failed.
            if (!loadLines.isEmpty())
                Request.JobFailCause = loadLines.join(QLatin1Char(' ')).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            if (quiet && EventLogAvailable) {
                QStringList strings{line};
                strings << loadLines;
                WriteEventLog(QStringLiteral("Velkor"), eltError, 1, kEventTaskFileInvalid, strings);
            }
            CloseLogFile(true);
            return TBuResult::brError;
        }

        Task.ActTaskName = ATaskPath;
        Host.ScanSourceDirs(Task.ScanDirs, !quiet);

        OpenRunLog(Task.LoadedTaskName, IsPromptInteraction(InterAct));
        const uint32_t logError = MainLogError;

        Request.ZipName = Task.MakeZipName(Request.CmdZip.isEmpty() ? Task.ZipNameEdit.Text() : Request.CmdZip);
        Request.CopyPriority = Priority;

        result = RunBackup(Nr, ATaskPath, InterAct);
        // The task's own log, not the mail's temporary one, could not be
        // made: nobody saw a message, so the exit code and stderr tell that
        // the run went without its log, and why (unless it failed anyway).
        if (logError != 0 && !IsPromptInteraction(InterAct) && ProgExitCode == 0) {
            Request.JobFailCause = Tr("Error opening log file!") + QLatin1Char(' ') + SystemErrorText(logError)
                                   + QStringLiteral(": ") + Task.LastLogFile;
            BuMainForm().SetExitCode(4, Nr);
        }
        // The result says what follows the run (shutdown, nothing): a
        // cancelled or failed run ends with "no action" as well.
        if (Run().BackedUp && result != TBuResult::brError && Request.ReplSourceDir.isEmpty())
            WriteTaskStatistics(ATaskPath);
    } catch (...) {
        // RunBackup catches its own; this is scanning, the task log or the
        // statistics.
        const QString text = CurrentExceptionText();
        result = TBuResult::brError;
        BuMainForm().SetExitCode(4, Nr);
        // Before the task log is open the line goes to the default log, so
        // that an exit code 4 is never left without its cause.
        if (ActMode == 0) {
            try {
                OpenJobErrorLog(Nr, ATaskPath, InterAct);
            } catch (...) {
            }
        }
        WriteToLog(1, QStringLiteral("  *** ") + Tr("Unexpected error during backup") + QStringLiteral(" (") + text +
                          QLatin1Char(')'));
    }
    BuMainForm().StopIconAnimate(true);
    CloseLogFile(true);
    return result;
}

void TBackupRun::OpenRunLog(const QString &ATaskFile, bool APrompt)
{
    const QString logName = ExpandTaskLogNameForDest(Task.TaskLogName, ATaskFile, Task.GetLogDestination());
    const bool mailLog = Task.MailMode != TMailMode::mmNone && Task.MailData.LogMode != TMailMode::mmNone;
    CheckLogError(OpenLogFile(Task.TaskProtMode, logName, mailLog), APrompt);
}

void TBackupRun::LastAppToFront()
{
    if (Request.OnLastAppToFront && BuMainForm().StatusStyle() == TStatusStyle::ssBehind)
        Request.OnLastAppToFront();
}

QString TBackupRun::CommandLineForLog(const QString &ACommand, int AStatus) const
{
    if (Task.CmdEnc == 1)
        return Tr("Hidden command line");
    if (AStatus < -1)
        return ACommand;
    return ExpandExecPlaceHolders(ACommand, AStatus == -1 ? QString() : QString::number(AStatus));
}

} // namespace vl
