// The Task Scheduler page on the offscreen platform: it opens with the
// store's tasks, and selections, header clicks and buttons reach the logic.
#include "app/qt/TaskSchedulerPageView.h"

#include "app/MainForm.h"
#include "app/TaskSchedulerPage.h"
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "common/WidgetChild.h"
#include "core/DateTime.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// The fixture builds a main form on a temporary task folder and registers two tasks with two
// triggers each in its scheduler. Each test puts a view over the logic page that Page() returns,
// calls ShowPage() and compares widgets with page state. SetUp has to open the scheduler before
// the schedule dialog gets it, and TearDown takes it back first. TaskFolder and ProgramName are
// program-wide variables, so their old values are saved and put back for the tests that follow.
class TaskSchedulerPageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempDir(u"schedview"_s);
        // The XDG variables are set before OpenTaskScheduler, so that what follows them uses the
        // temporary directory and not the user's own.
        Env.Set("XDG_CONFIG_HOME", Dir + u"/config"_s);
        Env.Set("XDG_STATE_HOME", Dir + u"/state"_s);
        Env.Set("VELKOR_SCHEDULER_NO_AGENT", "1");
        SavedTaskFolder = TaskFolder;
        SavedProgramName = ProgramName;
        TaskFolder = Dir + u"/"_s;
        ProgramName = u"Velkor"_s;
        SetBuMainForm(&Main);
        // A failed ASSERT here leaves SetUp and skips the test body, but TearDown still runs.
        ASSERT_EQ(OpenTaskScheduler(Main.TaskScheduler), 0u);
        Main.TaskScheduleDialog->InitTaskScheduler(Main.TaskScheduler.get());
        for (const QString &name : {u"Backup-Photos"_s, u"Backup-Music"_s}) {
            std::unique_ptr<TWinTask> def = Main.TaskScheduler->NewTask();
            def->NewTrigger(TWinTaskTriggerType::ttDaily)->SetStartTime(EncodeDateTime(2030, 1, 1, 6, 0, 0, 0));
            def->NewTrigger(TWinTaskTriggerType::ttLogon)->SetLogonUserId(CurrentUserName);
            TWinTaskAction *action = def->NewAction(TWinTaskActionType::taExec);
            action->SetProgramPath(u"/opt/velkor/Velkor"_s);
            // mid(7) drops the prefix "Backup-": "Backup-Music" gives "Music", so the arguments
            // are the task folder followed by "Music.buj /force". The file field is later expected
            // to show "Music.buj".
            action->SetArguments(TaskFolder + name.mid(7) + u".buj /force"_s);
            ASSERT_GE(Main.TaskScheduler->TaskFolder()->RegisterTask(name, *def, QString(), QString()), 0);
        }
        // The recorder notes the task and trigger it is called with and cancels. The task number
        // comes in counted from 1 and goes back counted from 0, while the trigger counts from 0
        // both ways: 2 and 1 are noted as "2/1" and returned as 1 and 1.
        Page().OnExecuteWizard = [this](int AIndex, int ATrgIndex, TVlAction, const QString &, const QString &,
                                        const QString &, int &ATaskNr, int &ATrgNr, bool) {
            Wizard << QStringLiteral("%1/%2").arg(AIndex).arg(ATrgIndex);
            ATaskNr = AIndex - 1;
            ATrgNr = ATrgIndex;
            return mrCancel;
        };
    }
    void TearDown() override
    {
        // The dialog holds what get() returned, without owning it, so it is cleared while Main
        // still keeps the scheduler alive.
        Main.TaskScheduleDialog->InitTaskScheduler(nullptr);
        SetBuMainForm(nullptr);
        TaskFolder = SavedTaskFolder;
        ProgramName = SavedProgramName;
    }
    TTaskSchedulerPage &Page() { return *Main.SchedulerPage; }

    QString Dir, SavedTaskFolder, SavedProgramName;
    TScopedEnv Env;
    TMessageRecorder Messages;
    TBackupForm Form;
    // Main takes a reference to Form and so must be declared after it: it is built later and
    // destroyed earlier.
    TBuMainForm Main{Form, nullptr};
    QStringList Wizard;
};

TEST_F(TaskSchedulerPageViewTest, OpensWithTheTasksAndCommandsReachTheLogic)
{
    TTaskSchedulerPageView view(Page());
    view.show();
    ASSERT_TRUE(Page().ShowPage());
    QTreeWidget *list = view.TaskList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Music was registered last but stands first, as the list opens sorted by name, ascending.
    EXPECT_EQ(list->topLevelItem(0)->text(0), u"Backup-Music"_s);
    EXPECT_EQ(list->topLevelItem(0)->text(1), u"Not yet run"_s);
    EXPECT_EQ(list->headerItem()->text(2), u"Next run time"_s);
    EXPECT_EQ(Child<QLabel>(&view, "laSelTask")->text(), u"Backup-Music: 2 schedules"_s);
    EXPECT_EQ(Child<QLineEdit>(&view, "edTaskFiles")->text(), u"Music.buj"_s);
    EXPECT_TRUE(Child<QLineEdit>(&view, "edTaskFiles")->isReadOnly());
    EXPECT_EQ(Child<QLabel>(&view, "laTrgNumber")->text(), u"Schedule 1:"_s);

    // The result image's hint: over the image at the right end of the name
    // column, not over the name.
    const QRect cell = list->visualItemRect(list->topLevelItem(0));
    const QPoint onImage(list->columnWidth(0) - 10, cell.center().y());
    // The help event is sent straight to the viewport, so the test needs no hovering pointer and
    // no tooltip delay.
    QHelpEvent overImage(QEvent::ToolTip, onImage, list->viewport()->mapToGlobal(onImage));
    QApplication::sendEvent(list->viewport(), &overImage);
    EXPECT_FALSE(Page().ResultHint(0).isEmpty());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), Page().ResultHint(0));
    const QPoint onName(8, cell.center().y());
    QHelpEvent overName(QEvent::ToolTip, onName, list->viewport()->mapToGlobal(onName));
    QApplication::sendEvent(list->viewport(), &overName);
    // QToolTip hides with a delay, so the test waits for it instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 30000));

    // A row the user selects is the page's selection.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(Page().lvSchedTasks.ItemIndex(), 1);
    EXPECT_EQ(Child<QLabel>(&view, "laSelTask")->text(), u"Backup-Photos: 2 schedules"_s);

    // Trigger buttons step through the schedules.
    QTest::mouseClick(Child<QAbstractButton>(&view, "bbNextTrg"), Qt::LeftButton);
    // CurrentTrigger counts from 0 and the label from 1. Index 1 is the last of two triggers,
    // which is why the next button is disabled.
    EXPECT_EQ(Page().CurrentTrigger, 1);
    EXPECT_EQ(Child<QLabel>(&view, "laTrgNumber")->text(), u"Schedule 2:"_s);
    EXPECT_FALSE(Child<QAbstractButton>(&view, "bbNextTrg")->isEnabled());

    // A header click sorts, the indicator follows.
    list->header()->sectionClicked(0);
    EXPECT_EQ(list->topLevelItem(0)->text(0), u"Backup-Photos"_s);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The selection stays with the task, not the row: Photos was selected in row 1 and is still
    // selected in row 0.
    EXPECT_EQ(list->currentItem()->text(0), u"Backup-Photos"_s);

    // Edit opens the wizard on the selected task and trigger.
    const int photos = Main.TaskScheduler->TaskFolder()->IndexOfTask(u"Backup-Photos"_s);
    QTest::mouseClick(Child<QAbstractButton>(&view, "bbEditSched"), Qt::LeftButton);
    EXPECT_EQ(Wizard, QStringList{QStringLiteral("%1/1").arg(photos + 1)});
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

TEST_F(TaskSchedulerPageViewTest, WithoutSchedulerThePageSaysWhy)
{
    TTaskSchedulerPageView view(Page());
    view.show();
    // SetUp installed a scheduler, so it is taken away again before the page is shown.
    Main.TaskScheduleDialog->InitTaskScheduler(nullptr);
    EXPECT_FALSE(Page().ShowPage());
    EXPECT_EQ(view.TaskList()->topLevelItemCount(), 0);
    EXPECT_EQ(Messages.Texts.size(), 1);
}

} // namespace
