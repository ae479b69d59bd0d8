// Directory search with wildcard masks.
//
// FindFirst takes a path whose last element is a mask ("dir/*.txt"); "*"
// and "?" are its wildcards, letters match regardless of case, "*.*"
// matches every name. A last element without "*" and "?" names one entry
// exactly (names are case-sensitive). Entries whose hidden, system or
// directory bits are not asked for in Attr are skipped; a name starting
// with "." counts as hidden. "." and ".." are never entries.
//
// A symbolic link is an entry of its own with faReparsePoint (and
// faDirectory when its target is a directory); attributes, size and times
// are those of the entry itself, never of a link's target.
#pragma once

#include "core/FileTimes.h"
#include "platform/FileSystem.h"
#include "platform/HelperThreads.h"
#include "platform/SysErrors.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vl {

// Every kind of entry, and files of every kind without directories.
inline constexpr uint32_t faAnyFile = 0x1FF;
inline constexpr uint32_t faAnyFileNoDirs = 0xA7;
// With faDirectory: only directories (and links, which may lead to one) are
// entries. A walk's pass over the subfolders reads no file's attributes.
inline constexpr uint32_t faOnlyDirectories = 0x10000;
// Entries with the attributes of StatOnlyAttr (no xattrs read: no archive
// bit, no system or xattr-kept hidden and read-only marks), for callers
// that read the rest themselves when they need it. Honoured only when
// hidden and system files are asked for too (their exclusion needs the
// xattrs).
inline constexpr uint32_t faStatOnlyAttr = 0x20000;
// For a walk that takes every entry of a folder (a mask of "*" or "*.*"):
// the attributes of all entries are read with the listing, spread over the
// cores, instead of one entry at a time as the search reaches it.
inline constexpr uint32_t faListAttrs = 0x40000;

// Reparse tags: a mount point of a pseudo file system counts as a junction,
// a symbolic link as a symbolic link.
inline constexpr uint32_t kReparseTagMountPoint = 0xA0000003;
inline constexpr uint32_t kReparseTagSymlink = 0xA000000C;

// The data of one entry.
struct TFindData {
    uint32_t Attr = 0;
    TFileTime CreationTime = 0; // birth time where the file system keeps one, else last write
    TFileTime LastAccessTime = 0;
    TFileTime LastWriteTime = 0;
    int64_t Size = 0;           // 0 for anything but a regular file
    uint32_t Reserved0 = 0;     // the reparse tag when Attr has faReparsePoint
    uint32_t Mode = 0;          // st_mode of the entry itself (a link is a link)
    QString Name;
};

struct TSearchState;

struct TSearchRec {
    int64_t Size = 0;
    uint32_t Attr = 0;
    QString Name;
    uint32_t ExcludeAttr = 0;
    TFindData FindData;
    TStatInfo Stat; // lstat of the entry
    std::shared_ptr<TSearchState> FindHandle;
};

// 0 and the first entry, or ERROR_FILE_NOT_FOUND when nothing matches, or
// the error of listing the folder (ERROR_PATH_NOT_FOUND when it is missing).
uint32_t FindFirst(const QString &Path, uint32_t Attr, TSearchRec &F);
// 0 and the next entry, or ERROR_NO_MORE_FILES.
uint32_t FindNext(TSearchRec &F);
void FindClose(TSearchRec &F);
// The one entry named by Path, with "*" and "?" ordinary characters (they
// may occur in names); the attribute filter and results as FindFirst.
uint32_t FindName(const QString &Path, uint32_t Attr, TSearchRec &F);
// FindName of any entry with the attributes of StatOnlyAttr: one lstat,
// no xattrs read.
uint32_t FindNameStatOnly(const QString &Path, TSearchRec &F);
// FindName (ReadXattrs) or FindNameStatOnly with all attributes, for callers
// that only ask whether the name is there: a missing name costs one look-up,
// and its error does not tell a missing folder on the way from a missing
// name.
uint32_t FindNameLookupOnly(const QString &Path, bool ReadXattrs, TSearchRec &F);

// How many entries other than folders the folder of a search by FindFirst
// held (matching or not); 0 for a search of one name.
size_t FindFileCount(const TSearchRec &F);

// The name and lstat (as its folder's listing read it) of the next entry
// of the search that is a folder (no link), without moving on; false where
// none is left. Matched and filtered as the search's entries are not: a
// hint of what may come.
bool FindNextFolderHint(const TSearchRec &F, QString &AName, TStatInfo &AStat);

// A FindFirst done ahead on a thread of its own (platform/HelperThreads.h)
// while its owner works on what it has: the search is handed to the
// FindFirst of the same path and attributes that follows, while it is
// young enough, and else dropped.
class TFindAhead {
public:
    // Starts FindFirst(APath, AAttr) ahead, dropping any search ahead not
    // taken; nothing is read ahead where no thread can be had, or while a
    // dropped search is still under way (it cannot be stopped midway).
    void Start(const QString &APath, uint32_t AAttr);
    // As Start, for the search AParent + <its first subfolder> + "/" +
    // AMask, that subfolder being the first of the search AParent + AMask
    // for folders: the folder whose files a walk that enters AParent
    // decides first, where that subfolder shows no folders of its own (a link
    // count of 2; else, or for a link, nothing is handed over).
    // AParent ends in "/".
    void StartInFirstFolder(const QString &AParent, const QString &AMask, uint32_t AAttr);
    // FindFirst(APath, AAttr, F): the search read ahead where it was
    // started for the same path and attributes at most AMaxAge ago, else a
    // search now. A search the one ahead may be for (the same path, or one
    // within the parent of StartInFirstFolder) leaves nothing read ahead;
    // any other leaves it for its own. Only the search ahead's own path
    // waits for it: within that parent, a search for another folder waits
    // only until the first subfolder is known.
    uint32_t FindFirst(const QString &APath, uint32_t AAttr, TSearchRec &F, std::chrono::milliseconds AMaxAge);
    // Whether the search ahead may be for APath (see FindFirst).
    bool Leads(const QString &APath) const;
    // The folder StartInFirstFolder chose (with its trailing "/") and its
    // size as its parent's search shows it, once chosen; false while that
    // is not known yet, where none was chosen, and for a search Start
    // started. Never waits.
    bool FirstFolder(QString &AFolder, int64_t &ASize) const;
    // The search ahead will not be asked for.
    void Drop();
    // The path of the search started by Start; empty where there is none.
    const QString &Path() const { return FPath; }
    // Whether a search is ahead.
    bool Pending() const { return FJob != 0; }
    // Searches handed over since construction.
    int Taken() const { return FTaken; }

private:
    struct TResult {
        // Sets Path (empty where no search is made); without AOver only
        // where none was set.
        void Choose(const QString &APath, bool AOver = true);
        QString ChosenPath();
        std::mutex Lock;
        std::condition_variable Chosen;
        bool IsChosen = false;
        QString Path;
        // StartInFirstFolder's choice: the folder and its size.
        QString Folder;
        int64_t FolderSize = -1;
        uint32_t Code = 0;
        TSearchRec Rec;
    };
    void Started(std::shared_ptr<TResult> AResult, const QString &APath, const QString &AParent, uint32_t AAttr);

    TAheadWork FWork;
    uint64_t FJob = 0;
    QString FPath;
    QString FParent; // of StartInFirstFolder
    uint32_t FAttr = 0;
    std::chrono::steady_clock::time_point FAt;
    std::shared_ptr<TResult> FResult;
    int FTaken = 0;
};

// The search record of one entry from its lstat and the attributes read
// with it, as FindName makes it (no attribute filter).
void FillSearchRec(const QString &name, const TStatInfo &st, uint32_t attr, TSearchRec &F);

// The data of one entry from its lstat (the name is the entry's name,
// path the full path used to read its attributes).
void StatToFindData(const QString &path, const QString &name, const TStatInfo &st, TFindData &fd);

} // namespace vl
