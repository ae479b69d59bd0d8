// What a screen reader says of the fields, lists and trees of every window:
// a control that has a visible label beside it (left of it or right above
// it) is named, either by that label as its buddy or by an accessible name
// of its own. The windows open as the documentation's screenshots open
// them (tools/screenshots), in English and in German.
#include "forms/EveryWindow.h"

#include "core/Language.h"
#include "core/Translate.h"
#include "ui/qt/Accessibility.h"
#include "ui/qt/ElidedLabel.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vl {
namespace {

// The controls a screen reader user moves to and needs named.
bool IsField(const QWidget *AWidget)
{
    if (qobject_cast<const QHeaderView *>(AWidget))
        return false;
    // The edit inside a combo or spin box is named with its box.
    const QWidget *parent = AWidget->parentWidget();
    if (qobject_cast<const QLineEdit *>(AWidget)
        && (qobject_cast<const QComboBox *>(parent) || qobject_cast<const QAbstractSpinBox *>(parent)))
        return false;
    return qobject_cast<const QAbstractItemView *>(AWidget) || qobject_cast<const QLineEdit *>(AWidget)
           || qobject_cast<const QPlainTextEdit *>(AWidget) || qobject_cast<const QTextEdit *>(AWidget)
           || qobject_cast<const QComboBox *>(AWidget) || qobject_cast<const QAbstractSpinBox *>(AWidget);
}

// The text label that stands right above AField or left of it on its line,
// as a sighted user reads it as the field's name; null when none.
QLabel *VisibleLabelOf(QWidget *AField, QWidget *AWindow)
{
    const QRect field(AField->mapTo(AWindow, QPoint(0, 0)), AField->size());
    constexpr int kGap = 12;
    for (QLabel *label : AWindow->findChildren<QLabel *>()) {
        // A label that shows the user's text (a task's name) names nothing.
        if (label->window() != AWindow || !label->isVisibleTo(AWindow) || label->text().trimmed().isEmpty()
            || label->textFormat() == Qt::RichText || label->wordWrap() || qobject_cast<TElidedLabel *>(label))
            continue;
        const QRect r(label->mapTo(AWindow, QPoint(0, 0)), label->size());
        const bool above = r.bottom() < field.top() && field.top() - r.bottom() <= kGap
                           && std::abs(r.left() - field.left()) <= 4;
        const bool left = r.right() < field.left() && field.left() - r.right() <= kGap
                          && r.center().y() >= field.top() && r.center().y() <= field.bottom();
        if (above || left)
            return label;
    }
    return nullptr;
}

// The controls of AWindow with a visible label that a screen reader cannot
// name.
QStringList UnnamedFields(QWidget *AWindow, const QString &AName)
{
    QStringList faults;
    for (QWidget *w : AWindow->findChildren<QWidget *>()) {
        if (w->window() != AWindow || !w->isVisibleTo(AWindow) || !IsField(w))
            continue;
        QLabel *label = VisibleLabelOf(w, AWindow);
        if (!label)
            continue;
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w);
        QString name = i ? i->text(QAccessible::Name) : QString();
        // A combo box reads its current item as its name; its label is
        // named through the label relation.
        if (qobject_cast<QComboBox *>(w))
            name = label->buddy() == w ? label->text() : w->accessibleName();
        if (name.trimmed().isEmpty())
            faults << AName + QStringLiteral(": ") + QLatin1String(w->metaObject()->className()) + QLatin1Char(' ')
                          + w->objectName() + QStringLiteral(" under \"") + label->text()
                          + QStringLiteral("\" has no accessible name (label ") + label->objectName()
                          + QLatin1Char(')');
    }
    return faults;
}

class AccessibleNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
        InstallCatalogueTranslator();
        // As the programs do at their start.
        InstallAccessibility();
    }
    void TearDown() override
    {
        shots::SetShotSink(nullptr);
        UseLanguage(QStringLiteral("en"));
    }
};

// A list and a field under labels that are not their buddies are found;
// with the labels as buddies they are named.
TEST_F(AccessibleNameTest, TheCheckFindsAnUnnamedField)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setSpacing(2);
    auto *listLabel = new QLabel(QStringLiteral("&Tasks:"), &window);
    listLabel->setObjectName(QStringLiteral("laTasks"));
    auto *list = new QListWidget(&window);
    list->setObjectName(QStringLiteral("lbTasks"));
    auto *pathLabel = new QLabel(QStringLiteral("&Path:"), &window);
    pathLabel->setObjectName(QStringLiteral("laPath"));
    auto *path = new QLineEdit(&window);
    path->setObjectName(QStringLiteral("edPath"));
    auto *free = new QLineEdit(&window); // no label: nothing to ask of it
    for (QWidget *w : std::initializer_list<QWidget *>{listLabel, list, pathLabel, path, free})
        layout->addWidget(w);
    window.resize(300, 300);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(UnnamedFields(&window, QStringLiteral("w")),
              QStringList({QStringLiteral("w: QListWidget lbTasks under \"&Tasks:\" has no accessible name (label "
                                          "laTasks)"),
                           QStringLiteral("w: QLineEdit edPath under \"&Path:\" has no accessible name (label laPath)")}));
    listLabel->setBuddy(list);
    pathLabel->setBuddy(path);
    // Named by their labels: the field by Qt, the list by the program's
    // accessibility (when it shows).
    window.hide();
    window.show();
    EXPECT_TRUE(UnnamedFields(&window, QStringLiteral("w")).isEmpty());
}

TEST_F(AccessibleNameTest, SlowEveryLabelledFieldHasAName)
{
    QTemporaryDir pictures; // the renders write nothing here with a sink
    QStringList faults;
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        UseLanguage(language);
        test::RenderEveryWindow(pictures.path(), shots::TShotTheme{QStringLiteral("light"), false},
                                [&](QWidget *AWindow, const QString &AName, const shots::TShotTheme &) {
                                    faults += UnnamedFields(AWindow, language + QLatin1Char(' ') + AName);
                                    return true;
                                });
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace vl
