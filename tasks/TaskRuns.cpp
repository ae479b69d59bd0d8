/*
 * Supplies the stages that restore, verify and cleanup runs have in common, from the log and the
 * worker thread to the mail report and the end of an unattended start. OpenRunLog empties the
 * shared status text, SendRunMail fills it, and KeepFailedTask stores it with the task, so they
 * have to be called in that order. An unattended start that throws gets its message and exit code
 * from UnattendedStartFailure and hands the message to EndUnattendedStart, which reports it before
 * closing the log. The drive functions translate between folders named after drives and the roots
 * of mounted drives.
 */
#include "tasks/TaskRuns.h"

#include "backup/host/TaskHost.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/StoredDates.h"
#include "core/Format.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/TaskFileCheck.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/ArchiveFiles.h"
#include "engine/CopyWait.h"
#include "engine/ExtFileTools.h"
#include "engine/FtpUtils.h"
#include "engine/ZipRead.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace vl {

namespace {

// How often the speed text is refreshed while a thread works.
constexpr int64_t kEveryHalfSecondMs = 500;

int64_t Tick() { return TBackupRun::CurrentTick(); }

// The status of the last report of a run (GUI thread only).
QString &RunStatus()
{
    static QString status;
    return status;
}

// The task of the last run that set an exit code, with its status.
std::pair<QString, QString> &FailedRun()
{
    // Holds one run only: the next failure replaces it, while a successful run leaves it as it is.
    static std::pair<QString, QString> failed;
    return failed;
}

} // namespace

TWorkerRunControl::TWorkerRunControl(TTaskHost &AForm, std::function<std::shared_ptr<TCopyThread>()> AThread,
                                     std::function<TZipRead *()> AReader)
    : FForm(AForm), FThread(std::move(AThread)), FReader(std::move(AReader))
{
}

void TWorkerRunControl::PauseRun(bool APause)
{
    // The thread is looked up at each call because every file may have its own. With none at work
    // the pause is not lost: RunWorkerThread asks the progress window before it starts the next
    // one.
    if (const std::shared_ptr<TCopyThread> thread = FThread(); thread && !thread->Done())
        thread->SetPaused(APause);
}

void TWorkerRunControl::CancelRun(bool ACancelAll)
{
    ProgressWindow().SetStopped(true);
    FForm.BuStatus = ACancelAll ? TBuStatus::bsCancelAll : TBuStatus::bsCanceled;
    if (const std::shared_ptr<TCopyThread> thread = FThread()) {
        // The pause is lifted before the cancel, so that a paused thread is not left waiting with
        // the cancel pending.
        thread->SetPaused(false);
        if (!thread->Done())
            thread->CancelThread();
    }
    // Asked for separately from the thread, as a run may be reading an archive directory while no
    // thread works.
    if (TZipRead *reader = FReader())
        reader->Cancel();
}

int RunWorkerThread(TCopyThread &AThread, const std::function<void(TFileAction, int64_t)> &AProgress,
                    const std::function<void()> &AEveryHalfSecond, QString &AErrorText)
{
    // The thread leaves its progress in the box; this wait hands it on.
    const auto box = std::make_shared<TCopyProgressBox>();
    // The box and a pending pause are set before Start, so that the thread has both from its first
    // step.
    AThread.SetProgressBox(box);
    if (ProgressWindow().Paused())
        AThread.SetPaused(true);
    AThread.Start();
    int64_t halfSecond = Tick();
    // Returns when the thread is through. The first callback drops the flag it has no use for; the
    // second keeps the half-second beat and answers with the time until the next look at the
    // events. Both capture locals by reference, which stay valid for the length of this call.
    WaitForBoxedCopy(
        AThread, *box, [&AProgress](TFileAction AAction, int64_t ACount, bool) { AProgress(AAction, ACount); },
        [&](int64_t ANow) -> int64_t {
            if (AEveryHalfSecond && ANow - halfSecond >= kEveryHalfSecondMs) {
                AEveryHalfSecond();
                halfSecond = ANow;
            }
            return kCopyWaitEventsMs;
        });
    const int code = AThread.ErrorCode();
    // AErrorText is written only on failure, so a caller that reuses the string must go by the
    // returned code.
    if (code != 0)
        AErrorText = AThread.SysErrorMsg();
    return code;
}

TModalResult AskRunPassword(const QString &ADefPwd, const QString &ATitle, const QString &APrompt,
                            const QString &AFileName, QString &ACryptPwd)
{
    // The fixed password is taken over untested; whether it fits shows only when the file is read.
    if (!ADefPwd.isEmpty()) {
        ACryptPwd = ADefPwd;
        return mrOk;
    }
    QByteArray pwd;
    const TModalResult answer =
        ProgressWindow().GetPassword(ATitle, GuardedFormat(APrompt, ShortenPath(AFileName, 50)), true, pwd);
    // Only OK stores a password. After Skip or a cancel ACryptPwd stays as it was, so the next
    // encrypted file can be asked about again.
    if (answer == mrOk)
        ACryptPwd = AnsiToPassword(pwd);
    return answer == mrOk || answer == mrYes ? answer : mrCancel;
}

int ArchivePasswordState(const QString &APath, const QString &ADefPwd, QString &ACryptPwd, int &AKeyMode)
{
    // Set before the first return, so that a missing or unreadable archive also leaves a defined
    // key mode.
    AKeyMode = 0;
    TStatInfo st;
    if (StatPath(APath, true, st) != ERROR_SUCCESS || !st.IsRegular())
        return 3;
    int32_t keyMode = -1;
    bool encrypted = false;
    try {
        encrypted = IsZipEncrypted(APath, keyMode);
    } catch (const std::exception &) {
        // An archive that cannot be read fails at its directory, with its
        // error message.
        return 1;
    }
    AKeyMode = std::max(keyMode, 0);
    // A password the run already knows goes before the task's fixed one, which only fills an empty
    // ACryptPwd.
    if (!encrypted || !ACryptPwd.isEmpty())
        return 1;
    if (!ADefPwd.isEmpty()) {
        ACryptPwd = ADefPwd;
        return 1;
    }
    return 0;
}

// With "Drv?" and "/srv/Drvbackups/DrvUSB/docs", "backups" is noted first but is no drive that is
// there; if USB is mounted, the result is "USB" with the rest "docs". If neither is there, it is
// "backups" with the rest "DrvUSB/docs".
bool FindDriveFolder(const QString &ADir, const QString &ADriveId, QString &ADrive, QString &ARest)
{
    // "?" stands for a whole name here, so an ordinary folder such as
    // "Drvbackups" may fit the mask too: an element whose drive is there
    // wins over an earlier one whose drive is not.
    const QStringList parts = ADir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int first = -1;
    QString firstDrive;
    for (int i = 0; i < parts.size(); ++i) {
        const QString drive = DriveLetterFromSubdir(parts.at(i), ADriveId);
        if (drive.isEmpty())
            continue;
        if (!DriveRootFromName(drive).isEmpty()) {
            ADrive = drive;
            // Empty parts were skipped in the split, so the rest has no doubled or outer slashes.
            // It is empty when the drive folder is the last element.
            ARest = parts.mid(i + 1).join(QLatin1Char('/'));
            return true;
        }
        if (first < 0) {
            first = i;
            firstDrive = drive;
        }
    }
    // ADrive and ARest are left untouched when nothing fits.
    if (first < 0)
        return false;
    ADrive = firstDrive;
    ARest = parts.mid(first + 1).join(QLatin1Char('/'));
    return true;
}

QString TargetInsideDriveFolder(const QString &ADir, const QString &ADriveId)
{
    QString drive, rest;
    if (!FindDriveFolder(ADir, ADriveId, drive, rest))
        return QString();
    // Looked up again because FindDriveFolder also succeeds for a drive that is not mounted. With
    // USB at "/media/USB", a rest of "docs" gives "/media/USB/docs/".
    const QString root = DriveRootFromName(drive);
    // An unmounted drive is no target, whatever lies further down.
    if (root.isEmpty())
        return QString();
    return WithTrailingDelimiter(JoinPath(root, rest));
}

std::vector<TDriveFolder> DriveFoldersIn(const QString &ADir, const QString &ADriveId, uint32_t *AError)
{
    std::vector<TDirEntry> entries;
    const uint32_t listed = ListDirectory(ADir, entries, true);
    // Written after success too, so a caller can tell an empty folder from one that could not be
    // listed.
    if (AError)
        *AError = listed;
    // Sorted because a directory listing promises no order. The comparison goes by character code,
    // so capitals come before small letters.
    std::sort(entries.begin(), entries.end(), [](const TDirEntry &a, const TDirEntry &b) { return a.Name < b.Name; });
    std::vector<TDriveFolder> folders;
    for (const TDirEntry &e : entries) {
        if (!e.Stat.IsDir())
            continue;
        // Whether the drive is mounted is not checked here: the folder is listed either way.
        QString drive = DriveLetterFromSubdir(e.Name, ADriveId);
        if (!drive.isEmpty())
            folders.push_back({e.Name, drive});
    }
    return folders;
}

QString DriveReference(const QString &ADrive, const QString &ARest)
{
    const QString root = DriveRootFromName(ADrive);
    // The rest "docs" on drive "USB" becomes ":USB:/docs/" while the drive is not mounted, and
    // lies below its real root otherwise.
    const QString base = root.isEmpty() ? QLatin1Char(':') + ADrive + QStringLiteral(":/") : root;
    return WithTrailingDelimiter(JoinPath(base, ARest));
}

int StatusPageWait(TInteraction AIaMode, bool APrompt, bool AQuiet, int AWait)
{
    // The first case that fits wins, so a prompting run gets 0 whatever else is set. The max keeps
    // a quiet wait negative: 30 gives -30, and 0 gives -1 instead of the 0 that belongs to the
    // prompting run.
    return APrompt                                  ? 0
           : AIaMode == TInteraction::iaQuiet       ? -1
           : AIaMode == TInteraction::iaQuietError  ? -2
           : AIaMode == TInteraction::iaErrorPrompt ? AWait + 4096
           : AQuiet                                 ? -std::max(AWait, 1)
                                                    : AWait;
}

void OpenRunLog(TTaskHost &AForm, int AProtMode, const QString &ALogName, TMailMode AMailMode,
                const TMailData &AMailData, bool APrompt)
{
    // Without this, a run that ends before its report would be remembered with the status of the
    // run before it.
    RunStatus().clear();
    // The copy is needed only if a mail is sent at all and that mail is to carry the log.
    const bool mailLog = AMailMode != TMailMode::mmNone && AMailData.LogMode != TMailMode::mmNone;
    AForm.LastRun().CheckLogError(AForm.LastRun().OpenLogFile(AProtMode, ALogName, mailLog), APrompt);
}

void SendRunMail(TTaskHost &AForm, TMailMode AMailMode, const TMailData &AMailData, TDateTime AStart,
                 const QString &ATask, const QString &ASubject, const QString &AText, const QString &AStatus,
                 bool AError, TInteraction AIaMode)
{
    // The report's status is the run's last word on what it did.
    const QString head = RunStatusHead();
    // "  Status: Done" is kept as "Done"; a status without the head is only trimmed. It is stored
    // before the sending, so a mail that fails does not lose it.
    RunStatus() = AStatus.startsWith(head) ? AStatus.mid(head.size()) : AStatus.trimmed();
    try {
        AForm.LastRun().SendMail(AMailMode, AMailData, AStart, Now(), ATask, ASubject, AText, AStatus, AError, AIaMode);
    } catch (const std::exception &e) {
        // Needs the log still open, which is why EndUnattendedStart closes it only after the
        // report.
        AForm.LastRun().WriteToLog(1, kRunErrorMark + Tr("Sending mail") + QStringLiteral(" (") +
                                QString::fromUtf8(e.what()) + QLatin1Char(')'));
    }
}

void ReportRunRefusal(TTaskHost &AForm, TMailMode AMailMode, const TMailData &AMailData, const QString &AAction,
                      const QString &ADesc, const QString &ATask, const QString &ASubject, const QString &AMessage,
                      TInteraction AIaMode)
{
    // The same marked line goes into the log and becomes the text of the mail.
    const QString line = kRunErrorMark + AMessage;
    AForm.LastRun().BeginLog(Now(), ADesc);
    AForm.LastRun().WriteToLog(1, line);
    AForm.LastRun().InitMail(AMailMode, Now(), AAction, ADesc);
    // The head is put before the message so that SendRunMail can strip it again: the remembered
    // status is then the bare message.
    SendRunMail(AForm, AMailMode, AMailData, Now(), ATask, ASubject, line,
                RunStatusHead() + AMessage, true, AIaMode);
}

QString UnattendedStartFailure(TTaskHost &AForm, int AProtMode, const QString &AAction, bool ALoaded,
                               bool ALogOpen)
{
    QString message;
    bool invalid = false;
    try {
        // Throws the exception being handled once more to sort it by type. Outside a catch block
        // this would end the program.
        throw;
    } catch (const ETaskFileInvalid &e) {
        // A damaged task file or one without a key the run needs: refused
        // with its cause before anything was done.
        message = e.Message();
        invalid = true;
    } catch (const ETaskConfigError &e) {
        // A value the run must not guess (a date that does not read).
        message = e.Message();
        invalid = true;
    } catch (...) {
        // Called while this handler is active, because UnexpectedErrorText throws the current
        // exception again itself.
        message = UnexpectedErrorText();
    }
    // An invalid value outweighs ALoaded: a date that does not read gives 6 even when the task was
    // loaded, whereas another error after loading gives 4.
    BuMainForm().SetExitCode(ALoaded && !invalid ? 4 : 6, 0);
    if (!ALogOpen) {
        // A default log that cannot be opened must not hide the first error, whose message is
        // still returned.
        try {
            AForm.LastRun().CheckLogError(AForm.LastRun().OpenLogFile(AProtMode, QString(), false), false);
            AForm.LastRun().InitLog(AAction);
        } catch (...) {
        }
    }
    return message;
}

void EndUnattendedStart(TTaskHost &AForm, TMailMode AMailMode, const TMailData &AMailData, const QString &AAction,
                        const QString &ADesc, const QString &ATask, const QString &ASubject, const QString &AMessage,
                        TBuResult AResult, TInteraction AIaMode)
{
    // An empty message means that the run has reported its error itself; a second report would
    // repeat it.
    const bool refused = AResult == TBuResult::brError && !AMessage.isEmpty();
    if (refused && AIaMode == TInteraction::iaPrompt)
        ShowErrorBox(AMessage, 0);
    if (IsQuietInteraction(AIaMode))
        BuMainForm().StopIconAnimate(false);
    if (refused)
        ReportRunRefusal(AForm, AMailMode, AMailData, AAction, ADesc, ATask, ASubject, AMessage, AIaMode);
    // A refused task file is in the error log too, with its cause, as a
    // refused backup task is: the run did nothing else to look for.
    if (refused && ProgExitCode == 6)
        AForm.LastRun().AddErrorLogEntry(QString(AMessage).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    // Closed after the last entry, since both the report and a failure to mail it write to the
    // log.
    AForm.LastRun().CloseLogFile(false);
    KeepFailedTask(AForm, ATask);
}

void KeepFailedTask(TTaskHost &AForm, const QString &ATask)
{
    if (ProgExitCode == 0)
        return;
    AForm.FailedTaskPath = ATask;
    AForm.FailedLogFile = AForm.JobLogFile;
    // Takes the status SendRunMail stored last, so the report has to come before this call.
    FailedRun() = {ATask, RunStatus()};
}

QString FailedRunStatus(const QString &ATask)
{
    // The path must be spelled exactly as it was when the failure was kept.
    return FailedRun().first == ATask ? FailedRun().second : QString();
}

// Must be made before the task file is loaded: the references follow the window's fields, while
// the const copies hold what they contain now. The window has to outlive this object.
TWindowTaskFields::TWindowTaskFields(QString &AJob, bool &ALoaded, TEditStatus &AStatus, QString &ALogName,
                                     QString &AUser, QString &APwd, QString &ACaption, int &AProtMode)
    : FJob(AJob), FLogName(ALogName), FUser(AUser), FPwd(APwd), FCaption(ACaption), FLoaded(ALoaded),
      FStatus(AStatus), FProtMode(AProtMode), FSavedJob(AJob), FSavedLogName(ALogName), FSavedUser(AUser),
      FSavedPwd(APwd), FSavedCaption(ACaption), FSavedLoaded(ALoaded), FSavedStatus(AStatus),
      FSavedProtMode(AProtMode)
{
}

void TWindowTaskFields::PutBack(const std::function<void(const QString &)> &AReload,
                                const std::function<void()> &ADefaults)
{
    // A window that held no task file has nothing to reload and only gets its defaults.
    if (!FSavedLoaded) {
        ADefaults();
    } else {
        // The window held a task file of its own: it comes back as saved
        // there.
        try {
            AReload(FSavedJob);
        } catch (...) {
            ADefaults();
        }
    }
    // The fields come last because reloading or setting the defaults may change them too.
    FJob = FSavedJob;
    FLoaded = FSavedLoaded;
    FStatus = FSavedStatus;
    FLogName = FSavedLogName;
    FUser = FSavedUser;
    FPwd = FSavedPwd;
    FCaption = FSavedCaption;
    FProtMode = FSavedProtMode;
}

TRunScope::~TRunScope()
{
    // Ftp refers to the owner's pointer, which is left null and has to outlive this scope. With no
    // connection open the reset does nothing.
    Ftp.reset();
    ClearKeepAwake();
}

QString RunStatusHead()
{
    // Built at each call because the word is translated; SendRunMail looks for this same text at
    // the start of a status.
    return QStringLiteral("  ") + Tr("Status: ");
}

QString UnexpectedErrorText()
{
    // A value of the task that cannot be used is no fault of the program.
    try {
        // Needs an exception in flight, as in UnattendedStartFailure.
        throw;
    } catch (const ETaskConfigError &e) {
        return e.Message();
    } catch (...) {
    }
    // The inner handler has ended here, so the current exception is again the one the caller is
    // handling, and its text can still be read.
    return Tr("Unexpected error") + QStringLiteral(" (") + TBackupRun::CurrentExceptionText() + QLatin1Char(')');
}

} // namespace vl
