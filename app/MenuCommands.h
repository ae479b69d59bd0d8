// The main window's menu commands that need no window: starting the
// companion programs, exporting and importing the settings file with the
// task files as one zip archive, deleting old logs and deleting task files
// with their refusals. The dialogs that choose folders, archives and files
// belong to the views; these functions take their answers, ask their
// questions and report through the message service.
#pragma once

#include "app/ProgramSettings.h"
#include "core/Settings.h"
#include "ui/HelpTopics.h"
#include "ui/MenuState.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vl {

class TBuMainForm;

// Companion programs, looked up in the program folder.
inline constexpr char kStarterProgram[] = "VlStarter";
inline constexpr char kMailBackupProgram[] = "Morvane";
// The settings archive's file name and the folder of its task entries.
inline constexpr char kExportArchiveName[] = "VlSave.zip";
inline constexpr char kExportTaskFolder[] = "Tasks";
// The task files an export takes from the task folder.
inline constexpr char kExportTaskMasks[] = "*.buj;*.rsj;*.vfj;*.cuj;*.qsj";

// The file a program name stands for: a name starting with "/" as it is,
// any other in AProgDir.
QString CompanionProgramPath(const QString &AProgName, const QString &AProgDir);
// Starts AProgName (see CompanionProgramPath with ProgramPath) detached,
// with AOptions as its one argument when not empty. A missing program gives
// the error box "Program "..." not found!"; false then and when it could
// not be started.
bool StartProgram(const QString &AProgName, const QString &AOptions);
// Whether AProgName (see CompanionProgramPath with ProgramPath) is an
// executable file.
bool CompanionProgramInstalled(const QString &AProgName);
// The companion programs' items of the utilities menus (main window and
// tray): schedules, the restore program's two commands, the other-account
// starter, the mail backup, the portable device and the real-time backup
// (captioned ARealTimeCaption). Only programs installed beside Velkor get
// an item: the others would only say that they are missing. The restore
// commands take their options when clicked.
void AddCompanionProgramItems(TMenuItemState &AMenu, const QString &ARealTimeCaption,
                              const std::function<QString()> &ARestoreFilesOptions,
                              const std::function<QString()> &ARestoreZipOptions);
// The options of the restore companion: "/path:" + the part of ADest
// before its first placeholder; nothing for an FTP destination.
QString RestoreFilesOptions(const QString &ADest, bool AFtp);
// "/zip " + zip name + "/path:" + destination, read from the backup task
// file ATaskFile; the zip name only for a zip destination whose name holds
// no placeholder.
QString RestoreZipOptions(const QString &ATaskFile);

// Writes the settings file (ASaveSettings), then the archive kExportArchiveName
// in ADir: entry 0 the settings file IniFileName, then every task file of
// TaskFolder as "Tasks/<name>". An existing archive is replaced only when
// the user agrees, and only once the new one is complete: a zip error
// leaves it as it was and shows that error alone. The outcome is reported
// in boxes. True when the archive was written.
bool ExportSettings(const QString &ADir, const std::function<void()> &ASaveSettings);

// Imports the archive AZipName: with AWithPrefs entry 0 replaces the
// settings file (AReloadSettings then reads it again, which may change
// TaskFolder); every "Tasks" entry from index 1 on goes into TaskFolder
// under the part of its name after the last "/". Each file is extracted
// under a temporary name and renamed, so a broken entry leaves the file it
// would replace untouched; entries the reader refuses are skipped. The
// count of imported task files (reported in a box).
int ImportSettings(const QString &AZipName, bool AWithPrefs, const std::function<void()> &AReloadSettings);

// The time before which logs go by the selection: Count days, weeks,
// months or years (modes 1-4) before ANow, else its fixed date.
TDateTime LogDeletionCutoff(const TDateSelection &ASel, TDateTime ANow);
// Deletes the "*.log" files of ALogDir older than the cutoff; their number.
int DeleteOldLogs(const QString &ALogDir, const TDateSelection &ASel, TDateTime ANow);
// The deletion at the window's show: only when set to run automatically
// (Auto 2) with a relative mode (1-4), so a setting the program cannot read
// never deletes by a date it made up. -1 when nothing was due, else the
// number deleted.
int AutoDeleteOldLogs(const QString &ALogDir, const TDateSelection &ASel, TDateTime ANow);
// The date "Delete old log files ..." offers for ASel: one week, four
// weeks, twelve months or (any other mode) six months before ANow.
TDateTime PresetLogDeletionDate(const TDateSelection &ASel, TDateTime ANow);

// The information box of "Delete old log files ...": the folder and how
// many files went.
QString DeletedLogsReport(const QString &ALogDir, int ACount);
// Deletes the log of a task after the question "Delete log file "<name>"?";
// a missing log gives "No log available!". True when deleted.
bool DeleteTaskLog(const QString &ALogFile);
// The same for the FTP and mail logs with their own question; a missing
// one gives "File ... not found!".
bool DeleteProtocolLog(const QString &ALogFile, const QString &AQuestion);
// The code page the FTP communication log is shown in, by the encoding
// name of the last FTP connection ("8-bit", "UTF-8", else US-ASCII).
int FtpLogCodePage(const QString &AEncodingName);
// The help topic of the "Backup" help entry by the context the shown page
// set.
THelpTopic HelpTopicForContext(int AContext);

// The kind word of a file to delete by its extension ("Backup task", ...,
// "File" for any other).
QString DeletionKindText(const QString &AFileName);

// Deletion of task files chosen by the user (in their order). Refused as a
// whole while a backup runs (lock file in ASettingsDir); backup tasks of an
// own schedule (AScheduledTasks, full paths) are dropped and listed in one
// error box; each other file is deleted after its question (ACurrent: the
// currently opened tasks, which the question names as such). AOnDeleted is
// called with each deleted file. The number deleted.
struct TTaskDeletion {
    QString SettingsDir;
    QStringList ScheduledTasks;
    QStringList CurrentTasks;
    std::function<void(const QString &AFile)> OnDeleted;
};
int DeleteTaskFiles(const QStringList &AFiles, const TTaskDeletion &AContext);

} // namespace vl

namespace vl {

// The commands above bound to the main window's state: its settings file,
// task lists, own schedules and current tasks.
class TMainMenuCommands {
public:
    explicit TMainMenuCommands(TBuMainForm &AMain) : FMain(AMain) {}

    // Export into ADir; the folder becomes the last export folder.
    bool Export(const QString &ADir);
    // Import of AZipName (with the settings when AWithPrefs); its folder
    // becomes the last export folder. The count of task files.
    int Import(const QString &AZipName, bool AWithPrefs);
    // Deletes the chosen files (see DeleteTaskFiles); a deleted task leaves
    // the list of its kind, a backup task also the recent tasks of the
    // backup task window.
    int DeleteTasks(const QStringList &AFiles);
    // The deletion of old logs when the window is shown.
    int AutoDeleteLogs();
    // Default places (AFlags bit 1) and sizes (bit 2) of the main window,
    // the backup task window and the restore, verify and cleanup windows;
    // a shown window then applies them.
    void ResetWindows(int AFlags);

private:
    TBuMainForm &FMain;
};

// Removes every entry of AList that names AFile (expanded with ADefaultExt,
// case ignored); true when one was removed.
bool RemoveFromTaskList(TTaskList &AList, const QString &AFile, const QString &ADefaultExt);

} // namespace vl
