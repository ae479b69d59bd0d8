// Renders windows to PNG files for the documentation. Each window has a
// render function that writes its pictures into a folder; main runs every
// one of them under the light and the dark palette.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class QWidget;

namespace vl {
class TBuMainForm;
enum class TMainPage;
} // namespace vl

namespace vl::shots {

// Light or dark: the file name suffix and the palette in force.
// Sets an environment variable until the end of the scope (a shot that
// needs a private store or a fixed clock).
class TShotEnv {
public:
    TShotEnv(const char *AName, const QByteArray &AValue)
        : FName(AName), FOld(qgetenv(AName)), FHad(qEnvironmentVariableIsSet(AName))
    {
        qputenv(AName, AValue);
    }
    ~TShotEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    TShotEnv(const TShotEnv &) = delete;
    TShotEnv &operator=(const TShotEnv &) = delete;

private:
    const char *FName;
    QByteArray FOld;
    bool FHad;
};

struct TShotTheme {
    QString Name; // "light" or "dark"
    bool Dark = false;
};

// Writes AWidget's picture as <ADir>/<ABaseName>-<theme>.png; false (with a
// message on stderr) when it cannot be written. SaveShot hands it to the
// sink instead where one is set (SetShotSink).
bool SaveShot(QWidget *AWidget, const QString &ADir, const QString &ABaseName, const TShotTheme &ATheme);
bool WriteShot(QWidget *AWidget, const QString &ADir, const QString &ABaseName, const TShotTheme &ATheme);
// A dialog at its natural size: shown, saved as SaveShot does, hidden.
bool ShootDialog(QWidget &AView, const QString &ADir, const QString &ABaseName, const TShotTheme &ATheme);
// Where SaveShot hands each window instead of writing a file (a check of
// every window as it shows); none: files.
using TShotSink = std::function<bool(QWidget *AWidget, const QString &ABaseName, const TShotTheme &ATheme)>;
void SetShotSink(TShotSink ASink);

// A render function by name.
struct TShotRender {
    const char *Name;
    bool (*Render)(const QString &ADir, const TShotTheme &ATheme);
};
// Every render function, in the order vl_screenshots runs them.
const std::vector<TShotRender> &AllRenders();

// The progress window during a run and on its status page
// (progress-running-*.png, progress-status-*.png).
bool RenderProgressWindow(const QString &ADir, const TShotTheme &ATheme);

// The logon dialog with a user name filled in (logon-*.png).
bool RenderLogonDialog(const QString &ADir, const TShotTheme &ATheme);

// The question whether to trust an expired server certificate
// (servercert-*.png).
bool RenderServerCertificateDialog(const QString &ADir, const TShotTheme &ATheme);

// The backup task window: task settings with separate files and with
// encrypted zip archives, the other options, and the source pages
// (backup-settings-*.png, backup-settings-zip-*.png, backup-options-*.png,
// backup-sources-*.png, backup-files-*.png, backup-types-*.png).
bool RenderBackupForm(const QString &ADir, const TShotTheme &ATheme);

// The settings dialogs of a backup task, one render function per group:
// security copies and comparison (seccopy-*.png, synccopy-*.png,
// restbak-*.png, compare-*.png); log settings and account
// (logsettings-*.png, account-*.png); FTP (ftp-*.png, ftpproxy-*.png) and
// its directory browser (ftpdir-*.png); mail (mail-*.png, mailtest-*.png);
// selection (phdir-*.png, selectfiles-*.png, confirmdeldir-*.png,
// confirmdelete-*.png); the file preview (preview-*.png).
bool RenderSecCopyDialogs(const QString &ADir, const TShotTheme &ATheme);
bool RenderLogDialogs(const QString &ADir, const TShotTheme &ATheme);
bool RenderFtpDialogs(const QString &ADir, const TShotTheme &ATheme);
bool RenderFtpDirDialog(const QString &ADir, const TShotTheme &ATheme);
bool RenderMailDialogs(const QString &ADir, const TShotTheme &ATheme);
bool RenderSelectionDialogs(const QString &ADir, const TShotTheme &ATheme);
bool RenderPreviewDialog(const QString &ADir, const TShotTheme &ATheme);

// The backup wizard, each page (wizard-<page>-*.png).
bool RenderWizard(const QString &ADir, const TShotTheme &ATheme);
// The desktop shortcut dialog (shortcut-*.png).
bool RenderShortcutDialog(const QString &ADir, const TShotTheme &ATheme);

// The scheduling dialogs: alternating schedule (altschedule-*.png),
// advanced options (advschedule-*.png), error actions (erroractions-*.png)
// and the task selection (selectschedtask-*.png).
bool RenderScheduleDialogs(const QString &ADir, const TShotTheme &ATheme);
// The scheduled-task wizard: the program page and the daily, weekly,
// monthly, wake-up and account steps (schedwizard-<step>-*.png); the
// starter dialog of a starter task (starterdialog-*.png).
bool RenderTaskScheduleWizard(const QString &ADir, const TShotTheme &ATheme);
bool RenderStarterDialog(const QString &ADir, const TShotTheme &ATheme);
// VlStarter's mail settings (startermail-*.png) and application dialog
// (starterapp-*.png).
bool RenderStarterDialogs(const QString &ADir, const TShotTheme &ATheme);

// The restore window with separate files and with a single zip archive
// (restore-separate-*.png, restore-zip-*.png).
bool RenderRestoreWindow(const QString &ADir, const TShotTheme &ATheme);
// The verify window (verify-*.png).
bool RenderVerifyWindow(const QString &ADir, const TShotTheme &ATheme);
// The cleanup window (cleanup-*.png).
bool RenderCleanUpWindow(const QString &ADir, const TShotTheme &ATheme);
// The file confirmation window of a restore (confirm-*.png) and its
// external programs dialog (programs-*.png).
bool RenderConfirmWindow(const QString &ADir, const TShotTheme &ATheme);
bool RenderExternalViewerDialog(const QString &ADir, const TShotTheme &ATheme);

// The program's small dialogs: information (showinfo-*.png), start-now
// (startimm-*.png), date selection on either page (selectdate-relative-*.png,
// selectdate-fixed-*.png) and the utility list (applist-*.png).
bool RenderAppDialogs(const QString &ADir, const TShotTheme &ATheme);
// The program preferences on the "View", "Log" and "Directories" pages
// (prefs-view-*.png, prefs-log-*.png, prefs-directories-*.png).
bool RenderPrefsDialog(const QString &ADir, const TShotTheme &ATheme);
// The control panel's tools page on each sub-page (toolpage-restore-*.png,
// toolpage-verify-*.png, toolpage-cleanup-*.png).
bool RenderToolPages(const QString &ADir, const TShotTheme &ATheme);
// The schedules page with three entries (schedulespage-*.png).
bool RenderSchedulesPage(const QString &ADir, const TShotTheme &ATheme);
// Example tasks written to the task folder (TaskFolder) and listed on the
// backup page and on the tools page, for the shots of the pages and of the
// whole control panel.
void FillExampleBackupPage(TBuMainForm &AMain);
void FillExampleToolPages(TBuMainForm &AMain);
// The backup task page of the control panel alone (backuppage-*.png).
bool RenderBackupPage(const QString &ADir, const TShotTheme &ATheme);
bool RenderMainWindow(const QString &ADir, const TShotTheme &ATheme);
// The control panel in German (the build's catalogue) with its Language
// menu open: mainwindow-de-<theme>.png.
bool RenderMainWindowGerman(const QString &ADir, const TShotTheme &ATheme);
// The start dialog of a backup task (startdialog-*.png) and the start
// screen (startscreen-*.png).
bool RenderStartDialog(const QString &ADir, const TShotTheme &ATheme);
bool RenderStartScreen(const QString &ADir, const TShotTheme &ATheme);
// The update dialog (update-*.png) and the download window with its
// progress (download-*.png).
bool RenderUpdateWindows(const QString &ADir, const TShotTheme &ATheme);

// The tray menu with the "Restore" submenu and its history entries
// (traymenu-*.png).
bool RenderTrayMenu(const QString &ADir, const TShotTheme &ATheme);

// The Task Scheduler page with a few scheduled tasks (schedulerpage-*.png).
bool RenderTaskSchedulerPage(const QString &ADir, const TShotTheme &ATheme);

// VlStarter's main window with a group of backup tasks (starter-*.png).
bool RenderStarterWindow(const QString &ADir, const TShotTheme &ATheme);

// Morvane's main window with a Thunderbird profile (morvane-*.png) and its
// choice among several profiles (morvaneprofiles-*.png).
bool RenderMorvaneWindow(const QString &ADir, const TShotTheme &ATheme);
bool RenderMorvaneProfileDialog(const QString &ADir, const TShotTheme &ATheme);

} // namespace vl::shots
