// `Velkor /restore <task> /prompt:quiet` as the command line and the
// schedules start it: the real program without a display in a home and XDG
// folders of the test, restore task files written here, the outcome read
// from the exit code, stderr and the lines the run added to its task log.
#pragma once

#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "core/ProgramTexts.h"
#include "tasks/RestoreTaskWriter.h"

#include <QFileInfo>

namespace vl::test {

class RestoreProgramTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
        Target = MakeTempDir(QStringLiteral("target"));
    }

    struct TOutcome {
        int Exit = -1;
        QString Err;
        QString Log; // what the run added to the task's log
    };

    // An unattended run of ATask by ASwitch ("/restore", "/verify").
    TOutcome ToolRun(const QString &ASwitch, const QString &ATask)
    {
        const QString log = TaskLog(ATask);
        const qint64 from = QFileInfo(log).size();
        TOutcome o;
        o.Exit = RunVelkor(Root, Logs, QuietRunArgs(ASwitch, ATask, Settings, Logs), &o.Err);
        o.Log = QString::fromUtf8(ReadIfExists(log).mid(from)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return o;
    }

    TOutcome RestoreRun(const QString &ATask) { return ToolRun(QStringLiteral("/restore"), ATask); }

    // Backs Src up into Dest as an encrypted zip archive (destination
    // layout 4) whose password only the backup task knows: its path, empty
    // when the backup failed (reported).
    QString EncryptedZipBackup()
    {
        const TRun backup = Run(MakeTask(QStringLiteral("crypt"), [](TBackupForm &f) {
            f.DestMode = 4;
            EncryptWithFixedPassword(f, "secret pass");
        }));
        EXPECT_EQ(backup.Exit, 0) << backup.Log.toStdString();
        const QString zip = Dest + QStringLiteral("/Data.zip");
        return backup.Exit == 0 && QFileInfo::exists(zip) ? zip : QString();
    }

    // The line a failed run without windows leaves on stderr names the
    // task and says what failed in the words of its kind: the status of
    // its report (ALogLine, when it is the "  Status: " line), never the
    // text of a failed backup.
    static void ExpectStderrLine(const QString &AErr, const QString &ATask, int AExit, const QString &ALogLine)
    {
        const QString line = LineStarting(AErr, ATask + QStringLiteral(": exit code %1 - ").arg(AExit));
        ASSERT_FALSE(line.isEmpty()) << AErr.toStdString();
        if (AExit == 4 || AExit == 5) {
            EXPECT_FALSE(line.contains(TaskErrorText(AExit))) << line.toStdString();
        }
        const QString head = QStringLiteral("  Status: ");
        if (ALogLine.startsWith(head)) {
            const QString status = ALogLine.mid(head.size()).section(QStringLiteral(" ("), 0, 0);
            EXPECT_TRUE(line.contains(QStringLiteral(" - ") + status)) << line.toStdString();
        }
    }

    // A restore task of the writer's defaults into Target.
    QString Task(const QString &AName, const QString &ASource, const TRestoreIniSetup &ASetup = {})
    {
        return WriteRestoreTask(Tasks + QLatin1Char('/') + AName + QStringLiteral(".rsj"), ASource, Target, ASetup);
    }

    QString Root, Target;
};

} // namespace vl::test
