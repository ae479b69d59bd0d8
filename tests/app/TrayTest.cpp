#include "app/Tray.h"

#include "app/InfoDialogs.h"
#include "app/MainForm.h"
#include "backup/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "core/ProgramEnv.h"
#include "core/ShellUtils.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Records what reaches the tray, and accepts it.
class TRecordingTray : public ITrayIcon {
public:
    bool AddIcon(const TTrayIconRequest &R) override
    {
        Present = true;
        Requests << R;
        Kinds << u"add"_s;
        return true;
    }
    bool ModifyIcon(const TTrayIconRequest &R) override
    {
        Requests << R;
        Kinds << u"modify"_s;
        return Present;
    }
    bool DeleteIcon(TWindowHandle, uint32_t) override
    {
        Kinds << u"delete"_s;
        Present = false;
        return true;
    }
    // The icon name of the last request that set one.
    QString LastIcon() const
    {
        for (qsizetype i = Requests.size() - 1; i >= 0; --i)
            if (Requests[i].SetIcon)
                return TrayIconHandleName(Requests[i].Icon);
        return {};
    }
    bool Present = false;
    QList<TTrayIconRequest> Requests;
    QStringList Kinds;
};

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = test::MakeTempDir(u"tray"_s);
        SetTrayIconService(&Recorder);
        CmdLineValid = true;
        Main.FormCreate({}, 0);
        SavedErrors = ErrorCount;
        SavedView = VlSettings.ViewSettings;
    }
    void TearDown() override
    {
        SetTrayIconService(nullptr);
        ErrorCount = SavedErrors;
        VlSettings.ViewSettings = SavedView;
    }

    QString Dir;
    TRecordingTray Recorder;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
    int SavedErrors = 0;
    TVlViewSettings SavedView;
};

TEST(TrayTexts, TaskTextNamesEntriesOrTasks)
{
    const QString head = TitleWithVersion(3) + u"\r\nBackup: "_s;
    struct Case {
        QString Tasks;
        QString Rest;
    } cases[] = {
        {u"#3"_s, u"\r\n- Automatic backup 3: "_s},
        // Two digits at most, and only up to the comma.
        {u"#123"_s, u"\r\n- Automatic backup 12: "_s},
        {u"#4,#7"_s, u"\r\n- Automatic backup 4: "_s},
        {u"#"_s, u"\r\n- all Automatic backups"_s},
        {u"#0"_s, u"\r\n- all Automatic backups"_s},
        {u"Daily,\"Photos, raw\""_s, u"\r\n- Daily\r\n- Photos, raw"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrayTaskText(u"Backup"_s, c.Tasks), head + c.Rest) << c.Tasks.toStdString();
}

TEST(TrayTexts, LongTaskListEndsWithFf)
{
    QStringList tasks;
    for (int i = 0; i < 20; ++i)
        tasks << u"Task number %1 with a long name"_s.arg(i, 2, 10, QLatin1Char('0'));
    const QString text = TrayTaskText(u"Backup"_s, tasks.join(u','));
    ASSERT_TRUE(text.endsWith(u" ff."_s)) << text.toStdString();
    const QString listed = text.chopped(4);
    EXPECT_LT(listed.size(), 245);
    // Every task that fitted is listed in order, the next one is not.
    int shown = 0;
    while (shown < tasks.size() && listed.contains(u"\r\n- "_s + tasks[shown]))
        ++shown;
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown, tasks.size());
    EXPECT_FALSE(listed.contains(tasks[shown]));
    EXPECT_GE(listed.size() + 4 + tasks[shown].size(), 245);
}

TEST(TrayTexts, ProgressInfoAndIconNames)
{
    EXPECT_EQ(ProgressInfoText(u"Copy"_s, u"Daily"_s, 42), u" - Copy\r\nDaily - 42%"_s);
    EXPECT_EQ(ProgressInfoText(QString(), QString(), 7), u" - 7%"_s);
    struct Case {
        int OldIcon, Errors;
        const char *Icon;
    } cases[] = {{0, 0, "BIC"}, {1, 0, "BICC"}, {2, 0, "BICB"}, {5, 0, "BIC"}, {1, 1, "BICA"}, {0, 3, "BICA"}};
    for (const Case &c : cases)
        EXPECT_EQ(CurrentTrayIconName(c.OldIcon, c.Errors), QLatin1String(c.Icon)) << c.OldIcon << "/" << c.Errors;
    EXPECT_EQ(AnimationFrameName(u'V', 4), u"VM4"_s);
    EXPECT_NE(TrayIconHandle(u"BIC"_s), TrayIconHandle(u"BICA"_s));
    EXPECT_EQ(TrayIconHandleName(TrayIconHandle(u"RM2"_s)), u"RM2"_s);
}

TEST(TrayMenu, StartBackupsListsNamedEntriesInHex)
{
    TAutoTaskArray entries;
    entries[0].TaskName = u"Daily"_s;
    entries[9].TaskName = u"Weekly"_s;
    entries[15].TaskName = u"Monthly"_s;
    TMenuItemState menu;
    QList<int> chosen;
    BuildTaskMenu(menu, entries, [&](int ATag) { chosen << ATag; });
    EXPECT_TRUE(menu.Enabled());
    QStringList captions;
    QList<int> tags;
    for (int i = 0; i < menu.Count(); ++i) {
        captions << menu.Items(i).Caption();
        tags << menu.Items(i).Tag();
    }
    EXPECT_EQ(captions, (QStringList{u"All \"By request\""_s, u"1 - Daily"_s, u"a - Weekly"_s, u"10 - Monthly"_s}));
    EXPECT_EQ(tags, (QList<int>{0, 1, 10, 16}));
    menu.Items(2).Click();
    menu.Items(0).Click();
    EXPECT_EQ(chosen, (QList<int>{10, 0}));

    // Without named entries the submenu is empty and disabled.
    BuildTaskMenu(menu, TAutoTaskArray{}, [&](int ATag) { chosen << ATag; });
    EXPECT_FALSE(menu.Enabled());
    EXPECT_EQ(menu.Count(), 0);
}

TEST_F(TrayTest, IconAfterRunShowsErrorsAndRunKind)
{
    TMainTray &tray = Main.Tray();
    struct Case {
        int Style, Errors;
        bool IsBackup;
        QChar Kind;
        const char *Icon;
    } cases[] = {
        {0, 0, true, u'B', "BIC"}, {1, 0, true, u'B', "BICC"}, {2, 4, true, u'B', "BICA"},
        {0, 1, false, u'R', "RIC"}, {1, 0, false, u'V', "VIC"},
    };
    for (const Case &c : cases) {
        tray.NotifyIcon = NotifyIconName(c.Style);
        ErrorCount = c.Errors;
        tray.StartIconAnimate(c.Kind);
        EXPECT_EQ(Recorder.LastIcon(), QString(c.Kind) + u"M1"_s);
        tray.StopIconAnimate(c.IsBackup);
        EXPECT_EQ(Recorder.LastIcon(), QLatin1String(c.Icon)) << c.Style << "/" << c.Errors;
        EXPECT_EQ(Recorder.Requests.last().Tip, TitleWithVersion(3));
        EXPECT_FALSE(tray.tmAnimate.isActive());
    }
}

TEST_F(TrayTest, AnimationCyclesFramesWithProgressInTip)
{
    TMainTray &tray = Main.Tray();
    Main.StartIconAnimate(u'C');
    EXPECT_TRUE(tray.tmAnimate.isActive());
    EXPECT_EQ(tray.tmAnimate.interval(), 200);
    Main.SetProgressInfo(u"Delete"_s, u"Old files"_s, 30);
    QStringList frames;
    for (int i = 0; i < 6; ++i) {
        tray.AnimateTick();
        frames << Recorder.LastIcon();
    }
    EXPECT_EQ(frames, (QStringList{u"CM2"_s, u"CM3"_s, u"CM4"_s, u"CM5"_s, u"CM0"_s, u"CM1"_s}));
    EXPECT_EQ(Recorder.Requests.last().Tip, TitleWithVersion(3) + u" - Delete\r\nOld files - 30%"_s);
}

TEST_F(TrayTest, BalloonsFollowTheNotificationSetting)
{
    TMainTray &tray = Main.Tray();
    for (const bool on : {false, true}) {
        VlSettings.ViewSettings.ShowNotifications = on;
        Recorder.Requests.clear();
        Recorder.Kinds.clear();
        EXPECT_TRUE(tray.ShowTrayNotification(u"Tip"_s, u"Text"_s, u"Title"_s));
        EXPECT_TRUE(tray.InTaskBar);
        ASSERT_FALSE(Recorder.Requests.isEmpty());
        EXPECT_EQ(Recorder.Requests.last().ShowBalloon, on);
        // A present icon is removed before it is added again.
        EXPECT_TRUE(tray.ShowTrayNotification(u"Tip"_s, u"Text"_s, u"Title"_s));
        EXPECT_EQ(Recorder.Kinds.mid(Recorder.Kinds.size() - 2), (QStringList{u"delete"_s, u"add"_s}));
        // A message to a present icon is a balloon only, titled only when
        // notifications are on.
        EXPECT_TRUE(tray.ShowTrayMessage(u"Tip"_s, u"Message"_s, u"Title"_s));
        EXPECT_EQ(Recorder.Kinds.last(), u"modify"_s);
        EXPECT_FALSE(Recorder.Requests.last().SetIcon);
        EXPECT_EQ(Recorder.Requests.last().ShowBalloon, on);
        tray.RemoveTrayIcon();
    }
}

TEST_F(TrayTest, StartBackupsRunsTheChosenEntryAfterTheQuestion)
{
    const QString task = Dir + u"/Weekly.buj"_s;
    test::WriteBytes(task, "[Global]\n");
    Main.Settings.AutoTasks[9].TaskName = u"Weekly"_s;
    Main.Settings.AutoTasks[9].TaskPath = task;
    Main.Settings.AutoTasks[9].BuProcess = TAutoStart::asByRequest;
    QList<int> jobs;
    Main.Schedules->DoBackupJob = [&](int Nr, TInteraction, TThreadPriority, const QString &) {
        jobs << Nr;
        return TBuResult::brOK;
    };
    TMainTray &tray = Main.Tray();
    QStringList asked;
    TModalResult answer = mrCancel;
    tray.OnAskStart = [&](QPoint, const QString &AName) {
        asked << AName;
        return answer;
    };
    tray.BuildTaskMenu();
    ASSERT_EQ(tray.itStartBackups->Count(), 2);
    TMenuItemState &weekly = tray.itStartBackups->Items(1);
    EXPECT_EQ(weekly.Caption(), u"a - Weekly"_s);

    weekly.Click();
    EXPECT_TRUE(jobs.isEmpty());
    answer = mrOk;
    weekly.Click();
    EXPECT_EQ(asked, (QStringList{u"Weekly"_s, u"Weekly"_s}));
    EXPECT_EQ(jobs, QList<int>{10});
    EXPECT_FALSE(tray.TaskActive);
}

// The style comes from the settings file, also for a tray that exists
// before the file is read, and a choice in the menu is written at once.
TEST_F(TrayTest, IconStyleIsReadAndWrittenAtOnce)
{
    const QString ini = Dir + u"/Velkor.ini"_s;
    test::WriteBytes(ini, "[Config]\nOldIcon=2\n");
    TMainTray &tray = Main.Tray();
    Main.IniName = ini;
    Main.ReadSettings();
    EXPECT_EQ(tray.NotifyIcon, u"BICB"_s);
    EXPECT_TRUE(tray.itIconStyle->Items(2).Checked());
    tray.ShowTrayNotification(u"Tip"_s, QString(), QString());
    tray.itIconStyle->Items(1).Click();
    EXPECT_TRUE(tray.itIconStyle->Items(1).Checked());
    EXPECT_FALSE(tray.itIconStyle->Items(2).Checked());
    EXPECT_EQ(Recorder.LastIcon(), u"BICC"_s);
    EXPECT_EQ(TMemIniFile(ini).ReadInteger(u"Config"_s, u"OldIcon"_s, 0), 1);
}

// A left click: a visible main window comes to the front; a hidden one
// shows the schedules, whose button opens the main window.
TEST_F(TrayTest, LeftClickShowsWindowOrSchedules)
{
    struct Case {
        const char *Name;
        bool Visible, Batch;
        TModalResult Answer;
        bool InfoShown;
        int WindowShown;
    } cases[] = {
        {"visible window", true, false, mrOpenPanel, false, 1},
        {"hidden, panel chosen", false, false, mrOpenPanel, true, 1},
        {"hidden, closed", false, false, mrCancel, true, 0},
        {"command-line run", false, true, mrOpenPanel, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        main.FormCreate(c.Batch ? QStringList{u"/force"_s, u"Daily"_s} : QStringList{}, 0);
        main.Settings.AutoTasks[0].TaskName = u"Daily"_s;
        main.Settings.AutoTasks[0].TaskPath = Dir + u"/Daily.buj"_s;
        main.Settings.AutoTasks[0].BuProcess = TAutoStart::asLogon;
        int shown = 0;
        main.OnShowMainWindow = [&](TMainPage APage) {
            EXPECT_EQ(APage, TMainPage::mpBackup);
            ++shown;
            return true;
        };
        TMainTray &tray = main.Tray();
        tray.MainWindowVisible = [&] { return c.Visible; };
        QStringList infos;
        tray.OnShowInfo = [&](const QString &ATitle, const QString &AText, const QString &AButton, QPoint) {
            EXPECT_EQ(ATitle, TitleWithVersion(3));
            EXPECT_EQ(AButton, u"Control Panel"_s);
            infos << AText;
            // A second click while the box is open shows no second box.
            tray.TrayClick();
            return c.Answer;
        };
        tray.TrayClick();
        ASSERT_EQ(infos.size(), c.InfoShown ? 1 : 0);
        if (c.InfoShown) {
            EXPECT_EQ(infos[0], main.Schedules->GetSchedulesAsText());
        }
        EXPECT_EQ(shown, c.WindowShown);
    }
}

// The main window's autostart entry is named after the program, in the
// autostart folder below XDG_CONFIG_HOME; "/disable" leaves it alone.
TEST_F(TrayTest, MainWindowKeepsTheAutostartEntry)
{
    const QString config = test::MakeTempDir(u"config"_s);
    test::TScopedEnv env{{"XDG_CONFIG_HOME", config}};
    const QString link = config + u"/autostart/"_s + QFileInfo(ProgramName).completeBaseName() + u".desktop"_s;
    Main.Settings.KeepRunning = true;
    Main.UpdateAutostartLink();
    QString target, args, workDir, description;
    ASSERT_TRUE(ReadShellLink(link, target, args, workDir, description));
    EXPECT_EQ(target, ProgramPath + ProgramName);
    EXPECT_EQ(args, u"/auto /stay"_s);
    EXPECT_EQ(description, TitleWithVersion(3));

    TBackupForm form;
    TBuMainForm disabled(form, nullptr);
    disabled.FormCreate({u"/disable"_s}, 0);
    disabled.UpdateAutostartLink();
    EXPECT_TRUE(QFileInfo::exists(link));
    Main.Settings.KeepRunning = false;
    Main.UpdateAutostartLink();
    EXPECT_FALSE(QFileInfo::exists(link));
}

// "Version info" of the tray menu: title, version, build date, maker.
TEST_F(TrayTest, VersionInfoNamesVersionDateAndMaker)
{
    test::TMessageRecorder boxes;
    Main.ProgVersDate = u"2026-12-01"_s;
    TMenuItemState *show = nullptr;
    for (int i = 0; i < Main.Tray().pmTaskbar.Count(); ++i)
        if (Main.Tray().pmTaskbar.Items(i).Caption() == u"Show"_s)
            show = &Main.Tray().pmTaskbar.Items(i);
    ASSERT_NE(show, nullptr);
    for (int i = 0; i < show->Count(); ++i)
        if (show->Items(i).Caption() == u"Version info"_s)
            show->Items(i).Click();
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_EQ(boxes.Texts[0], TitleWithVersion(0) + u" ("_s + ProgramVersionCaption(3, u"0.0.0.0"_s) +
                                  u") - 2026-12-01\r\n"_s + CopyrightAddressText());
    EXPECT_TRUE(boxes.Texts[0].contains(u"Version "_s));
}

} // namespace
} // namespace vl
