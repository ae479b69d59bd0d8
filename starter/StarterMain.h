// VlStarter's main window and its unattended run, without widgets.
//
// The window edits the backup groups, starts one at once, shows logs,
// starts applications under the group's account and makes desktop
// shortcuts and scheduled tasks that start VlStarter unattended. With
// "/force" and group names CheckForce runs the groups without a window:
// the main program runs each group's task files under the group's account,
// the run log and the error mail record what failed, and an after-run
// action may follow.
//
// The controls are state objects named as the widgets of the form
// (starter/qt/MainFormView.ui).
#pragma once

#include "core/Settings.h"
#include "core/ShellUtils.h"
#include "engine/WinExecute.h"
#include "platform/AppWindows.h"
#include "schedule/ShortcutDialog.h"
#include "starter/AppDialog.h"
#include "starter/MailDlg.h"
#include "starter/StarterSettings.h"
#include "ui/ControlState.h"
#include "ui/ListItemsState.h"
#include "ui/NumberEdits.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vl {
class TmMailer;
class TWinTaskScheduler;
class TTaskScheduleDialog;
} // namespace vl

namespace vl::StarterMain {

// Colours of the selected row of the task list (the view draws it):
// light blue with navy text.
inline constexpr uint32_t kTaskSelectedBackRgb = 0xA6CAF0;
inline constexpr uint32_t kTaskSelectedTextRgb = 0x000080;

// Results of RunAndWait and PollInstance besides the child's exit code.
inline constexpr int kRunStillActive = -1;
inline constexpr int kRunStartFailed = 7;
inline constexpr int kRunNoExitCode = 8;

class TMainForm {
public:
    TMainForm();
    ~TMainForm();
    TMainForm(const TMainForm &) = delete;
    TMainForm &operator=(const TMainForm &) = delete;

    // ---- Controls ---------------------------------------------------------
    TControlState Form;          // caption: title with version
    TControlState laGroup;
    TComboBoxState cbGroups;     // the groups; item i is Groups[i]
    TButtonState btnAddGroup;
    TButtonState btnEditGroups;
    TControlState laUser;
    TEditState edUser;           // account
    TRadioButtonState rbPrompt;  // "Prompt for password"
    TRadioButtonState rbFixed;   // "Use fixed password"
    TButtonState btnPwd;         // "Enter fixed password for user account"
    TControlState laStatus;
    TComboBoxState cbStatus;     // "Status window": the five modes
    TControlState laWait;        // status display time, shown for modes 1 and 3
    TRangeEdit edWait;           // 1..99 s
    TCheckBoxState cbNoSplash;
    TCheckBoxState cbPlaySound;
    TCheckBoxState cbParallel;   // "Parallel processing of tasks"
    TCheckBoxState cbRunAs;      // "Run as root"
    TCheckBoxState cbStartDelay; // "Delay between tasks"
    TRangeEdit edStartDelay;     // 0..3600 s in steps of 5
    TControlState laTasks;
    TListItemsState lbTasks;     // task files with check boxes
    TButtonState btnAddTask;
    TButtonState btnRemoveTask;
    TButtonState btnUp;
    TButtonState btnDown;
    TButtonState btnEdit;
    TControlState laLogDir;
    TEditState edLogDir;
    TButtonState btnLogDir;
    TButtonState btnShowLog;        // "Show backup log file"
    TButtonState btnShowStarterLog; // "Show VlStarter log file"
    TCheckBoxState cbMail;          // "Send mail on errors"
    TButtonState btnMail;
    TButtonState btnStart;
    TButtonState btnShortcut;
    TButtonState btnNewSched;
    TButtonState btnEditSched;
    TButtonState btnApp;  // "Start an application under different user account"
    TButtonState btnInfo;
    TButtonState btnHelp;
    TButtonState btnQuit;
    TControlState laVersion;

    // ---- Window fields ----------------------------------------------------
    QString AppPath;        // default settings folder
    QString UserPath;       // documents folder
    QString ProgPath;       // program-files folder
    QString SettingsFolder; // where the settings live (trailing "/")
    QString IniName;        // own settings file
    QString MainIniName;    // the main program's settings file (Velkor.ini)
    QString JobDir;         // documents + "Velkor/"
    QString LastDir;
    int TaskIndex = -1;
    QString UserPwd;
    QString ProgVersName;
    QString ProgVersDate;
    std::unique_ptr<TWinTaskScheduler> TaskScheduler;
    uint32_t TaskSchedStatus = 0;
    // [Config] Top, Left (read and written) and the client size (written
    // only); the view places the window and reports its geometry back.
    int Top = -1, Left = -1, Height = 0, Width = 0;
    // The groups; cbGroups shows their names in this order.
    std::vector<std::unique_ptr<TTaskProperties>> Groups;

    // ---- Run state (command line) -----------------------------------------
    bool Force = false;
    bool TermProgs = false;
    bool WriteLog = false;
    bool ActPrompt = false;
    bool FLockScreen = false;
    bool UseDarkMode = false;
    TDownMode LogOffMode = TDownMode::dmNone;
    TSuspendMode SuspendMode = TSuspendMode::smNone;
    QString IniArg;     // the "ini:" value as given
    QString AIniPath;   // folder of the settings file for an absolute "ini:"
    QString LastTask;
    QString ConfigList;
    QString VlPath;
    int ErrCount = 0;
    QStringList LogList;
    QString LogName;
    MailDlg::TMailData MailData;
    std::unique_ptr<TmMailer> mMailer;
    // The process exit code: 0, or for "/force" the first failure in run
    // order (a child's 1..6, else 5); programs "/term" could not end are
    // logged and mailed, but count for no failure here.
    int ExitCode = 0;
    // How long "/term" waits for programs asked to close, and after each
    // signal, before it goes on.
    TEndWaits ProgramEndWaits;
    // True while a group runs: group, task, start and edit commands are
    // disabled (the view processes events while waiting).
    bool Running = false;

    // ---- Dialogs, created once ----------------------------------------------
    MailDlg::TMailDialog MailDialog;
    TAppDialog AppDialog;
    TShortcutDialog ShortcutDialog;
    std::unique_ptr<TTaskScheduleDialog> TaskScheduleDialog;

    // ---- Lifecycle ----------------------------------------------------------
    // The switches and group names (before the settings file is read).
    void ParseCommandLine(const QStringList &Args);
    // What the command line held that was ignored (said on stderr).
    QStringList CommandLineWarnings;
    void FormCreate(const QStringList &Args);
    void FormShow();
    // StoreGroup and SaveSettings.
    void FormClose();
    // F1 and F11 (the hint of the focused control, given by the view).
    void FormHelp();
    void ShowHint(const QString &AHint);
    // Runs the named groups unattended when "/force" was given; true means
    // the program ends without showing its window.
    bool CheckForce();
    // One window per settings file: two would each save their own groups
    // over the other's. False when another VlStarter window holds IniName
    // (an flock on IniName + ".lock", which goes with the holder, also when
    // it is killed); where the lock file cannot be made, the window opens
    // unguarded.
    bool LockSettingsForWindow();
    // What the second window is told before it ends.
    QString SettingsInUseText() const;

    // ---- Window logic -------------------------------------------------------
    void ShowGroup(int AIndex);
    void StoreGroup();
    void UpdateDelayControls();
    void SaveSettings();
    QString TaskLogFileName(const QString &TaskFile) const;
    // Reads [Config], [Mail] and the groups from IniName.
    void LoadSettings();

    void AddGroupClick();
    void EditGroupsClick();
    void GroupCloseUp(int AIndex);
    void PasswordClick();
    // The password question's title: the account the backups run under.
    QString GroupAccountTitle() const;
    void PromptClick();
    void FixedClick();
    void AddTaskClick();
    void RemoveTaskClick();
    void UpClick();
    void DownClick();
    void EditTaskClick();
    void ShowLogClick();
    void ShowStarterLogClick();
    void LogDirClick();
    void StartClick();
    void ShortcutClick();
    void NewSchedClick();
    void EditSchedClick();
    void MailCheckClick();
    void MailSettingsClick();
    void AppClick();
    void InfoClick();
    void QuitClick();
    // Enables the commands that must not run during a run.
    void UpdateRunState();

    // ---- Runs ---------------------------------------------------------------
    // False only when the password question was cancelled (headless: counted
    // as an error).
    bool RunGroup(int AIndex, bool Interactive);
    // RunGroup from the window, recorded in the run log.
    void RunGroupInteractive(int AIndex);
    QString GroupCommandLine(int AIndex) const;
    bool StartInstance(const QString &User, const QString &Pwd, const QString &CmdLine, TProcessHandle &Handle,
                       QString &ErrText);
    int PollInstance(TProcessHandle &Handle, QString &ErrText);
    int RunAndWait(const QString &User, const QString &Pwd, const QString &CmdLine, QString &ErrText);
    void TerminatePrograms(bool Interactive);
    void SendErrorMail(const MailDlg::TMailData &AData);

    // ---- Hooks ---------------------------------------------------------------
    // Processes pending window events while a run waits (set by the view).
    std::function<void()> ProcessMessages;
    // Closes the window (Quit); set by the view.
    std::function<void()> OnClose;
    // Where the view shows a control (boxes open next to it).
    std::function<QRect(const TControlState &)> ScreenRectOf;

private:
    // Captions, items, hints and handlers of the controls (constructor).
    void InitControls();
    void Report(bool Interactive, const QString &AText);
    // The run log: title and start lines (LogList cleared first), the line
    // of a group, and appending LogList to LogName (false when it cannot be
    // opened, after a second try).
    void BeginRunLog();
    void AddGroupLogLine(const TTaskProperties &AGroup);
    bool WriteRunLog();
    QString GroupCommandLine(const TTaskProperties &AGroup) const;
    void NoteFailure(int ACode);
    QPoint BelowOf(const TControlState &AControl) const;
    // The current group (nullptr when none).
    TTaskProperties *CurrentGroup() const;
    // The group list shows the groups' names with the current one chosen.
    void RefreshGroupList();
    // "Show backup log file": on while the log folder is empty or exists.
    void UpdateLogButton();
    // " /ini:<settings file>" (absolute, one quoted item; only when started
    // with an "ini:" value) and " /logmode:1": what a shortcut or a
    // scheduled task of the current settings starts with.
    QString StarterOptions() const;
    // The group names as the shortcut dialog and the wizard take them.
    QString GroupNamesText() const;
    // The wizard for a new scheduled task, shown again while it answers
    // retry.
    void NewScheduledTask();
    // True while ShowGroup sets the controls: their handlers stay quiet.
    bool FShowingGroup = false;

private:
    int FWindowLockFd = -1;
};

// The command line that opens TaskFile in the main program for editing,
// every word quoted for the shell.
QString EditCommandLine(const QString &VlPath, const QString &LogDir, const QString &TaskFile);
// Writes the desktop entry LinkName that starts Program (the starter) with
// the starter options Options (as the shortcut dialog gives them), each
// word kept whole; AName is its description. The result of
// CreateShellLinkSimple.
HRESULT WriteStarterShortcut(const QString &LinkName, const QString &Program, const QString &Options,
                             const QString &AName);

// Keeps TMainForm::Running set while a run or a command waits for a
// child, so the window keeps the commands that would change the group
// disabled meanwhile; restores the previous state at the end.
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

} // namespace vl::StarterMain
