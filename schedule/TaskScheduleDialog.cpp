#include "schedule/TaskScheduleDialog.h"

namespace vl {

// Interim: the wizard is not built yet.
namespace {
TTaskScheduleDialogView &InstalledView()
{
    static TTaskScheduleDialogView View;
    return View;
}
} // namespace

void SetTaskScheduleDialogView(TTaskScheduleDialogView AView) { InstalledView() = std::move(AView); }

QString TaskSchedulerErrorText(uint32_t Code) { return QString::number(Code); }

TTaskScheduleDialog::TTaskScheduleDialog() = default;
TTaskScheduleDialog::~TTaskScheduleDialog() = default;

void TTaskScheduleDialog::InitTaskScheduler(TWinTaskScheduler *ATaskSchedule) { TaskSchedule = ATaskSchedule; }

TModalResult TTaskScheduleDialog::Execute(int, int, TVlAction, const QString &, const QString &, const QString &,
                                          int &ATaskNr, int &, bool)
{
    ATaskNr = 0;
    return mrCancel;
}

TModalResult TTaskScheduleDialog::Execute(int AIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                                          const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry)
{
    return Execute(AIndex, 0, AVlAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
}

TModalResult TTaskScheduleDialog::Execute(int AIndex, TVlAction AVlAction, const QString &APath, const QString &ATask,
                                          const QString &AOptions, bool Retry)
{
    int taskNr = 0, trgNr = 0;
    return Execute(AIndex, AVlAction, APath, ATask, AOptions, taskNr, trgNr, Retry);
}

int TTaskScheduleDialog::GetUserTask(TVlAction, const QString &) { return 0; }
QString TTaskScheduleDialog::GetStatus(int) { return QString(); }
void TTaskScheduleDialog::RunTask(int) {}
void TTaskScheduleDialog::DeleteTask(int) {}
TModalResult TTaskScheduleDialog::DeleteTrigger(int, int) { return mrCancel; }
void TTaskScheduleDialog::GetActiveTasks(const QString &, std::vector<std::pair<QString, int>> &AList) { AList.clear(); }

} // namespace vl
