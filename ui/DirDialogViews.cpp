#include "ui/DirDialogViews.h"

#include "core/RunQuestions.h"

#include <atomic>

namespace vl {

namespace {

std::atomic<IDirDialogViews *> gViews{nullptr};

} // namespace

IDirDialogViews &DirDialogViews()
{
    static THeadlessDirDialogViews headless;
    IDirDialogViews *views = gViews.load();
    // A run that asks nothing opens none of these windows.
    return views && QuestionsMayBeShown() ? *views : headless;
}

void SetDirDialogViews(IDirDialogViews *AViews)
{
    gViews.store(AViews);
}

} // namespace vl
