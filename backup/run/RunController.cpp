// One backup run from its first step to its result: the order of the
// phases (RunStartup.cpp to RunCompletion.cpp), the ways a run ends early,
// the exit code, and the release of everything the run holds.
#include "backup/run/RunContext.h"
#include "backup/run/LogWriter.h"

#include "backup/run/DestPreparation.h"
#include "backup/run/MainServices.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/FileStream.h"
#include "core/LockFile.h"
#include "core/MessageService.h"
#include "core/NetShares.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Placeholders.h"
#include "core/RunQuestions.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/VssUtils.h"
#include "engine/ZipWrite.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "platform/TaskLock.h"
#include "platform/TermSignal.h"
#include "ui/ProgressWindow.h"

#include <cmath>
#include <utility>
#include <exception>

namespace vl {

namespace {

constexpr TColor kErrorColor = 255;

const QString kErrorPrefix = QStringLiteral("  *** ");

int AutoCloseValue(TInteraction AMode)
{
    switch (AMode) {
    case TInteraction::iaDelay:
        return VlSettings.ViewSettings.AutoWaitTime;
    case TInteraction::iaQuiet:
        return -1;
    case TInteraction::iaErrorPrompt:
        return VlSettings.ViewSettings.AutoWaitTime + 4096;
    case TInteraction::iaQuietError:
        return -2;
    default:
        return 0;
    }
}

// The lock file of the run. A file left behind by a run that was killed
// is taken over (with a log line); one held by a running backup is left
// alone and the run goes on without a lock. A settings folder that does not
// exist yet (settings named elsewhere on a fresh account) is made for it,
// the owner's only, as every settings folder is.
bool TakeRunLock(TBackupRun &AForm, const QString &ATaskPath)
{
    if (SettingsFolder.isEmpty())
        return false;
    const QString folder = WithTrailingDelimiter(SettingsFolder);
    MakePrivateDirs(folder);
    if (CreateLockFile(folder, ATaskPath))
        return true;
    QString owner;
    TDateTime lockTime = 0;
    if (!LockFileExists(folder) || !ReadLockFile(folder, owner, lockTime))
        return false;
    AForm.WriteToLog(1, kErrorPrefix + GuardedFormat(Tr("Lock file of an interrupted run was removed: %s"), owner));
    return CreateLockFile(folder, ATaskPath);
}

// One run of a task at a time, whatever name it was started by, from
// whichever session, and however its file was saved since
// (platform/TaskLock.h). False when the run must not go on: the log line
// says whether another run of the task, another program or another user
// holds its lock. Where the task-lock folder cannot be used the run goes
// on, guarded by the task file's own lock alone, and AUnguarded says why,
// for the log once it is begun.
bool TakeTaskLock(TBackupRun &AForm, TTaskLock &ALock, const QString &ATaskPath, const QString &ADescription,
                  TDateTime AStartTime, QString &AUnguarded, QString &ACause)
{
    if (ATaskPath.isEmpty())
        return true;
    QString error;
    const QString folder = TTaskLock::Folder(error);
    const TTaskLock::TResult r = ALock.Take(folder, ATaskPath);
    if (r == TTaskLock::TResult::trTaken)
        return true;
    if (r == TTaskLock::TResult::trUnguarded) {
        AUnguarded = kErrorPrefix + Tr("The task is not guarded against a second run") + QStringLiteral(": ")
                     + (folder.isEmpty() ? error : ALock.Error());
        return true;
    }
    AForm.BeginLog(AStartTime, ADescription);
    const bool run = r == TTaskLock::TResult::trRunning || (r == TTaskLock::TResult::trOtherUser && ALock.HolderIsRun());
    ACause = run ? Tr("The task is already running") : Tr("The task is locked by another program");
    if (r == TTaskLock::TResult::trRunning) {
        AForm.WriteToLog(1, kErrorPrefix + Tr("The task is already running") + QStringLiteral(": ") + ATaskPath);
        return false;
    }
    const QString pid = QString::number(ALock.HolderPid());
    if (r == TTaskLock::TResult::trOtherUser) {
        AForm.WriteToLog(
            1, kErrorPrefix
                   + (ALock.HolderIsRun()
                          ? GuardedFormat(Tr("The task is already running for user %s (process %s): %s"),
                                          ALock.HolderUser(), pid, ATaskPath)
                          : GuardedFormat(Tr("The task is locked by a program of user %s (process %s): %s"),
                                          ALock.HolderUser(), pid, ATaskPath)));
        return false;
    }
    // The file locked, and the task when that is another file.
    AForm.WriteToLog(1, kErrorPrefix
                            + (ALock.HolderPid() > 0
                                   ? GuardedFormat(Tr("The task is locked by another program (process %s): %s"), pid,
                                                   ALock.LockPath())
                                   : GuardedFormat(Tr("The task is locked by another program: %s"), ALock.LockPath()))
                            + (ALock.LockPath() == ATaskPath ? QString() : QStringLiteral(" - ") + ATaskPath));
    return false;
}

} // namespace

TAutoTask *TBackupRun::ScheduleEntry(int Nr)
{
    return Nr > 0 ? BuMainForm().AutoTask(Nr - 1) : nullptr;
}

QString TBackupRun::CurrentExceptionText()
{
    try {
        throw;
    } catch (const EZipError &e) {
        // Zip codes are no system error numbers: the writer's own text.
        return e.Message();
    } catch (const EInOutError &e) {
        return SystemErrorText(e.ErrorCode());
    } catch (const EOSError &e) {
        return SystemErrorText(e.ErrorCode());
    } catch (const EExtFileStreamError &e) {
        return SystemErrorText(uint32_t(e.ErrorCode()));
    } catch (const Exception &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return Tr("Unknown error");
    }
}

TBackupRun::TBackupRun(TBackupTaskModel &ATask, TRunRequest &ARequest, IRunHost &AHost)
    : Task(ATask), Request(ARequest), Host(AHost)
{
}

TBackupRun::~TBackupRun()
{
    // A copy worker still held (a run ended unexpectedly) is let go:
    // dropped unstopped, it would never end.
    ReleaseRunControl();
    StopCopyWorker();
}

TBackupRun::TRunContext &TBackupRun::Run()
{
    return const_cast<TRunContext &>(std::as_const(*this).Run());
}

const TBackupRun::TRunContext &TBackupRun::Run() const
{
    if (!FRun)
        FRun = std::make_unique<TRunContext>();
    return *FRun;
}

TBackupRun::TRunContext &TBackupRun::NewRun()
{
    // Reset in place: a reference to the run object stays valid and sees
    // the new run. A copy worker still held (the last run's clean-up
    // failed) is let go first: dropped unstopped, it would never end.
    if (FRun) {
        StopCopyWorker();
        *FRun = TRunContext();
    } else {
        FRun = std::make_unique<TRunContext>();
    }
    // The walk's queued work (source deletions, archive-bit resets, pending
    // copies) belongs to the run that queued it: a run ended by an exception
    // must not hand it to the next task.
    EngineState.reset();
    LogHold = nullptr;
    return *FRun;
}

TBuResult TBackupRun::RunBackup(int Nr, const QString &ATaskPath, TInteraction IaMode)
{
    // Every run starts from a fresh run object: nothing of the previous
    // run of this form carries over.
    TRunContext &R = NewRun();
    R.Nr = Nr;
    R.TaskPath = ATaskPath;
    R.IaMode = IaMode;
    R.AutoTask = ScheduleEntry(Nr);
    LogBegin.clear();
    // Asked to end before this run began (an earlier run of the list had
    // done its work when the request came): it is not begun, and says so.
    if (TerminationRequested()) {
        InitLog(Tr("Data backup"));
        R.StartTime = Now();
        R.Description = RunDescription(Nr, ATaskPath);
        BeginLog(R.StartTime, R.Description);
        WriteToLog(1, kErrorPrefix + Tr("Canceled by user"));
        Request.BuStatus = TBuStatus::bsCancelAll;
        BuMainForm().SetExitCode(5, Nr);
        LogEarlyEnd(R);
        return TBuResult::brError;
    }
    // The run's prompt mode decides, once, what the services may ask.
    const TRunQuestions questions(IaMode);

    // What the headless services answer for the user goes into the log, so
    // that an unattended run shows which questions it could not ask.
    SetServiceLogSink([this](const QString &ALine) { WriteToLog(1, ServiceLogLine(ALine)); });
    int step = 0;
    try {
        RunPhases(R, step);
    } catch (...) {
        const QString text = CurrentExceptionText();
        try {
            HandleUnexpectedRunError(R, text, step >= 8);
        } catch (...) {
            BuMainForm().SetExitCode(4, R.Nr);
        }
    }
    try {
        LogEarlyEnd(R);
    } catch (...) {
        // The log's last lines are all it adds; the result stands.
    }
    try {
        CleanUpRun(R);
    } catch (...) {
        // The clean-up frees what it can; a failure there changes no result.
    }
    SetServiceLogSink({});
    return R.Result;
}

void TBackupRun::RunPhases(TRunContext &R, int &AStep)
{
    // 1. Counters saved, header.
    AStep = 1;
    Host.SaveDirCounters();
    InitLog(Tr("Data backup"));

    // 2. Awake for the whole run.
    AStep = 2;
    SetKeepAwake(!Task.DisplayOff, Tr("Backup is running"));

    // 3. Description, configuration.
    AStep = 3;
    R.Description = RunDescription(R.Nr, R.TaskPath);
    const QString destText = Task.BuFtp ? Task.edtFtp.Text() : Task.BuZiel.Text();
    const bool configured = !destText.isEmpty() && Task.SelectedDirBox.Count() > 0;

    // 4. Run state.
    AStep = 4;
    R.StartTime = Now();
    R.SavedSuspTime = R.StartTime;
    R.TimeOutCount = Task.TimeOutMax;
    Heute = std::floor(R.StartTime);
    Request.ActPwd.clear();
    Request.BuStatus = TBuStatus::bsOK;

    // 5. Not configured: one line, no lock, no mail.
    AStep = 5;
    if (!configured) {
        BeginLog(R.StartTime, R.Description);
        // The reason follows the line, so the log says what to mend.
        const QString reason = destText.isEmpty() ? Tr("no destination") : Tr("no source entry");
        WriteToLog(1, kErrorPrefix + Tr("Invalid task configuration") + QStringLiteral(": ") + R.TaskPath
                          + QStringLiteral(" - ") + reason);
        BuMainForm().SetExitCode(6, R.Nr);
        return;
    }
    // A relative destination would lie below whatever folder the program
    // was started in (the agent's, a cron job's), its log below the
    // settings folder: the task names its destination from the root.
    if (!Task.BuFtp) {
        const QString dest =
            ExpandDestPlaceHolders(ExpandModePlaceholder(destText, 0), Task.GetSourceVolumeName(), 0);
        if (!dest.startsWith(QLatin1Char('/')) && !dest.startsWith(QLatin1Char(':'))) {
            BeginLog(R.StartTime, R.Description);
            const QString reason = GuardedFormat(
                Tr("the destination \"%s\" is no absolute path (it starts with \"/\", a volume label or a placeholder)"),
                destText);
            WriteToLog(1, kErrorPrefix + Tr("Invalid task configuration") + QStringLiteral(": ") + R.TaskPath
                              + QStringLiteral(" - ") + reason);
            BuMainForm().SetExitCode(6, R.Nr);
            return;
        }
    }
    // Two entries named alike would meet in one destination folder, where
    // the second one's clearing or synchronisation deletes the first one's
    // backup. The editor refuses such a task; a task file from elsewhere is
    // refused here before anything is written.
    const auto [first, second] = Task.FindDuplicateLastDirNames(true);
    if (first >= 0) {
        BeginLog(R.StartTime, R.Description);
        const QString reason =
            GuardedFormat(Tr("the entries \"%s\" and \"%s\" would share the destination folder \"%s\""),
                          Task.SelectedDirBox.Objects(first).SPath, Task.SelectedDirBox.Objects(second).SPath,
                          LastPathElement(Task.SelectedDirBox.Objects(second).SPath));
        WriteToLog(1, kErrorPrefix + Tr("Invalid task configuration") + QStringLiteral(": ") + R.TaskPath
                          + QStringLiteral(" - ") + reason);
        BuMainForm().SetExitCode(6, R.Nr);
        return;
    }

    // Another run of this task is under way: both would write the same
    // temporary and final names, so this one ends before it writes.
    QString unguarded;
    if (!TakeTaskLock(*this, R.TaskLock, R.TaskPath, R.Description, R.StartTime, unguarded, R.EarlyCause)) {
        // stderr and the error log name the cause, not a cancel.
        Request.JobFailCause = R.EarlyCause;
        BuMainForm().SetExitCode(5, R.Nr);
        return;
    }

    // 6. Lock file.
    AStep = 6;
    R.LockTaken = TakeRunLock(*this, R.TaskPath);

    // 7. Encryption password; without one the run is cancelled.
    AStep = 7;
    if (!GetRunPassword(R)) {
        WriteToLog(1, kErrorPrefix + Tr("Canceled by user"));
        if (!Request.Visible && !PasswordsCanBeAsked())
            R.EarlyCause = Tr("No encryption password available for an unattended run");
        BuMainForm().SetExitCode(5, R.Nr);
        return;
    }

    // 8. Encryption, interaction, mode.
    AStep = 8;
    SetUpRunEncryption(R);
    R.AutoClose = AutoCloseValue(R.IaMode);
    R.Prompting = IsPromptInteraction(R.IaMode);
    R.MayAsk = R.Prompting || R.IaMode == TInteraction::iaQuietError;
    Heute = std::floor(Now());
    R.SyncOnly = Task.SyncMode >= 1 && Task.MirrorsSourceFolders(Task.SelectedDirBox.Count());
    SetRunMode(R);

    // 9. Mail body, start line, header lines.
    AStep = 9;
    WriteRunHeader(R);
    if (!unguarded.isEmpty())
        WriteToLog(1, unguarded);

    // 10. Time slot of the command line.
    AStep = 10;
    CheckCmdTimeSlot(R);

    // 11. Progress window, destination text, program before.
    AStep = 11;
    if (!R.Abort) {
        ShowRunProgress(R);
        ExpandRunDestination(R);
        RunProgramBefore(R);
    }

    // 12. A start-up phase failed: end line, failed-run mail, exit code 4.
    AStep = 12;
    if (R.Abort) {
        WriteToLog(3, QString());
        const QString endLine = QStringLiteral("  ==> ") + Tr("End") + QStringLiteral(": ") +
                                FormatDateTime(QStringLiteral("ddddd tt"), Now()) + QStringLiteral(" - ") +
                                R.Description;
        WriteToLog(1, endLine);
        R.EndLogged = true;
        AddToMail(Task.MailMode, endLine);
        SendMail(Task.MailMode, Task.MailData, R.StartTime, Now(), Task.LoadedTaskName, Tr("Backup on "), Tr("Backup was canceled!"),
                 Tr("Canceled by user"), true, R.IaMode);
        // A cancel (a signal to end during the program before) is no error
        // of the run: its status line says so, as its exit code does.
        const bool cancelled = Request.BuStatus == TBuStatus::bsCanceled || Request.BuStatus == TBuStatus::bsCancelAll;
        BuMainForm().SetExitCode(cancelled ? 5 : 4, R.Nr);
        return;
    }

    // 13. Snapshot.
    AStep = 13;
    CreateRunShadowCopy(R);

    // 14. Total amount, destination.
    AStep = 14;
    ShowRunTotal(R);
    SetUpRunDestination(R);

    // 15. Cycle folder and the source entries.
    AStep = 15;
    if (R.DestReady) {
        SetUpCycleFolder(R);
        if (!R.CycleFolderFailed) {
            BackupSourceEntries(R);
            FinishRunArchive(R);
        }
        FinishRunDestination(R);
    }

    // 16. Completion.
    AStep = 16;
    // State, exit code (5 cancelled; 4 errors or an incomplete backup
    // while the code is still 0) and the result are the completion's.
    CompleteRun(R);
}

void TBackupRun::HandleUnexpectedRunError(TRunContext &R, const QString &AText, bool AShowStatus)
{
    R.BackedUp = false;
    // The writer may hold a half-written archive open: it goes first.
    R.ZipArchive.reset();
    // Copies still in flight are taken back; the error lines go straight
    // to the log.
    AbandonCopiesInFlight();
    // From the mode, not R.AutoClose: an error early in step 8 comes before
    // that is set, and a quiet run must not get a page that waits.
    if (AShowStatus)
        ShowRunStatus(TResultStatus::psError, Tr("Backup completed"), AutoCloseValue(R.IaMode), kErrorColor, 0, 0,
                      Tr("Unexpected error during backup"), QString());
    WriteToLog(1, kErrorPrefix + Tr("Unexpected error during backup") + QStringLiteral(" (") + AText +
                      QLatin1Char(')'));
    BuMainForm().SetExitCode(4, R.Nr);
}

void TBackupRun::LogEarlyEnd(TRunContext &R)
{
    if (LogBegin.isEmpty() || R.ResultLogged)
        return;
    const TDateTime end = Now();
    if (!R.EndLogged) {
        WriteToLog(1, QStringLiteral("  ==> ") + Tr("End") + QStringLiteral(": ")
                          + FormatDateTime(QStringLiteral("ddddd tt"), end) + QStringLiteral(" - ") + R.Description);
        R.EndLogged = true;
    }
    const QString cause = !R.EarlyCause.isEmpty() ? R.EarlyCause
                          : ProgExitCode == 5    ? Tr("Canceled by user")
                                                 : TaskErrorText(ProgExitCode);
    const TDateTime start = R.StartTime > 0 ? R.StartTime : end;
    WriteToLog(1, QStringLiteral("  ") + Tr("Status: ") + cause + QStringLiteral(" - ") + Tr("Elapsed time: ")
                      + ElapsedTimeText(end - start));
    R.ResultLogged = true;
}

bool TBackupRun::ResultLogged() const
{
    return FRun && FRun->ResultLogged;
}

void TBackupRun::ReleaseTaskLock()
{
    if (FRun)
        FRun->TaskLock.Release();
}

void TBackupRun::CleanUpRun(TRunContext &R)
{
    ReleaseNetworkShare();
    if (R.LockTaken) {
        ReleaseLockFile();
        R.LockTaken = false;
    }
    R.Encryption.reset();
    R.FTP.reset();
    R.CopyThread.reset();
    StopCopyWorker();
    if (R.VssThread) {
        // Still held after an unexpected error: the snapshot must not
        // outlive the run.
        Request.ReplSourceDrv.clear();
        try {
            R.VssThread->DeleteShadowCopy();
        } catch (...) {
        }
        R.VssThread.reset();
    }
    ClearKeepAwake();
    R.ZipArchive.reset();
}

} // namespace vl
