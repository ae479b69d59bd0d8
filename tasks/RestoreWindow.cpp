// The restore window's control rules and buttons.
#include "tasks/RestoreDialog.h"

#include "tasks/TaskFileCommon.h"

#include "backup/editor/AccountDialog.h"
#include "backup/host/TaskHost.h"
#include "backup/editor/CompareDialog.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/model/FtpSettings.h"
#include "backup/editor/LogDialog.h"
#include "backup/editor/MailDialog.h"
#include "backup/editor/SecCopyDialogs.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"
#include "ui/DirectoryDialog.h"
#include "ui/FilterDialog.h"
#include "ui/InputDialogs.h"
#include "ui/TextViewer.h"
#include "ui/ValueDialogViews.h"
#include "ui/WindowMemory.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// The age mode a new window starts with. It must stay equal to the constant of the same name in
// TaskFileCommon.cpp, where ShowAgeMode and AgeModeOf give the mode numbers their meaning.
constexpr int kAgeAll = 0;
// Pages of pcLocation.
constexpr int kLocationLocal = 0;
constexpr int kLocationFtp = 1;
// The overwrite mode whose time comparison has settings.
constexpr int kOverwriteOlder = 1;

// What the security-copy settings take into account, one line each.
QString SecCopyText(const TSecSettings &ASettings)
{
    if (ASettings.Selection.Empty())
        return Tr("Ignore");
    QStringList lines;
    if (ASettings.Selection.Contains(TSecSelection::ssDirs))
        lines << GuardedFormat(Tr("%s with prefix \"%s\""), Tr("Directories"), ASettings.DirPrefix);
    if (ASettings.Selection.Contains(TSecSelection::ssFiles))
        lines << GuardedFormat(Tr("Files with suffix \"%s\""), ASettings.FileSuffix);
    return lines.join(QLatin1Char('\n'));
}

// Symbolic links can be made on the file system (unknown: assumed so).
// An option box that becomes unavailable loses its tick.
void SetOptionAvailable(TCheckBoxState &ABox, bool AAvailable)
{
    ABox.SetEnabled(AAvailable);
    if (!AAvailable && ABox.Checked())
        ABox.SetChecked(false);
}

} // namespace

// Gives the screen point at which the small dialogs open, next to the button that was clicked.
// ScreenRectOf is an optional callback; without it, or when it gives an empty rectangle,
// kDefaultPos is used.
QPoint TRestoreDialog::BottomRightOf(const TControlState &AControl) const
{
    const QRect rect = ScreenRectOf ? ScreenRectOf(AControl) : QRect();
    if (rect.isEmpty())
        return kDefaultPos;
    // Built from width and height because QRect::bottomRight lies one pixel inside. A button at
    // (100, 200) of 80 by 24 pixels gives (180, 224), not (179, 223).
    return rect.topLeft() + QPoint(rect.width(), rect.height());
}

// Sets up the window in a fixed order: button groups, texts and ranges, handlers, then the
// defaults. The defaults come last because they go through the same Set and Update methods as the
// user's clicks, and the status is set after them.
void TRestoreDialog::FormCreate()
{
    // The rest of the code ticks the wanted button and does not clear the others of its group, so
    // it depends on these groups being joined first.
    JoinRadioButtons({&rbLocal, &rbFtp});
    JoinRadioButtons({&rbSeparate, &rbZipDir, &rbZipSingle});
    JoinRadioButtons({&rbOrigin, &rbSelected});
    JoinRadioButtons({&rbAgeAll, &rbAgeOlder, &rbAgeNewer, &rbAgeBefore, &rbAgeSince, &rbAgeDate});

    Caption = Tr("Restore files from backup");
    rgOverwrite.SetItems({Tr("all existing files"), Tr("existing files when older"), Tr("no existing files")});
    cbUnit.SetItems({Tr("days"), Tr("weeks"), Tr("months"), Tr("years")});
    edCount.Name = QStringLiteral("edCount");
    edCount.SetMinValue(1);
    edCount.SetMaxValue(999);
    edCount.SetValue(1);
    dtpDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    MaxDate = Today() + 365;
    dtpDate.SetDateTime(Today());
    bbStart.SetCaption(Tr("Show selected files\r\nand start restore"));
    bbPassword.SetHint(Tr("Use fixed password"));
    // The scheduled-task dialog is offered only where it can work.
    bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());

    // Handlers. Radio buttons set in code (FSettingControls) do nothing:
    // the function that set them does the rest.
    rbLocal.OnClick = [this](TControlState &) {
        if (FSettingControls)
            return;
        SetFtpSource(false);
        cbArchBit.SetChecked(false);
        MarkChanged();
    };
    rbFtp.OnClick = [this](TControlState &) {
        if (FSettingControls)
            return;
        SetFtpSource(true);
        // SetFtpSource goes back to local when the user cancels the FTP settings, so RsFtp tells
        // the outcome and the click does not. After a cancel nothing is marked as changed here.
        if (RsFtp) {
            cbArchBit.SetChecked(true);
            MarkChanged();
        }
    };
    for (const auto &[button, mode] : {std::pair{&rbSeparate, kRestSeparate}, {&rbZipDir, kRestZipPerDir},
                                       {&rbZipSingle, kRestSingleZip}})
        button->OnClick = [this, mode](TControlState &) {
            if (!FSettingControls && Visible)
                SetRestMode(mode, false);
        };
    for (TRadioButtonState *button : {&rbOrigin, &rbSelected})
        button->OnClick = [this](TControlState &) {
            if (FSettingControls)
                return;
            // UpdateDestControls switches the destination fields; UpdateControls is needed too
            // because cbJunctions depends on the file system of a selected destination.
            UpdateDestControls();
            UpdateControls();
            MarkChanged();
        };
    for (TRadioButtonState *button : {&rbAgeAll, &rbAgeOlder, &rbAgeNewer, &rbAgeBefore, &rbAgeSince, &rbAgeDate})
        button->OnClick = [this](TControlState &) {
            if (FSettingControls)
                return;
            SetAgeMode(AgeModeFromControls());
            MarkChanged();
        };
    cbUnit.OnChange = [this](TControlState &) {
        // The unit is part of the mode number: with rbAgeOlder ticked, going from days to weeks
        // turns mode 3 into mode 5.
        SetAgeMode(AgeModeFromControls());
        MarkChanged();
    };
    cbSource.OnChange = [this](TControlState &) {
        if (FSettingControls)
            return;
        UpdateControls();
        MarkChanged();
    };
    cbDest.OnChange = [this](TControlState &) {
        if (FSettingControls)
            return;
        UpdateControls();
        MarkChanged();
    };
    rgOverwrite.OnClick = [this](TControlState &) {
        bbTimeCompare.SetEnabled(rgOverwrite.ItemIndex() == kOverwriteOlder);
        MarkChanged();
    };
    for (TCheckBoxState *box : {&cbGz, &cbZip, &cbNoDecrypt, &cbEmptyDirs, &cbArchBit, &cbSync, &cbCreationTime,
                                &cbPermissions, &cbSummary, &cbJunctions, &cbAltStreams})
        box->OnClick = [this](TControlState &) { MarkChanged(); };
    cbSecCopies.OnClick = [this](TControlState &) {
        UpdateSecTexts();
        MarkChanged();
    };
    edCount.OnChange = [this](TControlState &) { MarkChanged(); };
    dtpDate.OnChange = [this](TControlState &) { MarkChanged(); };
    cbSendMail.OnClick = [this](TControlState &) { SendMailClick(); };

    // Pairs each button with the method that handles it. The table takes methods without
    // parameters and result; bbLoad and bbSaveAs are connected separately because LoadTask and
    // SaveTaskAs return a value.
    const std::pair<TButtonState *, void (TRestoreDialog::*)()> buttons[] = {
        {&bbSelSource, &TRestoreDialog::SelSourceClick},   {&bbVolume, &TRestoreDialog::VolumeClick},
        {&bbAccount, &TRestoreDialog::AccountClick},       {&bbFtp, &TRestoreDialog::FtpClick},
        {&bbSelDest, &TRestoreDialog::SelDestClick},       {&bbDriveId, &TRestoreDialog::DriveIdClick},
        {&bbFilter, &TRestoreDialog::FilterClick},         {&bbTimeCompare, &TRestoreDialog::TimeCompareClick},
        {&bbPassword, &TRestoreDialog::PasswordClick},     {&bbSecSettings, &TRestoreDialog::SecSettingsClick},
        {&bbMailEdit, &TRestoreDialog::MailEditClick},     {&bbLogSettings, &TRestoreDialog::LogSettingsClick},
        {&bbShowLog, &TRestoreDialog::ShowLogClick},       {&bbSchedule, &TRestoreDialog::ScheduleClick},
        {&bbVersion, &TRestoreDialog::VersionClick},       {&bbClose, &TRestoreDialog::CloseClick},
        {&bbStart, &TRestoreDialog::StartBtnClick},        {&bbSave, &TRestoreDialog::SaveClick},
    };
    for (const auto &[button, handler] : buttons)
        button->OnClick = [this, handler](TControlState &) { (this->*handler)(); };
    bbLoad.OnClick = [this](TControlState &) { LoadTask(); };
    bbSaveAs.OnClick = [this](TControlState &) { SaveTaskAs(); };

    // The defaults of a new window.
    UserAccount.clear();
    UserPwd.clear();
    RJobName.clear();
    LoadedTask = false;
    RFilter.Reset();
    FFilter.Reset();
    FFilter.SetMode(TFilterMode::fmExclude);
    SetDriveIdent(GetDefaultDriveId());
    const TVlSecCopySettings &sec = VlSettings.SecCopySettings;
    BakSec = TSecSettings();
    // Both sets start with folders and files selected. SyncSec is copied from BakSec below to take
    // over that selection, and then gets its own prefix and suffixes.
    BakSec.Selection = TSecSelections{TSecSelection::ssDirs, TSecSelection::ssFiles};
    BakSec.DirPrefix = sec.BakPrefix;
    BakSec.DirSuffix = sec.BakSuffix;
    BakSec.FileSuffix = sec.BakSuffix;
    SyncSec = BakSec;
    SyncSec.DirPrefix = sec.SyncPrefix;
    SyncSec.DirSuffix = sec.SyncSuffix;
    SyncSec.FileSuffix = sec.SyncSuffix;
    ResetFtpParams(FtpPar);
    ResetMailData(MailData);
    MailMode = TMailMode::mmNone;
    cbGz.SetChecked(true);
    rgOverwrite.SetItemIndex(kOverwriteOlder);
    cbUnit.SetItemIndex(0);
    rbOrigin.SetChecked(true);
    SetFtpSource(false);
    SetRestMode(kRestSeparate, true);
    SetAgeMode(kAgeAll);
    UpdateDestControls();
    UpdateDriveHint();
    UpdateSecTexts();
    UpdateFilterText();
    UpdateLogModeText();
    UpdatePasswordButton();
    // Must stay the last step: the calls above can run handlers that end in MarkChanged, which
    // would leave a fresh window with the status esChanged.
    EditStatus = TEditStatus::esNew;
}

void TRestoreDialog::FormShow()
{
    Visible = true;
    ShowRestMode();
    SetAgeMode(AgeMode);
    UpdateDestControls();
    bbTimeCompare.SetEnabled(rgOverwrite.ItemIndex() == kOverwriteOlder);
    bbStart.SetCaption(Tr("Show selected files\r\nand start restore"));
    UpdateDriveHint();
    UpdateFilterText();
    UpdateLogModeText();
    UpdateSecTexts();
    UpdatePasswordButton();
    bbSave.SetEnabled(false);
}

bool TRestoreDialog::FormCloseQuery()
{
    // Closing puts settings back that a running restore still reads.
    if (RunActive)
        return false;
    return QuerySaveTask() < 2;
}

void TRestoreDialog::FormClose()
{
    if (TShowTextDialog *viewer = ShowTextDialog(); viewer && viewer->Visible())
        viewer->Close();
    // The interactive settings come back after a task file was used.
    if (LoadedTask)
        RestoreSnapshot();
    // Done after the snapshot is back, so both passwords are empty in a closed window whatever the
    // snapshot held. UpdatePasswordButton then has to run, as its tag follows DefPwd.
    CryptPwd.clear();
    DefPwd.clear();
    UpdatePasswordButton();
    EditStatus = TEditStatus::esSaved;
    Visible = false;
}

// Works out from RestMode, RsFtp and the two paths which options can be used. It must run after
// any of these changes; it changes none of them, but it can clear ticks through
// SetOptionAvailable.
void TRestoreDialog::UpdateControls()
{
    const bool separate = RestMode == kRestSeparate;
    const bool local = !RsFtp;
    SourceType = local ? GetFileSystemType(cbSource.Text()) : TFileSystem::fsNotAvail;

    for (TControlState *control :
         {static_cast<TControlState *>(&lbUncompress), static_cast<TControlState *>(&cbGz),
          static_cast<TControlState *>(&cbZip)})
        control->SetVisible(separate);
    cbSync.SetVisible(separate && local);
    // Backups on a server are separate files only.
    rbFtp.SetEnabled(separate);

    // What the backup can hold depends on the file system it lies on.
    const bool localFiles = separate && local;
    SetOptionAvailable(cbCreationTime, localFiles);
    SetOptionAvailable(cbPermissions, localFiles && TTaskHost::KeepsPermissions(SourceType));
    SetOptionAvailable(cbAltStreams, localFiles && TTaskHost::KeepsUserXattrs(SourceType));
    SetOptionAvailable(cbSummary, false);
    // Links are made in the destination: a selected one on a file system
    // without symbolic links can take none.
    const TFileSystem destType =
        rbSelected.Checked() && !cbDest.Text().isEmpty() ? GetFileSystemType(cbDest.Text()) : TFileSystem::fsNotAvail;
    // Unlike the boxes above, this one does not ask for a local source, so separate files from an
    // FTP server can offer it too. While rbOrigin is ticked or cbDest is empty, the type passed on
    // is fsNotAvail.
    SetOptionAvailable(cbJunctions, separate && TTaskHost::KeepsSymLinks(destType));

    // Hidden, not disabled through SetOptionAvailable, so the settings in these controls survive a
    // change to FTP or zip and back.
    cbNoDecrypt.SetVisible(localFiles);
    gbSecCopies.SetVisible(localFiles);
}

void TRestoreDialog::UpdateDestControls()
{
    const bool origin = rbOrigin.Checked();
    cbDest.SetEnabled(!origin);
    bbSelDest.SetEnabled(!origin);
    bbDriveId.SetEnabled(origin);
}

// Takes over a new backup form. AInitial suppresses the change mark for defaults; LoadingTask
// suppresses the steps below that would ask the user or pick the destination.
void TRestoreDialog::SetRestMode(int AMode, bool AInitial)
{
    // Numbers outside the known range fall back to separate files. ShowRestMode uses RestMode as
    // an array index, so this check must come before it.
    RestMode = AMode < kRestSeparate || AMode > kRestSingleZip ? kRestSeparate : AMode;
    ShowRestMode();
    // The user's change to a zip form restores into a chosen folder; a
    // task being put in place keeps its "Source directory".
    if (RestMode != kRestSeparate && !LoadingTask) {
        rbSelected.SetChecked(true);
        UpdateDestControls();
    }
    // A zip form needs an archive as its source. If the user cancels the file dialog the source is
    // emptied, but the chosen form stays.
    if (RestMode != kRestSeparate && !IsZipFile(cbSource.Text()) && !LoadingTask)
        SelSourceClick();
    if (!AInitial)
        MarkChanged();
}

void TRestoreDialog::ShowRestMode()
{
    {
        // The guard keeps the radio and source handlers quiet, as they would call back into the
        // mode and update methods. The block ends before the two updates below, which do that work
        // once.
        const TFlagGuard setting(FSettingControls);
        TRadioButtonState *const forms[] = {&rbSeparate, &rbZipDir, &rbZipSingle};
        // Indexed by the mode, so the order of the buttons must match the values of the kRest
        // constants, starting at 0.
        forms[RestMode]->SetChecked(true);
        const bool folders = RestMode != kRestSingleZip;
        for (TControlState *control : {static_cast<TControlState *>(&rbOrigin),
                                       static_cast<TControlState *>(&rbSelected),
                                       static_cast<TControlState *>(&bbDriveId), &lbDriveNote})
            control->SetVisible(folders);
        if (RestMode == kRestSingleZip) {
            // One archive has no source folders to go back to.
            rbSelected.SetChecked(true);
        } else if (RestMode == kRestSeparate) {
            // Separate files lie in a folder: an archive's path gives its
            // folder (a folder whose name has a dot stays as it is).
            const QString location = cbSource.Text();
            // The tests run from cheap to costly: a path without an extension or with a trailing
            // slash needs no look at the disk. So /data/set.zip becomes its folder /data, while an
            // existing folder /data/v1.2 is kept.
            if (!ExtensionOf(location).isEmpty() && !location.endsWith(QLatin1Char('/'))
                && !XlDirectoryExists(ResolvedVolumePath(location, false), true))
                cbSource.SetText(ParentDirectory(location));
        }
    }
    UpdateDestControls();
    // Must follow the change of cbSource, because UpdateControls reads the file system type from
    // that text.
    UpdateControls();
}

void TRestoreDialog::SetFtpSource(bool AFtp)
{
    // The settings are asked for when the user chooses FTP, not while the window is hidden or a
    // task is being loaded. Cancelling turns the request into a local source.
    if (AFtp && Visible && !LoadingTask && !EditFtpSettings(FtpPar, false, 0))
        AFtp = false;
    RsFtp = AFtp;
    {
        const TFlagGuard setting(FSettingControls);
        (AFtp ? rbFtp : rbLocal).SetChecked(true);
    }
    if (AFtp)
        edFtp.SetText(FtpDestinationUrl(FtpPar));
    // The counterpart of rbFtp in UpdateControls: FTP blocks the zip forms and a zip form blocks
    // FTP, so the user cannot combine the two.
    rbZipDir.SetEnabled(!AFtp);
    rbZipSingle.SetEnabled(!AFtp);
    pcLocation.SetActivePage(AFtp ? kLocationFtp : kLocationLocal);
    UpdateControls();
}

int TRestoreDialog::AgeModeFromControls() const
{
    return AgeModeOf(rbAgeOlder, rbAgeNewer, rbAgeBefore, rbAgeSince, rbAgeDate, cbUnit);
}

void TRestoreDialog::SetAgeMode(int AMode)
{
    // The returned mode is stored, not the given one, because ShowAgeMode turns a number outside 0
    // to 11 into 0. FSettingControls is handed over so that the button ticked there does not run
    // its handler.
    AgeMode = ShowAgeMode(AMode,
                          {rbAgeAll, rbAgeOlder, rbAgeNewer, rbAgeBefore, rbAgeSince, rbAgeDate, pcAge, tsAgePeriod,
                           tsAgeDate, edCount, cbUnit},
                          FSettingControls);
}

void TRestoreDialog::UpdateSecTexts()
{
    // Switching the option off leaves BakSec and SyncSec alone, so their texts come back when it
    // is ticked again.
    const bool on = cbSecCopies.Checked();
    for (TControlState *control : {static_cast<TControlState *>(&bbSecSettings),
                                   static_cast<TControlState *>(&lbBakSec), static_cast<TControlState *>(&lbSyncSec)})
        control->SetEnabled(on);
    lbBakSec.SetText(on ? SecCopyText(BakSec) : Tr("Disabled"));
    lbSyncSec.SetText(on ? SecCopyText(SyncSec) : Tr("Disabled"));
}

void TRestoreDialog::UpdateFilterText()
{
    edFilter.SetText(TaskFilterText(RFilter));
    // The filter's parts are joined by |; the hint shows one part per line, so *.doc|*.txt becomes
    // two lines. The text is copied first because replace works in place.
    edFilter.SetHint(RFilter.Mode() == TFilterMode::fmOff
                         ? QString()
                         : QString(RFilter.GetFilter()).replace(QLatin1Char('|'), QLatin1Char('\n')));
}

void TRestoreDialog::UpdateLogModeText()
{
    lbLogMode.SetText(LogModeText(uint8_t(ProtMode)));
}

void TRestoreDialog::UpdatePasswordButton()
{
    // The tag is 1 while a fixed password is set, else 0. It does not follow DefPwd by itself, so
    // this method has to be called after a change of it, as PasswordClick and FormClose do.
    bbPassword.SetTag(DefPwd.isEmpty() ? 0 : 1);
    if (OnPasswordChanged)
        OnPasswordChanged();
}

void TRestoreDialog::UpdateDriveHint()
{
    bbDriveId.SetHint(GuardedFormat(Tr("Drive identifier = %s"), DriveIdent));
}

void TRestoreDialog::MarkChanged()
{
    // A task being read sets its status when it is complete.
    if (LoadingTask)
        return;
    EditStatus = TEditStatus::esChanged;
    bbSave.SetEnabled(true);
}

// ---- Buttons ----

void TRestoreDialog::SelSourceClick()
{
    QString location = PathBeforePlaceHolder(cbSource.Text());
    QString label;
    // labelForm steers the rest: 2 means that the location does not serve as a starting folder, 1
    // that the choice is turned back into a path with the volume label at the end.
    const int labelForm = ResolveVolumeLabelPath(location, label, true);
    QString choice;
    if (RestMode != kRestSeparate) {
        TOpenFileRequest request;
        request.Title = RestMode == kRestZipPerDir ? Tr("Select zip archive in root folder for restore")
                                                   : Tr("Select zip archive for restore");
        request.Filter = Tr("Zip archives|*.zip|all|*.*");
        if (labelForm == 2 || location.isEmpty())
            // No location to start from: where the last one was chosen,
            // else the documents; never the bare root.
            request.InitialDir = NearestExistingFolder(LastSource, TaskDocumentsFolder());
        else if (!ExtensionOf(location).isEmpty() && !location.endsWith(QLatin1Char('/'))) {
            request.InitialDir = ParentDirectory(location);
            request.FileName = LastPathElement(location);
        } else
            request.InitialDir = location;
        if (!ValueDialogViews().OpenFile(request, choice) || choice.isEmpty()) {
            // Without an archive the location names nothing to restore.
            cbSource.SetText(QString());
            return;
        }
    } else {
        const QString documents = TaskDocumentsFolder();
        choice = labelForm == 2 ? documents : ExistingParentDir(location, documents);
        if (!SelectDirectoryEx(Tr("Select directory from which to restore files"), true, true, true, documents,
                               choice))
            return;
        choice = WithoutTrailingDelimiter(choice);
    }
    if (labelForm == 1)
        choice = KeepVolumeLabelForm(choice, location, label);
    // Kept for the next zip selection, which starts at the nearest existing folder of this path
    // when cbSource gives no starting point.
    LastSource = choice;
    cbSource.AddItem(choice);
    cbSource.SetText(choice);
}

void TRestoreDialog::VolumeClick()
{
    const QString path = ToggleVolumeLabelPath(cbSource.Text());
    if (!path.isEmpty())
        cbSource.SetText(path);
}

void TRestoreDialog::AccountClick()
{
    if (EditTaskAccount(Tr("Restore files"), cbSource.Text(), UserAccount, UserPwd))
        MarkChanged();
}

void TRestoreDialog::FtpClick()
{
    if (!EditFtpSettings(FtpPar, false, 0))
        return;
    edFtp.SetText(FtpDestinationUrl(FtpPar));
    MarkChanged();
}

void TRestoreDialog::SelDestClick()
{
    const QString documents = TaskDocumentsFolder();
    QString dir = ExistingParentDir(PathBeforePlaceHolder(cbDest.Text()), documents);
    if (!SelectDirectoryEx(Tr("Select directory to which to restore files"), true, false, true, documents, dir))
        return;
    dir = WithoutTrailingDelimiter(dir);
    cbDest.AddItem(dir);
    cbDest.SetText(dir);
}

void TRestoreDialog::DriveIdClick()
{
    QString mask = DriveIdent;
    if (!EnterDriveIdent(BottomRightOf(bbDriveId), mask))
        return;
    SetDriveIdent(mask);
    MarkChanged();
}

void TRestoreDialog::FilterClick()
{
    if (!EditFilterAt(BottomRightOf(bbFilter), Tr("Filter for filenames"), Tr("Restore files"), true, true, RFilter))
        return;
    UpdateFilterText();
    MarkChanged();
}

void TRestoreDialog::TimeCompareClick()
{
    if (EditTimeDifference(BottomRightOf(bbTimeCompare), DeltaTime, DstIgnore))
        MarkChanged();
}

void TRestoreDialog::PasswordClick()
{
    QString password = DefPwd;
    if (!EnterNewPasswordAt(BottomRightOf(bbPassword), Tr("Use fixed password"), password, true, true,
                            VlSettings.OtherSettings.MinPwdLength))
        return;
    DefPwd = password;
    UpdatePasswordButton();
    MarkChanged();
}

void TRestoreDialog::SecSettingsClick()
{
    // Both sets are edited as copies, so a cancel leaves them untouched and an accepted edit
    // replaces them together.
    TSecSettings bak = BakSec;
    TSecSettings sync = SyncSec;
    if (!EditRestBakSettings(TAction::taRestore, Tr("Take security copies into account on restore"), bak, sync,
                             BuJobName))
        return;
    BakSec = bak;
    SyncSec = sync;
    UpdateSecTexts();
    MarkChanged();
}

bool TRestoreDialog::RunMailDialog()
{
    return EditTaskMail(Tr("Restore task"), RJobName, MailData, MailMode);
}

void TRestoreDialog::SendMailClick()
{
    // The box and MailMode are settled in there, including taking the tick back when the dialog is
    // cancelled; the return value tells whether the user caused the change.
    if (SendMailBoxClicked(cbSendMail, MailMode, [this] { return RunMailDialog(); }))
        MarkChanged();
}

void TRestoreDialog::MailEditClick()
{
    if (!RunMailDialog())
        return;
    // The dialog can end with mmNone, so the tick follows the mode. SendMailBoxClicked ignores a
    // change that does not come from the user, so the dialog is not opened again.
    cbSendMail.SetChecked(MailMode != TMailMode::mmNone);
    MarkChanged();
}

void TRestoreDialog::LogSettingsClick()
{
    if (!EditTaskLog(BottomRightOf(bbLogSettings), TLogKind::lkRestore, LoadedTask, ProtMode, TaskLogName))
        return;
    UpdateLogModeText();
    MarkChanged();
}

void TRestoreDialog::ShowLogClick()
{
    if (!BuForm.ShowProt(ExpandTaskLogNameAbs(TaskLogName, RJobName, true), true))
        ShowInfoBox(Tr("No log available!"), 0);
}

void TRestoreDialog::ScheduleClick()
{
    // The user either loads another task or saves the current settings. A loaded task with a name
    // is saved to its own file; everything else goes through SaveTaskAs.
    const bool haveFile = TaskFileForSchedule(
        BottomRightOf(bbSchedule), [this] { return LoadTask(); },
        [this] { return LoadedTask && !RJobName.isEmpty() ? SaveTaskFile(RJobName) : SaveTaskAs(); });
    if (haveFile && !RJobName.isEmpty() && OnNewScheduledTask)
        OnNewScheduledTask(RJobName);
}

void TRestoreDialog::VersionClick()
{
    BuMainForm().ShowVersionInfo();
}

void TRestoreDialog::CloseClick()
{
    if (OnCloseWindow)
        OnCloseWindow();
}

void TRestoreDialog::HelpKey()
{
    ShowHelpTopic(THelpTopic::htRestore);
}

} // namespace vl
