// Velkor: the program body. The pre-scan of the command line, the restart
// with administrator rights, the single instance, the services with or
// without a display, the main window's logic and the backup task, then the
// event loop until the start dispatcher ends the program. The process ends
// with the exit code of its runs.
#include "app/CommandLine.h"
#include "app/ControlPanel.h"
#include "app/MainForm.h"
#include "app/BackupPage.h"
#include "app/SchedulesPage.h"
#include "app/MainWindow.h"
#include "app/StartDialog.h"
#include "app/qt/BackupPageView.h"
#include "app/qt/SchedulesPageView.h"
#include "app/qt/MainWindowView.h"
#include "app/qt/QtAppDialogViews.h"
#include "schedule/qt/QtScheduleViews.h"
#include "app/qt/ToolPagesView.h"
#include "app/qt/TaskSchedulerPageView.h"
#include "app/TaskSchedulerPage.h"
#include "app/qt/StartDialogView.h"
#include "app/RunDispatch.h"
#include "app/SingleInstance.h"
#include "app/ToolPages.h"
#include "app/Tray.h"
#include "app/SessionEvents.h"
#include "app/qt/QtShellEvents.h"
#include "app/qt/QtTrayIcon.h"
#include "backup/BackupForm.h"
#include "backup/qt/BackupFormView.h"
#include "backup/qt/QtBackupDialogViews.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/Language.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "engine/WinExecute.h"
#include "platform/FileNames.h"
#include "platform/ProgramUsage.h"
#include "platform/TermSignal.h"
#include "tasks/RestoreDialog.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/VerifyDialog.h"
#include "tasks/qt/CleanUpDialogView.h"
#include "tasks/qt/ConfirmFilesView.h"
#include "tasks/qt/RestoreDialogView.h"
#include "tasks/qt/VerifyDialogView.h"
#include "ui/qt/GuiServices.h"
#include "ui/qt/PrintChild.h"
#include "ui/qt/QtMainWindowServices.h"
#include "ui/qt/UsableWindows.h"
#include "ui/qt/WaitingWindows.h"

#include <QCoreApplication>

#include <csignal>
#include <memory>

using namespace vl;

VL_VERSION_RECORD(kVersionRecord, "Velkor developers", "Velkor backup", VL_FILE_VERSION, "Velkor",
                  "(C) Velkor developers", "");

int main(int argc, char **argv)
{
    // Answered before a display, the single instance or a run is touched.
    if (const int rc = AnswerInfoSwitches(argc, argv, kProgramUsage, "Velkor " VL_VERSION); rc >= 0)
        return rc;
    // A copy of the program that prints a log for a run without a display.
    if (const int rc = AnswerPrintChild(argc, argv); rc >= 0)
        return rc;
    // A scheduler's stop (SIGTERM) or Ctrl+C (SIGINT) is a request to end
    // from the first moment: kept until the handler below takes it, never
    // the default death that leaves temporary files and the lock behind.
    CatchTerminateSignals({SIGTERM, SIGINT});
    OwnVersionRecord = kVersionRecord;
    const QStringList args = CommandLineArguments(argc, argv);

    TProgramApplication app(argc, argv, TGuiChoice::gcAuto, NoScaleRequested(args));
    QCoreApplication::setApplicationName(QStringLiteral("Velkor"));
    // Until the main window's logic takes the signal over below, it closes
    // the start's own dialog; the start then ends before any run.
    WatchTerminateSignal(QCoreApplication::instance(), [] { CloseWaitingWindows(); }, {SIGTERM, SIGINT});

    InitLanguage(ReadIniPathFromRegistry(QString::fromUtf8(kSettingsSubDir)), QStringLiteral("Velkor.cfg"), {}, args);

    // The pre-scan may report a missing argument file: after the services
    // and the language exist, so the user sees it as a box in their
    // language.
    CmdLineValid = true;
    QString joined;
    uint8_t flags = PreScanCommandLine(args, joined);

    if (flags & kPreScanElevate) {
        // Every argument but "elevate" goes on, each as one shell word.
        QString params;
        for (const QString &a : ExpandArgumentFiles(args)) {
            uint8_t ignored = 0;
            if (!PreScanArgument(a, ignored).isEmpty())
                params += QLatin1Char(' ') + ChildCommandWord(a);
        }
        if (RunElevatedInCurrentDir(ProgramPath + ProgramName, params.trimmed()))
            return 0;
        flags &= uint8_t(~kPreScanElevate);
    }


    // With a display a later start asks in the start dialog what to do
    // with a backup task file; the program's own schedules come from the
    // settings file, as no main window exists yet.
    TStartDialogFunc startDialog;
    if (app.Gui()) {
        InstallStartDialogView();
        // The window closed into the background keeps the program running.
        SetupDesktopApplication();
        startDialog = [](const QString &AFile) {
            QString date, title;
            ProgramCaptionWithVersion(QStringLiteral("Velkor"), QStringLiteral(VL_VERSION), QString(), date, title, 3);
            return TStartChoice(StartDialog(title, AFile));
        };
    }

    TInstanceManager instance;
    const TStartOutcome outcome = instance.StartUp(flags, args, startDialog);
    if (outcome == TStartOutcome::soEnd)
        return 0;
    if (!instance.Error().isEmpty())
        WriteServiceLog(instance.Error());

    // The task dialogs show themselves only with a display.
    std::unique_ptr<IBackupDialogViews> backupDialogs;
    std::unique_ptr<IAppDialogViews> appDialogs;
    if (app.Gui()) {
        backupDialogs = CreateQtBackupDialogViews();
        SetBackupDialogViews(backupDialogs.get());
        appDialogs = CreateQtAppDialogViews();
        SetAppDialogViews(appDialogs.get());
    }

    // The task the runs start on: with a display the task editor, which
    // builds on it; without one the task alone (no editor is made).
    std::unique_ptr<TTaskHost> task;
    TBackupForm *editorLogic = nullptr;
    if (app.Gui()) {
        auto form = std::make_unique<TBackupForm>();
        editorLogic = form.get();
        task = std::move(form);
    } else {
        task = std::make_unique<TTaskHost>();
    }
    TInstanceManager *const handOvers = outcome == TStartOutcome::soFirst ? &instance : nullptr;
    const std::unique_ptr<TBuMainForm> mainFormObject = editorLogic
                                                            ? std::make_unique<TBuMainForm>(*editorLogic, handOvers)
                                                            : std::make_unique<TBuMainForm>(*task, handOvers);
    TBuMainForm &mainForm = *mainFormObject;
    SetBuMainForm(&mainForm);
    mainForm.Headless = !app.Gui();
    mainForm.HeadlessReason = app.HeadlessReason();
    mainForm.FormCreate(args, flags);
    // The restore window keeps its log with the backup task and its
    // defaults in the program's settings file.
    RestoreModule().BackupForm = task.get();
    RestoreModule().IniName = mainForm.IniName;
    VerifyModule().BackupForm = task.get();
    VerifyModule().IniName = mainForm.IniName;
    CleanUpModule().BackupForm = task.get();
    CleanUpModule().IniName = mainForm.IniName;
    if (TQtMainWindowServices *qt = app.MainWindowServices()) {
        qt->SetSoundOn(mainForm.WindowServices.FSoundOn);
        qt->SetVlInstance(mainForm.WindowServices.FInstance);
        qt->SetNoScaling(mainForm.WindowServices.FNoScaling);
    } else {
        SetMainWindowServices(&mainForm.WindowServices);
    }

    // With a display the task window exists: the main window and the own
    // schedules open the editor and pick the default task through it.
    // Without one its hooks stay unset and such starts say so.
    std::unique_ptr<TBackupFormView> editor;
    if (app.Gui()) {
        editor = std::make_unique<TBackupFormView>(*editorLogic);
        mainForm.OnEditBackupTask = [editorLogic](const QString &AFile) {
            return editorLogic->EditBackupTask(AFile, TBackupForm::kMainPageDirs);
        };
        mainForm.Schedules->GetDefaultTask = [editorLogic](QString &ATask) {
            return editorLogic->GetDefaultTask(ATask);
        };
    }

    // The restore, verify and cleanup windows get their views when they are
    // first needed; their task files open in them.
    std::unique_ptr<TRestoreDialogView> restoreView;
    std::unique_ptr<TVerifyDialogView> verifyView;
    std::unique_ptr<TCleanUpDialogView> cleanUpView;
    if (app.Gui()) {
        RestoreModule().OnCreated = [&restoreView, &mainForm](TRestoreDialog &ADialog) {
            restoreView = std::make_unique<TRestoreDialogView>(ADialog);
            ADialog.OnNewScheduledTask = [&mainForm](const QString &AFile) {
                mainForm.SchedulerPage->NewToolScheduledTask(TVlAction::paRestore, AFile);
            };
        };
        VerifyModule().OnCreated = [&verifyView, &mainForm](TVerifyDialog &ADialog) {
            verifyView = std::make_unique<TVerifyDialogView>(ADialog);
            ADialog.OnNewScheduledTask = [&mainForm](const QString &AFile) {
                mainForm.SchedulerPage->NewToolScheduledTask(TVlAction::paVerify, AFile);
            };
        };
        CleanUpModule().OnCreated = [&cleanUpView, &mainForm](TCleanUpDialog &ADialog) {
            cleanUpView = std::make_unique<TCleanUpDialogView>(ADialog);
            ADialog.OnNewScheduledTask = [&mainForm](const QString &AFile) {
                mainForm.SchedulerPage->NewToolScheduledTask(TVlAction::paCleanup, AFile);
            };
        };
        // The runs that ask show their lists in the confirmation window.
        InstallConfirmFilesViews();
        InstallScheduleViews();
        InstallConfirmFilesWindow(mainForm.IniName);
        // A tool task file opens in its window and joins the list of its
        // page.
        mainForm.OnOpenToolTask = [&mainForm](const QString &AFile) { return mainForm.ToolPages->OpenToolTask(AFile); };
    }

    // With a display: the tray icon and its menu, the session manager's end
    // request, logind's sleep and shutdown signals and the mount table.
    std::unique_ptr<TQtTrayIcon> trayIcon;
    if (app.Gui()) {
        trayIcon = std::make_unique<TQtTrayIcon>();
        InstallMainTray(mainForm, *trayIcon);
        InstallRunWindowHooks(mainForm);
        ConnectSessionManager(mainForm);
        mainForm.StartSessionEvents();
    }

    // The control panel, the start dialog of an interactive start, the
    // first-start choice and the start screen.
    std::unique_ptr<TMainWindow> window;
    std::unique_ptr<TMainWindowView> windowView;
    std::unique_ptr<TControlPanel> controlPanel;
    TStartScreen startScreen;
    std::unique_ptr<TStartScreenView> startScreenView;
    if (app.Gui()) {
        window = std::make_unique<TMainWindow>(mainForm);
        windowView = std::make_unique<TMainWindowView>(*window);
        windowView->InstallPage(TMainPage::mpBackup, new TBackupPageView(*mainForm.BackupPage));
        windowView->InstallPage(TMainPage::mpRestore, new TToolPagesView(*mainForm.ToolPages));
        windowView->InstallPage(TMainPage::mpAutoBackup, new TSchedulesPageView(*mainForm.SchedulesPage));
        windowView->InstallPage(TMainPage::mpScheduler, new TTaskSchedulerPageView(*mainForm.SchedulerPage));
        controlPanel = std::make_unique<TControlPanel>(mainForm, *window);
        // What only the views can do for the tray and the session end.
        const auto toFront = [&windowView] {
            if (windowView->isVisible()) {
                windowView->raise();
                windowView->activateWindow();
            }
        };
        mainForm.Tray().OnBringToFront = toFront;
        mainForm.Session().OnBringToFront = toFront;
        mainForm.Tray().OnHideMainWindow = [&windowView] { windowView->close(); };
        // A right click asks about the window places while a window of
        // the program is up; a minimised task window comes back.
        mainForm.Tray().ProgramWindowVisible = [&windowView, &editor, &restoreView, &cleanUpView] {
            return windowView->isVisible() || (editor && editor->isVisible()) ||
                   (restoreView && restoreView->isVisible()) || (cleanUpView && cleanUpView->isVisible());
        };
        // The task windows are application-modal themselves: only a modal
        // window above them (a message box, a dialog) keeps the question
        // back, or a right click would do nothing while one is open.
        mainForm.Tray().MessageBoxOpen = [&windowView, &editor, &restoreView, &cleanUpView] {
            return OtherModalWindowOpen({windowView.get(), editor.get(), restoreView.get(), cleanUpView.get()});
        };
        mainForm.Tray().OnRestoreTaskWindow = [&editor] {
            if (editor && editor->isVisible() && editor->isMinimized())
                editor->showNormal();
        };
        // The session ends: the window goes without its close, which could
        // end the program before the logoff backups ran; what it showed is
        // saved first.
        mainForm.Session().OnCloseForms = [&windowView, &window, &mainForm] {
            if (!windowView->isVisible())
                return;
            mainForm.WriteOrTell([&mainForm] { mainForm.SaveSettings(); });
            window->Visible = false;
            windowView->hide();
        };
        mainForm.OnShowMainWindow = [&windowView](TMainPage APage) { return windowView->ShowAtPage(APage); };
        mainForm.OnStartDialog = [&mainForm](const QString &AFile) {
            TStartDialog dialog;
            dialog.Schedules = mainForm.Schedules.get();
            dialog.SchedIndexOf = [&mainForm](const QString &AFile) { return mainForm.GetSchedIndex(AFile); };
            return int(dialog.Execute(TitleWithVersion(1), AFile));
        };
        mainForm.OnFirstStart = [&window] { window->AskFirstStart(); };
        mainForm.OnShowStartScreen = [&startScreen, &startScreenView](const QString &AVersion,
                                                                      const QString &ACopyright,
                                                                      const QString &AHint) {
            startScreen.ShowMsg(AVersion, ACopyright, AHint);
            startScreenView = std::make_unique<TStartScreenView>(startScreen);
            startScreenView->show();
        };
        mainForm.OnCloseStartScreen = [&startScreen, &startScreenView] {
            startScreen.Close();
            startScreenView.reset();
        };
    }

    // A scheduler's stop or time limit, or Ctrl+C, ends a run as a cancel,
    // also while a dialog of the run waits for an answer.
    WatchTerminateSignal(
        QCoreApplication::instance(),
        [&mainForm] {
            mainForm.TerminateBySignal();
            CloseWaitingWindows();
        },
        {SIGTERM, SIGINT});
    mainForm.InitProgram();
    // Ended before the event loop runs (a signal handled in a dialog's own
    // loop during the start): the loop would wait for an end already past.
    if (!mainForm.Ended())
        QCoreApplication::exec();
    mainForm.OnShowMainWindow = nullptr;
    mainForm.OnStartDialog = nullptr;
    mainForm.OnFirstStart = nullptr;
    mainForm.OnShowStartScreen = nullptr;
    mainForm.OnCloseStartScreen = nullptr;
    startScreenView.reset();
    if (app.Gui()) {
        mainForm.Tray().OnBringToFront = nullptr;
        mainForm.Tray().OnHideMainWindow = nullptr;
        mainForm.Tray().ProgramWindowVisible = nullptr;
        mainForm.Tray().MessageBoxOpen = nullptr;
        mainForm.Tray().OnRestoreTaskWindow = nullptr;
        mainForm.OnMinimizeApplication = nullptr;
        mainForm.OnRestoreApplication = nullptr;
        mainForm.OnRaiseLastWindow = nullptr;
        mainForm.Session().OnBringToFront = nullptr;
        mainForm.Session().OnCloseForms = nullptr;
    }
    controlPanel.reset();
    windowView.reset();
    window.reset();
    UninstallMainTray();
    // The views go before the windows they show.
    restoreView.reset();
    verifyView.reset();
    cleanUpView.reset();
    ReleaseConfirmFilesViews();
    ReleaseScheduleViews();

    const int code = mainForm.FormDestroy();
    FreeRestoreDialog();
    FreeVerifyDialog();
    FreeCleanUpDialog();
    SetConfirmFileListHandler({});
    FreeConfirmFilesWindow();
    editor.reset();
    SetMainWindowServices(nullptr);
    SetBuMainForm(nullptr);
    SetBackupDialogViews(nullptr);
    SetAppDialogViews(nullptr);
    SetStartDialogRunner({});
    return code;
}
