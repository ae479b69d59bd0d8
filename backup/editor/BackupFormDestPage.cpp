// The destination page of the task window: folder or FTP server, the
// destination combo with its buttons, and the drive identifier.
#include "backup/editor/BackupForm.h"

#include "backup/model/FtpSettings.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"

namespace vl {

namespace {

const QChar kDelimiter = QLatin1Char('/');

QString DocumentsFolder()
{
    return DocumentsDir.isEmpty() ? WithTrailingDelimiter(DocumentsDirectory()) : DocumentsDir;
}

// A folder from the directory dialog as a destination text: without the
// trailing "/" (the root stays "/").
QString FolderAsDestination(QString AFolder)
{
    while (AFolder.size() > 1 && AFolder.endsWith(kDelimiter))
        AFolder.chop(1);
    return AFolder;
}

} // namespace

void TBackupForm::InitDestinationPage()
{
    // A new window shows a folder destination (no handler runs yet).
    rbWin.SetChecked(true);
    pcDest.SetActivePage(kDestPageWin);

    rbWin.OnClick = [this](TControlState &) { rbWinClick(); };
    rbFtp.OnClick = [this](TControlState &) { rbFtpClick(); };
    btnDir.OnClick = [this](TControlState &) { btnDirClick(); };
    btnVolume.OnClick = [this](TControlState &) { btnVolumeClick(); };
    PhDirBtn.OnClick = [this](TControlState &) { PhDirBtnClick(); };
    btnAccount.OnClick = [this](TControlState &) { btnAccountClick(); };
    btnFtp.OnClick = [this](TControlState &) { btnFTPClick(); };
    BuZiel.OnChange = [this](TControlState &) { BuZielChange(); };
}

void TBackupForm::DestinationKindChanged()
{
    // An option sub-page on screen shows values of the destination kind
    // (buffer and its cap, case change): refill it for the new kind.
    if (Visible && !UpdateBusy && pcMain.ActivePage() == kMainPageOptions)
        ShowOptionPage(lbOptions.ItemIndex());
}

void TBackupForm::rbWinClick()
{
    SetDestinationPage(kDestPageWin, false);
    // The loader sets up the page itself once all fields are read.
    if (UpdateBusy)
        return;
    pcMain.SetActivePage(kMainPageDirs);
    UpdateDestinationPage();
}

void TBackupForm::rbFtpClick()
{
    if (!SetDestinationPage(kDestPageFtp, !UpdateBusy)) {
        rbWin.SetChecked(true);
        return;
    }
    if (UpdateBusy)
        return;
    pcMain.SetActivePage(kMainPageDirs);
    UpdateDestinationPage();
}

void TBackupForm::btnFTPClick()
{
    pcMain.SetActivePage(kMainPageDirs);
    if (!OnEditFtpSettings || !OnEditFtpSettings(FtpPar))
        return;
    BuFtp = true;
    edtFtp.SetText(FtpDestinationUrl(FtpPar));
    SetEditStatus(TEditStatus::esChanged);
    UpdateDestinationPage();
}

void TBackupForm::btnDirClick()
{
    pcMain.SetActivePage(kMainPageDirs);
    const QString documents = DocumentsFolder();
    QString path = PathBeforePlaceHolder(BuZiel.Text());
    QString label;
    const int labelForm = ResolveVolumeLabelPath(path, label, true);
    QString dir = labelForm == 2 ? documents : ExistingParentDir(path, documents);
    if (!SelectDirectoryEx(Tr("Select destination directory"), true, false, true, documents, dir))
        return;
    dir = FolderAsDestination(dir);
    if (labelForm == 1)
        dir = KeepVolumeLabelForm(dir, path, label);
    AddToComboHistory(BuZiel, dir);
    SetEditStatus(TEditStatus::esChanged);
    // A folder chosen for a server task (Ctrl+T) makes it a folder task as
    // the radio buttons do: "Local or network" selected, the buffer given
    // back.
    if (BuFtp) {
        rbWin.SetChecked(true);
        if (BuFtp)
            SetDestinationPage(kDestPageWin, false);
    }
    TargetType = GetFileSystemType(BuZiel.Text());
    UpdateDestinationPage();
}

void TBackupForm::btnVolumeClick()
{
    const QString path = ToggleVolumeLabelPath(BuZiel.Text());
    if (path.isEmpty())
        return;
    BuZiel.SetText(path);
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::PhDirBtnClick()
{
    QString placeholder = SelectPlaceholder(BottomRightOf(PhDirBtn), TPhType::ptTime, QString());
    if (placeholder.compare(QLatin1String("%volume%"), Qt::CaseInsensitive) == 0
        && GetCommonSourceVolume().isEmpty()) {
        ShowErrorBox(Tr("Placeholder for volume name is only available for source directories on same drive!"), 0);
        placeholder.clear();
    }
    if (placeholder.isEmpty()) {
        FocusControl(BuZiel);
        return;
    }
    QString text = BuZiel.Text();
    // Caret 0 is "none remembered": the placeholder goes to the end.
    const int caret = BuZiel.Tag();
    text.insert(caret > 0 && caret <= text.size() ? caret : text.size(), placeholder);
    BuZiel.SetTag(0);
    BuZiel.SetText(text);
    FocusControl(BuZiel);
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::btnAccountClick()
{
    QString user = UserAccount;
    QString password = UserPwd;
    const QString hint = Tr("User account for connection to") + QLatin1Char('\n') + BuZiel.Text();
    if (!OnEditAccount || !OnEditAccount(Tr("Data backup"), hint, user, password, false, false, 0))
        return;
    UserAccount = user;
    UserPwd = password;
    SetEditStatus(TEditStatus::esChanged);
}

// The view reports caret positions as character offsets in the combo's
// text; Tag holds the one to insert at (0: none).
void TBackupForm::BuZielEnter()
{
    BuZiel.SetTag(0);
}

void TBackupForm::BuZielExit(int ACaret)
{
    if (BuZiel.Tag() == 0)
        BuZiel.SetTag(ACaret);
}

void TBackupForm::BuZielKeyUp(int ACaret)
{
    BuZiel.SetTag(ACaret);
}

void TBackupForm::BuZielCloseUp()
{
    SetEditStatus(TEditStatus::esChanged);
    const int index = BuZiel.ItemIndex();
    if (index >= 0 && index < BuZiel.Items().size())
        TargetType = GetFileSystemType(BuZiel.Items().at(index));
}

void TBackupForm::BuZielChange()
{
    if (!Visible || UpdateBusy)
        return;
    // The rules the page applies depend on the destination's file system.
    TargetType = GetFileSystemType(BuZiel.Text());
    OptionBoxChanged();
}

void TBackupForm::paDriveIdClick()
{
    QString mask = DriveId;
    for (;;) {
        if (!EnterText(BottomRightOf(paDriveId), Tr("Drive identifier"), Tr("Use ? as placeholder for the drive name"),
                       mask))
            return;
        // The identifier names the folder of each drive inside the
        // destination: a path there would put backups elsewhere (and the
        // synchronisation would delete there).
        if (IsValidDriveId(mask))
            break;
        ShowErrorBoxAt(BottomRightOf(paDriveId),
                       Tr("The drive identifier must be a folder name: \"/\", \".\" and \"..\" are not allowed!"),
                       TDefaultMonitor::dmActiveForm);
    }
    if (!mask.contains(QLatin1Char('?')))
        mask += QLatin1Char('?');
    DriveId = mask;
    ShowDriveIdentifier();
    SetEditStatus(TEditStatus::esChanged);
}

QString TBackupForm::GetCommonSourceVolume() const
{
    QString drive;
    QString name;
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        const QString path = ResolvedVolumePath(SelectedDirBox.Objects(i).SPath, false);
        const QString entryDrive = DriveOfPath(path);
        QString label;
        if (entryDrive.isEmpty() || !GetVolumeLabel(path, label) || label.isEmpty())
            return QString();
        if (i == 0) {
            drive = entryDrive;
            name = label;
        } else if (entryDrive != drive || label.compare(name, Qt::CaseInsensitive) != 0) {
            return QString();
        }
    }
    return name;
}

void TBackupForm::DestinationShown(bool AFtp)
{
    const bool ftp = AFtp;
    if (!ftp) {
        QString hint;
        if (TargetType != TFileSystem::fsRemote) {
            QString label;
            const QString dest = BuZiel.Text();
            if (!dest.isEmpty())
                GetVolumeName(ResolvedVolumePath(dest, false), label);
            if (!label.isEmpty())
                hint = Tr("Destination volume: ") + label + QLatin1Char('\n');
        }
        BuZiel.SetHint(hint + DestinationStatusText(BuZiel.Text()));
    }
    DestFolderItemsShown = !ftp;
    if (OnDestinationItemsChanged)
        OnDestinationItemsChanged();
}

} // namespace vl
