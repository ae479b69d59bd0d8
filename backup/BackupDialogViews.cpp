/*
 * Hands out the registered backup dialog views, or a shared headless set while none is registered.
 */
#include "backup/BackupDialogViews.h"

#include <atomic>

namespace vl {

namespace {

std::atomic<IBackupDialogViews *> gViews{nullptr};

} // namespace

IBackupDialogViews &BackupDialogViews()
{
    static THeadlessBackupDialogViews headless;
    IBackupDialogViews *views = gViews.load();
    return views ? *views : headless;
}

// Null restores the headless set; ownership stays with the caller.
void SetBackupDialogViews(IBackupDialogViews *AViews)
{
    gViews.store(AViews);
}

} // namespace vl
