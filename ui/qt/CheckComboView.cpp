/*
 * Shows a combo box with a check box on each list item, and a checkable group box, both as views
 * of state objects that hold the real values. Clicks and the space key are passed to the state,
 * and the widgets are filled or corrected from what the state then holds. Row i of the item model
 * stands for item i of the state, so the two have to be kept in step through the observer set up
 * in the constructor.
 */
#include "ui/qt/CheckComboView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/QtStyles.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace vl {

namespace {

} // namespace

// ---------------------------------------------------------------------------
// TCheckComboBoxView

TCheckComboBoxView::TCheckComboBoxView(TCheckComboBox &AState, QWidget *AParent)
    : QComboBox(AParent), FState(AState), FModel(new QStandardItemModel(this))
{
    setModel(FModel);
    // The default delegate draws the check boxes (the menu-like one does not).
    setItemDelegate(new QStyledItemDelegate(this));
    // view() creates the popup first, so this filter runs before the
    // popup's own, which would close the list on a click.
    view()->viewport()->installEventFilter(this);
    // Keys arrive at the list view and mouse events at its viewport, so both need the filter.
    view()->installEventFilter(this);
    FillItems();
    BindControl(this, AState);
    // A change of checks updates the rows in place, so an open list keeps its rows; only a change
    // of items rebuilds them. The caption is read while painting, so a repaint is enough.
    ObserveState(this, AState, [this](TStateAspect AAspect) {
        switch (AAspect) {
        case TStateAspect::saItems:
            FillItems();
            break;
        case TStateAspect::saChecked:
            ShowChecks();
            break;
        case TStateAspect::saCaption:
            update();
            break;
        default:
            break;
        }
    });
}

void TCheckComboBoxView::FillItems()
{
    // Blocks the combo's own signals such as currentIndexChanged; the model still tells the list
    // about its rows. Qt makes row 0 current when the first row enters an empty combo, so the
    // index is cleared after the loop.
    const QSignalBlocker block(this);
    FModel->clear();
    for (int i = 0; i < FState.Count(); ++i) {
        auto *item = new QStandardItem(QLatin1Char(' ') + FState.GetLongString(i));
        // Without ItemIsSelectable a row cannot be selected, only checked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(FState.IsChecked(i) ? Qt::Checked : Qt::Unchecked);
        FModel->appendRow(item);
    }
    // The combo never has a selected item; it shows the checked ones.
    setCurrentIndex(-1);
    update();
}

void TCheckComboBoxView::ShowChecks()
{
    const QSignalBlocker block(this);
    // Stops at the shorter side: with 5 rows in the model and 3 items in the state, rows 0 to 2
    // are updated.
    for (int i = 0; i < FModel->rowCount() && i < FState.Count(); ++i)
        FModel->item(i)->setCheckState(FState.IsChecked(i) ? Qt::Checked : Qt::Unchecked);
    update();
}

void TCheckComboBoxView::hidePopup()
{
    QComboBox::hidePopup();
    setCurrentIndex(-1);
    // Qt also calls hidePopup when the combo itself is hidden, so CloseUp can run with no list
    // open.
    FState.CloseUp();
}

// Paints in layers: the frame and arrow, the logic's colour over the edit field, then the text.
// With no current index Qt has no text to show, so the state's text is put into the option by
// hand.
void TCheckComboBoxView::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QColor back = ToQColor(hasFocus() ? FState.ColorFocus : FState.ColorNotFocus, palette());
    painter.fillRect(field, back);
    // The text in the style's colour for that background, as readable on it.
    const QColor text = palette().color(hasFocus() ? QPalette::HighlightedText : QPalette::ButtonText);
    // Styles differ in the palette role they use for the label, so both roles get the same colour.
    option.palette.setColor(QPalette::ButtonText, ReadableOn(text, back));
    option.palette.setColor(QPalette::Text, ReadableOn(text, back));
    option.currentText = QLatin1Char(' ') + FState.DisplayText();
    option.currentIcon = QIcon();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// Returning true stops an event here. The release and the space key are stopped also because the
// delegate would flip a checkable item on them itself, after UserToggle has already been called.
bool TCheckComboBoxView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == view()->viewport()) {
        if (AEvent->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(AEvent);
            const QModelIndex index = view()->indexAt(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && index.isValid())
                FState.UserToggle(index.row());
            // The view still handles the press itself.
            return false;
        }
        // The list stays open while items are clicked.
        if (AEvent->type() == QEvent::MouseButtonRelease)
            return true;
    } else if (AWatched == view() && AEvent->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        if (key->key() == Qt::Key_Space) {
            FState.UserToggle(view()->currentIndex().row());
            return true;
        }
    }
    return QComboBox::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------
// TCheckGroupBox

void BindCheckGroupBox(QGroupBox *AGroup, TCheckGroupBox &AState)
{
    // Has to come before setChecked, which does nothing on a group box that is not checkable.
    AGroup->setCheckable(true);
    AGroup->setTitle(AState.CheckBox.Caption());
    {
        const QSignalBlocker block(AGroup);
        AGroup->setChecked(AState.Checked());
    }
    BindControl(AGroup, AState);
    // Title and check come from the inner CheckBox state, so that one is observed, while
    // BindControl binds the group's own state. AState is held by reference and must outlive the
    // group box.
    ObserveState(AGroup, AState.CheckBox, [AGroup, &AState](TStateAspect AAspect) {
        const QSignalBlocker block(AGroup);
        if (AAspect == TStateAspect::saChecked)
            AGroup->setChecked(AState.Checked());
        else if (AAspect == TStateAspect::saCaption)
            AGroup->setTitle(AState.CheckBox.Caption());
    });
    // Qt has already flipped the box when clicked arrives. If an unchecked box is clicked and the
    // state stays unchecked, the widget says true and the state false, and the box is set back.
    QObject::connect(AGroup, &QGroupBox::clicked, AGroup, [AGroup, &AState] {
        AState.CheckBox.UserClick();
        // The state decides: a refused click shows in the widget.
        if (AGroup->isChecked() != AState.Checked()) {
            const QSignalBlocker block(AGroup);
            AGroup->setChecked(AState.Checked());
        }
    });
}

} // namespace vl
