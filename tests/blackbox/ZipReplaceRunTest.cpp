// Zip archives put in place by the Velkor program: the new archive takes
// its name in one step, so a kill at that moment finds the previous archive
// still there; a run removes only its own task's temporary archives; a
// zip name given on the command line keeps its extension as written. A
// probe loaded into the program (probe/RenameProbe.cpp) looks at the
// moment the archive takes its name and can end the program there.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "engine/ExtFileTools.h"

#include <QDirIterator>

using namespace vl;
using namespace vl::test;

namespace {

class ZipReplaceRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
        WriteTree(Src, SampleTree());
    }

    // A run of ATask; AExtra: more variables, AArgs: more arguments. The
    // exit code, or -2 when the program was killed.
    int Force(const QString &ATask, const QProcessEnvironment &AExtra = {}, const QStringList &AArgs = {})
    {
        QProcess p;
        StartVelkor(p, Root, Logs, QuietRunArgs(QStringLiteral("/force"), ATask, Settings, Logs) + AArgs, AExtra);
        if (!p.waitForFinished(kForceRunTimeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "Velkor did not end in time";
            return -1;
        }
        return p.exitStatus() == QProcess::CrashExit ? -2 : p.exitCode();
    }

    // The probe at the moment a file takes the name AName: a line per
    // moment into Report, and a kill there with AKill.
    // AFs: the probe's variables of the file system it stands in for.
    QProcessEnvironment Probe(const QString &AName, bool AKill, const QProcessEnvironment &AFs = {}) const
    {
        QProcessEnvironment env = AFs;
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VL_RENAME_PROBE));
        env.insert(QStringLiteral("VL_PROBE_NAME"), AName);
        env.insert(QStringLiteral("VL_PROBE_REPORT"), Report());
        if (AKill)
            env.insert(QStringLiteral("VL_PROBE_KILL"), QStringLiteral("1"));
        // A sanitizer runtime would refuse to come after the probe.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
        return env;
    }
    QString Report() const { return Logs + QStringLiteral("/probe.txt"); }

    // Every file below Dest by name, with its path.
    QMap<QString, QString> DestFiles() const
    {
        QMap<QString, QString> out;
        QDirIterator it(Dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            out.insert(it.fileName(), it.filePath());
        }
        return out;
    }

    QString Root;
};

TEST_F(ZipReplaceRunTest, KillAsTheNewArchiveTakesItsNameLeavesThePreviousOneWhole)
{
    const struct {
        const char *Name;
        bool SecurityCopy;
    } cases[] = {{"replaced", false}, {"kept as a security copy", true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        WriteTree(Src, SampleTree());
        QFile::remove(Report());
        const QString task = MakeTask(QStringLiteral("zip%1").arg(n++), [&](TBackupForm &f) {
            f.DestMode = 4;
            f.KeepBakCB.SetChecked(c.SecurityCopy);
        });
        ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
        const QString zip = DestFiles().value(QStringLiteral("Data.zip"));
        ASSERT_FALSE(zip.isEmpty()) << Describe(DestView(Dest)).join(u'\n').toStdString();
        const TTree previous = ZipEntries(zip);
        ASSERT_EQ(previous.size(), SampleTree().size());

        WriteBytes(Src + QStringLiteral("/top.txt"), "changed\n");
        EXPECT_EQ(Force(task, Probe(QStringLiteral("Data.zip"), true)), -2) << ReadIfExists(TaskLog(task)).toStdString();
        // At that moment the previous archive still had its name and the
        // new one was held by its writer.
        EXPECT_EQ(ReadIfExists(Report()), QByteArray("1 1\n"));
        EXPECT_EQ(ZipEntries(zip), previous);

        // The next run puts a new archive in place and keeps the previous
        // one when asked; nothing under a temporary name is left.
        ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
        TTree current = SampleTree();
        current[QStringLiteral("top.txt")] = "changed\n";
        const TTree now = ZipEntries(zip);
        QStringList names;
        for (const auto &[path, data] : now)
            names << path;
        ASSERT_EQ(now.size(), current.size()) << names.join(u' ').toStdString();
        EXPECT_EQ(now.at(names.filter(QStringLiteral("top.txt")).value(0)), "changed\n");
        const QMap<QString, QString> files = DestFiles();
        QStringList rest = files.keys();
        rest.removeAll(QStringLiteral("Data.zip"));
        rest.removeAll(QString::fromLatin1(kTimeStampFileName));
        if (c.SecurityCopy) {
            ASSERT_EQ(rest.size(), 1) << rest.join(u' ').toStdString();
            EXPECT_EQ(ZipEntries(files.value(rest.first())), previous);
        } else {
            EXPECT_EQ(rest, QStringList()) << ReadIfExists(TaskLog(task)).toStdString();
        }
    }
}

// A kill as the previous archive gets its security copy's name, or as the
// new one takes the archive's name, on a file system with links and on
// ones without links, with and without the exchange of two names: the
// archive's name holds the previous archive, and the next run puts the new
// one in place with the previous one as its copy (never deleted as a
// temporary file of the killed run).
TEST_F(ZipReplaceRunTest, KillAtEveryStepOfKeepingThePreviousArchiveLosesNothing)
{
    const struct {
        const char *Name;
        bool Links, Exchange;
        const char *KillAt;
    } cases[] = {
        {"links, as the copy gets its name", true, true, "Data.bak.zip"},
        {"links, as the new archive takes its name", true, true, "Data.zip"},
        {"no links, as the copy gets its name", false, true, "Data.bak.zip"},
        {"no links, as the new archive takes its name", false, true, "Data.zip"},
        {"neither links nor exchange, as the copy gets its name", false, false, "Data.bak.zip"},
        {"neither links nor exchange, as the new archive takes its name", false, false, "Data.zip"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        WriteTree(Src, SampleTree());
        QFile::remove(Report());
        QProcessEnvironment fs;
        if (!c.Links)
            fs.insert(QStringLiteral("VL_PROBE_NO_LINKS"), QStringLiteral("1"));
        if (!c.Exchange)
            fs.insert(QStringLiteral("VL_PROBE_NO_EXCHANGE"), QStringLiteral("1"));
        const QString task = MakeTask(QStringLiteral("kept%1").arg(n++), [&](TBackupForm &f) {
            f.DestMode = 4;
            f.KeepBakCB.SetChecked(true);
            f.BakSec.DirMode = TSecDirMode::sdNone;
            f.BakSec.FileSuffix = QStringLiteral("bak");
            f.BakSec.MaxHist = 1;
        });
        ASSERT_EQ(Force(task, Probe(QString(), false, fs)), 0) << ReadIfExists(TaskLog(task)).toStdString();
        const QString zip = DestFiles().value(QStringLiteral("Data.zip"));
        ASSERT_FALSE(zip.isEmpty()) << Describe(DestView(Dest)).join(u'\n').toStdString();
        const TTree previous = ZipEntries(zip);
        ASSERT_EQ(previous.size(), SampleTree().size());

        WriteBytes(Src + QStringLiteral("/top.txt"), "changed\n");
        EXPECT_EQ(Force(task, Probe(QLatin1String(c.KillAt), true, fs)), -2)
            << ReadIfExists(TaskLog(task)).toStdString();
        const QByteArray seen = ReadIfExists(Report());
        ASSERT_FALSE(seen.isEmpty()) << "no file took the name " << c.KillAt;
        if (QLatin1String(c.KillAt) == QLatin1String("Data.zip")) {
            EXPECT_TRUE(seen.startsWith("1 ")) << "the archive's name stood empty";
        }
        EXPECT_EQ(ZipEntries(zip), previous);

        ASSERT_EQ(Force(task, Probe(QString(), false, fs)), 0) << ReadIfExists(TaskLog(task)).toStdString();
        const TTree now = ZipEntries(zip);
        ASSERT_EQ(now.size(), previous.size());
        EXPECT_NE(now, previous);
        const QMap<QString, QString> files = DestFiles();
        QStringList rest = files.keys();
        rest.removeAll(QString::fromLatin1(kTimeStampFileName));
        EXPECT_EQ(rest, (QStringList{QStringLiteral("Data.bak.zip"), QStringLiteral("Data.zip")}))
            << ReadIfExists(TaskLog(task)).toStdString();
        EXPECT_EQ(ZipEntries(files.value(QStringLiteral("Data.bak.zip"))), previous)
            << ReadIfExists(TaskLog(task)).toStdString();
    }
}

TEST_F(ZipReplaceRunTest, TemporaryArchivesOfOtherNamesSurviveARun)
{
    const QString task = MakeTask(QStringLiteral("zip"), [](TBackupForm &f) { f.DestMode = 4; });
    ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
    const QString zip = DestFiles().value(QStringLiteral("Data.zip"));
    ASSERT_FALSE(zip.isEmpty());
    const QString dir = QFileInfo(zip).path() + QLatin1Char('/');
    // Another task's archive as it is about to take its name (its writer
    // done), its segment, and another program's file of that form.
    const QStringList others{QStringLiteral(".Other.zip.vltmp"), QStringLiteral(".Other.z01.vltmp"),
                             QStringLiteral(".foreign.zip.vltmp")};
    for (const QString &name : others)
        WriteBytes(dir + name, name.toUtf8());
    // What a killed run of this task left under the archive's name.
    const QString own = TempCopyName(zip);
    WriteBytes(own, "a killed run's archive");

    const int exit = Force(task);
    const QString log = QString::fromUtf8(ReadIfExists(TaskLog(task)));
    EXPECT_EQ(exit, 0) << log.toStdString();
    for (const QString &name : others)
        EXPECT_EQ(ReadIfExists(dir + name), name.toUtf8()) << name.toStdString() << "\n" << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(log.contains(QStringLiteral("Temporary file of an interrupted run was deleted: \"%1\"").arg(own)))
        << log.toStdString();
    EXPECT_EQ(ZipEntries(zip).size(), SampleTree().size());
}

TEST_F(ZipReplaceRunTest, ZipNameOnTheCommandLineKeepsItsExtension)
{
    const struct {
        const char *Given;
        const char *Written;
    } cases[] = {{"Given.ZIP", "Given.ZIP"}, {"Given.zip", "Given.zip"}, {"Given", "Given.zip"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Given);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString target = MakeTask(QStringLiteral("named"), [](TBackupForm &f) { f.DestMode = 4; });
        EXPECT_EQ(Force(target, {}, {QStringLiteral("/zipname:") + QLatin1String(c.Given)}), 0)
            << ReadIfExists(TaskLog(target)).toStdString();
        QStringList names = DestFiles().keys();
        names.removeAll(QString::fromLatin1(kTimeStampFileName));
        EXPECT_EQ(names, QStringList{QLatin1String(c.Written)});
    }
}

} // namespace
