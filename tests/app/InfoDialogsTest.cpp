/*
 * Checks an information window, a start-now question and a date selection without a display. Some
 * tests build a dialog object, call Setup on it and read back the size, position or control states
 * it works out. The others call ShowInfoWindow, AskStartImmediate or SelectDate, which hand the
 * dialog to a scripted views object whose hook plays the user and presses a button. That object
 * has to exist before such a call, because its constructor is what registers it with the program.
 * Most of the checks run over tables of cases, with the expected numbers written as the sums they
 * come from.
 */
#include "app/InfoDialogs.h"

#include "app/AppDialogViews.h"
#include "common/MessageRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Runs each dialog through Body, which ends it with a button.
class TScriptedAppViews : public THeadlessAppDialogViews {
public:
    // Registration is program-wide and the destructor puts back nullptr, not the views set before,
    // so two of these must not overlap in one test.
    TScriptedAppViews() { SetAppDialogViews(this); }
    ~TScriptedAppViews() override { SetAppDialogViews(nullptr); }
    std::function<void(TShowInfoDialog &)> Info;
    std::function<void(TStartImmDialog &)> StartImm;
    std::function<void(TSelectDateDialog &)> Date;

    void ExecuteShowInfo(TShowInfoDialog &D) override
    {
        // Calling an empty std::function throws, so a test that sets no hook gets a dialog that
        // ends without any button pressed.
        if (Info)
            Info(D);
    }
    void ExecuteStartImm(TStartImmDialog &D) override
    {
        if (StartImm)
            StartImm(D);
    }
    void ExecuteSelectDate(TSelectDateDialog &D) override
    {
        if (Date)
            Date(D);
    }
};

const TMonitorList kOneScreen{{QRect(0, 0, 1920, 1080), DesignDpi}};

// ---------------------------------------------------------------------------
// Information window

TEST(ShowInfoDialogTest, HeightLeavesRoomForTheLinesAndTheStatus)
{
    struct Case {
        const char *name;
        QString text;
        bool showStat;
        int monitorDpi;
        int infoHeight; // margin + lines * line height
        // The fixed 63 is 15 + 40 + 8. Three lines at 96 dpi give 63 + 10 + 54 = 127; the status
        // adds two more lines and a second margin, 36 + 10, which makes 173.
        int clientHeight;
    };
    // Font height 15: line height 18. At 96 dpi the margin is 10, at 144
    // dpi 15; 15 (form dpi 96) + panel 40 + top 8 come on top.
    const std::vector<Case> cases = {
        {"three lines", u"a\r\nb\r\nc"_s, false, 96, 10 + 3 * 18, 63 + 10 + 3 * 18},
        {"three lines with status", u"a\r\nb\r\nc"_s, true, 96, 10 + 3 * 18, 63 + 10 + 3 * 18 + 2 * 18 + 10},
        {"one line", u"only"_s, false, 96, 10 + 18, 63 + 10 + 18},
        {"larger monitor", u"a\r\nb"_s, true, 144, 15 + 2 * 18, 63 + 15 + 2 * 18 + 2 * 18 + 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TShowInfoDialog D;
        D.Setup(u"Schedules"_s, c.text, u"Control Panel"_s, kDefaultPos, false, true, c.showStat, nullptr);
        TInfoMetrics m;
        // The sign does not count: -15 gives the same 18 pixel line as a height of 15.
        m.FontHeight = -15;
        m.MonitorDpi = c.monitorDpi;
        m.ButtonPanelHeight = 40;
        m.InfoTop = 8;
        D.Arrange(m);
        EXPECT_EQ(D.InfoHeight(), c.infoHeight);
        EXPECT_EQ(D.ClientSize().height(), c.clientHeight);
    }
}

// The width is the larger of the design width and the widest line with its surroundings. "short"
// needs 5 * 7 + 80 = 115 and stays at 350; the line of 50 characters needs 430 and wins, although
// it is neither the first nor the last line.
TEST(ShowInfoDialogTest, WidthFollowsTheWidestLineButNotBelowTheDesign)
{
    struct Case {
        const char *name;
        QString text;
        int width;
    };
    // 7 pixels a character, text left at 60, margins 2 x 10.
    const std::vector<Case> cases = {
        {"short text: design width", u"short"_s, 350},
        {"widest line counts", u"x\r\n"_s + QString(50, u'w') + u"\r\nyy"_s, 50 * 7 + 60 + 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TShowInfoDialog D;
        D.DefaultWidth = 350;
        D.Setup(u"T"_s, c.text, QString(), kDefaultPos, false, false, false, nullptr);
        TInfoMetrics m;
        m.InfoLeft = 60;
        // A fixed width for a character keeps the expected values independent of the fonts
        // installed on the machine.
        m.TextWidth = [](const QString &s) { return int(s.size()) * 7; };
        D.Arrange(m);
        EXPECT_EQ(D.ClientSize().width(), c.width);
    }
}

TEST(ShowInfoDialogTest, PlacedAtItsCornerInsideTheWorkArea)
{
    struct Case {
        const char *name;
        QPoint pos;
        bool bottomRight;
        // No value means the dialog names no position of its own and is to be centred.
        std::optional<QPoint> topLeft;
    };
    const QSize frame(300, 200);
    // With bottomRight the frame size is taken off the point: (1000, 600) gives (700, 400). A
    // frame that fits is left alone even when it is close to the edge, so 1060 - 200 = 860 stays.
    // One that sticks out is pulled in with a gap: 1950 - 300 = 1650 would end at 1950, beyond
    // 1920, so x becomes 1920 - 300 - 20 = 1600. Centring needs both coordinates at -1; a single
    // -1 is an ordinary position and is moved in to 20.
    const std::vector<Case> cases = {
        {"centred", QPoint(-1, -1), true, std::nullopt},
        {"lower right corner at the point", QPoint(1000, 600), true, QPoint(700, 400)},
        {"lower right corner near the screen's corner", QPoint(1900, 1060), true, QPoint(1600, 860)},
        // Beyond the work area: moved in, 20 from the right, 30 from the bottom.
        {"point outside the work area", QPoint(1950, 1100), true, QPoint(1600, 850)},
        {"top left corner", QPoint(100, 120), false, QPoint(100, 120)},
        {"one negative coordinate is no centring", QPoint(-1, 300), false, QPoint(20, 300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TShowInfoDialog D;
        D.Setup(u"T"_s, u"text"_s, QString(), c.pos, c.bottomRight, false, false, nullptr);
        EXPECT_EQ(D.FramePosition(kOneScreen, frame), c.topLeft);
    }
}

TEST(ShowInfoDialogTest, ButtonsShownByTheArgumentsAndTheirResults)
{
    TScriptedAppViews views;
    struct Case {
        const char *name;
        bool desktopBtn;
        bool fileList;
        // A pointer to member lets the table name a button of a dialog that does not exist until
        // ShowInfoWindow creates it.
        TButtonState TShowInfoDialog::*press; // nullptr: nobody answers
        TModalResult result;
    };
    const std::vector<Case> cases = {
        {"control panel", true, false, &TShowInfoDialog::btOpen, 6},
        {"close", false, false, &TShowInfoDialog::btClose, 2},
        {"start immediate backup", false, true, &TShowInfoDialog::btStart, 11},
        {"nobody there", true, true, nullptr, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counts how often the window asks for the file names.
        int listed = 0;
        TGetStrings files;
        // Without a file list the function stays empty, and that alone hides both btShowList and
        // btStart.
        if (c.fileList)
            files = [&](QStringList &AList) {
                ++listed;
                AList << u"b.txt"_s << u"a.txt"_s;
            };
        // The controls are checked inside the hook because the dialog is within reach only while
        // ShowInfoWindow runs.
        views.Info = [&](TShowInfoDialog &D) {
            EXPECT_EQ(D.Form.Caption(), u"Schedules"_s);
            EXPECT_EQ(D.laInfo.Caption(), u"Daily at 10:00"_s);
            EXPECT_EQ(D.btOpen.Caption(), u"Control Panel"_s);
            EXPECT_EQ(D.btOpen.Visible(), c.desktopBtn);
            EXPECT_EQ(D.btShowList.Visible(), c.fileList);
            EXPECT_EQ(D.btStart.Visible(), c.fileList);
            EXPECT_FALSE(D.laStatus.Visible());
            if (c.press)
                (D.*c.press).Click();
        };
        EXPECT_EQ(ShowInfoWindow(u"Schedules"_s, u"Daily at 10:00"_s, u"Control Panel"_s, kDefaultPos, true,
                                 c.desktopBtn, false, files),
                  c.result);
        // Opening the window does not fetch the names: the last case offers a list, presses
        // nothing and counts 0. Pressing btStart fetches them once.
        EXPECT_EQ(listed, c.press == &TShowInfoDialog::btStart ? 1 : 0);
    }
}

TEST(ShowInfoDialogTest, FileListKeepsItsOrderAndStatusLinesShowWhenSet)
{
    TShowInfoDialog D;
    D.Setup(u"T"_s, u"text"_s, QString(), kDefaultPos, false, false, true,
            [](QStringList &AList) { AList << u"zeta"_s << u"alpha"_s; });
    // Showing the list is not an answer, so the modal result stays mrNone and the window remains
    // open. The names come in the order supplied, "zeta" before "alpha", which a sorted list box
    // would turn round.
    D.btShowList.Click();
    ASSERT_EQ(D.FileListDlg.lbSelect.Count(), 2);
    EXPECT_EQ(D.FileListDlg.GetItem(0), u"zeta"_s);
    EXPECT_EQ(D.FileListDlg.GetItem(1), u"alpha"_s);
    EXPECT_EQ(D.ModalResult(), mrNone);

    D.ShowStatus(u"10:00"_s, u"3 files"_s);
    EXPECT_TRUE(D.laStatus.Visible());
    EXPECT_TRUE(D.laFiles.Visible());
    EXPECT_EQ(D.laStatus.Caption(), u"10:00"_s);
    EXPECT_EQ(D.laFiles.Caption(), u"3 files"_s);
}

// ---------------------------------------------------------------------------
// Start-now question

TEST(StartImmDialogTest, ResultsAndCaption)
{
    TScriptedAppViews views;
    struct Case {
        TButtonState TStartImmDialog::*press;
        TModalResult result;
    };
    // A question that ends without a press gives 2, the same as Cancel, so an unanswered dialog
    // starts nothing by accident.
    const std::vector<Case> cases = {
        {&TStartImmDialog::bbBackup, 1},
        {&TStartImmDialog::bbStandby, 6},
        {&TStartImmDialog::bbHibernate, 7},
        {&TStartImmDialog::bbCancel, 2},
        {nullptr, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        views.StartImm = [&](TStartImmDialog &D) {
            EXPECT_EQ(D.Form.Caption(), u"Backup task: Daily"_s);
            if (c.press)
                (D.*c.press).Click();
        };
        EXPECT_EQ(AskStartImmediate(QPoint(1900, 1060), u"Daily"_s), c.result);
    }
}

TEST(StartImmDialogTest, OpensAboveAndLeftOfThePointInsideTheWorkArea)
{
    // The second screen starts at y = 100, so its top edge differs from that of the first and a
    // limit taken from the wrong screen would show.
    const TMonitorList screens{{QRect(0, 0, 1920, 1080), DesignDpi}, {QRect(1920, 100, 1280, 1024), DesignDpi}};
    struct Case {
        const char *name;
        QPoint pos;
        QPoint topLeft;
    };
    const QSize frame(300, 150);
    // The frame ends 20 pixels left of and above the point, hence 300 + 20 and 150 + 20. For (100,
    // 50) this gives (-220, -120), which is moved to 10 inside both edges. On the second screen
    // 150 - 170 = -20 lies above its top at 100, so y becomes 110.
    const std::vector<Case> cases = {
        {"tray at the lower right", QPoint(1900, 1060), QPoint(1900 - 320, 1060 - 170)},
        {"near the top left", QPoint(100, 50), QPoint(10, 10)},
        {"second screen's top edge", QPoint(2500, 150), QPoint(2500 - 320, 110)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStartImmDialog D;
        D.Setup(c.pos, u"Daily"_s);
        EXPECT_EQ(D.FramePosition(screens, frame), c.topLeft);
    }
}

// ---------------------------------------------------------------------------
// Date selection

TEST(SelectDateDialogTest, MonthsMoveByTheCalendar)
{
    struct Case {
        TDateTime from;
        int months;
        TDateTime to;
    };
    // The day of the month is kept where the target month has it and otherwise drops to that
    // month's last day: 31 August less 6 months is 29 February 2024. Going back 25 months from May
    // 2024 crosses two year ends to April 2022, and the time of day is carried along.
    const std::vector<Case> cases = {
        {EncodeDate(2024, 8, 31), -6, EncodeDate(2024, 2, 29)},
        {EncodeDate(2023, 3, 31), -1, EncodeDate(2023, 2, 28)},
        {EncodeDate(2024, 1, 15), -1, EncodeDate(2023, 12, 15)},
        {EncodeDate(2024, 2, 29), -12, EncodeDate(2023, 2, 28)},
        {EncodeDateTime(2024, 5, 10, 13, 30, 0, 0), -25, EncodeDateTime(2022, 4, 10, 13, 30, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(FormatDateTime(u"yyyy-mm-dd"_s, c.from).toStdString() + " " + std::to_string(c.months));
        EXPECT_DOUBLE_EQ(AddMonths(c.from, c.months), c.to);
    }
    // The second argument selects the unit, 0 to 3 for days, weeks, months and years, and the
    // third is the number of them. Two weeks before 31 March is the 17th; one month before is cut
    // to 29 February.
    const TDateTime now = EncodeDateTime(2024, 3, 31, 12, 0, 0, 0);
    EXPECT_DOUBLE_EQ(RelativeLimit(now, 0, 3), EncodeDateTime(2024, 3, 28, 12, 0, 0, 0));
    EXPECT_DOUBLE_EQ(RelativeLimit(now, 1, 2), EncodeDateTime(2024, 3, 17, 12, 0, 0, 0));
    EXPECT_DOUBLE_EQ(RelativeLimit(now, 2, 1), EncodeDateTime(2024, 2, 29, 12, 0, 0, 0));
    EXPECT_DOUBLE_EQ(RelativeLimit(now, 3, 1), EncodeDateTime(2023, 3, 31, 12, 0, 0, 0));
}

// Holds a dialog whose idea of the present is fixed, so the limits computed from it can be written
// down as dates.
class SelectDateDialogFixture : public ::testing::Test {
protected:
    // The clock is set before any Setup call. The 31st is a day many months lack, so counting back
    // by months has to shorten it.
    void SetUp() override { D.Clock = [] { return EncodeDateTime(2024, 8, 31, 9, 15, 0, 0); }; }
    TSelectDateDialog D;
};

TEST_F(SelectDateDialogFixture, OpensOnTheStoredSelection)
{
    TDateSelection sel;
    // Mode 0 stands for a fixed date and 1 to 4 for a unit, one more than its index in cbTimeUnit.
    // Mode 3 with Count 6 is therefore six months before 31 August.
    sel.Mode = 3;
    sel.Count = 6;
    sel.Date = EncodeDate(2024, 1, 1);
    D.Setup(kDefaultPos, u"Delete Log files older than"_s, sel);
    EXPECT_TRUE(D.rbRelative.Checked());
    EXPECT_TRUE(D.tsRelative.Visible());
    EXPECT_FALSE(D.tsFixed.Visible());
    EXPECT_EQ(D.cbTimeUnit.Text(), u"month(s)"_s);
    EXPECT_EQ(D.reCount.Value(), 6);
    EXPECT_EQ(D.laDate.Caption(), u"< "_s + RegionalDateText(EncodeDate(2024, 2, 29)));
    EXPECT_EQ(D.reCount.Hint(), u"Number of month(s)"_s);

    // The limit follows the unit and the number.
    D.cbTimeUnit.UserSelect(1);
    EXPECT_EQ(D.laDate.Caption(), u"< "_s + RegionalDateText(EncodeDate(2024, 7, 20)));
    EXPECT_EQ(D.reCount.Hint(), u"Number of week(s)"_s);
    D.reCount.UserEdit(u"2"_s);
    EXPECT_EQ(D.laDate.Caption(), u"< "_s + RegionalDateText(EncodeDate(2024, 8, 17)));

    // Values that name no unit, here 7 and -1, open the fixed page just as 0 does. The dialog was
    // on the relative page before, so Setup must also switch back.
    for (int mode : {0, 7, -1}) {
        SCOPED_TRACE(mode);
        sel.Mode = mode;
        D.Setup(kDefaultPos, u"T"_s, sel);
        EXPECT_TRUE(D.rbFixed.Checked());
        EXPECT_TRUE(D.tsFixed.Visible());
        EXPECT_FALSE(D.tsRelative.Visible());
        EXPECT_DOUBLE_EQ(D.dpDate.DateTime(), EncodeDate(2024, 1, 1));
    }
}

TEST_F(SelectDateDialogFixture, OkStoresWhatThePageShows)
{
    TDateSelection sel;
    sel.Mode = 0;
    sel.Count = 0;
    sel.Auto = 2;
    sel.Date = EncodeDate(2024, 1, 1);

    // Fixed page: Mode 0, the number untouched even though the edit shows 1.
    D.Setup(kDefaultPos, u"T"_s, sel);
    // The time of day picked here is dropped: Finish stores the plain date 5 June.
    D.dpDate.UserChange(EncodeDateTime(2024, 6, 5, 17, 45, 0, 0));
    D.OKBtn.Click();
    ASSERT_EQ(D.ModalResult(), mrOk);
    TDateSelection fixed = sel;
    D.Finish(fixed);
    EXPECT_EQ(fixed.Mode, 0);
    EXPECT_EQ(fixed.Count, 0);
    EXPECT_EQ(fixed.Auto, 2);
    EXPECT_DOUBLE_EQ(fixed.Date, EncodeDate(2024, 6, 5));

    // Relative page: unit and number.
    TSelectDateDialog R;
    R.Setup(kDefaultPos, u"T"_s, sel);
    R.rbRelative.UserClick();
    EXPECT_TRUE(R.tsRelative.Visible());
    // Index 3 is stored as Mode 4.
    R.cbTimeUnit.UserSelect(3);
    R.reCount.UserEdit(u"3"_s);
    R.OKBtn.Click();
    ASSERT_EQ(R.ModalResult(), mrOk);
    TDateSelection relative = sel;
    R.Finish(relative);
    EXPECT_EQ(relative.Mode, 4);
    EXPECT_EQ(relative.Count, 3);
    EXPECT_EQ(relative.Auto, 2);
}

TEST_F(SelectDateDialogFixture, ANumberOutOfRangeKeepsTheDialogOpen)
{
    test::TMessageRecorder boxes;
    TDateSelection sel;
    sel.Mode = 1;
    sel.Count = 5;
    D.Setup(kDefaultPos, u"T"_s, sel);
    // The number 1000 is refused when OK is pressed: one message appears, caught by the recorder,
    // and the modal result stays mrNone so the user can correct it.
    D.reCount.UserEdit(u"1000"_s);
    D.OKBtn.Click();
    EXPECT_EQ(D.ModalResult(), mrNone);
    EXPECT_EQ(boxes.Texts.size(), 1);
}

TEST(SelectDateDialogTest, CancelLeavesTheSelectionUnchanged)
{
    TScriptedAppViews views;
    TDateSelection sel;
    sel.Mode = 2;
    sel.Count = 4;
    sel.Auto = 1;
    sel.Date = EncodeDate(2023, 5, 6);
    // Pressing Cancel and giving no answer must come out the same. The hook edits the page and the
    // number first, so any value leaking into the caller's selection would be seen.
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        views.Date = [&](TSelectDateDialog &D) {
            D.rbFixed.UserClick();
            D.reCount.UserEdit(u"9"_s);
            if (answered)
                D.CancelBtn.Click();
        };
        TDateSelection copy = sel;
        EXPECT_FALSE(SelectDate(kDefaultPos, u"T"_s, copy));
        EXPECT_EQ(copy.Mode, 2);
        EXPECT_EQ(copy.Count, 4);
        EXPECT_EQ(copy.Auto, 1);
        EXPECT_DOUBLE_EQ(copy.Date, sel.Date);
    }
    // The earlier hook refers to the loop's variable, which is gone by now, so it has to be
    // replaced before SelectDate is called again. OK without an edit returns true and keeps the
    // stored unit and number.
    views.Date = [](TSelectDateDialog &D) { D.OKBtn.Click(); };
    TDateSelection copy = sel;
    EXPECT_TRUE(SelectDate(kDefaultPos, u"T"_s, copy));
    EXPECT_EQ(copy.Mode, 2);
    EXPECT_EQ(copy.Count, 4);
}

} // namespace
} // namespace vl
