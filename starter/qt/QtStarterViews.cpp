#include "starter/qt/QtStarterViews.h"

#include "core/Language.h"
#include "core/MessageService.h"
#include "platform/TermSignal.h"
#include "schedule/qt/QtScheduleViews.h"
#include "starter/StarterMain.h"
#include "starter/qt/AppDialogView.h"
#include "starter/qt/MailDialogView.h"
#include "starter/qt/MainFormView.h"
#include "ui/ProgramStyle.h"
#include "ui/Styles.h"
#include "ui/TextViewer.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <csignal>

namespace vl::StarterMain {

void InstallStarterViews()
{
    // The scheduled-task wizard with its dialogs and the starter-option
    // (shortcut) dialog.
    InstallScheduleViews();
    vl::MailDlg::InstallMailDialogView();
    InstallAppDialogView();
}

void ReleaseStarterViews()
{
    ReleaseAppDialogView();
    vl::MailDlg::ReleaseMailDialogView();
    ReleaseScheduleViews();
}

int RunStarterWindow(TMainForm &AForm)
{
    // "/dark" shows the dark style; otherwise the main program's DarkMode
    // lets the desktop's preference choose.
    ApplyProgramStyle(AForm.UseDarkMode, DarkStyleAllowed(false, ConfigFileName()));
    TMainFormView view(AForm);
    QEventLoop loop;
    // The session's end (SIGTERM, SIGHUP) or Ctrl+C ends every loop, also a
    // dialog's, and the window below closes as by its close box: the
    // settings are saved.
    WatchTerminateSignal(&loop, [] { QCoreApplication::exit(0); }, {SIGTERM, SIGINT, SIGHUP});
    view.OnClosed = [&loop] { loop.quit(); };
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    ShowErrorsOf([&AForm] { AForm.FormShow(); });
    view.PlaceFromSettings();
    view.show();
    loop.exec();
    // Ended from outside (the session ends): the settings are still saved.
    if (!view.Closed())
        view.close();
    view.OnClosed = nullptr;
    // A log shown non-modally goes with the window.
    FreeTextViewer();
    return 0;
}

} // namespace vl::StarterMain
