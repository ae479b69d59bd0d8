// The cleanup window's control rules: the defaults of a new window, age
// choice, subject, synchronisation, type selection, location kind, edit
// state, showing and closing, and the handlers of its buttons.
#include "tasks/CleanUpDialog.h"

#include "tasks/TaskFileCommon.h"

#include "backup/host/TaskHost.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/model/FtpSettings.h"
#include "backup/editor/LogDialog.h"
#include "backup/editor/SecCopyDialogs.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramTexts.h"
#include "core/TaskFiles.h"
#include "core/Translate.h"
#include "ui/DirectoryDialog.h"
#include "ui/FilterDialog.h"
#include "ui/ListDialogs.h"
#include "ui/TextViewer.h"
#include "ui/WindowMemory.h"

#include <algorithm>
#include <tuple>

namespace vl {

namespace {

// Pages of pcLocation, pcAge and pcOptions.
constexpr int kLocationLocal = 0;
// The page numbers have to follow the order of the pages in the window. SetFtpSource, SetAgeMode
// and UpdateSubjectOptions pick pages by these constants; pcSync has none, as SetSyncMode uses the
// mode itself as its page number.
constexpr int kLocationFtp = 1;
constexpr int kAgePagePeriod = 0;
constexpr int kAgePageDate = 1;
constexpr int kOptionsSync = 0;
constexpr int kOptionsSecAge = 1;

// Relies on the period modes being consecutive numbers from days to years. SetAgeMode and
// AgeModeFromControls count on the same order when they turn a mode into an entry of cbUnit and
// back.
bool IsPeriod(int AMode)
{
    return AMode >= kCuAgeDays && AMode <= kCuAgeYears;
}

} // namespace

TCleanUpDialog::TCleanUpDialog(TTaskHost &ABackupForm) : TTaskKindFrame(ABackupForm) {}

TCleanUpDialog::~TCleanUpDialog()
{
    // The window's last settings stay for the next program run.
    try {
        // An exception that leaves a destructor ends the program, so a failed save is dropped here
        // and the window still goes away.
        SaveToIni();
    } catch (...) {
    }
}

// Builds the window in a fixed order: groups and handlers first, then lists and limits, then the
// default values, and last the texts and states derived from them.
void TCleanUpDialog::FormCreate()
{
    // The mode setters check one button and uncheck none, so the group has to clear the others.
    // AgeModeFromControls, SyncMode and TypeMode then read back whichever button is checked.
    JoinRadioButtons({&rbLocal, &rbFtp});
    JoinRadioButtons({&rbAgeAll, &rbAgeOlder, &rbAgeBefore, &rbAgeSince});
    JoinRadioButtons({&rbTypeAll, &rbTypeOnly, &rbTypeExcept});
    JoinRadioButtons({&rbSyncOff, &rbSyncOrigin, &rbSyncDir});

    Caption = WindowCaption(Tr("Clean up backup directory"), QString());
    BindHandlers();
    rgSubject.SetItems({Tr("Files"), Tr("Root directories"), Tr("Only security backups")});
    rgSubject.SetItemIndex(kCuFiles);
    cbUnit.SetItems({Tr("days"), Tr("weeks"), Tr("months"), Tr("years")});
    // The limits of 1 to 999 are in place before reCount gets its default of 4 further down.
    for (TRangeEdit *count : {&reCount, &reSecCount}) {
        count->SetMinValue(1);
        count->SetMaxValue(999);
    }
    reCount.Name = QStringLiteral("reCount");
    reSecCount.Name = QStringLiteral("reSecCount");
    cbSecUnit.SetItems({Tr("weeks"), Tr("months"), Tr("years")});
    dpDate.SetKind(TDateTimePickerState::TKind::dtkDate, PickerDateFormat);
    MaxDate = Today() + 365;
    dpDate.SetDateTime(Today());
    // The scheduled-task dialog is offered only where it can work.
    bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());

    TypeList.clear();
    RFilter.Reset();
    BakFilter.Reset();
    SyncFilter.Reset();
    SetDriveIdent(GetDefaultDriveId());
    // Four units of age mode 2 are the default. The second argument keeps this setup from counting
    // as a change by the user.
    reCount.SetValue(4);
    SetAgeMode(2, true);
    SetSecOptions(kCuDefaultSecOptions);
    const TVlSecCopySettings &sec = VlSettings.SecCopySettings;
    // Both records go back to their defaults before the program-wide prefix and suffix are put in.
    // GetBDateSeparator runs after that, just as SecSettingsClick calls it after an edit, so it
    // works on the final values.
    for (auto [settings, prefix, suffix] : {std::tuple{&BakSec, &sec.BakPrefix, &sec.BakSuffix},
                                            std::tuple{&SyncSec, &sec.SyncPrefix, &sec.SyncSuffix}}) {
        *settings = TSecSettings();
        settings->DirPrefix = *prefix;
        settings->FileSuffix = *suffix;
        settings->GetBDateSeparator();
    }
    cbCompressed.SetChecked(true);
    cbIgnoreEnc.SetChecked(true);
    SetSpaceSize(kCuDefaultSpaceSize);
    SetTypeMode(kCuTypesAll);
    SetSyncMode(kCuSyncOff);
    // Account, log, transfer and mail settings belong to a task, so a new window starts with none
    // of them.
    UserAccount.clear();
    UserPwd.clear();
    ProtMode = 0;
    CuAction = 0;
    ResetFtpParams(FtpPar);
    ResetMailData(MailData);
    MailMode = TMailMode::mmNone;
    SetFtpSource(false);
    UpdateRetainControls();
    UpdateSubjectOptions();
    UpdateSecTexts();
    UpdateFilterText();
    UpdateLogModeText();
    // Comes last and writes the field directly: the handlers were bound before the defaults were
    // set, so a change mark left on the way is overwritten here. Save stays off until the user
    // edits something.
    EditStatus = TEditStatus::esNew;
    bbSave.SetEnabled(false);
}

// Gives the point where a small dialog opens beside its button. A control at (100, 50) with a
// width of 80 gives (180, 50). Without ScreenRectOf, or with an empty rectangle, kDefaultPos is
// used.
QPoint TCleanUpDialog::TopRightOf(const TControlState &AControl) const
{
    const QRect rect = ScreenRectOf ? ScreenRectOf(AControl) : QRect();
    return rect.isEmpty() ? kDefaultPos : rect.topLeft() + QPoint(rect.width(), 0);
}

// ---- Age ----

void TCleanUpDialog::SetAgeMode(int AMode, bool ANoChange)
{
    // A mode outside the known range, for instance from a damaged task file, becomes "all" instead
    // of leaving the controls without a matching button.
    AgeMode = AMode < kCuAgeAll || AMode > kCuAgeSince ? kCuAgeAll : AMode;
    const bool period = IsPeriod(AgeMode);
    const bool date = AgeMode == kCuAgeBefore || AgeMode == kCuAgeSince;
    {
        // The guard makes the OnClick handlers return at once. Otherwise checking the button here
        // would call SetAgeMode again, this time marking a change.
        const TFlagGuard setting(FSettingControls);
        (period ? rbAgeOlder : AgeMode == kCuAgeBefore ? rbAgeBefore : AgeMode == kCuAgeSince ? rbAgeSince : rbAgeAll)
            .SetChecked(true);
    }
    // With "all" both sheets and the page control are hidden; a period or a date shows exactly one
    // of them.
    tsAgePeriod.SetVisible(period);
    tsAgeDate.SetVisible(date);
    pcAge.SetVisible(period || date);
    if (period) {
        // The distance from kCuAgeDays is the entry in cbUnit: days give 0, weeks 1, months 2 and
        // years 3. The list filled in FormCreate must keep this order.
        const int unit = AgeMode - kCuAgeDays;
        cbUnit.SetItemIndex(unit);
        pcAge.SetActivePage(kAgePagePeriod);
        reCount.SetHint(Tr("Enter number of ") + cbUnit.Items().value(unit));
    } else if (date) {
        pcAge.SetActivePage(kAgePageDate);
    }
    // Callers that only bring the controls in line with a known mode pass true; the click handlers
    // pass false and need no MarkChanged of their own.
    if (!ANoChange)
        SetEditStatus(TEditStatus::esChanged);
}

// The reverse of SetAgeMode, used after a click has already moved the check mark. An empty unit
// list selection has index -1, which the clamp turns into 0, so "older" then means days. With no
// button checked the answer is "all".
int TCleanUpDialog::AgeModeFromControls() const
{
    if (rbAgeOlder.Checked())
        return kCuAgeDays + std::clamp(cbUnit.ItemIndex(), 0, kCuAgeYears - kCuAgeDays);
    if (rbAgeBefore.Checked())
        return kCuAgeBefore;
    if (rbAgeSince.Checked())
        return kCuAgeSince;
    return kCuAgeAll;
}

// ---- Edit state ----

void TCleanUpDialog::SetEditStatus(TEditStatus AStatus)
{
    // A task being read sets its status when it is complete.
    if (Loading && AStatus == TEditStatus::esChanged)
        return;
    // Save follows the status: it is on just for unsaved changes and while commands are allowed.
    // UpdateRunState repeats this rule for bbSave, so the two have to be changed together.
    EditStatus = AStatus;
    bbSave.SetEnabled(AStatus == TEditStatus::esChanged && !CommandsOff());
}

// ---- Subject, synchronisation, types, options ----

void TCleanUpDialog::UpdateSubjectOptions()
{
    // Brings captions, hints and visible groups in line with the subject, the location and
    // cbSecAge. It must run after a change to one of these three, and it marks no change itself;
    // that is left to the click handlers.
    const int subject = rgSubject.ItemIndex();
    const bool roots = subject == kCuRootDirs;
    gbAge.SetCaption(roots ? Tr("Age of root directories") : Tr("Age of files"));
    gbFilter.SetCaption(roots ? Tr("Filter for directories") : Tr("Filter for filenames"));
    bbStart.SetCaption(roots ? Tr("Show and delete\r\nselected directories") : Tr("Show and delete\r\nselected files"));
    // Root directories are deleted as a whole, so file types, the option pages and the keeping of
    // empty folders have no meaning for them and are hidden.
    gbTypes.SetVisible(!roots);
    pcOptions.SetVisible(!roots);
    cbRetainDirs.SetVisible(!roots);
    // A server cleanup of files leaves security copies alone anyway.
    gbSecCopies.SetVisible(subject == kCuSecCopies || (subject == kCuFiles && !CuFtp));
    // Shown again first, because an earlier pass for dated security copies may have hidden it.
    // Only the branch for security copies below can hide it once more.
    gbAge.SetVisible(true);
    if (subject == kCuFiles) {
        pcOptions.SetActivePage(kOptionsSync);
        gbSecCopies.SetCaption(Tr("Preserve security copies"));
        bbSecSettings.SetHint(Tr("Settings to exclude security copies created at backup and/or synchronization"));
        // The age option belongs to security copies; a task being read
        // keeps what its file says.
        if (!Loading)
            cbSecAge.SetChecked(false);
    } else if (subject == kCuSecCopies) {
        pcOptions.SetActivePage(kOptionsSecAge);
        gbSecCopies.SetCaption(Tr("Delete security copies"));
        bbSecSettings.SetHint(Tr("Settings to select security copies created at backup and/or synchronization"));
        // Dated security copies go by the date in their names: the file
        // age must not hold any of them back unseen.
        gbAge.SetVisible(!cbSecAge.Checked());
        // A hidden age limit would still apply to the run, so it is reset to "all" and not just
        // put out of sight. No change is marked, since the click that led here does so.
        if (cbSecAge.Checked())
            SetAgeMode(kCuAgeAll, true);
    }
    const bool local = !CuFtp;
    // The trash and the free space apply to local folders only. For a server these controls are
    // hidden but keep their values. The casts give the list one element type, as it mixes check
    // boxes and an edit field.
    for (TControlState *control : {static_cast<TControlState *>(&cbRecycle), static_cast<TControlState *>(&cbFreeSpace),
                                   static_cast<TControlState *>(&edSpace)})
        control->SetVisible(local);
}

// There is no field for this mode: the checked button holds it and SyncMode reads it back. An
// unknown number becomes "off". No change is marked, so loading and FormShow can call it freely.
void TCleanUpDialog::SetSyncMode(int AMode)
{
    const int mode = AMode < kCuSyncOff || AMode > kCuSyncDir ? kCuSyncOff : AMode;
    {
        const TFlagGuard setting(FSettingControls);
        (mode == kCuSyncOrigin ? rbSyncOrigin : mode == kCuSyncDir ? rbSyncDir : rbSyncOff).SetChecked(true);
    }
    // The mode doubles as the page number, so the pages of pcSync must stand in the order off,
    // origin, directory.
    pcSync.SetActivePage(mode);
}

int TCleanUpDialog::SyncMode() const
{
    return rbSyncOrigin.Checked() ? kCuSyncOrigin : rbSyncDir.Checked() ? kCuSyncDir : kCuSyncOff;
}

// Like SetSyncMode, it keeps the choice in the radio buttons alone, turns an unknown number into
// "all" and leaves marking the change to the caller.
void TCleanUpDialog::SetTypeMode(int AMode)
{
    const int mode = AMode < kCuTypesAll || AMode > kCuTypesExcept ? kCuTypesAll : AMode;
    {
        const TFlagGuard setting(FSettingControls);
        (mode == kCuTypesOnly ? rbTypeOnly : mode == kCuTypesExcept ? rbTypeExcept : rbTypeAll).SetChecked(true);
    }
    // The list of types can be edited only when it is used. Its text is kept under "all", so
    // switching back brings the earlier types up again.
    edTypes.SetEnabled(mode != kCuTypesAll && !CommandsOff());
    bbTypes.SetEnabled(mode != kCuTypesAll && !CommandsOff());
}

int TCleanUpDialog::TypeMode() const
{
    return rbTypeOnly.Checked() ? kCuTypesOnly : rbTypeExcept.Checked() ? kCuTypesExcept : kCuTypesAll;
}

void TCleanUpDialog::UpdateRetainControls()
{
    // Keeping all empty folders includes the root folders, so the second box is locked while the
    // first is checked.
    cbRetainRoot.SetEnabled(!cbRetainDirs.Checked() && !CommandsOff());
}

// ---- Location ----

bool TCleanUpDialog::SetFtpSource(bool AFtp)
{
    // Only a shown window asks; a task being loaded brings its settings.
    const bool cancelled = AFtp && Visible && !Loading && !EditFtpSettings(FtpPar, false, 0);
    // A cancelled settings dialog falls back to the local location, even if the window was on the
    // server before. The return value tells the caller which location really holds now.
    CuFtp = AFtp && !cancelled;
    {
        // A click on the server button has already checked it, so after a cancel the check mark
        // has to be put back on the local button. The guard keeps that from running the click
        // handler again.
        const TFlagGuard setting(FSettingControls);
        (CuFtp ? rbFtp : rbLocal).SetChecked(true);
    }
    if (CuFtp)
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
    pcLocation.SetActivePage(CuFtp ? kLocationFtp : kLocationLocal);
    // Has to come after CuFtp is set, since the visibility of the security copies and of the
    // local-only options depends on it.
    UpdateSubjectOptions();
    return CuFtp;
}

// ---- Texts ----

void TCleanUpDialog::UpdateSecTexts()
{
    lbBakSec.SetText(SecCopyChoiceText(BakSec));
    lbSyncSec.SetText(SecCopyChoiceText(SyncSec));
}

void TCleanUpDialog::UpdateFilterText()
{
    lbFilter.SetText(TaskFilterText(RFilter));
}

void TCleanUpDialog::UpdateLogModeText()
{
    lbLogMode.SetText(LogModeText(uint8_t(ProtMode)));
}

void TCleanUpDialog::UpdateDriveHint()
{
    bbDriveId.SetHint(GuardedFormat(Tr("Drive identifier = %s"), DriveIdent));
}

// ---- Handlers ----

void TCleanUpDialog::MarkChanged()
{
    // Goes through SetEditStatus, so a change reported while a task is being read is ignored.
    SetEditStatus(TEditStatus::esChanged);
}

// Called once, from FormCreate. After their own work the handlers end in MarkChanged, or in
// SetAgeMode with false, which is how Save learns of an edit.
void TCleanUpDialog::BindHandlers()
{
    // Radio buttons set in code (FSettingControls) do nothing: the function
    // that set them does the rest.
    for (const auto &[button, ftp] : {std::pair{&rbLocal, false}, {&rbFtp, true}})
        button->OnClick = [this, ftp](TControlState &) {
            if (FSettingControls)
                return;
            // Compared with the old location so that a cancelled dialog is no change: from local,
            // a click on the server button and then a cancel returns false, equal to the value
            // before.
            const bool before = CuFtp;
            if (SetFtpSource(ftp) != before)
                MarkChanged();
        };
    rgSubject.OnClick = [this](TControlState &) {
        UpdateSubjectOptions();
        MarkChanged();
    };
    for (TRadioButtonState *button : {&rbAgeAll, &rbAgeOlder, &rbAgeBefore, &rbAgeSince})
        button->OnClick = [this](TControlState &) {
            if (!FSettingControls)
                SetAgeMode(AgeModeFromControls(), false);
        };
    // With "older" checked, picking entry 2 gives kCuAgeDays + 2, the months.
    cbUnit.OnChange = [this](TControlState &) { SetAgeMode(AgeModeFromControls(), false); };
    for (const auto &[button, mode] :
         {std::pair{&rbTypeAll, kCuTypesAll}, {&rbTypeOnly, kCuTypesOnly}, {&rbTypeExcept, kCuTypesExcept}})
        button->OnClick = [this, mode](TControlState &) {
            if (FSettingControls)
                return;
            SetTypeMode(mode);
            // A choice of types needs types: the editor opens at once, and
            // without any the choice falls back to "All".
            if (mode != kCuTypesAll && edTypes.Text().trimmed().isEmpty() && !Loading) {
                // The answer of TypesClick is not used: confirming an empty list leaves no types
                // either, so the text that remains decides.
                TypesClick();
                if (edTypes.Text().trimmed().isEmpty())
                    SetTypeMode(kCuTypesAll);
            }
            MarkChanged();
        };
    for (const auto &[button, mode] :
         {std::pair{&rbSyncOff, kCuSyncOff}, {&rbSyncOrigin, kCuSyncOrigin}, {&rbSyncDir, kCuSyncDir}})
        button->OnClick = [this, mode](TControlState &) {
            if (FSettingControls)
                return;
            SetSyncMode(mode);
            MarkChanged();
        };
    cbRetainDirs.OnClick = [this](TControlState &) {
        // Keeping empty folders keeps the emptied root folders too; a task
        // being read sets both boxes from its keys.
        if (cbRetainDirs.Checked() && !Loading)
            cbRetainRoot.SetChecked(true);
        UpdateRetainControls();
        MarkChanged();
    };
    cbSecAge.OnClick = [this](TControlState &) {
        UpdateSubjectOptions();
        MarkChanged();
    };
    cbSendMail.OnClick = [this](TControlState &) { SendMailClick(); };
    for (TCheckBoxState *box : {&cbCompressed, &cbIgnoreEnc, &cbFreeSpace, &cbRecycle, &cbRetainRoot})
        box->OnClick = [this](TControlState &) { MarkChanged(); };
    // The directory buttons set the combo's text without calling MarkChanged, so marking the
    // change is left to these handlers. The same goes for edTypes, which TypesClick fills.
    for (THistoryCombo *combo : {&cbDirectory, &cbSyncDir})
        combo->OnChange = [this](TControlState &) { MarkChanged(); };
    for (TEditState *edit : {&edTypes, &edSpace})
        edit->OnChange = [this](TControlState &) { MarkChanged(); };
    for (TRangeEdit *count : {&reCount, &reSecCount})
        count->OnChange = [this](TControlState &) { MarkChanged(); };
    cbSecUnit.OnChange = [this](TControlState &) { MarkChanged(); };
    dpDate.OnChange = [this](TControlState &) { MarkChanged(); };

    // This table takes functions without parameter and result. TypesClick returns a value and does
    // not fit its pointer type, so it gets a lambda of its own below.
    const std::pair<TButtonState *, void (TCleanUpDialog::*)()> buttons[] = {
        {&bbSelDir, &TCleanUpDialog::SelDirClick},
        {&bbVolume, &TCleanUpDialog::VolumeClick},
        {&bbAccount, &TCleanUpDialog::AccountClick},
        {&bbFtp, &TCleanUpDialog::FtpClick},
        {&bbDriveId, &TCleanUpDialog::DriveIdClick},
        {&bbFilter, &TCleanUpDialog::FilterClick},
        {&bbSelSyncDir, &TCleanUpDialog::SelSyncDirClick},
        {&bbSecSettings, &TCleanUpDialog::SecSettingsClick},
        {&bbLogSettings, &TCleanUpDialog::LogSettingsClick},
        {&bbShowLog, &TCleanUpDialog::ShowLogClick},
        {&bbMailEdit, &TCleanUpDialog::MailEditClick},
        {&bbSchedule, &TCleanUpDialog::ScheduleClick},
        {&bbVersion, &TCleanUpDialog::VersionClick},
        {&bbClose, &TCleanUpDialog::CloseClick},
        {&bbSave, &TCleanUpDialog::SaveClick},
    };
    for (const auto &[button, handler] : buttons)
        button->OnClick = [this, handler](TControlState &) { (this->*handler)(); };
    bbTypes.OnClick = [this](TControlState &) { TypesClick(); };
    // Start goes through this replaceable function and not straight to StartBtnClick; if it is
    // emptied, the button does nothing.
    OnStart = [this] { StartBtnClick(); };
    bbLoad.OnClick = [this](TControlState &) { OpenTask(); };
    bbSaveAs.OnClick = [this](TControlState &) { SaveTaskAs(); };
    bbStart.OnClick = [this](TControlState &) {
        if (!OnStart)
            return;
        {
            // The run lets the window take events while it works: nothing
            // the user does there may change or free what it reads.
            const TFlagGuard running(FButtonRun);
            // Called with the flag set, to switch the controls off, and again after the block. The
            // block must close first, as the second call has to find the flag cleared.
            UpdateRunState();
            OnStart();
        }
        // However the run ended, the commands come back.
        UpdateRunState();
    };
}

// ---- Showing and closing ----

void TCleanUpDialog::FormShow()
{
    // From here on, choosing the server location may open the settings dialog, see SetFtpSource.
    // The calls below apply the current state once more so that pages, texts and enabled states
    // agree with it.
    Visible = true;
    SetSyncMode(SyncMode());
    UpdateSubjectOptions();
    // Runs after UpdateSubjectOptions, which may just have set the age to "all" for dated security
    // copies.
    SetAgeMode(AgeMode, true);
    SetTypeMode(TypeMode());
    UpdateRetainControls();
    if (CuFtp)
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
    UpdateDriveHint();
    UpdateFilterText();
    UpdateLogModeText();
    UpdateSecTexts();
    // A window just shown has nothing to save, whatever was marked while it was filled.
    // UpdateRunState follows because it reads this status for the Save button.
    SetEditStatus(TEditStatus::esSaved);
    UpdateRunState();
}

bool TCleanUpDialog::FormCloseQuery()
{
    // Closing puts settings back that a running cleanup still reads.
    if (CommandsOff())
        return false;
    // The answers 0 and 1 let the window close; 2 or more keeps it open.
    return ConfirmSaveChanges() < 2;
}

void TCleanUpDialog::FormClose()
{
    if (TShowTextDialog *viewer = ShowTextDialog(); viewer && viewer->Visible())
        viewer->Close();
    // A loaded task has replaced the user's own options, so these are put back before the window
    // goes. Without a loaded task the current settings are the user's and stay.
    if (LoadedTask)
        RestoreDefaultOptions();
    // Directories that were typed and not picked enter the history here; an empty text is left
    // out.
    for (THistoryCombo *combo : {&cbDirectory, &cbSyncDir})
        if (!combo->Text().isEmpty())
            combo->AddItem(combo->Text());
    SetEditStatus(TEditStatus::esSaved);
    Visible = false;
}

// Sets the enabled state of the listed controls in one pass: off while commands are off, otherwise
// by the condition beside each one. A new control that could disturb a run needs an entry here, or
// it stays usable while files are being deleted.
void TCleanUpDialog::UpdateRunState()
{
    // The conditions for the types, cbRetainRoot and bbSave also stand in SetTypeMode,
    // UpdateRetainControls and SetEditStatus, and must say the same there.
    const bool types = TypeMode() != kCuTypesAll;
    const struct {
        TControlState &Control;
        bool Enabled;
    } rules[] = {
        {rbLocal, true},         {rbFtp, true},           {cbDirectory, true},    {bbSelDir, true},
        {bbVolume, true},        {bbAccount, true},       {bbFtp, true},          {rgSubject, true},
        {rbAgeAll, true},        {rbAgeOlder, true},      {rbAgeBefore, true},    {rbAgeSince, true},
        {reCount, true},         {cbUnit, true},          {dpDate, true},         {rbTypeAll, true},
        {rbTypeOnly, true},      {rbTypeExcept, true},    {edTypes, types},       {bbTypes, types},
        {cbCompressed, true},    {cbIgnoreEnc, true},     {bbFilter, true},       {rbSyncOff, true},
        {rbSyncOrigin, true},    {rbSyncDir, true},       {bbDriveId, true},      {cbSyncDir, true},
        {bbSelSyncDir, true},    {cbFreeSpace, true},     {edSpace, true},        {cbSecAge, true},
        {reSecCount, true},      {cbSecUnit, true},       {bbSecSettings, true},  {cbRetainDirs, true},
        {cbRecycle, true},       {cbRetainRoot, !cbRetainDirs.Checked()},         {bbLogSettings, true},
        {bbShowLog, true},       {cbSendMail, true},      {bbMailEdit, true},     {bbLoad, true},
        {bbSave, EditStatus == TEditStatus::esChanged},  {bbSaveAs, true},
        {bbSchedule, BuMainForm().TaskSchedulerAvailable()}, {bbStart, true},     {bbClose, true},
        {bbVersion, true},
    };
    for (const auto &rule : rules)
        rule.Control.SetEnabled(!CommandsOff() && rule.Enabled);
}

// ---- Buttons ----

void TCleanUpDialog::SelDirClick()
{
    // A directory may end in placeholders that name no real folder yet, so the dialog starts from
    // the part before them.
    QString location = PathBeforePlaceHolder(cbDirectory.Text());
    QString label;
    const int labelForm = ResolveVolumeLabelPath(location, label, true);
    const QString documents = TaskDocumentsFolder();
    // Form 2 gives no usable start folder, so the documents folder serves instead. Otherwise the
    // dialog opens at the nearest folder that exists on the way to the location.
    QString choice = labelForm == 2 ? documents : NearestExistingFolder(location, documents);
    if (!SelectDirectoryEx(Tr("Select backup directory"), true, true, true, documents, choice))
        return;
    choice = WithoutTrailingDelimiter(choice);
    // Chosen on the labelled medium: the label form finds it wherever the
    // medium is mounted next time.
    if (labelForm == 1)
        choice = KeepVolumeLabelForm(choice, location, label);
    cbDirectory.AddItem(choice);
    cbDirectory.SetText(choice);
}

void TCleanUpDialog::VolumeClick()
{
    // An empty result means there is no other form of this path, and the text is left alone.
    const QString path = ToggleVolumeLabelPath(cbDirectory.Text());
    if (!path.isEmpty())
        cbDirectory.SetText(path);
}

void TCleanUpDialog::AccountClick()
{
    if (EditTaskAccount(Tr("Delete files"), cbDirectory.Text(), UserAccount, UserPwd))
        MarkChanged();
}

void TCleanUpDialog::FtpClick()
{
    if (!EditFtpSettings(FtpPar, false, 0))
        return;
    edtFtp.SetText(FtpDestinationUrl(FtpPar));
    MarkChanged();
}

void TCleanUpDialog::DriveIdClick()
{
    // The dialog works on a copy, so a cancel leaves the identifier as it was. The new value goes
    // through SetDriveIdent, as the default does in FormCreate.
    QString mask = DriveIdent;
    if (!EnterDriveIdent(TopRightOf(bbDriveId), mask))
        return;
    SetDriveIdent(mask);
    MarkChanged();
}

// Turns the comma list into entries for the list dialog and back. The text " TMP, ,bak" gives the
// two entries TMP and bak, as blanks are trimmed and empty parts dropped. On cancel the text stays
// unchanged and the answer is false.
bool TCleanUpDialog::TypesClick()
{
    QStringList types;
    for (const QString &type : edTypes.Text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!type.trimmed().isEmpty())
            types << type.trimmed();
    TStringList list(types);
    QString focused;
    if (!SelectFromList(TopRightOf(bbTypes), Tr("Types to be deleted"), Tr("Type"), QString(),
                        {TSelectOption::soEdit, TSelectOption::soMulti, TSelectOption::soNoConfirm}, 2,
                        TTextChange::tcUpper, QString(), list, focused))
        return false;
    edTypes.SetText(list.Texts().join(QLatin1Char(',')));
    return true;
}

void TCleanUpDialog::FilterClick()
{
    // Under root directories the filter picks folders by name.
    const bool roots = rgSubject.ItemIndex() == kCuRootDirs;
    if (!EditFilterAt(TopRightOf(bbFilter), roots ? Tr("Filter for directories") : Tr("Filter for filenames"),
                      roots ? Tr("Delete root directories") : Tr("Delete files"), true, true, RFilter))
        return;
    // The dialog has written its result into RFilter, so the text is made from it before the
    // change is marked.
    UpdateFilterText();
    MarkChanged();
}

void TCleanUpDialog::SelSyncDirClick()
{
    const QString documents = TaskDocumentsFolder();
    QString dir = NearestExistingFolder(PathBeforePlaceHolder(cbSyncDir.Text()), documents);
    if (!SelectDirectoryEx(Tr("Select backup directory"), true, false, true, documents, dir))
        return;
    dir = WithoutTrailingDelimiter(dir);
    cbSyncDir.AddItem(dir);
    cbSyncDir.SetText(dir);
}

void TCleanUpDialog::SecSettingsClick()
{
    // Both records are edited as copies and taken over together, so a cancel cannot leave one
    // changed and the other not.
    TSecSettings bak = BakSec;
    TSecSettings sync = SyncSec;
    if (!EditRestBakSettings(TAction::taCleanup, gbSecCopies.Caption(), bak, sync, BuJobName))
        return;
    BakSec = bak;
    SyncSec = sync;
    // The edited names may call for another separator, so it is worked out again before the texts
    // are built.
    BakSec.GetBDateSeparator();
    SyncSec.GetBDateSeparator();
    UpdateSecTexts();
    MarkChanged();
}

void TCleanUpDialog::LogSettingsClick()
{
    if (!EditTaskLog(TopRightOf(bbLogSettings), TLogKind::lkCleanup, LoadedTask, ProtMode, TaskLogName))
        return;
    UpdateLogModeText();
    MarkChanged();
}

void TCleanUpDialog::ShowLogClick()
{
    if (!BuForm.ShowProt(ExpandTaskLogNameAbs(TaskLogName, CJobName, true), true))
        ShowInfoBox(Tr("No log available!"), 0);
}

// Shared by the check box and the edit button, so both change the same MailData and MailMode.
bool TCleanUpDialog::RunMailDialog()
{
    return EditTaskMail(Tr("Cleanup task"), CJobName, MailData, MailMode);
}

void TCleanUpDialog::SendMailClick()
{
    if (SendMailBoxClicked(cbSendMail, MailMode, [this] { return RunMailDialog(); }))
        MarkChanged();
}

void TCleanUpDialog::MailEditClick()
{
    if (!RunMailDialog())
        return;
    // The box follows the mode chosen in the dialog: it is cleared when the user picks no mail
    // there.
    cbSendMail.SetChecked(MailMode != TMailMode::mmNone);
    MarkChanged();
}

void TCleanUpDialog::ScheduleClick()
{
    // Scheduling needs a task on disk. The two callbacks open one or save the present settings: a
    // loaded task with a name is saved under that name, others ask for one.
    const bool haveFile = TaskFileForSchedule(
        TopRightOf(bbSchedule), [this] { return OpenTask(); },
        [this] { return LoadedTask && !CJobName.isEmpty() ? SaveTask(CJobName) : SaveTaskAs(); });
    // The name is tested after the callbacks have run, since opening or saving is what gives the
    // task its name.
    if (haveFile && !CJobName.isEmpty() && OnNewScheduledTask)
        OnNewScheduledTask(CJobName);
}

void TCleanUpDialog::VersionClick()
{
    BuMainForm().ShowVersionInfo();
}

void TCleanUpDialog::CloseClick()
{
    // The window does not close itself; whoever set this function does.
    if (OnCloseWindow)
        OnCloseWindow();
}

void TCleanUpDialog::HelpKey()
{
    ShowHelpTopic(THelpTopic::htClean);
}

} // namespace vl
