// TBuMainForm's tray icon, version box, session and device events.
#include "app/MainForm.h"
#include "app/Autostart.h"
#include "app/SessionEvents.h"
#include "app/ToolPages.h"
#include "app/Tray.h"

#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/ShellUtils.h"
#include "core/WindowServices.h"
#include "ui/ProgressWindow.h"

namespace vl {

TMainTray &TBuMainForm::Tray()
{
    if (!FTray) {
        FTray = std::make_shared<TMainTray>(*this);
        FTray->ApplyIconStyle(Settings.OldIcon);
        if (Schedules)
            Schedules->BuildTaskMenu = [this] { FTray->BuildTaskMenu(); };
        FTray->SetCommand(TTrayCommand::tcCheckUpdate, [this] { CheckForUpdate(); });
        // The tool pages' histories under "Open dialog ..." of their kind;
        // their entries open the task (TToolPages::MenuClick).
        if (ToolPages) {
            ToolPages->RestList.SetMenu(FTray->itRestore);
            ToolPages->VerifyList.SetMenu(FTray->itVerify);
            ToolPages->CleanList.SetMenu(FTray->itCleanup);
        }
    }
    return *FTray;
}

void TBuMainForm::TranslateTray()
{
    if (FTray)
        FTray->Translate();
}

TSessionEvents &TBuMainForm::Session()
{
    if (!FSession) {
        FSession = std::make_shared<TSessionEvents>(*this);
        FSession->OnAutoUpdateCheck = [this] { AutoCheckForUpdate(); };
    }
    return *FSession;
}

void TBuMainForm::StartSessionEvents()
{
    Session().ConnectLogind();
    Session().WatchMounts();
}

namespace {

// The progress window of the runs, when it is the program's own.
TZeigFortschritt *RunProgressWindow()
{
    return dynamic_cast<TZeigFortschritt *>(&ProgressWindow());
}

} // namespace

void TBuMainForm::MinimizeApplication()
{
    if (OnMinimizeApplication)
        OnMinimizeApplication();
    AppMinimize();
}

void TBuMainForm::AppMinimize()
{
    AppMinimized = true;
    // Nobody sees the progress window: it stops following the run.
    if (TZeigFortschritt *progress = RunProgressWindow(); progress && progress->Running())
        progress->SetAutoUpdate(false);
}

void TBuMainForm::AppRestore()
{
    if (!AppMinimized)
        return;
    AppMinimized = false;
    if (OnRestoreApplication)
        OnRestoreApplication();
    if (TZeigFortschritt *progress = RunProgressWindow(); progress && progress->Running())
        progress->SetAutoUpdate(true);
}

void TBuMainForm::RestoreApplication()
{
    // The window manager minimises a single window without the program
    // knowing (AppMinimized stays false); the run's end brings it back all
    // the same.
    if (!AppMinimized && OnRestoreApplication)
        OnRestoreApplication();
    AppRestore();
}

void TBuMainForm::SetProgressInfo(const QString &AAction, const QString &AName, int AProgress)
{
    Tray().SetProgressInfo(AAction, AName, AProgress);
}

void TBuMainForm::StartIconAnimate(QChar AId)
{
    Tray().StartIconAnimate(AId);
}

void TBuMainForm::StopIconAnimate(bool AIsBackup)
{
    Tray().StopIconAnimate(AIsBackup);
}

void TBuMainForm::ShowVersionInfo()
{
    const QString text = TitleWithVersion(0) + QStringLiteral(" (") + ProgramVersionCaption(3, QStringLiteral("0.0.0.0")) +
                         QStringLiteral(") - ") + ProgVersDate + QStringLiteral("\r\n") + CopyrightAddressText();
    ShowInfoBoxAt(kDefaultPos, text, TDefaultMonitor::dmPrimary);
}

void TBuMainForm::UpdateAutostartLink()
{
    TAutostartRequest r;
    r.Disabled = Cmd.NoAutoMenu;
    r.StartupDir = ShellFolderPath(CSIDL_STARTUP);
    r.Executable = ProgramPath + ProgramName;
    r.AutoActive = Schedules && Schedules->AutoActive;
    r.KeepRunning = Settings.KeepRunning;
    r.Description = TitleWithVersion(3);
    r.WorkDir = ProfPfad;
    vl::UpdateAutostartLink(r);
}

} // namespace vl
