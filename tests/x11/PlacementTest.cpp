// Where windows open on a real X server with a window manager, on the
// smallest screen the programs are made for (1024 x 768), in German with
// the dark style: the window manager's frame and title bar included, each
// window lies whole on the screen's available area, at its own place.
#include "common/TestUtils.h"
#include "x11/X11Desktop.h"

#include <QProcess>
#include <QRect>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using namespace vl;
using namespace vl::test;

namespace {

// Where a window lay, as x11_placement_probe says.
struct TPlaced {
    QRect Frame;
    QRect Available;
};

QRect RectFrom(const QString &ALine)
{
    const QStringList n = ALine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return n.size() == 5 ? QRect(n[1].toInt(), n[2].toInt(), n[3].toInt(), n[4].toInt()) : QRect();
}

struct TPlacementCase {
    const char *Window;
    // Where the frame must lie on the available area, beyond lying on it.
    std::function<void(const TPlaced &)> Check;
};

void PrintTo(const TPlacementCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Window;
}

class PlacementOnX11 : public ::testing::TestWithParam<TPlacementCase> {
protected:
    static void SetUpTestSuite()
    {
        Desktop = std::make_unique<TX11Desktop>(MakeTempDir(QStringLiteral("env")), QSize(1024, 768));
        Failure = Desktop->Start();
    }
    static void TearDownTestSuite() { Desktop.reset(); }

    static TPlaced Probe(const QString &AWindow)
    {
        QProcess probe;
        QProcessEnvironment env = Desktop->Environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(VL_PLACEMENT_PROBE), {AWindow, QStringLiteral("de"), QStringLiteral("--dark")});
        EXPECT_TRUE(probe.waitForFinished(kJourneyWaitMs));
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        TPlaced placed;
        for (const QString &line : QString::fromLocal8Bit(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("frame ")))
                placed.Frame = RectFrom(line);
            else if (line.startsWith(QLatin1String("available ")))
                placed.Available = RectFrom(line);
        }
        return placed;
    }

    static inline std::unique_ptr<TX11Desktop> Desktop;
    static inline QString Failure;
};

QString Shown(const QRect &ARect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(ARect.width()).arg(ARect.height()).arg(ARect.x()).arg(ARect.y());
}

TEST_P(PlacementOnX11, WindowLiesWholeOnTheScreenAtItsPlace)
{
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString();
    const TPlaced placed = Probe(QString::fromLatin1(GetParam().Window));
    ASSERT_FALSE(placed.Frame.isEmpty());
    ASSERT_EQ(placed.Available.size(), QSize(1024, 768));
    EXPECT_TRUE(placed.Available.contains(placed.Frame))
        << Shown(placed.Frame).toStdString() << " on " << Shown(placed.Available).toStdString();
    GetParam().Check(placed);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PlacementOnX11,
    ::testing::Values(
        // In the middle of the screen, with the labels that come after it.
        TPlacementCase{"start",
                       [](const TPlaced &P) {
                           const QPoint off = P.Frame.center() - P.Available.center();
                           EXPECT_LE(off.manhattanLength(), 2) << Shown(P.Frame).toStdString();
                       }},
        // In the top right corner, its title bar below the screen's top
        // (as near it as the title bar's height, not known before the
        // window manager frames the window, lets it).
        TPlacementCase{"errorlist",
                       [](const TPlaced &P) {
                           EXPECT_GE(P.Frame.right(), P.Available.right() - 10) << Shown(P.Frame).toStdString();
                           EXPECT_LE(P.Frame.top(), P.Available.top() + 35) << Shown(P.Frame).toStdString();
                       }},
        TPlacementCase{"starter", [](const TPlaced &) {}}),
    [](const ::testing::TestParamInfo<TPlacementCase> &AInfo) { return std::string(AInfo.param.Window); });

} // namespace
