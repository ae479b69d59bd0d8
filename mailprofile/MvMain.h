// Morvane's main window and its unattended backup, without widgets.
//
// Morvane backs up, restores and moves one Thunderbird profile at a time
// through task files for the main program: it writes "mv-<profile>.buj"
// (and ".rsj" for a restore) into the main program's task folder, starts
// Velkor with it and waits. With "/force" it backs up a profile without a
// window and may end with an after-run action.
//
// The controls are state objects named as the widgets of the form
// (mailprofile/qt/MainFormView.ui).
#pragma once

#include "backup/model/MailSettings.h"
#include "core/Settings.h"
#include "mailprofile/ProfileList.h"
#include "mailprofile/SelectProfileDialog.h"
#include "ui/ControlState.h"
#include "ui/NumberEdits.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vl {
class TmMailer;
class TWinTaskScheduler;
class TTaskScheduleDialog;
} // namespace vl

namespace vl::MvMain {

// Results of RunMainProgram besides the main program's exit code.
inline constexpr int kRunStartFailed = 7;
inline constexpr int kRunNoExitCode = 8;

// Items of the "Status window" choice, by index.
enum TStatusChoice { scWait = 0, scDelay = 1, scQuiet = 2, scError = 3, scSilent = 4 };

// The default lists of files and file types left out of the profile.
inline constexpr const char *kDefaultExcludedFiles = "parent.lock,global-messages-db.sqlite";
inline constexpr const char *kDefaultExcludedTypes = "SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK";
// Folders left out of the profile's first source ("exclude:" adds more).
inline constexpr const char *kProfileDirFilter = "*cache*,log*,crash*,calendar-data,backup,datareporting";

class TMainForm {
public:
    TMainForm();
    ~TMainForm();
    TMainForm(const TMainForm &) = delete;
    TMainForm &operator=(const TMainForm &) = delete;

    // ---- Controls ---------------------------------------------------------
    TControlState Form;            // caption "Backup and restore Thunderbird mail data"
    TControlState paTop;           // top panel; dialogs open below its bottom-left corner
    TControlState laProgram;       // title with version + line break + account
    TControlState laProfile;       // "Mail profile"
    TEditState edProfile;          // display name (read-only)
    TButtonState btnProfile;       // choose another profile
    TControlState laMailDir;
    TEditState edMailDir;          // GetPathName (read-only)
    TButtonState btnShowFiles;     // "Show files"
    TButtonState btnMove;          // "Move mail data"
    TControlState laDestDir;       // "Destination"
    TEditState edDestDir;          // DestDir
    TButtonState btnDestDir;       // directory dialog
    TButtonState btnVolume;        // drive / volume-label form
    TButtonState btnPlaceholder;   // insert a placeholder
    TPageControlState pcOptions;   // page 0 "Backup", page 1 "Options"
    TCheckBoxState cbCalendar;     // "Include calendar data"
    TCheckBoxState cbNoCompress;   // "No compression"
    TCheckBoxState cbEncrypt;      // "Encrypt files"
    TCheckBoxState cbFixedPwd;     // "Use fixed password"
    TButtonState btnFixedPwd;      // "Enter fixed password for this task"
    TCheckBoxState cbSync;         // "Synchronize backup directory"
    TCheckBoxState cbRecycler;     // "Use Trash"
    TControlState laLogFile;       // "Log file"
    TComboBoxState cbLogFile;      // "Short", "Long"
    TControlState laStatus;        // "Status window"
    TComboBoxState cbStatus;       // TStatusChoice items
    TControlState laWait;          // "Status display time", for scDelay and scError
    TRangeEdit edWait;             // 1..99 s
    TCheckBoxState cbOnTop;        // "Show always on top"
    TCheckBoxState cbMail;         // "Send mail after backup" (Options page)
    TButtonState btnMail;          // "Edit"
    TControlState laExclFiles;     // "Excluded files"
    TEditState edExclFiles;        // the comma list (read-only)
    TButtonState btnExclFiles;
    TControlState laExclTypes;     // "Excluded file types"
    TEditState edExclTypes;
    TButtonState btnExclTypes;
    TButtonState btnBackup;        // "Start backup"
    TButtonState btnRestore;       // "Start restore"
    TButtonState btnShortcut;      // desktop shortcut
    TButtonState btnSchedule;      // scheduled task
    TButtonState btnShowLog;       // "Show log file"
    TButtonState btnInfo;
    TButtonState btnHelp;
    TButtonState btnQuit;

    // ---- Window fields ----------------------------------------------------
    QString AppPath, UserPath, ProgPath; // GetDefaultFolders (trailing "/")
    QString SettingsFolder;              // where the settings live (trailing "/")
    QString IniName;                     // own settings file
    QString MainIniName;                 // the main program's Velkor.ini
    QString JobDir;                      // task folder (trailing "/")
    QString VlPath;                      // main program (FindMainProgram)
    QString TbApp;                       // ThunderbirdAppFolder (trailing "/")
    QString TbProf;                      // TbApp + "profiles.ini"
    TTbEncoding TbEnc = TTbEncoding::teUtf8;
    TProfileList ProfileList;
    bool ProfFound = false;
    QString MailProfile;                 // chosen profile (its Name)
    QString MailDir;                     // its folder, no trailing "/"
    QString DestDir;                     // backup folder as entered
    QString RealDir;                     // with its volume label resolved
    QString BuTaskName, ReTaskName;
    QString ProgVersName, ProgVersDate;
    int Top = -1, Left = -1;             // [Config] position; the view reports it back
    bool Changed = false;

    // Command line.
    bool Force = false;
    QString IniArg;                      // the "ini:" value as given
    QString TaskDirArg;                  // the "taskdir:" value as given
    QString BuDir;                       // "backupdir:"
    QString LogDir;                      // "logdir:" (trailing "/") or empty
    int LogMode = -1;
    bool UseDarkMode = false;
    QString ExcludedDirs;                // "exclude:" comma list
    TDownMode LogOffMode = TDownMode::dmNone;
    TSuspendMode SuspendMode = TSuspendMode::smNone;
    bool FLockScreen = false;
    int WaitDelay = 5;
    int StatusPrompt = 1;

    // Backup options (the task file's).
    QString ExcludedFiles = QString::fromLatin1(kDefaultExcludedFiles);
    QString ExcludedTypes = QString::fromLatin1(kDefaultExcludedTypes);
    QString TaskNote;
    QString DriveId;
    int BackupCount = 0;
    TMailMode MailMode = TMailMode::mmNone;
    TMailData MailData;
    int CryptMode = 0;
    QString CryptPwd;
    int SyncMode = 0;

    // The process exit code: 0, or for "/force" the main program's code
    // (7 and 8 count as 5), 5 for a failure before it ran.
    int ExitCode = 0;

    std::unique_ptr<TmMailer> mMailer;
    std::unique_ptr<TWinTaskScheduler> TaskScheduler;
    uint32_t TaskSchedStatus = 0;
    std::unique_ptr<TTaskScheduleDialog> TaskScheduleDialog;
    TSelectProfileDialog SelectProfileDialog;

    // ---- Lifecycle ----------------------------------------------------------
    // The switches and the profile name (before the settings are read).
    void ParseCommandLine(const QStringList &Args);
    // What the command line held that was ignored (said on stderr).
    QStringList CommandLineWarnings;
    void FormCreate(const QStringList &Args);
    // False when the window is to close at once (a prerequisite failed, no
    // backup folder or no profile chosen).
    bool FormShow();
    // Writes [Unicode] and [Config] of the own settings file.
    void FormClose();
    void FormHelp();
    void ShowHint(const QString &AHint);
    // Backs up unattended when "/force" was given; true means the program
    // ends without showing its window (ExitCode set).
    bool CheckForce();
    bool CheckPrerequisites();
    // An error box at DialogPos while the window is visible, else with the
    // program title and a line break in front.
    void ShowError(const QString &AText);
    // Own settings: [Config] of IniName.
    void LoadSettings();
    void SaveSettings();
    // The position of the window's dialogs (20 px right of, 5 px above the
    // top panel's bottom-left corner); kDefaultPos without a view.
    QPoint DialogPos() const;
    // True while a backup, restore or move waits for the main program: the
    // commands and options are disabled meanwhile (TRunScope).
    bool Running = false;
    // Enables the commands and options when no run is going on, keeping
    // the options that depend on another one (fixed password, trash) in
    // step with it; disables them while one is.
    void UpdateRunState();
    // "/prompt:quiet" and "/prompt:silent" of an unattended run: nobody is
    // there to answer a box.
    bool QuietRun() const;

    // ---- Profiles -----------------------------------------------------------
    bool ReadProfiles();
    bool SelectProfile(QString &AProfile);
    bool RefreshProfile();
    // After the profile's data moved to MailDir; false (reported) when
    // profiles.ini or installs.ini could not be written.
    bool UpdateProfilesIni();
    // MailDir, the profile and mail folder fields, BuTaskName, ReTaskName
    // for MailProfile.
    void ShowProfile();

    // ---- Window commands ----------------------------------------------------
    void DestDirChange();
    void DestDirClick();
    void VolumeClick();
    void PlaceholderClick();
    void ProfileClick();
    void EncryptClick();
    void FixedPwdClick();
    void FixedPwdButtonClick();
    void SyncClick();
    void MailClick();
    void MailButtonClick();
    void StatusChange();
    void ExclFilesClick();
    void ExclTypesClick();
    void BackupClick();
    void RestoreClick();
    void MoveClick();
    void ShortcutClick();
    void ScheduleClick();
    void ShowFilesClick();
    void ShowLogClick();
    void InfoClick();
    void QuitClick();
    bool EditExcludeList(const QString &ATitle, QString &AList);

    // ---- Backup task ----------------------------------------------------------
    QString TaskFileName(const QString &AProfile) const;
    bool WriteBackupTask(const QString &AFileName, bool Unattended);
    bool LoadTaskSettings(const QString &AFileName);
    // False (reported) when bu-profiles.ini could not be written.
    bool WriteProfileList(const QString &AFolder);
    QString StartOptions(bool Unattended) const;
    // Starts ACmdLine (shell words) and waits; 0, the main program's exit
    // code, kRunNoExitCode or kRunStartFailed (each reported; a missing
    // source names the folders of the last task written that are missing).
    int RunMainProgram(const QString &ACmdLine);
    // The source folders of the task WriteBackupTask wrote last.
    QStringList TaskSources;
    // The backup; its result: 0, the main program's code, or 5 for a
    // failure before it ran.
    int BackupProfile(const QString &ATaskFile, bool Unattended);

    // ---- Restore and move -----------------------------------------------------
    bool WriteRestoreTask(const QString &ASource, const QString &ATarget, bool AClear, int ADataForm);
    bool SelectRestoreSource(QString &AFolder);
    // The "prompt:" value of the restore run: "wait" keeps the main
    // program's status window open until the user has read it. Without a
    // display nobody can close it, so tests use "quiet".
    QString RestorePrompt = QStringLiteral("wait");

    // ---- Hooks ------------------------------------------------------------------
    // True while the view shows the window (ShowError places its boxes).
    bool Visible = false;
    // Processes pending window events while the main program runs.
    std::function<void()> ProcessMessages;
    // Closes the window; set by the view.
    std::function<void()> OnClose;
    // Where the view shows a control, in screen coordinates.
    std::function<QRect(const TControlState &)> ScreenRectOf;
    // The last caret position of edDestDir (-1: none); set by the view.
    std::function<int()> DestDirCaret;

private:
    // Captions, items, hints and handlers of the controls (constructor).
    void InitControls();

    // -- window and command line (MvMain.cpp, MvCommands.cpp) --
    // The display time shows only for "Close automatically" and "Wait
    // only on error".
    void UpdateWaitControls();
    // A control's bottom-left corner on the screen (kDefaultPos without a
    // view).
    QPoint BelowOf(const TControlState &AControl) const;
    // Opens the mail settings; ASwitchedOn: the box was just ticked, so
    // Cancel unticks it again.
    void EditMail(bool ASwitchedOn);
    // The checks and preparations of a shortcut or a scheduled task: a
    // backup folder is set, its fixed part exists, the task file is
    // written. False when one failed (reported).
    bool PrepareUnattendedTask();
    // A profile name the command line would read as a switch cannot be
    // started by a shortcut or a scheduled task; false (reported) then.
    bool CheckUnattendedProfileName();
    // Writes the task file when options changed (as Quit does); false
    // (reported) when that failed.
    bool SaveChangedTask();
    // True while the code sets the backup folder edit: it is no user
    // change.
    bool FSettingDest = false;
    // -- end of window --

    // -- profiles (MvProfiles.cpp) --

    // -- end of profiles --

    // -- backup task (MvBackup.cpp) --

    // -- end of backup task --

    // -- restore and move (MvRestore.cpp) --
    void DoRestore();
    void DoMove();
    // The folder below the backup folder ABackupDir that holds the data of
    // the profile folder AProfileDir, as the backup laid it out.
    QString BackupSourceDir(const QString &ABackupDir, const QString &AProfileDir) const;
    // Another restore target by the directory dialog, asked again while it
    // overlaps ASource, Thunderbird's folder or another profile; false when
    // cancelled.
    bool SelectRestoreTarget(const QString &ATitle, const QString &ASource, QString &ATarget, bool &AClear);
    // Why ATarget cannot take a restore from ASource; empty when it can.
    QString RestoreTargetConflict(const QString &ATarget, const QString &ASource) const;
    // Asks to close Thunderbird while it holds the profile; false (AStillText
    // shown when it still runs) when the command is to end.
    bool WaitForThunderbirdClosed(const QString &AHint, const QString &AStillText);

    // -- end of restore and move --
};

// Keeps TMainForm::Running set while a command waits for the main
// program, so the window's commands cannot start another run or change
// the options of the running one; restores the previous state at the end.
class TRunScope {
public:
    explicit TRunScope(TMainForm &AForm) : FForm(AForm), FWas(AForm.Running)
    {
        FForm.Running = true;
        FForm.UpdateRunState();
    }
    ~TRunScope()
    {
        FForm.Running = FWas;
        FForm.UpdateRunState();
    }
    TRunScope(const TRunScope &) = delete;
    TRunScope &operator=(const TRunScope &) = delete;

private:
    TMainForm &FForm;
    bool FWas;
};

// What backed-up profile data a folder holds: "prefs.js.zip" 3,
// "prefs.js.gz" or "prefs.js.gze" 1, "prefs.js" 0, none -1.
int BackupDataFormat(const QString &AFolder);
// Path of section AProfile in the bu-profiles.ini AListFile; empty when
// it cannot be read.
QString ReadProfilePath(const QString &AListFile, const QString &AProfile);

} // namespace vl::MvMain
