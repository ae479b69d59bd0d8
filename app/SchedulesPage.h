// The "Backup schedules" page of the control panel, without widgets: one of
// the sixteen own schedule entries at a time in the group "Edit backup
// schedule", all of them in the list "Schedule for coming backups".
//
// The page works on the live entries (TBuMainForm's settings) and keeps
// nothing itself: what the controls show of the shown entry goes back into
// it when the user leaves the entry (number button, list click, the
// alternating schedule, the settings being written), and the settings
// writer puts the entries into the program's settings file.
#pragma once

#include "backup/model/AutoTask.h"
#include "core/DateTime.h"
#include "core/MessageService.h"
#include "core/Settings.h"
#include "ui/CheckCombo.h"
#include "ui/ControlState.h"
#include "ui/TimeSlotDialog.h"
#include "ui/ValueDialogViews.h"

#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vl {

class TBuMainForm;
class TOwnSchedules;

// Flags of the data of a list row.
inline constexpr int kRowActive = 128; // second row of an entry that is not "Never"
inline constexpr int kRowFailed = 256; // second row of an entry whose last run failed

// One row of the schedule list: a caption (the first column), the
// sub-texts (the second column) and the row's data.
struct TScheduleRow {
    QString Caption;
    QString SubText;
    QString AltText; // " (" + code + ")" of an alternating schedule, or empty
    int Data = 0;
    bool operator==(const TScheduleRow &) const = default;
};

// The schedule list: two rows per used entry, or the placeholder row.
// Its items are the rows' texts, so a view that draws rows itself hears
// saItems whenever a row changed.
class TScheduleListState : public TListBoxState {
public:
    const std::vector<TScheduleRow> &Rows() const { return FRows; }
    void SetRows(const std::vector<TScheduleRow> &ARows);
    // The user clicked row ARow: it becomes the selected row and OnClick
    // runs, also when it was selected already (a click on the second row
    // of the selected pair selects the pair's first). Keyboard moves only
    // move the selection (SetItemIndex). False for a row that is no item.
    bool UserClick(int ARow);
    // The user double-clicked the selected row.
    TNotifyEvent OnDblClick;

private:
    std::vector<TScheduleRow> FRows;
};

// The entry a list row with data AData stands for (-1: the placeholder row).
int EntryOfRowData(int AData);
// The rows of the list for the entries AAt(0..15).
std::vector<TScheduleRow> ScheduleRows(const TAutoTaskAt &AAt);
// The text that "Copy list of schedules to clipboard" copies; ATitle is the
// first line (program title with version).
QString SchedulesClipboardText(const TAutoTaskAt &AAt, const QString &ATitle);

class TSchedulesPage {
public:
    explicit TSchedulesPage(TBuMainForm &AMain);
    // Sets the fixed captions and hints in the language in force.
    void Translate();
    TSchedulesPage(const TSchedulesPage &) = delete;
    TSchedulesPage &operator=(const TSchedulesPage &) = delete;

    // ---- Controls ----
    // The number buttons "1" .. "16"; the tag of each is its entry number.
    std::array<TButtonState, kAutoTaskCount> sbAutoNr;
    TControlState gbEditSchedule;
    TControlState gbAutoTask; // caption: ordinal + "Backup schedule"
    TEditState edAutoName;    // hint: the task file
    TButtonState bbAutoSelect, bbAutoDelete, bbAutoEdit, bbAutoRun;
    TComboBoxState cbAutoStart; // item index: TAutoStart
    TControlState laAutoTime;   // "at" or "not before"
    TDateTimePickerState dtpAutoTime;
    TControlState laAutoDays;
    TCheckComboBox cbAutoDays; // item 0 Monday .. 6 Sunday
    TCheckBoxState cbRunIfMissed;
    TControlState gbAltSchedule;
    TButtonState bbAltSettings;
    TControlState laAltSchedule; // the alternating schedule's description
    TControlState laAutoEnd;
    TComboBoxState cbAutoEnd; // kAutoEndChoices
    TControlState laPriority;
    TComboBoxState cbPriority; // kPriorityChoices
    TControlState laLastBackup, laLastTime, laLastStatus, laLogMode;
    TButtonState bbShowLog;
    TControlState laSchedules;
    TScheduleListState lvSchedules;
    TButtonState bbCopyList;

    // ---- Page state ----
    // The start mode chosen on the page, not yet stored in the entry.
    TAutoStart AutoMode = TAutoStart::asNone;
    // True while the page is being filled: the change handlers do nothing.
    bool AtShowing = false;
    // The entry whose number button is down (0-based).
    int PressedButton() const { return FPressed; }
    // The entry the controls show; -1 before the first ShowAutoTask.
    int ShownEntry() const { return FShown; }
    // Whether the weekday combo stands beside the time picker (else in its
    // place).
    bool WeekdaysBesideTime() const { return AutoMode == TAutoStart::asDailyAt; }

    // ---- Operations ----
    // Opens the page at entry AIndex (0 when negative).
    void ShowAutoBackups(int AIndex);
    // Fills the page from entry ANr (negative: nothing; above the entries:
    // the first). What can fail (the task file's log mode) is read first:
    // on an exception the page still shows the entry it showed, whole.
    void ShowAutoTask(int ANr);
    // Copies the page into entry ANr (negative or not the shown entry:
    // nothing, so an entry is never overwritten by controls that do not
    // show it).
    void ApplyAutoTaskControls(int ANr);
    // Copies the page into the shown entry before the settings are written.
    void StoreShownEntry();
    // A newly chosen start mode (item index of cbAutoStart).
    void ChangeAutoStartMode(int AMode, bool NoPrompt);
    // Rebuilds the list and selects the first row of entry ASelIndex.
    void UpdateSchedules(int ASelIndex);
    // The entry AIndex changed elsewhere (its task file renamed, a
    // schedule added): the list follows; when it is the one shown, the
    // controls of what changed elsewhere (task name and file, run state)
    // follow and what the user set on the page and not yet stored stays.
    void EntryChanged(int AIndex);
    // The backup wizard filled entry ANr (the shown entry was stored
    // before): the page shows it, and "Keep running in background" is set
    // when a timed entry needs it.
    void WizardEntryStored(int ANr);
    // Picker change and weekday combo close.
    void TimeChanged();
    // The page's sheet is shown: a page that never showed an entry shows
    // the current one; else the list follows the entries and the controls
    // keep what the user set. AFresh shows the entry anew as well (the
    // window was hidden, and what it showed was stored then).
    void PageShown(bool AFresh);

    // ---- Handlers ----
    void sbAutoNrClick(int ANr);
    void lvSchedulesClick();
    void lvSchedulesDblClick();
    void bbAutoSelectClick();
    void bbAutoDeleteClick();
    void bbAutoEditClick();
    void bbShowLogClick();
    void bbAltSettingsClick();
    void bbAutoRunClick();
    void bbCopyListClick();
    // The backup page's "Edit time schedule" for entry AEntry (the one its
    // schedule list has selected for the current task), and "Add time
    // schedule" at APos. An entry that no longer belongs to the current
    // task (deleted or given another task here since the backup page
    // listed it) is left alone: the task's first entry opens instead, or
    // nothing when the task has none left.
    void bbBuEditScheduleClick(int AEntry);
    void bbBuAddScheduleClick(QPoint APos);

    // ---- What the page needs from outside (tests replace them) ----
    // The current time; default Now().
    std::function<TDateTime()> OnNow;
    // Whether the control panel is visible; unset: it is.
    std::function<bool()> WindowVisible;
    // "Keep running in background" of the control panel; unset: the
    // settings' KeepRunning.
    std::function<bool()> KeepRunning;
    std::function<void(bool AValue)> SetKeepRunning;
    // The exit button's and quit item's captions follow the option.
    std::function<void()> OnUpdateExitCaptions;
    // "Alternating schedule"; default EditAlternatingSchedule.
    std::function<bool(TSchedule &ASched)> OnEditAlternatingSchedule;
    // The schedules changed: the backup page's schedule lines follow.
    std::function<void()> OnSchedulesChanged;
    // Picks a task file; default: the open dialog of the value dialogs.
    std::function<bool(const TOpenFileRequest &ARequest, QString &AFileName)> OnOpenFile;
    // Shows a log file; default: the backup page's viewer.
    std::function<void(const QString &ALogFile)> OnShowLog;
    // Puts text on the clipboard (set by the view).
    std::function<void(const QString &AText)> OnCopyToClipboard;
    // Where a control is on the screen (set by the view); unset: centred.
    std::function<QPoint(const TControlState &AControl)> ControlPos;
    // Puts the focus on a control (set by the view).
    std::function<void(TControlState &AControl)> OnFocusControl;

private:
    TOwnSchedules &Schedules() const;
    TAutoTask *Entry(int AIndex) const;
    TAutoTaskAt Entries() const;
    QPoint PosOf(const TControlState &AControl) const;
    TDateTime CurrentTime() const;
    // Runs a handler; an exception becomes an error box at AAt.
    void Guarded(const TControlState &AAt, const std::function<void()> &AHandler);
    // What can change of an entry elsewhere: name edit and its hint, the
    // buttons that need a task, last run, status and log labels, the
    // alternating schedule's description. ALogText is the log label.
    void ShowEntryFacts(const TAutoTask &AEntry, const QString &ALogText);
    static QString LogText(const TAutoTask &AEntry);
    // Visibility and placement of the time, weekday and run-if-missed
    // controls for AutoMode.
    void ShowModeControls();
    bool KeepRunningNow() const;
    void SetKeepRunningNow(bool AValue);
    void UpdateExitCaptions();
    // Entry flags, "Keep running in background" := (itself when AKeep or)
    // WaitActive.
    void FlagsChanged(bool AKeep);

    TBuMainForm &FMain;
    int FPressed = 0;
    int FShown = -1;
};

} // namespace vl
