// The verify window's control rules: verify mode, location kind, age
// choice, edit state, and the window's own settings kept while a task file
// is loaded.
#include "tasks/VerifyDialog.h"

#include "tasks/TaskFileCommon.h"

#include "backup/editor/AccountDialog.h"
#include "backup/host/TaskHost.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/model/FtpSettings.h"
#include "backup/editor/LogDialog.h"
#include "backup/editor/MailDialog.h"
#include "backup/model/MailSettings.h"
#include "backup/run/MainServices.h"
#include "backup/editor/SecCopyDialogs.h"
#include "core/Destinations.h"
#include "core/FileSearch.h"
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
#include "ui/TextViewer.h"
#include "ui/ValueDialogViews.h"
#include "ui/WindowMemory.h"

#include <algorithm>

namespace vl {

namespace {

// The age mode a new window starts with; FormCreate hands it to SetAgeMode.
constexpr int kAgeAll = 0;
// Pages of pcLocation.
constexpr int kLocationLocal = 0;
constexpr int kLocationFtp = 1;

// Start values for one kind of security copy. ASuffix goes to both folders and files, while
// APrefix goes to folders alone. Both kinds are selected, because a verification leaves both out.
TSecSettings DefaultSecSettings(const QString &APrefix, const QString &ASuffix)
{
    TSecSettings s;
    s.Selection = TSecSelections{TSecSelection::ssDirs, TSecSelection::ssFiles};
    s.DirPrefix = APrefix;
    s.DirSuffix = ASuffix;
    s.FileSuffix = ASuffix;
    return s;
}

} // namespace

// Only hands the host to the base. Control values and handlers come from FormCreate, which has to
// run before the window is shown.
TVerifyDialog::TVerifyDialog(TTaskHost &ABackupForm) : TTaskKindFrame(ABackupForm) {}

TVerifyDialog::~TVerifyDialog()
{
    // The window's last settings stay for the next program run.
    try {
        // An exception that left a destructor would end the program, so a failed write is dropped
        // and costs no more than this session's settings.
        SaveToIni();
    } catch (...) {
    }
}

// Sets up the groups, then ranges and handlers, then the start values. The edit state is written
// last, so that nothing done on the way leaves a new window marked as changed.
void TVerifyDialog::FormCreate()
{
    // Four separate groups. The code elsewhere only checks the new button of a group and relies on
    // the joining to clear the others.
    JoinRadioButtons({&rbSeparate, &rbZipDir, &rbZipSingle});
    JoinRadioButtons({&rbLocal, &rbFtp});
    JoinRadioButtons({&rbtOrigin, &rbtSelect});
    JoinRadioButtons({&rbAgeAll, &rbAgeNewer, &rbAgeSince, &rbAgeOlder, &rbAgeBefore, &rbAgeDate});

    Caption = WindowCaption(Tr("Verify backed-up files"), QString());
    cbUnit.SetItems({Tr("days"), Tr("weeks"), Tr("months"), Tr("years")});
    cbUnit.SetItemIndex(0);
    reCount.Name = QStringLiteral("reCount");
    reCount.SetMinValue(1);
    reCount.SetMaxValue(999);
    reCount.SetValue(1);
    dpDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    // One year ahead of the day on which the window is created.
    MaxDate = Today() + 365;
    dpDate.SetDateTime(Today());
    UnpackCB.SetChecked(true);
    // The scheduled-task dialog is offered only where it can work.
    bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());

    // Handlers. Radio buttons set in code (FSettingControls) do nothing:
    // the function that set them does the rest.
    for (const auto &[button, mode] : {std::pair{&rbSeparate, kVerifySeparate}, {&rbZipDir, kVerifyZipPerDir},
                                       {&rbZipSingle, kVerifySingleZip}})
        button->OnClick = [this, mode](TControlState &) {
            if (!FSettingControls)
                SetVerifyMode(mode, false);
        };
    for (const auto &[button, ftp] : {std::pair{&rbLocal, false}, {&rbFtp, true}})
        button->OnClick = [this, ftp](TControlState &) {
            if (FSettingControls)
                return;
            // SetFtpSource returns the source really in force, which is local again if the FTP
            // dialog was cancelled. Example: from local, a cancelled click on rbFtp gives false
            // before and false after, so the task doesn't count as changed.
            const bool before = VfFtp;
            if (SetFtpSource(ftp) != before)
                SetEditStatus(TEditStatus::esChanged);
        };
    for (TRadioButtonState *button : {&rbtOrigin, &rbtSelect})
        button->OnClick = [this](TControlState &) {
            if (FSettingControls)
                return;
            UpdateCompareControls();
            SetEditStatus(TEditStatus::esChanged);
        };
    for (TRadioButtonState *button : {&rbAgeAll, &rbAgeNewer, &rbAgeSince, &rbAgeOlder, &rbAgeBefore, &rbAgeDate})
        button->OnClick = [this, button](TControlState &) {
            if (FSettingControls)
                return;
            // A period choice starts with days.
            if (button == &rbAgeOlder || button == &rbAgeNewer)
                cbUnit.SetItemIndex(0);
            SetAgeMode(AgeModeFromControls(), false);
        };
    // The unit is part of the age mode: AgeModeOf reads cbUnit together with the buttons, so
    // another unit can mean another mode.
    cbUnit.OnChange = [this](TControlState &) { SetAgeMode(AgeModeFromControls(), false); };
    for (THistoryCombo *combo : {&cbSource, &cbDest})
        combo->OnChange = [this](TControlState &) {
            if (!FSettingControls)
                SetEditStatus(TEditStatus::esChanged);
        };
    // These handlers don't look at FSettingControls; while a task is being loaded, SetEditStatus
    // itself ignores the change.
    reCount.OnChange = [this](TControlState &) { SetEditStatus(TEditStatus::esChanged); };
    dpDate.OnChange = [this](TControlState &) { SetEditStatus(TEditStatus::esChanged); };
    for (TCheckBoxState *box : {&UnpackCB, &cbDecrypt})
        box->OnClick = [this](TControlState &) { SetEditStatus(TEditStatus::esChanged); };
    cbSendMail.OnClick = [this](TControlState &) { SendMailClick(); };

    // Plain commands without a result. OpenTask and SaveTaskAs give a result that ScheduleClick
    // uses, so they don't fit this table of void methods and are connected below, as is bbStart
    // with its extra step.
    const std::pair<TButtonState *, void (TVerifyDialog::*)()> buttons[] = {
        {&bbSelSource, &TVerifyDialog::SelSourceClick},     {&bbVolume, &TVerifyDialog::VolumeClick},
        {&bbAccount, &TVerifyDialog::AccountClick},         {&bbFtp, &TVerifyDialog::FtpClick},
        {&bbSelDest, &TVerifyDialog::SelDestClick},         {&bbDriveId, &TVerifyDialog::DriveIdClick},
        {&bbSecSettings, &TVerifyDialog::SecSettingsClick}, {&bbFilter, &TVerifyDialog::FilterClick},
        {&bbLogSettings, &TVerifyDialog::LogSettingsClick}, {&bbShowLog, &TVerifyDialog::ShowLogClick},
        {&bbMailEdit, &TVerifyDialog::MailEditClick},       {&bbPassword, &TVerifyDialog::PasswordClick},
        {&bbSchedule, &TVerifyDialog::ScheduleClick},       {&bbVersion, &TVerifyDialog::VersionClick},
        {&bbClose, &TVerifyDialog::CloseClick},             {&bbSave, &TVerifyDialog::SaveClick},
    };
    for (const auto &[button, handler] : buttons)
        button->OnClick = [this, handler](TControlState &) { (this->*handler)(); };
    bbStart.OnClick = [this](TControlState &) {
        bbtStartClick();
        // However the run ended, the commands come back.
        UpdateRunState();
    };
    bbLoad.OnClick = [this](TControlState &) { OpenTask(); };
    bbSaveAs.OnClick = [this](TControlState &) { SaveTaskAs(); };

    // The state behind the controls comes first, because the Set and Update calls further down
    // read it to fill texts and switch controls.
    RFilter.Reset();
    FFilter.Reset();
    FFilter.SetMode(TFilterMode::fmExclude);
    DefPwd.clear();
    UserAccount.clear();
    UserPwd.clear();
    ProtMode = 0;
    SetDriveIdent(GetDefaultDriveId());
    const TVlSecCopySettings &sec = VlSettings.SecCopySettings;
    BakSec = DefaultSecSettings(sec.BakPrefix, sec.BakSuffix);
    SyncSec = DefaultSecSettings(sec.SyncPrefix, sec.SyncSuffix);
    LastSource = WithTrailingDelimiter(DocumentsDirectory());
    ResetFtpParams(FtpPar);
    ResetMailData(MailData);
    MailMode = TMailMode::mmNone;
    VfAction = 0;
    // The source goes before the mode, since ShowVerifyMode reads VfFtp to show the group of
    // security copies. Neither call can open a dialog: one is given false, the other is marked as
    // initial.
    SetFtpSource(false);
    SetVerifyMode(kVerifySeparate, true);
    SetOrigin(true);
    SetAgeMode(kAgeAll, true);
    UpdateSecTexts();
    UpdateFilterText();
    UpdateLogModeText();
    UpdatePasswordButton();
    // Assigned directly, over whatever state the calls above left behind.
    EditStatus = TEditStatus::esNew;
    bbSave.SetEnabled(false);
}

// Place for a dialog beside a control. Without a ScreenRectOf callback, or with an empty
// rectangle, it is kDefaultPos. The point lies just outside the control: left 100 and width 80
// give 180, where QRect::topRight would give 179.
QPoint TVerifyDialog::TopRightOf(const TControlState &AControl) const
{
    const QRect rect = ScreenRectOf ? ScreenRectOf(AControl) : QRect();
    return rect.isEmpty() ? kDefaultPos : rect.topLeft() + QPoint(rect.width(), 0);
}

QPoint TVerifyDialog::TopLeftOf(const TControlState &AControl) const
{
    const QRect rect = ScreenRectOf ? ScreenRectOf(AControl) : QRect();
    return rect.isEmpty() ? kDefaultPos : rect.topLeft();
}

// Shows the stored state again without changing it. ShowVerifyMode is used instead of
// SetVerifyMode, and the age is set with ANoChange, so opening the window neither asks for an
// archive nor marks the task as changed.
void TVerifyDialog::FormShow()
{
    // From here on SetFtpSource and SetVerifyMode may ask the user, as both test Visible first.
    Visible = true;
    ShowVerifyMode();
    SetAgeMode(AgeMode, true);
    UpdateCompareControls();
    UpdateDriveHint();
    UpdateFilterText();
    UpdateLogModeText();
    UpdateSecTexts();
    UpdatePasswordButton();
    UpdateRunState();
}

bool TVerifyDialog::FormCloseQuery()
{
    // Closing puts settings back that a running verification still reads.
    if (RunActive)
        return false;
    // Results of 2 and above keep the window open; 0 and 1 let it close.
    return ConfirmSaveChanges() < 2;
}

void TVerifyDialog::FormClose()
{
    if (TShowTextDialog *viewer = ShowTextDialog(); viewer && viewer->Visible())
        viewer->Close();
    // The window's own settings come back after a task file was used
    // (with the controls of their verify mode).
    if (LoadedTask)
        RestoreOptions();
    // Done at every close, with or without a loaded task, so that neither password is still there
    // when the window opens again.
    DefPwd.clear();
    CryptPwd.clear();
    UpdatePasswordButton();
    // Comes after the settings are put back, so the next opening doesn't begin with unsaved
    // changes.
    SetEditStatus(TEditStatus::esSaved);
    Visible = false;
}

void TVerifyDialog::UpdateCompareControls()
{
    UpdateRunState();
}

// The one place that decides which controls can be used. It works out the whole table from the
// current state on each call, so it can be called after any change of mode, source, compare kind,
// edit state or run state.
void TVerifyDialog::UpdateRunState()
{
    const bool on = !RunActive;
    const bool separate = VerifyMode == kVerifySeparate;
    const bool origin = rbtOrigin.Checked();
    // FTP and the zip modes shut each other out: with VfFtp set both zip buttons are off, and in a
    // zip mode rbFtp is off. In the same way the compare kind enables either bbDriveId or cbDest
    // with its button, not both.
    const struct {
        TControlState &Control;
        bool Enabled;
    } rules[] = {
        {rbSeparate, true},
        {rbZipDir, !VfFtp},
        {rbZipSingle, !VfFtp},
        {rbLocal, true},
        {rbFtp, separate},
        {cbSource, true},
        {bbVolume, true},
        {bbAccount, true},
        {bbSelSource, true},
        {bbFtp, true},
        {rbtOrigin, true},
        {rbtSelect, true},
        {bbDriveId, origin},
        {cbDest, !origin},
        {bbSelDest, !origin},
        {UnpackCB, true},
        {cbDecrypt, true},
        {bbSecSettings, true},
        {rbAgeAll, true},
        {rbAgeNewer, true},
        {rbAgeSince, true},
        {rbAgeOlder, true},
        {rbAgeBefore, true},
        {rbAgeDate, true},
        {reCount, true},
        {cbUnit, true},
        {dpDate, true},
        {bbFilter, true},
        {bbLogSettings, true},
        {bbShowLog, true},
        {cbSendMail, true},
        {bbMailEdit, true},
        {bbLoad, true},
        {bbSave, EditStatus == TEditStatus::esChanged},
        {bbSaveAs, true},
        {bbSchedule, BuMainForm().TaskSchedulerAvailable()},
        {bbPassword, true},
        {bbStart, true},
        {bbClose, true},
        {bbVersion, true},
    };
    // During a run the first operand is false, which switches off everything in the table,
    // whatever its own rule says.
    for (const auto &rule : rules)
        rule.Control.SetEnabled(on && rule.Enabled);
}

// Brings the controls in line with VerifyMode without touching the edit state, so FormShow can use
// it as well as SetVerifyMode.
void TVerifyDialog::ShowVerifyMode()
{
    const bool separate = VerifyMode == kVerifySeparate;
    {
        // Keeps the click handlers quiet while buttons are checked here; otherwise checking a mode
        // button would lead back into SetVerifyMode.
        const TFlagGuard setting(FSettingControls);
        TRadioButtonState *const modes[] = {&rbSeparate, &rbZipDir, &rbZipSingle};
        // VerifyMode is the index, so the array must keep the order of the mode constants.
        // SetVerifyMode holds the value within that range.
        modes[VerifyMode]->SetChecked(true);
        const bool folders = VerifyMode != kVerifySingleZip;
        for (TControlState *control : {static_cast<TControlState *>(&rbtOrigin),
                                       static_cast<TControlState *>(&rbtSelect),
                                       static_cast<TControlState *>(&bbDriveId), &lbDriveNote})
            control->SetVisible(folders);
        UnpackCB.SetVisible(separate);
        cbDecrypt.SetVisible(separate);
        // Archives are never decrypted file by file.
        if (!separate)
            cbDecrypt.SetChecked(false);
        // SetFtpSource applies the same rule when the source changes, so the two must stay alike.
        gbSecCopies.SetVisible(separate && !VfFtp);
        // Tag 0 stands for choosing a folder and 1 for choosing an archive, matching the two
        // branches of SelSourceClick.
        bbSelSource.SetTag(separate ? 0 : 1);
        // One archive has no source folders to compare with.
        if (VerifyMode == kVerifySingleZip)
            rbtSelect.SetChecked(true);
    }
    UpdateCompareControls();
}

// Changes the mode and all that depends on it. AInitial is for values put in by code: no archive
// is asked for and the task isn't marked as changed.
void TVerifyDialog::SetVerifyMode(int AMode, bool AInitial)
{
    // A value outside the range, such as kVerifySingleZip + 1 from stored settings, becomes
    // separate files, so the array index in ShowVerifyMode stays valid.
    VerifyMode = AMode < kVerifySeparate || AMode > kVerifySingleZip ? kVerifySeparate : AMode;
    const bool separate = VerifyMode == kVerifySeparate;
    ShowVerifyMode();
    {
        const TFlagGuard setting(FSettingControls);
        // Archives per folder have no source folders of their own either;
        // a task being put in place keeps its compare kind.
        if (!separate && !LoadingTask)
            rbtSelect.SetChecked(true);
        if (separate) {
            // Separate files lie in a folder: an archive's path gives its
            // folder (a folder whose name has a dot stays as it is). A task
            // being read cannot ask the disk: its backup may be on a drive
            // not mounted now, so only a zip name is cut there.
            const QString location = cbSource.Text();
            const bool archive = LoadingTask ? IsZipFile(location)
                                             : !XlDirectoryExists(ResolvedVolumePath(location, false), true);
            // Example: "/bak/photos.zip" gives "/bak", while "/bak/photos" has no extension and
            // stays. During loading "/bak/photos.old" stays too, because its name isn't a zip
            // name. A final slash marks a folder in either case.
            if (!ExtensionOf(location).isEmpty() && !location.endsWith(QLatin1Char('/')) && archive)
                cbSource.SetText(ParentDirectory(location));
        }
    }
    // Needed again, because rbtSelect may have been checked since ShowVerifyMode and the rules for
    // cbDest and bbDriveId read the compare kind.
    UpdateCompareControls();
    // The user's change to a zip mode needs an archive: chosen at once
    // unless the location names one.
    if (!separate && !AInitial && Visible && !LoadingTask
        && !XlFileExists(ResolvedVolumePath(cbSource.Text(), false), true))
        SelSourceClick();
    // Also reached when the archive choice was cancelled, since the mode itself has changed.
    if (!AInitial)
        SetEditStatus(TEditStatus::esChanged);
}

// Switches between local and FTP and returns the source that is really in force. A cancelled FTP
// dialog always ends in local, even if FTP was set before, so callers must use the result and not
// their argument.
bool TVerifyDialog::SetFtpSource(bool AFtp)
{
    // Only a shown window asks; a task being loaded brings its settings.
    const bool cancelled = AFtp && Visible && !LoadingTask && !EditFtpSettings(FtpPar, false, 0);
    VfFtp = AFtp && !cancelled;
    {
        const TFlagGuard setting(FSettingControls);
        (VfFtp ? rbFtp : rbLocal).SetChecked(true);
    }
    if (VfFtp)
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
    pcLocation.SetActivePage(VfFtp ? kLocationFtp : kLocationLocal);
    gbSecCopies.SetVisible(!VfFtp && VerifyMode == kVerifySeparate);
    // The zip buttons depend on VfFtp, so the rules are worked out again.
    UpdateRunState();
    return VfFtp;
}

int TVerifyDialog::AgeModeFromControls() const
{
    return AgeModeOf(rbAgeOlder, rbAgeNewer, rbAgeBefore, rbAgeSince, rbAgeDate, cbUnit);
}

// Stores the mode that ShowAgeMode returns, not AMode itself. ANoChange is for showing or
// restoring a mode without marking the task as changed.
void TVerifyDialog::SetAgeMode(int AMode, bool ANoChange)
{
    AgeMode = ShowAgeMode(AMode,
                          {rbAgeAll, rbAgeOlder, rbAgeNewer, rbAgeBefore, rbAgeSince, rbAgeDate, pcAge, tsAgePeriod,
                           tsAgeDate, reCount, cbUnit},
                          FSettingControls);
    if (!ANoChange)
        SetEditStatus(TEditStatus::esChanged);
}

// Only esChanged is held back during loading; the other states pass, so the loading code can set
// its final state while LoadingTask is still on.
void TVerifyDialog::SetEditStatus(TEditStatus AStatus)
{
    // A task being read sets its status when it is complete.
    if (LoadingTask && AStatus == TEditStatus::esChanged)
        return;
    EditStatus = AStatus;
    // The same rule stands in the table of UpdateRunState; if they differed, the button would
    // depend on which ran last.
    bbSave.SetEnabled(AStatus == TEditStatus::esChanged && !RunActive);
}

void TVerifyDialog::UpdateSecTexts()
{
    lbBakSec.SetText(SecCopyChoiceText(BakSec));
    lbSyncSec.SetText(SecCopyChoiceText(SyncSec));
}

void TVerifyDialog::UpdateFilterText()
{
    lbFilter.SetText(TaskFilterText(RFilter));
}

void TVerifyDialog::UpdateLogModeText()
{
    // The cast keeps only the low eight bits, so the mode has to lie between 0 and 255.
    lbLogMode.SetText(LogModeText(uint8_t(ProtMode)));
}

// To be called after every change of DefPwd. Tag 1 means that a fixed password is set, 0 that
// there is none, and the optional callback lets others follow.
void TVerifyDialog::UpdatePasswordButton()
{
    bbPassword.SetTag(DefPwd.isEmpty() ? 0 : 1);
    if (OnPasswordChanged)
        OnPasswordChanged();
}

void TVerifyDialog::UpdateDriveHint()
{
    bbDriveId.SetHint(GuardedFormat(Tr("Drive identifier = %s"), DriveIdent));
}

// ---- The window's own settings around a loaded task ----

void TVerifyDialog::SaveOptions()
{
    // A reference, so the values go straight into VOptions. The fixed password and the mail mode
    // are not stored; RestoreOptions resets both.
    TVOptions &o = VOptions;
    o.Source = cbSource.Text();
    o.ZBase = ZipBase;
    o.Dest = cbDest.Text();
    o.BuMode = VerifyMode;
    o.RAMode = AgeMode;
    // The field is limited to 1 to 999, so the conversion loses nothing.
    o.TmCount = int32_t(reCount.Value());
    o.Date = dpDate.DateTime();
    o.Org = rbtOrigin.Checked();
    o.UnPack = UnpackCB.Checked();
    o.Decrypt = cbDecrypt.Checked();
    o.Bak = BakSec;
    o.Sync = SyncSec;
    o.RegExp = RFilter.Regular();
    o.FilterMode = RFilter.Mode();
    o.FilterString = RFilter.GetFilter();
    o.DrvId = DriveIdent;
    o.PMode = ProtMode;
    o.FFtpPar = FtpPar;
    o.Ftp = VfFtp;
}

// The counterpart of SaveOptions. Plain values come first, then source, mode, compare kind and
// age, whose functions switch the controls, and at the end the texts made from them.
void TVerifyDialog::RestoreOptions()
{
    // Works on a copy, so nothing the calls below do to VOptions can alter values still to be
    // restored.
    const TVOptions o = VOptions;
    // With this flag on, the calls below neither mark the task as changed nor open a dialog, and
    // SetVerifyMode doesn't look at the disk for the location.
    const TFlagGuard loading(LoadingTask);
    SetTaskCaption(QString());
    SetSourceText(o.Source, false);
    ZipBase = o.ZBase;
    SetDestText(o.Dest, false);
    reCount.SetValue(o.TmCount);
    dpDate.SetDateTime(o.Date);
    UnpackCB.SetChecked(o.UnPack);
    cbDecrypt.SetChecked(o.Decrypt);
    BakSec = o.Bak;
    SyncSec = o.Sync;
    // Verifications leave both kinds of security copies out.
    BakSec.Selection = SyncSec.Selection = TSecSelections{TSecSelection::ssDirs, TSecSelection::ssFiles};
    SetNameFilter(o.RegExp, int(o.FilterMode), o.FilterString);
    SetDriveIdent(o.DrvId);
    ProtMode = o.PMode;
    FtpPar = o.FFtpPar;
    DefPwd.clear();
    MailMode = TMailMode::mmNone;
    cbSendMail.SetChecked(false);
    LoadedTask = false;
    // A task on a server leaves the window's own location as it was.
    SetFtpSource(o.Ftp);
    SetVerifyMode(o.BuMode, true);
    // Comes after the mode. For a single archive SetVerifyMode has already chosen rbtSelect, and
    // the stored compare kind must not undo that.
    if (o.BuMode != kVerifySingleZip)
        SetOrigin(o.Org);
    SetAgeMode(o.RAMode, true);
    UpdateFilterText();
    UpdateSecTexts();
    UpdateLogModeText();
    UpdatePasswordButton();
}

// ---- Buttons ----

bool TVerifyDialog::IsArchivePattern(const QString &ALocation)
{
    // Only the last element counts: "/bak/set*.zip" is a pattern, "/b*k/set.zip" is not.
    const QString name = LastPathElement(ALocation);
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// Goes through all matches and keeps the one written last; the result is empty if nothing matches.
QString TVerifyDialog::NewestMatchingArchive(const QString &APattern)
{
    QString newest;
    TFileTime newestTime = 0;
    TSearchRec rec;
    for (uint32_t rc = FindFirst(APattern, faAnyFileNoDirs, rec); rc == 0; rc = FindNext(rec)) {
        // The test for an empty name takes the first match even if its time is 0. On equal times
        // the earlier match stays: 100, 300, 300 gives the second.
        if (newest.isEmpty() || rec.FindData.LastWriteTime > newestTime) {
            newest = rec.Name;
            newestTime = rec.FindData.LastWriteTime;
        }
    }
    FindClose(rec);
    // The search yields bare names, so the folder of the pattern is put in front.
    return newest.isEmpty() ? QString() : JoinPath(ParentDirectory(APattern), newest);
}

// Finds a start folder from the present location, then lets the user choose a folder for separate
// files or an archive for the zip modes. Only a completed choice reaches LastSource and the list
// of cbSource.
void TVerifyDialog::SelSourceClick()
{
    QString location = PathBeforePlaceHolder(cbSource.Text());
    QString label;
    // With result 1 the choice is turned back into the label form at the end; with 2 the location
    // gives no start and the documents folder is used.
    const int labelForm = ResolveVolumeLabelPath(location, label, true);
    const QString documents = TaskDocumentsFolder();
    const QString start = labelForm == 2 ? documents : NearestExistingFolder(location, documents);
    const QString title = Tr("Select directory for verification");
    QString choice;
    if (VerifyMode == kVerifySeparate) {
        // The variable carries the start folder into the dialog and the chosen one out of it.
        choice = start;
        if (!SelectDirectoryEx(title, true, true, true, documents, choice))
            return;
        choice = WithoutTrailingDelimiter(choice);
    } else {
        TOpenFileRequest request;
        request.Filter = Tr("Zip archives|*.zip|all|*.*");
        request.InitialDir = start;
        if (XlFileExists(location, true))
            request.FileName = LastPathElement(location);
        // A name pattern offers the newest archive it matches there.
        const QString newest = IsArchivePattern(location) ? NewestMatchingArchive(location) : QString();
        if (VerifyMode == kVerifyZipPerDir) {
            // The archives lie in a tree: its root first.
            QString root = XlDirectoryExists(ZipBase, true) ? ZipBase : start;
            // Cancelling here leaves the location as it was, unlike cancelling the archive choice
            // below, which empties it.
            if (!SelectDirectoryEx(title, true, true, true, documents, root))
                return;
            request.InitialDir = WithoutTrailingDelimiter(root);
            request.Title = Tr("Select zip archive in root folder for verification");
        } else {
            request.Title = Tr("Select zip archive for verification");
        }
        // Only the name is handed over, so it is offered only if the dialog opens in its folder.
        // With "/bak/set*.zip" the root "/bak" offers the newest match, the root "/bak/old"
        // doesn't. Both sides lose a final delimiter, so "/bak/" equals "/bak".
        if (!newest.isEmpty()
            && WithoutTrailingDelimiter(ParentDirectory(newest)) == WithoutTrailingDelimiter(request.InitialDir))
            request.FileName = LastPathElement(newest);
        if (!ValueDialogViews().OpenFile(request, choice) || choice.isEmpty()) {
            // Without an archive the location names nothing to verify.
            cbSource.SetText(QString());
            return;
        }
        // This is the folder of the archive itself, not the root chosen before. In the per-folder
        // mode the next choice starts there if it still exists.
        ZipBase = ParentDirectory(choice);
    }
    if (labelForm == 1)
        choice = KeepVolumeLabelForm(choice, location, label);
    LastSource = choice;
    cbSource.AddItem(choice);
    cbSource.SetText(choice);
}

void TVerifyDialog::VolumeClick()
{
    // An empty result leaves the text as it is.
    const QString path = ToggleVolumeLabelPath(cbSource.Text());
    if (!path.isEmpty())
        cbSource.SetText(path);
}

void TVerifyDialog::AccountClick()
{
    if (EditTaskAccount(Tr("Verify files"), cbSource.Text(), UserAccount, UserPwd))
        SetEditStatus(TEditStatus::esChanged);
}

void TVerifyDialog::FtpClick()
{
    // Cancelling here keeps FTP as the source with its old settings, whereas cancelling the same
    // dialog in SetFtpSource goes back to local.
    if (!EditFtpSettings(FtpPar, false, 0))
        return;
    edtFtp.SetText(FtpDestinationUrl(FtpPar));
    SetEditStatus(TEditStatus::esChanged);
}

void TVerifyDialog::SelDestClick()
{
    const QString documents = TaskDocumentsFolder();
    // Serves as start folder and as result. A path that no longer exists is replaced by the
    // nearest folder that does.
    QString dir = NearestExistingFolder(PathBeforePlaceHolder(cbDest.Text()), documents);
    if (!SelectDirectoryEx(Tr("Select directory for comparison"), true, false, true, documents, dir))
        return;
    dir = WithoutTrailingDelimiter(dir);
    cbDest.AddItem(dir);
    cbDest.SetText(dir);
}

void TVerifyDialog::DriveIdClick()
{
    // The dialog works on a copy, so cancelling leaves DriveIdent alone.
    QString mask = DriveIdent;
    if (!EnterDriveIdent(TopRightOf(bbDriveId), mask))
        return;
    SetDriveIdent(mask);
    SetEditStatus(TEditStatus::esChanged);
}

void TVerifyDialog::SecSettingsClick()
{
    // Both kinds are edited as copies and taken over together, so a cancelled dialog changes
    // neither.
    TSecSettings bak = BakSec;
    TSecSettings sync = SyncSec;
    if (!EditRestBakSettings(TAction::taVerify, Tr("Exclude security copies from verification"), bak, sync,
                             BuJobName))
        return;
    BakSec = bak;
    SyncSec = sync;
    UpdateSecTexts();
    SetEditStatus(TEditStatus::esChanged);
}

void TVerifyDialog::FilterClick()
{
    if (!EditFilterAt(TopRightOf(bbFilter), Tr("Filter for filenames"), Tr("Verify files"), true, true, RFilter))
        return;
    UpdateFilterText();
    SetEditStatus(TEditStatus::esChanged);
}

void TVerifyDialog::LogSettingsClick()
{
    // TaskLogName, edited here, is the name that ShowLogClick opens.
    if (!EditTaskLog(TopLeftOf(bbLoad), TLogKind::lkVerify, LoadedTask, ProtMode, TaskLogName))
        return;
    UpdateLogModeText();
    SetEditStatus(TEditStatus::esChanged);
}

void TVerifyDialog::ShowLogClick()
{
    if (!BuForm.ShowProt(ExpandTaskLogNameAbs(TaskLogName, VJobName, true), true))
        ShowInfoBox(Tr("No log available!"), 0);
}

bool TVerifyDialog::RunMailDialog()
{
    // Shared by the check box and the edit button, so both work on the same MailData and MailMode.
    return EditTaskMail(Tr("Verify task"), VJobName, MailData, MailMode);
}

void TVerifyDialog::SendMailClick()
{
    // The dialog is passed as a function, leaving it to the helper whether it opens at all.
    if (SendMailBoxClicked(cbSendMail, MailMode, [this] { return RunMailDialog(); }))
        SetEditStatus(TEditStatus::esChanged);
}

void TVerifyDialog::MailEditClick()
{
    if (!RunMailDialog())
        return;
    // The box follows the mode: if the dialog ends with mmNone, it is cleared.
    cbSendMail.SetChecked(MailMode != TMailMode::mmNone);
    SetEditStatus(TEditStatus::esChanged);
}

void TVerifyDialog::PasswordClick()
{
    QString password = DefPwd;
    if (!EnterNewPasswordAt(TopRightOf(bbPassword), Tr("Use fixed password"), password, true, true,
                            VlSettings.OtherSettings.MinPwdLength))
        return;
    DefPwd = password;
    UpdatePasswordButton();
    SetEditStatus(TEditStatus::esChanged);
}

// A schedule needs a task file. The user can open one or save the present task; without a name
// yet, saving goes through SaveTaskAs.
void TVerifyDialog::ScheduleClick()
{
    const bool haveFile = TaskFileForSchedule(
        TopRightOf(bbSchedule), [this] { return OpenTask(); },
        [this] { return VJobName.isEmpty() ? SaveTaskAs() : SaveToFile(VJobName); });
    // The name is tested again, because the callback receives the file name and nothing else.
    if (haveFile && !VJobName.isEmpty() && OnNewScheduledTask)
        OnNewScheduledTask(VJobName);
}

void TVerifyDialog::VersionClick()
{
    BuMainForm().ShowVersionInfo();
}

void TVerifyDialog::CloseClick()
{
    // Only passes the wish on to the owner; without a callback nothing happens.
    if (OnCloseWindow)
        OnCloseWindow();
}

void TVerifyDialog::HelpKey()
{
    ShowHelpTopic(THelpTopic::htVerify);
}

} // namespace vl
