/*
 * Checks how the program finds its own folders: program, data, settings, log and temporary folder,
 * the INI file and the Thunderbird profile. The functions under test read globals such as
 * ProgramPath and SettingsFolder, environment variables and the user registry file, so a test sets
 * these up, calls a function and compares the path. Files are created in a temporary folder made
 * for the test, or below the application data folder and then removed. Tests that replace
 * ProgramPath put it back themselves; the fixture restores the other shared state.
 */
#include "core/ProgramEnv.h"

#include "common/TestUtils.h"
#include "core/Registry.h"
#include "core/Settings.h"
#include "platform/System.h"
#include "VelkorInstallDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vl {
namespace {

// Built from the constants of the program, so the tests write the registry value under the name
// the program reads.
const QString kKey = QString::fromUtf8(kIniPathKey);
const QString kValue = QString::fromUtf8(kIniPathValue);

// Shared start for the folder tests: no registry file, a fresh temporary folder and a guarded
// environment. The settings globals are cleared afterwards, because they outlive the test.
class ProgramEnvTest : public testing::Test {
protected:
    // A registry file left behind could hold an IniPath, which would override the default settings
    // folder.
    void SetUp() override { QFile::remove(RegistryFileName(TRegistryRoot::rrCurrentUser)); }
    void TearDown() override
    {
        QFile::remove(RegistryFileName(TRegistryRoot::rrCurrentUser));
        VlSettings.Directories.LogDir.clear();
        SettingsFolder.clear();
    }

    // Initialised before a test body can change the environment, so it keeps the original folder
    // even after a test unsets XDG_CONFIG_HOME.
    QString AppData = qEnvironmentVariable("XDG_CONFIG_HOME");
    QString Dir = test::MakeTempDir(QStringLiteral("env"));
    // Naming the variables without values leaves them as they are but has them restored with the
    // fixture. Tests can therefore call qputenv and qunsetenv on them without tidying up.
    test::TScopedEnv Env{"XDG_CONFIG_HOME", "HOME", "TMPDIR"};
};

TEST_F(ProgramEnvTest, ProgramFolderAndNameComeFromTheExecutable)
{
    // On Linux this link leads to the running executable. canonicalPath() resolves it and drops
    // the file name, which leaves the folder without a final "/".
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    EXPECT_EQ(ProgramPath, exe.canonicalPath() + QLatin1Char('/'));
    EXPECT_EQ(ProgramName, QStringLiteral("test_core"));
    EXPECT_EQ(ProgramFilesDirectory() + QLatin1Char('/'), QFileInfo(exe.canonicalPath()).path() + QLatin1Char('/'));
}

// Schedules store the command as installed: the lower-case link that leads
// to the program (beside it, or on PATH), else the program itself.
TEST_F(ProgramEnvTest, ProgramCommandIsTheInstalledLink)
{
    // ProgramPath is global and not restored by TearDown, hence the copy that is written back at
    // the end.
    const QString saved = ProgramPath;
    const QString bin = Dir + QStringLiteral("/bin/");
    const QString path = Dir + QStringLiteral("/path/");
    QDir().mkpath(bin);
    QDir().mkpath(path);
    test::WriteBytes(bin + QStringLiteral("Velkor"), "#!/bin/sh\n");
    test::WriteBytes(bin + QStringLiteral("Other"), "#!/bin/sh\n");
    // A link counts if it leads to the program itself, not merely because it has the right name:
    // "velkor" pointing to "Other" is passed over and the program's own path is stored. The
    // relative target "Velkor" is resolved from the folder that holds the link.
    const struct {
        const char *Label;
        QString Link;   // a link made for the case ...
        QString Target; // ... to this file
        QString Expected;
    } cases[] = {
        {"no link", QString(), QString(), bin + QStringLiteral("Velkor")},
        {"link beside", bin + QStringLiteral("velkor"), QStringLiteral("Velkor"), bin + QStringLiteral("velkor")},
        {"link on PATH", path + QStringLiteral("velkor"), bin + QStringLiteral("Velkor"), path + QStringLiteral("velkor")},
        {"link to another program", bin + QStringLiteral("velkor"), QStringLiteral("Other"), bin + QStringLiteral("Velkor")},
    };
    // PATH holds just the test's folder, so a copy of the program installed on the machine cannot
    // be found.
    Env.Set("PATH", path.toUtf8());
    ProgramPath = bin;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        // Both links go before each case; a link left from "link beside" would otherwise still be
        // there in the later cases.
        QFile::remove(bin + QStringLiteral("velkor"));
        QFile::remove(path + QStringLiteral("velkor"));
        if (!c.Link.isEmpty()) {
            // Uses the system call directly so that the target text is stored as given, relative
            // or absolute.
            ASSERT_EQ(::symlink(c.Target.toUtf8().constData(), c.Link.toUtf8().constData()), 0);
        }
        EXPECT_EQ(ProgramCommand(QStringLiteral("Velkor")), c.Expected);
    }
    ProgramPath = saved;
}

// The data of an installation lies in share/velkor beside bin; a program
// folder without one keeps its data beside the program.
TEST_F(ProgramEnvTest, DataFolderOfAnInstallationOrBesideTheProgram)
{
    const QString saved = ProgramPath;
    ProgramPath = Dir + QStringLiteral("/usr/bin/");
    QDir().mkpath(ProgramPath);
    // Asked twice around the creation of the share folder: the answer depends on what exists at
    // the time of the call, not on the name of the program folder.
    EXPECT_EQ(ProgramDataFolder(), ProgramPath);
    QDir().mkpath(Dir + QStringLiteral("/usr/share/velkor"));
    EXPECT_EQ(ProgramDataFolder(), Dir + QStringLiteral("/usr/share/velkor/"));
    ProgramPath = saved;
}

TEST_F(ProgramEnvTest, SettingsFolderChoice)
{
    // Starts with a value that the next call must not return, so the check below proves that the
    // call sets it.
    TIniLoc loc = TIniLoc::ilCommand;
    // No IniPath: the default folder below application data.
    EXPECT_EQ(ChooseSettingsFolder(false, loc), AppData + QStringLiteral("/Velkor6/"));
    EXPECT_EQ(loc, TIniLoc::ilNormal);

    // An absolute IniPath wins over the default.
    const QString own = Dir + QStringLiteral("/own");
    ASSERT_TRUE(WriteRegistryString(TRegistryRoot::rrCurrentUser, kKey, kValue, own));
    // The reader returns the stored text unchanged; ChooseSettingsFolder adds the final "/".
    EXPECT_EQ(ReadIniPathFromRegistry(QStringLiteral("Velkor6/")), own);
    EXPECT_EQ(ChooseSettingsFolder(false, loc), own + QLatin1Char('/'));
    EXPECT_EQ(loc, TIniLoc::ilRegistry);

    // A relative one lies below application data.
    ASSERT_TRUE(WriteRegistryString(TRegistryRoot::rrCurrentUser, kKey, kValue, QStringLiteral("Mine/Set")));
    EXPECT_EQ(ChooseSettingsFolder(false, loc), AppData + QStringLiteral("/Mine/Set/"));
    EXPECT_EQ(loc, TIniLoc::ilRegistry);

    // A program on a USB drive keeps its settings with it.
    EXPECT_EQ(ChooseSettingsFolder(true, loc), ProgramPath);
    EXPECT_EQ(loc, TIniLoc::ilNormal);

    // Without $HOME (a service, `env -i`) the account's home folder holds the
    // settings, never the program's folder.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    const QString account = AccountHomeDirectory();
    // Some accounts, such as those of containers or services, have no home or "/" as their home.
    // The expected paths below would not apply to them, so the block is skipped there.
    if (!account.isEmpty() && account != QLatin1String("/")) {
        EXPECT_EQ(AppDataDirectory(), account + QStringLiteral("/.config"));
        EXPECT_EQ(UserSettingsDirectory(QStringLiteral("Velkor6/"), false), account + QStringLiteral("/.config/Velkor6/"));
        QString settings, docs, progFiles;
        GetDefaultFolders(settings, docs, progFiles);
        EXPECT_EQ(settings, account + QStringLiteral("/.config/Velkor6/"));
        EXPECT_EQ(docs, account + QStringLiteral("/Documents/"));
        // The documents folder the user's user-dirs.dirs names.
        const QString config = Dir + QStringLiteral("/cfg");
        // HOME is unset here, so the "$HOME" inside this file has to be replaced by the account's
        // home folder.
        test::PutFile(config + QStringLiteral("/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        EXPECT_EQ(DocumentsDirectory(), account + QStringLiteral("/Dokumente"));
        // Has to be unset again: a set XDG_CONFIG_HOME would supply an application data folder and
        // hide the case of HOME being "/".
        qunsetenv("XDG_CONFIG_HOME");
    }

    // An account without a home of its own: a program run from its own
    // folder keeps its settings beside itself.
    qputenv("HOME", "/");
    EXPECT_EQ(AppDataDirectory(), QString());
    EXPECT_EQ(UserSettingsDirectory(QStringLiteral("Velkor6/"), true), ProgramPath);
    EXPECT_EQ(ChooseSettingsFolder(false, loc), ProgramPath);
    QString settings, docs, progFiles;
    GetDefaultFolders(settings, docs, progFiles);
    EXPECT_EQ(settings, ProgramPath);
    EXPECT_EQ(docs, QString());
}

// An installed program never writes into its installation folder, not even
// when the home folder is missing or cannot take the settings.
TEST_F(ProgramEnvTest, InstalledProgramKeepsNoSettingsBesideItself)
{
    const QString saved = ProgramPath;
    const QString bin = Dir + QStringLiteral("/usr/bin/");
    QDir().mkpath(bin);
    // VL_DATA_FROM_BIN is relative to the bin folder; cleanPath() resolves its steps before the
    // folder is made.
    QDir().mkpath(QDir::cleanPath(bin + QStringLiteral(VL_DATA_FROM_BIN)));
    ProgramPath = bin;
    // Without a share folder the program would count as not installed and might keep settings
    // beside itself, so the checks below would test the wrong case.
    ASSERT_FALSE(InstallationShareFolder().isEmpty());
    qunsetenv("XDG_CONFIG_HOME");

    // A home that is a plain file: the folder cannot be made.
    test::WriteBytes(Dir + QStringLiteral("/home"), "x");
    qputenv("HOME", (Dir + QStringLiteral("/home")).toUtf8());
    // The path comes back although the folder cannot be created. Returning the program's folder
    // instead would hide the failure and mix settings into the installation.
    EXPECT_EQ(UserSettingsDirectory(QStringLiteral("Velkor6/"), true), Dir + QStringLiteral("/home/.config/Velkor6/"));
    // A home of "/": where XDG puts it, never beside the program (not made
    // here: the test must not write into "/").
    qputenv("HOME", "/");
    EXPECT_EQ(UserSettingsDirectory(QStringLiteral("Velkor6/"), false), QStringLiteral("/.config/Velkor6/"));
    TIniLoc loc = TIniLoc::ilNormal;
    EXPECT_EQ(ChooseSettingsFolder(false, loc), QStringLiteral("/.config/Velkor6/"));
    ProgramPath = saved;
}

TEST_F(ProgramEnvTest, IniFileNamedOnTheCommandLine)
{
    const QString settings = Dir + QStringLiteral("/settings/");
    // The current folder belongs to the whole process. It is moved to Dir because a relative
    // argument may be resolved against it, and moved back at the end.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Dir));
    // A name without a "/" goes to the settings folder, but one with a "/" is taken from the
    // current folder: "other" and "sub/x" end up in different places. A final "/" means a folder
    // and gets the default file name; ".ini" is added where there is no extension, so "my.cfg"
    // stays.
    const struct {
        QString arg, file;
    } cases[] = {
        {ProgramPath + QStringLiteral("test_core.ini"), ProgramPath + QStringLiteral("test_core.ini")}, // /portable
        {Dir + QStringLiteral("/a/"), Dir + QStringLiteral("/a/test_core.ini")},
        {Dir + QStringLiteral("/b/my"), Dir + QStringLiteral("/b/my.ini")},
        {Dir + QStringLiteral("/b/my.cfg"), Dir + QStringLiteral("/b/my.cfg")},
        {QStringLiteral("other"), settings + QStringLiteral("other.ini")},
        {QStringLiteral("sub/x"), Dir + QStringLiteral("/sub/x.ini")},
    };
    for (const auto &c : cases) {
        TIniLoc loc = TIniLoc::ilNormal;
        EXPECT_EQ(ChooseIniFileName(settings, c.arg, loc), c.file) << c.arg.toStdString();
        EXPECT_EQ(loc, TIniLoc::ilCommand);
        // Choosing the file also creates its folder, though not the file, so settings can be saved
        // there straight away.
        EXPECT_TRUE(QFileInfo(QFileInfo(c.file).path()).isDir()) << c.arg.toStdString();
    }
    // A folder that cannot be created falls back to the settings folder.
    test::WriteBytes(Dir + QStringLiteral("/plain"), "x");
    TIniLoc loc = TIniLoc::ilNormal;
    EXPECT_EQ(ChooseIniFileName(settings, Dir + QStringLiteral("/plain/x.ini"), loc), settings + QStringLiteral("test_core.ini"));
    QDir::setCurrent(cwd);
}

TEST_F(ProgramEnvTest, DefaultIniIsImportedFromThePreviousVersion)
{
    // The older version's folder lies beside the new one, below the same application data folder.
    QDir().mkpath(AppData + QStringLiteral("/Velkor5"));
    test::WriteBytes(AppData + QStringLiteral("/Velkor5/test_core.ini"), "[Config]\r\nold=1\r\n");
    TIniLoc loc = TIniLoc::ilCommand;
    const QString settings = AppData + QStringLiteral("/Velkor6/");
    // The empty argument means that no file was named, which is the case that triggers the import.
    // The copy has to exist when the call returns, with its "\r\n" line ends unchanged.
    const QString ini = ChooseIniFileName(settings, QString(), loc);
    EXPECT_EQ(ini, settings + QStringLiteral("test_core.ini"));
    EXPECT_EQ(test::ReadBytes(ini), QByteArray("[Config]\r\nold=1\r\n"));

    // An existing file is never replaced, not even by a newer old one.
    test::WriteBytes(ini, "new");
    test::WriteBytes(AppData + QStringLiteral("/Velkor5/test_core.ini"), "newer old");
    ImportPreviousVersionFile(AppData, ini);
    EXPECT_EQ(test::ReadBytes(ini), QByteArray("new"));
    // These files lie below AppData, which other tests use too, not in the temporary folder of
    // this test.
    QFile::remove(ini);
    QFile::remove(AppData + QStringLiteral("/Velkor5/test_core.ini"));
}

TEST_F(ProgramEnvTest, VersionCaptionKeepsTheLeadingParts)
{
    const struct {
        int parts;
        // Asking for more parts than the version has gives what there is: four parts of "6.3.24"
        // still yield three.
        const char *caption;
    } cases[] = {{1, "Version 6"}, {2, "Version 6.3"}, {3, "Version 6.3.24"}, {4, "Version 6.3.24"}};
    for (const auto &c : cases)
        EXPECT_EQ(VersionCaption(QStringLiteral("6.3.24"), c.parts), QString::fromUtf8(c.caption));
}

TEST_F(ProgramEnvTest, CaptionWithVersionUsesTheDefaults)
{
    QString date, caption;
    // The last argument cuts "6.0.1" to two parts. The call also fills the global ProgramInfo, and
    // date and caption are output parameters.
    ProgramCaptionWithVersion(QStringLiteral("Velkor"), QStringLiteral("6.0.1"), QStringLiteral("(c)"), date, caption, 2);
    EXPECT_EQ(caption, QStringLiteral("Velkor (Version 6.0)"));
    EXPECT_EQ(ProgramInfo.InternalName, QStringLiteral("Velkor"));
    EXPECT_FALSE(date.isEmpty());
}

// Returns the file type and permission bits, or 0 on failure, which then fails the S_ISDIR check.
// lstat looks at the path itself, so a symlink to a folder is not mistaken for a folder.
unsigned ModeOf(const QString &Path)
{
    struct stat st {};
    return lstat(QFile::encodeName(Path).constData(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(ProgramEnvTest, TemporaryFolderIsPrivateToTheUser)
{
    test::TScopedEnv runtimeEnv{"XDG_RUNTIME_DIR"};
    // The user ID in the name keeps users apart when they share one temporary folder.
    const QString perUser = QStringLiteral("velkor-%1").arg(getuid());
    const QString runtime = Dir + QStringLiteral("/run");
    ASSERT_EQ(mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
    const QString open = Dir + QStringLiteral("/open");
    ASSERT_EQ(mkdir(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_EQ(mkdir(QFile::encodeName(Dir + QStringLiteral("/notafolder")).constData(), 0755), 0);
    // A plain file occupies the name of the user's folder, so this TMPDIR has to be refused and
    // the runtime folder takes over.
    test::WriteBytes(Dir + QStringLiteral("/notafolder/") + perUser, "x");
    ASSERT_EQ(mkdir(QFile::encodeName(open + QLatin1Char('/') + perUser).constData(), 0777), 0);
    // mkdir applies the umask, so a mask of 022 would turn 0777 into 0755. chmod sets the bits
    // exactly and makes the folder really open to others.
    chmod(QFile::encodeName(open + QLatin1Char('/') + perUser).constData(), 0777);
    // TMPDIR comes first and the runtime folder is the fallback. The last case differs from a
    // refusal: a folder owned by the user but open to others is kept and narrowed from 0777 to
    // 0700.
    const struct {
        const char *Name;
        QString Runtime, Tmp, Expected;
    } cases[] = {
        {"TMPDIR before the runtime folder", runtime, Dir, Dir + QLatin1Char('/') + perUser + QLatin1Char('/')},
        {"runtime folder when the one in TMPDIR is refused", runtime, Dir + QStringLiteral("/notafolder"),
         runtime + QStringLiteral("/velkor/tmp/")},
        {"no runtime folder", QString(), Dir, Dir + QLatin1Char('/') + perUser + QLatin1Char('/')},
        {"relative runtime folder", QStringLiteral("run"), Dir, Dir + QLatin1Char('/') + perUser + QLatin1Char('/')},
        {"runtime folder missing", Dir + QStringLiteral("/none"), Dir, Dir + QLatin1Char('/') + perUser + QLatin1Char('/')},
        {"own folder open to others", QString(), open, open + QLatin1Char('/') + perUser + QLatin1Char('/')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", c.Runtime.toUtf8());
        qputenv("TMPDIR", c.Tmp.toUtf8());
        QString error;
        EXPECT_EQ(TryProgramTempDir(error), c.Expected) << error.toStdString();
        // Both entry points must agree; they differ in how they report a failure, by an error text
        // or by an exception.
        EXPECT_EQ(GetProgramTempDir(), c.Expected);
        const unsigned mode = ModeOf(c.Expected);
        EXPECT_TRUE(S_ISDIR(mode));
        // Masking with 0777 leaves the permission bits alone. Exactly 0700 is required in each
        // case, also for a folder that existed before.
        EXPECT_EQ(mode & 0777, 0700u);
    }
}

TEST_F(ProgramEnvTest, TemporaryFolderRefusesOneNotOurs)
{
    test::TScopedEnv runtimeEnv{"XDG_RUNTIME_DIR"};
    // With a runtime folder available the refusal would be hidden by the fallback.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString perUser = QStringLiteral("velkor-%1").arg(getuid());
    const QString planted = Dir + QStringLiteral("/planted");
    const QString own = Dir + QStringLiteral("/own");
    const QString linked = Dir + QStringLiteral("/linked");
    const QString file = Dir + QStringLiteral("/file");
    for (const QString &d : {planted, own, linked, file})
        ASSERT_EQ(mkdir(QFile::encodeName(d).constData(), 0755), 0);
    // This folder would be accepted if TMPDIR named its parent. When it is reached through the
    // link in "linked", the link alone can be the reason for the refusal.
    ASSERT_EQ(mkdir(QFile::encodeName(own + QLatin1Char('/') + perUser).constData(), 0700), 0);
    ASSERT_EQ(symlink(QFile::encodeName(own + QLatin1Char('/') + perUser).constData(),
                      QFile::encodeName(linked + QLatin1Char('/') + perUser).constData()),
              0);
    test::WriteBytes(file + QLatin1Char('/') + perUser, "x");
    // Giving a folder to another user takes root rights, so that case is set up and run just for
    // root.
    const bool root = geteuid() == 0;
    if (root) {
        const QByteArray theirs = QFile::encodeName(planted + QLatin1Char('/') + perUser);
        ASSERT_EQ(mkdir(theirs.constData(), 0700), 0);
        ASSERT_EQ(chmod(theirs.constData(), 0777), 0);
        ASSERT_EQ(chown(theirs.constData(), test::kNobodyUid, test::kNobodyGid), 0);
    }
    const struct {
        const char *Name;
        QString Tmp;
    } cases[] = {
        {"another user's folder", planted},
        {"symlink to an own private folder", linked},
        {"a file", file},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Tmp == planted && !root) {
            std::cout << "[ SKIPPED  ] another user's folder: needs root to plant it" << std::endl;
            continue;
        }
        qputenv("TMPDIR", c.Tmp.toUtf8());
        QString error;
        EXPECT_TRUE(TryProgramTempDir(error).isEmpty());
        // The message has to name the folder, or the user could not tell which setting to change.
        EXPECT_TRUE(error.contains(c.Tmp)) << error.toStdString();
        EXPECT_THROW(GetProgramTempDir(), ETempFolderError);
        // Nothing falls back to the shared folder itself.
        EXPECT_THROW(ChooseTempFolder(QString()), ETempFolderError);
    }
    // Another user's folder is refused as it is, never narrowed.
    if (root) {
        // The mode is still the one set above. Narrowing would have changed it to 0700, as happens
        // with the user's own open folder.
        EXPECT_EQ(ModeOf(planted + QLatin1Char('/') + perUser) & 0777, 0777u);
    }
}

TEST_F(ProgramEnvTest, ChosenFolders)
{
    test::WriteBytes(Dir + QStringLiteral("/plain"), "x");
    // Neither "p" nor "q" exists yet, so the whole chain has to be created.
    EXPECT_EQ(ChooseFolder(Dir + QStringLiteral("/p/q"), QStringLiteral("/fb")), Dir + QStringLiteral("/p/q"));
    EXPECT_TRUE(QFileInfo(Dir + QStringLiteral("/p/q")).isDir());
    // A settings folder: made for its owner alone, whatever the umask.
    EXPECT_EQ(ModeOf(Dir + QStringLiteral("/p/q")) & 0777, 0700u);
    // "plain" is a file and cannot hold "q", so the fallback is returned as given, without a final
    // "/".
    EXPECT_EQ(ChooseFolder(Dir + QStringLiteral("/plain/q"), QStringLiteral("/fb")), QStringLiteral("/fb"));
    EXPECT_EQ(ChooseFolder(QString(), Dir), Dir);
}

TEST_F(ProgramEnvTest, LogFolderOrder)
{
    // Tests the order from the weakest source upwards: application data, then the settings folder,
    // then the log folder of the settings. Each assignment has to override the source before it,
    // so none is cleared in between. The result gets a final "/" even where the source has none.
    EXPECT_EQ(GetLogFolder(), AppData + QLatin1Char('/'));
    SettingsFolder = QStringLiteral("/s");
    EXPECT_EQ(GetLogFolder(), QStringLiteral("/s/"));
    VlSettings.Directories.LogDir = QStringLiteral("/logs");
    EXPECT_EQ(GetLogFolder(), QStringLiteral("/logs/"));
}

TEST_F(ProgramEnvTest, ThunderbirdFolderIsTheFirstHoldingProfilesIni)
{
    const QString native = QStringLiteral(".thunderbird/");
    const QString flatpak = QStringLiteral(".var/app/org.mozilla.Thunderbird/.thunderbird/");
    const QString snap = QStringLiteral("snap/thunderbird/common/.thunderbird/");
    // The two lists separate folders in use from folders that merely exist. An empty native folder
    // must not win over a flatpak folder with profiles.ini, but native is the answer when no
    // folder has the file.
    struct TCase {
        const char *Name;
        QStringList WithIni;    // folders below home holding profiles.ini
        QStringList WithoutIni; // folders that exist but hold none
        QString Expected;
    };
    const TCase cases[] = {
        {"none", {}, {}, native},
        {"native", {native}, {}, native},
        {"flatpak only", {flatpak}, {}, flatpak},
        {"snap only", {snap}, {}, snap},
        {"native and flatpak", {native, flatpak}, {}, native},
        {"flatpak and snap", {snap, flatpak}, {}, flatpak},
        {"empty native folder, flatpak in use", {flatpak}, {native}, flatpak},
        {"only empty folders", {}, {native, snap}, native},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a home of its own, "home0", "home1" and so on, since a profiles.ini from
        // one case would change the answer of the next.
        const QString home = Dir + QStringLiteral("/home") + QString::number(n++);
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
        for (const QString &folder : c.WithIni)
            test::PutFile(home + QLatin1Char('/') + folder + QStringLiteral("profiles.ini"), "[General]\n");
        for (const QString &folder : c.WithoutIni)
            QDir().mkpath(home + QLatin1Char('/') + folder);
        EXPECT_EQ(ThunderbirdAppFolder(), home + QLatin1Char('/') + c.Expected);
    }

    // A folder named profiles.ini is no file Thunderbird could read.
    const QString home = Dir + QStringLiteral("/dirini");
    QDir().mkpath(home + QLatin1Char('/') + native + QStringLiteral("profiles.ini"));
    // The file is empty on purpose: its existence decides, not its content.
    test::PutFile(home + QLatin1Char('/') + snap + QStringLiteral("profiles.ini"), "");
    qputenv("HOME", home.toUtf8());
    EXPECT_EQ(ThunderbirdAppFolder(), home + QLatin1Char('/') + snap);
}

// A fake sysfs: dev/block/<major:minor of Dir> links to the device folder.
class UsbDriveTest : public ProgramEnvTest {
protected:
    // Passed to IsOnUsbDrive as the root of the device tree, so the answer does not depend on the
    // real disks of the machine.
    QString Sys = test::MakeTempDir(QStringLiteral("sys"));

    // Makes Dir appear to lie on the given device. Both calls with a partition and without one are
    // supported; a later call redirects the link, so one test can move Dir from device to device.
    void LinkDevice(const QString &devicePath, bool partition, const char *removable)
    {
        const QString dev = Sys + QStringLiteral("/devices/") + devicePath;
        QDir().mkpath(dev);
        // In sysfs the "removable" file belongs to the whole disk, the parent folder of a
        // partition: for ".../sdb/sdb1" it is written into ".../sdb".
        const QString disk = partition ? QFileInfo(dev).path() : dev;
        if (partition)
            test::WriteBytes(dev + QStringLiteral("/partition"), "1\n");
        test::WriteBytes(disk + QStringLiteral("/removable"), removable);
        // The link is named after the device number of the file system that really holds Dir,
        // because the lookup starts from the same number.
        struct stat st {};
        ASSERT_EQ(::stat(Dir.toUtf8().constData(), &st), 0);
        QDir().mkpath(Sys + QStringLiteral("/dev/block"));
        const QString link = Sys + QStringLiteral("/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
        // QFile::link fails when the name exists, which it does from the second call on.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(dev, link));
    }
};

TEST_F(UsbDriveTest, DeviceOnTheUsbBusOrRemovable)
{
    // Has to come before the first LinkDevice call, while the tree is still empty. An unknown
    // device counts as no USB drive.
    EXPECT_FALSE(IsOnUsbDrive(Dir, Sys)); // no device entry

    // "removable" is 0, as for a USB hard disk, so the "usb2" part of the device path has to
    // decide.
    LinkDevice(QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1"),
               true, "0\n");
    EXPECT_TRUE(IsOnUsbDrive(Dir, Sys));

    // Neither sign is present: no USB bus in the path and "removable" 0, as for a built-in disk.
    LinkDevice(QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2"), true, "0\n");
    EXPECT_FALSE(IsOnUsbDrive(Dir, Sys));

    // The opposite of the first device: no USB in the path, but "removable" is 1, which is enough
    // alone.
    LinkDevice(QStringLiteral("pci0000:00/0000:00:1c.0/mmc0/mmc0:0001/block/mmcblk0/mmcblk0p1"), true, "1\n");
    EXPECT_TRUE(IsOnUsbDrive(Dir, Sys));
}

} // namespace
} // namespace vl
