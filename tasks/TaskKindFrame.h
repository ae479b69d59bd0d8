// What the restore, verify and cleanup windows have alike: the state every
// task kind keeps in the same way (its window, the task file's account,
// log, mail and drive settings, the run under way) and the task-file
// commands built on the kind's own names, folder and file access. Each
// kind's class adds only what differs.
#pragma once

#include "backup/model/MailSettings.h"
#include "core/DateTime.h"
#include "core/Settings.h"
#include "core/TextFilter.h"
#include "engine/FtpUtils.h"
#include "ui/ControlState.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vl {

class TTaskHost;
class TExtFtp;
class TMemIniFile;
class TUnicodeIniFile;
struct TTaskFileCommands;

// How far an unattended start came before it ended or failed: what its
// catch block and its end need to say why.
struct TUnattendedStart {
    bool Loaded = false;   // the task file was loaded into the window
    bool LogOpen = false;  // a log is open: the task's own, or the default one
    QString Message;       // why the run ended before its status page; empty: it reported itself
};

// How a kind keeps its security-copy keys (Bak.../Sync... with Dirs, Files,
// Prefix and Suffix): cleanup names the kinds of copies it takes
// (skTaken), restore the kinds it leaves out (skLeftOut), verify only
// their names, as it always leaves both kinds out (skNamesOnly).
enum class TSecKeyForm { skTaken, skLeftOut, skNamesOnly };
// Those keys of AForm, in the order they are written.
QStringList SecCopyKeys(TSecKeyForm AForm);

class TTaskKindFrame {
public:
    // ABackupForm keeps the task log and sends the mail report.
    explicit TTaskKindFrame(TTaskHost &ABackupForm);
    virtual ~TTaskKindFrame();
    TTaskKindFrame(const TTaskKindFrame &) = delete;
    TTaskKindFrame &operator=(const TTaskKindFrame &) = delete;

    TTaskHost &BuForm;

    // ---- The window ----
    QString Caption;                     // the kind's title[ - task]
    bool Visible = false;                // the window is shown
    TDateTime MaxDate = 0;               // latest date the age picker allows
    QPoint WindowPos;                    // ResetPosition: (50, 50)
    // Set while the logic sets radio buttons, whose handlers then do
    // nothing.
    bool FSettingControls = false;
    // Where the view shows a control on the screen (unset without a view:
    // boxes then open centred).
    std::function<QRect(const TControlState &AControl)> ScreenRectOf;
    // Shows the window modally (the view installs it); unset: no window,
    // the call returns at once.
    std::function<void()> OnShowModal;
    // Closes the shown window as its close box does.
    std::function<void()> OnCloseWindow;
    // Moves the shown window to WindowPos.
    std::function<void()> OnMoveWindow;
    // The window back at its first place (50, 50).
    void ResetPosition();
    // The scheduled-task dialog for a task file of the kind; unset: none.
    std::function<void(const QString &ATaskFile)> OnNewScheduledTask;

    // ---- Task state ----
    QString FIniName;                    // program settings file; empty once saved at program end
    QString UserAccount, UserPwd;        // account for a network share
    QString BuJobName;                   // backup task a new task was derived from
    QString TaskLogName;
    QString DriveIdent;                  // "Drv?"-like mask of drive folders
    TTextFilter RFilter{true, true};     // name filter of the task
    TSecSettings BakSec, SyncSec;
    TFtpParams FtpPar;
    TMailMode MailMode = TMailMode::mmNone;
    TMailData MailData;
    TEditStatus EditStatus = TEditStatus::esNew;
    int ProtMode = 0;                    // log mode bits
    bool LoadedTask = false;
    // The task file the window saved last, and every one it saved since it
    // was opened, oldest first ("Save", then "Save as": two tasks).
    QString SavedTaskName;
    QStringList SavedTaskNames;

    // ---- Run state ----
    TDateTime StartTime = 0;
    std::unique_ptr<TExtFtp> FTP;        // the connection during an FTP run
    bool RunActive = false;              // a run is under way: the window's commands are off
    // The interaction of the unattended run (iaPrompt for the Start
    // button).
    TInteraction RunIaMode = TInteraction::iaPrompt;

    // ---- Task-file commands ----
    // "Save ... task as new file": the save dialog, then the file; true
    // when a file was written.
    bool SaveTaskAs();
    // "Save ... task": into the task's file, or through the dialog for a
    // new task.
    void SaveClick();

protected:
    // The kind's task-file commands: its names, folders and file access.
    virtual TTaskFileCommands FileCommands() = 0;
    // Asks to save a changed task: 0 go on (saved or not needed), 1 a new
    // task not saved, 2 cancel.
    int AskToSaveChanges();
    // Asks to save, then the load dialog and the file; true when a file was
    // loaded.
    bool LoadThroughDialog();

    // The end of a run's report after its final status page: the error
    // summary, "  ==> End: " with the time in the log and the mail report,
    // AStatusLine in the log (and in the mail with AStatusToMail), and the
    // log shown (ProtView with ACheckMode) when the page asked for it
    // (APageResult has prLogShown). True when the log was shown.
    bool WriteReportTail(const QString &AStatusLine, int APageResult, bool AStatusToMail, bool ACheckMode);

    // The window's settings into the program settings file FIniName (none
    // once saved at program end): AWrite writes the kind's keys; a file
    // that cannot be written is said in a box.
    void WriteProgramSettings(const std::function<void(TUnicodeIniFile &AIni)> &AWrite);

    // A run from the window's Start button: awake for the run (AAwakeReason)
    // and the log of task AJob opened (a failure said in a box) with the
    // mail copy, AAction its first line.
    void OpenWindowRun(const QString &AAwakeReason, const QString &AJob, const QString &AAction);
    // Its end: the log closed, and an open log viewer shows the new lines.
    void CloseWindowRun();

    // Writes the task file AFileName: AWrite writes its sections; a file
    // that cannot be written is said in a box and changes nothing (false).
    // Only a file written whole becomes the task's file (AJobName). A task
    // saved from the window's own settings counts as loaded from now on
    // (AKeepOwn keeps them first), so closing the window puts back what it
    // showed before, as after loading. AMarkSaved marks the task saved.
    bool WriteTaskFile(const QString &AFileName, QString &AJobName,
                       const std::function<void(TUnicodeIniFile &AIni)> &AWrite,
                       const std::function<void()> &AKeepOwn, const std::function<void()> &AMarkSaved);

    // A task file's connection keys: FtpBackup (AFtp) and SendMail in the
    // kind's ASection, the server in [Ftp], the mail report in [Mail] and
    // the share account in [User] (its password only with an account, as
    // loading reads it back).
    void WriteConnectionKeys(TUnicodeIniFile &AIni, const QString &ASection, bool AFtp) const;
    // Reads them into FtpPar, MailMode, MailData, UserAccount and UserPwd,
    // keys a file leaves out at their defaults; FtpBackup is the result.
    bool ReadConnectionKeys(const TUnicodeIniFile &AIni, const QString &ASection);
    // BakSec and SyncSec from the security-copy keys of ASection in
    // AForm (names a file leaves out at the program's settings), and back.
    void ReadSecCopyKeys(const TMemIniFile &AIni, const QString &ASection, TSecKeyForm AForm);
    void WriteSecCopyKeys(TMemIniFile &AIni, const QString &ASection, TSecKeyForm AForm) const;

    // ---- The run's folder ----
    // Makes ADir usable as the task's backup or folder is
    // (ConnectDestinationAs with the task's account; a quiet run asks
    // nothing); false when it is not. ShareFailure then says why its share
    // could not be connected, and is empty otherwise.
    bool ConnectRunFolder(const QString &ACaption, bool AQuiet, QString &ADir);
    // AMessage, followed by ShareFailure when there is one.
    QString WithShareFailure(const QString &AMessage) const;
    QString ShareFailure;

    // ---- Unattended start ----
    // Inside the start's try block: a task file ATask that is not there is
    // "File not found" with exit code 1, in the default log (a log that
    // cannot be opened said in a box with ABoxOnLogError); otherwise ALoad
    // loads it (a refusal throws) and the task's own log opens with the
    // mail copy. AAction: the log's first line. True when the task was
    // loaded.
    bool OpenUnattendedTask(TUnattendedStart &AStart, const QString &ATask, const QString &AAction,
                            bool ABoxOnLogError, const std::function<void()> &ALoad);
    // Inside the start's catch block (UnattendedStartFailure).
    void UnattendedStartFailed(TUnattendedStart &AStart, const QString &AAction);
    // The end of the start (EndUnattendedStart): ADesc the kind's task
    // line, ASubject the mail subject's head.
    void EndUnattended(const TUnattendedStart &AStart, const QString &AAction, const QString &ADesc,
                       const QString &ATask, const QString &ASubject, TBuResult AResult);
};

// What the program shell gives a task kind's window (its module), set once
// before the first entry point runs. OnCreated lets a view attach to a new
// window.
template <class TDialog>
struct TTaskKindModule {
    TTaskHost *BackupForm = nullptr; // keeps the task log, sends the mail
    QString IniName;                   // program settings file
    std::function<void(TDialog &)> OnCreated;
};

// The keys of a task's file selection in ASection, as far as they are
// missing or hold no usable value: Mode a number from 0 to ALastAgeMode
// (a missing Mode only where AModeRequired), and with AFilterRequired the
// name filter's keys (MissingFilterKeys). A cleanup requires them all:
// defaults would widen what it deletes.
QStringList MissingSelectionKeys(const TMemIniFile &AIni, const QString &ASection, int ALastAgeMode,
                                 bool AModeRequired = true, bool AFilterRequired = true);

} // namespace vl
