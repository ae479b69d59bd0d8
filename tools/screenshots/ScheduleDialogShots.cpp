// The four scheduling dialogs: an alternating schedule of daily steps in
// two-week cycles, advanced options with a repetition and a limit, the
// errors that skip a shutdown, and the task selection over a private store
// of example tasks.
#include "tools/screenshots/Screenshots.h"

#include "schedule/ScheduleDialogs.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"
#include "schedule/qt/ScheduleDialogViews.h"
#include "platform/Thread.h"

#include <QDir>
#include <QTemporaryDir>

namespace vl::shots {

namespace {

// Works on a real scheduler store in a temporary folder: the tasks are registered, their run times
// written as scheduler state, and the dialog then reads both. Any step that fails ends the
// function with false and without a picture.
bool ShootSelectTask(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir store;
    if (!store.isValid())
        return false;
    // The variables must be in force before the scheduler is opened, so that it uses the temporary
    // store and not the user's own. Their destructors set the old values again on every way out of
    // the function.
    const TShotEnv config("XDG_CONFIG_HOME", QFile::encodeName(store.path() + QStringLiteral("/config")));
    const TShotEnv stateHome("XDG_STATE_HOME", QFile::encodeName(store.path() + QStringLiteral("/state")));
    const TShotEnv noAgent("VELKOR_SCHEDULER_NO_AGENT", "1");
    // Declared after the folder and the variables, so it is destroyed while both still exist.
    std::unique_ptr<TWinTaskScheduler> scheduler;
    if (OpenTaskScheduler(scheduler) != 0 || !scheduler || !scheduler->TaskFolder())
        return false;
    const struct {
        const char *Name;
        TWinTaskTriggerType Trigger;
        const char *Arguments;
    } tasks[] = {
        {"Backup-Daily documents", TWinTaskTriggerType::ttDaily, "/force /prompt:quiet Documents.buj"},
        {"Backup-Photos at logon", TWinTaskTriggerType::ttLogon, "/force Photos.buj"},
        {"Backup-Weekly system", TWinTaskTriggerType::ttWeekly, "/force /end:shutdown System.buj"},
    };
    for (const auto &t : tasks) {
        auto task = scheduler->NewTask();
        // The same start, 14 December 2026 at 20:00, is given to each trigger, the logon one
        // included.
        task->NewTrigger(t.Trigger)->SetStartTime(EncodeDateTime(2026, 12, 14, 20, 0, 0, 0));
        TWinTaskAction *action = task->NewAction(TWinTaskActionType::taExec);
        action->SetProgramPath(QStringLiteral("/opt/velkor/Velkor"));
        action->SetArguments(QString::fromUtf8(t.Arguments));
        action->SetWorkingDirectory(QStringLiteral("/home/ann/Documents/Velkor"));
        task->SetDescription(QStringLiteral("This task was created by Velkor"));
        task->SetAuthor(QStringLiteral("ann"));
        task->SetDate(EncodeDateTime(2026, 11, 2, 18, 5, 0, 0));
        // Only a negative result counts as a failure here.
        if (scheduler->TaskFolder()->RegisterTask(QString::fromUtf8(t.Name), *task, QString(), QString()) < 0)
            return false;
    }
    // Run times as the agent would have recorded them.
    TSchedulerState state;
    TTaskState daily;
    daily.LastRun = QDateTime(QDate(2026, 12, 12), QTime(20, 0));
    daily.NextRun = QDateTime(QDate(2026, 12, 13), QTime(20, 0));
    daily.LastResult = 0;
    // The key is a backslash followed by the name the task was registered under; renaming a task
    // above means changing its key too. The weekly task gets no entry, and the photos task no next
    // run.
    state.Tasks[QStringLiteral("\\Backup-Daily documents")] = daily;
    TTaskState photos;
    photos.LastRun = QDateTime(QDate(2026, 12, 11), QTime(7, 42));
    photos.LastResult = 2;
    state.Tasks[QStringLiteral("\\Backup-Photos at logon")] = photos;
    // Written before the dialog is set up, so that the run times are there when it reads the
    // tasks.
    if (WriteSchedulerState(state) != 0)
        return false;
    // The task is picked by its position and not by its name, so adding or renaming an example
    // task can change which one is shown as disabled.
    scheduler->TaskFolder()->GetTask(2)->SetEnabled(false);
    TSelectSchedTaskDialog dialog(*scheduler, QStringLiteral("Velkor"));
    if (!dialog.Setup(QStringLiteral("Velkor")))
        return false;
    TSelectSchedTaskDialogView view(dialog);
    // Wide enough for the four columns of the list.
    view.resize(700, 620);
    // ShootDialog would use the natural size of the dialog, so showing, saving and hiding are done
    // here to keep the width set above.
    view.show();
    ProcessMessages();
    const bool ok = SaveShot(&view, ADir, QStringLiteral("selectschedtask"), ATheme);
    view.hide();
    return ok;
}

} // namespace

bool RenderScheduleDialogs(const QString &ADir, const TShotTheme &ATheme)
{
    bool ok = true;
    {
        TScheduleDialog dialog;
        TSchedule sched;
        sched.StepMode = 1;
        sched.NumZyk = 14;
        sched.AktZyk = 3;
        sched.FullZyk = 5;
        sched.LastZyk = 2;
        sched.SchedMode = TSchedMode::smIncr;
        dialog.Setup(sched);
        TScheduleDialogView view(dialog);
        ok = ShootDialog(view, ADir, QStringLiteral("altschedule"), ATheme) && ok;
    }
    {
        TAdvancedScheduleDialog dialog;
        // Replaced before Setup, so the dialog gets the same answer on each machine and the
        // picture does not depend on the hardware.
        dialog.CanWake = [] { return false; };
        TAdvancedSettings adv;
        adv.RepeatTask = true;
        adv.MinutesInterval = 90;
        // 12 hours are 720 minutes, room for eight intervals of 90 minutes.
        adv.MinutesDuration = 12 * 60;
        adv.UseLimit = true;
        // 1440 minutes make a day, so the limit is 4320 minutes or three days.
        adv.MinutesLimit = 3 * 1440;
        adv.PowerOnly = true;
        adv.StopBattery = true;
        adv.ReRun = true;
        dialog.Setup(adv);
        TAdvancedScheduleDialogView view(dialog);
        ok = ShootDialog(view, ADir, QStringLiteral("advschedule"), ATheme) && ok;
    }
    {
        TErrorActionDialog dialog;
        // The two flags are joined with |, so both errors are chosen in the dialog.
        dialog.Setup(kDefaultPos, QStringLiteral("shutdown"), kErrActDestination | kErrActSource);
        TErrorActionDialogView view(dialog);
        ok = ShootDialog(view, ADir, QStringLiteral("erroractions"), ATheme) && ok;
    }
    // Called before ok is tested, so the task selection is rendered even if one of the other
    // dialogs failed.
    return ShootSelectTask(ADir, ATheme) && ok;
}

} // namespace vl::shots
