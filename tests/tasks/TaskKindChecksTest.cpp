// The checks every task kind makes of its file before an unattended run:
// restore, verify and cleanup refuse an age mode that does not read, and a
// cleanup a missing key whose default would delete more, with exit code 6,
// leaving everything as it was; a file with only the keys its kind cannot
// do without runs as the whole file does.
#include "backup/RunJobFixture.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/CleanUpTaskWriter.h"
#include "tasks/RestoreDialog.h"
#include "tasks/RestoreTaskWriter.h"
#include "tasks/ScanTestHelpers.h"
#include "tasks/TaskRuns.h"
#include "tasks/VerifyDialog.h"
#include "tasks/VerifyTaskWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <ctime>
#include <functional>

namespace vl::test {
namespace {

class TaskKindChecksTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        const QString ini = Settings + QStringLiteral("/Velkor.ini");
        RestoreModule().BackupForm = VerifyModule().BackupForm = CleanUpModule().BackupForm = &Form;
        RestoreModule().IniName = VerifyModule().IniName = CleanUpModule().IniName = ini;
        Backup = MakeTempDir(QStringLiteral("backup"));
        Target = MakeTempDir(QStringLiteral("target"));
        WriteBytes(Src + QStringLiteral("/a.txt"), "alpha");
    }
    void TearDown() override
    {
        FreeRestoreDialog();
        FreeVerifyDialog();
        FreeCleanUpDialog();
        RestoreModule() = TRestoreModule();
        VerifyModule() = TVerifyModule();
        CleanUpModule() = TCleanUpModule();
        RunJobTest::TearDown();
    }

    TBackupForm Form;

public:
    // The kinds below reach these through the fixture.
    using RunJobTest::Src;
    QString Backup, Target;
};

using TKeyChange = std::function<void(TUnicodeIniFile &, const QString &ASection)>;

// One kind: its section, a task that runs well on the fixture's folders
// (with AChange made to its keys), its run, and whether the run did its
// work (restored, deleted; a verification changes nothing).
struct TKind {
    const char *Name;
    QString Section;
    std::function<QString(TaskKindChecksTest &, const QString &ATask, const TKeyChange &)> Write;
    std::function<TBuResult(const QString &ATask)> Run;
    std::function<bool(TaskKindChecksTest &)> DidItsWork;
    bool ModeRequired;   // restore and verify take a file without Mode as every age
    bool FilterRequired; // and a filter without its pattern as match-all
};

} // namespace

TEST_F(TaskKindChecksTest, EveryKindRefusesTheSameDamageToItsSelectionKeys)
{
    const TKind kinds[] = {
        {"restore", QStringLiteral("Restore"),
         [](TaskKindChecksTest &t, const QString &ATask, const TKeyChange &AChange) {
             return WriteRestoreTask(ATask + QStringLiteral(".rsj"), t.Backup, t.Target,
                                     [&](TUnicodeIniFile &i) { AChange(i, QStringLiteral("Restore")); });
         },
         [](const QString &ATask) { return RunRestoreTask(ATask, 0, 0, TInteraction::iaQuiet); },
         [](TaskKindChecksTest &t) { return QFileInfo::exists(t.Target + QStringLiteral("/a.txt")); }, false, false},
        {"verify", QStringLiteral("Verify"),
         [](TaskKindChecksTest &t, const QString &ATask, const TKeyChange &AChange) {
             return WriteVerifyTask(ATask + QStringLiteral(".vfj"), t.Backup, t.Src,
                                    [&](TUnicodeIniFile &i) { AChange(i, QStringLiteral("Verify")); });
         },
         [](const QString &ATask) { return RunVerifyTask(ATask, 0, 0, 0, TInteraction::iaQuiet); },
         [](TaskKindChecksTest &) { return true; }, false, false},
        {"cleanup", QStringLiteral("Cleanup"),
         [](TaskKindChecksTest &t, const QString &ATask, const TKeyChange &AChange) {
             return WriteCleanUpTask(ATask + QStringLiteral(".cuj"), t.Backup,
                                     [&](TUnicodeIniFile &i) { AChange(i, QStringLiteral("Cleanup")); });
         },
         [](const QString &ATask) { return RunCleanupTask(ATask, 0, 0, TInteraction::iaQuiet); },
         [](TaskKindChecksTest &t) { return !QFileInfo::exists(t.Backup + QStringLiteral("/a.txt")); }, true, true},
    };
    const auto set = [](const char *AKey, const char *AValue) {
        return [=](TUnicodeIniFile &AIni, const QString &ASection) {
            AIni.WriteString(ASection, QLatin1String(AKey), QLatin1String(AValue));
        };
    };
    const struct {
        const char *Label;
        TKeyChange Change;
        QString Key; // the key the refusal names; empty: the task runs
    } cases[] = {
        {"a whole task", [](TUnicodeIniFile &, const QString &) {}, QString()},
        {"Mode that is no number", set("Mode", "x"), QStringLiteral("Mode")},
        {"Mode out of range", set("Mode", "99"), QStringLiteral("Mode")},
        {"no Mode",
         [](TUnicodeIniFile &AIni, const QString &ASection) { AIni.DeleteKey(ASection, QStringLiteral("Mode")); },
         QStringLiteral("Mode")},
        {"filter without its pattern", set("FilterMode", "1"), QStringLiteral("Filter")},
    };
    int n = 0;
    for (const TKind &kind : kinds) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kind.Name) + ": " + c.Label);
            QDir().mkpath(Backup);
            WriteBytes(Backup + QStringLiteral("/a.txt"), "alpha");
            SetMTime(Backup + QStringLiteral("/a.txt"), int64_t(std::time(nullptr)) - 60 * 86400);
            QFile::remove(Target + QStringLiteral("/a.txt"));
            const QString task = kind.Write(*this, Tasks + QStringLiteral("/task%1").arg(++n), c.Change);
            ProgExitCode = 0;
            kind.Run(task);
            const bool modeMissing = std::string(c.Label) == "no Mode";
            const bool filterMissing = c.Key == QStringLiteral("Filter");
            if (c.Key.isEmpty() || (modeMissing && !kind.ModeRequired) || (filterMissing && !kind.FilterRequired)) {
                EXPECT_EQ(ProgExitCode, 0);
                EXPECT_TRUE(kind.DidItsWork(*this));
                continue;
            }
            EXPECT_EQ(ProgExitCode, 6);
            EXPECT_TRUE(FailedRunStatus(task).endsWith(QStringLiteral("missing or invalid key: ") + c.Key))
                << FailedRunStatus(task).toStdString();
            EXPECT_FALSE(QFileInfo::exists(Target + QStringLiteral("/a.txt")));
            EXPECT_TRUE(QFileInfo::exists(Backup + QStringLiteral("/a.txt")));
        }
    }
}

// Files written by hand or by a script with only the keys their kind cannot
// do without run by the format's defaults and do what the whole file does;
// without one of those keys they are refused naming it. Without FtpBackup
// a cleanup is of its local folder.
TEST_F(TaskKindChecksTest, EveryKindRunsWithOnlyTheKeysItCannotDoWithout)
{
    const auto lines = [](const QString &ASection, const QStringList &AKeys) {
        return QStringLiteral("[") + ASection + QStringLiteral("]\n") + AKeys.join(QLatin1Char('\n')) + QLatin1Char('\n');
    };
    // The cleanup file the test writer makes, less what narrows nothing,
    // as a script would write it (UTF-8, no line count).
    const QString cleanTask = WriteCleanUpTask(Tasks + QStringLiteral("/whole.cuj"), Backup);
    QStringList cleanKeys;
    for (const QString &line : TUnicodeIniFile::CreateForRead(cleanTask).ReadSectionValues(QStringLiteral("Cleanup")))
        if (!line.startsWith(QLatin1String("FtpBackup=")) && !line.startsWith(QLatin1String("LogFile="))
            && !line.startsWith(QLatin1String("LogName=")))
            cleanKeys << line;
    QFile::remove(cleanTask);

    const struct {
        const char *Name, *Ext;
        QString Text;
        QStringList Required;
        std::function<TBuResult(const QString &)> Run;
        std::function<bool()> DidItsWork;
    } kinds[] = {
        {"restore", "rsj",
         lines(QStringLiteral("Restore"), {QStringLiteral("Source=") + Backup, QStringLiteral("DestDir=") + Target,
                                           QStringLiteral("Overwrite=0"), QStringLiteral("RestoreMode=0")}),
         {QStringLiteral("Source"), QStringLiteral("DestDir"), QStringLiteral("Overwrite"), QStringLiteral("RestoreMode")},
         [](const QString &ATask) { return RunRestoreTask(ATask, 0, 0, TInteraction::iaQuiet); },
         [&] { return ReadBytes(Target + QStringLiteral("/a.txt")) == "alpha"; }},
        {"verify", "vfj",
         lines(QStringLiteral("Verify"),
               {QStringLiteral("Source=") + Backup, QStringLiteral("Origin=0"), QStringLiteral("DestDir=") + Src}),
         {QStringLiteral("Source"), QStringLiteral("DestDir")},
         [](const QString &ATask) { return RunVerifyTask(ATask, 0, 0, 0, TInteraction::iaQuiet); },
         [] { return true; }},
        {"cleanup", "cuj", lines(QStringLiteral("Cleanup"), cleanKeys), {QStringLiteral("Directory")},
         [](const QString &ATask) { return RunCleanupTask(ATask, 0, 0, TInteraction::iaQuiet); },
         [&] { return !QFileInfo::exists(Backup + QStringLiteral("/a.txt")); }},
    };
    int n = 0;
    for (const auto &kind : kinds) {
        QStringList variants{QString()};
        variants << kind.Required;
        for (const QString &without : variants) {
            SCOPED_TRACE(std::string(kind.Name) + " without " + without.toStdString());
            QDir().mkpath(Backup);
            WriteBytes(Backup + QStringLiteral("/a.txt"), "alpha");
            SetMTime(Backup + QStringLiteral("/a.txt"), int64_t(std::time(nullptr)) - 60 * 86400);
            QFile::remove(Target + QStringLiteral("/a.txt"));
            QStringList text = kind.Text.split(QLatin1Char('\n'));
            if (!without.isEmpty())
                text = text.filter(QRegularExpression(QStringLiteral("^(?!") + without + QStringLiteral("=)")));
            const QString task = Tasks + QStringLiteral("/byhand%1.").arg(++n) + QLatin1String(kind.Ext);
            WriteBytes(task, text.join(QLatin1Char('\n')).toUtf8());
            ProgExitCode = 0;
            kind.Run(task);
            if (without.isEmpty()) {
                EXPECT_EQ(ProgExitCode, 0) << FailedRunStatus(task).toStdString();
                EXPECT_TRUE(kind.DidItsWork());
                continue;
            }
            EXPECT_EQ(ProgExitCode, 6);
            EXPECT_TRUE(FailedRunStatus(task).contains(without)) << FailedRunStatus(task).toStdString();
            EXPECT_FALSE(QFileInfo::exists(Target + QStringLiteral("/a.txt")));
            EXPECT_TRUE(QFileInfo::exists(Backup + QStringLiteral("/a.txt")));
        }
    }
}

// A restore whose form does not fit its location is refused before it
// restores anything: read as separate files, the archive itself would be
// restored as one file.
TEST_F(TaskKindChecksTest, RestoreRefusesAFormThatDoesNotFitItsSource)
{
    WriteBytes(Backup + QStringLiteral("/VL-Zip-2026.zip"), "PK");
    for (const int form : {1, 2}) {
        SCOPED_TRACE(form);
        const QString task = WriteRestoreTask(Tasks + QStringLiteral("/zip%1.rsj").arg(form), Backup, Target,
                                              [&](TUnicodeIniFile &i) { SetRestoreKey(i, "RestoreMode", form); });
        ProgExitCode = 0;
        RunRestoreTask(task, 0, 0, TInteraction::iaQuiet);
        EXPECT_EQ(ProgExitCode, 6);
        EXPECT_TRUE(FailedRunStatus(task).contains(QStringLiteral("[Restore] RestoreMode=")))
            << FailedRunStatus(task).toStdString();
        EXPECT_TRUE(QDir(Target).isEmpty());
    }
}

} // namespace vl::test
