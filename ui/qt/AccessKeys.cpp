#include "ui/qt/AccessKeys.h"

#include "ui/AccessKeys.h"
#include "ui/qt/ElidedLabel.h"
#include "ui/qt/FormTranslation.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <functional>
#include <vector>

namespace vl {

namespace {

const char kAccessKeysName[] = "vlAccessKeys";
// The caption as the logic gave it and as shown with its key.
const char kPlainCaption[] = "vlPlainCaption";
const char kKeyedCaption[] = "vlKeyedCaption";
// Set on widgets that show a name rather than a caption.
const char kNoAccessKey[] = "vlNoAccessKey";
// Set on the window's main commands: they choose their keys first.
const char kKeyFirst[] = "vlAccessKeyFirst";

// A field a label may name: one that takes the focus for typing or choosing.
bool IsInput(const QWidget *AWidget)
{
    return AWidget && AWidget->focusPolicy() != Qt::NoFocus &&
           (qobject_cast<const QLineEdit *>(AWidget) || qobject_cast<const QAbstractSpinBox *>(AWidget) ||
            qobject_cast<const QComboBox *>(AWidget) || qobject_cast<const QAbstractItemView *>(AWidget) ||
            qobject_cast<const QTextEdit *>(AWidget) || qobject_cast<const QPlainTextEdit *>(AWidget));
}

QWidget *WidgetAt(QLayoutItem *AItem)
{
    return AItem ? AItem->widget() : nullptr;
}

// The input a label stands before in its layout: the next cell of its grid
// row (or the cell below), the field of its form row, the next item of its
// box.
QWidget *FieldAfter(QLabel *ALabel)
{
    QWidget *parent = ALabel->parentWidget();
    if (!parent)
        return nullptr;
    for (QLayout *layout : parent->findChildren<QLayout *>()) {
        const int index = layout->indexOf(ALabel);
        if (index < 0)
            continue;
        if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
            int row, column, rows, columns;
            grid->getItemPosition(index, &row, &column, &rows, &columns);
            for (QWidget *w : {WidgetAt(grid->itemAtPosition(row, column + columns)),
                               WidgetAt(grid->itemAtPosition(row + rows, column))})
                if (IsInput(w))
                    return w;
            return nullptr;
        }
        if (auto *form = qobject_cast<QFormLayout *>(layout)) {
            int row;
            QFormLayout::ItemRole role;
            form->getItemPosition(index, &row, &role);
            QWidget *w = role == QFormLayout::LabelRole ? WidgetAt(form->itemAt(row, QFormLayout::FieldRole)) : nullptr;
            return IsInput(w) ? w : nullptr;
        }
        QWidget *w = WidgetAt(layout->itemAt(index + 1));
        return IsInput(w) ? w : nullptr;
    }
    return nullptr;
}

bool IsPlainText(const QLabel *ALabel)
{
    return ALabel->textFormat() == Qt::PlainText ||
           (ALabel->textFormat() == Qt::AutoText && !Qt::mightBeRichText(ALabel->text()));
}

QString CaptionOf(QObject *AObject)
{
    if (auto *action = qobject_cast<QAction *>(AObject))
        return action->text();
    if (auto *label = qobject_cast<QLabel *>(AObject))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(AObject))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(AObject))
        return group->title();
    return QString();
}

void SetCaption(QObject *AObject, const QString &ACaption)
{
    if (auto *action = qobject_cast<QAction *>(AObject))
        action->setText(ACaption);
    else if (auto *label = qobject_cast<QLabel *>(AObject))
        label->setText(ACaption);
    else if (auto *button = qobject_cast<QAbstractButton *>(AObject))
        button->setText(ACaption);
    else if (auto *group = qobject_cast<QGroupBox *>(AObject))
        group->setTitle(ACaption);
}

// The caption the logic gave, without the key added here; APrevious the
// key added last.
QString PlainCaption(QObject *AObject, QChar &APrevious)
{
    const QString shown = CaptionOf(AObject);
    const QVariant keyed = AObject->property(kKeyedCaption);
    APrevious = keyed.isValid() ? AccessKeyOf(keyed.toString()) : QChar();
    if (keyed.isValid() && keyed.toString() == shown)
        return AObject->property(kPlainCaption).toString();
    return shown;
}

// One caption that takes a key: a widget's or a menu action's. An action
// may show in the menu bar and in menus at once.
struct TKeyed {
    QObject *Object;
    bool InWindow = false;
    QHash<QStackedWidget *, QWidget *> Pages; // in the window: the page of each page stack it is on
    QList<QMenu *> Menus;                     // the menus it is an entry of
};

bool ShownTogether(const TKeyed &A, const TKeyed &B)
{
    for (QMenu *menu : A.Menus)
        if (B.Menus.contains(menu))
            return true;
    if (!A.InWindow || !B.InWindow)
        return false;
    for (auto it = A.Pages.cbegin(); it != A.Pages.cend(); ++it) {
        const auto other = B.Pages.constFind(it.key());
        if (other != B.Pages.cend() && other.value() != it.value())
            return false;
    }
    return true;
}

class TAccessKeys : public QObject {
public:
    TAccessKeys(QWidget *AWindow, const QString &AReserved) : QObject(AWindow), FWindow(AWindow)
    {
        setObjectName(QLatin1String(kAccessKeysName));
        for (QChar c : AReserved)
            FReserved.insert(c.toLower());
        AWindow->installEventFilter(this);
        AfterRetranslate(AWindow, [this] { AssignAll(); });
        AssignAll();
    }

    // Every caption anew, in the order the window holds them.
    void AssignAll()
    {
        const std::vector<TKeyed> items = Collect();
        std::vector<QString> plain(items.size());
        std::vector<QChar> previous(items.size());
        std::vector<QChar> keys(items.size());
        // Keys the captions mark themselves go first.
        for (size_t i = 0; i < items.size(); ++i) {
            plain[i] = PlainCaption(items[i].Object, previous[i]);
            keys[i] = AccessKeyOf(plain[i]);
        }
        const auto takenFor = [&](size_t AIndex) {
            QSet<QChar> taken = items[AIndex].InWindow ? FReserved : QSet<QChar>();
            for (size_t j = 0; j < items.size(); ++j)
                if (j != AIndex && !keys[j].isNull() && ShownTogether(items[AIndex], items[j]))
                    taken.insert(keys[j]);
            return taken;
        };
        // The window's main commands next, chosen together so that each
        // gets a key where the letters allow it; then the menu bar's titles,
        // so that where the letters do not suffice for every caption of a
        // page the menus still open by key; then the rest.
        std::vector<size_t> first;
        for (size_t i = 0; i < items.size(); ++i)
            if (keys[i].isNull() && items[i].Object->property(kKeyFirst).toBool())
                first.push_back(i);
        ChooseTogether(first, plain, previous, keys, takenFor);
        for (size_t i : first)
            keys[i] = Show(items[i].Object, plain[i], takenFor(i), keys[i].isNull() ? previous[i] : keys[i]);
        const auto isBarTitle = [](const TKeyed &AItem) {
            return AItem.InWindow && qobject_cast<QAction *>(AItem.Object) != nullptr;
        };
        for (const bool barTitles : {true, false})
            for (size_t i = 0; i < items.size(); ++i) {
                if (!keys[i].isNull() || isBarTitle(items[i]) != barTitles)
                    continue;
                keys[i] = Show(items[i].Object, plain[i], takenFor(i), previous[i]);
            }
    }

    // Keys for the captions AOrder, each as WithAccessKey would choose it,
    // but trying its later choices where an earlier caption's choice would
    // leave a later one without a key (a few captions: a plain search).
    static void ChooseTogether(const std::vector<size_t> &AOrder, const std::vector<QString> &APlain,
                               const std::vector<QChar> &APrevious, std::vector<QChar> &AKeys,
                               const std::function<QSet<QChar>(size_t)> &ATaken)
    {
        const std::function<bool(size_t)> choose = [&](size_t AAt) {
            if (AAt == AOrder.size())
                return true;
            const size_t i = AOrder[AAt];
            QSet<QChar> tried = ATaken(i);
            for (;;) {
                const QChar key = AccessKeyOf(WithAccessKey(APlain[i], tried, APrevious[i]));
                if (key.isNull())
                    break;
                AKeys[i] = key;
                if (choose(AAt + 1))
                    return true;
                tried.insert(key);
            }
            AKeys[i] = QChar();
            return false;
        };
        if (!choose(0)) {
            // No choice gives every one a key: each takes its first choice.
            for (size_t i : AOrder)
                AKeys[i] = QChar();
            for (size_t i : AOrder)
                AKeys[i] = AccessKeyOf(WithAccessKey(APlain[i], ATaken(i), APrevious[i]));
        }
    }

    // One caption just shown, among the keys the others have now.
    void Assign(QObject *AObject)
    {
        const std::vector<TKeyed> items = Collect();
        const TKeyed *item = nullptr;
        for (const TKeyed &candidate : items)
            if (candidate.Object == AObject)
                item = &candidate;
        if (!item)
            return;
        QSet<QChar> taken = item->InWindow ? FReserved : QSet<QChar>();
        for (const TKeyed &other : items)
            if (other.Object != AObject && ShownTogether(*item, other))
                if (const QChar key = AccessKeyOf(CaptionOf(other.Object)); !key.isNull())
                    taken.insert(key);
        QChar previous;
        const QString plain = PlainCaption(AObject, previous);
        Show(AObject, plain, taken, previous);
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // Pages put into the window after it was made show with it.
        if (AWatched == FWindow && AEvent->type() == QEvent::Show)
            AssignAll();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    static QChar Show(QObject *AObject, const QString &APlain, const QSet<QChar> &ATaken, QChar APrevious)
    {
        const QString keyed = WithAccessKey(APlain, ATaken, APrevious);
        AObject->setProperty(kPlainCaption, APlain);
        AObject->setProperty(kKeyedCaption, keyed);
        if (CaptionOf(AObject) != keyed)
            SetCaption(AObject, keyed);
        return AccessKeyOf(keyed);
    }

    std::vector<TKeyed> Collect() const
    {
        std::vector<TKeyed> items;
        QHash<QObject *, size_t> index;
        const auto add = [&](QObject *AObject) -> TKeyed & {
            if (const auto it = index.constFind(AObject); it != index.cend())
                return items[it.value()];
            index.insert(AObject, items.size());
            items.push_back(TKeyed{AObject, false, {}, {}});
            return items.back();
        };
        const auto pagesOf = [this](QWidget *AWidget) {
            QHash<QStackedWidget *, QWidget *> pages;
            for (QWidget *w = AWidget; w && w != FWindow; w = w->parentWidget())
                if (auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget()))
                    pages.insert(stack, w);
            return pages;
        };
        const auto inWindow = [&](QObject *AObject, QWidget *AWidget) {
            TKeyed &item = add(AObject);
            item.InWindow = true;
            item.Pages = pagesOf(AWidget);
        };
        for (QWidget *w : FWindow->findChildren<QWidget *>()) {
            if (w->window() != FWindow || w->property(kNoAccessKey).toBool())
                continue;
            if (auto *bar = qobject_cast<QMenuBar *>(w)) {
                for (QAction *action : bar->actions())
                    if (!action->isSeparator() && !action->text().isEmpty())
                        inWindow(action, bar);
                continue;
            }
            bool keyed = false;
            // A label that shows the user's own text (a task's name) is data,
            // never a caption: a key would show in the name itself.
            if (qobject_cast<TElidedLabel *>(w))
                continue;
            if (auto *label = qobject_cast<QLabel *>(w)) {
                if (!label->buddy() && IsPlainText(label))
                    if (QWidget *field = FieldAfter(label))
                        label->setBuddy(field);
                keyed = label->buddy() && IsPlainText(label);
            } else if (qobject_cast<QAbstractButton *>(w)) {
                auto *tool = qobject_cast<QToolButton *>(w);
                keyed = !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
            } else {
                keyed = qobject_cast<QGroupBox *>(w) != nullptr;
            }
            if (keyed && !CaptionOf(w).isEmpty())
                inWindow(w, w);
        }
        for (QMenu *menu : FWindow->findChildren<QMenu *>())
            for (QAction *action : menu->actions())
                if (!action->isSeparator() && !action->text().isEmpty())
                    add(action).Menus << menu;
        return items;
    }

    QWidget *FWindow;
    QSet<QChar> FReserved;
};

TAccessKeys *AccessKeysOf(QWidget *AWindow)
{
    for (QObject *child : AWindow->children())
        if (child->objectName() == QLatin1String(kAccessKeysName))
            return dynamic_cast<TAccessKeys *>(child);
    return nullptr;
}

} // namespace

void InstallAccessKeys(QWidget *AWindow, const QString &AReserved)
{
    if (!AccessKeysOf(AWindow))
        new TAccessKeys(AWindow, AReserved);
}

void ShowsNoAccessKey(QWidget *AWidget)
{
    AWidget->setProperty(kNoAccessKey, true);
    // A key given before goes: the name shows as it is.
    const QVariant keyed = AWidget->property(kKeyedCaption);
    if (keyed.isValid() && CaptionOf(AWidget) == keyed.toString())
        SetCaption(AWidget, AWidget->property(kPlainCaption).toString());
}

void AccessKeyFirst(QWidget *AWidget)
{
    AWidget->setProperty(kKeyFirst, true);
}

void RefreshAccessKeys(QWidget *AWindow)
{
    if (TAccessKeys *keys = AccessKeysOf(AWindow))
        keys->AssignAll();
}

void RefreshAccessKey(QObject *AObject)
{
    // Up from the caption's widget or action to a window that keeps keys;
    // a menu is a window of its own, held by the widget it drops from.
    for (QObject *o = AObject; o;) {
        if (!o->isWidgetType()) {
            o = o->parent();
            continue;
        }
        QWidget *window = static_cast<QWidget *>(o)->window();
        if (TAccessKeys *keys = AccessKeysOf(window)) {
            keys->Assign(AObject);
            return;
        }
        o = window->parent();
    }
}

} // namespace vl
