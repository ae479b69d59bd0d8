// Test entry point: a QCoreApplication, and a private temporary HOME/XDG
// tree for the whole process, removed at the end.
#include <QCoreApplication>
#ifdef VL_GUI_TESTS
#include <QApplication>
#endif
#include <QDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string MakeRoot()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velkor-test-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

void SetEnv(const char *name, const std::string &value)
{
    setenv(name, value.c_str(), 1);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string root = MakeRoot();
    for (const char *sub : {"home", "config", "data", "cache", "runtime", "tmp"})
        QDir().mkpath(QString::fromStdString(root + "/" + sub));
    SetEnv("VELKOR_TEST_ROOT", root);
    SetEnv("HOME", root + "/home");
    SetEnv("XDG_CONFIG_HOME", root + "/config");
    SetEnv("XDG_DATA_HOME", root + "/data");
    SetEnv("XDG_CACHE_HOME", root + "/cache");
    SetEnv("XDG_RUNTIME_DIR", root + "/runtime");
    SetEnv("TMPDIR", root + "/tmp");
    // logind is nowhere unless a test starts a stand-in: registering a
    // scheduled task must never change the lingering of the machine's user.
    SetEnv("VELKOR_LOGIND_BUS", "unix:path=" + root + "/no-logind");
    // The loopback peers are reached directly, whatever proxy the
    // developer's session names (the update requests read these).
    for (const char *proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                              "NO_PROXY"})
        unsetenv(proxy);
    // Permission tests drop to an unprivileged user: it must reach its
    // folders below the root.
    chmod(root.c_str(), 0755);
    chmod((root + "/tmp").c_str(), 01777);
    chmod((root + "/runtime").c_str(), 0700);

#ifdef VL_GUI_TESTS
    // Windows are created but never shown on a real display; the screen
    // is the smallest one the windows are made for, 1024 x 768.
    const std::string screens = root + "/screens.json";
    if (FILE *f = std::fopen(screens.c_str(), "w")) {
        std::fputs(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}]})",
                   f);
        std::fclose(f);
    }
    SetEnv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    testing::InitGoogleMock(&argc, argv);
    // The folders above the test root are the machine's own: a test that
    // changes them (the system's temporary folder losing its 1777) breaks
    // every other user of the machine, so it fails here.
    const std::string outside = std::filesystem::path(root).parent_path().string();
    struct stat before {};
    const bool watched = stat(outside.c_str(), &before) == 0;
    int rc = RUN_ALL_TESTS();
    struct stat after {};
    if (watched && stat(outside.c_str(), &after) == 0
        && (after.st_mode != before.st_mode || after.st_uid != before.st_uid || after.st_gid != before.st_gid)) {
        std::fprintf(stderr, "The tests changed %s: mode %o -> %o, owner %u:%u -> %u:%u\n", outside.c_str(),
                     unsigned(before.st_mode & 07777), unsigned(after.st_mode & 07777), unsigned(before.st_uid),
                     unsigned(before.st_gid), unsigned(after.st_uid), unsigned(after.st_gid));
        rc = 1;
    }
    if (!std::getenv("VELKOR_KEEP_TEST_ROOT"))
    {
        std::error_code ec; // names need not be UTF-8, so remove by bytes
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
