/*
 * Wires up hooks in the constructor and clears them again in the destructor, because the stored
 * lambdas refer to this panel or to the pages. Page commands enter through PageCommand, which
 * first takes the ones that do not depend on the kind of page and then hands the rest to the tools
 * page or the backup page. Tool page switches run in both directions between frame and tools page,
 * and FSyncing stops one from echoing the other. State such as the current task is read when a
 * hook runs, not when it is set.
 */
#include "app/ControlPanel.h"
#include "backup/editor/BackupForm.h"

#include "app/BackupPage.h"
#include "app/MainForm.h"
#include "app/MenuCommands.h"
#include "app/SchedulesPage.h"
#include "app/SessionEvents.h"
#include "app/TaskSchedulerPage.h"
#include "app/ToolPages.h"
#include "app/Tray.h"
#include "core/Exceptions.h"
#include "core/ProgramTexts.h"
#include "core/TaskFiles.h"
#include "ui/WindowMemory.h"

#include <algorithm>

namespace vl {

namespace {

// Relies on the tool pages following mpRestore in the same order as TToolKind: mpRestore gives
// kind 0, the page after it kind 1. The range is not checked, so pass tool pages only.
TToolKind KindOfPage(TMainPage APage)
{
    return TToolKind(int(APage) - int(TMainPage::mpRestore));
}

TMainPage PageOfKind(int AKind)
{
    // The clamp keeps the result on a tool page: -1 (no active sub-page) gives mpRestore, and 5 is
    // treated as 2.
    return TMainPage(int(TMainPage::mpRestore) + std::clamp(AKind, 0, 2));
}

} // namespace

// The backup, schedules, scheduler and tools pages are dereferenced at once, so they must exist
// before the panel, and the destructor needs them still alive. FMain.Schedules may be null and is
// tested at each use instead.
TControlPanel::TControlPanel(TBuMainForm &AMain, TMainWindow &AWindow) : FMain(AMain), FWindow(AWindow)
{
    FWindow.OnPageCommand = [this](const TKeyCommand &ACommand) { return PageCommand(ACommand); };
    FWindow.OnToolPageShown = [this](TMainPage APage) { ToolPageShown(APage); };
    FWindow.OnFormShow = [this] {
        // Only the backup page selects its task (or offers a new one):
        // a window opened at a tool page shows that page and nothing more.
        if (FWindow.Page() == TMainPage::mpBackup)
            FMain.BackupPage->sbBackupClick();
        // The sub-page has to be matched here as well, since a window can open directly at a tool
        // page.
        if (IsToolPage(FWindow.Page()))
            ToolPageShown(FWindow.Page());
        if (FWindow.Page() == TMainPage::mpAutoBackup && FMain.Schedules)
            FMain.SchedulesPage->PageShown(true);
    };
    // Chosen by the user, the backup page selects the current task (or
    // offers a new one) and the schedules page shows the current task's
    // first entry.
    FWindow.OnPageChosen = [this](TMainPage APage) {
        if (APage == TMainPage::mpBackup)
            FMain.BackupPage->sbBackupClick();
        else if (APage == TMainPage::mpAutoBackup && FMain.Schedules)
            FMain.SchedulesPage->ShowAutoBackups(FMain.Schedules->AutoTaskIndexOf(FMain.CurrentTask, 0));
    };
    // The schedules page fills itself when its sheet comes up.
    FSheetObserver = FWindow.pcMain.Subscribe([this](TControlState &, TStateAspect AAspect) {
        // Other state changes of the page control are reported here too; only a changed index that
        // lands on the schedules sheet fills the page.
        if (AAspect == TStateAspect::saItemIndex && FWindow.pcMain.ActivePage() == int(TMainSheet::msAutoBackup) &&
            FMain.Schedules)
            FMain.SchedulesPage->PageShown(false);
    });
    TSchedulesPage &schedules = *FMain.SchedulesPage;
    schedules.WindowVisible = [this] { return FWindow.Visible; };
    schedules.KeepRunning = [this] { return FWindow.cbSysTray.Checked(); };
    schedules.SetKeepRunning = [this](bool AValue) { FWindow.cbSysTray.SetChecked(AValue); };
    schedules.OnUpdateExitCaptions = [this] { FWindow.UpdateExitCaptions(); };
    TTaskSchedulerPage &scheduler = *FMain.SchedulerPage;
    FWindow.OnSchedulerPageShown = [&scheduler] { return scheduler.ShowPage(); };
    scheduler.OnShowPage = [this](TMainPage APage) { FWindow.ShowPage(APage); };
    FMain.BackupPage->OnShowTaskScheduler = [this, &scheduler](int AIndex) {
        // A negative AIndex opens the scheduler page without selecting a task, and nothing is
        // updated when ShowPage reports failure.
        if (FWindow.ShowPage(TMainPage::mpScheduler) && AIndex >= 0)
            scheduler.UpdateScheduledTasks(AIndex, 0);
    };
    FWindow.ShownDestination = [this] { return FMain.BackupPage->edBuDest.Text(); };
    FWindow.ShownFtp = [this] { return FMain.BackupPage->FtpBackup; };

    TToolPages &tools = *FMain.ToolPages;
    // The tools page's own buttons switch its sub-page; the frame follows.
    tools.OnSetTitle = [this](const QString &, const QString &, int) { ToolTitleChanged(); };
    tools.OnShowLog = [this](const QString &ALogFile) { FMain.BackupPage->ShowLog(ALogFile, false); };
    FMain.BackupPage->OnShowErrorLog = [this] { FWindow.ShowErrorLogClick(); };
    // The errors were seen: the tray shows its normal icon again.
    FMain.BackupPage->OnErrorsCleared = [this] {
        TMainTray &tray = FMain.Tray();
        // Without an icon in the task bar there is nothing to set back.
        if (tray.InTaskBar)
            tray.ShowTrayNotification(TitleWithVersion(0), QString(), QString());
    };

    TMainTray &tray = FMain.Tray();
    tray.MainWindowVisible = [this] { return FWindow.Visible; };
    // OnShowMainWindow is tested when the command runs, so it may be set after this panel was
    // built.
    tray.SetCommand(TTrayCommand::tcShowMainWindow, [this] {
        if (FMain.OnShowMainWindow)
            FMain.OnShowMainWindow(TMainPage::mpBackup);
    });
    // The log of the last run, as the task window's log view shows it.
    tray.SetCommand(TTrayCommand::tcShowLog, [this] { FMain.Task().ProtView(false, true); });
    tray.SetCommand(TTrayCommand::tcShowErrorLog, [this] { FWindow.ShowErrorLogClick(); });
    tray.SetCommand(TTrayCommand::tcHelp, [] { ShowHelpTopic(THelpTopic::htIndex); });
    tray.SetCommand(TTrayCommand::tcLicense, [] { ShowHelpTopic(THelpTopic::htInfoLicense); });
    // The question of a right click: a visible window moves at once.
    tray.OnResetWindowPositions = [this] { FWindow.ResetPlaceClick(1); };
    // Unlike tcShowMainWindow, this comes back to the page the frame holds at that moment.
    tray.SetCommand(TTrayCommand::tcResetProgram, [this] {
        FMain.MenuCommands.ResetWindows(3);
        FMain.UpdateAutostartLink();
        if (FMain.OnShowMainWindow)
            FMain.OnShowMainWindow(FWindow.Page());
    });

    // A mounted or removed drive changes what the destination status says.
    FMain.Session().OnDeviceChange = [this] {
        // A hidden window or an empty current task has no status on view to refresh.
        if (FWindow.Visible && !FMain.CurrentTask.isEmpty())
            FMain.BackupPage->ShowBackupTaskInfo(FMain.CurrentTask);
    };
}

TControlPanel::~TControlPanel()
{
    FWindow.OnPageCommand = nullptr;
    FWindow.OnToolPageShown = nullptr;
    FWindow.OnFormShow = nullptr;
    FWindow.OnPageChosen = nullptr;
    // The page control identifies the observer by the number Subscribe returned, so that number is
    // kept from the constructor.
    FWindow.pcMain.Unsubscribe(FSheetObserver);
    TSchedulesPage &schedules = *FMain.SchedulesPage;
    schedules.WindowVisible = nullptr;
    schedules.KeepRunning = nullptr;
    schedules.SetKeepRunning = nullptr;
    schedules.OnUpdateExitCaptions = nullptr;
    FWindow.ShownDestination = nullptr;
    FWindow.ShownFtp = nullptr;
    FWindow.OnSchedulerPageShown = nullptr;
    FMain.SchedulerPage->OnShowPage = nullptr;
    FMain.BackupPage->OnShowTaskScheduler = nullptr;
    FMain.ToolPages->OnSetTitle = nullptr;
    FMain.ToolPages->OnShowLog = nullptr;
    FMain.BackupPage->OnShowErrorLog = nullptr;
    FMain.BackupPage->OnErrorsCleared = nullptr;
    TMainTray &tray = FMain.Tray();
    tray.MainWindowVisible = nullptr;
    // Replaced, not cleared: resetting the window positions still works from the tray without a
    // panel. The lambda therefore captures the main form and not this.
    tray.OnResetWindowPositions = [&main = FMain] { main.MenuCommands.ResetWindows(1); };
    // This list mirrors the SetCommand calls of the constructor; a command added there that
    // captures this must be added here too.
    for (TTrayCommand c : {TTrayCommand::tcShowMainWindow, TTrayCommand::tcShowLog, TTrayCommand::tcShowErrorLog,
                           TTrayCommand::tcHelp, TTrayCommand::tcLicense, TTrayCommand::tcResetProgram})
        tray.SetCommand(c, nullptr);
    FMain.Session().OnDeviceChange = nullptr;
}

// Frame to tools page. If ShowToolsPage raises OnSetTitle in turn, ToolTitleChanged sees FSyncing
// set and returns, so the frame is not asked to switch again.
void TControlPanel::ToolPageShown(TMainPage APage)
{
    if (FSyncing)
        return;
    FSyncing = true;
    FMain.ToolPages->ShowToolsPage(int(KindOfPage(APage)));
    FSyncing = false;
}

// Tools page to frame, the reverse of ToolPageShown. The new page is read from the tools page's
// own control, as the hook's title arguments are dropped.
void TControlPanel::ToolTitleChanged()
{
    if (FSyncing)
        return;
    FSyncing = true;
    FWindow.ShowPage(PageOfKind(FMain.ToolPages->pcTools.ActivePage()));
    FSyncing = false;
}

QString TControlPanel::CurrentLogFile(TMainPage APage) const
{
    // Both lookups sit inside the try, so a failure on either side ends as an empty name and not
    // as an error in the caller.
    try {
        if (IsToolPage(APage))
            return FMain.ToolPages->CurrentLogFile();
        return FMain.CurrentTask.isEmpty() ? QString() : GetTaskLogFileName(FMain.CurrentTask);
    } catch (const Exception &) {
        // A task file that cannot be read has no log to offer.
        return QString();
    }
}

// True means that the command was passed on, not that it changed anything. The order of the tests
// matters: the first three commands are handled whatever page is given, before the split into tool
// pages and the rest.
bool TControlPanel::PageCommand(const TKeyCommand &ACommand)
{
    using C = TMainCommand;
    if (ACommand.Command == C::mcScheduleEntry) {
        // As the entry's number button does: the shown entry is kept first.
        if (!FMain.Schedules || ACommand.Entry < 0 || ACommand.Entry >= kAutoTaskCount)
            return false;
        // The range test above must stay ahead of this cast: an entry of -1 would become a huge
        // index.
        FMain.SchedulesPage->sbAutoNr[size_t(ACommand.Entry)].Click();
        return true;
    }
    if (ACommand.Command == C::mcDeleteLog) {
        // The log belongs to the command's page, which need not be the page shown.
        DeleteTaskLog(CurrentLogFile(ACommand.Page));
        return true;
    }
    if (ACommand.Command == C::mcRefreshScheduler) {
        FMain.SchedulerPage->UpdateViewClick();
        return true;
    }
    if (IsToolPage(ACommand.Page)) {
        TToolPages &tools = *FMain.ToolPages;
        const TToolKind kind = KindOfPage(ACommand.Page);
        switch (ACommand.Command) {
        case C::mcMoveUp: tools.UpClick(kind); return true;
        case C::mcMoveDown: tools.DownClick(kind); return true;
        case C::mcStartTask: tools.StartClick(kind); return true;
        case C::mcEditTask: tools.EditClick(kind); return true;
        case C::mcOpenEntry: tools.ListDblClick(kind); return true;
        case C::mcNewTask:
            // The frame goes to the page first, so the new task starts on the sub-page it belongs
            // to.
            FWindow.ShowPage(ACommand.Page);
            tools.NewClick(kind);
            return true;
        case C::mcShowLog: tools.ShowLogClick(); return true;
        // mcLogSettings ends here, as it is handled for the backup page alone.
        default: return false;
        }
    }
    // Any page that is not a tool page ends up here, so mcStartTask sent from the schedules page
    // also starts the backup page's task.
    TBackupPage &page = *FMain.BackupPage;
    switch (ACommand.Command) {
    case C::mcMoveUp: page.bbBuUpClick(); return true;
    case C::mcMoveDown: page.bbBuDownClick(); return true;
    case C::mcStartTask: page.bbBuStartClick(); return true;
    case C::mcEditTask: page.bbBuEdit.Click(); return true;
    case C::mcNewTask: page.bbBuNewClick(); return true;
    case C::mcShowLog: page.bbBuViewLogClick(); return true;
    case C::mcLogSettings: page.paTaskLogClick(); return true;
    case C::mcOpenEntry: page.lbMyBackupsDblClick(); return true;
    default: return false;
    }
}

} // namespace vl
