// Restore runs without windows on task files written key by key: the
// program's restore window made by the module's entry point, its task log
// and reports through a task window of the test, the outcome read from the
// exit code and the lines a run added to its task log.
#pragma once

#include "backup/RunJobFixture.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/RestoreDialog.h"
#include "tasks/RestoreTaskWriter.h"

#include <QFileInfo>

namespace vl::test {

class RestoreRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        RestoreModule().BackupForm = &Form;
        RestoreModule().IniName = Settings + QStringLiteral("/Velkor.ini");
        Backup = MakeTempDir(QStringLiteral("backup"));
        Target = MakeTempDir(QStringLiteral("target"));
    }
    void TearDown() override
    {
        SetConfirmFileListHandler({});
        FreeRestoreDialog();
        RestoreModule() = TRestoreModule();
        RunJobTest::TearDown();
    }

    QString RestoreTask(const QString &AName, const TRestoreIniSetup &ASetup = {})
    {
        return WriteRestoreTask(Tasks + QLatin1Char('/') + AName + QStringLiteral(".rsj"), Backup, Target, ASetup);
    }

    TRun Restore(const QString &ATask, TInteraction AIa = TInteraction::iaQuiet)
    {
        const QString log = TaskLog(ATask);
        const qint64 from = QFileInfo(log).size();
        ProgExitCode = 0;
        TRun r;
        r.Result = RunRestoreTask(ATask, 0, 0, AIa);
        r.Exit = ProgExitCode;
        r.Log = QString::fromUtf8(ReadIfExists(log).mid(from)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return r;
    }

    static TTree Files(const QString &ADir) { return DestView(ADir); }

    TBackupForm Form;

public:
    // The table cases below reach these through the fixture.
    QString Backup, Target;
};

} // namespace vl::test
