// The verify window's control rules: verify mode, location kind, age
// choice, edit state, and the window's own settings kept while a task file
// is loaded.
#include "tasks/VerifyDialog.h"

#include "tasks/TaskFileCommon.h"

#include "backup/BackupForm.h"
#include "backup/FtpDialogs.h"
#include "backup/FtpSettings.h"
#include "backup/MailSettings.h"
#include "backup/MainServices.h"
#include "core/Destinations.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ArchiveFiles.h"

#include <algorithm>

namespace vl {

namespace {

constexpr int kAgeAll = 0;
// Pages of pcLocation.
constexpr int kLocationLocal = 0;
constexpr int kLocationFtp = 1;

// The security copies a verification leaves out of one kind, one line each.
QString SecCopyText(const TSecSettings &ASettings)
{
    QStringList lines;
    if (ASettings.Selection.Contains(TSecSelection::ssDirs))
        lines << GuardedFormat(Tr("Directories with prefix \"%s\""), ASettings.DirPrefix);
    if (ASettings.Selection.Contains(TSecSelection::ssFiles))
        lines << GuardedFormat(Tr("Files with suffix \"%s\""), ASettings.FileSuffix);
    return lines.isEmpty() ? Tr("none") : lines.join(QLatin1Char('\n'));
}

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

TVerifyDialog::TVerifyDialog(TBackupForm &ABackupForm) : BuForm(ABackupForm) {}

TVerifyDialog::~TVerifyDialog()
{
    // The window's last settings stay for the next program run.
    try {
        SaveToIni();
    } catch (...) {
    }
}

void TVerifyDialog::FormCreate()
{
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
    dpDate.SetKind(TDateTimePickerState::TKind::dtkDate, QStringLiteral("yyyy-MM-dd"));
    MaxDate = Today() + 365;
    dpDate.SetDateTime(Today());
    UnpackCB.SetChecked(true);
    // The scheduled-task dialog is offered only where it can work.
    bbSchedule.SetEnabled(BuMainForm().TaskSchedulerAvailable());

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
    SetFtpSource(false);
    SetVerifyMode(kVerifySeparate, true);
    SetOrigin(true);
    SetAgeMode(kAgeAll, true);
    UpdateSecTexts();
    UpdateFilterText();
    UpdateLogModeText();
    UpdatePasswordButton();
    EditStatus = TEditStatus::esNew;
    bbSave.SetEnabled(false);
}

QPoint TVerifyDialog::TopRightOf(const TControlState &AControl) const
{
    const QRect rect = ScreenRectOf ? ScreenRectOf(AControl) : QRect();
    return rect.isEmpty() ? kDefaultPos : rect.topLeft() + QPoint(rect.width(), 0);
}

void TVerifyDialog::ResetPosition()
{
    WindowPos = QPoint(50, 50);
}

void TVerifyDialog::UpdateCompareControls()
{
    const bool origin = rbtOrigin.Checked();
    cbDest.SetEnabled(!origin);
    bbSelDest.SetEnabled(!origin);
    bbDriveId.SetEnabled(origin);
}

void TVerifyDialog::SetVerifyMode(int AMode, bool AInitial)
{
    VerifyMode = AMode < kVerifySeparate || AMode > kVerifySingleZip ? kVerifySeparate : AMode;
    const bool separate = VerifyMode == kVerifySeparate;
    {
        const TFlagGuard setting(FSettingControls);
        TRadioButtonState *const modes[] = {&rbSeparate, &rbZipDir, &rbZipSingle};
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
        gbSecCopies.SetVisible(separate && !VfFtp);
        rbFtp.SetEnabled(separate);
        bbSelSource.SetTag(separate ? 0 : 1);
        // An archive has no source folders of its own; a task being put in
        // place keeps its compare kind.
        if (VerifyMode == kVerifySingleZip || (!separate && !LoadingTask))
            rbtSelect.SetChecked(true);
        if (separate) {
            // Separate files lie in a folder: an archive's path gives its
            // folder (a folder whose name has a dot stays as it is). A task
            // being read cannot ask the disk: its backup may be on a drive
            // not mounted now, so only a zip name is cut there.
            const QString location = cbSource.Text();
            const bool archive = LoadingTask ? IsZipFile(location)
                                             : !XlDirectoryExists(ResolvedVolumePath(location, false), true);
            if (!ExtensionOf(location).isEmpty() && !location.endsWith(QLatin1Char('/')) && archive)
                cbSource.SetText(ParentDirectory(location));
        }
    }
    UpdateCompareControls();
    if (!AInitial)
        SetEditStatus(TEditStatus::esChanged);
}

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
    rbZipDir.SetEnabled(!VfFtp);
    rbZipSingle.SetEnabled(!VfFtp);
    pcLocation.SetActivePage(VfFtp ? kLocationFtp : kLocationLocal);
    gbSecCopies.SetVisible(!VfFtp && VerifyMode == kVerifySeparate);
    return VfFtp;
}

void TVerifyDialog::SetAgeMode(int AMode, bool ANoChange)
{
    AgeMode = ShowAgeMode(AMode,
                          {rbAgeAll, rbAgeOlder, rbAgeNewer, rbAgeBefore, rbAgeSince, rbAgeDate, pcAge, tsAgePeriod,
                           tsAgeDate, reCount, cbUnit},
                          FSettingControls);
    if (!ANoChange)
        SetEditStatus(TEditStatus::esChanged);
}

void TVerifyDialog::SetEditStatus(TEditStatus AStatus)
{
    // A task being read sets its status when it is complete.
    if (LoadingTask && AStatus == TEditStatus::esChanged)
        return;
    EditStatus = AStatus;
    bbSave.SetEnabled(AStatus == TEditStatus::esChanged);
}

void TVerifyDialog::UpdateSecTexts()
{
    lbBakSec.SetText(SecCopyText(BakSec));
    lbSyncSec.SetText(SecCopyText(SyncSec));
}

void TVerifyDialog::UpdateFilterText()
{
    lbFilter.SetText(TaskFilterText(RFilter));
}

void TVerifyDialog::UpdateLogModeText()
{
    lbLogMode.SetText(LogModeText(uint8_t(ProtMode)));
}

void TVerifyDialog::UpdatePasswordButton()
{
    bbPassword.SetTag(DefPwd.isEmpty() ? 0 : 1);
}

void TVerifyDialog::UpdateDriveHint()
{
    bbDriveId.SetHint(GuardedFormat(Tr("Drive identifier = %s"), DriveIdent));
}

// ---- The window's own settings around a loaded task ----

void TVerifyDialog::SaveOptions()
{
    TVOptions &o = VOptions;
    o.Source = cbSource.Text();
    o.ZBase = ZipBase;
    o.Dest = cbDest.Text();
    o.BuMode = VerifyMode;
    o.RAMode = AgeMode;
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

void TVerifyDialog::RestoreOptions()
{
    const TVOptions o = VOptions;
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
    if (o.BuMode != kVerifySingleZip)
        SetOrigin(o.Org);
    SetAgeMode(o.RAMode, true);
    UpdateFilterText();
    UpdateSecTexts();
    UpdateLogModeText();
    UpdatePasswordButton();
}

} // namespace vl
