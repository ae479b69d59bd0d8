// What the views of the task windows (restore, verify) share: labels that
// show a text state, the browse and lock glyphs, where a control lies on
// the screen, and the window keys.
#pragma once

#include "core/DateTime.h"
#include "core/Settings.h"
#include "ui/ControlState.h"
#include "ui/qt/QtWindowMemory.h"

#include <QAbstractButton>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QRect>

#include <functional>

class QKeyEvent;
class QLabel;

namespace vl {

// A label that shows the text of an edit state (several lines possible).
void BindTextLabel(QLabel *ALabel, TEditState &AState);
// The calendar date of a date value.
QDate DateOf(TDateTime AValue);
// The browse button shows a folder while ASeparate is checked (separate
// files), an archive otherwise; it follows the button from now on.
void ShowBrowseGlyph(QAbstractButton *AButton, TRadioButtonState &ASeparate);
// A key with a lock while ALocked (a fixed password is set).
void ShowLockGlyph(QAbstractButton *AButton, bool ALocked);
// Where AWidget lies on the screen; empty when it is not shown.
QRect ScreenRectOfWidget(const QWidget *AWidget);
// F1 runs AHelp, F11 shows the hint of AWindow's focused control; true
// when the key was one of them.
bool HandleTaskWindowKey(QWidget *AWindow, QKeyEvent *AEvent, const std::function<void()> &AHelp);

// The hooks of a task window's logic (L: the restore or verify window) that
// its view AView installs: where controls lie (AWidgetOf), closing, moving,
// the password glyph, modal showing; every button click refreshes the
// caption, which loading and saving change.
template <typename L>
void InstallTaskViewHooks(QDialog *AView, L &ALogic, std::function<QWidget *(const TControlState &)> AWidgetOf,
                          std::function<void()> APasswordChanged)
{
    ALogic.ScreenRectOf = [AWidgetOf = std::move(AWidgetOf)](const TControlState &AControl) {
        return ScreenRectOfWidget(AWidgetOf(AControl));
    };
    ALogic.OnCloseWindow = [AView] { AView->reject(); };
    ALogic.OnMoveWindow = [AView, &ALogic] {
        if (AView->isVisible())
            AView->move(ALogic.WindowPos);
    };
    ALogic.OnPasswordChanged = std::move(APasswordChanged);
    ALogic.OnShowModal = [AView, &ALogic] {
        if (!ALogic.WindowPos.isNull())
            AView->move(ALogic.WindowPos);
        AView->exec();
    };
    for (QAbstractButton *button : AView->findChildren<QAbstractButton *>())
        QObject::connect(button, &QAbstractButton::clicked, AView,
                         [AView, &ALogic] { AView->setWindowTitle(ALogic.Caption); });
}

// The view goes: the logic has no window any more.
template <typename L>
void RemoveTaskViewHooks(L &ALogic)
{
    ALogic.ScreenRectOf = nullptr;
    ALogic.OnCloseWindow = nullptr;
    ALogic.OnMoveWindow = nullptr;
    ALogic.OnPasswordChanged = nullptr;
    ALogic.OnShowModal = nullptr;
    ALogic.Visible = false;
}

// The window is shown: the date picker's limit, the logic's FormShow, the
// caption, and hints as the program setting says.
template <typename L>
void ShowTaskView(QDialog *AView, L &ALogic, QDateEdit *ADate)
{
    ADate->setMaximumDate(DateOf(ALogic.MaxDate));
    ALogic.FormShow();
    AView->setWindowTitle(ALogic.Caption);
    SetShowHintRecursive(AView, VlSettings.ViewSettings.ShowToolTips);
}

// The close box, Esc and "Close": true when the logic lets the window close
// (it has then run its FormClose).
template <typename L>
bool CloseTaskView(L &ALogic)
{
    if (!ALogic.FormCloseQuery())
        return false;
    ALogic.FormClose();
    return true;
}

} // namespace vl
