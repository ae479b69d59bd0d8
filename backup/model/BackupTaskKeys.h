// The keys a backup run requires of its task file.
#pragma once

#include <QString>

namespace vl {

// Whether the backup task file AFileName holds the keys a run cannot do
// without: its destination and the source of every entry (a file that
// cannot be read or was cut is the loader's to report); else says which
// keys are missing in an error box (the log when quiet).
bool BackupTaskHasRunKeys(const QString &AFileName);

} // namespace vl
