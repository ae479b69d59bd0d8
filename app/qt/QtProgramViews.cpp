#include "app/qt/QtProgramViews.h"

#include "app/BackupPage.h"
#include "app/ControlPanel.h"
#include "app/MainForm.h"
#include "app/MainWindow.h"
#include "app/SchedulesPage.h"
#include "app/StartDialog.h"
#include "app/TaskSchedulerPage.h"
#include "app/ToolPages.h"
#include "app/Tray.h"
#include "app/SessionEvents.h"
#include "app/qt/BackupPageView.h"
#include "app/qt/MainWindowView.h"
#include "app/qt/QtAppDialogViews.h"
#include "app/qt/QtShellEvents.h"
#include "app/qt/QtTrayIcon.h"
#include "app/qt/SchedulesPageView.h"
#include "app/qt/StartDialogView.h"
#include "app/qt/TaskSchedulerPageView.h"
#include "app/qt/ToolPagesView.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/qt/BackupFormView.h"
#include "backup/editor/qt/QtBackupDialogViews.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "schedule/qt/QtScheduleViews.h"
#include "tasks/CleanUpDialog.h"
#include "tasks/ConfirmFiles.h"
#include "tasks/RestoreDialog.h"
#include "tasks/VerifyDialog.h"
#include "tasks/qt/CleanUpDialogView.h"
#include "tasks/qt/ConfirmFilesView.h"
#include "tasks/qt/RestoreDialogView.h"
#include "tasks/qt/VerifyDialogView.h"
#include "ui/qt/GuiServices.h"
#include "ui/qt/QtMainWindowServices.h"
#include "ui/qt/UsableWindows.h"
#include "ui/qt/WaitingWindows.h"

#include "VelkorVersion.h"

namespace vl {

namespace {

class TQtProgramViews final : public IProgramViews {
public:
    TQtProgramViews(int &argc, char **argv, bool ANoScale) : FApp(argc, argv, TGuiChoice::gcDisplay, ANoScale) {}

    TStartDialogFunc PrepareStart() override
    {
        InstallStartDialogView();
        // The window closed into the background keeps the program running.
        SetupDesktopApplication();
        return [](const QString &AFile) {
            QString date, title;
            ProgramCaptionWithVersion(QStringLiteral("Velkor"), QStringLiteral(VL_VERSION), QString(), date, title, 3);
            return TStartChoice(StartDialog(title, AFile));
        };
    }

    void InstallDialogs() override
    {
        FBackupDialogs = CreateQtBackupDialogViews();
        SetBackupDialogViews(FBackupDialogs.get());
        FAppDialogs = CreateQtAppDialogViews();
        SetAppDialogViews(FAppDialogs.get());
    }

    void TakeWindowSwitches(const TBuMainForm &AMainForm) override
    {
        TQtMainWindowServices *const qt = FApp.MainWindowServices();
        qt->SetSoundOn(AMainForm.WindowServices.FSoundOn);
        qt->SetVlInstance(AMainForm.WindowServices.FInstance);
        qt->SetNoScaling(AMainForm.WindowServices.FNoScaling);
    }

    void Show(TBuMainForm &AMainForm, TBackupForm &AEditor) override;

    void CloseWaitingWindows() override { vl::CloseWaitingWindows(); }

    void Close(TBuMainForm &AMainForm) override;

    void Release() override
    {
        FEditor.reset();
        FTrayIcon.reset();
    }

private:
    void ShowToolWindows(TBuMainForm &AMainForm);
    void ShowMainWindow(TBuMainForm &AMainForm);

    // First made, last gone: the windows below need the application.
    TProgramApplication FApp;
    std::unique_ptr<IBackupDialogViews> FBackupDialogs;
    std::unique_ptr<IAppDialogViews> FAppDialogs;
    std::unique_ptr<TBackupFormView> FEditor;
    std::unique_ptr<TRestoreDialogView> FRestoreView;
    std::unique_ptr<TVerifyDialogView> FVerifyView;
    std::unique_ptr<TCleanUpDialogView> FCleanUpView;
    std::unique_ptr<TQtTrayIcon> FTrayIcon;
    std::unique_ptr<TMainWindow> FWindow;
    std::unique_ptr<TMainWindowView> FWindowView;
    std::unique_ptr<TControlPanel> FControlPanel;
    TStartScreen FStartScreen;
    std::unique_ptr<TStartScreenView> FStartScreenView;
};

void TQtProgramViews::Show(TBuMainForm &AMainForm, TBackupForm &AEditor)
{
    // The task window exists: the main window and the own schedules open
    // the editor and pick the default task through it.
    FEditor = std::make_unique<TBackupFormView>(AEditor);
    AMainForm.OnEditBackupTask = [&AEditor](const QString &AFile) {
        return AEditor.EditBackupTask(AFile, TBackupForm::kMainPageDirs);
    };
    AMainForm.Schedules->GetDefaultTask = [&AEditor](QString &ATask) { return AEditor.GetDefaultTask(ATask); };
    ShowToolWindows(AMainForm);
    // The tray icon and its menu, the session manager's end request,
    // logind's sleep and shutdown signals and the mount table.
    FTrayIcon = std::make_unique<TQtTrayIcon>();
    InstallMainTray(AMainForm, *FTrayIcon);
    InstallRunWindowHooks(AMainForm);
    ConnectSessionManager(AMainForm);
    AMainForm.StartSessionEvents();
    ShowMainWindow(AMainForm);
}

void TQtProgramViews::ShowToolWindows(TBuMainForm &AMainForm)
{
    // The restore, verify and cleanup windows get their views when they are
    // first needed; their task files open in them.
    RestoreModule().OnCreated = [this, &AMainForm](TRestoreDialog &ADialog) {
        FRestoreView = std::make_unique<TRestoreDialogView>(ADialog);
        ADialog.OnNewScheduledTask = [&AMainForm](const QString &AFile) {
            AMainForm.SchedulerPage->NewToolScheduledTask(TVlAction::paRestore, AFile);
        };
    };
    VerifyModule().OnCreated = [this, &AMainForm](TVerifyDialog &ADialog) {
        FVerifyView = std::make_unique<TVerifyDialogView>(ADialog);
        ADialog.OnNewScheduledTask = [&AMainForm](const QString &AFile) {
            AMainForm.SchedulerPage->NewToolScheduledTask(TVlAction::paVerify, AFile);
        };
    };
    CleanUpModule().OnCreated = [this, &AMainForm](TCleanUpDialog &ADialog) {
        FCleanUpView = std::make_unique<TCleanUpDialogView>(ADialog);
        ADialog.OnNewScheduledTask = [&AMainForm](const QString &AFile) {
            AMainForm.SchedulerPage->NewToolScheduledTask(TVlAction::paCleanup, AFile);
        };
    };
    // The runs that ask show their lists in the confirmation window.
    InstallConfirmFilesViews();
    InstallScheduleViews();
    InstallConfirmFilesWindow(AMainForm.IniName);
    // A tool task file opens in its window and joins the list of its page.
    AMainForm.OnOpenToolTask = [&AMainForm](const QString &AFile) { return AMainForm.ToolPages->OpenToolTask(AFile); };
}

void TQtProgramViews::ShowMainWindow(TBuMainForm &AMainForm)
{
    // The control panel, the start dialog of an interactive start, the
    // first-start choice and the start screen.
    FWindow = std::make_unique<TMainWindow>(AMainForm);
    FWindowView = std::make_unique<TMainWindowView>(*FWindow);
    FWindowView->InstallPage(TMainPage::mpBackup, new TBackupPageView(*AMainForm.BackupPage));
    FWindowView->InstallPage(TMainPage::mpRestore, new TToolPagesView(*AMainForm.ToolPages));
    FWindowView->InstallPage(TMainPage::mpAutoBackup, new TSchedulesPageView(*AMainForm.SchedulesPage));
    FWindowView->InstallPage(TMainPage::mpScheduler, new TTaskSchedulerPageView(*AMainForm.SchedulerPage));
    FControlPanel = std::make_unique<TControlPanel>(AMainForm, *FWindow);
    // What only the views can do for the tray and the session end.
    const auto toFront = [this] {
        if (FWindowView->isVisible()) {
            FWindowView->raise();
            FWindowView->activateWindow();
        }
    };
    AMainForm.Tray().OnBringToFront = toFront;
    AMainForm.Session().OnBringToFront = toFront;
    AMainForm.Tray().OnHideMainWindow = [this] { FWindowView->close(); };
    // A right click asks about the window places while a window of the
    // program is up; a minimised task window comes back.
    AMainForm.Tray().ProgramWindowVisible = [this] {
        return FWindowView->isVisible() || (FEditor && FEditor->isVisible())
               || (FRestoreView && FRestoreView->isVisible()) || (FCleanUpView && FCleanUpView->isVisible());
    };
    // The task windows are application-modal themselves: only a modal
    // window above them (a message box, a dialog) keeps the question back,
    // or a right click would do nothing while one is open.
    AMainForm.Tray().MessageBoxOpen = [this] {
        return OtherModalWindowOpen({FWindowView.get(), FEditor.get(), FRestoreView.get(), FCleanUpView.get()});
    };
    AMainForm.Tray().OnRestoreTaskWindow = [this] {
        if (FEditor && FEditor->isVisible() && FEditor->isMinimized())
            FEditor->showNormal();
    };
    // The session ends: the window goes without its close, which could end
    // the program before the logoff backups ran; what it showed is saved
    // first.
    AMainForm.Session().OnCloseForms = [this, &AMainForm] {
        if (!FWindowView->isVisible())
            return;
        AMainForm.WriteOrTell([&AMainForm] { AMainForm.SaveSettings(); });
        FWindow->Visible = false;
        FWindowView->hide();
    };
    AMainForm.OnShowMainWindow = [this](TMainPage APage) { return FWindowView->ShowAtPage(APage); };
    AMainForm.OnStartDialog = [&AMainForm](const QString &AFile) {
        TStartDialog dialog;
        dialog.Schedules = AMainForm.Schedules.get();
        dialog.SchedIndexOf = [&AMainForm](const QString &AFile) { return AMainForm.GetSchedIndex(AFile); };
        return int(dialog.Execute(TitleWithVersion(1), AFile));
    };
    AMainForm.OnFirstStart = [this] { FWindow->AskFirstStart(); };
    AMainForm.OnShowStartScreen = [this](const QString &AVersion, const QString &ACopyright, const QString &AHint) {
        FStartScreen.ShowMsg(AVersion, ACopyright, AHint);
        FStartScreenView = std::make_unique<TStartScreenView>(FStartScreen);
        FStartScreenView->show();
    };
    AMainForm.OnCloseStartScreen = [this] {
        FStartScreen.Close();
        FStartScreenView.reset();
    };
}

void TQtProgramViews::Close(TBuMainForm &AMainForm)
{
    FStartScreenView.reset();
    AMainForm.Tray().OnBringToFront = nullptr;
    AMainForm.Tray().OnHideMainWindow = nullptr;
    AMainForm.Tray().ProgramWindowVisible = nullptr;
    AMainForm.Tray().MessageBoxOpen = nullptr;
    AMainForm.Tray().OnRestoreTaskWindow = nullptr;
    AMainForm.OnMinimizeApplication = nullptr;
    AMainForm.OnRestoreApplication = nullptr;
    AMainForm.OnRaiseLastWindow = nullptr;
    AMainForm.Session().OnBringToFront = nullptr;
    AMainForm.Session().OnCloseForms = nullptr;
    FControlPanel.reset();
    FWindowView.reset();
    FWindow.reset();
    UninstallMainTray();
    // The views go before the windows they show.
    FRestoreView.reset();
    FVerifyView.reset();
    FCleanUpView.reset();
    ReleaseConfirmFilesViews();
    ReleaseScheduleViews();
}

} // namespace

std::unique_ptr<IProgramViews> CreateQtProgramViews(int &argc, char **argv, bool ANoScale)
{
    return std::make_unique<TQtProgramViews>(argc, argv, ANoScale);
}

} // namespace vl
