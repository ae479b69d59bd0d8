#include "app/Tray.h"

#include "app/AppDialogViews.h"
#include "app/CommandLine.h"
#include "app/InfoDialogs.h"
#include "app/MainForm.h"
#include "app/ToolPages.h"
#include "backup/editor/BackupForm.h"
#include "common/MessageRecorder.h"
#include "common/MenuItems.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/ProgramEnv.h"
#include "core/ShellUtils.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/TaskFiles.h"
#include "core/WindowServices.h"
#include "ui/AccessKeys.h"
#include "ui/ProgressWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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
        DryRun = Dir + u"/power.txt"_s;
        Env.Set("VELKOR_POWER_DRYRUN", DryRun);
        SetTrayIconService(&Recorder);
        CmdLineValid = true;
        ProgExitCode = 0;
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

    // Entry AIndex: task file AName.buj, run by AMode.
    static void AddEntry(TBuMainForm &AMain, const QString &ADir, int AIndex, const QString &AName, TAutoStart AMode)
    {
        const QString task = ADir + u'/' + AName + u".buj"_s;
        test::WriteBytes(task, "[Global]\n");
        TAutoTask &e = AMain.Settings.AutoTasks[size_t(AIndex)];
        e.TaskName = AName;
        e.TaskPath = task;
        e.BuProcess = AMode;
        e.NextTime = 0;
        AMain.Schedules->UpdateScheduleFlags();
    }
    QString PowerRequests() const { return QString::fromUtf8(test::ReadBytes(DryRun)); }
    // The item of the tray menu at the path of captions.
    TMenuItemState *Item(const QStringList &APath) { return test::FindMenuItem(Main.Tray().pmTaskbar, APath); }

    QString Dir, DryRun;
    test::TScopedEnv Env;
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

// Each task that would make the tip 245 characters or longer adds " ff."
// in its place; a later, shorter task that still fits is listed.
TEST(TrayTexts, TasksBeyondTheTipLengthBecomeFf)
{
    const QString head = TitleWithVersion(3) + u"\r\nBackup: "_s;
    const QString line = u"\r\n- "_s;
    // The first task fills the text to 230 characters.
    const QString first = QString(230 - head.size() - line.size(), u'a');
    const QString twenty = QString(20, u'b');
    struct Case {
        QString Last;
        QString Rest; // after the first task
    } cases[] = {
        // 230 + 2 x " ff." = 238; + 4 + 2 = 244 fits, + 1 more does not.
        {u"xy"_s, u" ff. ff.\r\n- xy ff."_s},
        // 238 + 4 + 3 = 245: too long.
        {u"xyz"_s, u" ff. ff. ff. ff."_s},
    };
    for (const Case &c : cases) {
        const QStringList tasks{first, twenty, twenty, c.Last, u"z"_s};
        EXPECT_EQ(TrayTaskText(u"Backup"_s, tasks.join(u',')), head + line + first + c.Rest) << c.Last.toStdString();
    }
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

// The schedule box sits near the lower right corner of the work area of
// the monitor under the cursor.
TEST(TrayTexts, ScheduleInfoSitsInTheWorkAreaCorner)
{
    const TMonitorList monitors{{QRect(0, 0, 1920, 1050), 96}, {QRect(1920, 30, 1280, 994), 96}};
    struct Case {
        QPoint Cursor, Pos;
    } cases[] = {
        {QPoint(1900, 1000), QPoint(1870, 1000)},
        {QPoint(2000, 40), QPoint(3150, 974)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScheduleInfoPos(monitors, c.Cursor), c.Pos) << c.Cursor.x() << "," << c.Cursor.y();
    EXPECT_EQ(ScheduleInfoPos({}, QPoint(5, 6)), QPoint(5, 6));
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

    // Entries without a name still offer all entries; only without any
    // entry the submenu is empty and disabled.
    TAutoTaskArray unnamed;
    unnamed[4].TaskPath = u"/tasks/Nightly.buj"_s;
    BuildTaskMenu(menu, unnamed, [&](int ATag) { chosen << ATag; });
    EXPECT_TRUE(menu.Enabled());
    ASSERT_EQ(menu.Count(), 1);
    EXPECT_EQ(menu.Items(0).Tag(), 0);
    BuildTaskMenu(menu, TAutoTaskArray{}, [&](int ATag) { chosen << ATag; });
    EXPECT_FALSE(menu.Enabled());
    EXPECT_EQ(menu.Count(), 0);
}

// A task name with '&' reads as written in the start menu: the '&' is
// shown, not taken as the mark of an access key for the next letter.
TEST(TrayMenu, StartBackupsShowsAnAmpersandOfATaskName)
{
    TAutoTaskArray entries;
    entries[1].TaskName = u"Sicherung der Projekte & Fotos"_s;
    entries[2].TaskName = u"A&&B"_s;
    TMenuItemState menu;
    BuildTaskMenu(menu, entries, [](int) {});
    ASSERT_EQ(menu.Count(), 3);
    const struct {
        int Item;
        QString Shown;
    } cases[] = {{1, u"2 - Sicherung der Projekte & Fotos"_s}, {2, u"3 - A&&B"_s}};
    for (const auto &c : cases) {
        const QString caption = menu.Items(c.Item).Caption();
        EXPECT_EQ(WithoutAccessKey(caption), c.Shown) << qPrintable(caption);
        EXPECT_TRUE(AccessKeyOf(caption).isNull()) << qPrintable(caption);
    }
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

// The start-now question decides: Cancel runs nothing, the others run the
// entry with TaskActive set and then suspend as asked. A program waiting
// for its schedules goes on waiting afterwards.
TEST_F(TrayTest, StartBackupsRunsTheChosenEntryAfterTheQuestion)
{
    AddEntry(Main, Dir, 9, u"Weekly"_s, TAutoStart::asByRequest);
    AddEntry(Main, Dir, 0, u"Daily"_s, TAutoStart::asDailyAt);
    Main.Settings.AutoTasks[0].NextTime = Now() + 1;
    TMainTray &tray = Main.Tray();
    tray.BuildTaskMenu();
    ASSERT_EQ(tray.itStartBackups->Count(), 3);
    TMenuItemState &weekly = tray.itStartBackups->Items(2);
    EXPECT_EQ(weekly.Caption(), u"a - Weekly"_s);
    struct Case {
        TModalResult Answer;
        bool Runs;
        const char *Power; // the power request afterwards, "" none
    } cases[] = {
        {mrCancel, false, ""},
        {mrOk, true, ""},
        {mrYes, true, "Suspend"},
        {mrNo, true, "Hibernate"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.Answer));
        test::WriteBytes(DryRun, {});
        // Waiting in the background for the daily entry.
        Main.Schedules->ScheduleTimerEnabled = true;
        Main.tmSchedule.setInterval(1);
        Main.tmSchedule.start();
        QStringList asked;
        tray.OnAskStart = [&](QPoint, const QString &AName) {
            asked << AName;
            return c.Answer;
        };
        QList<int> jobs;
        QList<bool> activeDuringJob;
        Main.Schedules->DoBackupJob = [&](int Nr, TInteraction, TThreadPriority, const QString &) {
            jobs << Nr;
            activeDuringJob << tray.TaskActive;
            // The run processes events: the schedule timer ticks meanwhile.
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 30)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return TBuResult::brOK;
        };
        weekly.Click();
        EXPECT_EQ(asked, QStringList{u"Weekly"_s});
        EXPECT_EQ(jobs, c.Runs ? QList<int>{10} : QList<int>{});
        EXPECT_EQ(activeDuringJob, c.Runs ? QList<bool>{true} : QList<bool>{});
        EXPECT_FALSE(tray.TaskActive);
        const QString power = PowerRequests();
        EXPECT_EQ(power.contains(u"Suspend"_s), QByteArray(c.Power) == "Suspend") << power.toStdString();
        EXPECT_EQ(power.contains(u"Hibernate"_s), QByteArray(c.Power) == "Hibernate") << power.toStdString();
        EXPECT_TRUE(Main.Schedules->ScheduleTimerEnabled);
        EXPECT_TRUE(Main.tmSchedule.isActive());
    }
    Main.tmSchedule.stop();
}

// Before the menu opens: while something runs or the session end is due,
// the items that run something or end the program are disabled; a batch
// start without an end action disables the whole menu.
TEST_F(TrayTest, MenuFollowsRunsAndTheKindOfStart)
{
    AddEntry(Main, Dir, 0, u"Daily"_s, TAutoStart::asByRequest);
    TMainTray &tray = Main.Tray();
    tray.SetCommand(TTrayCommand::tcCheckUpdate, [] {});
    const QStringList runItems{u"Start backups"_s, u"Restore"_s, u"Verify"_s, u"Cleanup"_s, u"Standby"_s,
                               u"Shutdown"_s, u"Logoff"_s, u"Check for update ..."_s, u"Quit program"_s};
    const QStringList otherItems{u"Velkor"_s, u"Show"_s, u"Tray icon"_s, u"Cancel"_s};
    enum What { None, Backup, Schedule, TrayRun, DownTask };
    struct Case {
        const char *Name;
        What Running;
        uint8_t PreScan;
        bool RunItems, OtherItems;
    } cases[] = {
        {"idle", None, 0, true, true},
        {"backup running", Backup, 0, false, true},
        {"schedule running", Schedule, 0, false, true},
        {"tray run", TrayRun, 0, false, true},
        {"session end due", DownTask, 0, false, true},
        {"batch start", None, kPreScanBatch, false, false},
        {"batch start with end action", None, kPreScanBatch | kPreScanEnd, true, true},
        // Back to idle: the items come back.
        {"idle again", None, 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Main.BackupIsRunning = c.Running == Backup;
        Main.Schedules->TaskActive = c.Running == Schedule;
        tray.TaskActive = c.Running == TrayRun;
        Main.Dispatch.DownTask = c.Running == DownTask;
        Main.PreScanFlags = c.PreScan;
        tray.MenuPopup();
        for (const QString &caption : runItems) {
            ASSERT_NE(Item({caption}), nullptr) << caption.toStdString();
            EXPECT_EQ(Item({caption})->Enabled(), c.RunItems) << caption.toStdString();
        }
        for (const QString &caption : otherItems)
            EXPECT_EQ(Item({caption})->Enabled(), c.OtherItems) << caption.toStdString();
    }
    Main.Dispatch.DownTask = false;
}

// "Velkor" shows the main window, or during a run its progress window.
TEST_F(TrayTest, VelkorItemShowsProgressDuringRuns)
{
    TMainTray &tray = Main.Tray();
    int shown = 0, progress = 0;
    Main.OnShowMainWindow = [&](TMainPage) { return ++shown > 0; };
    tray.OnProgressToFront = [&] { ++progress; };
    tray.itVelkor->Click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(progress, 0);
    Main.BackupIsRunning = true;
    tray.itVelkor->Click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(progress, 1);
    Main.BackupIsRunning = false;
}

// The "with backup" items run the logoff entries first: the program ends
// only when they were not aborted; standby follows in any case.
TEST_F(TrayTest, WithBackupItemsRunTheLogoffEntriesFirst)
{
    const QString ini = Dir + u"/Velkor.ini"_s;
    test::WriteBytes(ini, "[Config]\nLastError=0\n");
    Main.Settings.ReadFromIni(ini, Main.Cmd);
    AddEntry(Main, Dir, 1, u"Evening"_s, TAutoStart::asLogoff);
    bool quit = false;
    Main.OnQuit = [&] { quit = true; };
    struct Case {
        QStringList Path;
        TBuResult Job;
        bool Ends;
        TDownMode Mode;
        const char *Power;
    } cases[] = {
        {{u"Shutdown"_s, u"with backup"_s}, TBuResult::brOK, true, TDownMode::dmShutdown, ""},
        {{u"Shutdown"_s, u"with backup"_s}, TBuResult::brError, false, TDownMode::dmShutdown, ""},
        {{u"Shutdown"_s, u"with backup then restart"_s}, TBuResult::brOK, true, TDownMode::dmRestart, ""},
        {{u"Shutdown"_s, u"with backup then hybrid sleep"_s}, TBuResult::brOK, true, TDownMode::dmHybrid, ""},
        {{u"Logoff"_s, u"with backup"_s}, TBuResult::brOK, true, TDownMode::dmLogOff, ""},
        {{u"Logoff"_s, u"with backup"_s}, TBuResult::brError, false, TDownMode::dmLogOff, ""},
        {{u"Standby"_s, u"with backup"_s}, TBuResult::brOK, false, TDownMode::dmNone, "Suspend"},
        {{u"Standby"_s, u"with backup"_s}, TBuResult::brError, false, TDownMode::dmNone, "Suspend"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Path.join(u'/') + u" / "_s + QString::number(int(c.Job))).toStdString());
        quit = false;
        Main.Dispatch.DownTask = false;
        Main.Cmd.LogOffMode = TDownMode::dmNone;
        Main.Cmd.SuspendMode = TSuspendMode::smNone;
        Main.Settings.AutoTasks[1].NextTime = 0;
        test::WriteBytes(DryRun, {});
        QList<int> jobs;
        Main.Schedules->DoBackupJob = [&](int Nr, TInteraction, TThreadPriority, const QString &) {
            jobs << Nr;
            EXPECT_TRUE(Main.Tray().TaskActive);
            EXPECT_FALSE(PowerRequests().contains(QLatin1String("Suspend")));
            return c.Job;
        };
        TMenuItemState *item = Item(c.Path);
        ASSERT_NE(item, nullptr);
        item->Click();
        EXPECT_EQ(jobs, QList<int>{2});
        EXPECT_EQ(quit, c.Ends);
        EXPECT_EQ(Main.Dispatch.DownTask, c.Ends);
        if (c.Mode != TDownMode::dmNone) {
            EXPECT_EQ(Main.Cmd.LogOffMode, c.Mode);
        }
        EXPECT_EQ(PowerRequests().contains(u"Suspend"_s), QByteArray(c.Power) == "Suspend");
    }
    Main.Dispatch.DownTask = false;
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

// A left click: during a tray run or a due session end the progress
// window comes to the front; a visible main window hides into the tray when
// it may, else the application comes to the front; a hidden one shows the
// schedules, whose button opens the main window.
TEST_F(TrayTest, LeftClickFollowsWindowsAndRuns)
{
    struct Case {
        const char *Name;
        bool Visible, KeepRunning, OnTop, TrayRun, DownTask;
        uint8_t PreScan;
        TModalResult Answer;
        bool InfoShown;
        int WindowShown, Hidden, Front, Progress;
    } cases[] = {
        {"tray run", true, true, true, true, false, 0, mrOpenPanel, false, 0, 0, 0, 1},
        {"session end due", false, false, true, false, true, 0, mrOpenPanel, false, 0, 0, 0, 1},
        {"visible, keep running", true, true, true, false, false, 0, mrOpenPanel, false, 0, 1, 0, 0},
        {"visible, modal window open", true, true, false, false, false, 0, mrOpenPanel, false, 0, 0, 1, 0},
        {"visible, option off", true, false, true, false, false, 0, mrOpenPanel, false, 0, 0, 1, 0},
        {"hidden, panel chosen", false, false, true, false, false, 0, mrOpenPanel, true, 1, 0, 2, 0},
        {"hidden, closed", false, true, true, false, false, 0, mrCancel, true, 0, 0, 2, 0},
        {"batch start", false, false, true, false, false, kPreScanBatch, mrOpenPanel, false, 0, 0, 0, 0},
        {"batch start with end action", false, false, true, false, false, kPreScanBatch | kPreScanEnd, mrCancel,
         true, 0, 0, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        main.FormCreate({}, c.PreScan);
        AddEntry(main, Dir, 0, u"Daily"_s, TAutoStart::asLogon);
        main.Settings.KeepRunning = c.KeepRunning;
        main.Dispatch.DownTask = c.DownTask;
        int shown = 0, hidden = 0, front = 0, progress = 0;
        main.OnShowMainWindow = [&](TMainPage APage) {
            EXPECT_EQ(APage, TMainPage::mpBackup);
            ++shown;
            return true;
        };
        TMainTray &tray = main.Tray();
        tray.TaskActive = c.TrayRun;
        tray.MainWindowVisible = [&] { return c.Visible; };
        tray.MainWindowOnTop = [&] { return c.OnTop; };
        tray.OnHideMainWindow = [&] { ++hidden; };
        tray.OnBringToFront = [&] { ++front; };
        tray.OnProgressToFront = [&] { ++progress; };
        QStringList infos;
        tray.OnShowInfo = [&](const QString &ATitle, const QString &AText, const QString &AButton, QPoint) {
            EXPECT_EQ(ATitle, TitleWithVersion(3));
            EXPECT_EQ(AButton, u"Control Panel"_s);
            infos << AText;
            // A second click while the box is open shows no second box
            // (each click brings the application to the front).
            tray.TrayClick();
            return c.Answer;
        };
        tray.TrayClick();
        ASSERT_EQ(infos.size(), c.InfoShown ? 1 : 0);
        if (c.InfoShown) {
            EXPECT_EQ(infos[0], main.Schedules->GetSchedulesAsText());
        }
        EXPECT_EQ(shown, c.WindowShown);
        EXPECT_EQ(hidden, c.Hidden);
        EXPECT_EQ(front, c.Front);
        EXPECT_EQ(progress, c.Progress);
        main.Dispatch.DownTask = false;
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

// The schedule box of a click on the icon of a hidden program offers
// "Control Panel", which opens the backup tasks page.
TEST_F(TrayTest, ScheduleBoxButtonOpensTheControlPanel)
{
    class TAnswerPanel : public THeadlessAppDialogViews {
    public:
        TAnswerPanel() { SetAppDialogViews(this); }
        ~TAnswerPanel() override { SetAppDialogViews(nullptr); }
        void ExecuteShowInfo(TShowInfoDialog &ADialog) override
        {
            Buttons << (ADialog.btOpen.Visible() ? ADialog.btOpen.Caption() : QString());
            if (ADialog.btOpen.Visible())
                ADialog.btOpen.Click();
        }
        QStringList Buttons;
    } views;
    AddEntry(Main, Dir, 0, u"Daily"_s, TAutoStart::asLogon);
    QList<TMainPage> shown;
    Main.OnShowMainWindow = [&](TMainPage APage) {
        shown << APage;
        return true;
    };
    TMainTray &tray = Main.Tray();
    tray.MainWindowVisible = [] { return false; };
    tray.TrayClick();
    EXPECT_EQ(views.Buttons, QStringList{u"Control Panel"_s});
    EXPECT_EQ(shown, QList<TMainPage>{TMainPage::mpBackup});
}

// The tool pages' lists show under "Restore", "Verify" and "Cleanup" below
// "Open dialog ..."; an entry opens its task, a missing one is reported and
// leaves the list. "Open dialog ..." makes a new task of its kind with the
// current backup task as template while TaskActive is set.
TEST_F(TrayTest, ToolSubmenusOpenNewTasksAndHistoryEntries)
{
    const QString savedFolder = TaskFolder;
    TaskFolder = Dir + u"/"_s;
    test::TMessageRecorder boxes;
    Main.CurrentTask = Dir + u"/Daily.buj"_s;
    TMainTray &tray = Main.Tray();
    const struct {
        TToolKind Kind;
        const char *Menu;
    } kinds[] = {{TToolKind::tkRestore, "Restore"}, {TToolKind::tkVerify, "Verify"}, {TToolKind::tkCleanup, "Cleanup"}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.Menu);
        const QString ext = TToolPages::Extension(k.Kind);
        TToolSubPage &page = Main.ToolPages->Page(k.Kind);
        QStringList calls;
        QList<bool> active;
        QString saved;
        page.Calls.NewTask = [&](const QString &ATemplate) {
            calls << u"new:"_s + ATemplate;
            active << tray.TaskActive;
            return saved;
        };
        page.Calls.EditTask = [&](const QString &AFile) {
            calls << u"edit:"_s + AFile;
            active << tray.TaskActive;
            return QString();
        };
        TTaskList &list = Main.ToolPages->TaskList(k.Kind);
        list = {{u"One"_s, false}, {u"Two"_s, false}};
        test::WriteBytes(Dir + u"/One."_s + ext, "[Global]\n");
        test::WriteBytes(Dir + u"/Two."_s + ext, "[Global]\n");
        Main.ToolPages->LoadHistories();

        TMenuItemState *menu = Item({QLatin1String(k.Menu)});
        ASSERT_NE(menu, nullptr);
        QStringList captions;
        for (int i = 0; i < menu->Count(); ++i)
            captions << menu->Items(i).Caption();
        ASSERT_EQ(captions.size(), 4) << captions.join(u'|').toStdString();
        EXPECT_EQ(captions[0], u"Open dialog ..."_s);
        EXPECT_TRUE(menu->Items(1).IsLine());
        EXPECT_TRUE(captions[2].endsWith(u"One"_s));
        EXPECT_TRUE(captions[3].endsWith(u"Two"_s));

        menu->Items(3).Click();
        EXPECT_EQ(calls, QStringList{u"edit:"_s + Dir + u"/Two."_s + ext});
        calls.clear();

        // A file gone since: said, and gone from both lists.
        QFile::remove(Dir + u"/One."_s + ext);
        boxes.Texts.clear();
        menu->Items(2).Click();
        EXPECT_TRUE(calls.isEmpty());
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(boxes.Texts[0].contains(Dir + u"/One."_s + ext));
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].Name, u"Two"_s);
        EXPECT_EQ(menu->Count(), 3);

        // "Open dialog ...": a new task; the saved one heads the list.
        active.clear();
        saved = Dir + u"/Fresh."_s + ext;
        test::WriteBytes(saved, "[Global]\n");
        menu->Items(0).Click();
        EXPECT_EQ(calls, QStringList{u"new:"_s + Main.CurrentTask});
        EXPECT_EQ(active, QList<bool>{true});
        EXPECT_FALSE(tray.TaskActive);
        ASSERT_FALSE(list.isEmpty());
        EXPECT_EQ(ExpandTaskFileName(list[0].Name, ext), saved);
        EXPECT_EQ(Main.ToolPages->CurrentTask(k.Kind), saved);
        captions.clear();
        for (int i = 0; i < menu->Count(); ++i)
            captions << menu->Items(i).Caption();
        ASSERT_EQ(menu->Count(), 4) << captions.join(u'|').toStdString();
        EXPECT_EQ(menu->Items(2).Caption(), u"1 Fresh."_s + ext) << captions.join(u'|').toStdString();
    }
    TaskFolder = savedFolder;
}

// "Utilities": the companion programs installed beside Velkor, then the
// user's programs; each entry starts its program, with the options of its
// command; a missing user program is named in a box.
TEST_F(TrayTest, UtilitiesSubmenuStartsTheListedPrograms)
{
    test::TMessageRecorder boxes;
    const QString savedPath = ProgramPath;
    ProgramPath = Dir + u"/bin/"_s;
    ASSERT_TRUE(QDir().mkpath(ProgramPath));
    const QString started = Dir + u"/started.txt"_s;
    for (const char *name : {"RaZorarero", "ZeDevezez"}) {
        const QString program = ProgramPath + QString::fromLatin1(name);
        test::WriteBytes(program, "#!/bin/sh\necho \"$0 $*\" >> '" + started.toUtf8() + "'\n");
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    TMainTray &tray = Main.Tray();
    const QString missing = Dir + u"/gone/cleaner"_s;
    Main.AppList->AddApp(u"Disk cleaner"_s, missing);
    tray.BuildUtilitiesMenu();
    TMenuItemState *utilities = Item({u"Utilities"_s});
    ASSERT_NE(utilities, nullptr);
    const auto captions = [](const TMenuItemState &AMenu) {
        QStringList list;
        for (int i = 0; i < AMenu.Count(); ++i)
            list << AMenu.Items(i).Caption();
        return list;
    };
    EXPECT_EQ(captions(*utilities), (QStringList{u"External Restore program"_s, u"Real time backup monitoring"_s,
                                                 u"-"_s, u"Disk cleaner"_s}));
    EXPECT_TRUE(utilities->Enabled());

    Item({u"Utilities"_s, u"Disk cleaner"_s})->Click();
    EXPECT_EQ(boxes.Texts, QStringList{u"Program \""_s + missing + u"\" not found!"_s});
    Main.CurrentTask.clear();
    Item({u"Utilities"_s, u"Real time backup monitoring"_s})->Click();
    Item({u"Utilities"_s, u"External Restore program"_s, u"Restore from zip archive"_s})->Click();
    const QStringList expected{ProgramPath + u"RaZorarero "_s, ProgramPath + u"ZeDevezez "_s};
    QStringList lines;
    ASSERT_TRUE(test::PollFor([&] {
        QFile file(started);
        lines = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                               : QStringList();
        std::sort(lines.begin(), lines.end());
        return lines.size() >= 2;
    }));
    EXPECT_EQ(lines, expected);

    // A list edited since: the submenu follows it; with nothing installed
    // and no list the item is disabled.
    Main.AppList->Clear();
    tray.BuildUtilitiesMenu();
    EXPECT_EQ(captions(*utilities), (QStringList{u"External Restore program"_s, u"Real time backup monitoring"_s}));
    ProgramPath = Dir + u"/none/"_s;
    tray.BuildUtilitiesMenu();
    EXPECT_EQ(utilities->Count(), 0);
    EXPECT_FALSE(utilities->Enabled());
    ProgramPath = savedPath;
}

// The boxes with the place each was asked to open at.
struct TPlacedBoxes : test::TMessageRecorder {
    QList<QPoint> At;
    TModalResult ShowMessageForm(QPoint APos, const QString &AHint, int32_t ADelay, TMsgDialogType AType,
                                 TMsgDlgBtn ADefault, TDefaultMonitor AMonitor) override
    {
        At << APos;
        return TMessageRecorder::ShowMessageForm(APos, AHint, ADelay, AType, ADefault, AMonitor);
    }
    TModalResult PositionedMessageDlg(const QString &ATitle, const QString &AMsg, TMsgDlgType AType,
                                      TMsgDlgButtons AButtons, TMsgDlgBtn ADefault, QPoint APos, int32_t ATimeout,
                                      TDefaultMonitor AMonitor) override
    {
        At << APos;
        return TMessageRecorder::PositionedMessageDlg(ATitle, AMsg, AType, AButtons, ADefault, APos, ATimeout,
                                                      AMonitor);
    }
};

// A right click: quiet runs toggle the progress window; a run from the tray
// or a due session end brings it up; with a window of the program shown the
// window places may go back to their defaults (asked in a box centred on
// the screen: at the icon its buttons would lie beyond the screen's edge);
// else the menu opens.
TEST_F(TrayTest, RightClickAsksAboutWindowPlacesOrOpensTheMenu)
{
    TPlacedBoxes boxes;
    enum What { Toggle, Progress, Question, Front, Menu, Nothing };
    struct Case {
        const char *Name;
        TInteraction Interaction;
        bool TrayRun, WindowShown, BoxOpen;
        uint8_t PreScan;
        TModalResult Answer;
        QList<int> Expected; // What
        bool Reset;
    } cases[] = {
        {"quiet run", TInteraction::iaQuiet, false, true, false, 0, mrYes, {Toggle}, false},
        {"tray run", TInteraction::iaNone, true, true, false, 0, mrYes, {Progress}, false},
        {"window shown, yes", TInteraction::iaNone, false, true, false, 0, mrYes, {Question, Front}, true},
        {"window shown, no", TInteraction::iaNone, false, true, false, 0, mrNo, {Question, Front}, false},
        {"message box open", TInteraction::iaNone, false, true, true, 0, mrYes, {Front}, false},
        {"hidden", TInteraction::iaNone, false, false, false, 0, mrYes, {Menu}, false},
        {"batch start", TInteraction::iaNone, false, false, false, kPreScanBatch, mrYes, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        main.FormCreate({}, c.PreScan);
        main.Cmd.InterActiveMode = c.Interaction;
        main.Settings.FormPos.xprim = 300;
        TMainTray &tray = main.Tray();
        tray.TaskActive = c.TrayRun;
        QList<int> seen;
        tray.OnToggleProgress = [&] { seen << Toggle; };
        tray.OnProgressToFront = [&] { seen << Progress; };
        tray.OnBringToFront = [&] { seen << Front; };
        tray.OnOpenMenu = [&](QPoint) { seen << Menu; };
        tray.ProgramWindowVisible = [&] { return c.WindowShown; };
        tray.MessageBoxOpen = [&] { return c.BoxOpen; };
        tray.CursorPos = [] { return QPoint(1010, 760); };
        boxes.Texts.clear();
        boxes.At.clear();
        boxes.AnswerFor = [&](const QString &AText) {
            EXPECT_EQ(AText, TitleWithVersion(3) + u"\r\nReset program windows to default position?"_s);
            seen << Question;
            return c.Answer;
        };
        tray.TrayRightClick();
        EXPECT_EQ(seen, c.Expected);
        EXPECT_EQ(boxes.At, c.Expected.contains(Question) ? QList<QPoint>{kDefaultPos} : QList<QPoint>());
        EXPECT_EQ(main.Settings.FormPos.xprim == 50, c.Reset);
    }
}

// The error boxes of the tray's commands open at the pointer (the box
// keeps itself on the screen), whether the command shows the box itself or
// an error leaves it; a box given its own place keeps it, and boxes that
// are not errors, or that come after the command, open where they did.
TEST_F(TrayTest, ErrorBoxesOfTrayCommandsOpenAtThePointer)
{
    TPlacedBoxes boxes;
    TMainTray &tray = Main.Tray();
    const QPoint pointer(1010, 760);
    tray.CursorPos = [pointer] { return pointer; };
    struct Case {
        const char *Name;
        TTrayCommand Command;
        QStringList Item;
        std::function<void()> Action;
        QPoint Expected;
    };
    const Case cases[] = {
        {"error box of the command", TTrayCommand::tcShowErrorLog, {u"Show"_s, u"Error log"_s},
         [] { ShowErrorBox(u"File\r\n\"VlErrors.log\"\r\nnot found!"_s, 0); }, pointer},
        {"error left to the box", TTrayCommand::tcShowLog, {u"Show"_s, u"Log file"_s},
         [] { ShowErrorsOf([] { throw std::runtime_error("no log"); }); }, pointer},
        {"error dialog", TTrayCommand::tcLicense, {u"Show"_s, u"License"_s},
         [] { ShowErrorDialog(u"Help"_s, u"No browser"_s, TDefaultMonitor::dmActiveForm); }, pointer},
        {"error box with a place of its own", TTrayCommand::tcHelp, {u"Show"_s, u"Help"_s},
         [] { ShowErrorBoxAt(QPoint(40, 50), u"x"_s, TDefaultMonitor::dmActiveForm); }, QPoint(40, 50)},
        {"no error", TTrayCommand::tcCheckUpdate, {u"Check for update ..."_s},
         [] { ShowInfoBox(u"Up to date"_s, 0); }, kDefaultPos},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        boxes.At.clear();
        tray.SetCommand(c.Command, c.Action);
        TMenuItemState *item = Item(c.Item);
        ASSERT_NE(item, nullptr);
        item->Click();
        EXPECT_EQ(boxes.At, QList<QPoint>{c.Expected});
    }
    // Outside a tray command an error box opens at its default place again.
    boxes.At.clear();
    ShowErrorBox(u"later"_s, 0);
    EXPECT_EQ(boxes.At, QList<QPoint>{kDefaultPos});
}

// A left click in a quiet run shows or hides the progress window and does
// nothing else; a minimised progress window brings the application back.
TEST_F(TrayTest, LeftClickTogglesQuietRunsAndRestoresMinimisedOnes)
{
    TMainTray &tray = Main.Tray();
    int toggled = 0, restored = 0, progress = 0;
    bool minimized = false;
    tray.OnToggleProgress = [&] { ++toggled; };
    tray.OnRestoreApplication = [&] { ++restored; };
    tray.ProgressMinimized = [&] { return minimized; };
    tray.OnProgressToFront = [&] { ++progress; };
    tray.OnShowInfo = [](const QString &, const QString &, const QString &, QPoint) { return mrCancel; };
    Main.Cmd.InterActiveMode = TInteraction::iaQuietError;
    tray.TaskActive = true;
    tray.TrayClick();
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(progress, 0);
    Main.Cmd.InterActiveMode = TInteraction::iaDelay;
    minimized = true;
    tray.TrayClick();
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(progress, 1);
    tray.TaskActive = false;
}

// Batch runs show the tray icon of their kind with the tasks in the tip
// (a run that asks nobody removes it again); the control panel shows the
// normal icon with the program title.
TEST_F(TrayTest, DispatchShowsTheIconOfTheRun)
{
    test::TMessageRecorder boxes;
    const QString savedFolder = TaskFolder;
    TaskFolder = Dir + u"/"_s;
    struct Case {
        QStringList Args;
        const char *Icon;
        QString Tip;
        bool Removed;
    } cases[] = {
        {{u"/restore"_s, u"Gone"_s}, "RIC", TrayTaskText(u"Restore task"_s, u"Gone"_s), true},
        {{u"/verify"_s, u"Gone"_s}, "VIC", TrayTaskText(u"Verify task"_s, u"Gone"_s), true},
        {{u"/clean"_s, u"Gone"_s, u"/prompt:wait"_s}, "CIC", TrayTaskText(u"Cleanup task"_s, u"Gone"_s), false},
        {{u"/force"_s, u"Daily"_s}, "BIC", TrayTaskText(u"Backup task"_s, u"Daily"_s), false},
        {{}, "BIC", TitleWithVersion(3), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        Recorder.Requests.clear();
        Recorder.Kinds.clear();
        Recorder.Present = false;
        ErrorCount = 0;
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        main.FormCreate(c.Args, 0);
        main.OnQuit = [] {};
        main.OnShowMainWindow = [](TMainPage) { return true; };
        main.Schedules->DoBackupJob = [](int, TInteraction, TThreadPriority, const QString &) {
            return TBuResult::brOK;
        };
        main.tmStartTimer();
        ASSERT_FALSE(Recorder.Kinds.isEmpty());
        const qsizetype add = Recorder.Kinds.indexOf(u"add"_s);
        ASSERT_GE(add, 0);
        const TTrayIconRequest &r = Recorder.Requests[add];
        EXPECT_EQ(TrayIconHandleName(r.Icon), QLatin1String(c.Icon));
        EXPECT_EQ(r.Tip, c.Tip);
        EXPECT_EQ(Recorder.Present, !c.Removed);
        ProgExitCode = 0;
    }
    TaskFolder = savedFolder;
}

// The progress window's minimise button minimises the application, which
// then stops updating the progress window until it is shown again; the
// window the user worked in comes back after the progress window shows,
// except while the session ends.
TEST_F(TrayTest, ProgressWindowMinimisesTheApplicationAndGivesTheFrontBack)
{
    TZeigFortschritt progress;
    SetProgressWindow(&progress);
    int minimized = 0, restored = 0, raised = 0;
    Main.OnMinimizeApplication = [&] { ++minimized; };
    Main.OnRestoreApplication = [&] { ++restored; };
    Main.OnRaiseLastWindow = [&] { ++raised; };
    progress.ShowProgress(&Form.LastRun().RunControl(), u"Daily"_s, u"Destination"_s, u"/backup"_s,
                          ProgressOptions({TProgressOption::poBackup, TProgressOption::poMinimize}), 0, 0, false);
    ASSERT_TRUE(progress.AutoUpdate());
    progress.MinimizeBtn.Click();
    QElapsedTimer t;
    t.start();
    while (!Main.AppMinimized && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(Main.AppMinimized);
    EXPECT_EQ(minimized, 1);
    EXPECT_FALSE(progress.AutoUpdate());
    Main.AppRestore();
    EXPECT_FALSE(Main.AppMinimized);
    EXPECT_EQ(restored, 1);
    EXPECT_TRUE(progress.AutoUpdate());
    // Minimised by the window manager, not by the program: the end of the
    // run brings its windows back all the same, once.
    Main.RestoreApplication();
    EXPECT_EQ(restored, 2);
    EXPECT_FALSE(Main.AppMinimized);
    // Minimised by the program: one restore.
    progress.MinimizeBtn.Click();
    t.restart();
    while (!Main.AppMinimized && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(Main.AppMinimized);
    Main.RestoreApplication();
    EXPECT_EQ(restored, 3);
    EXPECT_FALSE(Main.AppMinimized);
    progress.Terminate();
    SetProgressWindow(nullptr);

    ASSERT_TRUE(Form.OnLastAppToFront);
    Form.OnLastAppToFront();
    EXPECT_EQ(raised, 1);
    Main.Dispatch.DownTask = true;
    Form.OnLastAppToFront();
    EXPECT_EQ(raised, 1);
    Main.Dispatch.DownTask = false;
}

} // namespace
} // namespace vl
