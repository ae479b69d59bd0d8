// What the views of the task windows (restore, verify, cleanup) share:
// labels that show a text state, group boxes whose title follows a state, the browse and lock glyphs, where a control lies on
// the screen, and the window keys.
#pragma once

#include "core/DateTime.h"

#include <QDate>
#include <QRect>

#include <functional>

class QAbstractButton;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QWidget;

namespace vl {

class TControlState;
class TEditState;
class TRadioButtonState;

// A label that shows the text of an edit state (several lines possible).
void BindTextLabel(QLabel *ALabel, TEditState &AState);
// A group box showing AState: enabled, visible, hint, and its caption as
// the title (kept when the state has none).
void BindGroupBox(QGroupBox *AGroup, TControlState &AState);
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
} // namespace vl
