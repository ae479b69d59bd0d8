// Checks that a shown window fits its screen and that no button or label
// of it is cut: a button narrower than its size hint, a label smaller than
// its minimum, shows its text shortened.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QColor>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTreeView>
#include <QScrollBar>
#include <QScreen>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vl::test {

// The visible buttons of AWindow narrower or lower than their text needs,
// as "name: text".
inline QStringList CutButtons(const QWidget *AWindow)
{
    QStringList cut;
    for (const QAbstractButton *button : AWindow->findChildren<QAbstractButton *>())
        if (button->isVisible() && !button->text().isEmpty()
            && (button->width() < button->sizeHint().width()
                || button->height() < button->minimumSizeHint().height()))
            cut << button->objectName() + QStringLiteral(": ") + button->text();
    return cut;
}

// The visible buttons and labels of AWindow smaller than their text needs
// (its text cut; a wrapping label lower than its lines), as "name: text".
inline QStringList CutTexts(const QWidget *AWindow)
{
    QStringList cut = CutButtons(AWindow);
    for (const QLabel *label : AWindow->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty()
            && (label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                  : label->width() < label->minimumSizeHint().width()
                                        || label->height() < label->minimumSizeHint().height()))
            cut << label->objectName() + QStringLiteral(": ") + label->text();
    // A list's items shown shortened: narrower than their text where the
    // list does not scroll sideways. A wrapping list shows an item on more
    // lines: it is cut where its row is lower than its wrapped lines or a
    // word of it is wider than the row.
    for (const QListView *list : AWindow->findChildren<QListView *>()) {
        if (!list->isVisible() || list->viewMode() != QListView::ListMode || list->horizontalScrollBar()->isVisible()
            || !list->model())
            continue;
        for (int row = 0; row < std::min(list->model()->rowCount(list->rootIndex()), 200); ++row) {
            const QModelIndex index = list->model()->index(row, list->modelColumn(), list->rootIndex());
            if (list->isRowHidden(row))
                continue;
            bool shortened = false;
            if (list->wordWrap()) {
                // The text's room: the row less the style's margins either side.
                const QRect item = list->visualRect(index);
                const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
                const int room = item.width() - 2 * margin;
                const QRect needed = list->fontMetrics().boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap,
                                                                      index.data().toString());
                shortened = item.right() >= list->viewport()->width() || needed.width() > room
                            || needed.height() > item.height();
            } else {
                shortened = list->viewport()->width() < list->sizeHintForIndex(index).width();
            }
            if (shortened)
                cut << list->objectName() + QStringLiteral(": ") + index.data().toString();
        }
    }
    // A tree's rows shown shortened: a row spanning the columns narrower
    // than the list, an item narrower than its column, where the tree does
    // not scroll sideways. A wrapping tree shows its items on more lines;
    // a tree of folders shows its levels indented, each level's own way.
    for (const QTreeView *tree : AWindow->findChildren<QTreeView *>()) {
        if (!tree->isVisible() || tree->horizontalScrollBar()->isVisible() || !tree->model() || tree->wordWrap()
            || tree->rootIsDecorated())
            continue;
        const QAbstractItemModel *model = tree->model();
        bool flat = true;
        for (int row = 0; row < std::min(model->rowCount(tree->rootIndex()), 200) && flat; ++row)
            flat = !model->hasChildren(model->index(row, 0, tree->rootIndex()));
        for (int row = 0; flat && row < std::min(model->rowCount(tree->rootIndex()), 200); ++row) {
            const bool spanned = tree->isFirstColumnSpanned(row, tree->rootIndex());
            for (int column = 0; column < (spanned ? 1 : model->columnCount(tree->rootIndex())); ++column) {
                const QModelIndex index = model->index(row, column, tree->rootIndex());
                if (tree->isRowHidden(row, tree->rootIndex()) || tree->isColumnHidden(column)
                    || index.data().toString().isEmpty())
                    continue;
                const int room = spanned ? tree->viewport()->width() : tree->columnWidth(column);
                if (room < tree->sizeHintForIndex(index).width())
                    cut << tree->objectName() + QStringLiteral(": ") + index.data().toString().trimmed();
            }
        }
    }
    return cut;
}

// Whether AWindow's frame lies inside the available area of its screen.
inline bool FitsItsScreen(const QWidget *AWindow)
{
    const QScreen *screen = AWindow->screen() ? AWindow->screen() : QGuiApplication::primaryScreen();
    return screen && screen->availableGeometry().contains(AWindow->frameGeometry());
}

// Whether AWindow's title bar is on its screen: the frame's top-left corner
// lies in the available area.
inline bool TitleBarOnItsScreen(const QWidget *AWindow)
{
    const QScreen *screen = AWindow->screen() ? AWindow->screen() : QGuiApplication::primaryScreen();
    return screen && screen->availableGeometry().contains(AWindow->frameGeometry().topLeft());
}

// Whether AWindow's layout can shrink to its screen at all.
inline bool CanFitItsScreen(const QWidget *AWindow)
{
    const QScreen *screen = AWindow->screen() ? AWindow->screen() : QGuiApplication::primaryScreen();
    const QSize frame = AWindow->frameGeometry().size() - AWindow->size();
    return screen && (AWindow->minimumSizeHint() + frame).boundedTo(screen->availableGeometry().size())
                         == AWindow->minimumSizeHint() + frame;
}

// The contrast ratio of two colours as the accessibility guidelines
// define it: 1 (same) to 21 (black on white).
inline double ContrastRatio(const QColor &A, const QColor &B)
{
    const auto luminance = [](const QColor &C) {
        const auto channel = [](double V) { return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(C.redF()) + 0.7152 * channel(C.greenF()) + 0.0722 * channel(C.blueF());
    };
    const double a = luminance(A), b = luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Whether AWidget lies in an area that scrolls up and down: a part of it
// out of sight is reached by scrolling.
inline bool InScrollingArea(const QWidget *AWidget)
{
    for (const QWidget *w = AWidget->parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(w))
            return true;
    return false;
}

// The controls of AWindow a user works with that lie partly out of sight:
// beyond the window's edge or beyond the edge of a box they are in (what
// lies below the end of a scrolling area counts as in sight). As
// "name: text".
inline QStringList ControlsOutOfSight(const QWidget *AWindow)
{
    QStringList out;
    for (const QWidget *control : AWindow->findChildren<QWidget *>()) {
        const bool isControl = qobject_cast<const QAbstractButton *>(control) || qobject_cast<const QComboBox *>(control)
                               || qobject_cast<const QLineEdit *>(control)
                               || qobject_cast<const QAbstractSpinBox *>(control)
                               || (qobject_cast<const QLabel *>(control)
                                   && !static_cast<const QLabel *>(control)->text().isEmpty());
        // Parts of a composed control (the edit of a spin box, a list's own
        // item widgets) go with it.
        const QWidget *parent = control->parentWidget();
        if (!isControl || !control->isVisible() || qobject_cast<const QAbstractSpinBox *>(parent)
            || qobject_cast<const QComboBox *>(parent) || control->objectName().startsWith(QLatin1String("qt_")))
            continue;
        QRect seen(control->mapTo(AWindow, QPoint(0, 0)), control->size());
        const QRect whole = seen;
        for (const QWidget *w = parent; w && w != AWindow->parentWidget(); w = w->parentWidget())
            seen &= QRect(w->mapTo(AWindow, QPoint(0, 0)), w->size());
        if (seen.width() < whole.width() || (seen.height() < whole.height() && !InScrollingArea(control))) {
            const auto *button = qobject_cast<const QAbstractButton *>(control);
            const auto *label = qobject_cast<const QLabel *>(control);
            out << control->objectName() + QStringLiteral(": ")
                       + (button ? button->text() : label ? label->text() : QString::fromLatin1(control->metaObject()->className()));
        }
    }
    return out;
}

// The colour a widget's text stands on: its own background where it or a
// widget it lies in fills one, else its window's.
inline QColor BackgroundOf(const QWidget *AWidget)
{
    for (const QWidget *w = AWidget; w; w = w->parentWidget())
        if (w->autoFillBackground() || w->isWindow())
            return w->palette().color(w->backgroundRole());
    return AWidget->palette().color(QPalette::Window);
}

// The texts of AWindow shown in a colour the program chose (a palette of
// its own, an item's colour) below 4.5:1 contrast against their
// background, as "name: text ratio".
inline QStringList PoorContrastTexts(const QWidget *AWindow)
{
    constexpr double kLeast = 4.5;
    QStringList poor;
    const auto note = [&poor](const QString &AWhat, const QColor &AText, const QColor &ABack) {
        const double ratio = ContrastRatio(AText, ABack);
        if (ratio < kLeast)
            poor << AWhat + QStringLiteral(" %1 on %2: %3:1").arg(AText.name(), ABack.name()).arg(ratio, 0, 'f', 2);
    };
    for (const QWidget *w : AWindow->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        if (const auto *view = qobject_cast<const QAbstractItemView *>(w)) {
            // Items the program colours, as far as they show.
            const QAbstractItemModel *model = view->model();
            for (int row = 0; model && row < std::min(model->rowCount(), 200); ++row)
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    const QVariant text = index.data(Qt::ForegroundRole);
                    if (!text.isValid())
                        continue;
                    const QVariant back = index.data(Qt::BackgroundRole);
                    note(view->objectName() + QStringLiteral(": ") + index.data().toString(),
                         text.value<QBrush>().color(),
                         back.isValid() ? back.value<QBrush>().color() : view->palette().color(QPalette::Base));
                }
            continue;
        }
        const auto *label = qobject_cast<const QLabel *>(w);
        const auto *button = qobject_cast<const QAbstractButton *>(w);
        const QString text = label ? label->text() : button ? button->text() : QString();
        // A text role of its own (a muted one, say) is a colour chosen too.
        const QPalette::ColorRole role = w->foregroundRole();
        const bool ownRole = role != QPalette::WindowText && role != QPalette::ButtonText && role != QPalette::Text;
        if (text.isEmpty() || (!w->testAttribute(Qt::WA_SetPalette) && w->styleSheet().isEmpty() && !ownRole))
            continue;
        note(w->objectName() + QStringLiteral(": ") + text, w->palette().color(w->foregroundRole()), BackgroundOf(w));
    }
    return poor;
}

// Everything that keeps a user from reading or reaching a part of AWindow
// on its screen: the window beyond the screen, cut texts, controls out of
// sight, texts of poor contrast.
inline QStringList WindowFaults(const QWidget *AWindow)
{
    QStringList faults;
    if (!FitsItsScreen(AWindow)) {
        const QRect frame = AWindow->frameGeometry();
        faults << QStringLiteral("beyond the screen: %1,%2 %3x%4")
                      .arg(frame.x())
                      .arg(frame.y())
                      .arg(frame.width())
                      .arg(frame.height());
    }
    for (const QString &cut : CutTexts(AWindow))
        faults << QStringLiteral("cut: ") + cut;
    for (const QString &out : ControlsOutOfSight(AWindow))
        faults << QStringLiteral("out of sight: ") + out;
    for (const QString &poor : PoorContrastTexts(AWindow))
        faults << QStringLiteral("poor contrast: ") + poor;
    return faults;
}

} // namespace vl::test
