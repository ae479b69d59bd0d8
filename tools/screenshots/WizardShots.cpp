// The backup wizard, one picture per page (wizard-start-*.png,
// wizard-destination-*.png, wizard-directories-*.png, wizard-method-*.png,
// wizard-schedule-*.png), walked through with its own buttons.
#include "tools/screenshots/Screenshots.h"

#include "backup/editor/BackupWizard.h"
#include "backup/editor/qt/BackupWizardView.h"
#include "core/ProgramEnv.h"
#include "platform/Thread.h"

namespace vl::shots {

// Drives one wizard logic object through its pages with its own buttons and saves a picture at
// each stop. The view is built once on that logic, so task settings, folders and check marks set
// for one page are still there on the next. The order of clicks and pictures must therefore match
// the order of the pages.
bool RenderWizard(const QString &ADir, const TShotTheme &ATheme)
{
    // The start page shows the program's title line.
    QString buildDate;
    QString caption;
    ProgramCaptionWithVersion(QStringLiteral("Velkor"), QString(), QString(), buildDate, caption, 3);
    TBackupTask task;
    task.TargetDir = QStringLiteral("/media/ann/Backup/Velkor");
    TWizardDialog logic;
    logic.Setup(task);
    TBackupWizardView view(logic);
    view.show();
    view.adjustSize();
    ProcessMessages();
    // Pending events are handled first, so what the last click or setting changed reaches the view
    // before it is saved.
    const auto shot = [&](const char *APage) {
        ProcessMessages();
        return SaveShot(&view, ADir, QStringLiteral("wizard-") + QLatin1String(APage), ATheme);
    };
    bool ok = shot("start");
    logic.btnStart.Click();
    // The picture stands left of &&, so it is still taken after an earlier one failed, while the
    // result stays false.
    ok = shot("destination") && ok;
    logic.NextBtn.Click();
    for (const char *dir : {"/home/ann/Documents", "/home/ann/Pictures", "/home/ann/Projects/velkor notes"})
        logic.AddDirectory(QLatin1String(dir));
    ok = shot("directories") && ok;
    logic.NextBtn.Click();
    logic.cbVerify.SetChecked(true);
    ok = shot("method") && ok;
    logic.NextBtn.Click();
    logic.rbSchedule.SetChecked(true);
    ok = shot("schedule") && ok;
    view.hide();
    return ok;
}

} // namespace vl::shots
