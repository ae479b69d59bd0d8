// Journeys through the real Velkor program on a real X server with a window
// manager: what modality, activation and input delivery do can only be seen
// there, never on the offscreen platform. Each journey starts the program on
// a desktop of its own, works its windows by clicks and keys, and ends with
// the program's own exit, leaving no lock file behind.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "ftp/FtpPeers.h"
#include "ftp/PeerParams.h"
#include "tasks/CleanUpTaskWriter.h"
#include "tasks/RestoreTaskWriter.h"
#include "tasks/VerifyTaskWriter.h"
#include "x11/X11Desktop.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

const QString kEditor = QStringLiteral("Configure backup task");
// The progress window's caption: "<program> => <task>".
const QString kProgress = QStringLiteral(" => ");
const QString kButton = QStringLiteral("push button");

class JourneyTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        Desktop = std::make_unique<TX11Desktop>(Root);
        const QString failure = Desktop->Start();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        WriteTree(Src, SampleTree());
    }
    void TearDown() override
    {
        // Whatever the journey left running ends here.
        Desktop.reset();
        RunJobTest::TearDown();
    }

    // The switches of every start: settings and logs in the test's folders.
    QStringList ProgramArgs(const QStringList &AArgs) const
    {
        return AArgs + QStringList{QStringLiteral("/ini:") + Settings + QStringLiteral("/Velkor.ini"),
                                   QStringLiteral("/logdir:") + Logs};
    }

    // Waits for the status page of a run: its Done button shows.
    void WaitStatusPage() const
    {
        ASSERT_TRUE(PollFor([this] { return !Desktop->FindControl(kProgress, kButton, QStringLiteral("Done")).isEmpty(); }))
            << "no status page";
    }

    // Types AFile over the name the save dialog with ATitle proposes, and
    // saves.
    void SaveAs(const QString &ATitle, const QString &AFile) const
    {
        ASSERT_TRUE(Desktop->Click(ATitle, QStringLiteral("text"), QStringLiteral("File name")));
        ASSERT_TRUE(Desktop->Key(ATitle, QStringLiteral("ctrl+a")));
        ASSERT_TRUE(Desktop->Type(ATitle, AFile));
        ASSERT_TRUE(Desktop->Click(ATitle, kButton, QStringLiteral("OK")));
    }

    // The program has ended and left no lock file in any folder it uses.
    void ExpectNoLockLeft() const
    {
        QDirIterator it(TestRoot(), {QString::fromLatin1(kLockFileName)}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ADD_FAILURE() << "lock file left: " << it.next().toStdString();
    }

    QString Root;
    std::unique_ptr<TX11Desktop> Desktop;
};

// How the user (or the system) ends a finished run's status page.
struct TPageEnd {
    const char *Name;
    std::function<void(JourneyTest &, TX11Desktop &)> End;
};

void PrintTo(const TPageEnd &AEnd, std::ostream *AOut)
{
    *AOut << AEnd.Name;
}

class BackupFromTaskWindow : public JourneyTest, public ::testing::WithParamInterface<TPageEnd> {};

// A backup started from the task window, which is modal: its progress
// window must take input, so the status page ends and the run releases
// the lock; then the task window closes and the program ends.
TEST_P(BackupFromTaskWindow, StatusPageEndsAndProgramExits)
{
    const QString task = MakeTask(QStringLiteral("Daily"));
    Desktop->StartVelkor(ProgramArgs({QStringLiteral("/edit"), task}));
    ASSERT_TRUE(Desktop->Click(kEditor, kButton, QStringLiteral("Start backup")));
    WaitStatusPage();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Describe(DestView(Dest + Src)), Describe(SampleTree()));

    GetParam().End(*this, *Desktop);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
    ExpectNoLockLeft();
    EXPECT_FALSE(ReadIfExists(TaskLog(task)).isEmpty()) << "no task log";
}

// The page ends by the user, then the task window is closed.
void EndPageAndCloseEditor(TX11Desktop &ADesktop, const std::function<bool()> &AEndPage)
{
    ASSERT_TRUE(AEndPage());
    ASSERT_TRUE(ADesktop.WaitWindowGone(kProgress)) << "the status page did not end";
    ASSERT_TRUE(ADesktop.Click(kEditor, kButton, QStringLiteral("Close")));
}

INSTANTIATE_TEST_SUITE_P(
    X11, BackupFromTaskWindow,
    ::testing::Values(
        TPageEnd{"DoneButton",
                 [](JourneyTest &, TX11Desktop &d) {
                     EndPageAndCloseEditor(d, [&d] { return d.Click(kProgress, kButton, QStringLiteral("Done")); });
                 }},
        TPageEnd{"ReturnKey",
                 [](JourneyTest &, TX11Desktop &d) {
                     EndPageAndCloseEditor(d, [&d] { return d.Key(kProgress, QStringLiteral("Return")); });
                 }},
        TPageEnd{"CloseBox",
                 [](JourneyTest &, TX11Desktop &d) {
                     // The window manager's close, as Alt+F4 or a task bar's
                     // close ask it. Asked directly: a key the manager
                     // binds was now and then delivered to the window
                     // instead, on a server the tests share with others.
                     EndPageAndCloseEditor(d, [&d] { return d.CloseByWindowManager(kProgress); });
                 }},
        TPageEnd{"Sigterm",
                 [](JourneyTest &, TX11Desktop &d) {
                     // A scheduler or the session asks the program to end.
                     ASSERT_EQ(::kill(pid_t(d.Velkor().processId()), SIGTERM), 0);
                 }}),
    [](const ::testing::TestParamInfo<TPageEnd> &AInfo) { return std::string(AInfo.param.Name); });

// The launcher entry (the task bar's or dock's icon) shows how far a run
// is: a progress value goes out on the desktop's session bus while the
// progress window shows the run, before its status page is ended.
TEST_F(JourneyTest, LauncherEntryShowsTheProgressOfARun)
{
    QProcess monitor;
    monitor.setProcessEnvironment(Desktop->Environment());
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"),
                   QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'")});
    ASSERT_TRUE(monitor.waitForStarted()) << "dbus-monitor (package dbus-bin) did not start";
    const auto stopMonitor = qScopeGuard([&monitor] {
        monitor.kill();
        monitor.waitForFinished();
    });
    // It listens once the bus has told it its name.
    QByteArray heard;
    ASSERT_TRUE(PollFor([&] {
        heard += monitor.readAll();
        return heard.contains("NameAcquired") || heard.contains("NameLost");
    }, 20000)) << heard.toStdString();

    const QString task = MakeTask(QStringLiteral("Daily"));
    Desktop->StartVelkor(ProgramArgs({QStringLiteral("/edit"), task}));
    ASSERT_TRUE(Desktop->Click(kEditor, kButton, QStringLiteral("Start backup")));
    WaitStatusPage();
    if (HasFatalFailure())
        return;
    static const QRegularExpression value(QStringLiteral("string \"progress\"\\s*variant\\s+double ([-0-9.e+]+)"));
    QList<double> values;
    ASSERT_TRUE(PollFor([&] {
        heard += monitor.readAll();
        values.clear();
        for (auto it = value.globalMatch(QString::fromUtf8(heard)); it.hasNext();)
            values << it.next().captured(1).toDouble();
        return !values.isEmpty();
    }, 10000)) << "no progress value on the launcher entry:\n" << heard.toStdString();
    for (double v : values) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    EndPageAndCloseEditor(*Desktop, [this] { return Desktop->Click(kProgress, kButton, QStringLiteral("Done")); });
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
}

// The backup a task of the wizard's default method made: the one drive
// folder in ADest holds the source folder at its full path.
TTree DriveFolderView(const QString &ADest, const QString &ASource)
{
    const QStringList drives = QDir(ADest).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(drives.size(), 1) << drives.join(QLatin1Char(' ')).toStdString();
    return drives.isEmpty() ? TTree() : DestView(ADest + QLatin1Char('/') + drives.first() + ASource);
}

// A first start as a new user meets it: the backup wizard makes a task from
// a folder of documents to a backup folder, page by page; the task window
// it opens runs the task, whose status page ends with Done; the program
// ends once its windows are closed.
TEST_F(JourneyTest, WizardTaskRunsFromTaskWindow)
{
    const QString source = Root + QStringLiteral("/home/Documents/Work");
    WriteTree(source, SampleTree());
    const QString task = Tasks + QStringLiteral("/Wizard.buj");
    const QString wizard = QStringLiteral("Backup wizard");
    const QString next = QStringLiteral("Next");
    Desktop->StartVelkor(ProgramArgs({}));

    ASSERT_TRUE(Desktop->Click(wizard, kButton, QStringLiteral("Start wizard")));
    // Destination page: the folder typed over whatever its box proposes.
    ASSERT_TRUE(Desktop->Click(wizard, QStringLiteral("text"), QStringLiteral("Destination directory")));
    ASSERT_TRUE(Desktop->Key(wizard, QStringLiteral("ctrl+a")));
    ASSERT_TRUE(Desktop->Type(wizard, Dest));
    ASSERT_TRUE(Desktop->Click(wizard, kButton, next));
    // Directories page: the folder picker opens on the documents folder,
    // where typing a name selects that folder.
    ASSERT_TRUE(Desktop->Click(wizard, kButton, QStringLiteral("Select and add another directory")));
    const QString picker = QStringLiteral("Select directory to be backed up");
    ASSERT_FALSE(Desktop->WaitWindow(picker).isEmpty()) << "no folder picker";
    ASSERT_TRUE(Desktop->Type(picker, QStringLiteral("Work")));
    ASSERT_TRUE(Desktop->Click(picker, kButton, QStringLiteral("Select")));
    ASSERT_TRUE(Desktop->WaitWindowGone(picker));
    ASSERT_TRUE(Desktop->Click(wizard, kButton, next));
    // Method page: plain copies, so the backup compares with the source.
    ASSERT_TRUE(Desktop->Click(wizard, QStringLiteral("radio button"), QStringLiteral("Copy without compression")));
    ASSERT_TRUE(Desktop->Click(wizard, kButton, next));
    // Schedule page: no schedule, as it opens; Done asks where the task goes.
    ASSERT_TRUE(Desktop->Click(wizard, kButton, QStringLiteral("Done")));
    SaveAs(QStringLiteral("Save current task"), task);
    if (HasFatalFailure())
        return;

    // The task window shows the new task, saved with the chosen folders.
    ASSERT_FALSE(Desktop->WaitWindow(kEditor).isEmpty()) << "no task window after the wizard";
    ASSERT_TRUE(QFileInfo::exists(task)) << "no task file";
    {
        TBackupForm f;
        ASSERT_TRUE(f.LoadTask(task, true, TInteraction::iaNone));
        EXPECT_EQ(f.BuZiel.Text(), Dest);
        ASSERT_EQ(f.SelectedDirBox.Count(), 1);
        // The whole folder with all its subfolders.
        EXPECT_EQ(f.SelectedDirBox.Strings(0), source + QStringLiteral(" [all]"));
    }

    ASSERT_TRUE(Desktop->Click(kEditor, kButton, QStringLiteral("Start backup")));
    WaitStatusPage();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Describe(DriveFolderView(Dest, source)), Describe(SampleTree()));
    EndPageAndCloseEditor(*Desktop, [this] { return Desktop->Click(kProgress, kButton, QStringLiteral("Done")); });
    if (HasFatalFailure())
        return;
    // The control panel follows the task window and closes with Esc.
    ASSERT_TRUE(Desktop->Key(QStringLiteral("Control Panel"), QStringLiteral("Escape")));
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
    ExpectNoLockLeft();
}

// A window manager slow to place a window the program has just shown: the
// program names where a control lies on the screen before the manager has
// put the window there, framed. The click must still take the control.
TEST_F(JourneyTest, ClickTakesAControlOfAWindowPlacedLate)
{
    const pid_t wm = pid_t(Desktop->WindowManagerPid());
    ASSERT_GT(wm, 0);
    ASSERT_EQ(::kill(wm, SIGSTOP), 0);
    const auto resume = qScopeGuard([wm] { ::kill(wm, SIGCONT); });
    const QString wizard = QStringLiteral("Backup wizard");
    Desktop->StartVelkor(ProgramArgs({}));
    // The program shows its window; the manager has not mapped it yet.
    ASSERT_TRUE(PollFor([&] { return !Desktop->FindControl(wizard, kButton, QStringLiteral("Start wizard")).isEmpty(); }));
    ASSERT_TRUE(Desktop->Windows(wizard).isEmpty());
    // The manager goes on while the click waits for the window to show.
    QTimer::singleShot(1000, [wm] { ::kill(wm, SIGCONT); });
    ASSERT_TRUE(Desktop->Click(wizard, kButton, QStringLiteral("Start wizard")));
    EXPECT_TRUE(PollFor([&] {
        return !Desktop->FindControl(wizard, QStringLiteral("text"), QStringLiteral("Destination directory")).isEmpty();
    })) << "the click did not reach the button";
    // The wizard closed, the control panel follows and closes with Esc.
    ASSERT_TRUE(Desktop->CloseByWindowManager(wizard));
    ASSERT_TRUE(Desktop->Key(QStringLiteral("Control Panel"), QStringLiteral("Escape")));
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
}

// The desktop's X server outlives the moment its last client leaves: a
// client that has just connected (the window manager at the desktop's
// start, while a tool asks whether it is up) must still be let in, never
// dropped by a server that starts afresh.
TEST(X11Desktop, ConnectionBeingMadeOutlivesTheLastClientLeaving)
{
    TX11Desktop desktop(MakeTempDir(QStringLiteral("env")));
    const QString failure = desktop.StartServer();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // A client connects but has not yet said who it is...
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = "/tmp/.X11-unix/X" + desktop.Display().mid(1).toLatin1();
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0) << std::strerror(errno);
    // (The server takes it in meanwhile.)
    QThread::msleep(200);
    // ...while another comes and goes, the last one to leave.
    QProcess tool;
    tool.setProcessEnvironment(desktop.Environment());
    tool.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    ASSERT_TRUE(tool.waitForFinished(kJourneyWaitMs));
    ASSERT_EQ(tool.exitCode(), 0);

    // The first goes on with its setup (little-endian, protocol 11.0, the
    // desktop's cookie) and is let in.
    QFile authority(desktop.AuthorityFile());
    ASSERT_TRUE(authority.open(QIODevice::ReadOnly));
    const QByteArray cookie = authority.readAll().right(16);
    const QByteArray name("MIT-MAGIC-COOKIE-1");
    QByteArray setup("l\0", 2);
    for (const int v : {11, 0, int(name.size()), int(cookie.size()), 0})
        setup.append(char(v & 0xFF)).append(char(v >> 8));
    setup.append(name).append(QByteArray((4 - name.size() % 4) % 4, '\0')).append(cookie);
    ASSERT_EQ(::write(fd, setup.constData(), size_t(setup.size())), setup.size());
    pollfd pfd{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, kJourneyWaitMs), 1) << "no answer";
    char status = -1;
    EXPECT_EQ(::read(fd, &status, 1), 1) << "the server dropped the connection";
    EXPECT_EQ(status, 1) << "the server refused the connection";
}

// "Show log" in the task window, which is modal: the log viewer it opens
// takes input above it and closes by its own button; the task window then
// closes and the program ends.
TEST_F(JourneyTest, ShowLogFromTaskWindowOpensAUsableViewer)
{
    const QString task = MakeTask(QStringLiteral("Daily"));
    ASSERT_EQ(Run(task).Exit, 0);
    ASSERT_TRUE(QFileInfo::exists(TaskLog(task))) << "no task log to show";
    Desktop->StartVelkor(ProgramArgs({QStringLiteral("/edit"), task}));
    ASSERT_TRUE(Desktop->Click(kEditor, kButton, QStringLiteral("Show log")));
    const QString viewer = QStringLiteral("Show log file");
    ASSERT_FALSE(Desktop->WaitWindow(viewer).isEmpty()) << "no log viewer";
    ASSERT_TRUE(Desktop->Click(viewer, kButton, QStringLiteral("Close")));
    ASSERT_TRUE(Desktop->WaitWindowGone(viewer)) << "the viewer took no click";
    ASSERT_TRUE(Desktop->Click(kEditor, kButton, QStringLiteral("Close")));
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
    ExpectNoLockLeft();
}

// A restore, verify or cleanup task opened by its file: the task window,
// its start button, the window that confirms the files when there is one,
// and what the finished run must have left.
class ToolTaskWindow;
struct TToolJourney {
    const char *Name;
    std::function<QString(ToolTaskWindow &)> MakeTask; // the task file
    QString Window;
    QString StartButton;
    QString ConfirmWindow; // empty: the run starts at once
    std::function<void(ToolTaskWindow &)> Check;
};

void PrintTo(const TToolJourney &AJourney, std::ostream *AOut)
{
    *AOut << AJourney.Name;
}

class ToolTaskWindow : public JourneyTest, public ::testing::WithParamInterface<TToolJourney> {
public:
    using RunJobTest::SampleTree;
    using RunJobTest::Src;
    using RunJobTest::Tasks;
    // A backup of the sample tree, as the tool tasks find it.
    QString Backup()
    {
        EXPECT_EQ(Run(MakeTask(QStringLiteral("Daily"))).Exit, 0);
        return Dest + Src;
    }
    // The lines the task's log holds, and its status line.
    QString StatusLine(const QString &ATask) const
    {
        const QString log = QString::fromUtf8(ReadIfExists(TaskLog(ATask))).remove(QLatin1Char('\r'));
        return LineStarting(log, QStringLiteral("  Status: "));
    }
    QString Target = MakeTempDir(QStringLiteral("target"));
    QString Clean = MakeTempDir(QStringLiteral("clean"));
    QString TaskFile;
};

// The task window is as modal as the backup task window: the run it starts
// shows a status page that takes Done, the run's log is complete, and the
// program ends once its windows are closed.
TEST_P(ToolTaskWindow, RunsAndProgramExits)
{
    const TToolJourney &j = GetParam();
    TaskFile = j.MakeTask(*this);
    ASSERT_FALSE(HasFailure());
    Desktop->StartVelkor(ProgramArgs({TaskFile}));
    ASSERT_TRUE(Desktop->Click(j.Window, kButton, j.StartButton));
    if (!j.ConfirmWindow.isEmpty()) {
        ASSERT_TRUE(Desktop->Click(j.ConfirmWindow, kButton, QStringLiteral("Yes")));
    }
    WaitStatusPage();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Desktop->Click(kProgress, kButton, QStringLiteral("Done")));
    ASSERT_TRUE(Desktop->WaitWindowGone(kProgress)) << "the status page did not end";
    // The run ends its log once the status page has gone.
    EXPECT_TRUE(PollFor([this] { return !StatusLine(TaskFile).isEmpty(); })) << "no status line in the log";
    j.Check(*this);

    // The task window closes; the control panel shows at its tool page
    // (no backup wizard, though there is no backup task), and closes with
    // Esc.
    ASSERT_TRUE(Desktop->Click(j.Window, kButton, QStringLiteral("Close")));
    const QString panel = QStringLiteral("Control Panel");
    ASSERT_TRUE(PollFor([&] { return !Desktop->Windows(panel).isEmpty(); }));
    EXPECT_TRUE(Desktop->Windows(QStringLiteral("Backup wizard")).isEmpty());
    ASSERT_TRUE(Desktop->Key(panel, QStringLiteral("Escape")));
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
    ExpectNoLockLeft();
}

INSTANTIATE_TEST_SUITE_P(
    X11, ToolTaskWindow,
    ::testing::Values(
        TToolJourney{"Restore",
                     [](ToolTaskWindow &j) {
                         return WriteRestoreTask(j.Tasks + QStringLiteral("/Rest.rsj"), j.Backup(), j.Target);
                     },
                     QStringLiteral("Restore files from backup"), QStringLiteral("Show selected files"),
                     QStringLiteral("Restore files ["),
                     [](ToolTaskWindow &j) {
                         EXPECT_EQ(Describe(DestView(j.Target)), Describe(j.SampleTree()));
                         EXPECT_TRUE(j.StatusLine(j.TaskFile).startsWith(QStringLiteral("  Status: OK")))
                             << j.StatusLine(j.TaskFile).toStdString();
                     }},
        TToolJourney{"Verify",
                     [](ToolTaskWindow &j) {
                         return WriteVerifyTask(j.Tasks + QStringLiteral("/Ver.vfj"), j.Backup(), j.Src);
                     },
                     QStringLiteral("Verify backed-up files"), QStringLiteral("Verify files"), QString(),
                     [](ToolTaskWindow &j) {
                         EXPECT_EQ(j.StatusLine(j.TaskFile), QStringLiteral("  Status: OK (4 files verified)"));
                     }},
        TToolJourney{"Cleanup",
                     [](ToolTaskWindow &j) {
                         WriteBytes(j.Clean + QStringLiteral("/old.txt"), "old");
                         const timespec old{std::time(nullptr) - 60 * 86400, 0};
                         const timespec times[2] = {old, old};
                         EXPECT_EQ(::utimensat(AT_FDCWD, (j.Clean + QStringLiteral("/old.txt")).toUtf8().constData(),
                                               times, 0),
                                   0);
                         WriteBytes(j.Clean + QStringLiteral("/new.txt"), "new");
                         return WriteCleanUpTask(j.Tasks + QStringLiteral("/Cln.cuj"), j.Clean);
                     },
                     QStringLiteral("Clean up backup directory"), QStringLiteral("Show and delete"),
                     QStringLiteral("Delete files ["),
                     [](ToolTaskWindow &j) {
                         EXPECT_FALSE(QFileInfo::exists(j.Clean + QStringLiteral("/old.txt")));
                         EXPECT_TRUE(QFileInfo::exists(j.Clean + QStringLiteral("/new.txt")));
                         EXPECT_EQ(j.StatusLine(j.TaskFile), QStringLiteral("  Status: OK (1 file deleted)"));
                     }}),
    [](const ::testing::TestParamInfo<TToolJourney> &AInfo) { return std::string(AInfo.param.Name); });

// ---- New tasks from the control panel -----------------------------------------

class PanelJourney : public JourneyTest {
protected:
    // Starts the program on ATask and goes to the control panel from the
    // start dialog, which shows the task.
    void OpenPanel(const QString &ATask)
    {
        Desktop->StartVelkor(ProgramArgs({ATask}));
        ASSERT_TRUE(Desktop->Click(QStringLiteral("Velkor"), kButton, kPanel));
        ASSERT_FALSE(Desktop->WaitWindow(kPanel).isEmpty()) << "no control panel";
    }
    // Picks the file AName in the file picker with ATitle.
    void PickFile(const QString &ATitle, const QString &AName)
    {
        ASSERT_FALSE(Desktop->WaitWindow(ATitle).isEmpty()) << "no picker \"" << ATitle.toStdString() << '"';
        ASSERT_TRUE(Desktop->Click(ATitle, QStringLiteral("list item"), AName));
        ASSERT_TRUE(Desktop->Click(ATitle, kButton, QStringLiteral("OK")));
        ASSERT_TRUE(Desktop->WaitWindowGone(ATitle));
    }
    const QString kPanel = QStringLiteral("Control Panel");
    // The page buttons of the panel stay down while their page shows.
    const QString kPageButton = QStringLiteral("check box");
};

// A restore task made with "New" on the Tools page from a backup task that
// writes one zip archive under a dated name: the window asks for the
// archive at once, the task keeps it as the zip form's source, and its run
// restores the archive's contents, not the archive as a file.
TEST_F(PanelJourney, NewRestoreTaskOfADatedArchiveRestoresItsContents)
{
    const QString backup = MakeTask(QStringLiteral("Zipped"), [](TBackupForm &f) {
        f.DestMode = 4;
        f.ZipNameEdit.SetText(QStringLiteral("VL-Zip-%date%"));
    });
    ASSERT_EQ(Run(backup).Exit, 0);
    const QStringList archives = QDir(Dest).entryList({QStringLiteral("VL-Zip-*.zip")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << archives.join(QLatin1Char(' ')).toStdString();
    const QString archive = Dest + QLatin1Char('/') + archives.first();
    // The restore goes to the original place: emptied, it shows what came
    // back.
    ASSERT_TRUE(QDir(Src).removeRecursively());
    const QString task = Tasks + QStringLiteral("/FromZip.rsj");

    OpenPanel(backup);
    ASSERT_TRUE(Desktop->Click(kPanel, kPageButton, QStringLiteral("Tools")));
    ASSERT_TRUE(Desktop->Click(kPanel, kPageButton, QStringLiteral("Restore files")));
    ASSERT_TRUE(Desktop->Click(kPanel, kButton, QStringLiteral("New")));
    PickFile(QStringLiteral("Select zip archive for restore"), archives.first());
    if (HasFatalFailure())
        return;
    const QString window = QStringLiteral("Restore files from backup");
    ASSERT_TRUE(Desktop->Click(window, kButton, QStringLiteral("Save")));
    SaveAs(QStringLiteral("Save restore task"), task);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(PollFor([&] { return QFileInfo::exists(task); })) << "no task file";
    {
        // The zip form with the archive as its source.
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(task);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Restore"), QStringLiteral("RestoreMode"), QString()), QStringLiteral("2"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Restore"), QStringLiteral("Source"), QString()), archive);
    }

    ASSERT_TRUE(Desktop->Click(window, kButton, QStringLiteral("Show selected files")));
    ASSERT_TRUE(Desktop->Click(QStringLiteral("Restore files ["), kButton, QStringLiteral("Yes")));
    WaitStatusPage();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Desktop->Click(kProgress, kButton, QStringLiteral("Done")));
    ASSERT_TRUE(Desktop->WaitWindowGone(kProgress)) << "the status page did not end";
    EXPECT_EQ(Describe(DestView(Src)), Describe(SampleTree()));
    ASSERT_TRUE(Desktop->Click(window, kButton, QStringLiteral("Close")));
    ASSERT_TRUE(Desktop->Key(kPanel, QStringLiteral("Escape")));
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
    ExpectNoLockLeft();
}

// "New backup as scheduled task" on the Task Scheduler page offers backup
// tasks only, though the task folder holds every kind; the one picked is
// what the scheduled task's wizard goes on with, under its name. The wizard
// is left with Cancel: nothing is scheduled.
TEST_F(PanelJourney, NewScheduledTaskOffersBackupTasksOnly)
{
    const QString backup = MakeTask(QStringLiteral("Daily"));
    for (const char *other : {"Clean.cuj", "Back.rsj", "Check.vfj"})
        WriteBytes(Tasks + QLatin1Char('/') + QLatin1String(other), "[Unicode]\r\n");

    OpenPanel(backup);
    ASSERT_TRUE(Desktop->Click(kPanel, kPageButton, QStringLiteral("Task Scheduler")));
    ASSERT_TRUE(Desktop->Click(kPanel, kButton, QStringLiteral("New backup as scheduled task")));
    const QString picker = QStringLiteral("Select backup task");
    ASSERT_FALSE(Desktop->WaitWindow(picker).isEmpty()) << "no task picker";
    EXPECT_EQ(Desktop->Items(picker, QStringLiteral("list"), QString()), QStringList{QStringLiteral("Daily.buj")});
    PickFile(picker, QStringLiteral("Daily.buj"));
    if (HasFatalFailure())
        return;
    // The wizard asks the new scheduled task's name, proposing the picked
    // task's, and goes on to its pages.
    const QString name = QStringLiteral("Backup");
    ASSERT_FALSE(Desktop->WaitWindow(name).isEmpty()) << "no name question";
    ASSERT_TRUE(PollFor([&] {
        return !Desktop->FindControl(name, QStringLiteral("text"), QStringLiteral("Backup-Daily")).isEmpty();
    })) << "the name does not come from the picked task";
    ASSERT_TRUE(Desktop->Click(name, kButton, QStringLiteral("OK")));
    const QString wizard = QStringLiteral("Scheduled Task Wizard");
    ASSERT_FALSE(Desktop->WaitWindow(wizard).isEmpty()) << "no wizard";
    ASSERT_TRUE(Desktop->Click(wizard, kButton, QStringLiteral("Cancel")));
    ASSERT_TRUE(Desktop->WaitWindowGone(wizard));
    ASSERT_TRUE(Desktop->Key(kPanel, QStringLiteral("Escape")));
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
    ExpectNoLockLeft();
}

// The tray of the panel (the X11 embedding kind) while the modal task
// window is open: a right click on the icon still reaches the program,
// which asks whether to reset the windows' positions.
TEST_F(PanelJourney, TrayAnswersWhileTheTaskWindowIsOpen)
{
    const QString backup = MakeTask(QStringLiteral("Daily"));
    QProcess tray;
    tray.setProcessEnvironment(Desktop->Environment());
    tray.start(QStringLiteral(VL_XEMBED_TRAY), {});
    ASSERT_TRUE(tray.waitForReadyRead(kJourneyWaitMs)) << "no tray";
    ASSERT_TRUE(tray.readLine().startsWith("tray ")) << "no tray";

    OpenPanel(backup);
    ASSERT_TRUE(Desktop->Click(kPanel, kButton, QStringLiteral("Edit")));
    ASSERT_FALSE(Desktop->WaitWindow(kEditor).isEmpty()) << "no task window";
    // Where the tray put the icon (the last docking counts).
    QByteArray docked;
    while (tray.canReadLine() || tray.waitForReadyRead(500))
        while (tray.canReadLine())
            docked = tray.readLine().trimmed();
    const QList<QByteArray> words = docked.split(' ');
    ASSERT_EQ(words.size(), 3) << "no icon in the tray";

    QProcess click;
    click.setProcessEnvironment(Desktop->Environment());
    click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(words[2].toInt() + 12),
                                             QStringLiteral("12"), QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(click.waitForFinished(kJourneyWaitMs));
    const QString box = QStringLiteral("Confirm");
    ASSERT_FALSE(Desktop->WaitWindow(box).isEmpty()) << "the tray did not answer";
    ASSERT_TRUE(Desktop->Click(box, kButton, QStringLiteral("No")));
    ASSERT_TRUE(Desktop->WaitWindowGone(box));

    ASSERT_TRUE(Desktop->CloseByWindowManager(kEditor));
    ASSERT_TRUE(Desktop->WaitWindowGone(kEditor));
    ASSERT_TRUE(Desktop->Key(kPanel, QStringLiteral("Escape")));
    EXPECT_EQ(Desktop->WaitVelkorEnd(), 0);
    ExpectNoLockLeft();
    tray.kill();
    tray.waitForFinished();
}

// ---- Runs nobody answers ------------------------------------------------------

// A question of a run that nobody answers: the task that asks it, how the
// run starts, and what a run that cannot ask leaves behind.
class UnansweredRun;
struct TUnansweredCase {
    const char *Name;
    // The switches that start the task (empty: a peer could not start).
    std::function<QStringList(UnansweredRun &)> Start;
    int Exit;
    QString Line; // some line of the task's log holds it
    bool Headless = false; // started without a display
};

void PrintTo(const TUnansweredCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

class UnansweredRun : public JourneyTest {
public:
    // A backup task to the FTP server of APar.
    QString FtpTask(const TFtpParams &APar)
    {
        TaskFile = MakeTask(QStringLiteral("ToServer"), [&](TBackupForm &f) {
            f.BuFtp = true;
            f.FtpPar = APar;
        });
        return TaskFile;
    }
    QString TaskLogText() const
    {
        return QString::fromUtf8(ReadIfExists(TaskLog(TaskFile))).remove(QLatin1Char('\r'));
    }
    // Files a write cut short would leave: temporary names of atomic writes.
    void ExpectNoHalfWrittenFile() const
    {
        QDirIterator it(TestRoot(), {QStringLiteral("*.tmp"), QStringLiteral("*.vltmp")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            ADD_FAILURE() << "half-written file left: " << it.next().toStdString();
    }
    using RunJobTest::Tasks;
    std::unique_ptr<TFtpPeer> Peer;
    QString TaskFile;
};

class QuietRunOnDisplay : public UnansweredRun, public ::testing::WithParamInterface<TUnansweredCase> {};

// A backup to a server whose password the task does not keep.
QStringList PasswordlessFtpTask(UnansweredRun &j)
{
    j.Peer = StartPyFtpd();
    if (!j.Peer)
        return {};
    TFtpParams par = PeerParams(*j.Peer, QStringLiteral("bu"));
    par.Password.clear();
    return {QStringLiteral("/force"), j.FtpTask(par)};
}

// With a display, a "/prompt:quiet" run opens no window that waits for an
// answer: the question it cannot ask ends it as a cancel would, in time,
// with the exit code of that outcome and a log line that names what was
// missing; without a display it ends the same way.
TEST_P(QuietRunOnDisplay, EndsWithoutAsking)
{
    const TUnansweredCase &c = GetParam();
    const QStringList start = c.Start(*this);
    if (start.isEmpty())
        return; // the peer skipped or failed the test
    const QStringList args = ProgramArgs(start + QStringList{QStringLiteral("/prompt:quiet")});
    if (c.Headless) {
        QString err;
        EXPECT_EQ(RunVelkor(Root, Logs, args, &err), c.Exit) << err.toStdString();
    } else {
        QElapsedTimer clock;
        clock.start();
        Desktop->StartVelkor(args);
        const bool ended = Desktop->Velkor().waitForFinished(30000);
        EXPECT_TRUE(ended) << "still running after " << clock.elapsed() << " ms";
        if (!ended)
            return; // the desktop ends it
        EXPECT_EQ(Desktop->Velkor().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Desktop->Velkor().exitCode(), c.Exit) << Desktop->Velkor().readAll().toStdString();
    }
    const QString log = TaskLogText();
    EXPECT_TRUE(log.contains(c.Line)) << log.toStdString();
    ExpectNoLockLeft();
}

INSTANTIATE_TEST_SUITE_P(
    X11, QuietRunOnDisplay,
    ::testing::Values(
        TUnansweredCase{"FtpPassword",
                        PasswordlessFtpTask,
                        2, QStringLiteral("  *** No FTP password available for an unattended run")},
        TUnansweredCase{"FtpPasswordHeadless",
                        PasswordlessFtpTask,
                        2, QStringLiteral("  *** No FTP password available for an unattended run"), true},
        TUnansweredCase{"ServerCertificate",
                        [](UnansweredRun &j) -> QStringList {
                            // A certificate the task wants confirmed, and no
                            // trust stored for it.
                            j.Peer = StartPyFtpd(TPeerTls::Explicit);
                            if (!j.Peer)
                                return {};
                            TFtpParams par = PeerParams(*j.Peer, QStringLiteral("bu"), 2);
                            par.CertVerify = 1;
                            return {QStringLiteral("/force"), j.FtpTask(par)};
                        },
                        2, QStringLiteral("  *** Connection to FTP server failed (Reported error: Error verifying server certificate)")},
        TUnansweredCase{"SharePassword",
                        [](UnansweredRun &j) -> QStringList {
                            // A share with an account whose password the task
                            // does not keep: the quiet run asks for none and
                            // says why the (unmounted) share is out of reach.
                            j.TaskFile = WriteRestoreTask(j.Tasks + QStringLiteral("/FromShare.rsj"),
                                                          QStringLiteral("//127.0.0.1/velkor-share/bu"),
                                                          j.Tasks + QStringLiteral("/restored"),
                                                          [](TUnicodeIniFile &AIni) {
                                                              AIni.WriteString(QStringLiteral("User"),
                                                                               QStringLiteral("Username"),
                                                                               QStringLiteral("ann"));
                                                          });
                            return {QStringLiteral("/restore"), j.TaskFile};
                        },
                        3, QStringLiteral("  *** Could not find directory: \"//127.0.0.1/velkor-share/bu\" (S) - Error "
                                          "connecting to network resource: The network share is not mounted")}),
    [](const ::testing::TestParamInfo<TUnansweredCase> &AInfo) { return std::string(AInfo.param.Name); });

// A run whose password dialog is open ends within moments of a SIGTERM (a
// scheduler's stop, the session's end): the dialog goes as with Cancel,
// the run ends as cancelled (exit code 5) with its log ended and closed,
// and nothing is left half-written.
TEST_F(UnansweredRun, SigtermEndsARunWhileItsDialogWaits)
{
    const QStringList start = PasswordlessFtpTask(*this);
    if (start.isEmpty())
        return; // the peer skipped or failed the test
    Desktop->StartVelkor(ProgramArgs(start));
    ASSERT_FALSE(Desktop->WaitWindow(QStringLiteral("FTP connection")).isEmpty()) << "no password dialog";

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(pid_t(Desktop->Velkor().processId()), SIGTERM), 0);
    const bool ended = Desktop->Velkor().waitForFinished(3000 * test::kSanitizerSlowdown);
    EXPECT_TRUE(ended) << "still running " << clock.elapsed() << " ms after SIGTERM";
    if (!ended)
        return;
    EXPECT_EQ(Desktop->Velkor().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Desktop->Velkor().exitCode(), 5);
    // The log ends with the run's end line and the blank line of a log
    // that was closed.
    const QString log = TaskLogText();
    const QStringList lines = log.split(QLatin1Char('\n'));
    const qsizetype end = lines.lastIndexOf(QRegularExpression(QStringLiteral("  ==> End: .*")));
    EXPECT_GE(end, 0) << log.toStdString();
    EXPECT_TRUE(log.endsWith(QStringLiteral("\n\n"))) << log.toStdString();
    ExpectNoLockLeft();
    ExpectNoHalfWrittenFile();
}

} // namespace
