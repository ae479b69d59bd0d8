// Runs of the Velkor program that must keep what a backup holds: the
// synchronisation of a task that changes names, the "last backup" of a run
// that did not back up what it selected, entries of the one-folder method
// whose files share names, and folders named like the security copies'
// date folders.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "common/LoopFileSystem.h"
#include "common/TestUtils.h"

#include "core/DateTime.h"
#include "platform/FileSystem.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

using namespace vl;
using namespace vl::test;

namespace {

class KeptBackupRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
    }

    int Force(const QString &ATask) { return ForceRun(Root, ATask, Settings, Logs); }

    // The task log of ATask, line feeds only.
    QString LogOf(const QString &ATask) const
    {
        return QString::fromUtf8(ReadIfExists(TaskLog(ATask))).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    QString Root;
};

// ---- Synchronisation with a name change ----

// The copy of "Upper.TXT" is "upper.txt": the synchronisation finds its
// source through the same name change and keeps it, run after run, while
// a file the source does not hold goes.
TEST_F(KeptBackupRunTest, SyncKeepsTheCopiesOfRenamedFiles)
{
    const struct {
        const char *Name;
        TTextChange Case;
        bool Replace;
        QString Source;
        QString Copy;
    } cases[] = {
        {"lower case", TTextChange::tcLower, false, QStringLiteral("Upper.TXT"), QStringLiteral("upper.txt")},
        {"upper case", TTextChange::tcUpper, false, QStringLiteral("lower.txt"), QStringLiteral("LOWER.TXT")},
        {"replaced characters", TTextChange::tcNone, true, QStringLiteral("a:b?.txt"), QStringLiteral("a~b~.txt")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Src = MakeTempDir(QStringLiteral("src"));
        Dest = MakeTempDir(QStringLiteral("dest"));
        WriteTree(Src, {{c.Source, "renamed\n"}, {QStringLiteral("sub/") + c.Source, "below\n"}});
        WriteBytes(Dest + QStringLiteral("/gone.txt"), "no source\n");
        const QString task = MakeTask(QStringLiteral("names%1").arg(n++), [&](TBackupForm &f) {
            f.DestMode = 2;
            f.SyncMode = 1;
            f.FnMode = c.Case;
            f.ReplMode = c.Replace ? TCharRepl::cpSimple : TCharRepl::cpNot;
            f.ReplChar = QLatin1Char('~');
        });
        const TTree expected{{c.Copy, "renamed\n"}, {QStringLiteral("sub/") + c.Copy, "below\n"}};
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const qsizetype from = LogOf(task).size();
            EXPECT_EQ(Force(task), 0) << LogOf(task).toStdString();
            const QString log = LogOf(task).mid(from);
            EXPECT_EQ(Describe(DestView(Dest)), Describe(expected)) << log.toStdString();
            // Only the file without a source went, in the first run.
            EXPECT_EQ(log.count(QStringLiteral("File was deleted: ")), run == 1 ? 1 : 0) << log.toStdString();
            EXPECT_EQ(log.contains(QStringLiteral("File was deleted: \"gone.txt\"")), run == 1) << log.toStdString();
        }
    }
}

// ---- "Last backup" of a run ----

// Only a run that backed up what it selected moves the task's last backup
// and its count: a later run "since the last backup" must still find what
// a failed or cancelled run left.
TEST_F(KeptBackupRunTest, OnlyACompleteRunMovesTheLastBackup)
{
    WriteTree(Src, SampleTree());
    // The program before the backup waits while the flag file exists, so
    // that a run can be stopped in it.
    const QString flag = Root + QStringLiteral("/hold");
    const QString started = Root + QStringLiteral("/started");
    const QString wait = Tasks + QStringLiteral("/wait.sh");
    WriteBytes(wait, "#!/bin/sh\n[ -e '" + flag.toUtf8() + "' ] || exit 0\ntouch '" + started.toUtf8()
                         + "'; sleep 30\n");
    QFile::setPermissions(wait, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString task = MakeTask(QStringLiteral("last"), [&](TBackupForm &f) {
        f.DestMode = 2;
        f.BuPreCmd.Command = wait;
        f.BuPreCmd.Wait = kWaitRun;
        f.BuPreCmd.ErrorLevel = 1;
        f.cbPreC.SetChecked(true);
    });
    auto stored = [&] {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(task);
        return std::make_pair(
            ini.ReadString(QStringLiteral("Global"), QStringLiteral("LastBackup"), QStringLiteral("<none>")),
            ini.ReadInteger(QStringLiteral("Global"), QStringLiteral("BackupCount"), -1));
    };
    auto setDestination = [&](const QString &AValue) {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, false);
        ini.WriteString(QStringLiteral("Global"), QStringLiteral("Destination"), AValue);
        ini.Save();
    };
    const auto before = stored();
    ASSERT_EQ(Force(task), 0) << LogOf(task).toStdString();
    const auto good = stored();
    EXPECT_NE(good.first, before.first);
    EXPECT_NE(good.first, QStringLiteral("<none>"));
    const int count = good.second;

    const QString plain = Root + QStringLiteral("/plain");
    WriteBytes(plain, "a file, not a folder");
    const struct {
        const char *Name;
        int Exit;
        std::function<void()> Setup, Undo;
    } cases[] = {
        {"destination not ready (below a plain file)", 2,
         [&] { setDestination(plain + QStringLiteral("/backup")); }, [&] { setDestination(Dest); }},
        {"a copy failed (a folder stands in its way)", 4,
         [&] {
             QFile::remove(Dest + QStringLiteral("/top.txt"));
             ASSERT_TRUE(QDir().mkpath(Dest + QStringLiteral("/top.txt")));
         },
         [&] { ASSERT_TRUE(QDir(Dest + QStringLiteral("/top.txt")).removeRecursively()); }},
        {"cancelled by a scheduler's stop", 5, [&] { WriteBytes(flag, ""); }, [&] { QFile::remove(flag); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Changed since the good run: each run has something to copy.
        WriteBytes(Src + QStringLiteral("/top.txt"), QByteArray(c.Name) + '\n');
        c.Setup();
        QProcess p;
        StartVelkor(p, Root, Logs, QuietRunArgs(QStringLiteral("/force"), task, Settings, Logs));
        if (c.Exit == 5) {
            ASSERT_TRUE(PollFor([&] { return QFile::exists(started); }, 30000));
            ::kill(pid_t(p.processId()), SIGTERM);
        }
        EXPECT_EQ(FinishRun(p), c.Exit) << LogOf(task).toStdString();
        EXPECT_EQ(stored(), good);
        c.Undo();
    }

    // The next good run moves both on.
    EXPECT_EQ(Force(task), 0) << LogOf(task).toStdString();
    EXPECT_EQ(stored().second, count + 1);
    EXPECT_EQ(ReadIfExists(Dest + QStringLiteral("/top.txt")), QByteArray("cancelled by a scheduler's stop\n"));
}

// ---- Several entries in one folder ----

// The one-folder method puts every entry into the destination itself: a
// file of a later entry whose name an earlier entry's file took there is
// an error line of the run, never a copy over the earlier one's backup.
TEST_F(KeptBackupRunTest, OneFolderEntriesNeverReplaceEachOthersFiles)
{
    const QString second = MakeTempDir(QStringLiteral("second"));
    WriteTree(Src, {{QStringLiteral("same.txt"), "first\n"},
                    {QStringLiteral("a/inner.txt"), "first inner\n"},
                    {QStringLiteral("only1.txt"), "one\n"}});
    WriteTree(second, {{QStringLiteral("same.txt"), "second\n"},
                       {QStringLiteral("a/inner.txt"), "second inner\n"},
                       {QStringLiteral("only2.txt"), "two\n"}});
    // The second entry's files are the newer ones: an update would take them.
    AgeFiles(Src, 3600);
    const QString task = MakeTask(QStringLiteral("onefolder"), [&](TBackupForm &f) {
        f.DestMode = 2;
        AddSource(f, second);
    });
    const TTree expected{{QStringLiteral("same.txt"), "first\n"},
                         {QStringLiteral("a/inner.txt"), "first inner\n"},
                         {QStringLiteral("only1.txt"), "one\n"},
                         {QStringLiteral("only2.txt"), "two\n"}};
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const qsizetype from = LogOf(task).size();
        EXPECT_EQ(Force(task), 4) << LogOf(task).toStdString();
        const QString log = LogOf(task).mid(from);
        EXPECT_EQ(Describe(DestView(Dest)), Describe(expected)) << log.toStdString();
        for (const char *name : {"same.txt", "a/inner.txt"})
            EXPECT_TRUE(log.contains(QStringLiteral("Destination name is already used by a file of another source "
                                                    "entry: \"%1\"")
                                         .arg(QLatin1String(name))))
                << name << log.toStdString();
    }
}

// ---- Dated security-copy folders ----

// Old date folders of the security copies go; folders of the source named
// alike (at the top and in a first-level folder of the one-folder method)
// are backed up and stay, run after run.
class DatedFolderRunTest : public KeptBackupRunTest {
protected:
    // Two runs of a one-folder task with security copies in date folders:
    // the second one's copies of f.txt and sub/g.txt go to today's folders,
    // which are then dated back as made on two old days (OldTop, OldSub).
    void SetUp() override
    {
        KeptBackupRunTest::SetUp();
        PrepareDest();
        if (IsSkipped())
            return;
        Source = {{QStringLiteral("f.txt"), "f\n"},
                  {QStringLiteral("sub/g.txt"), "g\n"},
                  {QStringLiteral("~bak-2020-01-01/h.txt"), "named like a date folder\n"},
                  {QStringLiteral("sub/~bak-2020-01-02/i.txt"), "named like one below\n"}};
        WriteTree(Src, Source);
        AgeFiles(Src, 3600);
        Task = MakeTask(QStringLiteral("dated"), [](TBackupForm &f) {
            f.DestMode = 2;
            f.KeepBakCB.SetChecked(true);
            f.BakSec.DirMode = TSecDirMode::sdRootDate;
            f.BakSec.DirPrefix = QStringLiteral("~");
            f.BakSec.DirSuffix = QStringLiteral("bak");
            f.BakSec.AgeInWeeks = 1;
        });
        ASSERT_EQ(Force(Task), 0) << LogOf(Task).toStdString();
        ASSERT_EQ(Describe(DestView(Dest)), Describe(Source)) << LogOf(Task).toStdString();
        Source[QStringLiteral("f.txt")] = "f changed\n";
        Source[QStringLiteral("sub/g.txt")] = "g changed\n";
        WriteTree(Src, Subset(Source, {QStringLiteral("f.txt"), QStringLiteral("sub/g.txt")}));
        ASSERT_EQ(Force(Task), 0) << LogOf(Task).toStdString();
        const QString today = QStringLiteral("~bak-") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Now());
        OldTop = Dest + QStringLiteral("/~bak-2019-06-01");
        OldSub = Dest + QStringLiteral("/sub/~bak-2019-06-02");
        ASSERT_TRUE(QDir().rename(Dest + QLatin1Char('/') + today, OldTop)) << LogOf(Task).toStdString();
        ASSERT_TRUE(QDir().rename(Dest + QStringLiteral("/sub/") + today, OldSub)) << LogOf(Task).toStdString();
        // Each holds the old copy (named by the task's suffix).
        for (const auto &[folder, data] : {std::pair{OldTop, QByteArray("f\n")}, std::pair{OldSub, QByteArray("g\n")}}) {
            const TTree copies = DestView(folder);
            ASSERT_EQ(copies.size(), 1u) << Describe(copies).join(u'\n').toStdString();
            ASSERT_EQ(copies.begin()->second, data);
        }
    }

    // Where the destination lies: a folder of the test.
    virtual void PrepareDest() {}

    // A run (of the task file ARun, the task's own by default) removes the
    // two old date folders of its security copies, and keeps the source's
    // folders named alike, saying why.
    void ExpectOnlyTheSecurityCopiesFoldersGo(const QString &ARun = QString())
    {
        const qsizetype from = LogOf(Task).size();
        EXPECT_EQ(Force(ARun.isEmpty() ? Task : ARun), 0) << LogOf(Task).toStdString();
        const QString log = LogOf(Task).mid(from);
        EXPECT_EQ(Describe(DestView(Dest)), Describe(Source)) << log.toStdString();
        for (const QString &gone : {OldTop, OldSub})
            EXPECT_TRUE(HasLine(log, QStringLiteral("  ->  Directory was deleted: \"%1\"").arg(gone)))
                << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Directory was deleted")), 2) << log.toStdString();
        for (const char *kept : {"/~bak-2020-01-01", "/sub/~bak-2020-01-02"})
            EXPECT_TRUE(HasLine(log, QStringLiteral("  ->  Old directory was kept, not known as made by this task: "
                                                    "\"%1\"")
                                         .arg(Dest + QLatin1String(kept))))
                << kept << log.toStdString();
        EXPECT_TRUE(HasLine(log, QStringLiteral("  ->  2 old directories were kept: not known as made by this task")))
            << log.toStdString();
    }

    TTree Source;
    QString Task, OldTop, OldSub;
};

TEST_F(DatedFolderRunTest, OnlyTheFoldersOfTheSecurityCopiesGo)
{
    ExpectOnlyTheSecurityCopiesFoldersGo();
}

// A run through a symbolic link to the task file is a run of that task.
TEST_F(DatedFolderRunTest, ARunThroughALinkToTheTaskFileRemovesItsFolders)
{
    const QString link = MakeTempDir(QStringLiteral("links")) + QLatin1Char('/') + QFileInfo(Task).fileName();
    ASSERT_EQ(CreateSymLink(link, Task), 0u);
    ExpectOnlyTheSecurityCopiesFoldersGo(link);
}

// A kill at every step of a run that makes today's date folder, also right
// after a folder is made: no instant shows the date folder without its
// mark, and the next run leaves no unfinished folder behind.
TEST_F(DatedFolderRunTest, AKillAtAnyStepLeavesNoUnmarkedDateFolder)
{
    const QString today = Dest + QStringLiteral("/~bak-") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Now());
    const QString report = Logs + QStringLiteral("/probe.txt");
    const auto unfinished = [this] {
        return QDir(Dest).entryList({QStringLiteral(".vl-dated-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    for (int step = 1;; ++step) {
        SCOPED_TRACE(testing::Message() << "killed before step " << step);
        ASSERT_LT(step, 40) << "the run never ended";
        ASSERT_TRUE(QDir(today).removeRecursively());
        // A newer f.txt: its copy moves to today's folder.
        AgeFiles(Dest, 7200);
        WriteBytes(Src + QStringLiteral("/f.txt"), QByteArray("f at step ") + QByteArray::number(step) + '\n');
        QFile::remove(report);
        QProcessEnvironment probe;
        probe.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VL_RENAME_PROBE));
        probe.insert(QStringLiteral("ASAN_OPTIONS"),
                     qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
        probe.insert(QStringLiteral("VL_PROBE_DIR"), Dest);
        probe.insert(QStringLiteral("VL_PROBE_MKDIR"), QStringLiteral("1"));
        probe.insert(QStringLiteral("VL_PROBE_REPORT"), report);
        probe.insert(QStringLiteral("VL_PROBE_KILL_AT"), QString::number(step));
        QProcess p;
        StartVelkor(p, Root, Logs, QuietRunArgs(QStringLiteral("/force"), Task, Settings, Logs), probe);
        ASSERT_TRUE(p.waitForFinished(kForceRunTimeoutMs));
        const int exit = p.exitStatus() == QProcess::CrashExit ? -2 : p.exitCode();
        if (QFileInfo(today).isDir()) {
            EXPECT_TRUE(QFileInfo::exists(today + QStringLiteral("/.vl-dated-folder")))
                << ReadIfExists(report).toStdString();
        }
        if (exit == 0)
            break;
        ASSERT_EQ(exit, -2) << LogOf(Task).toStdString();
        ASSERT_EQ(Force(Task), 0) << LogOf(Task).toStdString();
        EXPECT_TRUE(QFileInfo::exists(today + QStringLiteral("/.vl-dated-folder")));
        EXPECT_EQ(unfinished(), QStringList()) << ReadIfExists(report).toStdString();
    }
}

// A USB disk is sdb one day and sdc the next: the date folders its runs
// made still go by their age once it comes back as another device.
class DatedFolderRemountRunTest : public DatedFolderRunTest {
protected:
    void PrepareDest() override
    {
        Loop = std::make_unique<TLoopFileSystem>(Dest, MkfsArgs());
        if (!Loop->Unready().isEmpty())
            GTEST_SKIP() << Loop->Unready().toStdString();
    }
    virtual QStringList MkfsArgs() const { return {}; }
    void TearDown() override
    {
        Loop.reset();
        DatedFolderRunTest::TearDown();
    }

    std::unique_ptr<TLoopFileSystem> Loop;
};

TEST_F(DatedFolderRemountRunTest, TheFoldersGoWhenTheDiskComesBackAsAnotherDevice)
{
    ASSERT_TRUE(Loop->Remount()) << "the file system did not come back with another device number";
    ExpectOnlyTheSecurityCopiesFoldersGo();
}

// Inodes too small to hold a creation time (as mke2fs makes them for small
// disks): the folders still go, also after they were renamed.
class DatedFolderNoBTimeRunTest : public DatedFolderRemountRunTest {
protected:
    QStringList MkfsArgs() const override { return {QStringLiteral("-I"), QStringLiteral("128")}; }
};

TEST_F(DatedFolderNoBTimeRunTest, TheFoldersGoWhereTheFileSystemTellsNoCreationTime)
{
    TStatInfo st;
    ASSERT_EQ(StatPath(OldTop, false, st), 0u);
    if (st.HasBTime)
        GTEST_SKIP() << "the small inodes tell a creation time";
    ASSERT_TRUE(Loop->Remount()) << "the file system did not come back with another device number";
    ExpectOnlyTheSecurityCopiesFoldersGo();
}

// A file system mounted in or at a date folder is not the backup's: one
// mounted inside keeps its files and the folder's deletion fails, an error
// of the run; one mounted at a date-named folder is never a candidate.
TEST_F(DatedFolderRunTest, MountedFileSystemsAreNeverEmptied)
{
    if (!(::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0))
        GTEST_SKIP() << "needs the right to mount";
    const QString inside = OldTop + QStringLiteral("/m");
    const QString at = Dest + QStringLiteral("/~bak-2019-06-03");
    for (const QString &point : {inside, at}) {
        ASSERT_TRUE(QDir().mkpath(point));
        ASSERT_EQ(::mount("tmpfs", point.toUtf8().constData(), "tmpfs", 0, nullptr), 0) << point.toStdString();
        WriteBytes(point + QStringLiteral("/theirs.txt"), "another file system\n");
    }
    // Marked as a folder the security copies made, where tmpfs keeps marks.
    MarkMadeFolder(at, "security-copies");
    const qsizetype from = LogOf(Task).size();
    const int exit = Force(Task);
    const QString log = LogOf(Task).mid(from);
    for (const QString &point : {inside, at}) {
        EXPECT_EQ(ReadIfExists(point + QStringLiteral("/theirs.txt")), QByteArray("another file system\n"));
        ::umount2(point.toUtf8().constData(), MNT_DETACH);
    }
    EXPECT_EQ(exit, 4) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Error deleting directory: \"%1\"").arg(OldTop))) << log.toStdString();
    EXPECT_FALSE(log.contains(at)) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(OldSub)) << log.toStdString();
}

} // namespace
