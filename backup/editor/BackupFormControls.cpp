// Places and focus of the task window's controls, as its view reports them.
#include "backup/editor/BackupForm.h"

#include "core/MessageService.h"

namespace vl {

// Turns the screen rectangle that the view reports through ScreenRectOf into corner points for
// placing popups and messages. Without that hook, or with an empty rectangle, the corners fall
// back to kDefaultPos. Focus requests go out through OnFocusControl once the control is known to
// be visible and enabled.
QRect TBackupForm::ControlScreenRect(const TControlState &AControl) const
{
    if (!ScreenRectOf)
        return QRect(kDefaultPos, QSize(0, 0));
    return ScreenRectOf(AControl);
}

QPoint TBackupForm::BottomRightOf(const TControlState &AControl) const
{
    const QRect r = ControlScreenRect(AControl);
    // QRect::right() is left + width - 1: left 10 and width 20 give 29, so + 1 yields 30.
    return r.isEmpty() ? kDefaultPos : QPoint(r.right() + 1, r.bottom() + 1);
}

QPoint TBackupForm::BottomLeftOf(const TControlState &AControl) const
{
    const QRect r = ControlScreenRect(AControl);
    return r.isEmpty() ? kDefaultPos : QPoint(r.left(), r.bottom() + 1);
}

QPoint TBackupForm::TopRightOf(const TControlState &AControl) const
{
    const QRect r = ControlScreenRect(AControl);
    return r.isEmpty() ? kDefaultPos : QPoint(r.right() + 1, r.top());
}

QPoint TBackupForm::TopLeftOf(const TControlState &AControl) const
{
    const QRect r = ControlScreenRect(AControl);
    return r.isEmpty() ? kDefaultPos : r.topLeft();
}

QPoint TBackupForm::MousePos() const
{
    return CursorPos ? CursorPos() : kDefaultPos;
}

bool TBackupForm::FocusControl(TControlState &AControl)
{
    if (!AControl.Visible() || !AControl.Enabled())
        return false;
    if (OnFocusControl)
        OnFocusControl(AControl);
    // True even without a hook.
    return true;
}

} // namespace vl
