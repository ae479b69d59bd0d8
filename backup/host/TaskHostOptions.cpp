// Option rules of the task host, which the editor and a run without one
// apply alike: which controls are enabled, shown,
// forced on or forced off for the destination, method, mode, file system,
// synchronisation, compression and encryption. A control a rule disables
// is also cleared, so a saved task never holds an option its destination,
// method or mode excludes.
//
// File-system conditions on this system:
// - "Copy alternate data streams" copies user xattrs: offered where the
//   destination keeps them (ext*, xfs and other native file systems,
//   btrfs, NTFS through ntfs3/ntfs-3g). Not on FAT/exFAT, LTFS, FUSE
//   vaults, nor network shares, where xattr support cannot be told from
//   the file-system type and each file would end in an error.
// - "Copy file permissions" copies mode bits, owner and POSIX ACLs:
//   offered on file systems that keep them (native ones, btrfs) and on
//   network shares (NFS, SMB with Unix extensions). NTFS, FAT and LTFS
//   mounts fake or drop them.
// - "Copy document summary": document property sets do not exist here, so
//   the option is never offered (and a task that has it loses it).
// - "Use Trash" moves files to the freedesktop trash, which every
//   local file system can hold (the home trash or .Trash-<uid> at its
//   top). Not on network shares, LTFS or an unknown destination.
// - Shadow copies: offered when one snapshot provider (btrfs, LVM) can
//   take the sources' volume; the provider's own test covers the file
//   system and the rights it needs, which replaces the tests for NTFS,
//   administrator membership and bitness.
#include "backup/host/TaskHost.h"

#include "backup/model/FtpSettings.h"
#include "backup/run/MainServices.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/NumberUtils.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "engine/SnapshotService.h"
#include "engine/VssApi.h"
#include "platform/FileSystem.h"
#include "platform/Volumes.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"

#include <algorithm>


namespace vl {

namespace {

// Destination structures by button, in DestMode order.
constexpr TRadioButtonState TTaskHost::*kStructureButtons[] = {
    &TTaskHost::rbDrives, &TTaskHost::rbOrigin, &TTaskHost::rbOneDir,  &TTaskHost::rbRoot,
    &TTaskHost::rbOneZip, &TTaskHost::rbZipRoot, &TTaskHost::rbZipDir, &TTaskHost::rbZipOrg};

// Every control of a group box or panel that the rules switch as a whole.
void SetGroupEnabled(std::initializer_list<TControlState *> AControls, bool AValue)
{
    for (TControlState *control : AControls)
        control->SetEnabled(AValue);
}

// Enables a check box and clears it when it ends up disabled.
void EnableOrClear(TCheckBoxState &ABox, bool AEnabled)
{
    ABox.SetEnabled(AEnabled);
    if (!AEnabled)
        ABox.SetChecked(false);
}

QString RootDirectoryZipName()
{
    return Tr("<root directory>");
}

// The volume (mount) that holds a path; the path's drive when no mount is
// known for it.
QString VolumeOfPath(const QList<TVolume> &AVolumes, const QString &APath)
{
    TVolume volume;
    if (FindPathVolume(AVolumes, APath, volume))
        return volume.MountPoint;
    return DriveOfPath(APath);
}

} // namespace

// ---- Conditions ----

bool TTaskHost::SnapshotPossible(const QString &APath)
{
    TVolume volume;
    if (!FindPathVolume(ListVolumes(), APath, volume)) {
        SnapshotMisfit = Tr("the volume of the source is not known");
        SnapshotVolume.clear();
        return false;
    }
    if (volume.Network) {
        SnapshotMisfit = Tr("the source is on a network share");
        SnapshotVolume.clear();
        return false;
    }
    const QString key = volume.MountPoint + QLatin1Char('\n') + volume.Source;
    if (key != SnapshotVolume) {
        SnapshotFits = false;
        QStringList misfits;
        for (const auto &provider : SnapshotProviders()) {
            if (!provider->Available())
                continue;
            QString reason;
            if (provider->Fits(volume, reason)) {
                SnapshotFits = true;
                break;
            }
            misfits << provider->Name() + QStringLiteral(": ") + reason;
        }
        SnapshotMisfit = misfits.isEmpty() ? Tr("no snapshot tool is installed") : misfits.join(QStringLiteral("; "));
        SnapshotVolume = key;
    }
    return SnapshotFits;
}

QString TTaskHost::SnapshotRefusal()
{
    // AllSourcesOnOneVolume also finds SourceType.
    if (!AllSourcesOnOneVolume())
        return Tr("the sources lie on more than one volume");
    if (SelectedDirBox.Count() == 0)
        return Tr("the task has no source");
    if (SourceType == TFileSystem::fsNotAvail || SourceDiskAbsent())
        return Tr("the source is not available");
    if (SourceType == TFileSystem::fsRemote)
        return Tr("the source is on a network share");
    if (!IsVssApiLoaded())
        return Tr("no snapshot tool is installed");
    return SnapshotPossible(SelectedDirBox.Objects(0).SPath) ? QString() : SnapshotMisfit;
}

bool TTaskHost::AllSourcesOnOneVolume()
{
    if (SelectedDirBox.Count() == 0)
        return true;
    const TExtensionList &first = SelectedDirBox.Objects(0);
    SourceType = GetFileSystemType(first.SPath);
    if (SelectedDirBox.Count() == 1)
        return true;
    // A snapshot stands for one mount, so the mount decides, not the drive
    // (all fixed local file systems form the one drive "/").
    const QList<TVolume> volumes = ListVolumes();
    const QString firstVolume = VolumeOfPath(volumes, first.SPath);
    for (int i = 1; i < SelectedDirBox.Count(); ++i) {
        const TExtensionList &entry = SelectedDirBox.Objects(i);
        if (VolumeOfPath(volumes, entry.SPath) == firstVolume)
            continue;
        if (first.VName.isEmpty() || entry.VName != first.VName)
            return false;
    }
    return true;
}

void TTaskHost::ShowDriveIdentifier()
{
    QString hint = GuardedFormat(Tr("Drive identifier = %s"), DriveId);
    if (!gbDestMode.Hint().isEmpty())
        hint = gbDestMode.Hint() + QLatin1Char('\n') + hint;
    rbDrives.SetHint(hint);
    rbZipDir.SetHint(hint);
    const QString caption = Tr("Drive identifier") + QStringLiteral(": ") + DriveId;
    paDriveId.SetCaption(caption);
    lblDriveId.SetCaption(caption);
}

int TTaskHost::BackupModeIndex() const
{
    if (ClearDest && IsFileMethod())
        return (ResArchivCB.Checked() ? 1 : 0) + (UseArchivCB.Checked() ? 2 : 0);
    return IsZipMethod() ? 1 : 0;
}

void TTaskHost::ShowDestMode()
{
    if (IsZipMethod()) {
        switch (DestMethod()) {
        case TDestMethod::dmZipRoot:
            rbZipRoot.SetChecked(true);
            break;
        case TDestMethod::dmZipDir:
            rbZipDir.SetChecked(true);
            break;
        case TDestMethod::dmZipOrg:
            rbZipOrg.SetChecked(true);
            break;
        default:
            rbOneZip.SetChecked(true);
            break;
        }
        rbZip.SetChecked(true);
        pcMethod.SetActivePage(kMethodPageZip);
    } else {
        switch (DestMethod()) {
        case TDestMethod::dmOrigin:
            rbOrigin.SetChecked(true);
            break;
        case TDestMethod::dmOneDir:
            rbOneDir.SetChecked(true);
            break;
        case TDestMethod::dmRoot:
            rbRoot.SetChecked(true);
            break;
        default:
            rbDrives.SetChecked(true);
            break;
        }
        rbSingle.SetChecked(true);
        pcMethod.SetActivePage(kMethodPageFiles);
    }
}

bool TTaskHost::SourceDiskAbsent()
{
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        QString path = SelectedDirBox.Objects(i).SPath;
        QString label;
        if (ResolveVolumeLabelPath(path, label, false) == 2 || path.isEmpty() || !PathExists(path, true))
            return true;
    }
    return false;
}

void TTaskHost::EnableOrKeepForAbsentTarget(TCheckBoxState &ABox, bool AEnabled)
{
    // An unavailable destination says nothing about its file system: the
    // setting is kept for when it is back.
    ABox.SetEnabled(AEnabled);
    if (!AEnabled && TargetType != TFileSystem::fsNotAvail)
        ABox.SetChecked(false);
}

// ---- The refreshes ----

void TTaskHost::UpdateOptionControls()
{
    // 1. Shadow copies (without sources there is no volume to take). A
    //    source whose disk is absent says nothing about its volume: the
    //    task keeps the setting for when the disk is back, and a run
    //    meanwhile logs why it takes no snapshot.
    const bool wanted = UseVss;
    const bool vss = SnapshotRefusal().isEmpty();
    EnableOrClear(cbUseVss, vss); // its handler follows the box
    if (!vss)
        UseVss = wanted && SourceDiskAbsent();
    else if (wanted && !cbUseVss.Checked())
        cbUseVss.SetChecked(true); // back with the disk

    // 2. Log mode.
    paTaskLog.SetCaption(Tr("Log: ") + LogModeText(uint8_t(TaskProtMode & 0xFF)));

    // 3. Encryption excludes copying document summaries, which are never
    //    copied here; a stale check from a task file (cleared below) must
    //    not lock the encryption panel.
    SetGroupEnabled({&cbEncrypt, &cbFixPwd, &btnCryptPassword}, true);

    // 4.
    UpdateCryptControls();

    // 5. Zip name.
    if (IsFileMethod()) {
        ZipNameEdit.SetVisible(false);
        PhZipBtn.SetVisible(false);
        cbCreationTime.SetEnabled(true);
    } else {
        ZipNameEdit.SetVisible(true);
        PhZipBtn.SetVisible(true);
        PhZipBtn.SetEnabled(true);
        cbCreationTime.SetEnabled(false);
        if (IsZipPerRoot()) {
            ZipNameEdit.SetEnabled(false);
            if (!ZipNameEdit.Text().startsWith(QLatin1Char('<'))) {
                UserZipName = ZipNameEdit.Text();
                ZipNameEdit.SetText(RootDirectoryZipName());
            }
        } else {
            ZipNameEdit.SetEnabled(true);
            if (ZipNameEdit.Text().startsWith(QLatin1Char('<')))
                ZipNameEdit.SetText(UserZipName);
        }
    }

    // 6., 7.
    UpdateDestModeControls();
    UpdateCompressionControls();

    // 8. Archive-bit controls.
    if (BuModeCB.ItemIndex() > 0 && IsFileMethod()) {
        UseArchivCB.SetEnabled(false);
        ResArchivCB.SetEnabled(false);
        ResArchivCB.SetVisible(true);
        cbArchFile.SetVisible(false);
        btnCompare.SetVisible(false);
    } else {
        UseArchivCB.SetEnabled(true);
        ResArchivCB.SetEnabled(true);
        ResArchivCB.SetVisible(UseArchivCB.Checked() || IsZipMethod());
        btnCompare.SetVisible(!UseArchivCB.Checked() && IsFileMethod());
        cbArchFile.SetVisible(IsFileMethod());
    }

    // 9. Previews.
    const bool preview = IsZipMethod() || (UseArchivCB.Checked() && (cbArchFile.Checked() || ClearDest));
    miPreviewAll.SetVisible(preview);
    miPreviewAllSub.SetVisible(preview);
    miPreviewExcluded.SetVisible(preview);

    // 10.
    cbSync.SetItemIndex(SyncMode);
}

void TTaskHost::UpdateDestModeControls()
{
    const bool folder = !BuFtp;
    gbReplMode.SetVisible(folder);
    cbZipCompress.SetVisible(IsFileMethod() && cbCompress.Checked());
    // "Miscellaneous" of the task settings page.
    SetGroupEnabled({&cbCreationTime, &cbCopySummary, &cbSourceDelete, &cbDelDir, &cbVerify, &cbCopyPerms,
                     &cbAltStreams, &paDriveId},
                    folder);
    const bool freeUpdate = IsFreeUpdate();
    SetGroupEnabled({&cbSync, &rbSyncBefore, &rbSyncAfter, &cbSyncRecycle}, freeUpdate);
    SetGroupEnabled({&KeepBakCB, &BakNameBtn, &KeepSyncCB, &SyncNameBtn}, freeUpdate);
    cbVerify.SetEnabled(true);
    paDriveId.SetEnabled(true);
    paDriveId.SetVisible(IsDriveFolders());

    const bool local = IsLocalCopy();
    EnableOrClear(cbCopySummary, false);
    EnableOrKeepForAbsentTarget(cbAltStreams, local && KeepsUserXattrs(TargetType) && !cbCompress.Checked());
    EnableOrKeepForAbsentTarget(cbCopyPerms, local && KeepsPosixPermissions(TargetType));
    // A snapshot kept for an absent disk still excludes source deletion.
    EnableOrClear(cbSourceDelete, !cbUseVss.Checked() && !UseVss);
    EnableOrClear(cbCreationTime, local);
    if (IsZipMethod())
        cbCreationTime.SetChecked(false);
    cbNoAttributes.SetVisible(local);

    // Security copies during the backup also work in the one unlimited zip
    // archive on a folder.
    EnableOrClear(KeepBakCB, KeepBakCB.Enabled() || (IsSingleZip() && MaxZipSize == 0 && folder));
    EnableOrClear(KeepSyncCB, KeepSyncCB.Enabled() && SyncMode != 0);

    UpdateSyncRecycle();

    BakNameBtn.SetEnabled(KeepBakCB.Checked());
    SyncNameBtn.SetEnabled(KeepSyncCB.Checked());
    rbSyncBefore.SetEnabled(SyncMode != 0);
    rbSyncAfter.SetEnabled(SyncMode != 0);
}

void TTaskHost::UpdateCompressionControls()
{
    if (cbEncrypt.Checked()) {
        // Keeps the zip panel above the encryption details.
        const bool zipShown = pnZip.Visible();
        pnZip.SetVisible(false);
        pnZipEnc.SetVisible(true);
        pnZip.SetVisible(zipShown);
    } else {
        pnZipEnc.SetVisible(false);
    }
    cbEncNames.SetEnabled(IsZipMethod());

    if (pcMethod.ActivePage() == kMethodPageZip) {
        cbZipCompress.SetVisible(false);
        cbZipCompress.SetChecked(false);
        pnZip.SetVisible(true);
    } else {
        pnZip.SetVisible(false);
    }

    if (IsFileMethod()) {
        cbCompress.SetEnabled(!(cbZipCompress.Checked() && cbEncrypt.Checked()));
    } else {
        // Encrypted zip archives are always compressed.
        cbCompress.SetEnabled(!cbEncrypt.Checked());
        if (!cbCompress.Enabled())
            cbCompress.SetChecked(true);
    }

    const bool noCompList = cbCompress.Checked() && cbCompress.Enabled();
    TypBtn.SetVisible(noCompList);
    lblNoComp.SetVisible(noCompList);
    NoCompList.SetVisible(noCompList);
    cbZipCompress.SetVisible(IsFileMethod() && cbCompress.Checked());

    const bool local = IsLocalCopy();
    EnableOrClear(cbCopySummary, false);
    EnableOrKeepForAbsentTarget(cbAltStreams, local && KeepsUserXattrs(TargetType) && !cbCompress.Checked());
    EnableOrKeepForAbsentTarget(cbCopyPerms, local && KeepsPosixPermissions(TargetType));
}

void TTaskHost::UpdateCryptControls()
{
    pnZip.SetVisible(false);
    cbFixPwd.SetEnabled(cbEncrypt.Checked());
    if (cbEncrypt.Checked()) {
        btnCryptPassword.SetEnabled(cbFixPwd.Checked());
    } else {
        cbFixPwd.SetChecked(false);
        btnCryptPassword.SetEnabled(false);
    }
    EnableOrClear(cbCopySummary, false);
    pnZip.SetVisible(pcMethod.ActivePage() == kMethodPageZip);
}

TRadioButtonState &TTaskHost::StructureButton(int AMode)
{
    return this->*kStructureButtons[AMode];
}

bool TTaskHost::BackupModeLocked() const
{
    return IsZipMethod() || (IsOneFolder() && SelectedDirBox.Count() > 1);
}

void TTaskHost::ApplyDestMode()
{
    // A task being loaded is shown as stored: the checks before saving and
    // running judge it, not a box in the middle of loading.
    if (!UpdateBusy && !CheckSourcesForDestMode(QString(), QString(), -1)) {
        const bool zip = IsZipMethod();
        const int fallback = zip ? int(TDestMethod::dmZipDir) : int(TDestMethod::dmDrives);
        if (zip)
            cbZipCompress.SetVisible(false);
        DestMode = fallback;
        TRadioButtonState &button = this->*kStructureButtons[fallback];
        if (!button.Checked()) {
            // Its click applies the structure.
            button.SetChecked(true);
            return;
        }
    }

    if (BackupModeLocked()) {
        SetSyncMode(0);
        UseArchivCB.SetEnabled(true);
        ResArchivCB.SetEnabled(true);
        cbArchFile.SetVisible(true);
    }
    UpdateBackupModeCombo();

    // Links are followed into their targets' own folders only where the
    // destination keeps drive folders.
    const bool junctions = !BuFtp && IsDriveFolders();
    cbFollowJunction.SetEnabled(junctions);
    if (!junctions) {
        cbFollowJunction.SetChecked(false);
        FollowJunctions = false;
    }

    if (DestMode > int(TDestMethod::dmOneZip))
        KeepBakCB.SetChecked(false);
    if (IsZipMethod())
        KeepSyncCB.SetChecked(false);

    UpdateOptionControls();
    UpdateDestinationPage();
    SetEditStatus(TEditStatus::esChanged);
}

void TTaskHost::UpdateBackupModeCombo()
{
    int index = 0;
    if (IsZipMethod()) {
        // Zip archives are always written anew; nothing is cleared.
        ClearDest = false;
        index = 1;
    } else if (BackupModeLocked()) {
        // One folder for several sources only takes updates.
        ClearDest = false;
    } else if (ClearDest) {
        index = (ResArchivCB.Checked() ? kModeResetArchive : 0) + (UseArchivCB.Checked() ? kModeUseArchive : 0);
        // Clearing without either archive-bit option is no mode of the
        // combo: such a task updates.
        ClearDest = index > 0;
        if (ClearDest)
            SetSyncMode(0);
    }
    if (index == 0 && IsFileMethod() && !UseArchivCB.Checked()) {
        // An update without the archive bit neither resets nor selects by
        // it, whatever the boxes held in an earlier mode.
        ResArchivCB.SetChecked(false);
        cbArchFile.SetChecked(false);
    }
    BuModeCB.SetItemIndex(index);
    BuModeCB.SetEnabled(!BackupModeLocked());
}

QString TTaskHost::ZipSizeText() const
{
    const QStringList &items = cbZipSize.Items();
    if (MaxZipSize <= 0)
        return items.value(0);
    for (int i = 1; i < items.size(); ++i) {
        int64_t size = 0;
        if (TryStrToByteSize(items.at(i), size) && size == MaxZipSize)
            return items.at(i);
    }
    static const struct {
        int64_t Unit;
        const char *Name;
    } kUnits[] = {{int64_t(1) << 40, "TiB"}, {int64_t(1) << 30, "GiB"}, {int64_t(1) << 20, "MiB"}, {1024, "KiB"}};
    for (const auto &unit : kUnits)
        if (MaxZipSize % unit.Unit == 0)
            return QString::number(MaxZipSize / unit.Unit) + QLatin1Char(' ') + QLatin1String(unit.Name);
    return QString::number(MaxZipSize);
}

bool TTaskHost::SetDestinationPage(int APage, bool Ask)
{
    if (pcDest.ActivePage() == APage)
        return true;
    const TVlCopySettings &cs = VlSettings.CopySettings;
    bool result = true;
    if (APage == kDestPageWin) {
        const bool wasFtp = BuFtp;
        BuFtp = false;
        // Only leaving an FTP destination gives the buffer back: a switch
        // to FTP that was cancelled never took it.
        if (wasFtp && !UpdateBusy) {
            SetEditStatus(TEditStatus::esChanged);
            if (TaskBufferSize == cs.FTPBufferSize)
                TaskBufferSize = cs.BufferSize;
        }
    } else {
        const bool wasFtp = BuFtp;
        const bool configured = !FtpPar.Host.isEmpty() && !FtpPar.Username.isEmpty();
        BuFtp = true;
        // A task being loaded (also for a run) asks nothing; its settings
        // are checked before it is saved or run.
        if ((!configured || Ask) && !UpdateBusy) {
            if (OnEditFtpSettings && OnEditFtpSettings(FtpPar)) {
                edtFtp.SetText(FtpDestinationUrl(FtpPar));
                SetEditStatus(TEditStatus::esChanged);
            } else {
                BuFtp = false;
                result = false;
            }
        }
        if (BuFtp && !wasFtp && !UpdateBusy) {
            SetEditStatus(TEditStatus::esChanged);
            if (TaskBufferSize == cs.BufferSize)
                TaskBufferSize = cs.FTPBufferSize;
        }
    }
    // Also after a cancelled dialog: the caller switches back.
    pcDest.SetActivePage(APage);
    DestinationKindChanged();
    return result;
}

void TTaskHost::UpdateDestinationPage()
{
    bool ftp = BuFtp;
    if (ftp && !SetDestinationPage(kDestPageFtp, false)) {
        // The FTP settings were cancelled: back to the folder destination.
        ftp = false;
        if (!rbWin.Checked())
            rbWin.SetChecked(true);
    }
    if (!ftp)
        SetDestinationPage(kDestPageWin, false);
    UpdateDestModeControls();
    // Empty folders can be removed on a server as well.
    cbDelDir.SetEnabled(true);
    DestinationShown(ftp);
}

bool TTaskHost::IsUsableReplChar(QChar AChar)
{
    // Not one of the characters it replaces either (":", "?", controls, ...).
    return !AChar.isNull() && !AChar.isSurrogate() && AChar != QLatin1Char('.')
        && HasValidFileNameChars(QString(AChar));
}

void TTaskHost::cbCopySummaryClick()
{
    if (cbCopySummary.Checked())
        rbSingle.SetChecked(true);
    UpdateOptionControls();
    UpdateDestinationPage();
    SetEditStatus(TEditStatus::esChanged);
}

void TTaskHost::cbUseVssClick()
{
    UseVss = cbUseVss.Checked();
    // A snapshot is read-only: its files cannot be deleted after the backup.
    cbSourceDelete.SetEnabled(!UseVss);
    if (UseVss)
        cbSourceDelete.SetChecked(false);
    SetEditStatus(TEditStatus::esChanged);
}

void TTaskHost::SetSyncMode(int AValue)
{
    if (AValue < 0 || AValue > 3)
        AValue = 0;
    if (AValue == 0) {
        SyncMode = 0;
        KeepSyncCB.SetEnabled(false);
        KeepSyncCB.SetChecked(false);
        SyncNameBtn.SetEnabled(false);
        cbSyncRecycle.SetEnabled(false);
        cbSyncRecycle.SetChecked(false);
    } else {
        if (SyncMode != 0 || ConfirmSyncOn()) {
            // What the entries had to check belongs to the previous mode.
            for (int i = 0; i < SelectedDirBox.Count(); ++i)
                SelectedDirBox.Objects(i).SyncCount = 0;
            SyncMode = AValue;
            KeepSyncCB.SetEnabled(KeepBakCB.Enabled());
            SyncNameBtn.SetEnabled(KeepSyncCB.Checked());
        }
        UpdateSyncRecycle();
    }
    cbSync.SetItemIndex(SyncMode);
    rbSyncBefore.SetEnabled(SyncMode != 0);
    rbSyncAfter.SetEnabled(SyncMode != 0);
    UpdateTaskCaption();
}

void TTaskHost::UpdateSyncRecycle()
{
    const bool recycle = !BuFtp && SyncMode != 0 && !KeepSyncCB.Checked() && RecycleBinAvailable(TargetType);
    cbSyncRecycle.SetEnabled(recycle);
    // An unavailable destination says nothing about its file system: keep
    // the setting for when it is back.
    if (!recycle && TargetType != TFileSystem::fsNotAvail)
        cbSyncRecycle.SetChecked(false);
}

void TTaskHost::KeepBakCBClick()
{
    BakNameBtn.SetEnabled(KeepBakCB.Checked());
    SetEditStatus(TEditStatus::esChanged);
}

void TTaskHost::KeepSyncCBClick()
{
    SyncNameBtn.SetEnabled(KeepSyncCB.Checked());
    if (KeepSyncCB.Checked()) {
        // Renamed files are not deleted, so nothing goes to the Trash.
        cbSyncRecycle.SetEnabled(false);
        cbSyncRecycle.SetChecked(false);
    } else {
        UpdateSyncRecycle();
    }
    SetEditStatus(TEditStatus::esChanged);
}

} // namespace vl
