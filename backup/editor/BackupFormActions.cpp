// What the task window offers the main window (edit a task, begin a new
// one, pick the default task) and the commands that lead out of the
// editor: verification, schedules, help, jumps to two option pages, and
// the edit menu of the destination combo.
#include "backup/editor/BackupForm.h"
#include "backup/run/MainServices.h"

#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProjectAddresses.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/Shell.h"
#include "ui/ChoiceDialogs.h"
#include "ui/EditHistList.h"
#include "ui/WindowMemory.h"

namespace vl {

void TBackupForm::UpdateActionAvailability()
{
    // A command whose window does not exist is shown disabled, never run
    // as a silent no-op.
    IBuMainForm &main = BuMainForm();
    itmVerifyBackup->SetEnabled(main.VerifyAvailable());
    const bool scheduler = main.TaskSchedulerAvailable();
    btnTaskScheduler.SetEnabled(scheduler);
    itmScheduledTasks->SetEnabled(scheduler);
    itmAddScheduledTask->SetEnabled(scheduler);
    itmEditScheduledTask->SetEnabled(scheduler && main.ScheduleDialogsAvailable());
    itmHomepage->SetVisible(!ProjectAddresses().Homepage.isEmpty());
    // "Time schedule" ends on the main window's schedules page, and the
    // version box is the main window's.
    const bool mainWindow = main.MainWindowAvailable();
    btnSchedule.SetEnabled(mainWindow);
    itmTimeSchedule->SetEnabled(mainWindow);
    itmVersion->SetEnabled(mainWindow);
}

// ---- Entry points of the main window ----

void TBackupForm::CloseModal(TModalResult AResult)
{
    ModalResult = AResult;
    if (OnCloseWindow)
        OnCloseWindow();
}

namespace {

// The task file of the editor once its window closed: empty when it was
// never saved or is gone.
QString SavedTaskFile(const QString &ATaskName)
{
    return !ATaskName.isEmpty() && XlFileExists(ATaskName, true) ? ATaskName : QString();
}

} // namespace

QString TBackupForm::EditBackupTask(const QString &ATaskName, int APageIndex)
{
    if (!OnShowModal)
        return QString();
    // An open window closes before the task changes: its save question
    // belongs to the task it shows, and kept open (cancelled) it keeps it.
    if (Visible && OnCloseWindow)
        OnCloseWindow();
    if (Visible)
        return QString();
    ActTaskName = ATaskName;
    MoveTaskToHistoryTop(TaskList, ATaskName);
    ShowPageIndex = APageIndex;
    ModalResult = mrNone;
    OnShowModal();
    return SavedTaskFile(ActTaskName);
}

QString TBackupForm::NewBackupTask(const QString &ADir, bool AFtp, const TFtpParams &AFtpPar)
{
    if (!OnShowModal || !OnCreateNewTask)
        return QString();
    if (OnCreateNewTask(ADir, AFtp, AFtpPar) == mrCancel)
        return QString();
    ModalResult = mrNone;
    OnShowModal();
    return SavedTaskFile(ActTaskName);
}

bool TBackupForm::GetDefaultTask(QString &ADefaultTask)
{
    const QString folder = ParentDirectory(ADefaultTask);
    const bool ownFolder = !ADefaultTask.isEmpty() && HasAbsolutePath(folder) && XlDirectoryExists(folder, true);
    TOpenFileRequest request;
    request.Title = Tr("Select default backup task");
    request.InitialDir = WithTrailingDelimiter(ownFolder ? folder : TaskFolder);
    request.FileName = LastPathElement(ADefaultTask);
    request.Filter = TaskFileFilter();
    QString name;
    if (!ValueDialogViews().OpenFile(request, name) || name.isEmpty())
        return false;
    ADefaultTask = name;
    return true;
}

// ---- Verify ----

TBackupForm::TVerifyLocations TBackupForm::VerifyLocations(const TVerifySource &ASource)
{
    const QString &s = ASource.Source;
    const QString &d = ASource.Dest;
    const QString drive = s.isEmpty() ? QString() : DriveOfPath(s);
    const QString driveDir = WithTrailingDelimiter(drive);
    // S below its drive, with a trailing delimiter (S itself without one).
    const QString below = WithTrailingDelimiter(drive.isEmpty() ? s : RelativePathTo(drive, s));
    TVerifyLocations l;
    l.Backup = d;
    switch (ASource.DestMode) {
    case 0: break;
    case 1: l.Original = driveDir; break;
    case 2: l.Original = s; break;
    case 3: l.Original = ParentDirectory(s); break;
    case 4:
        l.Backup = JoinPath(d, ASource.ZipName);
        l.Original = driveDir;
        break;
    case 5:
        l.Backup = JoinPath(d, ASource.RootZipName);
        l.Original = s;
        break;
    case 6:
        l.Backup = JoinPath(d, DriveSubdirName(ASource.DriveId, drive) + (drive.isEmpty() ? QString() : below) +
                                   ASource.ZipName);
        l.Base = d;
        break;
    default:
        l.Backup = JoinPath(d, below + ASource.ZipName);
        l.Base = d;
        l.Original = driveDir;
        break;
    }
    if (s.isEmpty())
        l.Original = ASource.Documents;
    return l;
}

TBackupForm::TVerifySource TBackupForm::CurrentVerifySource() const
{
    TVerifySource v;
    v.DestMode = DestMode;
    if (SelectedDirBox.Count() > 0)
        v.Source = SelectedDirBox.Objects(0).SPath;
    v.Dest = BuZiel.Text();
    v.ZipName = MakeZipName(ZipNameEdit.Text());
    // The name the run gives the first entry's archive.
    v.RootZipName = EntryArchiveName(DriveOfPath(v.Source), PathBelowDrive(v.Source));
    v.DriveId = DriveId;
    v.Documents = DocumentsDir.isEmpty() ? WithTrailingDelimiter(DocumentsDirectory()) : DocumentsDir;
    return v;
}

void TBackupForm::VerifyBackupItemClick()
{
    // The editor's values as they are, saved or not.
    const TVerifyLocations l = VerifyLocations(CurrentVerifySource());
    IBuMainForm &main = BuMainForm();
    const QString saved = BuFtp ? main.VerifyBackupFtp(FtpPar, ActTaskName, l.Original, DriveId)
                                : main.VerifyBackupDir(ActTaskName, l.Backup, l.Base, l.Original, DriveId, DestMode,
                                                       cbCompress.Checked());
    // A verify task saved there is one of the user's verify tasks.
    if (!saved.isEmpty())
        main.AddVerifyTask(saved);
}

// ---- Schedules ----

bool TBackupForm::TaskSavedForCommand()
{
    switch (EditStatus) {
    case TEditStatus::esSaved: return true;
    case TEditStatus::esChanged: return QuerySaveTask() == 0;
    default: return false;
    }
}

void TBackupForm::TimeScheduleBtnClick()
{
    if (!TaskSavedForCommand())
        return;
    const QPoint pos = BottomRightOf(btnSchedule);
    IBuMainForm &main = BuMainForm();
    const int index = main.AutoTaskIndexOf(ActTaskName, 0);
    bool asked = false;
    if (index >= 0) {
        const int choice =
            SelectChoiceAt(pos, Tr("Backup task") + QStringLiteral(": ") + LastPathElement(ActTaskName),
                           Tr("This task has already a time schedule!\r\nAdd new or edit existing time schedule?"),
                           TMsgDlgType::mtConfirmation, TFontStyles(), {Tr("Add"), Tr("Edit")});
        if (choice < 0)
            return;
        if (choice == 1) {
            main.ShowAutoBackups(index);
            CloseModal(mrOk);
            return;
        }
        asked = true;
    }
    if (main.AddSchedule(pos, ActTaskName, asked))
        CloseModal(mrOk);
}

void TBackupForm::TaskSchedulerBtnClick()
{
    if (!TaskSavedForCommand())
        return;
    // The wizard reads a comma list: a name holding a blank or comma is
    // one quoted item.
    BuMainForm().NewScheduledTask(QuoteIfContainsChar(ActTaskName, QStringLiteral(" ,")));
}

void TBackupForm::EditScheduledTaskItemClick()
{
    const QString task = QuoteIfContainsChar(ActTaskName, QStringLiteral(" ,"));
    int index = 0;
    int taskNr = 0;
    bool retry = false;
    // A refused account or parameter shows the wizard again on the task it
    // showed, with the values entered (a new task: the look-up again).
    while (BuMainForm().ExecuteTaskSchedule(index, TaskFolder, task, QString(), taskNr, retry) == mrRetry) {
        index = taskNr + 1;
        retry = true;
    }
}

// ---- Option jumps and help ----

void TBackupForm::LogSettingsItemClick()
{
    pcMain.SetActivePage(kMainPageOptions);
    lbOptions.SetItemIndex(kOptLogSettings);
    lbOptionsClick();
}

void TBackupForm::TaskDescItemClick()
{
    pcMain.SetActivePage(kMainPageOptions);
    lbOptions.SetItemIndex(kOptDescription);
    lbOptionsClick();
}

THelpTopic TBackupForm::ContextHelpTopic() const
{
    switch (pcMain.ActivePage()) {
    case kMainPageSettings: return THelpTopic::htSettings;
    case kMainPageOptions: return THelpTopic::htOptions;
    default: break;
    }
    if (pcMain.ActivePage() == kMainPageDirs && SelectionPagesFocused && SelectionPagesFocused()) {
        switch (pcSelect.ActivePage()) {
        case kSelPageFiles: return THelpTopic::htSelectionsFiles;
        case kSelPageTypes: return THelpTopic::htSelectionsTypes;
        default: return THelpTopic::htSelectionsSubdir;
        }
    }
    return BuFtp ? THelpTopic::htTaskFtp : THelpTopic::htTaskBuDialog;
}

void TBackupForm::HelpBackupItemClick()
{
    ShowHelpTopic(ContextHelpTopic());
}

void TBackupForm::HelpOverviewItemClick()
{
    ShowHelpTopic(THelpTopic::htTask);
}

void TBackupForm::LicenseItemClick()
{
    ShowHelpTopic(THelpTopic::htInfoLicense);
}

void TBackupForm::VersionItemClick()
{
    BuMainForm().ShowVersionInfo();
}

void TBackupForm::HomepageItemClick()
{
    const QString url = ProjectAddresses().Homepage;
    if (!url.isEmpty())
        OpenWithPreferredApp(url);
}

// ---- Edit menu of the destination combo ----

void TBackupForm::InitDestinationEditMenu()
{
    pmComboBox.Clear();
    miCutText = &pmComboBox.Add(Tr("Cut selected text"), [this] { CutTextItemClick(); });
    miCopyText = &pmComboBox.Add(Tr("Copy selected text"), [this] { CopyTextItemClick(); });
    miPasteText = &pmComboBox.Add(Tr("Paste from clipboard"), [this] { PasteTextItemClick(); });
    miDeleteText = &pmComboBox.Add(Tr("Delete selected text"), [this] { DeleteTextItemClick(); });
    pmComboBox.Add(QStringLiteral("-"), {});
    pmComboBox.Add(Tr("Edit list ..."), [this] { EditListItemClick(); });
    miClearList = &pmComboBox.Add(Tr("Clear whole list"), [this] { ClearListItemClick(); });
    pmComboBox.Add(QStringLiteral("-"), {});
    // Closing the menu is all it does.
    pmComboBox.Add(Tr("Cancel"), {});
}

namespace {

// The part of AText the selection covers (clamped to the text).
QString SelectedPart(const QString &AText, int AStart, int ALength)
{
    if (AStart < 0 || AStart >= AText.size() || ALength <= 0)
        return QString();
    return AText.mid(AStart, ALength);
}

} // namespace

void TBackupForm::pmComboBoxPopup()
{
    const bool selected = !SelectedPart(BuZiel.Text(), BuZielSelStart, BuZielSelLength).isEmpty();
    miPasteText->SetEnabled(ClipboardText && !ClipboardText().isEmpty());
    miCutText->SetEnabled(selected);
    miCopyText->SetEnabled(selected);
    miDeleteText->SetEnabled(selected);
    miClearList->SetEnabled(BuZiel.Items().size() > 1);
}

void TBackupForm::CopyTextItemClick()
{
    const QString part = SelectedPart(BuZiel.Text(), BuZielSelStart, BuZielSelLength);
    if (!part.isEmpty() && SetClipboardText)
        SetClipboardText(part);
}

void TBackupForm::CutTextItemClick()
{
    if (SelectedPart(BuZiel.Text(), BuZielSelStart, BuZielSelLength).isEmpty())
        return;
    CopyTextItemClick();
    DeleteTextItemClick();
}

void TBackupForm::DeleteTextItemClick()
{
    if (SelectedPart(BuZiel.Text(), BuZielSelStart, BuZielSelLength).isEmpty())
        return;
    BuZiel.SetText(ReplaceTextSelection(BuZiel.Text(), BuZielSelStart, BuZielSelLength, QString()));
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::PasteTextItemClick()
{
    const QString text = ClipboardText ? ClipboardText() : QString();
    if (text.isEmpty())
        return;
    BuZiel.SetText(ReplaceTextSelection(BuZiel.Text(), BuZielSelStart, BuZielSelLength, text));
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::EditListItemClick()
{
    TStringList entries(BuZiel.Items());
    if (!EditHistoryList(BottomLeftOf(BuZiel), QString(), Tr("Recent used directories"), entries))
        return;
    BuZiel.SetItems(entries.Texts());
}

void TBackupForm::ClearListItemClick()
{
    if (!ConfirmBoxAt(BottomLeftOf(BuZiel), Tr("Remove all items from list?"), TMsgDlgBtn::mbYes,
                      TDefaultMonitor::dmActiveForm))
        return;
    const QString text = BuZiel.Text();
    BuZiel.SetItems({});
    AddToComboHistory(BuZiel, text);
}

} // namespace vl
