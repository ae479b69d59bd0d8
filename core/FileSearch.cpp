/*
 * Lists a folder once and hands out its matching entries one by one. FindFirst splits the path at
 * its last "/"; a wildcard mask makes it list the folder into a TSearchState held by the record,
 * and FindNext goes on from that state's index. A mask without wildcards goes to FindNameWith,
 * which looks up one entry and leaves no state, so a FindNext after it ends at once. TFindAhead
 * runs FindFirst as a job sharing a TResult with its owner: the choice passes under the lock, code
 * and record only after waiting for the job.
 */
#include "core/FileSearch.h"

#include "core/Masks.h"
#include "core/PathUtils.h"
#include "platform/SysErrors.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vl {

// Copies of a TSearchRec share one state, so a FindNext on one copy moves the others' position
// too.
struct TSearchState {
    QString Prefix; // the folder part of the searched path, with its "/"
    std::vector<TDirEntry> Entries;
    size_t Next = 0;
    bool MatchAll = false;
    // Set whenever MatchAll is false; NextMatch and FindNextFolderHint dereference it on that
    // ground.
    std::optional<TMask> Mask;
    uint32_t ExcludeAttr = 0;
    bool OnlyDirectories = false;
    bool StatOnly = false;
    bool AttrsListed = false; // the listing read each entry's attributes
    size_t LeftOut = 0;       // entries a search for folders left out unread
};

namespace {

// Only "*" and "?" are wildcards of a search: a "[" in a name is an
// ordinary character, written as a set holding just "[".
QString SearchMaskToMask(const QString &mask)
{
    // "a[1*" becomes "a[[]1*".
    QString m;
    m.reserve(mask.size());
    for (const QChar c : mask) {
        if (c == QLatin1Char('['))
            m += QStringLiteral("[[]");
        else
            m += c;
    }
    return m;
}

bool HasWildcards(const QString &mask)
{
    return mask.contains(QLatin1Char('*')) || mask.contains(QLatin1Char('?'));
}

void FillRec(TSearchRec &F, TFindData &&fd, const TStatInfo &st)
{
    // fd is moved from here on, so the fields below are copied out of F.FindData.
    F.FindData = std::move(fd);
    F.Stat = st;
    F.Size = F.FindData.Size;
    F.Attr = F.FindData.Attr;
    F.Name = F.FindData.Name;
}

void FillFindData(const QString &name, const TStatInfo &st, uint32_t attr, TFindData &fd);

// The next entry of the state that matches name and attributes.
bool NextMatch(TSearchState &s, TFindData &fd, TStatInfo &st)
{
    while (s.Next < s.Entries.size()) {
        // Next moves on before any check, so a skipped entry is not seen again and the next call
        // starts behind the one returned.
        const TDirEntry &e = s.Entries[s.Next++];
        if (e.Name == QLatin1String(".") || e.Name == QLatin1String(".."))
            continue;
        if (!s.MatchAll && !s.Mask->Matches(e.Name))
            continue;
        if (s.OnlyDirectories && !e.Stat.IsDir() && !e.Stat.IsLink())
            continue;
        // Listed attributes were already read in the form StatOnly asks for, so this case comes
        // first; reading them again per entry would undo the listing's work.
        if (s.AttrsListed)
            FillFindData(e.Name, e.Stat, e.Attr, fd);
        else if (s.StatOnly)
            FillFindData(e.Name, e.Stat, StatOnlyAttr(s.Prefix + e.Name, e.Stat), fd);
        else
            StatToFindData(s.Prefix + e.Name, e.Name, e.Stat, fd);
        if (fd.Attr & s.ExcludeAttr)
            continue;
        st = e.Stat;
        return true;
    }
    return false;
}

} // namespace

namespace {

void FillFindData(const QString &name, const TStatInfo &st, uint32_t attr, TFindData &fd)
{
    fd.Name = name;
    fd.Attr = attr;
    fd.Reserved0 = 0;
    fd.Mode = st.Mode;
    if (fd.Attr != faInvalid && (fd.Attr & faReparsePoint))
        fd.Reserved0 = st.IsLink() ? kReparseTagSymlink : kReparseTagMountPoint;
    fd.LastWriteTime = TimespecToFileTime(st.MTime);
    fd.LastAccessTime = TimespecToFileTime(st.ATime);
    fd.CreationTime = st.HasBTime ? TimespecToFileTime(st.BTime) : fd.LastWriteTime;
    fd.Size = st.IsRegular() ? st.Size : 0;
}

uint32_t FindNameWith(const QString &Path, uint32_t Attr, bool readXattrs, bool exactError, TSearchRec &F)
{
    FindClose(F);
    // Bits not asked for exclude an entry: an Attr of faDirectory alone leaves faHidden |
    // faSysFile here. Other bits of Attr exclude nothing.
    F.ExcludeAttr = ~Attr & (faHidden | faSysFile | faDirectory);
    // Without a "/" lastIndexOf gives -1 and the whole path is the name; a path ending in "/"
    // gives an empty one, refused below.
    const QString name = Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return ERROR_FILE_NOT_FOUND;
    // Looked up directly, so the name compares exactly.
    TStatInfo st;
    const uint32_t err = exactError ? StatPath(Path, false, st) : StatPathOnly(Path, false, st);
    if (err != 0)
        return err;
    TFindData fd;
    FillFindData(name, st, readXattrs ? AttrFromStat(Path, st, false) : StatOnlyAttr(Path, st), fd);
    if (fd.Attr & F.ExcludeAttr)
        return ERROR_FILE_NOT_FOUND;
    FillRec(F, std::move(fd), st);
    return 0;
}

} // namespace

size_t FindFileCount(const TSearchRec &F)
{
    // Counts the whole listing, behind and ahead of Next, so the answer stays the same as the
    // search moves on. LeftOut adds what a folders-only listing kept out of Entries.
    if (!F.FindHandle)
        return 0;
    const std::vector<TDirEntry> &entries = F.FindHandle->Entries;
    return F.FindHandle->LeftOut
           + size_t(std::count_if(entries.begin(), entries.end(), [](const TDirEntry &e) { return !e.Stat.IsDir(); }));
}

bool FindNextFolderHint(const TSearchRec &F, QString &AName, TStatInfo &AStat)
{
    if (!F.FindHandle)
        return false;
    const TSearchState &s = *F.FindHandle;
    // Reads from Next without changing it. ExcludeAttr is not applied, so a hidden folder may be
    // named that FindNext then skips.
    for (size_t i = s.Next; i < s.Entries.size(); ++i) {
        const TDirEntry &e = s.Entries[i];
        if (e.Stat.IsDir() && (s.MatchAll || s.Mask->Matches(e.Name))) {
            AName = e.Name;
            AStat = e.Stat;
            return true;
        }
    }
    return false;
}

void TFindAhead::Start(const QString &APath, uint32_t AAttr)
{
    Drop();
    // The job holds its own reference to the result, so it can still finish writing after Drop
    // lets go of the owner's.
    auto result = std::make_shared<TResult>();
    // Chosen before the job starts, so ChosenPath does not block for a search of this kind.
    result->Choose(APath);
    FJob = FWork.Start([result, APath, AAttr] { result->Code = vl::FindFirst(APath, AAttr, result->Rec); });
    Started(std::move(result), APath, QString(), AAttr);
}

void TFindAhead::StartInFirstFolder(const QString &AParent, const QString &AMask, uint32_t AAttr)
{
    Drop();
    if (!AParent.endsWith(QLatin1Char('/')))
        return;
    auto result = std::make_shared<TResult>();
    FJob = FWork.Start([result, AParent, AMask, AAttr] {
        // Whatever ends the job, a search waiting for the choice goes on.
        const std::unique_ptr<TResult, void (*)(TResult *)> chosen(result.get(), [](TResult *r) { r->Choose({}, false); });
        // The first folder its parent's search for folders gives, as the
        // walk's own search will give it; one with folders of its own (a
        // link count above 2) has theirs decided first, and one whose file
        // system counts none (1) may have some.
        TSearchRec dirs;
        uint32_t code = vl::FindFirst(AParent + AMask, faAnyFile | faOnlyDirectories, dirs);
        while (code == 0 && !((dirs.Attr & faDirectory) != 0 && IsRegularDirName(dirs.Name)))
            code = FindNext(dirs);
        // Where links are counted, a folder with three subfolders shows 5; the empty choice then
        // sends a waiting FindFirst to its own search.
        if (code != 0 || !dirs.Stat.IsDir() || dirs.Stat.NLink != 2) {
            result->Choose(QString());
            return;
        }
        const QString folder = AParent + dirs.Name + QLatin1Char('/');
        {
            std::lock_guard<std::mutex> lock(result->Lock);
            result->Folder = folder;
            result->FolderSize = dirs.Stat.Size;
        }
        const QString path = folder + AMask;
        // Choosing before listing lets a FindFirst for another folder go on without waiting for
        // this one's files.
        result->Choose(path);
        result->Code = vl::FindFirst(path, AAttr, result->Rec);
    });
    Started(std::move(result), QString(), AParent, AAttr);
}

void TFindAhead::TResult::Choose(const QString &APath, bool AOver)
{
    {
        std::lock_guard<std::mutex> lock(Lock);
        // The job's closing call comes with AOver false and must not replace a path chosen earlier
        // with an empty one.
        if (IsChosen && !AOver)
            return;
        Path = APath;
        IsChosen = true;
    }
    Chosen.notify_all();
}

QString TFindAhead::TResult::ChosenPath()
{
    std::unique_lock<std::mutex> lock(Lock);
    Chosen.wait(lock, [this] { return IsChosen; });
    return Path;
}

void TFindAhead::Started(std::shared_ptr<TResult> AResult, const QString &APath, const QString &AParent, uint32_t AAttr)
{
    if (FJob == 0)
        return;
    FResult = std::move(AResult);
    FPath = APath;
    FParent = AParent;
    FAttr = AAttr;
    FAt = std::chrono::steady_clock::now();
}

bool TFindAhead::FirstFolder(QString &AFolder, int64_t &ASize) const
{
    if (FJob == 0 || FParent.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(FResult->Lock);
    if (FResult->Folder.isEmpty()) // set with the choice, before the search
        return false;
    AFolder = FResult->Folder;
    ASize = FResult->FolderSize;
    return true;
}

bool TFindAhead::Leads(const QString &APath) const
{
    return FJob != 0 && (FParent.isEmpty() ? FPath == APath : APath.startsWith(FParent));
}

uint32_t TFindAhead::FindFirst(const QString &APath, uint32_t AAttr, TSearchRec &F, std::chrono::milliseconds AMaxAge)
{
    // A search for another folder than the one ahead leaves it for its
    // own; one within the folder whose first subfolder is read waits to
    // see which that was.
    if (!Leads(APath))
        return vl::FindFirst(APath, AAttr, F);
    // Tested before ChosenPath, which may block: a search too old or with other attributes is not
    // waited for.
    const bool young = FAttr == AAttr && std::chrono::steady_clock::now() - FAt <= AMaxAge;
    const bool forThis = young && FResult->ChosenPath() == APath;
    if (young && forThis && FWork.Wait(FJob)) {
        // Taken out before Drop resets FResult. The record moves with its FindHandle, so FindNext
        // goes on over the listing read ahead.
        const std::shared_ptr<TResult> result = std::move(FResult);
        Drop();
        ++FTaken;
        F = std::move(result->Rec);
        return result->Code;
    }
    Drop();
    return vl::FindFirst(APath, AAttr, F);
}

void TFindAhead::Drop()
{
    // Does not stop a running job. FAttr and FAt keep old values, which are read only while FJob
    // is not 0.
    FJob = 0;
    FResult.reset();
    FPath.clear();
    FParent.clear();
}

void FillSearchRec(const QString &name, const TStatInfo &st, uint32_t attr, TSearchRec &F)
{
    FindClose(F);
    F.ExcludeAttr = 0;
    TFindData fd;
    FillFindData(name, st, attr, fd);
    FillRec(F, std::move(fd), st);
}

void StatToFindData(const QString &path, const QString &name, const TStatInfo &st, TFindData &fd)
{
    FillFindData(name, st, AttrFromStat(path, st, false), fd);
}

uint32_t FindFirst(const QString &Path, uint32_t Attr, TSearchRec &F)
{
    // On failure F has no handle but keeps the name and data of its earlier entry.
    FindClose(F);
    F.ExcludeAttr = ~Attr & (faHidden | faSysFile | faDirectory);

    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    const QString prefix = slash < 0 ? QString() : Path.left(slash + 1);
    const QString mask = Path.mid(slash + 1);
    if (mask.isEmpty() || mask == QLatin1String(".") || mask == QLatin1String(".."))
        return ERROR_FILE_NOT_FOUND;

    if (!HasWildcards(mask))
        return FindName(Path, Attr, F);

    auto state = std::make_shared<TSearchState>();
    state->Prefix = prefix;
    state->ExcludeAttr = F.ExcludeAttr;
    state->OnlyDirectories = (Attr & faOnlyDirectories) && (Attr & faDirectory);
    state->StatOnly = (Attr & faStatOnlyAttr) && (F.ExcludeAttr & (faHidden | faSysFile)) == 0;
    state->MatchAll = mask == QLatin1String("*") || mask == QLatin1String("*.*");
    if (!state->MatchAll) {
        state->Mask.emplace(SearchMaskToMask(mask));
        if (!state->Mask->IsValid())
            return ERROR_INVALID_NAME;
    }
    const QString dir = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : Path.left(slash);
    // A walk over every entry has the listing read the attributes too,
    // spread over the cores with the status.
    state->AttrsListed = state->MatchAll && (Attr & faListAttrs);
    const TEntryAttr attrs = !state->AttrsListed ? TEntryAttr::eaNone
                             : state->StatOnly   ? TEntryAttr::eaStatOnly
                                                 : TEntryAttr::eaFull;
    uint32_t err = ListDirectory(dir, state->Entries, state->OnlyDirectories, attrs, &state->LeftOut);
    if (err == ERROR_FILE_NOT_FOUND)
        err = ERROR_PATH_NOT_FOUND; // the folder searched in is missing
    if (err != 0)
        return err;

    TFindData fd;
    TStatInfo st;
    if (!NextMatch(*state, fd, st))
        return ERROR_FILE_NOT_FOUND;
    FillRec(F, std::move(fd), st);
    // Handed over only after a match; on the error returns above the state and its listing are
    // freed with the local pointer.
    F.FindHandle = std::move(state);
    return 0;
}

uint32_t FindName(const QString &Path, uint32_t Attr, TSearchRec &F)
{
    return FindNameWith(Path, Attr, true, true, F);
}

uint32_t FindNameStatOnly(const QString &Path, TSearchRec &F)
{
    return FindNameWith(Path, faAnyFile, false, true, F);
}

uint32_t FindNameLookupOnly(const QString &Path, bool ReadXattrs, TSearchRec &F)
{
    return FindNameWith(Path, faAnyFile, ReadXattrs, false, F);
}

uint32_t FindNext(TSearchRec &F)
{
    if (!F.FindHandle)
        return ERROR_NO_MORE_FILES;
    TFindData fd;
    TStatInfo st;
    // F keeps its last entry and handle here, so FindFileCount still answers after the end.
    if (!NextMatch(*F.FindHandle, fd, st))
        return ERROR_NO_MORE_FILES;
    FillRec(F, std::move(fd), st);
    return 0;
}

void FindClose(TSearchRec &F)
{
    F.FindHandle.reset();
}

} // namespace vl
