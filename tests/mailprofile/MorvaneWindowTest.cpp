// Morvane's window without widgets: its option controls, the exclusion
// lists, the desktop shortcut and the scheduled task of a profile, log,
// quit, the checks before the window shows and the unattended start.
#include "mailprofile/MvCommands.h"
#include "mailprofile/MvMain.h"

#include "../core/FakeVolumes.h"
#include "MorvaneProfileFixture.h"
#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "common/TestUtils.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/DesktopIconDialog.h"
#include "backup/editor/MailDialog.h"
#include "core/PathUtils.h"
#include "core/IniFile.h"
#include "core/ShellUtils.h"
#include "schedule/CommandLines.h"
#include "schedule/TaskScheduleDialog.h"
#include "core/Drives.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"
#include "ui/ListDialogViews.h"
#include "ui/ListDialogs.h"
#include "ui/WindowMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::MvMain;

namespace {

// Answers the shortcut and mail dialogs by script.
class TScriptedBackupViews : public THeadlessBackupDialogViews {
public:
    // Registers itself as the program-wide view of these dialogs while it lives. The destructor
    // sets the view to null rather than to an earlier one, so two of these objects must not
    // overlap within a test.
    TScriptedBackupViews() { SetBackupDialogViews(this); }
    ~TScriptedBackupViews() override { SetBackupDialogViews(nullptr); }
    std::function<void(TDesktopIconDialog &)> OnShortcut;
    std::function<void(TMailDialog &)> OnMail;
    int MailOpened = 0;
    // Without a script the dialog is left as it was opened, with no modal result from here. A
    // script that wants OK or Cancel has to close the dialog itself.
    void ExecuteDesktopIcon(TDesktopIconDialog &D) override
    {
        if (OnShortcut)
            OnShortcut(D);
    }
    void ExecuteMail(TMailDialog &D) override
    {
        // Counted before the script is looked at, so an opened dialog is noticed even where a test
        // gave no script.
        ++MailOpened;
        if (OnMail)
            OnMail(D);
    }
};

// Edits the list of the list-selection dialog by script.
class TScriptedListViews : public THeadlessListDialogViews {
public:
    TScriptedListViews() { SetListDialogViews(this); }
    ~TScriptedListViews() override { SetListDialogViews(nullptr); }
    std::function<void(TSelectFromListDialog &)> OnSelect;
    void ExecuteSelectFromList(TSelectFromListDialog &D) override
    {
        // The script runs inside the button's click, so checks made in it are done before the
        // click returns to the test.
        if (OnSelect)
            OnSelect(D);
    }
};

// A form with one profile, a task folder and a main program, filled in by hand instead of by a
// search for Thunderbird. Tests change just the fields they are about, so a new field that the
// commands need belongs in SetUp, or unrelated tests stop at an error message.
class MorvaneWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = test::MakeTempDir(QStringLiteral("mvw"));
        // The space in the folder and in the profile name is deliberate input: it shows whether
        // shortcuts and command lines keep the name in one piece.
        Profile = Root + QStringLiteral("/tb/x1.my profile");
        QDir().mkpath(Profile);
        Form.ProfileList.AddProfile(QStringLiteral("my profile"), QStringLiteral("x1.my profile"), Profile, true, true);
        Form.ProfFound = true;
        Form.MailProfile = QStringLiteral("my profile");
        Form.MailDir = Profile;
        Form.JobDir = Root + QStringLiteral("/tasks/");
        // As the checks before the window shows leave it.
        QDir().mkpath(Form.JobDir);
        Form.BuTaskName = Form.JobDir + QStringLiteral("mv-my profile.buj");
        Form.DestDir = Form.RealDir = Root + QStringLiteral("/backup/%date%");
        // A program that ends at once with exit code 0, so the check for the main program passes
        // and a started run has nothing to wait for.
        Form.VlPath = QStringLiteral("/bin/true");
        // Reset last, so that a later true value comes from the test's own action and not from the
        // setup above.
        Form.Changed = false;
    }

    // A home of each test's own: desktop shortcuts and other files a test
    // leaves there do not reach the next test of the process.
    test::TScopedEnv Home{{"HOME", test::MakeTempDir(QStringLiteral("home"))}};
    QString Root, Profile;
    // Declared after Home, because members are built in the order of declaration: the form's
    // constructor already sees the temporary home. It is also destroyed before Home.
    TMainForm Form;
};

} // namespace

TEST_F(MorvaneWindow, StatusChoiceShowsTheDisplayTimeOnlyWhereItCounts)
{
    // The items in the order of the "/prompt:" values.
    const struct {
        int Item;
        const char *Text;
        bool Shown;
    } cases[] = {{scWait, "Wait for prompt", false},
                 {scDelay, "Close automatically", true},
                 {scQuiet, "Not visible", false},
                 {scError, "Wait only on error", true},
                 {scSilent, "Not visible except on errors", false}};
    // An ASSERT, since the loop reads the items by index and must not run on a list of another
    // length.
    ASSERT_EQ(Form.cbStatus.Items().size(), qsizetype(std::size(cases)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Item);
        EXPECT_EQ(Form.cbStatus.Items().at(c.Item), QString::fromUtf8(c.Text));
        // Cleared for each case, or the first selection would leave the flag set and the later
        // cases would prove nothing.
        Form.Changed = false;
        Form.cbStatus.UserSelect(c.Item);
        EXPECT_EQ(Form.edWait.Visible(), c.Shown);
        EXPECT_EQ(Form.laWait.Visible(), c.Shown);
        EXPECT_TRUE(Form.Changed);
    }
}

// Walks one form through the whole life of the password: the boxes' states, a cancelled question,
// a typed password, its replacement and a value loaded from a task. Each step relies on the state
// left by the one before.
TEST_F(MorvaneWindow, EncryptionAndFixedPasswordFollowEachOther)
{
    // Takes the place of the password question: it records what was asked in Questions and answers
    // with Typed. An empty Typed counts as Cancel, which is why the first click below leaves no
    // password.
    test::TNewPassword pwd;
    EXPECT_FALSE(Form.cbFixedPwd.Enabled());
    Form.cbEncrypt.UserClick();
    EXPECT_TRUE(Form.cbFixedPwd.Enabled());
    EXPECT_EQ(Form.CryptMode, 1);
    EXPECT_FALSE(Form.btnFixedPwd.Enabled());
    EXPECT_TRUE(Form.Changed);

    // Cancel of the question leaves the box unticked and no password.
    Form.cbFixedPwd.UserClick();
    EXPECT_FALSE(Form.cbFixedPwd.Checked());
    EXPECT_TRUE(Form.CryptPwd.isEmpty());
    ASSERT_EQ(pwd.Questions.size(), 1);
    EXPECT_EQ(pwd.Questions[0].Title, QStringLiteral("File encryption"));
    EXPECT_TRUE(pwd.Questions[0].Confirm);
    EXPECT_FALSE(pwd.Questions[0].Show);
    // The passwords typed below have ten characters, so they are above this minimum.
    EXPECT_EQ(pwd.Questions[0].MinLen, 8);

    pwd.Typed = QStringLiteral("secret-one");
    Form.cbFixedPwd.UserClick();
    EXPECT_TRUE(Form.cbFixedPwd.Checked());
    EXPECT_EQ(Form.CryptPwd, QStringLiteral("secret-one"));
    EXPECT_TRUE(Form.btnFixedPwd.Enabled());

    // The button replaces it; a cancelled question keeps the old one.
    pwd.Typed = QStringLiteral("secret-two");
    Form.btnFixedPwd.Click();
    EXPECT_EQ(Form.CryptPwd, QStringLiteral("secret-two"));
    pwd.Typed.clear();
    Form.btnFixedPwd.Click();
    EXPECT_EQ(Form.CryptPwd, QStringLiteral("secret-two"));

    // A fixed password ticked by the task's settings is not asked for.
    const int asked = int(pwd.Questions.size());
    // Unticking drops the stored password, so the one from the task has to be set after this line
    // and before the box is ticked again.
    Form.cbFixedPwd.SetChecked(false);
    EXPECT_TRUE(Form.CryptPwd.isEmpty());
    Form.CryptPwd = QStringLiteral("from-task");
    Form.cbFixedPwd.SetChecked(true);
    EXPECT_EQ(int(pwd.Questions.size()), asked);
    EXPECT_EQ(Form.CryptPwd, QStringLiteral("from-task"));

    // The fixed-password box is still ticked here. Switching encryption off must disable it and
    // its button all the same.
    Form.cbEncrypt.UserClick();
    EXPECT_FALSE(Form.cbFixedPwd.Enabled());
    EXPECT_FALSE(Form.btnFixedPwd.Enabled());
}

TEST_F(MorvaneWindow, SyncEnablesTrashAndClearsItWhenSwitchedOff)
{
    Form.cbSync.UserClick();
    EXPECT_EQ(Form.SyncMode, 1);
    EXPECT_TRUE(Form.cbRecycler.Enabled());
    Form.cbRecycler.UserClick();
    EXPECT_TRUE(Form.cbRecycler.Checked());
    // Switching synchronisation off has to remove the tick as well as disable the box. Otherwise a
    // greyed box would still carry a choice that the user can no longer change.
    Form.cbSync.UserClick();
    EXPECT_EQ(Form.SyncMode, 0);
    EXPECT_FALSE(Form.cbRecycler.Enabled());
    EXPECT_FALSE(Form.cbRecycler.Checked());
    EXPECT_TRUE(Form.Changed);
}

// Separates a click by the user from a tick set in code. Only the click may open the mail
// settings, since loading a task's settings would otherwise pop up a dialog.
TEST_F(MorvaneWindow, MailBoxOpensTheSettingsOnlyWhenTheUserSwitchesItOn)
{
    TScriptedBackupViews views;
    views.OnMail = [](TMailDialog &D) { D.CloseModal(mrCancel); };
    Form.cbMail.UserClick();
    EXPECT_EQ(views.MailOpened, 1);
    EXPECT_FALSE(Form.cbMail.Checked());
    EXPECT_EQ(Form.MailMode, TMailMode::mmNone);

    // The task's settings tick it in code: nothing opens.
    Form.MailMode = TMailMode::mmError;
    Form.cbMail.SetChecked(true);
    EXPECT_EQ(views.MailOpened, 1);
    EXPECT_EQ(Form.MailMode, TMailMode::mmError);
    // This click unticks the box, so it resets the mode without opening the settings. The count of
    // 2 after the next step confirms it: one dialog from the first click and one from the button.
    Form.cbMail.UserClick();
    EXPECT_EQ(Form.MailMode, TMailMode::mmNone);

    // "Edit" on an unticked box ticks it and opens the settings; Cancel
    // unticks it again.
    Form.btnMail.Click();
    EXPECT_EQ(views.MailOpened, 2);
    EXPECT_FALSE(Form.cbMail.Checked());
    EXPECT_EQ(Form.MailMode, TMailMode::mmNone);
}

TEST_F(MorvaneWindow, ExclusionListsAreEditedAsFilterExpressions)
{
    TScriptedListViews views;
    QString title, desc;
    // The locals are captured by reference and compared after the click. That works because the
    // dialog is handled within the click.
    views.OnSelect = [&](TSelectFromListDialog &D) {
        title = D.Form.Caption();
        desc = D.lbDesc.Caption();
        // The default exclusions are one comma-separated string in the form. The dialog must show
        // them as separate entries, here two.
        EXPECT_EQ(D.lbxStringList.Texts(), (QStringList{QStringLiteral("parent.lock"),
                                                        QStringLiteral("global-messages-db.sqlite")}));
        D.lbxStringList.Add(QStringLiteral("extra.dat"));
        D.OKBtn.Click();
    };
    Form.btnExclFiles.Click();
    EXPECT_EQ(title, Form.laExclFiles.Caption());
    EXPECT_EQ(desc, QStringLiteral("Filter expressions:"));
    // The entries are joined again with a comma and no blank, with the new one at the end in the
    // order of the list.
    EXPECT_EQ(Form.ExcludedFiles, QStringLiteral("parent.lock,global-messages-db.sqlite,extra.dat"));
    EXPECT_EQ(Form.edExclFiles.Text(), Form.ExcludedFiles);
    EXPECT_TRUE(Form.Changed);

    // Cancel keeps the list.
    Form.Changed = false;
    // Replaces the first script, whose check of the file names would not fit the list of types.
    views.OnSelect = [](TSelectFromListDialog &D) { D.CancelBtn.Click(); };
    Form.btnExclTypes.Click();
    EXPECT_EQ(Form.ExcludedTypes, QString::fromLatin1(kDefaultExcludedTypes));
    EXPECT_FALSE(Form.Changed);
}

// Follows one shortcut from the dialog to the file on the desktop and back through the command
// line parser. The display name is for people to read, while the arguments must carry the name
// that the profile is looked up by.
TEST_F(MorvaneWindow, ShortcutStartsTheProfileAsOneArgumentAndPassesTheValidator)
{
    test::TMessageRecorder boxes;
    TScriptedBackupViews views;
    // Lies below the temporary HOME of the fixture, so the real desktop is not touched.
    const QString desktop = ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(desktop.isEmpty());
    QString shownTasks;
    bool runAsShown = true;
    // Reads the dialog's fields before closing it with OK, as the dialog object belongs to the
    // click and is not kept for later.
    views.OnShortcut = [&](TDesktopIconDialog &D) {
        shownTasks = D.edTasks.Text();
        runAsShown = D.cbRunAs.Visible();
        D.CloseModal(mrOk);
    };
    Form.btnShortcut.Click();
    // One task, the profile's display name (the only profile is the
    // default one), not two words.
    const QString shown = Form.ProfileList.GetProfileName(Form.MailProfile);
    // The two names differ here: "Default user" is shown, "my profile" is stored. A mix-up of the
    // two would therefore fail either this check or the one on the first argument.
    EXPECT_EQ(shown, QStringLiteral("Default user"));
    EXPECT_TRUE(shownTasks.contains(shown)) << shownTasks.toStdString();
    EXPECT_FALSE(runAsShown);

    // The file name is "Backup " and the task's base name, so mv-my profile.buj gives "Backup
    // mv-my profile.desktop".
    const QString link = desktop + QStringLiteral("/Backup mv-my profile.desktop");
    QString target, args, workDir, desc;
    ASSERT_TRUE(ReadShellLink(link, target, args, workDir, desc)) << boxes.Texts.join(u'|').toStdString();
    const QStringList words = SplitLinkArguments(args);
    ASSERT_FALSE(words.isEmpty());
    // If the name were written without quoting, the first word would be "my" and "profile" would
    // become a second argument.
    EXPECT_EQ(words.first(), QStringLiteral("my profile"));
    EXPECT_TRUE(words.contains(QStringLiteral("/force"))) << args.toStdString();
    EXPECT_EQ(desc, QStringLiteral("Thunderbird mail backup: ") + shown);
    EXPECT_EQ(workDir, Form.JobDir);
    // The icon is Morvane's installed one, not the program file.
    EXPECT_TRUE(test::ReadBytes(link).contains("\nIcon=morvane\n")) << test::ReadBytes(link).toStdString();
    // The run's task and the fixed part of its backup folder exist.
    EXPECT_TRUE(QFile::exists(Form.BuTaskName));
    EXPECT_TRUE(QFileInfo(Root + QStringLiteral("/backup")).isDir());

    // The words read back as Morvane's command line: the profile is one.
    TMainForm run;
    run.ParseCommandLine(words);
    EXPECT_EQ(run.MailProfile, QStringLiteral("my profile"));
    EXPECT_TRUE(run.Force);

    // An existing shortcut is replaced only after a Yes.
    test::WriteBytes(link, "[Desktop Entry]\nType=Application\nName=old\nExec=old\n");
    boxes.Answer = mrNo;
    boxes.Texts.clear();
    Form.btnShortcut.Click();
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Replace existing desktop shortcut \"Backup mv-my profile\"?")});
    EXPECT_TRUE(test::ReadBytes(link).contains("Exec=old"));
    boxes.Answer = mrYes;
    Form.btnShortcut.Click();
    EXPECT_FALSE(test::ReadBytes(link).contains("Exec=old"));

    // The tool is optional on the machine. This part has to stay at the end, because the skip
    // leaves the test and would drop any check placed below it.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed: the shortcut was not validated";
    QProcess p;
    p.start(validator, {link});
    // The wait is limited to ten seconds, so a validator that hangs fails the test instead of
    // blocking the whole run.
    ASSERT_TRUE(p.waitForFinished(10000));
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    // The output must be empty too, since a complaint that does not change the exit code would
    // otherwise go unnoticed.
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
}

// Both commands must check the folder before they open a dialog or write a task. The counter and
// the missing task file show that neither went further than the message.
TEST_F(MorvaneWindow, ShortcutAndTaskNeedABackupFolder)
{
    test::TMessageRecorder boxes;
    TScriptedBackupViews views;
    int opened = 0;
    views.OnShortcut = [&](TDesktopIconDialog &D) {
        ++opened;
        D.CloseModal(mrOk);
    };
    // Only the folder as entered is emptied; RealDir still holds the path from the setup.
    Form.DestDir.clear();
    Form.btnShortcut.Click();
    Form.btnSchedule.Click();
    EXPECT_EQ(boxes.Texts, (QStringList{QStringLiteral("Morvane\r\nDestination: No directory specified!"),
                                        QStringLiteral("Morvane\r\nDestination: No directory specified!")}));
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(QFile::exists(Form.BuTaskName));
}

// Builds the options for a name, splits them again and expects the same items. It needs no form,
// as only free functions take part.
TEST(MorvaneScheduledTask, TheProfileStaysOneItemOfTheTasksCommandLine)
{
    // The names go from plain to one with a blank and one with quotes, a comma and a dollar sign,
    // which a shell-like splitter could take apart or expand.
    const QString names[] = {QStringLiteral("default-release"), QStringLiteral("my profile"),
                             QStringLiteral("say \"hi\", then $go")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // The further options begin with their own blank. Without a separator between them, the
        // name and "/prompt:quiet" would run into one word.
        const QStringList words = SplitCommandLine(ScheduledTaskOptions(name, QStringLiteral(" /prompt:quiet /force")));
        EXPECT_EQ(words, (QStringList{name, QStringLiteral("/prompt:quiet"), QStringLiteral("/force")}));
    }
}

TEST_F(MorvaneWindow, ScheduledTaskNeedsTheScheduler)
{
    test::TMessageRecorder boxes;
    // A status other than zero makes the command stop with the matching text. The expected message
    // is built with the same function, so a change of its wording does not break the test.
    Form.TaskSchedStatus = 5;
    Form.btnSchedule.Click();
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Morvane\r\n") + TaskSchedulerErrorText(5)});
    // Nothing was written for a task that cannot be made.
    EXPECT_FALSE(QFile::exists(Form.BuTaskName));
}

TEST_F(MorvaneWindow, LogQuitAndHelpReachTheUser)
{
    test::TMessageRecorder boxes;
    Form.btnShowLog.Click();
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains(QStringLiteral("Log file not found: "))) << boxes.Texts[0].toStdString();

    // Help opens Morvane's page, or says that there is no help here.
    boxes.Texts.clear();
    QStringList opened;
    // Catches the page address instead of starting a browser.
    SetHelpOpener([&](const QUrl &AUrl) {
        opened << AUrl.toString();
        return true;
    });
    Form.btnHelp.Click();
    // The opener is global and holds a reference to the local list, so it must be removed before
    // the test ends.
    SetHelpOpener({});
    const QUrl page = HelpTopicUrl(QStringLiteral("vl-mvbu.html"));
    // Either outcome is right, depending on whether the help page is installed where the test
    // runs. The two branches exclude each other: a page is opened or a message is shown, not both.
    if (QFileInfo::exists(page.toLocalFile())) {
        EXPECT_EQ(opened, QStringList{page.toString()});
        EXPECT_TRUE(boxes.Texts.isEmpty());
    } else {
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Help is not available on this system!")});
    }

    int closed = 0;
    // The handler merely counts, so the form stays usable and Quit can be pressed a second time
    // below.
    Form.OnClose = [&] { ++closed; };
    Form.btnQuit.Click();
    EXPECT_EQ(closed, 1);
    // With no option changed, Quit closes without writing a task. This check has to come before
    // the click on the compression box.
    EXPECT_FALSE(QFile::exists(Form.BuTaskName));
    // Changed options are kept in the task before the window closes.
    QDir().mkpath(Form.JobDir);
    Form.cbNoCompress.UserClick();
    Form.btnQuit.Click();
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(QFile::exists(Form.BuTaskName));
    EXPECT_FALSE(Form.Changed);
}

// Each case starts from a form that passes the check and then spoils one thing. So the message
// that follows belongs to that thing alone.
TEST_F(MorvaneWindow, PrerequisitesNameWhatIsMissing)
{
    test::TMessageRecorder boxes;
    struct TCase {
        const char *Name;
        std::function<void(TMainForm &)> Break;
        QString Want;
    };
    const TCase cases[] = {
        {"no profiles", [](TMainForm &F) { F.ProfFound = false; }, QStringLiteral("No Thunderbird profiles found!")},
        {"no main program", [](TMainForm &F) { F.VlPath.clear(); },
         QStringLiteral("\"Velkor\" not found on this system!")},
        {"task folder", [this](TMainForm &F) {
             // A plain file in the place of the parent folder makes creating the task folder
             // impossible for any user, root included, which missing write permission would not.
             test::PutFile(Root + QStringLiteral("/file"), "x");
             F.JobDir = Root + QStringLiteral("/file/tasks/");
         },
         QStringLiteral("Error accessing directory: \"") + Root + QStringLiteral("/file/tasks/\"")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new form for each case, since the broken fields are not repaired afterwards.
        TMainForm form;
        form.ProfFound = true;
        form.VlPath = QStringLiteral("/bin/true");
        form.JobDir = Root + QStringLiteral("/tasks/");
        // Confirms the starting point. Without it, a form that fails for another reason could look
        // like a working case.
        EXPECT_TRUE(form.CheckPrerequisites());
        c.Break(form);
        boxes.Texts.clear();
        EXPECT_FALSE(form.CheckPrerequisites());
        ASSERT_EQ(boxes.Texts.size(), 1);
        // Only the end is compared, because a window that is not shown puts its title before the
        // message.
        EXPECT_TRUE(boxes.Texts[0].endsWith(c.Want)) << boxes.Texts[0].toStdString();
    }
}

// Runs the start with "/force" through its outcomes. The return value tells whether the start was
// dealt with and the window stays closed; the exit code tells how it ended.
TEST_F(MorvaneWindow, UnattendedStartWithAnUnknownProfileEndsWithoutAfterRunAction)
{
    test::TMessageRecorder boxes;
    const QString dryRun = Root + QStringLiteral("/power");
    // Makes the power commands leave a file at this path instead of acting on the machine. It must
    // be set before any forced start in this test, as both use a mode that shuts down or powers
    // off.
    test::TScopedEnv env{{"VELKOR_POWER_DRYRUN", dryRun}};
    // Without "/force" the window shows.
    EXPECT_FALSE(Form.CheckForce());
    EXPECT_EQ(Form.ExitCode, 0);

    Form.Force = true;
    Form.MailProfile = QStringLiteral("other");
    Form.LogOffMode = TDownMode::dmShutdown;
    EXPECT_TRUE(Form.CheckForce());
    EXPECT_EQ(Form.ExitCode, 5);
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].endsWith(QStringLiteral("Profile \"other\" not found!")));
    // The file is missing, so no shutdown followed the unknown profile. This has to be checked
    // before the second form below creates the file.
    EXPECT_FALSE(QFile::exists(dryRun));

    // A failed prerequisite ends with 5 too, and the action follows.
    TMainForm noMain;
    noMain.Force = true;
    noMain.ProfFound = true;
    noMain.JobDir = Form.JobDir;
    noMain.LogOffMode = TDownMode::dmPowerOff;
    EXPECT_TRUE(noMain.CheckForce());
    EXPECT_EQ(noMain.ExitCode, 5);
    EXPECT_TRUE(QFile::exists(dryRun));
}

namespace {

// Picks item Item of the placeholder dialog's page.
class TPlaceholderViews : public THeadlessInputDialogViews {
public:
    TPlaceholderViews() { SetInputDialogViews(this); }
    ~TPlaceholderViews() override { SetInputDialogViews(nullptr); }
    int Item = 0;
    int PageNr = -1; // -1: the page the dialog opens with
    void ExecutePlaceHolder(TPlaceHolderDialog &D) override
    {
        // The page has to be switched first, as the next statement sets the item on whichever page
        // is active.
        if (PageNr >= 0)
            D.PageControl.SetActivePage(PageNr);
        D.Page(D.ActivePage()).SetItemIndex(Item);
        D.CloseModal(mrOk);
    }
};

} // namespace

TEST_F(MorvaneWindow, VolumeButtonSwitchesBetweenDriveAndLabelForm)
{
    // Provides a volume labelled USB at /media/ann/USB and a root volume without a label, so the
    // result does not depend on the disks of the machine.
    test::TFakeVolumes volumes;
    test::TMessageRecorder boxes;
    Form.edDestDir.UserEdit(QStringLiteral("/media/ann/USB/Data"));
    Form.Changed = false;
    Form.btnVolume.Click();
    // The mount point is replaced by the label between colons and the rest of the path is kept:
    // /media/ann/USB/Data becomes :USB:/Data.
    EXPECT_EQ(Form.edDestDir.Text(), QStringLiteral(":USB:/Data"));
    EXPECT_EQ(Form.DestDir, QStringLiteral(":USB:/Data"));
    // The run still finds the folder on the stick.
    EXPECT_EQ(Form.RealDir, QStringLiteral("/media/ann/USB/Data"));
    EXPECT_TRUE(Form.Changed);
    // The second click resolves the label again and gives back the path typed at the start, so the
    // two forms convert into each other without loss.
    Form.btnVolume.Click();
    EXPECT_EQ(Form.DestDir, QStringLiteral("/media/ann/USB/Data"));
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();

    // A folder on a volume without a label stays as it is.
    Form.edDestDir.UserEdit(QStringLiteral("/etc/backup"));
    Form.Changed = false;
    Form.btnVolume.Click();
    EXPECT_EQ(Form.DestDir, QStringLiteral("/etc/backup"));
    // A refused switch must not mark the options as changed, or closing would save a task for
    // nothing.
    EXPECT_FALSE(Form.Changed);
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("No volume name available for /")});
}

TEST_F(MorvaneWindow, BackupFolderEditAndPlaceholderAtTheCaret)
{
    test::TMessageRecorder boxes;
    Form.edDestDir.UserEdit(Root + QStringLiteral("/other"));
    EXPECT_EQ(Form.DestDir, Root + QStringLiteral("/other"));
    EXPECT_EQ(Form.RealDir, Root + QStringLiteral("/other"));
    EXPECT_TRUE(Form.Changed);

    TPlaceholderViews views;
    views.Item = 0; // "%date%"
    // At the caret the view reports, else at the end.
    Form.DestDirCaret = [] { return 0; };
    Form.btnPlaceholder.Click();
    EXPECT_EQ(Form.DestDir, QStringLiteral("%date%") + Root + QStringLiteral("/other"));
    // With no view to report a caret the text goes to the end: "/b/" becomes "/b/%date%".
    Form.DestDirCaret = nullptr;
    Form.edDestDir.UserEdit(QStringLiteral("/b/"));
    Form.btnPlaceholder.Click();
    EXPECT_EQ(Form.DestDir, QStringLiteral("/b/%date%"));

    // Without a mail folder whose volume label can be read, "%volume%" is
    // refused and the folder stays.
    views.PageNr = int(TPhPage::tsTime);
    // Item 9 of the time page is "%volume%", as the result further down shows. The index has to
    // follow if entries are added before it.
    views.Item = 9;
    Form.MailDir.clear();
    Form.edDestDir.UserEdit(QStringLiteral("/b/"));
    boxes.Texts.clear();
    Form.btnPlaceholder.Click();
    EXPECT_EQ(Form.DestDir, QStringLiteral("/b/"));
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].endsWith(
        QStringLiteral("Placeholder for volume name is only available for source directories on same drive!")));
    Form.MailDir = Profile;

    // "%volume%" only where the mail folder's volume has a label.
    boxes.Texts.clear();
    QString label;
    // The real volume of the temporary folder is asked here, not a fake one, so the label may or
    // may not exist. The test works out which answer applies and checks that one.
    const bool labelled = GetVolumeLabel(Profile, label) && !label.isEmpty();
    views.PageNr = int(TPhPage::tsTime);
    views.Item = 9;
    Form.edDestDir.UserEdit(QStringLiteral("/b/"));
    Form.btnPlaceholder.Click();
    if (labelled) {
        EXPECT_EQ(Form.DestDir, QStringLiteral("/b/%volume%"));
        EXPECT_TRUE(boxes.Texts.isEmpty());
    } else {
        EXPECT_EQ(Form.DestDir, QStringLiteral("/b/"));
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(boxes.Texts[0].endsWith(
            QStringLiteral("Placeholder for volume name is only available for source directories on same drive!")));
    }
}

TEST_F(MorvaneWindow, ErrorsOfTheShownWindowNeedNoTitle)
{
    test::TMessageRecorder boxes;
    Form.ShowError(QStringLiteral("one"));
    // Set by hand, without showing anything. The first message came from a hidden window and
    // carries the program's name on a line of its own; the second does without it.
    Form.Visible = true;
    Form.ShowError(QStringLiteral("two"));
    EXPECT_EQ(boxes.Texts, (QStringList{QStringLiteral("Morvane\r\none"), QStringLiteral("two")}));
}

TEST_F(MorvaneWindow, ProfileButtonWithoutAnyProfileClosesTheWindow)
{
    test::TMessageRecorder boxes;
    int closed = 0;
    Form.OnClose = [&] { ++closed; };
    // This folder does not exist, so a new search for profiles finds none, although the list
    // filled by the setup still has one.
    Form.TbApp = Root + QStringLiteral("/no thunderbird/");
    Form.TbProf = Form.TbApp + QStringLiteral("profiles.ini");
    Form.btnProfile.Click();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(Form.ProfFound);
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].endsWith(QStringLiteral("No Thunderbird profiles found!")));
}

TEST_F(MorvaneWindow, ShowEndsWhenNoBackupFolderIsChosenElseShowsTheProfile)
{
    test::TMessageRecorder boxes;
    // Points the settings file into the temporary folder, so that nothing is written to the user's
    // own settings.
    Form.IniName = Root + QStringLiteral("/Morvane.ini");
    // Nobody answers the directory dialog here: the window closes.
    Form.DestDir.clear();
    Form.RealDir.clear();
    EXPECT_FALSE(Form.FormShow());

    Form.DestDir = Form.RealDir = Root + QStringLiteral("/backup");
    // Page 1 and the changed flag are set on purpose, so that the checks below can see the window
    // being reset to its first page and to unchanged.
    Form.pcOptions.SetActivePage(1);
    Form.Changed = true;
    EXPECT_TRUE(Form.FormShow());
    EXPECT_FALSE(Form.BuTaskName.isEmpty());
    EXPECT_TRUE(Form.ReTaskName.endsWith(QStringLiteral(".rsj")));
    EXPECT_EQ(Form.MailDir, Profile);
    EXPECT_EQ(Form.pcOptions.ActivePage(), 0);
    EXPECT_TRUE(Form.laProgram.Caption().contains(QLatin1Char('\n')));
    EXPECT_FALSE(Form.Changed);
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
    FreeShellDirDialog();
}

TEST_F(MorvaneWindow, DialogsOpenBelowTheTopPanel)
{
    // As long as no view reports screen positions, the dialogs get the default position.
    EXPECT_EQ(Form.DialogPos(), kDefaultPos);
    Form.ScreenRectOf = [&](const TControlState &C) {
        // Only the top panel has a rectangle and other controls get an empty one, so a position
        // taken from the wrong control would show.
        return &C == &Form.paTop ? QRect(100, 50, 400, 60) : QRect();
    };
    // 20 px right of and 5 px above the panel's bottom-left corner.
    EXPECT_EQ(Form.DialogPos(), QPoint(120, 105));
}

TEST_F(MorvaneWindow, HintInfoAndAFailedSettingsWriteReachTheUser)
{
    test::TMessageRecorder boxes;
    Form.ShowHint(QStringLiteral("Folder of the backup"));
    // An empty hint must not open an empty box, so just the first text is recorded.
    Form.ShowHint(QString());
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Folder of the backup")});

    boxes.Texts.clear();
    // There is no program at this path, and the information must still appear with the form's own
    // version date.
    Form.VlPath = QStringLiteral("/nonexistent/Velkor");
    Form.ProgVersDate = QStringLiteral("2026-12-13");
    Form.btnInfo.Click();
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains(QStringLiteral("2026-12-13")));

    // The settings file cannot be written below a plain file.
    boxes.Texts.clear();
    test::PutFile(Root + QStringLiteral("/plain"), "x");
    Form.IniName = Root + QStringLiteral("/plain/Morvane.ini");
    Form.FormClose();
    // No option was changed in this test, so no task is saved on closing and the one message comes
    // from the settings file.
    EXPECT_EQ(boxes.Texts.size(), 1);
}

// ---------------------------------------------------------------------------
// Guards: names read as switches, unresolved volumes, the state
// while a run waits, settings kept when the start is given up, quiet
// unattended errors, the close box.

TEST_F(MorvaneWindow, ProfileNamesReadAsSwitchesGetNoShortcutOrScheduledTask)
{
    test::TMessageRecorder boxes;
    TScriptedBackupViews views;
    int opened = 0;
    views.OnShortcut = [&](TDesktopIconDialog &D) {
        ++opened;
        D.CloseModal(mrCancel);
    };
    // What counts is the first character: a dash or slash further on, as in "work-2" and "my
    // /work", is harmless.
    const struct {
        const char *Name;
        bool Refused;
    } cases[] = {{"-work", true}, {"/no-such-work-folder", true}, {"--", true}, {"work-2", false}, {"my /work", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromUtf8(c.Name);
        Form.ProfileList.AddProfile(name, QStringLiteral("x.") + name, Profile, true, false);
        Form.MailProfile = name;
        // The refusal is exactly where the run's command line would not
        // read the name back.
        TMainForm run;
        // The real parser decides what is expected here. If its idea of a switch changes, this
        // line fails along with the table, and the refusal has to be adapted to it.
        run.ParseCommandLine({name, QStringLiteral("/force")});
        EXPECT_EQ(run.MailProfile != name, c.Refused);

        boxes.Texts.clear();
        opened = 0;
        // Stops the accepted names at the scheduler's own error, so no task is really made. For
        // the refused names it also shows the order: the name is checked before the scheduler, as
        // its message is the one that appears.
        Form.TaskSchedStatus = 5;
        Form.btnShortcut.Click();
        Form.btnSchedule.Click();
        const QString refusal = QStringLiteral("Morvane\r\nThe profile \"") + name +
                                QStringLiteral("\" cannot be backed up unattended: a name beginning with \"-\" or "
                                               "\"/\" would be read as a switch. Rename the profile in "
                                               "Thunderbird first.");
        if (c.Refused) {
            EXPECT_EQ(boxes.Texts, (QStringList{refusal, refusal}));
            EXPECT_EQ(opened, 0);
        } else {
            // On to the shortcut dialog and to the scheduler's own check.
            EXPECT_EQ(opened, 1);
            // Just one message for two clicks: the cancelled shortcut dialog is silent and the
            // other comes from the schedule button.
            EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Morvane\r\n") + TaskSchedulerErrorText(5)});
        }
        EXPECT_FALSE(QFile::exists(Form.BuTaskName));
    }
}

// Sends the same unresolved folder through each way that leads to a backup or a shortcut. All of
// them must refuse it with the same message before a folder or a task is made.
TEST_F(MorvaneWindow, BackupFolderOnAMissingVolumeIsNeverMadeBelowTheCurrentFolder)
{
    test::TFakeVolumes volumes;
    test::TMessageRecorder boxes;
    // Asked for the medium, the user (or the headless answer) cancels.
    boxes.Answer = mrCancel;
    const QString cwd = test::MakeTempDir(QStringLiteral("cwd"));
    const QString saved = QDir::currentPath();
    // ":Missing:/bu" does not begin with a slash, so the file system would take it as a relative
    // path. An empty current folder makes any folder made that way visible.
    ASSERT_TRUE(QDir::setCurrent(cwd));
    const QString missing = QStringLiteral(":Missing:/bu/%date%");
    const QString refusal = QStringLiteral("is not available: its volume was not found.");

    constexpr int kNoCode = -1;
    struct TCase {
        const char *Name;
        std::function<int(TMainForm &)> Run; // the exit code, kNoCode where there is none
    };
    const TCase cases[] = {
        {"unattended, /backupdir:",
         [&](TMainForm &F) {
             // The folder from the command line has to be the one that is checked, since the form
             // still holds a usable folder from the setup. This case must therefore stay ahead of
             // those that overwrite DestDir.
             F.Force = true;
             F.BuDir = missing;
             EXPECT_TRUE(F.CheckForce());
             return F.ExitCode;
         }},
        {"unattended, the window's folder",
         [&](TMainForm &F) {
             F.Force = true;
             F.DestDir = F.RealDir = missing;
             EXPECT_TRUE(F.CheckForce());
             return F.ExitCode;
         }},
        {"Start backup", [&](TMainForm &F) {
             F.DestDir = F.RealDir = missing;
             return F.BackupProfile(F.BuTaskName, false);
         }},
        {"desktop shortcut", [&](TMainForm &F) {
             F.DestDir = F.RealDir = missing;
             // Lives only for this case. The shortcut is confirmed with OK, so a refusal cannot be
             // mistaken for a cancelled dialog.
             TScriptedBackupViews views;
             views.OnShortcut = [](TDesktopIconDialog &D) { D.CloseModal(mrOk); };
             F.btnShortcut.Click();
             return kNoCode;
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        boxes.Texts.clear();
        // Removed before every case, so that a file found afterwards can only come from the case
        // just run.
        QFile::remove(Form.BuTaskName);
        const int code = c.Run(Form);
        if (code != kNoCode) {
            EXPECT_EQ(code, 5);
        }
        // Other boxes may come before the refusal, such as the request for the medium, so it is
        // searched for among all texts.
        EXPECT_TRUE(std::any_of(boxes.Texts.begin(), boxes.Texts.end(),
                                [&](const QString &T) { return T.contains(refusal); }))
            << boxes.Texts.join(u'|').toStdString();
        // Nothing appeared below the current folder, no task was run.
        EXPECT_TRUE(QDir(cwd).isEmpty()) << QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                                .join(u'|')
                                                .toStdString();
        EXPECT_FALSE(QFile::exists(Form.BuTaskName));
        // The cases share one form, so the switches of an unattended start are taken back before
        // the next one.
        Form.Force = false;
        Form.BuDir.clear();
    }
    // The current folder belongs to the whole process and would otherwise stay changed for the
    // tests that follow.
    QDir::setCurrent(saved);
}

// Starts a real child process and makes its checks from within the wait for it. The state before,
// during and after the run is compared, as the controls must come back as they were and not simply
// all enabled.
TEST_F(MorvaneWindow, CommandsAreDisabledWhileTheMainProgramRuns)
{
    test::TMessageRecorder boxes;
    const QString fake = Root + QStringLiteral("/fake-velkor");
    // The pause keeps the program alive long enough for the waiting loop to process messages at
    // least once.
    test::PutFile(fake, "#!/bin/sh\nsleep 0.4\nexit 0\n");
    // The file is written as plain text and needs the execute permission before it can be started.
    QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
    Form.VlPath = fake;
    // Encryption on, synchronisation off: afterwards the fixed-password box
    // is usable again, the trash box still is not.
    Form.cbEncrypt.UserClick();
    ASSERT_TRUE(Form.cbFixedPwd.Enabled());

    // btnFixedPwd is left out and checked apart: no fixed password is ticked, so it is disabled
    // before, during and after the run.
    TButtonState *const buttons[] = {&Form.btnProfile,   &Form.btnShowFiles, &Form.btnMove,   &Form.btnDestDir,
                                     &Form.btnVolume,    &Form.btnPlaceholder, &Form.btnMail,  &Form.btnExclFiles,
                                     &Form.btnExclTypes, &Form.btnBackup,    &Form.btnRestore, &Form.btnShortcut,
                                     &Form.btnSchedule,  &Form.btnShowLog,   &Form.btnQuit};
    TControlState *const options[] = {&Form.edDestDir, &Form.cbCalendar, &Form.cbNoCompress, &Form.cbEncrypt,
                                      &Form.cbFixedPwd, &Form.cbSync,    &Form.cbLogFile,    &Form.cbStatus,
                                      &Form.edWait,    &Form.cbOnTop,    &Form.cbMail};
    int seen = 0;
    int closed = 0;
    Form.OnClose = [&] { ++closed; };
    // Called by the form while it waits for the program. Everything in here happens in the middle
    // of the run.
    Form.ProcessMessages = [&] {
        ++seen;
        for (TButtonState *b : buttons) {
            EXPECT_FALSE(b->Enabled()) << b->Caption().toStdString() << b->Hint().toStdString();
            // A click that gets through anyway starts nothing.
            EXPECT_FALSE(b->UserClick());
        }
        for (TControlState *o : options)
            EXPECT_FALSE(o->Enabled());
        EXPECT_FALSE(Form.btnFixedPwd.Enabled());
        EXPECT_TRUE(Form.Running);
        // Even a command fired by code does not start a second run.
        Form.btnBackup.Click();
    };
    Form.btnBackup.Click();
    // Without this check the test would also pass if the function above had never been called.
    EXPECT_GT(seen, 0);
    // Quit was among the buttons clicked during the run, and it must not have closed the window.
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(Form.Running);
    for (TButtonState *b : buttons)
        EXPECT_TRUE(b->Enabled()) << b->Caption().toStdString() << b->Hint().toStdString();
    for (TControlState *o : options)
        EXPECT_TRUE(o->Enabled());
    // Synchronisation is off, so the trash box was disabled before the run. Enabling every control
    // at the end would fail here.
    EXPECT_FALSE(Form.cbRecycler.Enabled());
    EXPECT_FALSE(Form.btnFixedPwd.Enabled());
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
}

// The inner scope must put back the state it found, which is the disabled one of the outer scope.
// If it simply enabled the controls, commands could start while the outer run still waits.
TEST_F(MorvaneWindow, ScopesNestAndRestoreTheStateBeforeThem)
{
    {
        TRunScope outer(Form);
        {
            TRunScope inner(Form);
            EXPECT_FALSE(Form.btnRestore.Enabled());
        }
        // Still inside the outer run.
        EXPECT_TRUE(Form.Running);
        EXPECT_FALSE(Form.btnRestore.Enabled());
        EXPECT_FALSE(Form.btnMove.UserClick());
    }
    EXPECT_FALSE(Form.Running);
    EXPECT_TRUE(Form.btnRestore.Enabled());
}

// The folder is chosen first and the profile choice is then cancelled, so the window does not
// show. The folder must still be in the settings, or the user would be asked for it again at the
// next start.
TEST_F(MorvaneWindow, GivingUpTheStartKeepsWhatWasChosen)
{
    test::TMessageRecorder boxes;
    test::TScriptedDialogs dialogs;
    Form.IniName = Root + QStringLiteral("/Morvane.ini");
    const QString chosen = Root + QStringLiteral("/chosen backup");
    // Both are emptied so that the start asks for a folder; the scripted directory dialog below
    // answers with the chosen one.
    Form.DestDir.clear();
    Form.RealDir.clear();
    // A profile not in the list: the choice among two opens and is
    // cancelled.
    Form.ProfileList.AddProfile(QStringLiteral("second"), QStringLiteral("x2.second"), Root + QStringLiteral("/tb/x2"),
                                true, false);
    Form.MailProfile = QStringLiteral("gone");
    int asked = 0;
    // The view is global and refers to the local counter, so it is taken away again right after
    // the call.
    SetSelectProfileDialogView([&](TSelectProfileDialog &D) {
        ++asked;
        D.CancelBtn.Click();
    });
    dialogs.Dirs = {chosen};
    EXPECT_FALSE(Form.FormShow());
    SetSelectProfileDialogView(nullptr);
    EXPECT_EQ(asked, 1);
    // The directory dialog answers with a trailing delimiter.
    EXPECT_EQ(WithoutTrailingDelimiter(TUnicodeIniFile::CreateForRead(Form.IniName)
                                           .ReadString(QStringLiteral("Config"), QStringLiteral("BackupDirectory"),
                                                       QString())),
              chosen);
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();

    // A failed prerequisite writes nothing: nothing was chosen.
    const QString other = Root + QStringLiteral("/Other.ini");
    // A second name is used because the first settings file already exists and could not show
    // whether this start wrote anything.
    Form.IniName = other;
    Form.ProfFound = false;
    EXPECT_FALSE(Form.FormShow());
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(MorvaneWindow, QuietUnattendedErrorsGoToTheLogNotIntoABox)
{
    test::TMessageRecorder boxes;
    QStringList logged;
    // Collects the lines meant for the log. The sink is global and refers to a local list, so the
    // last line of the test removes it.
    SetServiceLogSink([&](const QString &ALine) { logged << ALine; });
    // An error goes to the log only when both conditions hold: a forced start and one of the two
    // invisible modes, scQuiet or scSilent. "Wait only on error" keeps its box, and without force
    // the mode does not matter.
    const struct {
        bool Force;
        int Prompt;
        bool Box;
    } cases[] = {{true, scWait, true},   {true, scDelay, true},  {true, scQuiet, false}, {true, scError, true},
                 {true, scSilent, false}, {false, scQuiet, true}, {false, scSilent, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "force " << c.Force << " prompt " << c.Prompt);
        boxes.Texts.clear();
        logged.clear();
        Form.Force = c.Force;
        Form.StatusPrompt = c.Prompt;
        Form.ShowError(QStringLiteral("it failed"));
        if (c.Box) {
            EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Morvane\r\nit failed")});
            EXPECT_TRUE(logged.isEmpty());
        } else {
            EXPECT_TRUE(boxes.Texts.isEmpty());
            // Exactly one line, checked by ASSERT because the next statement reads the first
            // entry.
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged[0].contains(QStringLiteral("it failed"))) << logged[0].toStdString();
        }
    }

    // A quiet unattended run answers every other box quietly too, and
    // leaves the program's own service in place afterwards.
    boxes.Texts.clear();
    logged.clear();
    Form.Force = true;
    Form.StatusPrompt = scQuiet;
    // An unknown profile gives the forced start an error to report, which has to end up as a
    // single line in the log.
    Form.MailProfile = QStringLiteral("other");
    EXPECT_TRUE(Form.CheckForce());
    EXPECT_EQ(Form.ExitCode, 5);
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
    EXPECT_EQ(logged.size(), 1);
    // Called directly and not through the form. The box reaches the recorder again, so the quiet
    // handling ended together with the unattended start; nothing adds the title line here.
    ShowErrorBox(QStringLiteral("after"), 0);
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("after")});
    SetServiceLogSink({});
}

// Closing by the window's close box has two things to write, the task and the settings. The second
// half shows that a failure of the first does not prevent the other.
TEST_F(MorvaneWindow, CloseBoxKeepsChangedOptionsInTheTask)
{
    test::TMessageRecorder boxes;
    Form.IniName = Root + QStringLiteral("/Morvane.ini");
    Form.cbNoCompress.UserClick();
    ASSERT_TRUE(Form.Changed);
    Form.FormClose();
    EXPECT_TRUE(QFile::exists(Form.BuTaskName));
    EXPECT_FALSE(Form.Changed);
    EXPECT_TRUE(QFile::exists(Form.IniName));
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();

    // A task that cannot be written is reported; the settings are still
    // kept.
    QFile::remove(Form.IniName);
    test::PutFile(Root + QStringLiteral("/plain"), "x");
    // The parent is a plain file, so the task cannot be written there, whatever the permissions
    // are.
    Form.BuTaskName = Root + QStringLiteral("/plain/mv-my profile.buj");
    // The first closing cleared the changed flag. Without a new change the task would not be
    // written and no error could occur.
    Form.cbCalendar.UserClick();
    Form.FormClose();
    // One message, and it names the task. The settings have their own path outside the plain file
    // and are written without complaint.
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains(Form.BuTaskName)) << boxes.Texts[0].toStdString();
    EXPECT_TRUE(QFile::exists(Form.IniName));
}
