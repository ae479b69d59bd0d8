// VlStarter's main window without widgets: groups, task lists, delay and
// run state, the edit command line, desktop shortcuts, log names and the
// mail box.
#include "starter/StarterMain.h"

#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "common/PasswordAnswers.h"
#include "common/RecordingViewer.h"
#include "common/TestUtils.h"
#include "starter/FakeVelkor.h"

#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ShellUtils.h"
#include "schedule/CommandLines.h"
#include "schedule/ShortcutDialog.h"
#include "schedule/TaskScheduleDialog.h"
#include "ui/EditHistList.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"
#include "ui/ListDialogViews.h"
#include "ui/TextViewer.h"
#include "ui/WindowMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <functional>

#include <unistd.h>

using namespace vl;
using namespace vl::StarterMain;

namespace {

// Answers the one-line input (add group) and runs a script on the group
// list editor.
class TGroupViews : public THeadlessListDialogViews, public THeadlessInputDialogViews {
public:
    // Registers the object as the view of both dialog families, so dialogs opened by the form end
    // up in the overrides below. It has to live as long as the test clicks buttons that open them.
    TGroupViews()
    {
        SetListDialogViews(this);
        SetInputDialogViews(this);
    }
    // Takes the registration back before the object is gone. Both are set to null whoever is
    // registered at that moment, so two of these objects should not overlap.
    ~TGroupViews() override
    {
        SetListDialogViews(nullptr);
        SetInputDialogViews(nullptr);
    }
    // Used up from the front, one text for each input dialog.
    QStringList InputAnswers;
    // The script has to close the dialog itself with CloseModal(mrOk), or its changes are not
    // confirmed.
    std::function<void(TEditHistListDialog &)> OnEditList;

    // With no answer left it returns before CloseModal, so nothing is entered and nothing
    // confirmed.
    void ExecuteInputText(TInputTextDialog &D) override
    {
        if (InputAnswers.isEmpty())
            return;
        D.TextFeld.SetText(InputAnswers.takeFirst());
        D.CloseModal(mrOk);
    }
    void ExecuteEditHistList(TEditHistListDialog &D) override
    {
        if (OnEditList)
            OnEditList(D);
    }
};

// Several files at once from the multi-select picker.
class TMultiFileDialogs : public test::TFileDialogs {
public:
    QList<QStringList> Choices;
    // The request is recorded before Choices is looked at, so a cancelled dialog shows up in
    // OpenAsked too. False stands for Cancel and leaves AFiles as it was.
    bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFiles) override
    {
        OpenAsked.push_back(ARequest);
        if (Choices.isEmpty())
            return false;
        AFiles = Choices.takeFirst();
        return true;
    }
};

QStringList L(std::initializer_list<const char *> ATexts)
{
    QStringList list;
    for (const char *text : ATexts)
        list << QString::fromUtf8(text);
    return list;
}

// Adds the files as checked entries. The paths used with it mostly name no real file, which does
// not matter here because the group is not loaded from a settings file. The caller gets ownership
// and moves the group into a form.
std::unique_ptr<TTaskProperties> Group(const QString &ADesc, const QStringList &AFiles = {})
{
    auto group = std::make_unique<TTaskProperties>(ADesc);
    for (const QString &file : AFiles)
        group->AddTask(file, true);
    return group;
}

// Gives a test a form with the groups Daily at index 0 (two tasks) and Weekly at index 1 (one
// task), with Daily shown. The test framework builds a new fixture object for each test, so
// changes to the groups do not carry over.
class StarterWindow : public ::testing::Test {
protected:
    // FormCreate is not called, so no settings file is read; groups, index and program path are
    // put in by hand before the first group is shown.
    void SetUp() override
    {
        Form.Groups.push_back(Group(QStringLiteral("Daily"), {QStringLiteral("/t/a.buj"), QStringLiteral("/t/b.buj")}));
        Form.Groups.push_back(Group(QStringLiteral("Weekly"), {QStringLiteral("/t/w.buj")}));
        Form.TaskIndex = 0;
        // Edit starts this instead of the main program.
        Form.VlPath = QStringLiteral("/bin/true");
        Form.ShowGroup(0);
    }
    QStringList ListTexts() const { return Form.lbTasks.Texts(); }

    TMainForm Form;
};

} // namespace

// ---------------------------------------------------------------------------
// Showing and storing a group

TEST_F(StarterWindow, ShowAndStoreKeepEveryFieldAndAskWithoutStoredPassword)
{
    // The first row is the special one: with no password there is nothing fixed to use, so
    // PwdPrompt=false is shown as a question and written back as true. In the other two rows the
    // stored choice is kept.
    struct TCase {
        const char *Pwd;
        bool PwdPrompt;
        bool PromptShown;   // rbPrompt after ShowGroup
        bool PromptStored;  // PwdPrompt after StoreGroup
    };
    const TCase cases[] = {
        {"", false, true, true},       // nothing stored: always asked
        {"secret", false, false, false},
        {"secret", true, true, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Pwd) + (c.PwdPrompt ? " prompt" : " fixed"));
        // Weekly is filled while Daily is shown. Leaving a group stores its controls, so changing
        // the shown group directly would be overwritten at the next switch; the pass therefore
        // ends by going back to group 0.
        TTaskProperties &g = *Form.Groups[1];
        g.User = QStringLiteral("DOM\\backup");
        g.Pwd = QString::fromUtf8(c.Pwd);
        g.PwdPrompt = c.PwdPrompt;
        g.AltLogDir = QStringLiteral("/var/log/x y");
        g.NoSplash = true;
        g.PlaySound = true;
        g.ParProc = true;
        g.RunAs = true;
        g.StartDelay = 15;
        g.Delay = 42;
        g.Status = 3;
        // The flag is what follows the last "|". "/t/x|y.buj|1" is thus the file "/t/x|y.buj",
        // checked, and the list must show it with its own "|".
        g.Tasks = {QStringLiteral("/t/1.buj|1"), QStringLiteral("/t/2.buj|0"), QStringLiteral("/t/x|y.buj|1")};
        // A copy, because StoreGroup writes into the same object and the old values would be lost
        // for the comparison.
        const TTaskProperties before = g;

        Form.GroupCloseUp(1);
        EXPECT_EQ(Form.TaskIndex, 1);
        EXPECT_EQ(Form.LastTask, QStringLiteral("Weekly"));
        EXPECT_EQ(Form.rbPrompt.Checked(), c.PromptShown);
        EXPECT_EQ(Form.rbFixed.Checked(), !c.PromptShown);
        EXPECT_EQ(Form.UserPwd, before.Pwd);
        EXPECT_EQ(Form.edUser.Text(), before.User);
        EXPECT_TRUE(Form.edWait.Visible()); // mode 3 shows the display time
        EXPECT_EQ(ListTexts(), (L({"/t/1.buj", "/t/2.buj", "/t/x|y.buj"})));
        EXPECT_FALSE(Form.lbTasks.Checked(1));
        EXPECT_EQ(Form.lbTasks.ItemIndex(), 0);

        Form.StoreGroup();
        EXPECT_EQ(g.User, before.User);
        EXPECT_EQ(g.Pwd, before.Pwd);
        EXPECT_EQ(g.PwdPrompt, c.PromptStored);
        EXPECT_EQ(g.AltLogDir, before.AltLogDir);
        EXPECT_EQ(g.NoSplash, before.NoSplash);
        EXPECT_EQ(g.PlaySound, before.PlaySound);
        EXPECT_EQ(g.ParProc, before.ParProc);
        EXPECT_EQ(g.RunAs, before.RunAs);
        EXPECT_EQ(g.StartDelay, before.StartDelay);
        EXPECT_EQ(g.Delay, before.Delay);
        EXPECT_EQ(g.Status, before.Status);
        EXPECT_EQ(g.Tasks, before.Tasks);
        Form.GroupCloseUp(0);
    }
}

// The User... calls act for the user and run the window's handlers. Nothing calls StoreGroup here:
// selecting another group has to store what the controls hold for Daily before Weekly's values
// replace it.
TEST_F(StarterWindow, SwitchingGroupsKeepsWhatWasTypedAndStatusModesShowTheDisplayTime)
{
    Form.edUser.UserEdit(QStringLiteral("operator"));
    Form.lbTasks.UserCheck(1, false);
    Form.cbStatus.UserSelect(0);
    EXPECT_FALSE(Form.edWait.Visible());
    Form.cbStatus.UserSelect(1);
    EXPECT_TRUE(Form.edWait.Visible());
    Form.cbGroups.UserSelect(1);
    EXPECT_EQ(Form.TaskIndex, 1);
    EXPECT_EQ(ListTexts(), L({"/t/w.buj"}));
    EXPECT_EQ(Form.Groups[0]->User, QStringLiteral("operator"));
    EXPECT_EQ(Form.Groups[0]->Status, 1);
    EXPECT_FALSE(Form.Groups[0]->IsChecked(1));
}

// A hand-edited mode outside the list shows as the default one and is
// stored as that, never as "no item".
TEST_F(StarterWindow, StatusOutsideTheListShowsAndStoresTheDefault)
{
    // Modes 0 to 4 exist. 0 and 4 are the ends of the list and stay as they are, while -1, 5 and
    // 99 lie outside and become 1, both in the box and in the group after StoreGroup.
    const std::pair<int, int> cases[] = {{-1, 1}, {5, 1}, {99, 1}, {0, 0}, {4, 4}};
    for (const auto &[stored, shown] : cases) {
        SCOPED_TRACE(stored);
        TTaskProperties &g = *Form.Groups[1];
        g.Status = stored;
        Form.GroupCloseUp(1);
        EXPECT_EQ(Form.cbStatus.ItemIndex(), shown);
        // The display time has to follow the mode that is shown, not the one that was stored: for
        // 99 it is decided by mode 1.
        EXPECT_EQ(Form.edWait.Visible(), StatusAddsWait(shown));
        Form.StoreGroup();
        EXPECT_EQ(g.Status, shown);
        Form.GroupCloseUp(0);
    }
}

TEST_F(StarterWindow, PasswordRadioButtonsAskForAFixedPasswordOrForgetIt)
{
    // Answers the password question. As long as Typed is empty the question counts as cancelled,
    // which the first click relies on.
    test::TNewPassword answers;
    Form.edUser.UserEdit(QStringLiteral("backup"));
    // Fixed without a password asks; Cancel goes back to the question.
    Form.rbFixed.UserClick();
    EXPECT_EQ(answers.Titles, L({"User name: backup"}));
    EXPECT_TRUE(Form.rbPrompt.Checked());
    EXPECT_TRUE(Form.UserPwd.isEmpty());

    answers.Typed = QStringLiteral("pw");
    Form.rbFixed.UserClick();
    EXPECT_TRUE(Form.rbFixed.Checked());
    EXPECT_EQ(Form.UserPwd, QStringLiteral("pw"));
    Form.StoreGroup();
    EXPECT_FALSE(Form.Groups[0]->PwdPrompt);
    EXPECT_EQ(Form.Groups[0]->Pwd, QStringLiteral("pw"));

    Form.rbPrompt.UserClick();
    // Going back to the question forgets the password in the window, so a fixed one has to be
    // typed again afterwards.
    EXPECT_TRUE(Form.UserPwd.isEmpty());

    answers.Typed = QStringLiteral("other");
    // The button asks for a password although the question is selected at this point, and a typed
    // one switches the window over to the fixed password.
    Form.btnPwd.UserClick();
    EXPECT_TRUE(Form.rbFixed.Checked());
    EXPECT_EQ(Form.UserPwd, QStringLiteral("other"));

    // No account given: the backups run under the user's own, which the
    // question names.
    const QString savedUser = CurrentUserName;
    CurrentUserName = QStringLiteral("ann");
    answers.Titles.clear();
    // A single blank counts as no account, so the name in the question is "ann" and not a blank.
    Form.edUser.UserEdit(QStringLiteral(" "));
    Form.btnPwd.UserClick();
    EXPECT_EQ(answers.Titles, L({"User name: ann"}));
    CurrentUserName = savedUser;
}

// ---------------------------------------------------------------------------
// Groups

TEST_F(StarterWindow, AddGroupAppendsANewOneOrOffersTheExistingOne)
{
    test::TMessageRecorder boxes;
    TGroupViews views;
    // Typed before the new group is added; the check on Groups[0] below shows that adding stores
    // the shown group first.
    Form.edUser.UserEdit(QStringLiteral("typed"));

    views.InputAnswers = {QStringLiteral("Monthly")};
    Form.btnAddGroup.UserClick();
    ASSERT_EQ(Form.Groups.size(), 3u);
    EXPECT_EQ(Form.TaskIndex, 2);
    EXPECT_EQ(Form.cbGroups.Items(), (L({"Daily", "Weekly", "Monthly"})));
    EXPECT_EQ(Form.cbGroups.ItemIndex(), 2);
    EXPECT_EQ(Form.lbTasks.Count(), 0);
    EXPECT_EQ(Form.Groups[2]->Delay, 5);
    // What was typed for the group shown before stays with it.
    EXPECT_EQ(Form.Groups[0]->User, QStringLiteral("typed"));

    // Matches "Weekly" although the case differs. Yes then shows the existing group at index 1 and
    // the number of groups stays at 3.
    views.InputAnswers = {QStringLiteral("weekly")};
    boxes.Answer = mrYes;
    Form.btnAddGroup.UserClick();
    EXPECT_EQ(Form.Groups.size(), 3u);
    EXPECT_EQ(Form.TaskIndex, 1);
    EXPECT_EQ(boxes.Texts, L({"Group \"Weekly\" already exists - Edit?"}));

    // "DAILY" would lead to group 0, but after No the window stays with group 1 and adds nothing.
    views.InputAnswers = {QStringLiteral("DAILY")};
    boxes.Answer = mrNo;
    Form.btnAddGroup.UserClick();
    EXPECT_EQ(Form.Groups.size(), 3u);
    EXPECT_EQ(Form.TaskIndex, 1);
}

TEST_F(StarterWindow, EditingTheGroupListRenamesRemovesAndRefillsAnEmptyList)
{
    TGroupViews views;
    // Kept to show that the group left over is the same object and not a new one with copied
    // values. Moving a unique_ptr inside the vector does not move the group, so the pointer stays
    // good.
    TTaskProperties *weekly = Form.Groups[1].get();
    views.OnEditList = [](TEditHistListDialog &D) {
        // Removing row 0 lets Weekly move up, so the following rename at row 0 concerns Weekly.
        // The form has to link the renamed row to its group although both text and position have
        // changed.
        D.lbHistList.SetItemIndex(0);
        D.lbHistList.SetSelected(0, true);
        D.Remove();
        D.lbHistList.SetString(0, QStringLiteral("Every week"));
        D.lbHistList.SetItemIndex(0);
        D.CloseModal(mrOk);
    };
    Form.btnEditGroups.UserClick();
    ASSERT_EQ(Form.Groups.size(), 1u);
    EXPECT_EQ(Form.Groups[0].get(), weekly);
    EXPECT_EQ(weekly->Desc, QStringLiteral("Every week"));
    // The group was at index 1 before; its Index must follow the new position. Its tasks are shown
    // now, because the group that was on display is gone.
    EXPECT_EQ(weekly->Index, 0);
    EXPECT_EQ(Form.TaskIndex, 0);
    EXPECT_EQ(Form.cbGroups.Items(), L({"Every week"}));
    EXPECT_EQ(ListTexts(), L({"/t/w.buj"}));

    views.OnEditList = [](TEditHistListDialog &D) {
        D.lbHistList.SetSelected(0, true);
        D.Remove();
        D.CloseModal(mrOk);
    };
    Form.btnEditGroups.UserClick();
    ASSERT_EQ(Form.Groups.size(), 1u);
    // An emptied list is filled with one fresh group, so TaskIndex 0 still has a group behind it.
    EXPECT_EQ(Form.Groups[0]->Desc, QStringLiteral("New group"));
    EXPECT_EQ(Form.TaskIndex, 0);
    EXPECT_EQ(Form.lbTasks.Count(), 0);
}

// ---------------------------------------------------------------------------
// Task list

TEST_F(StarterWindow, AddingSeveralTasksChecksThemAndRemembersTheFolder)
{
    TMultiFileDialogs files;
    // LastDir is still empty at this point, so the first dialog opens in JobDir. After files have
    // been picked their folder takes over.
    Form.JobDir = QStringLiteral("/home/u/Documents/Velkor/");
    // One inner list is the answer to one dialog, here two files picked together. The second
    // dialog finds no answer left and is cancelled.
    files.Choices = {{QStringLiteral("/data/jobs/c.buj"), QStringLiteral("/data/jobs/d e.buj")}};
    Form.btnAddTask.UserClick();
    ASSERT_EQ(files.OpenAsked.size(), 1u);
    EXPECT_TRUE(files.OpenAsked[0].MultiSelect);
    EXPECT_EQ(files.OpenAsked[0].InitialDir, Form.JobDir);
    EXPECT_EQ(files.OpenAsked[0].Filter, QStringLiteral("Backup tasks|*.buj|all|*.*"));
    EXPECT_EQ(ListTexts(), (L({"/t/a.buj", "/t/b.buj", "/data/jobs/c.buj", "/data/jobs/d e.buj"})));
    EXPECT_TRUE(Form.lbTasks.Checked(2));
    EXPECT_TRUE(Form.lbTasks.Checked(3));
    EXPECT_EQ(Form.LastDir, QStringLiteral("/data/jobs"));

    // Cancel adds nothing; the next dialog opens in the remembered folder.
    Form.btnAddTask.UserClick();
    ASSERT_EQ(files.OpenAsked.size(), 2u);
    EXPECT_EQ(files.OpenAsked[1].InitialDir, QStringLiteral("/data/jobs"));
    EXPECT_EQ(Form.lbTasks.Count(), 4);
}

TEST_F(StarterWindow, RemoveUpAndDownMoveTheSelection)
{
    struct TCase {
        const char *Name;
        int Selected;
        // A pointer to the command lets one loop run the three handlers. The call needs
        // parentheses around Form.*c.Command, since a call binds tighter than ".*".
        void (TMainForm::*Command)();
        QStringList Rows;
        int SelectedAfter;
    };
    const QStringList start = L({"/t/0", "/t/1", "/t/2"});
    // After a removal the selection keeps its row number or, if that is gone, takes the new last
    // row: row 1 stays 1, while row 2 of three becomes 1. Moving takes the selection along, and at
    // either end nothing changes.
    const TCase cases[] = {
        {"remove middle", 1, &TMainForm::RemoveTaskClick, L({"/t/0", "/t/2"}), 1},
        {"remove last", 2, &TMainForm::RemoveTaskClick, L({"/t/0", "/t/1"}), 1},
        {"remove nothing selected", -1, &TMainForm::RemoveTaskClick, start, -1},
        {"up", 2, &TMainForm::UpClick, L({"/t/0", "/t/2", "/t/1"}), 1},
        {"up at the top", 0, &TMainForm::UpClick, start, 0},
        {"down", 0, &TMainForm::DownClick, L({"/t/1", "/t/0", "/t/2"}), 1},
        {"down at the bottom", 2, &TMainForm::DownClick, start, 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The rows are set anew for each case, because the command before may have removed or
        // moved some of them.
        TStringList items(start);
        Form.lbTasks.SetItems(items);
        Form.lbTasks.SetChecked(0, true); // the check mark moves with its row
        Form.lbTasks.SetItemIndex(c.Selected);
        (Form.*c.Command)();
        EXPECT_EQ(ListTexts(), c.Rows);
        EXPECT_EQ(Form.lbTasks.ItemIndex(), c.SelectedAfter);
        // "/t/0" was the checked row, so its mark is looked for where the row is now: after "down"
        // that is row 1. The row is in the result of each case, and the ASSERT keeps -1 out of
        // Checked().
        const int row0 = int(ListTexts().indexOf(QStringLiteral("/t/0")));
        ASSERT_GE(row0, 0);
        EXPECT_TRUE(Form.lbTasks.Checked(row0));
    }
}

// ---------------------------------------------------------------------------
// Delay and run state

TEST_F(StarterWindow, DelayControlsFollowParallelProcessingAndTheValue)
{
    // Daily has no parallel processing and no delay. The clicks below build on each other from
    // this state, so their order matters.
    EXPECT_FALSE(Form.cbParallel.Checked());
    EXPECT_FALSE(Form.cbStartDelay.Enabled());
    EXPECT_FALSE(Form.edStartDelay.Enabled());

    Form.cbParallel.UserClick();
    EXPECT_TRUE(Form.cbStartDelay.Enabled());
    EXPECT_TRUE(Form.edStartDelay.Enabled());
    // Parallel processing makes the delay usable but does not switch it on, as the value is still
    // 0.
    EXPECT_FALSE(Form.cbStartDelay.Checked());

    // On at 0: a useful delay.
    Form.cbStartDelay.UserClick();
    EXPECT_TRUE(Form.cbStartDelay.Checked());
    // Switching on with 0 would mean no delay at all, so 20 is put in.
    EXPECT_EQ(Form.edStartDelay.Value(), 20);
    // Off: no delay.
    Form.cbStartDelay.UserClick();
    EXPECT_EQ(Form.edStartDelay.Value(), 0);
    // A value typed switches the box.
    Form.edStartDelay.UserEdit(QStringLiteral("35"));
    EXPECT_TRUE(Form.cbStartDelay.Checked());
    // The box and the value drive each other. A typed 35 switches the box on, and that must not
    // put in the 20 it uses when clicked at 0.
    EXPECT_EQ(Form.edStartDelay.Value(), 35);
    Form.StoreGroup();
    EXPECT_EQ(Form.Groups[0]->StartDelay, 35);
    EXPECT_TRUE(Form.Groups[0]->ParProc);

    // A stored delay shows the box on; the range ends at 3600.
    Form.Groups[1]->ParProc = true;
    Form.Groups[1]->StartDelay = 10;
    Form.GroupCloseUp(1);
    EXPECT_TRUE(Form.cbStartDelay.Checked());
    Form.edStartDelay.SetValue(5000);
    // SetValue cuts 5000 down to the upper limit; it neither refuses the value nor keeps the old
    // one.
    EXPECT_EQ(Form.edStartDelay.Value(), 3600);
}

TEST_F(StarterWindow, ARunningGroupDisablesGroupTaskStartAndEditCommands)
{
    TGroupViews views;
    TMultiFileDialogs files;
    // Set by hand, so no program is started; UpdateRunState derives the state of the buttons from
    // it.
    Form.Running = true;
    Form.UpdateRunState();
    // The controls have different types, and a braced list needs one common type, hence the casts
    // to the base class.
    for (TControlState *c : {static_cast<TControlState *>(&Form.cbGroups), static_cast<TControlState *>(&Form.btnAddGroup),
                             static_cast<TControlState *>(&Form.btnEditGroups), static_cast<TControlState *>(&Form.lbTasks),
                             static_cast<TControlState *>(&Form.btnAddTask), static_cast<TControlState *>(&Form.btnRemoveTask),
                             static_cast<TControlState *>(&Form.btnUp), static_cast<TControlState *>(&Form.btnDown),
                             static_cast<TControlState *>(&Form.btnEdit), static_cast<TControlState *>(&Form.btnStart),
                             static_cast<TControlState *>(&Form.btnQuit)})
        EXPECT_FALSE(c->Enabled());
    // Called in code they change nothing either.
    views.InputAnswers = {QStringLiteral("New")};
    // Both dialogs have an answer ready that would be accepted. That groups and tasks stay the
    // same and OpenAsked stays empty shows that the commands stop before they ask.
    files.Choices = {{QStringLiteral("/x.buj")}};
    Form.GroupCloseUp(1);
    Form.AddGroupClick();
    Form.AddTaskClick();
    // Selects a row, so that RemoveTaskClick would have something to remove if it did not stop.
    Form.lbTasks.SetItemIndex(0);
    Form.RemoveTaskClick();
    EXPECT_EQ(Form.TaskIndex, 0);
    EXPECT_EQ(Form.Groups.size(), 2u);
    EXPECT_EQ(ListTexts(), (L({"/t/a.buj", "/t/b.buj"})));
    EXPECT_TRUE(files.OpenAsked.empty());

    Form.Running = false;
    Form.UpdateRunState();
    EXPECT_TRUE(Form.cbGroups.Enabled());
    EXPECT_TRUE(Form.btnStart.Enabled());
    EXPECT_TRUE(Form.lbTasks.Enabled());
}

TEST_F(StarterWindow, EditOfAnEmptyGroupOrWithoutTheMainProgramSaysSo)
{
    test::TMessageRecorder boxes;
    // Emptied while Daily is shown; the switch that follows then brings the empty list into the
    // window.
    Form.Groups[1]->Tasks.clear();
    Form.GroupCloseUp(1);
    Form.btnEdit.UserClick();
    EXPECT_EQ(boxes.Texts, L({"No backup tasks specified!"}));

    boxes.Texts.clear();
    // Daily has tasks, so after the switch back the missing program is what stops the command.
    Form.VlPath.clear();
    Form.GroupCloseUp(0);
    Form.btnEdit.UserClick();
    EXPECT_EQ(boxes.Texts, L({"\"Velkor\" not found on this system!"}));
}

// ---------------------------------------------------------------------------
// The edit command line, through the shell as the child starts

TEST(StarterEditCommand, EveryWordReachesTheMainProgramWhole)
{
    // The blank in the folder name is meant: it puts the program path itself to the test as well.
    const QString dir = test::MakeTempDir(QStringLiteral("edit cmd"));
    const QString out = dir + QStringLiteral("/args");
    // Stands in for the main program: one argument a line.
    const QString program = dir + QStringLiteral("/main prog");
    // The script writes each argument it receives on a line of its own. A word that the shell
    // split, joined or expanded would change the number or the text of the lines.
    test::WriteBytes(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$VL_ARGS_OUT\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    struct TCase {
        QString LogDir;
        QString Task;
    };
    // Blanks would split a word, "$HOME" and the backquotes would be expanded even inside double
    // quotes, and ";", "&" and "|" would end the command. The quote characters and the backslash
    // test the quoting itself.
    const TCase cases[] = {
        {QString(), dir + QStringLiteral("/plain.buj")},
        {dir + QStringLiteral("/logs with blank"), dir + QStringLiteral("/a task.buj")},
        {dir + QStringLiteral("/cost $HOME `id` x"), dir + QStringLiteral("/it's \"q\" $x.buj")},
        {QStringLiteral("/tmp/a;b&c|d"), QStringLiteral("/tmp/back\\slash.buj")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.LogDir.toStdString() + " | " + c.Task.toStdString());
        const QString cmd = EditCommandLine(program, c.LogDir, c.Task);
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The output file goes through the environment, so it does not add a word to the command
        // line under test.
        env.insert(QStringLiteral("VL_ARGS_OUT"), out);
        sh.setProcessEnvironment(env);
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), cmd});
        ASSERT_TRUE(sh.waitForFinished(10000));
        ASSERT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
        QStringList expected{QStringLiteral("/startapp:vlstarter")};
        // An empty log folder must leave the word out altogether; a bare "/logdir:" would show up
        // as an extra line.
        if (!c.LogDir.isEmpty())
            expected << QStringLiteral("/logdir:") + c.LogDir;
        expected << c.Task << QStringLiteral("/edit");
        // SkipEmptyParts drops the empty piece behind the last line break.
        EXPECT_EQ(QString::fromUtf8(test::ReadBytes(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    }
}

// ---------------------------------------------------------------------------
// Desktop shortcut

TEST_F(StarterWindow, ShortcutIsWrittenOnceAskedAndReadsBackItsOptions)
{
    test::TMessageRecorder boxes;
    const QString desktop = ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(desktop.isEmpty());
    QDir().mkpath(desktop);
    // The blanks and the "$" have to survive the quoting in the desktop file. The test does not
    // create the folder "with blank": the shortcut just names the file.
    Form.IniName = test::MakeTempDir(QStringLiteral("ini $dir")) + QStringLiteral("/with blank/my.ini");
    Form.IniArg = Form.IniName;
    QString given;
    // Plays the user: keeps the options the dialog was given, picks both groups and shutdown, and
    // presses OK. It refers to local variables, so it must not stay registered after the test; the
    // last line removes it.
    SetShortcutDialogView([&](TShortcutDialog &D) {
        given = GetStarterOptions(D);
        D.lbGroups.SetSelected(0, true);
        D.lbGroups.SetSelected(1, true);
        D.cbAction.SetItemIndex(kStarterShutdown);
        D.OKBtn.Click();
    });
    Form.btnShortcut.UserClick();
    // The settings file arrives as one item.
    EXPECT_TRUE(given.contains(QStringLiteral("/ini:") + Form.IniName)) << given.toStdString();

    const QString link = desktop + QStringLiteral("/Daily.desktop");
    QString target, args, workDir, desc;
    ASSERT_TRUE(ReadShellLink(link, target, args, workDir, desc)) << boxes.Texts.join(u'|').toStdString();
    EXPECT_EQ(desc, QStringLiteral("Daily"));
    EXPECT_FALSE(target.isEmpty());
    const QStringList words = SplitLinkArguments(args);
    EXPECT_TRUE(words.contains(QStringLiteral("/ini:") + Form.IniName)) << args.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("/force")));
    EXPECT_TRUE(words.contains(QStringLiteral("/logmode:1")));
    EXPECT_TRUE(words.contains(QStringLiteral("Daily")));
    EXPECT_TRUE(words.contains(QStringLiteral("Weekly")));

    // The dialog reads the arguments back as they were chosen.
    QStringList quoted;
    // Setup takes the arguments as one text, so words with a blank get their double quotes back
    // before they are joined.
    for (const QString &w : words)
        quoted << (w.contains(QLatin1Char(' ')) ? QLatin1Char('"') + w + QLatin1Char('"') : w);
    TShortcutDialog again;
    // "Other" is offered as a third group but not named in the arguments. Rows 0 and 1 alone being
    // selected shows that the names were matched.
    again.Setup(QString(), QString(), true, QStringLiteral("Daily,Weekly,Other"), QString(), quoted.join(u' '),
                QString());
    EXPECT_EQ(again.FIniPath, Form.IniName);
    EXPECT_EQ(again.cbAction.ItemIndex(), kStarterShutdown);
    EXPECT_TRUE(again.cbWriteLog.Checked());
    EXPECT_EQ(again.lbGroups.SelectedRows(), (QList<int>{0, 1}));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The checking tool is not installed everywhere; without it this part is passed over and the
    // test does not fail.
    if (!validator.isEmpty()) {
        QProcess p;
        p.start(validator, {link});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }

    // A shortcut that is there is replaced only after a Yes.
    const QByteArray first = test::ReadBytes(link);
    Form.edUser.UserEdit(QStringLiteral("changed"));
    // One group and no action, so a shortcut written now must differ from the first. Equal bytes
    // after No and different ones after Yes can then be told apart.
    SetShortcutDialogView([&](TShortcutDialog &D) {
        D.lbGroups.SetSelected(1, false);
        D.lbGroups.SetSelected(0, true);
        D.cbAction.SetItemIndex(kStarterNone);
        D.OKBtn.Click();
    });
    boxes.Answer = mrNo;
    boxes.Texts.clear();
    Form.btnShortcut.UserClick();
    EXPECT_EQ(boxes.Texts, L({"Replace existing desktop shortcut \"Daily\"?"}));
    EXPECT_EQ(test::ReadBytes(link), first);
    boxes.Answer = mrYes;
    Form.btnShortcut.UserClick();
    EXPECT_NE(test::ReadBytes(link), first);
    SetShortcutDialogView(nullptr);
}

// The run started by a shortcut reads the settings file the window was
// started with: a file named by "ini:" (absolute or relative), a folder's
// file, or without a value the default one and no "/ini:" at all.
TEST(StarterShortcutIni, TheShortcutsRunFindsTheGroupsOfTheWindow)
{
    test::TMessageRecorder boxes;
    const QString desktop = ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(desktop.isEmpty());
    QDir().mkpath(desktop);
    const QString dir = test::MakeTempDir(QStringLiteral("set tings"));
    // Two absolute values, a file and a folder, two relative ones, and a start without the
    // argument. Blanks in the folder names check that "/ini:" and its value stay one word.
    const QStringList args[] = {
        {QStringLiteral("/ini:") + dir + QStringLiteral("/custom.ini")},
        {QStringLiteral("/ini:") + dir + QStringLiteral("/folder/")},
        {QStringLiteral("/ini:mine")},
        {QStringLiteral("/ini:sub dir/other.cfg")},
        {},
    };
    for (const QStringList &arg : args) {
        SCOPED_TRACE(arg.join(u' ').toStdString());
        // Finds out which file the arguments lead to, so that the settings can be placed there
        // before the real window reads them.
        TMainForm probe;
        probe.FormCreate(arg);
        // A relative name would let PutFile write below the folder the tests are started in.
        ASSERT_TRUE(QFileInfo(probe.IniName).isAbsolute()) << probe.IniName.toStdString();
        test::PutFile(probe.IniName, "[Config]\nTaskCount=1\n[Task00]\nDescription=Nightly\n");

        TMainForm form;
        form.FormCreate(arg);
        ASSERT_EQ(form.Groups.size(), 1u);
        QString given;
        SetShortcutDialogView([&](TShortcutDialog &D) {
            given = GetStarterOptions(D);
            D.lbGroups.SetSelected(0, true);
            D.OKBtn.Click();
        });
        form.btnShortcut.UserClick();
        SetShortcutDialogView(nullptr);

        const QString link = desktop + QStringLiteral("/Nightly.desktop");
        QString target, linkArgs, workDir, desc;
        ASSERT_TRUE(ReadShellLink(link, target, linkArgs, workDir, desc)) << boxes.Texts.join(u'|').toStdString();
        const QStringList words = SplitLinkArguments(linkArgs);
        QStringList iniWords;
        for (const QString &w : words)
            if (w.startsWith(QStringLiteral("/ini:")))
                iniWords << w;
        if (arg.isEmpty()) {
            EXPECT_TRUE(iniWords.isEmpty()) << linkArgs.toStdString();
        } else {
            // An absolute value as the file itself; a relative one as given,
            // so the run keeps the settings folder of the window.
            const QString value = arg[0].mid(5);
            // The value is what follows the five characters of "/ini:". From "/ini:mine" it is
            // "mine" and must appear unchanged, while the folder "/.../folder/" must appear as the
            // full file name the probe found.
            const QString expected = QStringLiteral("/ini:") + (value.startsWith(u'/') ? probe.IniName : value);
            EXPECT_EQ(iniWords, QStringList{expected}) << linkArgs.toStdString();
            // The dialog read it back from the options it was given.
            EXPECT_TRUE(given.contains(expected)) << given.toStdString();
        }

        // The unattended run with the shortcut's words.
        TMainForm run;
        // The words of the shortcut take the place of the command line. They must lead to the same
        // file as the window's arguments, and the group's name must arrive in ConfigList.
        run.FormCreate(words);
        EXPECT_EQ(run.IniName, probe.IniName);
        ASSERT_EQ(run.Groups.size(), 1u);
        EXPECT_EQ(run.Groups[0]->Desc, QStringLiteral("Nightly"));
        EXPECT_EQ(run.ConfigList, QStringLiteral("Nightly"));
        // The next pass writes a shortcut of the same name; if this one stayed, the form would
        // first ask whether to replace it.
        QFile::remove(link);
    }
}

// ---------------------------------------------------------------------------
// Start

TEST(StarterStart, AFailedSaveIsReportedAndTheGroupRunsAllTheSame)
{
    test::TFakeVelkor fake;
    test::TMessageRecorder boxes;
    const QString dir = test::MakeTempDir(QStringLiteral("start"));
    const QString blocker = dir + QStringLiteral("/plain file");
    test::WriteBytes(blocker, "x");
    TMainForm form;
    form.VlPath = fake.Program;
    form.LogName = dir + QStringLiteral("/VlStarter.log");
    // Below a plain file: no one can write it, not even root.
    form.IniName = blocker + QStringLiteral("/VlStarter.ini");
    form.Groups.push_back(Group(QStringLiteral("Daily"), {dir + QStringLiteral("/a.buj")}));
    form.TaskIndex = 0;
    form.ShowGroup(0);
    // Proves beforehand that saving does fail with this file name. Otherwise a message after the
    // click could have another cause.
    ASSERT_ANY_THROW(form.SaveSettings());

    form.btnStart.UserClick();
    EXPECT_FALSE(boxes.Texts.isEmpty()) << "the failed save is reported";
    const QList<QStringList> calls = fake.Calls();
    // One call means the start went on after the message, and did so once.
    ASSERT_EQ(calls.size(), 1) << boxes.Texts.join(u'|').toStdString();
    EXPECT_TRUE(calls[0].contains(dir + QStringLiteral("/a.buj")));
    // The click comes back after the run, and the running state must be cleared by then.
    EXPECT_FALSE(form.Running);
}

// A run from the window goes into the starter's own log, failures included.
TEST(StarterStart, AWindowRunIsWrittenToTheStarterLog)
{
    test::TFakeVelkor fake;
    test::TMessageRecorder boxes;
    const QString dir = test::MakeTempDir(QStringLiteral("window run"));
    TMainForm form;
    form.VlPath = fake.Program;
    form.LogName = dir + QStringLiteral("/VlStarter.log");
    form.IniName = dir + QStringLiteral("/VlStarter.ini");
    const QString task = dir + QStringLiteral("/a-exit3.buj");
    form.Groups.push_back(Group(QStringLiteral("Daily"), {task}));
    form.TaskIndex = 0;
    form.ShowGroup(0);

    form.btnStart.UserClick();
    ASSERT_EQ(boxes.Texts.size(), 1);
    const QStringList lines = QString::fromUtf8(test::ReadBytes(form.LogName)).split(u'\n');
    // Eight pieces are a heading, the start, the group, the task, the error, the end and two empty
    // ones. The last empty piece is what follows the final line break, so the file ends with a
    // blank line.
    ASSERT_EQ(lines.size(), 8) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  ==> Start: ")));
    EXPECT_EQ(lines[2], QStringLiteral("  ->  Backup group: Daily - User name: "));
    EXPECT_EQ(lines[3], QStringLiteral("      Backup task: ") + task);
    // The text the user saw in the message box has to stand in the log word for word, behind the
    // error mark.
    EXPECT_EQ(lines[4], QStringLiteral("  *** ") + boxes.Texts[0]);
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("  ==> End: ")));
    EXPECT_EQ(lines.mid(6), (QStringList{QString(), QString()}));

    form.btnShowStarterLog.UserClick();
    // The log exists now, so showing it must not add a message to the one from the run.
    EXPECT_EQ(boxes.Texts.size(), 1) << boxes.Texts.join(u'|').toStdString();
}

// ---------------------------------------------------------------------------
// Log names

TEST(StarterTaskLog, LogNamesFollowTheTaskAndTheLogFolder)
{
    const QString dir = test::MakeTempDir(QStringLiteral("task logs"));
    const QString logDir = dir + QStringLiteral("/alt logs");
    QDir().mkpath(logDir);
    const QString dest = dir + QStringLiteral("/dest");
    QDir().mkpath(dest);
    // Writes a task file with the given lines in [Global] and returns its path, so a row of the
    // table can create its own task in place.
    const auto task = [&](const QString &AName, const QByteArray &AGlobal) {
        const QString file = dir + QLatin1Char('/') + AName;
        test::WriteBytes(file, "[Global]\r\n" + AGlobal);
        return file;
    };
    // Expected where the log folder is empty or does not exist.
    const QString defaultFolder = GetLogFolder();
    struct TCase {
        const char *Name;
        QString TaskFile;
        QString LogDir;
        QString Expected;
    };
    // For "Nightly Job.buj", "%TaskName%-run.log" becomes "Nightly Job-run.log" in the log folder.
    // "%dest%" is replaced although Destination comes after LogName in the file. An absolute name
    // does not use the log folder, and a task file that is missing gives no name at all.
    const TCase cases[] = {
        {"no task", QString(), logDir, QString()},
        {"missing task", dir + QStringLiteral("/gone.buj"), logDir, QString()},
        {"no LogName, log folder", task(QStringLiteral("n.buj"), "Destination=/x\r\n"), logDir,
         JoinPath(logDir, QStringLiteral("Velkor.log"))},
        {"no LogName, no log folder", task(QStringLiteral("n2.buj"), ""), QString(),
         JoinPath(defaultFolder, QStringLiteral("Velkor.log"))},
        {"task name in any case", task(QStringLiteral("Nightly Job.buj"), "LogName=%TaskName%-run.log\r\n"), logDir,
         JoinPath(logDir, QStringLiteral("Nightly Job-run.log"))},
        {"log folder missing", task(QStringLiteral("m.buj"), "LogName=m.log\r\n"),
         dir + QStringLiteral("/not there"), JoinPath(defaultFolder, QStringLiteral("m.log"))},
        {"absolute", task(QStringLiteral("a.buj"), "LogName=/var/tmp/abs.log\r\n"), logDir,
         QStringLiteral("/var/tmp/abs.log")},
        {"in the destination", task(QStringLiteral("d.buj"), "LogName=%dest%/%taskname%.log\r\nDestination=" + dest.toUtf8() + "\r\n"),
         logDir, dest + QStringLiteral("/d.log")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Both sides are cleaned, so a doubled slash at a joint does not count as a difference.
        EXPECT_EQ(QDir::cleanPath(TaskLogFileName(c.TaskFile, c.LogDir)),
                  c.Expected.isEmpty() ? QString() : QDir::cleanPath(c.Expected));
    }
    // The window asks with its log folder edit.
    TMainForm form;
    form.edLogDir.SetText(logDir);
    // "n.buj" was written by the table above and names no log, so the result is Velkor.log in the
    // folder taken from the edit.
    EXPECT_EQ(form.TaskLogFileName(dir + QStringLiteral("/n.buj")), JoinPath(logDir, QStringLiteral("Velkor.log")));
}

// ---------------------------------------------------------------------------
// Mail on errors

TEST_F(StarterWindow, MailBoxOpensTheSettingsOnlyWhileMailIsNotSetUp)
{
    int shown = 0;
    bool enableInDialog = true;
    bool ok = true;
    // The view reads ok and enableInDialog by reference, so the lines below steer the next dialog
    // by changing them. The counter shows which clicks opened a dialog at all.
    MailDlg::SetMailDialogView([&](MailDlg::TMailDialog &D) {
        ++shown;
        D.cbServer.SetText(QStringLiteral("smtp.example.org"));
        D.lbRecipients.SetItems(TStringList(QStringList{QStringLiteral("a@example.org")}));
        D.cbEnabled.SetChecked(enableInDialog);
        if (ok)
            D.OkClick();
        else
            D.CloseModal(mrCancel);
    });
    // Cancel switches the box off again.
    ok = false;
    Form.cbMail.UserClick();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(Form.cbMail.Checked());
    EXPECT_FALSE(Form.MailData.Enabled);

    // OK: the box follows what the dialog enabled.
    ok = true;
    enableInDialog = false;
    Form.cbMail.UserClick();
    // OK was pressed, yet the box stays off because the dialog itself left mail disabled.
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(Form.cbMail.Checked());
    enableInDialog = true;
    Form.cbMail.UserClick();
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(Form.cbMail.Checked());
    EXPECT_TRUE(Form.MailData.Enabled);
    EXPECT_EQ(Form.MailData.SMTP, QStringLiteral("smtp.example.org"));

    // Off just switches mail off; on again asks again.
    Form.cbMail.UserClick();
    EXPECT_FALSE(Form.MailData.Enabled);
    // Switching off clears the flag and keeps the server. The count still at 3 shows that no
    // dialog was opened for it.
    EXPECT_EQ(Form.MailData.SMTP, QStringLiteral("smtp.example.org"));
    EXPECT_EQ(shown, 3);
    Form.cbMail.UserClick();
    EXPECT_TRUE(Form.MailData.Enabled);
    EXPECT_EQ(shown, 4);

    // The settings button sets the box from the dialog.
    enableInDialog = false;
    Form.btnMail.UserClick();
    // Mail was on before this click, so both the box and the flag have to be taken back from what
    // the dialog returns.
    EXPECT_EQ(shown, 5);
    EXPECT_FALSE(Form.cbMail.Checked());
    EXPECT_FALSE(Form.MailData.Enabled);
    MailDlg::SetMailDialogView(nullptr);
}

// ---------------------------------------------------------------------------
// Logs, applications, scheduled tasks, help

namespace {

// Swaps the text viewer's window for a recorder, which adds one "title|file name" to Shown for a
// text that is displayed.
class StarterWindowLogs : public StarterWindow {
protected:
    void SetUp() override
    {
        StarterWindow::SetUp();
        SetTextViewerViewFactory([this](TShowTextDialog &ADialog) {
            return std::make_unique<test::TRecordingViewer>(
                ADialog, [this](const TShowTextDialog &D) { Shown << D.Title() + u'|' + D.TextName(); });
        });
    }
    void TearDown() override
    {
        // The viewer goes first: its recorder writes into Shown through this fixture and must not
        // outlive it. After that the factory is cleared, as it holds the same pointer.
        FreeTextViewer();
        SetTextViewerViewFactory({});
    }
    QStringList Shown;
};

} // namespace

TEST_F(StarterWindowLogs, BackupLogIsShownOrPickedAndStarterLogMustExist)
{
    test::TMessageRecorder boxes;
    test::TFileDialogs files;
    const QString dir = test::MakeTempDir(QStringLiteral("logs"));
    Form.ProgVersName = QStringLiteral("VlStarter (Version 4.4)");
    Form.AppPath = dir + QStringLiteral("/");

    // A group without tasks has no log.
    Form.Groups[1]->Tasks.clear();
    Form.GroupCloseUp(1);
    Form.btnShowLog.UserClick();
    EXPECT_EQ(boxes.Texts, L({"Log not available"}));
    EXPECT_TRUE(Shown.isEmpty());

    // A log that is not there yet: the user may pick one.
    const QString task = dir + QStringLiteral("/job.buj");
    test::WriteBytes(task, "[Global]\r\nLogName=job.log\r\n");
    // Task and folder are put into the controls and not into the group, so the log name has to be
    // worked out from what the window shows.
    Form.lbTasks.SetItems(TStringList(QStringList{task}));
    Form.edLogDir.SetText(dir);
    Form.btnShowLog.UserClick();
    ASSERT_EQ(files.OpenAsked.size(), 1u);
    EXPECT_EQ(files.OpenAsked[0].Title, QStringLiteral("Select log file"));
    EXPECT_EQ(files.OpenAsked[0].InitialDir, dir);
    // The dialog is preset with the folder and name of the log that was expected. No answer is
    // prepared, so it ends as cancelled and nothing is shown.
    EXPECT_EQ(files.OpenAsked[0].FileName, QStringLiteral("job.log"));
    EXPECT_TRUE(Shown.isEmpty());

    const QString log = dir + QStringLiteral("/job.log");
    test::WriteBytes(log, "Velkor - run\n  *** error\n");
    Form.btnShowLog.UserClick();
    // Still the one request from before: a log that exists is shown without asking.
    EXPECT_EQ(files.OpenAsked.size(), 1u);
    EXPECT_EQ(Shown, QStringList{Form.ProgVersName + u'|' + log});

    // The starter's own log.
    boxes.Texts.clear();
    Form.LogName = dir + QStringLiteral("/VlStarter.log");
    Form.btnShowStarterLog.UserClick();
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Log file not found: ") + Form.LogName});
    test::WriteBytes(Form.LogName, "VlStarter\n");
    // A different text from ProgVersName, because the two logs take their titles from different
    // places: the backup log from ProgVersName, the starter's log from the window caption.
    Form.Form.SetCaption(QStringLiteral("VlStarter caption"));
    Form.btnShowStarterLog.UserClick();
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[1], QStringLiteral("VlStarter caption|") + Form.LogName);
}

TEST_F(StarterWindow, LogButtonFollowsTheLogFolder)
{
    const QString dir = test::MakeTempDir(QStringLiteral("log folder"));
    struct TCase {
        QString Folder;
        bool Enabled;
    };
    // An empty folder leaves the button on, since the default folder is used then. A folder that
    // does not exist switches it off.
    const TCase cases[] = {{QString(), true}, {dir, true}, {dir + QStringLiteral("/missing"), false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Folder.toStdString());
        Form.edLogDir.UserEdit(c.Folder);
        EXPECT_EQ(Form.btnShowLog.Enabled(), c.Enabled);
        // The folder reaches the edit in two ways, by typing and by showing a group that has it
        // stored. The button has to follow in both.
        Form.Groups[1]->AltLogDir = c.Folder;
        Form.GroupCloseUp(1);
        EXPECT_EQ(Form.btnShowLog.Enabled(), c.Enabled);
        Form.GroupCloseUp(0);
    }
}

TEST_F(StarterWindow, ApplicationDialogGetsCopiesOfAccountAndPassword)
{
    Form.Groups[1]->User = QStringLiteral("backup");
    Form.Groups[1]->Pwd = QStringLiteral("stored");
    Form.Groups[1]->PwdPrompt = false;
    Form.GroupCloseUp(1);
    QString shownUser;
    SetAppDialogView([&](TAppDialog &D) {
        shownUser = D.edUser.Text();
        // Changed in the dialog and then cancelled. The window's own account and password must
        // stay as they were, which holds only if the dialog works on copies.
        D.edUser.SetText(QStringLiteral("someone else"));
        D.CloseModal(mrCancel);
    });
    Form.btnApp.UserClick();
    SetAppDialogView(nullptr);
    EXPECT_EQ(shownUser, QStringLiteral("backup"));
    EXPECT_EQ(Form.edUser.Text(), QStringLiteral("backup"));
    EXPECT_EQ(Form.UserPwd, QStringLiteral("stored"));
}

TEST_F(StarterWindow, ScheduledTaskCommandsNeedTheScheduler)
{
    test::TMessageRecorder boxes;
    Form.TaskSchedStatus = 5;
    for (TButtonState *button : {&Form.btnNewSched, &Form.btnEditSched}) {
        // Cleared before each click, so both buttons have to give the message themselves. The
        // expected text is asked for with the same status the form was given.
        boxes.Texts.clear();
        button->UserClick();
        EXPECT_EQ(boxes.Texts, QStringList{TaskSchedulerErrorText(5)});
    }
}

TEST_F(StarterWindow, EditAsksThePasswordOfAnotherAccountOnly)
{
    Form.Groups[1]->User = QStringLiteral("DOM\\vlnosuchuser");
    Form.GroupCloseUp(1);
    Form.Form.SetCaption(QStringLiteral("VlStarter"));
    // Another account needs its password; Cancel starts nothing.
    test::RunUnprivileged([&] {
        test::TPasswordAnswers answers;
        test::TMessageRecorder boxes;
        answers.Answer = mrCancel;
        Form.btnEdit.UserClick();
        // The recorded question is the window caption, a "|" and the text, which has to name both
        // the account and the task that would be started.
        EXPECT_EQ(answers.Questions,
                  QStringList{QStringLiteral("VlStarter|Enter the password for user \"DOM\\vlnosuchuser\"\r\nto start "
                                             "the backup task \"/t/w.buj\"")});
        EXPECT_TRUE(boxes.Texts.isEmpty());
        EXPECT_FALSE(Form.Running);
    });

    test::TPasswordAnswers answers;
    test::TMessageRecorder boxes;
    // Root starts another account without its password.
    if (::geteuid() == 0) {
        Form.btnEdit.UserClick();
        EXPECT_TRUE(answers.Questions.isEmpty());
    }
    // A stored password is used as it is.
    Form.GroupCloseUp(0);
    // Changed after the window has left Weekly: leaving stores the controls, and would write the
    // empty password back over this one.
    Form.Groups[1]->Pwd = QStringLiteral("pw");
    Form.Groups[1]->PwdPrompt = false;
    Form.GroupCloseUp(1);
    Form.btnEdit.UserClick();
    EXPECT_TRUE(answers.Questions.isEmpty());
    EXPECT_FALSE(Form.Running);
}

TEST(StarterWindowShow, AWindowWithoutGroupsGetsANewOne)
{
    TMainForm form;
    // Set before the window is shown, so the check mark seen below must have been taken over from
    // MailData by FormShow.
    form.MailData.Enabled = true;
    form.FormShow();
    ASSERT_EQ(form.Groups.size(), 1u);
    EXPECT_EQ(form.Groups[0]->Desc, QStringLiteral("New group"));
    EXPECT_EQ(form.TaskIndex, 0);
    EXPECT_EQ(form.cbGroups.Items(), QStringList{QStringLiteral("New group")});
    EXPECT_EQ(form.cbGroups.ItemIndex(), 0);
    EXPECT_TRUE(form.cbMail.Checked());
    // The new group has no password, so the window asks for one.
    EXPECT_TRUE(form.rbPrompt.Checked());
    EXPECT_FALSE(form.laVersion.Caption().isEmpty());
}

TEST_F(StarterWindow, HelpInfoAndHintReachTheUser)
{
    test::TMessageRecorder boxes;
    QStringList opened;
    // Takes the place of the system's browser and reports success, so nothing is opened while the
    // tests run.
    SetHelpOpener([&](const QUrl &AUrl) {
        opened << AUrl.toString();
        return true;
    });
    Form.btnHelp.UserClick();
    SetHelpOpener({});
    const QUrl page = HelpTopicUrl(QStringLiteral("vl-starter.html"));
    // The help page may be missing where the tests run. Then nothing must be opened, and the user
    // has to be told.
    if (QFileInfo::exists(page.toLocalFile())) {
        EXPECT_EQ(opened, QStringList{page.toString()});
    } else {
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Help is not available on this system!")});
    }

    boxes.Texts.clear();
    Form.ShowHint(QStringLiteral("The account the backups run under"));
    Form.ShowHint(QString());
    // One text after two calls: the empty hint opens no box.
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("The account the backups run under")});

    boxes.Texts.clear();
    // The program does not exist, so the information has to come up without it and still show the
    // starter's own date.
    Form.VlPath = QStringLiteral("/nonexistent/Velkor");
    Form.ProgVersDate = QStringLiteral("2026-12-13");
    Form.btnInfo.UserClick();
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains(QStringLiteral("2026-12-13")));
}
