// Wiring of the main window's logic to the desktop: the tray icon service
// with the tray menu, and the session manager's request to end the session.
#pragma once

class QGuiApplication;

namespace vl {

class TBuMainForm;
class TQtTrayIcon;

// Installs ATray as the tray icon service, gives the main tray icon its
// menu, and lets a left click show the main window or the schedules. ATray
// must outlive the installation (UninstallMainTray).
// A right click asks the logic first, which may open the menu at the
// cursor. The clicks reach the progress window of the runs.
void InstallMainTray(TBuMainForm &AMain, TQtTrayIcon &ATray);
void UninstallMainTray();

// The application's windows for the runs: the progress window's minimise
// button minimises every window of the program, the application shown
// again lets the progress window follow the run, and the window the user
// worked in before a run comes back on top of the progress window.
void InstallRunWindowHooks(TBuMainForm &AMain);

// The session manager asks before the session ends: while logoff backups
// are due and it allows interaction the request is cancelled, and the
// backups run when the program is next idle; the program then ends the
// session itself. Without interaction the session ends and the due entry
// is noted for the next start. A request that only saves the session
// cannot be told from an end (QSessionManager does not say).
void ConnectSessionManager(QGuiApplication &AApp, TBuMainForm &AMain);
// The same for the running application.
void ConnectSessionManager(TBuMainForm &AMain);

// The program's icon for its windows; the last window closing does not end
// the program, which waits in the tray for its schedules.
void SetupDesktopApplication();

} // namespace vl
