// Qt view of the control panel's frame: the speed buttons, the page
// control pcMain with its four empty page containers, the menu bar, the
// utilities menu, the option "Keep running in background" and the status
// bar. Laid out in MainWindowView.ui, each widget named after the control
// state of TMainWindow it shows. The pages' own widgets are put into their
// containers with InstallPage.
#pragma once

#include "app/MainWindow.h"

#include <QMainWindow>

#include <utility>
#include <vector>

class QKeyEvent;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace vl {

// The key of a press for the keyboard table: with Ctrl+Shift the digit
// row's digit whatever symbol the keyboard layout puts on that key.
int MainKeyOfEvent(const QKeyEvent *AEvent);

class TMainWindowView : public QMainWindow {
public:
    explicit TMainWindowView(TMainWindow &ALogic, QWidget *AParent = nullptr);
    ~TMainWindowView() override;

    // Puts a page's widget into the container of APage's sheet (the three
    // tool pages share the tools sheet).
    void InstallPage(TMainPage APage, QWidget *APageWidget);
    // The container of a sheet.
    QWidget *PageContainer(TMainSheet ASheet) const;
    // Shows the window at APage.
    bool ShowAtPage(TMainPage APage);

protected:
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    // The keyboard table sees a key before the focused widget does, so a
    // list cannot take the keys the window means (Alt+Up, Ctrl+C, ...).
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void ShowSpeedButtons();
    bool KeyDown(QKeyEvent *AEvent);
    // At least the size its pages ask for, and on the screen.
    void FitToTextsAndScreen();

    TMainWindow &FLogic;
    QStackedWidget *FPages = nullptr;
    QMenu *FUtilsMenu = nullptr;
    // The main menu's items the menu bar's titles follow.
    std::vector<std::pair<TMenuItemState *, int>> FBarSubscriptions;
    QToolButton *FSpeed[4] = {};
    // The pages scroll inside the window (a screen smaller than they need).
    bool FScrolled = false;
};

} // namespace vl
