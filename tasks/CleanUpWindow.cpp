// The cleanup window's control rules: the defaults of a new window, age
// choice, subject, synchronisation, type selection, location kind and edit
// state.
#include "tasks/CleanUpDialog.h"

#include "tasks/TaskFileCommon.h"

#include "backup/BackupForm.h"
#include "backup/FtpDialogs.h"
#include "backup/FtpSettings.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"

#include <algorithm>
#include <tuple>

namespace vl {

namespace {

// Pages of pcLocation, pcAge and pcOptions.
constexpr int kLocationLocal = 0;
constexpr int kLocationFtp = 1;
constexpr int kAgePagePeriod = 0;
constexpr int kAgePageDate = 1;
constexpr int kOptionsSync = 0;
constexpr int kOptionsSecAge = 1;

bool IsPeriod(int AMode)
{
    return AMode >= kCuAgeDays && AMode <= kCuAgeYears;
}

} // namespace

TCleanUpDialog::TCleanUpDialog(TBackupForm &ABackupForm) : BuForm(ABackupForm) {}

TCleanUpDialog::~TCleanUpDialog()
{
    // The window's last settings stay for the next program run.
    try {
        SaveToIni();
    } catch (...) {
    }
}

void TCleanUpDialog::FormCreate()
{
    JoinRadioButtons({&rbLocal, &rbFtp});
    JoinRadioButtons({&rbAgeAll, &rbAgeOlder, &rbAgeBefore, &rbAgeSince});
    JoinRadioButtons({&rbTypeAll, &rbTypeOnly, &rbTypeExcept});
    JoinRadioButtons({&rbSyncOff, &rbSyncOrigin, &rbSyncDir});

    Caption = WindowCaption(Tr("Clean up backup directory"), QString());
    rgSubject.SetItems({Tr("Files"), Tr("Root directories"), Tr("Only security backups")});
    rgSubject.SetItemIndex(kCuFiles);
    cbUnit.SetItems({Tr("days"), Tr("weeks"), Tr("months"), Tr("years")});
    for (TRangeEdit *count : {&reCount, &reSecCount}) {
        count->SetMinValue(1);
        count->SetMaxValue(999);
    }
    reCount.Name = QStringLiteral("reCount");
    reSecCount.Name = QStringLiteral("reSecCount");
    cbSecUnit.SetItems({Tr("weeks"), Tr("months"), Tr("years")});
    dpDate.SetKind(TDateTimePickerState::TKind::dtkDate, QStringLiteral("yyyy-MM-dd"));
    MaxDate = Today() + 365;
    dpDate.SetDateTime(Today());
    // The scheduled-task dialog is offered only where it can work.
    bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());

    TypeList.clear();
    RFilter.Reset();
    BakFilter.Reset();
    SyncFilter.Reset();
    SetDriveIdent(GetDefaultDriveId());
    reCount.SetValue(4);
    SetAgeMode(2, true);
    SetSecOptions(kCuDefaultSecOptions);
    const TVlSecCopySettings &sec = VlSettings.SecCopySettings;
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
    EditStatus = TEditStatus::esNew;
    bbSave.SetEnabled(false);
}

QPoint TCleanUpDialog::TopRightOf(const TControlState &AControl) const
{
    const QRect rect = ScreenRectOf ? ScreenRectOf(AControl) : QRect();
    return rect.isEmpty() ? kDefaultPos : rect.topLeft() + QPoint(rect.width(), 0);
}

// ---- Age ----

void TCleanUpDialog::SetAgeMode(int AMode, bool ANoChange)
{
    AgeMode = AMode < kCuAgeAll || AMode > kCuAgeSince ? kCuAgeAll : AMode;
    const bool period = IsPeriod(AgeMode);
    const bool date = AgeMode == kCuAgeBefore || AgeMode == kCuAgeSince;
    {
        const TFlagGuard setting(FSettingControls);
        (period ? rbAgeOlder : AgeMode == kCuAgeBefore ? rbAgeBefore : AgeMode == kCuAgeSince ? rbAgeSince : rbAgeAll)
            .SetChecked(true);
    }
    tsAgePeriod.SetVisible(period);
    tsAgeDate.SetVisible(date);
    pcAge.SetVisible(period || date);
    if (period) {
        const int unit = AgeMode - kCuAgeDays;
        cbUnit.SetItemIndex(unit);
        pcAge.SetActivePage(kAgePagePeriod);
        reCount.SetHint(Tr("Enter number of ") + cbUnit.Items().value(unit));
    } else if (date) {
        pcAge.SetActivePage(kAgePageDate);
    }
    if (!ANoChange)
        SetEditStatus(TEditStatus::esChanged);
}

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
    EditStatus = AStatus;
    bbSave.SetEnabled(AStatus == TEditStatus::esChanged && !RunActive);
}

// ---- Subject, synchronisation, types, options ----

void TCleanUpDialog::UpdateSubjectOptions()
{
    const int subject = rgSubject.ItemIndex();
    const bool roots = subject == kCuRootDirs;
    gbAge.SetCaption(roots ? Tr("Age of root directories") : Tr("Age of files"));
    gbFilter.SetCaption(roots ? Tr("Filter for directories") : Tr("Filter for filenames"));
    bbStart.SetCaption(roots ? Tr("Show and delete\r\nselected directories") : Tr("Show and delete\r\nselected files"));
    gbTypes.SetVisible(!roots);
    pcOptions.SetVisible(!roots);
    cbRetainDirs.SetVisible(!roots);
    // A server cleanup of files leaves security copies alone anyway.
    gbSecCopies.SetVisible(subject == kCuSecCopies || (subject == kCuFiles && !CuFtp));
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
        if (cbSecAge.Checked() && !Loading)
            SetAgeMode(kCuAgeAll, true);
    }
    const bool local = !CuFtp;
    for (TControlState *control : {static_cast<TControlState *>(&cbRecycle), static_cast<TControlState *>(&cbFreeSpace),
                                   static_cast<TControlState *>(&edSpace)})
        control->SetVisible(local);
}

void TCleanUpDialog::SetSyncMode(int AMode)
{
    const int mode = AMode < kCuSyncOff || AMode > kCuSyncDir ? kCuSyncOff : AMode;
    {
        const TFlagGuard setting(FSettingControls);
        (mode == kCuSyncOrigin ? rbSyncOrigin : mode == kCuSyncDir ? rbSyncDir : rbSyncOff).SetChecked(true);
    }
    pcSync.SetActivePage(mode);
}

int TCleanUpDialog::SyncMode() const
{
    return rbSyncOrigin.Checked() ? kCuSyncOrigin : rbSyncDir.Checked() ? kCuSyncDir : kCuSyncOff;
}

void TCleanUpDialog::SetTypeMode(int AMode)
{
    const int mode = AMode < kCuTypesAll || AMode > kCuTypesExcept ? kCuTypesAll : AMode;
    {
        const TFlagGuard setting(FSettingControls);
        (mode == kCuTypesOnly ? rbTypeOnly : mode == kCuTypesExcept ? rbTypeExcept : rbTypeAll).SetChecked(true);
    }
    edTypes.SetEnabled(mode != kCuTypesAll);
    bbTypes.SetEnabled(mode != kCuTypesAll);
}

int TCleanUpDialog::TypeMode() const
{
    return rbTypeOnly.Checked() ? kCuTypesOnly : rbTypeExcept.Checked() ? kCuTypesExcept : kCuTypesAll;
}

void TCleanUpDialog::UpdateRetainControls()
{
    cbRetainRoot.SetEnabled(!cbRetainDirs.Checked());
}

// ---- Location ----

bool TCleanUpDialog::SetFtpSource(bool AFtp)
{
    // Only a shown window asks; a task being loaded brings its settings.
    const bool cancelled = AFtp && Visible && !Loading && !EditFtpSettings(FtpPar, false, 0);
    CuFtp = AFtp && !cancelled;
    {
        const TFlagGuard setting(FSettingControls);
        (CuFtp ? rbFtp : rbLocal).SetChecked(true);
    }
    if (CuFtp)
        edtFtp.SetText(FtpDestinationUrl(FtpPar));
    pcLocation.SetActivePage(CuFtp ? kLocationFtp : kLocationLocal);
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

} // namespace vl
