// `Velkor /restore <task> /prompt:quiet` as the command line and the
// schedules start it: the real program without a display in a home and XDG
// folders of the test, restore task files written here, the outcome read
// from the exit code, stderr and the lines the run added to its task log.
#pragma once

#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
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

    // A restore task of the writer's defaults into Target.
    QString Task(const QString &AName, const QString &ASource, const TRestoreIniSetup &ASetup = {})
    {
        return WriteRestoreTask(Tasks + QLatin1Char('/') + AName + QStringLiteral(".rsj"), ASource, Target, ASetup);
    }

    QString Root, Target;
};

} // namespace vl::test
