#include "ui/qt/QtStyles.h"
#include "ui/qt/ReadableColours.h"
#include "ui/qt/StyleOutlines.h"

#include "core/MessageService.h"
#include "core/Translate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMetaEnum>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

bool IsDarkName(const QString &AName)
{
    return AName.startsWith(QStringLiteral("Fusion"), Qt::CaseInsensitive);
}

// AColour with its lightness moved away from ABack in steps until it
// stands out ALeast:1, black or white where no step does.
QColor Reaching(const QColor &AColour, const QColor &ABack, double ALeast)
{
    const bool darkBack = RelativeLuminance(ABack) < 0.18;
    QColor colour = AColour.toHsl();
    for (int step = 0; step < 40 && ContrastRatio(colour, ABack) < ALeast; ++step) {
        const int lightness = colour.lightness();
        colour.setHsl(colour.hslHue(), colour.hslSaturation(),
                      darkBack ? std::min(255, lightness + 8) : std::max(0, lightness - 8));
    }
    if (ContrastRatio(colour, ABack) < ALeast)
        return darkBack ? QColor(Qt::white) : QColor(Qt::black);
    return colour.toRgb();
}

// A style as it draws, except that
// - the box of a check box and the ring of a radio button get an outline
//   that stands out 3:1 from the page: some styles draw it in a shade of
//   the page's own colour, which nearly hides an unchecked control;
// - the frame of a text field (also of an editable list box) gets that
//   outline too, so an empty field is seen;
// - a focused control gets a ring two pixels wide that stands out 3:1
//   from what it lies on (FocusRing): a faint tint or a one-pixel line in
//   a shade of the highlight is not seen in a dark style.
class TOutlinedStyle : public QProxyStyle {
public:
    explicit TOutlinedStyle(QStyle *ABase) : QProxyStyle(ABase) {}

    void drawPrimitive(PrimitiveElement AElement, const QStyleOption *AOption, QPainter *APainter,
                       const QWidget *AWidget) const override
    {
        if (AElement == PE_FrameFocusRect && AOption && APainter
            && !qobject_cast<const QAbstractItemView *>(AWidget)) {
            // Items of a list show the focus by their own selection.
            DrawFocusRing(AOption->rect, AOption->palette, APainter);
            return;
        }
        QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
        if (!AOption || !APainter || !(AOption->state & State_Enabled))
            return;
        if (AElement == PE_FrameLineEdit) {
            DrawFieldFrame(AOption->rect, AOption->palette, AOption->state & State_HasFocus, APainter);
            return;
        }
        const bool box = AElement == PE_IndicatorCheckBox;
        if (!box && AElement != PE_IndicatorRadioButton)
            return;
        APainter->save();
        APainter->setPen(QPen(ControlOutline(AOption->palette), 1));
        APainter->setBrush(Qt::NoBrush);
        if (box) {
            APainter->setRenderHint(QPainter::Antialiasing, false);
            APainter->drawRect(AOption->rect.adjusted(0, 0, -1, -1));
        } else {
            APainter->setRenderHint(QPainter::Antialiasing, true);
            APainter->drawEllipse(QRectF(AOption->rect).adjusted(1.5, 1.5, -1.5, -1.5));
        }
        APainter->restore();
    }

    void drawControl(ControlElement AElement, const QStyleOption *AOption, QPainter *APainter,
                     const QWidget *AWidget) const override
    {
        QProxyStyle::drawControl(AElement, AOption, APainter, AWidget);
        // A focused button: the ring along its edge, whatever the style
        // draws (some draw nothing until a key was pressed).
        if (AElement == CE_PushButton && AOption && APainter && (AOption->state & State_HasFocus)
            && (AOption->state & State_Enabled))
            DrawFocusRing(AOption->rect, AOption->palette, APainter);
    }

    void drawComplexControl(ComplexControl AControl, const QStyleOptionComplex *AOption, QPainter *APainter,
                            const QWidget *AWidget) const override
    {
        QProxyStyle::drawComplexControl(AControl, AOption, APainter, AWidget);
        if (!AOption || !APainter || !(AOption->state & State_Enabled))
            return;
        // An editable list box is a text field; a spin box always shows its
        // number, so the style's own frame does until it has the focus.
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(AOption);
        const bool focused = AOption->state & State_HasFocus;
        if (AControl == CC_ComboBox && combo && combo->editable && combo->frame)
            DrawFieldFrame(AOption->rect, AOption->palette, focused, APainter);
        else if ((AControl == CC_ComboBox || AControl == CC_SpinBox) && focused)
            DrawFocusRing(AOption->rect, AOption->palette, APainter, AControl == CC_SpinBox ? 3 : 2);
    }

private:
    // ALines lines wide, from ARect's edge inwards.
    static void DrawFocusRing(const QRect &ARect, const QPalette &APalette, QPainter *APainter, int ALines = 2)
    {
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing, false);
        APainter->setPen(QPen(FocusRing(APalette), 1));
        APainter->setBrush(Qt::NoBrush);
        for (int i = 0; i < ALines; ++i)
            APainter->drawRect(ARect.adjusted(i, i, -1 - i, -1 - i));
        APainter->restore();
    }

    // A field's frame: the outline, or the focus ring while focused (three
    // lines: the outer one takes the outline's place, the inner ones stand
    // on the field's own colour).
    static void DrawFieldFrame(const QRect &ARect, const QPalette &APalette, bool AFocused, QPainter *APainter)
    {
        if (AFocused) {
            DrawFocusRing(ARect, APalette, APainter, 3);
            return;
        }
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing, false);
        APainter->setPen(QPen(ControlOutline(APalette), 1));
        APainter->setBrush(Qt::NoBrush);
        APainter->drawRect(ARect.adjusted(0, 0, -1, -1));
        APainter->restore();
    }
};

// Makes the style called AName the application's, drawn with readable
// outlines; false where no such style exists.
bool UseOutlinedStyle(const QString &AName)
{
    QStyle *base = QStyleFactory::create(AName);
    if (!base)
        return false;
    QApplication::setStyle(new TOutlinedStyle(base));
    return true;
}

} // namespace

QString StyleName(const QStyle *AStyle)
{
    if (const auto *proxy = qobject_cast<const QProxyStyle *>(AStyle); proxy && proxy->baseStyle())
        return proxy->baseStyle()->name();
    return AStyle ? AStyle->name() : QString();
}

QColor ControlOutline(const QPalette &APalette)
{
    const QColor page = APalette.color(QPalette::Window);
    const QColor text = APalette.color(QPalette::WindowText);
    const QColor between((page.red() + text.red()) / 2, (page.green() + text.green()) / 2,
                         (page.blue() + text.blue()) / 2);
    return Reaching(between, page, 3);
}

QColor FocusRing(const QPalette &APalette)
{
    // Against the page, a field and a button: all of one kind (dark or
    // light), so each step moves the same way.
    QColor ring = APalette.color(QPalette::Highlight);
    for (const QColor &back :
         {APalette.color(QPalette::Window), APalette.color(QPalette::Base), APalette.color(QPalette::Button)})
        if (ContrastRatio(ring, back) < 3)
            ring = Reaching(ring, back, 3);
    return ring;
}

QPalette WithReadableSelection(QPalette APalette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = APalette.color(group, QPalette::HighlightedText);
        const QColor back = APalette.color(group, QPalette::Highlight);
        if (ContrastRatio(text, back) < 4.5)
            APalette.setColor(group, QPalette::Highlight, Reaching(back, text, 4.5));
    }
    return APalette;
}

TQtStyleManager::TQtStyleManager()
    : FStartStyle(StyleName(QApplication::style())),
      FStartPalette(QApplication::palette()),
      FActive(kSystemStyleName)
{
    // The styles' own pictures are dark glyphs: a dark palette would hide
    // them, also one the desktop switches to while the program runs.
    KeepButtonIconsReadable();
    // Outlines of check boxes and selected rows readable from the start.
    if (!qobject_cast<QProxyStyle *>(QApplication::style()) && !FStartStyle.isEmpty())
        UseOutlinedStyle(FStartStyle);
    const QPalette readable = WithReadableSelection(FStartPalette);
    if (readable != FStartPalette)
        QApplication::setPalette(readable);
}

bool TQtStyleManager::TrySetStyle(const QString &Name, QString &Error)
{
    if (Name.compare(kSystemStyleName, Qt::CaseInsensitive) == 0) {
        if (!FStartStyle.isEmpty() && !UseOutlinedStyle(FStartStyle))
            QApplication::setStyle(FStartStyle);
        QApplication::setPalette(WithReadableSelection(FStartPalette));
        FActive = kSystemStyleName;
        return true;
    }
    if (!IsDarkName(Name)) {
        Error = TrDomain(kDialogsDomain, "Unknown style: %1").arg(Name);
        return false;
    }
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) {
        Error = TrDomain(kDialogsDomain, "Style not available: %1").arg(Name);
        return false;
    }
    QApplication::setStyle(new TOutlinedStyle(fusion));
    QApplication::setPalette(MakeDarkPalette());
    FActive = Name;
    return true;
}

void TQtStyleManager::ShowStyleError(const QString &Message)
{
    ShowErrorBox(Message, 0);
}

QPalette MakeDarkPalette()
{
    QPalette palette;
    const QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    for (const TPaletteColor &entry : DarkPalette()) {
        bool ok = false;
        const int role = roles.keyToValue(entry.Role, &ok);
        if (!ok)
            continue;
        const QColor colour = ToQColor(entry.Color, palette);
        if (qstrcmp(entry.Group, "All") == 0) {
            palette.setColor(QPalette::ColorRole(role), colour);
        } else {
            const int group = groups.keyToValue(entry.Group, &ok);
            if (ok)
                palette.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role), colour);
        }
    }
    return WithReadableSelection(palette);
}


QColor ReadableOn(const QColor &AText, const QColor &ABack)
{
    // Lightness in steps towards white or black: black and white always
    // reach 4.5:1 on a background of the matching kind.
    return Reaching(AText, ABack, 4.5);
}

QColor ToQColor(TColor AColor, const QPalette &APalette)
{
    const uint32_t value = uint32_t(AColor);
    if ((value & 0xFF000000u) == 0)
        return QColor(int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF));
    switch (AColor) {
    case clWindow:
        return APalette.color(QPalette::Base);
    case clWindowText:
        return APalette.color(QPalette::Text);
    case clHighlight:
        return APalette.color(QPalette::Highlight);
    case clHighlightText:
        return APalette.color(QPalette::HighlightedText);
    case clBtnShadow:
        return APalette.color(QPalette::Dark);
    case clGrayText:
        return APalette.color(QPalette::Disabled, QPalette::Text);
    case clBtnText:
        return APalette.color(QPalette::ButtonText);
    case clBtnHighlight:
        return APalette.color(QPalette::Light);
    case clInfoText:
        return APalette.color(QPalette::ToolTipText);
    case clInfoBk:
        return APalette.color(QPalette::ToolTipBase);
    case clHotLight:
        return APalette.color(QPalette::Link);
    case clBtnFace:
    default:
        return APalette.color(QPalette::Button);
    }
}

TMonitorList CurrentMonitors()
{
    TMonitorList monitors;
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The primary screen first, as monitor lists start with it.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        monitors.append(TMonitorArea{primary->availableGeometry(), DesignDpi});
    for (QScreen *screen : screens)
        if (screen != QGuiApplication::primaryScreen())
            monitors.append(TMonitorArea{screen->availableGeometry(), DesignDpi});
    return monitors;
}

} // namespace vl
