// Desktop shortcuts: the switches the dialog composes and reads back, its
// schedule-entry list and action handling, and the desktop entry files
// written for one and several tasks, read back argument by argument and
// checked by desktop-file-validate.
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/DesktopIconDialog.h"
#include "backup/run/MainServices.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/ShellUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

using namespace vl;
using namespace vl::test;

namespace {

using TScript = std::function<void(TDesktopIconDialog &)>;

// Accepts the dialog with whatever it proposes. A test that uses it checks the values the program
// fills in by itself.
const TScript kOk = [](TDesktopIconDialog &D) { D.OKBtn.Click(); };

// The constructor registers the object as the program's dialog views, so code that would open the
// shortcut dialog or the file picker ends up in the overrides below and runs to its end without a
// user. The destructor sets the views to null and does not restore earlier ones, so only one such
// object should exist at a time.
class TScriptedShortcutViews : public THeadlessBackupDialogViews {
public:
    TScriptedShortcutViews() { SetBackupDialogViews(this); }
    ~TScriptedShortcutViews() override { SetBackupDialogViews(nullptr); }

    // Plays the user: it gets the live dialog and may edit it, check it and press a button. Left
    // empty, the dialog returns without a button having been pressed.
    TScript OnDesktopIcon;
    QStringList Picked;   // what OpenFiles chooses
    TOpenFileRequest Request;
    // Counts the dialogs opened, so a test can show that none came up. Tests that reuse the object
    // set it back to 0 first.
    int Shown = 0;

    void ExecuteDesktopIcon(TDesktopIconDialog &D) override
    {
        ++Shown;
        if (OnDesktopIcon)
            OnDesktopIcon(D);
    }
    bool OpenFiles(const TOpenFileRequest &ARequest, QStringList &AFileNames) override
    {
        // The request is kept so that a test can check the title and start folder it was made
        // with. An empty Picked returns false, which stands for a file dialog closed without a
        // choice.
        Request = ARequest;
        AFileNames = Picked;
        return !Picked.isEmpty();
    }
};

// A main window whose error-action dialog exists and answers with Mask.
class TErrorActionMain : public TNullBuMainForm {
public:
    TErrorActionMain() { SetBuMainForm(this); }
    ~TErrorActionMain() override { SetBuMainForm(nullptr); }
    bool ScheduleDialogsAvailable() const override { return true; }
    bool EditErrorActions(QPoint, const QString &AAction, int &AMask) override
    {
        // Notes the name of the action the dialog was asked about, then answers as if the user had
        // set Mask and confirmed. An empty Actions therefore proves that the dialog was never
        // asked for.
        Actions << AAction;
        AMask = Mask;
        return true;
    }
    int Mask = 0;
    QStringList Actions;
};

// Task lists are passed as quoted paths separated by blanks. The second list has a blank inside a
// file name, so it counts as two tasks only if the quotes are honoured.
const QString kOneTask = QStringLiteral("\"/home/ann/Tasks/Daily.buj\"");
const QString kTwoTasks = QStringLiteral("\"/home/ann/A.buj\" \"/home/ann/B b.buj\"");

} // namespace

// Runs each edit on a fresh dialog, so no case depends on another. The expected strings fix the
// order of the switches too: prompt, /parallel, /hide, /noaction, the action, and the error mask
// last. Each switch brings its own leading blank, so the result can be appended to other
// arguments.
TEST(DesktopIconDialogTest, OptionStrings)
{
    struct TCase {
        const char *Name;
        QString Tasks;
        TScript Edit;
        const char *Expected;
    };
    const TCase cases[] = {
        {"defaults", kOneTask, {}, " /prompt:delay /hide"},
        {"silent and parallel: no /noaction", kTwoTasks,
         [](TDesktopIconDialog &D) {
             // With two tasks and parallel ticked, the choice about the action is hidden, and its
             // switch must stay out of the string as well.
             D.rgStatus.UserSelect(kStatusSilent);
             D.cbParallel.UserClick();
         },
         " /prompt:silent /parallel /hide"},
        {"action not changeable", kOneTask, [](TDesktopIconDialog &D) { D.cbAction.UserClick(); },
         " /prompt:delay /hide /noaction"},
        {"/noaction comes before the action", kOneTask,
         [](TDesktopIconDialog &D) {
             D.cbAction.UserClick();
             D.rgAction.UserSelect(kActionShutdown);
         },
         " /prompt:delay /hide /noaction /end:shutdown"},
        {"parallel with action not changeable", kTwoTasks,
         [](TDesktopIconDialog &D) {
             // Clearing this box alone would give /noaction, as the case with one task above
             // shows. Ticking parallel afterwards must suppress it, so the expected string has
             // /parallel and no /noaction.
             D.cbAction.SetChecked(false);
             D.cbParallel.UserClick();
         },
         " /prompt:delay /parallel /hide"},
        {"not visible, with splash screen", kOneTask,
         [](TDesktopIconDialog &D) {
             // The box starts ticked, and ticked means /hide. The click clears it, so /hide
             // disappears and only the prompt switch is left.
             D.rgStatus.UserSelect(kStatusQuiet);
             D.cbSplash.UserClick();
         },
         " /prompt:quiet"},
        {"wait and sleep", kOneTask,
         [](TDesktopIconDialog &D) {
             D.rgStatus.UserSelect(kStatusWait);
             D.rgAction.UserSelect(kActionSleep);
         },
         " /prompt:wait /hide /suspend:standby"},
        {"error prompt and hibernate", kOneTask,
         [](TDesktopIconDialog &D) {
             D.rgStatus.UserSelect(kStatusError);
             D.rgAction.UserSelect(kActionHibernate);
         },
         " /prompt:error /hide /suspend:hibernate"},
        {"logoff", kOneTask, [](TDesktopIconDialog &D) { D.rgAction.UserSelect(kActionLogoff); },
         " /prompt:delay /hide /end:logoff"},
        {"restart", kOneTask, [](TDesktopIconDialog &D) { D.rgAction.UserSelect(kActionRestart); },
         " /prompt:delay /hide /end:restart"},
        {"lock and shutdown", kOneTask, [](TDesktopIconDialog &D) { D.rgAction.UserSelect(kActionLockdown); },
         " /prompt:delay /hide /end:lockdown"},
        {"hybrid shutdown", kOneTask, [](TDesktopIconDialog &D) { D.rgAction.UserSelect(kActionHybrid); },
         " /prompt:delay /hide /end:hybrid"},
        {"error mask", kOneTask,
         [](TDesktopIconDialog &D) {
             // The mask is set directly here, without the error-action dialog. It is written as a
             // plain decimal number behind the action it belongs to, so 20 becomes /erractions:20.
             D.rgAction.UserSelect(kActionShutdown);
             D.ActErr = 20;
         },
         " /prompt:delay /hide /end:shutdown /erractions:20"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TDesktopIconDialog d;
        d.Setup(QStringLiteral("Title"), c.Tasks, QString(), QStringLiteral("Name"), QStringLiteral("Desc"), 0);
        if (c.Edit)
            c.Edit(d);
        EXPECT_EQ(d.OptionString(), QLatin1String(c.Expected));
    }
}

// Reads an option string into the dialog and composes it again, so the result shows both what was
// understood and how it is normalized. Setup comes first because LoadOptions works on a dialog
// that is already filled.
TEST(DesktopIconDialogTest, LoadOptions)
{
    struct TCase {
        const char *Options;
        int Status, Action;
        bool Splash;
        const char *Result;
    };
    // The first four cases show what is accepted: a dash or a slash, short forms such as /e:r for
    // /end:restart, and any letter case. A switch the dialog has no control for, such as /x:1, is
    // kept and moves behind the known ones. When two switches name an action the later one wins,
    // so /end:lock followed by /suspend:h gives hibernate.
    const TCase cases[] = {
        {"/prompt:wait /x:1 /h", kStatusWait, kActionNone, true, " /prompt:wait /hide /x:1"},
        {"-p:e /e:r", kStatusError, kActionRestart, false, " /prompt:error /end:restart"},
        {"/end:lock /suspend:h", kStatusDelay, kActionHibernate, false, " /prompt:delay /suspend:hibernate"},
        {"/END:Hybrid /prompt:S", kStatusSilent, kActionHybrid, false, " /prompt:silent /end:hybrid"},
        // Unknown values are dropped, not kept.
        {"/end:poweroff /prompt:loud /suspend:x", kStatusDelay, kActionNone, false, " /prompt:delay"},
        // Items that are no switches are ignored; other switches kept, a
        // quoted one with its blank as one switch.
        {"task.buj /parallel \"/ini:/a b/c.ini\" -noaction", kStatusDelay, kActionNone, false,
         " /prompt:delay /parallel \"/ini:/a b/c.ini\" /noaction"},
        {"", kStatusDelay, kActionNone, false, " /prompt:delay"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Options);
        TDesktopIconDialog d;
        d.Setup(QStringLiteral("Title"), kOneTask, QString(), QString(), QString(), 0);
        // The dialog starts with this box ticked. Clearing it first means that a tick found
        // afterwards can only come from the /h in the options, and that options without it are
        // seen to leave the box alone.
        d.cbSplash.SetChecked(false);
        d.LoadOptions(QLatin1String(c.Options));
        EXPECT_EQ(d.rgStatus.ItemIndex(), c.Status);
        EXPECT_EQ(d.rgAction.ItemIndex(), c.Action);
        EXPECT_EQ(d.cbSplash.Checked(), c.Splash);
        EXPECT_EQ(d.OptionString(), QLatin1String(c.Result));
    }
}

TEST(DesktopIconDialogTest, TasksShown)
{
    TDesktopIconDialog one;
    // The last argument is the run-as state. With -1 the choice is not offered and its box is
    // hidden, while 0 shows the box unticked, as the next dialog does. The button for automatic
    // tasks needs a list of them, which is given here and left empty there.
    one.Setup(QStringLiteral("T"), kOneTask, QStringLiteral("\"1: Daily\""), QString(), QString(), -1);
    EXPECT_EQ(one.edTasks.Text(), kOneTask);
    EXPECT_TRUE(one.edTasks.Hint().isEmpty());
    EXPECT_TRUE(one.btAutoTask.Visible());
    EXPECT_FALSE(one.cbParallel.Visible());
    EXPECT_FALSE(one.cbRunAs.Visible());

    TDesktopIconDialog none;
    none.Setup(QStringLiteral("T"), kOneTask, QString(), QString(), QString(), 0);
    EXPECT_FALSE(none.btAutoTask.Visible());
    EXPECT_TRUE(none.cbRunAs.Visible());

    TDesktopIconDialog two;
    two.Setup(QStringLiteral("T"), kTwoTasks, QStringLiteral("\"1: Daily\""), QString(), QString(), 0);
    // Several tasks are shown as a count, with the paths in the hint, one per line and without
    // their quotes. The button for automatic tasks stays hidden although a list was passed,
    // because such an entry can only take the place of a single task.
    EXPECT_EQ(two.edTasks.Text(), QStringLiteral("2 selected tasks"));
    EXPECT_EQ(two.edTasks.Hint(), QStringLiteral("/home/ann/A.buj\r\n/home/ann/B b.buj"));
    EXPECT_FALSE(two.btAutoTask.Visible());
    EXPECT_TRUE(two.cbParallel.Visible());
    // Parallel runs carry out no action of their own.
    two.cbParallel.UserClick();
    EXPECT_FALSE(two.cbAction.Visible());
    two.cbParallel.UserClick();
    EXPECT_TRUE(two.cbAction.Visible());
}

TEST(DesktopIconDialogTest, AutomaticTaskChoice)
{
    TDesktopIconDialog d;
    // The entries come quoted and separated by commas. The quotes keep "3: Weekly, full" as one
    // entry in spite of its comma.
    d.Setup(QStringLiteral("T"), kOneTask, QStringLiteral("\"1: Daily\",\"3: Weekly, full\""),
            QStringLiteral("Vl-Bu-Daily"), QStringLiteral("Backup: Daily"), 0);
    // The heading is at index 0, "All" at 1, the entries follow, and "None" is last. An index is
    // therefore not an entry's number: index 2 is entry 1.
    ASSERT_EQ(d.cbAutoTask.Items(),
              QStringList({QStringLiteral("Automatic backups:"), QStringLiteral("0: All \"By request\""),
                           QStringLiteral("1: Daily"), QStringLiteral("3: Weekly, full"), QStringLiteral("None")}));
    bool dropped = false;
    d.OnDropAutoTasks = [&] { dropped = true; };
    // A choice is set beforehand so that the check below can show that opening the list clears it
    // to -1.
    d.cbAutoTask.SetItemIndex(2);
    d.btAutoTask.Click();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(d.cbAutoTask.ItemIndex(), -1);

    struct TCase {
        int Index, Nr;
        QString Text;
        bool ActionShown;
    };
    // The cases share one dialog, and their order matters. Before "None", the heading and the
    // closed list, an entry is chosen, so that going back to the task path and to -1 is seen as a
    // real reset and not as the starting state.
    const TCase cases[] = {
        {1, 0, QStringLiteral("Automatic backups: All \"By request\""), false},
        {3, 3, QStringLiteral("Automatic backup 3: Weekly, full"), false},
        {4, -1, kOneTask, true},  // "None"
        {2, 1, QStringLiteral("Automatic backup 1: Daily"), false},
        {0, -1, kOneTask, true},  // the heading
        {2, 1, QStringLiteral("Automatic backup 1: Daily"), false},
        {-1, -1, kOneTask, true}, // closed without a choice
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Index);
        d.AutoTaskChosen(c.Index);
        EXPECT_EQ(d.AutoTaskNr, c.Nr);
        EXPECT_EQ(d.edTasks.Text(), c.Text);
        // Choosing an entry puts its text into the description too. Without an entry the
        // description passed to Setup has to come back, so the dialog must remember it.
        EXPECT_EQ(d.edDescription.Text(), c.Nr < 0 ? QStringLiteral("Backup: Daily") : c.Text);
        EXPECT_EQ(d.cbAction.Visible(), c.ActionShown);
    }
}

TEST(DesktopIconDialogTest, ErrorActionsNeedTheDialog)
{
    {
        // Without the error-action dialog the button stays disabled.
        TDesktopIconDialog d;
        d.Setup(QStringLiteral("T"), kOneTask, QString(), QString(), QString(), 0);
        EXPECT_FALSE(d.bbErrorAction.Enabled());
        d.rgAction.UserSelect(kActionShutdown);
        EXPECT_FALSE(d.bbErrorAction.Enabled());
        // The hint follows the chosen action even while the button is disabled.
        EXPECT_EQ(d.bbErrorAction.Hint(), QStringLiteral("Disable Shutdown on errors"));
    }
    TErrorActionMain main;
    main.Mask = 9;
    TDesktopIconDialog d;
    d.Setup(QStringLiteral("T"), kOneTask, QString(), QString(), QString(), 0);
    EXPECT_FALSE(d.bbErrorAction.Enabled());
    // The button is disabled until an action is chosen for the first time, and going back to
    // "None" does not disable it again. That is why the click handler itself has to deal with
    // "None", which the next click tests.
    d.rgAction.UserSelect(kActionRestart);
    d.rgAction.UserSelect(kActionNone);
    ASSERT_TRUE(d.bbErrorAction.Enabled());
    // With "None" chosen there is no action to skip.
    d.bbErrorAction.UserClick();
    EXPECT_TRUE(main.Actions.isEmpty());
    d.rgAction.UserSelect(kActionLogoff);
    d.bbErrorAction.UserClick();
    // Exactly one call is recorded, so the click made with "None" chosen never reached the
    // error-action dialog. The mask 9 it answers with lands in ActErr and from there in the option
    // string.
    EXPECT_EQ(main.Actions, QStringList{QStringLiteral("Logoff")});
    EXPECT_EQ(d.ActErr, 9);
    EXPECT_EQ(d.OptionString(), QStringLiteral(" /prompt:delay /hide /end:logoff /erractions:9"));
}

// Calls EditDesktopShortcut, whose string and number arguments are both input and output. After OK
// they hold the dialog's values, and after Cancel they must be exactly what went in.
TEST(DesktopIconDialogTest, ExecuteResults)
{
    TScriptedShortcutViews views;
    TMessageRecorder messages;
    struct TCase {
        const char *Name;
        int RunAsIn;
        TScript Edit;
        bool Result;
        const char *Shortcut, *Description, *Options;
        int RunAsOut, AutoTask;
    };
    const TCase cases[] = {
        {"OK with the proposals", 0, kOk, true, "Vl-Bu-Daily", "Backup: Daily", " /prompt:wait /hide", 0, -1},
        {"edited", 0,
         [](TDesktopIconDialog &D) {
             // The order of the edits counts: choosing an automatic entry after typing a
             // description replaces the typed text. The expected description is therefore that of
             // the entry, while the typed shortcut name stays.
             D.edShortcut.UserEdit(QStringLiteral("Nightly run"));
             D.edDescription.UserEdit(QStringLiteral("Every night"));
             D.cbRunAs.UserClick();
             D.AutoTaskChosen(1);
             D.OKBtn.Click();
         },
         true, "Nightly run", "Automatic backups: All \"By request\"", " /prompt:wait /hide", 1, 0},
        {"run as hidden keeps its value", -1,
         [](TDesktopIconDialog &D) {
             // With -1 the box is hidden, so its tick must not count: the caller gets -1 back and
             // not 1.
             D.cbRunAs.SetChecked(true);
             D.OKBtn.Click();
         },
         true, "Vl-Bu-Daily", "Backup: Daily", " /prompt:wait /hide", -1, -1},
        {"cancel changes nothing", 0,
         [](TDesktopIconDialog &D) {
             D.edShortcut.UserEdit(QStringLiteral("Other"));
             D.CancelBtn.Click();
         },
         false, "Vl-Bu-Daily", "Backup: Daily", "/prompt:wait", 0, 7},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        views.OnDesktopIcon = c.Edit;
        QString shortcut = QStringLiteral("Vl-Bu-Daily"), desc = QStringLiteral("Backup: Daily");
        // Has neither the leading blank nor /hide. After OK the string is composed anew as "
        // /prompt:wait /hide", so the old text surviving a Cancel shows that nothing was written
        // back.
        QString options = QStringLiteral("/prompt:wait");
        // No outcome of OK in these cases is 7. A 7 afterwards means the argument was left alone,
        // and -1 means it was set to "no automatic entry".
        int runAs = c.RunAsIn, autoTask = 7;
        EXPECT_EQ(EditDesktopShortcut(QStringLiteral("T"), kOneTask, QStringLiteral("\"1: Daily\""), shortcut, desc,
                                      options, runAs, autoTask),
                  c.Result);
        EXPECT_EQ(shortcut, QLatin1String(c.Shortcut));
        EXPECT_EQ(desc, QString::fromUtf8(c.Description));
        EXPECT_EQ(options, QLatin1String(c.Options));
        EXPECT_EQ(runAs, c.RunAsOut);
        EXPECT_EQ(autoTask, c.AutoTask);
    }
    // Ticking "Run as root" (the edited case) tells what such a
    // shortcut starts: root's run through pkexec, without windows.
    ASSERT_EQ(messages.Texts.size(), 1);
    EXPECT_TRUE(messages.Texts[0].contains(QStringLiteral("pkexec")) && messages.Texts[0].contains(QStringLiteral("without windows")))
        << messages.Texts[0].toStdString();
}

TEST(DesktopIconDialogTest, BadNamesAreRefused)
{
    TScriptedShortcutViews views;
    TMessageRecorder messages;
    // Blank names, the two directory names and names with a slash are refused, because the name
    // becomes a file name in the desktop folder.
    for (const char *name : {"", "   ", ".", "..", "../Daily", "sub/Daily", "/tmp/Daily"}) {
        SCOPED_TRACE(name);
        messages.Texts.clear();
        TControlState *focused = nullptr;
        views.OnDesktopIcon = [&](TDesktopIconDialog &D) {
            // The pointer is compared inside the script, while the dialog that owns the control
            // still exists.
            D.OnFocusControl = [&](TControlState &AControl) { focused = &AControl; };
            D.edShortcut.UserEdit(QString::fromUtf8(name));
            D.OKBtn.Click();
            EXPECT_EQ(D.ModalResult(), mrNone) << "the dialog must stay open";
            EXPECT_EQ(focused, &D.edShortcut);
        };
        QString shortcut = QStringLiteral("Vl-Bu-Daily"), desc, options;
        int runAs = 0, autoTask = -1;
        // The script presses OK once and returns. The refused OK leaves the dialog without a
        // result, so the call ends like a cancelled one and the proposed name stays.
        EXPECT_FALSE(EditDesktopShortcut(QStringLiteral("T"), kOneTask, QString(), shortcut, desc, options, runAs,
                                         autoTask));
        EXPECT_EQ(shortcut, QStringLiteral("Vl-Bu-Daily"));
        ASSERT_EQ(messages.Texts.size(), 1);
        EXPECT_TRUE(messages.Texts.first().startsWith(QStringLiteral("Invalid name of desktop shortcut")));
    }
    // Only a name that is "." or ".." as a whole is refused. Dots at the start, in the middle or
    // at the end of a longer name are fine, and so are letters outside ASCII.
    for (const char *name : {"Daily.v2", "..Daily", "Daily ..", "Tägliche Sicherung"})
        EXPECT_TRUE(ShortcutNameError(QString::fromUtf8(name)).isEmpty()) << name;
}

// ---------------------------------------------------------------------------
// Shortcut files

namespace {

// Points the home and configuration folders at temporary ones, so shortcuts are written there and
// the settings of the account running the tests play no part. The configuration folder starts
// without user-dirs.dirs, which makes Desktop in the home folder the place for shortcuts unless a
// test writes that file.
class DesktopShortcutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Home = MakeTempDir(QStringLiteral("home"));
        Env.Set("HOME", Home);
        Env.Set("XDG_CONFIG_HOME", MakeTempDir(QStringLiteral("config")));
        Desktop = Home + QStringLiteral("/Desktop");
        ASSERT_TRUE(QDir().mkpath(Desktop));
        // TaskFolder is a global of the program, so TearDown has to put it back for tests that run
        // later. Its value ends in a slash because file names are appended to it directly.
        SavedTaskFolder = TaskFolder;
        TaskFolder = MakeTempDir(QStringLiteral("tasks")) + QLatin1Char('/');
        SetBuMainForm(&Main);
    }
    void TearDown() override
    {
        SetBuMainForm(nullptr);
        TaskFolder = SavedTaskFolder;
    }

    // The shortcut file's outputs; fails the test when it cannot be read.
    struct TLink {
        QString Target, Arguments, WorkDir, Description, Icon;
        bool RunAs = false;
    };
    static TLink ReadLink(const QString &AFile)
    {
        TLink l;
        // A failed read is recorded but does not stop the test, since a fatal check is not
        // possible in a function that returns a value. The caller then compares whatever fields
        // were filled.
        EXPECT_EQ(ReadShellLinkEx(AFile, l.Target, l.Arguments, l.WorkDir, l.Description, l.RunAs, &l.Icon), S_OK)
            << AFile.toStdString();
        return l;
    }
    // desktop-file-validate accepts the file: no errors, no warnings.
    static void ExpectValid(const QString &AFile)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("desktop-file-validate"), {AFile});
        // Also fails when the validator cannot be started, so a machine without it fails the test
        // instead of skipping the check.
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        // The output is searched as well as the exit code, so that a mere warning fails the test
        // too. Merging the two channels above makes sure neither kind of message is missed.
        EXPECT_FALSE(out.contains(QStringLiteral("error:")) || out.contains(QStringLiteral("warning:")))
            << out.toStdString();
    }
    QStringList DesktopFiles() const { return QDir(Desktop).entryList(QDir::Files | QDir::Hidden); }

    TScopedEnv Env;
    TNullBuMainForm Main;
    TScriptedShortcutViews Views;
    TMessageRecorder Messages;
    QString Home, Desktop, SavedTaskFolder;
};

} // namespace

TEST_F(DesktopShortcutTest, OneTaskWhateverItsPathHolds)
{
    const QStringList defaults{QStringLiteral("/force"), QStringLiteral("/prompt:delay"), QStringLiteral("/hide")};
    // These characters have a meaning of their own in the quoting of an Exec line or as its field
    // codes. A path holding them must come back unchanged and as one argument.
    for (const char *name : {"Daily", "With blank", "quote\"d", "back\\slash", "dollar$HOME", "100%done",
                             "it's", "tick`date`", "all \"$x\" %% \\ 'y' `z`"}) {
        SCOPED_TRACE(name);
        const QString base = QString::fromUtf8(name);
        // The name is used for the folder and the file, so both parts of the path need quoting.
        // The task file is never created: making a shortcut does not require it to exist.
        const QString task = TaskFolder + QStringLiteral("dir ") + base + QStringLiteral("/") + base
                             + QStringLiteral(".buj");
        Views.OnDesktopIcon = kOk;
        TBackupForm form;
        form.CreateShortcut(task);
        const QString file = Desktop + QStringLiteral("/Vl-Bu-") + base + QStringLiteral(".desktop");
        ASSERT_TRUE(QFileInfo::exists(file)) << DesktopFiles().join(QLatin1Char(',')).toStdString();
        ExpectValid(file);
        EXPECT_TRUE(QFileInfo(file).permissions() & QFile::ExeUser);
        const TLink link = ReadLink(file);
        EXPECT_EQ(link.Target, ProgramPath + ProgramName);
        EXPECT_EQ(link.Icon, QStringLiteral("velkor"));
        EXPECT_EQ(SplitLinkArguments(link.Arguments), QStringList{task} + defaults);
        // The working folder is the general task folder, not the "dir ..." folder the task itself
        // lies in.
        EXPECT_EQ(link.WorkDir, TaskFolder);
        EXPECT_EQ(link.Description, QStringLiteral("Backup: ") + base);
        EXPECT_FALSE(link.RunAs);
        QFile::remove(file);
    }
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DesktopShortcutTest, ChoicesOfTheDialog)
{
    Main.AutoTasks[0].TaskName = QStringLiteral("Daily");
    Main.AutoTasks[0].TaskPath = QStringLiteral("/t/Daily.buj");
    // An entry with a name but no path is not offered in the list. The positions here count from 0
    // and the shown numbers from 1, so position 4 appears as "5:".
    Main.AutoTasks[2].TaskName = QStringLiteral("Unused: no path");
    Main.AutoTasks[4].TaskName = QStringLiteral("Week \"5\"");
    Main.AutoTasks[4].TaskPath = QStringLiteral("/t/Week.buj");
    const QString task = TaskFolder + QStringLiteral("Daily.buj");
    struct TCase {
        const char *Name;
        TScript Edit;
        const char *File;
        QStringList Args;
        bool RunAs;
        const char *Description;
    };
    const TCase cases[] = {
        {"all by request, run as administrator",
         [](TDesktopIconDialog &D) {
             // The chosen entry takes the place of the task path: the first argument becomes #0,
             // and the path passed to CreateShortcut no longer appears.
             D.AutoTaskChosen(1);
             D.cbRunAs.UserClick();
             D.OKBtn.Click();
         },
         "Vl-Bu-Daily",
         {QStringLiteral("#0"), QStringLiteral("/force"), QStringLiteral("/prompt:delay"), QStringLiteral("/hide")},
         true, "Automatic backups: All \"By request\""},
        {"entry 5, quiet, shutdown",
         [](TDesktopIconDialog &D) {
             // Entry 5 directly follows entry 1 in the list, so it is chosen by index 3, while the
             // shortcut must start #5.
             EXPECT_EQ(D.cbAutoTask.Items().mid(2, 2),
                       QStringList({QStringLiteral("1: Daily"), QStringLiteral("5: Week \"5\"")}));
             D.AutoTaskChosen(3);
             D.rgStatus.UserSelect(kStatusQuiet);
             D.rgAction.UserSelect(kActionShutdown);
             // An ending .desktop typed by the user is not doubled: the file is called "Week
             // 5.desktop".
             D.edShortcut.UserEdit(QStringLiteral("Week 5.desktop"));
             D.OKBtn.Click();
         },
         "Week 5",
         {QStringLiteral("#5"), QStringLiteral("/force"), QStringLiteral("/prompt:quiet"), QStringLiteral("/hide"),
          QStringLiteral("/end:shutdown")},
         false, "Automatic backup 5: Week \"5\""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Views.OnDesktopIcon = c.Edit;
        TBackupForm form;
        form.CreateShortcut(task);
        const QString file = Desktop + QLatin1Char('/') + QLatin1String(c.File) + QStringLiteral(".desktop");
        EXPECT_EQ(DesktopFiles(), QStringList{QFileInfo(file).fileName()});
        ExpectValid(file);
        const TLink link = ReadLink(file);
        EXPECT_EQ(SplitLinkArguments(link.Arguments), c.Args);
        EXPECT_EQ(link.RunAs, c.RunAs);
        EXPECT_EQ(link.Target, ProgramPath + ProgramName);
        EXPECT_EQ(link.Description, QString::fromUtf8(c.Description));
        QFile::remove(file);
    }
}

TEST_F(DesktopShortcutTest, SeveralTasks)
{
    const QString a = TaskFolder + QStringLiteral("Daily.buj");
    const QString b = TaskFolder + QStringLiteral("say \"hi\" $USER.buj");
    Views.Picked = {a, b};
    QString proposed, desc;
    // Takes the proposed name and description before editing anything, so they can be checked once
    // the dialog is gone.
    Views.OnDesktopIcon = [&](TDesktopIconDialog &D) {
        proposed = D.edShortcut.Text();
        desc = D.edDescription.Text();
        EXPECT_EQ(D.edTasks.Text(), QStringLiteral("2 selected tasks"));
        EXPECT_EQ(D.edTasks.Hint(), a + QStringLiteral("\r\n") + b);
        EXPECT_FALSE(D.btAutoTask.Visible());
        D.cbParallel.UserClick();
        D.rgStatus.UserSelect(kStatusSilent);
        // A name with an extension of its own still becomes a shortcut.
        D.edShortcut.UserEdit(QStringLiteral("Daily.v2"));
        D.OKBtn.Click();
    };
    TBackupForm form;
    form.MultiShortcutItemClick();
    EXPECT_EQ(Views.Request.Title, QStringLiteral("Select one or more backup tasks for desktop shortcut"));
    EXPECT_EQ(Views.Request.InitialDir, TaskFolder);
    // The name is proposed from the first task picked, while the description lists them all.
    EXPECT_EQ(proposed, QStringLiteral("Vl-Bu-Daily"));
    EXPECT_EQ(desc, QStringLiteral("Backup: Daily, say \"hi\" $USER"));
    const QString file = Desktop + QStringLiteral("/Daily.v2.desktop");
    ASSERT_EQ(DesktopFiles(), QStringList{QStringLiteral("Daily.v2.desktop")});
    ExpectValid(file);
    const TLink link = ReadLink(file);
    // The task paths come first, in the order they were picked. A shortcut for several tasks
    // passes /f where one for a single task passes /force.
    EXPECT_EQ(SplitLinkArguments(link.Arguments),
              QStringList({a, b, QStringLiteral("/f"), QStringLiteral("/prompt:silent"), QStringLiteral("/parallel"),
                           QStringLiteral("/hide")}));
    EXPECT_EQ(link.Description, desc);

    // Nothing picked: no dialog.
    Views.Picked.clear();
    Views.Shown = 0;
    form.MultiShortcutItemClick();
    EXPECT_EQ(Views.Shown, 0);
}

TEST_F(DesktopShortcutTest, ReplaceOnlyWhenConfirmed)
{
    const QString file = Desktop + QStringLiteral("/Vl-Bu-Daily.desktop");
    // Starts a different program, so the target read back later tells whether the file was really
    // replaced.
    const QByteArray old = "[Desktop Entry]\nType=Application\nName=Old\nExec=/bin/true\n";
    WriteBytes(file, old);
    Views.OnDesktopIcon = kOk;
    TBackupForm form;
    Messages.Answer = mrNo;
    form.CreateShortcut(TaskFolder + QStringLiteral("Daily.buj"));
    EXPECT_EQ(Messages.Texts, QStringList{QStringLiteral("Replace existing desktop shortcut \"Vl-Bu-Daily\"?")});
    EXPECT_EQ(ReadBytes(file), old);

    Messages.Answer = mrYes;
    form.CreateShortcut(TaskFolder + QStringLiteral("Daily.buj"));
    EXPECT_EQ(ReadLink(file).Target, ProgramPath + ProgramName);

    // A cancelled dialog asks nothing and writes nothing.
    Messages.Texts.clear();
    Views.OnDesktopIcon = [](TDesktopIconDialog &D) { D.CancelBtn.Click(); };
    // Without the old file there is nothing left to replace, so an empty desktop folder afterwards
    // proves that the cancelled dialogs wrote nothing.
    QFile::remove(file);
    form.CreateShortcut(TaskFolder + QStringLiteral("Daily.buj"));
    form.CreateMultiShortcut(QStringLiteral("Multi"), QStringLiteral("d"), QStringLiteral("\"/a.buj\" \"/b.buj\""));
    EXPECT_TRUE(DesktopFiles().isEmpty());
    EXPECT_TRUE(Messages.Texts.isEmpty());
    // So does an empty task name, without a dialog.
    Views.Shown = 0;
    form.CreateShortcut(QString());
    EXPECT_EQ(Views.Shown, 0);
}

TEST_F(DesktopShortcutTest, NoDesktopFolderWritesNothing)
{
    Views.OnDesktopIcon = kOk;
    struct TCase {
        const char *Name;
        QByteArray UserDirs;
        const char *Error;
    };
    // A plain file where the desktop folder's parent should be.
    WriteBytes(Home + QStringLiteral("/file"), "x");
    // A desktop folder equal to the home folder is how user-dirs.dirs marks it as switched off. In
    // the second case the path leads through a plain file, so the folder cannot be created.
    const TCase cases[] = {
        {"switched off", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "There is no desktop folder"},
        {"cannot be made", "XDG_DESKTOP_DIR=\"$HOME/file/Gone\"\n", "Error creating desktop shortcut!\r\n"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"), c.UserDirs);
        Messages.Texts.clear();
        TBackupForm form;
        form.CreateShortcut(TaskFolder + QStringLiteral("Daily.buj"));
        ASSERT_EQ(Messages.Texts.size(), 1);
        EXPECT_TRUE(Messages.Texts.first().contains(QLatin1String(c.Error))) << Messages.Texts.first().toStdString();
        // The home folder must hold nothing but the helper file, so the shortcut did not end up
        // there in the switched-off case. The Desktop folder made by SetUp is checked next, as it
        // must not serve as a substitute.
        EXPECT_EQ(QDir(Home).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("file")});
        EXPECT_TRUE(DesktopFiles().isEmpty());
    }
}

// A fresh account has no desktop folder yet: the one its user folder
// settings name (or ~/Desktop) is made for the shortcut.
TEST_F(DesktopShortcutTest, AMissingDesktopFolderIsMade)
{
    Views.OnDesktopIcon = kOk;
    const struct {
        const char *Name;
        QByteArray UserDirs; // empty: no user-dirs.dirs
        QString Folder;
    } cases[] = {
        {"named in the user folder settings", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         Home + QStringLiteral("/Schreibtisch")},
        {"the default", QByteArray(), Desktop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
        // Drops the file left by the previous case, because the default folder applies only when
        // no setting names another.
        QFile::remove(userDirs);
        if (!c.UserDirs.isEmpty())
            WriteBytes(userDirs, c.UserDirs);
        // Succeeds for a folder that does not exist as well, which is the first case. In the
        // second it removes the Desktop folder that SetUp made.
        ASSERT_TRUE(QDir(c.Folder).removeRecursively());
        TBackupForm form;
        form.CreateShortcut(TaskFolder + QStringLiteral("Daily.buj"));
        EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(QLatin1Char('\n')).toStdString();
        const QString file = c.Folder + QStringLiteral("/Vl-Bu-Daily.desktop");
        ASSERT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(ReadLink(file).Description, QStringLiteral("Backup: Daily"));
    }
}
