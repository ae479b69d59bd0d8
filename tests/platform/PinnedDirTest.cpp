#include "common/TestUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PinnedDir.h"
#include "platform/SysErrors.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vl;
using vl::test::MakeTempDir;

namespace {

QByteArray N(const QString &APath) { return EncodeFileName(APath); }

bool IsRealDir(const QString &APath)
{
    struct stat st {};
    return ::lstat(N(APath).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link at any level below the base is never followed, whether the level
// exists or would be created; what it points to stays as it was.
TEST(PinnedDir, ALinkBelowTheBaseIsNeverFollowed)
{
    const QString root = MakeTempDir(QStringLiteral("pinned"));
    const QString base = root + QStringLiteral("/base");
    const QString outside = root + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/a/b")));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/b")));
    const struct {
        const char *Label;
        const char *LinkAt;   // below the base
        const char *Relative; // what is opened
        bool Create;
    } cases[] = {
        {"top level", "l1", "l1", false},
        {"top level, created below", "l2", "l2/new/deeper", true},
        {"second level", "a/l3", "a/l3/b", true},
        {"last level", "a/b/l4", "a/b/l4", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString link = base + QLatin1Char('/') + QLatin1String(c.LinkAt);
        ASSERT_EQ(::symlink(N(outside).constData(), N(link).constData()), 0);
        TPinnedDir dir;
        QString inTheWay;
        QStringList created;
        EXPECT_EQ(dir.Open(base, QLatin1String(c.Relative), c.Create, {}, &inTheWay, &created),
                  ERROR_CANT_RESOLVE_FILENAME);
        EXPECT_EQ(inTheWay, link);
        EXPECT_FALSE(dir.IsOpen());
        EXPECT_TRUE(created.isEmpty());
        QString target;
        EXPECT_EQ(ReadSymLink(link, target), 0u);
        EXPECT_EQ(target, outside);
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("b")});
        EXPECT_TRUE(QDir(outside + QStringLiteral("/b")).isEmpty());
    }
    // The base itself is taken as named, through a link as well.
    const QString linkedBase = root + QStringLiteral("/linked");
    ASSERT_EQ(::symlink(N(base).constData(), N(linkedBase).constData()), 0);
    TPinnedDir dir;
    EXPECT_EQ(dir.Open(linkedBase, QStringLiteral("a/b")), 0u);
    EXPECT_TRUE(dir.IsOpen());
    EXPECT_EQ(dir.Open(base, QStringLiteral("a/../a")), ERROR_INVALID_NAME);
}

// Missing levels are made with the modes asked for (plus the owner's
// bits), and the paths handed out name the opened folder even after its
// path has come to lead elsewhere.
TEST(PinnedDir, CreatesLevelsAndStaysWithTheOpenedFolder)
{
    const QString root = MakeTempDir(QStringLiteral("pinned"));
    const QString base = root + QStringLiteral("/base");
    const mode_t mask = ::umask(022);
    TPinnedDir dir;
    QStringList created;
    const auto modeOf = [](const QString &ARel) { return ARel == QLatin1String("p") ? 0700 : 0750; };
    ASSERT_EQ(dir.Open(base, QStringLiteral("p/q"), true, modeOf, nullptr, &created), 0u);
    ::umask(mask);
    EXPECT_EQ(created, (QStringList{base, base + QStringLiteral("/p"), base + QStringLiteral("/p/q")}));
    struct stat st {};
    ASSERT_EQ(::stat(N(base + QStringLiteral("/p")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(N(base + QStringLiteral("/p/q")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    // The folder moves away and a link to elsewhere takes its name: the
    // pinned paths still reach the folder that was opened.
    const QString outside = MakeTempDir(QStringLiteral("outside"));
    ASSERT_EQ(::rename(N(base + QStringLiteral("/p/q")).constData(), N(base + QStringLiteral("/p/moved")).constData()),
              0);
    ASSERT_EQ(::symlink(N(outside).constData(), N(base + QStringLiteral("/p/q")).constData()), 0);
    ASSERT_EQ(WriteFileAtomically(dir.PathOf(QStringLiteral("f.txt")), "data"), 0u);
    EXPECT_TRUE(QDir(outside).isEmpty());
    QByteArray data;
    EXPECT_EQ(ReadFileBytes(base + QStringLiteral("/p/moved/f.txt"), data), 0u);
    EXPECT_EQ(data, "data");
    EXPECT_EQ(dir.SetMode(0701), 0u);
    ASSERT_EQ(::stat(N(base + QStringLiteral("/p/moved")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0701u);
    EXPECT_EQ(dir.Unpinned(QStringLiteral("at ") + dir.PathOf(QStringLiteral("f.txt"))),
              QStringLiteral("at ") + base + QStringLiteral("/p/q/f.txt"));
    EXPECT_TRUE(IsRealDir(base + QStringLiteral("/p/moved")));
}

// A file's own attributes and permissions are set on the file the name held
// when it was looked at, never on what a link at that name points to.
TEST(PinnedDir, AttributesOfANameThatIsALinkStayOffItsTarget)
{
    const QString root = MakeTempDir(QStringLiteral("pinned"));
    const QString target = root + QStringLiteral("/target.txt");
    const QString source = root + QStringLiteral("/source.txt");
    ASSERT_EQ(WriteFileAtomically(target, "t"), 0u);
    ASSERT_EQ(WriteFileAtomically(source, "s"), 0u);
    ASSERT_EQ(Chmod(target, 0640), 0u);
    ASSERT_EQ(Chmod(source, 0604), 0u);
    const QString link = root + QStringLiteral("/link.txt");
    ASSERT_EQ(::symlink(N(target).constData(), N(link).constData()), 0);
    EXPECT_EQ(SetFileAttr(link, faReadOnly, false), 0u);
    EXPECT_EQ(CopyPermissions(source, link), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(N(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace
