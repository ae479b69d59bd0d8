// The scheduled-task wizard without widgets, against a private task store
// with the scheduling agent running: a view stand-in drives the steps as a
// user does, and every result is read back from the stored definition file.
#include "schedule/TaskScheduleDialog.h"

#include "AgentHarness.h"
#include "common/MessageRecorder.h"
#include "core/ProgramEnv.h"
#include "platform/System.h"
#include "schedule/TaskScheduler.h"
#include "schedule/StoredTask.h"
#include "schedule/TaskStore.h"
#include "core/StringUtils.h"

#include <QFile>

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

using namespace vl;
using namespace vl::test;

namespace {

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// The text of a definition file in the store.
QString StoredText(const QString &AName)
{
    const QByteArray bytes = ReadBytes(TaskStoreFolder() + u'/' + AName + S(".xml"));
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    return QString::fromUtf8(bytes);
}

// The definition as its file in the store holds it.
std::unique_ptr<TWinTask> Stored(const QString &AName)
{
    auto task = NewTaskDefinition();
    task->SetXmlText(StoredText(AName));
    return task;
}

int64_t Seconds(TDateTime AValue)
{
    return std::llround(AValue * 86400.0);
}

class TaskScheduleDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(H.StartBus());
        ASSERT_TRUE(H.StartAgent());
        ASSERT_EQ(OpenTaskScheduler(Scheduler), 0u);
        D.InitTaskScheduler(Scheduler.get());
        Tasks = MakeTempDir(S("task folder"));
        for (const char *name : {"Daily Job.buj", "Other Job.buj"})
            WriteBytes(Tasks + u'/' + S(name), "[Unicode]\n");
        SavedPath = ProgramPath;
        SavedName = ProgramName;
        ProgramPath = MakeTempDir(S("program dir")) + u'/';
        ProgramName = S("Velkor");
        D.OnInputName = [this](const QString &, const QString &, QString &AName) {
            Proposed << AName;
            if (!NameAnswer.isEmpty())
                AName = NameAnswer;
            return NameOk;
        };
        SetTaskScheduleDialogView([this](TTaskScheduleDialog &ADialog) {
            ++Shown;
            if (Drive)
                Drive(ADialog);
            if (ADialog.ModalResult() == mrNone && FinishOk)
                Finish(ADialog);
        });
    }
    void TearDown() override
    {
        SetTaskScheduleDialogView(nullptr);
        ProgramPath = SavedPath;
        ProgramName = SavedName;
    }

    // Next until the wizard closes, as a user who accepts every step.
    static void Finish(TTaskScheduleDialog &ADialog)
    {
        for (int i = 0; i < 4 && ADialog.ModalResult() == mrNone; ++i)
            ADialog.NextBtn.Click();
        ASSERT_EQ(ADialog.ModalResult(), mrOk);
    }

    TModalResult NewTask(TVlAction AAction, const QString &ATask, const QString &AOptions = QString())
    {
        return D.Execute(-1, -1, AAction, Tasks, ATask, AOptions, TaskNr, TrgNr, false);
    }

    TWinTaskFolder *Root() const { return Scheduler->TaskFolder(); }

    // A task written through the model, starting the running program.
    int PutTask(const QString &AName, const std::function<void(TWinTask &)> &ASetup)
    {
        auto task = Scheduler->NewTask();
        task->NewAction(TWinTaskActionType::taExec)->SetProgramPath(ProgramPath + ProgramName);
        task->Actions(0)->SetArguments(S("\"") + Tasks + S("/Daily Job.buj\" /force"));
        ASetup(*task);
        const int index = Root()->RegisterTask(AName, *task, QString(), QString());
        EXPECT_GE(index, 0) << Root()->ErrorMessage().toStdString();
        return index;
    }

    TAgentHarness H;
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    TTaskScheduleDialog D;
    TMessageRecorder Msgs;
    QString Tasks, SavedPath, SavedName;
    QStringList Proposed;
    QString NameAnswer;
    bool NameOk = true;
    bool FinishOk = true;
    int Shown = 0;
    std::function<void(TTaskScheduleDialog &)> Drive;
    int TaskNr = -5, TrgNr = -5;
};

} // namespace

// New backup tasks for one and two task files whose paths hold blanks: the
// proposed name, the arguments (each task absolute, quoted, followed by one
// blank, then the default switches) and the program.
TEST_F(TaskScheduleDialogTest, NewBackupTaskNameAndArguments)
{
    const QString one = Tasks + S("/Daily Job.buj");
    const QString two = Tasks + S("/Other Job.buj");
    const struct {
        QString Task;
        QString Arguments;
    } cases[] = {
        {JoinTaskList({one}), u'"' + one + S("\"  /force /startapp:scheduler /hide /prompt:delay /wait:3")},
        {JoinTaskList({one, two}),
         u'"' + one + S("\" \"") + two + S("\"  /force /startapp:scheduler /hide /prompt:delay /wait:3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Task.toStdString());
        Proposed.clear();
        NameAnswer = S("Job ") + QString::number(&c - cases);
        ASSERT_EQ(NewTask(TVlAction::paBackup, c.Task), mrOk) << Msgs.Texts.join(u'|').toStdString();
        EXPECT_EQ(Proposed, QStringList{S("Backup-Daily Job")});
        EXPECT_EQ(TaskNr, Root()->IndexOfTask(NameAnswer));
        const auto stored = Stored(NameAnswer);
        ASSERT_EQ(stored->ActionCount(), 1);
        EXPECT_EQ(stored->Actions(0)->Arguments(), c.Arguments);
        EXPECT_EQ(stored->Actions(0)->ProgramPath(), ProgramPath + S("Velkor"));
        EXPECT_EQ(stored->UserData(), S("Backup"));
        ASSERT_EQ(stored->TriggerCount(), 1);
        EXPECT_EQ(stored->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttDaily);
        EXPECT_EQ(stored->Triggers(0)->DaysInterval(), 1);
        EXPECT_EQ(stored->LogonType(), TLogonType::ltToken);
    }
    // The program path holds a blank: it is written in quotes.
    const auto first = Stored(S("Job 0"));
    const TXmlElement *command = first->Actions(0)->TaskAction()->Child(S("Command"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->Text, u'"' + ProgramPath + S("Velkor\""));
}

// A second run for a name that exists asks whether to edit it: No leaves
// the task alone, Yes edits it without asking a name. A new name given
// that exists is asked about too, and No there asks for another name.
TEST_F(TaskScheduleDialogTest, ExistingNameAsksBeforeEditing)
{
    const QString task = JoinTaskList({Tasks + S("/Daily Job.buj")});
    ASSERT_EQ(NewTask(TVlAction::paBackup, task), mrOk);
    const QByteArray before = ReadBytes(TaskStoreFolder() + S("/Backup-Daily Job.xml"));
    const QString question = S("Task \"Backup-Daily Job\" already exists - edit?");

    Msgs.Answer = mrNo;
    Msgs.Texts.clear();
    Proposed.clear();
    Shown = 0;
    EXPECT_EQ(NewTask(TVlAction::paBackup, task), mrCancel);
    EXPECT_EQ(Msgs.Texts, QStringList{question});
    EXPECT_TRUE(Proposed.isEmpty());
    EXPECT_EQ(Shown, 0);
    EXPECT_EQ(ReadBytes(TaskStoreFolder() + S("/Backup-Daily Job.xml")), before);
    EXPECT_EQ(Root()->TaskCount(), 1);

    Msgs.Answer = mrYes;
    Drive = [](TTaskScheduleDialog &ADialog) {
        EXPECT_EQ(ADialog.edTaskName.Text(), S("Backup-Daily Job"));
        ADialog.cbKind.UserSelect(kKindOnce);
    };
    EXPECT_EQ(NewTask(TVlAction::paBackup, task), mrOk);
    EXPECT_TRUE(Proposed.isEmpty());
    EXPECT_EQ(Root()->TaskCount(), 1);
    EXPECT_EQ(TaskNr, 0);
    EXPECT_EQ(Stored(S("Backup-Daily Job"))->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttTime);

    // Another task file, given the existing name: asked, No asks again.
    Drive = nullptr;
    Msgs.Answer = mrNo;
    Msgs.Texts.clear();
    QStringList proposals;
    D.OnInputName = [&](const QString &, const QString &, QString &AName) {
        proposals << AName;
        AName = proposals.size() == 1 ? S("Backup-Daily Job") : S("Fresh");
        return true;
    };
    EXPECT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Other Job.buj")})), mrOk);
    EXPECT_EQ(Msgs.Texts, QStringList{question});
    EXPECT_EQ(proposals, (QStringList{S("Backup-Other Job"), S("Backup-Daily Job")}));
    EXPECT_EQ(Stored(S("Backup-Daily Job"))->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttTime);
    EXPECT_TRUE(Stored(S("Fresh"))->Actions(0)->Arguments().contains(S("Other Job.buj")));
}

// A weekly trigger changed to daily is removed and a daily one added at the
// end; ATrgNr names it.
TEST_F(TaskScheduleDialogTest, WeeklyToDailyAddsTheNewTriggerAtTheEnd)
{
    const int index = PutTask(S("Two"), [](TWinTask &T) {
        T.NewTrigger(TWinTaskTriggerType::ttWeekly)->SetStartTime(EncodeDateTime(2031, 1, 6, 7, 0, 0, 0));
        T.NewTrigger(TWinTaskTriggerType::ttTime)->SetStartTime(EncodeDateTime(2031, 1, 7, 9, 15, 0, 0));
    });
    ASSERT_GE(index, 0);
    Drive = [](TTaskScheduleDialog &ADialog) {
        EXPECT_EQ(ADialog.cbKind.ItemIndex(), kKindWeekly);
        ADialog.NextBtn.Click();
        EXPECT_EQ(ADialog.pcSchedule.ActivePage(), kStepWeekly);
        ADialog.cbKind.UserSelect(kKindDaily);
        EXPECT_EQ(ADialog.pcSchedule.ActivePage(), kStepDaily);
    };
    ASSERT_EQ(D.Execute(index + 1, 0, TVlAction::paBackup, Tasks, QString(), QString(), TaskNr, TrgNr, false), mrOk);
    const auto stored = Stored(S("Two"));
    ASSERT_EQ(stored->TriggerCount(), 2);
    EXPECT_EQ(stored->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttTime);
    EXPECT_EQ(stored->Triggers(1)->TriggerType(), TWinTaskTriggerType::ttDaily);
    EXPECT_EQ(TrgNr, 1);
    // The start is kept.
    EXPECT_EQ(Seconds(stored->Triggers(1)->StartTime()), Seconds(EncodeDateTime(2031, 1, 6, 7, 0, 0, 0)));
}

// Waking up the computer is the one event the agent starts a task on: the
// wizard offers no query of the user's own (which Done could never store),
// and Done stores the wake-up trigger.
TEST_F(TaskScheduleDialogTest, WakeUpOffersNoQueryOfTheUsersOwn)
{
    Drive = [](TTaskScheduleDialog &ADialog) {
        ADialog.NextBtn.Click();
        for (int kind : {kKindWakeUp, kKindLogon, kKindWakeUp}) {
            ADialog.cbKind.UserSelect(kind);
            EXPECT_EQ(ADialog.pcSchedule.ActivePage(), kStepEvent);
            EXPECT_FALSE(ADialog.btnUserEvent.Visible()) << kind;
            EXPECT_FALSE(ADialog.btnResetEvent.Visible()) << kind;
        }
    };
    NameAnswer = S("Wake");
    ASSERT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrOk)
        << Msgs.Texts.join(u'|').toStdString();
    const auto stored = Stored(S("Wake"));
    ASSERT_EQ(stored->TriggerCount(), 1);
    EXPECT_EQ(stored->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttEvent);
    EXPECT_TRUE(IsWakeUpQuery(stored->Triggers(0)->Subscription()));
}

// Unchecking the last weekday leaves Monday, the last month January; the
// stored masks say so.
TEST_F(TaskScheduleDialogTest, MondayAndJanuaryFallbacks)
{
    Drive = [](TTaskScheduleDialog &ADialog) {
        ADialog.cbKind.UserSelect(kKindWeekly);
        ADialog.NextBtn.Click();
        ADialog.cbWeekDay[0].UserClick(); // the only day: stays
        EXPECT_TRUE(ADialog.cbWeekDay[0].Checked());
        ADialog.cbWeekDay[2].UserClick(); // Wednesday
        ADialog.cbWeekDay[0].UserClick();
        EXPECT_FALSE(ADialog.cbWeekDay[0].Checked());
    };
    NameAnswer = S("Days");
    ASSERT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrOk);
    EXPECT_EQ(Stored(S("Days"))->Triggers(0)->DaysOfWeek(), 1 << 3);

    Drive = [](TTaskScheduleDialog &ADialog) {
        ADialog.cbKind.UserSelect(kKindWeekly);
        for (TCheckBoxState &day : ADialog.cbWeekDay)
            if (day.Checked())
                day.UserClick();
        EXPECT_TRUE(ADialog.cbWeekDay[0].Checked());
        ADialog.cbKind.UserSelect(kKindMonthly);
        for (TCheckBoxState &month : ADialog.cbMonth)
            month.UserClick();
        for (size_t i = 0; i < ADialog.cbMonth.size(); ++i)
            EXPECT_EQ(ADialog.cbMonth[i].Checked(), i == 0) << i;
    };
    NameAnswer = S("Months");
    ASSERT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrOk);
    const auto stored = Stored(S("Months"));
    EXPECT_EQ(stored->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttMonthly);
    EXPECT_EQ(stored->Triggers(0)->MonthsOfYear(), 1);
}

// Monthly days and weekday masks as stored: "Last" alone is bit 31; "On:"
// turns the weekdays to Sunday first.
TEST_F(TaskScheduleDialogTest, MonthlyMasks)
{
    const struct {
        const char *Name;
        std::function<void(TTaskScheduleDialog &)> Set;
        TWinTaskTriggerType Type;
        uint32_t Days;   // DaysOfMonth, or DaysOfWeek for "On:"
        int Weeks;
    } cases[] = {
        {"LastOnly",
         [](TTaskScheduleDialog &d) {
             d.ccDays.SetChecked(0, false);
             d.ccDays.SetChecked(31, true);
         },
         TWinTaskTriggerType::ttMonthly, 0x80000000u, 0},
        {"FirstAndFifteenth", [](TTaskScheduleDialog &d) { d.ccDays.SetChecked(14, true); },
         TWinTaskTriggerType::ttMonthly, 1u | (1u << 14), 0},
        {"LastSundayAndSecondMonday",
         [](TTaskScheduleDialog &d) {
             d.rbOn.UserClick();
             d.ccWeeks.SetChecked(4, true);
             d.ccWeekdays.SetChecked(6, true);
         },
         TWinTaskTriggerType::ttMonthlyDow, 1u | 2u, 1 | 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        NameAnswer = S(c.Name);
        Drive = [&](TTaskScheduleDialog &ADialog) {
            ADialog.cbKind.UserSelect(kKindMonthly);
            c.Set(ADialog);
        };
        ASSERT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrOk);
        const auto stored = Stored(NameAnswer);
        TWinTaskTrigger *t = stored->Triggers(0);
        ASSERT_EQ(t->TriggerType(), c.Type);
        if (c.Type == TWinTaskTriggerType::ttMonthly) {
            EXPECT_EQ(t->DaysOfMonth(), c.Days);
        } else {
            EXPECT_EQ(uint32_t(t->DaysOfWeek()), c.Days);
            EXPECT_EQ(t->WeeksOfMonth(), c.Weeks);
        }
        EXPECT_EQ(t->MonthsOfYear(), 0xFFF);
    }
}

// The start is rounded to the nearest whole minute.
TEST_F(TaskScheduleDialogTest, StartIsRoundedToTheMinute)
{
    const struct {
        int H, M, Sec;
        TDateTime Expected;
    } cases[] = {{8, 29, 40, EncodeDateTime(2031, 3, 4, 8, 30, 0, 0)},
                 {8, 29, 29, EncodeDateTime(2031, 3, 4, 8, 29, 0, 0)},
                 {23, 59, 45, EncodeDateTime(2031, 3, 5, 0, 0, 0, 0)}};
    for (const auto &c : cases) {
        NameAnswer = QStringLiteral("Start %1").arg(c.Sec);
        Drive = [&](TTaskScheduleDialog &ADialog) {
            ADialog.NextBtn.Click();
            ADialog.dtpDailyDate.UserChange(EncodeDate(2031, 3, 4));
            ADialog.dtpDailyTime.UserChange(EncodeDateTime(1899, 12, 30, c.H, c.M, c.Sec, 0));
            // Every picker shows the change.
            EXPECT_EQ(ADialog.dtpEventTime.DateTime(), ADialog.dtpDailyTime.DateTime());
            EXPECT_EQ(ADialog.dtpMonthlyDate.DateTime(), EncodeDate(2031, 3, 4));
        };
        ASSERT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrOk);
        EXPECT_EQ(Seconds(Stored(NameAnswer)->Triggers(0)->StartTime()), Seconds(c.Expected)) << c.Sec;
    }
}

// An expiry at or before the new start becomes the start plus one minute;
// a later one is written as it is.
TEST_F(TaskScheduleDialogTest, EndBoundaryAgainstTheStart)
{
    const TDateTime start = EncodeDateTime(2031, 6, 1, 10, 0, 0, 0);
    const struct {
        TDateTime End;
        TDateTime Expected;
    } cases[] = {{EncodeDateTime(2031, 5, 1, 12, 0, 0, 0), start + 1.0 / 1440},
                 {start, start + 1.0 / 1440},
                 {EncodeDateTime(2031, 7, 1, 12, 30, 0, 0), EncodeDateTime(2031, 7, 1, 12, 30, 0, 0)}};
    for (const auto &c : cases) {
        NameAnswer = QStringLiteral("End %1").arg(&c - cases);
        D.OnEditAdvanced = [&](TAdvancedSettings &A) {
            A.UseEndDate = true;
            A.EndDate = c.End;
            return true;
        };
        Drive = [&](TTaskScheduleDialog &ADialog) {
            ADialog.NextBtn.Click();
            ADialog.SetStart(start);
            ADialog.btnAdvanced.Click();
        };
        ASSERT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrOk);
        EXPECT_EQ(Seconds(Stored(NameAnswer)->Triggers(0)->EndTime()), Seconds(c.Expected));
    }
}

// A refused account gives mrRetry with the error shown; the repeat with
// Retry shows the values of the last run again.
TEST_F(TaskScheduleDialogTest, RefusedAccountAsksForRetryWithTheSameValues)
{
    NameAnswer = S("As Other");
    Drive = [](TTaskScheduleDialog &ADialog) {
        ADialog.edUserParams.UserEdit(S("/x"));
        ADialog.NextBtn.Click();
        ADialog.cbKind.UserSelect(kKindWeekly);
        ADialog.cbWeekDay[4].UserClick();
        ADialog.NextBtn.Click();
        ADialog.rbWithPassword.UserClick();
        ADialog.edUserName.UserEdit(S("no-such-user-of-velkor"));
        ADialog.edPassword.UserEdit(S("wrong"));
    };
    EXPECT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrRetry);
    ASSERT_FALSE(Msgs.Texts.isEmpty());
    EXPECT_TRUE(Msgs.Texts.last().startsWith(S("Could not create or modify scheduled task!\r\n")))
        << Msgs.Texts.last().toStdString();
    EXPECT_EQ(Root()->IndexOfTask(NameAnswer), -1);

    // Again with Retry: the same values, the name given last proposed.
    Proposed.clear();
    NameAnswer.clear();
    FinishOk = false;
    Drive = [](TTaskScheduleDialog &ADialog) {
        EXPECT_EQ(ADialog.edUserParams.Text(), S("/x"));
        EXPECT_EQ(ADialog.cbKind.ItemIndex(), kKindWeekly);
        EXPECT_TRUE(ADialog.cbWeekDay[0].Checked());
        EXPECT_TRUE(ADialog.cbWeekDay[4].Checked());
        EXPECT_TRUE(ADialog.rbWithPassword.Checked());
        EXPECT_EQ(ADialog.edUserName.Text(), S("no-such-user-of-velkor"));
        EXPECT_EQ(ADialog.edPassword.Text(), S("wrong"));
        ADialog.CancelBtn.Click();
    };
    EXPECT_EQ(D.Execute(-1, -1, TVlAction::paBackup, Tasks, JoinTaskList({Tasks + S("/Daily Job.buj")}), QString(),
                        TaskNr, TrgNr, true),
              mrCancel);
    EXPECT_EQ(Proposed, QStringList{S("As Other")});
    EXPECT_EQ(Shown, 2);
}

// A password task where lingering is refused is saved, and the wizard says
// that it will run only while the user is logged on.
TEST_F(TaskScheduleDialogTest, PasswordTaskWithoutLingeringIsSavedWithAWarning)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to register a task with a password";
    ASSERT_TRUE(H.Bus(S("refuselinger 1")));
    NameAnswer = S("At Night");
    Drive = [](TTaskScheduleDialog &ADialog) {
        ADialog.NextBtn.Click();
        ADialog.NextBtn.Click();
        ADialog.rbWithPassword.UserClick();
        ADialog.edUserName.UserEdit(S("nobody"));
        ADialog.edPassword.UserEdit(S("pw"));
    };
    ASSERT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrOk)
        << Msgs.Texts.join(u'|').toStdString();
    EXPECT_GE(Root()->IndexOfTask(NameAnswer), 0);
    ASSERT_EQ(Msgs.Texts.size(), 1) << Msgs.Texts.join(u'|').toStdString();
    EXPECT_TRUE(Msgs.Texts.last().contains(S("will run only while you are logged on"))) << Msgs.Texts.last().toStdString();
}

// Without a program page the repeat opens on the step of the kind chosen
// last, not on the first step.
TEST_F(TaskScheduleDialogTest, RetryWithoutProgramPageOpensOnTheChosenStep)
{
    Drive = [](TTaskScheduleDialog &ADialog) {
        ADialog.cbKind.UserSelect(kKindMonthly);
        ADialog.NextBtn.Click();
        ADialog.rbWithPassword.UserClick();
        ADialog.edUserName.UserEdit(S("no-such-user-of-velkor"));
    };
    ASSERT_EQ(D.Execute(-1, -1, TVlAction::paStarter, QString(), S("Nightly"), S("Daily /force"), TaskNr, TrgNr, false),
              mrRetry);
    FinishOk = false;
    Drive = [](TTaskScheduleDialog &ADialog) {
        EXPECT_EQ(ADialog.pcWizard.ActivePage(), kPageSchedule);
        EXPECT_EQ(ADialog.cbKind.ItemIndex(), kKindMonthly);
        EXPECT_EQ(ADialog.pcSchedule.ActivePage(), kStepMonthly);
        EXPECT_EQ(ADialog.NextBtn.Caption(), S("Next"));
        EXPECT_FALSE(ADialog.BackBtn.Enabled());
        ADialog.CancelBtn.Click();
    };
    EXPECT_EQ(D.Execute(-1, -1, TVlAction::paStarter, QString(), S("Nightly"), S("Daily /force"), TaskNr, TrgNr, true),
              mrCancel);
    EXPECT_EQ(Shown, 2);
}

// Starter and mail-profile tasks have no program page: the wizard opens on
// the schedule page with Back disabled, and their command line is the
// caller's. The mail-profile task is found by its profile in any case.
TEST_F(TaskScheduleDialogTest, StarterAndMailProfileTasksSkipTheProgramPage)
{
    const struct {
        TVlAction Action;
        const char *Task;
        const char *Options;
        const char *Name;
        const char *UserData;
        bool NameAsked;
    } cases[] = {
        {TVlAction::paStarter, "Nightly", "Daily \"My Files\" /force /end:shutdown", "Starter-Nightly",
         "Starter-Nightly", false},
        {TVlAction::paMorvane, "default", "default /force /startapp:scheduler", "Morvane Backup-default",
         "Mv-Backup-default", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Proposed.clear();
        Drive = [](TTaskScheduleDialog &ADialog) {
            EXPECT_EQ(ADialog.pcWizard.ActivePage(), kPageSchedule);
            EXPECT_FALSE(ADialog.BackBtn.Enabled());
            ADialog.NextBtn.Click();
            EXPECT_TRUE(ADialog.OnAccountStep());
            EXPECT_EQ(ADialog.NextBtn.Caption(), S("Done"));
            ADialog.BackBtn.Click();
            EXPECT_EQ(ADialog.pcSchedule.ActivePage(), kStepDaily);
            EXPECT_FALSE(ADialog.BackBtn.Enabled());
            ADialog.BackBtn.Click(); // nothing before the schedule
            EXPECT_EQ(ADialog.pcWizard.ActivePage(), kPageSchedule);
        };
        ASSERT_EQ(D.Execute(-1, -1, c.Action, QString(), S(c.Task), S(c.Options), TaskNr, TrgNr, false), mrOk);
        EXPECT_EQ(Proposed, c.NameAsked ? QStringList{S(c.Name)} : QStringList());
        const auto stored = Stored(S(c.Name));
        EXPECT_EQ(stored->Actions(0)->Arguments(), S(c.Options));
        EXPECT_EQ(stored->UserData(), S(c.UserData));
    }
    const int morvane = Root()->IndexOfTask(S("Morvane Backup-default"));
    ASSERT_GE(morvane, 0);
    EXPECT_EQ(D.GetUserTask(TVlAction::paMorvane, S("DEFAULT")), morvane + 1);
    EXPECT_EQ(D.GetUserTask(TVlAction::paMorvane, S("Default")), morvane + 1);
    EXPECT_EQ(D.GetUserTask(TVlAction::paMorvane, S("other")), 0);
    EXPECT_EQ(D.GetUserTask(TVlAction::paStarter, S("nightly")), Root()->IndexOfTask(S("Starter-Nightly")) + 1);
}

// Editing a schedule whose end has passed drops the end, so the task runs
// again, and the advanced settings offer a year from the task's creation;
// an end still ahead is kept to the minute.
TEST_F(TaskScheduleDialogTest, EditingAnExpiredScheduleDropsItsEnd)
{
    const TDateTime created = EncodeDateTime(2024, 3, 10, 9, 0, 0, 0);
    const TDateTime ahead = std::floor(Now()) + 30 + (14 * 60 + 37) / 1440.0;
    const struct {
        const char *Name;
        TDateTime End;
        bool UseEnd;       // what the advanced settings show
        TDateTime Offered; // their end date
        TDateTime Stored;  // 0: no end
    } cases[] = {
        {"Expired long ago", EncodeDateTime(2025, 1, 5, 18, 0, 0, 0), false, created + 366 - 1.0 / 86400, 0},
        {"Expired yesterday", Now() - 1, false, created + 366 - 1.0 / 86400, 0},
        {"Ends in a month", ahead, true, ahead, ahead},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const int index = PutTask(S(c.Name), [&](TWinTask &T) {
            T.SetDate(created);
            TWinTaskTrigger *t = T.NewTrigger(TWinTaskTriggerType::ttDaily);
            t->SetStartTime(EncodeDateTime(2024, 3, 11, 8, 0, 0, 0));
            t->SetEndTime(c.End);
        });
        ASSERT_GE(index, 0);
        bool shownUse = !c.UseEnd;
        TDateTime shownEnd = -1;
        D.OnEditAdvanced = [&](TAdvancedSettings &A) {
            shownUse = A.UseEndDate;
            shownEnd = A.EndDate;
            return false;
        };
        Drive = [](TTaskScheduleDialog &ADialog) {
            ADialog.NextBtn.Click();
            ADialog.btnAdvanced.Click();
        };
        ASSERT_EQ(D.Execute(index + 1, 0, TVlAction::paBackup, Tasks, QString(), QString(), TaskNr, TrgNr, false),
                  mrOk);
        EXPECT_EQ(shownUse, c.UseEnd);
        EXPECT_EQ(Seconds(shownEnd), Seconds(c.Offered));
        EXPECT_EQ(Seconds(Stored(S(c.Name))->Triggers(0)->EndTime()), Seconds(c.Stored));
    }
}

// A scheduled task edited from the list is captioned and worded by what it
// runs (a cleanup, restore or verify task), not by the backup action the
// list opens the wizard with.
TEST_F(TaskScheduleDialogTest, EditedTaskIsCaptionedByWhatItRuns)
{
    const struct {
        const char *Switch;
        TVlAction Action;
    } cases[] = {{"/clean", TVlAction::paCleanup}, {"/restore", TVlAction::paRestore}, {"/verify", TVlAction::paVerify}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Switch);
        const QString name = S("Runs ") + QString::fromLatin1(c.Switch).mid(1);
        const int index = PutTask(name, [&](TWinTask &T) {
            T.NewTrigger(TWinTaskTriggerType::ttDaily)->SetStartTime(EncodeDateTime(2026, 3, 11, 8, 0, 0, 0));
            T.Actions(0)->SetArguments(S("\"") + Tasks + S("/Old files") + ActionExtension(c.Action) + S("\" ")
                                       + QString::fromLatin1(c.Switch));
        });
        ASSERT_GE(index, 0);
        QString caption;
        Drive = [&](TTaskScheduleDialog &ADialog) {
            caption = ADialog.Form.Caption();
            ADialog.CancelBtn.Click();
        };
        D.Execute(index + 1, 0, TVlAction::paBackup, Tasks, QString(), QString(), TaskNr, TrgNr, false);
        EXPECT_EQ(caption, S("Scheduled Task Wizard (") + ActionTextOf(c.Action) + u')');
        EXPECT_EQ(D.VlAction, c.Action);
    }
}

// Editing without changes writes back what the controls show only
// approximately: an end boundary still ahead, delays, the repetition and
// the time limit. A control the user changes writes its own value.
TEST_F(TaskScheduleDialogTest, UntouchedValuesAreWrittenBackUnchanged)
{
    const TDateTime past = EncodeDateTime(2020, 2, 3, 14, 37, 0, 0);
    const TDateTime later = EncodeDateTime(2032, 2, 3, 14, 37, 0, 0);
    const int expired = PutTask(S("Expired"), [&](TWinTask &T) {
        TWinTaskTrigger *t = T.NewTrigger(TWinTaskTriggerType::ttDaily);
        t->SetStartTime(EncodeDateTime(2019, 1, 1, 8, 0, 0, 0));
        t->SetEndTime(past);
        t->SetInterval(90);
        t->SetDuration(3630);
        t->SetExecutionTimeLimit(100);
    });
    const int timed = PutTask(S("Timed"), [&](TWinTask &T) {
        TWinTaskTrigger *t = T.NewTrigger(TWinTaskTriggerType::ttTime);
        t->SetStartTime(EncodeDateTime(2031, 1, 1, 8, 0, 0, 0));
        t->SetEndTime(later);
        t->SetRandomDelay(90000);
        TWinTaskTrigger *l = T.NewTrigger(TWinTaskTriggerType::ttLogon);
        l->SetLogonUserId(LogonUserName());
        l->SetDelay(601);
        T.NewTrigger(TWinTaskTriggerType::ttTime)->SetRandomDelay(1830);
    });
    ASSERT_GE(expired, 0);
    ASSERT_GE(timed, 0);
    const auto edit = [&](const char *AName, int ATrigger) {
        const int index = Root()->IndexOfTask(S(AName));
        EXPECT_EQ(D.Execute(index + 1, ATrigger, TVlAction::paBackup, Tasks, QString(), QString(), TaskNr, TrgNr, false),
                  mrOk);
        return Stored(S(AName));
    };
    auto e = edit("Expired", 0);
    TWinTaskTrigger *t = e->Triggers(0);
    // An end already past is dropped by the edit (see below).
    EXPECT_EQ(t->EndTime(), 0);
    EXPECT_EQ(t->Interval(), 90);
    EXPECT_EQ(t->Duration(), 3630);
    EXPECT_EQ(t->ExecutionTimeLimit(), 100);

    auto s = edit("Timed", 0);
    EXPECT_EQ(Seconds(s->Triggers(0)->EndTime()), Seconds(later));
    EXPECT_EQ(s->Triggers(0)->RandomDelay(), 90000);
    s = edit("Timed", 1);
    EXPECT_EQ(s->Triggers(1)->Delay(), 601);
    EXPECT_EQ(s->Triggers(1)->LogonUserId(), LogonUserName());
    s = edit("Timed", 2);
    EXPECT_EQ(s->Triggers(2)->RandomDelay(), 1830);

    // Changed by the user: the shown value counts.
    Drive = [](TTaskScheduleDialog &ADialog) {
        EXPECT_EQ(ADialog.RandomDelay.Unit.ItemIndex(), kUnitHours);
        EXPECT_EQ(ADialog.RandomDelay.Value.Value(), 24);
        ADialog.RandomDelay.Value.UserEdit(S("23"));
    };
    s = edit("Timed", 0);
    EXPECT_EQ(s->Triggers(0)->RandomDelay(), 23 * 3600);
    D.OnEditAdvanced = [](TAdvancedSettings &A) {
        EXPECT_EQ(A.MinutesInterval, 1);
        A.MinutesInterval = 5;
        return true;
    };
    Drive = [](TTaskScheduleDialog &ADialog) { ADialog.btnAdvanced.Click(); };
    e = edit("Expired", 0);
    EXPECT_EQ(e->Triggers(0)->Interval(), 300);
    EXPECT_EQ(e->Triggers(0)->Duration(), 3630);
}

// The delay controls: the unit that shows a value, and the unit a user
// chooses with its start value.
TEST(TaskScheduleDelayTest, UnitsAndValues)
{
    const struct {
        int64_t Seconds;
        int Unit;
        int64_t Value;
    } cases[] = {{30, kUnitSeconds, 30},   {90, kUnitSeconds, 90},  {120, kUnitMinutes, 2},  {1830, kUnitMinutes, 30},
                 {3600, kUnitHours, 1},    {5400, kUnitMinutes, 90}, {43260, kUnitHours, 12}, {601, kUnitSeconds, 599},
                 {90000, kUnitHours, 24}};
    for (const auto &c : cases) {
        TDelayControls d;
        d.Show(c.Seconds);
        EXPECT_TRUE(d.Box.Checked());
        EXPECT_EQ(d.Unit.ItemIndex(), c.Unit) << c.Seconds;
        EXPECT_EQ(d.Value.Value(), c.Value) << c.Seconds;
        EXPECT_EQ(d.Read(), c.Seconds) << c.Seconds;
        EXPECT_TRUE(d.Value.Enabled());
    }
    const struct {
        int Unit;
        int64_t Start, Max, Step;
    } units[] = {{kUnitHours, 1, 24, 1}, {kUnitMinutes, 1, 719, 10}, {kUnitSeconds, 30, 599, 10}};
    for (const auto &u : units) {
        TDelayControls d;
        d.Show(601);
        d.Unit.UserSelect(u.Unit == kUnitSeconds ? kUnitMinutes : u.Unit);
        d.Unit.UserSelect(u.Unit);
        EXPECT_EQ(d.Value.Value(), u.Start) << u.Unit;
        EXPECT_EQ(d.Value.MaxValue(), u.Max) << u.Unit;
        EXPECT_EQ(d.UpDown.Increment(), u.Step) << u.Unit;
        EXPECT_TRUE(d.Value.Hint().startsWith(S("Number of "))) << u.Unit;
    }
    TDelayControls off;
    off.Show(0);
    EXPECT_FALSE(off.Box.Checked());
    EXPECT_FALSE(off.Value.Enabled());
    EXPECT_EQ(off.Read(), 0);
}

// A task made elsewhere: a path naming one of the programs becomes the
// program beside the running one; another program stays.
TEST_F(TaskScheduleDialogTest, ImportedProgramPathBecomesTheRunningProgramsFolder)
{
    const struct {
        const char *Stored;
        QString Expected;
    } cases[] = {{"C:\\Program Files\\Velkor\\Velkor.exe", ProgramPath + S("Velkor")},
                 {"/opt/old/vlstarter", ProgramPath + S("VlStarter")},
                 {"/usr/bin/true", S("/usr/bin/true")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Stored);
        const int index = PutTask(S("Imported"), [&](TWinTask &T) {
            T.Actions(0)->SetProgramPath(S(c.Stored));
            T.NewTrigger(TWinTaskTriggerType::ttDaily);
        });
        ASSERT_EQ(D.Execute(index + 1, 0, TVlAction::paBackup, Tasks, QString(), QString(), TaskNr, TrgNr, false), mrOk);
        EXPECT_EQ(Stored(S("Imported"))->Actions(0)->ProgramPath(), c.Expected);
    }
}

// Installed, a new task starts the program through its lower-case link,
// which a package keeps when it moves the program itself; a task made
// elsewhere that names one of the programs gets the link too.
TEST_F(TaskScheduleDialogTest, TasksStoreTheInstalledLink)
{
    for (const char *prog : {"Velkor", "VlStarter"}) {
        WriteBytes(ProgramPath + S(prog), "#!/bin/sh\n");
        const QString link = ProgramPath + S(prog).toLower();
        ASSERT_EQ(::symlink(prog, QFile::encodeName(link).constData()), 0);
    }
    NameAnswer = S("Linked");
    ASSERT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrOk);
    EXPECT_EQ(Stored(S("Linked"))->Actions(0)->ProgramPath(), ProgramPath + S("velkor"));

    const int index = PutTask(S("Imported"), [](TWinTask &T) {
        T.Actions(0)->SetProgramPath(S("/opt/old/VlStarter"));
        T.NewTrigger(TWinTaskTriggerType::ttDaily);
    });
    ASSERT_EQ(D.Execute(index + 1, 0, TVlAction::paBackup, Tasks, QString(), QString(), TaskNr, TrgNr, false), mrOk);
    EXPECT_EQ(Stored(S("Imported"))->Actions(0)->ProgramPath(), ProgramPath + S("vlstarter"));
}

// Refusals: no scheduler, an empty task list, a missing task file, and a
// trigger the wizard cannot edit.
TEST_F(TaskScheduleDialogTest, Refusals)
{
    TTaskScheduleDialog none;
    EXPECT_EQ(none.Execute(-1, TVlAction::paBackup, Tasks, S("x.buj"), QString(), false), mrCancel);
    EXPECT_EQ(Msgs.Texts.value(0), S("Scheduled tasks are not available on this computer!"));
    EXPECT_EQ(none.DeleteTrigger(1, 0), mrCancel);

    Msgs.Texts.clear();
    FinishOk = false;
    Drive = [this](TTaskScheduleDialog &ADialog) {
        ADialog.edTasks.UserEdit(QString());
        ADialog.NextBtn.Click();
        EXPECT_EQ(ADialog.pcWizard.ActivePage(), kPageProgram);
        ADialog.edTasks.UserEdit(S("Daily Job,Missing"));
        ADialog.NextBtn.Click();
        EXPECT_EQ(ADialog.pcWizard.ActivePage(), kPageProgram);
        ADialog.edTasks.UserEdit(S("\"Daily Job\""));
        ADialog.NextBtn.Click();
        EXPECT_EQ(ADialog.pcWizard.ActivePage(), kPageSchedule);
        EXPECT_TRUE(ADialog.BackBtn.Enabled());
        ADialog.CancelBtn.Click();
    };
    EXPECT_EQ(NewTask(TVlAction::paBackup, JoinTaskList({Tasks + S("/Daily Job.buj")})), mrCancel);
    EXPECT_EQ(Msgs.Texts, (QStringList{S("No tasks specified!"), S("File not found:\r\n") + Tasks + S("/Missing.buj")}));
    EXPECT_EQ(Root()->TaskCount(), 0);

    const int boot = PutTask(S("Boot"), [](TWinTask &T) { T.NewTrigger(TWinTaskTriggerType::ttBoot); });
    Msgs.Texts.clear();
    Shown = 0;
    EXPECT_EQ(D.Execute(boot + 1, 0, TVlAction::paBackup, Tasks, QString(), QString(), TaskNr, TrgNr, false), mrCancel);
    EXPECT_EQ(Shown, 0);
    ASSERT_EQ(Msgs.Texts.size(), 1);
    EXPECT_TRUE(Msgs.Texts[0].startsWith(S("The trigger mode \""))) << Msgs.Texts[0].toStdString();
    EXPECT_TRUE(Msgs.Texts[0].endsWith(S("\" is not supported by Velkor."))) << Msgs.Texts[0].toStdString();
}

// The services beside the wizard: a trigger removed, the tasks of a
// program listed, a status text.
TEST_F(TaskScheduleDialogTest, ServicesOnTheFolder)
{
    const int index = PutTask(S("Two Triggers"), [](TWinTask &T) {
        T.NewTrigger(TWinTaskTriggerType::ttDaily);
        T.NewTrigger(TWinTaskTriggerType::ttWeekly);
    });
    PutTask(S("Other"), [](TWinTask &T) {
        T.Actions(0)->SetProgramPath(S("/usr/bin/true"));
        T.NewTrigger(TWinTaskTriggerType::ttDaily);
    });
    const int two = Root()->IndexOfTask(S("Two Triggers"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(D.DeleteTrigger(two + 1, 0), mrOk);
    const auto stored = Stored(S("Two Triggers"));
    ASSERT_EQ(stored->TriggerCount(), 1);
    EXPECT_EQ(stored->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttWeekly);
    EXPECT_EQ(D.DeleteTrigger(two + 1, 5), mrCancel);
    EXPECT_EQ(Msgs.Texts.value(0), S("Error deleting schedule 6"));

    std::vector<std::pair<QString, int>> list{{S("stale"), 9}};
    D.GetActiveTasks(S("Velkor"), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, S("Two Triggers"));
    EXPECT_EQ(list[0].second, Root()->IndexOfTask(S("Two Triggers")));

    const QString status = D.GetStatus(two + 1);
    EXPECT_TRUE(status.startsWith(S("Status: "))) << status.toStdString();
    EXPECT_TRUE(status.contains(S("\r\nLast run time: "))) << status.toStdString();
    EXPECT_TRUE(status.contains(S("\r\nNext run time: "))) << status.toStdString();
    EXPECT_TRUE(D.GetStatus(0).isEmpty());
    EXPECT_TRUE(D.GetStatus(Root()->TaskCount() + 1).isEmpty());

    D.DeleteTask(Root()->IndexOfTask(S("Other")) + 1);
    EXPECT_EQ(Root()->IndexOfTask(S("Other")), -1);
    EXPECT_FALSE(QFile::exists(TaskStoreFolder() + S("/Other.xml")));
}

// A starter task picked from the list goes through the starter dialog
// first: its option string becomes the task's arguments and a new name
// renames the task. No task of the program: the starter says so, the
// others offer a new one.
TEST_F(TaskScheduleDialogTest, TaskPickedFromTheList)
{
    ASSERT_EQ(D.Execute(-1, -1, TVlAction::paStarter, QString(), S("Nightly"), S("Daily /force"), TaskNr, TrgNr, false),
              mrOk);
    const int starter = Root()->IndexOfTask(S("Starter-Nightly"));
    QString groupsOffered, argsShown;
    D.OnSelectTask = [&](const QString &ATitle, TWinTaskScheduler &, const QString &AFilter, int &ATask, int &ATrigger) {
        EXPECT_EQ(ATitle, S("Start backups"));
        EXPECT_EQ(AFilter, ProgramName);
        ATask = starter;
        ATrigger = 0;
        return mrOk;
    };
    D.OnStarterOptions = [&](const QString &, const QString &, const QString &AGroups, QString &AName,
                             QString &ACmdLine, const QString &) {
        groupsOffered = AGroups;
        argsShown = ACmdLine;
        AName = S("Starter-Weekend");
        ACmdLine = S("Weekly /force /end:shutdown");
        return true;
    };
    ASSERT_EQ(D.Execute(0, -1, TVlAction::paStarter, QString(), S("Nightly"), S("Daily,Weekly"), TaskNr, TrgNr, false),
              mrOk)
        << Msgs.Texts.join(u'|').toStdString();
    EXPECT_EQ(groupsOffered, S("Daily,Weekly"));
    EXPECT_EQ(argsShown, S("Daily /force"));
    EXPECT_EQ(Root()->IndexOfTask(S("Starter-Nightly")), -1);
    EXPECT_EQ(TaskNr, Root()->IndexOfTask(S("Starter-Weekend")));
    EXPECT_EQ(Stored(S("Starter-Weekend"))->Actions(0)->Arguments(), S("Weekly /force /end:shutdown"));

    // A new name that another task has: that task is replaced only after
    // a Yes.
    ASSERT_EQ(D.Execute(-1, -1, TVlAction::paStarter, QString(), S("Monthly"), S("Monthly /force"), TaskNr, TrgNr,
                        false),
              mrOk);
    D.OnSelectTask = [&](const QString &, TWinTaskScheduler &, const QString &, int &ATask, int &ATrigger) {
        ATask = Root()->IndexOfTask(S("Starter-Weekend"));
        ATrigger = 0;
        return mrOk;
    };
    D.OnStarterOptions = [](const QString &, const QString &, const QString &, QString &AName, QString &ACmdLine,
                            const QString &) {
        AName = S("Starter-Monthly");
        ACmdLine = S("Other /force");
        return true;
    };
    const QByteArray monthly = ReadBytes(TaskStoreFolder() + S("/Starter-Monthly.xml"));
    Msgs.Texts.clear();
    Msgs.Answer = mrNo;
    Shown = 0;
    EXPECT_EQ(D.Execute(0, -1, TVlAction::paStarter, QString(), S("Weekend"), QString(), TaskNr, TrgNr, false),
              mrCancel);
    EXPECT_EQ(Msgs.Texts, QStringList{S("Task \"Starter-Monthly\" already exists - replace?")});
    EXPECT_EQ(Shown, 0);
    EXPECT_EQ(ReadBytes(TaskStoreFolder() + S("/Starter-Monthly.xml")), monthly);
    EXPECT_EQ(Stored(S("Starter-Weekend"))->Actions(0)->Arguments(), S("Weekly /force /end:shutdown"));
    Msgs.Answer = mrYes;
    EXPECT_EQ(D.Execute(0, -1, TVlAction::paStarter, QString(), S("Weekend"), QString(), TaskNr, TrgNr, false), mrOk);
    EXPECT_EQ(Root()->IndexOfTask(S("Starter-Weekend")), -1);
    EXPECT_EQ(Stored(S("Starter-Monthly"))->Actions(0)->Arguments(), S("Other /force"));
    Msgs.Answer = mrOk;

    // Nothing of the program's: the starter reports it, a backup may start
    // a new task.
    D.OnSelectTask = [](const QString &, TWinTaskScheduler &, const QString &, int &ATask, int &) {
        ATask = -1;
        return mrNo;
    };
    Msgs.Texts.clear();
    EXPECT_EQ(D.Execute(0, -1, TVlAction::paStarter, QString(), S("Nightly"), QString(), TaskNr, TrgNr, false), mrNo);
    EXPECT_EQ(Msgs.Texts, QStringList{S("No scheduled tasks using VlStarter found!")});
    Msgs.Texts.clear();
    Msgs.Answer = mrYes;
    NameAnswer = S("From Nothing");
    EXPECT_EQ(D.Execute(0, -1, TVlAction::paBackup, Tasks, JoinTaskList({Tasks + S("/Daily Job.buj")}), QString(),
                        TaskNr, TrgNr, false),
              mrOk);
    EXPECT_EQ(Msgs.Texts, QStringList{S("No scheduled tasks using Velkor found!\r\nCreate new task?")});
    EXPECT_GE(Root()->IndexOfTask(S("From Nothing")), 0);
}

// An exported definition is imported as a new task: its trigger and its
// switches are shown, the program becomes the running one.
TEST_F(TaskScheduleDialogTest, ImportedDefinitionBecomesANewTask)
{
    PutTask(S("Source"), [](TWinTask &T) {
        T.Actions(0)->SetProgramPath(S("C:\\Program Files\\Velkor\\Velkor.exe"));
        T.Actions(0)->SetArguments(S("\"C:\\Tasks\\Old.buj\" /force /logmode:3 /end:restart"));
        T.NewTrigger(TWinTaskTriggerType::ttWeekly)->SetDaysOfWeek(1 << 5);
    });
    const QString file = Tasks + S("/exported.xml");
    WriteBytes(file, ReadBytes(TaskStoreFolder() + S("/Source.xml")));
    NameAnswer = S("Imported");
    Drive = [](TTaskScheduleDialog &ADialog) {
        EXPECT_EQ(ADialog.cbLogMode.ItemIndex(), 3);
        EXPECT_EQ(ADialog.cbSubAction.ItemIndex(), kSubRestart);
        EXPECT_EQ(ADialog.cbKind.ItemIndex(), kKindWeekly);
        EXPECT_TRUE(ADialog.cbWeekDay[4].Checked());
        // The old task file is not here: point the list at an existing one.
        ADialog.edTasks.UserEdit(S("\"Daily Job.buj\""));
    };
    ASSERT_EQ(D.Execute(-2, -1, TVlAction::paBackup, Tasks, file, QString(), TaskNr, TrgNr, false), mrOk)
        << Msgs.Texts.join(u'|').toStdString();
    EXPECT_EQ(Proposed, QStringList{S("Backup-exported")});
    const auto stored = Stored(S("Imported"));
    EXPECT_EQ(stored->Actions(0)->ProgramPath(), ProgramPath + S("Velkor"));
    EXPECT_EQ(stored->Actions(0)->Arguments(),
              u'"' + Tasks + S("/Daily Job.buj\"  /force /startapp:scheduler /hide /prompt:delay /wait:3 /logmode:3 "
                               "/end:restart"));
    ASSERT_EQ(stored->TriggerCount(), 1);
    EXPECT_EQ(stored->Triggers(0)->DaysOfWeek(), 1 << 5);
}

// The controls of the program and account pages without a store.
TEST(TaskScheduleControlsTest, ProgramPageAndAccount)
{
    TMessageRecorder messages;
    TTaskScheduleDialog d;
    d.FPath = MakeTempDir(S("list")) + u'/';

    // "Error handling": enabled with an action after the run, its mask in
    // the command line.
    EXPECT_FALSE(d.btnErrors.Enabled());
    d.cbSubAction.UserSelect(kSubStandby);
    EXPECT_TRUE(d.btnErrors.Enabled());
    EXPECT_EQ(d.btnErrors.Hint(), S("Disable Standby on errors"));
    QString asked;
    d.OnEditErrorActions = [&](QPoint, const QString &AAction, int &AMask) {
        asked = AAction;
        AMask = 5;
        return true;
    };
    d.btnErrors.Click();
    EXPECT_EQ(asked, S("Standby"));
    EXPECT_EQ(d.ActErr, 5);
    EXPECT_EQ(d.edCmdLine.Text(), S("/force /startapp:scheduler /hide /prompt:delay /wait:3 /erractions:5 /suspend:standby"));
    d.cbStatus.UserSelect(kPromptQuiet);
    EXPECT_FALSE(d.edCloseAfter.Enabled());
    EXPECT_FALSE(d.edCmdLine.Text().contains(S("/wait:")));

    // Added task files: relative to the task folder, quoted where needed.
    d.edTasks.SetText(S("First.buj"));
    d.OnOpenFiles = [&](const TOpenFileRequest &ARequest, QStringList &AFiles) {
        EXPECT_EQ(ARequest.InitialDir, d.FPath);
        EXPECT_EQ(ARequest.Filter, S("Backup tasks|*.buj"));
        AFiles = {d.FPath + S("My Job.buj"), S("/elsewhere/b.buj")};
        return true;
    };
    d.btnAddTask.Click();
    EXPECT_EQ(d.edTasks.Text(), S("First.buj,\"My Job.buj\",/elsewhere/b.buj"));

    // The event query is edited with a line break after each "><".
    d.OnEditQuery = [](QPoint, const QString &, const QString &, QString &AText) {
        EXPECT_TRUE(AText.startsWith(S("<QueryList>\r\n<Query"))) << AText.toStdString();
        AText = S("<QueryList>\r\n<Query Id=\"0\"/>\n</QueryList>");
        return true;
    };
    d.btnUserEvent.Click();
    EXPECT_EQ(d.wut, S("<QueryList><Query Id=\"0\"/></QueryList>"));
    d.btnResetEvent.Click();
    EXPECT_EQ(d.wut, TTaskScheduleDialog::DefaultEventQuery());
    // The agent starts a wake-up trigger with that query.
    EXPECT_TRUE(IsWakeUpQuery(d.wut));

    // Highest privileges only for root's tasks.
    const struct {
        const char *User;
        bool Enabled;
    } users[] = {{"root", true}, {"ann", false}};
    d.rbWithPassword.UserClick();
    EXPECT_TRUE(d.edPassword.Visible());
    for (const auto &u : users) {
        d.edUserName.UserEdit(S(u.User));
        EXPECT_EQ(d.cbHighest.Enabled(), u.Enabled) << u.User;
        EXPECT_EQ(d.laLogonUser.Caption(), S(u.User));
        EXPECT_FALSE(d.cbHighest.Hint().isEmpty());
    }
    d.rbLoggedOn.UserClick();
    EXPECT_EQ(d.edUserName.Text(), QualifiedUserName());
    EXPECT_FALSE(d.edUserName.Enabled());
    EXPECT_FALSE(d.edPassword.Visible());
}

TEST(TaskScheduleControlsTest, ConnectionErrorText)
{
    const QString denied = TaskSchedulerErrorText(0x80070005u);
    EXPECT_TRUE(denied.startsWith(S("Error on connecting to task scheduler:\r\n"))) << denied.toStdString();
    EXPECT_TRUE(denied.endsWith(SystemErrorText(0x80070005u))) << denied.toStdString();
    EXPECT_TRUE(TaskSchedulerErrorText(kSchedulerNotRunning).endsWith(SchedulerErrorText(kSchedulerNotRunning)));
}

// Removing a trigger of a task that runs with a password asks for it; a
// cancelled question changes nothing, in the store or in the listed
// definition.
TEST_F(TaskScheduleDialogTest, RemovingATriggerOfAPasswordTaskAsksThePassword)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only root may register a task of another account without its password";
    auto task = Scheduler->NewTask();
    task->NewAction(TWinTaskActionType::taExec)->SetProgramPath(S("/bin/true"));
    task->NewTrigger(TWinTaskTriggerType::ttDaily);
    task->NewTrigger(TWinTaskTriggerType::ttWeekly);
    task->SetLogonType(TLogonType::ltPassword);
    const int index = Root()->RegisterTask(S("Guarded"), *task, S("nobody"), S("pw"));
    ASSERT_GE(index, 0) << Root()->ErrorMessage().toStdString();
    const QByteArray before = ReadBytes(TaskStoreFolder() + S("/Guarded.xml"));

    QStringList asked;
    bool answer = false;
    D.OnEnterPassword = [&](const QString &ATitle, const QString &APrompt, QString &APassword) {
        asked << ATitle + u'|' + APrompt;
        APassword = S("pw");
        return answer;
    };
    EXPECT_EQ(D.DeleteTrigger(index + 1, 0), mrCancel);
    EXPECT_EQ(asked, QStringList{S("Guarded|To change this scheduled task requires a password!")});
    EXPECT_EQ(ReadBytes(TaskStoreFolder() + S("/Guarded.xml")), before);
    EXPECT_EQ(Root()->GetTask(Root()->IndexOfTask(S("Guarded")))->Definition()->TriggerCount(), 2);

    answer = true;
    EXPECT_EQ(D.DeleteTrigger(Root()->IndexOfTask(S("Guarded")) + 1, 0), mrOk);
    const auto stored = Stored(S("Guarded"));
    ASSERT_EQ(stored->TriggerCount(), 1);
    EXPECT_EQ(stored->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttWeekly);
    EXPECT_EQ(stored->UserId(), S("nobody"));
}
