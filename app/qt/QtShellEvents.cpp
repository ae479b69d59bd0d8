#include "app/qt/QtShellEvents.h"

#include "app/MainForm.h"
#include "app/SessionEvents.h"
#include "app/Tray.h"
#include "app/qt/AppIcons.h"
#include "app/qt/QtTrayIcon.h"
#include "core/WindowServices.h"
#include "ui/qt/ProgressWindowView.h"
#include "ui/qt/QtStyles.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <QWindow>

#include <memory>

namespace vl {

namespace {

// The Qt view of the runs' progress window; null without one.
TProgressWindowView *RunProgressView()
{
    auto *logic = dynamic_cast<TZeigFortschritt *>(&ProgressWindow());
    return logic ? QtProgressWindowView(*logic) : nullptr;
}

} // namespace

void InstallMainTray(TBuMainForm &AMain, TQtTrayIcon &ATray)
{
    TMainTray &tray = AMain.Tray();
    tray.BuildTaskMenu();
    // The logic decides what a right click does: the menu is not Qt's
    // context menu, it opens when the logic asks.
    ATray.SetMenu(kMainTrayWindow, TaskBarId, tray.pmTaskbar, false);
    QMenu *menu = ATray.Menu(kMainTrayWindow, TaskBarId);
    // The items follow the runs and the kind of start each time it opens.
    QObject::connect(menu, &QMenu::aboutToShow, &ATray, [&tray] { tray.MenuPopup(); });
    tray.CursorPos = [] { return QCursor::pos(); };
    tray.Monitors = [] { return CurrentMonitors(); };
    tray.OnOpenMenu = [menu](QPoint APos) { menu->popup(APos); };
    // A message box, not a modal task window: the tray still answers then.
    tray.MessageBoxOpen = [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; };
    tray.OnToggleProgress = [] {
        if (TProgressWindowView *view = RunProgressView())
            view->setVisible(!view->isVisible());
    };
    tray.ProgressMinimized = [] {
        const TProgressWindowView *view = RunProgressView();
        return view && view->isVisible() && view->isMinimized();
    };
    tray.OnRestoreApplication = [&AMain] {
        if (TProgressWindowView *view = RunProgressView(); view && view->isMinimized())
            view->showNormal();
        AMain.AppRestore();
    };
    tray.OnProgressToFront = [] {
        if (TProgressWindowView *view = RunProgressView(); view && view->isVisible()) {
            if (view->isMinimized())
                view->showNormal();
            view->raise();
        }
    };
    ATray.OnActivated = [&tray](TWindowHandle, uint32_t, QSystemTrayIcon::ActivationReason AReason) {
        if (AReason == QSystemTrayIcon::Trigger)
            tray.TrayClick();
        else if (AReason == QSystemTrayIcon::Context)
            tray.TrayRightClick();
    };
    SetTrayIconService(&ATray);
}

void InstallRunWindowHooks(TBuMainForm &AMain)
{
    AMain.OnMinimizeApplication = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
                w->showMinimized();
    };
    AMain.OnRestoreApplication = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isMinimized())
                w->showNormal();
    };
    // The last window the user worked in that is not the progress window.
    auto last = std::make_shared<QPointer<QWindow>>();
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [last](QWindow *AWindow) {
        const TProgressWindowView *view = RunProgressView();
        if (AWindow && (!view || AWindow != view->windowHandle()))
            *last = AWindow;
    });
    // Shown again by the user: the progress window follows the run again.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp,
                     [&AMain](Qt::ApplicationState AState) {
                         if (AState == Qt::ApplicationActive && AMain.AppMinimized)
                             AMain.AppRestore();
                     });
    AMain.OnRaiseLastWindow = [last] {
        if (*last && (*last)->isVisible())
            (*last)->raise();
    };
}

void UninstallMainTray()
{
    SetTrayIconService(nullptr);
}

void ConnectSessionManager(TBuMainForm &AMain)
{
    ConnectSessionManager(*qGuiApp, AMain);
}

void SetupDesktopApplication()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(AppIcon(TAppIcon::aiApplication));
}

void ConnectSessionManager(QGuiApplication &AApp, TBuMainForm &AMain)
{
    QObject::connect(&AApp, &QGuiApplication::commitDataRequest, &AApp, [&AMain](QSessionManager &AManager) {
        // A refusal needs the permission to interact, asked first. The
        // session manager says neither whether it logs off or shuts down,
        // nor whether it only saves the session: QSessionManager has no
        // such flag, so every request is taken as the end of the session.
        const bool interaction = AManager.allowsInteraction();
        if (!AMain.Session().SessionManagerRequest(interaction))
            AManager.cancel();
        if (interaction)
            AManager.release();
    });
}

} // namespace vl
