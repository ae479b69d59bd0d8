#include "ui/qt/QtPlacement.h"
#include "ui/qt/QtScreenFit.h"
#include "ui/ScreenFit.h"

#include "ui/qt/QtStyles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace vl {

namespace {

TTextWidthFunc WidthIn(const QFont &AFont)
{
    return [metrics = QFontMetrics(AFont)](const QString &text) { return metrics.horizontalAdvance(text); };
}

} // namespace

TControlGeometry WidgetGeometry(const QWidget *AWidget)
{
    TControlGeometry geometry;
    geometry.Bounds = AWidget->geometry();
    if (!AWidget->isWindow() && AWidget->parentWidget())
        geometry.ParentClientOrigin = AWidget->parentWidget()->mapToGlobal(QPoint(0, 0));
    else
        geometry.Bounds = AWidget->frameGeometry();
    return geometry;
}

namespace {

// The scroll area a window's page moves into when its layout needs more
// room than the work area has.
const char kScrollPageName[] = "ScreenFitScrollArea";

// Asks for the room its page wants, so a window whose page scrolls still
// opens as large as the screen allows.
class TPageScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        const QWidget *page = widget();
        if (!page)
            return QScrollArea::sizeHint();
        const int frameSize = 2 * frameWidth();
        return page->sizeHint().expandedTo(page->minimumSizeHint()) + QSize(frameSize, frameSize);
    }
};

bool HoldsButton(const QLayout *ALayout)
{
    for (int i = 0; i < ALayout->count(); ++i) {
        QLayoutItem *item = ALayout->itemAt(i);
        if (qobject_cast<const QAbstractButton *>(item->widget()))
            return true;
        if (item->layout() && HoldsButton(item->layout()))
            return true;
    }
    return false;
}

// A widget moved to another parent is hidden until the event loop shows
// it again; in a window already shown it shows at once, unless it was
// hidden on purpose.
void ShowIfNotHidden(QWidget *AWidget)
{
    if (!(AWidget->isHidden() && AWidget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        AWidget->show();
}

void ShowLayoutWidgets(QLayout *ALayout)
{
    for (int i = 0; i < ALayout->count(); ++i) {
        QLayoutItem *item = ALayout->itemAt(i);
        if (item->widget())
            ShowIfNotHidden(item->widget());
        else if (item->layout())
            ShowLayoutWidgets(item->layout());
    }
}

// Moves AForm's page (its layout with every control, less a closing row
// of buttons, which stays in view below) into a scroll area, so the window
// can get smaller than its page. The controls keep their names, order and
// sizes. False when the window has no layout of its own to move or was
// moved before.
bool ScrollPageContent(QWidget *AForm)
{
    QLayout *content = AForm->layout();
    if (!content || qobject_cast<QMainWindow *>(AForm)
        || AForm->findChild<QScrollArea *>(QLatin1String(kScrollPageName), Qt::FindDirectChildrenOnly))
        return false;
    const QMargins margins = content->contentsMargins();
    QLayout *buttons = nullptr;
    auto *box = qobject_cast<QBoxLayout *>(content);
    if (box && box->direction() == QBoxLayout::TopToBottom && box->count() > 1) {
        QLayout *last = box->itemAt(box->count() - 1)->layout();
        if (last && HoldsButton(last))
            buttons = last;
    }
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ScreenFitPage"));
    // Takes the layout off the window together with its widgets.
    page->setLayout(content);
    auto *scroll = new TPageScrollArea(AForm);
    scroll->setObjectName(QLatin1String(kScrollPageName));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    auto *outer = new QVBoxLayout(AForm);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroll, 1);
    if (buttons) {
        const int spacing = box->spacing();
        box->takeAt(box->count() - 1);
        buttons->setParent(nullptr);
        content->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
        buttons->setContentsMargins(margins.left(), std::max(0, spacing), margins.right(), margins.bottom());
        outer->addLayout(buttons);
    }
    if (AForm->isVisible()) {
        ShowIfNotHidden(scroll);
        if (buttons)
            ShowLayoutWidgets(buttons);
    }
    outer->activate();
    return true;
}

} // namespace

void FitWindowToScreen(QWidget *AForm)
{
    FitWindowToScreen(AForm, CurrentMonitors());
}

namespace {

// The frame around AForm's client area and where its place lies. Until the
// window manager has framed the window its frame is unknown: room for a
// title bar and borders (a grip at the bottom) keeps the title bar and the
// bottom edge on the screen. The window manager puts that frame around the
// client area where the window asks for it, so the title bar lies above
// the window's place (ClientOffset); once framed, a window's place is its
// frame's. A window without a frame has none, whatever the window system
// says: while the window manager is still catching up with a window that
// grew, the frame it reports can be that of the smaller window, which would
// make the window's margins negative.
struct TWindowFrame {
    QMargins Margins;
    QPoint ClientOffset;
};

TWindowFrame FrameOf(const QWidget *AForm)
{
    if (AForm->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    const QMargins known(AForm->geometry().left() - AForm->frameGeometry().left(),
                         AForm->geometry().top() - AForm->frameGeometry().top(),
                         AForm->frameGeometry().right() - AForm->geometry().right(),
                         AForm->frameGeometry().bottom() - AForm->geometry().bottom());
    const bool plausible = known.left() >= 0 && known.top() >= 0 && known.right() >= 0 && known.bottom() >= 0;
    if (!known.isNull() && plausible)
        return {known, QPoint()};
    const QMargins expected(4, 30, 4, 8);
    return {expected, QPoint(expected.left(), expected.top())};
}

} // namespace

QSize WindowFrameSize(const QWidget *AForm)
{
    return AForm->size().grownBy(FrameOf(AForm).Margins);
}

void MoveFrameTo(QWidget *AForm, QPoint AFrameTopLeft)
{
    const QPoint place = AFrameTopLeft + FrameOf(AForm).ClientOffset;
    if (place != AForm->pos())
        AForm->move(place);
    FitWindowToScreen(AForm);
}

void CentreWindowOnScreen(QWidget *AForm)
{
    const QScreen *screen = AForm->screen() ? AForm->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Only the monitor the window shows on counts.
    const TMonitorList monitors{{screen->availableGeometry(), DesignDpi}};
    const QRect centred = CentreFrameInWorkArea(monitors, screen->availableGeometry().center(), WindowFrameSize(AForm));
    const QPoint place = centred.topLeft() + FrameOf(AForm).ClientOffset;
    if (place != AForm->pos())
        AForm->move(place);
    FitWindowToScreen(AForm, monitors);
}

void FitWindowToScreen(QWidget *AForm, const TMonitorList &AMonitors)
{
    const auto [frame, clientOffset] = FrameOf(AForm);
    // A page that needs more than the work area scrolls inside the window,
    // which keeps the size it was to open at, with room for the scroll
    // bars; the screen bounds it below.
    const QSize least = AForm->minimumSizeHint().expandedTo(AForm->minimumSize()).grownBy(frame);
    if (FitFrameToWorkArea(AMonitors, QRect(AForm->pos() - clientOffset, least)).size() != least) {
        const QSize wanted = AForm->testAttribute(Qt::WA_Resized) ? AForm->size() : AForm->sizeHint();
        if (ScrollPageContent(AForm)) {
            const int bar = AForm->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, AForm);
            AForm->resize(wanted + QSize(bar, bar));
        }
    }
    const QRect outer(AForm->pos() - clientOffset, AForm->size().grownBy(frame));
    const QRect fitted = FitFrameToWorkArea(AMonitors, outer);
    const QSize client = fitted.size().shrunkBy(frame).expandedTo(AForm->minimumSize());
    if (client != AForm->size())
        AForm->resize(client);
    // A window whose layout cannot shrink that far keeps its title bar at
    // the top left of the work area.
    const QPoint place =
        FitFrameToWorkArea(AMonitors, QRect(fitted.topLeft(), AForm->size().grownBy(frame))).topLeft() + clientOffset;
    if (place != AForm->pos())
        AForm->move(place);
}

void KeepFormInWorkArea(QWidget *AForm)
{
    FitWindowToScreen(AForm);
    // Only a window that must move is moved: a place already kept stays
    // as it was set (a client area's corner stays one).
    const QPoint kept = KeepFormInWorkArea(CurrentMonitors(), AForm->frameGeometry());
    if (kept != AForm->pos())
        AForm->move(kept);
}

void ApplyFirstSize(QWidget *AForm)
{
    if (AForm->testAttribute(Qt::WA_Resized))
        AForm->resize(AForm->size().expandedTo(AForm->sizeHint()).boundedTo(AForm->maximumSize()));
    else
        AForm->adjustSize();
}

void CenterOnMainWindow(QWidget *AForm)
{
    const QWidget *anchor = AForm->parentWidget() ? AForm->parentWidget()->window() : QApplication::activeWindow();
    if (anchor == AForm)
        anchor = nullptr;
    QRect area;
    if (anchor && anchor->isVisible())
        area = anchor->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    const QSize size = AForm->frameGeometry().size();
    AForm->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void PlaceFormAt(QWidget *AForm, QPoint APos, bool Above)
{
    // A window that was given a size (a remembered one) keeps it.
    if (!AForm->testAttribute(Qt::WA_Resized))
        AForm->adjustSize();
    const std::optional<QPoint> place = PlaceFormAt(CurrentMonitors(), AForm->frameGeometry().size(), APos, Above);
    if (place)
        AForm->move(*place);
    else
        CenterOnMainWindow(AForm);
    FitWindowToScreen(AForm);
}

QPoint CursorPosition()
{
    return QCursor::pos();
}

QPoint CursorPositionOffset(QPoint Offset)
{
    return QCursor::pos() + Offset;
}

int FontTextWidth(const QString &Text, const QFont &AFont)
{
    return QFontMetrics(AFont).horizontalAdvance(Text);
}

int MultiLineFontTextWidth(const QString &Text, const QFont &AFont)
{
    return MultiLineTextWidth(Text, WidthIn(AFont));
}

int StringsMaxTextWidth(const QStringList &Strings, const QFont &AFont)
{
    return StringsMaxTextWidth(Strings, WidthIn(AFont));
}

QSize MultiLineTextSize(const QString &Text, const QFont &AFont)
{
    const QFontMetrics metrics(AFont);
    return MultiLineTextSize(Text, WidthIn(AFont), metrics.boundingRect(QStringLiteral("X")).height());
}

QString ShortenTextToWidth(const QString &Text, int MaxWidth, const QFont &AFont)
{
    return ShortenTextToWidth(Text, MaxWidth, WidthIn(AFont));
}

void SetReadOnlyTabStops(QWidget *AParent, bool AValue)
{
    const Qt::FocusPolicy policy = AValue ? Qt::TabFocus : Qt::NoFocus;
    for (QLabel *label : AParent->findChildren<QLabel *>())
        label->setFocusPolicy(policy);
    for (QLineEdit *edit : AParent->findChildren<QLineEdit *>())
        if (edit->isReadOnly())
            edit->setFocusPolicy(AValue ? Qt::StrongFocus : Qt::NoFocus);
}

void FitClientToButton(QWidget *AForm, const QAbstractButton *AButton, int Margin)
{
    const QRect r = AButton->geometry();
    AForm->resize(r.right() + 1 + Margin, r.bottom() + 1 + Margin);
}

void FitClientWidthToButton(QWidget *AForm, const QAbstractButton *AButton, int Margin)
{
    AForm->resize(AButton->geometry().right() + 1 + Margin, AForm->height());
}

} // namespace vl
