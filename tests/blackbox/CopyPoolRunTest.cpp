// Runs whose files are copied by several workers at once (the number set by
// VELKOR_COPY_THREADS; 1 copies one file at a time): the log of a run, line
// by line and in its order, its destination and its exit code are those of
// a run with one worker, and a run killed at any moment leaves no cut file
// under a final name.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "core/Destinations.h"
#include "engine/ExtFileTools.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>

#include <zlib.h>

#include <algorithm>
#include <random>

using namespace vl;
using namespace vl::test;

namespace {

// Times of the fixtures: what the destination holds and the source files
// it already has are "old", changed and new source files are "new" (days
// apart, so neither the time tolerance nor the hour of a time change
// hides the difference).
constexpr int64_t kOldTime = 1700000000;
constexpr int64_t kNewTime = kOldTime + 5 * 86400;

// Data that does not compress, cut from one buffer: the same for the same
// offset and size.
QByteArray Noise(qsizetype AOffset, qsizetype ASize)
{
    static const QByteArray buffer = [] {
        QByteArray b(8 * 1024 * 1024, Qt::Uninitialized);
        uint64_t x = 0x9e3779b97f4a7c15u;
        for (qsizetype i = 0; i + 8 <= b.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(b.data() + i, &x, 8);
        }
        return b;
    }();
    Q_ASSERT(ASize <= buffer.size());
    return buffer.mid(AOffset % (buffer.size() - ASize + 1), ASize);
}

// The data of file number AIndex: noise, or (every other file) text of a
// few letters that deflates well; its first bytes name the file.
QByteArray FileData(int AIndex, qsizetype ASize)
{
    QByteArray data = Noise(qsizetype(AIndex) * 7919, ASize);
    if (AIndex % 2 == 0)
        for (char &c : data)
            c = char('a' + (uchar(c) & 7));
    const QByteArray head = "file " + QByteArray::number(AIndex) + '\n';
    data.replace(0, std::min(head.size(), data.size()), head.left(data.size()));
    return data;
}

void SetFileTime(const QString &APath, int64_t ATime)
{
    const timespec times[2] = {{ATime, 0}, {ATime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, APath.toUtf8().constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << APath.toStdString();
}

// Inflates every gzip member of AData; false when it is no complete gzip
// data.
bool Gunzip(const QByteArray &AData, QByteArray &AOut)
{
    AOut.clear();
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
    z.avail_in = uInt(AData.size());
    char buf[65536];
    int r = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        AOut.append(buf, qsizetype(sizeof buf - z.avail_out));
        // Members written one after the other read as one file.
        if (r == Z_STREAM_END && z.avail_in > 0) {
            inflateReset(&z);
            r = Z_OK;
        }
    } while (r == Z_OK);
    inflateEnd(&z);
    return r == Z_STREAM_END && z.avail_in == 0;
}

// Where the lines of A and B part, with a few lines of each around it;
// empty when they are the same.
QString FirstDifference(const QStringList &A, const QStringList &B)
{
    const qsizetype n = std::min(A.size(), B.size());
    qsizetype i = 0;
    while (i < n && A[i] == B[i])
        ++i;
    if (i == n && A.size() == B.size())
        return QString();
    QString out = QStringLiteral("logs part at line %1 (of %2 / %3)\n").arg(i + 1).arg(A.size()).arg(B.size());
    for (const auto &[name, lines] : {std::pair{"one worker", &A}, std::pair{"many workers", &B}}) {
        out += QLatin1String("--- ") + QLatin1String(name) + QLatin1Char('\n');
        for (qsizetype k = std::max<qsizetype>(0, i - 3); k < std::min(lines->size(), i + 4); ++k)
            out += (k == i ? QLatin1String("> ") : QLatin1String("  ")) + lines->at(k) + QLatin1Char('\n');
    }
    return out;
}

// The paths where two trees differ (missing on one side or other bytes),
// at most ten of them.
QStringList TreeDifferences(const TTree &A, const TTree &B)
{
    QStringList out;
    auto note = [&](const QString &APath, const char *AWhat) {
        if (out.size() < 10)
            out << APath + QLatin1String(": ") + QLatin1String(AWhat);
    };
    for (const auto &[path, data] : A) {
        const auto other = B.find(path);
        if (other == B.end())
            note(path, "only in the first");
        else if (other->second != data)
            note(path, "other bytes");
    }
    for (const auto &[path, data] : B)
        if (!A.contains(path))
            note(path, "only in the second");
    return out;
}

class CopyPoolRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
    }
    void TearDown() override
    {
        RunJobTest::TearDown();
        // The trees of these tests leave the heap of the test process
        // large; later tests fork the program from it and measure its peak
        // memory, which counts what a fork copied before the exec.
        ::malloc_trim(0);
    }

    static QProcessEnvironment Workers(int ACount)
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("VELKOR_COPY_THREADS"), QString::number(ACount));
        return env;
    }

    // The task's log as written into ALogs, with the line ends of this
    // system.
    QStringList LogLines(const QString &ATask, const QString &ALogs) const
    {
        const QString log = ALogs + QLatin1Char('/') + QFileInfo(ATask).completeBaseName() + QStringLiteral(".log");
        return QString::fromUtf8(ReadIfExists(log)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    }

    // The folder the files of Src go to below Dest (folders as at the
    // source).
    QString Target() const { return BuildTargetDir(1, QString(), Dest, Src); }

    QString Root;
};

// ---- One worker or many: the same log, destination and exit code ----

// What a source file meets at the destination.
enum class TOutcome {
    New,        // not there: copied
    UpToDate,   // there with the source's time: left alone
    Newer,      // an older copy there: replaced, the old one kept as a security copy
    FolderInWay, // a folder under the copy's name: the copy fails
    Reserved,   // a name of the form of Velkor's temporary copies: refused
    Fifo,       // no regular file: "Not backed up"
    Filtered,   // an excluded file type: "Not selected"
};

struct TPoolFile {
    QString Path; // relative to the source
    TOutcome Outcome = TOutcome::New;
    QByteArray Data;
};

// 2,000 entries in eight folders, by their number: mostly new files of up
// to 300 KiB (some empty), four of 2 to 5 MiB, and every other outcome
// spread over the folders.
std::vector<TPoolFile> PoolFiles()
{
    static const char *const kFolders[] = {"docs", "docs/old", "media", "media/raw/2019",
                                           "src",  "src/lib",  "mail",  "mail/box/archive"};
    static const char *const kExtensions[] = {"txt", "bin", "dat", "jpg", "log", "csv", "doc"};
    std::vector<TPoolFile> files;
    std::mt19937 random(76);
    for (int i = 0; i < 2000; ++i) {
        TPoolFile f;
        const QString folder = QLatin1String(kFolders[i / 250]);
        QString ext = QLatin1String(kExtensions[i % 7]);
        switch (i % 25) {
        case 0:
            f.Outcome = TOutcome::UpToDate;
            break;
        case 1:
            f.Outcome = TOutcome::Newer;
            break;
        case 2:
            f.Outcome = i % 50 == 2 ? TOutcome::FolderInWay : TOutcome::New;
            break;
        case 3:
            f.Outcome = i % 50 == 3 ? TOutcome::Reserved : TOutcome::New;
            break;
        case 4:
            f.Outcome = i % 50 == 4 ? TOutcome::Fifo : TOutcome::New;
            break;
        case 5:
            f.Outcome = TOutcome::Filtered;
            ext = QStringLiteral("skip");
            break;
        default:
            break;
        }
        // Kept and replaced copies are compared by the name the gzip form
        // gives them: no type left uncompressed.
        if (f.Outcome != TOutcome::New && ext == QLatin1String("jpg"))
            ext = QStringLiteral("txt");
        const QString name = QStringLiteral("f%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(ext);
        f.Path = folder + QLatin1Char('/') + (f.Outcome == TOutcome::Reserved ? TempCopyName(name) : name);
        const uint32_t bucket = random() % 100;
        qsizetype size = 0;
        if (i % 500 == 7)
            size = (2 + i / 500) * 1024 * 1024;
        else if (bucket < 8)
            size = 0;
        else if (bucket < 70)
            size = 1 + qsizetype(random() % 4096);
        else if (bucket < 95)
            size = 4096 + qsizetype(random() % (60 * 1024));
        else
            size = 64 * 1024 + qsizetype(random() % (236 * 1024));
        if (f.Outcome != TOutcome::Fifo)
            f.Data = FileData(i, size);
        files.push_back(std::move(f));
    }
    return files;
}

// The name a copy of the source file APath has at the destination.
QString CopyName(const QString &APath, bool AGzip)
{
    return AGzip && !APath.endsWith(QLatin1String(".jpg")) ? APath + QStringLiteral(".gz") : APath;
}

void WriteSource(const QString &ASrc, const std::vector<TPoolFile> &AFiles)
{
    for (const TPoolFile &f : AFiles) {
        const QString path = ASrc + QLatin1Char('/') + f.Path;
        QDir().mkpath(QFileInfo(path).path());
        if (f.Outcome == TOutcome::Fifo) {
            ASSERT_EQ(::mkfifo(path.toUtf8().constData(), 0644), 0) << path.toStdString();
        } else {
            WriteBytes(path, f.Data);
        }
        SetFileTime(path, f.Outcome == TOutcome::UpToDate ? kOldTime : kNewTime);
    }
}

// The destination before a run, the same every time it is made.
void WriteStartDestination(const QString &ATarget, const std::vector<TPoolFile> &AFiles, bool AGzip)
{
    for (const TPoolFile &f : AFiles) {
        const QString path = ATarget + QLatin1Char('/') + CopyName(f.Path, AGzip);
        switch (f.Outcome) {
        case TOutcome::UpToDate:
            PutFile(path, f.Data);
            SetFileTime(path, kOldTime);
            break;
        case TOutcome::Newer:
            PutFile(path, "older copy of " + f.Path.toUtf8());
            SetFileTime(path, kOldTime);
            break;
        case TOutcome::FolderInWay:
            PutFile(path + QStringLiteral("/kept.txt"), "in the way");
            break;
        default:
            break;
        }
    }
}

// Lines of a run's log with what differs from run to run masked: the clock
// time of each line, the start and end of the run and the times of the
// folders above the source (the test writes beside it), the elapsed time,
// free space, speeds and the random part of temporary names. Times of the
// files are fixed by the fixture and stay.
QStringList Masked(QStringList ALines)
{
    static const QRegularExpression kVarying(QStringLiteral(R"(^  \d{2}:\d{2}:\d{2}\.\d{3}: )"
                                                            R"(|\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})"
                                                            R"(|Elapsed time: \d+:\d{2}:\d{2})"
                                                            R"(|[\d.,]+ [KMGT]?i?B free of)"
                                                            R"(|[\d.,]+ [KMGT]?i?B/s)"
                                                            // the random part of a temporary copy's name
                                                            R"(|\.[A-Za-z0-9]{16}(?=\.vltmp))"));
    for (QString &line : ALines)
        line.replace(kVarying, QStringLiteral("<varies>"));
    return ALines;
}

TEST_F(CopyPoolRunTest, OneOrEightCopyWorkersWriteTheSameLogAndDestination)
{
    const std::vector<TPoolFile> files = PoolFiles();
    WriteSource(Src, files);
    const struct {
        const char *Name;
        bool Gzip;
    } cases[] = {{"plain copies", false}, {"per-file gzip", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString task = MakeTask(QStringLiteral("pool"), [&](TBackupForm &F) {
            F.ClearDirList();
            TExtensionList l(F.NewPeriod, TSubDirMode::sdmNormal);
            l.VPath = l.SPath = Src;
            l.IsAvailable = true;
            l.InclMode = TIncludeMode::buExclude;
            l.Exclude.SetCommaText(QStringLiteral("SKIP"));
            F.SelectedDirBox.Add(Src, std::move(l));
            F.cbCompress.SetChecked(c.Gzip);
            F.TaskProtMode = 3; // verbose
            F.KeepBakCB.SetChecked(true);
            F.BakSec.DirMode = TSecDirMode::sdNone;
            F.BakSec.FileSuffix = QStringLiteral("bak");
            F.BakSec.MaxHist = 1;
        });
        // The second run starts from the same task file (run counters and
        // times of the last run as before the first) and the same
        // destination: the first one's result is moved aside.
        const QByteArray taskBytes = ReadBytes(task);
        WriteStartDestination(Target(), files, c.Gzip);
        const QString logsOne = MakeTempDir(QStringLiteral("logs-one"));
        const int exitOne = ForceRun(Root, task, Settings, logsOne, Workers(1));
        const QString destOne = Dest + QStringLiteral("-one");
        ASSERT_TRUE(QDir().rename(Dest, destOne));
        ASSERT_TRUE(QDir().mkpath(Dest));
        WriteStartDestination(Target(), files, c.Gzip);
        WriteBytes(task, taskBytes);
        const QString logsMany = MakeTempDir(QStringLiteral("logs-many"));
        const int exitMany = ForceRun(Root, task, Settings, logsMany, Workers(8));

        const QStringList one = LogLines(task, logsOne);
        const QStringList many = LogLines(task, logsMany);
        // The fixture met every outcome it was made for.
        const QString joined = one.join(u'\n');
        const QString targetOne = BuildTargetDir(1, QString(), destOne, Src);
        for (const QString &line :
             {QStringLiteral("File at destination is up to date: \"docs/f0000.txt\""),
              QStringLiteral("File name is reserved for temporary copies: \"docs/.f0003.txt.vltmp\""),
              QStringLiteral("Not backed up (named pipe): \"docs/f0004.log\""),
              QStringLiteral("Not selected: \"docs/f0005.skip\""),
              QStringLiteral("*** Error - Could not create file: \"%1/%2\"")
                  .arg(Target(), CopyName(QStringLiteral("docs/f0002.dat"), c.Gzip))})
            EXPECT_TRUE(joined.contains(line)) << line.toStdString();
        EXPECT_EQ(ReadIfExists(targetOne + QLatin1Char('/') + CopyName(QStringLiteral("docs/f0001.bak.bin"), c.Gzip)),
                  QByteArray("older copy of docs/f0001.bin"))
            << "no security copy of a replaced file";

        EXPECT_EQ(exitOne, exitMany);
        EXPECT_NE(exitOne, 0) << "a run with failed copies ended as a success";
        const QString difference = FirstDifference(Masked(one), Masked(many));
        EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
        const QStringList destDifferences = TreeDifferences(DestView(destOne), DestView(Dest));
        EXPECT_TRUE(destDifferences.isEmpty()) << destDifferences.join(u'\n').toStdString();
    }
}

// ---- Killed at any moment: no cut file under a final name ----

// A few hundred files in six folders: ten of 3 to 6 MiB among smaller ones
// of up to 200 KiB, so that a run lasts long enough to be killed within
// a copy.
TTree KillTree()
{
    TTree tree;
    std::mt19937 random(9);
    for (int i = 0; i < 300; ++i) {
        const qsizetype size = i % 30 == 11 ? (3 + qsizetype(random() % 4)) * 1024 * 1024
                                            : qsizetype(random() % (200 * 1024));
        tree[QStringLiteral("d%1/k%2.dat").arg(i % 6).arg(i, 3, 10, QLatin1Char('0'))] = FileData(i, size);
    }
    return tree;
}

TEST_F(CopyPoolRunTest, SlowKillAtRandomMomentsLeavesNoCutFileUnderAFinalName)
{
    const TTree tree = KillTree();
    WriteTree(Src, tree);
    const char *const seedText = std::getenv("VL_KILL_SEED");
    const uint32_t seed = seedText ? uint32_t(std::strtoul(seedText, nullptr, 10)) : std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VL_KILL_SEED repeats it)");
    std::mt19937 random(seed);

    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "per-file gzip" : "plain copies");
        int writingMs = 0;
        auto makeTask = [&] {
            Dest = MakeTempDir(QStringLiteral("dest"));
            return MakeTask(QStringLiteral("killed"), [&](TBackupForm &F) { F.cbCompress.SetChecked(gzip); });
        };
        // Each file under a final name holds its source's bytes; anything
        // else there is a temporary copy, allowed only while AKilled.
        auto check = [&](bool AKilled, const QString &AWhen) {
            const QString base = QDir(Dest).relativeFilePath(Target()) + QLatin1Char('/');
            int finals = 0;
            for (const auto &[path, data] : DestView(Dest)) {
                const QString name = QFileInfo(path).fileName();
                if (AKilled && IsTempCopyName(name))
                    continue;
                const QString rel = path.startsWith(base) ? path.mid(base.size()) : path;
                const QString source = gzip && rel.endsWith(QLatin1String(".gz")) ? rel.chopped(3) : rel;
                const auto it = tree.find(source);
                if (it == tree.end() || (gzip && source == rel)) {
                    ADD_FAILURE() << AWhen.toStdString() << ": unexpected file " << path.toStdString();
                    continue;
                }
                QByteArray plain = data;
                if (gzip && !Gunzip(data, plain)) {
                    ADD_FAILURE() << AWhen.toStdString() << ": " << path.toStdString() << " is no complete gzip file";
                    continue;
                }
                EXPECT_TRUE(plain == it->second) << AWhen.toStdString() << ": " << path.toStdString() << " holds "
                                                 << plain.size() << " bytes of other data than its source ("
                                                 << it->second.size() << " bytes)";
                ++finals;
            }
            return finals;
        };

        // Starts a run of ATask with four copy workers and waits until it
        // begins to write (its destination folder appears); false when it
        // ended before.
        auto startRun = [&](QProcess &AProcess, const QString &ATask) {
            StartVelkor(AProcess, Root, Logs, QuietRunArgs(QStringLiteral("/force"), ATask, Settings, Logs), Workers(4));
            EXPECT_TRUE(AProcess.waitForStarted());
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(Target())) {
                if (AProcess.waitForFinished(2))
                    return false;
                if (waited.elapsed() > kForceRunTimeoutMs) {
                    ADD_FAILURE() << "Velkor wrote nothing in time";
                    return false;
                }
            }
            return true;
        };

        // A whole run first: it must end well, and the time it writes
        // bounds the moments to kill at.
        const QString whole = makeTask();
        {
            QProcess p;
            ASSERT_TRUE(startRun(p, whole)) << ReadIfExists(TaskLog(whole)).toStdString();
            QElapsedTimer clock;
            clock.start();
            ASSERT_EQ(FinishRun(p), 0) << ReadIfExists(TaskLog(whole)).toStdString();
            writingMs = std::max<int>(int(clock.elapsed()), 20);
        }
        EXPECT_EQ(check(false, QStringLiteral("whole run")), int(tree.size()));

        // Four rounds, and more (eight at most) while no kill came before
        // the run's end: the whole run may have been slowed by a busy
        // machine, so a run that ends before its kill bounds the moments
        // of the next rounds.
        int killedInRun = 0;
        for (int round = 0; round < 4 || (round < 8 && killedInRun == 0); ++round) {
            const int delayMs = int(random() % uint32_t(writingMs));
            const QString when =
                QStringLiteral("round %1, killed %2 ms into %3 ms of writing").arg(round).arg(delayMs).arg(writingMs);
            SCOPED_TRACE(when.toStdString());
            const QString task = makeTask();
            QProcess p;
            if (startRun(p, task)) {
                QElapsedTimer clock;
                clock.start();
                if (!p.waitForFinished(delayMs)) {
                    ::kill(pid_t(p.processId()), SIGKILL);
                    ASSERT_TRUE(p.waitForFinished());
                    ++killedInRun;
                } else {
                    writingMs = std::max<int>(std::min<int>(writingMs, int(clock.elapsed())), 20);
                }
            }
            check(true, when);
            // The next run completes the backup and leaves no temporary
            // copy behind.
            EXPECT_EQ(ForceRun(Root, task, Settings, Logs, Workers(4)), 0) << ReadIfExists(TaskLog(task)).toStdString();
            EXPECT_EQ(check(false, when + QStringLiteral(", then run again")), int(tree.size()));
        }
        EXPECT_GT(killedInRun, 0) << "every run ended before its kill";
    }
}

} // namespace
