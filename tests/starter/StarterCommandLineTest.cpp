// VlStarter's switches and group names, and the command line it gives the
// main program for a group.
#include "common/TestUtils.h"
#include "starter/StarterMain.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::StarterMain;

namespace {

// The defaults are the state that a command line which sets nothing leaves in the form. A case
// therefore states just what its switches change, and since the test compares all the fields, a
// switch that touches a second setting by mistake fails too.
struct TSwitchCase {
    QStringList Args;
    bool Force = false;
    bool TermProgs = false;
    bool WriteLog = false;
    bool ActPrompt = false;
    bool LockScreen = false;
    bool Dark = false;
    TDownMode Down = TDownMode::dmNone;
    TSuspendMode Suspend = TSuspendMode::smNone;
    QString Ini;
    QString LastTask;
    QString ConfigList;
    // What the one warning names; none is given without it.
    QString Warned;
};

TSwitchCase Case(QStringList AArgs)
{
    TSwitchCase c;
    c.Args = std::move(AArgs);
    return c;
}

} // namespace

TEST(StarterCommandLine, SwitchesAndGroupNames)
{
    std::vector<TSwitchCase> cases;
    auto add = [&cases](QStringList AArgs, auto ASet) {
        TSwitchCase c = Case(std::move(AArgs));
        ASet(c);
        cases.push_back(c);
    };
    // A lone switch sign names no switch, so it starts no run.
    add({QStringLiteral("/")}, [](TSwitchCase &c) { c.Warned = QStringLiteral("Unknown switch \"/\""); });
    // Both "-" and "/" introduce a switch, and the keyword is read in any case.
    add({QStringLiteral("-FORCE")}, [](TSwitchCase &c) { c.Force = true; });
    add({QStringLiteral("/t")}, [](TSwitchCase &c) { c.TermProgs = true; });
    add({QStringLiteral("/l")}, [](TSwitchCase &c) { c.LockScreen = true; });
    // "/l" and "/lo" are beginnings of "/logmode" as well, yet they stand for the lock; the log
    // cases below all carry a colon.
    add({QStringLiteral("/lo")}, [](TSwitchCase &c) { c.LockScreen = true; });
    add({QStringLiteral("/p")}, [](TSwitchCase &c) { c.ActPrompt = true; });
    add({QStringLiteral("/d")}, [](TSwitchCase &c) { c.Dark = true; });
    // A value after a plain keyword matches nothing.
    add({QStringLiteral("/prompt:wait")}, [](TSwitchCase &c) { c.Warned = QStringLiteral("Unknown switch \"/prompt:wait\""); });
    add({QStringLiteral("/force:1")}, [](TSwitchCase &c) { c.Warned = QStringLiteral("Unknown switch \"/force:1\""); });
    // Zero is the one number here that leaves the log off: 1 and 7 turn it on, and so does the
    // empty value of "/logm:". Text that is no number is reported and changes nothing.
    add({QStringLiteral("/logmode:0")}, [](TSwitchCase &) {});
    add({QStringLiteral("/logmode:1")}, [](TSwitchCase &c) { c.WriteLog = true; });
    add({QStringLiteral("/logmode:7")}, [](TSwitchCase &c) { c.WriteLog = true; });
    add({QStringLiteral("/logm:")}, [](TSwitchCase &c) { c.WriteLog = true; });
    add({QStringLiteral("/logmode:x")}, [](TSwitchCase &c) {
        c.Warned = QStringLiteral("Value \"x\" of switch \"/logmode:x\" ignored: /logmode takes a number");
    });
    // An empty value powers nothing off.
    add({QStringLiteral("/end:")}, [](TSwitchCase &c) { c.Warned = QStringLiteral("Unknown value \"\" of switch \"/end:\""); });
    // A single "l" means shutdown plus lock, while "log" means log off, so "l" is not taken for a
    // shortened "log".
    add({QStringLiteral("/end:l")}, [](TSwitchCase &c) {
        c.Down = TDownMode::dmShutdown;
        c.LockScreen = true;
    });
    add({QStringLiteral("/end:log")}, [](TSwitchCase &c) { c.Down = TDownMode::dmLogOff; });
    // Keyword shortened to one letter and value in mixed case: "/e:Restart" equals "/end:restart".
    add({QStringLiteral("/e:Restart")}, [](TSwitchCase &c) { c.Down = TDownMode::dmRestart; });
    add({QStringLiteral("/end:poweroff")}, [](TSwitchCase &c) { c.Down = TDownMode::dmPowerOff; });
    add({QStringLiteral("/end:sleep")}, [](TSwitchCase &c) { c.Warned = QStringLiteral("Unknown value \"sleep\" of switch"); });
    // A value near to a known one is not guessed: the mode stays dmNone, and the warning quotes
    // the text as typed.
    add({QStringLiteral("/end:shutdwon")},
        [](TSwitchCase &c) { c.Warned = QStringLiteral("Unknown value \"shutdwon\" of switch \"/end:shutdwon\""); });
    add({QStringLiteral("/suspend:s")}, [](TSwitchCase &c) { c.Suspend = TSuspendMode::smStandby; });
    add({QStringLiteral("/s:hibernate")}, [](TSwitchCase &c) { c.Suspend = TSuspendMode::smHibernate; });
    add({QStringLiteral("/suspend:x")}, [](TSwitchCase &c) { c.Warned = QStringLiteral("Unknown value \"x\" of switch"); });
    // The value keeps its blank and its slashes; a slash inside an argument starts no new switch.
    add({QStringLiteral("/ini:/srv/my settings/s.ini")},
        [](TSwitchCase &c) { c.Ini = QStringLiteral("/srv/my settings/s.ini"); });
    // "/erractions:" is for the backup program (the starter options carry
    // it); any other switch is named.
    // Velkor's language switch: ignored, saying where the language comes from.
    add({QStringLiteral("/lang:de")}, [](TSwitchCase &c) {
        c.Warned = QStringLiteral("Switch \"/lang:de\" ignored: VlStarter shows its texts in the language chosen in Velkor");
    });
    add({QStringLiteral("/erractions:3"), QStringLiteral("/frobnicate")},
        [](TSwitchCase &c) { c.Warned = QStringLiteral("Unknown switch \"/frobnicate\" ignored"); });
    // The names are joined with a bare comma and keep their blanks: "Daily" and " Weekly " give
    // "Daily, Weekly ", where the blank after the comma comes from the second argument. LastTask
    // takes the first name, and the switch in between belongs to neither.
    add({QStringLiteral("Daily"), QStringLiteral("/force"), QStringLiteral(" Weekly ")}, [](TSwitchCase &c) {
        c.Force = true;
        c.LastTask = QStringLiteral("Daily");
        c.ConfigList = QStringLiteral("Daily, Weekly ");
    });
    // One argument holding a comma stays one text; the run splits it.
    add({QStringLiteral("A, B")}, [](TSwitchCase &c) {
        c.LastTask = QStringLiteral("A, B");
        c.ConfigList = QStringLiteral("A, B");
    });
    // The later "/end" replaces the earlier one, log off by restart, and leaves the suspend mode
    // alone, which is kept apart from it.
    add({QStringLiteral("/end:log"), QStringLiteral("/suspend:standby"), QStringLiteral("/end:restart")},
        [](TSwitchCase &c) {
            c.Down = TDownMode::dmRestart;
            c.Suspend = TSuspendMode::smStandby;
        });

    for (const TSwitchCase &c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        TMainForm form;
        form.ParseCommandLine(c.Args);
        EXPECT_EQ(form.Force, c.Force);
        EXPECT_EQ(form.TermProgs, c.TermProgs);
        EXPECT_EQ(form.WriteLog, c.WriteLog);
        EXPECT_EQ(form.ActPrompt, c.ActPrompt);
        EXPECT_EQ(form.FLockScreen, c.LockScreen);
        EXPECT_EQ(form.UseDarkMode, c.Dark);
        EXPECT_EQ(form.LogOffMode, c.Down);
        EXPECT_EQ(form.SuspendMode, c.Suspend);
        EXPECT_EQ(form.IniArg, c.Ini);
        EXPECT_EQ(form.LastTask, c.LastTask);
        EXPECT_EQ(form.ConfigList, c.ConfigList);
        if (c.Warned.isEmpty()) {
            EXPECT_TRUE(form.CommandLineWarnings.isEmpty()) << form.CommandLineWarnings.join(u'|').toStdString();
        } else {
            // The size is asserted before the index is used. Exactly one warning also shows that
            // "/erractions:3" beside "/frobnicate" passed without one of its own.
            ASSERT_EQ(form.CommandLineWarnings.size(), 1) << form.CommandLineWarnings.join(u'|').toStdString();
            EXPECT_TRUE(form.CommandLineWarnings[0].contains(c.Warned)) << form.CommandLineWarnings[0].toStdString();
        }
    }
}

namespace {

struct TLineCase {
    const char *Name;
    int Status;
    QString AIniPath;
    QString LogDir;
    bool NoSplash, PlaySound, RunAs;
    QString Expected; // after the program word
};

} // namespace

TEST(StarterCommandLine, GroupCommandLineTable)
{
    const QString tail = QStringLiteral(" /force /noaction");
    // Status 0 to 4 give quiet, delay, wait, error and silent. Another number, such as 9, falls
    // back to delay, but without the /wait:5 that 1 and 3 carry. PlaySound is true in the plain
    // rows because false adds /nosound. A blank puts the whole argument, switch included, into
    // double quotes; a dollar sign calls for single quotes, since the shell still expands it
    // inside double ones.
    const std::vector<TLineCase> cases{
        {"none", 0, {}, {}, false, true, false, QStringLiteral(" /startapp:vlstarter /prompt:quiet") + tail},
        {"close automatically", 1, {}, {}, false, true, false,
         QStringLiteral(" /startapp:vlstarter /prompt:delay /wait:5") + tail},
        {"always wait", 2, {}, {}, false, true, false, QStringLiteral(" /startapp:vlstarter /prompt:wait") + tail},
        {"wait on errors", 3, {}, {}, false, true, false,
         QStringLiteral(" /startapp:vlstarter /prompt:error /wait:5") + tail},
        {"only on errors", 4, {}, {}, false, true, false,
         QStringLiteral(" /startapp:vlstarter /prompt:silent") + tail},
        {"unknown mode", 9, {}, {}, false, true, false, QStringLiteral(" /startapp:vlstarter /prompt:delay") + tail},
        {"switches", 0, {}, {}, true, false, true,
         QStringLiteral(" /startapp:vlstarter /prompt:quiet /hide /nosound /elevate") + tail},
        {"ini and log folder with blanks", 0, QStringLiteral("/srv/my settings/"), QStringLiteral("/var/my logs"),
         false, true, false,
         QStringLiteral(" /startapp:vlstarter /prompt:quiet \"/ini:/srv/my settings/\" \"/logdir:/var/my logs\"") +
             tail},
        {"log folder the shell would expand", 0, {}, QStringLiteral("/var/lo$gs"), false, true, false,
         QStringLiteral(" /startapp:vlstarter /prompt:quiet '/logdir:/var/lo$gs'") + tail},
    };
    for (const TLineCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMainForm form;
        form.VlPath = QStringLiteral("/opt/velkor/Velkor");
        form.AIniPath = c.AIniPath;
        auto group = std::make_unique<TTaskProperties>(QStringLiteral("G"));
        group->Status = c.Status;
        group->AltLogDir = c.LogDir;
        group->NoSplash = c.NoSplash;
        group->PlaySound = c.PlaySound;
        group->RunAs = c.RunAs;
        form.Groups.push_back(std::move(group));
        // The comparison is of the whole text, so the order of the switches is fixed as well. The
        // program path has no special character and stays unquoted.
        EXPECT_EQ(form.GroupCommandLine(0), QStringLiteral("/opt/velkor/Velkor") + c.Expected);
    }
}

// What the shell makes of the command line: every path one argument,
// nothing expanded.
TEST(StarterCommandLine, EveryPathReachesTheChildAsOneArgument)
{
    // The folder name holds a blank and $HOME, and the log folder adds backticks; with wrong
    // quoting the shell would split the path, put in the home folder or run "g" as a command.
    const QString dir = test::MakeTempDir(QStringLiteral("my $HOME"));
    const QString program = dir + QStringLiteral("/Vel kor");
    // The script prints one argument per line, so a path that was split would show as two lines.
    test::WriteBytes(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);

    TMainForm form;
    form.VlPath = program;
    form.AIniPath = dir + QStringLiteral("/set tings/");
    auto group = std::make_unique<TTaskProperties>(QStringLiteral("G"));
    group->AltLogDir = dir + QStringLiteral("/lo`g`s");
    form.Groups.push_back(std::move(group));

    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), form.GroupCommandLine(0)});
    ASSERT_TRUE(sh.waitForFinished(10000));
    const QStringList argv = QString::fromUtf8(sh.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Status and PlaySound are left as a new group has them, which gives the delay with /wait:5
    // and /nosound. /wait follows the path switches; in the table it stands next to /prompt where
    // nothing comes between.
    EXPECT_EQ(argv, (QStringList{QStringLiteral("/startapp:vlstarter"), QStringLiteral("/prompt:delay"),
                                 QStringLiteral("/ini:") + form.AIniPath,
                                 QStringLiteral("/logdir:") + form.Groups[0]->AltLogDir, QStringLiteral("/nosound"),
                                 QStringLiteral("/wait:5"), QStringLiteral("/force"), QStringLiteral("/noaction")}));
}
