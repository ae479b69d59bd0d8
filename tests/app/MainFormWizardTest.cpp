#include "app/MainForm.h"

#include "backup/BackupForm.h"
#include "backup/MainServices.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"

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
    int taskNr = -5;
    wizard.OnInputName = [](const QString &, const QString &, QString &) { return true; };
    QString caption, tasks;
    TVlAction action = TVlAction::paVerify;
    SetTaskScheduleDialogView([&](TTaskScheduleDialog &ADialog) {
        caption = ADialog.Form.Caption();
        tasks = ADialog.edTasks.Text();
        action = ADialog.VlAction;
        ADialog.CancelBtn.Click();
    });
    EXPECT_EQ(main.ExecuteTaskSchedule(-1, dir, dir + u"/Daily.buj"_s, QString(), taskNr, false), int(mrCancel));
    SetTaskScheduleDialogView(nullptr);
    EXPECT_EQ(action, TVlAction::paBackup);
    EXPECT_EQ(caption, u"Scheduled Task Wizard (Backup)"_s);
    EXPECT_EQ(tasks, u"Daily.buj"_s);
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join(u'|').toStdString();

    // Without the store nothing is offered.
    wizard.InitTaskScheduler(nullptr);
    EXPECT_FALSE(main.TaskSchedulerAvailable());
    EXPECT_EQ(main.ExecuteTaskSchedule(-1, dir, dir + u"/Daily.buj"_s, QString(), taskNr, false), int(mrCancel));
    EXPECT_EQ(messages.Texts, QStringList{u"Scheduled tasks are not available on this computer!"_s});
}

// The backup window's "Edit scheduled task": a refused password shows the
// wizard again on the task it showed, with the values entered before and
// without the task list in between.
TEST(MainFormWizardTest, EditScheduledTaskRetriesARefusedPasswordWithTheValuesEntered)
{
    test::TScopedEnv env{{"VELKOR_SCHEDULER_NO_AGENT", u"1"_s}};
    test::TMessageRecorder messages;
    const QString dir = test::MakeTempDir(u"edit"_s);
    test::WriteBytes(dir + u"/Daily.buj"_s, "[Unicode]\n");
    TBackupForm form;
    TBuMainForm main(form, nullptr);
    CmdLineValid = true;
    main.FormCreate({}, 0);
    ASSERT_TRUE(main.TaskScheduler);
    ASSERT_TRUE(main.TaskScheduleDialog);
    std::unique_ptr<TWinTask> def = main.TaskScheduler->NewTask();
    def->NewTrigger(TWinTaskTriggerType::ttDaily)->SetStartTime(EncodeDateTime(2030, 1, 1, 6, 0, 0, 0));
    TWinTaskAction *action = def->NewAction(TWinTaskActionType::taExec);
    action->SetProgramPath(u"/usr/bin/true"_s);
    action->SetArguments(u"\""_s + dir + u"/Daily.buj\" /force"_s);
    TWinTaskFolder &root = *main.TaskScheduler->TaskFolder();
    ASSERT_GE(root.RegisterTask(u"Backup-Daily"_s, *def, QString(), QString()), 0) << root.ErrorMessage().toStdString();

    TTaskScheduleDialog &wizard = *main.TaskScheduleDialog;
    int listed = 0;
    wizard.OnSelectTask = [&](const QString &, TWinTaskScheduler &AScheduler, const QString &, int &ATask,
                              int &ATrigger) {
        ++listed;
        ATask = AScheduler.TaskFolder()->IndexOfTask(u"Backup-Daily"_s);
        ATrigger = 0;
        return mrOk;
    };
    int shown = 0;
    SetTaskScheduleDialogView([&](TTaskScheduleDialog &ADialog) {
        if (++shown == 1) {
            ADialog.NextBtn.Click();
            ADialog.cbKind.UserSelect(kKindWeekly);
            ADialog.cbWeekDay[4].UserClick();
            ADialog.NextBtn.Click();
            ADialog.rbWithPassword.UserClick();
            ADialog.edUserName.UserEdit(u"no-such-user-of-velkor"_s);
            ADialog.edPassword.UserEdit(u"wrong"_s);
            for (int i = 0; i < 4 && ADialog.ModalResult() == mrNone; ++i)
                ADialog.NextBtn.Click();
            return;
        }
        EXPECT_EQ(ADialog.edTaskName.Text(), u"Backup-Daily"_s);
        EXPECT_EQ(ADialog.cbKind.ItemIndex(), kKindWeekly);
        EXPECT_TRUE(ADialog.cbWeekDay[4].Checked());
        EXPECT_TRUE(ADialog.rbWithPassword.Checked());
        EXPECT_EQ(ADialog.edUserName.Text(), u"no-such-user-of-velkor"_s);
        EXPECT_EQ(ADialog.edPassword.Text(), u"wrong"_s);
        ADialog.CancelBtn.Click();
    });
    SetBuMainForm(&main);
    form.ActTaskName = dir + u"/Daily.buj"_s;
    form.EditScheduledTaskItemClick();
    SetBuMainForm(nullptr);
    SetTaskScheduleDialogView(nullptr);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(listed, 1);
    ASSERT_EQ(messages.Texts.size(), 1) << messages.Texts.join(u'|').toStdString();
    EXPECT_TRUE(messages.Texts[0].startsWith(u"Could not create or modify scheduled task!"_s))
        << messages.Texts[0].toStdString();
}

} // namespace
} // namespace vl
