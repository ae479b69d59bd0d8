// A module loaded by path is checked whole before the loader maps it: a
// cut copy or a FIFO of its name is an error with the reason, never a
// SIGBUS or a wait.
#include "platform/LoadedLibrary.h"

#include "common/TestUtils.h"

#include <QFile>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace vl {
namespace {

// The file of a small system library this process can load.
QString SystemLibraryFile()
{
    void *const handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return QString();
    link_map *map = nullptr;
    const bool known = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name;
    return known ? QString::fromLocal8Bit(map->l_name) : QString();
}

TEST(LoadedLibraryTest, ACutModuleIsDamagedAndAWholeCopyLoads)
{
    const QString lib = SystemLibraryFile();
    ASSERT_FALSE(lib.isEmpty()) << "libz.so.1 cannot be loaded";
    const QByteArray whole = test::ReadBytes(lib);
    ASSERT_GT(whole.size(), 64 * 1024);
    const QString dir = test::MakeTempDir(QStringLiteral("modules"));
    // The headers only; the first segments whole but not the rest; all but
    // the last byte (the end of the section headers).
    for (const qsizetype cut : {qsizetype(4096), qsizetype(64 * 1024), whole.size() - 1}) {
        SCOPED_TRACE(cut);
        const QString copy = dir + QStringLiteral("/cut-%1.so").arg(cut);
        test::WriteBytes(copy, whole.left(cut));
        TLoadedLibrary module(QFile::encodeName(copy));
        const char *(*version)() = nullptr;
        module.Resolve(version, "zlibVersion");
        EXPECT_EQ(version, nullptr);
        EXPECT_TRUE(module.Error().startsWith(copy + QStringLiteral(" could not be loaded: it is damaged: it is cut short")))
            << module.Error().toStdString();
    }

    const QString copy = dir + QStringLiteral("/whole.so");
    test::WriteBytes(copy, whole);
    TLoadedLibrary module(QFile::encodeName(copy));
    const char *(*version)() = nullptr;
    module.Resolve(version, "zlibVersion");
    ASSERT_TRUE(module.Error().isEmpty()) << module.Error().toStdString();
    ASSERT_NE(version, nullptr);
    EXPECT_STRNE(version(), "");
}

TEST(LoadedLibraryTest, AFifoInPlaceOfAModuleIsRefusedAtOnce)
{
    const QString fifo = test::MakeTempDir(QStringLiteral("modules")) + QStringLiteral("/module.so");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TLoadedLibrary module(QFile::encodeName(fifo));
    EXPECT_EQ(module.Error(), fifo + QStringLiteral(" could not be loaded: it is not a regular file"));
}

} // namespace
} // namespace vl
