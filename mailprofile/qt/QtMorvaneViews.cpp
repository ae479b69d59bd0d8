#include "mailprofile/qt/QtMorvaneViews.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/qt/QtBackupDialogViews.h"
#include "core/Language.h"
#include "core/MessageService.h"
#include "platform/TermSignal.h"
#include "mailprofile/MvMain.h"
#include "mailprofile/SelectProfileDialog.h"
#include "mailprofile/qt/MainFormView.h"
#include "mailprofile/qt/SelectProfileDialogView.h"
#include "schedule/qt/QtScheduleViews.h"
#include "ui/ProgramStyle.h"
#include "ui/Styles.h"
#include "ui/TextViewer.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <csignal>

#include <memory>

namespace vl::MvMain {

namespace {

// The views of the mail settings and desktop shortcut dialogs (with the
// rest of the backup task's dialogs); the list, directory, files,
// password, placeholder and text viewer dialogs come with the program's
// GUI services.
std::unique_ptr<IBackupDialogViews> &BackupDialogViews()
{
    static std::unique_ptr<IBackupDialogViews> views;
    return views;
}

} // namespace

void InstallMorvaneViews()
{
    SetSelectProfileDialogView(RunSelectProfileDialogView);
    // The scheduled-task wizard with its dialogs.
    InstallScheduleViews();
    if (!BackupDialogViews()) {
        BackupDialogViews() = CreateQtBackupDialogViews();
        SetBackupDialogViews(BackupDialogViews().get());
    }
}

void ReleaseMorvaneViews()
{
    if (BackupDialogViews()) {
        SetBackupDialogViews(nullptr);
        BackupDialogViews().reset();
    }
    ReleaseScheduleViews();
    SetSelectProfileDialogView(nullptr);
}

int RunMorvaneWindow(TMainForm &AForm)
{
    // "/dark" shows the dark style; otherwise the main program's DarkMode
    // lets the desktop's preference choose.
    ApplyProgramStyle(AForm.UseDarkMode, DarkStyleAllowed(false, ConfigFileName()));
    TMainFormView view(AForm);
    QEventLoop loop;
    // The session's end (SIGTERM, SIGHUP) or Ctrl+C ends every loop, also a
    // dialog's of the first start, and the window closes as by its close
    // box: the settings are saved.
    WatchTerminateSignal(&loop, [] { QCoreApplication::exit(0); }, {SIGTERM, SIGINT, SIGHUP});
    // The window shows first, so that what a first start lacks (the backup
    // folder, the profile) is asked over it; without them it goes again.
    view.PlaceFromSettings();
    view.show();
    bool shown = false;
    ShowErrorsOf([&] { shown = AForm.FormShow(); });
    if (!shown) {
        view.hide();
        return 0;
    }
    view.OnClosed = [&loop] { loop.quit(); };
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    loop.exec();
    // Ended from outside (the session ends): the settings are still saved.
    if (!view.Closed())
        view.close();
    view.OnClosed = nullptr;
    // A log shown non-modally goes with the window.
    FreeTextViewer();
    return 0;
}

} // namespace vl::MvMain
