// The scans of a backup for a restore, and of the destination for a
// synchronising restore.
//
// Only regular files of a backup are files: entries are taken from the
// lstat of a folder listing, so a link in the backup folder is never read
// through and a folder link is never entered, and a pipe or device is
// never opened. Names stored inside backup files (gzip headers, single-file
// zips) are used only when they are one plain name; zip entries reach the
// target only through ZipEntryTargetPath. Target paths are compared
// exactly, so "Readme" and "README" stay two files; where the target's file
// system folds case, the second one is refused with an error entry.
//
// Time stamps of the list are local date-times; comparisons are made in
// Unix seconds.
#include "tasks/RestoreDialog.h"
#include "tasks/RestorePassParts.h"
#include "tasks/RestoreScanHelpers.h"
#include "tasks/TaskRuns.h"

#include "backup/host/TaskHost.h"

#include "backup/model/SecCopyNames.h"
#include "core/Destinations.h"
#include "core/FileErrors.h"
#include "core/FileStream.h"
#include "core/FileTimes.h"
#include "core/Format.h"
#include "core/Masks.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/ArchiveFiles.h"
#include "engine/CopyWait.h"
#include "engine/EncryptedFile.h"
#include "engine/ExtFileTools.h"
#include "engine/GzipThread.h"
#include "engine/ZipFormat.h"
#include "engine/ZipRead.h"
#include "platform/FileSystem.h"
#include "platform/PinnedDir.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace vl {

namespace {

const QString kDirText = QStringLiteral("./");

} // namespace

bool ScanStopped()
{
    ProcessMessagesNowAndThen();
    return StatusWindow().Stopped();
}

bool IsSafeName(const QString &AName)
{
    return !AName.isEmpty() && AName != QLatin1String(".") && AName != QLatin1String("..")
           && !AName.contains(QLatin1Char('/')) && !AName.contains(QChar(0));
}

bool NamePasses(const TTextFilter &AFilter, const QString &AName)
{
    try {
        return AFilter.MatchesFilter(AName);
    } catch (const std::exception &) {
        return false;
    }
}

bool IsTimeStampFile(const QString &AName)
{
    return AName.compare(QLatin1String(kTimeStampFileName), Qt::CaseInsensitive) == 0
           || AName == QLatin1String(kDatedFolderMarkName);
}

QString FolderEntryText(const QString &ARelDir)
{
    return kDirText + ARelDir;
}

uint32_t ListSorted(const QString &ADir, std::vector<TDirEntry> &AEntries)
{
    AEntries.clear();
    const uint32_t code = ListDirectory(ADir, AEntries);
    std::sort(AEntries.begin(), AEntries.end(),
              [](const TDirEntry &a, const TDirEntry &b) { return a.Name < b.Name; });
    return code;
}

namespace {

// Whether a backup file of the source name ASource can be named AOwn: the
// same name, or the name with its case changed or the characters invalid
// in file names replaced, as the backup task's name options write it.
bool BackupNameFits(const QString &ASource, const QString &AOwn)
{
    if (ASource == AOwn)
        return true;
    for (const TTextChange change : {TTextChange::tcNone, TTextChange::tcLower, TTextChange::tcUpper}) {
        const QString changed = ChangeTextCase(ASource, change);
        // Invalid characters marked by a character no file name holds.
        const QString marked = ReplaceInvalidFileNameChars(changed, QChar(0));
        if (marked.size() != AOwn.size())
            continue;
        bool fits = true;
        for (qsizetype i = 0; fits && i < marked.size(); ++i)
            fits = marked.at(i) == AOwn.at(i) || marked.at(i).isNull();
        if (fits)
            return true;
    }
    return false;
}

} // namespace

QString PackedBackupName(const QString &AStored, const QString &AOwn, QString &AOther)
{
    AOther.clear();
    if (AStored == AOwn)
        return AOwn;
    // "\" separates folders to other systems: a name holding it is no
    // plain name unless it is the file's own.
    if (IsSafeName(AStored) && !AStored.contains(QLatin1Char('\\')) && BackupNameFits(AStored, AOwn))
        return AStored;
    AOther = AStored;
    return AOwn;
}

namespace {

using TBackupFile = TRestoreDialog::TBackupFile;

// A zip archive of a folder: the archive's name exactly, the extension
// ".zip" in any case (names are no masks: "[" is a character of its own).
bool IsFolderArchive(const QString &AName, const QString &AArchive)
{
    return IsZipFile(AName) && StripExtension(AName) == StripExtension(AArchive);
}

// False for an empty or invalid mask, which never throws here.
bool NameMatchesMask(const QString &AName, const QString &AMask)
{
    return !AMask.isEmpty() && TMask(AMask).Matches(AName);
}

TDateTime LocalTimeOfUnix(int64_t ASeconds)
{
    TFileTime ft = 0;
    UnixSecondsToFileTime(uint32_t(std::clamp<int64_t>(ASeconds, 0, UINT32_MAX)), ft);
    return FileTimeToLocalDateTime(ft);
}


QString ReadErrorText(const QString &ADir, uint32_t ACode)
{
    return GuardedFormat(Tr("Could not read directory: \"%s\""), ADir) + QStringLiteral(" (")
           + SystemErrorText(ACode) + QLatin1Char(')');
}

// A gzip file of the backup: only one carrying the backup's sizes subfield
// is unpacked (a user's own .gz was copied as it is), and a damaged one is
// entered to be unpacked, which reports it, never restored as a copy under
// the backup's name. AFile.Name is the backup file's own name on entry; a
// file without a name to restore to (".gz", "..gz") is copied as it is.
bool ReadGzBackupFile(const QString &APath, TBackupFile &AFile)
{
    const QString own = StripExtension(AFile.Name);
    if (!IsSafeName(own))
        return false;
    TGzHeader h;
    switch (ClassifyGzBackupFile(APath, h)) {
    case TGzBackupForm::gfAsIs:
        return false;
    case TGzBackupForm::gfDamaged:
        AFile.Name = own;
        AFile.Compressed = true;
        return true;
    case TGzBackupForm::gfPacked:
        break;
    }
    AFile.Name = PackedBackupName(h.Name, own, AFile.OtherStoredName);
    AFile.Time = h.Time;
    AFile.USize = h.USize;
    AFile.Encrypted = h.KeyMode > 0;
    AFile.Compressed = true;
    return true;
}

bool ReadSingleZipBackupFile(const QString &APath, TBackupFile &AFile)
{
    const QString own = StripExtension(AFile.Name);
    if (!IsSafeName(own))
        return false;
    TGzFileInfo info;
    try {
        if (ReadZipFileInfo(APath, info) != 0)
            return false;
    } catch (const std::exception &) {
        return false;
    }
    AFile.Name = PackedBackupName(info.Filename, own, AFile.OtherStoredName);
    AFile.Time = info.UnixTime;
    AFile.USize = info.USize;
    AFile.Encrypted = info.Encrypted;
    AFile.Compressed = true;
    AFile.Zip = true;
    return true;
}

// An encrypted file of the backup is decrypted to its own name without
// ".enc"; one without such a name (".enc") is restored as it is.
void ReadEncBackupFile(const QString &APath, TBackupFile &AFile)
{
    const QString name = StripExtension(AFile.Name);
    if (!IsSafeName(name))
        return;
    AFile.Encrypted = true;
    TGzFileInfo info;
    try {
        if (!ReadEncFileInfo(APath, info))
            return;
    } catch (const std::exception &) {
        return;
    }
    AFile.Time = info.UnixTime;
    if (info.Attr != 0xFFFF)
        AFile.Attr = info.Attr;
    AFile.USize = info.USize;
    AFile.Name = name;
}

QString ZipNamePart(const QString &AEntry)
{
    const qsizetype slash = AEntry.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? AEntry : AEntry.mid(slash + 1);
}

QString ZipDirPart(const QString &AEntry)
{
    const qsizetype slash = AEntry.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : AEntry.left(slash);
}

void AddZipEntry(TFileTransferList &AList, const TZipListItem &AItem, int AIndex, const QString &ATarget)
{
    const TPkHeader &h = *AItem.Header;
    AList.AddItem(ZipNamePart(AItem.Name), TFileType::ftZipFile, AItem.Name, ATarget,
                  FileDateToDateTimeDef(h.TimeStamp), h.Attr(), AIndex, h.USize, h.CSize,
                  h.CompMethod != kZipMethodStored, false, (h.GpFlag & kZipFlagEncrypted) != 0, true);
}

} // namespace

// The nearest existing folder of a path (a target may not exist yet).
QString ExistingFolderOf(const QString &APath)
{
    QString p = APath;
    while (!p.isEmpty() && !PathExists(p, true)) {
        const QString parent = ParentDirectory(p);
        if (parent == p)
            break;
        p = parent;
    }
    return p;
}


void KeepNewestPerName(TFileTransferList &AList)
{
    QHash<QString, int> newest;
    const int count = AList.Count();
    for (int i = 0; i <= count; ++i) {
        const TFileType t = i < count ? AList.GetFileType(i) : TFileType::ftRoot;
        if (t == TFileType::ftDir || t == TFileType::ftRoot || t == TFileType::ftTarget
            || t == TFileType::ftSubRoot) {
            for (const int index : std::as_const(newest))
                AList.SetSelected(index, true);
            newest.clear();
            continue;
        }
        if (!IsFileEntry(t))
            continue;
        AList.SetSelected(i, false);
        const auto it = newest.find(AList.Strings(i));
        if (it == newest.end())
            newest.insert(AList.Strings(i), i);
        else if (UnixOfLocalTime(AList.GetFileTransferInfo(i).FTimeStamp)
                 > UnixOfLocalTime(AList.GetFileTransferInfo(*it).FTimeStamp))
            *it = i;
    }
}

namespace {

// The mask of the folders ASettings keeps security copies in; empty when
// it names none.
QString SecDirMask(const TSecSettings &ASettings)
{
    const QString start = ASettings.DirPrefix + ASettings.DirSuffix;
    return start.isEmpty() ? QString() : BakSuffixToMask(start) + QLatin1Char('*');
}

} // namespace

bool StripSecDirs(const TSecSettings &ASettings, QString &ARelPath)
{
    const QString start = SecDirMask(ASettings);
    if (start.isEmpty() || ARelPath.isEmpty())
        return false;
    const TMask mask(start);
    QStringList kept;
    bool stripped = false;
    for (const QString &element : ARelPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (mask.Matches(element))
            stripped = true;
        else
            kept << element;
    }
    if (stripped)
        ARelPath = kept.join(QLatin1Char('/'));
    return stripped;
}

QString TRestoreDialog::RestoredRelDir(const QString &ARelDir) const
{
    QString rel = ARelDir;
    if (cbSecCopies.Checked() && !StripSecDirs(BakSec, rel))
        StripSecDirs(SyncSec, rel);
    return rel;
}

bool TRestoreDialog::SkipsBackupFolder(const QString &AName) const
{
    return NameMatchesMask(AName, BakDirMask) || NameMatchesMask(AName, SyncDirMask);
}

// ---- Settings of the scans ----

TAgeFilter TRestoreDialog::GetAgeFilter(int AAgeMode) const
{
    return AgeFilterFor(AAgeMode, int(edCount.StoredValue()), dtpDate.DateTime());
}

void TRestoreDialog::BuildSecCopyFilter()
{
    ScanErrors.clear();
    ScanNotes.clear();
    ScanPasswordDeclined = false;
    BakDirMask.clear();
    SyncDirMask.clear();
    FFilter.Reset();
    FFilter.SetMode(TFilterMode::fmOff);
    if (!cbSecCopies.Checked())
        return;
    QStringList masks;
    if (!BakSec.Selection.Contains(TSecSelection::ssFiles))
        masks << BakSuffixFileMasks(BakSec.FileSuffix);
    if (!SyncSec.Selection.Contains(TSecSelection::ssFiles) && !SyncSec.FileSuffix.isEmpty())
        masks << QStringLiteral("*.") + SyncSuffixToMask(SyncSec.FileSuffix) + QLatin1Char('*');
    if (!BakSec.Selection.Contains(TSecSelection::ssDirs) && !BakSec.DirPrefix.isEmpty())
        BakDirMask = BakSuffixToMask(BakSec.DirPrefix) + QLatin1Char('*');
    if (!SyncSec.Selection.Contains(TSecSelection::ssDirs) && !SyncSec.DirPrefix.isEmpty())
        SyncDirMask = SyncSec.DirPrefix + QLatin1Char('*');
    // A prefix that is no valid mask ("[sync") is an error of the task;
    // its folders are then told by the prefix as written.
    for (auto [mask, prefix] :
         {std::pair{&BakDirMask, &BakSec.DirPrefix}, std::pair{&SyncDirMask, &SyncSec.DirPrefix}}) {
        if (mask->isEmpty() || IsValidMask(*mask))
            continue;
        ScanErrors << GuardedFormat(Tr("'%s' is an invalid mask"), *mask);
        *mask = BakSuffixToMask(*prefix) + QLatin1Char('*');
    }
    // Without file masks the filter stays off: it excludes nothing then.
    if (masks.isEmpty())
        return;
    FFilter.SetRegular(false);
    try {
        FFilter.SetFilter(masks.join(QLatin1Char('|')));
        FFilter.SetMode(TFilterMode::fmExclude);
    } catch (const EFilterError &) {
        FFilter.SetMode(TFilterMode::fmOff);
    }
}

bool TRestoreDialog::OverwriteAllows(const QString &ATarget, int64_t ABackupTime, int AOverwrite) const
{
    if (AOverwrite == 0)
        return true;
    TStatInfo st;
    if (StatPathOnly(ATarget, false, st) != ERROR_SUCCESS)
        return true;
    // What a link in the target leads to is no file of the target: taken,
    // so that the pass names the link in an error line.
    if (!FScanTargetBase.isEmpty()) {
        const QString base = WithoutTrailingDelimiter(FScanTargetBase);
        const QString parent = ParentDirectory(ATarget);
        if (parent.startsWith(base + QLatin1Char('/'))) {
            TPinnedDir dir;
            dir.SetFollowRootLinks(RestoresToOriginalPlaces(*this, base));
            if (dir.Open(base, parent.mid(base.size() + 1)) == ERROR_CANT_RESOLVE_FILENAME)
                return true;
        }
    }
    if (AOverwrite != 1)
        return false;
    const int64_t delta = std::max(DeltaTime, 1);
    const int64_t d = ABackupTime - int64_t(st.MTime.tv_sec);
    return d > delta && (!DstIgnore || std::llabs(d - 3600) > delta);
}

bool TRestoreDialog::NamesIgnoreCase(const QString &ATargetBase) const
{
    if (TargetIgnoresCase)
        return TargetIgnoresCase(ATargetBase);
    const QString folder = ExistingFolderOf(ATargetBase);
    return !folder.isEmpty() && FileNamesIgnoreCase(GetFileSystemType(folder), folder);
}

bool TRestoreDialog::RefuseCaseTwin(TFileTransferList &AList, const QString &ATarget)
{
    if (!FScanCaseless || AList.IndexOfDestFile(ATarget, true) < 0)
        return false;
    ReportScanError(AList, -1,
                    GuardedFormat(Tr("File name differs only in case from a file already restored to this "
                                     "directory: \"%s\""),
                                  ATarget));
    return true;
}

void TRestoreDialog::ReportScanError(TFileTransferList &AList, int AIndex, const QString &AMsg)
{
    ScanErrors << AMsg;
    if (AIndex >= 0)
        AList.SetError(AIndex, AMsg);
    else
        AList.AddError(AMsg);
}

bool TRestoreDialog::StartFolderScan(const QString &ATargetBase, bool ATop)
{
    if (ATop) {
        FScanCaseless = NamesIgnoreCase(ATargetBase);
        FScanTargetBase = ATargetBase;
        FAnyFileEntered = false;
        FEntryTimes.clear();
    }
    return !ScanStopped();
}

int TRestoreDialog::AddFolderEntries(TFileTransferList &AList, const QString &ASrcDir, const QString &ATargetDir,
                                     const QString &ARelDir)
{
    const bool top = ARelDir.isEmpty();
    TStatInfo st;
    const uint32_t code = StatPath(ASrcDir, top, st);
    if (code != ERROR_SUCCESS || !st.IsDir()) {
        ReportScanError(AList, -1, ReadErrorText(ASrcDir, code ? code : uint32_t(ERROR_DIRECTORY)));
        return -1;
    }
    const int32_t attr = int32_t(AttrFromStat(ASrcDir, st, top));
    const TDateTime time = FileTimeToLocalDateTime(TimespecToFileTime(st.MTime));
    if (top)
        AList.AddItem(ShortenPath(ASrcDir, 50), TFileType::ftRoot, ASrcDir, ATargetDir, time, attr);
    else if (!FAnyFileEntered)
        AList.AddItem(ShortenPath(ASrcDir, 50), TFileType::ftSubRoot, ASrcDir, ATargetDir, time, attr);
    return AList.AddAndSelectItem(kDirText + ARelDir, TFileType::ftDir, ASrcDir, ATargetDir, time, attr);
}

bool TRestoreDialog::TakeZipEntry(TZipRead &AZip, int AIndex, const QString &AArchive, const QString &ATargetDir,
                                  const TAgeFilter &AAge, int AOverwrite, TScanCounters &ACount,
                                  TFileTransferList &AList, QString &ATarget)
{
    const TZipListItem &item = AZip.Directory()[size_t(AIndex)];
    if (!NamePasses(RFilter, ZipNamePart(item.Name)))
        return false;
    const int64_t time = ZipTimeToUnixSeconds(item.Header->TimeStamp);
    if (!MatchesAgeFilter(AAge.Type, time, AAge.Reference))
        return false;
    ++ACount.Matched;
    if (AZip.IsUnsafe(AIndex) || !ZipEntryTargetPath(ATargetDir, item.Name, ATarget)) {
        ReportScanError(AList, -1,
                        GuardedFormat(Tr("Entry name leads outside the destination: \"%s\""), item.Name)
                            + QStringLiteral(" (") + AArchive + QLatin1Char(')'));
        return false;
    }
    if (!OverwriteAllows(ATarget, time, AOverwrite)) {
        ++ACount.Existing;
        return false;
    }
    return AList.IndexOfDestFile(ATarget) >= 0 || !RefuseCaseTwin(AList, ATarget);
}

void TRestoreDialog::EnterBackupFile(TFileTransferList &AList, const TBackupFile &AFile, const QString &ASource,
                                     const QString &ATargetDir, bool ALink, bool AInAge, int AOverwrite,
                                     TScanCounters &ACount, QHash<int, int64_t> &ATimes)
{
    const TFileType type = !AInAge ? TFileType::ftNone : ALink ? TFileType::ftLink : TFileType::ftFile;
    ++ACount.Matched;
    const QString target = JoinPath(ATargetDir, AFile.Name);
    if (!OverwriteAllows(target, AFile.Time, AOverwrite)) {
        ++ACount.Existing;
        return;
    }
    const TDateTime stamp = LocalTimeOfUnix(AFile.Time);
    const int known = AList.IndexOfDestFile(target);
    if (known >= 0) {
        TFileTransferInfo &info = AList.GetFileTransferInfo(known);
        const bool placeholder = info.FType == TFileType::ftNone;
        const auto recorded = ATimes.constFind(known);
        const int64_t knownTime = recorded != ATimes.cend() ? *recorded : UnixOfLocalTime(info.FTimeStamp);
        if (AInAge && ((info.FType == TFileType::ftFile && knownTime < AFile.Time) || placeholder)) {
            ATimes.insert(known, AFile.Time);
            info.FType = type;
            info.FSource = ASource;
            info.FTimeStamp = stamp;
            info.FAttr = AFile.Attr;
            info.USize = AFile.USize;
            info.FSize = AFile.FSize;
            info.Compressed = AFile.Compressed;
            info.ZipCompressed = AFile.Zip;
            info.Encrypted = AFile.Encrypted;
            if (placeholder) {
                ++ACount.Entered;
                FAnyFileEntered = true;
            }
        }
        return;
    }
    if (RefuseCaseTwin(AList, target))
        return;
    ATimes.insert(AList.AddItem(AFile.Name, type, ASource, target, stamp, AFile.Attr, 0, AFile.USize, AFile.FSize,
                                AFile.Compressed, AFile.Zip, AFile.Encrypted, true),
                  AFile.Time);
    if (AInAge) {
        ++ACount.Entered;
        FAnyFileEntered = true;
    }
}

// ---- Separate files ----

void TRestoreDialog::ScanDirectory(const QString &ABase, const QString &ATargetBase, TScanCounters &ACount,
                                   TFileTransferList &AList, bool ALinks, const TAgeFilter &AAge, int AOverwrite,
                                   const QString &ARelDir)
{
    const bool top = ARelDir.isEmpty();
    if (!StartFolderScan(ATargetBase, top))
        return;
    const bool sec = cbSecCopies.Checked();
    const QString srcDir = JoinPath(ABase, ARelDir);
    const QString targetDir = JoinPath(ATargetBase, RestoredRelDir(ARelDir));

    // The base is the folder the user chose (a link to it is followed);
    // below it, folders come from lstat listings and are never links.
    const int dirIndex = AddFolderEntries(AList, srcDir, targetDir, ARelDir);
    if (dirIndex < 0)
        return;
    StatusWindow().SetStatus(srcDir);

    std::vector<TDirEntry> entries;
    const uint32_t listCode = ListSorted(srcDir, entries);
    if (listCode != ERROR_SUCCESS)
        ReportScanError(AList, -1, ReadErrorText(srcDir, listCode));

    for (const TDirEntry &e : entries) {
        if (ScanStopped())
            return;
        if (!S_ISREG(e.Stat.Mode) || IsTimeStampFile(e.Name) || IsTempCopyName(e.Name))
            continue;
        const bool isLink = IsLinkInfoFile(e.Name);
        if (isLink && !ALinks)
            continue;
        if (!NamePasses(FFilter, e.Name))
            continue;
        const QString path = JoinPath(srcDir, e.Name);
        TBackupFile f;
        f.Name = e.Name;
        f.Time = e.Stat.MTime.tv_sec;
        f.Attr = int32_t(AttrFromStat(path, e.Stat, false));
        f.USize = f.FSize = e.Stat.Size;
        if (!isLink) {
            if (cbGz.Checked() && (IsGzFile(e.Name) || IsGzeFile(e.Name)))
                ReadGzBackupFile(path, f);
            else if (cbZip.Checked() && IsZipFile(e.Name))
                ReadSingleZipBackupFile(path, f);
            if (!f.Compressed && IsEncFile(e.Name))
                ReadEncBackupFile(path, f);
        }
        if (!NamePasses(RFilter, f.Name))
            continue;
        const bool inAge = MatchesAgeFilter(AAge.Type, f.Time, AAge.Reference);
        // With security copies, a file out of the age window still holds
        // its target's place: a copy within the window takes it over.
        if (!inAge && !sec)
            continue;
        if (!f.OtherStoredName.isEmpty())
            ScanNotes << GuardedFormat(Tr("Backup file \"%s\" stores another name: \"%s\" - restored by its own name"),
                                       top ? e.Name : JoinPath(ARelDir, e.Name), f.OtherStoredName);
        EnterBackupFile(AList, f, path, targetDir, isLink, inAge, AOverwrite, ACount, FEntryTimes);
    }
    StatusWindow().SetInfo(Tr("Found: ") + FileCountText(ACount.Entered, false));
    if (!top && dirIndex == AList.Count() - 1)
        AList.SetFileType(dirIndex, TFileType::ftEmpty);

    for (const TDirEntry &e : entries) {
        if (!S_ISDIR(e.Stat.Mode) || SkipsBackupFolder(e.Name))
            continue;
        ScanDirectory(ABase, ATargetBase, ACount, AList, ALinks, AAge, AOverwrite, JoinPath(ARelDir, e.Name));
        if (StatusWindow().Stopped())
            return;
    }
}

// ---- Zip archives ----

int TRestoreDialog::CheckZipPassword(const QString &ADir, const QString &AArchive)
{
    if (const int state = ArchivePasswordState(JoinPath(ADir, AArchive), DefPwd, CryptPwd, KeyMode); state != 0)
        return state;
    QString pwd;
    int32_t encMode = KeyMode;
    const TModalResult answer =
        EnterPasswordEx(kDefaultPos, Caption,
                        GuardedFormat(Tr("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a "
                                         "password to read the directory!"),
                                      AArchive),
                        false, false, pwd, encMode);
    if (answer == mrOk) {
        CryptPwd = pwd;
        return 1;
    }
    ScanPasswordDeclined = true;
    return 2;
}

int TRestoreDialog::ReadZipDirectory(const QString &AArchive, std::unique_ptr<TZipRead> &AZip, QString &AError)
{
    AZip.reset();
    for (;;) {
        int32_t code = 0;
        QString detail;
        try {
            auto zip = std::make_unique<TZipRead>(AArchive, PasswordToAnsi(CryptPwd), KeyMode,
                                                  VlSettings.CopySettings.BufferSize);
            zip->ReadDirectory([](int32_t, const QString &AName) {
                StatusWindow().SetInfo(AName);
                ProcessMessagesNowAndThen();
            });
            AZip = std::move(zip);
            return 0;
        } catch (const EZipError &e) {
            code = e.ZipError();
            detail = e.SysErrorMsg();
        } catch (const Exception &e) {
            code = 0x4104;
            detail = e.Message();
        } catch (const std::exception &e) {
            code = 0x4104;
            detail = QString::fromLocal8Bit(e.what());
        }
        if (ErrorNumber(code) == feDecryption) {
            CryptPwd.clear();
            QString pwd;
            int32_t encMode = KeyMode;
            if (EnterPasswordEx(kDefaultPos, Caption,
                                GuardedFormat(Tr("The password entered for\r\n%s\r\nis invalid! Please try again!"),
                                              LastPathElement(AArchive)),
                                false, false, pwd, encMode)
                == mrOk) {
                CryptPwd = pwd;
                continue;
            }
            ScanPasswordDeclined = true;
            return 2;
        }
        AError = FileErrorMessage(code & 0xFFF, AArchive);
        if (!detail.isEmpty())
            AError += QStringLiteral(" (") + detail + QLatin1Char(')');
        return 1;
    }
}

void TRestoreDialog::ScanZipArchive(const QString &ADir, const QString &AArchive, TScanCounters &ACount,
                                    TFileTransferList &AList, const TAgeFilter &AAge, int AOverwrite,
                                    const QString &ATargetDir)
{
    StatusWindow().SetStatus(Tr("File") + QStringLiteral(": ") + AArchive);
    if (CheckZipPassword(ADir, AArchive) != 1)
        return;
    FScanCaseless = NamesIgnoreCase(ATargetDir);
    FScanTargetBase = ATargetDir;
    const QString path = JoinPath(ADir, AArchive);
    TStatInfo st;
    StatPath(path, true, st);
    AList.AddItem(AArchive, TFileType::ftRoot, ADir, ATargetDir, 0, 0);
    const int zipIndex =
        AList.AddAndSelectItem(kDirText, TFileType::ftZipName, path, ATargetDir,
                               FileTimeToLocalDateTime(TimespecToFileTime(st.MTime)),
                               int32_t(AttrFromStat(path, st, true)));
    std::unique_ptr<TZipRead> zip;
    QString error;
    switch (ReadZipDirectory(path, zip, error)) {
    case 0: break;
    case 2: AList.SetFileType(zipIndex, TFileType::ftEmpty); return;
    default:
        ShowErrorBox(error, 0);
        ReportScanError(AList, zipIndex, error);
        return;
    }
    bool firstDir = true;
    QString lastDir;
    const TZipList &items = zip->Directory();
    for (int i = 0; i < int(items.size()); ++i) {
        if (ScanStopped())
            break;
        QString target;
        if (items[i].Header->IsDir || !TakeZipEntry(*zip, i, path, ATargetDir, AAge, AOverwrite, ACount, AList, target))
            continue;
        const QString dir = ZipDirPart(items[i].Name);
        if (firstDir || dir != lastDir) {
            AList.AddAndSelectItem(kDirText + dir, TFileType::ftDir, dir, JoinPath(ATargetDir, dir), 0,
                                   kZipAttrDirectory);
            lastDir = dir;
            firstDir = false;
        }
        AddZipEntry(AList, items[i], i, target);
        ++ACount.Entered;
    }
    EnterEmptyZipFolders(*zip, path, ATargetDir, AList);
    StatusWindow().SetInfo(Tr("Found: ") + FileCountText(ACount.Entered, false));
}

void TRestoreDialog::EnterEmptyZipFolders(TZipRead &AZip, const QString &AArchive, const QString &ATargetDir,
                                          TFileTransferList &AList)
{
    // Every folder that holds an entry of the archive, at any depth.
    const TZipList &items = AZip.Directory();
    const auto folderName = [](const TZipListItem &AItem) {
        QString name = AItem.Name;
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        return name;
    };
    QSet<QString> holding;
    for (const TZipListItem &item : items) {
        QString dir = item.Header->IsDir ? folderName(item) : item.Name;
        while (!(dir = ZipDirPart(dir)).isEmpty() && !holding.contains(dir))
            holding.insert(dir);
    }
    // The folder entries with nothing below them: as the empty folders of
    // separate copies, made only with "Restore empty directories".
    QSet<QString> entered;
    for (int i = 0; i < int(items.size()); ++i) {
        if (ScanStopped())
            return;
        if (!items[i].Header->IsDir)
            continue;
        const QString dir = folderName(items[i]);
        if (dir.isEmpty() || holding.contains(dir) || entered.contains(dir))
            continue;
        entered.insert(dir);
        QString target;
        if (AZip.IsUnsafe(i) || !ZipEntryTargetPath(ATargetDir, dir, target)) {
            ReportScanError(AList, -1,
                            GuardedFormat(Tr("Entry name leads outside the destination: \"%s\""), items[i].Name)
                                + QStringLiteral(" (") + AArchive + QLatin1Char(')'));
            continue;
        }
        AList.AddAndSelectItem(kDirText + dir, TFileType::ftEmpty, dir, target, 0, kZipAttrDirectory);
    }
}

void TRestoreDialog::ScanZipPerDirectory(const QString &ABase, const QString &AArchive, TScanCounters &ACount,
                                         TFileTransferList &AList, const TAgeFilter &AAge, int AOverwrite,
                                         const QString &ARelDir, const QString &ATargetBase)
{
    const bool top = ARelDir.isEmpty();
    if (!StartFolderScan(ATargetBase, top))
        return;
    const QString srcDir = JoinPath(ABase, ARelDir);
    const QString targetDir = JoinPath(ATargetBase, ARelDir);
    const int dirIndex = AddFolderEntries(AList, srcDir, targetDir, ARelDir);
    if (dirIndex < 0)
        return;
    StatusWindow().SetStatus(Tr("Directory") + QStringLiteral(": ") + ShortenPath(srcDir, 75));

    std::vector<TDirEntry> entries;
    const uint32_t listCode = ListSorted(srcDir, entries);
    if (listCode != ERROR_SUCCESS) {
        ReportScanError(AList, -1, ReadErrorText(srcDir, listCode));
        return;
    }
    int enteredHere = 0;
    for (const TDirEntry &e : entries) {
        if (ScanStopped())
            return;
        if (!S_ISREG(e.Stat.Mode) || IsTimeStampFile(e.Name) || !IsFolderArchive(e.Name, AArchive))
            continue;
        const QString path = JoinPath(srcDir, e.Name);
        const int zipIndex =
            AList.AddAndSelectItem(path, TFileType::ftZipName, path, targetDir,
                                   FileTimeToLocalDateTime(TimespecToFileTime(e.Stat.MTime)),
                                   int32_t(AttrFromStat(path, e.Stat, false)));
        std::unique_ptr<TZipRead> zip;
        QString error;
        const int read = ReadZipDirectory(path, zip, error);
        if (read != 0) {
            // Nothing below a folder whose archive cannot be read is
            // restored: its files would come back incomplete.
            if (read == 2)
                AList.SetFileType(zipIndex, TFileType::ftEmpty);
            else
                ReportScanError(AList, zipIndex, error);
            return;
        }
        int enteredFromZip = 0;
        const TZipList &items = zip->Directory();
        for (int i = 0; i < int(items.size()); ++i) {
            if (ScanStopped())
                return;
            // Folders are left out by their kind: an empty file is a file.
            QString target;
            if (items[i].Header->IsDir || items[i].Name.contains(QLatin1Char('/'))
                || !TakeZipEntry(*zip, i, path, targetDir, AAge, AOverwrite, ACount, AList, target))
                continue;
            AddZipEntry(AList, items[i], i, target);
            ++ACount.Entered;
            ++enteredFromZip;
            FAnyFileEntered = true;
        }
        if (enteredFromZip == 0)
            AList.SetFileType(zipIndex, TFileType::ftEmpty);
        enteredHere += enteredFromZip;
    }
    if (!top && enteredHere == 0)
        AList.SetFileType(dirIndex, TFileType::ftEmpty);
    StatusWindow().SetInfo(Tr("Found: ") + FileCountText(ACount.Entered, false));

    for (const TDirEntry &e : entries) {
        if (!S_ISDIR(e.Stat.Mode))
            continue;
        ScanZipPerDirectory(ABase, AArchive, ACount, AList, AAge, AOverwrite, JoinPath(ARelDir, e.Name),
                            ATargetBase);
        if (StatusWindow().Stopped())
            return;
    }
}

// ---- Destination scan for synchronisation ----

// A target file has a counterpart when a restore of the backup brings a
// file of its name to its folder: the map is made by walking the backup
// with the separate-files scan's rules, so security copies in folders of
// their own (at any level) are found where they are restored to. Names are
// also taken in the backup's forms (".gz", ".gze", ".enc", single-file
// ".zip") and at the backup's own paths, so that a file is never listed
// that the backup holds in some form.
struct TRestoreDialog::TSyncMap {
    struct TFolder {
        QString BackupDir;       // a backup folder restored here
        QSet<QString> Names;     // keys of the names that have a counterpart
        QStringList Packed;      // gz, gze and zip files, read for their stored names when needed
        bool PackedRead = false;
        bool Restored = false;   // a backup folder is restored here
        bool HasFiles = false;   // a restore brings files here (not the time stamp or link files)
        bool Unreadable = false; // a backup folder that belongs here could not be read: no verdict
    };
    struct THash {
        size_t operator()(const QString &AKey) const { return qHash(AKey); }
    };
    // By key of the path relative to the target base; node-based, so a
    // folder stays where it is while others are added.
    std::unordered_map<QString, TFolder, THash> Folders;
    bool Caseless = false;

    QString Key(const QString &AName) const { return Caseless ? AName.toCaseFolded() : AName; }
    TFolder *Find(const QString &ARelDir)
    {
        const auto it = Folders.find(Key(ARelDir));
        return it == Folders.end() ? nullptr : &it->second;
    }
    bool HasCounterpart(TFolder &AFolder, const QString &AName)
    {
        if (AFolder.Names.contains(Key(AName)))
            return true;
        if (!AFolder.PackedRead) {
            AFolder.PackedRead = true;
            for (const QString &path : std::as_const(AFolder.Packed)) {
                TBackupFile f;
                f.Name = LastPathElement(path);
                if (IsZipFile(f.Name)) {
                    TGzFileInfo info;
                    try {
                        if (ReadZipFileInfo(path, info) != 0)
                            continue;
                    } catch (const std::exception &) {
                        continue;
                    }
                    AFolder.Names.insert(Key(StripExtension(f.Name)));
                    if (ReadSingleZipBackupFile(path, f))
                        AFolder.Names.insert(Key(f.Name));
                } else if (ReadGzBackupFile(path, f)) {
                    AFolder.Names.insert(Key(f.Name));
                }
            }
        }
        return AFolder.Names.contains(Key(AName));
    }
};

bool TRestoreDialog::MapBackupForSync(const QString &ABase, const QString &ARelDir, bool ARestored, TSyncMap &AMap,
                                      TFileTransferList &AList)
{
    ProcessMessagesNowAndThen();
    if (ProgressWindow().Stopped())
        return false;
    const QString dir = JoinPath(ABase, ARelDir);
    std::vector<TSyncMap::TFolder *> folders{&AMap.Folders[AMap.Key(ARelDir)]};
    TSyncMap::TFolder *restored = nullptr;
    if (ARestored) {
        restored = &AMap.Folders[AMap.Key(RestoredRelDir(ARelDir))];
        if (restored != folders[0])
            folders.push_back(restored);
    }
    std::vector<TDirEntry> entries;
    const uint32_t code = ListSorted(dir, entries);
    if (code != ERROR_SUCCESS) {
        // Folders a restore leaves out are no error of the run, and one
        // the restore's own scan met is reported once.
        const QString error = ReadErrorText(dir, code);
        if (ARestored && !ScanErrors.contains(error))
            ReportScanError(AList, -1, error);
        for (TSyncMap::TFolder *f : folders)
            f->Unreadable = true;
        return true;
    }
    for (TSyncMap::TFolder *f : folders)
        if (f->BackupDir.isEmpty())
            f->BackupDir = dir;
    if (restored)
        restored->Restored = true;
    for (const TDirEntry &e : entries) {
        if (!S_ISREG(e.Stat.Mode))
            continue;
        const bool packed = IsGzFile(e.Name) || IsGzeFile(e.Name) || IsZipFile(e.Name);
        const bool stripped = packed || IsEncFile(e.Name);
        for (TSyncMap::TFolder *f : folders) {
            f->Names.insert(AMap.Key(e.Name));
            if (stripped && !IsZipFile(e.Name))
                f->Names.insert(AMap.Key(StripExtension(e.Name)));
            if (packed)
                f->Packed << JoinPath(dir, e.Name);
        }
        if (restored && !IsTimeStampFile(e.Name) && !IsTempCopyName(e.Name) && !IsLinkInfoFile(e.Name)
            && NamePasses(FFilter, e.Name))
            restored->HasFiles = true;
    }
    for (const TDirEntry &e : entries)
        if (S_ISDIR(e.Stat.Mode)
            && !MapBackupForSync(ABase, JoinPath(ARelDir, e.Name), ARestored && !SkipsBackupFolder(e.Name), AMap,
                                 AList))
            return false;
    return true;
}

void TRestoreDialog::ScanForSync(const QString &ABase, const QString &ATargetBase, int &ACount,
                                 TFileTransferList &AList, const QString &ARelDir)
{
    TStatInfo st;
    if (StatPath(ATargetBase, true, st) != ERROR_SUCCESS || !st.IsDir())
        return;
    FScanCaseless = NamesIgnoreCase(ATargetBase);
    // Restoring to the source folders puts files below drive roots: there
    // only what the backup holds is looked at, never the rest of a drive.
    const bool backupFoldersOnly = rbOrigin.Checked() || ATargetBase == QLatin1String("/") || IsMountPoint(ATargetBase);
    TSyncMap map;
    map.Caseless = FScanCaseless;
    if (!MapBackupForSync(ABase, QString(), true, map, AList))
        return;
    ScanSyncDirectory(ABase, ATargetBase, ACount, AList, ARelDir, st.Dev, backupFoldersOnly, map);
}

void TRestoreDialog::ScanSyncDirectory(const QString &ABase, const QString &ATargetBase, int &ACount,
                                       TFileTransferList &AList, const QString &ARelDir, uint64_t ADevice,
                                       bool ABackupFoldersOnly, TSyncMap &AMap)
{
    IProgressWindow &progress = ProgressWindow();
    ProcessMessagesNowAndThen();
    if (progress.Stopped())
        return;
    const QString targetDir = JoinPath(ATargetBase, ARelDir);
    progress.SetPrompt(targetDir);

    // A backup folder that belongs here but could not be read gives no
    // verdict on the target's files (its error is reported): nothing is
    // listed here or below.
    TSyncMap::TFolder *folder = AMap.Find(ARelDir);
    if (folder && folder->Unreadable)
        return;
    const QString backupDir =
        folder && !folder->BackupDir.isEmpty() ? folder->BackupDir : JoinPath(ABase, ARelDir);
    TStatInfo backupSt;
    const bool haveBackupSt = StatPath(ABase, true, backupSt) == ERROR_SUCCESS;

    TStatInfo dirSt;
    StatPath(targetDir, false, dirSt);
    const int32_t dirAttr = int32_t(AttrFromStat(targetDir, dirSt, false));
    const TDateTime dirTime = FileTimeToLocalDateTime(TimespecToFileTime(dirSt.MTime));
    if (ARelDir.isEmpty()) {
        AList.AddItem(ShortenPath(ATargetBase, 50), TFileType::ftRoot, targetDir, QString(), 0, 0);
        QString text = targetDir;
        if (text.size() > 1 && text.endsWith(QLatin1Char('/')))
            text.chop(1);
        AList.AddAndSelectItem(text, TFileType::ftDir, backupDir, targetDir, dirTime, dirAttr);
    } else {
        AList.AddAndSelectItem(kDirText + ARelDir, TFileType::ftDir, backupDir, targetDir, dirTime, dirAttr);
    }

    std::vector<TDirEntry> entries;
    const uint32_t listCode = ListSorted(targetDir, entries);
    if (listCode != ERROR_SUCCESS) {
        ReportScanError(AList, -1, ReadErrorText(targetDir, listCode));
        return;
    }
    const bool listFiles = !ABackupFoldersOnly || (folder && folder->HasFiles);
    for (const TDirEntry &e : entries) {
        ProcessMessagesNowAndThen();
        if (progress.Stopped())
            return;
        // Links are never candidates: what they lead to is not this
        // folder's, and a restored link has only its ".vllink" file in the
        // backup.
        if (!listFiles || !S_ISREG(e.Stat.Mode) || IsLinkInfoFile(e.Name))
            continue;
        if (!NamePasses(RFilter, e.Name) || (folder && AMap.HasCounterpart(*folder, e.Name)))
            continue;
        const QString path = JoinPath(targetDir, e.Name);
        AList.AddAndSelectItem(e.Name, TFileType::ftFile, JoinPath(backupDir, e.Name), path,
                               FileTimeToLocalDateTime(TimespecToFileTime(e.Stat.MTime)),
                               int32_t(AttrFromStat(path, e.Stat, false)));
        ++ACount;
        progress.SetPrompt(JoinPath(ARelDir, e.Name));
    }
    for (const TDirEntry &e : entries) {
        // Folders only (never a link to one), on this file system only, and
        // never the backup itself when it lies in the target.
        if (!S_ISDIR(e.Stat.Mode))
            continue;
        if (e.Stat.Dev != ADevice) {
            // Another file system mounted here is left alone; the log says
            // so where the backup has files for it.
            const TSyncMap::TFolder *sub = AMap.Find(JoinPath(ARelDir, e.Name));
            if (sub && sub->Restored)
                BuForm.LastRun().WriteToLog(2, QStringLiteral("      ")
                                         + GuardedFormat(Tr("Not synchronized (another file system): \"%s\""),
                                                         JoinPath(targetDir, e.Name)));
            continue;
        }
        if (haveBackupSt && e.Stat.Dev == backupSt.Dev && e.Stat.Ino == backupSt.Ino)
            continue;
        const QString rel = JoinPath(ARelDir, e.Name);
        if (ABackupFoldersOnly) {
            const TSyncMap::TFolder *sub = AMap.Find(rel);
            if (!sub || !sub->Restored)
                continue;
        }
        ScanSyncDirectory(ABase, ATargetBase, ACount, AList, rel, ADevice, ABackupFoldersOnly, AMap);
        if (progress.Stopped())
            return;
    }
}

} // namespace vl
