// What the runs of the task windows (restore, verify) share: waiting for
// one worker thread while the windows stay alive, the password of an
// encrypted file asked in the progress window, the drive folder a backup
// lies in, the wait of a run's final status page, the task log and the
// mail report of a run.
#pragma once

#include "backup/model/MailSettings.h"
#include "core/DateTime.h"
#include "core/MessageService.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "core/WindowServices.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vl {

class TTaskHost;
class TExtFtp;
class TCopyThread;
class TZipRead;

// The progress window's pause and cancel for a run that works through one
// worker thread at a time and may read an archive: pause and resume reach
// the thread; a cancel stops the run (BuStatus says whether the remaining
// automatic tasks go too), resumes and cancels the thread and cancels the
// archive reader.
class TWorkerRunControl : public IRunControl {
public:
    TWorkerRunControl(TTaskHost &AForm, std::function<std::shared_ptr<TCopyThread>()> AThread,
                      std::function<TZipRead *()> AReader);

    void PauseRun(bool APause) override;
    void CancelRun(bool ACancelAll) override;
    void MinimizeRun(bool) override {}
    void StopWaiting() override {}

private:
    TTaskHost &FForm;
    std::function<std::shared_ptr<TCopyThread>()> FThread;
    std::function<TZipRead *()> FReader;
};

// Runs AThread, prepared and not started, to its end while the windows
// get their events (the progress window's pause and cancel buttons among
// them). AProgress receives the thread's reports in the calling thread: a
// negative count announces a step of that many bytes, then the bytes done
// in it. AEveryHalfSecond (may be empty) is called twice a second while
// the thread works. A run paused between two files starts the thread
// paused. The thread's code, and in AErrorText its message when it failed.
int RunWorkerThread(TCopyThread &AThread, const std::function<void(TFileAction, int64_t)> &AProgress,
                    const std::function<void()> &AEveryHalfSecond, QString &AErrorText);

// The password of an encrypted file while the run knows none: ADefPwd
// when the task has a fixed one (no question), else asked in the progress
// window under ATitle with APrompt ("%s": AFileName shortened), Skip
// offered. mrOk with ACryptPwd set, mrYes skipped, mrCancel otherwise.
TModalResult AskRunPassword(const QString &ADefPwd, const QString &ATitle, const QString &APrompt,
                            const QString &AFileName, QString &ACryptPwd);

// What reading the directory of the archive APath needs: 3 there is no
// such archive; 1 it can be read (its first entry is not encrypted, the run
// knows a password, or the task's fixed ADefPwd has become the run's
// ACryptPwd); 0 a password must be asked. AKeyMode: the archive's key
// mode, 0 when unknown.
int ArchivePasswordState(const QString &APath, const QString &ADefPwd, QString &ACryptPwd, int &AKeyMode);

// The drive folder ADir ("/"-separated, local or on a server) lies in: the
// first path element whose name fits ADriveId ("Drv?") and names a drive
// that is there, else the first that fits at all.
// ADrive gets the drive's name ("root", a label, a UUID), ARest the path
// below that element (no leading or trailing "/"). False when no element
// fits.
bool FindDriveFolder(const QString &ADir, const QString &ADriveId, QString &ADrive, QString &ARest);
// The folder of the drive that ADir's drive folder stands for: that
// drive's root with the rest of ADir below it ("/"-terminated). Empty when
// ADir lies in no drive folder or its drive is not mounted.
QString TargetInsideDriveFolder(const QString &ADir, const QString &ADriveId);

// The drive folders directly below ADir, by name: real folders (never a
// link) whose names fit ADriveId, each with the name of its drive. AError
// (if given) receives the listing's result: a folder that cannot be read
// holds no drive folders, which is no empty backup.
struct TDriveFolder {
    QString Name;
    QString Drive;
};
std::vector<TDriveFolder> DriveFoldersIn(const QString &ADir, const QString &ADriveId, uint32_t *AError = nullptr);
// The folder of drive ADrive with ARest below it ("/"-terminated). A drive
// that is not mounted gives its label form (":USB:/rest"), which a check
// of the folder then reports as not found.
QString DriveReference(const QString &ADrive, const QString &ARest);

// The auto-close time of a run's final status page (IProgressWindow::
// ShowStatus): a run with windows shows it without count-down, a quiet one
// shows none, the error modes only after a failure.
int StatusPageWait(TInteraction AIaMode, bool APrompt, bool AQuiet, int AWait);

// A run that set an exit code is remembered for the line a quiet start
// leaves on stderr: ATask, its log and the status of its report.
void KeepFailedTask(TTaskHost &AForm, const QString &ATask);
// The status of the report of ATask when it is the last restore, verify or
// cleanup that set an exit code; empty otherwise.
QString FailedRunStatus(const QString &ATask);
// Opens the task log ALogName of a run (a failure reported: a box with
// APrompt, else an event entry), with a copy for the mail report when it
// attaches the log.
void OpenRunLog(TTaskHost &AForm, int AProtMode, const QString &ALogName, TMailMode AMailMode,
                const TMailData &AMailData, bool APrompt);
// Sends the mail report of a run (as TBackupRun::SendMail); a failure to
// send is a line of the log, never the end of the run.
void SendRunMail(TTaskHost &AForm, TMailMode AMailMode, const TMailData &AMailData, TDateTime AStart,
                 const QString &ATask, const QString &ASubject, const QString &AText, const QString &AStatus,
                 bool AError, TInteraction AIaMode);
// A run that ended before its status page: the log's start line ADesc and
// "  *** " + AMessage, and the mail report (AAction, ADesc) sent with the
// error flag.
void ReportRunRefusal(TTaskHost &AForm, TMailMode AMailMode, const TMailData &AMailData, const QString &AAction,
                      const QString &ADesc, const QString &ATask, const QString &ASubject, const QString &AMessage,
                      TInteraction AIaMode);
// Inside the catch block of an unattended start: its cause, exit code 4
// once the task was loaded (6 before; 6 with the file's own message for an
// ETaskFileInvalid), and the default log opened for it
// when the task's own was not open yet (AAction its first line).
QString UnattendedStartFailure(TTaskHost &AForm, int AProtMode, const QString &AAction, bool ALoaded,
                               bool ALogOpen);
// The end of an unattended start: a run that ended with brError for
// AMessage (empty: the run reported itself) says so in a box when
// prompting and in the log and the mail report (ReportRunRefusal); the
// tray animation stops after a quiet start; the log is closed, and a
// failed task is remembered with its log.
void EndUnattendedStart(TTaskHost &AForm, TMailMode AMailMode, const TMailData &AMailData, const QString &AAction,
                        const QString &ADesc, const QString &ATask, const QString &ASubject, const QString &AMessage,
                        TBuResult AResult, TInteraction AIaMode);

// What the interaction of an unattended run says of it: quiet (nobody is
// asked anything) and prompt (the user started it and answers).
struct TRunAsking {
    bool Quiet;
    bool Prompt;
};
inline TRunAsking QuietAndPrompt(TInteraction AIa)
{
    return {IsQuietInteraction(AIa), AIa == TInteraction::iaPrompt};
}

// What loading its task file into a window for an unattended run changes
// besides the window's own settings: kept when the run starts, put back
// when it ends, so that the task never becomes the window's.
class TWindowTaskFields {
public:
    TWindowTaskFields(QString &AJob, bool &ALoaded, TEditStatus &AStatus, QString &ALogName, QString &AUser,
                      QString &APwd, QString &ACaption, int &AProtMode);
    // The window's own settings back (ADefaults), or the task file it held
    // before (AReload; its own settings when that fails), then the fields.
    void PutBack(const std::function<void(const QString &)> &AReload, const std::function<void()> &ADefaults);

private:
    QString &FJob, &FLogName, &FUser, &FPwd, &FCaption;
    bool &FLoaded;
    TEditStatus &FStatus;
    int &FProtMode;
    const QString FSavedJob, FSavedLogName, FSavedUser, FSavedPwd, FSavedCaption;
    const bool FSavedLoaded;
    const TEditStatus FSavedStatus;
    const int FSavedProtMode;
};

// Ends the awake request and closes the FTP connection however a start ends.
struct TRunScope {
    std::unique_ptr<TExtFtp> &Ftp;
    ~TRunScope();
};

// The marks of a run's log and mail lines: an error, a note of the run,
// the colours of its final status page, and "  Status: " before its last
// word.
inline const QString kRunErrorMark = QStringLiteral("  *** ");
inline const QString kRunInfoMark = QStringLiteral("  ==> ");
inline constexpr TColor kRunColorOk = 0xA07000;
inline constexpr TColor kRunColorFailed = 255;
QString RunStatusHead();

// Inside a catch block: "Unexpected error (" + the exception's text + ")";
// for ETaskConfigError its own message, which names the key.
QString UnexpectedErrorText();

} // namespace vl
