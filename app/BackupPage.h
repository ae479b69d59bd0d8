// The backup task page of the control panel, without widgets: the user's
// list of backup task files with comment lines, the information panel that
// summarises the selected task straight from its file, the starts of one or
// several tasks, the shortcut button and the log viewer every task kind
// uses.
//
// The list shows what TBuMainForm's settings keep (Settings.BackupList);
// every change made here is written back there, and a task the editor
// saves is added through the page (TBuMainForm::AddBackupTask), so the
// list shown and the list kept stay one.
#pragma once

#include "ui/ControlState.h"
#include "ui/ListItemsState.h"
#include "ui/MenuState.h"
#include "ui/ValueDialogViews.h"

#include "backup/editor/LogDialog.h"
#include "core/MessageService.h"
#include "backup/model/AutoTask.h"
#include "core/Settings.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vl {

class TBuMainForm;
class TBackupForm;
class TNetGetVolThread;

// Colours as 0xRRGGBB.
inline constexpr uint32_t kStatusGreen = 0x008000, kStatusBlue = 0x0000FF, kStatusRed = 0xFF0000;
inline constexpr uint32_t kStatusLightGreen = 0x90EE90, kStatusLightBlue = 0xADD8E6, kStatusSalmon = 0xFFA07A;
// The selected task entry under the light style.
inline constexpr uint32_t kSelectedTaskBack = 0xA6CAF0, kSelectedTaskText = 0x000080;

// The colour of the destination status line for a destination kind
// (0 local drive, 1 server, 2 not available) under the light or dark style.
uint32_t DestinationStatusColor(int AKind, bool ADark);

class TBackupPage {
public:
    explicit TBackupPage(TBuMainForm &AMain);
    ~TBackupPage();
    TBackupPage(const TBackupPage &) = delete;
    TBackupPage &operator=(const TBackupPage &) = delete;

    // Sets the fixed captions in the language in force.
    void Translate();

    // ---- Controls ----
    // "My backup tasks": several rows selectable; the object of a row is 1
    // for a comment line, 0 for a task entry.
    TListItemsState lbMyBackups;
    TControlState laMyBackups; // the list's caption
    TControlState paBackupInfo, laSelectedTask;
    TControlState laBackupName;
    TEditState meBackupDesc; // the note, one item a line
    // The icons: imgMode's tag is its image (0 encrypt, 1 compress, 2
    // both); imgSched's tag the task scheduler entry (-1 none).
    TControlState imgMode, imgSec, imgMail, imgSched, imgExec, imgUser;
    // The destination; its tag: 0 a folder, 1 a folder with a zip name,
    // 2 an FTP URL. laBuDest is its label.
    TEditState edBuDest;
    TControlState laBuDest;
    // The text the destination edit shows while it is empty.
    QString DestTextHint;
    TControlState laBuMethod, laBuSync, laLastBuTime;
    TButtonState paTaskLog; // the log mode; a click edits the log settings
    // The destination status line (HintText in HintCol); its tag is 1 while
    // a free-space query is outstanding.
    TControlState pbStatus;
    TListBoxState lbTimeSched;
    TButtonState bbBuOpen, bbBuNew, bbComment, bbBuSort, bbBuUp, bbBuDown, bbBuRemove, bbBuRemAll;
    TButtonState bbBuEdit, bbBuViewLog, bbBuStart, bbBuScheduler, bbBuShortcut;
    TButtonState bbAddSchedule, bbEditSchedule;
    // "Errors have occurred": visible while [Config] ErrorCount is above 0.
    TButtonState sbErrorStatus;
    // The main window's menu items for the shown task ("Start selected
    // backup tasks" as usable as bbBuStart, "Edit selected backup task"
    // while the file exists); the main window puts them into its menu.
    TMenuItemState miStartSelected, miEditSelected;

    // ---- Page state ----
    QString TaskNote;
    int CurrentLogMode = -1;
    bool FtpBackup = false;
    QString HintText;
    uint32_t HintCol = kStatusGreen;
    std::shared_ptr<TNetGetVolThread> NetVolThread;

    // ---- Operations ----
    // Shows the page's state: the error button, the current task selected
    // (nothing usable: the New command for an empty task folder, else the
    // Open command).
    void sbBackupClick();
    // The "Errors have occurred" button after the count in the settings
    // file, where child runs count their failures.
    void UpdateErrorStatus();
    bool ShowBackupTaskInfo(const QString &ATaskName);
    // The own schedules changed: the schedule lines of the shown task and
    // "Edit time schedule" follow.
    void SchedulesChanged();
    bool SelectCurrentBackupTask();
    void SetCurrentBackupTask(const QString &AFileName);
    void AddBackupTask(const QString &AFileName);
    // The chosen names joined by "|" in reverse order of the dialog's list;
    // empty when cancelled.
    QString SelectTaskFiles(bool UseCurrent);
    void EditCurrentTask(int APageIndex);
    static int ReadTaskLogMode(const QString &ATaskFile);
    void ShowLog(const QString &ALogName, bool AShowModal);
    void UpdateLogView();
    void CloseLogView();
    bool SelectLogFile(QString &AName);
    // The full path of a list entry.
    static QString EntryPath(const QString &AEntry);
    // The free-space query of a server destination; an older one is
    // abandoned and its result dropped.
    void StartFreeSpaceQuery(const QString &APath);

    // ---- Handlers ----
    void lbMyBackupsClick();
    void lbMyBackupsDblClick();
    void bbBuOpenClick();
    void bbBuNewClick();
    // "Create new Morvane backup": a task of the mail profile, then edited.
    void NewTbTaskClick();
    void bbCommentClick();
    void bbBuSortClick();
    void bbBuUpClick();
    void bbBuDownClick();
    void bbBuRemoveClick();
    void bbBuRemAllClick();
    void bbBuStartClick();
    void bbBuShortcutClick();
    // "Task Scheduler": a scheduled task for the selected tasks; the Task
    // Scheduler page then shows it.
    void bbBuSchedulerClick();
    void bbBuViewLogClick();
    void paTaskLogClick();
    void meBackupDescDblClick();
    void sbErrorStatusClick();

    // ---- What the page asks the user (dialogs; tests replace them) ----
    // APreSelection as SelectChoiceAt takes it: the focused answer, a
    // negative value the cancel button.
    std::function<int(QPoint APos, const QString &ATitle, const QString &ACaption, TMsgDlgType AType,
                      const QStringList &AButtons, const QString &AOption, int APreSelection)>
        OnSelectChoice;
    std::function<bool(QPoint APos, const QString &ATitle, const QString &ADesc, QString &AText)> OnInputText;
    std::function<bool(QPoint APos, const QString &ATitle, const QString &ADesc, QString &AText)> OnEditCommaText;
    std::function<bool(QPoint APos, TLogKind AKind, int &ALogMode, QString &ALogName)> OnEditLogSettings;
    std::function<bool(const TOpenFileRequest &ARequest, QStringList &AFileNames)> OnOpenFiles;
    std::function<bool(const TOpenFileRequest &ARequest, QString &AFileName)> OnOpenFile;
    // Shows the Task Scheduler page, with the task of folder index AIndex
    // selected (negative: the page's selection stays); set by the control
    // panel.
    std::function<void(int AIndex)> OnShowTaskScheduler;
    // The error log (the menu's command); unset: the program log's viewer.
    std::function<void()> OnShowErrorLog;
    // Where a control is on the screen (set by the view); unset: centred.
    std::function<QPoint(const TControlState &AControl)> ControlPos;
    // Repaint the status line (set by the view).
    std::function<void()> OnStatusChanged;
    // The error count was reset: the tray shows its normal image again.
    std::function<void()> OnErrorsCleared;
    // Asks for and writes a mail profile task (ATaskName: in the proposed,
    // out the written file); unset: the backup task window's.
    std::function<bool(QString &ATaskName)> OnNewTbTask;

    // The program run by "In sequence" and "In parallel"; empty: this
    // program.
    QString ChildProgram;
    // The process of the last "In sequence" start.
    int64_t LastSequencePid = 0;

private:
    QPoint PosOf(const TControlState &AControl) const;
    QString ChildPrefix(TInteraction AMode) const;
    // The list from the settings when it differs from the one shown.
    void LoadList();
    // The list shown into the settings.
    void StoreList();
    bool IsComment(int ARow) const;
    void ClearPanel(bool AReadError);
    void ShowTaskNote();
    void ShowScheduleLines();
    void UpdateButtons(bool AExists, bool AReadError);
    void SetStatus(const QString &AText, uint32_t AColor);
    // True while the shown task's file exists; else the error box at AAt
    // and the panel shown again (empty).
    bool CurrentTaskStillThere(const TControlState &AAt);
    // Inserts the list name of AFileName at AIndex unless an entry names
    // that file; with AIndex < 0 at the top, or that entry moves there.
    void InsertEntry(const QString &AFileName, int AIndex);
    // The task entry that names AFileName (a full path), or -1.
    int FindEntry(const QString &AFileName) const;
    void SelectRow(int ARow);

    TBuMainForm &FMain;
    // The task editor (the page exists with a display only).
    TBackupForm &Editor();
    // The own schedule numbers (1-based) of the lines of lbTimeSched.
    std::vector<int> FScheduleNumbers;
    // Bumped by every display: a query answers only for its own.
    uint64_t FQueryGeneration = 0;
};

} // namespace vl
