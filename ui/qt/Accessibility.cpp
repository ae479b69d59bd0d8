#include "ui/qt/Accessibility.h"

#include <QAbstractButton>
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

class TIconButtonNamer : public QObject {
protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        const QEvent::Type type = AEvent->type();
        if (type == QEvent::Polish || type == QEvent::ToolTipChange || type == QEvent::Show) {
            if (auto *button = qobject_cast<QAbstractButton *>(AWatched))
                Name(button);
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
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
