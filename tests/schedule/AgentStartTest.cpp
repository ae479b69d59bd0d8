/*
 * Checks how the scheduling agent is brought up: the texts of its systemd unit and autostart
 * entry, which files may be written or removed, the start through the user's service manager or as
 * a detached process, and the wait for an answer. Most tests call EnsureAgentWith, whose first
 * argument decides whether the agent "answers", and then compare the files left behind with the
 * calls the manager got. The fixture moves the config and runtime folders into a temporary folder
 * and starts without a bus. A test that needs a manager calls StartUserManager first, which puts
 * TSystemdMock on a private bus in a thread of its own.
 */
#include "platform/HandOver.h"
#include "schedule/AgentStart.h"
#include "common/PrivateBus.h"

#include "common/TestUtils.h"
#include "core/ShellUtils.h"
#include "platform/SysErrors.h"
#include "schedule/SchedulerAgent.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace vl {

// A stand-in for the user's service manager on a private bus: records the
// calls. It lives in a thread of its own, so the blocking calls of the
// code under test find it answering.
class TSystemdMock : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")
public:
    // One text per call with its arguments, in the order of arrival. The slots add to it in the
    // mock's thread while the test reads it from its own, so each access holds Mutex.
    QStringList Calls;
    QMutex Mutex;
    // Not a slot, so ExportAllSlots does not offer it on the bus.
    void SetFailStart(const QString &AError)
    {
        QMutexLocker lock(&Mutex);
        FailStart = AError;
    }

    // Empties the list as well, so the next comparison sees only the calls made since this one.
    QStringList TakeCalls()
    {
        QMutexLocker lock(&Mutex);
        return std::exchange(Calls, {});
    }
    // Serves the tests as the "agent answers" condition. It stays true until TakeCalls empties the
    // list, after which a new StartUnit call is needed to make it true again.
    bool Started()
    {
        QMutexLocker lock(&Mutex);
        return Calls.contains(QStringLiteral("StartUnit velkor-scheduler.service replace"));
    }

private:
    QString FailStart; // an error name StartUnit answers with

public Q_SLOTS:
    // The slots are the D-Bus methods, so their names and parameter types must stay those that the
    // code under test calls.
    void Reload()
    {
        QMutexLocker lock(&Mutex);
        Calls << QStringLiteral("Reload");
    }
    void EnableUnitFiles(const QStringList &Files, bool Runtime, bool Force)
    {
        QMutexLocker lock(&Mutex);
        Calls << QStringLiteral("EnableUnitFiles %1 %2 %3")
                     .arg(Files.join(QLatin1Char(',')), Runtime ? QStringLiteral("true") : QStringLiteral("false"),
                          Force ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Message is not part of the D-Bus signature: QtDBus fills a trailing QDBusMessage parameter
    // with the incoming call, which is needed here to answer with an error.
    QDBusObjectPath StartUnit(const QString &Name, const QString &Mode, const QDBusMessage &Message)
    {
        QMutexLocker lock(&Mutex);
        if (!FailStart.isEmpty()) {
            // Holds back the automatic reply made from the return value; otherwise the caller
            // would get the empty path as a success.
            Message.setDelayedReply(true);
            // Looks up by name the connection that StartUserManager opened. A refused call is not
            // added to Calls, so Started() stays false.
            QDBusConnection(QStringLiteral("vl-test-systemd-mock"))
                .send(Message.createErrorReply(FailStart, QStringLiteral("Unit velkor-scheduler.service failed.")));
            return {};
        }
        Calls << QStringLiteral("StartUnit %1 %2").arg(Name, Mode);
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/1"));
    }
};

namespace {

// Looks at the condition before the deadline, so it is checked at least once even when Ms is 0.
bool WaitUntil(const std::function<bool()> &Condition, int Ms = 5000)
{
    const QDeadlineTimer deadline(Ms);
    while (!Condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

QString ReadText(const QString &Path)
{
    return QString::fromUtf8(test::ReadBytes(Path));
}

// An agent stand-in that records how it was started and then ends.
QString WriteRecordingAgent(const QString &Folder)
{
    // The blank in the name makes every start with this script a test of the quoting too.
    const QString script = Folder + QStringLiteral("/my agent.sh");
    // The lines of "started" are, from 0: pid, session id, stdin, stdout, working folder, whether
    // the test's descriptor is open, and the script's path. stdout is read before the braces
    // because inside them it is the output file. The sed drops the command name, whose blank would
    // shift the fields, and the fourth field of the rest is the session. The final mv lets
    // "started" appear only when it is complete, so tests can take its existence as the sign to
    // read it.
    test::WriteBytes(script, "#!/bin/sh\n"
                             "out=\"$(dirname \"$0\")/started\"\n"
                             "stdout=$(readlink /proc/$$/fd/1)\n"
                             "{\n"
                             "  echo \"$$\"\n"
                             "  sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4\n"
                             "  readlink /proc/$$/fd/0\n"
                             "  echo \"$stdout\"\n"
                             "  pwd\n"
                             "  if [ -e /proc/$$/fd/$VL_TEST_OPEN_FD ]; then echo inherited; else echo closed; fi\n"
                             "  echo \"$0\"\n"
                             "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    chmod(QFile::encodeName(script).constData(), 0755);
    return script;
}

// What the code under test writes to stderr while the object lives.
class TStderrCapture {
public:
    // Works on descriptor 2 itself, so it catches output written through stdio as well as
    // directly. The flush sends text buffered earlier to where it belonged.
    explicit TStderrCapture(const QString &AFile) : FFile(AFile)
    {
        std::fflush(stderr);
        FSaved = dup(2);
        const int fd = open(QFile::encodeName(AFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    // Restores stderr also when a failed ASSERT leaves the test before Text() is called.
    ~TStderrCapture() { Stop(); }
    // Ends the capture, so anything written to stderr after this call is not in the text.
    QString Text()
    {
        Stop();
        return ReadText(FFile);
    }

private:
    void Stop()
    {
        // -1 marks the capture as ended, so the destructor's call after Text() does nothing.
        if (FSaved < 0)
            return;
        // Without this, text still in the buffer would go to the restored stderr and be missing
        // from the file.
        std::fflush(stderr);
        dup2(FSaved, 2);
        close(FSaved);
        FSaved = -1;
    }
    QString FFile;
    int FSaved = -1;
};

class AgentStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blank in the folder name runs through all paths below it; the session bus test
        // depends on it for its escaping check.
        Dir = test::MakeTempDir(QStringLiteral("agent start"));
        Config = Dir + QStringLiteral("/config");
        Runtime = Dir + QStringLiteral("/runtime");
        QDir().mkpath(Runtime);
        chmod(QFile::encodeName(Runtime).constData(), 0700);
        // No bus and no user manager unless a test brings its own.
        Env.Set("DBUS_SESSION_BUS_ADDRESS", nullptr);
        // AgentUnitPath and AgentAutostartPath lie below this folder, so the tests do not touch
        // the units and entries of the user who runs them.
        Env.Set("XDG_CONFIG_HOME", Config);
        Env.Set("XDG_RUNTIME_DIR", Runtime);
    }
    void TearDown() override
    {
        // Bus is set only when the test called StartUserManager.
        if (Bus) {
            // The mock has to be deleted in the thread it lives in, and that needs the thread
            // still running, so this comes before quit. The wait after it matters too: a QThread
            // must not be destroyed while it runs.
            RunBlockingIn(Mock, [this] { delete Mock; });
            MockThread.quit();
            MockThread.wait();
            QDBusConnection::disconnectFromBus(QStringLiteral("vl-test-systemd-mock"));
            Bus.reset();
        }
    }

    // A private bus with the service manager stand-in on it, as the
    // session bus.
    void StartUserManager()
    {
        // A failed ASSERT leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to end the test as well.
        Bus = std::make_unique<test::TPrivateBus>();
        const QString why = Bus->Start();
        ASSERT_TRUE(why.isEmpty()) << "dbus-daemon is needed for the user manager tests: " << why.toStdString();
        const QString address = Bus->Address();
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("vl-test-systemd-mock"));
        ASSERT_TRUE(bus.isConnected());
        Mock = new TSystemdMock;
        // An object can only be pushed away from the thread it lives in, so this is done here,
        // before the mock is registered.
        Mock->moveToThread(&MockThread);
        MockThread.start();
        bool registered = false;
        RunBlockingIn(Mock, [&] {
            registered =
                bus.registerObject(QStringLiteral("/org/freedesktop/systemd1"), Mock, QDBusConnection::ExportAllSlots);
        });
        ASSERT_TRUE(registered);
        // The name is taken after the object is in place, so a caller that finds the service also
        // finds its methods.
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.systemd1")));
        Env.Set("DBUS_SESSION_BUS_ADDRESS", address);
    }

    QString Dir, Config, Runtime;
    test::TScopedEnv Env;
    std::unique_ptr<test::TPrivateBus> Bus;
    QThread MockThread;
    // No smart pointer owns it; TearDown deletes it in MockThread.
    TSystemdMock *Mock = nullptr;
};

} // namespace

TEST_F(AgentStartTest, UnitTextForAnAgentPathWithABlank)
{
    // Other tests make their variants by replacing single lines of this text. If a line were
    // worded differently, those replacements would change nothing and the cases would lose their
    // meaning, so the text is compared whole.
    EXPECT_EQ(AgentUnitText(QStringLiteral("/opt/my velkor/VlScheduler")),
              QStringLiteral("[Unit]\n"
                             "Description=Velkor scheduling agent\n"
                             "\n"
                             "[Service]\n"
                             "Type=simple\n"
                             "ExecStart=\"/opt/my velkor/VlScheduler\"\n"
                             "Restart=on-failure\n"
                             "KillMode=process\n"
                             "\n"
                             "[Install]\n"
                             "WantedBy=default.target\n"));
    EXPECT_EQ(AgentUnitPath(), Config + QStringLiteral("/systemd/user/velkor-scheduler.service"));
    EXPECT_EQ(AgentAutostartPath(), Config + QStringLiteral("/autostart/velkor-scheduler.desktop"));
}

TEST_F(AgentStartTest, ExecWordsAreQuotedForEachFormat)
{
    // Both formats double the percent sign, which would otherwise begin a specifier or field code.
    // They differ in the rest: systemd doubles a $ without quoting, while the desktop entry quotes
    // the word and puts a backslash before it. A backslash is doubled in both, but only the
    // desktop form adds quotes for it, and an apostrophe is escaped only for systemd.
    const struct {
        const char *Arg;
        const char *Systemd;
        const char *Desktop;
    } cases[] = {
        {"/opt/velkor/VlScheduler", "/opt/velkor/VlScheduler", "/opt/velkor/VlScheduler"},
        {"/opt/my velkor/x", "\"/opt/my velkor/x\"", "\"/opt/my velkor/x\""},
        {"/opt/100%/x", "/opt/100%%/x", "/opt/100%%/x"},
        {"/opt/$HOME/x", "/opt/$$HOME/x", "\"/opt/\\$HOME/x\""},
        {"/opt/say \"hi\"/x", "\"/opt/say \\\"hi\\\"/x\"", "\"/opt/say \\\"hi\\\"/x\""},
        {"/opt/back\\slash", "/opt/back\\\\slash", "\"/opt/back\\\\slash\""},
        {"/opt/it's", "\"/opt/it\\'s\"", "\"/opt/it's\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SystemdExecWord(QString::fromUtf8(c.Arg)), QString::fromUtf8(c.Systemd)) << c.Arg;
        EXPECT_EQ(DesktopExecWord(QString::fromUtf8(c.Arg)), QString::fromUtf8(c.Desktop)) << c.Arg;
    }
}

TEST_F(AgentStartTest, AutostartEntryIsValidAndNamesTheAgentIntact)
{
    const QString desktopFileValidate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (desktopFileValidate.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is missing (scripts/install-deps installs desktop-file-utils)";
    // The last path joins a blank, a variable, quotes, a percent sign and a backslash, so the
    // escapes are also tested together.
    for (const char *path : {"/opt/velkor/VlScheduler", "/opt/my velkor/VlScheduler",
                             "/opt/$HOME \"q\" 100% back\\slash/VlScheduler"}) {
        const QString agent = QString::fromUtf8(path);
        const QString entry = Dir + QStringLiteral("/velkor-scheduler.desktop");
        test::WriteBytes(entry, AgentAutostartText(agent).toUtf8());
        QProcess validate;
        validate.start(desktopFileValidate, {entry});
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << path << "\n"
                                          << validate.readAllStandardOutput().toStdString()
                                          << validate.readAllStandardError().toStdString();
        // The validator shows only that the entry is well formed. Reading it back shows that the
        // escapes undo to the same path, and the empty arguments show that nothing after a blank
        // was split off.
        QString target, arguments, workDir, description;
        ASSERT_TRUE(ReadShellLink(entry, target, arguments, workDir, description)) << path;
        EXPECT_EQ(target, agent);
        EXPECT_TRUE(arguments.isEmpty());
    }
}

TEST_F(AgentStartTest, FilesAreRewrittenOnlyWhenTheirContentChanges)
{
    // Neither of the two folders exists yet; the write has to create them.
    const QString path = Dir + QStringLiteral("/new/folder/x.service");
    bool changed = false;
    ASSERT_EQ(WriteFileIfChanged(path, "one\n", changed), 0u);
    EXPECT_TRUE(changed);
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &before), 0);
    // Clears the bits of 0644 from the mode and expects nothing to be left. Both 0644 and 0600
    // pass, so the umask does not matter, while execute bits or write access for others would
    // fail.
    EXPECT_EQ(before.st_mode & 0777 & ~0644u, 0u);

    // changed is still true from the first write, so the false below must come from this call.
    ASSERT_EQ(WriteFileIfChanged(path, "one\n", changed), 0u);
    EXPECT_FALSE(changed);
    struct stat same {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &same), 0);
    // An atomic write would have made a new file.
    EXPECT_EQ(same.st_ino, before.st_ino);

    ASSERT_EQ(WriteFileIfChanged(path, "two\n", changed), 0u);
    EXPECT_TRUE(changed);
    EXPECT_EQ(ReadText(path), QStringLiteral("two\n"));
}

TEST_F(AgentStartTest, SessionBusOnlyWhereOneIsNamedOrRuns)
{
    EXPECT_TRUE(SessionBusAddress().isEmpty());
    // An empty plain file is enough: only its presence under the runtime folder counts here.
    test::WriteBytes(Runtime + QStringLiteral("/bus"), "");
    // The blank of the test folder's name is escaped as addresses want it.
    ASSERT_TRUE(Runtime.contains(QStringLiteral("agent start")));
    QString escaped = Runtime;
    escaped.replace(QStringLiteral(" "), QStringLiteral("%20"));
    EXPECT_EQ(SessionBusAddress(), QStringLiteral("unix:path=") + escaped + QStringLiteral("/bus"));
    // The file is still there, so this shows that the variable goes before it.
    Env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/elsewhere");
    EXPECT_EQ(SessionBusAddress(), QStringLiteral("unix:path=/elsewhere"));
}

TEST_F(AgentStartTest, WithoutUserManagerTheAutostartEntryIsWrittenAndTheAgentStartsDetached)
{
    const QString agent = WriteRecordingAgent(Dir);
    const QString marker = Dir + QStringLiteral("/started");
    Env.Set("VELKOR_SCHEDULER_AGENT", agent);
    // A descriptor of ours that the agent must not inherit.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    Env.Set("VL_TEST_OPEN_FD", QByteArray::number(leaked));

    QString error;
    // The script plays the agent, and its finished record is the answer. The whole record can
    // therefore be read as soon as the call returns 0.
    const uint32_t rc = EnsureAgentWith([&] { return QFile::exists(marker); }, 5000, error);
    close(leaked);
    ASSERT_EQ(rc, 0u) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());

    EXPECT_EQ(ReadText(AgentAutostartPath()), AgentAutostartText(agent));
    // With no manager on a bus, only the autostart entry is written.
    EXPECT_FALSE(QFile::exists(AgentUnitPath()));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        EXPECT_EQ(QProcess::execute(validator, {AgentAutostartPath()}), 0);
    }
    const QStringList lines = ReadText(marker).split(u'\n');
    ASSERT_GE(lines.size(), 7) << ReadText(marker).toStdString();
    // A process whose session id equals its pid leads its own session, so it does not hang on the
    // session of the program that started it.
    EXPECT_EQ(lines[1], lines[0]) << "a session of its own";
    EXPECT_EQ(lines[2], QStringLiteral("/dev/null"));
    EXPECT_EQ(lines[3], QStringLiteral("/dev/null"));
    EXPECT_EQ(lines[4], QStringLiteral("/"));
    EXPECT_EQ(lines[5], QStringLiteral("closed"));
    EXPECT_EQ(lines[6], agent);
}

TEST_F(AgentStartTest, AnAgentThatEndsWithoutAnsweringFailsAtOnceWithAClearError)
{
    Env.Set("VELKOR_SCHEDULER_AGENT", WriteRecordingAgent(Dir));
    QElapsedTimer timer;
    timer.start();
    QString error;
    EXPECT_EQ(EnsureAgent(error), uint32_t(ERROR_SERVICE_NOT_ACTIVE));
    // At least a second less than the full wait, which shows that the end of the process was
    // noticed and not the timeout.
    EXPECT_LT(timer.elapsed(), kAgentAnswerWaitMs - 1000) << "waited for an agent that had ended";
    EXPECT_TRUE(error.startsWith(QStringLiteral("The scheduling agent could not be started: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("ended without answering"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("my agent.sh"))) << error.toStdString();
    // The script did run, so the error above is about the missing answer and not about a failed
    // start.
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(Dir + QStringLiteral("/started")); }));
}

// The started agent ends at once because another agent holds the lock:
// the wait goes on for that one while the lock is held.
TEST_F(AgentStartTest, AnAgentThatEndsBeforeALockHolderAnswersIsWaitedFor)
{
    Env.Set("XDG_STATE_HOME", Dir + QStringLiteral("/state"));
    Env.Set("VELKOR_SCHEDULER_AGENT", WriteRecordingAgent(Dir));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(AgentLockFile()).path()));
    // The lock belongs to this open descriptor and lasts until it is closed. O_CLOEXEC keeps it
    // out of the started script, which would otherwise hold the lock as well.
    const int lock = open(QFile::encodeName(AgentLockFile()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

    // The holder answers after a while.
    QElapsedTimer timer;
    timer.start();
    QString error;
    // The script ends long before the 800 ms are over, so a wait that gave up at its end would
    // fail here.
    EXPECT_EQ(EnsureAgentWith([&] { return timer.elapsed() > 800; }, 5000, error), 0u) << error.toStdString();
    EXPECT_GE(timer.elapsed(), 800);

    // The holder lets the lock go without answering: no wait to the end.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(lock);
    });
    timer.restart();
    EXPECT_EQ(EnsureAgentWith([] { return false; }, 5000, error), uint32_t(ERROR_SERVICE_NOT_ACTIVE));
    // Joined before the test ends, since destroying a thread that is still joinable ends the whole
    // program.
    release.join();
    // The lock goes after 300 ms, well before the limit of 5000 ms; staying below 4000 shows that
    // its release ended the wait.
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_TRUE(error.contains(QStringLiteral("ended without answering"))) << error.toStdString();
}

TEST_F(AgentStartTest, AMissingAgentProgramWritesNothing)
{
    // The second path comes from a lambda called on the spot, which creates a file without the
    // execute bit. Missing and not executable must fail alike.
    for (const QString &agent : {Dir + QStringLiteral("/none"), [this] {
             const QString plain = Dir + QStringLiteral("/not executable");
             test::WriteBytes(plain, "#!/bin/sh\n");
             return plain;
         }()}) {
        Env.Set("VELKOR_SCHEDULER_AGENT", agent);
        QString error;
        EXPECT_EQ(EnsureAgentWith([] { return false; }, 1000, error), uint32_t(ERROR_SERVICE_NOT_ACTIVE));
        EXPECT_TRUE(error.contains(agent)) << error.toStdString();
        // An entry or unit written here would name a program that cannot run at every later logon.
        EXPECT_FALSE(QFile::exists(AgentAutostartPath()));
        EXPECT_FALSE(QFile::exists(AgentUnitPath()));
    }
}

TEST_F(AgentStartTest, AnAnsweringAgentIsNotStartedAgainButStartsAtTheNextLogon)
{
    // A missing program is no failure while an agent answers.
    Env.Set("VELKOR_SCHEDULER_AGENT", Dir + QStringLiteral("/none"));
    // Old text, to show that a success clears the error.
    QString error = QStringLiteral("old");
    EXPECT_EQ(EnsureAgentWith([] { return true; }, 1000, error), 0u);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(AgentAutostartPath()));

    // The autostart entry is written; the recording agent is not started.
    const QString agent = WriteRecordingAgent(Dir);
    Env.Set("VELKOR_SCHEDULER_AGENT", agent);
    EXPECT_EQ(EnsureAgentWith([] { return true; }, 1000, error), 0u);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(ReadText(AgentAutostartPath()), AgentAutostartText(agent));
    EXPECT_FALSE(QFile::exists(Dir + QStringLiteral("/started")));
}

TEST_F(AgentStartTest, WithAUserManagerAnAnsweringAgentStillGetsItsUnitEnabled)
{
    // Has to come before EnsureAgentWith, which finds the manager through the bus address set
    // here.
    ASSERT_NO_FATAL_FAILURE(StartUserManager());
    const QString agent = Dir + QStringLiteral("/VlScheduler");
    test::WriteBytes(agent, "#!/bin/sh\n");
    chmod(QFile::encodeName(agent).constData(), 0755);
    Env.Set("VELKOR_SCHEDULER_AGENT", agent);
    // An entry of ours from a start without the manager goes; another
    // program's entry of the same name stays.
    test::PutFile(AgentAutostartPath(), AgentAutostartText(agent).toUtf8());
    QString error;
    ASSERT_EQ(EnsureAgentWith([] { return true; }, 1000, error), 0u) << error.toStdString();
    EXPECT_EQ(ReadText(AgentUnitPath()), AgentUnitText(agent));
    EXPECT_FALSE(QFile::exists(AgentAutostartPath()));
    // There is no StartUnit because the agent answers already; enabling the unit is for the next
    // logon.
    EXPECT_EQ(Mock->TakeCalls(), (QStringList{QStringLiteral("Reload"),
                                              QStringLiteral("EnableUnitFiles velkor-scheduler.service false true")}));

    // Same path, but a text that Velkor does not write, so the unit taking over must not remove
    // it.
    test::PutFile(AgentAutostartPath(), "[Desktop Entry]\nName=Something else\n");
    ASSERT_EQ(EnsureAgentWith([] { return true; }, 1000, error), 0u) << error.toStdString();
    EXPECT_TRUE(QFile::exists(AgentAutostartPath()));
}

TEST_F(AgentStartTest, DetachedStartReportsAProgramThatCannotRun)
{
    const QString plain = Dir + QStringLiteral("/plain file");
    test::WriteBytes(plain, "#!/bin/sh\n");
    const struct {
        QString Program;
        uint32_t Code;
    } cases[] = {{Dir + QStringLiteral("/none"), ERROR_FILE_NOT_FOUND}, {plain, ERROR_ACCESS_DENIED}};
    for (const auto &c : cases) {
        // Starts at -1 and must still be -1 after a failure, so that the caller has nothing to
        // close.
        int fd = -1;
        bool ended = false;
        QString error;
        EXPECT_EQ(StartDetached(c.Program, fd, ended, error), c.Code) << c.Program.toStdString();
        EXPECT_EQ(fd, -1);
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(AgentStartTest, WaitEndsWhenTheProcessEnds)
{
    int fd = -1;
    bool ended = false;
    QString error;
    ASSERT_EQ(StartDetached(QStringLiteral("/bin/true"), fd, ended, error), 0u) << error.toStdString();
    // /bin/true can be over before StartDetached returns, which then reports it through ended and
    // leaves nothing to wait for. Otherwise the wait watches fd, and as its limit is 30 seconds,
    // awEnded shows that the end of the process was seen.
    const TAgentWait wait = ended ? TAgentWait::awEnded : WaitForAgent([] { return false; }, Runtime, fd, 30000);
    // The descriptor belongs to the caller, who has to close it.
    if (fd >= 0)
        close(fd);
    EXPECT_EQ(wait, TAgentWait::awEnded);
}

TEST_F(AgentStartTest, WaitAnswersWhenTheAgentShowsUpAndTimesOutOtherwise)
{
    const QString socket = Runtime + QStringLiteral("/scheduler.sock");
    // Creates the file while the main thread is already waiting, so the wait has to notice a
    // change in the folder or look again.
    std::thread agent([&] {
        QThread::msleep(100);
        test::WriteBytes(socket, "");
    });
    // An fd of -1 means that there is no process to watch; only the condition and the time limit
    // can end the wait.
    EXPECT_EQ(WaitForAgent([&] { return QFile::exists(socket); }, Runtime, -1, 10000), TAgentWait::awAnswered);
    agent.join();

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(WaitForAgent([] { return false; }, Runtime, -1, 300), TAgentWait::awTimeout);
    // 10 ms less than the limit leave room for rounding in the timers.
    EXPECT_GE(timer.elapsed(), 290);
}

TEST_F(AgentStartTest, WithAUserManagerTheUnitIsWrittenEnabledAndStarted)
{
    ASSERT_NO_FATAL_FAILURE(StartUserManager());
    const QString agent = Dir + QStringLiteral("/my bin/VlScheduler");
    test::PutFile(agent, "#!/bin/sh\n");
    chmod(QFile::encodeName(agent).constData(), 0755);
    Env.Set("VELKOR_SCHEDULER_AGENT", agent);

    QString error;
    // The recorded StartUnit call counts as the answer, so the call succeeds only if the manager
    // was really asked to start the unit.
    ASSERT_EQ(EnsureAgentWith([&] { return Mock->Started(); }, 5000, error), 0u) << error.toStdString();
    EXPECT_EQ(ReadText(AgentUnitPath()), AgentUnitText(agent));
    EXPECT_FALSE(QFile::exists(AgentAutostartPath()));
    // The order is part of the check: the manager must read the new file with Reload before it can
    // enable and start the unit by name.
    EXPECT_EQ(Mock->TakeCalls(), (QStringList{QStringLiteral("Reload"),
                                              QStringLiteral("EnableUnitFiles velkor-scheduler.service false true"),
                                              QStringLiteral("StartUnit velkor-scheduler.service replace")}));

    // The unit as it is: reloaded all the same, the manager may not have
    // read it yet.
    ASSERT_EQ(EnsureAgentWith([&] { return Mock->Started(); }, 5000, error), 0u) << error.toStdString();
    // TakeCalls emptied the list above, so these three calls all come from the second run.
    EXPECT_EQ(Mock->TakeCalls(), (QStringList{QStringLiteral("Reload"),
                                              QStringLiteral("EnableUnitFiles velkor-scheduler.service false true"),
                                              QStringLiteral("StartUnit velkor-scheduler.service replace")}));

    // The manager's refusal is the reason given.
    Mock->SetFailStart(QStringLiteral("org.freedesktop.systemd1.UnitFailed"));
    EXPECT_EQ(EnsureAgentWith([] { return false; }, 5000, error), uint32_t(ERROR_SERVICE_NOT_ACTIVE));
    // The method's name stands before the manager's own message, so the text tells which step was
    // refused.
    EXPECT_TRUE(error.contains(QStringLiteral("StartUnit: Unit velkor-scheduler.service failed."))) << error.toStdString();
}

// A unit that an installation put where the user manager looks is used:
// none of ours goes into the user's folder. One that starts another agent
// is no such unit.
TEST_F(AgentStartTest, AnInstalledUnitOfThisAgentIsUsedAsItIs)
{
    ASSERT_NO_FATAL_FAILURE(StartUserManager());
    const QString agent = Dir + QStringLiteral("/libexec/velkor/VlScheduler");
    test::PutFile(agent, "#!/bin/sh\n");
    chmod(QFile::encodeName(agent).constData(), 0755);
    Env.Set("VELKOR_SCHEDULER_AGENT", agent);
    // Takes the place of the system's data folders, so a unit installed on the machine that runs
    // the test cannot be found there.
    const QString data = Dir + QStringLiteral("/share");
    Env.Set("XDG_DATA_DIRS", data);
    const QString installed = data + QStringLiteral("/systemd/user/velkor-scheduler.service");
    // An own unit written earlier for another agent (the build folder)
    // would shadow the installed one: it goes.
    const struct {
        QString Agent;
        bool OwnUnit;
        bool EarlierOwnUnit;
    } cases[] = {{Dir + QStringLiteral("/other/VlScheduler"), true, false},
                 {agent, false, false},
                 {agent, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Agent.toStdString() + (c.EarlierOwnUnit ? " after an own unit" : ""));
        QFile::remove(AgentUnitPath());
        if (c.EarlierOwnUnit)
            test::PutFile(AgentUnitPath(), AgentUnitText(Dir + QStringLiteral("/build/bin/VlScheduler")).toUtf8());
        test::PutFile(installed, AgentUnitText(c.Agent).toUtf8());
        // Gives the path of a unit that starts this very agent, or an empty string when there is
        // none.
        EXPECT_EQ(InstalledAgentUnit(agent), c.OwnUnit ? QString() : installed);
        QString error;
        ASSERT_EQ(EnsureAgentWith([&] { return Mock->Started(); }, 5000, error), 0u) << error.toStdString();
        EXPECT_EQ(QFile::exists(AgentUnitPath()), c.OwnUnit);
        // The calls are the same in all cases, since the manager is given the unit's name and not
        // its path.
        EXPECT_EQ(Mock->TakeCalls(), (QStringList{QStringLiteral("Reload"),
                                                  QStringLiteral("EnableUnitFiles velkor-scheduler.service false true"),
                                                  QStringLiteral("StartUnit velkor-scheduler.service replace")}));
    }
}

// A unit or entry of the user's own under the agent's name: one edited
// with "systemctl --user edit --full" (the same first lines, a line more),
// one an earlier Velkor wrote and the user changed, or a link into the
// user's dotfiles. None is replaced, none written through, and the agent
// starts through its autostart entry and a start of its own, said on
// stderr. A unit Velkor wrote, in this form or an earlier one, for this
// or another agent, is still brought up to date and started.
TEST_F(AgentStartTest, OnlyAUnitVelkorWroteIsReplacedAndNeverThroughALink)
{
    ASSERT_NO_FATAL_FAILURE(StartUserManager());
    const QString agent = WriteRecordingAgent(Dir);
    const QString marker = Dir + QStringLiteral("/started");
    Env.Set("VELKOR_SCHEDULER_AGENT", agent);
    const QString unit = AgentUnitPath();
    const QString dotfiles = Dir + QStringLiteral("/dotfiles/velkor-scheduler.service");
    const QByteArray ours = AgentUnitText(agent).toUtf8();
    const QByteArray other = AgentUnitText(Dir + QStringLiteral("/build/bin/VlScheduler")).toUtf8();
    // Only one line is added and the start of the text stays the same, so a comparison of the
    // first lines alone would take it for one of ours.
    QByteArray edited = ours;
    edited.replace("KillMode=process\n", "KillMode=process\nEnvironment=LANG=de_DE.UTF-8\n");
    QByteArray earlierForm = other;
    earlierForm.replace("KillMode=process\n", "");
    // The link leads to the same text that is replaced in the case "ours for another agent". The
    // text is therefore no reason to keep it; only the link is.
    const struct {
        const char *Name;
        QByteArray Unit;     // the unit file's text (through the link when Link)
        bool Link;
        bool Replaced;
    } cases[] = {
        {"edited with systemctl edit --full", edited, false, false},
        {"ours with a line removed", QByteArray(ours).replace("Restart=on-failure\n", ""), false, false},
        {"a link to a unit of the same text", other, true, false},
        {"ours for another agent", other, false, true},
        {"ours in the form without KillMode", earlierForm, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes a link itself and not the file it leads to.
        QFile::remove(unit);
        QFile::remove(AgentAutostartPath());
        QFile::remove(marker);
        if (c.Link) {
            test::PutFile(dotfiles, c.Unit);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(unit).path()));
            ASSERT_EQ(symlink(QFile::encodeName(dotfiles).constData(), QFile::encodeName(unit).constData()), 0);
        } else {
            test::PutFile(unit, c.Unit);
        }
        QString error;
        TStderrCapture err(Dir + QStringLiteral("/stderr.txt"));
        // True for either way of starting: the manager's StartUnit call, or the record of the
        // script that was started directly. The checks below tell which one it was.
        ASSERT_EQ(EnsureAgentWith([&] { return Mock->Started() || QFile::exists(marker); }, 5000, error), 0u)
            << error.toStdString();
        // Taken before the checks, so stderr is back in place when they run.
        const QString said = err.Text();
        if (c.Replaced) {
            EXPECT_EQ(ReadText(unit), QString::fromUtf8(ours));
            EXPECT_FALSE(QFile::exists(AgentAutostartPath()));
            EXPECT_EQ(Mock->TakeCalls(),
                      (QStringList{QStringLiteral("Reload"), QStringLiteral("EnableUnitFiles velkor-scheduler.service false true"),
                                   QStringLiteral("StartUnit velkor-scheduler.service replace")}));
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            // No temporary file of the write is left beside it.
            EXPECT_EQ(QDir(QFileInfo(unit).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("velkor-scheduler.service")});
            continue;
        }
        EXPECT_EQ(QFileInfo(unit).isSymLink(), c.Link);
        // For a link the target is read, which shows that nothing was written through it.
        EXPECT_EQ(test::ReadBytes(c.Link ? dotfiles : unit), c.Unit);
        // Neither enabled nor started: it is not known to start this agent.
        EXPECT_EQ(Mock->TakeCalls(), QStringList());
        EXPECT_EQ(ReadText(AgentAutostartPath()), AgentAutostartText(agent));
        EXPECT_TRUE(WaitUntil([&] { return QFile::exists(marker); }));
        // The message has to name the file and the reason, which differs between a link and a
        // changed text.
        EXPECT_TRUE(said.contains(QStringLiteral("\"%1\" is left as it is: %2")
                                      .arg(unit, c.Link ? QStringLiteral("it is a link")
                                                        : QStringLiteral("Velkor did not write it"))))
            << said.toStdString();
        EXPECT_TRUE(said.contains(AgentAutostartPath())) << said.toStdString();
    }
}

// Beside an installed unit, a unit in the user's folder shadows it: one of
// ours goes, but the user's own (an edited copy, or a link) is the user's
// change of the installed one and stays, and the manager starts it.
TEST_F(AgentStartTest, BesideAnInstalledUnitOnlyOurOwnUnitIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(StartUserManager());
    const QString agent = Dir + QStringLiteral("/libexec/velkor/VlScheduler");
    test::PutFile(agent, "#!/bin/sh\n");
    chmod(QFile::encodeName(agent).constData(), 0755);
    Env.Set("VELKOR_SCHEDULER_AGENT", agent);
    const QString data = Dir + QStringLiteral("/share");
    Env.Set("XDG_DATA_DIRS", data);
    test::PutFile(data + QStringLiteral("/systemd/user/velkor-scheduler.service"), AgentUnitText(agent).toUtf8());
    const QString unit = AgentUnitPath();
    const QString dotfiles = Dir + QStringLiteral("/dotfiles/velkor-scheduler.service");
    QByteArray edited = AgentUnitText(agent).toUtf8();
    edited.replace("Restart=on-failure\n", "Restart=always\nNice=10\n");
    // The link leads to exactly the text Velkor writes for this agent, so only its being a link
    // can keep it.
    const struct {
        const char *Name;
        QByteArray Unit;
        bool Link;
    } cases[] = {{"edited with systemctl edit --full", edited, false}, {"a link", AgentUnitText(agent).toUtf8(), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(unit);
        if (c.Link) {
            test::PutFile(dotfiles, c.Unit);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(unit).path()));
            ASSERT_EQ(symlink(QFile::encodeName(dotfiles).constData(), QFile::encodeName(unit).constData()), 0);
        } else {
            test::PutFile(unit, c.Unit);
        }
        QString error;
        ASSERT_EQ(EnsureAgentWith([&] { return Mock->Started(); }, 5000, error), 0u) << error.toStdString();
        EXPECT_EQ(QFileInfo(unit).isSymLink(), c.Link);
        // Reading follows the link, so this compares the user's text in both cases.
        EXPECT_EQ(test::ReadBytes(unit), c.Unit);
        // Unlike the case without an installed unit, the user's own unit does not keep the manager
        // from being used here.
        EXPECT_EQ(Mock->TakeCalls(), (QStringList{QStringLiteral("Reload"),
                                                  QStringLiteral("EnableUnitFiles velkor-scheduler.service false true"),
                                                  QStringLiteral("StartUnit velkor-scheduler.service replace")}));
    }
}

// The autostart entry likewise: the user's own (an entry with a delay
// added, or a link) is neither replaced nor removed for the unit; the
// agent starts all the same, and stderr says why the entry stays.
TEST_F(AgentStartTest, OnlyAnAutostartEntryVelkorWroteIsReplacedOrRemoved)
{
    const QString agent = WriteRecordingAgent(Dir);
    const QString marker = Dir + QStringLiteral("/started");
    Env.Set("VELKOR_SCHEDULER_AGENT", agent);
    const QString entry = AgentAutostartPath();
    const QString dotfiles = Dir + QStringLiteral("/dotfiles/velkor-scheduler.desktop");
    // A single line added at the end is enough to make the entry the user's own.
    const QByteArray delayed = AgentAutostartText(agent).toUtf8() + "X-GNOME-Autostart-Delay=30\n";
    const QByteArray other = AgentAutostartText(Dir + QStringLiteral("/build/bin/VlScheduler")).toUtf8();
    const struct {
        const char *Name;
        QByteArray Entry;
        bool Link;
        bool Ours;
    } cases[] = {
        {"with a delay added", delayed, false, false},
        {"a link", other, true, false},
        {"ours for another agent", other, false, true},
    };
    // The parameter is auto because the struct of the cases has no name. An ASSERT in here leaves
    // only the lambda, hence the ASSERT_NO_FATAL_FAILURE around each call.
    const auto put = [&](const auto &c) {
        QFile::remove(entry);
        if (c.Link) {
            test::PutFile(dotfiles, c.Entry);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
            ASSERT_EQ(symlink(QFile::encodeName(dotfiles).constData(), QFile::encodeName(entry).constData()), 0);
        } else {
            test::PutFile(entry, c.Entry);
        }
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(put(c));
        QFile::remove(marker);
        QString error;
        TStderrCapture err(Dir + QStringLiteral("/stderr.txt"));
        ASSERT_EQ(EnsureAgentWith([&] { return QFile::exists(marker); }, 5000, error), 0u) << error.toStdString();
        const QString said = err.Text();
        // The notice must appear for an entry that is kept and be absent for one that is replaced.
        EXPECT_EQ(said.contains(QStringLiteral("\"%1\" is left as it is").arg(entry)), !c.Ours) << said.toStdString();
        if (c.Ours) {
            EXPECT_EQ(ReadText(entry), AgentAutostartText(agent));
        } else {
            EXPECT_EQ(QFileInfo(entry).isSymLink(), c.Link);
            EXPECT_EQ(test::ReadBytes(entry), c.Entry);
        }
    }

    // With a user manager the unit takes over: only an entry of ours goes.
    ASSERT_NO_FATAL_FAILURE(StartUserManager());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(put(c));
        QString error;
        EXPECT_EQ(EnsureAgentWith([] { return true; }, 1000, error), 0u) << error.toStdString();
        // QFileInfo::exists follows a link, so for the link case it also shows that the target is
        // still there.
        EXPECT_EQ(QFileInfo::exists(entry), !c.Ours);
        if (!c.Ours) {
            EXPECT_EQ(test::ReadBytes(entry), c.Entry);
        }
    }
}

// A unit folder holding a FIFO under the unit's name neither blocks the
// look-up nor counts as an installed unit.
TEST_F(AgentStartTest, AFifoInAUnitFolderIsNoInstalledUnit)
{
    const QString agent = Dir + QStringLiteral("/libexec/velkor/VlScheduler");
    const QString data = Dir + QStringLiteral("/share");
    Env.Set("XDG_DATA_DIRS", data);
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/systemd/user")));
    const QString fifo = data + QStringLiteral("/systemd/user/velkor-scheduler.service");
    // Opening a FIFO to read normally blocks until a writer comes, and there is none here, so a
    // look-up that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(InstalledAgentUnit(agent), QString());
}

TEST_F(AgentStartTest, AStartedUnitThatNeverAnswersTimesOut)
{
    ASSERT_NO_FATAL_FAILURE(StartUserManager());
    const QString agent = Dir + QStringLiteral("/VlScheduler");
    // Has to be executable, or the call would fail before the manager is asked at all.
    test::WriteBytes(agent, "#!/bin/sh\n");
    chmod(QFile::encodeName(agent).constData(), 0755);
    Env.Set("VELKOR_SCHEDULER_AGENT", agent);
    QString error;
    EXPECT_EQ(EnsureAgentWith([] { return false; }, 300, error), uint32_t(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_TRUE(error.contains(QStringLiteral("did not answer within 0.3 seconds"))) << error.toStdString();
    // The manager started the unit, so the error points to the journal, where the unit's output
    // would be.
    EXPECT_TRUE(error.contains(QStringLiteral("journalctl --user -u velkor-scheduler.service"))) << error.toStdString();
}

} // namespace vl

#include "AgentStartTest.moc"
