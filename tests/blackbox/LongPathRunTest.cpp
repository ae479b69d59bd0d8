// Trees whose paths are longer than one system call may name: the real
// program backs them up (plain, gzip and encrypted files), restores,
// verifies and cleans them up, each run ending as it would for a short
// tree. The trees are made and read here relative to open folders, as no
// path-based call reaches their depths.
#include "blackbox/RestoreProgramFixture.h"
#include "common/RawFs.h"
#include "engine/PasswordCipher.h"
#include "tasks/CleanUpTaskWriter.h"
#include "tasks/VerifyTaskWriter.h"

#include <QCryptographicHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <map>
#include <set>
#include <string>

using namespace vl;
using namespace vl::test;

namespace {

// One folder name of 200 bytes.
std::string Level(int AIndex)
{
    return "level" + std::to_string(100 + AIndex) + std::string(192, 'x');
}

void WriteAt(int ADirFd, const std::string &AName, const QByteArray &AData, time_t AMTime = 0)
{
    const int fd = ::openat(ADirFd, AName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << AName;
    ASSERT_EQ(::write(fd, AData.constData(), size_t(AData.size())), ssize_t(AData.size()));
    if (AMTime != 0) {
        const timespec times[2] = {{AMTime, 0}, {AMTime, 0}};
        ASSERT_EQ(::futimens(fd, times), 0);
    }
    ::close(fd);
}

// Below ARoot: a file at the top, one half way down, a branch and two
// files (one larger than a copy buffer) 32 levels of 200 bytes deep, all
// last written at AMTime (0: now); with AMTime, a file "new.txt" written
// now lies at the bottom too. The relative path of the deepest file.
std::string MakeDeepTree(const QString &ARoot, time_t AMTime = 0)
{
    int fd = ::open(N(ARoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    QByteArray big(70000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 3);
    WriteAt(fd, "top.txt", "top level\n", AMTime);
    std::string rel;
    for (int i = 0; i < 32; ++i) {
        const std::string name = Level(i);
        EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << rel.size();
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(next, 0) << rel.size();
        ::close(fd);
        fd = next;
        rel += name + '/';
        if (i == 15)
            WriteAt(fd, "middle.txt", "half way\n", AMTime);
        if (i == 26) {
            EXPECT_EQ(::mkdirat(fd, "branch", 0755), 0);
            const int branch = ::openat(fd, "branch", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            WriteAt(branch, "leaf.txt", "a side branch\n", AMTime);
            ::close(branch);
        }
    }
    WriteAt(fd, "deep.txt", "at the bottom\n", AMTime);
    WriteAt(fd, "deep.bin", big, AMTime);
    if (AMTime != 0)
        WriteAt(fd, "new.txt", "new\n");
    ::close(fd);
    return rel + "deep.txt";
}

// Every file below the open folder ADirFd by its relative path, with the
// SHA-256 of its bytes.
void HashTreeAt(int ADirFd, const std::string &APrefix, std::map<std::string, QByteArray> &AOut)
{
    DIR *d = ::fdopendir(::dup(ADirFd));
    ASSERT_NE(d, nullptr) << APrefix;
    while (const dirent *e = ::readdir(d)) {
        const std::string name(e->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        ASSERT_EQ(::fstatat(ADirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
        const int fd = ::openat(ADirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        ASSERT_GE(fd, 0) << APrefix << name;
        if (S_ISDIR(st.st_mode)) {
            HashTreeAt(fd, APrefix + name + '/', AOut);
        } else {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            char buf[65536];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                hash.addData(QByteArrayView(buf, n));
            AOut[APrefix + name] = hash.result().toHex();
        }
        ::close(fd);
    }
    ::closedir(d);
}

std::map<std::string, QByteArray> HashTree(const QString &ARoot)
{
    std::map<std::string, QByteArray> out;
    const int fd = ::open(N(ARoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return out;
    HashTreeAt(fd, std::string(), out);
    ::close(fd);
    return out;
}

std::string Names(const std::map<std::string, QByteArray> &ATree)
{
    std::string out;
    for (const auto &[name, hash] : ATree)
        out += std::to_string(name.size()) + " bytes: ..." + name.substr(name.size() > 40 ? name.size() - 40 : 0) + '\n';
    return out;
}

class LongPathRunTest : public RestoreProgramTest {
protected:
    void SetUp() override
    {
        RestoreProgramTest::SetUp();
        Deepest = MakeDeepTree(Src);
        ASSERT_GT(Deepest.size() + size_t(N(Dest).size()), size_t(PATH_MAX) + 2000);
    }

    std::string Deepest;
};

// Each form of separate files: the backup holds every file (plain files
// byte for byte), a restore of it into a fresh folder gives the source
// tree back, and a verification finds it whole; all three end with exit 0
// and an OK status.
TEST_F(LongPathRunTest, BackupRestoreAndVerifyReachEveryDepth)
{
    const std::map<std::string, QByteArray> source = HashTree(Src);
    ASSERT_EQ(source.size(), 5u);
    const QString password = StoredPasswordText("secret pass");
    const struct {
        const char *Label;
        bool Gzip, Encrypt;
        const char *Suffix; // of each backed-up file
    } cases[] = {
        {"plain", false, false, ""},
        {"gzip", true, false, ".gz"},
        {"encrypted", false, true, ".enc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        Dest = MakeTempDir(QStringLiteral("dest"));
        const QString task = MakeTask(QString::fromLatin1(c.Label), [&](TBackupForm &f) {
            f.DestMode = 2;
            f.cbCompress.SetChecked(c.Gzip);
            if (c.Encrypt)
                EncryptWithFixedPassword(f, "secret pass");
        });
        const qint64 from = QFileInfo(TaskLog(task)).size();
        EXPECT_EQ(ForceRun(Root, task, Settings, Logs), 0) << ReadIfExists(TaskLog(task)).mid(from).toStdString();
        const QString backupLog = QString::fromUtf8(ReadIfExists(TaskLog(task)).mid(from));
        EXPECT_TRUE(LineStarting(backupLog, QStringLiteral("  Status: OK")).startsWith(QStringLiteral("  Status: OK")))
            << backupLog.toStdString();
        EXPECT_FALSE(backupLog.contains(QStringLiteral("***"))) << backupLog.toStdString();

        const std::map<std::string, QByteArray> backup = HashTree(Dest);
        ASSERT_EQ(backup.size(), source.size()) << Names(backup);
        for (const auto &[name, hash] : source) {
            const auto it = backup.find(name + c.Suffix);
            ASSERT_NE(it, backup.end()) << name.size() << " bytes: " << Names(backup);
            if (!c.Gzip && !c.Encrypt) {
                EXPECT_EQ(it->second, hash) << name.size();
            }
        }

        Target = MakeTempDir(QStringLiteral("target"));
        const TOutcome restored = RestoreRun(RestoreProgramTest::Task(
            QStringLiteral("restore-") + QLatin1String(c.Label), Dest,
            [&](TUnicodeIniFile &i) { SetRestoreKey(i, "Password", password); }));
        EXPECT_EQ(restored.Exit, 0) << restored.Err.toStdString() << "\n" << restored.Log.toStdString();
        EXPECT_FALSE(LineStarting(restored.Log, QStringLiteral("  Status: OK (5 files restored)")).isEmpty())
            << restored.Log.toStdString();
        const std::map<std::string, QByteArray> back = HashTree(Target);
        EXPECT_EQ(back, source) << Names(back);

        const TOutcome verified = ToolRun(
            QStringLiteral("/verify"),
            WriteVerifyTask(Tasks + QStringLiteral("/verify-") + QLatin1String(c.Label) + QStringLiteral(".vfj"), Dest,
                            Src, [&](TUnicodeIniFile &i) { SetVerifyKey(i, "Password", password); }));
        EXPECT_EQ(verified.Exit, 0) << verified.Err.toStdString() << "\n" << verified.Log.toStdString();
        EXPECT_FALSE(LineStarting(verified.Log, QStringLiteral("  Status: OK (5 files verified)")).isEmpty())
            << verified.Log.toStdString();
    }
}

// A cleanup of a folder that lies deeper than one call reaches deletes the
// old files at every depth below it, keeps the new one and leaves the
// files above it alone.
TEST_F(LongPathRunTest, CleanupOfADeepFolder)
{
    const QString dir = MakeTempDir(QStringLiteral("clean"));
    MakeDeepTree(dir, std::time(nullptr) - 60 * 86400);
    QString folder = dir;
    for (int i = 0; i < 22; ++i)
        folder += QLatin1Char('/') + QString::fromStdString(Level(i));
    ASSERT_GT(N(folder).size(), PATH_MAX);
    const TOutcome r = ToolRun(QStringLiteral("/clean"), WriteCleanUpTask(Tasks + QStringLiteral("/deep.cuj"), folder));
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString() << "\n" << r.Log.toStdString();
    EXPECT_FALSE(LineStarting(r.Log, QStringLiteral("  Status: OK (3 files deleted)")).isEmpty()) << r.Log.toStdString();
    const std::map<std::string, QByteArray> left = HashTree(dir);
    std::multiset<std::string> kept;
    for (const auto &[name, hash] : left)
        kept.insert(name.substr(name.rfind('/') + 1));
    EXPECT_EQ(kept, (std::multiset<std::string>{"middle.txt", "new.txt", "top.txt"})) << Names(left);
}

} // namespace
