// Synchronisation, security copies, mail and external programs of the task window.
#include "backup/BackupForm.h"

namespace vl {

void TBackupForm::InitSyncMailControls() {}

void TBackupForm::SetSyncMode(int AValue)
{
    SyncMode = AValue;
    cbSync.SetItemIndex(AValue);
}

} // namespace vl
