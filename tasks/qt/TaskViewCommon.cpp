/*
 * Helpers that tie a widget to a logic state or do small jobs for a task window. Those that follow
 * a state show it once and then observe it, redrawing just for the aspect they display; the others
 * work from their arguments at each call. Observers keep references to the state, so it must exist
 * for as long as it can notify them.
 */
#include "tasks/qt/TaskViewCommon.h"

#include "ui/ControlState.h"
#include "ui/qt/Binding.h"
#include "ui/qt/MessageDialogsView.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QWidget>

#include <cmath>

namespace vl {

void BindTextLabel(QLabel *ALabel, TEditState &AState)
{
    BindControl(ALabel, AState);
    ALabel->setText(AState.Text());
    ObserveState(ALabel, AState, [ALabel, &AState](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saText)
            ALabel->setText(AState.Text());
    });
}

void BindGroupBox(QGroupBox *AGroup, TControlState &AState)
{
    BindControl(AGroup, AState);
    const auto show = [AGroup, &AState] {
        if (!AState.Caption().isEmpty())
            AGroup->setTitle(AState.Caption());
    };
    show();
    ObserveState(AGroup, AState, [show](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saCaption)
            show();
    });
}

QDate DateOf(TDateTime AValue)
{
    // Day 0 is 30 December 1899 and the fraction is the time of day, which floor drops: 2.75 gives
    // 1 January 1900.
    return QDate(1899, 12, 30).addDays(qint64(std::floor(AValue)));
}

void ShowBrowseGlyph(QAbstractButton *AButton, TRadioButtonState &ASeparate)
{
    const auto show = [AButton, &ASeparate] {
        AButton->setIcon(AButton->style()->standardIcon(ASeparate.Checked() ? QStyle::SP_DirOpenIcon
                                                                            : QStyle::SP_FileIcon));
    };
    ObserveState(AButton, ASeparate, [show](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saChecked)
            show();
    });
    show();
}

void ShowLockGlyph(QAbstractButton *AButton, bool ALocked)
{
    // The desktop's theme names the lock glyphs; without a theme the style's
    // own icons stand in, so the button is never blank.
    QStyle *style = AButton->style();
    AButton->setIcon(ALocked ? QIcon::fromTheme(QStringLiteral("object-locked"),
                                                style->standardIcon(QStyle::SP_DialogApplyButton))
                             : QIcon::fromTheme(QStringLiteral("object-unlocked"),
                                                style->standardIcon(QStyle::SP_DialogResetButton)));
}

QRect ScreenRectOfWidget(const QWidget *AWidget)
{
    // Null is what WidgetOf returns for a state without a widget. A widget on a hidden page is not
    // visible either, so it also gives an empty rectangle.
    if (!AWidget || !AWidget->isVisible())
        return QRect();
    return QRect(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size());
}

bool HandleTaskWindowKey(QWidget *AWindow, QKeyEvent *AEvent, const std::function<void()> &AHelp)
{
    // With a modifier held, as in Shift+F1, the key is left to the caller, which passes it on to
    // QDialog.
    if (AEvent->modifiers() != Qt::NoModifier)
        return false;
    if (AEvent->key() == Qt::Key_F1) {
        AHelp();
        return true;
    }
    if (AEvent->key() == Qt::Key_F11) {
        ShowFocusedControlHint(AWindow);
        return true;
    }
    return false;
}

} // namespace vl
