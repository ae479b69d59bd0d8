#include "backup/editor/BackupDialogViews.h"

#include "core/RunQuestions.h"

#include <atomic>

namespace vl {

namespace {

std::atomic<IBackupDialogViews *> gViews{nullptr};

} // namespace

IBackupDialogViews &BackupDialogViews()
{
    static THeadlessBackupDialogViews headless;
    IBackupDialogViews *views = gViews.load();
    // A run that asks nothing opens none of these windows.
    return views && QuestionsMayBeShown() ? *views : headless;
}

void SetBackupDialogViews(IBackupDialogViews *AViews)
{
    gViews.store(AViews);
}

} // namespace vl
