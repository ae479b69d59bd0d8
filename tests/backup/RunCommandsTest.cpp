// Start from the task window: a real task run by StartDirectBackup on the
// editor's values, with the status page, the boxes and the input scripted.
#include "RunJobFixture.h"

#include "common/MessageRecorder.h"

#include "core/MessageService.h"
#include "core/WindowServices.h"
#include "ui/ListTestViews.h"

#include <functional>

namespace vl::test {
namespace {

// The status page answers with the codes of Pages in turn (then "no
// action").
class TScriptedStatusPage : public THeadlessProgressWindow {
public:
    // Registers itself as the progress window for as long as it lives, and the destructor
    // withdraws it. As a fixture member it outlasts the forms, which are locals of the tests.
    TScriptedStatusPage() : THeadlessProgressWindow(-1) { SetProgressWindow(this); }
    ~TScriptedStatusPage() override { SetProgressWindow(nullptr); }
    QList<TModalResult> Pages;
    int Shown = 0;
    TModalResult ShowStatus(TResultStatus Mode, const QString &Hinweis, const QString &AStatus1,
                            const QString &AStatus2, TColor AColor, int32_t Wait) override
    {
        // The base still gets the call with the same arguments; only its own answer is dropped in
        // favour of the script.
        THeadlessProgressWindow::ShowStatus(Mode, Hinweis, AStatus1, AStatus2, AColor, Wait);
        ++Shown;
        // Each page uses up one code: with {prRepeat, prShutdown} the first page answers repeat,
        // the second shutdown and a third prNoAction.
        return Pages.isEmpty() ? prNoAction : Pages.takeFirst();
    }
};

// A main window that records the after-run action.
class TActionMain : public TNullBuMainForm {
public:
    // Only notes the action, so a test can end in brShutdown without anything being shut down.
    void PerformAction(TBuResult ABr) override { Actions << ABr; }
    void RestoreApplication() override
    {
        // Calling an empty std::function throws, and most tests leave the hook unset.
        if (OnRestore)
            OnRestore();
    }
    QList<TBuResult> Actions;
    std::function<void()> OnRestore;
};

// Drives the start commands against scripted surroundings: Messages answers the questions,
// StatusPage ends each run with a code, and Actions receives what should follow. The tests then
// judge a run by the destination, the log, the count in the task file and ErrorCount.
class RunCommandsTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        // Set after the base's SetUp, so that Actions is the main form in place when the test
        // begins.
        SetBuMainForm(&Actions);
        WriteTree(Src, SampleTree());
        // Starts above zero so that a reset shows: 0 afterwards means the command cleared the
        // count, 3 means it ended before getting that far.
        ErrorCount = 3;
        Messages.Answer = mrYes;
    }
    void TearDown() override
    {
        ErrorCount = 0;
        RunJobTest::TearDown();
    }

    // The editor with ATask loaded, as after opening it.
    void Open(TBackupForm &AForm, const QString &ATask)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
        // form that has no task name.
        ASSERT_TRUE(AForm.LoadTask(ATask, true, TInteraction::iaNone));
        AForm.ActTaskName = ATask;
        AForm.SetEditStatus(TEditStatus::esSaved);
    }

    // A new task, never saved, backing up Src into Dest by AMethod.
    void BeginNewTask(TBackupForm &AForm, int AMethod)
    {
        AForm.InitNewTask();
        AForm.BuZiel.SetText(Dest);
        // Must precede ShowDestMode, which takes no argument and so can only work from the values
        // the form already holds.
        AForm.DestMode = AMethod;
        AddSource(AForm, Src);
        AForm.ShowDestMode();
    }

    // Loads the file into a form of its own, so the number is the one stored on disk and not the
    // one held by the form that ran. Tests compare it with an earlier reading, never with a fixed
    // number.
    int RunsCounted(const QString &ATask)
    {
        TBackupForm f;
        EXPECT_TRUE(f.LoadTask(ATask, true, TInteraction::iaNone));
        return f.BackupCount;
    }

    QString Log(const QString &ATask) const
    {
        return QString::fromUtf8(ReadIfExists(TaskLog(ATask))).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    // Each pass of a run leaves one such line, also a cancelled one or one repeated by the status
    // page, so this counts passes where RunsCounted counts commands that ended well.
    static int StatusLines(const QString &ALog)
    {
        int n = 0;
        for (const QString &line : ALog.split(QLatin1Char('\n')))
            n += line.startsWith(QStringLiteral("  Status: ")) ? 1 : 0;
        return n;
    }

    TActionMain Actions;
    TMessageRecorder Messages;
    TScriptedStatusPage StatusPage;
};

// Both halves use the same task file and log, so the second is measured against the first: the
// cancelled run raises the status lines from 1 to 2 while the stored count stays at before + 1.
TEST_F(RunCommandsTest, RunWritesStatisticsUnlessItEndsInError)
{
    const QString task = MakeTask(QStringLiteral("Daily"));
    const int before = RunsCounted(task);
    {
        TBackupForm form;
        Open(form, task);
        form.StartBtnClick();
        EXPECT_TRUE(form.DoBackup);
    }
    EXPECT_EQ(RunsCounted(task), before + 1);
    EXPECT_EQ(DestView(Dest).size(), SampleTree().size());
    EXPECT_EQ(StatusLines(Log(task)), 1) << Log(task).toStdString();
    EXPECT_EQ(ErrorCount, 0);
    EXPECT_TRUE(Actions.Actions.isEmpty());

    // The status page's "cancelled" makes the run an error: no statistics,
    // no after-run action.
    StatusPage.Pages = {prCancelled};
    {
        TBackupForm form;
        Open(form, task);
        form.itmSimBackupClick();
        EXPECT_FALSE(form.DoBackup);
    }
    EXPECT_EQ(RunsCounted(task), before + 1);
    EXPECT_EQ(StatusLines(Log(task)), 2);
    EXPECT_TRUE(Actions.Actions.isEmpty());
}

// An application minimised during the run comes back once its work is
// done, before its status page; also when the page cancels.
TEST_F(RunCommandsTest, RunRestoresTheApplicationBeforeItsEnd)
{
    const QString task = MakeTask(QStringLiteral("Restored"));
    for (const TModalResult page : {prNoAction, prCancelled}) {
        // Notes how many pages had been shown at each restore. The expected {0} therefore checks
        // two things: exactly one restore, and that it came before the page.
        QList<int> pagesShownAtRestore;
        Actions.OnRestore = [&] {
            pagesShownAtRestore << StatusPage.Shown;
        };
        StatusPage.Shown = 0;
        StatusPage.Pages = {page};
        // Without this the second pass could find the end line written by the first.
        QFile::remove(TaskLog(task));
        {
            TBackupForm form;
            Open(form, task);
            form.StartBtnClick();
        }
        EXPECT_EQ(pagesShownAtRestore, QList<int>{0}) << int(page);
        EXPECT_TRUE(Log(task).contains(QStringLiteral("==> End: "))) << Log(task).toStdString();
        EXPECT_EQ(StatusPage.Shown, 1);
    }
    // The hook refers to a list local to the loop body, which is gone by now.
    Actions.OnRestore = nullptr;
}

// Three pages answer repeat, repeat, shutdown. That makes three passes and three status lines, but
// one command: one count, one save and one action.
TEST_F(RunCommandsTest, RepeatRunsAgainIntoTheSameLog)
{
    // A log started anew at every opening: a reopened log would have lost
    // the first run.
    const QString task = MakeTask(QStringLiteral("Again"), [](TBackupForm &F) {
        F.TaskProtMode = 2 | TBackupForm::kLogStartAnew;
    });
    const int before = RunsCounted(task);
    StatusPage.Pages = {prRepeat, prRepeat, prShutdown};
    TBackupForm form;
    Open(form, task);
    // A change not yet saved is saved before the after-run action.
    form.SetEditStatus(TEditStatus::esChanged);
    int saved = 0;
    // The comma operator counts the call and then returns true, reporting the save as successful.
    form.OnSaveCurrentTask = [&saved] { return ++saved, true; };
    form.StartBtnClick();

    EXPECT_EQ(StatusPage.Shown, 3);
    EXPECT_EQ(StatusLines(Log(task)), 3) << Log(task).toStdString();
    // The statistics of the command are written once, after the last run.
    EXPECT_EQ(RunsCounted(task), before + 1);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(Actions.Actions, QList<TBuResult>{TBuResult::brShutdown});
}

// A task run without a file (the save question answered No) has nothing
// to be saved into before the after-run action.
TEST_F(RunCommandsTest, UnsavedTaskIsNotSavedBeforeTheAction)
{
    StatusPage.Pages = {prShutdown};
    TBackupForm form;
    BeginNewTask(form, 1);
    // The same changed state as in the repeat test, where it leads to a save; here only the
    // missing task file makes the difference.
    form.SetEditStatus(TEditStatus::esChanged);
    int saved = 0;
    form.OnSaveCurrentTask = [&saved] { return ++saved, true; };
    Messages.Answer = mrNo;
    form.StartBtnClick();
    EXPECT_EQ(DestView(Dest).size(), SampleTree().size());
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(Actions.Actions, QList<TBuResult>{TBuResult::brShutdown});
}

TEST_F(RunCommandsTest, ZipQuestionsByMethodAndDestination)
{
    const QString archive = QStringLiteral("Data.zip");
    const QString exists = QStringLiteral("Backup to zip archive\r\nArchive \"Data.zip\" already exists.\r\n"
                                          "Do you want to replace it?");
    struct TCase {
        const char *Label;
        int Method;
        bool Ftp, ArchiveThere, KeepCopies;
        // Cases that expect no question carry mrNo, so that one asked by mistake would also be
        // declined and show up in the run count.
        TModalResult Answer;
        QString Question; // empty: nothing asked
        bool Runs;
        bool DestPlaceholder = false; // the destination names an environment variable
    };
    const TCase cases[] = {
        {"existing archive, replaced", 4, false, true, false, mrYes, exists, true},
        {"existing archive, kept", 4, false, true, false, mrNo, exists, false},
        {"existing archive in a destination with a placeholder", 4, false, true, false, mrNo, exists, false, true},
        {"existing archive with security copies", 4, false, true, true, mrNo, QString(), true},
        {"no archive yet", 4, false, false, false, mrNo, QString(), true},
        {"archives by root", 5, false, true, false, mrNo, QString(), true},
        {"FTP asks always", 4, true, false, false, mrNo,
         QStringLiteral("Backup to zip archive\r\nWrite to zip archive: Data.zip"), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        // An archive left by the case before would bring up the replace question in cases that
        // expect none.
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        if (c.ArchiveThere)
            WriteBytes(Dest + QLatin1Char('/') + archive, "old");
        Env.Set("VL_ZIP_DEST", Dest);
        const QString task = MakeTask(QStringLiteral("Zip"), [&c](TBackupForm &F) {
            // The task then holds the placeholder and not a folder, so the question appears only
            // if the text is resolved before the archive is looked for.
            if (c.DestPlaceholder)
                F.BuZiel.SetText(QStringLiteral("%evar(VL_ZIP_DEST)%"));
            F.DestMode = c.Method;
            F.KeepBakCB.SetChecked(c.KeepCopies);
        });
        const int before = RunsCounted(task);
        TBackupForm form;
        Open(form, task);
        // Set on the open form only, after the task file was written with its local destination.
        // The case is answered No, so no transfer starts.
        if (c.Ftp) {
            form.BuFtp = true;
            form.FtpPar.Host = QStringLiteral("127.0.0.1");
            form.FtpPar.Username = QStringLiteral("ann");
        }
        Messages.Texts.clear();
        Messages.Answer = c.Answer;
        // Raised again for each case, since the one before left it at 0.
        ErrorCount = 3;
        form.StartBtnClick();
        EXPECT_EQ(Messages.Texts, c.Question.isEmpty() ? QStringList() : QStringList{c.Question});
        EXPECT_EQ(RunsCounted(task), before + (c.Runs ? 1 : 0));
        // Declined or not, the command resets the count of failed runs.
        EXPECT_EQ(ErrorCount, 0);
        // A file may have been there beforehand, so its content and not its presence shows that it
        // was written anew.
        if (c.Runs && c.Method == 4) {
            EXPECT_NE(ReadIfExists(Dest + QLatin1Char('/') + archive), QByteArray("old"));
        }
    }
}

// The file name box of an empty zip pattern: Answers in turn, none left:
// cancelled.
class TFileNameBox : public TScriptedViews {
public:
    QStringList Answers;
    int Asked = 0;
    void ExecuteTextEingabe(TTextEingabe &D) override
    {
        // Counted before the script is looked at, so a cancelled box counts as well.
        ++Asked;
        // Returning without CloseModal(mrOk) is what cancels the box.
        if (Answers.isEmpty())
            return;
        D.TextFeld1.SetText(Answers.takeFirst());
        D.CloseModal(mrOk);
    }
};

TEST_F(RunCommandsTest, EmptyZipPatternAsksForTheName)
{
    const QString task = MakeTask(QStringLiteral("Ask"), [](TBackupForm &F) { F.DestMode = 4; });
    TFileNameBox box;
    for (const QString &answer : {QString(), QStringLiteral("Mine")}) {
        // An empty string in Answers would confirm the box with no text; cancelling needs the list
        // itself to be empty.
        if (!answer.isEmpty())
            box.Answers = {answer};
        TBackupForm form;
        Open(form, task);
        form.ZipNameEdit.SetText(QString());
        form.StartBtnClick();
        if (answer.isEmpty())
            EXPECT_TRUE(DestView(Dest).empty());
        else
            EXPECT_EQ(form.ZipName, QStringLiteral("Mine.zip"));
    }
    // One box for each start: the cancelled one is not shown again, and the name typed in the
    // second is accepted and gets its ".zip".
    EXPECT_EQ(box.Asked, 2);
    EXPECT_TRUE(QFileInfo::exists(Dest + QStringLiteral("/Mine.zip")));
}

TEST_F(RunCommandsTest, AlternatingScheduleRefusesTheStart)
{
    const QString task = MakeTask(QStringLiteral("Cycle"));
    // A reference into the main form's own entries: changing StepMode below alters what the next
    // start finds there.
    TAutoTask &entry = Actions.AutoTasks[2];
    entry = TAutoTask(task);
    entry.BuProcess = TAutoStart::asDaily;
    entry.SchedProps.StepMode = 1;
    TBackupForm form;
    Open(form, task);
    form.StartBtnClick();
    EXPECT_EQ(Messages.Texts, QStringList{QStringLiteral("This backup task is in use as automatic task for "
                                                         "alternating schedules!\r\nStarting manually is not allowed!")});
    EXPECT_TRUE(DestView(Dest).empty());
    // The command ended before its checks: the count stays.
    EXPECT_EQ(ErrorCount, 3);

    // Another task, or the entry without its alternating schedule, runs.
    entry.SchedProps.StepMode = 0;
    // The recorder still holds the refusal of the first start.
    Messages.Texts.clear();
    form.StartBtnClick();
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    EXPECT_FALSE(DestView(Dest).empty());
}

// The task has a destination but no source. The single message also shows that the check comes
// before the offer to save this new task.
TEST_F(RunCommandsTest, FailedCheckEndsTheCommandAndResetsTheCount)
{
    TBackupForm form;
    form.InitNewTask();
    form.BuZiel.SetText(Dest);
    form.StartBtnClick();
    EXPECT_EQ(Messages.Texts, QStringList{QStringLiteral("You must select at least one directory for backup!")});
    EXPECT_EQ(ErrorCount, 0);
}

TEST_F(RunCommandsTest, NewTaskIsOfferedForSavingAndCancelNeverRuns)
{
    for (const int method : {1, 4, 5}) {
        SCOPED_TRACE(method);
        TBackupForm form;
        BeginNewTask(form, method);
        // With a name given, the box for an empty zip pattern stays out of methods 4 and 5.
        form.ZipNameEdit.SetText(QStringLiteral("Data"));
        int savedAs = 0;
        form.OnSaveTaskAs = [&savedAs](bool) { ++savedAs; };
        Messages.Texts.clear();
        Messages.Answer = mrCancel;
        ErrorCount = 3;
        form.StartBtnClick();
        EXPECT_EQ(Messages.Texts, QStringList{QStringLiteral("Save new backup task?")});
        EXPECT_EQ(savedAs, 0);
        EXPECT_TRUE(DestView(Dest).empty());
        EXPECT_EQ(ErrorCount, 0);
    }

    // "No" runs the task unsaved; "Yes" saves it first.
    for (const TModalResult answer : {mrNo, mrYes}) {
        // Otherwise the files copied under No would satisfy the count expected under Yes.
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        TBackupForm form;
        BeginNewTask(form, 1);
        const QString file = Tasks + QStringLiteral("/Saved.buj");
        form.OnSaveTaskAs = [&form, &file](bool AskFixedPwd) {
            EXPECT_FALSE(AskFixedPwd);
            ASSERT_TRUE(form.SaveTask(file));
            // The handler itself names the task, so the name checked below tells whether it was
            // called: empty after No, set after Yes.
            form.ActTaskName = file;
        };
        Messages.Answer = answer;
        form.StartBtnClick();
        EXPECT_EQ(DestView(Dest).size(), SampleTree().size()) << answer;
        EXPECT_EQ(form.ActTaskName.isEmpty(), answer == mrNo);
    }
}

TEST_F(RunCommandsTest, NamedTaskIsOpenedFirst)
{
    const QString task = MakeTask(QStringLiteral("Named"));
    TBackupForm form;
    QStringList opened;
    form.OnOpenTask = [&](const QString &AFile, bool ARun) {
        // Noted before the file is tried, so that the missing one is listed too.
        opened << AFile;
        EXPECT_TRUE(ARun);
        if (!QFileInfo::exists(AFile) || !form.LoadTask(AFile, true, TInteraction::iaNone))
            return false;
        form.ActTaskName = AFile;
        return true;
    };
    // The missing file goes first, while the destination is still empty. The refused opening ends
    // the command before it touches the count, which stays at 3.
    form.StartDirectBackup(kDefaultPos, Tasks + QStringLiteral("/Missing.buj"));
    EXPECT_TRUE(DestView(Dest).empty());
    EXPECT_EQ(ErrorCount, 3);
    form.StartDirectBackup(kDefaultPos, task);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(opened, (QStringList{Tasks + QStringLiteral("/Missing.buj"), task}));
    EXPECT_EQ(DestView(Dest).size(), SampleTree().size());
}

} // namespace
} // namespace vl::test
