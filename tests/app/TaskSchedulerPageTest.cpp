/*
 * Runs the scheduler page of the program without real windows and checks what it lists, what it
 * hands to the wizard and what ends up in the task store. The fixture gives every test its own
 * folder, opens a store there and replaces the page's wizard and question callbacks with recorders
 * that return prepared answers. A test registers tasks through the object model, lets the page
 * read them, clicks its buttons and compares the controls, the recorded calls and the folder.
 * Later tests put the real wizard back and read the result through a second connection to the
 * store. Folder indexes shift when tasks come or go, so tasks are mostly looked up by name.
 */
#include "app/TaskSchedulerPage.h"

#include "app/BackupPage.h"
#include "app/ControlPanel.h"
#include "app/MainWindow.h"
#include "app/MainForm.h"
#include "app/ToolPages.h"
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/TextEncoding.h"
#include "schedule/StoredTask.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskXml.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include "../schedule/AgentHarness.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// One call of the wizard as the page made it.
struct TWizardCall {
    // Index is the folder index plus 1 when a task is edited, 0 when the wizard is to offer the
    // tasks, -1 for a new task and -2 for an import. TrgIndex counts from 0, and -1 asks for an
    // added trigger.
    int Index, TrgIndex;
    TVlAction Action;
    // Task is a list of task files, with quotes around names that need them, or the XML file in
    // the case of an import.
    QString Path, Task;
    // False on the first call of a command, true when the page calls again because the wizard
    // returned mrRetry.
    bool Retry;
};

// A trigger of a test task.
struct TTestTrigger {
    TWinTaskTriggerType Type = TWinTaskTriggerType::ttDaily;
    // With 0, Register leaves the start time of the new trigger as the model made it.
    TDateTime Start = 0;
    bool Enabled = true;
};

// The page against a private task store filled through the object model.
// Velkor is a script in the test folder (exit code 3); the store is used
// without the agent unless a test starts one.
class TaskSchedulerPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = test::MakeTempDir(u"schedpage"_s);
        // The store is found through this variable, so it must be set before Open. Tests that need
        // an empty store point it to another folder and call Open again.
        Env.Set("XDG_CONFIG_HOME", Dir + u"/config"_s);
        Env.Set("XDG_STATE_HOME", Dir + u"/state"_s);
        Env.Set("VELKOR_SCHEDULER_NO_AGENT", "1");
        // These names are globals of the process. They are saved here and put back in TearDown, as
        // the next test would otherwise work with paths of this test's folder.
        SavedTaskFolder = TaskFolder;
        SavedProgramName = ProgramName;
        TaskFolder = Dir + u"/tasks/"_s;
        QDir().mkpath(TaskFolder);
        ProgramName = u"Velkor"_s;
        Program = Dir + u"/bin/Velkor"_s;
        // The script does nothing but end with a code other than 0, so a recorded 3 shows that it
        // was really started.
        test::PutFile(Program, "#!/bin/sh\nexit 3\n");
        ::chmod(QFile::encodeName(Program).constData(), 0755);
        SetBuMainForm(&Main);
        SavedProgramPath = ProgramPath;
        // Ends with a slash because the program's name is appended directly, as the last import
        // test does when it builds the expected path.
        ProgramPath = Dir + u"/bin/"_s;
        Open();
        // Both callbacks must be saved before the wizard one is replaced below. UseRealWizard
        // needs them to reach the page's own code again.
        RealWizard = Page().OnExecuteWizard;
        RealDeleteTrigger = Page().OnDeleteTrigger;
        // The wizard is answered by the test.
        Page().OnExecuteWizard = [this](int AIndex, int ATrgIndex, TVlAction AAction, const QString &APath,
                                        const QString &ATask, const QString &, int &ATaskNr, int &ATrgNr,
                                        bool ARetry) {
            // Recorded before an answer is chosen, so cancelled calls count in Calls too.
            Calls.push_back({AIndex, ATrgIndex, AAction, APath, ATask, ARetry});
            // An empty queue answers with a cancel, which also ends a retry loop: one queued
            // mrRetry gives two calls, the second cancelled. The binding holds a copy of the front
            // entry, so the entry can be erased before the values are used.
            const auto [result, taskNr, trgNr] = Answers.empty() ? std::tuple{mrCancel, 0, 0} : Answers.front();
            if (!Answers.empty())
                Answers.erase(Answers.begin());
            // Both numbers go back with every result, as folder and trigger index counted from 0.
            // A cancel from the empty queue returns 0 and 0.
            ATaskNr = taskNr;
            ATrgNr = trgNr;
            return result;
        };
        // The question's text is kept and the answer read from ConfirmAnswer at call time, so a
        // test can refuse first and agree later.
        Page().OnConfirm = [this](QPoint, const QString &AText) {
            Confirmed << AText;
            return ConfirmAnswer;
        };
    }
    void TearDown() override
    {
        // The view may hold a lambda that refers to this fixture, so it is removed while the
        // fixture still exists.
        SetTaskScheduleDialogView(nullptr);
        ProgramPath = SavedProgramPath;
        // The dialog was given a plain pointer to the scheduler that Main owns. It is taken away
        // before the members are destroyed.
        Main.TaskScheduleDialog->InitTaskScheduler(nullptr);
        SetBuMainForm(nullptr);
        TaskFolder = SavedTaskFolder;
        ProgramName = SavedProgramName;
    }

    // May be called more than once in a test. It opens the store that the environment names at
    // that moment and then gives the dialog the new scheduler, since the pointer from an earlier
    // call belongs to the scheduler that was replaced.
    void Open()
    {
        ASSERT_EQ(OpenTaskScheduler(Main.TaskScheduler), 0u);
        Main.TaskScheduleDialog->InitTaskScheduler(Main.TaskScheduler.get());
    }
    TTaskSchedulerPage &Page() { return *Main.SchedulerPage; }
    // Asks the current scheduler at each call, so the result is right after another Open too. A
    // reference kept across Open would not be.
    TWinTaskFolder &Root() { return *Main.TaskScheduler->TaskFolder(); }

    // Registers a task that starts AProgram (default: Velkor) with
    // AArguments; its folder index.
    int Register(const QString &AName, const std::vector<TTestTrigger> &ATriggers, const QString &AArguments,
                 const QString &AProgram = QString())
    {
        // The definition is filled completely before RegisterTask is called, so the folder gets
        // the task with its triggers and its action in one step.
        std::unique_ptr<TWinTask> def = Main.TaskScheduler->NewTask();
        for (const TTestTrigger &t : ATriggers) {
            TWinTaskTrigger *trigger = def->NewTrigger(t.Type);
            if (t.Start != 0)
                trigger->SetStartTime(t.Start);
            // The wake-up query is what makes the page describe an event trigger as "on wake up".
            if (t.Type == TWinTaskTriggerType::ttEvent)
                trigger->SetSubscription(QString::fromLatin1(kWakeUpEventQuery));
            // A logon trigger gets a user name in any case: "tester" stands in where the
            // environment gives no current user.
            if (t.Type == TWinTaskTriggerType::ttLogon)
                trigger->SetLogonUserId(CurrentUserName.isEmpty() ? u"tester"_s : CurrentUserName);
            trigger->SetEnabled(t.Enabled);
        }
        TWinTaskAction *action = def->NewAction(TWinTaskActionType::taExec);
        action->SetProgramPath(AProgram.isEmpty() ? Program : AProgram);
        action->SetArguments(AArguments);
        // The index is good only until the folder changes. A task registered later can take a
        // place before this one, as "A new" does in a later test, so callers that go on
        // registering look the index up again.
        const int index = Root().RegisterTask(AName, *def, QString(), QString());
        // A failed registration is reported with the folder's message, but the test goes on and
        // gets the negative index.
        EXPECT_GE(index, 0) << Root().ErrorMessage().toStdString();
        return index;
    }
    // One enabled trigger with a fixed start, 2030-01-01 06:00. The sorting test counts on this
    // time as the next run of a task without a stored state.
    static std::vector<TTestTrigger> Daily() { return {{TWinTaskTriggerType::ttDaily, EncodeDateTime(2030, 1, 1, 6, 0, 0, 0)}}; }
    QString TaskFile(const QString &AName) const { return TaskFolder + AName + u".buj"_s; }

    // Names in the order in which the page shows them. They are read from Items, whose entry i
    // belongs to row i of the list control, so a row number can be used as an index here.
    QStringList ListedNames() const
    {
        QStringList names;
        for (const TScheduledTaskItem &item : Main.SchedulerPage->Items)
            names << item.Name;
        return names;
    }
    // Selects the listed task AName and shows it, as a click does.
    void Select(const QString &AName)
    {
        // A name that is not listed gives -1 and stops here with the name in the message. A task
        // registered after the last load is not found until the page lists again.
        const int row = int(ListedNames().indexOf(AName));
        ASSERT_GE(row, 0) << AName.toStdString();
        ASSERT_TRUE(Page().lvSchedTasks.UserSelect({row}, row));
    }
    QString SelectedName() const
    {
        const int row = Main.SchedulerPage->lvSchedTasks.ItemIndex();
        // Empty when no row is selected, so a comparison with a task name fails cleanly instead of
        // reading outside the list.
        return row >= 0 ? ListedNames().value(row) : QString();
    }

    // The page calls the wizard itself; its form is answered by Drive (a
    // user setting a control or two), then Next until it closes. A new
    // task gets the name NameAnswer.
    void UseRealWizard()
    {
        // The call is recorded as in SetUp, but the result and both numbers come from the page's
        // saved callback. Tests can therefore check Calls in both modes.
        Page().OnExecuteWizard = [this](int AIndex, int ATrgIndex, TVlAction AAction, const QString &APath,
                                        const QString &ATask, const QString &AOptions, int &ATaskNr, int &ATrgNr,
                                        bool ARetry) {
            Calls.push_back({AIndex, ATrgIndex, AAction, APath, ATask, ARetry});
            return RealWizard(AIndex, ATrgIndex, AAction, APath, ATask, AOptions, ATaskNr, ATrgNr, ARetry);
        };
        Page().OnDeleteTrigger = RealDeleteTrigger;
        // Accepts with NameAnswer as it is at the time of the question, so a test may change the
        // name between two runs of the wizard.
        Main.TaskScheduleDialog->OnInputName = [this](const QString &, const QString &, QString &AName) {
            AName = NameAnswer;
            return true;
        };
        SetTaskScheduleDialogView([this](TTaskScheduleDialog &ADialog) {
            if (Drive)
                Drive(ADialog);
            // Stops as soon as the dialog has a result, so a Cancel clicked in Drive is not
            // followed by Next. The limit of six keeps a dialog that refuses to go on from looping
            // for ever; it then returns without a result and the test fails on its checks.
            for (int i = 0; i < 6 && ADialog.ModalResult() == mrNone; ++i)
                ADialog.NextBtn.Click();
        });
    }
    // The definition of task AName as the store's files hold it, read by a
    // connection of its own; nullptr when there is none.
    std::unique_ptr<TWinTask> Stored(const QString &AName)
    {
        // A second scheduler is opened so that the answer comes from what was saved and not from
        // objects the page still holds in memory.
        std::unique_ptr<TWinTaskScheduler> scheduler;
        EXPECT_EQ(OpenTaskScheduler(scheduler), 0u);
        // -1 covers both a store that could not be opened and a name it does not have.
        const int index = scheduler ? scheduler->TaskFolder()->IndexOfTask(AName) : -1;
        if (index < 0)
            return nullptr;
        // The second scheduler and its tasks end with this function, so the definition is copied
        // as XML into a new one that the caller owns.
        std::unique_ptr<TWinTask> def = Main.TaskScheduler->NewTask();
        def->SetXmlText(scheduler->TaskFolder()->GetTask(index)->Definition()->XmlText());
        return def;
    }

    QString Dir, Program, SavedTaskFolder, SavedProgramName, SavedProgramPath;
    decltype(TTaskSchedulerPage::OnExecuteWizard) RealWizard;
    decltype(TTaskSchedulerPage::OnDeleteTrigger) RealDeleteTrigger;
    // Called once each time the dialog is shown, before the Next clicks. When it is empty the
    // wizard is simply accepted as it stands.
    std::function<void(TTaskScheduleDialog &)> Drive;
    QString NameAnswer = u"Scheduled"_s;
    test::TScopedEnv Env;
    // Must stay before Main: members are built in this order, and Main is given a reference to the
    // form.
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
    test::TMessageRecorder Messages;
    // Grows over the whole test. Tests that check several commands clear it before each one, so
    // that the count belongs to one command.
    std::vector<TWizardCall> Calls;
    // One entry for each expected call: result, folder index, trigger index. The indexes count
    // from 0, while the page passes the task back to the wizard plus 1.
    std::vector<std::tuple<TModalResult, int, int>> Answers;
    QStringList Confirmed;
    bool ConfirmAnswer = true;
};

// ---- Arguments --------------------------------------------------------------------

TEST_F(TaskSchedulerPageTest, TaskFilesOfArgumentsKeepsPlainArgumentsRelativeToTheTaskFolder)
{
    const QString t = TaskFolder;
    // Switches and absolute paths both begin with a slash, yet only the paths count:
    // /elsewhere/c.buj stays, /force and /startapp:scheduler go. Files below the task folder lose
    // its path but keep a subfolder, as sub/b.buj does. Several files are joined with commas, and
    // quotes are dropped.
    const struct {
        QString CmdLine, Files;
    } cases[] = {
        {u"\""_s + t + u"Daily Job.buj\" /force /startapp:scheduler /wait:3"_s, u"Daily Job.buj"_s},
        {t + u"a.buj "_s + t + u"sub/b.buj -hide"_s, u"a.buj,sub/b.buj"_s},
        {u"/elsewhere/c.buj /prompt:delay"_s, u"/elsewhere/c.buj"_s},
        {u"/force /restore -x"_s, QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TaskFilesOfArguments(c.CmdLine), c.Files) << c.CmdLine.toStdString();
}

// The match must be on the whole file name, with its case, and on an argument that is a file by
// itself.
TEST_F(TaskSchedulerPageTest, IsTaskArgumentComparesFileNamesExactly)
{
    // Holds one file argument and one quoted switch whose value is also a path in the task folder.
    // The second must not be mistaken for a task.
    const QString cmd = u"\""_s + TaskFolder + u"Daily Job.buj\" /force \"/ini:"_s + TaskFolder + u"x.ini\""_s;
    const struct {
        QString Task;
        bool Found;
    } cases[] = {
        {TaskFolder + u"Daily Job.buj"_s, true},
        {u"Daily Job.buj"_s, true}, // relative to the task folder
        {TaskFolder + u"daily job.buj"_s, false},
        {TaskFolder + u"x.ini"_s, false}, // only the value of a switch
        {TaskFolder + u"Daily"_s, false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsTaskArgument(cmd, c.Task), c.Found) << c.Task.toStdString();
}

// A task is found by two conditions together: its action starts this program, and the file is
// among its arguments.
TEST_F(TaskSchedulerPageTest, GetSchedIndexFindsTheTaskThatStartsVelkorWithTheFile)
{
    const QString job = TaskFile(u"Daily Job"_s);
    // Has the same file in its arguments but starts another program, so it must not be the answer
    // although it fits otherwise.
    Register(u"Other program"_s, Daily(), u"\""_s + job + u"\" /force"_s, u"/bin/true"_s);
    // The file stands between two switches here and before one in the next task, so its position
    // cannot matter.
    Register(u"Backup-Daily Job"_s, Daily(), u"/force \""_s + job + u"\" /startapp:scheduler"_s);
    Register(u"Backup-Weekly"_s, Daily(), TaskFile(u"Weekly"_s) + u" /force"_s);
    // Looked up after all three registrations, since each of them may shift the indexes.
    const int expected = Root().IndexOfTask(u"Backup-Daily Job"_s);
    // Without this check a failed registration, -1, could be equal to the "not found" of
    // GetSchedIndex and the test would pass.
    ASSERT_GE(expected, 0);
    EXPECT_EQ(Main.GetSchedIndex(job), expected);
    EXPECT_EQ(Main.GetSchedIndex(TaskFile(u"Weekly"_s)), Root().IndexOfTask(u"Backup-Weekly"_s));
    // Linux names differ by case: another file.
    EXPECT_EQ(Main.GetSchedIndex(TaskFile(u"daily job"_s)), -1);
    EXPECT_EQ(Main.GetSchedIndex(TaskFile(u"Monthly"_s)), -1);
    // With no scheduler the lookup reports "not found" for a file that had a match a moment ago.
    Main.TaskScheduleDialog->InitTaskScheduler(nullptr);
    EXPECT_EQ(Main.GetSchedIndex(job), -1);
}

// ---- The list ---------------------------------------------------------------------

TEST_F(TaskSchedulerPageTest, ListsTheTasksThatStartVelkorWithTheirRunTimes)
{
    // Three tasks start the program with different kinds of trigger, and the fourth starts
    // something else and must be left out.
    Register(u"Nightly"_s, Daily(), TaskFile(u"Nightly"_s));
    Register(u"At logon"_s, {{TWinTaskTriggerType::ttLogon}}, TaskFile(u"Logon"_s));
    Register(u"On wake"_s, {{TWinTaskTriggerType::ttEvent}}, TaskFile(u"Wake"_s));
    Register(u"Not ours"_s, Daily(), TaskFile(u"Other"_s), u"/usr/bin/env"_s);
    TSchedulerState state;
    TTaskState ran;
    ran.LastRun = QDateTime(QDate(2024, 5, 1), QTime(8, 30));
    ran.LastResult = 3;
    ran.NextRun = QDateTime(QDate(2030, 1, 1), QTime(6, 0));
    // The state is kept by path in the task folder, so a task of the root folder has a leading
    // backslash before its name.
    state.Tasks[u"\\Nightly"_s] = ran;
    // Must be written before the page loads, which is when the run times are read.
    ASSERT_EQ(WriteSchedulerState(state), 0u);

    // The return value is the number of listed tasks: four are registered, three start the
    // program.
    ASSERT_EQ(Page().LoadScheduledTasks(), 3);
    // Logon and event triggers have no clock time, so a text stands for the next run. The two
    // tasks without a stored state show "Not yet run" and carry kTaskHasNotRun as their result.
    const struct {
        QString Name, LastRun, NextRun;
        int LastResult;
    } expected[] = {
        {u"At logon"_s, u"Not yet run"_s, u"on logon"_s, kTaskHasNotRun},
        {u"Nightly"_s, DateTimeText(EncodeDateTime(2024, 5, 1, 8, 30, 0, 0)),
         DateTimeText(EncodeDateTime(2030, 1, 1, 6, 0, 0, 0)), 3},
        {u"On wake"_s, u"Not yet run"_s, u"on wake up"_s, kTaskHasNotRun},
    };
    // Checked before the loop, which would otherwise read past the end of a shorter list.
    ASSERT_EQ(Page().Items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TScheduledTaskItem &item = Page().Items[i];
        EXPECT_EQ(item.Name, expected[i].Name);
        EXPECT_EQ(item.LastRun, expected[i].LastRun) << item.Name.toStdString();
        EXPECT_EQ(item.NextRun, expected[i].NextRun) << item.Name.toStdString();
        EXPECT_EQ(item.LastResult, expected[i].LastResult) << item.Name.toStdString();
        // TaskIndex refers to the folder and not to the row. The two can differ because the folder
        // also counts the task that is not listed.
        EXPECT_EQ(item.TaskIndex, Root().IndexOfTask(item.Name));
        EXPECT_EQ(Page().lvSchedTasks.Strings(int(i)), item.Name);
    }
    // The result's text as the balloon shows it, 50 characters a line.
    const QString hint = Page().ResultHint(1);
    // The breaks stand where blanks were, so joining the lines with blanks must give the whole
    // text back. Row 1 is "Nightly", whose result is 3.
    EXPECT_EQ(hint.split(u"\r\n"_s).join(u' '), SystemErrorText(3).simplified());
    for (const QString &line : hint.split(u"\r\n"_s))
        EXPECT_LE(line.size(), 50);

    // Without scheduler nothing is listed.
    Main.TaskScheduleDialog->InitTaskScheduler(nullptr);
    // -1 tells a missing scheduler from a count. The rows of the load before must be gone as well.
    EXPECT_EQ(Page().LoadScheduledTasks(), -1);
    EXPECT_EQ(Page().lvSchedTasks.Count(), 0);
}

// Checks order, header image and selection together, because a sort moves the rows under the
// selected task.
TEST_F(TaskSchedulerPageTest, ColumnClicksSortByNameAndTimes)
{
    for (const QString &name : {u"beta"_s, u"Alpha"_s, u"gamma"_s})
        Register(name, Daily(), TaskFile(name));
    TSchedulerState state;
    // The two times run in opposite directions on purpose. Day 1 gives a last run on May 1 and a
    // next run on February 9, day 3 gives May 3 and February 7. Sorting by the wrong column would
    // thus swap "Alpha" and "beta".
    const auto ran = [](int ADay) {
        TTaskState s;
        s.LastRun = QDateTime(QDate(2024, 5, ADay), QTime(8, 30));
        s.NextRun = QDateTime(QDate(2030, 2, 10 - ADay), QTime(6, 0));
        s.LastResult = 0;
        return s;
    };
    state.Tasks[u"\\beta"_s] = ran(3);
    state.Tasks[u"\\Alpha"_s] = ran(1);
    ASSERT_EQ(WriteSchedulerState(state), 0u);
    // The page has to load after the state was written. Before any click the order is by name,
    // ascending.
    Page().UpdateScheduledTasks(-1, 0);
    ASSERT_EQ(ListedNames(), (QStringList{u"Alpha"_s, u"beta"_s, u"gamma"_s}));
    Select(u"beta"_s);

    // Clicks one after another; "gamma" never ran (earliest) and has the
    // next run of its daily trigger (2030-01-01, the earliest too).
    const struct {
        // Every row builds on the one before, so the order of the table matters. The direction
        // alternates over these clicks: image 1 goes with descending order, image 0 with
        // ascending. By next run descending that is February 9, February 7, January 1.
        int Column;
        QStringList Order;
        int Image; // of the clicked column's header
    } clicks[] = {
        {kPageColName, {u"gamma"_s, u"beta"_s, u"Alpha"_s}, 1},
        {kPageColName, {u"Alpha"_s, u"beta"_s, u"gamma"_s}, 0},
        {kPageColLastRun, {u"beta"_s, u"Alpha"_s, u"gamma"_s}, 1},
        {kPageColLastRun, {u"gamma"_s, u"Alpha"_s, u"beta"_s}, 0},
        {kPageColNextRun, {u"Alpha"_s, u"beta"_s, u"gamma"_s}, 1},
    };
    for (const auto &c : clicks) {
        Page().ColumnClick(c.Column);
        EXPECT_EQ(ListedNames(), c.Order) << c.Column;
        EXPECT_EQ(Page().HeaderImage(c.Column), c.Image) << c.Column;
        for (int other : {kPageColName, kPageColLastRun, kPageColNextRun}) {
            if (other != c.Column) {
                // Only the column that sorts has an image, so the mark of the column clicked
                // earlier must have been taken away.
                EXPECT_EQ(Page().HeaderImage(other), -1);
            }
        }
        // The selection follows its task.
        EXPECT_EQ(SelectedName(), u"beta"_s);
    }
    // A reload keeps the order.
    Page().UpdateScheduledTasks(-1, 0);
    // The last click sorted by next run, so a list that fell back to the order by name would show
    // here: both begin with "Alpha", but the header state and sort are kept by the page, not by
    // the load.
    EXPECT_EQ(ListedNames(), clicks[std::size(clicks) - 1].Order);
}

// ---- The selected task ------------------------------------------------------------

TEST_F(TaskSchedulerPageTest, ShowsTheTaskAndStepsThroughItsTriggers)
{
    const std::vector<TTestTrigger> triggers = {
        {TWinTaskTriggerType::ttDaily, EncodeDateTime(2030, 1, 1, 6, 0, 0, 0)},
        {TWinTaskTriggerType::ttTime, EncodeDateTime(2030, 3, 4, 12, 15, 0, 0), false},
        {TWinTaskTriggerType::ttLogon},
    };
    // Only the first file has a blank in its name and therefore quotes. In the page's text field
    // both appear without quotes and without the folder.
    const QString args = u"\""_s + TaskFile(u"Daily Job"_s) + u"\" "_s + TaskFile(u"b"_s) + u" /force"_s;
    Register(u"Jobs"_s, triggers, args);
    Page().UpdateScheduledTasks(Root().IndexOfTask(u"Jobs"_s), 0);
    ASSERT_EQ(SelectedName(), u"Jobs"_s);
    EXPECT_EQ(Page().laSelTask.Caption(), u"Jobs: 3 schedules"_s);
    EXPECT_EQ(Page().edTaskFiles.Text(), u"Daily Job.buj,b.buj"_s);
    EXPECT_EQ(Page().laTaskFiles.Caption(), u"Backup task:"_s);
    EXPECT_TRUE(Page().bbEditTaskFile.Enabled());
    EXPECT_TRUE(Page().bbExport.Enabled());
    const TWinRegisteredTask *task = Root().GetTask(Root().IndexOfTask(u"Jobs"_s));
    EXPECT_EQ(Page().edUser.Text(), task->Definition()->UserId());
    EXPECT_EQ(Page().edStatus.Text(), u"Ready"_s);
    // MaxTrigger is the number of triggers, while CurrentTrigger counts from 0: with 3 triggers it
    // goes from 0 to 2.
    EXPECT_EQ(Page().MaxTrigger, 3);

    // The steps go on from one another. The first has no click and checks the state after loading.
    // Next on the last trigger and Prev on the first are repeated to show that the position stays
    // at 2 and at 0.
    const struct {
        void (TTaskSchedulerPage::*Click)();
        int Shown;
        QString Number;
        bool Prev, Next;
    } steps[] = {
        {nullptr, 0, u"Schedule 1:"_s, false, true},
        {&TTaskSchedulerPage::bbNextTrgClick, 1, u"Schedule 2: (Disabled)"_s, true, true},
        {&TTaskSchedulerPage::bbNextTrgClick, 2, u"Schedule 3:"_s, true, false},
        {&TTaskSchedulerPage::bbNextTrgClick, 2, u"Schedule 3:"_s, true, false},
        {&TTaskSchedulerPage::bbPrevTrgClick, 1, u"Schedule 2: (Disabled)"_s, true, true},
        {&TTaskSchedulerPage::bbPrevTrgClick, 0, u"Schedule 1:"_s, false, true},
        {&TTaskSchedulerPage::bbPrevTrgClick, 0, u"Schedule 1:"_s, false, true},
    };
    for (const auto &s : steps) {
        if (s.Click)
            (Page().*s.Click)();
        // Looked up again after every click, so the check does not depend on a pointer obtained
        // before the page acted.
        const TWinRegisteredTask *shown = Root().GetTask(Root().IndexOfTask(u"Jobs"_s));
        EXPECT_EQ(Page().CurrentTrigger, s.Shown);
        EXPECT_EQ(Page().laTrgNumber.Caption(), s.Number);
        // Compared with the trigger's own text, so the test does not fix its wording. The check
        // for an empty text below is needed because two empty texts would be equal.
        EXPECT_EQ(Page().laTrgDesc.Caption(), shown->Definition()->GetTrigger(s.Shown)->TriggerString());
        EXPECT_FALSE(Page().laTrgDesc.Caption().isEmpty());
        EXPECT_EQ(Page().bbPrevTrg.Enabled(), s.Prev) << s.Shown;
        EXPECT_EQ(Page().bbNextTrg.Enabled(), s.Next) << s.Shown;
        EXPECT_TRUE(Page().bbDelTrg.Enabled());
    }
    // A trigger index out of range shows the first.
    Page().UpdateScheduledTasks(Root().IndexOfTask(u"Jobs"_s), 7);
    // The task has three triggers, so 7 is outside 0 to 2 and the page falls back to 0 instead of
    // failing.
    EXPECT_EQ(Page().CurrentTrigger, 0);
}

TEST_F(TaskSchedulerPageTest, ScheduleCountsNameTheTask)
{
    // A task may be registered without a trigger, and it must still be listed and shown.
    Register(u"None"_s, {}, TaskFile(u"n"_s));
    Register(u"One"_s, Daily(), TaskFile(u"o"_s) + u" /force"_s);
    // Zero and one have wordings of their own. The plural is covered by the test before this one
    // with 3 schedules.
    const struct {
        QString Name, Caption;
    } cases[] = {
        {u"None"_s, u"None: No schedule"_s},
        {u"One"_s, u"One: 1 schedule"_s},
    };
    for (const auto &c : cases) {
        Page().UpdateScheduledTasks(Root().IndexOfTask(c.Name), 0);
        EXPECT_EQ(Page().laSelTask.Caption(), c.Caption);
    }
    // No trigger: nothing to step through or delete.
    Page().UpdateScheduledTasks(Root().IndexOfTask(u"None"_s), 0);
    EXPECT_TRUE(Page().laTrgNumber.Caption().isEmpty());
    for (TButtonState *b : {&Page().bbPrevTrg, &Page().bbNextTrg, &Page().bbDelTrg})
        EXPECT_FALSE(b->Enabled()) << b->Caption().toStdString();
}

TEST_F(TaskSchedulerPageTest, TaskKindFollowsTheFirstTaskFile)
{
    // The last case has no file at all: the label falls back to the backup one, and there is
    // nothing to edit.
    const struct {
        QString Args, Label;
    } cases[] = {
        {TaskFolder + u"r.rsj /restore"_s, u"Restore task:"_s},
        {TaskFolder + u"v.vfj /verify"_s, u"Verify task:"_s},
        {TaskFolder + u"c.cuj /clean"_s, u"Cleanup task:"_s},
        {u"/force"_s, u"Backup task:"_s},
    };
    for (const auto &c : cases) {
        // Three letters of the label are enough for different names: "Kind Res", "Kind Ver", "Kind
        // Cle" and "Kind Bac". With equal names one registration would meet the task of another.
        const QString name = u"Kind "_s + c.Label.left(3);
        Register(name, Daily(), c.Args);
        Page().UpdateScheduledTasks(Root().IndexOfTask(name), 0);
        EXPECT_EQ(Page().laTaskFiles.Caption(), c.Label) << c.Args.toStdString();
        // The edit button depends on whether there are files, so it is off only for the case with
        // nothing but a switch.
        EXPECT_EQ(Page().bbEditTaskFile.Enabled(), !Page().edTaskFiles.Text().isEmpty());
    }
}

// ---- Commands ---------------------------------------------------------------------

TEST_F(TaskSchedulerPageTest, DeleteTaskAsksThenRemovesItFromTheStore)
{
    Register(u"A keep"_s, Daily(), TaskFile(u"k"_s));
    Register(u"Drop"_s, Daily(), TaskFile(u"d"_s));
    Register(u"Z after"_s, Daily(), TaskFile(u"f"_s));
    Page().UpdateScheduledTasks(-1, 0);
    Select(u"Drop"_s);
    // Noted before the deletion, as the check at the end needs the place the task had.
    const int dropIndex = Root().IndexOfTask(u"Drop"_s);

    ConfirmAnswer = false;
    Page().bbDelSched.Click();
    // The refused question must have been asked once, and the task must still be there.
    EXPECT_EQ(Confirmed, QStringList{u"Delete selected task?"_s});
    EXPECT_GE(Root().IndexOfTask(u"Drop"_s), 0);

    // While the question is open the backup page reads the folder again.
    ConfirmAnswer = true;
    // The refresh makes the folder read its tasks again in the middle of the command. What the
    // page found before the question may no longer be valid, and the right task must be deleted
    // all the same.
    Page().OnConfirm = [this](QPoint, const QString &) {
        Main.TaskScheduler->Refresh();
        return true;
    };
    Page().bbDelSched.Click();
    EXPECT_EQ(Root().IndexOfTask(u"Drop"_s), -1);
    // The store keeps one XML file for each task, named after it. The file must go too, or the
    // task would come back with the next reading.
    EXPECT_FALSE(QFile::exists(TaskStoreFolder() + u"/Drop.xml"_s));
    EXPECT_EQ(ListedNames(), (QStringList{u"A keep"_s, u"Z after"_s}));
    // The task now at the deleted one's place in the folder is shown.
    ASSERT_EQ(dropIndex, 1);
    // "Drop" was at 1 between the other two, so after the deletion index 1 belongs to "Z after".
    EXPECT_EQ(SelectedName(), u"Z after"_s);
    EXPECT_TRUE(Calls.empty());
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

TEST_F(TaskSchedulerPageTest, DeleteWithoutSelectionOpensTheWizardOnTheCurrentTask)
{
    Register(u"Only"_s, Daily(), TaskFile(u"o"_s));
    // The name contains a comma, which also separates files in a list. The expected path is
    // therefore in quotes.
    Main.CurrentTask = TaskFile(u"My, Job"_s);
    // This call only lists and selects nothing, unlike UpdateScheduledTasks, which also shows a
    // task.
    Page().LoadScheduledTasks();
    ASSERT_EQ(Page().lvSchedTasks.ItemIndex(), -1);
    // The first answer names folder index 0 and asks for another run. The second call must then
    // get 0 plus 1 as its Index.
    Answers = {{mrRetry, 0, 0}, {mrOk, 0, 0}};
    Page().bbDelSched.Click();
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0].Index, 0);
    EXPECT_EQ(Calls[0].Task, u"\""_s + Main.CurrentTask + u"\""_s);
    EXPECT_EQ(Calls[0].Action, TVlAction::paBackup);
    EXPECT_FALSE(Calls[0].Retry);
    EXPECT_TRUE(Calls[1].Retry);
    // Shown again on the task the first run chose.
    EXPECT_EQ(Calls[1].Index, 1);
    // Nothing was selected, so there was nothing to delete and no question was put.
    EXPECT_TRUE(Confirmed.isEmpty());

    // Editing without a selection lets the wizard offer the tasks.
    Page().LoadScheduledTasks();
    // Takes away the task shown after the wizard's success, so that the edit button is pressed
    // without a selection again.
    Page().ShowScheduledTask(nullptr, 0);
    Calls.clear();
    ASSERT_TRUE(Page().bbEditSched.Enabled());
    Page().bbEditSched.Click();
    // The queue is used up by now, so the wizard is cancelled and the page does not call a second
    // time.
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Index, 0);
    EXPECT_EQ(Calls[0].Task, u"\""_s + Main.CurrentTask + u"\""_s);
}

TEST_F(TaskSchedulerPageTest, DeleteScheduleAsksAndHandsTheTriggerToTheWizard)
{
    // Gives "B" a neighbour, so that a wrong folder index would point to another task.
    Register(u"A"_s, Daily(), TaskFile(u"a"_s));
    Register(u"B"_s, {{TWinTaskTriggerType::ttDaily, EncodeDateTime(2030, 1, 1, 6, 0, 0, 0)}, {TWinTaskTriggerType::ttLogon}},
             TaskFile(u"b"_s));
    Page().UpdateScheduledTasks(Root().IndexOfTask(u"B"_s), 1);
    std::vector<std::pair<int, int>> deletes;
    int retries = 1;
    Page().OnDeleteTrigger = [&](int AIndex, int ATrgIndex) {
        deletes.emplace_back(AIndex, ATrgIndex);
        // With retries at 1 the first call returns mrRetry and the second mrOk, which makes two
        // calls in all.
        return retries-- > 0 ? mrRetry : mrOk;
    };
    ConfirmAnswer = false;
    Page().bbDelTrg.Click();
    // A refused question must keep the command from reaching the wizard.
    EXPECT_TRUE(deletes.empty());
    ConfirmAnswer = true;
    Page().bbDelTrg.Click();
    EXPECT_EQ(Confirmed, (QStringList{u"Delete selected schedule?"_s, u"Delete selected schedule?"_s}));
    // The expected pair is this index plus 1 and trigger 1, unchanged, since triggers are passed
    // counted from 0. It must be the same on both calls.
    const int b = Root().IndexOfTask(u"B"_s);
    // Asked again after the retry result; task and trigger as shown.
    EXPECT_EQ(deletes, (std::vector<std::pair<int, int>>{{b + 1, 1}, {b + 1, 1}}));
    EXPECT_EQ(SelectedName(), u"B"_s);
    // The trigger that was shown is taken as deleted, so the page goes back to the first one of
    // the same task.
    EXPECT_EQ(Page().CurrentTrigger, 0);
}

TEST_F(TaskSchedulerPageTest, NewScheduledTaskSelectsWhatTheWizardRegistered)
{
    Register(u"A first"_s, Daily(), TaskFile(u"a"_s));
    Register(u"Z last"_s, Daily(), TaskFile(u"z"_s));
    const int z = Root().IndexOfTask(u"Z last"_s);
    // The task number returned with mrOk decides the selection. After a cancel the returned 0 does
    // not count as a success: the result is false and the first task is shown.
    const struct {
        std::vector<std::tuple<TModalResult, int, int>> Answers;
        bool Result;
        QString Selected;
        size_t Calls;
    } cases[] = {
        {{{mrOk, z, 0}}, true, u"Z last"_s, 1},
        {{{mrRetry, 0, 0}, {mrOk, z, 0}}, true, u"Z last"_s, 2},
        {{{mrCancel, 0, 0}}, false, u"A first"_s, 1},
    };
    for (const auto &c : cases) {
        Calls.clear();
        Answers = c.Answers;
        EXPECT_EQ(Main.NewScheduledTask(TaskFile(u"z"_s)), c.Result);
        EXPECT_EQ(SelectedName(), c.Selected);
        ASSERT_EQ(Calls.size(), c.Calls);
        for (size_t i = 0; i < Calls.size(); ++i) {
            // Stays -1 after a retry as well. This differs from editing, where the second run
            // continues with the task returned by the first.
            EXPECT_EQ(Calls[i].Index, -1);
            EXPECT_EQ(Calls[i].Action, TVlAction::paBackup);
            EXPECT_EQ(Calls[i].Path, TaskFolder);
            EXPECT_EQ(Calls[i].Task, TaskFile(u"z"_s));
            EXPECT_EQ(Calls[i].Retry, i > 0);
        }
    }
}

TEST_F(TaskSchedulerPageTest, EditOpensTheWizardOnTheSelectedTaskAndTrigger)
{
    Register(u"A"_s, Daily(), TaskFile(u"a"_s));
    Register(u"B"_s, {{TWinTaskTriggerType::ttDaily, EncodeDateTime(2030, 1, 1, 6, 0, 0, 0)}, {TWinTaskTriggerType::ttLogon}},
             TaskFile(u"b"_s));
    const int a = Root().IndexOfTask(u"A"_s), b = Root().IndexOfTask(u"B"_s);
    Main.CurrentTask = TaskFile(u"current"_s);
    // Shows the second trigger of the second task, so neither of the two numbers expected below
    // could come from a default of 0.
    Page().UpdateScheduledTasks(b, 1);
    // The second run of the wizard edits the task the first registered.
    Answers = {{mrRetry, a, 0}, {mrOk, b, 1}};
    Page().bbEditSched.Click();
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0].Index, b + 1);
    EXPECT_EQ(Calls[0].TrgIndex, 1);
    // The path is passed without quotes here, while names with a blank or a comma get them in
    // other tests.
    EXPECT_EQ(Calls[0].Task, Main.CurrentTask);
    EXPECT_FALSE(Calls[0].Retry);
    // The first answer returned a, so the retry goes to another task than the one that was
    // selected at the start.
    EXPECT_EQ(Calls[1].Index, a + 1);
    EXPECT_TRUE(Calls[1].Retry);
    // Task and trigger come from the last answer, b and 1, and not from the retry in between.
    EXPECT_EQ(SelectedName(), u"B"_s);
    EXPECT_EQ(Page().CurrentTrigger, 1);

    // "Add new schedule": trigger -1; a cancelled wizard leaves the
    // selection alone.
    Calls.clear();
    Answers = {{mrCancel, 0, 0}};
    Page().bbAddTrg.Click();
    ASSERT_EQ(Calls.size(), 1u);
    // The task stays the selected one and only the trigger number says that a new trigger is
    // wanted.
    EXPECT_EQ(Calls[0].TrgIndex, -1);
    EXPECT_EQ(SelectedName(), u"B"_s);
}

TEST_F(TaskSchedulerPageTest, NewBackupAsScheduledTaskQuotesTheChosenFiles)
{
    // The chosen files come separated by a bar and go to the wizard separated by commas. Only "a
    // b" needs quotes because of its blank.
    Page().OnSelectTaskFiles = [this] { return TaskFile(u"a b"_s) + u"|"_s + TaskFile(u"c"_s); };
    Page().bbNewSched.Click();
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Task, u"\""_s + TaskFile(u"a b"_s) + u"\","_s + TaskFile(u"c"_s));
    Calls.clear();
    // An empty choice means the file dialog was cancelled, and the wizard must not open at all.
    Page().OnSelectTaskFiles = [] { return QString(); };
    Page().bbNewSched.Click();
    EXPECT_TRUE(Calls.empty());
}

TEST_F(TaskSchedulerPageTest, ScheduleButtonsOfOtherPagesOpenTheWizardForTheirTasks)
{
    // The backup page: the selected task, quoted.
    EXPECT_EQ(Main.BackupPage->bbBuScheduler.Caption(), u"Task Scheduler"_s);
    // The name has a blank, so the path has to arrive in quotes. No answer is queued, and the
    // wizard is cancelled after one call.
    Main.CurrentTask = TaskFile(u"Daily Job"_s);
    Main.BackupPage->bbBuSchedulerClick();
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Task, u"\""_s + Main.CurrentTask + u"\""_s);
    EXPECT_EQ(Calls[0].Action, TVlAction::paBackup);

    // The restore, verify and cleanup windows and tool pages.
    const TVlAction actions[] = {TVlAction::paRestore, TVlAction::paVerify, TVlAction::paCleanup};
    for (TVlAction action : actions) {
        Calls.clear();
        // The first answer leads to a second call with Retry set, and the second ends the loop
        // with a result of false.
        Answers = {{mrRetry, 0, 0}, {mrCancel, 0, 0}};
        // The same .rsj file is used with all three actions, so the action must come from the
        // caller and not from the file's extension.
        EXPECT_FALSE(Page().NewToolScheduledTask(action, TaskFolder + u"t.rsj"_s));
        ASSERT_EQ(Calls.size(), 2u);
        EXPECT_EQ(Calls[0].Index, -1);
        EXPECT_EQ(Calls[0].Action, action);
        EXPECT_EQ(Calls[0].Path, TaskFolder);
        EXPECT_EQ(Calls[0].Task, TaskFolder + u"t.rsj"_s);
        EXPECT_FALSE(Calls[0].Retry);
        EXPECT_TRUE(Calls[1].Retry);
    }
}

TEST_F(TaskSchedulerPageTest, ModelErrorsGoToAnErrorBox)
{
    Register(u"A"_s, Daily(), TaskFile(u"a"_s));
    Page().UpdateScheduledTasks(-1, 0);
    // Throws as the task model does on an error. The page has to catch it, since an exception
    // leaving a click would end the test here.
    Page().OnExecuteWizard = [](int, int, TVlAction, const QString &, const QString &, const QString &, int &, int &,
                                bool) -> TModalResult { throw ETaskSchedulerError(5, u"store is read-only"_s); };
    Page().bbEditSched.Click();
    Page().bbImport.Click(); // no file chosen: no wizard
    Page().OnOpenImport = [](const TOpenFileRequest &, QString &AFile) {
        AFile = u"/x.xml"_s;
        return true;
    };
    Page().bbImport.Click();
    EXPECT_FALSE(Main.NewScheduledTask(TaskFile(u"a"_s)));
    // The three messages come from the edit, from the import with a chosen file and from
    // NewScheduledTask. The import without a file adds none.
    EXPECT_EQ(Messages.Texts, (QStringList{u"store is read-only"_s, u"store is read-only"_s, u"store is read-only"_s}));
}

TEST_F(TaskSchedulerPageTest, ExportedTaskImportsIntoAFreshStoreUnchanged)
{
    const std::vector<TTestTrigger> triggers = {
        {TWinTaskTriggerType::ttDaily, EncodeDateTime(2030, 1, 1, 6, 0, 0, 0)},
        {TWinTaskTriggerType::ttLogon},
    };
    Register(u"Backup-Daily Job"_s, triggers, u"\""_s + TaskFile(u"Daily Job"_s) + u"\" /force"_s);
    Page().UpdateScheduledTasks(-1, 0);
    // Kept as text because Open replaces the scheduler in the loop, and the definition goes with
    // it.
    const QString original = Root().GetTask(Root().IndexOfTask(u"Backup-Daily Job"_s))->Definition()->XmlText();

    // Mark is what the file must begin with: a byte order mark, or the XML declaration itself
    // where the encoding writes no mark. Declared is the name inside the declaration, which has to
    // fit the bytes or a parser would reject the file.
    const struct {
        TTextEncoding Encoding;
        QByteArray Mark, Declared;
    } cases[] = {
        {TTextEncoding::teUtf16LE, QByteArray("\xFF\xFE", 2), "UTF-16"},
        {TTextEncoding::teUtf8Bom, QByteArray("\xEF\xBB\xBF", 3), "UTF-8"},
        {TTextEncoding::teUtf8, QByteArray("<?xml"), "UTF-8"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Declared.toStdString());
        const QString file = Dir + u"/export%1.xml"_s.arg(++n);
        Page().OnSaveExport = [&](const TOpenFileRequest &ARequest, QString &AName, TTextEncoding &AEncoding) {
            EXPECT_EQ(ARequest.Title, u"Export Scheduled Task to file"_s);
            EXPECT_EQ(ARequest.Filter, u"XML files|*.xml|all|*.*"_s);
            AName = file;
            AEncoding = c.Encoding;
            return true;
        };
        // From the second round on, this exports the copy imported in the round before. A loss in
        // any round would therefore carry on and show in the comparison with the first text.
        Page().bbExport.Click();
        const QByteArray bytes = test::ReadBytes(file);
        ASSERT_TRUE(bytes.startsWith(c.Mark));
        TTextEncoding found;
        // Decoding reports the encoding it found, which proves the choice by the bytes and not
        // only by the declaration.
        const QString text = DecodeText(bytes, &found);
        EXPECT_EQ(found, c.Encoding);
        EXPECT_TRUE(text.startsWith(u"<?xml version=\"1.0\" encoding=\""_s + QString::fromLatin1(c.Declared) + u'"'))
            << text.left(60).toStdString();
        QString error;
        // The parser gets the raw bytes, as it must cope with the encoding by itself.
        EXPECT_NE(ParseTaskXml(bytes, error), nullptr) << error.toStdString();

        // The import: the wizard gets the file and registers it in a fresh
        // store as the page's import asks (index -2).
        Env.Set("XDG_CONFIG_HOME", Dir + u"/fresh%1"_s.arg(n));
        // The variable now names a folder without tasks, so whatever is listed after the import
        // was put there by it.
        Open();
        Page().OnOpenImport = [&](const TOpenFileRequest &ARequest, QString &AName) {
            EXPECT_EQ(ARequest.Title, u"Import Scheduled Task from file"_s);
            EXPECT_EQ(ARequest.InitialDir, TaskFolder);
            AName = file;
            return true;
        };
        // Does the wizard's part by hand: reads the chosen file, registers the definition and
        // returns its folder index, by which the page selects the new task.
        Page().OnExecuteWizard = [this](int AIndex, int, TVlAction, const QString &, const QString &ATask,
                                        const QString &, int &ATaskNr, int &, bool) {
            EXPECT_EQ(AIndex, -2);
            std::unique_ptr<TWinTask> def = Main.TaskScheduler->NewTask();
            def->SetXmlText(DecodeText(test::ReadBytes(ATask)));
            ATaskNr = Root().RegisterTask(u"Backup-Daily Job"_s, *def, QString(), QString());
            return mrOk;
        };
        Page().bbImport.Click();
        EXPECT_EQ(ListedNames(), QStringList{u"Backup-Daily Job"_s});
        EXPECT_EQ(SelectedName(), u"Backup-Daily Job"_s);
        EXPECT_EQ(Page().laSelTask.Caption(), u"Backup-Daily Job: 2 schedules"_s);
        // The XML must be equal to the first one as a whole, so triggers, action and settings all
        // came through the file unchanged.
        EXPECT_EQ(Root().GetTask(0)->Definition()->XmlText(), original);
    }
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

TEST_F(TaskSchedulerPageTest, TheControlPanelShowsAndRefreshesThePage)
{
    Register(u"First"_s, Daily(), TaskFile(u"f"_s));
    // The window and the panel are made after the task is registered, so the list can only come
    // from showing the page.
    TMainWindow window(Main);
    TControlPanel panel(Main, window);
    // Ctrl+P shows the page with the store's tasks.
    EXPECT_TRUE(window.KeyDown(Qt::Key_P, TKeyMods{false, true, false, false}, false));
    EXPECT_EQ(window.Page(), TMainPage::mpScheduler);
    EXPECT_EQ(ListedNames(), QStringList{u"First"_s});
    EXPECT_EQ(SelectedName(), u"First"_s);
    // F5 lists again and keeps the selection.
    Register(u"Another"_s, Daily(), TaskFile(u"a"_s));
    EXPECT_TRUE(window.KeyDown(Qt::Key_F5, TKeyMods{}, false));
    EXPECT_EQ(ListedNames(), (QStringList{u"Another"_s, u"First"_s}));
    // "Another" takes row 0 and moves "First" to row 1, so a selection kept by row number would
    // now be on the wrong task.
    EXPECT_EQ(SelectedName(), u"First"_s);
    // The backup page's scheduler image selects its task on the page.
    window.ShowPage(TMainPage::mpBackup);
    // The backup page passes a folder index, the same number it keeps in the Tag of its image.
    Main.BackupPage->OnShowTaskScheduler(Root().IndexOfTask(u"Another"_s));
    EXPECT_EQ(window.Page(), TMainPage::mpScheduler);
    EXPECT_EQ(SelectedName(), u"Another"_s);
    // Without scheduler the page is not shown, and the box says why.
    window.ShowPage(TMainPage::mpBackup);
    Main.TaskScheduleDialog->InitTaskScheduler(nullptr);
    EXPECT_FALSE(window.ShowPage(TMainPage::mpScheduler));
    // A refused page change must leave the window where it was.
    EXPECT_EQ(window.Page(), TMainPage::mpBackup);
    EXPECT_EQ(Messages.Texts.size(), 1);
}

// The image on the backup page stands for the link between a task file and its scheduled task: Tag
// holds the folder index, or -1 and the image is hidden.
TEST_F(TaskSchedulerPageTest, TheBackupPageShowsTheScheduledTaskOfItsTask)
{
    const QString job = TaskFile(u"Daily Job"_s);
    test::PutFile(job, "[Global]\nDestination=/media/backup\n");
    Register(u"Backup-Daily Job"_s, Daily(), u"\""_s + job + u"\" /force"_s);
    // A second task with another file, so that the page has to choose by the argument.
    Register(u"Backup-Other"_s, Daily(), TaskFile(u"Other"_s));
    ASSERT_TRUE(Main.BackupPage->ShowBackupTaskInfo(job));
    EXPECT_EQ(Main.BackupPage->imgSched.Tag(), Root().IndexOfTask(u"Backup-Daily Job"_s));
    EXPECT_TRUE(Main.BackupPage->imgSched.Visible());
    // This file exists but no task starts it. Showing it after the first one checks that the
    // earlier index and image are cleared.
    const QString plain = TaskFile(u"Plain"_s);
    test::PutFile(plain, "[Global]\nDestination=/media/backup\n");
    ASSERT_TRUE(Main.BackupPage->ShowBackupTaskInfo(plain));
    EXPECT_EQ(Main.BackupPage->imgSched.Tag(), -1);
    EXPECT_FALSE(Main.BackupPage->imgSched.Visible());
}

TEST_F(TaskSchedulerPageTest, EditBackupTaskOpensTheFileAtTheCaretInItsWindow)
{
    // The files are created first because the page is asked to open them below.
    for (const QString &name : {u"v.vfj"_s, u"r.rsj"_s, u"c.cuj"_s, u"Daily Job.buj"_s})
        test::PutFile(TaskFolder + name, "[Global]\n");
    Register(u"Mixed"_s, Daily(),
             TaskFolder + u"v.vfj "_s + TaskFolder + u"r.rsj "_s + TaskFolder + u"c.cuj \""_s + TaskFolder
                 + u"Daily Job.buj\" /force"_s);
    Page().UpdateScheduledTasks(-1, 0);
    ASSERT_EQ(Page().edTaskFiles.Text(), u"v.vfj,r.rsj,c.cuj,Daily Job.buj"_s);
    // Shared by the tool pages and the backup editor, so a file opened by two of them, or by the
    // wrong one in addition, would give more than one entry.
    QStringList opened;
    for (TToolSubPage &tool : Main.ToolPages->Pages)
        tool.Calls.EditTask = [&opened](const QString &AFile) {
            opened << AFile;
            return AFile;
        };
    Main.OnEditBackupTask = [&opened](const QString &AFile) {
        opened << AFile;
        return QString();
    };
    QList<TMainPage> shown;
    Page().OnShowPage = [&shown](TMainPage APage) { shown << APage; };
    const struct {
        // With commas at 6, 12 and 18 the names begin at 1, 7, 13 and 19, so each position used
        // here lies one character inside its name.
        int Caret; // 1-based in "v.vfj,r.rsj,c.cuj,Daily Job.buj"
        QString File;
        TMainPage Page;
        // Only a backup task has the log command, which depends on the file at the caret and not
        // on the first file of the list.
        bool Log; // "Show backup log ..." enabled
    } cases[] = {
        {2, TaskFolder + u"v.vfj"_s, TMainPage::mpVerify, false},
        {8, TaskFolder + u"r.rsj"_s, TMainPage::mpRestore, false},
        {14, TaskFolder + u"c.cuj"_s, TMainPage::mpCleanup, false},
        {20, TaskFolder + u"Daily Job.buj"_s, TMainPage::mpBackup, true},
    };
    for (const auto &c : cases) {
        opened.clear();
        shown.clear();
        Page().CaretPos = c.Caret;
        Page().bbEditTaskFile.Click();
        EXPECT_EQ(opened, QStringList{c.File}) << c.Caret;
        EXPECT_EQ(shown, QList<TMainPage>{c.Page}) << c.Caret;
        // Set to the opposite of what is expected, so the check passes only if opening the menu
        // really sets it.
        Page().pmiShowLog->SetEnabled(!c.Log);
        Page().PopupOpening();
        EXPECT_EQ(Page().pmiShowLog->Enabled(), c.Log) << c.Caret;
    }
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

// ---- Through the wizard ------------------------------------------------------------

TEST_F(TaskSchedulerPageTest, NewScheduledTaskThroughTheWizardIsStoredAndSelected)
{
    const QString job = TaskFile(u"Daily Job"_s);
    test::PutFile(job, "[Global]\n");
    // Sorts before the new task, so the selection after success differs from the fallback after a
    // cancel.
    Register(u"A first"_s, Daily(), TaskFile(u"a"_s));
    UseRealWizard();
    NameAnswer = u"Nightly"_s;
    // The first Next leads to the page with the kind of schedule, where one-time is chosen. The
    // fixture's loop then clicks through the rest.
    Drive = [](TTaskScheduleDialog &ADialog) {
        ADialog.NextBtn.Click();
        ADialog.cbKind.UserSelect(kKindOnce);
    };
    ASSERT_TRUE(Main.NewScheduledTask(u"\""_s + job + u"\""_s)) << Messages.Texts.join(u'|').toStdString();
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Index, -1);
    // Read from the files, so this checks that the wizard saved the task and not only that the
    // page shows it.
    const std::unique_ptr<TWinTask> stored = Stored(u"Nightly"_s);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->ActionCount(), 1);
    EXPECT_EQ(stored->Actions(0)->ProgramPath(), Program);
    // The file comes first in the arguments, in quotes because of its blank. What follows is left
    // open, as the wizard adds options.
    EXPECT_TRUE(stored->Actions(0)->Arguments().startsWith(u"\""_s + job + u"\" "_s))
        << stored->Actions(0)->Arguments().toStdString();
    ASSERT_EQ(stored->TriggerCount(), 1);
    // A one-time schedule is stored as a trigger of type ttTime.
    EXPECT_EQ(stored->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttTime);
    EXPECT_EQ(SelectedName(), u"Nightly"_s);
    EXPECT_EQ(Page().edTaskFiles.Text(), u"Daily Job.buj"_s);

    // Cancelled: nothing stored, the first task selected.
    Drive = [](TTaskScheduleDialog &ADialog) { ADialog.CancelBtn.Click(); };
    // A name not used before, so finding it in the store could only mean that the cancelled wizard
    // had saved something.
    NameAnswer = u"Never"_s;
    EXPECT_FALSE(Main.NewScheduledTask(job));
    EXPECT_EQ(Stored(u"Never"_s), nullptr);
    EXPECT_EQ(SelectedName(), u"A first"_s);
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

TEST_F(TaskSchedulerPageTest, ScheduleCommandsThroughTheWizardChangeTheStoredTriggers)
{
    test::PutFile(TaskFile(u"j"_s), "[Global]\n");
    Register(u"Before"_s, Daily(), TaskFile(u"b"_s));
    Register(u"Jobs"_s, {{TWinTaskTriggerType::ttDaily, EncodeDateTime(2030, 1, 1, 6, 0, 0, 0)}, {TWinTaskTriggerType::ttLogon}},
             TaskFile(u"j"_s));
    UseRealWizard();
    // A user who picks a one-time schedule for whatever the wizard shows.
    QList<int> shownKinds;
    Drive = [&shownKinds](TTaskScheduleDialog &ADialog) {
        // Taken before any click, so it is the kind the wizard started with and not the one chosen
        // below.
        shownKinds << ADialog.cbKind.ItemIndex();
        ADialog.NextBtn.Click();
        ADialog.cbKind.UserSelect(kKindOnce);
    };
    // The types in their stored order. It gives an empty list when the task is missing, so the
    // comparison fails without reading a null pointer.
    const auto types = [this] {
        QList<TWinTaskTriggerType> list;
        const std::unique_ptr<TWinTask> stored = Stored(u"Jobs"_s);
        for (int i = 0; stored && i < stored->TriggerCount(); ++i)
            list << stored->Triggers(i)->TriggerType();
        return list;
    };
    using T = TWinTaskTriggerType;
    // Each step continues with the stored result of the one before. Daily and logon become daily,
    // logon, time by the add; the edit turns the logon trigger into a time trigger; the delete
    // removes the daily one. An added trigger starts as daily in the wizard although the logon
    // trigger is shown.
    const struct {
        const char *Command;
        void (TTaskSchedulerPage::*Click)();
        QList<int> Shown; // the kind the wizard showed first
        QList<T> Types;
        int Current;
    } steps[] = {
        {"add", &TTaskSchedulerPage::bbAddTrgClick, {kKindDaily}, {T::ttDaily, T::ttLogon, T::ttTime}, 2},
        {"edit the logon trigger", &TTaskSchedulerPage::bbEditSchedClick, {kKindLogon}, {T::ttDaily, T::ttTime, T::ttTime}, 2},
        {"delete the first", &TTaskSchedulerPage::bbDelTrgClick, {}, {T::ttTime, T::ttTime}, 0},
    };
    Page().UpdateScheduledTasks(Root().IndexOfTask(u"Jobs"_s), 1);
    for (const auto &s : steps) {
        SCOPED_TRACE(s.Command);
        shownKinds.clear();
        // The step before leaves another trigger shown, so edit and delete first go to the one
        // they are meant for: trigger 1 and trigger 0.
        if (s.Click == &TTaskSchedulerPage::bbDelTrgClick)
            Page().UpdateScheduledTasks(Root().IndexOfTask(u"Jobs"_s), 0);
        else if (s.Click == &TTaskSchedulerPage::bbEditSchedClick)
            Page().UpdateScheduledTasks(Root().IndexOfTask(u"Jobs"_s), 1);
        (Page().*s.Click)();
        // Empty for the delete, which proves that the command did its work without showing the
        // wizard's window.
        EXPECT_EQ(shownKinds, s.Shown);
        EXPECT_EQ(types(), s.Types);
        EXPECT_EQ(SelectedName(), u"Jobs"_s);
        EXPECT_EQ(Page().MaxTrigger, int(s.Types.size()));
        EXPECT_EQ(Page().CurrentTrigger, s.Current);
    }
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

TEST_F(TaskSchedulerPageTest, ToolTaskThroughTheWizardStartsItsFileOnce)
{
    // The blank in the name makes quotes necessary, although the path is passed without them.
    const QString file = TaskFolder + u"My restore.rsj"_s;
    test::PutFile(file, "[Restore]\n");
    UseRealWizard();
    NameAnswer = u"Restore job"_s;
    // Drive is not set, so the wizard's own proposals are accepted with Next alone.
    ASSERT_TRUE(Page().NewToolScheduledTask(TVlAction::paRestore, file)) << Messages.Texts.join(u'|').toStdString();
    const std::unique_ptr<TWinTask> stored = Stored(u"Restore job"_s);
    ASSERT_NE(stored, nullptr);
    const QString args = stored->Actions(0)->Arguments();
    EXPECT_TRUE(args.startsWith(u"\""_s + file + u"\" "_s)) << args.toStdString();
    // A doubled quote would mean that the path was put in quotes twice on its way to the
    // arguments.
    EXPECT_FALSE(args.contains(u"\"\""_s)) << args.toStdString();
    EXPECT_EQ(SelectedName(), u"Restore job"_s);
    EXPECT_EQ(Page().edTaskFiles.Text(), u"My restore.rsj"_s);
}

TEST_F(TaskSchedulerPageTest, ImportThroughTheWizardRegistersTheFileUnderAGivenName)
{
    const QString job = TaskFile(u"Daily Job"_s);
    test::PutFile(job, "[Global]\n");
    Register(u"Backup-Daily Job"_s, {{TWinTaskTriggerType::ttDaily, EncodeDateTime(2030, 1, 1, 6, 0, 0, 0)}, {TWinTaskTriggerType::ttLogon}},
             u"\""_s + job + u"\" /force"_s);
    Register(u"Z other"_s, Daily(), TaskFile(u"z"_s));
    Page().UpdateScheduledTasks(-1, 0);
    // The selection moves between the two tasks several times: the export needs the first one, and
    // the import starts from the other so that a changed selection can be seen.
    Select(u"Z other"_s);
    const QString file = Dir + u"/export.xml"_s;
    Page().OnSaveExport = [&file](const TOpenFileRequest &, QString &AName, TTextEncoding &AEncoding) {
        AName = file;
        AEncoding = TTextEncoding::teUtf8Bom;
        return true;
    };
    Select(u"Backup-Daily Job"_s);
    Page().bbExport.Click();
    Select(u"Z other"_s);
    Page().OnOpenImport = [&file](const TOpenFileRequest &, QString &AName) {
        AName = file;
        return true;
    };
    // Installed after the export, which does not need it. From here on the import button runs the
    // real dialog.
    UseRealWizard();

    // Cancelled: nothing stored, the shown task stays.
    Drive = [](TTaskScheduleDialog &ADialog) { ADialog.CancelBtn.Click(); };
    NameAnswer = u"Imported"_s;
    Page().bbImport.Click();
    // A cancelled import must not have registered the file that was already chosen and read.
    EXPECT_EQ(Stored(u"Imported"_s), nullptr);
    EXPECT_EQ(SelectedName(), u"Z other"_s);

    // The Cancel click is removed, so the second import runs through on the Next clicks of the
    // fixture.
    Drive = nullptr;
    Page().bbImport.Click();
    ASSERT_EQ(Calls.size(), 2u);
    // Calls[0] is the cancelled import, as the list was not cleared in between.
    EXPECT_EQ(Calls[1].Index, -2);
    EXPECT_EQ(Calls[1].Task, file);
    const std::unique_ptr<TWinTask> stored = Stored(u"Imported"_s);
    ASSERT_NE(stored, nullptr) << Messages.Texts.join(u'|').toStdString();
    ASSERT_EQ(stored->TriggerCount(), 2);
    EXPECT_EQ(stored->Triggers(1)->TriggerType(), TWinTaskTriggerType::ttLogon);
    // The arguments come from the exported file, so the quotes around the task file have to
    // survive the export and the import.
    EXPECT_TRUE(stored->Actions(0)->Arguments().startsWith(u"\""_s + job + u'"'));
    EXPECT_EQ(SelectedName(), u"Imported"_s);
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

TEST_F(TaskSchedulerPageTest, WithoutSelectionTheWizardEditsTheTaskChosenInIt)
{
    test::PutFile(TaskFile(u"o"_s), "[Global]\n");
    Register(u"A first"_s, Daily(), TaskFile(u"a"_s));
    Register(u"Only"_s, Daily(), TaskFile(u"o"_s));
    Page().LoadScheduledTasks();
    // Makes sure that no task is shown, which turns the delete button into a way to open the
    // wizard.
    Page().ShowScheduledTask(nullptr, 0);
    UseRealWizard();
    // Stands for the user's choice in the wizard's own list. Both numbers count from 0, and "Only"
    // is not the first task, so a choice that was ignored would be noticed.
    Main.TaskScheduleDialog->OnSelectTask = [this](const QString &, TWinTaskScheduler &, const QString &, int &ATask,
                                                   int &ATrigger) {
        ATask = Root().IndexOfTask(u"Only"_s);
        ATrigger = 0;
        return mrOk;
    };
    Drive = [](TTaskScheduleDialog &ADialog) {
        ADialog.NextBtn.Click();
        ADialog.cbKind.UserSelect(kKindOnce);
    };
    Page().bbDelSched.Click();
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Index, 0);
    const std::unique_ptr<TWinTask> stored = Stored(u"Only"_s);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->TriggerCount(), 1);
    EXPECT_EQ(stored->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttTime);
    // The task that was not chosen must keep its daily trigger.
    EXPECT_EQ(Stored(u"A first"_s)->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttDaily);
    EXPECT_EQ(SelectedName(), u"Only"_s);
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

// The page keeps showing its old list while the folder gets new tasks, so the index it stored for
// a row is out of date when the command comes.
TEST_F(TaskSchedulerPageTest, CommandsActOnTheShownTaskAfterTheFolderChanged)
{
    Register(u"M middle"_s, Daily(), TaskFile(u"m"_s));
    Register(u"Z last"_s, Daily(), TaskFile(u"z"_s));
    Page().UpdateScheduledTasks(-1, 0);
    Select(u"Z last"_s);
    // Another program adds a task that comes first in the folder.
    Register(u"A new"_s, Daily(), TaskFile(u"a"_s));
    // Confirms that the new task really moved the others. Otherwise the test would say nothing
    // about shifted indexes.
    ASSERT_EQ(Root().IndexOfTask(u"A new"_s), 0);
    Page().bbDelSched.Click();
    EXPECT_EQ(Root().IndexOfTask(u"Z last"_s), -1);
    // An old index would have hit the task before the selected one, which after the shift is this
    // one.
    EXPECT_GE(Root().IndexOfTask(u"M middle"_s), 0);
    EXPECT_GE(Root().IndexOfTask(u"A new"_s), 0);

    Select(u"M middle"_s);
    Register(u"B new"_s, Daily(), TaskFile(u"b"_s));
    Answers = {{mrCancel, 0, 0}};
    Page().bbEditSched.Click();
    ASSERT_EQ(Calls.size(), 1u);
    // The index is read after "B new" was registered. The wizard has to get the present place of
    // the task, not the one from the last listing.
    EXPECT_EQ(Calls[0].Index, Root().IndexOfTask(u"M middle"_s) + 1);
    EXPECT_EQ(SelectedName(), u"M middle"_s);
}

// ---- With the agent ---------------------------------------------------------------

TEST_F(TaskSchedulerPageTest, RunSelectedTaskImmediatelyRunsItThroughTheAgent)
{
    // SetUp turned the agent off. The setting is removed and the store opened again below, after
    // the bus and the agent are running.
    Env.Set("VELKOR_SCHEDULER_NO_AGENT", nullptr);
    test::TAgentHarness agent;
    ASSERT_TRUE(agent.StartBus());
    ASSERT_TRUE(agent.StartAgent());
    Open();
    Register(u"Run me"_s, Daily(), TaskFile(u"r"_s));
    Page().UpdateScheduledTasks(-1, 0);
    ASSERT_EQ(SelectedName(), u"Run me"_s);
    EXPECT_EQ(Page().Items[0].LastRun, u"Not yet run"_s);

    Page().bbRunSched.Click();
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    // The start returns before the program has ended, so the test waits for the stored result.
    // Refreshing earlier could still show the task as not run.
    ASSERT_TRUE(agent.WaitResult(u"\\Run me"_s));
    Page().UpdateViewClick();
    ASSERT_EQ(Page().Items.size(), 1u);
    // The exit code of the script in the test folder, so the agent ran exactly this program and
    // the page read its result.
    EXPECT_EQ(Page().Items[0].LastResult, 3);
    EXPECT_NE(Page().Items[0].LastRun, u"Not yet run"_s);
    EXPECT_NE(CompareDateTimeTexts(QString(), Page().Items[0].LastRun), 0);
    EXPECT_EQ(Page().edStatus.Text(), u"Ready"_s);
    EXPECT_EQ(SelectedName(), u"Run me"_s);

    // Without the agent the start fails and says so.
    agent.StopAgent();
    Page().bbRunSched.Click();
    EXPECT_EQ(Messages.Texts, QStringList{u"Could not start task: Run me"_s});
}

// The import through the wizard itself, its window and the name question
// answered with OK: the exported task is registered in a fresh store under
// the proposed name, with its triggers, its task file and the program.
TEST_F(TaskSchedulerPageTest, ImportThroughTheWizardRegistersTheTask)
{
    // Both windows answer OK; the name question keeps the proposal.
    struct TAnswerOk : THeadlessInputDialogViews {
        // Registers itself for the time it exists, so every input dialog shown in between goes
        // through this object.
        TAnswerOk()
        {
            SetInputDialogViews(this);
            // Closes the wizard with OK at once, without the Next clicks, so the import has to be
            // complete with what the wizard proposes.
            SetTaskScheduleDialogView([](TTaskScheduleDialog &ADialog) { ADialog.CloseModal(mrOk); });
        }
        // Runs when the test function ends, before TearDown. The program would otherwise keep a
        // pointer to an object that is gone.
        ~TAnswerOk() override
        {
            SetInputDialogViews(nullptr);
            SetTaskScheduleDialogView(nullptr);
        }
        void ExecuteInputText(TInputTextDialog &ADialog) override
        {
            // Noted before the dialog is closed, as the test checks the proposed name and changes
            // nothing in it.
            Names << ADialog.TextFeld.Text();
            ADialog.CloseModal(mrOk);
        }
        QStringList Names;
    } views;
    const QString job = TaskFile(u"Daily Job"_s);
    Register(u"Backup-Daily Job"_s, {{TWinTaskTriggerType::ttDaily, EncodeDateTime(2030, 1, 1, 6, 0, 0, 0)},
                                     {TWinTaskTriggerType::ttLogon}},
             u"\""_s + job + u"\" /force"_s);
    Page().UpdateScheduledTasks(-1, 0);
    const TTextEncoding encodings[] = {TTextEncoding::teUtf16LE, TTextEncoding::teUtf8Bom, TTextEncoding::teUtf8};
    int n = 0;
    for (TTextEncoding encoding : encodings) {
        // Shows the number before it is raised, so a failure marked 0 belongs to the folder
        // export1.
        SCOPED_TRACE(n);
        const QString file = Dir + u"/export%1/Daily Job.xml"_s.arg(++n);
        // The file is to be written into a folder of its own for each round, which must exist
        // before the export.
        QDir().mkpath(Dir + u"/export%1"_s.arg(n));
        Page().OnSaveExport = [&](const TOpenFileRequest &, QString &AName, TTextEncoding &AEncoding) {
            AName = file;
            AEncoding = encoding;
            return true;
        };
        // Exports from the store that is open now: the registered task in the first round, the
        // imported one of the previous round later.
        Page().bbExport.Click();

        Env.Set("XDG_CONFIG_HOME", Dir + u"/fresh%1"_s.arg(n));
        Open();
        Page().OnOpenImport = [&](const TOpenFileRequest &, QString &AName) {
            AName = file;
            return true;
        };
        // Calls the dialog directly, so the task is registered by the wizard's own code and the
        // page only gets the returned numbers.
        Page().OnExecuteWizard = [this](int AIndex, int ATrgIndex, TVlAction AAction, const QString &APath,
                                        const QString &ATask, const QString &AOptions, int &ATaskNr, int &ATrgNr,
                                        bool ARetry) {
            return Main.TaskScheduleDialog->Execute(AIndex, ATrgIndex, AAction, APath, ATask, AOptions, ATaskNr,
                                                    ATrgNr, ARetry);
        };
        // The object lives through all rounds, and the check below expects the one question of
        // this round.
        views.Names.clear();
        Page().bbImport.Click();
        EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
        EXPECT_EQ(views.Names, QStringList{u"Backup-Daily Job"_s});
        EXPECT_EQ(ListedNames(), QStringList{u"Backup-Daily Job"_s});
        EXPECT_EQ(SelectedName(), u"Backup-Daily Job"_s);
        // Read back from a store opened anew.
        Open();
        // The scheduler was replaced by Open, so the index is looked up again and everything below
        // comes from the saved files.
        const int index = Root().IndexOfTask(u"Backup-Daily Job"_s);
        ASSERT_GE(index, 0);
        TWinTask *def = Root().GetTask(index)->Definition();
        ASSERT_EQ(def->TriggerCount(), 2);
        EXPECT_EQ(def->Triggers(0)->TriggerType(), TWinTaskTriggerType::ttDaily);
        // The start time must be the same to the minute after the export, the import and the
        // saving.
        EXPECT_EQ(def->Triggers(0)->StartTime(), EncodeDateTime(2030, 1, 1, 6, 0, 0, 0));
        EXPECT_EQ(def->Triggers(1)->TriggerType(), TWinTaskTriggerType::ttLogon);
        ASSERT_EQ(def->ActionCount(), 1);
        // The program beside the running one.
        EXPECT_EQ(def->Actions(0)->ProgramPath(), ProgramPath + u"Velkor"_s);
        EXPECT_TRUE(def->Actions(0)->Arguments().startsWith(u"\""_s + job + u"\" "_s))
            << def->Actions(0)->Arguments().toStdString();
        EXPECT_EQ(def->UserData(), u"Backup"_s);
    }
}

} // namespace
} // namespace vl
