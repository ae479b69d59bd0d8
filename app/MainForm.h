// The main window's logic without its widgets: the program-wide objects it
// owns (command line, settings file, own schedules, parallel runner, mail
// sender, single instance), its creation and end, and the start dispatcher
// that decides once what this process was started for.
//
// The window views plug in through the hooks below; while a hook is unset
// the program behaves as one without that window: an interactive start
// that needs the control panel or the task editor tells the user so and
// ends, a log is shown through the text viewer service.
#pragma once

#include "app/AppList.h"
#include "app/CommandLine.h"
#include "app/MenuCommands.h"
#include "app/OwnSchedules.h"
#include "app/ProgramSettings.h"
#include "app/RunDispatch.h"
#include "app/UpdateCheck.h"
#include "backup/run/MainServices.h"
#include "core/WindowServices.h"
#include "schedule/TaskScheduler.h"
#include "ui/ValueDialogViews.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

namespace vl {

class TBackupForm;
class TTaskHost;
class TBackupPage;
class TSchedulesPage;
class TInstanceManager;
class TMainTray;
class TSessionEvents;
class TmMailer;
class TTaskScheduleDialog;
class TTaskSchedulerPage;
class TToolPages;

// Pages the control panel can show.
enum class TMainPage { mpBackup, mpRestore, mpVerify, mpCleanup, mpAutoBackup, mpScheduler };

// Choices of an interactive start (the start dialog's answers and the
// dispatcher's own).
inline constexpr int kChoiceStartBackup = 1;
inline constexpr int kChoiceNothingOpened = 2;
inline constexpr int kChoiceEdit = 6;
inline constexpr int kChoiceControlPanel = 7;

// The switches of the command line as the other windows ask for them.
class TShellWindowServices : public TNullMainWindowServices {
public:
    bool SoundOn() const override { return FSoundOn; }
    int32_t VlInstance() const override { return FInstance; }
    bool IdleBackup() const override { return FIdleBackup; }
    bool NoScaling() const override { return FNoScaling; }
    bool FSoundOn = true;
    int32_t FInstance = 0;
    bool FIdleBackup = false;
    bool FNoScaling = false;
};

class TBuMainForm : public IBuMainForm {
public:
    // ATask runs the backups; AInstance (may be null) is the single
    // instance of an interactive start, whose hand-overs come here. With a
    // display the task editor is the task (AEditor); a start without one
    // has no editor.
    TBuMainForm(TBackupForm &AEditor, TInstanceManager *AInstance);
    TBuMainForm(TTaskHost &ATask, TInstanceManager *AInstance);
    ~TBuMainForm() override;
    TBuMainForm(const TBuMainForm &) = delete;
    TBuMainForm &operator=(const TBuMainForm &) = delete;

    // ---- Program start and end ----
    // Args: the process's arguments without the program name; APreScan the
    // pre-scan flags of start-up.
    void FormCreate(const QStringList &Args, uint8_t APreScan);
    // After the windows exist: reads the settings file and arms the start
    // timer.
    void InitProgram();
    // (Re)reads the settings file with the command line's folders.
    void ReadSettings();
    // Writes the settings file with the current tool tasks; false when it
    // may not be written (see TProgramSettings::SaveToIni).
    bool SaveSettings();
    // A settings file that could not be written: said on stderr, and once
    // a session in a box while windows show (without a word the first
    // start's question would come back at every start). A quiet run only
    // writes the line.
    void TellSettingsNotSaved(const QString &AError);
    // AWrite, a write of the settings file; its failure is told as above,
    // never fatal: the run it belongs to has already happened.
    void WriteOrTell(const std::function<void()> &AWrite);
    // The process's exit code (ProgExitCode) after the due action.
    int FormDestroy();

    // ---- Hooks of the window views (unset: no such window) ----
    // Shows the control panel at a page; false when there is none.
    std::function<bool(TMainPage APage)> OnShowMainWindow;
    // Opens a backup task in the editor (page 0); the saved task's file
    // name, empty when nothing was saved.
    std::function<QString(const QString &AFile)> OnEditBackupTask;
    // Opens a restore, verify or cleanup task (1, 2, 3; 4: nothing opened;
    // 0: no window for that kind of task).
    std::function<int(const QString &AFile)> OnOpenToolTask;
    // The start dialog for a backup task file (kChoice...; 2 Cancel).
    std::function<int(const QString &AFile)> OnStartDialog;
    // Ends the event loop; default: QCoreApplication::exit.
    std::function<void()> OnQuit;
    // Closes the visible control panel the way the user's close does (its
    // place, option and lists saved; the option decides whether the program
    // stays in the background); false when no window was visible.
    std::function<bool()> OnCloseMainWindow;
    // The display's printers: the installed one named AWanted, else the
    // default one, else any; empty when none is installed. Unset: no
    // printer is known.
    std::function<QString(const QString &AWanted)> OnSelectPrinter;
    // The first-start choice, asked by InitProgram when no settings file
    // existed (FirstStartChoiceDue, app/MainWindow.h).
    std::function<void()> OnFirstStart;
    // The start screen with version, copyright line and hint; closed at the
    // first dispatch.
    std::function<void(const QString &AVersion, const QString &ACopyright, const QString &AHint)> OnShowStartScreen;
    std::function<void()> OnCloseStartScreen;

    // ---- The dispatcher ----
    // One tick of tmStart.
    void tmStartTimer();
    // Runs the task list: RunAutoTasks of the own schedules at the current
    // time.
    TBuResult RunAutoTasks(const QString &ATasks, int AKind, TThreadPriority APriority, TInteraction AInterAct);
    // The interactive start's choice for the command line (before any
    // dialog): kChoice..., or -1 when the start dialog must ask.
    int InteractiveChoice(QString &ATaskFile) const;
    // Ends the program, or with AStandby (and a window that was visible)
    // stays in the background.
    void EndProgram(bool AStandby);
    // A hand-over from a later start (Mode kHandOverOpen or
    // kHandOverShowTask).
    void ReceiveTaskFile(int Mode, const QString &FileName);
    // Acts on a hand-over: the editor or tool window, or the control
    // panel with the task selected.
    void ActOnHandOver(int Mode, const QString &FileName);
    // Opens a task file in the window of its kind (by extension).
    void OpenTaskFile(const QString &ATaskName);
    // A log file: ANname expanded, below the log folder, ".log".
    static QString CommandLogFile(const QString &AName);

    void DoEndProg(TDownMode dm);
    void DoStandby();
    void DoHibernate();
    TBuResult RunLogoffBackups(TThreadPriority APriority, TInteraction AInterAct);
    // Runs the restore task files of a comma list (items may be quoted)
    // unattended, one after another, until one ends with brError; a missing
    // file is reported (event log when quiet or started by another program,
    // else a box) and gives exit code 1. The last run's result.
    TBuResult RunRestoreTasks(const QString &ATasks, int SelAction, TInteraction IaMode);
    // The same for verify task files.
    TBuResult RunVerifyTasks(const QString &ATasks, int SelAction, TInteraction IaMode);
    TBuResult RunCleanupTasks(const QString &ATasks, int SelAction, TInteraction IaMode);

    // ---- IBuMainForm ----
    bool IsPortable() const override { return Cmd.IsPortable; }
    bool DelTemp() const override { return Cmd.DelTemp; }
    bool DownTask() const override { return Dispatch.DownTask; }
    bool IsAdmin() const override { return FIsAdmin; }
    TmMailer &Mailer() override { return *mMailer; }
    // A printer of the display (OnSelectPrinter) for the settings' name.
    bool PrinterAvailable() const override;
    TStatusStyle StatusStyle() const override { return Cmd.StatusStyle; }
    void AddBackupTask(const QString &AFileName) override;
    void PerformAction(TBuResult ABr) override;
    bool SelectLogFile(QString &AName) override;
    void SetExitCode(int AExitCode, int ATaskNr) override;
    // Counted in the settings file at once, where other instances count
    // their failed runs too; a file that cannot be written is said (box or
    // stderr) and named in the text returned for the run's log.
    QString CountFailedRun() override;
    void SetProgressInfo(const QString &AAction, const QString &AName, int AProgress) override;
    // The end of a run: the application comes back from its own minimise,
    // and a window the window manager minimised comes back too.
    void RestoreApplication() override;
    void ShowAutoBackups(int AIndex) override;
    void ShowVersionInfo() override;
    void StartIconAnimate(QChar AId) override;
    void StopIconAnimate(bool AIsBackup) override;
    TAutoTask *AutoTask(int AIndex) override;
    bool MainWindowAvailable() const override { return bool(OnShowMainWindow); }
    // The entries are the own schedules' (AutoTask); a change is written
    // to the settings file.
    void SetAutoTask(const TBackupTask &ATask) override;
    bool AddSchedule(QPoint APos, const QString &ATaskName, bool NoPrompt) override;
    void AutoTaskRenamed(int AIndex) override;
    bool VerifyAvailable() const override { return true; }
    // ---- The scheduled-task wizard (app/MainFormWizard.cpp) ----
    bool TaskSchedulerAvailable() const override;
    bool ScheduleDialogsAvailable() const override { return true; }
    int ExecuteTaskSchedule(int AIndex, const QString &APath, const QString &ATask, const QString &AOptions,
                            int &ATaskNr, bool ARetry) override;
    bool EditErrorActions(QPoint APos, const QString &AAction, int &AMask) override;
    QString VerifyBackupDir(const QString &ABuTask, const QString &ASource, const QString &ABase, const QString &ADest,
                            const QString &ADriveId, int ADestMode, bool AUnComp) override;
    QString VerifyBackupFtp(const TFtpParams &AFtpPar, const QString &ABuTask, const QString &ADest,
                            const QString &ADriveId) override;
    void AddVerifyTask(const QString &AFileName) override;

    // ---- Preferences (app/MainFormPrefs.cpp) ----
    // The preferences dialog at page AIndex (TPrefsPage); after OK the
    // settings are saved and applied: the configuration file follows a
    // moved settings file, the folders in use follow the dialog.
    void EditSettings(int AIndex);
    // The dialog itself; default EditPreferences.
    std::function<bool(TBuMainForm &AMain, int AIndex, TVlSettings &ASettings)> OnEditPreferences;
    // The main window renews its printer item and panel, and with
    // AToolTips the hints of its controls.
    std::function<void(bool AToolTips)> OnSettingsEdited;

    // ---- Update check (app/MainFormUpdate.cpp) ----
    TUpdateSettings Updates;
    // From the start of a check until its completion handler has run.
    bool IsUpdating = false;
    std::shared_ptr<TUpdateThread> UpdateThread;
    // The configuration file's update keys (each writes only when the
    // configuration file is named; write errors are logged).
    void ReadUpdateSettings();
    void SaveUpdateSettings();
    void SaveUpdateVersion();
    void SaveUpdateDay();
    void SaveUpdateCheck(int ADay);
    // The check on request, with the status window and its stop button;
    // returns when the check is over.
    void CheckForUpdate();
    // The weekly check, when due.
    void AutoCheckForUpdate();
    // The completion handler of the check thread.
    void UpdateThreadDone(TUpdateThread &AThread);
    // Asks a running check thread to end.
    void StopUpdateThread();
    // The automatic check shows its answer only while neither the status
    // nor the progress window is shown.
    bool UpdateCanTerminate() const;
    // The program's version as the check compares it.
    static QString ProgramVersion();
    // What the completion handler asks and starts; the defaults are the
    // update windows, the save dialog of the backup dialogs and xdg-open.
    std::function<int(const QString &AVersion, bool ShowNeg, bool AutoClose, int &CheckHash, bool &CleanDownload)>
        OnShowUpdateDialog;
    std::function<bool(const QString &ATitle, const QString &AURL, const QString &AFilename, QString &ErrorMsg,
                       int CheckHash, const THttpProxyParams &AProxyPar, const THttpSSLParams &ASSLParams)>
        OnDownloadFile;
    std::function<bool(const TOpenFileRequest &ARequest, const QString &ADefaultExt, QString &AFileName)> OnSaveFile;
    std::function<uint32_t(const QString &ATarget)> OnOpenWithApp;
    // The day number of today (tests set another).
    std::function<int()> OnToday;

    // ---- State ----
    // Folders: default settings folder, user profile, program files,
    // default task folder, last export folder, the documents folder.
    QString AppPfad, ProfPfad, ProgPfad, DefTaskDir, LastExpDir, DocsDir;
    // The settings file and the folders given on the command line.
    QString IniName, CmdTaskDir, CmdLogDir, CmdTempDir;
    QString ProgVersDate;
    QString CurrentTask, CurrentRest, CurrentVerify, CurrentClean;
    TIniLoc FIniLoc = TIniLoc::ilNormal;
    bool AppMinimized = false, GoStandby = false;
    bool BackupIsRunning = false;
    // A task file handed over during a run, acted on when the run ends as
    // its hand-over asked (OpenTaskMode: kHandOverOpen or kHandOverShowTask).
    QString OpenTaskName;
    int OpenTaskMode = 0;
    // The schedules page was asked for (an entry to show or set up), e.g.
    // by the editor's "Time schedule".
    bool SchedulesAsked = false;
    uint8_t PreScanFlags = 0;
    // No display: no start screen to show and no window system to settle,
    // so the dispatch needs no start-up wait.
    bool Headless = false;
    // Why no display answered (see DisplayAnswers), for the message of a
    // start that needs a window.
    QString HeadlessReason;
    // A display answered, but the windows (velkor-views.so) could not be
    // loaded: why not. The message then points at the installation.
    QString ViewsError;
    // The scheduler's task store and the result of opening it.
    std::unique_ptr<TWinTaskScheduler> TaskScheduler;
    uint32_t TaskSchedStatus = 0;
    // The scheduled-task wizard, holding TaskScheduler when it opened.
    std::unique_ptr<TTaskScheduleDialog> TaskScheduleDialog;
    // SIGTERM: a running backup is cancelled (it ends with exit code 5 and
    // no after-run action follows); without a run the program ends.
    void TerminateBySignal();
    bool TerminatedBySignal = false;
    // Quit was called: the program is to end (also before its event loop
    // runs).
    bool Ended() const { return FEnded; }

    TMainCommandLine Cmd;
    TProgramSettings Settings;
    TDispatchState Dispatch;
    std::unique_ptr<TOwnSchedules> Schedules;
    std::shared_ptr<TRunTasks> RunTasks;
    std::unique_ptr<TmMailer> mMailer;
    TShellWindowServices WindowServices;
    // The tools page: the restore, verify and cleanup task lists.
    std::unique_ptr<TToolPages> ToolPages;

    // The start timer: armed by InitProgram, ticks once for the dispatch
    // (twice for an automatic start).
    QTimer tmStart;
    // The own schedules' timer (10 s) while the program waits in the
    // background.
    QTimer tmSchedule;

    // The task the runs are started on.
    TTaskHost &Task() { return FTask; }
    // The task editor: only where a display is (the control panel's pages,
    // the menus); null without one.
    TBackupForm *Editor() { return FEditor; }
    TBackupForm &BackupForm() { return *FEditor; }
    // The backup task page of the control panel.
    std::unique_ptr<TBackupPage> BackupPage;
    // The page of the own schedules (the entries themselves are Settings').
    std::unique_ptr<TSchedulesPage> SchedulesPage;
    // The Task Scheduler page of the control panel (app/TaskSchedulerPage.cpp
    // also holds the two services below).
    std::unique_ptr<TTaskSchedulerPage> SchedulerPage;
    // Folder index of the first scheduled task that starts Velkor with the
    // task file ATask; -1 when none (or no scheduler).
    int GetSchedIndex(const QString &ATask);
    // A scheduled task for backup task files through the wizard; the page
    // then shows it. False when the wizard was cancelled.
    bool NewScheduledTask(const QString &TaskName) override;

    // ---- Tray, session end, sleep and devices (app/MainFormTray.cpp) ----
    // Created on first use.
    TMainTray &Tray();
    // The tray menu, when there is one, in the language in use.
    void TranslateTray();
    TSessionEvents &Session();
    // With a display: listens to logind and watches the mount table.
    void StartSessionEvents();
    // Writes, keeps or deletes the autostart entry (when the main window
    // closes while visible, and after "Reset program").
    void UpdateAutostartLink();
    // The tray's "with backup" items: the end or suspend mode is set and
    // saved, then the logoff backups run. BackupThenEnd sets DownTask when
    // they were not aborted (brError) and returns that, the caller ends the
    // program then; BackupThenSuspend suspends in any case and returns
    // whether they were not aborted.
    bool BackupThenEnd(TDownMode dm);
    bool BackupThenSuspend(TSuspendMode sm);
    // The progress window's minimise button minimises the application
    // (OnMinimizeApplication), which then stops updating the progress
    // window; AppRestore (the application is shown again) undoes it.
    void MinimizeApplication();
    void AppMinimize();
    void AppRestore();
    // The view: minimises the application's windows; brings the
    // application back (the backup task window in its saved state).
    std::function<void()> OnMinimizeApplication;
    std::function<void()> OnRestoreApplication;
    // The view: raises the window the user worked in before a run's
    // progress window came up, without activating it (the backup task
    // window's LastAppToFront; not while a session end is due).
    std::function<void()> OnRaiseLastWindow;

    // The utility programs of the utilities menu ([Utilities], read with
    // the settings) and the main menu's commands.
    std::unique_ptr<TAppList> AppList = std::make_unique<TAppList>();
    // The utility list changed (read, edited, imported): its menu entries
    // are built again, then OnUtilitiesChanged lets other menus that show
    // the list (the tray's) follow.
    void UtilitiesChanged();
    std::function<void()> OnUtilitiesChanged;
    // The settings were read (at start, after an import): the main window
    // applies what it shows of them (the hints of its controls).
    std::function<void()> OnSettingsRead;
    TMainMenuCommands MenuCommands{*this};

private:
    bool FSettingsFailureShown = false;
    std::shared_ptr<TMainTray> FTray;
    std::shared_ptr<TSessionEvents> FSession;
    void DispatchRun();
    void RunToolTasks();
    // The task files of a comma list with extension AExt, each run by ARun
    // unattended until one ends with brError; a missing one gives exit
    // code 1 and is reported (event AMissingEvent when IaMode is quiet or
    // another program started this one, else a box).
    TBuResult RunTaskFiles(const QString &ATasks, const QString &AExt, uint32_t AMissingEvent, TInteraction IaMode,
                           const std::function<TBuResult(const QString &)> &ARun);
    void ShowCommandLog();
    void RunBackupTasks();
    void RunParallel();
    void RunAutomaticStart();
    void RunInteractive();
    void Finish();
    void StayInBackground();
    // The task editor with AFile (OnEditBackupTask set); a saved task
    // becomes the current one at the top of the list.
    void EditBackupTask(const QString &AFile);
    // A window the program does not have yet: the message.
    void WindowNotAvailable(const QString &AWhat);
    // An interactive start without a display: said so, exit code 5.
    void RefuseInteractiveStart(const QString &AWhat);
    void UpdateScheduleTimer();
    // Restarts the schedule timer after a resume.
    friend class TSessionEvents;
    // The lock file of a run that did not end: asks whether to run that task
    // now (with ACheckEntries, not for an active own schedule entry, which
    // catches up by its own rules).
    void CatchUpInterruptedBackup(bool ACheckEntries, TInteraction AInterAct);
    void SyncScheduleState();
    // Entry AIndex changed: the flags follow and the entry is written.
    void ScheduleEntryChanged(int AIndex);

    TBuMainForm(TTaskHost &ATask, TBackupForm *AEditor, TInstanceManager *AInstance);
    TTaskHost &FTask;
    TBackupForm *FEditor;
    TInstanceManager *FInstance;
    QStringList FArgs;
    bool FIsAdmin = false;
    bool FAutoDelayDone = false;
    bool FDispatched = false;
    bool FEnded = false;
    // Ends the event loop (the program then ends).
    void Quit();
    bool FRunCancelledBySignal = false;
    QObject FContext; // receiver of the timers' and queued calls
};

} // namespace vl
