// The start dialog: before a backup task given on the command line runs
// interactively, it shows a summary of the task read from its file and
// asks whether to start it, edit it, open the control panel or cancel.
// The start screen: the window shown while the program starts. Both
// without widgets.
#pragma once

#include "ui/DialogLogic.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vl {

class TOwnSchedules;

// Images of imlMode.
inline constexpr int kImgEncrypt = 0;
inline constexpr int kImgCompress = 1;
inline constexpr int kImgEncryptCompress = 2;
inline constexpr int kImgScheduleInactive = 3;
inline constexpr int kImgScheduleActive = 4;

// Results of the start dialog.
// Results of the start dialog besides mrCancel (the same numbers as the
// choices of an interactive start, kChoice... in app/MainForm.h).
inline constexpr TModalResult mrStartDlgBackup = 1;
inline constexpr TModalResult mrStartDlgEdit = 6;
inline constexpr TModalResult mrStartDlgPanel = 7;

// An own schedule entry of a task, as the start dialog shows it.
struct TScheduleEntryInfo {
    bool Found = false;
    bool Active = false;
    QString Desc;
};

// The own schedule entry of ATaskName in the settings file AIniFile: the
// first [AutoTask<n>] (n below [Config] TaskCount and below 16) whose Name
// equals ATaskName, case ignored. Not found when the file does not exist.
TScheduleEntryInfo FindScheduleEntry(const QString &AIniFile, const QString &ATaskName);
// The settings file a start without a main window reads: the program's
// name + ".ini" in the settings folder.
QString DefaultSettingsFile();

class TStartDialog : public TDialogLogic {
public:
    TStartDialog();

    TControlState lblTaskName;
    TControlState imgMode, imgSec, imgMail, imgSched, imgAuto, imgExec;
    TEditState edBuDest;     // read-only, labelled "Destination:"
    TControlState laBuDest;  // "Destination:"
    TControlState laBuMethod, laBuSync, laLastBuTime;
    TControlState memNote;   // read-only; its lines in NoteLines
    TButtonState btnStart;   // "Start backup" (default): 1
    TButtonState btnEdit;    // "Edit": 6
    TButtonState btnCancel;  // "Cancel": 2
    TButtonState btnPanel;   // "Control Panel": 7

    // The image index of imgMode (-1: none) and of imgAuto.
    int ModeImage = -1;
    int AutoImage = -1;
    // 0 a folder, 1 a folder with a zip name, 2 an FTP address.
    int DestKind = 0;
    QStringList NoteLines;
    QString TaskFile;

    // Where the schedule entries come from: with a main window its own
    // schedules; without one the settings file is read.
    const TOwnSchedules *Schedules = nullptr;
    // With a main window: the folder index of the scheduled task that runs
    // a task file, -1 when none (TBuMainForm::GetSchedIndex).
    std::function<int(const QString &ATaskFile)> SchedIndexOf;
    QString SettingsFile;

    // Fills the dialog for ATaskName; false (after the error box) when the
    // file does not exist.
    bool Setup(const QString &ATitle, const QString &ATaskName);
    // Setup, then the view; the result (mrCancel for a missing file or a
    // dialog nobody answered).
    TModalResult Execute(const QString &ATitle, const QString &ATaskName);
};

// How a view shows the start dialog; unset: nobody answers (Cancel).
using TStartDialogRunner = std::function<void(TStartDialog &ADialog)>;
void SetStartDialogRunner(TStartDialogRunner ARunner);

// Creates the dialog, runs it and frees it.
TModalResult StartDialog(const QString &ATitle, const QString &ATaskName, const TOwnSchedules *ASchedules = nullptr);

// The start screen's texts and state.
class TStartScreen {
public:
    TControlState laVersion, laCopyright, laHint;
    bool Shown = false;

    // The hint by the pre-scan: batch or the program's start.
    static QString StartHint(bool ABatch);
    // Sets the texts and shows the window; the labels appear after the
    // view's 100 ms timer (ShowLabels).
    void ShowMsg(const QString &AVersion, const QString &ACopyRight, const QString &AHint);
    void ShowLabels();
    void Close() { Shown = false; }
};

} // namespace vl
