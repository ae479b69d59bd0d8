// What a cleanup of a local or network folder selects: the walk of the
// cleanup folder into the file transfer list, with the subject (files, root
// directories, security copies), the age, the types, the name filter, the
// security-copy rules, the comparison with a source folder and the
// free-space target.
//
// Only regular files are candidates: entries come from the lstat of a
// folder listing, so a link is never followed (nor selected), a folder link
// is never entered, and a pipe or device is never opened. The walk starts
// at the cleanup folder the run opened and checked, and opens each
// subfolder from its open parent without following a link: a folder
// swapped for a link meanwhile is not entered, and no path is looked up
// again. Folders of other file systems mounted inside are never entered,
// and lost+found and the Trash folders at the top of a file system are
// left alone.
//
// Age limits and file times are UTC seconds; security copies carry their
// dates in their names, and their limit stays in that frame.
//
// A comparison with a source folder deletes what the source no longer has:
// a compare folder that cannot be used (missing, not mounted, unreadable,
// no absolute path) would make every file look deleted, so its cleanup
// folder is not scanned at all, and only "no such file" makes a file
// missing.
#include "tasks/CleanUpDialog.h"
#include "tasks/AgeFilter.h"
#include "tasks/FileTransferList.h"
#include "tasks/RestoreScanHelpers.h"
#include "tasks/TaskRuns.h"

#include "backup/model/SecCopyNames.h"
#include "core/Destinations.h"
#include "core/DirUtils.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/ArchiveFiles.h"
#include "engine/GzipThread.h"
#include "platform/FileSystem.h"
#include "platform/PinnedDir.h"
#include "platform/SysErrors.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <tuple>
#include <vector>

namespace vl {

namespace {

const QString kDateMask = QStringLiteral("?\?\?\?-?\?-?\?");

bool MatchesDirMask(const QString &AMask, const QString &AName)
{
    try {
        return MatchesFileMask(AMask, AName);
    } catch (const std::exception &) {
        return false;
    }
}

TDateTime LocalTimeOf(const TStatInfo &ASt)
{
    return FileTimeToLocalDateTime(TimespecToFileTime(ASt.MTime));
}

// The name a packed file stands for: the name its header keeps when that
// is one plain name, else the packed name without its extension.
QString StoredOrPlainName(const QString &AStored, const QString &AListed)
{
    return IsSafeName(AStored) && !AStored.contains(QLatin1Char('\\')) ? AStored : StripExtension(AListed);
}

// A folder at the top of a file system, whose system folders stay alone.
bool IsFileSystemTop(const TPinnedDir &ADir)
{
    return IsMountPoint(ADir.Self());
}

// A subfolder AName of AParent (on device ADevice) the walk may enter.
bool SameFileSystem(const TPinnedDir &AParent, const QString &AName, const TStatInfo &ASt, uint64_t ADevice)
{
    return ASt.Dev == ADevice && !IsMountPoint(AParent.PathOf(AName));
}

} // namespace

// ---- Parameters of a run ----

void TCleanUpDialog::GetAgeSelection(int AgeMode, QString &Text, int &AgeSel, int64_t &DateLimit) const
{
    // The age choices of the shared age filter: days, weeks, months and
    // years "older than", then before and since the date.
    static constexpr int kFilterMode[] = {0, 3, 5, 7, 9, 1, 2};
    const int mode = AgeMode >= kCuAgeAll && AgeMode <= kCuAgeSince ? kFilterMode[AgeMode] : 0;
    const QString only = rgSubject.ItemIndex() == kCuRootDirs ? Tr("Only root directories ") : QString();
    const TAgeFilter f = AgeFilterFor(mode, int(reCount.StoredValue()), dpDate.DateTime(), only);
    Text = f.Description;
    AgeSel = f.Type;
    DateLimit = f.Reference;
}

int64_t TCleanUpDialog::GetSecCopyLimit()
{
    const int options = GetSecOptions();
    const int n = std::clamp(options & 0xFFF, 1, 999);
    const int unit = (options >> 12) & 0xF;
    const TDateTime today = Today();
    const TDateTime limit = unit == 0 ? today - 7.0 * n : unit == 1 ? MonthsBefore(today, n) : MonthsBefore(today, 12 * n);
    return DateTimeToUnixSeconds(limit);
}

void TCleanUpDialog::BuildSecCopyRecognisers()
{
    // Under subject files the copies are protected, otherwise they are
    // what is looked for.
    const TFilterMode mode = rgSubject.ItemIndex() == kCuFiles ? TFilterMode::fmExclude : TFilterMode::fmInclude;
    for (auto [sec, filter, dirMask] :
         {std::tuple{&BakSec, &BakFilter, &BakDirMask}, std::tuple{&SyncSec, &SyncFilter, &SyncDirMask}}) {
        sec->GetBDateSeparator();
        filter->Reset();
        filter->SetRegular(false);
        filter->SetMode(TFilterMode::fmOff);
        const QStringList masks =
            sec->Selection.Contains(TSecSelection::ssFiles) ? BakSuffixFileMasks(sec->FileSuffix) : QStringList();
        if (!masks.isEmpty()) {
            try {
                filter->SetFilter(masks.join(QLatin1Char('|')));
                filter->SetMode(mode);
            } catch (const EFilterError &) {
                // Copies that cannot be recognised are never deleted as
                // ordinary files: protecting, the filter keeps everything
                // (its masks are back to "*"); looking for copies, it finds
                // none.
                filter->SetMode(mode == TFilterMode::fmExclude ? TFilterMode::fmExclude : TFilterMode::fmOff);
            }
        }
        *dirMask = sec->Selection.Contains(TSecSelection::ssDirs) && !sec->DirPrefix.isEmpty()
                       ? BakSuffixToMask(sec->DirPrefix) + QLatin1Char('*')
                       : QString();
    }
}

void TCleanUpDialog::RefillTypeList()
{
    TypeList.clear();
    for (const QString &type : edTypes.Text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = type.trimmed().toUpper();
        if (!t.isEmpty())
            TypeList << t;
    }
}

// ---- Security copies and the compare folder ----

QString TCleanUpDialog::MaskDigits(const QString &S, int FromPos)
{
    QString m = S;
    for (qsizetype i = std::max(FromPos, 0); i < m.size(); ++i)
        if (m.at(i) >= QLatin1Char('0') && m.at(i) <= QLatin1Char('9'))
            m[i] = QLatin1Char('?');
    return m;
}

bool TCleanUpDialog::IsOldSecurityCopy(const QString &Name, int64_t Limit) const
{
    for (const TSecSettings *sec : {&BakSec, &SyncSec}) {
        if (!sec->Selection.Contains(TSecSelection::ssFiles))
            continue;
        const qsizetype bdate = sec->FileSuffix.indexOf(QLatin1String("%bdate%"), 0, Qt::CaseInsensitive);
        if (bdate < 0)
            continue;
        // Digits before the suffix's own text belong to the file's name.
        const QString before = sec->FileSuffix.left(bdate);
        const qsizetype from = before.isEmpty() ? -1 : Name.indexOf(before, 0, Qt::CaseInsensitive);
        const QString m = MaskDigits(Name, from < 0 ? 0 : int(from));
        qsizetype at = m.indexOf(kDateMask + QLatin1Char('.'));
        if (at < 0) {
            at = m.indexOf(kDateMask);
            if (at >= 0 && Name.size() != at + kDateMask.size())
                at = -1;
        }
        if (at < 0) {
            const QChar sep = sec->BDateSeparator.isNull() ? QLatin1Char('-') : sec->BDateSeparator;
            at = m.indexOf(kDateMask + sep + QStringLiteral("?\?-?\?-?\?."));
        }
        int64_t date = 0;
        if (at >= 0 && GetSecCopyUnixDate(Name, int(at), date) && date < Limit)
            return true;
    }
    return false;
}

bool TCleanUpDialog::IsOldSecurityDir(const QString &Name, int64_t Limit) const
{
    const qsizetype at = MaskDigits(Name, 0).indexOf(kDateMask);
    int64_t date = 0;
    return at >= 0 && GetSecCopyUnixDate(Name, int(at), date) && date < Limit;
}

// The compare folder ready for existence tests: a label path resolved (never
// asking for the medium), an absolute path to a folder that can be listed.
bool TCleanUpDialog::UsableCompareDir(QString &ADir)
{
    QString label;
    if (ResolveVolumeLabelPath(ADir, label, false) == 2 || !ADir.startsWith(QLatin1Char('/')))
        return false;
    uint32_t code = 0;
    return CheckDirAccess(ADir, code);
}

bool TCleanUpDialog::IsMissingInSyncDir(const QString &SyncDir, const QString &RelPath, const QString &Name)
{
    TStatInfo st;
    const uint32_t code = StatPathOnly(JoinPath(JoinPath(SyncDir, RelPath), Name), false, st);
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// ---- The walk ----

// Only a cleanup of files compares with a compare folder. A security
// copy's name never exists in a source, so a comparison left set from
// subject files (its page is not shown for copies) would change nothing
// but could stop the cleanup of copies.
bool TCleanUpDialog::ComparesWithSyncDir() const
{
    return rgSubject.ItemIndex() == kCuFiles && SyncMode() != kCuSyncOff;
}

bool TCleanUpDialog::TypePasses(const QString &AName, int TypeMode) const
{
    const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
    const QString type = dot < 0 ? QString() : AName.mid(dot + 1).toUpper();
    return TypeMode == kCuTypesOnly     ? TypeList.contains(type)
           : TypeMode == kCuTypesExcept ? !TypeList.contains(type)
                                        : true;
}

int TCleanUpDialog::SubDirMode(int ADirMode, const QString &AName, int64_t SecLimit) const
{
    const bool secAge = rgSubject.ItemIndex() == kCuSecCopies && cbSecAge.Checked();
    if (ADirMode == kCuDirPlain) {
        const int mode = MatchesDirMask(BakDirMask, AName)    ? kCuDirBakCopies
                         : MatchesDirMask(SyncDirMask, AName) ? kCuDirSyncCopies
                                                              : kCuDirPlain;
        return mode != kCuDirPlain && secAge && IsOldSecurityDir(AName, SecLimit) ? kCuDirOldCopies : mode;
    }
    return ADirMode == kCuDirSyncCopies && secAge && IsOldSecurityDir(AName, SecLimit) ? kCuDirOldCopies : ADirMode;
}

void TCleanUpDialog::ScanCleanupDir(const TPinnedDir &AFolder, const QString &Base, const QString &SyncDir,
                                    const QString &RelPath, int64_t DateLimit, int64_t SecLimit, int TypeMode,
                                    int AgeSel, int DirMode, TFileTransferList &List, int &Count)
{
    if (CleanupScanStopped())
        return;
    const int subject = rgSubject.ItemIndex();
    const bool top = RelPath.isEmpty();
    // The path names the folder in the list and the log; everything read
    // goes through the open folder.
    const QString dir = JoinPath(Base, RelPath);

    TStatInfo dirSt;
    if (StatHandle(AFolder.Handle(), dirSt) != ERROR_SUCCESS || !dirSt.IsDir())
        return;
    const bool fsTop = IsFileSystemTop(AFolder);
    std::vector<TDirEntry> entries;

    if (subject == kCuRootDirs) {
        ListSorted(AFolder.Self(), entries);
        for (const TDirEntry &e : entries) {
            const QString path = JoinPath(dir, e.Name);
            const QString pinned = AFolder.PathOf(e.Name);
            // A link to a folder is a root directory of its own (removing
            // it never touches its target); a folder of another file
            // system is not this destination's.
            TStatInfo target;
            const bool isDir = e.Stat.IsDir() ? SameFileSystem(AFolder, e.Name, e.Stat, dirSt.Dev)
                                              : S_ISLNK(e.Stat.Mode) && StatPath(pinned, true, target) == ERROR_SUCCESS
                                                    && target.IsDir();
            if (!isDir || (fsTop && IsVolumeSystemFolder(e.Name)))
                continue;
            if (!MatchesAgeFilter(AgeSel, int64_t(e.Stat.MTime.tv_sec), DateLimit)
                || !NamePasses(RFilter, StripExtension(e.Name)))
                continue;
            ++Count;
            List.AddItem(e.Name, TFileType::ftDir, path, QString(), LocalTimeOf(e.Stat),
                         int32_t(AttrFromStat(pinned, e.Stat, false)), 0, 0, 0, false, false, false, true);
        }
        return;
    }

    // The compare folder is checked once per root; the walk below uses it
    // as it was found (a label path resolved).
    QString syncDir = SyncDir;
    const bool compare = ComparesWithSyncDir();
    if (top && compare && !UsableCompareDir(syncDir)) {
        MissingCompareDirs << SyncDir;
        return;
    }

    // Attributes only for the list's display; the path is the folder's name.
    const int32_t dirAttr = int32_t(AttrFromStat(dir, dirSt, top));
    if (top) {
        List.AddItem(ShortenPath(dir, 50), TFileType::ftRoot, dir, QString(), LocalTimeOf(dirSt), dirAttr);
        List.AddAndSelectItem(WithoutTrailingDelimiter(dir), TFileType::ftDir, dir, QString(), LocalTimeOf(dirSt),
                              dirAttr);
    } else {
        List.AddAndSelectItem(FolderEntryText(RelPath), TFileType::ftDir, dir, QString(), LocalTimeOf(dirSt), dirAttr);
    }
    IStatusWindow &status = StatusWindow();
    status.SetStatus(dir);

    ListSorted(AFolder.Self(), entries);
    const bool files = subject == kCuFiles;
    const bool secAge = subject == kCuSecCopies && cbSecAge.Checked();
    const bool bakOn = BakFilter.Mode() != TFilterMode::fmOff;
    const bool syncOn = SyncFilter.Mode() != TFilterMode::fmOff;
    int added = 0;
    for (const TDirEntry &e : entries) {
        if (CleanupScanStopped())
            break;
        if (!S_ISREG(e.Stat.Mode))
            continue;
        const QString path = JoinPath(dir, e.Name);
        const QString pinned = AFolder.PathOf(e.Name);

        // The name the file is judged by.
        QString name = e.Name;
        bool packed = false, zip = false;
        TGzFileInfo info;
        try {
            if (cbCompressed.Checked() && (IsGzFile(e.Name) || IsGzeFile(e.Name)))
                packed = ReadGzFileInfo(pinned, info);
            else if (cbCompressed.Checked() && IsZipFile(e.Name))
                packed = zip = ReadZipFileInfo(pinned, info) == 0;
        } catch (const std::exception &) {
            packed = zip = false;
        }
        if (packed)
            name = files ? StoredOrPlainName(info.Filename, e.Name) : StripExtension(e.Name);
        else if (cbIgnoreEnc.Checked() && IsEncFile(e.Name))
            name = StripExtension(e.Name);

        bool selected = DirMode == kCuDirOldCopies;
        if (!selected) {
            bool t = false;
            if (DirMode == kCuDirBakCopies) {
                t = bakOn ? NamePasses(BakFilter, e.Name) : !files;
            } else if (DirMode == kCuDirSyncCopies) {
                t = syncOn ? NamePasses(SyncFilter, e.Name) : !files;
            } else {
                t = bakOn ? NamePasses(BakFilter, e.Name) : files;
                if (syncOn)
                    t = files ? t && NamePasses(SyncFilter, e.Name) : t || NamePasses(SyncFilter, e.Name);
            }
            if (t && NamePasses(RFilter, name) && MatchesAgeFilter(AgeSel, int64_t(e.Stat.MTime.tv_sec), DateLimit)
                && TypePasses(name, TypeMode)) {
                selected = secAge    ? IsOldSecurityCopy(name, SecLimit)
                           : compare ? IsMissingInSyncDir(syncDir, RelPath, name)
                                     : true;
            }
        }
        if (!selected)
            continue;
        ++Count;
        ++added;
        List.AddItem(name, TFileType::ftFile, path, QString(), LocalTimeOf(e.Stat),
                     int32_t(AttrFromStat(pinned, e.Stat, false)), 0, e.Stat.Size, e.Stat.Size, packed, zip, false,
                     true);
    }
    if (added == 0)
        List.RemoveEntry(List.Count() - 1);
    status.SetInfo(Tr("Found: ") + FileCountText(Count, false));

    for (const TDirEntry &e : entries) {
        if (CleanupScanStopped())
            return;
        if (!e.Stat.IsDir() || !SameFileSystem(AFolder, e.Name, e.Stat, dirSt.Dev)
            || (fsTop && IsVolumeSystemFolder(e.Name)))
            continue;
        const int mode = SubDirMode(DirMode, e.Name, SecLimit);
        // Under subject files the folders of security copies are neither
        // listed nor entered. A folder swapped for a link since it was
        // listed is not entered either.
        TPinnedDir sub;
        if ((DirMode != kCuDirPlain || subject == kCuSecCopies || mode == kCuDirPlain)
            && sub.OpenBelow(AFolder, e.Name) == ERROR_SUCCESS)
            ScanCleanupDir(sub, Base, syncDir, JoinPath(RelPath, e.Name), DateLimit, SecLimit, TypeMode, AgeSel, mode,
                           List, Count);
    }
}

int TCleanUpDialog::ScanCleanupSelection(const TPinnedDir &ARoot, const QString &ADir, int64_t DateLimit,
                                         int64_t SecLimit, int AgeSel, TFileTransferList &List, int &Count)
{
    BuildSecCopyRecognisers();
    RefillTypeList();
    MissingCompareDirs.clear();
    const int typeMode = TypeMode();
    const QString dir = WithTrailingDelimiter(ADir);
    if (rgSubject.ItemIndex() != kCuFiles || SyncMode() != kCuSyncOrigin) {
        ScanCleanupDir(ARoot, dir, cbSyncDir.Text(), QString(), DateLimit, SecLimit, typeMode, AgeSel, kCuDirPlain,
                       List, Count);
        return 1;
    }

    // Against the source: the target entry stays only when its folder
    // could be scanned.
    const auto scanAgainst = [&](const TPinnedDir &AFolder, const QString &ABase, const QString &ASource) {
        ScanAgainstSource(List, ASource, QString(), [&] {
            ScanCleanupDir(AFolder, ABase, ASource, QString(), DateLimit, SecLimit, typeMode, AgeSel, kCuDirPlain,
                           List, Count);
        });
    };
    QString drive, rest;
    if (FindDriveFolder(dir, DriveIdent, drive, rest)) {
        // The cleanup folder lies in a drive folder: the folder it stands
        // for on that drive.
        scanAgainst(ARoot, dir, DriveReference(drive, rest));
        return 1;
    }
    // A backup root: each drive folder against its drive.
    int found = 0;
    for (const TDriveFolder &f : DriveFoldersIn(ARoot.Self(), DriveIdent)) {
        if (CleanupScanStopped())
            break;
        ++found;
        TPinnedDir folder;
        if (folder.OpenBelow(ARoot, f.Name) == ERROR_SUCCESS)
            scanAgainst(folder, WithTrailingDelimiter(JoinPath(dir, f.Name)), DriveReference(f.Drive, QString()));
    }
    return found;
}

void TCleanUpDialog::ScanAgainstSource(TFileTransferList &List, const QString &ASource, const QString &AFolder,
                                       const std::function<void()> &AWalk)
{
    const int target = List.AddItem(ASource + QStringLiteral(" <=>"), TFileType::ftTarget, AFolder, QString(), 0, 0);
    const qsizetype missing = MissingCompareDirs.size();
    AWalk();
    if (MissingCompareDirs.size() > missing)
        List.RemoveEntry(target);
}

// ---- Free-space target ----

void TCleanUpDialog::ApplyFreeSpaceTarget(TFileTransferList &AList, int64_t ATarget)
{
    TFileTransferList oldest;
    for (int i = 0; i < AList.Count(); ++i) {
        const TFileTransferInfo &e = AList.GetFileTransferInfo(i);
        if (e.FType == TFileType::ftFile)
            oldest.AddItem(AList.Strings(i), e.FType, e.FSource, QString(), e.FTimeStamp, e.FAttr, 0, e.USize,
                           e.FSize, e.Compressed, e.ZipCompressed, e.Encrypted, e.IsSelected);
    }
    if (oldest.Count() == 0)
        return;
    oldest.SortByDate();
    int64_t sum = 0;
    int taken = 0;
    // Only until the target is reached: at least that much is freed, and a
    // target of zero frees nothing.
    while (taken < oldest.Count() && sum < ATarget)
        sum += oldest.GetFileTransferInfo(taken++).FSize;
    for (int i = AList.Count() - 1; i >= 0; --i)
        if (AList.GetFileType(i) == TFileType::ftFile
            && oldest.IndexOfSourceFile(AList.GetFileTransferInfo(i).FSource, taken) < 0)
            AList.RemoveEntry(i);
}

} // namespace vl
