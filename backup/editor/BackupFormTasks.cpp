// The task commands of the task window: new (by hand or by the wizard),
// open, save, save as, import and export of source entries, the task for
// a Thunderbird profile, and the question before a changed task is
// replaced.
//
// A task is only ever replaced or marked saved once the step before has
// worked: a file that cannot be read leaves the task in the editor as it
// was, a save that fails keeps the task changed and out of the recent
// lists, and an export writes its file without touching the task.
#include "backup/editor/BackupForm.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupWizard.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "backup/model/ThunderbirdTask.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "ui/ChoiceDialogs.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogs.h"
#include "ui/ListDialogs.h"
#include "ui/StringList.h"
#include "ui/ValueDialogViews.h"



#include <exception>
#include <initializer_list>
#include <utility>

namespace vl {

namespace {

const QString kTaskExt = QStringLiteral("buj");

QString SaveQuestion()
{
    return Tr("Do you really want to save this task?");
}

// The folder a directory dialog starts in for a destination text: the part
// before its first placeholder with its volume label resolved (which may
// ask for the medium), or its nearest existing parent below the root; the
// documents folder when none of them is there.
QString DestinationStartFolder(const QString &ADestination)
{
    QString path = PathBeforePlaceHolder(ADestination);
    QString label;
    if (path.isEmpty() || ResolveVolumeLabelPath(path, label, true) == 2)
        return DocumentsDirectory();
    while (!path.isEmpty() && path != QLatin1String("/") && HasAbsolutePath(path)) {
        if (XlDirectoryExists(path, true))
            return path;
        path = ParentDirectory(path);
    }
    return DocumentsDirectory();
}

} // namespace

QString TBackupForm::TaskFileFilter()
{
    return GuardedFormat(Tr("Backup tasks|*.%s"), kTaskExt) + QLatin1Char('|') + Tr("all|*.*");
}

// ---- Helpers ----

QString TBackupForm::CurrentTaskFolder() const
{
    const QString folder = ActTaskName.isEmpty() ? QString() : ParentDirectory(ActTaskName);
    return !folder.isEmpty() && XlDirectoryExists(folder, true) ? folder : TaskFolder;
}

bool TBackupForm::IsReadOnlyTaskFile(const QString &AFileName)
{
    if (AFileName.isEmpty() || !XlFileExists(AFileName, true))
        return false;
    const uint32_t attr = XlFileGetAttr(AFileName, true);
    return (attr != faInvalid && (attr & faReadOnly) != 0) || !MayReplaceFile(AFileName);
}

// ---- The save question ----

int TBackupForm::QuerySaveTask()
{
    if (!Visible || EditStatus != TEditStatus::esChanged)
        return 0;
    pcMain.SetActivePage(kMainPageDirs);
    const QString question = ActTaskName.isEmpty()
                                 ? Tr("Save new backup task?")
                                 : GuardedFormat(Tr("Save changed task to \"%s\"?"), LastPathElement(ActTaskName));
    switch (ConfirmYesNoBoxAt(gbProcessPos, question, TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm)) {
    case mrYes:
        if (!CheckTaskSettings() || !ConfirmDestructiveOptions(gbProcessPos, SaveQuestion()))
            return 2;
        if (!ActTaskName.isEmpty())
            SaveCurrentTask();
        else
            SaveTaskAs(false);
        // A save that did not happen (cancelled, refused, failed) must not
        // let the caller drop the task.
        return EditStatus == TEditStatus::esSaved ? 0 : 2;
    case mrNo:
        if (ActTaskName.isEmpty())
            return 1;
        SetEditStatus(TEditStatus::esSaved);
        return 0;
    default:
        return 2;
    }
}

// ---- New tasks ----

void TBackupForm::NewTaskItemClick()
{
    if (QuerySaveTask() < 2)
        CreateNewTask(BuZiel.Text(), rbFtp.Checked(), FtpPar);
}

int TBackupForm::CreateNewTask(const QString &ADestination, bool AFtp, const TFtpParams &AFtpParams)
{
    TBackupTask task;
    task.TargetDir = ADestination;
    task.FtpTarget = AFtp;
    task.FtpSettings = AFtpParams;
    const int result = VlSettings.OtherSettings.UseWizard && OnRunBackupWizard ? OnRunBackupWizard(task) : int(mrNo);
    if (result == mrNo) {
        InitNewTask();
        return result;
    }
    if (result != mrYes)
        return result;

    InitNewTask();
    BuFtp = task.FtpTarget;
    if (BuFtp) {
        FtpPar = task.FtpSettings;
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
        TaskBufferSize = VlSettings.CopySettings.FTPBufferSize;
    } else {
        BuZiel.SetText(task.TargetDir);
        TargetType = BuZiel.Text().isEmpty() ? TFileSystem::fsNotAvail : GetFileSystemType(BuZiel.Text());
        TaskBufferSize = VlSettings.CopySettings.BufferSize;
    }
    // The wizard has set up the destination: switching the page must not
    // ask for the FTP settings again (a cancel there would turn the new
    // task into a folder task).
    const bool busy = UpdateBusy;
    UpdateBusy = true;
    (BuFtp ? rbFtp : rbWin).SetChecked(true);
    UpdateBusy = busy;
    DestMode = task.TargetMode;
    ZipNameEdit.SetText(task.ZipName);
    cbCompress.SetChecked((task.Options & (boGzComp | boZipComp)) != 0);
    cbZipCompress.SetChecked((task.Options & boZipComp) != 0);
    cbVerify.SetChecked((task.Options & boVerify) != 0);
    cbEncrypt.SetChecked((task.Options & boEncrypt) != 0);
    if (cbEncrypt.Checked())
        rbEncAuto.SetChecked(true);
    if (!task.EncPwd.isEmpty()) {
        cbFixPwd.SetChecked(true);
        CryptPwd = task.EncPwd;
    }
    for (const QString &dir : CommaTextToItems(task.DirList))
        if (!dir.isEmpty())
            AddSourceDir(dir, TSubDirMode::sdmNormal);
    ShowDestMode();
    // A schedule only for a task file that exists.
    if (SaveAsNewTask(task.NewTaskName) && task.AutoNr >= 0)
        BuMainForm().SetAutoTask(task);
    BuModeCB.SetItemIndex(BackupModeIndex());
    UpdateOptionControls();
    UpdateDestinationPage();
    SetEditStatus(TEditStatus::esNew);
    return result;
}

// ---- Opening ----

bool TBackupForm::OpenTask(const QString &AFileName, bool ARun)
{
    // LoadTask sets the name once it starts changing the editor: a file it
    // refused leaves it empty.
    const QString previousLoaded = LoadedTaskName;
    LoadedTaskName.clear();
    bool loaded = false;
    try {
        loaded = LoadTask(AFileName, true, TInteraction::iaNone);
    } catch (...) {
        ShowErrorBox(TBackupRun::CurrentExceptionText(), 0);
    }
    if (!loaded) {
        if (LoadedTaskName.isEmpty()) {
            LoadedTaskName = previousLoaded;
            return false;
        }
        // Stopped midway: a half-read task must not pass for that file.
        InitNewTask();
        LoadedTaskName.clear();
        return false;
    }
    ACaptType = TACaptionType::ctBuTask;
    ActTaskName = AFileName;
    MoveTaskToHistoryTop(TaskList, AFileName);
    UpdateTaskCaption();
    if (!ARun)
        ShowDirSettings(SelectedDirBox.ItemIndex(), true, true, true, VlSettings.StartSettings.ScanOnStart);
    else if (ScanDirs)
        ScanSourceDirs(true, true);
    return true;
}

void TBackupForm::OpenTaskDialog(const QString &AInitialDir)
{
    if (QuerySaveTask() < 2) {
        TOpenFileRequest request;
        request.Title = Tr("Select backup task");
        request.InitialDir = AInitialDir;
        request.Filter = TaskFileFilter();
        QString file;
        if (ValueDialogViews().OpenFile(request, file))
            OpenTask(file, false);
    }
    SetToolsPage(kToolsPageDirs);
    SetSelectionPage(kSelPageSubDirs);
}

void TBackupForm::OpenTaskItemClick()
{
    OpenTaskDialog(CurrentTaskFolder());
}

void TBackupForm::OpenDefaultItemClick()
{
    OpenTaskDialog(TaskFolder);
}

void TBackupForm::LoadFromListClick(const QString &AFileName)
{
    const QString file = ExpandTaskFileName(AFileName, kTaskExt);
    if (!XlFileExists(file, true)) {
        ShowErrorBox(GuardedFormat(Tr("File\r\n\"%s\"\r\nnot found!"), file), 0);
        TaskList.RemString(TaskListName(file));
        return;
    }
    if (QuerySaveTask() >= 2)
        return;
    OpenTask(file, false);
    SetToolsPage(kToolsPageDirs);
    SetSelectionPage(kSelPageSubDirs);
}

// ---- Saving ----

void TBackupForm::SaveTaskItemClick()
{
    if (!CheckBeforeSave(SaveQuestion()))
        return;
    if (ActTaskName.isEmpty()) {
        SaveTaskAs(false);
    } else if (IsReadOnlyTaskFile(ActTaskName)) {
        ShowInfoBox(Tr("The loaded task file is read only, save task using another name!"), 0);
        SaveTaskAs(true);
    } else {
        SaveCurrentTask();
    }
}

void TBackupForm::SaveTaskAsItemClick()
{
    if (CheckBeforeSave(SaveQuestion()))
        SaveTaskAs(true);
}

bool TBackupForm::CheckTaskPassword()
{
    if (TaskPwd.isEmpty())
        return true;
    QByteArray pwd;
    return EnterAnsiPassword(Tr("Save current task"),
                             GuardedFormat(Tr("To overwrite the task file:\r\n%s\r\nrequires a password!"), ActTaskName),
                             false, pwd) == mrOk
           && pwd == TaskPwd;
}

bool TBackupForm::MayReplaceUnreadTask()
{
    if (UnreadTaskFile.isEmpty() || UnreadTaskFile != ActTaskName || !XlFileExists(ActTaskName, true))
        return true;
    const QString text =
        UnreadTaskReason + QStringLiteral("\r\n\r\n")
        + GuardedFormat(Tr("The window shows a new task, not what the file \"%s\" holds. Saving it there replaces "
                           "the whole file (its destination, sources and statistics)."),
                        ActTaskName);
    const int answer = SelectChoiceAt(BottomRightOf(sbSaveTask), Tr("Save current task"), text,
                                      TMsgDlgType::mtWarning, TFontStyles(),
                                      {Tr("Keep the file, save under another name"), Tr("Replace the file")});
    if (answer < 0)
        return false;
    if ((answer & ~kChoiceOptionChecked) == 1) {
        if (!ConfirmBox(GuardedFormat(Tr("Really replace the task file \"%s\"? What it holds is lost."),
                                      ActTaskName)))
            return false;
        UnreadTaskFile.clear();
        return true;
    }
    QString name = ActTaskName;
    if (!SelectSaveName(name))
        return false;
    if (name == ActTaskName) {
        ShowErrorBox(GuardedFormat(Tr("The task file \"%s\" is kept: choose another name."), name), 0);
        return false;
    }
    const QByteArray taskPwd = TaskPwd;
    TaskPwd.clear();
    if (!SaveAsNewTask(name))
        TaskPwd = taskPwd;
    return false;
}

bool TBackupForm::SaveCurrentTask()
{
    if (!MayReplaceUnreadTask())
        return false;
    if (!CheckTaskPassword()) {
        ShowErrorBox(Tr("Unauthorized attempt to overwrite the taskfile!"), 0);
        return false;
    }
    if (!SaveTask(ActTaskName))
        return false;
    SetEditStatus(TEditStatus::esSaved);
    SetToolsPage(kToolsPageDirs);
    return true;
}

bool TBackupForm::SelectSaveName(QString &AFilename)
{
    const QString folder = AFilename.isEmpty() ? QString() : ParentDirectory(AFilename);
    TOpenFileRequest request;
    request.Title = Tr("Save current task");
    request.InitialDir = !folder.isEmpty() && XlDirectoryExists(folder, true) ? folder : TaskFolder;
    request.FileName = LastPathElement(AFilename);
    request.Filter = TaskFileFilter();
    QString chosen;
    if (!BackupDialogViews().SaveFile(request, kTaskExt, chosen)) {
        AFilename.clear();
        return false;
    }
    AFilename = chosen;
    return true;
}

int TBackupForm::AskFixedPasswordAction()
{
    if (!cbFixPwd.Checked() || CryptPwd.isEmpty())
        return 0;
    const int answer = SelectChoiceAt(
        BottomRightOf(sbSaveTaskAs), Tr("Backup task") + QStringLiteral(": ") + LastPathElement(ActTaskName),
        Tr("This task is using a fixed password for encryption!\r\nHow should the password be processed?"),
        TMsgDlgType::mtConfirmation, TFontStyles(), {Tr("Retain"), Tr("Edit"), Tr("Clear")});
    return answer < 0 ? -1 : answer & ~kChoiceOptionChecked;
}

namespace {

// The fixed password a file written under a new name gets by the answer of
// AskFixedPasswordAction: 1 a new one (kept on Cancel), 2 none.
void ApplyFixedPasswordAction(int AAction, TBackupForm::TFixedPassword &APassword)
{
    if (AAction == 1) {
        QByteArray pwd;
        if (EnterNewAnsiPassword(Tr("File encryption"), pwd, true, false, VlSettings.OtherSettings.MinPwdLength))
            APassword.Password = pwd;
    } else if (AAction == 2) {
        APassword.Password.clear();
        APassword.Fixed = false;
    }
}

} // namespace

void TBackupForm::SaveTaskAs(bool AskFixedPwd)
{
    QString newName = ActTaskName;
    const int action = AskFixedPwd ? AskFixedPasswordAction() : 0;
    if (action < 0)
        return;
    // Every caller has checked the settings (and asked its questions).
    if (!SelectSaveName(newName))
        return;
    if (action > 0) {
        TFixedPassword pwd{cbFixPwd.Checked(), CryptPwd};
        ApplyFixedPasswordAction(action, pwd);
        if (pwd.Fixed != cbFixPwd.Checked() || pwd.Password != CryptPwd) {
            CryptPwd = pwd.Password;
            cbFixPwd.SetChecked(pwd.Fixed);
            btnCryptPassword.SetEnabled(pwd.Fixed);
            if (EditStatus == TEditStatus::esSaved)
                SetEditStatus(TEditStatus::esChanged);
        }
    }
    // Task file names are case-sensitive: "daily.buj" is another file than
    // "Daily.buj".
    if (newName == ActTaskName) {
        SaveCurrentTask();
        return;
    }
    std::vector<int> schedules;
    IBuMainForm &main = BuMainForm();
    for (int i = main.AutoTaskIndexOf(ActTaskName, 0); i >= 0; i = main.AutoTaskIndexOf(ActTaskName, i + 1))
        schedules.push_back(i);
    bool moveSchedules = false;
    if (!schedules.empty()) {
        QStringList numbers;
        for (const int i : schedules)
            numbers << QString::number(i + 1);
        moveSchedules = ConfirmBox(GuardedFormat(Tr("The task \"%s\" is used for automatic backup %s.\r\n"
                                                    "Do you want to replace it by the new task \"%s\"?"),
                                                 TaskListName(ActTaskName), numbers.join(QLatin1Char(',')),
                                                 TaskListName(newName)));
    }
    // A task saved under a new name has no overwrite password; a failed save
    // leaves the task with its own.
    const QByteArray taskPwd = TaskPwd;
    TaskPwd.clear();
    if (!SaveAsNewTask(newName)) {
        TaskPwd = taskPwd;
        return;
    }
    // The schedules follow only a file that exists.
    if (moveSchedules)
        for (const int i : schedules)
            if (TAutoTask *entry = main.AutoTask(i)) {
                entry->TaskPath = newName;
                entry->TaskName = StripExtension(LastPathElement(newName));
                main.AutoTaskRenamed(i);
            }
}

bool TBackupForm::SaveAsNewTask(const QString &AFileName)
{
    const int count = BackupCount;
    BackupCount = 1;
    if (!SaveTask(AFileName)) {
        BackupCount = count;
        return false;
    }
    MoveTaskToHistoryTop(TaskList, AFileName);
    BuMainForm().AddBackupTask(AFileName);
    ACaptType = TACaptionType::ctBuTask;
    UpdateTaskCaption();
    SetEditStatus(TEditStatus::esSaved);
    SetToolsPage(kToolsPageDirs);
    return true;
}

// ---- Import and export of source entries ----

void TBackupForm::ImportItemClick()
{
    TOpenFileRequest request;
    request.Title = Tr("Import directories from other task");
    request.InitialDir = CurrentTaskFolder();
    request.Filter = TaskFileFilter();
    QString file;
    if (!ValueDialogViews().OpenFile(request, file))
        return;
    const int before = SelectedDirBox.Count();
    const bool ok = LoadTask(file, false, TInteraction::iaNone);
    // The imported entries have no section in this task's file yet.
    for (int i = before; i < SelectedDirBox.Count(); ++i)
        SelectedDirBox.Objects(i).SectionName.clear();
    if (ok)
        MoveTaskToHistoryTop(TaskList, file);
    if (SelectedDirBox.Count() == before && !ok)
        return;
    UpdateFileTotals();
    // More sources may lock the backup mode of the structure.
    ApplyDestMode();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::ExportItemClick()
{
    TStringList items;
    for (int i = 0; i < SelectedDirBox.Count(); ++i)
        items.AddObject(SelectedDirBox.Strings(i), 0);
    if (!CheckListItems(BottomLeftOf(StartBtn), Tr("Select directories to be exported"),
                        Tr("A new backup task containing all selected directories will be created"),
                        Tr("Directories:"), items))
        return;
    std::vector<int> order;
    for (int i = 0; i < items.Count(); ++i)
        if ((items.Objects(i).toInt() & 1) != 0)
            order.push_back(i);
    if (order.empty()) {
        ShowErrorBox(Tr("No directories selected!"), 0);
        return;
    }
    const int action = AskFixedPasswordAction();
    if (action < 0)
        return;
    TOpenFileRequest request;
    request.Title = Tr("Save as new task for selected directories");
    request.InitialDir = CurrentTaskFolder();
    request.Filter = TaskFileFilter();
    QString file;
    if (!BackupDialogViews().SaveFile(request, kTaskExt, file))
        return;
    // The export writes a file of its own: the task keeps its file, its
    // password and the ciphers its next save writes again.
    TFixedPassword pwd{cbFixPwd.Checked(), CryptPwd};
    ApplyFixedPasswordAction(action, pwd);
    const std::vector<TStoredSecret> secrets = StoredSecrets;
    std::vector<QString> sections;
    WriteTaskFile(file, order, &pwd, sections);
    StoredSecrets = secrets;
}

void TBackupForm::ResetCountItemClick()
{
    if (ConfirmBox(Tr("Reset backup version count?")))
        BackupCount = 1;
}

// ---- Thunderbird ----

void TBackupForm::TbTaskItemClick()
{
    if (QuerySaveTask() >= 2)
        return;
    pcMain.SetActivePage(kMainPageDirs);
    QString name = ActTaskName;
    if (!NewTbTask(name))
        return;
    OpenTask(name, false);
    SetToolsPage(kToolsPageDirs);
    SetSelectionPage(kSelPageSubDirs);
}

bool TBackupForm::NewTbTask(QString &TaskName)
{
    // The profile choice starts where Thunderbird keeps its profiles (native,
    // Flatpak or Snap), as in Morvane.
    QString profile = ThunderbirdAppFolder();
    if (!SelectDirectory(Tr("Select Thunderbird profile folder to be backed up"), true, true, QString(), profile))
        return false;
    QString dest = DestinationStartFolder(BuZiel.Text());
    if (!SelectDirectory(Tr("Select destination directory"), true, false, QString(), dest))
        return false;
    QString name = TaskName;
    if (!SelectSaveName(name))
        return false;
    if (!WriteThunderbirdTask(name, profile, dest, DriveId))
        return false;
    TaskName = name;
    return true;
}

bool TBackupForm::WriteThunderbirdTask(const QString &FileName, const QString &ProfileDir, const QString &DestDir,
                                       const QString &ADriveId)
{
    TThunderbirdTaskOptions options;
    options.Version = ProgramInfo.Version;
    options.Destination = DestDir;
    options.Note = QLatin1Char('"') + Tr("Thunderbird mail backup") + QLatin1Char('"');
    options.DriveId = ADriveId;
    options.ProfileDir = ProfileDir;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, true);
        WriteThunderbirdTaskFile(ini, options);
        ini.Save();
        return true;
    } catch (const std::exception &) {
        ShowErrorBox(GuardedFormat(Tr("Error saving task \"%s\"!"), FileName), 0);
        return false;
    }
}

} // namespace vl
