#include "ui/InputDialogViews.h"

#include "core/RunQuestions.h"

#include <atomic>

namespace vl {

namespace {

std::atomic<IInputDialogViews *> gViews{nullptr};

THeadlessInputDialogViews &HeadlessViews()
{
    static THeadlessInputDialogViews views;
    return views;
}

} // namespace

IInputDialogViews &InputDialogViews()
{
    IInputDialogViews *views = gViews.load();
    // A run that asks nothing opens none of these windows.
    return views && QuestionsMayBeShown() ? *views : HeadlessViews();
}

void SetInputDialogViews(IInputDialogViews *AViews)
{
    gViews.store(AViews);
}

} // namespace vl
