/*
 * Drives the page of backup tasks: a list of task files and comment lines, a panel of facts about
 * the selected task, and buttons that create, edit, start and schedule tasks. The list box mirrors
 * FMain.Settings.BackupList: LoadList copies the settings into the box, StoreList copies back, and
 * an edit changes one side and then syncs the other. FMain.CurrentTask holds the full path the
 * buttons act on; ShowBackupTaskInfo sets it while filling the panel from the task file. Choices
 * and text input go through replaceable hooks, and a background query may later add free space to
 * the status line.
 */
#include "app/BackupPage.h"

#include "app/MainForm.h"
#include "app/RunDispatch.h"
#include "app/SchedulesPage.h"
#include "backup/model/AutoTask.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/model/FtpSettings.h"
#include "core/Destinations.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/TaskFileCheck.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/FtpUtils.h"
#include "engine/WinExecute.h"
#include "ui/ChoiceDialogs.h"
#include "ui/InputDialogs.h"
#include "ui/Styles.h"
#include "ui/TextViewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QVariant>

#include <algorithm>

namespace vl {

namespace {

const QString kGlobal = QStringLiteral("Global");
const QString kCrLf = QStringLiteral("\r\n");
// Added to the index of the chosen button when the option box is ticked: 257 is button 1 with the
// tick, 1 the same button without it. Masking with 0xFF gives the button back, and a negative
// answer means none was chosen, so test for that before masking.
constexpr int kOptionTicked = 256;

QString TaskBaseName(const QString &APath)
{
    return StripExtension(LastPathElement(APath));
}

} // namespace

uint32_t DestinationStatusColor(int AKind, bool ADark)
{
    // Kind 0 is green, 1 blue, and anything else red, so an unknown kind shows as a problem.
    // ShowBackupTaskInfo passes 2 itself for a missing or refused task file.
    switch (AKind) {
    case 0:
        return ADark ? kStatusLightGreen : kStatusGreen;
    case 1:
        return ADark ? kStatusLightBlue : kStatusBlue;
    default:
        return ADark ? kStatusSalmon : kStatusRed;
    }
}

TBackupForm &TBackupPage::Editor()
{
    return FMain.BackupForm();
}

TBackupPage::TBackupPage(TBuMainForm &AMain) : FMain(AMain)
{
    lbMyBackups.SetMultiSelect(true);
    Translate();
    bbEditSchedule.SetEnabled(false);
    miStartSelected.OnClick = [this](TMenuItemState &) { bbBuStartClick(); };
    miEditSelected.OnClick = [this](TMenuItemState &) { EditCurrentTask(0); };
    // -1 stands for "no scheduled task", as 0 is a valid index.
    imgSched.SetTag(-1);
    sbErrorStatus.SetVisible(ErrorCount > 0);

    lbMyBackups.OnClick = [this](TControlState &) { lbMyBackupsClick(); };
    lbMyBackups.OnDblClick = [this](TControlState &) { lbMyBackupsDblClick(); };
    bbBuOpen.OnClick = [this](TControlState &) { bbBuOpenClick(); };
    bbBuNew.OnClick = [this](TControlState &) { bbBuNewClick(); };
    bbComment.OnClick = [this](TControlState &) { bbCommentClick(); };
    bbBuSort.OnClick = [this](TControlState &) { bbBuSortClick(); };
    bbBuUp.OnClick = [this](TControlState &) { bbBuUpClick(); };
    bbBuDown.OnClick = [this](TControlState &) { bbBuDownClick(); };
    bbBuRemove.OnClick = [this](TControlState &) { bbBuRemoveClick(); };
    bbBuRemAll.OnClick = [this](TControlState &) { bbBuRemAllClick(); };
    bbBuEdit.OnClick = [this](TControlState &) { EditCurrentTask(0); };
    bbBuViewLog.OnClick = [this](TControlState &) { bbBuViewLogClick(); };
    bbBuStart.OnClick = [this](TControlState &) { bbBuStartClick(); };
    bbBuShortcut.OnClick = [this](TControlState &) { bbBuShortcutClick(); };
    bbBuScheduler.OnClick = [this](TControlState &) { bbBuSchedulerClick(); };
    paTaskLog.OnClick = [this](TControlState &) { paTaskLogClick(); };
    sbErrorStatus.OnClick = [this](TControlState &) { sbErrorStatusClick(); };
    bbAddSchedule.OnClick = [this](TControlState &) {
        // The panel is filled again only when a schedule was really added, so that its new line
        // appears.
        if (!FMain.CurrentTask.isEmpty() && FMain.AddSchedule(PosOf(bbAddSchedule), FMain.CurrentTask, false))
            ShowBackupTaskInfo(TaskListName(FMain.CurrentTask));
    };
    bbEditSchedule.OnClick = [this](TControlState &) {
        // Without a selected line the first schedule is edited. FScheduleNumbers holds numbers
        // counted from 1, as shown to the user, while the schedules page takes an index from 0.
        const int row = std::max(lbTimeSched.ItemIndex(), 0);
        if (lbTimeSched.Enabled() && row < int(FScheduleNumbers.size()) && FMain.SchedulesPage)
            FMain.SchedulesPage->bbBuEditScheduleClick(FScheduleNumbers[size_t(row)] - 1);
    };

    // The hooks below get the real dialogs as defaults. The page calls them without testing for
    // null, so a replacement must be callable too.
    OnSelectChoice = [](QPoint APos, const QString &ATitle, const QString &ACaption, TMsgDlgType AType,
                        const QStringList &AButtons, const QString &AOption, int APreSelection) {
        return SelectChoiceAt(APos, ATitle, ACaption, AType, TFontStyles(), AButtons, AOption, 0, APreSelection);
    };
    OnNewTbTask = [this](QString &AName) { return Editor().NewTbTask(AName); };
    OnInputText = [](QPoint APos, const QString &ATitle, const QString &ADesc, QString &AText) {
        return InputText(APos, ATitle, ADesc, false, AText);
    };
    OnEditCommaText = [](QPoint APos, const QString &ATitle, const QString &ADesc, QString &AText) {
        return EditCommaText(APos, ATitle, ADesc, AText);
    };
    OnEditLogSettings = [](QPoint APos, TLogKind AKind, int &AMode, QString &AName) {
        return EditLogSettings(APos, AKind, AMode, AName);
    };
    OnOpenFiles = [](const TOpenFileRequest &ARequest, QStringList &ANames) {
        return BackupDialogViews().OpenFiles(ARequest, ANames);
    };
    OnOpenFile = [](const TOpenFileRequest &ARequest, QString &AName) {
        return ValueDialogViews().OpenFile(ARequest, AName);
    };
    // Starts with an empty panel. ClearPanel(false) also empties FMain.CurrentTask, so a current
    // task has to be set after the page is built. UpdateButtons comes second because it reads
    // whether lbTimeSched is enabled.
    ClearPanel(false);
    UpdateButtons(false, false);
}

TBackupPage::~TBackupPage()
{
    // The query's callback captures this page, so a query still running has to be given up before
    // the page goes.
    if (NetVolThread)
        NetVolThread->Abandon();
}

void TBackupPage::Translate()
{
    laMyBackups.SetCaption(Tr("My backup tasks"));
    laSelectedTask.SetCaption(Tr("Selected backup task:"));
    laBuDest.SetCaption(Tr("Destination") + QLatin1Char(':'));
    // The table holds untranslated texts marked with VL_TR_NOOP; Tr runs on each pass, so calling
    // Translate again after a language change renews all captions.
    for (auto [button, caption] :
         {std::pair{&bbBuOpen, VL_TR_NOOP("Open")}, {&bbBuNew, VL_TR_NOOP("New")},
          {&bbComment, VL_TR_NOOP("Comment")}, {&bbBuSort, VL_TR_NOOP("Sort")}, {&bbBuUp, VL_TR_NOOP("Up")},
          {&bbBuDown, VL_TR_NOOP("Down")}, {&bbBuRemove, VL_TR_NOOP("Remove")},
          {&bbBuRemAll, VL_TR_NOOP("Remove all")}, {&bbBuEdit, VL_TR_NOOP("Edit")},
          {&bbBuViewLog, VL_TR_NOOP("Show log")}, {&bbBuStart, VL_TR_NOOP("Start backup ")},
          {&bbBuScheduler, VL_TR_NOOP("Task Scheduler")}, {&bbBuShortcut, VL_TR_NOOP("Shortcut")},
          {&bbAddSchedule, VL_TR_NOOP("Add time schedule")}, {&bbEditSchedule, VL_TR_NOOP("Edit time schedule")},
          {&sbErrorStatus, VL_TR_NOOP("Errors have occurred")}})
        button->SetCaption(Tr(caption));
    miStartSelected.SetCaption(Tr("Start selected backup tasks"));
    miEditSelected.SetCaption(Tr("Edit selected backup task"));
    // The scheduler button's only hint: that there is no scheduler.
    if (!bbBuScheduler.Hint().isEmpty())
        bbBuScheduler.SetHint(Tr("The task scheduler is not available"));
    // The selected task's facts in the language in use.
    const int row = lbMyBackups.ItemIndex();
    // The panel's texts were put together in the old language, so the task file is read again to
    // rebuild them. A comment row has no task to show.
    if (row >= 0 && !IsComment(row))
        ShowBackupTaskInfo(lbMyBackups.Strings(row));
}

QPoint TBackupPage::PosOf(const TControlState &AControl) const
{
    // ControlPos is optional; without it dialogs open at the default position.
    return ControlPos ? ControlPos(AControl) : kDefaultPos;
}

QString TBackupPage::EntryPath(const QString &AEntry)
{
    // List entries may be short names. Use this path, not the entry's text, to open a file or
    // compare tasks.
    return ExpandTaskFileName(AEntry, QStringLiteral("buj"));
}

bool TBackupPage::IsComment(int ARow) const
{
    // Each row carries 1 for a comment line and 0 for a task, as LoadList stores it.
    return lbMyBackups.Objects(ARow).toInt() == 1;
}

// ---- The list and the settings ----------------------------------------------------

void TBackupPage::LoadList()
{
    const TTaskList &stored = FMain.Settings.BackupList;
    // The box is refilled only when a name or comment mark differs. An unchanged list is left
    // alone, and with it the selection and the focused row, which callers read right after this
    // call.
    bool same = stored.size() == lbMyBackups.Count();
    for (int i = 0; same && i < lbMyBackups.Count(); ++i)
        same = stored[i].Name == lbMyBackups.Strings(i) && stored[i].Comment == IsComment(i);
    if (same)
        return;
    TStringList items;
    for (const TTaskListEntry &e : stored)
        items.AddObject(e.Name, QVariant(e.Comment ? 1 : 0));
    lbMyBackups.SetItems(items);
}

void TBackupPage::StoreList()
{
    // Replaces the whole settings list by the rows of the box. Call it after changing the box
    // directly; calling LoadList first would bring the old rows back.
    TTaskList list;
    for (int i = 0; i < lbMyBackups.Count(); ++i)
        list.append({lbMyBackups.Strings(i), IsComment(i)});
    FMain.Settings.BackupList = list;
}

int TBackupPage::FindEntry(const QString &AFileName) const
{
    // Entries may lack the extension or hold placeholders: they name the
    // same task when their files do.
    for (int i = 0; i < lbMyBackups.Count(); ++i) {
        // Case is ignored, and comment rows are skipped even if their text looks like a task name.
        if (!IsComment(i) && EntryPath(lbMyBackups.Strings(i)).compare(AFileName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TBackupPage::InsertEntry(const QString &AFileName, int AIndex)
{
    // The box must match the settings before the search, because FindEntry returns a row of the
    // box that is then used as an index into the settings list.
    LoadList();
    TTaskList &list = FMain.Settings.BackupList;
    // A negative AIndex means "bring to the top": a new task goes in at 0 and a listed one moves
    // there. With an index of 0 or more a new task goes in at that place, at most at the end,
    // while a listed one stays where it is.
    const int found = FindEntry(AFileName);
    if (found < 0) {
        const qsizetype at = AIndex < 0 ? 0 : std::min<qsizetype>(AIndex, list.size());
        list.insert(at, {TaskListName(AFileName), false});
    } else if (found > 0 && AIndex < 0) {
        list.move(found, 0);
    }
    LoadList();
}

void TBackupPage::SelectRow(int ARow)
{
    // Clears the selection of all other rows too, so exactly one row is selected afterwards, or
    // none for -1.
    for (int i = 0; i < lbMyBackups.Count(); ++i)
        lbMyBackups.SetSelected(i, i == ARow);
    lbMyBackups.SetItemIndex(ARow);
}

// ---- Page and selection -------------------------------------------------------------

void TBackupPage::UpdateErrorStatus()
{
    sbErrorStatus.SetVisible(FMain.Settings.ReadErrorCount() > 0);
}

void TBackupPage::sbBackupClick()
{
    UpdateErrorStatus();
    // With no task in the list, the page goes straight to a next step: the file picker when the
    // task folder holds task files, otherwise the creation of a new task.
    if (SelectCurrentBackupTask())
        return;
    const QStringList tasks = QDir(TaskFolder).entryList({QStringLiteral("*.buj")}, QDir::Files);
    if (tasks.isEmpty())
        bbBuNewClick();
    else
        bbBuOpenClick();
}

bool TBackupPage::SelectCurrentBackupTask()
{
    LoadList();
    // Drops the old selection first, so that no stale rows remain when no task is found.
    SelectRow(-1);
    int row = -1;
    if (!FMain.CurrentTask.isEmpty())
        row = FindEntry(FMain.CurrentTask);
    // Falls back to the first task in the list when the current one is empty or not listed;
    // comment lines are passed over. The loop ends as soon as a row is found, so it does nothing
    // if FindEntry succeeded.
    for (int i = 0; i < lbMyBackups.Count() && row < 0; ++i) {
        if (!IsComment(i))
            row = i;
    }
    if (row < 0) {
        ShowBackupTaskInfo(QString());
        return false;
    }
    SelectRow(row);
    // Also sets CurrentTask, so after the fallback the current task changes to the row that is now
    // selected.
    ShowBackupTaskInfo(lbMyBackups.Strings(row));
    return true;
}

void TBackupPage::SetCurrentBackupTask(const QString &AFileName)
{
    // A missing file changes nothing. Otherwise the task is listed and made current, but the panel
    // is not filled; SelectCurrentBackupTask does that.
    if (!XlFileExists(AFileName, true))
        return;
    InsertEntry(AFileName, 0);
    FMain.CurrentTask = AFileName;
}

void TBackupPage::AddBackupTask(const QString &AFileName)
{
    InsertEntry(AFileName, 0);
}

void TBackupPage::lbMyBackupsClick()
{
    const int row = lbMyBackups.ItemIndex();
    // A comment row or no row passes an empty name, which clears the panel and the current task.
    ShowBackupTaskInfo(row >= 0 && !IsComment(row) ? lbMyBackups.Strings(row) : QString());
}

void TBackupPage::lbMyBackupsDblClick()
{
    const int row = lbMyBackups.ItemIndex();
    if (row < 0)
        return;
    if (IsComment(row)) {
        // For a comment line the double click edits its text in place; the box is changed first
        // and then stored.
        QString text = lbMyBackups.Strings(row);
        if (OnInputText(PosOf(lbMyBackups), Tr("Edit comment"), Tr("Description:"), text)) {
            lbMyBackups.SetString(row, text);
            StoreList();
        }
        return;
    }
    // Makes the clicked row the current task before the editor opens. If its file is gone,
    // CurrentTask is empty afterwards and EditCurrentTask offers a new task instead.
    ShowBackupTaskInfo(lbMyBackups.Strings(row));
    EditCurrentTask(0);
}

// ---- The information panel -----------------------------------------------------------

void TBackupPage::SetStatus(const QString &AText, uint32_t AColor)
{
    // HintCol is kept because the free-space answer arrives later and repaints its longer text in
    // the same colour.
    HintText = AText;
    HintCol = AColor;
    pbStatus.SetCaption(AText);
    if (OnStatusChanged)
        OnStatusChanged();
}

void TBackupPage::ClearPanel(bool AReadError)
{
    for (TControlState *c :
         std::initializer_list<TControlState *>{&paBackupInfo, &laSelectedTask, &laBuMethod, &bbBuViewLog, &pbStatus})
        c->SetHint(QString());
    DestTextHint.clear();
    edBuDest.SetText(QString());
    edBuDest.SetHint(QString());
    edBuDest.SetTag(0);
    laBackupName.SetCaption(AReadError ? Tr("Error reading backup task!") : QString());
    paTaskLog.SetCaption(QString());
    meBackupDesc.SetText(QString());
    laBuMethod.SetCaption(QString());
    laBuSync.SetCaption(QString());
    TaskNote.clear();
    FtpBackup = false;
    // After a read error CurrentTask stays, so that the task can still be opened in the editor,
    // which reports the reason. In the other case no task is left to act on.
    if (!AReadError) {
        FMain.CurrentTask.clear();
        laLastBuTime.SetCaption(QString());
    }
    // -1 marks that no log mode was read; clicks on the log panel and on the description do
    // nothing while it is negative.
    CurrentLogMode = -1;
    lbTimeSched.SetItems({});
    lbTimeSched.SetEnabled(false);
    FScheduleNumbers.clear();
    SetStatus(QString(), kStatusGreen);
}

void TBackupPage::ShowTaskNote()
{
    laBackupName.SetCaption(TaskBaseName(FMain.CurrentTask));
    // TaskNote holds the lines as comma text, and the memo shows one item per line.
    meBackupDesc.SetText(CommaTextToItems(TaskNote).join(QLatin1Char('\n')));
}

bool TBackupPage::ShowBackupTaskInfo(const QString &ATaskName)
{
    // A query for the task shown before answers no more.
    pbStatus.SetTag(0);
    // Raising the generation makes an answer still on its way fail its check, even if the query
    // cannot be stopped in time. The result is true when the task file exists, whether or not it
    // could be read.
    ++FQueryGeneration;
    if (NetVolThread) {
        NetVolThread->Abandon();
        NetVolThread.reset();
    }
    for (TControlState *icon : {&imgMode, &imgSec, &imgMail, &imgSched, &imgExec, &imgUser})
        icon->SetVisible(false);
    imgSched.SetTag(-1);

    bool exists = false, readError = false;
    if (!ATaskName.isEmpty()) {
        FMain.CurrentTask = EntryPath(ATaskName);
        exists = XlFileExists(FMain.CurrentTask, true);
    }
    if (!exists) {
        // Worked out before ClearPanel, which empties CurrentTask, so that the status line can
        // still name the file.
        const QString missing = ATaskName.isEmpty() ? QString() : EntryPath(ATaskName);
        ClearPanel(false);
        UpdateButtons(false, false);
        // An entry whose file went away says so, not an empty panel.
        if (!missing.isEmpty()) {
            laBackupName.SetCaption(TaskBaseName(missing));
            const QString line = Tr("Task file not found") + QStringLiteral(": ") + missing;
            SetStatus(line, DestinationStatusColor(2, IsVclStyleActive()));
            pbStatus.SetHint(line);
        }
        return false;
    }
    // A file that exists but cannot be read raises here.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QString());
    // Only opening the file is guarded. The reader is declared outside the block because the rest
    // of the method goes on using it.
    try {
        ini = TUnicodeIniFile::CreateForRead(FMain.CurrentTask);
    } catch (const std::exception &) {
        readError = true;
    }
    // An unreadable file counts as existing: the result is true, the panel shows the error, and
    // CurrentTask is kept.
    if (readError) {
        ClearPanel(true);
        UpdateButtons(true, true);
        return true;
    }
    paBackupInfo.SetHint(FMain.CurrentTask);
    laSelectedTask.SetHint(FMain.CurrentTask);

    // The note is stored with '#' in place of the double quotes of its comma text;
    // meBackupDescDblClick makes the opposite change when saving.
    TaskNote = ini.ReadString(kGlobal, QStringLiteral("Note"), QString()).replace(QLatin1Char('#'), QLatin1Char('"'));
    ShowTaskNote();

    const bool compress = ini.ReadBool(kGlobal, QStringLiteral("Compress"), false);
    const bool encrypt = ini.ReadInteger(kGlobal, QStringLiteral("Encrypt"), 0) >= 1;
    if (compress || encrypt) {
        // The tag is 0 for encryption alone, 1 for compression alone and 2 for both.
        imgMode.SetTag(compress ? (encrypt ? 2 : 1) : 0);
        imgMode.SetHint(compress ? (encrypt ? Tr("Encrypt and compress files") : Tr("Compress files"))
                                 : Tr("Encrypt files"));
        imgMode.SetVisible(true);
    }
    // The scheduled task that runs this task file, if any.
    imgSched.SetTag(FMain.GetSchedIndex(FMain.CurrentTask));
    imgSched.SetVisible(imgSched.Tag() >= 0);
    imgUser.SetVisible(!ini.ReadString(QStringLiteral("User"), QStringLiteral("Username"), QString()).isEmpty());
    imgExec.SetVisible(TBackupForm::ExtActive(ini.ReadInteger(kGlobal, QStringLiteral("PreWait"), 0),
                                              ini.ReadInteger(kGlobal, QStringLiteral("PostWait"), 0)));
    imgMail.SetVisible(ini.ReadInteger(kGlobal, QStringLiteral("SendMail"), 0) > 0);
    imgSec.SetVisible(ini.ReadBool(kGlobal, QStringLiteral("SyncFiles"), false)
                      || ini.ReadBool(kGlobal, QStringLiteral("BakFiles"), false));

    const int destMode = ini.ReadInteger(kGlobal, QStringLiteral("DestMode"), 0);
    // Stays empty below mode 4. That emptiness decides further down whether the destination is
    // shown as a folder or as a zip file inside it.
    QString zipName;
    if (destMode >= 4)
        zipName = ForceExtension(ini.ReadString(kGlobal, QStringLiteral("ZipName"), DefaultZipName()),
                                 QStringLiteral("zip"), 0);

    FtpBackup = ini.ReadBool(kGlobal, QStringLiteral("FtpBackup"), false);
    if (FtpBackup) {
        QString url = FtpUrlFromTaskFile(FMain.CurrentTask);
        if (!zipName.isEmpty())
            url += QLatin1Char('/') + zipName;
        DestTextHint = Tr("Destination") + QStringLiteral(": ") + url;
        edBuDest.SetText(url);
        // The tag tells bbBuNewClick how to read the text: 0 is a plain folder, 1 a folder with a
        // zip name behind it, 2 an FTP address.
        edBuDest.SetTag(2);
    } else {
        const QString dest = ini.ReadString(kGlobal, QStringLiteral("Destination"), QString());
        const QString text = zipName.isEmpty() ? dest : WithTrailingDelimiter(dest) + zipName;
        DestTextHint = Tr("Destination") + QStringLiteral(": ") + text;
        edBuDest.SetText(text);
        edBuDest.SetTag(zipName.isEmpty() ? 0 : 1);
    }
    CurrentLogMode = ini.ReadInteger(kGlobal, QStringLiteral("LogFile"), 1);

    // A file that a start would refuse as cut short or damaged is checked
    // by the reader the run uses, and says so in the status line instead
    // of the destination's state.
    QString checkedText, refusal;
    ReadTaskFileText(FMain.CurrentTask, kGlobal, checkedText, refusal);
    const bool dark = IsVclStyleActive();
    // Stays 1 for FTP, where no local state is looked up; otherwise GetDestinationStatus sets it.
    uint8_t kind = 1;
    if (FtpBackup) {
        SetStatus(Tr("Backup destination on FTP server"), DestinationStatusColor(1, dark));
    } else {
        const QString text = GetDestinationStatus(edBuDest.Text(), kind);
        SetStatus(text, DestinationStatusColor(kind, dark));
        // The query runs only for kind 1. It is left out for a refused task file, as its late
        // answer would overwrite the refusal in the status line.
        if (kind == 1 && refusal.isEmpty())
            StartFreeSpaceQuery(edBuDest.Text());
    }
    pbStatus.SetHint(QString());
    // Has to come after the destination's state, since it replaces that text and colour with the
    // refusal.
    if (!refusal.isEmpty()) {
        const QString line = Tr("Task file cannot be used: ") + refusal;
        pbStatus.SetHint(line);
        SetStatus(line, DestinationStatusColor(2, dark));
    }

    const QString sources = Tr("Directories to be backed up") + QLatin1Char(':') + kCrLf + TaskSourcesSummary(ini);
    edBuDest.SetHint(sources);
    laBuMethod.SetHint(sources);
    paTaskLog.SetCaption(Tr("Log: ") + LogModeText(uint8_t(CurrentLogMode)));
    laBuMethod.SetCaption(Tr("Method: ")
                          + DestinationLayoutText(destMode, ini.ReadInt64(kGlobal, QStringLiteral("ZipSize"), 0)));
    laBuSync.SetCaption(TaskModeSummary(ini));

    const QString lastBackup = ini.ReadString(kGlobal, QStringLiteral("LastBackup"), QString());
    const QString logName = ini.ReadString(kGlobal, QStringLiteral("LogName"), QString());
    // With kind 2 a log kept under "%dest%" is reported as not available, and the stored name is
    // shown instead of the resolved path.
    if (!FtpBackup && kind == 2 && logName.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive))
        bbBuViewLog.SetHint(Tr("Log not available") + QLatin1Char(':') + kCrLf + logName);
    else
        bbBuViewLog.SetHint(Tr("Show log file") + QLatin1Char(':') + kCrLf + GetTaskLogFileName(FMain.CurrentTask));
    laLastBuTime.SetCaption(lastBackup.isEmpty() ? QString() : Tr("Last backed up:") + QLatin1Char(' ') + StoredDateTimeShown(lastBackup));
    // Must run before UpdateButtons, which enables the edit button only if the schedule list was
    // enabled here.
    ShowScheduleLines();
    UpdateButtons(true, false);
    return true;
}

void TBackupPage::ShowScheduleLines()
{
    FScheduleNumbers.clear();
    QStringList lines;
    const TAutoTaskArray &tasks = FMain.Settings.AutoTasks;
    for (size_t n = 0; n < tasks.size(); ++n) {
        const TAutoTask &t = tasks[n];
        // Unnamed entries are skipped, and the paths are compared exactly, with case, unlike the
        // search in FindEntry.
        if (t.TaskName.isEmpty() || t.TaskPath != FMain.CurrentTask)
            continue;
        FScheduleNumbers.push_back(int(n) + 1);
        // A line shows its own position and the schedule's overall number. If the second and fifth
        // schedules run this task, the lines read "1: ... (2)" and "2: ... (5)", and
        // FScheduleNumbers holds 2 and 5.
        lines << QStringLiteral("%1: %2 (%3)").arg(lines.size() + 1).arg(ScheduleEntryText(t)).arg(n + 1);
    }
    if (lines.isEmpty()) {
        // The placeholder line is not a schedule. The list is disabled with it, and that state is
        // what keeps the edit button off.
        lbTimeSched.SetItems({Tr("No schedule configured for this task")});
        lbTimeSched.SetItemIndex(-1);
        lbTimeSched.SetEnabled(false);
    } else {
        lbTimeSched.SetItems(lines);
        lbTimeSched.SetItemIndex(0);
        lbTimeSched.SetEnabled(true);
    }
}

void TBackupPage::SchedulesChanged()
{
    // Without a task shown (or one that could not be read) there are no
    // lines to follow.
    if (FMain.CurrentTask.isEmpty() || !bbAddSchedule.Enabled())
        return;
    ShowScheduleLines();
    bbEditSchedule.SetEnabled(lbTimeSched.Enabled());
}

void TBackupPage::UpdateButtons(bool AExists, bool AReadError)
{
    // AExists and AReadError are separate because an unreadable file still has a path: starting
    // needs a readable task, editing from the menu only a file.
    const bool usable = AExists && !AReadError;
    for (TButtonState *c : {&bbBuStart, &bbBuViewLog, &bbBuShortcut, &bbAddSchedule})
        c->SetEnabled(usable);
    const bool scheduler = FMain.TaskSchedulerAvailable();
    bbBuScheduler.SetEnabled(usable && scheduler);
    bbBuScheduler.SetHint(scheduler ? QString() : Tr("The task scheduler is not available"));
    // Stays enabled without any task, since EditCurrentTask then creates a new one.
    bbBuEdit.SetEnabled(!AReadError);
    bbEditSchedule.SetEnabled(lbTimeSched.Enabled());
    // Starting follows "Start backup "; editing needs a task file, even
    // one the panel could not read (the editor reports why).
    miStartSelected.SetEnabled(usable);
    miEditSelected.SetEnabled(AExists);
}

void TBackupPage::StartFreeSpaceQuery(const QString &APath)
{
    if (NetVolThread) {
        NetVolThread->Abandon();
        NetVolThread.reset();
    }
    // The callback keeps its own copy of this number. A newer query or another task raises the
    // member, and the older answer no longer matches it.
    const uint64_t generation = ++FQueryGeneration;
    pbStatus.SetTag(1);
    NetVolThread = TNetGetVolThread::Create(APath, [this, generation](TNetGetVolThread &ASender) {
        // Only the query of the task shown now may write the status line.
        if (generation != FQueryGeneration || pbStatus.Tag() == 0 || NetVolThread.get() != &ASender)
            return;
        pbStatus.SetTag(0);
        const QString detail = ASender.fSuccess ? GuardedFormat(Tr("%s free of %s"), ByteSizeText(true, ASender.nFree),
                                                                ByteSizeText(true, ASender.nTotal))
                                                : Tr("not connected");
        // Only the text changes; the colour set with the destination's state is passed on again.
        SetStatus(Tr("Backup destination on server") + QStringLiteral(" (") + detail + QLatin1Char(')'), HintCol);
    });
}

// ---- Editing the list ---------------------------------------------------------------

QString TBackupPage::SelectTaskFiles(bool UseCurrent)
{
    TOpenFileRequest request;
    request.Title = Tr("Select backup task");
    QString dir = ParentDirectory(FMain.CurrentTask);
    // A task without an existing folder lets the picker start in the common task folder.
    if (FMain.CurrentTask.isEmpty() || !XlDirectoryExists(dir, true))
        dir = TaskFolder;
    request.InitialDir = dir;
    if (UseCurrent && !FMain.CurrentTask.isEmpty())
        request.FileName = LastPathElement(FMain.CurrentTask);
    request.Filter = Tr("Backup tasks") + QStringLiteral("|*.buj|") + Tr("all") + QStringLiteral("|*.*");
    QStringList names;
    if (!OnOpenFiles(request, names) || names.isEmpty())
        return QString();
    // The callers add the files one by one at the top of the list, which turns the order round.
    // Reversing here cancels that: a, b, c come back as "c|b|a" and end up listed as a, b, c.
    std::reverse(names.begin(), names.end());
    return names.join(QLatin1Char('|'));
}

void TBackupPage::bbBuSchedulerClick()
{
    // The wizard's task list: full paths, quoted when they hold a blank or
    // a comma.
    const auto quoted = [](const QString &APath) {
        return APath.contains(u' ') || APath.contains(u',') ? u'"' + APath + u'"' : APath;
    };
    QStringList tasks;
    const QList<int> rows = lbMyBackups.SelectedRows();
    // Only with more than one selected row does the selection count; otherwise the current task is
    // used. Comment rows are left out, and a selection of nothing but comments ends below without
    // opening the wizard.
    if (rows.size() > 1) {
        for (int row : rows)
            if (!IsComment(row))
                tasks << quoted(EntryPath(lbMyBackups.Strings(row)));
    } else if (!FMain.CurrentTask.isEmpty()) {
        tasks << quoted(FMain.CurrentTask);
    }
    if (tasks.isEmpty())
        return;
    if (FMain.NewScheduledTask(tasks.join(u',')) && OnShowTaskScheduler)
        OnShowTaskScheduler(-1);
}

void TBackupPage::bbBuOpenClick()
{
    const QString chosen = SelectTaskFiles(false);
    if (chosen.isEmpty())
        return;
    const QStringList names = chosen.split(QLatin1Char('|'));
    if (names.size() == 1) {
        LoadList();
        // A single file goes in at the focused row, or at the top without one. The list is synced
        // first so that the row fits the settings list.
        const int row = lbMyBackups.ItemIndex();
        InsertEntry(names.first(), row < 0 ? 0 : row);
    } else {
        for (int i = 0; i < names.size(); ++i) {
            InsertEntry(names[i], -1);
            if (i > 0)
                MoveTaskToHistoryTop(Editor().TaskList, names[i]);
        }
    }
    // The last name went to the top last, so the first file as picked becomes the current task.
    FMain.CurrentTask = names.last();
    SelectCurrentBackupTask();
}

void TBackupPage::bbBuNewClick()
{
    TFtpParams ftp;
    QString dir;
    // The new task starts from the destination shown in the panel, read according to the tag set
    // by ShowBackupTaskInfo.
    const bool ftpDest = edBuDest.Tag() == 2;
    if (ftpDest) {
        LoadFtpParamsFromFile(FMain.CurrentTask, ftp);
    } else {
        ResetFtpParams(ftp);
        dir = edBuDest.Text();
        // Takes the zip name off again: "/mnt/bak/data.zip" gives "/mnt/bak/".
        if (edBuDest.Tag() == 1)
            dir = WithTrailingDelimiter(ParentDirectory(dir));
    }
    const QString name = Editor().NewBackupTask(dir, ftpDest, ftp);
    if (name.isEmpty())
        return;
    FMain.CurrentTask = name;
    InsertEntry(name, 0);
    SelectCurrentBackupTask();
}

void TBackupPage::NewTbTaskClick()
{
    // The name goes in as the current task and comes back as the new one; a refusal or an empty
    // name changes nothing.
    QString name = FMain.CurrentTask;
    if (!OnNewTbTask(name) || name.isEmpty())
        return;
    FMain.CurrentTask = name;
    InsertEntry(name, 0);
    SelectCurrentBackupTask();
    EditCurrentTask(0);
}

void TBackupPage::bbCommentClick()
{
    QString text = QStringLiteral("==> ");
    if (!OnInputText(PosOf(bbComment), Tr("Insert comment line"), Tr("Description:"), text))
        return;
    LoadList();
    const int row = lbMyBackups.ItemIndex();
    TTaskList &list = FMain.Settings.BackupList;
    // The comment goes in above the focused row, or at the end of the list without one. The
    // selection then returns to the current task, not to the new line.
    list.insert(row < 0 ? list.size() : row, {text, true});
    LoadList();
    SelectCurrentBackupTask();
}

void TBackupPage::bbBuSortClick()
{
    LoadList();
    if (lbMyBackups.Count() == 0 || !ConfirmBoxAt(PosOf(bbBuSort), Tr("Sort tasks alphabetically?"), TMsgDlgBtn::mbYes,
                                                  TDefaultMonitor::dmActiveForm))
        return;
    const int focus = lbMyBackups.ItemIndex();
    // Remembered by name, because the row number means another entry after sorting.
    const QString focused = focus >= 0 ? lbMyBackups.Strings(focus) : QString();
    TTaskList &list = FMain.Settings.BackupList;
    auto byName = [](const TTaskListEntry &a, const TTaskListEntry &b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    };
    // Each run of task entries between comment lines is sorted in place.
    auto runStart = list.begin();
    for (auto it = list.begin();; ++it) {
        // A comment line or the end closes a run, so comments keep their rows and tasks never
        // cross them: b, a, comment, d, c becomes a, b, comment, c, d. The end is tested inside
        // the loop so that the last run is sorted too.
        if (it == list.end() || it->Comment) {
            std::stable_sort(runStart, it, byName);
            if (it == list.end())
                break;
            runStart = it + 1;
        }
    }
    LoadList();
    // Focuses the first row with the remembered name. The panel is not filled again, as the
    // current task did not change.
    SelectRow(-1);
    if (!focused.isEmpty()) {
        for (int i = 0; i < lbMyBackups.Count(); ++i) {
            if (lbMyBackups.Strings(i) == focused) {
                SelectRow(i);
                break;
            }
        }
    }
}

void TBackupPage::bbBuUpClick()
{
    int first = -1;
    // Goes from the top down so that each row above is settled before the next is looked at. With
    // A, C and D selected in A B C D, A stays and the others pass B: A C D B. This needs Exchange
    // to carry the selection along with the entry.
    for (int i = 0; i < lbMyBackups.Count(); ++i) {
        if (!lbMyBackups.Selected(i))
            continue;
        // An entry at the top, or below one that stayed, stays too.
        const bool stays = i == 0 || lbMyBackups.Selected(i - 1);
        if (!stays)
            lbMyBackups.Exchange(i - 1, i);
        // Remembers where the topmost selected entry ends up; it gets the focus. With nothing
        // selected it stays -1 and nothing is stored.
        if (first < 0)
            first = stays ? i : i - 1;
    }
    if (first >= 0) {
        lbMyBackups.SetItemIndex(first);
        StoreList();
    }
}

void TBackupPage::bbBuDownClick()
{
    int first = -1;
    const int last = lbMyBackups.Count() - 1;
    // The mirror of moving up, from the bottom upwards: B and C selected in A B C D give A D B C.
    // Going downwards, a moved entry would be met again on the next row and pushed on to the end.
    for (int i = last; i >= 0; --i) {
        if (!lbMyBackups.Selected(i))
            continue;
        const bool stays = i == last || lbMyBackups.Selected(i + 1);
        if (!stays)
            lbMyBackups.Exchange(i, i + 1);
        if (first < 0)
            first = stays ? i : i + 1;
    }
    if (first >= 0) {
        lbMyBackups.SetItemIndex(first);
        StoreList();
    }
}

void TBackupPage::bbBuRemoveClick()
{
    const QList<int> rows = lbMyBackups.SelectedRows();
    if (rows.isEmpty()
        || !ConfirmBoxAt(PosOf(bbBuRemove), Tr("Remove selected items from list?"), TMsgDlgBtn::mbYes,
                         TDefaultMonitor::dmActiveForm))
        return;
    // Deletes from the last row to the first, because each deletion shifts the rows below it and
    // would make the remaining numbers wrong.
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        lbMyBackups.Delete(rows[i]);
    StoreList();
    const int count = lbMyBackups.Count();
    if (count == 0) {
        FMain.CurrentTask.clear();
    } else {
        // The entry that moved into the first removed place becomes current: removing rows 1 and 3
        // of 5 leaves 3, and row 1 is the former row 2. At the end of the list the last entry is
        // taken. A comment there gives an empty task, and SelectCurrentBackupTask then picks the
        // first one.
        const int row = std::min(rows.first(), count - 1);
        FMain.CurrentTask = IsComment(row) ? QString() : EntryPath(lbMyBackups.Strings(row));
    }
    SelectCurrentBackupTask();
}

void TBackupPage::bbBuRemAllClick()
{
    LoadList();
    if (lbMyBackups.Count() == 0)
        return;
    const int choice = OnSelectChoice(PosOf(bbBuRemAll), laMyBackups.Caption(),
                                      Tr("Remove all items from list?") + kCrLf + Tr("Are you sure you wish to do this?"),
                                      TMsgDlgType::mtConfirmation, {Tr("Yes")}, Tr("Check to confirm this action"), 0);
    // Only "Yes" with the box ticked empties the list.
    if (choice != kOptionTicked)
        return;
    lbMyBackups.Clear();
    StoreList();
    FMain.CurrentTask.clear();
    ShowBackupTaskInfo(QString());
}

void TBackupPage::EditCurrentTask(int APageIndex)
{
    // An open log window is closed before the editor comes up.
    CloseLogView();
    if (FMain.CurrentTask.isEmpty()) {
        bbBuNewClick();
        return;
    }
    const QString name = Editor().EditBackupTask(FMain.CurrentTask, APageIndex);
    // An empty name keeps the old current task. The panel is filled again either way, as the file
    // may have changed.
    if (!name.isEmpty()) {
        FMain.CurrentTask = name;
        InsertEntry(name, 0); // at the top when not listed
    }
    SelectCurrentBackupTask();
}

// ---- Starting -----------------------------------------------------------------------

QString TBackupPage::ChildPrefix(TInteraction AMode) const
{
    // ChildProgram and FMain.IniName take precedence when set; otherwise this program's own path
    // and settings file are used.
    const QString exe = ChildProgram.isEmpty() ? ProgramPath + ProgramName : ChildProgram;
    return ChildCommandPrefix(exe, FMain.IniName.isEmpty() ? IniFileName : FMain.IniName, TThreadPriority::tpNormal,
                              AMode, 0, QString());
}

void TBackupPage::bbBuStartClick()
{
    if (FMain.CurrentTask.isEmpty()) {
        bbBuNewClick();
        return;
    }
    const QList<int> rows = lbMyBackups.SelectedRows();
    // Every selected task moves up in the editor's history, even if the user cancels the question
    // that follows.
    for (int row : rows) {
        if (!IsComment(row))
            MoveTaskToHistoryTop(Editor().TaskList, EntryPath(lbMyBackups.Strings(row)));
    }
    // A finished run is dropped first. Otherwise it would look like an active one, and a single
    // task would get the question below instead of starting directly.
    if (FMain.RunTasks && FMain.RunTasks->Done())
        FMain.RunTasks.reset();

    // Starts directly only for a single task with no run in progress. While a run is active even
    // one task gets the question, so that it can join that run.
    if (!FMain.RunTasks && rows.size() <= 1) {
        if (XlFileExists(FMain.CurrentTask, true))
            Editor().StartDirectBackup(PosOf(bbBuStart), FMain.CurrentTask);
        else
            ShowErrorBoxAt(PosOf(bbBuStart), GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), FMain.CurrentTask),
                           TDefaultMonitor::dmActiveForm);
        ShowBackupTaskInfo(TaskListName(FMain.CurrentTask));
        return;
    }

    // The button's caption ends with a blank, which is trimmed off for the title. The buttons
    // answer 0 for one after the other and 1 for in parallel, plus 256 when the status windows are
    // to close by themselves.
    const int choice = OnSelectChoice(
        PosOf(bbBuScheduler), bbBuStart.Caption().trimmed(),
        GuardedFormat(Tr("%u backup tasks selected\r\nChoose how to run the backups:"), int(rows.size())),
        TMsgDlgType::mtConfirmation, {Tr("In sequence"), Tr("In parallel")},
        Tr("Status window") + QStringLiteral(": ") + Tr("Close automatically"),
        -1); // no answer preselected: Enter cancels
    if (choice < 0) {
        ShowBackupTaskInfo(TaskListName(FMain.CurrentTask));
        return;
    }
    const TInteraction mode = (choice & kOptionTicked) ? TInteraction::iaDelay : TInteraction::iaPrompt;
    QStringList files;
    for (int row : rows) {
        if (IsComment(row))
            continue;
        const QString path = EntryPath(lbMyBackups.Strings(row));
        // Missing files are dropped without a message, and a task listed twice runs once.
        if (XlFileExists(path, true) && !files.contains(path))
            files << path;
    }

    if ((choice & 0xFF) == 1) {
        if (!files.isEmpty()) {
            // An active run is reused and keeps the mode it was created with; the tick chosen now
            // counts only for a new one.
            if (!FMain.RunTasks)
                FMain.RunTasks = TRunTasks::Create(ChildPrefix(mode));
            // The run is held while the files are handed over and released when all are in. A
            // replacement made inside the loop has to be paused as well.
            FMain.RunTasks->SetPaused(true);
            for (const QString &f : files) {
                // A run that ended meanwhile takes nothing: a new one does.
                if (!FMain.RunTasks->AddTask(f)) {
                    FMain.RunTasks = TRunTasks::Create(ChildPrefix(mode));
                    FMain.RunTasks->SetPaused(true);
                    FMain.RunTasks->AddTask(f);
                }
            }
            FMain.RunTasks->SetPaused(false);
            // Lets waiting events run, whose handlers may change the page. CurrentTask is read
            // afresh afterwards for that reason.
            QCoreApplication::processEvents();
        }
    } else if (!files.isEmpty()) {
        // In sequence, one child process gets all the files on a single command line, each made
        // into a command word of its own. If it cannot be started, LastSequencePid keeps its
        // former value.
        QString cmd = ChildPrefix(mode);
        for (const QString &f : files)
            cmd += QLatin1Char(' ') + ChildCommandWord(f);
        try {
            LastSequencePid = StartProcess(cmd, ProgramPath)->Pid();
        } catch (const std::exception &e) {
            ShowErrorBoxAt(PosOf(bbBuStart), QString::fromUtf8(e.what()), TDefaultMonitor::dmActiveForm);
        }
    }
    ShowBackupTaskInfo(TaskListName(FMain.CurrentTask));
}

void TBackupPage::bbBuShortcutClick()
{
    const QList<int> rows = lbMyBackups.SelectedRows();
    // A single selection goes by the current task; only several rows make one shortcut that starts
    // them all.
    if (rows.size() <= 1) {
        Editor().CreateShortcut(FMain.CurrentTask);
        return;
    }
    QStringList names, paths;
    for (int row : rows) {
        if (IsComment(row))
            continue;
        names << TaskBaseName(lbMyBackups.Strings(row));
        paths << QuoteIfContainsChar(EntryPath(lbMyBackups.Strings(row)), QString());
    }
    if (paths.isEmpty())
        return; // only comment lines: no task to start
    // The shortcut is named after the current task, while its description lists all the selected
    // ones.
    Editor().CreateMultiShortcut(QStringLiteral("Vl-Bu-") + TaskBaseName(FMain.CurrentTask),
                              Tr("Backup: ") + names.join(QStringLiteral(", ")), paths.join(QLatin1Char(' ')));
}

// ---- Log settings and note ------------------------------------------------------------

int TBackupPage::ReadTaskLogMode(const QString &ATaskFile)
{
    if (!XlFileExists(ATaskFile, true))
        return 0;
    // A task file without its own log mode falls back to the program's log settings. A missing
    // file gives 0 at once.
    return ReadIniInteger(ATaskFile, kGlobal, QStringLiteral("LogFile"), VlSettings.LogSettings.LogMode & 0x47);
}

bool TBackupPage::CurrentTaskStillThere(const TControlState &AAt)
{
    // Used before and again after a dialog, since the file can vanish while the dialog is open. On
    // failure the panel is refreshed, which also clears CurrentTask.
    if (XlFileExists(FMain.CurrentTask, true))
        return true;
    ShowErrorBoxAt(PosOf(AAt), GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), FMain.CurrentTask),
                   TDefaultMonitor::dmActiveForm);
    ShowBackupTaskInfo(TaskListName(FMain.CurrentTask));
    return false;
}

void TBackupPage::paTaskLogClick()
{
    // The order matters: the file check comes last because it shows an error box, which must not
    // appear when no task is shown.
    if (CurrentLogMode < 0 || FMain.CurrentTask.isEmpty() || !CurrentTaskStillThere(paTaskLog))
        return;
    int mode = CurrentLogMode;
    QString logName = ReadIniString(FMain.CurrentTask, kGlobal, QStringLiteral("LogName"), QString());
    if (!OnEditLogSettings(PosOf(paTaskLog), FtpBackup ? TLogKind::lkFtpBackup : TLogKind::lkBackup, mode, logName)
        || !CurrentTaskStillThere(paTaskLog)) // written into an existing file only, never a new one
        return;
    try {
        // Both keys in one write; the file is replaced whole, never left
        // half-written.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FMain.CurrentTask, false);
        ini.WriteInteger(kGlobal, QStringLiteral("LogFile"), mode);
        ini.WriteString(kGlobal, QStringLiteral("LogName"), logName);
        ini.Save();
    } catch (const std::exception &e) {
        ShowErrorBoxAt(PosOf(paTaskLog), QString::fromUtf8(e.what()), TDefaultMonitor::dmActiveForm);
        return;
    }
    // Read back from the file, so the panel shows what was really stored.
    ShowBackupTaskInfo(TaskListName(FMain.CurrentTask));
}

void TBackupPage::meBackupDescDblClick()
{
    if (lbMyBackups.Count() == 0 || FMain.CurrentTask.isEmpty() || CurrentLogMode < 0
        || !CurrentTaskStillThere(meBackupDesc))
        return;
    QString note = TaskNote;
    if (!OnEditCommaText(PosOf(meBackupDesc), Tr("Backup task") + QStringLiteral(": ") + laBackupName.Caption(),
                         Tr("Description for backup task:"), note)
        || !CurrentTaskStillThere(meBackupDesc))
        return;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FMain.CurrentTask, false);
        // A copy is needed because QString::replace changes the string itself, and the note with
        // its real quotes is still to be kept in TaskNote.
        QString stored = note;
        ini.WriteString(kGlobal, QStringLiteral("Note"), stored.replace(QLatin1Char('"'), QLatin1Char('#')));
        ini.Save();
    } catch (const std::exception &e) {
        ShowErrorBoxAt(PosOf(meBackupDesc), QString::fromUtf8(e.what()), TDefaultMonitor::dmActiveForm);
        return;
    }
    // Reached only after a successful save, so the panel keeps the old note when writing fails.
    TaskNote = note;
    ShowTaskNote();
}

// ---- Log viewer ---------------------------------------------------------------------

void TBackupPage::ShowLog(const QString &ALogName, bool AShowModal)
{
    QString name = ALogName.isEmpty() ? ProgramLogName : ALogName;
    if (!XlFileExists(name, true)) {
        const int choice =
            OnSelectChoice(kDefaultPos, Tr("View log"),
                           Tr("Log file not found: ") + kCrLf + name + kCrLf + Tr("Show other log file?"),
                           TMsgDlgType::mtError, {Tr("Select"), Tr("Default")}, QString(), 0);
        // 0 lets the user pick a file, 1 takes the program's own log, and anything else gives up.
        // Cancelling the picker ends here as well.
        if (choice == 1)
            name = ProgramLogName;
        else if (choice != 0 || !SelectLogFile(name))
            return;
    }
    // A log window still open is closed before the next one is shown.
    CloseLogView();
    ShowTextFileEx(WindowCaption(Tr("Show log file"), QString()), name, Tr("Previous section"), Tr("Next section"),
                   ProgramInfo.InternalName + QStringLiteral(" -"), Tr("Previous error"), Tr("Next error"),
                   QStringLiteral("  *** "), GuardedFormat(Tr("Log files|*.%s|all|*.*"), QStringLiteral("log")),
                   kDefaultPos, 0, AShowModal ? TShowDlgType::stModal : TShowDlgType::stShow, kAllShowDlgButtons,
                   VlSettings.PrinterSettings, 0);
}

void TBackupPage::UpdateLogView()
{
    // Does nothing when no text window exists.
    if (TShowTextDialog *viewer = ShowTextDialog())
        viewer->ReloadText();
}

void TBackupPage::CloseLogView()
{
    if (TShowTextDialog *viewer = ShowTextDialog(); viewer && viewer->Visible())
        viewer->Close();
}

bool TBackupPage::SelectLogFile(QString &AName)
{
    TOpenFileRequest request;
    request.Title = Tr("Load log");
    QString dir = AName.isEmpty() ? QString() : ParentDirectory(AName);
    // Without a usable folder in AName the picker starts in the log folder. AName is changed only
    // when a file was chosen.
    if (dir.isEmpty() || !XlDirectoryExists(dir, true))
        dir = GetLogFolder();
    request.InitialDir = dir;
    request.Filter = GuardedFormat(Tr("Log files|*.%s|all|*.*"), QStringLiteral("log"));
    QString chosen;
    if (!OnOpenFile(request, chosen) || chosen.isEmpty())
        return false;
    AName = chosen;
    return true;
}

void TBackupPage::bbBuViewLogClick()
{
    ShowLog(GetTaskLogFileName(FMain.CurrentTask), false);
}

// ---- Error status -------------------------------------------------------------------

void TBackupPage::sbErrorStatusClick()
{
    const int choice =
        OnSelectChoice(PosOf(sbErrorStatus), ProgramInfo.InternalName,
                       Tr("Errors have occurred during backups!\r\nDo you want to display the error log?"),
                       TMsgDlgType::mtWarning, {Tr("Yes"), Tr("Ignore")}, QString(), 0);
    // Closing the question keeps the count and the warning. "Yes" and "Ignore" both reset them;
    // only "Yes" goes on to show the log.
    if (choice < 0)
        return;
    // Other instances count into the file too: the reset goes there at once.
    // A file that cannot be written keeps the reset for this instance.
    FMain.Settings.ResetErrorCount();
    sbErrorStatus.SetVisible(false);
    if (OnErrorsCleared)
        OnErrorsCleared();
    if ((choice & 0xFF) == 0) {
        // A handler takes the place of the built-in viewer, which opens the error log from the log
        // folder.
        if (OnShowErrorLog)
            OnShowErrorLog();
        else
            ShowLog(GetLogFolder() + QStringLiteral("VlErrors.log"), false);
    }
}

} // namespace vl
