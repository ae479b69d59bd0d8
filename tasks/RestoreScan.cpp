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

#include "backup/SecCopyNames.h"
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
#include "engine/EncryptedFile.h"
#include "engine/GzipThread.h"
#include "engine/ZipFormat.h"
#include "engine/ZipRead.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <sys/stat.h>
#include <vector>

namespace vl {

namespace {

// How often a scan lets the windows have their events (the Stop button
// among them): a listing of small files must not pay for that per entry.
constexpr int64_t kEventsEveryMs = 10;

void ProcessEventsNowAndThen()
{
    static int64_t last = 0;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (now - last < kEventsEveryMs)
        return;
    last = now;
    ProcessMessages();
}

bool ScanStopped()
{
    ProcessEventsNowAndThen();
    return StatusWindow().Stopped();
}

const QString kDirText = QStringLiteral("./");

// A name stored in a backup file names the restored file only when it is
// one plain name: anything else could lead out of the target folder.
bool IsPlainName(const QString &AName)
{
    return !AName.isEmpty() && AName != QLatin1String(".") && AName != QLatin1String("..")
           && !AName.contains(QLatin1Char('/')) && !AName.contains(QLatin1Char('\\')) && !AName.contains(QChar(0));
}

bool HasExtension(const QString &AName, const char *AExt)
{
    return ExtensionOf(AName).compare(QLatin1String(AExt), Qt::CaseInsensitive) == 0;
}

bool IsTimeStampFile(const QString &AName)
{
    return AName.compare(QLatin1String(kTimeStampFileName), Qt::CaseInsensitive) == 0;
}

TDateTime LocalTimeOfUnix(int64_t ASeconds)
{
    TFileTime ft = 0;
    UnixSecondsToFileTime(uint32_t(std::clamp<int64_t>(ASeconds, 0, UINT32_MAX)), ft);
    return FileTimeToLocalDateTime(ft);
}

// A local date-time as Unix seconds, with the zone's rules at that date.
int64_t UnixOfLocalTime(TDateTime AValue)
{
    TFileTime ft = 0;
    if (LocalDateTimeToFileTime(ft, AValue))
        return FileTimeToUnixSeconds(ft);
    return DateTimeToUnixSeconds(AValue);
}

TDateTime MonthsBefore(TDateTime ADate, int AMonths)
{
    const TDateParts p = DecodeDateTime(ADate);
    const int months = p.Year * 12 + (p.Month - 1) - AMonths;
    const int year = std::max(1, months / 12);
    const int month = months < 12 ? 1 : months % 12 + 1;
    TDateTime v = 0;
    TryEncodeDate(year, month, std::min(p.Day, DaysInMonth(year, month)), v);
    return v;
}

QString DateText(TDateTime ADate)
{
    return FormatDateTime(QStringLiteral("ddddd"), ADate);
}

// The entries of a folder as lstat sees them, by name.
uint32_t ListSorted(const QString &ADir, std::vector<TDirEntry> &AEntries)
{
    AEntries.clear();
    const uint32_t code = ListDirectory(ADir, AEntries);
    std::sort(AEntries.begin(), AEntries.end(),
              [](const TDirEntry &a, const TDirEntry &b) { return a.Name < b.Name; });
    return code;
}

QString ReadErrorText(const QString &ADir, uint32_t ACode)
{
    return GuardedFormat(Tr("Could not read directory: \"%s\""), ADir) + QStringLiteral(" (")
           + SystemErrorText(ACode) + QLatin1Char(')');
}

// What a backup file is restored as.
struct TBackupFile {
    QString Name;      // restored name
    int64_t Time = 0;  // Unix seconds
    int32_t Attr = 0;
    int64_t USize = 0;
    int64_t FSize = 0;
    bool Compressed = false;
    bool Zip = false;
    bool Encrypted = false;
};

// A gzip file of the backup: only one carrying the backup's sizes subfield
// is unpacked (a user's own .gz was copied as it is).
bool ReadGzBackupFile(const QString &APath, TBackupFile &AFile)
{
    TGzHeader h;
    try {
        TExtFileStream stream(APath, kOpenReadShared);
        if (ReadGzHeaderEx(stream, h) != feOk)
            return false;
    } catch (const std::exception &) {
        return false;
    }
    if (!h.HasSizes || !IsPlainName(h.Name))
        return false;
    AFile.Name = h.Name;
    AFile.Time = h.Time;
    AFile.USize = h.USize;
    AFile.Encrypted = h.KeyMode > 0;
    AFile.Compressed = true;
    return true;
}

bool ReadSingleZipBackupFile(const QString &APath, TBackupFile &AFile)
{
    TGzFileInfo info;
    try {
        if (ReadZipFileInfo(APath, info) != 0)
            return false;
    } catch (const std::exception &) {
        return false;
    }
    if (!IsPlainName(info.Filename))
        return false;
    AFile.Name = info.Filename;
    AFile.Time = info.UnixTime;
    AFile.USize = info.USize;
    AFile.Encrypted = info.Encrypted;
    AFile.Compressed = true;
    AFile.Zip = true;
    return true;
}

bool ReadEncBackupFile(const QString &APath, TBackupFile &AFile)
{
    TGzFileInfo info;
    try {
        if (!ReadEncFileInfo(APath, info))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    AFile.Time = info.UnixTime;
    if (info.Attr != 0xFFFF)
        AFile.Attr = info.Attr;
    AFile.USize = info.USize;
    const QString name = StripExtension(AFile.Name);
    if (IsPlainName(name))
        AFile.Name = name;
    return true;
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

} // namespace

bool MatchesAgeFilter(int AType, int64_t AFileTime, int64_t AReference)
{
    switch (AType) {
    case 0: return true;
    case 1: return AFileTime < AReference;
    case 2: return AFileTime >= AReference;
    case 3: return AFileTime >= AReference && AFileTime < AReference + 86400;
    default: return false;
    }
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
        else if (AList.GetFileTransferInfo(i).FTimeStamp > AList.GetFileTransferInfo(*it).FTimeStamp)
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
    const QString mask = SecDirMask(ASettings);
    if (mask.isEmpty() || ARelPath.isEmpty())
        return false;
    QStringList kept;
    bool stripped = false;
    for (const QString &element : ARelPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (MatchesMask(element, mask))
            stripped = true;
        else
            kept << element;
    }
    if (stripped)
        ARelPath = kept.join(QLatin1Char('/'));
    return stripped;
}

bool TRestoreDialog::IsRestoredSecDir(const QString &AName) const
{
    if (!cbSecCopies.Checked())
        return false;
    for (const TSecSettings *sec : {&BakSec, &SyncSec}) {
        const QString mask = SecDirMask(*sec);
        if (sec->Selection.Contains(TSecSelection::ssDirs) && !mask.isEmpty() && MatchesMask(AName, mask))
            return true;
    }
    return false;
}

// ---- Settings of the scans ----

TAgeFilter TRestoreDialog::GetAgeFilter(int AAgeMode) const
{
    TAgeFilter f;
    const TDateTime today = std::floor(Now());
    const TDateTime date = std::floor(dtpDate.DateTime());
    const int n = int(std::clamp<int64_t>(edCount.StoredValue(), 1, 999));
    const QString only = Tr("Only files ");
    TDateTime reference = 0;
    switch (AAgeMode) {
    case 1:
        f.Type = 1;
        reference = date;
        f.Description = only + GuardedFormat(Tr("older than %s"), DateText(date));
        break;
    case 2:
        f.Type = 2;
        reference = date;
        f.Description = only + GuardedFormat(Tr("since %s"), DateText(date));
        break;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: {
        const bool older = AAgeMode % 2 == 1;
        QString count;
        switch ((AAgeMode - 3) / 2) {
        case 0:
            reference = today - n;
            count = CountWithNoun(Tr("day"), Tr("days"), n);
            break;
        case 1:
            reference = today - 7.0 * n;
            count = CountWithNoun(Tr("week"), Tr("weeks"), n);
            break;
        case 2:
            reference = MonthsBefore(today, n);
            count = CountWithNoun(Tr("month"), Tr("months"), n);
            break;
        default:
            reference = MonthsBefore(today, 12 * n);
            count = CountWithNoun(Tr("year"), Tr("years"), n);
            break;
        }
        f.Type = older ? 1 : 2;
        f.Description = only + GuardedFormat(older ? Tr("older than %s") : Tr("not older than %s"), count);
        break;
    }
    case 11:
        f.Type = 3;
        reference = date;
        f.Description = only + GuardedFormat(Tr("only this date %s"), DateText(date));
        break;
    default:
        f.Type = 0;
        reference = Now() + 1;
        f.Description = Tr("All files");
        break;
    }
    f.Reference = UnixOfLocalTime(reference);
    return f;
}

void TRestoreDialog::BuildSecCopyFilter()
{
    ScanErrors.clear();
    ScanPasswordDeclined = false;
    BakDirMask.clear();
    SyncDirMask.clear();
    FFilter.Reset();
    FFilter.SetMode(TFilterMode::fmOff);
    if (!cbSecCopies.Checked())
        return;
    QStringList masks;
    if (!BakSec.Selection.Contains(TSecSelection::ssFiles) && !BakSec.FileSuffix.isEmpty()) {
        for (const QString &part : BakSec.FileSuffix.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const qsizetype hash = part.indexOf(QLatin1Char('#'));
            masks << QStringLiteral("*.") + (hash >= 0 ? part.left(hash) : BakSuffixToMask(part)) + QLatin1Char('*');
        }
    }
    if (!SyncSec.Selection.Contains(TSecSelection::ssFiles) && !SyncSec.FileSuffix.isEmpty())
        masks << QStringLiteral("*.") + SyncSuffixToMask(SyncSec.FileSuffix) + QLatin1Char('*');
    if (!BakSec.Selection.Contains(TSecSelection::ssDirs) && !BakSec.DirPrefix.isEmpty())
        BakDirMask = BakSuffixToMask(BakSec.DirPrefix) + QLatin1Char('*');
    if (!SyncSec.Selection.Contains(TSecSelection::ssDirs) && !SyncSec.DirPrefix.isEmpty())
        SyncDirMask = SyncSec.DirPrefix + QLatin1Char('*');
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

namespace {

bool NamePasses(const TTextFilter &AFilter, const QString &AName)
{
    try {
        return AFilter.MatchesFilter(AName);
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

bool TRestoreDialog::StartFolderScan(const QString &ATargetBase, bool ATop)
{
    if (ATop) {
        FScanCaseless = NamesIgnoreCase(ATargetBase);
        FAnyFileEntered = false;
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
    QString targetRel = ARelDir;
    if (sec && !StripSecDirs(BakSec, targetRel))
        StripSecDirs(SyncSec, targetRel);
    const QString targetDir = JoinPath(ATargetBase, targetRel);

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
        if (!S_ISREG(e.Stat.Mode) || IsTimeStampFile(e.Name))
            continue;
        const bool isLink = HasExtension(e.Name, "vllink");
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
            if (cbGz.Checked() && (HasExtension(e.Name, "gz") || HasExtension(e.Name, "gze")))
                ReadGzBackupFile(path, f);
            else if (cbZip.Checked() && HasExtension(e.Name, "zip"))
                ReadSingleZipBackupFile(path, f);
            if (!f.Compressed && HasExtension(e.Name, "enc")) {
                f.Encrypted = true;
                ReadEncBackupFile(path, f);
            }
        }
        if (!NamePasses(RFilter, f.Name))
            continue;
        const bool inAge = MatchesAgeFilter(AAge.Type, f.Time, AAge.Reference);
        // With security copies, a file out of the age window still holds
        // its target's place: a copy within the window takes it over.
        if (!inAge && !sec)
            continue;
        const TFileType type = !inAge ? TFileType::ftNone : isLink ? TFileType::ftLink : TFileType::ftFile;
        ++ACount.Matched;
        const QString target = JoinPath(targetDir, f.Name);
        if (!OverwriteAllows(target, f.Time, AOverwrite)) {
            ++ACount.Existing;
            continue;
        }
        const TDateTime stamp = LocalTimeOfUnix(f.Time);
        const int known = AList.IndexOfDestFile(target);
        if (known >= 0) {
            TFileTransferInfo &info = AList.GetFileTransferInfo(known);
            const bool placeholder = info.FType == TFileType::ftNone;
            if (inAge && ((info.FType == TFileType::ftFile && info.FTimeStamp < stamp) || placeholder)) {
                info.FType = type;
                info.FSource = path;
                info.FTimeStamp = stamp;
                info.FAttr = f.Attr;
                info.USize = f.USize;
                info.FSize = f.FSize;
                info.Compressed = f.Compressed;
                info.ZipCompressed = f.Zip;
                info.Encrypted = f.Encrypted;
                if (placeholder) {
                    ++ACount.Entered;
                    FAnyFileEntered = true;
                }
            }
            continue;
        }
        if (RefuseCaseTwin(AList, target))
            continue;
        AList.AddItem(f.Name, type, path, target, stamp, f.Attr, 0, f.USize, f.FSize, f.Compressed, f.Zip,
                      f.Encrypted, true);
        if (inAge) {
            ++ACount.Entered;
            FAnyFileEntered = true;
        }
    }
    StatusWindow().SetInfo(Tr("Found: ") + FileCountText(ACount.Entered, false));
    if (!top && dirIndex == AList.Count() - 1)
        AList.SetFileType(dirIndex, TFileType::ftEmpty);

    for (const TDirEntry &e : entries) {
        if (!S_ISDIR(e.Stat.Mode))
            continue;
        if ((!BakDirMask.isEmpty() && MatchesMask(e.Name, BakDirMask))
            || (!SyncDirMask.isEmpty() && MatchesMask(e.Name, SyncDirMask)))
            continue;
        ScanDirectory(ABase, ATargetBase, ACount, AList, ALinks, AAge, AOverwrite, JoinPath(ARelDir, e.Name));
        if (StatusWindow().Stopped())
            return;
    }
}

// ---- Zip archives ----

int TRestoreDialog::CheckZipPassword(const QString &ADir, const QString &AArchive)
{
    KeyMode = 0;
    const QString path = JoinPath(ADir, AArchive);
    TStatInfo st;
    if (StatPath(path, true, st) != ERROR_SUCCESS || !st.IsRegular())
        return 3;
    int32_t keyMode = -1;
    bool encrypted = false;
    try {
        encrypted = IsZipEncrypted(path, keyMode);
    } catch (const std::exception &) {
        // An archive that cannot be read fails at its directory, with its
        // error message.
        return 1;
    }
    KeyMode = std::max(keyMode, 0);
    if (!encrypted || !CryptPwd.isEmpty())
        return 1;
    if (!DefPwd.isEmpty()) {
        CryptPwd = DefPwd;
        return 1;
    }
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
                ProcessEventsNowAndThen();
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
    StatusWindow().SetInfo(Tr("Found: ") + FileCountText(ACount.Entered, false));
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
    const QString mask = ReplaceExtension(AArchive, QStringLiteral("zip"));
    int enteredHere = 0;
    for (const TDirEntry &e : entries) {
        if (ScanStopped())
            return;
        if (!S_ISREG(e.Stat.Mode) || IsTimeStampFile(e.Name) || !MatchesMask(e.Name, mask))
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
    // Security copies restored from folders of their own at the base.
    FSyncSecRoots.clear();
    std::vector<TDirEntry> base;
    ListSorted(ABase, base);
    for (const TDirEntry &e : base)
        if (S_ISDIR(e.Stat.Mode) && IsRestoredSecDir(e.Name))
            FSyncSecRoots << JoinPath(ABase, e.Name);
    ScanSyncDirectory(ABase, ATargetBase, ACount, AList, ARelDir, st.Dev, backupFoldersOnly);
}

void TRestoreDialog::ScanSyncDirectory(const QString &ABase, const QString &ATargetBase, int &ACount,
                                       TFileTransferList &AList, const QString &ARelDir, uint64_t ADevice,
                                       bool ABackupFoldersOnly)
{
    IProgressWindow &progress = ProgressWindow();
    ProcessEventsNowAndThen();
    if (progress.Stopped())
        return;
    const QString targetDir = JoinPath(ATargetBase, ARelDir);
    const QString backupDir = JoinPath(ABase, ARelDir);
    progress.SetPrompt(targetDir);

    // What the backup folder holds. A backup folder that exists but cannot
    // be read gives no verdict on the target's files: nothing is listed.
    std::vector<TDirEntry> backup;
    const uint32_t backupCode = ListSorted(backupDir, backup);
    if (backupCode != ERROR_SUCCESS && backupCode != ERROR_PATH_NOT_FOUND && backupCode != ERROR_FILE_NOT_FOUND) {
        ReportScanError(AList, -1, ReadErrorText(backupDir, backupCode));
        return;
    }
    auto key = [this](const QString &AName) { return FScanCaseless ? AName.toCaseFolded() : AName; };
    QSet<QString> backupFiles, backupFolders;
    // Files restored from security copies have their counterparts there:
    // in copy folders beside the files, or below copy folders at the base.
    QStringList secDirs;
    for (const TDirEntry &e : backup) {
        if (S_ISREG(e.Stat.Mode))
            backupFiles.insert(key(e.Name));
        else if (S_ISDIR(e.Stat.Mode) && IsRestoredSecDir(e.Name))
            secDirs << JoinPath(backupDir, e.Name);
        else if (S_ISDIR(e.Stat.Mode))
            backupFolders.insert(key(e.Name));
    }
    if (!ARelDir.isEmpty())
        for (const QString &root : std::as_const(FSyncSecRoots))
            secDirs << JoinPath(root, ARelDir);
    for (const QString &dir : std::as_const(secDirs)) {
        std::vector<TDirEntry> copies;
        ListSorted(dir, copies);
        for (const TDirEntry &e : copies)
            if (S_ISREG(e.Stat.Mode))
                backupFiles.insert(key(e.Name));
    }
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
    // Names the backup's own headers give (lazily: most files are found
    // by their name alone).
    bool headerNamesRead = false;
    QSet<QString> headerNames;
    auto hasCounterpart = [&](const QString &AName) {
        for (const char *ext : {"", ".enc", ".gz", ".gze"})
            if (backupFiles.contains(key(AName + QLatin1String(ext))))
                return true;
        if (backupFiles.contains(key(AName + QStringLiteral(".zip")))
            && IsSingleFileZip(JoinPath(backupDir, AName)))
            return true;
        if (!headerNamesRead) {
            headerNamesRead = true;
            for (const TDirEntry &e : backup) {
                if (!S_ISREG(e.Stat.Mode))
                    continue;
                TBackupFile f;
                const QString path = JoinPath(backupDir, e.Name);
                if (((HasExtension(e.Name, "gz") || HasExtension(e.Name, "gze")) && ReadGzBackupFile(path, f))
                    || (HasExtension(e.Name, "zip") && ReadSingleZipBackupFile(path, f)))
                    headerNames.insert(key(f.Name));
            }
        }
        return headerNames.contains(key(AName));
    };
    const bool listFiles = !ABackupFoldersOnly || !backupFiles.isEmpty();
    for (const TDirEntry &e : entries) {
        ProcessEventsNowAndThen();
        if (progress.Stopped())
            return;
        // Links are never candidates: what they lead to is not this
        // folder's, and a restored link has only its ".vllink" file in the
        // backup.
        if (!listFiles || !S_ISREG(e.Stat.Mode) || HasExtension(e.Name, "vllink"))
            continue;
        if (!NamePasses(RFilter, e.Name) || hasCounterpart(e.Name))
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
        if (!S_ISDIR(e.Stat.Mode) || e.Stat.Dev != ADevice)
            continue;
        if (haveBackupSt && e.Stat.Dev == backupSt.Dev && e.Stat.Ino == backupSt.Ino)
            continue;
        if (ABackupFoldersOnly && !backupFolders.contains(key(e.Name)))
            continue;
        ScanSyncDirectory(ABase, ATargetBase, ACount, AList, JoinPath(ARelDir, e.Name), ADevice, ABackupFoldersOnly);
        if (progress.Stopped())
            return;
    }
}

} // namespace vl
