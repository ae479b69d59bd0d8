// Showing a task log in the program's text viewer, and choosing another
// when the last one is gone.
#include "backup/editor/BackupForm.h"

#include "backup/run/MainServices.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/XlFileUtils.h"
#include "ui/ChoiceDialogs.h"
#include "ui/TextViewer.h"
#include "ui/ValueDialogViews.h"

namespace vl {

void TBackupForm::InitLogViewing()
{
    btnShowLog.SetCaption(Tr("Show log"));
    btnShowLog.OnClick = [this](TControlState &) { ProtViewClick(); };
    miLogs.SetCaption(Tr("Logs"));
    miCurrentLog = &miLogs.Add(Tr("Current log"));
    miShowLog = &miCurrentLog->Add(Tr("Show ..."));
    miDelLog = &miCurrentLog->Add(Tr("Delete ..."));
    miShowOtherLog = &miLogs.Add(Tr("Show other ..."));
    miShowLog->OnClick = [this](TMenuItemState &) { ProtViewClick(); };
    miDelLog->OnClick = [this](TMenuItemState &) { ProtDelClick(); };
    miShowOtherLog->OnClick = [this](TMenuItemState &) { ViewLogFileItemClick(); };
}

void TBackupForm::ProtViewClick()
{
    if ((TaskProtMode & kLogLevelBits) == 0
        && ConfirmBox(Tr("Logging is disabled for opened task!\r\nChange settings?"))) {
        // The task keeps its mode until the dialog ends with OK: a
        // cancelled dialog must not turn logging on with the next save.
        int mode = (TaskProtMode & ~kLogLevelBits) | 1;
        QString name = TaskLogName;
        if (OnEditLogSettings && OnEditLogSettings(TopRightOf(btnTaskScheduler), TLogKind::lkBackup, mode, name)) {
            TaskProtMode = mode;
            TaskLogName = name;
            // A shown page would write its old values back with the next
            // Apply; refilled, it has nothing left to apply.
            if (const int page = pcOptions.ActivePage(); page == kOptLogSettings || page == kOptLogFile)
                ShowOptionPage(page);
            UpdateOptionControls();
            LastLogFile = GetTaskLogFileName(ActTaskName);
            SetEditStatus(TEditStatus::esChanged);
        }
    }
    ProtView(false, true);
}

void TBackupForm::ProtDelClick()
{
    const QString name = XlFileExists(LastLogFile, true) ? LastLogFile : ProgramLogName;
    const QPoint at = FormPlacement ? FormPlacement->Pos() + QPoint(250, 50) : kDefaultPos;
    if (!XlFileExists(name, true)) {
        ShowErrorBoxAt(at, Tr("No log available!"), TDefaultMonitor::dmActiveForm);
        return;
    }
    if (!ConfirmBoxAt(at, GuardedFormat(Tr("Delete log file \"%s\"?"), LastPathElement(name)), TMsgDlgBtn::mbYes,
                      TDefaultMonitor::dmActiveForm))
        return;
    if (const uint32_t err = XlDeleteFileEx(name, false); err != 0) {
        // The log is still there: say so, and keep pointing at it.
        ShowErrorBoxAt(at,
                       GuardedFormat(Tr("Error deleting file: \"%s\""), name) + QStringLiteral("\r\n")
                           + SystemErrorText(err),
                       TDefaultMonitor::dmActiveForm);
        return;
    }
    LastLogFile = XlFileExists(ProgramLogName, true) ? ProgramLogName : QString();
}

void TBackupForm::ViewLogFileItemClick()
{
    TOpenFileRequest request;
    request.Title = Tr("Load log");
    request.InitialDir = GetLogFolder();
    request.Filter = GuardedFormat(Tr("Log files|*.%s|all|*.*"), QStringLiteral("log"));
    QString name;
    if (ValueDialogViews().OpenFile(request, name) && !name.isEmpty())
        ShowProt(name, true);
}

} // namespace vl
