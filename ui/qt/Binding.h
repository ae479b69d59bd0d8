// Binding of Qt widgets to the control-state objects of ui/ControlState.h.
//
// A view creates its widgets and binds each one to the state object of the
// window's logic. From then on:
// - the widget shows the state (enabled, visible, tool tip, caption or text,
//   checked, items, item index), updated under QSignalBlocker, so a change
//   made in code never comes back as a user action and no handler runs
//   twice;
// - what the user does goes to the state's User* method, which runs the
//   logic's handler. When the logic refuses (a disabled control), the widget
//   is set back to the state.
//
// The state object must outlive the widget: the binding ends when the
// widget is destroyed (the logic owns the state, the view the widgets).
//
// A view laid out in a Designer form binds its widgets by name with
// BindNamed: each widget of the form is named after the control it shows.
#pragma once

#include "ui/ControlState.h"

#include <QHash>
#include <QPointer>

#include <concepts>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QWidget;
struct QMetaObject;

namespace vl {

// Calls AShow with the aspect of every change of AState for as long as
// AWidget lives (the subscription ends with the widget). It does not call
// AShow for the state as it is now: the caller shows that itself. For what
// a view shows beyond the bindings below (a list of its own, a memo).
void ObserveState(QWidget *AWidget, TControlState &AState, std::function<void(TStateAspect)> AShow);

// Enabled, visible and hint (as tool tip) only: panels, group boxes.
void BindControl(QWidget *AWidget, TControlState &AState);
// A label: also its caption as text.
void BindLabel(QLabel *ALabel, TControlState &AState);
// A push button (or tool button): caption as text, clicks to Click.
void BindButton(QAbstractButton *AButton, TButtonState &AState);
void BindCheckBox(QCheckBox *ABox, TCheckBoxState &AState);
void BindRadioButton(QRadioButton *AButton, TRadioButtonState &AState);
void BindEdit(QLineEdit *AEdit, TEditState &AState);
// An editable combo with nothing to drop down, shown as a plain edit.
void BindEdit(QLineEdit *AEdit, TComboBoxState &AState);
void BindListBox(QListWidget *AList, TListBoxState &AState);
// Editable or not, as the state says.
void BindComboBox(QComboBox *ACombo, TComboBoxState &AState);
// A group box holding one radio button per item in Columns columns (made
// and remade by the binding); caption as title.
void BindRadioGroup(QGroupBox *AGroup, TRadioGroupState &AState);
// A page control: the widget shows the state's page. Tabs the user chooses
// go to UserSelect (refused: the shown page stays); a stack of pages
// without tabs only follows the state.
void BindPageControl(QTabWidget *ATabs, TPageControlState &AState);
void BindPageControl(QStackedWidget *AStack, TPageControlState &AState);

// The same bindings under one name, so a widget's class picks its own. The
// plain-widget binding takes a plain state only: a widget of a class with a
// binding of its own given another class's state (a combo box with an edit
// state) does not compile instead of showing only enabled and visible.
template <typename S>
    requires std::same_as<S, TControlState>
inline void Bind(QWidget *AWidget, S &AState)
{
    BindControl(AWidget, AState);
}
inline void Bind(QLabel *ALabel, TControlState &AState) { BindLabel(ALabel, AState); }
inline void Bind(QAbstractButton *AButton, TButtonState &AState) { BindButton(AButton, AState); }
inline void Bind(QCheckBox *ABox, TCheckBoxState &AState) { BindCheckBox(ABox, AState); }
inline void Bind(QRadioButton *AButton, TRadioButtonState &AState) { BindRadioButton(AButton, AState); }
inline void Bind(QLineEdit *AEdit, TEditState &AState) { BindEdit(AEdit, AState); }
inline void Bind(QListWidget *AList, TListBoxState &AState) { BindListBox(AList, AState); }
inline void Bind(QComboBox *ACombo, TComboBoxState &AState) { BindComboBox(ACombo, AState); }
inline void Bind(QGroupBox *AGroup, TRadioGroupState &AState) { BindRadioGroup(AGroup, AState); }
inline void Bind(QTabWidget *ATabs, TPageControlState &AState) { BindPageControl(ATabs, AState); }
inline void Bind(QStackedWidget *AStack, TPageControlState &AState) { BindPageControl(AStack, AState); }

// Shows the captions and hints of the states bound to ARoot and the widgets
// below it again, as the states hold them now: after a form's texts were
// translated again, which puts the form's own texts over them.
void ShowBoundTexts(QWidget *ARoot);

// The widget of class W named AName below AForm; a form without it is a
// programming error (std::logic_error naming the widget).
QWidget *FormWidget(const QWidget *AForm, const char *AName, const QMetaObject &AClass);
// The same, typed.
template <typename W>
W *FormChild(const QWidget *AForm, const char *AName)
{
    return static_cast<W *>(FormWidget(AForm, AName, W::staticMetaObject));
}

// Finds the form's widget named AName and binds it to AState.
template <typename W, typename S>
W *BindNamed(QWidget *AForm, const char *AName, S &AState)
{
    auto *widget = FormChild<W>(AForm, AName);
    Bind(widget, AState);
    return widget;
}

// The hint F11 shows for AFocus, a widget of ARoot: the hint of the control
// state bound to it in AWidgets (or to the control it is part of, such as
// the edit of a combo box); for an edit without one, the text of its label,
// else its placeholder text.
QString BoundControlHint(const QWidget *ARoot, const QHash<const TControlState *, QPointer<QWidget>> &AWidgets,
                         const QWidget *AFocus);

} // namespace vl
