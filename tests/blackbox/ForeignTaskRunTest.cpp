// Task files the task window did not write (older versions, scripts, other
// machines), run unattended by the Velkor program: what the window would
// never let through is read as meant or refused before anything is
// written, and what a run cannot do as the file asks is said in the task
// log.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStorageInfo>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>

using namespace vl;
using namespace vl::test;

namespace {

class ForeignTaskRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
        WriteTree(Src, SampleTree());
    }

    int Force(const QString &ATask, const QProcessEnvironment &AExtra = {}, const QString &AExe = QString())
    {
        return ForceRun(Root, ATask, Settings, Logs, AExtra, AExe);
    }

    // The whole task log, lines joined by "\n".
    QString LogOf(const QString &ATask) const
    {
        return QString::fromUtf8(ReadIfExists(TaskLog(ATask))).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    QString Root;
};

// A tmpfs mounted at APoint (made if missing) in the test's own mount
// namespace, which the programs it starts share; false where none can be.
bool MountTmpfs(const QString &APoint)
{
    QDir().mkpath(APoint);
    return PrivateMountNamespace()
        && ::mount("tmpfs", QFile::encodeName(APoint).constData(), "tmpfs", 0, nullptr) == 0;
}

void Unmount(const QString &APoint)
{
    ::umount2(QFile::encodeName(APoint).constData(), MNT_DETACH);
}

// The run's status line says it ended well.
bool StatusOk(const QString &ALog)
{
    return LineStarting(ALog, QStringLiteral("  Status: ")).startsWith(QStringLiteral("  Status: OK - "));
}

// The log's line starting with APrefix says AWhy; with no AWhy, it has none.
void ExpectReasonLine(const QString &ALog, const QString &APrefix, const char *AWhy)
{
    const QString line = LineStarting(ALog, APrefix);
    if (AWhy)
        EXPECT_EQ(line, APrefix + QString::fromLatin1(AWhy)) << ALog.toStdString();
    else
        EXPECT_TRUE(line.isEmpty()) << ALog.toStdString();
}

// A subdirectory mark written by hand or by an older version names the
// folder with or without a trailing "/": both select the same folder, in
// both modes of the entry.
TEST_F(ForeignTaskRunTest, SubDirKeysWithAndWithoutTrailingDelimiterSelectTheSameFolder)
{
    const struct {
        const char *Name;
        bool TaggedOnly;   // IncludeDirs: only the marked folders
        const char *Mark;  // the value of SubDir000
    } cases[] = {
        {"all except a, with /", false, "a/"},
        {"all except a, without /", false, "a"},
        {"only a, with /", true, "a/"},
        {"only a, without /", true, "a"},
    };
    const TTree source = DestView(Src);
    int n = 0;
    std::map<bool, TTree> firstOfMode;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString task = MakeTask(QStringLiteral("marks%1").arg(n++), [](TBackupForm &f) { f.DestMode = 2; });
        {
            TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, false);
            ini.WriteBool(QStringLiteral("Dir000"), QStringLiteral("IncludeDirs"), c.TaggedOnly);
            ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("SubDir000"), QString::fromLatin1(c.Mark));
            ini.WriteInteger(QStringLiteral("Dir000"), QStringLiteral("SubCount"), 1);
            ini.Save();
        }

        EXPECT_EQ(Force(task), 0) << LogOf(task).toStdString();
        EXPECT_TRUE(StatusOk(LogOf(task))) << LogOf(task).toStdString();
        const TTree got = DestView(Dest);
        const QString shown = Describe(got).join(u'\n');
        // Marked folder a holds one.txt and b/two.bin; c/three.txt is not marked.
        for (const char *inA : {"a/one.txt", "a/b/two.bin"}) {
            const auto it = got.find(QString::fromLatin1(inA));
            if (c.TaggedOnly) {
                ASSERT_NE(it, got.end()) << inA << " missing:\n" << shown.toStdString();
                EXPECT_EQ(it->second, source.at(QString::fromLatin1(inA)));
            } else {
                EXPECT_EQ(it, got.end()) << inA << " backed up:\n" << shown.toStdString();
            }
        }
        EXPECT_EQ(got.count(QStringLiteral("c/three.txt")), c.TaggedOnly ? 0u : 1u) << shown.toStdString();
        // Both spellings give the same backup.
        if (!firstOfMode.count(c.TaggedOnly))
            firstOfMode[c.TaggedOnly] = got;
        else
            EXPECT_EQ(Describe(got), Describe(firstOfMode[c.TaggedOnly]));
    }
}

// Two entries whose folders have one name meet in one destination folder
// under "separated by root directory": the run refuses the task before it
// writes, naming both entries, whatever would have deleted there (the
// second entry's synchronisation or its clearing). An entry the run skips
// does not count.
TEST_F(ForeignTaskRunTest, EntriesSharingADestinationFolderAreRefusedBeforeAnythingIsWritten)
{
    const QString box = MakeTempDir(QStringLiteral("box"));
    const QString first = box + QStringLiteral("/a/src");
    const QString second = box + QStringLiteral("/b/src");
    const TTree firstFiles{{QStringLiteral("one.txt"), "first entry\n"}, {QStringLiteral("sub/deep.txt"), "deep\n"}};
    WriteTree(first, firstFiles);
    WriteTree(second, {{QStringLiteral("two.txt"), "second entry\n"}});
    const struct {
        const char *Name;
        int Mode;     // backup mode: 0 update, 1 full (clears the folder)
        int Sync;     // synchronisation after the backup
        bool SecondOn; // the second entry is backed up
        int Exit;
    } cases[] = {
        {"update with synchronisation", 0, 1, true, 6},
        {"full backup", 1, 0, true, 6},
        {"second entry switched off", 0, 1, false, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        // What an earlier run of the first entry left.
        WriteTree(Dest + QStringLiteral("/src"), firstFiles);
        AgeFiles(Dest, 3600);
        const TTree before = DestView(Dest);
        const QString task = MakeTask(QStringLiteral("shared%1").arg(n++), [&](TBackupForm &f) {
            f.SelectedDirBox.Clear();
            AddSource(f, first);
            AddSource(f, second);
            f.SelectedDirBox.SetChecked(1, c.SecondOn);
            SetBackupMode(f, c.Mode);
            f.SyncMode = c.Sync;
            f.cbSync.SetItemIndex(c.Sync);
        });
        // The window would not save this method with these entries.
        WriteIniInteger(task, QStringLiteral("Global"), QStringLiteral("DestMode"), 3);

        EXPECT_EQ(Force(task), c.Exit) << LogOf(task).toStdString();
        const QString log = LogOf(task);
        const QString refusal = LineStarting(log, QStringLiteral("  *** Invalid task configuration: "));
        const TTree after = DestView(Dest);
        if (c.Exit == 6) {
            EXPECT_TRUE(refusal.contains(QLatin1Char('"') + first + QLatin1Char('"'))) << log.toStdString();
            EXPECT_TRUE(refusal.contains(QLatin1Char('"') + second + QLatin1Char('"'))) << log.toStdString();
            EXPECT_FALSE(StatusOk(log)) << log.toStdString();
            EXPECT_EQ(Describe(after), Describe(before));
        } else {
            EXPECT_TRUE(refusal.isEmpty()) << log.toStdString();
            EXPECT_TRUE(StatusOk(log)) << log.toStdString();
            EXPECT_EQ(Describe(after), Describe(Prefixed(QStringLiteral("src"), firstFiles)));
        }
    }
}

// A task file that asks for a snapshot the sources cannot have (the option
// rules take it away on loading) runs from the live files, and the log
// says so and why.
TEST_F(ForeignTaskRunTest, SnapshotThatCannotBeMadeIsReportedInTheLog)
{
    // Tools are looked up on the search path: an empty one has none.
    const QString noTools = MakeTempDir(QStringLiteral("no-tools"));
    // A second source on another file system, where the machine has one.
    QString other;
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isValid() && shm.isReady() && !shm.isReadOnly() && shm.rootPath() != QStorageInfo(Src).rootPath()) {
        other = QStringLiteral("/dev/shm/velkor-test-%1").arg(QCoreApplication::applicationPid());
        WriteTree(other, {{QStringLiteral("shm.txt"), "other volume\n"}});
    }
    const struct {
        const char *Name;
        bool Snapshot;     // UseVss in the file
        bool OtherVolume;  // a second source on another file system
        bool EmptyPath;    // no snapshot tool to be found
        const char *Why;   // the reason the log gives; null: no such line
    } cases[] = {
        {"no snapshot tool", true, false, true, "no snapshot tool is installed"},
        {"sources on two volumes", true, true, false, "the sources lie on more than one volume"},
        {"no snapshot asked for", false, false, true, nullptr},
    };
    const QString prefix = QStringLiteral("  *** No snapshot of the source, the run reads the live files: ");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.OtherVolume && other.isEmpty()) {
            GTEST_LOG_(INFO) << "skipped: /dev/shm is no other writable file system here";
            continue;
        }
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString task = MakeTask(QStringLiteral("snap%1").arg(n++), [&](TBackupForm &f) {
            f.DestMode = 2;
            if (c.OtherVolume)
                AddSource(f, other);
        });
        WriteIniBool(task, QStringLiteral("Global"), QStringLiteral("UseVss"), c.Snapshot);
        QProcessEnvironment extra;
        if (c.EmptyPath)
            extra.insert(QStringLiteral("PATH"), noTools);

        EXPECT_EQ(Force(task, extra), 0) << LogOf(task).toStdString();
        const QString log = LogOf(task);
        ExpectReasonLine(log, prefix, c.Why);
        EXPECT_TRUE(StatusOk(log)) << log.toStdString();
        // The live files are backed up all the same.
        TTree expected = DestView(Src);
        if (c.OtherVolume)
            expected[QStringLiteral("shm.txt")] = "other volume\n";
        EXPECT_EQ(Describe(DestView(Dest)), Describe(expected));
    }
    if (!other.isEmpty())
        QDir(other).removeRecursively();
}

// The switches of the tests act in the build folder's program only: a copy
// of it elsewhere (as installed) neither prints into the file nor backs up
// from a test snapshot that an inherited variable names.
TEST_F(ForeignTaskRunTest, TestSwitchesActOnlyInTheBuildFoldersProgram)
{
    const QString copy = MakeTempDir(QStringLiteral("installed")) + QStringLiteral("/Velkor");
    const QString buildFolder = QFileInfo(QFileInfo(QStringLiteral(VELKOR_BIN)).canonicalPath()).path();
    if (QFileInfo(copy).absolutePath().startsWith(buildFolder + QLatin1Char('/')))
        GTEST_SKIP() << "the test folder lies in the build folder";
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELKOR_BIN), copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // With its windows beside it, as an installation has them: its print
    // copy really paints, so only the switch can keep the PDF away.
    const QString module = QFileInfo(QStringLiteral(VELKOR_BIN)).absolutePath() + QStringLiteral("/velkor-views.so");
    ASSERT_TRUE(QFile::copy(module, QFileInfo(copy).absolutePath() + QStringLiteral("/velkor-views.so")));
    const QString noTools = MakeTempDir(QStringLiteral("no-tools"));
    // The test snapshot provider copies the source's whole file system: a
    // small one of its own. Without it only the print is looked at.
    const bool ownVolume = MountTmpfs(Src);
    if (ownVolume)
        WriteTree(Src, SampleTree());
    const struct {
        const char *Name;
        QString Program;
        bool Switched; // the switches act
    } cases[] = {
        {"the build folder's program", QStringLiteral(VELKOR_BIN), true},
        {"a copy elsewhere", copy, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString pdf = MakeTempDir(QStringLiteral("print")) + QStringLiteral("/log.pdf");
        const QString snapshots = MakeTempDir(QStringLiteral("snapshots"));
        const QString task = MakeTask(QStringLiteral("switches%1").arg(n++), [&](TBackupForm &f) {
            f.DestMode = 2;
            f.TaskProtMode = 2 | TBackupForm::kLogPrint;
        });
        WriteIniBool(task, QStringLiteral("Global"), QStringLiteral("UseVss"), true);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("127.0.0.1:1"));
        extra.insert(QStringLiteral("PATH"), noTools);
        extra.insert(QStringLiteral("VELKOR_PRINT_PDF"), pdf);
        extra.insert(QStringLiteral("VELKOR_SNAPSHOT_TEST"), snapshots);

        EXPECT_EQ(Force(task, extra, c.Program), 0) << LogOf(task).toStdString();
        const QString log = LogOf(task);
        EXPECT_EQ(ReadIfExists(pdf).startsWith("%PDF-"), c.Switched) << log.toStdString();
        if (ownVolume) {
            EXPECT_EQ(LineStarting(log, QStringLiteral("  ### Snapshot was created: ")).isEmpty(), !c.Switched)
                << log.toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(pdf), c.Switched);
        TTree backup = DestView(Dest);
        backup.erase(QStringLiteral("VssBackupDoc.xml"));
        EXPECT_EQ(Describe(backup), Describe(DestView(Src)));
    }
    if (ownVolume)
        Unmount(Src);
}

// A snapshot is of the file system that holds the source, even where
// other mounts share its source name (every tmpfs is "tmpfs").
TEST_F(ForeignTaskRunTest, SnapshotIsOfTheSourcesOwnFileSystem)
{
    // Another tmpfs with a shorter mount point, which "tmpfs" would stand
    // for (the system's /dev/shm often is one too).
    const QString box = MakeTempDir(QStringLiteral("mounts"));
    if (!MountTmpfs(box + QStringLiteral("/o")))
        GTEST_SKIP() << "no private mount namespace here";
    WriteTree(box + QStringLiteral("/o"), {{QStringLiteral("other.txt"), "another file system\n"}});
    Src = box + QStringLiteral("/source");
    ASSERT_TRUE(MountTmpfs(Src));
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("ram"), [](TBackupForm &f) { f.DestMode = 2; });
    WriteIniBool(task, QStringLiteral("Global"), QStringLiteral("UseVss"), true);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELKOR_SNAPSHOT_TEST"), MakeTempDir(QStringLiteral("snapshots")));

    EXPECT_EQ(Force(task, extra), 0) << LogOf(task).toStdString();
    const QString log = LogOf(task);
    EXPECT_FALSE(LineStarting(log, QStringLiteral("  ### Snapshot was created: ")).isEmpty()) << log.toStdString();
    EXPECT_TRUE(StatusOk(log)) << log.toStdString();
    // Every file of the source is in the backup (with the snapshot's document).
    TTree backup = DestView(Dest);
    backup.erase(QStringLiteral("VssBackupDoc.xml"));
    EXPECT_EQ(Describe(backup), Describe(DestView(Src)));
    Unmount(Src);
    Unmount(box + QStringLiteral("/o"));
}

// A snapshot that could not be made: the run's own log names the cause
// (the snapshot log is off by default) and the run that read the live
// files ends with a warning, not a plain OK.
TEST_F(ForeignTaskRunTest, FailedSnapshotNamesItsCauseAndIsNoPlainOk)
{
    Src = MakeTempDir(QStringLiteral("mounts")) + QStringLiteral("/source");
    if (!MountTmpfs(Src))
        GTEST_SKIP() << "no private mount namespace here";
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("nosnap"), [](TBackupForm &f) { f.DestMode = 2; });
    WriteIniBool(task, QStringLiteral("Global"), QStringLiteral("UseVss"), true);
    // The snapshots' folder cannot be made: a file stands in its way.
    const QString blocker = MakeTempDir(QStringLiteral("snapshots")) + QStringLiteral("/file");
    WriteBytes(blocker, "not a folder");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELKOR_SNAPSHOT_TEST"), blocker + QStringLiteral("/store"));

    EXPECT_EQ(Force(task, extra), 0) << LogOf(task).toStdString();
    const QString log = LogOf(task);
    const QStringList lines = log.split(u'\n');
    const auto failed = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("  *** Creating a snapshot of ")) && l.endsWith(QStringLiteral(" failed!"));
    });
    ASSERT_NE(failed, lines.cend()) << log.toStdString();
    ASSERT_NE(failed + 1, lines.cend());
    const QString cause = *(failed + 1);
    EXPECT_TRUE(cause.startsWith(QStringLiteral("      Cause: "))) << log.toStdString();
    EXPECT_GT(cause.trimmed().size(), QStringLiteral("Cause: ").size() + 3) << log.toStdString();
    EXPECT_FALSE(StatusOk(log)) << log.toStdString();
    EXPECT_FALSE(LineStarting(log, QStringLiteral("  Status: 1 warning during backup")).isEmpty()) << log.toStdString();
    // The live files are backed up all the same.
    EXPECT_EQ(Describe(DestView(Dest)), Describe(DestView(Src)));
    Unmount(Src);
}

// A file made after the snapshot was taken is not in it, so it is not
// backed up: an error line names it and the run ends with errors, instead
// of passing it over as not selected and reporting a complete backup.
TEST_F(ForeignTaskRunTest, FileMissingFromTheSnapshotIsAnErrorOfTheRun)
{
    Src = MakeTempDir(QStringLiteral("mounts")) + QStringLiteral("/source");
    if (!MountTmpfs(Src))
        GTEST_SKIP() << "no private mount namespace here";
    TTree tree = SampleTree();
    for (int i = 0; i < 300; ++i)
        tree[QStringLiteral("many/f%1.txt").arg(i)] = QByteArray::number(i);
    WriteTree(Src, tree);
    const QString task = MakeTask(QStringLiteral("late"), [](TBackupForm &f) { f.DestMode = 2; });
    WriteIniBool(task, QStringLiteral("Global"), QStringLiteral("UseVss"), true);
    const QString snapshots = MakeTempDir(QStringLiteral("snapshots"));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELKOR_SNAPSHOT_TEST"), snapshots);

    // The run is stopped once the snapshot's copy is complete (the copy is
    // made read-only), and a file is added to the source then.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(snapshots).constData(), IN_CREATE), 0);
    QProcess p;
    StartVelkor(p, Root, Logs, QuietRunArgs(QStringLiteral("/force"), task, Settings, Logs), extra);
    ASSERT_TRUE(p.waitForStarted());
    const bool stopped = StopAtEvent(p, watch, [&](const inotify_event &e) {
        if ((e.mask & IN_CREATE) && (e.mask & IN_ISDIR) && e.len > 0) {
            inotify_add_watch(watch, QFile::encodeName(snapshots + u'/' + QString::fromUtf8(e.name)).constData(),
                              IN_ATTRIB | IN_ONLYDIR);
            return false;
        }
        return (e.mask & IN_ATTRIB) != 0;
    });
    ::close(watch);
    ASSERT_TRUE(stopped) << LogOf(task).toStdString();
    WriteBytes(Src + QStringLiteral("/late.txt"), "made after the snapshot\n");
    ::kill(pid_t(p.processId()), SIGCONT);

    EXPECT_EQ(FinishRun(p), 4) << LogOf(task).toStdString();
    const QString log = LogOf(task);
    EXPECT_FALSE(LineStarting(log, QStringLiteral("  ### Snapshot was created: ")).isEmpty()) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("File is missing from the snapshot: \"late.txt\""))) << log.toStdString();
    // The snapshot's files are all in the backup.
    TTree backup = DestView(Dest);
    backup.erase(QStringLiteral("VssBackupDoc.xml"));
    EXPECT_EQ(Describe(backup), Describe(tree));
    Unmount(Src);
}

// "Print the log after the run" without a display: the log is printed
// where a printer exists (here the PDF output that stands for one), else
// the task log says why it was not.
TEST_F(ForeignTaskRunTest, LogIsPrintedWithoutDisplayOrTheLogSaysWhyNot)
{
    const struct {
        const char *Name;
        bool Print;     // the print bit of the task's log mode
        bool Printer;   // prints go to a PDF file
        const char *Why; // the reason in the log; null: no such line
    } cases[] = {
        {"printer", true, true, nullptr},
        {"no printer", true, false, "no printer is installed"},
        {"printing not asked for", false, true, nullptr},
    };
    const QString prefix = QStringLiteral("  *** The log was not printed: ");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString pdf = MakeTempDir(QStringLiteral("print")) + QStringLiteral("/log.pdf");
        const QString task = MakeTask(QStringLiteral("print%1").arg(n++), [&](TBackupForm &f) {
            f.DestMode = 2;
            f.TaskProtMode = 2 | (c.Print ? TBackupForm::kLogPrint : 0);
        });
        QProcessEnvironment extra;
        // No printing system answers on a closed port: no installed printer.
        extra.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("127.0.0.1:1"));
        if (c.Printer)
            extra.insert(QStringLiteral("VELKOR_PRINT_PDF"), pdf);

        EXPECT_EQ(Force(task, extra), 0) << LogOf(task).toStdString();
        const QString log = LogOf(task);
        ExpectReasonLine(log, prefix, c.Why);
        EXPECT_TRUE(StatusOk(log)) << log.toStdString();
        const QByteArray printed = ReadIfExists(pdf);
        if (c.Print && c.Printer) {
            EXPECT_TRUE(printed.startsWith("%PDF-")) << "no PDF printed";
            EXPECT_GT(printed.size(), 1000);
        } else {
            EXPECT_TRUE(printed.isEmpty()) << "printed although not asked for";
        }
        EXPECT_EQ(Describe(DestView(Dest)), Describe(DestView(Src)));
    }
}

} // namespace
