#include "app/TaskSchedulerPage.h"

#include "app/BackupPage.h"
#include "app/MainForm.h"
#include "app/ToolPages.h"
#include "backup/editor/BackupDialogViews.h"
#include "core/CommandLine.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "schedule/ScheduleDialogs.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "platform/AtomicFile.h"
#include "schedule/TaskScheduleDialog.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskTexts.h"

#include <QRegularExpression>

#include <algorithm>

namespace vl {

namespace {

// The plain arguments of a command line: every token that is no switch.
QStringList PlainArguments(const QString &ACmdLine)
{
    QStringList plain;
    for (const QString &token : SplitCommandLine(ACmdLine))
        if (!token.isEmpty() && !IsSwitchArgument(token))
            plain << token;
    return plain;
}

QString FullTaskPath(const QString &AName)
{
    return AbsolutePath(TaskFolder, AName);
}

// A task file as the wizard's task list takes it: in double quotes when it
// holds a blank or a comma.
QString QuotedTaskName(const QString &AName)
{
    return AName.contains(u' ') || AName.contains(u',') ? u'"' + AName + u'"' : AName;
}

} // namespace

QString TaskFilesOfArguments(const QString &ACmdLine)
{
    QStringList files;
    for (const QString &token : PlainArguments(ACmdLine))
        files << TaskListName(token);
    return files.join(u',');
}

bool IsTaskArgument(const QString &ACmdLine, const QString &ATask)
{
    if (ATask.isEmpty())
        return false;
    const QString wanted = FullTaskPath(ATask);
    const QStringList plain = PlainArguments(ACmdLine);
    return std::any_of(plain.cbegin(), plain.cend(),
                       [&wanted](const QString &AToken) { return FullTaskPath(AToken) == wanted; });
}

std::vector<TExportEncoding> ExportEncodings()
{
    return {
        {QStringLiteral("UTF-16"), TTextEncoding::teUtf16LE},
        {QStringLiteral("UTF-8"), TTextEncoding::teUtf8Bom},
        {Tr("UTF-8 without byte-order mark"), TTextEncoding::teUtf8},
    };
}

QByteArray ExportTaskBytes(const QString &AXmlText, TTextEncoding AEncoding)
{
    // The definition's text names UTF-16; a file in another encoding must
    // say what it is, or a reader decodes it wrongly.
    const bool utf16 = AEncoding == TTextEncoding::teUtf16LE || AEncoding == TTextEncoding::teUtf16BE;
    static const QRegularExpression declaration(QStringLiteral("^(<\\?xml[^>]*encoding=\")[^\"]*(\")"));
    QString text = AXmlText;
    text.replace(declaration, QStringLiteral("\\1") + (utf16 ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8"))
                                  + QStringLiteral("\\2"));
    return EncodeText(text, AEncoding);
}

// ---- TTaskSchedulerPage -------------------------------------------------------------

void TTaskSchedulerPage::Translate()
{
    laSchedCaption.SetCaption(Tr("Scheduled tasks that use Velkor"));
    Columns = {Tr("Name"), Tr("Last run time"), Tr("Next run time")};
    const QString files = edTaskFiles.Text();
    laTaskFiles.SetCaption(files.isEmpty() ? Tr("Backup task") + u':' : TaskKindText(files) + u':');
    laCreated.SetCaption(Tr("Created:"));
    laUser.SetCaption(Tr("User account:"));
    laStatus.SetCaption(Tr("Status:"));
    for (auto [button, caption] :
         {std::pair{&bbPrevTrg, VL_TR_NOOP("Previous schedule")}, {&bbNextTrg, VL_TR_NOOP("Next schedule")},
          {&bbAddTrg, VL_TR_NOOP("Add new schedule")}, {&bbDelTrg, VL_TR_NOOP("Delete schedule")},
          {&bbEditSched, VL_TR_NOOP("Edit scheduled task")},
          {&bbNewSched, VL_TR_NOOP("New backup as scheduled task")},
          {&bbDelSched, VL_TR_NOOP("Delete scheduled task")}, {&bbExport, VL_TR_NOOP("Export")},
          {&bbImport, VL_TR_NOOP("Import")}, {&bbEditTaskFile, VL_TR_NOOP("Edit backup task")},
          {&bbRunSched, VL_TR_NOOP("Run selected task immediately")}})
        button->SetCaption(Tr(caption));
    for (auto [item, caption] :
         {std::pair{pmiNew, VL_TR_NOOP("New backup as scheduled task ...")},
          {pmiEdit, VL_TR_NOOP("Edit scheduled task ...")}, {pmiDelete, VL_TR_NOOP("Delete scheduled task ...")},
          {pmiShowLog, VL_TR_NOOP("Show backup log ...")}, {pmiRun, VL_TR_NOOP("Run selected task immediately")},
          {pmiUpdate, VL_TR_NOOP("Update view")}, {pmiCancel, VL_TR_NOOP("Cancel")}})
        if (item)
            item->SetCaption(Tr(caption));
    // The list's run times and the selected task's facts too.
    if (!Items.empty() && Available())
        Guarded([this] { ReloadKeepingSelection(CurrentTrigger); });
}

TTaskSchedulerPage::TTaskSchedulerPage(TBuMainForm &AMain) : FMain(AMain)
{
    pmiNew = &pmSchedTasks.Add(QString(), [this] { bbNewSchedClick(); });
    pmiEdit = &pmSchedTasks.Add(QString(), [this] { bbEditSchedClick(); });
    pmiDelete = &pmSchedTasks.Add(QString(), [this] { bbDelSchedClick(); });
    pmiShowLog = &pmSchedTasks.Add(QString(), [this] { ShowLogClick(); });
    pmiRun = &pmSchedTasks.Add(QString(), [this] { bbRunSchedClick(); });
    pmiUpdate = &pmSchedTasks.Add(QString(), [this] { UpdateViewClick(); });
    pmSchedTasks.Add(QStringLiteral("-"));
    pmiCancel = &pmSchedTasks.Add(QString(), [] {});
    Translate();

    lvSchedTasks.OnClick = [this](TControlState &) { lvSchedTasksClick(); };
    lvSchedTasks.OnDblClick = [this](TControlState &) { lvSchedTasksDblClick(); };
    bbPrevTrg.OnClick = [this](TControlState &) { bbPrevTrgClick(); };
    bbNextTrg.OnClick = [this](TControlState &) { bbNextTrgClick(); };
    bbAddTrg.OnClick = [this](TControlState &) { bbAddTrgClick(); };
    bbDelTrg.OnClick = [this](TControlState &) { bbDelTrgClick(); };
    bbEditSched.OnClick = [this](TControlState &) { bbEditSchedClick(); };
    bbNewSched.OnClick = [this](TControlState &) { bbNewSchedClick(); };
    bbDelSched.OnClick = [this](TControlState &) { bbDelSchedClick(); };
    bbRunSched.OnClick = [this](TControlState &) { bbRunSchedClick(); };
    bbExport.OnClick = [this](TControlState &) { bbExportClick(); };
    bbImport.OnClick = [this](TControlState &) { bbImportClick(); };
    bbEditTaskFile.OnClick = [this](TControlState &) { bbEditTaskFileClick(); };

    OnExecuteWizard = [this](int AIndex, int ATrgIndex, TVlAction AAction, const QString &APath, const QString &ATask,
                             const QString &AOptions, int &ATaskNr, int &ATrgNr, bool ARetry) {
        return FMain.TaskScheduleDialog->Execute(AIndex, ATrgIndex, AAction, APath, ATask, AOptions, ATaskNr, ATrgNr,
                                                 ARetry);
    };
    OnDeleteTrigger = [this](int AIndex, int ATrgIndex) {
        return FMain.TaskScheduleDialog->DeleteTrigger(AIndex, ATrgIndex);
    };
    OnConfirm = [](QPoint APos, const QString &AText) {
        return ConfirmYesNoBoxAt(APos, AText, TMsgDlgBtn::mbNo, TDefaultMonitor::dmMainForm) == mrYes;
    };
    OnSelectTaskFiles = [this] { return FMain.BackupPage->SelectTaskFiles(false); };
    OnSaveExport = [](const TOpenFileRequest &ARequest, QString &AFileName, TTextEncoding &AEncoding) {
        AEncoding = TTextEncoding::teUtf16LE;
        return BackupDialogViews().SaveFile(ARequest, QStringLiteral("xml"), AFileName);
    };
    OnOpenImport = [](const TOpenFileRequest &ARequest, QString &AFileName) {
        return ValueDialogViews().OpenFile(ARequest, AFileName);
    };

    ClearTriggerDisplay();
    ShowScheduledTask(nullptr, 0);
}

TTaskSchedulerPage::~TTaskSchedulerPage() = default;

int TTaskSchedulerPage::HeaderImage(int AColumn) const
{
    return AColumn == SortColumn ? (SortAscending ? 0 : 1) : -1;
}

bool TTaskSchedulerPage::Available() const
{
    return FMain.TaskScheduleDialog && FMain.TaskScheduleDialog->IsAvailable();
}

TWinTaskFolder *TTaskSchedulerPage::RootFolder() const
{
    return Available() ? FMain.TaskScheduleDialog->TaskSchedule->TaskFolder() : nullptr;
}

QPoint TTaskSchedulerPage::PosOf(const TControlState &AControl) const
{
    return ControlPos ? ControlPos(AControl) : kDefaultPos;
}

QPoint TTaskSchedulerPage::AtMouse() const
{
    return MousePos ? MousePos() : kDefaultPos;
}

void TTaskSchedulerPage::Guarded(const std::function<void()> &AHandler)
{
    ShowErrorsOf(AHandler);
}

// ---- The list ---------------------------------------------------------------------

bool TTaskSchedulerPage::ShowPage()
{
    laSelTask.SetCaption(QString());
    ClearTriggerDisplay();
    if (!Available()) {
        LoadScheduledTasks();
        ShowScheduledTask(nullptr, 0);
        ShowErrorBox(TaskSchedulerErrorText(FMain.TaskSchedStatus), 0);
        return false;
    }
    Guarded([this] { ReloadKeepingSelection(CurrentTrigger); });
    return true;
}

int TTaskSchedulerPage::LoadScheduledTasks()
{
    if (!Available()) {
        Items.clear();
        ShowItems(-1);
        return -1;
    }
    // Filled aside: a store error part way leaves rows and tasks matching.
    std::vector<TScheduledTaskItem> items;
    const QString filter = ProgramName;
    TWinTaskScheduler *scheduler = FMain.TaskScheduleDialog->TaskSchedule;
    scheduler->Refresh();
    TWinTaskFolder *folder = scheduler->TaskFolder();
    if (folder) {
        for (int i = 0; i < folder->TaskCount(); ++i) {
            TWinRegisteredTask *task = folder->GetTask(i);
            task->Refresh();
            if (task->IndexOfApp(filter) < 0)
                continue;
            TScheduledTaskItem item;
            item.Name = task->TaskName();
            item.TaskIndex = i;
            const TDateTime last = task->LastRunTime();
            item.LastRun = last == 0 ? Tr("Not yet run") : DateTimeText(last);
            item.LastResult = task->LastResult();
            const TDateTime next = task->NextRunTime();
            if (next != 0) {
                item.NextRun = DateTimeText(next);
            } else if (task->Definition()->TriggerCount() > 0) {
                const TWinTaskTriggerType type = task->Definition()->GetTrigger(0)->TriggerType();
                if (type == TWinTaskTriggerType::ttEvent)
                    item.NextRun = Tr("on wake up");
                else if (type == TWinTaskTriggerType::ttLogon)
                    item.NextRun = Tr("on logon");
            }
            items.push_back(item);
        }
    }
    Items = std::move(items);
    SortItems();
    ShowItems(-1);
    return int(Items.size());
}

void TTaskSchedulerPage::SortItems()
{
    const int column = SortColumn;
    const bool ascending = SortAscending;
    std::stable_sort(Items.begin(), Items.end(), [column, ascending](const auto &A, const auto &B) {
        const int order = column == kPageColName      ? CompareTaskListTexts(A.Name, B.Name, false)
                          : column == kPageColLastRun ? CompareTaskListTexts(A.LastRun, B.LastRun, true)
                                                      : CompareTaskListTexts(A.NextRun, B.NextRun, true);
        return ascending ? order < 0 : order > 0;
    });
}

void TTaskSchedulerPage::ShowItems(int ASelectRow)
{
    TStringList rows;
    for (const TScheduledTaskItem &item : Items)
        rows.AddObject(item.Name, item.TaskIndex);
    lvSchedTasks.SetItems(rows);
    lvSchedTasks.SetItemIndex(ASelectRow);
}

int TTaskSchedulerPage::ListIndexOfScheduledTask(int ATaskIndex) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].TaskIndex == ATaskIndex)
            return int(i);
    return -1;
}

int TTaskSchedulerPage::SelectedTaskIndex() const
{
    const int row = lvSchedTasks.ItemIndex();
    if (row < 0 || row >= int(Items.size()))
        return -1;
    // Folder indexes move when tasks come or go between two loads (another
    // instance, the agent, a refresh for the backup page): the row's task
    // is found by its name, so a command never acts on its neighbour.
    TWinTaskFolder *folder = RootFolder();
    return folder ? folder->IndexOfTask(Items[size_t(row)].Name) : -1;
}

TWinRegisteredTask *TTaskSchedulerPage::SelectedTask() const
{
    const int index = SelectedTaskIndex();
    TWinTaskFolder *folder = RootFolder();
    if (index < 0 || !folder || index >= folder->TaskCount())
        return nullptr;
    return folder->GetTask(index);
}

void TTaskSchedulerPage::ReloadKeepingSelection(int ATrgIndex)
{
    // Folder indexes move when tasks come or go elsewhere (the wizard, the
    // agent, another instance): the selected task is found again by name.
    const int row = lvSchedTasks.ItemIndex();
    const QString name = row >= 0 && row < int(Items.size()) ? Items[size_t(row)].Name : QString();
    int index = -1;
    if (!name.isEmpty() && Available()) {
        FMain.TaskScheduleDialog->TaskSchedule->Refresh();
        if (TWinTaskFolder *folder = RootFolder())
            index = folder->IndexOfTask(name);
    }
    UpdateScheduledTasks(index, index >= 0 ? ATrgIndex : 0);
}

void TTaskSchedulerPage::UpdateScheduledTasks(int ATaskIndex, int ATrgIndex)
{
    // Also called by other pages (the backup page's scheduler image).
    Guarded([&] {
        laSelTask.SetCaption(QString());
        if (LoadScheduledTasks() > 0) {
            int row = ATaskIndex < 0 ? 0 : ListIndexOfScheduledTask(ATaskIndex);
            if (row < 0 || row >= int(Items.size()))
                row = 0;
            lvSchedTasks.SetItemIndex(row);
            ShowScheduledTask(SelectedTask(), ATrgIndex);
        } else {
            ShowScheduledTask(nullptr, 0);
        }
    });
}

// ---- The selected task ------------------------------------------------------------

void TTaskSchedulerPage::ShowScheduledTask(TWinRegisteredTask *ATask, int ATrgIndex)
{
    ClearTriggerDisplay();
    TWinTask *def = ATask ? ATask->Definition() : nullptr;
    if (!def) {
        // Nothing selected: no details and nothing to act on; editing
        // lets the wizard offer the tasks to choose from.
        laSelTask.SetCaption(QString());
        for (TEditState *edit : {&edTaskFiles, &edCreated, &edUser, &edStatus})
            edit->SetText(QString());
        laTaskFiles.SetCaption(Tr("Backup task") + u':');
        MaxTrigger = 0;
        CurrentTrigger = 0;
        for (TButtonState *b : {&bbPrevTrg, &bbNextTrg, &bbAddTrg, &bbDelTrg, &bbEditTaskFile, &bbExport,
                                &bbRunSched})
            b->SetEnabled(false);
        bbEditSched.SetEnabled(true);
        return;
    }
    const int count = def->TriggerCount();
    // The zero text names the task too; the common counting helper would
    // show its placeholder.
    laSelTask.SetCaption(count == 0 ? GuardedFormat(Tr("%s: No schedule"), ATask->TaskName())
                                    : CountTextWithArg(QString(), Tr("%s: 1 schedule"), Tr("%1:s: %0:u schedules"),
                                                       count, ATask->TaskName()));
    if (def->SelectedAction() < 0)
        ATask->IndexOfApp(ProgramName);
    const int action = def->SelectedAction();
    const QString files = action >= 0 ? TaskFilesOfArguments(def->GetAction(action)->Arguments()) : QString();
    edTaskFiles.SetText(files);
    CaretPos = 0;
    laTaskFiles.SetCaption(files.isEmpty() ? Tr("Backup task") + u':' : TaskKindText(files) + u':');
    bbEditTaskFile.SetEnabled(!files.isEmpty());
    edCreated.SetText(def->DateAsString());
    edUser.SetText(def->UserId());
    edStatus.SetText(ATask->StatusAsString());
    MaxTrigger = count;
    CurrentTrigger = ATrgIndex >= 0 && ATrgIndex < count ? ATrgIndex : 0;
    bbAddTrg.SetEnabled(true);
    bbRunSched.SetEnabled(true);
    ShowSelectedTrigger();
    bbExport.SetEnabled(true);
}

void TTaskSchedulerPage::ShowSelectedTrigger()
{
    TWinRegisteredTask *task = SelectedTask();
    TWinTask *def = task ? task->Definition() : nullptr;
    if (def && CurrentTrigger >= 0 && CurrentTrigger < def->TriggerCount()) {
        ShowTrigger(def->GetTrigger(CurrentTrigger), CurrentTrigger);
    } else {
        // A task without triggers: nothing to show or step through.
        ClearTriggerDisplay();
        bbPrevTrg.SetEnabled(false);
        bbNextTrg.SetEnabled(false);
        bbDelTrg.SetEnabled(false);
    }
}

void TTaskSchedulerPage::ShowTrigger(TWinTaskTrigger *ATrigger, int AIndex)
{
    bbPrevTrg.SetEnabled(MaxTrigger >= 2 && AIndex > 0);
    bbNextTrg.SetEnabled(MaxTrigger >= 2 && AIndex < MaxTrigger - 1);
    bbDelTrg.SetEnabled(MaxTrigger > 0);
    if (!ATrigger) {
        ClearTriggerDisplay();
        return;
    }
    QString number = GuardedFormat(Tr("Schedule %u:"), AIndex + 1);
    if (!ATrigger->Enabled())
        number += QStringLiteral(" (") + Tr("Disabled") + u')';
    laTrgNumber.SetCaption(number);
    laTrgDesc.SetCaption(ATrigger->TriggerString());
}

void TTaskSchedulerPage::ClearTriggerDisplay()
{
    laTrgNumber.SetCaption(QString());
    laTrgDesc.SetCaption(QString());
}

QString TTaskSchedulerPage::ResultHint(int ARow) const
{
    if (ARow < 0 || ARow >= int(Items.size()) || Items[size_t(ARow)].LastResult == 0)
        return QString();
    return WrapHintText(SystemErrorText(uint32_t(Items[size_t(ARow)].LastResult)), 50);
}

// ---- Services for other pages -----------------------------------------------------

int TTaskSchedulerPage::GetSchedIndex(const QString &ATask)
{
    if (!Available() || ATask.isEmpty())
        return -1;
    TWinTaskScheduler *scheduler = FMain.TaskScheduleDialog->TaskSchedule;
    scheduler->Refresh();
    TWinTaskFolder *folder = scheduler->TaskFolder();
    if (!folder)
        return -1;
    for (int i = 0; i < folder->TaskCount(); ++i) {
        TWinRegisteredTask *task = folder->GetTask(i);
        if (task->IndexOfApp(ProgramName) < 0)
            continue;
        const TWinTask *def = task->Definition();
        if (IsTaskArgument(def->GetAction(def->SelectedAction())->Arguments(), ATask))
            return i;
    }
    return -1;
}

TModalResult TTaskSchedulerPage::RunWizard(int AIndex, int ATrgIndex, const QString &ATask, int &ATaskNr,
                                           int &ATrgNr, bool ARetry)
{
    TModalResult result;
    int index = AIndex;
    bool retry = ARetry;
    do {
        result = OnExecuteWizard(index, ATrgIndex, TVlAction::paBackup, TaskFolder, ATask, QString(), ATaskNr, ATrgNr,
                                 retry);
        // Shown again: on the task the last run registered or chose.
        if (result == mrRetry && AIndex >= 0)
            index = ATaskNr + 1;
        retry = true;
    } while (result == mrRetry);
    return result;
}

bool TTaskSchedulerPage::NewScheduledTask(const QString &TaskName)
{
    TModalResult result = mrCancel;
    Guarded([&] {
        int taskNr = -1, trgNr = 0;
        bool retry = false;
        do {
            result = OnExecuteWizard(-1, 0, TVlAction::paBackup, TaskFolder, TaskName, QString(), taskNr, trgNr,
                                     retry);
            retry = true;
        } while (result == mrRetry);
        UpdateScheduledTasks(result == mrOk ? taskNr : -1, 0);
    });
    return result != mrCancel;
}

bool TTaskSchedulerPage::NewToolScheduledTask(TVlAction AAction, const QString &ATaskFile)
{
    TModalResult result = mrCancel;
    Guarded([&] {
        if (ATaskFile.isEmpty())
            return;
        int taskNr = -1, trgNr = 0;
        bool retry = false;
        do {
            // One file: the wizard quotes it in the command line itself.
            result = OnExecuteWizard(-1, 0, AAction, TaskFolder, ATaskFile, QString(), taskNr, trgNr, retry);
            retry = true;
        } while (result == mrRetry);
        if (result == mrOk)
            UpdateScheduledTasks(taskNr, 0);
    });
    return result == mrOk;
}

void TTaskSchedulerPage::EditScheduledTask(int ATrgIndex)
{
    Guarded([&] {
        const int index = SelectedTaskIndex();
        int taskNr = index, trgNr = ATrgIndex;
        // Without a selection the wizard may offer a new task for the
        // current one: its task list takes a name with a comma in quotes.
        const TModalResult result =
            RunWizard(index + 1, ATrgIndex, QuotedTaskName(FMain.CurrentTask), taskNr, trgNr, false);
        // A cancelled wizard changed nothing: the shown task stays.
        if (result != mrOk && index >= 0) {
            taskNr = index;
            trgNr = ATrgIndex;
        }
        UpdateScheduledTasks(taskNr, trgNr);
    });
}

// ---- Handlers ---------------------------------------------------------------------

void TTaskSchedulerPage::lvSchedTasksClick()
{
    Guarded([this] {
        TWinRegisteredTask *task = SelectedTask();
        if (!task) {
            bbExport.SetEnabled(false);
            return;
        }
        ShowScheduledTask(task, 0);
    });
}

void TTaskSchedulerPage::lvSchedTasksDblClick()
{
    EditScheduledTask(CurrentTrigger);
}

void TTaskSchedulerPage::bbEditSchedClick()
{
    EditScheduledTask(CurrentTrigger);
}

void TTaskSchedulerPage::bbAddTrgClick()
{
    EditScheduledTask(-1);
}

void TTaskSchedulerPage::bbPrevTrgClick()
{
    Guarded([this] {
        if (!SelectedTask())
            return;
        if (CurrentTrigger > 0)
            --CurrentTrigger;
        ShowSelectedTrigger();
    });
}

void TTaskSchedulerPage::bbNextTrgClick()
{
    Guarded([this] {
        if (!SelectedTask())
            return;
        if (CurrentTrigger < MaxTrigger - 1)
            ++CurrentTrigger;
        ShowSelectedTrigger();
    });
}

void TTaskSchedulerPage::bbDelTrgClick()
{
    Guarded([this] {
        const int index = SelectedTaskIndex();
        if (index < 0 || !SelectedTask() || MaxTrigger == 0)
            return;
        if (!OnConfirm(PosOf(edTaskFiles), Tr("Delete selected schedule?")))
            return;
        while (OnDeleteTrigger(index + 1, CurrentTrigger) == mrRetry) {
        }
        UpdateScheduledTasks(index, 0);
    });
}

void TTaskSchedulerPage::bbNewSchedClick()
{
    QString chosen;
    Guarded([&] { chosen = OnSelectTaskFiles ? OnSelectTaskFiles() : QString(); });
    if (chosen.isEmpty())
        return;
    // The wizard's task list: comma-separated, names with blanks or commas
    // in double quotes.
    QStringList names;
    for (const QString &name : chosen.split(u'|', Qt::SkipEmptyParts))
        names << QuotedTaskName(name);
    NewScheduledTask(names.join(u','));
}

void TTaskSchedulerPage::bbDelSchedClick()
{
    Guarded([this] {
        TWinRegisteredTask *task = SelectedTask();
        int taskNr = SelectedTaskIndex(), trgNr = CurrentTrigger;
        if (task) {
            // Taken before the question: while it is open the folder may be
            // read again (the backup page), and the task object with it.
            const QString name = task->TaskName();
            if (!OnConfirm(PosOf(bbDelSched), Tr("Delete selected task?")))
                return;
            TWinTaskFolder *folder = RootFolder();
            // The task that takes its place in the folder is shown next.
            taskNr = folder ? folder->IndexOfTask(name) : -1;
            trgNr = 0;
            if (folder && !folder->DeleteTask(name))
                ShowErrorBox(folder->ErrorMessage(), 0);
        } else {
            const QString current = QuotedTaskName(FMain.CurrentTask);
            RunWizard(0, CurrentTrigger, current, taskNr, trgNr, false);
        }
        UpdateScheduledTasks(taskNr, trgNr);
    });
}

void TTaskSchedulerPage::bbRunSchedClick()
{
    TWinRegisteredTask *task = nullptr;
    QString name;
    Guarded([&] {
        task = SelectedTask();
        if (task)
            name = task->TaskName();
    });
    if (!task)
        return;
    try {
        task->Run();
    } catch (const std::exception &) {
        ShowErrorBoxAt(AtMouse(), Tr("Could not start task: ") + name, TDefaultMonitor::dmMainForm);
        return;
    }
    // The new state (running, then its result) shows on the next update.
    Guarded([this] { ReloadKeepingSelection(CurrentTrigger); });
}

void TTaskSchedulerPage::UpdateViewClick()
{
    Guarded([this] { ReloadKeepingSelection(0); });
}

void TTaskSchedulerPage::ColumnClick(int AColumn)
{
    if (AColumn < kPageColName || AColumn > kPageColNextRun)
        return;
    TaskListColumnClick(AColumn, SortColumn, SortAscending);
    const int row = lvSchedTasks.ItemIndex();
    const QString selected = row >= 0 && row < int(Items.size()) ? Items[size_t(row)].Name : QString();
    SortItems();
    const auto found = std::find_if(Items.cbegin(), Items.cend(),
                                    [&selected](const TScheduledTaskItem &AItem) { return AItem.Name == selected; });
    ShowItems(selected.isEmpty() || found == Items.cend() ? -1 : int(found - Items.cbegin()));
}

void TTaskSchedulerPage::bbExportClick()
{
    Guarded([this] {
        TWinRegisteredTask *task = SelectedTask();
        if (!task)
            return;
        TOpenFileRequest request;
        request.Title = Tr("Export Scheduled Task to file");
        request.InitialDir = TaskFolder;
        request.FileName = task->TaskName() + QStringLiteral(".xml");
        request.Filter = GuardedFormat(Tr("XML files|*.%s"), QStringLiteral("xml")) + u'|' + Tr("all")
                         + QStringLiteral("|*.*");
        // Taken before the dialog: the folder may be read again meanwhile.
        const QString xml = task->Definition()->XmlText();
        QString file;
        TTextEncoding encoding = TTextEncoding::teUtf16LE;
        if (!OnSaveExport(request, file, encoding) || file.isEmpty())
            return;
        const int error = WriteFileAtomically(file, ExportTaskBytes(xml, encoding));
        if (error != 0)
            ShowErrorBox(file + QStringLiteral("\r\n") + SystemErrorText(uint32_t(error)), 0);
    });
}

void TTaskSchedulerPage::bbImportClick()
{
    Guarded([this] {
        TOpenFileRequest request;
        request.Title = Tr("Import Scheduled Task from file");
        request.InitialDir = TaskFolder;
        request.Filter = GuardedFormat(Tr("XML files|*.%s"), QStringLiteral("xml")) + u'|' + Tr("all")
                         + QStringLiteral("|*.*");
        QString file;
        if (!OnOpenImport(request, file) || file.isEmpty())
            return;
        int taskNr = -1, trgNr = 0;
        const int selected = SelectedTaskIndex();
        // Nothing imported: the shown task stays.
        if (RunWizard(-2, 0, file, taskNr, trgNr, false) != mrOk)
            taskNr = selected;
        UpdateScheduledTasks(taskNr, 0);
    });
}

QString TTaskSchedulerPage::TaskAtCaret() const
{
    return CommaFieldAt(edTaskFiles.Text(), CaretPos).trimmed();
}

void TTaskSchedulerPage::bbEditTaskFileClick()
{
    Guarded([this] {
        const QString name = TaskAtCaret();
        if (name.isEmpty())
            return;
        QString file = ExpandTaskFileName(name, QString());
        const QString ext = ExtensionOf(file).toLower();
        int opened = 0;
        if (ext == u"vfj")
            opened = FMain.ToolPages->OpenVerifyTask(file);
        else if (ext == u"rsj")
            opened = FMain.ToolPages->OpenRestoreTask(file);
        else if (ext == u"cuj")
            opened = FMain.ToolPages->OpenCleanupTask(file);
        else {
            if (!ext.isEmpty())
                file = StripExtension(file);
            file += QStringLiteral(".buj");
            if (FMain.OnEditBackupTask) {
                const QString saved = FMain.OnEditBackupTask(file);
                if (!saved.isEmpty()) {
                    FMain.CurrentTask = saved;
                    FMain.AddBackupTask(saved);
                }
            }
        }
        if (opened >= 1 && opened <= 3) {
            FMain.ToolPages->ShowToolsPage(opened - 1);
            if (OnShowPage)
                OnShowPage(TMainPage(int(TMainPage::mpRestore) + opened - 1));
        } else if (OnShowPage) {
            OnShowPage(TMainPage::mpBackup);
        }
    });
}

void TTaskSchedulerPage::PopupOpening()
{
    const QString name = TaskAtCaret();
    if (name.isEmpty())
        return;
    const QString ext = ExtensionOf(name).toLower();
    pmiShowLog->SetEnabled(ext.isEmpty() || ext == u"buj");
}

void TTaskSchedulerPage::ShowLogClick()
{
    Guarded([this] {
        const QString name = TaskAtCaret();
        if (name.isEmpty())
            return;
        FMain.BackupPage->ShowLog(GetTaskLogFileName(ExpandTaskFileName(name, QStringLiteral("buj"))), false);
    });
}

// ---- TBuMainForm's services of the page ------------------------------------------

int TBuMainForm::GetSchedIndex(const QString &ATask)
{
    try {
        return SchedulerPage->GetSchedIndex(ATask);
    } catch (const std::exception &) {
        // A store that cannot be read has no task for the file.
        return -1;
    }
}

bool TBuMainForm::NewScheduledTask(const QString &TaskName)
{
    return SchedulerPage->NewScheduledTask(TaskName);
}

} // namespace vl
