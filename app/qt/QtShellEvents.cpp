#include "app/qt/QtShellEvents.h"

#include "app/MainForm.h"
#include "app/SessionEvents.h"
#include "app/Tray.h"
#include "app/qt/AppIcons.h"
#include "app/qt/QtTrayIcon.h"
#include "ui/qt/QtStyles.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSessionManager>

namespace vl {

void InstallMainTray(TBuMainForm &AMain, TQtTrayIcon &ATray)
{
    TMainTray &tray = AMain.Tray();
    tray.BuildTaskMenu();
    ATray.SetMenu(kMainTrayWindow, TaskBarId, tray.pmTaskbar);
    // The items follow the runs and the kind of start each time it opens.
    QObject::connect(ATray.Menu(kMainTrayWindow, TaskBarId), &QMenu::aboutToShow, &ATray,
                     [&tray] { tray.MenuPopup(); });
    tray.CursorPos = [] { return QCursor::pos(); };
    tray.Monitors = [] { return CurrentMonitors(); };
    ATray.OnActivated = [&tray](TWindowHandle, uint32_t, QSystemTrayIcon::ActivationReason AReason) {
        if (AReason == QSystemTrayIcon::Trigger)
            tray.TrayClick();
    };
    SetTrayIconService(&ATray);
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
