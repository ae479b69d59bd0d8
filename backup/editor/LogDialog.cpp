/*
 * Translates a log mode, a number made of a level and option bits, plus a log name into the states
 * of a dialog's controls and back again. Execute runs the steps in a fixed order: Setup stores the
 * kind of log, ShowSettings fills the controls, the view shows the dialog, and Finish collects the
 * result after OK. The click handlers keep level, option boxes and log name consistent in between.
 * ShowLevel also clears boxes that do not apply to a level, so Finish can read the check marks
 * without testing the level again.
 */
#include "backup/editor/LogDialog.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"

#include <algorithm>

namespace vl {

TLogDialog::TLogDialog()
{
    Form.SetCaption(Tr("Settings for log"));
    rgMode.SetCaption(Tr("Mode:"));
    rgMode.SetItems({Tr("Off"), Tr("Short"), Tr("Long"), Tr("Verbose")});
    gbOptions.SetCaption(Tr("Options:"));
    cbWarning.SetCaption(Tr("Show warnings and detailed error messages"));
    cbPrint.SetCaption(Tr("Print automatically after action"));
    cbErrSummary.SetCaption(Tr("Error summary"));
    gbLogFile.SetCaption(Tr("Log file"));
    rbDefLog.SetCaption(Tr("Use default log file"));
    rbTaskLog.SetCaption(Tr("Use following log file for current task"));
    JoinRadioButtons({&rbDefLog, &rbTaskLog});
    edLogname.SetHint(Tr("Name of log file"));
    btLogPh.SetHint(Tr("Insert placeholder"));
    btLogReset.SetCaption(Tr("Set to name of task"));
    cbDelLog.SetCaption(Tr("Delete previous log entries"));
    laDirLabel.SetCaption(Tr("Directory:"));
    bbPrefs.SetCaption(Tr("Set values to global preferences"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));

    rgMode.OnClick = [this](TControlState &) { rgModeClick(); };
    cbWarning.OnClick = [this](TControlState &) { cbWarningClick(); };
    rbDefLog.OnClick = [this](TControlState &) { rbDefLogClick(); };
    rbTaskLog.OnClick = [this](TControlState &) { rbTaskLogClick(); };
    btLogPh.OnClick = [this](TControlState &) { btLogPhClick(); };
    btLogReset.OnClick = [this](TControlState &) { btLogResetClick(); };
    bbPrefs.OnClick = [this](TControlState &) { bbPrefsClick(); };
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

// Has to run before ShowSettings: ShowLevel decides by lk which boxes a level offers, and Finish
// later reads the visibility of gbLogFile to know whether a name counts.
void TLogDialog::Setup(QPoint APos, TLogKind AKind, bool AFileSelect)
{
    Position = APos;
    lk = AKind;
    switch (AKind) {
    case TLogKind::lkVerify:
        Form.SetCaption(Tr("Settings for Verify log"));
        LogPref = QStringLiteral("V-");
        break;
    case TLogKind::lkRestore:
        Form.SetCaption(Tr("Settings for Restore log"));
        LogPref = QStringLiteral("R-");
        break;
    case TLogKind::lkCleanup:
        Form.SetCaption(Tr("Settings for Cleanup log"));
        LogPref = QStringLiteral("C-");
        break;
    case TLogKind::lkBackup:
    // Both kinds share the caption and the empty prefix but stay apart in lk: ShowLevel offers the
    // skipped files box to lkBackup alone, and btLogPhClick picks another placeholder set.
    case TLogKind::lkFtpBackup:
        Form.SetCaption(Tr("Settings for Backup log"));
        LogPref.clear();
        break;
    }
    // The view fits the window's height to what is shown.
    gbLogFile.SetVisible(AFileSelect);
}

bool TLogDialog::Execute(QPoint APos, TLogKind AKind, bool AFileSelect, int &ALogMode, QString &ALogName)
{
    Setup(APos, AKind, AFileSelect);
    ShowSettings(ALogMode, AFileSelect ? ALogName : QString());
    BackupDialogViews().ExecuteLog(*this);
    if (ModalResult() != mrOk)
        return false;
    QString name;
    Finish(ALogMode, name);
    if (AFileSelect)
        ALogName = name;
    return true;
}

// Builds the mode from the controls alone, so a bit without a control, such as kLogTaskName, is
// not carried over. Long with print and error summary gives 0x02 | 0x40 | 0x80 = 0xC2.
void TLogDialog::Finish(int &ALogMode, QString &ALogName) const
{
    int mode = std::max(rgMode.ItemIndex(), 0) & kLevelBits;
    if (cbPrint.Checked())
        mode |= kPrint;
    // The check mark counts even while its box is hidden. A stored bit at Off thus survives an OK,
    // whereas ShowLevel has already cleared the mark for Verbose and for cleanup logs.
    if (cbWarning.Checked())
        mode |= kWarnings;
    if (cbErrSummary.Checked())
        mode |= kSummary;
    // An emptied name is the default log, which every task shares:
    // starting it anew would wipe the other tasks' entries.
    if (!gbLogFile.Visible() || rbDefLog.Checked() || edLogname.Text().trimmed().isEmpty()) {
        ALogName.clear();
    } else {
        ALogName = TBackupForm::LogNameForTask(ForceExtension(edLogname.Text(), QStringLiteral("log"), 0));
        if (cbDelLog.Checked())
            mode |= kStartAnew;
    }
    ALogMode = mode;
}

QString TLogDialog::SuggestedName() const
{
    return LogPref + QStringLiteral("%taskname%.log");
}

void TLogDialog::ShowHelp()
{
    ShowHelpTopic(THelpTopic::htLog);
}

void TLogDialog::ShowLevel(int ALevel)
{
    gbOptions.SetVisible(ALevel > 0);
    if (ALevel == 3 || lk == TLogKind::lkCleanup) {
        cbWarning.SetChecked(false);
        cbWarning.SetVisible(false);
    } else if (ALevel == 1) {
        cbWarning.SetCaption(Tr("Show warnings and detailed error messages"));
        cbWarning.SetVisible(true);
    } else {
        // Only a backup lists the files it skipped.
        cbWarning.SetCaption(Tr("Show skipped files in log"));
        cbWarning.SetVisible(lk == TLogKind::lkBackup);
    }
    if (ALevel < 2)
        cbErrSummary.SetChecked(false);
    cbErrSummary.SetVisible(ALevel >= 2);
}

// For a backup log, 0x85 reads as level 1 with warnings and summary; since the summary needs level
// 2, Finish would give back 0x05.
void TLogDialog::ShowSettings(int AMode, const QString &AName)
{
    const int level = AMode & kLevelBits;
    // A changed level runs rgModeClick; the boxes are set after it.
    rgMode.SetItemIndex(level);
    // Called directly as well, because a level that is already selected is no change, and the
    // boxes must still fit the current lk.
    ShowLevel(level);
    cbPrint.SetChecked((AMode & kPrint) != 0);
    if (level != 3 && lk != TLogKind::lkCleanup)
        cbWarning.SetChecked((AMode & kWarnings) != 0);
    if (level >= 2)
        cbErrSummary.SetChecked((AMode & kSummary) != 0);

    if (!AName.isEmpty()) {
        // The name goes in before the button is checked: rbTaskLogClick puts the suggested name
        // into an empty field but leaves a filled one alone.
        edLogname.SetText(AName);
        rbTaskLog.SetChecked(true);
        EnableTaskLog(true);
        cbDelLog.SetChecked((AMode & kStartAnew) != 0);
    } else {
        rbDefLog.SetChecked(true);
        edLogname.SetText(QString());
        EnableTaskLog(false);
    }
    ShowLogDir(AName);
}

// btLogReset is left out because it works from the default log too: its handler switches to the
// task log by itself.
void TLogDialog::EnableTaskLog(bool AEnable)
{
    edLogname.SetEnabled(AEnable);
    btLogPh.SetEnabled(AEnable);
    cbDelLog.SetEnabled(AEnable);
    if (!AEnable)
        cbDelLog.SetChecked(false);
}

void TLogDialog::ShowLogDir(const QString &AName)
{
    // A name below the destination or with a folder of its own says where
    // the log goes by itself.
    const bool own = AName.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive) || HasAbsolutePath(AName);
    const QString dir = own ? QString() : GetLogFolder();
    laDirLabel.SetVisible(!dir.isEmpty());
    laLogDir.SetVisible(!dir.isEmpty());
    laLogDir.SetCaption(dir);
}

void TLogDialog::Focus(TControlState &AControl)
{
    if (OnFocusControl && AControl.Enabled() && AControl.Visible())
        OnFocusControl(AControl);
}

void TLogDialog::rgModeClick()
{
    const int level = std::max(rgMode.ItemIndex(), 0);
    ShowLevel(level);
    // The same box means warnings at Short and skipped files at Long, so a tick must not pass from
    // one meaning to the other.
    cbWarning.SetChecked(false);
}

void TLogDialog::cbWarningClick()
{
    // Only a user's tick counts: the box sits in the options group, which
    // is hidden at Off, so a stored mode with the bit at Off keeps it
    // unchanged. A user who ticks it anyway wants a log.
    if (cbWarning.UserChange() && cbWarning.Checked() && rgMode.ItemIndex() <= 0) {
        // Changing the level runs rgModeClick, which clears the box, so the user's tick is set
        // again afterwards. By then the level is 1 and the condition above no longer holds.
        rgMode.SetItemIndex(1);
        cbWarning.SetChecked(true);
    }
}

void TLogDialog::rbDefLogClick()
{
    edLogname.SetText(QString());
    EnableTaskLog(false);
}

void TLogDialog::rbTaskLogClick()
{
    EnableTaskLog(true);
    if (edLogname.Text().isEmpty())
        edLogname.SetText(SuggestedName());
}

void TLogDialog::btLogPhClick()
{
    const QString placeholder = SelectPlaceholder(BottomLeftOf(btLogPh, 0, 0),
                                                  lk == TLogKind::lkBackup ? TPhType::ptBuLog : TPhType::ptOtherLog,
                                                  QString());
    if (placeholder.isEmpty())
        return;
    InsertIntoEdit(edLogname, LogNameSelStart, LogNameSelLength, placeholder);
    Focus(edLogname);
}

void TLogDialog::btLogResetClick()
{
    edLogname.SetText(SuggestedName());
    rbTaskLog.SetChecked(true);
    EnableTaskLog(true);
    Focus(edLogname);
}

// The program-wide mode carries no log name, just a bit for one: 0x201 becomes Short with
// "%taskname%.log", without LogPref. The task's own values stay as they are until OK.
void TLogDialog::bbPrefsClick()
{
    const int mode = VlSettings.LogSettings.LogMode;
    ShowSettings(mode, (mode & kLogTaskName) != 0 ? QStringLiteral("%taskname%.log") : QString());
}

bool EditLogSettings(QPoint APos, TLogKind AKind, int &ALogMode, QString &ALogName)
{
    TLogDialog dialog;
    return dialog.Execute(APos, AKind, true, ALogMode, ALogName);
}

bool EditLogMode(QPoint APos, TLogKind AKind, int &ALogMode)
{
    TLogDialog dialog;
    // Needed for the call alone; without the log file group Execute neither reads nor changes it.
    QString name;
    return dialog.Execute(APos, AKind, false, ALogMode, name);
}

} // namespace vl
