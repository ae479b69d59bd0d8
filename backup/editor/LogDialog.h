// The log settings dialog of a task: level, options and log file.
#pragma once

#include "ui/DialogLogic.h"

#include <QPoint>
#include <QString>

#include <functional>

namespace vl {

// Which kind of task the log belongs to (what the dialog offers).
enum class TLogKind { lkBackup, lkFtpBackup, lkVerify, lkRestore, lkCleanup };

class TLogDialog : public TDialogLogic {
public:
    // Bits of a log mode: the level (off, short, long, verbose), warnings
    // (short log) or skipped files (long log), print after the run, error
    // summary, start the task's log anew; a program-wide mode with
    // kLogTaskName gives each task a log of its own.
    static constexpr int kLevelBits = 0x03;
    static constexpr int kWarnings = 0x04;
    static constexpr int kPrint = 0x40;
    static constexpr int kSummary = 0x80;
    static constexpr int kStartAnew = 0x100;
    static constexpr int kLogTaskName = 0x200;

    TLogDialog();

    TRadioGroupState rgMode; // Off, Short, Long, Verbose
    TControlState gbOptions;
    TCheckBoxState cbWarning;
    TCheckBoxState cbPrint;
    TCheckBoxState cbErrSummary;
    TControlState gbLogFile;
    TRadioButtonState rbDefLog;
    TRadioButtonState rbTaskLog;
    TEditState edLogname;
    TButtonState btLogPh;
    TButtonState btLogReset;
    TCheckBoxState cbDelLog;
    TControlState laDirLabel;
    TControlState laLogDir; // the full folder; the view shortens it to fit
    TButtonState bbPrefs;
    TButtonState OKBtn;
    TButtonState CancelBtn;

    TLogKind lk = TLogKind::lkBackup;
    // Put in front of a suggested log name ("V-" for verify logs, ...).
    QString LogPref;

    // Gives a control the keyboard focus (set by the view).
    std::function<void(TControlState &AControl)> OnFocusControl;
    // Caret and selection of the name field, as the view reports them; a
    // placeholder replaces the selection.
    int LogNameSelStart = -1;
    int LogNameSelLength = 0;

    // Shows the dialog at APos for a log of AKind, with the log file group
    // only when AFileSelect. True on OK, and only then are ALogMode and
    // ALogName changed.
    bool Execute(QPoint APos, TLogKind AKind, bool AFileSelect, int &ALogMode, QString &ALogName);
    // Every control from a mode and a log name.
    void ShowSettings(int AMode, const QString &AName);

    // The steps of Execute, for the view and for tests.
    void Setup(QPoint APos, TLogKind AKind, bool AFileSelect);
    // The mode and name the controls give (after OK).
    void Finish(int &ALogMode, QString &ALogName) const;
    // The name a new task log gets: the prefix, the task name, ".log".
    QString SuggestedName() const;
    // The help key: the log settings' help page.
    static void ShowHelp();

private:
    // Visibility and captions of the option boxes for a level.
    void ShowLevel(int ALevel);
    void EnableTaskLog(bool AEnable);
    void ShowLogDir(const QString &AName);
    void Focus(TControlState &AControl);
    void rgModeClick();
    void cbWarningClick();
    void rbDefLogClick();
    void rbTaskLogClick();
    void btLogPhClick();
    void btLogResetClick();
    void bbPrefsClick();
};

// At APos; true on OK with the mode and the name changed.
bool EditLogSettings(QPoint APos, TLogKind AKind, int &ALogMode, QString &ALogName);
// The same without the log file part.
bool EditLogMode(QPoint APos, TLogKind AKind, int &ALogMode);

} // namespace vl
