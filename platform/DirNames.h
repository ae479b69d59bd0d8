// The names a folder holds, read without a status of each (getdents), for
// callers that only need to know which names are there.
//
// Results are error numbers of platform/SysErrors.h.
#pragma once

#include "platform/FileSystem.h"
#include "platform/HelperThreads.h"

#include <QByteArray>
#include <QString>

#include <chrono>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vl {

// Gives AEach every name of folder ADir but "." and ".." as its bytes;
// AEach returns false to stop early. ABytewise tells whether the folder's
// names compare byte for byte, ASCII letter case perhaps aside (a file
// system that folds other case or normalises names, or a folder marked
// case-insensitive, is not bytewise).
uint32_t ReadDirNames(const QString &ADir, const std::function<bool(std::string_view)> &AEach, bool &ABytewise);

// Reads the names of one folder at a time on a helper thread of its own
// (TAheadWork, platform/HelperThreads.h) while its owner does other work.
class TDirNamesReadAhead {
public:
    TDirNamesReadAhead() = default;
    // Stops the reading under way at its next name and ends the thread;
    // one that does not come back from the file system within two seconds
    // is left to end alone.
    ~TDirNamesReadAhead();
    TDirNamesReadAhead(const TDirNamesReadAhead &) = delete;
    TDirNamesReadAhead &operator=(const TDirNamesReadAhead &) = delete;

    // Starts reading at most AMaxNames names of ADir; the number of the
    // reading, or 0 where none starts: one core, no thread to be had, a
    // caller at another priority than the thread's, a reading under way.
    // AStatus other than eaNone: a complete reading of more than AMinStatus
    // names also reads the status of each entry (StatDirEntries), so that
    // the owner need not wait for it after its own work.
    uint64_t Start(const QString &ADir, size_t AMaxNames, TEntryAttr AStatus = TEntryAttr::eaNone,
                   size_t AMinStatus = 0);
    // Reading AJob is of no use any more: it stops at its next name.
    void Cancel(uint64_t AJob);
    // The names of reading AJob and ReadDirNames' other results, waiting
    // while it runs; false when another reading is under way or it stopped
    // before the folder's end (the bound, Cancel). With them the entries'
    // status where the reading read it (AHaveStatus; AStatusAt: when that
    // reading of the status began).
    bool Take(uint64_t AJob, std::vector<QByteArray> &ANames, bool &ABytewise, uint32_t &AError,
              std::vector<TDirEntry> &AEntries, bool &AHaveStatus, std::chrono::steady_clock::time_point &AStatusAt);

private:
    struct TResult;
    TAheadWork FWork;
    uint64_t FJob = 0;
    std::shared_ptr<TResult> FResult;
};

} // namespace vl
