// Checks that a shown window fits its screen and that no button or label
// of it is cut: a button narrower than its size hint, a label smaller than
// its minimum, shows its text shortened.
#pragma once

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace vl::test {

// The visible buttons of AWindow narrower than their text needs, as
// "name: text".
inline QStringList CutButtons(const QWidget *AWindow)
{
    QStringList cut;
    for (const QAbstractButton *button : AWindow->findChildren<QAbstractButton *>())
        if (button->isVisible() && !button->text().isEmpty() && button->width() < button->sizeHint().width())
            cut << button->objectName() + QStringLiteral(": ") + button->text();
    return cut;
}

// The visible buttons and one-line labels of AWindow smaller than their
// text needs (its text cut), as "name: text".
inline QStringList CutTexts(const QWidget *AWindow)
{
    QStringList cut = CutButtons(AWindow);
    for (const QLabel *label : AWindow->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty() && !label->wordWrap()
            && (label->width() < label->minimumSizeHint().width() || label->height() < label->minimumSizeHint().height()))
            cut << label->objectName() + QStringLiteral(": ") + label->text();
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

} // namespace vl::test
