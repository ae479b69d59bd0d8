#include "platform/HandOver.h"
#include "app/SessionEvents.h"
#include "common/PrivateBus.h"

#include "app/MainForm.h"
#include "backup/editor/BackupForm.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "platform/Volumes.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

#include <poll.h>
#include <unistd.h>

namespace vl {

// A stand-in for logind's manager on a private bus: records the inhibitor
// requests, hands out one end of a pipe per inhibitor and keeps the other,
// and emits the sleep and shutdown signals when told. It lives in a thread
// of its own, so the program's blocking calls find it answering.
class TLogindMock : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~TLogindMock() override
    {
        for (int fd : ReadEnds)
            close(fd);
    }
    QStringList Calls;
    QList<int> ReadEnds;
    QMutex Mutex;

    // True when every inhibitor handed out has been closed by the program.
    bool AllReleased()
    {
        QMutexLocker lock(&Mutex);
        for (int fd : ReadEnds) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP))
                return false;
        }
        return true;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &What, const QString &Who, const QString &, const QString &Mode)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        QMutexLocker lock(&Mutex);
        Calls << What + u' ' + Who + u' ' + Mode;
        ReadEnds << fds[0];
        QDBusUnixFileDescriptor handed(fds[1]);
        close(fds[1]);
        return handed;
    }

Q_SIGNALS:
    void PrepareForSleep(bool start);
    void PrepareForShutdown(bool start);
};

namespace {

using namespace Qt::StringLiterals;

class SessionEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = test::MakeTempDir(u"session"_s);
        Saved = VlSettings;
        SavedIni = IniFileName;
        ProgExitCode = 0;
        DryRun = Dir + u"/power.txt"_s;
        Env.Set("VELKOR_POWER_DRYRUN", DryRun);
        CmdLineValid = true;
        Main.FormCreate({}, 0);
        Ini = Dir + u"/Velkor.ini"_s;
        test::WriteBytes(Ini, "[Config]\nLastError=0\n");
        Main.Settings.ReadFromIni(Ini, Main.Cmd);
        Main.OnQuit = [this] { Quit = true; };
        Main.Schedules->DoBackupJob = [this](int Nr, TInteraction, TThreadPriority, const QString &) {
            Jobs << Nr;
            // The session end waits for the backups.
            EndRequestedDuringBackup = EndRequestedDuringBackup || PowerRequests().contains(u"TerminateSession"_s);
            return TBuResult::brOK;
        };
    }
    void TearDown() override
    {
        VlSettings = Saved;
        IniFileName = SavedIni;
        if (Bus) {
            // Freed in its own thread, which its signals belong to (none
            // when the bus did not come up).
            if (Mock)
                RunBlockingIn(Mock, [this] { delete Mock; });
            MockThread.quit();
            MockThread.wait();
            QDBusConnection::disconnectFromBus(u"vl-test-logind-mock"_s);
            Bus.reset();
        }
    }

    // Starts a private bus with the logind stand-in on it and points the
    // program there.
    void StartLogind()
    {
        Bus = std::make_unique<test::TPrivateBus>();
        const QString why = Bus->Start();
        ASSERT_TRUE(why.isEmpty()) << "dbus-daemon is needed for the logind tests: " << why.toStdString();
        const QString address = Bus->Address();
        QDBusConnection bus = QDBusConnection::connectToBus(address, u"vl-test-logind-mock"_s);
        ASSERT_TRUE(bus.isConnected());
        Mock = new TLogindMock;
        Mock->moveToThread(&MockThread);
        MockThread.start();
        // Registered from its own thread, where it also emits its signals.
        bool registered = false;
        RunBlockingIn(Mock, [&] {
            registered = bus.registerObject(u"/org/freedesktop/login1"_s, Mock,
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        });
        ASSERT_TRUE(registered);
        ASSERT_TRUE(bus.registerService(u"org.freedesktop.login1"_s));
        Env.Set("VELKOR_LOGIND_BUS", address);
    }
    void Emit(void (TLogindMock::*ASignal)(bool), bool AValue)
    {
        // The mock itself, not the fixture: the call runs in the mock's thread.
        QMetaObject::invokeMethod(Mock, [mock = Mock, ASignal, AValue] { (mock->*ASignal)(AValue); });
    }
    QStringList MockCalls()
    {
        QMutexLocker lock(&Mock->Mutex);
        return Mock->Calls;
    }

    // Entry AIndex runs at logoff and is due.
    void AddLogoffEntry(int AIndex)
    {
        const QString task = Dir + u"/Entry%1.buj"_s.arg(AIndex);
        test::WriteBytes(task, "[Global]\n");
        TAutoTask &e = Main.Settings.AutoTasks[size_t(AIndex)];
        e.TaskName = u"Entry%1"_s.arg(AIndex);
        e.TaskPath = task;
        e.BuProcess = TAutoStart::asLogoff;
        e.NextTime = 0;
        Main.Schedules->UpdateScheduleFlags();
    }
    QString PowerRequests() const { return QString::fromUtf8(test::ReadBytes(DryRun)); }

    QString Dir, DryRun, Ini;
    TVlSettings Saved;
    QString SavedIni;
    test::TScopedEnv Env;
    std::unique_ptr<test::TPrivateBus> Bus;
    QThread MockThread;
    TLogindMock *Mock = nullptr;
    TBackupForm Form;
    TBuMainForm Main{Form, nullptr};
    bool Quit = false;
    QList<int> Jobs;
    bool EndRequestedDuringBackup = false;
};

TEST_F(SessionEventsTest, WithoutLogoffEntriesTheSessionEndsAtOnce)
{
    EXPECT_TRUE(Main.Session().QueryEndSession(true));
    test::PollFor([] { return false; }, 50);
    EXPECT_TRUE(Jobs.isEmpty());
    EXPECT_FALSE(Quit);
}

// A session end with a logoff entry: refused, the backups run from the idle
// handler, the shutdown delay is waited, then the program ends and asks for
// the session end itself.
TEST_F(SessionEventsTest, LogoffRunsTheBackupsThenEndsTheSession)
{
    StartLogind();
    struct Case {
        bool Logoff;
        TDownMode Setting;
        int Delay;
        const char *Request;
    } cases[] = {
        {true, TDownMode::dmRestart, 0, "TerminateSession"},
        {false, TDownMode::dmRestart, 1, "Reboot"},
        // A shutdown request is not lost to a setting without an end action.
        {false, TDownMode::dmNone, 0, "PowerOff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Request);
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        main.FormCreate({}, 0);
        main.Settings.ReadFromIni(Ini, main.Cmd);
        bool quit = false;
        main.OnQuit = [&] { quit = true; };
        QList<int> jobs;
        bool endedEarly = false;
        main.Schedules->DoBackupJob = [&](int Nr, TInteraction, TThreadPriority, const QString &) {
            jobs << Nr;
            endedEarly = endedEarly || PowerRequests().contains(QLatin1String(c.Request));
            return TBuResult::brOK;
        };
        const QString task = Dir + u"/Nightly.buj"_s;
        test::WriteBytes(task, "[Global]\n");
        main.Settings.AutoTasks[2].TaskName = u"Nightly"_s;
        main.Settings.AutoTasks[2].TaskPath = task;
        main.Settings.AutoTasks[2].BuProcess = TAutoStart::asLogoff;
        main.Settings.AutoTasks[2].NextTime = 0;
        main.Schedules->UpdateScheduleFlags();
        VlSettings.ShutdownSettings.DownMode = c.Setting;
        VlSettings.ShutdownSettings.ShutdownDelay = c.Delay;
        test::WriteBytes(DryRun, {});

        main.StartSessionEvents();
        EXPECT_TRUE(main.Session().DelayInhibitorHeld());
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_FALSE(main.Session().QueryEndSession(c.Logoff));
        // A second request while the backups are pending is refused too.
        EXPECT_FALSE(main.Session().QueryEndSession(c.Logoff));
        EXPECT_TRUE(jobs.isEmpty()); // not inside the request
        ASSERT_TRUE(test::PollFor([&] { return quit; }, 10000));
        EXPECT_GE(elapsed.elapsed(), c.Delay * 1000);
        EXPECT_EQ(jobs, QList<int>{3});
        EXPECT_FALSE(endedEarly);
        EXPECT_TRUE(main.Session().CanEndSession);
        EXPECT_TRUE(main.Session().QueryEndSession(c.Logoff));
        main.FormDestroy();
        const QString requests = PowerRequests();
        EXPECT_TRUE(requests.contains(QLatin1String(c.Request))) << requests.toStdString();
        // The end of the system was blocked with a reason, and freed again.
        EXPECT_TRUE(requests.contains(u"block"_s)) << requests.toStdString();
        EXPECT_TRUE(requests.contains(u"CloseInhibitor"_s)) << requests.toStdString();
    }
    EXPECT_TRUE(MockCalls().contains(u"shutdown Velkor delay"_s)) << MockCalls().join(u'|').toStdString();
}

TEST_F(SessionEventsTest, SleepStopsAndResumeRestartsTheScheduleTimer)
{
    StartLogind();
    VlSettings.StartSettings.StartupDelay = 1;
    int updateChecks = 0;
    Main.Session().OnAutoUpdateCheck = [&] { ++updateChecks; };
    Main.Schedules->ScheduleTimerEnabled = true;
    Main.tmSchedule.start();
    ASSERT_TRUE(Main.Session().ConnectLogind());

    Emit(&TLogindMock::PrepareForSleep, true);
    ASSERT_TRUE(test::PollFor([&] { return !Main.tmSchedule.isActive(); }));
    Emit(&TLogindMock::PrepareForSleep, false);
    ASSERT_TRUE(test::PollFor([&] { return Main.Session().tmResume.isActive(); }));
    // The start delay passes before the timer runs again.
    EXPECT_FALSE(Main.tmSchedule.isActive());
    EXPECT_EQ(Main.Session().tmResume.interval(), 1000);
    ASSERT_TRUE(test::PollFor([&] { return Main.tmSchedule.isActive(); }));
    EXPECT_EQ(updateChecks, 1);
}

// A shutdown that comes before the logoff backups could run leaves a note
// for the next start and frees the delay inhibitor.
TEST_F(SessionEventsTest, ShutdownWithoutTimeRecordsTheDueEntry)
{
    StartLogind();
    AddLogoffEntry(1);
    ASSERT_TRUE(Main.Session().ConnectLogind());
    ASSERT_TRUE(Main.Session().DelayInhibitorHeld());
    EXPECT_FALSE(Mock->AllReleased());

    Emit(&TLogindMock::PrepareForShutdown, true);
    ASSERT_TRUE(test::PollFor([&] { return Mock->AllReleased(); }));
    EXPECT_FALSE(Main.Session().DelayInhibitorHeld());
    EXPECT_TRUE(Jobs.isEmpty());
    EXPECT_EQ(TMemIniFile(Ini).ReadInteger(u"Config"_s, u"LastError"_s, 0), 205);

    // Called off: the next shutdown is guarded again.
    Emit(&TLogindMock::PrepareForShutdown, false);
    ASSERT_TRUE(test::PollFor([&] { return Main.Session().DelayInhibitorHeld(); }));
}

// Logoff entries and weekday entries both run at logoff: the first due one
// is the one a shutdown without time leaves a note for.
TEST_F(SessionEventsTest, FirstDueLogoffEntryCountsWeekdayEntries)
{
    const TDateTime now = Now();
    const TDateTime today = std::floor(now);
    struct Case {
        const char *Name;
        TAutoStart Mode;
        TDateTime NextTime;
        int Due; // -1: none
    } cases[] = {
        {"weekday entry due today", TAutoStart::asWeekDay, today, 3},
        {"weekday entry due earlier", TAutoStart::asWeekDay, today - 3, 3},
        {"weekday entry due tomorrow", TAutoStart::asWeekDay, today + 1, -1},
        {"logoff entry", TAutoStart::asLogoff, 0, 3},
        {"daily entry", TAutoStart::asDailyAt, today, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        main.FormCreate({}, 0);
        main.Schedules->LogonTime = now;
        const QString task = Dir + u"/Entry.buj"_s;
        test::WriteBytes(task, "[Global]\n");
        TAutoTask &e = main.Settings.AutoTasks[3];
        e.TaskPath = task;
        e.BuProcess = c.Mode;
        e.NextTime = c.NextTime;
        EXPECT_EQ(main.Session().FirstDueLogoffEntry(now), c.Due);
    }
}

// A session manager that allows no interaction cannot be refused: nothing
// runs, and the due entry is noted for the next start.
TEST_F(SessionEventsTest, SessionEndWithoutInteractionNotesTheDueEntry)
{
    AddLogoffEntry(1);
    EXPECT_TRUE(Main.Session().SessionManagerRequest(false));
    test::PollFor([] { return false; }, 50);
    EXPECT_TRUE(Jobs.isEmpty());
    EXPECT_FALSE(Quit);
    EXPECT_FALSE(Main.Session().IdleBackup);
    EXPECT_EQ(TMemIniFile(Ini).ReadInteger(u"Config"_s, u"LastError"_s, 0), 205);

    // With interaction the end is refused and the backups run first.
    EXPECT_FALSE(Main.Session().SessionManagerRequest(true));
    ASSERT_TRUE(test::PollFor([&] { return Quit; }));
    EXPECT_EQ(Jobs, QList<int>{2});
}

TEST_F(SessionEventsTest, MountChangeCallsTheDeviceHook)
{
    const QString table = Dir + u"/mountinfo"_s;
    test::WriteBytes(table, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    TVolumeSources sources = VolumeSources();
    sources.MountInfoFile = table;
    SetVolumeSourcesForTesting(&sources);
    int changes = 0;
    Main.Session().OnDeviceChange = [&] { ++changes; };
    EXPECT_TRUE(Main.Session().WatchMounts());
    EXPECT_FALSE(Main.Session().PollMounts());
    test::WriteBytes(table, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n");
    EXPECT_TRUE(Main.Session().PollMounts());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(Main.Session().PollMounts());
    EXPECT_EQ(changes, 1);
    SetVolumeSourcesForTesting(nullptr);
}

} // namespace
} // namespace vl

#include "SessionEventsTest.moc"
