// The queries that follow from a task's settings alone (TBackupTaskModel).
#include "backup/model/BackupTaskModel.h"

#include "backup/model/FileSelection.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/FileSearch.h"
#include "core/Format.h"
#include "core/NetShares.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramTexts.h"
#include "core/RunQuestions.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/Volumes.h"
#include "ui/ChoiceDialogs.h"

namespace vl {

namespace {

constexpr int kMaxAes128Password = 15; // longer passwords of "Automatic" get 256-bit keys

// Result of ResolveSourceVolume for a source whose drive cannot be found.
constexpr int kDriveNotAvailable = 15;

QString ShortDateText(TDateTime ADate)
{
    return FormatDateTime(QStringLiteral("ddddd"), ADate);
}

// The path of APath below Root on the volume found by its label. A source
// keeps its path below the medium's root, whatever folder the medium was
// mounted on when the task was made: the mount folder is found by the
// label (the usual name of a mount folder), else the longest tail of the
// path that exists below Root is taken. Empty when neither fits.
QString PathOnVolume(const QString &APath, const QString &AVolume, const QString &Root)
{
    // A path already below Root is kept as it is, so a medium mounted where it was when the task
    // was made needs no search.
    if (DirContainsPath(Root, APath))
        return WithTrailingDelimiter(APath);
    // With AVolume "USB1" and Root "/mnt/USB1/", "/media/x/USB1/Photos" splits into media, x,
    // USB1, Photos; the label matches at index 2 and the result is "/mnt/USB1/Photos/". Root has
    // to end with a delimiter because the rest is appended directly. This result is not checked
    // for existence, unlike the tails tried below.
    const QStringList elements = APath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < elements.size(); ++i) {
        if (elements[i].compare(AVolume, Qt::CaseInsensitive) == 0)
            return WithTrailingDelimiter(Root + elements.mid(i + 1).join(QLatin1Char('/')));
    }
    // Starting at 1 drops at least the first element, and the longest tail comes first:
    // "/mnt/old/Photos" tries "old/Photos" and then "Photos" below Root. A path of one element has
    // no tail to try and ends up empty.
    for (int i = 1; i < elements.size(); ++i) {
        const QString candidate = WithTrailingDelimiter(Root + elements.mid(i).join(QLatin1Char('/')));
        if (XlDirectoryExists(candidate, true))
            return candidate;
    }
    return QString();
}

// Case is ignored, so "Docs" and "docs" count as one folder name even if the source keeps them
// apart.
bool SameFolderName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

TBackupTaskModel::TBackupTaskModel()
{
    JoinRadioButtons({&rbEncAuto, &rbEnc128, &rbEnc256});
    // The order of the items matters: IsFreeUpdate recognises "Update" by its index 0.
    BuModeCB.SetItems({Tr("Update"), Tr("Full (new)"), Tr("Differential"), Tr("Incremental")});
    cbSync.SetItems({Tr("Off"), Tr("All files"), Tr("Selected files, retain other"),
                     Tr("Selected files, delete other")});
    cbZipSize.SetItems({Tr("unlimited"), QStringLiteral("10 MiB"), QStringLiteral("100 MiB"),
                        QStringLiteral("250 MiB"), QStringLiteral("650 MiB"), QStringLiteral("2 GiB"),
                        QStringLiteral("4 GiB")});
}

bool TBackupTaskModel::IsLocalCopy() const
{
    return IsFileMethod() && !BuFtp;
}

bool TBackupTaskModel::IsFreeUpdate() const
{
    // An index below 0 counts as "Update" too. The entry count matters for the one-folder method,
    // which passes with at most one source entry.
    return BuModeCB.ItemIndex() <= 0 && MirrorsSourceFolders(SelectedDirBox.Count());
}

// Names the exceptions, so a type not listed, fsNotAvail included, counts as able to hold links.
// The queries on attributes and permissions below work the other way round and answer false for a
// type they do not list.
bool TBackupTaskModel::KeepsSymLinks(TFileSystem AType)
{
    return AType != TFileSystem::fsFat && AType != TFileSystem::fsExtFat;
}

bool TBackupTaskModel::KeepsUserXattrs(TFileSystem AType)
{
    switch (AType) {
    case TFileSystem::fsNtfs:
    case TFileSystem::fsReFS:
    case TFileSystem::fsBTRFS:
    case TFileSystem::fsExt4:
        return true;
    default:
        return false;
    }
}

// Narrower than KeepsPermissions: NTFS, ReFS and LTFS pass there but not here.
bool TBackupTaskModel::KeepsPosixPermissions(TFileSystem AType)
{
    switch (AType) {
    case TFileSystem::fsRemote:
    case TFileSystem::fsBTRFS:
    case TFileSystem::fsExt4:
        return true;
    default:
        return false;
    }
}

bool TBackupTaskModel::KeepsPermissions(TFileSystem AType)
{
    switch (AType) {
    case TFileSystem::fsNtfs:
    case TFileSystem::fsLtfs:
    case TFileSystem::fsRemote:
    case TFileSystem::fsReFS:
    case TFileSystem::fsBTRFS:
    case TFileSystem::fsExt4:
        return true;
    default:
        return false;
    }
}

// Here the listed types are the ones refused; a file system added to TFileSystem later would count
// as having a trash until it is listed.
bool TBackupTaskModel::RecycleBinAvailable(TFileSystem AType)
{
    switch (AType) {
    case TFileSystem::fsNotAvail:
    case TFileSystem::fsRemote:
    case TFileSystem::fsLtfs:
        return false;
    default:
        return true;
    }
}

// A key length chosen by button wins over the password. Otherwise 15 characters give mode 1 and 16
// give mode 3. Counting in UCS-4 makes a character outside the basic plane count once, although a
// QString stores it as two units.
int TBackupTaskModel::GetCryptKeyMode(const QByteArray &APwd) const
{
    if (rbEnc128.Checked())
        return 1;
    if (rbEnc256.Checked())
        return 3;
    // The length counts characters as typed, not the bytes of their encoding.
    return AnsiToPassword(APwd).toUcs4().size() <= kMaxAes128Password ? 1 : 3;
}

// Builds the text from the inside out: period, name filter, attributes and sizes go into one
// bracket, then the subfolder mark is put in front and the list mark behind. Period mode tmUpdate
// with an including filter "*.txt" gives " [U, only *.txt]" in English; an exclude list with
// entries adds " [E]". The text starts with a blank so that it can follow a path.
void TBackupTaskModel::GetSelectionSummary(const TExtensionList &AList, bool Short, QString &AText) const
{
    const TTimePeriod &tp = AList.TmPeriod;
    const TTextFilter &filter = AList.FFilter;
    QString t;
    // "all" appears only if neither period nor name filter restricts anything. With a filter
    // alone, t stays empty apart from a possible time reference mark, and the filter text fills
    // the bracket.
    if (filter.Mode() == TFilterMode::fmOff && tp.Mode == TTimeMode::tmAll) {
        t = Tr("all");
    } else {
        switch (tp.Mode) {
        case TTimeMode::tmNewer: t = GuardedFormat(Tr("from %s"), ShortDateText(tp.Dat1)); break;
        case TTimeMode::tmOlder: t = GuardedFormat(Tr("to %s"), ShortDateText(tp.Dat2)); break;
        case TTimeMode::tmSpan:
            t = GuardedFormat(Tr("from %s to %s"), ShortDateText(tp.Dat1), ShortDateText(tp.Dat2));
            break;
        case TTimeMode::tmToday:
            t = GuardedFormat(Tr("today from %s"), FormatDateTime(QStringLiteral("tt"), tp.DayTime));
            break;
        case TTimeMode::tmLastDays:
            t = GuardedFormat(Tr("not older than %s"), CountWithNoun(Tr("day"), Tr("days"), tp.Days));
            break;
        case TTimeMode::tmPrevDays:
            t = GuardedFormat(Tr("older than %s"), CountWithNoun(Tr("day"), Tr("days"), tp.Days));
            break;
        case TTimeMode::tmUpdate: t = QStringLiteral("U"); break;
        default: break;
        }
        if (tp.TmRef == TTimeRef::trCreate)
            t += QStringLiteral("[C]");
        else if (tp.TmRef == TTimeRef::trBoth)
            t += QStringLiteral("[B]");
    }
    AText = QStringLiteral(" [") + t;

    if (filter.Mode() != TFilterMode::fmOff) {
        // A length of 2 is the bare " [", so the comma is set only after a period text or a time
        // reference mark.
        if (AText.length() > 2)
            AText += QStringLiteral(", ");
        QString f = AList.ShownFileFilter();
        if (Short) {
            // A filter of 28 characters or more is cut to 25 plus "..", so the short form never
            // exceeds 27 characters before a possible "R:" prefix.
            if (f.length() > 27)
                f = f.left(25) + QStringLiteral("..");
        } else if (AList.SubDirMode == TSubDirMode::sdmFiles) {
            // The names of a file entry are always marked as cut.
            f = f.left(75) + QStringLiteral("..");
        }
        if (filter.Regular())
            f = QStringLiteral("R:") + f;
        AText += GuardedFormat(filter.Mode() == TFilterMode::fmInclude ? Tr("only %s") : Tr("all except %s"), f);
    }

    QString a;
    const TAttributes &attrs = AList.Attributes;
    // Ignored attributes leave no trace: archive included and hidden excluded read "[+a-h] ". The
    // blank at the end separates a size limit that may follow.
    if (!(attrs == TAttributes())) {
        a = QStringLiteral("[");
        const std::pair<TAttrMode, char> parts[] = {
            {attrs.Archive, 'a'}, {attrs.ReadOnly, 'r'}, {attrs.Hidden, 'h'}, {attrs.System, 's'}};
        for (const auto &[mode, letter] : parts) {
            if (mode == TAttrMode::amIgnore)
                continue;
            a += QLatin1Char(mode == TAttrMode::amInclude ? '+' : '-');
            a += QLatin1Char(letter);
        }
        a += QStringLiteral("] ");
    }
    const TSizeLimits &sz = AList.SizeLimits;
    switch (sz.Mode) {
    case TSizeMode::szSmaller: a += QLatin1Char('<') + ByteSizeText(false, sz.MaxSize); break;
    case TSizeMode::szLarger: a += QLatin1Char('>') + ByteSizeText(false, sz.MinSize); break;
    case TSizeMode::szBetween:
        a += ByteSizeText(false, sz.MinSize) + QStringLiteral("..") + ByteSizeText(false, sz.MaxSize);
        break;
    default: break;
    }
    if (!a.isEmpty()) {
        // Without a size limit the blank after the attributes would stand before the closing
        // bracket.
        while (a.endsWith(QLatin1Char(' ')))
            a.chop(1);
        AText += QLatin1Char(' ') + a;
    }
    AText += QLatin1Char(']');

    // In the normal mode the number counts the listed subfolders, "+" for included and "-" for
    // excluded ones. An empty including list is shown as "[+0]", while an empty excluding list
    // restricts nothing and gets no mark.
    switch (AList.SubDirMode) {
    case TSubDirMode::sdmFiles: AText.prepend(QStringLiteral(" [F]")); break;
    case TSubDirMode::sdmPortable: AText.prepend(QStringLiteral(" [P]")); break;
    case TSubDirMode::sdmNormal:
        if (!AList.SubDirList.IsEmpty())
            AText.prepend((AList.IncludeDirs ? QStringLiteral(" [+") : QStringLiteral(" [-"))
                          + QString::number(AList.SubDirList.Count()) + QLatin1Char(']'));
        else if (AList.IncludeDirs)
            AText.prepend(QStringLiteral(" [+0]"));
        break;
    }
    // An empty exclude list drops nothing and stays unmarked; the include mode is marked even if
    // its list is empty.
    if (AList.InclMode == TIncludeMode::buExclude && !AList.Exclude.IsEmpty())
        AText += QStringLiteral(" [E]");
    else if (AList.InclMode == TIncludeMode::buInclude)
        AText += QStringLiteral(" [I]");
}

QString TBackupTaskModel::GetSourceVolumeName() const
{
    if (SelectedDirBox.Count() == 0)
        return QString();
    QString label;
    if (!GetVolumeLabel(ResolvedVolumePath(SelectedDirBox.Objects(0).SPath, false), label))
        return QString();
    return label;
}

// Compares each entry with those after it and stops at the first match, so the pair has the lowest
// first index: A, B, b, a gives {0, 3}, not {1, 2}. Both indexes are positions in the full list,
// also when unchecked entries are passed over.
std::pair<int, int> TBackupTaskModel::FindDuplicateLastDirNames(bool ACheckedOnly) const
{
    const int count = SelectedDirBox.Count();
    if (!IsRootFolders() && !(IsZipPerRoot() && count >= 2))
        return {-1, -1};
    for (int i = 0; i < count; ++i) {
        if (ACheckedOnly && !SelectedDirBox.Checked(i))
            continue;
        const QString name = LastPathElement(SelectedDirBox.Objects(i).SPath);
        // Entries without a last path element are passed over, so two of them never count as a
        // clash.
        if (name.isEmpty())
            continue;
        for (int j = i + 1; j < count; ++j) {
            if (ACheckedOnly && !SelectedDirBox.Checked(j))
                continue;
            if (SameFolderName(name, LastPathElement(SelectedDirBox.Objects(j).SPath)))
                return {i, j};
        }
    }
    return {-1, -1};
}

QString TBackupTaskModel::GetLogDestination() const
{
    if (BuFtp)
        return QString();
    return ExpandDestPlaceHolders(BuZiel.Text(), GetSourceVolumeName(), BackupCount);
}

bool TBackupTaskModel::ExtActive(int PreFlags, int PostFlags)
{
    // One of the two programs asking for it is enough.
    return ((PreFlags | PostFlags) & 0x2000) != 0;
}

QString TBackupTaskModel::MakeZipName(const QString &zs) const
{
    QString name;
    // Without a pattern the name changes only with the day, so two runs on one day get the same
    // name.
    if (zs.isEmpty())
        name = QStringLiteral("VL-Zip-") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Now());
    else
        name = ExpandDestPlaceHolders(zs, GetSourceVolumeName(), BackupCount);
    return ForceExtension(name, QStringLiteral("zip"), 0);
}

// Finds where the source ADir is now and splits it: APath becomes the full path, ADrive its drive
// and ARelPath the part below. With a volume label the medium is searched by label, otherwise the
// path is taken as it stands. When the source is not found, ARelPath is empty, ADrive is left as
// the caller passed it and APath is just ADir with a delimiter, so the result must be checked
// before they are used.
int TBackupTaskModel::ResolveSourceVolume(const QString &ADir, const QString &AVolume, QString &ARelPath, QString &ADrive,
                                     QString &APath, bool Prompt)
{
    APath = WithTrailingDelimiter(ADir);
    ARelPath.clear();
    // NoVolCheck makes a labelled source go the same way as one without a label.
    if (!AVolume.isEmpty() && !NoVolCheck) {
        QString root;
        FindDriveByLabel(AVolume, 0, root);
        while (root.isEmpty()) {
            // Nobody is asked in an unattended call or if the task skips missing folders; without
            // this check such a run would wait in the dialog.
            if (!Prompt || SkipDir)
                return kDriveNotAvailable;
            // The folder the medium was mounted on names it best.
            QString drive = DriveOfPath(APath);
            // For label "USB1", "/media/x/USB1/Photos/" is shown as "/media/x/USB1". If no element
            // matches, the drive of the path stays.
            const QStringList elements = APath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            for (int i = 0; i < elements.size(); ++i) {
                if (elements[i].compare(AVolume, Qt::CaseInsensitive) == 0) {
                    drive = QLatin1Char('/') + elements.mid(0, i + 1).join(QLatin1Char('/'));
                    break;
                }
            }
            const QString text = GuardedFormat(Tr("Volume %s not found!\r\nPlease insert medium!"),
                                               QLatin1Char('"') + AVolume + QStringLiteral("\" (") + drive
                                                   + QLatin1Char(')'));
            const TMediaQuestion media;
            const int choice = SelectChoiceAt(QPoint(-1, -1), Tr("Backup of ") + APath, text,
                                              TMsgDlgType::mtWarning, TFontStyles{}, {Tr("Skip"), Tr("Retry")});
            // Skip passes over this entry alone. Every answer other than Skip and Retry, such as
            // closing the dialog, is reported as a cancellation.
            if (choice == 0)
                return kEntrySkipped;
            if (choice != 1)
                return ERROR_CANCELLED;
            // Retry searches again, and the question returns until the medium is found or the user
            // gives up.
            FindDriveByLabel(AVolume, 0, root);
        }
        const QString path = PathOnVolume(APath, AVolume, root);
        // The medium is there but the folder cannot be placed on it; the caller gets the same code
        // as for a missing drive.
        if (path.isEmpty())
            return kDriveNotAvailable;
        APath = path;
        // With drive folders ADrive is the label instead of the mount path, so it stays the same
        // when the medium is mounted elsewhere.
        ADrive = IsDriveFolders() ? AVolume : root;
        ARelPath = RelativePathTo(root, APath);
        return 0;
    }
    int32_t kind = GetPathKind(APath);
    // A path of unknown kind may be on a network connection that was dropped, so one reconnect is
    // tried before the source is given up.
    if (kind == pkUnknown) {
        ReconnectNetworkPath(APath);
        kind = GetPathKind(APath);
        if (kind == pkUnknown)
            return kDriveNotAvailable;
    }
    int result = 0;
    if (kind == pkNetwork) {
        TUserAccount account;
        MakeUserAccount(UserAccount, UserPwd, account);
        // A failed connection does not return at once: ADrive and ARelPath are still filled and
        // the error code is returned at the end.
        result = ConnectNetworkShare(APath, CurrentUserName, account, true, Prompt && !SkipDir);
    } else if (kind == pkRemovable) {
        QString label;
        // Only whether the label can be read counts here, as a sign that a medium is inserted; the
        // label itself is not used.
        if (!GetVolumeLabel(APath, label))
            return kDriveNotAvailable;
    }
    const QString drive = DriveOfPath(APath);
    ADrive = WithTrailingDelimiter(drive);
    const QString below = PathBelowDrive(APath);
    // A source that is the drive's root gets an empty ARelPath, not a lone delimiter;
    // EntryArchiveName relies on this to recognise it.
    ARelPath = below.isEmpty() ? QString() : WithTrailingDelimiter(below);
    return result;
}


// The name is the entry's last folder followed by the expanded pattern: "Data/Photos/" with a
// pattern that expands to "-full" gives "Photos-full.zip". An entry that is a whole drive has no
// last folder and takes the name of its drive folder.
QString TBackupTaskModel::EntryArchiveName(const QString &ADrive, const QString &ARelPath) const
{
    QString first = LastPathElement(ARelPath);
    if (first.isEmpty()) {
        first = DriveSubdirName(DriveId, ADrive);
        // A delimiter left at the end would turn the name into a folder path once the pattern is
        // appended.
        while (first.endsWith(QLatin1Char('/')))
            first.chop(1);
    }
    const QString pattern =
        ExpandDestPlaceHolders(TextFromChar(ZipNameEdit.Text(), QLatin1Char('-')), GetSourceVolumeName(), BackupCount);
    return ForceExtension(first + pattern, QStringLiteral("zip"), 0);
}

bool TBackupTaskModel::IsValidDriveId(const QString &AMask)
{
    // The vl:: is needed: without it the name would find this member, which would call itself
    // without end.
    return vl::IsValidDriveId(AMask);
}

} // namespace vl
