// Morvane's command line, where it keeps its settings and finds the task
// folder, its settings file, and the program as a scheduler starts it.
#include "mailprofile/MvMain.h"
#include "mailprofile/MvSettings.h"

#include "common/SessionEnd.h"
#include "common/TestUtils.h"
#include "core/Destinations.h"
#include "core/FakeVolumes.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramEnv.h"
#include "core/Registry.h"
#include "core/Settings.h"
#include "platform/System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace vl;
using namespace vl::MvMain;

namespace {

// What ParseCommandLine sets.
struct TParsed {
    // The initial values here must equal those of a freshly made TMainForm. Cases whose switch is
    // rejected, and the case with no arguments, expect a plain TParsed{}, so a changed default in
    // the form has to be changed here too.
    bool Force = false;
    QString Profile;
    QString Ini, TaskDir, BuDir, LogDir, Exclude;
    // -1 lies apart from any mode the cases set, so a rejected number on an untouched form is told
    // from one that was read as 0.
    int LogMode = -1;
    bool Dark = false;
    TDownMode Down = TDownMode::dmNone;
    bool Lock = false;
    TSuspendMode Suspend = TSuspendMode::smNone;
    int Wait = 5;
    int Prompt = 1;

    // Compares member by member, so a new field takes part in each case without further work here,
    // provided Parse copies it from the form.
    bool operator==(const TParsed &) const = default;
};

// GoogleTest finds this operator by argument lookup and uses it to print both sides of a failed
// EXPECT_EQ. Without it a mismatch would show as raw bytes. A field added to TParsed belongs here
// too, or two results could differ while their printouts look the same.
std::ostream &operator<<(std::ostream &os, const TParsed &p)
{
    return os << "force=" << p.Force << " profile=" << p.Profile.toStdString() << " ini=" << p.Ini.toStdString()
              << " taskdir=" << p.TaskDir.toStdString() << " budir=" << p.BuDir.toStdString()
              << " logdir=" << p.LogDir.toStdString() << " exclude=" << p.Exclude.toStdString()
              << " logmode=" << p.LogMode << " dark=" << p.Dark << " down=" << int(p.Down) << " lock=" << p.Lock
              << " suspend=" << int(p.Suspend) << " wait=" << p.Wait << " prompt=" << p.Prompt;
}

// Runs one argument list through a form of its own, so nothing set by one case can reach the next.
// Switches within one list do share the form, which is what lets a case check that a bad second
// value leaves the first in place. AWarnings may be null when the caller has no use for the
// messages.
TParsed Parse(const QStringList &AArgs, QStringList *AWarnings = nullptr)
{
    TMainForm form;
    form.ParseCommandLine(AArgs);
    if (AWarnings)
        *AWarnings = form.CommandLineWarnings;
    // Each field is overwritten from the form below. One left out would keep its initial value and
    // be compared with that instead of with what the parser did.
    TParsed p;
    p.Force = form.Force;
    p.Profile = form.MailProfile;
    p.Ini = form.IniArg;
    p.TaskDir = form.TaskDirArg;
    p.BuDir = form.BuDir;
    p.LogDir = form.LogDir;
    p.Exclude = form.ExcludedDirs;
    p.LogMode = form.LogMode;
    p.Dark = form.UseDarkMode;
    p.Down = form.LogOffMode;
    p.Lock = form.FLockScreen;
    p.Suspend = form.SuspendMode;
    p.Wait = form.WaitDelay;
    p.Prompt = form.StatusPrompt;
    return p;
}

// Builds an expected result from the defaults plus the change the lambda makes. A case thus names
// just the fields its switches should touch, while the comparison still covers the rest: a switch
// that also altered an unrelated field would fail.
template <typename F> TParsed With(F AChange)
{
    TParsed p;
    AChange(p);
    return p;
}

} // namespace

TEST(MorvaneCommandLine, SwitchesAbbreviationsValuesAndTheProfile)
{
    // Args is parsed as one command line, in order. Want is the complete state afterwards, not
    // just the part the switches are about.
    struct TCase {
        QStringList Args;
        TParsed Want;
        // What the one warning names; none is given without it.
        const char *Warned = nullptr;
    };
    // The cases with two switches show what order does. With "/l:3" and then "/logmode:many" the
    // first sets 3 and the second is refused, so 3 stays rather than the initial -1. With
    // "/prompt:quiet" and then "/prompt:delay" both are valid and the later one wins: 2 becomes 1.
    const TCase cases[] = {
        {{}, TParsed{}},
        {{QStringLiteral("/force")}, With([](TParsed &p) { p.Force = true; })},
        {{QStringLiteral("-f")}, With([](TParsed &p) { p.Force = true; })},
        {{QStringLiteral("/FoR")}, With([](TParsed &p) { p.Force = true; })},
        // A lone switch sign names no switch, so it starts no backup.
        {{QStringLiteral("/")}, TParsed{}, "Unknown switch \"/\""},
        {{QStringLiteral("-")}, TParsed{}, "Unknown switch \"-\""},
        {{QStringLiteral("/:x")}, TParsed{}, "Unknown switch \"/:x\""},
        {{QStringLiteral("/i:my.ini")}, With([](TParsed &p) { p.Ini = QStringLiteral("my.ini"); })},
        {{QStringLiteral("/t:/no/such/tasks")}, With([](TParsed &p) { p.TaskDir = QStringLiteral("/no/such/tasks"); })},
        {{QStringLiteral("/b:/no/such/bu")}, With([](TParsed &p) { p.BuDir = QStringLiteral("/no/such/bu"); })},
        // "l" is logmode's before logdir's.
        {{QStringLiteral("/l:3")}, With([](TParsed &p) { p.LogMode = 3; })},
        // A value that is no number leaves the mode as it was, and says so.
        {{QStringLiteral("/logmode:")}, TParsed{}, "Value \"\" of switch \"/logmode:\" ignored: /logmode takes a number"},
        {{QStringLiteral("/l:3"), QStringLiteral("/logmode:many")}, With([](TParsed &p) { p.LogMode = 3; }),
         "Value \"many\" of switch \"/logmode:many\" ignored: /logmode takes a number"},
        {{QStringLiteral("/logd:/no/such/logs")}, With([](TParsed &p) { p.LogDir = QStringLiteral("/no/such/logs/"); })},
        {{QStringLiteral("/d")}, With([](TParsed &p) { p.Dark = true; })},
        // "e" is exclude's before end's.
        {{QStringLiteral("/e:a,b")}, With([](TParsed &p) { p.Exclude = QStringLiteral("a,b"); })},
        {{QStringLiteral("/en:shutdown")}, With([](TParsed &p) { p.Down = TDownMode::dmShutdown; })},
        {{QStringLiteral("/end:lockdown")}, With([](TParsed &p) {
             // Lockdown is the one value of this switch that sets two fields: the screen lock and
             // a shutdown. Checking Down alone would not tell it from "/end:shutdown".
             p.Down = TDownMode::dmShutdown;
             p.Lock = true;
         })},
        // "l" is lockdown's before logoff's.
        {{QStringLiteral("/end:l")}, With([](TParsed &p) {
             p.Down = TDownMode::dmShutdown;
             p.Lock = true;
         })},
        {{QStringLiteral("/end:logoff")}, With([](TParsed &p) { p.Down = TDownMode::dmLogOff; })},
        {{QStringLiteral("/end:re")}, With([](TParsed &p) { p.Down = TDownMode::dmRestart; })},
        {{QStringLiteral("/end:POWEROFF")}, With([](TParsed &p) { p.Down = TDownMode::dmPowerOff; })},
        // An empty or unknown value powers nothing off.
        {{QStringLiteral("/end:")}, TParsed{}, "Unknown value \"\" of switch \"/end:\""},
        {{QStringLiteral("/end:never")}, TParsed{}, "Unknown value \"never\" of switch \"/end:never\""},
        {{QStringLiteral("/end:shutdwon")}, TParsed{}, "Unknown value \"shutdwon\" of switch \"/end:shutdwon\""},
        {{QStringLiteral("/s:standby")}, With([](TParsed &p) { p.Suspend = TSuspendMode::smStandby; })},
        {{QStringLiteral("/suspend:h")}, With([](TParsed &p) { p.Suspend = TSuspendMode::smHibernate; })},
        {{QStringLiteral("/suspend:")}, TParsed{}, "Unknown value \"\" of switch \"/suspend:\""},
        {{QStringLiteral("/w:12")}, With([](TParsed &p) { p.Wait = 12; })},
        // A value that is no number leaves the delay as it was.
        {{QStringLiteral("/w:12"), QStringLiteral("/wait:")}, With([](TParsed &p) { p.Wait = 12; }),
         "Value \"\" of switch \"/wait:\" ignored: /wait takes a number"},
        {{QStringLiteral("/w:12"), QStringLiteral("/wait:soon")}, With([](TParsed &p) { p.Wait = 12; }),
         "Value \"soon\" of switch \"/wait:soon\" ignored: /wait takes a number"},
        {{QStringLiteral("/p:wait")}, With([](TParsed &p) { p.Prompt = 0; })},
        {{QStringLiteral("/prompt:quiet")}, With([](TParsed &p) { p.Prompt = 2; })},
        {{QStringLiteral("/prompt:e")}, With([](TParsed &p) { p.Prompt = 3; })},
        {{QStringLiteral("/prompt:silent")}, With([](TParsed &p) { p.Prompt = 4; })},
        {{QStringLiteral("/prompt:quiet"), QStringLiteral("/prompt:delay")}, With([](TParsed &p) { p.Prompt = 1; })},
        // Any other value leaves what an earlier switch set, and is named.
        {{QStringLiteral("/prompt:silent"), QStringLiteral("/prompt:")}, With([](TParsed &p) { p.Prompt = 4; }),
         "Unknown value \"\" of switch \"/prompt:\""},
        {{QStringLiteral("/prompt:quite")}, TParsed{}, "Unknown value \"quite\" of switch \"/prompt:quite\""},
        // The first plain argument is the profile, whatever it holds.
        {{QStringLiteral("default-release"), QStringLiteral("other")},
         With([](TParsed &p) { p.Profile = QStringLiteral("default-release"); })},
        {{QStringLiteral("/force"), QStringLiteral("My mail $HOME \"x\""), QStringLiteral("/prompt:quiet")},
         With([](TParsed &p) {
             // The profile stands between two switches here, so a plain argument must not end the
             // parsing. Its spaces, dollar sign and quotes have to arrive unchanged, with nothing
             // expanded or stripped.
             p.Force = true;
             p.Profile = QStringLiteral("My mail $HOME \"x\"");
             p.Prompt = 2;
         })},
        // Switches that are not Morvane's change nothing and are named.
        {{QStringLiteral("/frobnicate")}, TParsed{}, "Unknown switch \"/frobnicate\" ignored"},
        {{QStringLiteral("--status:normal")}, TParsed{}, "Unknown switch \"--status:normal\" ignored"},
    };
    for (const TCase &c : cases) {
        // Adds the joined arguments to any failure below, as all cases share the same lines of
        // code.
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        QStringList warnings;
        // An EXPECT, so that the warnings are still checked when the parsed state is wrong.
        EXPECT_EQ(Parse(c.Args, &warnings), c.Want);
        if (c.Warned) {
            // Has to be an ASSERT, since the next line reads warnings[0] and an empty list has no
            // such element. The price is that a failure here ends the whole test and the later
            // cases do not run.
            ASSERT_EQ(warnings.size(), 1) << warnings.join(u'|').toStdString();
            // Only a part of the text is compared, so the wording around it may change as long as
            // the switch and the value are still named.
            EXPECT_TRUE(warnings[0].contains(QString::fromUtf8(c.Warned))) << warnings[0].toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
        }
    }
}

TEST(MorvaneSettingsFile, IniValuesNameFoldersFilesAndFilesInTheSettingsFolder)
{
    // The working folder and the settings folder are kept apart so that the result shows which of
    // them a relative value was joined to. The settings path ends in a slash because the expected
    // names are appended to it directly.
    const QString cwd = test::MakeTempDir(QStringLiteral("cwd"));
    const QString settings = test::MakeTempDir(QStringLiteral("set tings")) + QLatin1Char('/');
    // The current folder belongs to the whole process, so it is put back at the end. The loop uses
    // EXPECT and not ASSERT, which means a failing case cannot leave the test before that happens.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd));
    const QString home = test::MakeTempDir(QStringLiteral("home"));
    test::TScopedEnv env{{"HOME", home}};
    struct TCase {
        const char *Arg;
        QString Want;
    };
    // What decides is whether the value has a folder part and an extension. "mine.cfg" has no
    // folder, so it lands in the settings folder and keeps its extension, while "sub/mine.cfg" and
    // "/abs/own.cfg" have one and end in ".ini". Without an extension an absolute path is taken as
    // a folder, so "/abs/noext" gives "/abs/noext/Morvane.ini", but the relative "sub/mine" is
    // taken as a file and gives "sub/mine.ini" under the working folder.
    const TCase cases[] = {
        {"", settings + QStringLiteral("Morvane.ini")},
        {"/abs/dir/", QStringLiteral("/abs/dir/Morvane.ini")},
        {"/abs/noext", QStringLiteral("/abs/noext/Morvane.ini")},
        {"/abs/own.cfg", QStringLiteral("/abs/own.ini")},
        {"mine", settings + QStringLiteral("mine.ini")},
        {"mine.cfg", settings + QStringLiteral("mine.cfg")},
        {"sub/mine", cwd + QStringLiteral("/sub/mine.ini")},
        {"sub/mine.cfg", cwd + QStringLiteral("/sub/mine.ini")},
        {"%profile%/x.cfg", home + QStringLiteral("/x.ini")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Arg);
        // The last argument is the base name used when the value itself names no file, as with the
        // empty value and "/abs/dir/".
        EXPECT_EQ(ChooseMorvaneIni(QString::fromUtf8(c.Arg), settings, QStringLiteral("Morvane")), c.Want);
    }
    QDir::setCurrent(saved);
}

TEST(MorvaneSettingsFolder, RegistryFolderUsbDriveAndFallback)
{
    const QString root = test::MakeTempDir(QStringLiteral("sf"));
    test::TScopedEnv env{{"HOME", root}, {"XDG_CONFIG_HOME", root + QStringLiteral("/config")}};
    // Follows from XDG_CONFIG_HOME set above. Nothing in the test creates this folder, so finding
    // it after the first call proves that the call made it.
    const QString appPath = root + QStringLiteral("/config/Velkor6/");
    const QString key = QString::fromUtf8(kIniPathKey);
    const QString value = QString::fromUtf8(kIniPathValue);
    EXPECT_EQ(MorvaneSettingsFolder(false, appPath), appPath);
    EXPECT_TRUE(QFileInfo(appPath).isDir());

    // Stored without a closing slash and expected back with one: callers append file names
    // directly to the result. This folder does not exist beforehand either.
    const QString moved = root + QStringLiteral("/moved settings");
    ASSERT_TRUE(WriteRegistryString(TRegistryRoot::rrCurrentUser, key, value, moved));
    EXPECT_EQ(MorvaneSettingsFolder(false, appPath), moved + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo(moved).isDir());
    // Carried on a USB drive, the program keeps its settings with it.
    EXPECT_EQ(MorvaneSettingsFolder(true, appPath), ProgramPath);

    // A folder that cannot be made gives the default one.
    test::PutFile(root + QStringLiteral("/plain"), "x");
    // "plain" is a regular file, so no folder can be created below it, whatever rights the test
    // runs with. A folder made read-only would not stop a test run as root.
    ASSERT_TRUE(WriteRegistryString(TRegistryRoot::rrCurrentUser, key, value, root + QStringLiteral("/plain/sub")));
    EXPECT_EQ(MorvaneSettingsFolder(false, appPath), appPath);
}

TEST(MorvaneTaskFolder, TaskDirWinsAndLeavesTheMainSettingsUnread)
{
    const QString root = test::MakeTempDir(QStringLiteral("tf"));
    const QString docs = root + QStringLiteral("/docs");
    const QString given = root + QStringLiteral("/given tasks");
    const QString configured = root + QStringLiteral("/configured");
    // Whether a folder exists decides if it is chosen, so the two that should win are made here.
    // The documents folder is deliberately not made; only its name is compared.
    QDir().mkpath(given);
    QDir().mkpath(configured);
    const QString mainIni = root + QStringLiteral("/Velkor.ini");
    // Both keys are set so that it shows when the file is left unread: the log folder must then
    // come back empty although ProtDir names one.
    WriteIniString(mainIni, QStringLiteral("Config"), QStringLiteral("JobDir"), configured);
    WriteIniString(mainIni, QStringLiteral("Config"), QStringLiteral("ProtDir"), root + QStringLiteral("/logs"));
    const QString saved = QDir::currentPath();
    // Needed by the relative case: "given tasks/" is found only from this folder, and must come
    // back as the full path.
    ASSERT_TRUE(QDir::setCurrent(root));

    struct TCase {
        const char *Name;
        QString TaskDir;
        QString MainIni;
        QString WantJobDir;
        QString WantLogDir;
        bool WantRead;
    };
    // Traced for the missing folder: "/gone" does not exist, so the main settings are read, JobDir
    // gives the configured folder and ProtDir the log folder. With an existing folder the search
    // ends before that, and MainIniRead stays false. When the main settings file is missing as
    // well, "Velkor/" below the documents folder is left.
    const TCase cases[] = {
        {"existing taskdir", given, mainIni, given + QLatin1Char('/'), QString(), false},
        {"relative taskdir", QStringLiteral("given tasks/"), mainIni, given + QLatin1Char('/'), QString(), false},
        {"missing taskdir", root + QStringLiteral("/gone"), mainIni, configured + QLatin1Char('/'),
         root + QStringLiteral("/logs"), true},
        {"no taskdir", QString(), mainIni, configured + QLatin1Char('/'), root + QStringLiteral("/logs"), true},
        {"no main settings", QString(), root + QStringLiteral("/none.ini"), docs + QStringLiteral("/Velkor/"),
         QString(), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The documents folder is passed with a closing slash here and without one in the last
        // check of this test. Both must give the same "/Velkor/" path, with neither a doubled nor
        // a missing slash.
        const TTaskFolderChoice choice = ChooseTaskFolder(c.TaskDir, docs + QLatin1Char('/'), c.MainIni);
        EXPECT_EQ(choice.JobDir, c.WantJobDir);
        EXPECT_EQ(choice.LogDir, c.WantLogDir);
        EXPECT_EQ(choice.MainIniRead, c.WantRead);
    }

    // A configured folder that does not exist leaves the documents folder.
    WriteIniString(mainIni, QStringLiteral("Config"), QStringLiteral("JobDir"), root + QStringLiteral("/gone"));
    EXPECT_EQ(ChooseTaskFolder(QString(), docs, mainIni).JobDir, docs + QStringLiteral("/Velkor/"));
    QDir::setCurrent(saved);
}

TEST(MorvaneSettingsFile, RoundTripKeepsEntriesItDoesNotWrite)
{
    const QString dir = test::MakeTempDir(QStringLiteral("rt"));
    const QString ini = dir + QStringLiteral("/Morvane.ini");
    {
        // The writing form lives in a block of its own and is gone before the file is examined, so
        // the second form can get the values only from the file.
        TMainForm form;
        form.IniName = ini;
        form.Top = 120;
        form.Left = 33;
        // The placeholder must be stored as typed. If it were expanded on saving, later backups
        // would all go to the folder of that one day.
        form.DestDir = dir + QStringLiteral("/backup %date%");
        form.MailProfile = QStringLiteral("Work mail");
        // Calendar, wait and status are set to something other than their defaults, which are
        // checked, 5 and scDelay. Otherwise an entry that was never saved or loaded would look
        // right after all.
        form.cbCalendar.SetChecked(false);
        form.edWait.SetValue(17);
        form.cbStatus.SetItemIndex(scError);
        form.ExcludedFiles = QStringLiteral("a.txt,b.sqlite");
        form.ExcludedTypes = QStringLiteral("TMP");
        form.SaveSettings();
    }
    // The file is UTF-16LE with its marker.
    EXPECT_TRUE(test::ReadBytes(ini).startsWith(QByteArray("\xFF\xFE", 2)));
    // One foreign key goes into a section the form also writes, the other into a section named
    // Directories. Together they show that saving replaces single entries and neither rewrites
    // Config as a whole nor drops other sections.
    WriteIniString(ini, QStringLiteral("Config"), QStringLiteral("ByHand"), QStringLiteral("kept"));
    WriteIniString(ini, QStringLiteral("Directories"), QStringLiteral("Last"), QStringLiteral("/x"));

    TMainForm again;
    // The file name has to be set before LoadSettings, which reads from it. The profile list must
    // be filled before too, because a stored name that is not in the list is not taken over.
    again.IniName = ini;
    // A profile of the list is taken from the file.
    again.ProfileList.AddProfile(QStringLiteral("Work mail"), QStringLiteral("w"), dir, true, false);
    again.LoadSettings();
    EXPECT_EQ(again.Top, 120);
    EXPECT_EQ(again.Left, 33);
    EXPECT_EQ(again.DestDir, dir + QStringLiteral("/backup %date%"));
    // The loaded value must reach both the field and the edit control that shows it.
    EXPECT_EQ(again.edDestDir.Text(), again.DestDir);
    EXPECT_EQ(again.MailProfile, QStringLiteral("Work mail"));
    EXPECT_FALSE(again.cbCalendar.Checked());
    EXPECT_EQ(again.edWait.Value(), 17);
    EXPECT_EQ(again.cbStatus.ItemIndex(), int(scError));
    // With scError chosen the wait field has to be shown, so loading must bring the visibility of
    // the controls into line with the status item and not just set the index.
    EXPECT_TRUE(again.edWait.Visible());
    EXPECT_EQ(again.ExcludedFiles, QStringLiteral("a.txt,b.sqlite"));
    EXPECT_EQ(again.edExclTypes.Text(), QStringLiteral("TMP"));
    // Reading did not mark the task as changed.
    EXPECT_FALSE(again.Changed);

    // The second save is the one under test: only now does the file hold the entries added by
    // hand.
    again.Top = 7;
    again.SaveSettings();
    EXPECT_EQ(ReadIniString(ini, QStringLiteral("Config"), QStringLiteral("ByHand"), QString()), QStringLiteral("kept"));
    EXPECT_EQ(ReadIniString(ini, QStringLiteral("Directories"), QStringLiteral("Last"), QString()),
              QStringLiteral("/x"));
    // Shows that the save really took place. A SaveSettings that did nothing would keep the
    // foreign entries just as well, but Top would still be 120.
    EXPECT_EQ(ReadIniInteger(ini, QStringLiteral("Config"), QStringLiteral("Top"), 0), 7);
    EXPECT_EQ(ReadIniString(ini, QStringLiteral("Unicode"), QStringLiteral("Program"), QString()).isEmpty(), false);
}

TEST(MorvaneSettingsFile, DefaultsAndTheProfileChoiceOfWindowAndUnattendedRun)
{
    const QString dir = test::MakeTempDir(QStringLiteral("def"));
    const QString ini = dir + QStringLiteral("/Morvane.ini");
    // The file names a profile that is in none of the lists below and a status item that does not
    // exist. The other keys are absent, so the remaining checks of the loop see pure defaults.
    WriteIniString(ini, QStringLiteral("Config"), QStringLiteral("MailProfile"), QStringLiteral("gone"));
    WriteIniString(ini, QStringLiteral("Config"), QStringLiteral("StatusWindow"), QStringLiteral("9"));
    struct TCase {
        const char *Name;
        bool Force;
        QString Given;
        QString Want;
    };
    // The same file gives three results. The window gets an empty name and leaves the choice to
    // the user, the unattended run cannot ask and takes the default profile, and a name given
    // beforehand is kept in place of the stored "gone".
    const TCase cases[] = {
        // The last profile is no longer in the list: the window asks.
        {"window", false, QString(), QString()},
        {"unattended", true, QString(), QStringLiteral("second")},
        {"named", true, QStringLiteral("first"), QStringLiteral("first")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMainForm form;
        form.IniName = ini;
        form.Force = c.Force;
        // Set before LoadSettings, as a name from the command line would be, so that loading has
        // to respect it.
        form.MailProfile = c.Given;
        form.ProfileList.AddProfile(QStringLiteral("first"), QStringLiteral("a"), dir, true, false);
        // The last argument marks the default profile. It is given to the second entry on purpose:
        // a form that simply took the first of the list would fail the unattended case.
        form.ProfileList.AddProfile(QStringLiteral("second"), QStringLiteral("b"), dir, true, true);
        form.LoadSettings();
        EXPECT_EQ(form.MailProfile, c.Want);
        EXPECT_TRUE(form.cbCalendar.Checked());
        EXPECT_EQ(form.edWait.Value(), 5);
        // An unknown status item shows as the default.
        EXPECT_EQ(form.cbStatus.ItemIndex(), int(scDelay));
        EXPECT_EQ(form.ExcludedFiles, QString::fromLatin1(kDefaultExcludedFiles));
        EXPECT_EQ(form.ExcludedTypes, QString::fromLatin1(kDefaultExcludedTypes));
    }
}

TEST(MorvaneStartUp, FormCreateFindsSettingsTasksAndProfiles)
{
    const QString home = test::MakeTempDir(QStringLiteral("home"));
    const QString config = home + QStringLiteral("/config");
    test::TScopedEnv env{{"HOME", home}, {"XDG_CONFIG_HOME", config}};
    const QString profile = home + QStringLiteral("/.thunderbird/abc.default-release");
    // The folder must match Path in profiles.ini, which IsRelative=1 makes relative to the folder
    // of that file.
    QDir().mkpath(profile);
    test::PutFile(home + QStringLiteral("/.thunderbird/profiles.ini"),
                  "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\nIsRelative=1\n"
                  "Path=abc.default-release\nDefault=1\n");
    const QString tasks = test::MakeTempDir(QStringLiteral("tasks"));

    TMainForm form;
    // A global that an earlier test may have filled. Cleared here, it can match the logon name
    // below only if FormCreate sets it.
    CurrentUserName.clear();
    form.FormCreate({QStringLiteral("/taskdir:") + tasks, QStringLiteral("/ini:own"), QStringLiteral("/force")});
    EXPECT_TRUE(form.Force);
    // The window's header names the user.
    EXPECT_FALSE(LogonUserName().isEmpty());
    EXPECT_EQ(CurrentUserName, LogonUserName());
    EXPECT_EQ(form.JobDir, tasks + QLatin1Char('/'));
    // "own" has neither folder nor extension, so it becomes "own.ini" in the settings folder, by
    // the same rule as "mine" in the test of ChooseMorvaneIni.
    EXPECT_EQ(form.IniName, form.SettingsFolder + QStringLiteral("own.ini"));
    EXPECT_EQ(form.MainIniName, form.SettingsFolder + QStringLiteral("Velkor.ini"));
    EXPECT_TRUE(QFileInfo(form.SettingsFolder).isDir());
    EXPECT_EQ(form.TbProf, form.TbApp + QStringLiteral("profiles.ini"));
    EXPECT_TRUE(form.ProfFound);
    // Unattended without a name: the default profile.
    EXPECT_EQ(form.MailProfile, QStringLiteral("default-release"));
    EXPECT_FALSE(form.DriveId.isEmpty());
    // Filling the controls during the start must not count as an edit by the user.
    EXPECT_FALSE(form.Changed);
}

// Morvane names the drive folders of its backups by the main program's
// setting, whatever language it runs in: the same folder in English and in
// German. Without a usable setting it takes the main program's own default,
// which is the same in every language too.
TEST(MorvaneStartUp, DriveFoldersFollowTheMainProgramInEveryLanguage)
{
    const QString home = test::MakeTempDir(QStringLiteral("home"));
    test::TScopedEnv env{{"HOME", home}, {"XDG_CONFIG_HOME", home + QStringLiteral("/config")}};
    QDir().mkpath(home + QStringLiteral("/.thunderbird/abc.default-release"));
    test::PutFile(home + QStringLiteral("/.thunderbird/profiles.ini"),
                  "[Profile0]\nName=default-release\nIsRelative=1\nPath=abc.default-release\nDefault=1\n");
    const QStringList args{QStringLiteral("/taskdir:") + test::MakeTempDir(QStringLiteral("tasks")),
                           QStringLiteral("/force")};
    // The path of the main settings depends on the environment set above, so a first form is
    // started just to ask for it. The environment stays the same, so the forms in the loop look
    // for the file in the same place.
    QString mainIni;
    {
        TMainForm probe;
        probe.FormCreate(args);
        mainIni = probe.MainIniName;
    }
    const test::TFakeVolumes volumes;
    // Language and default drive name are shared by the whole process and are changed in the loop.
    // They are noted here and put back after it, so that later tests do not depend on this one.
    const TLangCodeString language = CurrentLangCode();
    const QString setting = VlSettings.OtherSettings.DefDriveId;
    // The question mark stands for the volume, so "Lw?" becomes "Lwroot/" with the fake volumes.
    // Each setting is tried in English and German, except "Disk?", and must give the same folder.
    // A missing key and "a/b", which holds a path separator, both end at the default "Drv?".
    const struct {
        const char *Lang;
        const char *Setting; // nullptr: the main program's settings lack the key
        const char *Folder;
    } cases[] = {
        {"en", "Drv?", "Drvroot/"}, {"de", "Drv?", "Drvroot/"}, {"en", "Lw?", "Lwroot/"},
        {"de", "Lw?", "Lwroot/"},   {"de", "Disk?", "Diskroot/"}, {"en", nullptr, "Drvroot/"},
        {"de", nullptr, "Drvroot/"}, {"en", "a/b", "Drvroot/"}, {"de", "a/b", "Drvroot/"},
    };
    for (const auto &c : cases) {
        // The null setting is replaced by a text first, since adding a null pointer to a
        // std::string is undefined.
        SCOPED_TRACE(std::string(c.Lang) + " " + (c.Setting ? c.Setting : "(none)"));
        // Starts each case without the file, so a DriveId from the case before cannot carry over
        // into one that should have none.
        QFile::remove(mainIni);
        test::PutFile(mainIni, c.Setting ? "[Config]\nDriveId=" + QByteArray(c.Setting) + "\n" : "[Config]\n");
        // The language the program runs in, as its start chooses it.
        SaveLanguage(QString::fromLatin1(c.Lang));
        // The language has to be in force before the form is created, as FormCreate is what
        // settles DriveId.
        UseLanguage(QString::fromLatin1(c.Lang));
        TMainForm form;
        form.FormCreate(args);
        EXPECT_EQ(DriveSubdirName(form.DriveId, QStringLiteral("/home/ann")), QString::fromUtf8(c.Folder));
    }
    SaveLanguage(language);
    UseLanguage(language);
    VlSettings.OtherSettings.DefDriveId = setting;
}

// ---------------------------------------------------------------------------
// The program as a scheduler or a shortcut starts it: no display, a home of
// its own, power actions as a dry run.

#ifdef VL_MORVANE_BIN
namespace {

struct TMorvaneRun {
    // Must stay declared before DryRun, whose initial value is built from it; members are
    // initialized in the order of their declaration.
    QString Home = test::MakeTempDir(QStringLiteral("mvhome"));
    // The program records its power requests in this file. Nothing here creates it, so its mere
    // existence tells a test that an action was requested.
    QString DryRun = Home + QStringLiteral("/power");
    // Filled only when the program has ended in time; after a time-out it keeps what it held
    // before.
    QString Stderr;
    // With a display: the offscreen platform, where a box would wait for
    // a click that never comes.
    bool Display = false;

    // Sets up one profile, marked as the default, in folder p1. The folder name is fixed and does
    // not depend on AName, so tests can put files into it.
    void AddProfile(const QByteArray &AName)
    {
        QDir().mkpath(Home + QStringLiteral("/.thunderbird/p1"));
        test::PutFile(Home + QStringLiteral("/.thunderbird/profiles.ini"),
                      "[Profile0]\nName=" + AName + "\nIsRelative=1\nPath=p1\nDefault=1\n");
    }
    // Starts the program and gives its exit code, or -1 if it could not be started, crashed or ran
    // longer than 60 seconds. The tests compare with 5, so none of these can pass for an orderly
    // end.
    int Run(const QStringList &AArgs)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Taken out of the inherited environment, so the result is the same on a desktop and on a
        // build machine without a screen.
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        if (Display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), Home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), Home + QStringLiteral("/Documents"));
        env.insert(QStringLiteral("VELKOR_POWER_DRYRUN"), DryRun);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Home);
        // The arguments go to the program as a list and through no shell, so "no such profile"
        // stays a single argument in spite of its spaces.
        p.start(QStringLiteral(VL_MORVANE_BIN), AArgs);
        if (!p.waitForFinished(60000)) {
            p.kill();
            // Waits for the killed process to be gone, since a QProcess must not be destroyed
            // while its process is still running.
            p.waitForFinished();
            return -1;
        }
        Stderr = QString::fromUtf8(p.readAllStandardError());
        // The exit code means something only after a normal exit, so a crash is turned into -1.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

} // namespace

TEST(MorvaneProgram, UnknownProfileEndsWithFiveAndNoAfterRunAction)
{
    TMorvaneRun run;
    run.AddProfile("default");
    const QString backup = test::MakeTempDir(QStringLiteral("mvbu"));
    EXPECT_EQ(run.Run({QStringLiteral("/force"), QStringLiteral("no such profile"),
                       QStringLiteral("/backupdir:") + backup, QStringLiteral("/prompt:quiet"),
                       QStringLiteral("/end:shutdown")}),
              5);
    EXPECT_TRUE(run.Stderr.contains(QStringLiteral("Profile \"no such profile\" not found!")))
        << run.Stderr.toStdString();
    // A profile that was asked for but does not exist stops the run before the after-run action,
    // although "/end:shutdown" was given. With no profiles at all the action is still performed,
    // as a later test checks.
    EXPECT_FALSE(QFile::exists(run.DryRun));
}

TEST(MorvaneProgram, QuietRunWithADisplayReportsOnStderrInsteadOfWaitingInABox)
{
    const struct {
        const char *Prompt;
    } cases[] = {{"/prompt:quiet"}, {"/prompt:silent"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Prompt);
        TMorvaneRun run;
        run.Display = true;
        run.AddProfile("default");
        const QString backup = test::MakeTempDir(QStringLiteral("mvbu"));
        // A box would hold the run until the time-out (-1).
        EXPECT_EQ(run.Run({QStringLiteral("/force"), QStringLiteral("nobody"), QStringLiteral("/backupdir:") + backup,
                           QString::fromLatin1(c.Prompt)}),
                  5);
        EXPECT_TRUE(run.Stderr.contains(QStringLiteral("Profile \"nobody\" not found!"))) << run.Stderr.toStdString();
    }
}

TEST(MorvaneProgram, LockdownLocksTheSessionBeforeTheBackupAndShutsDownAfterIt)
{
    TMorvaneRun run;
    run.AddProfile("default");
    // Gives the profile a file, so that there is something to back up between the lock and the
    // shutdown.
    test::PutFile(run.Home + QStringLiteral("/.thunderbird/p1/prefs.js"), "user_pref(\"a\", 1);\n");
    const QString backup = test::MakeTempDir(QStringLiteral("mvbu"));
    // The exit code is left unchecked; this test is about the order of the requests alone.
    run.Run({QStringLiteral("/force"), QStringLiteral("/backupdir:") + backup, QStringLiteral("/prompt:quiet"),
             QStringLiteral("/end:lockdown")});
    // Empty parts are skipped because a newline at the end of the file would otherwise make an
    // empty string the last request.
    const QStringList requests = QString::fromUtf8(test::ReadBytes(run.DryRun)).split(QLatin1Char('\n'),
                                                                                      Qt::SkipEmptyParts);
    // With an empty list first() and last() would be invalid, and with a single entry they would
    // be the same one. Further requests between the two are allowed.
    ASSERT_GE(requests.size(), 2) << run.Stderr.toStdString();
    EXPECT_TRUE(requests.first().startsWith(QStringLiteral("LockSession"))) << requests.join(u'|').toStdString();
    EXPECT_TRUE(requests.last().startsWith(QStringLiteral("PowerOff"))) << requests.join(u'|').toStdString();
}

TEST(MorvaneProgram, NoProfilesEndsWithFiveAndStillPerformsTheAfterRunAction)
{
    TMorvaneRun run;
    // AddProfile is not called, so the home has no profiles.ini. No profile is named either, which
    // sets this case apart from the unknown name that suppresses the action.
    EXPECT_EQ(run.Run({QStringLiteral("/force"), QStringLiteral("/prompt:quiet"), QStringLiteral("/end:poweroff")}),
              5);
    EXPECT_TRUE(run.Stderr.contains(QStringLiteral("No Thunderbird profiles found!"))) << run.Stderr.toStdString();
    EXPECT_TRUE(QFile::exists(run.DryRun));
}

// A log-out ends the window by SIGTERM or SIGHUP: its settings are saved as
// by the close box, and the program ends normally.
TEST(MorvaneProgram, TheWindowEndedByTheSessionSavesItsSettings)
{
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // A new home for each signal, so the second round cannot find settings saved by the first.
        TMorvaneRun run;
        run.AddProfile("default");
        const QString backup = test::MakeTempDir(QStringLiteral("mvbu"));
        const QString ini = run.Home + QStringLiteral("/.config/Velkor6/Morvane.ini");
        // The program has not run yet in this home, so the folder for its settings has to be made
        // here.
        QDir().mkpath(QFileInfo(ini).path());
        // Written without a Unicode section. Finding Program there afterwards proves that the
        // program saved the file, as the starting text alone could not satisfy that check.
        test::WriteBytes(ini, "[Config]\nBackupDirectory=" + backup.toUtf8() + "\nMailProfile=default\n");
        // The helper is expected to return an empty text; comparing with it prints whatever else
        // it returned when the check fails.
        EXPECT_EQ(test::EndWindowBySignal(QStringLiteral(VL_MORVANE_BIN), {}, run.Home, sig,
                                          {{QStringLiteral("HOME"), run.Home},
                                           {QStringLiteral("XDG_CONFIG_HOME"), run.Home + QStringLiteral("/.config")}}),
                  QString());
        const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
        EXPECT_EQ(saved.ReadString(QStringLiteral("Unicode"), QStringLiteral("Program"), QString()), QStringLiteral("Morvane"));
        // The folder was only loaded and never edited, so it must come back from the save
        // unchanged.
        EXPECT_EQ(saved.ReadString(QStringLiteral("Config"), QStringLiteral("BackupDirectory"), QString()), backup);
    }
}

TEST(MorvaneProgram, WindowWithoutDisplayFailsWithFive)
{
    TMorvaneRun run;
    run.AddProfile("default");
    // No arguments means the window is wanted, and Display is false, so none can be opened. The
    // message must mention the switch that runs the program without a window.
    EXPECT_EQ(run.Run({}), 5);
    EXPECT_TRUE(run.Stderr.contains(QStringLiteral("/force"))) << run.Stderr.toStdString();
}
#endif
