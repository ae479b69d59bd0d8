/*
 * Tests the log a backup run keeps, by driving the run object of a form and then reading back the
 * bytes it left on disk. A run opens its log with a mode number, a name and a flag for the
 * temporary mail log, writes lines and errors, and closes, and closing is also the point where a
 * failed run may be entered in the shared error log. The mode's low part picks the level, while
 * higher bits ask for an error summary (0x80) or a fresh file (0x100). Settings, exit code, error
 * count and main form are program-wide, so the fixture sets them up again before each test. Child
 * processes stand in for other programs wherever two holders compete for one file name.
 */
#include "backup/editor/BackupForm.h"
#include "backup/run/LogWriter.h"
#include "backup/run/MainServices.h"

#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/SystemUtils.h"
#include "ui/ListWindows.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vl;
using vl::test::ReadBytes;
using vl::test::WriteBytes;

namespace {

// The UTF-8 byte-order mark, three bytes long; LogLines skips the same number of bytes before it
// decodes the text.
const QByteArray kBom("\xEF\xBB\xBF", 3);

// The lines of a log file: it must start with the byte-order mark, and every
// line must end in CR LF (the part after the last one is not a line).
QStringList LogLines(const QString &path)
{
    // The checks here are expectations, not assertions, so a malformed file is reported and the
    // lines are still returned for comparison.
    const QByteArray bytes = ReadBytes(path);
    EXPECT_TRUE(bytes.startsWith(kBom)) << path.toStdString();
    const QByteArray body = bytes.mid(3);
    EXPECT_TRUE(body.isEmpty() || body.endsWith("\r\n")) << path.toStdString();
    // Both counts agree only if each LF follows a CR: "a\nb\r\n" has two LFs but one CR LF pair,
    // and fails.
    EXPECT_EQ(body.count('\n'), body.count("\r\n")) << "bare LF in " << path.toStdString();
    QStringList lines = QString::fromUtf8(body).split(QStringLiteral("\r\n"));
    // Splitting "a\r\n" gives "a" and an empty rest, and the rest is dropped. An empty body gives
    // a single empty part, so the result is an empty list. A blank line written by the log itself
    // survives as an empty string.
    lines.removeLast();
    return lines;
}

// Turns the plain literals of the case tables into the list type LogLines returns, so that both
// can be compared in one step.
QStringList Texts(const std::vector<const char *> &texts)
{
    QStringList list;
    for (const char *t : texts)
        list << QString::fromUtf8(t);
    return list;
}

// Fixture giving each test its own directory and its own form. Tests reach the run through
// Form.LastRun() and check both its fields and the files below Dir.
class TaskLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = test::MakeTempDir(QStringLiteral("log"));
        // Relative log names given to OpenLogFile are expected to land in this directory, which is
        // why Path() can build the full names for the checks.
        VlSettings.Directories.LogDir = Dir;
        VlSettings.Directories.TempDir = Dir + QStringLiteral("/tmp");
        VlSettings.LogSettings.MailLogPrefix = QStringLiteral("VL");
        // Large enough that the small logs of most tests stay below the limit; the tests about
        // moving a log set their own value.
        VlSettings.LogSettings.LogSize = 1000;
        VlSettings.LogSettings.DecimalSizes = false;
        ProgramLogName = Dir + QStringLiteral("/Velkor.log");
        ProgramInfo.InternalName = QStringLiteral("Velkor");
        ProgramInfo.Version = QStringLiteral("6.3.27.0");
        Is64BitProgram = true;
        // CloseLogFile reads the exit code and may raise the error count, so leftovers from an
        // earlier test would change what the next one sees.
        ProgExitCode = 0;
        ErrorCount = 0;
        SetFormatSettings(TFormatSettings::Invariant());
    }
    // A test may have registered a main form that lives in its own body; the global pointer must
    // not outlast that object.
    void TearDown() override { SetBuMainForm(nullptr); }

    QString Path(const QString &name) const { return Dir + QLatin1Char('/') + name; }

    QString Dir;
    // Built with the fixture, before SetUp runs, so the directories set there have to take effect
    // when a log is opened and not when the form is created.
    TBackupForm Form;
};

// A process that holds path open as a log until it is told to end.
class TLogHolder {
public:
    explicit TLogHolder(const QString &path)
    {
        int ready[2], quit[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(quit), 0);
        // A real second process is used, so the test covers a holder outside this one; a second
        // form in the same process is a separate case.
        FPid = fork();
        if (FPid == 0) {
            close(ready[0]);
            // The child must give up its copy of the write end. While it kept one, its read on
            // quit would never see end of file and the destructor would wait for ever.
            close(quit[1]);
            TLogWriter w;
            const char ok = w.Open(path) == 0 ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            char c;
            (void)!read(quit[0], &c, 1);
            // Leaves without running destructors or exit handlers, which belong to the test
            // program the child was copied from. The system closes the log as the process ends.
            _exit(0);
        }
        close(ready[1]);
        close(quit[0]);
        FQuit = quit[1];
        // Starts as a failure, so a child that dies without reporting is noticed as well as one
        // that could not open the log.
        char ok = '0';
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        close(ready[0]);
        EXPECT_EQ(ok, '1');
    }
    ~TLogHolder()
    {
        // Closing the last write end wakes the child's read with end of file, and that is its
        // signal to end.
        close(FQuit);
        int status = 0;
        // Waiting collects the child and also makes sure that its hold on the file is gone once
        // the destructor returns.
        waitpid(FPid, &status, 0);
    }

private:
    pid_t FPid = -1;
    // Write end of the quit pipe, owned by this object; keeping it open is what keeps the child
    // alive.
    int FQuit = -1;
};

// A main form that differs from the null one only in calling itself portable, which is enough to
// suppress the error log entry.
class TPortableMainForm : public TNullBuMainForm {
public:
    bool IsPortable() const override { return true; }
};

} // namespace

TEST_F(TaskLog, RunWritesHeaderStartAndClosingLineAndAppendsTheNext)
{
    const TDateTime start = EncodeDateTime(2025, 3, 7, 14, 5, 9, 0);
    // Two identical runs on one name: the second must append, so the file is expected to hold the
    // same block twice, with a single byte-order mark at its start.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Form.LastRun().OpenLogFile(2, QStringLiteral("Run.log"), false), 0);
        Form.LastRun().InitLog(QStringLiteral("Data backup"));
        Form.LastRun().BeginLog(start, QStringLiteral("Task A"));
        Form.LastRun().WriteToLog(QStringLiteral("   line"));
        Form.LastRun().CloseLogFile(false);
    }
    EXPECT_EQ(Form.LastLogFile, Path(QStringLiteral("Run.log")));
    // The last, empty entry is the blank line CloseLogFile adds to set one run off from the next.
    const QStringList one = {
        QStringLiteral("Velkor - 64-bit (6.3.27.0) [02] - Data backup"),
        QStringLiteral("  Operating system: ") + WindowsVersionText(),
        QStringLiteral("  ==> Start: 2025/03/07 14:05:09 - Task A"),
        QStringLiteral("   line"),
        QString(),
    };
    EXPECT_EQ(LogLines(Path(QStringLiteral("Run.log"))), one + one);
    // Header and start line stay available after closing, while ActMode falls back to 0 to show
    // that no log is open.
    EXPECT_EQ(Form.LastRun().LogHeader, one[0]);
    EXPECT_EQ(Form.LastRun().LogBegin, one[2]);
    EXPECT_EQ(Form.LastRun().ActMode, 0);
}

TEST_F(TaskLog, LevelRuleDecidesWhichLinesReachTheFile)
{
    // Lines are named after their message mode.
    const int modes[] = {1, 2, 3, 5, 6, 7};
    // The level is not a plain threshold. Message mode 7 reaches file modes 5 and 3 but not 2 or
    // 6, and message mode 3 reaches file mode 3 alone.
    const struct {
        int FileMode;
        std::vector<const char *> Written;
    } cases[] = {
        {1, {"m1", "m5"}},
        {5, {"m1", "m5", "m6", "m7"}}, // short with warnings
        {2, {"m1", "m2", "m5", "m6"}},
        {6, {"m1", "m2", "m5", "m6"}},
        {3, {"m1", "m2", "m3", "m5", "m6", "m7"}},
    };
    for (const auto &c : cases) {
        // All cases share one file, so 0x100 is needed to begin it anew; otherwise the lines of
        // earlier cases would still be there and the comparison would fail.
        ASSERT_EQ(Form.LastRun().OpenLogFile(c.FileMode | 0x100, QStringLiteral("Level.log"), false), 0);
        for (int m : modes)
            Form.LastRun().WriteToLog(m, QStringLiteral("m%1").arg(m));
        Form.LastRun().CloseLogFile(false);
        QStringList lines = LogLines(Path(QStringLiteral("Level.log")));
        // Drops the blank closing line, which is not part of the level rule.
        lines.removeAll(QString());
        EXPECT_EQ(lines, Texts(c.Written)) << "file mode " << c.FileMode;
    }
}

TEST_F(TaskLog, LevelOffWithMailWritesOnlyTheTemporaryLogAtLevelShort)
{
    // Mode 0 asks for no log file and true for the temporary one, so the two levels part: ActMode
    // stays 0 while TempMode becomes 1.
    ASSERT_EQ(Form.LastRun().OpenLogFile(0, QString(), true), 0);
    EXPECT_EQ(Form.LastRun().ActMode, 0);
    EXPECT_EQ(Form.LastRun().TempMode, 1);
    ASSERT_TRUE(Form.LastRun().TempProt);
    const QString temp = Form.LastRun().TempLogName;
    EXPECT_TRUE(temp.startsWith(Dir + QStringLiteral("/tmp/VL "))) << temp.toStdString();
    Form.LastRun().WriteToLog(1, QStringLiteral("short"));
    Form.LastRun().WriteToLog(2, QStringLiteral("long"));
    // Closing the temporary log ends the writing but leaves the file and its name in place, so
    // that it can still be read or sent. Deleting it is left to CloseLogFile below.
    Form.LastRun().CloseTempLog();
    EXPECT_EQ(LogLines(temp), QStringList{QStringLiteral("short")});
    EXPECT_FALSE(QFile::exists(ProgramLogName));
    Form.LastRun().CloseLogFile(false);
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_TRUE(Form.LastRun().TempLogName.isEmpty());
}

TEST_F(TaskLog, ErrorsAreNumberedOnlyAtLongLevelWithSummary)
{
    // Level 1 keeps the message alone, level 5 adds the detail lines, and level 2 also lets the
    // second error through, which is written with message mode 2. Only 0x82, level 2 with the
    // summary bit, adds numbers and the "B" part; with an empty first text the second error reads
    // "(2): plain".
    const struct {
        int Mode;
        std::vector<const char *> Lines;
    } cases[] = {
        {1, {"  *** failed"}},
        {5, {"  *** failed", "      -> first", "      -> second"}},
        {2, {"  *** failed", "      -> first", "      -> second", "  *** plain"}},
        {0x82, {"  *** (1) B: failed", "      -> first", "      -> second", "  *** (2): plain",
                "  *** Summary of errors:", "      => (1) B: failed", "      => (2): plain"}},
        // At level short the summary option numbers nothing.
        {0x81, {"  *** failed"}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Form.LastRun().OpenLogFile(c.Mode | 0x100, QStringLiteral("Err.log"), false), 0);
        Form.LastRun().WriteErrorToLog(QStringLiteral("B"), QStringLiteral("failed"), QStringLiteral("first"),
                             QStringLiteral("second"));
        Form.LastRun().WriteErrorToLog(2, QString(), QStringLiteral("plain"));
        // Called for each mode, because it has to write nothing when no errors were numbered, and
        // it must leave the list empty for the next run.
        Form.LastRun().WriteErrorSummary();
        Form.LastRun().CloseLogFile(false);
        QStringList lines = LogLines(Path(QStringLiteral("Err.log")));
        lines.removeAll(QString());
        EXPECT_EQ(lines, Texts(c.Lines)) << "mode " << c.Mode;
        EXPECT_TRUE(Form.LastRun().LogErrorList.isEmpty());
    }
}

TEST_F(TaskLog, SummaryListsAHundredErrorsAndCountsTheRest)
{
    ASSERT_EQ(Form.LastRun().OpenLogFile(0x82, QStringLiteral("Many.log"), false), 0);
    for (int i = 1; i <= 101; ++i)
        Form.LastRun().WriteErrorToLog(QStringLiteral("S"), QStringLiteral("e%1").arg(i));
    // The list keeps all 101 errors; the cut to a hundred is made only when the summary is
    // written.
    ASSERT_EQ(Form.LastRun().LogErrorList.size(), 101);
    Form.LastRun().WriteErrorSummary();
    Form.LastRun().CloseLogFile(false);
    const QStringList lines = LogLines(Path(QStringLiteral("Many.log")));
    const qsizetype head = lines.indexOf(QStringLiteral("  *** Summary of errors:"));
    // The 101 error lines take indexes 0 to 100, so the title stands at 101. Errors 1 to 100
    // follow at 102 to 201, the count of the rest at 202 and the blank closing line at 203, which
    // makes 204 lines, or head + 103.
    ASSERT_EQ(head, 101);
    EXPECT_EQ(lines.at(100), QStringLiteral("  *** (101) S: e101"));
    EXPECT_EQ(lines.at(head + 1), QStringLiteral("      => (1) S: e1"));
    EXPECT_EQ(lines.at(head + 100), QStringLiteral("      => (100) S: e100"));
    EXPECT_EQ(lines.at(head + 101), QStringLiteral("      => 1 more errors"));
    EXPECT_EQ(lines.size(), head + 103); // and the closing empty line
}

TEST_F(TaskLog, SystemErrorCodeBecomesTheDetailLine)
{
    ASSERT_EQ(Form.LastRun().OpenLogFile(2, QStringLiteral("Code.log"), false), 0);
    // The number as last argument selects the overload that looks up a system error text. Code 0
    // means there is none, so the second call must not produce a detail line.
    Form.LastRun().WriteErrorToLog(QStringLiteral("B"), QStringLiteral("copy failed"), 5);
    Form.LastRun().WriteErrorToLog(QStringLiteral("B"), QStringLiteral("no code"), 0);
    Form.LastRun().CloseLogFile(false);
    const QStringList lines = LogLines(Path(QStringLiteral("Code.log")));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("  *** copy failed"),
                                  QStringLiteral("      -> System error: ") + SystemErrorText(5),
                                  QStringLiteral("  *** no code"), QString()}));
}

TEST_F(TaskLog, NumberedErrorsFillTheLiveListTitledWithTheTaskName)
{
    // With this set, a numbered error also goes to the list window at once, without waiting for
    // the summary.
    Form.ShowErrors = true;
    Form.laTaskName.SetCaption(QStringLiteral("Daily"));
    ASSERT_EQ(Form.LastRun().OpenLogFile(0x82, QStringLiteral("Live.log"), false), 0);
    Form.LastRun().WriteErrorToLog(QStringLiteral("B"), QStringLiteral("one"));
    Form.LastRun().WriteErrorToLog(QStringLiteral("B"), QStringLiteral("two"));
    TShowStringListDialog *list = StringListWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Form.Caption(), QStringLiteral("Daily"));
    EXPECT_EQ(list->laDesc.Caption(), QStringLiteral("Summary of errors:"));
    // The window shows the number and the message but leaves out the "B" that the log's own
    // numbered line carries.
    EXPECT_EQ(list->lbStrings.Items(), (QStringList{QStringLiteral("(1) one"), QStringLiteral("(2) two")}));
    EXPECT_TRUE(list->Form.Visible());
    Form.LastRun().CloseLogFile(false);
    // Closing the log hides the window and does not destroy it, so the pointer taken above can
    // still be used here.
    EXPECT_FALSE(list->Form.Visible());
}

TEST_F(TaskLog, LogAboveTheSizeLimitMovesToItsDatedName)
{
    const QString dated =
        Path(QStringLiteral("Big ") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Now()) + QStringLiteral(".log"));
    // With LogSize 1 the limit is 1024 bytes, or 1000 with decimal sizes. A log of exactly that
    // size stays; one byte more moves it.
    const struct {
        bool Decimal;
        int Size;
        bool Moved;
    } cases[] = {{false, 1024, false}, {false, 1025, true}, {true, 1000, false}, {true, 1001, true}};
    for (const auto &c : cases) {
        // The dated file of an earlier case would be in the way of the next move, so it has to go
        // first.
        QFile::remove(dated);
        VlSettings.LogSettings.LogSize = 1;
        VlSettings.LogSettings.DecimalSizes = c.Decimal;
        // Three bytes of mark, Size - 5 of filler and two of line end add up to exactly Size.
        const QByteArray old = kBom + QByteArray(c.Size - 5, 'x') + "\r\n";
        WriteBytes(Path(QStringLiteral("Big.log")), old);
        ASSERT_EQ(Form.LastRun().OpenLogFile(1, QStringLiteral("Big.log"), false), 0);
        Form.LastRun().WriteToLog(QStringLiteral("new"));
        Form.LastRun().CloseLogFile(false);
        const QByteArray now = ReadBytes(Path(QStringLiteral("Big.log")));
        if (c.Moved) {
            EXPECT_EQ(ReadBytes(dated), old);
            // The fresh log opens with a note giving the full path of the moved one and a blank
            // line, before the run's own text.
            EXPECT_EQ(LogLines(Path(QStringLiteral("Big.log"))),
                      (QStringList{QStringLiteral("Continuation of \"%1\"").arg(dated), QString(),
                                   QStringLiteral("new"), QString()}));
        } else {
            EXPECT_FALSE(QFile::exists(dated));
            EXPECT_EQ(now, old + "new\r\n\r\n");
        }
    }
}

TEST_F(TaskLog, FailedMoveLeavesTheLogGrowingWithoutNote)
{
    VlSettings.LogSettings.LogSize = 0;
    const QString dated =
        Path(QStringLiteral("Big ") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Now()) + QStringLiteral(".log"));
    // The dated name is already taken. Its file must keep its content, and the run must carry on
    // in the old log without a continuation note.
    WriteBytes(dated, "taken");
    WriteBytes(Path(QStringLiteral("Big.log")), kBom + "old\r\n");
    ASSERT_EQ(Form.LastRun().OpenLogFile(1, QStringLiteral("Big.log"), false), 0);
    Form.LastRun().WriteToLog(QStringLiteral("new"));
    Form.LastRun().CloseLogFile(false);
    EXPECT_EQ(ReadBytes(dated), QByteArray("taken"));
    EXPECT_EQ(LogLines(Path(QStringLiteral("Big.log"))),
              (QStringList{QStringLiteral("old"), QStringLiteral("new"), QString()}));
}

TEST_F(TaskLog, LogHeldByAnotherProgramContinuesInNumberedSiblings)
{
    // Another process holds the named log; this process's second run finds
    // the first sibling held by the first run.
    TLogHolder holder(Path(QStringLiteral("Run.txt")));
    // The requested name ends in .txt but the sibling is Run-1.log: the number goes behind the
    // base name and the extension becomes .log. LastLogFile reports the name really used.
    ASSERT_EQ(Form.LastRun().OpenLogFile(1, QStringLiteral("Run.txt"), false), 0);
    EXPECT_EQ(Form.LastLogFile, Path(QStringLiteral("Run-1.log")));
    TBackupForm second;
    ASSERT_EQ(second.LastRun().OpenLogFile(1, QStringLiteral("Run.txt"), false), 0);
    EXPECT_EQ(second.LastLogFile, Path(QStringLiteral("Run-2.log")));
    second.LastRun().WriteToLog(QStringLiteral("second run"));
    second.LastRun().CloseLogFile(false);
    EXPECT_EQ(LogLines(Path(QStringLiteral("Run-2.log"))), (QStringList{QStringLiteral("second run"), QString()}));

    // Released for an external program, the file is free; reopened it is
    // held again.
    EXPECT_TRUE(TLogWriter::IsBusy(Path(QStringLiteral("Run-1.log"))));
    Form.LastRun().ReleaseLogFile(1);
    EXPECT_FALSE(TLogWriter::IsBusy(Path(QStringLiteral("Run-1.log"))));
    Form.LastRun().ReopenLogFile(1);
    EXPECT_TRUE(TLogWriter::IsBusy(Path(QStringLiteral("Run-1.log"))));
    Form.LastRun().CloseLogFile(false);
    EXPECT_FALSE(TLogWriter::IsBusy(Path(QStringLiteral("Run-1.log"))));
}

// Runs of one task started at the same instant (a second start that will
// be refused as already running): each writes into a log of its own, the
// one whose name it reports, even where the other took the name between
// a look at it and the opening.
TEST_F(TaskLog, RunsStartedAtTheSameInstantEachGetALogOfTheirOwn)
{
    // The clash depends on timing, so it is tried many times, with a new name in each round so
    // that logs of earlier rounds play no part.
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const QString name = QStringLiteral("Same%1.log").arg(round);
        // Three kinds of pipe: go starts both children together, told carries each child's answer
        // back, and quit keeps both alive until the parent has heard them.
        int go[2], quit[2], told[2][2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(quit), 0);
        pid_t pids[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(pipe(told[i]), 0);
            pids[i] = fork();
            ASSERT_GE(pids[i], 0);
            if (pids[i] == 0) {
                close(go[1]);
                close(quit[1]);
                // Both children block here until the parent writes, which brings their openings as
                // close together as possible.
                char c;
                (void)!read(go[0], &c, 1);
                const int err = Form.LastRun().OpenLogFile(1, name, false);
                Form.LastRun().WriteToLog(1, QStringLiteral("run %1").arg(i));
                // The child ends through _exit, which runs no destructors, so the line is flushed
                // explicitly.
                Form.LastRun().FlushLogFile(1);
                // The answer is one character for success, '1' only if the log opened and is
                // active, followed by the path the run reports.
                const QByteArray said =
                    (err == 0 && Form.LastRun().ActMode != 0 ? "1" : "0") + Form.LastLogFile.toUtf8();
                (void)!write(told[i][1], said.constData(), size_t(said.size()));
                // The parent reads up to end of file, so this end must be closed although the
                // child stays alive. Holding the log matters too: a run that ended early would
                // free its name, and the other could then rightly use the same file.
                close(told[i][1]);
                // Both hold their logs until both have told.
                (void)!read(quit[0], &c, 1);
                _exit(0);
            }
            // Must happen before the next fork. Otherwise the second child would inherit this
            // write end, and the parent, reading the first answer, would wait for an end of file
            // that comes only after quit is closed.
            close(told[i][1]);
        }
        close(go[0]);
        close(quit[0]);
        // Two bytes, one for each child's one-byte read.
        ASSERT_EQ(write(go[1], "xx", 2), 2);
        close(go[1]);
        QString logs[2];
        for (int i = 0; i < 2; ++i) {
            QByteArray said;
            char buf[4096];
            for (ssize_t n; (n = read(told[i][0], buf, sizeof buf)) > 0;)
                said.append(buf, n);
            close(told[i][0]);
            EXPECT_TRUE(said.startsWith('1')) << i << ": " << said.constData();
            logs[i] = QString::fromUtf8(said.mid(1));
        }
        // Lets both children end; their logs are read only after both have been collected.
        close(quit[1]);
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        EXPECT_NE(logs[0], logs[1]);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(LogLines(logs[i]).contains(QStringLiteral("run %1").arg(i))) << logs[i].toStdString();
        if (HasFailure())
            break;
    }
}

// A log begun anew empties only a plain file of its own name: a link there
// (to another file, or a second name of one) loses its name to a new log,
// and the file behind it keeps what it holds.
TEST_F(TaskLog, ALogBegunAnewNeverEmptiesTheFileBehindALink)
{
    const QString other = Path(QStringLiteral("other.txt"));
    const QString second = Path(QStringLiteral("second.txt"));
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        WriteBytes(other, "not a log");
        const QString name = Path(QStringLiteral("Anew.log"));
        // Removes the name itself, not what it points to. The second pass needs this, since link()
        // fails if the name left by the first pass still exists.
        QFile::remove(name);
        if (symbolic) {
            ASSERT_EQ(::symlink(other.toUtf8().constData(), name.toUtf8().constData()), 0);
        } else {
            // The hard link leads to a proper log with its mark and a line, so even a file that
            // looks like one of ours must be left alone when it has a second name.
            WriteBytes(second, kBom + "old\r\n");
            ASSERT_EQ(::link(second.toUtf8().constData(), name.toUtf8().constData()), 0);
        }
        ASSERT_EQ(Form.LastRun().OpenLogFile(1 | TBackupTaskModel::kLogStartAnew, QStringLiteral("Anew.log"), false), 0);
        Form.LastRun().WriteToLog(QStringLiteral("new run"));
        Form.LastRun().CloseLogFile(false);
        EXPECT_EQ(LogLines(name), (QStringList{QStringLiteral("new run"), QString()}));
        if (symbolic) {
            EXPECT_EQ(ReadBytes(other), QByteArray("not a log"));
        } else {
            EXPECT_EQ(ReadBytes(second), kBom + "old\r\n");
        }
    }
}

TEST_F(TaskLog, CommandLineModeOverridesTheTaskMode)
{
    // The task asks for 0x182: level 2, summary and a fresh file. A command line mode replaces all
    // of it, so the summary is off and the old line survives with 3 and 1; mode 13 acts as level 3
    // with a fresh file.
    const struct {
        int CmdMode;
        int ActMode;
        bool Anew;
    } cases[] = {{13, 3, true}, {3, 3, false}, {1, 1, false}};
    for (const auto &c : cases) {
        WriteBytes(Path(QStringLiteral("Cmd.log")), kBom + "old\r\n");
        Form.CmdProtMode = c.CmdMode;
        ASSERT_EQ(Form.LastRun().OpenLogFile(0x182, QStringLiteral("Cmd.log"), false), 0);
        EXPECT_EQ(Form.LastRun().ActMode, c.ActMode) << c.CmdMode;
        EXPECT_FALSE(Form.ErrorSummary) << c.CmdMode;
        Form.LastRun().CloseLogFile(false);
        EXPECT_EQ(LogLines(Path(QStringLiteral("Cmd.log"))).contains(QStringLiteral("old")), !c.Anew) << c.CmdMode;
    }
}

TEST_F(TaskLog, FailedBackupAppendsToTheErrorLog)
{
    const QString errors = Path(QStringLiteral("VlErrors.log"));
    // An entry needs a failing exit code, a caller that asks for it and an installation that is
    // not portable. Exit code 5 is entered like the others but does not raise ErrorCount.
    const struct {
        int ExitCode;
        bool ErrorLog;
        bool Portable;
        bool Entry;
        int Counted;
    } cases[] = {
        {1, true, false, true, 1},
        {5, true, false, true, 0},  // aborted: logged, not counted
        {0, true, false, false, 0}, // success
        {1, false, false, false, 0}, // runs that ask for no entry
        {1, true, true, false, 0},  // portable installation
    };
    TPortableMainForm portable;
    for (const auto &c : cases) {
        // Entries are appended, so the file is removed to let its mere existence show whether this
        // case wrote one.
        QFile::remove(errors);
        ErrorCount = 0;
        ProgExitCode = c.ExitCode;
        SetBuMainForm(c.Portable ? &portable : nullptr);
        ASSERT_EQ(Form.LastRun().OpenLogFile(1, QStringLiteral("Run.log"), false), 0);
        Form.LastRun().InitLog(QStringLiteral("Data backup"));
        Form.LastRun().BeginLog(Now(), QStringLiteral("Task"));
        Form.LastRun().CloseLogFile(c.ErrorLog);
        EXPECT_EQ(ErrorCount, c.Counted) << c.ExitCode;
        ASSERT_EQ(QFile::exists(errors), c.Entry) << c.ExitCode;
        if (c.Entry) {
            // The entry repeats the run's header and start line, which is why both must outlive
            // the run's own log, then gives the text for the exit code and a blank line.
            EXPECT_EQ(LogLines(errors), (QStringList{Form.LastRun().LogHeader, Form.LastRun().LogBegin,
                                                     QStringLiteral("  *** ") + TaskErrorText(c.ExitCode), QString()}));
        }
    }
}

TEST_F(TaskLog, ErrorLogHeldOpenElsewhereDropsTheEntry)
{
    const QString errors = Path(QStringLiteral("VlErrors.log"));
    TLogWriter other;
    ASSERT_EQ(other.Open(errors), 0u);
    ProgExitCode = 1;
    ASSERT_EQ(Form.LastRun().OpenLogFile(1, QStringLiteral("Run.log"), false), 0);
    Form.LastRun().InitLog(QStringLiteral("Data backup"));
    Form.LastRun().CloseLogFile(true);
    other.Close();
    // Opening a new log writes the mark at once, so the mark alone proves that nothing was added.
    // Unlike a run's log, the entry is given up when the file is busy, yet the error is still
    // counted.
    EXPECT_EQ(ReadBytes(errors), kBom);
    EXPECT_EQ(ErrorCount, 1);
}

TEST_F(TaskLog, TemporaryLogsOfOneSecondGetDistinctNames)
{
    // Cuts the four characters of ".log" and adds the number, so "VL 25-03-07 14-05-09.log"
    // becomes "VL 25-03-07 14-05-09-1.log".
    const auto firstSibling = [](const QString &name) { return name.left(name.size() - 4) + QStringLiteral("-1.log"); };
    // A file already under this second's name belongs to another run: it
    // must be neither reused nor deleted.
    QString foreign;
    // The name depends on the current second, so the clash happens only if the file is planted and
    // the log opened within the same one. A try that misses closes its log, which clears
    // TempLogName and lets the loop go on, up to five times.
    for (int tries = 0; tries < 5 && Form.LastRun().TempLogName.isEmpty(); ++tries) {
        foreign = Dir + QStringLiteral("/tmp/VL") + FormatDateTime(QStringLiteral(" yy-mm-dd hh-nn-ss"), Now()) +
                  QStringLiteral(".log");
        QDir().mkpath(Dir + QStringLiteral("/tmp"));
        WriteBytes(foreign, "other run");
        ASSERT_EQ(Form.LastRun().OpenLogFile(0, QString(), true), 0);
        if (Form.LastRun().TempLogName == firstSibling(foreign))
            break;
        Form.LastRun().CloseLogFile(false); // the second turned over; try again
        QFile::remove(foreign);
    }
    ASSERT_EQ(Form.LastRun().TempLogName, firstSibling(foreign));
    TBackupForm second;
    ASSERT_EQ(second.LastRun().OpenLogFile(0, QString(), true), 0);
    // The second run may open in the same second or a later one, so only a distinct name of the
    // right form is required, with or without a number.
    EXPECT_NE(second.LastRun().TempLogName, Form.LastRun().TempLogName);
    EXPECT_NE(second.LastRun().TempLogName, foreign);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/VL \\d\\d-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d(-\\d+)?\\.log$"))
                    .match(second.LastRun().TempLogName)
                    .hasMatch())
        << second.LastRun().TempLogName.toStdString();
    Form.LastRun().WriteToLog(QStringLiteral("first"));
    second.LastRun().WriteToLog(QStringLiteral("second"));
    second.LastRun().CloseTempLog();
    // Deletes the first run's temporary log only; the second run's file and the foreign one must
    // still be there for the checks below.
    Form.LastRun().CloseLogFile(false);
    EXPECT_EQ(LogLines(second.LastRun().TempLogName), QStringList{QStringLiteral("second")});
    EXPECT_EQ(ReadBytes(foreign), QByteArray("other run"));
    second.LastRun().CloseLogFile(false);
}

TEST_F(TaskLog, VerboseLinesCarryATimePrefixWhileLogTimeIsSet)
{
    ASSERT_EQ(Form.LastRun().OpenLogFile(3, QStringLiteral("Time.log"), false), 0);
    // Set after opening and ended by WriteErrorSummary, so the flag belongs to the span between
    // those two calls.
    Form.LastRun().LogTime = true;
    Form.LastRun().WriteToLog(QStringLiteral("      six blanks"));
    Form.LastRun().WriteToLog(QStringLiteral("  two"));
    Form.LastRun().WriteToLog();
    Form.LastRun().WriteErrorSummary(); // ends the time prefixes
    Form.LastRun().WriteToLog(QStringLiteral("  plain"));
    Form.LastRun().CloseLogFile(false);
    const QStringList lines = LogLines(Path(QStringLiteral("Time.log")));
    ASSERT_EQ(lines.size(), 5);
    const QRegularExpression stamped(QStringLiteral("^  \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d: (.*)$"));
    // The prefix takes the place of leading blanks: six shrink to two, and two to none. An empty
    // line gets no prefix.
    EXPECT_EQ(stamped.match(lines[0]).captured(1), QStringLiteral("  six blanks"));
    EXPECT_EQ(stamped.match(lines[1]).captured(1), QStringLiteral("two"));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], QStringLiteral("  plain"));

    // Below verbose the flag adds nothing.
    ASSERT_EQ(Form.LastRun().OpenLogFile(0x102, QStringLiteral("Time.log"), false), 0);
    Form.LastRun().LogTime = true;
    Form.LastRun().WriteToLog(QStringLiteral("  long"));
    Form.LastRun().CloseLogFile(false);
    EXPECT_EQ(LogLines(Path(QStringLiteral("Time.log"))).first(), QStringLiteral("  long"));
}

TEST_F(TaskLog, UnopenableLogIsReportedAndTheRunGoesOnWithoutIt)
{
    // A plain file stands where the log's path needs a directory, so neither the directory nor the
    // log can be created.
    WriteBytes(Path(QStringLiteral("file")), "x");
    const int err = Form.LastRun().OpenLogFile(2, QStringLiteral("file/sub/Run.log"), false);
    EXPECT_NE(err, 0);
    EXPECT_EQ(Form.LastRun().ActMode, 0);
    Form.LastRun().WriteToLog(QStringLiteral("nowhere")); // ignored

    QStringList service;
    SetServiceLogSink([&service](const QString &line) { service << line; });
    // With true the message goes to the service log, with false, further down, to the event log.
    Form.LastRun().CheckLogError(err, true);
    // The sink refers to a local list, so it is taken out again before that list goes away.
    SetServiceLogSink({});
    ASSERT_EQ(service.size(), 1);
    EXPECT_TRUE(service[0].contains(QStringLiteral("Error opening log file!"))) << service[0].toStdString();

    const QString events = Path(QStringLiteral("events"));
    test::TScopedEnv env{{"VELKOR_EVENTLOG", events.toUtf8()}};
    EventLogAvailable = true;
    Form.LastRun().CheckLogError(err, false);
    // Code 0 means the log opened well and must add nothing, which is why a single entry is
    // expected.
    Form.LastRun().CheckLogError(0, false);
    const QStringList entries = QString::fromUtf8(ReadBytes(events)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].contains(QStringLiteral("0xC000000D"), Qt::CaseInsensitive)) << entries[0].toStdString();
    Form.LastRun().CloseLogFile(false);
}

TEST_F(TaskLog, NameThatCannotExistIsReportedNotProbedForever)
{
    // No sibling of an over-long name can exist either: the lock test must
    // not keep looking for one.
    const int err = Form.LastRun().OpenLogFile(1, QString(300, QLatin1Char('n')) + QStringLiteral(".log"), false);
    EXPECT_NE(err, 0);
    EXPECT_EQ(Form.LastRun().ActMode, 0);
    Form.LastRun().CloseLogFile(false);
}

namespace {

// Logs name hosts, accounts and files: a new log is the owner's only
// whatever the umask, and a log of ours that others could read loses
// their bits when a run appends to it.
TEST(LogWriterModes, LogsAreTheOwnersOnly)
{
    const QString dir = vl::test::MakeTempDir(QStringLiteral("logmodes"));
    const auto mode = [](const QString &APath) {
        struct stat st {};
        EXPECT_EQ(::stat(APath.toUtf8().constData(), &st), 0);
        // Keeps the permission bits and drops the file type that stat reports in the same field.
        return st.st_mode & 07777;
    };
    // With no umask at work, the 0600 expected below can only come from the log writer itself. The
    // umask applies to the whole process, so the old value is put back afterwards.
    const mode_t saved = ::umask(0);
    vl::TLogWriter fresh;
    ASSERT_EQ(fresh.Open(dir + QStringLiteral("/new.log")), 0u);
    fresh.Close();
    const QString old = dir + QStringLiteral("/old.log");
    // The literal is split because "ea" would otherwise be read as further hex digits of the last
    // escape.
    vl::test::WriteBytes(old, "\xEF\xBB\xBF" "earlier\r\n");
    ASSERT_EQ(::chmod(old.toUtf8().constData(), 0644), 0);
    vl::TLogWriter appended;
    ASSERT_EQ(appended.Open(old), 0u);
    appended.WriteLine(QStringLiteral("later"));
    appended.Close();
    ::umask(saved);
    EXPECT_EQ(mode(dir + QStringLiteral("/new.log")), 0600u);
    EXPECT_EQ(mode(old), 0600u);
    // The writer adds no second mark when it appends, and its own Close adds no blank line; that
    // line comes from the run's CloseLogFile.
    EXPECT_EQ(vl::test::ReadBytes(old), QByteArray("\xEF\xBB\xBF" "earlier\r\nlater\r\n"));
}

} // namespace
