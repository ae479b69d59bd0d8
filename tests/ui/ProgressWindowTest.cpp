/*
 * Tests the progress window through fakes for its view, run, main window and message boxes, then
 * the bar states that compute its animation. The pure rules come first and need no window. In the
 * window tests, setters collect values in a pending status, UpdateView carries them to the labels
 * and bars, and button clicks queue requests that reach the run only when messages are processed.
 * ShowProgress begins a run; ShowStatus or Terminate ends it and yields the result code. A status
 * page blocks in its own event loop, so a test has to arrange beforehand what will close it.
 */
#include "ui/ProgressWindow.h"

#include "common/GermanCatalogue.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "core/ProgramTexts.h"
#include "platform/Thread.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

using namespace vl;

namespace {

// A window that is shown only in its flags; every character is 10 px wide.
class TFakeView : public IProgressWindowView {
public:
    bool Shown = false;
    int ShowCount = 0;
    int TopCount = 0;
    int Beeps = 0;
    // 571 x 241 returns in the start position and tiling tests, whose expected values are built
    // from these two numbers.
    QRect FrameRect{200, 150, 571, 241};
    TMonitorList Screens{{QRect(0, 0, 1920, 1040), 96}};
    int BarWidth = 500;
    QString AppTitle = QStringLiteral("Velkor");
    bool Active = true;

    // Nothing is drawn: the tests read captions, positions and visibility from the window's own
    // control objects.
    void Changed(TProgressViewPart) override {}
    bool IsShown() const override { return Shown; }
    bool IsMinimized() const override { return false; }
    void ShowWindow() override
    {
        Shown = true;
        ++ShowCount;
    }
    void HideWindow() override { Shown = false; }
    void BringToTop() override
    {
        ++TopCount;
        // Runs code in the middle of coming to the front, before a status page has started to
        // wait.
        if (OnTop)
            OnTop();
    }
    std::function<void()> OnTop;
    void RepaintNow() override {}
    QRect Frame() const override { return FrameRect; }
    // Only the corner moves. The size is kept, so a test can check position and width separately.
    void MoveTo(QPoint P) override { FrameRect.moveTopLeft(P); }
    // The frame has no border here, so the client width and the frame width are the same number,
    // also when the width is saved and loaded.
    int ClientWidth() const override { return FrameRect.width(); }
    void SetClientWidth(int W) override { FrameRect.setWidth(W); }
    void FitHeight() override {}
    TMonitorList Monitors() const override { return Screens; }
    int TextWidth(const QString &T) const override { return 10 * int(T.size()); }
    int FileBarWidth() const override { return BarWidth; }
    int DestinationLeft() const override { return 60; }
    // The position of an automatic task's cancel question is worked out from this rectangle.
    QRect ButtonRect() const override { return {400, 300, 126, 41}; }
    bool ApplicationActive() const override { return Active; }
    QString ApplicationTitle() const override { return AppTitle; }
    // Writes the field that ApplicationTitle reads, so a test sees both the progress title and the
    // return to the old one.
    void SetApplicationTitle(const QString &T) override { AppTitle = T; }
    void Beep(TResultStatus) override { ++Beeps; }
};

// Writes each request down as text in the order of arrival, so one list comparison checks the kind
// of request, its flag and the sequence, and an empty list shows that nothing got through.
struct TFakeRun : IRunControl {
    QStringList Calls;
    void PauseRun(bool APause) override { Calls << (APause ? QStringLiteral("pause") : QStringLiteral("resume")); }
    void CancelRun(bool AAll) override { Calls << (AAll ? QStringLiteral("cancel all") : QStringLiteral("cancel")); }
    void MinimizeRun(bool APaused) override
    {
        Calls << (APaused ? QStringLiteral("minimize paused") : QStringLiteral("minimize"));
    }
    void StopWaiting() override { Calls << QStringLiteral("stop waiting"); }
};

// Records what is sent to the task bar. Idle and Instance are answers that a test sets before it
// starts a run.
struct TFakeMain : TNullMainWindowServices {
    QList<int32_t> States;
    QList<QPoint> Bars; // position, maximum
    void UpdateTaskBar(uint32_t P, uint32_t M) override { Bars << QPoint(int(P), int(M)); }
    bool Idle = false;
    int32_t Instance = 0;
    void SetTaskBarState(int32_t S) override { States << S; }
    bool IdleBackup() const override { return Idle; }
    int32_t VlInstance() const override { return Instance; }
};

// Answers every box with Answer and remembers the last text.
// While a box is open, During runs as the nested event loop of a modal box
// would run it.
struct TFakeMessages : THeadlessMessageService {
    TModalResult Answer = mrNo;
    QString LastText;
    int Asked = 0;
    std::function<void()> During;
    TModalResult ShowMessageForm(QPoint, const QString &AHint, int32_t, TMsgDialogType, TMsgDlgBtn,
                                 TDefaultMonitor) override
    {
        LastText = AHint;
        ++Asked;
        // During is emptied before it is called. A second box opened from inside it then simply
        // returns Answer instead of running the same code again without end.
        if (During)
            std::exchange(During, nullptr)();
        return Answer;
    }
};

// Installs the fakes around one window W. Main, Messages and Run are declared before W and so are
// destroyed after it, which keeps the run and services W points to alive for its whole life.
class ProgressWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings are global. Tests change PlaySound and AutoWaitTime, and TearDown puts the
        // old values back so that later tests do not inherit them.
        FSavedView = VlSettings.ViewSettings;
        SetMainWindowServices(&Main);
        SetMessageService(&Messages);
        // W takes ownership of the view. The raw pointer is taken before the move and stays usable
        // as long as W keeps this view.
        auto view = std::make_unique<TFakeView>();
        View = view.get();
        W.SetView(std::move(view));
    }
    // The services are globals that point to members of this fixture, so they are cleared before
    // those members are destroyed.
    void TearDown() override
    {
        SetMainWindowServices(nullptr);
        SetMessageService(nullptr);
        VlSettings.ViewSettings = FSavedView;
    }

    // Mind the order: here the wait time comes before the preselected action, while ShowProgress
    // takes the action first. Start(options, 0, 2) therefore means wait 0 and action 2.
    void Start(TProgressOptions AOptions = 0, int32_t AWait = 0, int32_t ASelected = 0, bool ASwapped = false)
    {
        W.ShowProgress(&Run, QStringLiteral("Daily"), QStringLiteral("Dest."), QStringLiteral("/backup"), AOptions,
                       ASelected, AWait, ASwapped);
    }

    // Runs ShowStatus; ADuring runs once the page waits (it must end it).
    TModalResult Page(TResultStatus AMode, int32_t AWait, const std::function<void()> &ADuring)
    {
        bool ran = false;
        // Queued before ShowStatus, because that call does not return until the page has ended.
        // The page's own event loop runs the callback 20 ms later.
        QTimer::singleShot(20, [&] {
            ran = true;
            ADuring();
        });
        // A page that does not end would hang the test.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the status page did not end";
            W.CloseStatus();
        });
        // Set far above the time a page needs, so it fires only when the page really hangs; it
        // then records a failure and closes the page.
        guard.start(30000);
        const TModalResult result = W.ShowStatus(AMode, QString(), QStringLiteral("Done"), QString(), 0, AWait);
        if (!ran)
            ProcessMessages();
        return result;
    }

    TFakeMain Main;
    TFakeMessages Messages;
    TFakeRun Run;
    TZeigFortschritt W;
    TFakeView *View = nullptr;

private:
    TVlViewSettings FSavedView;
};

} // namespace

// ---------------------------------------------------------------------------
// Pure rules

TEST(ProgressRulesTest, ResultCodesMapToRunResults)
{
    // prLogShown is a flag added to a code and does not change the outcome: with prRepeat the
    // result is still brRepeat, alone it is brOK. A cancelled run is reported as brError. The
    // plain codes 0 and 8 come out as brOK.
    const struct {
        TModalResult Code;
        TBuResult Expected;
    } cases[] = {
        {prNoAction, TBuResult::brOK},
        {prCancelled, TBuResult::brError},
        {prShutdown, TBuResult::brShutdown},
        {prLogOff, TBuResult::brLogOff},
        {prStandby, TBuResult::brStandby},
        {prHibernate, TBuResult::brHibernate},
        {prRepeat, TBuResult::brRepeat},
        {prRepeat + prLogShown, TBuResult::brRepeat},
        {prCancelled + prLogShown, TBuResult::brError},
        {prLogShown, TBuResult::brOK},
        {0, TBuResult::brOK},
        {8, TBuResult::brOK},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgressResultToBuResult(c.Code), c.Expected) << c.Code;
}

TEST(ProgressRulesTest, ElapsedTimeShowsAllHours)
{
    // Times are fractions of a day, so one second is 1 / 86400. 3723 s are 1 h, 2 min and 3 s.
    // Hours run on past 24 and may take three digits, and a negative time shows as zero.
    const double s = 1.0 / 86400;
    const struct {
        double Value;
        const char *Expected;
    } cases[] = {
        {0, "00:00:00"},
        {3723 * s, "01:02:03"},
        {(25 * 3600 + 30 * 60) * s, "25:30:00"},
        {100 * 3600 * s, "100:00:00"},
        // Rounded once: never "00:00:60".
        {59.9996 * s, "00:01:00"},
        {-5 * s, "00:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ElapsedTimeText(c.Value), QString::fromLatin1(c.Expected)) << c.Expected;
}

TEST(ProgressRulesTest, StatusPageByModeAndWait)
{
    using M = TResultStatus;
    // -1 means no page; -2 means a page only for an error or a cancel, without a count-down. From
    // 0 on there is a page, and the low 12 bits are its seconds: 4096 + 10 gives 10, 8192 + 7
    // gives 7. The 4096 bit also switches the count-down off for an error or a cancel, so that
    // page stays until someone closes it; a plain 10 counts down in any mode.
    const struct {
        M Mode;
        int32_t Wait;
        TStatusPage Expected;
    } cases[] = {
        {M::psOK, -1, {false, 0}},
        {M::psError, -1, {false, 0}},
        {M::psOK, -2, {false, 0}},
        {M::psWarning, -2, {false, 0}},
        {M::psError, -2, {true, 0}},
        {M::psCancel, -2, {true, 0}},
        {M::psOK, 0, {true, 0}},
        {M::psOK, 10, {true, 10}},
        {M::psOK, 4096 + 10, {true, 10}},
        {M::psWarning, 4096 + 10, {true, 10}},
        {M::psError, 4096 + 10, {true, 0}},
        {M::psCancel, 4096 + 10, {true, 0}},
        {M::psError, 10, {true, 10}},
        // Only the low 12 bits count as seconds.
        {M::psOK, 8192 + 7, {true, 7}},
    };
    for (const auto &c : cases) {
        const TStatusPage page = StatusPageFor(c.Mode, c.Wait);
        EXPECT_EQ(page, c.Expected) << int(c.Mode) << " " << c.Wait;
    }
}

TEST(ProgressRulesTest, StartPositionKeepsFiftyPixelsInsideTheMonitor)
{
    const TMonitorList one = {{QRect(0, 0, 1920, 1040), 96}};
    const TMonitorList two = {{QRect(0, 0, 1920, 1040), 96}, {QRect(1920, 0, 1280, 1024), 96}};
    const QSize client(571, 241);
    // Unlike KeepInWorkArea, a window flush with the edge is moved too: x = 0 becomes 50. With one
    // monitor Pos1 counts, with two Pos2. A Pos2 on neither monitor is fitted to the first one: x
    // = 1920 - 571 - 50 = 1299, y stays 100.
    const struct {
        const char *Name;
        const TMonitorList &Monitors;
        QPoint Pos1, Pos2, Expected;
    } cases[] = {
        {"one monitor uses Pos1", one, {300, 200}, {2500, 100}, {300, 200}},
        {"past the right edge", one, {1500, 200}, {0, 0}, {1920 - 571 - 50, 200}},
        {"at the left edge", one, {0, 200}, {0, 0}, {50, 200}},
        {"past the bottom", one, {300, 900}, {0, 0}, {300, 1040 - 241 - 50}},
        {"above the top", one, {300, -20}, {0, 0}, {300, 50}},
        {"two monitors use Pos2 on the second", two, {300, 200}, {2500, 100}, {2500, 100}},
        {"Pos2 off every monitor goes to the primary", two, {300, 200}, {5000, 100}, {1920 - 571 - 50, 100}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgressStartPosition(c.Monitors, c.Pos1, c.Pos2, client), c.Expected) << c.Name;
}

// A work area lower than one window would give zero rows and a division by
// zero; the windows then stand in one row side by side.
TEST(ProgressRulesTest, TilingOfParallelInstances)
{
    const QSize window(600, 300);
    // Windows fill a column from the top with 10 px gaps, so y advances by 310. The third ends at
    // 630 + 300 = 930; a fourth below it would end at 1240, past 1040, and so opens the next
    // column at 10 + 600 + 10 = 620.
    EXPECT_EQ(TiledPosition(1040, window, 1), QPoint(10, 10));
    EXPECT_EQ(TiledPosition(1040, window, 2), QPoint(10, 320));
    EXPECT_EQ(TiledPosition(1040, window, 3), QPoint(10, 630));
    EXPECT_EQ(TiledPosition(1040, window, 4), QPoint(620, 10));
    EXPECT_EQ(TiledPosition(200, window, 1), QPoint(10, 10));
    // With one row, each instance is its own column: 10 + 2 * 610 = 1230.
    EXPECT_EQ(TiledPosition(200, window, 3), QPoint(1230, 10));
    EXPECT_EQ(TiledPosition(0, window, 2), QPoint(620, 10));
}

TEST(ProgressRulesTest, HintIsShortenedToItsTail)
{
    const auto width = [](const QString &t) { return 10 * int(t.size()); };
    const QString path = QStringLiteral("/home/user/documents/projects/report.odt");
    // Fits: unchanged.
    EXPECT_EQ(FitHintText(path, 1000, width), path);
    // Directories give way to "..." first.
    EXPECT_EQ(FitHintText(path, 300, width), QStringLiteral("/home/user/.../report.odt"));
    // "/home/user/.../report.odt" has 25 characters and needs 250 px, so at 220 another directory
    // goes; 20 characters need 200 px.
    EXPECT_EQ(FitHintText(path, 220, width), QStringLiteral("/home/.../report.odt"));
    // A text without directories keeps its end.
    const QString longHint = QString(190, QLatin1Char('a')) + QStringLiteral("0123456789");
    // 150 px hold 15 characters, so at most 12 from the end follow the dots. The checks allow a
    // somewhat shorter tail but not a wider text.
    const QString shown = FitHintText(longHint, 150, width);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("..."))) << shown.toStdString();
    EXPECT_TRUE(longHint.endsWith(shown.mid(3))) << shown.toStdString();
    EXPECT_LE(width(shown), 150);
    // Guards against a result that satisfies the width by dropping nearly everything.
    EXPECT_GE(shown.size(), 12);
}

// ---------------------------------------------------------------------------
// Display values

TEST_F(ProgressWindowTest, TotalProgressShowsAtMost99UntilTheStatusPage)
{
    Start();
    // 100 is stored as 99, in the base value as well as on display, so the bar cannot look
    // finished while the run goes on.
    W.SetTotalProgress(100);
    EXPECT_EQ(W.PendingStatus().Total, 99);
    EXPECT_EQ(W.LastTotal(), 99);

    W.SetTotalProgress(95);
    // The temporary part is added to the base only for display: 95 + 10 is cut to 99, and the base
    // stays 95. The next call starts from the base again, 95 + 3 = 98, not from the earlier sum.
    W.SetTempTotalProgress(10);
    EXPECT_EQ(W.PendingStatus().Total, 99);
    EXPECT_EQ(W.LastTotal(), 95);
    W.SetTempTotalProgress(3);
    EXPECT_EQ(W.PendingStatus().Total, 98);

    // The lower limit holds for the display only; the base keeps -5, and later additions would
    // start from there.
    W.SetTotalProgress(-5);
    EXPECT_EQ(W.PendingStatus().Total, 0);
    EXPECT_EQ(W.LastTotal(), -5);

    // Adding to the base is not clamped.
    W.SetTotalProgress(60);
    W.UpdateTotalProgress(50);
    EXPECT_EQ(W.LastTotal(), 110);
    EXPECT_EQ(W.PendingStatus().Total, 110);

    W.SetTotalProgress(40);
    W.UpdateView();
    EXPECT_EQ(W.GesamtBalken.Position(), 40);
    EXPECT_EQ(W.ShowStatus(TResultStatus::psOK, QString(), QString(), QString(), 0, -1), prNoAction);
    // The end shows 100 % before it clears the view.
    EXPECT_EQ(Main.Bars.last(), QPoint(100, 100));
    EXPECT_EQ(Main.States.last(), tbsNoProgress);
}

TEST_F(ProgressWindowTest, SecondaryStatusUsesLineOneUntilThePrimaryArrives)
{
    // Each round ends with Terminate and begins with Start, so the second one starts with empty
    // status lines and no primary text seen.
    for (bool swapped : {false, true}) {
        Start(0, 0, 0, swapped);
        // Swapping exchanges the two numbers the caller uses. The primary text still ends up in
        // the first line and the secondary one in the second.
        const int primary = swapped ? 2 : 1;
        const int secondary = swapped ? 1 : 2;
        W.WriteStatus(secondary, QStringLiteral("scanning"));
        EXPECT_EQ(W.PendingStatus().Status1, QStringLiteral("scanning"));
        EXPECT_EQ(W.PendingStatus().Status2, QString());
        W.WriteStatus(primary, QStringLiteral("3 files copied"));
        W.WriteStatus(secondary, QStringLiteral("12 MB/s"));
        EXPECT_EQ(W.PendingStatus().Status1, QStringLiteral("3 files copied"));
        EXPECT_EQ(W.PendingStatus().Status2, QStringLiteral("12 MB/s"));
        W.Terminate();
    }
}

TEST_F(ProgressWindowTest, ActionTextsAndPercentTexts)
{
    Start();
    W.UpdatePrompt(TSourceSelection::ssFile, QString(), QStringLiteral("/data/a.txt"), 2048);
    // acAddVerify extends the text of the current action, so acCopy has to come first: "is being
    // copied" becomes "is being copied and verified".
    W.SetAction(TFileAction::acCopy);
    W.SetAction(TFileAction::acAddVerify);
    W.SetAction(TFileAction::acAddVerify); // the same value again changes nothing
    W.SetStepProgress(150);                // clamped to the bar
    W.SetTotalAmount(QStringLiteral("4 GB"));
    W.SetTotalProgress(30);
    W.SetSpeed(QStringLiteral("5 MB/s"));
    W.SetElapsedTime(62.0 / 86400);
    W.UpdateView();
    EXPECT_EQ(W.FileLabel.Caption(), QStringLiteral("File "));
    EXPECT_EQ(W.ActionLabel.Caption(), QStringLiteral("is being copied and verified"));
    EXPECT_EQ(W.FilePercentLabel.Caption(), QStringLiteral("100% of ") + ByteSizeText(false, 2048));
    EXPECT_EQ(W.TotalPercentLabel.Caption(), QStringLiteral("30% of 4 GB"));
    EXPECT_EQ(W.SpeedLabel.Caption(), QStringLiteral("5 MB/s - 00:01:02"));
    EXPECT_EQ(W.EinzelBalken.Position(), 100);

    // For this action the step amount is a number of files, not a size in bytes, which changes the
    // text to "of 3 files".
    W.SetAction(TFileAction::acZipVerify);
    W.SetStepProgress(50);
    W.SetStepAmount(3);
    // Without a speed the label drops the separator too, leaving the elapsed time alone.
    W.SetSpeed(QString());
    W.UpdateView();
    EXPECT_EQ(W.FilePercentLabel.Caption(), QStringLiteral("50% of 3 files"));
    EXPECT_EQ(W.SpeedLabel.Caption(), QStringLiteral("00:01:02"));

    // A free action hint resets the action: no percent text.
    W.SetActionHint(QStringLiteral("is being prepared for upload"));
    W.UpdateView();
    EXPECT_EQ(W.ActionLabel.Caption(), QStringLiteral("is being prepared for upload"));
    EXPECT_EQ(W.FilePercentLabel.Caption(), QString());

    W.SetAction(TFileAction::acScan);
    EXPECT_EQ(W.PendingStatus().Action, QStringLiteral("is being scanned"));
}

TEST_F(ProgressWindowTest, LongHintEndsInItsTailWithTheFullTextAsTooltip)
{
    Start();
    // The hint is fitted to the bar's width less 10 px, here 290, which leaves room for 29
    // characters including the dots.
    View->BarWidth = 300;
    const QString hint = QString(190, QLatin1Char('x')) + QStringLiteral("0123456789");
    W.SetPrompt(hint);
    W.UpdateView();
    const QString shown = W.HinweisLabel.Caption();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("..."))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("0123456789")));
    EXPECT_LE(10 * shown.size(), 300 - 10);
    EXPECT_EQ(W.HinweisLabel.Hint(), hint);

    // A hint that fits needs no tooltip, and the one left from the long hint has to be cleared.
    W.SetPrompt(QStringLiteral("/short"));
    W.UpdateView();
    EXPECT_EQ(W.HinweisLabel.Caption(), QStringLiteral("/short"));
    EXPECT_EQ(W.HinweisLabel.Hint(), QString());
}

TEST_F(ProgressWindowTest, ShowProgressPreparesTheDisplay)
{
    using O = TProgressOption;
    // Pause is asked for and minimize is not, so of these two buttons only the first may show.
    // ViewLog belongs to the status page and stays hidden during the run.
    Start(ProgressOptions({O::poAction, O::poPause}), 0, 2);
    EXPECT_TRUE(View->Shown);
    EXPECT_TRUE(W.IsActive());
    EXPECT_TRUE(W.UpdateTimerActive());
    EXPECT_TRUE(W.Caption().endsWith(QStringLiteral(" => Daily")));
    EXPECT_EQ(W.laDesc.Caption(), QStringLiteral("Dest.:"));
    EXPECT_EQ(W.ZielLabel.Caption(), QStringLiteral("/backup"));
    EXPECT_TRUE(W.rgAction.Visible());
    EXPECT_EQ(W.rgAction.ItemIndex(), 2);
    EXPECT_TRUE(W.PauseBtn.Visible());
    EXPECT_FALSE(W.MinimizeBtn.Visible());
    EXPECT_FALSE(W.ViewLog.Visible());
    EXPECT_EQ(Main.States.first(), tbsIndeterminate);

    // Wait < 0 prepares without showing.
    View->Shown = false;
    // Action 3 is asked for without poAction, so the group is hidden and its index falls back to
    // 0. Otherwise an action the user cannot see could follow the run.
    Start(0, -1, 3);
    EXPECT_FALSE(View->Shown);
    EXPECT_FALSE(W.rgAction.Visible());
    EXPECT_EQ(W.rgAction.ItemIndex(), 0);
}

// The window is made before the language is read and outlives a change of
// it: each run and each status page shows the language in use, the chosen
// after-run action kept.
TEST_F(ProgressWindowTest, TextsFollowTheLanguageInUse)
{
    // The fixture has already built W when the catalogue is installed, so the German texts below
    // can only come from Start and from the status page.
    test::TGermanCatalogue german;
    Start(ProgressOptions({TProgressOption::poAction}), 0, 2);
    EXPECT_EQ(W.rgAction.Caption(), QStringLiteral("Nachfolgende Aktion"));
    EXPECT_EQ(W.rgAction.Items(), (QStringList{QStringLiteral("Keine"), QStringLiteral("Herunterfahren"),
                                               QStringLiteral("Abmeldung"), QStringLiteral("Standby"),
                                               QStringLiteral("Ruhezustand")}));
    EXPECT_EQ(W.rgAction.ItemIndex(), 2);
    Page(TResultStatus::psOK, 0, [&] {
        EXPECT_EQ(W.ViewLog.Caption(), QStringLiteral("Protokoll"));
        EXPECT_EQ(W.cbRepeat.Caption(), QStringLiteral("Wiederholen"));
        EXPECT_EQ(W.rgAction.ItemIndex(), 2);
        W.CloseStatus();
    });
}

TEST_F(ProgressWindowTest, UpdateTimerMirrorsProgressInTitleAndTaskBar)
{
    Start();
    W.SetTotalProgress(42);
    // The progress goes into the program title only while the application is in the background.
    // The tick after it becomes active again restores the old title. Ticks are called by hand, so
    // the test need not wait for the timer.
    View->Active = false;
    W.UpdateTimerTick();
    EXPECT_EQ(View->AppTitle, QStringLiteral("42% => /backup"));
    View->Active = true;
    W.UpdateTimerTick();
    EXPECT_EQ(View->AppTitle, QStringLiteral("Velkor"));
}

// ---------------------------------------------------------------------------
// Buttons and run control

TEST_F(ProgressWindowTest, PauseButtonPausesAndResumesTheRun)
{
    using O = TProgressOption;
    Start(ProgressOptions({O::poPause}));
    // The window changes at once: the cancel button is locked, the timer stops and the image turns
    // to continue. The run itself hears of it only when messages are processed.
    W.PauseBtn.UserClick();
    EXPECT_TRUE(W.Paused());
    EXPECT_FALSE(W.Button.Enabled());
    EXPECT_FALSE(W.UpdateTimerActive());
    EXPECT_EQ(W.PauseImage(), kImgContinue);
    EXPECT_EQ(Main.States.last(), tbsPaused);
    // Requests are queued, never run inside the click.
    EXPECT_TRUE(Run.Calls.isEmpty());
    ProcessMessages();
    EXPECT_EQ(Run.Calls, QStringList({QStringLiteral("pause")}));

    W.PauseBtn.UserClick();
    ProcessMessages();
    EXPECT_FALSE(W.Paused());
    EXPECT_TRUE(W.Button.Enabled());
    EXPECT_TRUE(W.UpdateTimerActive());
    EXPECT_EQ(W.PauseImage(), kImgPause);
    EXPECT_EQ(Main.States.last(), tbsNormal);
    EXPECT_EQ(Run.Calls, QStringList({QStringLiteral("pause"), QStringLiteral("resume")}));

    // A question is open: the buttons do nothing.
    W.SetLockStatus(1);
    W.PauseBtn.UserClick();
    W.Button.UserClick();
    ProcessMessages();
    EXPECT_EQ(Run.Calls.size(), 2);
}

TEST_F(ProgressWindowTest, CancelAsksAndReachesTheRun)
{
    using O = TProgressOption;
    // -9 marks rows in which the choice must not be asked for. In the automatic rows the Yes/No
    // answer is the opposite of the expected outcome, so a mix-up of the two questions would show
    // in the result. The choice itself is -1 to continue, 0 for the current task and 1 for all.
    const struct {
        const char *Name;
        TProgressOptions Options;
        TModalResult Confirm; // answer of the Yes/No question
        int Choice;           // answer of an automatic task's question
        QStringList Expected;
        bool Stopped;
    } cases[] = {
        {"confirmed", 0, mrYes, -9, {QStringLiteral("pause"), QStringLiteral("cancel")}, true},
        {"declined", 0, mrNo, -9, {QStringLiteral("pause"), QStringLiteral("resume")}, false},
        {"auto: only current", ProgressOptions({O::poAutoTask}), mrNo, 0,
         {QStringLiteral("pause"), QStringLiteral("cancel")}, true},
        {"auto: cancel all", ProgressOptions({O::poAutoTask}), mrNo, 1,
         {QStringLiteral("pause"), QStringLiteral("cancel all")}, true},
        {"auto: continue", ProgressOptions({O::poAutoTask}), mrYes, -1,
         {QStringLiteral("pause"), QStringLiteral("resume")}, false},
    };
    for (const auto &c : cases) {
        // Run is shared by the rows, so the calls of the row before have to go.
        Run.Calls.clear();
        Messages.Answer = c.Confirm;
        int asked = 0;
        QPoint askedAt;
        W.CancelChoice = [&](QPoint APos, const QString &) {
            ++asked;
            askedAt = APos;
            return c.Choice;
        };
        Start(c.Options);
        W.Button.UserClick();
        ProcessMessages();
        // The run is paused first while the question is open, then gets either the cancel or the
        // resume. Without that resume a declined question would leave it standing still.
        EXPECT_EQ(Run.Calls, c.Expected) << c.Name;
        EXPECT_EQ(W.Stopped(), c.Stopped) << c.Name;
        EXPECT_TRUE(W.UpdateTimerActive()) << c.Name;
        if (HasOption(c.Options, O::poAutoTask)) {
            EXPECT_EQ(asked, 1) << c.Name;
            // Below and right of the button's bottom-right corner.
            EXPECT_EQ(askedAt, QPoint(400 + 126 + 10, 300 + 41 + 50)) << c.Name;
        } else {
            EXPECT_EQ(asked, 0) << c.Name;
            EXPECT_EQ(Messages.LastText, QStringLiteral("Do you really want to cancel the action?")) << c.Name;
        }
        // Ends the run of this row, also after a declined cancel, so that the next Start begins
        // afresh.
        W.Terminate();
    }
}

TEST_F(ProgressWindowTest, CancelWhileWaitingOrInIdleBackup)
{
    using O = TProgressOption;
    // The answer is set to Yes, so if the question were asked after all, the run would receive a
    // cancel and the comparisons below would fail.
    Messages.Answer = mrYes;
    Start();
    // In lock state 2 the button stops the wait instead of the run: one request goes out, without
    // a pause before it, and Stopped stays false.
    W.SetLockStatus(2);
    W.Button.UserClick();
    ProcessMessages();
    EXPECT_EQ(Run.Calls, QStringList({QStringLiteral("stop waiting")}));
    EXPECT_FALSE(W.Stopped());

    // A backup while the session ends cannot be cancelled.
    Run.Calls.clear();
    // The lock has to go first; otherwise the click would be taken as a stop of the wait and the
    // idle check would not be tested.
    W.SetLockStatus(0);
    Main.Idle = true;
    Start(ProgressOptions({O::poBackup}));
    W.Button.UserClick();
    ProcessMessages();
    EXPECT_TRUE(Run.Calls.isEmpty());
    EXPECT_FALSE(W.Stopped());
}

TEST_F(ProgressWindowTest, MinimizeButtonReportsThePauseState)
{
    using O = TProgressOption;
    Start(ProgressOptions({O::poMinimize, O::poPause}));
    // Both requests wait in the queue together and must arrive in click order. The minimize
    // request carries the pause state, because the window the user could see it in goes away.
    W.PauseBtn.UserClick();
    W.MinimizeBtn.UserClick();
    ProcessMessages();
    EXPECT_EQ(Run.Calls, QStringList({QStringLiteral("pause"), QStringLiteral("minimize paused")}));
    EXPECT_TRUE(W.Minimized());
}

// A run on the GUI thread: its own question locks the buttons, and a cancel
// question that its run outlives (the run ends, the next one starts while
// the box is open) answers no run.
TEST_F(ProgressWindowTest, NestedQuestionsOfARunOnTheGuiThread)
{
    Messages.Answer = mrYes;
    Start();
    // The click comes while the window's own question is open. It must not open a second box, so
    // Asked stays 1, and the lock is released once the answer is in.
    Messages.During = [&] { W.Button.UserClick(); };
    EXPECT_TRUE(W.Confirm(QStringLiteral("Overwrite?")));
    ProcessMessages();
    EXPECT_EQ(Messages.Asked, 1);
    EXPECT_TRUE(Run.Calls.isEmpty());
    EXPECT_EQ(W.LockStatus(), 0);

    TFakeRun next;
    // The answer Yes arrives when the run it was meant for has ended and another has begun. It
    // must stop neither of them, and not even the pause that a cancel click sends first may get
    // through to one.
    Messages.During = [&] {
        W.ShowStatus(TResultStatus::psCancel, QString(), QString(), QString(), 0, -1);
        W.ShowProgress(&next, QStringLiteral("Next"), QString(), QString(), 0, 0, 0, false);
    };
    W.Button.UserClick();
    ProcessMessages();
    EXPECT_EQ(Messages.Asked, 2);
    EXPECT_FALSE(W.Stopped());
    EXPECT_TRUE(next.Calls.isEmpty());
    EXPECT_TRUE(Run.Calls.isEmpty());

    // The run ends for good during the question: no timer is left behind.
    Messages.During = [&] { W.ShowStatus(TResultStatus::psOK, QString(), QString(), QString(), 0, -1); };
    // No run follows this time. Coming back from the question must not start the update timer
    // again, as it does after a normal answer.
    W.Button.UserClick();
    EXPECT_FALSE(W.UpdateTimerActive());
}

// A request that arrives after its run has ended reaches no one.
TEST_F(ProgressWindowTest, RequestsOfAnEndedRunAreDropped)
{
    using O = TProgressOption;
    Start(ProgressOptions({O::poPause}));
    // Puts a pause into the queue that is still there when Terminate ends its run; processing
    // messages then has to discard it.
    W.PauseBtn.UserClick();
    W.Terminate();
    ProcessMessages();
    EXPECT_TRUE(Run.Calls.isEmpty());

    // The new run must get its own click and nothing that was left over from the first one.
    TFakeRun next;
    W.ShowProgress(&next, QStringLiteral("Next"), QString(), QString(), ProgressOptions({O::poPause}), 0, 0, false);
    W.PauseBtn.UserClick();
    ProcessMessages();
    EXPECT_EQ(next.Calls, QStringList({QStringLiteral("pause")}));
    EXPECT_TRUE(Run.Calls.isEmpty());
    // next is a local and is destroyed before W, so its run is ended while the object still
    // exists.
    W.Terminate();
}

// ---------------------------------------------------------------------------
// Status page

TEST_F(ProgressWindowTest, StatusPageWithoutCountDownWaitsForDone)
{
    Start(0, 0);
    // 70 differs from both values checked later: the page has to raise the bar to 100, and the end
    // has to bring it back to 0.
    W.SetTotalProgress(70);
    // Start has already shown the window. Clearing the flag makes sure that shownDuring reports
    // the page's own doing.
    View->Shown = false;
    bool shownDuring = false;
    // With -2 an error does get a page but no count-down, so only the click on Done at the end
    // closes it.
    const TModalResult result = Page(TResultStatus::psError, -2, [&] {
        shownDuring = View->Shown;
        EXPECT_EQ(W.TotalLabel.Caption(), QStringLiteral("Status:"));
        EXPECT_EQ(W.Button.Caption(), QStringLiteral("Done"));
        EXPECT_FALSE(W.ButtonIsCancel());
        EXPECT_EQ(W.ButtonImage(), kImgWarning);
        EXPECT_FALSE(W.WaitTimerActive());
        EXPECT_TRUE(W.ViewLog.Visible());
        EXPECT_TRUE(W.cbRepeat.Visible());
        EXPECT_FALSE(W.HinweisLabel.Visible());
        EXPECT_EQ(W.GesamtBalken.Position(), 100);
        EXPECT_EQ(W.StatusLabel1.Caption(), QStringLiteral("Done"));
        W.Button.UserClick();
    });
    EXPECT_TRUE(shownDuring);
    EXPECT_FALSE(View->Shown);
    EXPECT_FALSE(W.IsActive());
    // An error does not change the code: with no action selected the result is prNoAction, and
    // only a cancel gives prCancelled.
    EXPECT_EQ(result, prNoAction);
    // The view is reset for the next run.
    EXPECT_EQ(W.Button.Caption(), QStringLiteral("Cancel"));
    EXPECT_TRUE(W.ButtonIsCancel());
    EXPECT_EQ(W.GesamtBalken.Position(), 0);
}

// Done pressed while the page comes up (a click or Return waiting in the
// queue) ends the page: it is not forgotten, leaving the page waiting.
TEST_F(ProgressWindowTest, DoneWhileThePageComesUpEndsIt)
{
    Start(0, 0);
    // The hook is set after Start, so only coming to the front for the page can trigger the click,
    // at a moment when the page is not waiting yet.
    View->OnTop = [this] { W.Button.UserClick(); };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] {
        ADD_FAILURE() << "the page waited after Done";
        W.CloseStatus();
    });
    guard.start(30000);
    EXPECT_EQ(W.ShowStatus(TResultStatus::psOK, QString(), QStringLiteral("Done"), QString(), 0, 0), prNoAction);
    // The guard still running proves that the click ended the page, not the time limit.
    EXPECT_TRUE(guard.isActive());
    View->OnTop = nullptr;
}

// The program is asked to end (SIGTERM): a page waiting for Done ends, a
// run that shows progress is cancelled with its remaining tasks, and its
// page is not shown.
TEST_F(ProgressWindowTest, ExitRequestEndsThePageAndCancelsTheRun)
{
    Start(0, 0);
    // The request arrives while the page waits for Done. It closes the page with the normal
    // result, because the run behind it finished properly.
    EXPECT_EQ(Page(TResultStatus::psOK, 0, [this] { W.EndForExit(); }), prNoAction);
    ProcessMessages();
    EXPECT_FALSE(View->Shown);
    // That run had ended: it is not cancelled afterwards.
    EXPECT_TRUE(Run.Calls.isEmpty());
    EXPECT_FALSE(W.Stopped());

    Start(0, 0);
    // With a run in progress no question is asked and no pause goes first: the window counts as
    // stopped, and a single "cancel all" is queued.
    W.EndForExit();
    ProcessMessages();
    EXPECT_TRUE(W.Stopped());
    EXPECT_EQ(Run.Calls, QStringList({QStringLiteral("cancel all")}));
    View->Shown = false;
    // A wait of 0 would normally show a page. The unchanged count shows that it is left out after
    // an exit request, while the result still says cancelled.
    const int shows = View->ShowCount;
    EXPECT_EQ(W.ShowStatus(TResultStatus::psCancel, QString(), QStringLiteral("Cancelled"), QString(), 0, 0),
              prCancelled);
    EXPECT_EQ(View->ShowCount, shows);
}

TEST_F(ProgressWindowTest, RepeatAndLogGiveRepeatPlusLog)
{
    Start(0, 0);
    const TModalResult result = Page(TResultStatus::psWarning, 0, [&] {
        // Ticking the box only notes the wish; the click on ViewLog then closes the page. Both
        // facts come back in one number, as the sum of code and flag.
        W.cbRepeat.UserClick();
        W.ViewLog.UserClick();
    });
    EXPECT_EQ(result, prRepeat + prLogShown);
    EXPECT_EQ(ProgressResultToBuResult(result), TBuResult::brRepeat);
}

TEST_F(ProgressWindowTest, CountDownClosesThePage)
{
    using O = TProgressOption;
    Start(ProgressOptions({O::poAction}), 0, 1);
    // 4096 + 2 means 2 seconds on a good result. The ticks are made by hand: the first takes the
    // caption from 2 to 1, the second reaches 0 and closes the page, so no real seconds pass. The
    // preselected action 1 then gives prShutdown, as if Done had been pressed.
    const TModalResult result = Page(TResultStatus::psOK, 4096 + 2, [&] {
        EXPECT_TRUE(W.WaitTimerActive());
        EXPECT_EQ(W.Button.Caption(), QStringLiteral("Done (2 s)"));
        EXPECT_FALSE(W.ViewLog.Visible());
        EXPECT_FALSE(W.cbRepeat.Visible());
        W.WaitTimerTick();
        EXPECT_EQ(W.Button.Caption(), QStringLiteral("Done (1 s)"));
        EXPECT_TRUE(View->Shown);
        W.WaitTimerTick();
        EXPECT_FALSE(View->Shown);
        EXPECT_FALSE(W.WaitTimerActive());
    });
    EXPECT_EQ(result, prShutdown);
}

// A subsequent action chosen during the run (none was preset) must not wait
// for a user who has gone: the page counts down AutoWaitTime.
TEST_F(ProgressWindowTest, ActionPickedDuringTheRunCountsDown)
{
    using O = TProgressOption;
    VlSettings.ViewSettings.AutoWaitTime = 30;
    Start(ProgressOptions({O::poAction}), 0, 0);
    // Changes the action from 0 to 4 as a user would, after the run has started.
    W.rgAction.UserSelect(4);
    int countDown = -1;
    // The caller asks for a wait of 0, which would stay until Done. As the action was picked
    // during the run, the page counts from 30 instead.
    const TModalResult result = Page(TResultStatus::psOK, 0, [&] {
        countDown = W.CloseCount();
        W.Button.UserClick();
    });
    EXPECT_EQ(countDown, 30);
    EXPECT_EQ(result, prHibernate);

    // Preset by the task: the page waits as asked.
    Start(ProgressOptions({O::poAction}), 0, 4);
    Page(TResultStatus::psOK, 0, [&] {
        countDown = W.CloseCount();
        W.Button.UserClick();
    });
    EXPECT_EQ(countDown, 0);
}

TEST_F(ProgressWindowTest, PageOutcomeIconsSoundAndResults)
{
    VlSettings.ViewSettings.PlaySound = true;
    Start(0, 0);
    // -1 is no expected image, so a callback that did not run cannot pass unnoticed.
    int image = -1;
    // Done closes the page but does not turn a cancelled run into a good one: the code stays
    // prCancelled.
    const TModalResult cancelled = Page(TResultStatus::psCancel, 0, [&] {
        image = W.ButtonImage();
        W.Button.UserClick();
    });
    EXPECT_EQ(cancelled, prCancelled);
    EXPECT_EQ(image, kImgCancel);
    EXPECT_EQ(View->Beeps, 1);

    Start(0, 0);
    Page(TResultStatus::psOK, 0, [&] {
        image = W.ButtonImage();
        W.Button.UserClick();
    });
    EXPECT_EQ(image, kImgSuccess);
    EXPECT_EQ(View->Beeps, 2);

    VlSettings.ViewSettings.PlaySound = false;
    Start(0, 0);
    // With the sound off the count must stay at 2, one beep for each of the two pages before.
    Page(TResultStatus::psOK, 0, [&] { W.Button.UserClick(); });
    EXPECT_EQ(View->Beeps, 2);
}

// A run that ends while paused still gets a page that Done closes.
TEST_F(ProgressWindowTest, PageAfterAPausedRunEndsByDone)
{
    using O = TProgressOption;
    Start(ProgressOptions({O::poPause}), 0);
    // Pausing locks the cancel button, which is the same button that later reads Done. The page
    // has to unlock it, or the click would be refused and the page would stay.
    W.PauseBtn.UserClick();
    bool clicked = false;
    Page(TResultStatus::psOK, 0, [&] { clicked = W.Button.UserClick(); });
    EXPECT_TRUE(clicked);
}

// With no one to see it, the headless window ends a run with the same
// result codes as the window does without a page.
TEST_F(ProgressWindowTest, HeadlessWindowGivesTheSameResults)
{
    using O = TProgressOption;
    using M = TResultStatus;
    THeadlessProgressWindow headless(-1);
    TZeigFortschritt hidden; // no view: no page
    // Runs through 2 * 4 * 4 * 4 = 128 combinations, each ended by ShowStatus and by Terminate.
    // The action 9 lies beyond the five entries of the group, and 4096 + 5 would start a
    // count-down if there were a page.
    for (TProgressOptions options : {TProgressOptions(0), ProgressOptions({O::poAction})})
        for (int32_t selected : {0, 2, 4, 9})
            for (M mode : {M::psOK, M::psCancel, M::psError, M::psWarning})
                for (int32_t wait : {-1, -2, 0, 4096 + 5}) {
                    const auto end = [&](IProgressWindow &w, bool terminate) {
                        w.ShowProgress(nullptr, QStringLiteral("T"), QString(), QString(), options, selected,
                                       wait, false);
                        // Both windows are locked before the end, so the comparison of LockStatus
                        // further down also covers what ending a run does to the lock.
                        w.SetLockStatus(2);
                        return terminate ? w.Terminate() : w.ShowStatus(mode, QString(), QString(), QString(), 0, wait);
                    };
                    const std::string name = std::to_string(options) + " " + std::to_string(selected) + " "
                                             + std::to_string(int(mode)) + " " + std::to_string(wait);
                    // The two are compared with each other and not with fixed values, so a change
                    // to the result rules has to be made in both classes.
                    EXPECT_EQ(end(hidden, false), end(headless, false)) << name;
                    EXPECT_EQ(hidden.LockStatus(), headless.LockStatus()) << name;
                    EXPECT_EQ(end(hidden, true), end(headless, true)) << name;
                }
}

TEST_F(ProgressWindowTest, NoPageReturnsAtOnce)
{
    Start(0, 0);
    // The second call finds no run in progress and still returns the code that belongs to its
    // mode. The one showing counted at the end is that of Start.
    EXPECT_EQ(W.ShowStatus(TResultStatus::psOK, QString(), QString(), QString(), 0, -1), prNoAction);
    EXPECT_EQ(W.ShowStatus(TResultStatus::psCancel, QString(), QString(), QString(), 0, -1), prCancelled);
    EXPECT_EQ(View->ShowCount, 1);
}

// ---------------------------------------------------------------------------
// Position memory

TEST_F(ProgressWindowTest, StatusWindowKeysRoundTrip)
{
    const QString ini = test::MakeTempDir() + QStringLiteral("/velkor.ini");
    // The file does not exist yet. Loading still matters, because it tells the window where Close
    // has to save.
    W.LoadFromIni(ini);
    // Closing remembers the position of a one-monitor desktop as Left/Top.
    View->FrameRect = QRect(120, 80, 640, 241);
    W.Close(); // not shown: nothing
    View->Shown = true;
    W.Close();
    // With a second monitor the position goes to Left2 and Top2, and the earlier Left and Top must
    // survive. The width has a single key for both cases.
    View->Screens << TMonitorArea{QRect(1920, 0, 1280, 1024), 96};
    View->FrameRect = QRect(2000, 90, 640, 241);
    View->Shown = true;
    W.Close();

    const TMemIniFile file(ini);
    EXPECT_EQ(file.ReadInteger(QStringLiteral("StatusWindow"), QStringLiteral("Left"), -1), 120);
    EXPECT_EQ(file.ReadInteger(QStringLiteral("StatusWindow"), QStringLiteral("Top"), -1), 80);
    EXPECT_EQ(file.ReadInteger(QStringLiteral("StatusWindow"), QStringLiteral("Left2"), -1), 2000);
    EXPECT_EQ(file.ReadInteger(QStringLiteral("StatusWindow"), QStringLiteral("Top2"), -1), 90);
    EXPECT_EQ(file.ReadInteger(QStringLiteral("StatusWindow"), QStringLiteral("Width"), -1), 640);

    TZeigFortschritt other;
    auto view = std::make_unique<TFakeView>();
    TFakeView *otherView = view.get();
    // 600 differs from the saved 640, so the check below can only pass if the width was really
    // loaded.
    otherView->FrameRect.setWidth(600);
    other.SetView(std::move(view));
    other.LoadFromIni(ini);
    EXPECT_EQ(other.Position1(), QPoint(120, 80));
    EXPECT_EQ(other.Position2(), QPoint(2000, 90));
    EXPECT_EQ(otherView->FrameRect.width(), 640);

    // A width below half the current one is not taken.
    TMemIniFile narrow(ini);
    // Half of the current 640 is 320, so 250 is refused and the window keeps its width.
    narrow.WriteInteger(QStringLiteral("StatusWindow"), QStringLiteral("Width"), 250);
    narrow.UpdateFile();
    other.LoadFromIni(ini);
    EXPECT_EQ(otherView->FrameRect.width(), 640);
}

TEST_F(ProgressWindowTest, ParallelInstancesDoNotSaveAndTileTheirWindows)
{
    const QString ini = test::MakeTempDir() + QStringLiteral("/velkor.ini");
    W.LoadFromIni(ini);
    // A number above 0 stands for a further instance, which is placed by tiling instead of from
    // the saved position.
    Main.Instance = 2;
    // A work area lower than the window.
    View->Screens = {{QRect(0, 0, 1920, 200), 96}};
    Start(0, 0);
    // The 241 px high window does not fit into 200, so there is one row and the second instance
    // starts at x = 10 + 571 + 10 = 591. Tiling gives y = 10; as the window crosses the bottom
    // edge it is then moved to the margin of 20.
    EXPECT_TRUE(View->Shown);
    // Second column of one row; the window, higher than the work area, is
    // then kept at its top margin.
    EXPECT_EQ(View->FrameRect.topLeft(), QPoint(571 + 20, 20));
    W.Close();
    EXPECT_FALSE(QFile::exists(ini));
}

// ---------------------------------------------------------------------------
// Bars

TEST(ProgressBarTest, NormalBarIsProportional)
{
    TNewProgressBarState bar;
    bar.SetBorder(0);
    bar.SetPosition(50);
    // Without a border 1 px is left free on each side: 149 px remain of 151, half of that is 74.5,
    // rounded to 75.
    EXPECT_EQ(bar.BarRect(151, 11), QRect(1, 1, 75, 9));
    bar.SetPosition(0);
    EXPECT_TRUE(bar.BarRect(151, 11).isEmpty());
    bar.SetPosition(100);
    EXPECT_EQ(bar.BarRect(151, 11), QRect(1, 1, 149, 9));
    // The default border insets by one more pixel.
    bar.SetBorder(1);
    // The inset grows to 2 px on each side, hence 151 - 4 = 147 and 11 - 4 = 7.
    EXPECT_EQ(bar.BarRect(151, 11), QRect(2, 2, 147, 7));
    // Min = Max: an empty bar.
    bar.SetMax(0);
    // An empty range has to be caught before the position is divided by it.
    EXPECT_TRUE(bar.BarRect(151, 11).isEmpty());
}

TEST(ProgressBarTest, ReverseBlockTurnsAtTheEnd)
{
    TNewProgressBarState bar;
    bar.SetStyle(TNewProgressBarStyle::npsReverse);
    EXPECT_TRUE(bar.TimerActive());
    bar.SetBarWidth(20);
    // Width 60: the block turns when the offset reaches 60 - 20 - 2 = 38.
    EXPECT_EQ(bar.BarRect(60, 11).left(), 2);
    // Each step moves the block by 2 px, so 18 steps give an offset of 36 and a left edge of 38.
    for (int i = 0; i < 18; ++i)
        bar.Step();
    EXPECT_EQ(bar.BarRect(60, 11).left(), 2 + 36);
    // The 19th step brings the offset to 38. Drawn with the inset that would be x = 40, but the
    // block is held at 38 to stay inside, and the direction turns. The next step goes back to 36.
    bar.Step();
    EXPECT_EQ(bar.BarRect(60, 11), QRect(60 - 20 - 2, 2, 20, 7));
    EXPECT_FALSE(bar.Forward());
    bar.Step();
    EXPECT_EQ(bar.BarRect(60, 11).left(), 60 - 20 - 2 - 2);
}

TEST(ProgressBarTest, ContinuousBlockRunsThroughAndStartsOver)
{
    TNewProgressBarState bar;
    bar.SetStyle(TNewProgressBarStyle::npsContinuous);
    // Current is the right end of the block, not its left one. At 5 only the 3 px from the inset
    // at 2 up to 5 can be seen.
    EXPECT_EQ(bar.Current(), 5);
    // The block grows in from the left edge.
    EXPECT_EQ(bar.BarRect(100, 11), QRect(2, 2, 3, 7));
    while (bar.Current() < 80)
        bar.Step();
    // Steps of 2 from 5 lead to 81, the first value not below 80. The block is 50 px wide, so its
    // left edge is at 31.
    EXPECT_EQ(bar.BarRect(100, 11), QRect(31, 2, 50, 7));
    while (bar.Current() < 120)
        bar.Step();
    // Leaving at the right edge.
    EXPECT_EQ(bar.BarRect(100, 11), QRect(71, 2, 27, 7));
    while (bar.Current() < 145)
        bar.Step();
    // Called for its effect: BarRect knows the width and so sets Current back to the start once
    // the block has run through. Step alone would go on counting.
    bar.BarRect(100, 11);
    EXPECT_EQ(bar.Current(), 5);
}

TEST(ProgressBarTest, SwitchingToNormalStopsAndEmpties)
{
    TNewProgressBarState bar;
    int repaints = 0;
    bar.Subscribe([&] { ++repaints; });
    bar.SetStyle(TNewProgressBarStyle::npsContinuous);
    EXPECT_TRUE(bar.TimerActive());
    EXPECT_GT(repaints, 0);
    // 70 would show as a long bar after the change of style, so SetStyle has to reset it along
    // with stopping the timer.
    bar.SetPosition(70);
    bar.SetStyle(TNewProgressBarStyle::npsNormal);
    EXPECT_FALSE(bar.TimerActive());
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_TRUE(bar.BarRect(151, 11).isEmpty());

    // Pause stops the timer, the status stays.
    bar.SetStyle(TNewProgressBarStyle::npsReverse);
    bar.Pause(true);
    EXPECT_FALSE(bar.TimerActive());
    // The status remembers that the animation was running, which is how Pause(false) knows to
    // start the timer again.
    EXPECT_EQ(bar.ProgressStatus(), TProgressStatus::psOn);
    bar.Pause(false);
    EXPECT_TRUE(bar.TimerActive());
}

TEST(ProgressBarTest, TimerAndNudgesStepTheAnimation)
{
    TCustomProgressState progress;
    int increments = 0;
    progress.OnIncrement = [&] { ++increments; };
    progress.SetInterval(5);
    progress.Start();
    WaitUntil([&] { return increments >= 3; }, 20);
    progress.Stop();
    // Three increments of 2 make 6. The timer may have ticked again before Stop, so more is
    // allowed.
    EXPECT_GE(progress.Current(), 6);

    // One step per Interval + 1 nudges, and only in the nudge status.
    increments = 0;
    progress.SetInterval(3);
    // The status is not psNudge yet, so these calls must not count.
    for (int i = 0; i < 8; ++i)
        progress.Nudge();
    EXPECT_EQ(increments, 0);
    progress.SetProgressStatus(TProgressStatus::psNudge);
    EXPECT_FALSE(progress.TimerActive());
    // With an interval of 3, each fourth nudge makes a step: 8 nudges make 2. The 3 that follow
    // are one short of another.
    for (int i = 0; i < 8; ++i)
        progress.Nudge();
    EXPECT_EQ(increments, 2);
    for (int i = 0; i < 3; ++i)
        progress.Nudge();
    EXPECT_EQ(increments, 2);
}

TEST(ProgressBarTest, StripesMoveRightAndWrap)
{
    TCustomProgressState progress;
    // The height is 10, so stripes start every 20 px up to 50, which leaves 0, 20 and 40. The size
    // is asserted before the second stripe is read, since an index past the end would be
    // undefined.
    auto stripes = progress.Stripes(40, 10);
    // At x = 0, 20, 40: multiples of 2h up to width + h.
    ASSERT_EQ(stripes.size(), 3u);
    // The corners run top left, top right, bottom right, bottom left, so the stripe leans by the
    // height of 10. Its x = 20 is the top right corner, the one followed below.
    EXPECT_EQ(stripes[1], (std::array<QPoint, 4>{QPoint(10, 1), QPoint(20, 1), QPoint(10, 9), QPoint(0, 9)}));
    for (int i = 0; i < 3; ++i)
        progress.Step();
    // Three steps of 2 px move the corner from 20 to 26.
    EXPECT_EQ(progress.Stripes(40, 10)[1][1], QPoint(26, 1));
    for (int i = 0; i < 7; ++i)
        progress.Step();
    // Step does not wrap by itself: after ten steps Current is 20. The next call of Stripes knows
    // the height, sees that two heights are reached and sets it back to 0, where the pattern looks
    // the same, so the jump cannot be seen.
    EXPECT_EQ(progress.Current(), 20);
    // Two heights on: back to the start.
    stripes = progress.Stripes(40, 10);
    EXPECT_EQ(progress.Current(), 0);
    EXPECT_EQ(stripes[1][1], QPoint(20, 1));
}
