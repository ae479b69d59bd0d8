// Files picked one by one (dropped on the task window) become a file-mode
// entry; the saved task, run by the Velkor program, backs up exactly those
// files, whatever characters their names hold, and none of their
// neighbours.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "common/RawFs.h"

#include <dirent.h>

#include <set>
#include <string>

using namespace vl;
using namespace vl::test;

namespace {

// Every file below ADir by its relative path, as bytes, read with the
// system's own calls.
void RawFiles(const QByteArray &ADir, const QByteArray &APrefix, std::set<std::string> &AFiles)
{
    DIR *d = ::opendir(ADir.constData());
    ASSERT_NE(d, nullptr) << ADir.toStdString();
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        ASSERT_EQ(::lstat((ADir + '/' + name).constData(), &st), 0);
        if (S_ISDIR(st.st_mode))
            RawFiles(ADir + '/' + name, APrefix + name + '/', AFiles);
        else
            AFiles.insert((APrefix + name).toStdString());
    }
    ::closedir(d);
}

class FileModeRunTest : public RunJobTest {};

TEST_F(FileModeRunTest, APickedFileTakesExactlyItsName)
{
    const QString env = MakeTempDir(QStringLiteral("env"));
    MakeRunEnvironment(env);
    const QList<QByteArray> picked{"Makefile", "a[1].txt", "a|b", "x,y", "!x", "caf\xe9"};
    // A case twin, a longer name, a name a mask character would let in,
    // the names a list separator or a "!" would let in.
    const QList<QByteArray> neighbours{"MAKEFILE", "Makefile.bak", "a1.txt", "b", "y", "x", "caf"};
    QStringList paths;
    for (const QByteArray &name : picked) {
        const QString path = Src + QLatin1Char('/') + DecodeFileName(name);
        WriteRaw(path, "picked " + name);
        paths << path;
    }
    for (const QByteArray &name : neighbours)
        WriteRaw(Src + QLatin1Char('/') + DecodeFileName(name), "left out");

    const QString task = MakeTask(QStringLiteral("files"), [&](TBackupForm &F) {
        F.ClearDirList();
        F.DropFiles(paths);
        ASSERT_EQ(F.SelectedDirBox.Count(), 1);
        EXPECT_EQ(F.SelectedDirBox.Objects(0).SubDirMode, TSubDirMode::sdmFiles);
        EXPECT_EQ(F.SelectedDirBox.Objects(0).ICount, picked.size());
    });
    ASSERT_EQ(ForceRun(env, task, Settings, Logs), 0) << ReadIfExists(TaskLog(task)).toStdString();

    std::set<std::string> files;
    RawFiles(N(Dest), QByteArray(), files);
    // Folders as at the source: the files lie in the source's path below
    // the destination.
    const QByteArray folder = N(Src).mid(1) + '/';
    std::set<std::string> expected;
    for (const QByteArray &name : picked)
        expected.insert((folder + name).toStdString());
    EXPECT_EQ(files, expected) << ReadIfExists(TaskLog(task)).toStdString();
    for (const QByteArray &name : picked)
        EXPECT_EQ(ReadRaw(Dest + QLatin1Char('/') + DecodeFileName(folder + name)), "picked " + name);
}

} // namespace
