// The task commands of the task window on real task files: new (by hand
// and by the wizard), open, save, save as with the read-only file, the
// schedules and the overwrite password, import, export, failed saves, and
// the Thunderbird task with a run of it.
#include "RunJobFixture.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupWizard.h"
#include "backup/run/MainServices.h"
#include "common/CutTaskFiles.h"
#include "common/FileDialogs.h"
#include "common/PasswordAnswers.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/TaskFiles.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "ui/ChoiceDialogs.h"
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogs.h"
#include "ui/ListDialogs.h"
#include "ui/ListTestViews.h"
#include "ui/ValueDialogViews.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace vl::test {
namespace {

using namespace Qt::StringLiterals;

// The result is a temporary list, so a caller can still append a computed line with <<, as the
// check of the Unicode section does for the line count. The items are read as UTF-8.
QStringList L(std::initializer_list<const char *> AItems)
{
    QStringList out;
    for (const char *item : AItems)
        out << QString::fromUtf8(item);
    return out;
}

// Records every box; a question is answered by the first rule whose text
// it contains, else as nobody were there (No or Cancel).
class TAnswers : public IMessageService {
public:
    // Constructing the object makes it the program's message service. The destructor sets null and
    // does not restore a former service, so two of these must not overlap in time.
    TAnswers() { SetMessageService(this); }
    ~TAnswers() override { SetMessageService(nullptr); }
    // The order counts, because the first matching needle wins and an empty needle would match
    // every text. The tests assign the whole vector, which drops the rules of the step before.
    std::vector<std::pair<QString, TModalResult>> Rules;
    QStringList Texts;

    // The text is recorded before a rule is looked for, so Shown also finds boxes that no rule
    // answered. AQuiet is the answer each caller worked out for the case without a match.
    TModalResult Reply(const QString &AText, TModalResult AQuiet)
    {
        Texts << AText;
        for (const auto &[needle, answer] : Rules)
            if (AText.contains(needle))
                return answer;
        return AQuiet;
    }
    TModalResult ShowMessageForm(QPoint, const QString &AHint, int32_t, TMsgDialogType DlgType, TMsgDlgBtn,
                                 TDefaultMonitor) override
    {
        return Reply(AHint, QuietAnswer(DlgType));
    }
    // The title is ignored: rules and Shown see only the message body. The quiet answer comes from
    // the offered buttons here, and from the dialog type in ShowMessageForm.
    TModalResult PositionedMessageDlg(const QString &, const QString &AMsg, TMsgDlgType, TMsgDlgButtons Buttons,
                                      TMsgDlgBtn, QPoint, int32_t, TDefaultMonitor) override
    {
        return Reply(AMsg, QuietAnswer(Buttons));
    }
    // Text windows are dropped without being recorded, so Shown cannot be used to check for them.
    void ShowTextWindow(const QString &, const QString &, int32_t) override {}
    // Searches everything recorded since Texts was last cleared. A test that checks the same text
    // in several rounds has to clear Texts first, or a box of an earlier round would satisfy it.
    bool Shown(const QString &ANeedle) const
    {
        return std::any_of(Texts.begin(), Texts.end(), [&](const QString &t) { return t.contains(ANeedle); });
    }
};

// New passwords typed as NewPassword (empty: cancelled).
class TPasswords : public TPasswordAnswers {
public:
    QString NewPassword;
    // On a cancel Pwd is left as the caller passed it. This covers only the choice of a new
    // password; questions for an existing one are scripted through Answer and Typed.
    bool AskNewPassword(QPoint, const QString &, QString &Pwd, bool, bool, int32_t) override
    {
        if (NewPassword.isEmpty())
            return false;
        Pwd = NewPassword;
        return true;
    }
};

// The main window: what the task window tells it.
class TRecordingMain : public TNullBuMainForm {
public:
    QStringList Added;
    // Schedule positions counted from 0, in the order of the calls. The texts shown to the user
    // count from 1, so positions 0 and 2 appear there as "1,3".
    std::vector<int> Renamed;
    void AddBackupTask(const QString &AFileName) override { Added << AFileName; }
    void AutoTaskRenamed(int AIndex) override { Renamed.push_back(AIndex); }
};

// The directory dialog: records where it opened and chooses the next
// folder of its queue (none left: Cancel).
class TDirDialogs : public THeadlessDirDialogViews {
public:
    // Registers itself for its lifetime only, so a test that needs folder choices declares one
    // locally. Like TAnswers it leaves null behind, not the views set before.
    TDirDialogs() { SetDirDialogViews(this); }
    ~TDirDialogs() override { SetDirDialogViews(nullptr); }
    QStringList Choices;
    QStringList Asked; // "title|start folder"
    void ExecuteShellDirDialog(TShellDirDialog &D) override
    {
        // Recorded before the choice, so a dialog that is then cancelled is listed too. The
        // trailing delimiter is added so that the comparison does not depend on how the start
        // folder was written.
        Asked << D.Form.Caption() + u'|' + WithTrailingDelimiter(D.cbxSelectedDir.Text());
        if (Choices.isEmpty())
            return;
        // The folder has to be entered before OK is clicked. takeFirst uses the choice up, so two
        // dialogs in a row need two queued folders, in the order in which they open.
        D.cbxSelectedDir.UserEdit(Choices.takeFirst());
        D.btbOK.UserClick();
    }
};

QString ReadKey(const QString &AFile, const QString &ASection, const QString &AKey)
{
    return TUnicodeIniFile::CreateForRead(AFile).ReadString(ASection, AKey, QStringLiteral("<none>"));
}

// Keeps the order of the box, so a comparison also checks the order of the entries, not just which
// ones are there.
QStringList Sources(const TBackupForm &F)
{
    QStringList out;
    for (int i = 0; i < F.SelectedDirBox.Count(); ++i)
        out << F.SelectedDirBox.Objects(i).VPath;
    return out;
}

QStringList History(const THistoryList &AList)
{
    QStringList out;
    for (int i = 0; i < AList.Count(); ++i)
        out << AList.Strings(i);
    return out;
}

class TaskCommandsTest : public RunJobTest {
protected:
    void SetUp() override
    {
        // The base has to be set up first, since Src, which is used a few lines below, comes from
        // it.
        RunJobTest::SetUp();
        SetBuMainForm(&Recorded);
        Src2 = MakeTempDir(QStringLiteral("src2"));
        Src3 = MakeTempDir(QStringLiteral("src3"));
        WriteBytes(Src + QStringLiteral("/a.txt"), "a");
        WriteBytes(Src2 + QStringLiteral("/b.txt"), "b");
        WriteBytes(Src3 + QStringLiteral("/c.txt"), "c");
        F.Visible = true;
    }
    void TearDown() override
    {
        // The shared directory dialog is freed while the base fixture is still set up, hence
        // before its TearDown.
        FreeShellDirDialog();
        RunJobTest::TearDown();
    }

    // Opens AFile in F through the open dialog.
    void Open(const QString &AFile)
    {
        Files.OpenNames = {AFile};
        F.OpenDefaultItemClick();
        // A failed ASSERT leaves only this function, not the test that called it. The test then
        // goes on with the former task in F, so this is the first failure to look at.
        ASSERT_EQ(F.ActTaskName, AFile);
    }
    // A changed task in F: the task file AName with sources ASources.
    QString OpenTaskWith(const QString &AName, const QStringList &ASources,
                         const std::function<void(TBackupForm &)> &ASetup = {})
    {
        // The lambda works on the form that MakeTask passes in, not on F; F gets the values only
        // by opening the file. The box is cleared first so that the task has exactly ASources, in
        // that order.
        const QString file = MakeTask(AName, [&](TBackupForm &f) {
            f.SelectedDirBox.Clear();
            for (const QString &s : ASources)
                AddSource(f, s);
            // Runs last, so a test can override anything set before it, the sources included.
            if (ASetup)
                ASetup(f);
        });
        Open(file);
        return file;
    }

    // The members are destroyed in reverse order, so F, declared last, goes first while the
    // objects that answer its questions still exist. Keep F at the end when adding members.
    TRecordingMain Recorded;
    TAnswers Messages;
    TFileDialogs Files;
    TScriptedViews Lists;
    TPasswords Passwords;
    QString Src2, Src3;
    TBackupForm F;
};

// ---- New ----

TEST_F(TaskCommandsTest, NewTaskByHandAfterTheSaveQuestion)
{
    // By hand: the program's default is the wizard.
    VlSettings.OtherSettings.UseWizard = false;
    // Cancel keeps the task; No drops the edits, Yes saves them, and both
    // then start an empty task.
    VlSettings.OtherSettings.UseWizard = false;
    // Replaced means that F holds an empty new task afterwards, Saved that the edited destination
    // has reached the file. Only Yes gives both.
    struct TCase {
        TModalResult Answer;
        bool Replaced;
        bool Saved;
    };
    for (const TCase c : {TCase{mrCancel, false, false}, TCase{mrNo, true, false}, TCase{mrYes, true, true}}) {
        SCOPED_TRACE(c.Answer);
        // The task file is written anew in each round, so every answer starts from the destination
        // Dest and the sources Src and Src2.
        const QString file = OpenTaskWith(QStringLiteral("Daily"), {Src, Src2});
        F.BuZiel.SetText(Src3);
        F.SetEditStatus(TEditStatus::esChanged);
        EXPECT_TRUE(F.sbSaveTask.Enabled());
        // The needle includes the file name. If the question named another task, no rule would
        // match, the quiet answer would apply and the Yes round would fail.
        Messages.Rules = {{QStringLiteral("Save changed task to \"Daily.buj\"?"), c.Answer}};
        F.NewTaskItemClick();
        // With Yes the file holds the edited Src3. With Cancel and No it still holds Dest,
        // although in the Cancel round the window goes on showing the edit.
        EXPECT_EQ(ReadKey(file, QStringLiteral("Global"), QStringLiteral("Destination")), c.Saved ? Src3 : Dest);
        EXPECT_EQ(F.ActTaskName, c.Replaced ? QString() : file);
        EXPECT_EQ(Sources(F), c.Replaced ? QStringList() : (QStringList{Src, Src2}));
        EXPECT_EQ(F.EditStatus, c.Replaced ? TEditStatus::esNew : TEditStatus::esChanged);
        EXPECT_EQ(F.laTaskName.Caption(), c.Replaced ? QStringLiteral("New backup task") : QStringLiteral("Backup task: Daily"));
        EXPECT_TRUE(F.sbSaveTask.Enabled());
        // Needed for the next round: after Cancel the task is still marked as changed and the rule
        // still answers Cancel, which could stop the next open at the save question.
        F.SetEditStatus(TEditStatus::esSaved);
    }
}

// The count starts at 5 in both rounds: No leaves 5, Yes gives 1. The status stays esSaved either
// way, so a reset alone does not mark the task as changed.
TEST_F(TaskCommandsTest, ResetCountKeepsTheEditStatus)
{
    OpenTaskWith(QStringLiteral("Daily"), {Src});
    for (const TModalResult answer : {mrNo, mrYes}) {
        F.BackupCount = 5;
        Messages.Rules = {{QStringLiteral("Reset backup version count?"), answer}};
        F.ResetCountItemClick();
        EXPECT_EQ(F.BackupCount, answer == mrYes ? 1 : 5);
        EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
    }
}

TEST_F(TaskCommandsTest, NewTaskThroughTheWizard)
{
    VlSettings.OtherSettings.UseWizard = true;
    const QString wizardFile = Tasks + QStringLiteral("/Wizard.buj");
    struct TCase {
        int Result;
        bool Replaced; // the task in the window is another one afterwards
        bool Saved;    // the wizard's task file is written
    };
    // The wizard's result decides what happens: 2 leaves the old task in the window, 7 starts an
    // empty one, and 6 saves the wizard's task and loads it.
    for (const TCase c : {TCase{2, false, false}, TCase{7, true, false}, TCase{6, true, true}}) {
        SCOPED_TRACE(c.Result);
        // A file left from an earlier round would make the existence check below pass or fail for
        // the wrong reason.
        QFile::remove(wizardFile);
        const QString file = OpenTaskWith(QStringLiteral("Old"), {Src3});
        TBackupTask seen;
        // The lambda holds references to variables of this round, so it must not be called after
        // the round ends. The next round puts its own in place before the wizard is started again.
        F.OnRunBackupWizard = [&](TBackupTask &ATask) {
            // Copied before the fields are changed, so seen shows what the window handed to the
            // wizard: the destination of the open task and no FTP target.
            seen = ATask;
            // The fields are filled in for each result, also for 2 and 7. A window that took them
            // over without looking at the result would therefore fail in those rounds.
            ATask.NewTaskName = wizardFile;
            ATask.TargetDir = Dest;
            ATask.DirList = ItemsToCommaText({Src, Src2});
            ATask.TargetMode = 2;
            // The two flags are checked below as separate keys: boGzComp as Compress=1 and
            // boVerify as Verify=1.
            ATask.Options = boGzComp | boVerify;
            // Counted from 0, so the task has to turn up in AutoTasks[2] with the start mode set
            // on the next line.
            ATask.AutoNr = 2;
            ATask.AutoMode = TAutoStart::asDaily;
            return c.Result;
        };
        F.NewTaskItemClick();
        EXPECT_EQ(seen.TargetDir, Dest);
        EXPECT_FALSE(seen.FtpTarget);
        EXPECT_EQ(QFileInfo::exists(wizardFile), c.Saved);
        EXPECT_EQ(F.ActTaskName, c.Saved ? wizardFile : c.Replaced ? QString() : file);
        // Traced by result: 6 gives Src and Src2 from the wizard, 7 gives an empty list, 2 keeps
        // Src3 of the old task.
        const QStringList sources = c.Saved ? QStringList{Src, Src2} : c.Replaced ? QStringList() : QStringList{Src3};
        EXPECT_EQ(Sources(F), sources);
        if (!c.Saved)
            continue;
        // The file has been written, yet the window treats the wizard's task as new. This differs
        // from a save by hand, which ends in esSaved.
        EXPECT_EQ(F.EditStatus, TEditStatus::esNew);
        EXPECT_EQ(ReadKey(wizardFile, QStringLiteral("Global"), QStringLiteral("Destination")), Dest);
        EXPECT_EQ(ReadKey(wizardFile, QStringLiteral("Global"), QStringLiteral("DestMode")), QStringLiteral("2"));
        EXPECT_EQ(ReadKey(wizardFile, QStringLiteral("Global"), QStringLiteral("Compress")), QStringLiteral("1"));
        EXPECT_EQ(ReadKey(wizardFile, QStringLiteral("Global"), QStringLiteral("Verify")), QStringLiteral("1"));
        EXPECT_EQ(TaskSources(wizardFile), (QStringList{Src, Src2}));
        EXPECT_EQ(Recorded.AutoTasks[2].TaskPath, wizardFile);
        EXPECT_EQ(Recorded.AutoTasks[2].BuProcess, TAutoStart::asDaily);
        EXPECT_TRUE(Recorded.Added.contains(wizardFile));
    }
}

// A wizard that set up an FTP destination: the task is an FTP task without
// the FTP settings being asked for again.
TEST_F(TaskCommandsTest, WizardFtpDestinationIsNotAskedAgain)
{
    VlSettings.OtherSettings.UseWizard = true;
    const QString wizardFile = Tasks + QStringLiteral("/Ftp.buj");
    int asked = 0;
    // The comma operator counts the call and then returns false. If switching the window to FTP
    // asked for the settings, asked would be 1 and the check below would fail.
    F.OnEditFtpSettings = [&asked](TFtpParams &) { return ++asked, false; };
    F.OnRunBackupWizard = [&](TBackupTask &ATask) {
        ATask.NewTaskName = wizardFile;
        ATask.FtpTarget = true;
        ATask.FtpSettings.Host = QStringLiteral("ftp.example.org");
        ATask.FtpSettings.Username = QStringLiteral("ann");
        ATask.FtpSettings.Directory = QStringLiteral("Backup");
        ATask.DirList = ItemsToCommaText({Src});
        return int(mrYes);
    };
    F.NewTaskItemClick();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(F.BuFtp);
    EXPECT_TRUE(F.rbFtp.Checked());
    EXPECT_EQ(ReadKey(wizardFile, QStringLiteral("Global"), QStringLiteral("FtpBackup")), QStringLiteral("1"));
    EXPECT_EQ(ReadKey(wizardFile, QStringLiteral("Ftp"), QStringLiteral("Host")), QStringLiteral("ftp.example.org"));
}

// ---- Open ----

TEST_F(TaskCommandsTest, OpenLoadsTheTaskAndADamagedFileChangesNothing)
{
    // Source and destination both differ from those of Daily, so any value carried over from one
    // task to the other shows up in the checks.
    const QString other = MakeTask(QStringLiteral("Other"), [&](TBackupForm &f) {
        f.SelectedDirBox.Clear();
        AddSource(f, Src2);
        f.BuZiel.SetText(Src3);
    });
    const QString file = OpenTaskWith(QStringLiteral("Daily"), {Src});
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(F.sbSaveTask.Enabled());
    EXPECT_EQ(F.BuZiel.Text(), Dest);
    EXPECT_EQ(Sources(F), QStringList{Src});
    EXPECT_EQ(F.laTaskName.Caption(), QStringLiteral("Backup task: Daily"));
    EXPECT_EQ(History(F.TaskList).value(0), QStringLiteral("Daily.buj"));

    // The open dialog starts in the folder of the current task.
    const QString damaged = Tasks + QStringLiteral("/sub/Damaged.buj");
    QDir().mkpath(Tasks + QStringLiteral("/sub"));
    // Keeps the first half of the bytes plus one, for example 501 of 1000. The end of the file is
    // lost, and with it the end mark line that closes a complete task file.
    WriteBytes(damaged, ReadBytes(other).left(ReadBytes(other).size() / 2 + 1));
    // Marked as changed without an edit, so the open first has to pass the save question. The rule
    // answers No, and the content compared afterwards is still that of the file.
    F.SetEditStatus(TEditStatus::esChanged);
    Messages.Rules = {{QStringLiteral("Save changed task"), mrNo}};
    Files.OpenNames = {damaged};
    F.OpenTaskItemClick();
    // The first request came from opening Daily, the second is the one for the damaged file.
    // ASSERT is used because back() below needs an entry.
    ASSERT_EQ(Files.OpenAsked.size(), 2u);
    EXPECT_EQ(WithTrailingDelimiter(Files.OpenAsked.back().InitialDir), Tasks + QLatin1Char('/'));
    EXPECT_EQ(Files.OpenAsked.back().Title, QStringLiteral("Select backup task"));
    EXPECT_TRUE(Messages.Shown(QStringLiteral("damaged or incomplete")));
    // A failed load must leave both names and the content alone. If only the name had changed, the
    // next save would write Daily's entries into the damaged file.
    EXPECT_EQ(F.ActTaskName, file);
    EXPECT_EQ(F.LoadedTaskName, file);
    EXPECT_EQ(F.BuZiel.Text(), Dest);
    EXPECT_EQ(Sources(F), QStringList{Src});

    Open(other);
    EXPECT_EQ(F.BuZiel.Text(), Src3);
    EXPECT_EQ(Sources(F), QStringList{Src2});
    // The newest task comes first. Damaged.buj is not between the two, so the failed open did not
    // put it ahead of Daily.
    EXPECT_EQ(History(F.TaskList).mid(0, 2), (QStringList{QStringLiteral("Other.buj"), QStringLiteral("Daily.buj")}));
}

TEST_F(TaskCommandsTest, RecentTaskThatIsGoneLeavesTheList)
{
    const QString file = OpenTaskWith(QStringLiteral("Daily"), {Src});
    const QString gone = OpenTaskWith(QStringLiteral("Gone"), {Src2});
    ASSERT_TRUE(QFile::remove(gone));
    // The list holds names with the extension, but the click passes the name without it. The
    // message shows the full path, so the entry is resolved to its file first.
    F.LoadFromListClick(QStringLiteral("Gone"));
    EXPECT_TRUE(Messages.Shown(QStringLiteral("File\r\n\"") + gone + QStringLiteral("\"\r\nnot found!")));
    // The whole list is compared: the missing task is taken out and the other entry stays, so that
    // it can be opened right after.
    EXPECT_EQ(History(F.TaskList), QStringList{QStringLiteral("Daily.buj")});
    F.LoadFromListClick(QStringLiteral("Daily"));
    EXPECT_EQ(F.ActTaskName, file);
    EXPECT_EQ(Sources(F), QStringList{Src});
}

// ---- Save ----

TEST_F(TaskCommandsTest, SaveAndSaveAsWriteTheTask)
{
    // A new task goes through the save dialog, in the task folder; the
    // question about a destructive mode is asked once.
    F.InitNewTask();
    F.BuZiel.SetText(Dest);
    AddSource(F, Src);
    // Set so that the save has to ask about deleting the destination. The rule below says Yes, as
    // the quiet answer would be No or Cancel.
    F.BuModeCB.SetItemIndex(1);
    F.SetEditStatus(TEditStatus::esChanged);
    const QString first = Tasks + QStringLiteral("/First.buj");
    Files.SaveNames = {first};
    const QString destructive = QStringLiteral("This will delete the destination directory before backup!");
    Messages.Rules = {{destructive, mrYes}};
    F.SaveTaskItemClick();
    EXPECT_EQ(Messages.Texts.filter(destructive).size(), 1);
    ASSERT_EQ(Files.SaveAsked.size(), 1u);
    EXPECT_EQ(Files.SaveAsked[0].Title, QStringLiteral("Save current task"));
    EXPECT_EQ(Files.DefaultExt, QStringLiteral("buj"));
    EXPECT_EQ(Files.SaveAsked[0].InitialDir, TaskFolder);
    EXPECT_EQ(F.ActTaskName, first);
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(F.sbSaveTask.Enabled());
    EXPECT_EQ(TaskSources(first), QStringList{Src});
    // A task saved under a new name is reported to the main window once.
    EXPECT_EQ(Recorded.Added, QStringList{first});
    EXPECT_EQ(History(F.TaskList), QStringList{QStringLiteral("First.buj")});

    // Save writes the same file again.
    F.BuZiel.SetText(Src3);
    F.SetEditStatus(TEditStatus::esChanged);
    F.SaveTaskItemClick();
    // Still one request: a task that has a file is written to it without the save dialog.
    EXPECT_EQ(Files.SaveAsked.size(), 1u);
    EXPECT_EQ(ReadKey(first, QStringLiteral("Global"), QStringLiteral("Destination")), Src3);
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);

    // Save as under a name that differs only in case is another file.
    const QString second = Tasks + QStringLiteral("/first.buj");
    Files.SaveNames = {second};
    // Set only in memory, so that a copied count would be noticed. Save as starts the new file at
    // 1 and does not write 7, and First.buj keeps the 1 it was saved with.
    F.BackupCount = 7;
    // The question was already recorded by the first save. Without the clear, the count of 1
    // expected below would be 2.
    Messages.Texts.clear();
    F.SaveTaskAsItemClick();
    EXPECT_EQ(Messages.Texts.filter(destructive).size(), 1);
    EXPECT_EQ(Files.SaveAsked.back().FileName, QStringLiteral("First.buj"));
    EXPECT_EQ(F.ActTaskName, second);
    EXPECT_EQ(F.laTaskName.Caption(), QStringLiteral("Backup task: first"));
    EXPECT_EQ(ReadKey(second, QStringLiteral("Global"), QStringLiteral("BackupCount")), QStringLiteral("1"));
    EXPECT_EQ(ReadKey(first, QStringLiteral("Global"), QStringLiteral("BackupCount")), QStringLiteral("1"));
    // First.buj and first.buj exist side by side, so the test needs temporary folders on a file
    // system that distinguishes case.
    EXPECT_EQ(QDir(Tasks).entryList(QDir::Files).size(), 2);
}

// The window opened on a task file it could not read (here cut short)
// shows an empty task under that file's name. A save says why the file
// was not read and replaces it only after a second confirmation; keeping
// it saves the task under another name.
TEST_F(TaskCommandsTest, SaveOverAnUnreadTaskFileAsksFirst)
{
    const QString file = MakeTask(QStringLiteral("Cut"), {});
    const QStringList lines = TaskFileLines(file);
    ASSERT_EQ(lines.last(), QLatin1String(kIniEndMarkLine));
    // Leaves out the last line, which the check above has shown to be the end mark. The settings
    // are all still there, and the file is refused only because its end is missing.
    const QByteArray cut = TaskFileBytes(lines, lines.size() - 1);
    const QString copy = Tasks + QStringLiteral("/Copy.buj");
    struct TCase {
        const char *Label;
        // Position in the Buttons of the dialog: 0 keeps the file and goes on to the save dialog,
        // 1 replaces it and leads to the second confirmation.
        int Choice; // -1: the dialog closed
        TModalResult Confirm;
        QStringList SaveNames;
        bool Replaced, Copied;
    };
    const TCase cases[] = {
        {"closed", -1, mrYes, {}, false, false},
        {"replace, not confirmed", 1, mrNo, {}, false, false},
        {"keep, the save dialog cancelled", 0, mrYes, {}, false, false},
        {"keep, the same name chosen", 0, mrYes, {file}, false, false},
        {"keep, another name", 0, mrYes, {copy}, false, true},
        {"replace, confirmed", 1, mrYes, {}, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        // Each round starts from the cut file and without a copy, so the cases do not depend on
        // their order, even though one of them replaces the file.
        WriteBytes(file, cut);
        QFile::remove(copy);
        Messages.Texts.clear();
        // InitTask reads the file named in ActTaskName, so the name has to be set first. When the
        // read fails it returns false and leaves the name in UnreadTaskFile, which the later save
        // goes by.
        F.ActTaskName = file;
        EXPECT_FALSE(F.InitTask());
        EXPECT_TRUE(Messages.Shown(QStringLiteral("looks cut short")));
        EXPECT_EQ(F.UnreadTaskFile, file);
        F.BuZiel.SetText(Src3);
        AddSource(F, Src2);
        F.SetEditStatus(TEditStatus::esChanged);
        QString asked;
        Lists.OnSelectDialog = [&](TSelectDialog &D) {
            asked = D.stCaption.Caption();
            (c.Choice < 0 ? D.CancelBtn() : *D.Buttons[size_t(c.Choice)]).Click();
        };
        Messages.Rules = {{QStringLiteral("Really replace"), c.Confirm}};
        Files.SaveNames = c.SaveNames;
        F.SaveTaskItemClick();
        // Why the file was not read, and what a save there does.
        EXPECT_TRUE(asked.contains(file) && asked.contains(QStringLiteral("looks cut short"))
                    && asked.contains(QStringLiteral("replaces the whole file")))
            << asked.toStdString();
        // Texts was cleared at the start of the round, so this shows that the second question
        // comes up only after the replace button, and not on the way through the save dialog.
        EXPECT_EQ(Messages.Shown(QStringLiteral("Really replace")), c.Choice == 1);
        if (c.Replaced) {
            EXPECT_EQ(ReadKey(file, QStringLiteral("Global"), QStringLiteral("Destination")), Src3);
            EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
        } else {
            // Compared byte for byte. This includes the case where the user keeps the file but
            // then picks its own name in the save dialog, which must not become a way round the
            // confirmation.
            EXPECT_EQ(ReadBytes(file), cut);
        }
        EXPECT_EQ(QFileInfo::exists(copy), c.Copied);
        if (c.Copied) {
            EXPECT_EQ(ReadKey(copy, QStringLiteral("Global"), QStringLiteral("Destination")), Src3);
            EXPECT_EQ(F.ActTaskName, copy);
        }
        // The window is used again in the next round: without the clear the entry would be added a
        // second time, and a changed status could bring up a save question.
        F.SelectedDirBox.Clear();
        F.SetEditStatus(TEditStatus::esSaved);
    }
}

TEST_F(TaskCommandsTest, ReadOnlyFileGoesToSaveAsWithThePasswordQuestion)
{
    // A fixed password stored with the task is what makes the save under another name ask how to
    // treat it.
    const QString file = OpenTaskWith(QStringLiteral("Locked"), {Src}, [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.cbFixPwd.SetChecked(true);
        f.CryptPwd = "fixed-secret";
    });
    // Locked only after the task has been opened, so the window finds out about the write
    // protection at the time of the save.
    ASSERT_EQ(::chmod(file.toUtf8().constData(), 0444), 0);
    const QByteArray bytes = ReadBytes(file);
    F.BuZiel.SetText(Src3);
    F.SetEditStatus(TEditStatus::esChanged);

    QString asked;
    // Caption and text are joined with a bar so that a single comparison covers both. The third
    // button clears the password, which is why the copy below has FixPassword=0 and an empty
    // Password.
    Lists.OnSelectDialog = [&](TSelectDialog &D) {
        asked = D.Form.Caption() + u'|' + D.stCaption.Caption();
        D.Buttons[2]->Click(); // Clear
    };
    const QString copy = Tasks + QStringLiteral("/Copy.buj");
    Files.SaveNames = {copy};
    F.SaveTaskItemClick();
    EXPECT_TRUE(Messages.Shown(QStringLiteral("The loaded task file is read only, save task using another name!")));
    EXPECT_EQ(asked, QStringLiteral("Backup task: Locked.buj|This task is using a fixed password for encryption!\r\n"
                                    "How should the password be processed?"));
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_EQ(F.ActTaskName, copy);
    EXPECT_EQ(ReadKey(copy, QStringLiteral("Global"), QStringLiteral("Destination")), Src3);
    EXPECT_EQ(ReadKey(copy, QStringLiteral("Global"), QStringLiteral("FixPassword")), QStringLiteral("0"));
    EXPECT_EQ(ReadKey(copy, QStringLiteral("Global"), QStringLiteral("Password")), QString());
    EXPECT_FALSE(F.cbFixPwd.Checked());
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);
}

TEST_F(TaskCommandsTest, SaveAsMovesTheSchedulesThatRunTheTask)
{
    const QString file = OpenTaskWith(QStringLiteral("Daily"), {Src}, [](TBackupForm &f) { f.TaskPwd = "owner"; });
    // Positions 0 and 2 run the task to be moved. Position 1 runs a file whose name differs only
    // in case, which is another task and must stay as it is.
    for (const int i : {0, 2}) {
        Recorded.AutoTasks[size_t(i)].TaskPath = file;
        Recorded.AutoTasks[size_t(i)].TaskName = QStringLiteral("Daily");
    }
    Recorded.AutoTasks[1].TaskPath = Tasks + QStringLiteral("/daily.buj");
    Recorded.AutoTasks[1].TaskName = QStringLiteral("daily");
    const QString moved = Tasks + QStringLiteral("/Weekly.buj");
    Files.SaveNames = {moved};
    Messages.Rules = {{QStringLiteral("Do you want to replace it"), mrYes}};
    F.SaveTaskAsItemClick();
    // The message counts the schedules from 1, so positions 0 and 2 become "1,3". It names both
    // files without their folders.
    EXPECT_TRUE(Messages.Shown(QStringLiteral("The task \"Daily.buj\" is used for automatic backup 1,3.\r\n"
                                              "Do you want to replace it by the new task \"Weekly.buj\"?")));
    for (const int i : {0, 2}) {
        EXPECT_EQ(Recorded.AutoTasks[size_t(i)].TaskPath, moved);
        EXPECT_EQ(Recorded.AutoTasks[size_t(i)].TaskName, QStringLiteral("Weekly"));
    }
    EXPECT_EQ(Recorded.AutoTasks[1].TaskName, QStringLiteral("daily"));
    EXPECT_EQ(Recorded.Renamed, (std::vector<int>{0, 2}));
    // A task saved under a new name has no overwrite password.
    EXPECT_TRUE(F.TaskPwd.isEmpty());
    EXPECT_EQ(ReadKey(moved, QStringLiteral("Global"), QStringLiteral("TaskPwd")), QString());
    // Save as does not touch the old file, which keeps its password, while the window and the new
    // file have none.
    EXPECT_NE(ReadKey(file, QStringLiteral("Global"), QStringLiteral("TaskPwd")), QString());
}

TEST_F(TaskCommandsTest, WrongOverwritePasswordWritesNothing)
{
    const QString file = OpenTaskWith(QStringLiteral("Guarded"), {Src}, [](TBackupForm &f) { f.TaskPwd = "owner"; });
    const QByteArray bytes = ReadBytes(file);
    F.BuZiel.SetText(Src3);
    F.SetEditStatus(TEditStatus::esChanged);
    struct TCase {
        TModalResult Answer;
        const char *Typed;
        bool Written;
    };
    // The first case is wrong only in its capital letter, the second types the right password but
    // cancels. The one that writes has to come last, since the others compare with the original
    // bytes.
    for (const TCase c : {TCase{mrOk, "Owner", false}, TCase{mrCancel, "owner", false}, TCase{mrOk, "owner", true}}) {
        SCOPED_TRACE(c.Typed);
        Messages.Texts.clear();
        Passwords.Answer = c.Answer;
        Passwords.Typed = QString::fromLatin1(c.Typed);
        F.SaveTaskItemClick();
        EXPECT_EQ(Passwords.Questions.last(), QStringLiteral("Save current task|To overwrite the task file:\r\n") + file
                                                  + QStringLiteral("\r\nrequires a password!"));
        // A cancelled question is reported in the same way as a wrong password, and both leave the
        // task marked as changed.
        EXPECT_EQ(Messages.Shown(QStringLiteral("Unauthorized attempt to overwrite the taskfile!")), !c.Written);
        EXPECT_EQ(ReadBytes(file) == bytes, !c.Written);
        EXPECT_EQ(F.EditStatus, c.Written ? TEditStatus::esSaved : TEditStatus::esChanged);
    }
}

// A save that fails keeps the task changed, its file and the recent lists
// as they were; the save question then keeps the window's task.
TEST_F(TaskCommandsTest, FailedSaveKeepsTheTaskChanged)
{
    const QString folder = MakeTempDir(QStringLiteral("locked"));
    const QString file = folder + QStringLiteral("/Daily.buj");
    // Copied to a folder of its own, so that write permission can be taken from that folder
    // without affecting the other tasks.
    QFile::copy(MakeTask(QStringLiteral("Daily"), {}), file);
    Open(file);
    // The trees have to change owner before the unprivileged part starts, since only root may give
    // files away.
    ChownTree(folder);
    ChownTree(Src);
    ChownTree(Dest);
    // Mode 0555 forbids creating, renaming or deleting entries in the folder. The mode of the file
    // is left alone, so the save runs into an error and is not diverted to the save dialog as for
    // a read-only file.
    ASSERT_EQ(::chmod(folder.toUtf8().constData(), 0555), 0);
    const QByteArray bytes = ReadBytes(file);
    // Root is not held back by permission bits, so the save would succeed in the locked folder.
    // The attempts therefore run as an ordinary user.
    RunUnprivileged([&] {
        F.BuZiel.SetText(Src3);
        F.SetEditStatus(TEditStatus::esChanged);
        F.SaveTaskItemClick();
        EXPECT_TRUE(Messages.Shown(QStringLiteral("Error saving task \"") + file + QStringLiteral("\"!")));
        EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
        EXPECT_TRUE(F.sbSaveTask.Enabled());

        // The new name lies in the same locked folder, so this save fails too. The window must
        // then keep the old name and must neither extend the recent list nor report a task to the
        // main window.
        Files.SaveNames = {folder + QStringLiteral("/Other.buj")};
        const QStringList history = History(F.TaskList);
        F.SaveTaskAsItemClick();
        EXPECT_EQ(F.ActTaskName, file);
        EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
        EXPECT_EQ(History(F.TaskList), history);
        EXPECT_TRUE(Recorded.Added.isEmpty());

        Messages.Rules = {{QStringLiteral("Save changed task to \"Daily.buj\"?"), mrYes}};
        // The question is answered Yes, but the save behind it fails. The result is 2, which tells
        // the caller to stay with the current task, so the edits are not lost.
        EXPECT_EQ(F.QuerySaveTask(), 2);
    });
    ::chmod(folder.toUtf8().constData(), 0755);
    // Both checks run after the permissions are restored: the failed attempts changed no byte of
    // the file and left no second file behind.
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Other.buj")));
}

// Read-only: no write permission for the user, or the read-only
// attribute; a missing file is not read-only (it is written anew).
TEST_F(TaskCommandsTest, ReadOnlyTaskFiles)
{
    const QString dir = MakeTempDir(QStringLiteral("ro"));
    const QString plain = dir + QStringLiteral("/plain.buj");
    const QString locked = dir + QStringLiteral("/locked.buj");
    const QString foreign = dir + QStringLiteral("/foreign.buj");
    for (const QString &f : {plain, locked, foreign})
        WriteBytes(f, "x");
    ASSERT_EQ(::chmod(locked.toUtf8().constData(), 0444), 0);
    ASSERT_EQ(::chmod(foreign.toUtf8().constData(), 0644), 0);
    EXPECT_FALSE(TBackupForm::IsReadOnlyTaskFile(plain));
    // Expected also when the test runs as root, which could write to the file anyway. So the
    // answer has to come from the permission bits and not from a trial of write access.
    EXPECT_TRUE(TBackupForm::IsReadOnlyTaskFile(locked));
    EXPECT_FALSE(TBackupForm::IsReadOnlyTaskFile(dir + QStringLiteral("/missing.buj")));
    // Not every file system accepts user attributes, so this part is left out where they do not
    // work.
    if (UserXattrsWork(dir)) {
        const QString marked = dir + QStringLiteral("/marked.buj");
        WriteBytes(marked, "x");
        // The attribute holds the three characters 0x1 without a terminating zero. The mode of the
        // file is untouched, so only the attribute can make it read-only.
        ASSERT_EQ(::setxattr(marked.toUtf8().constData(), kDosAttribXattr, "0x1", 3, 0), 0);
        EXPECT_TRUE(TBackupForm::IsReadOnlyTaskFile(marked));
    }
    // Another user's file the user may not write (as root: the test drops
    // to an unprivileged user; its own copy stays writable).
    if (::geteuid() != 0)
        return;
    // The order matters: the whole folder goes to the test user first, then this one file back to
    // root. The other way round the file would be handed over again. Its mode 0644 lets others
    // read but not write.
    ChownTree(dir);
    ASSERT_EQ(::chown(foreign.toUtf8().constData(), 0, 0), 0);
    RunUnprivileged([&] {
        EXPECT_TRUE(TBackupForm::IsReadOnlyTaskFile(foreign));
        EXPECT_FALSE(TBackupForm::IsReadOnlyTaskFile(plain));
    });
}

// ---- Import and export ----

TEST_F(TaskCommandsTest, ImportAppendsTheEntriesOnly)
{
    // Destination, mode and verify option are all set differently from the open task, so an import
    // that took more than the entries would be noticed.
    const QString other = MakeTask(QStringLiteral("Other"), [&](TBackupForm &f) {
        f.SelectedDirBox.Clear();
        AddSource(f, Src2);
        AddSource(f, Src3);
        f.BuZiel.SetText(QStringLiteral("/elsewhere"));
        f.DestMode = 3;
        f.cbVerify.SetChecked(true);
    });
    const QString file = OpenTaskWith(QStringLiteral("Daily"), {Src});
    const QString before = TUnicodeIniFile::CreateForRead(file).Text();
    Files.OpenNames = {other};
    F.ImportItemClick();
    EXPECT_EQ(Files.OpenAsked.back().Title, QStringLiteral("Import directories from other task"));
    // The imported entries follow the task's own in the order of the other file; nothing is
    // replaced.
    EXPECT_EQ(Sources(F), (QStringList{Src, Src2, Src3}));
    EXPECT_EQ(F.EditStatus, TEditStatus::esChanged);
    EXPECT_EQ(F.ActTaskName, file);
    // Both names have to stay with Daily although another file was just read, or the next save
    // would go to Other.buj.
    EXPECT_EQ(F.LoadedTaskName, file);
    EXPECT_EQ(F.BuZiel.Text(), Dest);
    EXPECT_EQ(F.DestMode, 1);
    EXPECT_FALSE(F.cbVerify.Checked());
    // The file imported from counts as recently used and moves to the top, even though it is not
    // the open task.
    EXPECT_EQ(History(F.TaskList).value(0), QStringLiteral("Other.buj"));

    // Saved, the task is its own with the three entries.
    F.SaveTaskItemClick();
    const QString after = TUnicodeIniFile::CreateForRead(file).Text();
    EXPECT_EQ(TaskSources(file), (QStringList{Src, Src2, Src3}));
    EXPECT_EQ(ReadKey(file, QStringLiteral("Global"), QStringLiteral("Destination")), Dest);
    EXPECT_EQ(ReadKey(file, QStringLiteral("Global"), QStringLiteral("DestMode")), QStringLiteral("1"));
    EXPECT_NE(before, after);
}

TEST_F(TaskCommandsTest, ExportWritesTheTickedEntriesAndLeavesTheTask)
{
    const QString file = OpenTaskWith(QStringLiteral("Daily"), {Src, Src2, Src3}, [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.cbFixPwd.SetChecked(true);
        f.CryptPwd = "fixed-secret";
    });
    const QString exported = Tasks + QStringLiteral("/Part.buj");

    // Nothing ticked: nothing written.
    QStringList offered;
    // OK is clicked without ticking anything. The export stops with the message before the save
    // dialog opens, which leaves the name in SaveNames for the second attempt.
    Lists.OnSelectListItems = [&](TSelectListItemsDialog &D) { D.OKBtn.Click(); };
    Files.SaveNames = {exported};
    F.ExportItemClick();
    EXPECT_TRUE(Messages.Shown(QStringLiteral("No directories selected!")));
    EXPECT_TRUE(Files.SaveAsked.empty());

    Lists.OnSelectListItems = [&](TSelectListItemsDialog &D) {
        EXPECT_EQ(D.Form.Caption(), QStringLiteral("Select directories to be exported"));
        // Every entry but the second (rows carry their entry's position).
        for (int row = 0; row < D.clItems.Count(); ++row) {
            offered << D.clItems.Strings(row);
            // The test goes by the entry's position stored with the row, not by the row number, so
            // it does not depend on how the rows are sorted. Position 1 is Src2, which leaves Src
            // and Src3.
            D.clItems.SetChecked(row, D.clItems.Objects(row).toInt() != 1);
        }
        D.OKBtn.Click();
    };
    // The second button asks for a new password, which Passwords answers with the text set on the
    // next line.
    Lists.OnSelectDialog = [&](TSelectDialog &D) { D.Buttons[1]->Click(); }; // Edit
    Passwords.NewPassword = QStringLiteral("export-secret");
    F.ExportItemClick();
    EXPECT_EQ(offered.size(), 3);
    ASSERT_EQ(Files.SaveAsked.size(), 1u);
    EXPECT_EQ(Files.SaveAsked[0].Title, QStringLiteral("Save as new task for selected directories"));
    // No name is suggested, unlike in save as, where the dialog starts with the file name of the
    // current task.
    EXPECT_TRUE(Files.SaveAsked[0].FileName.isEmpty());
    EXPECT_EQ(TaskSources(exported), (QStringList{Src, Src3}));

    // The task is still the one it was: its file, name, entries, password.
    EXPECT_EQ(F.ActTaskName, file);
    EXPECT_EQ(F.LoadedTaskName, file);
    // The new password was meant for the exported file alone. If it stayed in the window, the next
    // save would change the password of the original task.
    EXPECT_EQ(F.CryptPwd, QByteArray("fixed-secret"));
    EXPECT_EQ(F.laTaskName.Caption(), QStringLiteral("Backup task: Daily"));
    // In the exported file the two entries are numbered anew, so Src3 moves to the second place
    // there. The window's entries must keep their own names, Dir000 to Dir002.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(F.SelectedDirBox.Objects(i).SectionName, NumberedKey(QStringLiteral("Dir"), i));

    // The exported file carries the new password, the next save the task's own.
    TBackupForm check;
    // A second form loads the file without asking anything, so the password compared comes from
    // the file and not from the state of F.
    ASSERT_TRUE(check.LoadTask(exported, true, TInteraction::iaNone));
    EXPECT_EQ(check.CryptPwd, QByteArray("export-secret"));
    F.SetEditStatus(TEditStatus::esChanged);
    F.SaveTaskItemClick();
    EXPECT_EQ(TaskSources(file), (QStringList{Src, Src2, Src3}));
    ASSERT_TRUE(check.LoadTask(file, true, TInteraction::iaNone));
    EXPECT_EQ(check.CryptPwd, QByteArray("fixed-secret"));
    // Checked again after the task itself was saved: the two files are independent of each other.
    EXPECT_EQ(TaskSources(exported), (QStringList{Src, Src3}));
}

// ---- Thunderbird ----

TEST_F(TaskCommandsTest, ThunderbirdTaskFileAndRun)
{
    // Fixed here because the version is written into the task file and compared literally below.
    ProgramInfo.Version = QStringLiteral("6.1.2");
    const QString profile = MakeTempDir(QStringLiteral("profile")) + QStringLiteral("/abcd.default");
    // The files that must reach the backup. photo.jpg has a type on the NoCompTypes list, but it
    // still gets a zip file like the others.
    const TTree kept{{QStringLiteral("prefs.js"), "user_pref(1);\n"},
                     {QStringLiteral("Mail/Local Folders/Inbox"), QByteArray(3000, 'm')},
                     {QStringLiteral("places.sqlite"), QByteArray(5000, 'p')},
                     {QStringLiteral("photo.jpg"), "JPEG"}};
    const TTree calendar{{QStringLiteral("local.sqlite"), "calendar"}};
    // Each of these is hit by a rule of the task: parent.lock and the global-messages database by
    // the file filter, the WAL file by the excluded types, the folders by the masks. startupCache
    // matches *cache* only if case is ignored, and old.sqlite falls to the backup mask.
    const TTree dropped{{QStringLiteral("parent.lock"), "lock"},
                        {QStringLiteral("global-messages-db.sqlite"), "index"},
                        {QStringLiteral("places.sqlite-wal"), "wal"},
                        {QStringLiteral("cache2/entries/x"), "cached"},
                        {QStringLiteral("startupCache/s.bin"), "cached"},
                        {QStringLiteral("crashes/c.txt"), "crash"},
                        {QStringLiteral("datareporting/d.json"), "data"},
                        {QStringLiteral("calendar-data/backup/old.sqlite"), "old"}};
    WriteTree(profile, kept);
    WriteTree(profile + QStringLiteral("/calendar-data"), calendar);
    WriteTree(profile, dropped);

    // The drive identifier a new task has.
    QString driveId;
    {
        // A separate form, so that F is not involved. The identifier is needed twice: for the
        // DriveId line of the task and to work out the target folders after the run.
        TBackupForm probe;
        probe.InitNewTask();
        driveId = probe.DriveId;
    }
    const QString task = Tasks + QStringLiteral("/Mail.buj");
    // The profile is passed with a trailing slash, but the Source lines expected below have none.
    ASSERT_TRUE(TBackupForm::WriteThunderbirdTask(task, profile + QLatin1Char('/'), Dest, driveId));
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(task);
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Unicode"), QStringLiteral("Global"),
                                               QStringLiteral("DirFilter"), QStringLiteral("Dir000"),
                                               QStringLiteral("Dir001")}));
    // The line count depends on the file itself, so that line is computed from the file and
    // appended to the fixed ones.
    EXPECT_EQ(ini.ReadSectionValues(u"Unicode"_s),
              L({"Encoding=UTF-16LE", "Program=Velkor", "Version=6.1.2"}) << SavedLineCountLine(task));
    QStringList global = L({"FtpBackup=0", "Note=#Thunderbird mail backup#", "DriveId=", "SendMail=0",
                            "DeleteFile=0", "DeleteDirs=0", "Verify=0", "UseVss=0", "Compress=1", "CompressAsZip=1",
                            "NoCompTypes=7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,"
                            "odg,odp,ods,odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx",
                            "Encrypt=0", "FixPassword=0", "LogFile=1", "LogName=%taskname%.log", "Timespan=2",
                            "IgnoreDst=1", "AllowJunctions=0", "FollowJunctions=0", "ScanDirectories=0",
                            "NoWriteCache=0", "TimestampFile=0", "SkipUnavailDir=0", "DestMode=0", "SyncMode=0",
                            "UseRecycler=0", "CopySummary=0", "CopyPermissions=0", "CreationTime=1", "EmptyDirs=1",
                            "ClearDest=0", "ArchBit=0", "UseArch=0", "OnlyArch=0", "DirCount=2"});
    // The two values known only at run time are put in afterwards, and the order matters. The
    // insert moves DriveId from index 2 to 3, where the next line completes it.
    global.insert(1, u"Destination="_s + Dest);
    global[3] += driveId;
    EXPECT_EQ(ini.ReadSectionValues(u"Global"_s), global);
    EXPECT_EQ(ini.ReadSectionValues(u"DirFilter"_s),
              L({"Mask000=*cache*", "Mask001=log*", "Mask002=crash*", "Mask003=calendar-data", "Mask004=backup",
                 "Mask005=datareporting", "Count=6"}));
    // The folder filter contains calendar-data, so this entry passes over that folder and the
    // second entry takes it. No calendar file is backed up twice.
    QStringList dir0 = L({"Enabled=1", "Volume=", "Regular=0", "FilterMode=2",
                          "Filter=parent.lock|global-messages-db.sqlite", "ExtRegular=0", "ExtFilterMode=0",
                          "ExtFilter=*", "TimeMode=0", "SizeMode=0", "Attributes=0", "SyncCount=0",
                          "BackupMode=1",
                          "Exclude=SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK",
                          "DirFilter=*cache*,log*,crash*,calendar-data,backup,datareporting", "IncludeDirs=0",
                          "SubCount=0"});
    dir0.insert(1, u"Source="_s + profile);
    EXPECT_EQ(ini.ReadSectionValues(u"Dir000"_s), dir0);
    // The calendar entry has no file filter and no excluded types, just the mask that leaves out
    // its backup folder.
    QStringList dir1 = L({"Enabled=1", "Volume=", "Regular=0", "FilterMode=0", "ExtRegular=0", "ExtFilterMode=0",
                          "ExtFilter=*", "TimeMode=0", "SizeMode=0", "Attributes=0", "SyncCount=0",
                          "BackupMode=1", "Exclude=",
                          "DirFilter=backup", "IncludeDirs=0", "SubCount=0"});
    dir1.insert(1, u"Source="_s + profile + u"/calendar-data"_s);
    EXPECT_EQ(ini.ReadSectionValues(u"Dir001"_s), dir1);
    TBackupForm loaded;
    ASSERT_TRUE(loaded.LoadTask(task, true, TInteraction::iaNone));
    // In the file the quotes of the note are written as #, and loading turns them back into
    // quotes.
    EXPECT_EQ(loaded.TaskNote, QStringLiteral("\"Thunderbird mail backup\""));

    // The run: a zip file for each file kept (types in the list are
    // stored, not compressed); nothing of the caches, locks and WAL files.
    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    // Made relative to Dest so that the keys have the same form as the paths from DestView.
    const QString base = QDir(Dest).relativeFilePath(BuildTargetDir(0, driveId, Dest, profile));
    const QString calBase = QDir(Dest).relativeFilePath(
        BuildTargetDir(0, driveId, Dest, profile + QStringLiteral("/calendar-data")));
    TTree expected;
    // One zip for each file, with .zip added to the full name: prefs.js is expected as
    // prefs.js.zip below the target folder.
    for (const auto &[path, data] : kept)
        expected[base + QLatin1Char('/') + path + QStringLiteral(".zip")] = data;
    for (const auto &[path, data] : calendar)
        expected[calBase + QLatin1Char('/') + path + QStringLiteral(".zip")] = data;
    TTree written;
    for (const auto &[path, data] : DestView(Dest)) {
        const TTree entries = ZipEntries(Dest + QLatin1Char('/') + path);
        // More than one entry would mean that files were packed together. The check also protects
        // begin() on the next line from an empty archive.
        ASSERT_EQ(entries.size(), 1u) << path.toStdString();
        written[path] = entries.begin()->second;
    }
    // Both trees are compared whole, so a surplus file, such as one from a cache folder, fails the
    // test just as a missing one does.
    EXPECT_EQ(Describe(written), Describe(expected)) << r.Log.toStdString();
}

TEST_F(TaskCommandsTest, NewThunderbirdTaskFromTheProfileFolder)
{
    const QString profiles = UserProfileDirectory() + QStringLiteral("/.thunderbird");
    const QString profile = profiles + QStringLiteral("/x1.default");
    // The calendar folder has to exist here, as the task is expected to have a second entry for
    // it.
    QDir().mkpath(profile + QStringLiteral("/calendar-data"));
    WriteBytes(profile + QStringLiteral("/prefs.js"), "p");
    // The destination contains a placeholder. The folder dialog is expected to open at Dest, the
    // part in front of %date%.
    F.BuZiel.SetText(Dest + QStringLiteral("/%date%/mail"));
    F.SetEditStatus(TEditStatus::esNew);
    const QString task = Tasks + QStringLiteral("/Mail.buj");
    TDirDialogs dirs;
    // Used up in this order: the first dialog asks for the profile, the second for the
    // destination.
    dirs.Choices = {profile, Dest};
    Files.SaveNames = {task};
    F.TbTaskItemClick();
    EXPECT_EQ(dirs.Asked, (QStringList{u"Select Thunderbird profile folder to be backed up|"_s + profiles + u'/',
                                       u"Select destination directory|"_s + Dest + u'/'}));
    EXPECT_EQ(F.ActTaskName, task);
    EXPECT_EQ(Sources(F), (QStringList{profile, profile + QStringLiteral("/calendar-data")}));
    EXPECT_EQ(WithTrailingDelimiter(F.BuZiel.Text()), Dest + u'/');
    EXPECT_EQ(F.EditStatus, TEditStatus::esSaved);

    // Cancelled at the save dialog: nothing written, the task stays.
    QFile::remove(task);
    // The folders are queued again but no file name is, so the save dialog has nothing to choose
    // and counts as cancelled.
    dirs.Choices = {profile, Dest};
    F.TbTaskItemClick();
    EXPECT_FALSE(QFileInfo::exists(task));
    EXPECT_EQ(F.ActTaskName, task);

    // A Flatpak Thunderbird keeps its profiles in its own tree: the choice
    // starts there (cancelled at once).
    const QString flatpak = UserProfileDirectory() + QStringLiteral("/.var/app/org.mozilla.Thunderbird/.thunderbird");
    QDir().mkpath(flatpak);
    // The folder made at the start of the test is still there but has no profiles.ini. The dialog
    // is expected to open in the Flatpak tree, which has one.
    WriteBytes(flatpak + QStringLiteral("/profiles.ini"), "[General]\n");
    dirs.Asked.clear();
    // With an empty queue the first dialog is cancelled, so only the profile question is recorded
    // and the destination is not asked for.
    dirs.Choices.clear();
    F.TbTaskItemClick();
    EXPECT_EQ(dirs.Asked, QStringList{u"Select Thunderbird profile folder to be backed up|"_s + flatpak + u'/'});
    // Taken away so that it cannot decide the start folder of a later profile choice in the same
    // home folder.
    QFile::remove(flatpak + QStringLiteral("/profiles.ini"));
}

} // namespace
} // namespace vl::test
