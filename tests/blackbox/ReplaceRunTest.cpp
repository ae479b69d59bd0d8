// Copies that meet files at the destination: a new copy takes the old one's
// name in one step (the name never stands empty, whatever the security-copy
// settings), two files meeting on one name are an error, and files of the
// source named like another file's forms keep their copies.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "core/Destinations.h"
#include "engine/ExtFileTools.h"

#include <algorithm>
#include <cerrno>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace vl;
using namespace vl::test;

namespace {

constexpr int64_t kOldTime = 1700000000;
constexpr int64_t kNewTime = kOldTime + 5 * 86400;

void SetFileTime(const QString &APath, int64_t ATime)
{
    const timespec times[2] = {{ATime, 0}, {ATime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, APath.toUtf8().constData(), times, 0), 0) << APath.toStdString();
}

// The names that left the folder ADir (deleted or moved away) while it
// lived, as inotify reports them.
class TNamesGone {
public:
    explicit TNamesGone(const QString &ADir)
    {
        FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd < 0 || inotify_add_watch(FFd, ADir.toUtf8().constData(), IN_DELETE | IN_MOVED_FROM) < 0)
            ADD_FAILURE() << "no inotify watch on " << ADir.toStdString();
    }
    ~TNamesGone()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    QStringList Names()
    {
        QStringList out;
        alignas(inotify_event) char buf[65536];
        for (;;) {
            const ssize_t n = ::read(FFd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
                if (e->mask & IN_Q_OVERFLOW)
                    ADD_FAILURE() << "inotify queue overflow";
                if (e->len > 0)
                    out << QString::fromUtf8(e->name);
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return out;
    }

private:
    int FFd = -1;
};

class ReplaceRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
    }

    // The folder the files of Src go to below Dest.
    QString Target() const { return BuildTargetDir(1, QString(), Dest, Src); }
    QString Base() const { return QDir(Dest).relativeFilePath(Target()); }
    int Force(const QString &ATask) { return ForceRun(Root, ATask, Settings, Logs); }
    QString Log(const QString &ATask) const { return QString::fromUtf8(ReadIfExists(TaskLog(ATask))); }

    // The variables that load the rename probe (tests/blackbox/probe) into
    // the program, with those of AExtra.
    QProcessEnvironment ProbeEnvironment(const QProcessEnvironment &AExtra) const
    {
        QProcessEnvironment env = AExtra;
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VL_RENAME_PROBE));
        env.insert(QStringLiteral("VL_PROBE_REPORT"), Report());
        // A sanitizer runtime would refuse to come after the probe.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
        return env;
    }
    QString Report() const { return Logs + QStringLiteral("/probe.txt"); }
    // The probe's variables (with those of AFs) that end the program as a
    // file takes the name AName.
    QProcessEnvironment KillingAt(const QProcessEnvironment &AFs, const char *AName) const
    {
        QProcessEnvironment env = ProbeEnvironment(AFs);
        env.insert(QStringLiteral("VL_PROBE_NAME"), QLatin1String(AName));
        env.insert(QStringLiteral("VL_PROBE_KILL"), QStringLiteral("1"));
        return env;
    }
    // Fresh folders: the source's f.txt holds AFresh, its copy in the
    // target the older AOld.
    void PrepareOldCopy(const QByteArray &AOld, const QByteArray &AFresh)
    {
        Src = MakeTempDir(QStringLiteral("src"));
        Dest = MakeTempDir(QStringLiteral("dest"));
        WriteBytes(Src + QStringLiteral("/f.txt"), AFresh);
        SetFileTime(Src + QStringLiteral("/f.txt"), kNewTime);
        QDir().mkpath(Target());
        WriteBytes(Target() + QStringLiteral("/f.txt"), AOld);
        SetFileTime(Target() + QStringLiteral("/f.txt"), kOldTime);
    }
    // A run of ATask with AEnv: its exit code, -2 when it was killed.
    int RunKilled(const QString &ATask, const QProcessEnvironment &AEnv)
    {
        QProcess p;
        StartVelkor(p, Root, Logs, QuietRunArgs(QStringLiteral("/force"), ATask, Settings, Logs), AEnv);
        if (!p.waitForFinished(kForceRunTimeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "Velkor did not end in time";
            return -1;
        }
        return p.exitStatus() == QProcess::CrashExit ? -2 : p.exitCode();
    }

    QString Root;
};

// ---- The new copy takes the old one's name in one step ----

TEST_F(ReplaceRunTest, NewCopyTakesTheNameOfTheOldOneInOneStep)
{
    const struct {
        const char *Name;
        bool Keep;
        TSecDirMode Where;
        bool Gzip;
    } cases[] = {
        {"old copy replaced", false, TSecDirMode::sdNone, false},
        {"old copy kept beside it", true, TSecDirMode::sdNone, false},
        {"old copy kept in a subfolder", true, TSecDirMode::sdSubDir, false},
        {"packed copy, old one kept beside it", true, TSecDirMode::sdNone, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Src = MakeTempDir(QStringLiteral("src"));
        Dest = MakeTempDir(QStringLiteral("dest"));
        WriteBytes(Src + QStringLiteral("/f.txt"), "new data of f");
        SetFileTime(Src + QStringLiteral("/f.txt"), kNewTime);
        const QString E = c.Gzip ? QStringLiteral("f.txt.gz") : QStringLiteral("f.txt");
        const QByteArray old = "older copy of f";
        QDir().mkpath(Target());
        WriteBytes(Target() + QLatin1Char('/') + E, old);
        SetFileTime(Target() + QLatin1Char('/') + E, kOldTime);
        const QString task = MakeTask(QStringLiteral("replace"), [&](TBackupForm &F) {
            F.cbCompress.SetChecked(c.Gzip);
            F.TaskProtMode = 3;
            F.KeepBakCB.SetChecked(c.Keep);
            F.BakSec.DirMode = c.Where;
            F.BakSec.FileSuffix = QStringLiteral("bak");
            F.BakSec.MaxHist = 1;
        });

        TNamesGone gone(Target());
        EXPECT_EQ(Force(task), 0) << Log(task).toStdString();
        EXPECT_FALSE(gone.Names().contains(E)) << "the name of the copy stood empty during the run:\n"
                                               << Log(task).toStdString();
        const TTree dest = DestView(Dest);
        const QString copy = Base() + QLatin1Char('/') + E;
        ASSERT_TRUE(dest.contains(copy)) << Describe(dest).join(u'\n').toStdString();
        EXPECT_NE(dest.at(copy), old);
        if (!c.Gzip) {
            EXPECT_EQ(dest.at(copy), QByteArray("new data of f"));
        }
        // The old copy is the security copy, or gone.
        const auto kept = std::count_if(dest.begin(), dest.end(), [&](const auto &f) { return f.second == old; });
        EXPECT_EQ(kept, c.Keep ? 1 : 0) << Describe(dest).join(u'\n').toStdString();
        EXPECT_EQ(dest.size(), c.Keep ? 2u : 1u) << Describe(dest).join(u'\n').toStdString();
    }
}

// On a file system that takes no hard link at all (a FUSE disk), the log
// and the program's lock file are made under their names directly: the run
// has its log, with its status lines. A new copy written without a name is
// refused its name there: it is made again under a recorded temporary name
// (as the copies after it), and nothing else is left or touched, not even
// a file of the user's that looks like a temporary copy.
TEST_F(ReplaceRunTest, AFileSystemWithoutHardLinksStillGetsTheRunsLog)
{
    const TTree source{{QStringLiteral("f.txt"), "data of f"},
                       {QStringLiteral("g.txt"), "data of g"},
                       {QStringLiteral("h.txt"), "data of h"}};
    WriteTree(Src, source);
    QDir().mkpath(Target());
    TTree expected = Prefixed(Base(), source);
    for (const auto &[name, data] : source) {
        const QString own = QStringLiteral("/.") + name + QStringLiteral(".vltmp");
        WriteBytes(Target() + own, "the user's own");
        expected[Base() + own] = "the user's own";
    }
    const QString task = MakeTask(QStringLiteral("nolinks"), [](TBackupForm &F) { F.TaskProtMode = 2; });
    QProcessEnvironment fs;
    fs.insert(QStringLiteral("VL_PROBE_NO_LINKS"), QStringLiteral("1"));
    fs.insert(QStringLiteral("VL_PROBE_NO_NAMELESS_LINKS"), QStringLiteral("1"));
    EXPECT_EQ(ForceRun(Root, task, Settings, Logs, ProbeEnvironment(fs)), 0) << Log(task).toStdString();
    const QString log = Log(task);
    EXPECT_TRUE(log.contains(QStringLiteral("  Status: OK"))) << log.toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(expected)) << log.toStdString();
}

// ---- A kill at every step of a replace that keeps the old copy ----

// The program ends (SIGKILL from the probe loaded into it) as a file is
// about to take the security copy's name, or the copy's own; on a file
// system with links, and on ones without links (vfat, exFAT), with and
// without the exchange of two names. At that moment the copy's name
// holds the whole old copy, and the next run puts the new copy in place
// with the old one as its security copy, leaving nothing else behind.
TEST_F(ReplaceRunTest, KillAtEveryStepOfAReplaceKeepingTheOldCopyLosesNothing)
{
    const QString keep = QStringLiteral("f.bak.txt");
    const struct {
        const char *Name;
        bool Links, Exchange;
        const char *KillAt;
    } cases[] = {
        {"links, as the old copy gets its second name", true, true, "f.bak.txt"},
        {"links, as the new copy takes the name", true, true, "f.txt"},
        {"no links, as the old copy gets its name", false, true, "f.bak.txt"},
        {"no links, as the new copy takes the name", false, true, "f.txt"},
        {"neither links nor exchange, as the old copy gets its name", false, false, "f.bak.txt"},
        {"neither links nor exchange, as the new copy takes the name", false, false, "f.txt"},
    };
    const QByteArray old = "older copy of f";
    const QByteArray fresh = "new data of f";
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        PrepareOldCopy(old, fresh);
        const QString copy = Target() + QStringLiteral("/f.txt");
        const QString task = MakeTask(QStringLiteral("kill%1").arg(n++), [&](TBackupForm &F) {
            F.TaskProtMode = 3;
            F.KeepBakCB.SetChecked(true);
            F.BakSec.DirMode = TSecDirMode::sdNone;
            F.BakSec.FileSuffix = QStringLiteral("bak");
            F.BakSec.MaxHist = 1;
        });
        QProcessEnvironment fs;
        if (!c.Links)
            fs.insert(QStringLiteral("VL_PROBE_NO_LINKS"), QStringLiteral("1"));
        if (!c.Exchange)
            fs.insert(QStringLiteral("VL_PROBE_NO_EXCHANGE"), QStringLiteral("1"));

        QFile::remove(Report());
        EXPECT_EQ(RunKilled(task, KillingAt(fs, c.KillAt)), -2) << Log(task).toStdString();
        // The copy's name held a whole file at that moment, and holds the
        // old copy now.
        const QByteArray seen = ReadIfExists(Report());
        ASSERT_FALSE(seen.isEmpty()) << "no file took the name " << c.KillAt;
        if (QLatin1String(c.KillAt) == QLatin1String("f.txt")) {
            EXPECT_TRUE(seen.startsWith("1 ")) << "the copy's name stood empty";
        }
        EXPECT_EQ(ReadIfExists(copy), old);

        // The next run, on the same file system.
        EXPECT_EQ(ForceRun(Root, task, Settings, Logs, ProbeEnvironment(fs)), 0) << Log(task).toStdString();
        const TTree dest = DestView(Dest);
        const TTree expected{{Base() + QStringLiteral("/f.txt"), fresh}, {Base() + QLatin1Char('/') + keep, old}};
        EXPECT_EQ(Describe(dest), Describe(expected)) << Log(task).toStdString();
    }
}

// An earlier security copy keeps its name until the copy that follows it
// takes that name in one step: the program is ended (SIGKILL from the
// probe) as that happens, with one copy and with numbered ones (where the
// oldest copy's name is taken by the next older), on file systems with and
// without links. At that moment the name still holds the earlier copy, and
// the next run ends with exactly the backup and its copies.
TEST_F(ReplaceRunTest, EarlierSecurityCopyKeepsItsNameUntilTheNextOneTakesIt)
{
    const struct {
        const char *Name;
        bool Links;
        int MaxHist;
        const char *KillAt;
    } cases[] = {
        {"one copy, links", true, 1, "f.bak.txt"},
        {"one copy, no links", false, 1, "f.bak.txt"},
        {"numbered copies, the oldest one's name", true, 3, "f.bak-3.txt"},
    };
    const QByteArray old = "older copy of f";
    const QByteArray fresh = "new data of f";
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        PrepareOldCopy(old, fresh);
        // The security copies there are, by name below the target folder.
        TTree copies;
        if (c.MaxHist == 1) {
            copies[QStringLiteral("f.bak.txt")] = "earlier copy";
        } else {
            for (int i = 1; i <= c.MaxHist; ++i)
                copies[QStringLiteral("f.bak-%1.txt").arg(i)] = "copy " + QByteArray::number(i);
        }
        for (const auto &[name, data] : copies)
            WriteBytes(Target() + QLatin1Char('/') + name, data);
        const QString task = MakeTask(QStringLiteral("earlier%1").arg(n++), [&](TBackupForm &F) {
            F.TaskProtMode = 3;
            F.KeepBakCB.SetChecked(true);
            F.BakSec.DirMode = TSecDirMode::sdNone;
            F.BakSec.FileSuffix = c.MaxHist > 1 ? QStringLiteral("bak-#") : QStringLiteral("bak");
            F.BakSec.MaxHist = c.MaxHist;
        });
        QProcessEnvironment fs;
        if (!c.Links)
            fs.insert(QStringLiteral("VL_PROBE_NO_LINKS"), QStringLiteral("1"));

        QFile::remove(Report());
        EXPECT_EQ(RunKilled(task, KillingAt(fs, c.KillAt)), -2) << Log(task).toStdString();
        const QByteArray seen = ReadIfExists(Report());
        ASSERT_FALSE(seen.isEmpty()) << "no file took the name " << c.KillAt;
        EXPECT_TRUE(seen.startsWith("1 ")) << "the security copy's name stood empty:\n" << Log(task).toStdString();
        for (const auto &[name, data] : copies)
            EXPECT_TRUE(QFileInfo::exists(Target() + QLatin1Char('/') + name)) << name.toStdString();
        EXPECT_EQ(ReadIfExists(Target() + QStringLiteral("/f.txt")), old);

        // The next run, on the same file system: what the killed one left
        // under temporary names is gone.
        EXPECT_EQ(ForceRun(Root, task, Settings, Logs, ProbeEnvironment(fs)), 0) << Log(task).toStdString();
        TTree expected{{QStringLiteral("f.txt"), fresh}};
        if (c.MaxHist == 1) {
            expected[QStringLiteral("f.bak.txt")] = old;
        } else {
            expected[QStringLiteral("f.bak-1.txt")] = old;
            for (int i = 2; i <= c.MaxHist; ++i)
                expected[QStringLiteral("f.bak-%1.txt").arg(i)] = "copy " + QByteArray::number(i - 1);
        }
        EXPECT_EQ(Describe(DestView(Dest)), Describe(Prefixed(Base(), expected))) << Log(task).toStdString();
    }
}

// A security copy whose link the file system refuses for a reason other
// than lacking links (here: no room for the name) is an error line that
// names that step, the names and the system's reason; the old copy (or
// archive) keeps its name.
TEST_F(ReplaceRunTest, RefusedLinkOfTheSecurityCopyIsNamedWithItsReason)
{
    const struct {
        const char *Name;
        bool Zip;
        const char *Final, *Keep;
    } cases[] = {
        {"file copy", false, "f.txt", "f.bak.txt"},
        {"zip archive", true, "Data.zip", "Data.bak.zip"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Src = MakeTempDir(QStringLiteral("src"));
        Dest = MakeTempDir(QStringLiteral("dest"));
        WriteBytes(Src + QStringLiteral("/f.txt"), "first data of f");
        SetFileTime(Src + QStringLiteral("/f.txt"), kOldTime);
        const QString task = MakeTask(QStringLiteral("refused%1").arg(n++), [&](TBackupForm &F) {
            if (c.Zip)
                F.DestMode = 4;
            F.KeepBakCB.SetChecked(true);
            F.BakSec.DirMode = TSecDirMode::sdNone;
            F.BakSec.FileSuffix = QStringLiteral("bak");
            F.BakSec.MaxHist = 1;
        });
        ASSERT_EQ(Force(task), 0) << Log(task).toStdString();
        QString final;
        for (const auto &[path, data] : DestView(Dest))
            if (path.endsWith(QLatin1Char('/') + QLatin1String(c.Final)) || path == QLatin1String(c.Final))
                final = Dest + QLatin1Char('/') + path;
        ASSERT_FALSE(final.isEmpty()) << Describe(DestView(Dest)).join(u'\n').toStdString();
        const QByteArray first = ReadIfExists(final);
        const QString keep = QFileInfo(final).path() + QLatin1Char('/') + QLatin1String(c.Keep);

        WriteBytes(Src + QStringLiteral("/f.txt"), "second data of f");
        SetFileTime(Src + QStringLiteral("/f.txt"), kNewTime);
        QProcessEnvironment refused;
        refused.insert(QStringLiteral("VL_PROBE_NO_LINKS"), QString::number(ENOSPC));
        const qsizetype from = Log(task).size();
        EXPECT_EQ(ForceRun(Root, task, Settings, Logs, ProbeEnvironment(refused)), 4) << Log(task).toStdString();
        const QStringList lines =
            Log(task).mid(from).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
        const QString what = QStringLiteral("Could not make the security copy \"%1\" of \"%2\"").arg(keep, final);
        const qsizetype at = std::find_if(lines.begin(), lines.end(),
                                          [&](const QString &l) {
                                              return l == QStringLiteral("  *** ") + what;
                                          })
                             - lines.begin();
        ASSERT_LT(at + 1, lines.size()) << Log(task).mid(from).toStdString();
        EXPECT_EQ(lines.at(at + 1),
                  QStringLiteral("      -> System error: There is not enough space on the disk (0x00000070)"));
        EXPECT_EQ(ReadIfExists(final), first);
        EXPECT_FALSE(QFileInfo::exists(keep));
    }
}

// ---- Two files on one destination name ----

// "a" packed is "a.gz", as is the file "a.gz" copied unpacked (its type is
// not packed again): the second one found is an error, and the first one's
// copy stays, in every run and with one copy at a time as with many.
TEST_F(ReplaceRunTest, TwoFilesMeetingOnOnePackedNameGiveAnErrorAndKeepTheFirstCopy)
{
    const TTree source = {{QStringLiteral("a"), QByteArray(5000, 'a')},
                          {QStringLiteral("a.gz"), "a file of the source named a.gz"},
                          {QStringLiteral("b.txt"), "b"}};
    WriteTree(Src, source);
    const QString task = MakeTask(QStringLiteral("collide"), [](TBackupForm &F) { F.cbCompress.SetChecked(true); });
    for (const int workers : {1, 8, 1}) {
        SCOPED_TRACE(workers);
        QProcessEnvironment env;
        env.insert(QStringLiteral("VELKOR_COPY_THREADS"), QString::number(workers));
        const qint64 from = ReadIfExists(TaskLog(task)).size();
        const int exit = ForceRun(Root, task, Settings, Logs, env);
        const QString log = Log(task).mid(from);
        EXPECT_EQ(exit, 4) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Destination name is already used by another file of this directory")), 1)
            << log.toStdString();
        const TTree dest = DestView(Dest);
        const QString gz = Base() + QStringLiteral("/a.gz");
        ASSERT_TRUE(dest.contains(gz)) << "neither file has a copy:\n" << log.toStdString();
        EXPECT_EQ(dest.size(), 2u) << Describe(dest).join(u'\n').toStdString();
        EXPECT_EQ(dest.at(Base() + QStringLiteral("/b.txt.gz")).isEmpty(), false);
        // The copy is the whole of one of the two: the file itself, or
        // "a" packed (gzip data).
        EXPECT_TRUE(dest.at(gz) == source.at(QStringLiteral("a.gz")) || dest.at(gz).startsWith("\x1f\x8b"));
    }
}

// ---- Files named like another file's forms ----

// "dump.sql.gz" beside "dump.sql" is a file of its own: copying "dump.sql"
// (plain) leaves the copies of the others alone, in the first run and in
// one where only "dump.sql" changed.
TEST_F(ReplaceRunTest, SourceFilesNamedLikeFormsOfAnotherKeepTheirCopies)
{
    TTree source;
    for (const char *name : {"dump.sql", "dump.sql.gz", "dump.sql.zip", "dump.sql.enc", "dump.sql.gze"})
        source[QString::fromLatin1(name)] = QByteArray("contents of ") + name;
    WriteTree(Src, source);
    for (const auto &[name, data] : source)
        SetFileTime(Src + QLatin1Char('/') + name, kOldTime);
    const QString task = MakeTask(QStringLiteral("forms"));
    EXPECT_EQ(Force(task), 0) << Log(task).toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(Prefixed(Base(), source))) << Log(task).toStdString();

    source[QStringLiteral("dump.sql")] = "changed contents of dump.sql";
    WriteTree(Src, {{QStringLiteral("dump.sql"), source[QStringLiteral("dump.sql")]}});
    SetFileTime(Src + QStringLiteral("/dump.sql"), kNewTime);
    EXPECT_EQ(Force(task), 0) << Log(task).toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), Describe(Prefixed(Base(), source))) << Log(task).toStdString();
}

} // namespace

// A nameless copy whose folder's path leads to another file system by the
// time it is named (EXDEV: a disk mounted there meanwhile) is not written
// there under another name: the file fails with an error line, the run
// does not end OK, and nothing of it is left.
TEST_F(ReplaceRunTest, NamelessCopyRefusedAsCrossDeviceIsAnError)
{
    WriteBytes(Src + QStringLiteral("/f.txt"), "data of f");
    const QString task = MakeTask(QStringLiteral("xdev"));
    QProcessEnvironment fs;
    fs.insert(QStringLiteral("VL_PROBE_NO_LINKS"), QString::number(EXDEV));
    fs.insert(QStringLiteral("VL_PROBE_NO_NAMELESS_LINKS"), QStringLiteral("1"));
    EXPECT_EQ(ForceRun(Root, task, Settings, Logs, ProbeEnvironment(fs)), 4) << Log(task).toStdString();
    EXPECT_TRUE(HasErrorLineWith(Log(task), QStringLiteral("f.txt"))) << Log(task).toStdString();
    EXPECT_EQ(Describe(DestView(Dest)), QStringList()) << Log(task).toStdString();
}

// ---- Files the run did not write ----

// Another program makes a file under the name a copy is about to take,
// after the run read that folder: the copy fails with an error line, and
// the other program's file stays as it was, never deleted as if the copy
// had written it.
TEST_F(ReplaceRunTest, FileMadeUnderTheCopysNameMeanwhileIsKept)
{
    WriteBytes(Src + QStringLiteral("/big.bin"), QByteArray(4 * 1024 * 1024, 'b'));
    const QString task = MakeTask(QStringLiteral("meanwhile"));
    // The other file is made the moment the finished copy is to take the
    // name (a copy written without a name shows nowhere before).
    const QByteArray other = "made by another program meanwhile";
    QProcessEnvironment env;
    env.insert(QStringLiteral("VL_PROBE_NAME"), QStringLiteral("big.bin"));
    env.insert(QStringLiteral("VL_PROBE_MAKE"), QString::fromUtf8(other));
    EXPECT_EQ(ForceRun(Root, task, Settings, Logs, ProbeEnvironment(env)), 4) << Log(task).toStdString();
    EXPECT_FALSE(Log(task).contains(QStringLiteral("File was deleted"))) << Log(task).toStdString();
    // Only the other program's file: no copy under a temporary name either.
    const TTree dest = DestView(Dest);
    EXPECT_EQ(dest, (TTree{{Base() + QStringLiteral("/big.bin"), other}})) << Describe(dest).join(u'\n').toStdString();
}
