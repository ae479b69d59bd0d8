// The task window's menus and task buttons: which command each item and
// button runs, and which of them are enabled. The commands themselves live
// with their topic (task management, run, actions, shortcuts).
#include "backup/editor/BackupForm.h"
#include "backup/editor/BackupWizard.h"

#include "core/Translate.h"

namespace vl {

// Wires the task window's commands: first the hooks through which other objects reach this form,
// then the buttons, the main menu, the task popup and the list of recent tasks. Buttons and menu
// items for the same command call the same click method, so a change in that method reaches all of
// its entry points. Items needed later are kept as pointers into the menus, which is why the menus
// are built before the recent list is attached and before the first enabling pass. After that, the
// save items follow sbSaveTask through a subscription.
void TBackupForm::InitTaskCommands()
{
    OnRunBackupWizard = [this](TBackupTask &ATask) {
        // The wizard receives the task by reference, plus a callback through which it asks this
        // form for the save name.
        return RunBackupWizard(ATask, [this](QString &AFileName) { return SelectSaveName(AFileName); });
    };
    OnOpenTask = [this](const QString &AFileName, bool ARun) { return OpenTask(AFileName, ARun); };
    OnSaveTaskAs = [this](bool AskFixedPwd) { SaveTaskAs(AskFixedPwd); };
    OnSaveCurrentTask = [this] { return SaveCurrentTask(); };
    OnCreateNewTask = [this](const QString &ADir, bool AFtp, const TFtpParams &AFtpPar) {
        return CreateNewTask(ADir, AFtp, AFtpPar);
    };

    // Sets caption, hint and handler in one go. The handler is moved into the click lambda, so the
    // button owns it after this helper is gone; the control passed by the click is dropped because
    // the handlers take no argument.
    auto button = [](TButtonState &AButton, const QString &ACaption, const QString &AHint, std::function<void()> AHandler) {
        AButton.SetCaption(ACaption);
        AButton.SetHint(AHint);
        AButton.OnClick = [handler = std::move(AHandler)](TControlState &) { handler(); };
    };
    button(NewTaskBtn, Tr("New"), Tr("New backup task"), [this] { NewTaskItemClick(); });
    button(LoadTaskBtn, Tr("Open"), Tr("Open backup task"), [this] { OpenTaskItemClick(); });
    button(LoadListBtn, QString(), Tr("Recently-opened tasks"), [this] { LoadListBtnClick(); });
    button(sbSaveTask, Tr("Save"), Tr("Save backup task"), [this] { SaveTaskItemClick(); });
    button(sbSaveTaskAs, Tr("Save as"), Tr("Save backup task under a new name"), [this] { SaveTaskAsItemClick(); });
    button(StartBtn, Tr("Start backup"), QString(), [this] { StartBtnClick(); });
    button(btnSchedule, Tr("Time schedule"), Tr("Configure backup time schedules"), [this] { TimeScheduleBtnClick(); });
    // ActTaskName is read at the click, not here, because the lambda captures only this: the
    // shortcut is for the task that is current then.
    button(btnShortcut, Tr("Shortcut"), Tr("Create Desktop shortcut to start backups"),
           [this] { CreateShortcut(ActTaskName); });
    // Set without the helper, which would also set a caption.
    btnTaskScheduler.SetHint(Tr("Add task to task scheduler"));
    btnTaskScheduler.OnClick = [this](TControlState &) { TaskSchedulerBtnClick(); };

    // ---- The main menu ----
    pmMain.Clear();
    pmMain.Add(Tr("New task"), [this] { NewTaskItemClick(); });
    pmMain.Add(Tr("New for Thunderbird ..."), [this] { TbTaskItemClick(); });
    pmMain.Add(Tr("Open task ..."), [this] { OpenTaskItemClick(); });
    pmMain.Add(Tr("Open from task directory ..."), [this] { OpenDefaultItemClick(); });
    // Has no handler of its own: it is the parent under which TaskList shows its files, see
    // SetMenu below.
    itmTasks = &pmMain.Add(Tr("Recently-opened tasks"));
    pmMain.Add(QStringLiteral("-"));
    // The address is kept because UpdateTaskCommands switches this item on and off later.
    SaveTaskItem = &pmMain.Add(Tr("Save task"), [this] { SaveTaskItemClick(); });
    pmMain.Add(Tr("Save task as ..."), [this] { SaveTaskAsItemClick(); });
    pmMain.Add(Tr("Import directories from other task ..."), [this] { ImportItemClick(); });
    pmMain.Add(Tr("Export directories as new task ..."), [this] { ExportItemClick(); });
    pmMain.Add(Tr("Reset count ..."), [this] { ResetCountItemClick(); });
    pmMain.Add(QStringLiteral("-"));
    pmMain.Add(Tr("Start backup"), [this] { StartBtnClick(); });
    itmSimBackup = &pmMain.Add(Tr("Simulate backup ..."), [this] { itmSimBackupClick(); });
    // Starts hidden; the kept pointer is the way to show it.
    itmSimBackup->SetVisible(false);
    itmVerifyBackup = &pmMain.Add(Tr("Verify backup ..."), [this] { VerifyBackupItemClick(); });
    pmMain.Add(Tr("Add directory to task ..."), [this] { AddDirBtnClick(); });
    pmMain.Add(Tr("Update view"), [this] { UpdateItemClick(); }).SetShortCut(QStringLiteral("F5"));
    pmMain.Add(QStringLiteral("-"));
    itmTimeSchedule = &pmMain.Add(Tr("Time schedule"), [this] { TimeScheduleBtnClick(); });
    itmScheduledTasks = &pmMain.Add(Tr("Scheduled tasks"));
    // Runs the same method as btnTaskScheduler.
    itmAddScheduledTask = &itmScheduledTasks->Add(Tr("Add current backup task"), [this] { TaskSchedulerBtnClick(); });
    itmEditScheduledTask =
        &itmScheduledTasks->Add(Tr("Edit scheduled task"), [this] { EditScheduledTaskItemClick(); });
    TMenuItemState &shortcuts = pmMain.Add(Tr("Create Desktop shortcut"));
    shortcuts.Add(Tr("for current task ..."), [this] { CreateShortcut(ActTaskName); });
    shortcuts.Add(Tr("for several tasks ..."), [this] { MultiShortcutItemClick(); });
    pmMain.Add(QStringLiteral("-"));
    pmMain.Add(Tr("Set default window size"), [this] { DefaultsizeItemClick(); });
    TMenuItemState &help = pmMain.Add(Tr("Help"));
    help.Add(Tr("Data backups"), [this] { HelpBackupItemClick(); }).SetShortCut(QStringLiteral("F1"));
    help.Add(Tr("Overview"), [this] { HelpOverviewItemClick(); }).SetShortCut(QStringLiteral("F2"));
    help.Add(Tr("License"), [this] { LicenseItemClick(); });
    itmVersion = &help.Add(Tr("Version"), [this] { VersionItemClick(); });
    itmHomepage = &help.Add(Tr("Homepage"), [this] { HomepageItemClick(); });
    pmMain.Add(QStringLiteral("-"));
    pmMain.Add(Tr("Close"), [this] { bbBackClick(); });

    // ---- The task popup ----
    pmTask.Clear();
    pmTask.Add(Tr("Start backup"), [this] { StartBtnClick(); });
    pmiSaveTaskItem = &pmTask.Add(Tr("Save task"), [this] { SaveTaskItemClick(); });
    pmTask.Add(Tr("Save task as ..."), [this] { SaveTaskAsItemClick(); });
    pmTask.Add(Tr("Create Desktop shortcut ..."), [this] { CreateShortcut(ActTaskName); });
    pmTask.Add(QStringLiteral("-"));
    pmTask.Add(Tr("Log settings"), [this] { LogSettingsItemClick(); });
    pmTask.Add(Tr("Task description"), [this] { TaskDescItemClick(); });

    // ---- The recent tasks, in the main menu and in LoadListBtn's popup ----
    TaskList.SetMenu(itmTasks);
    // The second place for the same list. One handler serves both, since it receives the file name
    // and does not need to know which menu was used.
    TaskList.SetMenu2(&pmFiles);
    TaskList.OnAutoItemClick = [this](TMenuItemState &, const QString &AFile) { LoadFromListClick(AFile); };

    // The save items follow the save button, which follows the edit status.
    sbSaveTask.Subscribe([this](TControlState &, TStateAspect AAspect) {
        // Other aspects of the button do not matter to the menus, so only a change of the enabled
        // state is passed on.
        if (AAspect == TStateAspect::saEnabled)
            UpdateTaskCommands();
    });
    // The subscription reports changes from now on, so the present state is copied once by hand.
    // Both save items must exist by this point.
    UpdateTaskCommands();
    UpdateActionAvailability();
}

// Copies the enabled state of sbSaveTask to the save items of both menus. The pointers are used
// unchecked, so InitTaskCommands must have built the menus first.
void TBackupForm::UpdateTaskCommands()
{
    const bool save = sbSaveTask.Enabled();
    SaveTaskItem->SetEnabled(save);
    pmiSaveTaskItem->SetEnabled(save);
}

} // namespace vl
