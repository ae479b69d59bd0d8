// How the task window's view binds a widget of its form: the form's own
// caption, hint and items seed a state that has none, then the widget is
// bound and remembered. Shared by the view's source files and by the
// views of the other task windows.
#pragma once

#include "backup/editor/qt/BackupFormView.h"
#include "ui/qt/Binding.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

namespace vl {

// The caption a form gives a widget: a label's or button's text, a group
// box's title.
inline QString FormCaption(const QWidget *AWidget)
{
    if (auto *label = qobject_cast<const QLabel *>(AWidget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(AWidget))
        return button->text();
    if (auto *group = qobject_cast<const QGroupBox *>(AWidget))
        return group->title();
    return {};
}

// The form's static texts for a state that has none of its own, so the
// logic reads the captions and hints the window shows (and a hint that
// heads others, as the method group's does, is there to head them).
inline void SeedTexts(const QWidget *AWidget, TControlState &AState)
{
    if (AState.Hint().isEmpty() && !AWidget->toolTip().isEmpty())
        AState.SetHint(AWidget->toolTip());
    if (AState.Caption().isEmpty()) {
        const QString caption = FormCaption(AWidget);
        if (!caption.isEmpty())
            AState.SetCaption(caption);
    }
}

inline void SeedItems(const QListWidget *AList, TListBoxState &AState)
{
    if (!AState.Items().isEmpty() || AList->count() == 0)
        return;
    QStringList items;
    for (int i = 0; i < AList->count(); ++i)
        items << AList->item(i)->text();
    AState.SetItems(items);
}

inline void SeedItems(const QGroupBox *AGroup, TRadioGroupState &AState)
{
    if (!AState.Items().isEmpty())
        return;
    const QStringList items = AGroup->property("items").toStringList();
    if (items.isEmpty())
        return;
    AState.SetItems(items);
    const QVariant columns = AGroup->property("columns");
    if (columns.isValid())
        AState.SetColumns(columns.toInt());
}

template <typename W, typename S>
inline void SeedFromForm(const W *, S &)
{
}
inline void SeedFromForm(const QListWidget *AList, TListBoxState &AState) { SeedItems(AList, AState); }
inline void SeedFromForm(const QGroupBox *AGroup, TRadioGroupState &AState) { SeedItems(AGroup, AState); }

// Finds the form's widget named AName, lets the form's texts and items
// fill the state's empty ones, and binds it.
template <typename W, typename S>
W *SeedAndBindNamed(QWidget *AForm, const char *AName, S &AState)
{
    auto *widget = static_cast<W *>(FormWidget(AForm, AName, W::staticMetaObject));
    SeedTexts(widget, AState);
    SeedFromForm(widget, AState);
    vl::Bind(widget, AState);
    return widget;
}

template <typename W, typename S>
W *TBackupFormView::Bind(const char *AName, S &AState)
{
    W *widget = SeedAndBindNamed<W>(this, AName, AState);
    Remember(widget, AState);
    return widget;
}

} // namespace vl
