/*
 * Answers questions about a single name through a few shared readers whose results are then
 * narrowed. Time, size and directory queries call GetFileAttributeData, which stats the name
 * itself and, on request, the final target of a link. Scan-style records come from a name look-up
 * or from stat data supplied by the caller, and both end in InfoFromRec. Link queries check the
 * reparse attribute before anything is resolved. Failures are reported as false, an error number
 * or a neutral value such as 0 or -1, and no state is shared between calls.
 */
#include "core/FileInfo.h"

#include "core/PathUtils.h"

#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace vl {

namespace {

// Fills each field of data, so nothing of an earlier fill remains. Where st has no birth time, the
// creation time repeats the last write, which is why LastWriteTime has to be set first.
void FillAttributeData(const TStatInfo &st, uint32_t attr, TFileAttributeData &data)
{
    data.Attr = attr;
    data.LastWriteTime = TimespecToFileTime(st.MTime);
    data.LastAccessTime = TimespecToFileTime(st.ATime);
    data.CreationTime = st.HasBTime ? TimespecToFileTime(st.BTime) : data.LastWriteTime;
    data.Size = st.IsRegular() ? st.Size : 0;
}

// faInvalid is a marker and not a set of flags, so it is ruled out before the directory bit is
// tested.
bool IsDirAttr(uint32_t attr)
{
    return attr != faInvalid && (attr & faDirectory);
}

} // namespace

bool ResolveLinkTarget(const QString &Name, QString &Target)
{
    Target.clear();
    uint32_t attr = faInvalid;
    // The attributes are read without following, since following would describe the target and
    // hide that Name is a link.
    if (GetFileAttr(Name, false, attr) != 0 || !HasReparseAttr(attr))
        return false;
    QString resolved;
    // RealPath resolves the whole chain, so a link to a link yields the last file. It fails for a
    // dangling link, and Target then stays empty.
    if (RealPath(Name, resolved) != 0 || resolved.isEmpty())
        return false;
    Target = resolved;
    return true;
}

bool GetFileNameFromHandle(int fd, QString &Name)
{
    Name.clear();
    if (fd < 0)
        return false;
    QString target;
    // On Linux each open descriptor appears as a link under /proc/self/fd; reading that link gives
    // the path without needing the original name. Negative descriptors are refused above, before
    // such a path is built.
    if (ReadSymLink(QStringLiteral("/proc/self/fd/%1").arg(fd), target) != 0 || target.isEmpty())
        return false;
    Name = target;
    return true;
}

bool FindFileData(const QString &Name, TFindData &Data)
{
    TSearchRec sr;
    // Data is written only on a match that is no directory; otherwise the caller's record stays as
    // it was.
    const bool found = FindName(Name, faAnyFile, sr) == 0 && !(sr.Attr & faDirectory);
    if (found)
        Data = sr.FindData;
    // The search is closed on both outcomes, after its data has been copied.
    FindClose(sr);
    return found;
}

// On a non-zero return Data holds its defaults (Attr faInvalid, times and size 0), so old values
// cannot be mistaken for a result.
uint32_t GetFileAttributeData(const QString &Name, TFileAttributeData &Data, bool FollowLink)
{
    Data = TFileAttributeData();
    TStatInfo st;
    uint32_t err = StatPath(Name, false, st);
    if (err != 0)
        return err;
    FillAttributeData(st, AttrFromStat(Name, st, false), Data);
    if (FollowLink && HasReparseAttr(Data.Attr)) {
        // A link whose target is missing keeps its own data.
        QString target;
        if (ResolveLinkTarget(Name, target)) {
            // The link's own data is discarded before the target is read. If the target vanishes
            // between resolving and this stat, the caller gets the error with empty data and not
            // the link's times.
            Data = TFileAttributeData();
            err = StatPath(target, true, st);
            if (err != 0)
                return err;
            FillAttributeData(st, AttrFromStat(target, st, true), Data);
        }
    }
    return 0;
}

bool GetFileLastWriteTime(const QString &Name, TFileTime &FileTime)
{
    TFileAttributeData data;
    if (GetFileAttributeData(Name, data, true) != 0) {
        FileTime = 0;
        return false;
    }
    FileTime = data.LastWriteTime;
    return true;
}

TDateTime FileLastWriteUtc(const QString &Name)
{
    TFileTime ft;
    TDateTime value;
    // The order matters: ft is converted only once the read has succeeded, and a time that cannot
    // be converted gives 0 as well.
    if (!GetFileLastWriteTime(Name, ft) || !TryFileTimeToDateTime(ft, value))
        return 0;
    return value;
}

TDateTime GetFileAge(const QString &Name, bool FollowLink)
{
    TFileAttributeData data;
    TDateTime value;
    if (GetFileAttributeData(Name, data, FollowLink) != 0 || IsDirAttr(data.Attr)
        || !TryFileTimeToLocalDateTime(data.LastWriteTime, value))
        return 0;
    return value;
}

bool GetDirTimestamps(const QString &Name, bool FollowLink, TFileTimestamps &TS)
{
    // The reset comes before the checks, so a file or an unreadable name leaves TS cleared with
    // Valid false.
    TS.Reset();
    TFileAttributeData data;
    if (GetFileAttributeData(Name, data, FollowLink) != 0 || !IsDirAttr(data.Attr))
        return false;
    TS.Valid = true;
    TS.CreationTime = data.CreationTime;
    TS.LastAccessTime = data.LastAccessTime;
    TS.LastWriteTime = data.LastWriteTime;
    return true;
}

// The bool tells a real time from a failure, which the plain value 0 of DirectoryDateTime cannot.
// Value is for use only after true.
bool TryGetDirLocalTime(const QString &Name, TDateTime &Value)
{
    TFileAttributeData data;
    return GetFileAttributeData(Name, data, true) == 0 && IsDirAttr(data.Attr)
        && TryFileTimeToLocalDateTime(data.LastWriteTime, Value);
}

int32_t DirectoryAge(const QString &Name)
{
    TFileAttributeData data;
    if (GetFileAttributeData(Name, data, true) != 0 || !IsDirAttr(data.Attr))
        return -1;
    return FileTimeToLocalFileDate(data.LastWriteTime);
}

TDateTime DirectoryDateTime(const QString &Name)
{
    TDateTime value;
    return TryGetDirLocalTime(Name, value) ? value : 0;
}

namespace {

// Common end of the look-up and listing paths. When found is false, sr is ignored even if it was
// filled, as for a refused directory; Attr faInvalid then marks the record as a placeholder.
bool InfoFromRec(const TSearchRec &sr, bool found, TFileInfo &Info)
{
    Info = TFileInfo();
    if (found) {
        SearchRecToFileInfo(sr, Info);
    } else {
        Info.CreationTime = Info.DateTime = Now();
        UtcDateTimeToFileTime(Info.FileTime, Info.DateTime);
        Info.Attr = faInvalid;
    }
    return found;
}

bool FileInfoOf(const QString &Name, TFileInfo &Info, bool IncludeDirs, bool ReadXattrs)
{
    TSearchRec sr;
    // Only whether the name is there counts, not why it is not.
    const uint32_t err = FindNameLookupOnly(Name, ReadXattrs, sr);
    // The error is tested first, so sr.Attr is read only after a successful look-up.
    return InfoFromRec(sr, err == 0 && (IncludeDirs || !(sr.Attr & faDirectory)), Info);
}

} // namespace

bool FileInfoFromListing(const QString &Name, const TStatInfo &St, uint32_t Attr, TFileInfo &Info)
{
    TSearchRec sr;
    // Only the part after the last "/" becomes the name: "docs/a.txt" gives "a.txt". Without a
    // slash lastIndexOf returns -1, and mid(0) keeps the whole text.
    FillSearchRec(Name.mid(Name.lastIndexOf(QLatin1Char('/')) + 1), St, Attr, sr);
    return InfoFromRec(sr, !(sr.Attr & faDirectory), Info);
}

bool GetFileInfo(const QString &Name, TFileInfo &Info, bool IncludeDirs)
{
    return FileInfoOf(Name, Info, IncludeDirs, true);
}

bool GetFileStatusInfo(const QString &Name, TFileInfo &Info)
{
    return FileInfoOf(Name, Info, false, false);
}

void SearchRecToFileInfo(const TSearchRec &SR, TFileInfo &Info)
{
    Info.Name = SR.Name;
    Info.Attr = SR.Attr;
    Info.Size = SR.Size;
    Info.DateTime = FileTimeToLocalDateTime(SR.FindData.LastWriteTime);
    // Without a birth time both are the last write: one conversion.
    Info.CreationTime = SR.FindData.CreationTime == SR.FindData.LastWriteTime
                            ? Info.DateTime
                            : FileTimeToLocalDateTime(SR.FindData.CreationTime);
    Info.FileTime = SR.FindData.LastWriteTime;
    // Reserved0 carries the reparse tag, which ReparseKind later compares with the known tags.
    Info.Res = SR.FindData.Reserved0;
}

// A result of 0 can mean an empty file, a directory or an unreadable name; callers that must tell
// these apart need GetFileAttributeData.
int64_t FileSize64(const QString &Name)
{
    TFileAttributeData data;
    return GetFileAttributeData(Name, data, true) == 0 ? data.Size : 0;
}

// False does not prove that the name exists: another error, such as denied access, also gives
// false. A dangling link counts as present, because the link itself is read.
bool IsFileNotFound(const QString &Name)
{
    uint32_t attr = faInvalid;
    const uint32_t err = GetFileAttr(Name, false, attr);
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME;
}

bool HasDirectoryAttr(const QString &Name)
{
    uint32_t attr = faInvalid;
    return GetFileAttr(Name, false, attr) == 0 && IsDirAttr(attr);
}

bool HasReparseAttr(uint32_t Attr)
{
    return Attr != faInvalid && (Attr & faReparsePoint);
}

bool IsReparsePoint(const QString &Name)
{
    uint32_t attr = faInvalid;
    return GetFileAttr(Name, false, attr) == 0 && HasReparseAttr(attr);
}

int ReparseKind(const QString &Name)
{
    TFileInfo info;
    // Directories are included so that an entry carrying the directory flag still has its tag
    // examined.
    if (!GetFileInfo(Name, info, true))
        return rkNone;
    switch (info.Res) {
    case kReparseTagMountPoint: return rkJunction;
    case kReparseTagSymlink: return rkSymbolicLink;
    default: return rkNone;
    }
}

bool GetLinkTarget(const QString &Name, QString &Target)
{
    if (ResolveLinkTarget(Name, Target))
        return true;
    Target.clear();
    return false;
}

// Attr comes from the caller, usually from a scan, so an entry without the reparse flag is
// rejected without any file access.
bool ReadReparsePoint(const QString &Path, uint32_t Attr, QString &Target, int &Kind)
{
    Target.clear();
    Kind = rkNone;
    if (!HasReparseAttr(Attr))
        return false;
    // With a trailing "/" the system would follow the link and describe its target, so the
    // delimiter is removed before both look-ups.
    const QString name = WithoutTrailingDelimiter(Path);
    Kind = ReparseKind(name);
    GetLinkTarget(name, Target);
    // Success depends on the kind alone: a dangling symbolic link returns true with an empty
    // Target.
    return Kind != rkNone;
}

bool ReadReparseTarget(const QString &Path, uint32_t Attr, QString &Target)
{
    // Needs no initial value, since ReadReparsePoint sets the kind before its first return.
    int kind;
    return ReadReparsePoint(Path, Attr, Target, kind);
}

} // namespace vl
