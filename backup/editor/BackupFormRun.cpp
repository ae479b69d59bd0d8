// The run commands of the task window: Start, Simulate and the start of a
// task for the main window. A run from the editor runs the settings the
// window shows, saved or not.
#include "backup/editor/BackupForm.h"
#include "backup/run/RunContext.h"
#include "backup/run/MainServices.h"

#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "ui/InputDialogs.h"
#include "ui/TextViewer.h"

namespace vl {

void TBackupForm::StartBtnClick()
{
    DoBackup = true;
    StartDirectBackup(BottomLeftOf(StartBtn), QString());
}

void TBackupForm::itmSimBackupClick()
{
    // No step of a run reads DoBackup yet: a simulated run is a run.
    DoBackup = false;
    StartDirectBackup(BottomLeftOf(StartBtn), QString());
}

bool TBackupForm::PrepareRunZipName(QPoint APos)
{
    const QString title = Tr("Backup to zip archive");
    if (IsSingleZip()) {
        if (ZipNameEdit.Text().isEmpty()) {
            ZipName.clear();
            if (!EnterText(APos, title, Tr("Filename:"), ZipName))
                return false;
            ZipName = MakeZipName(ZipName);
            return true;
        }
        ZipName = MakeZipName(ZipNameEdit.Text());
        if (BuFtp)
            return ConfirmBoxAt(APos, title + QStringLiteral("\r\n") + Tr("Write to zip archive: ") + ZipName,
                                TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm);
        // The archive lies where the run puts it: in the destination with
        // its placeholders expanded. A security copy of it is kept, so only
        // without one is replacing it asked about.
        if (!KeepBakCB.Checked() && XlFileExists(JoinPath(GetLogDestination(), ZipName), true))
            return ConfirmBoxAt(APos,
                                title + QStringLiteral("\r\n") +
                                    GuardedFormat(Tr("Archive \"%s\" already exists.\r\nDo you want to replace it?"),
                                                  ZipName),
                                TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm);
        return true;
    }
    if (DestMode > 4)
        ZipName = MakeZipName(ZipNameEdit.Text());
    return true;
}

void TBackupForm::StartDirectBackup(QPoint APos, const QString &ATaskName)
{
    if (ATaskName.isEmpty()) {
        if (ScanDirs)
            ScanSourceDirs(true, true);
    } else if (!OnOpenTask || !OnOpenTask(ATaskName, true)) {
        return;
    }
    if (BuMainForm().CheckSchedule(ActTaskName)) {
        ShowErrorBoxAt(APos,
                       Tr("This backup task is in use as automatic task for alternating schedules!\r\n"
                          "Starting manually is not allowed!"),
                       TDefaultMonitor::dmActiveForm);
        return;
    }
    // From here on the count of failed runs goes back to 0, whether the
    // command runs or a check or question ends it.
    struct TResetErrorCount {
        ~TResetErrorCount() { ErrorCount = 0; }
    } resetErrorCount;

    if (!CheckBeforeSave(Tr("Do you really want to execute this task?")))
        return;
    if (ActTaskName.isEmpty()) {
        const TModalResult save =
            ConfirmYesNoBoxAt(APos, Tr("Save new backup task?"), TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm);
        if (save == mrCancel)
            return;
        if (save == mrYes && OnSaveTaskAs)
            OnSaveTaskAs(false);
    }
    if (!PrepareRunZipName(APos))
        return;

    TBuResult result = TBuResult::brError;
    const std::shared_ptr<TBackupRun> job = NewJobRun();
    TBackupRun &run = *job;
    // The task stays locked until its statistics are written back.
    const struct TLetGo {
        TBackupRun &Owner;
        ~TLetGo() { Owner.ReleaseTaskLock(); }
    } letGo{run};
    try {
        run.OpenRunLog(ActTaskName, true);
        CopyPriority = TaskPriority;
        BuAction = 0;
        BuMainForm().SetExitCode(0, 0);
        // A repeat asked for on the final status page runs into the same
        // log.
        do
            result = run.RunBackup(-1, ActTaskName, TInteraction::iaPrompt);
        while (result == TBuResult::brRepeat);
        if (run.Run().BackedUp && result != TBuResult::brError)
            run.WriteTaskStatistics(ActTaskName);
        if (result != TBuResult::brError)
            UpdateFileTotals();
    } catch (...) {
        // RunBackup catches its own; this is the log or the statistics. The
        // window stays usable and the failure is on record.
        result = TBuResult::brError;
        BuMainForm().SetExitCode(4, 0);
        run.WriteToLog(1, QStringLiteral("  *** ") + Tr("Unexpected error during backup") + QStringLiteral(" (") +
                              TBackupRun::CurrentExceptionText() + QLatin1Char(')'));
    }
    run.CloseLogFile(true);
    if (TShowTextDialog *viewer = ShowTextDialog())
        viewer->ReloadText();

    if (result != TBuResult::brError && result != TBuResult::brOK) {
        // A task run unsaved has no file to save into: no error box before
        // a shutdown.
        if (EditStatus == TEditStatus::esChanged && !ActTaskName.isEmpty() && OnSaveCurrentTask)
            OnSaveCurrentTask();
        BuMainForm().PerformAction(result);
    }
}

} // namespace vl
