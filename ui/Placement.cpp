/*
 * Calculates where windows go and how large things become: it scales lengths between DPI values,
 * keeps frames inside a monitor's work area, finds the screen corners of controls and measures or
 * shortens text. The functions keep no state; monitors, geometry and the text measuring function
 * all come from the caller. Scaling ends in MulDiv, and frame placement starts with
 * MonitorNearestPoint, whose -1 for an empty monitor list each caller handles itself.
 */
#include "ui/Placement.h"
#include "ui/ScreenFit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vl {

namespace {

const QString Ellipsis = QStringLiteral("...");
const QString LineBreak = QStringLiteral("\r\n");

// Squared distance from P to the nearest pixel of R.
qint64 DistanceSquared(const QRect &R, QPoint P)
{
    // QRect::right() and bottom() are the last pixels inside, so a point within R gives 0 on both
    // axes. The squares are taken in 64 bits, and no root is needed because distances are only
    // compared.
    const qint64 dx = P.x() < R.left() ? R.left() - P.x() : (P.x() > R.right() ? P.x() - R.right() : 0);
    const qint64 dy = P.y() < R.top() ? R.top() - P.y() : (P.y() > R.bottom() ? P.y() - R.bottom() : 0);
    return dx * dx + dy * dy;
}

// The first N characters, not ending inside a surrogate pair.
QString HeadOf(const QString &Text, qsizetype N)
{
    // Cutting between the halves of a surrogate pair would leave an invalid character, so the
    // result may be one unit shorter than N.
    if (N > 0 && N < Text.size() && Text.at(N - 1).isHighSurrogate())
        --N;
    return Text.left(N);
}

QPoint ToScreen(const TControlGeometry &Control, QPoint P)
{
    // A control without a parent origin has its bounds in screen coordinates already.
    return Control.ParentClientOrigin ? P + *Control.ParentClientOrigin : P;
}

QPoint TopLeftOf(const QRect &R) { return R.topLeft(); }
// The corners are built from the sizes because QRect::bottom() and right() lie one pixel further
// in. A control at y = 10 with height 20 has its lower corner at 30, so a form placed there
// touches it without overlap.
QPoint BottomLeftOf(const QRect &R) { return {R.x(), R.y() + R.height()}; }
QPoint TopRightOf(const QRect &R) { return {R.x() + R.width(), R.y()}; }
QPoint BottomRightOf(const QRect &R) { return {R.x() + R.width(), R.y() + R.height()}; }

} // namespace

// The result is -1 for a zero denominator or one that doesn't fit an int, which can't be told from
// a true -1.
int MulDiv(int Number, int Numerator, int Denominator)
{
    if (Denominator == 0)
        return -1;
    // The product is formed in 64 bits, and signs are taken off before rounding so that both
    // directions behave alike: 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3.
    const int64_t product = int64_t(Number) * Numerator;
    const int64_t divisor = Denominator < 0 ? -int64_t(Denominator) : int64_t(Denominator);
    const int64_t magnitude = product < 0 ? -product : product;
    // Round half away from zero.
    const int64_t quotient = (magnitude + divisor / 2) / divisor;
    const int64_t result = (product < 0) != (Denominator < 0) ? -quotient : quotient;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
        return -1;
    return int(result);
}

int MonitorNearestPoint(const TMonitorList &Monitors, QPoint APoint)
{
    int best = -1;
    qint64 bestDistance = 0;
    for (int i = 0; i < Monitors.size(); ++i) {
        const qint64 d = DistanceSquared(Monitors[i].WorkArea, APoint);
        // The strict comparison keeps the first of several equally near monitors.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int ScaleToMonitorDpi(int Value, const TMonitorArea &Monitor)
{
    return MulDiv(Value, Monitor.Dpi, DesignDpi);
}

int ScaleToFormDpi(int Value, int FormDpi)
{
    return MulDiv(Value, FormDpi, DesignDpi);
}

QPoint ScalePointToFormDpi(int X, int Y, int FormDpi)
{
    return {ScaleToFormDpi(X, FormDpi), ScaleToFormDpi(Y, FormDpi)};
}

QPoint ScalePointToFormDpi(QPoint P, int FormDpi)
{
    return ScalePointToFormDpi(P.x(), P.y(), FormDpi);
}

// Only growth by 20 per cent or more counts, and the fraction is dropped: from 96 to 115 is 119
// and gives false, from 96 to 120 is 125 and gives true. A smaller target DPI always gives false.
bool IsRescaleNeeded(int FromDpi, int ToDpi)
{
    // A DPI of 0 or less is no DPI: nothing to rescale.
    return FromDpi > 0 && ToDpi > 0 && int64_t(ToDpi) * 100 / FromDpi >= 120;
}

QSize RescaledImageSize(QSize Size, int FromDpi, int ToDpi)
{
    if (!IsRescaleNeeded(FromDpi, ToDpi))
        return Size;
    return {MulDiv(Size.width(), ToDpi, FromDpi), MulDiv(Size.height(), ToDpi, FromDpi)};
}

int RescaledItemHeight(int ItemHeight, int FromDpi, int ToDpi)
{
    // Unlike images, item heights follow every DPI change, also a small or downward one: 20 from
    // 144 to 96 gives 13.
    if (FromDpi <= 0 || ToDpi <= 0)
        return ItemHeight;
    return MulDiv(ItemHeight, ToDpi, FromDpi);
}

void KeepInWorkArea(const TMonitorList &Monitors, int &Left, int &Top, int Width, int Height)
{
    // The monitor is chosen by the window's top left corner, while FitFrameToWorkArea goes by the
    // centre.
    const int index = MonitorNearestPoint(Monitors, QPoint(Left, Top));
    if (index < 0)
        return;
    const TMonitorArea &monitor = Monitors[index];
    const QRect &area = monitor.WorkArea;
    const int m20 = ScaleToMonitorDpi(20, monitor);
    const int m30 = ScaleToMonitorDpi(30, monitor);
    // Edges are exclusive: a window of the work area's full width fits.
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();
    // The right edge is handled before the left so that an oversized window keeps its left side
    // visible. In an area from 0 to 1000 with a margin of 20, a width of 300 at 800 moves to 680;
    // a width of 990 at 50 first moves to -10 and then to 20. Top and bottom follow the same
    // order.
    if (Left + Width > areaRight)
        Left = areaRight - Width - m20;
    if (Left < area.left())
        Left = area.left() + m20;
    if (Top + Height > areaBottom)
        Top = areaBottom - Height - m30;
    if (Top < area.top())
        Top = area.top() + m20;
}

QPoint KeepFormInWorkArea(const TMonitorList &Monitors, const QRect &Frame)
{
    int left = Frame.x();
    int top = Frame.y();
    KeepInWorkArea(Monitors, left, top, Frame.width(), Frame.height());
    return {left, top};
}

QRect FitFrameToWorkArea(const TMonitorList &Monitors, const QRect &Frame)
{
    const int index = MonitorNearestPoint(Monitors, Frame.center());
    if (index < 0)
        return Frame;
    const QRect &area = Monitors[index].WorkArea;
    // The size is cut down first, which keeps the upper bound of each clamp below from falling
    // under the lower one, as std::clamp requires. No margin is added here.
    const int width = std::min(Frame.width(), area.width());
    const int height = std::min(Frame.height(), area.height());
    const int left = std::clamp(Frame.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(Frame.top(), area.top(), area.top() + area.height() - height);
    return {left, top, width, height};
}

QRect CentreFrameInWorkArea(const TMonitorList &Monitors, QPoint ANear, QSize FrameSize)
{
    const int index = MonitorNearestPoint(Monitors, ANear);
    // Without monitors the area is an empty rectangle at ANear, so the frame keeps its size and is
    // centred on that point: 200 x 100 at (500, 400) starts at (400, 350).
    const QRect area = index < 0 ? QRect(ANear, QSize(0, 0)) : Monitors[index].WorkArea;
    const QSize size = index < 0 ? FrameSize : FrameSize.boundedTo(area.size());
    // Halves of odd differences go to the right and bottom.
    return {area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
            size.width(), size.height()};
}

std::optional<QPoint> PlaceFormAt(const TMonitorList &Monitors, QSize FormSize, QPoint APos,
                                  bool Above)
{
    // A negative coordinate stands for no position, and the caller has to place the form itself.
    if (APos.x() < 0 || APos.y() < 0)
        return std::nullopt;
    int left = APos.x();
    // With Above, the form's lower edge lies on APos, unless KeepInWorkArea then moves it.
    int top = Above ? APos.y() - FormSize.height() : APos.y();
    KeepInWorkArea(Monitors, left, top, FormSize.width(), FormSize.height());
    return QPoint(left, top);
}

QPoint ControlTopLeft(const TControlGeometry &Control)
{
    return ToScreen(Control, TopLeftOf(Control.Bounds));
}

QPoint ControlTopLeftOffset(const TControlGeometry &Control, QPoint Offset)
{
    // The offset is added as it is; a caller that wants it to follow the DPI scales it beforehand.
    return ControlTopLeft(Control) + Offset;
}

QPoint ControlBottomLeft(const TControlGeometry &Control)
{
    return ToScreen(Control, BottomLeftOf(Control.Bounds));
}

QPoint ControlBottomLeftOffset(const TControlGeometry &Control, QPoint Offset)
{
    return ControlBottomLeft(Control) + Offset;
}

QPoint ControlBottomLeftOffsetXY(const TControlGeometry &Control, int X, int Y)
{
    return ControlBottomLeftOffset(Control, QPoint(X, Y));
}

QPoint ControlTopRight(const TControlGeometry &Control)
{
    return ToScreen(Control, TopRightOf(Control.Bounds));
}

QPoint ControlTopRightOffset(const TControlGeometry &Control, QPoint Offset)
{
    return ControlTopRight(Control) + Offset;
}

QPoint ControlTopRightOffsetXY(const TControlGeometry &Control, int X, int Y)
{
    return ControlTopRightOffset(Control, QPoint(X, Y));
}

QPoint ControlBottomRight(const TControlGeometry &Control)
{
    return ToScreen(Control, BottomRightOf(Control.Bounds));
}

QPoint ControlBottomRightOffset(const TControlGeometry &Control, QPoint Offset)
{
    return ControlBottomRight(Control) + Offset;
}

int CountTextLines(const QString &Text)
{
    // Only CR LF counts as a break. An empty text is one line, and a break at the end adds an
    // empty one.
    return 1 + int(Text.count(LineBreak));
}

int MultiLineTextWidth(const QString &Text, const TTextWidthFunc &TextWidth)
{
    int widest = 0;
    // The split keeps empty parts, so the lines measured here are the ones CountTextLines counts.
    for (const QString &line : Text.split(LineBreak))
        widest = std::max(widest, TextWidth(line));
    return widest;
}

int StringsMaxTextWidth(const QStringList &Strings, const TTextWidthFunc &TextWidth)
{
    int widest = 0;
    for (const QString &s : Strings)
        widest = std::max(widest, TextWidth(s));
    return widest;
}

QSize MultiLineTextSize(const QString &Text, const TTextWidthFunc &TextWidth, int LineHeight)
{
    return {MultiLineTextWidth(Text, TextWidth), LineHeight * CountTextLines(Text)};
}

QString ShortenTextToWidth(const QString &Text, int MaxWidth, const TTextWidthFunc &TextWidth)
{
    // Texts of up to 3 characters come back unchanged, whatever their width.
    if (Text.size() <= 3)
        return Text;
    // This form is returned even when it is wider than MaxWidth, so the result is not certain to
    // fit.
    const QString shortest = HeadOf(Text, 3) + Ellipsis;
    if (TextWidth(shortest) >= MaxWidth)
        return shortest;
    if (TextWidth(Text) <= MaxWidth)
        return Text;
    // Ends at 3 characters at the latest, since those fit with "...".
    QString s = Text;
    // One character goes per round and the text is measured again, so kerning is respected. At a
    // width of 1 per character and a MaxWidth of 8, "abcdefghij" becomes "abcde...".
    do
        s = HeadOf(s, s.size() - 1);
    while (s.size() > 3 && TextWidth(s + Ellipsis) > MaxWidth);
    return s + Ellipsis;
}

int FilterIndexOfMask(const QString &Filter, const QString &Text)
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    // The filter alternates names and masks, and a last name without a mask is ignored. The result
    // counts from 1: in "Zip|*.zip|All|*.*", "*.ZIP" gives 1, while "*.rar" is not found and gives
    // the last pair, 2. A filter without pairs gives 0.
    const int pairs = int(parts.size() / 2);
    for (int i = 0; i < pairs; ++i) {
        if (parts[2 * i + 1].contains(Text, Qt::CaseInsensitive))
            return i + 1;
    }
    return pairs;
}

} // namespace vl
