/*
 * Exercises the registry functions, which keep keys and values in one ini file per root. The tests
 * write through the API and read back through it, and also look at the file itself for its section
 * name and access rights. The current user's file lies in XDG_CONFIG_HOME, the machine-wide one
 * wherever VELKOR_MACHINE_REGISTRY points. Both are process-wide places, so the fixture clears the
 * one and redirects the other around each test.
 */
#include "core/Registry.h"

#include "common/TestUtils.h"

#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace vl {
namespace {

using R = TRegistryRoot;

class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The user's file has the same path in every test, so values left by an earlier one would
        // otherwise be found again.
        QFile::remove(RegistryFileName(R::rrCurrentUser));
        qputenv("VELKOR_MACHINE_REGISTRY", (Dir + QStringLiteral("/machine/registry.ini")).toUtf8());
    }
    void TearDown() override
    {
        QFile::remove(RegistryFileName(R::rrCurrentUser));
        qunsetenv("VELKOR_MACHINE_REGISTRY");
    }
    // Being a member initializer, this runs before SetUp, which needs the path, and anew for each
    // test, since gtest builds a fresh fixture every time.
    QString Dir = test::MakeTempDir(QStringLiteral("reg"));
};

TEST_F(RegistryTest, ValuesLiveInTheirOwnFiles)
{
    EXPECT_EQ(RegistryFileName(R::rrCurrentUser),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/velkor-registry.ini"));
    const QString key = QStringLiteral("Software\\Velkor6");
    ASSERT_TRUE(WriteRegistryString(R::rrCurrentUser, key, QStringLiteral("IniPath"), QStringLiteral("/data/set")));
    ASSERT_TRUE(WriteRegistryInteger(R::rrLocalMachine, key, QStringLiteral("Level"), 42));

    // Key paths and names ignore case; each root sees only its own file.
    EXPECT_EQ(ReadRegistryString(R::rrCurrentUser, QStringLiteral("software\\VELKOR6"), QStringLiteral("inipath"), {}),
              QStringLiteral("/data/set"));
    EXPECT_EQ(ReadRegistryString(R::rrLocalMachine, key, QStringLiteral("IniPath"), QStringLiteral("none")),
              QStringLiteral("none"));
    EXPECT_EQ(ReadRegistryInteger(R::rrLocalMachine, key, QStringLiteral("Level"), 0), 42);
    // Level was written to the machine root only, so the user root answers with the default.
    EXPECT_EQ(ReadRegistryInteger(R::rrCurrentUser, key, QStringLiteral("Level"), -1), -1);
    // Lookups ignore case, but the file keeps the key spelled as it was written.
    EXPECT_TRUE(test::ReadBytes(Dir + QStringLiteral("/machine/registry.ini")).contains("[Software\\Velkor6]"));
    // Every account reads the machine-wide file; the user's own is private.
    const auto mode = [](const QString &APath) {
        struct stat st {};
        EXPECT_EQ(::stat(APath.toUtf8().constData(), &st), 0) << APath.toStdString();
        // Drops the file type bits and leaves the permissions.
        return st.st_mode & 0777;
    };
    // The umask can be read only by setting it, so the next line puts the old value straight back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // With a umask of 022 this is 0644. The user's file below is 0600 whatever the umask.
    EXPECT_EQ(mode(Dir + QStringLiteral("/machine/registry.ini")), 0666u & ~mask);
    EXPECT_EQ(mode(RegistryFileName(R::rrCurrentUser)), 0600u);

    // The default value has an empty name.
    ASSERT_TRUE(WriteRegistryString(R::rrCurrentUser, key, QString(), QStringLiteral("default")));
    EXPECT_EQ(ReadRegistryString(R::rrCurrentUser, key, QString(), {}), QStringLiteral("default"));
    EXPECT_EQ(ReadRegistryString(R::rrCurrentUser, key, QStringLiteral("IniPath"), {}), QStringLiteral("/data/set"));

    ASSERT_TRUE(DeleteRegistryValue(R::rrCurrentUser, key, QStringLiteral("IniPath")));
    EXPECT_FALSE(RegistryValueExists(R::rrCurrentUser, key, QStringLiteral("IniPath")));
    // Deleting one value leaves the key's other values alone, here the unnamed default.
    EXPECT_TRUE(RegistryValueExists(R::rrCurrentUser, key, QString()));
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubkeysButNotItsNamesakes)
{
    const QString base = QStringLiteral("Software\\Classes\\Folder\\shell\\Velkor");
    ASSERT_TRUE(WriteRegistryString(R::rrCurrentUser, base, QString(), QStringLiteral("Backup")));
    ASSERT_TRUE(WriteRegistryString(R::rrCurrentUser, base + QStringLiteral("\\command"), QString(), QStringLiteral("cmd")));
    // "Velkor6" begins with the name of the deleted key but is its sibling. A match on the bare
    // prefix, without the backslash after it, would remove it too.
    ASSERT_TRUE(WriteRegistryString(R::rrCurrentUser, base + QStringLiteral("6"), QStringLiteral("x"), QStringLiteral("1")));
    // Nothing was written to this key itself; it exists because keys lie below it.
    EXPECT_TRUE(RegistryKeyExists(R::rrCurrentUser, QStringLiteral("Software\\Classes\\Folder\\shell")));

    ASSERT_TRUE(DeleteRegistryKey(R::rrCurrentUser, base));
    EXPECT_FALSE(RegistryKeyExists(R::rrCurrentUser, base));
    EXPECT_FALSE(RegistryKeyExists(R::rrCurrentUser, base + QStringLiteral("\\command")));
    EXPECT_TRUE(RegistryKeyExists(R::rrCurrentUser, base + QStringLiteral("6")));
    // Deleting a key that is not there counts as success.
    EXPECT_TRUE(DeleteRegistryKey(R::rrCurrentUser, QStringLiteral("Software\\Missing")));
}

TEST_F(RegistryTest, AFileThatCannotBeWrittenFailsTheWrite)
{
    // Its folder would lie below a regular file: not even root creates it.
    test::WriteBytes(Dir + QStringLiteral("/plain"), "x");
    // The variable changes after SetUp, so the file name has to be worked out again on each call.
    // TearDown unsets it as usual.
    qputenv("VELKOR_MACHINE_REGISTRY", (Dir + QStringLiteral("/plain/registry.ini")).toUtf8());
    EXPECT_FALSE(WriteRegistryString(R::rrLocalMachine, QStringLiteral("Software\\Velkor6"), QStringLiteral("a"), QStringLiteral("b")));
    // Reading from the unreachable file is no error and gives the default.
    EXPECT_EQ(ReadRegistryString(R::rrLocalMachine, QStringLiteral("Software\\Velkor6"), QStringLiteral("a"), QStringLiteral("d")),
              QStringLiteral("d"));
}

} // namespace
} // namespace vl
