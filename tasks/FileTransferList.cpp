/*
 * Keeps an ordered list of transfer entries, each a display text paired with a heap-allocated info
 * record, and finds them by destination or source path. The Add methods build a record and pass it
 * to Append, which returns the new index; accessors check the index and answer an invalid one with
 * a neutral value or no action. Destination lookups use two hashes, filled on demand for newly
 * appended entries. Code that reorders or removes entries or changes a destination has to call
 * InvalidateIndex, while appending needs no such call.
 */
#include "tasks/FileTransferList.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

QString NamePart(const QString &APath)
{
    // For "/a/b.txt" the last slash is at 2, so the result is "b.txt"; a path ending in a slash
    // gives an empty name.
    const int p = APath.lastIndexOf(QLatin1Char('/'));
    return p < 0 ? APath : APath.mid(p + 1);
}

// ftZipFile is stored as a file from an archive.
void StoreType(TFileTransferInfo &AInfo, TFileType AType)
{
    // Recorded before the type is folded into ftFile, because FType alone no longer tells an
    // archive member from a plain file.
    AInfo.FromZip = AType == TFileType::ftZipFile;
    AInfo.FType = AInfo.FromZip ? TFileType::ftFile : AType;
}

int64_t Milliseconds(TDateTime ATime)
{
    // The factor turns days into milliseconds. The small addition lifts values that floating-point
    // arithmetic left just under a whole millisecond: 999.9998 becomes 1000.0003 and floors to
    // 1000, whereas 999.9 still gives 999.
    return int64_t(std::floor(ATime * 86400000.0 + 0.0005));
}

} // namespace

bool IsFileEntry(TFileType AType)
{
    return AType == TFileType::ftFile || AType == TFileType::ftLink;
}

bool IsDirEntry(TFileType AType, bool AWithEmpty)
{
    return AType == TFileType::ftDir || (AWithEmpty && AType == TFileType::ftEmpty);
}

TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest, TDateTime ATmSt,
                                     int32_t AAttr, int32_t AIndex, int64_t AUSize, int64_t AFSize, bool AComp,
                                     bool AZip, bool AEnc, bool ASel)
    : IsSelected(ASel), Compressed(AComp), ZipCompressed(AZip), Encrypted(AEnc), FName(NamePart(ADest)),
      FSource(ASource), FDest(ADest), FTimeStamp(ATmSt), DirIndex(AIndex), FAttr(AAttr), USize(AUSize), FSize(AFSize)
{
    StoreType(*this, AType);
}

TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest, TDateTime ATmSt,
                                     int64_t AFSize, int32_t AAttr)
    : FName(NamePart(ADest)), FSource(ASource), FDest(ADest), FTimeStamp(ATmSt), FAttr(AAttr), FSize(AFSize)
{
    StoreType(*this, AType);
}

std::unique_ptr<TFileTransferInfo> TFileTransferInfo::CreateAndSelect(TFileType AType, const QString &ASource,
                                                                       const QString &ADest, TDateTime ATmSt,
                                                                       int32_t AAttr, bool AComp)
{
    auto info = std::make_unique<TFileTransferInfo>(AType, ASource, ADest, ATmSt, int64_t(0), AAttr);
    info->IsSelected = true;
    info->Compressed = AComp;
    return info;
}

TFileTransferList::TFileTransferList()
    : FNoItem(std::make_unique<TFileTransferInfo>(TFileType::ftNone, QString(), QString(), Now(), int64_t(0), 0))
{
}

TFileTransferList::~TFileTransferList() = default;

const QString &TFileTransferList::Strings(int AIndex) const
{
    static const QString empty;
    // The reference points into the vector element, so it must not be kept across an append, a
    // sort or a removal.
    return Valid(AIndex) ? FItems[size_t(AIndex)].Text : empty;
}

void TFileTransferList::SetString(int AIndex, const QString &AText)
{
    if (Valid(AIndex))
        FItems[size_t(AIndex)].Text = AText;
}

void TFileTransferList::Clear()
{
    FItems.clear();
    InvalidateIndex();
}

int TFileTransferList::Append(const QString &AText, std::unique_ptr<TFileTransferInfo> AInfo)
{
    FItems.push_back(TItem{AText, std::move(AInfo)});
    return Count() - 1;
}

int TFileTransferList::AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
                               TDateTime ATmSt, int32_t AAttr, int32_t AIndex, int64_t AUSize, int64_t AFSize,
                               bool AComp, bool AZip, bool AEnc, bool ASel)
{
    return Append(AName, std::make_unique<TFileTransferInfo>(AType, ASource, ADest, ATmSt, AAttr, AIndex, AUSize,
                                                             AFSize, AComp, AZip, AEnc, ASel));
}

int TFileTransferList::AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
                               TDateTime ATmSt, int32_t AAttr)
{
    return Append(AName, std::make_unique<TFileTransferInfo>(AType, ASource, ADest, ATmSt, int64_t(0), AAttr));
}

int TFileTransferList::AddItem(const QString &AName, TFileType AType, const QString &ASource, TDateTime ATmSt,
                               int64_t AFSize, int32_t AAttr)
{
    return Append(AName, std::make_unique<TFileTransferInfo>(AType, ASource, QString(), ATmSt, AFSize, AAttr));
}

int TFileTransferList::AddError(const QString &AMsg)
{
    return Append(AMsg, std::make_unique<TFileTransferInfo>(TFileType::ftError, QString(), QString(), Now(),
                                                            int64_t(0), 0));
}

int TFileTransferList::AddAndSelectItem(const QString &AName, TFileType AType, const QString &ASource,
                                        const QString &ADest, TDateTime ATmSt, int32_t AAttr, bool AComp)
{
    return Append(AName, TFileTransferInfo::CreateAndSelect(AType, ASource, ADest, ATmSt, AAttr, AComp));
}

void TFileTransferList::UpdateItem(int FIndex, const QString &ASource, TDateTime ATmSt, int32_t AAttr, int32_t AIndex,
                                   int64_t AUSize, int64_t AFSize, bool AComp, bool AZip, bool AEnc)
{
    if (FIndex < 0 || FIndex >= Count())
        return;
    TFileTransferInfo &info = *FItems[size_t(FIndex)].Info;
    // On an equal time stamp the entry already listed stays. An update leaves text, type,
    // selection and destination alone, which is why the destination hashes remain valid without a
    // reset.
    if (!(ATmSt > info.FTimeStamp))
        return;
    info.FSource = ASource;
    info.FTimeStamp = ATmSt;
    info.FAttr = AAttr;
    info.DirIndex = AIndex;
    info.USize = AUSize;
    info.FSize = AFSize;
    info.Compressed = AComp;
    info.ZipCompressed = AZip;
    info.Encrypted = AEnc;
}

void TFileTransferList::SetError(int FIndex, const QString &AMsg)
{
    if (FIndex < 0 || FIndex >= Count())
        return;
    // The destination is kept, so IndexOfDestFile still finds the entry after it has become an
    // error.
    FItems[size_t(FIndex)].Info->FType = TFileType::ftError;
    FItems[size_t(FIndex)].Text = AMsg;
}

void TFileTransferList::UpdateIndex(int FIndex, int32_t AIndex)
{
    if (Valid(FIndex))
        FItems[size_t(FIndex)].Info->DirIndex = AIndex;
}

void TFileTransferList::SetDest(int AIndex, const QString &ADest)
{
    if (!Valid(AIndex))
        return;
    TFileTransferInfo &info = *FItems[size_t(AIndex)].Info;
    // FName is derived from FDest and the hashes are keyed by it, so all of them change together;
    // writing FDest directly through the record would leave lookups answering for the old path.
    info.FDest = ADest;
    info.FName = NamePart(ADest);
    InvalidateIndex();
}

void TFileTransferList::InvalidateIndex()
{
    // The hashes and FIndexed belong together: with only the hashes cleared, older entries would
    // not be indexed again; with only the counter reset, paths that are gone would still be found.
    FDestIndex.clear();
    FDestIndexCaseless.clear();
    FIndexed = 0;
}

int TFileTransferList::IndexOfDestFile(const QString &FileName, bool AIgnoreCase) const
{
    // Entries appended since the last lookup are indexed now; walking them
    // backwards keeps the first of equal paths, and an earlier entry of the
    // same path is never displaced by a later one.
    if (FIndexed < Count()) {
        // With FIndexed 2 and a new "/b" at both 3 and 4, the walk stores 4, then sees 4 >= 2 and
        // replaces it with 3. If "/a" is already known at 0, a new "/a" at 2 is ignored because 0
        // < 2.
        for (int i = Count() - 1; i >= FIndexed; --i) {
            const QString &dest = FItems[size_t(i)].Info->FDest;
            if (!FDestIndex.contains(dest) || FDestIndex.value(dest) >= FIndexed)
                FDestIndex.insert(dest, i);
            const QString folded = dest.toCaseFolded();
            if (!FDestIndexCaseless.contains(folded) || FDestIndexCaseless.value(folded) >= FIndexed)
                FDestIndexCaseless.insert(folded, i);
        }
        FIndexed = Count();
    }
    return AIgnoreCase ? FDestIndexCaseless.value(FileName.toCaseFolded(), -1) : FDestIndex.value(FileName, -1);
}

int TFileTransferList::IndexOfSourceFile(const QString &FileName, int AMaxCount) const
{
    // An AMaxCount of 0 searches nothing and yields -1; a count beyond the end is cut to the list
    // length.
    const int n = AMaxCount < 0 ? Count() : std::min(AMaxCount, Count());
    for (int i = 0; i < n; ++i)
        if (FItems[size_t(i)].Info->FSource == FileName)
            return i;
    return -1;
}

void TFileTransferList::SortByDate()
{
    // Comparing whole milliseconds instead of testing for a small difference keeps the ordering
    // transitive, which std::stable_sort requires. Entries in the same millisecond keep their
    // relative order.
    std::stable_sort(FItems.begin(), FItems.end(), [](const TItem &a, const TItem &b) {
        return Milliseconds(a.Info->FTimeStamp) < Milliseconds(b.Info->FTimeStamp);
    });
    InvalidateIndex();
}

void TFileTransferList::SortBySize()
{
    // Entries of equal size stay in their previous order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TItem &a, const TItem &b) { return a.Info->FSize > b.Info->FSize; });
    InvalidateIndex();
}

void TFileTransferList::RemoveEntry(int AIndex)
{
    if (!Valid(AIndex))
        return;
    // Later entries move down by one, so a loop that removes while counting upwards would skip the
    // entry after each removed one.
    FItems.erase(FItems.begin() + AIndex);
    InvalidateIndex();
}

TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int AIndex)
{
    // The record lives on the heap, so this reference survives appends and sorting, and ends when
    // the entry is removed or the list cleared.
    if (Valid(AIndex))
        return *FItems[size_t(AIndex)].Info;
    // A caller may write through what it got for an invalid index; the
    // sentinel is set back so the next reader sees no entry again.
    const TDateTime stamp = FNoItem->FTimeStamp;
    *FNoItem = TFileTransferInfo(TFileType::ftNone, QString(), QString(), stamp, int64_t(0), 0);
    return *FNoItem;
}

const TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int AIndex) const
{
    return Valid(AIndex) ? *FItems[size_t(AIndex)].Info : *FNoItem;
}

TFileType TFileTransferList::GetFileType(int AIndex) const
{
    return Valid(AIndex) ? FItems[size_t(AIndex)].Info->FType : TFileType::ftNone;
}

void TFileTransferList::SetFileType(int AIndex, TFileType AType)
{
    // Stores the type as given, without the conversion in StoreType, and leaves FromZip alone.
    if (Valid(AIndex))
        FItems[size_t(AIndex)].Info->FType = AType;
}

bool TFileTransferList::GetSelected(int AIndex) const
{
    return Valid(AIndex) && FItems[size_t(AIndex)].Info->IsSelected;
}

void TFileTransferList::SetSelected(int AIndex, bool ASel)
{
    if (Valid(AIndex))
        FItems[size_t(AIndex)].Info->IsSelected = ASel;
}

} // namespace vl
