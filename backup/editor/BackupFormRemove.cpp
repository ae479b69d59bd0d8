// Removing a source entry, optionally with the files backed up from it.
#include "backup/editor/BackupForm.h"
#include "backup/model/FtpSettings.h"

#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Format.h"
#include "core/NetShares.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/FtpUtils.h"
#include "platform/FileSystem.h"
#include "ui/ShellFolders.h"

#include <algorithm>

namespace vl {

namespace {

QString WithoutTrailingSlash(QString s)
{
    while (s.size() > 1 && s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// The folder the backups of ASource get below ABase, as the run lays them
// out. A source that is a drive of its own (a removable medium's mount
// point) has no last element below its drive: the run writes it into the
// destination itself.
QString BackupDirOf(int AMode, const QString &ADriveId, const QString &ABase, const QString &ASource)
{
    if (AMode == int(TDestMethod::dmRoot) && PathBelowDrive(ASource).isEmpty())
        return WithoutTrailingSlash(ABase);
    return WithoutTrailingSlash(BuildTargetDir(AMode, ADriveId, ABase, ASource));
}

// The same on the FTP server, where the run turns "\" into levels too.
QString FtpBackupDirOf(int AMode, const QString &ADriveId, const QString &ABase, const QString &ASource)
{
    return WithoutTrailingSlash(ToForwardSlashes(BackupDirOf(AMode, ADriveId, ABase, ASource)));
}

// Equal, or one contains the other (whole elements, case counts).
bool DirsOverlap(const QString &A, const QString &B)
{
    return SameDirectory(A, B) || DirContainsPath(A, B) || DirContainsPath(B, A);
}

} // namespace

void TBackupForm::InitSourceRemoval()
{
    RemBtn.SetHint(Tr("Remove selected directory from task"));
    RemBtn.OnClick = [this](TControlState &) { RemBtnClick(); };
}

bool TBackupForm::RemovalTarget(int AIndex, QString &ABase, QString &ADir, int &AResolved)
{
    AResolved = 0;
    const QString source = SelectedDirBox.Objects(AIndex).SPath;
    const QString volume = GetSourceVolumeName();
    std::vector<QString> others;
    if (BuFtp) {
        ABase = ExpandDestPlaceHolders(FtpPar.Directory, volume, BackupCount);
        ADir = FtpBackupDirOf(DestMode, DriveId, ABase, source);
        for (int i = 0; i < SelectedDirBox.Count(); ++i)
            if (i != AIndex)
                others.push_back(FtpBackupDirOf(DestMode, DriveId, ABase, SelectedDirBox.Objects(i).SPath));
        // The login directory is where a relative base starts: an empty
        // base is that directory, not a path to compare.
        if (SameDirectory(ADir, ABase))
            return false;
    } else {
        ABase = ExpandDestPlaceHolders(BuZiel.Text(), volume, BackupCount);
        if (!BuDir.isEmpty())
            ABase = HasAbsolutePath(BuDir) ? BuDir : WithTrailingDelimiter(ABase) + BuDir;
        QString label;
        AResolved = ResolveVolumeLabelPath(ABase, label, true);
        ADir = BackupDirOf(DestMode, DriveId, ABase, source);
        for (int i = 0; i < SelectedDirBox.Count(); ++i)
            if (i != AIndex)
                others.push_back(BackupDirOf(DestMode, DriveId, ABase, SelectedDirBox.Objects(i).SPath));
        // A relative folder depends on where the program was started, a
        // mount point belongs to the file system mounted there.
        if (!ADir.startsWith(QLatin1Char('/')) || SameDirectory(ADir, ABase) || DirContainsPath(ABase, source))
            return false;
        const QString local = LocalFolderOf(ADir);
        if (!local.isEmpty() && IsMountPoint(local))
            return false;
    }
    // Another entry's backups in the same place, or a source that would
    // go with the folder.
    for (const QString &other : others)
        if (DirsOverlap(ADir, other))
            return false;
    if (!BuFtp)
        for (int i = 0; i < SelectedDirBox.Count(); ++i)
            if (DirContainsPath(ADir, SelectedDirBox.Objects(i).SPath))
                return false;
    return true;
}

void TBackupForm::RemBtnClick()
{
    const int index = SelectedDirBox.ItemIndex();
    if (index < 0)
        return;
    const QString source = SelectedDirBox.Objects(index).SPath;
    QString base, dir;
    int resolved = 0;
    // Zip archives hold several entries, and a cleared destination is
    // emptied by the next run anyway: no folder to offer. Without the
    // deletion dialog the entry can still be removed.
    if (IsZipMethod() || ClearDest || !OnConfirmDelDir || !RemovalTarget(index, base, dir, resolved)) {
        if (!ConfirmBoxAt(TopLeftOf(RemBtn), Tr("Remove selected directory from task") + QLatin1Char('?'),
                          TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
            return;
    } else {
        const TModalResult answer = OnConfirmDelDir(TopLeftOf(RemBtn), source, dir);
        // A dialog closed without an answer keeps everything, as Cancel.
        if (answer == mrCancel || answer == mrNone)
            return;
        if (answer == mrYes) {
            if (BuFtp)
                DeleteSourceBackupFtp(base, dir, source);
            else
                DeleteSourceBackupLocal(base, dir, resolved, source);
        }
    }
    RemoveSourceItem(index);
}

void TBackupForm::DeleteSourceBackupFtp(const QString &ABase, const QString &ADir, const QString &ASource)
{
    // The destination is reached as a run reaches it.
    TBackupRun run(*this, *this, *this);
    const QPoint pos = BottomRightOf(RemBtn);
    const TBackupRun::TFtpPasswordAsk ask = [this](const QString &AText, QByteArray &APwd) {
        return EnterAnsiPasswordAt(BottomLeftOf(RemBtn), Tr("FTP connection"), AText, false, APwd) == mrOk;
    };
    std::unique_ptr<TExtFtp> ftp;
    bool connected = false;
    try {
        bool answered = false;
        ftp = run.PrepareFtpClient(FtpPar, ask, true, answered, {});
        connected = answered && ftp->DoConnect(FtpPar.ConnAttempts, true);
    } catch (const std::exception &) {
        connected = false;
    }
    if (connected) {
        run.NoteFtpEncoding(*ftp);
        QString dir = ADir;
        // The base is entered (and made) first, so the entry's folder is
        // found from where the run put it, also below the login directory.
        bool entered = false;
        try {
            entered = ftp->SetRemoteDir(ABase);
            if (entered) {
                dir = FtpBackupDirOf(DestMode, DriveId, ftp->GetCurrentDir(), ASource);
                entered = ftp->ChangeToDir(dir);
            }
        } catch (const std::exception &) {
            entered = false;
        }
        if (!entered) {
            ShowErrorBoxAt(pos, GuardedFormat(Tr("Could not change to directory: \"%s\""), dir),
                           TDefaultMonitor::dmActiveForm);
        } else {
            int32_t count = 0;
            bool deleted = false;
            try {
                deleted = ftp->DeleteTree(dir, true, count);
            } catch (const std::exception &) {
                deleted = false;
            }
            if (deleted)
                ShowInfoBoxAt(pos,
                              GuardedFormat(Tr("Directory was deleted: \"%s\""), dir) + QStringLiteral("\r\n")
                                  + TBackupRun::DeletedFilesText(count),
                              TDefaultMonitor::dmActiveForm);
            else
                ShowErrorBoxAt(pos, GuardedFormat(Tr("Error deleting directory: \"%s\""), dir),
                               TDefaultMonitor::dmActiveForm);
        }
    }
    if (ftp) {
        try {
            ftp->Disconnect();
        } catch (...) {
            // Nothing depends on a clean goodbye.
        }
        ftp->SetWriteLogFile(false);
    }
    if (!connected) {
        // A typed password that did not get in is not worth keeping.
        ForgetFtpSessionPasswords();
        QString text = Tr("Connection to FTP server failed");
        if (const QString refusal = ftp ? FtpCertRefusalText(*ftp) : QString(); !refusal.isEmpty())
            text += QStringLiteral("\r\n") + refusal;
        ShowErrorBoxAt(pos, text, TDefaultMonitor::dmActiveForm);
    }
}

void TBackupForm::DeleteSourceBackupLocal(const QString &ABase, const QString &ADir, int AResolved,
                                          const QString &ASource)
{
    // The destination is reached as a run reaches it.
    TBackupRun run(*this, *this, *this);
    const QPoint pos = BottomRightOf(RemBtn);
    QString base = ABase;
    bool ready = false;
    bool shareConnected = false;
    if (AResolved != 0) {
        ready = AResolved == 1;
    } else {
        int kind = GetPathKind(ADir);
        if (kind == pkUnknown && ReconnectNetworkPath(ADir))
            kind = GetPathKind(ADir);
        switch (kind) {
        case pkNetwork: {
            QString pwd = UserPwd;
            bool connect = true;
            if (!UserAccount.isEmpty() && pwd.isEmpty())
                connect = QueryPasswordAt(
                    kDefaultPos, Form.Caption(),
                    GuardedFormat(Tr("Network connection to \"%s\" for user \"%s\" requires a password!"), ADir,
                                  UserAccount),
                    pwd);
            if (connect) {
                TUserAccount account;
                MakeUserAccount(UserAccount, pwd, account);
                ready = IsNoError(uint32_t(ConnectNetworkShare(ADir, CurrentUserName, account, true, true)));
                shareConnected = ready;
            }
            // The deletion goes through the share's mount.
            if (ready) {
                base = ResolveSharePath(ABase);
                ready = !base.isEmpty();
            }
            break;
        }
        case pkUnknown:
        case pkRemovable: {
            QString label;
            ready = GetVolumeLabel(ADir, label);
            const QString hint = GuardedFormat(Tr("Drive \"%s\" not ready!\r\nPlease insert medium!"),
                                               TBackupRun::DestinationDriveText(ADir));
            while (!ready && ConfirmRetryBoxAt(pos, hint, TMsgDlgBtn::mbRetry, TDefaultMonitor::dmActiveForm))
                ready = GetVolumeLabel(ADir, label);
            break;
        }
        case pkNoDrive:
            // Never offered: where it lies depends on the current folder.
            break;
        default:
            ready = true;
            break;
        }
    }

    const QString dir = ready ? BackupDirOf(DestMode, DriveId, base, ASource) : ADir;
    TStatInfo st;
    if (!ready || StatPath(dir, false, st) != 0 || !st.IsDir()) {
        ShowErrorBoxAt(pos, GuardedFormat(Tr("Directory \"%s\" not found!"), ADir), TDefaultMonitor::dmActiveForm);
    } else {
        int count = 0;
        // A file system mounted there since the question is not the
        // task's to empty.
        const bool deleted = !IsMountPoint(dir) && run.DeleteDirectoryTree(dir, QString(), count, false, true, true,
                                                                       QStringLiteral("D"));
        if (deleted)
            ShowInfoBoxAt(pos,
                          GuardedFormat(Tr("Directory was deleted: \"%s\""), ADir) + QStringLiteral("\r\n")
                              + TBackupRun::DeletedFilesText(count),
                          TDefaultMonitor::dmActiveForm);
        else
            ShowErrorBoxAt(pos, GuardedFormat(Tr("Error deleting directory: \"%s\""), ADir),
                           TDefaultMonitor::dmActiveForm);
    }
    if (shareConnected)
        ReleaseNetworkShare();
}

void TBackupForm::RemoveSourceItem(int AIndex)
{
    if (AIndex < 0 || AIndex >= SelectedDirBox.Count())
        return;
    DeleteSourceItem(AIndex);
    ShowAfterSourceRemoval(AIndex);
}

void TBackupForm::DeleteSourceItem(int AIndex)
{
    if (ExtList == &SelectedDirBox.Objects(AIndex))
        ExtList = nullptr;
    if (LastIndex == AIndex)
        LastIndex = -1;
    else if (LastIndex > AIndex)
        --LastIndex;
    SelectedDirBox.Delete(AIndex);
}

void TBackupForm::ShowAfterSourceRemoval(int AIndex)
{
    SelectedDirBox.SetItemIndex(std::min(AIndex, SelectedDirBox.Count() - 1));
    const int shown = SelectedDirBox.ItemIndex();
    if (shown >= 0 && !SelectedDirBox.ItemEnabled(shown))
        SelectFirstAvailableDir();
    const int current = SelectedDirBox.ItemIndex();
    if (current < 0) {
        ClearSubDirTree();
        ShowDirSettings(-1, false, false, false, false);
    } else {
        // The entry is gone whatever its neighbour's pages say.
        try {
            ShowDirSettings(current, true, true, true, true);
            SyncShellTree();
        } catch (const std::exception &) {
        }
    }
    UpdateReplaceMenu();
    ApplyDestMode();
    SetEditStatus(TEditStatus::esChanged);
}

} // namespace vl
