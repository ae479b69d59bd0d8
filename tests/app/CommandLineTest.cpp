/*
 * Runs argument lists through the program's command line parser and compares the fields, warnings,
 * flags and joined texts that come out. Most tests go through Parsed, which gives each list a new
 * TMainCommandLine; others call the pre-scan, the value parsers, the argument file reader or the
 * restart parameters directly. Two globals, CmdLineValid and StartedBy, carry over from one parse
 * to the next, so the fixture resets them before each test. Cases are mostly held in tables whose
 * loops print the argument on failure. Tests that need files write them into a temporary folder.
 */
#include "app/CommandLine.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/StringUtils.h"
#include "engine/WinExecute.h"

#include <QDir>

#include <cmath>

namespace vl {
namespace {

using test::MakeTempDir;
using test::TMessageRecorder;
using test::WriteBytes;

// Decodes the literals as UTF-8, so a table can list its arguments as plain C strings. An empty
// literal becomes an empty argument and is not dropped.
QStringList Args(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

// Used for failure messages alone. The join adds no quotes, so an argument with a blank in it
// reads there like two.
QString ArgText(const QStringList &args)
{
    return args.join(QLatin1Char(' '));
}

// Each call starts from the default field values, so nothing set by one case can reach the next.
// This does not hold for CmdLineValid and StartedBy, which live outside the object.
TMainCommandLine Parsed(const QStringList &args)
{
    TMainCommandLine cl;
    cl.ParseCommandLine(args);
    return cl;
}

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A missing argument file sets this to false, and a parse that finds it false takes no
        // switches. Without the reset, one such test would leave the parses of later tests empty.
        CmdLineValid = true;
        StartedBy = 0;
    }
};

TEST_F(CommandLineTest, StartModesFollowAbbreviationAndLastOneWins)
{
    // One bit per start mode lets a single comparison check that the expected mode is set and that
    // the other five are clear. For "/auto /restore" the result must be 32, not 33, because the
    // later switch replaces the earlier one.
    enum : int { A = 1, L = 2, F = 4, C = 8, V = 16, R = 32 };
    // A shortened keyword matches in either case and after "/" or "-", but a longer one does not:
    // "/fo" gives F, "/forced" gives 0. A source folder on its own implies F, until a later
    // "/auto" turns that into A.
    struct TCase {
        QStringList Args;
        int Modes;
    } cases[] = {
        {Args({"/f"}), F},
        {Args({"/fo"}), F},
        {Args({"/forced"}), 0},
        {Args({"/FORCE"}), F},
        {Args({"-force"}), F},
        {Args({"/r"}), R},
        {Args({"/v"}), V},
        {Args({"/c"}), C},
        {Args({"/sh"}), L},
        {Args({"/s"}), 0}, // sched
        {Args({"/force", "/auto"}), A},
        {Args({"/directory:/src", "/auto"}), A},
        {Args({"/directory:/src"}), F},
        {Args({"/auto", "/restore"}), R},
    };
    for (const TCase &c : cases) {
        const TMainCommandLine cl = Parsed(c.Args);
        const int modes = (cl.StartTask ? A : 0) | (cl.ProtTask ? L : 0) | (cl.ForceTask ? F : 0)
                          | (cl.CleanTask ? C : 0) | (cl.VerifyTask ? V : 0) | (cl.RestTask ? R : 0);
        EXPECT_EQ(modes, c.Modes) << ArgText(c.Args).toStdString();
    }
}

TEST_F(CommandLineTest, EndModesMatchTheirValuesInOrder)
{
    // Every case checks all three fields, so a value must also leave the other two at their
    // defaults. Which keyword a short value reaches depends on the order and on the switch: "h" is
    // hybrid and "hi" hibernate after "/end:", while "h" after "/su:" is hibernate. "LOCK" sets
    // two fields, shutdown and the lock.
    struct TCase {
        const char *Arg;
        TDownMode Down;
        TSuspendMode Suspend;
        bool Lock;
    } cases[] = {
        {"/end:sh", TDownMode::dmShutdown, TSuspendMode::smNone, false},
        {"/end:", TDownMode::dmNone, TSuspendMode::smNone, false}, // an empty value names nothing
        {"/e:", TDownMode::dmNone, TSuspendMode::smNone, false},
        {"/suspend:", TDownMode::dmNone, TSuspendMode::smNone, false},
        {"/end:st", TDownMode::dmNone, TSuspendMode::smStandby, false},
        {"/e:LOCK", TDownMode::dmShutdown, TSuspendMode::smNone, true},
        {"/end:h", TDownMode::dmHybrid, TSuspendMode::smNone, false},
        {"/end:hi", TDownMode::dmNone, TSuspendMode::smHibernate, false},
        {"/end:idleoff", TDownMode::dmIdleOff, TSuspendMode::smNone, false},
        {"/end:x", TDownMode::dmNone, TSuspendMode::smNone, false},
        {"/end", TDownMode::dmNone, TSuspendMode::smNone, false},
        {"/su:h", TDownMode::dmNone, TSuspendMode::smHibernate, false},
    };
    for (const auto &c : cases) {
        const TMainCommandLine cl = Parsed(Args({c.Arg}));
        EXPECT_EQ(cl.LogOffMode, c.Down) << c.Arg;
        EXPECT_EQ(cl.SuspendMode, c.Suspend) << c.Arg;
        EXPECT_EQ(cl.LockDown, c.Lock) << c.Arg;
    }
}

TEST_F(CommandLineTest, PromptAndOtherKeywordValues)
{
    // The value may be shortened as the switch itself may, so "/pr:Q" gives the same mode as "/q".
    // A missing, empty or unknown value ends in iaNone.
    const struct {
        const char *Arg;
        TInteraction Mode;
    } prompts[] = {
        {"/prompt:", TInteraction::iaNone},    {"/prompt:x", TInteraction::iaNone},
        {"/prompt:delay", TInteraction::iaDelay}, {"/prompt:w", TInteraction::iaPrompt},
        {"/pr:Q", TInteraction::iaQuiet},      {"/prompt:e", TInteraction::iaErrorPrompt},
        {"/prompt:s", TInteraction::iaQuietError}, {"/q", TInteraction::iaQuiet},
        {"/prompt", TInteraction::iaNone},
    };
    for (const auto &c : prompts)
        EXPECT_EQ(Parsed(Args({c.Arg})).InterActiveMode, c.Mode) << c.Arg;

    // All switches go into one parse, which also shows that they do not disturb each other. The
    // near names matter most: "/nos" turns the sound off with "/noscale" beside it, and "/rese"
    // sets ResetForm while RestTask stays false, although "/r" alone means restore.
    const TMainCommandLine cl =
        Parsed(Args({"/speed:f", "/status:o", "/mode:d", "/wait:", "/xinst:x", "/logmode:2", "/erractions:12",
                     "/startapp:VL", "/h", "/d", "/nos", "/noscale", "/retain", "/rese"}));
    EXPECT_EQ(cl.BuThPr, TThreadPriority::tpHigher);
    EXPECT_EQ(cl.StatusStyle, TStatusStyle::ssOnTop);
    EXPECT_EQ(cl.BuM, 2);
    // An empty number leaves the field at its start value, here -1; "/wait:30" below shows that a
    // readable one is taken.
    EXPECT_EQ(cl.Wt, -1);
    EXPECT_EQ(cl.VlInstance, 0);
    EXPECT_EQ(cl.Pm, 2);
    EXPECT_EQ(cl.NoActionOnError, 12u);
    // The start origin is written to the global and not to the object. That is why the second
    // parse below, with "/s", can replace the 3 by 1.
    EXPECT_EQ(StartedBy, 3);
    EXPECT_TRUE(cl.NoSplash);
    EXPECT_TRUE(cl.UseDarkMode);
    EXPECT_FALSE(cl.SoundOn);
    EXPECT_TRUE(cl.UpdateCheck);
    EXPECT_EQ(cl.AppTag, 1);
    EXPECT_FALSE(cl.DelTemp);
    EXPECT_TRUE(cl.ResetForm);
    EXPECT_FALSE(cl.RestTask);

    const TMainCommandLine other = Parsed(Args({"/speed:x", "/status:", "/wait:30", "/s"}));
    EXPECT_EQ(other.BuThPr, TThreadPriority::tpNormal);
    // Compared with a parse of no arguments, so the test holds whatever the default style is.
    EXPECT_EQ(other.StatusStyle, Parsed({}).StatusStyle); // an empty value names none
    EXPECT_EQ(other.Wt, 30);
    EXPECT_EQ(StartedBy, 1);
}

// A switch that names nothing, or a value its switch does not know, is
// left out with one warning that names it; everything known stays silent.
TEST_F(CommandLineTest, UnknownSwitchesAndValuesAreWarned)
{
    // Named is a part of the warning text and includes the quotes, so the switch must be repeated
    // exactly as typed, with its own dash or slash and its case. Where the value is at fault, the
    // value comes first and the whole switch after it.
    const struct {
        const char *Arg;
        const char *Named; // in the warning; nullptr: no warning
    } cases[] = {
        {"/frobnicate", "\"/frobnicate\""},
        {"--frobnicate", "\"--frobnicate\""},
        {"/forced", "\"/forced\""},
        {"-v", "\"-v\""},
        {"-V", "\"-V\""},
        {"/end", "\"/end\""}, // its value is missing
        {"/end:shutdwon", "\"shutdwon\" of switch \"/end:shutdwon\""},
        {"/suspend:sleep", "\"sleep\" of switch \"/suspend:sleep\""},
        {"/speed:turbo", "\"turbo\""},
        {"/status:hidden", "\"hidden\""},
        {"/mode:weekly", "\"weekly\""},
        {"/startapp:cron", "\"cron\""},
        {"/end:shutdown", nullptr},
        // An empty name or value names nothing.
        {"/end:", "\"\" of switch \"/end:\""},
        {"/suspend:", "\"\" of switch \"/suspend:\""},
        {"/", "\"/\""},
        {"-", "\"-\""},
        {"/:quiet", "\"/:quiet\""},
        {"/e:LOCK", nullptr},
        {"/v", nullptr},
        {"-force", nullptr},
        // A value that does not read leaves the setting as it was, and says so.
        {"/prompt:x", "\"x\" of switch \"/prompt:x\""},
        {"/prompt:quite", "\"quite\""},
        {"/prompt:", "\"/prompt:\""},
        {"/log:DIR", "\"DIR\" of switch \"/log:DIR\" ignored: /logmode takes a number"},
        {"/logmode:x", "/logmode takes a number"},
        {"/erractions:l6", "\"l6\" of switch \"/erractions:l6\" ignored: /erractions"},
        {"/wait:x", "/wait takes a number"},
        {"/wait:", "/wait takes a number"},
        {"/xinst:-1", "/xinst takes a number"},
        {"/delay:x", "/delay takes a number"},
        {"/logmode:99999999999", "/logmode takes a number"},
        {"/prompt:delay", nullptr},
        {"/logmode:0", nullptr},
        {"/erractions:16", nullptr},
        {"/delay:5m", nullptr},
        {"/lang:de", nullptr},
        {"/elevate", nullptr},
        {"Daily", nullptr},
    };
    for (const auto &c : cases) {
        const TMainCommandLine cl = Parsed(Args({c.Arg}));
        if (!c.Named) {
            EXPECT_TRUE(cl.Warnings.isEmpty()) << c.Arg << ": " << cl.Warnings.join(QLatin1Char('|')).toStdString();
            continue;
        }
        // Has to be an ASSERT: the next line takes the first warning, which an empty list does not
        // have.
        ASSERT_EQ(cl.Warnings.size(), 1) << c.Arg;
        EXPECT_TRUE(cl.Warnings.first().contains(QString::fromUtf8(c.Named))) << cl.Warnings.first().toStdString();
    }
    // A typo of the after-run action leaves the others as they are.
    const TMainCommandLine cl = Parsed(Args({"/force", "/end:shutdwon", "/x", "Daily"}));
    EXPECT_TRUE(cl.ForceTask);
    EXPECT_EQ(cl.LogOffMode, TDownMode::dmNone);
    EXPECT_EQ(cl.CmdTasks, QStringLiteral("Daily"));
    // One warning comes from the misspelt value and one from "/x". The task name and the valid
    // switch add none.
    EXPECT_EQ(cl.Warnings.size(), 2);
}

TEST_F(CommandLineTest, PortableFillsOnlyEmptyFields)
{
    // The placeholder is expected back unexpanded in all three fields, and the ini file takes its
    // name from ProgramName.
    const QString progIni = QStringLiteral("%progpath%/") + ProgramName + QStringLiteral(".ini");
    // "/portable" stands first in the second case and last in the third, and explicit values win
    // in both. The defaults may therefore be filled in only where no other switch of the whole
    // line has set the field.
    struct TCase {
        QStringList Args;
        QString Ini, Dir, Log;
    } cases[] = {
        {Args({"/p"}), progIni, QStringLiteral("%progpath%/tasks"), QStringLiteral("%progpath%/logs")},
        {Args({"/portable", "/ini:my.ini"}), QStringLiteral("my.ini"), QStringLiteral("%progpath%/tasks"),
         QStringLiteral("%progpath%/logs")},
        {Args({"/ini:my.ini", "/taskdir:/t", "/logdir:/l", "/portable"}), QStringLiteral("my.ini"), QStringLiteral("/t"),
         QStringLiteral("/l")},
    };
    for (const TCase &c : cases) {
        const TMainCommandLine cl = Parsed(c.Args);
        EXPECT_TRUE(cl.IsPortable) << ArgText(c.Args).toStdString();
        EXPECT_EQ(cl.IniName, c.Ini) << ArgText(c.Args).toStdString();
        EXPECT_EQ(cl.DirName, c.Dir) << ArgText(c.Args).toStdString();
        EXPECT_EQ(cl.LDir, c.Log) << ArgText(c.Args).toStdString();
    }
}

TEST_F(CommandLineTest, FolderValuesAreExpandedAndAccountSplitAtFirstColon)
{
    // One variable has a value and the other must not exist, which the null entry stands for. The
    // test needs both to tell an expanded name from one that is left as typed.
    test::TScopedEnv env{{"VL_CMD_BASE", "/data"}, {"VL_CMD_UNSET", nullptr}};
    const TMainCommandLine cl =
        Parsed(Args({"/zipname:%VL_CMD_BASE%/Z.zip", "/tempdir:%VL_CMD_UNSET%/t", "/backupdir:Sub",
                     "/repldrive:%VL_CMD_BASE%", "/user:bob:pa:ss:x"}));
    EXPECT_EQ(cl.AltZip, QStringLiteral("/data/Z.zip"));
    // A name without a value stays in the text as it is, percent signs included, and is not
    // replaced by nothing.
    EXPECT_EQ(cl.TDir, QStringLiteral("%VL_CMD_UNSET%/t"));
    EXPECT_EQ(cl.SubDir, QStringLiteral("Sub"));
    // Unlike the zip name above, this value is stored as typed, although the same variable is set.
    EXPECT_EQ(cl.ReplSDrv, QStringLiteral("%VL_CMD_BASE%"));
    // The split is made at the first colon, so a password may contain colons itself: "bob:pa:ss:x"
    // gives "bob" and "pa:ss:x". Without a colon, as in the parse below, the whole value is the
    // user and the password stays empty.
    EXPECT_EQ(cl.User, QStringLiteral("bob"));
    EXPECT_EQ(cl.Pwd, QStringLiteral("pa:ss:x"));

    const TMainCommandLine single = Parsed(Args({"/user:Bob"}));
    EXPECT_EQ(single.User, QStringLiteral("Bob"));
    EXPECT_TRUE(single.Pwd.isEmpty());
}

TEST_F(CommandLineTest, TaskArgumentsAreQuotedSoTheRunsGetThemBack)
{
    // CmdTasks is one comma-separated text, so a name with a blank, a comma or a quote must be
    // quoted to come back whole. The last name starts with a slash and still has to count as a
    // task, not as a switch.
    const QStringList names = {QStringLiteral("Daily"), QStringLiteral("Weekly job"), QStringLiteral("a,b"),
                               QStringLiteral("say \"hi\""), QStringLiteral("/tasks/p.buj")};
    // The switch and the empty argument at the end must leave no entry in the task list; "/hide"
    // shows up in NoSplash instead.
    TMainCommandLine cl = Parsed(QStringList(names) << QStringLiteral("/hide") << QString());
    EXPECT_TRUE(cl.CmdTasks.startsWith(QStringLiteral("Daily,\"Weekly job\",\"a,b\",")));
    QString rest = cl.CmdTasks;
    QStringList back;
    // Each call takes one token off the front of rest, which is what ends the loop. The call also
    // removes the quotes, so the result can be compared with the names as they were given.
    while (!rest.isEmpty())
        back << SplitNextQuotedToken(rest, QLatin1Char(','), QLatin1Char('"'));
    EXPECT_EQ(back, names);
    EXPECT_TRUE(cl.NoSplash);
}

TEST_F(CommandLineTest, TimePeriodValues)
{
    const TDateTime jan1 = EncodeDate(2024, 1, 1), jan31 = EncodeDate(2024, 1, 31), mar1 = EncodeDate(2024, 3, 1);
    // An optional first letter picks the file time, C for creation and B for both; the rest picks
    // the mode. "co30" reads as creation time, previous days, 30. A letter with nothing after it,
    // as in "B", is an error, but the chosen file time is kept.
    struct TCase {
        const char *Value;
        TTimeMode Mode;
        TTimeRef Ref;
        TDateTime Dat1, Dat2; // 0: not checked
        int Days;
    } cases[] = {
        {"20240101-20240131", TTimeMode::tmSpan, TTimeRef::trModify, jan1, jan31, 1},
        {"20240101", TTimeMode::tmSpan, TTimeRef::trModify, jan1, jan1, 1},
        {"C+20240301", TTimeMode::tmNewer, TTimeRef::trCreate, mar1, 0, 1},
        {"b-20240301", TTimeMode::tmOlder, TTimeRef::trBoth, 0, mar1, 1},
        {"t20240101", TTimeMode::tmToday, TTimeRef::trModify, jan1, 0, 1},
        {"B", TTimeMode::tmError, TTimeRef::trBoth, 0, 0, 1},
        {"X", TTimeMode::tmPrompt, TTimeRef::trModify, 0, 0, 1},
        {"D7", TTimeMode::tmLastDays, TTimeRef::trModify, 0, 0, 7},
        {"co30", TTimeMode::tmPrevDays, TTimeRef::trCreate, 0, 0, 30},
        {"Dx", TTimeMode::tmError, TTimeRef::trModify, 0, 0, 1},
        {"u", TTimeMode::tmUpdate, TTimeRef::trModify, 0, 0, 1},
        {"20241301", TTimeMode::tmError, TTimeRef::trModify, 0, 0, 1},
        {"20240101-2024013", TTimeMode::tmError, TTimeRef::trModify, jan1, 0, 1},
        {"+2024", TTimeMode::tmError, TTimeRef::trModify, 0, 0, 1},
    };
    for (const TCase &c : cases) {
        // Made anew for each value, so the expected 1 in Days is the start value wherever no
        // number was read, as in "Dx".
        TTimePeriod p;
        ParseTimePeriod(QString::fromUtf8(c.Value), p);
        EXPECT_EQ(p.Mode, c.Mode) << c.Value;
        EXPECT_EQ(p.TmRef, c.Ref) << c.Value;
        // A half that was read before an error stays: "20240101-2024013" ends in tmError with Dat1
        // already set to January 1.
        if (c.Dat1 != 0) {
            EXPECT_EQ(p.Dat1, c.Dat1) << c.Value;
        }
        if (c.Dat2 != 0) {
            EXPECT_EQ(p.Dat2, c.Dat2) << c.Value;
        }
        EXPECT_EQ(p.Days, c.Days) << c.Value;
    }

    // An empty value keeps the start values; "gap:" is the same switch.
    const TMainCommandLine empty = Parsed(Args({"/ti:"}));
    EXPECT_EQ(empty.tp.Mode, TTimeMode::tmOff);
    // The start values span exactly one day, and the floor check below makes sure that Dat2
    // carries no time of day.
    EXPECT_EQ(empty.tp.Dat2 - empty.tp.Dat1, 1);
    EXPECT_EQ(empty.tp.Dat2, std::floor(empty.tp.Dat2));
    EXPECT_EQ(empty.tp.DayTime, 0.25);
    EXPECT_EQ(Parsed(Args({"/g:D3"})).tp.Days, 3);
}

TEST_F(CommandLineTest, Date8AlwaysConsumesEightCharacters)
{
    // The function cuts the date off the front of the text it is given, valid or not. "20230229"
    // is no date, as 2023 has no February 29, yet nothing of it is left; "2023ab011" loses eight
    // of nine characters and leaves "1". A shorter text is used up completely.
    struct TCase {
        const char *Text;
        bool Ok;
        const char *Rest;
    } cases[] = {
        {"20240229x", true, "x"}, {"20230229", false, ""}, {"2023ab011", false, "1"}, {"2024022", false, ""},
    };
    for (const TCase &c : cases) {
        QString text = QString::fromUtf8(c.Text);
        TDateTime date = 0;
        EXPECT_EQ(ParseDate8(text, date), c.Ok) << c.Text;
        EXPECT_EQ(text, QString::fromUtf8(c.Rest)) << c.Text;
        // The date is compared for a valid case alone, and the table holds just one, February 29,
        // 2024.
        if (c.Ok) {
            EXPECT_EQ(date, EncodeDate(2024, 2, 29));
        }
    }
}

TEST_F(CommandLineTest, StartDelayUnitsAndRandomPart)
{
    int asked = 0;
    // Stands in for the random source: it notes the upper limit it was asked for and returns that
    // limit. The result is then predictable, and the limit can be checked on its own.
    const TRandomSource highest = [&](int max) { return asked = max; };
    // The unit is applied before the random part, so "2mr" asks for up to 120 seconds and not for
    // up to 2 minutes in whole minutes. One stray character before the unit is passed over, so
    // "3xm" gives 180; with two the unit is lost and "3xxm" gives 3.
    struct TCase {
        const char *Value;
        int Seconds;
        int RandomMax; // 0: no random part
    } cases[] = {
        {"90", 90, 0}, {"5m", 300, 0}, {"5M", 300, 0}, {"3xm", 180, 0}, {"3xxm", 3, 0}, {"x", 0, 0}, {"", 0, 0},
        {"10r", 10, 10}, {"2mr", 120, 120}, {"2RM", 120, 120}, {"0r", 0, 0},
    };
    for (const TCase &c : cases) {
        // Cleared for each case, or a value without a random part would show the limit of the case
        // before it.
        asked = 0;
        EXPECT_EQ(ParseStartDelay(QString::fromUtf8(c.Value), highest), c.Seconds) << c.Value;
        EXPECT_EQ(asked, c.RandomMax) << c.Value;
    }
    // These calls use the built-in random source. Both ends of 1 to 10 must turn up, and 0 must
    // not. With an even spread, 400 draws miss one of the ends with a chance far below one in a
    // million million, so the test does not fail by luck.
    bool sawLow = false, sawHigh = false;
    for (int i = 0; i < 400; ++i) {
        const int d = ParseStartDelay(QStringLiteral("10r"));
        ASSERT_GE(d, 1);
        ASSERT_LE(d, 10);
        sawLow = sawLow || d == 1;
        sawHigh = sawHigh || d == 10;
        const int m = ParseStartDelay(QStringLiteral("2mr"));
        ASSERT_GE(m, 1);
        ASSERT_LE(m, 120);
    }
    EXPECT_TRUE(sawLow && sawHigh);

    TMainCommandLine cl;
    // Must be set before the parse, which draws the delay while it reads the switch; Parsed would
    // be too late for that. The 7 shows that the object's own source was asked.
    cl.Random = [](int) { return 7; };
    cl.ParseCommandLine(Args({"/delay:1mr"}));
    EXPECT_EQ(cl.StartDelay, 7);
}

// The pre-scan gives each argument exactly the class the full parse gives it.
TEST_F(CommandLineTest, PreScanAgreesWithFullParse)
{
    // Flags is the complete set expected, so a case with 0 also proves that no other flag is
    // raised. After a slash "v" is enough for verify, but after a dash it takes "ve".
    struct TCase {
        const char *Arg;
        uint8_t Flags;
    } cases[] = {
        {"/s", 0},           {"/", 0},                   {"-", 0},               {"/p", kPreScanOwnIni},
        {"/ini:x.ini", kPreScanOwnIni}, {"/f", kPreScanBatch}, {"/SH", kPreScanBatch}, {"/r", kPreScanBatch},
        {"/v", kPreScanBatch}, {"/c", kPreScanBatch}, {"/dir:/src", kPreScanBatch}, {"/a", kPreScanAuto},
        {"/e", kPreScanEdit}, {"/end:", 0},          {"/end:s", kPreScanEnd}, {"/d", 0},    {"/h", 0},
        {"/forced", 0},      {"/tasks/p.buj", 0},        {"Daily", 0},           {"/el", kPreScanElevate},
        {"-v", 0},           {"-V", 0},                  {"-ve", kPreScanBatch},
    };
    for (const TCase &c : cases) {
        const QString arg = QString::fromUtf8(c.Arg);
        uint8_t flags = 0;
        const QString kept = PreScanArgument(arg, flags);
        EXPECT_EQ(flags, c.Flags) << c.Arg;
        // The argument comes back unchanged, except for "elevate", which comes back empty so that
        // it drops out of the text joined from these results.
        EXPECT_EQ(kept, flags & kPreScanElevate ? QString() : arg) << c.Arg;

        const TMainCommandLine cl = Parsed({arg});
        // A folder switch belongs here too, because it sets ForceTask. "/auto" does not, as it has
        // a flag of its own.
        const bool batch = cl.ForceTask || cl.CleanTask || cl.RestTask || cl.VerifyTask || cl.ProtTask;
        EXPECT_EQ(bool(flags & kPreScanBatch), batch) << c.Arg;
        EXPECT_EQ(bool(flags & kPreScanAuto), cl.StartTask) << c.Arg;
        EXPECT_EQ(bool(flags & kPreScanOwnIni), !cl.IniName.isEmpty()) << c.Arg;
        EXPECT_EQ(bool(flags & kPreScanEnd), cl.LogOffMode != TDownMode::dmNone) << c.Arg;
        EXPECT_EQ(bool(flags & kPreScanEdit), cl.DoEdit) << c.Arg;
    }
}

TEST_F(CommandLineTest, PreScanJoinsArgumentsWithoutElevate)
{
    const QString dir = MakeTempDir();
    // Its lines take the place of the "@" argument, between "Weekly job" and "/a". The second line
    // repeats "elevate", which must be dropped from a file as well.
    WriteBytes(dir + QStringLiteral("/args.txt"), "/end:st\n-elevate\n");
    QString joined;
    const uint8_t flags =
        PreScanCommandLine({QStringLiteral("/f"), QStringLiteral("-elevate"), QStringLiteral("Weekly job"),
                            QLatin1Char('@') + dir + QStringLiteral("/args.txt"), QStringLiteral("/a")},
                           joined);
    // "/end:st" raises the end flag here, while the full parse stores standby in SuspendMode and
    // leaves LogOffMode at dmNone.
    EXPECT_EQ(flags, kPreScanBatch | kPreScanElevate | kPreScanEnd | kPreScanAuto);
    // Every kept argument gets a blank in front, hence the leading one. Nothing is quoted, so
    // "Weekly job" can no longer be told from two arguments.
    EXPECT_EQ(joined, QStringLiteral(" /f Weekly job /end:st /a"));

    // Empty arguments, switches and argument files are passed over, and the first real task wins,
    // even one whose path begins with a slash. If there is none, the result is empty.
    EXPECT_EQ(FirstTaskArgument(Args({"", "/f", "-x", "@a", "/tasks/p.buj", "Daily"})), QStringLiteral("/tasks/p.buj"));
    EXPECT_EQ(FirstTaskArgument(Args({"/f", "@Daily"})), QString());
}

// The program restarted with root rights starts in root's home folder and
// splits its parameter text as a shell would: every argument but "elevate"
// arrives as itself, a task file named relative to this folder by its full
// path.
TEST_F(CommandLineTest, ElevatedRestartGetsEveryArgumentBackWithTaskFilesByFullPath)
{
    const QString dir = MakeTempDir();
    // This file has to exist, since only then is its name turned into a full path; "not here.buj"
    // has no file and must arrive as typed.
    WriteBytes(dir + QStringLiteral("/Wöchentlich mit Leerzeichen.buj"), "[General]\n");
    WriteBytes(dir + QStringLiteral("/args.txt"), "/logdir:$HOME/logs\n-elevate\n");
    const QString cwd = QDir::currentPath();
    // The relative task file and "@args.txt" are both looked up from the working folder, so it has
    // to change before the parameters are built.
    ASSERT_TRUE(QDir::setCurrent(dir));
    const QString params =
        ElevatedParameters({QStringLiteral("/f"), QStringLiteral("/elevate"), QStringLiteral("Wöchentlich mit Leerzeichen.buj"),
                            QStringLiteral("not here.buj"), QStringLiteral("@args.txt"), QStringLiteral("/end:st")});
    // Put back before the first ASSERT below, which would leave the function and let later tests
    // run in the temporary folder.
    QDir::setCurrent(cwd);

    QStringList words;
    // Undoes the quoting by shell rules. Names with blanks must come back as one word and "$HOME"
    // as plain text.
    ASSERT_TRUE(SplitShellWords(params, words)) << params.toStdString();
    EXPECT_EQ(words, QStringList({QStringLiteral("/f"), dir + QStringLiteral("/Wöchentlich mit Leerzeichen.buj"),
                                  QStringLiteral("not here.buj"), QStringLiteral("/logdir:$HOME/logs"),
                                  QStringLiteral("/end:st")}));
}

// "noscale" is seen before the application exists, also in an argument
// file, and a missing file shows no box then.
TEST_F(CommandLineTest, NoScaleIsFoundBeforeTheApplication)
{
    // Records message boxes from here on, so it has to exist before the calls that must not show
    // one.
    TMessageRecorder boxes;
    const QString dir = MakeTempDir();
    WriteBytes(dir + QStringLiteral("/args.txt"), "/a\n-noscale\n");
    const QString file = QLatin1Char('@') + dir + QStringLiteral("/args.txt");
    const QString missing = QLatin1Char('@') + dir + QStringLiteral("/none.txt");
    // The switch needs its slash or dash, so a bare "noscale" does not count, and "/nosound" must
    // not match through its common beginning.
    const struct {
        QStringList Args;
        bool NoScale;
    } cases[] = {
        {Args({"/noscale"}), true},   {Args({"/f", "-NOSCALE", "Daily"}), true}, {{file}, true},
        {Args({"/nosound", "/f"}), false}, {Args({"noscale"}), false},          {{missing}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoScaleRequested(c.Args), c.NoScale) << ArgText(c.Args).toStdString();
    EXPECT_TRUE(boxes.Texts.isEmpty());
    // The missing file must not mark the command line as invalid here either, or the real parse
    // later on would take no switches.
    EXPECT_TRUE(CmdLineValid);
}

TEST_F(CommandLineTest, ArgumentFileSkipsCommentsAndIsFoundInProgramFolder)
{
    const QString saved = ProgramPath;
    // The trailing slash is part of the value, as file names are appended to it directly.
    ProgramPath = MakeTempDir(QStringLiteral("prog")) + QLatin1Char('/');
    // Each line is cut at the semicolon and trimmed, and whatever is empty then is left out. Of
    // the five lines, "/force" and "Weekly job" remain, joined by a bar in the result below. A
    // line is one argument, so the blank in the second does not split it.
    WriteBytes(ProgramPath + QStringLiteral("vl-cmd-args.txt"),
               "  /force \r\n; a whole comment line\n\nWeekly job ; the remark\n   ;\n");
    EXPECT_EQ(ReadArgumentFile(QStringLiteral("vl-cmd-args.txt")), QStringLiteral("/force|Weekly job"));
    const TMainCommandLine cl = Parsed({QStringLiteral("@vl-cmd-args.txt")});
    EXPECT_TRUE(cl.ForceTask);
    EXPECT_EQ(cl.CmdTasks, QStringLiteral("\"Weekly job\""));
    EXPECT_TRUE(CmdLineValid);
    // The checks above are all EXPECT, which carry on after a failure, so this line is reached and
    // later tests find the real folder.
    ProgramPath = saved;
}

TEST_F(CommandLineTest, MissingArgumentFileDisablesTheParseWithOneBox)
{
    TMessageRecorder boxes;
    const QString missing = MakeTempDir() + QStringLiteral("/none.txt");
    QString joined;
    // The same missing file is named twice but may raise one box only. The arguments around it are
    // still scanned, which gives the auto and edit flags.
    const uint8_t flags = PreScanCommandLine(
        {QStringLiteral("/a"), QLatin1Char('@') + missing, QStringLiteral("@") + missing, QStringLiteral("/e")}, joined);
    EXPECT_EQ(flags, kPreScanAuto | kPreScanEdit);
    EXPECT_FALSE(CmdLineValid);
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].contains(missing));

    // CmdLineValid is still false from the pre-scan, so this parse takes neither the switch nor
    // the task and shows no second box.
    const TMainCommandLine cl = Parsed(Args({"/f", "Daily"}));
    EXPECT_FALSE(cl.ForceTask);
    EXPECT_TRUE(cl.CmdTasks.isEmpty());
    EXPECT_EQ(boxes.Texts.size(), 1);

    // A file missing at the full parse leaves the arguments before it alone.
    CmdLineValid = true;
    const TMainCommandLine late = Parsed({QStringLiteral("/f"), QLatin1Char('@') + missing});
    // "/f" stood before the missing file and is still not applied: one missing file voids the
    // whole parse.
    EXPECT_FALSE(late.ForceTask);
    EXPECT_FALSE(CmdLineValid);
}

} // namespace
} // namespace vl
