#include "ui/ValueDialogViews.h"

#include "core/RunQuestions.h"

#include <atomic>

namespace vl {

namespace {

std::atomic<IValueDialogViews *> gViews{nullptr};

} // namespace

IValueDialogViews &ValueDialogViews()
{
    static THeadlessValueDialogViews headless;
    IValueDialogViews *views = gViews.load();
    // A run that asks nothing opens none of these windows.
    return views && QuestionsMayBeShown() ? *views : headless;
}

void SetValueDialogViews(IValueDialogViews *AViews)
{
    gViews.store(AViews);
}

} // namespace vl
