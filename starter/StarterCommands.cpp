// The commands of VlStarter's main window: groups, task lists, logs,
// shortcuts, scheduled tasks, mail and the other buttons.
#include "starter/StarterMain.h"

#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "schedule/CommandLines.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"
#include "ui/DirectoryDialog.h"
#include "ui/EditHistList.h"
#include "ui/InputDialogs.h"
#include "ui/StringList.h"
#include "ui/TextViewer.h"
#include "ui/ValueDialogViews.h"
#include "ui/WindowMemory.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace vl::StarterMain {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Without the dot, which the file filter in AddTaskClick supplies as "*.%s".
const QString kTaskExt = QStringLiteral("buj");


// The program the shortcuts start: this one.
QString OwnProgram()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace

// Builds the command EditTaskClick runs: program, /startapp, the log directory if there is one,
// the task file and /edit. The paths go through the ChildCommand helpers and are not appended as
// they are, since a blank inside a path would otherwise split it into two words.
QString EditCommandLine(const QString &VlPath, const QString &LogDir, const QString &TaskFile)
{
    QString s = ChildCommandWord(VlPath) + QStringLiteral(" /startapp:vlstarter");
    // An empty LogDir leaves the switch out altogether, so the started program is not handed an
    // empty folder name.
    if (!LogDir.isEmpty())
        s += ChildCommandSwitch(QStringLiteral("logdir"), LogDir);
    return s + QLatin1Char(' ') + ChildCommandWord(TaskFile) + QStringLiteral(" /edit");
}

// Writes a link to Program that has the program's own folder as its working folder. The result
// follows the HRESULT convention: ShortcutClick takes a negative value as failure.
HRESULT WriteStarterShortcut(const QString &LinkName, const QString &Program, const QString &Options,
                             const QString &AName)
{
    // The dialog's option string groups words by double quotes; the link
    // keeps each word whole in its own quoting.
    return CreateShellLinkSimple(LinkName, Program, JoinLinkArguments(SplitCommandLine(Options)),
                                 ParentDirectory(Program), AName, false);
}

// ---------------------------------------------------------------------------
// Controls

void TMainForm::InitControls()
{
    // Texts and limits come first and the handlers at the end, so that setting up the controls
    // does not run any of the commands.
    laGroup.SetCaption(Tr("Backup group:"));
    btnAddGroup.SetHint(Tr("Add new group"));
    btnEditGroups.SetHint(Tr("Edit group list"));
    laUser.SetCaption(Tr("User account:"));
    edUser.SetHint(Tr("Account under which the backups run (empty: your own)"));
    rbPrompt.SetCaption(Tr("Prompt for password"));
    rbFixed.SetCaption(Tr("Use fixed password"));
    // ShowGroup checks just one of the two buttons and relies on this link to clear the other.
    JoinRadioButtons({&rbPrompt, &rbFixed});
    btnPwd.SetHint(Tr("Enter fixed password for user account"));
    laStatus.SetCaption(Tr("Status window:"));
    // The item index is what a group stores as Status, 0 for "None" up to 4 for "Show only on
    // errors". Changing the order would change the meaning of stored groups; a new item also needs
    // the upper limit in ShowGroup raised.
    cbStatus.SetItems({Tr("None"), Tr("Close automatically"), Tr("Always wait for prompt"),
                       Tr("Wait for prompt only on errors"), Tr("Show only on errors")});
    laWait.SetCaption(Tr("Display time (s):"));
    edWait.SetMinValue(1);
    edWait.SetMaxValue(99);
    edWait.SetRangeCheck(false);
    edWait.SetHint(Tr("Time the status window is shown after the backups (1 to 99 s)"));
    cbNoSplash.SetCaption(Tr("No splash screen"));
    cbPlaySound.SetCaption(Tr("Play sound"));
    cbParallel.SetCaption(Tr("Parallel processing of tasks"));
    cbRunAs.SetCaption(Tr("Run as root"));
    cbStartDelay.SetCaption(Tr("Delay between tasks"));
    // The view's spin buttons step by 5 s.
    edStartDelay.SetMinValue(0);
    edStartDelay.SetMaxValue(3600);
    edStartDelay.SetRangeCheck(false);
    edStartDelay.SetHint(Tr("Start delay between parallel tasks (0 to 3600 s)"));
    laTasks.SetCaption(Tr("Backup tasks:"));
    // The ticks belong to the data: StoreGroup saves one with each task.
    lbTasks.SetCheckBoxes(true);
    btnAddTask.SetHint(Tr("Add backup tasks"));
    btnRemoveTask.SetHint(Tr("Remove backup task"));
    btnUp.SetHint(Tr("Move up"));
    btnDown.SetHint(Tr("Move down"));
    btnEdit.SetHint(Tr("Edit backup task"));
    laLogDir.SetCaption(Tr("Log directory:"));
    edLogDir.SetHint(Tr("Folder of the backup logs (empty: the default folder)"));
    btnLogDir.SetHint(Tr("Select log directory"));
    btnShowLog.SetCaption(Tr("Show backup log file"));
    btnShowStarterLog.SetCaption(Tr("Show VlStarter log file"));
    cbMail.SetCaption(Tr("Send mail on errors"));
    btnMail.SetHint(Tr("Mail settings"));
    btnStart.SetCaption(Tr("Start backup"));
    btnShortcut.SetCaption(Tr("Desktop shortcut"));
    btnShortcut.SetHint(Tr("Create a desktop shortcut that starts backup groups"));
    btnNewSched.SetCaption(Tr("New scheduled task"));
    btnEditSched.SetCaption(Tr("Edit scheduled task"));
    btnApp.SetHint(Tr("Start an application under different user account"));
    btnInfo.SetHint(Tr("Program information"));
    btnHelp.SetCaption(Tr("Help"));
    btnQuit.SetCaption(Tr("Quit"));

    // Every handler shows its errors instead of ending the program.
    const auto bind = [this](TNotifyEvent &AEvent, void (TMainForm::*AMethod)()) {
        // AMethod is copied into the handler because bind's parameter is gone by the time the
        // event fires. The inner lambda may use references, as it runs within the call.
        AEvent = [this, AMethod](TControlState &) { ShowErrorsOf([&] { (this->*AMethod)(); }); };
    };
    bind(btnAddGroup.OnClick, &TMainForm::AddGroupClick);
    bind(btnEditGroups.OnClick, &TMainForm::EditGroupsClick);
    // Written out because GroupCloseUp takes the chosen index, while bind accepts methods without
    // parameters.
    cbGroups.OnChange = [this](TControlState &) {
        ShowErrorsOf([&] { GroupCloseUp(cbGroups.ItemIndex()); });
    };
    bind(btnPwd.OnClick, &TMainForm::PasswordClick);
    bind(rbPrompt.OnClick, &TMainForm::PromptClick);
    bind(rbFixed.OnClick, &TMainForm::FixedClick);
    // The display time is visible just for the modes that use it. ShowGroup makes the same test,
    // so both places have to agree.
    cbStatus.OnChange = [this](TControlState &) {
        const bool wait = StatusAddsWait(cbStatus.ItemIndex());
        laWait.SetVisible(wait);
        edWait.SetVisible(wait);
    };
    bind(cbParallel.OnClick, &TMainForm::UpdateDelayControls);
    // Ticking the box with a delay of 0 proposes 20 s; a value already there stays. Unticking sets
    // 0, but only when the user did it: UpdateDelayControls and the handler below also set this
    // box, and that must not wipe the number.
    cbStartDelay.OnClick = [this](TControlState &) {
        if (cbStartDelay.Checked() && edStartDelay.Value() == 0)
            edStartDelay.SetValue(20);
        else if (!cbStartDelay.Checked() && cbStartDelay.UserChange())
            edStartDelay.SetValue(0);
    };
    // Keeps the box in step with the number: 0 unticks it, anything above ticks it. ShowGroup is
    // excluded while it fills the fields; it ends with UpdateDelayControls, which sets the box.
    edStartDelay.OnChange = [this](TControlState &) {
        if (!FShowingGroup)
            cbStartDelay.SetChecked(edStartDelay.Value() > 0);
    };
    bind(btnAddTask.OnClick, &TMainForm::AddTaskClick);
    bind(btnRemoveTask.OnClick, &TMainForm::RemoveTaskClick);
    bind(btnUp.OnClick, &TMainForm::UpClick);
    bind(btnDown.OnClick, &TMainForm::DownClick);
    bind(btnEdit.OnClick, &TMainForm::EditTaskClick);
    bind(lbTasks.OnDblClick, &TMainForm::EditTaskClick);
    bind(btnLogDir.OnClick, &TMainForm::LogDirClick);
    // The log button follows the directory while it is being typed.
    edLogDir.OnChange = [this](TControlState &) { UpdateLogButton(); };
    bind(btnShowLog.OnClick, &TMainForm::ShowLogClick);
    bind(btnShowStarterLog.OnClick, &TMainForm::ShowStarterLogClick);
    bind(cbMail.OnClick, &TMainForm::MailCheckClick);
    bind(btnMail.OnClick, &TMainForm::MailSettingsClick);
    bind(btnStart.OnClick, &TMainForm::StartClick);
    bind(btnShortcut.OnClick, &TMainForm::ShortcutClick);
    bind(btnNewSched.OnClick, &TMainForm::NewSchedClick);
    bind(btnEditSched.OnClick, &TMainForm::EditSchedClick);
    bind(btnApp.OnClick, &TMainForm::AppClick);
    bind(btnInfo.OnClick, &TMainForm::InfoClick);
    bind(btnHelp.OnClick, &TMainForm::FormHelp);
    bind(btnQuit.OnClick, &TMainForm::QuitClick);
}

// The place for a prompt or message next to its button. Without a view, or when the view reports
// an invalid rectangle, the default position is used.
QPoint TMainForm::BelowOf(const TControlState &AControl) const
{
    if (!ScreenRectOf)
        return kDefaultPos;
    const QRect r = ScreenRectOf(AControl);
    return r.isValid() ? r.bottomLeft() : kDefaultPos;
}

// Returns nullptr when TaskIndex points at no group, so callers test the result. Groups holds
// unique_ptrs: the pointer outlives growth of the vector, but not the removal of its group in
// EditGroupsClick.
TTaskProperties *TMainForm::CurrentGroup() const
{
    return TaskIndex >= 0 && TaskIndex < int(Groups.size()) ? Groups[size_t(TaskIndex)].get() : nullptr;
}

// Replaces the items and selects TaskIndex again, so TaskIndex has to be right before the call. It
// is also needed after a group was renamed.
void TMainForm::RefreshGroupList()
{
    QStringList names;
    for (const auto &group : Groups)
        names << group->Desc;
    cbGroups.SetItems(names);
    cbGroups.SetItemIndex(TaskIndex);
}

// The names go as one comma text to the shortcut and schedule dialogs.
QString TMainForm::GroupNamesText() const
{
    QStringList names;
    for (const auto &group : Groups)
        names << group->Desc;
    return ItemsToCommaText(names);
}

void TMainForm::UpdateLogButton()
{
    // An empty field counts as valid, since the logs are then in the default folder.
    const QString dir = edLogDir.Text();
    btnShowLog.SetEnabled(dir.isEmpty() || XlDirectoryExists(dir, true));
}

void TMainForm::UpdateRunState()
{
    const bool idle = !Running;
    // Disables what could change the groups or start something else during a run. Log, mail and
    // information buttons are not in the list and keep their state. Many click methods test
    // Running themselves as well, so a call that bypasses the buttons is refused too.
    for (TControlState *control :
         std::initializer_list<TControlState *>{&cbGroups, &btnAddGroup, &btnEditGroups, &lbTasks, &btnAddTask,
                                                &btnRemoveTask, &btnUp, &btnDown, &btnEdit, &btnStart, &btnShortcut,
                                                &btnNewSched, &btnEditSched, &btnQuit})
        control->SetEnabled(idle);
}

// ---------------------------------------------------------------------------
// Showing and storing a group

void TMainForm::FormShow()
{
    // FormShow may run again: the mail dialog ignores every load after its first successful one.
    MailDialog.LoadFromIni(MainIniName);
    // The schedule dialog gets a scheduler only if one was created and reported no error.
    // NewSchedClick and EditSchedClick ask the dialog whether it is available.
    if (TaskScheduler && TaskSchedStatus == 0)
        TaskScheduleDialog->InitTaskScheduler(TaskScheduler.get());
    laVersion.SetCaption(TitleWithVersion(3));
    AppDialog.LoadFromIni(IniName, QStringLiteral("Applications"));
    cbMail.SetChecked(MailData.Enabled);
    // Afterwards at least one group exists and TaskIndex is valid, so CurrentGroup gives a group
    // from here on. An index left over from a longer list falls back to the first group.
    if (TaskIndex < 0 || TaskIndex >= int(Groups.size())) {
        if (Groups.empty()) {
            Groups.push_back(std::make_unique<TTaskProperties>(Tr("New group")));
            Groups.back()->Index = 0;
        }
        TaskIndex = 0;
    }
    RefreshGroupList();
    UpdateDelayControls();
    ShowGroup(TaskIndex);
    UpdateRunState();
}

// Copies a group into the controls and makes it the current one; StoreGroup is the way back. All
// fields are overwritten, so a caller that wants to keep what was typed has to call StoreGroup
// first.
void TMainForm::ShowGroup(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(Groups.size()))
        return;
    TTaskProperties &group = *Groups[size_t(AIndex)];
    // While this is set, PromptClick does not clear the password, FixedClick does not ask for one
    // and the delay field does not touch its box. Without it, merely showing a group could change
    // it.
    FShowingGroup = true;
    TaskIndex = AIndex;
    LastTask = group.Desc;
    RefreshGroupList();
    edLogDir.SetText(group.AltLogDir);
    UpdateLogButton();
    edUser.SetText(group.User);
    // The password of the shown group is held here, outside any control, until StoreGroup writes
    // it back.
    UserPwd = group.Pwd;
    // Without a stored password there is nothing to use but the question.
    if (group.Pwd.isEmpty())
        group.PwdPrompt = true;
    if (group.PwdPrompt)
        rbPrompt.SetChecked(true);
    else
        rbFixed.SetChecked(true);
    // A mode unknown to the list (a hand-edited file) shows as the default
    // one, so that it is stored as a valid mode again.
    const int status = group.Status >= 0 && group.Status <= 4 ? group.Status : 1;
    cbStatus.SetItemIndex(status);
    cbNoSplash.SetChecked(group.NoSplash);
    cbPlaySound.SetChecked(group.PlaySound);
    cbParallel.SetChecked(group.ParProc);
    cbRunAs.SetChecked(group.RunAs);
    edStartDelay.SetValue(group.StartDelay);
    edWait.SetValue(group.Delay);
    const bool wait = StatusAddsWait(status);
    laWait.SetVisible(wait);
    edWait.SetVisible(wait);
    TStringList items;
    for (int i = 0; i < group.Tasks.size(); ++i)
        items.Add(group.TaskFile(i));
    // SetItems replaces the whole list, so the ticks have to be set afterwards, in a second loop.
    lbTasks.SetItems(items);
    for (int i = 0; i < group.Tasks.size(); ++i)
        lbTasks.SetChecked(i, group.IsChecked(i));
    lbTasks.SetItemIndex(lbTasks.Count() > 0 ? 0 : -1);
    // Cleared before UpdateDelayControls, which brings the delay box in line with the number just
    // shown.
    FShowingGroup = false;
    UpdateDelayControls();
}

// Writes the controls into the group at TaskIndex. It has to run before TaskIndex moves on, or the
// fields of one group would be stored in another.
void TMainForm::StoreGroup()
{
    TTaskProperties *group = CurrentGroup();
    if (!group)
        return;
    LastTask = group->Desc;
    group->AltLogDir = edLogDir.Text();
    group->User = edUser.Text();
    group->Pwd = UserPwd;
    // A group without a password is stored as prompting even if "Use fixed password" is checked;
    // ShowGroup applies the same rule.
    group->PwdPrompt = rbPrompt.Checked() || group->Pwd.isEmpty();
    group->Status = cbStatus.ItemIndex();
    group->NoSplash = cbNoSplash.Checked();
    group->PlaySound = cbPlaySound.Checked();
    group->ParProc = cbParallel.Checked();
    group->RunAs = cbRunAs.Checked();
    group->StartDelay = int(edStartDelay.Value());
    group->Delay = int(edWait.Value());
    // The tasks are rebuilt from the list, which also takes over its order. Without clearing
    // first, every store would append the list once more.
    group->ClearTasks();
    for (int i = 0; i < lbTasks.Count(); ++i)
        group->AddTask(lbTasks.Strings(i), lbTasks.Checked(i));
}

// The delay matters for parallel runs alone. Switching parallel off disables the controls but
// keeps the number, so switching it on again brings the old delay back.
void TMainForm::UpdateDelayControls()
{
    const bool parallel = cbParallel.Checked();
    cbStartDelay.SetEnabled(parallel);
    edStartDelay.SetEnabled(parallel);
    cbStartDelay.SetChecked(edStartDelay.Value() > 0);
}

// ---------------------------------------------------------------------------
// Groups

void TMainForm::AddGroupClick()
{
    if (Running)
        return;
    QString name;
    // Cancel and a name of blanks alone both leave the groups as they are.
    if (!InputText(BelowOf(btnAddGroup), Tr("Add new group"), Tr("Name:"), false, name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // What was typed for the current group is kept before another one is
    // shown.
    StoreGroup();
    for (int i = 0; i < int(Groups.size()); ++i)
        if (Groups[size_t(i)]->Desc.compare(name, Qt::CaseInsensitive) == 0) {
            // Names are unique regardless of case: with a group "Daily", entering "daily" offers
            // to open that one. No second group is added, whatever the answer.
            if (ConfirmBox(GuardedFormat(Tr("Group \"%s\" already exists - Edit?"), Groups[size_t(i)]->Desc)))
                ShowGroup(i);
            return;
        }
    Groups.push_back(std::make_unique<TTaskProperties>(name));
    // Index repeats the position in the vector and has to be kept equal to it, as EditGroupsClick
    // does after reordering.
    Groups.back()->Index = int(Groups.size()) - 1;
    // Moved only after StoreGroup has saved the group shown before.
    TaskIndex = int(Groups.size()) - 1;
    RefreshGroupList();
    ShowGroup(TaskIndex);
}

void TMainForm::EditGroupsClick()
{
    if (Running)
        return;
    // The dialog may move or remove the shown group, so its fields are saved while TaskIndex still
    // fits.
    StoreGroup();
    // Each name carries its old position as object. The name itself cannot identify the group
    // afterwards, since the dialog may rename it.
    TStringList list;
    for (int i = 0; i < int(Groups.size()); ++i)
        list.AddObject(Groups[size_t(i)]->Desc, i);
    // Goes in as the current group and comes back as the row to select.
    int index = TaskIndex;
    if (!EditHistoryListEx(BelowOf(btnEditGroups), Tr("Edit group list"), Tr("Backup groups"), list, true, true,
                           index))
        return;
    std::vector<std::unique_ptr<TTaskProperties>> kept;
    for (int i = 0; i < list.Count(); ++i) {
        bool ok = false;
        const int old = list.Objects(i).toInt(&ok);
        // Skips an entry without a usable position, and one whose group was already taken: moving
        // a unique_ptr out leaves null behind.
        if (!ok || old < 0 || old >= int(Groups.size()) || !Groups[size_t(old)])
            continue;
        // Ownership moves over in the new order. If A, B, C come back as C, A, the positions read
        // are 2 and 0, and kept becomes C, A.
        kept.push_back(std::move(Groups[size_t(old)]));
        kept.back()->Desc = list.Strings(i);
    }
    // Groups that were not moved, B in that example, are destroyed here. Pointers to them obtained
    // earlier are no longer valid.
    Groups = std::move(kept);
    if (Groups.empty())
        Groups.push_back(std::make_unique<TTaskProperties>(Tr("New group")));
    // The positions have changed, so the numbers are given out anew.
    for (int i = 0; i < int(Groups.size()); ++i)
        Groups[size_t(i)]->Index = i;
    if (index < 0 || index >= int(Groups.size()))
        index = 0;
    TaskIndex = index;
    RefreshGroupList();
    ShowGroup(index);
}

void TMainForm::GroupCloseUp(int AIndex)
{
    // A run keeps its group: the list is disabled meanwhile.
    if (Running || AIndex < 0 || AIndex >= int(Groups.size()))
        return;
    // TaskIndex still names the group being left, so its fields are saved there before ShowGroup
    // moves the index.
    StoreGroup();
    ShowGroup(AIndex);
}

// ---------------------------------------------------------------------------
// Password

QString TMainForm::GroupAccountTitle() const
{
    // An empty field stands for the user's own account.
    const QString user = edUser.Text().trimmed();
    // Title of the password prompts: an account "backup" gives "User name: backup", a blank field
    // gives the current user's name.
    return Tr("User name: ") + (user.isEmpty() ? CurrentUserName : user);
}

// Opens the password prompt whether or not a password is set, unlike FixedClick.
void TMainForm::PasswordClick()
{
    QString pwd;
    const bool ok = EnterNewPasswordAt(BelowOf(btnPwd), GroupAccountTitle(), pwd, true, false, 2);
    // A password entered switches to the fixed one. OK with an empty field, or Cancel when no
    // password is set, switches to prompting. Cancel with a password set changes nothing.
    if (ok && !pwd.isEmpty()) {
        // Set before the button is checked, so that FixedClick, should it run, finds a password
        // and does not ask a second time.
        UserPwd = pwd;
        rbFixed.SetChecked(true);
    } else if (ok || UserPwd.isEmpty()) {
        rbPrompt.SetChecked(true);
    }
}

void TMainForm::PromptClick()
{
    if (FShowingGroup)
        return;
    // Choosing the prompt forgets the fixed password; the next StoreGroup then stores an empty
    // one.
    UserPwd.clear();
}

void TMainForm::FixedClick()
{
    // An existing password is kept and not asked for again. While a group is being shown, no
    // question may appear.
    if (FShowingGroup || !UserPwd.isEmpty())
        return;
    QString pwd;
    if (EnterNewPasswordAt(BelowOf(btnPwd), GroupAccountTitle(), pwd, true, false, 2)
        && !pwd.isEmpty())
        UserPwd = pwd;
    else
        rbPrompt.SetChecked(true);
}

// ---------------------------------------------------------------------------
// Task list

void TMainForm::AddTaskClick()
{
    if (Running)
        return;
    TOpenFileRequest request;
    request.Title = Tr("Select backup task");
    // Starts in the folder of the last selection, or in JobDir before the first one.
    request.InitialDir = LastDir.isEmpty() ? JobDir : LastDir;
    request.Filter = GuardedFormat(Tr("Backup tasks|*.%s|all|*.*"), kTaskExt);
    request.MultiSelect = true;
    QStringList files;
    if (!ValueDialogViews().OpenFiles(request, files) || files.isEmpty())
        return;
    for (const QString &file : files) {
        const int row = lbTasks.Add(file);
        // New tasks are ticked from the start and appended below the existing ones.
        lbTasks.SetChecked(row, true);
    }
    lbTasks.SetItemIndex(lbTasks.Count() - 1);
    // The folder of the first file stands for the whole selection.
    LastDir = ParentDirectory(files.first());
}

void TMainForm::RemoveTaskClick()
{
    const int index = lbTasks.ItemIndex();
    if (Running || index < 0 || index >= lbTasks.Count())
        return;
    lbTasks.Delete(index);
    // Selects the row that took the deleted one's place, or the last: of four rows, deleting row 3
    // selects row 2. An emptied list gives -1.
    lbTasks.SetItemIndex(std::min(index, lbTasks.Count() - 1));
}

void TMainForm::UpClick()
{
    const int index = lbTasks.ItemIndex();
    // Below 1 covers both no selection (-1) and the top row (0), which has nowhere to go.
    if (Running || index < 1 || index >= lbTasks.Count())
        return;
    lbTasks.Exchange(index, index - 1);
    // The selection follows the task, so repeated clicks keep moving the same one.
    lbTasks.SetItemIndex(index - 1);
}

void TMainForm::DownClick()
{
    const int index = lbTasks.ItemIndex();
    // With index + 1 the last row is refused: of three rows, row 2 gives 3 >= 3.
    if (Running || index < 0 || index + 1 >= lbTasks.Count())
        return;
    lbTasks.Exchange(index, index + 1);
    lbTasks.SetItemIndex(index + 1);
}

void TMainForm::EditTaskClick()
{
    if (Running)
        return;
    // The group's task list is made equal to the visible one, so the row selected in lbTasks can
    // be used as an index into group->Tasks below.
    StoreGroup();
    TTaskProperties *group = CurrentGroup();
    if (!group)
        return;
    if (group->Tasks.isEmpty()) {
        ShowErrorBox(Tr("No backup tasks specified!"), 0);
        return;
    }
    if (VlPath.isEmpty()) {
        ShowErrorBox(GuardedFormat(Tr("\"%s\" not found on this system!"), QString::fromUtf8(kMainProgramName)), 0);
        return;
    }
    int index = lbTasks.ItemIndex();
    // Without a selection the first task is edited; the list is known not to be empty here.
    if (index < 0 || index >= group->Tasks.size())
        index = 0;
    const QString task = group->TaskFile(index);
    const QString cmd = EditCommandLine(VlPath, group->AltLogDir, task);
    // A copy: a password typed at the question below serves this start and is not stored in the
    // group.
    QString pwd = group->Pwd;
    // The own account needs no password, and root starts any account
    // without one.
    if (pwd.isEmpty() && !group->User.isEmpty() && ::geteuid() != 0
        && !QueryPasswordAt(kDefaultPos, Form.Caption(),
                            GuardedFormat(Tr("Enter the password for user \"%s\"\r\nto start the backup task \"%s\""),
                                          group->User, task),
                            pwd))
        return;
    const QString user = group->User;
    QString error;
    int result = 0;
    {
        // The guard lives in a block of its own, so that it ends before an error box opens.
        TRunScope guard(*this);
        result = RunAndWait(user, pwd, cmd, error);
    }
    if (result != 0)
        ShowErrorBox(error, 0);
}

// ---------------------------------------------------------------------------
// Logs

QString TMainForm::TaskLogFileName(const QString &TaskFile) const
{
    // Uses the directory in the field, which may not be stored in the group yet. The qualified
    // name is required: without it the member function itself would be found.
    return StarterMain::TaskLogFileName(TaskFile, edLogDir.Text());
}

void TMainForm::ShowLogClick()
{
    // Without a selection the first task counts. An empty list leaves the name empty and ends in
    // the "not available" message.
    int index = lbTasks.ItemIndex();
    if (index < 0 && lbTasks.Count() > 0)
        index = 0;
    QString name = index >= 0 ? TaskLogFileName(lbTasks.Strings(index)) : QString();
    if (name.isEmpty()) {
        ShowErrorBoxAt(BelowOf(btnShowLog), Tr("Log not available"), TDefaultMonitor::dmActiveForm);
        return;
    }
    // When the expected log is missing, the user may pick another one. The dialog proposes the
    // expected name in its folder, or starts in AppPath if that folder does not exist; name then
    // becomes the chosen file.
    if (!XlFileExists(name, true)) {
        TOpenFileRequest request;
        request.Title = Tr("Select log file");
        const QString folder = ParentDirectory(name);
        request.InitialDir = XlDirectoryExists(folder, true) ? folder : AppPath;
        request.FileName = LastPathElement(name);
        request.Filter = GuardedFormat(Tr("Log files|*.%s|all|*.*"), QStringLiteral("log"));
        if (!ValueDialogViews().OpenFile(request, name))
            return;
    }
    ShowTextFileEx(ProgVersName, name, Tr("Previous section"), Tr("Next section"),
                   QString::fromUtf8(kMainProgramName) + QStringLiteral(" -"), Tr("Previous error"), Tr("Next error"),
                   QStringLiteral("  *** "), GuardedFormat(Tr("Log files|*.%s|all|*.*"), QStringLiteral("log")),
                   kDefaultPos, 0, TShowDlgType::stModal,
                   ShowDlgButtons({TShowDlgBtn::sbOpen, TShowDlgBtn::sbPrint, TShowDlgBtn::sbSearch,
                                   TShowDlgBtn::sbSection, TShowDlgBtn::sbError, TShowDlgBtn::sbFont,
                                   TShowDlgBtn::sbCodepage}),
                   MainPrinterSettings(MainIniName), 0);
}

void TMainForm::ShowStarterLogClick()
{
    // An empty name means there is no starter log at all and is caught before the file is looked
    // for.
    if (LogName.isEmpty() || !XlFileExists(LogName, true)) {
        ShowErrorBoxAt(BelowOf(btnShowStarterLog), Tr("Log file not found: ") + LogName,
                       TDefaultMonitor::dmActiveForm);
        return;
    }
    ShowTextFileEx(Form.Caption(), LogName, Tr("Previous section"), Tr("Next section"), QStringLiteral("VlStarter"),
                   Tr("Previous error"), Tr("Next error"), QStringLiteral("  *** "),
                   GuardedFormat(Tr("Log files|*.%s|all|*.*"), QStringLiteral("log")), kDefaultPos, 0,
                   TShowDlgType::stShow,
                   ShowDlgButtons({TShowDlgBtn::sbOpen, TShowDlgBtn::sbPrint, TShowDlgBtn::sbSearch,
                                   TShowDlgBtn::sbSection, TShowDlgBtn::sbError, TShowDlgBtn::sbCodepage}),
                   MainPrinterSettings(MainIniName), 0);
}

void TMainForm::LogDirClick()
{
    // dir is both the starting folder and the result; the field changes only if the selection is
    // confirmed.
    QString dir = ExistingParentDir(edLogDir.Text(), SettingsFolder);
    if (SelectDirectory(Tr("Select log directory"), false, false, QString(), dir))
        edLogDir.SetText(dir);
}

// ---------------------------------------------------------------------------
// Start, shortcut, scheduled tasks

void TMainForm::StartClick()
{
    // Tests for a current group as well, since TaskIndex is handed to the run below.
    if (Running || !CurrentGroup())
        return;
    // The run works on the stored group, so the fields have to be in it first.
    StoreGroup();
    // The run needs nothing from the settings file: a failed save is
    // reported and the group runs all the same.
    ShowErrorsOf([this] { SaveSettings(); });
    // Created after the save and held until RunGroupInteractive returns, so the run state covers
    // the whole run.
    TRunScope guard(*this);
    RunGroupInteractive(TaskIndex);
}

// Switches common to shortcuts and scheduled tasks. An argument "/home/ann/my.ini" is passed as
// the absolute path of the settings file, "my.ini" as it stands; without one, the text is just "
// /logmode:1", with its leading blank.
QString TMainForm::StarterOptions() const
{
    // The settings file itself, so that the run started by the shortcut or
    // task reads the same groups: an absolute value as the absolute file; a
    // relative one as given, since it names a file in the default settings
    // folder and leaves the settings folder as it is (an absolute path would
    // move the settings folder to the file's).
    QString s;
    if (IniArg.startsWith(QLatin1Char('/')))
        s += QuotedValueSwitch(QStringLiteral("ini"), QFileInfo(IniName).absoluteFilePath());
    else if (!IniArg.isEmpty())
        s += QuotedValueSwitch(QStringLiteral("ini"), IniArg);
    return s + QStringLiteral(" /logmode:1");
}

void TMainForm::ShortcutClick()
{
    if (Running)
        return;
    // The dialog offers the groups by name, and LastTask, set here, is the name it proposes.
    StoreGroup();
    QString name = LastTask;
    QString options = StarterOptions();
    // name and options go in as proposals and come back as the user left them.
    if (!ShortcutDialog.Execute(Tr("Create Desktop shortcut"), Tr("Name of shortcut:"), true, GroupNamesText(), name,
                                options, QString()))
        return;
    QString error;
    const QString desktop = DesktopShortcutFolder(error);
    if (desktop.isEmpty()) {
        ShowErrorBox(error, 0);
        return;
    }
    // The file is named after the shortcut, so a second one with the same name would replace the
    // first; hence the question below.
    const QString link = JoinPath(desktop, name + QStringLiteral(".desktop"));
    if (XlFileExists(link, false)
        && !ConfirmBox(GuardedFormat(Tr("Replace existing desktop shortcut \"%s\"?"), name)))
        return;
    const HRESULT rc = WriteStarterShortcut(link, OwnProgram(), options, name);
    // A negative HRESULT is a failure. The cast to unsigned keeps its bits for the lookup of the
    // error text.
    if (rc < 0) {
        ShowErrorBox(Tr("Error creating desktop shortcut!") + kCrLf + SystemErrorText(uint32_t(rc)), 0);
        return;
    }
    // Announced after the link was written, so the desktop finds it when it looks.
    NotifyShellOfChanges();
}

// Asks for name and options and then opens the schedule dialog. Neither Running nor the scheduler
// is tested here: NewSchedClick and EditSchedClick do so before they call it.
void TMainForm::NewScheduledTask()
{
    StoreGroup();
    QString name = LastTask;
    QString options = StarterOptions();
    if (!ShortcutDialog.Execute(Tr("Create Scheduled Task"), Tr("Name of task:"), false, GroupNamesText(), name,
                                options, Tr("Next")))
        return;
    // Declared outside the loop, so the task and trigger numbers from one round are passed on to
    // the next.
    int taskNr = -1, trgNr = 0;
    bool retry = false;
    TModalResult result;
    do {
        // The first round runs with retry false, repeated ones with true. The loop goes on as long
        // as the dialog answers mrRetry.
        result = TaskScheduleDialog->Execute(-1, TVlAction::paStarter, JobDir, name, options, taskNr, trgNr, retry);
        retry = true;
    } while (result == mrRetry);
}

void TMainForm::NewSchedClick()
{
    if (Running)
        return;
    // The reason kept in TaskSchedStatus is shown, so the user learns why scheduling does not
    // work.
    if (!TaskScheduleDialog->IsAvailable()) {
        ShowErrorBox(TaskSchedulerErrorText(TaskSchedStatus), 0);
        return;
    }
    NewScheduledTask();
}

void TMainForm::EditSchedClick()
{
    if (Running)
        return;
    if (!TaskScheduleDialog->IsAvailable()) {
        ShowErrorBox(TaskSchedulerErrorText(TaskSchedStatus), 0);
        return;
    }
    // Brings renamed or changed groups up to date before their names are handed to the dialog.
    StoreGroup();
    int index = 0, taskNr = -1, trgNr = 0;
    bool retry = false;
    TModalResult result;
    // On mrRetry the index becomes the chosen task number plus one: after task 2 the dialog opens
    // again with index 3.
    do {
        result = TaskScheduleDialog->Execute(index, TVlAction::paStarter, JobDir, QString(), GroupNamesText(), taskNr,
                                             trgNr, retry);
        // Shown again on the task that was chosen.
        if (result == mrRetry)
            index = taskNr + 1;
        retry = true;
    } while (result == mrRetry);
    // mrNo means that no matching task exists. NewScheduledTask can be called directly, as the
    // scheduler was tested above.
    if (result == mrNo
        && ConfirmBox(GuardedFormat(Tr("No scheduled tasks using %s found!\r\nCreate new task?"),
                                    QStringLiteral("VlStarter"))))
        NewScheduledTask();
}

// ---------------------------------------------------------------------------
// Mail, applications, information

void TMainForm::MailCheckClick()
{
    // Only the user's change asks; setting the box below runs this again.
    if (!cbMail.UserChange())
        return;
    // Mail that is off needs its settings confirmed before it is switched on. The dialog works on
    // a copy, so Cancel leaves MailData alone and takes the tick away again.
    if (cbMail.Checked() && !MailData.Enabled) {
        MailDlg::TMailData data = MailData;
        if (MailDialog.Execute(Tr("Send mail on errors"), false, data)) {
            MailData = data;
            // The dialog has its own box for switching mail on, so OK may come back with mail off;
            // the main window's box follows that.
            cbMail.SetChecked(MailData.Enabled);
        } else {
            cbMail.SetChecked(false);
        }
        return;
    }
    // Unticking changes this one flag. Server, recipients and the other settings stay for the next
    // time.
    MailData.Enabled = cbMail.Checked();
}

void TMainForm::MailSettingsClick()
{
    // Also a copy, assigned back as a whole after OK, including the Enabled flag shown in the main
    // window.
    MailDlg::TMailData data = MailData;
    if (!MailDialog.Execute(Tr("Send mail on errors"), false, data))
        return;
    MailData = data;
    cbMail.SetChecked(MailData.Enabled);
}

void TMainForm::AppClick()
{
    // Copies: a password typed here is not kept in the group.
    QString user = edUser.Text();
    QString pwd = UserPwd;
    QString app;
    // The dialog may change all three values. The result of the start is not used, because
    // StartAppAsUser shows its own error box, here below the button.
    if (AppDialog.Execute(user, pwd, app))
        StartAppAsUser(user, pwd, app, BelowOf(btnApp));
}

void TMainForm::InfoClick()
{
    QString text;
    GetPackageInfoText(VlPath, ProgVersDate, 3, text);
    ShowInfoBoxAt(BelowOf(btnInfo), text, TDefaultMonitor::dmActiveForm);
}

void TMainForm::FormHelp()
{
    ShowHelpTopic(THelpTopic::htStarter);
}

void TMainForm::ShowHint(const QString &AHint)
{
    // An empty hint would open a box without text, so it is ignored.
    if (!AHint.isEmpty())
        ShowMessageBox(AHint, TMsgDialogType::mdtInformation);
}

void TMainForm::QuitClick()
{
    if (Running)
        return;
    // Closing is left to the owner of the window. Without a handler the click has no effect.
    if (OnClose)
        OnClose();
}

} // namespace vl::StarterMain
