#include "app/qt/QtShellEvents.h"

#include "app/MainForm.h"
#include "app/SessionEvents.h"
#include "app/Tray.h"
#include "app/qt/QtTrayIcon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSessionManager>

namespace vl {

void InstallMainTray(TBuMainForm &AMain, TQtTrayIcon &ATray)
{
    TMainTray &tray = AMain.Tray();
    tray.BuildTaskMenu();
    ATray.SetMenu(kMainTrayWindow, TaskBarId, tray.pmTaskbar);
    tray.CursorPos = [] { return QCursor::pos(); };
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

void ConnectSessionManager(QGuiApplication &AApp, TBuMainForm &AMain)
{
    QObject::connect(&AApp, &QGuiApplication::commitDataRequest, &AApp, [&AMain](QSessionManager &AManager) {
        // The session manager does not say whether it logs off or shuts
        // down: ending the session is what it asks for.
        if (!AMain.Session().QueryEndSession(true) && AManager.allowsInteraction())
            AManager.cancel();
    });
}

} // namespace vl
