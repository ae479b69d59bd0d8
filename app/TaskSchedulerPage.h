// The control panel's Task Scheduler page, without widgets: the tasks of
// the own task store that start Velkor, the details and schedules
// (triggers) of the selected one, and the commands that create, edit,
// import, export, run and delete such tasks and their triggers.
//
// The page works on the root folder of the scheduler connection that the
// wizard holds (TTaskScheduleDialog::TaskSchedule); nothing is listed while
// the wizard reports the scheduler as not available. Every command catches
// the model's errors and shows their message in an error box.
#pragma once

#include "app/MainForm.h"
#include "core/MessageService.h"
#include "core/TextEncoding.h"
#include "schedule/CommandLines.h"
#include "ui/ControlState.h"
#include "ui/ListItemsState.h"
#include "ui/MenuState.h"
#include "ui/ValueDialogViews.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

namespace vl {

class TBuMainForm;
class TWinRegisteredTask;
class TWinTaskFolder;
class TWinTaskTrigger;

// The task files among the plain arguments of a command line (switches
// left out), each relative to the task folder where it lies below it,
// joined by ",".
QString TaskFilesOfArguments(const QString &ACmdLine);
// Whether one of the plain arguments of ACmdLine names the task file ATask
// (file names compare exactly: Linux names differ by case).
bool IsTaskArgument(const QString &ACmdLine, const QString &ATask);

// One row of the task list.
struct TScheduledTaskItem {
    QString Name;
    QString LastRun;    // "Last run time" column
    QString NextRun;    // "Next run time" column
    int LastResult = 0; // an error number or exit code; negative: a failure of the scheduler
    int TaskIndex = -1; // the task's 0-based index in the folder
};

// Columns of the task list.
enum : int { kPageColName = 0, kPageColLastRun = 1, kPageColNextRun = 2 };

// An encoding of an exported task file.
struct TExportEncoding {
    QString Caption;
    TTextEncoding Encoding;
};
// The encodings the export offers, the store's own first.
std::vector<TExportEncoding> ExportEncodings();
// The definition's XML text as the file of that encoding holds it: the
// declaration names the encoding the bytes are in.
QByteArray ExportTaskBytes(const QString &AXmlText, TTextEncoding AEncoding);

class TTaskSchedulerPage {
public:
    explicit TTaskSchedulerPage(TBuMainForm &AMain);
    // Sets the fixed captions and column titles in the language in force.
    void Translate();
    ~TTaskSchedulerPage();
    TTaskSchedulerPage(const TTaskSchedulerPage &) = delete;
    TTaskSchedulerPage &operator=(const TTaskSchedulerPage &) = delete;

    // ---- Controls ----
    TControlState laSchedCaption;   // "Scheduled tasks that use Velkor"
    // The task list: one row per Items entry, the row's object the task's
    // folder index; one row selected at a time.
    TListItemsState lvSchedTasks;
    std::vector<TScheduledTaskItem> Items;
    // Column captions and the sort state; the sort column's header shows
    // image 0 (ascending) or 1 (descending), the others none.
    QStringList Columns;
    int SortColumn = kPageColName;
    bool SortAscending = true;
    int HeaderImage(int AColumn) const;

    TControlState laSelTask;        // "<task>: n schedules" above the trigger panel
    TControlState paTrigger;
    TControlState laTrgNumber;      // "Schedule %u:"
    TControlState laTrgDesc;        // the trigger in words
    TButtonState bbPrevTrg, bbNextTrg, bbAddTrg, bbDelTrg;
    TControlState laTaskFiles;      // "Backup task:" (follows the task kind)
    TEditState edTaskFiles;         // read-only; CaretPos is its caret (0: none)
    int CaretPos = 0;
    TButtonState bbEditTaskFile;    // "Edit backup task"
    TControlState laCreated, laUser, laStatus;
    TEditState edCreated, edUser, edStatus;
    TButtonState bbEditSched, bbNewSched, bbDelSched, bbExport, bbImport, bbRunSched;
    // The popup menu of the list.
    TMenuItemState pmSchedTasks;
    TMenuItemState *pmiNew = nullptr, *pmiEdit = nullptr, *pmiDelete = nullptr, *pmiShowLog = nullptr,
                   *pmiRun = nullptr, *pmiUpdate = nullptr, *pmiCancel = nullptr;

    // Trigger count of the shown task and the 0-based trigger shown.
    int MaxTrigger = 0;
    int CurrentTrigger = 0;

    // ---- Operations ----
    // The page is shown: the list is loaded, the selected task stays
    // selected. Without scheduler the error box says why, and false.
    bool ShowPage();
    // Fills the list; the number of tasks listed, -1 without scheduler.
    int LoadScheduledTasks();
    // Reloads and selects the task with folder index ATaskIndex (the first
    // when -1 or not listed) and its trigger ATrgIndex.
    void UpdateScheduledTasks(int ATaskIndex, int ATrgIndex);
    // List position of the task with that folder index, -1 if none.
    int ListIndexOfScheduledTask(int ATaskIndex) const;
    void ShowScheduledTask(TWinRegisteredTask *ATask, int ATrgIndex);
    void ShowTrigger(TWinTaskTrigger *ATrigger, int AIndex);
    void ClearTriggerDisplay();
    // Folder index of the first task that starts Velkor with ATask among
    // its plain arguments; -1 if none.
    int GetSchedIndex(const QString &ATask);
    // A new scheduled task for the (comma-separated) task files; false
    // when the wizard was cancelled.
    bool NewScheduledTask(const QString &TaskName);
    // A new scheduled task that runs the restore, verify or cleanup task
    // file ATaskFile (AAction paRestore, paVerify or paCleanup); false
    // when the wizard was cancelled.
    bool NewToolScheduledTask(TVlAction AAction, const QString &ATaskFile);
    // The wizard on the selected task at trigger ATrgIndex (-1: add one).
    void EditScheduledTask(int ATrgIndex);
    // The selected task (nullptr when none or when it is gone).
    TWinRegisteredTask *SelectedTask() const;
    // The folder index of the selected row's task, found by its name; -1
    // when none is selected or the task is gone.
    int SelectedTaskIndex() const;
    // The balloon text over the result image of a row: the last result's
    // text wrapped at 50 characters; empty when that result is 0.
    QString ResultHint(int ARow) const;

    // ---- Handlers ----
    void lvSchedTasksClick();
    void lvSchedTasksDblClick();
    void ColumnClick(int AColumn);
    void bbPrevTrgClick();
    void bbNextTrgClick();
    void bbAddTrgClick();
    void bbDelTrgClick();
    void bbEditSchedClick();
    void bbNewSchedClick();
    void bbDelSchedClick();
    void bbRunSchedClick();
    void UpdateViewClick();
    void bbExportClick();
    void bbImportClick();
    void bbEditTaskFileClick();
    void PopupOpening();
    void ShowLogClick();

    // ---- What the page asks (tests replace them) ----
    // The wizard (TTaskScheduleDialog::Execute with index results) and its
    // trigger removal.
    std::function<TModalResult(int AIndex, int ATrgIndex, TVlAction AAction, const QString &APath,
                               const QString &ATask, const QString &AOptions, int &ATaskNr, int &ATrgNr,
                               bool ARetry)>
        OnExecuteWizard;
    std::function<TModalResult(int AIndex, int ATrgIndex)> OnDeleteTrigger;
    // Yes/No at APos.
    std::function<bool(QPoint APos, const QString &AText)> OnConfirm;
    // The backup task files to schedule ("|" between them, as the backup
    // page's selection gives them); empty when cancelled.
    std::function<QString()> OnSelectTaskFiles;
    // The export's file and encoding; false when cancelled.
    std::function<bool(const TOpenFileRequest &ARequest, QString &AFileName, TTextEncoding &AEncoding)>
        OnSaveExport;
    // The import's file; false when cancelled.
    std::function<bool(const TOpenFileRequest &ARequest, QString &AFileName)> OnOpenImport;
    // Shows a page of the control panel (set by the control panel).
    std::function<void(TMainPage APage)> OnShowPage;
    // Where a control is on the screen (set by the view); unset: centred.
    std::function<QPoint(const TControlState &AControl)> ControlPos;
    // The mouse position (set by the view); unset: centred.
    std::function<QPoint()> MousePos;

private:
    TWinTaskFolder *RootFolder() const;
    bool Available() const;
    QPoint PosOf(const TControlState &AControl) const;
    QPoint AtMouse() const;
    // Runs AHandler; the model's errors go to an error box.
    void Guarded(const std::function<void()> &AHandler);
    void SortItems();
    void ShowItems(int ASelectRow);
    void ShowSelectedTrigger();
    // Lists again with the selected task (found by name) still selected.
    void ReloadKeepingSelection(int ATrgIndex);
    // The wizard until it stops asking to be shown again (result 4).
    TModalResult RunWizard(int AIndex, int ATrgIndex, const QString &ATask, int &ATaskNr, int &ATrgNr,
                           bool ARetry);
    // The task file at the caret of the task edit.
    QString TaskAtCaret() const;

    TBuMainForm &FMain;
};

} // namespace vl
