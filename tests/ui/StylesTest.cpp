/*
 * Tests the switch between the light and the dark style, the colours each one yields, and the
 * sources that decide between them: a program switch, a configuration file and the desktop's
 * colour scheme read over D-Bus. Style tests install a fake manager that records the requested
 * switches, and replace the desktop's answer with a reader function. Manager and reader are global
 * to the code under test, so they have to be taken out again after each use. The portal tests go
 * one step further and talk to a small Python service on a private bus.
 */
#include "ui/Styles.h"
#include "common/PrivateBus.h"
#include "ui/ProgramStyle.h"

#include "tests/common/TestUtils.h"

#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vl;
using vl::test::TScopedEnv;
using namespace Qt::StringLiterals;

namespace vl {
// googletest finds this by argument-dependent lookup, so it has to stand in the enum's namespace;
// failures then show the scheme as a number.
void PrintTo(TColorScheme Scheme, std::ostream *Os)
{
    *Os << int(Scheme);
}
} // namespace vl

namespace {

// Switches by name, or fails when told to; records what it was asked.
class TFakeStyleManager : public TStyleManager {
public:
    // Tests also set this directly, which changes the style without leaving an entry in Switches.
    QString Active = kSystemStyleName;
    bool Fail = false;
    QStringList Switches;
    QStringList Errors;

    QString ActiveStyleName() const override { return Active; }
    bool TrySetStyle(const QString &Name, QString &Error) override
    {
        // Recorded before the failure check, so a refused switch counts as asked for too, while
        // Active keeps its old value.
        Switches << Name;
        if (Fail) {
            Error = QStringLiteral("Style '%1' not found").arg(Name);
            return false;
        }
        Active = Name;
        return true;
    }
    void ShowStyleError(const QString &Message) override { Errors << Message; }
};

// The installed pointer refers to a member of the fixture, and readers set by the tests capture
// their local data by reference. TearDown therefore removes both before the fixture is destroyed,
// so that no later test reaches them.
class StylesTest : public ::testing::Test {
protected:
    TFakeStyleManager Manager;

    void SetUp() override { InstallStyleManager(&Manager); }
    void TearDown() override
    {
        InstallStyleManager(nullptr);
        SetColorSchemeReader(nullptr);
    }
};

// Looks the colour up by group and role text. A missing entry is reported with ADD_FAILURE,
// because the fatal assertions cannot be used in a function that returns a value; the caller goes
// on with 0.
TColor PaletteColor(const char *Group, const char *Role)
{
    for (const TPaletteColor &c : DarkPalette())
        if (std::string(c.Group) == Group && std::string(c.Role) == Role)
            return c.Color;
    ADD_FAILURE() << Group << "/" << Role << " missing from the dark palette";
    return 0;
}

} // namespace

TEST(ColorDistanceTest, Table)
{
    struct TCase {
        TColor A, B;
        int Expected;
    };
    // The plain results fit the root of the mean squared channel difference, rounded: channels 3,
    // 4 and 0 apart give sqrt(25 / 3), about 2.9, hence 3. A special colour against a plain one
    // counts as the full 255, whichever side it is on.
    const TCase cases[] = {
        {RGBColor(0, 0, 0), RGBColor(255, 255, 255), 255},
        {RGBColor(10, 20, 30), RGBColor(13, 24, 30), 3},
        {RGBColor(13, 24, 30), RGBColor(10, 20, 30), 3},
        {RGBColor(0, 0, 0), RGBColor(0, 0, 3), 2},  // sqrt(3) rounds up
        {RGBColor(7, 7, 7), RGBColor(7, 7, 7), 0},
        {clBtnFace, RGBColor(0, 0, 0), 255},
        {RGBColor(240, 240, 240), clWindow, 255},
        {clBtnFace, clBtnFace, 0},
        {clBtnFace, clWindow, 6},  // both special: the bytes still count
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ColorDistance(c.A, c.B), c.Expected) << std::hex << c.A << " " << c.B;
}

TEST_F(StylesTest, DarkModeNeedsADarkStyleName)
{
    ApplyDarkMode(true);
    EXPECT_TRUE(Manager.Switches.isEmpty());
    EXPECT_EQ(DarkStyleName(), kSystemStyleName);

    // Giving the name switches nothing by itself; the single entry in Switches comes from the
    // ApplyDarkMode call after it.
    SetDarkStyleName(kDarkStyleName);
    ApplyDarkMode(true);
    EXPECT_EQ(Manager.Switches, QStringList{kDarkStyleName});
    EXPECT_TRUE(IsVclStyleActive());

    ApplyDarkMode(false);
    EXPECT_EQ(Manager.Switches, (QStringList{kDarkStyleName, kSystemStyleName}));
    EXPECT_FALSE(IsVclStyleActive());
}

TEST_F(StylesTest, NamesCompareCaseInsensitively)
{
    Manager.Active = QStringLiteral("fusion dark");
    // Installed a second time because the light style is taken from the manager's active style at
    // that moment, and SetUp ran before Active was changed.
    InstallStyleManager(&Manager);
    SetDarkStyleName(QStringLiteral("FUSION DARK"));
    ApplyDarkMode(true);
    EXPECT_TRUE(Manager.Switches.isEmpty());
    // The light style is the start style, even when that is a styled one.
    EXPECT_EQ(LightStyleName(), QStringLiteral("fusion dark"));
}

TEST_F(StylesTest, FailedSwitchShowsTheErrorAndKeepsTheStyle)
{
    Manager.Fail = true;
    SetDarkStyleName(kDarkStyleName);
    ApplyDarkMode(true);
    EXPECT_EQ(Manager.Errors, QStringList{QStringLiteral("Style 'Fusion Dark' not found")});
    EXPECT_EQ(ActiveStyleName(), kSystemStyleName);
}

TEST_F(StylesTest, SystemDarkModeFollowsTheDesktopPreference)
{
    struct TCase {
        TColorScheme Scheme;
        QString StartActive;
        QString Expected;
        int SwitchCount;
    };
    // No preference is treated like light. A count of 0 stands where the wanted style is already
    // active, so the manager must not be asked again.
    const TCase cases[] = {
        {TColorScheme::csPreferDark, kSystemStyleName, kDarkStyleName, 1},
        {TColorScheme::csPreferDark, kDarkStyleName, kDarkStyleName, 0},
        {TColorScheme::csPreferLight, kDarkStyleName, kSystemStyleName, 1},
        {TColorScheme::csNoPreference, kDarkStyleName, kSystemStyleName, 1},
        {TColorScheme::csNoPreference, kSystemStyleName, kSystemStyleName, 0},
    };
    for (const TCase &c : cases) {
        Manager.Active = kSystemStyleName;
        Manager.Switches.clear();
        InstallStyleManager(&Manager);
        SetDarkStyleName(kDarkStyleName);
        // Set only after the install, which has to see the system style to remember it as the
        // light one. With the dark style active at that point, the rows going from dark to light
        // would have nothing to switch to.
        Manager.Active = c.StartActive;
        SetColorSchemeReader([&c] { return c.Scheme; });
        ApplySystemDarkMode();
        EXPECT_EQ(Manager.Active, c.Expected) << int(c.Scheme);
        EXPECT_EQ(Manager.Switches.size(), c.SwitchCount) << int(c.Scheme);
    }
}

TEST_F(StylesTest, ColoursFollowTheActiveStyle)
{
    // An unusual colour, so a returned default cannot be mistaken for a palette entry.
    const TColor def = RGBColor(1, 2, 3);
    EXPECT_EQ(StyledColor(TStyleColor::scPanel, def), def);
    EXPECT_EQ(StyledFontColor(TStyleFont::sfComboBoxItemSelected, def), def);
    EXPECT_EQ(StyledSystemColor(clBtnFace), clBtnFace);

    SetDarkStyleName(kDarkStyleName);
    ApplyDarkMode(true);
    EXPECT_EQ(StyledColor(TStyleColor::scPanel, def), PaletteColor("All", "Window"));
    EXPECT_EQ(StyledColor(TStyleColor::scComboBox, def), PaletteColor("All", "Base"));
    EXPECT_EQ(StyledColor(TStyleColor::scComboBoxDisabled, def), PaletteColor("Disabled", "Base"));
    EXPECT_EQ(StyledFontColor(TStyleFont::sfComboBoxItemDisabled, def), PaletteColor("Disabled", "Text"));
    EXPECT_EQ(StyledFontColor(TStyleFont::sfComboBoxItemSelected, def), PaletteColor("All", "HighlightedText"));
    EXPECT_EQ(StyledSystemColor(clBtnFace), PaletteColor("All", "Button"));
    EXPECT_EQ(StyledSystemColor(clGrayText), PaletteColor("Disabled", "Text"));
    // Plain colours are not the style's to change.
    EXPECT_EQ(StyledSystemColor(def), def);
    // A dark style paints text far from its backgrounds.
    EXPECT_GT(ColorDistance(StyledColor(TStyleColor::scEdit, def),
                            StyledFontColor(TStyleFont::sfEditBoxTextNormal, def)), 128);
}

TEST(StylesHeadlessTest, WithoutAManagerNothingSwitches)
{
    // There is no fixture here, so the test sets up the state without a manager itself.
    InstallStyleManager(nullptr);
    SetDarkStyleName(kDarkStyleName);
    ApplyDarkMode(true);
    EXPECT_EQ(ActiveStyleName(), kSystemStyleName);
    EXPECT_FALSE(IsVclStyleActive());
    EXPECT_EQ(StyledColor(TStyleColor::scPanel, RGBColor(9, 9, 9)), RGBColor(9, 9, 9));
    // An unattended start does not wait for the desktop's answer.
    int asked = 0;
    SetColorSchemeReader([&asked] {
        ++asked;
        return TColorScheme::csPreferDark;
    });
    ApplySystemDarkMode();
    ApplyProgramStyle(false, true);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(ActiveStyleName(), kSystemStyleName);
    // The reader holds a reference to the local counter and no TearDown removes it, so it must go
    // before the test returns.
    SetColorSchemeReader(nullptr);
}

// A program names the dark style itself: "/dark" needs no desktop, and
// the desktop decides only while the setting allows it.
TEST_F(StylesTest, ProgramStyleAtStart)
{
    // The first row has the switch win over a light desktop; the last has a dark desktop ignored
    // because following it is off.
    const struct {
        bool UseDarkMode;
        bool FollowDesktop;
        TColorScheme Desktop;
        bool Dark;
    } cases[] = {{true, false, TColorScheme::csPreferLight, true},
                 {false, true, TColorScheme::csPreferDark, true},
                 {false, true, TColorScheme::csPreferLight, false},
                 {false, true, TColorScheme::csNoPreference, false},
                 {false, false, TColorScheme::csPreferDark, false}};
    for (const auto &c : cases) {
        // Back to the system style before the install, or a round that ended dark would pass its
        // style on as the light one of the next.
        Manager.Active = kSystemStyleName;
        InstallStyleManager(&Manager);
        SetColorSchemeReader([&c] { return c.Desktop; });
        ApplyProgramStyle(c.UseDarkMode, c.FollowDesktop);
        EXPECT_EQ(ActiveStyleName(), c.Dark ? kDarkStyleName : kSystemStyleName)
            << c.UseDarkMode << c.FollowDesktop << int(c.Desktop);
    }
}

TEST(DarkPaletteTest, OneColourPerRoleAndGroupAllFirst)
{
    std::set<std::string> seen;
    bool disabledSeen = false;
    for (const TPaletteColor &c : DarkPalette()) {
        const std::string group = c.Group;
        ASSERT_TRUE(group == "All" || group == "Disabled") << group;
        // Order matters if the entries go into a QPalette one by one: setting a role for all
        // groups would overwrite a disabled colour set earlier.
        EXPECT_FALSE(disabledSeen && group == "All") << c.Role;
        disabledSeen = disabledSeen || group == "Disabled";
        // insert reports false for a key already present, so a repeated pair of group and role
        // fails here.
        EXPECT_TRUE(seen.insert(group + "/" + c.Role).second) << c.Role;
        EXPECT_EQ(uint32_t(c.Color) >> 24, 0u) << c.Role;
    }
}

TEST(PortalColorSchemeTest, ValueTable)
{
    using C = TColorScheme;
    const auto wrap = [](const QVariant &v) { return QVariant::fromValue(QDBusVariant(v)); };
    struct TCase {
        QVariant Value;
        TColorScheme Expected;
    };
    // Values beyond 2 mean no preference, and variants are unwrapped to more than one level. The
    // text "1" and true must not count as dark although QVariant would convert both to the number
    // 1, so the type has to be checked before the value.
    const TCase cases[] = {
        {QVariant(uint(0)), C::csNoPreference},
        {QVariant(uint(1)), C::csPreferDark},
        {QVariant(uint(2)), C::csPreferLight},
        {QVariant(uint(3)), C::csNoPreference},
        {wrap(QVariant(uint(1))), C::csPreferDark},
        {wrap(wrap(QVariant(uint(2)))), C::csPreferLight},
        {QVariant(int(1)), C::csPreferDark},
        {QVariant(QStringLiteral("1")), C::csNoPreference},
        {QVariant(true), C::csNoPreference},
        {QVariant(), C::csNoPreference},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ColorSchemeFromPortalValue(c.Value), c.Expected) << c.Value.typeName();
}

TEST(PortalColorSchemeTest, NoBusMeansNoPreference)
{
    // The address names a socket that does not exist, so connecting fails, and the failure has to
    // end as no preference and not as an error.
    TScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velkor-bus"}};
    EXPECT_EQ(ReadPortalColorScheme(), TColorScheme::csNoPreference);
    EXPECT_FALSE(SystemUsesDarkTheme());
}

namespace {

// A settings portal on a private bus. Modes: "new" answers ReadOne,
// "old" knows only Read (a variant in a variant), "missing" has no such
// setting.
const char kFakePortal[] = R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
mode, value = sys.argv[1], int(sys.argv[2])
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[3])
IFACE = 'org.freedesktop.portal.Settings'
class NotFound(dbus.DBusException):
    _dbus_error_name = 'org.freedesktop.portal.Error.NotFound'
class Old(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature='ss', out_signature='v')
    def Read(self, ns, key):
        if mode == 'missing' or (ns, key) != ('org.freedesktop.appearance', 'color-scheme'):
            raise NotFound('no such setting')
        return dbus.UInt32(value, variant_level=1)
class New(Old):
    @dbus.service.method(IFACE, in_signature='ss', out_signature='v')
    def ReadOne(self, ns, key):
        if mode == 'missing' or (ns, key) != ('org.freedesktop.appearance', 'color-scheme'):
            raise NotFound('no such setting')
        return dbus.UInt32(value)
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
(Old if mode == 'old' else New)(bus, '/org/freedesktop/portal/desktop')
print('ready', flush=True)
GLib.MainLoop().run()
)";

// A private bus with the portal stand-in on it.
class TPortalBus {
public:
    vl::test::TPrivateBus Bus;
    QString Address;
    QProcess Portal;

    TPortalBus()
    {
        // Start returns an empty string on success. Otherwise Address stays empty, which is what
        // the test checks before going on.
        if (Bus.Start().isEmpty())
            Address = Bus.Address();
    }
    // Writes the script to a temporary folder and starts it with mode, value and bus address as
    // its three arguments. The script prints "ready" only after it owns the bus name and has
    // exported its object, so once this returns true a call finds the portal. False covers a
    // failed write, a script that ends early and 10 seconds of silence.
    bool StartPortal(const QString &Mode, int Value)
    {
        const QString script = vl::test::MakeTempDir() + QStringLiteral("/portal.py");
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(kFakePortal) < 0)
            return false;
        // Closing flushes the buffered text, so the interpreter reads the whole script.
        f.close();
        Portal.start(QStringLiteral("/usr/bin/python3"), {script, Mode, QString::number(Value), Address});
        return Portal.waitForReadyRead(10000) && Portal.readLine().startsWith("ready");
    }
    ~TPortalBus()
    {
        // Runs before the members are destroyed, so the script is stopped while its bus is still
        // there.
        Portal.kill();
        Portal.waitForFinished(3000);
    }
};

} // namespace

TEST(PortalColorSchemeTest, ReadsThePortalOnTheBus)
{
    struct TCase {
        const char *Mode;
        int Value;
        TColorScheme Expected;
    };
    // "old" passes only if the reader falls back from ReadOne to Read and unwraps the nested
    // variant. "missing" has a portal that answers with an error, "none" a bus without any portal;
    // both must read as no preference.
    const TCase cases[] = {
        {"new", 1, TColorScheme::csPreferDark},
        {"new", 2, TColorScheme::csPreferLight},
        {"old", 1, TColorScheme::csPreferDark},
        {"missing", 1, TColorScheme::csNoPreference},
        {"none", 1, TColorScheme::csNoPreference},
    };
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    int n = 0;
    for (const TCase &c : cases) {
        TPortalBus bus;
        ASSERT_FALSE(bus.Address.isEmpty());
        if (QByteArray(c.Mode) != "none") {
            ASSERT_TRUE(bus.StartPortal(QLatin1String(c.Mode), c.Value)) << c.Mode;
        }
        // Qt keeps connections by name and hands out the existing one for a name in use, so every
        // round takes a new name for its new bus.
        const QString name = QStringLiteral("vl-styles-test-%1").arg(++n);
        {
            // The inner block ends the life of conn before disconnectFromBus, since Qt holds the
            // connection open while an object still refers to it.
            QDBusConnection conn = QDBusConnection::connectToBus(bus.Address, name);
            ASSERT_TRUE(conn.isConnected());
            EXPECT_EQ(ReadPortalColorScheme(conn), c.Expected) << c.Mode << " " << c.Value;
        }
        QDBusConnection::disconnectFromBus(name);
    }
}

TEST(DarkStyleTest, SwitchOrConfigurationDecides)
{
    QTemporaryDir dir;
    const QString cfg = dir.filePath(u"Velkor.cfg"_s);
    // Only an explicit DarkMode=0 forbids the dark style, and the switch overrides even that; a
    // missing file or a file without the key allows it.
    const struct {
        bool UseDarkMode;
        const char *Content; // nullptr: no file
        bool Allowed;
    } cases[] = {{true, "[Config]\nDarkMode=0\n", true},
                 {false, nullptr, true},
                 {false, "[Config]\nDarkMode=0\n", false},
                 {false, "[Config]\nDarkMode=1\n", true},
                 {false, "[Language]\nLangID=de\n", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Content ? c.Content : "no file");
        // Clears what the previous round wrote, so the row without content really runs without a
        // file.
        QFile::remove(cfg);
        if (c.Content)
            test::WriteBytes(cfg, QByteArray(c.Content));
        EXPECT_EQ(DarkStyleAllowed(c.UseDarkMode, cfg), c.Allowed);
    }
    // An empty path counts like a missing file.
    EXPECT_TRUE(DarkStyleAllowed(false, QString()));
}
