// Helpers the scans of a backup share: the local scans (RestoreScan.cpp)
// and the scan of a backup on an FTP server (RestoreFtpScan.cpp).
#pragma once

#include "core/DateTime.h"
#include "tasks/AgeFilter.h"
#include "core/TextFilter.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vl {

struct TDirEntry;

// Lets the windows have their events now and then (the Stop button among
// them); true when the user stopped the scan in the status window.
bool ScanStopped();
// One element of a path: it cannot lead out of the folder it is joined to.
bool IsSafeName(const QString &AName);
// Whether AName passes AFilter; a filter that cannot be applied passes
// nothing.
bool NamePasses(const TTextFilter &AFilter, const QString &AName);
// The time-stamp file a backup keeps in its folder: never restored.
bool IsTimeStampFile(const QString &AName);
// The text of a folder's ftDir entry: "./" + its path below the base.
QString FolderEntryText(const QString &ARelDir);
// The entries of a folder as lstat sees them, by name: 0 or the system's
// error code.
uint32_t ListSorted(const QString &ADir, std::vector<TDirEntry> &AEntries);

} // namespace vl
