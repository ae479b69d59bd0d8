// A task edited in the task editor through its handlers (backup mode, then
// a structure and a source change), saved, and run by the Velkor program:
// the run clears or updates its destination as the mode combo showed.
#include "backup/RunJobFixture.h"
#include "core/PathUtils.h"

#include <sys/stat.h>

using namespace vl;
using namespace vl::test;

namespace {

constexpr int kRunTimeoutMs = 60000;

class MethodModeRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        for (const char *sub : {"home", "config", "data", "cache", "runtime", "tmp"})
            QDir().mkpath(Root + QLatin1Char('/') + QLatin1String(sub));
        ::chmod((Root + QStringLiteral("/runtime")).toUtf8().constData(), 0700);
        WriteTree(Src, SampleTree());
    }

    // `Velkor /force <task> /prompt:quiet` without a display, every folder
    // it writes to below the test's; its exit code.
    int Force(const QString &ATask)
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("HOME"), Root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), Root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), Root + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("VELKOR_POWER_DRYRUN"), Logs + QStringLiteral("/power.txt"));
        env.insert(QStringLiteral("VELKOR_EVENTLOG"), Logs + QStringLiteral("/events.txt"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Root + QStringLiteral("/home"));
        p.start(QStringLiteral(VELKOR_BIN),
                {QStringLiteral("/force"), ATask, QStringLiteral("/prompt:quiet"),
                 QStringLiteral("/ini:") + Settings + QStringLiteral("/Velkor.ini"), QStringLiteral("/logdir:") + Logs});
        if (!p.waitForFinished(kRunTimeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "Velkor did not end in time";
            return -1;
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
        return p.exitCode();
    }

    QString Root;
};

// Structures by button, in DestMode order.
TRadioButtonState TBackupForm::*const kStructureButtons[] = {
    &TBackupForm::rbDrives, &TBackupForm::rbOrigin, &TBackupForm::rbOneDir,  &TBackupForm::rbRoot,
    &TBackupForm::rbOneZip, &TBackupForm::rbZipRoot, &TBackupForm::rbZipDir, &TBackupForm::rbZipOrg};

TEST_F(MethodModeRunTest, RunClearsOrUpdatesAsTheComboShowed)
{
    const struct {
        const char *Name;
        int Mode;       // chosen in the combo first
        int Structure;  // then this structure
        bool SecondSource;
        int Shown;      // what the combo shows at the end
    } cases[] = {
        // First, while every source file still has its archive bit.
        {"incremental, by root directory, two sources", 3, 3, true, 3},
        {"full, by root directory, two sources", 1, 3, true, 1},
        {"update, by root directory, two sources", 0, 3, true, 0},
        {"full, one folder, two sources", 1, 2, true, 0},
        {"full, one folder, one source", 1, 2, false, 1},
    };
    const QString second = MakeTempDir(QStringLiteral("second"));
    WriteBytes(second + QStringLiteral("/other.txt"), "other\n");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        // The folder the first source's files go to.
        const QString target = c.Structure == 3 ? Dest + QLatin1Char('/') + LastPathElement(Src) : Dest;
        const QString task = Tasks + QStringLiteral("/edited%1.buj").arg(n++);
        int shown = -1;
        {
            TBackupForm f;
            f.InitNewTask();
            f.BuZiel.SetText(Dest);
            f.cbCompress.SetChecked(false);
            f.cbZipCompress.SetChecked(false);
            f.TaskProtMode = 2;
            f.TaskLogName = QStringLiteral("%taskname%.log");
            AddSource(f, Src);
            f.ApplyDestMode();
            f.rbSingle.UserClick();
            f.rbOrigin.UserClick();
            if (c.Mode != 0) {
                ASSERT_TRUE(f.BuModeCB.UserSelect(c.Mode));
            }
            ASSERT_TRUE((f.*kStructureButtons[c.Structure]).UserClick());
            if (c.SecondSource) {
                AddSource(f, second);
                f.ApplyDestMode();
            }
            shown = f.BuModeCB.ItemIndex();
            ASSERT_TRUE(f.SaveTask(task));
        }
        EXPECT_EQ(shown, c.Shown);
        QDir().mkpath(target);
        WriteBytes(target + QStringLiteral("/stale.txt"), "stale\n");

        EXPECT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
        // "Update" keeps what only the destination holds; the other modes
        // start the destination anew.
        EXPECT_EQ(QFileInfo::exists(target + QStringLiteral("/stale.txt")), shown == 0);
        EXPECT_EQ(ReadIfExists(target + QStringLiteral("/top.txt")), QByteArray("top level\n"))
            << Describe(DestView(Dest)).join(u'\n').toStdString() << ReadIfExists(TaskLog(task)).toStdString();
    }
}

} // namespace
