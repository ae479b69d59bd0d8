// The Task Scheduler page of the control panel with a few scheduled tasks
// in a temporary task store, the second one selected.
#include "tools/screenshots/Screenshots.h"

#include "app/MainForm.h"
#include "app/TaskSchedulerPage.h"
#include "app/qt/TaskSchedulerPageView.h"
#include "backup/editor/BackupForm.h"
#include "core/DateTime.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "platform/Thread.h"
#include "schedule/StoredTask.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"

#include <QDateTime>
#include <QTemporaryDir>

namespace vl::shots {

namespace {

// Builds a small set of scheduled tasks in a temporary store and captures the scheduler page that
// lists them. Each row of example data becomes a task definition with triggers and an action,
// registered with the scheduler, plus an entry in a separate run state that holds last and next
// run. The state is written once after the loop, before the page is shown. The folder and program
// name are globals, replaced for the duration and put back at the end.
struct TExampleTask {
    const char *Name;
    const char *Files;
    TWinTaskTriggerType Type;
    int LastDay; // day of the last run in May 2026, 0: none
    // Used only when LastDay is above 0.
    int Result;
};

} // namespace

bool RenderTaskSchedulerPage(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir store;
    if (!store.isValid())
        return false;
    // Declared after the temporary directory and before the inner block, so these objects outlive
    // the forms created there and are destroyed before the directory is removed.
    TShotEnv config("XDG_CONFIG_HOME", store.filePath(QStringLiteral("config")).toUtf8());
    TShotEnv state("XDG_STATE_HOME", store.filePath(QStringLiteral("state")).toUtf8());
    TShotEnv noAgent("VELKOR_SCHEDULER_NO_AGENT", "1");
    // Other renders share these globals; a return added between here and the restoring lines would
    // leave the sample values in place.
    const QString savedFolder = TaskFolder, savedName = ProgramName;
    TaskFolder = QStringLiteral("/home/ann/Documents/Velkor/");
    ProgramName = QStringLiteral("Velkor");
    // Stays false when the scheduler cannot be opened, so that case is reported as a failed
    // picture.
    bool ok = false;
    {
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        if (OpenTaskScheduler(main.TaskScheduler) == 0) {
            main.TaskScheduleDialog->InitTaskScheduler(main.TaskScheduler.get());
            const TExampleTask tasks[] = {
                {"Backup-Documents", "\"Documents.buj\" \"Photos 2026.buj\"", TWinTaskTriggerType::ttDaily, 12, 0},
                {"Backup-Mail", "Mail.buj", TWinTaskTriggerType::ttLogon, 11, 0},
                {"Verify-Weekly check", "\"Weekly check.vfj\"", TWinTaskTriggerType::ttWeekly, 9, 1},
                {"Cleanup-Old backups", "\"Old backups.cuj\"", TWinTaskTriggerType::ttMonthly, 0, 0},
            };
            TSchedulerState runs;
            for (const TExampleTask &t : tasks) {
                // The definition lives for one pass of the loop; the trigger and action pointers
                // obtained from it must not be kept longer.
                std::unique_ptr<TWinTask> def = main.TaskScheduler->NewTask();
                def->SetDate(EncodeDateTime(2026, 4, 2, 9, 41, 0, 0));
                TWinTaskTrigger *trigger = def->NewTrigger(t.Type);
                trigger->SetStartTime(EncodeDateTime(2026, 4, 3, 20, 30, 0, 0));
                if (t.Type == TWinTaskTriggerType::ttLogon)
                    trigger->SetLogonUserId(CurrentUserName);
                // The daily task gets a second trigger, so the sample data includes a task with
                // more than one.
                if (t.Type == TWinTaskTriggerType::ttDaily) {
                    def->NewTrigger(TWinTaskTriggerType::ttEvent)->SetSubscription(QString::fromLatin1(kWakeUpEventQuery));
                }
                TWinTaskAction *action = def->NewAction(TWinTaskActionType::taExec);
                action->SetProgramPath(QStringLiteral("/opt/velkor/Velkor"));
                QString args;
                for (const QString &file : QString::fromLatin1(t.Files).split(u' ', Qt::SkipEmptyParts))
                    args += (file.startsWith(u'"') ? u'"' + TaskFolder + file.mid(1) : TaskFolder + file) + u' ';
                action->SetArguments(args + QStringLiteral("/force /startapp:scheduler"));
                // TaskFolder() here is a method of the scheduler, not the global path of the same
                // name.
                main.TaskScheduler->TaskFolder()->RegisterTask(QString::fromLatin1(t.Name), *def, QString(), QString());
                TTaskState s;
                // A LastDay of 0 leaves the last run and its result at their defaults, as for
                // "Cleanup-Old backups"; 12 gives 12 May 2026, 20:30.
                if (t.LastDay > 0) {
                    s.LastRun = QDateTime(QDate(2026, 5, t.LastDay), QTime(20, 30));
                    s.LastResult = t.Result;
                }
                // A logon has no time that could be foretold, so that task keeps an empty next
                // run.
                if (t.Type != TWinTaskTriggerType::ttLogon)
                    s.NextRun = QDateTime(QDate(2026, 5, 13), QTime(20, 30));
                // The key is the task name behind a backslash, such as \Backup-Mail. It has to use
                // the same name as the registration, or the run times belong to no task.
                runs.Tasks[u'\\' + QString::fromLatin1(t.Name)] = s;
            }
            WriteSchedulerState(runs);
            TTaskSchedulerPageView view(*main.SchedulerPage);
            // The page gets a fixed size and goes straight to SaveShot, bypassing the sizing steps
            // of ShootDialog.
            view.resize(760, 520);
            main.SchedulerPage->ShowPage();
            // Rows count from 0, so this is the second one; it is selected after ShowPage.
            main.SchedulerPage->lvSchedTasks.UserSelect({1}, 1);
            view.show();
            ProcessMessages();
            ok = SaveShot(&view, ADir, QStringLiteral("schedulerpage"), ATheme);
            view.hide();
            // The dialog was given a plain pointer to the scheduler that main holds; it is cleared
            // while both still exist.
            main.TaskScheduleDialog->InitTaskScheduler(nullptr);
        }
    }
    TaskFolder = savedFolder;
    ProgramName = savedName;
    return ok;
}

} // namespace vl::shots
