// The main window's preferences and update check without a display: the
// settings saved and moved after the preferences dialog, and when the
// update check speaks.
#include "app/MainForm.h"

#include "app/CommandLine.h"
#include "app/PrefsDialog.h"
#include "app/PrefsRegistry.h"
#include "backup/editor/BackupForm.h"
#include "app/Tray.h"
#include "common/OwnerLoop.h"
#include "common/MenuItems.h"
#include "common/MessageRecorder.h"
#include "common/SlowHttpServer.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramEnv.h"
#include "platform/Thread.h"

#include <functional>
#include <QElapsedTimer>
#include <QFileInfo>

#include <optional>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Gives a date as a count of days, the form in which the update check keeps today and its last
// check, so a week is a difference of 7.
int Day(int AYear, int AMonth, int ADay)
{
    return int(DaysFromCivil(AYear, AMonth, ADay));
}

// A status window the test shows and hides.
class TTestStatusWindow : public THeadlessStatusWindow {
public:
    // The status window is registered program-wide, and the destructor leaves none registered, so
    // it must not overlap with another one in the same test.
    TTestStatusWindow() { SetStatusWindow(this); }
    ~TTestStatusWindow() override { SetStatusWindow(nullptr); }
    bool Visible() const override { return Shown; }
    void Close() override { Shown = false; }
    bool Shown = false;
};

// A status window whose Cancel button is pressed AStopAfterMs after it
// opened.
class TStoppingStatusWindow : public THeadlessStatusWindow {
public:
    explicit TStoppingStatusWindow(int AStopAfterMs) : FStopAfterMs(AStopAfterMs) { SetStatusWindow(this); }
    ~TStoppingStatusWindow() override { SetStatusWindow(nullptr); }
    // The time until the stop runs from here, not from construction, so work done before the
    // window opens does not use it up.
    void ShowStatus(QPoint, const QString &, const QString &, bool, int32_t) override
    {
        Shown = true;
        FOpened.start();
    }
    bool Stopped() const override
    {
        // Shown is tested first because the timer has no start time until ShowStatus ran. After
        // Close the window no longer reports a stop, and StopWhen can hold one back beyond the
        // delay.
        return Shown && FOpened.elapsed() >= FStopAfterMs && (!StopWhen || StopWhen());
    }
    bool Visible() const override { return Shown; }
    void Close() override { Shown = false; }
    bool Shown = false;
    // A further condition of the stop (unset: none).
    std::function<bool()> StopWhen;

private:
    int FStopAfterMs;
    QElapsedTimer FOpened;
};

// The program-wide values a test changes, put back when it ends.
struct TSavedGlobals {
    // The values are copied when the object is created, so it must be created before the first
    // change to them.
    TVlSettings Settings = VlSettings;
    QString Ini = IniFileName, Tasks = TaskFolder, Log = ProgramLogName, Temp = WorkTempDir,
            Folder = SettingsFolder, Cfg = ConfigFileName(), Registry = GetRegistryIniPath();
    ~TSavedGlobals()
    {
        // The registry path goes first, so the assignments below have the last word on the folder
        // and file names. It is written back only if it differs.
        if (GetRegistryIniPath() != Registry)
            SetRegistryIniPath(Registry);
        VlSettings = Settings;
        IniFileName = Ini;
        TaskFolder = Tasks;
        ProgramLogName = Log;
        WorkTempDir = Temp;
        SettingsFolder = Folder;
        SetConfigFileName(Cfg);
    }
};

// Sets up a main form in a folder of its own, with a fixed date and an update address that refuses
// connections. A test that needs an answer from a server replaces the address.
class MainFormUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgExitCode = 0;
        Dir = test::MakeTempDir(u"mainupd"_s);
        SetBuMainForm(&Main);
        CmdLineValid = true;
        // FormCreate runs before the configuration file and the address are redirected, so the
        // values set below are the ones in force when a test begins.
        Main.FormCreate({}, 0);
        Main.OnQuit = [] {};
        // A check writes its weekday and date to this file, so it must lie in the test's own
        // folder.
        SetConfigFileName(Dir + u"/Velkor.cfg"_s);
        // Nothing listens there: every check finds no server.
        Main.Updates.BaseUrl = u"http://127.0.0.1:1/velkor/download/"_s;
        // Today is fixed at 16 December 2026; the last-check dates in the tests are chosen
        // relative to it.
        Main.OnToday = [] { return Day(2026, 12, 16); };
    }
    // Runs before the fixture's members are destroyed, so the program never holds a pointer to a
    // main form that is gone.
    void TearDown() override { SetBuMainForm(nullptr); }

    // Processes events for AMs milliseconds.
    static void Pause(int AMs)
    {
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() >= AMs; }, 10);
    }
    QString Stored(const QString &AFile, const QString &ASection, const QString &AKey) const
    {
        // The default text tells a missing key from one stored with an empty value.
        return TMemIniFile(AFile).ReadString(ASection, AKey, u"<none>"_s);
    }
    // A value of a settings file, in the form the program writes it.
    QString StoredSetting(const QString &AFile, const QString &ASection, const QString &AKey) const
    {
        return TUnicodeIniFile::CreateForRead(AFile).ReadString(ASection, AKey, u"<none>"_s);
    }

    // Declared first, hence created before the forms and destroyed after them: the old values are
    // saved before a form can change any and come back when both are gone.
    TSavedGlobals Saved;
    QString Dir;
    test::TMessageRecorder Messages;
    TBackupForm Form;
    // Main keeps working with Form, so Form is declared before it and outlives it.
    TBuMainForm Main{Form, nullptr};
};

// Follows a move of the settings folder: both files are first written or read in the old folder,
// the hook plays the preferences dialog, and EditSettings then has to carry everything over and
// save the changes in the new place.
TEST_F(MainFormUpdateTest, NewSettingsFolderReceivesTheSettingsAndConfigurationFiles)
{
    const QString oldDir = Dir + u"/old"_s, newDir = Dir + u"/new"_s;
    test::PutFile(oldDir + u"/Velkor.cfg"_s,
                  "[Language]\r\nLangID=fr\r\n[Config]\r\nDarkMode=0\r\n[Updates]\r\nWeekDay=3\r\n");
    // The folder, the configuration file and the form's own file name are separate values, and all
    // must point at the old folder before anything is read.
    SettingsFolder = oldDir + u"/"_s;
    SetConfigFileName(oldDir + u"/Velkor.cfg"_s);
    Main.IniName = oldDir + u"/Velkor.ini"_s;
    Main.ReadUpdateSettings();
    Main.ReadSettings();
    // This value is put into the old file and not touched by the dialog below, so finding it in
    // the new file proves a copy and not just a save of changes.
    VlSettings.OtherSettings.UseWizard = false;
    ASSERT_TRUE(Main.SaveSettings());
    ASSERT_TRUE(QFileInfo::exists(oldDir + u"/Velkor.ini"_s));

    int page = -1;
    // What the dialog does when the user moves the settings folder and
    // changes a few values.
    Main.OnEditPreferences = [&](TBuMainForm &, int AIndex, TVlSettings &S) {
        page = AIndex;
        SettingsFolder = newDir + u"/"_s;
        IniFileName = newDir + u"/Velkor.ini"_s;
        S.OtherSettings.MinPwdLength = 12;
        S.StartSettings.UpdateChg = true;
        S.StartSettings.ProxySettings.Server = u"proxy.test"_s;
        S.Directories.TaskDir = Dir + u"/tasks/"_s;
        S.Directories.LogDir = Dir + u"/logs"_s;
        S.ViewSettings.WindowActions = {TWindowAction::waToolTips};
        return true;
    };
    // An optional tells a callback that never came from one that reported false.
    std::optional<bool> toolTips;
    Main.OnSettingsEdited = [&toolTips](bool AToolTips) { toolTips = AToolTips; };
    Main.EditSettings(int(TPrefsPage::ppDirectories));

    EXPECT_EQ(page, int(TPrefsPage::ppDirectories));
    const QString newIni = newDir + u"/Velkor.ini"_s, newCfg = newDir + u"/Velkor.cfg"_s;
    EXPECT_EQ(ConfigFileName(), newCfg);
    EXPECT_EQ(Main.IniName, newIni);
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(newIni);
    EXPECT_EQ(ini.ReadString(u"Config"_s, u"MinPwdLength"_s, u"<none>"_s), u"12"_s);
    // Taken over from the old file, not only what changed.
    EXPECT_EQ(ini.ReadString(u"Config"_s, u"UseWizard"_s, u"<none>"_s), u"0"_s);
    EXPECT_TRUE(ini.SectionExists(u"Printer"_s));
    // The configuration file moved with everything it held.
    EXPECT_EQ(Stored(newCfg, u"Language"_s, u"LangID"_s), u"fr"_s);
    EXPECT_EQ(Stored(newCfg, u"Config"_s, u"DarkMode"_s), u"0"_s);
    EXPECT_EQ(Stored(newCfg, u"Updates"_s, u"WeekDay"_s), u"3"_s);
    EXPECT_EQ(Stored(newCfg, u"Proxy"_s, u"Server"_s), u"proxy.test"_s);
    // The proxy is a new value, so it belongs in the new file; the old one must stay as it was
    // before the move.
    EXPECT_EQ(Stored(oldDir + u"/Velkor.cfg"_s, u"Proxy"_s, u"Server"_s), u"<none>"_s);
    // The folders in use follow.
    EXPECT_EQ(TaskFolder, Dir + u"/tasks/"_s);
    // The task folder did not exist before, so it has to be created as well as set.
    EXPECT_TRUE(QFileInfo(TaskFolder).isDir());
    EXPECT_EQ(ProgramLogName, Dir + u"/logs/Velkor.log"_s);
    ASSERT_TRUE(toolTips.has_value());
    EXPECT_TRUE(*toolTips);
}

// A settings file as the program leaves it: a schedule entry, a task list
// and the tool list, none of which the preferences change.
const QByteArray kSettingsWithSchedule = "[Config]\r\nTaskCount=1\r\nUseWizard=0\r\n"
                                         "[AutoTask0]\r\nName=/tasks/daily.vlt\r\nMode=1\r\n"
                                         "[MyBackup]\r\nCount=1\r\nTask0=&nightly backups\r\n"
                                         "[Utilities]\r\nCount=1\r\nApp0=/usr/bin/true\r\n";

// Where file names are case-sensitive, "set" and "SET" are two folders. Comparing them without
// regard to case would take the move for no change and leave the new folder without its files.
TEST_F(MainFormUpdateTest, SettingsFolderDifferingOnlyInCaseReceivesEverything)
{
    const QString oldDir = Dir + u"/set"_s, newDir = Dir + u"/SET"_s;
    test::PutFile(oldDir + u"/Velkor.ini"_s, kSettingsWithSchedule);
    test::PutFile(oldDir + u"/Velkor.cfg"_s, "[Updates]\r\nWeekDay=5\r\n");
    SettingsFolder = oldDir + u"/"_s;
    SetConfigFileName(oldDir + u"/Velkor.cfg"_s);
    Main.IniName = oldDir + u"/Velkor.ini"_s;
    Main.ReadSettings();
    Main.OnEditPreferences = [&](TBuMainForm &, int, TVlSettings &S) {
        SettingsFolder = newDir + u"/"_s;
        IniFileName = newDir + u"/Velkor.ini"_s;
        S.OtherSettings.MinPwdLength = 9;
        return true;
    };
    Main.EditSettings(0);

    // A copy that fails is reported in a message box, so an empty recorder means that none was
    // reported.
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    EXPECT_EQ(ConfigFileName(), newDir + u"/Velkor.cfg"_s);
    EXPECT_EQ(Stored(newDir + u"/Velkor.cfg"_s, u"Updates"_s, u"WeekDay"_s), u"5"_s);
    const QString newIni = newDir + u"/Velkor.ini"_s;
    EXPECT_EQ(StoredSetting(newIni, u"AutoTask0"_s, u"Name"_s), u"/tasks/daily.vlt"_s);
    // The leading "&" must come through reading and writing unchanged.
    EXPECT_EQ(StoredSetting(newIni, u"MyBackup"_s, u"Task0"_s), u"&nightly backups"_s);
    EXPECT_EQ(StoredSetting(newIni, u"Utilities"_s, u"App0"_s), u"/usr/bin/true"_s);
    EXPECT_EQ(StoredSetting(newIni, u"Config"_s, u"MinPwdLength"_s), u"9"_s);
}

// The dialog moves the settings folder through the registry value, the way
// the user's choice is stored.
TEST_F(MainFormUpdateTest, SettingsFolderMovedThroughTheRegistry)
{
    struct Case {
        const char *Name;
        QString Target; // the folder chosen
        bool Moves;
    } cases[] = {
        {"writable folder", Dir + u"/moved"_s, true},
        // Below a plain file no folder can be made: the settings stay.
        {"impossible folder", Dir + u"/plain/sub"_s, false},
    };
    // A plain file stands where the second case needs a parent folder, which makes creating the
    // folder fail.
    test::PutFile(Dir + u"/plain"_s, "a file");
    for (const Case &c : cases) {
        // The first word of the case name gives each round its own old folder, "home-writable" and
        // "home-impossible", so no files are left over from the round before.
        const QString oldDir = Dir + u"/home-"_s + QString::fromLatin1(c.Name).section(u' ', 0, 0);
        const QString oldIni = oldDir + u"/Velkor.ini"_s;
        test::PutFile(oldIni, kSettingsWithSchedule);
        test::PutFile(oldDir + u"/Velkor.cfg"_s, "[Updates]\r\nWeekDay=5\r\n");
        // The first round moves all of these to the new folder, so they are pointed back at an old
        // one each time.
        SettingsFolder = oldDir + u"/"_s;
        IniFileName = oldIni;
        SetConfigFileName(oldDir + u"/Velkor.cfg"_s);
        Main.IniName = oldIni;
        Main.ReadSettings();
        // Taken before the dialog changes it, because a failed move has to return to this value.
        // In the second round it is the folder chosen in the first, not that round's old folder.
        const QString registry = GetRegistryIniPath();
        Main.OnEditPreferences = [&](TBuMainForm &, int, TVlSettings &S) {
            // Only the registry value is changed here; the folder, the file names and the copying
            // have to follow from it.
            SetRegistryIniPath(c.Target);
            S.OtherSettings.MinPwdLength = 11;
            return true;
        };
        Messages.Texts.clear();
        Main.EditSettings(0);

        if (c.Moves) {
            EXPECT_TRUE(Messages.Texts.isEmpty()) << c.Name;
            EXPECT_EQ(GetRegistryIniPath(), c.Target) << c.Name;
            EXPECT_EQ(SettingsFolder, c.Target + u"/"_s) << c.Name;
            EXPECT_EQ(ConfigFileName(), c.Target + u"/Velkor.cfg"_s) << c.Name;
            EXPECT_EQ(StoredSetting(IniFileName, u"AutoTask0"_s, u"Name"_s), u"/tasks/daily.vlt"_s) << c.Name;
        } else {
            // Told, and everything still points at the old folder.
            ASSERT_EQ(Messages.Texts.size(), 1) << c.Name;
            EXPECT_TRUE(Messages.Texts[0].startsWith(u"The settings could not be copied to"_s)) << c.Name;
            EXPECT_EQ(GetRegistryIniPath(), registry) << c.Name;
            EXPECT_EQ(SettingsFolder, oldDir + u"/"_s) << c.Name;
            EXPECT_EQ(IniFileName, oldIni) << c.Name;
            EXPECT_EQ(ConfigFileName(), oldDir + u"/Velkor.cfg"_s) << c.Name;
        }
        // Holds for both outcomes: the form and the program must agree on the settings file, or
        // later saves would go to a different one.
        EXPECT_EQ(Main.IniName, IniFileName) << c.Name;
        // The changed value lands where the settings now are, beside all
        // the old ones.
        EXPECT_EQ(StoredSetting(IniFileName, u"Config"_s, u"MinPwdLength"_s), u"11"_s) << c.Name;
        EXPECT_EQ(StoredSetting(IniFileName, u"MyBackup"_s, u"Task0"_s), u"&nightly backups"_s) << c.Name;
    }
}

// Neither file exists beforehand, so their absence afterwards shows that a cancelled dialog saves
// nothing. The callback for edited settings must stay silent too.
TEST_F(MainFormUpdateTest, CancelledPreferencesChangeNothing)
{
    SettingsFolder = Dir + u"/"_s;
    Main.IniName = Dir + u"/Velkor.ini"_s;
    Main.ReadSettings();
    Main.OnEditPreferences = [](TBuMainForm &, int, TVlSettings &) { return false; };
    bool edited = false;
    Main.OnSettingsEdited = [&edited](bool) { edited = true; };
    Main.EditSettings(0);
    EXPECT_FALSE(QFileInfo::exists(Dir + u"/Velkor.ini"_s));
    EXPECT_FALSE(QFileInfo::exists(Dir + u"/Velkor.cfg"_s));
    EXPECT_FALSE(edited);
}

TEST_F(MainFormUpdateTest, WeeklyCheckStartsOnlyWhenAllowedAndDue)
{
    struct Case {
        const char *Name;
        bool CheckUpdates, NoUpdate;
        int LastCheck;
        bool Starts;
    } cases[] = {
        {"due", true, false, Day(2026, 12, 9), true},
        {"weekly check off", false, false, Day(2026, 12, 9), false},
        {"/noupdate", true, true, Day(2026, 12, 9), false},
        {"checked this week", true, false, Day(2026, 12, 12), false},
    };
    for (const Case &c : cases) {
        VlSettings.StartSettings.CheckUpdates = c.CheckUpdates;
        Main.Cmd.UpdateCheck = !c.NoUpdate;
        Main.Updates.UpdateDay = 3;
        Main.Updates.LastUpdateCheck = c.LastCheck;
        Main.AutoCheckForUpdate();
        EXPECT_EQ(Main.IsUpdating, c.Starts) << c.Name;
        // The date moves to today as soon as a check starts, without waiting for its answer; a
        // check that does not start leaves it alone.
        EXPECT_EQ(Main.Updates.LastUpdateCheck, c.Starts ? Day(2026, 12, 16) : c.LastCheck) << c.Name;
        // The check runs in a thread, so it has to end here before the next case looks at
        // IsUpdating.
        EXPECT_TRUE(test::OwnerLoopUntil([this] { return !Main.IsUpdating; })) << c.Name;
    }
    // A weekday is chosen once and kept, even with the check off.
    VlSettings.StartSettings.CheckUpdates = false;
    // The value 0 stands for no weekday chosen yet. The call picks one from 1 to 7 and writes it
    // to the configuration file at once.
    Main.Updates.UpdateDay = 0;
    Main.AutoCheckForUpdate();
    EXPECT_GE(Main.Updates.UpdateDay, 1);
    EXPECT_LE(Main.Updates.UpdateDay, 7);
    EXPECT_EQ(Stored(ConfigFileName(), u"Updates"_s, u"WeekDay"_s), QString::number(Main.Updates.UpdateDay));
}

// Velkor ships without an update address: nothing is asked of any server
// until one is set, and the menu command says where to set it.
TEST_F(MainFormUpdateTest, WithoutAnAddressNothingIsChecked)
{
    ASSERT_EQ(BuiltInUpdateBaseUrl(), QString());
    // All other conditions below are set so that a check would be due, which leaves the empty
    // address as the one thing that prevents it.
    Main.Updates.BaseUrl.clear();
    VlSettings.StartSettings.CheckUpdates = true;
    Main.Cmd.UpdateCheck = true;
    Main.Updates.UpdateDay = 3;
    Main.Updates.LastUpdateCheck = Day(2026, 12, 1);
    Main.AutoCheckForUpdate();
    EXPECT_FALSE(Main.IsUpdating);
    EXPECT_EQ(Main.UpdateThread, nullptr);
    // The date is not moved either, so the check is still due once an address has been set.
    EXPECT_EQ(Main.Updates.LastUpdateCheck, Day(2026, 12, 1));
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();

    // On request the same situation is reported, in a message that names the configuration file to
    // edit.
    Main.CheckForUpdate();
    EXPECT_FALSE(Main.IsUpdating);
    EXPECT_EQ(Main.UpdateThread, nullptr);
    ASSERT_EQ(Messages.Texts.size(), 1) << Messages.Texts.join(u'|').toStdString();
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"No update address is set."_s));
    EXPECT_TRUE(Messages.Texts[0].contains(ConfigFileName()));
}

TEST_F(MainFormUpdateTest, MissingServerIsReportedOnlyOnRequest)
{
    VlSettings.StartSettings.CheckUpdates = true;
    Main.Cmd.UpdateCheck = true;
    Main.Updates.UpdateDay = 3;
    Main.Updates.LastUpdateCheck = Day(2026, 12, 1);
    Main.AutoCheckForUpdate();
    ASSERT_TRUE(Main.IsUpdating);
    ASSERT_TRUE(test::OwnerLoopUntil([this] { return !Main.IsUpdating; }));
    // A weekly check the user did not ask for must not interrupt with a failure.
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    // An attempt that reached no server still counts as this week's check, so it is not repeated
    // at each start.
    EXPECT_EQ(LastCheckDay(Stored(ConfigFileName(), u"Updates"_s, u"LastCheck"_s)), Day(2026, 12, 16));

    // Moving on by a day makes the date stored by the second check differ from that of the first.
    Main.OnToday = [] { return Day(2026, 12, 17); };
    Main.CheckForUpdate();
    // CheckForUpdate returns after the check has ended, so unlike above there is no loop to wait
    // in.
    EXPECT_FALSE(Main.IsUpdating);
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Update server is not available!\r\n"_s))
        << Messages.Texts[0].toStdString();
    // The error text follows the first line.
    EXPECT_GT(Messages.Texts[0].size(), QStringLiteral("Update server is not available!\r\n").size());
    EXPECT_EQ(LastCheckDay(Stored(ConfigFileName(), u"Updates"_s, u"LastCheck"_s)), Day(2026, 12, 17));

    // The tray's item asks the same way.
    TMenuItemState *item = test::FindMenuItem(Main.Tray().pmTaskbar, {u"Check for update ..."_s});
    ASSERT_NE(item, nullptr);
    // The item has to be usable again after the check before it.
    ASSERT_TRUE(item->Enabled());
    Messages.Texts.clear();
    item->Click();
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Update server is not available!\r\n"_s));
}

TEST_F(MainFormUpdateTest, WeeklyAnswerWaitsWhileAStatusWindowIsShown)
{
    TTestStatusWindow status;
    status.Shown = true;
    VlSettings.StartSettings.CheckUpdates = true;
    Main.Cmd.UpdateCheck = true;
    Main.Updates.UpdateDay = 3;
    Main.Updates.LastUpdateCheck = Day(2026, 12, 1);
    // A visible status window is what keeps a weekly check from finishing.
    EXPECT_FALSE(Main.UpdateCanTerminate());
    Main.AutoCheckForUpdate();
    // A refused connection on the local machine normally fails well within this time, so a check
    // still running afterwards is being held by the window and not by the network.
    Pause(700);
    EXPECT_TRUE(Main.IsUpdating);
    status.Shown = false;
    EXPECT_TRUE(Main.UpdateCanTerminate());
    EXPECT_TRUE(test::OwnerLoopUntil([this] { return !Main.IsUpdating; }));

    // Told to end, the thread does not wait for the window.
    status.Shown = true;
    // The first check moved the date to today, so without this the second one would not be due and
    // would not start.
    Main.Updates.LastUpdateCheck = Day(2026, 12, 1);
    Main.AutoCheckForUpdate();
    Pause(300);
    ASSERT_TRUE(Main.IsUpdating);
    // The window is still shown here, so the thread can end only because it was told to.
    Main.StopUpdateThread();
    EXPECT_TRUE(test::OwnerLoopUntil([this] { return !Main.IsUpdating; }));
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// The server holds its answer for 30 seconds. Cancel pressed in the status window has to break off
// the waiting request, not merely be noticed once it returns.
TEST_F(MainFormUpdateTest, StopDuringAStalledRequestEndsTheCheckAtOnce)
{
    // The server takes longer than the read timeout to answer.
    test::TSlowHttpServer server({{"/dl/vl-setup-63.ver", "6.3.99\r\n"}}, 30000);
    Main.Updates.BaseUrl = server.BaseUrl + u"dl/"_s;
    // Must be registered before CheckForUpdate, which opens the status window and asks it whether
    // to stop.
    TStoppingStatusWindow status(300);
    // Stopped only once the request is stalled at the server (a loaded
    // machine may take longer than 300 ms to send it).
    status.StopWhen = [&server] { return server.Requests() >= 1; };
    QElapsedTimer t;
    t.start();
    Main.CheckForUpdate();
    // Well below the server's 30 s, also in a sanitized build.
    EXPECT_LT(t.elapsed(), 5000 * test::kSanitizerSlowdown);
    // One request means that the stop was not followed by another attempt.
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_FALSE(Main.IsUpdating);
    EXPECT_EQ(Main.UpdateThread, nullptr);
    EXPECT_FALSE(status.Shown);
    // The user ended the check, so no failure is reported.
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

TEST_F(MainFormUpdateTest, CheckOnRequestReplacesAWeeklyCheckHeldBack)
{
    TTestStatusWindow status;
    status.Shown = true;
    VlSettings.StartSettings.CheckUpdates = true;
    Main.Cmd.UpdateCheck = true;
    Main.Updates.UpdateDay = 3;
    Main.Updates.LastUpdateCheck = Day(2026, 12, 1);
    Main.AutoCheckForUpdate();
    Pause(500);
    ASSERT_TRUE(Main.IsUpdating);
    // The copy of the shared pointer keeps the weekly thread's object alive after the form has let
    // go of it, so it can still be asked whether it is done.
    const std::shared_ptr<TUpdateThread> weekly = Main.UpdateThread;
    ASSERT_NE(weekly, nullptr);

    QElapsedTimer t;
    t.start();
    Main.CheckForUpdate();
    // The weekly check would wait as long as the window is shown, so the requested one has to end
    // it instead of waiting for it.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(weekly->Done());
    EXPECT_FALSE(Main.IsUpdating);
    // The requested check ran and spoke; the weekly one stayed silent.
    ASSERT_EQ(Messages.Texts.size(), 1) << Messages.Texts.join(u'|').toStdString();
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Update server is not available!\r\n"_s));
}

// The automatic start gives a check under way up to 101 steps of 100 ms,
// then tells it to end.
TEST_F(MainFormUpdateTest, AutomaticStartWaitsForTheCheck)
{
    TTestStatusWindow status;
    struct Case {
        bool HeldBack;
        qint64 MinMs, MaxMs;
    } cases[] = {{false, 1000, 5000}, {true, 10000, 20000}};
    // The server answers after a second.
    test::TSlowHttpServer server({}, 1000);
    for (const Case &c : cases) {
        status.Shown = c.HeldBack;
        // A form of its own for each round, since the start is run through to the end of the
        // program.
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        SetBuMainForm(&main);
        main.FormCreate({u"/a"_s}, kPreScanAuto);
        ASSERT_TRUE(main.Cmd.StartTask);
        main.Headless = true;
        bool quit = false;
        main.OnQuit = [&quit] { quit = true; };
        // Any start delay would be added to the time measured below.
        VlSettings.StartSettings.StartupDelay = 0;
        VlSettings.StartSettings.CheckUpdates = true;
        main.Updates.BaseUrl = server.BaseUrl + u"dl/"_s;
        main.Updates.UpdateDay = 3;
        main.Updates.LastUpdateCheck = Day(2026, 12, 1);
        // Takes over the fixture's fixed date; with the real one the last check could lie in the
        // future and not be due.
        main.OnToday = Main.OnToday;
        QElapsedTimer t;
        t.start();
        // The timer's handler is called directly instead of waiting for the timer, and the program
        // is expected to have asked to quit after the second call.
        main.tmStartTimer();
        main.tmStartTimer();
        const qint64 took = t.elapsed();
        EXPECT_TRUE(quit) << c.HeldBack;
        EXPECT_GE(took, c.MinMs) << c.HeldBack;
        EXPECT_LT(took, c.MaxMs * test::kSanitizerSlowdown) << c.HeldBack;
        // The local form is destroyed at the end of the round, so its check must have ended by
        // then, also the one that was told to end.
        EXPECT_TRUE(test::OwnerLoopUntil([&main] { return !main.IsUpdating; })) << c.HeldBack;
        // Puts the fixture's form back before the local one goes out of scope.
        SetBuMainForm(&Main);
    }
    // A weekly check stays silent whether it got an answer or was told to end.
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

} // namespace
} // namespace vl
