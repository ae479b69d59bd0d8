// The task window's menus and task buttons: which command each item and
// button runs, and which of them are enabled. The commands themselves live
// with their topic (task management, run, actions, shortcuts).
#include "backup/BackupForm.h"
#include "backup/BackupWizard.h"
#include "backup/MainServices.h"

#include "core/Translate.h"

namespace vl {

namespace {

// Adds an item that runs AHandler.
TMenuItemState &AddCommand(TMenuItemState &AMenu, const QString &ACaption, std::function<void()> AHandler,
                           const QString &AShortCut = QString())
{
    // Callers chain on the returned reference: InitTaskCommands stores the addresses of some items
    // and adds submenu entries to others.
    TMenuItemState &item = AMenu.Add(ACaption);
    item.SetShortCut(AShortCut);
    // The handler is moved into the closure, which then owns it, so the item can still run it
    // after this function has returned. The wrapper drops the item argument because the commands
    // don't need to know which item was clicked.
    item.OnClick = [handler = std::move(AHandler)](TMenuItemState &) { handler(); };
    return item;
}

} // namespace

// Wires the window in a fixed order: hooks for other code, buttons, menus, recent-task list and
// finally the enabled states. All callbacks capture only the form pointer, so the form must
// outlive the buttons, menus and hooks that hold them.
void TBackupForm::InitTaskCommands()
{
    // The wizard gets the form's file name selection as a nested callback, so it can ask for a
    // save name without calling the form directly.
    OnRunBackupWizard = [this](TBackupTask &ATask) {
        return RunBackupWizard(ATask, [this](QString &AFileName) { return SelectSaveName(AFileName); });
    };
    OnOpenTask = [this](const QString &AFileName, bool ARun) { return OpenTask(AFileName, ARun); };
    OnSaveTaskAs = [this](bool AskFixedPwd) { SaveTaskAs(AskFixedPwd); };
    OnSaveCurrentTask = [this] { return SaveCurrentTask(); };
    OnCreateNewTask = [this](const QString &ADir, bool AFtp, const TFtpParams &AFtpPar) {
        return CreateNewTask(ADir, AFtp, AFtpPar);
    };

    // Counterpart of AddCommand for buttons: it sets caption and hint and drops the control
    // argument of the click.
    auto button = [](TButtonState &AButton, const QString &ACaption, const QString &AHint, std::function<void()> AHandler) {
        AButton.SetCaption(ACaption);
        AButton.SetHint(AHint);
        AButton.OnClick = [handler = std::move(AHandler)](TControlState &) { handler(); };
    };
    button(NewTaskBtn, Tr("New"), Tr("New backup task"), [this] { NewTaskItemClick(); });
    button(LoadTaskBtn, Tr("Open"), Tr("Open backup task"), [this] { OpenTaskItemClick(); });
    // The caption is empty, so only the hint tells the user what this button opens.
    button(LoadListBtn, QString(), Tr("Recently-opened tasks"), [this] { LoadListBtnClick(); });
    button(sbSaveTask, Tr("Save"), Tr("Save backup task"), [this] { SaveTaskItemClick(); });
    button(sbSaveTaskAs, Tr("Save as"), Tr("Save backup task under a new name"), [this] { SaveTaskAsItemClick(); });
    button(StartBtn, Tr("Start backup"), QString(), [this] { StartBtnClick(); });
    button(btnSchedule, Tr("Time schedule"), Tr("Configure backup time schedules"), [this] { TimeScheduleBtnClick(); });
    // The lambda captures the form and not the name, so ActTaskName is read at the moment of the
    // click and a task opened later gets its own shortcut.
    button(btnShortcut, Tr("Shortcut"), Tr("Create Desktop shortcut to start backups"),
           [this] { CreateShortcut(ActTaskName); });
    // Set up without the helper, which would also overwrite the caption; here only the hint and
    // the click are touched.
    btnTaskScheduler.SetHint(Tr("Add task to task scheduler"));
    btnTaskScheduler.OnClick = [this](TControlState &) { TaskSchedulerBtnClick(); };

    // ---- The main menu ----
    pmMain.Clear();
    // The menu was emptied just above, so its entries are built from nothing and the order of the
    // calls below is the order on screen.
    AddCommand(pmMain, Tr("New task"), [this] { NewTaskItemClick(); }, QStringLiteral("Ctrl+N"));
    AddCommand(pmMain, Tr("New for Thunderbird ..."), [this] { TbTaskItemClick(); });
    AddCommand(pmMain, Tr("Open task ..."), [this] { OpenTaskItemClick(); });
    AddCommand(pmMain, Tr("Open from task directory ..."), [this] { OpenDefaultItemClick(); });
    // Has no command of its own; TaskList gets this item further down as the place for its
    // entries. The stored address, like those of the other kept items, must stay valid while more
    // items are added.
    itmTasks = &pmMain.Add(Tr("Recently-opened tasks"));
    pmMain.Add(QStringLiteral("-"));
    // Kept because UpdateTaskCommands enables and disables it together with the popup's save item.
    SaveTaskItem = &AddCommand(pmMain, Tr("Save task"), [this] { SaveTaskItemClick(); });
    AddCommand(pmMain, Tr("Save task as ..."), [this] { SaveTaskAsItemClick(); });
    AddCommand(pmMain, Tr("Import directories from other task ..."), [this] { ImportItemClick(); });
    AddCommand(pmMain, Tr("Export directories as new task ..."), [this] { ExportItemClick(); });
    AddCommand(pmMain, Tr("Reset count ..."), [this] { ResetCountItemClick(); });
    pmMain.Add(QStringLiteral("-"));
    itmStartBackup = &AddCommand(pmMain, Tr("Start backup"), [this] { StartBtnClick(); });
    itmSimBackup = &AddCommand(pmMain, Tr("Simulate backup ..."), [this] { itmSimBackupClick(); });
    // Hidden right after it is created; nothing else in this function shows it again.
    itmSimBackup->SetVisible(false);
    itmVerifyBackup = &AddCommand(pmMain, Tr("Verify backup ..."), [this] { VerifyBackupItemClick(); });
    AddCommand(pmMain, Tr("Add directory to task ..."), [this] { AddDirBtnClick(); });
    AddCommand(pmMain, Tr("Update view"), [this] { UpdateItemClick(); }, QStringLiteral("F5"));
    pmMain.Add(QStringLiteral("-"));
    itmTimeSchedule = &AddCommand(pmMain, Tr("Time schedule"), [this] { TimeScheduleBtnClick(); });
    itmScheduledTasks = &pmMain.Add(Tr("Scheduled tasks"));
    // Goes into the submenu and runs the same method as btnTaskScheduler, so both ways behave
    // alike.
    itmAddScheduledTask = &AddCommand(*itmScheduledTasks, Tr("Add current backup task"), [this] { TaskSchedulerBtnClick(); });
    itmEditScheduledTask =
        &AddCommand(*itmScheduledTasks, Tr("Edit scheduled task"), [this] { EditScheduledTaskItemClick(); });
    // A local reference is enough here, since the submenu is filled at once and not needed
    // afterwards.
    TMenuItemState &shortcuts = pmMain.Add(Tr("Create Desktop shortcut"));
    AddCommand(shortcuts, Tr("for current task ..."), [this] { CreateShortcut(ActTaskName); });
    AddCommand(shortcuts, Tr("for several tasks ..."), [this] { MultiShortcutItemClick(); });
    pmMain.Add(QStringLiteral("-"));
    AddCommand(pmMain, Tr("Set default window size"), [this] { DefaultsizeItemClick(); });
    TMenuItemState &help = pmMain.Add(Tr("Help"));
    AddCommand(help, Tr("Data backups"), [this] { HelpBackupItemClick(); }, QStringLiteral("F1"));
    AddCommand(help, Tr("Overview"), [this] { HelpOverviewItemClick(); }, QStringLiteral("F2"));
    AddCommand(help, Tr("License"), [this] { LicenseItemClick(); });
    itmVersion = &AddCommand(help, Tr("Version"), [this] { VersionItemClick(); });
    itmHomepage = &AddCommand(help, Tr("Homepage"), [this] { HomepageItemClick(); });
    pmMain.Add(QStringLiteral("-"));
    AddCommand(pmMain, Tr("Close"), [this] { bbBackClick(); });

    // ---- The task popup ----
    pmTask.Clear();
    pmiStartItem = &AddCommand(pmTask, Tr("Start backup"), [this] { StartBtnClick(); });
    // Second save item; it has to exist before UpdateTaskCommands runs, which uses both pointers
    // without a null check.
    pmiSaveTaskItem = &AddCommand(pmTask, Tr("Save task"), [this] { SaveTaskItemClick(); });
    AddCommand(pmTask, Tr("Save task as ..."), [this] { SaveTaskAsItemClick(); });
    AddCommand(pmTask, Tr("Create Desktop shortcut ..."), [this] { CreateShortcut(ActTaskName); });
    pmTask.Add(QStringLiteral("-"));
    AddCommand(pmTask, Tr("Log settings"), [this] { LogSettingsItemClick(); });
    AddCommand(pmTask, Tr("Task description"), [this] { TaskDescItemClick(); });

    // ---- The recent tasks, in the main menu and in LoadListBtn's popup ----
    TaskList.SetMenu(itmTasks);
    TaskList.SetMenu2(&pmFiles);
    // One handler serves both menus: the file name alone decides which task is loaded, so the
    // clicked item is ignored.
    TaskList.OnAutoItemClick = [this](TMenuItemState &, const QString &AFile) { LoadFromListClick(AFile); };

    // The save items follow the save button, which follows the edit status.
    sbSaveTask.Subscribe([this](TControlState &, TStateAspect AAspect) {
        // Other changes of the button, such as a new caption or hint, don't concern the menu items
        // and are passed over.
        if (AAspect == TStateAspect::saEnabled)
            UpdateTaskCommands();
    });
    // Gives the save items the button's present state once. This must stay below the creation of
    // both menus, because the two item pointers are set there.
    UpdateTaskCommands();
    UpdateActionAvailability();
}

// Copies the save button's enabled state to both save items, so the button remains the single
// source. If it is disabled, "Save task" is grey in the main menu and in the popup, while "Save
// task as ..." is left alone.
void TBackupForm::UpdateTaskCommands()
{
    const bool save = sbSaveTask.Enabled();
    SaveTaskItem->SetEnabled(save);
    pmiSaveTaskItem->SetEnabled(save);
}

} // namespace vl
