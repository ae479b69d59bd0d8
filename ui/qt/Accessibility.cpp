#include "ui/qt/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QHeaderView>
#include <QLabel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QRadioButton>
#include <QToolButton>

namespace vl {
namespace {

// The name a button shows in text; "&" marks stay out.
QString ShownName(const QString &AText)
{
    QString s = AText;
    s.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return s.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// A radio button as assistive technology should see it, whatever its
// auto-exclusivity.
class TAccessibleRadioButton : public QAccessibleWidget {
public:
    explicit TAccessibleRadioButton(QWidget *AWidget) : QAccessibleWidget(AWidget, QAccessible::RadioButton)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text AText) const override
    {
        if (AText == QAccessible::Name && widget()->accessibleName().isEmpty())
            return ShownName(Button()->text());
        return QAccessibleWidget::text(AText);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = Button()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    void doAction(const QString &AName) override
    {
        if (Button()->isEnabled() && (AName == pressAction() || AName == toggleAction()))
            Button()->click();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractButton *Button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *RadioButtonFactory(const QString &AClassName, QObject *AObject)
{
    if (AClassName == QLatin1String("QRadioButton") && AObject && AObject->isWidgetType())
        return new TAccessibleRadioButton(static_cast<QWidget *>(AObject));
    return nullptr;
}

// The name this filter gave, so that it follows the tool tip and never
// replaces one the program set itself.
const char *const kHintNameProperty = "vlNameFromHint";

// The name a list or tree got from its label, so that it follows the
// label and never replaces one the program or its form set.
const char *const kLabelNameProperty = "vlNameFromLabel";

class TIconButtonNamer : public QObject {
protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        const QEvent::Type type = AEvent->type();
        if (type == QEvent::Polish || type == QEvent::ToolTipChange || type == QEvent::Show) {
            if (auto *button = qobject_cast<QAbstractButton *>(AWatched))
                Name(button);
        }
        if (type == QEvent::Show || type == QEvent::LanguageChange) {
            if (auto *field = qobject_cast<QWidget *>(AWatched); field && IsNamedByBuddy(field))
                NameByBuddy(field);
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    // Qt names a list or a tree by no label, and a field only by a label
    // beside it in the same parent widget: they are named here by the text
    // of the label whose buddy they are. A combo box is read by its label
    // relation.
    static bool IsNamedByBuddy(const QWidget *AWidget)
    {
        if (qobject_cast<const QHeaderView *>(AWidget))
            return false;
        if (qobject_cast<const QAbstractItemView *>(AWidget) || qobject_cast<const QAbstractSpinBox *>(AWidget)
            || qobject_cast<const QPlainTextEdit *>(AWidget) || qobject_cast<const QTextEdit *>(AWidget))
            return true;
        const QWidget *parent = AWidget->parentWidget();
        return qobject_cast<const QLineEdit *>(AWidget) && !qobject_cast<const QComboBox *>(parent)
               && !qobject_cast<const QAbstractSpinBox *>(parent);
    }

    static void NameByBuddy(QWidget *AView)
    {
        const QString given = AView->property(kLabelNameProperty).toString();
        if (!AView->accessibleName().isEmpty() && AView->accessibleName() != given)
            return;
        QString name;
        if (QWidget *window = AView->window())
            for (const QLabel *label : window->findChildren<QLabel *>())
                if (label->buddy() == AView) {
                    name = ShownName(label->text()).trimmed();
                    if (name.endsWith(QLatin1Char(':')))
                        name.chop(1);
                    break;
                }
        if (name == AView->accessibleName())
            return;
        AView->setProperty(kLabelNameProperty, name);
        AView->setAccessibleName(name);
    }

    static void Name(QAbstractButton *AButton)
    {
        // A name other than the one given here is the program's own.
        const QString given = AButton->property(kHintNameProperty).toString();
        if (!AButton->accessibleName().isEmpty() && AButton->accessibleName() != given)
            return;
        QString name;
        if (AButton->text().isEmpty()) {
            auto *tool = qobject_cast<QToolButton *>(AButton);
            if (tool && tool->defaultAction())
                name = ShownName(tool->defaultAction()->text());
            if (name.isEmpty())
                name = AButton->toolTip();
        }
        if (name == AButton->accessibleName())
            return;
        AButton->setProperty(kHintNameProperty, name);
        AButton->setAccessibleName(name);
    }
};

} // namespace

void InstallAccessibility()
{
    static QPointer<TIconButtonNamer> namer;
    if (namer || !qApp)
        return;
    QAccessible::installFactory(RadioButtonFactory);
    namer = new TIconButtonNamer;
    namer->setParent(qApp);
    qApp->installEventFilter(namer);
}

} // namespace vl
