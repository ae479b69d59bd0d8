/*
 * Checks the arithmetic that places and sizes windows and control corners on one or more monitors,
 * and the helpers that scale by DPI, measure and shorten text and look up a file filter. The
 * functions get their monitor lists, rectangles and width function as arguments, so the tests need
 * neither a screen nor a font and share no changing state. Most tests walk a table of inputs and
 * expected results, and SCOPED_TRACE names the row that failed.
 */
#include "ui/Placement.h"
#include "ui/ScreenFit.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Readable failures for points and sizes.
static void PrintTo(const QPoint &p, std::ostream *os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

// googletest finds PrintTo by argument-dependent lookup, and the Qt types live in the global
// namespace. These overloads must therefore stay at global scope: in the anonymous namespace below
// they would not be found, and failures would fall back to the default output.
static void PrintTo(const QRect &r, std::ostream *os)
{
    *os << r.width() << " x " << r.height() << " at (" << r.x() << ", " << r.y() << ")";
}

static void PrintTo(const QSize &s, std::ostream *os)
{
    *os << s.width() << " x " << s.height();
}

using namespace vl;

namespace {

// The height is 1040, so the bottom limits on this monitor are counted from 1040, not from 1080.
const QRect FullHd(0, 0, 1920, 1040);

// Every character is 10 px wide, so widths can be read off the texts.
int TenPerChar(const QString &Text)
{
    // size() counts UTF-16 units, so a surrogate pair is 20 px wide here.
    return 10 * int(Text.size());
}

// KeepInWorkArea changes the two coordinates in place through its parameters. This wrapper gives
// it copies and returns them as a point, the form the tables use for expected values.
QPoint Kept(const TMonitorList &Monitors, QRect Window)
{
    int left = Window.x();
    int top = Window.y();
    KeepInWorkArea(Monitors, left, top, Window.width(), Window.height());
    return {left, top};
}

} // namespace

// Right, left, bottom and top edges in this order, with 20/30 px margins
// scaled to the monitor the window's top-left is nearest to.
TEST(PlacementTest, KeepInWorkAreaMovesWindowInsideNearestMonitor)
{
    const TMonitorList one96 = {{FullHd, 96}};
    const TMonitorList one144 = {{FullHd, 144}};
    // A second monitor to the right, 1280 x 1024.
    const TMonitorList two = {{FullHd, 96}, {QRect(1920, 0, 1280, 1024), 96}};
    struct TCase {
        const char *Name;
        // A reference saves copying the lists. The {} in the last row binds to a temporary, which
        // aggregate initialization keeps alive as long as the table itself.
        const TMonitorList &Monitors;
        QRect Window;
        QPoint Expected;
    };
    // A window moves only when it crosses an edge, and only then is the margin applied: the
    // full-size window stays at (0, 0). Past the right and bottom at 96 dpi gives 1920 - 20 - 400
    // = 1500 and 1040 - 30 - 300 = 710; at 144 dpi the margins are 30 and 45, hence 1490 and 695.
    // The oversized window shows why the edge order matters: the right edge puts it at -100, and
    // the left edge, handled later, brings it back to 20.
    const TCase cases[] = {
        {"inside", one96, {100, 100, 400, 300}, {100, 100}},
        {"full work area fits", one96, {0, 0, 1920, 1040}, {0, 0}},
        {"past right and bottom", one96, {1700, 900, 400, 300}, {1500, 710}},
        {"past right and bottom at 144 dpi", one144, {1700, 900, 400, 300}, {1490, 695}},
        {"left of the area", one96, {-50, 100, 400, 300}, {20, 100}},
        {"above the area", one96, {100, -10, 400, 300}, {100, 20}},
        {"wider and taller than the area", one96, {100, 100, 2000, 1100}, {20, 20}},
        {"on the second monitor", two, {3000, 500, 400, 300}, {2780, 500}},
        {"off screen, nearest is the second", two, {3300, 1100, 400, 300}, {2780, 694}},
        {"no monitors", {}, {5000, 5000, 400, 300}, {5000, 5000}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Kept(c.Monitors, c.Window), c.Expected);
        EXPECT_EQ(KeepFormInWorkArea(c.Monitors, c.Window), c.Expected);
    }
}

// A frame larger than the work area shrinks to it; one that sticks out
// moves in the least distance, on the monitor nearest to its centre.
TEST(PlacementTest, FitFrameToWorkArea)
{
    const QRect small(0, 0, 1024, 700);
    const TMonitorList one = {{small, 96}};
    const TMonitorList two = {{FullHd, 96}, {QRect(1920, 0, 1280, 1024), 96}};
    struct TCase {
        const char *Name;
        const TMonitorList &Monitors;
        QRect Frame;
        QRect Expected;
    };
    // No margins here: a moved frame ends flush with the edge. In "runs off the bottom" the height
    // is first cut from 760 to 700, which leaves y = 700 - 700 = 0, while the width of 860 fits
    // and x stays 50. On the second monitor, x = 3200 - 500 = 2700 and y = 1024 - 600 = 424, its
    // own height and not the 1040 of the first.
    const TCase cases[] = {
        {"fits", one, {50, 50, 800, 600}, {50, 50, 800, 600}},
        {"exactly the work area", one, {0, 0, 1024, 700}, {0, 0, 1024, 700}},
        {"runs off the bottom", one, {50, 50, 860, 760}, {50, 0, 860, 700}},
        {"title bar above the screen", one, {100, -40, 700, 600}, {100, 0, 700, 600}},
        {"wider and taller", one, {-30, -30, 1200, 900}, {0, 0, 1024, 700}},
        {"past the right edge", one, {600, 100, 600, 400}, {424, 100, 600, 400}},
        {"second monitor keeps its own area", two, {3000, 600, 500, 600}, {2700, 424, 500, 600}},
        {"no monitors", {}, {-100, -100, 5000, 5000}, {-100, -100, 5000, 5000}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FitFrameToWorkArea(c.Monitors, c.Frame), c.Expected);
    }
}

// A window opened in the middle of the screen it shows on: the work area
// (not the whole screen, whose panels would cover part of it), on the
// monitor it belongs to, and never larger than that area.
TEST(PlacementTest, CentreFrameInWorkArea)
{
    // The work area starts at y = 28, so a result that forgets to add the area's origin shows up
    // in the expected y.
    const TMonitorList panelAtTop = {{QRect(0, 28, 1024, 740), 96}};
    const TMonitorList two = {{FullHd, 96}, {QRect(1920, 0, 1280, 1024), 96}};
    struct TCase {
        const char *Name;
        const TMonitorList &Monitors;
        QPoint Near;
        QSize Frame;
        QRect Expected;
    };
    // Half the free space is added to the area's origin: x = (1024 - 400) / 2 = 312 and y = 28 +
    // (740 - 300) / 2 = 248. An odd difference rounds down, 623 / 2 to 311. A frame that is too
    // high is cut to 740 before it is centred. Without monitors the frame is centred on the Near
    // point itself: 500 - 200 = 300 and 500 - 100 = 400.
    const TCase cases[] = {
        {"small screen with a panel", panelAtTop, {0, 0}, {400, 300}, {312, 248, 400, 300}},
        {"odd difference", panelAtTop, {500, 400}, {401, 301}, {311, 247, 401, 301}},
        {"higher than the work area", panelAtTop, {500, 400}, {600, 900}, {212, 28, 600, 740}},
        {"second monitor", two, {2500, 10}, {400, 200}, {2360, 412, 400, 200}},
        {"first monitor", two, {10, 10}, {400, 200}, {760, 420, 400, 200}},
        {"no monitors", {}, {500, 500}, {400, 200}, {300, 400, 400, 200}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CentreFrameInWorkArea(c.Monitors, c.Near, c.Frame), c.Expected);
    }
}

TEST(PlacementTest, MonitorNearestPoint)
{
    const TMonitorList two = {{FullHd, 96}, {QRect(1920, 0, 1280, 1024), 96}};
    // x = 1919 is the last column of the first monitor and 1920 the first column of the second.
    // Points outside both areas go to the closer one, and an empty list gives -1, which must not
    // be used as an index.
    EXPECT_EQ(MonitorNearestPoint(two, {1919, 500}), 0);
    EXPECT_EQ(MonitorNearestPoint(two, {1920, 500}), 1);
    EXPECT_EQ(MonitorNearestPoint(two, {-500, 2000}), 0);
    EXPECT_EQ(MonitorNearestPoint(two, {5000, -5}), 1);
    EXPECT_EQ(MonitorNearestPoint({}, {0, 0}), -1);
}

// A negative coordinate means no position: the form centres itself.
TEST(PlacementTest, PlaceFormAt)
{
    const TMonitorList monitors = {{FullHd, 96}};
    const QSize form(200, 100);
    struct TCase {
        QPoint Pos;
        bool Above;
        std::optional<QPoint> Expected;
    };
    // One negative coordinate is enough for no position, while 0 is a valid one. Above puts the
    // form's bottom at the point: 500 - 100 = 400. The result is then kept in the work area with
    // the usual margins, so 50 - 100 = -50 becomes 20, and (1900, 1030) becomes 1920 - 20 - 200 =
    // 1700 and 1040 - 30 - 100 = 910.
    const TCase cases[] = {
        {{-1, 300}, false, std::nullopt},
        {{300, -1}, true, std::nullopt},
        {{0, 0}, false, QPoint(0, 0)},
        {{500, 500}, false, QPoint(500, 500)},
        {{500, 500}, true, QPoint(500, 400)},
        {{500, 50}, true, QPoint(500, 20)},
        {{1900, 1030}, false, QPoint(1700, 910)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Pos.x() << "," << c.Pos.y() << " above " << c.Above);
        EXPECT_EQ(PlaceFormAt(monitors, form, c.Pos, c.Above), c.Expected);
    }
}

// Integer multiply-divide rounds halves away from zero.
TEST(PlacementTest, ScaleToFormDpi)
{
    struct TCase {
        int Value, Dpi, Expected;
    };
    // The base is 96 dpi: 10 * 120 / 96 = 12.5 gives 13, and -12.5 gives -13. 16.25 and 5.25 are
    // below the half and round to 16 and 5.
    const TCase cases[] = {
        {20, 96, 20}, {20, 120, 25}, {10, 120, 13}, {-10, 120, -13},
        {13, 120, 16}, {30, 144, 45}, {7, 72, 5},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value << " at " << c.Dpi);
        EXPECT_EQ(ScaleToFormDpi(c.Value, c.Dpi), c.Expected);
        EXPECT_EQ(ScaleToMonitorDpi(c.Value, TMonitorArea{FullHd, c.Dpi}), c.Expected);
    }
    EXPECT_EQ(ScaleToFormDpi(37), 37);
    EXPECT_EQ(ScalePointToFormDpi(10, 20, 120), QPoint(13, 25));
    EXPECT_EQ(ScalePointToFormDpi(QPoint(10, 20), 120), QPoint(13, 25));
    // -1 reports both a zero divisor and a result too large for 32 bits (4000000000). The last
    // line needs a wider intermediate value: 2000000000 * 3 does not fit in 32 bits, but the
    // quotient does.
    EXPECT_EQ(MulDiv(5, 3, 0), -1);
    EXPECT_EQ(MulDiv(2000000000, 2, 1), -1);
    EXPECT_EQ(MulDiv(2000000000, 3, 4), 1500000000);
}

// Images follow from 120 % on; combo item heights follow every change.
TEST(PlacementTest, RescaleThreshold)
{
    struct TCase {
        int From, To;
        QSize Image;
        int ItemHeight;
    };
    // 115 / 96 is 119.8 %, so the image stays; 116 / 96 is 120.8 %, so it becomes 19. Scaling down
    // from 144 to 96 leaves the image alone, but the item height becomes 16 * 96 / 144 = 10.67,
    // rounded to 11. A From of 0 changes nothing.
    const TCase cases[] = {
        {96, 96, {16, 16}, 16},
        {96, 110, {16, 16}, 18},
        {96, 115, {16, 16}, 19},
        {96, 116, {19, 19}, 19},
        {96, 120, {20, 20}, 20},
        {96, 144, {24, 24}, 24},
        {144, 96, {16, 16}, 11},
        {0, 144, {16, 16}, 16},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.From << " -> " << c.To);
        EXPECT_EQ(RescaledImageSize(QSize(16, 16), c.From, c.To), c.Image);
        EXPECT_EQ(IsRescaleNeeded(c.From, c.To), c.Image != QSize(16, 16));
        EXPECT_EQ(RescaledItemHeight(16, c.From, c.To), c.ItemHeight);
    }
}

// Right and bottom corners lie just outside the control; a control
// without parent keeps its own position.
TEST(PlacementTest, ControlCorners)
{
    const QRect bounds(10, 20, 30, 40);
    const TControlGeometry child{bounds, QPoint(100, 200)};
    const TControlGeometry top{bounds, std::nullopt};
    // The parent's origin is added to the bounds: 100 + 10 and 200 + 20. The right corner is 110 +
    // 30 = 140, one more than QRect::right() would give.
    EXPECT_EQ(ControlTopLeft(child), QPoint(110, 220));
    EXPECT_EQ(ControlBottomLeft(child), QPoint(110, 260));
    EXPECT_EQ(ControlTopRight(child), QPoint(140, 220));
    EXPECT_EQ(ControlBottomRight(child), QPoint(140, 260));
    EXPECT_EQ(ControlTopLeft(top), QPoint(10, 20));
    EXPECT_EQ(ControlBottomRight(top), QPoint(40, 60));

    const QPoint offset(3, -4);
    EXPECT_EQ(ControlTopLeftOffset(child, offset), QPoint(113, 216));
    EXPECT_EQ(ControlBottomLeftOffset(child, offset), QPoint(113, 256));
    EXPECT_EQ(ControlBottomLeftOffsetXY(child, 3, -4), QPoint(113, 256));
    EXPECT_EQ(ControlTopRightOffset(child, offset), QPoint(143, 216));
    EXPECT_EQ(ControlTopRightOffsetXY(child, 3, -4), QPoint(143, 216));
    EXPECT_EQ(ControlBottomRightOffset(top, offset), QPoint(43, 56));
}

TEST(PlacementTest, CountTextLines)
{
    struct TCase {
        const char *Text;
        int Lines;
    };
    // Only the pair \r\n separates lines; a lone \n or \r does not. A trailing pair opens one
    // more, empty line, and an empty text still counts as one.
    const TCase cases[] = {
        {"", 1}, {"a", 1}, {"a\r\nb", 2}, {"a\r\n", 2}, {"a\nb\rc", 1}, {"\r\n\r\n", 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(CountTextLines(QString::fromLatin1(c.Text)), c.Lines);
    }
}

TEST(PlacementTest, TextWidthsAndSize)
{
    const QString text = QStringLiteral("ab\r\nabcde\r\nabc");
    EXPECT_EQ(MultiLineTextWidth(text, TenPerChar), 50);
    EXPECT_EQ(MultiLineTextSize(text, TenPerChar, 13), QSize(50, 39));
    // An empty text has no width but keeps the height of one line.
    EXPECT_EQ(MultiLineTextSize(QString(), TenPerChar, 13), QSize(0, 13));
    EXPECT_EQ(StringsMaxTextWidth({QStringLiteral("abc"), QStringLiteral("a"), QStringLiteral("abcd")},
                                  TenPerChar),
              40);
    EXPECT_EQ(StringsMaxTextWidth({}, TenPerChar), 0);
}

TEST(PlacementTest, ShortenTextToWidth)
{
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    struct TCase {
        QString Text;
        int MaxWidth;
        QString Expected;
    };
    // At least three characters stay in front of the dots, even if the result is too wide:
    // "abc..." takes 60 px and is returned for 50. At 79 px "abcd..." (70 px) fits and "abcde..."
    // (80 px) does not. With the surrogate pair, 85 px would have room for one more unit, but that
    // is half a character, so the cut falls back to "abcd...".
    const TCase cases[] = {
        {QStringLiteral("abc"), 0, QStringLiteral("abc")},
        {QStringLiteral("abc"), 1000, QStringLiteral("abc")},
        {QStringLiteral("abcdefgh"), 50, QStringLiteral("abc...")},
        {QStringLiteral("abcdefgh"), 60, QStringLiteral("abc...")},
        {QStringLiteral("abcdefgh"), 61, QStringLiteral("abc...")},
        {QStringLiteral("abcdefgh"), 79, QStringLiteral("abcd...")},
        {QStringLiteral("abcdefgh"), 80, QStringLiteral("abcdefgh")},
        // A short text that would fit still gets "..." when "abc..." does not.
        {QStringLiteral("abcd"), 45, QStringLiteral("abc...")},
        {QStringLiteral("abcd"), 65, QStringLiteral("abcd")},
        // A cut never splits a surrogate pair.
        {QStringLiteral("abcd") + face + QStringLiteral("efgh"), 85, QStringLiteral("abcd...")},
        {QStringLiteral("abcd") + face + QStringLiteral("efgh"), 90, QStringLiteral("abcd") + face + QStringLiteral("...")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Text.toStdString() << " in " << c.MaxWidth);
        EXPECT_EQ(ShortenTextToWidth(c.Text, c.MaxWidth, TenPerChar), c.Expected);
    }
}

// Only masks count, never the descriptions; no match gives the last pair.
TEST(PlacementTest, FilterIndexOfMask)
{
    const QString filter = QStringLiteral("Text files|*.txt|Log files|*.log|All files|*.*");
    struct TCase {
        const char *Text;
        int Index;
    };
    // The index counts description and mask pairs from 1, and case is ignored. "files" occurs only
    // in descriptions and so falls to the last pair; "*." is part of each mask, and the first
    // match wins.
    const TCase cases[] = {
        {"txt", 1}, {"LOG", 2}, {"zip", 3}, {"files", 3}, {"*.", 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FilterIndexOfMask(filter, QString::fromLatin1(c.Text)), c.Index);
    }
    // An empty filter has no last pair to fall back on, so the index is 0.
    EXPECT_EQ(FilterIndexOfMask(QString(), QStringLiteral("txt")), 0);
}
