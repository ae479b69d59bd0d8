#include "core/Destinations.h"

#include "core/Drives.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/NetShares.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/RunQuestions.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace vl {

namespace {

// The mask the program itself chooses, and the one it chose for a German
// window before: folders named by either are read.
constexpr QLatin1String kEnglishDriveId("Drv?");
constexpr QLatin1String kGermanDriveId("Lw?");

const QChar kDelimiter = QLatin1Char('/');

// Splits ":LABEL:/rest" into the label and "/rest" ("" for ":LABEL:");
// false for any other text. The same form PathUtils takes as absolute.
bool SplitLabelPath(const QString &path, QString &label, QString &rest)
{
    if (!path.startsWith(QLatin1Char(':')))
        return false;
    const qsizetype close = path.indexOf(QLatin1Char(':'), 1);
    if (close < 2 || path.left(close).contains(kDelimiter))
        return false;
    if (close + 1 < path.size() && path.at(close + 1) != kDelimiter)
        return false;
    label = path.mid(1, close - 1);
    rest = path.mid(close + 1);
    return true;
}

// The path of a local path on its volume, as the rest of a label path:
// "/" + the folder of the file system mounted there + the path below the
// mount point.
QString PathOnVolume(const QString &path, const TVolume &volume)
{
    QStringList parts = volume.FsRoot.split(kDelimiter, Qt::SkipEmptyParts);
    const QStringList pathParts = path.split(kDelimiter, Qt::SkipEmptyParts);
    parts += pathParts.mid(volume.MountPoint.split(kDelimiter, Qt::SkipEmptyParts).size());
    QString rest = kDelimiter + parts.join(kDelimiter);
    if (path.endsWith(kDelimiter) && !rest.endsWith(kDelimiter))
        rest += kDelimiter;
    return rest;
}

QString FreeOfText(int64_t freeBytes, int64_t totalBytes)
{
    return QStringLiteral(" (") + ByteSizeText(true, freeBytes) + Tr(" free of ") + ByteSizeText(true, totalBytes)
        + QLatin1Char(')');
}

// The kind of Dest, with one attempt to reconnect a network path that is
// not reachable.
int32_t PathKindReconnecting(const QString &Dest)
{
    int32_t kind = GetPathKind(Dest);
    if (kind == pkUnknown && ReconnectNetworkPath(Dest))
        kind = GetPathKind(Dest);
    return kind;
}

} // namespace

// ---- Volume-label paths ----

QString LabelOfLabelPath(const QString &Path)
{
    QString label, rest;
    return SplitLabelPath(Path, label, rest) ? label : QString();
}

int ResolveVolumeLabelPath(QString &Path, QString &VolLabel, bool Prompt)
{
    VolLabel.clear();
    if (Path.isEmpty())
        return 2;
    QString label, rest;
    if (!SplitLabelPath(Path, label, rest))
        return 0;
    for (;;) {
        const QString target = VolumeLabelTarget(label, rest.isEmpty() ? QString(kDelimiter) : rest);
        if (!target.isEmpty()) {
            Path = target;
            VolLabel = label;
            return 1;
        }
        if (!Prompt)
            return 2;
        const TMediaQuestion media;
        if (!ConfirmRetryBox(GuardedFormat(Tr("Volume %s not found!\r\nPlease insert medium!"),
                                           QLatin1Char('"') + label + QLatin1Char('"'))))
            return 2;
    }
}

QString ResolvedVolumePath(const QString &Path, bool Prompt)
{
    QString path = Path;
    QString label;
    return ResolveVolumeLabelPath(path, label, Prompt) == 1 ? path : Path;
}

bool IsVolumeLabelPathAvailable(const QString &Path)
{
    QString path = Path;
    QString label;
    return ResolveVolumeLabelPath(path, label, false) != 2;
}

QString ToggleVolumeLabelPath(const QString &Path)
{
    QString path = Path;
    QString label;
    switch (ResolveVolumeLabelPath(path, label, true)) {
    case 1:
        return path;
    case 2:
        return QString();
    default:
        break;
    }
    TVolume volume;
    QString local;
    const bool found = GetPathVolume(Path, volume, local);
    if (found && IsLocalPath(Path) && !volume.Label.trimmed().isEmpty())
        return QLatin1Char(':') + volume.Label.trimmed() + QLatin1Char(':') + PathOnVolume(Path, volume);
    ShowErrorBoxAt(kDefaultPos,
                   Tr("No volume name available for ") + (found ? volume.MountPoint : ExtractFileDrive(Path)),
                   TDefaultMonitor::dmActiveForm);
    return QString();
}

QString PathWithVolumeLabel(const QString &Path, const QString &VolLabel)
{
    TVolume volume;
    QString local;
    if (VolLabel.isEmpty() || !IsLocalPath(Path) || !GetPathVolume(Path, volume, local))
        return Path;
    return QLatin1Char(':') + VolLabel + QLatin1Char(':') + PathOnVolume(Path, volume);
}

QString KeepVolumeLabelForm(const QString &Folder, const QString &LabelTarget, const QString &Label)
{
    const QString drive = DriveOfPath(Folder);
    if (drive.isEmpty() || drive != DriveOfPath(LabelTarget))
        return Folder;
    // All fixed file systems are one drive: the folder may sit on another
    // of them, which the label would not name.
    TVolume volume;
    QString local;
    if (!GetPathVolume(Folder, volume, local) || volume.Label.trimmed().compare(Label, Qt::CaseInsensitive) != 0)
        return Folder;
    return PathWithVolumeLabel(Folder, Label);
}

QString ApplyDriveMapping(const QString &Path, const QString &Mapping)
{
    const qsizetype eq = Mapping.indexOf(QLatin1Char('='));
    if (eq <= 0 || eq + 1 >= Mapping.size())
        return Path;
    QString folder = Mapping.left(eq);
    const QString replacement = Mapping.mid(eq + 1);
    while (folder.size() > 1 && folder.endsWith(kDelimiter))
        folder.chop(1);
    if (Path == folder)
        return replacement;
    if (!Path.startsWith(WithTrailingDelimiter(folder)))
        return Path;
    // A snapshot holds only the file system mounted at the folder: another
    // one mounted below it shows there as an empty folder, so its paths are
    // read live. (Paths that cannot be examined are mapped as given.)
    thread_local QString statFolder;
    thread_local uint64_t folderDev = 0;
    thread_local bool haveFolderDev = false;
    if (statFolder != folder) {
        TStatInfo st;
        statFolder = folder;
        haveFolderDev = StatPath(folder, true, st) == 0;
        folderDev = st.Dev;
    }
    TStatInfo st;
    if (haveFolderDev && StatPath(Path, false, st) == 0 && st.Dev != folderDev)
        return Path;
    return JoinPath(replacement, Path.mid(WithTrailingDelimiter(folder).size()));
}

// ---- Destination layout ----

QString BuildTargetDir(int Mode, const QString &DriveId, const QString &Dest, const QString &SourceDir)
{
    QString target = WithTrailingDelimiter(Dest);
    switch (Mode) {
    case 0:
    case 4:
    case 5:
    case 6:
        // A source without drive has no drive subfolder; it is all path.
        if (!ExtractFileDrive(SourceDir).isEmpty())
            target += DriveSubdirName(DriveId, SourceDir);
        target += PathBelowDrive(SourceDir);
        break;
    case 1:
    case 7:
        target += PathBelowDrive(SourceDir);
        break;
    case 3:
        target += LastPathElement(SourceDir);
        break;
    default:
        break;
    }
    return target;
}

QString GetDefaultDriveId()
{
    // The same in every language: a backup made from a German window and
    // one made from an English window land in the same folder.
    return QString(kEnglishDriveId);
}

bool IsValidDriveId(const QString &Mask)
{
    return !Mask.contains(kDelimiter) && !Mask.contains(QChar(0)) && Mask != QLatin1String(".")
        && Mask != QLatin1String("..");
}

QString ProgramDriveId()
{
    // The setting is a file a user may edit.
    const QString &mask = VlSettings.OtherSettings.DefDriveId;
    return mask.isEmpty() || !IsValidDriveId(mask) ? GetDefaultDriveId() : mask;
}

QString DriveSubdirName(const QString &DriveId, const QString &Drive)
{
    QString name;
    const QString drive = ExtractFileDrive(Drive);
    if (drive.startsWith(QStringLiteral("//"))) {
        name = drive.mid(2);
    } else if (drive.isEmpty()) {
        name = Drive;
    } else {
        const QString driveName = DriveNameOfPath(Drive);
        name = DriveId.contains(QLatin1Char('?')) ? QString(DriveId).replace(QLatin1Char('?'), driveName)
                                                  : DriveId + driveName;
    }
    return WithTrailingDelimiter(name);
}

namespace {

// A name that DriveSubdirName can have put at a "?": "root", a label, a
// UUID, a share name or a drive letter, as one path element without the
// characters it replaces and without blanks at its ends (labels are
// trimmed).
bool IsWrittenDriveName(const QString &AName)
{
    return !AName.isEmpty() && IsRegularDirName(AName) && AName.trimmed() == AName
           && ReplaceInvalidFileNameChars(AName, QLatin1Char('_')) == AName;
}

QString DriveFromSubdirByMask(const QString &SubdirName, const QString &DriveId)
{
    if (!DriveId.contains(QLatin1Char('?')))
        return QString();
    QString subdir = SubdirName;
    if (subdir.endsWith(kDelimiter))
        subdir.chop(1);
    // The folder is the mask with every "?" replaced by one and the same
    // drive name, the rest of the mask in its own case, as DriveSubdirName
    // writes it. Here "?" stands for a whole name, so a match ignoring case
    // would take an ordinary folder such as "drvbak" for the drive "bak".
    const QStringList parts = DriveId.split(QLatin1Char('?'));
    QString pattern = QRegularExpression::escape(parts.first()) + QStringLiteral("(.+)");
    for (qsizetype i = 1; i < parts.size(); ++i)
        pattern += (i > 1 ? QStringLiteral("\\1") : QString()) + QRegularExpression::escape(parts[i]);
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    const QRegularExpressionMatch m = re.match(subdir);
    return m.hasMatch() && IsWrittenDriveName(m.captured(1)) ? m.captured(1) : QString();
}

} // namespace

QStringList DriveIdsToRead(const QString &DriveId)
{
    if (DriveId == kEnglishDriveId)
        return {DriveId, QString(kGermanDriveId)};
    if (DriveId == kGermanDriveId)
        return {DriveId, QString(kEnglishDriveId)};
    return {DriveId};
}

QString DriveLetterFromSubdir(const QString &SubdirName, const QString &DriveId)
{
    for (const QString &mask : DriveIdsToRead(DriveId)) {
        const QString drive = DriveFromSubdirByMask(SubdirName, mask);
        if (!drive.isEmpty())
            return drive;
    }
    return QString();
}

// ---- File system and status ----

namespace {

// The kind of file system at Path, and the name the system gives it
// (lower case; empty when none was found).
TFileSystem FileSystemOf(const QString &Path, QString &AName)
{
    AName.clear();
    QString path = Path;
    QString label;
    if (ResolveVolumeLabelPath(path, label, false) == 2)
        path.clear();
    if (path.isEmpty())
        return TFileSystem::fsNotAvail;
    switch (GetPathKind(path)) {
    case pkNetwork:
        return TFileSystem::fsRemote;
    case pkUnknown:
        return TFileSystem::fsNotAvail;
    case pkNoDrive:
        path = AbsolutePath(QDir::currentPath(), path);
        break;
    default:
        break;
    }
    QString &name = AName;
    GetFileSystemName(path, name);
    name = name.trimmed().toLower();
    if (name.isEmpty() || name == QStringLiteral("ltfs") || name.endsWith(QStringLiteral(".ltfs")))
        return TFileSystem::fsLtfs;
    if (name == QStringLiteral("ntfs") || name == QStringLiteral("ntfs3") || name == QStringLiteral("fuseblk"))
        return TFileSystem::fsNtfs;
    if (name == QStringLiteral("exfat"))
        return TFileSystem::fsExtFat;
    if (name.contains(QStringLiteral("cryptomator")))
        return TFileSystem::fsCryptomat;
    if (name == QStringLiteral("ext2") || name == QStringLiteral("ext3") || name == QStringLiteral("ext4"))
        return TFileSystem::fsExt4;
    if (name == QStringLiteral("refs"))
        return TFileSystem::fsReFS;
    if (name == QStringLiteral("btrfs"))
        return TFileSystem::fsBTRFS;
    if (name == QStringLiteral("vfat") || name == QStringLiteral("msdos") || name == QStringLiteral("fat")
        || name == QStringLiteral("iso9660") || name == QStringLiteral("udf"))
        return TFileSystem::fsFat;
    // Any other Linux file system (xfs, f2fs, zfs, tmpfs, ...) keeps POSIX
    // names, permissions, large files and exact times: it must not get the
    // limits of FAT (files from 4 GiB on would be left out).
    return TFileSystem::fsExt4;
}

} // namespace

TFileSystem GetFileSystemType(const QString &Path)
{
    QString name;
    return FileSystemOf(Path, name);
}

bool FileNamesIgnoreCase(TFileSystem AType, const QString &Path)
{
    if (AType == TFileSystem::fsFat || AType == TFileSystem::fsExtFat)
        return true;
    QString fs;
    GetFileSystemName(Path, fs);
    fs = fs.trimmed().toLower();
    return fs == QLatin1String("vfat") || fs == QLatin1String("exfat") || fs == QLatin1String("msdos")
           || fs == QLatin1String("cifs") || fs == QLatin1String("smb3") || fs == QLatin1String("smbfs");
}

QString FileSystemTextOf(const QString &Path)
{
    QString name;
    const TFileSystem fs = FileSystemOf(Path, name);
    // The file systems treated like ext4 are named as they are.
    if (fs == TFileSystem::fsExt4 && name != QStringLiteral("ext2") && name != QStringLiteral("ext3")
        && name != QStringLiteral("ext4"))
        return name;
    return FileSystemText(fs);
}

QString FileSystemText(TFileSystem FS)
{
    switch (FS) {
    case TFileSystem::fsNotAvail:
        return QStringLiteral("n/a");
    case TFileSystem::fsNtfs:
        return QStringLiteral("NTFS");
    case TFileSystem::fsExtFat:
        return QStringLiteral("exFAT");
    case TFileSystem::fsLtfs:
        return QStringLiteral("LTFS");
    case TFileSystem::fsRemote:
        return QStringLiteral("Remote");
    case TFileSystem::fsReFS:
        return QStringLiteral("ReFS");
    case TFileSystem::fsBTRFS:
        return QStringLiteral("BTRFS");
    case TFileSystem::fsCryptomat:
        return QStringLiteral("CryptomatorFS");
    case TFileSystem::fsExt4:
        return QStringLiteral("Ext4");
    default:
        return QStringLiteral("FAT/FAT32");
    }
}

QString GetDestinationStatus(const QString &Dest, uint8_t &Kind)
{
    const QString notAvailable = Tr("Backup destination not available");
    const QString local = Tr("Backup destination on local drive");
    QString path = Dest;
    QString label;
    switch (ResolveVolumeLabelPath(path, label, false)) {
    case 2:
        Kind = 2;
        return notAvailable;
    case 1: {
        int64_t freeBytes, totalBytes;
        GetDiskSpace(path, freeBytes, totalBytes);
        Kind = 0;
        return local + QLatin1Char(' ') + path + FreeOfText(freeBytes, totalBytes);
    }
    default:
        break;
    }
    switch (PathKindReconnecting(Dest)) {
    case pkNetwork:
        Kind = 1;
        return Tr("Backup destination on server");
    case pkUnknown:
        Kind = 2;
        return notAvailable;
    case pkNoDrive:
        path = QStringLiteral(".");
        break;
    default:
        path = Dest;
        break;
    }
    int64_t freeBytes, totalBytes;
    GetDiskSpace(path, freeBytes, totalBytes);
    Kind = 0;
    return local + FreeOfText(freeBytes, totalBytes);
}

QString DestinationStatusText(const QString &Dest)
{
    uint8_t kind;
    return GetDestinationStatus(Dest, kind);
}

uint32_t ConnectShareDestination(const QString &Caption, const QString &User, const QString &Password, bool MayAsk,
                                 QString &Dest)
{
    QString password = Password;
    // Without a person the account is tried as it is: a share that is
    // mounted already needs no password.
    if (!User.isEmpty() && password.isEmpty() && MayAsk) {
        if (!QueryPasswordAt(kDefaultPos, Caption,
                             GuardedFormat(Tr("Network connection to \"%s\" for user \"%s\" requires a password!"),
                                           Dest, User),
                             password))
            // Nothing was attempted: the text is that of a cancel.
            return ERROR_CANCELLED;
        StoreUserAccount(User, password);
    }
    TUserAccount account;
    MakeUserAccount(User, password, account);
    const auto code = uint32_t(ConnectNetworkShare(Dest, CurrentUserName, account, false, MayAsk));
    if (IsNoError(code))
        Dest = ShareMountPath(Dest);
    return code;
}

QString ShareConnectErrorText(uint32_t Code)
{
    return Tr("Error connecting to network resource: ") + SystemErrorText(Code);
}

bool ConnectDestinationAs(const QString &Caption, const QString &User, const QString &Password, bool Quiet,
                          QString &Dest, QString *Reason)
{
    QString label;
    if (ResolveVolumeLabelPath(Dest, label, !Quiet) == 2)
        return false;
    switch (PathKindReconnecting(Dest)) {
    case pkUnknown:
        return false;
    case pkRemovable:
        return IsVolumeReady(Dest);
    case pkNetwork:
        break;
    default:
        return true;
    }
    const uint32_t code = ConnectShareDestination(Caption, User, Password, !Quiet, Dest);
    if (!IsNoError(code) && Reason)
        *Reason = ShareConnectErrorText(code);
    return IsNoError(code);
}

bool ConnectDestination(const QString &Caption, QString &Dest, bool Quiet)
{
    return ConnectDestinationAs(Caption, QString(), QString(), Quiet, Dest);
}

bool IsRemovableDrive(const QString &Path)
{
    const uint32_t kind = GetDriveKind(Path);
    return kind == dkRemovable || kind == dkNoRoot;
}

bool IsBackupInfoFile(bool Check, const QString &FileName)
{
    if (!Check)
        return false;
    const QString name = LastPathElement(FileName);
    return name.compare(QLatin1String(kTimeStampFileName), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String(kVssBackupDocName), Qt::CaseInsensitive) == 0;
}

bool IsLinkInfoFile(const QString &FileName)
{
    return ExtensionOf(FileName).compare(QLatin1String(kLinkInfoExt), Qt::CaseInsensitive) == 0;
}

int CryptModeForPassword(const QString &Password)
{
    if (Password.isEmpty())
        return 0;
    return Password.size() > 15 ? 3 : 1;
}

// ---- Free space of a network destination ----

TNetGetVolThread::TNetGetVolThread(const QString &ANetPath, TNotifyEvent AOnTerminate)
    : fPath(ANetPath), FOnTerminate(std::move(AOnTerminate))
{
}

std::shared_ptr<TNetGetVolThread> TNetGetVolThread::Create(const QString &ANetPath, TNotifyEvent AOnTerminate)
{
    auto thread = std::make_shared<TNetGetVolThread>(ANetPath, std::move(AOnTerminate));
    thread->Start();
    return thread;
}

void TNetGetVolThread::Execute()
{
    int64_t freeBytes, totalBytes;
    const bool success = GetDiskSpace(WithTrailingDelimiter(fPath), freeBytes, totalBytes);
    // An abandoned worker writes nothing: its owner has moved on.
    if (Cancelled())
        return;
    nFree = freeBytes;
    nTotal = totalBytes;
    fSuccess = success;
    if (FOnTerminate) {
        std::shared_ptr<TNetGetVolThread> self = std::static_pointer_cast<TNetGetVolThread>(shared_from_this());
        Queue([self] { self->FOnTerminate(*self); });
    }
}

bool MeasureDiskSpace(const QString &Path, int TimeoutMs, int64_t &FreeBytes, int64_t &TotalBytes)
{
    FreeBytes = TotalBytes = 0;
    const std::shared_ptr<TNetGetVolThread> thread = TNetGetVolThread::Create(Path, nullptr);
    if (!thread->WaitFor(TimeoutMs)) {
        thread->Abandon();
        return false;
    }
    if (!thread->fSuccess)
        return false;
    FreeBytes = thread->nFree;
    TotalBytes = thread->nTotal;
    return true;
}

} // namespace vl
