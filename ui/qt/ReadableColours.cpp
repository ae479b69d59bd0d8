/*
 * Keeps coloured texts and button icons legible while the palette changes at run time. Texts get a
 * keeper object per widget, which filters that widget's events and recomputes the colour from the
 * inherited palette. Icons get an engine that compares its picture with the button face at each
 * drawing and recolours it if too little stands out. An event filter on the application wraps
 * button icons in that engine as the buttons are polished or painted. Both keepers are found again
 * by object name, so repeated calls do not stack them.
 */
#include "ui/qt/ReadableColours.h"

#include "ui/qt/QtStyles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vl {

double RelativeLuminance(const QColor &AColour)
{
    // Undoes the sRGB gamma of one channel, linear near black and a power curve above. The three
    // weights below add up to 1, so white gives 1. Alpha plays no part.
    const auto channel = [](double V) { return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(AColour.redF()) + 0.7152 * channel(AColour.greenF()) + 0.0722 * channel(AColour.blueF());
}

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = RelativeLuminance(A), b = RelativeLuminance(B);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

namespace {

const char kKeeperName[] = "ReadableTextKeeper";

// Lives as a child of its widget and watches it.
class TReadableTextKeeper : public QObject {
public:
    TReadableTextKeeper(QWidget *AWidget, TTextColourFunc AColour)
        : QObject(AWidget), FWidget(AWidget), FColour(std::move(AColour))
    {
        // KeeperOf finds the keeper by this name among the widget's direct children. Being a child
        // also means the keeper is deleted with its widget, so FWidget stays valid as long as the
        // keeper is in use.
        setObjectName(QLatin1String(kKeeperName));
        AWidget->installEventFilter(this);
    }

    void SetColour(TTextColourFunc AColour) { FColour = std::move(AColour); }

    void Apply()
    {
        // setPalette below sends a PaletteChange to the same widget, which comes back here through
        // eventFilter; the flag stops that recursion.
        if (FApplying || !FColour)
            return;
        FApplying = true;
        const QWidget *parent = FWidget->parentWidget();
        // The colour function must see the palette without this keeper's own colour. The widget's
        // palette already holds the colour set last time, so the parent's is used, or the
        // application's for a widget without a parent.
        const QPalette inherited = parent ? parent->palette() : QApplication::palette(FWidget);
        QPalette palette = FWidget->palette();
        const QColor back = palette.color(FWidget->backgroundRole());
        const QColor text = ReadableOn(FColour(inherited), back);
        // Setting the palette only when the colour differs spares the widget a needless round of
        // change events and repainting.
        if (palette.color(FWidget->foregroundRole()) != text) {
            palette.setColor(FWidget->foregroundRole(), text);
            FWidget->setPalette(palette);
        }
        FApplying = false;
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::StyleChange:
        case QEvent::ThemeChange:
        // A new parent can bring another inherited palette, so it counts like a change of style.
        case QEvent::ParentChange:
            Apply();
            break;
        default:
            break;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QWidget *FWidget;
    TTextColourFunc FColour;
    bool FApplying = false;
};

TReadableTextKeeper *KeeperOf(QWidget *AWidget)
{
    // Only a keeper takes that name; the class has no meta-object of its own.
    return static_cast<TReadableTextKeeper *>(
        AWidget->findChild<QObject *>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly));
}

// Draws its icon, or the icon's shape in the button text's colour where
// the icon would not stand out from the button's face.
class TReadableIconEngine : public QIconEngine {
public:
    explicit TReadableIconEngine(const QIcon &AIcon) : FIcon(AIcon) {}

    QIconEngine *clone() const override { return new TReadableIconEngine(FIcon); }
    QSize actualSize(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState) override
    {
        return FIcon.actualSize(ASize, AMode, AState);
    }
    QList<QSize> availableSizes(QIcon::Mode AMode, QIcon::State AState) override
    {
        return FIcon.availableSizes(AMode, AState);
    }
    void paint(QPainter *APainter, const QRect &ARect, QIcon::Mode AMode, QIcon::State AState) override
    {
        // Asks for device pixels, then draws them into the logical rectangle: a 16x16 rectangle on
        // a screen of ratio 2 gets a 32x32 picture and stays sharp.
        APainter->drawPixmap(ARect, pixmap(ARect.size() * APainter->device()->devicePixelRatio(), AMode, AState));
    }
    QPixmap pixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState) override
    {
        return scaledPixmap(ASize, AMode, AState, 1.0);
    }
    QPixmap scaledPixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState, qreal AScale) override
    {
        QPixmap drawn = FIcon.pixmap(ASize, AScale, AMode, AState);
        // An icon engine does not know which button it is drawn for, so the colours come from the
        // application's palette. Reading it at each call is what makes the icon follow a live
        // switch.
        const QPalette palette = QApplication::palette();
        const QColor face = palette.color(QPalette::Button);
        if (drawn.isNull() || StandsOut(drawn.toImage(), face))
            return drawn;
        // The shape in the colour of the button's text.
        QPixmap glyph(drawn.size());
        // With the same ratio as the source, the drawing at 0,0 below copies it pixel for pixel.
        glyph.setDevicePixelRatio(drawn.devicePixelRatio());
        // A new pixmap has undefined content. It must start fully transparent, because the alpha
        // left after drawing the icon becomes the shape of the glyph.
        glyph.fill(Qt::transparent);
        QPainter painter(&glyph);
        painter.drawPixmap(0, 0, drawn);
        // SourceIn keeps the alpha already drawn and replaces the colour, so the fill colours only
        // the icon's shape, soft edges included.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The painter counts in logical units, so the size must be too: a 32 pixel glyph at ratio
        // 2 is filled as 16 units.
        painter.fillRect(QRect(QPoint(), drawn.deviceIndependentSize().toSize()),
                         palette.color(AMode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                       QPalette::ButtonText));
        return glyph;
    }

private:
    // Whether at least a tenth of the picture's opaque pixels (its outline,
    // the mark on a coloured shape) stand out 3:1 from AFace.
    static bool StandsOut(const QImage &AImage, const QColor &AFace)
    {
        int opaque = 0, clear = 0;
        for (int y = 0; y < AImage.height(); ++y)
            for (int x = 0; x < AImage.width(); ++x) {
                QColor pixel = AImage.pixelColor(x, y);
                // Mostly transparent pixels, such as soft edges and shadows, count neither way.
                if (pixel.alpha() < 128)
                    continue;
                pixel.setAlpha(255);
                ++opaque;
                if (ContrastRatio(pixel, AFace) >= 3)
                    ++clear;
            }
        // Integer form of "a tenth": with 200 opaque pixels, 20 clear ones are enough and 19 are
        // not. A picture without opaque pixels counts as standing out, so it is drawn unchanged.
        return opaque == 0 || clear * 10 >= opaque;
    }

    QIcon FIcon;
};

// Watches the application's widgets: an icon given to a button is drawn
// readable at its next painting; a widget with a style sheet takes the
// colours of a new palette (the style sheet keeps those it was first
// shown with).
class TButtonIconKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // Handled once per window, for the window and the widgets below it, rather than for each
        // child that gets the event.
        if (AEvent->type() == QEvent::ApplicationPaletteChange)
            if (auto *widget = qobject_cast<QWidget *>(AWatched); widget && widget->isWindow()) {
                QList<QWidget *> widgets = widget->findChildren<QWidget *>();
                widgets << widget;
                for (QWidget *w : widgets)
                    if (!w->styleSheet().isEmpty()) {
                        // The palette it was polished with goes first:
                        // polishing again would bring it back.
                        w->style()->unpolish(w);
                        w->setPalette(QPalette());
                        w->style()->polish(w);
                    }
            }
        // Polish comes before a widget is first shown; Paint catches icons set later, since
        // setting an icon repaints the button.
        if (AEvent->type() == QEvent::Paint || AEvent->type() == QEvent::Polish) {
            if (auto *button = qobject_cast<QAbstractButton *>(AWatched); button && !button->icon().isNull()) {
                const QVariant kept = button->property(kKeptIconProperty);
                // The property holds the cache key of the wrapped icon. An equal key means the
                // button still has that icon; another key means it was given a new one, which is
                // wrapped in turn. Without this test each painting would wrap the icon again and
                // ask for another painting.
                if (!kept.isValid() || kept.toLongLong() != qint64(button->icon().cacheKey())) {
                    button->setIcon(ReadableIcon(button->icon()));
                    // The key is read back after setIcon, so it is the wrapper's and not that of
                    // the icon passed in.
                    button->setProperty(kKeptIconProperty, qint64(button->icon().cacheKey()));
                }
            }
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    static constexpr char kKeptIconProperty[] = "vlReadableIcon";
};

const char kIconKeeperName[] = "ButtonIconKeeper";

} // namespace

void KeepButtonIconsReadable()
{
    // Without an application object this does nothing, so a call made too early has to be
    // repeated. The named child shows that the filter is already installed.
    if (!qApp || qApp->findChild<QObject *>(QLatin1String(kIconKeeperName), Qt::FindDirectChildrenOnly))
        return;
    auto *keeper = new TButtonIconKeeper(qApp);
    keeper->setObjectName(QLatin1String(kIconKeeperName));
    qApp->installEventFilter(keeper);
}

QIcon ReadableIcon(const QIcon &AIcon)
{
    // A null icon stays null, so a test with isNull still tells that there is no picture. The
    // QIcon takes ownership of the engine.
    return AIcon.isNull() ? AIcon : QIcon(new TReadableIconEngine(AIcon));
}

void KeepTextReadable(QWidget *AWidget, TTextColourFunc AColour)
{
    TReadableTextKeeper *keeper = KeeperOf(AWidget);
    if (keeper)
        keeper->SetColour(std::move(AColour));
    else
        keeper = new TReadableTextKeeper(AWidget, std::move(AColour));
    // Applied at once for a new keeper and a replaced function alike, as neither causes an event
    // that would do it.
    keeper->Apply();
}

void RefreshReadableText(QWidget *AWidget)
{
    if (TReadableTextKeeper *keeper = KeeperOf(AWidget))
        keeper->Apply();
}

} // namespace vl
