// The backup wizard's logic.
//
// Drives are those of core/Drives.h: all fixed local file systems are the
// one drive "/", a removable or network file system is a drive of its own.
// Paths compare exactly (Linux names differ by case); only the last folder
// names of the per-root methods compare ignoring case, since the folders
// made of them may land on a destination that ignores case.
#include "backup/editor/BackupWizard.h"

#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/ShellUtils.h"
#include "core/Translate.h"
#include "platform/Shell.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogs.h"
#include "ui/ShellFolders.h"
#include "ui/WindowMemory.h"

#include <QUuid>

#include <algorithm>

namespace vl {

namespace {

const QChar kDelimiter = QLatin1Char('/');

// Items of rgProcess and rgZipMethod.
enum { kProcessCopy, kProcessZip, kProcessGz };
// The order must match the captions given to rgZipMethod in the constructor, because TargetMode()
// adds the item index to kFirstZipMode and GetResult() stores the sum in the task.
enum { kZipOne, kZipRoot, kZipDrive, kZipSubDir };
// Target modes 0 to 3 are the items of rgMethod, 4 to 7 those of rgZipMethod. For example
// kZipDrive (2) becomes mode 4 + 2 = 6.
constexpr int kFirstZipMode = 4;
// One bit per weekday, bits 0 to 6. It serves both as the selection of all days and as the mask
// that keeps other bits out of AutoDays.
constexpr int kAllWeekdays = 0x7F;
constexpr int kMonday = 0x01;


// The configured DocumentsDir takes precedence; the system's documents directory is used only
// while that setting is empty.
QString DocumentsFolder()
{
    return DocumentsDir.isEmpty() ? DocumentsDirectory() : FolderPath(DocumentsDir);
}

// The caption texts the method messages name.
QString SeparateFilesCaption() { return Tr("As separate files"); }
// Kept without the "(recommended)" suffix that the constructor adds to the item in rgMethod, so
// messages can quote the bare name.
QString DriveFoldersCaption() { return Tr("Separate directories for volumes"); }
QString ZipArchivesCaption() { return Tr("Into zip archive(s)"); }
QString ZipRootCaption() { return Tr("Separated by root directory"); }
QString ZipDriveCaption() { return Tr("Separated by volume and subdirectory"); }

// A destination text as a local path: a volume-label path resolved
// without asking for the medium (unchanged when it is missing).
QString LocalDestination(const QString &AText)
{
    return ResolvedVolumePath(AText, false);
}

// A volume-label path that could not be resolved: the rest after the
// label, which names the place on the volume.
bool IsUnresolvedLabelRoot(const QString &APath)
{
    // Label paths have the form ":label:/rest". For ":USB:/" the second colon is at 4 and the rest
    // is "/", so it is a root; ":USB:/Backup" leaves "/Backup" and is not. Without a second colon
    // the text is no label path at all.
    if (!APath.startsWith(QLatin1Char(':')))
        return false;
    const qsizetype close = APath.indexOf(QLatin1Char(':'), 1);
    if (close < 0)
        return false;
    const QString rest = APath.mid(close + 1);
    return rest.isEmpty() || rest == QString(kDelimiter);
}

// Whether APath (a local path) is the root of its drive.
bool IsDriveRootPath(const QString &APath)
{
    const QString drive = DriveOfPath(APath);
    // Both sides get a trailing delimiter so that "/mnt/usb" and "/mnt/usb/" count as the same
    // root. A path without a known drive is never a root.
    return !drive.isEmpty() && WithTrailingDelimiter(drive) == WithTrailingDelimiter(APath);
}

// An FTP directory that names the server's root.
bool IsFtpRoot(const QString &ADirectory)
{
    // True for "/", "//" and also for an empty directory, since all_of holds on an empty range.
    return std::all_of(ADirectory.begin(), ADirectory.end(), [](QChar c) { return c == kDelimiter; });
}

} // namespace

// Sets captions and connects the handlers; the starting values come from Setup(), which Execute()
// runs before the dialog is shown. The handlers capture this, so the object must stay at the same
// address for as long as its controls can call them.
TWizardDialog::TWizardDialog()
{
    Form.SetCaption(Tr("Backup wizard"));
    tsStart.SetCaption(Tr("Start"));
    tsDest.SetCaption(Tr("Backup destination"));
    tsDirs.SetCaption(Tr("Directories to be backed up"));
    tsMethod.SetCaption(Tr("Backup method"));
    tsSchedule.SetCaption(Tr("Schedule"));
    pcWizard.OnChange = [this](TControlState &) {
        // Only a page change the user makes: the wizard's own buttons set
        // the page in code, which reports nothing.
        if (pcWizard.ActivePage() == kWizPageDest && edDest.Text().isEmpty())
            SelectDestination();
    };

    btnStart.SetCaption(Tr("Start wizard"));
    btnStart.OnClick = [this](TControlState &) { ShowPage(kWizPageDest); };
    btnConfigure.SetCaption(Tr("Configure task"));
    btnConfigure.OnClick = [this](TControlState &) { CloseModal(mrNo); };

    rbLocal.SetCaption(Tr("Local drive or network"));
    rbFtp.SetCaption(Tr("FTP server"));
    JoinRadioButtons({&rbLocal, &rbFtp});
    rbLocal.OnClick = [this](TControlState &) { ShowDestKind(); };
    // The settings dialog opens by itself only while the form is active and no server is entered
    // yet. Without the IsActive test, a click handler run outside the shown form could open a
    // dialog.
    rbFtp.OnClick = [this](TControlState &) {
        ShowDestKind();
        if (IsActive && IsActive() && edFtp.Text().isEmpty())
            FtpSettingsClick();
    };
    laLocalNote.SetCaption(Tr("The destination directory should not be on the drive of the root file system (/). "
                              "Best practice is to use a second internal drive, an external drive (e.g. USB) or a "
                              "network location."));
    laFtpNote.SetCaption(Tr("To use such a backup destination, an account on an FTP server is required. Please "
                            "enter the appropriate server, username, password and security settings."));
    laDest.SetCaption(Tr("Destination directory:"));
    btnDestDir.SetHint(Tr("Select destination directory"));
    btnDestDir.OnClick = [this](TControlState &) { SelectDestination(); };
    btnDestPh.SetHint(Tr("Insert placeholder for date and/or time into name of the destination directory"));
    btnDestPh.OnClick = [this](TControlState &) { DestPhClick(); };
    btnVolume.SetHint(Tr("Use volume name instead of mount point"));
    btnVolume.OnClick = [this](TControlState &) { VolumeClick(); };
    laFtp.SetCaption(Tr("FTP server:"));
    btnFtp.SetCaption(Tr("FTP settings"));
    btnFtp.OnClick = [this](TControlState &) { FtpSettingsClick(); };

    laDirs.SetCaption(Tr("Selected directories:"));
    lbDirs.SetMultiSelect(true);
    lbDirs.OnClick = [this](TControlState &) { UpdateRemove(); };
    gbFolders.SetCaption(Tr("User directories"));
    // The position is the folder's identity: it must agree with the cases of UserFolder() and with
    // the bits of the mask passed to CheckFolderBoxes(). Insert or move an entry only together
    // with those.
    const char *const folderCaptions[kWizFolderCount] = {
        VL_TR_NOOP("Documents"), VL_TR_NOOP("Configuration"), VL_TR_NOOP("Music"),
        VL_TR_NOOP("Pictures"),  VL_TR_NOOP("Videos"),           VL_TR_NOOP("Desktop"),
        VL_TR_NOOP("Downloads"), VL_TR_NOOP("Templates"),        VL_TR_NOOP("Public")};
    for (int i = 0; i < kWizFolderCount; ++i)
        cbFolders[size_t(i)].SetCaption(Tr(folderCaptions[i]));
    btnAddFolders.SetCaption(Tr("Add selected user directories"));
    btnAddFolders.OnClick = [this](TControlState &) { AddFoldersClick(); };
    btnAddDir.SetCaption(Tr("Select and add another directory"));
    btnAddDir.OnClick = [this](TControlState &) { AddDirClick(); };
    btnAddProgData.SetCaption(Tr("Select and add \"/var/lib\" subdirectory"));
    btnAddProgData.OnClick = [this](TControlState &) { AddProgDataClick(); };
    btnRemove.SetCaption(Tr("Remove"));
    btnRemove.OnClick = [this](TControlState &) { RemoveClick(); };

    rbFiles.SetCaption(SeparateFilesCaption());
    rbZip.SetCaption(ZipArchivesCaption());
    JoinRadioButtons({&rbFiles, &rbZip});
    rbFiles.OnClick = [this](TControlState &) { ShowMethodKind(); };
    rbZip.OnClick = [this](TControlState &) { ShowMethodKind(); };
    rgMethod.SetCaption(Tr("Directory structure"));
    // The item index is stored directly as target mode 0 to 3, so the order of these entries is
    // part of the task's data and must not change.
    rgMethod.SetItems({DriveFoldersCaption() + QLatin1Char(' ') + Tr("(recommended)"),
                       Tr("Full original directory structure"), Tr("One directory without full path"),
                       Tr("Separated by root directory")});
    rgProcess.SetCaption(Tr("File processing"));
    rgProcess.SetItems({Tr("Copy without compression"), Tr("Compress as zip"), Tr("Compress as gz")});
    rgZipMethod.SetCaption(Tr("Zip archives"));
    // Listed in the order of kZipOne, kZipRoot, kZipDrive and kZipSubDir.
    rgZipMethod.SetItems({Tr("All files into one zip archive"), ZipRootCaption(), ZipDriveCaption(),
                          Tr("Separated by subdirectory")});
    rgZipMethod.OnClick = [this](TControlState &) { ZipMethodClick(); };
    laZipName.SetCaption(Tr("Name of zip archive:"));
    btnZipPh.SetHint(Tr("Insert placeholder for date and/or time into name of zip archive"));
    btnZipPh.OnClick = [this](TControlState &) { ZipPhClick(); };
    cbVerify.SetCaption(Tr("Verify files after backup"));
    cbEncrypt.SetCaption(Tr("Encrypt files"));

    laAutoStart.SetCaption(Tr("Start this task automatically"));
    rbNoSchedule.SetCaption(Tr("No"));
    rbSchedule.SetCaption(Tr("Using following time schedule"));
    JoinRadioButtons({&rbNoSchedule, &rbSchedule});
    rbNoSchedule.OnClick = [this](TControlState &) { ScheduleClick(); };
    rbSchedule.OnClick = [this](TControlState &) { ScheduleClick(); };
    gbSchedule.SetCaption(Tr("Time schedule"));
    // The item index is cast to TAutoStart and back, so AutoStartTexts() has to list its texts in
    // the order of that enumeration.
    cbAutoMode.SetItems(AutoStartTexts());
    cbAutoMode.OnChange = [this](TControlState &) {
        // An index of -1 means no selection and is not a value to cast to TAutoStart.
        if (cbAutoMode.ItemIndex() >= 0)
            SetScheduleMode(TAutoStart(cbAutoMode.ItemIndex()));
    };
    dtpTime.SetKind(TDateTimePickerState::TKind::dtkTime, PickerTimeFormat);
    laWeekdays.SetCaption(Tr("on these days of the week"));
    QStringList days;
    // Days are added from 1 to 7, so day n is item n - 1. Each item holds the long and the short
    // name, separated by "|".
    for (int day = 1; day <= 7; ++day)
        days << LongWeekDayName(day) + QLatin1Char('|') + ShortWeekDayName(day);
    cbWeekdays.SetItems(days);
    cbWeekdays.SetDefaultIndex(0);
    cbResume.SetCaption(Tr("Run on next logon if scheduled start was missed"));

    BackBtn.SetCaption(Tr("Back"));
    BackBtn.OnClick = [this](TControlState &) { BackClick(); };
    NextBtn.SetCaption(Tr("Next"));
    NextBtn.OnClick = [this](TControlState &) { NextClick(); };
    DoneBtn.SetCaption(Tr("Done"));
    DoneBtn.OnClick = [this](TControlState &) { DoneClick(); };
    CancelBtn.SetCaption(Tr("Cancel"));
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

// ---- Execute ------------------------------------------------------------------

void TWizardDialog::Setup(TBackupTask &ABuTa)
{
    // Brings every page into its starting state. Besides filling controls it already changes the
    // task: NewTaskName is emptied here, even if the user later cancels.
    laTitle.SetCaption(TitleWithVersion(3));
    ShowPage(kWizPageStart);
    edFtp.SetText(QString());

    lbDirs.Clear();
    UpdateRemove();
    // Must run before CheckFolderBoxes(), which checks only boxes that are visible.
    ShowUserFolderBoxes();
    CheckFolderBoxes(kWizDefaultFolders);

    rbFiles.SetChecked(true);
    rgMethod.SetItemIndex(0);
    // The global compression setting preselects the file processing: 0 is plain copy, 2 is gz, and
    // any other value falls back to zip.
    switch (VlSettings.CopySettings.CompMode) {
    case 0:
        rgProcess.SetItemIndex(kProcessCopy);
        break;
    case 2:
        rgProcess.SetItemIndex(kProcessGz);
        break;
    default:
        rgProcess.SetItemIndex(kProcessZip);
        break;
    }
    rgZipMethod.SetItemIndex(kZipOne);
    // Called explicitly so that the name field's enabled state and text follow the item just set;
    // only then is the archive name emptied.
    ZipMethodClick();
    edZipName.SetText(QString());
    ShowMethodKind();

    // ScheduleClick() reads this radio button, so it has to be set first. The time and weekdays
    // follow after the call, because SetScheduleMode() changes the weekday selection too.
    rbNoSchedule.SetChecked(true);
    ScheduleClick();
    dtpTime.SetDateTime(MinuteOfDay(Now()));
    cbWeekdays.SetSelected(kAllWeekdays);

    edDest.SetText(ABuTa.TargetDir);
    // The wizard edits its own copy of the FTP settings; the task receives it only in GetResult(),
    // and only for an FTP destination.
    FFtpPar = ABuTa.FtpSettings;
    // A named start directory keeps the destination from being the server's root, which
    // IsRootDestination() would ask the user to confirm.
    FFtpPar.Directory = QStringLiteral("Backup");
    edFtp.SetText(FtpDestinationUrl(FFtpPar));
    if (ABuTa.FtpTarget)
        rbFtp.SetChecked(true);
    else
        rbLocal.SetChecked(true);
    ShowDestKind();

    ABuTa.NewTaskName.clear();
    FLastPath.clear();
    FPwd.clear();
    FName.clear();
}

// Prepares the pages, runs the dialog and returns its result. Only mrYes, which DoneClick() sets,
// copies the input into the task. After mrNo ("Configure task") or mrCancel the task has just the
// changes made by Setup().
TModalResult TWizardDialog::Execute(TBackupTask &ABuTa)
{
    Setup(ABuTa);
    BackupDialogViews().ExecuteWizard(*this);
    // A dialog closed without any button leaves mrNone, which callers get as a cancel.
    const TModalResult result = ModalResult() == mrNone ? mrCancel : ModalResult();
    if (result == mrYes)
        GetResult(ABuTa);
    return result;
}

// Transfers the pages into the task. It reads the controls as they stand and checks nothing
// itself: NextClick() has run the page checks on the way to the last page.
void TWizardDialog::GetResult(TBackupTask &ABuTa)
{
    ABuTa.NewTaskName = FName;
    // The folder is stored even when FTP is chosen; FtpTarget tells which of the two destinations
    // applies.
    ABuTa.TargetDir = edDest.Text();
    ABuTa.FtpTarget = rbFtp.Checked();
    // For a local destination the task keeps the FTP settings it came with.
    if (ABuTa.FtpTarget)
        ABuTa.FtpSettings = FFtpPar;
    ABuTa.DirList = ItemsToCommaText(lbDirs.Texts());
    // Options start from zero, so flags the task had before are dropped and only those chosen in
    // the wizard are set.
    ABuTa.Options = 0;
    ABuTa.TargetMode = TargetMode();
    // The compression flags belong to separate files only. For zip archives the target mode
    // already says how files are packed, and a leftover choice in the hidden rgProcess must not
    // count.
    if (rbFiles.Checked()) {
        if (rgProcess.ItemIndex() == kProcessZip)
            ABuTa.Options |= boZipComp;
        else if (rgProcess.ItemIndex() == kProcessGz)
            ABuTa.Options |= boGzComp;
    }
    if (cbVerify.Checked())
        ABuTa.Options |= boVerify;
    // A password is kept only for a task that encrypts: a task file never
    // stores a secret it does not use.
    if (cbEncrypt.Checked()) {
        ABuTa.Options |= boEncrypt;
        ABuTa.EncPwd = FPwd;
    } else {
        ABuTa.EncPwd.clear();
    }
    // With one archive per root directory the name field holds only the marker text written by
    // ZipMethodClick(), which must not be stored as a file name.
    if (rbFiles.Checked() || rgZipMethod.ItemIndex() == kZipRoot)
        ABuTa.ZipName.clear();
    else
        ABuTa.ZipName = edZipName.Text();
    // FAtNr is -1 when no schedule was chosen; otherwise it is the free slot fetched by
    // ScheduleClick().
    ABuTa.AutoNr = FAtNr;
    ABuTa.AutoMode = FAutoMode;
    const TDateTime time = dtpTime.DateTime();
    // Keeps the fraction of the day and drops the date. A picker value of 45000.25 becomes 0.25,
    // which is 06:00.
    ABuTa.AutoTime = time - WholeDays(time);
    ABuTa.AutoDays = cbWeekdays.Selected() & kAllWeekdays;
    ABuTa.Resume = cbResume.Checked();
}

// ---- Pages ----------------------------------------------------------------

void TWizardDialog::ShowPage(int APage)
{
    // All page changes made by the wizard's buttons go through here, so the buttons always fit the
    // page. Back is missing on the destination page as well: there is no way back to the start
    // page by button.
    pcWizard.SetActivePage(APage);
    const bool start = APage == kWizPageStart;
    BackBtn.SetVisible(APage > kWizPageDest);
    NextBtn.SetVisible(!start && APage < kWizPageSchedule);
    DoneBtn.SetVisible(APage == kWizPageSchedule);
    // Applies the enabled state anew on entry, from the current choice between no schedule and a
    // schedule.
    if (APage == kWizPageSchedule)
        EnableScheduleGroup();
}

// Each page is left forwards only if its check succeeds. The checks report their own errors, so a
// failed one simply leaves the page as it is.
void TWizardDialog::NextClick()
{
    switch (pcWizard.ActivePage()) {
    case kWizPageDest:
        if (CheckDestPage())
            ShowPage(kWizPageDirs);
        break;
    case kWizPageDirs:
        if (CheckDirsPage())
            ShowPage(kWizPageMethod);
        break;
    case kWizPageMethod:
        if (!CheckMethodPage())
            break;
        // The page changes before the password is asked for, so cancelling the prompt does not
        // hold the user back on the method page.
        ShowPage(kWizPageSchedule);
        // Its answer is not needed: without a password the run asks for it.
        if (cbEncrypt.Checked())
            EnterNewAnsiPassword(Tr("File encryption"), FPwd, true, false,
                                 VlSettings.OtherSettings.MinPwdLength);
        break;
    default:
        break;
    }
}

void TWizardDialog::BackClick()
{
    const int page = pcWizard.ActivePage();
    // Relies on the page constants being consecutive in the order of the wizard.
    if (page > kWizPageDest)
        ShowPage(page - 1);
}

// Asks for the task name and closes with mrYes. An aborted or empty name leaves the wizard open
// with all input intact, and FName changes only once a name is accepted.
void TWizardDialog::DoneClick()
{
    if (pcWizard.ActivePage() != kWizPageSchedule)
        return;
    QString name = FName;
    // Without a SelectSaveName callback the wizard cannot be finished, so RunBackupWizard() must
    // be given one for mrYes to be possible.
    if (!SelectSaveName || !SelectSaveName(name) || name.isEmpty())
        return;
    FName = name;
    CloseModal(mrYes);
}

void TWizardDialog::HelpKey()
{
    ShowHelpTopic(THelpTopic::htIntro);
}

void TWizardDialog::Focus(TControlState &AControl)
{
    if (OnFocusControl)
        OnFocusControl(AControl);
}

// Inserts at the caret if the view supplies one through CaretOf, otherwise at the end. With the
// text "Backup" and caret 3 the placeholder goes after "Bac"; with caret 0 it goes after "Backup".
void TWizardDialog::InsertAtCaret(TEditState &AEdit, const QString &APlaceholder)
{
    const int caret = CaretOf ? CaretOf(AEdit) : 0;
    // Caret 0 counts as none: the placeholder goes to the end.
    int start = caret > 0 ? caret : int(AEdit.Text().size());
    int length = 0;
    InsertIntoEdit(AEdit, start, length, APlaceholder);
    Focus(AEdit);
}

// ---- Destination ------------------------------------------------------------

void TWizardDialog::ShowDestKind()
{
    const bool ftp = rbFtp.Checked();
    pcDest.SetActivePage(ftp ? kWizDestFtp : kWizDestFolder);
    laLocalNote.SetVisible(!ftp);
    laFtpNote.SetVisible(ftp);
}

void TWizardDialog::FtpSettingsClick()
{
    // A copy is edited so that cancelling leaves FFtpPar unchanged. Cancelling also selects the
    // local destination.
    TFtpParams par = FFtpPar;
    if (EditFtpSettings(par, true, kFtpPageGeneral)) {
        FFtpPar = par;
        edFtp.SetText(FtpDestinationUrl(FFtpPar));
    } else {
        rbLocal.SetChecked(true);
    }
}

// Lets the user pick a folder, starting from the nearest existing folder of the present text.
// Cancelling keeps the text; an accepted folder replaces it completely, including any placeholder
// it contained.
void TWizardDialog::SelectDestination()
{
    // The part from the first placeholder on is no real folder name yet, so only the text before
    // it can serve as the start.
    QString path = PathBeforePlaceHolder(edDest.Text());
    QString label;
    const int labelForm = ResolveVolumeLabelPath(path, label, true);
    // Form 2 gives no usable start folder, so the dialog is started with an empty one. Form 1 is
    // turned back into the label form after the selection.
    const QString start = labelForm == 2 ? QString() : ExistingParentDir(path, QString());
    QString dir = start;
    if (!SelectDirectory(Tr("Select destination directory"), true, false, DocumentsFolder(), dir) || dir.isEmpty())
        return;
    dir = FolderPath(dir);
    // A drive root would mix the backup with everything else on the drive.
    const bool root = IsDriveRootPath(dir);
    if (labelForm == 1)
        dir = KeepVolumeLabelForm(dir, path, label);
    if (root)
        dir = JoinPath(dir, QStringLiteral("Backup"));
    edDest.SetText(dir);
}

// Reports a missing destination and offers the selection at once. The result reflects the text
// afterwards, so the calling button carries on if the user has picked a folder.
bool TWizardDialog::DemandDestination()
{
    if (edDest.Text().isEmpty()) {
        ShowErrorBox(Tr("Please select a destination directory for your backup!"), 0);
        SelectDestination();
    }
    return !edDest.Text().isEmpty();
}

void TWizardDialog::DestPhClick()
{
    if (!DemandDestination())
        return;
    const QString placeholder = SelectPlaceholder(BottomRightOf(btnDestPh), TPhType::ptTime, QString());
    if (!placeholder.isEmpty())
        InsertAtCaret(edDest, placeholder);
}

void TWizardDialog::VolumeClick()
{
    if (!DemandDestination())
        return;
    // An empty result means that no other form was found; the text then stays as it is.
    const QString path = ToggleVolumeLabelPath(edDest.Text());
    if (!path.isEmpty())
        edDest.SetText(path);
}

QString TWizardDialog::DestinationText() const
{
    return rbFtp.Checked() ? edFtp.Text() : edDest.Text();
}

// Covers three kinds of root: the FTP server's, that of a mounted drive, and that of a labelled
// volume which is not present and so can be judged only by its text.
bool TWizardDialog::IsRootDestination() const
{
    if (rbFtp.Checked())
        return IsFtpRoot(FFtpPar.Directory);
    const QString path = LocalDestination(edDest.Text());
    return IsUnresolvedLabelRoot(path) || IsDriveRootPath(path);
}

// An empty destination is refused, whereas a root is only a warning: the user's answer to the
// question decides whether the wizard goes on.
bool TWizardDialog::CheckDestPage()
{
    if (DestinationText().isEmpty()) {
        ShowErrorBox(Tr("Please select a destination directory for your backup!"), 0);
        return false;
    }
    if (IsRootDestination())
        return ConfirmBox(Tr("Root folder selected as backup destination!\r\n"
                             "This can result in loss of data in certain circumstances.\r\n"
                             "A new, empty folder is recommended for the backup.\r\n"
                             "Continue anyway?"));
    return true;
}

// ---- Directories ------------------------------------------------------------

void TWizardDialog::AddDirectory(const QString &APath)
{
    // The comparison is exact, so "/data" is listed once but "/Data" may stand beside it as a
    // different folder.
    if (!lbDirs.Texts().contains(APath))
        lbDirs.Add(APath);
}

// Maps the index of a box in cbFolders to its folder. An empty result means that there is none,
// which callers treat like a folder that does not exist.
QString TWizardDialog::UserFolder(int AIndex)
{
    switch (AIndex) {
    case 0:
        return DocumentsFolder();
    case 1:
        return ShellFolderPath(CSIDL_APPDATA);
    case 2:
        return ShellFolderPath(CSIDL_MYMUSIC);
    case 3:
        return ShellFolderPath(CSIDL_MYPICTURES);
    case 4:
        return ShellFolderPath(CSIDL_MYVIDEO);
    case 5:
        return ShellFolderPath(CSIDL_DESKTOP);
    case 6:
        return KnownFolderPath(FOLDERID_Downloads);
    case 7:
        return XdgUserDir(TXdgUserDir::Templates);
    case 8:
        return XdgUserDir(TXdgUserDir::PublicShare);
    default:
        return QString();
    }
}

void TWizardDialog::ShowUserFolderBoxes()
{
    // Only folders the user has: a box for a folder that is not there
    // would add a source that every run reports missing.
    for (int i = 0; i < kWizFolderCount; ++i) {
        TCheckBoxState &box = cbFolders[size_t(i)];
        const QString folder = UserFolder(i);
        const bool present = !folder.isEmpty() && FolderExists(folder);
        box.SetVisible(present);
        // A hidden box must not stay checked, or AddFoldersClick() would still act on it.
        if (!present)
            box.SetChecked(false);
    }
}

// Bit i of the mask stands for box i: a mask of 5 checks boxes 0 and 2 and unchecks the rest.
// Boxes of absent folders stay unchecked whatever the mask says.
void TWizardDialog::CheckFolderBoxes(uint32_t AMask)
{
    for (int i = 0; i < kWizFolderCount; ++i) {
        TCheckBoxState &box = cbFolders[size_t(i)];
        box.SetChecked(((AMask >> i) & 1) && box.Visible());
    }
}

void TWizardDialog::AddFoldersClick()
{
    for (int i = 0; i < kWizFolderCount; ++i) {
        const TCheckBoxState &box = cbFolders[size_t(i)];
        if (!box.Checked())
            continue;
        // A user folder that is set up but was never made would be a
        // missing source in every run.
        const QString folder = UserFolder(i);
        // Checked again although absent folders have no box, since the folder may have gone since
        // Setup(). The error concerns this folder alone; the remaining ones are still added.
        if (folder.isEmpty() || !FolderExists(folder)) {
            ShowErrorBox(GuardedFormat(Tr("Directory for \"%s\" not found!"), box.Caption()), 0);
            continue;
        }
        AddDirectory(folder);
    }
    UpdateRemove();
}

// Returns true only with at least one non-empty path in AFolders, which lets callers use first()
// without a check.
bool TWizardDialog::PickFolders(const QString &AStart, QStringList &AFolders)
{
    TOpenFileRequest request;
    request.Title = Tr("Select directory to be backed up");
    request.InitialDir = AStart;
    AFolders.clear();
    if (!BackupDialogViews().SelectFolders(request, AFolders))
        return false;
    AFolders.removeAll(QString());
    return !AFolders.isEmpty();
}

void TWizardDialog::AddDirClick()
{
    // Starts where the last selection was made, or at its nearest parent if that folder has gone,
    // and otherwise in the documents folder.
    QString start = FLastPath.isEmpty() ? QString() : ExistingParentDir(FLastPath, QString());
    if (start.isEmpty())
        start = DocumentsFolder();
    QStringList folders;
    if (!PickFolders(start, folders))
        return;
    FLastPath = folders.first();
    for (const QString &folder : folders)
        AddDirectory(FolderPath(folder));
    UpdateRemove();
}

void TWizardDialog::AddProgDataClick()
{
    QStringList folders;
    // FLastPath is deliberately not touched here, so the button for other directories keeps its
    // own starting place.
    if (!PickFolders(ShellFolderPath(CSIDL_COMMON_APPDATA), folders))
        return;
    for (const QString &folder : folders)
        AddDirectory(FolderPath(folder));
    UpdateRemove();
}

void TWizardDialog::RemoveClick()
{
    const QList<int> rows = lbDirs.SelectedRows();
    if (rows.isEmpty() || !ConfirmBox(Tr("Remove selected directories from list?")))
        return;
    // Deletes from the last row to the first, because each deletion moves the later rows up. With
    // rows 1 and 3 selected, deleting 1 first would turn the old row 3 into row 2. This needs the
    // rows in ascending order.
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        lbDirs.Delete(*row);
    UpdateRemove();
}

void TWizardDialog::UpdateRemove()
{
    // Has to be called after every change of the list or its selection, since nothing else updates
    // the button.
    btnRemove.SetEnabled(lbDirs.SelCount() > 0);
}

// True if the destination lies in one of the sources, where a backup would take in its own output:
// source "/home/user" with destination "/home/user/Backup" is refused. An FTP destination cannot
// overlap with local folders.
bool TWizardDialog::IsSourceOverlappingDest() const
{
    if (rbFtp.Checked())
        return false;
    // Folder by folder: "/data2" does not lie in "/data".
    const QString dest = LocalDestination(edDest.Text());
    for (const QString &dir : lbDirs.Texts())
        if (DirContainsPath(dir, dest))
            return true;
    return false;
}

bool TWizardDialog::CheckDirsPage()
{
    if (lbDirs.Count() == 0) {
        ShowErrorBox(Tr("You must select at least one directory for backup!"), 0);
        return false;
    }
    if (IsSourceOverlappingDest()) {
        ShowErrorBox(Tr("Overlapping of source and destination directories is not allowed!"), 0);
        return false;
    }
    return true;
}

// ---- Method -----------------------------------------------------------------

void TWizardDialog::ShowMethodKind()
{
    // Shows the controls of one kind only. Hidden groups keep their selection, so readers such as
    // TargetMode() must look at rbFiles first.
    const bool files = rbFiles.Checked();
    rgMethod.SetVisible(files);
    rgProcess.SetVisible(files);
    rgZipMethod.SetVisible(!files);
    for (TControlState *c : std::initializer_list<TControlState *>{&laZipName, &edZipName, &btnZipPh})
        c->SetVisible(!files);
}

void TWizardDialog::ZipMethodClick()
{
    const bool perRoot = rgZipMethod.ItemIndex() == kZipRoot;
    edZipName.SetEnabled(!perRoot);
    btnZipPh.SetEnabled(!perRoot);
    // One archive per root directory takes its name from that directory, so the disabled field
    // shows a marker instead. The leading "<" is how the marker is recognised and removed later; a
    // translation of it must begin with the same character.
    if (perRoot)
        edZipName.SetText(Tr("<root directory>"));
    else if (edZipName.Text().startsWith(QLatin1Char('<')))
        edZipName.SetText(QString());
}

void TWizardDialog::ZipPhClick()
{
    const QString placeholder = SelectPlaceholder(BottomRightOf(btnZipPh), TPhType::ptTime, QString());
    if (!placeholder.isEmpty())
        InsertAtCaret(edZipName, placeholder);
}

// A group without a selection reports -1, which is raised to 0, the first item of its kind. The
// result is therefore never outside the range of the chosen kind.
int TWizardDialog::TargetMode() const
{
    if (rbFiles.Checked())
        return std::max(rgMethod.ItemIndex(), 0);
    return kFirstZipMode + std::max(rgZipMethod.ItemIndex(), 0);
}

// Checks whether the method can keep the sources apart. Modes 0 and 6 accept any set, 3 and 5 need
// distinct last folder names, and the others need all sources on one drive. On a conflict it shows
// the reason, selects a method that fits and returns false, so the user sees the new choice and
// has to press Next again.
bool TWizardDialog::CheckMethodForSources()
{
    const QStringList dirs = lbDirs.Texts();
    // A single source can collide with nothing.
    if (dirs.size() < 2)
        return true;
    const int mode = TargetMode();
    QString message;
    if (mode == 3 || mode == 5) {
        // The break below leaves only the inner loop; the test for an empty message ends the outer
        // one at the first conflict.
        for (qsizetype i = 0; i < dirs.size() && message.isEmpty(); ++i) {
            const QString name = LastPathElement(dirs.at(i));
            for (qsizetype j = i + 1; j < dirs.size(); ++j) {
                // "/home/user/Docs" and "/srv/docs" conflict here, as both would get the same
                // folder or archive name where case is ignored.
                if (name.compare(LastPathElement(dirs.at(j)), Qt::CaseInsensitive) == 0) {
                    message = GuardedFormat(Tr("The selected method \"%s\" requires\r\n"
                                               "unique names of the last subdirectory of each selected path!"),
                                            ZipRootCaption());
                    break;
                }
            }
        }
    } else if (mode == 1 || mode == 2 || mode == 4 || mode == 7) {
        const QString drive = DriveOfPath(dirs.first());
        // Comparing with the first source is enough: if all match it, they all match each other.
        for (qsizetype i = 1; i < dirs.size(); ++i) {
            if (DriveOfPath(dirs.at(i)) != drive) {
                message = GuardedFormat(Tr("If a task contains more than one source drive, you must use\r\n"
                                           "either the method \"%s\" and \"%s\"\r\nor \"%s\" and \"%s\"!"),
                                        SeparateFilesCaption(), DriveFoldersCaption(), ZipArchivesCaption(),
                                        ZipDriveCaption());
                break;
            }
        }
    }
    if (message.isEmpty())
        return true;
    ShowErrorBoxAt(BottomLeftOf(NextBtn, 0, 0), message, TDefaultMonitor::dmActiveForm);
    // The methods with a folder per drive take any set of sources.
    if (rbFiles.Checked())
        rgMethod.SetItemIndex(0);
    else
        rgZipMethod.SetItemIndex(kZipDrive);
    return false;
}

// True if the destination lies directly in the root of a drive that also holds a source, for
// methods that do not exempt it (modes 0, 6 and 7 do).
bool TWizardDialog::IsDestInSourceDriveRoot() const
{
    const int mode = TargetMode();
    if (rbFtp.Checked() || mode == 0 || mode == 6 || mode == 7)
        return false;
    const QString dest = LocalDestination(edDest.Text());
    const QString drive = DriveOfPath(dest);
    // Cuts the text after its last delimiter and compares the rest with the drive root. "/Backup"
    // gives "/", which matches drive "/"; "/srv/Backup" gives "/srv/", which does not.
    if (drive.isEmpty() || dest.left(dest.lastIndexOf(kDelimiter) + 1) != WithTrailingDelimiter(drive))
        return false;
    const QStringList dirs = lbDirs.Texts();
    return std::any_of(dirs.begin(), dirs.end(), [&drive](const QString &dir) { return DriveOfPath(dir) == drive; });
}

bool TWizardDialog::CheckMethodPage()
{
    // Comes first because it may change the selected method, on which the two checks below depend.
    if (!CheckMethodForSources())
        return false;
    if (IsDestInSourceDriveRoot()) {
        ShowErrorBoxAt(BottomLeftOf(NextBtn, 0, 0),
                       GuardedFormat(Tr("Your destination is the root directory of the source drive!\r\n"
                                        "Select another destination path or the backup method \"%s\"!"),
                                     DriveFoldersCaption()),
                       TDefaultMonitor::dmActiveForm);
        return false;
    }
    // A name of blanks only counts as missing. The method with one archive per root directory
    // needs no name, as its field holds the marker.
    if (rbZip.Checked() && rgZipMethod.ItemIndex() != kZipRoot && edZipName.Text().trimmed().isEmpty()) {
        ShowErrorBox(Tr("No name specified for zip archive!"), 0);
        Focus(edZipName);
        return false;
    }
    return true;
}

// ---- Schedule ---------------------------------------------------------------

void TWizardDialog::EnableScheduleGroup()
{
    const bool on = !rbNoSchedule.Checked();
    for (TControlState *c : std::initializer_list<TControlState *>{&gbSchedule, &cbAutoMode, &laTime, &dtpTime,
                                                                   &laWeekdays, &cbWeekdays, &cbResume})
        c->SetEnabled(on);
}

// Reserves a schedule number when a schedule is wanted and releases the choice otherwise. The mode
// is first reset to asNone, so both early returns leave FAutoMode without a schedule.
void TWizardDialog::ScheduleClick()
{
    EnableScheduleGroup();
    SetScheduleMode(TAutoStart::asNone);
    if (rbNoSchedule.Checked()) {
        cbAutoMode.SetItemIndex(int(TAutoStart::asNone));
        FAtNr = -1;
        return;
    }
    FAtNr = BuMainForm().GetFreeAutoTask();
    // A negative number means that all schedules are taken. FAtNr keeps that negative value and
    // the choice goes back to no schedule.
    if (FAtNr < 0) {
        ShowErrorBox(Tr("The maximum number of 16 backup schedules is exceeded!"), 0);
        rbNoSchedule.SetChecked(true);
        return;
    }
    cbAutoMode.SetItemIndex(int(TAutoStart::asDailyAt));
    SetScheduleMode(TAutoStart::asDailyAt);
}

// Sets the mode and adapts time, weekdays and the resume box to it. Every call puts these controls
// back to the defaults of the mode, so values the user entered for another mode are lost.
void TWizardDialog::SetScheduleMode(TAutoStart AKind)
{
    FAutoMode = AKind;
    switch (AKind) {
    case TAutoStart::asDailyAt:
        dtpTime.SetDateTime(MinuteOfDay(Now()));
        laTime.SetCaption(Tr("Start backup at"));
        break;
    case TAutoStart::asLogoff:
        // Times are fractions of a day: a third of 24 hours is 8 hours.
        dtpTime.SetDateTime(1.0 / 3.0); // 08:00
        laTime.SetCaption(Tr("Start backup not before"));
        break;
    default:
        break;
    }
    const bool timed = AKind == TAutoStart::asDailyAt || AKind == TAutoStart::asLogoff;
    laTime.SetVisible(timed);
    dtpTime.SetVisible(timed);
    if (timed)
        Focus(dtpTime);

    const bool allDays = AKind == TAutoStart::asDailyAt || AKind == TAutoStart::asByRequest;
    // Modes that do not run on all days start with a single one, so that a selection is never
    // empty at first.
    cbWeekdays.SetSelected(allDays ? kAllWeekdays : kMonday);
    const bool days = AKind == TAutoStart::asDailyAt || AKind == TAutoStart::asWeekly ||
                      AKind == TAutoStart::asWeekDay || AKind == TAutoStart::asByRequest;
    laWeekdays.SetVisible(days);
    cbWeekdays.SetVisible(days);
    const bool resume = days && AKind != TAutoStart::asByRequest;
    cbResume.SetVisible(resume);
    // Unchecked as well as hidden when it does not apply, because GetResult() reads the box
    // without regard to its visibility.
    cbResume.SetChecked(resume);
}

// ---- Entry ----------------------------------------------------------------------

int RunBackupWizard(TBackupTask &BuTa, const std::function<bool(QString &AFileName)> &ASelectSaveName)
{
    // The dialog lives only for this call; whatever the user entered reaches the caller through
    // BuTa, the outcome through the returned modal result.
    TWizardDialog wizard;
    wizard.SelectSaveName = ASelectSaveName;
    return wizard.Execute(BuTa);
}

} // namespace vl
