// The start-up phases of a run: description, password, mode, header,
// time slot, program before the backup, total amount.
#include "backup/run/RunContext.h"

#include "BehindMainForm.h"
#include "FormLogFixture.h"
#include "backup/run/MainServices.h"
#include "common/MessageRecorder.h"
#include "core/PasswordService.h"
#include "engine/Encryption.h"

#include <QStringList>

using namespace vl;
using vl::test::FormLogTest;
using vl::test::TMessageRecorder;

namespace {

// Answers every password question with Typed (OK) or Cancel, and keeps
// which dialog was asked with what.
class TPasswordAnswers : public IPasswordService {
public:
    // Registers itself as the password service for as long as it lives. The destructor sets none
    // rather than restoring an earlier one, so two of these must not overlap; PasswordOfTheRun
    // builds a new one for each case.
    TPasswordAnswers() { SetPasswordService(this); }
    ~TPasswordAnswers() override { SetPasswordService(nullptr); }

    bool Ok = true;
    QString Typed;
    QStringList Asked;

    // Answers Cancel whatever Ok says. A run that wrongly asked for an existing password would
    // show up as "old" in Asked.
    TModalResult AskPassword(QPoint, const QString &, const QString &, bool, bool, QString &, int32_t &) override
    {
        Asked << QStringLiteral("old");
        return mrCancel;
    }
    bool AskNewPassword(QPoint, const QString &Title, QString &Pwd, bool Confirm, bool, int32_t MinLen) override
    {
        // The flag is written as 1 or 0, so a confirmed question with a minimum length of 6 reads
        // "new|File encryption|1|6".
        Asked << QStringLiteral("new|%1|%2|%3").arg(Title).arg(Confirm).arg(MinLen);
        if (Ok)
            Pwd = Typed;
        return Ok;
    }
    bool AskCryptPassword(const QString &Title, const QString &Prompt, QString &Pwd, int32_t MinLen) override
    {
        Asked << QStringLiteral("crypt|%1|%2|%3").arg(Title, Prompt).arg(MinLen);
        if (Ok)
            Pwd = Typed;
        return Ok;
    }
};

// Runs the start-up phases on the base's form and log with a plain main form registered.
// StartedBy, the minimum password length and the size display are global, so they are saved here
// and put back after each test, even one that failed halfway.
class RunStartupTest : public FormLogTest {
protected:
    void SetUp() override
    {
        FormLogTest::SetUp();
        // The code under test finds the main form through this registration. TearDown has to
        // withdraw it before Main is destroyed with the fixture.
        SetBuMainForm(&Main);
        FSavedStartedBy = StartedBy;
        FSavedMinLen = VlSettings.OtherSettings.MinPwdLength;
        FSavedSizeProgress = VlSettings.ViewSettings.SizeProgress;
        Form.BuModeCB.SetItemIndex(0);
        // The password prompt quotes this text: PasswordOfTheRun expects "Backup task: t", a line
        // break and "uses file encryption!".
        R.Description = QStringLiteral("Backup task: t");
    }
    void TearDown() override
    {
        StartedBy = FSavedStartedBy;
        VlSettings.OtherSettings.MinPwdLength = FSavedMinLen;
        VlSettings.ViewSettings.SizeProgress = FSavedSizeProgress;
        SetBuMainForm(nullptr);
        FormLogTest::TearDown();
    }
    // The log opened again at level ALevel (1..3).
    void ReopenLog(int ALevel)
    {
        // The log is closed before the same name is opened again. The new log must start empty:
        // SummariesOnlyAtTheLongerLogLevels expects no "Settings: " in it although the header
        // before wrote one.
        Form.LastRun().CloseLogFile(false);
        ASSERT_EQ(Form.LastRun().OpenLogFile(0x80 | ALevel, LogName, false), 0);
    }
    // The log with plain line feeds.
    QString Text() { return Log().replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
    // Adds a source entry whose byte and file counts are already filled in, so a total can be
    // tested without reading a directory.
    void AddSource(int64_t ABytes, int ACount, bool AChecked)
    {
        TExtensionList list(Form.NewPeriod, TSubDirMode::sdmNormal);
        list.SPath = Dir;
        list.IBytes = ABytes;
        list.ICount = ACount;
        const int i = Form.SelectedDirBox.Add(Dir, std::move(list));
        Form.SelectedDirBox.SetChecked(i, AChecked);
    }

    TNullBuMainForm Main;
    // Bound once, when the fixture is built. TotalOfTheCheckedEntries reads R after NewRun, so the
    // form has to renew its run object in place; one at a new address would leave R referring to
    // the old run.
    TBackupRun::TRunContext &R = Form.Run();

private:
    int FSavedStartedBy = 0;
    int FSavedMinLen = 0;
    bool FSavedSizeProgress = false;
};

TEST_F(RunStartupTest, RunDescriptionByKindOfStart)
{
    // Schedule numbers count from 1 and AutoTasks from 0, so number 3 below takes its name from
    // entry 2.
    Main.AutoTasks[2].TaskName = QStringLiteral("Weekly documents");
    // TaskFolder is not covered by the fixture. The checks below are EXPECT, which carry on after
    // a failure, so the line that restores it is still reached.
    const QString saved = TaskFolder;
    TaskFolder = QStringLiteral("/tasks");
    EXPECT_EQ(Form.LastRun().RunDescription(3, QStringLiteral("/tasks/x.buj")), QStringLiteral("Automatic backup 3: Weekly documents"));
    // A file under the task folder is shown by its path within it, so "/tasks/sub/a.buj" becomes
    // "sub/a.buj". A file elsewhere keeps its full path, and an empty path gives the text for a
    // new task.
    EXPECT_EQ(Form.LastRun().RunDescription(0, QStringLiteral("/tasks/sub/a.buj")), QStringLiteral("Backup task: sub/a.buj"));
    EXPECT_EQ(Form.LastRun().RunDescription(-1, QStringLiteral("/other/b.buj")), QStringLiteral("Backup task: /other/b.buj"));
    EXPECT_EQ(Form.LastRun().RunDescription(-1, QString()), QStringLiteral("New backup task"));
    TaskFolder = saved;
}

TEST_F(RunStartupTest, AlternatingScheduleChoosesTheModeOfTheStep)
{
    // The numbers are the steps in the cycle, the step of the full run and the current step. The
    // "2" kinds add a full run halfway: 14/3/11 is 11 - 3 = 8, and 14 div 2 + 1 = 8, so it is
    // full. 5/0/3 would meet 5 div 2 + 1 = 3, but the cycle is too short and the step stays
    // incremental.
    const struct {
        TSchedMode mode;
        int num, full, akt;
        int expected;
        bool bdiff;
    } cases[] = {
        {TSchedMode::smDiff2, 6, 0, 4, 1, true},  // 6 div 2 + 1: the full one in the middle
        {TSchedMode::smDiff2, 6, 0, 2, 2, true},
        {TSchedMode::smDiff, 6, 0, 4, 2, true},   // no middle full run without the "2"
        {TSchedMode::smDiff, 7, 2, 3, 1, true},   // whole weeks: counted from the full day
        {TSchedMode::smIncr, 7, 2, 5, 3, false},
        {TSchedMode::smIncr, 5, 0, 1, 1, false},
        {TSchedMode::smIncr2, 8, 0, 5, 1, false},
        {TSchedMode::smIncr2, 5, 0, 3, 3, false}, // below 6 steps no middle run
        {TSchedMode::smIncr2, 14, 3, 11, 1, false},
    };
    // Indexed by the mode number, so the order must follow it: 1 full, 2 differential, 3
    // incremental.
    const char *letters[] = {"", " (F)", " (D)", " (I)"};
    for (const auto &c : cases) {
        TAutoTask task;
        task.SchedProps.StepMode = 1;
        task.SchedProps.SchedMode = c.mode;
        task.SchedProps.NumZyk = c.num;
        task.SchedProps.FullZyk = c.full;
        task.SchedProps.AktZyk = c.akt;
        // SetRunMode appends the letter to Description, so each case needs a fresh context; a
        // shared one would collect " (F) (D)" and so on.
        TBackupRun::TRunContext ctx;
        ctx.Nr = 3;
        ctx.AutoTask = &task;
        ctx.Description = QStringLiteral("Automatic backup 3: a");
        Form.LastRun().SetRunMode(ctx);
        const std::string at = std::to_string(c.num) + "/" + std::to_string(c.full) + "/" + std::to_string(c.akt);
        EXPECT_TRUE(ctx.Alternating) << at;
        EXPECT_EQ(ctx.BackupMode, c.expected) << at;
        EXPECT_EQ(ctx.ModeLetter, QString::fromLatin1(letters[c.expected])) << at;
        EXPECT_EQ(ctx.MFull, c.expected == 1) << at;
        // BDiff follows the kind of schedule and not the mode of the step: it is also true on the
        // full run of a differential schedule.
        EXPECT_EQ(ctx.BDiff, c.bdiff) << at;
        EXPECT_EQ(ctx.Description, QStringLiteral("Automatic backup 3: a") + QString::fromLatin1(letters[c.expected]))
            << at;
    }
}

TEST_F(RunStartupTest, ModeLettersAndEncryptionMark)
{
    // A run that only synchronizes gets (S) in place of the mode's letter, while BackupMode keeps
    // its value, 3 in the row with " (S)+(Encrypted)". The encryption mark is joined with "+" when
    // a letter comes before it and stands alone otherwise.
    const struct {
        int nr;
        int ownMode;
        int specMode;
        bool syncOnly;
        int stepMode;
        const char *pwd;
        const char *letter;
        int backupMode;
        const char *modeName;
    } cases[] = {
        {-1, 0, 0, false, 0, "", "", 0, "Update"},
        {-1, 0, 0, false, 0, "pw", " (Encrypted)", 0, "Update"},
        // From the editor the task's own mode gives no letter.
        {-1, 1, 0, false, 0, "pw", " (Encrypted)", 1, "Full (new)"},
        {-1, 0, 1, false, 0, "pw", " (F)+(Encrypted)", 1, "Update"},
        {-1, 0, 0, true, 0, "", " (S)", 0, "Update"},
        // A command-line mode replaces the task's; mode 1 keeps the list's text.
        {-1, 0, 3, false, 0, "", " (I)", 3, "Incremental"},
        {-1, 0, 1, false, 0, "", " (F)", 1, "Update"},
        {0, 2, 2, false, 0, "", " (D)", 2, "Differential"},
        // A schedule start keeps the task's mode (no command-line mode).
        {2, 2, 3, false, 0, "", " (D)", 2, "Differential"},
        {2, 0, 0, false, 0, "", "", 0, "Update"},
        {2, 3, 0, true, 0, "pw", " (S)+(Encrypted)", 3, "Incremental"},
        // smNormal with steps is no alternating schedule.
        {2, 3, 0, false, 1, "", " (I)", 3, "Incremental"},
    };
    for (const auto &c : cases) {
        TAutoTask task;
        task.SchedProps.StepMode = c.stepMode;
        Form.BuModeCB.SetItemIndex(c.ownMode);
        Form.SpecMode = c.specMode;
        // The first two rows differ only in this password: a non-empty ActPwd is enough to bring
        // the encryption mark.
        Form.ActPwd = QByteArray(c.pwd);
        TBackupRun::TRunContext ctx;
        ctx.Nr = c.nr;
        // Only a schedule start has a task entry, so SetRunMode has to manage with a null pointer
        // for the numbers 0 and -1.
        ctx.AutoTask = c.nr > 0 ? &task : nullptr;
        ctx.SyncOnly = c.syncOnly;
        ctx.Description = QStringLiteral("D");
        Form.LastRun().SetRunMode(ctx);
        EXPECT_EQ(ctx.ModeLetter, QString::fromLatin1(c.letter)) << c.letter;
        EXPECT_EQ(ctx.Description, QStringLiteral("D") + QString::fromLatin1(c.letter)) << c.letter;
        EXPECT_EQ(ctx.BackupMode, c.backupMode) << c.letter;
        EXPECT_EQ(ctx.ModeName, QString::fromLatin1(c.modeName)) << c.letter;
        EXPECT_FALSE(ctx.Alternating) << c.letter;
        // Without an alternating schedule MFull is set only by a full run asked for on the command
        // line. The task's own mode 1 gives BackupMode 1 but leaves MFull false.
        EXPECT_EQ(ctx.MFull, c.nr <= 0 && c.specMode == 1) << c.letter;
    }
}

TEST_F(RunStartupTest, SummariesOnlyAtTheLongerLogLevels)
{
    Form.DestMode = 0;
    Form.cbCompress.SetChecked(false);
    Form.cbZipCompress.SetChecked(true);
    Form.cbVerify.SetChecked(true);
    Form.cbSourceDelete.SetChecked(true);
    Form.Run().Encrypt = true;
    Form.SyncMode = 1;
    Form.KeepBakCB.SetChecked(true);
    Form.KeepSyncCB.SetChecked(true);
    Form.cbPreC.SetChecked(true);
    Form.cbPostC.SetChecked(true);
    StartedBy = 1;
    R.Nr = 0;
    R.TaskPath = QStringLiteral("/tasks/t.buj");

    Form.LastRun().WriteRunHeader(R);
    const QStringList lines = Text().split(QLatin1Char('\n'));
    // Finds the first line that begins with the text, or -1. The cast gives both return statements
    // the same type, which a lambda without a declared return type needs.
    const auto at = [&lines](const QString &AStart) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(AStart))
                return i;
        return qsizetype(-1);
    };
    EXPECT_GE(at(QStringLiteral("  Filename: /tasks/t.buj")), 0);
    const qsizetype started = at(QStringLiteral("  ->  Started by "));
    // ASSERT ends the test here, because a result of -1 would become an index in the next line.
    ASSERT_GE(started, 0);
    EXPECT_EQ(lines[started].trimmed(), QStringLiteral("->  Started by task scheduler"));
    EXPECT_GE(at(QStringLiteral("  Method: ")), 0);
    const qsizetype s = at(QStringLiteral("  Settings: "));
    ASSERT_GE(s, 0);
    // Further items are indented to the column behind the label: "  Settings: " and "  Options:  "
    // are both 12 characters wide.
    const QString pad(12, QLatin1Char(' '));
    // "as zip" without "Compress files" is the first item.
    EXPECT_EQ(lines.mid(s, 4), (QStringList{QStringLiteral("  Settings: as zip"), pad + QStringLiteral("Encrypt files"),
                                            pad + QStringLiteral("Verify copied files"),
                                            pad + QStringLiteral("Delete source files after backup")}));
    const qsizetype o = at(QStringLiteral("  Options:  "));
    ASSERT_GE(o, 0);
    EXPECT_EQ(lines[o], QStringLiteral("  Options:  Synchronize - All files"));
    EXPECT_EQ(lines[o + 1], pad + QStringLiteral("Security backup of old file versions: During backup and During "
                                                 "synchronization"));
    EXPECT_TRUE(lines[o + 2].startsWith(pad + QStringLiteral("External programs: before Backup ("))) << lines[o + 2].toStdString();
    // The 19 extra blanks take the place of "External programs: ", so that "after Backup" stands
    // under "before Backup".
    EXPECT_TRUE(lines[o + 3].startsWith(pad + QString(19, QLatin1Char(' ')) + QStringLiteral("after Backup (")))
        << lines[o + 3].toStdString();

    ReopenLog(1);
    Form.LastRun().WriteRunHeader(R);
    const QString brief = Text();
    EXPECT_FALSE(brief.contains(QStringLiteral("Settings: ")));
    EXPECT_FALSE(brief.contains(QStringLiteral("Options:  ")));
    EXPECT_FALSE(brief.contains(QStringLiteral("Filename:"))); // level 3
    EXPECT_TRUE(brief.contains(QStringLiteral("  Method: ")));
}

// The creation-time option copies access and last-write times on Linux:
// the settings line says what is done.
TEST_F(RunStartupTest, TimeOptionNamesTheTimesCopied)
{
    Form.DestMode = 0;
    Form.cbCompress.SetChecked(false);
    Form.cbZipCompress.SetChecked(false);
    Form.cbCreationTime.SetChecked(true);
    Form.LastRun().WriteRunHeader(R);
    EXPECT_TRUE(Text().contains(QStringLiteral("  Settings: Copy access time\n"))) << Text().toStdString();
    EXPECT_FALSE(Text().contains(QStringLiteral("creation"))) << Text().toStdString();
}

TEST_F(RunStartupTest, ScheduleStartHeaderAndZipMethodsSkipFileSettings)
{
    Main.AutoTasks[0].BuProcess = TAutoStart::asByRequest;
    R.Nr = 1;
    R.AutoTask = &Main.AutoTasks[0];
    // A schedule start takes the file name from here. The header test above, with number 0,
    // supplies it in R.TaskPath instead.
    Form.LoadedTaskName = QStringLiteral("/tasks/t.buj");
    // With method 4 the ticked compression is left out of the settings while the attribute option
    // stays. EncryptionObjectOnlyForFileMethods finds its border at the same number.
    Form.DestMode = 4;
    Form.cbCompress.SetChecked(true);
    Form.cbNoAttributes.SetChecked(true);
    StartedBy = 2; // not shown for a schedule start
    Form.LastRun().WriteRunHeader(R);
    const QString log = Text();
    EXPECT_TRUE(log.contains(QStringLiteral("\n      Filename: /tasks/t.buj\n      Time schedule: By request\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("Started by")));
    EXPECT_TRUE(log.contains(QStringLiteral("  Settings: Do not copy file attributes\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("Compress files")));
    EXPECT_FALSE(log.contains(QStringLiteral("Options:")));
}

// The progress window's title names the program that started the run.
TEST_F(RunStartupTest, ProgressTitleNamesTheStartingProgram)
{
    // 0 and 5 show that a value without a known program adds nothing to the title.
    const struct {
        int By;
        const char *Title;
    } cases[] = {{0, "Daily"},           {1, "Daily - task scheduler"}, {2, "Daily - Morvane"},
                 {3, "Daily - VlStarter"}, {5, "Daily"}};
    // R serves all cases, so the program's name may go into the title only. Written back to
    // Description, the names would pile up from case to case.
    R.Description = QStringLiteral("Daily");
    R.AutoClose = -1;
    for (const auto &c : cases) {
        StartedBy = c.By;
        Form.LastRun().ShowRunProgress(R);
        EXPECT_EQ(ProgressWindow().TaskDescription(), QLatin1String(c.Title)) << c.By;
    }
}

TEST_F(RunStartupTest, ProgressWindowGivesTheFrontBackUnlessAtLogOff)
{
    test::TBehindMainForm main;
    // Takes the place of the fixture's main form, because the Down flag of this one can be
    // switched between the cases.
    SetBuMainForm(&main);
    int raised = 0;
    Form.OnLastAppToFront = [&raised] { ++raised; };
    const struct {
        bool visible;
        int autoClose;
        bool down;
        int raised;
    } cases[] = {
        {false, 0, false, 1},
        {true, 0, false, 1}, // a start from the editor as well
        {false, -1, false, 1},
        {false, 0, true, 0},
        {true, 0, true, 0},
    };
    for (const auto &c : cases) {
        raised = 0;
        main.Down = c.down;
        Form.Visible = c.visible;
        R.Nr = c.visible ? -1 : 0;
        R.AutoClose = c.autoClose;
        Form.LastRun().ShowRunProgress(R);
        EXPECT_EQ(raised, c.raised) << c.visible << c.autoClose << c.down;
    }
}

TEST_F(RunStartupTest, CommandLineTimeSlot)
{
    const struct {
        TTimeMode mode;
        bool prompting;
        bool abort;
        const char *line;
    } cases[] = {
        {TTimeMode::tmOff, true, false, ""},
        {TTimeMode::tmPrompt, true, true, "  *** Canceled by user"}, // headless dialog: Cancel
        // A quiet run asks nobody, so nobody cancelled it.
        {TTimeMode::tmPrompt, false, true,
         "  *** Invalid time slot from command line!\r\n      A run without questions cannot ask for the time slot."},
        {TTimeMode::tmError, true, true, "  *** Invalid time slot from command line!"},
        {TTimeMode::tmError, false, true, "  *** Invalid time slot from command line!"},
    };
    for (const auto &c : cases) {
        // All cases write to one log. Its size beforehand marks where the text of this case
        // begins, so the case without a message is shown to add no text.
        const qsizetype before = Log().size();
        Form.CmdTmPeriod = TTimePeriod{c.mode};
        TBackupRun::TRunContext ctx;
        ctx.Prompting = c.prompting;
        Form.LastRun().CheckCmdTimeSlot(ctx);
        EXPECT_EQ(ctx.Abort, c.abort) << c.line;
        const QString added = Log().mid(before);
        EXPECT_EQ(added.trimmed(), QString::fromLatin1(c.line).trimmed()) << c.line;
    }
}

TEST_F(RunStartupTest, ProgramBeforeTheBackup)
{
    // The exit code is measured against errorLevel: /bin/true ends with 0 and passes, /bin/false
    // ends with 1, reaches the level of 1 and stops the run.
    const struct {
        QString command;
        int errorLevel;
        bool abort;
        bool failed;
    } cases[] = {
        {QStringLiteral("/bin/true"), 1, false, false},
        // Not found: reported, the run goes on, but it counts as failed.
        {QStringLiteral("/nonexistent/velkor-pre"), 1, false, true},
        {QStringLiteral("/bin/false"), 1, true, true},
    };
    Form.cbPreC.SetChecked(true);
    for (const auto &c : cases) {
        Form.BuPreCmd = TExternalProg{c.command, c.errorLevel, kWaitRun};
        TBackupRun::TRunContext ctx;
        ctx.IaMode = TInteraction::iaQuiet;
        // Set to 1 beforehand, so that the check for 0 proves the call released it, also on the
        // paths where the program fails or is missing.
        ProgressWindow().SetLockStatus(1);
        Form.LastRun().RunProgramBefore(ctx);
        EXPECT_EQ(ctx.Abort, c.abort) << c.command.toStdString();
        EXPECT_EQ(ctx.ExtProgFailed, c.failed) << c.command.toStdString();
        EXPECT_EQ(ProgressWindow().LockStatus(), 0);
    }
}

TEST_F(RunStartupTest, PasswordOfTheRun)
{
    VlSettings.OtherSettings.MinPwdLength = 6;
    // A non-empty fixed password is used without a question. Otherwise Visible picks the dialog:
    // with the window shown a new password is asked for with confirmation, without it the prompt
    // names the task that needs one.
    const struct {
        bool fixed;
        const char *stored;
        bool visible;
        bool ok;
        const char *typed;
        TModalResult answer; // of the Yes/No box
        bool result;
        const char *pwd;
        const char *asked;
    } cases[] = {
        {true, "fixed!", false, false, "", mrNo, true, "fixed!", ""},
        {false, "", true, true, "typed1", mrNo, true, "typed1", "new|File encryption|1|6"},
        {false, "", false, true, "typed2", mrNo, true, "typed2",
         "crypt|File encryption|Backup task: t\r\nuses file encryption!|6"},
        {false, "", false, false, "", mrYes, false, "", "crypt|File encryption|Backup task: t\r\nuses file encryption!|6"},
        // OK with nothing typed: the Yes/No box decides.
        {false, "", true, true, "", mrYes, true, "", "new|File encryption|1|6"},
        {false, "", true, true, "", mrNo, false, "", "new|File encryption|1|6"},
        // A stored fixed password that is empty is asked for.
        {true, "", true, true, "typed3", mrNo, true, "typed3", "new|File encryption|1|6"},
    };
    for (const auto &c : cases) {
        TPasswordAnswers passwords;
        TMessageRecorder messages;
        messages.Answer = c.answer;
        passwords.Ok = c.ok;
        passwords.Typed = QString::fromLatin1(c.typed);
        Form.cbEncrypt.SetChecked(true);
        Form.cbFixPwd.SetChecked(c.fixed);
        Form.CryptPwd = QByteArray(c.stored);
        Form.Visible = c.visible;
        // Cleared so that a password left by the case before cannot satisfy the check.
        Form.ActPwd.clear();
        EXPECT_EQ(Form.LastRun().GetRunPassword(R), c.result) << c.asked;
        EXPECT_EQ(Form.ActPwd, QByteArray(c.pwd)) << c.asked;
        EXPECT_EQ(passwords.Asked.join(QLatin1Char(';')), QString::fromLatin1(c.asked));
        // The box is due when OK was pressed with nothing typed and no stored password was used;
        // *c.stored is the first character, zero for an empty text. After Yes the run goes on with
        // ActPwd empty, after No GetRunPassword fails.
        const bool boxShown = c.ok && QByteArray(c.typed).isEmpty() && !(c.fixed && *c.stored);
        EXPECT_EQ(messages.Texts,
                  boxShown ? QStringList{QStringLiteral(
                                 "No encryption password specified!\r\nContinue backup without encryption?")}
                           : QStringList{})
            << c.asked;
    }
    // A user who cancels is no unattended run without a display.
    EXPECT_FALSE(Log().contains(QStringLiteral("No encryption password available")));
}

TEST_F(RunStartupTest, UnattendedRunWithoutDisplayHasNoPassword)
{
    // No password service is set up in this test. The result is false as after a user's Cancel,
    // but here the log has to name the reason.
    Form.cbEncrypt.SetChecked(true);
    Form.Visible = false;
    EXPECT_FALSE(Form.LastRun().GetRunPassword(R));
    EXPECT_TRUE(Form.ActPwd.isEmpty());
    // The line feed put in front lets the search insist on a line start even if the message is the
    // first line of the log.
    EXPECT_TRUE((QStringLiteral("\n") + Text()).contains(QStringLiteral("\n  *** No encryption password available for an unattended run\n")));

    // Without encryption nothing is asked.
    Form.cbEncrypt.SetChecked(false);
    // ActPwd is still empty, so true means that no password is needed, not that one was found.
    EXPECT_TRUE(Form.LastRun().GetRunPassword(R));
}

TEST_F(RunStartupTest, EncryptionObjectOnlyForFileMethods)
{
    Form.cbEncrypt.SetChecked(true);
    Form.ActPwd = QByteArray("secret");
    // 3 and 4 lie on either side of the border. The order counts as well: going from 3 to 4
    // requires the object made for 3 to be dropped.
    for (int mode : {0, 3, 4, 7}) {
        Form.DestMode = mode;
        Form.LastRun().SetUpRunEncryption(R);
        EXPECT_TRUE(Form.Run().Encrypt);
        EXPECT_EQ(Form.Run().Encryption != nullptr, mode < 4) << mode;
    }
    Form.DestMode = 0;
    // The method is the same as in the first pass and cbEncrypt is still ticked, so it is the
    // empty password that turns encryption off.
    Form.ActPwd.clear();
    Form.LastRun().SetUpRunEncryption(R);
    EXPECT_FALSE(Form.Run().Encrypt);
    EXPECT_EQ(Form.Run().Encryption, nullptr);
}

TEST_F(RunStartupTest, TotalOfTheCheckedEntries)
{
    // By size the total is 1000 + 20 = 1020, without the unticked 500. By count the entry with -1
    // adds nothing, so the total is 3 and not 3 - 1 = 2.
    AddSource(1000, 3, true);
    AddSource(500, 7, false);
    AddSource(20, -1, true); // count not known yet
    // The values set from here on differ from those expected after NewRun; otherwise a field that
    // was not renewed would go unnoticed.
    R.Count.ErrorCount = 4;
    R.StatusText = QStringLiteral("old");
    R.SyncErrors = true;
    Form.Run().ErrorCnt = 2;
    // What the copy supervision measured and held in the last run.
    R.TimeOutCount = 0;
    R.CopyTime = 9000;
    R.CopyVol = 1 << 20;
    R.CopySpeed = 4096;
    R.UserPaused = true;
    R.RateHeld = true;
    R.RateDue = 1e12;
    R.CurDir = QStringLiteral("/old/dest");
    // The next run starts from a fresh run object: nothing of the above
    // reaches its total.
    Form.LastRun().NewRun();
    EXPECT_EQ(R.TimeOutCount, 5);
    EXPECT_EQ(R.CopyTime, 0);
    EXPECT_EQ(R.CopyVol, 0);
    EXPECT_EQ(R.CopySpeed, 0);
    EXPECT_FALSE(R.UserPaused);
    EXPECT_FALSE(R.RateHeld);
    EXPECT_EQ(R.RateDue, 0);
    EXPECT_TRUE(R.CurDir.isEmpty());
    VlSettings.ViewSettings.SizeProgress = true;
    Form.LastRun().ShowRunTotal(R);
    EXPECT_EQ(Form.Run().TotalSize, 1020);
    EXPECT_EQ(R.Count.ErrorCount, 0);
    EXPECT_TRUE(R.StatusText.isEmpty());
    EXPECT_FALSE(R.SyncErrors);
    EXPECT_EQ(Form.Run().ErrorCnt, 0);
    // The second call works on the same run, so the total has to be computed anew; added to the
    // old one it would be 1023.
    VlSettings.ViewSettings.SizeProgress = false;
    Form.LastRun().ShowRunTotal(R);
    EXPECT_EQ(Form.Run().TotalSize, 3);
}

} // namespace
