// The dialogs that edit the names of security copies: backup copies of
// replaced files, synchronisation copies of removed files, and the copies a
// restore task recognises.
#pragma once

#include "backup/SecCopyNames.h"
#include "core/Settings.h"

namespace vl {

// The backup-copy dialog for a destination kind; ASepDrives: the method
// keeps drives apart. True on OK with ABakSec changed.
bool EditBakSecSettings(TBakOptions AOptions, bool ASepDrives, TSecSettings &ABakSec);
// The synchronisation-copy dialog; true on OK with ASyncSec changed.
bool EditSyncSecSettings(bool AIsFtp, bool ASepDrives, TSecSettings &ASyncSec);

} // namespace vl
