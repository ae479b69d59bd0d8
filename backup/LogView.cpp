// Showing a task log in the program's text viewer, and choosing another
// when the last one is gone.
#include "backup/BackupForm.h"

#include "backup/MainServices.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "ui/ChoiceDialogs.h"
#include "ui/TextViewer.h"

namespace vl {

// False means only that the file does not exist, which ProtView turns into its "No log available!"
// box. True says that the viewer was called, not what the user did in it.
bool TBackupForm::ShowProt(const QString &LogName, bool AllowEdit)
{
    const QString name = LogName.isEmpty() ? ProgramLogName : LogName;
    if (!XlFileExists(name, true))
        return false;
    // A viewer still showing an earlier log is closed first; the pointer is tested because there
    // may be no viewer yet.
    if (TShowTextDialog *viewer = ShowTextDialog(); viewer && viewer->Visible())
        viewer->Close();
    TShowDlgButtons buttons = kAllShowDlgButtons;
    // Only the erase button is taken out; the other buttons stay.
    if (!AllowEdit)
        buttons &= ~ShowDlgButtons({TShowDlgBtn::sbErase});
    // A log shown while no task window is open (after an unattended run)
    // must not vanish behind the run's end.
    const TShowDlgType type = Visible ? TShowDlgType::stShow : TShowDlgType::stModal;
    ShowTextFileEx(WindowCaption(Tr("Show log file"), QString()), name, Tr("Previous section"), Tr("Next section"),
                   ProgramInfo.InternalName + QStringLiteral(" -"), Tr("Previous error"), Tr("Next error"),
                   QStringLiteral("  *** "), GuardedFormat(Tr("Log files|*.%s|all|*.*"), QStringLiteral("log")),
                   kDefaultPos, 0, type, buttons, VlSettings.PrinterSettings, 0);
    return true;
}

void TBackupForm::ProtView(bool CheckMode, bool AllowEdit)
{
    QString name = LastLogFile;
    if (!XlFileExists(name, true)) {
        const int choice = SelectChoice(Tr("Show log"),
                                        Tr("Log file not found: ") + QStringLiteral("\r\n") + name +
                                            QStringLiteral("\r\n") + Tr("Show other log file?"),
                                        TMsgDlgType::mtConfirmation, TFontStyles(), {Tr("Select"), Tr("Default")});
        // The answer is the button's index: 0 is "Select", 1 is "Default". Every other value
        // leaves without a further message, as does a cancelled file selection.
        if (choice == 1)
            name = ProgramLogName;
        else if (choice == 0) {
            if (!BuMainForm().SelectLogFile(name))
                return;
        } else
            return;
    }
    // With CheckMode set and ActMode 0 the log is not opened and the box below appears, even if
    // the file exists. ShowProt tests the file again, so a missing program log chosen above also
    // ends in that box.
    if ((!CheckMode || ActMode != 0) && ShowProt(name, AllowEdit))
        return;
    ShowInfoBox(Tr("No log available!"), 0);
}

void TBackupForm::InitLogViewing() {}

void TBackupForm::ProtViewClick() {}

void TBackupForm::ProtDelClick() {}

void TBackupForm::ViewLogFileItemClick() {}

} // namespace vl
