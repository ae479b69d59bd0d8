// The main window's preferences and update check without a display: the
// settings saved and moved after the preferences dialog, and when the
// update check speaks.
#include "app/MainForm.h"

#include "app/CommandLine.h"
#include "app/PrefsDialog.h"
#include "backup/BackupForm.h"
#include "app/Tray.h"
#include "common/MenuItems.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramEnv.h"
#include "platform/Thread.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <optional>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

int Day(int AYear, int AMonth, int ADay)
{
    return int(DaysFromCivil(AYear, AMonth, ADay));
}

// A status window the test shows and hides.
class TTestStatusWindow : public THeadlessStatusWindow {
public:
    TTestStatusWindow() { SetStatusWindow(this); }
    ~TTestStatusWindow() override { SetStatusWindow(nullptr); }
    bool Visible() const override { return Shown; }
    void Close() override { Shown = false; }
    bool Shown = false;
};

// The program-wide values a test changes, put back when it ends.
struct TSavedGlobals {
    TVlSettings Settings = VlSettings;
    QString Ini = IniFileName, Tasks = TaskFolder, Log = ProgramLogName, Temp = WorkTempDir,
            Folder = SettingsFolder, Cfg = ConfigFileName();
    ~TSavedGlobals()
    {
        VlSettings = Settings;
        IniFileName = Ini;
        TaskFolder = Tasks;
        ProgramLogName = Log;
        WorkTempDir = Temp;
        SettingsFolder = Folder;
        SetConfigFileName(Cfg);
    }
};

class MainFormUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgExitCode = 0;
        Dir = test::MakeTempDir(u"mainupd"_s);
        SetBuMainForm(&Main);
        CmdLineValid = true;
        Main.FormCreate({}, 0);
        Main.OnQuit = [] {};
        SetConfigFileName(Dir + u"/Velkor.cfg"_s);
        // Nothing listens there: every check finds no server.
        Main.Updates.BaseUrl = u"http://127.0.0.1:1/velkor/download/"_s;
        Main.OnToday = [] { return Day(2026, 12, 16); };
    }
    void TearDown() override { SetBuMainForm(nullptr); }

    // Processes events until APredicate holds or 20 s passed.
    static bool WaitFor(const std::function<bool()> &APredicate)
    {
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return APredicate() || t.elapsed() > 20000; }, 10);
        return APredicate();
    }
    // Processes events for AMs milliseconds.
    static void Pause(int AMs)
    {
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() >= AMs; }, 10);
    }
    QString Stored(const QString &AFile, const QString &ASection, const QString &AKey) const
    {
        return TMemIniFile(AFile).ReadString(ASection, AKey, u"<none>"_s);
    }

    TSavedGlobals Saved;
    QString Dir;
    test::TMessageRecorder Messages;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
};

TEST_F(MainFormUpdateTest, NewSettingsFolderReceivesTheSettingsAndConfigurationFiles)
{
    const QString oldDir = Dir + u"/old"_s, newDir = Dir + u"/new"_s;
    test::PutFile(oldDir + u"/Velkor.cfg"_s,
                  "[Language]\r\nLangID=fr\r\n[Config]\r\nDarkMode=0\r\n[Updates]\r\nWeekDay=3\r\n");
    SettingsFolder = oldDir + u"/"_s;
    SetConfigFileName(oldDir + u"/Velkor.cfg"_s);
    Main.IniName = oldDir + u"/Velkor.ini"_s;
    Main.ReadUpdateSettings();
    Main.ReadSettings();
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
    EXPECT_EQ(Stored(oldDir + u"/Velkor.cfg"_s, u"Proxy"_s, u"Server"_s), u"<none>"_s);
    // The folders in use follow.
    EXPECT_EQ(TaskFolder, Dir + u"/tasks/"_s);
    EXPECT_TRUE(QFileInfo(TaskFolder).isDir());
    EXPECT_EQ(ProgramLogName, Dir + u"/logs/Velkor.log"_s);
    ASSERT_TRUE(toolTips.has_value());
    EXPECT_TRUE(*toolTips);
}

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
        EXPECT_EQ(Main.Updates.LastUpdateCheck, c.Starts ? Day(2026, 12, 16) : c.LastCheck) << c.Name;
        EXPECT_TRUE(WaitFor([this] { return !Main.IsUpdating; })) << c.Name;
    }
    // A weekday is chosen once and kept, even with the check off.
    VlSettings.StartSettings.CheckUpdates = false;
    Main.Updates.UpdateDay = 0;
    Main.AutoCheckForUpdate();
    EXPECT_GE(Main.Updates.UpdateDay, 1);
    EXPECT_LE(Main.Updates.UpdateDay, 7);
    EXPECT_EQ(Stored(ConfigFileName(), u"Updates"_s, u"WeekDay"_s), QString::number(Main.Updates.UpdateDay));
}

TEST_F(MainFormUpdateTest, MissingServerIsReportedOnlyOnRequest)
{
    VlSettings.StartSettings.CheckUpdates = true;
    Main.Cmd.UpdateCheck = true;
    Main.Updates.UpdateDay = 3;
    Main.Updates.LastUpdateCheck = Day(2026, 12, 1);
    Main.AutoCheckForUpdate();
    ASSERT_TRUE(Main.IsUpdating);
    ASSERT_TRUE(WaitFor([this] { return !Main.IsUpdating; }));
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
    EXPECT_EQ(LastCheckDay(Stored(ConfigFileName(), u"Updates"_s, u"LastCheck"_s)), Day(2026, 12, 16));

    Main.OnToday = [] { return Day(2026, 12, 17); };
    Main.CheckForUpdate();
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
    EXPECT_FALSE(Main.UpdateCanTerminate());
    Main.AutoCheckForUpdate();
    Pause(700);
    EXPECT_TRUE(Main.IsUpdating);
    status.Shown = false;
    EXPECT_TRUE(Main.UpdateCanTerminate());
    EXPECT_TRUE(WaitFor([this] { return !Main.IsUpdating; }));

    // Told to end, the thread does not wait for the window.
    status.Shown = true;
    Main.Updates.LastUpdateCheck = Day(2026, 12, 1);
    Main.AutoCheckForUpdate();
    Pause(300);
    ASSERT_TRUE(Main.IsUpdating);
    Main.StopUpdateThread();
    EXPECT_TRUE(WaitFor([this] { return !Main.IsUpdating; }));
    EXPECT_TRUE(Messages.Texts.isEmpty());
}

// The automatic start gives a check under way up to 101 steps of 100 ms,
// then tells it to end.
TEST_F(MainFormUpdateTest, AutomaticStartWaitsForTheCheck)
{
    TTestStatusWindow status;
    struct Case {
        bool HeldBack;
        qint64 MinMs, MaxMs;
    } cases[] = {{false, 0, 5000}, {true, 10000, 20000}};
    for (const Case &c : cases) {
        status.Shown = c.HeldBack;
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        SetBuMainForm(&main);
        main.FormCreate({u"/a"_s}, kPreScanAuto);
        ASSERT_TRUE(main.Cmd.StartTask);
        main.Headless = true;
        bool quit = false;
        main.OnQuit = [&quit] { quit = true; };
        VlSettings.StartSettings.StartupDelay = 0;
        VlSettings.StartSettings.CheckUpdates = true;
        main.Updates.BaseUrl = Main.Updates.BaseUrl;
        main.Updates.UpdateDay = 3;
        main.Updates.LastUpdateCheck = Day(2026, 12, 1);
        main.OnToday = Main.OnToday;
        QElapsedTimer t;
        t.start();
        main.tmStartTimer();
        main.tmStartTimer();
        const qint64 took = t.elapsed();
        EXPECT_TRUE(quit) << c.HeldBack;
        EXPECT_GE(took, c.MinMs) << c.HeldBack;
        EXPECT_LT(took, c.MaxMs) << c.HeldBack;
        EXPECT_TRUE(WaitFor([&main] { return !main.IsUpdating; })) << c.HeldBack;
        SetBuMainForm(&Main);
    }
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'|').toStdString();
}

} // namespace
} // namespace vl
