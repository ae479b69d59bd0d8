// The scheduled-task wizard without widgets: the one place where Velkor,
// VlStarter and Morvane create and change tasks of the own task store. Each
// task it makes starts the program that shows it, with a command line made
// from the wizard's choices (schedule/CommandLines.h), one trigger per run
// of the wizard and the advanced settings of schedule/ScheduleDialogs.h.
// The form is shown by an installable view.
#pragma once

#include "core/MessageService.h"
#include "schedule/CommandLines.h"
#include "schedule/ScheduleDialogs.h"
#include "ui/DialogLogic.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace vl {

class TWinTaskScheduler;

// The text of a failed OpenTaskScheduler: "Error on connecting to the Task
// Scheduler:" and the error's text.
QString TaskSchedulerErrorText(uint32_t Code);

class TTaskScheduleDialog : public TDialogLogic {
public:
    TTaskScheduleDialog();
    ~TTaskScheduleDialog() override;

    // Keeps the program's scheduler (nullptr: not available); the caller
    // keeps ownership.
    void InitTaskScheduler(TWinTaskScheduler *ATaskSchedule);
    bool IsAvailable() const { return TaskSchedule != nullptr; }
    TWinTaskScheduler *TaskSchedule = nullptr;

    // The wizard. AIndex: -2 import the task of the XML file ATask, -1 new
    // task, 0 pick one of the program's tasks, n >= 1 the folder's task n.
    // ATrgIndex: the trigger to edit (-1 or none: add one). APath: the task
    // folder for relative task paths. ATask: task file(s), schedule name,
    // starter task name or mail profile. AOptions: a preset option string
    // (see the class's notes). ATaskNr, ATrgNr: the task's 0-based folder
    // index and the trigger's. Retry: show the values of the last run.
    // Results: mrOk registered, mrCancel cancelled or failed (shown),
    // mrRetry the account, password or a parameter was refused, mrYes and
    // mrNo from the task selection.
    TModalResult Execute(int AIndex, int ATrgIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                         const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry);
    TModalResult Execute(int AIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                         const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry);
    TModalResult Execute(int AIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                         const QString &AOptions, bool Retry);

    // 1-based index of the first task whose user data is the action word,
    // "-" and UserId (without case); 0 when none.
    int GetUserTask(TVlAction AVlAction, const QString &UserId);
    // Status, last and next run time of task AIndex (1-based); empty
    // outside 1..count.
    QString GetStatus(int AIndex);
    // Runs task AIndex (1-based) now; nothing outside 1..count.
    void RunTask(int AIndex);
    // Deletes task AIndex (1-based); a failure is shown in an error box.
    void DeleteTask(int AIndex);
    // Removes trigger ATrgIndex (0-based) of task AIndex (1-based) and
    // registers the task again.
    TModalResult DeleteTrigger(int AIndex, int ATrgIndex);
    // The names of the folder's tasks with an exec action whose program
    // path ends with AFilter, each with its 0-based folder index.
    void GetActiveTasks(const QString &AFilter, std::vector<std::pair<QString, int>> &AList);
};

// Shows the wizard modally and returns when it is closed; the outcome is
// the dialog's ModalResult. Installed by a GUI program; none installed
// (nullptr): the wizard cannot be shown.
using TTaskScheduleDialogView = std::function<void(TTaskScheduleDialog &ADialog)>;
void SetTaskScheduleDialogView(TTaskScheduleDialogView AView);

} // namespace vl
