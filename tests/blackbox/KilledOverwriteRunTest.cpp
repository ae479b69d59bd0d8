// A backup killed while the new copy of a file stands beside the old one
// under its temporary name: the next run removes the leftover and ends with
// exactly the backup, also when a source file is named as the temporary
// copy used to be ("<name>.tmp").
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "engine/ExtFileTools.h"
#include "engine/GzipTestHelpers.h"

#include <QElapsedTimer>
#include <QThread>

#include <sys/stat.h>

#include <cstring>
#include <ctime>

using namespace vl;
using namespace vl::test;

namespace {

constexpr const char *kPassword = "secret pass";

class KilledOverwriteRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
    }

    int Force(const QString &ATask) { return ForceRun(Root, ATask, Settings, Logs); }

    QString Root;
};

// Data that neither compresses nor is sparse.
QByteArray NoiseData(qsizetype ASize, uint64_t ASeed)
{
    QByteArray out(ASize, Qt::Uninitialized);
    uint64_t x = ASeed * 0x9E3779B97F4A7C15ull + 1;
    for (qsizetype i = 0; i + 8 <= ASize; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(out.data() + i, &x, 8);
    }
    return out;
}

bool IsRegularFile(const QString &APath)
{
    struct stat st {};
    return ::lstat(APath.toUtf8().constData(), &st) == 0 && S_ISREG(st.st_mode);
}

enum class TForm { Plain, Gzip, Encrypted, Zip };

struct TFormCase {
    const char *Name;
    TForm Form;
    const char *Ext;
};

// ABackup holds AData in the form of AForm (unpacked and compared by the
// engine's verification).
void ExpectBackupOf(const QString &ABackup, TForm AForm, const QByteArray &AData, const QString &AScratch)
{
    SCOPED_TRACE(ABackup.toStdString());
    if (AForm == TForm::Plain) {
        EXPECT_TRUE(ReadIfExists(ABackup) == AData);
        return;
    }
    const QString reference = AScratch + QStringLiteral("/reference");
    WriteBytes(reference, AData);
    std::unique_ptr<TEncryption> enc;
    if (AForm == TForm::Encrypted)
        enc = MakeEncryption(3, kPassword);
    auto compare = std::make_shared<TCompareThread>(ABackup, reference, enc.get(), AForm == TForm::Gzip,
                                                    AForm == TForm::Zip, kSmallBuffer);
    compare->SetTempDir(AScratch + QLatin1Char('/'));
    EXPECT_EQ(RunThread(compare), 0);
    QFile::remove(reference);
}

// Each form writes its temporary copy under a reserved name beside the old
// copy; the run is killed while it stands there (it is verified, at a
// limited speed).
TEST_F(KilledOverwriteRunTest, SlowLeftoverOfKilledRunGoesAndSourceNamedLikeOldTemporaryNameKeepsItsOwnCopy)
{
    const TFormCase forms[] = {
        {"plain", TForm::Plain, ""},
        {"gzip", TForm::Gzip, ".gz"},
        {"encrypted", TForm::Encrypted, ".enc"},
        {"single-file zip", TForm::Zip, ".zip"},
    };
    const QByteArray first = NoiseData(64 * 1024 * 1024, 1);
    const QByteArray second = NoiseData(64 * 1024 * 1024, 2);
    const QByteArray own = "a file of its own, named like the old temporary copy\n";
    const QString scratch = MakeTempDir(QStringLiteral("scratch"));
    int n = 0;
    for (const TFormCase &c : forms) {
        SCOPED_TRACE(c.Name);
        Src = MakeTempDir(QStringLiteral("src"));
        Dest = MakeTempDir(QStringLiteral("dest"));
        const auto setup = [&](TBackupForm &f, int ARate) {
            f.cbCompress.SetChecked(c.Form == TForm::Gzip || c.Form == TForm::Zip);
            f.cbZipCompress.SetChecked(c.Form == TForm::Zip);
            if (c.Form == TForm::Encrypted) {
                EncryptWithFixedPassword(f, kPassword);
                f.rbEnc256.SetChecked(true);
            }
            f.cbVerify.SetChecked(true);
            f.MaxRate = ARate;
        };
        const QString task =
            MakeTask(QStringLiteral("whole%1").arg(n), [&](TBackupForm &f) { setup(f, 0); });
        const QString slow =
            MakeTask(QStringLiteral("slow%1").arg(n), [&](TBackupForm &f) { setup(f, 32 * 1024); });
        ++n;
        const QString base = BuildTargetDir(1, QString(), Dest, Src);
        const QString backup = base + QStringLiteral("/big.bin") + QLatin1String(c.Ext);
        const QString temp = TempCopyName(backup);

        WriteBytes(Src + QStringLiteral("/big.bin"), first);
        AgeFiles(Src, 7200);
        ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
        ASSERT_TRUE(IsRegularFile(backup));

        // A new version, killed while its copy stands beside the old one.
        WriteBytes(Src + QStringLiteral("/big.bin"), second);
        QProcess p;
        p.setProcessEnvironment(RunEnvironment(Root, Logs));
        p.setWorkingDirectory(Root + QStringLiteral("/home"));
        p.start(QStringLiteral(VELKOR_BIN), QuietRunArgs(QStringLiteral("/force"), slow, Settings, Logs));
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        bool seen = false;
        while (!seen && timer.elapsed() < 120000 && p.state() == QProcess::Running) {
            seen = IsRegularFile(temp);
            if (!seen)
                QThread::msleep(1);
        }
        const bool running = p.state() == QProcess::Running;
        p.kill(); // SIGKILL
        p.waitForFinished();
        ASSERT_TRUE(seen) << "no temporary copy " << temp.toStdString() << " beside the backup:\n"
                          << Describe(DestView(Dest)).join(u'\n').toStdString();
        ASSERT_TRUE(running) << "the run ended before it was killed";
        ASSERT_TRUE(IsRegularFile(temp)) << "killed too late";
        ExpectBackupOf(backup, c.Form, first, scratch);

        // The next run, with a source file new in it and named as the
        // temporary copy used to be, older than the leftover.
        const QString ownName = QStringLiteral("big.bin") + QLatin1String(c.Ext) + QStringLiteral(".tmp");
        WriteBytes(Src + QLatin1Char('/') + ownName, own);
        {
            const timespec t{::time(nullptr) - 3 * 86400, 0};
            const timespec times[2] = {t, t};
            ASSERT_EQ(utimensat(AT_FDCWD, (Src + QLatin1Char('/') + ownName).toUtf8().constData(), times, 0), 0);
        }
        const qint64 from = QFileInfo(TaskLog(task)).size();
        ASSERT_EQ(Force(task), 0) << ReadIfExists(TaskLog(task)).toStdString();
        const QString log = QString::fromUtf8(ReadIfExists(TaskLog(task)).mid(from));
        EXPECT_TRUE(log.contains(QStringLiteral("Temporary file of an interrupted run was deleted: \"%1\"").arg(temp)))
            << log.toStdString();

        // Exactly the backup: the two files, each in its own form.
        const QString rel = QDir(Dest).relativeFilePath(base);
        QStringList names;
        for (const auto &[path, data] : DestView(Dest))
            names << path;
        QStringList expected{rel + QStringLiteral("/big.bin") + QLatin1String(c.Ext),
                             rel + QLatin1Char('/') + (c.Form == TForm::Plain ? ownName : ownName + QLatin1String(c.Ext))};
        expected.sort();
        EXPECT_EQ(names, expected) << log.toStdString();
        ExpectBackupOf(backup, c.Form, second, scratch);
        ExpectBackupOf(base + QLatin1Char('/') + ownName + QLatin1String(c.Ext), c.Form, own, scratch);
    }
}

} // namespace
