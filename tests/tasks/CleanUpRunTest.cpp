// Whole cleanup runs without windows on real trees: task files written key
// by key and run through the module's RunCleanupTask (or the window's own
// run), checked by what is left on disk, the exit code, the status page
// and the lines the run added to its task log.
#include "backup/RunJobFixture.h"
#include "common/MessageRecorder.h"
#include "common/TcpListener.h"
#include "core/FakeVolumes.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/WindowServices.h"
#include "platform/FileSystem.h"
#include "platform/PinnedDir.h"
#include "platform/SysErrors.h"
#include "platform/Shell.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/CleanUpFolderGuard.h"
#include "tasks/CleanUpTaskWriter.h"
#include "tasks/CleanUpTreeState.h"
#include "tasks/ClosedFtpServer.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/FileTransferList.h"
#include "tasks/ScanTestHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vl::test {
namespace {

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

bool Exists(const QString &APath)
{
    TStatInfo st;
    return StatPath(APath, false, st) == 0;
}

// The progress window of the tests: keeps the status pages and status
// line 1, and may stop the run once a line reads StopAt.
class TCleanupWindow : public THeadlessProgressWindow {
public:
    void WriteStatus(int32_t AIndex, const QString &AText) override
    {
        if (AIndex == 1 && AText == StopAt)
            SetStopped(true);
    }
    TModalResult ShowStatus(TResultStatus AMode, const QString &AHint, const QString &AStatus1,
                            const QString &AStatus2, TColor AColor, int32_t AWait) override
    {
        Pages.push_back({AMode, AStatus1, AColor});
        return THeadlessProgressWindow::ShowStatus(AMode, AHint, AStatus1, AStatus2, AColor, AWait);
    }
    // Paused for the next PauseLeft polls, OnPausePoll called at each.
    bool Paused() const override
    {
        if (PauseLeft <= 0)
            return false;
        --PauseLeft;
        if (OnPausePoll)
            OnPausePoll();
        return true;
    }
    mutable int PauseLeft = 0;
    std::function<void()> OnPausePoll;
    struct TPage {
        TResultStatus Mode;
        QString Line;
        TColor Color;
    };
    std::vector<TPage> Pages;
    QString StopAt;
};

class CleanUpRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        CleanUpModule().BackupForm = &Form;
        CleanUpModule().IniName = Settings + S("/Velkor.ini");
        SetProgressWindow(&Window);
        Dir = MakeTempDir(S("clean"));
        Outside = MakeTempDir(S("outside"));
    }
    void TearDown() override
    {
        SetConfirmFileListHandler({});
        FreeCleanUpDialog();
        CleanUpModule() = TCleanUpModule();
        SetProgressWindow(nullptr);
        RunJobTest::TearDown();
    }

    // A file below ARoot, its folders made; AOld: two months old.
    static void Put(const QString &ARoot, const QString &ARel, bool AOld)
    {
        const QString path = ARoot + QLatin1Char('/') + ARel;
        QDir().mkpath(QFileInfo(path).path());
        WriteBytes(path, "data of " + ARel.toUtf8());
        if (AOld)
            SetMTime(path, int64_t(std::time(nullptr)) - 60 * 86400);
    }

    // A task on Dir deleting files older than three weeks, with a log of
    // level 3 (every deletion and folder line).
    QString Task(const QString &AName, const TCleanUpIniSetup &ASetup = {})
    {
        return WriteCleanUpTask(Tasks + QLatin1Char('/') + AName + S(".cuj"), Dir, [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "LogFile", 3);
            if (ASetup)
                ASetup(i);
        });
    }

    TRun Clean(const QString &ATask, TInteraction AIa = TInteraction::iaQuiet)
    {
        const QString log = TaskLog(ATask);
        const qint64 from = QFileInfo(log).size();
        ProgExitCode = 0;
        Window.Pages.clear();
        TRun r;
        r.Result = RunCleanupTask(ATask, 0, 0, AIa);
        r.Exit = ProgExitCode;
        r.Log = QString::fromUtf8(ReadIfExists(log).mid(from)).replace(S("\r\n"), S("\n"));
        return r;
    }

    static bool HasLine(const TRun &ARun, const QString &ALine)
    {
        return ARun.Log.split(QLatin1Char('\n')).contains(ALine);
    }

    TBackupForm Form;
    TCleanupWindow Window;
    QString Dir, Outside;
};

// Every way an unattended run ends: its exit code, the line of its log that
// says why, and what is left.
TEST_F(CleanUpRunTest, OutcomesEndWithTheirExitCodes)
{
    const uint16_t closed = ClosedPort();
    ASSERT_NE(closed, 0);
    const struct {
        const char *Label;
        int Exit;
        std::function<QString()> Task;
        QString Line;
        bool OldGone;
    } cases[] = {
        {"old files deleted", 0, [&] { return Task(S("ok")); }, S("  Status: OK (2 files deleted)"), true},
        {"missing task", 1, [&] { return Tasks + S("/absent.cuj"); }, QString(), false},
        {"missing directory", 3,
         [&] { return Task(S("nodir"), [&](TUnicodeIniFile &i) { SetCleanUpKey(i, "Directory", Dir + S("/gone")); }); },
         S("  *** Could not find directory: \"%1/gone\"").arg(Dir), false},
        {"missing compare folder", 3,
         [&] {
             return Task(S("nosync"), [&](TUnicodeIniFile &i) {
                 SetCleanUpKey(i, "Sync", kCuSyncDir);
                 SetCleanUpKey(i, "SyncDir", Outside + S("/gone"));
             });
         },
         S("  *** Could not find directory: \"%1/gone\"").arg(Outside), false},
        {"no drive folder to compare with", 6,
         [&] { return Task(S("noorigin"), [&](TUnicodeIniFile &i) { SetCleanUpKey(i, "Sync", kCuSyncOrigin); }); },
         S("  ==> No info found for synchronizing with origin!"), false},
        {"nothing old enough", 0,
         [&] { return Task(S("young"), [&](TUnicodeIniFile &i) { SetCleanUpKey(i, "TimeCount", 20); }); },
         S("  ==> No matching files for Cleanup found!"), false},
        {"server not reachable", 3,
         [&] { return Task(S("noserver"), [&](TUnicodeIniFile &i) { SetCleanUpFtp(i, ClosedServer(closed)); }); },
         S("  *** Connection to FTP server failed: "), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Dir).removeRecursively();
        Put(Dir, S("old.txt"), true);
        Put(Dir, S("a/old.doc"), true);
        Put(Dir, S("a/new.txt"), false);
        const QString task = c.Task();
        const TRun r = Clean(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_EQ(r.Result, c.Exit == 0 || c.Exit == 6 ? TBuResult::brOK : TBuResult::brError);
        if (!c.Line.isEmpty()) {
            EXPECT_FALSE(LineStarting(r.Log, c.Line).isEmpty()) << r.Log.toStdString();
        }
        EXPECT_EQ(Exists(Dir + S("/old.txt")), !c.OldGone);
        EXPECT_EQ(Exists(Dir + S("/a/old.doc")), !c.OldGone);
        EXPECT_TRUE(Exists(Dir + S("/a/new.txt")));
    }
}

// A folder on a network share cleaned up by its share path: the run
// deletes through the share's mount.
TEST_F(CleanUpRunTest, FolderOnAShareIsCleanedByItsSharePath)
{
    TFakeShare share;
    Dir = share.Local(S("bak"));
    Put(Dir, S("old.txt"), true);
    Put(Dir, S("a/old.doc"), true);
    Put(Dir, S("a/new.txt"), false);
    const TRun r = Clean(Task(S("share"), [&](TUnicodeIniFile &i) {
        SetCleanUpKey(i, "Directory", share.Path(S("bak")));
    }));
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_FALSE(LineStarting(r.Log, S("  Status: OK (2 files deleted)")).isEmpty()) << r.Log.toStdString();
    EXPECT_FALSE(Exists(Dir + S("/old.txt")));
    EXPECT_FALSE(Exists(Dir + S("/a/old.doc")));
    EXPECT_TRUE(Exists(Dir + S("/a/new.txt")));
}

// A quiet cleanup on a share whose task names an account but keeps no
// password: a share that is mounted is cleaned as its path says, one that
// cannot be mounted ends with the share's reason.
TEST_F(CleanUpRunTest, QuietRunOnAShareWithAnAccountNeedsNoPassword)
{
    TFakeShare share;
    Dir = share.Local(S("bak"));
    Put(Dir, S("old.txt"), true);
    const struct {
        const char *Label;
        QString Directory;
        int Exit;
        QString Line;
    } cases[] = {
        {"not mounted", TFakeShare::Unmounted(S("bak")), 3,
         S("  *** Could not find directory: \"//server/gone/bak\" - ") + TFakeShare::UnmountedReason()},
        {"mounted", share.Path(S("bak")), 0, S("  Status: OK (1 file deleted)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const TRun r = Clean(Task(S("account"), [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "Directory", c.Directory);
            i.WriteString(S("User"), S("Username"), S("ann"));
        }));
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_FALSE(LineStarting(r.Log, c.Line).isEmpty()) << r.Log.toStdString();
    }
    EXPECT_FALSE(Exists(Dir + S("/old.txt")));
}

// The deletion's lines: mode, selection and directory first, then each
// file, the emptied folder and the end.
TEST_F(CleanUpRunTest, TheLogTellsWhatWasDeleted)
{
    Put(Dir, S("keep/new.txt"), false);
    Put(Dir, S("gone/old.txt"), true);
    const TRun r = Clean(Task(S("lines"), [](TUnicodeIniFile &i) {
        SetCleanUpKey(i, "Types", kCuTypesOnly);
        SetCleanUpKey(i, "TypeList", S("txt"));
    }));
    ASSERT_EQ(r.Exit, 0) << r.Log.toStdString();
    for (const QString &line : {S("  Mode: Delete files"),
                                S("  Selection: Only files older than 3 weeks of type \"txt\""),
                                S("  Directory: %1/").arg(Dir), S("      File was deleted: \"gone/old.txt\""),
                                S("   => Delete empty directories"),
                                S("      Empty directory was deleted: \"%1/gone\"").arg(Dir),
                                S("  Status: OK (1 file deleted)")})
        EXPECT_TRUE(HasLine(r, line)) << line.toStdString() << "\n" << r.Log.toStdString();
    EXPECT_FALSE(LineStarting(r.Log, S("  ==> End: ")).isEmpty());
    ASSERT_EQ(Window.Pages.size(), 1u);
    EXPECT_EQ(Window.Pages[0].Mode, TResultStatus::psOK);
    EXPECT_EQ(Window.Pages[0].Line, S("1 file deleted"));
    EXPECT_FALSE(Exists(Dir + S("/gone")));
}

// Emptied folders: removed unless retained, the cleanup folder itself only
// when "Retain empty root directories" is off; a link is content, so its
// folder stays, and neither it nor what it points to is touched.
TEST_F(CleanUpRunTest, EmptiedFoldersGoUnlessRetained)
{
    const struct {
        const char *Label;
        bool RetainDirs, RetainRoot, Link;
        bool RootLeft, SubLeft;
    } cases[] = {
        {"all emptied folders go", false, false, false, false, false},
        {"the cleanup folder stays", false, true, false, true, false},
        {"every folder stays", true, false, false, true, true},
        {"a link keeps its folder", false, false, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Dir).removeRecursively();
        Put(Dir, S("old.txt"), true);
        Put(Dir, S("sub/deeper/old.txt"), true);
        Put(Outside, S("target.txt"), true);
        if (c.Link) {
            ASSERT_EQ(CreateSymLink(Dir + S("/sub/deeper/link"), Outside), 0u);
        }
        const TRun r = Clean(Task(S("retain"), [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "EmptyDirs", c.RetainDirs ? 0 : 1);
            SetCleanUpKey(i, "EmptyRoot", c.RetainRoot ? 0 : 1);
        }));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_TRUE(LineStarting(r.Log, S("  *** ")).isEmpty()) << r.Log.toStdString();
        EXPECT_FALSE(Exists(Dir + S("/sub/deeper/old.txt")));
        EXPECT_EQ(Exists(Dir), c.RootLeft);
        EXPECT_EQ(Exists(Dir + S("/sub/deeper")), c.SubLeft);
        if (c.RootLeft) {
            EXPECT_EQ(QDir(Dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      !c.SubLeft);
        }
        EXPECT_EQ(ReadIfExists(Outside + S("/target.txt")), QByteArray("data of target.txt"));
        if (c.Link) {
            EXPECT_TRUE(Exists(Dir + S("/sub/deeper/link")));
            EXPECT_TRUE(HasLine(r, S("      Directory is not empty: \"%1/sub/deeper\" (1 file)").arg(Dir)))
                << r.Log.toStdString();
        }
    }
}

// Files to the Trash: each with its .trashinfo; a Trash that cannot take
// them leaves them where they are and counts every one as an error.
TEST_F(CleanUpRunTest, FilesGoToTheTrash)
{
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + S("/Trash");
    ASSERT_FALSE(trash.startsWith(S("/Trash")));
    QDir(trash).removeRecursively();
    Put(Dir, S("a/old.txt"), true);
    const QString task = Task(S("trash"), [](TUnicodeIniFile &i) { SetCleanUpKey(i, "UseRecycler", 1); });
    TRun r = Clean(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_TRUE(HasLine(r, S("      File was moved to Trash: \"a/old.txt\""))) << r.Log.toStdString();
    // The count says where the file went: it can still be restored.
    EXPECT_TRUE(HasLine(r, S("  Status: OK (1 file moved to the Trash)"))) << r.Log.toStdString();
    EXPECT_EQ(ReadIfExists(trash + S("/files/old.txt")), QByteArray("data of a/old.txt"));
    EXPECT_TRUE(ReadIfExists(trash + S("/info/old.txt.trashinfo")).contains("Path=" + Dir.toUtf8() + "/a/old.txt"));

    // A Trash that is a file.
    QDir(trash).removeRecursively();
    WriteBytes(trash, "no folder");
    Put(Dir, S("b/old.txt"), true);
    r = Clean(task);
    EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
    EXPECT_EQ(ReadIfExists(Dir + S("/b/old.txt")), QByteArray("data of b/old.txt"));
    EXPECT_TRUE(HasLine(r, S("  Status: 1 error(s) on deleting (No files moved to the Trash)")))
        << r.Log.toStdString();
    ASSERT_EQ(Window.Pages.size(), 1u);
    EXPECT_EQ(Window.Pages[0].Mode, TResultStatus::psError);
    EXPECT_EQ(Window.Pages[0].Color, TColor(255));
    EXPECT_EQ(Window.Pages[0].Line, S("No files moved to the Trash - 1 error"));
    QFile::remove(trash);
}

// A Trash cleanup killed after an info file was in place and before its
// file moved leaves nothing lasting: the next run removes that info file
// and moves the files, each with the one info file it needs.
TEST_F(CleanUpRunTest, AKilledTrashRunLeavesNoInfoFileBehind)
{
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + S("/Trash");
    ASSERT_FALSE(trash.startsWith(S("/Trash")));
    QDir(trash).removeRecursively();
    Put(Dir, S("old.txt"), true);
    Put(Dir, S("a/old.doc"), true);
    const QString task = Task(S("killed"), [](TUnicodeIniFile &i) { SetCleanUpKey(i, "UseRecycler", 1); });

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);
        SetTrashStepHookForTesting([] { ::raise(SIGKILL); });
        Clean(task);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(Exists(Dir + S("/a/old.doc")));

    const TRun r = Clean(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    // Every file below info/, in folders of its own too.
    QStringList infos;
    QDirIterator it(trash + S("/info"), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        infos << it.next().mid(trash.size() + 6);
    infos.sort();
    const QStringList files = QDir(trash + S("/files")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList expected;
    for (const QString &f : files)
        expected << f + S(".trashinfo");
    EXPECT_EQ(infos, expected);
    EXPECT_EQ(files, (QStringList{S("old.doc"), S("old.txt")}));
}

// Root directories: deleted with their files (counted), to the Trash with
// the count taken before, or emptied when retained; a link among them goes
// itself (or stays when retained), its target untouched.
TEST_F(CleanUpRunTest, RootDirectoriesGoWithTheirFiles)
{
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + S("/Trash");
    const struct {
        const char *Label;
        bool Recycle, RetainRoot;
        QString Line, Status;
    } cases[] = {
        {"for good", false, false, S("      Directory was deleted: \"r1\" (2 files)"),
         S("  Status: OK (2 directories deleted - 2 files deleted)")},
        {"to the Trash", true, false, S("      Directory was moved to Trash: \"r1\" (2 files)"),
         S("  Status: OK (2 directories moved to the Trash - 2 files moved to the Trash)")},
        {"emptied", false, true, S("      Files were deleted, directory was kept: \"r1\" (2 files)"),
         S("  Status: OK (2 directories deleted - 2 files deleted)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Dir).removeRecursively();
        QDir(trash).removeRecursively();
        Put(Dir, S("r1/a.txt"), true);
        Put(Dir, S("r1/sub/b.txt"), true);
        SetMTime(Dir + S("/r1"), int64_t(std::time(nullptr)) - 60 * 86400);
        Put(Dir, S("r2/new.txt"), false);
        Put(Outside, S("target.txt"), true);
        ASSERT_EQ(CreateSymLink(Dir + S("/link"), Outside), 0u);
        const timespec old{time_t(std::time(nullptr) - 60 * 86400), 0};
        ASSERT_EQ(SetFileTimes(Dir + S("/link"), &old, &old, false), 0u);
        const TRun r = Clean(Task(S("roots"), [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "Subject", kCuRootDirs);
            SetCleanUpKey(i, "UseRecycler", c.Recycle ? 1 : 0);
            SetCleanUpKey(i, "EmptyRoot", c.RetainRoot ? 0 : 1);
        }));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r, c.Line)) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r, c.Status)) << r.Log.toStdString();
        EXPECT_EQ(Exists(Dir + S("/r1")), c.RetainRoot);
        EXPECT_FALSE(Exists(Dir + S("/r1/a.txt")));
        EXPECT_TRUE(Exists(Dir + S("/r2/new.txt")));
        EXPECT_EQ(Exists(Dir + S("/link")), c.RetainRoot);
        EXPECT_EQ(ReadIfExists(Outside + S("/target.txt")), QByteArray("data of target.txt"));
        if (c.Recycle) {
            EXPECT_EQ(ReadIfExists(trash + S("/files/r1/sub/b.txt")), QByteArray("data of r1/sub/b.txt"));
        }
    }
}

// Deletions the file system refuses (a read-only folder, an unprivileged
// user): each counts, the page is red, exit code 4; a folder that cannot
// be removed counts too.
TEST_F(CleanUpRunTest, RefusedDeletionsCount)
{
    const struct {
        const char *Label;
        int Subject;
        QString Status;
    } cases[] = {
        {"a file in a read-only folder", kCuFiles, S("  Status: 1 error(s) on deleting (1 file deleted)")},
        {"an empty folder in a read-only root directory", kCuRootDirs,
         S("  Status: 1 error(s) on deleting (2 directories deleted - No files deleted)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Dir).removeRecursively();
        QDir().mkpath(Dir);
        if (c.Subject == kCuFiles) {
            Put(Dir, S("locked/old.txt"), true);
            Put(Dir, S("free/old.txt"), true);
        } else {
            QDir().mkpath(Dir + S("/locked/empty"));
            QDir().mkpath(Dir + S("/free"));
        }
        const QString task = Task(S("refused"), [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "Subject", c.Subject);
            SetCleanUpKey(i, "Mode", kCuAgeAll);
        });
        ChownTree(Dir);
        ChownTree(Logs);
        ChownTree(Tasks);
        ASSERT_EQ(Chmod(Dir + S("/locked"), 0555), 0u);
        RunUnprivileged([&] {
            const TRun r = Clean(task);
            EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
            EXPECT_TRUE(HasLine(r, c.Status)) << r.Log.toStdString();
            EXPECT_FALSE(LineStarting(r.Log, S("  *** ")).isEmpty()) << r.Log.toStdString();
            ASSERT_EQ(Window.Pages.size(), 1u);
            EXPECT_EQ(Window.Pages[0].Mode, TResultStatus::psError);
            EXPECT_EQ(Window.Pages[0].Color, TColor(255));
        });
        Chmod(Dir + S("/locked"), 0755);
        EXPECT_TRUE(Exists(Dir + S("/locked")));
        EXPECT_FALSE(Exists(Dir + S("/free")));
    }
}

// A cleanup folder that ends up empty but cannot be removed (its parent is
// read-only) counts as an error and keeps its own mode; under "Root
// directories" the free-space target leaves the directories selected.
TEST_F(CleanUpRunTest, EmptiedCleanupFolderAndFreeSpaceTarget)
{
    const QString inner = Dir + S("/inner");
    Put(inner, S("old.txt"), true);
    ASSERT_EQ(Chmod(inner, 0755), 0u);
    const QString task = Task(S("inner"), [&](TUnicodeIniFile &i) { SetCleanUpKey(i, "Directory", inner); });
    ChownTree(Dir);
    ChownTree(Logs);
    ChownTree(Tasks);
    ASSERT_EQ(Chmod(Dir, 0555), 0u);
    RunUnprivileged([&] {
        const TRun r = Clean(task);
        EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r, S("  Status: 1 error(s) on deleting (1 file deleted)"))) << r.Log.toStdString();
    });
    Chmod(Dir, 0755);
    TStatInfo st;
    ASSERT_EQ(StatPath(inner, false, st), 0u);
    EXPECT_EQ(st.Mode & 0777, 0755u);

    QDir(Dir).removeRecursively();
    Put(Dir, S("r1/a.txt"), true);
    SetMTime(Dir + S("/r1"), int64_t(std::time(nullptr)) - 60 * 86400);
    const TRun r = Clean(Task(S("rootspace"), [](TUnicodeIniFile &i) {
        SetCleanUpKey(i, "Subject", kCuRootDirs);
        SetCleanUpKey(i, "FreeSpace", 1);
        SetCleanUpKey(i, "SpaceSize", 1);
    }));
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_FALSE(Exists(Dir + S("/r1")));
}

// A cancel in the progress window after three of ten files leaves seven;
// the run ends "Canceled by user" with exit code 5 and no after-run action.
TEST_F(CleanUpRunTest, CancelStopsTheDeletion)
{
    for (int i = 0; i < 10; ++i)
        Put(Dir, S("old%1.txt").arg(i), true);
    Window.StopAt = S("3 files deleted");
    const TRun r = Clean(Task(S("cancel")));
    EXPECT_EQ(r.Exit, 5) << r.Log.toStdString();
    EXPECT_EQ(r.Result, TBuResult::brOK);
    EXPECT_TRUE(HasLine(r, S("  Status: Canceled by user (3 files deleted)"))) << r.Log.toStdString();
    EXPECT_EQ(QDir(Dir).entryList(QDir::Files).size(), 7);
}

// A paused run deletes nothing until it goes on, then finishes.
TEST_F(CleanUpRunTest, APausedRunWaits)
{
    for (int i = 0; i < 4; ++i)
        Put(Dir, S("old%1.txt").arg(i), true);
    Put(Dir, S("new.txt"), false);
    QList<qsizetype> left;
    Window.PauseLeft = 5;
    Window.OnPausePoll = [&] { left << QDir(Dir).entryList(QDir::Files).size(); };
    const TRun r = Clean(Task(S("pause")));
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    ASSERT_EQ(left.size(), 5);
    EXPECT_EQ(left.count(left.first()), 5) << "files went while paused";
    EXPECT_EQ(QDir(Dir).entryList(QDir::Files), QStringList{S("new.txt")});
}

// A prompting run shows the selection in the confirmation window; No
// deletes nothing and is no failure. A run that finds nothing says so in a
// box.
TEST_F(CleanUpRunTest, TheConfirmationDecides)
{
    Put(Dir, S("old.txt"), true);
    Put(Dir, S("a/old.txt"), true);
    Put(Dir, S("new.txt"), false);
    TMessageRecorder boxes;
    std::vector<TConfirmRequest> requests;
    bool answer = false;
    SetConfirmFileListHandler([&](const TConfirmRequest &ARequest, TFileTransferList &) {
        requests.push_back(ARequest);
        return answer;
    });
    const QString task = Task(S("ask"), [&](TUnicodeIniFile &i) {
        SetCleanUpKey(i, "Sync", kCuSyncDir);
        SetCleanUpKey(i, "SyncDir", Outside);
    });
    TRun r = Clean(task, TInteraction::iaPrompt);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Result, TBuResult::brOK);
    EXPECT_TRUE(HasLine(r, S("  ==> Canceled by user"))) << r.Log.toStdString();
    EXPECT_TRUE(Exists(Dir + S("/old.txt")));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].CMode, TConfMode::cmCleanupFiles);
    EXPECT_EQ(requests[0].ContextMode, TContextMode::cmView);
    EXPECT_EQ(requests[0].Anzahl, 2);
    EXPECT_EQ(requests[0].Source, Dir);
    EXPECT_EQ(requests[0].sDest, S("will be synchronized with \"%1\"").arg(ShortenPath(Outside, 40)));
    EXPECT_EQ(requests[0].sAlter, S("Mode: all"));
    EXPECT_FALSE(requests[0].ToTrash);
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
    // With "Use Trash" the question is about the Trash.
    const QString toTrash = Task(S("asktrash"), [&](TUnicodeIniFile &i) { SetCleanUpKey(i, "UseRecycler", 1); });
    Clean(toTrash, TInteraction::iaPrompt);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].ToTrash);
    requests.clear();

    answer = true;
    r = Clean(task, TInteraction::iaPrompt);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_FALSE(Exists(Dir + S("/old.txt")));

    r = Clean(task, TInteraction::iaPrompt);
    EXPECT_TRUE(HasLine(r, S("  ==> No matching files for Cleanup found!"))) << r.Log.toStdString();
    EXPECT_EQ(boxes.Texts, QStringList{S("No matching files for Cleanup found!")});
}

// A size text that is no size stops the run before anything is scanned:
// exit code 6, a box only when prompting.
TEST_F(CleanUpRunTest, AnInvalidSizeStopsTheRun)
{
    Put(Dir, S("old.txt"), true);
    TCleanUpDialog d(Form);
    d.FormCreate();
    d.cbDirectory.SetText(Dir);
    d.SetSyncMode(kCuSyncOff);
    d.cbFreeSpace.SetChecked(true);
    d.edSpace.SetText(S("12 apples"));
    TMessageRecorder boxes;
    for (const bool prompt : {false, true}) {
        SCOPED_TRACE(prompt ? "prompting" : "unattended");
        ProgExitCode = 0;
        boxes.Texts.clear();
        if (prompt) {
            d.StartBtnClick();
        } else {
            EXPECT_EQ(d.RunLocalCleanup(false, true, 0), TBuResult::brError);
            EXPECT_EQ(d.RunFailure, S("Invalid size value!"));
        }
        EXPECT_EQ(ProgExitCode, 6);
        EXPECT_EQ(boxes.Texts, prompt ? QStringList{S("Invalid size value!")} : QStringList());
        EXPECT_TRUE(Exists(Dir + S("/old.txt")));
    }
}

// A status window that ends the run at its scan's first question: a check
// meant to refuse a run before its scan cannot delete anything even when
// it fails (the run then ends with exit code 4, not 6).
struct TScanTripwire : THeadlessStatusWindow {
    TScanTripwire() { SetStatusWindow(this); }
    ~TScanTripwire() override { SetStatusWindow(nullptr); }
    bool Stopped() const override { throw std::runtime_error("the scan began"); }
};

// A tree with what a cleanup must never reach: a home folder with its
// private files, the settings, task and program folders of the program,
// each one level below a folder of its own, and a folder that may be
// cleaned. HOME, the program's folders and the working folder point into
// it while the object lives.
class TProtectedTree {
public:
    explicit TProtectedTree(const QString &ARoot)
        : Root(ARoot), Home(ARoot + S("/home")), Clean(ARoot + S("/clean")),
          FSaved{SettingsFolder, TaskFolder, ProgramPath, IniFileName}
    {
        for (const char *rel : {"home/.ssh/id_ed25519", "home/Documents/letter.txt", "home/sub/old.txt",
                                "clean/old.txt", "clean/a/old.doc", "holder/settings/Velkor.ini",
                                "taskholder/tasks/tidy.cuj", "progholder/bin/Velkor"}) {
            const QString path = Root + QLatin1Char('/') + S(rel);
            QDir().mkpath(QFileInfo(path).path());
            WriteBytes(path, "data of " + QByteArray(rel));
            SetMTime(path, int64_t(std::time(nullptr)) - 60 * 86400);
        }
        WriteBytes(Clean + S("/new.txt"), "new");
        CreateSymLink(Root + S("/to-home"), Home);
        FEnv.Set("HOME", Home);
        SettingsFolder = Root + S("/holder/settings/");
        TaskFolder = Root + S("/taskholder/tasks/");
        ProgramPath = Root + S("/progholder/bin/");
        IniFileName.clear();
        FWorkDir = QDir::currentPath();
        EXPECT_EQ(::chdir(QFile::encodeName(Home).constData()), 0);
    }
    ~TProtectedTree()
    {
        (void)::chdir(QFile::encodeName(FWorkDir).constData());
        SettingsFolder = FSaved[0];
        TaskFolder = FSaved[1];
        ProgramPath = FSaved[2];
        IniFileName = FSaved[3];
    }
    TProtectedTree(const TProtectedTree &) = delete;
    TProtectedTree &operator=(const TProtectedTree &) = delete;

    const QString Root, Home, Clean;

private:
    QString FSaved[4];
    QString FWorkDir;
    TScopedEnv FEnv;
};

// The folders a cleanup refuses, with links and ".." resolved, and folders
// next to them that it may clean.
// The guard's answer for ADir opened as a run opens it; a folder that
// cannot be opened is none to clean (the run ends with exit 3 for it).
QString RefusedFolder(const QString &ADir)
{
    TPinnedDir folder;
    return OpenCleanupFolder(ADir, folder) == ERROR_SUCCESS ? RefusedCleanupFolder(ADir, folder) : QString();
}

TEST_F(CleanUpRunTest, TheGuardKnowsTheProtectedFolders)
{
    const TProtectedTree t(MakeTempDir(S("guard")));
    const QString parentOfHome = t.Root + S("/clean/../home");
    const struct {
        QString Dir;
        const char *Why; // nullptr: allowed
    } cases[] = {
        {S("/"), "it is the root folder"},
        {S("/usr/.."), "it is the root folder"},
        {S("/usr"), "it is a system folder"},
        {S("/usr/"), "it is a system folder"},
        {S("/etc"), "it is a system folder"},
        {S("/var"), "it is a system folder"},
        {S("/boot"), "it is a system folder"},
        {S("/home"), "it is a system folder"},
        {S("/root"), "it is a system folder"},
        {S("/proc"), "it is a system folder"},
        {S("/tmp"), "it is a system folder"},
        {S("/tmp/../etc"), "it is a system folder"},
        {t.Home, "it is the home folder"},
        {t.Home + S("/"), "it is the home folder"},
        {parentOfHome, "it is the home folder"},
        {t.Root + S("/to-home"), "it is the home folder"},
        {t.Root, "it holds the home folder"},
        {t.Root + S("/holder"), "it holds the program's settings folder"},
        {t.Root + S("/holder/settings"), "it holds the program's settings folder"},
        {t.Root + S("/taskholder"), "it holds the task folder"},
        {t.Root + S("/progholder"), "it holds the program folder"},
        {t.Clean, nullptr},
        {t.Home + S("/sub"), nullptr},
        {t.Root + S("/holder/settings/logs"), nullptr},
        {t.Root + S("/to-home/sub"), nullptr},
        {S("/var/backups"), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Dir.toStdString());
        const QString refused = RefusedFolder(c.Dir);
        if (c.Why) {
            EXPECT_TRUE(refused.endsWith(S(c.Why))) << refused.toStdString();
        } else {
            EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
        }
    }
    // Test folders live below the temporary folder, which must stay usable.
    EXPECT_TRUE(RefusedFolder(TestRoot() + S("/x")).isEmpty());
}

// Task files a cleanup must not run: a size that is no size, a folder that
// is relative or protected, keys missing. Each ends with exit code 6 before
// its scan and leaves the whole tree as it was; a free-space target of zero
// deletes nothing.
TEST_F(CleanUpRunTest, HostileTasksDeleteNothing)
{
    const TProtectedTree t(MakeTempDir(S("hostile")));
    // What a cleanup of a system folder would select if its refusal failed:
    // only root directories whose names match nothing, older than 999 years.
    const auto selectNothing = [](TUnicodeIniFile &i) {
        SetCleanUpKey(i, "Subject", kCuRootDirs);
        SetCleanUpKey(i, "Mode", kCuAgeYears);
        SetCleanUpKey(i, "TimeCount", 999);
        SetCleanUpKey(i, "FilterMode", int(TFilterMode::fmInclude));
        SetCleanUpKey(i, "Filter", S("velkor-test-no-such-folder"));
    };
    const auto freeSpace = [](const QString &ASize) {
        return [ASize](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "Mode", kCuAgeAll);
            SetCleanUpKey(i, "FreeSpace", 1);
            SetCleanUpKey(i, "SpaceSize", ASize);
        };
    };
    const auto without = [](const char *ASection, const char *AKey, const TCleanUpIniSetup &ASetup = {}) {
        return [=](TUnicodeIniFile &i) {
            if (ASetup)
                ASetup(i);
            i.DeleteKey(S(ASection), S(AKey));
        };
    };
    const auto keys = [](std::initializer_list<std::pair<const char *, const char *>> AKeys) {
        std::vector<std::pair<const char *, const char *>> list(AKeys);
        return [list](TUnicodeIniFile &i) {
            for (const auto &[key, value] : list)
                SetCleanUpKey(i, key, S(value));
        };
    };
    struct TCase {
        QString Label;
        QString Dir;
        TCleanUpIniSetup Setup;
        int Exit;
        QString Line; // part of the log's last error or info line
        bool Scans = false;
    };
    std::vector<TCase> cases = {
        {S("negative size"), t.Clean, freeSpace(S("-5")), 6, S("  *** Invalid size value! Key \"SpaceSize\" of \"")},
        {S("empty size"), t.Clean, freeSpace(QString()), 6, S("\" holds \"\".")},
        {S("size that is no number"), t.Clean, freeSpace(S("lots")), 6, S("\" holds \"lots\".")},
        {S("size of zero"), t.Clean, freeSpace(S("0")), 0, S("  ==> No matching files for Cleanup found!"), true},
        {S("relative folder ."), S("."), {}, 6, S("is no absolute path")},
        {S("relative folder name"), S("sub"), {}, 6, S("is no absolute path")},
        {S("home folder"), t.Home, {}, 6, S("refused: it is the home folder")},
        {S("home folder through .."), t.Clean + S("/../home"), {}, 6, S("refused: it is the home folder")},
        {S("link to the home folder"), t.Root + S("/to-home"), {}, 6, S("refused: it is the home folder")},
        {S("folder holding the home folder"), t.Root, {}, 6, S("refused: it holds the home folder")},
        {S("folder holding the settings"), t.Root + S("/holder"), {}, 6,
         S("refused: it holds the program's settings folder")},
        {S("folder holding the tasks"), t.Root + S("/taskholder"), {}, 6, S("refused: it holds the task folder")},
        {S("folder holding the program"), t.Root + S("/progholder"), {}, 6,
         S("refused: it holds the program folder")},
        {S("root folder"), S("/"), selectNothing, 6, S("refused: it is the root folder")},
        {S("no Directory"), t.Clean, without("Cleanup", "Directory"), 6, S("missing or invalid key: Directory")},
        {S("no Mode"), t.Clean, without("Cleanup", "Mode"), 6, S("missing or invalid key: Mode")},
        {S("Mode no number"), t.Clean, keys({{"Mode", "x"}}), 6, S("missing or invalid key: Mode")},
        {S("Mode out of range"), t.Clean, keys({{"Mode", "9"}}), 6, S("missing or invalid key: Mode")},
        {S("TimeCount no number"), t.Clean, keys({{"TimeCount", "3w"}}), 6, S("missing or invalid key: TimeCount")},
        // Refused while loading, before the task's log opens (an empty line:
        // only the exit code and the untouched tree are checked).
        {S("date mode without Date"), t.Clean, keys({{"Mode", "5"}}), 6, QString()},
        {S("free space without size"), t.Clean, without("Cleanup", "SpaceSize", freeSpace(S("1"))), 6,
         S("missing or invalid key: SpaceSize")},
        {S("types without list"), t.Clean, without("Cleanup", "TypeList", keys({{"Types", "2"}})), 6,
         S("missing or invalid key: TypeList")},
        {S("filter without pattern"), t.Clean, keys({{"FilterMode", "1"}}), 6, S("missing or invalid key: Filter")},
        {S("server without folder"), t.Clean,
         without("Ftp", "SubDir",
                 [](TUnicodeIniFile &i) {
                     TFtpParams par;
                     ResetFtpParams(par);
                     par.Host = S("127.0.0.1");
                     SetCleanUpFtp(i, par);
                 }),
         6, S("missing or invalid key: Ftp/SubDir")},
    };
    // Every top-level system folder this machine has.
    for (const char *system : {"/usr", "/etc", "/var", "/boot", "/home", "/bin", "/lib", "/opt", "/srv", "/root",
                               "/proc", "/sys", "/dev", "/run", "/tmp"}) {
        if (QFileInfo(S(system)).isDir())
            cases.push_back({S(system), S(system), selectNothing, 6, S("refused: it is a system folder")});
    }
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label.toStdString());
        std::optional<TScanTripwire> tripwire;
        if (!c.Scans)
            tripwire.emplace();
        const QString before = TreeState(t.Root);
        const QString task = Task(S("hostile%1").arg(++n), [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "Directory", c.Dir);
            if (c.Setup)
                c.Setup(i);
        });
        const TRun r = Clean(task);
        EXPECT_EQ(r.Exit, c.Exit) << r.Log.toStdString();
        EXPECT_TRUE(r.Log.contains(c.Line)) << r.Log.toStdString();
        if (c.Exit == 6 && !c.Line.isEmpty()) {
            EXPECT_FALSE(LineStarting(r.Log, S("  *** Invalid ")).isEmpty()) << r.Log.toStdString();
        }
        EXPECT_EQ(TreeState(t.Root), before);
    }

    // A task file of the older format (no count: "Mode=1" is one week) still
    // runs.
    {
        const QString task = WriteCleanUpTask(Tasks + S("/older.cuj"), t.Clean, [](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "Mode", 1);
            i.DeleteKey(S("Cleanup"), S("TimeCount"));
        });
        const TRun r = Clean(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_FALSE(Exists(t.Clean + S("/old.txt")));
        EXPECT_TRUE(Exists(t.Clean + S("/new.txt")));
    }
}

// The window refuses the same folders, with a box and exit code 6, and a
// size text that is empty or negative.
TEST_F(CleanUpRunTest, TheWindowRefusesProtectedFolders)
{
    const TProtectedTree t(MakeTempDir(S("window")));
    const TScanTripwire tripwire;
    TCleanUpDialog d(Form);
    d.FormCreate();
    d.SetSyncMode(kCuSyncOff);
    // Nothing would be selected even if the refusal failed.
    d.rgSubject.SetItemIndex(kCuRootDirs);
    d.dpDate.SetDateTime(Today() + 365 * 50);
    d.SetAgeMode(kCuAgeSince, true);
    TMessageRecorder boxes;
    const struct {
        QString Dir;
        QString Space; // empty: no free-space target
        QString Box;
    } cases[] = {
        {t.Home, QString(), S("Cleanup of \"%1\" refused: it is the home folder").arg(t.Home)},
        {S("/"), QString(), S("Cleanup of \"/\" refused: it is the root folder")},
        {S("/usr"), QString(), S("Cleanup of \"/usr\" refused: it is a system folder")},
        {S("."), QString(), S("The directory \".\" is no absolute path")},
        {t.Clean, S(" "), S("Invalid size value!")},
        {t.Clean, S("-1 KiB"), S("Invalid size value!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Dir.toStdString());
        d.rgSubject.SetItemIndex(c.Space.isEmpty() ? kCuRootDirs : kCuFiles);
        d.cbDirectory.SetText(c.Dir);
        d.cbFreeSpace.SetChecked(!c.Space.isEmpty());
        d.edSpace.SetText(c.Space);
        const QString before = TreeState(t.Root);
        ProgExitCode = 0;
        boxes.Texts.clear();
        d.StartBtnClick();
        EXPECT_EQ(ProgExitCode, 6);
        EXPECT_EQ(boxes.Texts, QStringList{c.Box});
        EXPECT_EQ(TreeState(t.Root), before);
    }
}

// Points the link ALink at ATarget in one step (a new link renamed over
// it), as someone racing a run would.
void PointLink(const QString &ALink, const QString &ATarget)
{
    const QString fresh = ALink + S(".new");
    QFile::remove(fresh);
    ASSERT_EQ(CreateSymLink(fresh, ATarget), 0u);
    ASSERT_EQ(RenameReplace(fresh, ALink), 0u);
}

// A status window that runs OnFirstPoll at the scan's first question, after
// the folder was checked and before anything of it is read.
struct TScanHook : THeadlessStatusWindow {
    explicit TScanHook(std::function<void()> AOnFirstPoll) : OnFirstPoll(std::move(AOnFirstPoll))
    {
        SetStatusWindow(this);
    }
    ~TScanHook() override { SetStatusWindow(nullptr); }
    bool Stopped() const override
    {
        if (OnFirstPoll)
            std::exchange(OnFirstPoll, {})();
        return false;
    }
    mutable std::function<void()> OnFirstPoll;
};

// A cleanup folder given as a link that is swapped for a link to the home
// folder after the check: before the scan, between two deletions, and all
// the time while runs repeat. The run works on the folder it checked, or
// refuses the home folder; the home folder, which holds files of the same
// names, never loses one.
TEST_F(CleanUpRunTest, ASwappedFolderLinkNeverLeadsTheRunHome)
{
    const TProtectedTree t(MakeTempDir(S("swap")));
    for (const char *rel : {"old.txt", "a/old.doc"})
        Put(t.Home, S(rel), true);
    const QString link = t.Root + S("/cleaned");
    const QString task = Task(S("swap"), [&](TUnicodeIniFile &i) { SetCleanUpKey(i, "Directory", link); });
    const QString home = TreeState(t.Home);
    const auto refill = [&] {
        for (const char *rel : {"old.txt", "a/old.doc"})
            Put(t.Clean, S(rel), true);
    };
    const auto toHome = [&] { PointLink(link, t.Home); };

    {
        SCOPED_TRACE("swapped before the scan");
        PointLink(link, t.Clean);
        const TScanHook hook(toHome);
        const TRun r = Clean(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_FALSE(Exists(t.Clean + S("/a/old.doc")));
        EXPECT_EQ(TreeState(t.Home), home);
    }
    {
        SCOPED_TRACE("swapped between two deletions");
        refill();
        PointLink(link, t.Clean);
        Window.PauseLeft = 1;
        Window.OnPausePoll = toHome;
        const TRun r = Clean(task);
        Window.OnPausePoll = {};
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_FALSE(Exists(t.Clean + S("/a/old.doc")));
        EXPECT_EQ(TreeState(t.Home), home);
    }
    {
        SCOPED_TRACE("swapped all the time");
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop) {
                PointLink(link, t.Clean);
                PointLink(link, t.Home);
            }
        });
        for (int run = 0; run < 20; ++run) {
            refill();
            const TRun r = Clean(task);
            EXPECT_TRUE(r.Exit == 0 || r.Exit == 6) << r.Log.toStdString();
        }
        stop = true;
        swapper.join();
        EXPECT_EQ(TreeState(t.Home), home);
    }
}

// The guard in a private mount namespace (root only): bind mounts of the
// home folder, of /etc and of /, and HOME=/ while the password database
// names the home folder, are refused with exit code 6 before their scan.
// The cases run in a child process, which makes the mounts and reports
// each run's exit code and log in files.
TEST_F(CleanUpRunTest, TheGuardKnowsBindMountsAndTheAccountsHome)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts in a private mount namespace need root";
    const TProtectedTree t(MakeTempDir(S("mounts")));
    const QString out = MakeTempDir(S("mounts-out"));
    QByteArray passwd;
    for (const QByteArray &line : ReadIfExists(S("/etc/passwd")).split('\n')) {
        QList<QByteArray> fields = line.split(':');
        if (fields.size() == 7 && fields[2].toUInt() == ::geteuid())
            fields[5] = QFile::encodeName(t.Home);
        passwd += fields.join(':') + '\n';
    }
    WriteBytes(out + S("/passwd"), passwd);
    const auto selectNothing = [](TUnicodeIniFile &i) {
        SetCleanUpKey(i, "Subject", kCuRootDirs);
        SetCleanUpKey(i, "FilterMode", int(TFilterMode::fmInclude));
        SetCleanUpKey(i, "Filter", S("velkor-test-no-such-folder"));
    };
    const struct {
        const char *Label;
        QString Source; // bind-mounted at Dir; empty: no mount
        QString Dir;
        bool HomeIsRoot; // HOME=/, the password database names t.Home
        TCleanUpIniSetup Setup;
        const char *Why;
    } cases[] = {
        {"bind mount of the home folder", t.Home, t.Root + S("/clean/home"), false, {}, "it is the home folder"},
        {"bind mount of /etc", S("/etc"), t.Root + S("/clean/etc"), false, selectNothing, "it is a system folder"},
        {"bind mount of /", S("/"), t.Root + S("/clean/root"), false, selectNothing, "it is the root folder"},
        {"home of the password database", QString(), t.Home, true, {}, "it is the home folder"},
        {"folder holding that home", QString(), t.Root, true, {}, "it holds the home folder"},
    };
    std::vector<QString> tasks;
    for (const auto &c : cases) {
        if (!c.Source.isEmpty())
            QDir().mkpath(c.Dir);
        tasks.push_back(Task(S("mount%1").arg(tasks.size()), [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "Directory", c.Dir);
            if (c.Setup)
                c.Setup(i);
        }));
    }
    const QString before = TreeState(t.Root);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(120);
        const auto mountOk = [](const QString &ASource, const QString &ATarget) {
            return ::mount(QFile::encodeName(ASource).constData(), QFile::encodeName(ATarget).constData(), nullptr,
                           MS_BIND, nullptr) == 0;
        };
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || !mountOk(out + S("/passwd"), S("/etc/passwd"))) {
            WriteBytes(out + S("/skip"), QByteArray(std::strerror(errno)));
            ::_exit(0);
        }
        const TScanTripwire tripwire;
        for (size_t n = 0; n < tasks.size(); ++n) {
            const auto &c = cases[n];
            if (!c.Source.isEmpty() && !mountOk(c.Source, c.Dir))
                ::_exit(2);
            if (c.HomeIsRoot)
                qputenv("HOME", "/");
            const TRun r = Clean(tasks[n]);
            WriteBytes(out + S("/%1.log").arg(n), QByteArray::number(r.Exit) + '\n' + r.Log.toUtf8());
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (Exists(out + S("/skip")))
        GTEST_SKIP() << "no private mount namespace: " << ReadIfExists(out + S("/skip")).toStdString();
    for (size_t n = 0; n < tasks.size(); ++n) {
        SCOPED_TRACE(cases[n].Label);
        const QString result = QString::fromUtf8(ReadIfExists(out + S("/%1.log").arg(n)));
        EXPECT_TRUE(result.startsWith(S("6\n"))) << result.toStdString();
        EXPECT_TRUE(result.contains(S("refused: ") + S(cases[n].Why))) << result.toStdString();
    }
    EXPECT_EQ(TreeState(t.Root), before);
}

// A status window that breaks the scan: any failure inside a run.
struct TBrokenStatusWindow : THeadlessStatusWindow {
    TBrokenStatusWindow() { SetStatusWindow(this); }
    ~TBrokenStatusWindow() override { SetStatusWindow(nullptr); }
    void SetInfo(const QString &) override { throw std::runtime_error("status window gone"); }
};

// A status window still stopped from an earlier scan in the same process.
struct TStoppedStatusWindow : THeadlessStatusWindow {
    TStoppedStatusWindow() { SetStatusWindow(this); }
    ~TStoppedStatusWindow() override { SetStatusWindow(nullptr); }
    bool Stopped() const override { return true; }
};

// A failure inside the run ends it as a failed run: nothing escapes to the
// caller, the exit code is 4, nothing is deleted, and an unattended start
// logs it.
TEST_F(CleanUpRunTest, AFailureInsideTheRunEndsItAsFailed)
{
    Put(Dir, S("old.txt"), true);
    const TBrokenStatusWindow status;
    TCleanUpDialog d(Form);
    d.FormCreate();
    d.cbDirectory.SetText(Dir);
    d.SetSyncMode(kCuSyncOff);
    ProgExitCode = 0;
    TBuResult result = TBuResult::brOK;
    EXPECT_NO_THROW(result = d.RunLocalCleanup(false, true, 0));
    EXPECT_EQ(result, TBuResult::brError);
    EXPECT_EQ(ProgExitCode, 4);
    EXPECT_EQ(d.RunFailure, S("Unexpected error (status window gone)"));

    const TRun r = Clean(Task(S("broken")));
    EXPECT_EQ(r.Exit, 4);
    EXPECT_TRUE(HasLine(r, S("  *** Unexpected error (status window gone)"))) << r.Log.toStdString();
    EXPECT_TRUE(Exists(Dir + S("/old.txt")));
}

// A quiet run has no status window to stop: a stop left from an earlier
// scan neither empties its selection nor ends it as cancelled, and the
// cleanup window is not brought to the front.
TEST_F(CleanUpRunTest, AQuietRunIgnoresAnEarlierStop)
{
    const TStoppedStatusWindow status;
    int fronts = 0;
    CleanUpModule().OnCreated = [&fronts](TCleanUpDialog &ADialog) { ADialog.OnToFront = [&fronts] { ++fronts; }; };
    const struct {
        const char *Label;
        int TimeCount; // weeks
        QString Line;
        bool OldGone;
    } cases[] = {
        {"old files", 3, S("  Status: OK (1 file deleted)"), true},
        {"nothing old enough", 20, S("  ==> No matching files for Cleanup found!"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Dir).removeRecursively();
        Put(Dir, S("old.txt"), true);
        fronts = 0;
        const TRun r =
            Clean(Task(S("quiet"), [&c](TUnicodeIniFile &i) { SetCleanUpKey(i, "TimeCount", c.TimeCount); }));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_TRUE(HasLine(r, c.Line)) << r.Log.toStdString();
        EXPECT_EQ(Exists(Dir + S("/old.txt")), !c.OldGone);
        if (!c.OldGone) {
            EXPECT_EQ(fronts, 0);
        }
    }
}

// The log names a comparison only where the walk compares: under subject
// files; security copies and root directories are never compared.
TEST_F(CleanUpRunTest, TheLogNamesOnlyAComparisonThatHappens)
{
    WriteBytes(Outside + S("/old.txt"), "x");
    const QString line = S("    will be synchronized with \"%1\"").arg(Outside);
    for (const int subject : {kCuFiles, kCuSecCopies, kCuRootDirs}) {
        SCOPED_TRACE(subject);
        QDir(Dir).removeRecursively();
        Put(Dir, S("old.txt"), true);
        const TRun r = Clean(Task(S("sync"), [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "Subject", subject);
            SetCleanUpKey(i, "Sync", kCuSyncDir);
            SetCleanUpKey(i, "SyncDir", Outside);
        }));
        EXPECT_FALSE(LineStarting(r.Log, S("  Mode: ")).isEmpty()) << r.Log.toStdString();
        EXPECT_EQ(HasLine(r, line), subject == kCuFiles) << r.Log.toStdString();
    }
}

// A new cleanup from a backup task opens on its destination up to the
// first placeholder (a folder or a server folder), with its drive
// identifier and account; a cleanup task file opens as saved. The window
// returns the task saved in it.
TEST_F(CleanUpRunTest, TheWindowOpensOnTheBackupsDestination)
{
    const QString local = MakeTask(S("local"), [&](TBackupForm &f) {
        f.BuZiel.SetText(Dest + S("/%date%/set"));
        f.DriveId = S("Disk?");
    });
    const QString server = Tasks + S("/server.buj");
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(server, true);
        ini.WriteBool(S("Global"), S("FtpBackup"), true);
        TFtpParams par;
        ResetFtpParams(par);
        par.Host = S("ftp.example.com");
        par.Directory = S("backup/%date%/data");
        SaveFtpParamsToIni(ini, S("Ftp"), par);
        ini.Save();
    }
    const QString saved = Task(S("saved"), [](TUnicodeIniFile &i) { SetCleanUpKey(i, "Subject", kCuRootDirs); });
    int shown = 0;
    CleanUpModule().OnCreated = [&](TCleanUpDialog &ADialog) {
        ADialog.OnShowModal = [&shown] { ++shown; };
    };

    EXPECT_TRUE(NewCleanupTask(local).isEmpty());
    TCleanUpDialog &d = *CleanUpDialogInstance();
    EXPECT_EQ(QDir::cleanPath(d.cbDirectory.Text()), QDir::cleanPath(Dest));
    EXPECT_FALSE(d.rbFtp.Checked());
    EXPECT_EQ(d.DriveIdent, S("Disk?"));
    EXPECT_EQ(d.EditStatus, TEditStatus::esNew);
    EXPECT_EQ(d.BuJobName, local);

    EXPECT_TRUE(NewCleanupTask(server).isEmpty());
    EXPECT_TRUE(d.rbFtp.Checked());
    EXPECT_EQ(d.FtpPar.Host, S("ftp.example.com"));
    EXPECT_EQ(d.FtpPar.Directory, S("backup/"));
    EXPECT_EQ(d.FtpPar.CaseMode, TTextChange::tcNone);

    EXPECT_EQ(EditCleanupTask(saved), saved);
    EXPECT_EQ(d.rgSubject.ItemIndex(), kCuRootDirs);
    EXPECT_EQ(d.Caption, WindowCaption(S("Clean up backup directory"), S("saved")));
    EXPECT_EQ(shown, 3);
}

// An unattended run loads its task into the window and puts the window's
// own settings back: the program's settings file keeps them at the end.
TEST_F(CleanUpRunTest, AnUnattendedRunLeavesTheWindowsSettings)
{
    Put(Dir, S("old.txt"), true);
    const TRun r = Clean(Task(S("own"), [](TUnicodeIniFile &i) {
        SetCleanUpKey(i, "Subject", kCuSecCopies);
        SetCleanUpKey(i, "TypeList", S("tmp"));
    }));
    ASSERT_EQ(r.Exit, 0) << r.Log.toStdString();
    ASSERT_TRUE(HasLine(r, S("  Mode: Delete security backups"))) << r.Log.toStdString();
    TCleanUpDialog *d = CleanUpDialogInstance();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->LoadedTask);
    EXPECT_TRUE(d->CJobName.isEmpty());
    SaveCleanupSettings();
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Settings + S("/Velkor.ini"));
    EXPECT_EQ(ini.ReadInteger(S("Cleanup"), S("Subject"), -1), kCuFiles);
    EXPECT_NE(ini.ReadString(S("Cleanup"), S("TypeList"), QString()), S("tmp"));
    EXPECT_TRUE(d->FIniName.isEmpty());
}

} // namespace
} // namespace vl::test
