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
// The time-stamp file a backup keeps in its folder, or the mark a run puts
// into the date folders of its security copies: never restored or
// verified.
bool IsTimeStampFile(const QString &AName);
// The text of a folder's ftDir entry: "./" + its path below the base.
QString FolderEntryText(const QString &ARelDir);
// The entries of a folder as lstat sees them, by name: 0 or the system's
// error code.
uint32_t ListSorted(const QString &ADir, std::vector<TDirEntry> &AEntries);
// The name a packed backup file (".gz", ".gze", single-file ".zip") is
// restored to and verified against: AOwn, its own name less the extension,
// or the name stored in it (AStored) where the backup could have written
// AOwn for it (the same name, or one plain name with its case changed or
// the characters invalid in file names replaced, as the task's name
// options write it). The file's own name decides, so a damaged or changed
// stored name can neither take a neighbour's place nor leave the file out.
// AOther: AStored when it is none of these, else empty.
QString PackedBackupName(const QString &AStored, const QString &AOwn, QString &AOther);

} // namespace vl
