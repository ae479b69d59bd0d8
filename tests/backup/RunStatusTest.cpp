/*
 * Checks what a run reports about itself: the header and destination lines in its log, their
 * counterparts in the mail report, and the amount, arguments and result of the final status page.
 * The log tests pass their calls to Capture, which opens a log in a new folder, runs them and
 * reads back both the file and the mail body. The status page tests register a recording progress
 * window through their fixture, so that ShowRunStatus can be checked without a display. The mail
 * body, the settings and the registered windows are shared between forms, so tests set or clear
 * what they depend on first.
 */
#include "BehindMainForm.h"
#include "backup/editor/BackupForm.h"
#include "backup/run/MainServices.h"

#include "common/TestUtils.h"
#include "core/Settings.h"
#include "core/WindowServices.h"
#include "engine/Mailer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::MakeTempDir;
using test::ReadBytes;

// The lines a form wrote into a log of mode AMode while ABody ran, and the
// lines it added to the mail report meanwhile.
struct TWritten {
    QStringList Log;
    QStringList Mail;
};

// Runs ABody between opening and closing a log of the form. ABody must write through the same
// form, or its lines go elsewhere.
template <typename F>
TWritten Capture(TBackupForm &AForm, int AMode, F ABody)
{
    const QString name = MakeTempDir(QStringLiteral("log")) + QStringLiteral("/run.log");
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns nothing.
    EXPECT_EQ(AForm.LastRun().OpenLogFile(AMode, name, false), 0);
    TmMailer &mailer = BuMainForm().Mailer();
    // The mailer belongs to the main form and outlives a single form, so lines from an earlier
    // capture have to go first.
    mailer.ClearBody();
    ABody();
    // The file is read while the log is still open, so buffered lines must be written out before.
    AForm.LastRun().FlushLogFile(1);
    TWritten w;
    w.Log = QString::fromUtf8(ReadBytes(name)).split(QStringLiteral("\r\n"));
    // The last line's ending leaves one empty piece after the split. Just that one is removed, so
    // an empty line the run really wrote at the end stays visible.
    if (!w.Log.isEmpty() && w.Log.last().isEmpty())
        w.Log.removeLast();
    w.Mail = mailer.Body;
    AForm.LastRun().CloseLogFile(false);
    return w;
}

TEST(RunStatusTest, EntryHeaderLines)
{
    const QString src = QStringLiteral("  Source: ");
    // A negative number marks an entry that is not selected: -3 gives "3rd", a single log line and
    // nothing for the mail. 11 checks the ordinal that must not become "11st". In the last row the
    // mapping turns /home/ann into /run/snap/home/ann, shown below the source.
    const struct {
        const char *Label;
        int Mode;
        int Number;
        QString Source, Volume, Mapping;
        QStringList Log, Mail;
    } cases[] = {
        {"labelled network entry", 1, 2, QStringLiteral("//nas/share/Docs"), QStringLiteral("DATA"), QString(),
         {QStringLiteral("  2nd Directory: "),
          QStringLiteral("  ") + src + QStringLiteral(":DATA:/Docs (//nas/share/Docs)")},
         {src + QStringLiteral(":DATA:/Docs (//nas/share/Docs)")}},
        {"verbose starts with an empty line", 3, 11, QStringLiteral("/velkor-none/Docs"), QStringLiteral("DATA"),
         QString(),
         {QString(), QStringLiteral("  11th Directory: "),
          QStringLiteral("  ") + src + QStringLiteral(":DATA:/velkor-none/Docs (/velkor-none/Docs)")},
         {src + QStringLiteral(":DATA:/velkor-none/Docs (/velkor-none/Docs)")}},
        {"not selected", 1, -3, QStringLiteral("/velkor-none/Temp"), QStringLiteral("DATA"), QString(),
         {QStringLiteral("  3rd Directory: Not selected: \"/velkor-none/Temp\"")},
         {}},
        {"source replaced on the command line", 1, 1, QStringLiteral("/home/ann"), QString(),
         QStringLiteral("/home=/run/snap/home"),
         {QStringLiteral("  1st Directory: "), QStringLiteral("    Source: /home/ann"),
          QString(12, QLatin1Char(' ')) + QStringLiteral("(/run/snap/home/ann)")},
         {QStringLiteral("  Source: /home/ann")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        TBackupForm form;
        form.MailMode = TMailMode::mmAlways;
        form.ReplSourceDrv = c.Mapping;
        // Header lines carry no time even in a verbose log.
        form.LastRun().LogTime = true;
        const TWritten w = Capture(form, c.Mode, [&] { form.LastRun().LogDirectoryHeader(c.Number, c.Source, c.Volume); });
        EXPECT_EQ(w.Log, c.Log);
        EXPECT_EQ(w.Mail, c.Mail);
        // Writing the header has switched the times off; LogDestination turns them on again, as
        // the next test shows.
        EXPECT_FALSE(form.LastRun().LogTime);
    }
}

TEST(RunStatusTest, DestinationLineSwitchesLineTimesBackOn)
{
    TBackupForm form;
    form.MailMode = TMailMode::mmError;
    const TWritten w = Capture(form, 3, [&] {
        form.LastRun().LogDirectoryHeader(1, QStringLiteral("/data"), QString());
        form.LastRun().LogDestination(QStringLiteral("/mnt/backup/data"));
        form.LastRun().WriteToLog(1, QStringLiteral("    copied"));
    });
    // Mode 3 begins with an empty line, then come the directory number, the source, the
    // destination at index 3 and the copied line at index 4.
    ASSERT_EQ(w.Log.size(), 5);
    EXPECT_EQ(w.Log[3], QStringLiteral("    Dest.: /mnt/backup/data"));
    // The time takes over part of the indent: "    copied" is written with two blanks, the time to
    // the millisecond, a colon and the text.
    const QRegularExpression timed(QStringLiteral("^  \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d: copied$"));
    EXPECT_TRUE(timed.match(w.Log[4]).hasMatch()) << w.Log[4].toStdString();
    EXPECT_EQ(w.Mail, (QStringList{QStringLiteral("  Source: /data"), QStringLiteral("  Dest.: /mnt/backup/data")}));

    // Without a mail report the body is left alone.
    TBackupForm quiet;
    const TWritten q = Capture(quiet, 1, [&] {
        quiet.LastRun().LogDirectoryHeader(1, QStringLiteral("/data"), QString());
        quiet.LastRun().LogDestination(QStringLiteral("/mnt/backup/data"));
    });
    EXPECT_EQ(q.Log.size(), 3);
    EXPECT_TRUE(q.Mail.isEmpty());
}

// Records what the run shows on the status page.
class TRecordingProgress : public THeadlessProgressWindow {
public:
    TRecordingProgress() : THeadlessProgressWindow(-1) {}
    void SetTotalAmount(const QString &AValue) override { Amount = AValue; }
    void SetPrompt(const QString &AValue) override { Prompt = AValue; }
    TModalResult ShowStatus(TResultStatus Mode, const QString &Hinweis, const QString &AStatus1,
                            const QString &AStatus2, TColor AColor, int32_t Wait) override
    {
        // The order kept here is mode, hint, first status, second status, colour and wait time,
        // which differs from the order ShowRunStatus takes them in.
        Shown = QStringList{QString::number(int(Mode)), Hinweis, AStatus1, AStatus2, QString::number(AColor),
                            QString::number(Wait)};
        return Result;
    }
    // Starts with a text no run sets, so that an amount set to empty can be told from one that was
    // never set.
    QString Amount = QStringLiteral("unset");
    QString Prompt;
    QStringList Shown;
    TModalResult Result = prShutdown;
};

class RunStatusPageTest : public ::testing::Test {
protected:
    void SetUp() override { SetProgressWindow(&Progress); }
    void TearDown() override { SetProgressWindow(nullptr); }
    TRecordingProgress Progress;
};

TEST_F(RunStatusPageTest, TotalAmountOfTheStatusPage)
{
    VlSettings.LogSettings.DecimalSizes = true;
    const struct {
        // No files or a stopped run give an empty amount, the latter even when sizes are shown.
        // One file takes the singular, and a size of 0 is still shown as "0 B".
        int64_t Size, Count;
        bool BySize, Stopped;
        QString Amount;
    } cases[] = {
        {5000, 0, false, false, QString()},
        {5000, 1, false, false, QStringLiteral("1 file")},
        {5000, 42, false, false, QStringLiteral("42 files")},
        {5000, 42, true, true, QString()},
        {0, 3, true, false, QStringLiteral("0 B")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Count);
        VlSettings.ViewSettings.SizeProgress = c.BySize;
        Progress.SetStopped(c.Stopped);
        TBackupForm form;
        form.LastRun().ShowRunStatus(TResultStatus::psOK, QString(), 0, 0, c.Size, c.Count, QString(), QString());
        EXPECT_EQ(Progress.Amount, c.Amount);
    }
    // By size the amount follows the byte count, not the files.
    VlSettings.ViewSettings.SizeProgress = true;
    Progress.SetStopped(false);
    TBackupForm form;
    // With decimal sizes 2,500,000 bytes are 2.50 MB; units of 1024 would give about 2.38. The
    // count of 1 has no influence.
    form.LastRun().ShowRunStatus(TResultStatus::psOK, QString(), 0, 0, 2'500'000, 1, QString(), QString());
    EXPECT_EQ(Progress.Amount, QStringLiteral("2.50 MB"));
}

TEST_F(RunStatusPageTest, StatusPageArgumentsAndResult)
{
    TBackupForm form;
    Progress.Result = prRepeat;
    // The last two texts are passed in reverse: the page gets "first" as its first status and
    // "second" as its second.
    const TModalResult r = form.LastRun().ShowRunStatus(TResultStatus::psError, QStringLiteral("hint"), 4096 + 30, 0x0000FF,
                                              0, 1, QStringLiteral("second"), QStringLiteral("first"));
    EXPECT_EQ(r, prRepeat);
    EXPECT_EQ(Progress.Shown, (QStringList{QString::number(int(TResultStatus::psError)), QStringLiteral("hint"),
                                           QStringLiteral("first"), QStringLiteral("second"),
                                           QString::number(0x0000FF), QString::number(4096 + 30)}));

    form.LastRun().VssStatusMessage(QStringLiteral("Creating snapshot of /home"));
    EXPECT_EQ(Progress.Prompt, QStringLiteral("Creating snapshot of /home"));
}

TEST_F(RunStatusPageTest, FinalStatusPageGivesTheFrontBackUnlessAtLogOff)
{
    test::TBehindMainForm main;
    SetBuMainForm(&main);
    TBackupForm form;
    int raised = 0;
    form.OnLastAppToFront = [&] {
        // Only once the page is done: raising before it would hide it.
        EXPECT_FALSE(Progress.Shown.isEmpty());
        ++raised;
    };
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down);
        raised = 0;
        // Emptied for each pass, so the check in the handler speaks for the page of this call and
        // not for the one before.
        Progress.Shown.clear();
        main.Down = down;
        form.LastRun().ShowRunStatus(TResultStatus::psOK, QString(), 0, 0, 0, 1, QString(), QString());
        EXPECT_EQ(raised, down ? 0 : 1);
    }
    SetBuMainForm(nullptr);
}

} // namespace
} // namespace vl
