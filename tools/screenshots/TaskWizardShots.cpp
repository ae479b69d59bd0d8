// The scheduled-task wizard on its program page and on the daily, weekly,
// monthly, wake-up and account steps (schedwizard-<step>-*.png), and the
// starter dialog as a starter task's wizard opens it (starterdialog-*.png).
#include "tools/screenshots/Screenshots.h"

#include "core/DateTime.h"
#include "platform/Thread.h"
#include "schedule/ShortcutDialog.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/qt/ShortcutDialogView.h"
#include "schedule/qt/TaskScheduleDialogView.h"

namespace vl::shots {

// Walks a single wizard through its steps and captures it after each one, then captures the
// starter dialog separately. The wizard's view stays open throughout, and the code drives the
// logic object as a user would, so each picture builds on the entries made before it. That makes
// the order of the steps part of the result: moving one changes the later pictures.
bool RenderTaskScheduleWizard(const QString &ADir, const TShotTheme &ATheme)
{
    TTaskScheduleDialog logic;
    // A fixed moment instead of the current time, so the values derived from it do not change from
    // run to run.
    logic.SetDefaults(EncodeDateTime(2031, 3, 4, 21, 30, 0, 0));
    logic.edTaskName.SetText(QStringLiteral("Backup-Daily documents"));
    logic.edTasks.SetText(QStringLiteral("\"Daily documents.buj\",Photos.buj"));
    logic.edIniFile.SetText(QString());
    logic.edDescription.SetText(QStringLiteral("This task was created by Velkor"));
    logic.cbSubAction.UserSelect(kSubShutdown);
    logic.cbLogMode.UserSelect(2);
    TTaskScheduleDialogQtView view(logic);
    view.show();
    view.adjustSize();
    ProcessMessages();
    // Events are processed before each grab so that the open view can catch up with the changes
    // just made to the logic. The step "weekly" gives the base name schedwizard-weekly, to which
    // the theme is added.
    const auto shot = [&](const char *AStep) {
        ProcessMessages();
        return SaveShot(&view, ADir, QStringLiteral("schedwizard-") + QLatin1String(AStep), ATheme);
    };
    bool ok = shot("program");
    logic.pcWizard.SetActivePage(kPageSchedule);
    logic.cbKind.UserSelect(kKindDaily);
    logic.rbEveryNDays.UserClick();
    ok = shot("daily") && ok;
    logic.cbKind.UserSelect(kKindWeekly);
    logic.cbWeekDay[2].UserClick();
    logic.cbWeekDay[4].UserClick();
    ok = shot("weekly") && ok;
    logic.cbKind.UserSelect(kKindMonthly);
    logic.ccDays.SetChecked(14, true);
    ok = shot("monthly") && ok;
    logic.cbKind.UserSelect(kKindWakeUp);
    logic.EventDelay.Box.UserClick();
    ok = shot("wakeup") && ok;
    // The schedule page was activated directly, but the account page is reached through the
    // wizard's own button, so this click depends on the schedule entries made so far.
    logic.NextBtn.Click();
    logic.rbWithPassword.UserClick();
    logic.edUserName.UserEdit(QStringLiteral("ann"));
    logic.edPassword.UserEdit(QStringLiteral("secret"));
    ok = shot("account") && ok;
    view.hide();
    return ok;
}

bool RenderStarterDialog(const QString &ADir, const TShotTheme &ATheme)
{
    TShortcutDialog dialog;
    dialog.SettingsFolder = QStringLiteral("/home/ann/.config/Velkor6/");
    // The list offers three entries, and the argument line names two of them, Daily and "My
    // Files". Names with a space are quoted in both strings, though one separates them by commas
    // and the other by blanks.
    dialog.Setup(QStringLiteral("Edit Scheduled Task"), QStringLiteral("Name of task:"), false,
                 QStringLiteral("Daily,\"My Files\",\"Weekly photos\""), QStringLiteral("Starter-Nightly"),
                 QStringLiteral("Daily \"My Files\" /force /logmode:1 /end:shutdown /term"), QStringLiteral("Next"));
    TShortcutDialogQtView view(dialog);
    return ShootDialog(view, ADir, QStringLiteral("starterdialog"), ATheme);
}

} // namespace vl::shots
