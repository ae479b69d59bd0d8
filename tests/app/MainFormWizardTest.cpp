#include "app/MainForm.h"

#include "backup/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "schedule/TaskScheduleDialog.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// The main window's services of the scheduled-task wizard: available with
// the task store, and a backup task's wizard for what the caller names.
TEST(MainFormWizardTest, WizardServicesFollowTheTaskStore)
{
    test::TScopedEnv env{{"VELKOR_SCHEDULER_NO_AGENT", u"1"_s}};
    test::TMessageRecorder messages;
    const QString dir = test::MakeTempDir(u"wizard"_s);
    test::WriteBytes(dir + u"/Daily.buj"_s, "[Unicode]\n");
    TBackupForm form;
    TBuMainForm main(form, nullptr);
    CmdLineValid = true;
    main.FormCreate({}, 0);
    ASSERT_TRUE(main.TaskScheduleDialog);
    EXPECT_TRUE(main.TaskSchedulerAvailable());
    EXPECT_TRUE(main.ScheduleDialogsAvailable());

    TTaskScheduleDialog &wizard = *main.TaskScheduleDialog;
    wizard.OnInputName = [](const QString &, const QString &, QString &) { return true; };
    QString caption, tasks;
    TVlAction action = TVlAction::paVerify;
    SetTaskScheduleDialogView([&](TTaskScheduleDialog &ADialog) {
        caption = ADialog.Form.Caption();
        tasks = ADialog.edTasks.Text();
        action = ADialog.VlAction;
        ADialog.CancelBtn.Click();
    });
    EXPECT_EQ(main.ExecuteTaskSchedule(-1, dir, dir + u"/Daily.buj"_s, QString(), false), int(mrCancel));
    SetTaskScheduleDialogView(nullptr);
    EXPECT_EQ(action, TVlAction::paBackup);
    EXPECT_EQ(caption, u"Scheduled Task Wizard (Backup)"_s);
    EXPECT_EQ(tasks, u"Daily.buj"_s);
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join(u'|').toStdString();

    // Without the store nothing is offered.
    wizard.InitTaskScheduler(nullptr);
    EXPECT_FALSE(main.TaskSchedulerAvailable());
    EXPECT_EQ(main.ExecuteTaskSchedule(-1, dir, dir + u"/Daily.buj"_s, QString(), false), int(mrCancel));
    EXPECT_EQ(messages.Texts, QStringList{u"Scheduled tasks are not available on this computer!"_s});
}

} // namespace
} // namespace vl
