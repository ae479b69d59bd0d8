/*
 * Calls the end of a backup run directly, on a run object filled in by hand, and checks what it
 * leaves behind: status page, exit code, event entries, log lines, follow-up program, destination
 * folder and time stamp. FinishRunDestination settles the folder and its stamp first; CompleteRun
 * then turns counters, the form's BuStatus and StatusText into the reported outcome, so tests that
 * use both keep that order. The exit code, the event-log setting and the progress window are
 * process-wide and are set up and put back around each test. The last tests cover how a log is
 * displayed, or refused, after a run.
 */
#include "backup/run/RunContext.h"

#include "FormLogFixture.h"
#include "backup/run/MainServices.h"
#include "backup/run/TimeStampFile.h"
#include "common/MessageRecorder.h"
#include "core/DateTime.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/WindowServices.h"
#include "ui/ListTestViews.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::MakeTempDir;
using test::ReadBytes;
using test::WriteBytes;

// Records the status page and answers it (and Terminate) with set codes.
class TRecordingProgress : public THeadlessProgressWindow {
public:
    // The window registers itself for as long as it lives. As a fixture member it is in place
    // before SetUp and withdrawn only after TearDown, so completion code cannot reach a destroyed
    // window.
    TRecordingProgress() { SetProgressWindow(this); }
    ~TRecordingProgress() override { SetProgressWindow(nullptr); }

    TModalResult ShowStatus(TResultStatus Mode, const QString &, const QString &AStatus1, const QString &AStatus2,
                            TColor AColor, int32_t) override
    {
        // Counted and not just flagged, so a test can tell exactly one page from none or from a
        // repeated one.
        ++Pages;
        PageMode = Mode;
        Line1 = AStatus1;
        Line2 = AStatus2;
        Color = AColor;
        return PageCode;
    }
    TModalResult Terminate() override
    {
        ++Terminated;
        return TerminateCode;
    }

    int Pages = 0;
    int Terminated = 0;
    TResultStatus PageMode = TResultStatus::psOK;
    QString Line1, Line2;
    TColor Color = 0;
    // The returned code decides the run's result: prNoAction ends as brOK, while prShutdown from
    // Terminate ends as brShutdown.
    TModalResult PageCode = prNoAction;
    TModalResult TerminateCode = prNoAction;
};

class RunCompletionTest : public test::FormLogTest {
protected:
    void SetUp() override
    {
        FormLogTest::SetUp();
        // Completion looks at the code already present, and a 3 set earlier survives a run with
        // errors, so a leftover from another test would change the outcome.
        ProgExitCode = 0;
        EventLogAvailable = true;
        // Only the folder is created here. The file appears with the first event entry, so its
        // absence proves that none was written.
        EventFile = MakeTempDir(QStringLiteral("events")) + QStringLiteral("/events.log");
        qputenv("VELKOR_EVENTLOG", EventFile.toUtf8());
        R.Description = QStringLiteral("Backup task: a.buj");
        R.StartTime = Now();
    }
    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise send the entries of later
        // tests to this test's file.
        qunsetenv("VELKOR_EVENTLOG");
        FormLogTest::TearDown();
    }
    QString Events() { return QString::fromUtf8(ReadBytes(EventFile)); }
    // A fresh run object that started when the fixture's run did.
    void FreshRun()
    {
        // Resetting the object also clears its start time, so the time is carried across.
        // Everything else, the description from SetUp included, returns to its default; values
        // held by the form, such as BuStatus, are not touched.
        const TDateTime started = R.StartTime;
        R = {};
        R.StartTime = started;
    }

    TRecordingProgress Progress;
    // An alias for the form's run object, bound once. FreshRun assigns through it, so the form and
    // the tests go on sharing the same object. Form lives in the base class and therefore exists
    // before this initializer runs.
    TBackupRun::TRunContext &R = Form.Run();
    QString EventFile;
};

TEST_F(RunCompletionTest, FinalStatusPageExitCodeAndResult)
{
    // Built with the program's own text functions, so the cases check how the lines are put
    // together and not the wording of the file counts.
    const QString T = FilesCopiedText(5, 8, 0, 0);
    const QString failedSize = ByteSizeText(false, 3000);
    // The cases show which cause wins. Errors hide warnings: 1 warning and 2 errors give only "2
    // errors (...)", and the size in brackets is left out when no bytes failed. A StatusText
    // replaces the whole page and gives exit code 4 even with no errors counted. A cancel or full
    // volume outranks an error and gives 5.
    const struct {
        const char *Label;
        TBuStatus Status;
        int Warnings, Errors;
        int64_t ErrorBytes;
        QString StatusText;
        // The exit code already set when completion starts. Errors turn 0 into 4, but a 3 from a
        // missing source is more specific and stays.
        int ExitBefore;
        TResultStatus Mode;
        QString Line1, Line2;
        TColor Color;
        int Exit;
        bool Completed; // backed up what it selected: the last-backup time is shown
    } cases[] = {
        {"clean", TBuStatus::bsOK, 0, 0, 0, QString(), 0, TResultStatus::psOK, QStringLiteral(" "), T, 0x503000, 0,
         true},
        {"3 warnings keep exit 0", TBuStatus::bsOK, 3, 0, 0, QString(), 0, TResultStatus::psWarning,
         QStringLiteral(" "), QStringLiteral("3 warnings during backup - ") + T, 255, 0, true},
        {"2 errors with failed bytes", TBuStatus::bsOK, 1, 2, 3000, QString(), 0, TResultStatus::psError,
         QStringLiteral(" "), QStringLiteral("2 errors (") + failedSize + QStringLiteral(") during backup - ") + T, 255,
         4, false},
        {"missing source stays 3", TBuStatus::bsOK, 0, 1, 0, QString(), 3, TResultStatus::psError, QStringLiteral(" "),
         QStringLiteral("1 error during backup - ") + T, 255, 3, false},
        {"incomplete", TBuStatus::bsOK, 0, 0, 0, QStringLiteral("Could not create directory:\r\n\"/x\""), 0,
         TResultStatus::psError, QString(), QStringLiteral("Could not create directory:\r\n\"/x\""), 255, 4, false},
        {"cancelled", TBuStatus::bsCanceled, 0, 0, 0, QString(), 0, TResultStatus::psCancel, QStringLiteral(" "),
         QStringLiteral("Canceled by user - ") + T, 255, 5, false},
        {"full volume", TBuStatus::bsFull, 0, 1, 0, QString(), 0, TResultStatus::psCancel, QStringLiteral(" "),
         QStringLiteral("Canceled because of full destination volume - ") + T, 255, 5, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        ProgExitCode = c.ExitBefore;
        Form.BuStatus = c.Status;
        // Emptied for each case, so that a caption found afterwards can only come from this
        // completion and not from an earlier successful case.
        Form.LastBuTime.SetCaption(QString());
        // Has to come before the counters are filled in, since it wipes the whole run object.
        FreshRun();
        R.DestReady = true;
        R.Count.FileCount = 8;
        R.Count.CopiedCount = 5;
        R.Count.WarningCount = c.Warnings;
        R.Count.ErrorCount = c.Errors;
        R.Count.ErrorBytes = c.ErrorBytes;
        R.StatusText = c.StatusText;
        Progress.Pages = 0;
        Form.LastRun().CompleteRun(R);
        EXPECT_EQ(Progress.Pages, 1);
        EXPECT_EQ(Progress.PageMode, c.Mode);
        EXPECT_EQ(Progress.Line1, c.Line1);
        EXPECT_EQ(Progress.Line2, c.Line2);
        EXPECT_EQ(Progress.Color, c.Color);
        EXPECT_EQ(ProgExitCode, c.Exit);
        EXPECT_EQ(!Form.LastBuTime.Caption().isEmpty(), c.Completed);
        EXPECT_EQ(R.Result, TBuResult::brOK); // the page's code decides
    }
    EXPECT_FALSE(QFile::exists(EventFile)); // pages, no event-log entries
}

TEST_F(RunCompletionTest, QuietRunWithErrorsWritesEventAndTakesTheWindowsAction)
{
    // With -1 no status page is shown. The event entry takes its place, and the closing action is
    // asked from Terminate instead of being taken from the page.
    R.AutoClose = -1;
    R.Count.ErrorCount = 2;
    Progress.TerminateCode = prShutdown;
    Form.LastRun().CompleteRun(R);
    EXPECT_EQ(Progress.Pages, 0);
    EXPECT_EQ(Progress.Terminated, 1);
    EXPECT_EQ(R.Result, TBuResult::brShutdown);
    EXPECT_EQ(ProgExitCode, 4);
    EXPECT_TRUE(Events().contains(QStringLiteral("Velkor[")));
    EXPECT_TRUE(Events().contains(QStringLiteral(" error 1 0xC0000011: 2 errors during backup")))
        << Events().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("  ==> The system will be shut down!")));

    // A quiet cancel: an entry with the cause, no page.
    QFile::remove(EventFile);
    // The status sits on the form, so FreshRun would not set or clear it. AutoClose sits on the
    // run object and has to be set again after the reset.
    Form.BuStatus = TBuStatus::bsBroken;
    FreshRun();
    R.AutoClose = -1;
    Form.LastRun().CompleteRun(R);
    EXPECT_EQ(Progress.Pages, 0);
    EXPECT_TRUE(Events().contains(QStringLiteral("0xC0000011: FTP connection lost!")));
    // The exit code was not reset after the first half and still held 4, so a broken connection
    // also replaces an earlier 4 with 5.
    EXPECT_EQ(ProgExitCode, 5);
}

TEST_F(RunCompletionTest, StatusLinesShowElapsedTime)
{
    // Times count in days, so seconds are divided by 86400. Here 3600 + 120 + 3 = 3723 seconds
    // ago, which the log must show as 01:02:03.
    R.StartTime = Now() - (3600 + 2 * 60 + 3) / 86400.0;
    R.SyncOnly = true;
    // One deletion has to appear twice: in brackets after the file counts and on the
    // synchronization line of its own.
    Form.Run().SyncDelCount = 1;
    R.Count.FileCount = 1;
    R.Count.CopiedCount = 1;
    Form.LastRun().CompleteRun(R);
    const QString log = Log();
    const QString T = FilesCopiedText(1, 1, 0, 0) + QStringLiteral(" (1 file deleted)");
    EXPECT_TRUE(log.contains(QStringLiteral("  Status: OK - Elapsed time: 01:02:03\r\n"
                                            "          Backup: ") +
                             T + QStringLiteral("\r\n          Synchronization: 1 file deleted\r\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("  ==> End: ")));
}

TEST_F(RunCompletionTest, ProgramAfterBackupByState)
{
    const QString out = Dir + QStringLiteral("/status.txt");
    const QString script = Dir + QStringLiteral("/after.sh");
    // The script writes its first argument to a file. Whether that file exists tells if the
    // program ran, and its content tells what %status% was replaced with.
    WriteBytes(script, QByteArray("#!/bin/sh\necho \"$1\" > '") + out.toUtf8() + "'\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The bits choose the outcomes after which the program runs. Bit 1 lets it run after errors,
    // bit 2 after a cancel, and bit 4 after a clean run that copied something. One matching bit is
    // enough: a cancelled run with 2 | 4 starts the program although nothing was copied. A skipped
    // program is logged with the exit code in brackets.
    const struct {
        const char *Label;
        TBuStatus Status;
        int Errors, Copied, Bits;
        QString Written; // empty: skipped
        QString Skip;
    } cases[] = {
        {"idle run with bit 4", TBuStatus::bsOK, 0, 0, 4, QString(), QStringLiteral("[0]")},
        {"copies with bit 4", TBuStatus::bsOK, 0, 1, 4, QStringLiteral("0"), QString()},
        {"cancelled runs", TBuStatus::bsCanceled, 0, 0, 2 | 4, QStringLiteral("5"), QString()},
        {"cancelled with bit 1", TBuStatus::bsCanceled, 0, 1, 1, QString(), QStringLiteral("[5]")},
        {"errors with bit 2", TBuStatus::bsOK, 1, 1, 2, QString(), QStringLiteral("[4]")},
        {"errors with bit 1", TBuStatus::bsOK, 1, 1, 1, QStringLiteral("4"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        // A file left by the previous case would make a skipped program look as if it had run.
        QFile::remove(out);
        ProgExitCode = 0;
        Form.BuStatus = c.Status;
        Form.cbPostC.SetChecked(true);
        // The output is read as soon as CompleteRun returns, so the program must have finished by
        // then.
        Form.BuPostCmd = {script + QStringLiteral(" %status%"), c.Bits, kWaitRun};
        FreshRun();
        R.Count.ErrorCount = c.Errors;
        R.Count.CopiedCount = c.Copied;
        R.Count.FileCount = c.Copied;
        // The log grows over all cases. Remembering its length limits the checks to the lines of
        // this one, as an earlier "was skipped" would fail a later case.
        const qsizetype before = Log().size();
        Form.LastRun().CompleteRun(R);
        const QString log = Log().mid(before);
        const QString skipLine = QStringLiteral("  ### External program after backup was skipped ") + c.Skip;
        if (c.Written.isEmpty()) {
            EXPECT_FALSE(QFile::exists(out));
            EXPECT_TRUE(log.contains(skipLine + QStringLiteral("\r\n"))) << log.toStdString();
        } else {
            EXPECT_EQ(QString::fromUtf8(ReadBytes(out)).trimmed(), c.Written);
            EXPECT_FALSE(log.contains(QStringLiteral("was skipped")));
            EXPECT_FALSE(R.ExtProgFailed);
        }
    }
}

TEST_F(RunCompletionTest, EmptyDestinationIsRemovedUnlessItIsTheUndatedTarget)
{
    const QString root = MakeTempDir(QStringLiteral("target"));
    // The folder is kept only when it is the very path the user entered. A folder made from a
    // %date% pattern and a subfolder below the target were created for the run and go when they
    // stay empty.
    const struct {
        const char *Label;
        QString Ziel, DestDir, BaseDir;
        bool Kept;
    } cases[] = {
        {"dated folder", root + QStringLiteral("/%date%"), root + QStringLiteral("/2026-12-11"),
         root + QStringLiteral("/2026-12-11"), false},
        {"undated target", root + QStringLiteral("/X"), root + QStringLiteral("/X"), root + QStringLiteral("/X"), true},
        {"subfolder of the target", root + QStringLiteral("/Y"), root + QStringLiteral("/Y"),
         root + QStringLiteral("/Y/sub"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        ASSERT_TRUE(QDir().mkpath(c.BaseDir));
        // The stamp is the folder's only content. It must not make the folder count as filled, and
        // it is gone afterwards even where the folder itself is kept.
        ASSERT_EQ(WriteTimeStampFile(c.BaseDir + QLatin1Char('/'), R.StartTime), 0u);
        Form.BuZiel.SetText(c.Ziel);
        FreshRun();
        Form.Run().BaseDir = c.BaseDir;
        R.DestReady = true;
        R.DestDir = c.DestDir;
        Form.LastRun().FinishRunDestination(R);
        EXPECT_EQ(QDir(c.BaseDir).exists(), c.Kept);
        EXPECT_FALSE(QFile::exists(TimeStampFileName(c.BaseDir + QLatin1Char('/'))));
    }
    // Removing the empty "sub" must stop there and not take the target above it along.
    EXPECT_TRUE(QDir(root + QStringLiteral("/Y")).exists());
}

TEST_F(RunCompletionTest, TimeStampFileOnlyAfterACompleteRun)
{
    // Clearing the destination, the option, or alternating folders are each enough to ask for a
    // stamp. A cancel or a StatusText rules it out even when two of them are set, since a stamp
    // would present an unfinished backup as complete.
    const struct {
        const char *Label;
        bool ClearDest, WriteTs, Alternating;
        TBuStatus Status;
        QString StatusText;
        bool Written;
    } cases[] = {
        {"full backup", true, false, false, TBuStatus::bsOK, QString(), true},
        {"option", false, true, false, TBuStatus::bsOK, QString(), true},
        {"alternating", false, false, true, TBuStatus::bsOK, QString(), true},
        {"neither", false, false, false, TBuStatus::bsOK, QString(), false},
        {"cancelled", true, true, false, TBuStatus::bsCanceled, QString(), false},
        {"incomplete", true, true, false, TBuStatus::bsOK, QStringLiteral("Error writing zip"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString base = MakeTempDir(QStringLiteral("ts"));
        // Gives the folder some content, because an empty one could be removed together with its
        // stamp.
        WriteBytes(base + QStringLiteral("/file.txt"), "x");
        FreshRun();
        Form.Run().BaseDir = base;
        Form.ClearDest = c.ClearDest;
        Form.WriteTsFile = c.WriteTs;
        Form.BuStatus = c.Status;
        // Set after FreshRun, which would put the old time back. The half day is exact in binary,
        // so the value read back can be compared for equality; 0.0 means there is no stamp.
        R.StartTime = 46000.5;
        R.DestReady = true;
        R.DestDir = base;
        R.LastEntryDest = base;
        R.Alternating = c.Alternating;
        R.StatusText = c.StatusText;
        Form.LastRun().FinishRunDestination(R);
        EXPECT_EQ(ReadTimeStampFile(base + QLatin1Char('/')), c.Written ? 46000.5 : 0.0);
    }
}

TEST_F(RunCompletionTest, UnwritableTimeStampFileIsAnErrorOfTheRun)
{
    const QString base = MakeTempDir(QStringLiteral("ts"));
    WriteBytes(base + QStringLiteral("/file.txt"), "x");
    // A folder where the stamp belongs: it cannot be written.
    const QString stamp = TimeStampFileName(base + QLatin1Char('/'));
    // The inner folder keeps the blocking one from being empty, so it cannot simply be removed to
    // make room for the file.
    ASSERT_TRUE(QDir().mkpath(stamp + QStringLiteral("/keep")));
    Form.Run().BaseDir = base;
    Form.WriteTsFile = true;
    R.DestReady = true;
    R.DestDir = base;
    R.LastEntryDest = base;
    // The single file counts as copied, so the one error expected below can only come from the
    // stamp.
    R.Count.FileCount = R.Count.CopiedCount = 1;
    Form.LastRun().FinishRunDestination(R);
    // Counted like every error outside the walk (ErrorCnt), and folded into
    // the run's counters once, at the end.
    Form.LastRun().CompleteRun(R);
    EXPECT_EQ(R.Count.ErrorCount, 1);
    EXPECT_EQ(Progress.PageMode, TResultStatus::psError);
    EXPECT_EQ(ProgExitCode, 4);
}

TEST_F(RunCompletionTest, UncreatableDestinationIsReported)
{
    Form.Run().BaseDir = QStringLiteral("/velkor-none/BW01");
    R.DestReady = true;
    // The failure is set by hand, so the report does not depend on what the file system would
    // answer for this path.
    R.CycleFolderFailed = true;
    Form.LastRun().FinishRunDestination(R);
    // The window text puts the path on a second line, while the log entry for the same failure
    // stays on one line.
    EXPECT_EQ(R.StatusText, QStringLiteral("Could not create directory:\r\n\"/velkor-none/BW01\""));
    EXPECT_TRUE(Log().contains(QStringLiteral("  *** Could not create directory: \"/velkor-none/BW01\"\r\n")));
    // The status line is one line with the folder's name, the window's
    // line break neither kept nor shown as an escape.
    Form.LastRun().CompleteRun(R);
    EXPECT_TRUE(Log().contains(QStringLiteral("  Status: Could not create directory: \"/velkor-none/BW01\" - Elapsed time: ")))
        << Log().toStdString();
    // Looks for the visible characters backslash, r, backslash, n, not for a real line break,
    // which the log has at the end of its lines.
    EXPECT_FALSE(Log().contains(QStringLiteral("\\r\\n"))) << Log().toStdString();
}

// ---- Log display ----

class LogViewTest : public RunCompletionTest {
protected:
    void SetUp() override
    {
        RunCompletionTest::SetUp();
        // The sink captures this object, so TearDown has to clear it before the fixture is
        // destroyed.
        SetServiceLogSink([this](const QString &ALine) { Service << ALine; });
    }
    void TearDown() override
    {
        SetServiceLogSink({});
        RunCompletionTest::TearDown();
    }
    // Without a real display, a request to show a log ends as a service line saying "not shown"
    // with the file's name. Finding that line proves the log was requested.
    bool Shown(const QString &AFile) const
    {
        for (const QString &line : Service)
            if (line.contains(QStringLiteral("not shown")) && line.contains(AFile))
                return true;
        return false;
    }

    QStringList Service;
    test::TMessageRecorder Boxes;
    test::TScriptedViews Views;
};

TEST_F(LogViewTest, MissingLogAndMissingDefaultGiveNoLogAvailable)
{
    Form.LastLogFile = Dir + QStringLiteral("/gone.log");
    ProgramLogName = Dir + QStringLiteral("/Velkor.log");
    QString question;
    // Answers the question about the missing log by choosing the default log. It stays installed
    // for the second call below, where the same answer leads to a file that exists.
    Views.OnSelectDialog = [&](TSelectDialog &D) {
        question = D.stCaption.Caption();
        D.Buttons[1]->Click(); // "Default"
    };
    Form.ProtView(false, true);
    EXPECT_TRUE(question.contains(Form.LastLogFile));
    EXPECT_EQ(Boxes.Texts, QStringList{QStringLiteral("No log available!")});

    // The default exists: it is shown instead.
    WriteBytes(ProgramLogName, "Velkor - log\r\n");
    Boxes.Texts.clear();
    Form.ProtView(false, true);
    EXPECT_TRUE(Boxes.Texts.isEmpty());
    EXPECT_TRUE(Shown(ProgramLogName));
}

TEST_F(LogViewTest, CheckModeWithoutRunLogShowsNothing)
{
    Form.LastLogFile = LogName; // exists
    // With no run log open, the existing LastLogFile must not be offered in its place.
    Form.LastRun().CloseLogFile(false);
    Form.LastRun().ActMode = 0;
    Form.ProtView(true, false);
    EXPECT_EQ(Boxes.Texts, QStringList{QStringLiteral("No log available!")});
    EXPECT_FALSE(Shown(LogName));
    // Reopens the log closed above, so the fixture has an open log again when it is torn down.
    ASSERT_EQ(Form.LastRun().OpenLogFile(0x83, LogName, false), 0);
}

TEST_F(LogViewTest, LogRequestedOnTheStatusPage)
{
    Form.LastLogFile = LogName;
    // The request for the log is a flag added to the action code. It must open the log without
    // changing the action, so the result is still brOK.
    Progress.PageCode = prNoAction | prLogShown;
    Form.LastRun().CompleteRun(R);
    EXPECT_TRUE(Shown(LogName));
    EXPECT_TRUE(Boxes.Texts.isEmpty());
    EXPECT_EQ(R.Result, TBuResult::brOK);
}

} // namespace
} // namespace vl
