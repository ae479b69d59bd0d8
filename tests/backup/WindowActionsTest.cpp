// What the task window offers the main window and the commands that lead
// out of the editor: verify locations, time schedules and their save rule,
// editing and creating tasks through a modal showing, the default task, the
// help topics and the destination combo's edit menu.
#include "RunJobFixture.h"

#include "backup/editor/BackupForm.h"
#include "backup/run/MainServices.h"
#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/TaskFiles.h"
#include "ui/ListTestViews.h"
#include "ui/WindowMemory.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

using TLocations = TBackupForm::TVerifyLocations;
using test::AddSource;

// Rows share one base and vary the mode and whether a source is present. With a source, modes 0
// and 6 leave Original empty, modes 2 and 5 give the full source, mode 3 its parent folder and
// modes 1, 4 and 7 the share root. Base is filled just in modes 6 and 7, where the archive sits in
// a subfolder of the destination: mode 6 repeats host and share there (nas/share/Docs/Photos),
// mode 7 starts below the share (Docs/Photos).
TEST(VerifyLocations, ByMethodAndWithoutSource)
{
    TBackupForm::TVerifySource base;
    // Two folders below the share keep the share root, the parent folder and the full source
    // distinct, so a mode that picks the wrong level cannot pass by accident.
    base.Source = u"//nas/share/Docs/Photos"_s;
    base.Dest = u"/mnt/bak"_s;
    base.ZipName = u"Data.zip"_s;
    base.RootZipName = u"Photos-1.zip"_s;
    base.DriveId = u"Drv?"_s;
    base.Documents = u"/home/ann/Documents/"_s;
    const QString s = base.Source;
    const struct {
        int Mode;
        bool NoSource;
        TLocations Expected;
    } cases[] = {
        {0, false, {u"/mnt/bak"_s, {}, {}}},
        {1, false, {u"/mnt/bak"_s, {}, u"//nas/share/"_s}},
        {2, false, {u"/mnt/bak"_s, {}, s}},
        {3, false, {u"/mnt/bak"_s, {}, u"//nas/share/Docs"_s}},
        {4, false, {u"/mnt/bak/Data.zip"_s, {}, u"//nas/share/"_s}},
        {5, false, {u"/mnt/bak/Photos-1.zip"_s, {}, s}},
        {6, false, {u"/mnt/bak/nas/share/Docs/Photos/Data.zip"_s, u"/mnt/bak"_s, {}}},
        {7, false, {u"/mnt/bak/Docs/Photos/Data.zip"_s, u"/mnt/bak"_s, u"//nas/share/"_s}},
        // Without a source the backed-up data is looked for in Documents.
        {2, true, {u"/mnt/bak"_s, {}, u"/home/ann/Documents/"_s}},
        {0, true, {u"/mnt/bak"_s, {}, u"/home/ann/Documents/"_s}},
        {6, true, {u"/mnt/bak/Data.zip"_s, u"/mnt/bak"_s, u"/home/ann/Documents/"_s}},
        {7, true, {u"/mnt/bak/Data.zip"_s, u"/mnt/bak"_s, u"/home/ann/Documents/"_s}},
    };
    for (const auto &c : cases) {
        // A fresh copy per row keeps a cleared Source from leaking into the rows after it.
        TBackupForm::TVerifySource in = base;
        in.DestMode = c.Mode;
        // With no source, modes 6 and 7 have no subfolder to build, so the archive is expected
        // straight below the destination as /mnt/bak/Data.zip.
        if (c.NoSource)
            in.Source.clear();
        const TLocations l = TBackupForm::VerifyLocations(in);
        EXPECT_EQ(l.Backup, c.Expected.Backup) << c.Mode << " " << c.NoSource;
        EXPECT_EQ(l.Base, c.Expected.Base) << c.Mode << " " << c.NoSource;
        EXPECT_EQ(l.Original, c.Expected.Original) << c.Mode << " " << c.NoSource;
    }
}

// Records what the window asks of the main window.
class TRecordingMain : public TNullBuMainForm {
public:
    // One flag drives all four availability answers, so a test can switch the windows on or off
    // together.
    bool VerifyAvailable() const override { return Available; }
    bool TaskSchedulerAvailable() const override { return Available; }
    bool ScheduleDialogsAvailable() const override { return Available; }
    bool MainWindowAvailable() const override { return Available; }
    QString VerifyBackupDir(const QString &ABuTask, const QString &ASource, const QString &ABase,
                            const QString &ADest, const QString &ADriveId, int ADestMode, bool AUnComp) override
    {
        // The five-string arg() fills %1 to %5 in one pass; the two chained calls then fill %6 and
        // %7, the lowest placeholders left. A bool is recorded as 0 or 1.
        Calls << u"dir|%1|%2|%3|%4|%5|%6|%7"_s.arg(ABuTask, ASource, ABase, ADest, ADriveId)
                     .arg(ADestMode)
                     .arg(int(AUnComp));
        return Returned;
    }
    QString VerifyBackupFtp(const TFtpParams &AFtpPar, const QString &ABuTask, const QString &ADest,
                            const QString &ADriveId) override
    {
        // Of the FTP parameters the host alone is recorded, which is enough to tell that the
        // form's own FtpPar was passed on.
        Calls << u"ftp|%1|%2|%3|%4"_s.arg(AFtpPar.Host, ABuTask, ADest, ADriveId);
        return Returned;
    }
    void AddVerifyTask(const QString &AFileName) override { Calls << u"add|"_s + AFileName; }
    void ShowAutoBackups(int AIndex) override { Shown << AIndex; }
    bool NewScheduledTask(const QString &ATaskName) override
    {
        // The name is stored exactly as received, so quotes added by the caller show up in the
        // expected strings.
        Calls << u"new|"_s + ATaskName;
        return true;
    }
    int ExecuteTaskSchedule(int AIndex, const QString &APath, const QString &ATask, const QString &AOptions,
                            int &ATaskNr, bool ARetry) override
    {
        Calls << u"edit|%1|%2|%3|%4|%5"_s.arg(AIndex).arg(APath, ATask, AOptions).arg(int(ARetry));
        // Both scripts are consumed from the front, one entry per call. Once they run out the
        // answers fall back to task 0 and mrOk; mrOk ends a caller that repeats on mrRetry, so a
        // script that is too short cannot loop forever.
        ATaskNr = ScheduleTaskNrs.isEmpty() ? 0 : ScheduleTaskNrs.takeFirst();
        return ScheduleResults.isEmpty() ? mrOk : ScheduleResults.takeFirst();
    }
    bool Available = false;
    QString Returned; // the verify task the verify window saved
    QStringList Calls;
    QList<int> Shown;
    QList<int> ScheduleResults;
    QList<int> ScheduleTaskNrs; // the task each call showed (0-based, -1 new)
};

// Installs the recorder as the global main form for the length of one test. GoogleTest builds a
// new fixture object per test, so Calls, Shown and the scripts start empty. TearDown resets the
// global pointer before Main is destroyed, which keeps it from dangling between tests.
class WindowActionsTest : public ::testing::Test {
protected:
    void SetUp() override { SetBuMainForm(&Main); }
    void TearDown() override { SetBuMainForm(nullptr); }
    TRecordingMain Main;
};

// In the recorded calls ASource carries the backup location and ADest the place of the original
// data, the reverse of what the editor calls source and destination. The empty field between them
// is ABase, which modes 4 and 5 leave blank.
TEST_F(WindowActionsTest, VerifyHandsTheEditorsValuesToTheVerifyDialog)
{
    TBackupForm form;
    form.ActTaskName = u"/tasks/Daily.buj"_s;
    form.DriveId = u"Drv?"_s;
    form.BuZiel.SetText(u"/mnt/bak"_s);
    AddSource(form, u"//nas/share/Docs/Photos"_s);
    // The second source must not show up in any expected call: archive name and original location
    // come from the first one.
    AddSource(form, u"//nas/share/Music"_s);
    form.cbCompress.SetChecked(true);

    // One archive per root: named after the first source, the pattern's
    // part from its "-" on (none here).
    form.DestMode = 5;
    // Without a "-" the pattern adds nothing to the name in mode 5, giving Photos.zip. In mode 4
    // the pattern itself is the name, giving Data.zip, and the original location widens to
    // //nas/share/.
    form.ZipNameEdit.SetText(u"Data"_s);
    form.VerifyBackupItemClick();
    form.DestMode = 4;
    form.VerifyBackupItemClick();
    // DestMode is still 4 here, so the FTP call gets the same original location, //nas/share/, but
    // no archive path and no mode.
    form.BuFtp = true;
    form.FtpPar.Host = u"ftp.example.org"_s;
    form.VerifyBackupItemClick();
    EXPECT_EQ(Main.Calls, (QStringList{u"dir|/tasks/Daily.buj|/mnt/bak/Photos.zip||//nas/share/Docs/Photos|Drv?|5|1"_s,
                                       u"dir|/tasks/Daily.buj|/mnt/bak/Data.zip||//nas/share/|Drv?|4|1"_s,
                                       u"ftp|ftp.example.org|/tasks/Daily.buj|//nas/share/|Drv?"_s}));
}

// A verify task saved in the verify window opened from the editor joins the
// user's verify tasks; a window closed without one adds nothing.
TEST_F(WindowActionsTest, VerifyTaskSavedFromTheEditorIsListed)
{
    TBackupForm form;
    form.ActTaskName = u"/tasks/Daily.buj"_s;
    form.BuZiel.SetText(u"/mnt/bak"_s);
    // Both the folder and the FTP route have to hand on the returned task, so the same two steps
    // run for each.
    for (const bool ftp : {false, true}) {
        SCOPED_TRACE(ftp);
        form.BuFtp = ftp;
        Main.Calls.clear();
        // A non-empty return value stands for a saved verify task and must lead to a second call,
        // AddVerifyTask, after the one that opened the window.
        Main.Returned = u"/tasks/Check.vfj"_s;
        form.VerifyBackupItemClick();
        // Asserted rather than expected because the next line indexes element 1.
        ASSERT_EQ(Main.Calls.size(), 2);
        EXPECT_EQ(Main.Calls[1], u"add|/tasks/Check.vfj"_s);
        Main.Calls.clear();
        // With an empty return value the opening call stays the single one recorded.
        Main.Returned.clear();
        form.VerifyBackupItemClick();
        EXPECT_EQ(Main.Calls.size(), 1);
    }
}

TEST_F(WindowActionsTest, MissingWindowsDisableTheirCommands)
{
    TBackupForm form;
    // Going from false to true makes the same form disable its commands and then enable them
    // again, so an update that works in one direction fails.
    for (const bool available : {false, true}) {
        Main.Available = available;
        form.UpdateActionAvailability();
        EXPECT_EQ(form.itmVerifyBackup->Enabled(), available);
        EXPECT_EQ(form.btnTaskScheduler.Enabled(), available);
        EXPECT_EQ(form.itmScheduledTasks->Enabled(), available);
        EXPECT_EQ(form.itmAddScheduledTask->Enabled(), available);
        EXPECT_EQ(form.itmEditScheduledTask->Enabled(), available);
        EXPECT_EQ(form.btnSchedule.Enabled(), available);
        EXPECT_EQ(form.itmTimeSchedule->Enabled(), available);
        EXPECT_EQ(form.itmVersion->Enabled(), available);
    }
    // No web page yet: its item is not offered.
    EXPECT_FALSE(form.itmHomepage->Visible());
    EXPECT_EQ(form.btnSchedule.Caption(), u"Time schedule"_s);
    EXPECT_EQ(form.btnSchedule.Hint(), u"Configure backup time schedules"_s);
}

// Answers the save question with its own answer and every other box with
// Yes.
class TSaveQuestionAnswer : public test::TMessageRecorder {
public:
    TSaveQuestionAnswer(const QString &AQuestion, TModalResult AAnswer) : FQuestion(AQuestion), FAnswer(AAnswer)
    {
        // The inherited Answer covers all boxes except the save question, so the "Add new
        // schedule" question is accepted without further setup.
        Answer = mrYes;
    }
    TModalResult ShowMessageForm(QPoint APos, const QString &AHint, int32_t ATimeout, TMsgDialogType AType,
                                 TMsgDlgBtn ADefault, TDefaultMonitor AMonitor) override
    {
        // The base class is called for the save question too, so its text still lands in Texts;
        // afterwards just the returned value is swapped. The match is on the full text, so a
        // reworded question would get mrYes.
        const TModalResult answer =
            test::TMessageRecorder::ShowMessageForm(APos, AHint, ATimeout, AType, ADefault, AMonitor);
        return AHint == FQuestion ? FAnswer : answer;
    }

private:
    QString FQuestion;
    TModalResult FAnswer;
};

// The save rule of the commands that need a task file, and what "Time
// schedule" does then: the window closes with 1 once a schedule is being
// set up.
TEST_F(WindowActionsTest, TimeScheduleFollowsTheSaveRule)
{
    const QString task = u"/tasks/Daily.buj"_s;
    struct TCase {
        const char *Label;
        TEditStatus Status;
        TModalResult SaveAnswer; // of the save question (none: not asked)
        bool Scheduled;        // the task has a schedule already
        int Choice;            // of "Add" (0) / "Edit" (1) / cancel (-1)
        QStringList Boxes;     // message boxes shown
        QList<int> Shown;      // schedules page shown at
        int FreeEntryTaken;    // entry that got the task; -1 none
        TModalResult Closed;
    };
    const QString addQuestion = u"Add new schedule for this backup?"_s;
    const QString saveQuestion = u"Save changed task to \"Daily.buj\"?"_s;
    // Example: in "changes dropped after asking" the save question gets mrNo and the add question
    // mrYes, so entry 1 takes the task, the page is shown at 1 and the window closes with mrOk. In
    // "Edit" the existing entry 0 is shown and no free entry is filled.
    const TCase cases[] = {
        {"new task: nothing", TEditStatus::esNew, mrNone, false, 0, {}, {}, -1, mrNone},
        {"save cancelled: nothing", TEditStatus::esChanged, mrCancel, false, 0, {saveQuestion}, {}, -1, mrNone},
        {"changes dropped after asking", TEditStatus::esChanged, mrNo, false, 0, {saveQuestion, addQuestion}, {1}, 1,
         mrOk},
        {"saved, no schedule yet", TEditStatus::esSaved, mrNone, false, 0, {addQuestion}, {1}, 1, mrOk},
        {"Add: no question of its own", TEditStatus::esSaved, mrNone, true, 0, {}, {1}, 1, mrOk},
        {"Edit: the existing schedule", TEditStatus::esSaved, mrNone, true, 1, {}, {0}, -1, mrOk},
        {"choice cancelled", TEditStatus::esSaved, mrNone, true, -1, {}, {}, -1, mrNone},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        // Cleared per row because the previous row may have put the task in entry 1, which would
        // then count as an existing schedule.
        Main.AutoTasks = {};
        Main.Shown.clear();
        TAutoTask &first = Main.AutoTasks[0];
        // Entry 0 is occupied in all rows, by this task or by another one. The first free entry is
        // therefore 1, the value FreeEntryTaken expects.
        first = TAutoTask(c.Scheduled ? task : u"/tasks/Other.buj"_s);
        test::TScriptedViews views;
        QStringList choices;
        views.OnSelectDialog = [&](TSelectDialog &D) {
            choices << D.Form.Caption() + u'|' + D.stCaption.Caption();
            // A negative choice presses Cancel; otherwise the choice is the index into the
            // dialog's buttons, 0 for Add and 1 for Edit.
            if (c.Choice < 0)
                D.CancelBtn().Click();
            else
                D.Buttons[size_t(c.Choice)]->Click();
        };
        // Built anew per row so that Texts holds the boxes of this row alone.
        TSaveQuestionAnswer boxes(saveQuestion, c.SaveAnswer);
        TBackupForm form;
        form.Visible = true;
        form.ActTaskName = task;
        form.EditStatus = c.Status;
        int closed = 0;
        form.OnCloseWindow = [&closed] { ++closed; };
        form.TimeScheduleBtnClick();

        // The Add/Edit dialog is expected just when the task already has a schedule and the save
        // rule let the command through; in the other rows it must not appear at all.
        EXPECT_EQ(choices, c.Scheduled && c.Status == TEditStatus::esSaved
                               ? QStringList{u"Backup task: Daily.buj|This task has already a time schedule!\r\n"
                                             u"Add new or edit existing time schedule?"_s}
                               : QStringList());
        EXPECT_EQ(boxes.Texts, c.Boxes);
        EXPECT_EQ(Main.Shown, c.Shown);
        // Entry 0 is skipped because it was filled above. Checking the remaining entries also
        // catches a task written to a second slot.
        for (int i = 1; i < 16; ++i)
            EXPECT_EQ(Main.AutoTasks[size_t(i)].TaskPath, i == c.FreeEntryTaken ? task : QString()) << i;
        if (c.FreeEntryTaken >= 0) {
            EXPECT_EQ(Main.AutoTasks[size_t(c.FreeEntryTaken)].TaskName, u"Daily"_s);
        }
        EXPECT_EQ(form.ModalResult, c.Closed);
        // The close handler must run exactly once when a modal result is set and not at all when
        // it stays mrNone.
        EXPECT_EQ(closed, c.Closed == mrNone ? 0 : 1);
    }
}

TEST_F(WindowActionsTest, TaskSchedulerCommands)
{
    TBackupForm form;
    form.ActTaskName = u"/tasks/My Daily.buj"_s;
    form.EditStatus = TEditStatus::esNew;
    // A task that was never saved has no file to schedule, so the command must not reach the main
    // window.
    form.TaskSchedulerBtnClick();
    EXPECT_TRUE(Main.Calls.isEmpty());
    form.EditStatus = TEditStatus::esSaved;
    form.TaskSchedulerBtnClick();

    // The scheduled-task dialog shows again as long as it asks for it (4):
    // with Retry, on the task it showed (a new one: the look-up again); a
    // name with a blank goes in quotes. No save rule here.
    const QString saved = TaskFolder;
    // TaskFolder is a global that the form passes on as the path argument, so it is set for the
    // call and put back right after.
    TaskFolder = u"/tasks/"_s;
    form.EditStatus = TEditStatus::esNew;
    Main.ScheduleResults = {mrRetry, mrRetry, mrRetry, mrCancel};
    // The index of the next call is the shown task plus one. The first call uses 0; after task 2
    // was shown the next two use 3; after -1 it is 0 again. The fourth result, mrCancel, ends the
    // loop with four calls.
    Main.ScheduleTaskNrs = {2, 2, -1, -1};
    form.EditScheduledTaskItemClick();
    TaskFolder = saved;
    // The placeholders are the index and the retry flag, filled in that order by the two arg()
    // calls. The empty field before the flag is the options string. Retry is 0 for the first call
    // and 1 for the repeats.
    const QString edit = u"edit|%1|/tasks/|\"/tasks/My Daily.buj\"||%2"_s;
    EXPECT_EQ(Main.Calls, (QStringList{u"new|\"/tasks/My Daily.buj\""_s, edit.arg(0).arg(0), edit.arg(3).arg(1),
                                       edit.arg(3).arg(1), edit.arg(0).arg(1)}));
}

// The window shown modally: what the main window gets back.
TEST_F(WindowActionsTest, EditAndNewTaskResults)
{
    const QString dir = test::MakeTempDir();
    const QString task = dir + u"/Daily.buj"_s;
    // The file has to exist on disk: EditBackupTask is expected to return the path just when the
    // task file is there once the window has closed.
    test::WriteBytes(task, "[Global]\r\n");

    TBackupForm form;
    EXPECT_EQ(form.EditBackupTask(task, 2), QString()); // no window to show
    EXPECT_TRUE(form.ActTaskName.isEmpty());

    int shown = 0;
    // Lets a step act as the user would while the modal window is open, such as deleting or saving
    // the task file.
    std::function<void()> whileShown;
    form.OnShowModal = [&] {
        ++shown;
        if (whileShown)
            whileShown();
        // The modal result is mrCancel throughout, yet task paths are still expected back, so the
        // outcome rests on the task file and not on how the window was closed.
        return int(mrCancel);
    };
    EXPECT_EQ(form.EditBackupTask(task, 2), task);
    EXPECT_EQ(form.ShowPageIndex, 2);
    ASSERT_GT(form.TaskList.Count(), 0);
    EXPECT_EQ(form.TaskList.Strings(0), TaskListName(task));

    // Deleted while the window was open; never saved.
    whileShown = [&task] { QFile::remove(task); };
    EXPECT_EQ(form.EditBackupTask(task, 0), QString());
    whileShown = nullptr;
    // An empty name still shows the window, which brings the count to 3, but with nothing saved
    // there is no path to return.
    EXPECT_EQ(form.EditBackupTask(QString(), 0), QString());
    EXPECT_EQ(shown, 3);

    // An open window closes first, on its own task: kept open (its save
    // question cancelled), it keeps that task and nothing else is shown.
    const QString other = dir + u"/Other.buj"_s;
    test::WriteBytes(other, "[Global]\r\n");
    form.ActTaskName = task;
    form.Visible = true;
    QString closedWith;
    bool closes = false;
    // Records which task is active at the moment of closing, which shows that the new name is not
    // set too early. Leaving Visible true stands for a close that the user cancelled.
    form.OnCloseWindow = [&] {
        closedWith = form.ActTaskName;
        form.Visible = !closes;
    };
    EXPECT_EQ(form.EditBackupTask(other, 0), QString());
    EXPECT_EQ(closedWith, task);
    EXPECT_EQ(form.ActTaskName, task);
    EXPECT_EQ(shown, 3);
    // Now the close succeeds: it still sees the old task, and after it the other task is shown,
    // raising the count to 4.
    closes = true;
    EXPECT_EQ(form.EditBackupTask(other, 0), other);
    EXPECT_EQ(closedWith, task);
    EXPECT_EQ(shown, 4);
    form.OnCloseWindow = nullptr;

    // A new task: the wizard cancelled shows nothing; else the file saved
    // while the window was open, if any.
    std::vector<QString> proposed;
    int wizard = mrCancel;
    // Takes the wizard's place. It clears ActTaskName so that the name left from the previous step
    // cannot be returned as the newly created task.
    form.OnCreateNewTask = [&](const QString &ADir, bool AFtp, const TFtpParams &AFtpPar) {
        proposed.push_back(u"%1|%2|%3"_s.arg(ADir).arg(int(AFtp)).arg(AFtpPar.Host));
        form.ActTaskName.clear();
        return wizard;
    };
    TFtpParams ftp;
    ftp.Host = u"ftp.example.org"_s;
    // A cancelled wizard leaves the count at 4. The next call accepts it, so the window is shown,
    // but the result stays empty because no file was saved.
    EXPECT_EQ(form.NewBackupTask(u"/mnt/bak"_s, true, ftp), QString());
    EXPECT_EQ(shown, 4);
    wizard = mrOk;
    EXPECT_EQ(form.NewBackupTask(u"/mnt/bak"_s, false, {}), QString());
    EXPECT_EQ(shown, 5);
    const QString created = dir + u"/New.buj"_s;
    // Saving means both writing the file and making it the active task; NewBackupTask then returns
    // that path.
    whileShown = [&] {
        test::WriteBytes(created, "[Global]\r\n");
        form.ActTaskName = created;
    };
    EXPECT_EQ(form.NewBackupTask(u"/mnt/bak"_s, false, {}), created);
    EXPECT_EQ(proposed, (std::vector<QString>{u"/mnt/bak|1|ftp.example.org"_s, u"/mnt/bak|0|"_s, u"/mnt/bak|0|"_s}));
}

TEST_F(WindowActionsTest, DefaultTaskPicker)
{
    const QString dir = test::MakeTempDir();
    const QString savedFolder = TaskFolder;
    // Set before the table below, whose rows read TaskFolder while they are being built.
    TaskFolder = dir + u"/tasks/"_s;
    TBackupForm form;
    test::TFileDialogs files;
    const struct {
        QString Default;
        QString Start;
    } cases[] = {
        {dir + u"/Weekly.buj"_s, dir + u"/Weekly.buj"_s},
        {dir + u"/gone/Weekly.buj"_s, TaskFolder + u"Weekly.buj"_s},
        {QString(), TaskFolder},
    };
    for (const auto &c : cases) {
        files.OpenAsked.clear();
        QString value = c.Default;
        // With no file name queued the dialog counts as cancelled: the result is false and the
        // caller's value stays as it was. The start is the default's own folder if that exists,
        // even though Weekly.buj does not; for the missing folder "gone" the file name is kept and
        // moved to TaskFolder.
        EXPECT_FALSE(form.GetDefaultTask(value));
        EXPECT_EQ(value, c.Default);
        ASSERT_EQ(files.OpenAsked.size(), 1u);
        const TOpenFileRequest &asked = files.OpenAsked[0];
        // Folder and file name are joined, so one string checks the start position however it is
        // split between the two fields.
        EXPECT_EQ(u"%1|%2|%3"_s.arg(asked.Title, asked.Filter, asked.InitialDir + asked.FileName),
                  u"Select default backup task|Backup tasks|*.buj|all|*.*|"_s + c.Start);
    }
    const QString answer = dir + u"/Chosen.buj"_s;
    files.OpenNames << answer;
    QString value;
    EXPECT_TRUE(form.GetDefaultTask(value));
    EXPECT_EQ(value, answer);
    TaskFolder = savedFolder;
}

TEST_F(WindowActionsTest, HelpTopicsFollowWhatTheWindowShows)
{
    TBackupForm form;
    bool selectionFocused = false;
    // Replaces the real focus query, so a row can choose the focus without a visible window.
    form.SelectionPagesFocused = [&selectionFocused] { return selectionFocused; };
    const struct {
        int Main, Selection;
        bool Focused, Ftp;
        QString Topic;
    } cases[] = {
        {TBackupForm::kMainPageSettings, 0, true, false, u"vl-settings.html"_s},
        {TBackupForm::kMainPageOptions, 0, false, true, u"vl-options.html"_s},
        {TBackupForm::kMainPageDirs, TBackupForm::kSelPageFiles, true, false, u"vl-selections.html#filesel"_s},
        {TBackupForm::kMainPageDirs, TBackupForm::kSelPageTypes, true, false, u"vl-selections.html#types"_s},
        {TBackupForm::kMainPageDirs, TBackupForm::kSelPageSubDirs, true, true, u"vl-selections.html#subdir"_s},
        {TBackupForm::kMainPageDirs, TBackupForm::kSelPageFiles, false, false, u"vl-task.html#budialog"_s},
        {TBackupForm::kMainPageDirs, TBackupForm::kSelPageFiles, false, true, u"vl-task.html#ftp"_s},
    };
    // The settings and options pages decide the topic alone, whatever the focus or FTP state. On
    // the folders page a focused selection page comes next, and FTP matters just when the focus is
    // elsewhere: the subdir row has Ftp set and still gets #subdir.
    for (const auto &c : cases) {
        form.pcMain.SetActivePage(c.Main);
        form.pcSelect.SetActivePage(c.Selection);
        selectionFocused = c.Focused;
        form.BuFtp = c.Ftp;
        EXPECT_EQ(HelpTopicName(form.ContextHelpTopic()), c.Topic) << c.Main << " " << c.Selection;
    }

    // The menu opens the pages of the help folder.
    const QString savedPath = ProgramPath;
    // The trailing slash is needed because the page names are appended directly to ProgramPath.
    ProgramPath = test::MakeTempDir() + u"/"_s;
    QDir().mkpath(ProgramPath + u"help"_s);
    for (const char *page : {"help/vl-task.html", "help/vl-info.html"})
        test::WriteBytes(ProgramPath + QLatin1String(page), "<html/>");
    QStringList opened;
    SetHelpOpener([&opened](const QUrl &AUrl) {
        // Keeps the file name and fragment and drops the temporary folder, whose path differs
        // between runs.
        opened << AUrl.fileName() + (AUrl.hasFragment() ? u"#"_s + AUrl.fragment() : QString());
        return true;
    });
    // The last table row left the folders page active, the selection unfocused and BuFtp on, so
    // the context help resolves to vl-task.html#ftp.
    form.HelpBackupItemClick();
    form.HelpOverviewItemClick();
    form.LicenseItemClick();
    // The opener holds a reference to the local list, so it must be removed before the test
    // returns.
    SetHelpOpener(nullptr);
    ProgramPath = savedPath;
    EXPECT_EQ(opened, (QStringList{u"vl-task.html#ftp"_s, u"vl-task.html"_s, u"vl-info.html#license"_s}));
}

TEST_F(WindowActionsTest, OptionJumps)
{
    TBackupForm form;
    QStringList names;
    // The list needs one item per option page, since the jump is checked through its ItemIndex as
    // well as through the active page.
    for (int i = 0; i < TBackupForm::kOptPageCount; ++i)
        names << u"page %1"_s.arg(i);
    form.lbOptions.SetItems(names);
    form.LogSettingsItemClick();
    EXPECT_EQ(form.pcMain.ActivePage(), TBackupForm::kMainPageOptions);
    EXPECT_EQ(form.lbOptions.ItemIndex(), TBackupForm::kOptLogSettings);
    EXPECT_EQ(form.pcOptions.ActivePage(), TBackupForm::kOptLogSettings);
    // Leaves the options page first, so the second jump has to switch the main page itself.
    form.pcMain.SetActivePage(TBackupForm::kMainPageDirs);
    form.TaskDescItemClick();
    EXPECT_EQ(form.pcMain.ActivePage(), TBackupForm::kMainPageOptions);
    EXPECT_EQ(form.pcOptions.ActivePage(), TBackupForm::kOptDescription);
}

// The destination combo's edit menu: what is offered, and which commands
// change the task.
TEST_F(WindowActionsTest, DestinationEditMenu)
{
    TBackupForm form;
    QString clipboard;
    // A local string takes the clipboard's place, which keeps the test independent of the
    // desktop's clipboard.
    form.ClipboardText = [&clipboard] { return clipboard; };
    form.SetClipboardText = [&clipboard](const QString &AText) { clipboard = AText; };
    form.BuZiel.SetItems({u"/mnt/backup/daily"_s});
    form.BuZiel.SetText(u"/mnt/backup/daily"_s);

    // Packs the five states into one string in the order cut, copy, paste, delete, clear list, so
    // a failure shows the whole menu at once.
    const auto enabled = [&form] {
        QString s;
        for (TMenuItemState *item : {form.miCutText, form.miCopyText, form.miPasteText, form.miDeleteText,
                                     form.miClearList})
            s += item->Enabled() ? u'1' : u'0';
        return s;
    };
    form.BuZielSelStart = 4;
    form.BuZielSelLength = 0;
    form.pmComboBoxPopup();
    // No selection, an empty clipboard and a list holding nothing beyond the current text leave no
    // command with anything to do.
    EXPECT_EQ(enabled(), u"00000"_s);
    form.BuZielSelLength = 7; // "backup/"
    clipboard = u"x"_s;
    // A second item gives "Clear whole list" something to remove; the selection and the clipboard
    // text set above enable the other four.
    form.BuZiel.SetItems({u"/mnt/backup/daily"_s, u"/srv/other"_s});
    form.pmComboBoxPopup();
    EXPECT_EQ(enabled(), u"11111"_s);

    struct TCase {
        const char *Label;
        TMenuItemState *Item;
        QString Text, Clipboard;
        TEditStatus Status;
    };
    const TCase cases[] = {
        {"copy", form.miCopyText, u"/mnt/backup/daily"_s, u"backup/"_s, TEditStatus::esSaved},
        {"cut", form.miCutText, u"/mnt/daily"_s, u"backup/"_s, TEditStatus::esChanged},
        {"delete", form.miDeleteText, u"/mnt/daily"_s, u"x"_s, TEditStatus::esChanged},
        {"paste", form.miPasteText, u"/mnt/xdaily"_s, u"x"_s, TEditStatus::esChanged},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        form.BuZiel.SetText(u"/mnt/backup/daily"_s);
        // Starting from esSaved ties a later esChanged to the click. Copy must leave the status
        // alone, while the commands that alter the text must set it.
        form.SetEditStatus(TEditStatus::esSaved);
        // Counting from 0, positions 5 to 11 of "/mnt/backup/daily" are "backup/". Removing them
        // gives "/mnt/daily"; pasting "x" over them gives "/mnt/xdaily".
        form.BuZielSelStart = 5;
        form.BuZielSelLength = 7;
        clipboard = u"x"_s;
        c.Item->Click();
        EXPECT_EQ(form.BuZiel.Text(), c.Text);
        EXPECT_EQ(clipboard, c.Clipboard);
        EXPECT_EQ(form.EditStatus, c.Status);
    }

    // "Clear whole list" keeps only the current text, after asking.
    test::TMessageRecorder boxes;
    // Refusing must leave both items in place. The second click asks again, which is why the
    // question appears twice in Texts.
    boxes.Answer = mrNo;
    form.BuZiel.SetText(u"/srv/other"_s);
    form.miClearList->Click();
    EXPECT_EQ(form.BuZiel.Items(), (QStringList{u"/mnt/backup/daily"_s, u"/srv/other"_s}));
    boxes.Answer = mrYes;
    form.miClearList->Click();
    EXPECT_EQ(boxes.Texts, (QStringList{u"Remove all items from list?"_s, u"Remove all items from list?"_s}));
    EXPECT_EQ(form.BuZiel.Items(), QStringList{u"/srv/other"_s});
    // The surviving text has moved from second to first place in the list, so the selection has to
    // follow it to index 0.
    EXPECT_EQ(form.BuZiel.ItemIndex(), 0);
}

} // namespace
