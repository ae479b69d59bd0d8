/*
 * Checks how the XDG folders follow from the environment. The first two tests run the same four
 * lookup functions: one varies the folder's own variable under a fixed HOME, the other varies HOME
 * with that variable unset. A third covers the runtime folder. The environment changes from case
 * to case within one process, so the functions have to read it on each call; an answer kept from
 * an earlier case would fail the next.
 */
#include "platform/XdgDirs.h"

#include "common/TestUtils.h"
#include "platform/System.h"

#include <gtest/gtest.h>

using namespace vl;
using vl::test::TEnvValue;
using vl::test::TScopedEnv;

namespace {

// BelowHome begins with a slash because it is appended to a home path that has none at its end.
struct TBaseFolder {
    const char *Variable;
    QString (*Folder)();
    const char *BelowHome;
};

const TBaseFolder kBaseFolders[] = {
    {"XDG_CONFIG_HOME", XdgConfigHome, "/.config"},
    {"XDG_DATA_HOME", XdgDataHome, "/.local/share"},
    {"XDG_STATE_HOME", XdgStateHome, "/.local/state"},
    {"XDG_CACHE_HOME", XdgCacheHome, "/.cache"},
};

} // namespace

// Only an absolute value names a base folder; an unset, empty or relative
// one gives the default below the home folder.
TEST(XdgDirsTest, BaseFoldersTakeOnlyAnAbsoluteValue)
{
    const QString home = test::MakeTempDir(QStringLiteral("home"));
    const QString own = test::MakeTempDir(QStringLiteral("own"));
    // Default chooses the expected answer: home plus BelowHome if true, Folder if false. Trailing
    // slashes are cut from a value, but the root must stay "/" and not become empty.
    const struct {
        const char *Name;
        TEnvValue Value;
        bool Default;
        QString Folder = {};
    } cases[] = {
        {"unset", nullptr, true},
        {"empty", "", true},
        {"relative", "rel/folder", true},
        {"dot", ".", true},
        {"absolute", own, false, own},
        {"trailing slashes", own + QStringLiteral("//"), false, own},
        {"root", "/", false, QStringLiteral("/")},
    };
    const TScopedEnv homeEnv{{"HOME", home}};
    for (const TBaseFolder &base : kBaseFolders) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(base.Variable) + " " + c.Name);
            const TScopedEnv env{{base.Variable, c.Value}};
            EXPECT_EQ(base.Folder(), c.Default ? home + QLatin1String(base.BelowHome) : c.Folder);
        }
    }
}

// The defaults lie below $HOME, else below the account's home folder.
TEST(XdgDirsTest, DefaultsFollowTheHomeFolder)
{
    const QString account = AccountHomeDirectory();
    // An account home that is missing or the root gives an empty base, so the expected folder is
    // /.config and not //.config.
    const QString accountBase = account.isEmpty() || account == QLatin1String("/") ? QString() : account;
    const struct {
        const char *Name;
        TEnvValue Home;
        QString Base;
    } cases[] = {
        {"home with a trailing slash", "/home/ann/", QStringLiteral("/home/ann")},
        {"home is the root", "/", QString()},
        {"no home", nullptr, accountBase},
        {"empty home", "", accountBase},
    };
    for (const TBaseFolder &base : kBaseFolders) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(base.Variable) + " " + c.Name);
            // The folder's own variable is cleared as well, since an absolute value from the
            // surrounding environment would win over HOME.
            const TScopedEnv env{{"HOME", c.Home}, {base.Variable, nullptr}};
            EXPECT_EQ(base.Folder(), c.Base + QLatin1String(base.BelowHome));
        }
    }
}

// The runtime folder has no default: empty unless the value is absolute.
TEST(XdgDirsTest, RuntimeFolderOnlyWhenAbsolute)
{
    const QString own = test::MakeTempDir(QStringLiteral("runtime"));
    const struct {
        const char *Name;
        TEnvValue Value;
        QString Folder;
    } cases[] = {
        {"unset", nullptr, QString()},
        {"empty", "", QString()},
        {"relative", "run/user/1000", QString()},
        {"absolute", own, own},
        {"trailing slash", own + QStringLiteral("/"), own},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TScopedEnv env{{"XDG_RUNTIME_DIR", c.Value}};
        EXPECT_EQ(XdgRuntimeDir(), c.Folder);
    }
}
