// Thunderbird's profile list as Morvane reads it from profile trees the
// tests write (native, Flatpak, Snap), and the rewrite of a moved
// profile's entry in profiles.ini and installs.ini.
#include "mailprofile/ProfileList.h"

#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vl::MvMain {
namespace {

using test::PutFile;
using test::ReadBytes;
using test::WriteBytes;

// Checks how profile trees on disk become a TProfileList and how a moved profile is written back,
// comparing the files byte by byte. Reading goes from HOME through ThunderbirdAppFolder to
// ReadProfiles, which fills the list, chooses the default and reports the encoding.
// UpdateProfilesIni then takes an encoding and one record, updates that record in place and writes
// profiles.ini first, installs.ini second. The fixtures share a temporary Root and the
// process-wide HOME, which has to be set before the Thunderbird folder is looked up. Profile
// folders must exist before a read, because entries without one are left out.
const QString kNative = QStringLiteral(".thunderbird/");
const QString kFlatpak = QStringLiteral(".var/app/org.mozilla.Thunderbird/.thunderbird/");
const QString kSnap = QStringLiteral("snap/thunderbird/common/.thunderbird/");

QString S(const char *AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

// A profile as the list holds it; Full is below the Thunderbird folder
// unless it starts with "/" ("@" stands for the test's absolute folder).
struct TExpected {
    // Path is the value as the file gives it, so a trailing slash stays, while Full has it
    // removed: "@/far/" goes with "@/far".
    QString Name, Path, Full, Section;
    bool Relative;
};

// One tree and what reading it should give. Encoding comes last with a default, so a case names it
// only when the file is not read as UTF-8.
struct TDiscoveryCase {
    const char *Name;
    QString Tree;            // where Thunderbird keeps its files, below home
    QByteArray ProfilesIni;  // "@" stands for the absolute folder
    QByteArray InstallsIni;  // empty: none
    QStringList Folders;     // profile folders made below the tree ("@..." absolute)
    std::vector<TExpected> Expected;
    QString Default;
    TTbEncoding Encoding = TTbEncoding::teUtf8;
};

class ProfileListTest : public testing::Test {
protected:
    // Base members are built before those of a derived fixture, so Root and Env are ready when
    // UpdateProfilesIniTest calls MakeHome in its own member initialisers.
    QString Root = test::MakeTempDir(QStringLiteral("mv"));
    test::TScopedEnv Env{"HOME"};

    // A fresh home holding the tree; returns the Thunderbird folder found
    // through ThunderbirdAppFolder.
    QString MakeHome(const QString &AName)
    {
        const QString home = Root + QLatin1Char('/') + AName;
        QDir().mkpath(home);
        qputenv("HOME", EncodeFileName(home));
        // The result is the home folder without a trailing slash; callers add "/" and a tree path,
        // which is not created here.
        return home;
    }
};

TEST_F(ProfileListTest, DiscoveryOnProfileTrees)
{
    // For an [InstallX] section in profiles.ini, section [X] of installs.ini is looked up, and its
    // Default beats both the Default in [InstallX] and a profile's Default=1 flag: InstallFA1B2C3D
    // leads to FA1B2C3D and there to Profiles/n.new, so new wins over old. In the next case XYZ is
    // not in installs.ini, and b keeps its flag although [InstallXYZ] names a.
    const std::vector<TDiscoveryCase> cases = {
        {"native tree", kNative,
         "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\nIsRelative=1\n"
         "Path=Profiles/ab12.default-release\nDefault=1\n\n",
         {}, {S("Profiles/ab12.default-release")},
         {{S("default-release"), S("Profiles/ab12.default-release"), S("Profiles/ab12.default-release"),
           S("Profile0"), true}},
         S("default-release")},
        {"flatpak tree", kFlatpak,
         "[Profile0]\nName=work\nIsRelative=1\nPath=Profiles/w.work\n",
         {}, {S("Profiles/w.work")},
         {{S("work"), S("Profiles/w.work"), S("Profiles/w.work"), S("Profile0"), true}},
         S("work")},
        {"snap tree", kSnap,
         "[Profile0]\nName=home\nPath=Profiles/h.home\n",
         {}, {S("Profiles/h.home")},
         {{S("home"), S("Profiles/h.home"), S("Profiles/h.home"), S("Profile0"), true}},
         S("home")},
        {"relative and absolute paths", kNative,
         "[Profile0]\nName=near\nIsRelative=1\nPath=near.p\n\n"
         "[Profile1]\nName=far\nIsRelative=0\nPath=@/far/\n",
         {}, {S("near.p"), S("@/far")},
         {{S("near"), S("near.p"), S("near.p"), S("Profile0"), true},
          {S("far"), S("@/far/"), S("@/far"), S("Profile1"), false}},
         S("near")},
        {"installation default from installs.ini beats the Default flag", kNative,
         "[Profile0]\nName=old\nPath=Profiles/o.old\nDefault=1\n\n"
         "[Profile1]\nName=new\nPath=Profiles/n.new\n\n"
         "[InstallFA1B2C3D]\nDefault=Profiles/o.old\nLocked=1\n",
         "[FA1B2C3D]\nDefault=Profiles/n.new\nLocked=1\n",
         {S("Profiles/o.old"), S("Profiles/n.new")},
         {{S("old"), S("Profiles/o.old"), S("Profiles/o.old"), S("Profile0"), true},
          {S("new"), S("Profiles/n.new"), S("Profiles/n.new"), S("Profile1"), true}},
         S("new")},
        {"installs.ini without that installation keeps the flag", kNative,
         "[Profile0]\nName=a\nPath=a\n\n[Profile1]\nName=b\nPath=b\nDefault=1\n\n[InstallXYZ]\nDefault=a\n",
         "[OTHER]\nDefault=a\n",
         {S("a"), S("b")},
         {{S("a"), S("a"), S("a"), S("Profile0"), true}, {S("b"), S("b"), S("b"), S("Profile1"), true}},
         S("b")},
        {"only Profile0 to Profile9", kNative,
         [] {
             QByteArray ini;
             // Counting down puts Profile11 first in the file, while the list is expected from p0
             // upwards, so the section number and not the place in the file gives the order.
             for (int n = 11; n >= 0; --n)
                 ini += "[Profile" + QByteArray::number(n) + "]\nName=p" + QByteArray::number(n) + "\nPath=p" +
                        QByteArray::number(n) + "\n\n";
             return ini;
         }(),
         {},
         [] {
             QStringList f;
             // Folders for p10 and p11 exist too, so that only their number can keep them out of
             // the list.
             for (int n = 0; n <= 11; ++n)
                 f << QStringLiteral("p%1").arg(n);
             return f;
         }(),
         [] {
             std::vector<TExpected> e;
             for (int n = 0; n <= 9; ++n)
                 e.push_back({QStringLiteral("p%1").arg(n), QStringLiteral("p%1").arg(n), QStringLiteral("p%1").arg(n),
                              QStringLiteral("Profile%1").arg(n), true});
             return e;
         }(),
         S("p0")},
        {"duplicate names: the first is kept", kNative,
         "[Profile0]\nName=Work\nPath=w1\n\n[Profile1]\nName=work\nPath=w2\n",
         {}, {S("w1"), S("w2")},
         {{S("Work"), S("w1"), S("w1"), S("Profile0"), true}},
         S("Work")},
        {"UTF-8 without mark, umlaut in name and path", kNative,
         "[Profile0]\nName=J\xC3\xBCrgen\nPath=Profiles/j\xC3\xBC.default\n\n"
         "[Profile1]\nName=default-release\nPath=Profiles/d.default-release\n\n[InstallAB]\nDefault=x\n",
         "[AB]\nDefault=Profiles/j\xC3\xBC.default\n",
         {S("Profiles/j\xC3\xBC.default"), S("Profiles/d.default-release")},
         {{S("J\xC3\xBCrgen"), S("Profiles/j\xC3\xBC.default"), S("Profiles/j\xC3\xBC.default"), S("Profile0"), true},
          {S("default-release"), S("Profiles/d.default-release"), S("Profiles/d.default-release"), S("Profile1"),
           true}},
         S("J\xC3\xBCrgen")},
        {"UTF-8 with mark", kNative,
         "\xEF\xBB\xBF[Profile0]\nName=M\xC3\xBCller\nPath=m\n",
         {}, {S("m")},
         {{S("M\xC3\xBCller"), S("m"), S("m"), S("Profile0"), true}},
         S("M\xC3\xBCller")},
        {"Windows-1252 name", kNative,
         "[Profile0]\r\nName=J\xFCrgen\r\nPath=j.default\r\n",
         {}, {S("j.default")},
         {{S("J\xC3\xBCrgen"), S("j.default"), S("j.default"), S("Profile0"), true}},
         S("J\xC3\xBCrgen"), TTbEncoding::teWindows1252},
        {"default and default-release without flags", kNative,
         "[Profile0]\nName=default\nPath=x.default\n\n[Profile1]\nName=default-release\nPath=y.default-release\n",
         {}, {S("x.default"), S("y.default-release")},
         {{S("default"), S("x.default"), S("x.default"), S("Profile0"), true},
          {S("default-release"), S("y.default-release"), S("y.default-release"), S("Profile1"), true}},
         S("default-release")},
        {"missing folder, missing name, empty path, relative path given as absolute", kNative,
         "[Profile0]\nName=gone\nPath=gone\n\n[Profile1]\nPath=Profiles/r.default-release\n\n"
         "[Profile2]\nName=empty\nPath=\n\n[Profile3]\nName=cwd\nIsRelative=0\nPath=r\n",
         {}, {S("Profiles/r.default-release")},
         {{S("default-release"), S("Profiles/r.default-release"), S("Profiles/r.default-release"), S("Profile1"),
           true}},
         S("default-release")},
    };

    int n = 0;
    for (const TDiscoveryCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString home = MakeHome(QStringLiteral("home%1").arg(n++));
        const QString abs = home + QStringLiteral("/elsewhere");
        const QString tree = home + QLatin1Char('/') + c.Tree;
        QByteArray ini = c.ProfilesIni;
        ini.replace('@', EncodeFileName(abs));
        PutFile(tree + QStringLiteral("profiles.ini"), ini);
        if (!c.InstallsIni.isEmpty())
            PutFile(tree + QStringLiteral("installs.ini"), c.InstallsIni);
        for (QString folder : c.Folders) {
            folder.replace(QLatin1Char('@'), abs);
            ASSERT_TRUE(QDir().mkpath(folder.startsWith(QLatin1Char('/')) ? folder : tree + folder));
        }
        // The current folder holds a folder named like a profile that gives
        // no absolute path: it must not be taken.
        QDir::setCurrent(home);
        QDir().mkpath(QStringLiteral("r"));

        const QString tbApp = ThunderbirdAppFolder();
        ASSERT_EQ(tbApp, tree);
        TProfileList list;
        // Starts at the other encoding, so the check below passes only if ReadProfiles really sets
        // it.
        TTbEncoding enc = c.Encoding == TTbEncoding::teUtf8 ? TTbEncoding::teWindows1252 : TTbEncoding::teUtf8;
        EXPECT_TRUE(ReadProfiles(tbApp, list, enc));
        EXPECT_EQ(enc, c.Encoding);
        ASSERT_EQ(list.Count(), int(c.Expected.size()));
        for (int i = 0; i < list.Count(); ++i) {
            const TExpected &e = c.Expected[size_t(i)];
            const TMailProfile *p = list.Profile(i);
            // Worked for far: path becomes home/elsewhere/far/ and full becomes
            // home/elsewhere/far, which is absolute and stays; near.p has no slash in front and
            // gets the tree before it.
            QString path = e.Path, full = e.Full;
            path.replace(QLatin1Char('@'), abs);
            full.replace(QLatin1Char('@'), abs);
            if (!full.startsWith(QLatin1Char('/')))
                full = tree + full;
            EXPECT_EQ(list.Name(i), e.Name);
            EXPECT_EQ(p->ProfileName, e.Name);
            EXPECT_EQ(p->Path, path);
            EXPECT_EQ(p->FullPath, full);
            EXPECT_EQ(p->Section, e.Section);
            EXPECT_EQ(p->Relative, e.Relative);
            // The record's flag follows the default that was chosen, not the Default=1 line: old
            // has that line and ends up false.
            EXPECT_EQ(p->Default, e.Name == c.Default) << e.Name.toStdString();
            // Upper case proves that names are looked up without regard to case, umlauts included.
            EXPECT_EQ(list.GetFullPath(e.Name.toUpper()), full);
            EXPECT_EQ(list.GetPathName(e.Name),
                      e.Relative ? QStringLiteral("<Thunderbird>/") + path : path);
            EXPECT_EQ(list.GetProfileName(e.Name), e.Name == c.Default ? S("Default user") : e.Name);
        }
        EXPECT_EQ(list.DefaultProfile(), c.Default);
    }
    QDir::setCurrent(Root);
}

TEST_F(ProfileListTest, NoListWithoutProfiles)
{
    // MakeHome creates the home alone, so the first read finds not even the Thunderbird folder.
    const QString tbApp = MakeHome(QStringLiteral("none")) + QLatin1Char('/') + kNative;
    TProfileList list;
    // A leftover entry flagged as default shows that a failed read still empties the list and
    // DefProfile.
    list.AddProfile(S("stale"), S("s"), S("/s"), true, true);
    TTbEncoding enc = TTbEncoding::teUtf8;
    // No file at all, then one whose profiles' folders are all missing.
    EXPECT_FALSE(ReadProfiles(tbApp, list, enc));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.DefProfile, QString());
    // Default=1 on a profile whose folder is missing must not leave its name in DefProfile.
    PutFile(tbApp + QStringLiteral("profiles.ini"), "[Profile0]\nName=a\nPath=missing\nDefault=1\n");
    EXPECT_FALSE(ReadProfiles(tbApp, list, enc));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.DefProfile, QString());
}

TEST_F(ProfileListTest, DefaultProfileRules)
{
    struct TCase {
        const char *Name;
        QStringList Names, Paths;
        int FlaggedDefault; // -1: none has the Default flag
        QString DefProfile; // set before asking
        QString Expected;
    };
    // A flagged entry wins over an earlier one without the flag. A DefProfile that is listed is
    // taken too, compared without case and returned in the list's spelling, so "B" gives b; the
    // unlisted "gone" is passed over. Without either, the name default-release beats default even
    // when it stands second, and a path ending in .default-release beats the first entry, so y
    // wins although x has a path ending in .default. With no hint at all the first entry is taken.
    const TCase cases[] = {
        {"none", {}, {}, -1, {}, {}},
        {"one", {S("only")}, {S("x")}, -1, {}, S("only")},
        {"flag first", {S("a"), S("b")}, {S("a"), S("b")}, 1, {}, S("b")},
        {"DefProfile set", {S("a"), S("b")}, {S("a"), S("b")}, -1, S("B"), S("b")},
        {"DefProfile not listed", {S("a"), S("default")}, {S("a"), S("b")}, -1, S("gone"), S("default")},
        {"default-release before default", {S("default"), S("Default-Release")}, {S("a"), S("b")}, -1, {},
         S("Default-Release")},
        {"default", {S("x"), S("DEFAULT")}, {S("a"), S("b")}, -1, {}, S("DEFAULT")},
        {"path ending .default-release", {S("x"), S("y"), S("z")}, {S("a.default"), S("b.DEFAULT-RELEASE"), S("c")},
         -1, {}, S("y")},
        {"the first", {S("x"), S("y")}, {S("a"), S("b")}, -1, {}, S("x")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TProfileList list;
        // A FlaggedDefault of -1 matches no index, so no entry is added with the flag.
        for (int i = 0; i < c.Names.size(); ++i)
            list.AddProfile(c.Names[i], c.Paths[i], QLatin1Char('/') + c.Paths[i], true, i == c.FlaggedDefault);
        // Assigned after the entries and only when given: AddProfile itself stores a flagged name
        // in DefProfile, and an empty assignment would wipe it.
        if (!c.DefProfile.isEmpty())
            list.DefProfile = c.DefProfile;
        // Called before the flags are examined, because the call also settles them: in the case
        // "the first" both entries are added without a flag, and x has it afterwards.
        EXPECT_EQ(list.DefaultProfile(), c.Expected);
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.Profile(i)->Default, list.Name(i) == c.Expected) << list.Name(i).toStdString();
            EXPECT_EQ(list.GetProfileName(list.Name(i)), list.Name(i) == c.Expected ? S("Default user") : list.Name(i));
        }
    }
}

TEST_F(ProfileListTest, ListLookUps)
{
    TProfileList list;
    EXPECT_EQ(list.AddProfile(S("Work"), S("Profiles/w"), S("/tb/Profiles/w"), true, false), 0);
    EXPECT_EQ(list.AddProfile(S("home"), S("/data/home/"), S("/data/home"), false, true), 1);
    EXPECT_EQ(list.AddProfile(S("other"), S("o"), S("/tb/o"), true, true), 2);
    // The first flagged profile is the default.
    EXPECT_EQ(list.DefProfile, S("home"));

    EXPECT_TRUE(list.IsInList(S("WORK")));
    EXPECT_FALSE(list.NotInList(S("work")));
    // Whole names are compared, so the beginning of one is not a match.
    EXPECT_TRUE(list.NotInList(S("Wor")));
    // Unknown names are no error: the display name comes back unchanged and the paths are empty.
    // An index past the end gives an empty name, a negative one a null record.
    EXPECT_EQ(list.GetProfileName(S("nobody")), S("nobody"));
    EXPECT_EQ(list.GetPathName(S("nobody")), QString());
    EXPECT_EQ(list.GetFullPath(S("nobody")), QString());
    EXPECT_EQ(list.GetPathName(S("work")), S("<Thunderbird>/Profiles/w"));
    EXPECT_EQ(list.GetPathName(S("home")), S("/data/home/"));
    EXPECT_EQ(list.Name(3), QString());
    EXPECT_EQ(list.Profile(-1), nullptr);

    // SetDefault clears every other flag; a name not listed clears them all.
    list.SetDefault(S("work"));
    EXPECT_EQ(list.GetProfileName(S("Work")), S("Default user"));
    EXPECT_EQ(list.GetProfileName(S("home")), S("home"));
    EXPECT_FALSE(list.Profile(2)->Default);
    list.SetDefault(S("nobody"));
    EXPECT_EQ(list.DefProfile, S("nobody"));
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_FALSE(list.Profile(i)->Default);

    // Paths compare exactly; a trailing "/" does not count; "" never matches.
    struct TPathCase {
        QString Path, Expected;
    };
    // "Profiles/w/" meets the stored "Profiles/w". A different letter case or a mere parent folder
    // is no match, and then the default set before the call stays, which is other.
    const TPathCase paths[] = {
        {S("/data/home"), S("home")}, {S("Profiles/w/"), S("Work")}, {S("profiles/w"), S("other")},
        {S("/data/Home"), S("other")}, {S("Profiles"), S("other")}, {QString(), S("other")},
    };
    // This entry's path is empty, so an empty argument would hit it if equality alone counted; the
    // expected other shows that it does not.
    list.AddProfile(S("nopath"), QString(), S("/x"), true, false);
    for (const TPathCase &c : paths) {
        SCOPED_TRACE(c.Path.toStdString());
        // Set anew each time, since a match in one case would otherwise still be the default in
        // the next.
        list.SetDefault(S("other"));
        list.SetDefaultFromPath(c.Path);
        EXPECT_EQ(list.DefProfile, c.Expected);
    }

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.DefProfile, QString());
}

TEST_F(ProfileListTest, Utf8SequenceInSingleByteText)
{
    struct TCase {
        QString Text;
        bool Expected;
    };
    // fromLatin1 makes one character of each byte, while S decodes UTF-8: C3 BC gives two
    // characters in the former and the single ü in the latter. U+01C3 and U+0180 have the low
    // bytes C3 and 80, which form a two-byte sequence. The literal with a and b is split in two
    // because b is a hex digit and would be read as part of the escape before it.
    const TCase cases[] = {
        {QString(), false},
        {S("plain"), false},
        {S("J\xC3\xBCrgen"), false},                                 // read as UTF-8: one character
        {QString::fromLatin1("J\xC3\xBCrgen"), true},                // the same bytes read as 8-bit text
        {QString::fromLatin1("\xC3"), false},                        // a lead byte alone
        {QString::fromLatin1("a\xC3" "b\xBC"), false},               // not adjacent
        {QString::fromLatin1("\xBC\xC3"), false},                    // the wrong order
        {QString::fromLatin1("x\xE2\x82\xAC"), true},                // a three-byte sequence
        {QString(QChar(0x01C3)) + QChar(0x0180), true},              // only the low bytes count
    };
    for (const TCase &c : cases)
        EXPECT_EQ(HasUtf8Sequence(c.Text), c.Expected) << c.Text.toStdString();
}

TEST_F(ProfileListTest, InstallationDefault)
{
    const QString dir = MakeHome(QStringLiteral("inst"));
    const QString file = dir + QStringLiteral("/installs.ini");
    EXPECT_EQ(ReadInstallDefault(file, S("AB")), QString());
    // [AB] has no Default of its own and must not borrow the one from the section after it. [cd]
    // is asked for as CD, so section names match without case.
    WriteBytes(file, "[AB]\r\nLocked=1\r\n\r\n[cd]\r\nDefault=Profiles/x.default-release\r\n");
    EXPECT_EQ(ReadInstallDefault(file, S("CD")), S("Profiles/x.default-release"));
    EXPECT_EQ(ReadInstallDefault(file, S("AB")), QString());
    EXPECT_EQ(ReadInstallDefault(file, S("EF")), QString());
    // A folder where the file should be reads as no default.
    EXPECT_EQ(ReadInstallDefault(dir, S("CD")), QString());
}

// ---- UpdateProfilesIni ----

class UpdateProfilesIniTest : public ProfileListTest {
protected:
    // Members are initialised in this order, the later ones from the earlier. They are plain
    // copies: a test that changes TbApp has to set both ini paths again.
    QString Home = MakeHome(QStringLiteral("upd"));
    QString TbApp = Home + QLatin1Char('/') + kNative;
    QString ProfilesIni = TbApp + QStringLiteral("profiles.ini");
    QString InstallsIni = TbApp + QStringLiteral("installs.ini");

    // Reads the tree and gives the named profile's record.
    TMailProfile Read(const QString &AName, TTbEncoding *AEnc = nullptr)
    {
        TProfileList list;
        TTbEncoding enc = TTbEncoding::teUtf8;
        EXPECT_TRUE(ReadProfiles(TbApp, list, enc));
        if (AEnc)
            *AEnc = enc;
        // p points into the local list, which ends with this function, so the record is returned
        // as a copy. EXPECT_NE does not stop the test, hence the empty record for a null p.
        const TMailProfile *p = list.Find(AName);
        EXPECT_NE(p, nullptr) << AName.toStdString();
        return p ? *p : TMailProfile();
    }
};

// QByteArray::replace leaves a text without AFrom as it is and says nothing, which would make an
// expectation stale, so its presence is checked first. It replaces each occurrence; callers
// therefore include the section header to hit a single place.
QByteArray Replaced(QByteArray AText, const QByteArray &AFrom, const QByteArray &ATo)
{
    EXPECT_TRUE(AText.contains(AFrom)) << AFrom.toStdString();
    return AText.replace(AFrom, ATo);
}

TEST_F(UpdateProfilesIniTest, OnlyTheProfilesOwnEntryAndTheDefaultsNamingIt)
{
    // Profile0's folder is missing, so the list's first profile comes from
    // Profile1: its position is not its section number.
    const QByteArray profiles = "# kept as it is\n"
                                "[Profile2]\nName=b\nIsRelative=1\nPath=Profiles/b.b\n\n"
                                "[Profile1]\nName=a\nIsRelative=1\nPath=Profiles/a.a\nDefault=1\n\n"
                                "[Profile0]\nName=gone\nIsRelative=1\nPath=Profiles/a.a-gone\n\n"
                                "[InstallAAAA]\nDefault=Profiles/a.a\nLocked=1\n\n"
                                "[InstallBBBB]\nDefault=Profiles/b.b\nLocked=1\n\n"
                                "[General]\nStartWithLastProfile=1\nVersion=2\n";
    // [AAAA] names the same folder with a trailing slash and is to follow the move; [CCCC] differs
    // in one letter's case and is to stay. In profiles.ini above, Profiles/a.a-gone merely begins
    // like the moved path and must stay as well.
    const QByteArray installs = "[AAAA]\r\nDefault=Profiles/a.a/\r\nLocked=1\r\n\r\n"
                                "[BBBB]\r\nDefault=Profiles/b.b\r\nLocked=1\r\n\r\n"
                                "[CCCC]\r\nDefault=profiles/a.a\r\n";
    PutFile(ProfilesIni, profiles);
    PutFile(InstallsIni, installs);
    QDir().mkpath(TbApp + QStringLiteral("Profiles/a.a"));
    QDir().mkpath(TbApp + QStringLiteral("Profiles/b.b"));
    TProfileList list;
    TTbEncoding enc = TTbEncoding::teUtf8;
    ASSERT_TRUE(ReadProfiles(TbApp, list, enc));
    ASSERT_EQ(list.Name(0), S("a"));
    // A reference into the list and no copy: each call updates this record, and the next case
    // starts from the folder the last one left.
    TMailProfile &a = *list.Profile(0);
    ASSERT_EQ(a.Section, S("Profile1"));

    struct TCase {
        const char *Name;
        QString NewDir, Full;
        // OldInstall is kept apart from OldPath because installs.ini starts with the trailing
        // slash; after the first write both files hold the same value.
        QByteArray OldPath, OldInstall, NewPath, OldRel, NewRel;
        bool Relative;
    };
    const QString outside = Root + QStringLiteral("/outside/a");
    // The cases form a chain, from Profiles/a.a to Moved/a.a to outside and back, so their order
    // cannot change without changing the old values. Below the Thunderbird folder the path is
    // stored relative with IsRelative=1, elsewhere absolute with IsRelative=0.
    const TCase cases[] = {
        {"below the Thunderbird folder", TbApp + QStringLiteral("Moved/a.a/"), TbApp + QStringLiteral("Moved/a.a"),
         "Profiles/a.a", "Profiles/a.a/", "Moved/a.a", "IsRelative=1", "IsRelative=1", true},
        {"elsewhere", outside, outside, "Moved/a.a", "Moved/a.a", EncodeFileName(outside), "IsRelative=1",
         "IsRelative=0", false},
        {"back below it", TbApp + QStringLiteral("Profiles/a.a"), TbApp + QStringLiteral("Profiles/a.a"),
         EncodeFileName(outside), EncodeFileName(outside), "Profiles/a.a", "IsRelative=0", "IsRelative=1", true},
    };
    // Carried from case to case, so that a stray change made by an earlier write would still be
    // noticed later.
    QByteArray expProfiles = profiles, expInstalls = installs;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString err, failed;
        ASSERT_TRUE(UpdateProfilesIni(TbApp, enc, a, c.NewDir, err, &failed)) << err.toStdString();
        EXPECT_EQ(err, QString());
        EXPECT_EQ(a.FullPath, c.Full);
        EXPECT_EQ(a.Path, DecodeFileName(c.NewPath));
        EXPECT_EQ(a.Relative, c.Relative);
        EXPECT_EQ(a.Section, S("Profile1"));
        // Only the lines of Profile1, [InstallAAAA] and [AAAA] change.
        const QByteArray head = "[Profile1]\nName=a\n";
        expProfiles = Replaced(expProfiles, head + c.OldRel + "\nPath=" + c.OldPath + "\n",
                               head + c.NewRel + "\nPath=" + c.NewPath + "\n");
        expProfiles = Replaced(expProfiles, "[InstallAAAA]\nDefault=" + c.OldPath + "\n",
                               "[InstallAAAA]\nDefault=" + c.NewPath + "\n");
        expInstalls = Replaced(expInstalls, "[AAAA]\r\nDefault=" + c.OldInstall + "\r\n",
                               "[AAAA]\r\nDefault=" + c.NewPath + "\r\n");
        EXPECT_EQ(ReadBytes(ProfilesIni), expProfiles);
        EXPECT_EQ(ReadBytes(InstallsIni), expInstalls);

        // Read again, the profile is where its data went and still the
        // installation's default.
        TProfileList again;
        // The folder is made here, since a read would drop the profile without it.
        QDir().mkpath(a.FullPath);
        ASSERT_TRUE(ReadProfiles(TbApp, again, enc));
        EXPECT_EQ(again.GetFullPath(S("a")), a.FullPath);
        EXPECT_EQ(again.DefProfile, S("a"));
    }
}

TEST_F(UpdateProfilesIniTest, EncodingAndLineEndsKept)
{
    struct TCase {
        const char *Name;
        QByteArray Profiles;  // holds "Path=x" for profile "m" (section Profile0)
        QByteArray Installs;
        QString NewFolder;    // below the Thunderbird folder
        QByteArray NewValue;  // the bytes of the new Path
        TTbEncoding Encoding;
    };
    // Bytes outside the changed values must survive: FC and C4 in the names, E9 in the Note line,
    // the mark EF BB BF, CRLF or LF, and a last line without an end. In the first case Path=y of
    // the other profile stays as well.
    const TCase cases[] = {
        {"Windows-1252", "[Profile0]\r\nName=M\xFCller\r\nIsRelative=1\r\nPath=x\r\n\r\n[Profile1]\r\nName=\xC4rger\r\nPath=y\r\n"
                         "\r\n[InstallQ]\r\nDefault=x\r\n",
         "[Q]\r\nDefault=x\r\nNote=\xE9t\xE9\r\n", S("neu"), "neu", TTbEncoding::teWindows1252},
        // A folder name is written as its bytes: in an 8-bit file as they
        // are, so Thunderbird finds the folder.
        {"Windows-1252 file, UTF-8 folder name", "[Profile0]\nName=M\xFCller\nPath=x\n\n[InstallQ]\nDefault=x\n",
         "[Q]\nDefault=x\n", S("gr\xC3\xBCn"), "gr\xC3\xBCn", TTbEncoding::teWindows1252},
        {"UTF-8 with mark", "\xEF\xBB\xBF[Profile0]\nName=M\xC3\xBCller\nPath=x\n\n[InstallQ]\nDefault=x\n",
         "\xEF\xBB\xBF[Q]\nDefault=x\n", S("gr\xC3\xBCn"), "gr\xC3\xBCn", TTbEncoding::teUtf8},
        {"UTF-8, last line without end", "[Profile0]\nName=M\xC3\xBCller\nPath=x\n\n[InstallQ]\nDefault=x",
         "[Q]\nDefault=x", S("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9", TTbEncoding::teUtf8},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A home of its own for each case; the two ini paths were built from the old TbApp and
        // have to follow by hand.
        TbApp = MakeHome(QStringLiteral("enc%1").arg(n++)) + QLatin1Char('/') + kNative;
        ProfilesIni = TbApp + QStringLiteral("profiles.ini");
        InstallsIni = TbApp + QStringLiteral("installs.ini");
        PutFile(ProfilesIni, c.Profiles);
        PutFile(InstallsIni, c.Installs);
        QDir().mkpath(TbApp + QStringLiteral("x"));
        QDir().mkpath(TbApp + QStringLiteral("y"));
        TTbEncoding enc;
        TMailProfile m = Read(S("M\xC3\xBCller"), &enc);
        EXPECT_EQ(enc, c.Encoding);
        QString err;
        ASSERT_TRUE(UpdateProfilesIni(TbApp, enc, m, TbApp + c.NewFolder, err)) << err.toStdString();
        // The expected text is the old one with just the values x replaced, so an added IsRelative
        // line or a changed line end would fail.
        EXPECT_EQ(ReadBytes(ProfilesIni), QByteArray(c.Profiles).replace("Path=x", "Path=" + c.NewValue)
                                              .replace("Default=x", "Default=" + c.NewValue));
        EXPECT_EQ(ReadBytes(InstallsIni), QByteArray(c.Installs).replace("Default=x", "Default=" + c.NewValue));
        QDir().mkpath(TbApp + c.NewFolder);
        // This also holds for the 8-bit file with a UTF-8 folder name: the path bytes C3 BC are
        // taken as a file name and lead back to grün, while the profile's name is decoded as
        // Windows-1252.
        EXPECT_EQ(Read(S("M\xC3\xBCller")).FullPath, TbApp + c.NewFolder);
    }
}

TEST_F(UpdateProfilesIniTest, NonUtf8FolderNameFoundAgain)
{
    // A folder whose name is not UTF-8 goes into a UTF-8 file as its bytes;
    // the file then reads as 8-bit text and still names that folder.
    PutFile(ProfilesIni, "[Profile0]\nName=a\nPath=x\n");
    QDir().mkpath(TbApp + QStringLiteral("x"));
    TMailProfile a = Read(S("a"));
    // E9 alone is not valid UTF-8. DecodeFileName turns such bytes into a QString from which
    // EncodeFileName gets them back, so the folder can be passed on as text.
    const QString odd = DecodeFileName(EncodeFileName(TbApp) + "caf\xE9");
    ASSERT_EQ(::mkdir(EncodeFileName(odd).constData(), 0700), 0);
    QString err;
    ASSERT_TRUE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, a, odd, err)) << err.toStdString();
    EXPECT_EQ(ReadBytes(ProfilesIni), QByteArray("[Profile0]\nName=a\nPath=caf\xE9\n"));
    EXPECT_EQ(Read(S("a")).FullPath, odd);
}

TEST_F(UpdateProfilesIniTest, EntryFoundByNameWhenItsSectionChanged)
{
    PutFile(ProfilesIni, "[Profile0]\nName=a\nPath=pa\n\n[Profile1]\nName=b\nPath=pb\n");
    QDir().mkpath(TbApp + QStringLiteral("pa"));
    QDir().mkpath(TbApp + QStringLiteral("pb"));
    TMailProfile b = Read(S("b"));
    ASSERT_EQ(b.Section, S("Profile1"));

    // Thunderbird renumbered its entries since: Profile1 is now a's.
    PutFile(ProfilesIni, "[Profile1]\nName=a\nPath=pa\n\n[Profile0]\nName=B\nPath=pb\n");
    QString err;
    // The stored section says Profile1, but the Name there is now a, so the entry is found by its
    // name instead, B matching b without case. Going by the number alone would send a's profile to
    // nb.
    ASSERT_TRUE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, b, TbApp + QStringLiteral("nb"), err));
    EXPECT_EQ(ReadBytes(ProfilesIni), QByteArray("[Profile1]\nName=a\nPath=pa\n\n[Profile0]\nName=B\nPath=nb\n"));
    EXPECT_EQ(b.Section, S("Profile0"));

    // Gone altogether: a new entry under the first free number, the others
    // untouched.
    PutFile(ProfilesIni, "[Profile0]\nName=a\nPath=pa\n\n[Profile1]\nName=c\nPath=pc\n");
    // Profile0 and Profile1 are taken, so the entry becomes Profile2, after an empty line, with
    // IsRelative=0 because the folder lies outside TbApp.
    ASSERT_TRUE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, b, Root + QStringLiteral("/abs"), err));
    EXPECT_EQ(ReadBytes(ProfilesIni), QByteArray("[Profile0]\nName=a\nPath=pa\n\n[Profile1]\nName=c\nPath=pc\n\n"
                                                 "[Profile2]\nName=b\nIsRelative=0\nPath=") +
                                          EncodeFileName(Root) + "/abs\n");
    EXPECT_EQ(b.Section, S("Profile2"));
    // ... also relative, after a last line without its end.
    PutFile(ProfilesIni, "[Profile0]\nName=a\nPath=pa");
    // b still says Profile2, which this file lacks; the lowest free number, 1, is used. The
    // unfinished line gets its end first, otherwise the new header would be glued to Path=pa.
    ASSERT_TRUE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, b, TbApp + QStringLiteral("nb"), err));
    EXPECT_EQ(ReadBytes(ProfilesIni), QByteArray("[Profile0]\nName=a\nPath=pa\n\n[Profile1]\nName=b\nIsRelative=1\nPath=nb\n"));
    EXPECT_EQ(b.Section, S("Profile1"));

    // A section without Name is the profile "default-release".
    PutFile(ProfilesIni, "[Profile0]\nPath=d\nDefault=1\n");
    // Built by hand with the name that a read gives to a section without Name, so the entry still
    // counts as this profile's.
    TMailProfile d(S("default-release"), S("d"), TbApp + QStringLiteral("d"), true, true, S("Profile0"));
    ASSERT_TRUE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, d, TbApp + QStringLiteral("e"), err));
    // Neither a Name nor an IsRelative line is added to an entry that already exists.
    EXPECT_EQ(ReadBytes(ProfilesIni), QByteArray("[Profile0]\nPath=e\nDefault=1\n"));
}

TEST_F(UpdateProfilesIniTest, EightBitFileThatCannotHoldTheNewEntryIsRefused)
{
    // The profile's entry is gone, so a new one with its Name is due. "\xC5\x81"
    // has no Windows-1252 byte; "\xC3\x86" has.
    struct TCase {
        const char *Name;
        QByteArray Profiles;
        TTbEncoding ReadAs; // how the profile's list was read
        QString Profile;
        bool Written;
        QByteArray NewEntry; // appended when written
    };
    // The first file holds FC and E9 where they are not valid UTF-8, so it counts as 8-bit
    // although ReadAs says UTF-8. The second is plain ASCII and could be either; there ReadAs
    // decides. In the third, Æ and ø become the single bytes C6 and F8, and the new lines take
    // their CRLF from the file.
    const TCase cases[] = {
        {"8-bit file with raw bytes in other Paths", "[Profile0]\r\nName=M\xFCller\r\nPath=caf\xE9\r\n",
         TTbEncoding::teUtf8, S("\xC5\x81ukasz"), false, {}},
        {"plain ASCII file last read as 8-bit", "[Profile0]\nName=a\nPath=pa\n", TTbEncoding::teWindows1252,
         S("\xC5\x81ukasz"), false, {}},
        {"a name the code page holds", "[Profile0]\r\nName=M\xFCller\r\nPath=caf\xE9\r\n", TTbEncoding::teUtf8,
         S("\xC3\x86r\xC3\xB8"), true, "\r\n[Profile1]\r\nName=\xC6r\xF8\r\nIsRelative=1\r\nPath=nl\r\n"},
    };
    const QByteArray installs = "[Q]\nDefault=l\n";
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        PutFile(ProfilesIni, c.Profiles);
        PutFile(InstallsIni, installs);
        // Profile1 is not in the files, and Path l is what [Q] names, so a successful update has
        // to change that Default as well.
        TMailProfile p(c.Profile, S("l"), TbApp + QStringLiteral("l"), true, false, S("Profile1"));
        QString err, failed;
        EXPECT_EQ(UpdateProfilesIni(TbApp, c.ReadAs, p, TbApp + QStringLiteral("nl"), err, &failed), c.Written);
        // The record gets the new folder even when the write is refused, as it says where the data
        // lies.
        EXPECT_EQ(p.FullPath, TbApp + QStringLiteral("nl"));
        if (c.Written) {
            EXPECT_EQ(err, QString());
            EXPECT_EQ(ReadBytes(ProfilesIni), c.Profiles + c.NewEntry);
            EXPECT_EQ(ReadBytes(InstallsIni), QByteArray("[Q]\nDefault=nl\n"));
        } else {
            EXPECT_EQ(failed, ProfilesIni);
            EXPECT_TRUE(err.contains(S("\xC5\x81"))) << err.toStdString();
            // Neither file changes, and no temporary file is left beside them.
            EXPECT_EQ(ReadBytes(ProfilesIni), c.Profiles);
            EXPECT_EQ(ReadBytes(InstallsIni), installs);
            EXPECT_EQ(QDir(TbApp).entryList(QDir::Files | QDir::Hidden),
                      (QStringList{S("installs.ini"), S("profiles.ini")}));
        }
    }
}

TEST_F(UpdateProfilesIniTest, NothingWrittenWithoutAChange)
{
    PutFile(ProfilesIni, "[Profile0]\nName=a\nPath=pa\n");
    PutFile(InstallsIni, "[Q]\nDefault=pa\n");
    QDir().mkpath(TbApp + QStringLiteral("pa"));
    TMailProfile a = Read(S("a"));
    struct stat before {}, beforeInst {}, after {}, afterInst {};
    ASSERT_EQ(::stat(EncodeFileName(ProfilesIni).constData(), &before), 0);
    ASSERT_EQ(::stat(EncodeFileName(InstallsIni).constData(), &beforeInst), 0);
    QString err;
    // Without its slash pa/ equals the stored pa, so there is nothing to change and the call still
    // succeeds.
    ASSERT_TRUE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, a, TbApp + QStringLiteral("pa/"), err));
    ASSERT_EQ(::stat(EncodeFileName(ProfilesIni).constData(), &after), 0);
    ASSERT_EQ(::stat(EncodeFileName(InstallsIni).constData(), &afterInst), 0);
    // A replaced file would have a new inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(afterInst.st_ino, beforeInst.st_ino);
}

TEST_F(UpdateProfilesIniTest, FailedWriteKeepsTheFiles)
{
    const QByteArray profiles = "[Profile0]\nName=a\nPath=pa\n\n[InstallQ]\nDefault=pa\n";
    const QByteArray installs = "[Q]\nDefault=pa\n";
    PutFile(ProfilesIni, profiles);
    PutFile(InstallsIni, installs);
    QDir().mkpath(TbApp + QStringLiteral("pa"));
    // Kept const as the starting point: a failed update also changes the record it is given, so
    // each attempt works on a fresh copy.
    const TMailProfile a = Read(S("a"));

    // A profiles.ini without write permission is not replaced (not even by
    // root); neither is installs.ini touched then.
    ASSERT_EQ(::chmod(EncodeFileName(ProfilesIni).constData(), 0444), 0);
    TMailProfile copy = a;
    QString err, failed;
    EXPECT_FALSE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, copy, TbApp + QStringLiteral("pb"), err, &failed));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(failed, ProfilesIni);
    EXPECT_EQ(copy.FullPath, TbApp + QStringLiteral("pb"));
    EXPECT_EQ(ReadBytes(ProfilesIni), profiles);
    EXPECT_EQ(ReadBytes(InstallsIni), installs);
    ASSERT_EQ(::chmod(EncodeFileName(ProfilesIni).constData(), 0644), 0);

    // installs.ini failing is reported with its name; profiles.ini, written
    // first, already names the folder the data went to.
    ASSERT_EQ(::chmod(EncodeFileName(InstallsIni).constData(), 0444), 0);
    // The first attempt left pb in copy, while the files still name pa.
    copy = a;
    EXPECT_FALSE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, copy, TbApp + QStringLiteral("pb"), err, &failed));
    EXPECT_EQ(failed, InstallsIni);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(ReadBytes(InstallsIni), installs);
    // The first file is not rolled back when the second one fails.
    EXPECT_EQ(ReadBytes(ProfilesIni), QByteArray("[Profile0]\nName=a\nPath=pb\n\n[InstallQ]\nDefault=pb\n"));
    ASSERT_EQ(::chmod(EncodeFileName(InstallsIni).constData(), 0644), 0);

    // A folder the user may not write: no file changes, nothing is left
    // beside them.
    PutFile(ProfilesIni, profiles);
    // Changing permissions needs ownership, and root passes over a folder's missing write
    // permission; so the tree is handed over and the attempt runs without privileges.
    test::ChownTree(Root);
    test::RunUnprivileged([&] {
        // Replacing a file needs a new name in its folder, so the missing write permission there
        // is enough to make it fail.
        ASSERT_EQ(::chmod(EncodeFileName(TbApp).constData(), 0555), 0);
        TMailProfile c = a;
        QString e, f;
        EXPECT_FALSE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, c, TbApp + QStringLiteral("pc"), e, &f));
        EXPECT_EQ(f, ProfilesIni);
        EXPECT_FALSE(e.isEmpty());
        EXPECT_EQ(ReadBytes(ProfilesIni), profiles);
        ::chmod(EncodeFileName(TbApp).constData(), 0755);
    });
    EXPECT_EQ(QDir(TbApp).entryList(QDir::Files | QDir::Hidden),
              (QStringList{S("installs.ini"), S("profiles.ini")}));

    // profiles.ini gone: nothing is made up.
    QFile::remove(ProfilesIni);
    // Unlike a missing entry, which is added, a missing profiles.ini makes the call fail and is
    // not created.
    copy = a;
    EXPECT_FALSE(UpdateProfilesIni(TbApp, TTbEncoding::teUtf8, copy, TbApp + QStringLiteral("pb"), err, &failed));
    EXPECT_EQ(failed, ProfilesIni);
    EXPECT_FALSE(QFileInfo::exists(ProfilesIni));
}

} // namespace
} // namespace vl::MvMain
