// The tools page of the control panel, without its widgets: three sub-pages
// in the page control pcTools (restore, verify, cleanup), each with the
// user's list of task files of its kind, a summary of the selected task
// read straight from its file, and the commands new, open, edit, start,
// desktop shortcut and the list commands. Each list is mirrored in a history
// of at most 25 entries, which the tray menu shows under "Restore",
// "Verify" and "Cleanup" (SetMenu of RestList, VerifyList, CleanList).
//
// The lists themselves are the settings file's (TProgramSettings), the
// current task of each kind TBuMainForm's (CurrentRest, CurrentVerify,
// CurrentClean); nothing of a task is cached here.
#pragma once

#include "app/ProgramSettings.h"
#include "backup/run/MainServices.h"
#include "core/DateTime.h"
#include "ui/ControlState.h"
#include "ui/History.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace vl {

class TBuMainForm;
class TMemIniFile;

enum class TToolKind : uint8_t { tkRestore = 0, tkVerify = 1, tkCleanup = 2 };

// Entries a tool list keeps.
inline constexpr int kToolListLength = 25;

// ---- Summaries, read from the task files ----

// What a sub-page shows of a task file. For a missing file only Exists
// (false) and the label texts of an empty summary are set.
struct TToolTaskSummary {
    bool Exists = false;
    QString TaskName;   // file name without extension
    QString TaskHint;   // the full path
    QString From;       // source (restore, verify) or directory (cleanup)
    QString To;         // destination (restore, verify)
    QString ModeLabel;  // the label of From (restore, verify)
    QString Info;       // the lines below
    QString LogFile;    // the task's log
};

// "All files " + the age choice AMode (1 to 11; 11 only for restore) with
// ACount and ADate; "All files " alone for any other choice.
QString ToolPeriodText(int AMode, int ACount, TDateTime ADate, bool ARestore);
// The name filter's text of ASection: empty for FilterMode below 1.
QString ToolFilterText(const TMemIniFile &AIni, const QString &ASection);
// The summaries of a task file (ATask a full path). AToday: the day an
// unreadable date of a restore or verify task is counted back from. A file
// that cannot be read raises its exception, one cut short or damaged
// ETaskFileInvalid, as the run's reading does.
TToolTaskSummary ReadRestoreSummary(const QString &ATask, TDateTime AToday);
TToolTaskSummary ReadVerifySummary(const QString &ATask, TDateTime AToday);
TToolTaskSummary ReadCleanupSummary(const QString &ATask);

// ---- The page ----

// What a sub-page needs of its task window; the defaults are the window's
// entry points (tasks/).
struct TToolTaskCalls {
    // The saved task's file name, empty when nothing was saved.
    std::function<QString(const QString &ABackupTask)> NewTask;
    std::function<QString(const QString &ATask)> EditTask;
    // Every task file the window saved while it was open last, oldest
    // first; unset: none.
    std::function<QStringList()> SavedTasks;
    // A start from the list (prompting, no after-run action chosen).
    std::function<TBuResult(const QString &ATask)> RunTask;
    // Raises for a task file the window refuses to open; unset: none is
    // refused.
    std::function<void(const QString &ATask)> CheckTask;
};

// One sub-page's controls and history.
struct TToolSubPage {
    TToolSubPage() = default;
    TToolSubPage(const TToolSubPage &) = delete;
    TToolSubPage &operator=(const TToolSubPage &) = delete;

    TToolKind Kind = TToolKind::tkRestore;
    TListBoxState List;
    TEditState edTask, edFrom, edTo; // cleanup has no edTo
    TControlState laMode, laInfo;    // cleanup has no laMode
    TButtonState bbNew, bbOpen, bbEdit, bbSort, bbUp, bbDown, bbRemove, bbRemAll, bbStart, bbShortcut,
        bbSchedule;
    THistoryList History;
    TToolTaskCalls Calls;
    // A note per entry of List, in its order (empty: none): an entry with a
    // note names a task file that cannot be used, the note says why. The
    // view marks those entries.
    QStringList ListNotes;
};

class TToolPages {
public:
    explicit TToolPages(TBuMainForm &AMain);
    TToolPages(const TToolPages &) = delete;
    TToolPages &operator=(const TToolPages &) = delete;

    // Sets the fixed captions in the language in force.
    void Translate();

    // ---- Controls ----
    TPageControlState pcTools;                // 0 restore, 1 verify, 2 cleanup
    TButtonState sbRestore, sbVerify, sbCleanup; // down: the page shown
    TButtonState bbShowLog;                   // the log of the shown task
    std::array<TToolSubPage, 3> Pages;

    TToolSubPage &Page(TToolKind AKind) { return Pages[size_t(AKind)]; }
    // The sub-page's controls under their own names.
    TListBoxState &lbMyRestores = Pages[0].List;
    TListBoxState &lbMyVerify = Pages[1].List;
    TListBoxState &lbMyCleanup = Pages[2].List;
    TEditState &edRestTask = Pages[0].edTask, &edRestFrom = Pages[0].edFrom, &edRestTo = Pages[0].edTo;
    TEditState &edVerifyTask = Pages[1].edTask, &edVerifyFrom = Pages[1].edFrom, &edVerifyTo = Pages[1].edTo;
    TEditState &edCleanTask = Pages[2].edTask, &edCleanDir = Pages[2].edFrom;
    TControlState &laRestore = Pages[0].laMode, &laRestInfo = Pages[0].laInfo;
    TControlState &laVerify = Pages[1].laMode, &laVerifyInfo = Pages[1].laInfo;
    TControlState &laCleanInfo = Pages[2].laInfo;
    THistoryList &RestList = Pages[0].History;
    THistoryList &VerifyList = Pages[1].History;
    THistoryList &CleanList = Pages[2].History;

    // ---- Page title ----
    // Set by each refresh: the title, the help caption and context.
    QString Title, HelpCaption;
    int HelpContext = -1;
    // The main window shows its tools page (tsTools) and takes the title.
    std::function<void()> OnShowToolsPage;
    std::function<void(const QString &ATitle, const QString &AHelpCaption, int AHelpContext)> OnSetTitle;
    // The notes of a sub-page's entries changed (TToolSubPage::ListNotes).
    std::function<void(TToolKind AKind)> OnListNotes;
    // Shows a log file (not modal); default: the backup task window's
    // viewer.
    std::function<void(const QString &ALogFile)> OnShowLog;

    // ---- Operations ----
    // Shows the tools page; 0, 1 or 2 selects and refreshes that sub-page,
    // a negative index refreshes the one shown.
    void ShowToolsPage(int APageIndex);
    // Refreshes a sub-page and makes it the one shown; true when its list
    // has entries.
    bool ShowPage(TToolKind AKind);
    // A task file its window loaded or saved: current, at the top unless
    // listed, the sub-page refreshed.
    void AddTask(TToolKind AKind, const QString &AFile) { TakeSavedTask(AKind, AFile); }
    // The history, list box and summary of a sub-page from its stored list,
    // without showing it; true when the list has entries. Called after
    // anything changed the stored list.
    bool RefreshPage(TToolKind AKind);
    bool ShowRestorePage() { return ShowPage(TToolKind::tkRestore); }
    bool ShowVerifyPage() { return ShowPage(TToolKind::tkVerify); }
    bool ShowCleanupPage() { return ShowPage(TToolKind::tkCleanup); }
    // Fills the summary of an entry (empty: no task); true when the task
    // file exists.
    bool ShowTaskInfo(TToolKind AKind, const QString &AEntry);
    bool ShowRestoreTaskInfo(const QString &AEntry) { return ShowTaskInfo(TToolKind::tkRestore, AEntry); }
    bool ShowVerifyTaskInfo(const QString &AEntry) { return ShowTaskInfo(TToolKind::tkVerify, AEntry); }
    bool ShowCleanupTaskInfo(const QString &AEntry) { return ShowTaskInfo(TToolKind::tkCleanup, AEntry); }
    // Opens a task file (full path) in its window; a saved task becomes
    // current at the top of its list: 1 restore, 2 verify, 3 cleanup;
    // 4 when nothing was saved or the file is missing.
    int OpenTask(TToolKind AKind, const QString &AFile);
    int OpenRestoreTask(const QString &AFile) { return OpenTask(TToolKind::tkRestore, AFile); }
    int OpenVerifyTask(const QString &AFile) { return OpenTask(TToolKind::tkVerify, AFile); }
    int OpenCleanupTask(const QString &AFile) { return OpenTask(TToolKind::tkCleanup, AFile); }
    // OpenTask by the file's extension; 0 for a file of no tool kind.
    int OpenToolTask(const QString &AFile);
    // A history entry of the tray menu (its text): opened when its file
    // exists, else reported and removed from the history and the list.
    void MenuClick(TToolKind AKind, const QString &AText);
    void RestoreMenuClick(const QString &AText) { MenuClick(TToolKind::tkRestore, AText); }
    void VerifyMenuClick(const QString &AText) { MenuClick(TToolKind::tkVerify, AText); }
    void CleanupMenuClick(const QString &AText) { MenuClick(TToolKind::tkCleanup, AText); }

    // ---- Commands of a sub-page ----
    void NewClick(TToolKind AKind);
    void OpenClick(TToolKind AKind);
    void EditClick(TToolKind AKind);
    void SortClick(TToolKind AKind);
    void UpClick(TToolKind AKind) { MoveFocused(AKind, -1); }
    void DownClick(TToolKind AKind) { MoveFocused(AKind, 1); }
    void RemoveClick(TToolKind AKind);
    void RemAllClick(TToolKind AKind);
    void ListClick(TToolKind AKind);
    void ListDblClick(TToolKind AKind);
    void StartClick(TToolKind AKind);
    void ShortcutClick(TToolKind AKind);
    void ShowLogClick();

    // ---- The current tasks and the settings file ----
    // The current task of each kind from its stored "LastFile" (read with
    // the settings), and back before the settings are written.
    void LoadCurrentTasks();
    void StoreCurrentTasks();
    // The tray histories and list boxes of all three kinds from the stored
    // lists (after the settings were read).
    void LoadHistories();

    // ---- What the commands work on ----
    TTaskList &TaskList(TToolKind AKind);
    QString &CurrentTask(TToolKind AKind);
    static QString Extension(TToolKind AKind);
    // The desktop shortcut of a task file: its name and its file.
    static QString ShortcutName(TToolKind AKind, const QString &ATask);
    static QString ShortcutFile(TToolKind AKind, const QString &ATask);
    // The log file of the current task of the shown sub-page.
    QString CurrentLogFile();

private:
    // The history from the list, then the list from the history.
    void ReloadHistory(TToolKind AKind);
    // The list box from the task list; AFocus selected (-1 none).
    void ShowList(TToolKind AKind, int AFocus);
    void ClearTaskInfo(TToolSubPage &APage);
    // Opens the kind's window (ANew: a new task from the backup task AArg,
    // else the task file AArg); the name it returns, with every other file
    // it saved placed in the list.
    QString AskTaskWindow(TToolKind AKind, bool ANew, const QString &AArg);
    // The name a command returned: current, at the top, refreshed.
    void TakeSavedTask(TToolKind AKind, const QString &ASaved);
    void MoveFocused(TToolKind AKind, int ADelta);
    // The entry the list box has selected (its text), empty when none.
    QString FocusedEntry(TToolKind AKind) const;
    // The stored entry naming the same task as the focused one, -1 when
    // none: the box may show a list changed since.
    int FocusedIndex(TToolKind AKind);
    // Removes every entry naming AFile (full path).
    void RemoveEntries(TToolKind AKind, const QString &AFile);
    // The entry naming AFile (full path), -1 when none.
    int IndexOfTask(TToolKind AKind, const QString &AFile);
    // AFile's list name at AIndex unless listed; a listed one moves to the
    // top only with AMoveToTop.
    void PlaceTask(TToolKind AKind, const QString &AFile, int AIndex, bool AMoveToTop);
    void SetupPage(TToolSubPage &APage);
    // The list box's notes: the refused files' reasons.
    void MarkRefused(TToolKind AKind);

    TBuMainForm &FMain;
    // Per kind: the task files that could not be read or that their window
    // refuses (full path), with the reason, said once; and the one of them
    // selected last, which Edit names instead of opening an empty window.
    std::array<QHash<QString, QString>, 3> FRefused;
    std::array<QString, 3> FRefusedSelected;
};

} // namespace vl
