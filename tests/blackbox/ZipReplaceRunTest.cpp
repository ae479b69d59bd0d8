// Zip archives put in place by the Velkor program: the new archive takes
// its name in one step, so a kill at that moment finds the previous archive
// still there; a run removes only its own task's temporary archives; a
// zip name given on the command line keeps its extension as written. A
// probe loaded into the program (probe/RenameProbe.cpp) looks at the
// moment the archive takes its name and can end the program there.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "engine/ArchiveFiles.h"
#include "engine/ExtFileTools.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>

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

// Bytes no deflate makes smaller, the same for the same seed.
QByteArray Noise(int ASize, quint32 ASeed)
{
    QRandomGenerator rng(ASeed);
    QByteArray out(ASize, '\0');
    for (char &c : out)
        c = char(rng.generate() & 0xFF);
    return out;
}

// The data of "big.bin" in the whole split set AZip, read back by zip
// (joined into one archive) and Python; empty when the set is not whole:
// a part missing or of another set, or a segment beyond its count.
QByteArray WholeSetData(const QString &AZip)
{
    const int count = GetZipSegmentCount(AZip);
    if (QFileInfo::exists(ZipSegmentName(AZip, count)))
        return QByteArray();
    const QString joined = MakeTempDir(QStringLiteral("joined")) + QStringLiteral("/joined.zip");
    QProcess zip;
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("0"), AZip,
                                       QStringLiteral("--out"), joined});
    zip.closeWriteChannel(); // a missing segment is not asked for
    if (!zip.waitForFinished(60000)) {
        zip.kill();
        zip.waitForFinished();
        return QByteArray();
    }
    if (zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        return QByteArray();
    for (const auto &[path, data] : ZipEntries(joined))
        if (path.endsWith(QLatin1String("big.bin")))
            return data;
    return QByteArray();
}

// A kill at every step of a run that replaces a split archive, the new set
// with more or with fewer segments than the previous one: the archive's
// names hold one whole set, or no .zip part beside the journal that ends
// the replacement, and the next run leaves the new set and nothing else.
TEST_F(ZipReplaceRunTest, KillAtEveryStepOfReplacingASplitArchiveLosesNeitherSet)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        GTEST_SKIP() << "zip is not installed";
    const struct {
        const char *Name;
        int OldSize, NewSize;
    } cases[] = {{"more segments", 150 * 1024, 420 * 1024}, {"fewer segments", 420 * 1024, 150 * 1024}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        Src = MakeTempDir(QStringLiteral("src"));
        const QByteArray before = Noise(c.OldSize, 1), after = Noise(c.NewSize, 2);
        WriteBytes(Src + QStringLiteral("/big.bin"), before);
        const QString task = MakeTask(QStringLiteral("split%1").arg(n++), [&](TBackupForm &f) {
            f.DestMode = 4;
            f.MaxZipSize = 100 * 1024;
        });
        ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
        const QString zip = DestFiles().value(QStringLiteral("Data.zip"));
        ASSERT_FALSE(zip.isEmpty()) << Describe(DestView(Dest)).join(u'\n').toStdString();
        ASSERT_EQ(WholeSetData(zip), before);
        const QString dir = QFileInfo(zip).path();
        QMap<QString, QByteArray> previous;
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
            previous.insert(name, ReadBytes(dir + QLatin1Char('/') + name));
        ASSERT_GE(GetZipSegmentCount(zip), 1);
        WriteBytes(Src + QStringLiteral("/big.bin"), after);

        for (int step = 1;; ++step) {
            SCOPED_TRACE(testing::Message() << "killed before step " << step);
            for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
                ASSERT_TRUE(QFile::remove(dir + QLatin1Char('/') + name));
            for (auto it = previous.begin(); it != previous.end(); ++it)
                WriteBytes(dir + QLatin1Char('/') + it.key(), it.value());
            QFile::remove(Report());
            QProcessEnvironment probe = Probe(QString(), false);
            probe.insert(QStringLiteral("VL_PROBE_DIR"), dir);
            probe.insert(QStringLiteral("VL_PROBE_KILL_AT"), QString::number(step));
            const int exit = Force(task, probe);
            if (exit == 0) {
                EXPECT_EQ(WholeSetData(zip), after);
                break;
            }
            ASSERT_EQ(exit, -2) << ReadIfExists(TaskLog(task)).toStdString();
            ASSERT_LT(step, 60) << "the run never ended";
            if (QFileInfo::exists(zip)) {
                const QByteArray now = WholeSetData(zip);
                EXPECT_TRUE(now == before || now == after) << ReadIfExists(Report()).toStdString();
            } else {
                EXPECT_TRUE(QFileInfo::exists(ZipSetJournalName(zip))) << ReadIfExists(Report()).toStdString();
            }

            ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
            EXPECT_EQ(WholeSetData(zip), after) << ReadIfExists(Report()).toStdString();
            QStringList expected{QStringLiteral("Data.zip")};
            if (previous.contains(QString::fromLatin1(kTimeStampFileName)))
                expected << QString::fromLatin1(kTimeStampFileName);
            for (int i = 0; i < GetZipSegmentCount(zip); ++i)
                expected << QFileInfo(ZipSegmentName(zip, i)).fileName();
            expected.sort();
            // The destination's write test ("test-NNN.tmp") that a kill at
            // that instant left is no part of the archive: it stays, as a
            // user's file of that name would.
            QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            left.removeIf([](const QString &AName) {
                static const QRegularExpression writeTest(QStringLiteral("^test-[0-9]{3}\\.tmp$"));
                return writeTest.match(AName).hasMatch();
            });
            EXPECT_EQ(left, expected) << ReadIfExists(Report()).toStdString();
        }
    }
}

// An earlier security copy of the archive keeps its name until the next
// copy takes it: a kill at that moment finds the name held, leaves the
// earlier copy and the archive as they were, and the next run ends with
// the new archive and the previous one as its copy.
TEST_F(ZipReplaceRunTest, AnEarlierCopyKeepsItsNameUntilTheNextOneTakesIt)
{
    const QString task = MakeTask(QStringLiteral("earlier"), [&](TBackupForm &f) {
        f.DestMode = 4;
        f.KeepBakCB.SetChecked(true);
        f.BakSec.DirMode = TSecDirMode::sdNone;
        f.BakSec.FileSuffix = QStringLiteral("bak");
        f.BakSec.MaxHist = 1;
    });
    WriteTree(Src, SampleTree());
    ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
    WriteBytes(Src + QStringLiteral("/top.txt"), "second\n");
    ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
    const QString zip = DestFiles().value(QStringLiteral("Data.zip"));
    const QString copy = DestFiles().value(QStringLiteral("Data.bak.zip"));
    ASSERT_FALSE(zip.isEmpty() || copy.isEmpty()) << Describe(DestView(Dest)).join(u'\n').toStdString();
    const TTree archive = ZipEntries(zip), earlier = ZipEntries(copy);
    ASSERT_NE(archive, earlier);

    WriteBytes(Src + QStringLiteral("/top.txt"), "third\n");
    QFile::remove(Report());
    EXPECT_EQ(Force(task, Probe(QStringLiteral("Data.bak.zip"), true)), -2) << ReadIfExists(TaskLog(task)).toStdString();
    EXPECT_TRUE(ReadIfExists(Report()).startsWith("1 ")) << "the copy's name stood empty";
    EXPECT_EQ(ZipEntries(zip), archive);
    EXPECT_EQ(ZipEntries(copy), earlier);

    ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
    EXPECT_EQ(ZipEntries(copy), archive);
    QByteArray top;
    for (const auto &[path, data] : ZipEntries(zip))
        if (path.endsWith(QLatin1String("top.txt")))
            top = data;
    EXPECT_EQ(top, QByteArray("third\n"));
    for (const QString &name : QDir(QFileInfo(zip).path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(IsTempCopyName(name)) << name.toStdString();
}

// A previous segment that cannot be moved (immutable): the run fails and
// says so, and the previous set stays whole under its names.
TEST_F(ZipReplaceRunTest, SegmentThatCannotBeMovedLeavesThePreviousSetWhole)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("chattr")).isEmpty())
        GTEST_SKIP() << "zip or chattr is not installed";
    Src = MakeTempDir(QStringLiteral("src"));
    const QByteArray before = Noise(350 * 1024, 3), after = Noise(250 * 1024, 4);
    WriteBytes(Src + QStringLiteral("/big.bin"), before);
    const QString task = MakeTask(QStringLiteral("stuck"), [](TBackupForm &f) {
        f.DestMode = 4;
        f.MaxZipSize = 100 * 1024;
    });
    ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
    const QString zip = DestFiles().value(QStringLiteral("Data.zip"));
    ASSERT_GE(GetZipSegmentCount(zip), 3);
    const QString stuck = ZipSegmentName(zip, 1);
    const auto chattr = [&](const char *AFlag) {
        return QProcess::execute(QStringLiteral("chattr"), {QLatin1String(AFlag), stuck});
    };
    if (chattr("+i") != 0)
        GTEST_SKIP() << "the file system of " << stuck.toStdString() << " takes no immutable files (or not root)";
    const auto release = qScopeGuard([&] { chattr("-i"); });

    WriteBytes(Src + QStringLiteral("/big.bin"), after);
    const int exit = Force(task);
    const QString log = QString::fromUtf8(ReadIfExists(TaskLog(task)));
    EXPECT_NE(exit, 0) << log.toStdString();
    EXPECT_NE(exit, -2);
    EXPECT_TRUE(log.contains(stuck)) << log.toStdString();
    EXPECT_EQ(WholeSetData(zip), before) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ZipSetJournalName(zip)));

    chattr("-i");
    ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
    EXPECT_EQ(WholeSetData(zip), after);
    QStringList rest = DestFiles().keys();
    rest.removeAll(QString::fromLatin1(kTimeStampFileName));
    QStringList expected{QStringLiteral("Data.zip")};
    for (int i = 0; i < GetZipSegmentCount(zip); ++i)
        expected << QFileInfo(ZipSegmentName(zip, i)).fileName();
    expected.sort();
    EXPECT_EQ(rest, expected);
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
