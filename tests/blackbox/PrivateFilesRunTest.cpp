// Task files, settings and logs may hold passwords enciphered under a key
// every copy of the program knows: another local account must not be able
// to read what a run wrote, whatever the umask.
#include "app/CommandLine.h"
#include "app/ProgramSettings.h"
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "common/RawFs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace vl;
using namespace vl::test;

namespace {

class PrivateFilesRunTest : public RunJobTest {};

TEST_F(PrivateFilesRunTest, AnotherAccountCannotReadTaskSettingsOrLogs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to read as a second account";
    const QString env = MakeTempDir(QStringLiteral("env"));
    MakeRunEnvironment(env);
    WriteRaw(Src + QStringLiteral("/a.txt"), "data");
    const mode_t saved = ::umask(022);
    const QString task = MakeTask(QStringLiteral("private"));
    // The settings file as the program saves it (it keeps mail and proxy
    // passwords); the run below reads it.
    {
        TProgramSettings settings;
        settings.DefTaskDir = Tasks + QLatin1Char('/');
        settings.ReadFromIni(Settings + QStringLiteral("/Velkor.ini"), TMainCommandLine());
        ASSERT_TRUE(settings.SaveToIni());
    }
    const int code = ForceRun(env, task, Settings, Logs);
    ::umask(saved);
    ASSERT_EQ(code, 0) << ReadIfExists(TaskLog(task)).toStdString();

    const QStringList written{task, Settings + QStringLiteral("/Velkor.ini"), TaskLog(task)};
    for (const QString &file : written) {
        struct stat st {};
        ASSERT_EQ(::stat(file.toUtf8().constData(), &st), 0) << file.toStdString() << " was not written";
        EXPECT_EQ(st.st_mode & 077, 0u) << file.toStdString();
        // The test's folders on the way are open to all: only the file's
        // mode keeps the other account out. The test root is open already,
        // and the folders above it are the machine's own (the system's
        // temporary folder keeps its 1777).
        for (QString dir = QFileInfo(file).absolutePath(); dir.startsWith(TestRoot() + QLatin1Char('/'));
             dir = QFileInfo(dir).absolutePath())
            ::chmod(dir.toUtf8().constData(), 0755);
    }
    RunUnprivileged([&] {
        for (const QString &file : written) {
            errno = 0;
            const int fd = ::open(file.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
            EXPECT_LT(fd, 0) << file.toStdString() << " is readable by another account";
            EXPECT_EQ(errno, EACCES) << file.toStdString();
            if (fd >= 0)
                ::close(fd);
        }
    });
}

} // namespace
