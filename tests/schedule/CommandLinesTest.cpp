/*
 * Pins the text form of a scheduled task's options in both directions: GetOptions and
 * TaskArguments write switches and task paths, SetOptions reads them back, and small quote and
 * split helpers carry the tokens between them. The helpers are checked first, since the later
 * round trips rest on them. Expected strings are compared exactly, so blanks and the order of
 * switches count as part of the format. Reading changes an existing TScheduleOptions, so what a
 * test presets there decides the result wherever the text names no switch for it.
 */
#include "schedule/CommandLines.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vl;

namespace {

// An empty vector gives an empty list, which is what the splitter has to return for empty text.
QStringList Strs(const std::vector<const char *> &Texts)
{
    QStringList list;
    for (const char *text : Texts)
        list << QString::fromUtf8(text);
    return list;
}

// What GetOptions writes for an untouched TScheduleOptions. The leading blank belongs to it, so
// the text can be appended straight to a list of task paths.
const QString kDefaults = QStringLiteral(" /force /startapp:scheduler /hide /prompt:delay /wait:3");
// The closing slash matters: the tests put names directly behind it, and SetOptions has to take
// the whole prefix off to get a relative name.
const QString kTaskFolder = QStringLiteral("/home/eva/Velkor/");

// Names that a careless quoter or splitter would break.
const QStringList kAwkwardNames = {QStringLiteral("My Files"),  QStringLiteral("a,b"),
                                   QStringLiteral("say \"hi\""), QStringLiteral("$HOME"),
                                   QStringLiteral("\"quoted\""), QStringLiteral("back\\slash it's"),
                                   QStringLiteral("\""),         QStringLiteral("tab\there")};

} // namespace

TEST(CommandLinesTest, SplitterCutsBlankSeparatedTokensAndUndoesQuotes)
{
    // Inside quotes a doubled quote stands for one literal quote. In the row of four quotes the
    // first opens, the middle two give one quote and the last closes, so the token is a single
    // quote character. A quote that is never closed runs to the end of the text.
    const struct {
        const char *Text;
        std::vector<const char *> Tokens;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"   a    b  ", {"a", "b"}},
        {"a\tb\r\nc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"\"\"", {"\""}},
        {"x \"\" y", {"x", "y"}},                      // an empty token is skipped
        {"/ini:\"/a b/c.ini\"", {"/ini:/a b/c.ini"}}, // a quoted part inside a token
        {"a\"b c\"d", {"ab cd"}},
        {"\"open to the end", {"open to the end"}},
        {"$HOME 'x y'", {"$HOME", "'x", "y'"}},        // no shell: only double quotes group
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.Text)), Strs(c.Tokens)) << c.Text;
}

TEST(CommandLinesTest, QuoterQuotesBlankCommaAndQuoteOnly)
{
    // The comma is quoted although the splitter cuts at blanks only, because the same names also
    // go into the comma separated task list. The dollar sign and the backslash stay bare, as no
    // shell reads this text.
    const struct {
        const char *Item;
        const char *Quoted;
    } cases[] = {
        {"plain", "plain"},
        {"/home/eva/x.buj", "/home/eva/x.buj"},
        {"$HOME", "$HOME"},
        {"back\\slash", "back\\slash"},
        {"My Files", "\"My Files\""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"tab\there", "\"tab\there\""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuoteArgument(QString::fromUtf8(c.Item)), QString::fromUtf8(c.Quoted)) << c.Item;
    // Empty items vanish together with their blank, so four items give three tokens. The splitter
    // would skip an empty token anyway, and positions after one shift down.
    EXPECT_EQ(JoinCommandLine(Strs({"a", "b c", "", "d"})), QStringLiteral("a \"b c\" d"));
}

TEST(CommandLinesTest, WhatTheQuoterWritesReadsBackIntact)
{
    // The hardest name is the lone quote: it is doubled and wrapped, which gives four quotes, and
    // the splitter turns those back into one.
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(kAwkwardNames)), kAwkwardNames);
    for (const QString &name : kAwkwardNames) {
        EXPECT_EQ(SplitCommandLine(QuoteArgument(name)), QStringList{name}) << name.toStdString();
        // As a switch value it stays one switch.
        EXPECT_EQ(SplitCommandLine(QuotedValueSwitch(QStringLiteral("ini"), name)),
                  QStringList{QStringLiteral("/ini:") + name})
            << name.toStdString();
    }
    // Here the separator is the comma, so \"a,b\" comes back as one entry only because it was
    // quoted.
    EXPECT_EQ(SplitTaskList(JoinTaskList(kAwkwardNames)), kAwkwardNames);
}

TEST(CommandLinesTest, ValueSwitchIsQuotedAsAWholeWhenItNeedsIt)
{
    // The opening quote stands before the slash, not after the colon. The splitter would accept
    // either form, but the written text is fixed to this one.
    EXPECT_EQ(QuotedValueSwitch(QStringLiteral("ini"), QStringLiteral("/home/eva/My Settings/x.ini")),
              QStringLiteral(" \"/ini:/home/eva/My Settings/x.ini\""));
    EXPECT_EQ(QuotedValueSwitch(QStringLiteral("ini"), QStringLiteral("/home/eva/x.ini")),
              QStringLiteral(" /ini:/home/eva/x.ini"));
}

TEST(CommandLinesTest, GetOptionsDefaultsAndTheirContinuation)
{
    TScheduleOptions o;
    EXPECT_EQ(GetOptions(o, true), kDefaults);
    // Both fields write nothing at their defaults. Once set they follow the default switches in a
    // fixed order, /logmode before /end.
    o.LogMode = 2;
    o.Subsequent = kSubShutdown;
    EXPECT_EQ(GetOptions(o, true), kDefaults + QStringLiteral(" /logmode:2 /end:shutdown"));
}

TEST(CommandLinesTest, GetOptionsActionSwitch)
{
    // The part behind the action switch, the same for every action in the table.
    const QString rest = QStringLiteral(" /hide /prompt:delay /wait:3");
    // Backup and paMorvane write the same start, so the text alone can't tell them apart when it
    // is read. paSchedule and paStarter have no switch and leave a single blank, which makes two
    // blanks before /hide.
    const struct {
        TVlAction Action;
        const char *Start;
    } cases[] = {
        {TVlAction::paBackup, " /force /startapp:scheduler"},
        {TVlAction::paMorvane, " /force /startapp:scheduler"},
        {TVlAction::paRestore, " /restore"},
        {TVlAction::paCleanup, " /clean"},
        {TVlAction::paVerify, " /verify"},
        {TVlAction::paSchedule, " "},
        {TVlAction::paStarter, " "},
    };
    for (const auto &c : cases) {
        TScheduleOptions o;
        o.Action = c.Action;
        EXPECT_EQ(GetOptions(o, false), QLatin1String(c.Start) + rest) << int(c.Action);
    }
}

TEST(CommandLinesTest, GetOptionsSwitchesOfEachValue)
{
    // Each row changes the defaults through a lambda without captures, which converts to a plain
    // function pointer. The rows show that /wait is written for the delay and error prompts only,
    // that an ActErr of -1 writes nothing, and that /hide disappears when HideSplash is false. The
    // last row sets three fields at once to fix their order: speed, ini, logmode.
    const struct {
        void (*Change)(TScheduleOptions &);
        const char *Expected; // after " /force /startapp:scheduler"
    } cases[] = {
        {[](TScheduleOptions &o) { o.PromptMode = kPromptWait; }, " /hide /prompt:wait"},
        {[](TScheduleOptions &o) { o.PromptMode = kPromptQuiet; }, " /hide /prompt:quiet"},
        {[](TScheduleOptions &o) { o.PromptMode = kPromptSilent; }, " /hide /prompt:silent"},
        {[](TScheduleOptions &o) { o.PromptMode = kPromptError, o.CloseAfter = 42; }, " /hide /prompt:error /wait:42"},
        {[](TScheduleOptions &o) { o.HideSplash = false, o.Parallel = true; }, " /parallel /prompt:delay /wait:3"},
        {[](TScheduleOptions &o) { o.ActErr = 5; }, " /hide /prompt:delay /wait:3 /erractions:5"},
        {[](TScheduleOptions &o) { o.ActErr = -1; }, " /hide /prompt:delay /wait:3"},
        {[](TScheduleOptions &o) { o.Priority = 1; }, " /hide /prompt:delay /wait:3 /speed:slow"},
        {[](TScheduleOptions &o) { o.Priority = 2; }, " /hide /prompt:delay /wait:3 /speed:fast"},
        {[](TScheduleOptions &o) { o.LogMode = 3; }, " /hide /prompt:delay /wait:3 /logmode:3"},
        {[](TScheduleOptions &o) { o.Subsequent = kSubStandby; }, " /hide /prompt:delay /wait:3 /suspend:standby"},
        {[](TScheduleOptions &o) { o.Subsequent = kSubHibernate; }, " /hide /prompt:delay /wait:3 /suspend:hibernate"},
        {[](TScheduleOptions &o) { o.Subsequent = kSubLogoff; }, " /hide /prompt:delay /wait:3 /end:logoff"},
        {[](TScheduleOptions &o) { o.Subsequent = kSubRestart; }, " /hide /prompt:delay /wait:3 /end:restart"},
        {[](TScheduleOptions &o) { o.IniFile = QStringLiteral("/x.ini"), o.LogMode = 1, o.Priority = 2; },
         " /hide /prompt:delay /wait:3 /speed:fast /ini:/x.ini /logmode:1"},
    };
    for (const auto &c : cases) {
        TScheduleOptions o;
        c.Change(o);
        EXPECT_EQ(GetOptions(o, true), QStringLiteral(" /force /startapp:scheduler") + QLatin1String(c.Expected))
            << c.Expected;
    }
}

TEST(CommandLinesTest, SettingsFileOnlyWithIniAndQuotedWholeWithABlank)
{
    TScheduleOptions o;
    o.IniFile = QStringLiteral("/home/eva/My Settings/x.ini");
    EXPECT_EQ(GetOptions(o, true), kDefaults + QStringLiteral(" \"/ini:/home/eva/My Settings/x.ini\""));
    // With false as second argument the settings file is left out, even though IniFile is set.
    EXPECT_EQ(GetOptions(o, false), kDefaults);

    TScheduleOptions back;
    // A different old path shows that the value read replaces the one there before.
    back.IniFile = QStringLiteral("/old.ini");
    SetOptions(back, GetOptions(o, true), kTaskFolder);
    EXPECT_EQ(back.IniFile, o.IniFile);
    // The switch is recognised after its outer quotes are undone; otherwise it would land among
    // the user's own parameters.
    EXPECT_TRUE(back.UserParams.isEmpty());
}

TEST(CommandLinesTest, SetOptionsReadsAbbreviatedSwitches)
{
    TScheduleOptions o;
    // Both presets differ from the expected values, so /force has to turn the action into a backup
    // and /h has to set HideSplash.
    o.Action = TVlAction::paRestore;
    o.HideSplash = false;
    // A bare /p means parallel; the prompt mode is only read from a switch with a value, such as
    // /prompt:d.
    SetOptions(o, QStringLiteral(" /force /startapp:scheduler /h /p"), kTaskFolder);
    EXPECT_EQ(o.Action, TVlAction::paBackup);
    EXPECT_TRUE(o.HideSplash);
    EXPECT_TRUE(o.Parallel);
    EXPECT_TRUE(o.UserParams.isEmpty());
    EXPECT_TRUE(o.TaskList.isEmpty());

    // An unknown switch is kept for the user, with its dash rewritten as a slash.
    SetOptions(o, QStringLiteral("-zip"), kTaskFolder);
    EXPECT_EQ(o.UserParams, QStringLiteral("/zip"));
}

TEST(CommandLinesTest, SetOptionsSwitchTable)
{
    // Each case starts from values no case expects, so a switch that is
    // read wrongly or not at all shows.
    const auto start = [] {
        TScheduleOptions o;
        // No row's switch leads to this action, so any row that changes it is seen.
        o.Action = TVlAction::paStarter;
        o.HideSplash = false;
        o.PromptMode = kPromptWait;
        o.CloseAfter = 9;
        o.ActErr = 7;
        o.Priority = 0;
        o.LogMode = 0;
        o.Subsequent = kSubNone;
        return o;
    };
    const struct {
        // Switch names and their fixed values may be shortened and match in any case: /e:sh is a
        // shutdown and -PROMPT:Silent works. An empty /end: value counts as logoff, while the path
        // after /INI: keeps its case. A number that can't be read becomes 0 for /erractions and 5
        // for /wait.
        const char *Text;
        // Applied to a second copy of the start values. An empty body says that the switch is
        // taken in without changing a field, as with /sched or an unknown value such as
        // /speed:maybe's counterpart /prompt:maybe.
        void (*Expect)(TScheduleOptions &);
        // What must be left in UserParams. Near misses count as unknown: /forced is longer than
        // the known switch and /mode:full has a value where /mode takes none. The quotes inside
        // /zipname:\"My Zip\" move to the outside when it is written again.
        const char *Params;
    } cases[] = {
        {"/end:logoff", [](TScheduleOptions &o) { o.Subsequent = kSubLogoff; }, ""},
        {"/end:l", [](TScheduleOptions &o) { o.Subsequent = kSubLogoff; }, ""},
        {"/end:", [](TScheduleOptions &o) { o.Subsequent = kSubLogoff; }, ""},
        {"/end:RESTART", [](TScheduleOptions &o) { o.Subsequent = kSubRestart; }, ""},
        {"/end:poweroff", [](TScheduleOptions &o) { o.Subsequent = kSubShutdown; }, ""},
        {"/e:sh", [](TScheduleOptions &o) { o.Subsequent = kSubShutdown; }, ""},
        {"/end:hybrid", [](TScheduleOptions &) {}, ""},
        {"/suspend:st", [](TScheduleOptions &o) { o.Subsequent = kSubStandby; }, ""},
        {"-su:hibernate", [](TScheduleOptions &o) { o.Subsequent = kSubHibernate; }, ""},
        {"/erractions:12", [](TScheduleOptions &o) { o.ActErr = 12; }, ""},
        {"/erractions:x", [](TScheduleOptions &o) { o.ActErr = 0; }, ""},
        {"/speed:fast", [](TScheduleOptions &o) { o.Priority = 2; }, ""},
        {"/speed:s", [](TScheduleOptions &o) { o.Priority = 1; }, ""},
        {"/speed:normal", [](TScheduleOptions &) {}, ""},
        {"/i:/etc/a.ini", [](TScheduleOptions &o) { o.IniFile = QStringLiteral("/etc/a.ini"); }, ""},
        {"/INI:/Mixed/Case.ini", [](TScheduleOptions &o) { o.IniFile = QStringLiteral("/Mixed/Case.ini"); }, ""},
        {"/wait:20", [](TScheduleOptions &o) { o.CloseAfter = 20; }, ""},
        {"/wait:x", [](TScheduleOptions &o) { o.CloseAfter = 5; }, ""},
        {"/logmode:2", [](TScheduleOptions &o) { o.LogMode = 2; }, ""},
        {"/logmode:x", [](TScheduleOptions &o) { o.LogMode = 0; }, ""},
        {"/prompt:quiet", [](TScheduleOptions &o) { o.PromptMode = kPromptQuiet; }, ""},
        {"/quiet", [](TScheduleOptions &o) { o.PromptMode = kPromptQuiet; }, ""},
        {"/q", [](TScheduleOptions &o) { o.PromptMode = kPromptQuiet; }, ""},
        {"/prompt:d", [](TScheduleOptions &o) { o.PromptMode = kPromptDelay; }, ""},
        {"/prompt:e", [](TScheduleOptions &o) { o.PromptMode = kPromptError; }, ""},
        {"-PROMPT:Silent", [](TScheduleOptions &o) { o.PromptMode = kPromptSilent; }, ""},
        {"/prompt:maybe", [](TScheduleOptions &) {}, ""},
        {"/hide", [](TScheduleOptions &o) { o.HideSplash = true; }, ""},
        {"/pa", [](TScheduleOptions &o) { o.Parallel = true; }, ""},
        {"/f", [](TScheduleOptions &o) { o.Action = TVlAction::paBackup; }, ""},
        {"/c", [](TScheduleOptions &o) { o.Action = TVlAction::paCleanup; }, ""},
        {"/r", [](TScheduleOptions &o) { o.Action = TVlAction::paRestore; }, ""},
        {"/v", [](TScheduleOptions &o) { o.Action = TVlAction::paVerify; }, ""},
        {"/mode", [](TScheduleOptions &o) { o.Action = TVlAction::paSchedule; }, ""},
        {"/sched", [](TScheduleOptions &) {}, ""},
        {"/s", [](TScheduleOptions &) {}, ""},
        {"/startapp:vlstarter", [](TScheduleOptions &) {}, ""},
        {"/forced", [](TScheduleOptions &) {}, "/forced"},
        {"/mode:full", [](TScheduleOptions &) {}, "/mode:full"},
        {"/nosound -x /zipname:\"My Zip\"", [](TScheduleOptions &) {}, "/nosound /x \"/zipname:My Zip\""},
    };
    for (const auto &c : cases) {
        TScheduleOptions expected = start();
        c.Expect(expected);
        expected.UserParams = QString::fromUtf8(c.Params);
        TScheduleOptions o = start();
        SetOptions(o, QString::fromUtf8(c.Text), kTaskFolder);
        // The whole record is compared, so a switch that also disturbs another field fails its
        // row.
        EXPECT_EQ(o, expected) << c.Text << " -> " << GetOptions(o, true).toStdString() << " | "
                               << o.UserParams.toStdString();
    }
}

TEST(CommandLinesTest, SetOptionsKeepsWhatNoSwitchNames)
{
    // The wizard sets its defaults first; "No splash screen" has no switch
    // that clears it, so the preset stays either way.
    for (const bool hide : {false, true}) {
        TScheduleOptions o;
        o.HideSplash = hide;
        o.Action = TVlAction::paVerify;
        // The text names a task file and a prompt mode but neither a splash nor an action switch,
        // so only those two fields may change.
        SetOptions(o, QStringLiteral("/home/eva/Velkor/a.vfj /prompt:wait"), kTaskFolder);
        EXPECT_EQ(o.HideSplash, hide);
        EXPECT_EQ(o.Action, TVlAction::paVerify);
        EXPECT_EQ(o.PromptMode, kPromptWait);
        EXPECT_EQ(o.TaskList, QStringLiteral("a.vfj"));
    }
}

TEST(CommandLinesTest, MailProfileTaskDoesNotCollectItsOwnForce)
{
    TScheduleOptions o;
    o.Action = TVlAction::paMorvane;
    // The action is written as /force, which turns a restore into a backup when read. With
    // paMorvane preset the action has to stay, and the /force must not go to UserParams, where it
    // would stand beside the one GetOptions writes itself.
    const QString written = GetOptions(o, true);
    SetOptions(o, written, kTaskFolder);
    EXPECT_EQ(o.Action, TVlAction::paMorvane);
    EXPECT_TRUE(o.UserParams.isEmpty());
    EXPECT_EQ(GetOptions(o, true), written);
}

TEST(CommandLinesTest, TaskFilesAreReadRelativeToTheTaskFolder)
{
    TScheduleOptions o;
    // Leftovers from an earlier read: SetOptions has to replace the task list and the user
    // parameters, not add to them.
    o.TaskList = QStringLiteral("old.buj");
    o.UserParams = QStringLiteral("/old");
    SetOptions(o,
               QStringLiteral("\"/home/eva/Velkor/Daily Job.buj\" /srv/other/x.buj \"/home/eva/Velkor/sub/a,b.buj\" "
                              "Weekly.buj  /force /startapp:scheduler"),
               kTaskFolder);
    // The folder prefix is cut off, also for a file in a subfolder, while /srv/other/x.buj lies
    // outside and stays absolute. The blanks between arguments become commas, so the entry with a
    // comma in its name needs quotes as much as the one with a blank.
    EXPECT_EQ(o.TaskList, QStringLiteral("\"Daily Job.buj\",/srv/other/x.buj,\"sub/a,b.buj\",Weekly.buj"));
    EXPECT_TRUE(o.UserParams.isEmpty());
    EXPECT_EQ(SplitTaskList(o.TaskList), Strs({"Daily Job.buj", "/srv/other/x.buj", "sub/a,b.buj", "Weekly.buj"}));
}

TEST(CommandLinesTest, RegisteredArgumentText)
{
    TScheduleOptions o;
    o.TaskList = JoinTaskList({QStringLiteral("A.buj"), QStringLiteral("Daily Job.buj")});
    // Relative names get the folder put in front again. One blank ends the path list and kDefaults
    // brings its own, so two blanks stand before /force.
    EXPECT_EQ(TaskArguments(o, kTaskFolder),
              QStringLiteral("/home/eva/Velkor/A.buj \"/home/eva/Velkor/Daily Job.buj\" ") + kDefaults);

    o.UserParams = QStringLiteral("/nosound");
    o.IniFile = QStringLiteral("/home/eva/v.ini");
    // The user's own parameters come last, behind the settings file.
    EXPECT_EQ(TaskArguments(o, kTaskFolder), QStringLiteral("/home/eva/Velkor/A.buj \"/home/eva/Velkor/Daily Job.buj\" ")
                                                 + kDefaults + QStringLiteral(" /ini:/home/eva/v.ini /nosound"));

    TScheduleOptions schedule;
    schedule.Action = TVlAction::paSchedule;
    // For a schedule only the first entry is used, and no folder is put in front of it. The three
    // blanks before /hide are the separator, the blank in place of an action switch and the one
    // that belongs to /hide.
    schedule.TaskList = QStringLiteral("\"Weekly rota\",ignored");
    EXPECT_EQ(TaskArguments(schedule, kTaskFolder), QStringLiteral("\"Weekly rota\"   /hide /prompt:delay /wait:3"));

    // These two actions take the third argument as the complete text; task list and options play
    // no part in it.
    for (const TVlAction own : {TVlAction::paStarter, TVlAction::paMorvane}) {
        TScheduleOptions starter;
        starter.Action = own;
        starter.TaskList = QStringLiteral("x");
        EXPECT_EQ(TaskArguments(starter, kTaskFolder, QStringLiteral("Daily /force")), QStringLiteral("Daily /force"));
    }
}

TEST(CommandLinesTest, AwkwardTaskNamesReachTheArgumentsIntact)
{
    QStringList paths;
    for (const QString &name : kAwkwardNames)
        paths << kTaskFolder + name + QStringLiteral(".buj");
    // A path outside the task folder, which must pass through without being shortened or prefixed.
    paths << QStringLiteral("/srv/x y/z,1.buj");
    TScheduleOptions o;
    // Reading strips the folder and stores a comma separated list; writing splits that list and
    // adds the folder again. Each name therefore passes through both kinds of quoting.
    SetOptions(o, JoinCommandLine(paths) + kDefaults, kTaskFolder);
    const QStringList argv = SplitCommandLine(TaskArguments(o, kTaskFolder));
    EXPECT_EQ(argv.mid(0, paths.size()), paths);
    // Whatever follows the paths has to be exactly the default switches, so no piece of a name has
    // spilled over into them.
    EXPECT_EQ(argv.mid(paths.size()), SplitCommandLine(kDefaults));
}

TEST(CommandLinesTest, WriteReadWriteGivesTheSameText)
{
    const auto row = [](TVlAction a, void (*Change)(TScheduleOptions &)) {
        TScheduleOptions o;
        o.Action = a;
        Change(o);
        return o;
    };
    // Backup, restore, verify, cleanup and schedule only: paStarter and paMorvane hand back their
    // third argument, so their options would never reach the text.
    const TScheduleOptions rows[] = {
        row(TVlAction::paBackup, [](TScheduleOptions &) {}),
        row(TVlAction::paBackup,
            [](TScheduleOptions &o) {
                // The names are relative except the last, matching the form SetOptions stores; a
                // full path inside the task folder would come back shortened and fail the
                // comparison.
                o.TaskList = JoinTaskList(Strs({"My Job.buj", "a,b.buj", "say \"hi\".buj", "$HOME.buj", "/srv/x y.buj"}));
                o.Parallel = true;
                o.Subsequent = kSubShutdown;
                o.ActErr = 9;
            }),
        row(TVlAction::paRestore,
            [](TScheduleOptions &o) {
                o.TaskList = QStringLiteral("r.rsj");
                // This prompt writes no /wait, so CloseAfter has to keep its default here: a
                // changed value would be missing from the text and lost on reading.
                o.PromptMode = kPromptWait;
                o.LogMode = 3;
                o.Priority = 1;
                o.Subsequent = kSubStandby;
            }),
        row(TVlAction::paVerify,
            [](TScheduleOptions &o) {
                o.TaskList = QStringLiteral("v.vfj");
                // Blank, comma, quotes and dollar sign in one path, all within a single switch.
                o.IniFile = QStringLiteral("/home/eva/My \"Set,tings\" $X/v.ini");
                o.PromptMode = kPromptSilent;
            }),
        row(TVlAction::paCleanup,
            [](TScheduleOptions &o) {
                o.TaskList = QStringLiteral("c.cuj");
                o.PromptMode = kPromptError;
                // The error prompt does write /wait, so a value other than the default survives.
                o.CloseAfter = 42;
                o.Priority = 2;
                o.Subsequent = kSubRestart;
                // Already in the form SetOptions produces, with slashes and the quotes around the
                // whole switch; /zipname:\"My Zip\" would come back spelled differently.
                o.UserParams = QStringLiteral("/nosound \"/zipname:My Zip\"");
            }),
        row(TVlAction::paSchedule,
            [](TScheduleOptions &o) {
                // Stored with quotes because TaskList holds list text, in which an entry with a
                // blank is quoted.
                o.TaskList = QStringLiteral("\"#Weekly rota\"");
                o.Subsequent = kSubHibernate;
                o.PromptMode = kPromptQuiet;
            }),
    };
    for (const TScheduleOptions &written : rows) {
        const QString text = TaskArguments(written, kTaskFolder);
        // The wizard reads into its defaults with the task's action.
        TScheduleOptions read;
        // Needed for the schedule row, whose text has no action switch: without the preset it
        // would be read as a backup.
        read.Action = written.Action;
        SetOptions(read, text, kTaskFolder);
        EXPECT_EQ(read, written) << text.toStdString();
        // Comparing the text as well catches a difference in spelling or order that equal records
        // would hide.
        EXPECT_EQ(TaskArguments(read, kTaskFolder), text);
    }
}

TEST(CommandLinesTest, CloseAfterAppliesToDelayAndErrorPrompts)
{
    // Walks the modes as consecutive numbers, so a mode numbered outside this range would not be
    // checked. The two enabled ones are those for which GetOptions writes /wait.
    for (int mode = kPromptWait; mode <= kPromptSilent; ++mode)
        EXPECT_EQ(CloseAfterEnabled(mode), mode == kPromptDelay || mode == kPromptError) << mode;
}
