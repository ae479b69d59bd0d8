// What the restore and verify tasks share in their task files and windows:
// stored passwords, the program's drive mask, the name filter and its
// description, the date key, the mail mode, the age choice's controls and
// the task-file dialogs.
#pragma once

#include "backup/editor/LogDialog.h"
#include "backup/model/MailSettings.h"
#include "core/DateTime.h"
#include "core/Settings.h"
#include "core/TextFilter.h"
#include "ui/ControlState.h"
#include "ui/NumberEdits.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

namespace vl {

class TMemIniFile;
class TUnicodeIniFile;

// A password as a task file stores it (enciphered), and back.
QString StoredTaskPassword(const QString &APassword);
QString LoadedTaskPassword(const QString &AStored);
// The backup task file a new task is derived from; none when ABuTask is
// empty, missing or cannot be read (reported in a box).
std::optional<TUnicodeIniFile> ReadBackupTaskFile(const QString &ABuTask);
// The program settings file a task window reads its own settings from:
// AIniName, else (when that does not exist) the settings file in the
// program folder. An unreadable file reads as empty: the window keeps its
// defaults, and saving reads the file again first, so it is never
// overwritten.
TUnicodeIniFile ReadWindowSettings(const QString &AIniName);
// The documents folder where a task window's folder choices start when
// its text names none (with a trailing delimiter).
QString TaskDocumentsFolder();
// Where a folder choice starts: APath when it is a folder, else its
// nearest existing parent; ADefault for an empty or relative path.
QString NearestExistingFolder(const QString &APath, const QString &ADefault);
// Sets AFilter from a task's keys: an unknown mode is off, an empty or
// invalid text matches everything.
void SetTaskNameFilter(TTextFilter &AFilter, bool ARegular, int AMode, const QString &AText);
// "All files", "only ..." or "all except ...".
QString TaskFilterText(const TTextFilter &AFilter);
// The "Date" key of ASection (TryStoredTextToDate); today when it is
// missing or unreadable, which only a window's own settings and an age
// choice without a date may take (CheckTaskDate).
TDateTime ReadTaskDate(const TMemIniFile &AIni, const QString &ASection);
// Raises ETaskConfigError naming the key when the "Date" key of ASection
// is missing or unreadable while the task's age choice uses it (AUsed): a
// run must never take today for the date that selects what it deletes or
// restores. Loaders call it before they change anything.
void CheckTaskDate(const TMemIniFile &AIni, const QString &ASection, bool AUsed);
// Whether the restore and verify age choice AMode (1 "All before", 2 "All
// since", 11 "Only this date") selects by the task's date.
bool AgeModeUsesDate(int AMode);
// The mail mode of a task: none unless the mail settings name a server
// and recipients.
TMailMode LoadedMailMode(int AMode, const TMailData &AMailData);
// The security copies of one kind that ASettings selects, one line each
// ("Directories with prefix ...", "Files with suffix ..."), or "none".
QString SecCopyChoiceText(const TSecSettings &ASettings);

// The drive identifier dialog at APos, showing AMask with its "?"; a path
// is refused and asked again. False when cancelled; AMask then unchanged.
bool EnterDriveIdent(QPoint APos, QString &AMask);

// The settings dialogs of a task window. Each changes its values only on
// OK and then returns true.
// The network account for ALocation, the dialog titled ATitle.
bool EditTaskAccount(const QString &ATitle, const QString &ALocation, QString &AUser, QString &APwd);
// The mail settings of the task AJobName, titled AKind + ": " + its name.
bool EditTaskMail(const QString &AKind, const QString &AJobName, TMailData &AData, TMailMode &AMode);
// "Send mail" clicked by the user (false for a change code made): ticked,
// mail goes out always unless ARunDialog (the mail settings) gives another
// mode; cancelled or "never", the box is unticked again. Unticked: no mail.
bool SendMailBoxClicked(TCheckBoxState &ABox, TMailMode &AMode, const std::function<bool()> &ARunDialog);
// The log settings at APos: mode and file name (AWithName, a task with its
// own file) or the mode alone.
bool EditTaskLog(QPoint APos, TLogKind AKind, bool AWithName, int &AMode, QString &AName);
// "Scheduled tasks" needs a task file: asks at APos whether the current
// settings are used; Yes runs ASave, No ALoad (another file). True when
// the task now has its file.
bool TaskFileForSchedule(QPoint APos, const std::function<bool()> &ALoad, const std::function<bool()> &ASave);

// The controls of "Age of files".
struct TAgeControls {
    TRadioButtonState &All, &Older, &Newer, &Before, &Since, &OnDate;
    TPageControlState &Pages; // 0 period, 1 date
    TControlState &PeriodPage, &DatePage;
    TRangeEdit &Count;
    TComboBoxState &Unit; // days, weeks, months, years
};
// Shows age choice AMode (0 "All", 1 "All before", 2 "All since", 3 to 10
// "All older than" and "All newer than" per unit, 11 "Only this date") on
// AControls; a choice out of range is "All", which is returned.
// ASettingControls is set while the radio buttons change.
int ShowAgeMode(int AMode, const TAgeControls &AControls, bool &ASettingControls);
// The age choice the radio buttons and the unit list give ("All" when
// none of these is checked).
int AgeModeOf(const TRadioButtonState &AOlder, const TRadioButtonState &ANewer, const TRadioButtonState &ABefore,
              const TRadioButtonState &ASince, const TRadioButtonState &AOnDate, const TComboBoxState &AUnit);

// AKindFormat ("... tasks|*.%s") with AExt, then "|all|*.*".
QString TaskFileFilter(const QString &AKindFormat, const QString &AExt);
// The open and save dialogs for a task file (the save dialog in the task
// folder, presetting ACurrent relative to it); false when cancelled.
bool ChooseTaskFileToOpen(const QString &ATitle, const QString &AInitialDir, const QString &ACurrent,
                          const QString &AFilter, QString &AFile);
bool ChooseTaskFileToSave(const QString &ATitle, const QString &ACurrent, const QString &AExt,
                          const QString &AFilter, QString &AFile);

// What the file commands of a task window (ask to save, load, save as,
// save) need of it.
struct TTaskFileCommands {
    const QString &JobName;             // the task file; empty for a new task
    const TEditStatus &Status;
    QString NewTaskQuestion;            // "Save ... task" (without "?")
    QString LoadTitle, SaveTitle;
    QString Filter, Ext;
    QString LoadFolder;                 // where the load dialog opens
    QPoint QuestionAt;                  // where the save question opens
    std::function<void(const QString &)> Load; // raises Exception when unreadable
    std::function<bool(const QString &)> Save; // false when not written (reported)
    std::function<void()> MarkSaved;
    std::function<void(const QString &)> SetCaption;
};
// 0 go on (saved or not needed), 1 a new task not saved, 2 cancel (also
// after a save that was cancelled or failed: the task must not be dropped).
int AskToSaveTask(const TTaskFileCommands &ACommands);
// The load dialog, then the file (an unreadable one reported); false when
// nothing was loaded.
bool LoadTaskThroughDialog(const TTaskFileCommands &ACommands);
// The save dialog, then the file; false when nothing was saved.
bool SaveTaskThroughDialog(const TTaskFileCommands &ACommands);
// Saves to the task's file, or through the dialog for a new task.
void SaveTaskCommand(const TTaskFileCommands &ACommands);

} // namespace vl
