// Runs of the Velkor program with synchronisation ("All files") whose
// source reads as empty or is not mounted: a disk, share or tmpfs that is
// not there gives the same picture as deleted files, so the backup keeps
// everything, the log says why and the run ends with an error.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "common/TestUtils.h"

#include <QDirIterator>
#include <QScopeGuard>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace vl;
using namespace vl::test;

namespace {

const QString kHeld = QStringLiteral("the source folder is empty / not mounted: nothing deleted in the backup");
const QString kHint = QStringLiteral("If the folder was emptied on purpose, delete its backup by hand: ");

class SyncGuardRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
    }

    // A run of ATask: its exit code and the lines it added to the log.
    std::pair<int, QString> Force(const QString &ATask, const QProcessEnvironment &AExtra = {})
    {
        const qsizetype from = LogOf(ATask).size();
        const int exit = ForceRun(Root, ATask, Settings, Logs, AExtra);
        return {exit, LogOf(ATask).mid(from)};
    }

    QString LogOf(const QString &ATask) const
    {
        return QString::fromUtf8(ReadIfExists(TaskLog(ATask))).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    QString SyncTask(const QString &AName)
    {
        return MakeTask(AName, [](TBackupForm &f) {
            f.DestMode = 2;
            f.SyncMode = 1;
        });
    }

    // The run kept the backup ABackup whole and said why.
    static void ExpectHeld(const std::pair<int, QString> &ARun, const QString &AFolder, const TTree &ABackup,
                           const QString &ADest)
    {
        const auto &[exit, log] = ARun;
        EXPECT_EQ(exit, 4) << log.toStdString();
        EXPECT_EQ(Describe(DestView(ADest)), Describe(ABackup)) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Synchronize - \"%1\": ").arg(AFolder) + kHeld)) << log.toStdString();
        EXPECT_TRUE(log.contains(kHint)) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("was deleted"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Status: OK"))) << log.toStdString();
    }

    QString Root;
};

const TTree kFiles{{QStringLiteral("a.txt"), "a\n"},
                   {QStringLiteral("b.txt"), "b\n"},
                   {QStringLiteral("sub/c.txt"), "c\n"},
                   {QStringLiteral("sub/d.txt"), "d\n"},
                   {QStringLiteral("e.txt"), "e\n"}};

// The source is a tmpfs mount point: once it is unmounted its folder is
// empty, or holds what lay beneath the mount; neither run deletes anything.
// A backup deleted by hand lets the synchronisation go on.
TEST_F(SyncGuardRunTest, UnmountedSourceKeepsItsBackup)
{
    if (!(::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0))
        GTEST_SKIP() << "needs the right to mount";
    const QByteArray point = Src.toUtf8();
    ASSERT_EQ(::mount("tmpfs", point.constData(), "tmpfs", 0, nullptr), 0);
    const auto unmount = qScopeGuard([&] { ::umount2(point.constData(), MNT_DETACH); });
    WriteTree(Src, kFiles);
    const QString task = SyncTask(QStringLiteral("mounted"));
    const auto first = Force(task);
    ASSERT_EQ(first.first, 0) << first.second.toStdString();
    ASSERT_EQ(Describe(DestView(Dest)), Describe(kFiles));
    // The run recorded the mount point in its settings folder, for its
    // owner only.
    QStringList records;
    QDirIterator it(Root + QStringLiteral("/config"), {QStringLiteral("SyncMounts-*.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        records << it.next();
    ASSERT_EQ(records.size(), 1) << first.second.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(records[0].toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(::umount2(point.constData(), MNT_DETACH), 0);
    SCOPED_TRACE("unmounted, the folder empty");
    ExpectHeld(Force(task), Src, kFiles, Dest);

    // What lay beneath the mount: no proof that the rest is gone.
    WriteBytes(Src + QStringLiteral("/beneath.txt"), "under the mount point\n");
    TTree withBeneath = kFiles;
    withBeneath[QStringLiteral("beneath.txt")] = "under the mount point\n";
    {
        SCOPED_TRACE("unmounted, a file beneath");
        ExpectHeld(Force(task), Src, withBeneath, Dest);
    }
    {
        // A run through a link to the task file is a run of that task.
        SCOPED_TRACE("unmounted, a file beneath, through a link to the task file");
        const QString link = MakeTempDir(QStringLiteral("links")) + QLatin1Char('/') + QFileInfo(task).fileName();
        ASSERT_EQ(CreateSymLink(link, task), 0u);
        ExpectHeld(Force(link), Src, withBeneath, Dest);
    }

    // The user means it: with the backup deleted by hand, the run copies
    // the folder and synchronises from then on.
    ASSERT_TRUE(QDir(Dest).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(Dest));
    const auto again = Force(task);
    EXPECT_EQ(again.first, 0) << again.second.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(TTree{{QStringLiteral("beneath.txt"), "under the mount point\n"}}));
    WriteBytes(Dest + QStringLiteral("/stale.txt"), "no source\n");
    const auto next = Force(task);
    EXPECT_EQ(next.first, 0) << next.second.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("/stale.txt"))) << next.second.toStdString();
}

// A mount point of the fstab that is not mounted is no source, also on the
// first run of a task (nothing recorded yet).
TEST_F(SyncGuardRunTest, FstabMountPointThatIsNotMountedKeepsItsBackup)
{
    WriteTree(Src, {{QStringLiteral("left.txt"), "left in the folder\n"}});
    WriteTree(Dest, kFiles);
    const QString fstab = Root + QStringLiteral("/fstab");
    WriteBytes(fstab, "UUID=1 / ext4 defaults 0 1\nUUID=2 " + Src.toUtf8() + " ext4 noauto 0 2\n");
    QProcessEnvironment env;
    env.insert(QStringLiteral("VELKOR_FSTAB"), fstab);
    TTree expected = kFiles;
    expected[QStringLiteral("left.txt")] = "left in the folder\n";
    ExpectHeld(Force(SyncTask(QStringLiteral("fstab")), env), Src, expected, Dest);
}

// Every file of a source folder gone at once keeps that folder's backup
// (the entry's root or a subfolder); single files that go while others
// remain are deleted as ever, and a subfolder removed at the source goes
// whole.
TEST_F(SyncGuardRunTest, EmptiedSourceFolderKeepsItsBackup)
{
    WriteTree(Src, kFiles);
    const QString task = SyncTask(QStringLiteral("emptied"));
    ASSERT_EQ(Force(task).first, 0);

    for (const char *f : {"sub/c.txt", "sub/d.txt"})
        ASSERT_TRUE(QFile::remove(Src + QLatin1Char('/') + QLatin1String(f)));
    ASSERT_TRUE(QFile::remove(Src + QStringLiteral("/b.txt")));
    TTree expected = kFiles;
    expected.erase(QStringLiteral("b.txt"));
    {
        SCOPED_TRACE("subfolder emptied, one file of the root gone");
        const auto run = Force(task);
        QString rest = run.second;
        rest.remove(QStringLiteral("File was deleted: \"b.txt\""));
        ExpectHeld({run.first, rest}, Src + QStringLiteral("/sub"), expected, Dest);
        EXPECT_TRUE(run.second.contains(QStringLiteral("File was deleted: \"b.txt\""))) << run.second.toStdString();
        EXPECT_TRUE(run.second.contains(kHint + QStringLiteral("\"%1/sub/\"").arg(Dest))) << run.second.toStdString();
    }

    // The emptied folder removed at the source: its backup goes.
    ASSERT_TRUE(QDir(Src + QStringLiteral("/sub")).removeRecursively());
    const auto run = Force(task);
    EXPECT_EQ(run.first, 0) << run.second.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(Subset(kFiles, {QStringLiteral("a.txt"), QStringLiteral("e.txt")})));

    for (const char *f : {"a.txt", "e.txt"})
        ASSERT_TRUE(QFile::remove(Src + QLatin1Char('/') + QLatin1String(f)));
    SCOPED_TRACE("root emptied");
    ExpectHeld(Force(task), Src, Subset(kFiles, {QStringLiteral("a.txt"), QStringLiteral("e.txt")}), Dest);
}

} // namespace
