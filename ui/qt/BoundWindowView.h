// The shared side of a small program's main window view (VlStarter,
// Morvane): every widget bound to a control state of the window's logic is
// kept by that state, so hints (F11) and screen places can be found for a
// control; F1 and F11 go to the logic; the stored place is applied inside
// the work area; and the window closes once, never under a running
// command.
#pragma once

#include "ui/qt/Binding.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QStyle>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QToolButton;

namespace vl {

class TButtonState;
class TControlState;

class TBoundWindowView : public QWidget {
public:
    // The hint F11 shows for AWidget (BoundControlHint).
    QString HintOf(const QWidget *AWidget) const { return BoundControlHint(this, FWidgets, AWidget); }
    // Where a control's widget is on the screen (empty: not shown).
    QRect ScreenRectOf(const TControlState &AControl) const;
    // The widget showing AControl (nullptr: none); the window itself for
    // the form's own state.
    QWidget *WidgetOf(const TControlState &AControl) const;
    // True once the logic has been told that the window closes.
    bool Closed() const { return FClosed; }
    // Called once the window has closed (after the logic's close).
    std::function<void()> OnClosed;

protected:
    // AForm: the logic's state of the window itself.
    TBoundWindowView(const TControlState &AForm, QWidget *AParent);

    void Keep(QWidget *AWidget, const TControlState &AState);
    // A button of the form by its widget name, its state and its glyph.
    struct TGlyphButton {
        const char *Name;
        TButtonState *State;
        QIcon Glyph;
    };
    // Binds push buttons that show their caption beside their glyph.
    void BindCaptionButtons(std::initializer_list<TGlyphButton> AButtons);
    // Binds the small tool buttons beside the control they serve: the
    // glyph alone (GlyphOnly).
    void BindGlyphButtons(std::initializer_list<TGlyphButton> AButtons);
    // F1 runs AHelp; F11 hands AShowHint the hint of the focused widget.
    // Errors of either are shown in a box.
    void InstallHelpKeys(const std::function<void()> &AHelp, const std::function<void(const QString &)> &AShowHint);
    // Moves the window's client area to ALeft, ATop when both are 0 or
    // more, kept inside the work area.
    void PlaceAt(int ALeft, int ATop);

    // A command of the logic is running: the close box is refused with a
    // beep until it has ended.
    virtual bool CommandRunning() const = 0;
    // The window closes: the logic stores its place and settings.
    virtual void CloseLogic() = 0;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    const TControlState &FForm;
    QHash<const TControlState *, QPointer<QWidget>> FWidgets;
    bool FClosed = false;
};

// A button that shows only its glyph: the hint, else the caption, is its
// tool tip.
void GlyphOnly(QToolButton *AButton, TButtonState &AState);
// The desktop theme's icon AName, else the style's AFallback.
QIcon ThemeIcon(const char *AName, QStyle::StandardPixmap AFallback);
QIcon StandardIcon(QStyle::StandardPixmap AGlyph);

} // namespace vl
