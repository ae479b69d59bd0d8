/*
 * Ties Qt widgets to state objects in both directions. A state change arrives through ObserveState
 * and is shown with the widget's signals blocked; a widget signal is compared with the state,
 * passed to a User method if it differs, and undone in the widget if refused. BindWith is the
 * common core: it shows the shared aspects, leaves a child object that can show the texts again,
 * and subscribes to changes. Edits, lists, combo boxes and tabs are filled before their signals
 * are connected, so the first filling does not count as user input.
 */
#include "ui/qt/Binding.h"

#include "ui/qt/AccessKeys.h"
#include "ui/qt/StateLink.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>

#include <stdexcept>
#include <string>

namespace vl {

namespace {

// Captions and hints keep the line breaks the logic writes as "\r\n"; a
// widget breaks the line at "\n" alone and would show the "\r".
QString Shown(const QString &AText)
{
    QString text = AText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

void ShowCommon(QWidget *AWidget, const TControlState &AState, TStateAspect AAspect)
{
    switch (AAspect) {
    case TStateAspect::saEnabled:
        AWidget->setEnabled(AState.Enabled());
        break;
    case TStateAspect::saVisible:
        // A hidden state hides the widget; a visible one leaves showing to
        // the parent (an unshown window keeps its children unshown).
        AWidget->setVisible(AState.Visible());
        break;
    case TStateAspect::saHint:
        AWidget->setToolTip(Shown(AState.Hint()));
        break;
    // Caption, text, items and the like are left to the widget's own callback, which BindWith runs
    // right after this.
    default:
        break;
    }
}

void ShowAllCommon(QWidget *AWidget, const TControlState &AState)
{
    AWidget->setEnabled(AState.Enabled());
    // A visible state is not applied here, because setVisible(true) on a widget without a parent
    // would open it as a window at once.
    if (!AState.Visible())
        AWidget->setVisible(false);
    AWidget->setToolTip(Shown(AState.Hint()));
}

// TBoundTexts has no Q_OBJECT macro, so findChildren cannot pick it out by type; ShowBoundTexts
// looks for this name and then confirms the class with dynamic_cast.
const char kBoundTextsName[] = "vlBoundTexts";

// What shows a bound widget's caption and hint again; a child of the
// widget, so it goes with it.
class TBoundTexts : public QObject {
public:
    TBoundTexts(QWidget *AWidget, std::function<void()> AShow) : QObject(AWidget), Show(std::move(AShow))
    {
        setObjectName(QLatin1String(kBoundTextsName));
    }
    // Holds a plain widget pointer and a reference to the state, so it may be called only while
    // both live.
    const std::function<void()> Show;
};

// Binds the common aspects plus AShowOwn for the widget's own ones.
void BindWith(QWidget *AWidget, TControlState &AState, std::function<void(TStateAspect)> AShowOwn)
{
    // The common aspects are shown now because ObserveState reports later changes only. AShowOwn
    // is not called here: each binding shows its own content itself before or after this.
    ShowAllCommon(AWidget, AState);
    new TBoundTexts(AWidget, [AWidget, &AState, AShowOwn] {
        const QSignalBlocker block(AWidget);
        AWidget->setToolTip(Shown(AState.Hint()));
        // As at binding: a button without a caption of its state keeps the
        // form's text.
        if (AShowOwn && (!AState.Caption().isEmpty() || !qobject_cast<QAbstractButton *>(AWidget)))
            AShowOwn(TStateAspect::saCaption);
    });
    // The blocker covers AShowOwn too, so the bindings' callbacks can call setText or
    // setCurrentRow without blocking the widget's signals themselves.
    ObserveState(AWidget, AState, [AWidget, &AState, AShowOwn](TStateAspect aspect) {
        const QSignalBlocker block(AWidget);
        ShowCommon(AWidget, AState, aspect);
        if (AShowOwn)
            AShowOwn(aspect);
    });
}

void ShowCheck(QAbstractButton *AButton, bool AChecked)
{
    // BindCheckBox calls this from inside its toggled handler; without the blocker, setting the
    // box back would enter that handler again. A blocker within another is fine, as each restores
    // the blocking it found.
    const QSignalBlocker block(AButton);
    AButton->setChecked(AChecked);
}

void FillList(QListWidget *AList, const TListBoxState &AState)
{
    const QSignalBlocker block(AList);
    AList->clear();
    AList->addItems(AState.Items());
    // Comes after the items, since clear() dropped the current row. An index of -1 leaves no row
    // current.
    AList->setCurrentRow(AState.ItemIndex());
}

void FillCombo(QComboBox *ACombo, const TComboBoxState &AState)
{
    const QSignalBlocker block(ACombo);
    ACombo->clear();
    ACombo->addItems(AState.Items());
    // Order matters: adding items to an empty combo box can select the first one, so the index
    // follows the items, and setting the index overwrites the edit text, so the state's text goes
    // in last.
    ACombo->setCurrentIndex(AState.ItemIndex());
    if (ACombo->isEditable())
        ACombo->setEditText(AState.Text());
}

void ShowComboText(QComboBox *ACombo, const TComboBoxState &AState)
{
    const QSignalBlocker block(ACombo);
    ACombo->setCurrentIndex(AState.ItemIndex());
    // Text that already matches is not set again, because that would move the cursor while the
    // user types.
    if (ACombo->isEditable() && ACombo->currentText() != AState.Text())
        ACombo->setEditText(AState.Text());
}

// The radio buttons of a group box, made from the items.
void BuildRadioGroup(QGroupBox *AGroup, TRadioGroupState &AState)
{
    // A rebuild finds the button group made the first time, so idClicked is connected once per box
    // however often the items change.
    auto *group = AGroup->findChild<QButtonGroup *>(QString(), Qt::FindDirectChildrenOnly);
    if (!group) {
        group = new QButtonGroup(AGroup);
        group->setExclusive(true);
        QObject::connect(group, &QButtonGroup::idClicked, AGroup, [group, &AState](int id) {
            // Qt has already checked the clicked button by now, so a refusal must move the mark
            // back to the state's item.
            if (!AState.UserSelect(id)) {
                const QSignalBlocker block(group);
                if (auto *b = group->button(AState.ItemIndex()))
                    b->setChecked(true);
                else if (auto *c = group->checkedButton()) {
                    // An exclusive group does not let its checked button be unchecked. With an
                    // item index of -1 no button should be marked, so exclusivity is lifted just
                    // for this change.
                    group->setExclusive(false);
                    c->setChecked(false);
                    group->setExclusive(true);
                }
            }
        });
    }
    // buttons() returns a list of its own, so removing from the group inside the loop is fine.
    // Deleting a button also takes it out of the layout.
    for (QAbstractButton *b : group->buttons()) {
        group->removeButton(b);
        delete b;
    }
    auto *grid = qobject_cast<QGridLayout *>(AGroup->layout());
    if (!grid) {
        // A widget holds one layout at a time, so another kind must go before the grid can be
        // installed.
        delete AGroup->layout();
        grid = new QGridLayout(AGroup);
    }
    const int columns = std::max(1, AState.Columns());
    const int count = int(AState.Items().size());
    // Rounded up: 5 items in 2 columns give (5 + 1) / 2 = 3 rows, so item 2 lands in row 2 of
    // column 0 and item 3 in row 0 of column 1.
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        auto *button = new QRadioButton(AState.Items().at(i), AGroup);
        // The id is the item's index, which lets idClicked and button(ItemIndex()) use the same
        // numbers as the state.
        group->addButton(button, i);
        // Items run down the columns, as radio groups list them.
        grid->addWidget(button, rows ? i % rows : 0, rows ? i / rows : 0);
        RefreshAccessKey(button);
    }
    const QSignalBlocker block(group);
    if (auto *b = group->button(AState.ItemIndex()))
        b->setChecked(true);
}

void ShowRadioIndex(QGroupBox *AGroup, const TRadioGroupState &AState)
{
    auto *group = AGroup->findChild<QButtonGroup *>(QString(), Qt::FindDirectChildrenOnly);
    if (!group)
        return;
    const QSignalBlocker block(group);
    if (auto *b = group->button(AState.ItemIndex())) {
        // Blocking the group does not silence the button, which has signals of its own.
        const QSignalBlocker blockButton(b);
        b->setChecked(true);
    } else if (auto *c = group->checkedButton()) {
        group->setExclusive(false);
        c->setChecked(false);
        group->setExclusive(true);
    }
}

} // namespace

void ObserveState(QWidget *AWidget, TControlState &AState, std::function<void(TStateAspect)> AShow)
{
    // Turns null when the widget is destroyed, so AShow, which usually holds a plain pointer to
    // it, is not run for a dead widget.
    QPointer<QWidget> widget(AWidget);
    ObserveWhileBothLive(AWidget, AState, [widget, AShow](TControlState &, TStateAspect aspect) {
        if (widget)
            AShow(aspect);
    });
}

void BindControl(QWidget *AWidget, TControlState &AState)
{
    BindWith(AWidget, AState, {});
}

void BindLabel(QLabel *ALabel, TControlState &AState)
{
    // Unlike a button, a label takes even an empty caption, which replaces the form's text.
    ALabel->setText(Shown(AState.Caption()));
    BindWith(ALabel, AState, [ALabel, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saCaption) {
            ALabel->setText(Shown(AState.Caption()));
            RefreshAccessKey(ALabel);
        }
    });
}

void BindButton(QAbstractButton *AButton, TButtonState &AState)
{
    // An empty caption at binding keeps the form's text; a later caption change is shown even if
    // it is empty.
    if (!AState.Caption().isEmpty())
        AButton->setText(Shown(AState.Caption()));
    BindWith(AButton, AState, [AButton, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saCaption) {
            AButton->setText(Shown(AState.Caption()));
            // setText has just replaced the text together with its key mark, so the key must be
            // given again.
            RefreshAccessKey(AButton);
        }
    });
    QObject::connect(AButton, &QAbstractButton::clicked, AButton, [&AState] { AState.UserClick(); });
}

void BindCheckBox(QCheckBox *ABox, TCheckBoxState &AState)
{
    if (!AState.Caption().isEmpty())
        ABox->setText(Shown(AState.Caption()));
    ShowCheck(ABox, AState.Checked());
    BindWith(ABox, AState, [ABox, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saCaption) {
            ABox->setText(Shown(AState.Caption()));
            RefreshAccessKey(ABox);
        } else if (aspect == TStateAspect::saChecked)
            ShowCheck(ABox, AState.Checked());
    });
    // Every change the widget makes itself is the user's: a click, a key,
    // and a toggle through the accessibility interface, which emits no
    // clicked. The logic's own changes reach the widget with its signals
    // blocked, so each change is handled once.
    QObject::connect(ABox, &QAbstractButton::toggled, ABox, [ABox, &AState](bool AOn) {
        // Example: the state is unchecked and the user ticks the box, so AOn is true and differs,
        // and UserClick runs. If the state stays unchecked, ShowCheck clears the tick again.
        if (AOn != AState.Checked())
            AState.UserClick();
        // The state decides: a refused click, or a handler that set the box
        // back, shows in the widget.
        ShowCheck(ABox, AState.Checked());
    });
}

void BindRadioButton(QRadioButton *AButton, TRadioButtonState &AState)
{
    if (!AState.Caption().isEmpty())
        AButton->setText(Shown(AState.Caption()));
    // Siblings are exclusive through their states; Qt's own exclusivity
    // would clear a widget without its state knowing.
    AButton->setAutoExclusive(false);
    ShowCheck(AButton, AState.Checked());
    BindWith(AButton, AState, [AButton, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saCaption) {
            AButton->setText(Shown(AState.Caption()));
            RefreshAccessKey(AButton);
        } else if (aspect == TStateAspect::saChecked)
            ShowCheck(AButton, AState.Checked());
    });
    QObject::connect(AButton, &QAbstractButton::clicked, AButton, [AButton, &AState] {
        AState.UserClick();
        // Without auto-exclusivity, a click on a checked radio button unchecks it; this puts the
        // mark back as the state has it.
        ShowCheck(AButton, AState.Checked());
    });
}

namespace {

// Serves edit and combo box states alike; S needs Text() and UserEdit() besides being a control
// state.
template <class S>
void BindLineEdit(QLineEdit *AEdit, S &AState)
{
    AEdit->setText(AState.Text());
    BindWith(AEdit, AState, [AEdit, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saText && AEdit->text() != AState.Text())
            AEdit->setText(AState.Text());
    });
    // Every change that is not the logic's own is the user's: typed, and
    // also set through the accessibility interface (which emits no
    // textEdited).
    QObject::connect(AEdit, &QLineEdit::textChanged, AEdit, [AEdit, &AState](const QString &text) {
        if (text == AState.Text())
            return;
        // The text is put back only after a refusal, and only if it still differs. setText would
        // move the cursor.
        if (!AState.UserEdit(text) && AEdit->text() != AState.Text()) {
            const QSignalBlocker block(AEdit);
            AEdit->setText(AState.Text());
        }
    });
}

} // namespace

void BindEdit(QLineEdit *AEdit, TEditState &AState)
{
    BindLineEdit(AEdit, AState);
}

void BindEdit(QLineEdit *AEdit, TComboBoxState &AState)
{
    BindLineEdit(AEdit, AState);
}

void BindListBox(QListWidget *AList, TListBoxState &AState)
{
    FillList(AList, AState);
    // An added item is appended alone, which spares the clearing and refilling of the list. The
    // state must already hold it as its last item when it reports saItemAdded.
    BindWith(AList, AState, [AList, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saItems)
            FillList(AList, AState);
        else if (aspect == TStateAspect::saItemAdded)
            AList->addItem(AState.Items().constLast());
        else if (aspect == TStateAspect::saItemIndex)
            AList->setCurrentRow(AState.ItemIndex());
    });
    QObject::connect(AList, &QListWidget::currentRowChanged, AList, [AList, &AState](int row) {
        if (row != AState.ItemIndex() && !AState.UserSelect(row)) {
            const QSignalBlocker block(AList);
            AList->setCurrentRow(AState.ItemIndex());
        }
    });
}

void BindComboBox(QComboBox *ACombo, TComboBoxState &AState)
{
    // Must come first: the completer and the edit text exist only in an editable combo box.
    // Editability is read at binding and not followed afterwards.
    ACombo->setEditable(AState.Editable());
    // Typed text stays as typed: an item of the history filled in beyond
    // it would name another folder than the user typed (and a cleanup
    // scans what the field names). The history is offered as a list.
    if (QCompleter *completer = ACombo->completer())
        completer->setCompletionMode(QCompleter::PopupCompletion);
    FillCombo(ACombo, AState);
    BindWith(ACombo, AState, [ACombo, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saItems)
            FillCombo(ACombo, AState);
        else if (aspect == TStateAspect::saItemIndex || aspect == TStateAspect::saText)
            ShowComboText(ACombo, AState);
    });
    QObject::connect(ACombo, &QComboBox::activated, ACombo, [ACombo, &AState](int index) {
        if (index != AState.ItemIndex() && !AState.UserSelect(index))
            ShowComboText(ACombo, AState);
    });
    if (AState.Editable()) {
        // Picking a list item with another text changes the edit text as well, so such a choice
        // passes through here too.
        QObject::connect(ACombo, &QComboBox::editTextChanged, ACombo, [ACombo, &AState](const QString &text) {
            if (text != AState.Text() && !AState.UserEdit(text))
                ShowComboText(ACombo, AState);
        });
    }
}

void BindRadioGroup(QGroupBox *AGroup, TRadioGroupState &AState)
{
    AGroup->setTitle(Shown(AState.Caption()));
    BuildRadioGroup(AGroup, AState);
    BindWith(AGroup, AState, [AGroup, &AState](TStateAspect aspect) {
        switch (aspect) {
        case TStateAspect::saCaption:
            AGroup->setTitle(Shown(AState.Caption()));
            RefreshAccessKey(AGroup);
            break;
        // Either change alters the grid, so all the buttons are made anew and the item index is
        // applied to the new ones.
        case TStateAspect::saItems:
        case TStateAspect::saColumns:
            BuildRadioGroup(AGroup, AState);
            break;
        case TStateAspect::saItemIndex:
            ShowRadioIndex(AGroup, AState);
            break;
        default:
            break;
        }
    });
}

void BindPageControl(QTabWidget *ATabs, TPageControlState &AState)
{
    ATabs->setCurrentIndex(AState.ActivePage());
    BindWith(ATabs, AState, [ATabs, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saItemIndex)
            ATabs->setCurrentIndex(AState.ActivePage());
    });
    QObject::connect(ATabs, &QTabWidget::currentChanged, ATabs, [ATabs, &AState](int index) {
        // The tab has already switched when this runs, so a refusal switches it back with signals
        // blocked.
        if (index != AState.ActivePage() && !AState.UserSelect(index)) {
            const QSignalBlocker block(ATabs);
            ATabs->setCurrentIndex(AState.ActivePage());
        }
    });
}

void BindPageControl(QStackedWidget *AStack, TPageControlState &AState)
{
    AStack->setCurrentIndex(AState.ActivePage());
    BindWith(AStack, AState, [AStack, &AState](TStateAspect aspect) {
        if (aspect == TStateAspect::saItemIndex)
            AStack->setCurrentIndex(AState.ActivePage());
    });
}

void ShowBoundTexts(QWidget *ARoot)
{
    // The search is recursive, so it covers ARoot's own binding and those of the widgets at any
    // depth below it.
    QList<QObject *> texts = ARoot->findChildren<QObject *>(QLatin1String(kBoundTextsName));
    for (QObject *text : texts)
        if (auto *bound = dynamic_cast<TBoundTexts *>(text))
            bound->Show();
}

QWidget *FormWidget(const QWidget *AForm, const char *AName, const QMetaObject &AClass)
{
    // Widgets may share a name; the first one of the class wins. A derived class also fits, and
    // FormChild's static_cast relies on this check.
    for (QWidget *widget : AForm->findChildren<QWidget *>(QLatin1String(AName)))
        if (AClass.cast(widget))
            return widget;
    throw std::logic_error(std::string("form ") + AForm->objectName().toStdString() + " has no " +
                           AClass.className() + " named " + AName);
}

QString BoundControlHint(const QWidget *ARoot, const QHash<const TControlState *, QPointer<QWidget>> &AWidgets,
                         const QWidget *AFocus)
{
    // Climbs from the focus towards ARoot, which is itself left out. The nearest bound widget
    // decides, even if its hint turns out empty.
    for (const QWidget *widget = AFocus; widget && widget != ARoot; widget = widget->parentWidget()) {
        // A search by value through the whole hash, which gives null for an unbound widget, such
        // as the inner edit of a combo box.
        const TControlState *state = AWidgets.key(const_cast<QWidget *>(widget), nullptr);
        if (!state)
            continue;
        QString hint = state->Hint();
        if (hint.isEmpty()) {
            if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
                for (const QLabel *label : ARoot->findChildren<QLabel *>())
                    if (label->buddy() == edit)
                        hint = QString(label->text()).remove(QLatin1Char('&'));
                if (hint.isEmpty())
                    hint = edit->placeholderText();
            }
        }
        return hint;
    }
    return QString();
}

} // namespace vl
