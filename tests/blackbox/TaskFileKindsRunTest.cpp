// What lies at a task file's name, or beside it, never holds an unattended
// run: a task file that is a pipe or a device is refused at once with exit
// code 6 and the cause; a pipe at a name beside the task (in a shared
// folder anyone may put one there) does not stop the run or its counts; a
// link to a real task file runs as the file.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "common/RawFs.h"
#include "core/IniFile.h"

#include <QElapsedTimer>

#include <sys/stat.h>

using namespace vl;
using namespace vl::test;

namespace {

class TaskFileKindsRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Env = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Env);
        WriteRaw(Src + QStringLiteral("/a.txt"), "data");
    }

    int Force(const QString &ATask, QString *AErr = nullptr)
    {
        return RunVelkor(Env, Logs, QuietRunArgs(QStringLiteral("/force"), ATask, Settings, Logs), AErr);
    }

    static int Count(const QString &ATask)
    {
        return TMemIniFile(ATask).ReadInteger(QStringLiteral("Global"), QStringLiteral("BackupCount"), -1);
    }

    QString Env;
};

TEST_F(TaskFileKindsRunTest, PipeOrDeviceAsTaskFileIsRefusedAtOnce)
{
    const QString fifo = Tasks + QStringLiteral("/pipe.buj");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = Tasks + QStringLiteral("/zero.buj");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString &task : {fifo, zero}) {
        SCOPED_TRACE(task.toStdString());
        QElapsedTimer clock;
        clock.start();
        QString err;
        EXPECT_EQ(Force(task, &err), 6);
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_TRUE(err.contains(task) && err.contains(QStringLiteral("The name does not name a regular file")))
            << err.toStdString();
        EXPECT_TRUE(ErrorLog().contains(QStringLiteral("The name does not name a regular file")))
            << ErrorLog().toStdString();
    }
}

TEST_F(TaskFileKindsRunTest, PipeBesideTheTaskHoldsNoRunAndLinkedTasksRun)
{
    const QString task = MakeTask(QStringLiteral("shared"));
    // The fixed temporary name earlier builds wrote the counts through.
    const QString pipe = Tasks + QStringLiteral("/.shared.buj.update.tmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    const int count = Count(task);
    EXPECT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
    EXPECT_EQ(Count(task), count + 1);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const QString link = Tasks + QStringLiteral("/linked.buj");
    ASSERT_TRUE(QFile::link(task, link));
    EXPECT_EQ(Force(link), 0) << ReadIfExists(TaskLog(link)).toStdString();
    // The counts went to the file, and the link stays a link.
    EXPECT_EQ(Count(task), count + 2);
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

} // namespace
