/*
 * Runs the main form's scheduled-task wizard from code and checks what it shows, returns and
 * reports. A callback set with SetTaskScheduleDialogView plays the user: it receives the dialog,
 * reads or fills its controls and clicks its buttons. Message boxes end up in the recorder, where
 * the tests compare their texts. The callback and the global main form pointer outlast a single
 * call, so the tests reset them once the call that needs them has returned.
 */
#include "app/MainForm.h"

#include "backup/editor/BackupForm.h"
#include "backup/run/MainServices.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// A main window (with its task store, no agent) and a backup task file
// Daily.buj in Dir.
class MainFormWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::WriteBytes(Dir + u"/Daily.buj"_s, "[Unicode]\n");
        CmdLineValid = true;
        Main.FormCreate({}, 0);
    }

    // Members are built in this order and destroyed in reverse: the variable is set before Main
    // exists, and Form, from which Main is constructed, is still there when Main goes.
    test::TScopedEnv Env{{"VELKOR_SCHEDULER_NO_AGENT", u"1"_s}};
    test::TMessageRecorder Messages;
    const QString Dir = test::MakeTempDir(u"wizard"_s);
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
};

// The main window's services of the scheduled-task wizard: available with
// the task store, and a backup task's wizard for what the caller names.
TEST_F(MainFormWizardTest, WizardServicesFollowTheTaskStore)
{
    ASSERT_TRUE(Main.TaskScheduleDialog);
    EXPECT_TRUE(Main.TaskSchedulerAvailable());
    EXPECT_TRUE(Main.ScheduleDialogsAvailable());

    TTaskScheduleDialog &wizard = *Main.TaskScheduleDialog;
    int taskNr = -5;
    wizard.OnInputName = [](const QString &, const QString &, QString &) { return true; };
    QString caption, tasks;
    // Starts at a value other than the expected paBackup, so the check below fails if the view was
    // not run.
    TVlAction action = TVlAction::paVerify;
    SetTaskScheduleDialogView([&](TTaskScheduleDialog &ADialog) {
        caption = ADialog.Form.Caption();
        tasks = ADialog.edTasks.Text();
        action = ADialog.VlAction;
        ADialog.CancelBtn.Click();
    });
    EXPECT_EQ(Main.ExecuteTaskSchedule(-1, Dir, Dir + u"/Daily.buj"_s, QString(), taskNr, false), int(mrCancel));
    SetTaskScheduleDialogView(nullptr);
    EXPECT_EQ(action, TVlAction::paBackup);
    EXPECT_EQ(caption, u"Scheduled Task Wizard (Backup)"_s);
    EXPECT_EQ(tasks, u"Daily.buj"_s);
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();

    // Without the store nothing is offered.
    wizard.InitTaskScheduler(nullptr);
    EXPECT_FALSE(Main.TaskSchedulerAvailable());
    // A cancelled wizard returns the same mrCancel, so the single message is what tells this
    // refusal from a user's cancel.
    EXPECT_EQ(Main.ExecuteTaskSchedule(-1, Dir, Dir + u"/Daily.buj"_s, QString(), taskNr, false), int(mrCancel));
    EXPECT_EQ(Messages.Texts, QStringList{u"Scheduled tasks are not available on this computer!"_s});
}

// The backup window's "Edit scheduled task": a refused password shows the
// wizard again on the task it showed, with the values entered before and
// without the task list in between.
TEST_F(MainFormWizardTest, EditScheduledTaskRetriesARefusedPasswordWithTheValuesEntered)
{
    ASSERT_TRUE(Main.TaskScheduler);
    ASSERT_TRUE(Main.TaskScheduleDialog);
    std::unique_ptr<TWinTask> def = Main.TaskScheduler->NewTask();
    // The stored trigger is daily, so the weekly kind seen at the second showing can come only
    // from what was entered at the first.
    def->NewTrigger(TWinTaskTriggerType::ttDaily)->SetStartTime(EncodeDateTime(2030, 1, 1, 6, 0, 0, 0));
    TWinTaskAction *action = def->NewAction(TWinTaskActionType::taExec);
    action->SetProgramPath(u"/usr/bin/true"_s);
    action->SetArguments(u"\""_s + Dir + u"/Daily.buj\" /force"_s);
    TWinTaskFolder &root = *Main.TaskScheduler->TaskFolder();
    ASSERT_GE(root.RegisterTask(u"Backup-Daily"_s, *def, QString(), QString()), 0) << root.ErrorMessage().toStdString();

    TTaskScheduleDialog &wizard = *Main.TaskScheduleDialog;
    int listed = 0;
    // Stands in for the task list: it looks the task up by name, picks its one trigger and counts
    // how often the list was asked for.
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
            // Goes on until the dialog has a result. The limit of four clicks keeps the test from
            // hanging when a page refuses to go on.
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
    // Form was built without a reference to Main, so Main is made the global main form for the
    // click and withdrawn afterwards.
    SetBuMainForm(&Main);
    Form.ActTaskName = Dir + u"/Daily.buj"_s;
    Form.EditScheduledTaskItemClick();
    SetBuMainForm(nullptr);
    SetTaskScheduleDialogView(nullptr);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(listed, 1);
    ASSERT_EQ(Messages.Texts.size(), 1) << Messages.Texts.join(u'|').toStdString();
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Could not create or modify scheduled task!"_s))
        << Messages.Texts[0].toStdString();
}

} // namespace
} // namespace vl
