#include "app/MainForm.h"

#include "backup/editor/BackupForm.h"
#include "backup/editor/BackupWizard.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "app/SingleInstance.h"
#include "core/IniFile.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// The program-wide settings a test changes by reading a settings file,
// put back when it ends.
struct TSavedSettings {
    TVlSettings Settings = VlSettings;
    QString Ini = IniFileName, Tasks = TaskFolder, Log = ProgramLogName;
    int Errors = ErrorCount;
    ~TSavedSettings()
    {
        VlSettings = Settings;
        IniFileName = Ini;
        TaskFolder = Tasks;
        ProgramLogName = Log;
        ErrorCount = Errors;
    }
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgExitCode = 0;
        Dir = test::MakeTempDir(u"main"_s);
        SetBuMainForm(&Main);
    }
    void TearDown() override { SetBuMainForm(nullptr); }

    void Create(const QStringList &AArgs, uint8_t AFlags = 0)
    {
        CmdLineValid = true;
        Main.FormCreate(AArgs, AFlags);
    }

    QString Dir;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
};

// What an interactive start does before any dialog: the choice and the
// task file it is about.
TEST_F(MainFormTest, InteractiveChoiceFollowsTheCommandLine)
{
    // A bare name lies in the task folder; a "/" path counts as a task only
    // with a task file's extension (else it would be a switch).
    TaskFolder = Dir + u"/"_s;
    const QString task = Dir + u"/Daily"_s;
    struct Case {
        QStringList Args;
        uint8_t Flags;
        int Choice;
        QString File;
    } cases[] = {
        {{}, 0, kChoiceControlPanel, {}},
        {{u"/edit"_s}, 0, kChoiceEdit, {}},
        {{u"#2"_s}, 0, kChoiceStartBackup, {}},
        // A later instance told to run the backup itself.
        {{u"Daily"_s}, kPreScanStartBackup, kChoiceStartBackup, {}},
        {{task + u".cuj"_s}, 0, kChoiceControlPanel, task + u".cuj"_s},
        {{u"Daily"_s}, 0, -1, task + u".buj"_s},
        {{task + u".BUJ"_s, u"/edit"_s}, 0, kChoiceEdit, task + u".BUJ"_s},
    };
    for (const Case &c : cases) {
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        CmdLineValid = true;
        main.FormCreate(c.Args, c.Flags);
        QString file;
        EXPECT_EQ(main.InteractiveChoice(file), c.Choice) << c.Args.join(u' ').toStdString();
        EXPECT_EQ(file, c.File) << c.Args.join(u' ').toStdString();
    }
}

// Without a display an interactive start (the control panel, "/edit")
// says that no display answers, naming the variables that choose one, and
// ends with 5: nothing it asked for was done, and no task file is at fault.
TEST_F(MainFormTest, InteractiveStartWithoutDisplaySaysSoAndEndsWith5)
{
    for (const QStringList &args : {QStringList{}, QStringList{u"/edit"_s}}) {
        test::TMessageRecorder messages;
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        SetBuMainForm(&main);
        CmdLineValid = true;
        main.Headless = true;
        main.FormCreate(args, 0);
        int quits = 0;
        main.OnQuit = [&quits] { ++quits; };
        ProgExitCode = 0;
        main.tmStartTimer();
        const std::string name = args.join(u' ').toStdString();
        EXPECT_EQ(ProgExitCode, 5) << name;
        EXPECT_EQ(quits, 1) << name;
        ASSERT_EQ(messages.Texts.size(), 1) << name;
        const QString &text = messages.Texts[0];
        EXPECT_TRUE(text.contains(u"no display answers"_s) && text.contains(u"DISPLAY"_s) &&
                    text.contains(u"WAYLAND_DISPLAY"_s))
            << text.toStdString();
        SetBuMainForm(&Main);
    }
}

// "/edit task": "Time schedule" in the editor adds an entry for the task
// and hands over to the schedules page, where its times are set; the
// program goes on there instead of ending with the editor.
TEST_F(MainFormTest, TimeScheduleFromTheEditorOfEditGoesOnOnTheSchedulesPage)
{
    const QString task = Dir + u"/Daily.buj"_s;
    test::WriteBytes(task, "[Global]\r\n");
    Create({task, u"/edit"_s});
    Main.OnEditBackupTask = [&](const QString &AFile) {
        EXPECT_TRUE(Main.AddSchedule(QPoint(), AFile, true));
        return AFile;
    };
    QList<TMainPage> shown;
    Main.OnShowMainWindow = [&](TMainPage APage) {
        shown << APage;
        return true;
    };
    bool quit = false;
    Main.OnQuit = [&quit] { quit = true; };
    Main.tmStartTimer();
    EXPECT_FALSE(quit) << "the program ended with the editor";
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), TMainPage::mpAutoBackup);
    EXPECT_GE(Main.AutoTaskIndexOf(task, 0), 0);

    // Without a schedule asked for, "/edit" ends with its editor.
    TBackupForm form;
    TBuMainForm main(form, nullptr);
    SetBuMainForm(&main);
    main.FormCreate({task, u"/edit"_s}, 0);
    main.OnEditBackupTask = [](const QString &AFile) { return AFile; };
    main.OnShowMainWindow = [](TMainPage) { return true; };
    bool ended = false;
    main.OnQuit = [&ended] { ended = true; };
    main.tmStartTimer();
    EXPECT_TRUE(ended);
    SetBuMainForm(&Main);
}

// "/edit task" alone: after the editor the program ends with no window to
// close, and what the session changed is in the settings file: the task at
// the top of the list and the editor's size.
TEST_F(MainFormTest, EditAloneSavesTheProgramSettings)
{
    const TSavedSettings saved;
    const QString task = Dir + u"/Daily.buj"_s;
    const QString ini = Dir + u"/Velkor.ini"_s;
    test::WriteBytes(task, "[Global]\r\n");
    Create({task, u"/edit"_s, u"/ini:"_s + ini});
    Main.ReadSettings();
    ASSERT_EQ(IniFileName, ini);
    Main.OnEditBackupTask = [&](const QString &AFile) {
        Form.UForm.FormPos.w = 1234;
        Form.UForm.FormPos.wdiff = 0;
        return AFile;
    };
    Main.OnShowMainWindow = [](TMainPage) { return true; };
    bool ended = false;
    Main.OnQuit = [&ended] { ended = true; };
    Main.tmStartTimer();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(QFileInfo::exists(ini)) << "no settings written";
    TProgramSettings stored;
    stored.ReadFromIni(ini, Main.Cmd);
    ASSERT_FALSE(stored.BackupList.isEmpty());
    EXPECT_EQ(stored.BackupList.first().Name, task);
    EXPECT_EQ(ReadIniInteger(ini, u"MainWindow"_s, u"Width"_s, 0), 1234);
}

// A file handed over before the dispatch ends is acted on as its hand-over
// asked: opened in the editor, or made the current task of the control
// panel without the editor.
TEST_F(MainFormTest, HandOverDuringTheStartKeepsWhatWasAsked)
{
    const QString task = Dir + u"/Weekly.buj"_s;
    test::WriteBytes(task, "[Global]\r\n");
    const struct {
        int Mode;
        bool Edited;
        TMainPage Page;
    } cases[] = {{kHandOverOpen, true, TMainPage::mpBackup}, {kHandOverShowTask, false, TMainPage::mpBackup}};
    for (const auto &c : cases) {
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        SetBuMainForm(&main);
        CmdLineValid = true;
        main.FormCreate({}, 0);
        QStringList edited;
        main.OnEditBackupTask = [&](const QString &AFile) {
            edited << AFile;
            return QString();
        };
        QList<TMainPage> shown;
        main.OnShowMainWindow = [&](TMainPage APage) {
            shown << APage;
            return true;
        };
        main.OnQuit = [] {};
        main.ReceiveTaskFile(c.Mode, task);
        main.tmStartTimer();
        EXPECT_EQ(!edited.isEmpty(), c.Edited) << c.Mode;
        ASSERT_FALSE(shown.isEmpty()) << c.Mode;
        EXPECT_EQ(shown.last(), c.Page) << c.Mode;
        if (c.Mode == kHandOverShowTask) {
            EXPECT_EQ(main.CurrentTask, task);
        }
        SetBuMainForm(&Main);
    }
}

// A tool task handed over and closed without saving (the window answers
// 4) leaves the user on its kind's page; a saved one too.
TEST_F(MainFormTest, HandedOverToolTaskEndsOnItsPage)
{
    Create({});
    QList<TMainPage> shown;
    Main.OnShowMainWindow = [&](TMainPage APage) {
        shown << APage;
        return true;
    };
    Main.OnQuit = [] {};
    Main.tmStartTimer();
    const struct {
        const char *File;
        int Opened;
        TMainPage Page;
    } cases[] = {
        {"Photos.rsj", 4, TMainPage::mpRestore}, {"Photos.VFJ", 4, TMainPage::mpVerify},
        {"Photos.cuj", 4, TMainPage::mpCleanup}, {"Photos.rsj", 1, TMainPage::mpRestore},
        {"Photos.cuj", 3, TMainPage::mpCleanup},
    };
    for (const auto &c : cases) {
        const QString file = Dir + u'/' + QLatin1String(c.File);
        QStringList opened;
        Main.OnOpenToolTask = [&](const QString &AFile) {
            opened << AFile;
            return c.Opened;
        };
        shown.clear();
        Main.ReceiveTaskFile(kHandOverOpen, file);
        EXPECT_EQ(opened, QStringList{file}) << c.File;
        ASSERT_EQ(shown.size(), 1) << c.File;
        EXPECT_EQ(shown.last(), c.Page) << c.File << " " << c.Opened;
    }
}

// A task file handed over while a run is under way waits for its end; one
// handed over later goes to the editor, and what the editor saved becomes
// the current task at the top of the list.
TEST_F(MainFormTest, HandOverWaitsForTheRunThenOpensTheEditor)
{
    Create({});
    QStringList edited;
    Main.OnEditBackupTask = [&](const QString &AFile) {
        edited << AFile;
        return AFile + u".saved"_s;
    };
    const QString task = Dir + u"/Weekly.buj"_s;

    // Before the dispatch has decided what the start is for.
    Main.ReceiveTaskFile(kHandOverOpen, task);
    EXPECT_EQ(Main.OpenTaskName, task);
    // The dispatch of a start without arguments opens it at its end.
    bool quit = false;
    Main.OnQuit = [&quit] { quit = true; };
    Main.OnShowMainWindow = [](TMainPage) { return true; };
    Main.tmStartTimer();
    EXPECT_EQ(edited, QStringList{task});
    EXPECT_FALSE(quit);
    edited.clear();

    Main.BackupIsRunning = true;
    Main.ReceiveTaskFile(kHandOverOpen, task);
    EXPECT_EQ(Main.OpenTaskName, task);
    EXPECT_TRUE(edited.isEmpty());

    Main.BackupIsRunning = false;
    Main.ReceiveTaskFile(kHandOverOpen, task);
    EXPECT_EQ(edited, QStringList{task});
    EXPECT_TRUE(Main.OpenTaskName.isEmpty());
    EXPECT_EQ(Main.CurrentTask, task + u".saved"_s);
    ASSERT_FALSE(Main.Settings.BackupList.isEmpty());
    EXPECT_EQ(Main.Settings.BackupList.first().Name, task + u".saved"_s);

    // The task window is open: nothing else happens.
    Form.Visible = true;
    Main.ReceiveTaskFile(kHandOverOpen, task);
    EXPECT_EQ(edited.size(), 1);
}

// A saved task goes to the top of the backup list under its list name,
// unless that name is listed already (then it stays where it is); a
// comment line with the same text is no entry of it.
TEST_F(MainFormTest, SavedTaskIsListedOnceUnderItsListName)
{
    TaskFolder = Dir + u"/"_s;
    Main.Settings.BackupList = {{u"Weekly.buj"_s, false}, {u"Daily.buj"_s, true}, {u"Daily.buj"_s, false}};
    const TTaskList listed = Main.Settings.BackupList;
    const struct {
        QString File;
        TTaskList Expected;
    } cases[] = {
        {Dir + u"/Daily.buj"_s, listed},
        {Dir + u"/sub/New.buj"_s, TTaskList{{u"sub/New.buj"_s, false}} + listed},
        {u"/srv/Other.buj"_s, TTaskList{{u"/srv/Other.buj"_s, false}, {u"sub/New.buj"_s, false}} + listed},
        {u"/srv/Other.buj"_s, TTaskList{{u"/srv/Other.buj"_s, false}, {u"sub/New.buj"_s, false}} + listed},
    };
    for (const auto &c : cases) {
        Main.AddBackupTask(c.File);
        EXPECT_EQ(Main.Settings.BackupList, c.Expected) << c.File.toStdString();
    }
}

// A run that goes into the error log counts in the settings file, on top
// of what other instances counted meanwhile.
TEST_F(MainFormTest, FailedRunCountsInTheSettingsFile)
{
    const TSavedSettings saved;
    Create({});
    const QString ini = Dir + u"/Velkor.ini"_s;
    test::WriteBytes(ini, "[Config]\nErrorCount=2\n");
    Main.Settings.ReadFromIni(ini, Main.Cmd);
    VlSettings.Directories.LogDir = Dir + u"/logs"_s;
    WriteIniInteger(ini, u"Config"_s, u"ErrorCount"_s, 5);

    ProgExitCode = 1;
    ASSERT_EQ(Form.LastRun().OpenLogFile(1, u"Run.log"_s, false), 0);
    Form.LastRun().InitLog(u"Data backup"_s);
    Form.LastRun().BeginLog(Now(), u"Daily"_s);
    Form.LastRun().CloseLogFile(true);
    ProgExitCode = 0;
    EXPECT_TRUE(QFileInfo::exists(GetLogFolder() + u"VlErrors.log"_s));
    EXPECT_EQ(ReadIniInteger(ini, u"Config"_s, u"ErrorCount"_s, 0), 6);
    EXPECT_EQ(ErrorCount, 6);
}

// "/showlog name": below the log folder, ".log" unless it has that
// extension; an absolute name stays where it is.
TEST_F(MainFormTest, CommandLogFileLiesInTheLogFolder)
{
    VlSettings.Directories.LogDir = Dir + u"/logs"_s;
    const QString logs = GetLogFolder();
    EXPECT_EQ(TBuMainForm::CommandLogFile(u"Daily"_s), logs + u"Daily.log"_s);
    EXPECT_EQ(TBuMainForm::CommandLogFile(u"Daily.LOG"_s), logs + u"Daily.LOG"_s);
    EXPECT_EQ(TBuMainForm::CommandLogFile(u"/var/tmp/x.txt"_s), u"/var/tmp/x.txt.log"_s);
    EXPECT_TRUE(TBuMainForm::CommandLogFile(QString()).isEmpty());
}

// The schedule services the task window uses work on the own schedules,
// and every change they make is in the settings file at once.
TEST_F(MainFormTest, ScheduleChangesAreStoredInTheSettingsFile)
{
    const TSavedSettings saved;
    Create({});
    const QString ini = Dir + u"/Velkor.ini"_s;
    Main.Settings.ReadFromIni(ini, Main.Cmd);
    const QString daily = Dir + u"/Daily.buj"_s;
    const QString weekly = Dir + u"/Weekly.buj"_s;
    Main.Settings.AutoTasks[0] = TAutoTask(Dir + u"/Other.buj"_s);

    EXPECT_TRUE(Main.AddSchedule(kDefaultPos, daily, true));
    EXPECT_EQ(Main.Schedules->AutoTaskNr, 1); // the schedules page shows it
    EXPECT_EQ(Main.AutoTaskIndexOf(daily, 0), 1);
    EXPECT_EQ(Main.GetFreeAutoTask(), 2);

    TBackupTask wizard;
    wizard.AutoNr = 2;
    wizard.NewTaskName = weekly;
    wizard.AutoMode = TAutoStart::asDailyAt;
    wizard.AutoTime = 0.75;
    wizard.AutoDays = 0x15;
    wizard.Resume = false;
    EXPECT_FALSE(Main.Schedules->WaitActive);
    Main.SetAutoTask(wizard);
    EXPECT_TRUE(Main.Schedules->WaitActive); // a timed entry keeps the program waiting

    TProgramSettings stored;
    stored.ReadFromIni(ini, Main.Cmd);
    EXPECT_EQ(stored.AutoTasks[1].TaskPath, daily);
    EXPECT_EQ(stored.AutoTasks[1].TaskName, u"Daily"_s);
    const TAutoTask &w = stored.AutoTasks[2];
    EXPECT_EQ(w.TaskPath, weekly);
    EXPECT_EQ(w.TaskName, u"Weekly"_s);
    EXPECT_EQ(w.BuProcess, TAutoStart::asDailyAt);
    EXPECT_NEAR(w.NextTime - std::floor(w.NextTime), 0.75, 1e-6);
    EXPECT_EQ(w.WeekDay, 0x15u);
    EXPECT_FALSE(w.RunIfMissed);
    // Only what changed was written: the entry never added stays out.
    EXPECT_TRUE(stored.AutoTasks[0].TaskPath.isEmpty());

    // An entry that got another task file is written as it is now.
    const QString monthly = Dir + u"/Monthly.buj"_s;
    Main.Settings.AutoTasks[2].TaskPath = monthly;
    Main.AutoTaskRenamed(2);
    TProgramSettings renamed;
    renamed.ReadFromIni(ini, Main.Cmd);
    EXPECT_EQ(renamed.AutoTasks[2].TaskPath, monthly);

    EXPECT_FALSE(Main.CheckSchedule(monthly));
    Main.Settings.AutoTasks[2].SchedProps.StepMode = 1;
    EXPECT_TRUE(Main.CheckSchedule(monthly));
}

} // namespace
} // namespace vl
