// The keys a backup run requires of its task file.
#pragma once

#include <QString>

namespace vl {

// Whether the backup task file AFileName holds every key that narrows what
// a run backs up (a file that cannot be read is the loader's to report);
// else says which keys are missing in an error box (the log when quiet).
bool BackupTaskHasRunKeys(const QString &AFileName);

} // namespace vl
