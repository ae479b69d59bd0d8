// What the backup task needs of the main window and the program shell.
// The shell installs its implementation; until then (and in programs
// without a main window) a null one answers as a program started without
// switches would, and keeps the exit code in ProgExitCode.
#pragma once

#include "backup/model/AutoTask.h"
#include "core/Settings.h"

#include <QChar>
#include <QPoint>
#include <QString>

#include <array>
#include <memory>

namespace vl {

class TmMailer;
struct TBackupTask;
struct TFtpParams;

class IBuMainForm {
public:
    virtual ~IBuMainForm() = default;
    // Settings, tasks and logs are kept in the program folder.
    virtual bool IsPortable() const = 0;
    // Temporary files of failed copies are deleted (not "retain").
    virtual bool DelTemp() const = 0;
    // The task window does not bring the previously active window back.
    virtual bool DownTask() const = 0;
    virtual bool IsAdmin() const = 0;
    // The program's one mail sender; never null.
    virtual TmMailer &Mailer() = 0;
    // A printer is configured (enables printing logs after a run).
    virtual bool PrinterAvailable() const = 0;
    virtual TStatusStyle StatusStyle() const = 0;
    virtual void AddBackupTask(const QString &AFileName) = 0;
    // Shut down, log off, standby or hibernate for those results.
    virtual void PerformAction(TBuResult ABr) = 0;
    // Open dialog for a log file; false when none was chosen.
    virtual bool SelectLogFile(QString &AName) = 0;
    // Stores the program's exit code and the number of the failed task.
    virtual void SetExitCode(int AExitCode, int ATaskNr) = 0;
    // A run went into the error log: the program's count of failed runs
    // grows by one. A text for the run's log when the count could not be
    // stored, else empty.
    virtual QString CountFailedRun()
    {
        ++ErrorCount;
        return QString();
    }
    virtual void SetProgressInfo(const QString &AAction, const QString &AName, int AProgress) = 0;
    // The run's work is done: an application minimised during it comes
    // back, so its end is seen.
    virtual void RestoreApplication() {}
    virtual void ShowAutoBackups(int AIndex) = 0;
    virtual void ShowVersionInfo() = 0;
    virtual void StartIconAnimate(QChar AId) = 0;
    virtual void StopIconAnimate(bool AIsBackup) = 0;
    // Schedule entry AIndex (0..15, shown as 1..16); nullptr outside.
    virtual TAutoTask *AutoTask(int AIndex) = 0;
    // The own task store of scheduled tasks can be reached (enables the
    // task window's "Task Scheduler" button and its "Scheduled tasks" menu).
    virtual bool TaskSchedulerAvailable() const { return false; }

    // ---- The own schedule entries (defaults work on AutoTask(i)) ----
    // The first entry from AFromIndex on that has a name and whose task
    // file is APath (names compare exactly); -1 when none.
    virtual int AutoTaskIndexOf(const QString &APath, int AFromIndex);
    // An active entry for this task file uses an alternating schedule.
    virtual bool CheckSchedule(const QString &ATaskPath);
    // The first entry without a task name; -1 when all 16 are in use.
    virtual int GetFreeAutoTask();
    // Stores the schedule the wizard chose (AutoNr, AutoMode, AutoTime,
    // AutoDays, Resume, NewTaskName) into entry ATask.AutoNr.
    virtual void SetAutoTask(const TBackupTask &ATask);
    // Adds an entry for ATaskName: unless NoPrompt, asks "Add new schedule
    // for this backup?" at APos; takes a free entry (else the error that 16
    // are exceeded), stores path and name and shows the schedules page at
    // it. True when one was added; false for an empty name.
    virtual bool AddSchedule(QPoint APos, const QString &ATaskName, bool NoPrompt);
    // Entry AIndex got a new task file: the schedules page shows its name.
    virtual void AutoTaskRenamed(int AIndex) { (void)AIndex; }

    // ---- Windows of other parts of the program (unavailable: false) ----
    // The main window can be shown (its schedules page and version box).
    virtual bool MainWindowAvailable() const { return false; }
    // The scheduled-task dialog and the error-action dialog exist.
    virtual bool ScheduleDialogsAvailable() const { return false; }
    // A scheduled task of the own task store for ATaskName (a comma list
    // of task files, items holding a blank or comma quoted), through the
    // scheduled-task dialog; true unless it was cancelled.
    virtual bool NewScheduledTask(const QString &ATaskName) { (void)ATaskName; return false; }
    // The scheduled-task dialog (AIndex -1 new, 0 the task that runs ATask,
    // n >= 1 task n); its modal result, 4 asks to show it again: then with
    // ARetry and AIndex ATaskNr + 1, the 0-based index of the task it
    // showed (-1 for a new one), so the values entered are kept.
    virtual int ExecuteTaskSchedule(int AIndex, const QString &APath, const QString &ATask, const QString &AOptions,
                                    int &ATaskNr, bool ARetry)
    {
        (void)AIndex, (void)APath, (void)ATask, (void)AOptions, (void)ARetry;
        ATaskNr = 0;
        return 2;
    }
    // The mask of errors on which the after-run action AAction is skipped;
    // true on OK.
    virtual bool EditErrorActions(QPoint APos, const QString &AAction, int &AMask)
    {
        (void)APos, (void)AAction, (void)AMask;
        return false;
    }
    // The verify dialog exists.
    virtual bool VerifyAvailable() const { return false; }
    // The verify dialog for the backup at ASource (ABase its base folder
    // for zip layouts) against the files below ADest; the verify task file
    // the window saved last, empty when none.
    virtual QString VerifyBackupDir(const QString &ABuTask, const QString &ASource, const QString &ABase,
                                    const QString &ADest, const QString &ADriveId, int ADestMode, bool AUnComp)
    {
        (void)ABuTask, (void)ASource, (void)ABase, (void)ADest, (void)ADriveId, (void)ADestMode, (void)AUnComp;
        return QString();
    }
    // The same for a backup on an FTP server.
    virtual QString VerifyBackupFtp(const TFtpParams &AFtpPar, const QString &ABuTask, const QString &ADest,
                                    const QString &ADriveId)
    {
        (void)AFtpPar, (void)ABuTask, (void)ADest, (void)ADriveId;
        return QString();
    }
    // A verify task file the user loaded or saved: the main window lists
    // it among the verify tasks (first, unless listed already).
    virtual void AddVerifyTask(const QString &AFileName) { (void)AFileName; }
};

// The program's mail sender: TLS with the client certificate files of the
// program folder (GetCertInfos) when they are there.
std::unique_ptr<TmMailer> CreateProgramMailer();

class TNullBuMainForm : public IBuMainForm {
public:
    TNullBuMainForm();
    ~TNullBuMainForm() override;
    bool IsPortable() const override { return false; }
    bool DelTemp() const override { return true; }
    bool DownTask() const override { return false; }
    bool IsAdmin() const override;
    TmMailer &Mailer() override;
    bool PrinterAvailable() const override { return false; }
    TStatusStyle StatusStyle() const override { return TStatusStyle::ssDefault; }
    void AddBackupTask(const QString &) override {}
    void PerformAction(TBuResult) override {}
    bool SelectLogFile(QString &) override { return false; }
    void SetExitCode(int AExitCode, int ATaskNr) override;
    void SetProgressInfo(const QString &, const QString &, int) override {}
    void ShowAutoBackups(int) override {}
    void ShowVersionInfo() override {}
    void StartIconAnimate(QChar) override {}
    void StopIconAnimate(bool) override {}
    TAutoTask *AutoTask(int AIndex) override
    {
        return AIndex >= 0 && AIndex < int(AutoTasks.size()) ? &AutoTasks[size_t(AIndex)] : nullptr;
    }
    int FailedTask() const { return FFailedTask; }
    // Unused entries until a caller (a test, a program without a main
    // window) fills them.
    std::array<TAutoTask, 16> AutoTasks;

private:
    TmMailer *FMailer = nullptr;
    int FFailedTask = 0;
};

// The installed main window (a TNullBuMainForm until one is installed);
// nullptr restores the null one. The caller keeps ownership.
IBuMainForm &BuMainForm();
void SetBuMainForm(IBuMainForm *AForm);

} // namespace vl
