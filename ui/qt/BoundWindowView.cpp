/*
 * Common base of window views whose widgets show control states. The binding helpers find a form's
 * buttons by name, bind them and record each widget under its state's address; the lookups for
 * widgets and screen places read that record. Closing runs the window's logic once and then tells
 * OnClosed. The form must be set up before the helpers run, since a missing button throws.
 */
#include "ui/qt/BoundWindowView.h"

#include "core/MessageService.h"
#include "ui/ControlState.h"
#include "ui/qt/QtPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace vl {

TBoundWindowView::TBoundWindowView(const TControlState &AForm, QWidget *AParent) : QWidget(AParent), FForm(AForm)
{
}

void TBoundWindowView::Keep(QWidget *AWidget, const TControlState &AState)
{
    // The key is the state's address, so the state must stay where it is while the view uses it.
    FWidgets.insert(&AState, AWidget);
}

void TBoundWindowView::BindCaptionButtons(std::initializer_list<TGlyphButton> AButtons)
{
    for (const TGlyphButton &b : AButtons) {
        auto *button = BindNamed<QPushButton>(this, b.Name, *b.State);
        button->setIcon(b.Glyph);
        Keep(button, *b.State);
    }
}

void TBoundWindowView::BindGlyphButtons(std::initializer_list<TGlyphButton> AButtons)
{
    for (const TGlyphButton &b : AButtons) {
        auto *button = BindNamed<QToolButton>(this, b.Name, *b.State);
        button->setIcon(b.Glyph);
        // Follows the binding, which set the hint alone as tool tip; GlyphOnly then fills in the
        // caption where the hint is empty.
        GlyphOnly(button, *b.State);
        Keep(button, *b.State);
    }
}

QWidget *TBoundWindowView::WidgetOf(const TControlState &AControl) const
{
    // The form's own state stands for the view itself and needs no Keep. A state that was not kept
    // gives null.
    if (&AControl == &FForm)
        return const_cast<TBoundWindowView *>(this);
    return FWidgets.value(&AControl);
}

QRect TBoundWindowView::ScreenRectOf(const TControlState &AControl) const
{
    const QWidget *widget = WidgetOf(AControl);
    // isVisible() is also false for a widget on a hidden page, so that gives an empty rectangle
    // too.
    if (!widget || !widget->isVisible())
        return QRect();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

void TBoundWindowView::InstallHelpKeys(const std::function<void()> &AHelp,
                                       const std::function<void(const QString &)> &AShowHint)
{
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [AHelp] { ShowErrorsOf(AHelp); });
    auto *hint = new QShortcut(QKeySequence(Qt::Key_F11), this);
    // The focus is asked for at each key press, not when the keys are installed.
    connect(hint, &QShortcut::activated, this,
            [this, AShowHint] { ShowErrorsOf([&] { AShowHint(HintOf(focusWidget())); }); });
}

void TBoundWindowView::PlaceAt(int ALeft, int ATop)
{
    // One negative value is enough to leave the window where it is: (-1, 200) moves nothing.
    if (ALeft < 0 || ATop < 0)
        return;
    // The client area's corner, as the window's place is read back: the
    // frame is not known before the window manager has framed the window.
    setGeometry(QRect(QPoint(ALeft, ATop), size()));
    KeepFormInWorkArea(this);
}

void TBoundWindowView::closeEvent(QCloseEvent *AEvent)
{
    if (FClosed) {
        AEvent->accept();
        return;
    }
    if (CommandRunning()) {
        AEvent->ignore();
        QApplication::beep();
        return;
    }
    ShowErrorsOf([this] { CloseLogic(); });
    FClosed = true;
    AEvent->accept();
    // Comes last, with FClosed already set, so a further close from within it is accepted at once.
    if (OnClosed)
        OnClosed();
}

void GlyphOnly(QToolButton *AButton, TButtonState &AState)
{
    AButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const auto show = [AButton, &AState] {
        // With no hint, a caption of "&Open" gives the tool tip "Open".
        AButton->setToolTip(AState.Hint().isEmpty() ? QString(AState.Caption()).remove(QLatin1Char('&'))
                                                    : AState.Hint());
    };
    show();
    ObserveState(AButton, AState, [show](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saHint || AAspect == TStateAspect::saCaption)
            show();
    });
}

QIcon ThemeIcon(const char *AName, QStyle::StandardPixmap AFallback)
{
    return QIcon::fromTheme(QString::fromLatin1(AName), StandardIcon(AFallback));
}

QIcon StandardIcon(QStyle::StandardPixmap AGlyph)
{
    return QApplication::style()->standardIcon(AGlyph);
}

} // namespace vl
