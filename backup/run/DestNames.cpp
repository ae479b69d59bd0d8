#include "backup/run/DestNames.h"

#include "core/XlFileUtils.h"
#include "platform/DirNames.h"
#include "platform/FileSystem.h"
#include "platform/FileNames.h"
#include "platform/SysErrors.h"

#include <algorithm>

namespace vl {

namespace {

bool IsAscii(std::string_view AName)
{
    return std::all_of(AName.begin(), AName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// As the look-up by path leaves the record of a missing name.
void SetNotFound(TFileInfo &AInfo)
{
    AInfo = TFileInfo();
    AInfo.CreationTime = AInfo.DateTime = Now();
    UtcDateTimeToFileTime(AInfo.FileTime, AInfo.DateTime);
    AInfo.Attr = faInvalid;
}

} // namespace

TDestNames::TDestNames(size_t AMaxNames, std::chrono::milliseconds AListedFor)
    : FMaxNames(AMaxNames), FListedFor(AListedFor)
{
}

TDestNames::~TDestNames() = default;

uint64_t TDestNames::Key(std::string_view AName)
{
    // FAT file systems drop trailing dots ("a." opens "a"), and Windows
    // servers trailing blanks too: such names share the key of the bare one.
    while (!AName.empty() && (AName.back() == '.' || AName.back() == ' '))
        AName.remove_suffix(1);
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : AName) {
        const unsigned char b = static_cast<unsigned char>(c);
        h = (h ^ (b >= 'A' && b <= 'Z' ? b + 32 : b)) * 0x100000001b3ULL;
    }
    // The table takes the low bits: mixed so every byte reaches them.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h ? h : 1;
}

bool TDestNames::Contains(uint64_t AKey) const
{
    if (FKeys.empty())
        return false;
    const size_t mask = FKeys.size() - 1;
    for (size_t i = AKey & mask;; i = (i + 1) & mask) {
        if (FKeys[i] == AKey)
            return true;
        if (FKeys[i] == 0)
            return false;
    }
}

bool TDestNames::Insert(uint64_t AKey)
{
    if (Contains(AKey))
        return true;
    if (FCount >= FMaxNames)
        return false;
    if ((FCount + 1) * 2 > FKeys.size()) {
        std::vector<uint64_t> old;
        old.swap(FKeys);
        FKeys.assign(std::max<size_t>(64, old.size() * 2), 0);
        FCount = 0;
        for (const uint64_t k : old)
            if (k != 0)
                Insert(k);
    }
    const size_t mask = FKeys.size() - 1;
    size_t i = AKey & mask;
    while (FKeys[i] != 0)
        i = (i + 1) & mask;
    FKeys[i] = AKey;
    ++FCount;
    return true;
}

void TDestNames::Abandon()
{
    FState = TState::stLookUp;
    std::vector<uint64_t>().swap(FKeys);
    FCount = 0;
    std::unordered_map<uint64_t, TListed>().swap(FListed);
}

void TDestNames::Reset()
{
    ForgetFolder();
    DropReadAhead();
}

void TDestNames::ForgetFolder()
{
    Abandon();
    FState = TState::stUnread;
    FDir.clear();
    FExpected = 0;
}

void TDestNames::DropReadAhead()
{
    CancelAhead();
    FNextDir.clear();
    FNextIsBranch = false;
}

bool TDestNames::AheadOnWayTo(const QString &ADir) const
{
    const QString ahead = AheadDir();
    const bool branch = FNextDir.isEmpty() ? FAheadIsBranch : FNextIsBranch;
    return ahead == ADir || (branch && ahead.startsWith(ADir));
}

void TDestNames::DropReadAhead(const QString &ADir)
{
    const QString dir = ADir.endsWith(QLatin1Char('/')) ? ADir : ADir + QLatin1Char('/');
    if (!(FAheadIsBranch && FAheadJob != 0 && !FAheadArmed && FAheadDir != dir))
        DropReadAhead();
}

void TDestNames::CancelAhead()
{
    if (FAheadJob != 0)
        FReader.Cancel(FAheadJob);
    FAheadJob = 0;
    FAheadDir.clear();
    FAheadArmed = false;
    FAheadIsNext = false;
    FAheadIsBranch = false;
}

void TDestNames::Expect(const QString &ADir, size_t ANames, bool AAttributes)
{
    const QString dir = ADir.endsWith(QLatin1Char('/')) ? ADir : ADir + QLatin1Char('/');
    ForgetFolder();
    if (FAheadDir.isEmpty() || FAheadDir != dir)
        DropReadAhead();
    else
        FAheadArmed = true;
    FNextDir.clear();
    FNextIsBranch = false;
    FDir = dir;
    FExpected = ANames;
    FExpectAttributes = AAttributes;
}

void TDestNames::ReadAhead(const QString &ADir, bool AAttributes)
{
    const QString dir = ADir.endsWith(QLatin1Char('/')) ? ADir : ADir + QLatin1Char('/');
    if (FAheadJob != 0 && !FAheadArmed && FAheadDir == dir && FAheadAttributes == AAttributes)
        return;
    // A next branch's folder under way is not given up for a folder the
    // walk passes (one without files would be read for nothing).
    if (FAheadIsBranch && FAheadJob != 0 && !FAheadArmed)
        return;
    CancelAhead();
    if (!ADir.startsWith(QLatin1Char('/')))
        return;
    // The status is read where Expect's reading would read it: a folder of
    // at least kMinExpected names (the source's count is not known yet).
    FAheadJob = FReader.Start(dir, std::min(kMaxListedNames, FMaxNames),
                              AAttributes ? TEntryAttr::eaFull : TEntryAttr::eaStatOnly, kMinExpected - 1);
    if (FAheadJob != 0) {
        FAheadDir = dir;
        FAheadAttributes = AAttributes;
        FAheadAt = std::chrono::steady_clock::now();
    }
}

void TDestNames::ReadNextAhead(const QString &ADir, bool AAttributes)
{
    FNextDir = ADir.endsWith(QLatin1Char('/')) ? ADir : ADir + QLatin1Char('/');
    FNextAttributes = AAttributes;
    FNextIsBranch = false;
}

void TDestNames::ReadBranchAhead(const QString &ADir, bool AAttributes)
{
    ReadNextAhead(ADir, AAttributes);
    FNextIsBranch = true;
    // Taken already, the current folder's reading leaves the reader free.
    if (FState != TState::stUnread && FAheadJob == 0)
        StartNextAhead();
}

void TDestNames::StartNextAhead()
{
    if (FNextDir.isEmpty())
        return;
    const QString dir = std::move(FNextDir);
    FNextDir.clear();
    const bool branch = FNextIsBranch;
    FNextIsBranch = false;
    // The run writes into the current folder until the next one's reading
    // is taken: a next folder that is this one by another path (a link)
    // is not read ahead.
    // Where either cannot be looked at (a folder made by the first copy
    // into it), they cannot be told apart: nothing is read ahead.
    TStatInfo current, next;
    if (StatPath(FDir, true, current) != 0 || StatPath(dir, true, next) != 0
        || (current.Dev == next.Dev && current.Ino == next.Ino))
        return;
    ReadAhead(dir, FNextAttributes);
    FAheadIsNext = FAheadJob != 0;
    FAheadIsBranch = FAheadIsNext && branch;
}

void TDestNames::DropAheadStatus()
{
    std::vector<TDirEntry>().swap(FAheadEntries);
    FAheadHaveStatus = false;
}

bool TDestNames::TakeReadAhead(std::vector<QByteArray> &ANames, bool &ABytewise, uint32_t &AError)
{
    const bool armed = FAheadArmed && FAheadDir == FDir;
    const uint64_t job = FAheadJob;
    const bool next = FAheadIsNext;
    const bool branch = FAheadIsBranch;
    FAheadArmed = false;
    // A reading that old may miss what was written since.
    DropAheadStatus();
    const bool taken = armed && std::chrono::steady_clock::now() - FAheadAt <= FListedFor
                       && FReader.Take(job, ANames, ABytewise, AError, FAheadEntries, FAheadHaveStatus, FAheadStatusAt);
    CancelAhead();
    if (taken) {
        ++FAheadTaken;
        FNextAheadTaken += next;
        FBranchAheadTaken += branch;
    }
    return taken;
}

void TDestNames::Forget(const QStringList &APaths)
{
    if (FListed.empty())
        return;
    for (const QString &path : APaths) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || QStringView(path).left(slash + 1) != FDir)
            continue;
        const QByteArray name = EncodeFileName(path.mid(slash + 1));
        FListed.erase(Key(std::string_view(name.constData(), size_t(name.size()))));
    }
}

void TDestNames::Distrust()
{
    Abandon();
}

bool TDestNames::Trusted(std::string_view AName) const
{
    // A "~" may be the short alias FAT and Windows servers give a long name.
    return FBytewise || (IsAscii(AName) && AName.find('~') == std::string_view::npos);
}

void TDestNames::Read(bool ACaseInsensitive, std::vector<QByteArray> *ANames, size_t AMaxNames)
{
    ++FReadings;
    FState = TState::stListed;
    bool bytewise = false;
    bool kept = true;
    // AOwned: the name held already, kept without a copy.
    const auto each = [&](std::string_view AName, QByteArray *AOwned = nullptr) {
        // Where names may meet beyond ASCII case, one such name could
        // be any other: the folder is of no use.
        kept = (bytewise && !ACaseInsensitive) || IsAscii(AName) ? Insert(Key(AName)) : false;
        if (kept && ANames && ANames->size() < AMaxNames) {
            if (AOwned)
                ANames->push_back(std::move(*AOwned));
            else
                ANames->emplace_back(AName.data(), qsizetype(AName.size()));
        } else if (kept && ANames) {
            std::vector<QByteArray>().swap(*ANames);
            ANames = nullptr;
        }
        return kept;
    };
    std::vector<QByteArray> ahead;
    uint32_t err = 0;
    if (TakeReadAhead(ahead, bytewise, err)) {
        for (QByteArray &name : ahead)
            if (!each(std::string_view(name.constData(), size_t(name.size())), &name))
                break;
    } else {
        err = ReadDirNames(FDir, each, bytewise);
    }
    FBytewise = bytewise && !ACaseInsensitive;
    if (!ANames)
        DropAheadStatus(); // no status asked for, or too many names for it
    // A folder not made yet holds nothing; the run makes it.
    if (!kept || (err != 0 && err != ERROR_PATH_NOT_FOUND && err != ERROR_FILE_NOT_FOUND))
        Abandon();
}

void TDestNames::ReadWithStatus(bool ACaseInsensitive)
{
    // The names of one reading, as long as there are not too many of them.
    std::vector<QByteArray> names;
    Read(ACaseInsensitive, &names, std::min(kMaxListedNames, 2 * FExpected + 64));
    std::vector<TDirEntry> entries;
    // The status read ahead serves where this reading kept all its names,
    // it was read the way asked for here, and is young enough.
    const bool ahead = FAheadHaveStatus && FAheadAttributes == FExpectAttributes && FState == TState::stListed
                       && !names.empty() && std::chrono::steady_clock::now() - FAheadStatusAt <= FListedFor;
    if (ahead) {
        entries.swap(FAheadEntries);
        FListedAt = FAheadStatusAt;
        ++FAheadStatusTaken;
    }
    DropAheadStatus();
    if (FState != TState::stListed || names.empty())
        return;
    if (!ahead) {
        if (StatDirEntries(FDir, names, entries, FExpectAttributes ? TEntryAttr::eaFull : TEntryAttr::eaStatOnly) != 0)
            return;
        FListedAt = std::chrono::steady_clock::now();
    }
    FListed.reserve(entries.size());
    for (TDirEntry &e : entries) {
        QByteArray name = e.NativeName.isNull() ? EncodeFileName(e.Name) : std::move(e.NativeName);
        const auto [it, added] = FListed.try_emplace(Key(std::string_view(name.constData(), size_t(name.size()))));
        if (added)
            it->second = TListed{std::move(name), e.Stat, e.Attr, false};
        else
            it->second.Shared = true;
    }
}

bool TDestNames::FileInfo(const QString &APath, bool AAttributes, bool ACaseInsensitive, TFileInfo &AInfo)
{
    // Names read ahead serve only a reading at the first question after
    // Expect: the run has decided, and so perhaps written, nothing yet.
    struct TDisarm {
        bool &Armed;
        ~TDisarm() { Armed = false; }
    } disarm{FAheadArmed};
    const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || QStringView(APath).left(slash + 1) != FDir) {
        Reset();
        FDir = APath.left(slash + 1);
    }
    const QByteArray name = EncodeFileName(APath.mid(slash + 1));
    const std::string_view n(name.constData(), size_t(name.size()));
    if (FState == TState::stUnread && FExpected >= kMinExpected && AAttributes == FExpectAttributes
        && FDir.startsWith(QLatin1Char('/'))) {
        ReadWithStatus(ACaseInsensitive);
        StartNextAhead();
    }
    if (FState == TState::stListed && Trusted(n) && !Contains(Key(n))) {
        if (!Insert(Key(n)))
            Abandon();
        SetNotFound(AInfo);
        return false;
    }
    if (!FListed.empty() && std::chrono::steady_clock::now() - FListedAt > FListedFor) {
        // The status read then may no longer hold: the names alone still
        // tell what is missing.
        std::unordered_map<uint64_t, TListed>().swap(FListed);
    }
    if (!FListed.empty()) {
        // Answered once from the reading: asked again, the name may be the
        // run's own new copy.
        const auto it = FListed.find(Key(n));
        if (it != FListed.end()) {
            const TListed listed = std::move(it->second);
            FListed.erase(it);
            if (!listed.Shared && AAttributes == FExpectAttributes && Trusted(n) && listed.Name == name) {
                ++FListedAnswers;
                return FileInfoFromListing(APath, listed.Stat, listed.Attr, AInfo);
            }
        }
    }
    ++FPathLookups;
    const bool found = AAttributes ? XlGetFileInfo(APath, AInfo) : GetFileStatusInfo(APath, AInfo);
    if (FState == TState::stUnread && !found && FDir.startsWith(QLatin1Char('/'))) {
        Read(ACaseInsensitive);
        StartNextAhead();
    }
    if (FState == TState::stListed && (!Trusted(n) || !Insert(Key(n))))
        Abandon();
    return found;
}

bool TDestNames::MayExist(const QString &APath) const
{
    const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
    if (FState != TState::stListed || slash < 0 || QStringView(APath).left(slash + 1) != FDir)
        return true;
    const QByteArray name = EncodeFileName(APath.mid(slash + 1));
    const std::string_view n(name.constData(), size_t(name.size()));
    return !Trusted(n) || Contains(Key(n));
}

} // namespace vl
