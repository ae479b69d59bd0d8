/*
 * Checks how the external programs of a backup task are started, waited for, judged and logged.
 * Most tests write small shell scripts into a temporary task folder, run them through the form's
 * RunExternalProgram, and compare the returned state and code with the log, the message boxes and
 * the files the scripts leave behind. What a script received is read back from an output file, so
 * the whole path from placeholder to program argument is covered. Two table tests need no fixture,
 * since they call plain functions that judge a result code and the conditions for running.
 */
#include "backup/editor/BackupForm.h"
#include "backup/run/ExternalPrograms.h"

#include "FormLogFixture.h"
#include "common/PasswordAnswers.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "engine/WinExecute.h"
#include "platform/FileNames.h"
#include "platform/System.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace vl;
using vl::test::MakeTempDir;
using vl::test::ReadBytes;
using vl::test::WriteBytes;

namespace {

// Gives each test a fresh task folder and a form set up to use it. Commands can then name a script
// without its path, because bare names are found in the task folder.
class ExternalProgramsTest : public vl::test::FormLogTest {
protected:
    void SetUp() override
    {
        // The base goes first: the lines below build on its Form and Dir.
        FormLogTest::SetUp();
        TaskDir = MakeTempDir(QStringLiteral("tasks"));
        // The setting ends in a slash while the member TaskDir does not. Tests rely on the
        // difference, as %taskdir% is expected to expand without the slash.
        VlSettings.Directories.TaskDir = TaskDir + QLatin1Char('/');
        Form.ActTaskName = TaskDir + QStringLiteral("/Daily.buj");
        Form.Run().BaseDest = Dir + QLatin1Char('/');
    }

    // An executable /bin/sh script in the task folder; its path.
    QString Script(const QString &AName, const QByteArray &ABody)
    {
        const QString path = TaskDir + QLatin1Char('/') + AName;
        WriteBytes(path, "#!/bin/sh\n" + ABody + '\n');
        // The execute bit lets the script be started by its path. CommandKinds covers a script
        // that lacks it.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Runs one command with a throwaway program entry and hands back the result. AWait needs
    // kWaitRun or nothing starts; a number or'ed into it is the time limit, and without one the
    // wait is unlimited. A negative AStatus means before the backup, where AErrorLevel is a
    // threshold; from 0 on it means after the backup, where AErrorLevel holds condition flags.
    TExtProgResult Run(const QString &ACommand, int32_t AWait, int32_t AErrorLevel, int AStatus,
                       TInteraction AMode = TInteraction::iaQuiet)
    {
        TExternalProg prog;
        prog.Command = ACommand;
        prog.Wait = AWait;
        prog.ErrorLevel = AErrorLevel;
        TExtProgResult result;
        Form.LastRun().RunExternalProgram(prog, AMode, AStatus, result);
        return result;
    }

    QString TaskDir;
};

// The arguments a script got, one per line (the script "args.sh").
QByteArray ArgsScriptBody(const QString &AOut)
{
    // The path sits in single quotes, so AOut must not contain one. An argument with a newline
    // would look like two here, which is why the test of literal values separates with NUL bytes
    // instead.
    return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + AOut.toUtf8() + "'";
}

} // namespace

TEST_F(ExternalProgramsTest, PlaceholdersReachTheProgramAsTheirValues)
{
    const QString out = TaskDir + QStringLiteral("/args.txt");
    Script(QStringLiteral("args.sh"), ArgsScriptBody(out));
    // In mode 4 %zipname% gives ZipName; with mode 1, at the end of the test, it is empty.
    Form.DestMode = 4;
    Form.ZipName = QStringLiteral("Daily.zip");
    Form.LastLogFile = LogName;
    vl::test::TPasswordAnswers pwd;
    pwd.Answer = mrOk;
    pwd.Typed = QStringLiteral("pw");
    // Mixed case: the names are matched ignoring case.
    const TExtProgResult r =
        Run(QStringLiteral("args.sh %TaskName% %dest% %zipname% %sysdir% %taskdir% %progpath% %username% "
                           "%password% %logfile% %status%"),
            kWaitRun, 0, 3);
    EXPECT_EQ(r.State, TExtProgState::epDone) << Log().toStdString();
    // In the order of the placeholders in the command. Folder values differ in their ending:
    // %dest% keeps its slash, %taskdir% and %progpath% have none.
    const QStringList expected = {
        Form.ActTaskName, Form.Run().BaseDest,  QStringLiteral("Daily.zip"),
        SystemDirectory(), TaskDir,       QString(ProgramPath).chopped(1),
        LogonUserName(),  QStringLiteral("pw"), LogName,
        QStringLiteral("3"),
    };
    EXPECT_EQ(QString::fromUtf8(ReadBytes(out)), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    // Shown: the password as its prompt text; before the backup no status,
    // and no zip name outside the zip modes.
    Form.DestMode = 1;
    // The brackets make an empty expansion visible as [].
    EXPECT_EQ(Form.LastRun().ExpandExecPlaceHolders(QStringLiteral("x %PASSWORD% [%status%] [%zipname%]"), QString()),
              QStringLiteral("x <password prompt> [] []"));
}

// Values the shell would read as code or split: blank, quotes, $(), `,
// ;, |, a newline, a byte that is not UTF-8, a backslash, "%" and
// placeholder names. Each command in them would leave the file "M" in the
// task folder (the program's work folder) if it ran.
static QStringList HostileValues()
{
    // The empty value leaves just the text around the placeholder, such as "--zip=.zip" and "<>".
    // The last value checks that an inserted value is not expanded a second time.
    return {
        QString(),
        QStringLiteral("My Backups"),
        QStringLiteral("Mike's Backups"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("dest $(touch M)"),
        QStringLiteral("`touch M`"),
        QStringLiteral("log;touch M;.log"),
        QStringLiteral("a|touch M"),
        QStringLiteral("line1\ntouch M"),
        vl::DecodeFileName(QByteArray("caf\xe9")),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("100% %HOME% %date% %dest%"),
    };
}

// Each placeholder value reaches the program as exactly its bytes, written
// bare, in double quotes, in single quotes or inside a larger word, through
// a script started by its path and through a command the shell finds; no
// value runs.
TEST_F(ExternalProgramsTest, PlaceholderValuesReachTheProgramLiterally)
{
    const QString out = TaskDir + QStringLiteral("/argv.out");
    // Ends each argument with a NUL byte, which no argument can contain, so values with newlines
    // still compare exactly.
    Script(QStringLiteral("argv.sh"), "printf '%s\\0' \"$@\" > '" + out.toUtf8() + "'");
    const QString marker = TaskDir + QStringLiteral("/M");
    Form.DestMode = 4;
    const QString args = QStringLiteral(" %dest% \"%logfile%\" '%taskname%' --zip=%zipname%.zip \"<%ZipName%>\"");
    for (const QString &v : HostileValues()) {
        Form.Run().BaseDest = Dir + QStringLiteral("/dest ") + v;
        Form.LastLogFile = Dir + QStringLiteral("/") + v + QStringLiteral(".log");
        Form.ActTaskName = TaskDir + QStringLiteral("/a") + v + QStringLiteral("b.buj");
        Form.ZipName = v;
        // Five words in the command must give five arguments. For "My Backups" the last two are
        // "--zip=My Backups.zip" and "<My Backups>", unsplit and without the quotes.
        QByteArray expected;
        for (const QString &arg : {Form.Run().BaseDest, Form.LastLogFile, Form.ActTaskName,
                                   QStringLiteral("--zip=") + v + QStringLiteral(".zip"),
                                   QLatin1Char('<') + v + QLatin1Char('>')})
            expected += vl::EncodeFileName(arg) + '\0';
        for (const QString &program : {QStringLiteral("argv.sh"), QStringLiteral("sh argv.sh")}) {
            // Without this, a run that starts nothing could pass on the output of the run before.
            QFile::remove(out);
            const TExtProgResult r = Run(program + args, kWaitRun, 0, 0);
            const std::string where = program.toStdString() + " with [" + vl::EncodeFileName(v).toStdString() + "]";
            EXPECT_EQ(r.State, TExtProgState::epDone) << where << "\n" << Log().toStdString();
            EXPECT_EQ(ReadBytes(out), expected) << where;
            EXPECT_FALSE(QFileInfo::exists(marker)) << where;
            // Keeps one failure from making the following runs fail as well.
            QFile::remove(marker);
        }
    }

    // A value in the program's own path stays part of it.
    const QString odd = MakeTempDir(QStringLiteral("tasks $(touch M) x"));
    // The work folder moves along with this setting, so a command run from the folder's name would
    // leave its "M" in the odd folder, where the last check looks.
    VlSettings.Directories.TaskDir = odd + QLatin1Char('/');
    const QString oddOut = odd + QStringLiteral("/argv.out");
    // The script takes its folder from $0 by cutting everything from the last slash, so the odd
    // path need not be written into its body.
    WriteBytes(odd + QStringLiteral("/argv.sh"), "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"${0%/*}/argv.out\"\n");
    QFile::setPermissions(odd + QStringLiteral("/argv.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const TExtProgResult r = Run(QStringLiteral("%taskdir%/argv.sh x%taskdir%"), kWaitRun, 0, 0);
    EXPECT_EQ(r.State, TExtProgState::epDone) << Log().toStdString();
    EXPECT_EQ(ReadBytes(oddOut), "x" + odd.toUtf8() + '\0');
    EXPECT_FALSE(QFileInfo::exists(odd + QStringLiteral("/M")));
}

TEST_F(ExternalProgramsTest, ExitCodesOfRealPrograms)
{
    struct TCase {
        QByteArray Body;
        int Status; // < 0: before the backup
        int32_t ErrorLevel;
        TExtProgState State;
        int32_t Code;
        const char *LogText;
    };
    // Before the backup, codes below ErrorLevel are accepted: with 5, code 4 passes and 5 is an
    // error. After it the flags decide: kIgnoreErrorLevel accepts code 7, while kSkipAfterErrors
    // alone leaves it an error. A killed program reports 128 plus the signal, so SIGKILL gives 137
    // and fails although 137 is below 255.
    const TCase cases[] = {
        {"exit 0", -1, 5, TExtProgState::epDone, 0, "External program was successful: "},
        {"exit 4", -1, 5, TExtProgState::epDone, 4, "returned accepted errorlevel: 4"},
        {"exit 5", -1, 5, TExtProgState::epErrorLevel, 5, " -> Returned errorlevel = 5"},
        {"exit 7", 0, kIgnoreErrorLevel, TExtProgState::epDone, 7, "returned accepted errorlevel: 7"},
        {"exit 7", 0, kSkipAfterErrors, TExtProgState::epErrorLevel, 7, "Returned errorlevel = 7"},
        // Killed: a failure, whatever the task accepts.
        {"kill -KILL $$", -1, 255, TExtProgState::epFailed, 128 + SIGKILL, " -> Terminated by signal 9"},
        {"kill -TERM $$", 0, kIgnoreErrorLevel, TExtProgState::epFailed, 128 + SIGTERM,
         " -> Terminated by signal 15"},
    };
    int n = 0;
    for (const TCase &c : cases) {
        const QString name = QStringLiteral("code%1.sh").arg(++n);
        Script(name, c.Body);
        const TExtProgResult r = Run(name, kWaitRun, c.ErrorLevel, c.Status);
        EXPECT_EQ(r.State, c.State) << c.Body.constData();
        EXPECT_EQ(r.Code, c.Code) << c.Body.constData();
        // The log keeps the lines of earlier cases, so each case needs a text that no other case
        // produces.
        EXPECT_TRUE(Log().contains(QLatin1String(c.LogText)))
            << c.Body.constData() << "\n"
            << Log().toStdString();
    }
}

// Feeds raw results straight into the classification, which reaches values that a real script
// cannot return, such as 0x10000.
TEST(ExternalProgramsResults, NoCodeIsMaskedIntoSuccess)
{
    struct TCase {
        uint32_t Result;
        bool Before;
        int32_t ErrorLevel;
        TExtProgOutcome Outcome;
        uint32_t Code;
    };
    // kExitCodeBit marks the exit code of a program that ran; without it, a value other than 0 is
    // a time-out or a start error. Codes 129 to 192 count as signals whatever is accepted, so with
    // limit 200 the neighbours 128 and 193 pass while 129 does not.
    const TCase cases[] = {
        {0, true, 5, TExtProgOutcome::eoSuccess, 0},
        {kExitCodeBit | 4, true, 5, TExtProgOutcome::eoAccepted, 4},
        {kExitCodeBit | 5, true, 5, TExtProgOutcome::eoErrorLevel, 5},
        // Its low 16 bits are 0: still an error, never "successful".
        {kExitCodeBit | 0x10000, true, 5, TExtProgOutcome::eoErrorLevel, 0x10000},
        {kExitCodeBit | 0x10000, false, 0, TExtProgOutcome::eoErrorLevel, 0x10000},
        {kExitCodeBit | 0x10000, false, kIgnoreErrorLevel, TExtProgOutcome::eoAccepted, 0x10000},
        {kExitCodeBit | 128, true, 200, TExtProgOutcome::eoAccepted, 128},
        {kExitCodeBit | 129, true, 200, TExtProgOutcome::eoSignal, 129},
        {kExitCodeBit | 192, false, kIgnoreErrorLevel, TExtProgOutcome::eoSignal, 192},
        {kExitCodeBit | 193, true, 200, TExtProgOutcome::eoAccepted, 193},
        {WAIT_TIMEOUT, true, 5, TExtProgOutcome::eoTimeOut, WAIT_TIMEOUT},
        {2, true, 5, TExtProgOutcome::eoStartError, 2},
    };
    for (const TCase &c : cases) {
        // A value that no case expects, so a code left unset shows up.
        uint32_t code = 12345;
        EXPECT_EQ(ClassifyExtProgResult(c.Result, c.Before, c.ErrorLevel, code), c.Outcome) << std::hex << c.Result;
        EXPECT_EQ(code, c.Code) << std::hex << c.Result;
    }
}

TEST_F(ExternalProgramsTest, TimeOutFailsUnlessIgnoredOrContinued)
{
    Script(QStringLiteral("slow.sh"), "sleep 20");
    const auto started = std::chrono::steady_clock::now();
    // The limit of 1 ends the wait long before the script's 20 seconds are over.
    TExtProgResult r = Run(QStringLiteral("slow.sh"), kWaitRun | 1, 5, -1);
    EXPECT_EQ(r.State, TExtProgState::epFailed);
    // 258 is the value of WAIT_TIMEOUT, passed on as the code.
    EXPECT_EQ(r.Code, 258);
    EXPECT_TRUE(Log().contains(QStringLiteral("  ### Time out executing external program: slow.sh")));

    // The flag changes the state, not the code: 258 still tells the caller that the program ran
    // out of time.
    r = Run(QStringLiteral("slow.sh"), kWaitRun | kWaitIgnoreTimeout | 1, 5, -1);
    EXPECT_EQ(r.State, TExtProgState::epDone);
    EXPECT_EQ(r.Code, 258);

    // Prompting: the user's answer decides.
    vl::test::TMessageRecorder boxes;
    boxes.Answer = mrNo;
    for (TModalResult answer : {mrYes, mrNo}) {
        boxes.Answer = answer;
        r = Run(QStringLiteral("slow.sh"), kWaitRun | 1, 5, -1, TInteraction::iaPrompt);
        EXPECT_EQ(r.State, answer == mrYes ? TExtProgState::epDone : TExtProgState::epFailed);
        // Has to stop the test here, because last() must not be called on an empty list.
        ASSERT_FALSE(boxes.Texts.isEmpty());
        EXPECT_TRUE(boxes.Texts.last().endsWith(QStringLiteral("\r\nContinue backup?")));
    }
    // Covers all four runs together. Sitting out a single sleep of 20 seconds would already break
    // the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(ExternalProgramsTest, StopWaitingEndsAnUnlimitedWait)
{
    Script(QStringLiteral("slow.sh"), "sleep 30");
    // The main thread is blocked inside Run, so the stop has to come from a second thread. The
    // delay gives the program time to start and the wait to begin.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Form.LastRun().StopExternalProgramWait();
    });
    const auto started = std::chrono::steady_clock::now();
    const TExtProgResult r = Run(QStringLiteral("slow.sh"), kWaitRun, 5, -1);
    // A thread must be joined before its object is destroyed, or the process is terminated.
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(r.State, TExtProgState::epFailed);
    // The same code as after a time-out; ExtProgWaitStopped records that the wait was stopped on
    // request.
    EXPECT_EQ(r.Code, 258);
    EXPECT_TRUE(Form.LastRun().ExtProgWaitStopped);
}

TEST(ExternalProgramsConditions, PostProgramRunsUnlessAConditionForbidsIt)
{
    struct TCase {
        int32_t Conditions;
        bool Cancelled, Errors, Nothing;
        bool Runs;
    };
    // Each skip flag looks at its own fact and ignores the others. With kSkipAfterErrors a
    // cancelled backup that had nothing to do still runs the program, but one error forbids it.
    // Without flags it runs even if all three facts hold, and with all flags it runs if none does.
    const TCase cases[] = {
        {0, true, true, true, true},
        {kSkipAfterCancel, true, false, false, false},
        {kSkipAfterCancel, false, true, true, true},
        {kSkipAfterErrors, false, true, false, false},
        {kSkipAfterErrors, true, false, true, true},
        {kSkipAfterIdle, false, false, true, false},
        {kSkipAfterIdle, true, true, false, true},
        // The ignore bit is about the exit code, not about running.
        {kIgnoreErrorLevel, true, true, true, true},
        {kSkipAfterCancel | kSkipAfterErrors | kSkipAfterIdle, false, false, false, true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(PostProgramMayRun(c.Conditions, c.Cancelled, c.Errors, c.Nothing), c.Runs) << c.Conditions;
}

TEST_F(ExternalProgramsTest, PasswordReachesTheProgramButNoShownText)
{
    const QString out = TaskDir + QStringLiteral("/args.txt");
    // Exits 9 so that the error box is shown too.
    Script(QStringLiteral("args.sh"), ArgsScriptBody(out) + "\nexit 9");
    vl::test::TPasswordAnswers pwd;
    pwd.Answer = mrOk;
    // Characters the shell would read: each place must pass them on as typed.
    pwd.Typed = QStringLiteral("s3 $HOME `id` \"q\" 'a' \\ %date%");
    vl::test::TMessageRecorder boxes;
    boxes.Answer = mrNo;
    // Exit code 9 reaches the limit of 5, which gives epErrorLevel and the error box.
    const TExtProgResult r = Run(QStringLiteral("args.sh %password% \"<%password%>\" 'x%password%'"), kWaitRun, 5,
                                 -1, TInteraction::iaPrompt);
    EXPECT_EQ(r.State, TExtProgState::epErrorLevel);
    EXPECT_EQ(QString::fromUtf8(ReadBytes(out)),
              pwd.Typed + QStringLiteral("\n<") + pwd.Typed + QStringLiteral(">\nx") + pwd.Typed + QLatin1Char('\n'));

    // The doubled angle brackets are right: the outer pair is literal text of the command, the
    // inner pair belongs to the prompt text.
    const QString shown = QStringLiteral("args.sh <password prompt> \"<<password prompt>>\" 'x<password prompt>'");
    // One question serves all three uses of the placeholder. The assert also guards the index
    // below.
    ASSERT_EQ(pwd.Questions.size(), 1);
    EXPECT_EQ(pwd.Questions[0], QStringLiteral("External program before backup|Executing the external program:\r\n")
                                    + shown + QStringLiteral("\r\nrequires a password!"));
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_EQ(boxes.Texts[0],
              QStringLiteral("Error executing:\r\n") + shown + QStringLiteral("\r\nReturned errorlevel = 9"));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("  ### Error executing: ") + shown + QStringLiteral(" -> Returned")))
        << log.toStdString();
    // The typed password begins with "s3 ", so finding these characters would mean it got into the
    // log.
    EXPECT_FALSE(log.contains(QStringLiteral("s3 ")));
}

TEST_F(ExternalProgramsTest, CancelledPasswordStartsNothing)
{
    const QString marker = TaskDir + QStringLiteral("/ran");
    Script(QStringLiteral("mark.sh"), "touch '" + marker.toUtf8() + "'");
    vl::test::TPasswordAnswers pwd;
    pwd.Answer = mrCancel;
    // A cancelled prompt must leave the log unchanged, with not even an error line.
    const QString before = Log();
    const TExtProgResult r = Run(QStringLiteral("mark.sh %password%"), kWaitRun, 5, -1);
    EXPECT_EQ(r.State, TExtProgState::epFailed);
    // Code 0 comes with epFailed here, so success has to be read from State, not from Code.
    EXPECT_EQ(r.Code, 0);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(Log(), before);
}

TEST_F(ExternalProgramsTest, ProgramWritesIntoTheReleasedLog)
{
    Form.LastLogFile = LogName;
    // Appends with >>, since a plain > would cut off what the log already holds.
    Script(QStringLiteral("note.sh"), "printf 'from the program\\r\\n' >> \"$1\"");
    Form.LastRun().WriteToLog(1, QStringLiteral("before"));
    const TExtProgResult r = Run(QStringLiteral("note.sh %logfile%"), kWaitRun, 5, 0);
    EXPECT_EQ(r.State, TExtProgState::epDone);
    // Must land behind the program's line. Going on from the old write position would overwrite
    // it.
    Form.LastRun().WriteToLog(1, QStringLiteral("after"));
    const QString log = Log();
    const qsizetype b = log.indexOf(QStringLiteral("before")), p = log.indexOf(QStringLiteral("from the program")),
                    a = log.indexOf(QStringLiteral("after"));
    // indexOf gives -1 for a missing text, so the chain also proves that all three texts are
    // there.
    EXPECT_TRUE(b >= 0 && p > b && a > p) << log.toStdString();
}

TEST_F(ExternalProgramsTest, MissingProgramIsNotFound)
{
    vl::test::TMessageRecorder boxes;
    boxes.Answer = mrNo;
    // An absolute path, a script name absent from the task folder, and a command the shell cannot
    // find.
    for (const QString &command : {QStringLiteral("/nonexistent/prog -x"), QStringLiteral("missing.sh"),
                                   QStringLiteral("velkor-no-such-command arg")}) {
        const TExtProgResult r = Run(command, kWaitRun, 5, -1, TInteraction::iaErrorPrompt);
        EXPECT_EQ(r.State, TExtProgState::epNotFound) << command.toStdString();
        EXPECT_TRUE(Log().contains(QStringLiteral("  ### External program not found: ") + command));
        EXPECT_EQ(boxes.Texts.last(), QStringLiteral("External program not found:\r\n") + command);
    }
}

TEST_F(ExternalProgramsTest, DisabledOrEmptyCommandDoesNothing)
{
    const QString marker = TaskDir + QStringLiteral("/ran");
    Script(QStringLiteral("mark.sh"), "touch '" + marker.toUtf8() + "'");
    // A wait value of 0 lacks kWaitRun, which turns the entry off.
    EXPECT_EQ(Run(QStringLiteral("mark.sh"), 0, 5, -1).State, TExtProgState::epNotRun);
    EXPECT_EQ(Run(QString(), kWaitRun, 5, -1).State, TExtProgState::epNotRun);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // The counter-check: the same script does leave its marker once enabled, so the missing file
    // above was not due to a broken script.
    EXPECT_EQ(Run(QStringLiteral("mark.sh"), kWaitRun, 5, -1).State, TExtProgState::epDone);
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST_F(ExternalProgramsTest, CommandKinds)
{
    Script(QStringLiteral("my script.sh"), "exit 0");
    WriteBytes(TaskDir + QStringLiteral("/plain.SH"), "exit 3\n"); // no execute bit
    WriteBytes(TaskDir + QStringLiteral("/app.desktop"), "[Desktop Entry]\n");
    struct TCase {
        QString Command;
        bool Found;
        int Kind;
        bool Console;
    };
    // The kind is set even if nothing is found: "other.sh" is still a script. Console is expected
    // for the executable script and for sh, but not for the script without execute bit, the
    // shortcut or the missing file. The upper-case ending of "plain.SH" counts as a script too.
    const TCase cases[] = {
        {QStringLiteral("\"my script.sh\" %dest%"), true, kExtCmdScript, true},
        {QStringLiteral("plain.SH"), true, kExtCmdScript, false},
        {QStringLiteral("app.desktop"), true, kExtCmdShortcut, false},
        {QStringLiteral("sh -c true"), true, kExtCmdProgram, true},
        {QStringLiteral("other.sh"), false, kExtCmdScript, false},
    };
    for (const TCase &c : cases) {
        // Both outputs start with a wrong value, so a call that leaves one unset fails the check.
        bool console = !c.Console;
        int kind = -1;
        EXPECT_EQ(CheckExternalCommand(c.Command, console, kind), c.Found) << c.Command.toStdString();
        EXPECT_EQ(kind, c.Kind) << c.Command.toStdString();
        EXPECT_EQ(console, c.Console) << c.Command.toStdString();
    }
    // A script without execute bit is read by the shell; a path with a
    // blank runs.
    EXPECT_EQ(Run(QStringLiteral("plain.SH"), kWaitRun, 9, -1).Code, 3);
    EXPECT_EQ(Run(QStringLiteral("\"my script.sh\" a"), kWaitRun, 9, -1).State, TExtProgState::epDone);
}
