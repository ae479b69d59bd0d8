// The file transfer list: the flat, ordered list of roots, directories,
// archives and files that the restore and cleanup scans fill, the
// confirmation window shows and the restore and cleanup runs work through.
// The list describes a tree by order: a location starts with ftRoot (or,
// per drive, ftTarget), each directory with its ftDir entry, followed by
// the files that lie in it.
#pragma once

#include "core/DateTime.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vl {

// The ordinals are stored in the entries and compared by the runs.
enum class TFileType : uint8_t {
    ftRoot,     // start of a scanned location; the text is the location
    ftZipName,  // a zip archive whose entries follow
    ftDir,      // a directory
    ftFile,     // a file
    ftZipFile,  // a file inside a zip archive (creation argument only)
    ftDirUp,    // back to the parent directory (FTP walks)
    ftEmpty,    // a directory or archive after which nothing was entered
    ftTarget,   // start of the part that goes to one drive
    ftLink,     // a link information file from which a link is made
    ftSubRoot,  // a directory met before the scan's first file
    ftError,    // the text is an error message
    ftNone      // no entry: the sentinel and a placeholder never transferred
};

// ftFile and ftLink.
bool IsFileEntry(TFileType AType);
// ftDir, and ftEmpty with AWithEmpty.
bool IsDirEntry(TFileType AType, bool AWithEmpty);

struct TFileTransferInfo {
    // Full: every field from its argument.
    TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest, TDateTime ATmSt, int32_t AAttr,
                      int32_t AIndex, int64_t AUSize, int64_t AFSize, bool AComp, bool AZip, bool AEnc, bool ASel);
    // Short: FSize from AFSize, not selected, the rest zero.
    TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest, TDateTime ATmSt, int64_t AFSize,
                      int32_t AAttr);
    // Selected, sizes 0.
    static std::unique_ptr<TFileTransferInfo> CreateAndSelect(TFileType AType, const QString &ASource,
                                                              const QString &ADest, TDateTime ATmSt, int32_t AAttr,
                                                              bool AComp = false);

    TFileType FType = TFileType::ftNone;
    bool IsSelected = false;
    bool Compressed = false;
    bool ZipCompressed = false; // a single-file zip archive
    bool Encrypted = false;
    bool FromZip = false;       // created as ftZipFile
    QString FName;              // name part of FDest
    QString FSource;
    QString FDest;              // change through TFileTransferList::SetDest
    TDateTime FTimeStamp = 0;
    int32_t DirIndex = 0;       // index in its zip archive, or a back reference
    int32_t FAttr = 0;          // Windows file attributes
    int64_t USize = 0;          // uncompressed size
    int64_t FSize = 0;          // stored size
};

class TFileTransferList {
public:
    TFileTransferList();
    ~TFileTransferList();
    TFileTransferList(const TFileTransferList &) = delete;
    TFileTransferList &operator=(const TFileTransferList &) = delete;

    int Count() const { return int(FItems.size()); }
    // The text the confirmation window shows.
    const QString &Strings(int AIndex) const;
    void SetString(int AIndex, const QString &AText);

    void Clear();
    int AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest, TDateTime ATmSt,
                int32_t AAttr, int32_t AIndex, int64_t AUSize, int64_t AFSize, bool AComp, bool AZip, bool AEnc,
                bool ASel);
    int AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest, TDateTime ATmSt,
                int32_t AAttr);
    // Without destination, with the stored size.
    int AddItem(const QString &AName, TFileType AType, const QString &ASource, TDateTime ATmSt, int64_t AFSize,
                int32_t AAttr);
    int AddError(const QString &AMsg);
    int AddAndSelectItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
                         TDateTime ATmSt, int32_t AAttr, bool AComp = false);
    // Only when ATmSt is strictly later than the entry's time stamp.
    void UpdateItem(int FIndex, const QString &ASource, TDateTime ATmSt, int32_t AAttr, int32_t AIndex,
                    int64_t AUSize, int64_t AFSize, bool AComp, bool AZip, bool AEnc);
    void SetError(int FIndex, const QString &AMsg);
    void UpdateIndex(int FIndex, int32_t AIndex);
    // Changes FDest (and FName) of an entry, keeping the lookup current.
    void SetDest(int AIndex, const QString &ADest);

    // First entry whose FDest is FileName: compared exactly (names that
    // differ in case are different files), or ignoring case for
    // destinations that do. Hashed, so a scan stays linear.
    int IndexOfDestFile(const QString &FileName, bool AIgnoreCase = false) const;
    // The same on FSource among the first AMaxCount entries (all when < 0).
    int IndexOfSourceFile(const QString &FileName, int AMaxCount) const;

    // Oldest first; time stamps within one millisecond compare equal.
    void SortByDate();
    // Largest first.
    void SortBySize();
    void RemoveEntry(int AIndex);

    // The entry, or NoItem for an invalid index.
    TFileTransferInfo &GetFileTransferInfo(int AIndex);
    const TFileTransferInfo &GetFileTransferInfo(int AIndex) const;
    TFileType GetFileType(int AIndex) const;
    void SetFileType(int AIndex, TFileType AType);
    bool GetSelected(int AIndex) const;
    void SetSelected(int AIndex, bool ASel);

    const TFileTransferInfo &NoItem() const { return *FNoItem; }

private:
    struct TItem {
        QString Text;
        std::unique_ptr<TFileTransferInfo> Info;
    };
    bool Valid(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }
    int Append(const QString &AText, std::unique_ptr<TFileTransferInfo> AInfo);
    void InvalidateIndex();

    std::vector<TItem> FItems;
    std::unique_ptr<TFileTransferInfo> FNoItem;
    // Destination lookups: first index per path (exact, and folded case),
    // covering the first FIndexed entries.
    mutable QHash<QString, int> FDestIndex;
    mutable QHash<QString, int> FDestIndexCaseless;
    mutable int FIndexed = 0;
};

// Indexes into a TFileTransferList (rows of the confirmation window).
using TIndexArray = std::vector<int32_t>;

} // namespace vl
