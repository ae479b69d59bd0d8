// The schedules page of the control panel with three entries: a daily one
// at a set time with an alternating schedule, one at logoff whose last run
// failed, and one by request.
#include "tools/screenshots/Screenshots.h"
#include "tools/screenshots/ShotNames.h"

#include "app/MainForm.h"
#include "app/OwnSchedules.h"
#include "app/SchedulesPage.h"
#include "app/qt/SchedulesPageView.h"
#include "backup/editor/BackupForm.h"
#include "core/DateTime.h"
#include "core/Settings.h"

#include <QTemporaryDir>

#include <cmath>

namespace vl::shots {

bool RenderSchedulesPage(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir tasks;
    // Returns before TaskFolder is changed, so there is nothing to put back.
    if (!tasks.isValid())
        return false;
    const QString savedFolder = TaskFolder;
    TaskFolder = tasks.path() + QLatin1Char('/');
    TBackupForm form;
    TBuMainForm main(form, nullptr);
    main.Schedules = std::make_unique<TOwnSchedules>(main.Settings.AutoTasks, form);
    // The whole part of a TDateTime is the day, so floor gives midnight. The dates in the picture
    // move with the day it is made.
    const TDateTime today = std::floor(Now());
    // Replaces the entry with a new one and returns a reference, so the fields set afterwards land
    // in the settings themselves. AIndex must lie within AutoTasks.
    const auto use = [&](int AIndex, const QString &AName, TAutoStart AMode) -> TAutoTask & {
        TAutoTask &e = main.Settings.AutoTasks[size_t(AIndex)];
        e = TAutoTask(TaskFolder + AName + QStringLiteral(".buj"));
        e.BuProcess = AMode;
        return e;
    };
    TAutoTask &daily = use(0, ShotTaskName(0, QStringLiteral("Documents")), TAutoStart::asDailyAt);
    // Tomorrow at 20:30, as 20.5 / 24 is that part of a day.
    daily.NextTime = today + 1 + 20.5 / 24;
    // 0x1F sets the lowest five bits; 0x60, used for the third entry, sets the two above them.
    daily.WeekDay = 0x1F;
    daily.LastTime = today - 1 + 20.5 / 24;
    daily.SchedProps.StepMode = 1;
    daily.SchedProps.NumZyk = 7;
    daily.SchedProps.SchedMode = TSchedMode(2);
    TAutoTask &logoff = use(2, ShotTaskName(1, QStringLiteral("Photos")), TAutoStart::asLogoff);
    logoff.NextTime = today + 1 + 17.0 / 24;
    logoff.ErrStatus = 2;
    // Three days ago at 17:15.
    logoff.LastTime = today - 3 + 17.25 / 24;
    // Entries 0, 2 and 5 are used; those between them stay as they were.
    use(5, ShotTaskName(2, QStringLiteral("Music")), TAutoStart::asByRequest).WeekDay = 0x60;
    TSchedulesPage &page = *main.SchedulesPage;
    TSchedulesPageView view(page);
    view.resize(980, 560);
    // Called once the entries are complete, so the page picks up their final values.
    page.UpdateSchedules(0);
    page.ShowAutoTask(0);
    const bool ok = ShootDialog(view, ADir, QStringLiteral("schedulespage"), ATheme);
    // Nothing returns between the change of TaskFolder and this line, so it is also put back when
    // the shot fails.
    TaskFolder = savedFolder;
    return ok;
}

} // namespace vl::shots
