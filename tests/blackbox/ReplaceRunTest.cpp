// Copies that meet files at the destination: a new copy takes the old one's
// name in one step (the name never stands empty, whatever the security-copy
// settings), two files meeting on one name are an error, and files of the
// source named like another file's forms keep their copies.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "core/Destinations.h"
#include "engine/ExtFileTools.h"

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

// ---- Files the run did not write ----

// Another program makes a file under the name a copy is about to take,
// after the run read that folder: the copy fails with an error line, and
// the other program's file stays as it was, never deleted as if the copy
// had written it.
TEST_F(ReplaceRunTest, FileMadeUnderTheCopysNameMeanwhileIsKept)
{
    WriteBytes(Src + QStringLiteral("/big.bin"), QByteArray(64 * 1024 * 1024, 'b'));
    const QString task = MakeTask(QStringLiteral("meanwhile"));
    QDir().mkpath(Target());
    // The run is stopped as soon as its temporary copy appears, so the
    // other file is made while that copy is in flight.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, Target().toUtf8().constData(), IN_CREATE), 0);
    QProcess p;
    StartVelkor(p, Root, Logs, QuietRunArgs(QStringLiteral("/force"), task, Settings, Logs));
    ASSERT_TRUE(p.waitForStarted());
    const bool stopped = StopAtEvent(
        p, watch, [](const inotify_event &e) { return e.len > 0 && IsTempCopyName(QString::fromUtf8(e.name)); });
    ::close(watch);
    ASSERT_TRUE(stopped) << Log(task).toStdString();
    ASSERT_FALSE(QFileInfo::exists(Target() + QStringLiteral("/big.bin"))) << "the copy was done before the stop";
    const QByteArray other = "made by another program meanwhile";
    WriteBytes(Target() + QStringLiteral("/big.bin"), other);
    ::kill(pid_t(p.processId()), SIGCONT);
    EXPECT_EQ(FinishRun(p), 4) << Log(task).toStdString();
    EXPECT_FALSE(Log(task).contains(QStringLiteral("File was deleted"))) << Log(task).toStdString();
    // Only the other program's file: no copy under a temporary name either.
    const TTree dest = DestView(Dest);
    EXPECT_EQ(dest, (TTree{{Base() + QStringLiteral("/big.bin"), other}})) << Describe(dest).join(u'\n').toStdString();
}
