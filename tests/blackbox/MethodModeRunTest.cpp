// A task edited in the task editor through its handlers (backup mode, then
// a structure and a source change), saved, and run by the Velkor program:
// the run clears or updates its destination as the mode combo showed.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "core/PathUtils.h"

using namespace vl;
using namespace vl::test;

namespace {

class MethodModeRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
        WriteTree(Src, SampleTree());
    }

    int Force(const QString &ATask) { return ForceRun(Root, ATask, Settings, Logs); }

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
