// Whole backup runs started like a schedule or the command line starts them
// (TTaskHost::DoBackupJob on the task alone, unattended): what each method
// and mode writes, exit codes with their log lines, cycle folders of
// alternating schedules, destination and zip-name placeholders, security
// copies of archives, the time-stamp file, the error log, and a run killed
// in the middle.
#include "backup/RunJobFixture.h"
#include "core/IniFile.h"
#include "core/NetShares.h"
#include "backup/run/TempCopyRecord.h"
#include "backup/run/TimeStampFile.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/TextEncoding.h"
#include "engine/ExtFileTools.h"
#include "engine/GzipTestHelpers.h"
#include "engine/SnapshotService.h"
#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"

#include <gtest/gtest-spi.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

using namespace vl;
using namespace vl::test;

namespace {

const char *const kModeNames[] = {"Update", "Full (new)", "Differential", "Incremental"};

QString CopiedLine(int ACount)
{
    return QStringLiteral("    => Status: ")
           + (ACount == 0   ? QStringLiteral("No files copied")
              : ACount == 1 ? QStringLiteral("1 file copied")
                            : QStringLiteral("%1 files copied").arg(ACount));
}

void EmptyFolder(const QString &ADir)
{
    ASSERT_TRUE(QDir(ADir).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(ADir));
}

QStringList Keys(const TTree &ATree)
{
    QStringList out;
    for (const auto &kv : ATree)
        out << kv.first;
    return out;
}

// ---- Each method with each mode ----

class RunMethodModeTest : public RunJobTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

// A full run first (it resets the archive bits), then one file changed and
// one added: the run in the mode under test copies what the mode selects,
// and a second run without changes copies what is still due. Separate
// files leave the destination equal to the source after every run; zip
// methods write new archives that hold just the files of that run.
TEST_P(RunMethodModeTest, CopiesWhatTheModeSelects)
{
    // Plain variables, as the task lambda captures method (some compilers
    // refuse to capture a structured binding).
    const int method = std::get<0>(GetParam());
    const int mode = std::get<1>(GetParam());
    if (mode >= 2 && !UserXattrsWork(Src))
        GTEST_SKIP() << "user xattrs (the archive bit) do not work in " << Src.toStdString();
    const bool zip = method > 3;
    TTree tree = SampleTree();
    WriteTree(Src, tree);
    AgeFiles(Src, 3600);

    QString driveId;
    const auto task = [&](int AMode) {
        return MakeTask(QStringLiteral("job"), [&, AMode](TBackupForm &f) {
            f.DestMode = method;
            if (method == 5)
                f.ZipNameEdit.SetText(QStringLiteral("<root directory>-Data"));
            SetBackupMode(f, AMode);
            driveId = f.DriveId;
        });
    };
    const QString fullTask = task(1);
    // Where the source's tree lands below Dest (zip entries included).
    static const int kLayout[] = {0, 1, 2, 3, 1, 2, 0, 1};
    const QString base = QDir(Dest).relativeFilePath(BuildTargetDir(kLayout[method], driveId, Dest, Src));
    const QString prefix = base == QLatin1String(".") ? QString() : base;
    const QString zipName = !zip          ? QString()
                            : method == 5 ? LastPathElement(Src) + QStringLiteral("-Data.zip")
                                          : QStringLiteral("Data.zip");

    const TRun full = Run(fullTask);
    EXPECT_EQ(full.Exit, 0) << full.Log.toStdString();
    ASSERT_EQ(Describe(DestView(Dest, zipName)), Describe(Prefixed(prefix, tree))) << full.Log.toStdString();
    EXPECT_TRUE(HasLine(full.Log, CopiedLine(4))) << full.Log.toStdString();

    tree[QStringLiteral("a/one.txt")] = QByteArray(1500, 'O');
    tree[QStringLiteral("c/new.txt")] = "new\n";
    const QStringList changed{QStringLiteral("a/one.txt"), QStringLiteral("c/new.txt")};
    WriteTree(Src, Subset(tree, changed));

    // Expected files of the run after the change and of the one after it.
    const QStringList all = Keys(tree);
    const QStringList none;
    const QStringList expected[2] = {mode == 1 || (zip && mode == 0) ? all : changed, mode == 1 || (zip && mode == 0)
                                                                                          ? all
                                                                                      : mode == 2 ? changed
                                                                                                  : none};
    const QString taskFile = task(mode);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "run after the change" : "run without changes");
        if (zip)
            EmptyFolder(Dest);
        const TRun r = Run(taskFile);
        EXPECT_EQ(r.Exit, 0);
        EXPECT_EQ(r.Result, TBuResult::brOK);
        EXPECT_TRUE(HasLine(r.Log, CopiedLine(int(expected[i].size())))) << r.Log.toStdString();
        EXPECT_EQ(
            LineStarting(r.Log, QStringLiteral("  Backup mode: ")),
            QStringLiteral("  Backup mode: ")
                + (zip ? QStringLiteral("Create new zip archives")
                       : QString::fromLatin1(kModeNames[mode]) + QStringLiteral(" to \"") + Dest + QLatin1Char('"')));
        EXPECT_EQ(Describe(DestView(Dest, zipName)), Describe(Prefixed(prefix, zip ? Subset(tree, expected[i]) : tree)))
            << r.Log.toStdString();
    }
}

std::string MethodModeName(const ::testing::TestParamInfo<std::tuple<int, int>> &AInfo)
{
    static const char *const kModes[] = {"Update", "Full", "Differential", "Incremental"};
    return "Method" + std::to_string(std::get<0>(AInfo.param)) + "_" + kModes[std::get<1>(AInfo.param)];
}

INSTANTIATE_TEST_SUITE_P(AllMethods, RunMethodModeTest,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Range(0, 4)), MethodModeName);

// The zip reader behind DestView reports an archive it cannot read as a
// failure and goes on serving the next one.
TEST_F(RunJobTest, ZipReaderFailsOnDamagedArchiveAndReadsTheNext)
{
    static QString damaged;
    damaged = Dest + QStringLiteral("/damaged.zip");
    WriteBytes(damaged, "PK\x03\x04 not really a zip archive");
    // Only Python's answer names the error; a reader that dies says less.
    EXPECT_NONFATAL_FAILURE(ZipEntries(damaged), "BadZipFile");

    const TTree tree = SampleTree();
    WriteTree(Src, tree);
    const TRun r = Run(MakeTask(QStringLiteral("zip"), [](TBackupForm &f) { f.DestMode = 4; }));
    ASSERT_EQ(r.Exit, 0) << r.Log.toStdString();
    QDir(Dest).remove(QStringLiteral("damaged.zip"));
    const QString base = QDir(Dest).relativeFilePath(BuildTargetDir(1, QString(), Dest, Src));
    EXPECT_EQ(Describe(DestView(Dest, QStringLiteral("Data.zip"))), Describe(Prefixed(base, tree)));
}

// A destination on a share the desktop mounted (gvfs) is shown as the
// task names it, "//nas/data/bk", in the log and the progress window, not
// as the mount's internal folder.
TEST_F(RunJobTest, ADesktopMountedShareIsShownByItsSharePath)
{
    const QString gvfs = MakeTempDir(QStringLiteral("gvfs"));
    const QString share = gvfs + QStringLiteral("/smb-share:server=nas,share=data");
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/bk")));
    TNetShareSystem system;
    system.GvfsDir = [gvfs] { return gvfs; };
    system.GioAvailable = [] { return false; };
    SetNetShareSystem(system);
    const auto restore = qScopeGuard([] { SetNetShareSystem({}); });

    WriteTree(Src, SampleTree());
    const TRun r = Run(MakeTask(QStringLiteral("share"), [](TBackupForm &f) {
        f.BuZiel.SetText(QStringLiteral("//nas/data/bk"));
        f.TargetType = TFileSystem::fsRemote;
    }));
    ASSERT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_EQ(DestView(BuildTargetDir(1, QString(), share + QStringLiteral("/bk"), Src)), SampleTree());
    EXPECT_TRUE(r.Log.contains(QStringLiteral("    Dest.: //nas/data/bk/"))) << r.Log.toStdString();
    EXPECT_FALSE(r.Log.contains(QStringLiteral("smb-share:"))) << r.Log.toStdString();
}

// ---- Exit codes ----

TEST_F(RunJobTest, UnreadableTaskFileEndsWithExitCode6)
{
    WriteTree(Src, SampleTree());
    const QByteArray saved = ReadBytes(MakeTask(QStringLiteral("model")));
    const struct {
        const char *Label;
        QByteArray Content;
    } cases[] = {
        {"cut in half", saved.left(saved.size() / 2)},
        {"not a task file", "\x7f"
                            "ELF binary data\x01\x02\x00\x03"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString task = Tasks + QStringLiteral("/damaged.buj");
        WriteBytes(task, c.Content);
        const QByteArray before = ReadIfExists(ProgramLogName);
        const TRun r = Run(task);
        EXPECT_EQ(r.Result, TBuResult::brError);
        EXPECT_EQ(r.Exit, 6);
        // The task names no log before it is read: the default log.
        const QString log = QString::fromUtf8(ReadIfExists(ProgramLogName).mid(before.size()));
        EXPECT_TRUE(HasLine(log.split(QStringLiteral("\r\n")).join(QLatin1Char('\n')),
                            QStringLiteral("  *** Invalid task configuration: ") + task))
            << log.toStdString();
        EXPECT_TRUE(ErrorLog().contains(TaskErrorText(6))) << ErrorLog().toStdString();
        EXPECT_EQ(ReadBytes(task), c.Content) << "a damaged task file is never rewritten";
        EXPECT_TRUE(DestView(Dest).empty());
    }
}

TEST_F(RunJobTest, TaskWithoutSourceOrDestinationEndsWithExitCode6)
{
    WriteTree(Src, SampleTree());
    const struct {
        const char *Label;
        std::function<void(TBackupForm &)> Setup;
        const char *Reason; // after the line, what is missing
    } cases[] = {
        {"no source entry", [](TBackupForm &f) { f.SelectedDirBox.Clear(); }, "no source entry"},
        {"empty destination", [](TBackupForm &f) { f.BuZiel.SetText(QString()); }, "no destination"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString task = MakeTask(QStringLiteral("unconfigured"), c.Setup);
        const QByteArray before = ReadIfExists(ProgramLogName);
        const TRun r = Run(task);
        EXPECT_EQ(r.Result, TBuResult::brError);
        EXPECT_EQ(r.Exit, 6);
        // A task saved without sources keeps no log settings: it logs into
        // the default log.
        const QString log = r.Log
                            + QString::fromUtf8(ReadIfExists(ProgramLogName).mid(before.size()))
                                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_TRUE(HasLine(log, QStringLiteral("  *** Invalid task configuration: ") + task + QStringLiteral(" - ")
                                     + QLatin1String(c.Reason)))
            << log.toStdString();
        EXPECT_TRUE(DestView(Dest).empty());
        EXPECT_TRUE(ErrorLog().contains(TaskErrorText(6))) << ErrorLog().toStdString();
    }
}

TEST_F(RunJobTest, MissingSourceEndsWithExitCode3AndBacksUpTheOthers)
{
    const TTree tree = SampleTree();
    WriteTree(Src, tree);
    const QString gone = MakeTempDir(QStringLiteral("gone"));
    const QString task = MakeTask(QStringLiteral("missing"), [&](TBackupForm &f) {
        AddSource(f, gone);
        f.DestMode = 2;
    });
    ASSERT_TRUE(QDir(gone).removeRecursively());

    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 3);
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  *** Directory \"%1/\" not found!").arg(gone))) << r.Log.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(tree)) << r.Log.toStdString();
    EXPECT_TRUE(ErrorLog().contains(TaskErrorText(3))) << ErrorLog().toStdString();
}

// A source is the folder its name gives, blanks at the end included, beside
// its twin without them; the statistics written after the run keep the name.
TEST_F(RunJobTest, SourceWithABlankAtTheEndIsNotItsTwin)
{
    const QString blank = Src + QStringLiteral("/Photos ");
    WriteTree(Src, {{QStringLiteral("Photos /a.jpg"), "with blank"}, {QStringLiteral("Photos/b.jpg"), "without blank"}});
    const QString task = MakeTask(QStringLiteral("edge"), [&](TBackupForm &f) {
        f.ClearDirList();
        AddSource(f, blank);
    });
    const int count = TUnicodeIniFile::CreateForRead(task).ReadInteger(QStringLiteral("Global"), QStringLiteral("BackupCount"), 0);
    // Folders as at the source.
    const TTree expected{{Src.mid(1) + QStringLiteral("/Photos /a.jpg"), "with blank"}};

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const TRun r = Run(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_EQ(Describe(DestView(Dest)), Describe(expected)) << r.Log.toStdString();
        EXPECT_EQ(TUnicodeIniFile::CreateForRead(task).ReadInteger(QStringLiteral("Global"), QStringLiteral("BackupCount"), 0),
                  count + run);
        EXPECT_EQ(TaskSources(task), QStringList(blank));
    }
}

// A source written in double quotes (by hand, blanks around them) is the
// folder inside the quotes, as marked subfolders have always been read.
TEST_F(RunJobTest, QuotedSourceIsTakenWithoutItsQuotes)
{
    const QString folder = Src + QStringLiteral("/My Photos");
    WriteTree(Src, {{QStringLiteral("My Photos/c.jpg"), "quoted"}});
    const QString task = MakeTask(QStringLiteral("quoted"), [&](TBackupForm &f) {
        f.ClearDirList();
        AddSource(f, folder);
    });
    // Edited in a text editor, which keeps every line (the end mark
    // included), and saved as UTF-8.
    QString text = DecodeText(ReadBytes(task));
    const QString line = QStringLiteral("Source=%1\r\n").arg(folder);
    ASSERT_TRUE(text.contains(line));
    text.replace(line, QStringLiteral("Source = \"%1\" \r\n").arg(folder));
    WriteBytes(task, text.toUtf8());

    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe({{Src.mid(1) + QStringLiteral("/My Photos/c.jpg"), "quoted"}}))
        << r.Log.toStdString();
    EXPECT_EQ(TaskSources(task), QStringList(folder));
}

TEST_F(RunJobTest, UnavailableDestinationEndsWithExitCode2)
{
    WriteTree(Src, SampleTree());
    const QString plain = Dest + QStringLiteral("/plain");
    WriteBytes(plain, "a file, not a folder");
    const QString target = plain + QStringLiteral("/backup");
    const QString task = MakeTask(QStringLiteral("nodest"), [&](TBackupForm &f) { f.BuZiel.SetText(target); });

    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 2);
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  *** Directory \"%1\" not available for backup!").arg(target)))
        << r.Log.toStdString();
    EXPECT_EQ(ReadBytes(plain), QByteArray("a file, not a folder"));
    EXPECT_TRUE(ErrorLog().contains(TaskErrorText(2))) << ErrorLog().toStdString();
}

// A folder at the destination where a source file has to go: that file
// fails, the others are copied.
TEST_F(RunJobTest, CopyErrorEndsWithExitCode4)
{
    TTree tree = SampleTree();
    WriteTree(Src, tree);
    ASSERT_TRUE(QDir().mkpath(Dest + QStringLiteral("/top.txt")));
    WriteBytes(Dest + QStringLiteral("/top.txt/inside.txt"), "in the way\n");
    const QString task = MakeTask(QStringLiteral("errors"), [](TBackupForm &f) { f.DestMode = 2; });

    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 4);
    const QString status = LineStarting(r.Log, QStringLiteral("  Status: "));
    EXPECT_TRUE(status.startsWith(QStringLiteral("  Status: 1 error"))
                && status.contains(QStringLiteral(" during backup - Elapsed time: ")))
        << r.Log.toStdString();
    tree.erase(QStringLiteral("top.txt"));
    tree[QStringLiteral("top.txt/inside.txt")] = "in the way\n";
    EXPECT_EQ(Describe(DestView(Dest)), Describe(tree)) << r.Log.toStdString();
    EXPECT_TRUE(ErrorLog().contains(TaskErrorText(4))) << ErrorLog().toStdString();
}

// A source file named as the run's own temporary copies would be taken for
// a leftover of an interrupted run and removed: it is an error, never lost
// without a word, and its twin is backed up as usual.
TEST_F(RunJobTest, SourceNamedLikeATemporaryCopyIsAnError)
{
    WriteTree(Src, {{QStringLiteral("x.txt"), "x\n"}, {QStringLiteral(".x.txt.vltmp"), "reserved\n"}});
    const QString task = MakeTask(QStringLiteral("reserved"), [](TBackupForm &f) { f.DestMode = 2; });

    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
    const qsizetype at = r.Log.indexOf(QStringLiteral("File name is reserved for temporary copies: "));
    ASSERT_GE(at, 0) << r.Log.toStdString();
    EXPECT_TRUE(r.Log.mid(at).section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral(".x.txt.vltmp\"")))
        << r.Log.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(TTree{{QStringLiteral("x.txt"), "x\n"}})) << r.Log.toStdString();
}

// Files of the temporary copies' form are the run's only when the task's
// record names them (entered before the run made them): only those go,
// and only when no writer holds them. Files of the user's named alike stay
// whatever lies beside them, as does what a record line cut by a kill, or
// one that does not parse, names.
TEST_F(RunJobTest, OnlyTemporaryCopiesTheTaskRecordedGo)
{
    WriteTree(Src, {{QStringLiteral("f07.txt"), "f 7\n"}, {QStringLiteral("keep.txt"), "keep\n"}});
    const QString task = MakeTask(QStringLiteral("orphans"), [](TBackupForm &f) { f.DestMode = 2; });
    const TRun first = Run(task);
    ASSERT_EQ(first.Exit, 0) << first.Log.toStdString();

    const struct {
        const char *Name;
        bool Goes;
    } files[] = {
        {"notes.txt", false},                          // the user's own file, no source of that name
        {".notes.txt.vltmp", false},                   // of the user's, beside it
        {".f07.txt.vltmp", false},                     // of the user's, beside a copy
        {"..f07.txt.vltmp.vltmp", false},              // of the user's
        {".f07.txt.AAAAAAAAAAAAAAAA.vltmp", false},    // a name the run could give, not recorded
        {".f07.txt.BBBBBBBBBBBBBBBB.vltmp", true},     // recorded
        {".f07.txt.CCCCCCCCCCCCCCCC.vltmp", false},    // recorded, its writer holds it
        {".f07.txt.DDDDDDDDDDDDDDDD.vltmp", false},    // on a line cut by a kill
    };
    for (const auto &f : files)
        WriteBytes(Dest + QLatin1Char('/') + QLatin1String(f.Name), "some data\n");
    const QString held = Dest + QStringLiteral("/.f07.txt.CCCCCCCCCCCCCCCC.vltmp");
    const QByteArray record = "+" + (Dest + QStringLiteral("/.f07.txt.BBBBBBBBBBBBBBBB.vltmp")).toUtf8() + "\n+"
                              + held.toUtf8() + "\n+" + (Dest + QStringLiteral("/.notes.txt.vltmp")).toUtf8()
                              + "\n+f07.txt.AAAAAAAAAAAAAAAA.vltmp\n+"
                              + (Dest + QStringLiteral("/.f07.txt.DDDDDDDDDDDDDDDD.vltmp")).toUtf8();
    const QString recordFile = TTempCopyRecord(SettingsFolder, task).FileName();
    ASSERT_FALSE(recordFile.isEmpty());
    WriteBytes(recordFile, record);
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(TryLockRange(fd, 0, 0, true), 0u);
    const auto release = qScopeGuard([&] { ::close(fd); });

    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    for (const auto &f : files) {
        SCOPED_TRACE(f.Name);
        const QString path = Dest + QLatin1Char('/') + QLatin1String(f.Name);
        EXPECT_EQ(QFileInfo::exists(path), !f.Goes);
        EXPECT_EQ(r.Log.contains(QStringLiteral("Temporary file of an interrupted run was deleted: \"%1\"").arg(path)),
                  f.Goes)
            << r.Log.toStdString();
    }
    // The held one stays on the record for a later run.
    EXPECT_EQ(TTempCopyRecord(SettingsFolder, task).Entries(), QStringList{held});
}

// Names taken off the record are written with the next entry (one write a
// file), and at the end at the latest; until then the record still names
// them, which costs a later run no more than a look.
TEST_F(RunJobTest, TemporaryCopyRecordWritesTakenOffNamesWithTheNextEntry)
{
    const QString task = Dest + QStringLiteral("/journal.buj");
    const auto temp = [&](const char *AName) { return Dest + QStringLiteral("/.%1.AAAAAAAAAAAAAAAA.vltmp").arg(QLatin1String(AName)); };
    const QString a = temp("a"), b = temp("b"), c = temp("c");
    const auto onDisk = [&] { return TTempCopyRecord(SettingsFolder, task).Entries(); };
    {
        TTempCopyRecord record(SettingsFolder, task);
        record.Add({a});
        record.Add({b});
        record.Forget({a});
        EXPECT_EQ(record.Entries(), QStringList{b});
        EXPECT_EQ(onDisk(), (QStringList{a, b})) << "held until the next write";
        record.Add({c});
        EXPECT_EQ(onDisk(), (QStringList{b, c}));
        record.Forget({b});
        EXPECT_EQ(onDisk(), (QStringList{b, c}));
    }
    EXPECT_EQ(onDisk(), QStringList{c}) << "written at the end";
    {
        TTempCopyRecord record(SettingsFolder, task);
        record.Forget({c});
    }
    EXPECT_FALSE(QFileInfo::exists(TTempCopyRecord(SettingsFolder, task).FileName())) << "an empty record is removed";

    // Names with the bytes that would split a line or read as an escape
    // come back as they were, beside plain ones.
    const QString odd = temp("line\nfeed\rreturn%0A%25"), plain = temp("plain");
    {
        TTempCopyRecord record(SettingsFolder, task);
        record.Add({odd});
        record.Add({plain});
    }
    EXPECT_EQ(onDisk(), (QStringList{odd, plain}));
}

// Unattended without a display the password question is answered Cancel.
TEST_F(RunJobTest, EncryptionWithoutStoredPasswordEndsWithExitCode5)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("crypt"), [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.cbFixPwd.SetChecked(false);
    });

    const TRun r = Run(task);
    EXPECT_EQ(r.Result, TBuResult::brError);
    EXPECT_EQ(r.Exit, 5);
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  *** Canceled by user"))) << r.Log.toStdString();
    EXPECT_TRUE(DestView(Dest).empty());
}

// A user xattr larger than the destination's file system takes: the data
// is copied, the extended attributes are not - a warning, exit code 0.
TEST_F(RunJobTest, WarningsOnlyKeepExitCode0)
{
    QByteArray shmTemplate("/dev/shm/velkor-runjob-XXXXXX");
    if (!mkdtemp(shmTemplate.data()))
        GTEST_SKIP() << "no /dev/shm to hold a source with large xattrs";
    const QString shm = QString::fromUtf8(shmTemplate);
    struct TRemove {
        QString Dir;
        ~TRemove() { QDir(Dir).removeRecursively(); }
    } remove{shm};
    const TTree tree{{QStringLiteral("tagged.txt"), "tagged\n"}, {QStringLiteral("plain.txt"), "plain\n"}};
    WriteTree(shm, tree);
    const QByteArray big(10000, 'x');
    if (setxattr((shm + QStringLiteral("/tagged.txt")).toUtf8().constData(), "user.big", big.constData(),
                 size_t(big.size()), 0)
        != 0)
        GTEST_SKIP() << "/dev/shm takes no 10000-byte user xattr";
    WriteBytes(Dest + QStringLiteral("/probe"), "p");
    if (setxattr((Dest + QStringLiteral("/probe")).toUtf8().constData(), "user.big", big.constData(),
                 size_t(big.size()), 0)
        == 0)
        GTEST_SKIP() << "the destination takes a 10000-byte user xattr: nothing "
                        "provokes a warning";
    QFile::remove(Dest + QStringLiteral("/probe"));
    const QString task = MakeTask(QStringLiteral("warnings"), [&](TBackupForm &f) {
        f.SelectedDirBox.Clear();
        AddSource(f, shm);
        f.DestMode = 2;
        f.cbAltStreams.SetChecked(true);
    });

    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Result, TBuResult::brOK);
    EXPECT_TRUE(LineStarting(r.Log, QStringLiteral("  Status: "))
                    .startsWith(QStringLiteral("  Status: 1 warning during backup - ")))
        << r.Log.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(tree));
    EXPECT_TRUE(ErrorLog().isEmpty()) << ErrorLog().toStdString();
}

// An entry in include mode with no file type (a task file without
// BackupMode reads so) stays as it is, copies nothing and says so in the
// log; a run with a type copies it without that line.
TEST_F(RunJobTest, IncludeModeWithoutFileTypesWarns)
{
    WriteTree(Src, {{QStringLiteral("a.txt"), "text\n"}, {QStringLiteral("b.dat"), "data\n"}});
    const QString warning = QStringLiteral("  *** Warning: No file type is selected for this directory!");
    const struct {
        const char *Name;
        QString Types;
        bool Warns;
        TTree Copied;
    } cases[] = {
        {"none", QString(), true, {}},
        {"txt", QStringLiteral("TXT"), false, {{QStringLiteral("a.txt"), "text\n"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Dest));
        const QString task = MakeTask(QLatin1String(c.Name), [&](TBackupForm &f) {
            f.DestMode = 2;
            TExtensionList &l = f.SelectedDirBox.Objects(0);
            l.InclMode = TIncludeMode::buInclude;
            l.Include.SetCommaText(c.Types);
        });
        const TRun r = Run(task);
        EXPECT_EQ(r.Exit, 0);
        EXPECT_EQ(HasLine(r.Log, warning), c.Warns) << r.Log.toStdString();
        EXPECT_EQ(LineStarting(r.Log, QStringLiteral("  Status: ")).startsWith(QStringLiteral("  Status: 1 warning")),
                  c.Warns)
            << r.Log.toStdString();
        EXPECT_EQ(Describe(DestView(Dest)), Describe(c.Copied));
    }
}

// A filter the task file holds but no filter can take (a broken regular
// expression, a refused directory pattern) is named in an error line of
// its entry, and the run ends as a failed one.
TEST_F(RunJobTest, InvalidFilterOfAnEntryIsAnError)
{
    WriteTree(Src, {{QStringLiteral("a.txt"), "text\n"}, {QStringLiteral("sub/b.txt"), "sub\n"}});
    const struct {
        const char *Name;
        QString Key, Value; // written into the entry's section
        QString ErrorLine;
    } cases[] = {
        {"valid", QString(), QString(), QString()},
        {"regex", QStringLiteral("Filter"), QStringLiteral("[a-"),
         QStringLiteral("  *** Filter \"[a-\": Illegal regular expression!")},
        {"dirmask", QStringLiteral("DirFilter"), QStringLiteral("#[s-"),
         QStringLiteral("  *** Filter \"[s-\": Illegal regular expression!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString task = MakeTask(QLatin1String(c.Name), [&](TBackupForm &f) {
            f.DestMode = 2;
            TExtensionList &l = f.SelectedDirBox.Objects(0);
            l.FFilter.SetMode(TFilterMode::fmInclude);
            l.FFilter.SetRegular(true);
            l.FFilter.SetFilter(QStringLiteral("^a"));
        });
        if (!c.Key.isEmpty()) {
            TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, false);
            ASSERT_TRUE(ini.ValueExists(QStringLiteral("Dir000"), c.Key));
            ini.WriteString(QStringLiteral("Dir000"), c.Key, c.Value);
            ini.Save();
        }
        const TRun r = Run(task);
        if (c.ErrorLine.isEmpty()) {
            EXPECT_EQ(r.Exit, 0);
            EXPECT_EQ(LineStarting(r.Log, QStringLiteral("  *** ")), QString()) << r.Log.toStdString();
        } else {
            EXPECT_EQ(r.Exit, 4);
            EXPECT_TRUE(HasLine(r.Log, c.ErrorLine)) << r.Log.toStdString();
        }
    }
}

TEST_F(RunJobTest, SuccessfulRunEndsWithExitCode0AndNoErrorLog)
{
    const TTree tree = SampleTree();
    WriteTree(Src, tree);
    const TRun r = Run(MakeTask(QStringLiteral("ok"), [](TBackupForm &f) { f.DestMode = 2; }));
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Result, TBuResult::brOK);
    EXPECT_TRUE(
        LineStarting(r.Log, QStringLiteral("  Status: ")).startsWith(QStringLiteral("  Status: OK - Elapsed time: ")))
        << r.Log.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(tree));
    EXPECT_FALSE(QFileInfo::exists(Logs + QStringLiteral("/VlErrors.log")));
}

// ---- The task alone runs as the editor does ----

// A program without a display runs its task on the task alone; the editor
// runs it through the same rules. For a table of tasks, two runs each (the
// second after a file changed, one added and one deleted) give the same
// destination and the same log lines on both (times, dates and sizes
// masked), security copies and synchronisation included.
TEST_F(RunJobTest, TaskAloneRunsAsTheEditorDoes)
{
    struct TCase {
        const char *Name;
        const char *ZipName; // read back entry by entry; empty: files
        bool Random;         // encrypted: the bytes differ from run to run
        std::function<void(TBackupForm &)> Setup;
    };
    const TCase cases[] = {
        {"update, folders as at the source", "", false, {}},
        {"full, drive folders, gzip", "", false,
         [](TBackupForm &f) {
             f.DestMode = 0;
             f.cbCompress.SetChecked(true);
             SetBackupMode(f, 1);
         }},
        {"update, synchronised, security copies", "", false,
         [](TBackupForm &f) {
             f.SyncMode = 1;
             f.KeepBakCB.SetChecked(true);
             f.KeepSyncCB.SetChecked(true);
         }},
        {"one folder, encrypted files", "", true,
         [](TBackupForm &f) {
             f.DestMode = 3;
             EncryptWithFixedPassword(f, "secret");
         }},
        {"one zip archive", "Data.zip", false, [](TBackupForm &f) { f.DestMode = 4; }},
        {"a zip archive in each folder, encrypted", "", true,
         [](TBackupForm &f) {
             f.DestMode = 6;
             EncryptWithFixedPassword(f, "secret");
         }},
    };
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const auto masked = [](QString AText) { return AText.replace(digits, QStringLiteral("#")); };
    // One set of file times for both hosts: the gzip form keeps them in
    // each file.
    const time_t written = ::time(nullptr) - 7200;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList seen[2];
        for (int editor = 0; editor < 2; ++editor) {
            EmptyFolder(Src);
            EmptyFolder(Dest);
            WriteTree(Src, SampleTree());
            SetTreeTimes(Src, written);
            const QString task = MakeTask(QStringLiteral("same"), c.Setup);
            QFile::remove(TaskLog(task));
            QStringList out;
            for (int run = 0; run < 2; ++run) {
                if (run == 1) {
                    WriteTree(Src, {{QStringLiteral("a/one.txt"), QByteArray(1500, 'O')},
                                    {QStringLiteral("c/new.txt"), "new\n"}});
                    ASSERT_TRUE(QFile::remove(Src + QStringLiteral("/c/three.txt")));
                    for (const char *changed : {"/a/one.txt", "/c/new.txt"})
                        SetTreeTimes(Src + QLatin1String(changed), written + 3600);
                }
                const TRun r = editor ? RunInEditor(task) : Run(task);
                EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
                out << QStringLiteral("exit %1").arg(r.Exit);
                out << masked(r.Log).split(QLatin1Char('\n'));
                const TTree dest = DestView(Dest, QString::fromLatin1(c.ZipName));
                for (const auto &[path, data] : dest)
                    out << masked(path)
                               + (c.Random ? QString()
                                           : QStringLiteral(" ")
                                                 + QString::fromLatin1(
                                                     QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
            }
            seen[editor] = out;
        }
        EXPECT_EQ(seen[0], seen[1]);
        // Something ran: the second run has a file the first did not.
        EXPECT_TRUE(seen[0].join(QLatin1Char('\n')).contains(QStringLiteral("new.txt")));
    }
}

// Loading a task without an editor ends with the settings the editor
// loads: the option boxes whose reactions change other settings react on
// the task alone too. Each row sets keys as an older or hand-written task
// file may hold them, on a task the editor saved; a snapshot tool that
// would take every volume is installed.
TEST_F(RunJobTest, TaskAloneLoadsTheSettingsTheEditorDoes)
{
    struct TTakesAll : ISnapshotProvider {
        QString Name() const override { return QStringLiteral("takes all"); }
        VSS_ID ProviderId() const override { return VSS_ID(); }
        bool Available() const override { return true; }
        bool Fits(const TVolume &, QString &) const override { return true; }
        HRESULT Create(const TVolume &, TSnapshotRecord &) override { return E_FAIL; }
        HRESULT Delete(const TSnapshotRecord &) override { return E_FAIL; }
    };
    const TSnapshotProviders providers{std::make_shared<TTakesAll>()};
    SetSnapshotProvidersForTest(&providers);
    const auto restore = qScopeGuard([] { SetSnapshotProvidersForTest(nullptr); });
    // A volume that is not attached: its file system cannot be told.
    const QString away = QStringLiteral(":VelkorNoSuchVolume:/bu");
    const struct {
        const char *Name;
        QList<std::pair<const char *, const char *>> Keys;
        bool DestAway; // the destination is missing while the task loads
    } cases[] = {
        // A snapshot is read-only: its files are never deleted after it.
        {"snapshot and source deletion", {{"UseVss", "1"}, {"DeleteFile", "1"}}, false},
        {"document summary of an older file",
         {{"CopySummary", "1"}, {"UseVss", "1"}, {"BakFiles", "1"}, {"SyncMode", "1"}, {"SyncFiles", "1"}},
         false},
        // Renamed synchronisation copies send nothing to the Trash.
        {"trash and renamed sync copies, destination away",
         {{"SyncMode", "1"}, {"SyncFiles", "1"}, {"UseRecycler", "1"}},
         true},
    };
    const auto settings = [](TTaskHost &T) {
        const auto box = [](const char *AName, const TCheckBoxState &ABox) {
            return QStringLiteral("%1 %2 %3").arg(QLatin1String(AName)).arg(ABox.Checked()).arg(ABox.Enabled());
        };
        return QStringList{box("UseVss", T.cbUseVss), QStringLiteral("UseVss flag %1").arg(T.UseVss),
                           box("DeleteFile", T.cbSourceDelete), box("Verify", T.cbVerify),
                           box("CopySummary", T.cbCopySummary), box("BakFiles", T.KeepBakCB),
                           box("SyncFiles", T.KeepSyncCB), box("UseRecycler", T.cbSyncRecycle),
                           QStringLiteral("SyncMode %1").arg(T.SyncMode), box("Compress", T.cbCompress),
                           box("CopyPermissions", T.cbCopyPerms), box("CreationTime", T.cbCreationTime),
                           QStringLiteral("DestMode %1 mode %2").arg(T.DestMode).arg(T.BuModeCB.ItemIndex())};
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteTree(Src, SampleTree());
        const QString task = MakeTask(QStringLiteral("keys"));
        for (const auto &[key, value] : c.Keys)
            WriteIniString(task, QStringLiteral("Global"), QString::fromLatin1(key), QString::fromLatin1(value));
        if (c.DestAway)
            WriteIniString(task, QStringLiteral("Global"), QStringLiteral("Destination"), away);
        TTaskHost alone;
        ASSERT_TRUE(alone.LoadTask(task, true, TInteraction::iaQuiet));
        TBackupForm editor;
        ASSERT_TRUE(editor.LoadTask(task, true, TInteraction::iaQuiet));
        EXPECT_EQ(settings(alone), settings(editor));
        EXPECT_FALSE(alone.UseVss && alone.cbSourceDelete.Checked()) << "a snapshot's files would be deleted";
    }
}

// ---- Alternating schedules ----

// The full step of a weekly cycle of 126 steps (step 7, the cycle's full
// one at FullZyk 6) and then the differential step 9 of a 14-day cycle:
// each writes into its own cycle folder; the differential one holds what
// changed since the full one.
TEST_F(RunJobTest, AlternatingScheduleWritesIntoCycleFolders)
{
    TTree tree = SampleTree();
    WriteTree(Src, tree);
    AgeFiles(Src, 3600);
    const QString task = MakeTask(QStringLiteral("cycle"), [](TBackupForm &f) { f.DestMode = 2; });
    TAutoTask &weekly = Main.AutoTasks[0];
    weekly.TaskName = QStringLiteral("Weekly");
    weekly.TaskPath = task;
    weekly.BuProcess = TAutoStart::asByRequest;
    weekly.SchedProps = TSchedule{2, 0, 7, 0, 126, 6, TSchedMode::smDiff};
    TAutoTask &daily = Main.AutoTasks[2];
    daily.TaskName = QStringLiteral("Daily");
    daily.TaskPath = task;
    daily.BuProcess = TAutoStart::asByRequest;
    daily.SchedProps = TSchedule{1, 0, 9, 0, 14, 0, TSchedMode::smDiff};

    const TRun full = Run(task, 1);
    EXPECT_EQ(full.Exit, 0);
    EXPECT_TRUE(full.Log.contains(QStringLiteral(" - Automatic backup 1: Weekly (F)\n"))) << full.Log.toStdString();
    // The full step names the mode the task shows ("Update" here).
    EXPECT_TRUE(LineStarting(full.Log, QStringLiteral("  Backup mode: "))
                    .endsWith(QStringLiteral(" to \"%1/BW007F\"").arg(Dest)))
        << full.Log.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(Prefixed(QStringLiteral("BW007F"), tree)));
    EXPECT_EQ(weekly.SchedProps.LastZyk, 7);
    EXPECT_GT(weekly.LastTime, 0);

    tree[QStringLiteral("a/one.txt")] = "changed\n";
    tree[QStringLiteral("c/new.txt")] = "new\n";
    const QStringList changed{QStringLiteral("a/one.txt"), QStringLiteral("c/new.txt")};
    WriteTree(Src, Subset(tree, changed));
    const TTree before = DestView(Dest);

    const TRun diff = Run(task, 3);
    EXPECT_EQ(diff.Exit, 0);
    EXPECT_TRUE(diff.Log.contains(QStringLiteral(" - Automatic backup 3: Daily (D)\n"))) << diff.Log.toStdString();
    EXPECT_TRUE(HasLine(diff.Log, QStringLiteral("  Backup mode: Differential to \"%1/BD09D\"").arg(Dest)))
        << diff.Log.toStdString();
    TTree expected = before;
    // Without user xattrs every file keeps its archive bit.
    for (const auto &[path, data] : UserXattrsWork(Src) ? Subset(tree, changed) : tree)
        expected[QStringLiteral("BD09D/") + path] = data;
    EXPECT_EQ(Describe(DestView(Dest)), Describe(expected)) << diff.Log.toStdString();
    EXPECT_EQ(daily.SchedProps.LastZyk, 9);
}

// ---- Placeholders and names ----

TEST_F(RunJobTest, ModePlaceholderInDestinationNamesTheMode)
{
    const TTree tree = SampleTree();
    WriteTree(Src, tree);
    const char *const words[] = {"Updt", "Full", "Diff", "Incr"};
    // Modes that reset the archive bit last: the others still find it set.
    for (const int mode : {0, 2, 3, 1}) {
        SCOPED_TRACE(words[mode]);
        const QString task = MakeTask(QStringLiteral("placeholder"), [&](TBackupForm &f) {
            f.BuZiel.SetText(Dest + QStringLiteral("/%MODE%"));
            f.DestMode = 2;
            SetBackupMode(f, mode);
        });
        const TRun r = Run(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_EQ(Describe(DestView(Dest + QLatin1Char('/') + QLatin1String(words[mode]))), Describe(tree));
    }
    EXPECT_EQ(
        QDir(Dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("Diff"), QStringLiteral("Full"), QStringLiteral("Incr"), QStringLiteral("Updt")}));
}

// The zip name pattern's placeholders are expanded; with security copies
// the archive of the previous run is kept as "<name>.bak.zip".
TEST_F(RunJobTest, ZipArchiveNamedByPatternKeepsPreviousAsSecurityCopy)
{
    TTree tree = SampleTree();
    WriteTree(Src, tree);
    const QString task = MakeTask(QStringLiteral("zipped"), [](TBackupForm &f) {
        f.DestMode = 4;
        f.ZipNameEdit.SetText(QStringLiteral("Data-%date%"));
        f.KeepBakCB.SetChecked(true);
    });
    const QString inZip = Src.mid(1) + QLatin1Char('/');

    const TRun first = Run(task);
    EXPECT_EQ(first.Exit, 0) << first.Log.toStdString();
    const QStringList zips = QDir(Dest).entryList(QDir::Files);
    ASSERT_EQ(zips.size(), 1) << zips.join(QLatin1Char(' ')).toStdString();
    const QString name = zips.first();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Data-")) && name.endsWith(QStringLiteral(".zip"))
                && !name.contains(QLatin1Char('%')) && name.contains(QString::number(QDate::currentDate().year())))
        << name.toStdString();
    EXPECT_EQ(Describe(DestView(Dest, name)), Describe(Prefixed(Src.mid(1), tree)));

    const QByteArray old = tree[QStringLiteral("top.txt")];
    tree[QStringLiteral("top.txt")] = "second version\n";
    WriteTree(Src, Subset(tree, {QStringLiteral("top.txt")}));
    const TRun second = Run(task);
    EXPECT_EQ(second.Exit, 0) << second.Log.toStdString();
    const QString copy = InsertNameSuffix(name, QStringLiteral(".bak"));
    EXPECT_EQ(QDir(Dest).entryList(QDir::Files), (QStringList{copy, name}));
    EXPECT_EQ(ZipEntries(Dest + QLatin1Char('/') + name)[inZip + QStringLiteral("top.txt")],
              QByteArray("second version\n"));
    EXPECT_EQ(ZipEntries(Dest + QLatin1Char('/') + copy)[inZip + QStringLiteral("top.txt")], old);
}

// ---- Security copies in date folders ----

// The date folders are made in the first folder below the destination base
// on the way to each file (for the one-folder method: the base and each of
// its folders). Old ones go there, whatever the method; young ones, names
// that are no date, links and files stay.
TEST_F(RunJobTest, OldDateFoldersGoWhereTheyAreMade)
{
    const TTree tree = SampleTree();
    const TDateTime today = std::floor(Now());
    const auto dated = [&](int ADaysAgo) {
        return QStringLiteral("~bak-") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), today - ADaysAgo);
    };
    const QString outside = MakeTempDir(QStringLiteral("outside"));
    WriteBytes(outside + QStringLiteral("/keep.txt"), "not the destination's\n");
    const struct {
        const char *Label;
        int Method;
        int Folders; // folders that get today's copies
    } cases[] = {
        {"separate folders for drives", 0, 1},
        {"folders as at the source", 1, 1},
        {"one folder", 2, 2},
        {"by root directory", 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Dest = MakeTempDir(QStringLiteral("dest"));
        WriteTree(Src, tree);
        AgeFiles(Src, 3600);
        const QString task = MakeTask(QStringLiteral("dated%1").arg(c.Method), [&](TBackupForm &f) {
            f.DestMode = c.Method;
            f.KeepBakCB.SetChecked(true);
            f.BakSec.DirMode = TSecDirMode::sdRootDate;
            f.BakSec.AgeInWeeks = 1;
        });
        ASSERT_EQ(Run(task).Exit, 0);
        // Two changed files, one at the top and one in a folder: their old
        // copies go to today's folders.
        WriteTree(Src, Subset(tree, {QStringLiteral("top.txt"), QStringLiteral("a/one.txt")}));
        const TRun second = Run(task);
        ASSERT_EQ(second.Exit, 0) << second.Log.toStdString();
        QStringList parents;
        QDirIterator it(Dest, {dated(0)}, QDir::Dirs, QDirIterator::Subdirectories);
        while (it.hasNext())
            parents << QFileInfo(it.next()).path();
        ASSERT_EQ(parents.size(), c.Folders) << Describe(DestView(Dest)).join(u'\n').toStdString();

        QStringList old;
        for (const QString &p : parents) {
            PutFile(p + QLatin1Char('/') + dated(8) + QStringLiteral("/x/old.txt"), "old\n");
            PutFile(p + QLatin1Char('/') + dated(30) + QStringLiteral("/older.txt"), "older\n");
            old << p + QLatin1Char('/') + dated(8) << p + QLatin1Char('/') + dated(30);
            // Made by the security copies of those days: they carry the
            // mark the copies put on their date folders.
            for (const int days : {8, 30})
                ASSERT_EQ(MarkMadeFolder(p + QLatin1Char('/') + dated(days), "security-copies"), 0u);
            // Named alike without being made so (a copy of a source folder).
            PutFile(p + QLatin1Char('/') + dated(9) + QStringLiteral("/theirs.txt"), "theirs\n");
            PutFile(p + QLatin1Char('/') + dated(7) + QStringLiteral("/young.txt"), "young\n");
            PutFile(p + QStringLiteral("/~bak-abcd-ef-gh/no-date.txt"), "no date\n");
            PutFile(p + QStringLiteral("/~bak-2020-13-45/no-date.txt"), "no date\n");
            PutFile(p + QLatin1Char('/') + dated(50), "a file\n");
            ASSERT_EQ(::symlink(outside.toUtf8().constData(), (p + QLatin1Char('/') + dated(60)).toUtf8().constData()),
                      0);
        }
        TTree kept = DestView(Dest);
        for (auto i = kept.begin(); i != kept.end();) {
            const QString path = Dest + QLatin1Char('/') + i->first;
            const bool inOld =
                std::any_of(old.cbegin(), old.cend(), [&](const QString &o) { return path.startsWith(o + u'/'); });
            i = inOld ? kept.erase(i) : std::next(i);
        }

        const TRun third = Run(task);
        EXPECT_EQ(third.Exit, 0) << third.Log.toStdString();
        for (const QString &o : old) {
            EXPECT_FALSE(QFileInfo::exists(o)) << o.toStdString();
            EXPECT_TRUE(HasLine(third.Log, QStringLiteral("  ->  Directory was deleted: \"%1\"").arg(o)))
                << third.Log.toStdString();
        }
        EXPECT_FALSE(third.Log.contains(QStringLiteral("No matching directories found"))) << third.Log.toStdString();
        EXPECT_EQ(Describe(DestView(Dest)), Describe(kept));
        for (const QString &p : parents)
            EXPECT_TRUE(QFileInfo(p + QLatin1Char('/') + dated(60)).isSymLink());
        EXPECT_EQ(ReadIfExists(outside + QStringLiteral("/keep.txt")), QByteArray("not the destination's\n"));
    }
}

TEST_F(RunJobTest, TimeStampFileWrittenWhenAskedOrWhenClearing)
{
    WriteTree(Src, SampleTree());
    const struct {
        const char *Label;
        bool WriteTs;
        int Mode;
        bool Expected;
    } cases[] = {
        {"update", false, 0, false},
        {"update with time-stamp file", true, 0, true},
        {"full (clears the destination)", false, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString task = MakeTask(QStringLiteral("stamp"), [&](TBackupForm &f) {
            f.WriteTsFile = c.WriteTs;
            SetBackupMode(f, c.Mode);
        });
        const TDateTime start = Now();
        const TRun r = Run(task);
        const TDateTime end = Now();
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        EXPECT_EQ(QFileInfo::exists(Dest + QLatin1Char('/') + QLatin1String(kTimeStampFileName)), c.Expected);
        if (c.Expected) {
            const TDateTime stamp = ReadTimeStampFile(Dest);
            EXPECT_GE(stamp, start - 2.0 / 86400) << FormatTimeStamp(stamp).toStdString();
            EXPECT_LE(stamp, end + 2.0 / 86400) << FormatTimeStamp(stamp).toStdString();
        }
    }
}

// A full backup reads the stamp of the last one before it clears: a pipe
// of that name must not hold the run, and neither a pipe nor a link is
// replaced or written through at the end. The backup is done; the stamp
// that could not be written is an error line of the run.
TEST_F(RunJobTest, StampNameTakenByAPipeOrALinkHoldsNoRunAndIsNotWrittenThrough)
{
    const QString outside = MakeTempDir(QStringLiteral("outside")) + QStringLiteral("/kept");
    const struct {
        const char *Label;
        std::function<bool(const QString &AName)> Make;
    } cases[] = {
        {"pipe", [](const QString &n) { return ::mkfifo(QFile::encodeName(n).constData(), 0600) == 0; }},
        {"link to a file outside the destination", [&](const QString &n) {
             WriteBytes(outside, "not the stamp\n");
             return QFile::link(outside, n);
         }},
    };
    WriteTree(Src, SampleTree());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString stamp = Dest + QLatin1Char('/') + QLatin1String(kTimeStampFileName);
        ASSERT_TRUE(c.Make(stamp));
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(stamp).constData(), &before), 0);
        const QString task = MakeTask(QStringLiteral("stamp"), [&](TBackupForm &f) { SetBackupMode(f, 1); });

        const TRun r = Run(task);
        EXPECT_EQ(r.Exit, 4) << r.Log.toStdString();
        EXPECT_TRUE(HasErrorLineWith(r.Log, QLatin1String(kTimeStampFileName))) << r.Log.toStdString();
        EXPECT_EQ(Describe(DestView(Dest)), Describe(Prefixed(Src.mid(1), SampleTree())));
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(stamp).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (QFileInfo::exists(outside)) {
            EXPECT_EQ(ReadBytes(outside), "not the stamp\n");
        }
    }
}

// ---- A run killed in the middle ----

const char kChildTask[] = "VELKOR_RUNJOB_CHILD_TASK";
const char kChildSettings[] = "VELKOR_RUNJOB_CHILD_SETTINGS";

// Runs the task it is given in the environment; only the test below starts
// it, in a child process that it kills.
TEST_F(RunJobTest, KilledRunChild)
{
    const QString task = qEnvironmentVariable(kChildTask);
    if (task.isEmpty())
        GTEST_SKIP() << "the child process of KilledRunLeavesNoPartialFileAndNoLock";
    SettingsFolder = qEnvironmentVariable(kChildSettings);
    TBackupForm form;
    form.DoBackupJob(0, TInteraction::iaQuiet, TThreadPriority::tpNormal, task);
}

// Starts KilledRunChild on ATask in a child process, to be killed.
void StartKilledRunChild(QProcess &AChild, const QString &ATask, const QString &ASettings)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildTask), ATask);
    env.insert(QString::fromLatin1(kChildSettings), ASettings);
    AChild.setProcessEnvironment(env);
    AChild.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    AChild.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=RunJobTest.KilledRunChild")});
}

TEST_F(RunJobTest, KilledRunLeavesNoPartialFileAndNoLock)
{
    TTree tree = SampleTree();
    // Several copy buffers (of megabytes each): the speed limit holds the
    // copy between them, so it is still running when it is killed.
    QByteArray big(32 * 1024 * 1024, '\0');
    char *bytes = big.data();
    for (qsizetype i = 0; i < big.size(); ++i)
        bytes[i] = char((uint32_t(i) * 2654435761u) >> 24);
    tree[QStringLiteral("a/big.bin")] = big;
    WriteTree(Src, tree);
    const QString task = MakeTask(QStringLiteral("killed"), [](TBackupForm &f) { f.MaxRate = 256; });

    QProcess child;
    StartKilledRunChild(child, task, SettingsFolder);
    ASSERT_TRUE(child.waitForStarted());
    // Killed once the big file is being written (after the small ones).
    QElapsedTimer timer;
    timer.start();
    bool writing = false;
    // A new copy is written without a name where the file system allows
    // it: then only the child's open files show it.
    const auto writtenByChild = [&] {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(child.processId());
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + fd);
            struct stat st {};
            if (target.startsWith(Dest + QLatin1Char('/'))
                && ::stat(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), &st) == 0 && S_ISREG(st.st_mode)
                && st.st_size > 64 * 1024)
                return true;
        }
        return false;
    };
    while (!writing && timer.elapsed() < 60000 && child.state() == QProcess::Running) {
        QThread::msleep(20);
        QDirIterator it(Dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (it.next().contains(QStringLiteral("big")) && it.fileInfo().size() > 64 * 1024)
                writing = true;
        writing = writing || writtenByChild();
    }
    const bool running = child.state() == QProcess::Running;
    const qint64 seen = timer.elapsed();
    child.kill();
    child.waitForFinished();
    ASSERT_TRUE(writing) << "the copy of the big file never showed up at the destination";
    ASSERT_TRUE(running) << "the run ended by itself before it was killed (after " << seen << " ms)";
    // Written without a name, the copy left nothing at all.
    if (UnnamedFilesWork(Dest)) {
        QStringList hidden;
        QDirIterator it(Dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (it.next().contains(QStringLiteral("big")))
                hidden << it.filePath();
        EXPECT_EQ(hidden, QStringList());
    }

    const QString base = QDir(Dest).relativeFilePath(BuildTargetDir(1, QString(), Dest, Src));
    for (const auto &[path, data] : DestView(Dest)) {
        if (!path.startsWith(base + QLatin1Char('/')))
            continue;
        const auto source = tree.find(path.mid(base.size() + 1));
        if (source != tree.end()) {
            EXPECT_TRUE(data == source->second)
                << path.toStdString() << " is under its final name with other bytes than its source";
        }
    }

    EXPECT_TRUE(LockFileExists(SettingsFolder)) << "the killed run held no lock";

    // The next run, at full speed, completes the backup and removes the
    // lock the killed one left.
    const QString fast = MakeTask(QStringLiteral("killed"));
    const TRun r = Run(fast);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  *** Lock file of an interrupted run was removed: ") + task))
        << r.Log.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(Prefixed(base, tree))) << r.Log.toStdString();
}

// A run killed while the new copy of a file stands beside the old one
// under its temporary name: the next run removes the leftover and ends
// with exactly the backup, also when a source file is named as the
// temporary copy used to be ("<name>.tmp").

constexpr const char *kKilledPassword = "secret pass";

// Data that neither compresses nor is sparse.
QByteArray NoiseData(qsizetype ASize, uint64_t ASeed)
{
    QByteArray out(ASize, Qt::Uninitialized);
    uint64_t x = ASeed * 0x9E3779B97F4A7C15ull + 1;
    for (qsizetype i = 0; i + 8 <= ASize; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(out.data() + i, &x, 8);
    }
    return out;
}

bool IsRegularFile(const QString &APath)
{
    struct stat st {};
    return ::lstat(APath.toUtf8().constData(), &st) == 0 && S_ISREG(st.st_mode);
}

enum class TForm { Plain, Gzip, Encrypted, Zip };

struct TFormCase {
    const char *Name;
    TForm Form;
    const char *Ext;
};

// ABackup holds AData in the form of AForm (unpacked and compared by the
// engine's verification).
void ExpectBackupOf(const QString &ABackup, TForm AForm, const QByteArray &AData, const QString &AScratch)
{
    SCOPED_TRACE(ABackup.toStdString());
    if (AForm == TForm::Plain) {
        EXPECT_TRUE(ReadIfExists(ABackup) == AData);
        return;
    }
    const QString reference = AScratch + QStringLiteral("/reference");
    WriteBytes(reference, AData);
    std::unique_ptr<TEncryption> enc;
    if (AForm == TForm::Encrypted)
        enc = MakeEncryption(3, kKilledPassword);
    auto compare = std::make_shared<TCompareThread>(ABackup, reference, enc.get(), AForm == TForm::Gzip,
                                                    AForm == TForm::Zip, kSmallBuffer);
    compare->SetTempDir(AScratch + QLatin1Char('/'));
    EXPECT_EQ(RunThread(compare), 0);
    QFile::remove(reference);
}

// Each form writes its temporary copy under a reserved name beside the old
// copy; the run is killed while it stands there (it is verified, at a
// limited speed).
TEST_F(RunJobTest, SlowLeftoverOfKilledRunGoesAndSourceNamedLikeOldTemporaryNameKeepsItsOwnCopy)
{
    const TFormCase forms[] = {
        {"plain", TForm::Plain, ""},
        {"gzip", TForm::Gzip, ".gz"},
        {"encrypted", TForm::Encrypted, ".enc"},
        {"single-file zip", TForm::Zip, ".zip"},
    };
    const QByteArray first = NoiseData(64 * 1024 * 1024, 1);
    const QByteArray second = NoiseData(64 * 1024 * 1024, 2);
    const QByteArray own = "a file of its own, named like the old temporary copy\n";
    const QString scratch = MakeTempDir(QStringLiteral("scratch"));
    int n = 0;
    for (const TFormCase &c : forms) {
        SCOPED_TRACE(c.Name);
        Src = MakeTempDir(QStringLiteral("src"));
        Dest = MakeTempDir(QStringLiteral("dest"));
        const auto setup = [&](TBackupForm &f, int ARate) {
            f.cbCompress.SetChecked(c.Form == TForm::Gzip || c.Form == TForm::Zip);
            f.cbZipCompress.SetChecked(c.Form == TForm::Zip);
            if (c.Form == TForm::Encrypted) {
                EncryptWithFixedPassword(f, kKilledPassword);
                f.rbEnc256.SetChecked(true);
            }
            f.cbVerify.SetChecked(true);
            f.MaxRate = ARate;
        };
        const QString task =
            MakeTask(QStringLiteral("whole%1").arg(n), [&](TBackupForm &f) { setup(f, 0); });
        const QString slow =
            MakeTask(QStringLiteral("slow%1").arg(n), [&](TBackupForm &f) { setup(f, 32 * 1024); });
        ++n;
        const QString base = BuildTargetDir(1, QString(), Dest, Src);
        const QString backup = base + QStringLiteral("/big.bin") + QLatin1String(c.Ext);
        // The temporary copies beside the backup (named after it).
        const auto temps = [&] {
            QStringList out;
            for (const QString &name : QDir(base).entryList(QDir::Files | QDir::Hidden))
                if (IsTempCopyName(name) && name.startsWith(QLatin1Char('.') + QFileInfo(backup).fileName() + QLatin1Char('.')))
                    out << base + QLatin1Char('/') + name;
            return out;
        };

        WriteBytes(Src + QStringLiteral("/big.bin"), first);
        AgeFiles(Src, 7200);
        const TRun whole = Run(task);
        ASSERT_EQ(whole.Exit, 0) << whole.Log.toStdString();
        ASSERT_TRUE(IsRegularFile(backup));

        // A new version, killed while its copy stands beside the old one.
        WriteBytes(Src + QStringLiteral("/big.bin"), second);
        QProcess p;
        StartKilledRunChild(p, slow, SettingsFolder);
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        bool seen = false;
        while (!seen && timer.elapsed() < 120000 && p.state() == QProcess::Running) {
            seen = !temps().isEmpty();
            if (!seen)
                QThread::msleep(1);
        }
        const bool running = p.state() == QProcess::Running;
        p.kill(); // SIGKILL
        p.waitForFinished();
        ASSERT_TRUE(seen) << "no temporary copy beside the backup:\n"
                          << Describe(DestView(Dest)).join(u'\n').toStdString();
        ASSERT_TRUE(running) << "the run ended before it was killed";
        const QStringList left = temps();
        ASSERT_FALSE(left.isEmpty()) << "killed too late";
        ExpectBackupOf(backup, c.Form, first, scratch);

        // The next run, with a source file new in it and named as the
        // temporary copy used to be, older than the leftover.
        const QString ownName = QStringLiteral("big.bin") + QLatin1String(c.Ext) + QStringLiteral(".tmp");
        WriteBytes(Src + QLatin1Char('/') + ownName, own);
        {
            const timespec t{::time(nullptr) - 3 * 86400, 0};
            const timespec times[2] = {t, t};
            ASSERT_EQ(utimensat(AT_FDCWD, (Src + QLatin1Char('/') + ownName).toUtf8().constData(), times, 0), 0);
        }
        // The killed task itself, now at full speed: its record names what
        // the killed run left.
        ASSERT_EQ(MakeTask(QStringLiteral("slow%1").arg(n - 1), [&](TBackupForm &f) { setup(f, 0); }), slow);
        const TRun next = Run(slow);
        ASSERT_EQ(next.Exit, 0) << next.Log.toStdString();
        const QString &log = next.Log;
        for (const QString &temp : left)
            EXPECT_TRUE(log.contains(QStringLiteral("Temporary file of an interrupted run was deleted: \"%1\"").arg(temp)))
                << log.toStdString();

        // Exactly the backup: the two files, each in its own form.
        const QString rel = QDir(Dest).relativeFilePath(base);
        QStringList names;
        for (const auto &[path, data] : DestView(Dest))
            names << path;
        QStringList expected{rel + QStringLiteral("/big.bin") + QLatin1String(c.Ext),
                             rel + QLatin1Char('/') + (c.Form == TForm::Plain ? ownName : QString(ownName + QLatin1String(c.Ext)))};
        expected.sort();
        EXPECT_EQ(names, expected) << log.toStdString();
        ExpectBackupOf(backup, c.Form, second, scratch);
        ExpectBackupOf(base + QLatin1Char('/') + ownName + QLatin1String(c.Ext), c.Form, own, scratch);
    }
}

// An archive is written under a temporary name of the reserved form, its
// segments too. A run killed meanwhile leaves them, and the archive's name
// may be another one the next time (a date in it): the next run removes
// them all, so the destination holds exactly the new archive.
TEST_F(RunJobTest, SlowTempArchiveOfKilledRunGoesAlsoUnderAnotherArchiveName)
{
    struct TCase {
        const char *Name;
        int DestMode;
        int64_t MaxZipSize;
    };
    const TCase cases[] = {
        {"one archive", 4, 0},
        {"split archive", 4, 4 * 1024 * 1024},
        {"archive per folder", 6, 0},
    };
    const QByteArray first = NoiseData(24 * 1024 * 1024, 3);
    const QByteArray second = NoiseData(24 * 1024 * 1024, 4);
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Src = MakeTempDir(QStringLiteral("src"));
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString taskName = QStringLiteral("archive%1").arg(n++);
        const auto makeTask = [&](const QString &AZipName, int ARate) {
            return MakeTask(taskName, [&](TBackupForm &f) {
                f.DestMode = c.DestMode;
                f.MaxZipSize = c.MaxZipSize;
                f.ZipNameEdit.SetText(AZipName);
                f.cbVerify.SetChecked(true);
                f.MaxRate = ARate;
            });
        };
        WriteBytes(Src + QStringLiteral("/big.bin"), first);
        ASSERT_TRUE(QDir().mkpath(Src + QStringLiteral("/sub")));
        WriteBytes(Src + QStringLiteral("/sub/small.txt"), "small\n");

        // Killed once a temporary part stands in the destination (for the
        // split archive: a finished segment besides the part written).
        const QString slow = makeTask(QStringLiteral("Data-1"), 32 * 1024);
        QProcess p;
        StartKilledRunChild(p, slow, SettingsFolder);
        ASSERT_TRUE(p.waitForStarted());
        const auto temps = [&] {
            QStringList out;
            QDirIterator it(Dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                if (IsTempCopyName(it.fileName()))
                    out << it.filePath();
            }
            out.sort();
            return out;
        };
        QElapsedTimer timer;
        timer.start();
        QStringList left;
        const qsizetype wanted = c.MaxZipSize > 0 ? 2 : 1;
        while (left.size() < wanted && timer.elapsed() < 120000 && p.state() == QProcess::Running) {
            QThread::msleep(5);
            left = temps();
        }
        const bool running = p.state() == QProcess::Running;
        p.kill(); // SIGKILL
        p.waitForFinished();
        ASSERT_GE(left.size(), wanted) << Describe(DestView(Dest)).join(u'\n').toStdString();
        ASSERT_TRUE(running) << "the run ended before it was killed";
        left = temps();

        // The next run names its archive otherwise.
        WriteBytes(Src + QStringLiteral("/big.bin"), second);
        const TRun next = Run(makeTask(QStringLiteral("Data-2"), 0));
        ASSERT_EQ(next.Exit, 0) << next.Log.toStdString();
        for (const QString &temp : left)
            EXPECT_TRUE(next.Log.contains(
                QStringLiteral("Temporary file of an interrupted run was deleted: \"%1\"").arg(temp)))
                << temp.toStdString() << "\n" << next.Log.toStdString();
        EXPECT_EQ(temps(), QStringList()) << next.Log.toStdString();
        QStringList names;
        for (const auto &[path, data] : DestView(Dest))
            names << QFileInfo(path).fileName();
        names.removeDuplicates();
        // A folder's archive the killed run completed is a backup of its own.
        if (c.DestMode == 6)
            names.removeAll(QStringLiteral("Data-1.zip"));
        names.sort();
        // The archive and, when split, its segments .z01 and on.
        QStringList expected{QStringLiteral("Data-2.zip")};
        for (int i = 1; c.MaxZipSize > 0 && i < names.size(); ++i)
            expected << QStringLiteral("Data-2.z%1").arg(i, 2, 10, QLatin1Char('0'));
        expected.sort();
        EXPECT_EQ(names, expected) << next.Log.toStdString();
        EXPECT_EQ(names.size() > 1, c.MaxZipSize > 0) << next.Log.toStdString();
        if (c.MaxZipSize == 0) {
            bool found = false;
            for (const auto &[path, data] : DestView(Dest, QStringLiteral("Data-2.zip")))
                if (path.endsWith(QLatin1String("/big.bin"))) {
                    found = true;
                    EXPECT_TRUE(data == second);
                }
            EXPECT_TRUE(found) << Describe(DestView(Dest, QStringLiteral("Data-2.zip"))).join(u'\n').toStdString();
        }
    }
}

// ---- A real home folder ----

const char kBoundedTask[] = "VELKOR_RUNJOB_BOUNDED_TASK";
const char kBoundedLogs[] = "VELKOR_RUNJOB_BOUNDED_LOGS";

// Runs the task it is given in the environment and ends with the run's exit
// code; only RunBounded starts it, so that a run that hangs is killed.
TEST_F(RunJobTest, BoundedRunChild)
{
    const QString task = qEnvironmentVariable(kBoundedTask);
    if (task.isEmpty())
        GTEST_SKIP() << "the child process of RunBounded";
    SettingsFolder = qEnvironmentVariable(kChildSettings);
    Logs = qEnvironmentVariable(kBoundedLogs);
    VlSettings.Directories.LogDir = Logs;
    const TRun r = Run(task);
    std::fflush(nullptr);
    ::_exit(r.Exit);
}

class RunWalkTest : public RunJobTest {
protected:
    // The run in a child process with a deadline: a run that hangs fails
    // the test instead of blocking it.
    TRun RunBounded(const QString &ATask)
    {
        const QString log = TaskLog(ATask);
        const qint64 from = QFileInfo(log).size();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kBoundedTask), ATask);
        env.insert(QString::fromLatin1(kChildSettings), SettingsFolder);
        env.insert(QString::fromLatin1(kBoundedLogs), Logs);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=RunJobTest.BoundedRunChild")});
        TRun r;
        if (!child.waitForStarted() || !child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << "the run did not end within 60 s";
        } else if (child.exitStatus() == QProcess::NormalExit) {
            r.Exit = child.exitCode();
        }
        r.Log = QString::fromUtf8(ReadIfExists(log).mid(from)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_FALSE(LockFileExists(SettingsFolder)) << "Velkor.lock left behind";
        return r;
    }
};

// Names of the entries of a zip archive that are stored, not deflated.
QStringList StoredZipEntries(const QString &AZip)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile\n"
                            "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                            "    if not i.is_dir() and i.compress_type == 0:\n"
                            "        print(i.filename.replace('\\\\', '/').split('/')[-1])\n"),
             AZip});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A home folder holds links to files and folders, dangling "lock" links of
// browser profiles, link loops, pipes, sockets, devices and private
// folders. Each method backs up the regular files (a file link by its
// target's data), names everything else in a warning and ends with exit
// code 0; pictures are stored, not compressed again, whatever the case of
// their extension.
TEST_F(RunWalkTest, HomeFolderIsBackedUpByEveryMethodWithWarningsOnly)
{
    const QByteArray text(3000, 't'); // compressible, longer than its link text
    const TTree files{{QStringLiteral("docs/notes.txt"), text},
                      {QStringLiteral("photo.jpg"), QByteArray(2000, 'p')},
                      {QStringLiteral("SHOT.JPG"), QByteArray(2000, 's')},
                      {QStringLiteral("private/secret.txt"), "secret\n"}};
    WriteTree(Src, files);
    const QByteArray src = Src.toUtf8();
    ASSERT_EQ(::chmod(QByteArray(src + "/private").constData(), 0700), 0);
    ASSERT_EQ(::chmod(QByteArray(src + "/private/secret.txt").constData(), 0600), 0);
    ASSERT_EQ(::symlink("docs/notes.txt", QByteArray(src + "/notes-link.txt").constData()), 0);
    ASSERT_EQ(::symlink("docs", QByteArray(src + "/docs-link").constData()), 0);
    ASSERT_EQ(QDir().mkpath(Src + QStringLiteral("/profile")), true);
    ASSERT_EQ(::symlink("127.0.1.1:+4242", QByteArray(src + "/profile/lock").constData()), 0);
    ASSERT_EQ(::symlink("loop-b", QByteArray(src + "/loop-a").constData()), 0);
    ASSERT_EQ(::symlink("loop-a", QByteArray(src + "/loop-b").constData()), 0);
    ASSERT_EQ(::mkfifo(QByteArray(src + "/pipe").constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = src + "/socket";
    ASSERT_LT(size_t(sockPath.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    ::close(sock);
    QStringList skipped{QStringLiteral("(symbolic link without target): \"profile/lock\""),
                        QStringLiteral("(symbolic link loop): \"loop-a\""),
                        QStringLiteral("(symbolic link loop): \"loop-b\""), QStringLiteral("(named pipe): \"pipe\""),
                        QStringLiteral("(socket): \"socket\"")};
    if (::mknod(QByteArray(src + "/zero").constData(), S_IFCHR | 0600, makedev(1, 5)) == 0)
        skipped << QStringLiteral("(character device): \"zero\"");
    else
        std::printf("no character device in the source (mknod needs root)\n");
    TTree expected = files;
    expected[QStringLiteral("notes-link.txt")] = text;

    struct TCase {
        const char *Name;
        int Method;
        bool Gzip;
    };
    for (const TCase &c : {TCase{"separate files", 1, false}, TCase{"per-file gzip", 1, true},
                           TCase{"zip archive per folder", 7, false}}) {
        SCOPED_TRACE(c.Name);
        EmptyFolder(Dest);
        QString driveId;
        const QString task = MakeTask(QStringLiteral("home"), [&](TBackupForm &f) {
            f.DestMode = c.Method;
            f.cbCompress.SetChecked(c.Gzip || c.Method > 3);
            driveId = f.DriveId;
        });
        const TRun r = RunBounded(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        for (const QString &line : skipped)
            EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  *** Not backed up ") + line)) << line.toStdString();
        const QString base = QDir(Dest).relativeFilePath(BuildTargetDir(1, driveId, Dest, Src));
        if (c.Method == 7) {
            EXPECT_EQ(Describe(DestView(Dest, QStringLiteral("Data.zip"))), Describe(Prefixed(base, expected)))
                << r.Log.toStdString();
            EXPECT_EQ(StoredZipEntries(Dest + QLatin1Char('/') + base + QStringLiteral("/Data.zip")),
                      (QStringList{QStringLiteral("SHOT.JPG"), QStringLiteral("photo.jpg")}));
        } else if (c.Gzip) {
            // Names only: the pictures stay plain, the rest is compressed.
            QStringList names;
            for (const auto &kv : DestView(Dest))
                names << kv.first;
            QStringList want;
            for (const auto &kv : expected)
                want << base + QLatin1Char('/') + kv.first
                            + (kv.first.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive) ? QString()
                                                                                             : QStringLiteral(".gz"));
            want.sort();
            names.sort();
            EXPECT_EQ(names, want) << r.Log.toStdString();
        } else {
            EXPECT_EQ(Describe(DestView(Dest)), Describe(Prefixed(base, expected))) << r.Log.toStdString();
        }
    }
}

// A destination inside its own source: the walk leaves it out (one line),
// so the source is backed up once and not again inside its copy.
TEST_F(RunWalkTest, DestinationInsideSourceIsNotWalked)
{
    const TTree tree = SampleTree();
    WriteTree(Src, tree);
    Dest = Src + QStringLiteral("/backup");
    ASSERT_TRUE(QDir().mkpath(Dest));
    for (const int method : {0, 6}) {
        SCOPED_TRACE(method);
        EmptyFolder(Dest);
        QString driveId;
        const QString task = MakeTask(QStringLiteral("inside"), [&](TBackupForm &f) {
            f.DestMode = method;
            driveId = f.DriveId;
        });
        const QString base = QDir(Dest).relativeFilePath(BuildTargetDir(0, driveId, Dest, Src));
        const TRun r = RunBounded(task);
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        const QString line =
            QStringLiteral("      Destination directory inside the source is skipped: \"") + Dest + QLatin1Char('"');
        EXPECT_EQ(r.Log.split(QLatin1Char('\n')).count(line), 1) << r.Log.toStdString();
        EXPECT_EQ(Describe(DestView(Dest, method == 6 ? QStringLiteral("Data.zip") : QString())),
                  Describe(Prefixed(base, tree)))
            << r.Log.toStdString();
    }
}

} // namespace

// ---- Private sources ----

// A 0700 folder with a 0600 file stays private at the destination: its
// folder copy is 0700 and an archive is 0600, whatever the umask allows.
TEST_F(RunJobTest, PrivateSourceStaysPrivateAtTheDestination)
{
    struct TMaskGuard {
        mode_t Old = umask(022);
        ~TMaskGuard() { umask(Old); }
    } mask;
    WriteTree(Src, {{QStringLiteral("private/secret.txt"), "secret\n"}});
    ASSERT_EQ(chmod(QFile::encodeName(Src + QStringLiteral("/private/secret.txt")).constData(), 0600), 0);
    ASSERT_EQ(chmod(QFile::encodeName(Src + QStringLiteral("/private")).constData(), 0700), 0);
    // The source folder itself (a home folder, typically) is private too.
    ASSERT_EQ(chmod(QFile::encodeName(Src).constData(), 0750), 0);
    const QString srcName = QFileInfo(Src).fileName();
    const struct {
        int Method;
        bool Folder; // a folder is made for "private"
        const char *File; // the file written for "private/secret.txt" (archives: by name)
        bool RootFolder; // a folder is made for the source folder itself
    } cases[] = {
        {1, true, "secret.txt", true},
        {2, true, "secret.txt", false},
        {4, false, "Data.zip", false},
        {6, true, "Data.zip", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Method);
        Dest = MakeTempDir(QStringLiteral("dest%1").arg(c.Method));
        const TRun r = Run(MakeTask(QStringLiteral("private%1").arg(c.Method), [&c](TBackupForm &f) {
            f.DestMode = c.Method;
        }));
        EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
        QStringList folders, files, roots;
        QDirIterator it(Dest, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName() == QLatin1String("private"))
                folders << path;
            else if (it.fileName() == QLatin1String(c.File))
                files << path;
            else if (it.fileName() == srcName && it.fileInfo().isDir())
                roots << path;
        }
        ASSERT_EQ(folders.size(), c.Folder ? 1 : 0) << folders.join(QLatin1Char(' ')).toStdString();
        ASSERT_FALSE(files.isEmpty()) << r.Log.toStdString();
        struct stat st {};
        for (const QString &f : folders + files) {
            ASSERT_EQ(lstat(QFile::encodeName(f).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << f.toStdString();
        }
        if (c.RootFolder) {
            ASSERT_EQ(roots.size(), 1) << roots.join(QLatin1Char(' ')).toStdString();
            ASSERT_EQ(lstat(QFile::encodeName(roots[0]).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0750u) << roots[0].toStdString();
        }
    }
}
